// The simulated network camera's sessions as a camera keeps them: its stream belongs to the session
// whose start began it; a start or stop of another session counts only once that session has ended.
// Plain sockets stand for two hosts.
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

    // A 30-byte packet of type for the session to the control port (O, C) or the stream port (S, T).
    void send(uint8_t session, char type) {
        uint8_t p[30] = {'X', 'W', session, uint8_t(type)};
        const bool stream = type == 'S' || type == 'T';
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(stream ? m_cam.streamPort() : m_cam.controlPort());
        ::sendto(m_sock, p, sizeof p, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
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

TEST(SimNetCameraSessions, ANewSessionTakesTheStreamOfAnEndedOneAndNoOther) {
    sim::SimNetCamera cam;
    sim::SimNetCamera::StreamConfig stream;
    stream.frameBytes = 20000;
    cam.setStream(stream);
    Host first(cam), second(cam);
    // Each open is answered before its start, as a host waits for the answer.
    first.send(1, 'O');
    ASSERT_TRUE(cam.waitFor([&] { return cam.countType('O') == 1; }, 20000));
    first.send(1, 'S');
    ASSERT_TRUE(first.receivesData()) << "the first session's stream";

    // A start of a session the camera has not opened changes nothing.
    second.send(9, 'S');
    second.send(9, 'T');
    EXPECT_TRUE(first.receivesData()) << "a start or stop of a session not open took the stream";

    // The first host left without a stop or a close; the next open ends its session, and the new
    // session's start takes the stream.
    second.send(2, 'O');
    ASSERT_TRUE(cam.waitFor([&] { return cam.countType('O') == 2; }, 20000));
    second.send(2, 'S');
    EXPECT_TRUE(second.receivesData()) << "the new session's start was ignored";
    // The ended session's late stop is not for the new session's stream.
    first.send(1, 'T');
    second.send(2, 'S'); // sent after the stop: its arrival says the stop has been read
    EXPECT_TRUE(cam.waitFor([&] { return cam.streamCommands().size() == 6; }, 20000));
    EXPECT_TRUE(second.receivesData()) << "the ended session's stop ended the new session's stream";
    second.send(2, 'T');
    EXPECT_TRUE(cam.waitFor([&] { return !cam.streaming(); }, 20000)) << "its own session's stop";
}

} // namespace
} // namespace zecam
