// The threads that answer for a simulated device stand for hardware, which answers whatever the host's
// load: they run ahead of the host's own threads where the system allows raising a thread's priority
// (root or CAP_SYS_NICE), so that a crowded machine delays the host, not the device, past the host's
// time-outs. Elsewhere they run as any other thread. They mostly sleep on their sockets, so they take
// no time from the others.
#pragma once

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zecam::sim {

// Raises the calling thread once; true when the system allowed it.
inline bool RaiseDeviceThread() {
    static thread_local const bool raised =
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), -10) == 0;
    return raised;
}

} // namespace zecam::sim
