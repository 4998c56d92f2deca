// The live view's presenter: the work per frame of presenting a 20-megapixel RGB24 frame (gate, copy
// into the canvas's own image, hand-over), without the paint. A plain memcpy of the same frame is the
// floor to compare with: each presenting case also copies the frame as often as it presented it, after
// the timed loop, and gives of_memcpy, its time over the copies' (1 would be the copy alone). Both sides
// are warm: the canvas has presented one frame (its image is allocated and touched) before the timing,
// the copy's destination is written before its timing.
// And the paint of a 4K frame at 25 %, which draws an area-averaged reduction of the frame: the first
// paint of each frame makes it, repaints of that frame reuse it.
#include "shell/core/pixelops.h"
#include "shell/views/obpresentwidget.h"

#include <QApplication>
#include <QImage>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kW = 5472, kH = 3648; // 19.96 megapixels

struct Fixture {
    OrbcamFrameInfoV4 info{};
    std::vector<unsigned char> pixels = std::vector<unsigned char>(frameStride(kW, 24) * kH, 90);
    OrbcamImagePtr frame{};
    ObPresentWidget canvas{true};
    std::shared_ptr<std::atomic<int64_t>> now = std::make_shared<std::atomic<int64_t>>(0);

    explicit Fixture(bool gateOpen) {
        info.width = kW;
        info.height = kH;
        frame.id = 1;
        frame.info = &info;
        frame.image8 = pixels.data();
        auto n = now;
        // Each frame 100 ms after the last passes the gate; a still clock drops every frame after the first.
        canvas.setClock([n, gateOpen] { return gateOpen ? n->fetch_add(100) : n->load(); });
        canvas.setInitSize(kW, kH, QImage::Format_RGB888);
    }
};

using Clock = std::chrono::steady_clock;

// Seconds of count copies of src into a written destination of the same size.
double CopySeconds(const std::vector<unsigned char>& src, int64_t count) {
    std::vector<unsigned char> dst(src.size(), 1);
    const auto t0 = Clock::now();
    for (int64_t i = 0; i < count; ++i) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Runs present over the timed loop after one warm call and sets the counters.
template <typename Present>
void TimePresent(benchmark::State& state, Fixture& f, Present present) {
    present();
    const auto t0 = Clock::now();
    for (auto _ : state) present();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.pixels.size()));
    const double copies = CopySeconds(f.pixels, state.iterations());
    state.counters["of_memcpy"] = copies > 0 ? seconds / copies : 0.0;
}

void BM_PresentPulledFrame(benchmark::State& state) {
    Fixture f(true);
    TimePresent(state, f, [&] { f.canvas.present(f.frame); });
}
BENCHMARK(BM_PresentPulledFrame)->Unit(benchmark::kMillisecond);

void BM_PresentRawFrame(benchmark::State& state) {
    Fixture f(true);
    TimePresent(state, f, [&] { f.canvas.present(f.pixels.data(), kW, kH); });
}
BENCHMARK(BM_PresentRawFrame)->Unit(benchmark::kMillisecond);

void BM_DroppedFrame(benchmark::State& state) {
    Fixture f(false);
    f.canvas.present(f.frame);
    for (auto _ : state) f.canvas.present(f.frame);
}
BENCHMARK(BM_DroppedFrame)->Unit(benchmark::kNanosecond);

void BM_MemcpyFloor(benchmark::State& state) {
    std::vector<unsigned char> src(frameStride(kW, 24) * kH, 90), dst(src.size(), 1);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size()));
}
BENCHMARK(BM_MemcpyFloor)->Unit(benchmark::kMillisecond);

constexpr int k4kW = 3840, k4kH = 2160;

// A 4K canvas in a live view's window at 25 %, painted into an image of the window's size.
struct PaintFixture {
    std::vector<unsigned char> pixels = std::vector<unsigned char>(frameStride(k4kW, 24) * k4kH);
    ObPresentWidget canvas{true};
    QImage target{1280, 800, QImage::Format_ARGB32_Premultiplied};
    std::shared_ptr<std::atomic<int64_t>> now = std::make_shared<std::atomic<int64_t>>(0);

    PaintFixture() {
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 37);
        auto n = now;
        canvas.setClock([n] { return n->fetch_add(100); });
        canvas.resize(target.size());
        canvas.setInitSize(k4kW, k4kH, QImage::Format_RGB888);
        canvas.setScale(0.25);
        canvas.present(pixels.data(), k4kW, k4kH);
    }
    void paint() {
        canvas.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
};

// A new frame each time: the reduction is made, then drawn (the frame's copy is not counted).
void BM_PaintQuarterNewFrame(benchmark::State& state) {
    PaintFixture f;
    for (auto _ : state) {
        state.PauseTiming();
        f.canvas.present(f.pixels.data(), k4kW, k4kH);
        state.ResumeTiming();
        f.paint();
    }
}
BENCHMARK(BM_PaintQuarterNewFrame)->Unit(benchmark::kMillisecond);

// The same frame again (an overlay or the pointer moved): the reduction is reused.
void BM_PaintQuarterRepaint(benchmark::State& state) {
    PaintFixture f;
    f.paint();
    for (auto _ : state) f.paint();
}
BENCHMARK(BM_PaintQuarterRepaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qargc = 1;
    char name[] = "bench_views";
    char* qargv[] = {name, nullptr};
    QApplication app(qargc, qargv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
