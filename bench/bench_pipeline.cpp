// Pipeline controller: software binning and in-place unpacking on a 20 MP frame, and the band pool's
// scaling with its worker count on one band kernel (a table lookup over an RGB24 image). The binning
// bench also runs OpenCV's area resize of the same frame in turns with ours, the nearest equivalent of an
// average bin.
#include "benchcheck.h"
#include "pipeline/softbin.h"
#include "pipeline/unpack.h"
#include "pixel/bandpool.h"
#include "pixel/pixelformat.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

using namespace zecam;
using namespace zecam::bench;

namespace {

constexpr int kW = 5472, kH = 3648; // 19.96 MP

template <typename T>
std::vector<T> Random(size_t n, uint32_t mask) {
    std::vector<T> v(n);
    std::mt19937 rng(42);
    for (auto& s : v) s = static_cast<T>(rng() & mask);
    return v;
}

// The binned frame from its definition: each output sample from its N x N block of one colour phase
// (Bayer: every second row and column of a 2N x 2N block).
template <typename T>
std::vector<T> ReferenceBin(const std::vector<T>& in, unsigned n, uint8_t method, bool bayer,
                            uint32_t maxValue) {
    const uint32_t ow = BinnedSize(kW, n), oh = BinnedSize(kH, n);
    std::vector<T> out(size_t(ow) * oh);
    for (uint32_t y = 0; y < oh; ++y)
        for (uint32_t x = 0; x < ow; ++x) {
            uint64_t sum = 0;
            for (unsigned a = 0; a < n; ++a)
                for (unsigned b = 0; b < n; ++b) {
                    const size_t r = bayer ? 2 * n * (y / 2) + (y % 2) + 2 * a : n * y + a;
                    const size_t c = bayer ? 2 * n * (x / 2) + (x % 2) + 2 * b : n * x + b;
                    sum += in[r * kW + c];
                }
            const uint64_t v = method == kBinSaturatingSum ? std::min<uint64_t>(sum, maxValue)
                               : method == kBinPlainSum    ? sum % (uint64_t(1) << (8 * sizeof(T)))
                                                           : sum / (n * n);
            out[size_t(y) * ow + x] = static_cast<T>(v);
        }
    return out;
}

template <typename T>
void CheckBin(const std::vector<T>& frame, unsigned n, uint8_t method, uint8_t format, bool bayer,
              uint32_t maxValue) {
    std::vector<T> got = frame;
    DigitalBinFrame(got.data(), kW, kH, uint8_t(n), method, format, bayer);
    got.resize(size_t(BinnedSize(kW, n)) * BinnedSize(kH, n));
    ExpectSame("DigitalBinFrame", got, ReferenceBin(frame, n, method, bayer, maxValue));
}

// Binning and unpacking work the same whatever the sample values, so the buffer is reused in place.
void BM_DigitalBin(benchmark::State& state) {
    const auto n = static_cast<uint8_t>(state.range(0));
    const auto method = static_cast<uint8_t>(state.range(1));
    const bool bayer = state.range(2) != 0;
    auto frame = Random<uint16_t>(size_t(kW) * kH, 0xFFF);
    CheckBin(frame, n, method, kPixRaw12, bayer, 0xFFF);
    for (auto _ : state) {
        DigitalBinFrame(frame.data(), kW, kH, n, method, kPixRaw12, bayer);
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 2);
}
BENCHMARK(BM_DigitalBin)
    ->ArgNames({"n", "method", "bayer"})
    ->Args({2, 0x80, 0})
    ->Args({2, 0x80, 1})
    ->Args({2, 0x00, 1})
    ->Args({3, 0x80, 1})
    ->Args({4, 0x80, 1})
    ->Args({8, 0x80, 1})
    ->Unit(benchmark::kMillisecond);

void BM_DigitalBin8(benchmark::State& state) {
    const auto n = static_cast<uint8_t>(state.range(0));
    auto frame = Random<uint8_t>(size_t(kW) * kH, 0xFF);
    CheckBin(frame, n, kBinAverage, kPixRaw8, false, 0xFF);
    for (auto _ : state) {
        DigitalBinFrame(frame.data(), kW, kH, n, 0x80, kPixRaw8, false);
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_DigitalBin8)->ArgName("n")->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

// Our average bin of the monochrome frame (in place, the frame restored untimed before each call) and
// OpenCV's area resize of the same frame into a preallocated output, in turns (the ratio is the counter
// "ours_per_opencv").
void BM_DigitalBin_vs_opencv(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto original = Random<uint16_t>(size_t(kW) * kH, 0xFFF);
    auto frame = original;
    const auto theirs = original;
    cv::Mat in(kH, kW, CV_16UC1, const_cast<uint16_t*>(theirs.data()));
    cv::Mat out(kH / n, kW / n, CV_16UC1);
    cv::setNumThreads(1);
    Paired(
        state, "opencv", PairClock::kThread,
        [&] { std::copy(original.begin(), original.end(), frame.begin()); },
        [&] { DigitalBinFrame(frame.data(), kW, kH, uint8_t(n), kBinAverage, kPixRaw12, false); },
        [&] { cv::resize(in, out, cv::Size(kW / n, kH / n), 0, 0, cv::INTER_AREA); });
    state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 2);
}
BENCHMARK(BM_DigitalBin_vs_opencv)
    ->ArgName("n")
    ->Arg(2)
    ->Arg(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Unpacking from the layouts of unpack.h, byte by byte; the trailer lands after the samples.
void CheckUnpack(uint8_t format, const std::vector<uint8_t>& buffer, size_t pixels, uint32_t trailer) {
    std::vector<uint8_t> got = buffer;
    UnpackInPlace(format, got.data(), pixels, trailer, got.size());
    std::vector<uint8_t> want = buffer;
    const uint8_t* p = buffer.data();
    auto put = [&](size_t i, uint32_t v) {
        want[2 * i] = uint8_t(v);
        want[2 * i + 1] = uint8_t(v >> 8);
    };
    if (format == kPixRaw12Pack) {
        for (size_t g = 0; g < pixels / 2; ++g) {
            put(2 * g, p[3 * g] + 256u * (p[3 * g + 1] & 0xF));
            put(2 * g + 1, (p[3 * g + 1] >> 4) + 16u * p[3 * g + 2]);
        }
    } else {
        const unsigned bytes = format == kPixRaw10Pack ? 5 : 7, bits = format == kPixRaw10Pack ? 10 : 14;
        for (size_t g = 0; g < pixels / 4; ++g) {
            uint64_t v = 0;
            for (unsigned i = 0; i < bytes; ++i) v = v << 8 | p[g * bytes + i];
            for (unsigned k = 0; k < 4; ++k) put(4 * g + k, uint32_t(v >> (bits * k)) & ((1u << bits) - 1));
        }
    }
    const size_t packed = PackedBytes(format, pixels);
    std::copy(p + packed, p + packed + trailer, want.begin() + 2 * pixels);
    ExpectSame("UnpackInPlace", got, want, [&](size_t i) { return i < 2 * pixels + trailer; });
}

void BM_Unpack(benchmark::State& state) {
    const auto format = static_cast<uint8_t>(state.range(0));
    const size_t pixels = size_t(kW) * kH;
    std::vector<uint8_t> buffer(2 * pixels + 64);
    std::mt19937 rng(3);
    for (auto& b : buffer) b = static_cast<uint8_t>(rng());
    CheckUnpack(format, buffer, pixels, 52);
    for (auto _ : state) {
        UnpackInPlace(format, buffer.data(), pixels, 52, buffer.size());
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(PackedBytes(format, pixels)));
}
BENCHMARK(BM_Unpack)
    ->ArgName("format")
    ->Arg(kPixRaw10Pack)
    ->Arg(kPixRaw12Pack)
    ->Arg(kPixRaw14Pack)
    ->Unit(benchmark::kMillisecond);

struct LutJob {
    uint8_t* image;
    size_t stride;
    const uint8_t* lut;
    static void Run(void* ctx, unsigned, int first, int rows) {
        auto& j = *static_cast<LutJob*>(ctx);
        for (int y = first; y < first + rows; ++y) {
            uint8_t* p = j.image + size_t(y) * j.stride;
            for (size_t x = 0; x < j.stride; ++x) p[x] = j.lut[p[x]];
        }
    }
};

// Threads = workers + the dispatching thread.
void BM_BandPoolScaling(benchmark::State& state) {
    const auto workers = static_cast<unsigned>(state.range(0));
    const size_t stride = size_t(kW) * 3;
    std::vector<uint8_t> image(stride * kH, 9);
    uint8_t lut[256];
    for (int i = 0; i < 256; ++i) lut[i] = static_cast<uint8_t>(255 - i);
    BandPool pool;
    pool.Start(workers);
    static bool checked = false; // one check for every worker count
    if (!checked) {
        checked = true;
        // Every band done, each byte once through the table.
        auto check = Random<uint8_t>(image.size(), 0xFF), want = check;
        for (auto& v : want) v = lut[v];
        LutJob once{check.data(), stride, lut};
        pool.Run(kH, &LutJob::Run, &once);
        ExpectSame("BandPool", check, want);
    }
    LutJob job{image.data(), stride, lut};
    for (auto _ : state) {
        pool.Run(kH, &LutJob::Run, &job);
        benchmark::DoNotOptimize(image.data());
    }
    pool.Stop();
    state.counters["threads"] = double(workers + 1);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}
void PoolArgs(benchmark::internal::Benchmark* b) {
    const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned w = 0; w <= std::min(kMaxBandWorkers, cpus - 1); ++w) b->Arg(w);
}
BENCHMARK(BM_BandPoolScaling)
    ->ArgName("workers")
    ->Apply(PoolArgs)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
