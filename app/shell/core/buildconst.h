#pragma once

// The values that make one build of Lumora differ from another (product and library names, OEM
// camera names, feature switches), and the process-wide tables of the application.

class MapLoader;

const char* get__SVNREVISION();
const char* get__APP_NAME();
const char* get__CFG_NAME();
const char* get__APP_ORG_NAME();
const char* get__ORG_LONG_NAME();
const char* get__APP_ORG_DOMAIN();
const char* get__LIB_ORBCAM();
const char* get__LIB_ORBNAM();
const char* get__APP_VERSION();
const char* get__KELDA480B();
const char* get__KELDA480A();
const char* get__MURIX480PHA();
// The operating system named in the About text.
const char* get__APP_PLATFORM();
bool g__EXTRA_BAR();
bool get__SUPPORT_SCAM();
bool get__SUPPORT_NAM();

// Height in pixels of the capture, record and start buttons of the capture panels.
constexpr int ICONBUTTONHEIGHT = 60;

// Written once by exe_main, read from the GUI thread only.
extern int g_langcnt;  // entries of g_langarr
extern int g_zoom[13]; // zoom steps in percent
extern int g_zoomcnt;  // entries of g_zoom
extern MapLoader* g_ml;
