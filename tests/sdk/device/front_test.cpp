// The front queue on its own: list moves, real-time dropping, growth, trimming, recycling to the
// transport, the buffer size per model class, and the frame-rate statistics with a fake clock.
#include "api/core/cframerate.h"
#include "api/core/wakesignal.h"
#include "device/frontimpl.h"
#include "device/workerthreads.h"
#include "models/table/model.h"
#include "pipeline/plbase.h"
#include "settings/implcfg.h"

#include "../support/barecam.h"

#include <cerrno>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace zecam::test {
namespace {

class RecycleCam : public BareCam {
public:
    using BareCam::BareCam;
    std::vector<std::vector<FrontBuffer*>> batches;
    uint32_t inFlight = 0;
    HRESULT bRecycleFrames(FrontBuffer** list, unsigned count) override {
        batches.emplace_back(list, list + count);
        return 0;
    }
    uint32_t GetFrameBufferNum() override { return inFlight; }
};

// What a device answers the queue: its depth and the transport's in-flight frames, the buffer size of
// its model, the transport's recycling and the buffers the caller holds.
struct TestHost final : FrontImpl::Host {
    const Model* model = nullptr;
    RecycleCam* cam = nullptr;
    uint32_t frontEnd = 0;
    std::function<bool(const FrontBuffer*)> lent;

    uint32_t frontTarget() override { return FrontTarget(frontEnd, 0, cam, nullptr); }
    uint32_t frontSize() override { return FrontSize(model, cam, nullptr); }
    bool frontTrims() const override { return true; }
    void frontRecycle(FrontBuffer** list, uint32_t count) override { cam->bRecycleFrames(list, count); }
    bool frontLent(const FrontBuffer* b) const override { return lent && lent(b); }
    void frontArrived() override {}
};

struct FrontFixture : ::testing::Test {
    Model model{"Front", 0};
    uint8_t res = 0;
    std::unique_ptr<RecycleCam> cam;
    TestHost host;
    std::unique_ptr<FrontImpl> q;

    void SetUp() override {
        model.framebytes = 4096;
        cam = std::make_unique<RecycleCam>(&res, &model, nullptr);
        cam->m_resIndex = &res;
        host.model = &model;
        host.cam = cam.get();
        q = std::make_unique<FrontImpl>(host);
    }
    void TearDown() override {
        q->finiFront();
        q.reset();
    }
    void start(uint32_t depth) {
        host.frontEnd = depth;
        ASSERT_EQ(q->initFront(host.frontSize(), host.frontTarget()), ZECAM_S_OK);
    }
    // Takes a free buffer and queues it with its sequence number as the frame's mark.
    FrontBuffer* produce(uint32_t seq, bool dropOld = false) {
        FrontBuffer* b = q->deqFreeFront(false);
        if (!b) return nullptr;
        b->info.seq = seq;
        q->enqUsed(b, dropOld);
        return b;
    }
};

TEST_F(FrontFixture, StartFillsTheFreeListAndQueuesInOrder) {
    start(4);
    EXPECT_EQ(q->count(), 4u);
    EXPECT_EQ(q->freeCount(), 4u);
    ASSERT_EQ(q->buffers().size(), 4u);
    for (FrontBuffer* b : q->buffers()) {
        EXPECT_EQ(b->kind, 'F');
        EXPECT_EQ(b->pixelFormat, kNoPixelFormat);
        EXPECT_EQ(b->capacity, 4096u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b->buffer) % 64, 0u);
    }
    for (uint32_t s = 1; s <= 3; ++s) produce(s);
    for (uint32_t s = 1; s <= 3; ++s) {
        FrontBuffer* b = q->deqUsed(false);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->info.seq, s);
        q->enqFreeFront(b, false);
    }
    EXPECT_EQ(q->deqUsed(false), nullptr);
    EXPECT_EQ(q->freeCount(), 4u);
    EXPECT_EQ(q->discarded(), 0u);
}

TEST_F(FrontFixture, RealTimeKeepsOnlyTheNewestFrame) {
    start(4);
    for (uint32_t s = 1; s <= 3; ++s) produce(s);
    // The consumer takes the newest; the two older ones go back as free.
    FrontBuffer* b = q->deqUsed(true);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->info.seq, 3u);
    EXPECT_EQ(q->discarded(), 2u);
    EXPECT_EQ(q->freeCount(), 3u);
    q->enqFreeFront(b, false);
    // The producer drops every older queued frame when it queues a new one.
    produce(4);
    produce(5);
    produce(6, true);
    EXPECT_EQ(q->usedCount(), 1u);
    EXPECT_EQ(q->deqUsed(false)->info.seq, 6u);
    EXPECT_EQ(q->discarded(), 4u);
}

TEST_F(FrontFixture, AStillRecordIsNeverDroppedAndShieldsNewerFrames) {
    start(4);
    FrontBuffer still;
    still.kind = kBackBufferKind;
    produce(1);
    q->enqUsed(&still, false);
    produce(2);
    produce(3, true); // drops 1 only: the still record stops the dropping
    EXPECT_EQ(q->discarded(), 1u);
    EXPECT_EQ(q->deqUsed(true), &still);
    EXPECT_EQ(q->discarded(), 1u);
    FrontBuffer* b = q->deqUsed(true); // 2 is dropped now, 3 is the newest
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->info.seq, 3u);
    EXPECT_EQ(q->discarded(), 2u);
    q->enqFreeFront(b, false);
}

TEST_F(FrontFixture, RealTimeProducerReplacesTheOldestQueuedFrame) {
    start(2);
    produce(1);
    produce(2);
    EXPECT_EQ(q->deqFreeFront(false), nullptr); // not real time: overflow
    FrontBuffer* b = q->deqFreeFront(true);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->info.seq, 1u);
    EXPECT_EQ(q->discarded(), 1u);
    q->enqFreeFront(b, false);
}

TEST_F(FrontFixture, PoolGrowsOnDemandOnlyWithTheGrowFlag) {
    start(2);
    FrontBuffer* a = q->deqFreeFront(false);
    FrontBuffer* b = q->deqFreeFront(false);
    host.frontEnd = 3;
    EXPECT_EQ(q->deqFreeFront(false), nullptr);
    q->setGrow(true);
    FrontBuffer* c = q->deqFreeFront(false);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(q->count(), 3u);
    EXPECT_EQ(q->tableSize(), 3u);
    EXPECT_EQ(q->deqFreeFront(false), nullptr); // the target is reached
    for (FrontBuffer* x : {a, b, c}) q->enqFreeFront(x, false);
}

TEST_F(FrontFixture, LoweringTheDepthFreesReturnedBuffersUntilTheTargetIsReached) {
    start(4);
    std::vector<FrontBuffer*> held;
    while (FrontBuffer* b = q->deqFreeFront(false)) held.push_back(b);
    ASSERT_EQ(held.size(), 4u);
    host.frontEnd = 2;
    q->resizeFront();
    EXPECT_EQ(q->count(), 4u); // nothing free to take at once
    EXPECT_TRUE(q->trimPending());
    q->enqFreeFront(held[0], false);
    q->enqFreeFront(held[1], false);
    EXPECT_EQ(q->count(), 2u);
    EXPECT_EQ(q->freeCount(), 0u);
    EXPECT_EQ(q->tableSize(), 2u);
    q->enqFreeFront(held[2], false); // the target holds: kept, trimming ends
    q->enqFreeFront(held[3], false);
    EXPECT_FALSE(q->trimPending());
    EXPECT_EQ(q->freeCount(), 2u);
}

TEST_F(FrontFixture, LoweringTheDepthFreesFreeBuffersAtOnce) {
    start(4);
    FrontBuffer* b = q->deqFreeFront(false);
    host.frontEnd = 2;
    q->resizeFront();
    EXPECT_EQ(q->count(), 2u);
    EXPECT_EQ(q->freeCount(), 1u);
    EXPECT_FALSE(q->trimPending());
    q->enqFreeFront(b, false);
    EXPECT_EQ(q->freeCount(), 2u);
}

TEST_F(FrontFixture, TargetCountsTransportFramesAndRawBackBuffers) {
    Implcfg cfg(&model, nullptr);
    cam->inFlight = 5;
    EXPECT_EQ(FrontTarget(4, 3, cam.get(), &cfg), 9u);
    cfg.raw = 1;
    EXPECT_EQ(FrontTarget(4, 3, cam.get(), &cfg), 12u);
}

TEST_F(FrontFixture, RecyclingTransportGetsDroppedAndFreedBuffersBack) {
    start(4);
    q->setRecycle(true);
    FrontBuffer* one = produce(1);
    FrontBuffer* two = produce(2);
    produce(3, true);
    ASSERT_EQ(cam->batches.size(), 1u);
    EXPECT_EQ(cam->batches[0], (std::vector<FrontBuffer*>{one, two}));
    FrontBuffer* b = q->deqUsed(true);
    q->enqFreeFront(b, false);
    ASSERT_EQ(cam->batches.size(), 2u);
    EXPECT_EQ(cam->batches[1], std::vector<FrontBuffer*>{b});
}

TEST_F(FrontFixture, StopKeepsBuffersTheCallerStillHolds) {
    start(3);
    FrontBuffer* lent = q->deqFreeFront(false);
    host.lent = [lent](const FrontBuffer* b) { return b == lent; };
    q->finiFront();
    EXPECT_EQ(q->count(), 0u);
    EXPECT_EQ(q->tableSize(), 0u);
    lent->data[0] = 1; // still allocated (ASan would object otherwise)
    FrontImpl::DeleteFront(lent);
}

// ---- SizeFront per model class ----

TEST(FrontSize, PerModelClass) {
    static const ModelResolution kRes[] = {{1000, 800, 0, 0, 0}, {500, 400, 0, 0, 0}};
    struct Case {
        uint64_t flags;
        uint32_t framebytes;
        uint8_t res, binX, binY, windowMode, format;
        int32_t windowHeight;
        uint32_t expected;
    };
    const Case cases[] = {
        // Network: binned width and height (even), B(format) bytes per sample.
        {0x2000000000000000ull, 0, 0, 1, 1, 0, 0, 0, (1000 * 800 + 8192) * 1},
        {0x2000000000000000ull, 0, 0, 3, 3, 0, 2, 0, (332 * 266 + 8192) * 2},
        {0x2000000000000000ull, 0, 1, 1, 1, 1, 8, 600, (500 * 600 + 8192) * 3}, // taller read-out window
        {0x2000000000000000ull, 0, 1, 1, 1, 1, 8, 300, (500 * 400 + 8192) * 3}, // shorter: binned height
        // Three bytes per pixel models: scaled only when S has the standard form.
        {0x20000000, 1000 * 800 * 3 + 0x6000, 1, 1, 1, 0, 8, 0, (500 * 400 + 8192) * 3},
        {0x20000000, 12345, 1, 1, 1, 0, 8, 0, 12345},
        // Two bytes per pixel models.
        {0x1000, 1000 * 800 * 2 + 0x4000, 1, 1, 1, 0, 2, 0, (500 * 400 + 8192) * 2},
        // Others: S at resolution 0, scaled for a smaller one when S is standard.
        {0, 1000 * 800 + 8192, 0, 1, 1, 0, 0, 0, 1000 * 800 + 8192},
        {0, 1000 * 800 + 8192, 1, 1, 1, 0, 2, 0, 500 * 400 + 8192},
        {0, 999, 1, 1, 1, 0, 0, 0, 999},
    };
    for (const Case& c : cases) {
        Model m("Size", c.flags);
        m.reslist = kRes;
        m.preview = 2;
        m.framebytes = c.framebytes;
        uint8_t res = c.res;
        Implcfg cfg(&m, nullptr);
        BareCam cam(&res, &m, &cfg);
        cam.m_resIndex = &res;
        cam.m_binX = c.binX;
        cam.m_binY = c.binY;
        cam.m_windowMode = c.windowMode;
        cam.m_readout = CamRect{0, 0, 0, c.windowHeight};
        PlBase pl(&m, &cfg);
        pl.pixelFormat = c.format;
        EXPECT_EQ(FrontSize(&m, &cam, &pl), c.expected)
            << "flags " << std::hex << c.flags << std::dec << " res " << int(c.res) << " format "
            << int(c.format);
    }
}

// ---- Frame-rate statistics ----

// Counts within 10 ms of the newest sample add no sample and leave it as it was taken; a limit then
// admits one frame of a burst.
TEST(FrameRate, SamplesWithin10msMergeAndTheRingKeepsTheNewest) {
    CFrameRate r;
    {
        std::lock_guard<std::mutex> lock(r.mutex());
        r.CountGrabbed(1000);
        r.CountGrabbed(1009);
        r.CountDelivered(1009);
        EXPECT_EQ(r.sampleCount(), 1u);
        EXPECT_EQ(r.sampleAt(0).grabbed, 1u);
        EXPECT_EQ(r.sampleAt(0).delivered, 0u);
        EXPECT_EQ(r.m_grabbed.load(), 2u);
        EXPECT_EQ(r.m_delivered.load(), 1u);
        r.CountGrabbed(1010);
        EXPECT_EQ(r.sampleCount(), 2u);
        EXPECT_EQ(r.sampleAt(1).grabbed, 3u);
        for (uint32_t i = 0; i < 200; ++i) r.CountGrabbed(2000 + 20 * i);
    }
    EXPECT_EQ(r.sampleCount(), CFrameRate::kSamples);
    EXPECT_EQ(r.sampleAt(CFrameRate::kSamples - 1).time, 2000u + 20 * 199);
    EXPECT_EQ(r.sampleAt(0).time, 2000u + 20 * 49);
    EXPECT_EQ(r.m_startTime.load(), 1000u);

    CFrameRate burst;
    burst.m_rateLimit = 30;
    uint32_t admitted = 0;
    for (uint32_t i = 0; i < 20; ++i) admitted += burst.AdmitFrame(3000 + i / 4) ? 1 : 0;
    EXPECT_EQ(admitted, 1u);
}

TEST(FrameRate, LimitOf5At30fps) {
    CFrameRate r;
    r.m_rateLimit = 5;
    uint32_t admitted = 0;
    const uint32_t t0 = 5000;
    for (uint32_t i = 0; i < 90; ++i) // 3 s at 30 fps
        admitted += r.AdmitFrame(t0 + i * 1000 / 30) ? 1 : 0;
    // At most two frames per 400 ms window (two frame periods at the limit), sliding by samples.
    EXPECT_GE(admitted, 14u);
    EXPECT_LE(admitted, 19u);
    EXPECT_EQ(r.m_grabbed.load(), 90u);
    EXPECT_EQ(r.m_delivered.load(), admitted);
    // No limit, or the bypass: every frame passes.
    r.m_rateLimit = 0;
    EXPECT_TRUE(r.AdmitFrame(t0 + 3001));
    r.m_rateLimit = 5;
    r.m_rateBypass = 1;
    EXPECT_TRUE(r.AdmitFrame(t0 + 3002));
}

TEST(FrameRate, QueryReportsTotalsInTheFirstSecondAndTheRecentRateLater) {
    CFrameRate r;
    for (uint32_t i = 0; i < 10; ++i) r.AdmitFrame(1000 + 50 * i);
    uint32_t frames = 0, time = 0, total = 0, delivered = 0, totalDelivered = 0;
    r.QueryFrameRate(&frames, &time, &total, &delivered, &totalDelivered, 1500);
    EXPECT_EQ(frames, 10u);
    EXPECT_EQ(time, 500u);
    EXPECT_EQ(total, 10u);
    EXPECT_EQ(delivered, 10u);
    EXPECT_EQ(totalDelivered, 10u);
    // 20 fps for 3 s: the last 1 to 1.5 s give the rate (one frame added to round up).
    for (uint32_t i = 10; i < 60; ++i) r.AdmitFrame(1000 + 50 * i);
    r.QueryFrameRate(&frames, &time, nullptr, nullptr, nullptr, 4000);
    EXPECT_GE(time, 1001u);
    EXPECT_LE(time, 1550u);
    EXPECT_NEAR(double(frames) * 1000 / time, 20.0, 1.5);
    // Nothing counted yet: the time is never 0.
    CFrameRate empty;
    empty.QueryFrameRate(&frames, &time, nullptr, nullptr, nullptr, 777);
    EXPECT_EQ(frames, 0u);
    EXPECT_EQ(time, 1u);
}

TEST(WakeSignal, PostsMergeAndAWaitConsumesThem) {
    WakeSignal s(false);
    EXPECT_FALSE(s.waitFor(0));
    s.post();
    s.post();
    EXPECT_TRUE(s.waitFor(0));
    EXPECT_FALSE(s.waitFor(0));
}

// Levels 0 to 2 are nice values 0, -5 and -10 of the calling thread; above 3 nothing changes. A negative
// value needs a privilege the test may lack: then the thread keeps its value.
TEST(ThreadPriority, LevelsMapOntoNiceValues) {
    std::thread([] {
        const id_t tid = static_cast<id_t>(syscall(SYS_gettid));
        auto nice = [tid] {
            errno = 0;
            return getpriority(PRIO_PROCESS, tid);
        };
        ASSERT_EQ(setpriority(PRIO_PROCESS, tid, 3), 0);
        WorkerThreads::ApplyThreadPriority(0, 7);
        EXPECT_EQ(nice(), 3);
        WorkerThreads::ApplyThreadPriority(0, 2);
        const int after = nice();
        if (after == 3) return; // not permitted here
        EXPECT_EQ(after, -10);
        WorkerThreads::ApplyThreadPriority(static_cast<int>(tid), 1);
        EXPECT_EQ(nice(), -5);
        WorkerThreads::ApplyThreadPriority(0, 0);
        EXPECT_EQ(nice(), 0);
    }).join();
}

} // namespace
} // namespace zecam::test
