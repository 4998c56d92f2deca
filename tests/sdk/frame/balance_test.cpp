// Black and white balance from the frame: window preparation, software and camera sums, timing of the
// continuous white balance and the callbacks that fire whatever was measured.
#include "framefixture.h"

#include "pipeline/balance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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

TEST(Balance, CameraSumsReadOnlyWhenTheTrailerHoldsThem) {
    static Model isp("isp-colour", kModelIsp);
    auto pl = MakePipeline<PipeLine8>(&isp, kRgb24, 8, kPixRaw8);
    pl->Width = 4;
    pl->Height = 4;
    pl->CamBlackLevel = 1;
    pl->abbWindow = zecam::RECT{0, 0, 4, 4};
    int ispCalls = 0, bbCalls = 0;
    pl->softwareCallbacks.fnIspBB = [&](const unsigned short*) { ++ispCalls; };
    pl->softwareCallbacks.fnBlackBalance = [&](const unsigned short*) { ++bbCalls; };
    std::vector<uint8_t> frame(16 + 72, 0);
    const uint64_t sums[3] = {16 * 5, 16 * 6, 16 * 7};
    std::memcpy(frame.data() + 16 + 48, sums, sizeof sums);
    BalanceFrame f{BalanceFrame::Bayer, frame.data(), 4, 4,       BayerOrderId::RGGB,
                   frame.data(),        16,           1, nullptr, 1};
    // No trailer known: nothing is read past the pixel data.
    pl->InputTrailerBytes = 0;
    pl->bbInitPending = 1;
    BlackBalanceStage(*pl, "BBInitRaw", f);
    EXPECT_EQ(pl->Param.blackBalance[0], 0);
    EXPECT_EQ(ispCalls, 0);
    EXPECT_EQ(bbCalls, 1);
    pl->InputTrailerBytes = 72;
    pl->bbInitPending = 1;
    BlackBalanceStage(*pl, "BBInitRaw", f);
    EXPECT_EQ(pl->Param.blackBalance[0], 5);
    EXPECT_EQ(pl->Param.blackBalance[1], 6);
    EXPECT_EQ(pl->Param.blackBalance[2], 7);
    EXPECT_EQ(ispCalls, 1);
}

TEST(Balance, OneShotWhiteBalanceReportsEvenWithoutAMeasurement) {
    auto pl = MakePipeline<PipeLine8>(ColourModel(), kRgb24, 8, kPixRaw8);
    pl->Width = 8;
    pl->Height = 6;
    int reports = 0;
    pl->softwareCallbacks.fnWbGain = [&](const int*) { ++reports; };
    std::vector<uint8_t> raw(48, 50);
    const zecam::RECT roi{0, 0, 8, 6};
    BalanceFrame f{BalanceFrame::Bayer, raw.data(), 8, 6, BayerOrderId::RGGB, raw.data(), 48, 1, &roi, 1};
    pl->awbWindow = zecam::RECT{4, 4, 12, 12}; // outside the ROI
    pl->wbInitPending = 1;
    WhiteBalanceStage(*pl, "WBInitRaw", f, 0);
    EXPECT_EQ(reports, 1);
    // A grey frame inside the window: neutral gains.
    pl->awbWindow = zecam::RECT{0, 0, 8, 6};
    pl->wbInitPending = 1;
    WhiteBalanceStage(*pl, "WBInitRaw", f, 0);
    EXPECT_EQ(reports, 2);
    EXPECT_EQ(pl->wbGain[0], 128);
    EXPECT_EQ(pl->wbGain[2], 128);
}
