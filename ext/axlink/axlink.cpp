#include "axlink.h"

namespace {
constexpr int kFailure = -1;
}

// unfinished (APP-STAGE): the serial stage protocol and the simulated stage come with the XY stage
// control; until then no stage is ever found, and every call on a handle fails.
AXLINK_API int xy_DetectPortNum(void) {
    return kFailure;
}
AXLINK_API XyHandle xy_Open(int, int, XyCallback, void*) {
    return nullptr;
}
AXLINK_API void xy_Close(XyHandle) {}
AXLINK_API int xy_FwVersion(XyHandle, char* version, int size) {
    if (version && size > 0) version[0] = '\0';
    return kFailure;
}
AXLINK_API int xy_Reset(XyHandle, int) {
    return kFailure;
}
AXLINK_API void xy_Reboot(XyHandle) {}
AXLINK_API int xy_GoToHomePoint(XyHandle, int) {
    return kFailure;
}
AXLINK_API int xy_Stop(XyHandle, int, int*) {
    return kFailure;
}
AXLINK_API int xy_Set(XyHandle, int, int, int) {
    return kFailure;
}
AXLINK_API int xy_Get(XyHandle, int, int, int*) {
    return kFailure;
}
AXLINK_API int xy_Range(XyHandle, int, int, int*, int*, int*) {
    return kFailure;
}
