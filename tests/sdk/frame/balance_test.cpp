// Black and white balance from the frame: window preparation, software and camera sums, timing of the
// continuous white balance, the reader of the camera's statistics trailer, and the failure a one-shot
// without a measurement is answered with.
#include "framefixture.h"

#include "pipeline/balance.h"

#include <gtest/gtest.h>

#include <zecam.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

using namespace frametest;

TEST(Balance, WindowPreparation) {
    zecam::RECT out{};
    const zecam::RECT win{100, 100, 200, 200};
    const zecam::RECT inside{0, 0, 150, 150}, around{50, 50, 250, 250};
    EXPECT_FALSE(PrepareBalanceWindow("BBInitRaw", win, &inside, 150, 150, 1, true, out));
    ASSERT_TRUE(PrepareBalanceWindow("BBInitRaw", win, &around, 200, 200, 1, true, out));
    EXPECT_EQ(out.left, 50);
    EXPECT_EQ(out.top, 50);
    EXPECT_EQ(out.right, 150);
    EXPECT_EQ(out.bottom, 150);
    ASSERT_TRUE(
        PrepareBalanceWindow("BBInitRaw", zecam::RECT{11, 11, 21, 21}, nullptr, 100, 100, 2, true, out));
    EXPECT_EQ(out.left, 4);
    EXPECT_EQ(out.right, 10);
    EXPECT_EQ(out.top, 4);
    EXPECT_EQ(out.bottom, 10);
    // Camera sums are not divided by the bin; an empty window after clamping measures nothing.
    ASSERT_TRUE(
        PrepareBalanceWindow("WBInitRaw", zecam::RECT{11, 11, 21, 21}, nullptr, 100, 100, 2, false, out));
    EXPECT_EQ(out.left, 11);
    EXPECT_FALSE(
        PrepareBalanceWindow("WBInitRaw", zecam::RECT{120, 0, 130, 10}, nullptr, 100, 100, 1, true, out));
}

TEST(Balance, ContinuousWhiteBalanceTiming) {
    auto pl = MakePipeline<PipeLine8>(ColourModel(), kRgb24, 8, kPixRaw8);
    pl->Param.awbContinuous = 500;
    pl->wbLastRefresh = 0;
    EXPECT_TRUE(WhiteBalanceDue(*pl, 1000));
    EXPECT_FALSE(WhiteBalanceDue(*pl, 1500));
    EXPECT_TRUE(WhiteBalanceDue(*pl, 1501));
    EXPECT_TRUE(WhiteBalanceDue(*pl, 0x00000100u)); // the clock wrapped: unsigned difference
    pl->Param.awbContinuous = -1;
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(WhiteBalanceDue(*pl, 0));
    pl->Param.awbContinuous = -3;
    pl->wbLastRefresh = 0;
    int runs = 0;
    for (int i = 0; i < 9; ++i) runs += WhiteBalanceDue(*pl, 0);
    EXPECT_EQ(runs, 6);
    pl->Param.awbContinuous = 0;
    EXPECT_FALSE(WhiteBalanceDue(*pl, 0));
    pl->wbInitPending = 1;
    EXPECT_TRUE(WhiteBalanceDue(*pl, 0));
    EXPECT_EQ(pl->wbInitPending, 0);
}

TEST(Balance, BlackBalanceSoftwareSumsAndCallbacks) {
    // 8 x 6 RGGB frame: red 12, green 20, blue 28 at their sites (memory rows bottom-up).
    const int w = 8, h = 6;
    auto pl = MakePipeline<PipeLine8>(ColourModel(), kRgb24, 8, kPixRaw8);
    pl->Width = w;
    pl->Height = h;
    std::vector<uint16_t> seen;
    pl->softwareCallbacks.fnBlackBalance = [&](const unsigned short* l) { seen.assign(l, l + 3); };
    std::vector<uint8_t> raw(w * h);
    const uint8_t value[3] = {12, 20, 28};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned code =
                pl->ChannelTable[4 * BayerIndex(BayerOrderId::RGGB) + 2 * (x & 1) + (y & 1)];
            raw[y * w + x] = value[2 - code]; // BGR codes: 0 blue, 2 red
        }
    BalanceFrame f{BalanceFrame::Bayer, raw.data(),    w, h,       BayerOrderId::RGGB,
                   raw.data(),          size_t(w * h), 1, nullptr, 1};
    pl->abbWindow = zecam::RECT{0, 0, w, h};
    pl->bbInitPending = 1;
    BlackBalanceStage(*pl, "BBInitRaw", f);
    EXPECT_EQ(pl->Param.blackBalance[0], 12);
    EXPECT_EQ(pl->Param.blackBalance[1], 20);
    EXPECT_EQ(pl->Param.blackBalance[2], 28);
    EXPECT_EQ(seen, (std::vector<uint16_t>{12, 20, 28}));
    EXPECT_EQ(pl->bbInitPending, 0);

    // A window one pixel wide: the colours it does not reach get level 0.
    pl->abbWindow = zecam::RECT{1, 0, 2, h};
    pl->bbInitPending = 1;
    BlackBalanceStage(*pl, "BBInitRaw", f);
    EXPECT_EQ(pl->Param.blackBalance[1], 20);
    EXPECT_EQ(pl->Param.blackBalance[0], 0); // an odd column of RGGB holds no red site
    EXPECT_EQ(pl->Param.blackBalance[2], 28);

    // A window outside the ROI: levels unchanged, the callback still fires.
    const zecam::RECT roi{0, 0, 4, 4};
    f.roi = &roi;
    pl->abbWindow = zecam::RECT{2, 2, 6, 6};
    pl->Param.blackBalance[0] = 7;
    seen.clear();
    pl->bbInitPending = 1;
    BlackBalanceStage(*pl, "BBInitRaw", f);
    EXPECT_EQ(pl->Param.blackBalance[0], 7);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], 7);
}

// A window over the top of the picture: the output image is bottom-up, so its last memory rows; the raw
// data is turned over by the demosaic, so its first memory rows, or its last ones when the pipeline is
// upside down (the demosaic then keeps the row order).
TEST(Balance, WindowRowsFollowTheRowOrderOfEachRoad) {
    const int w = 4, h = 4;
    // Memory rows 0 and 1 hold 10, rows 2 and 3 hold 90 (raw: one sample per pixel; image: 3 bytes).
    std::vector<uint8_t> raw(w * h), image(w * h * 3);
    for (int row = 0; row < h; ++row) {
        std::fill(raw.begin() + row * w, raw.begin() + (row + 1) * w, row < 2 ? 10 : 90);
        std::fill(image.begin() + row * w * 3, image.begin() + (row + 1) * w * 3, row < 2 ? 10 : 90);
    }
    const struct {
        BalanceFrame::Road road;
        uint8_t upsideDown;
        double mean;
    } cases[] = {
        {BalanceFrame::Mono, 0, 10},
        {BalanceFrame::Mono, 1, 90},
        {BalanceFrame::Image, 0, 90},
        {BalanceFrame::Image, 1, 90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.road) << ", upside down " << int(c.upsideDown));
        auto pl = MakePipeline<PipeLine8>(MonoModel(), kRgb24, 8, kPixRaw8);
        pl->UpsizeDown = c.upsideDown;
        const uint8_t* data = c.road == BalanceFrame::Image ? image.data() : raw.data();
        const BalanceFrame f{c.road, data, w, h, BayerOrderId::None, data, size_t(w * h), 1, nullptr, 1};
        BalanceSums sums;
        SoftwareBalanceSums(*pl, f, zecam::RECT{0, 0, w, 2}, sums);
        ASSERT_GT(sums.count[0], 0u);
        EXPECT_EQ(sums.sum[0] / sums.count[0], c.mean);
    }
}

// The reader never passes the trailer's end: every trailer shorter than the last sum's end is refused,
// in a buffer of exactly that length (a read past it shows under the address sanitizer).
TEST(Balance, TrailerSumsReaderStopsAtTheTrailersEnd) {
    const struct {
        const char* what;
        TrailerSumsLayout layout;
        int channels;
        size_t end; // where the last sum ends
    } cases[] = {
        {"white balance, 64-bit sums", {{24, 32, 40}, 8}, 3, 48},
        {"40-bit sums before a counter", {{24, 29, 34}, 5}, 3, 39},
        {"colour black balance", {{48, 56, 64}, 8}, 3, 72},
        {"monochrome black sum", {{24, 24, 24}, 8}, 1, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (size_t n = 0; n <= c.end + 4; ++n) {
            std::vector<uint8_t> trailer(n);
            for (size_t i = 0; i < n; ++i) trailer[i] = uint8_t(i + 1);
            uint64_t got[3] = {};
            const bool read = ReadTrailerSums(n ? trailer.data() : nullptr, n, c.layout, c.channels, got);
            EXPECT_EQ(read, n >= c.end) << n << " bytes";
            if (!read) continue;
            for (int k = 0; k < c.channels; ++k) {
                uint64_t want = 0;
                for (unsigned i = 0; i < c.layout.bytes; ++i)
                    want |= uint64_t(c.layout.at[k] + i + 1) << (8 * i);
                EXPECT_EQ(got[k], want) << "sum " << k;
            }
        }
    }
}

TEST(Balance, PlausibleSums) {
    const uint64_t area = 100;
    const struct {
        uint64_t sums[3];
        unsigned bits;
        bool plausible;
    } cases[] = {
        {{100 * 50, 100 * 60, 100 * 70}, 8, true},
        {{100 * 255, 100 * 255, 100 * 255}, 8, false}, // all at full scale: clipped
        {{100 * 50, 100 * 4095, 100 * 70}, 12, false}, // one colour clipped
        {{100 * 4095 - 1, 100, 100}, 12, true},        // one sample short of full scale
        {{100 * 4080, 100, 100}, 12, true},            // the top 8-bit value scaled to 12 bits
        {{100 * 255 + 1, 100, 100}, 8, false},         // above full scale
        {{0, 100, 100}, 8, false},                     // a channel the camera left zero (or no light)
        {{0, 0, 0}, 12, false},                        // no record at all
        {{~0ull, ~0ull, ~0ull}, 16, false},            //
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlausibleSums(c.sums, 3, area, c.bits), c.plausible) << c.sums[0] << " at " << c.bits;
    EXPECT_FALSE(PlausibleSums(cases[0].sums, 3, 0, 8)) << "an empty window";
}

namespace {

// What a one-shot balance stage did: its result callbacks, the saved keys and its failures.
struct OneShotSeen {
    int results = 0;
    int ispLevels = 0;
    int saves = 0;
    std::vector<std::pair<unsigned, int32_t>> failures;
};

template <typename P>
void Watch(P& pl, OneShotSeen& seen) {
    pl.softwareCallbacks.fnWbGain = [&seen](const int*) { ++seen.results; };
    pl.softwareCallbacks.fnTempTint = [&seen](int, int) { ++seen.results; };
    pl.softwareCallbacks.fnBlackBalance = [&seen](const unsigned short*) { ++seen.results; };
    pl.softwareCallbacks.fnIspBB = [&seen](const unsigned short*) { ++seen.ispLevels; };
    pl.softwareCallbacks.fnBalanceFailed = [&seen](unsigned event, int32_t status) {
        seen.failures.emplace_back(event, status);
    };
    pl.SaveKey = [&seen](const char*, int32_t) { ++seen.saves; };
}

} // namespace

// A camera's sums are a measurement only when its trailer holds them and they can be the sums of the
// window's samples: a trailer that ends before them, a record the camera left zero or sums beyond full
// scale are answered with a failure, nothing applied, saved or reported as a result. So are sums whose
// window cannot carry the balance: a channel whose mean is within the clip share of full scale (the
// sums cannot tell how much of it is clipped), a white balance within the noise of black, a black
// balance over a window that is not dark.
TEST(Balance, CameraSumsTakenOnlyWhenTheTrailerHoldsAMeasurement) {
    static Model isp("isp-colour", kModelIsp);
    const uint64_t area = 16;
    const struct {
        const char* what;
        size_t trailerBytes;
        uint64_t sums[3];
        bool white, black; // measured by each
    } cases[] = {
        {"no trailer", 0, {area * 20, area * 24, area * 28}, false, false},
        {"a trailer that ends inside the sums", 44, {area * 20, area * 24, area * 28}, false, false},
        {"a record left zero", 80, {0, 0, 0}, false, false},
        {"one channel zero", 80, {area * 20, 0, area * 28}, false, false},
        {"beyond full scale", 80, {area * 256, area * 24, area * 28}, false, false},
        {"every green sample clipped", 80, {area * 20, area * 255, area * 28}, false, false},
        {"green mostly clipped", 80, {area * 20, area * 243, area * 28}, false, false},
        {"lit, not dark", 80, {area * 100, area * 110, area * 120}, true, false},
        {"within the noise of black", 80, {area * 4, area * 5, area * 6}, false, true},
        {"a measurement", 80, {area * 20, area * 24, area * 28}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool black : {false, true}) {
            SCOPED_TRACE(black ? "black balance" : "white balance");
            const bool measured = black ? c.black : c.white;
            auto pl = MakePipeline<PipeLine8>(&isp, kRgb24, 8, kPixRaw8);
            pl->Width = 4;
            pl->Height = 4;
            pl->CamBlackLevel = 1;
            pl->abbWindow = pl->awbWindow = zecam::RECT{0, 0, 4, 4};
            const int32_t gainsBefore[3] = {100, 128, 90};
            std::copy(gainsBefore, gainsBefore + 3, pl->wbGain);
            const uint16_t levelsBefore[3] = {3, 4, 5};
            std::copy(levelsBefore, levelsBefore + 3, pl->Param.blackBalance);
            OneShotSeen seen;
            Watch(*pl, seen);
            std::vector<uint8_t> frame(16 + 80, 0);
            std::memcpy(frame.data() + 16 + (black ? 48 : 24), c.sums, sizeof c.sums);
            const BalanceFrame f{BalanceFrame::Bayer, frame.data(), 4, 4,       BayerOrderId::RGGB,
                                 frame.data(),        16,           1, nullptr, 1};
            // The trailer's end as the frame gives it (black: the 72-byte record reaches further).
            pl->InputTrailerBytes = c.trailerBytes == 44 && black ? 68 : c.trailerBytes;
            // A one-shot tries frame after frame until it measured or gave up.
            int frames = 0;
            if (black) {
                pl->bbInitPending = 1;
                for (; pl->bbInitPending && frames < 20; ++frames) BlackBalanceStage(*pl, "BBInitRaw", f);
            } else {
                pl->wbInitPending = 1;
                for (; pl->wbInitPending && frames < 20; ++frames) WhiteBalanceStage(*pl, "WBInitRaw", f, 0);
            }
            EXPECT_EQ(frames, measured ? 1 : 8) << "frames tried";
            EXPECT_EQ(seen.results, measured ? 1 : 0) << "reported as a result";
            if (measured) {
                EXPECT_TRUE(seen.failures.empty());
                if (black) {
                    EXPECT_EQ(pl->Param.blackBalance[0], c.sums[0] / area);
                    EXPECT_EQ(pl->Param.blackBalance[2], c.sums[2] / area);
                    EXPECT_EQ(seen.ispLevels, 1);
                } else {
                    EXPECT_NE(pl->wbGain[0], pl->wbGain[2]);
                    EXPECT_EQ(seen.saves, 3);
                }
                continue;
            }
            ASSERT_EQ(seen.failures.size(), 1u) << "answered with a failure";
            EXPECT_EQ(seen.failures[0].first, unsigned(black ? EvtBlack : EvtWbGain));
            EXPECT_EQ(seen.failures[0].second, int32_t(ZECAM_E_FAIL));
            EXPECT_EQ(seen.saves, 0);
            EXPECT_EQ(seen.ispLevels, 0);
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(pl->wbGain[k], gainsBefore[k]) << "applied";
                EXPECT_EQ(pl->Param.blackBalance[k], levelsBefore[k]) << "applied";
            }
        }
    }
}

// The camera's sums ride on the frame it began: the frames before the mark a window told to the camera
// leaves (statsFromGrab) carry the sums of the window before. They are passed over, the request still
// pending and nothing answered, and the first frame at the mark is measured; after it, any frame is.
TEST(Balance, CameraSumsOfFramesBegunBeforeTheWindowArePassedOver) {
    static Model isp("isp-colour", kModelIsp);
    const uint64_t area = 16;
    const uint64_t sums[3] = {area * 20, area * 24, area * 28};
    for (const bool black : {false, true}) {
        SCOPED_TRACE(black ? "black balance" : "white balance");
        auto pl = MakePipeline<PipeLine8>(&isp, kRgb24, 8, kPixRaw8);
        pl->Width = 4;
        pl->Height = 4;
        pl->CamBlackLevel = 1;
        pl->abbWindow = pl->awbWindow = zecam::RECT{0, 0, 4, 4};
        OneShotSeen seen;
        Watch(*pl, seen);
        std::vector<uint8_t> frame(16 + 80, 0);
        std::memcpy(frame.data() + 16 + (black ? 48 : 24), sums, sizeof sums);
        const BalanceFrame f{BalanceFrame::Bayer, frame.data(), 4, 4,       BayerOrderId::RGGB,
                             frame.data(),        16,           1, nullptr, 1};
        pl->InputTrailerBytes = 80;
        std::atomic<uint8_t>& pending = black ? pl->bbInitPending : pl->wbInitPending;
        auto stage = [&] {
            if (black)
                BlackBalanceStage(*pl, "BBInitRaw", f);
            else
                WhiteBalanceStage(*pl, "WBInitRaw", f, 0);
        };
        pl->statsFromGrab[black ? kAbbWindow : kAwbWindow] = 103;
        pending = 1;
        for (uint32_t n = 100; n < 103; ++n) {
            pl->InputGrabNumber = n;
            stage();
            EXPECT_EQ(pending.load(), 1) << "frame " << n << " begun before the window took the request";
        }
        EXPECT_EQ(seen.results, 0);
        EXPECT_TRUE(seen.failures.empty()) << "a frame passed over counts as a try";
        pl->InputGrabNumber = 103;
        stage();
        EXPECT_EQ(pending.load(), 0);
        EXPECT_EQ(seen.results, 1) << "the first frame over the window is measured";
        EXPECT_EQ(pl->statsFromGrab[black ? kAbbWindow : kAwbWindow].load(), 0u);
        // The mark is done with: a frame numbered anyhow (the count wraps) is measured.
        pl->InputGrabNumber = 0x80000000u + 200;
        pending = 1;
        stage();
        EXPECT_EQ(pending.load(), 0);
        EXPECT_EQ(seen.results, 2);
    }
}

TEST(Balance, OneShotWhiteBalanceWithoutLightIsAFailure) {
    auto pl = MakePipeline<PipeLine8>(ColourModel(), kRgb24, 8, kPixRaw8);
    pl->Width = 8;
    pl->Height = 6;
    pl->TempTint = 1;
    OneShotSeen seen;
    Watch(*pl, seen);
    std::vector<uint8_t> raw(48, 50);
    const zecam::RECT roi{0, 0, 8, 6};
    BalanceFrame f{BalanceFrame::Bayer, raw.data(), 8, 6, BayerOrderId::RGGB, raw.data(), 48, 1, &roi, 1};
    // A window outside the ROI measures nothing and reports the balance in force.
    pl->awbWindow = zecam::RECT{4, 4, 12, 12};
    pl->wbInitPending = 1;
    WhiteBalanceStage(*pl, "WBInitRaw", f, 0);
    EXPECT_EQ(seen.results, 1);
    // A grey frame inside the window: a measurement, neutral.
    pl->awbWindow = zecam::RECT{0, 0, 8, 6};
    pl->wbInitPending = 1;
    WhiteBalanceStage(*pl, "WBInitRaw", f, 0);
    EXPECT_EQ(seen.results, 2);
    EXPECT_EQ(pl->Param.wbA, 6503);
    EXPECT_EQ(pl->Param.wbB, 1000);
    // A black window gives no colour: a failure, the balance in force kept and nothing saved.
    pl->Param.wbA = 4000;
    pl->Param.wbB = 1200;
    std::fill(raw.begin(), raw.end(), 0);
    const int saves = seen.saves;
    pl->wbInitPending = 1;
    for (int i = 0; i < 7; ++i) {
        WhiteBalanceStage(*pl, "WBInitRaw", f, 0);
        EXPECT_TRUE(seen.failures.empty()) << "answered after " << i + 1 << " frames";
    }
    // The scene lit again within the frames the one-shot tries: it measures.
    std::fill(raw.begin(), raw.end(), 50);
    WhiteBalanceStage(*pl, "WBInitRaw", f, 0);
    EXPECT_EQ(seen.results, 3);
    EXPECT_EQ(pl->Param.wbA, 6503);
    EXPECT_TRUE(seen.failures.empty());
    // Dark for all of them: a failure.
    std::fill(raw.begin(), raw.end(), 0);
    pl->Param.wbA = 4000;
    pl->Param.wbB = 1200;
    pl->wbInitPending = 1;
    for (int i = 0; i < 8; ++i) WhiteBalanceStage(*pl, "WBInitRaw", f, 0);
    EXPECT_EQ(pl->wbInitPending, 0);
    EXPECT_EQ(seen.results, 3);
    ASSERT_EQ(seen.failures.size(), 1u);
    EXPECT_EQ(seen.failures[0].first, unsigned(EvtTempTint));
    EXPECT_EQ(pl->Param.wbA, 4000);
    EXPECT_EQ(pl->Param.wbB, 1200);
    EXPECT_EQ(seen.saves, saves + 2) << "only the measurement is saved";
    // A continuous balance keeps the one in force without a failure.
    pl->Param.awbContinuous = -2;
    pl->wbLastRefresh = 0;
    WhiteBalanceStage(*pl, "WBInitRaw", f, 0);
    EXPECT_EQ(seen.failures.size(), 1u);
    EXPECT_EQ(pl->Param.wbA, 4000);
}

namespace {

// A software white or black balance over an 8 x 8 RGGB window of 8- or 16-bit samples: red, green and
// blue at their sites, with the red sites of the first `clippedRows` red rows at clipRed instead.
struct SoftCase {
    const char* what;
    unsigned bits;
    uint16_t level;    // the black level in force (taken off before the white balance measures)
    uint16_t rgb[3];   // at the samples' depth
    int clippedRows;   // of the four red rows
    uint16_t clipRed;  //
    bool white, black; // measured by each
};

template <typename P>
void ExpectSoftwareBounds(const SoftCase& c) {
    using T = typename P::Sample;
    const int w = 8, h = 8;
    auto pl = MakePipeline<P>(ColourModel(), sizeof(T) == 1 ? kRgb24 : kRgb48, c.bits,
                              c.bits > 8 ? kPixRaw12 : kPixRaw8);
    pl->Width = w;
    pl->Height = h;
    pl->TempTint = 1;
    std::vector<T> raw(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned code =
                pl->ChannelTable[4 * BayerIndex(BayerOrderId::RGGB) + 2 * (x & 1) + (y & 1)];
            const unsigned colour = 2 - code; // BGR codes: 0 blue, 2 red
            raw[y * w + x] = colour == 0 && y / 2 < c.clippedRows ? c.clipRed : c.rgb[colour];
        }
    BalanceFrame f{BalanceFrame::Bayer,
                   reinterpret_cast<const uint8_t*>(raw.data()),
                   w,
                   h,
                   BayerOrderId::RGGB,
                   reinterpret_cast<const uint8_t*>(raw.data()),
                   size_t(w * h),
                   sizeof(T),
                   nullptr,
                   1};
    f.wide = sizeof(T) == 2;
    for (const bool black : {false, true}) {
        SCOPED_TRACE(black ? "black balance" : "white balance");
        const bool measured = black ? c.black : c.white;
        OneShotSeen seen;
        Watch(*pl, seen);
        for (uint16_t& l : pl->Param.blackBalance) l = black ? 3 : c.level;
        pl->Param.wbA = 4000;
        pl->Param.wbB = 1200;
        pl->abbWindow = pl->awbWindow = zecam::RECT{0, 0, w, h};
        std::atomic<uint8_t>& pending = black ? pl->bbInitPending : pl->wbInitPending;
        pending = 1;
        for (int i = 0; i < 8 && pending; ++i) {
            if (black)
                BlackBalanceStage(*pl, "BBInitRaw", f);
            else
                WhiteBalanceStage(*pl, "WBInitRaw", f, 0);
        }
        EXPECT_EQ(seen.results, measured ? 1 : 0) << "reported as a result";
        if (measured) {
            EXPECT_TRUE(seen.failures.empty());
            continue;
        }
        ASSERT_EQ(seen.failures.size(), 1u) << "answered with a failure";
        EXPECT_EQ(seen.failures[0].first, unsigned(black ? EvtBlack : EvtTempTint));
        EXPECT_EQ(seen.saves, 0);
        EXPECT_EQ(pl->Param.wbA, 4000) << "applied";
        EXPECT_EQ(pl->Param.wbB, 1200) << "applied";
        for (uint16_t l : pl->Param.blackBalance) EXPECT_EQ(l, black ? 3 : c.level) << "applied";
    }
}

} // namespace

// The software sums judge a window by its samples at their own depth: a colour clipped over more than
// 1 in 20 of its sites (at full scale, or at full scale less the black level already taken off), a white
// balance within 16 8-bit counts of black, a black balance over a window above 32 are each answered
// with the failure and nothing applied; a window a 12-bit clip or black bound would not stop is taken.
TEST(Balance, SoftwareSumsRefuseWindowsThatCannotCarryTheBalance) {
    const SoftCase cases[] = {
        {"lit", 8, 0, {100, 120, 90}, 0, 0, true, false},
        {"dark", 8, 0, {10, 12, 9}, 0, 0, false, true},
        {"a few counts above black", 8, 0, {4, 5, 3}, 0, 0, false, true},
        {"red clipped", 8, 0, {255, 120, 90}, 0, 0, false, false},
        {"red clipped over a quarter of its sites", 8, 0, {100, 120, 90}, 1, 255, false, false},
        {"red clipped less the black level", 8, 10, {100, 120, 90}, 1, 245, false, false},
        {"every sample clipped", 8, 0, {255, 255, 255}, 0, 0, false, false},
        {"lit, 12 bits", 12, 0, {1600, 1900, 1400}, 0, 0, true, false},
        {"above 8-bit full scale, 12 bits: dim", 12, 0, {300, 320, 310}, 0, 0, true, true},
        {"red clipped, 12 bits", 12, 0, {1600, 1900, 1400}, 1, 4095, false, false},
        {"a few counts above black, 12 bits", 12, 0, {60, 70, 50}, 0, 0, false, true},
    };
    for (const SoftCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.bits == 8)
            ExpectSoftwareBounds<PipeLine8>(c);
        else
            ExpectSoftwareBounds<PipeLine16>(c);
    }
}
