// A region of interest on a streaming simulated camera of every model whose flags allow one, driven
// through the public interface: at one exposure time the region shows what the same pixels of the full
// frame show, whenever and wherever the region is set (offsets the model must align, the far corner),
// and the camera's processor measures inside the region. Runs under umockdev-wrapper.
#include "models/table/modelflags.h"
#include "sim/usb/simbus.h"
#include "sim/usb/simmodels.h"
#include "sim/usb/sonyfirmware.h"
#include "tests/sdk/contract/regionmean.h"
#include "tests/sdk/support/simopen.h"
#include "tests/sdk/support/waitfor.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace zecam {
namespace {

// Bounds only a wait whose frame never comes, scaled by the host's slowness when the wait starts.
unsigned RegionWaitMs() {
    return 30000 * testsupport::WaitScale();
}

class RegionOnCamera : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        sim::CameraFirmware* added = nullptr;
        ASSERT_NO_FATAL_FAILURE(testsupport::OpenOnSimulatedBus(bus, GetParam(), h, &added));
        camera = added;
        // The scene follows the programmed exposure where the simulator decodes it; elsewhere both sides
        // are compared at the model's own conditions.
        camera->setExposureResponse(true);
        // The region's frames and the full frames are compared pixel for pixel: the scene must not move
        // between them, however many frames a loaded host misses.
        camera->setStillScene(true);
        int w = 0, hh = 0;
        ASSERT_EQ(Zecam_get_Size(h, &w, &hh), ZECAM_S_OK);
        width = unsigned(w);
        height = unsigned(hh);
        raw.resize(size_t(width) * height);
        // The samples as the sensor gives them, at a fixed exposure.
        ASSERT_GE(Zecam_put_Option(h, ZECAM_OPTION_Raw, 1), 0);
        ASSERT_EQ(Zecam_put_AutoExpoEnable(h, 0), ZECAM_S_OK);
        ASSERT_EQ(Zecam_put_ExpoTime(h, 10000), ZECAM_S_OK);
        ASSERT_EQ(Zecam_put_ExpoAGain(h, 100), ZECAM_S_OK);
    }
    void TearDown() override {
        if (h) Zecam_Close(h);
        bus.reset();
    }

    void start() { ASSERT_EQ(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), ZECAM_S_OK); }
    // The next frame, pulled as the caller would; its size in info.
    void pull(OrbcamFrameInfoV4& info) {
        ASSERT_EQ(Zecam_WaitImageV4(h, RegionWaitMs(), raw.data(), 0, 8, 0, &info), ZECAM_S_OK);
    }
    // The region's mean in the full frame, over a few frames.
    double fullFrameMean(unsigned x, unsigned y, unsigned w, unsigned hh) {
        double sum = 0;
        for (int i = 0; i < 4; ++i) {
            OrbcamFrameInfoV4 info{};
            pull(info);
            if (::testing::Test::HasFatalFailure()) return 0;
            EXPECT_EQ(info.width, width);
            sum += RegionMean(raw, width, x, y, w, hh);
        }
        return sum / 4;
    }

    std::unique_ptr<sim::SimBus> bus;
    sim::CameraFirmware* camera = nullptr;
    HZecam h = nullptr;
    unsigned width = 0, height = 0;
    std::vector<uint8_t> raw;
};

// The region is set right after the start, or after full frames were pulled, at offsets and at the
// origin; its frames, and those after a stop and a start, show the brightness of the same pixels of the
// full frame.
TEST_P(RegionOnCamera, ShowsTheFullFramesBrightnessAtOneExposure) {
    // Asked for; the model aligns it to its own steps, and the frames show the region it holds. The
    // last three lie in the lower-left corner, at even offsets no model's steps divide (an odd one is
    // refused), and in the far corner.
    struct Case {
        unsigned x, y, w, h;
        int pulledBefore; // full frames pulled between the start and the region
    } const cases[] = {{320, 240, 640, 480, 0},
                       {640, 480, 640, 480, 0},
                       {0, 0, 640, 480, 0},
                       {320, 240, 640, 480, 4},
                       {0, height - 480, 640, 480, 0},
                       {334, 250, 642, 482, 0},
                       {width - 640, height - 480, 640, 480, 0}};
    for (const Case& c : cases) {
        if (c.x + c.w > width || c.y + c.h > height) continue; // a resolution smaller than the case
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y) + ", " + std::to_string(c.w) + " x " +
                     std::to_string(c.h) + ", " + std::to_string(c.pulledBefore) + " frames before");
        start();
        OrbcamFrameInfoV4 info{};
        for (int i = 0; i < c.pulledBefore; ++i) pull(info);
        ASSERT_EQ(Zecam_put_Roi(h, c.x, c.y, c.w, c.h), ZECAM_S_OK);
        unsigned x = 0, y = 0, w = 0, hh = 0;
        ASSERT_EQ(Zecam_get_Roi(h, &x, &y, &w, &hh), ZECAM_S_OK);
        ASSERT_TRUE(w > 0 && hh > 0 && x + w <= width && y + hh <= height)
            << x << ", " << y << ", " << w << " x " << hh;
        std::vector<double> regionMeans;
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < 8; ++i) {
                pull(info);
                ASSERT_EQ(info.width, w);
                ASSERT_EQ(info.height, hh);
                regionMeans.push_back(RegionMean(raw, w, 0, 0, w, hh));
            }
            ASSERT_EQ(Zecam_Stop(h), ZECAM_S_OK);
            if (round == 0) start();
        }
        ASSERT_EQ(Zecam_put_Roi(h, 0, 0, 0, 0), ZECAM_S_OK);

        start();
        const double full = fullFrameMean(x, y, w, hh);
        ASSERT_EQ(Zecam_Stop(h), ZECAM_S_OK);
        ASSERT_GT(full, 20);
        for (size_t i = 0; i < regionMeans.size(); ++i) {
            std::printf("[ region    ] %s (%u, %u) %u x %u %s frame %zu: %.1f, full frame %.1f\n", GetParam(),
                        x, y, w, hh, i >= 8 ? "after stop and start," : "", i % 8, regionMeans[i], full);
            EXPECT_NEAR(regionMeans[i], full, full * 0.03)
                << "frame " << i % 8 << (i >= 8 ? " after stop and start" : "");
        }
    }
}

// The statistics windows of the camera's processor follow the region: windows that the region leaves
// out move into it, and the camera is told them in the region's own coordinates, so that it measures
// inside the frames it sends. A window the caller then sets inside the region is kept and sent so.
TEST_P(RegionOnCamera, TheProcessorsWindowsFollowTheRegion) {
    // A camera without an on-board processor measures nothing itself: there the SDK's windows alone are
    // held to the region.
    auto* sony = dynamic_cast<sim::SonyFirmware*>(camera);
    const sim::SimModel* model = sim::FindSimModel(GetParam());
    ASSERT_NE(model, nullptr);
    const bool processor = sony && (model->flag & kModelIsp) != 0;
    start();
    OrbcamFrameInfoV4 info{};
    pull(info);
    uint32_t l = 0, t = 0, r = 0, b = 0;
    bool awb = false;
    if (processor) {
        ASSERT_TRUE(sony->aeWindow(l, t, r, b)) << "the camera measures its AE window itself";
        EXPECT_NEAR(double(r - l), width / 5.0, 1); // the whole frame's centre fifth
        awb = sony->reg(0x3400) != 0;
    }
    const unsigned x0 = 320, y0 = 240;
    ASSERT_EQ(Zecam_put_Roi(h, x0, y0, 640, 480), ZECAM_S_OK);
    unsigned x = 0, y = 0, w = 0, hh = 0;
    ASSERT_EQ(Zecam_get_Roi(h, &x, &y, &w, &hh), ZECAM_S_OK);
    // In the frame: the window less the region's corner, its left edge and its distance from the bottom
    // edge in the processor's steps of 4.
    auto inFrame = [&](const RECT& k) {
        const int left = (k.left - int(x)) / 4 * 4, up = (int(y + hh) - k.bottom) / 4 * 4;
        const int bottom = int(hh) - up;
        return std::vector<int>{left, bottom - (k.bottom - k.top), left + (k.right - k.left), bottom};
    };
    RECT ae{}, wb{};
    ASSERT_EQ(Zecam_get_AEAuxRect(h, &ae), ZECAM_S_OK);
    EXPECT_TRUE(ae.left >= int(x) && ae.top >= int(y) && ae.right <= int(x + w) && ae.bottom <= int(y + hh))
        << ae.left << ", " << ae.top << ", " << ae.right << ", " << ae.bottom;
    if (processor) {
        ASSERT_TRUE(sony->aeWindow(l, t, r, b)) << "the AE window does not fit in the region's frames";
        EXPECT_EQ((std::vector<int>{int(l), int(t), int(r), int(b)}), inFrame(ae));
    }
    if (awb) {
        ASSERT_EQ(Zecam_get_AWBAuxRect(h, &wb), ZECAM_S_OK);
        EXPECT_TRUE(wb.left >= int(x) && wb.top >= int(y) && wb.right <= int(x + w) &&
                    wb.bottom <= int(y + hh))
            << wb.left << ", " << wb.top << ", " << wb.right << ", " << wb.bottom;
        // Width and height; y / 4 counted from the region's bottom edge.
        EXPECT_EQ(sony->reg(0x3400), unsigned(wb.right - wb.left));
        EXPECT_EQ(sony->reg(0x3800), unsigned(wb.bottom - wb.top));
        EXPECT_EQ(sony->reg(0x3600), unsigned(int(y + hh) - wb.bottom) / 4);
    }
    pull(info);
    ASSERT_EQ(info.width, w);
    if (processor) {
        EXPECT_GE(sony->aeWindowBrightness(sony->framesStarted()), 0);
    }

    const RECT inside{int(x) + 64, int(y) + 48, int(x) + 192, int(y) + 144};
    ASSERT_EQ(Zecam_put_AEAuxRect(h, &inside), ZECAM_S_OK);
    if (processor) {
        ASSERT_TRUE(sony->aeWindow(l, t, r, b));
        EXPECT_EQ((std::vector<int>{int(l), int(t), int(r), int(b)}), inFrame(inside));
    }
    // Back to the whole frame, the window stays where it is on the sensor.
    ASSERT_EQ(Zecam_put_Roi(h, 0, 0, 0, 0), ZECAM_S_OK);
    pull(info);
    ASSERT_EQ(info.width, width);
    ASSERT_EQ(Zecam_get_AEAuxRect(h, &ae), ZECAM_S_OK);
    EXPECT_EQ((std::vector<int>{ae.left, ae.top, ae.right, ae.bottom}),
              (std::vector<int>{inside.left, inside.top, inside.right, inside.bottom}));
    if (processor) {
        ASSERT_TRUE(sony->aeWindow(l, t, r, b));
        EXPECT_EQ((std::vector<int>{int(l), int(t), int(r), int(b)}),
                  (std::vector<int>{inside.left, inside.top, inside.right, inside.bottom}));
    }
    ASSERT_EQ(Zecam_Stop(h), ZECAM_S_OK);
}

// Every simulated USB model whose flags allow a region.
std::vector<const char*> RegionModels() {
    std::vector<const char*> codes;
    for (const sim::SimModel* m = sim::SimModels(); m->code; ++m)
        if (!m->hid && (m->flag & kModelRoiAlign) != 0) codes.push_back(m->code);
    return codes;
}

INSTANTIATE_TEST_SUITE_P(SimulatedModels, RegionOnCamera, ::testing::ValuesIn(RegionModels()),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

} // namespace
} // namespace zecam
