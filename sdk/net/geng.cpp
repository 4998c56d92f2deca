#include "net/geng.h"

#include "api/core/log.h"
#include "net/gsock.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>

namespace zecam {

namespace {

constexpr uint8_t kMagic0 = 'X', kMagic1 = 'W';
constexpr size_t kControlPacket = 30;
constexpr size_t kMultiRangePacket = 72;

uint32_t Get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void Put32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

uint32_t NowTick() {
    using namespace std::chrono;
    return uint32_t(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count() / 100);
}

uint32_t NowMs() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

GEngHost::~GEngHost() = default;

uint8_t GPacketSizeClass(uint32_t p) {
    if (p < 3968) return 1;
    if (p < 4000) return 6;
    if (p < 6400) return 2;
    if (p < 8000) return 4;
    if (p < 8800) return 0;
    if (p < 8832) return 3;
    return 5;
}

GEng::GEng(const GEngConfig& config, GEngHost& host, SendFn send)
    : m_cfg(config), m_host(host), m_send(std::move(send)), m_waitPercent(config.waitPercent) {
    for (Basket& b : m_baskets) {
        b.lengths.assign(m_cfg.maxPackets, 0);
        b.asks.assign(m_cfg.maxPackets, 0);
    }
}

GEng::~GEng() {
    dropAll();
}

GEng::Basket* GEng::held(uint32_t fno) {
    if (fno == 0) return nullptr;
    for (Basket& b : m_baskets)
        if (b.fno == fno) return &b;
    return nullptr;
}

const GEng::Basket* GEng::held(uint32_t fno) const {
    return const_cast<GEng*>(this)->held(fno);
}

bool GEng::dataHeader(const uint8_t* head, size_t length, uint32_t& f, uint32_t& p, uint32_t& total) const {
    const uint32_t h = m_cfg.headerSize;
    const uint8_t* header = head + (h - 16);
    if (length <= h || header[0] != kMagic0 || header[1] != kMagic1) return false;
    f = Get32(header + 4);
    p = Get32(header + 8);
    total = Get32(header + 12);
    return total <= m_cfg.maxPackets && p < total;
}

bool GEng::givesUpAwaited(const uint8_t* head, size_t length) const {
    uint32_t f, p, total;
    if (m_pause || !dataHeader(head, length, f, p, total) || f == 0 || f <= m_lastfno || !inWindow(f) ||
        held(f))
        return false;
    const Basket* oldest = nullptr;
    for (const Basket& b : m_baskets) {
        if (b.fno == 0) return false; // a basket is free
        if (!oldest || b.fno < oldest->fno) oldest = &b;
    }
    if (oldest->fno >= f || oldest->received >= oldest->total) return false;
    for (uint32_t q = 0; q < oldest->total; ++q)
        if (oldest->lengths[q] == 0 && oldest->asks[q] == 0) return false;
    return true;
}

bool GEng::fillsHeld(const uint8_t* head, size_t length) const {
    uint32_t f, p, total;
    if (m_pause || !dataHeader(head, length, f, p, total) || length - m_cfg.headerSize > m_cfg.payloadSize)
        return false;
    const Basket* b = held(f);
    return b && p < b->total && b->lengths[p] == 0;
}

GEng::Basket* GEng::freeBasket() {
    for (Basket& b : m_baskets)
        if (b.fno == 0) return &b;
    return nullptr;
}

void GEng::sendAck() {
    uint8_t a[kControlPacket] = {kMagic0, kMagic1, m_cfg.session, 'A'};
    Put32(a + 4, m_ackfno);
    m_send(a, sizeof a);
}

void GEng::sendRange(uint32_t fno, uint32_t first, uint32_t last) {
    uint8_t r[kControlPacket] = {kMagic0, kMagic1, m_cfg.session, 'L'};
    Put32(r + 4, fno);
    Put32(r + 8, first);
    Put32(r + 12, last);
    m_send(r, sizeof r);
}

bool GEng::askFrame(uint32_t fno, uint32_t last) {
    // A frame resent whole needs a basket: while every basket holds a newer frame its packets are
    // discarded on arrival, and the resend only crowds out the frames that come meanwhile.
    bool room = false;
    for (const Basket& b : m_baskets) room |= b.fno == 0 || b.fno < fno;
    if (!room) return false;
    FrameAsk& a = m_frameAsks[fno % kGEngWindow];
    if (a.fno != fno) a = FrameAsk{fno, 0};
    if (a.count >= kGEngFrameAsks) return false;
    ++a.count;
    sendRange(fno, 0, last);
    return true;
}

void GEng::sendResend(Basket& b, uint32_t n) {
    if (n < 1 || n > b.total || b.lengths[n - 1] != 0 || b.asks[n - 1] >= kGEngPacketAsks) return;
    const uint32_t last = n - 1;
    uint32_t first = last;
    while (first > 0 && b.lengths[first - 1] == 0 && b.asks[first - 1] < kGEngPacketAsks) --first;
    for (uint32_t p = first; p <= last; ++p) ++b.asks[p];
    if (m_accounting) {
        m_count.backwardLost += last - first + 1;
        b.backwardLost += last - first + 1;
    }
    // A lone missing packet 0 is asked for at once too, with packet 1 beside it: the range 0 to 0 asks
    // for the whole frame. Left to the forward scan, it would be asked for only at a later frame's
    // report, when the camera is frames further on and the answer comes too late for the baskets.
    sendRange(b.fno, first, last == 0 && b.total > 1 ? 1 : last);
}

void GEng::forwardLostScan(uint32_t reportFno, uint32_t now) {
    if (now - m_lastScan < m_cfg.forwardLost) return;
    bool any = false;
    for (Basket& b : m_baskets) {
        if (b.fno == 0 || b.fno > m_recvfno || b.fno > reportFno || b.received >= b.total) continue;
        if (now - b.progress <= m_cfg.forwardLost) continue;
        // Asked before: the answers may still be on their way; the wait doubles with every ask.
        if (b.scans != 0 && now - b.askedAt < uint64_t(m_cfg.forwardLost)
                                                  << std::min(b.scans, kGEngAskDoublings))
            continue;
        uint8_t multi[kMultiRangePacket];
        unsigned inMulti = 0, runs = 0, sends = 0, lost = 0;
        auto resetMulti = [&] {
            std::memset(multi, 0xFF, sizeof multi);
            multi[0] = kMagic0;
            multi[1] = kMagic1;
            multi[2] = m_cfg.session;
            multi[3] = 'L';
            Put32(multi + 4, b.fno);
            inMulti = 0;
        };
        resetMulti();
        // Every run of missing packets, those whose count of asks is spent included (see kGEngPacketAsks).
        auto askable = [&](uint32_t p) { return b.lengths[p] == 0; };
        for (uint32_t p = 0; p < b.total;) {
            if (!askable(p)) {
                ++p;
                continue;
            }
            uint32_t last = p;
            while (last + 1 < b.total && askable(last + 1)) ++last;
            for (uint32_t q = p; q <= last; ++q)
                if (b.asks[q] < std::numeric_limits<uint8_t>::max()) ++b.asks[q];
            ++runs;
            lost += last - p + 1;
            // The range 0 to 0 asks the camera for the whole frame: packet 0 alone is asked for with
            // packet 1 beside it.
            const uint32_t upTo = p == 0 && last == 0 && b.total > 1 ? 1 : last;
            if (m_cfg.multiRange) {
                Put32(multi + 8 + 8 * inMulti, p);
                Put32(multi + 12 + 8 * inMulti, upTo);
                if (++inMulti == 8) {
                    m_send(multi, sizeof multi);
                    ++sends;
                    resetMulti();
                }
            } else {
                sendRange(b.fno, p, upTo);
                ++sends;
            }
            p = last + 1;
        }
        if (m_cfg.multiRange && inMulti) {
            m_send(multi, sizeof multi);
            ++sends;
        }
        if (lost) {
            any = true;
            ++b.scans;
            b.askedAt = now;
            if (m_accounting) {
                m_count.forwardLost += lost;
                b.forwardLost += lost;
            }
            ZLOG_V("%s: fno = %u, cnt = %u, lost = %u, send = %u", "forward_lost", b.fno, runs, lost, sends);
        }
    }
    if (any) m_lastScan = now;
}

void GEng::update_ackfno() {
    if (m_ackfno >= m_lastfno) return;
    const int freefb = m_host.freeCount();
    if (freefb < 1) return;
    int freebasket = 0;
    for (const Basket& b : m_baskets) freebasket += b.fno == 0;
    const int64_t candidate =
        freefb >= freebasket ? int64_t(m_lastfno) : int64_t(m_lastfno) - (int(kGEngBaskets) - freefb);
    if (candidate <= int64_t(m_ackfno)) return;
    m_ackfno = uint32_t(candidate);
    ZLOG_V("%s: lastfno = %u, ackfno = %u, recvfno = %u, freefb = %u, freebasket = %u", "update_ackfno",
           m_lastfno, m_ackfno, m_recvfno, unsigned(freefb), unsigned(freebasket));
    if (m_flush) {
        ZLOG_V("%s: ignore, ackfno = %u", "send_ack", m_ackfno);
        return;
    }
    sendAck();
}

bool GEng::force_ackf0(uint32_t curfno) {
    if (m_ackfno != 0 || m_waitPercent < 100 || !m_cfg.forceAck0) return false;
    uint32_t start = curfno > 3 ? curfno - 3 : 1;
    if (start >= 2 && start - 1 > m_lastfno) {
        m_lastfno = start - 1;
        ZLOG_V("%s: curfno = %u, lastfno = %u", "force_ackf0", curfno, m_lastfno);
        update_ackfno();
    } else {
        start = std::max(start, m_lastfno + 1);
    }
    for (uint32_t f = start; f <= curfno && f - start < kGEngWindow; ++f) {
        if (held(f)) continue;
        ZLOG_V("%s: fno = %u", "force_ackf0", f);
        askFrame(f, 0);
    }
    return true;
}

void GEng::pct100_lost(uint32_t f, uint32_t total) {
    if (m_waitPercent < 100 || m_recvfno == 0 || m_lastfno == 0 || m_lastfno >= f) return;
    uint32_t e = f - 4;
    if (held(f)) {
        e = f;
    } else {
        for (uint32_t k = 1; k <= 3; ++k) {
            if (f - k <= m_lastfno || held(f - k)) {
                e = f - k;
                break;
            }
        }
    }
    if (e >= f) return;
    // Counted so that a report of the last frame number (0xFFFFFFFF) cannot wrap the loop.
    uint32_t asked = 0;
    for (uint32_t n = f - e, g = e + 1; n != 0; --n, ++g)
        if (askFrame(g, total ? total - 1 : 0)) ++asked;
    if (!asked) return;
    m_count.pct100lost += asked;
    ZLOG_V("%s: fno = [%u, %u], lastfno = %u, ackfno = %u, recvfno = %u, tot = %u, pct100lost = %u",
           "pct100_lost", e + 1, f, m_lastfno, m_ackfno, m_recvfno, total, m_count.pct100lost.load());
}

void GEng::clearBasket(Basket& b) {
    std::fill(b.lengths.begin(), b.lengths.begin() + std::min<size_t>(b.total, b.lengths.size()), 0);
    std::fill(b.asks.begin(), b.asks.begin() + std::min<size_t>(b.total, b.asks.size()), 0);
    if (m_cursor == &b) m_cursor = nullptr;
    b.fno = b.received = b.total = 0;
    b.bytes = 0;
    b.hasFrame = false;
}

void GEng::drop_basket(Basket& b) {
    ++m_count.dropBaskets;
    m_lastfno = std::max(m_lastfno, b.fno);
    ZLOG_V(
        "%s: fno = %u, num = %u, tot = %u, backwardlost = %u, forwardlost = %u, lastfno = %u, ackfno = %u, "
        "recvfno = %u, dropbasket = %u",
        "drop_basket", b.fno, b.received, b.total, b.backwardLost, b.forwardLost, m_lastfno, m_ackfno,
        m_recvfno, m_count.dropBaskets.load());
    const uint32_t fno = b.fno;
    const bool hasFrame = b.hasFrame;
    clearBasket(b);
    if (hasFrame) m_host.out(b.frame, 0, 0, fno);
}

uint32_t GEng::drop_less(uint32_t f) {
    uint32_t n = 0;
    for (Basket& b : m_baskets) {
        if (b.fno == 0 || b.fno > f) continue;
        ZLOG_V("%s: %u, fno = %u", "drop_less", f, b.fno);
        drop_basket(b);
        ++n;
    }
    if (n || m_waitPercent >= 100) {
        deliver_ready();
        update_ackfno();
    }
    return n;
}

void GEng::dropBelowLast() {
    for (Basket& b : m_baskets)
        if (b.fno != 0 && b.fno < m_lastfno) drop_basket(b);
}

void GEng::dropHeld() {
    for (Basket& b : m_baskets)
        if (b.fno != 0) drop_basket(b);
    m_lastfno = std::max(m_lastfno, m_recvfno);
}

void GEng::dropAll() {
    dropHeld();
}

bool GEng::check_frame(Basket& b) {
    if (b.received < b.total) return false;
    const uint32_t wait = m_waitPercent;
    for (const Basket& o : m_baskets) {
        if (o.fno == 0 || o.fno >= b.fno) continue;
        if (o.received + uint64_t(wait) * o.total / 100 >= o.total) {
            ZLOG_V("%s: wait frame, fno = %u", "check_frame", o.fno);
            return false;
        }
    }
    if (wait >= 100 && m_ackfno != 0 && m_lastfno != 0) {
        bool missing = false;
        // Only the frames of the window before b are asked for whole.
        const uint32_t from = b.fno - m_lastfno > kGEngWindow ? b.fno - kGEngWindow : m_lastfno + 1;
        for (uint32_t f = from; f < b.fno; ++f) {
            if (held(f)) continue;
            missing = true;
            if (!askFrame(f, 0)) continue;
            ++m_count.pct100lost;
            ZLOG_V("%s: fno = %u, pct100lost = %u", "check_frame", f, m_count.pct100lost.load());
        }
        if (missing) return false;
    }
    return true;
}

void GEng::scan_frame(Basket& b) {
    ++m_count.frames;
    m_lastfno = b.fno;
    const uint64_t recv = b.bytes;
    const uint64_t expected = m_cfg.expectedBytes;
    uint64_t extra = m_cfg.extrabytes;
    bool good = true;
    if (recv != expected + extra) {
        if (recv < expected || recv - expected > 8192) {
            ZLOG_V("%s: bad length, frame = %u, extrabytes = %d, recv = %u", "fix_extrabytes", b.fno,
                   int(m_cfg.extrabytes), unsigned(recv));
            good = false;
        } else {
            extra = recv - expected;
        }
    }
    // Never more than the buffer holds.
    if (good && (b.overrun || recv > b.frame.room)) good = false;
    if (good && b.irregular) {
        // A short packet before the last: the payloads are closed up in packet order. Each one moves
        // down (or stays), never past the place of the next, so none is overwritten before it moves.
        size_t at = 0;
        for (uint32_t p = 0; p < b.total; ++p) {
            const size_t from = size_t(p) * m_cfg.payloadSize;
            if (at != from) std::memmove(b.frame.data + at, b.frame.data + from, b.lengths[p]);
            at += b.lengths[p];
        }
    }
    const GEngFrame frame = b.frame;
    const uint32_t fno = b.fno;
    clearBasket(b);
    if (good) {
        m_host.out(frame, uint32_t(recv), uint32_t(extra), fno);
        m_lastFrameTick = m_now;
    } else {
        m_host.out(frame, 0, 0, fno);
    }
    update_ackfno();
    catchup_lastfno();
}

void GEng::deliver_ready() {
    for (;;) {
        Basket* best = nullptr;
        for (Basket& b : m_baskets)
            if (b.fno != 0 && (!best || b.fno < best->fno) && b.received >= b.total) best = &b;
        // The lowest complete frame that is ready; an older incomplete one may hold it back.
        if (!best || !check_frame(*best)) return;
        scan_frame(*best);
        dropBelowLast();
    }
}

void GEng::catchup_lastfno() {
    if (!m_cfg.catchup || m_waitPercent >= 100 || m_lastfno >= m_recvfno) return;
    const uint32_t old = m_lastfno;
    // The next held frame stops the catch-up; without one it goes to recvfno at once.
    uint32_t target = m_recvfno;
    for (const Basket& b : m_baskets)
        if (b.fno > m_lastfno && b.fno <= target) target = std::min(target, b.fno - 1);
    if (target <= old) return;
    m_lastfno = target;
    m_count.catchups += target - old;
    ZLOG_V("%s: lastfno = %u, old = %u, recvfno = %u, catchup = %u", "catchup_lastfno", m_lastfno, old,
           m_recvfno, m_count.catchups.load());
    update_ackfno();
}

void GEng::addPacket(Basket& b, uint32_t p, const uint8_t* payload, uint32_t length, uint32_t now) {
    // The packet's place: packet number times the payload size. It holds the payload whatever came
    // before; a short packet before the last makes the frame close up at the end.
    const uint64_t at = uint64_t(p) * m_cfg.payloadSize;
    if (at + length <= b.frame.room) {
        uint8_t* to = b.frame.data + at;
        if (to != payload) std::memcpy(to, payload, length);
    } else {
        b.overrun = true;
    }
    if (length != m_cfg.payloadSize && p + 1 < b.total) b.irregular = true;
    b.lengths[p] = length;
    b.bytes += length;
    ++b.received;
    // The stream goes on after the newest packet of the newest frame; a resend of an older packet
    // leaves that where it is.
    if (!m_cursor || m_cursor->fno < b.fno || (m_cursor == &b && p + 1 > m_cursorPno)) {
        m_cursor = &b;
        m_cursorPno = p + 1;
    }
    if (b.received < b.total) {
        sendResend(b, p);
        if (m_cfg.progressTick != 0 && b.received % uint32_t(std::abs(m_cfg.progressTick)) == 0)
            b.progress = now;
        return;
    }
    if (check_frame(b)) {
        scan_frame(b);
        dropBelowLast();
    }
    deliver_ready();
}

void GEng::firstPacket(Basket& b, uint32_t f, uint32_t p, uint32_t total, const uint8_t* payload,
                       uint32_t length, uint32_t now) {
    GEngFrame frame;
    if (!m_host.take(frame)) {
        // The caller holds every buffer: frames come, the no-frame time-out is not the stream's.
        m_lastFrameTick = now;
        ++m_count.overflow;
        ZLOG_V("%s: first packet, fno = %u, pno = %u, front overflow, %llu", "datapkt", f, p,
               (unsigned long long)m_count.overflow.load());
        return;
    }
    b.fno = f;
    b.total = total;
    b.received = 0;
    b.bytes = 0;
    b.backwardLost = b.forwardLost = 0;
    b.scans = 0;
    b.askedAt = now;
    b.irregular = b.overrun = false;
    b.progress = now;
    b.frame = frame;
    b.hasFrame = true;
    addPacket(b, p, payload, length, now);
    if (!force_ackf0(f)) pct100_lost(f - 1, total);
}

void GEng::onDatagram(const uint8_t* data, size_t length, uint32_t now) {
    onDatagram(data, data + std::min<size_t>(length, m_cfg.headerSize), length, now);
}

void GEng::onDatagram(const uint8_t* head, const uint8_t* payload, size_t length, uint32_t now) {
    ++m_count.packets;
    m_now = now;
    const uint32_t h = m_cfg.headerSize;
    uint32_t f, p, total;
    if (!dataHeader(head, length, f, p, total)) {
        // What is read of a control packet lies in its first eight bytes, which head holds.
        onControl(head, length, now);
        return;
    }
    if (m_pause) {
        ++m_count.discarded;
        return;
    }
    if (f == 0) { // frames are numbered from 1
        ++m_count.behind;
        return;
    }
    if (!inWindow(f)) {
        if (!confirmJump(f)) {
            ++m_count.discarded;
            return;
        }
        restartAt(f);
    }
    m_jumpCount = 0;
    sawFrame(f);
    if (f <= m_lastfno) {
        ++m_count.behind;
        return;
    }
    const uint32_t n = uint32_t(length - h);
    if (n > m_cfg.payloadSize) {
        // Longer than the camera's stream payload: it has no place in the frame.
        ++m_count.discarded;
        return;
    }
    Basket* b = m_cursor && m_cursor->fno == f ? m_cursor : held(f);
    if (b) {
        if (p < b->total && b->lengths[p] == 0)
            addPacket(*b, p, payload, n, now);
        else
            ++m_count.duplicated;
        return;
    }
    b = freeBasket();
    if (!b) b = makeRoom(f);
    if (!b) {
        ZLOG_V("%s: basket overflow, fno = %u, pno = %u", "datapkt", f, p);
        ++m_count.discarded;
        return;
    }
    firstPacket(*b, f, p, total, payload, n, now);
}

GEng::Basket* GEng::makeRoom(uint32_t f) {
    uint32_t oldest = f;
    for (const Basket& b : m_baskets)
        if (b.fno != 0) oldest = std::min(oldest, b.fno);
    if (oldest == f) return nullptr;
    ZLOG_V("%s: first packet, fno = %u, basket overflow, oldest = %u", "datapkt", f, oldest);
    // Frames never seen before the oldest held one are given up first: a complete frame that waits for
    // them then goes out, and its basket is free.
    if (m_lastfno < oldest - 1) {
        m_lastfno = oldest - 1;
        deliver_ready();
        update_ackfno();
        if (Basket* b = freeBasket()) return b;
    }
    for (Basket& b : m_baskets) {
        if (b.fno != oldest) continue;
        drop_basket(b);
        break;
    }
    deliver_ready();
    update_ackfno();
    return freeBasket();
}

size_t GEng::nextPlaces(Place* places, size_t max) const {
    const Basket* b = m_cursor;
    if (!b || b->fno == 0 || !b->hasFrame || m_pause) return 0;
    size_t n = 0;
    const uint64_t size = m_cfg.payloadSize;
    for (uint32_t p = m_cursorPno; p < b->total && n < max; ++p) {
        if (b->lengths[p] != 0) continue;
        if ((uint64_t(p) + 1) * size > b->frame.room) break;
        places[n++] = Place{b->frame.data + p * size, b->fno, p};
    }
    return n;
}

bool GEng::inWindow(uint32_t f) const {
    uint32_t top = std::max(m_lastfno, m_recvfno);
    for (const Basket& b : m_baskets) top = std::max(top, b.fno);
    if (top == 0) return true; // nothing known yet: the first frame number sets the window
    return f > top ? f - top <= kGEngWindow : top - f <= kGEngWindow;
}

bool GEng::confirmJump(uint32_t f) {
    const uint32_t d = f > m_jumpFno ? f - m_jumpFno : m_jumpFno - f;
    m_jumpCount = m_jumpCount != 0 && d <= kGEngWindow ? m_jumpCount + 1 : 1;
    m_jumpFno = f;
    ZLOG_V("%s: outside, fno = %u, lastfno = %u, recvfno = %u, count = %u", "datapkt", f, m_lastfno,
           m_recvfno, m_jumpCount);
    return m_jumpCount >= kGEngJumpConfirm;
}

// The camera's frame numbers moved far away for good: what is held is given up and the stream goes on
// from frame f, as at a start.
void GEng::restartAt(uint32_t f) {
    ZLOG_D("%s: jump, fno = %u, lastfno = %u, recvfno = %u", "datapkt", f, m_lastfno, m_recvfno);
    for (Basket& b : m_baskets)
        if (b.fno != 0) drop_basket(b);
    m_lastfno = m_recvfno = f - 1;
    m_newestfno = f; // numbered afresh, perhaps from below
    for (FrameAsk& a : m_frameAsks) a = FrameAsk{};
    if (m_ackfno > m_lastfno) m_ackfno = 0; // numbered afresh from below: acknowledged as from the start
    m_jumpCount = 0;
}

void GEng::onControl(const uint8_t* data, size_t length, uint32_t now) {
    // Only a frame report or a frame-drop notice is answered: junk must not make the engine send one
    // datagram to the camera for each one it receives.
    if (length <= 7 || data[0] != kMagic0 || data[1] != kMagic1 || (data[3] != 'D' && data[3] != 'A')) {
        ++m_count.discarded;
        return;
    }
    const uint32_t f = Get32(data + 4);
    if (f != 0 && !inWindow(f)) {
        ZLOG_V("%s: outside, type = %c, fno = %u, lastfno = %u, recvfno = %u", "ackpkt", char(data[3]), f,
               m_lastfno, m_recvfno);
        ++m_count.discarded;
        return;
    }
    sawFrame(f);
    if (data[3] == 'D') {
        ++m_count.drops;
        ZLOG_V("%s: drop packet, fno = %u, lastfno = %u, ackfno = %u, recvfno = %u", "ackpkt", f, m_lastfno,
               m_ackfno, m_recvfno);
        m_recvfno = std::max(m_recvfno, f);
        if (m_lastfno < f) {
            m_lastfno = f;
            update_ackfno();
        }
        if (drop_less(f)) catchup_lastfno();
    } else if (data[3] == 'A') {
        if (f != 0 && f != m_recvfno) {
            if (f < m_recvfno) ZLOG_V("%s: decline, %u -> %u", "ackpkt", m_recvfno, f);
            m_recvfno = f;
            ZLOG_V("%s: lastfno = %u, ackfno = %u, recvfno = %u", "ackpkt", m_lastfno, m_ackfno, m_recvfno);
            if (m_pause) {
                dropHeld();
                update_ackfno();
            } else if (m_ackfno == 0 && !force_ackf0(m_recvfno)) {
                uint32_t m = m_recvfno;
                for (const Basket& b : m_baskets)
                    if (b.fno != 0) m = std::min(m, b.fno);
                const uint32_t old = m_lastfno;
                if (held(m)) {
                    if (m >= 2 && m - 1 > m_lastfno) m_lastfno = m - 1;
                } else if (m_lastfno < m) {
                    m_lastfno = m;
                }
                if (m_lastfno != old) {
                    ZLOG_V("%s: fno = %u, lastfno = %u", "force_ackfno", m, m_lastfno);
                    update_ackfno();
                }
            }
        }
        ++m_count.reports;
        if (!m_pause) {
            if (Basket* b = held(f); b && b->total != 0 && b->received < b->total) sendResend(*b, b->total);
            forwardLostScan(f, now);
            if (m_lastfno < f) {
                catchup_lastfno();
                pct100_lost(f, 0);
            }
        }
    }
    sendAck();
}

void GEng::turn(uint32_t now) {
    m_now = now;
    m_framePeriodMs = m_host.framePeriodMs();
    m_framesHeld = m_host.framesHeld();
    noFrameCheck(now);
    bool expected = true;
    if (m_ackNeeded.compare_exchange_strong(expected, false)) update_ackfno();
    if (m_flush) {
        ZLOG_V("%s: flush", "loopsock");
        dropHeld();
        m_ackfno = 0;
        sendAck();
        m_flush = false;
    }
    if (m_pause) {
        dropHeld();
        update_ackfno();
    }
}

void GEng::noFrameCheck(uint32_t now) {
    const uint32_t ms = m_pause ? 0 : m_host.noFrameMs();
    if (!ms || !m_waiting) {
        m_lastFrameTick = now;
        m_waiting = ms != 0;
        return;
    }
    if (now - m_lastFrameTick <= uint64_t(ms) * 10) return;
    ZLOG_D("%s: no frame timeout, timeout = %u", "loopsock", ms);
    m_lastFrameTick = now; // and again after every further time-out without a frame
    m_host.event(EvtNoFrameTimeout);
}

void GEng::sawFrame(uint32_t f) {
    if (f > m_newestfno) m_newestfno = f;
}

HRESULT GEng::recycle() {
    m_ackNeeded = true;
    return ZECAM_S_OK;
}

uint32_t GEng::ackcount() const {
    m_accounting = true;
    return m_count.reports;
}

void GEng::getstat(GStat& stat) {
    auto put64 = [&](size_t at, uint64_t v) { std::memcpy(stat.bytes + at, &v, 8); };
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(stat.bytes + at, &v, 4); };
    put64(0, m_count.packets);
    put64(8, m_count.forwardLost);
    put64(16, m_count.backwardLost);
    put32(24, m_count.frames);
    put32(28, m_count.discarded);
    put32(32, m_count.reports);
    put32(36, m_count.drops);
    put64(40, m_count.duplicated);
    put64(48, m_count.behind);
    put64(56, m_count.overflow);
}

void GEng::logstat() {
    ZLOG_D(
        "%s: %s, totalframe = %u, dropbasket = %u, recv = %llu, backwardlost = %llu, forwardlost = %llu, "
        "pct100lost = %u, catchup = %u, ack = %u, drop = %u, discard = %u, duplicated = %llu, beind = %llu, "
        "overflow = %llu",
        "logstat", "", m_count.frames.load(), m_count.dropBaskets.load(),
        (unsigned long long)m_count.packets.load(), (unsigned long long)m_count.backwardLost.load(),
        (unsigned long long)m_count.forwardLost.load(), m_count.pct100lost.load(), m_count.catchups.load(),
        m_count.reports.load(), m_count.drops.load(), m_count.discarded.load(),
        (unsigned long long)m_count.duplicated.load(), (unsigned long long)m_count.behind.load(),
        (unsigned long long)m_count.overflow.load());
}

HRESULT GEng::put(uint32_t para, uint32_t value) {
    switch (para) {
    case kGParaEngineWaitPercent:
        m_waitPercent = value;
        ZLOG_D("%s: wait percent = %d", "put", int(value));
        break;
    case kGParaEngineFlush:
        m_flush = true;
        ZLOG_D("%s: flush", "put");
        break;
    case kGParaEnginePause:
        m_pause = value != 0;
        ZLOG_D("%s: pause = %d", "put", int(value != 0));
        break;
    default:
        break;
    }
    return ZECAM_S_OK;
}

HRESULT GEng::query(const char*, uint32_t, void*) {
    return ZECAM_E_NOTIMPL;
}

GEng1::GEng1(const GEngConfig& config, GEngHost& host, const sockaddr_in& local, const sockaddr_in& camera,
             std::vector<uint8_t> startPacket)
    : m_host(host), m_cfg(config), m_start(std::move(startPacket)) {
    m_recvSock = socknew(local, false);
    m_ackSock = socknew(local, false);
    if (m_recvSock < 0 || m_ackSock < 0 ||
        ::connect(m_recvSock, reinterpret_cast<const sockaddr*>(&camera), sizeof camera) != 0 ||
        ::connect(m_ackSock, reinterpret_cast<const sockaddr*>(&camera), sizeof camera) != 0) {
        m_status = ZECAM_E_FAIL;
        return;
    }
    const int size = GRecvBufferRequest(config);
    ZLOG_D("%s: recvBufSize = %dM", "rsock", size >> 20);
    // The system caps SO_RCVBUF (net.core.rmem_max) without failing. A process that may pass the cap
    // (CAP_NET_ADMIN) gets the size asked for; for any other the forced set-up fails and the capped one
    // follows. The granted size is logged.
    if (::setsockopt(m_recvSock, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0 &&
        ::setsockopt(m_recvSock, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0)
        ZLOG_E("%s: recvBufSize, errno = %u", "rsock", unsigned(errno));
    socklen_t granted = sizeof m_recvBufferBytes;
    ::getsockopt(m_recvSock, SOL_SOCKET, SO_RCVBUF, &m_recvBufferBytes, &granted);
    ZLOG_D("%s: recvBufSize granted = %d", "rsock", m_recvBufferBytes);
    // The receive thread waits in its receive call, at most 5 ms: one call per wake-up takes whatever
    // has arrived by then. Its sends never wait (MSG_DONTWAIT).
    const timeval wait{0, 5000};
    const int flags = ::fcntl(m_recvSock, F_GETFL);
    if (flags < 0 || ::fcntl(m_recvSock, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        ::setsockopt(m_recvSock, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0) {
        ZLOG_E("%s: errno = %u", "rsock", unsigned(errno));
        m_status = ZECAM_E_FAIL;
        return;
    }
    const int ack = m_ackSock;
    m_eng = std::make_shared<GEng>(config, host, [ack](const uint8_t* data, size_t length) {
        if (::send(ack, data, length, MSG_DONTWAIT | MSG_NOSIGNAL) < 0)
            ZLOG_V("%s: errno = %u, len = %u", "socksend", unsigned(errno), unsigned(length));
    });
    m_blackoutDraw = config.blackoutDraw;
    if (!m_blackoutDraw && config.blackoutMaxMs) {
        auto generator = std::make_shared<std::mt19937>(
            uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::uniform_int_distribution<uint32_t> range(0, config.blackoutMaxMs);
        m_blackoutDraw = [generator, range]() mutable { return range(*generator); };
    }
    m_thread = std::thread([this] { loopsock(); });
}

GEng1::~GEng1() {
    ZLOG_D("%s: %s", "~GEng1", "");
    if (m_thread.joinable()) {
        {
            std::lock_guard<std::mutex> guard(m_gateMutex);
            m_gate = 2;
        }
        m_resume.notify_all();
        m_resumed.notify_all();
        m_parked.notify_all();
        m_thread.join();
    }
    sockclose(m_recvSock);
    if (m_eng) m_eng->logstat();
    sockclose(m_ackSock);
}

bool GEng1::interrupt_grab(bool enter) {
    if (std::this_thread::get_id() == m_thread.get_id()) {
        ZLOG_D("%s: ignore, wrong thread", "interrupt_grab");
        return false;
    }
    std::unique_lock<std::mutex> lock(m_gateMutex);
    if (m_gate == 2) return true;
    if (enter) {
        m_parkedCount = 0;
        m_gate = 1;
        m_parked.wait(lock, [&] { return m_parkedCount == 1 || m_gate == 2; });
    } else {
        m_gate = 0;
        m_resume.notify_all();
        m_resumed.wait_for(lock, std::chrono::milliseconds(100));
    }
    return true;
}

int GRecvBufferBytes(uint64_t flags, uint32_t mbps) {
    constexpr int kMB = 1 << 20;
    const uint32_t s = mbps ? mbps : 999; // unknown: the rows below 1000
    if (flags >> 48 & 1) return (s <= 10000 ? 24 : 40) * kMB;
    if (flags >> 46 & 1) {
        if (s >= 1000 && s < 2000) return 8 * kMB;
        if (s >= 2000 && s < 5000) return 12 * kMB;
        if (s >= 5000 && s < 10000) return 16 * kMB;
        return 24 * kMB;
    }
    if (flags >> 47 & 1) {
        if (s >= 1000 && s < 2000) return 8 * kMB;
        if (s >= 2000 && s < 5000) return 12 * kMB;
        return 16 * kMB;
    }
    return 8 * kMB;
}

int GRecvBufferRequest(const GEngConfig& config) {
    // A frame of whole datagrams for each basket: a camera at its full rate goes on sending while the
    // receive thread waits for a processor, and what the buffer cannot hold the system discards. The
    // buffer is only a limit: the system takes memory for what waits in it.
    const uint64_t burst =
        uint64_t(kGEngBaskets) * config.maxPackets * (config.headerSize + config.payloadSize);
    // The system doubles the size asked for (its own bookkeeping) and keeps it below INT_MAX.
    constexpr uint64_t kMost = uint64_t(std::numeric_limits<int>::max()) / 2;
    return int(std::min(kMost, std::max<uint64_t>(burst, uint64_t(std::max(0, config.recvBufferBytes)))));
}

bool GEng1::blackedOut(uint32_t nowMs) {
    if (nowMs - m_blackoutStart > 65535) {
        // A new window every 65536 ms. The first one opens only every other time on average: its
        // length is drawn again when the first draw has bit 1 set, else it stays 0.
        const uint32_t draw = m_blackoutDraw();
        if (m_blackoutStart != 0)
            m_blackoutLength = draw;
        else if (draw & 2)
            m_blackoutLength = m_blackoutDraw();
        m_blackoutStart = nowMs;
        ZLOG_D("%s: duration = %u", "reset", m_blackoutLength);
    }
    return nowMs - m_blackoutStart < m_blackoutLength;
}

void GEng1::setThreadPriority(int level) {
    std::lock_guard<std::mutex> guard(m_priorityMutex);
    m_priority = level;
    ZLOG_D("%s: priority = %d, tid = %d", "GEng1", level, m_tid);
    if (m_tid && m_cfg.applyPriority) m_cfg.applyPriority(m_tid, level);
}

int GEng1::threadId() {
    std::lock_guard<std::mutex> guard(m_priorityMutex);
    return m_tid;
}

// The receive call's buffers. One call takes up to kBatch datagrams. Where the engine knows the packets
// that come next (the stream in order), a message receives the stream header into its own bytes and the
// payload straight into the packet's place in the frame buffer; the others (and a few beside the
// expected ones, for what comes between frames) receive the whole datagram into a spare buffer. The
// look-ahead is one more batch, each datagram whole into a spare buffer of its own.
struct GEng1::RecvBatch {
    static constexpr size_t kBatch = 64, kSpareBeside = 8, kHeadRoom = 32;

    RecvBatch(size_t headerSize, size_t payloadSize)
        : h(headerSize), payload(payloadSize), datagram(headerSize + payloadSize), spareSize(datagram + 64),
          spares(kBatch * spareSize), heads(kBatch * kHeadRoom), pieces(2 * kBatch), messages(kBatch),
          places(kBatch), inPlace(kBatch), aheadSpares(kBatch * spareSize), handled(2 * kBatch),
          aheadPieces(kBatch), aheadMessages(kBatch) {
        for (size_t i = 0; i < kBatch; ++i) {
            aheadPieces[i] = iovec{&aheadSpares[i * spareSize], spareSize};
            aheadMessages[i] = mmsghdr{};
            aheadMessages[i].msg_hdr.msg_iov = &aheadPieces[i];
            aheadMessages[i].msg_hdr.msg_iovlen = 1;
        }
    }

    // The messages of the next receive call for the expected packets (places[0..expected)); returns
    // how many messages the call takes.
    size_t prepare(size_t expectedCount) {
        expected = expectedCount;
        const size_t count = expected ? std::min(kBatch, expected + kSpareBeside) : kBatch;
        for (size_t i = 0; i < count; ++i) {
            iovec* piece = &pieces[2 * i];
            mmsghdr& m = messages[i];
            m = mmsghdr{};
            m.msg_hdr.msg_iov = piece;
            if (i < expected) {
                piece[0] = iovec{&heads[i * kHeadRoom], h};
                piece[1] = iovec{places[i].at, payload};
                m.msg_hdr.msg_iovlen = 2;
            } else {
                piece[0] = iovec{&spares[i * spareSize], spareSize};
                m.msg_hdr.msg_iovlen = 1;
            }
        }
        return count;
    }

    // A datagram that is not the packet expected at its place is moved to its spare buffer, all of
    // them before any is handled: handling one may write to the place another lies in.
    void settle() {
        for (size_t i = 0; i < got && i < expected; ++i) {
            const size_t n = messages[i].msg_len;
            const uint8_t* headBytes = &heads[i * kHeadRoom];
            const uint8_t* header = headBytes + (h - 16);
            inPlace[i] = n > h && n <= datagram && header[0] == kMagic0 && header[1] == kMagic1 &&
                         Get32(header + 4) == places[i].fno && Get32(header + 8) == places[i].pno;
            if (inPlace[i]) continue;
            uint8_t* spare = &spares[i * spareSize];
            std::memcpy(spare, headBytes, std::min(n, h));
            if (n > h) std::memcpy(spare + h, places[i].at, std::min(n, datagram) - h);
        }
    }

    // Datagram i: of the batch below got, of the look-ahead from got on.
    size_t length(size_t i) const { return i < got ? messages[i].msg_len : aheadMessages[i - got].msg_len; }
    const uint8_t* head(size_t i) const {
        if (i >= got) return &aheadSpares[(i - got) * spareSize];
        return i < expected && inPlace[i] ? &heads[i * kHeadRoom] : &spares[i * spareSize];
    }
    // Only a datagram of this batch can lie in its place; a look-ahead datagram is whole in its own
    // buffer (the place flags of its index are an earlier batch's).
    bool liesInPlace(size_t i) const { return i < got && i < expected && inPlace[i]; }

    const size_t h, payload, datagram, spareSize;
    std::vector<uint8_t> spares, heads;
    std::vector<iovec> pieces;
    std::vector<mmsghdr> messages;
    std::vector<GEng::Place> places;
    std::vector<uint8_t> inPlace;
    std::vector<uint8_t> aheadSpares, handled;
    std::vector<iovec> aheadPieces;
    std::vector<mmsghdr> aheadMessages;
    size_t expected = 0, got = 0, aheadGot = 0;
};

void GEng1::enterThread() {
    ::pthread_setname_np(::pthread_self(), "zecam-gvsp");
    std::lock_guard<std::mutex> guard(m_priorityMutex);
    m_tid = int(::syscall(SYS_gettid));
    if (m_priority >= 0 && m_cfg.applyPriority) m_cfg.applyPriority(m_tid, m_priority);
}

bool GEng1::gateStopped() {
    std::unique_lock<std::mutex> lock(m_gateMutex);
    if (m_gate == 1) {
        ++m_parkedCount;
        m_parked.notify_all();
        m_resume.wait(lock, [&] { return m_gate != 1; });
        m_resumed.notify_all();
    }
    if (m_gate != 2) return false;
    lock.unlock();
    m_eng->dropAll();
    uint8_t stop[kControlPacket] = {kMagic0, kMagic1, m_cfg.session, 'T'};
    ZLOG_D("%s: send stop pkt", "loopsock");
    ::send(m_recvSock, stop, sizeof stop, MSG_DONTWAIT | MSG_NOSIGNAL);
    return true;
}

void GEng1::failReceive(int error) {
    ZLOG_E("%s: errno = %u", "errpkt", unsigned(error));
    m_fatal = true;
    ZLOG_E("%s: %u", "fatal", 1u);
    m_host.event(kGEventReceiveFailed);
}

void GEng1::oversized() {
    // Longer than the camera's stream datagrams: dropped and counted. The stream ends only when such
    // datagrams persist (11 % of more than 100), so that one stray datagram cannot end it. Past a stream
    // payload of 1408 bytes they tell that the path does not carry the camera's jumbo packets; at or
    // below it the camera itself sends what it did not announce.
    const bool jumbo = m_cfg.payloadSize > 1408;
    const uint64_t packets = m_eng->counters().packets;
    const uint64_t before = m_msgsize++;
    if (before % 100 == 0) {
        ZLOG_D("%s: errcode = %u, maybe jumbo frame, emsgsize = %llu, packet = %llu", "errpkt",
               unsigned(EMSGSIZE), (unsigned long long)m_msgsize, (unsigned long long)packets);
        return;
    }
    if (packets + m_msgsize < 101 || m_msgsize * 100 / (packets + m_msgsize) < 11) return;
    ZLOG_E("%s: errcode = %u, maybe jumbo frame, emsgsize = %llu, packet = %llu", "errpkt",
           unsigned(EMSGSIZE), (unsigned long long)m_msgsize, (unsigned long long)packets);
    m_fatal = true;
    ZLOG_E("%s: %u", "fatal", jumbo ? 2u : 1u);
    m_host.event(jumbo ? kGEventJumbo : kGEventReceiveFailed);
}

void GEng1::handleDatagram(const RecvBatch& b, size_t i, uint32_t now) {
    GEng& eng = *m_eng;
    const size_t n = b.length(i);
    if (n > b.datagram) return oversized();
    m_any = true;
    if (m_cfg.blackoutMaxMs && blackedOut(NowMs())) return eng.discard();
    if (m_cfg.lossThreshold && uint16_t(m_loss()) < m_cfg.lossThreshold) return eng.discard();
    if (b.liesInPlace(i))
        eng.onDatagram(&b.heads[i * RecvBatch::kHeadRoom], b.places[i].at, n, now);
    else
        eng.onDatagram(b.head(i), n, now);
}

int GEng1::handleBatch(RecvBatch& b, uint32_t now) {
    GEng& eng = *m_eng;
    b.aheadGot = 0;
    std::fill(b.handled.begin(), b.handled.end(), 0);
    bool lookedAhead = false;
    int aheadError = 0;
    for (size_t i = 0; i < b.got + b.aheadGot && !m_fatal; ++i) {
        if (b.handled[i]) continue;
        if (!lookedAhead && b.length(i) <= b.datagram && eng.givesUpAwaited(b.head(i), b.length(i))) {
            // The oldest frame would be given up for a newer one while the answers to its resend
            // requests may be just behind: the camera answers after the newer packets it already sent.
            // The packets that held frames lack are taken first, from the rest of this batch and from
            // one more batch received now without waiting; everything else keeps its order.
            lookedAhead = true;
            const int more = ::recvmmsg(m_recvSock, b.aheadMessages.data(), unsigned(RecvBatch::kBatch),
                                        MSG_DONTWAIT | MSG_TRUNC, nullptr);
            b.aheadGot = more > 0 ? size_t(more) : 0;
            if (more < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) aheadError = errno;
            for (size_t j = i + 1; j < b.got + b.aheadGot && !m_fatal; ++j) {
                if (b.length(j) > b.datagram || !eng.fillsHeld(b.head(j), b.length(j))) continue;
                handleDatagram(b, j, now);
                b.handled[j] = 1;
            }
        }
        handleDatagram(b, i, now);
    }
    return aheadError;
}

void GEng1::loopsock() {
    GEng& eng = *m_eng;
    enterThread();
    m_any = false;
    m_loss.seed(uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()));
    // Below this many datagrams in a call in the middle of a frame, a short pause before the next.
    constexpr size_t kCoalesceBelow = 16;
    constexpr int kCoalesceUs = 100;
    RecvBatch b(m_cfg.headerSize, m_cfg.payloadSize);
    if (m_cfg.endedSession != 0 && m_cfg.endedSession != m_cfg.session) {
        const uint8_t stop[kControlPacket] = {kMagic0, kMagic1, m_cfg.endedSession, 'T'};
        ZLOG_D("%s: send stop pkt, ended session %hhu", "sendspkt", m_cfg.endedSession);
        ::send(m_recvSock, stop, sizeof stop, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    ZLOG_D("%s: send start pkt, %hu", "sendspkt", uint16_t(m_start.size()));
    ::send(m_recvSock, m_start.data(), m_start.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    for (;;) {
        eng.turn(NowTick());
        if (gateStopped()) return;
        if (m_fatal) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        const size_t count = b.prepare(eng.nextPlaces(b.places.data(), RecvBatch::kBatch));
        // Waits (5 ms at most) for the first datagram only. MSG_TRUNC reports a datagram longer than
        // its buffers with its full length.
        const int got =
            ::recvmmsg(m_recvSock, b.messages.data(), unsigned(count), MSG_WAITFORONE | MSG_TRUNC, nullptr);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (!m_any) ::send(m_recvSock, m_start.data(), m_start.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            continue;
        }
        if (got < 0) {
            failReceive(errno);
            continue;
        }
        b.got = size_t(got);
        b.settle();
        // A failure of the look-ahead's receive call is taken after the batch.
        const int aheadError = handleBatch(b, NowTick());
        if (aheadError && !m_fatal) failReceive(aheadError);
        // A few datagrams in the middle of a frame: the thread keeps up with the camera and would wake
        // for every few of them. A short pause lets more gather in the receive buffer for the next call
        // (the buffer holds many times what arrives meanwhile); at a frame's end there is none.
        if (b.got < kCoalesceBelow && b.expected > b.got)
            std::this_thread::sleep_for(std::chrono::microseconds(kCoalesceUs));
    }
}

} // namespace zecam
