// The live view's presenter: the work per frame of presenting a 20-megapixel RGB24 frame (gate, copy
// into the canvas's own image, hand-over), without the paint. A plain memcpy of the same frame is the
// floor to compare with.
#include "shell/core/pixelops.h"
#include "shell/views/obpresentwidget.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <atomic>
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

void BM_PresentPulledFrame(benchmark::State& state) {
    Fixture f(true);
    for (auto _ : state) f.canvas.present(f.frame);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.pixels.size()));
}
BENCHMARK(BM_PresentPulledFrame)->Unit(benchmark::kMillisecond);

void BM_PresentRawFrame(benchmark::State& state) {
    Fixture f(true);
    for (auto _ : state) f.canvas.present(f.pixels.data(), kW, kH);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.pixels.size()));
}
BENCHMARK(BM_PresentRawFrame)->Unit(benchmark::kMillisecond);

void BM_DroppedFrame(benchmark::State& state) {
    Fixture f(false);
    f.canvas.present(f.frame);
    for (auto _ : state) f.canvas.present(f.frame);
}
BENCHMARK(BM_DroppedFrame)->Unit(benchmark::kNanosecond);

void BM_MemcpyFloor(benchmark::State& state) {
    std::vector<unsigned char> src(frameStride(kW, 24) * kH, 90), dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size()));
}
BENCHMARK(BM_MemcpyFloor)->Unit(benchmark::kMillisecond);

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
