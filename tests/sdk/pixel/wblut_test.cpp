/*
 * Checks the per-channel white balance tables. BuildWbTables multiplies each gain by its initial
 * gain and divides by the smallest product. The ratio scales the table entries and, times 256,
 * fills a three-value record. The tests cover equal gains, clipping, ratios too large for the
 * record, wide products and a zero product.
 */
#include "pixel/wblut.h"

#include <gtest/gtest.h>

#include <vector>

namespace zecam {
namespace {

struct WbResult {
    std::vector<std::vector<uint8_t>> tables;
    uint8_t on;
    int32_t isp[3];
};

// Starts the tables at 7 and the switch at 9, so a result left untouched shows. Each list needs
// exactly three values, as it is copied into a three-element array.
WbResult Build8(std::initializer_list<int32_t> gain, std::initializer_list<int32_t> init) {
    WbResult r{std::vector<std::vector<uint8_t>>(3, std::vector<uint8_t>(256, 7)), 9, {}};
    int32_t g[3], i[3];
    std::copy(gain.begin(), gain.end(), g);
    std::copy(init.begin(), init.end(), i);
    uint8_t* const p[3] = {r.tables[0].data(), r.tables[1].data(), r.tables[2].data()};
    BuildWbTables<uint8_t>(g, i, 8, p, r.on, r.isp);
    return r;
}

TEST(WbTables, EqualGainsSwitchTheTablesOff) {
    auto r = Build8({128, 128, 128}, {256, 256, 256});
    EXPECT_EQ(r.on, 0);
    EXPECT_EQ(r.tables[0][100], 7); // left as they were
    EXPECT_EQ(r.isp[0], 256);
    EXPECT_EQ(r.isp[2], 256);
}

TEST(WbTables, RatiosAgainstTheSmallestGain) {
    auto r = Build8({128, 128, 256}, {256, 256, 256});
    EXPECT_EQ(r.on, 1);
    EXPECT_EQ(r.tables[0][100], 100);
    EXPECT_EQ(r.tables[1][200], 200);
    // The ratio is 256 / 128 = 2, so 127 gives 254, while 128 would give 256 and is clipped.
    EXPECT_EQ(r.tables[2][100], 200);
    EXPECT_EQ(r.tables[2][127], 254);
    EXPECT_EQ(r.tables[2][128], 255);
    EXPECT_EQ(r.isp[0], 256);
    EXPECT_EQ(r.isp[1], 256);
    EXPECT_EQ(r.isp[2], 512);

    auto s = Build8({1, 255, 255}, {256, 256, 256});
    EXPECT_EQ(s.tables[1][0], 0);
    EXPECT_EQ(s.tables[1][1], 255);
    // 255 x 256 = 65280 still fits the record.
    EXPECT_EQ(s.isp[1], 65280);
    EXPECT_EQ(s.isp[2], 65280);
}

TEST(WbTables, IspRecordOverflowFallsBackToNeutral) {
    auto r = Build8({1, 1, 255}, {256, 256, 512});
    EXPECT_EQ(r.on, 1);
    EXPECT_EQ(r.tables[2][0], 0);
    EXPECT_EQ(r.tables[2][1], 255); // ratio 510
    // 510 x 256 = 130560 is too large for the record, so all three values turn neutral, not just
    // blue; the tables keep the true ratio.
    EXPECT_EQ(r.isp[0], 256);
    EXPECT_EQ(r.isp[1], 256);
    EXPECT_EQ(r.isp[2], 256);
}

TEST(WbTables, TemperatureGainsAtSixteenBits) {
    // 2000 K gains: ratios 1, 3.9609375, 44.01171875.
    const int32_t g[3] = {256, 1014, 11267}, init[3] = {256, 256, 256};
    std::vector<std::vector<uint16_t>> t(3, std::vector<uint16_t>(65536));
    uint16_t* const p[3] = {t[0].data(), t[1].data(), t[2].data()};
    uint8_t on = 0;
    int32_t isp[3];
    BuildWbTables<uint16_t>(g, init, 16, p, on, isp);
    EXPECT_EQ(t[1][256], 1014);
    EXPECT_EQ(t[2][256], 11267);
    EXPECT_EQ(t[2][1489], 65533); // 1489 x 44.01171875 truncated
    EXPECT_EQ(t[2][1490], 65535);
    EXPECT_EQ(isp[1], 1014);
    EXPECT_EQ(isp[2], 11267);
    // Products beyond 32 bits stay exact: 11267 x 1000000 against 256 x 1000000.
    const int32_t bigInit[3] = {1000000, 1000000, 1000000};
    BuildWbTables<uint16_t>(g, bigInit, 12, p, on, isp);
    EXPECT_EQ(t[2][1], 44);
    EXPECT_EQ(isp[2], 11267);
}

TEST(WbTables, ZeroInitialGainGivesIdentity) {
    // 128 x 0 makes the smallest product 0, which cannot be a divisor, so the ratios fall back to
    // 1. The switch is still on, unlike with equal gains.
    auto r = Build8({128, 200, 256}, {0, 256, 256});
    EXPECT_EQ(r.on, 1);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(r.tables[2][i], i);
    EXPECT_EQ(r.isp[0], 256);
    EXPECT_EQ(r.isp[2], 256);
}

} // namespace
} // namespace zecam
