#include "../support/debayerref.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <vector>

namespace zecam {
namespace {

constexpr int B = 0, G = 1, R = 2;

struct Mosaic {
    int w, h;
    std::vector<uint16_t> in;
    std::vector<uint16_t> out;
    Mosaic(int width, int height, uint16_t fill = 0)
        : w(width), h(height), in(size_t(width) * height, fill),
          out(DeBayerStride(width, 3) * height, 0xBEEF) {}
    uint16_t& at(int x, int y) { return in[size_t(y) * w + x]; }
    // Output channel c of input pixel (x, y): rows are stored bottom-up.
    uint16_t px(int x, int y, int c) const { return out[(h - 1 - y) * DeBayerStride(w, 3) + x * 3 + c]; }
    void run(uint8_t order = 1, uint8_t bits = 12) {
        DeBayerToRgb(BayerOrderOf(order), kDeBayerColorTable, w, h, in.data(), out.data(), bits, 3);
    }
    void randomise(unsigned seed, uint16_t max) {
        std::mt19937 gen(seed);
        for (auto& v : in) v = static_cast<uint16_t>(gen() % (max + 1));
    }
};

TEST(DeBayerToRgb, TooSmallLeavesTheOutputUntouched) {
    Mosaic m(3, 10, 100);
    m.run();
    for (uint16_t v : m.out) ASSERT_EQ(v, 0xBEEF);
}

TEST(DeBayerToRgb, UniformMosaicGivesUniformOutput) {
    for (int order = 0; order < 4; ++order) {
        for (auto [w, h] : {std::pair{4, 4}, std::pair{7, 6}, std::pair{13, 9}}) {
            Mosaic m(w, h, 1234);
            m.run(static_cast<uint8_t>(order));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ(m.px(x, y, c), 1234) << order << " " << x << "," << y;
        }
    }
}

TEST(DeBayerToRgb, BorderPixelsTakeNeighbourMeansClamped) {
    // 4 x 4, order 1: every pixel is a border pixel. The red corner (0, 0) sees greens at (1, 0) and
    // (0, 1) and the blue at (1, 1).
    Mosaic m(4, 4);
    m.at(0, 0) = 10;
    m.at(1, 0) = 101;
    m.at(0, 1) = 200;
    m.at(1, 1) = 4095;
    m.run(1, 12);
    EXPECT_EQ(m.px(0, 0, R), 10);
    EXPECT_EQ(m.px(0, 0, G), 150); // (101 + 200) / 2 truncated
    EXPECT_EQ(m.px(0, 0, B), 4095);
    // Samples above the depth are clamped in the border pass.
    Mosaic n(4, 4, 5000);
    n.run(1, 12);
    EXPECT_EQ(n.px(0, 0, R), 5000); // own sample as it is
    EXPECT_EQ(n.px(0, 0, G), 4095);
}

TEST(DeBayerToRgb, InteriorSites) {
    Mosaic m(8, 8);
    m.randomise(7, 4095);
    m.run(1, 12);
    auto in = [&](int x, int y) { return uint32_t(m.at(x, y)); };
    // Red site (2, 2): greens across, blues diagonal.
    EXPECT_EQ(m.px(2, 2, R), in(2, 2));
    EXPECT_EQ(m.px(2, 2, G), (in(2, 1) + in(3, 2) + in(2, 3) + in(1, 2)) >> 2);
    EXPECT_EQ(m.px(2, 2, B), (in(1, 1) + in(3, 1) + in(1, 3) + in(3, 3)) >> 2);
    // Blue site (3, 3): the mirror image.
    EXPECT_EQ(m.px(3, 3, B), in(3, 3));
    EXPECT_EQ(m.px(3, 3, R), (in(2, 2) + in(4, 2) + in(2, 4) + in(4, 4)) >> 2);
    // Green site (3, 2) in a red row: red left and right, blue above and below.
    EXPECT_EQ(m.px(3, 2, G), (in(3, 2) + in(2, 1)) >> 1);
    EXPECT_EQ(m.px(3, 2, R), (in(2, 2) + in(4, 2)) >> 1);
    EXPECT_EQ(m.px(3, 2, B), (in(3, 1) + in(3, 3)) >> 1);

    Mosaic g(6, 6);
    g.at(2, 2) = 100; // up-left of the green site (3, 3)... order 1: (3, 3) is blue, use (3, 2)
    g.at(3, 2) = 201;
    g.at(2, 1) = 100;
    g.run(1, 12);
    EXPECT_EQ(g.px(3, 2, G), 150);
}

TEST(DeBayerToRgb, OddWidthInteriorReachesColumnWidthMinusTwo) {
    Mosaic m(13, 8);
    m.randomise(3, 4095);
    m.run(1, 12);
    auto in = [&](int x, int y) { return uint32_t(m.at(x, y)); };
    // (11, 2) is green: the interior average, not the border copy.
    EXPECT_EQ(m.px(11, 2, G), (in(11, 2) + in(10, 1)) >> 1);
    // (12, 2) is red and stays a border pixel.
    EXPECT_EQ(m.px(12, 2, R), in(12, 2));
    EXPECT_EQ(DeBayerStride(13, 3), 40u);
}

TEST(DeBayerTo8Bit, ShiftsIntoPaddedRows) {
    const int w = 5, h = 2;
    std::vector<uint16_t> img(DeBayerStride(w, 3) * h);
    for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint16_t>(i * 16 + 15);
    std::vector<uint8_t> out(16 * h, 0xAA);
    DeBayerTo8Bit(img.data(), out.data(), w, h, 12, 3);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[14], 14);
    EXPECT_EQ(out[15], 0xAA);                       // padding of a 15-byte row
    EXPECT_EQ(out[16], DeBayerStride(w, 3) & 0xFF); // row 1 starts at input sample 16
}

TEST(GaussianKernel, FixedAndComputedKernels) {
    double k[16];
    GaussianKernel(k, 3);
    EXPECT_DOUBLE_EQ(k[0], 0.25);
    EXPECT_DOUBLE_EQ(k[1], 0.5);
    EXPECT_DOUBLE_EQ(k[2], 0.25);
    GaussianKernel(k, 2);
    EXPECT_DOUBLE_EQ(k[0], 1.0 / 3);
    EXPECT_DOUBLE_EQ(k[1], 2.0 / 3);
    GaussianKernel(k, 9);
    const double sigma = 1.7;
    EXPECT_NEAR(std::accumulate(k, k + 9, 0.0), 1.0, 1e-12);
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(k[i], k[8 - i]);
        EXPECT_LT(k[i], k[4]);
        EXPECT_NEAR(k[i] / k[4], std::exp(-(i - 4.0) * (i - 4.0) / (2 * sigma * sigma)), 1e-12);
    }
    k[0] = 42;
    GaussianKernel(k, 0);
    EXPECT_EQ(k[0], 42);
}

} // namespace
} // namespace zecam
