#include "net/gmngr.h"

#include "api/core/dllcfg.h"
#include "api/core/log.h"
#include "net/gdiscovery.h"
#include "net/gsock.h"
#include "net/gwake.h"

#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/permissions.hpp>
#include <boost/interprocess/shared_memory_object.hpp>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/random.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bip = boost::interprocess;

namespace zecam {

const char* const kGSessionShmName = "{7c494dbc-b9b8-4e42-89ed-157256c67516}";
std::atomic<GMngr*> gigeManager{nullptr};

namespace {

constexpr uint32_t kDiscoveryMs = 1000;
constexpr uint32_t kSilenceMs = 3000;
constexpr uint32_t kStallMs = 1500;
constexpr uint32_t kStatMs = 60000;
// Owner-only: other users' processes fall back to a counter of their own instead of sharing (and
// being able to disturb) this one.
constexpr unsigned kShmMode = 0600;

std::atomic<int> g_onceFlag{0};

// A start for a session counter: random where the system gives it (getrandom), else the process id and
// the clock; never 0.
uint32_t CounterStart() {
    uint32_t start = 0;
    if (::getrandom(&start, sizeof start, GRND_NONBLOCK) != ssize_t(sizeof start)) {
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        start = uint32_t(::getpid()) * 2654435761u ^ uint32_t(now) ^ uint32_t(uint64_t(now) >> 32);
    }
    return start ? start : 1;
}

std::string SpeedText(uint32_t speed) {
    char text[32] = {};
    if (speed > 999)
        std::snprintf(text, sizeof text, "%.1fG", speed / 1000.0);
    else if (speed > 0)
        std::snprintf(text, sizeof text, "%dM", int(speed));
    return text;
}

} // namespace

GMngr::GMngr(std::unique_ptr<NetPlatform> platform, Hotplug callback, const char* shmName)
    : m_platform(std::move(platform)), m_callback(std::move(callback)), m_hasCallback(bool(m_callback)),
      m_wake(std::make_shared<GWake>()) {
    m_timeout = g_dllcfg.GvcpTimeout >= 20 ? g_dllcfg.GvcpTimeout : 40;
    m_retries = g_dllcfg.GvcpRetry >= 2 ? g_dllcfg.GvcpRetry : 4;
    // The shared object is owner-only: a process of another user cannot open it. Such a process shares
    // a counter of its user's own instead, so that its user's programs still draw different session
    // bytes; where that fails too, the process counts alone from a start of its own.
    // Programs that share no counter (other users', other hosts', containers with a /dev/shm of their
    // own) must not all begin at session 1, or a camera that knows a repeated open by its session byte
    // alone takes the second program's open for the first's: a counter found at 0 (made just now) is
    // moved to a random start (CounterStart) by whichever program finds it so first, and one counting
    // alone starts there as well. Two such programs then draw different first bytes but for one chance
    // in 255.
    const std::string own = std::string(shmName) + ".uid" + std::to_string(unsigned(::geteuid()));
    for (const char* name : {shmName, own.c_str()}) {
        try {
            bip::permissions perm(kShmMode);
            m_shm =
                std::make_unique<bip::shared_memory_object>(bip::open_or_create, name, bip::read_write, perm);
            m_shm->truncate(sizeof(uint32_t));
            m_region = std::make_unique<bip::mapped_region>(*m_shm, bip::read_write);
            m_counter = static_cast<uint32_t*>(m_region->get_address());
            break;
        } catch (const std::exception& e) {
            ZLOG_E("%s: shm exception, %s", "GMngr", e.what());
            m_region.reset();
            m_shm.reset();
        }
    }
    if (m_counter) {
        uint32_t fresh = 0;
        __atomic_compare_exchange_n(m_counter, &fresh, CounterStart(), false, __ATOMIC_SEQ_CST,
                                    __ATOMIC_SEQ_CST);
    } else {
        m_fallback = CounterStart();
        m_counter = &m_fallback;
    }
    ZLOG_D("%s: ok, sid = %u", "GMngr", sessionCount());
}

GMngr::~GMngr() {
    ZLOG_D("%s: <--", "~GMngr");
    m_running = false;
    m_wake->post();
    if (m_thread.joinable()) m_thread.join();
    abandon();
    // The loop has ended: it is the only writer of the map, so it is read here without the lock (the
    // manager's mutex is never held with a camera's).
    for (auto& c : m_cameras) c.second->abandon();
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_cameras.clear();
    }
    m_region.reset();
    m_shm.reset();
    for (auto& a : m_adapters) {
        if (a->recvSock != a->sendSock) sockclose(a->recvSock);
        sockclose(a->sendSock);
    }
    ZLOG_D("%s: -->", "~GMngr");
}

bool GMngr::startLoop() {
    return m_platform->startThread(m_thread, [this] { loop(); });
}

bool GMngr::setCallbackIfNone(const Hotplug& callback) {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!callback || m_hasCallback) return false;
    m_callback = callback;
    m_hasCallback = true;
    return true;
}

uint32_t GMngr::sessionCount() const {
    return __atomic_load_n(m_counter, __ATOMIC_SEQ_CST);
}

uint8_t GMngr::nextSessionByte() {
    for (;;) {
        const uint32_t v = __atomic_add_fetch(m_counter, 1u, __ATOMIC_SEQ_CST);
        if (v & 0xFF) return uint8_t(v);
    }
}

bool GMngr::addCamera(const std::shared_ptr<GCam>& cam) {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_cameras.emplace(cam->sid, cam).second;
}

bool GMngr::replaceCamera(const std::shared_ptr<GCam>& stale, const std::shared_ptr<GCam>& cam) {
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto it = m_cameras.find(cam->sid);
    if (it == m_cameras.end() || it->second != stale || stale->eng() || stale->session != 0) return false;
    it->second = cam;
    return true;
}

void GMngr::noteUnendedStream(const std::string& sid, uint8_t session) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_unendedStreams[sid] = session;
}

uint8_t GMngr::takeUnendedStream(const std::string& sid) {
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto it = m_unendedStreams.find(sid);
    if (it == m_unendedStreams.end()) return 0;
    const uint8_t session = it->second;
    m_unendedStreams.erase(it);
    return session;
}

void GMngr::noteUnclosedSession(const std::string& sid, uint8_t session) {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (session != 0)
        m_unclosedSessions[sid] = session;
    else
        m_unclosedSessions.erase(sid);
}

uint8_t GMngr::unclosedSession(const std::string& sid) {
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto it = m_unclosedSessions.find(sid);
    return it == m_unclosedSessions.end() ? 0 : it->second;
}

void GMngr::scan() {
    m_scanned = true;
    const std::vector<GIfRecord> found = m_platform->adapters();
    ZLOG_D("%s: %u", "enum_adapter", unsigned(found.size()));
    for (const GIfRecord& r : found) {
        auto a = std::make_unique<GAdapter>();
        a->address = SockAddr(r.address, 0);
        std::memcpy(a->mac, r.mac, 6);
        a->index = r.index;
        a->mtu = r.mtu;
        a->ifname = r.name;
        a->addressText = SockText(r.address);
        a->broadcastDest = SockAddr(m_platform->broadcastAddress(), m_platform->discoveryPort());
        // One socket receives both the broadcast-answered discovery replies (sent back by unicast) and
        // the replies to manager commands: a socket bound to the broadcast address would never see
        // unicast replies, and binding to an interface needs privileges.
        int sock = socksetopt(true);
        if (sock < 0) continue;
        const int on = 1;
        if (::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
            ZLOG_E("%s: errno = %u", "socksetopt", unsigned(errno));
        if (::bind(sock, reinterpret_cast<const sockaddr*>(&a->address), sizeof a->address) != 0) {
            ZLOG_E("%s: errno = %u", "socknew", unsigned(errno));
            sockclose(sock);
            continue;
        }
        a->sendSock = a->recvSock = sock;
        ZLOG_D("%s: %s, mtu = %d, speed = %s, ifindex = %d, ifname = %s", "initloop", a->addressText.c_str(),
               int(a->mtu), SpeedText(a->speed).c_str(), int(a->index), a->ifname.c_str());
        m_adapters.push_back(std::move(a));
    }
    broadcastDiscovery(m_platform->nowMs());
}

void GMngr::broadcastDiscovery(uint32_t now) {
    GPacket packet;
    GBuildDiscovery(packet);
    for (auto& a : m_adapters) {
        if (socksendto(a->sendSock, packet.data, packet.length, a->broadcastDest) > 0) {
            ++a->sent;
            if (a->sent % 10 == 0)
                ZLOG_V("%s: %s, send = %d, recv = %d", "broadcast", a->addressText.c_str(), int(a->sent),
                       int(a->received));
        }
    }
    m_lastDiscovery = now;
}

void GMngr::loop() {
    ZLOG_D("%s: <--", "loop");
    if (!m_scanned) scan();
    while (m_running) pass();
    ZLOG_D("%s: -->", "loop");
}

void GMngr::pass(int selectMs) {
    fd_set readable;
    FD_ZERO(&readable);
    int top = -1;
    auto watch = [&](int fd) {
        if (fd < 0 || fd >= FD_SETSIZE) return;
        FD_SET(fd, &readable);
        top = std::max(top, fd);
    };
    watch(m_wake->fd());
    for (auto& a : m_adapters) watch(a->recvSock);
    for (auto& c : m_cameras) watch(c.second->sock);
    timeval tv{0, selectMs * 1000};
    const int ready = ::select(top + 1, &readable, nullptr, nullptr, &tv);
    if (!m_running) return;
    uint32_t now = m_platform->nowMs();
    next(now);
    for (auto& c : m_cameras) c.second->next(now);
    auto isReady = [&](int fd) { return ready > 0 && fd >= 0 && fd < FD_SETSIZE && FD_ISSET(fd, &readable); };
    if (isReady(m_wake->fd())) m_wake->drain();

    unsigned changes = 0;
    for (auto& a : m_adapters)
        if (isReady(a->recvSock)) readAdapter(*a, now, changes);
    uint8_t buffer[kGMaxDatagram];
    for (auto& c : m_cameras) {
        GCam& cam = *c.second;
        if (!isReady(cam.sock)) continue;
        for (;;) {
            // The camera answers from the address and command port it was found at: a datagram from any
            // other socket (another program, another host) is not its answer, event or notification.
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const long n = ::recvfrom(cam.sock, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from),
                                      &fromLength);
            if (n < 4) break;
            if (from.sin_addr.s_addr != cam.unicast.sin_addr.s_addr || from.sin_port != cam.unicast.sin_port)
                continue;
            if (!cam.onread(buffer, size_t(n), now)) break;
        }
    }
    checkCameras(now, changes);
    if (changes) {
        ZLOG_D("%s", "hotplug");
        Hotplug callback;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            callback = m_callback;
        }
        if (callback) callback();
    }
    if (now - m_lastDiscovery >= kDiscoveryMs) broadcastDiscovery(now);
    if (checkTimeout(now)) next(now);
}

void GMngr::readAdapter(GAdapter& adapter, uint32_t now, unsigned& changes) {
    uint8_t buffer[kGMaxDatagram];
    for (;;) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const long n = ::recvfrom(adapter.recvSock, buffer, sizeof buffer, 0,
                                  reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 4) break;
        if (!GAcceptOnAdapter(buffer, size_t(n))) {
            if (GHasMagic(buffer, size_t(n))) ++adapter.received;
            continue;
        }
        ++adapter.received;
        const GHeader h = GHeader::read(buffer);
        if (h.type == kGWait) {
            wait(h.seq, h.para, now);
            next(now);
        } else if (h.type == kGRes) {
            res(buffer, size_t(n), now);
            next(now);
        } else if (h.type == kGDiscovery) {
            if (discovery(*this, buffer + 4, size_t(n) - 4, adapter, from, now)) ++changes;
        }
    }
}

void GMngr::checkCameras(uint32_t now, unsigned& changes) {
    for (auto it = m_cameras.begin(); it != m_cameras.end();) {
        GCam& cam = *it->second;
        if (!cam.eng() && cam.session == 0 && now - cam.lastRecv > kSilenceMs) {
            ZLOG_D("%s: disconnect, sid = %s", "timeout", cam.sid.c_str());
            cam.abandon(); // nobody sends its commands any more
            std::lock_guard<std::mutex> guard(m_mutex);
            it = m_cameras.erase(it);
            ++changes;
            continue;
        }
        const auto engine = cam.eng();
        if (engine.get() != cam.ackEngine) {
            // Each stream is watched from its own start: a mark left by an earlier stream (or none) would
            // report a stream that has only just begun as stalled.
            cam.ackEngine = engine.get();
            cam.ackMark = engine ? engine->ackcount() : 0;
            cam.ackMarkTime = now;
            cam.stall.restart(now, engine ? engine->newestfno() : 0);
            cam.gone = false;
        }
        if (engine) {
            const uint32_t margin = kStallMs + g_dllcfg.GvspBlock;
            if (now - cam.ackMarkTime > margin) {
                const uint32_t count = engine->ackcount();
                // A camera that still answers on its control channel (discovery, commands) is there: its
                // stream stands still because this host, loaded, did not read it in time, or the camera
                // paused; only a camera silent on both is gone (a stream that stays still for long is
                // checkStall's). Silent means as long as a camera without a stream is given before it is
                // dropped: discovery asks once a second, and a loaded host may take one answer late.
                const bool silent = now - cam.lastRecv > std::max(margin, kSilenceMs);
                if (count != cam.ackMark) {
                    cam.ackMark = count;
                    cam.ackMarkTime = now;
                } else if (!cam.gone && silent && g_dllcfg.GvspBlock == 0) {
                    ZLOG_E(
                        "%s: disconnect, newtick = %u, engtick = %u, delta = %u, newack = %u, lastack = %u",
                        "timeout", now, cam.ackMarkTime, now - cam.ackMarkTime, count, cam.ackMark);
                    cam.gone = true;
                    if (const uint8_t session = cam.session) noteUnendedStream(cam.sid, session);
                    cam.event(EvtDisconnected, 0, nullptr);
                }
            }
            checkStall(cam, *engine, now);
            if (!cam.gone && LogDebugOn() && now - cam.lastStat > kStatMs) {
                cam.lastStat = now;
                engine->logstat();
            }
        }
        if (cam.hasPending()) {
            if (cam.checkTimeout(now)) cam.next(now);
        } else {
            cam.heartbeat(now);
        }
        ++it;
    }
}

void GMngr::checkStall(GCam& cam, const GEngLink& engine, uint32_t now) {
    const uint32_t fno = engine.newestfno();
    const uint32_t period = engine.framePeriodMs();
    // A paused stream, or one whose frames come only on triggers, is watched afresh when it runs on.
    if (cam.stall.follow(now, fno, !engine.paused() && period != kGFramesOnTrigger)) return;
    // A camera gone was reported as such; under simulated blackouts a stream stands still at times.
    if (cam.gone || g_dllcfg.GvspBlock != 0) return;
    // Frames the engine finished are still on their way to the caller: the host is behind, not the camera,
    // and the stall is told only after they reached it.
    if (engine.framesHeld()) {
        cam.stall.held(now);
        return;
    }
    if (!cam.stall.due(now, period)) return;
    // The camera answers but makes no frames for this host (its stream stopped, stands still, or went
    // elsewhere): the caller is told once, until a frame comes again.
    ZLOG_E("%s: no frame, sid = %s, fno = %u, delta = %u, period = %u", "stall", cam.sid.c_str(), fno,
           cam.stall.since(now), period);
    cam.event(EvtNoFrameTimeout, 0, nullptr);
}

HRESULT GMngr::put(const std::shared_ptr<GCmd>& cmd, const GCam& cam) {
    bool known = false;
    for (auto& a : m_adapters) known = known || a.get() == cam.adapter;
    if (!known || !cam.adapter) return ZECAM_E_INVALIDARG;
    uint32_t v1 = 0;
    uint16_t v2 = 0;
    std::memcpy(&v1, cam.adapter->mac, 4);
    std::memcpy(&v2, cam.adapter->mac + 4, 2);
    cmd->value1 = v1;
    cmd->value2 = v2;
    cmd->type = kGPut;
    cmd->flag = 0;
    const uint16_t queueTimeout = m_timeout;
    if (cmd->timeout == 0) cmd->timeout = uint16_t(GSlowMode() ? queueTimeout * 2 : queueTimeout);
    const uint32_t waitTime = uint32_t(GEffectiveRetries(m_retries)) * cmd->timeout + 40;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        GAttachResult(*cmd, waitTime, m_waitCapMs);
        cmd->seq = ++m_seq;
        m_queue.push_back(cmd);
    }
    ZLOG_V("%s: seq = 0x%08x, para = 0x%08x, val = [%d, %d], timeout = %hu, retry = %hu, sendtime = %hu, "
           "waittime = %u",
           "put", cmd->seq, cmd->para, int(cmd->value1), int(cmd->value2), cmd->timeout, m_retries.load(),
           cmd->resend, waitTime);
    m_wake->post();
    return waitres(*cmd, waitTime);
}

void GMngr::putEvery(const std::shared_ptr<GCmd>& cmd) {
    cmd->value1 = 0; // no adapter MAC: every adapter
    cmd->value2 = 0;
    cmd->type = kGPut;
    cmd->flag = 0;
    if (cmd->timeout == 0) cmd->timeout = uint16_t(GSlowMode() ? m_timeout.load() * 2 : m_timeout.load());
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        cmd->seq = ++m_seq;
        m_queue.push_back(cmd);
    }
    ZLOG_V("%s: seq = 0x%08x, para = 0x%08x, val = [%d, %d]", "put", cmd->seq, cmd->para, int(cmd->value1),
           int(cmd->value2));
    m_wake->post();
}

void GMngr::next(uint32_t now) {
    while (!m_pending) {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            if (m_queue.empty()) return;
            m_pending = m_queue.front();
            m_queue.pop_front();
        }
        m_pending->lastSend = m_pending->firstSend = now;
        if (m_pending->para >= kGParaPseudo) {
            completeLocked(*m_pending, ZECAM_S_OK);
            retire();
            continue;
        }
        req(*m_pending);
        return;
    }
}

void GMngr::resendPending() {
    if (m_pending) req(*m_pending);
}

void GMngr::req(GCmd& cmd) {
    GPacket packet;
    if (GBuildManagerCommand(cmd.seq, cmd.para, cmd.payload.data(), cmd.payload.size(), packet) < 0) {
        ZLOG_E("%s: para = 0x%08x, len = %u, refused", "req", cmd.para, unsigned(cmd.payload.size()));
        completeLocked(cmd, ZECAM_E_INVALIDARG);
        retire();
        return;
    }
    uint8_t mac[6];
    std::memcpy(mac, &cmd.value1, 4);
    std::memcpy(mac + 4, &cmd.value2, 2);
    static const uint8_t zero[6] = {};
    const bool every = std::memcmp(mac, zero, 6) == 0;
    for (auto& a : m_adapters) {
        if (!every && std::memcmp(a->mac, mac, 6) != 0) continue;
        for (uint16_t i = 0; i < cmd.resend; ++i)
            if (socksendto(a->sendSock, packet.data, packet.length, a->broadcastDest) > 0) ++a->sent;
    }
}

int gige_init(const char* options, GMngr::Hotplug callback) {
    int expected = 0;
    if (!g_onceFlag.compare_exchange_strong(expected, 1)) {
        GMngr* m = gigeManager.load();
        return m && m->setCallbackIfNone(callback) ? 0 : 1;
    }
    ZLOG_D("%s: opt = %s", "gige_init", options ? options : "");
    ZLOG_D("%s: resendTrigger = %hu, timeout = %hu, retry = %hu", "ginit", g_dllcfg.GvcpResendTrigger,
           g_dllcfg.GvcpTimeout, g_dllcfg.GvcpRetry);
    auto m = std::make_unique<GMngr>(TakeDefaultNetPlatform(), std::move(callback));
    if (!m->startLoop()) {
        // Without its loop thread the manager would never discover or answer anything.
        ZLOG_E("%s: loop thread not started", "gige_init");
        return 1;
    }
    gigeManager = m.release();
    return 0;
}

void gige_fini() {
    GMngr* m = gigeManager.exchange(nullptr);
    if (!m) return;
    ZLOG_D("%s", "gige_fini");
    delete m;
}

} // namespace zecam
