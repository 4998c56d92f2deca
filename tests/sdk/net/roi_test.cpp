// A network camera's region of interest through the public interface: the camera reads out the window
// the library asks for, so a region's raw frames are the same pixels of the full frame, wherever the
// region lies on the sensor. The scene moves along the sensor's rows from frame to frame, so a region's
// frame is compared with the full frame as it stood at the region frame's own counter (each frame carries
// its counter): the full frame moved along its rows by the scene's drift between the two counters. The
// exposure stays as it is.
#include "netfixture.h"

#include <zecam.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace zecam {
namespace {

class NetworkRoi : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sim::SimNetCameraConfig c;
        c.sn = "ROI1";
        c.address = 0x7F000002;
        c.mac[5] = 0x51;
        c.description.model = "GSIMROI";
        c.description.bayer = 1;
        c.description.multiRoi = {4}; // up to four regions at once
        s_camera = new sim::SimNetCamera(c);
        sim::SimNetCamera::StreamConfig stream;
        stream.scene = true;
        stream.format.scene = sim::SimScene::Colour;
        stream.format.bayer = 1;
        stream.intervalMs = 20;
        s_camera->setStream(stream);
        SetDefaultNetPlatform(std::make_unique<test::LoopbackPlatform>(s_camera->discoveryPort()));
        ASSERT_TRUE(test::PatientCommandChannel());
        ASSERT_EQ(Zecam_GigeEnable(nullptr, nullptr), 0);
    }
    static void TearDownTestSuite() {
        delete s_camera;
        s_camera = nullptr;
    }
    static sim::SimNetCamera* s_camera;
};
sim::SimNetCamera* NetworkRoi::s_camera = nullptr;

// The frames-th raw frame of width x height 8-bit samples after a start, the stream started and stopped
// around it: the scene has moved on by then.
void TakeFrame(HZecam h, int width, int height, std::vector<uint8_t>& frame, int frames = 1) {
    frame.assign(size_t(width) * size_t(height), 0);
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), ZECAM_S_OK);
    for (int i = 0; i < frames; ++i) {
        OrbcamFrameInfoV4 info{};
        ASSERT_EQ(Zecam_WaitImageV4(h, 30000 * testsupport::WaitScale(), frame.data(), 0, 0, 0, &info),
                  ZECAM_S_OK);
        EXPECT_EQ(int(info.width), width);
        EXPECT_EQ(int(info.height), height);
    }
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
}

TEST_F(NetworkRoi, RegionFramesAreThePixelsOfTheFullFrameUnderTheRegion) {
    HZecam h = test::OpenWhenFound("~ROI1~1");
    ASSERT_NE(h, nullptr);
    ASSERT_GE(Zecam_put_Option(h, ZECAM_OPTION_Raw, 1), 0);
    ASSERT_GE(Zecam_put_AutoExpoEnable(h, 0), 0);
    int fullWidth = 0, fullHeight = 0;
    ASSERT_EQ(Zecam_get_Size(h, &fullWidth, &fullHeight), ZECAM_S_OK);
    ASSERT_EQ(fullWidth, 640);
    ASSERT_EQ(fullHeight, 480);
    std::vector<uint8_t> full;
    ASSERT_NO_FATAL_FAILURE(TakeFrame(h, fullWidth, fullHeight, full));
    sim::SimFrameFormat sensor; // the whole sensor, whose rows the scene moves along
    sensor.width = unsigned(fullWidth);
    sensor.height = unsigned(fullHeight);
    sensor.scene = sim::SimScene::Colour;
    const uint32_t fullAt = sim::FrameStream::FrameCounter(sensor, full.data());

    struct Region {
        const char* where;
        unsigned left, top, width, height;
    };
    const Region regions[] = {
        {"origin", 0, 0, 160, 120},
        {"middle", 240, 180, 160, 120},
        {"lower left", 0, 360, 160, 120},
        {"bottom-right corner", 480, 360, 160, 120},
        {"off-centre, not square", 98, 54, 320, 96},
    };
    std::vector<uint8_t> part;
    int frames = 1;
    bool moved = false; // a region frame shows the scene moved from where the full frame shows it
    for (const Region& r : regions) {
        frames += 3; // each region at a frame of its own
        SCOPED_TRACE(r.where);
        ASSERT_GE(Zecam_put_Roi(h, r.left, r.top, r.width, r.height), 0);
        unsigned left = 0, top = 0, width = 0, height = 0;
        ASSERT_EQ(Zecam_get_Roi(h, &left, &top, &width, &height), ZECAM_S_OK);
        ASSERT_EQ(left, r.left);
        ASSERT_EQ(top, r.top);
        ASSERT_EQ(width, r.width);
        ASSERT_EQ(height, r.height);
        ASSERT_NO_FATAL_FAILURE(TakeFrame(h, int(r.width), int(r.height), part, frames));
        // The first four bytes of every frame carry its counter, not pixels. Sensor column c of the
        // region's frame is column c moved by the drift between the counters in the full frame, within
        // the sensor's row.
        const uint32_t at = sim::FrameStream::FrameCounter(sensor, part.data());
        const uint32_t shift = (sim::FrameStream::RowShift(sensor, at) + uint32_t(fullWidth) -
                                sim::FrameStream::RowShift(sensor, fullAt)) %
                               uint32_t(fullWidth);
        moved = moved || shift != 0;
        size_t differ = 0, first = part.size();
        for (size_t i = 4; i < part.size(); ++i) {
            const size_t x = (r.left + i % r.width + shift) % size_t(fullWidth), y = r.top + i / r.width;
            if (y == 0 && x < 4) continue; // the full frame's counter
            if (part[i] != full[y * size_t(fullWidth) + x]) {
                ++differ;
                first = std::min(first, i);
            }
        }
        std::printf("[ roi      ] %s (%u, %u) %u x %u, frame %u (the full frame's %u): %zu of %zu samples "
                    "differ from the full frame\n",
                    r.where, r.left, r.top, r.width, r.height, at, fullAt, differ, part.size() - 4);
        EXPECT_EQ(differ, 0u) << "first at (" << first % r.width << ", " << first / r.width << ")";
    }
    EXPECT_TRUE(moved) << "every region frame shows the scene where the full frame does";
    // Back to the whole sensor: the full frame again, at its own counter.
    ASSERT_GE(Zecam_put_Roi(h, 0, 0, 0, 0), 0);
    std::vector<uint8_t> again;
    ASSERT_NO_FATAL_FAILURE(TakeFrame(h, fullWidth, fullHeight, again, 5));
    const uint32_t againAt = sim::FrameStream::FrameCounter(sensor, again.data());
    const uint32_t shift = (sim::FrameStream::RowShift(sensor, againAt) + uint32_t(fullWidth) -
                            sim::FrameStream::RowShift(sensor, fullAt)) %
                           uint32_t(fullWidth);
    size_t differ = 0;
    for (size_t i = 4; i < again.size(); ++i) {
        const size_t x = (i % size_t(fullWidth) + shift) % size_t(fullWidth), y = i / size_t(fullWidth);
        differ += (y != 0 || x >= 4) && again[i] != full[y * size_t(fullWidth) + x];
    }
    EXPECT_EQ(differ, 0u) << "frame " << againAt << " against frame " << fullAt;
    Zecam_Close(h);
}

// A region set while the camera is stopped, by either region setter: the flat-field table was taken of
// the whole frame and no longer applies, so it reads as no table, as after a region set while streaming.
TEST_F(NetworkRoi, ARegionSetWhileStoppedSwitchesTheTableOff) {
    test::Events events; // outlives the camera, whose event thread writes it until the camera closes
    HZecam h = test::OpenWhenFound("~ROI1~1");
    ASSERT_NE(h, nullptr);
    ASSERT_GE(Zecam_put_AutoExpoEnable(h, 0), 0);
    struct Setter {
        const char* what;
        HRESULT (*set)(HZecam);
    } setters[] = {
        {"Zecam_put_Roi", [](HZecam cam) { return Zecam_put_Roi(cam, 0, 0, 160, 120); }},
        {"Zecam_put_RoiN, two regions",
         [](HZecam cam) {
             unsigned x[2] = {0, 320}, y[2] = {0, 240}, w[2] = {160, 160}, hh[2] = {120, 120};
             return Zecam_put_RoiN(cam, x, y, w, hh, 2);
         }},
    };
    std::vector<uint8_t> rgb(640 * 480 * 3);
    for (const Setter& s : setters) {
        SCOPED_TRACE(s.what);
        ASSERT_GE(Zecam_put_Roi(h, 0, 0, 0, 0), 0) << "the whole frame";
        ASSERT_EQ(Zecam_StartPullModeWithCallback(h, test::Events::OnEvent, &events), ZECAM_S_OK);
        ASSERT_EQ(Zecam_put_Option(h, ZECAM_OPTION_FFC, int(0xFF000001u)), ZECAM_S_OK);
        const size_t before = events.count(EvtFfc);
        ASSERT_EQ(Zecam_FfcOnce(h), ZECAM_S_OK);
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::seconds(30) * testsupport::WaitScale();
        while (events.count(EvtFfc) == before && std::chrono::steady_clock::now() < end)
            Zecam_WaitImageV4(h, 100, rgb.data(), 0, 24, 0, nullptr);
        ASSERT_GT(events.count(EvtFfc), before) << "the capture did not complete";
        ASSERT_EQ(Zecam_put_Option(h, ZECAM_OPTION_FFC, 1), ZECAM_S_OK);
        ASSERT_EQ(Zecam_Stop(h), ZECAM_S_OK);
        ASSERT_GE(s.set(h), 0);
        int state = -1;
        ASSERT_EQ(Zecam_get_Option(h, ZECAM_OPTION_FFC, &state), ZECAM_S_OK);
        EXPECT_EQ(state & 0xFF, 0) << "reads as a table in use";
        EXPECT_EQ(Zecam_put_Option(h, ZECAM_OPTION_FFC, 1), ZECAM_E_UNEXPECTED) << "no table to switch on";
    }
    Zecam_Close(h);
}

} // namespace
} // namespace zecam
