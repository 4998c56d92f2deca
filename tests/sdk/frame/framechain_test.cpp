// Whole frame chains against a straightforward reference computed here: black level, white-balance
// gains, colour matrix and the contrast/gamma table, for 8-bit and 16-bit pipelines.
#include "framefixture.h"

#include "api/core/dllcfg.h"
#include "pixel/demosaic.h"
#include "pixel/framechain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>

using namespace frametest;

namespace {

struct Params {
    const char* name;
    uint16_t black[3]; // red, green, blue
    int32_t wb[3];     // gains, 256 = 1.0
    double matrix[9];  // row-major, rows output channel (red, green, blue)
    int32_t gamma;     // 100 = linear
};

const Params kParams[] = {
    {"neutral", {0, 0, 0}, {256, 256, 256}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 100},
    {"black", {20, 5, 12}, {256, 256, 256}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 100},
    {"white balance", {0, 0, 0}, {300, 256, 512}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 100},
    {"matrix", {0, 0, 0}, {256, 256, 256}, {1.6, -0.4, -0.2, -0.3, 1.5, -0.2, 0.1, -0.7, 1.6}, 100},
    {"gamma", {0, 0, 0}, {256, 256, 256}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 160},
    {"all", {16, 8, 30}, {420, 256, 333}, {1.4, -0.3, -0.1, -0.2, 1.3, -0.1, 0.0, -0.5, 1.5}, 70},
};

bool Identity(const double m[9]) {
    for (int i = 0; i < 9; ++i)
        if (m[i] != (i % 4 == 0 ? 1.0 : 0.0)) return false;
    return true;
}

template <typename P>
void Configure(P& pl, const Params& p) {
    for (int i = 0; i < 3; ++i) pl.Param.blackBalance[i] = p.black[i];
    for (int i = 0; i < 3; ++i) pl.wbGain[i] = p.wb[i];
    for (int i = 0; i < 9; ++i) pl.ColorMatrix[i] = p.matrix[i];
    pl.MatrixActive = Identity(p.matrix) ? 0 : 1;
    pl.Param.gamma = p.gamma;
    Rebuild(pl);
}

// The reference: per mosaic site black level (stopping at 0) and white-balance gain relative to the
// smallest (truncated, limited to the largest sample); the library's bilinear demosaic on that mosaic;
// per pixel the colour matrix in 16384ths (sum >> 14, limited) and the contrast/gamma table.
template <typename P>
std::vector<typename P::Sample> Reference(P& pl, const Params& p, std::vector<typename P::Sample> mosaic,
                                          int w, int h) {
    using T = typename P::Sample;
    const int64_t maxV = MaxSample(pl);
    const int64_t m = std::min({p.wb[0], p.wb[1], p.wb[2]});
    const bool wbOn = !(p.wb[0] == p.wb[1] && p.wb[1] == p.wb[2]);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int c = BayerSiteColour(pl.BayerOrder, y, x);
            int64_t v = mosaic[size_t(y) * w + x];
            const int64_t level = sizeof(T) == 1 ? (p.black[c] & 0xFF) : p.black[c];
            v = std::max<int64_t>(v - level, 0);
            if (wbOn) v = std::min<int64_t>(v * p.wb[c] / m, maxV);
            mosaic[size_t(y) * w + x] = T(v);
        }
    const unsigned spp = pl.BytesPerPixel;
    std::vector<T> img(StrideOf<T>(w, spp) * h);
    std::vector<T> copy = mosaic;
    if constexpr (sizeof(T) == 1)
        Demosaic8(&pl, 1, pl.BayerOrder, pl.ChannelTable, 0, w, h, copy.data(), img.data());
    else
        Demosaic16(&pl, 1, pl.BayerOrder, pl.ChannelTable, 0, w, h, copy.data(), img.data());
    const bool matrix = !Identity(p.matrix);
    const bool table = p.gamma != 100;
    const int ri = pl.ColorBGR ? 2 : 0, bi = pl.ColorBGR ? 0 : 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            T* px = &img[y * StrideOf<T>(w, spp) + x * spp];
            const int64_t rgb[3] = {px[ri], px[1], px[bi]};
            int64_t out[3] = {rgb[0], rgb[1], rgb[2]};
            if (matrix)
                for (int k = 0; k < 3; ++k) {
                    int64_t s = 0;
                    for (int j = 0; j < 3; ++j) s += rgb[j] * pl.mixMatrix[3 * k + j];
                    out[k] = std::clamp<int64_t>(s >> 14, 0, maxV);
                }
            if (table)
                for (int64_t& o : out) o = pl.ToneLut[o];
            px[ri] = T(out[0]);
            px[1] = T(out[1]);
            px[bi] = T(out[2]);
        }
    return img;
}

template <typename T>
std::vector<T> RandomMosaic(int w, int h, unsigned maxV, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<unsigned> d(0, maxV);
    std::vector<T> v(size_t(w) * h);
    for (T& s : v) s = T(d(rng));
    return v;
}

} // namespace

TEST(FrameChain8, MatchesReferenceForParameterSets) {
    // A small frame, and one of several strips with vector steps and an odd size.
    for (const auto& [w, h] : {std::pair{14, 10}, std::pair{61, 45}})
        for (bool bgr : {true, false})
            for (const Params& p : kParams) {
                auto pl = MakePipeline<PipeLine8>(ColourModel(), kRgb24, 8, kPixRaw8, bgr);
                Configure(*pl, p);
                const auto mosaic = RandomMosaic<uint8_t>(w, h, 255, 7);
                const auto want = Reference(*pl, p, mosaic, w, h);
                auto src = mosaic;
                std::vector<uint8_t> dst(StrideOf<uint8_t>(w, 3) * h, 0);
                FrameChain8(pl.get(), src.data(), dst.data(), 24, w, h);
                EXPECT_EQ(dst, want) << p.name << (bgr ? " bgr" : " rgb");
            }
}

TEST(FrameChain8, UniformChannelsGiveTheFormulaAtEveryPixel) {
    // Constant per Bayer colour: the demosaic gives the same three values everywhere, so every output
    // pixel is the pure per-pixel arithmetic. Red 12 under black level 20 stops at 0.
    const int w = 9, h = 7;
    const Params& p = kParams[5];
    auto pl = MakePipeline<PipeLine8>(ColourModel(), kRgb32, 8, kPixRaw8);
    Configure(*pl, p);
    const uint8_t site[3] = {12, 140, 230};
    std::vector<uint8_t> src(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) src[y * w + x] = site[BayerSiteColour(kBayerRGGB, y, x)];
    int64_t v[3];
    const int64_t m = std::min({p.wb[0], p.wb[1], p.wb[2]});
    for (int c = 0; c < 3; ++c)
        v[c] = std::min<int64_t>(std::max(site[c] - p.black[c], 0) * p.wb[c] / m, 255);
    uint8_t want[3];
    for (int k = 0; k < 3; ++k) {
        const int64_t s =
            v[0] * pl->mixMatrix[3 * k] + v[1] * pl->mixMatrix[3 * k + 1] + v[2] * pl->mixMatrix[3 * k + 2];
        want[k] = pl->ToneLut[std::clamp<int64_t>(s >> 14, 0, 255)];
    }
    EXPECT_EQ(v[0], 0);
    std::vector<uint8_t> dst(StrideOf<uint8_t>(w, 4) * h);
    FrameChain8(pl.get(), src.data(), dst.data(), 32, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* px = &dst[y * StrideOf<uint8_t>(w, 4) + x * 4];
            ASSERT_EQ(px[2], want[0]) << x << "," << y;
            ASSERT_EQ(px[1], want[1]) << x << "," << y;
            ASSERT_EQ(px[0], want[2]) << x << "," << y;
        }
}

TEST(FrameChain16, MatchesReferenceAtTwelveBits) {
    for (const auto& [w, h] : {std::pair{12, 8}, std::pair{45, 37}})
        for (const Params& p : kParams) {
            auto pl = MakePipeline<PipeLine16>(ColourModel(), kRgb48, 12, kPixRaw12);
            Params q = p;
            for (auto& b : q.black) b = uint16_t(b * 16); // 16-bit levels are used whole
            Configure(*pl, q);
            const auto mosaic = RandomMosaic<uint16_t>(w, h, 4095, 11);
            const auto want = Reference(*pl, q, mosaic, w, h);
            auto src = mosaic;
            std::vector<uint16_t> dst(StrideOf<uint16_t>(w, 3) * h);
            FrameChain16(pl.get(), src.data(), reinterpret_cast<uint8_t*>(dst.data()), 48, w, h);
            EXPECT_EQ(dst, want) << p.name;

            // The same frame to rgb24: every sample is the 12-bit result shifted right by 4.
            auto pl8out = MakePipeline<PipeLine16>(ColourModel(), kRgb24, 12, kPixRaw12);
            Configure(*pl8out, q);
            src = mosaic;
            std::vector<uint8_t> narrow(StrideOf<uint8_t>(w, 3) * h);
            FrameChain16(pl8out.get(), src.data(), narrow.data(), 24, w, h);
            for (int y = 0; y < h; ++y)
                for (int i = 0; i < w * 3; ++i)
                    ASSERT_EQ(narrow[y * StrideOf<uint8_t>(w, 3) + i],
                              want[y * StrideOf<uint16_t>(w, 3) + i] >> 4)
                        << p.name;
        }
}

TEST(FrameChain, StageGates) {
    const int w = 6, h = 4;
    // All black levels 0 or CamBlackLevel: the mosaic is not touched by the black-level stage.
    {
        auto pl = MakePipeline<PipeLine8>(ColourModel(), kRgb24, 8, kPixRaw8);
        pl->Param.blackBalance[0] = 50;
        pl->CamBlackLevel = 1;
        std::vector<uint8_t> src(w * h, 30), dst(StrideOf<uint8_t>(w, 3) * h);
        FrameChain8(pl.get(), src.data(), dst.data(), 24, w, h);
        EXPECT_EQ(src, std::vector<uint8_t>(w * h, 30));
    }
    // "PipelineWB" off keeps active tables out; a monochrome model never uses them.
    for (int c = 0; c < 2; ++c) {
        auto pl = MakePipeline<PipeLine8>(c ? MonoModel() : ColourModel(), kRgb24, 8, kPixRaw8);
        pl->wbGain[0] = 512;
        BuildWbLut8(*pl);
        if (!c) {
            ASSERT_TRUE(pl->WbLutActive);
        }
        pl->WbLutActive = 1;
        const bool saved = pl->Road.PipelineWB;
        pl->Road.PipelineWB = c != 0;
        std::vector<uint8_t> src(w * h, 100), dst(StrideOf<uint8_t>(w, 3) * h);
        FrameChain8(pl.get(), src.data(), dst.data(), 24, w, h);
        pl->Road.PipelineWB = saved;
        EXPECT_EQ(src, std::vector<uint8_t>(w * h, 100)) << c;
    }
    // RGB888 input: no linear table, no demosaic; the prepared image in dst takes the rest.
    {
        auto pl = MakePipeline<PipeLine8>(ColourModel(), kRgb24, 8, kPixRgb888);
        static uint8_t linear[256];
        std::fill(std::begin(linear), std::end(linear), 0);
        pl->LinearTable = linear;
        pl->Param.marker = kPLMarkerLinear;
        pl->Param.blackBalance[1] = 10;
        std::vector<uint8_t> src(w * h, 77), dst(StrideOf<uint8_t>(w, 3) * h, 90);
        FrameChain8(pl.get(), src.data(), dst.data(), 24, w, h);
        EXPECT_EQ(src, std::vector<uint8_t>(w * h, 77));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* px = &dst[y * StrideOf<uint8_t>(w, 3) + 3 * x];
                EXPECT_EQ(px[0], 90);
                EXPECT_EQ(px[1], 80);
                EXPECT_EQ(px[2], 90);
            }
    }
}

TEST(FrameChain, GrayOutputAppliesTheToneCurveOncePerByte) {
    const int w = 5, h = 3;
    auto pl = MakePipeline<PipeLine8>(MonoModel(), kGray8, 8, kPixRaw8);
    uint8_t curve[256];
    for (int i = 0; i < 256; ++i) curve[i] = uint8_t(std::min(255, i + 10));
    pl->Curve8 = curve;
    std::vector<uint8_t> src(w * h), dst(StrideOf<uint8_t>(w, 1) * h, 0xEE);
    for (int i = 0; i < w * h; ++i) src[i] = uint8_t(20 * i);
    const auto in = src;
    FrameChain8(pl.get(), src.data(), dst.data(), 8, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) EXPECT_EQ(dst[y * StrideOf<uint8_t>(w, 1) + x], curve[in[y * w + x]]);
    EXPECT_EQ(dst[StrideOf<uint8_t>(w, 1) - 1], 0xEE); // the row's padding byte is not written
}

TEST(FrameChain8, SixteenBitOutputIsWidened) {
    const int w = 7, h = 5;
    auto pl = MakePipeline<PipeLine8>(ColourModel(), kRgb48, 8, kPixRaw8);
    const auto mosaic = RandomMosaic<uint8_t>(w, h, 255, 3);
    auto src = mosaic;
    std::vector<uint8_t> eight(StrideOf<uint8_t>(w, 3) * h);
    auto ref = MakePipeline<PipeLine8>(ColourModel(), kRgb24, 8, kPixRaw8);
    FrameChain8(ref.get(), src.data(), eight.data(), 24, w, h);
    src = mosaic;
    std::vector<uint16_t> wide(StrideOf<uint16_t>(w, 3) * h);
    FrameChain8(pl.get(), src.data(), reinterpret_cast<uint8_t*>(wide.data()), 48, w, h);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < 3 * w; ++i)
            ASSERT_EQ(wide[y * StrideOf<uint16_t>(w, 3) + i], eight[y * StrideOf<uint8_t>(w, 3) + i]);
}
