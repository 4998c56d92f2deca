/*
 * Checks the two-way conversion between colour temperature with tint and red, green and blue
 * gains, where 256 stands for a gain of 1. Both directions are compared with worked tables that
 * include out-of-range input. The last test checks that a result is reported through the callback
 * that fits the current mode.
 */
#include "pixel/wbconvert.h"

#include <gtest/gtest.h>

namespace zecam {
namespace {

struct TempTintCase {
    int32_t temp, tint;
    int32_t gains[3];
};

TEST(TempTintToGains, WorkedValues) {
    // At tint 1000, blue grows below 6500 K and red above it. Tint scales green by tint / 1000: at
    // 5000 K, tint 500 halves 308 to 154.
    const TempTintCase cases[] = {
        {2000, 1000, {256, 1014, 11267}},
        {3000, 1000, {256, 532, 1737}},
        {5000, 1000, {256, 308, 417}},
        {6500, 1000, {256, 256, 256}},
        {8000, 1000, {342, 306, 256}},
        {10000, 1000, {435, 355, 256}},
        {15000, 1000, {587, 426, 256}},
        {5000, 500, {256, 154, 417}},
        {5000, 2500, {256, 771, 417}},
        // Out-of-range inputs are clamped first.
        {5000, 3000, {256, 771, 417}},
    };
    for (const auto& c : cases) {
        int32_t g[3];
        TempTintToGains(c.temp, c.tint, g);
        EXPECT_EQ(g[0], c.gains[0]) << c.temp << "/" << c.tint;
        EXPECT_EQ(g[1], c.gains[1]) << c.temp << "/" << c.tint;
        EXPECT_EQ(g[2], c.gains[2]) << c.temp << "/" << c.tint;
    }
    // Tint 50 is the same as tint 200.
    int32_t a[3], b[3];
    TempTintToGains(5000, 50, a);
    TempTintToGains(5000, 200, b);
    EXPECT_EQ(a[1], b[1]);
}

struct GainCase {
    int32_t r, g, b;
    uint32_t temp, tint;
    bool valid;
};

TEST(GainToTempTint, WorkedValues) {
    // Only the ratios count, so 1,1,1 equals 256,256,256. Whole-number gains make a round trip
    // close but not exact: 5000 K gives 256,308,417, which reads back as 5005 with tint 999.
    const GainCase cases[] = {
        {256, 256, 256, 6503, 1000, true}, {1, 1, 1, 6503, 1000, true},
        {300, 256, 200, 8826, 997, true},  {200, 256, 300, 5202, 1097, true},
        {256, 256, 512, 4567, 767, true},  {512, 256, 256, 12140, 653, true},
        {256, 308, 417, 5005, 999, true},  {256, 532, 1737, 2999, 996, true},
        {435, 355, 256, 9982, 1000, true}, {1, 256, 1000, 2003, 65006, false},
    };
    for (const auto& c : cases) {
        uint32_t t = 0, ti = 0;
        EXPECT_EQ(GainToTempTint(c.r, c.g, c.b, &t, &ti), c.valid) << c.r << "," << c.g << "," << c.b;
        // Checked for the invalid case as well, since the outputs are filled in even when the
        // result is false.
        EXPECT_EQ(t, c.temp) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(ti, c.tint) << c.r << "," << c.g << "," << c.b;
    }
}

TEST(GainToTempTint, NonPositiveGainsAreInvalidWithDefinedOutputs) {
    const int32_t cases[][3] = {{0, 256, 256}, {256, 0, 256}, {256, 256, -5}, {-1, -2, -3}};
    for (const auto& c : cases) {
        // Start values that differ from the expected ones show that both outputs are written.
        uint32_t t = 1, ti = 1;
        EXPECT_FALSE(GainToTempTint(c[0], c[1], c[2], &t, &ti));
        EXPECT_EQ(t, 6503u);
        EXPECT_EQ(ti, 1000u);
    }
    // Extreme ratios saturate the tint instead of overflowing it.
    uint32_t t = 0, ti = 0;
    EXPECT_FALSE(GainToTempTint(1, 2147483647, 1, &t, &ti));
    EXPECT_GT(ti, 2500u);
}

TEST(ReportWbResult, PassesTheFormOfTheMode) {
    const int32_t gains[3] = {256, 300, 200};
    int reported[3] = {};
    int temp = 0, tint = 0;
    auto onTempTint = [&](int t, int ti) { temp = t, tint = ti; };
    auto onGain = [&](const int g[3]) { reported[0] = g[0], reported[1] = g[1], reported[2] = g[2]; };
    ReportWbResult(false, 6503, 1000, gains, onTempTint, onGain);
    // Gain mode reports offsets from 128: 256 - 128 = 128 and 300 - 128 = 172.
    EXPECT_EQ(reported[0], 128);
    EXPECT_EQ(reported[1], 172);
    EXPECT_EQ(reported[2], 72);
    // Still 0, so the temperature callback was not called in gain mode.
    EXPECT_EQ(temp, 0);
    ReportWbResult(true, 4567, 767, gains, onTempTint, onGain);
    EXPECT_EQ(temp, 4567);
    EXPECT_EQ(tint, 767);
}

} // namespace
} // namespace zecam
