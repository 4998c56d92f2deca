// The exposure of a network camera set through the public interface: the time and the gain reach the
// simulated camera as its exposure in force, read back through the interface, and the frames the camera
// renders afterwards carry them in their trailers. One manager per process: this program has one test.
#include "netfixture.h"

#include <zecam.h>

#include <vector>

namespace zecam {
namespace {

TEST(NetworkExposure, TimeAndGainSetThroughTheInterfaceAreTheCamerasAndItsFramesCarryThem) {
    sim::SimNetCamera cam(test::TrailerCameraConfig("EXPO1", "GSIMEXPO"));
    sim::SimNetCamera::StreamConfig stream;
    stream.scene = true;
    stream.trailerBytes = test::kTrailerBytes;
    stream.intervalMs = 20;
    cam.setStream(stream);
    SetDefaultNetPlatform(std::make_unique<test::LoopbackPlatform>(cam.discoveryPort()));
    ASSERT_TRUE(test::PatientCommandChannel());
    ASSERT_EQ(Zecam_GigeEnable(nullptr, nullptr), 0);
    HZecam h = test::OpenWhenFound("~EXPO1~1");
    ASSERT_NE(h, nullptr) << "the simulated camera was not found or not opened";
    ASSERT_GE(Zecam_put_Option(h, ZECAM_OPTION_Raw, 1), 0);
    ASSERT_GE(Zecam_put_AutoExpoEnable(h, 0), 0);
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), ZECAM_S_OK);

    constexpr unsigned kTime = 23456;
    constexpr unsigned short kGain = 350;
    ASSERT_NE(cam.gain(), kGain) << "the camera starts at another gain";
    ASSERT_EQ(Zecam_put_ExpoTime(h, kTime), ZECAM_S_OK);
    ASSERT_EQ(Zecam_put_ExpoAGain(h, kGain), ZECAM_S_OK);
    EXPECT_TRUE(cam.waitFor([&] { return cam.gain() == kGain && cam.exposureUs() == kTime; },
                            30000 * testsupport::WaitScale()))
        << "at the camera: gain " << cam.gain() << ", time " << cam.exposureUs();
    unsigned time = 0;
    unsigned short gain = 0;
    EXPECT_EQ(Zecam_get_ExpoTime(h, &time), ZECAM_S_OK);
    EXPECT_EQ(Zecam_get_ExpoAGain(h, &gain), ZECAM_S_OK);
    EXPECT_EQ(time, kTime);
    EXPECT_EQ(gain, kGain);

    // A frame the camera rendered with the new exposure comes with it.
    std::vector<uint8_t> frame(640 * 480);
    OrbcamFrameInfoV4 info{};
    for (int i = 0; i < 200 && !(info.expogain == kGain && info.expotime == kTime); ++i)
        ASSERT_EQ(Zecam_WaitImageV4(h, 30000 * testsupport::WaitScale(), frame.data(), 0, 8, 0, &info),
                  ZECAM_S_OK)
            << i;
    EXPECT_EQ(info.expogain, kGain) << "the frames do not carry the new gain";
    EXPECT_EQ(info.expotime, kTime);
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
    Zecam_Close(h);
}

} // namespace
} // namespace zecam
