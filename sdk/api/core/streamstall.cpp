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

bool StreamStall::due(uint32_t now, uint32_t periodMs) {
    if (m_stalled) return false;
    const uint64_t allowance = kStreamStallMs + 2 * uint64_t(periodMs);
    if (now - m_markTime <= allowance) return false;
    m_stalled = true;
    return true;
}

} // namespace zecam
