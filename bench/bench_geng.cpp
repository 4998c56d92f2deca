// The stream engine of network cameras on loopback: the simulated camera streams 2448 x 2048 RAW8
// frames (5 MB, its largest) one every 16 ms (about 300 MiB/s offered), in 8000-byte payloads, with scripted
// random loss, reordering and duplicates; the engine assembles them, asks for what is lost, and hands them to
// a host that checks every frame's pattern. Reported per case: delivered MiB/s, frames whole, frames given
// up, corrupt frames (must be 0), resend requests, and the mean latency from the camera's first send of a
// frame to its delivery.
#include "net/geng.h"
#include "net/gsock.h"
#include "sim/net/simnetcamera.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <vector>

using namespace zecam;

namespace {

constexpr uint32_t kFrameBytes = 2448 * 2048;
constexpr uint32_t kPayload = 8000;

uint64_t NowUs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

struct Host : GEngHost {
    explicit Host(sim::SimNetCamera& c) : cam(c), store(8, std::vector<uint8_t>(kFrameBytes + 8192)) {
        for (auto& b : store) free.insert(b.data());
    }
    int freeCount() override {
        std::lock_guard<std::mutex> g(lock);
        return int(free.size());
    }
    bool take(GEngFrame& f) override {
        std::lock_guard<std::mutex> g(lock);
        if (free.empty()) return false;
        f.data = *free.begin();
        f.room = store[0].size();
        free.erase(free.begin());
        return true;
    }
    void out(const GEngFrame& f, uint32_t length, uint32_t, uint32_t fno) override {
        bool good = length == kFrameBytes;
        for (uint32_t i = 0; good && i < length; i += 4099) good = f.data[i] == sim::SimNetFrameByte(fno, i);
        std::lock_guard<std::mutex> g(lock);
        if (length == 0) {
            ++failed;
        } else if (!good) {
            ++corrupt;
        } else {
            ++whole;
            latencyUs += NowUs() - cam.sentAtUs(fno);
        }
        free.insert(f.data);
        cond.notify_all();
    }
    void event(uint32_t) override {}

    sim::SimNetCamera& cam;
    std::mutex lock;
    std::condition_variable cond;
    std::vector<std::vector<uint8_t>> store;
    std::set<uint8_t*> free;
    uint64_t whole = 0, failed = 0, corrupt = 0, latencyUs = 0;
};

void BM_StreamEngine(benchmark::State& state) {
    const uint32_t loss = uint32_t(state.range(0));
    const bool reorder = state.range(1) != 0, duplicate = state.range(2) != 0;
    sim::SimNetCamera cam;
    sim::SimNetCamera::StreamConfig sc;
    sc.frameBytes = kFrameBytes;
    sc.intervalMs = 16; // about 300 MiB/s offered
    cam.setStream(sc);
    cam.setStreamLoss(loss, 11);
    cam.setStreamReorder(reorder);
    cam.setStreamDuplicate(duplicate);
    Host host(cam);
    GEngConfig c;
    c.payloadSize = kPayload;
    c.maxPackets = (kFrameBytes + 8192) / kPayload + 35;
    c.expectedBytes = kFrameBytes;
    c.waitPercent = 100;
    std::vector<uint8_t> start(30);
    start[0] = 'X';
    start[1] = 'W';
    start[3] = 'S';
    start[6] = GPacketSizeClass(kPayload);
    GEng1 eng(c, host, SockAddr(htonl(INADDR_LOOPBACK), 0),
              SockAddr(htonl(INADDR_LOOPBACK), cam.streamPort()), start);
    if (eng.status() < 0) {
        state.SkipWithError("stream sockets");
        return;
    }
    uint64_t done = 0;
    for (auto _ : state) {
        std::unique_lock<std::mutex> g(host.lock);
        if (!host.cond.wait_for(g, std::chrono::seconds(10),
                                [&] { return host.whole + host.failed > done; })) {
            state.SkipWithError("no frame within 10 s");
            break;
        }
        done = host.whole + host.failed;
    }
    std::lock_guard<std::mutex> g(host.lock);
    state.SetBytesProcessed(int64_t(host.whole) * kFrameBytes);
    state.counters["whole"] = double(host.whole);
    state.counters["failed"] = double(host.failed);
    state.counters["corrupt"] = double(host.corrupt);
    state.counters["resends"] = double(cam.resendRequests());
    state.counters["latency_ms"] = host.whole ? double(host.latencyUs) / double(host.whole) / 1000.0 : 0.0;
    if (host.corrupt) state.SkipWithError("a corrupt frame was delivered");
}

} // namespace

// Arguments: loss percent, reorder, duplicate.
BENCHMARK(BM_StreamEngine)
    ->Args({0, 0, 0})
    ->Args({1, 1, 0})
    ->Args({1, 1, 1})
    ->Args({10, 1, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
