// The stream engine: the assembler fed with datagrams built here (packets in any order, lost,
// duplicated, behind, too many frames at once, a jump of the frame number, no frame buffer, flush),
// and the receive thread over loopback against the simulated camera with dropped packets.
#include "netfixture.h"

#include "net/geng.h"
#include "net/gsock.h"

#include <cstring>
#include <map>
#include <set>

namespace zecam {
namespace {

// The stream start request the engine sends to the camera: letters X W, kind S, the payload's size class.
std::vector<uint8_t> StartPacket(uint32_t payloadSize) {
    std::vector<uint8_t> start(30);
    start[0] = 'X';
    start[1] = 'W';
    start[3] = 'S';
    start[6] = GPacketSizeClass(payloadSize);
    return start;
}

constexpr uint32_t kPayload = 100;

// The device object's side: a few buffers, and what came out.
struct FakeHost : GEngHost {
    explicit FakeHost(int buffers = 4, size_t room = 4096)
        : store(size_t(buffers), std::vector<uint8_t>(room)) {
        for (auto& b : store) free.insert(b.data());
    }
    int freeCount() override {
        std::lock_guard<std::mutex> g(lock);
        return int(free.size());
    }
    bool take(GEngFrame& frame) override {
        std::lock_guard<std::mutex> g(lock);
        if (free.empty()) return false;
        frame.data = *free.begin();
        frame.room = store[0].size();
        free.erase(free.begin());
        return true;
    }
    void out(const GEngFrame& frame, uint32_t length, uint32_t extra, uint32_t fno) override {
        std::lock_guard<std::mutex> g(lock);
        if (length) {
            frames[fno] = std::vector<uint8_t>(frame.data, frame.data + length);
            extras[fno] = extra;
        } else {
            returned.push_back(fno);
        }
        free.insert(frame.data);
        cond.notify_all();
    }
    void event(uint32_t code) override { events.push_back(code); }

    std::mutex lock;
    std::condition_variable cond;
    std::vector<std::vector<uint8_t>> store;
    std::set<uint8_t*> free;
    std::map<uint32_t, std::vector<uint8_t>> frames;
    std::map<uint32_t, uint32_t> extras;
    std::vector<uint32_t> returned;
    std::vector<uint32_t> events;
};

uint8_t Byte(uint32_t fno, uint32_t i) {
    return uint8_t(fno * 31 + i);
}

std::vector<uint8_t> Data(uint32_t fno, uint32_t pno, uint32_t total, uint32_t length = kPayload) {
    std::vector<uint8_t> v(16 + length);
    v[0] = 'X';
    v[1] = 'W';
    std::memcpy(&v[4], &fno, 4);
    std::memcpy(&v[8], &pno, 4);
    std::memcpy(&v[12], &total, 4);
    for (uint32_t i = 0; i < length; ++i) v[16 + i] = Byte(fno, pno * kPayload + i);
    return v;
}

std::vector<uint8_t> Control(char letter, uint32_t fno) {
    std::vector<uint8_t> v(30);
    v[0] = 'X';
    v[1] = 'W';
    v[3] = uint8_t(letter);
    std::memcpy(&v[4], &fno, 4);
    return v;
}

struct Sent {
    char letter;
    uint32_t fno, first, last;
};

// An engine of frames of 4 packets of 100 bytes.
struct Bench {
    explicit Bench(uint32_t waitPercent = 1, int buffers = 4, uint32_t extrabytes = 0, size_t room = 4096)
        : host(buffers, room) {
        GEngConfig c;
        c.payloadSize = kPayload;
        c.maxPackets = 8;
        c.expectedBytes = 4 * kPayload - extrabytes;
        c.extrabytes = extrabytes;
        c.waitPercent = waitPercent;
        eng = std::make_unique<GEng>(c, host, [this](const uint8_t* d, size_t n) {
            Sent s{char(d[3]), 0, 0, 0};
            std::memcpy(&s.fno, d + 4, 4);
            if (n >= 16) {
                std::memcpy(&s.first, d + 8, 4);
                std::memcpy(&s.last, d + 12, 4);
            }
            sent.push_back(s);
        });
    }
    void feed(const std::vector<uint8_t>& v) { eng->onDatagram(v.data(), v.size(), now); }
    void frame(uint32_t fno, std::vector<uint32_t> order = {0, 1, 2, 3}) {
        for (uint32_t p : order) feed(Data(fno, p, 4));
    }
    bool whole(uint32_t fno) {
        const auto it = host.frames.find(fno);
        if (it == host.frames.end() || it->second.size() != 4 * kPayload) return false;
        for (uint32_t i = 0; i < 4 * kPayload; ++i)
            if (it->second[i] != Byte(fno, i)) return false;
        return true;
    }
    std::vector<Sent> resends() const {
        std::vector<Sent> out;
        for (const Sent& s : sent)
            if (s.letter == 'L') out.push_back(s);
        return out;
    }
    FakeHost host;
    std::vector<Sent> sent;
    std::unique_ptr<GEng> eng;
    uint32_t now = 1000;
};

TEST(GEngAssembler, OrderDuplicatesAndBehind) {
    Bench b;
    b.frame(1, {3, 1, 0, 2});
    EXPECT_TRUE(b.whole(1)) << "out of order";
    b.frame(2, {0, 0, 1, 2, 2, 3});
    EXPECT_TRUE(b.whole(2));
    EXPECT_EQ(b.eng->counters().duplicated, 2u);
    b.feed(Data(2, 1, 4));
    b.feed(Data(1, 0, 4));
    EXPECT_EQ(b.eng->counters().behind, 2u) << "packets of delivered frames";
    EXPECT_EQ(b.host.frames.size(), 2u);
    EXPECT_EQ(b.eng->lastfno(), 2u);
    EXPECT_EQ(b.eng->ackfno(), 2u);
    ASSERT_FALSE(b.sent.empty());
    EXPECT_EQ(b.sent.back().letter, 'A');
    EXPECT_EQ(b.sent.back().fno, 2u);
}

TEST(GEngAssembler, ResendRequestsNameTheGap) {
    Bench b;
    b.feed(Data(1, 0, 4));
    b.feed(Data(1, 3, 4)); // 1 and 2 missing
    ASSERT_EQ(b.resends().size(), 1u);
    EXPECT_EQ(b.resends()[0].fno, 1u);
    EXPECT_EQ(b.resends()[0].first, 1u);
    EXPECT_EQ(b.resends()[0].last, 2u);
    // A frame report of frame 1 after the forward-lost time asks again for what is still missing.
    b.now += 100;
    b.feed(Data(1, 1, 4));
    b.now += 100;
    b.feed(Control('A', 1));
    ASSERT_FALSE(b.resends().empty());
    EXPECT_EQ(b.resends().back().first, 2u);
    EXPECT_EQ(b.resends().back().last, 2u);
    b.feed(Data(1, 2, 4));
    EXPECT_TRUE(b.whole(1));
}

TEST(GEngAssembler, AFifthFrameDropsTheOldestAndWaitPercentOrders) {
    Bench b;
    for (uint32_t f = 1; f <= 4; ++f) b.feed(Data(f, 0, 4));
    b.feed(Data(5, 0, 4)); // drops frame 1
    EXPECT_EQ(b.host.returned, (std::vector<uint32_t>{1}));
    EXPECT_EQ(b.eng->counters().dropBaskets, 1u);
    // Wait percent 1: a complete frame 5 goes out while 2..4 are incomplete, and they are dropped.
    b.frame(5, {1, 2, 3});
    EXPECT_TRUE(b.whole(5));
    EXPECT_EQ(b.host.returned, (std::vector<uint32_t>{1, 2, 3, 4}));

    Bench w(100);
    w.feed(Data(1, 0, 4));
    w.frame(2);
    EXPECT_FALSE(w.whole(2)) << "waits for the older frame";
    w.frame(1, {1, 2, 3});
    EXPECT_TRUE(w.whole(1));
    EXPECT_TRUE(w.whole(2));
}

TEST(GEngAssembler, NoFreeBufferMeansOverflowAndAHeldBackAcknowledgement) {
    Bench b(1, 2);
    b.feed(Data(1, 0, 4));
    b.feed(Data(2, 0, 4)); // the two buffers are taken
    b.feed(Data(3, 0, 4));
    EXPECT_EQ(b.eng->counters().overflow, 1u);
    b.frame(1, {1, 2, 3});
    EXPECT_TRUE(b.whole(1));
    // One free buffer against three free baskets: the acknowledgement stays three frames behind.
    EXPECT_EQ(b.eng->ackfno(), 0u);
    for (const Sent& s : b.sent) EXPECT_NE(s.letter, 'A');
    b.frame(2, {1, 2, 3});
    EXPECT_TRUE(b.whole(2));
    b.frame(3);
    b.frame(4);
    b.frame(5);
    EXPECT_TRUE(b.whole(5));
    EXPECT_EQ(b.eng->ackfno(), 5u - 2u) << "two free buffers, four free baskets";
}

TEST(GEngAssembler, BadLengthFlushAndAFarJump) {
    Bench b(1, 4, 50); // 350 image bytes and 50 trailer bytes expected; 400 arrive
    b.frame(1);
    ASSERT_TRUE(b.whole(1));
    EXPECT_EQ(b.host.extras[1], 50u);
    // Short of the image: handed out with length 0.
    b.feed(Data(2, 0, 2));
    b.feed(Data(2, 1, 2, 10));
    EXPECT_EQ(b.host.returned, (std::vector<uint32_t>{2}));

    b.eng->put(0x40000002, 1); // flush
    b.eng->turn(b.now);
    EXPECT_EQ(b.sent.back().letter, 'A');
    EXPECT_EQ(b.sent.back().fno, 0u);
}

// A frame number 2^31 ahead (a bogus packet, a camera restart) starts afresh: with wait percent 100
// no request goes out per skipped frame, and the stream goes on from there.
TEST(GEngAssembler, AFarJumpOfTheFrameNumberStartsAfresh) {
    Bench b(100);
    b.frame(1);
    b.frame(2);
    const size_t before = b.sent.size();
    b.frame(0x80000003u);
    EXPECT_TRUE(b.whole(0x80000003u));
    EXPECT_LE(b.sent.size() - before, 8u);
    b.frame(0x80000004u);
    EXPECT_TRUE(b.whole(0x80000004u));
}

// A frame that does not fit the device object's buffer goes back unused rather than past its end.
TEST(GEngAssembler, AFrameLargerThanTheBufferIsNotCopied) {
    Bench b(1, 4, 0, 300);
    b.frame(1);
    EXPECT_FALSE(b.whole(1));
    EXPECT_EQ(b.host.returned, (std::vector<uint32_t>{1}));
}

TEST(GEngAssembler, WaitPercent100AsksForFramesNeverSeen) {
    Bench b(100);
    b.frame(1);
    b.frame(4); // 2 and 3 never arrived
    EXPECT_FALSE(b.whole(4));
    std::set<uint32_t> whole;
    for (const Sent& s : b.resends())
        if (s.first == 0) whole.insert(s.fno);
    EXPECT_EQ(whole, (std::set<uint32_t>{2, 3}));
    b.frame(2);
    b.frame(3);
    EXPECT_TRUE(b.whole(2) && b.whole(3) && b.whole(4));
}

TEST(GEngLoopback, DroppedPacketsAreResentAndFramesArriveWhole) {
    struct Case {
        const char* what;
        uint32_t loss;
        bool reorder, duplicate;
    };
    const Case cases[] = {{"two gaps", 0, false, false},
                          {"random loss, reorder", 5, true, false},
                          {"duplicates", 0, false, true},
                          {"the host's own loss simulation", 101, false, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        sim::SimNetCamera cam;
        sim::SimNetCamera::StreamConfig sc;
        sc.frameBytes = 64 * 1024;
        sc.maxFrames = 20;
        sc.intervalMs = 10;
        // At most three frames ahead of the host's acknowledgement: a fifth frame, which would push the
        // oldest unfinished one out of the four baskets, never comes while the host's thread waits for
        // the processor (a loaded machine), yet frames still overlap while resends are pending.
        sc.ackWindow = 3;
        cam.setStream(sc);
        cam.dropStreamPackets(3, 5, 9);
        const bool hostLoss = k.loss > 100; // 5 % thrown away by the engine, none by the camera
        cam.setStreamLoss(hostLoss ? 0 : k.loss, 7);
        cam.setStreamReorder(k.reorder);
        cam.setStreamDuplicate(k.duplicate);
        FakeHost host(8, sc.frameBytes);
        GEngConfig c;
        c.payloadSize = 1408;
        c.maxPackets = (sc.frameBytes + 1407) / 1408;
        c.expectedBytes = sc.frameBytes;
        c.waitPercent = 100;
        if (hostLoss) c.lossThreshold = 65535 / 20;
        const std::vector<uint8_t> start = StartPacket(c.payloadSize);
        uint32_t discarded = 0, dropped = 0;
        {
            GEng1 eng(c, host, SockAddr(htonl(INADDR_LOOPBACK), 0),
                      SockAddr(htonl(INADDR_LOOPBACK), cam.streamPort()), start);
            ASSERT_EQ(eng.status(), ZECAM_S_OK);
            std::unique_lock<std::mutex> g(host.lock);
            ASSERT_TRUE(
                host.cond.wait_for(g, std::chrono::seconds(60), [&] { return host.frames.count(20) > 0; }))
                << "frame 20 did not arrive; frames sent " << cam.framesSent();
            discarded = eng.engine().counters().discarded;
            dropped = eng.engine().counters().dropBaskets;
        }
        EXPECT_EQ(discarded > 0, hostLoss);
        for (uint32_t f = 1; f <= 20; ++f) {
            const auto& v = host.frames[f];
            ASSERT_EQ(v.size(), sc.frameBytes)
                << f << "; frames given up: " << dropped << ", returned empty: " << host.returned.size();
            for (size_t i = 0; i < v.size(); i += 97)
                ASSERT_EQ(v[i], sim::SimNetFrameByte(f, i)) << f << " " << i;
        }
        EXPECT_GE(cam.resendRequests(), 1u);
        EXPECT_TRUE(cam.waitFor([&] { return cam.lastAck() == 20; }, 30000)) << cam.lastAck();
    }
}

// The blackout simulation: a window drawn at the first datagram (the first draw has bit 1 set, so the
// second gives its length) discards everything inside it, resends included; frames sent after it
// arrive whole.
TEST(GEngLoopback, ABlackoutWindowDiscardsWhatArrivesInIt) {
    sim::SimNetCamera cam;
    sim::SimNetCamera::StreamConfig sc;
    sc.frameBytes = 16 * 1024;
    sc.intervalMs = 10;
    cam.setStream(sc);
    FakeHost host(8, sc.frameBytes);
    GEngConfig c;
    c.payloadSize = 1408;
    c.maxPackets = (sc.frameBytes + 1407) / 1408;
    c.expectedBytes = sc.frameBytes;
    c.waitPercent = 100;
    c.blackoutMaxMs = 32767;
    std::vector<uint32_t> draws = {2, 300};
    c.blackoutDraw = [&draws] {
        const uint32_t v = draws.empty() ? 0 : draws.front();
        if (!draws.empty()) draws.erase(draws.begin());
        return v;
    };
    const std::vector<uint8_t> start = StartPacket(c.payloadSize);
    uint32_t discarded = 0;
    {
        GEng1 eng(c, host, SockAddr(htonl(INADDR_LOOPBACK), 0),
                  SockAddr(htonl(INADDR_LOOPBACK), cam.streamPort()), start);
        ASSERT_EQ(eng.status(), ZECAM_S_OK);
        std::unique_lock<std::mutex> g(host.lock);
        // Frames are sent every 10 ms: frame 100 leaves well after the 300 ms window.
        ASSERT_TRUE(
            host.cond.wait_for(g, std::chrono::seconds(10), [&] { return host.frames.count(100) > 0; }))
            << "frame 100 did not arrive; frames sent " << cam.framesSent();
        discarded = eng.engine().counters().discarded;
    }
    EXPECT_GT(discarded, 0u) << "nothing fell into the window";
    EXPECT_EQ(host.frames.count(1), 0u) << "the first frame was inside the window";
    for (const auto& [fno, data] : host.frames)
        for (size_t i = 0; i < data.size(); i += 97) ASSERT_EQ(data[i], sim::SimNetFrameByte(fno, i)) << fno;
}

// The receive buffer by the camera's payload-size flags and the link speed (0: unknown, as below 1000).
TEST(GEngRecvBuffer, FollowsThePayloadFlagsAndTheLinkSpeed) {
    constexpr uint64_t b48 = 1ull << 48, b46 = 1ull << 46, b47 = 1ull << 47;
    struct Row {
        uint64_t flags;
        uint32_t mbps;
        int mb;
    };
    const Row rows[] = {
        {b48, 0, 24},         {b48, 10000, 24}, {b48, 10001, 40}, {b48 | b46, 25000, 40},
        {b46, 0, 24},         {b46, 999, 24},   {b46, 1000, 8},   {b46, 1999, 8},
        {b46, 2000, 12},      {b46, 5000, 16},  {b46, 9999, 16},  {b46, 10000, 24},
        {b46 | b47, 1000, 8}, {b47, 0, 16},     {b47, 1000, 8},   {b47, 2500, 12},
        {b47, 5000, 16},      {b47, 40000, 16}, {0, 0, 8},        {0, 40000, 8},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.flags >> 46) + " " + std::to_string(r.mbps));
        EXPECT_EQ(GRecvBufferBytes(r.flags, r.mbps), r.mb << 20);
    }
}

} // namespace
} // namespace zecam
