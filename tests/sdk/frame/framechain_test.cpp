// Whole frame chains against a reference computed here in floating point from the formulas alone (no
// library table or kernel): black level, white-balance gains, bilinear demosaic, colour matrix and the
// gamma table, for 8-bit and 16-bit pipelines.
#include "framefixture.h"

#include "api/core/dllcfg.h"
#include "pixel/demosaic.h"
#include "pixel/framechain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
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

using Rgb = std::array<double, 3>;

// Bilinear demosaic from its formulas, in floating point (no truncation). The two-pixel border: each
// colour other than the pixel's own is the mean of the eight neighbours of that colour inside the frame.
// Inside it, 2x2 blocks from row and column 2: a green pixel's green is the mean of it and its upper-left
// neighbour, its red and blue the means of the two neighbours of that colour; a red or blue pixel keeps
// its own sample, its green is the mean of the four orthogonal neighbours and its other colour the mean
// of the four diagonal ones.
std::vector<Rgb> PlainDemosaic(const std::vector<double>& m, int w, int h, BayerOrderId order) {
    std::vector<Rgb> out(size_t(w) * h, Rgb{-1, -1, -1});
    auto at = [&](int y, int x) { return m[size_t(y) * w + x]; };
    if (std::min(w, h) > 3)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (y >= 2 && y < h - 2 && x >= 2 && x < w - 2) continue;
                const int c = SiteColour(order, y, x);
                double sum[3] = {}, n[3] = {};
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int yy = y + dy, xx = x + dx;
                        if ((!dy && !dx) || yy < 0 || yy >= h || xx < 0 || xx >= w) continue;
                        const int k = SiteColour(order, yy, xx);
                        if (k == c) continue;
                        sum[k] += at(yy, xx);
                        n[k] += 1;
                    }
                Rgb& px = out[size_t(y) * w + x];
                for (int k = 0; k < 3; ++k) px[k] = k == c ? at(y, x) : sum[k] / n[k];
            }
    if (w < 5 || h < 5) return out;
    for (int by = 2; by < h - 2; by += 2)
        for (int bx = 2; bx < w - 2; bx += 2)
            for (int y = by; y < by + 2; ++y)
                for (int x = bx; x < bx + 2; ++x) {
                    const int c = SiteColour(order, y, x);
                    Rgb& px = out[size_t(y) * w + x];
                    if (c == 1) {
                        px[1] = (at(y, x) + at(y - 1, x - 1)) / 2;
                        for (int k : {0, 2})
                            px[k] = SiteColour(order, y, x - 1) == k ? (at(y, x - 1) + at(y, x + 1)) / 2
                                                                     : (at(y - 1, x) + at(y + 1, x)) / 2;
                    } else {
                        px[c] = at(y, x);
                        px[1] = (at(y - 1, x) + at(y + 1, x) + at(y, x - 1) + at(y, x + 1)) / 4;
                        px[2 - c] =
                            (at(y - 1, x - 1) + at(y - 1, x + 1) + at(y + 1, x - 1) + at(y + 1, x + 1)) / 4;
                    }
                }
    return out;
}

// The chain in floating point from its formulas: black level per Bayer site (stopping at 0), white
// balance as the gain over the smallest gain (limited to the largest sample), the bilinear demosaic, the
// colour matrix (rows output red, green, blue) limited to [0, largest sample]. The result is before the
// gamma table; tol says how far the library's integer steps may stray from it: the white-balance table
// and the demosaic truncate (< 1 each), and the matrix carries that error by its row's absolute sum, then
// adds its own fixed point (coefficients in 16384ths, truncated, and the sum shifted down).
struct Plain {
    std::vector<Rgb> linear;
    Rgb tol;
};

template <typename T>
Plain PlainChain(const Params& p, const std::vector<T>& mosaic, int w, int h, BayerOrderId order,
                 double maxV) {
    const double least = std::min({p.wb[0], p.wb[1], p.wb[2]});
    const bool wbOn = !(p.wb[0] == p.wb[1] && p.wb[1] == p.wb[2]);
    std::vector<double> m(mosaic.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int c = SiteColour(order, y, x);
            double v = std::max(double(mosaic[size_t(y) * w + x]) - p.black[c], 0.0);
            if (wbOn) v = std::min(v * p.wb[c] / least, maxV);
            m[size_t(y) * w + x] = v;
        }
    Plain r{PlainDemosaic(m, w, h, order), {}};
    const double err = (wbOn ? 1.0 : 0.0) + 1.0;
    r.tol = {err, err, err};
    if (Identity(p.matrix)) return r;
    for (int k = 0; k < 3; ++k) {
        const double* row = &p.matrix[3 * k];
        r.tol[k] = (std::abs(row[0]) + std::abs(row[1]) + std::abs(row[2])) * err + 1.0 + 3.0 * maxV / 16384;
    }
    for (Rgb& px : r.linear) {
        const Rgb in = px;
        for (int k = 0; k < 3; ++k) {
            const double* row = &p.matrix[3 * k];
            px[k] = std::clamp(row[0] * in[0] + row[1] * in[1] + row[2] * in[2], 0.0, maxV);
        }
    }
    return r;
}

// The gamma table's formula: (v / max)^(gamma / 100) x max, truncated.
double Gamma(double v, int gamma, double maxV) {
    v = std::clamp(v, 0.0, maxV);
    return gamma == 100 ? v : std::pow(v / maxV, gamma / 100.0) * maxV;
}

// Every sample of the chain's output (samples in ColorBGR order, rows of `stride` samples) must lie in
// the range the gamma table gives to the reference value plus or minus its tolerance. Reports the number
// of samples outside and the first of them.
template <typename T>
void ExpectNearPlain(const Plain& want, const T* out, size_t stride, unsigned spp, bool bgr, int w, int h,
                     int gamma, double maxV, const std::string& what) {
    const int ri = bgr ? 2 : 0, bi = bgr ? 0 : 2;
    const int index[3] = {ri, 1, bi};
    const char* names = "RGB";
    int bad = 0;
    std::string first;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k) {
                const double v = want.linear[size_t(y) * w + x][k];
                const double lo = std::floor(Gamma(v - want.tol[k], gamma, maxV) - 1e-9);
                const double hi = std::floor(Gamma(v + want.tol[k], gamma, maxV) + 1e-9);
                const double got = out[y * stride + x * spp + index[k]];
                if (got >= lo && got <= hi) continue;
                if (!bad++)
                    first = std::string(1, names[k]) + " at " + std::to_string(x) + "," + std::to_string(y) +
                            ": " + std::to_string(int(got)) + " not in [" + std::to_string(int(lo)) + ", " +
                            std::to_string(int(hi)) + "]";
            }
    EXPECT_EQ(bad, 0) << what << ": first " << first;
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
    // A small frame, and one of several strips with vector steps and an odd size; every Bayer order.
    for (const auto& [w, h] : {std::pair{14, 10}, std::pair{61, 45}})
        for (BayerOrderId order : kMosaicOrders)
            for (bool bgr : {true, false})
                for (const Params& p : kParams) {
                    auto pl = MakePipeline<PipeLine8>(ColourModel(), kRgb24, 8, kPixRaw8, bgr, order);
                    Configure(*pl, p);
                    const auto mosaic = RandomMosaic<uint8_t>(w, h, 255, 7);
                    const Plain want = PlainChain(p, mosaic, w, h, order, 255);
                    auto src = mosaic;
                    std::vector<uint8_t> dst(StrideOf<uint8_t>(w, 3) * h, 0);
                    FrameChain8(pl.get(), src.data(), dst.data(), 24, w, h);
                    ExpectNearPlain(want, dst.data(), StrideOf<uint8_t>(w, 3), 3, bgr, w, h, p.gamma, 255,
                                    std::string(p.name) + (bgr ? " bgr" : " rgb") + " order " +
                                        std::to_string(BayerIndex(order)) + " " + std::to_string(w) + "x" +
                                        std::to_string(h));
                }
}

TEST(FrameChain8, UniformChannelsGiveTheFormulaAtEveryPixel) {
    // Constant per Bayer colour: every output pixel is the pure per-pixel arithmetic, the same everywhere.
    // Red 12 under black level 16 stops at 0; blue (230 - 30) x 333 / 256 is limited to 255.
    const int w = 9, h = 7;
    const Params& p = kParams[5];
    auto pl = MakePipeline<PipeLine8>(ColourModel(), kRgb32, 8, kPixRaw8);
    Configure(*pl, p);
    const uint8_t site[3] = {12, 140, 230};
    std::vector<uint8_t> src(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) src[y * w + x] = site[SiteColour(BayerOrderId::RGGB, y, x)];
    const Plain want = PlainChain(p, src, w, h, BayerOrderId::RGGB, 255);
    std::vector<uint8_t> dst(StrideOf<uint8_t>(w, 4) * h);
    FrameChain8(pl.get(), src.data(), dst.data(), 32, w, h);
    ExpectNearPlain(want, dst.data(), StrideOf<uint8_t>(w, 4), 4, true, w, h, p.gamma, 255, "uniform");
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k) ASSERT_EQ(dst[y * StrideOf<uint8_t>(w, 4) + x * 4 + k], dst[k]);
}

TEST(FrameChain16, MatchesReferenceAtTwelveBits) {
    for (const auto& [w, h] : {std::pair{12, 8}, std::pair{45, 37}})
        for (BayerOrderId order : {BayerOrderId::RGGB, BayerOrderId::GBRG})
            for (const Params& p : kParams) {
                auto pl = MakePipeline<PipeLine16>(ColourModel(), kRgb48, 12, kPixRaw12, true, order);
                Params q = p;
                for (auto& b : q.black) b = uint16_t(b * 16); // 16-bit levels are used whole
                Configure(*pl, q);
                const auto mosaic = RandomMosaic<uint16_t>(w, h, 4095, 11);
                const Plain want = PlainChain(q, mosaic, w, h, order, 4095);
                auto src = mosaic;
                std::vector<uint16_t> dst(StrideOf<uint16_t>(w, 3) * h);
                FrameChain16(pl.get(), src.data(), reinterpret_cast<uint8_t*>(dst.data()), 48, w, h);
                ExpectNearPlain(want, dst.data(), StrideOf<uint16_t>(w, 3), 3, true, w, h, q.gamma, 4095,
                                std::string(p.name) + " order " + std::to_string(BayerIndex(order)));

                // The same frame to rgb24: every sample is the 12-bit result shifted right by 4.
                auto pl8out = MakePipeline<PipeLine16>(ColourModel(), kRgb24, 12, kPixRaw12, true, order);
                Configure(*pl8out, q);
                src = mosaic;
                std::vector<uint8_t> narrow(StrideOf<uint8_t>(w, 3) * h);
                FrameChain16(pl8out.get(), src.data(), narrow.data(), 24, w, h);
                for (int y = 0; y < h; ++y)
                    for (int i = 0; i < w * 3; ++i)
                        ASSERT_EQ(narrow[y * StrideOf<uint8_t>(w, 3) + i],
                                  dst[y * StrideOf<uint16_t>(w, 3) + i] >> 4)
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
