// What the network tests share: a platform with one loopback adapter whose broadcasts go to
// 127.255.255.255 at the simulated camera's discovery port, with an optional fake clock, and a
// manager wired to it that has found the simulated camera; and opening a camera by id once discovery
// has found it.
#pragma once

#include "net/gmngr.h"
#include "net/netplatform.h"
#include "sim/net/simnetcamera.h"
#include "tests/sdk/support/waitfor.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace zecam::test {

class LoopbackPlatform : public NetPlatform {
public:
    explicit LoopbackPlatform(uint16_t discoveryPort, std::atomic<uint32_t>* clock = nullptr,
                              bool threadsFail = false)
        : m_port(discoveryPort), m_clock(clock), m_threadsFail(threadsFail) {}

    std::vector<GIfRecord> adapters() override {
        GIfRecord r;
        r.name = "lo";
        r.index = 1;
        r.up = true;
        r.loopback = true;
        r.address = htonl(INADDR_LOOPBACK);
        r.mtu = 1500;
        r.hasMac = true;
        const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x7F};
        std::copy(mac, mac + 6, r.mac);
        return {r};
    }
    uint32_t broadcastAddress() const override { return htonl(0x7FFFFFFF); } // 127.255.255.255
    uint16_t discoveryPort() const override { return m_port; }
    uint32_t nowMs() override { return m_clock ? m_clock->load() : NetPlatform::nowMs(); }
    bool startThread(std::thread& thread, std::function<void()> body) override {
        return !m_threadsFail && NetPlatform::startThread(thread, std::move(body));
    }

private:
    uint16_t m_port;
    std::atomic<uint32_t>* m_clock;
    bool m_threadsFail;
};

// A shared memory name of this process's own, removed again by the fixture.
inline std::string TestShmName(const char* what) {
    return std::string("zecam-test-") + what + "-" + std::to_string(::getpid());
}

// The commands that reached the camera on its command port (puts other than heartbeats, gets, opens,
// closes), of one type and id when given, each once: a command sent again because its answer was late
// (as a loaded machine makes it) keeps its sequence number, an open or close its session byte.
using SentCommands = std::set<std::tuple<uint8_t, uint8_t, uint32_t, uint32_t>>; // type, flag, seq, id
constexpr uint32_t kAnyId = 0xFFFFFFFF;
inline SentCommands Commands(const sim::SimNetCamera& cam, uint8_t type = 0, uint32_t para = kAnyId) {
    SentCommands out;
    for (const sim::SimNetPacket& p : cam.packets()) {
        const bool command =
            p.type == 'O' || p.type == 'C' || p.type == 'G' || (p.type == 'P' && p.para != 0x3E);
        if (p.toDiscoveryPort || !command || (type && p.type != type) || (para != kAnyId && p.para != para))
            continue;
        out.emplace(p.type, p.flag, p.seq, p.para);
    }
    return out;
}

// The commands among Commands(cam, type, para) that were not in before: those sent since before was
// taken, each once however many datagrams it took.
inline SentCommands NewCommands(const sim::SimNetCamera& cam, const SentCommands& before, uint8_t type = 0,
                                uint32_t para = kAnyId) {
    SentCommands out;
    for (const auto& c : Commands(cam, type, para))
        if (!before.count(c)) out.insert(c);
    return out;
}

// Runs loop passes on the calling thread until pred holds or ms pass (30 s a wait-scale by default).
template <typename Pred>
bool PassUntil(GMngr& m, Pred pred, uint32_t ms = 30000 * testsupport::WaitScale()) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        m.pass(5);
    }
    return true;
}

// Gives the network cameras of the public interface the most patient command channel the SDK allows: a
// resend after 200 ms and 20 tries (4 s) in place of 40 ms and 4 (160 ms), which a loaded machine can use
// up before the simulated camera's thread runs. The manager and each camera take it when they are made,
// so it is set before the network transport starts. False when the SDK refuses either value.
inline bool PatientCommandChannel() {
    return Zecam_put_Option(nullptr, 113, 200) == ZECAM_S_OK && // GvcpTimeout, ms
           Zecam_put_Option(nullptr, 114, 20) == ZECAM_S_OK;    // GvcpRetry
}

// The events a pull-mode callback received, in order (Zecam_StartPullModeWithCallback(h,
// Events::OnEvent, &events)).
struct Events {
    std::mutex lock;
    std::vector<unsigned> seen;
    static void OnEvent(unsigned event, void* ctx) {
        auto* self = static_cast<Events*>(ctx);
        std::lock_guard<std::mutex> g(self->lock);
        self->seen.push_back(event);
    }
    size_t count(unsigned event) {
        std::lock_guard<std::mutex> g(lock);
        return size_t(std::count(seen.begin(), seen.end(), event));
    }
};

// A simulated camera whose frames end in a 16-byte trailer: exposure time 12 bytes before the end,
// gain 8, sequence number 4.
constexpr uint32_t kTrailerBytes = 16;
inline sim::SimNetCameraConfig TrailerCameraConfig(const char* sn, const char* model) {
    sim::SimNetCameraConfig config;
    config.sn = sn;
    config.description.model = model;
    config.description.frameinfo = {{0, 4}, {2, 12}, {3, 8}};
    config.description.extrabytes = kTrailerBytes;
    return config;
}

// Whether the public interface lists a camera of id (and of display name name, when given).
inline bool Listed(const char* id, const char* name = nullptr) {
    std::vector<OrbcamDeviceV2> list(128);
    const unsigned n = Zecam_EnumV2(list.data());
    for (unsigned i = 0; i < n && i < list.size(); ++i)
        if (std::strcmp(list[i].id, id) == 0 && (!name || std::strcmp(list[i].displayname, name) == 0))
            return true;
    return false;
}

// Re-enumerates until Listed(id, name) gives want, at most ms (30 s a wait-scale by default); false when
// it did not.
inline bool WaitListed(const char* id, bool want, uint32_t ms = 30000 * testsupport::WaitScale(),
                       const char* name = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (Listed(id, name) != want) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // between enumerations
    }
    return true;
}

// A host on 127.0.0.1 (or another loopback address, host order) sending the camera's session and stream
// packets, as a program of the SDK does: session packets from its command socket, stream packets from a
// stream socket of its own, where the camera's data comes.
class Host {
public:
    explicit Host(const sim::SimNetCamera& cam, uint32_t address = INADDR_LOOPBACK) : m_cam(cam) {
        for (int* s : {&m_sock, &m_streamSock}) {
            *s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(address);
            ::bind(*s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
    }
    ~Host() {
        ::close(m_sock);
        ::close(m_streamSock);
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // A 30-byte packet of type for the session to the control port (O, C, P) from the command socket, or
    // to the stream port (S, T, A) from the stream socket; a P carries para, an A para as its frame.
    void send(uint8_t session, char type, uint32_t para = 0) {
        uint8_t p[30] = {'X', 'W', session, uint8_t(type)};
        const bool stream = type == 'S' || type == 'T' || type == 'A';
        for (int i = 0; i < 4; ++i) p[(type == 'A' ? 4 : 8) + i] = uint8_t(para >> (8 * i));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(stream ? m_cam.streamPort() : m_cam.controlPort());
        ::sendto(stream ? m_streamSock : m_sock, p, sizeof p, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    void heartbeat(uint8_t session) { send(session, 'P', 0x3E); }
    // Opens the session: the answer's status byte (0 open, 0x42 busy), or -1 when none comes. The open is
    // sent again while no answer has come.
    int open(uint8_t session) {
        uint8_t buffer[2048];
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(20) * testsupport::WaitScale();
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
        while (::recv(m_streamSock, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(20) * testsupport::WaitScale();
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd fd{m_streamSock, POLLIN, 0};
            if (::poll(&fd, 1, 50) <= 0) continue;
            const long n = ::recv(m_streamSock, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 16 && buffer[0] == 'X' && buffer[1] == 'W' && buffer[3] != 'A') return true;
        }
        return false;
    }
    // The host's stream socket: where the camera sends the data of a stream this host started.
    sockaddr_in streamSocket() const { return SocketName(m_streamSock); }
    sockaddr_in commandSocket() const { return SocketName(m_sock); }

private:
    static sockaddr_in SocketName(int sock) {
        sockaddr_in a{};
        socklen_t n = sizeof a;
        ::getsockname(sock, reinterpret_cast<sockaddr*>(&a), &n);
        return a;
    }
    const sim::SimNetCamera& m_cam;
    int m_sock = -1, m_streamSock = -1;
};

// Opens a camera by id through the public interface, trying again until discovery has found it or
// 30 s a wait-scale pass; nullptr then.
inline HZecam OpenWhenFound(const char* id) {
    HZecam h = nullptr;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(30) * testsupport::WaitScale();
    while (!h && std::chrono::steady_clock::now() < deadline) {
        h = Zecam_Open(id);
        if (!h) std::this_thread::sleep_for(std::chrono::milliseconds(20)); // until discovered
    }
    return h;
}

} // namespace zecam::test
