// The grab thread over a scripted controller: the events of its grab results, the overflow event once
// per episode, the no-frame time-out, sequence gaps, software-trigger accounting, the end on a transport
// failure, and the raw-sample check.
#include "api/core/dllcfg.h"
#include "api/core/log.h"
#include "fakedevice.h"
#include "pixel/pixelformat.h"

#include "../support/waitfor.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zecam::test {
namespace {

using namespace std::chrono_literals;

struct Step {
    int result;
    uint32_t seq = 0; // 0: no sequence number
};

// A device whose GrabRaw plays a script; an exhausted script answers "no frame" every 2 ms.
class GrabDevice : public FakeDevice {
public:
    using FakeDevice::FakeDevice;

    std::mutex lock;
    std::deque<Step> script;
    std::vector<unsigned> events;
    std::thread grab;
    std::atomic<int> grabCalls{0};

    int GrabRaw(FrontBuffer* fb, int, int, const RunFlag*) override {
        ++grabCalls;
        Step s{0};
        {
            std::lock_guard<std::mutex> g(lock);
            if (!script.empty()) {
                s = script.front();
                script.pop_front();
            }
        }
        if (s.result == 0) std::this_thread::sleep_for(2ms); // an empty grab waits as a camera's would
        if (s.seq) {
            fb->info.flag |= kInfoSeq;
            fb->info.seq = s.seq;
        }
        return s.result;
    }

    static void OnEvent(unsigned e, void* ctx) {
        auto* d = static_cast<GrabDevice*>(ctx);
        std::lock_guard<std::mutex> g(d->lock);
        d->events.push_back(e);
    }
    std::vector<unsigned> eventsSeen() {
        std::lock_guard<std::mutex> g(lock);
        return events;
    }
    size_t count(unsigned e) {
        std::lock_guard<std::mutex> g(lock);
        return size_t(std::count(events.begin(), events.end(), e));
    }
    bool scriptDone() {
        std::lock_guard<std::mutex> g(lock);
        return script.empty();
    }

    // Starts the queues without worker threads, then runs the grab thread alone.
    void run(uint32_t depth, std::vector<Step> steps) {
        script.assign(steps.begin(), steps.end());
        m_frontEnd = depth;
        setUseCallbackThread(false);
        ASSERT_EQ(startStep(false), 0);
        callbacks().setEvents(&OnEvent, nullptr, this);
        grab = std::thread([this] { threadGrab(); });
    }
    void halt() {
        workers().setRunning(false);
        stopThread();
        if (grab.joinable()) grab.join();
        stopStep();
    }
    uint32_t timeoutMs() const { return NoFrameTimeoutMs(); }
    // Frames on the used list and the newest one's sequence number (0 when empty).
    uint32_t queued() { return frontQueue().usedCount(); }
    uint32_t newestSeq() {
        FrameInfo newest{};
        return frontQueue().newestUsedInfo(&newest) ? newest.seq : 0;
    }
    void assertRaw(const FrontBuffer& fb, uint32_t w, uint32_t h) { AssertRaw(fb, w, h); }
};

template <typename F>
bool WaitFor(F done, std::chrono::milliseconds limit = 30000ms) {
    const auto end = std::chrono::steady_clock::now() + limit * testsupport::WaitScale();
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

GrabDevice* NewGrabDevice(const Model& model) {
    FakeDevice::s_openResult = 0;
    auto* d = new GrabDevice(&model, new Implcfg(&model, nullptr));
    d->FirstOpen();
    return d;
}

TEST(GrabThread, ResultsEventsAndCounters) {
    const Model model = MakeModel(0);
    GrabDevice* d = NewGrabDevice(model);
    // Wait limit, two frames with a gap of 3 (10 then 14), then the two buffers are queued and nobody
    // takes them: one overflow event although the thread keeps finding no buffer.
    d->run(2, {{-3}, {2, 10}, {2, 14}});
    // The thread posts the overflow after everything else and then waits for a free buffer.
    ASSERT_TRUE(WaitFor([&] { return d->count(EvtFrontOverflow) == 1; }));
    EXPECT_EQ(d->eventsSeen(), (std::vector<unsigned>{EvtGrabWait, EvtFrontOverflow}));
    EXPECT_EQ(d->m_counters.grabOk, 2u);
    EXPECT_EQ(d->m_counters.grabRetry, 1u);
    EXPECT_EQ(d->m_counters.seqGap, 3u);
    EXPECT_EQ(d->m_counters.lastSeq, 14u);
    EXPECT_EQ(d->m_counters.frontOverflow, 1u);
    // A buffer comes back: the episode ends, the next overflow is reported again.
    FrontBuffer* b = d->frontQueue().deqUsed(false);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->info.seq, 10u);
    {
        std::lock_guard<std::mutex> g(d->lock);
        d->script.push_back({2, 15});
    }
    d->frontQueue().enqFreeFront(b, false);
    ASSERT_TRUE(WaitFor([&] { return d->count(EvtFrontOverflow) == 2; }));
    EXPECT_EQ(d->m_counters.seqGap, 3u); // 14 -> 15 is no gap; the last gap stays
    d->halt();
    d->close();
}

TEST(GrabThread, RealTimeReplacesQueuedFramesInsteadOfOverflowing) {
    const Model model = MakeModel(0);
    GrabDevice* d = NewGrabDevice(model);
    d->realTime = 1;
    d->run(2, {{2, 1}, {2, 2}, {2, 3}, {2, 4}});
    ASSERT_TRUE(WaitFor([&] { return d->newestSeq() == 4; }));
    EXPECT_EQ(d->count(EvtFrontOverflow), 0u);
    FrontBuffer* b = d->frontQueue().deqUsed(true);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->info.seq, 4u);
    d->frontQueue().enqFreeFront(b, false);
    d->halt();
    EXPECT_EQ(d->m_counters.grabOk, 4u);
    d->close();
}

// The grab thread's exposure step takes only its part of the settings lock: it grabs on while the
// pipeline thread's frame step holds the frame part through a long frame.
TEST(GrabThread, GrabsOnWhileAFrameStepHoldsTheSettings) {
    const Model model = MakeModel(0);
    GrabDevice* d = NewGrabDevice(model);
    std::unique_lock<std::recursive_mutex> frameStep(d->settingsLock.frame);
    d->run(4, {{1, 1}, {1, 2}, {1, 3}});
    EXPECT_TRUE(WaitFor([&] { return d->queued() == 3; }, 10000ms))
        << d->queued() << " frames queued during the frame step";
    frameStep.unlock();
    d->halt();
    d->close();
}

TEST(GrabThread, TransportFailureEndsAcquisition) {
    const Model model = MakeModel(0);
    GrabDevice* d = NewGrabDevice(model);
    d->run(3, {{2, 1}, {-5}});
    // The thread ends by itself and stops the others.
    ASSERT_TRUE(FinishesWithin(3000ms, [&] { d->grab.join(); }));
    EXPECT_EQ(d->m_status.load(), -5);
    EXPECT_EQ(d->m_counters.grabError, 1u);
    EXPECT_EQ(d->workers().grabGate().state(), PauseGate::kStop);
    EXPECT_EQ(d->frontQueue().freeCount(), 2u); // the failed buffer went back as free
    d->halt();
    d->close();
}

TEST(GrabThread, NoFrameTimeout) {
    const Model model = MakeModel(0);
    GrabDevice* d = NewGrabDevice(model);
    // Setting 1: twice the exposure time plus 2 s; any other value is milliseconds.
    d->m_noFrameTimeout = 1;
    d->lastExpoTime = 1000000;
    EXPECT_EQ(d->timeoutMs(), 4000u);
    d->lastExpoTime = 0xFFFFFFFFu;
    EXPECT_EQ(d->timeoutMs(), 2u * 0xFFFFFFFFull / 1000 + 2000);
    d->m_noFrameTimeout = 30;
    EXPECT_EQ(d->timeoutMs(), 30u);
    // Empty grabs past the time-out post the event again after each grab until a frame arrives.
    d->run(3, {});
    ASSERT_TRUE(WaitFor([&] { return d->count(EvtNoFrameTimeout) >= 3; }));
    d->halt();
    d->close();
    // Setting 0: never (a device of its own: a halted grab thread stays stopped).
    GrabDevice* never = NewGrabDevice(model);
    never->m_noFrameTimeout = 0;
    never->run(3, {});
    // 25 empty grabs of at least 2 ms each: well past the 30 ms that posted the event above.
    ASSERT_TRUE(WaitFor([&] { return never->grabCalls.load() >= 25; }));
    EXPECT_EQ(never->count(EvtNoFrameTimeout), 0u);
    never->halt();
    never->close();
}

TEST(GrabThread, SoftwareTriggerGrabsOneFramePerTrigger) {
    const Model model = MakeModel(0);
    GrabDevice* d = NewGrabDevice(model);
    d->transport().m_triggerMode = 1;
    d->run(4, {{0}, {2, 1}, {2, 2}, {2, 3}});
    std::this_thread::sleep_for(30ms); // a grab without a trigger, which must not come, would come by now
    EXPECT_EQ(d->queued(), 0u);        // no trigger yet
    EXPECT_EQ(d->grabCalls.load(), 0);
    d->m_triggerCount = 2;
    d->m_triggerSignal->post();
    // The empty grab gives its trigger back; two frames use the two triggers.
    ASSERT_TRUE(WaitFor([&] { return d->queued() == 2; }));
    std::this_thread::sleep_for(30ms); // a third frame, which must not come, would come by now
    EXPECT_EQ(d->queued(), 2u);
    EXPECT_EQ(d->m_triggerCount.load(), 0);
    d->halt();
    EXPECT_EQ(d->m_counters.grabOk, 2u);
    EXPECT_EQ(d->m_counters.grabRetry, 1u);
    d->close();
}

// The times thread tid of this process went to sleep by itself (-1 when the system does not tell).
long VoluntarySwitches(int tid) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/status";
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return -1;
    long n = -1;
    char line[256];
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &n) == 1) break;
    std::fclose(f);
    return n;
}

// A paused grab thread sleeps until the resume wakes it: it does not look at the pause flag over and over.
TEST(GrabThread, APausedGrabSleepsUntilTheResume) {
    const Model model = MakeModel(0);
    GrabDevice* d = NewGrabDevice(model);
    d->run(3, {}); // empty grabs, one every 2 ms
    ASSERT_TRUE(WaitFor([&] { return d->grabCalls.load() >= 2 && d->m_grabTid.load() != 0; }));
    const int tid = d->m_grabTid.load();
    d->m_started = 1;
    ASSERT_EQ(d->pause(true), 0);
    // The pause returns once the thread has left its grab: it grabs no more until the resume.
    const int calls = d->grabCalls.load();
    const long before = VoluntarySwitches(tid);
    ASSERT_GE(before, 0);
    std::this_thread::sleep_for(100ms); // a thread looking again every 2 ms would sleep some 50 times
    EXPECT_LE(VoluntarySwitches(tid) - before, 2);
    EXPECT_EQ(d->grabCalls.load(), calls);
    ASSERT_EQ(d->pause(false), 0);
    EXPECT_TRUE(WaitFor([&] { return d->grabCalls.load() > calls; }));
    d->halt();
    d->close();
}

TEST(GrabThread, AssertRawLogsTheFirstSampleAtOrAboveTheLimitOfEachRow) {
    const Model model = MakeModel(0);
    GrabDevice* d = NewGrabDevice(model);
    FrontBuffer* fb = FrontImpl::newFront(64);
    fb->pixelFormat = kPixRaw12;
    std::memset(fb->data, 0, fb->capacity);
    uint16_t* s = reinterpret_cast<uint16_t*>(fb->data);
    const uint16_t rows[3][4] = {{4095, 4096, 5000, 0}, {1, 2, 3, 4095}, {9000, 0, 0, 0}};
    std::memcpy(s, rows, sizeof rows);

    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const uint32_t savedFlag = g_privateFlag.load();
    FILE* savedFile = g_logFile.exchange(file);
    g_privateFlag = kLogClassDebug;
    d->assertRaw(*fb, 4, 3);
    fb->pixelFormat = kPixRaw8; // other formats pass untouched
    d->assertRaw(*fb, 4, 3);
    // A frame larger than its block is scanned only within the block.
    fb->pixelFormat = kPixRaw12;
    d->assertRaw(*fb, 4, 1000);
    g_privateFlag = savedFlag;
    g_logFile = savedFile;

    std::rewind(file);
    std::vector<std::string> lines;
    char line[256];
    while (std::fgets(line, sizeof line, file))
        if (const char* at = std::strstr(line, "AssertRaw: ")) lines.emplace_back(at);
    std::fclose(file);
    EXPECT_EQ(lines, (std::vector<std::string>{"AssertRaw: 4096 >= 4096\n", "AssertRaw: 9000 >= 4096\n",
                                               "AssertRaw: 4096 >= 4096\n", "AssertRaw: 9000 >= 4096\n"}));
    FrontImpl::DeleteFront(fb);
    d->close();
}

} // namespace
} // namespace zecam::test
