#include "pixel/levellut.h"

#include <gtest/gtest.h>

#include <cfenv>

#include <vector>

namespace zecam {
namespace {

// The four tables of one build, grey first.
template <class T>
std::vector<std::vector<T>> Build(const uint8_t low[4], const uint8_t high[4], unsigned bits) {
    std::vector<std::vector<T>> t(4, std::vector<T>(size_t{1} << bits, 0x5A));
    T* const p[4] = {t[0].data(), t[1].data(), t[2].data(), t[3].data()};
    BuildLevelTables<T>(low, high, bits, p);
    return t;
}

TEST(LevelTables, FullRangeIsIdentityAtEveryDepth) {
    const uint8_t low[4] = {0, 0, 0, 0}, high[4] = {255, 255, 255, 255};
    auto t8 = Build<uint8_t>(low, high, 8);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(t8[2][i], i);
    for (unsigned bits : {10u, 12u, 16u}) {
        auto t = Build<uint16_t>(low, high, bits);
        for (size_t i = 0; i < t[0].size(); ++i) ASSERT_EQ(t[0][i], i) << bits;
    }
}

TEST(LevelTables, WorkedRanges) {
    // Channel 0 (red, table 1): 16..235 at 8 bits.
    const uint8_t low[4] = {16, 0, 0, 0}, high[4] = {235, 255, 255, 255};
    auto t = Build<uint8_t>(low, high, 8);
    for (int i = 0; i <= 16; ++i) EXPECT_EQ(t[1][i], 0);
    EXPECT_EQ(t[1][17], 1);
    EXPECT_EQ(t[1][235], 255);
    EXPECT_EQ(t[1][255], 255);
    EXPECT_EQ(t[2][100], 100); // green untouched

    // 12 bits, grey channel 16..255: the low level scales with the depth, the factor does not.
    const uint8_t low12[4] = {0, 0, 0, 16}, high12[4] = {255, 255, 255, 255};
    auto d = Build<uint16_t>(low12, high12, 12);
    EXPECT_EQ(d[0][256], 0);
    EXPECT_EQ(d[0][257], 1);
    EXPECT_EQ(d[0][4095], 4095);
}

TEST(LevelTables, DegeneratePairsHaveDefinedTables) {
    // Equal limits on blue (table 3): black up to the level, full scale above; inverted on green.
    const uint8_t low[4] = {0, 200, 100, 0}, high[4] = {255, 100, 100, 255};
    auto t = Build<uint8_t>(low, high, 8);
    for (int i = 0; i <= 100; ++i) ASSERT_EQ(t[3][i], 0);
    for (int i = 101; i < 256; ++i) ASSERT_EQ(t[3][i], 255);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(t[2][i], 0);
    auto d = Build<uint16_t>(low, high, 12);
    EXPECT_EQ(d[3][1600], 0);
    EXPECT_EQ(d[3][1601], 4095);
}

TEST(LevelTables, EqualLimitsDivideByNothing) {
    // 255 / (H - L) with H = L is no number: 0 / 0 at the level itself, whose conversion to an integer
    // is undefined, and a division by zero above it. The tables must come from the defined step alone,
    // so building them raises neither floating-point exception (a cast of NaN happens to give 0 on
    // this machine, the very entry the step gives, so the entries alone cannot tell).
    const uint8_t low[4] = {0, 50, 0, 255}, high[4] = {0, 50, 0, 255};
    for (unsigned bits : {8u, 12u, 16u}) {
        std::feclearexcept(FE_ALL_EXCEPT);
        if (bits == 8)
            Build<uint8_t>(low, high, bits);
        else
            Build<uint16_t>(low, high, bits);
        EXPECT_FALSE(std::fetestexcept(FE_INVALID)) << bits << " bits: 0 / 0 computed";
        EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO)) << bits << " bits: divided by zero";
    }
    // Ordinary ranges raise neither.
    const uint8_t low2[4] = {16, 0, 30, 200}, high2[4] = {235, 255, 31, 201};
    std::feclearexcept(FE_ALL_EXCEPT);
    Build<uint16_t>(low2, high2, 16);
    EXPECT_FALSE(std::fetestexcept(FE_INVALID | FE_DIVBYZERO));
}

} // namespace
} // namespace zecam
