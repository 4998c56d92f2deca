/*
 * A controller thread parks a looping worker and later releases it, with all state under one
 * mutex. Enter requests the pause, WaitIfPaused acknowledges it through m_parked, and Leave lifts
 * it and waits for m_resumed. A stop outlasts both Enter and Leave; only Reset clears it.
 */
#include "device/pausegate.h"

namespace zecam {

void PauseGate::Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_parked = 0;
    m_resumed = 0;
    m_state = kRun;
    m_workerActive = true;
}

void PauseGate::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state = kStop;
    }
    m_resume.notify_all();
    m_resumedAck.notify_all();
    m_parkedAck.notify_all();
}

void PauseGate::WorkerDone() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_workerActive = false;
    }
    m_resumedAck.notify_all();
    m_parkedAck.notify_all();
}

PauseGate::State PauseGate::state() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

bool PauseGate::WaitIfPaused() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_state == kRun) return true;
    if (m_state == kStop) return false;
    m_parked = 1;
    m_parkedAck.notify_all();
    m_resume.wait(lock, [this] { return m_state != kPause; });
    if (m_state == kStop) return false;
    m_resumed = 1;
    m_resumedAck.notify_all();
    return true;
}

bool PauseGate::Enter(const std::function<void()>& wake) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state == kStop) return false;
        // Both marks are cleared together with the state change, so an acknowledgement left from
        // an earlier pause cannot satisfy this one.
        m_parked = 0;
        m_resumed = 0;
        m_state = kPause;
    }
    // The worker needs the mutex to park; if it does so before the wait below begins, the
    // predicate already sees m_parked.
    if (wake) wake();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_parkedAck.wait(lock, [this] { return m_parked >= 1 || m_state == kStop || !m_workerActive; });
    return true;
}

void PauseGate::Leave() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_state == kStop) return;
    // A worker that never parked sets no m_resumed, so waiting for it could block until the worker
    // ends.
    const bool wasParked = m_parked >= 1;
    m_state = kRun;
    m_resume.notify_all();
    if (wasParked)
        m_resumedAck.wait(lock, [this] { return m_resumed >= 1 || m_state == kStop || !m_workerActive; });
}

} // namespace zecam
