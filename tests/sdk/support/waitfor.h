// Waiting for a condition with a deadline, in place of sleeping for a guessed time.
#pragma once

#include "waitscale.h"

#include <chrono>
#include <thread>

namespace testsupport {

// The factor by which the deadlines of waits stretch, computed anew at each call: the sanitizer's scale
// times the host's slowness now (see waitscale.h for the rule and why). It bounds waits for what never
// comes; no test measures a speed with it, and no wait for something NOT to happen uses it.
inline unsigned WaitScale() {
    return zecam_wait_scale();
}

// Polls pred every millisecond until it holds or the deadline has passed; returns whether it held. The
// deadline is generous: it only bounds a test whose condition never comes (30 s by default, scaled at the
// call).
template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds deadline = std::chrono::seconds(30) * WaitScale()) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace testsupport
