// Bulk frame reassembly through the simulated camera in process ("direct mode": the camera writes each
// block straight into the transfer's buffer), beside a plain memcpy of the same frame in the same run.
// The figure is the bytes per second of each; the copy is the bound the reassembly is measured against.
//
// The simulated bus needs umockdev's preload library: when it is missing the program starts itself again
// under umockdev-wrapper.
#include "models/table/model.h"
#include "sim/usb/simbus.h"
#include "usb/cusb.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace zecam;

namespace {

// Frame widths and heights of the runs (8-bit samples).
void Frames(benchmark::internal::Benchmark* b) {
    b->Args({1920, 1080})->Args({4096, 3000});
}

void BM_UsbGrabFrame(benchmark::State& state) {
    const uint32_t width = static_cast<uint32_t>(state.range(0)),
                   height = static_cast<uint32_t>(state.range(1));
    sim::SimBus bus;
    sim::CameraConfig config;
    config.frame = {width, height, 1, 8};
    config.speedMbps = 5000;
    sim::CameraFirmware* cam = bus.addCamera(config);
    Model model;
    model.name = "bench";
    model.flag = 0x40; // USB 3
    model.blocksize = 0x40000;
    char id[64];
    std::snprintf(id, sizeof id, "usb-%04x-%04x-%u-%u", cam->vendorId(), cam->productId(), cam->bus(),
                  cam->port());
    uint8_t resolution = 0;
    auto usb = std::make_unique<CUsb>(&resolution, 1, &model, nullptr, id, 4, 0);
    if (usb->bOpenUSB(1) < 0) {
        state.SkipWithError("open failed");
        return;
    }
    usb->m_openResult = 0;
    cam->startStream();
    std::vector<uint8_t> frame(cam->frameBytes());
    RunFlag run{1};
    for (auto _ : state) {
        if (usb->UsbGrabFrame(frame.data(), &run, static_cast<uint32_t>(frame.size()), 3000) != 1) {
            state.SkipWithError("frame lost");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
    usb.reset();
}

void BM_UsbGrabFrame_memcpy(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0)) * size_t(state.range(1));
    std::vector<uint8_t> source(bytes, 0x5A), frame(bytes);
    for (auto _ : state) {
        std::memcpy(frame.data(), source.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

BENCHMARK(BM_UsbGrabFrame)->Apply(Frames)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UsbGrabFrame_memcpy)->Apply(Frames)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (!sim::SimBus::InMockEnvironment()) return sim::SimBus::RestartUnderWrapper(argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
