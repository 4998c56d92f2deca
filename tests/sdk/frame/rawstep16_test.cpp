// The 16-bit step of colour frames: the image of the frame chain for every demosaic algorithm (video
// and still settings, with and without band workers), histogram requests, black balance on 16-bit
// samples, the preserved raw frame, a frame without output, the AE-window marker and the 8-bit copy.
#include "framefixture.h"

#include "pipeline/rawstep16.h"
#include "pixel/bandworkers.h"

#include "pixel/demosaic.h"
#include "pixel/framechain.h"
#include <zecam.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace frametest;

namespace {

std::vector<uint16_t> Noise(int w, int h, uint32_t mask, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint16_t> v(size_t(w) * h);
    for (auto& s : v) s = uint16_t(rng() & mask);
    return v;
}

// Black level, white-balance gains, a colour matrix and gamma, as the frame chain test sets them.
void Settings(PipeLine16& pl, int w, int h) {
    pl.Width = w;
    pl.Height = h;
    pl.Param.blackBalance[0] = 64;
    pl.Param.blackBalance[2] = 32;
    pl.wbGain[2] = 380;
    const double m[9] = {1.4, -0.3, -0.1, -0.2, 1.3, -0.1, 0.0, -0.5, 1.5};
    for (int i = 0; i < 9; ++i) pl.ColorMatrix[i] = m[i];
    pl.MatrixActive = 1;
    pl.Param.gamma = 80;
    pl.pipelineOption = 1;
    Rebuild(pl);
}

} // namespace

TEST(RawStep16, ImageOfTheFrameChainForEveryAlgorithm) {
    // A frame large enough for band workers; the step with workers and the chain on one thread.
    const int w = 1030, h = 1022;
    const auto mosaic = Noise(w, h, 0xFFF, 3);
    for (unsigned algorithm : {kDemosaicBilinear, kDemosaicVNG, kDemosaicPPG, kDemosaicAHD})
        for (bool still : {false, true}) {
            auto step = MakePipeline<PipeLine16>(ColourModel(), kRgb48, 12, kPixRaw12);
            auto chain = MakePipeline<PipeLine16>(ColourModel(), kRgb48, 12, kPixRaw12);
            Settings(*step, w, h);
            Settings(*chain, w, h);
            // The other setting names a different algorithm: the frame's kind chooses.
            step->Param.videoDemosaic = uint8_t(still ? unsigned(kDemosaicEA) : algorithm);
            step->Param.stillDemosaic = uint8_t(still ? algorithm : unsigned(kDemosaicEA));
            chain->Param.stillDemosaic = uint8_t(algorithm);
            PL_Start(step.get(), 8);
            ASSERT_GT(step->Bands.workerCount(), 0u);
            auto a = mosaic, b = mosaic;
            std::vector<uint16_t> got(StrideOf<uint16_t>(w, 3) * h), want(got.size());
            PipeLineStep16(*step, a.data(), nullptr, got.data(), nullptr, 1, still, nullptr);
            FrameChain16(chain.get(), b.data(), reinterpret_cast<uint8_t*>(want.data()), 48, w, h);
            PL_Stop(step.get());
            ASSERT_TRUE(got == want) << "algorithm " << algorithm << " still " << still;
        }
}

TEST(RawStep16, EightBitCopyIsTheImageShiftedDown) {
    const int w = 30, h = 20;
    const auto mosaic = Noise(w, h, 0x3FF, 9);
    auto wide = MakePipeline<PipeLine16>(ColourModel(), kRgb48, 10, kPixRaw10);
    auto narrow = MakePipeline<PipeLine16>(ColourModel(), kRgb24, 10, kPixRaw10);
    for (auto* pl : {wide.get(), narrow.get()}) {
        pl->Width = w;
        pl->Height = h;
    }
    std::vector<uint16_t> image(StrideOf<uint16_t>(w, 3) * h);
    std::vector<uint8_t> copy(StrideOf<uint8_t>(w, 3) * h);
    auto a = mosaic, b = mosaic;
    for (auto* pl : {wide.get(), narrow.get()}) pl->Param.stillDemosaic = kDemosaicPPG;
    PipeLineStep16(*wide, a.data(), nullptr, image.data(), nullptr, 1, true, nullptr);
    // Only the 8-bit buffer: the image is made in the pipeline's scratch frame.
    PipeLineStep16(*narrow, b.data(), copy.data(), nullptr, nullptr, 1, true, nullptr);
    ASSERT_GT(*std::max_element(image.begin(), image.end()), 0x300);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < 3 * w; ++i)
            ASSERT_EQ(copy[y * StrideOf<uint8_t>(w, 3) + i], image[y * StrideOf<uint16_t>(w, 3) + i] >> 2);
}

namespace {
int g_histograms = 0;
void OnHistogram(const float*, const float*, const float*, const float*, void*) {
    ++g_histograms;
}
} // namespace

TEST(RawStep16, HistogramOnceOrOnEveryFrame) {
    const int w = 16, h = 12;
    struct Case {
        uint32_t request;
        int calls;
    };
    for (const Case c : {Case{1, 1}, Case{2, 3}}) {
        auto pl = MakePipeline<PipeLine16>(ColourModel(), kRgb48, 12, kPixRaw12);
        pl->Width = w;
        pl->Height = h;
        pl->histogramCallback = &OnHistogram;
        pl->histogramRequest = c.request;
        g_histograms = 0;
        std::vector<uint16_t> out(StrideOf<uint16_t>(w, 3) * h);
        for (int frame = 0; frame < 3; ++frame) {
            auto raw = Noise(w, h, 0xFFF, frame);
            PipeLineStep16(*pl, raw.data(), nullptr, out.data(), nullptr, 1, false, nullptr);
        }
        EXPECT_EQ(g_histograms, c.calls) << "request " << c.request;
    }
}

TEST(RawStep16, BlackBalanceOfSixteenBitSamples) {
    // RGGB, 12 bits: red 100, green 200, blue 300 at their sites (dark: at most 32 8-bit counts, 512).
    const int w = 8, h = 6;
    auto pl = MakePipeline<PipeLine16>(ColourModel(), kRgb48, 12, kPixRaw12);
    pl->Width = w;
    pl->Height = h;
    std::vector<uint16_t> seen;
    pl->softwareCallbacks.fnBlackBalance = [&](const unsigned short* l) { seen.assign(l, l + 3); };
    std::vector<unsigned> failures;
    pl->softwareCallbacks.fnBalanceFailed = [&](unsigned event, int32_t) { failures.push_back(event); };
    auto mosaic = [&](const uint16_t value[3]) {
        std::vector<uint16_t> raw(w * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const unsigned code =
                    pl->ChannelTable[4 * BayerIndex(BayerOrderId::RGGB) + 2 * (x & 1) + (y & 1)];
                raw[y * w + x] = value[2 - code]; // BGR codes: 0 blue, 2 red
            }
        return raw;
    };
    const uint16_t value[3] = {100, 200, 300};
    const std::vector<uint16_t> raw = mosaic(value);
    std::vector<uint16_t> out(StrideOf<uint16_t>(w, 3) * h, 0x7777);
    pl->abbWindow = zecam::RECT{0, 0, w, h};
    pl->bbInitPending = 1;
    auto a = raw;
    PipeLineStep16(*pl, a.data(), nullptr, out.data(), nullptr, 1, false, nullptr);
    EXPECT_EQ(seen, (std::vector<uint16_t>{100, 200, 300}));
    // The new levels are subtracted in the same frame: every sample becomes 0.
    EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](uint16_t v) { return v == 0; }));

    // Windows that are no black, judged at the samples' 12 bits: lit (blue at 600, 37 8-bit counts),
    // clipped (every sample at 4095) or one colour clipped. Each is answered with the failure, the
    // levels in force kept and subtracted as before.
    const uint16_t notBlack[][3] = {{100, 200, 600}, {4095, 4095, 4095}, {100, 4095, 300}};
    for (const auto& v : notBlack) {
        SCOPED_TRACE(v[2]);
        seen.clear();
        failures.clear();
        pl->bbInitPending = 1;
        a = mosaic(v);
        PipeLineStep16(*pl, a.data(), nullptr, out.data(), nullptr, 1, false, nullptr);
        for (int i = 0; i < 8 && pl->bbInitPending; ++i) {
            a = mosaic(v);
            PipeLineStep16(*pl, a.data(), nullptr, out.data(), nullptr, 1, false, nullptr);
        }
        EXPECT_TRUE(seen.empty()) << "reported as a black balance";
        EXPECT_EQ(failures, std::vector<unsigned>{EvtBlack});
        EXPECT_EQ(pl->Param.blackBalance[0], 100);
        EXPECT_EQ(pl->Param.blackBalance[1], 200);
        EXPECT_EQ(pl->Param.blackBalance[2], 300);
    }

    // The camera subtracts its black levels itself: measured, but the frame keeps its samples.
    pl->CamBlackLevel = 1;
    a = raw;
    PipeLineStep16(*pl, a.data(), nullptr, out.data(), nullptr, 1, false, nullptr);
    EXPECT_EQ(a, raw);

    // A window outside the region measures nothing; the callback still gets the current levels.
    pl->CamBlackLevel = 0;
    pl->Param.blackBalance[0] = 5;
    pl->Param.blackBalance[1] = pl->Param.blackBalance[2] = 0;
    const zecam::RECT roi{0, 0, 4, 4};
    pl->abbWindow = zecam::RECT{2, 2, 6, 6};
    pl->bbInitPending = 1;
    seen.clear();
    a = raw;
    PipeLineStep16(*pl, a.data(), nullptr, out.data(), &roi, 1, false, nullptr);
    EXPECT_EQ(seen, (std::vector<uint16_t>{5, 0, 0}));
}

namespace {
struct Traced {
    std::vector<int> stages;
    std::vector<uint16_t> firstSample;
};
void OnTrace(int stage, int, uint32_t, int, int, void* data, int, void* ctx) {
    auto* t = static_cast<Traced*>(ctx);
    t->stages.push_back(stage);
    t->firstSample.push_back(*static_cast<const uint16_t*>(data));
}
} // namespace

TEST(RawStep16, KeptRawFrameAndTraces) {
    const int w = 8, h = 6;
    auto pl = MakePipeline<PipeLine16>(ColourModel(), kRgb48, 12, kPixRaw12);
    pl->Width = w;
    pl->Height = h;
    pl->PreserveInput = 1;
    // Black level 100 on every colour: the "B" trace sees the corrected frame (nothing corrects before
    // it, so it is still the raw frame), the demosaic's trace the black-levelled work copy.
    for (auto& b : pl->Param.blackBalance) b = 100;
    Traced t;
    PutProcessCallback(pl.get(), &OnTrace, &t);
    std::vector<uint16_t> raw(w * h, 400);
    std::vector<uint16_t> out(StrideOf<uint16_t>(w, 3) * h);
    PipeLineStep16(*pl, raw.data(), nullptr, out.data(), nullptr, 1, false, nullptr);
    EXPECT_EQ(raw, std::vector<uint16_t>(w * h, 400));
    EXPECT_EQ(t.stages, (std::vector<int>{'F', 'B', 'D'}));
    EXPECT_EQ(t.firstSample, (std::vector<uint16_t>{400, 400, 300}));
    EXPECT_EQ(out[0], 300);
}

TEST(RawStep16, WithoutOutputTheMosaicStagesStillRun) {
    const int w = 8, h = 6;
    auto pl = MakePipeline<PipeLine16>(ColourModel(), kRgb48, 12, kPixRaw12);
    pl->Width = w;
    pl->Height = h;
    pl->Dfc.FramesCount = 1;
    pl->Dfc.Accum = 1;
    Traced t;
    PutProcessCallback(pl.get(), &OnTrace, &t);
    std::vector<uint16_t> raw(w * h, 3);
    PipeLineStep16(*pl, raw.data(), nullptr, nullptr, nullptr, 1, false, nullptr);
    EXPECT_TRUE(pl->Dfc.Ready);
    EXPECT_EQ(t.stages, (std::vector<int>{'F', 'B'}));
}

TEST(RawStep16, AeWindowMarkerStaysInDepthAndInsideTheFrame) {
    // A 12-bit region frame of 6 x 4 from a 64 x 48 pipeline; the AE window reaches past it.
    const int w = 6, h = 4;
    auto pl = MakePipeline<PipeLine16>(ColourModel(), kRgb64, 12, kPixRaw12);
    pl->Width = 64;
    pl->Height = 48;
    pl->markAeWindow = 1;
    pl->aeWindow = zecam::RECT{4, 3, 40, 30};
    const zecam::RECT roi{0, 0, w, h};
    const size_t stride = StrideOf<uint16_t>(w, 4);
    std::vector<uint16_t> out(stride * h + 64, 0xABCD); // 64 samples of guard behind the frame
    for (int frame = 0; frame < 2; ++frame) {           // the first frame of every four is not marked
        std::vector<uint16_t> raw(w * h, 1000);
        PipeLineStep16(*pl, raw.data(), nullptr, out.data(), &roi, 1, false, nullptr);
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint16_t* p = &out[y * stride + 4 * x]; // rows top-down (UpsizeDown)
            const bool inside = x >= 4 && (h - 1 - y) >= 3;
            EXPECT_EQ(p[0], inside ? 4095 - 1000 : 1000) << x << "," << y;
            EXPECT_EQ(p[1], inside ? 4095 - 1000 : 1000) << x << "," << y;
        }
    for (size_t i = stride * h; i < out.size(); ++i) ASSERT_EQ(out[i], 0xABCD);
}
