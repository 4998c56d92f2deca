// The device object over a fake transport: interfaces, open sequence, start/stop/pause/flush and the
// event routing. Every wait that could hang carries its own time-out.
#include "fakedevice.h"
#include "tests/sdk/support/waitfor.h"

#include "api/core/guid.h"
#include "api/deviceopen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace zecam::test {
namespace {

using namespace std::chrono_literals;

// Capability bits for MakeModel. They decide what the device sets up: kLens gives it a lens
// controller at open, and kSoftTrigger leaves it without m_triggerSignal.
constexpr uint64_t kLens = 0x800000;
constexpr uint64_t kHwEvents = 1ull << 42;
constexpr uint64_t kSoftTrigger = 1ull << 19;
constexpr uint64_t kNetwork = 1ull << 45;
constexpr uint64_t kIsp = 1ull << 18;

const Guid* const kAllIids[] = {&kIidIStillImage, &kIidICam,    &kIidISerialNumber,
                                &kIidIInternal,   &kIidIPreset, &kIidIUpdate,
                                &kIidIVersion,    &kIidIST4,    &kIidIUnknown};

// BaseImpl inherits from several interfaces, so each one can sit at a different address within the
// object. The expected pointers come from static_cast, which applies the right offset, and are
// compared as plain addresses. IUnknown must be answered with the ICam pointer whichever interface
// is asked, because COM callers compare IUnknown pointers to tell whether two interfaces belong to
// one object.
TEST(DeviceInterfaces, QueryInterfaceTable) {
    const Model model = MakeModel(0);
    FakeDevice* d = NewFake(model);
    BaseImpl* b = d;
    struct Case {
        const Guid* iid;
        void* expected;
    } cases[] = {
        {&kIidIStillImage, static_cast<IStillImage*>(b)},
        {&kIidICam, static_cast<ICam*>(b)},
        {&kIidISerialNumber, static_cast<ISerialNumber*>(b)},
        {&kIidIInternal, static_cast<IInternal*>(b)},
        {&kIidIPreset, static_cast<IPreset*>(b)},
        {&kIidIUpdate, static_cast<IUpdate*>(b)},
        {&kIidIVersion, static_cast<IVersion*>(b)},
        {&kIidIST4, static_cast<IST4*>(b)},
        {&kIidIUnknown, static_cast<ICam*>(b)},
    };
    for (const Case& c : cases) {
        void* out = nullptr;
        EXPECT_EQ(b->QueryInterface(*c.iid, &out), ZECAM_S_OK);
        EXPECT_EQ(out, c.expected);
        // Every interface reached answers for every identifier, with the same pointers.
        auto* itf = static_cast<IUnknown*>(out);
        // The call goes through the interface just obtained, so a wrong offset in any of the
        // inherited tables shows up here and not only through BaseImpl.
        for (const Case& again : cases) {
            void* second = nullptr;
            EXPECT_EQ(itf->QueryInterface(*again.iid, &second), ZECAM_S_OK);
            EXPECT_EQ(second, again.expected);
        }
        // The count does not move: both calls return 2 however often they are made. Lifetime is
        // ended by close() alone, which is why the pointers queried above are not released.
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(itf->AddRef(), 2u);
            EXPECT_EQ(itf->Release(), 2u);
        }
    }
    // Only the lowest bit of the last byte differs from a known identifier, so a comparison that
    // stops short of the full 16 bytes would wrongly match.
    Guid unknown = kIidICam;
    unknown.data4[7] ^= 1;
    // Starts as a non-null value to prove that a failed query clears the output pointer.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(b->QueryInterface(unknown, &out), ZECAM_E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(b->QueryInterface(kIidICam, nullptr), ZECAM_E_POINTER);
    // The handle is the camera interface.
    EXPECT_EQ(reinterpret_cast<void*>(b->handle()), static_cast<void*>(static_cast<ICam*>(b)));
    // The handle is the address of the ICam part, so FromHandle has to undo that offset to get
    // back to the BaseImpl.
    EXPECT_EQ(BaseImpl::FromHandle(b->handle()), b);
    b->close();
}

TEST(DeviceInterfaces, DefaultsAndTriggerSignal) {
    const Model none = MakeModel(0);
    const Model soft = MakeModel(kSoftTrigger);
    FakeDevice* a = NewFake(none);
    FakeDevice* b = NewFake(soft);
    EXPECT_NE(a->m_triggerSignal, nullptr);
    EXPECT_EQ(b->m_triggerSignal, nullptr);
    EXPECT_EQ(a->m_status.load(), 1);
    EXPECT_EQ(a->m_lastTemperature, 1001);
    EXPECT_EQ(a->m_frontEnd, 4u);
    EXPECT_EQ(a->m_backEnd, 3u);
    EXPECT_TRUE(a->events().useThread());
    EXPECT_EQ(a->m_saveAtStop.load(), 1);
    // The same address comes back, not a copy, so a Model has to outlive the device made from it.
    EXPECT_EQ(a->query_Model(), &none);
    a->close();
    b->close();
}

TEST(DeviceOpen, FailedOpenIsKeptAndNotRetried) {
    const Model model = MakeModel(0);
    // The third argument is the result the fake transport gives for opening. NewFake already makes
    // the first attempt, so opens is 1 before the test calls anything.
    FakeDevice* d = NewFake(model, nullptr, ZECAM_E_GEN_FAILURE);
    EXPECT_EQ(d->opens.load(), 1);
    EXPECT_EQ(d->CheckOpen(), ZECAM_E_GEN_FAILURE);
    // start() goes through the same stored result: it returns the old failure, makes no second
    // attempt and does not reach the sensor.
    EXPECT_EQ(d->start(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), ZECAM_E_GEN_FAILURE);
    EXPECT_EQ(d->opens.load(), 1);
    EXPECT_FALSE(d->called("startSensor"));
    // Once the transport forgets the status, the next caller opens again.
    d->transport().m_openResult = ZECAM_E_UNEXPECTED;
    // s_openResult is static and shared by all fake devices, so the failure set through NewFake
    // would otherwise also meet the reopen. ZECAM_E_UNEXPECTED in m_openResult stands for "not
    // opened yet", which is what lets CheckOpen try again.
    FakeDevice::s_openResult = 0;
    EXPECT_EQ(d->CheckOpen(), 0);
    EXPECT_EQ(d->opens.load(), 2);
    d->close();
}

TEST(DeviceOpen, ConcurrentCheckOpenOpensOnce) {
    const Model model = MakeModel(0);
    FakeDevice* d = NewFake(model);
    // Puts the device back to "not opened yet", so that all eight threads may find it closed. The
    // check and the open must happen as one step, or two threads could both open it.
    d->transport().m_openResult = ZECAM_E_UNEXPECTED;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([d] { d->CheckOpen(); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(d->opens.load(), 2); // the first open plus exactly one reopen
    d->close();
}

TEST(DeviceOpen, LensControllerUnlessDisabled) {
    const Model model = MakeModel(kLens | kHwEvents);
    FakeDevice* with = NewFake(model);
    EXPECT_NE(with->m_lens, nullptr);
    EXPECT_TRUE(with->called("bSetHwEvent(61441,1)"));
    EXPECT_TRUE(with->called("bSetHwEvent(61442,1)"));
    EXPECT_EQ(with->m_hwEventsEnabled.load(), 1);
    // The option suppresses the controller although the model has a lens, and with it the lens's
    // hardware events are not switched on.
    FakeDevice* without = NewFake(model, "disableaf=1");
    EXPECT_EQ(without->m_lens, nullptr);
    EXPECT_FALSE(without->called("bSetHwEvent(61441,1)"));
    with->close();
    without->close();
}

TEST(DeviceOpen, IspOffsetMarkNeedsTwoEntries) {
    const Model model = MakeModel(kIsp);
    struct Case {
        uint16_t count;
        uint16_t first;
        bool mark;
    } cases[] = {{1, 7, false}, {2, 7, true}, {2, 0, false}, {0, 7, false}};
    for (const Case& c : cases) {
        // Built by hand instead of through NewFake, because the offset table has to be filled in
        // before FirstOpen reads it. The static open result is reset since an earlier test may
        // have left a failure there.
        FakeDevice::s_openResult = 0;
        auto* d = new FakeDevice(&model, new Implcfg(&model, nullptr));
        d->transport().isp.count = c.count;
        d->transport().isp.offset[0] = c.first;
        d->FirstOpen();
        // Both conditions are needed: {2, 7} sets the mark, while {1, 7} has too few entries and
        // {2, 0} has a zero first offset.
        EXPECT_EQ(d->hasIspOffset, c.mark) << c.count << "," << c.first;
        d->close();
    }
}

TEST(DeviceOpen, CycFrontOverflowPostsOnce) {
    const Model model = MakeModel(0);
    FakeDevice* d = NewFake(model);
    std::vector<unsigned> events;
    d->callbacks().setEvents(
        [](unsigned e, void* ctx) { static_cast<std::vector<unsigned>*>(ctx)->push_back(e); }, nullptr,
        &events);
    // With a single front buffer the first cycFront call empties the supply and the next one
    // overflows. It has to be set before startStep, which prepares the buffers.
    d->m_frontEnd = 1;
    // Events then arrive inside cycFront itself, so the plain vector needs neither a lock nor a
    // wait.
    d->setUseCallbackThread(false);
    ASSERT_EQ(d->startStep(false), 0);
    FrontBuffer* only = d->cycFront(nullptr);
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(d->cycFront(nullptr), nullptr);
    EXPECT_EQ(d->cycFront(nullptr), nullptr);
    // Two calls failed but only one event was posted: the overflow stays marked as reported until
    // a buffer is taken successfully.
    EXPECT_EQ(events, std::vector<unsigned>{EvtFrontOverflow});
    // The buffer comes back free, and taking it by name clears the reported mark.
    d->FrameReadyProc(only, false);
    EXPECT_EQ(d->cycFront(only), only);
    // The only buffer is in use again and the mark was cleared by the line before, so this failure
    // is a new overflow and brings the count to 2.
    EXPECT_EQ(d->cycFront(nullptr), nullptr);
    EXPECT_EQ(events.size(), 2u);
    d->stopStep();
    d->close();
}

// ---- start, stop, pause, flush ----

void NoEvent(unsigned, void*) {}
// A data callback passed to start() selects push mode, and an event callback without one selects
// pull mode. The tests below use these empty functions just to make that choice.
void NoData(const void*, const OrbcamFrameInfoV2*, int, void*) {}
void NoExpo(void*) {}

TEST(DeviceStart, StartTwiceAndStopNeverHangs) {
    const Model model = MakeModel(0);
    FakeDevice* d = NewFake(model);
    EXPECT_EQ(d->start(nullptr, NoData, nullptr, nullptr, NoEvent, nullptr, nullptr), 0);
    EXPECT_TRUE(d->hasPipelineThread());
    EXPECT_TRUE(d->hasCallbackThread());
    // The refused second start must leave the running one alone, as the check of isStarted() after
    // it confirms.
    EXPECT_EQ(d->start(nullptr, NoData, nullptr, nullptr, NoEvent, nullptr, nullptr), ZECAM_E_UNEXPECTED);
    EXPECT_TRUE(d->isStarted());
    // Run under a deadline, so that a worker that is never woken fails the test instead of
    // blocking the whole run.
    EXPECT_TRUE(FinishesWithin(5s, [d] { d->stop(false); }));
    EXPECT_FALSE(d->isStarted());
    EXPECT_FALSE(d->hasPipelineThread());
    EXPECT_TRUE(d->called("stopSensor"));
    // Stopped again, and restarted.
    EXPECT_TRUE(FinishesWithin(5s, [d] { d->stop(false); }));
    EXPECT_EQ(d->start(nullptr, NoData, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    // Closed while still running: close() has to stop and join the workers itself.
    EXPECT_TRUE(FinishesWithin(5s, [d] { d->close(); }));
}

TEST(DeviceStart, StopWaitsForTheLensBoundedly) {
    const Model model = MakeModel(kLens);
    FakeDevice* d = NewFake(model);
    ASSERT_NE(d->m_lens, nullptr);
    ASSERT_EQ(d->start(nullptr, NoData, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    // A lens that never comes to rest: its thread is gone and its state stays busy.
    d->m_lens->stopThread();
    // With the lens thread gone nothing else can clear this state, so stop() can only return
    // because its wait has a limit. It then forces the controller to idle and drops the pending
    // command, as the checks below show.
    d->m_lens->reported = 1;
    d->m_lens->pendingCommand = 1;
    EXPECT_TRUE(FinishesWithin(5s, [d] { d->stop(false); }));
    EXPECT_EQ(d->m_lens->mode.load(), LensCtl::kIdle);
    EXPECT_EQ(d->m_lens->pendingCommand, 0);
    d->close();
}

TEST(DeviceStart, NoCallbacksNoPipelineThread) {
    const Model model = MakeModel(0);
    FakeDevice* d = NewFake(model);
    // Starting without any callback is allowed. The sensor runs, but there is nobody to deliver
    // to, so neither thread is created.
    EXPECT_EQ(d->start(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_FALSE(d->hasPipelineThread());
    EXPECT_FALSE(d->hasCallbackThread());
    // Nothing to park: interrupting the missing pipeline thread returns at once.
    EXPECT_TRUE(FinishesWithin(5s, [d] {
        d->interruptPipeline(true);
        d->interruptPipeline(false);
    }));
    d->close();
}

TEST(DeviceStart, ExcludedPixelFormat) {
    const Model model = MakeModel(0x8000); // 16-bit samples: several formats supported
    FakeDevice* d = NewFake(model);
    d->pixelFormat = 0;
    // The list excludes code 0, which is the format the device is set to, so a plain start has to
    // refuse instead of silently switching to another format.
    d->transport().epf.code[0] = 0;
    d->transport().epf.count = 1;
    EXPECT_EQ(d->start(nullptr, nullptr, nullptr, nullptr, NoEvent, nullptr, nullptr), ZECAM_E_NOTIMPL);
    EXPECT_FALSE(d->isStarted());
    d->close();

    // With "god" the saved format of the resolution is taken (or the default one).
    FakeDevice* g = NewFake(model, "god=1");
    g->pixelFormat = 0;
    g->transport().epf.code[0] = 0;
    g->transport().epf.count = 1;
    EXPECT_EQ(g->start(nullptr, nullptr, nullptr, nullptr, NoEvent, nullptr, nullptr), 0);
    // Here the same exclusion is solved by a switch: start() succeeds and the excluded code is no
    // longer the current format.
    EXPECT_NE(g->pixelFormat, 0);
    g->close();
}

TEST(DeviceStart, GainModeMustMatchHdrFormat) {
    const Model model = MakeModel(0);
    FakeDevice* d = NewFake(model);
    d->transport().features = 1ull << 39;
    d->transport().m_gainMode = 3; // HDR while the format is RAW8
    EXPECT_EQ(d->start(nullptr, nullptr, nullptr, nullptr, NoEvent, nullptr, nullptr), ZECAM_E_NOTIMPL);
    d->transport().m_gainMode = 0;
    // The refusal left nothing half started: once the gain mode fits, the same device starts
    // normally.
    EXPECT_EQ(d->start(nullptr, nullptr, nullptr, nullptr, NoEvent, nullptr, nullptr), 0);
    d->close();
}

TEST(DeviceStart, PullModeClearsExpoAndChromeCallbacksUnlessGod) {
    const Model model = MakeModel(0);
    // The cast gives both list elements the type const char*; a bare nullptr next to a string
    // would leave the element type undeducible.
    for (const char* options : {static_cast<const char*>(nullptr), "god=1"}) {
        FakeDevice* d = NewFake(model, options);
        // Registered before start(), because start() is the step that removes them in pull mode.
        d->callbacks().setExpo(NoExpo, nullptr);
        d->callbacks().setChrome(NoExpo, nullptr);
        ASSERT_EQ(d->start(nullptr, nullptr, nullptr, nullptr, NoEvent, nullptr, nullptr), 0);
        const bool kept = options != nullptr;
        EXPECT_EQ(d->callbacks().hasExpo(), kept);
        EXPECT_EQ(d->callbacks().hasChrome(), kept);
        d->close();
    }
}

TEST(DevicePause, StatesAndTransportFailure) {
    const Model model = MakeModel(0);
    FakeDevice* d = NewFake(model);
    EXPECT_EQ(d->pause(true), ZECAM_E_UNEXPECTED); // before start
    ASSERT_EQ(d->start(nullptr, NoData, nullptr, nullptr, NoEvent, nullptr, nullptr), 0);
    EXPECT_EQ(d->pause(true), 0);
    // Asking for the state the device is already in is no error but changes nothing, hence
    // ZECAM_S_FALSE rather than 0.
    EXPECT_EQ(d->pause(true), ZECAM_S_FALSE);
    EXPECT_EQ(d->pause(false), 0);
    EXPECT_EQ(d->pause(false), ZECAM_S_FALSE);
    // A refused pause is reported and leaves the state as it was.
    d->transport().pauseResult = ZECAM_E_GEN_FAILURE;
    EXPECT_EQ(d->pause(true), ZECAM_E_GEN_FAILURE);
    // The state changes only after the transport has agreed. Otherwise the retry below would
    // return ZECAM_S_FALSE while the camera was still running.
    EXPECT_EQ(d->m_paused.load(), 0);
    d->transport().pauseResult = 0;
    EXPECT_EQ(d->pause(true), 0);
    // Closing a paused device has to release the parked worker first, or the join would not
    // return.
    EXPECT_TRUE(FinishesWithin(5s, [d] { d->close(); }));
}

TEST(DevicePause, PauseAndFlushExcludeEachOther) {
    const Model model = MakeModel(1ull << 25);
    FakeDevice* d = NewFake(model);
    ASSERT_EQ(d->start(nullptr, nullptr, nullptr, nullptr, NoEvent, nullptr, nullptr), 0); // pull mode
    // Makes the fake transport stay inside its pause call until released, which holds the pause
    // open long enough for the flush to meet it every time.
    d->transport().holdPause = true;
    // Starts as a value the test does not expect, and is read only after join(), so it needs no
    // synchronisation.
    HRESULT paused = -1;
    std::thread pauser([&] { paused = d->pause(true); });
    const auto until = std::chrono::steady_clock::now() + 5s;
    // The flush is meaningful only once the other thread is inside the transport; tried earlier it
    // could win the race and succeed.
    while (!d->transport().inPause && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(d->transport().inPause.load());
    // A flush that meets a pause is turned away at once instead of waiting for it; both entry
    // points follow this rule.
    EXPECT_EQ(d->flush(3), ZECAM_E_BUSY);
    EXPECT_EQ(d->Flush(), ZECAM_E_BUSY);
    // Must come before join(), since the pausing thread cannot return while it is held.
    d->transport().holdPause = false;
    pauser.join();
    EXPECT_EQ(paused, 0);
    // Free again: the flush runs (frame memory flushed, nothing queued).
    EXPECT_EQ(d->flush(3), 0);
    EXPECT_TRUE(d->called("bFlush"));
    EXPECT_TRUE(FinishesWithin(5s, [d] { d->close(); }));
}

TEST(DevicePause, FlushInPushModeDiscardsNothing) {
    const Model model = MakeModel(1ull << 25);
    FakeDevice* d = NewFake(model);
    // With nothing running there is nothing to discard, and this counts as success, not as an
    // error.
    EXPECT_EQ(d->flush(3), 0); // not started
    ASSERT_EQ(d->start(nullptr, NoData, nullptr, nullptr, NoEvent, nullptr, nullptr), 0);
    EXPECT_EQ(d->flush(3), 0);
    // In push mode the call still reports success but does not reach the transport, although the
    // model is the same as in the test above, where bFlush was called.
    EXPECT_FALSE(d->called("bFlush"));
    d->close();
}

TEST(DevicePause, GatesParkAndResumeTheWorkers) {
    const Model model = MakeModel(0);
    FakeDevice* d = NewFake(model);
    ASSERT_EQ(d->start(nullptr, NoData, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(FinishesWithin(5s, [d] {
        // Repeated so that the request meets the worker at different points of its loop.
        // interruptPipeline(true) must not leave before the gate is in its pause state.
        for (int i = 0; i < 20; ++i) {
            d->interruptPipeline(true);
            EXPECT_EQ(d->workers().pipelineGate().state(), PauseGate::kPause);
            d->interruptPipeline(false);
        }
    }));
    // A stop while parked ends the worker.
    d->interruptPipeline(true);
    // stop() has to wake a worker that is waiting at the gate; without that it would wait for a
    // thread that never resumes.
    EXPECT_TRUE(FinishesWithin(5s, [d] { d->stop(false); }));
    d->close();
}

// ---- events ----

struct Seen {
    // Guards events and threads, which the callback thread appends to while a test polls size().
    // ExtCb sets data and length outside it, which works here because the tests post to ExtCb from
    // their own thread.
    std::mutex lock;
    std::vector<unsigned> events;
    std::vector<std::thread::id> threads;
    // The bare pointer is kept, not the bytes, so a test can check that the sender's own buffer
    // was passed on.
    const void* data = nullptr;
    unsigned length = 0;
    void add(unsigned e) {
        std::lock_guard<std::mutex> g(lock);
        events.push_back(e);
        threads.push_back(std::this_thread::get_id());
    }
    size_t size() {
        std::lock_guard<std::mutex> g(lock);
        return events.size();
    }
};

void PlainCb(unsigned e, void* ctx) {
    static_cast<Seen*>(ctx)->add(e);
}
void ExtCb(unsigned e, const void* data, unsigned length, void* ctx) {
    auto* s = static_cast<Seen*>(ctx);
    s->data = data;
    s->length = length;
    s->add(e);
}

TEST(DeviceEvents, RoutingMatrix) {
    const Model model = MakeModel(0);
    const uint8_t payload[5] = {1, 2, 3, 4, 5};
    const auto self = std::this_thread::get_id();

    // Extended callback: called at once on the posting thread with the sink's data; nothing queued.
    {
        FakeDevice* d = NewFake(model);
        Seen seen;
        ASSERT_EQ(d->start(nullptr, nullptr, nullptr, nullptr, nullptr, ExtCb, &seen), 0);
        d->sinkEvent(12, sizeof payload, payload);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen.events[0], 12u);
        // The address is compared: the callback sees the poster's buffer itself, which is valid
        // only during the call.
        EXPECT_EQ(seen.data, payload);
        EXPECT_EQ(seen.length, sizeof payload);
        EXPECT_EQ(seen.threads[0], self);
        EXPECT_TRUE(d->events().queueEmpty());
        d->close();
    }
    // Plain callback with the callback thread: delivered there, in posting order.
    {
        FakeDevice* d = NewFake(model);
        Seen seen;
        ASSERT_EQ(d->start(nullptr, nullptr, nullptr, nullptr, PlainCb, nullptr, &seen), 0);
        // The codes rise from 1 to 50, so event i must be i + 1; a lost, doubled or reordered
        // event breaks the sequence.
        for (unsigned e = 1; e <= 50; ++e) d->EvtCallback(e, 0, nullptr);
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (seen.size() < 50 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
        ASSERT_EQ(seen.size(), 50u);
        // Read without the lock, since all 50 events have arrived and nothing else is being
        // posted.
        for (unsigned i = 0; i < 50; ++i) {
            EXPECT_EQ(seen.events[i], i + 1);
            EXPECT_NE(seen.threads[i], self);
        }
        d->close();
    }
    // Plain callback without the callback thread: on the posting thread.
    {
        FakeDevice* d = NewFake(model);
        d->setUseCallbackThread(false);
        Seen seen;
        ASSERT_EQ(d->start(nullptr, nullptr, nullptr, nullptr, PlainCb, nullptr, &seen), 0);
        EXPECT_FALSE(d->hasCallbackThread());
        d->EvtCallback(EvtExposure, 0, nullptr);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen.threads[0], self);
        d->close();
    }
    // No callback: dropped. Before the first start nothing is stored either.
    {
        FakeDevice* d = NewFake(model);
        d->EvtCallback(EvtExposure, 0, nullptr);
        ASSERT_EQ(d->start(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        d->EvtCallback(EvtExposure, 0, nullptr);
        // Covers both posts: the one before start() was not saved for later, and the one after it
        // was not queued for a callback that does not exist.
        EXPECT_TRUE(d->events().queueEmpty());
        d->close();
    }
}

TEST(DeviceEvents, PostedWhileCallbackThreadStopsAreDelivered) {
    const Model model = MakeModel(0);
    for (int round = 0; round < 20; ++round) {
        FakeDevice* d = NewFake(model);
        Seen seen;
        ASSERT_EQ(d->start(nullptr, nullptr, nullptr, nullptr, PlainCb, nullptr, &seen), 0);
        // Cleared only after stop() has returned, so the poster is active before, during and after
        // the shutdown of the callback thread.
        std::atomic<bool> go{true};
        std::atomic<unsigned> posted{0};
        std::thread poster([&] {
            while (go) {
                d->EvtCallback(EvtExposure, 0, nullptr);
                // Counted after the post has returned, and compared only after the join, so the
                // total is exact.
                ++posted;
            }
        });
        // Not a wait for anything: the stop meets the poster at a different point in each round. The stop
        // delivers everything posted until its close (a long queue when the poster outran the callback
        // thread on a loaded machine): the deadline catches a stop that never ends, not a slow one.
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (round % 5)));
        ASSERT_TRUE(FinishesWithin(60s, [d] { d->stop(false); }));
        go = false;
        poster.join();
        // The count includes events posted after the queue was closed. Those must still reach
        // PlainCb, so a post that finds the queue closed may not be dropped.
        EXPECT_EQ(seen.size(), posted.load());
        d->close();
    }
}

TEST(DeviceEvents, NotificationsPostBeforeCallingTheCaller) {
    const Model model = MakeModel(0);
    FakeDevice* d = NewFake(model);
    d->setUseCallbackThread(false);
    // The two callbacks below are registered with a null context and, as plain function pointers,
    // cannot capture. A static pointer is the way they reach the local Seen.
    static Seen* order = nullptr;
    Seen seen;
    order = &seen;
    ASSERT_EQ(d->start(nullptr, NoData, nullptr, nullptr, PlainCb, nullptr, &seen), 0);
    // 0xE0 and 0xE6 are marks for the caller's own callbacks, so that their place among the posted
    // events can be seen in one list.
    d->callbacks().setExpo([](void*) { order->add(0xE0); }, nullptr);
    d->callbacks().setWhiteBalance([](const int*, void*) { order->add(0xE6); }, nullptr);
    d->OnExpoChanged();
    const int gains[3] = {1, 2, 3};
    WbGainTrampoline(gains, static_cast<ImplCallback*>(d));
    d->OnFfcDone();
    // Each event comes before the mark of its callback. An application that reacts to both
    // therefore sees the event first; OnFfcDone posts an event alone.
    ASSERT_EQ(seen.events, (std::vector<unsigned>{EvtExposure, 0xE0, EvtWbGain, 0xE6, EvtFfc}));
    // The controller's exposure sink does the same.
    d->sinkExpo();
    // The last entry is the callback's mark and not the event, which again shows that the event
    // was posted first.
    EXPECT_EQ(seen.events.back(), 0xE0u);
    d->close();
    // seen is about to be destroyed, and the static pointer would otherwise outlive it.
    order = nullptr;
}

TEST(DeviceEvents, NetworkLensDataIsCheckedAndKeptFromTheCaller) {
    const Model model = MakeModel(kNetwork | kLens);
    FakeDevice::s_openResult = 0;
    auto* d = new FakeDevice(&model, new Implcfg(&model, nullptr));
    d->m_lens = std::make_unique<LensCtl>(d, true); // the controller a network lens camera gets at open
    Seen seen;
    d->callbacks().setEvents(nullptr, ExtCb, &seen);
    // Layout of the 17 bytes: the kind in byte 0, a 64-bit sum in bytes 1 to 8, a 32-bit count in
    // 9 to 12 and a 32-bit value in 13 to 16. The fields are not aligned, so they are copied in
    // with memcpy.
    uint8_t stat[17] = {4};
    const uint64_t sum = 300;
    const uint32_t count = 3, value = 9;
    std::memcpy(stat + 1, &sum, 8);
    std::memcpy(stat + 9, &count, 4);
    std::memcpy(stat + 13, &value, 4);
    d->EvtCallback(4, sizeof stat, stat);
    // The controller keeps the mean, 300 / 3 = 100, takes the last field as the sequence and keeps
    // the count of 3 as the statistic.
    EXPECT_DOUBLE_EQ(d->m_lens->intake().value, 100.0);
    EXPECT_EQ(d->m_lens->intake().sequence, 9u);
    EXPECT_EQ(d->m_lens->intake().statistic, 3u);
    // Short messages are dropped without being read past their end (buffers of exactly the stated
    // length), and a whole message under a short length is dropped too: nothing of either is taken.
    auto shortStat = std::make_unique<uint8_t[]>(9);
    shortStat[0] = 4;
    d->EvtCallback(4, 9, shortStat.get());
    uint8_t other[17] = {4};
    const uint64_t otherSum = 5000;
    const uint32_t otherCount = 10, otherValue = 77;
    std::memcpy(other + 1, &otherSum, 8);
    std::memcpy(other + 9, &otherCount, 4);
    std::memcpy(other + 13, &otherValue, 4);
    // One byte short of 17. Had it been taken, the mean would be 5000 / 10 = 500 and the sequence
    // 77; the old values prove that the stated length decides and not the buffer behind it.
    d->EvtCallback(4, 16, other);
    EXPECT_DOUBLE_EQ(d->m_lens->intake().value, 100.0);
    EXPECT_EQ(d->m_lens->intake().statistic, 3u);
    EXPECT_EQ(d->m_lens->intake().sequence, 9u);
    auto shortReply = std::make_unique<uint8_t[]>(3);
    shortReply[0] = 3;
    d->EvtCallback(3, 3, shortReply.get());
    const uint8_t reply[6] = {3, 1, 2, 3, 4, 5};
    // A reply needs its kind byte and five data bytes, so a stated length of 5 is one too few.
    d->EvtCallback(3, 5, reply);
    EXPECT_EQ(d->m_lens->intake().replies, 0u);
    EXPECT_EQ(d->m_lens->intake().reply[0], 0);
    // Neither the accepted message nor the dropped ones reached the caller: lens traffic stays
    // inside even when it is malformed.
    EXPECT_EQ(seen.size(), 0u);
    // A whole reply is taken.
    d->EvtCallback(3, sizeof reply, reply);
    EXPECT_EQ(d->m_lens->intake().replies, 1u);
    // The kind byte is not stored, so reply[4] is the last of the six message bytes.
    EXPECT_EQ(d->m_lens->intake().reply[4], 5);
    // Without data they are ordinary events.
    d->EvtCallback(3, 0, nullptr);
    EXPECT_EQ(seen.size(), 1u);
    d->close();
}

TEST(DeviceEvents, EventThreadMapsCameraEvents) {
    const Model model = MakeModel(kHwEvents);
    FakeDevice* d = NewFake(model);
    d->setUseCallbackThread(false);
    d->setHardwareEvents(true);
    // Eight messages lead to six events: two have no event of their own, and the reader has to
    // carry on past them. The first byte decides, as {1} gives the same event as {1, 7, 0, 0, 0}.
    const std::vector<std::vector<uint8_t>> messages = {
        {1, 7, 0, 0, 0}, {2, 7, 0, 0, 0}, {3}, {0xFF}, {4}, {238}, {9}, {1}};
    for (const auto& m : messages) d->transport().pipe.push_back(m);
    Seen seen;
    ASSERT_EQ(d->start(nullptr, nullptr, nullptr, nullptr, PlainCb, nullptr, &seen), 0);
    EXPECT_TRUE(d->hasEventThread());
    // A read that finds the pipe empty means all the messages before it were handled. With the
    // callback thread off their events were delivered on the reading thread, so the list is
    // complete at this point.
    ASSERT_TRUE(testsupport::WaitFor([d] { return d->transport().emptyReads.load() > 0; }));
    EXPECT_EQ(seen.events, (std::vector<unsigned>{EvtExpoStart, EvtExpoStop, EvtTriggerAllow, EvtTriggerIn,
                                                  EvtDevice4003, EvtExpoStart}));
    // Stop feeds the pipe so that the blocked read returns.
    EXPECT_TRUE(FinishesWithin(5s, [d] { d->stop(false); }));
    EXPECT_TRUE(d->called("bFeedPipe(2)"));
    d->close();
}

TEST(DeviceEvents, FocusMotorPostsOnlyPositionChanges) {
    const Model model = MakeModel(kHwEvents | (1ull << 37));
    FakeDevice* d = NewFake(model);
    d->setUseCallbackThread(false);
    d->setHardwareEvents(true);
    for (int i = 0; i < 4; ++i) d->transport().pipe.push_back({1});
    // One position for each of the four messages. The first 5 and the first 6 are posted and the
    // repeats are not, which leaves two events.
    d->transport().focus = {5, 5, 6, 6};
    Seen seen;
    ASSERT_EQ(d->start(nullptr, nullptr, nullptr, nullptr, PlainCb, nullptr, &seen), 0);
    ASSERT_TRUE(testsupport::WaitFor([d] { return d->transport().emptyReads.load() > 0; }));
    EXPECT_EQ(seen.events, (std::vector<unsigned>{EvtFocusPos, EvtFocusPos}));
    EXPECT_TRUE(FinishesWithin(5s, [d] { d->close(); }));
}

TEST(DeviceEvents, AwbInitResultGivesEventSixTwice) {
    // The controller's AwbInit completion calls the stored trampoline and then posts 6 itself.
    const Model model = MakeModel(0);
    FakeDevice* d = NewFake(model);
    d->setUseCallbackThread(false);
    Seen seen;
    ASSERT_EQ(d->start(nullptr, NoData, nullptr, nullptr, PlainCb, nullptr, &seen), 0);
    const int gains[3] = {256, 256, 256};
    WbGainTrampoline(gains, static_cast<ImplCallback*>(d));
    // The second post is not merged with the first, so callers have to expect the event twice for
    // one result.
    d->sinkEvent(EvtWbGain, 0, nullptr);
    EXPECT_EQ(seen.events, (std::vector<unsigned>{EvtWbGain, EvtWbGain}));
    d->close();
}

// ---- the open string ----

TEST(DeviceOpenString, MarkersAndOptions) {
    struct Case {
        const char* input;
        const char* id;
        const char* options;
    } cases[] = {
        {"@usb-0547-11c0-1-1;ae=true", "usb-0547-11c0-1-1", "wb=rgb;ae=true"},
        {"usb-0547-11c0-1-1;ae=true", "usb-0547-11c0-1-1", ";ae=true"},
        {"$usb-0547-11c0-1-1;ae=true", "usb-0547-11c0-1-1", "wb=rgb;ae=false;ae=true"},
        {"$", "", "wb=rgb;ae=false"},
        {"x@y;a=1;b=2", "x@y", ";a=1;b=2"},
        {"", "", ""},
    };
    // A marker counts only as the first character, so "x@y" stays whole. With a marker its
    // defaults come first and the given options follow, even if an option then appears twice, as
    // ae does for "$". Without one the options keep their leading semicolon.
    for (const Case& c : cases) {
        const OpenRequest r = SplitOpenId(c.input);
        EXPECT_EQ(r.id, c.id) << c.input;
        EXPECT_EQ(r.options, c.options) << c.input;
    }
    struct Clean {
        const char* input;
        const char* out;
    } cleans[] = {{"!usb-1;x=1", "usb-1"}, {"$ob-1-2", "ob-1-2"}, {"%ip:1.2.3.4", "ip:1.2.3.4"},
                  {"@@a", "@a"},           {"plain", "plain"},    {"", ""}};
    // Removes one leading marker and everything from the first semicolon on; "@@a" therefore keeps
    // its second sign.
    for (const Clean& c : cleans) EXPECT_EQ(CleanCamId(c.input), c.out) << c.input;
    EXPECT_EQ(CleanCamId(nullptr), "");
}

// No camera is needed: each call is refused because of the form of its id or a null argument,
// before any device is looked for. The codes differ by cause, so callers can tell an unusable id
// from one of a kind the call does not serve.
TEST(DeviceOpenString, IdLevelRefusals) {
    EXPECT_EQ(ApiReplug("ob-1-2-3-0547-11c0"), ZECAM_E_INVALIDARG);
    EXPECT_EQ(ApiReplug("ip:127.0.0.1"), ZECAM_E_POINTER);
    EXPECT_EQ(ApiReplug("@~ABC"), ZECAM_E_POINTER);
    EXPECT_EQ(ApiReplug(nullptr), ZECAM_E_INVALIDARG);
    // The part before the semicolon is empty, so this is refused like a null id.
    EXPECT_EQ(ApiReplug(";x"), ZECAM_E_INVALIDARG);
    EXPECT_EQ(ApiReset("mac:001122334455"), ZECAM_E_POINTER);
    EXPECT_EQ(ApiReset(""), ZECAM_E_INVALIDARG);
    EXPECT_EQ(ApiGigeReadId(nullptr, nullptr, 0, nullptr), ZECAM_E_POINTER);
    EXPECT_EQ(ApiGigeReadId(nullptr, "ip", 0, nullptr), ZECAM_E_INVALIDARG);
    EXPECT_EQ(ApiGigeWriteId("x", nullptr, 0, nullptr), ZECAM_E_POINTER);
    EXPECT_EQ(ApiIsBusy(""), ZECAM_E_INVALIDARG);
    EXPECT_EQ(ApiPutName(nullptr, "n"), ZECAM_E_INVALIDARG);
    // The id is well formed here, so the missing name is what gets reported, with the pointer
    // code; in the line before, the missing id gives the argument code.
    EXPECT_EQ(ApiPutName("usb-0547-11c0-1-1", nullptr), ZECAM_E_POINTER);
    // "zz" is not a hexadecimal number, so the id cannot be parsed. The open functions have no
    // error code to return and report failure as null.
    EXPECT_EQ(OpenUsb("usb-zz-11c0", nullptr), nullptr);
    EXPECT_EQ(OpenImpl(""), nullptr);
    EXPECT_EQ(OpenImpl(nullptr), nullptr);
}

} // namespace
} // namespace zecam::test
