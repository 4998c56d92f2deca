/*
 * Forwards each key to the shared g_ml table, read afresh per call, so no text is cached here.
 */
#include "viewtext.h"

#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"

QString viewText(const char* key) {
    return g_ml ? g_ml->value(key) : QString();
}
