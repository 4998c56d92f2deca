#pragma once

#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"

#include <QString>

// The user-interface text of a translation key; empty while no table is loaded.
inline QString panelText(const char* key) {
    return g_ml ? g_ml->value(key) : QString();
}
