// Band kernels, band job, histograms, white-balance results, hue/saturation/brightness and YUV
// conversion, from their worked examples.
#include "framefixture.h"

#include "api/core/dllcfg.h"
#include "pixel/bandkernels.h"
#include "pixel/bandworkers.h"
#include "pixel/histogram.h"
#include "pixel/wbresult.h"
#include "pixel/yuvconvert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace frametest;

TEST(BandKernels, VignettingAtGainOneIsNotExactIdentity) {
    auto pl = MakePipeline<PipeLine8>(ColourModel(), kRgb24, 8, kPixRaw8);
    const int32_t radius[2] = {0, 1};
    const double gain[2] = {1.0, 50.0};
    uint8_t px[8] = {100, 150, 200, 100, 150, 200, 0, 0}; // BGR; second pixel with a large gain
    VignetteApply8Bgr(pl.get(), px, 2, 1, 0, radius, gain, 8);
    EXPECT_EQ(px[0], 99);
    EXPECT_EQ(px[1], 149);
    EXPECT_EQ(px[2], 199);
    EXPECT_EQ(px[3], 255);
    EXPECT_EQ(px[4], 255);
    EXPECT_EQ(px[5], 255);
    EXPECT_EQ(px[6], 0); // padding untouched
    // Missing tables: nothing happens.
    px[0] = 7;
    VignetteApply8Bgr(pl.get(), px, 2, 1, 0, nullptr, gain, 8);
    EXPECT_EQ(px[0], 7);
}

TEST(BandKernels, GreyImagesKeepToTheirOneSample) {
    // A 3-pixel grey row is 3 bytes padded to 4: no kernel may write beyond sample 0 of each pixel.
    auto pl = MakePipeline<PipeLine8>(ColourModel(), kGray8, 8, kPixRaw8);
    const int32_t radius[3] = {0, 0, 0};
    const double gain[1] = {2.0};
    uint8_t row[4] = {10, 20, 30, 0xAB};
    VignetteApply8Rgb(pl.get(), row, 3, 1, 0, radius, gain, 8);
    EXPECT_EQ(row[3], 0xAB);
    EXPECT_GT(row[0], 10);
    uint8_t curve[256];
    for (int i = 0; i < 256; ++i) curve[i] = uint8_t(255 - i);
    ToneStep(curve, 1, row, 3, 1);
    EXPECT_EQ(row[3], 0xAB);
}

TEST(BandKernels, ColourAdjustCases) {
    auto pl = MakePipeline<PipeLine8>(ColourModel(), kRgb24, 8, kPixRaw8, false);
    const auto t = ColorAdjustTablesOf(*pl);
    // Neutral settings without an on-board ISP leave the band unchanged.
    uint8_t px[4] = {10, 200, 90, 0};
    ColorAdjust8Rgb(t, ColorAdjustArgsOf(*pl, false), px, 1, 1);
    EXPECT_EQ(px[0], 10);
    EXPECT_EQ(px[1], 200);
    EXPECT_EQ(px[2], 90);
    // A matrix whose red row sums negative gives 0, not a wrapped value; a row above full scale 255.
    const double m[9] = {-1, 0, 0, 0, 2, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) pl->ColorMatrix[i] = m[i];
    pl->MatrixActive = 1;
    Rebuild(*pl);
    uint8_t q[4] = {200, 200, 90, 0};
    ColorAdjustBand(*pl, false, q, 1, 1);
    EXPECT_EQ(q[0], 0);
    EXPECT_EQ(q[1], 255);
    EXPECT_NEAR(q[2], 90, 1);
    // "PipelineMatrix" 0: no colour adjustment at all.
    pl->Road.PipelineMatrix = false;
    uint8_t r[4] = {200, 200, 90, 0};
    ColorAdjustBand(*pl, false, r, 1, 1);
    pl->Road.PipelineMatrix = true;
    EXPECT_EQ(r[0], 200);
    // Only gamma changed: the data table per sample, no matrix.
    auto g = MakePipeline<PipeLine8>(ColourModel(), kRgb24, 8, kPixRaw8, false);
    g->Param.gamma = 150;
    Rebuild(*g);
    uint8_t s[4] = {10, 100, 240, 0};
    ColorAdjustBand(*g, false, s, 1, 1);
    EXPECT_EQ(s[0], g->ToneLut[10]);
    EXPECT_EQ(s[1], g->ToneLut[100]);
    EXPECT_EQ(s[2], g->ToneLut[240]);
    // Monochrome white pixel: Y = 255 exactly, every sample lut(255).
    uint8_t w[4] = {255, 255, 255, 0};
    ColorAdjustBand(*g, true, w, 1, 1);
    EXPECT_EQ(w[0], g->ToneLut[255]);
    EXPECT_EQ(w[2], g->ToneLut[255]);
}

// The direction a colour turns: a red patch turned +90 degrees comes out blue, turned -90 green, through
// the pipeline's own hue setting and band kernel.
TEST(BandKernels, HueTurnsARedPatchTowardBlueOrGreen) {
    struct Case {
        int hue;
        int strongest; // 0 red, 1 green, 2 blue (RGB order)
    } cases[] = {{0, 0}, {90, 2}, {-90, 1}};
    for (const Case& c : cases) {
        auto pl = MakePipeline<PipeLine8>(ColourModel(), kRgb24, 8, kPixRaw8, false);
        const HSB v{c.hue, 128, 0};
        PL_SetHSB(pl.get(), &v);
        Rebuild(*pl);
        uint8_t patch[12] = {200, 40, 40, 200, 40, 40, 200, 40, 40, 0, 0, 0};
        ColorAdjustBand(*pl, false, patch, 3, 1);
        for (int px = 0; px < 3; ++px) {
            const uint8_t* rgb = patch + 3 * px;
            for (int other = 0; other < 3; ++other) {
                if (other == c.strongest) continue;
                EXPECT_GT(rgb[c.strongest], rgb[other] + 40)
                    << "hue " << c.hue << ": " << int(rgb[0]) << "," << int(rgb[1]) << "," << int(rgb[2]);
            }
        }
    }
}

TEST(BandKernels, SixteenBitMatrixSumsDoNotWrap) {
    // 16-bit samples with a coefficient of 4: products near 2^32 are formed in 64 bits and clamp.
    auto pl = MakePipeline<PipeLine16>(ColourModel(), kRgb48, 16, kPixRaw16, false);
    const double m[9] = {4, 4, 4, 0, 1, 0, -4, -4, 0};
    for (int i = 0; i < 9; ++i) pl->ColorMatrix[i] = m[i];
    pl->MatrixActive = 1;
    Rebuild(*pl);
    uint16_t px[4] = {65535, 65535, 65535, 0};
    ColorAdjustBand(*pl, false, px, 1, 1);
    EXPECT_EQ(px[0], 65535);
    EXPECT_EQ(px[1], 65535);
    EXPECT_EQ(px[2], 0);
}

TEST(BandKernels, HistogramOfUniformBandAndMergeOverWorkers) {
    auto pl = MakePipeline<PipeLine8>(ColourModel(), kRgb24, 8, kPixRaw8);
    std::vector<uint8_t> band(StrideOf<uint8_t>(4, 3) * 2, 128);
    BandHist hist;
    BandHistogram8Bgr(pl.get(), false, band.data(), 4, 2, true, hist);
    EXPECT_EQ(hist[1][128], 8);
    EXPECT_EQ(hist[3][128], 8);
    EXPECT_EQ(hist[0][127], 8); // 127.99999999999999 truncated
    EXPECT_EQ(pl->histPublished[2][128], 8.0f);

    // The band job over 1024 x 1024 with workers counts every pixel exactly once.
    const int w = 1024, h = 1024;
    pl->Width = w;
    pl->Height = h;
    pl->pipelineOption = 1;
    PL_Start(pl.get(), 8);
    std::vector<uint8_t> img(StrideOf<uint8_t>(w, 3) * h);
    for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t(i % 251);
    pl->histWanted = true;
    BandFrame frame{pl.get(), img.data(), StrideOf<uint8_t>(w, 3), w, nullptr, false, false};
    PL_RunBands(pl.get(), frame, h);
    MergeBandHistograms(*pl, false);
    EXPECT_GT(pl->Bands.workerCount(), 0u);
    PL_Stop(pl.get());
    for (int c = 0; c < 4; ++c) {
        double sum = 0;
        for (int i = 0; i < 256; ++i) sum += pl->histPublished[c][i];
        EXPECT_EQ(sum, double(w) * h) << c;
    }
}

TEST(BandKernels, ToneCurveChoice) {
    auto p8 = MakePipeline<PipeLine8>(ColourModel(), kRgb24, 8, kPixRaw8);
    EXPECT_EQ(ToneCurveTable(*p8), nullptr);
    p8->Param.flags = kPLFlagFilmicCurve;
    EXPECT_EQ(ToneCurveTable(*p8), p8->Tone8);
    uint8_t user[256] = {};
    p8->Curve8 = user;
    EXPECT_EQ(ToneCurveTable(*p8), user);
    // 12 bits with a user 16-bit curve: the resampled Tone16, not the curve itself; 16 bits: the curve.
    auto p16 = MakePipeline<PipeLine16>(ColourModel(), kRgb48, 12, kPixRaw12);
    static uint16_t curve16[65536];
    p16->Curve16 = curve16;
    EXPECT_EQ(ToneCurveTable(*p16), p16->Tone16);
    p16->Bits = 16;
    EXPECT_EQ(ToneCurveTable(*p16), curve16);
    // A camera with an on-board ISP takes the curve itself unless it is bypassed.
    static Model isp("isp", kModelIsp);
    isp.curve = 1;
    p16->ModelDesc = &isp;
    EXPECT_FALSE(ToneStepAllowed(*p16));
    p16->IspBypass = 1;
    EXPECT_TRUE(ToneStepAllowed(*p16));
}

namespace {
struct HistSink {
    std::vector<uint32_t> counts;
    unsigned flags = 0;
    int calls = 0;
};
void OnHist(const unsigned* counts, unsigned flags, void* ctx) {
    auto& s = *static_cast<HistSink*>(ctx);
    const size_t n = size_t(1) << (flags & 0xFF);
    s.counts.assign(counts, counts + ((flags & 0x8000) ? n : 3 * n));
    s.flags = flags;
    ++s.calls;
}
} // namespace

TEST(Histogram, FlagsAndCounts) {
    auto mono = MakePipeline<PipeLine16>(MonoModel(), kGray16, 12, kPixRaw12);
    std::vector<uint16_t> img(StrideOf<uint16_t>(3, 1) * 2, 0);
    img[0] = 4095;
    img[1] = 7;
    img[2] = 4096; // at or above 2^bits: not counted
    HistSink sink;
    Histogram16Bgr(mono.get(), img.data(), 3, 2, true, &OnHist, &sink);
    EXPECT_EQ(sink.flags, 0x800Cu);
    ASSERT_EQ(sink.counts.size(), 4096u);
    EXPECT_EQ(sink.counts[4095], 1u);
    EXPECT_EQ(sink.counts[7], 1u);
    EXPECT_EQ(sink.counts[0], 3u); // second row (3 pixels; the padding sample is not a pixel)

    auto colour = MakePipeline<PipeLine8>(ColourModel(), kRgb24, 8, kPixRaw8);
    std::vector<uint8_t> c(StrideOf<uint8_t>(1, 3), 0);
    c[0] = 10; // blue in BGR
    c[1] = 20;
    c[2] = 30;
    Histogram8Bgr(colour.get(), c.data(), 1, 1, false, &OnHist, &sink);
    EXPECT_EQ(sink.flags, 8u);
    ASSERT_EQ(sink.counts.size(), 768u);
    EXPECT_EQ(sink.counts[30], 1u);
    EXPECT_EQ(sink.counts[256 + 20], 1u);
    EXPECT_EQ(sink.counts[512 + 10], 1u);
    Histogram8Rgb(colour.get(), c.data(), 1, 1, false, &OnHist, &sink);
    EXPECT_EQ(sink.counts[10], 1u);
    Histogram8Rgb(colour.get(), c.data(), 1, 1, false, nullptr, &sink);
    EXPECT_EQ(sink.calls, 3);
}

TEST(WbResult, GainModeExamplesAndMeansThatAreNoMeasurement) {
    struct Case {
        uint32_t counts[3];
        double sums[3];
        bool measured;
        int32_t gains[3];
    };
    // A pipeline balanced before at 100, 128, 90: means that are no measurement leave it as it was.
    const Case cases[] = {
        {{10, 10, 10}, {1000, 1000, 1000}, true, {128, 128, 128}},
        {{10, 10, 10}, {500, 1000, 1000}, true, {128, 64, 64}},
        {{0, 10, 10}, {0, 1000, 1000}, false, {100, 128, 90}},      // zero red count
        {{10, 10, 10}, {0, 1000, 1000}, false, {100, 128, 90}},     // black red channel
        {{10, 10, 10}, {1000, 0, 1000}, false, {100, 128, 90}},     // black green channel
        {{10, 0, 10}, {100, 0, 1000}, false, {100, 128, 90}},       // zero green count
        {{10, 10, 10}, {0, 0, 0}, false, {100, 128, 90}},           // a record the camera left zero
        {{10, 10, 10}, {1000, 1e300, 1000}, false, {100, 128, 90}}, // gain beyond int32
    };
    for (const Case& c : cases) {
        auto pl = MakePipeline<PipeLine8>(ColourModel(), kRgb24, 8, kPixRaw8);
        const int32_t before[3] = {100, 128, 90};
        std::copy(before, before + 3, pl->wbGain);
        int saves = 0;
        pl->SaveKey = [&saves](const char*, int32_t) { ++saves; };
        EXPECT_EQ(
            ApplyWbResult8(pl.get(), c.counts[0], c.counts[1], c.counts[2], c.sums[0], c.sums[1], c.sums[2]),
            c.measured)
            << c.sums[0] << " " << c.sums[1];
        for (int i = 0; i < 3; ++i) EXPECT_EQ(pl->wbGain[i], c.gains[i]) << c.sums[0] << " " << i;
        EXPECT_EQ(saves, c.measured ? 3 : 0) << "only a measurement is saved";
    }
}

TEST(SetHsb, ClampsAndMonochrome) {
    auto pl = MakePipeline<PipeLine8>(ColourModel(), kRgb24, 8, kPixRaw8);
    const HSB v{200, -5, 300};
    PL_SetHSB(pl.get(), &v);
    EXPECT_EQ(pl->Param.hue, 180);
    EXPECT_EQ(pl->Param.saturation, 0);
    EXPECT_EQ(pl->Param.brightness, 255);
    auto mono = MakePipeline<PipeLine16>(MonoModel(), kGray16, 12, kPixRaw12);
    PL_SetHSB(mono.get(), &v);
    EXPECT_EQ(mono->Param.hue, 0);
    EXPECT_EQ(mono->Param.saturation, 128);
}

TEST(Yuv, WorkedExamplesAndChainLayout) {
    const uint8_t uyvy[4] = {128, 16, 128, 235};
    uint8_t out[6];
    YuvToRgbUyvy(uyvy, out, 2, 1);
    const uint8_t want[6] = {0, 0, 0, 254, 254, 254};
    EXPECT_EQ(0, std::memcmp(out, want, 6));
    const uint8_t bright[4] = {128, 255, 128, 255};
    YuvToRgbUyvy(bright, out, 2, 1);
    for (uint8_t b : out) EXPECT_EQ(b, 255);
    // VUYY: the first pixel takes the fourth byte.
    const uint8_t vuyy[4] = {128, 128, 235, 16};
    YuvToRgbVuyy(vuyy, out, 2, 1);
    EXPECT_EQ(0, std::memcmp(out, want, 6));
    // Fewer than two pixels: nothing.
    out[0] = 9;
    YuvToRgbUyvy(uyvy, out, 1, 1);
    EXPECT_EQ(out[0], 9);

    // Chain layout: width 3 (a group spans two rows), 4 bytes per pixel, rows of 12 bytes; RGB order.
    const uint8_t two[12] = {128, 16, 128, 235, 128, 16, 128, 235, 128, 16, 128, 235};
    std::vector<uint8_t> img(12 * 2, 0xEE);
    ASSERT_TRUE(YuvToRgbUyvy(two, img.data(), 3, 2, 4, false));
    const uint8_t row0[12] = {0, 0, 0, 0, 254, 254, 254, 0, 0, 0, 0, 0};
    const uint8_t row1[12] = {254, 254, 254, 0, 0, 0, 0, 0, 254, 254, 254, 0};
    EXPECT_EQ(0, std::memcmp(img.data(), row0, 12));
    EXPECT_EQ(0, std::memcmp(img.data() + 12, row1, 12));
    EXPECT_FALSE(YuvToRgbUyvy(two, img.data(), 3, 2, 1, false));
}
