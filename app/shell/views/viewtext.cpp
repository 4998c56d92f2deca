#include "viewtext.h"

#include "shell/buildconst.h"
#include "shell/maploader.h"

QString viewText(const char* key) {
    return g_ml ? g_ml->value(key) : QString();
}
