// The frame road in process, from the simulated USB camera through the device core to a caller pulling
// through the public interface, at 1920 x 1080 (RVA01) and at 20 megapixels (RVA09, 5440 x 3648), raw
// output and RGB24, against the simulator's own rate.
//
// The simulated camera sends its frames as fast as they are read, and its frames are made in this process,
// so its rate moves with the machine's load, from one fraction of a second to the next. Both rates are
// therefore measured in turns in one run, on two cameras of the model on one bus: the road's, opened and
// started through the public interface once (a warm-up passes every buffer of the pools once) and paused
// between its slices, and the simulator's own, read by one transport alone (whole frames, pixels and
// trailer, no device core). Each benchmark iteration is a round of two short slices, the simulator's
// first in even rounds and the road's first in odd ones, so that the two of a round see the same load.
// Over all rounds:
//   of_sim_rate         the median over the rounds of the caller's frame rate over the simulator's own
//                       rate in the same round (the road's figure);
//   ratio_min, ratio_max  the lowest and highest round's ratio;
//   of_sim_rate_pooled  all the road's frames over its time, over all the simulator's frames over its time;
//   sim_fps, road_fps   the two rates, pooled;
//   lost_per_sent       frames the camera sent on the road that the caller never saw (its frame counter);
//   cpu_ms_per_frame    process CPU time per delivered frame on the road (every SDK thread and the
//                       simulated camera, which runs in the same process), sim_cpu_ms_per_frame the same
//                       for the simulator alone;
//   faults_per_frame    page faults per delivered frame on the road (fresh memory touched per frame);
//   caller_vcsw_per_frame  the pulling thread's voluntary context switches per delivered frame (each time
//                       its wait for a frame went to sleep and woke): 1 when it wakes only for its frames.
// Each round's rates go to standard error as well.
//
// The paced cases (names ending in /paced) run both cameras at a fixed frame rate, as a real camera runs
// whatever the host does: three quarters of the rate the transport alone reads at the start of the case (so
// that the simulator keeps that pace beside the road too), pace_fps. A camera paced so skips the frames the
// host was too slow for; lost_per_sent then counts the frames the road missed at the camera's pace.
//
// Options before the benchmark library's own: --rounds=N (default 16; the smoke run, with
// --benchmark_min_time=0, takes one round of short slices), --slice=SECONDS (default: 0.25 s at
// 1080p, 0.75 s at 20 megapixels), and --busy=FIRST-LAST, which starts one busy process pinned to each
// of those processors for the whole run (the loaded machine) and ends them at exit. --beside=F adds memory
// traffic like the road's beside the transport alone (see BesideCopies): an experiment that shows what the
// road's copies cost the camera, which runs in this process and shares its caches and memory. --apart puts
// each thread of the process on a processor of its own once both cameras stream (see PinThreadsApart). The
// RGB24 road's caller waits in Zecam_WaitImageV4 with a buffer of the frame's own rows, so the frames are
// built straight into it. The simulated bus needs umockdev's preload library: when it is missing the program
// starts itself again under umockdev-wrapper.
#include "api/core/dllcfg.h"
#include "device/workerthreads.h"
#include "models/table/modeltable.h"
#include "sim/usb/simbus.h"
#include "usb/cusb.h"

#include <zecam.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <sched.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zecam;

namespace {

using Clock = std::chrono::steady_clock;

struct Road {
    const char* model;
    uint16_t pid;        // the USB 3 row
    double sliceSeconds; // a slice: short, so that the two of a round see the same load, yet many frames
};

constexpr Road kRoads[] = {{"RVA01", 0x11C0, 0.25}, {"RVA09", 0x1122, 0.75}};

// Frames pulled before a road slice is timed: more than the front and back pools hold together, so that
// every buffer has been written once (the first touch of fresh memory is not the road's steady rate).
constexpr int kWarmFrames = 12;

double g_sliceSeconds = 0; // 0: the road's own
double g_besideFactor = 0; // --beside: see BesideCopies (0: none)
bool g_apart = false;      // --apart: see PinThreadsApart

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

long ThreadVoluntarySwitches() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_nvcsw;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

struct Slice {
    int64_t frames = 0;
    double seconds = 0;
    uint32_t sent = 0; // frames the camera sent (road only)
    double cpu = 0;
    long faults = 0;
    long switches = 0; // the caller's voluntary context switches (road only)
};

std::string UsbId(const sim::CameraFirmware& cam) {
    char id[64];
    std::snprintf(id, sizeof id, "usb-%04x-%04x-%u-%u", cam.vendorId(), cam.productId(), cam.bus(),
                  cam.port());
    return id;
}

// Memory traffic beside the transport alone, as the road makes it beside its grab (--beside=F): for each
// frame the transport reads, another thread writes F frames' worth of bytes from a frame-sized buffer into
// a buffer of its own and copies that once more into a third (the frame step's output and the caller's
// copy: F = 3 is the RGB24 road of an 8-bit mosaic, 0.5 about the raw road's one copy), while the transport
// reads the next frame. No frame is read or handed over differently: only the copies are added. A frame
// read while the last one's copies run is not copied (the road's pools bound its queue likewise).
class BesideCopies {
public:
    BesideCopies(size_t frameBytes, double factor)
        : m_source(frameBytes, 0x5A), m_step(size_t(double(frameBytes) * factor), 1), m_out(m_step.size(), 2),
          m_thread([this] { run(); }) {}
    ~BesideCopies() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_cond.notify_one();
        m_thread.join();
    }
    BesideCopies(const BesideCopies&) = delete;
    BesideCopies& operator=(const BesideCopies&) = delete;
    void frameRead() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_due;
        }
        m_cond.notify_one();
    }

private:
    void run() {
        const size_t n = m_source.size(), bytes = m_step.size();
        uint64_t done = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_cond.wait(lock, [&] { return m_stop || m_due != done; });
                if (m_stop) return;
                done = m_due;
            }
            for (size_t at = 0; at < bytes; at += n)
                std::memcpy(m_step.data() + at, m_source.data(), std::min(n, bytes - at));
            std::memcpy(m_out.data(), m_step.data(), bytes);
            benchmark::DoNotOptimize(m_out.data());
            benchmark::ClobberMemory();
        }
    }
    std::vector<uint8_t> m_source, m_step, m_out;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    uint64_t m_due = 0;
    bool m_stop = false;
    std::thread m_thread; // last: starts once the buffers are there
};

// Each thread of this process on a processor of its own (--apart), the processors of the process's
// affinity taken in turn, once both cameras stream (the device core's threads exist then and last until
// the case ends). The simulated camera answers every transfer through one thread of its own, to which the
// grab thread must hand each request in turn: where the scheduler puts the grab thread on one processor
// with the frame step or the pulling caller while others stay idle, the camera waits behind them, as a
// real camera, whose controller fills the transfers without a host thread, never does. Run with and
// without it, the two figures part the road's own cost from that placement.
void PinThreadsApart() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &allowed)) cpus.push_back(c);
    std::vector<pid_t> tids;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.') tids.push_back(static_cast<pid_t>(std::atoi(e->d_name)));
        closedir(dir);
    }
    if (cpus.size() < tids.size())
        std::fprintf(stderr, "--apart: %zu threads on %zu processors: some share one\n", tids.size(),
                     cpus.size());
    std::sort(tids.begin(), tids.end());
    for (size_t i = 0; i < tids.size() && !cpus.empty(); ++i) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpus[i % cpus.size()], &one);
        sched_setaffinity(tids[i], sizeof one, &one);
    }
}

// Gives every thread of this process the processors it had before PinThreadsApart.
class Unpin {
public:
    Unpin() { m_ok = sched_getaffinity(0, sizeof m_set, &m_set) == 0; }
    ~Unpin() {
        if (!m_ok) return;
        if (DIR* dir = opendir("/proc/self/task")) {
            while (dirent* e = readdir(dir))
                if (e->d_name[0] != '.')
                    sched_setaffinity(static_cast<pid_t>(std::atoi(e->d_name)), sizeof m_set, &m_set);
            closedir(dir);
        }
    }
    Unpin(const Unpin&) = delete;
    Unpin& operator=(const Unpin&) = delete;

private:
    cpu_set_t m_set;
    bool m_ok = false;
};

// The simulator alone: one transport reading whole frames from its own camera.
class SimReader {
public:
    // Null on success, else why not.
    const char* open(const Road& road, sim::CameraFirmware& cam) {
        m_sliceSeconds = g_sliceSeconds > 0 ? g_sliceSeconds : road.sliceSeconds;
        const ModelEntry* entry = FindModelByPid(road.pid);
        if (!entry || cam.productId() != road.pid) return "no simulated camera";
        m_usb = std::make_unique<CUsb>(&m_resolution, 1, &entry->model, nullptr, UsbId(cam).c_str(), 4, 0);
        if (m_usb->bOpenUSB(1) < 0) return "reference open failed";
        m_usb->m_openResult = 0;
        cam.startStream();
        m_bytes = cam.frameBytes() + 52; // the trailer before the long one is chosen
        m_frame.assign(m_bytes + 64, 0);
        // The camera makes its 20-megapixel pattern before the first frame: seconds on a loaded machine.
        if (m_usb->UsbGrabFrame(m_frame.data(), &m_run, m_bytes, 30000) != 1) return "no first frame";
        if (g_besideFactor > 0) m_beside = std::make_unique<BesideCopies>(m_bytes, g_besideFactor);
        return nullptr;
    }
    const char* slice(Slice& out) {
        // The transport reads at the priority the device core gives its grab thread, so that the two
        // read the bus alike on a loaded machine.
        WorkerThreads::ApplyThreadPriority(0, static_cast<int>(g_dllcfg.ThreadPriority));
        struct Restore {
            ~Restore() { WorkerThreads::ApplyThreadPriority(0, 0); }
        } restore;
        const double cpu0 = ProcessCpuSeconds();
        const auto t0 = Clock::now();
        const auto end = t0 + std::chrono::duration<double>(m_sliceSeconds);
        while (Clock::now() < end) {
            // An empty grab (0) is tried again, as the device core's grab thread does.
            const int got = m_usb->UsbGrabFrame(m_frame.data(), &m_run, m_bytes, 3000);
            if (got == 0) continue;
            if (got != 1) return "frame lost";
            ++out.frames;
            benchmark::ClobberMemory();
            if (m_beside) m_beside->frameRead();
        }
        out.seconds = Seconds(Clock::now() - t0);
        out.cpu = ProcessCpuSeconds() - cpu0;
        return nullptr;
    }

private:
    double m_sliceSeconds = 0;
    uint8_t m_resolution = 0;
    std::unique_ptr<CUsb> m_usb;
    uint32_t m_bytes = 0;
    std::vector<uint8_t> m_frame;
    RunFlag m_run{1};
    std::unique_ptr<BesideCopies> m_beside;
};

// The road: the camera opened and started through the public interface, paused between its slices.
class RoadReader {
public:
    ~RoadReader() {
        if (!m_h) return;
        Zecam_Stop(m_h);
        Zecam_Close(m_h);
    }
    // bits: 0 raw output, 24 RGB24. Null on success, else why not.
    const char* open(const Road& road, const std::string& id, int bits) {
        m_sliceSeconds = g_sliceSeconds > 0 ? g_sliceSeconds : road.sliceSeconds;
        m_h = id.empty() ? nullptr : Zecam_Open(id.c_str());
        if (!m_h) return "open failed";
        if (Zecam_put_Option(m_h, ZECAM_OPTION_Raw, bits == 0 ? 1 : 0) < 0)
            return "raw output switch refused";
        int width = 0, height = 0;
        Zecam_get_Size(m_h, &width, &height);
        // Room for a raw frame of 16-bit samples too.
        m_frame.assign(size_t(width > 0 ? width : 1) * size_t(height > 0 ? height : 1) * 3, 0);
        if (Zecam_StartPullModeWithCallback(m_h, nullptr, nullptr) < 0) return "start failed";
        m_bits = bits ? bits : 8;
        // The first waits cover the camera's pattern making (see SimReader).
        for (int i = 0; i < kWarmFrames; ++i)
            if (pull(30000) < 0) return "no first frames";
        return pause();
    }
    const char* slice(Slice& out) {
        if (Zecam_Pause(m_h, 0) < 0) return "resume refused";
        // The grab thread's first frame after the pause.
        if (pull(5000) < 0) return "no frame after resume";
        const uint32_t firstSeq = m_info.seq;
        const double cpu0 = ProcessCpuSeconds();
        const long faults0 = MinorFaults();
        const long switches0 = ThreadVoluntarySwitches();
        const auto t0 = Clock::now();
        const auto end = t0 + std::chrono::duration<double>(m_sliceSeconds);
        while (Clock::now() < end) {
            if (pull(5000) < 0) return "frame lost";
            ++out.frames;
            benchmark::ClobberMemory();
        }
        out.seconds = Seconds(Clock::now() - t0);
        out.cpu = ProcessCpuSeconds() - cpu0;
        out.faults = MinorFaults() - faults0;
        out.switches = ThreadVoluntarySwitches() - switches0;
        out.sent = m_info.seq - firstSeq;
        return pause();
    }

private:
    HRESULT pull(unsigned timeoutMs) {
        return Zecam_WaitImageV4(m_h, timeoutMs, m_frame.data(), 0, m_bits, 0, &m_info);
    }
    // Pauses the grab and takes what is still on its way, so that the road is idle while the simulator
    // is timed alone.
    const char* pause() {
        if (Zecam_Pause(m_h, 1) < 0) return "pause refused";
        while (pull(100) >= 0) {
        }
        return nullptr;
    }

    double m_sliceSeconds = 0;
    HZecam m_h = nullptr;
    std::vector<uint8_t> m_frame;
    int m_bits = 8;
    OrbcamFrameInfoV4 m_info{};
};

// The id of the first enumerated camera that is not `other`.
std::string CameraIdOtherThan(const std::string& other) {
    OrbcamDeviceV2 list[16];
    const unsigned n = Zecam_EnumV2(nullptr);
    if (n == 0 || n > 16) return {};
    Zecam_EnumV2(list);
    for (unsigned i = 0; i < n; ++i)
        if (other != list[i].id) return list[i].id;
    return {};
}

// Share of the transport's own rate at which the paced cases run the cameras.
constexpr double kPaceShare = 0.75;

void BM_Road(benchmark::State& state, const Road& road, int bits, bool paced) {
    // Two cameras of the model on one bus: one for the road, one read by the transport alone.
    sim::SimBus bus;
    sim::CameraFirmware* roadCam = bus.addCamera(road.model);
    sim::CameraFirmware* simCam = bus.addCamera(road.model);
    if (!roadCam || !simCam || roadCam->productId() != road.pid) {
        state.SkipWithError("no simulated camera");
        return;
    }
    Unpin unpin; // declared first: runs after both readers closed
    RoadReader roadReader;
    SimReader simReader;
    const char* error = roadReader.open(road, CameraIdOtherThan(UsbId(*simCam)), bits);
    if (!error) error = simReader.open(road, *simCam);
    if (error) {
        state.SkipWithError(error);
        return;
    }
    if (g_apart) PinThreadsApart();
    if (paced) {
        // The transport's slowest of a few slices: the first frames after a pause come faster.
        double slowest = 0;
        for (int i = 0; i < 4; ++i) {
            Slice first;
            error = simReader.slice(first);
            if (error || first.seconds <= 0 || first.frames <= 0) {
                state.SkipWithError(error ? error : "no frames to pace by");
                return;
            }
            const double rate = double(first.frames) / first.seconds;
            std::fprintf(stderr, "%s pace slice %d: %.2f fps\n", road.model, i, rate);
            if (i == 0 || rate < slowest) slowest = rate;
        }
        const double pace = kPaceShare * slowest;
        roadCam->setFrameRate(pace);
        simCam->setFrameRate(pace);
        state.counters["pace_fps"] = pace;
    }
    Slice sim, roadTotal;
    std::vector<double> ratios;
    int round = 0;
    for (auto _ : state) {
        Slice s, r;
        const bool simFirst = round % 2 == 0;
        error = simFirst ? simReader.slice(s) : roadReader.slice(r);
        if (!error) error = simFirst ? roadReader.slice(r) : simReader.slice(s);
        if (error) {
            state.SkipWithError(error);
            return;
        }
        const double simRate = s.seconds > 0 ? double(s.frames) / s.seconds : 0.0;
        const double roadRate = r.seconds > 0 ? double(r.frames) / r.seconds : 0.0;
        ratios.push_back(simRate > 0 ? roadRate / simRate : 0.0);
        std::fprintf(stderr, "%s/%s%s round %d: sim %.2f fps, road %.2f fps, ratio %.3f\n", road.model,
                     bits ? "rgb24" : "raw", paced ? "/paced" : "", round, simRate, roadRate, ratios.back());
        ++round;
        sim.frames += s.frames;
        sim.seconds += s.seconds;
        sim.cpu += s.cpu;
        roadTotal.frames += r.frames;
        roadTotal.seconds += r.seconds;
        roadTotal.sent += r.sent;
        roadTotal.cpu += r.cpu;
        roadTotal.faults += r.faults;
        roadTotal.switches += r.switches;
    }
    const double simFps = sim.seconds > 0 ? double(sim.frames) / sim.seconds : 0.0;
    const double roadFps = roadTotal.seconds > 0 ? double(roadTotal.frames) / roadTotal.seconds : 0.0;
    const double frames = double(roadTotal.frames);
    state.counters["sim_fps"] = simFps;
    state.counters["road_fps"] = roadFps;
    state.counters["of_sim_rate_pooled"] = simFps > 0 ? roadFps / simFps : 0.0;
    if (!ratios.empty()) {
        std::sort(ratios.begin(), ratios.end());
        const size_t n = ratios.size();
        state.counters["of_sim_rate"] = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
        state.counters["ratio_min"] = ratios.front();
        state.counters["ratio_max"] = ratios.back();
    }
    state.counters["lost_per_sent"] =
        roadTotal.sent ? double(int64_t(roadTotal.sent) - roadTotal.frames) / double(roadTotal.sent) : 0.0;
    state.counters["cpu_ms_per_frame"] = frames > 0 ? 1000.0 * roadTotal.cpu / frames : 0.0;
    state.counters["sim_cpu_ms_per_frame"] = sim.frames > 0 ? 1000.0 * sim.cpu / double(sim.frames) : 0.0;
    state.counters["faults_per_frame"] = frames > 0 ? double(roadTotal.faults) / frames : 0.0;
    state.counters["caller_vcsw_per_frame"] = frames > 0 ? double(roadTotal.switches) / frames : 0.0;
}

// One busy process pinned to each processor of first..last, ended (also should this process die) with
// the run.
class BusyLoad {
public:
    BusyLoad(int first, int last) {
        for (int cpu = first; cpu <= last; ++cpu) {
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                cpu_set_t set;
                CPU_ZERO(&set);
                CPU_SET(cpu, &set);
                sched_setaffinity(0, sizeof set, &set);
                for (volatile uint64_t spin = 0;; spin = spin + 1) {
                }
            }
            if (pid > 0) m_children.push_back(pid);
        }
    }
    ~BusyLoad() {
        for (const pid_t pid : m_children) kill(pid, SIGKILL);
        for (const pid_t pid : m_children) waitpid(pid, nullptr, 0);
    }
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;

private:
    std::vector<pid_t> m_children;
};

// Takes our own options out of argv (the benchmark library refuses what it does not know).
void TakeOptions(int& argc, char** argv, int& rounds, int& busyFirst, int& busyLast) {
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strncmp(a, "--rounds=", 9) == 0) {
            rounds = std::max(1, std::atoi(a + 9));
        } else if (std::strncmp(a, "--slice=", 8) == 0) {
            g_sliceSeconds = std::max(0.05, std::atof(a + 8));
        } else if (std::strncmp(a, "--beside=", 9) == 0) {
            g_besideFactor = std::max(0.0, std::atof(a + 9));
        } else if (std::strcmp(a, "--apart") == 0) {
            g_apart = true;
        } else if (std::strncmp(a, "--busy=", 7) == 0) {
            if (std::sscanf(a + 7, "%d-%d", &busyFirst, &busyLast) != 2) busyFirst = busyLast = -1;
        } else {
            if (std::strcmp(a, "--benchmark_min_time=0") == 0) { // the smoke run
                g_sliceSeconds = 0.25;
                rounds = 1;
            }
            argv[out++] = argv[i];
        }
    }
    argc = out;
}

} // namespace

int main(int argc, char** argv) {
    if (!sim::SimBus::InMockEnvironment()) return sim::SimBus::RestartUnderWrapper(argv);
    int rounds = 16, busyFirst = -1, busyLast = -1;
    TakeOptions(argc, argv, rounds, busyFirst, busyLast);
    std::unique_ptr<BusyLoad> busy;
    if (busyFirst >= 0 && busyLast >= busyFirst) busy = std::make_unique<BusyLoad>(busyFirst, busyLast);
    for (const bool paced : {false, true})
        for (const Road& road : kRoads)
            for (const int bits : {0, 24})
                benchmark::RegisterBenchmark((std::string("BM_Road/") + road.model +
                                              (bits ? "/rgb24" : "/raw") + (paced ? "/paced" : ""))
                                                 .c_str(),
                                             BM_Road, road, bits, paced)
                    ->Unit(benchmark::kSecond)
                    ->UseRealTime()
                    ->Iterations(rounds);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
