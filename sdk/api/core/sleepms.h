// SleepMs: the transport's waits. Tests replace the clock with SetSleepHook so that the long settling
// waits (hub port power, device reset, HID pacing) cost nothing.
#pragma once

#include <cstdint>

namespace zecam {

// Waits ms milliseconds, resuming an interrupted wait; 0 yields the processor once.
void SleepMs(uint32_t ms);

// Replaces the wait (null restores the real one); returns the previous hook. Not for use while
// other threads sleep.
using SleepHook = void (*)(uint32_t ms);
SleepHook SetSleepHook(SleepHook hook);

} // namespace zecam
