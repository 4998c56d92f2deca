#pragma once

// The run-time binding table: libzecam, libzenam and libaxlink are opened by name from the program's
// own folder and every function the application calls is resolved into this one record, reached
// through g_lib. Nothing is ever unloaded: destroying a QLibrary that loaded its file leaves the file
// loaded until the process ends.

#include "oblibentries.h"

#include <QLibrary>
#include <QString>
#include <QStringList>

#include <memory>

struct OBLibLoader {
    QLibrary* camLib;
    QLibrary* namLib;
    QLibrary* xyLib; // null when the stage library is missing; its entries are then null too
    // The QLibrary objects initLoader made, owned here; the three pointers above only name them (tests
    // point them at stand-ins).
    std::unique_ptr<QLibrary> opened[3];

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
