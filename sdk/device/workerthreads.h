// WorkerThreads: the worker threads of one started device, each a plain std::thread with this object as
// its one owner: grab (USB cameras), pipeline (a data or event callback was given) and event (the camera's
// event pipe). The device starts them with their bodies and joins them at stop; the callback thread
// belongs to the event dispatcher, the lens thread to the lens controller.
//
// With the threads go what steers them: the run flag of the grab and pipeline loops, the event loop's run
// flag, the grab-continue flag that a transfer in progress watches (cleared to abort it), and the pause
// gates of the grab and pipeline threads.
#pragma once

#include "device/pausegate.h"
#include "pipeline/frontbuffer.h"

#include <atomic>
#include <functional>
#include <thread>

namespace zecam {

class WorkerThreads {
public:
    enum Worker { kGrab, kPipeline, kEvent };

    WorkerThreads() = default;
    // Stop joined the threads; one still held here would end the process, so they are joined here too
    // (event, pipeline, grab).
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    void start(Worker worker, std::function<void()> body);
    // Started and not joined yet.
    bool running(Worker worker) const;
    // The calling thread is this worker.
    bool isCurrent(Worker worker) const;
    // Waits for the worker to end; a worker that stops itself is detached instead.
    void join(Worker worker);
    void joinAll();

    // The grab and pipeline loops run while this is set (start sets it, stop clears it first).
    void setRunning(bool on) { m_running = on ? 1 : 0; }
    bool isRunning() const { return m_running.load() != 0; }
    const RunFlag* runFlag() const { return &m_running; }
    // The event loop runs while this is set.
    void setEventRunning(bool on) { m_eventRunning = on ? 1 : 0; }
    bool isEventRunning() const { return m_eventRunning.load() != 0; }
    // A transfer in progress goes on while this is set; clearing it aborts the transfer.
    void setGrabContinue(bool on) { m_grabContinue = on ? 1 : 0; }
    const RunFlag* grabContinue() const { return &m_grabContinue; }

    PauseGate& grabGate() { return m_grabGate; }
    PauseGate& pipelineGate() { return m_pipelineGate; }

    // Sets the calling thread's (tid 0) or thread tid's scheduling priority by level: 0, 1, 2 keep the
    // policy at priority 0, -5, -10; 3 the round-robin policy at its maximum priority; above 3 nothing.
    static void ApplyThreadPriority(int tid, int level);

private:
    std::thread& thread(Worker worker);
    const std::thread& thread(Worker worker) const;

    std::thread m_grab;
    std::thread m_pipeline;
    std::thread m_event;
    // What other threads ask of a worker (started? is it me?) is answered from these, never from the
    // std::thread objects, which start and join assign while the workers themselves may be asking. A
    // worker records its own id before its body runs.
    std::atomic<bool> m_started[3] = {{false}, {false}, {false}};
    std::atomic<std::thread::id> m_ids[3];
    RunFlag m_running{0};
    RunFlag m_eventRunning{0};
    RunFlag m_grabContinue{0};
    PauseGate m_grabGate;
    PauseGate m_pipelineGate;
};

} // namespace zecam
