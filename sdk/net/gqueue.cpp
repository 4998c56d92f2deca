/*
 * Tracks the one command in flight: matches answers to it by sequence number, resends it when it
 * goes unanswered, and hands the verdict to a caller blocked in waitres. GAttachResult has to come
 * before that wait, since it creates the shared result and its deadline. The result has its own
 * mutex, but nothing here locks around m_pending, so res, wait, checkTimeout and abandon must not
 * run at the same time.
 */
#include "net/gqueue.h"

#include "api/core/log.h"

#include <algorithm>

namespace zecam {

namespace {

constexpr uint32_t kCoalescing[] = {
    0x9,  0xA,  0xB,  0xC,    0xF,    0x1010, 0x1011, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18,
    0x19, 0x1A, 0x1B, 0x101C, 0x101D, 0x101E, 0x20,   0x21, 0x26, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x35,   0x36,   0x37,   0x38,   0x3C, 0x3F, 0x43, 0x47, 0x48, 0x51, 0x53,
    0x55, 0x56, 0x58, 0x59,   0x5A,   0x5B,   0x5D,   0x5E, 0x5F, 0x60, 0x62, 0x64, 0x65, 0x66,
    0x67, 0x68, 0x69, 0x6A,   0x6B,   0x6C,   0x6D,   0x6E, 0x71, 0x72,
};
constexpr uint32_t kCached[] = {0x22, 0x6F, 0x101F, 0x1023, 0x1024, 0x1025, 0x1034};

template <size_t N>
bool In(const uint32_t (&set)[N], uint32_t para) {
    return std::find(std::begin(set), std::end(set), para) != std::end(set);
}

} // namespace

bool GIsCoalescing(uint32_t para) {
    return In(kCoalescing, para);
}
bool GIsCached(uint32_t para) {
    return In(kCached, para);
}

bool GSlowMode() {
    return (PrivateFlag() & ZECAM_FLAG_PRIVATE) != 0;
}
uint16_t GEffectiveRetries(uint16_t retries) {
    return GSlowMode() ? uint16_t(retries * 2) : retries;
}

void GRes::complete(HRESULT r) {
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (done) return; // the first verdict stands
        result = r;
        done = true;
    }
    cond.notify_all();
}

// The payload pointer borrows from this command, so the body is good only while the command lives
// and its payload is not reassigned.
GCmdBody GCmd::body() const {
    GCmdBody b;
    b.seq = seq;
    b.para = para;
    b.value1 = value1;
    b.value2 = value2;
    b.extra = extra;
    b.type = type;
    b.flag = flag;
    b.payload = payload.data();
    b.payloadLength = payload.size();
    return b;
}

// The clock starts here, so time spent queued counts. The later limit wins: waitTime 500 with a
// cap of 3000 gives a deadline 3000 ms away. With waiting left at 0, checkTimeout would drop the
// command once it is pending.
void GAttachResult(GCmd& cmd, uint32_t waitTime, uint32_t waitCapMs) {
    cmd.res = std::make_shared<GRes>();
    cmd.res->waitTime = waitTime;
    cmd.res->start = GRes::Clock::now();
    cmd.res->deadline = cmd.res->start + std::chrono::milliseconds(std::max(waitTime, waitCapMs));
    cmd.waiting = 1;
}

HRESULT waitres(GCmd& cmd, uint32_t waitTime) {
    GRes& r = *cmd.res;
    std::unique_lock<std::mutex> lock(r.mutex);
    r.waitTime = waitTime;
    // The new waitTime is only recorded; the deadline set at attach time governs. The predicate
    // covers spurious wake-ups and an answer that came before the wait.
    r.cond.wait_until(lock, r.deadline, [&] { return r.done; });
    if (!r.done) {
        // Tells checkTimeout that nobody waits any more, so it gives the command up instead of
        // resending it.
        cmd.waiting = 0;
        const auto delta =
            std::chrono::duration_cast<std::chrono::milliseconds>(GRes::Clock::now() - r.start);
        ZLOG_E("%s: seq = 0x%08x, para = 0x%08x, timeout, delta = %u", "waitres", cmd.seq, cmd.para,
               unsigned(delta.count()));
        return ZECAM_E_TIMEOUT;
    }
    return r.result < 0 ? r.result : ZECAM_S_OK;
}

GQueue::~GQueue() = default;

void GQueue::notify(const uint8_t*, size_t) {}

void GQueue::completeLocked(GCmd& cmd, HRESULT result) {
    if (cmd.res) cmd.res->complete(result);
}

void GQueue::res(const uint8_t* p, size_t length, uint32_t now) {
    if (!m_pending || length < kGHeaderSize) return;
    const GHeader h = GHeader::read(p);
    GCmd& cmd = *m_pending;
    // A late answer to an earlier command carries another number; dropping it leaves the pending
    // one untouched.
    if (h.seq != cmd.seq) {
        ZLOG_D("%s: mismatch, seq = 0x%08x, 0x%08x, para = 0x%08x", "res", h.seq, cmd.seq, h.para);
        return;
    }
    if (GIsCached(h.para) && length >= 28) {
        // A notification-shaped answer: the cache takes the value, and the command is complete all
        // the same (a caller waiting on it would otherwise run into its deadline).
        notify(p, length);
    } else {
        ZLOG_V("%s: seq = 0x%08x, para = 0x%08x, delta = %u, length = %d", "res", h.seq, h.para,
               now - cmd.firstSend, int(length));
    }
    if (cmd.res) {
        HRESULT result = ZECAM_S_OK;
        {
            // The payload is written under the result's mutex and before complete, so a woken
            // caller sees it whole. This block must end first, because complete locks the same
            // mutex.
            std::lock_guard<std::mutex> guard(cmd.res->mutex);
            if (h.type == kGResStatus) {
                // Too short to hold the status: the command stays pending and can still be resent
                // or time out.
                if (length < 16) return;
                result = static_cast<HRESULT>(GGet32(p + 12));
                if (length >= 17) {
                    size_t n = length - 16;
                    // An expected of 0 keeps all the data here, while the plain form below then
                    // keeps none. A 28-byte datagram has 12 bytes after the status, of which an
                    // expected of 4 keeps 4.
                    if (cmd.expected != 0) n = std::min<size_t>(n, cmd.expected);
                    cmd.payload.assign(p + 16, p + 16 + n);
                } else {
                    cmd.payload.clear();
                }
                if (result < 0) ZLOG_E("%s: result = 0x%08x", "gres_res", unsigned(result));
            } else if (length > kGHeaderSize && cmd.expected != 0) {
                const size_t n = std::min<size_t>(cmd.expected, length - kGHeaderSize);
                cmd.payload.assign(p + kGHeaderSize, p + kGHeaderSize + n);
            } else {
                cmd.payload.clear();
            }
        }
        cmd.res->complete(result);
    }
    retire();
}

// Sets the retry count back but leaves lastSend alone, so the next resend still falls due on time
// while the tries start over.
void GQueue::wait(uint32_t seq, uint32_t para, uint32_t now) {
    if (!m_pending || m_pending->seq != seq) {
        ZLOG_D("%s: mismatch, seq = 0x%08x, 0x%08x, para = 0x%08x", "wait", seq,
               m_pending ? m_pending->seq : 0u, para);
        return;
    }
    GCmd& cmd = *m_pending;
    ZLOG_V("%s: seq = 0x%08x, para = 0x%08x, delta = %u", "wait", seq, para, now - cmd.firstSend);
    // A camera that keeps answering W keeps a slow command alive, but its caller waits no longer than
    // the cap.
    cmd.retry = 0;
}

void GQueue::abandon() {
    if (m_pending && m_pending->res) m_pending->res->complete(ZECAM_E_TIMEOUT);
    retire();
    std::lock_guard<std::mutex> guard(m_mutex);
    for (const auto& cmd : m_queue)
        if (cmd->res) cmd->res->complete(ZECAM_E_TIMEOUT);
    m_queue.clear();
}

// Returns true only when the pending command was retired. The unsigned differences survive a wrap
// of the clock: now 5 and lastSend 0xFFFFFFFB give 10.
bool GQueue::checkTimeout(uint32_t now) {
    if (!m_pending) return false;
    GCmd& cmd = *m_pending;
    const uint32_t delta = now - cmd.firstSend;
    if (cmd.waiting.load() == 0) {
        if (isManager())
            ZLOG_D("%s: para = 0x%08x, delta = %u", "giveup", cmd.para, delta);
        else
            ZLOG_D("%s: seq = 0x%08x, para = 0x%08x, delta = %u", "giveup", cmd.seq, cmd.para, delta);
        retire();
        return true;
    }
    if (now - cmd.lastSend < cmd.timeout) return false;
    const uint16_t n = ++cmd.retry;
    // With 3 effective retries, n = 1, 2 and 3 resend and 4 gives up: four sends in all, unless a
    // W answer resets the count.
    if (n < GEffectiveRetries(m_retries) + 1) {
        if (isManager())
            ZLOG_D("%s: retry = %hu, para = 0x%08x, delta = %u", "timeout", n, cmd.para, delta);
        else
            ZLOG_D("%s: retry = %hu, seq = 0x%08x, para = 0x%08x, delta = %u", "timeout", n, cmd.seq,
                   cmd.para, delta);
        cmd.lastSend = now;
        resendPending();
        return false;
    }
    if (isManager())
        ZLOG_D("%s: para = 0x%08x, delta = %u", "giveup", cmd.para, delta);
    else
        ZLOG_D("%s: seq = 0x%08x, para = 0x%08x, delta = %u", "giveup", cmd.seq, cmd.para, delta);
    // Its caller learns it now: the tries are spent.
    if (cmd.res) cmd.res->complete(ZECAM_E_TIMEOUT);
    retire();
    return true;
}

} // namespace zecam
