// The registration of each stitched frame against the previous one (libpictal's registerFrames, built
// into this program from its source: the library exports only its C interface), at 640 x 480, 1920 x 1080
// and 5472 x 3648 and every precision (4 registers as 3), on one OpenCV thread. The frames are the grey
// images of two noisy views of smooth cells (as through a microscope) a tile step apart: 40 % overlap across,
// a small drift down. Each case registers once and must find the true place, to a pixel of the scale
// searched, before anything is timed.
#include "registration.h"
#include "stitchscenes.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

namespace {

constexpr double kScales[5] = {0.125, 0.25, 0.5, 1.0, 1.0};

cv::Mat noisyGrey(const cv::Mat& bgr, cv::RNG& rng) {
    cv::Mat noise(bgr.size(), CV_32FC3), f, noisy;
    rng.fill(noise, cv::RNG::NORMAL, 0, 1.5);
    bgr.convertTo(f, CV_32FC3);
    f += noise;
    f.convertTo(noisy, CV_8UC3);
    return pictal::toGrey(noisy);
}

struct Pair {
    cv::Mat prev, cur;
    cv::Point step;
};

const Pair& pair(int w, int h) {
    static std::map<std::pair<int, int>, Pair> made;
    auto it = made.find({w, h});
    if (it != made.end()) return it->second;
    Pair p;
    p.step = cv::Point(w * 6 / 10, h / 20);
    const cv::Mat big = stitchscenes::cells(w + p.step.x, h + p.step.y, 3, w / 640.0);
    cv::RNG rng(5);
    p.prev = noisyGrey(big(cv::Rect(cv::Point(), cv::Size(w, h))), rng);
    p.cur = noisyGrey(big(cv::Rect(p.step, cv::Size(w, h))), rng);
    return made.emplace(std::make_pair(w, h), std::move(p)).first->second;
}

void Register(benchmark::State& state) {
    cv::setNumThreads(1);
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const double scale = kScales[state.range(2)];
    const Pair& p = pair(w, h);
    const pictal::Shift s = pictal::registerFrames(p.prev, p.cur, scale);
    const cv::Point2d off = s.offset - cv::Point2d(p.step);
    if (s.score <= -1 || std::abs(off.x) > 1 / scale || std::abs(off.y) > 1 / scale) {
        std::fprintf(stderr, "bench_stitch: %d x %d at precision %d registered at (%g, %g), score %g\n", w, h,
                     static_cast<int>(state.range(2)), s.offset.x, s.offset.y, s.score);
        std::exit(1);
    }
    for (auto _ : state) benchmark::DoNotOptimize(pictal::registerFrames(p.prev, p.cur, scale));
}

} // namespace

BENCHMARK(Register)
    ->ArgNames({"w", "h", "precision"})
    ->ArgsProduct({{640}, {480}, {0, 1, 2, 3}})
    ->ArgsProduct({{1920}, {1080}, {0, 1, 2, 3}})
    ->ArgsProduct({{5472}, {3648}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
