// Waiting for a condition with a deadline, in place of sleeping for a guessed time.
#pragma once

#include <chrono>
#include <cstdlib>
#include <thread>

namespace testsupport {

// The factor by which the deadlines of waits on simulated cameras stretch: ZECAM_WAIT_SCALE (a whole
// number, 1 when unset), which the sanitized test runs set because their cameras and pipelines run
// several times slower. It bounds waits for what never comes; no test measures a speed with it.
inline unsigned WaitScale() {
    static const unsigned scale = [] {
        const char* v = std::getenv("ZECAM_WAIT_SCALE");
        const long n = v ? std::strtol(v, nullptr, 10) : 1;
        return n >= 1 && n <= 100 ? unsigned(n) : 1u;
    }();
    return scale;
}

// Polls pred every millisecond until it holds or the deadline has passed; returns whether it held. The
// deadline is generous: it only bounds a test whose condition never comes.
template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace testsupport
