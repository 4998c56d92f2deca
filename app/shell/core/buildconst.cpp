/*
 * Returns the fixed names and switches of this build from functions and defines the process-wide
 * tables, which start out empty apart from the zoom steps.
 */
#include "buildconst.h"

const char* get__SVNREVISION() {
    return "32499.20260902";
}
const char* get__APP_NAME() {
    return "Lumora";
}
const char* get__CFG_NAME() {
    return "Lumora";
}
const char* get__ORG_LONG_NAME() {
    return "";
}
// The organisation's web site. A reserved example domain, so that no build points at a stranger's site.
const char* get__APP_ORG_DOMAIN() {
    return "www.corvantis.example";
}
const char* get__LIB_ORBCAM() {
    return "zecam";
}
const char* get__LIB_ORBNAM() {
    return "zenam";
}
const char* get__APP_VERSION() {
    return "1.2";
}
const char* get__KELDA480B() {
    return "KELDA480B";
}
const char* get__KELDA480A() {
    return "KELDA480A";
}
const char* get__MURIX480PHA() {
    return "MURIX480PHA";
}
const char* get__APP_PLATFORM() {
    return "Linux";
}
bool g__EXTRA_BAR() {
    return true;
}
bool get__SUPPORT_SCAM() {
    return true;
}
bool get__SUPPORT_NAM() {
    return true;
}

int g_langcnt = 0;
// Ascending; a change in the number of steps must also be made in the header's declaration.
int g_zoom[13] = {10, 15, 20, 25, 33, 50, 67, 75, 100, 150, 200, 300, 400};
int g_zoomcnt = 0;
// Must be set before the panels and tool bars are built, since their constructors call value() on
// it.
MapLoader* g_ml = nullptr;
