/*
 * Carries commands to a camera over datagrams and handles what it sends back. put and getAs give a
 * command a sequence number, queue it and wake the network loop; next takes one command at a time
 * into m_pending and req sends it. onread sorts incoming packets into answers, events and
 * notifications, and answers let next go on to the following command. m_mutex guards the queue,
 * the sequence counter and the value cache, while each waiting command has a result object with
 * its own mutex.
 */
#include "net/gcam.h"

#include "api/core/dllcfg.h"
#include "api/core/log.h"
#include "net/gsock.h"
#include "net/gwake.h"

#include <cstring>
#include <sched.h>

namespace zecam {

namespace {

constexpr uint32_t kHeartbeatMs = 500;
constexpr uint32_t kWaitSlackMs = 40;

// The caller's wait has to cover all the tries plus some slack: with a timeout of 40 ms and 4
// effective retries it is 40 * 4 + 40 = 200 ms.
uint32_t WaitTime(uint16_t timeout, uint16_t retries) {
    return uint32_t(timeout) * GEffectiveRetries(retries) + kWaitSlackMs;
}

// The sum is formed in 32 bits but returned in 16, so the total, doubled in slow mode, has to stay
// below 65536 ms.
uint16_t CommandTimeout(uint16_t extra, uint16_t queueTimeout) {
    const uint32_t t = uint32_t(extra) + queueTimeout;
    return uint16_t(GSlowMode() ? t * 2 : t);
}

} // namespace

GEngLink::~GEngLink() = default;

GCam::GCam(std::shared_ptr<GWake> wake, uint32_t now) : lastRecv(now), m_wake(std::move(wake)) {
    // Configured values that are too small are replaced by the default, not raised to the limit: a
    // timeout of 10 becomes 40, and a retry count of 1 becomes 4.
    m_timeout = g_dllcfg.GvcpTimeout >= 20 ? g_dllcfg.GvcpTimeout : 40;
    m_retries = g_dllcfg.GvcpRetry >= 2 ? g_dllcfg.GvcpRetry : 4;
}

GCam::~GCam() {
    ZLOG_D("%s: sid = %s", "~GCam", sid.c_str());
    sockclose(sock);
}

HRESULT GCam::put(const std::shared_ptr<GCmd>& cmd, bool wait, uint16_t extraTimeout) {
    const bool coalescing = GIsCoalescing(cmd->para);
    cmd->expected = 0;
    cmd->timeout = CommandTimeout(extraTimeout, m_timeout);
    // Only a trigger is sent several times in a row, and only when cmdSeq is set and the
    // configured count is at least 2.
    cmd->resend = (g_dllcfg.GvcpResendTrigger >= 2 && cmd->para == kGParaTrigger && cmdSeq)
                      ? g_dllcfg.GvcpResendTrigger
                      : 1;
    cmd->type = kGPut;
    cmd->flag = session;
    const uint32_t waitTime = WaitTime(cmd->timeout, m_retries);
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (coalescing) {
            // A newer value replaces older ones still queued at the tail: 10, 20, 30 put in quick
            // succession leave just 30. The loop stops at another parameter, which preserves the
            // order between parameters, and at a command with a result, because a caller is
            // waiting for it.
            while (!m_queue.empty() && m_queue.back()->para == cmd->para && !m_queue.back()->res)
                m_queue.pop_back();
        }
        cmd->seq = ++m_seq;
        // The result must be attached before the command is queued, since next may take it as soon
        // as the lock is released and treats a command without one as having no waiter.
        if (wait) GAttachResult(*cmd, waitTime, m_waitCapMs);
        m_queue.push_back(cmd);
    }
    ZLOG_V("%s: seq = 0x%08x, para = 0x%08x, val = [%d, %d], timeout = %hu, retry = %hu, sendtime = %hu, "
           "waittime = %u",
           "put", cmd->seq, cmd->para, int(cmd->value1), int(cmd->value2), cmd->timeout, m_retries.load(),
           cmd->resend, waitTime);
    m_wake->post();
    return wait ? waitres(*cmd, waitTime) : ZECAM_S_OK;
}

HRESULT GCam::get(uint32_t para, uint32_t value1, uint32_t value2, uint64_t extra, std::vector<uint8_t>& out,
                  uint16_t expectedSize, uint16_t extraTimeout) {
    return getAs(session, para, value1, value2, extra, out, expectedSize, extraTimeout);
}

// Same path as put, but the session flag comes from the caller, which lets closeSession address a
// session other than this object's own. It always waits, and a failed wait returns before out is
// touched.
HRESULT GCam::getAs(uint8_t flag, uint32_t para, uint32_t value1, uint32_t value2, uint64_t extra,
                    std::vector<uint8_t>& out, uint16_t expectedSize, uint16_t extraTimeout) {
    auto cmd = std::make_shared<GCmd>();
    cmd->para = para;
    cmd->value1 = value1;
    cmd->value2 = value2;
    cmd->extra = extra;
    cmd->type = kGGet;
    cmd->flag = flag;
    cmd->expected = expectedSize;
    cmd->timeout = CommandTimeout(extraTimeout, m_timeout);
    const uint32_t waitTime = WaitTime(cmd->timeout, m_retries);
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        cmd->seq = ++m_seq;
        GAttachResult(*cmd, waitTime, m_waitCapMs);
        m_queue.push_back(cmd);
    }
    ZLOG_V("%s: seq = 0x%08x, para = 0x%08x, val = [%d, %d], timeout = %hu, retry = %hu, resend = %hu, "
           "waittime = %u",
           "get", cmd->seq, para, int(value1), int(value2), cmd->timeout, m_retries.load(), cmd->resend,
           waitTime);
    m_wake->post();
    const HRESULT hr = waitres(*cmd, waitTime);
    if (hr < 0) return hr;
    std::vector<uint8_t> data;
    {
        // The receiving side writes the payload under this same mutex, so it is moved out under
        // the lock and decoded afterwards.
        std::lock_guard<std::mutex> guard(cmd->res->mutex);
        data = std::move(cmd->payload);
    }
    return GGetAnswer(para, value1, data, out);
}

HRESULT GCam::closeSession(uint8_t other) {
    std::vector<uint8_t> answer;
    return getAs(other, kGParaClose, 0, 0, 0, answer, 0xFFFF, 0);
}

HRESULT GCam::putValue(GCam* cam, uint32_t para, uint32_t value) {
    if (!cam) return ZECAM_E_UNEXPECTED;
    if (para >= kGParaEngine) {
        if (auto eng = cam->eng()) eng->put(para, value);
        return ZECAM_S_OK;
    }
    auto cmd = std::make_shared<GCmd>();
    cmd->para = para;
    cmd->value1 = value;
    return cam->put(cmd, true);
}

HRESULT GCam::putPair(GCam* cam, uint32_t para, uint32_t value1, uint32_t value2, uint64_t extra) {
    if (!cam) return ZECAM_E_UNEXPECTED;
    auto cmd = std::make_shared<GCmd>();
    cmd->para = para;
    cmd->value1 = value1;
    cmd->value2 = value2;
    cmd->extra = extra;
    return cam->put(cmd, true);
}

HRESULT GCam::putBytes(GCam* cam, uint32_t para, uint32_t value, const void* bytes, int length) {
    if (!cam) return ZECAM_E_UNEXPECTED;
    if (!bytes) return ZECAM_E_INVALIDARG;
    // A negative length means a null-terminated string, sent without its terminator.
    const size_t n = length < 0 ? std::strlen(static_cast<const char*>(bytes)) : size_t(length);
    auto cmd = std::make_shared<GCmd>();
    cmd->para = para;
    cmd->value1 = value;
    const auto* b = static_cast<const uint8_t*>(bytes);
    cmd->payload.assign(b, b + n);
    return cam->put(cmd, true);
}

bool GCam::cachedValue(uint32_t para, uint64_t& value) {
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto it = m_cache.find(para);
    if (it == m_cache.end()) return false;
    value = it->second;
    return true;
}

void GCam::next(uint32_t now) {
    heartbeat(now);
    // One command is outstanding at a time. The loop goes on only while commands finish locally,
    // where req returns true; once a packet is sent, it returns and waits for the answer.
    while (!m_pending) {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            if (m_queue.empty()) return;
            m_pending = m_queue.front();
            m_queue.pop_front();
            // Coalesces again at the head, because commands may have queued up behind one another
            // while an earlier one was pending.
            if (GIsCoalescing(m_pending->para) && !m_pending->res) {
                while (!m_queue.empty() && m_queue.front()->para == m_pending->para &&
                       !m_queue.front()->res) {
                    m_pending = m_queue.front();
                    m_queue.pop_front();
                }
            }
        }
        m_pending->lastSend = m_pending->firstSend = now;
        if (!req(*m_pending)) return;
    }
}

// Returns true when the command is finished without an answer, and false when it was sent and
// stays pending. Parameters from kGParaPseudo up are instructions to this object and never reach
// the network.
bool GCam::req(GCmd& cmd) {
    if (cmd.para >= kGParaPseudo) {
        if (cmd.para == kGParaCancel) {
            cancelQueued();
        } else if (cmd.para == kGParaGvcpTimeout) {
            m_timeout = uint16_t(cmd.value1);
            ZLOG_D("%s: gvcptimeout = %hu", "req", m_timeout.load());
        } else if (cmd.para == kGParaGvcpRetry) {
            g_dllcfg.GvcpRetry = uint16_t(cmd.value1);
            ZLOG_D("%s: gvcpretry = %hu", "req", g_dllcfg.GvcpRetry);
        }
        completeLocked(cmd, ZECAM_S_OK);
        retire();
        return true;
    }
    GPacket packet;
    const HRESULT hr = GBuildCommand(cmd.body(), packet);
    if (hr < 0) {
        // A payload larger than its packet form is refused, never cut or sent past the buffer.
        ZLOG_E("%s: seq = 0x%08x, para = 0x%08x, len = %u, refused", "req", cmd.seq, cmd.para,
               unsigned(cmd.payload.size()));
        completeLocked(cmd, hr);
        retire();
        return true;
    }
    if (cmd.para == kGParaOpen || cmd.para == kGParaClose)
        ZLOG_D("%s: %s, sid = %s", "req", cmd.para == kGParaOpen ? "open" : "close", sid.c_str());
    else
        ZLOG_V("%s: seq = 0x%08x, para = 0x%08x, retry = %hu", "req", cmd.seq, cmd.para, cmd.retry.load());
    const bool toUnicast = cmd.para == kGParaOpen || cmd.para == kGParaMac || cmd.para == kGParaIpConfig;
    // The copies carry the same sequence number, being the same packet; yielding in between spaces
    // them out slightly.
    for (uint16_t i = 0; i < cmd.resend; ++i) {
        if (i) sched_yield();
        send(packet.data, packet.length, toUnicast ? unicast : broadcast);
    }
    return false;
}

void GCam::resendPending() {
    if (m_pending) req(*m_pending);
}

void GCam::send(const uint8_t* data, size_t length, const sockaddr_in& to) {
    if (sock >= 0) socksendto(sock, data, length, to);
}

void GCam::cancelQueued() {
    std::lock_guard<std::mutex> guard(m_mutex);
    for (auto& cmd : m_queue) {
        // Waiting callers are released with a timeout at once instead of sitting out their full
        // wait; commands without a waiter are simply dropped.
        if (!cmd->res) continue;
        ZLOG_E("%s: result = 0x%08x", "gres_res", unsigned(ZECAM_E_TIMEOUT));
        cmd->res->complete(ZECAM_E_TIMEOUT);
    }
    m_queue.clear();
}

void GCam::heartbeat(uint32_t now) {
    // The unsigned difference stays correct when the millisecond counter wraps around.
    if (session == 0 || heartbeatFlag == 0 || now - lastHeartbeat <= kHeartbeatMs) return;
    lastHeartbeat = now;
    GPacket packet;
    GBuildHeartbeat(session, packet);
    send(packet.data, packet.length, unicast);
    send(packet.data, packet.length, broadcast);
}

bool GCam::onread(const uint8_t* p, size_t length, uint32_t now) {
    // Simulated packet loss: a dropped packet does not refresh lastRecv, so it looks as if nothing
    // had arrived.
    if (lossThreshold != 0 && lossGenerator && lossGenerator() < lossThreshold) return false;
    lastRecv = now;
    if (!GAcceptOnCamera(p, length)) return true;
    const uint8_t type = p[3];
    if (type == kGOpen || type == kGClose) {
        ZLOG_D("%s: %s res, sid = %s", "onread", type == kGOpen ? "open" : "close", sid.c_str());
        // A non-zero byte in the open answer is handed to the waiting caller as a one-byte
        // payload. The call still completes with success, so the caller has to look at the
        // payload.
        if (m_pending && m_pending->para == kGParaOpen && m_pending->res && length > 4 && p[4] != 0) {
            {
                std::lock_guard<std::mutex> guard(m_pending->res->mutex);
                m_pending->payload.assign(p + 4, p + 5);
            }
            m_pending->res->complete(ZECAM_S_OK);
            retire();
        } else if (m_pending && (m_pending->para == kGParaOpen || m_pending->para == kGParaClose)) {
            done();
        }
        next(now);
        return true;
    }
    const GHeader h = GHeader::read(p);
    GPacket ack;
    switch (type) {
    case kGEvent:
        // Acknowledged before its sequence number is checked, so a camera stops resending it.
        GBuildAck(p, ack);
        send(ack.data, ack.length, unicast);
        // Only a higher number is delivered, so a repeated event is acknowledged but reaches the
        // callback once.
        if (h.seq > lastEventSeq) {
            lastEventSeq = h.seq;
            ZLOG_D("%s: evt, sid = %s, seq = 0x%08x, evt = 0x%x", "onread", sid.c_str(), h.seq, h.para);
            event(h.para, uint32_t(length - kGHeaderSize), p + kGHeaderSize);
        } else {
            ZLOG_D("%s: evt seq lag, sid = %s, seq = 0x%08x (<= 0x%08x), evt = 0x%x", "onread", sid.c_str(),
                   h.seq, lastEventSeq, h.para);
        }
        break;
    case kGNotify:
        GBuildAck(p, ack);
        send(ack.data, ack.length, unicast);
        notify(p, length);
        break;
    case kGWait:
        wait(h.seq, h.para, now);
        break;
    case kGRes:
    case kGResStatus:
        res(p, length, now);
        next(now);
        break;
    default:
        break;
    }
    return true;
}

void GCam::event(uint32_t code, uint32_t length, const uint8_t* data) {
    if (session == 0 || !eventCallback || closing) return;
    // Counted before closing is tested again: a closer that sets closing and then waits for the
    // count to reach zero either sees this event or makes it back out here.
    ++eventsInFlight;
    auto finish = [this] {
        if (--eventsInFlight == 0 && closing) {
            // Taking the mutex before notifying keeps the wake-up from falling between the
            // closer's check and its sleep.
            std::lock_guard<std::mutex> guard(eventMutex);
            eventCond.notify_all();
        }
    };
    if (closing) {
        finish();
        return;
    }
    eventCallback(code, length, data);
    finish();
}

void GCam::notify(const uint8_t* p, size_t length) {
    // Shorter packets are ignored, as the 64-bit value is read from behind the header.
    if (length < 28) return;
    const GHeader h = GHeader::read(p);
    if (!GIsCached(h.para)) return;
    std::lock_guard<std::mutex> guard(m_mutex);
    m_cache[h.para] = GGet64(p + kGHeaderSize);
}

void GCam::done() {
    if (!m_pending) return;
    completeLocked(*m_pending, ZECAM_S_OK);
    retire();
}

} // namespace zecam
