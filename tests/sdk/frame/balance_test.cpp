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
    // 8 x 6 RGGB frame: red 20, green 30, blue 40 at their sites (memory rows bottom-up).
    const int w = 8, h = 6;
    auto pl = MakePipeline<PipeLine8>(ColourModel(), kRgb24, 8, kPixRaw8);
    pl->Width = w;
    pl->Height = h;
    std::vector<uint16_t> seen;
    pl->softwareCallbacks.fnBlackBalance = [&](const unsigned short* l) { seen.assign(l, l + 3); };
    std::vector<uint8_t> raw(w * h);
    const uint8_t value[3] = {20, 30, 40};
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
    EXPECT_EQ(pl->Param.blackBalance[0], 20);
    EXPECT_EQ(pl->Param.blackBalance[1], 30);
    EXPECT_EQ(pl->Param.blackBalance[2], 40);
    EXPECT_EQ(seen, (std::vector<uint16_t>{20, 30, 40}));
    EXPECT_EQ(pl->bbInitPending, 0);

    // A window one pixel wide: the colours it does not reach get level 0.
    pl->abbWindow = zecam::RECT{1, 0, 2, h};
    pl->bbInitPending = 1;
    BlackBalanceStage(*pl, "BBInitRaw", f);
    EXPECT_EQ(pl->Param.blackBalance[1], 30);
    EXPECT_EQ(pl->Param.blackBalance[0], 0); // an odd column of RGGB holds no red site
    EXPECT_EQ(pl->Param.blackBalance[2], 40);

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
// scale are answered with a failure, nothing applied, saved or reported as a result.
TEST(Balance, CameraSumsTakenOnlyWhenTheTrailerHoldsAMeasurement) {
    static Model isp("isp-colour", kModelIsp);
    const uint64_t area = 16;
    const struct {
        const char* what;
        size_t trailerBytes;
        uint64_t sums[3];
        bool measured;
    } cases[] = {
        {"no trailer", 0, {area * 50, area * 60, area * 70}, false},
        {"a trailer that ends inside the sums", 44, {area * 50, area * 60, area * 70}, false},
        {"a record left zero", 80, {0, 0, 0}, false},
        {"one channel zero", 80, {area * 50, 0, area * 70}, false},
        {"beyond full scale", 80, {area * 256, area * 60, area * 70}, false},
        {"every green sample clipped", 80, {area * 50, area * 255, area * 70}, false},
        {"a measurement", 80, {area * 50, area * 60, area * 70}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool black : {false, true}) {
            SCOPED_TRACE(black ? "black balance" : "white balance");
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
            EXPECT_EQ(frames, c.measured ? 1 : 8) << "frames tried";
            EXPECT_EQ(seen.results, c.measured ? 1 : 0) << "reported as a result";
            if (c.measured) {
                EXPECT_TRUE(seen.failures.empty());
                if (black) {
                    EXPECT_EQ(pl->Param.blackBalance[0], 50);
                    EXPECT_EQ(pl->Param.blackBalance[2], 70);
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
    const uint64_t sums[3] = {area * 50, area * 60, area * 70};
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
