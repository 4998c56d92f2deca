// A hold on a job's end, for tests that check that whatever ends a job returns before the end is done: the
// test's seam on the end's call waits while the hold is on, so the end comes after the route has returned
// and the window has handled events, however fast or slow the host is. A hold lasts at most until a
// deadline far past any route on a loaded host (a window torn down in seconds there), so a GUI thread that
// waits for the end returns only once the end is done, and the test sees it; a test that counts the GUI
// thread's turns of its loop lets the end go as soon as they stop for a step, and sees it sooner.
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
        const std::atomic<int>* turns = m_turns.load();
        int seen = turns ? turns->load() : 0;
        auto turned = std::chrono::steady_clock::now();
        while (m_held && std::chrono::steady_clock::now() < m_until.load()) {
            if (turns) {
                const int t = turns->load();
                if (t != seen) {
                    seen = t;
                    turned = std::chrono::steady_clock::now();
                } else if (std::chrono::steady_clock::now() - turned > m_step.load()) {
                    return; // the GUI thread waits: no turn of its loop comes while the end is held
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Holds the end for its scope, and lets it go however the scope is left. turns, when given, counts the
    // GUI thread's turns of its event loop: the hold also lets go once the loop has not turned for stepMs
    // (stretched by the host's slowness) while the end waits, as a GUI thread that waits for the end never
    // turns it again; the end then comes before the route returns, and the test sees that within the step
    // rather than at the far deadline. The step must outlast what the route itself does on the GUI thread.
    class Scope {
    public:
        explicit Scope(EndHold& hold, const std::atomic<int>* turns = nullptr, int stepMs = 0)
            : m_hold(hold) {
            m_hold.m_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs(20000));
            m_hold.m_step = std::chrono::milliseconds(waitMs(stepMs));
            m_hold.m_turns = turns;
            m_hold.m_held = true;
        }
        ~Scope() {
            m_hold.m_held = false;
            m_hold.m_turns = nullptr;
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        EndHold& m_hold;
    };

private:
    std::atomic<bool> m_held{false};
    std::atomic<std::chrono::steady_clock::time_point> m_until{};
    std::atomic<std::chrono::milliseconds> m_step{};
    std::atomic<const std::atomic<int>*> m_turns{nullptr};
};

} // namespace testsupport
