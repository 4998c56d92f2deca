/*
 * Splits the rows of a frame over a fixed set of threads and returns once every band is finished.
 * Start creates the threads, each asleep on its own event; Run writes the job and band layout,
 * posts those events, works the last band itself and then sleeps until the last worker to finish
 * posts the shared done event. Run and Stop both wake workers through the same events, and the
 * running flag tells a worker which of the two it was.
 */
#include "pixel/bandpool.h"

#include "api/core/log.h"
#include "api/core/runtime.h"
#include "models/table/modelflags.h"

#include <cerrno>
#include <sched.h>
#include <unistd.h>

#include <system_error>

namespace zecam {

void BandEvent::post() {
    {
        std::lock_guard<std::mutex> g(lock);
        signalled = 1;
    }
    cond.notify_one();
}

void BandEvent::wait() {
    std::unique_lock<std::mutex> g(lock);
    // The predicate covers spurious wake-ups and a post that came before this wait.
    cond.wait(g, [this] { return signalled > 0; });
    signalled = 0;
}

uint32_t UsableCpus() {
    // A mask wider than the configured processors (kernels built for more) answers EINVAL: grow it.
    long conf = sysconf(_SC_NPROCESSORS_CONF);
    int size = conf > 0 ? static_cast<int>(conf) : 1;
    // Each EINVAL doubles the mask, up to 65536 processors; other errors go straight to the online
    // count.
    for (; size <= (1 << 16); size *= 2) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (!set) break;
        const size_t bytes = CPU_ALLOC_SIZE(size);
        CPU_ZERO_S(bytes, set);
        const int rc = sched_getaffinity(0, bytes, set);
        const int count = rc == 0 ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (rc == 0) return count > 0 ? static_cast<uint32_t>(count) : 1u;
        if (errno != EINVAL) break;
    }
    const uint32_t online = OnlineCpus();
    if (online) return online;
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<uint32_t>(n) : 1u;
}

// For example, 12 processors and 0x600000 pixels select row 1, column 1: 3 workers, so 4 bands.
unsigned BandWorkerCount(uint32_t cpus, uint64_t modelFlags, bool allowed, uint64_t pixels) {
    if ((modelFlags & (ZECAM_MODEL_MONO | kModelIsp)) || cpus < 4 || !allowed) return 0;
    // Rows: 16 or more processors, 8 to 15, 4 to 7; columns: pixels >= 0xA00000, 0x500000, 0x200000,
    // 0x100000, smaller.
    static constexpr uint8_t kTable[3][5] = {{7, 5, 3, 1, 0}, {3, 3, 3, 1, 0}, {1, 1, 1, 1, 0}};
    const int row = cpus >= 16 ? 0 : cpus >= 8 ? 1 : 2;
    const int col = pixels >= 0xA00000   ? 0
                    : pixels >= 0x500000 ? 1
                    : pixels >= 0x200000 ? 2
                    : pixels >= 0x100000 ? 3
                                         : 4;
    return kTable[row][col];
}

void BandPool::Start(unsigned count) {
    if (running_.load()) return; // a second start keeps the running workers instead of leaking them
    if (count > kMaxBandWorkers) count = kMaxBandWorkers;
    if (count == 0) return;
    doneCount_ = 0;
    done_ = std::make_unique<BandEvent>();
    running_.store(true, std::memory_order_release);
    for (unsigned j = 0; j < count; ++j) {
        wake_[j] = std::make_unique<BandEvent>();
        try {
            threads_[j] = std::thread(&BandPool::Worker, this, j);
        } catch (const std::system_error&) {
            // Workers 0 to j - 1 stay in use; only the event of the thread that failed is dropped.
            wake_[j].reset();
            break;
        }
        ++workerCount_;
    }
    if (workerCount_ == 0) {
        running_ = false;
        done_.reset();
    }
}

void BandPool::Stop() {
    if (!running_.load()) return;
    // Cleared before the posts, so that a woken worker sees it and leaves instead of running a
    // job.
    running_.store(false, std::memory_order_release);
    for (unsigned i = 0; i < workerCount_; ++i) {
        if (threads_[i].joinable()) {
            if (wake_[i]) wake_[i]->post();
            threads_[i].join();
        }
        wake_[i].reset();
    }
    done_.reset();
    workerCount_ = 0;
    doneCount_ = 0;
    job_ = nullptr;
    ctx_ = nullptr;
    for (unsigned i = 0; i <= kMaxBandWorkers; ++i) bandFirst_[i] = bandRows_[i] = 0;
}

void BandPool::Run(int rows, JobFn job, void* ctx) {
    if (rows < 0) rows = 0;
    const unsigned c = running_.load() ? workerCount_ : 0;
    job_ = job;
    ctx_ = ctx;
    // With 1083 rows and 3 workers, bands 0 to 2 get 270 rows each and the caller's band starts at
    // row 810 with 273.
    for (unsigned i = 0; i <= c; ++i) BandOf(rows, c, i, bandFirst_[i], bandRows_[i]);
    // The band fields are written before each post and read after the wait: the event's mutex orders them.
    for (unsigned i = 0; i < c; ++i) wake_[i]->post();
    job(ctx, c, bandFirst_[c], bandRows_[c]);
    if (c > 0) {
        done_->wait();
        // No worker can still add to the count here, since the done event is posted after the last
        // increment.
        doneCount_.store(0, std::memory_order_relaxed);
    }
}

void BandPool::Worker(unsigned k) {
    ZLOG_D("%s: <--", "threadBottom");
    while (running_.load(std::memory_order_acquire)) {
        wake_[k]->wait();
        if (!running_.load(std::memory_order_acquire)) break;
        if (job_) job_(ctx_, k, bandFirst_[k], bandRows_[k]);
        // fetch_add returns the old count, so of 3 workers just the one that reads 2 posts.
        if (doneCount_.fetch_add(1, std::memory_order_acq_rel) + 1 == static_cast<int32_t>(workerCount_))
            done_->post();
    }
    ZLOG_D("%s: -->", "threadBottom");
}

} // namespace zecam
