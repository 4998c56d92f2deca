// BandPool: the band worker threads of one pipeline object. A frame's output rows are cut into
// workerCount + 1 contiguous bands; worker i runs band i, the dispatching thread runs the last band (it
// takes the remainder rows) and then waits until every worker is done. Workers are created once per
// stream (Start) and ended by Stop; zero workers is valid (the dispatcher runs the whole frame).
//
// The band job is a plain function and context (no allocation per frame). It receives its band index
// (0..workerCount, the dispatcher's band last) so per-band results such as histogram counts go into
// per-band arrays that the dispatcher sums after the wait: no update is lost between workers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace zecam {

// Auto-reset event: post sets (not counts) the signal; wait consumes it. A post before the wait is kept.
class BandEvent {
public:
    void post();
    void wait();

private:
    std::mutex lock;
    std::condition_variable cond;
    int32_t signalled = 0;
};

constexpr unsigned kMaxBandWorkers = 7;

// The processors this process may run on: the count of the calling thread's CPU affinity mask (which
// taskset, cgroups' cpusets and sched_setaffinity narrow), not the processors online; the online count
// when the mask cannot be read.
uint32_t UsableCpus();

// Worker count for a frame of pixels on a machine of cpus processors: 0 for a monochrome or on-board-ISP
// model, fewer than 4 processors or band workers not allowed; else by the table of processors and
// frame size (always odd or 0, so the frame is cut into 2, 4, 6 or 8 bands).
unsigned BandWorkerCount(uint32_t cpus, uint64_t modelFlags, bool allowed, uint64_t pixels);

class BandPool {
public:
    using JobFn = void (*)(void* ctx, unsigned band, int firstRow, int rows);

    BandPool() = default;
    ~BandPool() { Stop(); }
    BandPool(const BandPool&) = delete;
    BandPool& operator=(const BandPool&) = delete;

    // Starts count workers (at most 7); a pool that already runs is left as it is. A thread that
    // cannot be created ends the start: workerCount names only the workers that run.
    void Start(unsigned count);
    // Wakes every worker, joins it and frees the events; the pool is then stopped. A second call does
    // nothing.
    void Stop();
    // Runs job over rows rows: r = rows / (workers + 1) rows per worker band, the rest on this thread.
    // Returns when every band is done (also after an abort).
    void Run(int rows, JobFn job, void* ctx);

    // The workers the next Run uses (0 when the pool is stopped), and band i of rows rows cut for
    // that many workers, as Run cuts it.
    unsigned activeWorkers() const { return running() ? workerCount_ : 0; }
    static void BandOf(int rows, unsigned workers, unsigned i, int& firstRow, int& count) {
        const int r = rows / static_cast<int>(workers + 1);
        firstRow = static_cast<int>(i) * r;
        count = i < workers ? r : rows - static_cast<int>(workers) * r;
    }

    bool running() const { return running_.load(std::memory_order_acquire); }
    unsigned workerCount() const { return workerCount_; }
    // The band layout of the last Run: first row and row count of band i.
    int bandFirstRow(unsigned i) const { return bandFirst_[i]; }
    int bandRows(unsigned i) const { return bandRows_[i]; }

private:
    void Worker(unsigned k);

    std::atomic<bool> running_{false};
    int bandFirst_[kMaxBandWorkers + 1] = {};
    int bandRows_[kMaxBandWorkers + 1] = {};
    std::atomic<int32_t> doneCount_{0};
    unsigned workerCount_ = 0;
    JobFn job_ = nullptr;
    void* ctx_ = nullptr;
    std::unique_ptr<BandEvent> wake_[kMaxBandWorkers];
    std::thread threads_[kMaxBandWorkers];
    std::unique_ptr<BandEvent> done_;
};

} // namespace zecam
