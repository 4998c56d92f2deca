#include "pixel/huesat.h"

#include <gtest/gtest.h>

#include <vector>

namespace zecam {
namespace {

const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

struct HueSatCase {
    int32_t hue, saturation;
    int32_t mix[9];
};

TEST(HueSatMatrix, WorkedValues) {
    const HueSatCase cases[] = {
        {0, 128, {16384, 0, 0, 0, 16384, 0, 0, 0, 16384}},
        {0, 0, {4898, 9617, 1867, 4898, 9617, 1867, 4898, 9617, 1867}},
    };
    for (const auto& c : cases) {
        double hs[9];
        int32_t mix[9];
        BuildHueSatMatrix(c.hue, c.saturation, kIdentity, hs, mix);
        for (int q = 0; q < 9; ++q) EXPECT_EQ(mix[q], c.mix[q]) << c.hue << "/" << c.saturation << " q" << q;
    }
    double hs[9];
    int32_t mix[9];
    BuildHueSatMatrix(0, 255, kIdentity, hs, mix);
    EXPECT_EQ(mix[0], 27779);
    EXPECT_EQ(mix[1], -9542);
    EXPECT_EQ(mix[2], -1853);

    // A quarter turn each way, worked from the formulas at s = 1, c = 0, n = +1 and -1: the two are not
    // alike, so the sign of the angle is pinned.
    const HueSatCase quarterTurns[] = {
        {90, 128, {7647, 15012, -6275, -476, 10198, 6662, 25371, -7525, -1461}},
        {-90, 128, {2150, 4222, 10011, 10274, 9036, -2926, -15573, 26760, 5197}},
    };
    for (const auto& c : quarterTurns) {
        BuildHueSatMatrix(c.hue, c.saturation, kIdentity, hs, mix);
        for (int q = 0; q < 9; ++q) EXPECT_EQ(mix[q], c.mix[q]) << c.hue << " q" << q;
    }

    int32_t plus[9], minus[9];
    BuildHueSatMatrix(180, 100, kIdentity, hs, plus);
    BuildHueSatMatrix(-180, 100, kIdentity, hs, minus);
    for (int q = 0; q < 9; ++q) EXPECT_EQ(plus[q], minus[q]);
}

TEST(HueSatMatrix, AppliedAfterTheColourMatrix) {
    // Swapping red and blue in the colour matrix swaps the columns of the product.
    const double swapRb[9] = {0, 0, 1, 0, 1, 0, 1, 0, 0};
    double hs[9];
    int32_t mix[9];
    BuildHueSatMatrix(0, 0, swapRb, hs, mix);
    EXPECT_EQ(mix[0], 1867);
    EXPECT_EQ(mix[2], 4898);
    double isp[9];
    MixMatrixToIsp(mix, isp);
    EXPECT_DOUBLE_EQ(isp[0], 1867 / 16384.0);
}

TEST(MixTables, ProductsAndSaturation) {
    const int32_t mix[9] = {16384, 0, 0, 0, 16384, 0, 0, 0, -40000};
    std::vector<std::vector<int32_t>> t(9, std::vector<int32_t>(65536, 1));
    int32_t* p[9];
    for (int q = 0; q < 9; ++q) p[q] = t[q].data();
    BuildMixTables(mix, 8, p);
    EXPECT_EQ(t[0][0], 0);
    EXPECT_EQ(t[0][1], 16384);
    EXPECT_EQ(t[0][255], 255 * 16384);
    EXPECT_EQ(t[8][255], 255 * -40000);
    EXPECT_EQ(t[8][256], 1); // beyond the depth: untouched
    BuildMixTables(mix, 16, p);
    EXPECT_EQ(t[8][65535], INT32_MIN); // -2,621,400,000 saturates
    EXPECT_EQ(t[8][53687], 53687 * -40000);
}

} // namespace
} // namespace zecam
