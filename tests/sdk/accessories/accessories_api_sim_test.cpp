// The accessories through zecam.h on the simulated bus (umockdev-wrapper): the focus command path is
// open to focus units only, and starting an accessory succeeds without ever delivering a frame.
#include "api/core/sleepms.h"
#include "sim/usb/simbus.h"
#include "tests/sdk/usb/simfixture.h"

#include <zecam.h>

#include <gtest/gtest.h>

namespace zecam::test {
namespace {

// Installed as the sleep hook, so sleeps that go through the hook return at once and the tests
// don't wait in real time.
void NoSleep(uint32_t) {}

class AccessoryApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim::SimBus::InMockEnvironment()) << "needs umockdev-wrapper";
        previous = SetSleepHook(NoSleep);
        bus = std::make_unique<sim::SimBus>();
    }
    void TearDown() override {
        // The bus goes first, while the no-op hook is still in place; the hook found by SetUp
        // comes back last.
        bus.reset();
        SetSleepHook(previous);
    }
    // Plugs a simulated unit of the given model into the bus and opens it by its USB id. An
    // unknown model is recorded as a failure and gives null, so callers assert on the handle
    // before using it, and close it themselves.
    HZecam open(const char* model) {
        sim::CameraFirmware* device = bus->addCamera(model);
        EXPECT_NE(device, nullptr) << model;
        return device ? Zecam_Open(UsbId(*device).c_str()) : nullptr;
    }

    std::unique_ptr<sim::SimBus> bus;
    SleepHook previous = nullptr;
};

TEST_F(AccessoryApiTest, FocusCommandsReachOnlyFocusUnits) {
    struct {
        const char* model;
        HRESULT result;
    } const cases[] = {
        {"QWF", ZECAM_S_OK},
        {"FILTERWHEEL", ZECAM_E_NOTIMPL},
        {"LEDLIGHTSOURCE", ZECAM_E_NOTIMPL},
        {"RVA01", ZECAM_E_NOTIMPL},
    };
    for (const auto& c : cases) {
        HZecam h = open(c.model);
        ASSERT_NE(h, nullptr) << c.model;
        int maximum = 0;
        EXPECT_EQ(Zecam_QWF(h, 28, 0, &maximum), c.result) << c.model;
        Zecam_Close(h);
    }
}

TEST_F(AccessoryApiTest, StartingAnAccessoryDeliversNoFrames) {
    for (const char* model : {"QWF", "FILTERWHEEL"}) {
        HZecam h = open(model);
        ASSERT_NE(h, nullptr) << model;
        // Any success code will do here, while the pull below must give a negative one: the start
        // is accepted, yet there is no frame to fetch.
        EXPECT_GE(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), 0) << model;
        OrbcamFrameInfoV2 info{};
        uint8_t pixels[64] = {};
        EXPECT_LT(Zecam_PullImageV2(h, pixels, 24, &info), 0) << model;
        Zecam_Close(h);
    }
}

} // namespace
} // namespace zecam::test
