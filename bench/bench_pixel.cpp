// Pixel kernels against OpenCV's nearest equivalents, single-threaded, on the same frames in the same run.
// Each OpenCV counterpart carries our benchmark's name with the suffix "_opencv"; the "_vs_opencv" cases run
// both in turns and print the ratio; the demosaic and Bayer export cases do so once per vector level of our
// kernels that the processor has (suffix "/avx512", "/avx2", "/ssse3", "/scalar"), so that a processor with
// the widest also times the narrower builds. Every side is called once before its timing.
#include "benchcheck.h"
#include "opencvpath.h"
#include "pixel/demosaic.h"
#include "pixel/outputconvert.h"
#include "pixel/pipeline.h"
#include "pixel/pixelformat.h"

#include <zecam.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace zecam;
using namespace zecam::bench;

namespace {

template <typename T>
std::vector<T> RandomMosaic(int w, int h, unsigned bits) {
    std::vector<T> v(static_cast<size_t>(w) * h);
    std::mt19937 rng(1234);
    const uint32_t mask = (1u << bits) - 1;
    for (auto& s : v) s = static_cast<T>(rng() & mask);
    return v;
}

// Each benchmark runs on a 20 MP and a 1920 x 1080 frame; its output is checked on the smaller one.
bool CheckedSize(int w, int h) {
    return int64_t(w) * h <= 1920 * 1080;
}

template <typename P>
std::unique_ptr<P> MakePipeline(int w, int h, unsigned bits, unsigned rgbFormat) {
    auto pl = std::make_unique<P>();
    pl->Bits = static_cast<uint8_t>(bits);
    pl->Width = w;
    pl->Height = h;
    pl->RgbFormat = static_cast<uint8_t>(rgbFormat);
    pl->BytesPerPixel = RgbFormatBytesPerPixel(rgbFormat);
    pl->BayerOrder = BayerOrderId::BGGR;
    PL_SetByteOrder(pl.get(), true);
    return pl;
}

void BM_Demosaic8_Bilinear(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    auto pl = MakePipeline<PipeLine8>(w, h, 8, kRgb24);
    auto in = RandomMosaic<uint8_t>(w, h, 8);
    std::vector<uint8_t> out(PaddedRowBytes(w, 3, 8) * h);
    if (CheckedSize(w, h))
        ExpectSameAsPlainKernels<uint8_t>("Demosaic8", out.size(), [&](std::vector<uint8_t>& o) {
            Demosaic8(pl.get(), 0, pl->BayerOrder, pl->ChannelTable, kDemosaicBilinear, w, h, in.data(),
                      o.data());
        });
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
    cv::cvtColor(src, dst, cv::COLOR_BayerBG2BGR); // the output's pages touched before timing
    for (auto _ : state) {
        cv::cvtColor(src, dst, cv::COLOR_BayerBG2BGR);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
}

// Our bilinear demosaic and OpenCV's Bayer conversion of the same mosaic in turns (the ratio).
template <typename P>
void BM_DemosaicBilinear_vs_opencv(benchmark::State& state) {
    using T = typename P::Sample;
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    constexpr bool eight = sizeof(T) == 1;
    cv::setNumThreads(1);
    auto pl = MakePipeline<P>(w, h, eight ? 8 : 12, eight ? kRgb24 : kRgb48);
    auto in = RandomMosaic<T>(w, h, eight ? 8 : 12);
    std::vector<T> out(PaddedRowBytes(w, 3, 8 * sizeof(T)) / sizeof(T) * h);
    cv::Mat src(h, w, eight ? CV_8UC1 : CV_16UC1, in.data());
    cv::Mat dst(h, w, eight ? CV_8UC3 : CV_16UC3);
    Paired(
        state, "opencv",
        [&] {
            if constexpr (eight)
                Demosaic8(pl.get(), 0, pl->BayerOrder, pl->ChannelTable, kDemosaicBilinear, w, h, in.data(),
                          out.data());
            else
                Demosaic16(pl.get(), 0, pl->BayerOrder, pl->ChannelTable, kDemosaicBilinear, w, h, in.data(),
                           out.data());
        },
        [&] { cv::cvtColor(src, dst, cv::COLOR_BayerBG2BGR); });
    state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
}

void BM_Demosaic16_Bilinear(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    auto pl = MakePipeline<PipeLine16>(w, h, 12, kRgb48);
    auto in = RandomMosaic<uint16_t>(w, h, 12);
    std::vector<uint16_t> out(PaddedRowBytes(w, 3, 16) * h / 2);
    if (CheckedSize(w, h))
        ExpectSameAsPlainKernels<uint16_t>("Demosaic16", out.size(), [&](std::vector<uint16_t>& o) {
            Demosaic16(pl.get(), 0, pl->BayerOrder, pl->ChannelTable, kDemosaicBilinear, w, h, in.data(),
                       o.data());
        });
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
    cv::cvtColor(src, dst, cv::COLOR_BayerBG2BGR);
    for (auto _ : state) {
        cv::cvtColor(src, dst, cv::COLOR_BayerBG2BGR);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
}

// The public Bayer export (RGGB; bits 8 into 24-bit BGR, 12 into 48-bit or into 24-bit BGR) and OpenCV's
// Bayer conversion of the same mosaic (for 12 into 24 bits followed by its scaling into bytes) in turns
// (Paired: "ours_per_opencv" is the ratio).
void BM_DeBayerV2_vs_opencv(benchmark::State& state) {
    const int bits = static_cast<int>(state.range(0));
    const int w = static_cast<int>(state.range(1)), h = static_cast<int>(state.range(2));
    const int outputBits = static_cast<int>(state.range(3));
    cv::setNumThreads(1);
    const bool deep = bits > 8, wide = outputBits == 48;
    auto in8 = RandomMosaic<uint8_t>(deep ? 1 : w, deep ? 1 : h, 8);
    auto in16 = RandomMosaic<uint16_t>(deep ? w : 1, deep ? h : 1, unsigned(bits));
    const void* input = deep ? static_cast<const void*>(in16.data()) : in8.data();
    cv::Mat src(h, w, deep ? CV_16UC1 : CV_8UC1, const_cast<void*>(input));
    cv::Mat dst(h, w, deep ? CV_16UC3 : CV_8UC3), bytes(h, w, CV_8UC3);
    std::vector<uint8_t> out(PaddedRowBytes(size_t(w), 3, wide ? 16 : 8) * size_t(h));
    const unsigned rggb = unsigned('R') | unsigned('G') << 8 | unsigned('G') << 16 | unsigned('B') << 24;
    Paired(
        state, "opencv",
        [&] { Zecam_deBayerV2(rggb, w, h, input, out.data(), uint8_t(bits), uint8_t(outputBits)); },
        [&] {
            cv::cvtColor(src, dst, cv::COLOR_BayerBG2BGR);
            if (deep && !wide) dst.convertTo(bytes, CV_8U, 1.0 / (1 << (bits - 8)));
        });
    state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
}

// The public Bayer export of a 12-bit mosaic into 24-bit BGR, its first call on a new thread against a
// warm call on this thread (the output written once before, as a caller's buffer is): whatever the export
// keeps or touches for the first time on a thread shows in the first call. Both timed on their thread's
// processor clock (system time included); "first_per_warm" is the median ratio.
void BM_DeBayerV2_FirstCall(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    auto in = RandomMosaic<uint16_t>(w, h, 12);
    std::vector<uint8_t> out(PaddedRowBytes(size_t(w), 3, 8) * size_t(h));
    const unsigned rggb = unsigned('R') | unsigned('G') << 8 | unsigned('G') << 16 | unsigned('B') << 24;
    auto call = [&] { Zecam_deBayerV2(rggb, w, h, in.data(), out.data(), 12, 24); };
    call();
    std::vector<double> ratios;
    double firstTotal = 0, warmTotal = 0;
    for (auto _ : state) {
        double first = 0;
        std::thread fresh([&] {
            const double t0 = PairSeconds(PairClock::kThread);
            call();
            first = PairSeconds(PairClock::kThread) - t0;
        });
        fresh.join();
        const double t0 = PairSeconds(PairClock::kThread);
        call();
        const double warm = PairSeconds(PairClock::kThread) - t0;
        benchmark::ClobberMemory();
        state.SetIterationTime(first);
        firstTotal += first;
        warmTotal += warm;
        ratios.push_back(first / warm);
    }
    std::sort(ratios.begin(), ratios.end());
    const size_t n = ratios.size();
    state.counters["first_ms"] = 1000 * firstTotal / double(n);
    state.counters["warm_ms"] = 1000 * warmTotal / double(n);
    state.counters["first_per_warm"] = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
}

// Output conversion: one step at a time on an rgb24 (8-bit) or rgb48 (12-bit) image, against OpenCV's
// nearest operation on the same image.
enum ConvertStep { kNegative, kMirror, kFlip, kRotate90, kRotate180, kPseudo };

template <typename P>
void SetupStep(P* pl, ConvertStep step) {
    pl->Param.flags = 0;
    pl->Param.mirror = 0;
    pl->PseudoActive = 0;
    switch (step) {
    case kNegative:
        pl->Param.flags = kPLFlagNegative;
        break;
    case kMirror:
        pl->Param.mirror = 1;
        break;
    case kFlip:
        pl->Param.mirror = 2;
        break;
    case kRotate90:
        pl->Param.flags = kPLFlagRotate90;
        break;
    case kRotate180:
        pl->Param.flags = kPLFlagRotate180;
        break;
    case kPseudo:
        pl->PseudoActive = 1;
        if constexpr (sizeof(typename P::Sample) == 1) {
            // A palette and luminance weights that tell the samples apart.
            for (int i = 0; i < 256; ++i) {
                pl->Pseudo8[0][i] = uint8_t(i);
                pl->Pseudo8[1][i] = uint8_t(255 - i);
                pl->Pseudo8[2][i] = uint8_t(i ^ 0x55);
            }
            const double weight[3] = {0.299, 0.587, 0.114};
            for (int c = 0; c < 3; ++c)
                for (size_t v = 0; v < std::size(pl->LumaWeights[c]); ++v)
                    pl->LumaWeights[c][v] = v * weight[c];
        }
        break;
    }
}

// The output conversion's step from its definition, pixel by pixel from the upright image img (w x h,
// three samples a pixel, rows padded as the pipeline pads them); the result has the turned shape for a
// quarter turn. Samples outside the pixels (row padding) are left as in img.
template <typename T, typename P>
std::vector<T> ReferenceStep(ConvertStep step, const P& pl, const std::vector<T>& img, int w, int h) {
    const size_t stride = PaddedRowBytes(w, 3, 8 * sizeof(T)) / sizeof(T);
    const T maxV = T((1u << pl.Bits) - 1);
    std::vector<T> out = img;
    const bool turn = step == kRotate90;
    const int ow = turn ? h : w, oh = turn ? w : h;
    const size_t ostride = PaddedRowBytes(ow, 3, 8 * sizeof(T)) / sizeof(T);
    for (int r = 0; r < oh; ++r)
        for (int c = 0; c < ow; ++c) {
            // The source pixel of result pixel (r, c).
            int sr = r, sc = c;
            if (step == kMirror) sc = w - 1 - c;
            if (step == kFlip) sr = h - 1 - r;
            if (step == kRotate180) sr = h - 1 - r, sc = w - 1 - c;
            if (step == kRotate90) sr = c, sc = w - 1 - r; // (r, c) goes to (w - 1 - c, r)
            const T* s = &img[size_t(sr) * stride + size_t(sc) * 3];
            T* d = &out[size_t(r) * ostride + size_t(c) * 3];
            for (int k = 0; k < 3; ++k) d[k] = s[k];
            if (step == kNegative)
                for (int k = 0; k < 3; ++k) d[k] = s[k] > maxV ? T(0) : T(maxV - s[k]);
            if (step == kPseudo) {
                const auto& lw = pl.LumaWeights;
                const size_t last = std::size(lw[0]) - 1;
                const int iR = pl.ColorBGR ? 2 : 0, iB = 2 - iR;
                const double l = lw[0][std::min<size_t>(s[iR], last)] + lw[1][std::min<size_t>(s[1], last)] +
                                 lw[2][std::min<size_t>(s[iB], last)];
                const uint32_t index = std::min<uint32_t>(uint32_t(l), maxV);
                d[iR] = pl.Pseudo8[0][index];
                d[1] = pl.Pseudo8[1][index];
                d[iB] = pl.Pseudo8[2][index];
            }
        }
    return out;
}

// One conversion of a copy of img, against ReferenceStep, in the pixels of the result.
template <typename T, typename P, typename Convert>
void CheckStep(const char* what, ConvertStep step, const P& pl, const std::vector<T>& img, int w, int h,
               Convert convert) {
    std::vector<T> got = img;
    convert(got);
    const std::vector<T> want = ReferenceStep(step, pl, img, w, h);
    const int ow = step == kRotate90 ? h : w;
    const size_t ostride = PaddedRowBytes(ow, 3, 8 * sizeof(T)) / sizeof(T);
    const size_t rows = size_t(step == kRotate90 ? w : h);
    ExpectSame(what, got, want, [&](size_t i) { return i / ostride < rows && i % ostride < size_t(ow) * 3; });
}

// The OpenCV side of a conversion step on a w x h image of the given depth: step() runs it once (its own
// image and output, made and touched by the first call).
class OpenCvStep {
public:
    OpenCvStep(ConvertStep step, int w, int h, int depth)
        : m_step(step), m_src(h, w, depth == 8 ? CV_8UC3 : CV_16UC3), m_lut(1, 256, CV_8UC3) {
        cv::randu(m_src, 0, depth == 8 ? 255 : 4095);
        cv::randu(m_lut, 0, 255);
    }
    void operator()() {
        switch (m_step) {
        case kNegative:
            cv::bitwise_not(m_src, m_src);
            break;
        case kMirror:
            cv::flip(m_src, m_dst, 1);
            break;
        case kFlip:
            cv::flip(m_src, m_dst, 0);
            break;
        case kRotate90:
            cv::rotate(m_src, m_dst, cv::ROTATE_90_CLOCKWISE);
            break;
        case kRotate180:
            cv::rotate(m_src, m_dst, cv::ROTATE_180);
            break;
        case kPseudo:
            // Luminance, then a palette lookup (8-bit only).
            cv::cvtColor(m_src, m_gray, cv::COLOR_BGR2GRAY);
            cv::cvtColor(m_gray, m_dst, cv::COLOR_GRAY2BGR);
            cv::LUT(m_dst, m_lut, m_dst);
            break;
        }
    }

private:
    ConvertStep m_step;
    cv::Mat m_src, m_lut, m_dst, m_gray;
};

// One conversion step of ours (in place on the pipeline's image, as the frame road runs it) and OpenCV's
// nearest operation in turns, both warmed (Paired: "ours_per_opencv" is the ratio).
template <typename P, ConvertStep Step>
void ConvertOutputPaired(benchmark::State& state) {
    using T = typename P::Sample;
    constexpr bool eight = sizeof(T) == 1;
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    cv::setNumThreads(1);
    auto pl = MakePipeline<P>(w, h, eight ? 8 : 12, eight ? kRgb24 : kRgb48);
    SetupStep(pl.get(), Step);
    const size_t bytes = ScratchNeed(w, h, 3, 8 * sizeof(T));
    auto img = RandomMosaic<T>(static_cast<int>(bytes / sizeof(T)), 1, eight ? 8 : 12);
    auto convert = [&](std::vector<T>& o, int cw, int ch) {
        if constexpr (eight)
            ConvertOutput8(pl.get(), o.data(), nullptr, cw, ch, false, bytes);
        else
            ConvertOutput16(pl.get(), o.data(), nullptr, cw, ch, false, 0, 0, bytes);
    };
    if (CheckedSize(w, h))
        CheckStep(eight ? "ConvertOutput8" : "ConvertOutput16", Step, *pl, img, w, h,
                  [&](std::vector<T>& o) { convert(o, w, h); });
    OpenCvStep theirs(Step, w, h, eight ? 8 : 16);
    // A quarter turn exchanges the sizes; turning back and forth keeps the image the same shape.
    bool turned = false;
    Paired(
        state, "opencv",
        [&] {
            convert(img, turned ? h : w, turned ? w : h);
            turned = Step == kRotate90 && !turned;
        },
        theirs);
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

BENCHMARK(BM_DeBayerV2_FirstCall)
    ->Args({5472, 3648})
    ->Args({1920, 1080})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

#define ZECAM_CONVERT_BENCH(depth, pipeline, step, name)                                                     \
    BENCHMARK_TEMPLATE(ConvertOutputPaired, pipeline, step)                                                  \
        ->Name("BM_ConvertOutput" #depth "_" name "_vs_opencv")                                              \
        ->Apply(Frames)                                                                                      \
        ->UseManualTime();
ZECAM_CONVERT_BENCH(8, PipeLine8, kNegative, "Negative")
ZECAM_CONVERT_BENCH(8, PipeLine8, kMirror, "Mirror")
ZECAM_CONVERT_BENCH(8, PipeLine8, kFlip, "Flip")
ZECAM_CONVERT_BENCH(8, PipeLine8, kRotate90, "Rotate90")
ZECAM_CONVERT_BENCH(8, PipeLine8, kRotate180, "Rotate180")
ZECAM_CONVERT_BENCH(8, PipeLine8, kPseudo, "Pseudo")
ZECAM_CONVERT_BENCH(16, PipeLine16, kNegative, "Negative")
ZECAM_CONVERT_BENCH(16, PipeLine16, kMirror, "Mirror")
ZECAM_CONVERT_BENCH(16, PipeLine16, kRotate90, "Rotate90")
ZECAM_CONVERT_BENCH(16, PipeLine16, kRotate180, "Rotate180")

// The paired cases once per vector level of our kernels that this processor has ("<name>/avx2/..."),
// OpenCV choosing its own code path in each (OPENCV_CPU_DISABLE narrows it to a narrower processor's:
// opencvpath.h).
int main(int argc, char** argv) {
    for (auto* b :
         RegisterLevels("BM_Demosaic8_Bilinear_vs_opencv", BM_DemosaicBilinear_vs_opencv<PipeLine8>))
        b->Apply(Frames)->UseManualTime();
    for (auto* b :
         RegisterLevels("BM_Demosaic16_Bilinear_vs_opencv", BM_DemosaicBilinear_vs_opencv<PipeLine16>))
        b->Apply(Frames)->UseManualTime();
    for (auto* b : RegisterLevels("BM_DeBayerV2_vs_opencv", BM_DeBayerV2_vs_opencv))
        b->Args({8, 5472, 3648, 24})
            ->Args({12, 5472, 3648, 48})
            ->Args({12, 5472, 3648, 24})
            ->Args({8, 1920, 1080, 24})
            ->Args({12, 1920, 1080, 48})
            ->Args({12, 1920, 1080, 24})
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    ReportOpenCvCodePath();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
