// Two programs on one network camera: the first streams it, a second one opens it. The camera refuses
// the second busy (0x800700aa) while the first's session lives, and the first keeps streaming, before
// the second closes and after; so it does when the second shares no session counter with the first
// (another user, a container, another host) or keeps trying. Each program is a client process of the
// public interface of its own (zecam_net_client); the simulated camera lives in this test's process.
#include "sim/net/simnetcamera.h"
#include "tests/sdk/support/waitfor.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include "net/gmngr.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace zecam {
namespace {

// Where a client program runs: a user namespace of its own in which it has the id uid (0: the test's
// own), and a mount namespace of its own whose /dev/shm, where the session counter lives, is the folder
// shm; hide, when given, is an unreadable file laid over the counter's object there, which refuses it
// to the program as another user's owner-only object refuses a user. An ordinary user may make both
// namespaces, and may map no id but its own, so the other user is this stand-in.
struct Place {
    std::string shm;
    uid_t uid = 0;
    std::string hide;
};

// Writes text to a file of /proc in one write; false when it could not.
bool WriteProcFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

// In the forked child, before it runs the program: enters place; false when it could not.
bool EnterPlace(const Place& place) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    const std::string object = std::string("/dev/shm/") + kGSessionShmName;
    return ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && WriteProcFile("/proc/self/setgroups", "deny") &&
           WriteProcFile("/proc/self/uid_map",
                         std::to_string(place.uid ? place.uid : uid) + " " + std::to_string(uid) + " 1") &&
           WriteProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1") &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(place.shm.c_str(), "/dev/shm", nullptr, MS_BIND, nullptr) == 0 &&
           (place.hide.empty() ||
            ::mount(place.hide.c_str(), object.c_str(), nullptr, MS_BIND, nullptr) == 0);
}

// One client program, driven line by line through its standard input and output; in a place of its own
// when one is given.
class ClientProgram {
public:
    explicit ClientProgram(uint16_t discoveryPort, const Place* place = nullptr) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        const std::string port = std::to_string(discoveryPort);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            if (place && !EnterPlace(*place)) {
                std::perror("the client's namespaces");
                ::_exit(126);
            }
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
    // Opens the camera of id tries times, closing it after each: the opens refused busy, and the others.
    std::pair<unsigned, unsigned> retry(unsigned tries, const std::string& id) {
        unsigned busy = 0, other = 0;
        const std::string a = ask("retry " + std::to_string(tries) + " " + id);
        if (std::sscanf(a.c_str(), "retry %u %u", &busy, &other) != 2) return {0, tries};
        return {busy, other};
    }
    // Ends it at once, as a program killed: it neither stops its stream nor closes its session.
    void kill() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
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

// A folder of the test's own, removed with what it holds at the end.
struct TempFolder {
    std::string path;
    TempFolder() {
        char name[] = "/tmp/zecam-twoprograms-XXXXXX";
        if (::mkdtemp(name)) path = name;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// Sets the session counter in a folder that stands for /dev/shm so that the next open drawn from it takes
// byte (one short of it; never 0, which a program takes for a fresh counter).
void CounterBefore(const std::string& folder, uint8_t byte) {
    const uint32_t value = 256u + byte - 1u;
    std::ofstream(folder + "/" + kGSessionShmName, std::ios::binary)
        .write(reinterpret_cast<const char*>(&value), sizeof value);
}

// Two programs that draw the same session byte (each counts in a /dev/shm of its own, as programs of two
// users, containers or hosts do): the first streams, the second is refused busy while the first lives.
// The first is killed (no stop, no close): once its session's heartbeats have stopped for the camera's
// time-out, the second, still drawing that byte, opens, starts and gets frames; the camera takes its start
// for a new session's, not for a repeat of the dead program's.
TEST(NetworkTwoPrograms, AProgramOfTheByteOfAKilledOneOpensStartsAndGetsFrames) {
    sim::SimNetCameraConfig config;
    config.sn = "TWOPROG3";
    config.description.model = "GSIMSTREAM";
    sim::SimNetCamera cam(config);
    sim::SimNetCamera::StreamConfig stream;
    stream.frameBytes = 640 * 480;
    stream.intervalMs = 20;
    cam.setStream(stream);
    const std::string id = "~TWOPROG3~1";
    constexpr uint8_t kByte = 77;

    TempFolder firstShm, secondShm;
    ASSERT_FALSE(firstShm.path.empty());
    ASSERT_FALSE(secondShm.path.empty());
    CounterBefore(firstShm.path, kByte);
    CounterBefore(secondShm.path, kByte);
    const Place firstPlace{firstShm.path, 0, ""}, secondPlace{secondShm.path, 0, ""};
    ClientProgram first(cam.discoveryPort(), &firstPlace);
    ASSERT_EQ(first.ask("open " + id), "open 0x00000000");
    const unsigned beyondTimeout = sim::kSimNetSessionTimeoutMs / stream.intervalMs + 10;
    ASSERT_TRUE(first.framesPass(beyondTimeout)) << "the first program got no frames";
    ASSERT_EQ(cam.openSession(), kByte) << "the first program did not draw the byte its counter was set to";

    ClientProgram second(cam.discoveryPort(), &secondPlace);
    EXPECT_EQ(second.ask("open " + id), "open 0x800700aa") << "the second program was not refused busy";
    EXPECT_EQ(cam.openSession(), kByte);
    const unsigned atRefusal = first.frames().frames;
    EXPECT_TRUE(first.framesPass(atRefusal + 20)) << "the first program's stream stopped at the refusal";

    first.kill();
    // The second tries again, as a user does, until the camera takes it.
    std::string answer;
    const bool opened = testsupport::WaitFor(
        [&] {
            second.ask("close");
            answer = second.ask("open " + id);
            return answer == "open 0x00000000";
        },
        std::chrono::seconds(90) * testsupport::WaitScale());
    ASSERT_TRUE(opened) << "the second program's open after the first was killed: " << answer;
    EXPECT_EQ(cam.openSession(), kByte) << "the second program did not keep the byte of its refused open";
    std::set<int> bytes;
    for (const sim::SimNetPacket& p : cam.packets())
        if (p.type == 'O' && !p.toDiscoveryPort) bytes.insert(p.flag);
    EXPECT_EQ(bytes, std::set<int>{kByte}) << "the programs did not both open with the same byte";
    EXPECT_TRUE(second.framesPass(20)) << "the second program opened and started but got no frames";
    const ClientProgram::Frames end = second.frames();
    EXPECT_EQ(end.gone + end.stalled, 0u) << "the second program was told of a lost stream";
    EXPECT_EQ(second.ask("close"), "closed");
}

// The session counter's value in a folder that stands for /dev/shm; 0 when it cannot be read.
uint32_t CounterIn(const std::string& folder, const std::string& suffix = "") {
    uint32_t value = 0;
    std::ifstream in(folder + "/" + kGSessionShmName + suffix, std::ios::binary);
    in.read(reinterpret_cast<char*>(&value), sizeof value);
    return in ? value : 0;
}

// A second program that shares no session counter with the first, or one that keeps trying, on a camera
// the first streams: whatever session byte it draws, the camera refuses it busy at every try, and the
// first program streams on, before the second closes and after. The first runs with a /dev/shm of the
// test's own, so its counter starts as a fresh one does. The second program:
//   - of the same user, sharing the counter, tries 300 times: its tries never reach the first's byte
//     (it does not draw a new byte for each refused try, which would come round to it at the 255th);
//   - of another user (a second id; the first's owner-only counter refuses it), counting on its own
//     from a random start;
//   - in a container, with a /dev/shm of its own, also from a random start;
//   - on a host whose counter has come to the very byte of the first's session: the camera tells the
//     two sessions apart by their hosts' sockets, not by the byte.
TEST(NetworkTwoPrograms, ProgramsThatShareNoCounterOrKeepTryingAreRefusedBusyEveryTime) {
    sim::SimNetCameraConfig config;
    config.sn = "TWOPROG2";
    config.description.model = "GSIMSTREAM";
    sim::SimNetCamera cam(config);
    sim::SimNetCamera::StreamConfig stream;
    stream.frameBytes = 640 * 480;
    stream.intervalMs = 20;
    cam.setStream(stream);
    const std::string id = "~TWOPROG2~1";

    TempFolder owners, refusal;
    ASSERT_FALSE(owners.path.empty());
    // The unreadable stand-in for another user's object.
    const std::string hide = refusal.path + "/counter";
    std::ofstream(hide).put('\0');
    ASSERT_EQ(::chmod(hide.c_str(), 0), 0);

    const Place firstPlace{owners.path, 0, ""};
    ClientProgram first(cam.discoveryPort(), &firstPlace);
    ASSERT_EQ(first.ask("open " + id), "open 0x00000000");
    const unsigned beyondTimeout = sim::kSimNetSessionTimeoutMs / stream.intervalMs + 10;
    ASSERT_TRUE(first.framesPass(beyondTimeout)) << "the first program got no frames";
    const uint8_t firstSession = cam.openSession();
    ASSERT_NE(firstSession, 0);
    ASSERT_EQ(uint8_t(CounterIn(owners.path)), firstSession)
        << "the first program's counter is not in its folder";

    struct Case {
        const char* name;
        unsigned tries;
        uid_t uid;
        bool ownShm, hidden, meets;
    };
    const Case cases[] = {
        {"another program of the user, trying 300 times", 300, 0, false, false, false},
        {"a program of another user", 20, 4242, false, true, false},
        {"a program in a container with a /dev/shm of its own", 20, 0, true, false, false},
        {"a program whose counter has come to the first's byte", 20, 0, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder own;
        Place place{c.ownShm ? own.path : owners.path, c.uid, c.hidden ? hide : ""};
        if (c.meets) {
            // Its counter one short of the first's byte (never 0, which a program takes for a fresh one).
            const uint32_t value = 256u + firstSession - 1u;
            std::ofstream(own.path + "/" + kGSessionShmName, std::ios::binary)
                .write(reinterpret_cast<const char*>(&value), sizeof value);
        }
        const uint32_t opensBefore = cam.count('O', 0);
        std::pair<unsigned, unsigned> tried;
        {
            ClientProgram second(cam.discoveryPort(), &place);
            tried = second.retry(c.tries, id);
            EXPECT_EQ(second.frames().frames, 0u) << "the refused program got frames";
        } // its input ends: it closes what it holds and ends
        EXPECT_EQ(tried.first, c.tries) << tried.second << " of its tries were not refused busy";
        EXPECT_EQ(cam.openSession(), firstSession) << "the camera took the second program's session";
        // The session bytes of its opens, as the camera received them.
        const uint32_t opens = cam.count('O', 0) - opensBefore;
        std::set<int> bytes;
        const std::vector<sim::SimNetPacket> log = cam.packets();
        uint32_t seen = 0;
        for (auto p = log.rbegin(); p != log.rend() && seen < opens; ++p)
            if (p->type == 'O' && !p->toDiscoveryPort) {
                bytes.insert(p->flag);
                ++seen;
            }
        std::printf("[ second   ] %s: %u of %u tries refused busy, session bytes", c.name, tried.first,
                    c.tries);
        for (int b : bytes) std::printf(" %d", b);
        std::printf(" (the first's %d)\n", firstSession);
        if (!c.meets && !c.hidden && !c.ownShm) {
            EXPECT_EQ(bytes.count(firstSession), 0u) << "a try drew the first program's byte";
        } else if (!c.meets) {
            // A counter of its own starts at random (never at 1, as every fresh one once did): its bytes
            // meet the first's by one chance in 255, which the camera takes apart by the senders (the
            // last case), the whole 32-bit counters by one in 2^32.
            const uint32_t counter = c.hidden ? CounterIn(owners.path, ".uid4242") : CounterIn(own.path);
            EXPECT_NE(counter, CounterIn(owners.path)) << "its counter is the first program's";
            EXPECT_GE(counter, 256u) << "its counter started at the bottom";
        }
        if (c.hidden) {
            EXPECT_TRUE(std::filesystem::exists(owners.path + "/" + kGSessionShmName + ".uid4242"))
                << "the other user's program did not count on a counter of its own";
        }
        if (c.ownShm) {
            EXPECT_NE(CounterIn(own.path), 0u) << "the contained program did not count in its own /dev/shm";
        }
        const ClientProgram::Frames now = first.frames();
        EXPECT_TRUE(first.framesPass(now.frames + 50)) << "the first program's stream stopped";
    }
    const ClientProgram::Frames end = first.frames();
    EXPECT_EQ(end.gone + end.stalled, 0u) << "the first program was told of a lost stream";
    EXPECT_EQ(first.ask("close"), "closed");
}

} // namespace
} // namespace zecam
