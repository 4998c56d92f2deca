#pragma once

// The run-time binding table: libzecam, libzenam and libaxlink are opened by name from the program's
// own folder and every function the application calls is resolved into this one record, reached
// through g_lib. Nothing is ever unloaded.

#include "oblibentries.h"

#include <QString>
#include <QStringList>

class QLibrary;

struct OBLibLoader {
    QLibrary* camLib;
    QLibrary* namLib;
    QLibrary* xyLib; // null when the stage library is missing; its entries are then null too

#define OBLIB_FIELD(field, suffix, type) oblib::Id<type> field;
#define OBLIB_PLAIN_FIELD(field, type) oblib::Id<type> field;
    OBLIB_NAM_ENTRIES(OBLIB_FIELD, OBLIB_PLAIN_FIELD)
    OBLIB_CAM_ENTRIES(OBLIB_FIELD, OBLIB_PLAIN_FIELD)
    OBLIB_XY_ENTRIES(OBLIB_PLAIN_FIELD)
#undef OBLIB_FIELD
#undef OBLIB_PLAIN_FIELD

    // Binds the libraries beside the program. False when libzecam or libzenam cannot be loaded or
    // lacks DllPrefix; a missing stage library does not matter.
    bool initLoader();
    // The same from the given folder.
    bool initLoader(const QString& dir);

    // The names listed in the table that the loaded libraries lack. Each such entry is not left null:
    // it answers "not implemented" (ZECAM_E_NOTIMPL, a null pointer, 0 or nothing, after its result type),
    // so that a missing export is known at load and never crashes its first caller.
    QStringList missing;
};

// The bound table: set by initLoader, null until then.
extern OBLibLoader* g_lib;
