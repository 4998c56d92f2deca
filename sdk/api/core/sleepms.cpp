/*
 * Waits with nanosleep, unless a replacement function is set in an atomic pointer.
 */
#include "api/core/sleepms.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <sched.h>

namespace zecam {

namespace {
std::atomic<SleepHook> g_sleepHook{nullptr};
}

void SleepMs(uint32_t ms) {
    if (SleepHook hook = g_sleepHook.load(std::memory_order_acquire)) {
        hook(ms);
        return;
    }
    if (ms == 0) {
        sched_yield();
        return;
    }
    // 1500 ms becomes 1 s and 500000000 ns, since tv_nsec must stay below one second.
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

SleepHook SetSleepHook(SleepHook hook) {
    return g_sleepHook.exchange(hook, std::memory_order_acq_rel);
}

} // namespace zecam
