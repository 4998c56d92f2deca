// The stream engine of network cameras on loopback against the simulated camera, 2448 x 2048 RAW8 frames
// (5 MB, its largest) in 8000-byte payloads; every delivered frame's pattern is checked (a corrupt or
// repeated frame ends the benchmark with an error).
//
// A real camera does not share the host's processors: in BM_ReceiveCpu and BM_FullRate the simulated
// camera runs in a child process of its own session (so that the scheduler's per-session groups do not
// make its sending thread and the host's receive thread share one group's time), and the load is a
// second child, one session with one spinning thread on each processor the benchmark may use (bound to
// it), as a parallel build beside the application.
//
// BM_ReceiveCpu: bytes per second of the receiving thread's own CPU time (its thread CPU clock), for the
//   engine (frames delivered whole; the host's own check of each frame not counted) and, against the same
//   camera stream, a plain recv loop (one blocking recv per datagram into one buffer, payload bytes
//   counted, nothing else). Five rounds of each in turn; the medians (a loaded machine's other work, and
//   a virtual machine's stolen time, show in a thread's CPU clock too) and ours/plain.
// BM_FullRate: the camera sends frames back to back (its full rate) to an engine set up as for a live
//   stream (wait percent 1) or a triggered one (100), its receive thread at the device's thread priority
//   level given by --priority (default 1, the transport's default level), with or without random loss of
//   the camera's first sends; ten runs in a row, each counting the frames delivered whole against the
//   frames the camera sent. Counters: the worst and the mean ratio, frames lost (sent but not delivered
//   whole), split into those given up and those never seen, the datagrams the system discarded for a full
//   receive buffer (run it in a private network namespace so that the count is the stream's alone), the
//   packets that came after their frame was finished or given up, the resend requests the camera got, the
//   receive buffer granted; and what the scheduler did meanwhile: the machine's stolen time during the
//   case (a virtual machine's processors taken by its host, /proc/stat), the time the receive thread spent
//   runnable but waiting for a processor (its run-queue wait, summed over the runs, the worst run's, and
//   the longest single wait, read every 2 ms by a thread of the benchmark's),
//   and the priority level. Each run's figures go to standard error as well, with the receive thread's CPU
//   time, the run's length (up to the last frame, or a second after the camera's last send) and the
//   times the thread was preempted.
// BM_StreamEngine: camera in process, frames one every 16 ms (about 300 MiB/s offered) with scripted
//   random loss, reordering and duplicates, waiting for every frame: delivered MiB/s, frames whole and
//   given up, resend requests, and the mean latency from the camera's first send of a frame to its
//   delivery.
//
// Options before the benchmark library's own: --priority=N, the thread priority level (0 to 3) of the
// engine's receive thread in every case (default 1); --cold-buffers, the host's frame buffers are left
// as made (zero-filled by this process). By default they are warmed before anything is timed: written
// once by the system (a read from /dev/zero), as a device's buffers are after its first frames have been
// received into them. The host makes its buffers afresh for every run, and on some virtual machines the
// system's first write into a page of a process costs about ten times a later one: a receive into a cold
// buffer then takes about 10 us a datagram instead of 1, and a run whose engine holds more frames than
// usual (meeting buffers it has not used yet) would time the machine's first writes, not the engine.
#include "device/workerthreads.h"
#include "net/geng.h"
#include "net/gsock.h"
#include "sim/net/simnetcamera.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace zecam;

namespace {

constexpr uint32_t kFrameBytes = 2448 * 2048;
constexpr uint32_t kPayload = 8000;
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

int g_priority = 1;        // the receive thread's priority level: --priority
bool g_warmBuffers = true; // false with --cold-buffers

uint64_t NowUs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// The CPU time (ns) of a thread of this process by its kernel id: the kernel's per-thread clock id.
uint64_t ThreadCpuNs(int tid) {
    const clockid_t clock = clockid_t((~unsigned(tid) << 3) | 6); // per thread, scheduler time
    timespec t{};
    if (::clock_gettime(clock, &t) != 0) return 0;
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

uint64_t OwnCpuNs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

bool WriteAll(int fd, const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (n) {
        const ssize_t w = ::write(fd, p, n);
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

bool ReadAll(int fd, void* data, size_t n) {
    auto* p = static_cast<uint8_t*>(data);
    while (n) {
        const ssize_t r = ::read(fd, p, n);
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

// The simulated camera in a child process of its own session, asked over a pair of pipes.
class CameraProcess {
public:
    explicit CameraProcess(const sim::SimNetCamera::StreamConfig& sc, uint32_t lossPercent = 0) {
        int ask[2], tell[2];
        if (::pipe(ask) != 0 || ::pipe(tell) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL); // ends with the benchmark, even when it crashes
            ::close(ask[1]);
            ::close(tell[0]);
            ::setsid();
            Serve(sc, lossPercent, ask[0], tell[1]);
            ::_exit(0);
        }
        ::close(ask[0]);
        ::close(tell[1]);
        m_ask = ask[1];
        m_tell = tell[0];
        uint32_t port = 0;
        if (m_pid > 0 && ReadAll(m_tell, &port, 4)) m_port = uint16_t(port);
    }
    ~CameraProcess() {
        if (m_ask >= 0) ::close(m_ask); // the child ends when its pipe closes
        if (m_tell >= 0) ::close(m_tell);
        if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
    }
    CameraProcess(const CameraProcess&) = delete;
    CameraProcess& operator=(const CameraProcess&) = delete;

    uint16_t port() const { return m_port; }
    uint32_t framesSent() { return query('f'); }
    uint32_t resendRequests() { return query('r'); }

private:
    uint32_t query(char what) {
        uint32_t v = 0;
        if (!WriteAll(m_ask, &what, 1) || !ReadAll(m_tell, &v, 4)) return 0;
        return v;
    }
    static void Serve(const sim::SimNetCamera::StreamConfig& sc, uint32_t lossPercent, int ask, int tell) {
        sim::SimNetCamera cam;
        cam.setStream(sc);
        cam.setStreamLoss(lossPercent, 11);
        const uint32_t port = cam.streamPort();
        WriteAll(tell, &port, 4);
        char what = 0;
        while (ReadAll(ask, &what, 1)) {
            const uint32_t v = what == 'f' ? cam.framesSent() : cam.resendRequests();
            WriteAll(tell, &v, 4);
        }
    }

    pid_t m_pid = -1;
    int m_ask = -1, m_tell = -1;
    uint16_t m_port = 0;
};

// While alive: a child process of its own session with one spinning thread on each processor this
// process may run on (its affinity mask), each thread bound to its processor.
class Load {
public:
    explicit Load(bool on) {
        if (!on) return;
        m_pid = ::fork();
        if (m_pid != 0) return;
        // A session of its own is out of reach of the benchmark's process group: it ends with the
        // benchmark, even when that crashes, not only in the destructor.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::setsid();
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        ::sched_getaffinity(0, sizeof allowed, &allowed);
        std::vector<std::thread> threads;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &allowed)) continue;
            threads.emplace_back([cpu] {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one);
                volatile uint64_t x = 0;
                for (;;) x = x + 1;
            });
        }
        for (auto& t : threads) t.join();
        ::_exit(0);
    }
    ~Load() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;

private:
    pid_t m_pid = -1;
};

struct Host : GEngHost {
    // cam: the camera in this process, for the latency of each frame; null when it runs elsewhere.
    explicit Host(sim::SimNetCamera* c = nullptr)
        : cam(c), store(8, std::vector<uint8_t>(kFrameBytes + 8192)) {
        for (auto& b : store) free.insert(b.data());
        if (!g_warmBuffers) return;
        // Warmed as a receive call would (see --cold-buffers at the top).
        const int zero = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
        for (auto& b : store)
            for (size_t done = 0; zero >= 0 && done < b.size();) {
                const ssize_t n = ::read(zero, b.data() + done, b.size() - done);
                if (n <= 0) break;
                done += size_t(n);
            }
        if (zero >= 0) ::close(zero);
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
        const uint64_t cpu0 = OwnCpuNs(); // on the receive thread: the check is not the engine's time
        bool good = length == kFrameBytes;
        for (uint32_t i = 0; good && i < length; i += 4099) good = f.data[i] == sim::SimNetFrameByte(fno, i);
        if (good) good = f.data[length - 1] == sim::SimNetFrameByte(fno, length - 1);
        std::lock_guard<std::mutex> g(lock);
        if (length == 0) {
            ++failed;
            givenUp.insert(fno);
        } else if (!good) {
            ++corrupt;
        } else if (!delivered.insert(fno).second) {
            ++repeated;
        } else {
            ++whole;
            newest = std::max(newest, fno);
            if (cam) latencyUs += NowUs() - cam->sentAtUs(fno);
        }
        free.insert(f.data);
        outCpuNs += OwnCpuNs() - cpu0;
        cond.notify_all();
    }
    void event(uint32_t) override {}

    sim::SimNetCamera* cam;
    std::mutex lock;
    std::condition_variable cond;
    std::vector<std::vector<uint8_t>> store;
    std::set<uint8_t*> free;
    std::set<uint32_t> delivered, givenUp;
    uint64_t whole = 0, failed = 0, corrupt = 0, repeated = 0, latencyUs = 0, outCpuNs = 0;
    uint32_t newest = 0;
};

std::vector<uint8_t> StartPacket() {
    std::vector<uint8_t> start(30);
    start[0] = 'X';
    start[1] = 'W';
    start[3] = 'S';
    start[6] = GPacketSizeClass(kPayload);
    return start;
}

// The engine as the network transport sets it up for 5 MB frames, with the given wait percent.
GEngConfig EngineConfig(uint32_t waitPercent) {
    GEngConfig c;
    c.applyPriority = [](int tid, int level) { WorkerThreads::ApplyThreadPriority(tid, level); };
    c.payloadSize = kPayload;
    const uint32_t frameSize = kFrameBytes + 8192;
    c.maxPackets = (frameSize / kPayload + 35) / 32 * 32;
    c.expectedBytes = kFrameBytes;
    c.waitPercent = waitPercent;
    c.progressTick = std::max<int32_t>(1, int32_t(frameSize / kPayload) / 100);
    return c;
}

std::unique_ptr<GEng1> StartEngine(const GEngConfig& c, Host& host, uint16_t cameraPort) {
    auto eng = std::make_unique<GEng1>(c, host, SockAddr(htonl(INADDR_LOOPBACK), 0),
                                       SockAddr(htonl(INADDR_LOOPBACK), cameraPort), StartPacket());
    eng->setThreadPriority(g_priority);
    return eng;
}

sim::SimNetCamera::StreamConfig Stream(uint32_t intervalMs, uint32_t frames) {
    sim::SimNetCamera::StreamConfig sc;
    sc.frameBytes = kFrameBytes;
    sc.intervalMs = intervalMs;
    sc.maxFrames = frames;
    return sc;
}

// Waits until the host has the camera's last frame, or the camera has sent it and nothing new arrived for
// idleMs.
void WaitForTheEnd(Host& host, CameraProcess& cam, uint32_t frames, uint32_t idleMs) {
    std::unique_lock<std::mutex> g(host.lock);
    uint64_t seen = ~0ull;
    for (;;) {
        const uint64_t now = host.whole + host.failed;
        if (host.newest >= frames) return;
        if (now == seen && cam.framesSent() >= frames) return;
        seen = now;
        host.cond.wait_for(g, std::chrono::milliseconds(idleMs));
    }
}

// The UDP figures of this network namespace (run the benchmark in a private one, `unshare -n`, so that
// they count only the stream's sockets): datagrams read by receive calls, sent, and discarded because a
// socket's receive buffer was full.
struct UdpFigures {
    uint64_t received = 0, sent = 0, drops = 0;
};

UdpFigures Udp() {
    UdpFigures u;
    FILE* f = std::fopen("/proc/net/snmp", "r");
    if (!f) return u;
    char line[512];
    bool names = true;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "Udp: ", 5) != 0) continue;
        if (names) { // the first Udp line names the columns: InDatagrams NoPorts InErrors OutDatagrams
                     // RcvbufErrors
            names = false;
            continue;
        }
        unsigned long long v[5] = {};
        if (std::sscanf(line + 5, "%llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3], &v[4]) == 5) {
            u.received = v[0];
            u.sent = v[3];
            u.drops = v[4];
        }
        break;
    }
    std::fclose(f);
    return u;
}

uint64_t SocketDrops() {
    return Udp().drops;
}

// The machine's stolen time in ms: the steal column of /proc/stat's first line (all processors), in
// clock ticks.
uint64_t StealMs() {
    FILE* f = std::fopen("/proc/stat", "r");
    if (!f) return 0;
    unsigned long long v[8] = {};
    const int n = std::fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3],
                              &v[4], &v[5], &v[6], &v[7]);
    std::fclose(f);
    const long tick = ::sysconf(_SC_CLK_TCK);
    return n == 8 && tick > 0 ? v[7] * 1000u / uint64_t(tick) : 0;
}

// A thread of this process since it began: the time (ns) it ran and the time it spent runnable, waiting
// for a processor (the first two fields of its schedstat); both 0 when unreadable.
void SchedStat(int tid, uint64_t& runNs, uint64_t& waitNs) {
    runNs = waitNs = 0;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", tid);
    FILE* f = std::fopen(path, "r");
    if (!f) return;
    unsigned long long run = 0, wait = 0;
    if (std::fscanf(f, "%llu %llu", &run, &wait) == 2) runNs = run, waitNs = wait;
    std::fclose(f);
}

uint64_t RunQueueWaitNs(int tid) {
    uint64_t run, wait;
    SchedStat(tid, run, wait);
    return wait;
}

// How often a thread of this process was taken off its processor while it could still run (preempted).
uint64_t Preemptions(int tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/status", tid);
    FILE* f = std::fopen(path, "r");
    if (!f) return 0;
    char line[256];
    unsigned long long n = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "nonvoluntary_ctxt_switches: %llu", &n) == 1) break;
    std::fclose(f);
    return n;
}

// The stream sockets of this network namespace (run it in a private one): the fullest receive queue
// (bytes the system charges for what waits there) and the datagrams discarded, from /proc/net/udp.
void UdpQueues(uint64_t& fullest, uint64_t& drops) {
    fullest = drops = 0;
    FILE* f = std::fopen("/proc/net/udp", "r");
    if (!f) return;
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        unsigned long long tx = 0, rx = 0, dropped = 0;
        // sl local remote st tx:rx tr:when retrnsmt uid timeout inode ref pointer drops
        if (std::sscanf(line, " %*u: %*x:%*x %*x:%*x %*x %llx:%llx %*x:%*x %*x %*u %*u %*u %*u %*x %llu", &tx,
                        &rx, &dropped) != 3)
            continue;
        fullest = std::max<uint64_t>(fullest, rx);
        drops += dropped;
    }
    std::fclose(f);
}

// While alive: every 2 ms, what the engine's receive thread is doing (its run time and run-queue wait
// from schedstat, its state and where it sleeps) beside the stream socket's receive queue and discards.
// The kernel adds a wait to the figure when the thread gets its processor, so the largest step between
// two readings is about the longest single wait (two waits would have to end within one period to be
// counted as one). When the socket discarded datagrams, the readings around the first discard show what
// kept the thread from the queue.
class ReceiveWatch {
public:
    explicit ReceiveWatch(GEng1& eng)
        : m_thread([this, &eng] {
              int tid = 0;
              const uint64_t t0 = m_t0;
              m_samples.reserve(4096);
              while (!m_stop.load()) {
                  if (!tid) tid = eng.threadId();
                  if (tid) m_samples.push_back(Read(tid, t0));
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          }) {}
    ~ReceiveWatch() { stop(); }
    ReceiveWatch(const ReceiveWatch&) = delete;
    ReceiveWatch& operator=(const ReceiveWatch&) = delete;

    // Ends the readings; the longest single run-queue wait seen (ns).
    uint64_t stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        uint64_t longest = 0;
        for (size_t i = 1; i < m_samples.size(); ++i)
            longest = std::max(longest,
                               m_samples[i].waitNs - std::min(m_samples[i].waitNs, m_samples[i - 1].waitNs));
        return longest;
    }

    // After stop(): the readings from 150 ms before the first discard to 30 ms after it, if there was one.
    void printAroundFirstDrop(const char* label) const {
        size_t first = 1;
        while (first < m_samples.size() && m_samples[first].drops == m_samples[0].drops) ++first;
        if (first >= m_samples.size()) return;
        const uint64_t at = m_samples[first].atUs;
        std::fprintf(stderr,
                     "%s: around the first discard (ms from it: run ms, wait ms, state, where, queue MiB, "
                     "discarded; datagrams sent, received), the first at %.3f s of the monotonic clock\n",
                     label, double(m_t0 + at) / 1e6);
        for (size_t i = 1; i < m_samples.size(); ++i) {
            const Sample& a = m_samples[i - 1];
            const Sample& b = m_samples[i];
            if (b.atUs + 150000 < at || b.atUs > at + 30000) continue;
            std::fprintf(stderr, "  %+7.1f %5.1f %5.1f %c %-24s %6.1f %5llu; %5llu %5llu\n",
                         (double(b.atUs) - double(at)) / 1e3, double(b.runNs - a.runNs) / 1e6,
                         double(b.waitNs - a.waitNs) / 1e6, b.state, b.where,
                         double(b.queueBytes) / (1 << 20), (unsigned long long)(b.drops - m_samples[0].drops),
                         (unsigned long long)(b.udp.sent - a.udp.sent),
                         (unsigned long long)(b.udp.received - a.udp.received));
        }
    }

private:
    struct Sample {
        uint64_t atUs = 0, runNs = 0, waitNs = 0, queueBytes = 0, drops = 0;
        UdpFigures udp;
        char state = '?';
        char where[32] = {};
    };

    static Sample Read(int tid, uint64_t t0) {
        Sample s;
        s.atUs = NowUs() - t0;
        SchedStat(tid, s.runNs, s.waitNs);
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", tid);
        if (FILE* f = std::fopen(path, "r")) {
            char line[512] = {};
            if (std::fgets(line, sizeof line, f)) {
                const char* close = std::strrchr(line, ')');
                if (close && close[1] == ' ') s.state = close[2];
            }
            std::fclose(f);
        }
        std::snprintf(path, sizeof path, "/proc/self/task/%d/wchan", tid);
        if (FILE* f = std::fopen(path, "r")) {
            if (!std::fgets(s.where, sizeof s.where, f)) s.where[0] = 0;
            std::fclose(f);
        }
        UdpQueues(s.queueBytes, s.drops);
        s.udp = Udp();
        return s;
    }

    std::atomic<bool> m_stop{false};
    const uint64_t m_t0 = NowUs();
    std::vector<Sample> m_samples; // the reading thread's until stop() has joined it
    std::thread m_thread;
};

struct CpuFigure {
    uint64_t bytes = 0, cpuNs = 0;
    double gibPerCpuSecond() const { return cpuNs ? double(bytes) / kGiB / (double(cpuNs) / 1e9) : 0.0; }
};

CpuFigure OursOnce(uint32_t frames, uint32_t intervalMs, uint64_t& bad) {
    CameraProcess cam(Stream(intervalMs, frames));
    Host host;
    auto eng = StartEngine(EngineConfig(1), host, cam.port());
    CpuFigure f;
    if (eng->status() < 0) return f;
    WaitForTheEnd(host, cam, frames, 500);
    const uint64_t cpu = ThreadCpuNs(eng->threadId());
    std::lock_guard<std::mutex> g(host.lock);
    f.cpuNs = cpu - std::min(cpu, host.outCpuNs);
    f.bytes = host.whole * kFrameBytes;
    bad += host.corrupt + host.repeated;
    return f;
}

// The peer: one blocking recv per datagram into one buffer.
CpuFigure PlainOnce(uint32_t frames, uint32_t intervalMs) {
    CameraProcess cam(Stream(intervalMs, frames));
    CpuFigure f;
    std::thread t([&] {
        const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const sockaddr_in local = SockAddr(htonl(INADDR_LOOPBACK), 0);
        const sockaddr_in camera = SockAddr(htonl(INADDR_LOOPBACK), cam.port());
        const int size = 8 << 20;
        ::setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        timeval timeout{0, 200000};
        ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::bind(sock, reinterpret_cast<const sockaddr*>(&local), sizeof local);
        ::connect(sock, reinterpret_cast<const sockaddr*>(&camera), sizeof camera);
        const std::vector<uint8_t> start = StartPacket();
        ::send(sock, start.data(), start.size(), 0);
        std::vector<uint8_t> buffer(16 + kPayload + 64);
        const uint64_t cpu0 = OwnCpuNs();
        bool started = false;
        for (;;) {
            const long n = ::recv(sock, buffer.data(), buffer.size(), 0);
            if (n < 0) {
                if (!started) ::send(sock, start.data(), start.size(), 0);
                continue;
            }
            started = true;
            uint32_t fno = 0;
            std::memcpy(&fno, &buffer[4], 4);
            if (n == 30 && buffer[3] == 'A' && fno >= frames) break; // the report of the last frame
            if (n > 16) f.bytes += uint64_t(n) - 16;
        }
        f.cpuNs = OwnCpuNs() - cpu0;
        ::close(sock);
    });
    t.join();
    return f;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void BM_ReceiveCpu(benchmark::State& state) {
    const uint32_t intervalMs = uint32_t(state.range(0));
    const uint32_t frames = intervalMs ? 60 : 100;
    constexpr int kRounds = 5;
    std::vector<double> ours, plain;
    uint64_t bad = 0;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            ours.push_back(OursOnce(frames, intervalMs, bad).gibPerCpuSecond());
            plain.push_back(PlainOnce(frames, intervalMs).gibPerCpuSecond());
        }
    }
    const double o = Median(ours), p = Median(plain);
    state.counters["ours_GiB_per_cpu_s"] = o;
    state.counters["plain_GiB_per_cpu_s"] = p;
    state.counters["ours_over_plain"] = p ? o / p : 0.0;
    state.counters["ours_min"] = *std::min_element(ours.begin(), ours.end());
    state.counters["ours_max"] = *std::max_element(ours.begin(), ours.end());
    state.counters["plain_min"] = *std::min_element(plain.begin(), plain.end());
    state.counters["plain_max"] = *std::max_element(plain.begin(), plain.end());
    if (bad) state.SkipWithError("a corrupt or repeated frame was delivered");
}

void BM_FullRate(benchmark::State& state) {
    const uint32_t waitPercent = uint32_t(state.range(0));
    const bool loaded = state.range(1) != 0;
    const uint32_t loss = uint32_t(state.range(2));
    constexpr int kRuns = 10;
    constexpr uint32_t kFrames = 40;
    double worst = 1.0, sum = 0.0;
    uint64_t lost = 0, resends = 0, bad = 0, runs = 0;
    // Where the lost frames went: given up (handed back unused: a resend came too late or not at all)
    // or never seen (every datagram of it discarded); and beside them the datagrams the system discarded
    // (a full receive buffer) and the packets that came after their frame was finished or given up.
    uint64_t givenUp = 0, neverSeen = 0, socketDrops = 0, late = 0;
    // The scheduler's part: the receive thread's run-queue wait over all runs, in the worst run and its
    // longest single wait, and the machine's stolen time.
    uint64_t waitNs = 0, worstWaitNs = 0, longestWaitNs = 0, stealMs = 0;
    int granted = 0;
    for (auto _ : state) {
        Load load(loaded);
        const uint64_t steal0 = StealMs();
        for (int run = 0; run < kRuns; ++run) {
            const uint64_t drops0 = SocketDrops(), runSteal0 = StealMs(), start = NowUs();
            const uint64_t givenUp0 = givenUp, neverSeen0 = neverSeen;
            CameraProcess cam(Stream(0, kFrames), loss);
            Host host;
            auto eng = StartEngine(EngineConfig(waitPercent), host, cam.port());
            if (eng->status() < 0) {
                state.SkipWithError("stream sockets");
                return;
            }
            granted = eng->recvBufferBytes();
            ReceiveWatch watch(*eng);
            WaitForTheEnd(host, cam, kFrames, 1000);
            const GEng::Counters& counters = eng->engine().counters();
            late += counters.behind;
            // The thread is still there: its run-queue wait, CPU time and preemptions over the run.
            const int tid = eng->threadId();
            const uint64_t runWaitNs = RunQueueWaitNs(tid), cpuNs = ThreadCpuNs(tid),
                           preempted = Preemptions(tid);
            const uint64_t wallUs = NowUs() - start, longestNs = watch.stop();
            eng.reset();
            const uint64_t runDrops = SocketDrops() - drops0;
            socketDrops += runDrops;
            waitNs += runWaitNs;
            worstWaitNs = std::max(worstWaitNs, runWaitNs);
            longestWaitNs = std::max(longestWaitNs, longestNs);
            const uint32_t sent = cam.framesSent();
            std::lock_guard<std::mutex> g(host.lock);
            for (uint32_t f = 1; f <= sent; ++f) {
                if (host.delivered.count(f)) continue;
                ++(host.givenUp.count(f) ? givenUp : neverSeen);
            }
            const double ratio = double(host.whole) / double(std::max(1u, sent));
            worst = std::min(worst, ratio);
            sum += ratio;
            lost += sent - std::min<uint64_t>(sent, host.whole);
            resends += cam.resendRequests();
            bad += host.corrupt + host.repeated;
            ++runs;
            char label[64];
            std::snprintf(label, sizeof label, "BM_FullRate/%u/%d/%u run %d", waitPercent, int(loaded), loss,
                          run);
            std::fprintf(
                stderr,
                "%s: whole %llu of %u, given up %llu, never seen %llu, socket drops %llu, run-queue wait "
                "%.1f ms (longest %.1f), steal %llu ms; receive thread CPU %.1f ms of %.1f ms, preempted "
                "%llu times\n",
                label, (unsigned long long)host.whole, sent, (unsigned long long)(givenUp - givenUp0),
                (unsigned long long)(neverSeen - neverSeen0), (unsigned long long)runDrops,
                double(runWaitNs) / 1e6, double(longestNs) / 1e6, (unsigned long long)(StealMs() - runSteal0),
                double(cpuNs) / 1e6, double(wallUs) / 1e3, (unsigned long long)preempted);
            if (runDrops) watch.printAroundFirstDrop(label);
        }
        stealMs += StealMs() - steal0;
    }
    state.counters["worst_whole_over_sent"] = worst;
    state.counters["mean_whole_over_sent"] = runs ? sum / double(runs) : 0.0;
    state.counters["lost"] = double(lost);
    state.counters["resends"] = double(resends);
    state.counters["runs"] = double(runs);
    state.counters["rcvbuf_MiB"] = double(granted) / (1 << 20);
    state.counters["lost_given_up"] = double(givenUp);
    state.counters["lost_never_seen"] = double(neverSeen);
    state.counters["socket_drops"] = double(socketDrops);
    state.counters["late_packets"] = double(late);
    state.counters["steal_ms"] = double(stealMs);
    state.counters["rq_wait_ms"] = double(waitNs) / 1e6;
    state.counters["rq_wait_worst_run_ms"] = double(worstWaitNs) / 1e6;
    state.counters["rq_wait_longest_ms"] = double(longestWaitNs) / 1e6;
    state.counters["priority"] = g_priority;
    if (bad) state.SkipWithError("a corrupt or repeated frame was delivered");
}

void BM_StreamEngine(benchmark::State& state) {
    const uint32_t loss = uint32_t(state.range(0));
    const bool reorder = state.range(1) != 0, duplicate = state.range(2) != 0;
    const bool loaded = state.range(3) != 0;
    Load load(loaded);
    sim::SimNetCamera cam;
    cam.setStream(Stream(16, 0)); // about 300 MiB/s offered
    cam.setStreamLoss(loss, 11);
    cam.setStreamReorder(reorder);
    cam.setStreamDuplicate(duplicate);
    Host host(&cam);
    auto eng = StartEngine(EngineConfig(100), host, cam.streamPort());
    if (eng->status() < 0) {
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
    state.counters["corrupt"] = double(host.corrupt + host.repeated);
    state.counters["resends"] = double(cam.resendRequests());
    state.counters["latency_ms"] = host.whole ? double(host.latencyUs) / double(host.whole) / 1000.0 : 0.0;
    if (host.corrupt || host.repeated) state.SkipWithError("a corrupt or repeated frame was delivered");
}

} // namespace

// Argument: the camera's frame interval in ms (0: back to back).
BENCHMARK(BM_ReceiveCpu)->Arg(16)->Arg(0)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Arguments: wait percent, loaded, loss percent.
BENCHMARK(BM_FullRate)
    ->Args({1, 0, 0})
    ->Args({1, 1, 0})
    ->Args({100, 1, 0})
    ->Args({1, 1, 1})
    ->Args({100, 1, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Arguments: loss percent, reorder, duplicate, loaded.
BENCHMARK(BM_StreamEngine)
    ->Args({0, 0, 0, 0})
    ->Args({1, 1, 0, 0})
    ->Args({1, 1, 0, 1})
    ->Args({1, 1, 1, 0})
    ->Args({10, 1, 0, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Our own options out of argv first: the benchmark library refuses what it does not know.
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cold-buffers") == 0) {
            g_warmBuffers = false;
        } else if (std::strncmp(argv[i], "--priority=", 11) == 0) {
            char* end = nullptr;
            const long level = std::strtol(argv[i] + 11, &end, 10);
            if (end == argv[i] + 11 || *end || level < 0 || level > 3) {
                std::fprintf(stderr, "%s: --priority takes a level from 0 to 3\n", argv[0]);
                return 1;
            }
            g_priority = int(level);
        } else {
            argv[out++] = argv[i];
        }
    }
    argc = out;
    argv[argc] = nullptr;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
