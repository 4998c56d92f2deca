// The 8-bit frame step's Bayer road: frame size and Bayer order rules, the banded road against the
// frame chain, abort, null output, trace callbacks and the preserved input.
#include "framefixture.h"

#include "pipeline/framestep.h"
#include "pixel/bandworkers.h"
#include "pixel/calibtables.h"
#include "pixel/demosaic.h"
#include "pixel/framechain.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace frametest;

TEST(FrameStep, SizeAndBayerOrderRules) {
    auto pl = MakePipeline<PipeLine8>(ColourModel(), kRgb24, 8, kPixRaw8);
    pl->Width = 100;
    pl->Height = 75;
    int w = 0, h = 0;
    FrameStepSize(*pl, nullptr, 3, w, h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 24);
    const zecam::RECT roi{11, 4, 61, 44};
    FrameStepSize(*pl, &roi, 1, w, h);
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 40);
    // Rows: order; columns: even, top odd only (rows of the cell swapped), left odd only (columns
    // swapped), both odd. Orders as the pixel module reads them: 0 GBRG is green, red over blue, green.
    const unsigned want[4][4] = {{0, 2, 1, 3}, {1, 3, 0, 2}, {2, 0, 3, 1}, {3, 1, 2, 0}};
    const zecam::RECT rois[4] = {{2, 2, 8, 8}, {2, 1, 8, 8}, {1, 2, 8, 8}, {1, 1, 8, 8}};
    for (unsigned o = 0; o < 4; ++o)
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(BayerIndex(RoiBayerOrder(BayerOrderOf(o), &rois[r])), want[o][r]) << o << " " << r;
    EXPECT_TRUE(RoiBayerOrder(BayerOrderId::RGGB, nullptr) == BayerOrderId::RGGB);
    EXPECT_TRUE(RoiBayerOrder(BayerOrderId::None, &rois[3]) == BayerOrderId::None);
}

TEST(FrameStep, MosaicBandsFromOddRowsAndOddRegionsTakeEachSiteColoursLevel) {
    // One band worker over 6 rows: the worker's band starts on row 3. Every sample must lose the black
    // level of its colour as the whole frame's order gives it at the sample's place in the sensor, for
    // every order and every parity of the region's origin.
    const int w = 8, h = 6;
    const uint8_t levels[3] = {10, 20, 30}; // red, green, blue
    const zecam::RECT rois[4] = {
        {2, 2, 2 + w, 2 + h}, {2, 1, 2 + w, 1 + h}, {1, 2, 1 + w, 2 + h}, {1, 1, 1 + w, 1 + h}};
    for (BayerOrderId o : kMosaicOrders)
        for (const zecam::RECT& roi : rois) {
            auto pl = MakePipeline<PipeLine8>(ColourModel(), kRgb24, 8, kPixRaw8, true, o);
            pl->Width = 16;
            pl->Height = 16;
            for (int c = 0; c < 3; ++c) pl->Param.blackBalance[c] = levels[c];
            pl->Bands.Start(1);
            ASSERT_EQ(pl->Bands.activeWorkers(), 1u);
            std::vector<uint8_t> in(size_t(w) * h, 100);
            BayerStep8(*pl, in.data(), nullptr, &roi, 1, false, nullptr);
            ASSERT_EQ(pl->Bands.bandFirstRow(1), 3);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int colour = SiteColour(o, roi.top + y, roi.left + x);
                    EXPECT_EQ(in[size_t(y) * w + x], 100 - levels[colour])
                        << "order " << BayerIndex(o) << " origin " << roi.left << "," << roi.top << " at "
                        << x << "," << y;
                }
        }
}

TEST(FrameStep, BandedRoadEqualsTheChain) {
    // A frame large enough for band workers: the Bayer road (bands in parallel, some starting on odd
    // rows) gives the chain's image.
    const int w = 1030, h = 1022;
    auto step = MakePipeline<PipeLine8>(ColourModel(), kRgb24, 8, kPixRaw8);
    auto chain = MakePipeline<PipeLine8>(ColourModel(), kRgb24, 8, kPixRaw8);
    for (auto* pl : {step.get(), chain.get()}) {
        pl->Width = w;
        pl->Height = h;
        pl->Param.blackBalance[0] = 9;
        pl->wbGain[2] = 380;
        const double m[9] = {1.4, -0.3, -0.1, -0.2, 1.3, -0.1, 0.0, -0.5, 1.5};
        for (int i = 0; i < 9; ++i) pl->ColorMatrix[i] = m[i];
        pl->MatrixActive = 1;
        pl->Param.gamma = 80;
        pl->Param.levelLow[1] = 10;
        pl->Param.flags = kPLFlagStoredCurve;
        Rebuild(*pl);
    }
    step->pipelineOption = 1;
    PL_Start(step.get(), 8);
    ASSERT_GT(step->Bands.workerCount(), 0u);
    std::vector<uint8_t> mosaic(size_t(w) * h);
    std::mt19937 rng(5);
    for (auto& v : mosaic) v = uint8_t(rng());
    auto a = mosaic, b = mosaic;
    std::vector<uint8_t> outStep(StrideOf<uint8_t>(w, 3) * h), outChain(outStep.size());
    BayerStep8(*step, a.data(), outStep.data(), nullptr, 1, true, nullptr);
    FrameChain8(chain.get(), b.data(), outChain.data(), 24, w, h);
    PL_Stop(step.get());
    EXPECT_TRUE(outStep == outChain);
}

namespace {
struct Trace {
    std::vector<int> stages;
};
void OnTrace(int stage, int, uint32_t fourcc, int, int, void*, int, void* ctx) {
    EXPECT_EQ(fourcc, kFourCCYYYY);
    static_cast<Trace*>(ctx)->stages.push_back(stage);
}
} // namespace

TEST(FrameStep, AbortNullOutputTraceAndPreservedInput) {
    const int w = 8, h = 6;
    // Null output: the raw stages run (a dark capture completes), nothing after them.
    {
        auto pl = MakePipeline<PipeLine8>(ColourModel(), kRgb24, 8, kPixRaw8);
        pl->Width = w;
        pl->Height = h;
        Trace trace;
        PutProcessCallback(pl.get(), &OnTrace, &trace);
        pl->Dfc.FramesCount = 1;
        pl->Dfc.Accum = 1;
        std::vector<uint8_t> in(w * h, 3);
        BayerStep8(*pl, in.data(), nullptr, nullptr, 0, false, nullptr);
        EXPECT_TRUE(pl->Dfc.Ready);
        EXPECT_EQ(trace.stages, (std::vector<int>{70, 66}));
    }
    // Abort before the calibration: stage 70 only, the output untouched.
    {
        auto pl = MakePipeline<PipeLine8>(ColourModel(), kRgb24, 8, kPixRaw8);
        pl->Width = w;
        pl->Height = h;
        Trace trace;
        PutProcessCallback(pl.get(), &OnTrace, &trace);
        pl->Interrupted = 1;
        std::vector<uint8_t> in(w * h, 3), out(StrideOf<uint8_t>(w, 3) * h, 0xEE);
        BayerStep8(*pl, in.data(), out.data(), nullptr, 0, false, nullptr);
        EXPECT_EQ(trace.stages, (std::vector<int>{70}));
        EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0xEE));
    }
    // PreserveInput with the linear table: the input stays, the output has the table applied.
    {
        auto pl = MakePipeline<PipeLine8>(ColourModel(), kRgb24, 8, kPixRaw8);
        pl->Width = w;
        pl->Height = h;
        pl->PreserveInput = 1;
        static uint8_t linear[256];
        for (int i = 0; i < 256; ++i) linear[i] = uint8_t(255 - i);
        pl->LinearTable = linear;
        pl->Param.marker = kPLMarkerLinear;
        std::vector<uint8_t> in(w * h, 40), out(StrideOf<uint8_t>(w, 3) * h);
        BayerStep8(*pl, in.data(), out.data(), nullptr, 0, false, nullptr);
        EXPECT_EQ(in, std::vector<uint8_t>(w * h, 40));
        EXPECT_EQ(out[0], 215);
    }
}

// A preserved input with the software black level, on the banded road (whose band steps only read the
// mosaic: no copy of it is made) and on the whole-frame road (the black level writes a copy): the image
// is that of the same frame not preserved, byte for byte, and the input is left as it was.
TEST(FrameStep, PreservedInputGivesTheSameImage) {
    const int w = 70, h = 52;
    struct Case {
        const char* name;
        uint8_t demosaic;
        bool copies;
    };
    const Case cases[] = {{"banded", 0, false}, {"whole frame", kDemosaicAHD, true}};
    std::vector<uint8_t> mosaic(size_t(w) * h);
    std::mt19937 rng(11);
    for (auto& v : mosaic) v = uint8_t(rng());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> images[2];
        for (int preserve = 0; preserve < 2; ++preserve) {
            auto pl = MakePipeline<PipeLine8>(ColourModel(), kRgb24, 8, kPixRaw8);
            pl->Width = w;
            pl->Height = h;
            pl->Param.blackBalance[0] = 9;
            pl->Param.blackBalance[2] = 4;
            pl->Param.videoDemosaic = c.demosaic;
            pl->Param.stillDemosaic = c.demosaic;
            pl->PreserveInput = uint8_t(preserve);
            Rebuild(*pl);
            std::vector<uint8_t> in = mosaic;
            images[preserve].assign(StrideOf<uint8_t>(w, 3) * h, 0);
            BayerStep8(*pl, in.data(), images[preserve].data(), nullptr, 0, false, nullptr);
            if (preserve) {
                EXPECT_TRUE(in == mosaic);
                EXPECT_EQ(pl->StepWork.capacity() != 0, c.copies);
            }
        }
        EXPECT_TRUE(images[0] == images[1]);
    }
}

TEST(FrameStep, AeWindowMarkerCadenceAndClipping) {
    auto pl = MakePipeline<PipeLine8>(ColourModel(), kGray8, 8, kPixRaw8);
    pl->Width = 64;
    pl->Height = 48; // the pipeline's frame; the frames below are smaller (ROI)
    pl->markAeWindow = 1;
    pl->aeWindow = zecam::RECT{1, 1, 3, 2};
    const int w = 5, h = 3;
    const size_t stride = StrideOf<uint8_t>(w, 1);
    std::vector<int> marked;
    for (int frame = 0; frame < 6; ++frame) {
        std::vector<uint8_t> out(stride * h, 0x0F);
        MarkAeWindow(*pl, out.data(), w, h);
        int inverted = 0;
        for (size_t i = 0; i < out.size(); ++i) inverted += out[i] == 0xF0;
        marked.push_back(inverted);
        if (inverted) {
            // Picture row 1 is memory row h - 2; columns 1 and 2 only.
            EXPECT_EQ(out[(h - 2) * stride + 1], 0xF0);
            EXPECT_EQ(out[(h - 2) * stride + 2], 0xF0);
        }
    }
    EXPECT_EQ(marked, (std::vector<int>{0, 2, 2, 2, 0, 2}));
    // A window reaching past the frame is clipped to it: only the frame's bytes change.
    pl->aeWindow = zecam::RECT{2, 0, 40, 30};
    pl->aeMarkCounter = 1;
    std::vector<uint8_t> out(stride * h + 16, 0x0F);
    MarkAeWindow(*pl, out.data(), w, h);
    for (size_t i = stride * h; i < out.size(); ++i) EXPECT_EQ(out[i], 0x0F);
    EXPECT_EQ(out[0 * stride + 4], 0xF0);
    EXPECT_EQ(out[0 * stride + 5], 0x0F); // row padding
}
