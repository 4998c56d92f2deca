// The whole frame road on a 20 MP frame: the 8-bit chain (RAW8 to RGB24) and the 16-bit chain (RAW12 to
// RGB48) on one thread ("single band"), and the video road with the band workers ("all bands": the
// 8-bit frame step's Bayer road; at 16 bits the banded Bayer road and the output conversion composed
// here until the 16-bit step exists), beside OpenCV's bilinear Bayer conversion alone on the same
// frame ("_opencv").
#include "benchcheck.h"
#include "models/table/model.h"
#include "pipeline/framestep.h"
#include "pixel/bandworkers.h"
#include "pixel/bayerkernels.h"
#include "pixel/demosaic.h"
#include "pixel/framechain.h"
#include "pixel/huesat.h"
#include "pixel/levellut.h"
#include "pixel/outputconvert.h"
#include "pixel/pipeline.h"
#include "pixel/pixelformat.h"
#include "pixel/tonelut.h"
#include "pixel/wblut.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <random>
#include <vector>

using namespace zecam;
using namespace zecam::bench;

namespace {

constexpr int kW = 5472, kH = 3648;

const Model* BenchModel() {
    static Model m = [] {
        Model x("bench-colour", 0);
        x.curve = 1;
        return x;
    }();
    return &m;
}

template <typename T>
std::vector<T> RandomMosaic(unsigned bits) {
    std::vector<T> v(size_t(kW) * kH);
    std::mt19937 rng(1234);
    const uint32_t mask = (1u << bits) - 1;
    for (auto& s : v) s = static_cast<T>(rng() & mask);
    return v;
}

// A typical colour camera's settings: unequal white-balance gains, a colour matrix, bilinear demosaic.
template <typename P>
std::unique_ptr<P> MakePipeline(unsigned bits, unsigned rgbFormat, unsigned pixelFormat) {
    auto pl = std::make_unique<P>();
    pl->ModelDesc = BenchModel();
    pl->Bits = uint8_t(bits);
    pl->Width = kW;
    pl->Height = kH;
    pl->RgbFormat = uint8_t(rgbFormat);
    pl->BytesPerPixel = RgbFormatBytesPerPixel(rgbFormat);
    pl->PixelFormat = uint8_t(pixelFormat);
    pl->BayerOrder = kBayerBGGR;
    pl->pipelineOption = 1;
    PL_SetByteOrder(pl.get(), true);
    pl->Param.saturation = 128;
    pl->Param.gamma = 100;
    for (int i = 0; i < 4; ++i) pl->Param.levelHigh[i] = 255;
    const double m[9] = {1.6, -0.4, -0.2, -0.3, 1.5, -0.2, 0.1, -0.7, 1.6};
    for (int i = 0; i < 9; ++i) pl->ColorMatrix[i] = m[i];
    pl->MatrixActive = 1;
    pl->wbGain[0] = 400;
    pl->wbGain[2] = 330;
    if constexpr (sizeof(typename P::Sample) == 1) {
        BuildWbLut8(*pl);
        BuildHueSat8(*pl);
        UpdateGammaLut8(*pl);
        BuildLevelLut8Bgr(*pl);
    } else {
        BuildWbLut16(*pl);
        BuildHueSat16(*pl);
        UpdateGammaLut16(*pl);
        BuildLevelLut16Bgr(*pl);
    }
    return pl;
}

void BM_FrameChain8_Raw8ToRgb24(benchmark::State& state) {
    auto pl = MakePipeline<PipeLine8>(8, kRgb24, kPixRaw8);
    const auto mosaic = RandomMosaic<uint8_t>(8);
    auto src = mosaic;
    std::vector<uint8_t> dst(PaddedRowBytes(kW, 3, 8) * kH);
    ExpectSameAsPlainKernels<uint8_t>("FrameChain8", dst.size(), [&](std::vector<uint8_t>& out) {
        src = mosaic;
        FrameChain8(pl.get(), src.data(), out.data(), 24, kW, kH);
    });
    for (auto _ : state) {
        state.PauseTiming();
        src = mosaic; // the chain changes its input in place
        state.ResumeTiming();
        FrameChain8(pl.get(), src.data(), dst.data(), 24, kW, kH);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}

void BM_FrameChain16_Raw12ToRgb48(benchmark::State& state) {
    auto pl = MakePipeline<PipeLine16>(12, kRgb48, kPixRaw12);
    const auto mosaic = RandomMosaic<uint16_t>(12);
    auto src = mosaic;
    std::vector<uint16_t> dst(PaddedRowBytes(kW, 3, 16) / 2 * kH);
    ExpectSameAsPlainKernels<uint16_t>("FrameChain16", dst.size(), [&](std::vector<uint16_t>& out) {
        src = mosaic;
        FrameChain16(pl.get(), src.data(), reinterpret_cast<uint8_t*>(out.data()), 48, kW, kH);
    });
    for (auto _ : state) {
        state.PauseTiming();
        src = mosaic;
        state.ResumeTiming();
        FrameChain16(pl.get(), src.data(), reinterpret_cast<uint8_t*>(dst.data()), 48, kW, kH);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}

// One pass of the video road over src (changed in place) into dst.
template <typename P>
void RunRoad(P& pl, std::vector<typename P::Sample>& src, std::vector<typename P::Sample>& dst,
             size_t stride) {
    using T = typename P::Sample;
    if constexpr (sizeof(T) == 1) {
        // The 8-bit frame step's Bayer road itself.
        BayerStep8(pl, src.data(), dst.data(), nullptr, 1, false, nullptr);
    } else {
        // The banded Bayer road (white-balance tables, demosaic and band steps strip by strip over
        // the workers), then the output conversion.
        BayerBands f;
        f.mosaic = src.data();
        f.output = reinterpret_cast<uint8_t*>(dst.data());
        f.stride = stride;
        f.width = kW;
        f.height = kH;
        f.order = pl.BayerOrder;
        f.wb = pl.WbLutActive != 0;
        f.abortable = true;
        f.wide = true;
        PL_RunBayerBands(&pl, f);
        ConvertOutput16(&pl, dst.data(), nullptr, kW, kH, false, 0);
    }
}

// The video road with the band stages on the band workers (8 processors assumed: 7 workers).
template <typename P>
void BandRoad(benchmark::State& state, unsigned bits, unsigned rgbFormat, unsigned pixelFormat) {
    using T = typename P::Sample;
    auto pl = MakePipeline<P>(bits, rgbFormat, pixelFormat);
    PL_Start(pl.get(), 8);
    const auto mosaic = RandomMosaic<T>(bits);
    auto src = mosaic;
    const size_t stride = PaddedRowBytes(kW, 3, 8 * sizeof(T));
    std::vector<T> dst(stride / sizeof(T) * kH);
    {
        // The reference: the same road on the calling thread alone, with the plain loops.
        auto whole = MakePipeline<P>(bits, rgbFormat, pixelFormat);
        std::vector<T> want(dst.size(), T(0x5A));
        std::fill(dst.begin(), dst.end(), T(0x5A));
        RunRoad(*pl, src, dst, stride);
        src = mosaic;
        {
            PlainKernels plain;
            RunRoad(*whole, src, want, stride);
        }
        ExpectSame(sizeof(T) == 1 ? "BayerStep8 on the band workers" : "Bayer bands on the band workers", dst,
                   want);
    }
    for (auto _ : state) {
        state.PauseTiming();
        src = mosaic;
        state.ResumeTiming();
        RunRoad(*pl, src, dst, stride);
        benchmark::ClobberMemory();
    }
    state.counters["workers"] = pl->Bands.workerCount();
    PL_Stop(pl.get());
    state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}

void BM_FrameBands8_Raw8ToRgb24(benchmark::State& state) {
    BandRoad<PipeLine8>(state, 8, kRgb24, kPixRaw8);
}
void BM_FrameBands16_Raw12ToRgb48(benchmark::State& state) {
    BandRoad<PipeLine16>(state, 12, kRgb48, kPixRaw12);
}

void BM_FrameChain8_Raw8ToRgb24_opencv(benchmark::State& state) {
    cv::setNumThreads(1);
    auto in = RandomMosaic<uint8_t>(8);
    cv::Mat src(kH, kW, CV_8UC1, in.data());
    cv::Mat dst(kH, kW, CV_8UC3);
    // One conversion before timing, so that the output's first-touch page faults stay out of the
    // figure (the chains' outputs are written before their timing too).
    cv::cvtColor(src, dst, cv::COLOR_BayerBG2BGR);
    for (auto _ : state) {
        cv::cvtColor(src, dst, cv::COLOR_BayerBG2BGR);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}

void BM_FrameChain16_Raw12ToRgb48_opencv(benchmark::State& state) {
    cv::setNumThreads(1);
    auto in = RandomMosaic<uint16_t>(12);
    cv::Mat src(kH, kW, CV_16UC1, in.data());
    cv::Mat dst(kH, kW, CV_16UC3);
    cv::cvtColor(src, dst, cv::COLOR_BayerBG2BGR);
    for (auto _ : state) {
        cv::cvtColor(src, dst, cv::COLOR_BayerBG2BGR);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}

} // namespace

BENCHMARK(BM_FrameChain8_Raw8ToRgb24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameBands8_Raw8ToRgb24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameChain8_Raw8ToRgb24_opencv)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameChain16_Raw12ToRgb48)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameBands16_Raw12ToRgb48)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameChain16_Raw12ToRgb48_opencv)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
