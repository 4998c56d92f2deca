// Test fixture of the model-unit tests: a fresh simulated bus per test (umockdev-wrapper), waits skipped,
// and one camera of a model row opened through the row's own factory, with what reached it.
#pragma once

#include "api/core/sleepms.h"
#include "device/baseimpl.h"
#include "models/table/modeltable.h"
#include "settings/implcfg.h"
#include "sim/usb/simbus.h"
#include "tests/sdk/usb/simfixture.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace zecam::test {

using Writes = std::vector<std::pair<uint16_t, uint16_t>>;

inline void NoSleep(uint32_t) {}

template <class Firmware>
class UnitFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim::SimBus::InMockEnvironment()) << "needs umockdev-wrapper";
        previous = SetSleepHook(NoSleep);
        bus = std::make_unique<sim::SimBus>();
    }
    void TearDown() override {
        closeCamera();
        bus.reset();
        SetSleepHook(previous);
    }

    // A camera of the row of pid built through the row's factory once prepare(firmware) has set the
    // simulated camera up; the open's result in opened. The model class C, or null.
    template <class C, class Prepare>
    C* openWith(const char* code, uint16_t pid, Prepare prepare) {
        const ModelEntry* entry = FindModelByPid(pid);
        EXPECT_NE(entry, nullptr);
        if (!entry) return nullptr;
        sim::CameraConfig config;
        config.vendorId = kModelVendorId;
        config.productId = pid;
        config.modelFlags = entry->model.flag;
        camera = static_cast<Firmware*>(bus->addCamera(config, code));
        EXPECT_NE(camera, nullptr);
        if (!camera) return nullptr;
        prepare(*camera);
        device = entry->factory(UsbId(*camera).c_str(), new Implcfg(&entry->model, nullptr), &entry->model);
        EXPECT_NE(device, nullptr);
        if (!device) return nullptr;
        opened = device->CheckOpen();
        camera->clearRequests();
        return dynamic_cast<C*>(device);
    }
    // Closes the camera and starts over with an empty bus.
    void closeCamera() {
        if (device) device->close();
        device = nullptr;
        camera = nullptr;
    }
    void freshBus() {
        closeCamera();
        bus.reset();
        bus = std::make_unique<sim::SimBus>();
    }
    // (index, value) of every request of a code, in order.
    Writes writes(uint8_t request) const {
        Writes out;
        for (const sim::FwRequest& r : camera->requests(request)) out.push_back({r.index, r.value});
        return out;
    }
    static bool HasRun(const Writes& have, const Writes& want) {
        return std::search(have.begin(), have.end(), want.begin(), want.end()) != have.end();
    }

    SleepHook previous = nullptr;
    std::unique_ptr<sim::SimBus> bus;
    Firmware* camera = nullptr;
    BaseImpl* device = nullptr;
    HRESULT opened = ZECAM_E_UNEXPECTED;
};

} // namespace zecam::test
