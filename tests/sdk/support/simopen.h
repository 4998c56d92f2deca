// A fixture step shared by the device suites that run on the simulated bus: the bus with one camera of
// a model, and that camera opened through zecam.h as a caller would (enumerate, open the first entry).
#pragma once

#include "sim/usb/simbus.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <memory>

namespace testsupport {

// Call as ASSERT_NO_FATAL_FAILURE(OpenOnSimulatedBus(...)); h is null when a step failed. camera, when
// given, receives the simulated camera.
inline void OpenOnSimulatedBus(std::unique_ptr<zecam::sim::SimBus>& bus, const char* model, HZecam& h,
                               zecam::sim::CameraFirmware** camera = nullptr) {
    h = nullptr;
    ASSERT_TRUE(zecam::sim::SimBus::InMockEnvironment()) << "needs umockdev-wrapper";
    bus = std::make_unique<zecam::sim::SimBus>();
    zecam::sim::CameraFirmware* added = bus->addCamera(model);
    ASSERT_NE(added, nullptr);
    if (camera) *camera = added;
    OrbcamDeviceV2 list[16];
    const unsigned n = Zecam_EnumV2(nullptr);
    ASSERT_TRUE(n >= 1 && n <= 16);
    Zecam_EnumV2(list);
    h = Zecam_Open(list[0].id);
    ASSERT_NE(h, nullptr);
}

} // namespace testsupport
