// The band worker pool: worker count, band layout, identical output and complete histograms for 0..7
// workers, start/stop rules and abort.
#include "fakecam.h"
#include "pixel/bandpool.h"
#include "pixel/bandworkers.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <array>
#include <atomic>
#include <numeric>
#include <vector>

namespace zecam::test {
namespace {

// Neighbouring rows pin the limits: on 16 processors 0x100000 pixels is the least that could
// matter, since 0xFFFFF already expects 0, while 0x200000 gives 3 and 0x500000 gives 5. Fewer
// processors lower the result, as 0xA00000 pixels give 3 on 8 processors and 0 on 3. A set flag
// 0x10 or 0x40000, or allowed being false, forces 0 whatever the size.
TEST(BandPool, WorkerCountTable) {
    struct Case {
        uint32_t cpus;
        uint64_t flags, pixels;
        bool allowed;
        unsigned expect;
    } cases[] = {
        {4, 0, 1280 * 960, true, 1},      {16, 0, 4096 * 3000, true, 7}, {16, 0, 0x500000, true, 5},
        {16, 0, 0x200000, true, 3},       {8, 0, 0xA00000, true, 3},     {8, 0, 0x100000, true, 1},
        {16, 0, 0xFFFFF, true, 0},        {3, 0, 0xA00000, true, 0},     {16, 0x10, 0xA00000, true, 0},
        {16, 0x40000, 0xA00000, true, 0}, {16, 0, 0xA00000, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BandWorkerCount(c.cpus, c.flags, c.allowed, c.pixels), c.expect)
            << c.cpus << " " << c.pixels;
}

// A band job with an output and a histogram per band: each row is mapped through a table and counted.
struct Job {
    std::vector<uint8_t>* image;
    int width;
    // One histogram per band lets bands count at the same time without a lock. The extra slot is
    // there because n workers make n + 1 bands.
    std::array<std::array<uint32_t, 256>, kMaxBandWorkers + 1> hist{};
    std::atomic<bool>* abort = nullptr;
    static void Run(void* ctx, unsigned band, int first, int rows) {
        auto& j = *static_cast<Job*>(ctx);
        // The flag is read once, on entry, so a band that has already begun its rows finishes
        // them.
        if (j.abort && j.abort->load()) return;
        for (int y = first; y < first + rows; ++y)
            for (int x = 0; x < j.width; ++x) {
                uint8_t& v = (*j.image)[size_t(y) * j.width + x];
                // Inverting is its own undo and never maps a value to itself, so a row that is
                // skipped or handled twice keeps its input values and fails the image comparison.
                v = static_cast<uint8_t>(255 - v);
                ++j.hist[band][v];
            }
    }
};

TEST(BandPool, SameOutputAndCompleteHistogramForEveryWorkerCount) {
    // 301 rows do not divide evenly for most worker counts: 7 workers give seven bands of 37 rows
    // and a last one of 42.
    const int w = 97, h = 301;
    std::vector<uint8_t> input(size_t(w) * h);
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * 7 + i / 13);
    std::vector<uint8_t> reference;
    for (unsigned workers = 0; workers <= kMaxBandWorkers; ++workers) {
        BandPool pool;
        pool.Start(workers);
        EXPECT_EQ(pool.workerCount(), workers);
        // Several frames go through one started pool, so workers must be able to take new work
        // after finishing a band. Each frame has a fresh Job, so its counts start at zero.
        for (int frame = 0; frame < 3; ++frame) {
            std::vector<uint8_t> image = input;
            Job job{&image, w};
            pool.Run(h, &Job::Run, &job);
            // The first frame with 0 workers, a single band, becomes the reference for all later
            // runs.
            if (reference.empty()) reference = image;
            EXPECT_EQ(image, reference) << workers;
            uint64_t total = 0;
            // Slots of bands that were not used stay zero, so summing the whole array is right for
            // every worker count; the total must be 97 * 301 = 29197.
            for (const auto& band : job.hist) total += std::accumulate(band.begin(), band.end(), uint64_t(0));
            EXPECT_EQ(total, uint64_t(w) * h) << "every pixel counted once";
        }
        pool.Stop();
        pool.Stop(); // a second stop does nothing
        EXPECT_FALSE(pool.running());
    }
}

// Each band gets rows / (workers + 1) rounded down and the last also takes the remainder: 3001
// rows over 4 bands give 750, 750, 750 and 751. With fewer rows than bands, all but the last are
// empty.
TEST(BandPool, BandLayout) {
    struct Case {
        unsigned workers;
        int rows;
        std::vector<int> bands;
    } cases[] = {
        {1, 960, {480, 480}},
        {7, 3000, {375, 375, 375, 375, 375, 375, 375, 375}},
        {3, 3001, {750, 750, 750, 751}},
        {7, 3, {0, 0, 0, 0, 0, 0, 0, 3}},
        {0, 5, {5}},
    };
    for (const Case& c : cases) {
        BandPool pool;
        pool.Start(c.workers);
        std::vector<uint8_t> image(size_t(c.rows) * 4);
        Job job{&image, 4};
        pool.Run(c.rows, &Job::Run, &job);
        std::vector<int> got;
        for (unsigned i = 0; i <= c.workers; ++i) got.push_back(pool.bandRows(i));
        EXPECT_EQ(got, c.bands) << c.rows;
        // The last band starts after the equal ones, for example at 3 * 750 = 2250.
        EXPECT_EQ(pool.bandFirstRow(c.workers), int(c.workers) * got[0]);
    }
}

TEST(BandPool, StartTwiceKeepsWorkersAndAbortReturns) {
    BandPool pool;
    pool.Start(3);
    // Starting a running pool is ignored, so the count stays at 3.
    pool.Start(5);
    EXPECT_EQ(pool.workerCount(), 3u);
    std::vector<uint8_t> image(64 * 64, 1);
    std::atomic<bool> abort{true};
    Job job{&image, 64};
    job.abort = &abort;
    pool.Run(64, &Job::Run, &job);
    // An untouched pixel is still 1; a processed one would be 254.
    EXPECT_EQ(image[0], 1) << "aborted bands do nothing, the dispatcher still returns";
}

TEST(BandPool, PipelineStartFollowsModelAndSize) {
    Model colour = MakeModel();
    colour.res[0] = {4096, 3000};
    Rig r(colour);
    r.pl->PLNew(nullptr);
    PipeLineBase* pl = r.pl->Pipeline();
    PL_Start(pl, 16);
    EXPECT_EQ(pl->Bands.workerCount(), 7u);
    PL_Start(pl, 16);
    EXPECT_EQ(pl->Bands.workerCount(), 7u);
    PL_Stop(pl);
    PL_Stop(pl);
    EXPECT_FALSE(pl->Bands.running());
    // After a stop the pool can start again and is sized afresh, here for 2 processors.
    PL_Start(pl, 2);
    EXPECT_EQ(pl->Bands.workerCount(), 0u);

    Model mono = MakeModel(0x80000000ull | 0x1 | 0x10);
    mono.res[0] = {4096, 3000};
    Rig m(mono);
    m.pl->PLNew(nullptr);
    PL_Start(m.pl->Pipeline(), 16);
    EXPECT_EQ(m.pl->Pipeline()->Bands.workerCount(), 0u);
    // No expectation follows these calls: the test only needs them to return on null.
    PL_Stop(nullptr);
    PL_Delete(nullptr);
}

// The pool is sized by the processors the process may run on (taskset, a cpuset), not by those online:
// on a thread narrowed to n processors the pipeline starts the workers of n processors.
TEST(BandPool, WorkerCountFollowsTheAffinityMask) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    // The thread's own mask comes back whatever happens below.
    struct Restore {
        // A reference is enough because saved is declared first and so outlives this guard.
        const cpu_set_t& mask;
        ~Restore() { sched_setaffinity(0, sizeof mask, &mask); }
    } restore{saved};
    // Permitted processor numbers may have gaps, so the narrowed masks are built from this list
    // and not from 0 to n - 1.
    std::vector<int> allowed;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &saved)) allowed.push_back(c);
    ASSERT_FALSE(allowed.empty());
    Model colour = MakeModel();
    colour.res[0] = {4096, 3000};
    Rig r(colour);
    r.pl->PLNew(nullptr);
    PipeLineBase* pl = r.pl->Pipeline();
    for (const size_t n : {size_t(1), size_t(4), size_t(8), allowed.size()}) {
        // Small machines skip the larger sizes, but the full set is still tested.
        if (n > allowed.size()) continue;
        cpu_set_t narrowed;
        CPU_ZERO(&narrowed);
        for (size_t i = 0; i < n; ++i) CPU_SET(allowed[i], &narrowed);
        ASSERT_EQ(sched_setaffinity(0, sizeof narrowed, &narrowed), 0);
        EXPECT_EQ(UsableCpus(), n);
        PL_Start(pl);
        // The expected value is computed because the last n depends on the machine.
        EXPECT_EQ(pl->Bands.workerCount(), BandWorkerCount(uint32_t(n), 0, true, 4096u * 3000u)) << n;
        // Without this stop the next, wider mask would meet a pool that is already started.
        PL_Stop(pl);
    }
}

} // namespace
} // namespace zecam::test
