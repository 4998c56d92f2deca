// The dead-pixel correction of every live frame: saturating subtraction of the dark frame over a
// 20-megapixel RGB24 frame with padded rows, then the repair of the marked pixels. OpenCV's saturating
// subtraction of the same frames is the figure to compare with; the output is checked against it once
// (everywhere but the repaired pixels) before anything is timed.
#include "camera/obdfc.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr long kW = 5470, kH = 3648; // rows of 16410 bytes padded to 16412

struct Frames {
    std::size_t pitch = ObDfc::rowPitch(kW);
    std::vector<unsigned char> dark = std::vector<unsigned char>(static_cast<std::size_t>(kW * kH * 3), 3);
    std::vector<unsigned char> live = std::vector<unsigned char>(pitch * kH);
    ObDfc dfc;

    Frames() {
        // About 2000 hot pixels.
        for (long i = 1; i <= 2000; ++i) {
            const long x = 1 + (i * 7919) % (kW - 2), y = 1 + (i * 104729) % (kH - 2);
            for (int c = 0; c < 3; ++c) dark[static_cast<std::size_t>((y * kW + x) * 3 + c)] = 200;
        }
        for (std::size_t i = 0; i < live.size(); ++i)
            live[i] = static_cast<unsigned char>(i * 2654435761u >> 24);
        dfc.initDfc(kW, kH, 1, nullptr, nullptr);
        dfc.setDfcData(dark);
        dfc.enableDfc(true);
    }
    cv::Mat liveMat(std::vector<unsigned char>& f) const { return cv::Mat(kH, kW, CV_8UC3, f.data(), pitch); }
    cv::Mat darkMat() { return cv::Mat(kH, kW, CV_8UC3, dark.data()); }
};

Frames& frames() {
    static Frames f;
    return f;
}

void check() {
    Frames& f = frames();
    std::vector<unsigned char> ours = f.live, theirs = f.live;
    f.dfc.dfc(ours.data());
    cv::Mat ref = f.liveMat(theirs);
    cv::subtract(ref, f.darkMat(), ref);
    cv::Mat mine = f.liveMat(ours);
    cv::Mat diff = mine != ref;
    for (const auto& [x, y] : f.dfc.deadPixels())
        diff.at<cv::Vec3b>(static_cast<int>(y), static_cast<int>(x)) = {};
    if (f.dfc.deadPixels().size() != 2000 || cv::countNonZero(diff.reshape(1)) != 0) {
        std::fprintf(stderr, "bench_dfc: the correction differs from the saturating subtraction\n");
        std::exit(1);
    }
}

void BM_DeadPixelCorrection(benchmark::State& state) {
    Frames& f = frames();
    std::vector<unsigned char> work = f.live;
    for (auto _ : state) {
        f.dfc.dfc(work.data());
        benchmark::DoNotOptimize(work.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kW * kH * 3));
}
BENCHMARK(BM_DeadPixelCorrection)->Unit(benchmark::kMillisecond);

void BM_OpenCvSubtract(benchmark::State& state) {
    Frames& f = frames();
    std::vector<unsigned char> work = f.live;
    cv::Mat m = f.liveMat(work);
    const cv::Mat d = f.darkMat();
    for (auto _ : state) {
        cv::subtract(m, d, m);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kW * kH * 3));
}
BENCHMARK(BM_OpenCvSubtract)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    check();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
