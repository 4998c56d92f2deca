// PauseGate: the gate a worker thread (grab or pipeline) passes once per loop, and through which another
// thread parks it (enter), lets it go on (leave) or ends it (stop).
//
// Every wait here is on a predicate over the gate's state, so a spurious wake-up or a worker that has
// already ended never leaves a caller waiting: a gate whose worker is not running counts as parked.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace zecam {

class PauseGate {
public:
    enum State : uint8_t { kRun = 0, kPause = 1, kStop = 2 };

    // Before the worker starts: counts 0, state run; the worker counts as running from here on.
    void Reset();
    // State stop; every waiter on either side wakes.
    void Stop();
    // The worker's end: it no longer parks, so enter and leave stop waiting for it.
    void WorkerDone();

    // Worker side, once per loop: true to go on, false when the gate is stopped. In the pause state it
    // acknowledges that it is parked and waits until it is resumed or stopped.
    bool WaitIfPaused();

    // Controller side. Enter sets the pause state, calls wake (outside the mutex) so that the worker
    // reaches its gate, and waits until the worker is parked, ended or the gate stopped; false when the
    // gate was already stopped. Leave resumes the worker and waits until it has left the gate.
    bool Enter(const std::function<void()>& wake);
    void Leave();

    State state();

private:
    std::mutex m_mutex;
    std::condition_variable m_resume;
    std::condition_variable m_resumedAck;
    std::condition_variable m_parkedAck;
    uint32_t m_parked = 0;
    uint32_t m_resumed = 0;
    State m_state = kRun;
    bool m_workerActive = false;
};

} // namespace zecam
