// Hot-plug notification: the quiet-time rule with a fake clock, and the watcher against simulated
// arrivals on the real libusb.
#include "api/hotplugwatcher.h"
#include "sim/usb/simbus.h"
#include "tests/sdk/support/waitfor.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <libusb.h>
#include <mutex>
#include <thread>
#include <vector>

namespace zecam {
namespace {

using Clock = std::chrono::steady_clock;

uint32_t g_fakeNow = 0;
uint32_t FakeNow() {
    return g_fakeNow;
}

TEST(HotPlugDebounce, OneCallPerQuietBurst) {
    for (uint32_t start : {1000u, 0xFFFFFF00u}) { // the second wraps the 32-bit millisecond counter
        HotPlugWatcher w(HotPlugWatcher::LibusbSource, FakeNow);
        g_fakeNow = start;
        w.onDeviceEvent(0x0547, 0x11C0);
        EXPECT_FALSE(w.takeDue(start + 250));
        g_fakeNow = start + 300; // a second event moves the notification on
        w.onDeviceEvent(0x0547, 0x11C1);
        EXPECT_FALSE(w.takeDue(start + 750));
        EXPECT_TRUE(w.takeDue(start + 800));
        EXPECT_FALSE(w.takeDue(start + 1050)); // one call per burst
    }
}

TEST(HotPlugDebounce, QuietTimeIsCountedModuloTheClockWrap) {
    // The event before the wrap of the 32-bit millisecond clock, the check after it (or just before,
    // where event + 500 has already wrapped).
    struct Case {
        uint32_t event, now;
        bool due;
    } cases[] = {
        {0xFFFFFF00u, 0xFFFFFF10u, false}, // 16 ms
        {0xFFFFFF00u, 0xFFFFFFFFu, false}, // 255 ms
        {0xFFFFFF00u, 0x000000F3u, false}, // 499 ms
        {0xFFFFFF00u, 0x000000F4u, true},  // 500 ms
        {0xFFFFFFFFu, 0x00000000u, false}, // 1 ms
        {0xFFFFFFFFu, 0x000001F2u, false}, // 499 ms
        {0xFFFFFFFFu, 0x000001F3u, true},  // 500 ms
        {0xFFFFFE0Cu, 0x00000000u, true},  // 500 ms, ending on 0
        {0xFFFFFE0Cu, 0x00001000u, true},  // 4596 ms
        {1000u, 1499u, false},
        {1000u, 1500u, true},
    };
    for (const Case& c : cases) {
        HotPlugWatcher w(HotPlugWatcher::LibusbSource, FakeNow);
        g_fakeNow = c.event;
        w.onDeviceEvent(0x0547, 0x11C0);
        EXPECT_EQ(w.takeDue(c.now), c.due) << std::hex << c.event << " -> " << c.now;
    }
}

TEST(HotPlugDebounce, OnlyDevicesOfTheTableCount) {
    struct Case {
        uint16_t vid, pid;
        bool counts;
    } cases[] = {
        {0x0547, 0x11C0, true},  {0, 0x11C0, true},       {0x04B4, 0x00E1, true}, {0x0547, 0x16C4, true},
        {0x1234, 0x11C0, false}, {0x04B4, 0x11C0, false}, {0x0547, 0, false},     {0x0547, 0x9999, false},
    };
    for (const Case& c : cases) {
        HotPlugWatcher w(HotPlugWatcher::LibusbSource, FakeNow);
        g_fakeNow = 5000;
        w.onDeviceEvent(c.vid, c.pid);
        EXPECT_EQ(w.takeDue(6000), c.counts) << std::hex << c.vid << ":" << c.pid;
    }
}

// The watcher's own thread on a fake clock. Each pump stands for the real one's 250 ms wait, which an
// event does not cut short (the slowest case); the script's events arrive at their clock times inside
// the pump that covers them. After kScriptPumps pumps the script is over, and a pump only gives the
// processor away until the test stops the watcher.
constexpr int kScriptPumps = 16; // 4 s of the fake clock
struct Script {
    std::atomic<uint32_t> now{0};
    std::atomic<int> pumps{0};
    std::vector<uint32_t> events; // clock times, in order
    std::mutex lock;
    std::vector<uint32_t> calls; // clock times of the callback's calls
};
Script* g_script = nullptr;
uint32_t ScriptNow() {
    return g_script->now.load();
}

class ScriptedSource : public HotPlugSource {
public:
    bool open(Filter filter, void* owner) override {
        m_filter = filter;
        m_owner = owner;
        return true;
    }
    void pump(unsigned timeoutMs) override {
        Script& s = *g_script;
        if (s.pumps.load() >= kScriptPumps) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // nothing more will happen
            return;
        }
        const uint32_t from = s.now.load();
        for (uint32_t e : s.events) {
            if (uint32_t(e - from) >= timeoutMs) continue;
            s.now = e;
            m_filter(m_owner, 0x0547, 0x11C0);
        }
        s.now = from + timeoutMs; // wraps as the real clock does
        s.pumps++;
    }
    static std::unique_ptr<HotPlugSource> Make() { return std::make_unique<ScriptedSource>(); }

private:
    Filter m_filter = nullptr;
    void* m_owner = nullptr;
};

void RecordCall(void* self) {
    auto* s = static_cast<Script*>(self);
    std::lock_guard<std::mutex> hold(s->lock);
    s->calls.push_back(s->now.load());
}

// Runs the script's events (offsets from start) through a started watcher until the script is over.
std::vector<uint32_t> CallTimes(HotPlugWatcher& w, Script& s, uint32_t start, std::vector<uint32_t> offsets) {
    s.now = start;
    for (uint32_t o : offsets) s.events.push_back(start + o);
    g_script = &s;
    w.start(RecordCall, &s);
    EXPECT_TRUE(testsupport::WaitFor([&] { return s.pumps.load() >= kScriptPumps; }));
    w.stop();
    return s.calls;
}

TEST(HotPlugWatcherThread, OneCall500To750MsAfterTheLastEventOfABurst) {
    const std::vector<uint32_t> bursts[] = {
        {0}, {1}, {100}, {249}, {250}, {10, 310}, {0, 300, 600}, {5, 260, 515, 770},
    };
    // The clock's wrap falls before, inside and after the quiet time.
    for (uint32_t start : {1000u, 0xFFFFFF00u, 0xFFFFFD80u, 0xFFFFFFFFu})
        for (const auto& offsets : bursts) {
            Script s;
            HotPlugWatcher w(ScriptedSource::Make, ScriptNow);
            const std::vector<uint32_t> calls = CallTimes(w, s, start, offsets);
            ASSERT_EQ(calls.size(), 1u) << std::hex << start << " burst of " << offsets.size();
            const uint32_t delay = calls[0] - (start + offsets.back());
            EXPECT_GE(delay, 500u) << std::hex << start << " last event " << offsets.back();
            EXPECT_LE(delay, 750u) << std::hex << start << " last event " << offsets.back();
        }
}

TEST(HotPlugWatcherThread, StartTwiceKeepsTheFirstAndRestartWorks) {
    Script s1, s2;
    HotPlugWatcher w(ScriptedSource::Make, ScriptNow);
    s1.now = 0;
    s1.events = {0};
    g_script = &s1;
    Script ignored;
    w.start(RecordCall, &s1);
    w.start(RecordCall, &ignored); // ignored while watching
    ASSERT_TRUE(testsupport::WaitFor([&] { return s1.pumps.load() >= kScriptPumps; }));
    w.stop();
    w.stop(); // harmless while idle
    EXPECT_FALSE(w.watching());
    EXPECT_EQ(s1.calls.size(), 1u);
    EXPECT_TRUE(ignored.calls.empty());
    EXPECT_EQ(CallTimes(w, s2, 7000, {100}).size(), 1u);
    EXPECT_EQ(s1.calls.size(), 1u);
}

// One bus for the whole process: libusb's uevent monitor binds to the bus that exists when libusb first
// starts, so every test adds its cameras to this one.
class HotPlugSim : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (sim::SimBus::InMockEnvironment()) bus = std::make_unique<sim::SimBus>();
    }
    static void TearDownTestSuite() { bus.reset(); }
    void SetUp() override {
        if (!bus) GTEST_SKIP() << "needs umockdev-wrapper";
        if (!libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
            GTEST_SKIP() << "libusb without hot plug";
        }
    }
    void TearDown() override { Zecam_HotPlug(nullptr, nullptr); }

    static std::unique_ptr<sim::SimBus> bus;
};
std::unique_ptr<sim::SimBus> HotPlugSim::bus;

struct Timed {
    std::atomic<int> calls{0};
    std::atomic<int64_t> firstMs{-1};
    Clock::time_point origin = Clock::now();
    static void Call(void* self) {
        auto* t = static_cast<Timed*>(self);
        if (t->calls++ == 0)
            t->firstMs =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t->origin).count();
    }
};

// Waits for the callback's first call, then lets one more quiet time and pump pass so that a second
// call, which must not come, would have come.
void WaitForOneCall(const std::atomic<int>& calls) {
    ASSERT_TRUE(testsupport::WaitFor([&] { return calls.load() >= 1; }));
    std::this_thread::sleep_for(
        std::chrono::milliseconds(HotPlugWatcher::kQuietMs + 2 * HotPlugWatcher::kPumpMs));
    EXPECT_EQ(calls.load(), 1);
}

// A time in which a notification would surely have come (quiet time, pump and the uevent's delivery)
// had anything counted: absence can only be seen by letting it pass.
void LetANotificationWindowPass() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
}

// The exact 500 to 750 ms are checked on the fake clock above; on the real bus the uevent's delivery to
// libusb adds its own latency, which a loaded machine stretches without limit: only the lower bound holds.
TEST_F(HotPlugSim, ArrivalGivesOneCallAfterTheQuietTime) {
    Timed t;
    Zecam_HotPlug(Timed::Call, &t);
    t.origin = Clock::now();
    ASSERT_TRUE(bus->addCamera("RVA01"));
    WaitForOneCall(t.calls);
    EXPECT_GE(t.firstMs.load(), 500);
}

// The exact spacing against the quiet time is checked on the fake clock above; here the second arrival
// follows the first closely. A loaded machine can still hold the second arrival (or the watcher's reading
// of it) back past the quiet time, and then two calls are right: the pair is tried again, a few times.
// A watcher that does not merge arrivals calls twice in every round.
TEST_F(HotPlugSim, TwoArrivalsInsideTheQuietTimeGiveOneCall) {
    constexpr int kRounds = 5;
    std::vector<int> callsPerRound;
    std::vector<int64_t> firstMs;
    for (int round = 0; round < kRounds; ++round) {
        Timed t;
        Zecam_HotPlug(Timed::Call, &t);
        ASSERT_TRUE(bus->addCamera("RVA01"));
        t.origin = Clock::now();
        ASSERT_TRUE(bus->addCamera("RVA01"));
        ASSERT_TRUE(testsupport::WaitFor([&] { return t.calls.load() >= 1; }));
        // One more quiet time and pump, in which a second call would come.
        std::this_thread::sleep_for(
            std::chrono::milliseconds(HotPlugWatcher::kQuietMs + 2 * HotPlugWatcher::kPumpMs));
        Zecam_HotPlug(nullptr, nullptr);
        callsPerRound.push_back(t.calls.load());
        // One call that waited the quiet time after the second arrival (made after the origin): merged.
        // A first call sooner answered the first arrival alone, whatever came after it.
        if (t.calls.load() == 1 && t.firstMs.load() >= HotPlugWatcher::kQuietMs) return;
        firstMs.push_back(t.firstMs.load());
    }
    ADD_FAILURE() << "two arrivals never gave one call after the quiet time: calls per round "
                  << testing::PrintToString(callsPerRound) << ", first call after (ms) "
                  << testing::PrintToString(firstMs);
}

TEST_F(HotPlugSim, NoCallAfterStopAndNoneForOtherVendors) {
    Timed t;
    Zecam_HotPlug(Timed::Call, &t);
    sim::CameraConfig other;
    other.vendorId = 0x1234;
    ASSERT_TRUE(bus->addCamera(other));
    LetANotificationWindowPass();
    EXPECT_EQ(t.calls.load(), 0);
    ASSERT_TRUE(bus->addCamera("RVA01"));
    // Stopped inside the quiet time, once the arrival has had time to reach the filter.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Zecam_HotPlug(nullptr, nullptr);
    LetANotificationWindowPass();
    EXPECT_EQ(t.calls.load(), 0);
}

struct SelfStop {
    std::atomic<int> returned{0};
    static void Call(void* self) {
        Zecam_HotPlug(nullptr, nullptr); // stops the watcher from its own thread
        static_cast<SelfStop*>(self)->returned++;
    }
};

TEST_F(HotPlugSim, CallbackMayStopTheWatcher) {
    SelfStop s;
    Zecam_HotPlug(SelfStop::Call, &s);
    ASSERT_TRUE(bus->addCamera("RVA01"));
    ASSERT_TRUE(testsupport::WaitFor([&] { return s.returned.load() == 1; }));
    // Stopped: a later arrival is not reported, and watching starts again afterwards.
    ASSERT_TRUE(bus->addCamera("RVA01"));
    LetANotificationWindowPass();
    EXPECT_EQ(s.returned.load(), 1);
    Timed t;
    Zecam_HotPlug(Timed::Call, &t);
    ASSERT_TRUE(bus->addCamera("RVA01"));
    EXPECT_TRUE(testsupport::WaitFor([&] { return t.calls.load() == 1; }));
}

} // namespace
} // namespace zecam
