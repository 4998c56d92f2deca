// Two programs on one network camera: the first streams it, a second one opens it. The camera refuses
// the second busy (0x800700aa) while the first's session lives, and the first keeps streaming, before
// the second closes and after. Each program is a client process of the public interface of its own
// (zecam_net_client); the simulated camera lives in this test's process.
#include "sim/net/simnetcamera.h"
#include "tests/sdk/support/waitfor.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace zecam {
namespace {

// One client program, driven line by line through its standard input and output.
class ClientProgram {
public:
    explicit ClientProgram(uint16_t discoveryPort) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        const std::string port = std::to_string(discoveryPort);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::execl(ZECAM_NET_CLIENT, ZECAM_NET_CLIENT, port.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~ClientProgram() {
        if (m_in >= 0) ::close(m_in); // the end of its input ends it
        if (m_pid > 0) {
            // It closes its camera first; a program that hangs is ended.
            if (!testsupport::WaitFor([&] { return ::waitpid(m_pid, nullptr, WNOHANG) == m_pid; },
                                      std::chrono::seconds(60) * testsupport::WaitScale())) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, nullptr, 0);
            }
        }
        if (m_out >= 0) ::close(m_out);
    }
    ClientProgram(const ClientProgram&) = delete;
    ClientProgram& operator=(const ClientProgram&) = delete;

    // Sends a command and returns its answer line (empty when none comes).
    std::string ask(const std::string& command) {
        const std::string line = command + "\n";
        if (m_in < 0 || ::write(m_in, line.data(), line.size()) != ssize_t(line.size())) return {};
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(120) * testsupport::WaitScale();
        std::string answer;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd fd{m_out, POLLIN, 0};
            if (::poll(&fd, 1, 100) <= 0) continue;
            char c = 0;
            if (::read(m_out, &c, 1) != 1) break;
            if (c == '\n') return answer;
            answer += c;
        }
        return {};
    }
    // The frames it has pulled so far, and the EvtDisconnected and EvtNoFrameTimeout events it had.
    struct Frames {
        unsigned frames = 0, gone = 0, stalled = 0;
    };
    Frames frames() {
        Frames f;
        const std::string a = ask("frames");
        if (std::sscanf(a.c_str(), "frames %u %u %u", &f.frames, &f.gone, &f.stalled) != 3) f.frames = 0;
        return f;
    }
    // Waits until it has pulled more than count frames; false when it never does.
    bool framesPass(unsigned count) {
        return testsupport::WaitFor([&] { return frames().frames > count; },
                                    std::chrono::seconds(90) * testsupport::WaitScale());
    }

private:
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
};

TEST(NetworkTwoPrograms, TheSecondIsRefusedBusyAndTheFirstKeepsStreaming) {
    sim::SimNetCameraConfig config;
    config.sn = "TWOPROG1";
    config.description.model = "GSIMSTREAM";
    sim::SimNetCamera cam(config);
    sim::SimNetCamera::StreamConfig stream;
    stream.frameBytes = 640 * 480; // the default resolution in RAW8
    stream.intervalMs = 20;
    cam.setStream(stream);

    ClientProgram first(cam.discoveryPort());
    ASSERT_EQ(first.ask("open ~TWOPROG1~1"), "open 0x00000000");
    // Frames a frame interval apart: more of them than the camera's session time-out spans, so that
    // only the first program's heartbeats keep its session alive at the second's open.
    const unsigned beyondTimeout = sim::kSimNetSessionTimeoutMs / stream.intervalMs + 10;
    ASSERT_TRUE(first.framesPass(beyondTimeout)) << "the first program got no frames";

    const int firstSession = cam.openSession();
    ClientProgram second(cam.discoveryPort());
    EXPECT_EQ(second.ask("open ~TWOPROG1~1"), "open 0x800700aa") << "the second program was not refused busy";
    EXPECT_EQ(int(cam.openSession()), firstSession) << "the camera took the second program's session";
    // The counts of both programs after the refusal; the first's keeps rising, the second's stays 0.
    const ClientProgram::Frames atRefusal = first.frames();
    EXPECT_TRUE(first.framesPass(atRefusal.frames + 50)) << "the first program's stream stopped";
    const ClientProgram::Frames firstAfter = first.frames(), secondAfter = second.frames();
    EXPECT_EQ(secondAfter.frames, 0u) << "the refused program got frames";
    EXPECT_EQ(second.ask("close"), "closed");
    EXPECT_TRUE(first.framesPass(firstAfter.frames + 50))
        << "the first program's stream stopped at the second's close";
    const ClientProgram::Frames firstEnd = first.frames();
    EXPECT_EQ(firstEnd.gone + firstEnd.stalled, 0u) << "the first program was told of a lost stream";
    std::printf("frames: first %u at the refusal, %u later, %u after the second closed; second %u\n",
                atRefusal.frames, firstAfter.frames, firstEnd.frames, secondAfter.frames);
    EXPECT_EQ(first.ask("close"), "closed");
}

} // namespace
} // namespace zecam
