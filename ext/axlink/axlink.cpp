#include "axlink.h"

#include "axsim.h"
#include "sim/stage/simstage.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace {
constexpr int kFailure = -1;
constexpr int kBaud = 115200;

// The serial port number on which the simulated stage answers, or -1 when the simulator is off
// (environment variable AXLINK_SIM_PORT, a port number).
int simPort() {
    const char* env = std::getenv("AXLINK_SIM_PORT");
    if (!env || !*env) return -1;
    char* end = nullptr;
    const long port = std::strtol(env, &end, 10);
    return (*end == '\0' && port >= 0 && port < 256) ? static_cast<int>(port) : -1;
}

// The open simulated stage, for the fault switches that act on it (AXSIM_DROP, AXSIM_POSITION).
std::mutex g_openMutex;
XyStage* g_open = nullptr;
} // namespace

struct XyStage {
    std::unique_ptr<axsim::SimStage> sim;
};

// This library stands in for the stage maker's closed one and drives the simulated stage only: a port is
// found only when the simulator is switched on (AXLINK_SIM_PORT), and without it no port is detected.
// A real stage controller's serial protocol is not spoken here.
AXLINK_API int xy_DetectPortNum(void) {
    if (axsim::switches().detectFail) return kFailure;
    return simPort() >= 0 ? simPort() : kFailure;
}

AXLINK_API XyHandle xy_Open(int port, int baud, XyCallback cb, void* ctx) {
    if (baud != kBaud || port < 0 || port != simPort() || axsim::switches().openFail) return nullptr;
    auto* stage = new XyStage{std::make_unique<axsim::SimStage>(cb, ctx)};
    ++axsim::switches().opens;
    std::lock_guard<std::mutex> lock(g_openMutex);
    g_open = stage;
    return stage;
}

AXLINK_API void xy_Close(XyHandle h) {
    if (!h) return;
    {
        std::lock_guard<std::mutex> lock(g_openMutex);
        if (g_open == h) g_open = nullptr;
    }
    ++axsim::switches().closes;
    delete h;
}

AXLINK_API int xy_FwVersion(XyHandle h, char* version, int size) {
    if (!version || size <= 0) return kFailure;
    if (!h) {
        version[0] = '\0';
        return kFailure;
    }
    std::strncpy(version, "SIM 1.0", static_cast<size_t>(size) - 1);
    version[size - 1] = '\0';
    return 0;
}
AXLINK_API int xy_Reset(XyHandle h, int axis) {
    return h ? h->sim->reset(axis) : kFailure;
}
AXLINK_API void xy_Reboot(XyHandle h) {
    if (h) h->sim->reboot();
}
AXLINK_API int xy_GoToHomePoint(XyHandle h, int axis) {
    return h ? h->sim->home(axis) : kFailure;
}
AXLINK_API int xy_Stop(XyHandle h, int axis, int* position) {
    return h ? h->sim->stop(axis, position) : kFailure;
}
AXLINK_API int xy_Set(XyHandle h, int id, int axis, int value) {
    return h ? h->sim->set(id, axis, value) : kFailure;
}
AXLINK_API int xy_Get(XyHandle h, int id, int axis, int* value) {
    return h ? h->sim->get(id, axis, value) : kFailure;
}
AXLINK_API int xy_Range(XyHandle h, int id, int axis, int* min, int* max, int* aux) {
    return h ? h->sim->range(id, axis, min, max, aux) : kFailure;
}

AXLINK_API int axsim_Control(int what, int axis, int value) {
    axsim::Switches& s = axsim::switches();
    switch (what) {
    case AXSIM_RESTORE:
        s.restore();
        return 0;
    case AXSIM_DETECT_FAIL:
        s.detectFail = value != 0;
        return 0;
    case AXSIM_OPEN_FAIL:
        s.openFail = value != 0;
        return 0;
    case AXSIM_REFUSE_SET:
        s.refuseSet = value;
        return 0;
    case AXSIM_FAIL_GET:
        s.failGet = value;
        return 0;
    case AXSIM_STUCK:
        s.stuck = value != 0;
        return 0;
    case AXSIM_MOVE_POLLS:
        s.movePolls = value;
        return 0;
    case AXSIM_TICK_MS:
        s.tickMs = value;
        return 0;
    case AXSIM_COUNT_OPEN:
        return s.opens;
    case AXSIM_COUNT_CLOSE:
        return s.closes;
    case AXSIM_COUNT_SET:
        return s.sets;
    case AXSIM_DROP:
    case AXSIM_POSITION: {
        std::lock_guard<std::mutex> lock(g_openMutex);
        if (!g_open) return kFailure;
        if (what == AXSIM_POSITION) return g_open->sim->position(axis);
        g_open->sim->drop();
        return 0;
    }
    default:
        return kFailure;
    }
}
