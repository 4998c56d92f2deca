// Waiting for a condition with a deadline, in place of sleeping for a guessed time.
#pragma once

#include <chrono>
#include <thread>

namespace testsupport {

// Polls pred every millisecond until it holds or the deadline has passed; returns whether it held. The
// deadline is generous: it only bounds a test whose condition never comes.
template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace testsupport
