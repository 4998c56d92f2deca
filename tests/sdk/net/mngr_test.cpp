// The network manager on a fake clock, with cameras put into its map by the test: the adapter filter,
// the silence and stall checks, the session counter, and a loop thread that cannot start.
#include "netfixture.h"

#include "api/core/dllcfg.h"
#include "net/gsock.h"
#include "net/gwake.h"

#include <boost/interprocess/shared_memory_object.hpp>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <vector>

namespace zecam {
namespace {

using test::LoopbackPlatform;

TEST(GMngrAdapters, FilterLeavesOutUnusableInterfaces) {
    GIfRecord good;
    good.name = "eth0";
    good.up = true;
    good.address = 0x0A01A8C0;
    good.mtu = 1460;
    good.hasMac = true;
    struct Case {
        const char* what;
        void (*edit)(GIfRecord&);
        bool usable;
    };
    const Case cases[] = {
        {"usable", [](GIfRecord&) {}, true},
        {"MTU 1459", [](GIfRecord& r) { r.mtu = 1459; }, false},
        {"loopback", [](GIfRecord& r) { r.loopback = true; }, false},
        {"down", [](GIfRecord& r) { r.up = false; }, false},
        {"no 6-byte link address", [](GIfRecord& r) { r.hasMac = false; }, false},
        {"address 0.0.0.0", [](GIfRecord& r) { r.address = 0; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GIfRecord r = good;
        c.edit(r);
        EXPECT_EQ(GAdapterUsable(r), c.usable);
    }
}

TEST(GMngrAdapters, BroadcastAddressIsASettingWithTheLimitedBroadcastAsDefault) {
    const char* saved = std::getenv(kGBroadcastEnv);
    const std::string keep = saved ? saved : "";
    struct Case {
        const char* value; // null: unset
        const char* expected;
    };
    const Case cases[] = {{nullptr, "255.255.255.255"},
                          {"127.255.255.255", "127.255.255.255"},
                          {"not an address", "255.255.255.255"}};
    NetPlatform platform;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        if (c.value)
            ::setenv(kGBroadcastEnv, c.value, 1);
        else
            ::unsetenv(kGBroadcastEnv);
        EXPECT_EQ(SockText(platform.broadcastAddress()), c.expected);
    }
    EXPECT_EQ(platform.discoveryPort(), 59018);
    if (saved)
        ::setenv(kGBroadcastEnv, keep.c_str(), 1);
    else
        ::unsetenv(kGBroadcastEnv);
}

// A manager without adapters on a fake clock; the test drives its passes.
struct ClockedManager {
    ClockedManager() : shm(test::TestShmName("mngr")) {
        mngr = std::make_unique<GMngr>(
            std::make_unique<LoopbackPlatform>(9, &clock), [this] { ++hotplugs; }, shm.c_str());
    }
    ~ClockedManager() {
        mngr.reset();
        boost::interprocess::shared_memory_object::remove(shm.c_str());
    }
    std::shared_ptr<GCam> add(const char* sid, uint8_t session = 0) {
        auto cam = std::make_shared<GCam>(mngr->wake(), clock.load());
        cam->sid = sid;
        cam->session = session;
        mngr->addCamera(cam);
        return cam;
    }
    void passAt(uint32_t ms) {
        clock = ms;
        mngr->pass(0);
    }
    std::atomic<uint32_t> clock{0};
    std::string shm;
    std::unique_ptr<GMngr> mngr;
    int hotplugs = 0;
};

TEST(GMngrChecks, SilentCamerasGoAfterMoreThan3000msWithOneHotplugCall) {
    ClockedManager m;
    m.add("a");
    m.add("b");
    m.add("open", 7); // a camera with an open session is never removed for silence
    m.passAt(3000);
    EXPECT_EQ(m.mngr->cameras().size(), 3u);
    EXPECT_EQ(m.hotplugs, 0);
    m.passAt(3001);
    ASSERT_EQ(m.mngr->cameras().size(), 1u);
    EXPECT_EQ(m.mngr->cameras().begin()->first, "open");
    EXPECT_EQ(m.hotplugs, 1);
}

class FakeEngine : public GEngLink {
public:
    uint32_t ackcount() const override { return acks; }
    uint32_t newestfno() const override { return fno; }
    bool paused() const override { return pause; }
    uint32_t framePeriodMs() const override { return period; }
    void logstat() override {}
    HRESULT put(uint32_t, uint32_t) override { return ZECAM_S_OK; }
    void getstat(GStat& stat) override { stat.bytes[0] = 0x5A; }
    HRESULT query(const char*, uint32_t, void*) override { return 7; }
    uint32_t acks = 0;
    uint32_t fno = 0;
    uint32_t period = 0;
    bool pause = false;
};

TEST(GMngrChecks, StalledStreamRaisesDeviceGoneOnceAndNeverUnderGvspBlock) {
    const uint16_t savedBlock = g_dllcfg.GvspBlock;
    for (uint16_t block : {uint16_t(0), uint16_t(500)}) {
        SCOPED_TRACE(block);
        g_dllcfg.GvspBlock = block;
        ClockedManager m;
        auto cam = m.add("s", 3);
        auto engine = std::make_shared<FakeEngine>();
        cam->engine = engine;
        std::vector<uint32_t> events;
        cam->eventCallback = [&](uint32_t code, uint32_t, const uint8_t*) { events.push_back(code); };
        // The count moves: the mark follows it and nothing is raised.
        engine->acks = 1;
        const uint32_t t1 = 2100u + block;
        m.passAt(t1);
        EXPECT_EQ(cam->ackMark, 1u);
        EXPECT_EQ(cam->ackMarkTime, t1);
        m.passAt(t1 + 1500u + block); // not more than the margin
        EXPECT_TRUE(events.empty());
        for (uint32_t t = t1 + 1501u + block; t < 20000; t += 700) m.passAt(t);
        EXPECT_EQ(events, block ? std::vector<uint32_t>{} : std::vector<uint32_t>{0x81});
        EXPECT_EQ(cam->gone, block == 0);
    }
    g_dllcfg.GvspBlock = savedBlock;
}

// A stalled stream of a camera that still answers on its control channel is not a camera gone: it is
// reported as a stream without frames (past a margin of seconds), and as gone only once the camera is
// silent there too, for as long as a camera without a stream is dropped after (3000 ms): its discovery
// answers, asked for once a second, may come late on a loaded host. Rows: the gaps between its answers.
TEST(GMngrChecks, AStalledStreamOfACameraThatStillAnswersIsReportedStalledNotGone) {
    for (uint32_t gap : {200u, 1600u, 2900u}) {
        SCOPED_TRACE(gap);
        ClockedManager m;
        auto cam = m.add("s", 3);
        cam->setEngine(std::make_shared<FakeEngine>());
        std::vector<uint32_t> events;
        cam->eventCallback = [&](uint32_t code, uint32_t, const uint8_t*) { events.push_back(code); };
        m.passAt(1000);
        uint32_t answered = 1000;
        for (uint32_t t = 1100; t <= 12000; t += 100) {
            if (t - answered >= gap) answered = t; // its discovery answers keep coming, gap ms apart
            cam->lastRecv = answered;
            m.passAt(t);
        }
        EXPECT_EQ(events, std::vector<uint32_t>{0x82}) << "a camera that answers taken for gone, or not told";
        m.passAt(answered + 3000);
        EXPECT_EQ(events, std::vector<uint32_t>{0x82}) << "gone after 3000 ms of silence";
        m.passAt(answered + 3001); // silent for longer
        EXPECT_EQ(events, (std::vector<uint32_t>{0x82, 0x81}));
    }
}

// A stream whose camera answers but shows no new frame is told once (EvtNoFrameTimeout) when more than
// twice its frame period and 10000 ms have passed, and told again after a new frame and another such
// span; never while it is paused or its frames come only on triggers.
TEST(GMngrChecks, AStreamWithoutNewFramesIsToldOncePastTwiceItsFramePeriod) {
    const struct {
        uint32_t period;
        bool paused;
        bool told;
    } cases[] = {{0, false, true}, {10000, false, true}, {kGFramesOnTrigger, false, false}, {0, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.period << (c.paused ? " paused" : ""));
        ClockedManager m;
        auto cam = m.add("s", 3);
        auto engine = std::make_shared<FakeEngine>();
        engine->fno = 7;
        engine->period = c.period;
        engine->pause = c.paused;
        cam->setEngine(engine);
        std::vector<uint32_t> events;
        cam->eventCallback = [&](uint32_t code, uint32_t, const uint8_t*) { events.push_back(code); };
        // Passes every 100 ms while the camera answers: the stream watched from start on.
        auto passUntil = [&](uint32_t start, uint32_t end) {
            for (uint32_t t = start; t <= end; t += 100) {
                cam->lastRecv = t;
                m.passAt(t);
            }
        };
        const uint32_t allowance = c.told ? 10000 + 2 * c.period : 60000;
        passUntil(1000, 1000 + allowance);
        EXPECT_TRUE(events.empty()) << "told before the allowance passed";
        passUntil(1000 + allowance + 100, 1000 + 3 * allowance);
        ASSERT_EQ(events.size(), c.told ? 1u : 0u);
        if (!c.told) continue;
        EXPECT_EQ(events.front(), uint32_t(EvtNoFrameTimeout));
        engine->fno = 8; // a frame came: the next stall is told again
        const uint32_t frameAt = 1000 + 3 * allowance + 100;
        passUntil(frameAt, frameAt + allowance);
        EXPECT_EQ(events.size(), 1u);
        passUntil(frameAt + allowance + 100, frameAt + allowance + 200);
        EXPECT_EQ(events.size(), 2u) << "a second stall after a frame not told";
    }
}

// Each stream is watched from its start: one that begins long after the camera was found, and a later
// one after a stall, are not taken for stalled before their own margin has passed.
TEST(GMngrChecks, EveryStreamIsWatchedFromItsOwnStart) {
    ClockedManager m;
    auto cam = m.add("s", 3);
    std::vector<uint32_t> events;
    cam->eventCallback = [&](uint32_t code, uint32_t, const uint8_t*) { events.push_back(code); };
    m.passAt(10000); // open, no stream yet
    for (int stream = 0; stream < 2; ++stream) {
        SCOPED_TRACE(stream);
        const uint32_t start = 20000u + 10000u * uint32_t(stream);
        cam->setEngine(std::make_shared<FakeEngine>()); // no frame reported yet
        m.passAt(start);
        m.passAt(start + 1500);
        EXPECT_EQ(events.size(), size_t(stream)) << "a stream that just began taken for stalled";
        m.passAt(start + 1501);
        m.passAt(start + 3002);
        EXPECT_EQ(events.size(), size_t(stream) + 1) << "a stalled stream not reported";
        cam->setEngine(nullptr);
        m.passAt(start + 5000);
    }
    EXPECT_EQ(events, (std::vector<uint32_t>{0x81, 0x81}));
}

// The session byte drawn after b: the next one, skipping 0.
uint8_t NextByte(uint8_t b) {
    return b == 255 ? 1 : uint8_t(b + 1);
}

TEST(GMngrSession, CounterIsSharedKeptAndOwnerOnly) {
    const std::string name = test::TestShmName("session");
    {
        GMngr first(std::make_unique<LoopbackPlatform>(9), nullptr, name.c_str());
        ASSERT_TRUE(first.sessionShared());
        const uint8_t one = first.nextSessionByte();
        EXPECT_EQ(first.nextSessionByte(), NextByte(one));
        const uint32_t count = first.sessionCount();
        struct stat st {};
        ASSERT_EQ(::stat(("/dev/shm/" + name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        // Another process opens the existing object: the value is kept and its increments are seen here.
        const pid_t child = ::fork();
        if (child == 0) {
            GMngr second(std::make_unique<LoopbackPlatform>(9), nullptr, name.c_str());
            const bool kept = second.sessionShared() && second.sessionCount() == count;
            second.nextSessionByte();
            ::_exit(kept ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // One draw: a step, and one more where the first lands on a byte of 0 (which the counter skips).
        const uint32_t drawn = (count + 1) & 0xFF ? count + 1 : count + 2;
        EXPECT_EQ(first.sessionCount(), drawn);
    }
    boost::interprocess::shared_memory_object::remove(name.c_str());

    // A name the system refuses: the process counts on its own, from a start of its own, and session
    // bytes follow one another, skipping 0.
    GMngr alone(std::make_unique<LoopbackPlatform>(9), nullptr, "no/such/dir");
    EXPECT_FALSE(alone.sessionShared());
    int last = alone.nextSessionByte();
    for (int i = 0; i < 300; ++i) {
        const int next = alone.nextSessionByte();
        ASSERT_NE(next, 0);
        ASSERT_EQ(next, NextByte(uint8_t(last)));
        last = next;
    }
}

// Programs that share no counter (other users', other hosts', containers with a /dev/shm of their own)
// do not all begin at the same session byte: each fresh counter, and each process counting alone, starts
// at a random place. Eight fresh counters beginning alike would be one chance in 255^7.
TEST(GMngrSession, CountersThatShareNothingStartApart) {
    std::set<int> shared, alone;
    for (int i = 0; i < 8; ++i) {
        const std::string name = test::TestShmName(("apart" + std::to_string(i)).c_str());
        {
            GMngr m(std::make_unique<LoopbackPlatform>(9), nullptr, name.c_str());
            ASSERT_TRUE(m.sessionShared());
            shared.insert(m.nextSessionByte());
        }
        boost::interprocess::shared_memory_object::remove(name.c_str());
        GMngr lone(std::make_unique<LoopbackPlatform>(9), nullptr, "no/such/dir");
        ASSERT_FALSE(lone.sessionShared());
        alone.insert(lone.nextSessionByte());
    }
    EXPECT_GT(shared.size(), 1u) << "fresh shared counters all begin at session " << *shared.begin();
    EXPECT_GT(alone.size(), 1u) << "programs counting alone all begin at session " << *alone.begin();
}

// A program that cannot open the shared counter (another user's: it is owner-only) shares a counter of
// its own user's instead, so that two programs of that user draw different session bytes (counting alone,
// both would open their cameras with session 1, and a camera would take the second open for a repeat).
// A folder in the object's place refuses every user alike, root included, as another user's object
// refuses an ordinary one.
TEST(GMngrSession, ProgramsThatCannotOpenTheCounterShareTheirUsersOwn) {
    const std::string name = test::TestShmName("others");
    const std::string own = name + ".uid" + std::to_string(unsigned(::geteuid()));
    ASSERT_EQ(::mkdir(("/dev/shm/" + name).c_str(), 0700), 0);
    uint8_t first = 0;
    const pid_t child = ::fork();
    if (child == 0) {
        // Its exit status: the session byte it drew (never 0), 0 when it shared no counter.
        GMngr a(std::make_unique<LoopbackPlatform>(9), nullptr, name.c_str());
        ::_exit(a.sessionShared() ? a.nextSessionByte() : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "exit " << WEXITSTATUS(status);
    {
        GMngr b(std::make_unique<LoopbackPlatform>(9), nullptr, name.c_str());
        EXPECT_TRUE(b.sessionShared());
        first = b.nextSessionByte();
    }
    EXPECT_EQ(first, NextByte(uint8_t(WEXITSTATUS(status))))
        << "the second program did not count on from the first";
    boost::interprocess::shared_memory_object::remove(own.c_str());
    ::rmdir(("/dev/shm/" + name).c_str());
}

TEST(GMngrInitDeathTest, LoopThreadThatCannotStartIsReported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SetDefaultNetPlatform(std::make_unique<LoopbackPlatform>(9, nullptr, true));
            const int first = gige_init(nullptr, {});
            ::_exit(first == 1 && gigeManager.load() == nullptr ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace zecam
