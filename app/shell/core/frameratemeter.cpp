#include "frameratemeter.h"

#include <algorithm>

void FrameRateMeter::reset() {
    m_count = 0;
}

void FrameRateMeter::frame(qint64 ms) {
    m_times[m_count % kKept] = ms;
    ++m_count;
}

double FrameRateMeter::rate(qint64 now) const {
    if (m_count < 2) return 0;
    const unsigned newest = m_count - 1;
    const qint64 last = m_times[newest % kKept];
    const unsigned kept = std::min<unsigned>(m_count, kKept);
    // The newest frame at least a span before the last one, or the oldest kept.
    unsigned older = newest - 1;
    while (newest - older + 1 < kept && last - m_times[older % kKept] < kSpanMs) --older;
    const qint64 span = last - m_times[older % kKept];
    const unsigned intervals = newest - older;
    if (span <= 0) return 0;
    const double measured = intervals * 1000.0 / double(span);
    // No frame for longer than a period: the wait so far is at least the next period.
    const qint64 waited = now - last;
    if (waited * intervals > span) return std::min(measured, 1000.0 / double(waited));
    return measured;
}
