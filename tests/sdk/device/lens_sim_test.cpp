// A camera with an electronic lens on the simulated bus (umockdev-wrapper), driven through the public
// interface: the lens is initialised, focused by hand and by the contrast search, stopped down, and its
// AF window programmed. No model of the table has a lens, so the test registers a lens row of a
// Sony-family model (LensCamera::RegisterModel). A camera that does not answer fails the test.
#include "device/lensctl.h"
#include "sim/usb/lenscamera.h"
#include "sim/usb/simbus.h"

#include "../support/waitfor.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

namespace zecam {
namespace {

// Waits for a condition the lens thread brings about, polling; false after 20 s a wait-scale.
template <class F>
bool Eventually(F done) {
    return testsupport::WaitFor(done, std::chrono::seconds(20) * testsupport::WaitScale());
}

struct LensCameraFixture : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(sim::SimBus::InMockEnvironment()) << "run under umockdev-wrapper";
        ASSERT_NE(sim::LensCamera::RegisterModel(), nullptr);
        bus = std::make_unique<sim::SimBus>();
        sim::SimLensConfig config;
        config.curve = [](int32_t p) {
            const double d = (p - 1800) / 150.0;
            return 300 + 4000 * std::exp(-0.5 * d * d);
        };
        camera = bus->add(sim::LensCamera::Create(config));
        ASSERT_NE(camera, nullptr);
        camera->setFrameRate(10);
        OrbcamDeviceV2 list[16];
        const unsigned n = Zecam_EnumV2(list);
        for (unsigned i = 0; i < n && i < 16; ++i)
            if (list[i].model && std::strcmp(list[i].model->name, "Simulated lens camera") == 0)
                id = list[i].id;
        ASSERT_FALSE(id.empty()) << "the lens camera is not enumerated";
        h = Zecam_Open(id.c_str());
        ASSERT_NE(h, nullptr);
    }
    void TearDown() override {
        if (h) Zecam_Close(h);
    }
    AFState afState() {
        AFState s{};
        EXPECT_EQ(Zecam_get_AFState(h, &s), ZECAM_S_OK);
        return s;
    }
    LensInfo lensInfo() {
        LensInfo info{};
        EXPECT_EQ(Zecam_get_LensInfo(h, &info), ZECAM_S_OK);
        return info;
    }
    bool lensWrote(uint16_t reg, uint16_t value) {
        for (const auto& w : camera->lens().writes())
            if (w.first == reg && w.second == value) return true;
        return false;
    }
    // Starts the stream and initialises the lens.
    void startAndInit() {
        ASSERT_EQ(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), ZECAM_S_OK);
        ASSERT_EQ(Zecam_put_AFMode(h, 0, 0, 0, 0), ZECAM_S_OK);
        ASSERT_TRUE(Eventually([&] { return afState().mode == 1 && lensInfo().focusrange == 3000; }));
    }

    std::unique_ptr<sim::SimBus> bus;
    sim::LensCamera* camera = nullptr;
    std::string id;
    HZecam h = nullptr;
};

TEST_F(LensCameraFixture, InitialisesFocusesByHandAndSetsTheAperture) {
    // The lens operations wait for a running camera.
    EXPECT_EQ(Zecam_put_AFMode(h, 0, 0, 0, 0), ZECAM_E_UNEXPECTED);
    EXPECT_EQ(Zecam_get_AFState(h, nullptr), ZECAM_E_POINTER);
    startAndInit();
    const LensInfo info = lensInfo();
    EXPECT_EQ(info.lensid, 241);
    EXPECT_EQ(info.maxfocal, 50);
    EXPECT_EQ(info.minfocal, 50);
    EXPECT_STREQ(DllLensName(info.lensid), "Canon EF 50mm f/1.2L USM");
    EXPECT_EQ(Zecam_put_AFMode(h, 5, 0, 0, 0), ZECAM_E_INVALIDARG);

    EXPECT_EQ(Zecam_put_AFFMPos(h, 1000), ZECAM_S_OK);
    EXPECT_TRUE(Eventually([&] { return lensInfo().focuspos == 1000; }));
    EXPECT_EQ(camera->lens().position(), 1000);

    EXPECT_EQ(Zecam_put_AFAperture(h, 5), ZECAM_S_OK);
    EXPECT_TRUE(Eventually([&] { return camera->lens().code() == 26; }));
    EXPECT_EQ(Zecam_put_AFAperture(h, 0), ZECAM_S_OK);
    EXPECT_TRUE(Eventually([&] { return camera->lens().code() == 13; }));
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
}

TEST_F(LensCameraFixture, ContrastSearchFindsThePeakAndStopReturns) {
    startAndInit();
    ASSERT_EQ(Zecam_put_AFMode(h, 2, 0, 0, 0), ZECAM_S_OK);
    ASSERT_TRUE(Eventually([&] {
        const AFState s = afState();
        return s.state == kAfInFocus && s.mode == 1;
    }));
    EXPECT_NEAR(lensInfo().focuspos, 1800, 30);
    // Continuous mode keeps the thread busy; stop asks for idle and returns once it is.
    ASSERT_EQ(Zecam_put_AFMode(h, 3, 0, 0, 0), ZECAM_S_OK);
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
    EXPECT_EQ(afState().mode, LensCtl::kIdle);
}

TEST_F(LensCameraFixture, AfWindow) {
    startAndInit();
    struct Case {
        unsigned x, y, w, h;
        HRESULT result;
    } const cases[] = {
        {0, 0, 0, 77, ZECAM_S_OK},              // whole frame, any height
        {16, 16, 7, 64, ZECAM_E_INVALIDARG},    // too narrow
        {16, 16, 64, 7, ZECAM_E_INVALIDARG},    // too low
        {1900, 16, 64, 64, ZECAM_E_INVALIDARG}, // beyond the right edge
        {1920, 0, 8, 8, ZECAM_E_INVALIDARG},    // starts outside
        {1856, 1016, 64, 64, ZECAM_S_OK},       // reaches the right and bottom edges
        {400, 300, 256, 128, ZECAM_S_OK},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Zecam_put_AFRoi(h, c.x, c.y, c.w, c.h), c.result) << c.x << "," << c.w;
    // The last accepted window reads back, and reached the lens (x and width in units of 4 pixels,
    // the bottom distance in lines).
    unsigned x = 0, y = 0, w = 0, hh = 0;
    EXPECT_EQ(Zecam_get_AFRoi(h, &x, &y, &w, &hh), ZECAM_S_OK);
    EXPECT_EQ(x, 400u);
    EXPECT_EQ(y, 300u);
    EXPECT_EQ(w, 256u);
    EXPECT_EQ(hh, 128u);
    EXPECT_TRUE(lensWrote(0x3031, 100));
    EXPECT_TRUE(lensWrote(0x3032, 1080 - 300 - 128));
    EXPECT_TRUE(lensWrote(0x3033, 64));
    EXPECT_TRUE(lensWrote(0x3034, 128));
    EXPECT_TRUE(lensWrote(0x3032, 0)); // the window at the edges
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
}

TEST_F(LensCameraFixture, LensStateIsSavedAndRestored) {
    startAndInit();
    ASSERT_EQ(Zecam_put_AFFMPos(h, 700), ZECAM_S_OK);
    ASSERT_TRUE(Eventually([&] { return lensInfo().focuspos == 700; }));
    EXPECT_GE(Zecam_put_Option(h, 0x6b, 1), 0); // the EEPROM write's status
    ASSERT_EQ(Zecam_put_AFFMPos(h, 2000), ZECAM_S_OK);
    ASSERT_TRUE(Eventually([&] { return lensInfo().focuspos == 2000; }));
    EXPECT_EQ(Zecam_put_Option(h, 0x6b, 0), ZECAM_S_OK);
    EXPECT_TRUE(Eventually([&] { return lensInfo().focuspos == 700; }));
    // A record of another lens (its area starts 106 bytes into the camera's EEPROM) is refused.
    camera->writeEeprom(106, {1, 0, 0x39, 0x30, 0, 0});
    EXPECT_EQ(Zecam_put_Option(h, 0x6b, 0), ZECAM_E_CRC);
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
}

} // namespace
} // namespace zecam
