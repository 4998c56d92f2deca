// Hot-plug notification: the quiet-time rule with a fake clock, and the watcher against simulated
// arrivals on the real libusb.
#include "api/hotplugwatcher.h"
#include "sim/usb/simbus.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <libusb.h>
#include <thread>

namespace zecam {
namespace {

using Clock = std::chrono::steady_clock;

uint32_t g_fakeNow = 0;
uint32_t FakeNow() {
    return g_fakeNow;
}

TEST(HotPlugDebounce, OneCallPerQuietBurstAcrossTheWrap) {
    struct Case {
        uint32_t start;
    } starts[] = {{1000}, {0xFFFFFF00u}}; // the second wraps the 32-bit millisecond counter
    for (const Case& c : starts) {
        HotPlugWatcher w(HotPlugWatcher::LibusbSource, FakeNow);
        g_fakeNow = c.start;
        w.onDeviceEvent(0x0547, 0x11C0);
        EXPECT_FALSE(w.takeDue(c.start + 250));
        g_fakeNow = c.start + 300; // a second event moves the notification on
        w.onDeviceEvent(0x0547, 0x11C1);
        EXPECT_FALSE(w.takeDue(c.start + 750));
        EXPECT_TRUE(w.takeDue(c.start + 800));
        EXPECT_FALSE(w.takeDue(c.start + 1050)); // one call per burst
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

// An event source that reports one arrival whenever the test asks, pumping in 10 ms steps.
class FakeSource : public HotPlugSource {
public:
    static std::atomic<int> arrivals;
    bool open(Filter filter, void* owner) override {
        m_filter = filter;
        m_owner = owner;
        return true;
    }
    void pump(unsigned) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (int n = arrivals.exchange(0); n > 0; --n) m_filter(m_owner, 0x0547, 0x11C0);
    }
    static std::unique_ptr<HotPlugSource> Make() { return std::make_unique<FakeSource>(); }

private:
    Filter m_filter = nullptr;
    void* m_owner = nullptr;
};
std::atomic<int> FakeSource::arrivals{0};

struct Counter {
    std::atomic<int> calls{0};
    static void Count(void* self) { static_cast<Counter*>(self)->calls++; }
};

TEST(HotPlugWatcherSeam, StartTwiceKeepsTheFirstAndRestartWorks) {
    HotPlugWatcher w(FakeSource::Make, HotPlugWatcher::SteadyMs32);
    Counter first, second;
    w.start(Counter::Count, &first);
    w.start(Counter::Count, &second); // ignored while watching
    FakeSource::arrivals = 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    EXPECT_EQ(first.calls.load(), 1);
    EXPECT_EQ(second.calls.load(), 0);
    w.stop();
    w.stop(); // harmless while idle
    EXPECT_FALSE(w.watching());
    w.start(Counter::Count, &second);
    FakeSource::arrivals = 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    EXPECT_EQ(second.calls.load(), 1);
    w.stop();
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
        if (!libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) GTEST_SKIP() << "libusb without hot plug";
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

TEST_F(HotPlugSim, ArrivalGivesOneCallAfterTheQuietTime) {
    Timed t;
    Zecam_HotPlug(Timed::Call, &t);
    t.origin = Clock::now();
    ASSERT_TRUE(bus->addCamera("RVA01"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(t.calls.load(), 1);
    EXPECT_GE(t.firstMs.load(), 500);
    EXPECT_LT(t.firstMs.load(), 750 + 250); // 750 by the rule, plus the delivery of the uevent
}

TEST_F(HotPlugSim, TwoArrivals300msApartGiveOneCall) {
    Timed t;
    Zecam_HotPlug(Timed::Call, &t);
    ASSERT_TRUE(bus->addCamera("RVA01"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    t.origin = Clock::now();
    ASSERT_TRUE(bus->addCamera("RVA01"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(t.calls.load(), 1);
    EXPECT_GE(t.firstMs.load(), 500);
}

TEST_F(HotPlugSim, NoCallAfterStopAndNoneForOtherVendors) {
    Timed t;
    Zecam_HotPlug(Timed::Call, &t);
    sim::CameraConfig other;
    other.vendorId = 0x1234;
    ASSERT_TRUE(bus->addCamera(other));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(t.calls.load(), 0);
    ASSERT_TRUE(bus->addCamera("RVA01"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Zecam_HotPlug(nullptr, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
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
    for (int i = 0; i < 200 && s.returned.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(s.returned.load(), 1);
    // Stopped: a later arrival is not reported, and watching starts again afterwards.
    ASSERT_TRUE(bus->addCamera("RVA01"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(s.returned.load(), 1);
    Timed t;
    Zecam_HotPlug(Timed::Call, &t);
    ASSERT_TRUE(bus->addCamera("RVA01"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(t.calls.load(), 1);
}

} // namespace
} // namespace zecam
