// The Bayer road strip by strip and over the band workers: the vector kernels against their formulas,
// the banded frame step against the whole-frame road, and the colours of an ROI with odd origins.
#include "framefixture.h"

#include "pipeline/framestep.h"
#include "pixel/bandkernels.h"
#include "pixel/bandworkers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace frametest;

namespace {

// The colour matrix by its formula (products in 64 bits, 14 fraction bits, clamped to top), then the tone
// table when asked: what ColorAdjustBand must give, in place on an image of w x h three-sample pixels.
template <class P, class T>
void MatrixByFormula(const P& pl, std::vector<T>& img, int w, int h, int64_t top, bool bgr, bool tone) {
    const int ri = bgr ? 2 : 0, bi = bgr ? 0 : 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            T* p = &img[y * StrideOf<T>(w, 3) + 3 * x];
            const int64_t rgb[3] = {p[ri], p[1], p[bi]};
            int64_t o[3];
            for (int k = 0; k < 3; ++k)
                o[k] = std::clamp<int64_t>((rgb[0] * pl.mixMatrix[3 * k] + rgb[1] * pl.mixMatrix[3 * k + 1] +
                                            rgb[2] * pl.mixMatrix[3 * k + 2]) >>
                                               14,
                                           0, top);
            if (tone)
                for (auto& v : o) v = pl.ToneLut[v];
            p[ri] = T(o[0]);
            p[1] = T(o[1]);
            p[bi] = T(o[2]);
        }
}

} // namespace

TEST(BandKernels, VectorKernelsMatchTheFormulas) {
    std::mt19937 rng(9);
    // The 8-bit colour matrix: every width from one pixel to past two vector steps, coefficients of
    // both signs, one matrix beyond the 16-bit coefficients (the plain loop); alone and followed by the
    // tone table (gamma), which the widest build applies in the same step.
    const double matrices[3][9] = {{1.6, -0.4, -0.2, -0.3, 1.5, -0.2, 0.1, -0.7, 1.6},
                                   {-1.99, 1.99, 0.5, 1.0, -0.25, 0.75, 0.0, 0.0, -1.5},
                                   {2.5, -1.2, -0.3, -0.6, 2.2, -0.6, 0.2, -1.4, 2.2}};
    for (int limit : {0, 1, 2, 3})
        for (const auto& m : matrices)
            for (int variant = 0; variant < 4; ++variant) {
                const bool bgr = variant & 1;
                const int gamma = variant & 2 ? 70 : 100;
                g_bandSimdLimit = limit;
                auto pl = MakePipeline<PipeLine8>(ColourModel(), kRgb24, 8, kPixRaw8, bgr);
                for (int i = 0; i < 9; ++i) pl->ColorMatrix[i] = m[i];
                pl->MatrixActive = 1;
                pl->Param.gamma = gamma;
                Rebuild(*pl);
                for (int w = 1; w <= 40; ++w) {
                    const int h = 3;
                    std::vector<uint8_t> img(StrideOf<uint8_t>(w, 3) * h);
                    for (auto& v : img) v = uint8_t(rng());
                    auto want = img;
                    MatrixByFormula(*pl, want, w, h, 255, bgr, gamma != 100);
                    ColorAdjustBand(*pl, false, img.data(), w, h);
                    ASSERT_EQ(img, want) << "w " << w << " limit " << limit << " m " << m[0] << " bgr " << bgr
                                         << " gamma " << gamma;
                }
            }
    // The 16-bit colour matrix: 12-bit samples (the widest build's kernel) and 16-bit ones (past its signed
    // words: the plain loop), every width from one pixel to past two vector steps, both byte orders, alone
    // and followed by the tone table. The matrix beyond 2.0 on 16-bit samples has products past 32 bits,
    // which the formula keeps whole.
    for (int limit : {0, 1, 2, 3})
        for (unsigned bits : {12u, 16u})
            for (const auto& m : matrices)
                for (int variant = 0; variant < 4; ++variant) {
                    const bool bgr = variant & 1;
                    const int gamma = variant & 2 ? 70 : 100;
                    g_bandSimdLimit = limit;
                    auto pl = MakePipeline<PipeLine16>(ColourModel(), kRgb48, bits, kPixRaw12, bgr);
                    for (int i = 0; i < 9; ++i) pl->ColorMatrix[i] = m[i];
                    pl->MatrixActive = 1;
                    pl->Param.gamma = gamma;
                    Rebuild(*pl);
                    const int64_t top = (int64_t(1) << bits) - 1;
                    for (int w = 1; w <= 40; ++w) {
                        const int h = 2;
                        std::vector<uint16_t> img(StrideOf<uint16_t>(w, 3) * h);
                        for (auto& v : img) v = uint16_t(rng() & uint32_t(top));
                        auto want = img;
                        MatrixByFormula(*pl, want, w, h, top, bgr, gamma != 100);
                        ColorAdjustBand(*pl, false, img.data(), w, h);
                        ASSERT_EQ(img, want) << "16-bit w " << w << " bits " << bits << " limit " << limit
                                             << " m " << m[0] << " bgr " << bgr << " gamma " << gamma;
                    }
                }
    // Table look-ups of even and odd bytes, every length to past two vector steps.
    uint8_t even[256], odd[256];
    for (int i = 0; i < 256; ++i) {
        even[i] = uint8_t(rng());
        odd[i] = uint8_t(rng());
    }
    for (int limit : {0, 3})
        for (size_t n = 0; n <= 150; ++n) {
            g_bandSimdLimit = limit;
            std::vector<uint8_t> data(n + 8);
            for (auto& v : data) v = uint8_t(rng());
            auto want = data;
            for (size_t i = 0; i < n; ++i) want[i] = (i & 1 ? odd : even)[want[i]];
            LutPairs8(data.data(), n, even, odd);
            ASSERT_EQ(data, want) << n << " limit " << limit; // the bytes after n untouched
        }
    g_bandSimdLimit = 3;
}

namespace {

void Configure(PipeLine8& pl, int w, int h, bool upsizeDown) {
    pl.Width = w;
    pl.Height = h;
    pl.UpsizeDown = upsizeDown;
    pl.Param.blackBalance[0] = 9;
    pl.Param.blackBalance[2] = 4;
    pl.wbGain[0] = 300;
    pl.wbGain[2] = 380;
    const double m[9] = {1.4, -0.3, -0.1, -0.2, 1.3, -0.1, 0.0, -0.5, 1.5};
    for (int i = 0; i < 9; ++i) pl.ColorMatrix[i] = m[i];
    pl.MatrixActive = 1;
    pl.Param.gamma = 80;
    pl.Param.levelLow[1] = 10;
    pl.Param.levelHigh[2] = 240;
    pl.Param.flags = kPLFlagStoredCurve;
    pl.Param.vignetEnable = 1;
    pl.Param.vignetAmount = 40;
    pl.Param.vignetMidPoint = 0.1;
    Rebuild(pl);
}

void CountOnly(int, int, uint32_t, int, int, void*, int, void*) {}

} // namespace

TEST(BayerRoad, BandedStepEqualsTheWholeFrameRoad) {
    // Under the default band counts (1 and 3 workers on 4 and 8 processors), bands starting on odd and
    // even rows, an odd width; with the histogram counted by the bands and the one-shot white balance
    // measured between the mosaic stages. The whole-frame road runs when the caller watches the stages.
    const int w = 1447, h = 1455;
    std::vector<uint8_t> mosaic(size_t(w) * h);
    std::mt19937 rng(5);
    for (auto& v : mosaic) v = uint8_t(rng());
    struct Case {
        uint32_t cpus;
        bool upsizeDown, wbOnce;
    };
    for (const Case k :
         {Case{4, false, false}, Case{4, true, true}, Case{8, false, true}, Case{8, true, false}}) {
        auto banded = MakePipeline<PipeLine8>(ColourModel(), kRgb24, 8, kPixRaw8);
        auto whole = MakePipeline<PipeLine8>(ColourModel(), kRgb24, 8, kPixRaw8);
        for (auto* pl : {banded.get(), whole.get()}) {
            Configure(*pl, w, h, k.upsizeDown);
            pl->histogramRequest = 1;
            pl->wbInitPending = k.wbOnce;
        }
        PutProcessCallback(whole.get(), &CountOnly, nullptr);
        banded->pipelineOption = 1;
        PL_Start(banded.get(), k.cpus);
        ASSERT_EQ(banded->Bands.workerCount(), k.cpus == 8 ? 3u : 1u);
        auto a = mosaic, b = mosaic;
        std::vector<uint8_t> outBanded(StrideOf<uint8_t>(w, 3) * h), outWhole(outBanded.size());
        BayerStep8(*banded, a.data(), outBanded.data(), nullptr, 1, false, nullptr);
        BayerStep8(*whole, b.data(), outWhole.data(), nullptr, 1, false, nullptr);
        PL_Stop(banded.get());
        const std::string what = std::to_string(k.cpus) + (k.upsizeDown ? " top-down" : " bottom-up") +
                                 (k.wbOnce ? " wb once" : "");
        EXPECT_TRUE(outBanded == outWhole) << what;
        // The banded road reads the mosaic only; the one-shot white balance needs the black level on
        // the whole mosaic first, which that stage applies in place.
        if (!k.wbOnce) {
            EXPECT_TRUE(a == mosaic) << what;
        }
        EXPECT_EQ(std::memcmp(banded->histPublished, whole->histPublished, sizeof banded->histPublished), 0)
            << what;
    }
}

TEST(BayerRoad, OddRoiOriginsKeepTheColours) {
    // A frame with unequal channel gains, then ROIs cut from it at odd and even origins: away from
    // the ROI's own two-pixel border every output pixel is the full frame's pixel there.
    const int W = 40, H = 30;
    std::vector<uint8_t> mosaic(W * H);
    std::mt19937 rng(8);
    for (auto& v : mosaic) v = uint8_t(rng());
    for (BayerOrderId order : kMosaicOrders) {
        auto full = MakePipeline<PipeLine8>(ColourModel(), kRgb24, 8, kPixRaw8, true, order);
        full->Width = W;
        full->Height = H;
        full->Param.blackBalance[0] = 30; // red only
        full->wbGain[2] = 700;            // blue much stronger
        Rebuild(*full);
        auto in = mosaic;
        std::vector<uint8_t> ref(StrideOf<uint8_t>(W, 3) * H);
        BayerStep8(*full, in.data(), ref.data(), nullptr, 1, false, nullptr);
        for (const zecam::RECT roi :
             {zecam::RECT{5, 4, 25, 20}, zecam::RECT{4, 5, 24, 21}, zecam::RECT{5, 5, 25, 21}}) {
            const int w = roi.right - roi.left, h = roi.bottom - roi.top;
            auto pl = MakePipeline<PipeLine8>(ColourModel(), kRgb24, 8, kPixRaw8, true, order);
            pl->Width = W;
            pl->Height = H;
            pl->Param.blackBalance[0] = 30;
            pl->wbGain[2] = 700;
            Rebuild(*pl);
            std::vector<uint8_t> crop(w * h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) crop[y * w + x] = mosaic[(roi.top + y) * W + roi.left + x];
            std::vector<uint8_t> out(StrideOf<uint8_t>(w, 3) * h);
            BayerStep8(*pl, crop.data(), out.data(), &roi, 1, false, nullptr);
            for (int y = 2; y < h - 2; ++y)
                for (int x = 2; x < w - 2; ++x)
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ(out[y * StrideOf<uint8_t>(w, 3) + 3 * x + c],
                                  ref[(roi.top + y) * StrideOf<uint8_t>(W, 3) + 3 * (roi.left + x) + c])
                            << "order " << BayerIndex(order) << " roi " << roi.left << "," << roi.top
                            << " at " << x << "," << y << " sample " << c;
        }
    }
}
