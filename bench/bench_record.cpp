// Recording at the camera's rate: frames are delivered on this thread at a camera's frame rate (1920 x
// 1080 at 40 per second, 3840 x 2160 at 30), each handed to libzenam's video writer through its flat
// interface as Lumora's frame path hands it, for two seconds of camera time. The frame path waits for
// each write: a write that takes longer than the frame interval slows the delivery, and the live view
// (shown from the same thread) with it. Counters: delivered/s (the rate the frame path kept), recorded/s
// (frames in the file over the same time), dropped (frames the writer could not take), write_ms (mean
// and longest time of a write on the frame path), close_ms (the end of the recording).
#include <zenam.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#ifndef ZENAM_S_DROPPED
#define ZENAM_S_DROPPED ((int32_t)1)
#endif

namespace {

using Clock = std::chrono::steady_clock;

// A few frames of a moving scene, made before anything is timed: a gradient, a bar that moves and some
// texture, so that the encoder has changes to code.
std::vector<std::vector<uint8_t>> makeScene(int w, int h, int count) {
    const size_t stride = static_cast<size_t>(((w * 24 + 31) / 32) * 4);
    std::vector<std::vector<uint8_t>> frames(static_cast<size_t>(count));
    uint32_t seed = 12345;
    for (int f = 0; f < count; ++f) {
        std::vector<uint8_t>& buf = frames[static_cast<size_t>(f)];
        buf.resize(stride * static_cast<size_t>(h));
        const int bar = (f * w / count) % w;
        for (int y = 0; y < h; ++y) {
            uint8_t* row = buf.data() + stride * static_cast<size_t>(y);
            for (int x = 0; x < w; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const int noise = static_cast<int>(seed >> 28);
                const bool inBar = x >= bar && x < bar + w / 16;
                row[3 * x] = static_cast<uint8_t>(inBar ? 250 : (x * 255 / w + noise) & 0xFF);
                row[3 * x + 1] = static_cast<uint8_t>(inBar ? 250 : (y * 255 / h + noise) & 0xFF);
                row[3 * x + 2] = static_cast<uint8_t>(inBar ? 250 : ((x + y + f * 8) & 0xFF));
            }
        }
    }
    return frames;
}

void BM_RecordAtCameraRate(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    const int fps = static_cast<int>(state.range(2));
    const int count = fps * 2;
    const auto scene = makeScene(w, h, 16);
    const std::string path =
        "/tmp/bench_record_" + std::to_string(::getpid()) + "_" + std::to_string(w) + ".mp4";
    const auto period = std::chrono::microseconds(1000000 / fps);
    double delivered = 0, recorded = 0, dropped = 0, writeMs = 0, writeMax = 0, closeMs = 0, seconds = 0;
    for (auto _ : state) {
        ZenamVideoHandle v = Zenam_OpenVideo(w, h, fps, 0, 100, path.c_str(), "libx264");
        if (!v) {
            state.SkipWithError("the writer did not open");
            return;
        }
        const Clock::time_point t0 = Clock::now();
        int taken = 0, lost = 0;
        for (int i = 0; i < count; ++i) {
            // The camera's next frame is ready at its time, or at once when the frame path is late.
            std::this_thread::sleep_until(t0 + period * i);
            const Clock::time_point a = Clock::now();
            const int stamp =
                static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(a - t0).count());
            const int32_t r = Zenam_WriteVideo(v, scene[static_cast<size_t>(i) % scene.size()].data(), stamp);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - a).count();
            writeMs += ms;
            writeMax = std::max(writeMax, ms);
            taken += r == 0;
            lost += r == ZENAM_S_DROPPED;
        }
        // The delivery of the last frame ends the camera's time.
        const double span = std::chrono::duration<double>(Clock::now() - t0).count();
        const Clock::time_point c = Clock::now();
        Zenam_CloseVideo(v);
        closeMs += std::chrono::duration<double, std::milli>(Clock::now() - c).count();
        delivered += count;
        recorded += taken;
        dropped += lost;
        seconds += span;
        state.SetIterationTime(span);
    }
    std::remove(path.c_str());
    const double runs = static_cast<double>(state.iterations());
    state.counters["camera/s"] = fps;
    state.counters["delivered/s"] = delivered / seconds;
    state.counters["recorded/s"] = recorded / seconds;
    state.counters["dropped"] = dropped / runs;
    state.counters["write_ms"] = writeMs / delivered;
    state.counters["write_ms_max"] = writeMax;
    state.counters["close_ms"] = closeMs / runs;
}

BENCHMARK(BM_RecordAtCameraRate)
    ->Args({1920, 1080, 40})
    ->Args({3840, 2160, 30})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace

BENCHMARK_MAIN();
