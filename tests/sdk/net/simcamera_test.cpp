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

} // namespace
} // namespace zecam
