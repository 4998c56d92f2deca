// The whole frame road on a 20 MP frame: the 8-bit chain (RAW8 to RGB24) and the 16-bit chain (RAW12 to
// RGB48) on one thread ("single band", once per vector level of the kernels), and the video road with the
// band workers ("all bands": the 8-bit frame step's Bayer road; at 16 bits the banded Bayer road and the
// output conversion composed here until the 16-bit step exists). Each is run in turns with an OpenCV chain of
// the same stages on the same frame ("_vs_opencv": a table on the mosaic, the Bayer conversion, the 3 x 4
// colour transform and a table on the colour image; at 16 bits without the tables, which OpenCV has for 8-bit
// samples only), with as many threads on each side, and the ratio is the counter "ours_per_opencv".
#include "benchcheck.h"
#include "models/table/model.h"
#include "opencvpath.h"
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
#include <sched.h>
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
    pl->BayerOrder = BayerOrderId::BGGR;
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

// OpenCV's chain of the same stages on the same mosaic, threads its thread count: a table on the mosaic
// (the white balance), the Bayer conversion, the 3 x 4 colour transform and a table per channel (the
// output table); 16-bit samples skip the tables.
template <typename T>
struct OpenCvChain {
    cv::Mat mosaic, balanced, bgr, mixed, out;
    cv::Mat table, outTable, matrix;
    int threads;
    OpenCvChain(std::vector<T>& in, int threadCount) : threads(threadCount) {
        constexpr bool eight = sizeof(T) == 1;
        mosaic = cv::Mat(kH, kW, eight ? CV_8UC1 : CV_16UC1, in.data());
        table = cv::Mat(1, 256, CV_8UC1);
        outTable = cv::Mat(1, 256, CV_8UC3);
        for (int i = 0; i < 256; ++i) {
            table.at<uint8_t>(i) = uint8_t(std::min(255, i * 5 / 4));
            outTable.at<cv::Vec3b>(i) = cv::Vec3b(uint8_t(255 - i), uint8_t(i), uint8_t(i / 2 + 64));
        }
        const float m[12] = {1.6f, -0.4f, -0.2f, 0, -0.3f, 1.5f, -0.2f, 0, 0.1f, -0.7f, 1.6f, 0};
        matrix = cv::Mat(3, 4, CV_32F, const_cast<float*>(m)).clone();
        run(); // every output allocated and touched before timing
    }
    void run() {
        cv::setNumThreads(threads);
        if constexpr (sizeof(T) == 1) {
            cv::LUT(mosaic, table, balanced);
            cv::cvtColor(balanced, bgr, cv::COLOR_BayerBG2BGR);
            cv::transform(bgr, mixed, matrix);
            cv::LUT(mixed, outTable, out);
        } else {
            cv::cvtColor(mosaic, bgr, cv::COLOR_BayerBG2BGR);
            cv::transform(bgr, mixed, matrix);
        }
    }
};

// The single-band chain (FrameChain8 / FrameChain16, changing its input in place: restored before each
// call, untimed) against OpenCV's chain on one thread, in turns on the thread's processor clock.
template <typename P>
void SingleBandChain(benchmark::State& state, unsigned bits, unsigned rgbFormat, unsigned pixelFormat) {
    using T = typename P::Sample;
    constexpr bool eight = sizeof(T) == 1;
    auto pl = MakePipeline<P>(bits, rgbFormat, pixelFormat);
    const auto mosaic = RandomMosaic<T>(bits);
    auto src = mosaic;
    std::vector<T> dst(PaddedRowBytes(kW, 3, 8 * sizeof(T)) / sizeof(T) * kH);
    auto ours = [&](T* out) {
        if constexpr (eight)
            FrameChain8(pl.get(), src.data(), out, 24, kW, kH);
        else
            FrameChain16(pl.get(), src.data(), reinterpret_cast<uint8_t*>(out), 48, kW, kH);
    };
    ExpectSameAsPlainKernels<T>(eight ? "FrameChain8" : "FrameChain16", dst.size(), [&](std::vector<T>& out) {
        src = mosaic;
        ours(out.data());
    });
    auto theirIn = mosaic;
    OpenCvChain<T> cv(theirIn, 1);
    Paired(
        state, "opencv", PairClock::kThread, [&] { src = mosaic; }, [&] { ours(dst.data()); },
        [&] { cv.run(); });
    state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}

void BM_FrameChain8_Raw8ToRgb24_vs_opencv(benchmark::State& state) {
    SingleBandChain<PipeLine8>(state, 8, kRgb24, kPixRaw8);
}

void BM_FrameChain16_Raw12ToRgb48_vs_opencv(benchmark::State& state) {
    SingleBandChain<PipeLine16>(state, 12, kRgb48, kPixRaw12);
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

// The processors this process may run on.
unsigned AllowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return unsigned(std::max(1, CPU_COUNT(&set)));
}

// The video road with the band stages on the band workers (as many as the processors the process may
// run on allow) against OpenCV's chain with as many threads (workers and the calling thread), in turns
// on the wall clock.
template <typename P>
void BandRoad(benchmark::State& state, unsigned bits, unsigned rgbFormat, unsigned pixelFormat) {
    using T = typename P::Sample;
    auto pl = MakePipeline<P>(bits, rgbFormat, pixelFormat);
    PL_Start(pl.get(), AllowedCpus());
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
    auto theirIn = mosaic;
    OpenCvChain<T> cv(theirIn, int(pl->Bands.workerCount()) + 1);
    Paired(
        state, "opencv", PairClock::kWall, [&] { src = mosaic; }, [&] { RunRoad(*pl, src, dst, stride); },
        [&] { cv.run(); });
    state.counters["threads"] = pl->Bands.workerCount() + 1;
    PL_Stop(pl.get());
    state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}

void BM_FrameBands8_Raw8ToRgb24(benchmark::State& state) {
    BandRoad<PipeLine8>(state, 8, kRgb24, kPixRaw8);
}
void BM_FrameBands16_Raw12ToRgb48(benchmark::State& state) {
    BandRoad<PipeLine16>(state, 12, kRgb48, kPixRaw12);
}

} // namespace

// The single-band chains once per vector level of our kernels that this processor has
// ("<name>/avx2"), OpenCV choosing its own code path in each (OPENCV_CPU_DISABLE narrows it to a
// narrower processor's: opencvpath.h); the band roads as the processor has them.
int main(int argc, char** argv) {
    for (auto* b :
         RegisterLevels("BM_FrameChain8_Raw8ToRgb24_vs_opencv", BM_FrameChain8_Raw8ToRgb24_vs_opencv))
        b->Unit(benchmark::kMillisecond)->UseManualTime();
    benchmark::RegisterBenchmark("BM_FrameBands8_Raw8ToRgb24", BM_FrameBands8_Raw8ToRgb24)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    for (auto* b :
         RegisterLevels("BM_FrameChain16_Raw12ToRgb48_vs_opencv", BM_FrameChain16_Raw12ToRgb48_vs_opencv))
        b->Unit(benchmark::kMillisecond)->UseManualTime();
    benchmark::RegisterBenchmark("BM_FrameBands16_Raw12ToRgb48", BM_FrameBands16_Raw12ToRgb48)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    ReportOpenCvCodePath();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
