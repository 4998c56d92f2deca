// A simulated camera of one model on its own bus, opened through the public interface. A camera that
// does not answer fails the test.
#pragma once

#include "models/table/model.h"
#include "sim/usb/simbus.h"
#include "tests/sdk/support/waitfor.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace zecam::test {

struct SimCamera {
    std::unique_ptr<sim::SimBus> bus;
    sim::CameraFirmware* firmware = nullptr;
    const Model* model = nullptr;
    std::string id;
    HZecam h = nullptr;

    // Adds the camera; the caller may set up its firmware before open().
    void add(const std::string& code) {
        ASSERT_TRUE(sim::SimBus::InMockEnvironment()) << "run under umockdev-wrapper";
        bus = std::make_unique<sim::SimBus>();
        firmware = bus->addCamera(code);
        ASSERT_NE(firmware, nullptr);
        OrbcamDeviceV2 list[16];
        const unsigned n = Zecam_EnumV2(nullptr);
        ASSERT_LE(n, 16u);
        Zecam_EnumV2(list);
        if (n == 1 && list[0].model) {
            id = list[0].id;
            model = ModelOf(list[0].model);
        }
        ASSERT_FALSE(id.empty()) << "the simulated camera is not enumerated";
    }
    void open() {
        h = Zecam_Open(id.c_str());
        ASSERT_NE(h, nullptr);
    }
    ~SimCamera() {
        if (h) Zecam_Close(h);
    }
    // The next raw 8-bit frame (pull mode must be started).
    HRESULT waitRaw(std::vector<uint8_t>& frame, OrbcamFrameInfoV4& info) {
        return Zecam_WaitImageV4(h, 30000 * testsupport::WaitScale(), frame.data(), 0, 8, 0, &info);
    }
};

} // namespace zecam::test
