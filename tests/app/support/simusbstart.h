// The opening of an end-to-end run of the program on the simulated USB bus: the bus with an RVA01
// camera, the program's settings emptied, then the real libzecam (and the libraries beside it) loaded
// by name from the build's bin folder (the test program's own), as the program loads them. The steps assert:
// call them inside ASSERT_NO_FATAL_FAILURE. A test that needs more cameras, settings or an environment before
// the load adds them between prepare() and load().
#pragma once

#include "camera/oblibloader.h"
#include "shell/core/buildconst.h"
#include "sim/usb/simbus.h"
#include "tests/app/support/testpaths.h"

#include <QSettings>
#include <QString>
#include <gtest/gtest.h>

namespace testsupport {

struct SimUsbStart {
    void prepare() {
        ASSERT_TRUE(zecam::sim::SimBus::InMockEnvironment());
        camera = bus.addCamera("RVA01", "SIM00001");
        ASSERT_NE(camera, nullptr);
        QSettings s(QString::fromUtf8(get__APP_ORG_NAME()), QString::fromUtf8(get__CFG_NAME()));
        s.clear();
    }
    void load() { ASSERT_TRUE(loader.initLoader(binDir())); }
    void start() {
        prepare();
        if (!::testing::Test::HasFatalFailure()) load();
    }

    zecam::sim::SimBus bus;
    zecam::sim::CameraFirmware* camera = nullptr;
    OBLibLoader loader{};
};

} // namespace testsupport
