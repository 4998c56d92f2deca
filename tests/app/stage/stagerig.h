// The simulated stage for the stage tests: the real libaxlink loaded by name from beside the program,
// its simulator switched on (AXLINK_SIM_PORT) and reset, and its entries bound into a binding table of
// the test's own.
#pragma once

#include "camera/oblibloader.h"
#include "ext/axlink/axsim.h"
#include "tests/app/support/testpaths.h"
#include "tests/app/support/waitms.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLibrary>
#include <gtest/gtest.h>

#include <functional>

// Runs the event loop until pred holds; false after the safety bound (a stuck test fails, never hangs).
inline bool waitFor(const std::function<bool()>& pred, int boundMs = testsupport::waitMs(30000)) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > boundMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

class SimStageLib {
public:
    SimStageLib() : lib(testsupport::binDir() + QStringLiteral("/libaxlink.so")) {
        qputenv("AXLINK_SIM_PORT", "3");
        EXPECT_TRUE(lib.load()) << qPrintable(lib.errorString());
        table.xyLib = &lib;
#define BIND_XY(field, type) table.field = reinterpret_cast<type>(lib.resolve(#field));
        OBLIB_XY_ENTRIES(BIND_XY)
#undef BIND_XY
        control = reinterpret_cast<decltype(&::axsim_Control)>(lib.resolve("axsim_Control"));
        control(AXSIM_RESTORE, 0, 0);
        control(AXSIM_TICK_MS, 0, 1);
        g_lib = &table;
    }
    ~SimStageLib() {
        g_lib = nullptr;
        control(AXSIM_RESTORE, 0, 0);
    }
    int operator()(int what, int axis = 0, int value = 0) {
        return control(what, axis, value);
    }

    QLibrary lib;
    OBLibLoader table{};
    decltype(&::axsim_Control) control = nullptr;
};
