// The frame road in process, from the simulated USB camera through the device core to a caller pulling
// through the public interface, at 1920 x 1080 (RVA01) and at 20 megapixels (RVA09, 5440 x 3648), raw
// output and RGB24, against the simulator's own rate.
//
// The simulated camera sends its frames as fast as they are read, and its frames are made in this process,
// so its rate moves with the machine's load. Each benchmark iteration is one round of two slices of equal
// length: the simulator alone (one transport reading whole frames, pixels and trailer, no device core),
// then the road (open, start, a warm-up that passes every buffer of the pools once, then pulling). Over
// all rounds:
//   of_sim_rate         the caller's frame rate over the simulator's own rate (the road's figure);
//   sim_fps, road_fps   the two rates;
//   lost_per_sent       frames the camera sent on the road that the caller never saw (its frame counter);
//   cpu_ms_per_frame    process CPU time per delivered frame on the road (every SDK thread and the
//                       simulated camera, which runs in the same process);
//   faults_per_frame    page faults per delivered frame on the road (fresh memory touched per frame).
// A round takes two slices of 1.5 s; the smoke run (--benchmark_min_time=0) takes one round of short
// slices. The simulated bus needs umockdev's preload library: when it is missing the program starts
// itself again under umockdev-wrapper.
#include "models/table/modeltable.h"
#include "sim/usb/simbus.h"
#include "usb/cusb.h"

#include <zecam.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace zecam;

namespace {

using Clock = std::chrono::steady_clock;

struct Road {
    const char* model;
    uint16_t pid; // the USB 3 row
};

constexpr Road kRoads[] = {{"RVA01", 0x11C0}, {"RVA09", 0x1122}};

// Frames pulled before a road slice is timed: more than the front and back pools hold together, so that
// every buffer has been written once (the first touch of fresh memory is not the road's steady rate).
constexpr int kWarmFrames = 12;

double g_sliceSeconds = 1.5;

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

long MinorFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

std::string CameraId() {
    OrbcamDeviceV2 list[16];
    const unsigned n = Zecam_EnumV2(nullptr);
    if (n == 0 || n > 16) return {};
    Zecam_EnumV2(list);
    return list[0].id;
}

struct Slice {
    int64_t frames = 0;
    double seconds = 0;
    uint32_t sent = 0; // frames the camera sent (road only)
    double cpu = 0;
    long faults = 0;
};

// The simulator alone: one transport reading whole frames for a slice. Null on success, else why not.
const char* SimSlice(const Road& road, Slice& out) {
    sim::SimBus bus;
    sim::CameraFirmware* cam = bus.addCamera(road.model);
    const ModelEntry* entry = FindModelByPid(road.pid);
    if (!cam || !entry || cam->productId() != road.pid) return "no simulated camera";
    char id[64];
    std::snprintf(id, sizeof id, "usb-%04x-%04x-%u-%u", cam->vendorId(), cam->productId(), cam->bus(),
                  cam->port());
    uint8_t resolution = 0;
    auto usb = std::make_unique<CUsb>(&resolution, 1, &entry->model, nullptr, id, 4, 0);
    if (usb->bOpenUSB(1) < 0) return "open failed";
    usb->m_openResult = 0;
    cam->startStream();
    const uint32_t bytes = cam->frameBytes() + 52; // the trailer before the long one is chosen
    std::vector<uint8_t> frame(bytes + 64);
    RunFlag run{1};
    // The camera makes its 20-megapixel pattern before the first frame: seconds on a loaded machine.
    if (usb->UsbGrabFrame(frame.data(), &run, bytes, 30000) != 1) return "no first frame";
    const auto t0 = Clock::now();
    const auto end = t0 + std::chrono::duration<double>(g_sliceSeconds);
    while (Clock::now() < end) {
        if (usb->UsbGrabFrame(frame.data(), &run, bytes, 3000) != 1) return "frame lost";
        ++out.frames;
        benchmark::ClobberMemory();
    }
    out.seconds = Seconds(Clock::now() - t0);
    return nullptr;
}

// The road for a slice. bits: 0 raw output, 24 RGB24. Null on success, else why not.
const char* RoadSlice(const Road& road, int bits, Slice& out) {
    sim::SimBus bus;
    sim::CameraFirmware* cam = bus.addCamera(road.model);
    if (!cam || cam->productId() != road.pid) return "no simulated camera";
    const std::string id = CameraId();
    HZecam h = id.empty() ? nullptr : Zecam_Open(id.c_str());
    if (!h) return "open failed";
    struct Closer {
        HZecam h;
        ~Closer() {
            Zecam_Stop(h);
            Zecam_Close(h);
        }
    } closer{h};
    if (Zecam_put_Option(h, ZECAM_OPTION_Raw, bits == 0 ? 1 : 0) < 0) return "raw output switch refused";
    int width = 0, height = 0;
    Zecam_get_Size(h, &width, &height);
    // Room for a raw frame of 16-bit samples too.
    std::vector<uint8_t> frame(size_t(width > 0 ? width : 1) * size_t(height > 0 ? height : 1) * 3);
    if (Zecam_StartPullModeWithCallback(h, nullptr, nullptr) < 0) return "start failed";
    const int pullBits = bits ? bits : 8;
    OrbcamFrameInfoV4 info{};
    // The first waits cover the camera's pattern making (see SimSlice).
    for (int i = 0; i < kWarmFrames; ++i)
        if (Zecam_WaitImageV4(h, 30000, frame.data(), 0, pullBits, 0, &info) < 0) return "no first frames";
    const uint32_t firstSeq = info.seq;
    const double cpu0 = ProcessCpuSeconds();
    const long faults0 = MinorFaults();
    const auto t0 = Clock::now();
    const auto end = t0 + std::chrono::duration<double>(g_sliceSeconds);
    while (Clock::now() < end) {
        if (Zecam_WaitImageV4(h, 5000, frame.data(), 0, pullBits, 0, &info) < 0) return "frame lost";
        ++out.frames;
        benchmark::ClobberMemory();
    }
    out.seconds = Seconds(Clock::now() - t0);
    out.cpu = ProcessCpuSeconds() - cpu0;
    out.faults = MinorFaults() - faults0;
    out.sent = info.seq - firstSeq;
    return nullptr;
}

void BM_Road(benchmark::State& state, const Road& road, int bits) {
    Slice sim, roadTotal;
    for (auto _ : state) {
        Slice s, r;
        const char* error = SimSlice(road, s);
        if (!error) error = RoadSlice(road, bits, r);
        if (error) {
            state.SkipWithError(error);
            return;
        }
        sim.frames += s.frames;
        sim.seconds += s.seconds;
        roadTotal.frames += r.frames;
        roadTotal.seconds += r.seconds;
        roadTotal.sent += r.sent;
        roadTotal.cpu += r.cpu;
        roadTotal.faults += r.faults;
    }
    const double simFps = sim.seconds > 0 ? double(sim.frames) / sim.seconds : 0.0;
    const double roadFps = roadTotal.seconds > 0 ? double(roadTotal.frames) / roadTotal.seconds : 0.0;
    const double frames = double(roadTotal.frames);
    state.counters["sim_fps"] = simFps;
    state.counters["road_fps"] = roadFps;
    state.counters["of_sim_rate"] = simFps > 0 ? roadFps / simFps : 0.0;
    state.counters["lost_per_sent"] =
        roadTotal.sent ? double(int64_t(roadTotal.sent) - roadTotal.frames) / double(roadTotal.sent) : 0.0;
    state.counters["cpu_ms_per_frame"] = frames > 0 ? 1000.0 * roadTotal.cpu / frames : 0.0;
    state.counters["faults_per_frame"] = frames > 0 ? double(roadTotal.faults) / frames : 0.0;
}

} // namespace

int main(int argc, char** argv) {
    if (!sim::SimBus::InMockEnvironment()) return sim::SimBus::RestartUnderWrapper(argv);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--benchmark_min_time=0") == 0) g_sliceSeconds = 0.25; // the smoke run
    for (const Road& road : kRoads)
        for (const int bits : {0, 24})
            benchmark::RegisterBenchmark(
                (std::string("BM_Road/") + road.model + (bits ? "/rgb24" : "/raw")).c_str(), BM_Road, road,
                bits)
                ->Unit(benchmark::kSecond)
                ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
