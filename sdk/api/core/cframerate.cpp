/*
 * Counts the frames that arrive and pass, and decides whether a new one may pass under the rate
 * limit. AdmitFrame counts a frame as grabbed, tests the limit and, on a pass, counts it as
 * delivered. The counts go into a ring of timed samples, from which the limit test and
 * QueryFrameRate take differences. The methods that don't lock the mutex need a caller that holds
 * it.
 */
#include "api/core/cframerate.h"

#include <chrono>

namespace zecam {

uint32_t MonotonicMs() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void CFrameRate::append(uint32_t now) {
    const Sample s{now, m_grabbed.load(), m_delivered.load()};
    if (m_size == kSamples) {
        // Full: the newest overwrites the oldest.
        m_ring[m_head] = s;
        m_head = (m_head + 1) % kSamples;
    } else {
        m_ring[(m_head + m_size) % kSamples] = s;
        ++m_size;
    }
}

void CFrameRate::Restart() {
    m_startTime = 0;
    m_grabbed = 0;
    m_delivered = 0;
    m_head = 0;
    m_size = 0;
}

void CFrameRate::CountGrabbed(uint32_t now) {
    if (m_startTime.load() == 0) m_startTime = now;
    ++m_grabbed;
    // Within 10 ms of the newest sample only the count moves: the sample keeps the counts it was
    // taken with, so a burst of frames is measured against the state before it.
    if (!m_size || now - sampleAt(m_size - 1).time >= kMergeMs) append(now);
}

void CFrameRate::CountDelivered(uint32_t now) {
    ++m_delivered;
    // In AdmitFrame the grab has just left a sample less than 10 ms old, so nothing is appended
    // here and that sample's delivered count leaves this frame out.
    if (!m_size || now - sampleAt(m_size - 1).time >= kMergeMs) append(now);
}

bool CFrameRate::WithinFrameRate(bool force, uint32_t now) const {
    if (force || m_rateBypass || m_rateLimit == 0 || m_size == 0) return true;
    // The reference is the oldest sample within two frame periods at the limit rate.
    const uint32_t since = now - 2000 / m_rateLimit;
    const Sample* ref = &sampleAt(m_size - 1);
    for (uint32_t i = 0; i < m_size; ++i) {
        const Sample& s = sampleAt(i);
        if (static_cast<int32_t>(s.time - since) > 0) {
            ref = &s;
            break;
        }
    }
    // At limit 10 with a reference 150 ms old, one delivery since then gives 1000 <= 1500 and
    // passes; two give 2000 and the frame is refused.
    return (m_delivered.load() - ref->delivered) * 1000u <= m_rateLimit * (now - ref->time);
}

bool CFrameRate::AdmitFrame(uint32_t now) {
    std::lock_guard<std::mutex> lock(m_rateMutex);
    CountGrabbed(now);
    if (!WithinFrameRate(false, now)) return false;
    CountDelivered(now);
    return true;
}

void CFrameRate::QueryFrameRate(uint32_t* frames, uint32_t* time, uint32_t* totalGrabbed, uint32_t* delivered,
                                uint32_t* totalDelivered, uint32_t now) {
    if (totalGrabbed) *totalGrabbed = m_grabbed.load();
    if (totalDelivered) *totalDelivered = m_delivered.load();
    std::lock_guard<std::mutex> lock(m_rateMutex);
    const Sample* ref = nullptr;
    if (m_size) {
        ref = &sampleAt(m_size - 1);
        const uint32_t since = now - 1500;
        for (uint32_t i = 0; i < m_size; ++i) {
            if (static_cast<int32_t>(sampleAt(i).time - since) >= 0) {
                // One sample back, so the window spans the full 1500 ms if an older sample exists:
                // at now 5000, samples at 3490 and 3510 give 3490, a window of 1510 ms.
                ref = &sampleAt(i == 0 ? 0 : i - 1);
                break;
            }
        }
    }
    if (ref && now - ref->time >= 1001) {
        uint32_t f = m_grabbed.load() - ref->grabbed;
        const uint32_t t = now - ref->time;
        if (frames && time && f * 1000u > 3u * t) ++f;
        if (frames) *frames = f;
        if (delivered) *delivered = m_delivered.load() - ref->delivered;
        if (time) *time = t;
        return;
    }
    // With no reference at least 1001 ms old, the totals since the first frame stand in, and the
    // time is never 0.
    if (frames) *frames = m_grabbed.load();
    if (delivered) *delivered = m_delivered.load();
    if (time) {
        const uint32_t start = m_startTime.load();
        const uint32_t t = start ? now - start : 0;
        *time = t ? t : 1;
    }
}

} // namespace zecam
