// Test fixture of the transport tests: a fresh simulated bus per test, waits recorded instead of slept.
#pragma once

#include "api/core/sleepms.h"
#include "models/table/model.h"
#include "sim/usb/simbus.h"
#include "usb/cusb.h"

#include <gtest/gtest.h>
#include <hidapi/hidapi.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zecam::test {

// Every SleepMs of the code under test, in order.
inline std::mutex g_sleepLock;
inline std::vector<uint32_t> g_sleeps;
inline void RecordSleep(uint32_t ms) {
    std::lock_guard<std::mutex> guard(g_sleepLock);
    g_sleeps.push_back(ms);
}
inline std::vector<uint32_t> Sleeps() {
    std::lock_guard<std::mutex> guard(g_sleepLock);
    return g_sleeps;
}

// The "usb-" id enumeration gives a device on a root-hub port.
inline std::string UsbId(const sim::SimDevice& d) {
    char id[64];
    std::snprintf(id, sizeof id, "usb-%04x-%04x-%u-%u", d.vendorId(), d.productId(), d.bus(), d.port());
    return id;
}

// The "hid-" id: hidapi's path of a libusb device is bus-ports:configuration.interface.
inline std::string HidId(const sim::HidAccessory& a) {
    char id[64];
    std::snprintf(id, sizeof id, "hid-%04x-%04x-%u-%u:1.0", a.vendorId(), a.productId(), a.bus(), a.port());
    return id;
}

// The descriptor of a HID accessory (a focus unit).
inline Model HidModel() {
    Model m;
    m.hid = 1;
    m.flag = 0x2000000000000;
    return m;
}

inline Model CameraModel(uint64_t flag = 0x81041449, uint32_t blockSize = 0x20000) {
    Model m;
    m.name = "VX-2-H";
    m.flag = flag;
    m.blocksize = blockSize;
    m.fanoff = 1;
    return m;
}

class SimTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sim::SimBus::InMockEnvironment()) GTEST_SKIP() << "needs umockdev-wrapper";
        bus = std::make_unique<sim::SimBus>();
        {
            std::lock_guard<std::mutex> guard(g_sleepLock);
            g_sleeps.clear();
        }
        previousHook = SetSleepHook(RecordSleep);
    }
    void TearDown() override {
        SetSleepHook(previousHook);
        bus.reset();
    }

    // A transport for a camera, opened (open result 0, as the device core stores it).
    std::unique_ptr<CUsb> Open(sim::SimDevice* camera, const Model* model, int start = 1) {
        auto usb = std::make_unique<CUsb>(&resIndex, 1, model, nullptr, UsbId(*camera).c_str(), 4, 0);
        HRESULT hr = usb->bOpenUSB(start);
        EXPECT_EQ(hr, ZECAM_S_OK) << std::hex << hr;
        usb->m_openResult = hr;
        return usb;
    }

    // A transport for a HID accessory, opened.
    std::unique_ptr<CUsb> OpenHid(const sim::HidAccessory& accessory, const Model* model) {
        auto usb = std::make_unique<CUsb>(&resIndex, 1, model, nullptr, HidId(accessory).c_str(), 4, 0);
        EXPECT_EQ(usb->bOpenUSB(0), ZECAM_S_OK);
        return usb;
    }

    std::unique_ptr<sim::SimBus> bus;
    SleepHook previousHook = nullptr;
    uint8_t resIndex = 0;
};

// A simulated QWF2 accessory, opened through hidapi before each test.
class HidSimTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        if (IsSkipped()) return;
        accessory = bus->addHid("QWF2");
        ASSERT_NE(accessory, nullptr);
        model = HidModel();
        usb = OpenHid(*accessory, &model);
        ASSERT_FALSE(HasFailure());
    }
    void TearDown() override {
        usb.reset();
        hid_exit(); // the next bus is a new one: hidapi must enumerate again
        SimTest::TearDown();
    }

    sim::HidAccessory* accessory = nullptr;
    Model model;
    std::unique_ptr<CUsb> usb;
};

} // namespace zecam::test
