// Calibration tables: capture counting and callbacks, flat-field gains and limits, the dark frame with
// its hot-pixel list, fixed-pattern offsets, application arithmetic and frame-size changes.
#include "framefixture.h"

#include "api/core/dllcfg.h"
#include "pixel/calibtables.h"

#include <gtest/gtest.h>

#include <zecam.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace frametest;

namespace {

template <typename P>
std::unique_ptr<P> Calib(unsigned bits, int* done, const Model* model = ColourModel()) {
    auto pl = MakePipeline<P>(model, kRgb24, bits, bits > 8 ? kPixRaw12 : kPixRaw8);
    pl->softwareCallbacks.fnFfcDone = [done] { ++*done; };
    pl->softwareCallbacks.fnDfcDone = [done] { ++*done; };
    pl->softwareCallbacks.fnFpncDone = [done] { ++*done; };
    return pl;
}

void Start(CalibKind& k, uint8_t n) {
    k.FramesCount = n;
    k.Accum = 1;
}

} // namespace

TEST(Calibration, FramesCountedAndTableAtTheNthFrame) {
    for (uint8_t n : {uint8_t(1), uint8_t(3)}) {
        int done = 0;
        auto pl = Calib<PipeLine8>(8, &done);
        Start(pl->Ffc, n);
        std::vector<uint8_t> frame(8 * 6, 100);
        for (int i = 0; i < n; ++i) {
            EXPECT_FALSE(pl->Ffc.Ready) << int(n) << " " << i;
            FfcAccumRaw8Bgr(pl.get(), frame.data(), 8, 6, BayerOrderId::RGGB);
        }
        EXPECT_EQ(done, n);
        EXPECT_TRUE(pl->Ffc.Ready);
        EXPECT_FALSE(pl->Ffc.Accum);
        EXPECT_EQ(pl->FfcGain.as<uint32_t>()[5], 4096u); // uniform frame: gain 1.0
    }
}

TEST(Calibration, ClearDuringCaptureNeverDividesByZero) {
    // A clear sets N to 0 while the accumulate flag stays: the next frame completes with N taken as 1.
    int done = 0;
    auto pl = Calib<PipeLine8>(8, &done);
    Start(pl->Dfc, 3);
    std::vector<uint8_t> frame(8 * 6, 9);
    DfcAccumRaw8(pl.get(), frame.data(), 8, 6, BayerOrderId::RGGB);
    pl->Dfc.FramesCount = 0;
    DfcAccumRaw8(pl.get(), frame.data(), 8, 6, BayerOrderId::RGGB);
    EXPECT_TRUE(pl->Dfc.Ready);
    Start(pl->Fpnc, 2);
    pl->Fpnc.FramesCount = 0;
    FpncAccumRaw8Bgr(pl.get(), frame.data(), 8, 6, BayerOrderId::RGGB);
    EXPECT_TRUE(pl->Fpnc.Ready);
    EXPECT_EQ(pl->FpncOffset.as<int32_t>()[0], 0);
}

TEST(Calibration, FlatFieldGainsLimitsAndZeroChannel) {
    int done = 0;
    // One Bayer channel all zero: no table, ready unchanged.
    auto pl = Calib<PipeLine8>(8, &done);
    std::vector<uint8_t> frame(4 * 4, 50);
    for (int y = 0; y < 4; y += 2)
        for (int x = 0; x < 4; x += 2) frame[y * 4 + x] = 0; // the red sites of RGGB
    std::vector<unsigned> failed;
    pl->softwareCallbacks.fnBalanceFailed = [&failed](unsigned event, int32_t) { failed.push_back(event); };
    Start(pl->Ffc, 1);
    FfcAccumRaw8Rgb(pl.get(), frame.data(), 4, 4, BayerOrderId::RGGB);
    EXPECT_FALSE(pl->Ffc.Ready);
    EXPECT_FALSE(pl->Ffc.Accum);
    EXPECT_EQ(done, 0) << "answered as a table made";
    EXPECT_EQ(failed, std::vector<unsigned>{EvtFfc});

    // A sample of 0 among bright ones: its gain hits the limit of the depth.
    struct Case {
        unsigned bits;
        uint32_t limit;
    };
    for (const Case c : {Case{8, 16777215u}, Case{12, 1048575u}}) {
        std::vector<uint16_t> f16(4 * 4, 4000);
        std::vector<uint8_t> f8(4 * 4, 250);
        f16[5] = 0;
        f8[5] = 0;
        if (c.bits == 8) {
            auto p = Calib<PipeLine8>(8, &done, MonoModel());
            // 20 frames: the mean sum exceeds 4096, so a sum of 0 needs more than the limit.
            Start(p->Ffc, 20);
            for (int i = 0; i < 20; ++i) FfcAccumRaw8Mono(p.get(), f8.data(), 4, 4);
            ASSERT_TRUE(p->Ffc.Ready);
            EXPECT_EQ(p->FfcGain.as<uint32_t>()[5], c.limit);
        } else {
            auto p = Calib<PipeLine16>(12, &done);
            Start(p->Ffc, 1);
            FfcAccumRaw16Bgr(p.get(), f16.data(), 4, 4, BayerOrderId::RGGB);
            ASSERT_TRUE(p->Ffc.Ready);
            EXPECT_EQ(p->FfcGain.as<uint32_t>()[5], c.limit);
        }
    }
}

TEST(Calibration, DarkFrameHotPixelsFromTheWorkedExample) {
    // 100 x 100 colour dark frame, all 10 but one green site: 30 is not hot (17.61 < 19.66), 40 is.
    for (uint8_t odd : {uint8_t(30), uint8_t(40)}) {
        int done = 0;
        auto pl = Calib<PipeLine8>(8, &done);
        std::vector<uint8_t> frame(100 * 100, 10);
        frame[50 * 100 + 51] = odd; // RGGB: row 50 (even), column 51 (odd) is green
        Start(pl->Dfc, 1);
        DfcAccumRaw8(pl.get(), frame.data(), 100, 100, BayerOrderId::RGGB);
        ASSERT_TRUE(pl->Dfc.Ready);
        const auto list = std::atomic_load(&pl->HotPixels);
        ASSERT_TRUE(list);
        if (odd == 30) {
            EXPECT_TRUE(list->empty());
        } else {
            ASSERT_EQ(list->size(), 2u);
            EXPECT_EQ((*list)[0], 51);
            EXPECT_EQ((*list)[1], 50);
        }
    }
    // A bright dark frame (mean above 64) keeps the old list; it is no dark field either: no table.
    int done = 0;
    auto pl = Calib<PipeLine8>(8, &done);
    auto old = std::make_shared<const std::vector<uint16_t>>(std::vector<uint16_t>{3, 3});
    std::atomic_store(&pl->HotPixels, old);
    std::vector<uint8_t> bright(100 * 100, 250); // weighted mean about 91
    Start(pl->Dfc, 1);
    DfcAccumRaw8(pl.get(), bright.data(), 100, 100, BayerOrderId::RGGB);
    EXPECT_FALSE(pl->Dfc.Ready);
    EXPECT_EQ(std::atomic_load(&pl->HotPixels), old);
}

namespace {

// A calibration's frame: RGGB samples of one value, with the red sites of the first rows (share of
// them) at another.
template <typename T>
std::vector<T> CalibFrame(int w, int h, T value, T red, double share) {
    std::vector<T> f(size_t(w) * h, value);
    const int redRows = int(share * (h / 2) + 0.5);
    for (int y = 0; y < 2 * redRows; y += 2)
        for (int x = 0; x < w; x += 2) f[size_t(y) * w + x] = red;
    return f;
}

// One capture of kind ("ffc", "dfc", "fpnc") over frame on a pipeline of bits; whether it made a table
// (ready, with its done-callback) or was refused (its failure, no done-callback).
template <typename P>
bool Capture(P& pl, const std::string& kind, std::vector<typename P::Sample>& frame, int w, int h,
             std::vector<unsigned>& failed, int& done) {
    CalibKind& k = kind == "ffc" ? pl.Ffc : kind == "dfc" ? pl.Dfc : pl.Fpnc;
    // A new capture, as the controller arms it: no frame counted, the sums zeroed.
    Start(k, 1);
    k.setCount(0);
    if (k.Sums) std::memset(k.Sums.data(), 0, size_t(k.SumsW) * k.SumsH * k.SumsPlanes * sizeof(uint32_t));
    failed.clear();
    done = 0;
    if constexpr (sizeof(typename P::Sample) == 1) {
        if (kind == "ffc") FfcAccumRaw8Rgb(&pl, frame.data(), w, h, BayerOrderId::RGGB);
        if (kind == "dfc") DfcAccumRaw8(&pl, frame.data(), w, h, BayerOrderId::RGGB);
        if (kind == "fpnc") FpncAccumRaw8Rgb(&pl, frame.data(), w, h, BayerOrderId::RGGB);
    } else {
        if (kind == "ffc") FfcAccumRaw16Rgb(&pl, frame.data(), w, h, BayerOrderId::RGGB);
        if (kind == "dfc") DfcAccumRaw16(&pl, frame.data(), w, h, BayerOrderId::RGGB);
        if (kind == "fpnc") FpncAccumRaw16Rgb(&pl, frame.data(), w, h, BayerOrderId::RGGB);
    }
    EXPECT_FALSE(k.Accum);
    EXPECT_EQ(done + int(failed.size()), 1) << "answered once";
    return done == 1;
}

struct FrameCase {
    const char* what;
    uint32_t value8, red8; // in 8-bit units, scaled to the depth (255: full scale)
    double share;          // of the red sites at red8
    bool ffc, dfc, fpnc;   // each makes its table
};

// Frames whose signal a calibration can or cannot carry, with what each kind does with them.
const FrameCase kFrameCases[] = {
    {"a lit frame", 120, 120, 0, true, false, true},
    {"a dark frame", 12, 12, 0, false, true, true},
    {"a few counts above black", 5, 5, 0, false, true, true},
    {"every sample clipped", 255, 255, 0, false, false, false},
    {"lit, a tenth of the red sites clipped", 120, 255, 0.1, false, false, false},
    {"lit, red clipped", 120, 255, 1.0, false, false, false},
    {"dark, a few red sites clipped (hot)", 8, 255, 1.0 / 30, false, true, true},
    {"lit, a few red sites clipped", 120, 255, 1.0 / 30, true, false, true},
};

template <typename P>
void ExpectCalibrationBounds(unsigned bits) {
    using T = typename P::Sample;
    const int w = 16, h = 60;
    const uint32_t top = (1u << bits) - 1;
    auto at = [&](uint32_t v8) { return T(v8 >= 255 ? top : v8 << (bits - 8)); };
    for (const char* kind : {"ffc", "dfc", "fpnc"}) {
        for (const FrameCase& c : kFrameCases) {
            SCOPED_TRACE(std::string(kind) + ", " + c.what + " at " + std::to_string(bits) + " bits");
            const bool makes = std::string(kind) == "ffc"   ? c.ffc
                               : std::string(kind) == "dfc" ? c.dfc
                                                            : c.fpnc;
            int done = 0;
            auto pl = Calib<P>(bits, &done);
            std::vector<unsigned> failed;
            pl->softwareCallbacks.fnBalanceFailed = [&failed](unsigned event, int32_t status) {
                EXPECT_EQ(status, int32_t(ZECAM_E_FAIL));
                failed.push_back(event);
            };
            CalibKind& k = std::string(kind) == "ffc"   ? pl->Ffc
                           : std::string(kind) == "dfc" ? pl->Dfc
                                                        : pl->Fpnc;
            // A table of a frame every kind takes is in force first: a refusal keeps it.
            std::vector<T> good = CalibFrame<T>(w, h, at(20), at(20), 0);
            ASSERT_TRUE(Capture(*pl, kind, good, w, h, failed, done)) << "the first table";
            AlignedBuffer& table = std::string(kind) == "ffc"   ? pl->FfcGain
                                   : std::string(kind) == "dfc" ? pl->DarkFrame
                                                                : pl->FpncOffset;
            const size_t bytes = size_t(w) * h * (std::string(kind) == "dfc" ? sizeof(T) : 4);
            const std::vector<uint8_t> before(table.data(), table.data() + bytes);
            std::vector<T> frame = CalibFrame<T>(w, h, at(c.value8), at(c.red8), c.share);
            EXPECT_EQ(Capture(*pl, kind, frame, w, h, failed, done), makes);
            EXPECT_TRUE(k.Ready);
            if (makes) continue;
            const unsigned event = std::string(kind) == "ffc"   ? EvtFfc
                                   : std::string(kind) == "dfc" ? EvtDfc
                                                                : EvtFpnc;
            EXPECT_EQ(failed, std::vector<unsigned>{event});
            EXPECT_TRUE(std::equal(before.begin(), before.end(), table.data()))
                << "the table in force changed";
        }
    }
}

} // namespace

// A capture whose frames cannot carry its table (a channel clipped over more than 1 in 20 of its sites;
// a flat field within 16 8-bit counts of black; a dark field above 32) is answered with its failure and
// keeps the table in force, at 8 and at 12 bits (the bounds scale with the depth).
TEST(Calibration, FramesWithoutTheSignalATableNeedsAreRefused) {
    ExpectCalibrationBounds<PipeLine8>(8);
    ExpectCalibrationBounds<PipeLine16>(12);
}

TEST(Calibration, ApplicationArithmetic) {
    int done = 0;
    auto pl = Calib<PipeLine8>(8, &done, MonoModel());
    const int w = 4, h = 1;
    // Flat field: 200 x 8192 (2.0) is beyond full scale, 200 x 2048 (0.5) gives 100.
    pl->FfcGain.allocate(w * 4);
    uint32_t* g = pl->FfcGain.as<uint32_t>();
    g[0] = 8192;
    g[1] = 2048;
    g[2] = 4096;
    g[3] = 4096;
    pl->Ffc.Enable = pl->Ffc.Ready = 1;
    pl->Ffc.TableW = w;
    pl->Ffc.TableH = h;
    pl->Ffc.TablePlanes = 1;
    uint8_t f[4] = {200, 200, 7, 9};
    CalibApplyRaw8(pl.get(), f, w, h);
    EXPECT_EQ(f[0], 255);
    EXPECT_EQ(f[1], 100);
    pl->Ffc.Enable = 0;

    // Dark field: 10 - 12 stops at 0, 50 - 12 gives 38.
    pl->DarkFrame.allocate(w);
    std::fill(pl->DarkFrame.data(), pl->DarkFrame.data() + w, uint8_t(12));
    pl->Dfc.Enable = pl->Dfc.Ready = 1;
    pl->Dfc.TableW = w;
    pl->Dfc.TableH = h;
    pl->Dfc.TablePlanes = 1;
    uint8_t d[4] = {10, 50, 12, 13};
    CalibApplyRaw8(pl.get(), d, w, h);
    EXPECT_EQ(d[0], 0);
    EXPECT_EQ(d[1], 38);
    pl->Dfc.Enable = 0;

    // Fixed pattern: offset -20 on 250 limits at 255; 300 on 250 limits at 0; 0 leaves it.
    pl->FpncOffset.allocate(w * 4);
    int32_t* o = pl->FpncOffset.as<int32_t>();
    o[0] = -20;
    o[1] = 300;
    o[2] = 0;
    o[3] = 5;
    pl->Fpnc.Enable = pl->Fpnc.Ready = 1;
    pl->Fpnc.TableW = w;
    pl->Fpnc.TableH = h;
    pl->Fpnc.TablePlanes = 1;
    uint8_t p[4] = {250, 250, 77, 5};
    CalibApplyRaw8(pl.get(), p, w, h);
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 77);
    EXPECT_EQ(p[3], 0);

    // RGB image flat field: 255 x 4112 and 255 x 4113 are full scale, 255 x 2048 gives 127.
    auto rgb = Calib<PipeLine8>(8, &done);
    rgb->FfcGainRgb.allocate(3 * 4);
    uint32_t* planes = rgb->FfcGainRgb.as<uint32_t>();
    planes[0] = 4112; // red
    planes[1] = 4113; // green
    planes[2] = 2048; // blue
    rgb->Ffc.Enable = rgb->Ffc.Ready = 1;
    rgb->Ffc.TableW = 1;
    rgb->Ffc.TableH = 1;
    rgb->Ffc.TablePlanes = 3;
    uint8_t px[4] = {255, 255, 255, 0}; // BGR
    CalibApplyBmp8(rgb.get(), px, 1, 1);
    EXPECT_EQ(px[2], 255);
    EXPECT_EQ(px[1], 255);
    EXPECT_EQ(px[0], 127);
}

TEST(Calibration, TablesFollowFrameSizeChanges) {
    int done = 0;
    auto pl = Calib<PipeLine8>(8, &done);
    std::vector<uint8_t> small(8 * 6, 20), big(16 * 12, 20);
    Start(pl->Dfc, 2);
    DfcAccumRaw8(pl.get(), small.data(), 8, 6, BayerOrderId::RGGB);
    // The frame grows mid-capture: the sums start again at the new size instead of overrunning.
    DfcAccumRaw8(pl.get(), big.data(), 16, 12, BayerOrderId::RGGB);
    EXPECT_FALSE(pl->Dfc.Ready);
    DfcAccumRaw8(pl.get(), big.data(), 16, 12, BayerOrderId::RGGB);
    ASSERT_TRUE(pl->Dfc.Ready);
    EXPECT_EQ(pl->Dfc.TableW, 16);
    pl->Dfc.Enable = 1;
    // A frame of another size is not corrected with the table.
    std::vector<uint8_t> other(8 * 6, 100);
    CalibApplyRaw8(pl.get(), other.data(), 8, 6);
    EXPECT_EQ(other, std::vector<uint8_t>(8 * 6, 100));
    CalibApplyRaw8(pl.get(), big.data(), 16, 12);
    EXPECT_EQ(big[0], 0);

    // Hot pixels listed for a larger frame are skipped on a smaller one.
    pl->Param.flags |= kPLFlagDefect;
    std::atomic_store(&pl->HotPixels, std::make_shared<const std::vector<uint16_t>>(
                                          std::vector<uint16_t>{3, 3, 14, 10, 1, 1}));
    std::vector<uint8_t> frame(8 * 6, 20);
    frame[3 * 8 + 3] = 200;
    frame[1 * 8 + 1] = 201; // its neighbours two samples away fall outside the frame
    DfcApplyRaw8(8, 6, frame.data(), pl.get());
    EXPECT_EQ(frame[3 * 8 + 3], 20);
    EXPECT_EQ(frame[1 * 8 + 1], 201);
    // "EnableDefect" without the software bit: no repair.
    frame[3 * 8 + 3] = 200;
    const uint8_t saved = pl->Road.EnableDefect;
    pl->Road.EnableDefect = 1;
    DfcApplyRaw8(8, 6, frame.data(), pl.get());
    pl->Road.EnableDefect = saved;
    EXPECT_EQ(frame[3 * 8 + 3], 200);
}

TEST(Calibration, HotPixelListReplacedDuringRepair) {
    int done = 0;
    auto pl = Calib<PipeLine8>(8, &done, MonoModel());
    pl->Param.flags |= kPLFlagDefect;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (uint16_t i = 0; !stop; ++i)
            std::atomic_store(&pl->HotPixels, std::make_shared<const std::vector<uint16_t>>(
                                                  std::vector<uint16_t>{uint16_t(1 + i % 5), 2}));
    });
    std::vector<uint8_t> frame(8 * 8, 40);
    for (int i = 0; i < 2000; ++i) DfcApplyRaw8(8, 8, frame.data(), pl.get());
    stop = true;
    writer.join();
    EXPECT_EQ(frame[2 * 8 + 3], 40);
}
