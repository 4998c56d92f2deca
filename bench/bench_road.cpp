// The frame road in process at the largest resolution of the simulated RVA01 (1920 x 1080): frames per
// second delivered to a caller pulling through the public interface (raw output and RGB24), with the
// process CPU time per delivered frame (every SDK thread and the simulated camera, which runs in the
// same process), beside the simulator's own raw rate (the bulk frame read alone, no device core).
//
// The simulated bus needs umockdev's preload library: when it is missing the program starts itself again
// under umockdev-wrapper.
#include "device/optionid.h"
#include "models/table/modeltable.h"
#include "sim/usb/simbus.h"
#include "usb/cusb.h"

#include <zecam.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace zecam;

namespace {

constexpr uint16_t kPid = 0x11C0; // RVA01, USB 3 row
constexpr unsigned kWidth = 1920, kHeight = 1080;

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

std::string CameraId() {
    OrbcamDeviceV2 list[16];
    const unsigned n = Zecam_EnumV2(nullptr);
    if (n > 16) return {};
    Zecam_EnumV2(list);
    for (unsigned i = 0; i < n; ++i)
        if (list[i].model && ModelOf(list[i].model)->holdsPid(kPid)) return list[i].id;
    return {};
}

// Output: 0 raw 8-bit samples, 24 RGB24.
void BM_RoadPull(benchmark::State& state) {
    const int bits = static_cast<int>(state.range(0));
    sim::SimBus bus;
    if (!bus.addCamera("RVA01")) {
        state.SkipWithError("no simulated camera");
        return;
    }
    const std::string id = CameraId();
    HZecam h = id.empty() ? nullptr : Zecam_Open(id.c_str());
    if (!h) {
        state.SkipWithError("open failed");
        return;
    }
    if (Zecam_put_Option(h, kOptionRaw, bits == 0 ? 1 : 0) < 0) {
        state.SkipWithError("raw output switch refused");
        Zecam_Close(h);
        return;
    }
    std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 3);
    if (Zecam_StartPullModeWithCallback(h, nullptr, nullptr) < 0) {
        state.SkipWithError("start failed");
        Zecam_Close(h);
        return;
    }
    OrbcamFrameInfoV4 info{};
    if (Zecam_WaitImageV4(h, 5000, frame.data(), 0, bits ? bits : 8, 0, &info) < 0) { // the road is warm
        state.SkipWithError("no first frame");
        Zecam_Close(h);
        return;
    }
    const double cpu0 = ProcessCpuSeconds();
    const uint32_t firstSeq = info.seq;
    int64_t frames = 0;
    for (auto _ : state) {
        if (Zecam_WaitImageV4(h, 5000, frame.data(), 0, bits ? bits : 8, 0, &info) < 0) {
            state.SkipWithError("frame lost");
            break;
        }
        ++frames;
        benchmark::ClobberMemory();
    }
    const double cpu = ProcessCpuSeconds() - cpu0;
    Zecam_Stop(h);
    Zecam_Close(h);
    state.SetItemsProcessed(frames);
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["cpu_ms_per_frame"] = frames ? 1000.0 * cpu / double(frames) : 0.0;
    // Frames the camera sent that the caller never saw (dropped on the way).
    state.counters["skipped"] = frames ? double(info.seq - firstSeq) - double(frames) : 0.0;
}

// The simulator's raw rate: one transport reading whole RVA01 frames (pixels and trailer), no device core.
void BM_SimRawRate(benchmark::State& state) {
    sim::SimBus bus;
    sim::CameraFirmware* cam = bus.addCamera("RVA01");
    const ModelEntry* entry = FindModelByPid(kPid);
    if (!cam || !entry) {
        state.SkipWithError("no simulated camera");
        return;
    }
    char id[64];
    std::snprintf(id, sizeof id, "usb-%04x-%04x-%u-%u", cam->vendorId(), cam->productId(), cam->bus(),
                  cam->port());
    uint8_t resolution = 0;
    auto usb = std::make_unique<CUsb>(&resolution, 1, &entry->model, nullptr, id, 4, 0);
    if (usb->bOpenUSB(1) < 0) {
        state.SkipWithError("open failed");
        return;
    }
    usb->m_openResult = 0;
    cam->startStream();
    const double cpu0 = ProcessCpuSeconds();
    std::vector<uint8_t> frame(size_t(kWidth) * kHeight + 64);
    const uint32_t bytes = kWidth * kHeight + 52; // the trailer before the long one is chosen
    RunFlag run{1};
    int64_t frames = 0;
    for (auto _ : state) {
        if (usb->UsbGrabFrame(frame.data(), &run, bytes, 3000) != 1) {
            state.SkipWithError("frame lost");
            break;
        }
        ++frames;
        benchmark::ClobberMemory();
    }
    const double cpu = ProcessCpuSeconds() - cpu0;
    usb.reset();
    state.SetItemsProcessed(frames);
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["cpu_ms_per_frame"] = frames ? 1000.0 * cpu / double(frames) : 0.0;
}

BENCHMARK(BM_RoadPull)->Arg(0)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_SimRawRate)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    if (!sim::SimBus::InMockEnvironment()) return sim::SimBus::RestartUnderWrapper(argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
