// The simulated network camera's sessions as a camera keeps them: an open is refused busy while another
// session lives (its datagrams still come), and taken over once they have stopped; its stream belongs to
// the session whose start began it, and a start or stop of another session counts only once that
// session has ended. Plain sockets stand for hosts.
#include "netfixture.h"
#include "sim/net/simnetcamera.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>

namespace zecam {
namespace {

using test::Host;

TEST(SimNetCameraSessions, BusyWhileAnotherSessionLivesTakenOverOnceItsDatagramsStop) {
    sim::SimNetCamera cam;
    sim::SimNetCamera::StreamConfig stream;
    stream.frameBytes = 20000;
    cam.setStream(stream);
    // A time-out that no load reaches while the test keeps the first session alive.
    cam.setSessionTimeout(600000);
    Host first(cam), second(cam), third(cam);
    ASSERT_EQ(first.open(1), 0);
    first.send(1, 'S');
    ASSERT_TRUE(first.receivesData()) << "the first session's stream";

    // A start or stop of a session the camera has not opened changes nothing.
    second.send(9, 'S');
    second.send(9, 'T');
    EXPECT_TRUE(first.receivesData()) << "a start or stop of a session not open took the stream";

    // While the first session's heartbeats come, another host is refused busy, and its start and stop
    // change nothing.
    first.heartbeat(1);
    EXPECT_EQ(second.open(2), 0x42) << "a second host opened a camera in use";
    EXPECT_EQ(cam.openSession(), 1);
    second.send(2, 'S');
    second.send(2, 'T');
    EXPECT_TRUE(first.receivesData()) << "the refused session took the stream";

    // The first host died without a stop or a close: once its datagrams have stopped for the camera's
    // time-out, the next open takes the camera over, and the new session's start takes the stream.
    cam.setSessionTimeout(300);
    ASSERT_TRUE(cam.waitFor([&] { return second.open(2) == 0; }, 30000 * testsupport::WaitScale()))
        << "the session of a host that died was never given up";
    second.send(2, 'S');
    EXPECT_TRUE(second.receivesData()) << "the new session's start was ignored";
    // The ended session's late stop is not for the new session's stream.
    const size_t before = cam.streamCommands().size();
    first.send(1, 'T');
    second.send(2, 'S'); // sent after the stop: its arrival says the stop has been read
    EXPECT_TRUE(cam.waitFor([&] { return cam.streamCommands().size() == before + 2; },
                            20000 * testsupport::WaitScale()));
    EXPECT_TRUE(second.receivesData()) << "the ended session's stop ended the new session's stream";

    // The host of the open session may open anew at once (it ended its session on its side and its
    // close was lost); a third host may not.
    cam.setSessionTimeout(600000);
    second.heartbeat(2);
    EXPECT_EQ(second.open(3), 0) << "the session's own host was refused";
    EXPECT_EQ(cam.openSession(), 3);
    EXPECT_EQ(third.open(4), 0x42);
    second.send(3, 'T'); // the stream of its ended session 2 is its own to stop
    EXPECT_TRUE(cam.waitFor([&] { return !cam.streaming(); }, 20000 * testsupport::WaitScale()))
        << "its own host's stop";
}

// A session is known by its byte and its host's socket: programs that share no session counter (other
// hosts, users, containers) draw the same bytes. An open of the open session's byte from another socket
// is refused busy, while the session's own socket may repeat its open (its answer was lost). Another
// host's close or stop of that byte leaves the session and its stream, also when it is a late one for a
// session of that byte that the camera has given up since.
TEST(SimNetCameraSessions, ASessionIsItsByteFromItsSocket) {
    sim::SimNetCamera cam;
    sim::SimNetCamera::StreamConfig stream;
    stream.frameBytes = 20000;
    cam.setStream(stream);
    cam.setSessionTimeout(600000);
    Host owner(cam), sameHost(cam), otherHost(cam, 0x7F000002); // 127.0.0.2
    ASSERT_EQ(owner.open(7), 0);
    owner.send(7, 'S');
    ASSERT_TRUE(owner.receivesData());
    const struct {
        const char* who;
        Host& host;
    } others[] = {{"another program of the host", sameHost}, {"another host", otherHost}};
    for (const auto& o : others) {
        SCOPED_TRACE(o.who);
        owner.heartbeat(7);
        EXPECT_EQ(o.host.open(7), 0x42)
            << "an open of the session's byte from another socket taken for a repeat";
        EXPECT_EQ(cam.openSession(), 7);
    }
    EXPECT_EQ(owner.open(7), 0) << "the session's own repeated open";
    otherHost.send(7, 'C');
    EXPECT_EQ(otherHost.open(8), 0x42) << "another host's close of the session's byte ended it";
    const size_t before = cam.streamCommands().size();
    otherHost.send(7, 'T');
    EXPECT_TRUE(cam.waitFor([&] { return cam.streamCommands().size() == before + 1; },
                            20000 * testsupport::WaitScale()));
    EXPECT_TRUE(cam.streaming()) << "another host's stop of the session's byte ended its stream";
    EXPECT_TRUE(owner.receivesData());

    // The owner's host goes silent and the camera gives its session up; another host whose counter drew
    // the same byte opens it. The first host's late close of that byte is not for the new session.
    cam.setSessionTimeout(300);
    ASSERT_TRUE(cam.waitFor([&] { return otherHost.open(7) == 0; }, 30000 * testsupport::WaitScale()));
    cam.setSessionTimeout(600000);
    otherHost.heartbeat(7);
    owner.send(7, 'C');
    EXPECT_EQ(owner.open(9), 0x42) << "a late close of another host's session of that byte ended it";
    EXPECT_EQ(cam.openSession(), 7);
}

bool SameSocket(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// Two clients drawing the same session byte: the owner opens and streams, and another client sends every
// request the camera takes with that byte, from another socket: another program of the host (the same
// address, another port) or a program on another host. While the owner lives, each is another client's:
// its open is refused busy, its start, stop and close change nothing, and its heartbeats do not keep the
// owner's session alive. Once the owner has fallen silent (killed, or its host gone) for the camera's
// time-out, the other client opens, starts and gets the data, and the owner's late stop and close are
// not for it.
TEST(SimNetCameraSessions, TheOwnersByteFromAnotherSocketIsAnotherClientInEveryRequest) {
    constexpr uint8_t kByte = 7;
    const struct {
        const char* who;
        uint32_t address;
    } clients[] = {{"another program of the host", INADDR_LOOPBACK},
                   {"a program of another host", 0x7F000002}};
    for (const auto& c : clients) {
        SCOPED_TRACE(c.who);
        sim::SimNetCamera cam;
        sim::SimNetCamera::StreamConfig stream;
        stream.frameBytes = 20000;
        cam.setStream(stream);
        cam.setSessionTimeout(600000); // no load reaches it while the owner lives
        Host owner(cam), other(cam, c.address);
        ASSERT_EQ(owner.open(kByte), 0);
        owner.send(kByte, 'S');
        ASSERT_TRUE(owner.receivesData()) << "the owner's stream";
        ASSERT_TRUE(SameSocket(cam.streamDestination(), owner.streamSocket()));

        // Waits until the camera has read n more stream commands than before (one sent after the other's
        // request is read after it).
        auto streamCommandsRead = [&](size_t n) {
            return cam.waitFor([&] { return cam.streamCommands().size() >= n; },
                               20000 * testsupport::WaitScale());
        };
        const struct {
            const char* request;
            std::function<void()> send;
        } requests[] = {
            {"open", [&] { EXPECT_EQ(other.open(kByte), 0x42) << "not refused busy"; }},
            {"start",
             [&] {
                 const size_t before = cam.streamCommands().size();
                 other.send(kByte, 'S');
                 EXPECT_TRUE(streamCommandsRead(before + 1));
             }},
            {"stop",
             [&] {
                 const size_t before = cam.streamCommands().size();
                 other.send(kByte, 'T');
                 EXPECT_TRUE(streamCommandsRead(before + 1));
             }},
            {"close",
             [&] {
                 const uint32_t before = cam.count('C', 0);
                 other.send(kByte, 'C');
                 EXPECT_TRUE(cam.waitFor([&] { return cam.count('C', 0) > before; },
                                         20000 * testsupport::WaitScale()));
             }},
        };
        for (const auto& r : requests) {
            SCOPED_TRACE(r.request);
            owner.heartbeat(kByte);
            r.send();
            EXPECT_EQ(cam.openSession(), kByte) << "the owner's session ended";
            EXPECT_TRUE(cam.streaming()) << "the owner's stream ended";
            EXPECT_TRUE(SameSocket(cam.streamDestination(), owner.streamSocket()))
                << "the owner's stream went to the other client";
            EXPECT_TRUE(owner.receivesData()) << "the owner's stream stopped";
        }

        // Keep-alive: the owner falls silent while the other client keeps sending heartbeats of the byte
        // between its opens: they are not the owner's, so the owner's session lapses and the other opens.
        cam.setSessionTimeout(300);
        const bool opened = cam.waitFor(
            [&] {
                other.heartbeat(kByte);
                return other.open(kByte) == 0;
            },
            30000 * testsupport::WaitScale());
        ASSERT_TRUE(opened) << "the other client's heartbeats kept the silent owner's session alive";
        cam.setSessionTimeout(600000);

        // The new session's start takes the stream, which its session has ended, and its data comes.
        other.send(kByte, 'S');
        EXPECT_TRUE(other.receivesData()) << "the new session's start was taken for the old one's repeat";
        EXPECT_TRUE(SameSocket(cam.streamDestination(), other.streamSocket()));
        // The silent owner's late stop and close are not the new session's.
        other.heartbeat(kByte);
        const size_t before = cam.streamCommands().size();
        const uint32_t closes = cam.count('C', 0);
        owner.send(kByte, 'T');
        owner.send(kByte, 'C');
        other.send(kByte, 'S'); // a repeat of the new session's start: read after them
        EXPECT_TRUE(streamCommandsRead(before + 2));
        EXPECT_TRUE(
            cam.waitFor([&] { return cam.count('C', 0) > closes; }, 20000 * testsupport::WaitScale()));
        EXPECT_EQ(cam.openSession(), kByte);
        EXPECT_TRUE(cam.streaming()) << "the old owner's late stop ended the new session's stream";
        EXPECT_TRUE(other.receivesData());
        Host third(cam);
        EXPECT_EQ(third.open(9), 0x42) << "the old owner's late close ended the new session";
    }
}

} // namespace
} // namespace zecam
