// Automatic exposure: the anti-flicker rounding, the window measurements, the software loop closed over a
// synthetic scene whose brightness follows exposure time x gain, and the camera's own AE report.
#include "../support/waitfor.h"
#include "fakecam.h"
#include "pipeline/autoexposure.h"
#include "pipeline/expoquantize.h"
#include "pixel/aemeasure.h"
#include "pixel/pipeline.h"
#include "pixel/pixelformat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace zecam;
using namespace zecam::test;

namespace {

TEST(QuantizeExpoTime, FlickerPeriodsAndTheRealTimeMapping) {
    PipeLine8 pl;
    std::vector<unsigned> asked;
    pl.softwareCallbacks.fnRealExpoTime = [&](unsigned us) {
        asked.push_back(us);
        return us;
    };
    struct Case {
        uint8_t frequency;
        uint32_t expoMax;
        uint32_t in, out;
        bool mapped; // the result went through fnRealExpoTime
    } cases[] = {
        {1, 1000000, 14999, 10000, true}, {1, 1000000, 15000, 20000, true}, {1, 1000000, 1, 10000, false},
        {1, 1000000, 0, 10000, true},     {1, 15000, 19000, 10000, true},   {0, 1000000, 12500, 16666, true},
        {0, 1000000, 1, 8333, false},     {2, 1000000, 12345, 12345, true},
    };
    for (const Case& c : cases) {
        pl.Param.lightFrequency = c.frequency;
        pl.expoMax = c.expoMax;
        asked.clear();
        EXPECT_EQ(QuantizeExpoTime(pl, c.in), c.out) << c.in << " at " << int(c.frequency);
        EXPECT_EQ(!asked.empty(), c.mapped) << c.in << " at " << int(c.frequency);
    }
}

// A bottom-up 8-bit frame of w x h filled with v, and one pixel (x, y counted from the top) set to p.
std::vector<uint8_t> Frame8(int w, int h, uint8_t v) {
    return std::vector<uint8_t>(size_t(w) * h, v);
}
void Put8(std::vector<uint8_t>& f, int w, int h, int x, int y, uint8_t p) {
    f[size_t(h - 1 - y) * w + x] = p;
}

TEST(AeMeasure, WindowsPeaksAndRows) {
    const int w = 40, h = 30;
    std::vector<uint8_t> f = Frame8(w, h, 10);
    // A bright square in the top-left corner (window rows counted from the top).
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) Put8(f, w, h, x, y, 210);
    uint32_t hist[256];
    struct Case {
        const char* what;
        zecam::RECT win;
        unsigned percent; // 0: plain average
        int bri;
    } cases[] = {
        {"inside the square", {0, 0, 10, 10}, 0, 210},
        {"bottom rows, not the square", {0, 20, 10, 30}, 0, 10},
        {"half over the square", {0, 5, 10, 15}, 0, 110},
        {"clipped to the frame", {-20, -20, 10, 10}, 0, 210},
        {"empty after clipping", {40, 0, 50, 10}, 0, -1},
        {"1 % of 10 x 10 is the brightest pixel", {5, 5, 15, 15}, 1, 210},
        {"50 % of a window a quarter bright", {0, 0, 20, 20}, 50, 110},
    };
    for (const Case& c : cases) {
        const int got = c.percent ? PeakAverageIntensityByte(f.data(), w, h, c.win, c.percent, hist)
                                  : AvgIntensityByte(f.data(), w, h, c.win);
        EXPECT_EQ(got, c.bri) << c.what;
    }
    // One bright pixel among 100: peak mode at 1 % finds it alone.
    std::vector<uint8_t> g = Frame8(10, 10, 0);
    Put8(g, 10, 10, 3, 4, 200);
    EXPECT_EQ(PeakAverageIntensityByte(g.data(), 10, 10, zecam::RECT{0, 0, 10, 10}, 1, hist), 200);

    // 16-bit samples of 12 bits are scaled to 8.
    std::vector<uint16_t> s(size_t(w) * h, 4000);
    uint32_t hist16[4096];
    EXPECT_EQ(AvgIntensityUshort(s.data(), w, h, zecam::RECT{0, 0, w, h}, 12), 250);
    EXPECT_EQ(PeakAverageIntensityUshort(s.data(), w, h, zecam::RECT{0, 0, w, h}, 10, 12, hist16), 250);
    // ISP sums: the weighted mean per window pixel, scaled from 12 bits.
    const int64_t sums[3] = {1600ll * 100, 1600ll * 100, 1600ll * 100};
    EXPECT_EQ(AverageIntensityIsp(sums, 100, 12), 100);
}

// A window of 20 million bright pixels adds up beyond 32 bits.
TEST(AeMeasure, LargeWindowSumsDoNotWrap) {
    const int w = 5000, h = 4000;
    std::vector<uint8_t> f = Frame8(w, h, 250);
    EXPECT_EQ(AvgIntensityByte(f.data(), w, h, zecam::RECT{0, 0, w, h}), 250);
    EXPECT_EQ(AvgIntensityGmcy8(f.data(), w, h, zecam::RECT{0, 0, w, h}), 255); // 375 clipped to the scale
}

// The synthetic camera: a uniform scene of brightness k x time x gain / 100 (clipped to the samples'
// maximum, optional noise), showing in each frame the exposure the last push set; the frame information
// carries that exposure, as the camera reports it.
struct Scene {
    double k = 0.01; // 8-bit units per microsecond at gain 100
    bool sixteen = false;
    int noise = 0;
};

struct Loop {
    static constexpr int W = 64, H = 48;
    Model model = MakeModel();
    std::unique_ptr<PipeLine8> pl8 = std::make_unique<PipeLine8>();
    std::unique_ptr<PipeLine16> pl16 = std::make_unique<PipeLine16>();
    PipeLineBase& pl;
    Scene scene;
    uint32_t camTime;
    uint16_t camGain;
    std::vector<unsigned> events;
    std::mt19937 rng{7};

    explicit Loop(const Scene& s, uint8_t policy, uint32_t time, uint16_t gain)
        : pl(s.sixteen ? static_cast<PipeLineBase&>(*pl16) : *pl8), scene(s), camTime(time), camGain(gain) {
        model.autoexpostep = 3;
        pl.ModelDesc = &model;
        pl.Width = W;
        pl.Height = H;
        pl.Bits = s.sixteen ? 12 : 8;
        pl.PixelFormat = s.sixteen ? kPixRaw12 : kPixRaw8;
        pl.aeWindow = zecam::RECT{W / 4, H / 4, 3 * W / 4, 3 * H / 4};
        pl.expoMin = 100;
        pl.expoMax = 1000000;
        pl.aeMinTime = 100;
        pl.aeMaxTime = 200000;
        pl.aeMinGain = 100;
        pl.aeMaxGain = 1600;
        pl.aeThresholdWork = 5;
        PLParamT& p = pl.Param;
        p.aeEnable = 1;
        p.aeTarget = 120;
        p.aeThreshold = 5;
        p.aeThldTrigger = 5;
        p.aePolicy = policy;
        p.lightFrequency = 2;
        p.expoTime = pl.curExpoTime = time;
        p.expoGain = pl.curGain = gain;
    }

    int brightness() const { return int(std::min(255.0, std::floor(scene.k * camTime * camGain / 100.0))); }

    // One frame through the step; the camera takes what the step set.
    int frame() {
        FrameInfo info{};
        info.expotime = camTime;
        info.expogain = camGain;
        const int v = brightness();
        std::uniform_int_distribution<int> jitter(-scene.noise, scene.noise);
        int code;
        if (scene.sixteen) {
            std::vector<uint16_t> f(size_t(W) * H);
            for (auto& s : f) s = uint16_t(std::clamp((v + jitter(rng)) * 16, 0, 4095));
            code = AutoExposure(*pl16, reinterpret_cast<uint8_t*>(f.data()), f.size() * 2, nullptr, info);
        } else {
            std::vector<uint8_t> f(size_t(W) * H);
            for (auto& s : f) s = uint8_t(std::clamp(v + jitter(rng), 0, 255));
            code = AutoExposure(*pl8, f.data(), f.size(), nullptr, info);
        }
        if (code == kAeConv || code == kAeConvFail) events.push_back(unsigned(code));
        camTime = pl.Param.expoTime;
        camGain = pl.Param.expoGain;
        return code;
    }
};

TEST(AutoExposureLoop, ConvergesForEveryPolicyFromDarkAndSaturatedStarts) {
    struct Case {
        const char* what;
        uint8_t policy;
        uint32_t time;
        uint16_t gain;
        Scene scene;
    } cases[] = {
        {"time only, dark", 0, 100, 100, {}},
        {"time only, saturated", 0, 200000, 100, {}},
        {"time then gain, dark", 1, 100, 100, {}},
        {"time then gain, saturated", 1, 200000, 1600, {}},
        {"time then gain, gain needed", 1, 100, 100, {0.0001}},
        {"gain only, dark", 2, 10000, 100, {0.0011}},
        {"gain only, saturated", 2, 10000, 1600, {0.0011}},
        {"gain then time, dark", 3, 100, 100, {}},
        {"gain then time, saturated", 3, 200000, 1600, {}},
        {"16-bit samples, dark", 1, 100, 100, {0.01, true}},
        {"noisy scene", 1, 150000, 100, {0.01, false, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Loop loop(c.scene, c.policy, c.time, c.gain);
        int frames = 0;
        while (frames < 200 && loop.frame() != kAeConv) ++frames;
        ASSERT_LT(frames, 200) << "no convergence; at " << loop.camTime << " us, gain " << loop.camGain;
        EXPECT_LE(std::abs(loop.brightness() - 120), 8) << loop.brightness();
        std::printf("[ frames    ] %s: %d\n", c.what, frames + 1);
        // Converged and held: the settings stay and the brightness stays in the band.
        const uint32_t t = loop.camTime;
        const uint16_t g = loop.camGain;
        for (int i = 0; i < 30; ++i) loop.frame();
        EXPECT_EQ(loop.camTime, t);
        EXPECT_EQ(loop.camGain, g);
        EXPECT_EQ(loop.pl.aeConverged, 1);
    }
}

TEST(AutoExposureLoop, OnceModeEndsWithItsVerdictAndSwitchesOff) {
    struct Case {
        const char* what;
        uint8_t policy;
        uint32_t time;
        double k;
        unsigned event;
    } cases[] = {
        {"reachable", 1, 100, 0.01, kAeConv},
        {"too dark at both maxima", 1, 100, 0.000001, kAeConvFail},
        {"too bright at both minima", 1, 200000, 100.0, kAeConvFail},
        {"too dark at the longest time", 0, 100, 0.0001, kAeConvFail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Loop loop(Scene{c.k}, c.policy, c.time, 100);
        loop.pl.Param.aeEnable = 2;
        for (int i = 0; i < 200 && loop.events.empty(); ++i) loop.frame();
        EXPECT_EQ(loop.events, std::vector<unsigned>{c.event});
        EXPECT_EQ(loop.pl.Param.aeEnable, 0);
    }
}

TEST(AutoExposureLoop, StaleFramesWaitForTheIntervalButOverExposureJumpsAtOnce) {
    Loop loop(Scene{}, 1, 50000, 100);
    FrameInfo stale{};
    stale.expotime = 1; // not the settings in force
    std::vector<uint8_t> dark = Frame8(Loop::W, Loop::H, 20);
    std::vector<uint8_t> bright = Frame8(Loop::W, Loop::H, 250);
    // Interval 3: the third stale frame counts.
    EXPECT_EQ(AutoExposure(*loop.pl8, dark.data(), dark.size(), nullptr, stale), kAeSkip);
    EXPECT_EQ(AutoExposure(*loop.pl8, dark.data(), dark.size(), nullptr, stale), kAeSkip);
    EXPECT_EQ(AutoExposure(*loop.pl8, dark.data(), dark.size(), nullptr, stale), kAePend);
    // Interval 0: stale frames never count, but an over-exposed one in state 0 jumps to the minimum.
    loop.model.autoexpostep = 0;
    loop.pl.aeStatus = 0;
    EXPECT_EQ(AutoExposure(*loop.pl8, dark.data(), dark.size(), nullptr, stale), kAeSkip);
    EXPECT_EQ(AutoExposure(*loop.pl8, bright.data(), bright.size(), nullptr, stale), kAePend);
    EXPECT_EQ(loop.pl.Param.expoTime, 100u);
    EXPECT_EQ(loop.pl.Param.expoGain, 100u);
}

TEST(AutoExposureLoop, WindowOutsideTheReadoutIsNotMeasured) {
    Loop loop(Scene{}, 1, 12000, 100);
    std::vector<uint8_t> f = Frame8(Loop::W, Loop::H, 20);
    FrameInfo info{};
    info.expotime = 12000;
    info.expogain = 100;
    const zecam::RECT below{0, 0, Loop::W, Loop::H / 8};
    EXPECT_EQ(AutoExposure(*loop.pl8, f.data(), f.size(), &below, info), kAeSkip);
    EXPECT_EQ(loop.pl.Param.expoTime, 12000u);
    // A frame shorter than its size says is not read.
    EXPECT_EQ(AutoExposure(*loop.pl8, f.data(), f.size() / 2, nullptr, info), kAeSkip);
}

// The window counts its rows from the top of the picture. The demosaic turns the raw rows over unless the
// pipeline is upside down, so the top of the picture is the frame's first rows, or its last ones upside
// down: a window over the top half sees the bright first rows only in the first case.
TEST(AutoExposureLoop, WindowRowsFollowThePictureOrientation) {
    const struct {
        uint8_t upsideDown;
        bool brighter; // the window sees the bright rows: the exposure goes down
    } cases[] = {{0, true}, {1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.upsideDown));
        Loop loop(Scene{}, 0, 12000, 100);
        loop.pl.UpsizeDown = c.upsideDown;
        loop.pl.aeWindow = zecam::RECT{0, 0, Loop::W, Loop::H / 2};
        std::vector<uint8_t> f = Frame8(Loop::W, Loop::H, 10);
        std::fill(f.begin(), f.begin() + Loop::W * Loop::H / 2, uint8_t(250)); // buffer rows 0 .. H/2 - 1
        FrameInfo info{};
        info.expotime = 12000;
        info.expogain = 100;
        AutoExposure(*loop.pl8, f.data(), f.size(), nullptr, info);
        if (c.brighter)
            EXPECT_LT(loop.pl.Param.expoTime, 12000u);
        else
            EXPECT_GT(loop.pl.Param.expoTime, 12000u);
    }
}

// Dampings above 1000 per mille are held at 1000: the new time then keeps the old one.
TEST(AutoExposureLoop, DampingAboveOneThousandKeepsTheOldTime) {
    Loop loop(Scene{}, 0, 1000, 100);
    loop.pl.Param.expoTimeDamp = 1500;
    loop.frame();
    EXPECT_EQ(loop.pl.Param.expoTime, 1000u);
    loop.pl.Param.expoTimeDamp = 500;
    loop.frame();
    EXPECT_GT(loop.pl.Param.expoTime, 1000u);
    EXPECT_LT(loop.pl.Param.expoTime, 10000u);
}

// The slope test of a bracketing pair divides by the camera's minimum exposure: none must not crash.
TEST(AutoExposureLoop, ConditionTestWithoutMinimumExposure) {
    PipeLine8 pl;
    pl.Param.aeTarget = 120;
    pl.Param.lightFrequency = 2;
    pl.expoMin = 0;
    pl.aeStatus = 2;
    pl.aeRefBri[0] = 100;
    pl.aeRefBri[1] = 130;
    pl.aeRefTime[0] = 1000;
    pl.aeRefTime[1] = 1100;
    pl.aeRefGain[0] = pl.aeRefGain[1] = 100;
    pl.aeLastBri = 110;
    EXPECT_FALSE(isConditionChanged(pl, 125, 1));
    pl.expoMin = 2000; // a pair closer than one minimum step
    pl.aeRefTime[1] = 500 + 1000;
    EXPECT_FALSE(isConditionChanged(pl, 125, 1));
}

// Single steps from prepared search states, one per path the closed loops above do not reach: the
// flicker grid, the over-exposure allowance, the gain refinement at a held time, restarts and the ends
// of a once run. Limits: times 100..200000 us, gains 100..1600, target 120, thresholds 5.
TEST(AeStep, OneStepFromAPreparedSearchState) {
    struct Case {
        const char* what;
        uint8_t policy, lightFrequency;
        uint16_t overexposure;
        int32_t aeEnable, aeStatus;
        int32_t refBri[4], refTime[4], refGain[4];
        int32_t lastBri;
        uint32_t time;
        uint16_t gain;
        int nBri;
        // Expected.
        int code;
        uint32_t newTime;
        uint16_t newGain;
        int32_t newStatus, newEnable;
    };
    // clang-format off
    const Case cases[] = {
        // what; policy, frequency, allowance, aeEnable, aeStatus; references (brightness, time, gain); last
        // brightness, time, gain, reading; expected code, time, gain, aeStatus, aeEnable.
        // State 1, proportional steps.
        {"a quantised time that lands back on its reference moves down a period",
         0, 1, 0, 1, 1, {130}, {20000}, {100}, 0, 20000, 100, 130, kAePend, 10000, 100, 1, 1},
        {"over-exposed reference: policy 0 is capped at its share of the longest time and restarts",
         0, 2, 300, 1, 1, {240}, {200000}, {100}, 0, 200000, 100, 240, kAePend, 60000, 100, 0, 1},
        {"over-exposed reference: policy 1 above the lowest gain is capped at its share of the largest gain",
         1, 2, 300, 1, 1, {240}, {200000}, {1000}, 0, 200000, 1000, 240, kAePend, 200000, 480, 0, 1},
        {"over-exposed reference: policy 3 below the shortest time moves the rest into the gain",
         3, 2, 1, 1, 1, {250}, {150}, {400}, 0, 150, 400, 250, kAePend, 100, 288, 0, 1},
        {"over-exposed without an allowance at the first reference jumps to the lowest exposure",
         3, 2, 0, 1, 1, {250}, {150}, {400}, 0, 150, 400, 250, kAePend, 100, 100, 1, 1},
        {"a reading past the target forms the bracketing pair and interpolates",
         2, 2, 0, 1, 1, {60}, {5000}, {200}, 0, 5000, 300, 150, kAePend, 5000, 267, 2, 1},
        {"a changed scene under policy 3 restarts at the shortest time",
         3, 2, 0, 1, 1, {60}, {5000}, {200}, 0, 5000, 200, 20, kAePend, 100, 1600, 1, 1},
        // States 2 to 4: the pair and the gain refinement (the held time drops a period in the limits).
        {"a pair one period apart at the shorter time refines the gain there",
         1, 1, 0, 1, 2, {100, 140}, {20000, 30000}, {100, 100}, 100, 20000, 100, 105,
         kAePend, 10000, 114, 3, 1},
        {"the gain refinement interpolates the gain at the held time",
         1, 1, 0, 1, 4, {0, 0, 100, 140}, {0, 0, 20000, 20000}, {0, 0, 100, 200}, 101, 20000, 150, 104,
         kAePend, 10000, 173, 4, 1},
        // Range fixes and the ends of a once run.
        {"a time off the flicker grid is put back on it",
         0, 0, 0, 1, 1, {50}, {30000}, {100}, 0, 30000, 100, 50, kAePend, 33333, 100, 0, 1},
        {"a once run whose step leads back to where it is fails",
         0, 2, 0, 2, 2, {100, 130}, {5000, 10000}, {100, 100}, 105, 10000, 100, 110,
         kAeConvFail, 10000, 100, 0, 0},
        {"a once run at the longest time and largest gain fails when too dark",
         1, 2, 0, 2, 1, {50}, {200000}, {1600}, 0, 200000, 1600, 50, kAeConvFail, 200000, 1600, 0, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto pl = std::make_unique<PipeLine8>();
        pl->expoMin = 100;
        pl->expoMax = 1000000;
        pl->aeMinTime = 100;
        pl->aeMaxTime = 200000;
        pl->aeMinGain = 100;
        pl->aeMaxGain = 1600;
        pl->aeThresholdWork = 5;
        PLParamT& p = pl->Param;
        p.aeTarget = 120;
        p.aeThreshold = 5;
        p.aeThldTrigger = 5;
        p.aePolicy = c.policy;
        p.lightFrequency = c.lightFrequency;
        p.overexposure = c.overexposure;
        p.aeEnable = c.aeEnable;
        p.expoTime = c.time;
        p.expoGain = c.gain;
        pl->aeStatus = c.aeStatus;
        pl->aeLastBri = c.lastBri;
        std::copy(std::begin(c.refBri), std::end(c.refBri), pl->aeRefBri);
        std::copy(std::begin(c.refTime), std::end(c.refTime), pl->aeRefTime);
        std::copy(std::begin(c.refGain), std::end(c.refGain), pl->aeRefGain);
        FrameInfo info{};
        info.expotime = c.time;
        info.expogain = c.gain;
        EXPECT_STREQ(AeResultName(AeStep(*pl, c.nBri, info)), AeResultName(c.code));
        EXPECT_EQ(p.expoTime, c.newTime);
        EXPECT_EQ(p.expoGain, c.newGain);
        EXPECT_EQ(pl->aeStatus, c.newStatus);
        EXPECT_EQ(p.aeEnable, c.newEnable);
    }
}

// The camera's AE report after the frame's data: time, gain and verdict bits.
TEST(HardwareAe, ReportWordFillsTheFrameAndPostsTheVerdictOnce) {
    Model m = MakeModel();
    Rig r(m);
    r.cam->features = kFeatHardwareAe;
    r.pl->PLNew(nullptr);
    PipeLineBase* pl = r.pl->Pipeline();
    ASSERT_NE(pl, nullptr);
    ASSERT_TRUE(pl->hardwareAe);
    std::vector<unsigned> events;
    pl->softwareCallbacks.fnEventProc = [&](unsigned code) { events.push_back(code); };
    std::vector<unsigned short> pushed;
    pl->softwareCallbacks.fnExpoBoth = [&](unsigned short g, bool fromCamera) {
        EXPECT_TRUE(fromCamera);
        pushed.push_back(g);
    };
    pl->Param.aeEnable = 1;
    pl->Param.aePolicy = 1;
    const int w = pl->Width, h = pl->Height;
    const size_t s = AeFrameBytes(kPixRaw8, w, h, false);
    std::vector<uint8_t> buf(s + 64, 0);
    FrontBuffer fb;
    fb.buffer = fb.data = buf.data();
    fb.capacity = uint32_t(buf.size());
    fb.pixelFormat = kPixRaw8;
    fb.trailerBytes = 64;
    auto report = [&](uint32_t time, uint16_t gain, uint32_t bits) {
        const uint64_t word = uint64_t(time) << 32 | uint64_t(gain) << 16 | bits;
        std::memcpy(buf.data() + s + 8, &word, 8);
        fb.info = FrameInfo{};
        PL_AutoExposure(*r.pl, fb);
    };
    report(30000, 200, 0); // no valid bit: only the frame information
    EXPECT_EQ(fb.info.expotime, 30000u);
    EXPECT_EQ(fb.info.expogain, 200u);
    EXPECT_NE(fb.info.flag & (kInfoExpoTime | kInfoExpoGain), 0u);
    EXPECT_NE(pl->Param.expoTime, 30000u);
    EXPECT_TRUE(pushed.empty());
    report(30000, 200, 0x1000 | 0x800);
    report(30000, 200, 0x1000 | 0x800);
    EXPECT_EQ(pl->Param.expoTime, 30000u);
    EXPECT_EQ(pl->Param.expoGain, 200u);
    EXPECT_EQ(pushed, std::vector<unsigned short>{200});
    report(30000, 200, 0x1000 | 0x400); // over-bright failure resets the verdict
    report(30000, 200, 0x1000 | 0x800);
    EXPECT_EQ(events, (std::vector<unsigned>{kAeConv, kAeConvFail, kAeConv}));
    // A buffer or a trailer too short for the report word is not read.
    const struct {
        const char* what;
        uint32_t capacity, trailer;
    } shortOnes[] = {{"buffer", uint32_t(s + 8), 64}, {"trailer", uint32_t(buf.size()), 15}};
    for (const auto& c : shortOnes) {
        SCOPED_TRACE(c.what);
        fb.capacity = c.capacity;
        fb.trailerBytes = c.trailer;
        events.clear();
        report(1, 1, 0x1000 | 0x400);
        EXPECT_TRUE(events.empty());
        EXPECT_EQ(fb.info.flag & (kInfoExpoTime | kInfoExpoGain), 0u);
    }
}

// The sums a camera's processor appends for AE are read only within the frame's trailer, taken only
// when they can be the sums of the window's samples, and only from a frame the camera began after it
// took the AE window (the window's mark, statsFromGrab): a reading that is not there moves nothing.
TEST(IspAeSums, ReadOnlyWithinTheTrailerAndWhenTheyCanBeSums) {
    const int64_t area = 100 * 100, dark = area * 200; // 12-bit sums: a mean of 200 of 4095
    const struct {
        const char* what;
        uint32_t trailer;
        int64_t sums[3];
        bool read;
        uint32_t mark = 0, grabNumber = 0;
    } cases[] = {
        {"a dark window", 24, {dark, dark, dark}, true},
        {"a trailer that ends inside the sums", 23, {dark, dark, dark}, false},
        {"no trailer", 0, {dark, dark, dark}, false},
        {"beyond full scale", 24, {area * 4096, dark, dark}, false},
        {"negative", 24, {dark, -1, dark}, false},
        {"a frame begun before the window was told", 24, {dark, dark, dark}, false, 10, 9},
        {"the first frame after the window was told", 24, {dark, dark, dark}, true, 10, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Model m = MakeModel(0x80000000ull | 0x2000ull | 0x1ull | 0x40000ull);
        Rig r(m);
        r.pl->PLNew(nullptr);
        PipeLineBase* pl = r.pl->Pipeline();
        ASSERT_NE(pl, nullptr);
        ASSERT_TRUE(pl->ispStatistics);
        PLParamT& p = pl->Param;
        p.aeEnable = 1;
        p.aePercent = 0;
        p.aePolicy = 1;
        pl->aeMinTime = 100;
        pl->aeMaxTime = 200000;
        pl->aeMinGain = 100;
        pl->aeMaxGain = 1600;
        p.expoTime = pl->curExpoTime = 10000;
        p.expoGain = pl->curGain = 100;
        pl->aeWindow = zecam::RECT{0, 0, 100, 100};
        pl->statsFromGrab[0] = c.mark;
        pl->softwareCallbacks.fnExpoBoth = [](unsigned short, bool) {};
        const size_t s = AeFrameBytes(kPixRaw8, pl->Width, pl->Height, false);
        std::vector<uint8_t> buf(s + 64, 0);
        std::memcpy(buf.data() + s, c.sums, sizeof c.sums);
        FrontBuffer fb;
        fb.buffer = fb.data = buf.data();
        fb.capacity = uint32_t(buf.size());
        fb.pixelFormat = kPixRaw8;
        fb.trailerBytes = c.trailer;
        fb.grabNumber = c.grabNumber;
        fb.info.expotime = p.expoTime;
        fb.info.expogain = p.expoGain;
        PL_AutoExposure(*r.pl, fb);
        EXPECT_EQ(p.expoTime != 10000 || p.expoGain != 100, c.read) << p.expoTime << ", " << p.expoGain;
    }
}

// A run of AE that starts again (AE switched off and on, or a new target) has no verdict until it has
// judged a frame, and reports its own convergence even where the exposure is already right: the verdict
// an earlier run left neither answers for it nor hides its event. For AE on frames and for the camera's
// AE, whose event follows only a change of its verdict.
TEST(AutoExposureVerdict, ARunThatStartsAgainReportsItsOwnConvergence) {
    struct Case {
        const char* what;
        bool camera;
    } cases[] = {{"AE on frames", false}, {"the camera's AE", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model m = MakeModel();
        Rig r(m);
        if (c.camera) r.cam->features = kFeatHardwareAe;
        r.pl->PLNew(nullptr);
        PipeLineBase* pl = r.pl->Pipeline();
        ASSERT_NE(pl, nullptr);
        ASSERT_EQ(pl->hardwareAe, c.camera);
        PLParamT& p = pl->Param;
        p.aePercent = 0;
        p.aePolicy = 1;
        p.aeThreshold = p.aeThldTrigger = pl->aeThresholdWork = 5;
        pl->aeMinTime = 100;
        pl->aeMaxTime = 200000;
        pl->aeMinGain = 100;
        pl->aeMaxGain = 1600;
        p.expoTime = pl->curExpoTime = 10000;
        p.expoGain = pl->curGain = 100;
        std::vector<unsigned> events;
        pl->softwareCallbacks.fnEventProc = [&](unsigned code) { events.push_back(code); };
        pl->softwareCallbacks.fnExpoBoth = [](unsigned short, bool) {};
        const size_t s = AeFrameBytes(kPixRaw8, pl->Width, pl->Height, false);
        std::vector<uint8_t> buf(s + 64);
        FrontBuffer fb;
        fb.buffer = fb.data = buf.data();
        fb.capacity = uint32_t(buf.size());
        fb.pixelFormat = kPixRaw8;
        fb.trailerBytes = 64;
        // A frame whose AE window is at the target, taken with the settings in force; the camera's AE
        // reports it converged at those settings.
        auto frameAtTarget = [&] {
            std::fill(buf.begin(), buf.begin() + s, p.aeTarget);
            const uint64_t word = uint64_t(p.expoTime) << 32 | uint64_t(p.expoGain) << 16 | 0x1000 | 0x800;
            std::memcpy(buf.data() + s + 8, &word, 8);
            fb.info = FrameInfo{};
            fb.info.expotime = p.expoTime;
            fb.info.expogain = p.expoGain;
            PL_AutoExposure(*r.pl, fb);
        };
        struct Restart {
            const char* what;
            std::function<void()> run;
        } restarts[] = {
            {"AE off and on",
             [&] {
                 ASSERT_GE(r.pl->SetAutoExpoEnable(0), 0);
                 ASSERT_GE(r.pl->SetAutoExpoEnable(1), 0);
             }},
            {"a new target", [&] { ASSERT_EQ(r.pl->SetAutoExpoTarget(p.aeTarget + 20), ZECAM_S_OK); }}};
        ASSERT_GE(r.pl->SetAutoExpoTarget(120), 0);
        ASSERT_GE(r.pl->SetAutoExpoEnable(1), 0);
        for (int i = 0; i < 3 && events.empty(); ++i) frameAtTarget();
        ASSERT_EQ(events, std::vector<unsigned>{unsigned(kAeConv)}) << "the first run";
        ASSERT_EQ(pl->aeConverged, 1);
        for (const Restart& again : restarts) {
            SCOPED_TRACE(again.what);
            events.clear();
            again.run();
            EXPECT_EQ(pl->aeConverged, -1) << "the earlier run's verdict answers for the new one";
            for (int i = 0; i < 3 && events.empty(); ++i) frameAtTarget();
            EXPECT_EQ(events, std::vector<unsigned>{unsigned(kAeConv)}) << "no convergence of its own";
            EXPECT_EQ(pl->aeConverged, 1);
        }
    }
}

// Continuous AE on frames over a scene that moves (its brightness wanders a little from frame to frame,
// as a scene moving across the sensor does): convergence is told once when AE settles, not once a frame
// while it stays settled, and again only after the scene has left the band and AE has settled anew. AE
// settles within the search band and stays settled within the wider of it and the trigger band.
TEST(AutoExposureVerdict, ConvergenceIsToldOnceEachTimeAeSettles) {
    const int wanderAround[] = {0, 1, 2, 3, 2, 1, 0, -1, -2, -3, -2, -1};
    struct Case {
        const char* what;
        int threshold, trigger;
        uint32_t startTime; // us; the scene gives 0.01 per us, the target is 120
        bool wander;
    } cases[] = {
        {"a trigger band wider than the search band, the scene wandering within it", 5, 10, 2000, true},
        {"a trigger band narrower than the search band, settled at its edge", 8, 3, 12600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model m = MakeModel();
        Rig r(m);
        r.pl->PLNew(nullptr);
        PipeLineBase* pl = r.pl->Pipeline();
        ASSERT_NE(pl, nullptr);
        PLParamT& p = pl->Param;
        p.aePercent = 0;
        p.aePolicy = 0;
        p.lightFrequency = 2; // no anti-flicker steps
        p.aeThreshold = pl->aeThresholdWork = c.threshold;
        p.aeThldTrigger = c.trigger;
        pl->aeMinTime = 100;
        pl->aeMaxTime = 200000;
        pl->aeMinGain = pl->aeMaxGain = 100;
        p.expoTime = pl->curExpoTime = c.startTime;
        p.expoGain = pl->curGain = 100;
        std::vector<unsigned> events;
        pl->softwareCallbacks.fnEventProc = [&](unsigned code) { events.push_back(code); };
        pl->softwareCallbacks.fnExpoBoth = [](unsigned short, bool) {};
        ASSERT_GE(r.pl->SetAutoExpoTarget(120), 0);
        ASSERT_GE(r.pl->SetAutoExpoEnable(1), 0);
        const size_t s = AeFrameBytes(kPixRaw8, pl->Width, pl->Height, false);
        std::vector<uint8_t> buf(s + 64);
        FrontBuffer fb;
        fb.buffer = fb.data = buf.data();
        fb.capacity = uint32_t(buf.size());
        fb.pixelFormat = kPixRaw8;
        // The camera shows the exposure the last step set: brightness light x time, and the wander.
        uint32_t camTime = p.expoTime;
        auto frame = [&](double light, int wander) {
            const int v = std::clamp(int(std::lround(light * camTime)) + wander, 0, 255);
            std::fill(buf.begin(), buf.begin() + s, uint8_t(v));
            fb.info = FrameInfo{};
            fb.info.expotime = camTime;
            fb.info.expogain = 100;
            PL_AutoExposure(*r.pl, fb);
            camTime = p.expoTime;
        };
        auto settle = [&](double light) {
            for (int i = 0; i < 200 && pl->aeConverged != 1; ++i) frame(light, 0);
            return pl->aeConverged == 1;
        };
        auto hold = [&](double light) {
            for (int i = 0; i < 120; ++i)
                frame(light, c.wander ? wanderAround[i % std::size(wanderAround)] : 0);
        };

        ASSERT_TRUE(settle(0.01)) << "no convergence";
        hold(0.01);
        EXPECT_EQ(pl->aeConverged, 1) << "left the band";
        EXPECT_EQ(events, std::vector<unsigned>{unsigned(kAeConv)}) << "told " << events.size() << " times";

        // The scene darkens to a third: AE leaves the band, searches and settles again: told once more.
        frame(0.01 / 3, 0);
        EXPECT_NE(pl->aeConverged, 1);
        ASSERT_TRUE(settle(0.01 / 3)) << "no convergence on the darker scene";
        hold(0.01 / 3);
        EXPECT_EQ(events, (std::vector<unsigned>{unsigned(kAeConv), unsigned(kAeConv)}))
            << "told " << events.size() << " times";
    }
}

} // namespace

namespace {

// A hot pixel in the AE window is repaired before AE measures the frame: in peak mode (the brightest 1 %
// of a 10 x 10 window is that one pixel) an unrepaired frame reads as over-exposed and the exposure drops.
TEST(AutoExposureLoop, DefectPixelsAreRepairedBeforeTheMeasurement) {
    Model m = MakeModel();
    Rig r(m);
    r.pl->PLNew(nullptr);
    ASSERT_NE(r.pl->pl8, nullptr);
    PipeLine8& pl = *r.pl->pl8;
    const int w = pl.Width, h = pl.Height, x = w / 2, y = h / 2;
    r.pl->defects[0][0].records = {DefectRec{int16_t(x), int16_t(y)}};
    pl.Road.EnableDefect = 3;
    pl.Param.flags |= kPLFlagDefect;
    pl.Param.aeEnable = 1;
    pl.Param.aePercent = 1;
    pl.aeWindow = zecam::RECT{x - 5, y - 5, x + 5, y + 5};
    std::vector<uint8_t> buf(size_t(w) * h + 64, 50);
    buf[size_t(y) * w + x] = 255;
    FrontBuffer fb;
    fb.buffer = fb.data = buf.data();
    fb.capacity = uint32_t(buf.size());
    fb.pixelFormat = kPixRaw8;
    const uint32_t before = pl.Param.expoTime;
    PL_AutoExposure(*r.pl, fb);
    EXPECT_EQ(buf[size_t(y) * w + x], 50);
    EXPECT_EQ(fb.defectsCorrected, 1);
    EXPECT_GE(pl.Param.expoTime, before) << "measured the hot pixel";
}

} // namespace

namespace {

using testsupport::WaitFor;

// The step on the grab thread goes on while the pipeline thread's frame step holds its part of the
// settings lock (a 20-megapixel frame step would otherwise hold up every grab): a converged step and its
// event complete meanwhile. A step that computes a new exposure pushes it only after the frame step: the
// push runs the caller's exposure callback, whose setters wait for the frame step.
TEST(AutoExposureThreads, StepRunsBesideTheFrameStepAndPushesAfterIt) {
    Model m = MakeModel();
    Rig r(m);
    r.pl->PLNew(nullptr);
    ASSERT_NE(r.pl->pl8, nullptr);
    PipeLine8& pl = *r.pl->pl8;
    PLParamT& p = pl.Param;
    p.aeEnable = 1;
    p.aePercent = 0;
    p.aeTarget = 120;
    p.aeThreshold = p.aeThldTrigger = pl.aeThresholdWork = 5;
    p.aePolicy = 1;
    p.lightFrequency = 2;
    pl.aeMinTime = 100;
    pl.aeMaxTime = 200000;
    pl.aeMinGain = 100;
    pl.aeMaxGain = 1600;
    p.expoTime = pl.curExpoTime = 10000;
    p.expoGain = pl.curGain = 100;
    std::atomic<int> pushes{0};
    std::atomic<unsigned> event{0};
    pl.softwareCallbacks.fnExpoBoth = [&](unsigned short, bool) { ++pushes; };
    pl.softwareCallbacks.fnEventProc = [&](unsigned code) { event = code; };
    std::vector<uint8_t> buf(size_t(pl.Width) * pl.Height + 64);
    FrontBuffer fb;
    fb.buffer = fb.data = buf.data();
    fb.capacity = uint32_t(buf.size());
    fb.pixelFormat = kPixRaw8;
    // A frame of one level taken with the settings in force.
    auto frame = [&](uint8_t level) {
        std::fill(buf.begin(), buf.end(), level);
        fb.info = FrameInfo{};
        fb.info.expotime = p.expoTime;
        fb.info.expogain = p.expoGain;
    };
    std::atomic<bool> done{false};
    auto step = [&] {
        PL_AutoExposure(*r.pl, fb);
        done = true;
    };

    std::unique_lock<std::recursive_mutex> frameStep(r.pl->settingsLock.frame);
    frame(120);
    std::thread converged(step);
    EXPECT_TRUE(WaitFor([&] { return done.load(); })) << "the step waited for the frame step";
    EXPECT_EQ(event.load(), unsigned(kAeConv));
    frameStep.unlock();
    converged.join();
    EXPECT_EQ(pushes.load(), 0);

    frame(20);
    done = false;
    frameStep.lock();
    std::thread darker(step);
    const bool stepped = WaitFor([&] {
        const std::lock_guard<std::recursive_mutex> lock(pl.locks[kLockExposure]);
        return pl.curExpoTime != 10000;
    });
    EXPECT_TRUE(stepped) << "the step waited for the frame step";
    EXPECT_EQ(pushes.load(), 0) << "pushed during the frame step";
    EXPECT_FALSE(done.load());
    frameStep.unlock();
    darker.join();
    EXPECT_EQ(pushes.load(), 1);
    EXPECT_GT(p.expoTime, 10000u);
}

} // namespace

namespace {

// After AE pushes a time and gain, the frames already grabbed, the one on its way and the next were begun
// at the exposure before it. A frame that does not say its exposure is judged by its grab number: one
// begun before the push is passed over however many of them wait in the queues (on a loaded host more
// than AE's frame interval), as measured it would be taken for the new exposure and AE would step twice
// for one change. A frame that says its exposure is judged by it. For each sample depth of the pipeline.
TEST(AutoExposureLoop, FramesBegunBeforeThePushAreNotMeasuredAsTheNewExposure) {
    constexpr uint32_t kGrabbedAtPush = 12; // grabbed by the push, while AE judged frame 1
    constexpr uint32_t kMark = kGrabbedAtPush + PlBase::kStatsFramesInFlight + 1;
    struct Case {
        const char* what;
        uint32_t firstGrab, lastGrab; // the frames fed after the push, by grab number
        bool saysExposure;            // each carries the exposure in force now
        bool moves;                   // AE steps again on them
    };
    const Case cases[] = {
        {"frames begun before the push, queued behind it", 2, kMark - 1, false, false},
        {"frames begun from the first after the push on", kMark, kMark + 5, false, true},
        {"frames begun before the push that say the new exposure", 2, 4, true, true},
    };
    const struct {
        const char* what;
        uint8_t format, bits;
    } depths[] = {{"8-bit", kPixRaw8, 8}, {"12-bit", kPixRaw12, 12}};
    for (const auto& d : depths) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(d.what) + ": " + c.what);
            Model m = MakeModel();
            m.autoexpostep = 3; // a stale frame counts at every third
            Rig r(m);
            r.pl->pixelFormat = d.format;
            r.pl->PLNew(nullptr);
            PipeLineBase* pl = r.pl->Pipeline();
            ASSERT_NE(pl, nullptr);
            ASSERT_FALSE(pl->ispStatistics);
            const bool sixteen = pl == r.pl->pl16.get();
            ASSERT_EQ(sixteen, d.bits > 8);
            PLParamT& p = pl->Param;
            p.aeEnable = 1;
            p.aePercent = 0;
            p.aeTarget = 120;
            p.aeThreshold = p.aeThldTrigger = pl->aeThresholdWork = 5;
            p.aePolicy = 1;
            p.lightFrequency = 2;
            pl->aeMinTime = 100;
            pl->aeMaxTime = 200000;
            pl->aeMinGain = 100;
            pl->aeMaxGain = 1600;
            p.expoTime = pl->curExpoTime = 10000;
            p.expoGain = pl->curGain = 100;
            unsigned pushes = 0;
            pl->softwareCallbacks.fnExpoBoth = [&](unsigned short, bool) { ++pushes; };
            const size_t samples = size_t(pl->Width) * pl->Height;
            std::vector<uint8_t> buf(samples * (sixteen ? 2 : 1) + 64);
            // Every frame is dark (a twentieth of full scale): measured, each asks for more exposure.
            if (sixteen) {
                auto* s = reinterpret_cast<uint16_t*>(buf.data());
                std::fill(s, s + samples, uint16_t(20 << (d.bits - 8)));
            } else {
                std::fill(buf.begin(), buf.begin() + samples, uint8_t(20));
            }
            FrontBuffer fb;
            fb.buffer = fb.data = buf.data();
            fb.capacity = uint32_t(buf.size());
            fb.pixelFormat = sixteen ? kPixRaw12 : kPixRaw8;
            auto feed = [&](uint32_t grab, bool saysExposure) {
                fb.info = FrameInfo{};
                if (saysExposure) {
                    fb.info.flag = kInfoExpoTime | kInfoExpoGain;
                    fb.info.expotime = p.expoTime;
                    fb.info.expogain = p.expoGain;
                }
                fb.grabNumber = grab;
                PL_AutoExposure(*r.pl, fb);
            };

            // Frame 1 was taken at the exposure in force: AE steps and pushes.
            r.pl->grabCount = kGrabbedAtPush;
            fb.info = FrameInfo{};
            fb.info.flag = kInfoExpoTime | kInfoExpoGain;
            fb.info.expotime = p.expoTime;
            fb.info.expogain = p.expoGain;
            fb.grabNumber = 1;
            PL_AutoExposure(*r.pl, fb);
            ASSERT_EQ(pushes, 1u) << "a dark frame moved nothing";
            const uint32_t time = p.expoTime;
            const uint16_t gain = p.expoGain;
            ASSERT_GT(uint64_t(time) * gain, 10000ull * 100) << "a dark frame did not raise the exposure";

            for (uint32_t g = c.firstGrab; g <= c.lastGrab; ++g) feed(g, c.saysExposure);
            EXPECT_EQ(p.expoTime != time || p.expoGain != gain, c.moves)
                << "after the push: " << time << " us, gain " << gain << "; now " << p.expoTime
                << " us, gain " << p.expoGain << " (" << pushes << " pushes)";
        }
    }
}

} // namespace
