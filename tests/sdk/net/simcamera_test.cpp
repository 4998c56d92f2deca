// The simulated network camera's sessions as a camera keeps them: an open is refused busy while another
// session lives (its datagrams still come), and taken over once they have stopped; its stream belongs to
// the session whose start began it, and a start or stop of another session counts only once that
// session has ended. Plain sockets stand for hosts.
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

// A host's socket on 127.0.0.1 sending the camera's session and stream packets.
class Host {
public:
    explicit Host(const sim::SimNetCamera& cam) : m_cam(cam) {
        m_sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_sock, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~Host() { ::close(m_sock); }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // A 30-byte packet of type for the session to the control port (O, C, P) or the stream port (S, T);
    // a P carries para.
    void send(uint8_t session, char type, uint32_t para = 0) {
        uint8_t p[30] = {'X', 'W', session, uint8_t(type)};
        for (int i = 0; i < 4; ++i) p[8 + i] = uint8_t(para >> (8 * i));
        const bool stream = type == 'S' || type == 'T';
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(stream ? m_cam.streamPort() : m_cam.controlPort());
        ::sendto(m_sock, p, sizeof p, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    void heartbeat(uint8_t session) { send(session, 'P', 0x3E); }
    // Opens the session: the answer's status byte (0 open, 0x42 busy), or -1 when none comes. The open is
    // sent again while no answer has come (the stream this socket may receive can crowd it out).
    int open(uint8_t session) {
        uint8_t buffer[2048];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            send(session, 'O');
            pollfd fd{m_sock, POLLIN, 0};
            const auto resend = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            while (std::chrono::steady_clock::now() < resend) {
                if (::poll(&fd, 1, 20) <= 0) continue;
                const long n = ::recv(m_sock, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n == 5 && buffer[0] == 'X' && buffer[3] == 'O' && buffer[2] == session) return buffer[4];
            }
        }
        return -1;
    }
    // Discards what has come so far, then waits for a stream data packet; false when none comes.
    bool receivesData() {
        uint8_t buffer[2048];
        while (::recv(m_sock, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd fd{m_sock, POLLIN, 0};
            if (::poll(&fd, 1, 50) <= 0) continue;
            const long n = ::recv(m_sock, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 16 && buffer[0] == 'X' && buffer[1] == 'W' && buffer[3] != 'A') return true;
        }
        return false;
    }

private:
    const sim::SimNetCamera& m_cam;
    int m_sock = -1;
};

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
    ASSERT_TRUE(cam.waitFor([&] { return second.open(2) == 0; }, 30000))
        << "the session of a host that died was never given up";
    second.send(2, 'S');
    EXPECT_TRUE(second.receivesData()) << "the new session's start was ignored";
    // The ended session's late stop is not for the new session's stream.
    const size_t before = cam.streamCommands().size();
    first.send(1, 'T');
    second.send(2, 'S'); // sent after the stop: its arrival says the stop has been read
    EXPECT_TRUE(cam.waitFor([&] { return cam.streamCommands().size() == before + 2; }, 20000));
    EXPECT_TRUE(second.receivesData()) << "the ended session's stop ended the new session's stream";

    // The host of the open session may open anew at once (it ended its session on its side and its
    // close was lost); a third host may not.
    cam.setSessionTimeout(600000);
    second.heartbeat(2);
    EXPECT_EQ(second.open(3), 0) << "the session's own host was refused";
    EXPECT_EQ(cam.openSession(), 3);
    EXPECT_EQ(third.open(4), 0x42);
    second.send(3, 'T'); // the stream of its ended session 2 is its own to stop
    EXPECT_TRUE(cam.waitFor([&] { return !cam.streaming(); }, 20000)) << "its own host's stop";
}

} // namespace
} // namespace zecam
