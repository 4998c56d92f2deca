/*
 * Lets one thread wake another through a flag that outlives the notification, so a post made
 * before the wait is not lost.
 */
#include "api/core/wakesignal.h"

#include <chrono>

namespace zecam {

void WakeSignal::post() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_flag = true;
    }
    m_cond.notify_one();
}

void WakeSignal::reset(bool set) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_flag = set;
    }
    m_cond.notify_all();
}

void WakeSignal::wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate also sends a spurious wake-up, or a waiter that finds the flag already taken,
    // back to sleep.
    m_cond.wait(lock, [this] { return m_flag; });
    m_flag = false;
}

bool WakeSignal::waitFor(uint32_t ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_cond.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_flag; })) return false;
    m_flag = false;
    return true;
}

} // namespace zecam
