// Pixel kernels against OpenCV's nearest equivalents, single-threaded, on the same frames in the same run.
// Each OpenCV counterpart carries our benchmark's name with the suffix "_opencv", so the ratio reads off.
#include "pixel/demosaic.h"
#include "pixel/pipeline.h"
#include "pixel/pixelformat.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <random>
#include <vector>

using namespace zecam;

namespace {

template <typename T>
std::vector<T> RandomMosaic(int w, int h, unsigned bits) {
    std::vector<T> v(static_cast<size_t>(w) * h);
    std::mt19937 rng(1234);
    const uint32_t mask = (1u << bits) - 1;
    for (auto& s : v) s = static_cast<T>(rng() & mask);
    return v;
}

template <typename P>
std::unique_ptr<P> MakePipeline(int w, int h, unsigned bits, unsigned rgbFormat) {
    auto pl = std::make_unique<P>();
    pl->Bits = static_cast<uint8_t>(bits);
    pl->Width = w;
    pl->Height = h;
    pl->RgbFormat = static_cast<uint8_t>(rgbFormat);
    pl->BytesPerPixel = RgbFormatBytesPerPixel(rgbFormat);
    pl->BayerOrder = kBayerBGGR;
    PL_SetByteOrder(pl.get(), true);
    return pl;
}

void BM_Demosaic8_Bilinear(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    auto pl = MakePipeline<PipeLine8>(w, h, 8, kRgb24);
    auto in = RandomMosaic<uint8_t>(w, h, 8);
    std::vector<uint8_t> out(PaddedRowBytes(w, 3, 8) * h);
    for (auto _ : state) {
        Demosaic8(pl.get(), 0, pl->BayerOrder, pl->ChannelTable, kDemosaicBilinear, w, h, in.data(),
                  out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
}

void BM_Demosaic8_Bilinear_opencv(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    cv::setNumThreads(1);
    auto in = RandomMosaic<uint8_t>(w, h, 8);
    cv::Mat src(h, w, CV_8UC1, in.data());
    cv::Mat dst(h, w, CV_8UC3);
    for (auto _ : state) {
        cv::cvtColor(src, dst, cv::COLOR_BayerBG2BGR);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
}

void BM_Demosaic16_Bilinear(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    auto pl = MakePipeline<PipeLine16>(w, h, 12, kRgb48);
    auto in = RandomMosaic<uint16_t>(w, h, 12);
    std::vector<uint16_t> out(PaddedRowBytes(w, 3, 16) * h / 2);
    for (auto _ : state) {
        Demosaic16(pl.get(), 0, pl->BayerOrder, pl->ChannelTable, kDemosaicBilinear, w, h, in.data(),
                   out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
}

void BM_Demosaic16_Bilinear_opencv(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    cv::setNumThreads(1);
    auto in = RandomMosaic<uint16_t>(w, h, 12);
    cv::Mat src(h, w, CV_16UC1, in.data());
    cv::Mat dst(h, w, CV_16UC3);
    for (auto _ : state) {
        cv::cvtColor(src, dst, cv::COLOR_BayerBG2BGR);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
}

void Frames(benchmark::internal::Benchmark* b) {
    b->Args({5472, 3648})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_Demosaic8_Bilinear)->Apply(Frames);
BENCHMARK(BM_Demosaic8_Bilinear_opencv)->Apply(Frames);
BENCHMARK(BM_Demosaic16_Bilinear)->Apply(Frames);
BENCHMARK(BM_Demosaic16_Bilinear_opencv)->Apply(Frames);

BENCHMARK_MAIN();
