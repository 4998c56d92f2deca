// The stream engine: the assembler fed with datagrams built here (packets in any order, lost,
// duplicated, behind, too many frames at once, a jump of the frame number, no frame buffer, flush),
// and the receive thread over loopback against the simulated camera with dropped packets.
#include "netfixture.h"

#include "net/geng.h"
#include "net/gsock.h"

#include <linux/capability.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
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
    void event(uint32_t code) override {
        std::lock_guard<std::mutex> g(lock);
        events.push_back(code);
        cond.notify_all();
    }
    uint32_t noFrameMs() override { return noFrame; }

    std::mutex lock;
    std::condition_variable cond;
    std::vector<std::vector<uint8_t>> store;
    std::set<uint8_t*> free;
    std::map<uint32_t, std::vector<uint8_t>> frames;
    std::map<uint32_t, uint32_t> extras;
    std::vector<uint32_t> returned;
    std::vector<uint32_t> events;
    uint32_t noFrame = 0;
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
    std::vector<uint8_t> bytes;
};

// An engine of frames of 4 packets of 100 bytes.
struct Bench {
    explicit Bench(uint32_t waitPercent = 1, int buffers = 4, uint32_t extrabytes = 0, size_t room = 4096,
                   bool multiRange = false)
        : host(buffers, room) {
        GEngConfig c;
        c.multiRange = multiRange;
        c.payloadSize = kPayload;
        c.maxPackets = 8;
        c.expectedBytes = 4 * kPayload - extrabytes;
        c.extrabytes = extrabytes;
        c.waitPercent = waitPercent;
        eng = std::make_unique<GEng>(c, host, [this](const uint8_t* d, size_t n) {
            Sent s{char(d[3]), 0, 0, 0, std::vector<uint8_t>(d, d + n)};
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

// The range 0 to 0 asks the camera for a whole frame: a lone missing packet 0 is asked for together
// with packet 1, at once when packet 1 comes (not only at a later frame report, when the camera is
// frames further on), and again by the forward scan, in one-range and in multi-range requests, beside
// another run that is named as it stands.
TEST(GEngAssembler, ALoneMissingFirstPacketIsNotAskedAsTheWholeFrame) {
    for (bool multi : {false, true}) {
        SCOPED_TRACE(multi ? "multi-range" : "one range");
        Bench b(1, 4, 0, 4096, multi);
        b.feed(Data(1, 1, 4));
        ASSERT_EQ(b.resends().size(), 1u) << "packet 0 asked for when packet 1 comes";
        EXPECT_EQ(b.resends()[0].bytes.size(), 30u);
        b.feed(Data(1, 3, 4)); // 2 missing: asked for at once
        b.now += 100;
        b.feed(Control('A', 1)); // the forward scan: 0 and 2 still missing
        const std::vector<Sent> asked = b.resends();
        ASSERT_FALSE(asked.empty());
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
        for (const Sent& q : asked) {
            ASSERT_EQ(q.fno, 1u);
            if (q.bytes.size() == 72) {
                for (size_t at = 8; at < 72; at += 8) {
                    uint32_t first, last;
                    std::memcpy(&first, &q.bytes[at], 4);
                    std::memcpy(&last, &q.bytes[at + 4], 4);
                    if (first != 0xFFFFFFFF) ranges.emplace_back(first, last);
                }
            } else {
                ranges.emplace_back(q.first, q.last);
            }
        }
        using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;
        EXPECT_EQ(ranges, (Ranges{{0, 1}, {2, 2}, {0, 1}, {2, 2}}));
        EXPECT_EQ(asked.back().bytes.size(), multi ? 72u : 30u);
        b.feed(Data(1, 0, 4));
        b.feed(Data(1, 2, 4));
        EXPECT_TRUE(b.whole(1));
    }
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

// One datagram with a frame number far from the stream's (a data packet, a frame report, a frame-drop
// notice; forged or stray) moves nothing: the frames that follow arrive. The camera's own packets far
// ahead (2^31: a camera that numbers anew), or back at the start (a camera restarted), kGEngJumpConfirm
// in a row, start the stream afresh there, without a request for every frame skipped.
TEST(GEngAssembler, AFarFrameNumberIsTakenOnlyWhenTheCamerasPacketsConfirmIt) {
    const std::vector<uint8_t> forged[] = {Data(4096 + 3, 0, 4), Control('A', 4096 + 3),
                                           Control('D', 4096 + 3), Data(0, 0, 4)};
    for (const auto& datagram : forged) {
        SCOPED_TRACE(std::string(1, char(datagram[3] ? datagram[3] : 'd')));
        for (uint32_t wait : {1u, 100u}) {
            Bench b(wait);
            b.frame(1);
            b.frame(2);
            b.feed(datagram);
            b.frame(3);
            EXPECT_TRUE(b.whole(3)) << wait;
            EXPECT_EQ(b.eng->lastfno(), 3u);
            EXPECT_LE(b.eng->recvfno(), 3u);
        }
    }

    struct Jump {
        uint32_t from, to;
    };
    for (const Jump& j : {Jump{2, 0x80000003u}, Jump{200, 1}}) {
        SCOPED_TRACE(std::to_string(j.from) + " -> " + std::to_string(j.to));
        Bench b(100);
        b.frame(j.from - 1);
        b.frame(j.from);
        const size_t before = b.sent.size();
        static_assert(kGEngJumpConfirm == 8, "two frames of four packets confirm the jump");
        b.frame(j.to);
        b.frame(j.to + 1); // its last packet confirms: the stream starts afresh at j.to + 1
        ASSERT_FALSE(b.resends().empty());
        EXPECT_EQ(b.resends().back().fno, j.to + 1) << "the packets dropped before the jump was sure";
        EXPECT_EQ(b.resends().back().first, 0u);
        EXPECT_EQ(b.resends().back().last, 2u);
        b.frame(j.to + 1, {0, 1, 2});
        EXPECT_TRUE(b.whole(j.to + 1));
        b.frame(j.to + 2);
        EXPECT_TRUE(b.whole(j.to + 2));
        EXPECT_LE(b.sent.size() - before, 8u);
    }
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

// Frame numbers near the top of their range: a report of the last number asks for the frames before it
// and returns, rather than counting past 0xFFFFFFFF forever.
TEST(GEngAssembler, WaitPercent100AtTheLastFrameNumberAsksOnceAndReturns) {
    Bench b(100);
    b.frame(0xFFFFFFF0u);
    b.feed(Control('A', 0xFFFFFFFFu));
    std::set<uint32_t> whole;
    for (const Sent& s : b.resends())
        if (s.first == 0) whole.insert(s.fno);
    EXPECT_EQ(whole, (std::set<uint32_t>{0xFFFFFFFCu, 0xFFFFFFFDu, 0xFFFFFFFEu, 0xFFFFFFFFu}));
}

// Overload: a packet of a frame that finds no free basket gives up the oldest frame, not the packet.
// Frames never seen before the oldest held one go first (a complete frame that waits for them goes out
// and frees its basket), then the oldest held frame; a packet of a frame older than every held one is
// the oldest itself and is dropped.
TEST(GEngAssembler, OverloadGivesUpTheOldestFrame) {
    {
        SCOPED_TRACE("a held frame is the oldest");
        Bench b;
        for (uint32_t f : {1u, 3u, 4u, 5u}) b.feed(Data(f, 0, 4));
        b.frame(2, {1, 2, 3, 0}); // frame 2 reordered behind 3..5, the baskets full
        EXPECT_EQ(b.host.returned, (std::vector<uint32_t>{1}));
        EXPECT_TRUE(b.whole(2));
        EXPECT_EQ(b.eng->counters().discarded, 0u);
    }
    {
        SCOPED_TRACE("a frame never seen is the oldest");
        Bench b(100);
        b.frame(1);
        for (uint32_t f : {3u, 4u, 5u}) b.frame(f); // wait for frame 2, asked for whole
        b.feed(Data(6, 0, 4));
        ASSERT_TRUE(b.host.frames.count(1) && !b.host.frames.count(3));
        b.feed(Data(7, 0, 4));
        for (uint32_t f : {3u, 4u, 5u}) EXPECT_TRUE(b.whole(f)) << f;
        EXPECT_TRUE(b.host.returned.empty()) << "a complete frame was given up for one never seen";
        b.frame(6, {1, 2, 3});
        b.frame(7, {1, 2, 3});
        EXPECT_TRUE(b.whole(6) && b.whole(7));
    }
    {
        SCOPED_TRACE("the packet's own frame is the oldest");
        Bench b;
        b.frame(1);
        for (uint32_t f : {3u, 4u, 5u, 6u}) b.feed(Data(f, 0, 4));
        b.feed(Data(2, 1, 4));
        EXPECT_TRUE(b.host.returned.empty());
        EXPECT_EQ(b.eng->counters().discarded, 1u);
        b.frame(3, {1, 2, 3});
        EXPECT_TRUE(b.whole(3));
    }
}

// Resend requests are paced: frame reports that come every millisecond ask again for a held frame's
// missing packets only after a wait that doubles with every ask up to its cap, and go on asking at that
// pace for as long as the frame is held (the answers may have been lost); a frame never seen is asked
// for whole at most kGEngFrameAsks times. The frame is still finished when its packets come.
TEST(GEngAssembler, ResendRequestsPerFrameArePaced) {
    constexpr uint32_t kForwardLost = 20; // ticks, the default wait of the forward-lost scan
    constexpr uint32_t kCap = kForwardLost << kGEngAskDoublings;
    constexpr uint32_t kSpan = 20 * kCap; // ticks of reports
    for (uint32_t wait : {1u, 100u}) {
        SCOPED_TRACE(wait);
        Bench b(wait);
        b.feed(Data(1, 0, 4));
        b.feed(Data(1, 3, 4)); // 1 and 2 missing: asked for once
        for (uint32_t t = 0; t < kSpan; t += 10) {
            b.now += 10; // a millisecond
            b.feed(Control('A', 1));
        }
        uint32_t asks = 0, late = 0;
        for (const Sent& s : b.resends()) asks += s.fno == 1;
        EXPECT_GE(asks, 2u + kGEngPacketAsks) << "asked again after its count of asks was spent";
        // At most one ask per doubling of the wait, then one per cap.
        EXPECT_LE(asks, 1 + kGEngAskDoublings + kSpan / kCap + 1);
        // The last cap's worth of reports still asks: the frame is never left unasked.
        const size_t before = b.resends().size();
        for (uint32_t t = 0; t <= kCap; t += 10) {
            b.now += 10;
            b.feed(Control('A', 1));
        }
        const std::vector<Sent> all = b.resends();
        for (size_t i = before; i < all.size(); ++i) late += all[i].fno == 1;
        EXPECT_GE(late, 1u);
        b.feed(Data(1, 1, 4));
        b.feed(Data(1, 2, 4));
        EXPECT_TRUE(b.whole(1));
    }

    Bench b(100);
    b.frame(1);
    for (int report = 0; report < 50; ++report) {
        b.now += 10000;
        b.feed(Control('A', 2)); // the camera sent frame 2; none of it arrived
    }
    uint32_t whole = 0;
    for (const Sent& s : b.resends()) whole += s.fno == 2 && s.first == 0;
    EXPECT_GE(whole, 1u);
    EXPECT_LE(whole, kGEngFrameAsks);
}

// A frame never seen is asked for whole only while a basket could take it: with every basket holding
// a newer frame its resend would be discarded. The frame is given up when a fifth one comes, and the
// frames after it go out.
TEST(GEngAssembler, AFrameIsAskedForWholeOnlyWhileABasketCouldTakeIt) {
    auto wholeAsks = [](const Bench& b) {
        uint32_t n = 0;
        for (const Sent& s : b.resends()) n += s.fno == 2 && s.first == 0;
        return n;
    };
    Bench a(100);
    a.frame(1);
    a.frame(3); // waits for frame 2, never seen: asked for, three baskets are free
    EXPECT_GE(wholeAsks(a), 1u);

    Bench b(100);
    b.frame(1);
    for (uint32_t f : {3u, 4u, 5u, 6u}) b.feed(Data(f, 0, 4));
    for (uint32_t f : {3u, 4u, 5u, 6u}) b.frame(f, {1, 2, 3}); // complete, all waiting for frame 2
    EXPECT_EQ(wholeAsks(b), 0u) << "asked while every basket held a newer frame";
    EXPECT_EQ(b.host.frames.size(), 1u) << "frames 3 to 6 wait for frame 2";
    b.feed(Data(7, 0, 4));
    for (uint32_t f : {3u, 4u, 5u, 6u}) EXPECT_TRUE(b.whole(f)) << f;
}

// Payloads go straight to their places in the frame buffer. A short packet before the last closes up at
// the end, whatever order the packets came in; nextPlaces names the places of the packets still to come
// after the newest one (inside the buffer only), and a payload handed in at its place is the frame's.
TEST(GEngAssembler, PayloadsGoToTheirPlaces) {
    {
        SCOPED_TRACE("short packet");
        Bench b(1, 4, 50); // 350 image bytes expected, 50 trailer bytes allowed
        b.feed(Data(1, 3, 4));
        b.feed(Data(1, 1, 4, 50));
        b.feed(Data(1, 0, 4));
        b.feed(Data(1, 2, 4));
        ASSERT_EQ(b.host.frames[1].size(), 350u);
        std::vector<uint8_t> want;
        for (uint32_t p = 0; p < 4; ++p)
            for (uint32_t i = 0; i < (p == 1 ? 50u : kPayload); ++i)
                want.push_back(Byte(1, p * kPayload + i));
        EXPECT_EQ(b.host.frames[1], want);
    }
    {
        SCOPED_TRACE("places");
        Bench b(1, 4, 0, 3 * kPayload + 50); // room for packet 3's place only in part
        GEng::Place places[8];
        EXPECT_EQ(b.eng->nextPlaces(places, 8), 0u) << "no frame yet";
        b.feed(Data(1, 0, 4));
        b.feed(Data(1, 2, 4));
        const size_t n = b.eng->nextPlaces(places, 8);
        ASSERT_EQ(n, 0u) << "packet 3's place does not fit the buffer, packet 1 lies behind the newest";
        Bench c;
        c.feed(Data(1, 0, 4));
        ASSERT_EQ(c.eng->nextPlaces(places, 8), 3u);
        for (uint32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(places[k].fno, 1u);
            EXPECT_EQ(places[k].pno, k + 1);
            EXPECT_EQ(places[k].at, places[0].at + k * kPayload);
        }
        EXPECT_EQ(c.eng->nextPlaces(places, 2), 2u);
        for (uint32_t p = 1; p < 4; ++p) {
            const std::vector<uint8_t> d = Data(1, p, 4);
            c.eng->nextPlaces(places, 1);
            ASSERT_EQ(places[0].pno, p);
            std::memcpy(places[0].at, d.data() + 16, kPayload); // as the receive call puts it there
            c.eng->onDatagram(d.data(), places[0].at, d.size(), c.now);
        }
        EXPECT_TRUE(c.whole(1));
    }
}

TEST(GEngLoopback, DroppedPacketsAreResentAndFramesArriveWhole) {
    struct Case {
        const char* what;
        uint32_t loss;
        bool reorder, duplicate;
        uint32_t sends = 1; // the first sends of frame 3's packets 5 to 9 that are lost
    };
    const Case cases[] = {{"two gaps", 0, false, false},
                          {"random loss, reorder", 5, true, false},
                          {"duplicates", 0, false, true},
                          {"the host's own loss simulation", 101, false, false},
                          // More answers lost than the requests a newer packet sets off: only the
                          // forward-lost scan's later requests bring the packets, while the camera waits
                          // for the acknowledgement of frame 3 before it sends frame 6.
                          {"the answers to the first requests lost", 0, false, false, kGEngPacketAsks + 2}};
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
        cam.dropStreamRuns(3, {{5, 9}}, k.sends);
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
            host.cond.wait_for(g, std::chrono::seconds(60), [&] { return host.frames.count(100) > 0; }))
            << "frame 100 did not arrive; frames sent " << cam.framesSent();
        discarded = eng.engine().counters().discarded;
    }
    EXPECT_GT(discarded, 0u) << "nothing fell into the window";
    EXPECT_EQ(host.frames.count(1), 0u) << "the first frame was inside the window";
    for (const auto& [fno, data] : host.frames)
        for (size_t i = 0; i < data.size(); i += 97) ASSERT_EQ(data[i], sim::SimNetFrameByte(fno, i)) << fno;
}

// An engine over loopback against the simulated camera, with frames of frameBytes every intervalMs.
struct Rig {
    explicit Rig(uint32_t frameBytes = 16 * 1024, uint32_t intervalMs = 10, uint32_t maxFrames = 0)
        : host(8, frameBytes) {
        stream.frameBytes = frameBytes;
        stream.intervalMs = intervalMs;
        stream.maxFrames = maxFrames;
        cam.setStream(stream);
        config.payloadSize = 1408;
        config.maxPackets = (frameBytes + 1407) / 1408;
        config.expectedBytes = frameBytes;
    }
    void start() {
        eng = std::make_unique<GEng1>(config, host, SockAddr(htonl(INADDR_LOOPBACK), 0),
                                      SockAddr(htonl(INADDR_LOOPBACK), cam.streamPort()),
                                      StartPacket(config.payloadSize));
        ASSERT_EQ(eng->status(), ZECAM_S_OK);
    }
    // Waits (60 s at most) until pred holds under the host's lock.
    template <typename Pred>
    bool wait(Pred pred) {
        std::unique_lock<std::mutex> g(host.lock);
        return host.cond.wait_for(g, std::chrono::seconds(60), pred);
    }
    bool arrived(uint32_t fno) {
        return wait([&] { return host.frames.count(fno) > 0; });
    }
    // The newest frame delivered so far.
    uint32_t newest() {
        std::lock_guard<std::mutex> g(host.lock);
        return host.frames.empty() ? 0 : host.frames.rbegin()->first;
    }
    bool whole(uint32_t fno) {
        std::lock_guard<std::mutex> g(host.lock);
        const auto it = host.frames.find(fno);
        if (it == host.frames.end() || it->second.size() != stream.frameBytes) return false;
        for (size_t i = 0; i < it->second.size(); ++i)
            if (it->second[i] != sim::SimNetFrameByte(fno, i)) return false;
        return true;
    }
    std::vector<uint32_t> events() {
        std::lock_guard<std::mutex> g(host.lock);
        return host.events;
    }
    // A stream data packet as the camera sends it (16-byte stream header).
    static std::vector<uint8_t> Packet(uint32_t fno, uint32_t pno, uint32_t total, uint32_t length) {
        std::vector<uint8_t> v(16 + length, 0x5A);
        v[0] = 'X';
        v[1] = 'W';
        std::memcpy(&v[4], &fno, 4);
        std::memcpy(&v[8], &pno, 4);
        std::memcpy(&v[12], &total, 4);
        return v;
    }

    sim::SimNetCamera cam;
    sim::SimNetCamera::StreamConfig stream;
    FakeHost host;
    GEngConfig config;
    std::unique_ptr<GEng1> eng;
};

// One datagram that seems to come from the camera, forged or stray, leaves the stream running: a
// frame number 4096 ahead in a frame-drop notice, a frame report or a data packet, or a datagram longer
// than the stream header and payload. Frames sent after it arrive whole, no event ends the stream, and
// the camera is never told of a frame it did not send as acknowledged.
TEST(GEngLoopback, OneForgedDatagramLeavesTheStreamRunning) {
    struct Case {
        const char* what;
        std::function<std::vector<uint8_t>(uint32_t sent)> datagram;
    };
    const Case cases[] = {
        {"frame-drop notice ahead", [](uint32_t sent) { return Control('D', sent + 4096); }},
        {"frame report ahead", [](uint32_t sent) { return Control('A', sent + 4096); }},
        {"data packet ahead", [](uint32_t sent) { return Rig::Packet(sent + 4096, 0, 12, 1408); }},
        {"too long", [](uint32_t sent) { return Rig::Packet(sent + 1, 0, 12, 1408 + 200); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Rig r;
        r.config.waitPercent = 1; // catch-up on: a frame report ahead would carry the last frame along
        r.start();
        ASSERT_TRUE(r.arrived(3)) << "frames sent " << r.cam.framesSent();
        const uint32_t sent = r.cam.framesSent();
        ASSERT_TRUE(r.cam.injectStream(k.datagram(sent)));
        // Frames sent well after it arrive whole.
        ASSERT_TRUE(r.wait([&] {
            return !r.host.frames.empty() && r.host.frames.rbegin()->first > sent + 10;
        })) << "the stream froze at frame "
            << r.newest() << "; frames sent " << r.cam.framesSent();
        const uint32_t last = r.newest();
        EXPECT_TRUE(r.whole(last)) << last;
        EXPECT_TRUE(r.events().empty()) << std::hex << r.events().front();
        EXPECT_LE(r.cam.maxAck(), r.cam.framesSent()) << "acknowledged a frame never sent";
    }
}

// The engine's sockets take the camera's stream address and port only: a whole frame sent to its receive
// socket from another socket (another program of the camera's address, another host), ahead of the
// camera's own frame of that number, is not taken for it. The camera's frame arrives as the camera sent it.
TEST(GEngLoopback, AFrameFromAnotherSocketThanTheCamerasIsNotTaken) {
    const struct {
        const char* who;
        uint32_t address; // host order
    } senders[] = {{"another socket of the camera's address", INADDR_LOOPBACK}, {"another host", 0x7F000002}};
    for (const auto& s : senders) {
        SCOPED_TRACE(s.who);
        Rig r(16 * 1024, 10, 3);
        r.start();
        ASSERT_TRUE(r.arrived(3));
        const sockaddr_in engine = r.cam.streamDestination();
        ASSERT_NE(engine.sin_port, 0);
        const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(sock, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(s.address);
        ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        const uint32_t total = (r.stream.frameBytes + 1407) / 1408;
        for (uint32_t pno = 0; pno < total; ++pno) {
            const uint32_t length = std::min<uint32_t>(1408, r.stream.frameBytes - pno * 1408);
            const std::vector<uint8_t> packet = Rig::Packet(4, pno, total, length);
            ::sendto(sock, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&engine),
                     sizeof engine);
        }
        const std::vector<uint8_t> report = Control('A', 4);
        ::sendto(sock, report.data(), report.size(), 0, reinterpret_cast<const sockaddr*>(&engine),
                 sizeof engine);
        ::close(sock);
        // The camera sends its frames 4 and 5.
        r.stream.maxFrames = 5;
        r.cam.setStream(r.stream);
        ASSERT_TRUE(r.arrived(5)) << "frames sent " << r.cam.framesSent();
        EXPECT_TRUE(r.whole(4)) << "frame 4 is not the camera's";
        EXPECT_TRUE(r.whole(5));
    }
}

// A camera that really sends datagrams longer than its stream header and payload ends the stream with
// the receive-failure event, once they persist.
TEST(GEngLoopback, DatagramsTooLongThatPersistEndTheStream) {
    Rig r;
    r.cam.setStreamOversize(64);
    r.start();
    ASSERT_TRUE(r.wait([&] { return !r.host.events.empty(); })) << "no event";
    EXPECT_EQ(r.events(), (std::vector<uint32_t>{kGEventReceiveFailed}));
    EXPECT_EQ(r.newest(), 0u);
}

// Datagrams that do not parse (no stream letters, an unknown letter) are dropped and not answered: the
// camera gets no acknowledgement for them. A packet that asks for a resend, sent after them on the same
// path, marks when every answer they might have drawn has reached the camera.
TEST(GEngLoopback, JunkDatagramsAreNotAnswered) {
    Rig r(16 * 1024, 10, 3);
    r.start();
    ASSERT_TRUE(r.arrived(3));
    const uint32_t reports = r.cam.reportsSent(), acks = r.cam.acks();
    const uint32_t discarded = r.eng->engine().counters().discarded;
    std::vector<uint8_t> junk(30, 'j'), unknown = Control('Z', 3);
    constexpr uint32_t kJunk = 300, kBatch = 20;
    for (uint32_t n = 0; n < kJunk; n += kBatch) {
        for (uint32_t i = 0; i < kBatch; ++i) ASSERT_TRUE(r.cam.injectStream(i % 2 ? junk : unknown));
        // Paced, so that the receive buffer keeps them all.
        ASSERT_TRUE(r.cam.waitFor(
            [&] { return r.eng->engine().counters().discarded >= discarded + n + kBatch; }, 10000));
    }
    // Packet 2 of 3 of frame 4 without the two before it: the engine asks for packets 0 and 1.
    ASSERT_TRUE(r.cam.injectStream(Rig::Packet(4, 2, 3, 100)));
    ASSERT_TRUE(r.cam.waitFor(
        [&] {
            for (const sim::SimNetResend& q : r.cam.resends())
                if (q.fno == 4) return true;
            return false;
        },
        10000));
    // Only the camera's own frame reports (repeated every 50 ms) were answered meanwhile. A loaded host
    // answers reports sent before the counts were read after it: the room for those is one batch,
    // far below the half of the junk that answering it would add.
    EXPECT_LE(r.cam.acks() - acks, r.cam.reportsSent() - reports + kBatch) << "junk was answered";
}

// A started stream that delivers no frame for the no-frame time-out posts EvtNoFrameTimeout, and again
// after each further time-out.
TEST(GEngLoopback, AStreamThatDeliversNothingPostsTheNoFrameEvent) {
    Rig r(16 * 1024, 10, 3);
    r.host.noFrame = 100;
    r.start();
    ASSERT_TRUE(r.arrived(3));
    ASSERT_TRUE(r.wait([&] { return r.host.events.size() >= 2; })) << "no event";
    for (uint32_t e : r.events()) EXPECT_EQ(e, uint32_t(EvtNoFrameTimeout));
    EXPECT_EQ(r.newest(), 3u);
}

// Resend requests name every lost packet: the camera loses several runs of one frame, the trailing
// packets included. Each run is asked for whole, by the packet after it (or the frame report for the
// trailing run); a camera of the multi-range form that also loses the first resend gets every run that
// is still missing in multi-range requests of at most eight runs, in packet order.
TEST(GEngLoopback, ResendRequestsNameEveryLostRun) {
    using Runs = std::vector<std::pair<uint32_t, uint32_t>>;
    constexpr uint32_t kFrame = 3;
    const Runs runs = {{1, 1}, {3, 4}, {7, 9}, {12, 12}, {15, 17}, {20, 20}, {25, 26}, {30, 38}, {44, 46}};
    for (bool multi : {false, true}) {
        SCOPED_TRACE(multi ? "multi-range" : "one range");
        Rig r(64 * 1024, 40, 5); // 47 packets a frame
        r.config.waitPercent = 100;
        r.config.multiRange = multi;
        r.cam.dropStreamRuns(kFrame, runs, multi ? 2 : 1);
        r.start();
        ASSERT_TRUE(r.arrived(5)) << "frames sent " << r.cam.framesSent();
        for (uint32_t f = 1; f <= 5; ++f) EXPECT_TRUE(r.whole(f)) << f;
        std::vector<sim::SimNetResend> single, ranges;
        for (const sim::SimNetResend& q : r.cam.resends())
            if (q.fno == kFrame) (q.multi ? ranges : single).push_back(q);
        if (!multi) {
            EXPECT_TRUE(ranges.empty());
            for (const auto& run : runs) {
                bool asked = false;
                for (const sim::SimNetResend& q : single) asked |= q.ranges.front() == run;
                EXPECT_TRUE(asked) << "run " << run.first << ".." << run.second << " not asked whole";
            }
        } else {
            ASSERT_GE(ranges.size(), 2u) << "nine runs take two multi-range requests";
            EXPECT_EQ(ranges[0].ranges, Runs(runs.begin(), runs.begin() + 8));
            EXPECT_EQ(ranges[1].ranges, Runs(runs.begin() + 8, runs.end()));
        }
    }
}

// The simulated camera keeps the newest datagrams it received (a long run holds flat memory) and counts
// every one.
TEST(SimNetCameraLog, KeepsTheNewestAndCountsThemAll) {
    sim::SimNetCamera cam;
    EXPECT_EQ(sim::kSimNetPacketLog, 16384u);
    cam.setPacketLogLimit(4);
    const int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sock, 0);
    const sockaddr_in to = SockAddr(htonl(INADDR_LOOPBACK), cam.controlPort());
    for (uint32_t seq = 1; seq <= 10; ++seq) {
        std::vector<uint8_t> put(20, 0);
        put[0] = 'X';
        put[1] = 'W';
        put[3] = 'P';
        const uint32_t para = 0x77;
        std::memcpy(&put[4], &seq, 4);
        std::memcpy(&put[8], &para, 4);
        ASSERT_EQ(
            ::sendto(sock, put.data(), put.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
            ssize_t(put.size()));
        ASSERT_TRUE(cam.waitFor([&] { return cam.count('P', 0x77) == seq; }, 10000)) << seq;
    }
    ::close(sock);
    const auto log = cam.packets();
    ASSERT_EQ(log.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(log[i].seq, 7 + i);
    EXPECT_EQ(cam.countType('P'), 10u);
}

// A packet of a fifth frame gives up the oldest held frame, but not before the packets that held frames
// lack are taken from what was already received behind it: at full rate the camera answers a resend
// request after the newer packets it already sent, so the answer comes right behind the fifth frame's
// first packet. The receive thread is parked while the datagrams queue up, so that they come in one
// receive call. Frame 1 lacks packet 2 (asked for); frames 2 to 4 hold packet 0 each; then frame 5's
// packet 0, some datagrams that are no packets (few: the answer in the same batch; many: in the batch
// behind it), and the answer, or no answer (frame 1 is given up as before, frame 5 takes its basket).
TEST(GEngLoopback, TheOldestFrameTakesTheAnswersQueuedBehindANewerFrame) {
    struct Case {
        const char* what;
        uint32_t between; // datagrams between frame 5's first packet and the answer
        bool answer;
    };
    for (const Case& k : {Case{"answer in the same batch", 3, true},
                          Case{"answer in the batch behind", 30, true}, Case{"no answer", 3, false}}) {
        SCOPED_TRACE(k.what);
        const int camera = ::socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(camera, 0);
        sockaddr_in at = SockAddr(htonl(INADDR_LOOPBACK), 0);
        socklen_t size = sizeof at;
        ASSERT_EQ(::bind(camera, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
        ASSERT_EQ(::getsockname(camera, reinterpret_cast<sockaddr*>(&at), &size), 0);
        const timeval wait{10, 0};
        ::setsockopt(camera, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        GEngConfig c;
        c.payloadSize = kPayload;
        c.maxPackets = 4;
        c.expectedBytes = 4 * kPayload;
        FakeHost host(8);
        GEng1 eng(c, host, SockAddr(htonl(INADDR_LOOPBACK), 0), at, StartPacket(kPayload));
        ASSERT_EQ(eng.status(), ZECAM_S_OK);
        // The start packet tells where the engine receives; resend requests come from its other socket.
        std::vector<uint8_t> in(2048);
        sockaddr_in host4{};
        size = sizeof host4;
        ASSERT_GE(::recvfrom(camera, in.data(), in.size(), 0, reinterpret_cast<sockaddr*>(&host4), &size), 0);
        ASSERT_EQ(in[3], 'S');
        auto send = [&](const std::vector<uint8_t>& v) {
            ASSERT_EQ(::sendto(camera, v.data(), v.size(), 0, reinterpret_cast<const sockaddr*>(&host4),
                               sizeof host4),
                      ssize_t(v.size()));
        };
        for (uint32_t p : {0u, 1u, 3u}) send(Data(1, p, 4));
        for (uint32_t f = 2; f <= 4; ++f) send(Data(f, 0, 4));
        // The resend request of packet 2 of frame 1 (acknowledgements may come before it).
        bool asked = false;
        while (!asked) {
            const ssize_t n = ::recv(camera, in.data(), in.size(), 0);
            ASSERT_GT(n, 0) << "no resend request";
            uint32_t fno = 0, first = 0, last = 0;
            std::memcpy(&fno, &in[4], 4);
            std::memcpy(&first, &in[8], 4);
            std::memcpy(&last, &in[12], 4);
            asked = in[3] == 'L' && fno == 1 && first <= 2 && last >= 2;
        }
        // Waits (10 s at most) until the engine has handled n datagrams.
        auto handled = [&](uint64_t n) {
            for (int i = 0; i < 10000 && eng.engine().counters().packets < n; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return eng.engine().counters().packets >= n;
        };
        ASSERT_TRUE(handled(6));
        ASSERT_TRUE(eng.interrupt_grab(true));
        send(Data(5, 0, 4));
        for (uint32_t i = 0; i < k.between; ++i) send(Control('Z', 5));
        if (k.answer) send(Data(1, 2, 4));
        send(Data(5, 1, 4));
        ASSERT_TRUE(eng.interrupt_grab(false));
        ASSERT_TRUE(handled(8 + k.between + (k.answer ? 1 : 0))) << "the datagrams were not handled";
        {
            std::lock_guard<std::mutex> g(host.lock);
            if (k.answer) {
                EXPECT_EQ(host.frames.count(1), 1u) << "frame 1 given up while its answer was queued";
                EXPECT_TRUE(host.returned.empty());
            } else {
                EXPECT_EQ(host.frames.count(1), 0u);
                EXPECT_EQ(host.returned, (std::vector<uint32_t>{1}));
            }
        }
        EXPECT_EQ(eng.engine().counters().behind, 0u);
        // Frame 5 holds a basket: its remaining packets make it whole.
        for (uint32_t p : {2u, 3u}) send(Data(5, p, 4));
        std::unique_lock<std::mutex> g(host.lock);
        EXPECT_TRUE(host.cond.wait_for(g, std::chrono::seconds(10), [&] { return host.frames.count(5) > 0; }))
            << "frame 5 did not arrive";
        g.unlock();
        ::close(camera);
    }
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

// The receive socket asks for the larger of the link's buffer and a frame of datagrams for each of the
// four baskets. Where the process may pass the system's cap (CAP_NET_ADMIN) it gets all of it; a thread
// without that right gets the capped size, and the stream starts all the same. The system reports twice
// what it took.
TEST(GEngRecvBuffer, AFrameForEachBasketPastTheSystemCapWherePermittedTheCapElsewhere) {
    GEngConfig c;
    c.payloadSize = 8000;
    c.maxPackets = 640;
    const int fourFrames = 4 * 640 * (16 + 8000);
    struct Row {
        int link, want;
    };
    for (const Row& r : {Row{1 << 20, fourFrames}, Row{24 << 20, 24 << 20}, Row{0, fourFrames}}) {
        c.recvBufferBytes = r.link;
        EXPECT_EQ(GRecvBufferRequest(c), r.want) << r.link;
    }
    c.recvBufferBytes = 8 << 20;
    c.maxPackets = 1u << 30; // more than the system takes: kept below its limit
    EXPECT_EQ(GRecvBufferRequest(c), std::numeric_limits<int>::max() / 2);
    c.maxPackets = 640;

    long rmemMax = 0;
    std::ifstream("/proc/sys/net/core/rmem_max") >> rmemMax;
    ASSERT_GT(rmemMax, 0);
    const int camera = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(camera, 0);
    sockaddr_in at = SockAddr(htonl(INADDR_LOOPBACK), 0);
    socklen_t length = sizeof at;
    ASSERT_EQ(::bind(camera, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::getsockname(camera, reinterpret_cast<sockaddr*>(&at), &length), 0);
    // What an engine started on this thread was granted, and whether this thread may pass the cap.
    auto start = [&](bool& permitted) {
        const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
        const int one = 1;
        permitted = ::setsockopt(probe, SOL_SOCKET, SO_RCVBUFFORCE, &one, sizeof one) == 0;
        ::close(probe);
        FakeHost host;
        GEng1 eng(c, host, SockAddr(htonl(INADDR_LOOPBACK), 0), at, StartPacket(c.payloadSize));
        EXPECT_EQ(eng.status(), ZECAM_S_OK);
        return eng.recvBufferBytes();
    };
    const int capped = 2 * int(std::min<long>(fourFrames, rmemMax));
    bool permitted = false;
    const int granted = start(permitted);
    EXPECT_EQ(granted, permitted ? 2 * fourFrames : capped);
    // Capabilities belong to a thread: this one gives up the right to pass the cap, the others keep it.
    int without = 0;
    bool stillPermitted = true;
    std::thread([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        if (::syscall(SYS_capget, &header, data) != 0) return;
        data[0].effective &= ~(1u << CAP_NET_ADMIN);
        if (::syscall(SYS_capset, &header, data) != 0) return;
        without = start(stillPermitted);
    }).join();
    ::close(camera);
    ASSERT_FALSE(stillPermitted) << "the right to pass the cap was not given up";
    EXPECT_EQ(without, capped);
}

} // namespace
} // namespace zecam
