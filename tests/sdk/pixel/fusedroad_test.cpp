// The fused Bayer road of the frame chains (mosaic tables, demosaic, colour steps and tables a few rows
// at a time, each output row written once) against the whole-frame road, which runs a stage over the
// whole frame before the next: the same bytes everywhere in the output, for every Bayer order, sizes
// from one pixel up, each stage alone and all together.
#include "models/table/model.h"
#include "pixel/bandkernels.h"
#include "pixel/bandworkers.h"
#include "pixel/demosaic.h"
#include "pixel/framechain.h"
#include "pixel/huesat.h"
#include "pixel/levellut.h"
#include "pixel/pipeline.h"
#include "pixel/pixelformat.h"
#include "pixel/tonelut.h"
#include "pixel/wblut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace zecam;

namespace {

const Model* CurveModel() {
    static Model m = [] {
        Model x("fused-colour", 0);
        x.curve = 1;
        return x;
    }();
    return &m;
}

// Stages switched on in a case.
enum Stage : unsigned {
    kBlack = 1,
    kWb = 2,
    kLinear = 4,
    kMatrix = 8,
    kGamma = 16,
    kLevels = 32,
    kCurve = 64,
    kVignette = 128,
    kMono = 256,
    kNotATable = 512, // a channel table without three colours: the demosaic leaves samples unwritten
};

template <typename P>
std::unique_ptr<P> Pipeline(unsigned bits, unsigned rgbFormat, unsigned order, bool bgr, bool upsizeDown,
                            unsigned stages, const std::vector<typename P::Sample>& linear) {
    auto pl = std::make_unique<P>();
    pl->ModelDesc = CurveModel();
    pl->Bits = uint8_t(bits);
    pl->RgbFormat = uint8_t(rgbFormat);
    pl->BytesPerPixel = RgbFormatBytesPerPixel(rgbFormat);
    pl->PixelFormat = uint8_t(bits == 8 ? kPixRaw8 : kPixRaw12);
    pl->BayerOrder = BayerOrderOf(order);
    pl->UpsizeDown = upsizeDown;
    PL_SetByteOrder(pl.get(), bgr);
    pl->UsmStrength = 0;
    auto& p = pl->Param;
    p.saturation = 128;
    p.gamma = stages & kGamma ? 70 : 100;
    for (int i = 0; i < 4; ++i) p.levelHigh[i] = 255;
    if (stages & kLevels) {
        p.levelLow[1] = 12;
        p.levelHigh[2] = 230;
        p.levelLow[3] = 3;
    }
    const unsigned scale = bits - 8;
    if (stages & kBlack) {
        p.blackBalance[0] = uint16_t(9 << scale);
        p.blackBalance[1] = uint16_t(2 << scale);
        p.blackBalance[2] = uint16_t(5 << scale);
    }
    if (stages & kWb) {
        pl->wbGain[0] = 310;
        pl->wbGain[2] = 390;
    }
    if (stages & kLinear) {
        pl->LinearTable = linear.data();
        p.marker |= kPLMarkerLinear;
    }
    const double m[9] = {1.5, -0.35, -0.15, -0.25, 1.4, -0.15, 0.05, -0.6, 1.55};
    for (int i = 0; i < 9; ++i) pl->ColorMatrix[i] = stages & kMatrix ? m[i] : (i % 4 == 0 ? 1.0 : 0.0);
    pl->MatrixActive = (stages & kMatrix) != 0;
    if (stages & kCurve) p.flags |= kPLFlagStoredCurve;
    if (stages & kVignette) {
        p.vignetEnable = 1;
        p.vignetAmount = 45;
        p.vignetMidPoint = 0.2;
    }
    p.monochrome = (stages & kMono) != 0;
    if (stages & kNotATable) pl->ChannelTable[4 * order + 1] = 3;
    if constexpr (sizeof(typename P::Sample) == 1) {
        BuildWbLut8(*pl);
        BuildHueSat8(*pl);
        UpdateGammaLut8(*pl);
        BuildLevelLut8Bgr(*pl);
        BuildToneCurve8(*pl);
    } else {
        BuildWbLut16(*pl);
        BuildHueSat16(*pl);
        UpdateGammaLut16(*pl);
        BuildLevelLut16Bgr(*pl);
        BuildToneCurve16(*pl);
    }
    return pl;
}

// A process hook keeps the chain on the whole-frame road (the caller may look at the frame between the
// stages there); it looks at nothing.
void Watch(int, int, uint32_t, int, int, void*, int, void*) {}

struct Size {
    int w, h;
};

// Both roads over each case, from the same mosaic into outputs holding the same random bytes (samples
// and padding the chain leaves alone must stay as they were), and the mosaic as the fused road leaves it.
// The pipeline objects of a case serve every size, as a camera's serve its resolutions. sampleMask: the
// bits the mosaic's samples may have (0: those of the depth); edit: a change to both objects after their
// tables are built.
template <typename P>
void CompareRoads(unsigned bits, const std::vector<Size>& sizes, const std::vector<unsigned>& stageSets,
                  const std::vector<unsigned>& orders, const std::vector<unsigned>& formats,
                  uint32_t sampleMask = 0, void (*edit)(P&) = nullptr) {
    using T = typename P::Sample;
    constexpr bool eight = sizeof(T) == 1;
    std::mt19937 rng(31);
    const uint32_t maxV = (1u << bits) - 1;
    std::vector<T> linear(size_t(maxV) + 1);
    for (size_t v = 0; v <= maxV; ++v) linear[v] = T(maxV - (maxV - v) * (maxV - v) / maxV);
    for (unsigned stages : stageSets)
        for (unsigned order : orders)
            for (unsigned rgbFormat : formats) {
                const bool bgr = (order + stages) & 1, upsizeDown = order & 2;
                auto fused = Pipeline<P>(bits, rgbFormat, order, bgr, upsizeDown, stages, linear);
                auto whole = Pipeline<P>(bits, rgbFormat, order, bgr, upsizeDown, stages, linear);
                PutProcessCallback(whole.get(), &Watch, nullptr);
                if (edit) {
                    edit(*fused);
                    edit(*whole);
                }
                const unsigned spp = fused->BytesPerPixel;
                const int outBits = int(spp * 8 * sizeof(T));
                for (const Size s : sizes) {
                    const std::string what = std::to_string(s.w) + "x" + std::to_string(s.h) + " stages " +
                                             std::to_string(stages) + " order " + std::to_string(order) +
                                             " format " + std::to_string(rgbFormat);
                    for (auto* pl : {fused.get(), whole.get()}) {
                        pl->Width = s.w;
                        pl->Height = s.h;
                    }
                    std::vector<T> mosaic(size_t(s.w) * s.h);
                    for (T& v : mosaic) v = T(rng() & (sampleMask ? sampleMask : maxV));
                    const size_t stride = PaddedRowBytes(size_t(s.w), spp, 8 * sizeof(T));
                    std::vector<uint32_t> noise((stride * s.h + 3) / 4);
                    for (auto& v : noise) v = rng();
                    std::vector<uint8_t> a(stride * s.h);
                    std::memcpy(a.data(), noise.data(), a.size());
                    auto b = a;
                    auto in = mosaic, ref = mosaic;
                    if constexpr (eight) {
                        FrameChain8(fused.get(), in.data(), a.data(), outBits, s.w, s.h);
                        FrameChain8(whole.get(), ref.data(), b.data(), outBits, s.w, s.h);
                    } else {
                        FrameChain16(fused.get(), in.data(), a.data(), outBits, s.w, s.h);
                        FrameChain16(whole.get(), ref.data(), b.data(), outBits, s.w, s.h);
                    }
                    ASSERT_TRUE(a == b) << what;
                    ASSERT_TRUE(in == mosaic) << what << ": the fused road only reads the mosaic";
                }
            }
}

const std::vector<unsigned> kStageSets = {
    0,       kBlack,    kWb,        kLinear,
    kMatrix, kGamma,    kLevels,    kCurve,
    kMono,   kVignette, kNotATable, kBlack | kWb | kLinear | kMatrix | kGamma | kLevels | kCurve,
};

} // namespace

TEST(FusedRoad, EqualsTheWholeFrameRoad8) {
    // One pixel, below the border pass, the border alone, the smallest interior, odd sizes; rows over
    // several strips of mosaic rows, and rows wide enough for several chunks of output rows per strip.
    const std::vector<Size> sizes = {{1, 1}, {2, 3}, {3, 9},   {4, 4},    {9, 4},
                                     {5, 5}, {7, 6}, {37, 41}, {1203, 35}};
    CompareRoads<PipeLine8>(8, sizes, kStageSets, {0, 1, 2, 3}, {kRgb24, kRgb32});
}

TEST(FusedRoad, EqualsTheWholeFrameRoad16) {
    const std::vector<Size> sizes = {{2, 3}, {4, 4}, {5, 5}, {7, 6}, {37, 41}, {611, 35}};
    // The 16-bit pipeline objects are slow to build: each stage set with one Bayer order, in turns.
    for (size_t i = 0; i < kStageSets.size(); ++i)
        CompareRoads<PipeLine16>(12, sizes, {kStageSets[i]}, {unsigned(i % 4)}, {kRgb48, kRgb64});
}

TEST(FusedRoad, LargeFrameAtEveryBandBuild) {
    // An output of 24 MB, far larger than the cache, written row chunk by row chunk: bottom-up rows padded
    // to 4 bytes (an odd width, so that most rows start off the 16-byte blocks), and top-down rows of four
    // samples; with each vector build of the band steps.
    const unsigned stages = kBlack | kWb | kMatrix | kGamma | kCurve;
    for (int limit : {1, 2, 3}) {
        g_bandSimdLimit = limit;
        CompareRoads<PipeLine8>(8, {{3001, 2797}}, {stages}, {1}, {kRgb24});
        CompareRoads<PipeLine8>(8, {{3001, 2797}}, {stages}, {2}, {kRgb32});
    }
    g_bandSimdLimit = 3;
}

// What an output holds at a byte of a row before the road runs, whatever the row's length.
inline uint8_t Noise(size_t row, size_t byte) {
    return uint8_t(row * 31 + byte * 7 + 3);
}

// The fused road straight over a mosaic into an output whose rows lie gap bytes further apart than the
// band steps' rows (those go through a buffer of their own then), and into one without a gap: the same
// rows, and the gap's bytes as they were. Cases with every sample written and with a channel table the
// demosaic leaves samples unwritten in, at every vector build.
template <typename P>
void RoadWithRowGap(unsigned bits, unsigned rgbFormat, unsigned stages, size_t gap) {
    using T = typename P::Sample;
    const int w = 37, h = 23;
    std::mt19937 rng(7);
    std::vector<T> linear;
    auto pl = Pipeline<P>(bits, rgbFormat, 1, true, false, stages, linear);
    pl->Width = w;
    pl->Height = h;
    std::vector<T> mosaic(size_t(w) * h);
    for (T& v : mosaic) v = T(rng() & ((1u << bits) - 1));
    const size_t rowBytes = size_t(w) * pl->BytesPerPixel * sizeof(T);
    const size_t bandStride = PaddedRowBytes(size_t(w), pl->BytesPerPixel, 8 * sizeof(T));
    auto run = [&](size_t stride) {
        std::vector<uint8_t> out(stride * h);
        for (size_t i = 0; i < out.size(); ++i) out[i] = Noise(i / stride, i % stride);
        BayerBands f;
        f.pl = pl.get();
        f.mosaic = mosaic.data();
        f.output = out.data();
        f.stride = stride;
        f.width = w;
        f.height = h;
        f.order = pl->BayerOrder;
        f.wb = (stages & kWb) != 0;
        f.wide = sizeof(T) == 2;
        RunBayerBandsHere(f);
        return out;
    };
    const auto want = run(bandStride), got = run(bandStride + gap);
    for (int y = 0; y < h; ++y) {
        const uint8_t* g = got.data() + size_t(y) * (bandStride + gap);
        ASSERT_EQ(0, std::memcmp(g, want.data() + size_t(y) * bandStride, rowBytes)) << "row " << y;
        for (size_t i = rowBytes; i < bandStride + gap; ++i)
            ASSERT_EQ(Noise(size_t(y), i), g[i]) << "row " << y << " gap";
    }
}

TEST(FusedRoad, OutputRowsWithAGapOfTheirOwn) {
    for (int limit : {0, 1, 2, 3}) {
        g_bandSimdLimit = limit;
        g_demosaicSimdLimit = limit;
        for (unsigned stages : {kWb | kMatrix, kWb | kMatrix | kGamma | kCurve, kMatrix | kNotATable}) {
            SCOPED_TRACE(testing::Message() << "level " << limit << " stages " << stages);
            RoadWithRowGap<PipeLine8>(8, kRgb24, stages, 12);
            RoadWithRowGap<PipeLine8>(8, kRgb32, stages, 4);
            RoadWithRowGap<PipeLine16>(12, kRgb48, stages, 8);
        }
    }
    g_bandSimdLimit = 3;
    g_demosaicSimdLimit = 3;
}

// New red and blue gains and the white-balance tables built from them.
template <typename P>
void SetGains(P& pl, int red, int blue) {
    pl.wbGain[0] = red;
    pl.wbGain[2] = blue;
    if constexpr (sizeof(typename P::Sample) == 1)
        BuildWbLut8(pl);
    else
        BuildWbLut16(pl);
}

TEST(FusedRoad, EightBitTablesAndMatrixAtEveryVectorBuild) {
    // The 8-bit mosaic tables and the colour matrix with each vector build of the demosaic and the band
    // kernels together (the SSSE3 and AVX2 builds compute white-balance tables and apply the matrix inside
    // the demosaic): white-balance tables that it computes (gains a little apart, near 2, near 7, one below
    // the others, some entries at 255) and tables it must look up as they stand (a gain ratio of 8 or
    // more, a black level or the linear table composed in, a table changed by hand after its build); the
    // matrix alone, with a table after it, after vignetting, on a monochrome frame and with a channel
    // table the demosaic does not take; odd widths, so that rows end inside a vector step (the matrix
    // rows then take a last step that overlaps the one before: widths 21 and 37 for the 16-pixel steps,
    // 37 and 1203 for the 32-pixel ones) or on its end (width 35).
    const std::vector<Size> sizes = {{5, 5}, {21, 7}, {35, 9}, {37, 41}, {1203, 35}};
    using Edit = void (*)(PipeLine8&);
    const Edit edits[] = {
        nullptr,
        +[](PipeLine8& pl) { SetGains(pl, 513, 1000); },
        +[](PipeLine8& pl) { SetGains(pl, 1800, 259); },
        +[](PipeLine8& pl) { SetGains(pl, 100, 256); },
        +[](PipeLine8& pl) { SetGains(pl, 2300, 256); },
        +[](PipeLine8& pl) { pl.WbLut[2][100] ^= 1; },
    };
    for (int level : {0, 1, 2, 3}) {
        g_demosaicSimdLimit = level;
        g_bandSimdLimit = level;
        for (Edit edit : edits)
            CompareRoads<PipeLine8>(8, sizes, {kWb, kWb | kMatrix}, {0, 3}, {kRgb24}, 0, edit);
        CompareRoads<PipeLine8>(8, sizes, {kBlack | kWb, kWb | kLinear, kMatrix, kMatrix | kGamma}, {1, 2},
                                {kRgb24, kRgb32});
        CompareRoads<PipeLine8>(8, sizes, {kMatrix | kVignette, kMatrix | kMono, kMatrix | kNotATable}, {1},
                                {kRgb24});
    }
    g_demosaicSimdLimit = 3;
    g_bandSimdLimit = 3;
}

TEST(FusedRoad, SixteenBitMatrixAtEveryVectorBuild) {
    // The 16-bit colour matrix with each vector build of the demosaic and the band kernels together (the
    // SSSE3 and AVX2 builds apply it inside the demosaic, the SSSE3 one computing again with the plain
    // formula a row that has samples of 2^14 or more): 12- and 14-bit samples, every Bayer order in both
    // sample orders, the matrix alone, after the white balance, with a table after it, after vignetting, on a
    // monochrome frame and with a channel table the demosaic does not take; odd widths, so that rows end
    // inside a vector step, and a width of whole vector steps; samples above the depth, and 15-bit ones.
    const std::vector<Size> sizes = {{5, 5}, {37, 41}, {611, 35}, {36, 7}};
    for (int level : {0, 1, 2, 3}) {
        g_demosaicSimdLimit = level;
        g_bandSimdLimit = level;
        SCOPED_TRACE("level " + std::to_string(level));
        for (unsigned bits : {12u, 14u}) {
            CompareRoads<PipeLine16>(bits, sizes, {kMatrix, kWb | kMatrix}, {0, 1, 2, 3}, {kRgb48});
            CompareRoads<PipeLine16>(bits, sizes, {kMatrix | kGamma, kMatrix | kVignette}, {1, 2}, {kRgb48});
        }
        CompareRoads<PipeLine16>(12, sizes, {kMatrix | kMono, kMatrix | kNotATable, kMatrix | kBlack}, {3},
                                 {kRgb48, kRgb64});
        // Samples above the depth, up to 65535: the vector kernels take them as the band kernel of
        // the same build does, also after the white balance's tables.
        CompareRoads<PipeLine16>(12, sizes, {kMatrix, kWb | kMatrix}, {0, 1}, {kRgb48}, 0xFFFF);
        // 15-bit samples: balanced ones of 2^14 and more, which the SSSE3 rows must look for.
        CompareRoads<PipeLine16>(15, sizes, {kWb | kMatrix}, {0, 3}, {kRgb48});
    }
    g_demosaicSimdLimit = 3;
    g_bandSimdLimit = 3;
}

TEST(FusedRoad, SixteenBitWhiteBalanceAtEveryVectorBuild) {
    // The white-balance tables alone and before the colour matrix, at 12 and 16 bits, with each vector
    // build: odd widths (a last step shorter than a vector), samples above the depth (12-bit samples
    // with all 16 bits set at random: they take the tables), and a table changed by hand after its
    // build (it no longer follows its formula and is looked up as it stands). The formula serves a band
    // of at least 48 samples per table entry: the last size of each depth.
    const std::vector<Size> sizes12 = {{5, 5}, {37, 41}, {611, 330}};
    const std::vector<Size> sizes16 = {{5, 5}, {1601, 1966}};
    const std::vector<unsigned> stageSets = {kWb, kWb | kMatrix};
    auto nudge = [](PipeLine16& pl) { pl.WbLut[2][pl.Bits == 16 ? 40000 : 3000] ^= 1; };
    // Red the smallest gain, 250: ratios against it whose fixed-point scales need their low words (the
    // usual ones, against green's 256, do without).
    auto lowRed = [](PipeLine16& pl) { SetGains(pl, 250, 511); };
    for (int limit : {0, 1, 2, 3}) {
        g_bandSimdLimit = limit;
        CompareRoads<PipeLine16>(12, sizes12, stageSets, {1}, {kRgb48});
        CompareRoads<PipeLine16>(16, sizes16, stageSets, {2}, {kRgb48});
        CompareRoads<PipeLine16>(12, sizes12, {kWb}, {0}, {kRgb48}, 0, +lowRed);
        CompareRoads<PipeLine16>(16, sizes16, {kWb}, {3}, {kRgb48}, 0, +lowRed);
        CompareRoads<PipeLine16>(12, sizes12, stageSets, {3}, {kRgb48}, 0xFFFF);
        CompareRoads<PipeLine16>(12, sizes12, {kWb}, {0}, {kRgb48}, 0, +nudge);
        CompareRoads<PipeLine16>(16, sizes16, {kWb}, {1}, {kRgb48}, 0, +nudge);
    }
    g_bandSimdLimit = 3;
}
