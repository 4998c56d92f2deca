// The camera contract, statistics windows: the AE and white-balance windows asked for (the default or
// the caller's) come back whenever the frame holds them again, and no window the camera's processor is
// told lies outside the frames it sends.
#include "tests/sdk/contract/contract_fixture.h"

#include <cstdio>

namespace zecam {
namespace contract {
namespace {

struct Area {
    unsigned x = 0, y = 0, w = 0, h = 0; // all zero: the full frame
};

std::string Text(const ::RECT& r) {
    return "[" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) +
           ", " + std::to_string(r.bottom) + "]";
}

bool Same(const ::RECT& a, const ::RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool Inside(const ::RECT& r, const Area& a) {
    return r.left >= int(a.x) && r.top >= int(a.y) && r.right <= int(a.x + a.w) && r.bottom <= int(a.y + a.h);
}

// Round trips of the readout: regions set while streaming (a region that leaves the windows out, then a
// larger one that holds them, then the full frame) and a change of resolution and back. After each trip
// the windows are the ones asked for before it: the default's, or the caller's. On the way every window
// lies inside the region read back, and is the one asked for whenever that region holds it. A camera
// whose processor measures is told each window in the frame it sends (x, and y from its bottom edge, in
// steps of 4), and never a window outside that frame.
TEST_P(Contract, StatWindowsComeBackWhenTheFrameHoldsThem) {
    const unsigned W = GetParam().width, H = GetParam().height;
    const bool colour = !(model->flag & ZECAM_MODEL_MONO);
    auto* sony = network() ? nullptr : dynamic_cast<sim::SonyFirmware*>(camera);
    const bool awbOnCamera = sony && colour && (model->flag & kModelIsp);
    const bool aeOnCamera = sony && (ModelOf(model)->ispae || (model->flag & kModelIspAeRect));
    auto down16 = [](unsigned v) { return v & ~15u; };
    const Area small{0, 0, down16(W / 3), down16(H / 3)}, larger{16, 16, W - 32, H - 32}, full{};
    const Area resize{1, 1, 1, 1}; // a change of resolution and back, not a region
    struct Trip {
        const char* what;
        std::vector<Area> steps;
    };
    std::vector<Trip> trips = {{"region, full frame", {small, full}},
                               {"region, larger region, full frame", {small, larger, full}}};
    const unsigned size = GetParam().size;
    if (Zecam_get_ResolutionNumber(h) > 1) {
        trips.push_back({"other resolution and back", {resize}});
        trips.push_back({"region, other resolution and back, full frame", {small, resize, full}});
    }
    auto isResize = [&](const Area& a) { return a.x == 1 && a.y == 1; };
    auto even = [](unsigned v) { return int(v & ~1u); };
    const ::RECT own{even(W / 2), even(H / 2), even(W / 2) + even(W / 10), even(H / 2) + even(H / 10)};

    std::vector<uint8_t> rgb(pixels() * 3);
    auto windows = [&](::RECT& ae, ::RECT& awb) {
        EXPECT_EQ(Zecam_get_AEAuxRect(h, &ae), ZECAM_S_OK);
        if (colour) {
            EXPECT_EQ(Zecam_get_AWBAuxRect(h, &awb), ZECAM_S_OK);
        }
    };
    std::vector<uint32_t> told[2]; // the processor's AE and AWB windows: x, y, width, height
    for (bool callers : {false, true}) {
        ::RECT wantAe{}, wantAwb{};
        if (callers) {
            ASSERT_EQ(Zecam_put_AEAuxRect(h, &own), ZECAM_S_OK);
            if (colour) {
                ASSERT_EQ(Zecam_put_AWBAuxRect(h, &own), ZECAM_S_OK);
            }
        }
        windows(wantAe, wantAwb);
        if (callers) {
            EXPECT_TRUE(Same(wantAe, own)) << Text(wantAe);
        }
        for (const Trip& trip : trips) {
            SCOPED_TRACE(std::string(callers ? "caller's windows, " : "default windows, ") + trip.what);
            ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
            for (const Area& step : trip.steps) {
                if (sony) sony->clearProcessorWindows();
                if (isResize(step)) {
                    ASSERT_EQ(Zecam_Stop(h), ZECAM_S_OK);
                    ASSERT_EQ(Zecam_put_eSize(h, size == 0 ? 1 : 0), ZECAM_S_OK);
                    ASSERT_EQ(Zecam_put_eSize(h, size), ZECAM_S_OK);
                    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
                } else {
                    ASSERT_GE(Zecam_put_Roi(h, step.x, step.y, step.w, step.h), 0);
                }
                OrbcamFrameInfoV4 info{};
                ASSERT_EQ(waitFrame(rgb.data(), 24, 0, &info), ZECAM_S_OK);
                Area region;
                ASSERT_EQ(Zecam_get_Roi(h, &region.x, &region.y, &region.w, &region.h), ZECAM_S_OK);
                ASSERT_EQ(info.width, region.w);
                ASSERT_EQ(info.height, region.h);
                ::RECT ae{}, awb{};
                windows(ae, awb);
                std::printf("[ windows   ] %s %s, %s: region %u, %u, %u x %u: AE %s, AWB %s\n",
                            GetParam().code, callers ? "caller's" : "default", trip.what, region.x, region.y,
                            region.w, region.h, Text(ae).c_str(), colour ? Text(awb).c_str() : "-");
                EXPECT_TRUE(Inside(ae, region)) << "AE " << Text(ae);
                if (Inside(wantAe, region)) {
                    EXPECT_TRUE(Same(ae, wantAe)) << "AE " << Text(ae);
                }
                if (colour) {
                    EXPECT_TRUE(Inside(awb, region)) << "AWB " << Text(awb);
                    if (Inside(wantAwb, region)) {
                        EXPECT_TRUE(Same(awb, wantAwb)) << "AWB " << Text(awb);
                    }
                }
                if (!sony) continue;
                // In the frame's pixels, y from its bottom edge; the processor takes x and y in steps of 4.
                auto inFrame = [&](const ::RECT& r) {
                    return std::vector<uint32_t>{uint32_t(r.left - int(region.x)) & ~3u,
                                                 uint32_t(int(region.y + region.h) - r.bottom) & ~3u,
                                                 uint32_t(r.right - r.left), uint32_t(r.bottom - r.top)};
                };
                // The windows sent since the step; the processor keeps the last of each when none is sent.
                for (const auto& s : sony->processorWindows()) {
                    EXPECT_TRUE(s.x + s.width <= region.w && s.y + s.height <= region.h)
                        << (s.ae ? "AE" : "AWB") << " window sent outside the frame: x " << s.x << ", y "
                        << s.y << ", " << s.width << " x " << s.height;
                    told[s.ae ? 0 : 1] = {s.x, s.y, s.width, s.height};
                }
                if (aeOnCamera) {
                    EXPECT_EQ(told[0], inFrame(ae)) << "the processor's AE window";
                }
                if (awbOnCamera) {
                    EXPECT_EQ(told[1], inFrame(awb)) << "the processor's AWB window";
                }
            }
            ASSERT_EQ(Zecam_Stop(h), ZECAM_S_OK);
            ::RECT ae{}, awb{};
            windows(ae, awb);
            EXPECT_TRUE(Same(ae, wantAe)) << "AE " << Text(ae) << ", asked for " << Text(wantAe);
            if (colour) {
                EXPECT_TRUE(Same(awb, wantAwb)) << "AWB " << Text(awb) << ", asked for " << Text(wantAwb);
            }
        }
    }
}

} // namespace
} // namespace contract
} // namespace zecam
