// Automatic exposure over a network camera through the public interface: the frames' trailers carry
// the exposure they were taken with, the per-frame step measures them as they arrive, and a target far
// below their brightness makes it send the camera a shorter exposure. One manager per process: this
// program has one test.
#include "netfixture.h"

#include <zecam.h>

#include <thread>

namespace zecam {
namespace {

TEST(NetworkAutoExposure, ReceivedFramesSteerTheCamerasExposure) {
    sim::SimNetCamera cam(test::TrailerCameraConfig("AUTOEXP1", "GSIMAE"));
    sim::SimNetCamera::StreamConfig stream;
    stream.scene = true;
    stream.format.scene = sim::SimScene::Flat;
    stream.format.flatLevel = 200;
    stream.trailerBytes = test::kTrailerBytes;
    stream.intervalMs = 20;
    cam.setStream(stream);
    SetDefaultNetPlatform(std::make_unique<test::LoopbackPlatform>(cam.discoveryPort()));
    ASSERT_TRUE(test::PatientCommandChannel());
    ASSERT_EQ(Zecam_GigeEnable(nullptr, nullptr), 0);
    HZecam h = test::OpenWhenFound("~AUTOEXP1~1");
    ASSERT_NE(h, nullptr) << "the simulated camera was not found or not opened";
    ASSERT_GE(Zecam_put_Option(h, ZECAM_OPTION_Raw, 1), 0);
    ASSERT_GE(Zecam_put_AutoExpoTarget(h, 16), 0);
    ASSERT_GE(Zecam_put_AutoExpoEnable(h, 1), 0);
    unsigned before = 0;
    ASSERT_EQ(Zecam_get_ExpoTime(h, &before), ZECAM_S_OK);
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), ZECAM_S_OK);
    std::vector<uint8_t> frame(640 * 480);
    auto exposurePuts = [&] { return cam.count('P', 0xB) + cam.count('P', 0x2F); };
    const uint32_t puts = exposurePuts();
    bool sent = false;
    for (int i = 0; i < 100 && !sent; ++i) {
        OrbcamFrameInfoV4 info{};
        ASSERT_EQ(Zecam_WaitImageV4(h, 30000 * testsupport::WaitScale(), frame.data(), 0, 8, 0, &info),
                  ZECAM_S_OK)
            << i;
        sent = exposurePuts() > puts;
    }
    EXPECT_TRUE(sent) << "no exposure was sent to the camera";
    unsigned after = 0;
    EXPECT_EQ(Zecam_get_ExpoTime(h, &after), ZECAM_S_OK);
    EXPECT_LT(after, before) << "a bright scene and a dark target shorten the exposure";
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
    Zecam_Close(h);
}

} // namespace
} // namespace zecam
