// The camera command queue against the simulated network camera on loopback: answers, retries after a
// lost request or reply, the time-out bound, reordered and duplicated replies, W packets, coalescing,
// trigger copies, events and notifications, and the refusals of malformed answers and oversize puts.
#include "netfixture.h"

#include <boost/interprocess/shared_memory_object.hpp>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

namespace zecam {
namespace {

using namespace std::chrono;
using test::LoopbackPlatform;
using test::PassUntil;

// A simulated camera and a manager that has discovered it; the loop thread starts with start().
// A command waits its tries times 40 ms; on a loaded machine the loop and camera threads can stand
// still longer than the four tries of the default, so the camera and the manager get many: a command
// answered goes on at once, and the tests of the tries themselves set the default back.
struct Harness {
    static constexpr uint16_t kDefaultRetries = 4;
    Harness() : cam(std::make_unique<sim::SimNetCamera>()), shm(test::TestShmName("queue")) {
        mngr = std::make_unique<GMngr>(std::make_unique<LoopbackPlatform>(cam->discoveryPort()), nullptr,
                                       shm.c_str());
        mngr->scan();
        found = PassUntil(*mngr, [&] { return !mngr->cameras().empty(); });
        if (found) {
            gcam = mngr->cameras().begin()->second;
            gcam->setRetries(100);
        }
        mngr->setRetries(100);
    }
    ~Harness() {
        mngr.reset();
        boost::interprocess::shared_memory_object::remove(shm.c_str());
    }
    void start() { ASSERT_TRUE(mngr->startLoop()); }

    std::unique_ptr<sim::SimNetCamera> cam;
    std::string shm;
    std::unique_ptr<GMngr> mngr;
    std::shared_ptr<GCam> gcam;
    bool found = false;
};

std::shared_ptr<GCmd> Cmd(uint32_t para, uint32_t value1 = 0) {
    auto c = std::make_shared<GCmd>();
    c->para = para;
    c->value1 = value1;
    return c;
}

uint32_t First32(const std::vector<uint8_t>& v) {
    return v.size() >= 4 ? GGet32(v.data()) : 0xFFFFFFFF;
}

TEST(GCamQueue, CommandsAreAnsweredAndGoWhereTheyBelong) {
    Harness h;
    ASSERT_TRUE(h.found);
    h.gcam->session = 0x21;
    h.start();
    EXPECT_EQ(GCam::putValue(h.gcam.get(), 0x30, 77), ZECAM_S_OK);
    EXPECT_EQ(h.cam->value(0x30), 77u);
    std::vector<uint8_t> out;
    EXPECT_EQ(h.gcam->get(0x30, 0, 0, 0, out, 0xFFFF), ZECAM_S_OK);
    EXPECT_EQ(First32(out), 77u);
    EXPECT_EQ(h.gcam->put(Cmd(kGParaOpen), true), ZECAM_S_OK);
    EXPECT_EQ(h.gcam->put(Cmd(kGParaClose), true), ZECAM_S_OK);
    EXPECT_EQ(GCam::putValue(nullptr, 0x30, 1), ZECAM_E_UNEXPECTED);

    for (const sim::SimNetPacket& p : h.cam->packets()) {
        if (p.toDiscoveryPort || (p.type == 'P' && p.para == kGParaHeartbeat && p.flag == 0))
            continue; // the reachability probe at discovery
        SCOPED_TRACE(std::string(1, char(p.type)));
        EXPECT_EQ(p.length, 30u) << "4- and 28-byte forms padded to 30";
        EXPECT_EQ(p.toBroadcast, p.type != 'O') << "open alone goes to the unicast address";
        EXPECT_EQ(p.flag, 0x21);
    }
}

TEST(GCamQueue, LostRequestOrReplyIsResentAndSucceeds) {
    struct Case {
        const char* what;
        void (sim::SimNetCamera::*drop)(uint32_t, uint32_t);
    };
    const Case cases[] = {{"request", &sim::SimNetCamera::dropRequests},
                          {"reply", &sim::SimNetCamera::dropReplies}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        ASSERT_TRUE(h.found);
        (h.cam.get()->*c.drop)(1, 2);
        h.start();
        std::vector<uint8_t> out;
        EXPECT_EQ(h.gcam->get(0x30, 0, 0, 0, out, 0xFFFF), ZECAM_S_OK);
        EXPECT_GE(h.cam->count('G', 0x30), 3u);
    }
}

TEST(GCamQueue, SilentCameraTimesOutAfterTheRetries) {
    Harness h;
    ASSERT_TRUE(h.found);
    h.gcam->setRetries(Harness::kDefaultRetries);
    h.cam->setSilent(true);
    h.start();
    std::vector<uint8_t> out = {1};
    const auto t0 = steady_clock::now();
    EXPECT_EQ(h.gcam->get(0x30, 0, 0, 0, out, 0xFFFF), ZECAM_E_TIMEOUT);
    const auto elapsed = duration_cast<milliseconds>(steady_clock::now() - t0).count();
    EXPECT_GE(elapsed, 199); // 40 ms x 4 retries + 40
    EXPECT_EQ(out, std::vector<uint8_t>{1});
    // Resent on the time-outs, at most four times (fewer when the loop is slow to run), then given up
    // once nobody waits: the next command follows, answered. It reads another parameter, so that a
    // resend of it (its answer late on a loaded host) is not counted as the silent command's.
    h.cam->setSilent(false);
    h.gcam->setRetries(100);
    EXPECT_EQ(h.gcam->get(0x31, 0, 0, 0, out, 0xFFFF), ZECAM_S_OK);
    const uint32_t sends = h.cam->count('G', 0x30);
    EXPECT_GE(sends, 2u);
    EXPECT_LE(sends, 5u);
}

// Commands of several callers at once go one at a time: those behind wait in the queue, for longer than
// the tries of one command take. Each still gets all its tries, counted from its own first send, and
// every caller gets its answer. The tries and the delay stretch alike with the host's slowness, so that an
// answer stays well within one command's tries and the queue's wait stays longer than them.
TEST(GCamQueue, ACommandsTriesRunFromItsOwnSendNotFromItsQueueing) {
    Harness h;
    ASSERT_TRUE(h.found);
    const unsigned scale = testsupport::WaitScale();
    h.gcam->setRetries(uint16_t(Harness::kDefaultRetries * scale)); // 200 ms of tries a scale
    h.cam->setDelayMs(60 * scale);                                  // each answer late, well within them
    constexpr uint32_t kCallers = 6; // the last waits five answers in the queue
    for (uint32_t i = 0; i < kCallers; ++i) h.cam->setAnswer(0x100 + i, {uint8_t(i), 0, 0, 0});
    h.start();
    std::vector<HRESULT> results(kCallers, ZECAM_E_UNEXPECTED);
    std::vector<uint32_t> answers(kCallers, 0xFFFFFFFF);
    std::vector<std::thread> callers;
    for (uint32_t i = 0; i < kCallers; ++i)
        callers.emplace_back([&, i] {
            std::vector<uint8_t> out;
            results[i] = h.gcam->get(0x100 + i, 0, 0, 0, out, 0xFFFF);
            answers[i] = First32(out);
        });
    for (std::thread& t : callers) t.join();
    for (uint32_t i = 0; i < kCallers; ++i) {
        EXPECT_EQ(results[i], ZECAM_S_OK) << "caller " << i;
        EXPECT_EQ(answers[i], i) << "caller " << i;
    }
}

TEST(GCamQueue, ReorderedAndDuplicatedRepliesCompleteOnlyTheirOwnCommand) {
    struct Case {
        const char* what;
        bool reorder, duplicate;
    };
    const Case cases[] = {{"reorder", true, false}, {"duplicate", false, true}, {"both", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        ASSERT_TRUE(h.found);
        for (uint32_t para = 0x100; para < 0x106; ++para) h.cam->setAnswer(para, {uint8_t(para), 0, 0, 0});
        h.cam->setReorder(c.reorder);
        h.cam->setDuplicate(c.duplicate);
        h.start();
        for (int round = 0; round < 2; ++round) {
            for (uint32_t para = 0x100; para < 0x106; ++para) {
                std::vector<uint8_t> out;
                ASSERT_EQ(h.gcam->get(para, 0, 0, 0, out, 0xFFFF), ZECAM_S_OK) << std::hex << para;
                EXPECT_EQ(First32(out), para & 0xFF);
            }
        }
    }
}

TEST(GCamQueue, NegativeStatusOfAnRAnswerReachesTheCaller) {
    Harness h;
    ASSERT_TRUE(h.found);
    h.cam->setStatusAnswer(0x40, int32_t(ZECAM_E_ACCESSDENIED), {});
    h.cam->setStatusAnswer(0x41, 0, {5, 0, 0, 0, 6});
    h.start();
    std::vector<uint8_t> out;
    EXPECT_EQ(h.gcam->get(0x40, 0, 0, 0, out, 0xFFFF), ZECAM_E_ACCESSDENIED);
    EXPECT_EQ(h.gcam->get(0x41, 0, 0, 0, out, 4), ZECAM_S_OK);
    EXPECT_EQ(out, (std::vector<uint8_t>{5, 0, 0, 0})) << "cut to the expected size";
}

TEST(GCamQueue, WaitPacketsKeepASlowCommandAliveUpToTheCap) {
    Harness h;
    ASSERT_TRUE(h.found);
    // Every time stretched by the host's slowness: on a loaded machine the camera's thread sends its W
    // late, and a gap between two of them longer than an unextended wait would end the command. The
    // unextended wait is the time-out times the tries; the camera answers after more than that, and the
    // second camera's waits outlast the cap many times over.
    const unsigned k = testsupport::WaitScale();
    h.gcam->setRetries(Harness::kDefaultRetries);
    h.gcam->setTimeout(static_cast<uint16_t>(h.gcam->timeout() * k));
    h.gcam->setWaitCapMs(1500 * k);
    // The camera answers only after its W packets, ~320 ms a scale, past the unextended wait (200 ms a
    // scale): the answer reaching the caller shows that the W packets kept the command alive.
    h.cam->setWaits(8 * k, 40);
    h.start();
    std::vector<uint8_t> out;
    EXPECT_EQ(h.gcam->get(0x30, 0, 0, 0, out, 0xFFFF), ZECAM_S_OK);

    // A camera that keeps answering W does not hold the caller past the cap: after its 300 waits a
    // scale (9 s a scale) it would answer, so a time-out shows the cap ended the wait.
    h.cam->setWaits(300 * k, 30);
    EXPECT_EQ(h.gcam->get(0x31, 0, 0, 0, out, 0xFFFF), ZECAM_E_TIMEOUT);
}

TEST(GCamQueue, UnwaitedPutsOfACoalescingIdKeepOnlyTheLast) {
    Harness h;
    ASSERT_TRUE(h.found);
    // Queued back to back before the loop takes the first.
    h.gcam->put(Cmd(0x12, 1), false);
    h.gcam->put(Cmd(0x12, 2), false);
    h.gcam->put(Cmd(0x10, 1), false); // not a coalescing id
    h.gcam->put(Cmd(0x10, 2), false);
    h.start();
    EXPECT_EQ(GCam::putValue(h.gcam.get(), 0x31, 1), ZECAM_S_OK); // after the others
    EXPECT_EQ(h.cam->count('P', 0x12), 1u);
    EXPECT_EQ(h.cam->value(0x12), 2u);
    EXPECT_EQ(h.cam->count('P', 0x10), 2u);
}

TEST(GCamQueue, SoftwareTriggerGoesInCopiesOnlyWithCommandSequence) {
    for (bool cmdSeq : {false, true}) {
        SCOPED_TRACE(cmdSeq);
        Harness h;
        ASSERT_TRUE(h.found);
        h.gcam->cmdSeq = cmdSeq;
        h.gcam->setTimeout(2000); // no resend to count, however slow the loop runs
        h.start();
        EXPECT_EQ(GCam::putValue(h.gcam.get(), kGParaTrigger, 1), ZECAM_S_OK);
        EXPECT_EQ(GCam::putValue(h.gcam.get(), 0x31, 1), ZECAM_S_OK);
        EXPECT_EQ(h.cam->count('P', kGParaTrigger), cmdSeq ? 5u : 1u); // GvcpResendTrigger's default
        EXPECT_EQ(h.cam->count('P', 0x31), 1u);
    }
}

TEST(GCamQueue, AnswerOfACachedIdCompletesTheCommandAndFillsTheCache) {
    Harness h;
    ASSERT_TRUE(h.found);
    h.cam->setAnswerAsNotify(0x22, 0x1234);
    h.start();
    EXPECT_EQ(GCam::putValue(h.gcam.get(), 0x22, 5), ZECAM_S_OK);
    uint64_t v = 0;
    EXPECT_TRUE(h.gcam->cachedValue(0x22, v));
    EXPECT_EQ(v, 0x1234u);
}

TEST(GCamQueue, EventsAreAckedAndDeliveredInOrderNotificationsCached) {
    Harness h;
    ASSERT_TRUE(h.found);
    std::mutex lock;
    std::vector<uint32_t> events;
    h.gcam->session = 9;
    h.gcam->eventCallback = [&](uint32_t code, uint32_t, const uint8_t*) {
        std::lock_guard<std::mutex> g(lock);
        events.push_back(code);
    };
    h.start();
    ASSERT_EQ(GCam::putValue(h.gcam.get(), 0x31, 1), ZECAM_S_OK); // the camera learns where the host is
    h.cam->sendEvent(7, 0x4001);
    h.cam->sendEvent(5, 0x4002); // older than the last: acknowledged, not delivered
    h.cam->sendEvent(8, 0x4003, {1, 2});
    h.cam->sendNotify(0x1023, 5, 27); // too short: neither acknowledged nor applied
    h.cam->sendNotify(0x6F, 99);
    EXPECT_TRUE(h.cam->waitFor([&] { return h.cam->countType('A') >= 4; }, 30000 * testsupport::WaitScale()));
    uint64_t v = 0;
    EXPECT_TRUE(
        h.cam->waitFor([&] { return h.gcam->cachedValue(0x6F, v); }, 30000 * testsupport::WaitScale()));
    EXPECT_EQ(v, 99u);
    EXPECT_FALSE(h.gcam->cachedValue(0x1023, v));
    EXPECT_EQ(h.cam->countType('A'), 4u);
    std::lock_guard<std::mutex> g(lock);
    EXPECT_EQ(events, (std::vector<uint32_t>{0x4001, 0x4003}));
}

// The camera's command socket takes what comes from the camera's address and command port only: an
// event, a notification or an answer from any other socket (another program of the camera's host, another
// host) is not the camera's, and is neither acknowledged, delivered, cached nor taken as an answer.
TEST(GCamQueue, DatagramsFromAnotherSocketThanTheCamerasAreNotItsOwn) {
    Harness h;
    ASSERT_TRUE(h.found);
    std::mutex lock;
    std::vector<uint32_t> events;
    h.gcam->session = 9;
    h.gcam->eventCallback = [&](uint32_t code, uint32_t, const uint8_t*) {
        std::lock_guard<std::mutex> g(lock);
        events.push_back(code);
    };
    h.start();
    ASSERT_EQ(GCam::putValue(h.gcam.get(), 0x31, 1), ZECAM_S_OK); // the camera learns where the host is
    sockaddr_in host{};
    socklen_t length = sizeof host;
    ASSERT_EQ(::getsockname(h.gcam->sock, reinterpret_cast<sockaddr*>(&host), &length), 0);
    auto packet = [](char type, uint32_t seq, uint32_t para, uint64_t value) {
        std::vector<uint8_t> p(28, 0);
        p[0] = 'X';
        p[1] = 'W';
        p[3] = uint8_t(type);
        for (int i = 0; i < 4; ++i) {
            p[4 + i] = uint8_t(seq >> (8 * i));
            p[8 + i] = uint8_t(para >> (8 * i));
        }
        for (int i = 0; i < 8; ++i) p[12 + i] = uint8_t(value >> (8 * i));
        return p;
    };
    const struct {
        const char* who;
        uint32_t address; // host order
    } senders[] = {{"another socket of the camera's address", INADDR_LOOPBACK}, {"another host", 0x7F000002}};
    for (const auto& s : senders) {
        SCOPED_TRACE(s.who);
        const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(sock, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(s.address);
        ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        for (const auto& p : {packet('E', 100, 0x4100, 0), packet('N', 0, 0x6F, 1234)})
            ::sendto(sock, p.data(), p.size(), 0, reinterpret_cast<const sockaddr*>(&host), sizeof host);
        ::close(sock);
    }
    // The camera's own, sent after them: read after them.
    h.cam->sendEvent(7, 0x4001);
    h.cam->sendNotify(0x6F, 99);
    EXPECT_TRUE(h.cam->waitFor([&] { return h.cam->countType('A') >= 2; }, 30000 * testsupport::WaitScale()));
    uint64_t v = 0;
    EXPECT_TRUE(h.cam->waitFor([&] { return h.gcam->cachedValue(0x6F, v) && v == 99; },
                               30000 * testsupport::WaitScale()));
    EXPECT_EQ(v, 99u);
    EXPECT_EQ(h.cam->countType('A'), 2u) << "another socket's event or notification was acknowledged";
    std::lock_guard<std::mutex> g(lock);
    EXPECT_EQ(events, std::vector<uint32_t>{0x4001}) << "another socket's event was delivered";
}

TEST(GCamQueue, MalformedFixedLayoutAnswerIsAnError) {
    Harness h;
    ASSERT_TRUE(h.found);
    h.cam->setAnswer(4, std::vector<uint8_t>(1027, 0x66));
    h.start();
    std::vector<uint8_t> out = {3};
    EXPECT_EQ(h.gcam->get(4, 0, 0, 0, out, 0xFFFF), ZECAM_E_GEN_FAILURE);
    EXPECT_EQ(out, std::vector<uint8_t>{3});
    h.cam->setAnswer(4, std::vector<uint8_t>(1028, 0x66));
    EXPECT_EQ(h.gcam->get(4, 0, 0, 0, out, 0xFFFF), ZECAM_S_OK);
    EXPECT_EQ(out, std::vector<uint8_t>(1024, 0x66));
}

TEST(GCamQueue, OversizePutIsRefusedAndNotSent) {
    Harness h;
    ASSERT_TRUE(h.found);
    h.gcam->setTimeout(2000);
    h.start();
    const std::vector<uint8_t> data(1281, 0x77);
    EXPECT_EQ(GCam::putBytes(h.gcam.get(), 0x4008, 0, data.data(), 1281), ZECAM_E_INVALIDARG);
    EXPECT_EQ(GCam::putBytes(h.gcam.get(), 0x4008, 0, data.data(), 1280), ZECAM_S_OK);
    EXPECT_EQ(GCam::putBytes(h.gcam.get(), 0x4008, 0, nullptr, 1), ZECAM_E_INVALIDARG);
    EXPECT_EQ(h.cam->count('P', 0x4008), 1u);
}

TEST(GCamQueue, HeartbeatsGoToBothAddressesWhileASessionIsOpen) {
    Harness h;
    ASSERT_TRUE(h.found);
    h.gcam->session = h.gcam->heartbeatFlag = 5;
    h.start();
    auto heartbeats = [&](bool toBroadcast) {
        uint32_t n = 0;
        for (const sim::SimNetPacket& p : h.cam->packets())
            n += p.type == 'P' && p.para == kGParaHeartbeat && p.toBroadcast == toBroadcast && p.flag == 5 &&
                 p.length == 30;
        return n;
    };
    EXPECT_TRUE(h.cam->waitFor([&] { return heartbeats(false) >= 2 && heartbeats(true) >= 2; },
                               30000 * testsupport::WaitScale()));
}

TEST(GMngrQueue, ManagerCommandGoesThroughTheCamerasAdapter) {
    Harness h;
    ASSERT_TRUE(h.found);
    h.start();
    uint8_t ip[15];
    GBuildIpConfig(htonl(0x7F000001), h.gcam->mac, htonl(0xFF000000), 2, ip);
    auto cmd = Cmd(kGParaIpConfig);
    cmd->payload.assign(ip, ip + sizeof ip);
    EXPECT_EQ(h.mngr->put(cmd, *h.gcam), ZECAM_S_OK);
    const auto packets = h.cam->packets();
    const bool sent = std::any_of(packets.begin(), packets.end(), [](const sim::SimNetPacket& p) {
        return p.toDiscoveryPort && p.toBroadcast && p.type == 'P' && p.para == kGParaIpConfig &&
               p.length == 30 && p.flag == 0;
    });
    EXPECT_TRUE(sent);

    GCam stranger(h.mngr->wake(), 0); // discovered through no adapter of this manager
    EXPECT_EQ(h.mngr->put(Cmd(kGParaIpConfig), stranger), ZECAM_E_INVALIDARG);
}

} // namespace
} // namespace zecam
