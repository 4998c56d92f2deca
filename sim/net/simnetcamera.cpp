#include "sim/net/simnetcamera.h"

#include <zecam.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace zecam::sim {

namespace {

uint64_t NowMs() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

std::vector<uint8_t> Header(uint8_t flag, uint8_t type, uint32_t seq, uint32_t para, size_t length) {
    std::vector<uint8_t> v(std::max<size_t>(length, 12), 0);
    v[0] = 'X';
    v[1] = 'W';
    v[2] = flag;
    v[3] = type;
    Put32(v, 4, seq);
    Put32(v, 8, para);
    return v;
}

int Bind(uint16_t port, bool reuse, uint32_t address = INADDR_ANY) {
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) throw std::runtime_error("SimNetCamera: socket");
    const int on = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    ::setsockopt(sock, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    if (reuse) ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(port);
    if (::bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(sock);
        throw std::runtime_error("SimNetCamera: bind");
    }
    return sock;
}

uint16_t PortOf(int sock) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    ::getsockname(sock, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
}

// The calling thread in the network namespace netns (an open descriptor; -1: where it is) while it lives.
class InNamespace {
public:
    explicit InNamespace(int netns) {
        if (netns < 0) return;
        m_home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (m_home < 0 || ::setns(netns, CLONE_NEWNET) != 0) {
            if (m_home >= 0) ::close(m_home);
            throw std::runtime_error("SimNetCamera: the camera's network namespace");
        }
    }
    ~InNamespace() {
        if (m_home < 0) return;
        ::setns(m_home, CLONE_NEWNET);
        ::close(m_home);
    }
    InNamespace(const InNamespace&) = delete;
    InNamespace& operator=(const InNamespace&) = delete;

private:
    int m_home = -1;
};

} // namespace

SimNetCamera::SimNetCamera(const SimNetCameraConfig& config) : m_config(config) {
    m_eeprom.assign(config.description.eepromSize, 0xFF);
    for (const SimNetPara& para : config.description.params) {
        if (para.id == kGParaExpoTime) m_exposureUs = uint32_t(para.def);
        if (para.id == kGParaExpoGain) m_gain = uint32_t(para.def);
    }
    for (size_t z = 0; z < config.description.flashLengths.size(); ++z)
        m_flash[uint32_t(z)].assign(config.description.flashLengths[z], 0xFF);
    m_flash[kSimPlainFlash].assign(kSimPlainFlashBytes, 0xFF);
    {
        // The sockets are made in the camera's namespace and stay in it; the thread goes back after.
        const InNamespace in(config.netns);
        // Several cameras of one test share a discovery port: every socket bound to it with SO_REUSEADDR
        // gets each broadcast.
        m_discoverySock = Bind(config.discoveryPort, true);
        m_controlSock = Bind(0, config.address != 0);
        m_discoveryPort = PortOf(m_discoverySock);
        m_controlPort = PortOf(m_controlSock);
        // Unicast to the camera's own address reaches the more specific socket; broadcasts the other.
        if (config.address) m_unicastSock = Bind(m_controlPort, true, config.address);
        m_replySock = m_unicastSock >= 0 ? m_unicastSock : m_controlSock;
        m_streamSock = Bind(0, false, config.address ? config.address : INADDR_LOOPBACK);
        m_streamPort = PortOf(m_streamSock);
    }
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) throw std::runtime_error("SimNetCamera: eventfd");
    m_thread = std::thread([this] { run(); });
    m_streamThread = std::thread([this] { streamLoop(); });
}

SimNetCamera::~SimNetCamera() {
    m_running = false;
    const uint64_t one = 1;
    (void)!::write(m_wakeFd, &one, sizeof one);
    m_thread.join();
    m_streamThread.join();
    ::close(m_wakeFd);
    ::close(m_streamSock);
    ::close(m_discoverySock);
    ::close(m_controlSock);
    if (m_unicastSock >= 0) ::close(m_unicastSock);
}

void SimNetCamera::dropRequests(uint32_t first, uint32_t last) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_dropRequestFirst = first;
    m_dropRequestLast = last;
}
void SimNetCamera::dropReplies(uint32_t first, uint32_t last) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_dropReplyFirst = first;
    m_dropReplyLast = last;
}
void SimNetCamera::setLoss(uint32_t percent, uint32_t seed) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_lossPercent = percent;
    m_random.seed(seed);
}
void SimNetCamera::setReorder(bool on) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_reorder = on;
}
void SimNetCamera::setDuplicate(bool on) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_duplicate = on;
}
void SimNetCamera::setDelayMs(uint32_t ms) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_delayMs = ms;
}
void SimNetCamera::setSilent(bool on) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_silent = on;
}
void SimNetCamera::setWaits(uint32_t count, uint32_t intervalMs) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_waitCount = count;
    m_waitIntervalMs = intervalMs;
}
void SimNetCamera::setBusy(bool on) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_busy = on;
}
void SimNetCamera::setSessionTimeout(uint32_t ms) {
    m_sessionTimeoutMs = ms;
}
void SimNetCamera::setName(const std::string& name) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_config.name = name;
}
void SimNetCamera::setAnswer(uint32_t para, std::vector<uint8_t> data) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_answers[para] = std::move(data);
}
void SimNetCamera::setStatusAnswer(uint32_t para, int32_t status, std::vector<uint8_t> data) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_statusAnswers[para] = {status, std::move(data)};
}
void SimNetCamera::setAnswerAsNotify(uint32_t para, uint64_t value) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_notifyAnswers[para] = value;
}

std::vector<SimNetPacket> SimNetCamera::packets() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return std::vector<SimNetPacket>(m_packets.begin(), m_packets.end());
}

void SimNetCamera::setPacketLogLimit(size_t limit) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_packetLimit = limit ? limit : 1;
    while (m_packets.size() > m_packetLimit) m_packets.pop_front();
}

void SimNetCamera::record(SimNetPacket packet) {
    ++m_typeCounts[packet.type];
    if (!packet.toDiscoveryPort) ++m_commandCounts[{packet.type, packet.para}];
    while (m_packets.size() >= m_packetLimit && !m_packets.empty()) m_packets.pop_front();
    m_packets.push_back(std::move(packet));
    m_cond.notify_all();
}

uint32_t SimNetCamera::count(uint8_t type, uint32_t para) const {
    std::lock_guard<std::mutex> g(m_mutex);
    const auto it = m_commandCounts.find({type, para});
    return it == m_commandCounts.end() ? 0 : it->second;
}

uint32_t SimNetCamera::countType(uint8_t type) const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_typeCounts[type];
}

uint32_t SimNetCamera::value(uint32_t para) const {
    std::lock_guard<std::mutex> g(m_mutex);
    const auto it = m_values.find(para);
    return it == m_values.end() ? 0 : it->second;
}

uint32_t SimNetCamera::value2(uint32_t para) const {
    std::lock_guard<std::mutex> g(m_mutex);
    const auto it = m_values2.find(para);
    return it == m_values2.end() ? 0 : it->second;
}

uint32_t SimNetCamera::lineDelay(bool pre) const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_lineDelays[pre ? 1 : 0];
}

bool SimNetCamera::waitFor(const std::function<bool()>& pred, uint32_t ms) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        lock.unlock();
        const bool ok = pred();
        lock.lock();
        if (ok) return true;
        // pred may look at anything (the SDK's state as well): re-check at least every 5 ms.
        const auto wake = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
        if (std::chrono::steady_clock::now() >= deadline) return false;
        m_cond.wait_until(lock, wake);
    }
}

void SimNetCamera::sendEvent(uint32_t seq, uint32_t code, const std::vector<uint8_t>& data) {
    auto v = Header(0, 'E', seq, code, 12);
    v.insert(v.end(), data.begin(), data.end());
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_haveHost) sendRaw(m_replySock, v, eventHost());
}

void SimNetCamera::sendNotify(uint32_t para, uint64_t value, size_t length) {
    auto v = Header(0, 'N', 0, para, length);
    if (length >= 20) {
        Put32(v, 12, uint32_t(value));
        Put32(v, 16, uint32_t(value >> 32));
    }
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_haveHost) sendRaw(m_replySock, v, eventHost());
}

void SimNetCamera::sendRaw(int sock, const std::vector<uint8_t>& data, const sockaddr_in& to) {
    if (m_offline) return;
    ::sendto(sock, data.data(), data.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

bool SimNetCamera::lost() {
    return m_lossPercent != 0 && m_random() % 100 < m_lossPercent;
}

std::vector<uint8_t> SimNetCamera::discoveryReply() const {
    SimNetDescription d = m_config.description;
    d.sn = m_config.sn;
    d.name = m_config.name;
    std::memcpy(d.mac, m_config.mac, 6);
    d.controlPort = m_controlPort;
    d.streamPort = m_streamPort;
    std::vector<uint8_t> v = {'X', 'W', 0, 'B'};
    const std::vector<uint8_t> body = d.encode();
    v.insert(v.end(), body.begin(), body.end());
    return v;
}

void SimNetCamera::run() {
    // A camera is another host: it answers a command in well under a millisecond, however loaded the
    // computer is, and the SDK gives up on a command after a few resends about a quarter of a second
    // apart. So this thread answers each command as it reads it (an answer that a fault script delays
    // waits in m_pendingReplies until it is due) and sleeps in poll until the next command or the next
    // due answer: the scheduler then treats it as the sleeper it is and runs it soon after a command
    // comes. It takes no real-time priority, which an ordinary user may not take: what keeps its answers
    // in time on a crowded host is that the few threads of a test program wait only behind each other,
    // the program being a scheduling group of its own (the test runner gives it a session of its own).
    uint8_t buffer[2048];
    while (m_running) {
        int sleepMs = -1; // until a datagram comes or the camera ends
        {
            std::lock_guard<std::mutex> g(m_mutex);
            const uint64_t now = NowMs();
            for (const Reply& r : m_pendingReplies) {
                const int wait = r.due <= now ? 0 : int(std::min<uint64_t>(r.due - now, 1000));
                sleepMs = sleepMs < 0 ? wait : std::min(sleepMs, wait);
            }
        }
        pollfd fds[4] = {{m_discoverySock, POLLIN, 0},
                         {m_controlSock, POLLIN, 0},
                         {m_wakeFd, POLLIN, 0},
                         {m_unicastSock, POLLIN, 0}};
        const int nfds = m_unicastSock >= 0 ? 4 : 3;
        ::poll(fds, nfds_t(nfds), sleepMs);
        for (int i = 0; i < nfds; ++i) {
            if (i == 2 || !(fds[i].revents & POLLIN)) continue;
            sockaddr_in from{};
            iovec iov{buffer, sizeof buffer};
            alignas(cmsghdr) uint8_t control[256];
            msghdr msg{};
            msg.msg_name = &from;
            msg.msg_namelen = sizeof from;
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            const long n = ::recvmsg(fds[i].fd, &msg, MSG_DONTWAIT);
            if (n < 4 || buffer[0] != 'X' || buffer[1] != 'W' || m_unplugged || m_offline) continue;
            bool toBroadcast = false;
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
                in_pktinfo info;
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                toBroadcast = (ntohl(info.ipi_addr.s_addr) & 0xFF) == 0xFF;
            }
            if (i == 0)
                onDiscovery(buffer, size_t(n), from, toBroadcast);
            else
                onCommand(buffer, size_t(n), from, toBroadcast);
        }
        std::vector<Reply> due;
        {
            std::lock_guard<std::mutex> g(m_mutex);
            const uint64_t now = NowMs();
            for (auto it = m_pendingReplies.begin(); it != m_pendingReplies.end();) {
                if (it->due <= now) {
                    due.push_back(std::move(*it));
                    it = m_pendingReplies.erase(it);
                } else {
                    ++it;
                }
            }
            for (const Reply& r : due) sendRaw(m_replySock, r.data, r.to);
        }
    }
}

void SimNetCamera::onDiscovery(const uint8_t* p, size_t n, const sockaddr_in& from, bool toBroadcast) {
    std::lock_guard<std::mutex> g(m_mutex);
    SimNetPacket rec;
    rec.type = p[3];
    rec.length = n;
    rec.bytes.assign(p, p + n);
    rec.toDiscoveryPort = true;
    rec.toBroadcast = toBroadcast;
    if (n >= 12) {
        rec.seq = Get32(p + 4);
        rec.para = Get32(p + 8);
        rec.flag = p[2];
    }
    record(std::move(rec));
    if (m_silent || lost()) return;
    if (p[3] == 'B') {
        sendRaw(m_unicastSock >= 0 ? m_unicastSock : m_discoverySock, discoveryReply(), from);
    } else if (p[3] == 'P' && n >= 12) {
        // A manager command: answered on the discovery socket to the adapter it came from.
        sendRaw(m_discoverySock, Header(0, 'R', Get32(p + 4), Get32(p + 8), 12), from);
    }
}

namespace {

bool SameSocket(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

} // namespace

SimNetCamera::Session SimNetCamera::session() const {
    std::lock_guard<std::mutex> g(m_sessionMutex);
    return m_session;
}

void SimNetCamera::heardCommand(uint8_t byte, const sockaddr_in& from) {
    std::lock_guard<std::mutex> g(m_sessionMutex);
    if (byte != 0 && byte == m_session.byte && SameSocket(from, m_session.host)) m_session.heardMs = NowMs();
}

uint8_t SimNetCamera::openFrom(uint8_t byte, const sockaddr_in& from) {
    std::lock_guard<std::mutex> g(m_sessionMutex);
    const uint64_t now = NowMs();
    // Only the session's own socket may open while it lives: a repeated open (its answer was lost) comes
    // from it. The byte alone does not tell it, as programs that share no session counter draw the same.
    const bool own = m_session.byte != 0 && SameSocket(from, m_session.host);
    const bool alive = m_session.byte != 0 && now - m_session.heardMs <= m_sessionTimeoutMs;
    if (m_busy || (alive && !own)) {
        ++m_busyAnswers;
        return 0x42;
    }
    if (!own || byte != m_session.byte) {
        // A new session: any stream of the one before is no longer its.
        m_session.byte = byte;
        m_session.host = from;
        ++m_session.number;
        if (m_session.number == 0) m_session.number = 1; // 0 marks a stream begun with no session open
    }
    m_session.heardMs = now;
    m_openSession = byte;
    return 0;
}

void SimNetCamera::closeFrom(uint8_t byte, const sockaddr_in& from) {
    std::lock_guard<std::mutex> g(m_sessionMutex);
    // A close of the session's byte from another socket (another program that drew the byte, or a late
    // close of a session of that byte the camera has since given up and given to this one) is not its.
    if (byte == 0 || byte != m_session.byte || !SameSocket(from, m_session.host)) return;
    m_session.byte = 0;
    m_openSession = 0;
}

void SimNetCamera::injectCommand(const std::vector<uint8_t>& datagram, const sockaddr_in& from) {
    if (datagram.size() < 4 || datagram[0] != 'X' || datagram[1] != 'W' || m_unplugged || m_offline) return;
    onCommand(datagram.data(), datagram.size(), from, false);
}

sockaddr_in SimNetCamera::eventHost() const {
    const Session open = session();
    return open.byte ? open.host : m_host;
}

void SimNetCamera::queueReply(std::vector<uint8_t> data, uint64_t due, const sockaddr_in& to) {
    ++m_replyNumber;
    if (m_replyNumber >= m_dropReplyFirst && m_replyNumber <= m_dropReplyLast) return;
    if (lost()) return;
    const int copies = m_duplicate ? 2 : 1;
    for (int c = 0; c < copies; ++c) {
        if (m_reorder) {
            if (m_held.data.empty()) {
                m_held = {data, due, to};
                continue;
            }
            m_pendingReplies.push_back({data, due, to});
            m_held.due = due;
            m_pendingReplies.push_back(std::move(m_held));
            m_held = Reply{};
        } else {
            m_pendingReplies.push_back({data, due, to});
        }
    }
}

void SimNetCamera::onCommand(const uint8_t* p, size_t n, const sockaddr_in& from, bool toBroadcast) {
    std::lock_guard<std::mutex> g(m_mutex);
    SimNetPacket rec;
    rec.type = p[3];
    rec.flag = p[2];
    rec.length = n;
    rec.bytes.assign(p, p + n);
    rec.toBroadcast = toBroadcast;
    rec.from = from;
    if (n >= 12) {
        rec.seq = Get32(p + 4);
        rec.para = Get32(p + 8);
    }
    record(rec);
    const uint8_t type = p[3];
    if (type != 'O') heardCommand(p[2], from); // heartbeats included
    const bool command =
        type == 'O' || type == 'C' || type == 'G' || (type == 'P' && rec.para != kGParaHeartbeat);
    if (!command || m_silent) return;
    m_host = from;
    m_haveHost = true;
    ++m_commandNumber;
    if (m_commandNumber >= m_dropRequestFirst && m_commandNumber <= m_dropRequestLast) return;
    if (lost()) return;
    uint64_t due = NowMs() + m_delayMs;
    if (type == 'O' || type == 'C') {
        auto v = Header(p[2], type, 0, 0, 4);
        v.resize(5);
        if (type == 'O')
            v[4] = openFrom(p[2], from);
        else
            closeFrom(p[2], from); // answered whether or not it was the session's
        queueReply(std::move(v), due, from);
        return;
    }
    for (uint32_t w = 0; w < m_waitCount; ++w) {
        m_pendingReplies.push_back({Header(p[2], 'W', rec.seq, rec.para, 12), due, from});
        due += m_waitIntervalMs;
    }
    if (type == 'P' && n >= 16) m_values[rec.para] = Get32(p + 12);
    if (type == 'P' && n >= 20) m_values2[rec.para] = Get32(p + 16);
    // The two line delays share kGParaLineDelay: value2 0 names the post-delay, 1 the pre-delay.
    if (type == 'P' && n >= 20 && rec.para == kGParaLineDelay && Get32(p + 16) < 2)
        m_lineDelays[Get32(p + 16)] = Get32(p + 12);
    // The exposure in force: the time, the gain, or both in one put.
    if (type == 'P' && n >= 20 && (rec.para == kGParaExpoTime || rec.para == kGParaExpoBoth))
        m_exposureUs = Get32(p + 12);
    if (type == 'P' && n >= 20 && rec.para == kGParaExpoGain) m_gain = Get32(p + 12);
    if (type == 'P' && n >= 20 && rec.para == kGParaExpoBoth) m_gain = Get32(p + 16);
    std::vector<uint8_t> v;
    if (answerStore(type, rec.para, p, n, v)) {
    } else if (m_notifyAnswers.count(rec.para)) {
        v = Header(p[2], 'R', rec.seq, rec.para, 28);
        const uint64_t value = m_notifyAnswers[rec.para];
        Put32(v, 12, uint32_t(value));
        Put32(v, 16, uint32_t(value >> 32));
    } else if (m_statusAnswers.count(rec.para)) {
        const auto& a = m_statusAnswers[rec.para];
        v = Header(p[2], 'r', rec.seq, rec.para, 16);
        Put32(v, 12, uint32_t(a.first));
        v.insert(v.end(), a.second.begin(), a.second.end());
    } else if (type == 'G') {
        v = Header(p[2], 'R', rec.seq, rec.para, 12);
        const auto it = m_answers.find(rec.para);
        if (it != m_answers.end()) {
            v.insert(v.end(), it->second.begin(), it->second.end());
        } else {
            // A listed parameter never put answers its description default.
            uint32_t held = 0;
            if (m_values.count(rec.para)) {
                held = m_values[rec.para];
            } else {
                for (const SimNetPara& q : m_config.description.params)
                    if (q.id == rec.para) held = uint32_t(q.def);
            }
            v.resize(20);
            Put32(v, 12, held);
        }
    } else {
        v = Header(p[2], 'R', rec.seq, rec.para, 12);
    }
    queueReply(std::move(v), due, from);
}

// EEPROM, flash and UART traffic; false for any other command.
bool SimNetCamera::answerStore(uint8_t type, uint32_t para, const uint8_t* p, size_t n,
                               std::vector<uint8_t>& v) {
    const uint32_t seq = Get32(p + 4);
    if (type == 'G' && para == kGParaEepromRead && n >= 20) {
        // value1 the length, value2 the address; the answer: length, 4 bytes, then 1280 bytes of data.
        const uint32_t length = Get32(p + 12), address = Get32(p + 16);
        v = Header(p[2], 'R', seq, para, 12 + 1288);
        const uint32_t count = address < m_eeprom.size()
                                   ? std::min<uint32_t>({length, 1280u, uint32_t(m_eeprom.size()) - address})
                                   : 0;
        Put32(v, 12, count);
        std::copy(m_eeprom.begin() + (count ? address : 0), m_eeprom.begin() + (count ? address : 0) + count,
                  v.begin() + 20);
        return true;
    }
    if (type == 'P' && para == kGParaEepromWrite && n >= 20) {
        const uint32_t length = Get32(p + 12), address = Get32(p + 16);
        const size_t count = std::min<size_t>(length, n - 20);
        for (size_t i = 0; i < count && address + i < m_eeprom.size(); ++i) m_eeprom[address + i] = p[20 + i];
        v = Header(p[2], 'R', seq, para, 12);
        return true;
    }
    // Flash: the plain ids (read, write, erase) on the plain area, and per zone z the ids z * 65536 +
    // kGParaZoneFlash + the plain id (the zone in bits 16 to 23); pages of 1024 bytes at value1.
    const uint32_t op = para & 7;
    const bool flashOp = op >= kGParaFlashRead && op <= kGParaFlashErase;
    const bool zoned = (para & 0xFF00FFF8u) == kGParaZoneFlash && flashOp;
    // A scripted answer for the id wins.
    const bool scripted = m_answers.count(para) || m_statusAnswers.count(para);
    if (((para >= kGParaFlashRead && para <= kGParaFlashErase) || zoned) && !scripted) {
        std::vector<uint8_t>& area = m_flash[zoned ? (para >> 16 & 0xFF) : kSimPlainFlash];
        const uint32_t address = n >= 16 ? Get32(p + 12) : 0;
        if (type == 'G' && op == kGParaFlashRead) {
            // The answer: (4 bytes zoned) 4 bytes, then the 1024-byte page.
            const size_t at = zoned ? 8 : 4;
            v = Header(p[2], 'R', seq, para, 12 + at + 1024);
            for (size_t i = 0; i < 1024 && address + i < area.size(); ++i) v[12 + at + i] = area[address + i];
            return true;
        }
        if (type == 'P' && op == kGParaFlashWrite) {
            const size_t at = zoned ? 20 : 16;
            for (size_t i = 0; at + i < n && i < 1024 && address + i < area.size(); ++i)
                area[address + i] = p[at + i];
            v = Header(p[2], 'R', seq, para, 12);
            return true;
        }
        if (type == 'P' && op == kGParaFlashErase) {
            const uint32_t length = zoned && n >= 20 ? Get32(p + 16) : uint32_t(area.size());
            const uint32_t from = zoned ? address : 0;
            for (size_t i = from; i < area.size() && i < size_t(from) + length; ++i) area[i] = 0xFF;
            v = Header(p[2], 'R', seq, para, 12);
            return true;
        }
    }
    // The line time in force: the one the last precise frame rate carried in value2, else the
    // first resolution's first hmin.
    if (type == 'G' && para == kGParaLineTime && !m_answers.count(para) && !m_statusAnswers.count(para)) {
        const auto set = m_values2.find(kGParaPreciseRate);
        const auto& res = m_config.description.resolutions;
        const uint32_t t = set != m_values2.end()               ? set->second
                           : res.empty() || res[0].hmin.empty() ? 0
                                                                : res[0].hmin[0];
        v = Header(p[2], 'R', seq, para, 16);
        Put32(v, 12, t);
        return true;
    }
    if (type == 'P' && para == kGParaUartWrite) {
        m_uartOut.insert(m_uartOut.end(), p + 12, p + n);
        v = Header(p[2], 'R', seq, para, 12);
        return true;
    }
    if (type == 'G' && para == kGParaUartRead) {
        v = Header(p[2], 'R', seq, para, 12);
        v.insert(v.end(), m_uartIn.begin(), m_uartIn.end());
        m_uartIn.clear();
        return true;
    }
    return false;
}

std::vector<uint8_t> SimNetCamera::eeprom(uint32_t address, uint32_t length) const {
    std::lock_guard<std::mutex> g(m_mutex);
    if (address >= m_eeprom.size()) return {};
    const uint32_t n = std::min<uint32_t>(length, uint32_t(m_eeprom.size()) - address);
    return std::vector<uint8_t>(m_eeprom.begin() + address, m_eeprom.begin() + address + n);
}
void SimNetCamera::writeEeprom(uint32_t address, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> g(m_mutex);
    for (size_t i = 0; i < bytes.size() && address + i < m_eeprom.size(); ++i)
        m_eeprom[address + i] = bytes[i];
}
std::vector<uint8_t> SimNetCamera::flash(uint32_t zone, uint32_t address, uint32_t length) const {
    std::lock_guard<std::mutex> g(m_mutex);
    const auto it = m_flash.find(zone);
    if (it == m_flash.end() || address >= it->second.size()) return {};
    const uint32_t n = std::min<uint32_t>(length, uint32_t(it->second.size()) - address);
    return std::vector<uint8_t>(it->second.begin() + address, it->second.begin() + address + n);
}
void SimNetCamera::writeFlash(uint32_t zone, uint32_t address, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> g(m_mutex);
    std::vector<uint8_t>& area = m_flash[zone];
    for (size_t i = 0; i < bytes.size() && address + i < area.size(); ++i) area[address + i] = bytes[i];
}
std::vector<uint8_t> SimNetCamera::uartWritten() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_uartOut;
}
void SimNetCamera::queueUart(const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_uartIn.insert(m_uartIn.end(), bytes.begin(), bytes.end());
}

void SimNetCamera::setOffline(bool on) {
    m_offline = on;
}

std::vector<std::pair<char, uint8_t>> SimNetCamera::streamCommands() const {
    std::lock_guard<std::mutex> g(m_streamMutex);
    return std::vector<std::pair<char, uint8_t>>(m_streamCommands.begin(), m_streamCommands.end());
}

void SimNetCamera::unplug() {
    m_unplugged = true;
    std::lock_guard<std::mutex> g(m_streamMutex);
    m_streaming = false;
    m_streamingNow = false;
}

void SimNetCamera::endStream() {
    std::lock_guard<std::mutex> g(m_streamMutex);
    m_streaming = false;
    m_streamingNow = false;
}

std::vector<uint8_t> SimNetCamera::expectedFrame(uint32_t fno) const {
    SimFrameFormat f;
    bool oneLevel = false;
    {
        std::lock_guard<std::mutex> g(m_streamMutex);
        f = m_sceneFormat;
        oneLevel = m_stream.oneLevel;
    }
    std::vector<uint8_t> v = FrameStream::Render(DrawnFormat(f, oneLevel), fno);
    const size_t samples = v.size();
    if (oneLevel && f.bytesPerSample == 2) {
        v.resize(2 * samples);
        Widen(v.data(), samples, f);
    }
    return v;
}

SimFrameFormat SimNetCamera::DrawnFormat(const SimFrameFormat& format, bool oneLevel) {
    SimFrameFormat f = format;
    if (oneLevel && f.bytesPerSample == 2) {
        f.bytesPerSample = 1;
        f.bitDepth = 8;
    }
    return f;
}

void SimNetCamera::Widen(uint8_t* v, size_t samples, const SimFrameFormat& format) {
    const unsigned depth = format.bitDepth > 8 ? format.bitDepth : 16;
    // From the end: sample i moves to bytes 2i and 2i + 1, never over a sample still to be read.
    for (size_t i = samples; i-- > 0;) {
        const uint32_t sample = uint32_t(v[i]) << (depth - 8);
        v[2 * i] = uint8_t(sample);
        v[2 * i + 1] = uint8_t(sample >> 8);
    }
}

namespace {

// SimNetFrameByte(f, i) = 7 f + 13 i + i / 256 (mod 256) is SimNetFrameByte(0, i + 256 m) for m = 7 f
// (mod 256): 13 x 256 m vanishes and (i + 256 m) / 256 adds m. So one run of frameBytes + 255 x 256
// bytes of frame 0's pattern holds every frame, frame f from byte 256 (7 f mod 256) on.
constexpr size_t kPatternShifts = 256;
size_t PatternOffset(uint32_t fno) {
    return 256 * ((size_t(fno) * 7) % kPatternShifts);
}

} // namespace

const uint8_t* SimNetCamera::sentFrame(uint32_t fno) {
    SentFrame& slot = m_sentFrames[fno % m_sentFrames.size()];
    if (!m_stream.scene) {
        slot.fno = fno; // resends are answered for the newest frames, as for a scene
        return m_pattern.data() + PatternOffset(fno);
    }
    if (slot.fno == fno) return slot.bytes.data();
    slot.fno = fno;
    // (The stream's lock is held: the frame is drawn with the exposure in force when it is first sent.)
    // One reading of the exposure, for the picture and the trailer alike.
    const uint32_t exposureUs = m_exposureUs.load(), gain = m_gain.load();
    if (m_stream.exposureResponse) {
        const double scale = exposureUs / 10000.0 * gain / 100.0 * 4096.0;
        m_sceneFormat.exposure = static_cast<uint32_t>(std::min(scale, 4096.0 * 4096.0));
    }
    // Drawn into the slot's memory from the pattern the renderer made once for the stream's format.
    const SimFrameFormat drawn = DrawnFormat(m_sceneFormat, m_stream.oneLevel);
    if (!m_sceneRenderer || m_sceneRenderer->format() != drawn)
        m_sceneRenderer = std::make_unique<FrameRenderer>(drawn);
    std::vector<uint8_t>& v = slot.bytes;
    const uint32_t drawnBytes = m_sceneRenderer->frameBytes();
    const bool widen = drawn.bytesPerSample != m_sceneFormat.bytesPerSample;
    const uint32_t pixels = widen ? 2 * drawnBytes : drawnBytes;
    v.resize(pixels + m_stream.trailerBytes);
    m_sceneRenderer->render(fno, v.data());
    if (widen) Widen(v.data(), drawnBytes, m_sceneFormat);
    std::fill(v.begin() + pixels, v.end(), uint8_t(0));
    if (m_stream.trailerBytes >= 4) Put32(v, v.size() - 4, fno);
    if (m_stream.trailerBytes >= 12) {
        // The exposure in force: the time 12 bytes before the end, the gain (16 bits) 8 before it.
        Put32(v, v.size() - 12, exposureUs);
        v[v.size() - 8] = uint8_t(gain);
        v[v.size() - 7] = uint8_t(gain >> 8);
    }
    return slot.bytes.data();
}

void SimNetCamera::setStream(const StreamConfig& config) {
    std::lock_guard<std::mutex> g(m_streamMutex);
    m_stream = config;
}

SimNetCamera::StreamConfig SimNetCamera::streamConfig() const {
    std::lock_guard<std::mutex> g(m_streamMutex);
    return m_stream;
}
SimFrameFormat SimNetCamera::sceneFormat() const {
    std::lock_guard<std::mutex> g(m_streamMutex);
    return m_sceneFormat;
}
void SimNetCamera::dropStreamPackets(uint32_t fno, uint32_t first, uint32_t last) {
    dropStreamRuns(fno, {{first, last}}, 1);
}
void SimNetCamera::dropStreamRuns(uint32_t fno, const std::vector<std::pair<uint32_t, uint32_t>>& runs,
                                  uint32_t sends) {
    std::lock_guard<std::mutex> g(m_streamMutex);
    m_dropFno = fno;
    m_dropSends.clear();
    for (const auto& [first, last] : runs)
        for (uint32_t p = first; p <= last; ++p) m_dropSends[p] = sends;
}
void SimNetCamera::setStreamOversize(uint32_t extraBytes) {
    std::lock_guard<std::mutex> g(m_streamMutex);
    m_oversize = extraBytes;
}
bool SimNetCamera::injectStream(const std::vector<uint8_t>& datagram) {
    std::lock_guard<std::mutex> g(m_streamMutex);
    if (m_streamHost.sin_port == 0) return false;
    sendRaw(m_streamSock, datagram, m_streamHost);
    return true;
}
sockaddr_in SimNetCamera::streamDestination() const {
    std::lock_guard<std::mutex> g(m_streamMutex);
    return m_streamHost;
}
std::vector<SimNetResend> SimNetCamera::resends() const {
    std::lock_guard<std::mutex> g(m_streamMutex);
    return std::vector<SimNetResend>(m_resends.begin(), m_resends.end());
}
void SimNetCamera::setStreamLoss(uint32_t percent, uint32_t seed) {
    std::lock_guard<std::mutex> g(m_streamMutex);
    m_streamLoss = percent;
    m_streamRandom.seed(seed);
}
void SimNetCamera::setStreamReorder(bool on) {
    std::lock_guard<std::mutex> g(m_streamMutex);
    m_streamReorder = on;
}
void SimNetCamera::setStreamDuplicate(bool on) {
    std::lock_guard<std::mutex> g(m_streamMutex);
    m_streamDuplicate = on;
}

namespace {

// The sample depth of a two-byte pixel format that a start packet names (its format byte, a
// ZECAM_PIXELFORMAT_ number); 12 for a format not listed.
struct FormatDepth {
    uint8_t format, depth;
};
constexpr FormatDepth kFormatDepths[] = {
    {ZECAM_PIXELFORMAT_RAW10, 10},   {ZECAM_PIXELFORMAT_RAW11, 11},   {ZECAM_PIXELFORMAT_RAW12, 12},
    {ZECAM_PIXELFORMAT_RAW14, 14},   {ZECAM_PIXELFORMAT_RAW16, 16},   {ZECAM_PIXELFORMAT_GMCY12, 12},
    {ZECAM_PIXELFORMAT_HDR10HL, 10}, {ZECAM_PIXELFORMAT_HDR11HL, 11}, {ZECAM_PIXELFORMAT_HDR12HL, 12},
    {ZECAM_PIXELFORMAT_HDR14HL, 14},
};
uint8_t TwoByteDepth(uint8_t format) {
    for (const FormatDepth& f : kFormatDepths)
        if (f.format == format) return f.depth;
    return 12;
}

uint32_t PayloadOfClass(uint8_t c) {
    static const uint32_t sizes[] = {8000, 1408, 4000, 8800, 6400, 8832, 3968};
    return c < 7 ? sizes[c] : 1408;
}

} // namespace

void SimNetCamera::sendPacket(uint32_t fno, uint32_t pno, bool first) {
    const uint32_t frameBytes = m_sentFrameBytes;
    const uint32_t total = (frameBytes + m_payload - 1) / m_payload;
    if (fno == m_dropFno) {
        const auto drop = m_dropSends.find(pno);
        if (drop != m_dropSends.end() && drop->second > 0) {
            --drop->second;
            return;
        }
    }
    if (first && m_streamLoss && m_streamRandom() % 100 < m_streamLoss) return;
    const uint32_t at = pno * m_payload;
    const uint32_t n = std::min(m_payload, frameBytes - at);
    if (m_batched && m_batchFno != fno) flushPackets(); // one frame's bytes held at a time
    m_batchFno = fno;
    // sendmmsg only reads the pieces.
    auto* payload = const_cast<uint8_t*>(sentFrame(fno) + at);
    if (m_padding.size() < m_oversize) m_padding.assign(m_oversize, 0);
    const int copies = m_streamDuplicate ? 2 : 1;
    for (int c = 0; c < copies; ++c) {
        if (m_batched == kSendBatch) flushPackets();
        const size_t k = m_batched++;
        uint8_t* header = m_batchHeaders[k];
        std::memset(header, 0, sizeof m_batchHeaders[k]);
        uint8_t* h = header + (m_headerSize - 16);
        h[0] = 'X';
        h[1] = 'W';
        std::memcpy(h + 4, &fno, 4);
        std::memcpy(h + 8, &pno, 4);
        std::memcpy(h + 12, &total, 4);
        iovec* pieces = &m_batchPieces[3 * k];
        pieces[0] = {header, m_headerSize};
        pieces[1] = {payload, n};
        pieces[2] = {m_padding.data(), m_oversize};
        mmsghdr& m = m_batch[k];
        m = {};
        m.msg_hdr.msg_name = &m_streamHost;
        m.msg_hdr.msg_namelen = sizeof m_streamHost;
        m.msg_hdr.msg_iov = pieces;
        m.msg_hdr.msg_iovlen = m_oversize ? 3 : 2;
    }
}

void SimNetCamera::flushPackets() {
    // The queued packets are of one frame, whose bytes stay in the buffer of sent frames until then.
    for (size_t done = 0; done < m_batched && !m_offline;) {
        const int n = ::sendmmsg(m_streamSock, &m_batch[done], unsigned(m_batched - done), MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            ++done; // this datagram cannot go: the rest still may
            continue;
        }
        done += size_t(n);
    }
    m_batched = 0;
}

void SimNetCamera::sendFrame(uint32_t fno, bool first) {
    const uint32_t total = (m_sentFrameBytes + m_payload - 1) / m_payload;
    for (uint32_t p = 0; p < total; ++p) {
        // Reordering swaps one pair of packets in twenty.
        if (m_streamReorder && p + 1 < total && m_streamRandom() % 20 == 0) {
            sendPacket(fno, p + 1, first);
            sendPacket(fno, p, first);
            ++p;
        } else {
            sendPacket(fno, p, first);
        }
        if ((p + 1) % kSendBatch == 0) {
            flushPackets();
            serveDuringFrame();
        }
    }
    flushPackets();
    auto report = Header(0, 'A', 0, 0, 30);
    Put32(report, 4, fno);
    sendRaw(m_streamSock, report, m_streamHost);
    ++m_reportsSent;
}

void SimNetCamera::onStream(const uint8_t* p, size_t n, const sockaddr_in& from) {
    if (n < 8 || p[0] != 'X' || p[1] != 'W') return;
    std::lock_guard<std::mutex> g(m_streamMutex);
    handleStream(p, n, from);
}

void SimNetCamera::serveDuringFrame() {
    if (m_unplugged || m_offline) return;
    uint8_t buffer[2048];
    for (;;) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const long n = ::recvfrom(m_streamSock, buffer, sizeof buffer, MSG_DONTWAIT | MSG_PEEK,
                                  reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 8 || buffer[0] != 'X' || buffer[1] != 'W') return;
        // Only acknowledgements and requests for frames sent before, still in the buffer of sent
        // frames (the frame being sent is not overwritten); anything else waits for the frame's end.
        const uint32_t f = Get32(buffer + 4);
        const bool kept = !m_sentFrames.empty() && m_sentFrames[f % m_sentFrames.size()].fno == f;
        if (buffer[3] != 'A' && !(buffer[3] == 'L' && n >= 16 && f != 0 && f < m_nextFrame && kept)) return;
        ::recv(m_streamSock, buffer, sizeof buffer, MSG_DONTWAIT);
        handleStream(buffer, size_t(n), from);
    }
}

void SimNetCamera::handleStream(const uint8_t* p, size_t n, const sockaddr_in& from) {
    if (p[3] == 'S' || p[3] == 'T') {
        if (m_streamCommands.size() >= kSimNetResendLog) m_streamCommands.pop_front();
        m_streamCommands.emplace_back(char(p[3]), p[2]);
    }
    // Who sent it, by byte and socket (see setStream). The stream's owner: its byte from the socket its
    // start came from. The open session: its byte from its host's address (a host's stream sockets are
    // not its command socket). The stream's session has ended when no session is open or the one open
    // is not the one its start began under.
    const Session open = session();
    const bool fromOwner = p[2] == m_streamSession && SameSocket(from, m_streamHost);
    const bool fromOpen =
        open.byte != 0 && p[2] == open.byte && from.sin_addr.s_addr == open.host.sin_addr.s_addr;
    const bool streamEnded = open.byte == 0 || m_streamOpenNumber != open.number;
    const bool ownHost = p[2] == m_streamSession && from.sin_addr.s_addr == m_streamHost.sin_addr.s_addr;
    if ((p[3] == 'A' || p[3] == 'L') && ownHost && m_streamAckHost.sin_port == 0) m_streamAckHost = from;
    // The stream's own datagrams keep its session alive while it is the session open.
    if (!streamEnded && p[2] == open.byte && (fromOwner || (ownHost && SameSocket(from, m_streamAckHost)))) {
        std::lock_guard<std::mutex> g(m_sessionMutex);
        if (m_session.number == open.number) m_session.heardMs = NowMs();
    }
    if (p[3] == 'S' && n >= 18) {
        ++m_startPackets;
        // A start repeated until the data flows changes nothing; while a session is open only its start
        // begins a stream, and takes over a running one only when that one's session has ended.
        if (m_streaming && (fromOwner || !streamEnded || !fromOpen)) return;
        if (!m_streaming && open.byte != 0 && !fromOpen) return;
        m_streamSession = p[2];
        m_streamOpenNumber = open.byte ? open.number : 0;
        m_streamHost = from;
        m_streamAckHost = sockaddr_in{};
        m_headerSize = m_config.description.headerKind ? 18 : 16;
        m_payload = PayloadOfClass(p[6]);
        m_nextFrame = 1;
        m_sentFrameBytes = m_stream.frameBytes;
        if (m_stream.scene) {
            // The geometry of the start packet: its ROI (left, top, width and height at 8, 10, 12 and 14)
            // or its resolution. The ROI is a window read out of the resolution's image: the frame shows
            // the part of the scene under it, as a sensor's window does.
            const auto& list = m_config.description.resolutions;
            const SimNetResolution& r = list[p[4] < list.size() ? p[4] : 0];
            const uint32_t roiLeft = p[8] | p[9] << 8, roiTop = p[10] | p[11] << 8;
            const uint32_t roiWidth = p[12] | p[13] << 8, roiHeight = p[14] | p[15] << 8;
            const bool roi = roiWidth && roiHeight;
            m_sceneFormat = m_stream.format;
            m_sceneFormat.width = roi ? roiWidth : r.width;
            m_sceneFormat.height = roi ? roiHeight : r.height;
            if (roi && roiLeft + roiWidth <= r.width && roiTop + roiHeight <= r.height) {
                m_sceneFormat.sensorWidth = r.width;
                m_sceneFormat.sensorHeight = r.height;
                m_sceneFormat.windowLeft = roiLeft;
                m_sceneFormat.windowTop = roiTop;
            }
            m_sceneFormat.bytesPerSample = p[5] ? 2 : 1;
            m_sceneFormat.bitDepth = p[5] ? TwoByteDepth(p[7]) : 8;
            m_sentFrameBytes = m_sceneFormat.width * m_sceneFormat.height * m_sceneFormat.bytesPerSample +
                               m_stream.trailerBytes;
        } else {
            m_pattern.resize(m_sentFrameBytes + 256 * (kPatternShifts - 1));
            for (size_t i = 0; i < m_pattern.size(); ++i) m_pattern[i] = SimNetFrameByte(0, i);
        }
        // The newest frames, about 64 MB of them (4 to 16), are kept for resends.
        const size_t keep = std::clamp<size_t>((64u << 20) / std::max(1u, m_sentFrameBytes), 4, 16);
        m_sentFrames.assign(keep, SentFrame{});
        m_streaming = true;
        m_streamingNow = true;
    } else if (p[3] == 'T') {
        // The owner's stop; once its session has ended, the open session's, or one of the ended session's
        // byte from its host (which ends a stream it could not stop from a socket it has since closed).
        if (!fromOwner && !(streamEnded && (fromOpen || ownHost))) return;
        m_streaming = false;
        m_streamingNow = false;
    } else if ((p[3] == 'A' || p[3] == 'L') && !ownHost) {
        // Another client's acknowledgement or resend request is not for this stream.
        return;
    } else if (p[3] == 'A') {
        m_lastAck = Get32(p + 4);
        m_maxAck = std::max(m_maxAck.load(), m_lastAck.load());
        ++m_acks;
    } else if (p[3] == 'L' && n >= 16) {
        ++m_resendRequests;
        SimNetResend request;
        request.fno = Get32(p + 4);
        request.multi = n >= 72;
        if (request.multi) {
            for (int i = 0; i < 8; ++i) {
                const uint32_t first = Get32(p + 8 + 8 * i), last = Get32(p + 12 + 8 * i);
                if (first != 0xFFFFFFFF) request.ranges.emplace_back(first, last);
            }
        } else {
            request.ranges.emplace_back(Get32(p + 8), Get32(p + 12));
        }
        if (m_resends.size() >= kSimNetResendLog) m_resends.pop_front();
        m_resends.push_back(request);
        const uint32_t fno = request.fno;
        if (fno == 0 || fno >= m_nextFrame) return;
        const uint32_t total = (m_sentFrameBytes + m_payload - 1) / m_payload;
        for (auto [first, last] : request.ranges) {
            if (first == 0 && last == 0) last = total - 1; // the whole frame
            for (uint32_t q = first; q <= last && q < total; ++q) sendPacket(fno, q, false);
        }
        flushPackets();
    }
}

void SimNetCamera::streamLoop() {
    uint8_t buffer[2048];
    uint64_t nextDue = 0, nextReport = 0;
    while (m_running) {
        pollfd fd{m_streamSock, POLLIN, 0};
        ::poll(&fd, 1, 1);
        for (;;) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const long n = ::recvfrom(m_streamSock, buffer, sizeof buffer, MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0) break;
            if (!m_unplugged && !m_offline) onStream(buffer, size_t(n), from);
        }
        std::lock_guard<std::mutex> g(m_streamMutex);
        if (!m_streaming) continue;
        // While no frame is due the camera repeats its newest frame report every 50 ms, so that a
        // host that lost the last packets of the last frame (or the report itself) still learns of
        // it and asks again.
        if (m_nextFrame > 1 && NowMs() >= nextReport) {
            auto report = Header(0, 'A', 0, 0, 30);
            Put32(report, 4, m_nextFrame - 1);
            sendRaw(m_streamSock, report, m_streamHost);
            ++m_reportsSent;
            nextReport = NowMs() + 50;
        }
        if (NowMs() < nextDue) continue;
        if (m_stream.maxFrames && m_nextFrame > m_stream.maxFrames) continue;
        if (m_stream.ackWindow && m_nextFrame > m_lastAck + m_stream.ackWindow) continue;
        m_sentAt[m_nextFrame % 64] = uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                                                  std::chrono::steady_clock::now().time_since_epoch())
                                                  .count());
        nextDue = NowMs() + m_stream.intervalMs; // frame starts are intervalMs apart
        sendFrame(m_nextFrame, true);
        nextReport = NowMs() + 50;
        ++m_nextFrame;
        ++m_framesSent;
    }
}

} // namespace zecam::sim
