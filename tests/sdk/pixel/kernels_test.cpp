// Mosaic kernels, mono expansion, vignetting tables and the conditional median filters.
#include "pixel/bayerkernels.h"
#include "pixel/demosaic.h"
#include "pixel/mediandenoise.h"
#include "pixel/pipeline.h"
#include "pixel/vignettemap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace zecam;

TEST(BayerKernels, BlackLevelPerSite) {
    // Order 0 (GBRG): row 0 green, red; row 1 blue, green. Levels red 10, green 20, blue 30.
    const uint8_t levels[3] = {10, 20, 30};
    std::vector<uint8_t> in = {100, 100, 100, 100, 100, //
                               100, 100, 100, 100, 100, //
                               12,  5,   25,  15,  40};
    std::vector<uint8_t> out(in.size());
    BayerBlackLevel8(BayerOrderId::GBRG, levels, 5, 3, in.data(), out.data());
    EXPECT_EQ(out[1], 90);  // row 0 column 1: red
    EXPECT_EQ(out[0], 80);  // green
    EXPECT_EQ(out[5], 70);  // row 1 column 0: blue
    EXPECT_EQ(out[6], 80);  // green
    EXPECT_EQ(out[10], 0);  // green 12 - 20 stops at 0
    EXPECT_EQ(out[11], 0);  // red 5 - 10
    EXPECT_EQ(out[14], 20); // odd width: the last column is processed
    // In place, 16-bit, width 1: every row's single column.
    const uint16_t levels16[3] = {1000, 2000, 3000};
    std::vector<uint16_t> col = {4095, 4095, 4095, 1500};
    BayerBlackLevel16(BayerOrderId::RGGB, levels16, 1, 4, col.data(),
                      col.data()); // RGGB: column 0 red, green, red, green
    EXPECT_EQ(col, (std::vector<uint16_t>{3095, 2095, 3095, 0}));
}

TEST(BayerKernels, ApplyLutPerSite) {
    uint8_t r[256], g[256], b[256];
    for (int i = 0; i < 256; ++i) {
        r[i] = uint8_t(i / 2);
        g[i] = uint8_t(255 - i);
        b[i] = uint8_t(i | 1);
    }
    std::vector<uint8_t> m = {10, 10, 10, 10, 10, 10}; // 3 x 2, BGGR
    BayerApplyLut8(BayerOrderId::BGGR, r, g, b, 3, 2, m.data());
    EXPECT_EQ(m, (std::vector<uint8_t>{11, 245, 11, 245, 5, 245}));
    std::vector<uint16_t> t16(65536);
    for (size_t i = 0; i < t16.size(); ++i) t16[i] = uint16_t(i + 1);
    std::vector<uint16_t> m16 = {7, 8};
    BayerApplyLut16(BayerOrderOf(9), t16.data(), t16.data(), t16.data(), 2, 1,
                    m16.data()); // no mosaic: green everywhere
    EXPECT_EQ(m16, (std::vector<uint16_t>{8, 9}));
}

TEST(DemosaicMono, ExpandsRowsBottomUpWithZeroFourthSample) {
    struct Case {
        unsigned spp;
        bool upsizeDown;
    };
    for (const Case c : {Case{1, false}, Case{3, false}, Case{4, false}, Case{4, true}}) {
        auto pl = std::make_unique<PipeLine16>();
        pl->BytesPerPixel = uint8_t(c.spp);
        pl->UpsizeDown = c.upsizeDown;
        const int w = 3, h = 2;
        std::vector<uint16_t> in = {1, 2, 3, 4000, 5000, 6000};
        const size_t stride = (w * c.spp * 16 + 31) / 32 * 2;
        std::vector<uint16_t> out(stride * h, 0xEEEE);
        DemosaicMono16(pl.get(), 0, w, h, in.data(), out.data());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint16_t* p = &out[(c.upsizeDown ? y : h - 1 - y) * stride + x * c.spp];
                for (unsigned k = 0; k < std::min(c.spp, 3u); ++k) EXPECT_EQ(p[k], in[y * w + x]);
                if (c.spp == 4) {
                    EXPECT_EQ(p[3], 0);
                }
            }
    }
}

TEST(Vignette, GainsAndRebuild) {
    auto pl = std::make_unique<PipeLine8>();
    pl->Width = 64;
    pl->Height = 48;
    struct Case {
        double amount, mid;
        int sign; // expected gain beyond the mid point: +1 above 1, -1 below, 0 equal
    };
    for (const Case c : {Case{0.0, 0.125, 0}, Case{0.5, 0.125, 1}, Case{-0.5, 0.125, -1}}) {
        pl->Param.vignetAmount = c.amount;
        pl->Param.vignetMidPoint = c.mid;
        pl->VignetMapWidth = 0;
        BuildVignetteMap8(pl.get(), 64, 48);
        const double* gain = pl->VignetGain.as<double>();
        ASSERT_NE(gain, nullptr);
        const int R = int(std::sqrt(32.0 * 32 + 24.0 * 24) + 0.5); // 40
        for (int r = 0; r <= R; ++r) {
            if (r <= c.mid * R || c.sign == 0)
                EXPECT_DOUBLE_EQ(gain[r], 1.0) << r;
            else
                EXPECT_EQ(gain[r] > 1.0 ? 1 : -1, c.sign) << r;
        }
        if (c.sign > 0) {
            EXPECT_GT(gain[R - 1], gain[R / 2]);
        }
    }
    const int32_t* map = pl->VignetMap.as<int32_t>();
    EXPECT_EQ(map[24 * 64 + 32], 0);                      // centre
    EXPECT_EQ(map[0], int(std::sqrt(32 * 32 + 24 * 24))); // corner
    // Same size: nothing happens; a changed mid point plus the stale mark rebuilds.
    pl->Param.vignetMidPoint = 0.25;
    BuildVignetteMap8(pl.get(), 64, 48);
    EXPECT_LT(pl->VignetGain.as<double>()[12], 1.0);
    pl->VignetMapWidth = 0;
    BuildVignetteMap8(pl.get(), 64, 48);
    EXPECT_DOUBLE_EQ(pl->VignetGain.as<double>()[10], 1.0);
}

TEST(Vignette, MapCoversLargerFramesAndCornerRadius) {
    auto pl = std::make_unique<PipeLine16>();
    pl->Width = 2;
    pl->Height = 2;
    pl->Param.vignetAmount = 0.5;
    // A frame larger than configured: the map is sized for it and its extra entries are radius 0.
    BuildVignetteMap16(pl.get(), 8, 6);
    ASSERT_GE(pl->VignetMap.capacity(), 8u * 6 * 4);
    const int32_t* map = pl->VignetMap.as<int32_t>();
    for (int i = 4; i < 48; ++i) EXPECT_EQ(map[i], 0);
    // The corner of a 2 x 2 frame has radius 1 = R: the gain table has an entry for it.
    EXPECT_EQ(map[0], 1);
    ASSERT_GE(pl->VignetGain.capacity(), 2 * sizeof(double));
    EXPECT_TRUE(std::isfinite(pl->VignetGain.as<double>()[1]));
}

namespace {
// A w x h mono image of value base with the listed (x, y, v) samples.
std::vector<uint8_t> Flat(int w, int h, uint8_t base, std::initializer_list<std::array<int, 3>> set) {
    std::vector<uint8_t> v(size_t(w) * h, base);
    for (const auto& s : set) v[s[1] * w + s[0]] = uint8_t(s[2]);
    return v;
}
} // namespace

TEST(MedianDenoise, MonoCases) {
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        unsigned t1, t2;
        int x, y;
        int want;
    };
    const Case cases[] = {
        {"cold pixel replaced", Flat(9, 9, 100, {{4, 4, 40}, {2, 2, 90}}), 50, 0, 4, 4, 100},
        {"one neighbour at 80 keeps it", Flat(9, 9, 100, {{4, 4, 40}, {6, 6, 80}}), 50, 0, 4, 4, 40},
        {"hot pixel replaced", Flat(9, 9, 90, {{4, 4, 200}}), 0, 50, 4, 4, 90},
        {"strengths 0 leave it", Flat(9, 9, 90, {{4, 4, 200}}), 0, 0, 4, 4, 200},
        // Window (1, 1): only (3, 1), (1, 3), (3, 3) count; median of three is the middle one.
        {"edge window median of three", Flat(9, 9, 10, {{1, 1, 250}, {3, 1, 20}, {1, 3, 30}, {3, 3, 40}}), 0,
         50, 1, 1, 30},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> img = c.image;
        MedianDenoiseMono8(img.data(), 9, 9, c.t1, c.t2);
        EXPECT_EQ(img[c.y * 9 + c.x], c.want) << c.what;
    }
    // Windows with a single neighbour: (1, 1) of a 4 x 3 image sees only (3, 1), (2, 1) only (0, 1).
    std::vector<uint8_t> small = {0, 0, 0, 0, 90, 200, 201, 70, 0, 0, 0, 0};
    MedianDenoiseMono8(small.data(), 4, 3, 0, 50);
    EXPECT_EQ(small[5], 70); // (1, 1) -> its single neighbour (3, 1)
    EXPECT_EQ(small[6], 90); // (2, 1) -> (0, 1)
    // A 3-wide image: the window (1, 1) of a 3 x 3 image has no neighbour and stays.
    std::vector<uint8_t> tiny = {1, 1, 1, 1, 250, 1, 1, 1, 1};
    MedianDenoiseMono8(tiny.data(), 3, 3, 50, 50);
    EXPECT_EQ(tiny[4], 250);
}

TEST(MedianDenoise, EvenCountTakesTruncatedMeanOfMiddlePair) {
    // Window (2, 1) of a 5 x 3 image has two neighbours, (0, 1) and (4, 1).
    std::vector<uint16_t> img = {0, 0, 0, 0, 0, 100, 0, 4000, 0, 51, 0, 0, 0, 0, 0};
    MedianDenoiseMono16(img.data(), 5, 3, 0, 50);
    EXPECT_EQ(img[7], 75); // (100 + 51) / 2
}

TEST(MedianDenoise, ColourChannelsAreIndependent) {
    const int w = 7, h = 7, spp = 4;
    const size_t stride = (w * spp + 3) / 4 * 4;
    std::vector<uint8_t> img(stride * h, 100);
    uint8_t* centre = &img[3 * stride + 3 * spp];
    centre[0] = 250; // hot in channel 0 only
    centre[1] = 100;
    centre[2] = 30;  // cold in channel 2
    centre[3] = 250; // the fourth sample is never touched
    MedianDenoise8(img.data(), w, h, spp, 50, 50);
    EXPECT_EQ(centre[0], 100);
    EXPECT_EQ(centre[1], 100);
    EXPECT_EQ(centre[2], 100);
    EXPECT_EQ(centre[3], 250);
}
