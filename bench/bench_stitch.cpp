// Register: the registration of each stitched frame against the previous one (libpictal's registerFrames,
// built into this program from its source: the library exports only its C interface), at 640 x 480,
// 1920 x 1080 and 5472 x 3648 and every precision, on one OpenCV thread. The frames are the grey images of
// two noisy views of smooth cells (as through a microscope) a tile step apart: 40 % overlap across, a small
// drift down. Each case registers once and must find the true place, to a pixel, before anything is timed.
//
// Stitch: whole frames through libpictal's C interface, timed by the processor time of the library's
// worker thread between its reports (what the frame cost, whatever the load of the machine), at every
// precision: a 3 x 3 serpentine of 640 x 480, 1080p or 20 MP frames of smooth cells at 40 % overlap, then
// frames of other cells that belong nowhere on the mosaic. Cases: 0 times the frames of the serpentine after
// the first (placed); 1 one frame from elsewhere, searched for on the mosaic and not placed; 2 Stop with a
// frame from elsewhere in hand and four waiting; 3 the same with Stop now (PICTAL_STITCH_STOP_NOW, timed by
// the process's processor time). The time is that of the case (a placed frame, the unplaceable frame, all of
// Stop's); the counter "per_placed" is it divided by the time of a placed frame in the same run.
#include "registration.h"
#include "stitchscenes.h"

#include <pictal.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace {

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
    const int precision = static_cast<int>(state.range(2));
    const Pair& p = pair(w, h);
    const pictal::Shift s = pictal::registerFrames(p.prev, p.cur, nullptr, precision);
    const cv::Point2d off = s.offset - cv::Point2d(p.step);
    if (s.score <= -1 || std::abs(off.x) > 1 || std::abs(off.y) > 1) {
        std::fprintf(stderr, "bench_stitch: %d x %d at precision %d registered at (%g, %g), score %g\n", w, h,
                     precision, s.offset.x, s.offset.y, s.score);
        std::exit(1);
    }
    for (auto _ : state) benchmark::DoNotOptimize(pictal::registerFrames(p.prev, p.cur, nullptr, precision));
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The reports of a session: each frame's quality and the worker's processor time it took (from the
// report before; the worker waits for frames without using any).
struct Reports {
    std::mutex lock;
    std::condition_variable cv;
    std::vector<int> quality;
    std::vector<double> cpu;
    double last = 0;

    static void onFrame(void* ctx, void*, int, int, int, int, int, int, int, int, int q, float, int, int) {
        auto* r = static_cast<Reports*>(ctx);
        const double now = threadCpuSeconds();
        std::lock_guard<std::mutex> g(r->lock);
        r->cpu.push_back(r->quality.empty() ? 0.0 : now - r->last);
        r->last = now;
        r->quality.push_back(q);
        r->cv.notify_all();
    }
    void wait(std::size_t n) {
        std::unique_lock<std::mutex> g(lock);
        cv.wait(g, [&] { return quality.size() >= n; });
    }
};

// 3 bytes per pixel, rows padded to 4 bytes, with sensor noise.
std::vector<unsigned char> frameBuffer(const cv::Mat& tile, cv::RNG& rng) {
    cv::Mat noise(tile.size(), CV_32FC3), f, noisy;
    rng.fill(noise, cv::RNG::NORMAL, 0, 1.5);
    tile.convertTo(f, CV_32FC3);
    f += noise;
    f.convertTo(noisy, CV_8UC3);
    const std::size_t stride = (static_cast<std::size_t>(tile.cols) * 24 + 31) / 32 * 4;
    std::vector<unsigned char> buf(stride * tile.rows);
    for (int y = 0; y < tile.rows; ++y)
        std::memcpy(&buf[stride * y], noisy.ptr(y), static_cast<std::size_t>(tile.cols) * 3);
    return buf;
}

constexpr int kSide = 3, kStrays = 5;

struct Scan {
    std::vector<std::vector<unsigned char>> tiles, strays;
};

const Scan& scan(int w, int h) {
    static std::map<std::pair<int, int>, Scan> made;
    auto it = made.find({w, h});
    if (it != made.end()) return it->second;
    const int stepX = w * 6 / 10, stepY = h * 6 / 10;
    const double unit = w / 640.0;
    const cv::Mat big = stitchscenes::cells((kSide - 1) * stepX + w, (kSide - 1) * stepY + h, 3, unit);
    const cv::Mat other = stitchscenes::cells(w, h, 4, unit);
    cv::RNG rng(7);
    Scan s;
    for (int row = 0; row < kSide; ++row)
        for (int k = 0; k < kSide; ++k) {
            const int col = row % 2 ? kSide - 1 - k : k;
            s.tiles.push_back(frameBuffer(big(cv::Rect(col * stepX, row * stepY, w, h)), rng));
        }
    for (int k = 0; k < kStrays; ++k) s.strays.push_back(frameBuffer(other, rng));
    return made.emplace(std::make_pair(w, h), std::move(s)).first->second;
}

enum Case { kPlaced, kUnplaceable, kStop, kStopNow };

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void Stitch(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const int precision = static_cast<int>(state.range(2));
    const Case what = static_cast<Case>(state.range(3));
    const Scan& s = scan(w, h);
    pictal_init(nullptr);
    double placedTime = 0, caseTime = 0;
    int placedFrames = 0;
    for (auto _ : state) {
        Reports rep;
        PictalStitch* handle =
            pictal_stitch_newV3(0, 0, w, h, 0, precision, 2, &Reports::onFrame, nullptr, &rep);
        pictal_stitch_start(handle);
        for (std::size_t i = 0; i < s.tiles.size(); ++i) {
            pictal_stitch_pushback(handle, s.tiles[i].data(), w, h, 8, 0);
            rep.wait(i + 1);
        }
        for (std::size_t i = 1; i < s.tiles.size(); ++i) {
            if (rep.quality[i] == 3) {
                std::fprintf(stderr, "bench_stitch: tile %zu of %d x %d at precision %d not placed\n", i, w,
                             h, precision);
                std::exit(1);
            }
        }
        double t = 0;
        if (what == kPlaced) {
            for (std::size_t i = 1; i < s.tiles.size(); ++i) t += rep.cpu[i];
            t /= static_cast<double>(s.tiles.size() - 1);
        } else if (what == kStopNow) {
            // The frame given up reports nothing: the time is the process's, this thread waiting.
            const double before = processCpuSeconds();
            for (int k = 0; k < kStrays; ++k) pictal_stitch_pushback(handle, s.strays[k].data(), w, h, 8, 0);
            pictal_stitch_stop(handle, PICTAL_STITCH_STOP_NOW, 0);
            t = processCpuSeconds() - before;
        } else {
            const int strays = what == kStop ? kStrays : 1;
            for (int k = 0; k < strays; ++k) pictal_stitch_pushback(handle, s.strays[k].data(), w, h, 8, 0);
            if (what == kUnplaceable) rep.wait(s.tiles.size() + 1);
            pictal_stitch_stop(handle, 0, 0);
            for (std::size_t i = s.tiles.size(); i < rep.cpu.size(); ++i) {
                t += rep.cpu[i];
                if (rep.quality[i] != 3) {
                    std::fprintf(stderr, "bench_stitch: a frame from elsewhere was placed\n");
                    std::exit(1);
                }
            }
        }
        pictal_stitch_stop(handle, 0, 0);
        state.SetIterationTime(t);
        caseTime += t;
        for (std::size_t i = 1; i < s.tiles.size(); ++i) placedTime += rep.cpu[i];
        placedFrames += static_cast<int>(s.tiles.size()) - 1;
        pictal_stitch_delete(handle);
    }
    if (placedFrames > 0 && placedTime > 0)
        state.counters["per_placed"] =
            caseTime / static_cast<double>(state.iterations()) / (placedTime / placedFrames);
}

} // namespace

BENCHMARK(Stitch)
    ->ArgNames({"w", "h", "precision", "case"})
    ->ArgsProduct({{640}, {480}, {0, 1, 2, 3, 4}, {kPlaced, kUnplaceable}})
    ->ArgsProduct({{1920}, {1080}, {0, 1, 2, 3, 4}, {kPlaced, kUnplaceable, kStop, kStopNow}})
    ->ArgsProduct({{5472}, {3648}, {0, 1, 2, 3, 4}, {kPlaced, kUnplaceable}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(Register)
    ->ArgNames({"w", "h", "precision"})
    ->ArgsProduct({{640}, {480}, {0, 1, 2, 3, 4}})
    ->ArgsProduct({{1920}, {1080}, {0, 1, 2, 3, 4}})
    ->ArgsProduct({{5472}, {3648}, {0, 1, 2, 3, 4}})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
