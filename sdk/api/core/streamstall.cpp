/*
 * Measures how long a stream has been silent, from the time its mark last changed, and latches a
 * stall until the next restart.
 */
#include "api/core/streamstall.h"

#include <algorithm>

namespace zecam {

uint32_t StreamStall::FramePeriodMs(uint32_t expoTimeUs, uint32_t aeMaxTimeUs) {
    return std::max(expoTimeUs, aeMaxTimeUs) / 1000;
}

void StreamStall::restart(uint32_t now, uint32_t mark) {
    m_mark = mark;
    m_markTime = now;
    m_stalled = false;
}

bool StreamStall::follow(uint32_t now, uint32_t mark, bool watched) {
    if (mark == m_mark && watched) return false;
    restart(now, mark);
    return true;
}

void StreamStall::lookedFrom(uint32_t start, uint32_t now, uint32_t periodMs) {
    const uint64_t allowed = uint64_t(periodMs) + kLookSlackMs;
    const uint32_t took = now - start;
    if (took <= allowed) return;
    // Only the watched part of the attempt counts: the watch may have begun within it.
    const uint32_t late = std::min<uint64_t>(took - allowed, since(now));
    // With a period of 1000, an attempt of 9000 is 5000 late. The cap keeps m_markTime from
    // passing now, where the unsigned age would wrap.
    m_markTime += late;
}

bool StreamStall::due(uint32_t now, uint32_t periodMs) {
    if (m_stalled) return false;
    // A period of 500 allows 11000 ms.
    const uint64_t allowance = kStreamStallMs + 2 * uint64_t(periodMs);
    if (now - m_markTime <= allowance) return false;
    m_stalled = true;
    return true;
}

} // namespace zecam
