// WakeSignal: a binary wake-up event (mutex, condition variable, flag). Posting sets the flag and wakes
// one waiter; posts that meet a set flag merge. A wait consumes the flag.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zecam {

class WakeSignal {
public:
    explicit WakeSignal(bool set = false) : m_flag(set) {}

    void post();
    // Sets the flag to the given state and wakes every waiter.
    void reset(bool set);
    // Waits until the flag is set, then clears it.
    void wait();
    // As wait, at most ms milliseconds; true when the flag was taken.
    bool waitFor(uint32_t ms);

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_flag;
};

} // namespace zecam
