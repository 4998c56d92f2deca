// A hold on a job's end, for tests that check that whatever ends a job returns before the end is done: the
// test's seam on the end's call waits while the hold is on, so the end comes after the route has returned
// and the window has handled events, however fast or slow the host is. A hold lasts at most until a
// deadline far past any route on a loaded host (a window torn down in seconds there), so a GUI thread that
// waits for the end returns only once the end is done, and the test sees it.
#pragma once

#include "tests/app/support/waitms.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace testsupport {

class EndHold {
public:
    // Called by the seam before the real end.
    void waitWhileHeld() const {
        while (m_held && std::chrono::steady_clock::now() < m_until.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // Holds the end for its scope, and lets it go however the scope is left.
    class Scope {
    public:
        explicit Scope(EndHold& hold) : m_hold(hold) {
            m_hold.m_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs(20000));
            m_hold.m_held = true;
        }
        ~Scope() { m_hold.m_held = false; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        EndHold& m_hold;
    };

private:
    std::atomic<bool> m_held{false};
    std::atomic<std::chrono::steady_clock::time_point> m_until{};
};

} // namespace testsupport
