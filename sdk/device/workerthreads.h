// WorkerThreads: the worker threads of one started device, each a plain std::thread with this object as
// its one owner: grab (USB cameras), pipeline (a data or event callback was given) and event (the camera's
// event pipe). The device starts them with their bodies and joins them at stop; the callback thread
// belongs to the event dispatcher, the lens thread to the lens controller.
#pragma once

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

private:
    std::thread& thread(Worker worker);
    const std::thread& thread(Worker worker) const;

    std::thread m_grab;
    std::thread m_pipeline;
    std::thread m_event;
};

} // namespace zecam
