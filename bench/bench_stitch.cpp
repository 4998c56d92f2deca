// The registration of each stitched frame against the previous one (libpictal's registerFrames, built
// into this program from its source: the library exports only its C interface), at 640 x 480, 1920 x 1080
// and 5472 x 3648 and every precision (4 registers as 3), on one OpenCV thread. The frames are the grey
// images of two noisy views of smooth cells (as through a microscope) a tile step apart: 40 % overlap across,
// a small drift down. Each case registers once and must find the true place, to a pixel of the scale
// searched, before anything is timed.
#include "registration.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

namespace {

constexpr double kScales[5] = {0.125, 0.25, 0.5, 1.0, 1.0};

// Cells with a darker nucleus on a light, slightly uneven background, sized in pixels of a 640-pixel wide
// frame scaled to the frame's width (a camera of more pixels sees the same field finer), blurred by the
// optics a few pixels at every size.
cv::Mat cells(int w, int h, double unit, uint64_t seed) {
    cv::RNG rng(seed);
    cv::Mat shade(h / 64 + 2, w / 64 + 2, CV_8UC3), img;
    rng.fill(shade, cv::RNG::UNIFORM, 196, 226);
    cv::resize(shade, img, cv::Size(w, h), 0, 0, cv::INTER_CUBIC);
    const int count = static_cast<int>(w * h / (5000 * unit * unit));
    for (int i = 0; i < count; ++i) {
        const cv::Point c(rng.uniform(0, w), rng.uniform(0, h));
        const cv::Size axes(cvRound(rng.uniform(10, 34) * unit), cvRound(rng.uniform(8, 26) * unit));
        const double angle = rng.uniform(0.0, 180.0);
        const cv::Scalar body(rng.uniform(120, 190), rng.uniform(90, 160), rng.uniform(150, 210));
        cv::ellipse(img, c, axes, angle, 0, 360, body, cv::FILLED, cv::LINE_AA);
        cv::ellipse(img, c, axes / 3, angle, 0, 360, body * 0.55, cv::FILLED, cv::LINE_AA);
    }
    cv::GaussianBlur(img, img, cv::Size(0, 0), 4.0);
    return img;
}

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
    const cv::Mat big = cells(w + p.step.x, h + p.step.y, w / 640.0, 3);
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
