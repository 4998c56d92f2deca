/*
 * Checks the two monochrome calibration tables built from per-pixel sums of several frames: a gain
 * that scales each pixel to the mean, and an offset from the mean per frame. Each calculation
 * fills a buffer and sets its flag, and sums that are all zero leave both as they were.
 */
#include "pixel/monocalib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace zecam {
namespace {

TEST(MonoCalibration, TwoPixelWorkedExample) {
    const uint32_t sums[2] = {400, 800};
    AlignedBuffer ffc, fpn;
    bool ffcValid = false, fpnValid = false;
    FfcCalcMono(sums, 2, 1, 8, 2, 1, ffc, ffcValid);
    FpncCalcMono(sums, 2, 1, 4, 2, 1, fpn, fpnValid);
    ASSERT_TRUE(ffcValid && fpnValid);
    // The mean is 600 and 4096 stands for a gain of one: 4096 x 600 / 400 = 6144 and 4096 x 600 /
    // 800 = 3072.
    EXPECT_EQ(ffc.as<uint32_t>()[0], 6144u);
    EXPECT_EQ(ffc.as<uint32_t>()[1], 3072u);
    // The fourth argument is the number of frames here, not the depth: (400 - 600) / 4 = -50.
    EXPECT_EQ(fpn.as<int32_t>()[0], -50);
    EXPECT_EQ(fpn.as<int32_t>()[1], 50);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(fpn.data()) % 64, 0u);
}

TEST(MonoCalibration, UniformAndZeroPixels) {
    std::vector<uint32_t> sums(12, 1000);
    AlignedBuffer ffc, fpn;
    bool ffcValid = false, fpnValid = false;
    FfcCalcMono(sums.data(), 4, 3, 8, 4, 3, ffc, ffcValid);
    FpncCalcMono(sums.data(), 4, 3, 10, 4, 3, fpn, fpnValid);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(ffc.as<uint32_t>()[i], 4096u);
        EXPECT_EQ(fpn.as<int32_t>()[i], 0);
    }
    // One dead pixel in a bright field gets the clip value of the depth.
    std::fill(sums.begin(), sums.end(), 100000);
    sums[5] = 0;
    FfcCalcMono(sums.data(), 4, 3, 8, 4, 3, ffc, ffcValid);
    // The limit times the largest sample still fits 32 bits, both for 24 + 8 bits here and for 16
    // + 16 below.
    EXPECT_EQ(ffc.as<uint32_t>()[5], 0x00FFFFFFu);
    FfcCalcMono(sums.data(), 4, 3, 16, 4, 3, ffc, ffcValid);
    EXPECT_EQ(ffc.as<uint32_t>()[5], 0x0000FFFFu);
}

TEST(MonoCalibration, AllZeroSumsKeepTheEarlierTable) {
    const uint32_t bright[2] = {400, 800};
    const uint32_t dark[2] = {0, 0};
    AlignedBuffer ffc, fpn;
    bool ffcValid = false, fpnValid = false;
    FfcCalcMono(dark, 2, 1, 8, 2, 1, ffc, ffcValid);
    FpncCalcMono(dark, 2, 1, 4, 2, 1, fpn, fpnValid);
    EXPECT_FALSE(ffcValid || fpnValid);
    EXPECT_FALSE(ffc);
    // Build a usable table first, so that the dark call after it has something to lose.
    FfcCalcMono(bright, 2, 1, 8, 2, 1, ffc, ffcValid);
    FfcCalcMono(dark, 2, 1, 8, 2, 1, ffc, ffcValid);
    EXPECT_TRUE(ffcValid);
    EXPECT_EQ(ffc.as<uint32_t>()[0], 6144u);
    // No frames counted is taken as one frame, never a division by zero.
    FpncCalcMono(bright, 2, 1, 0, 2, 1, fpn, fpnValid);
    EXPECT_EQ(fpn.as<int32_t>()[0], -200);
}

} // namespace
} // namespace zecam
