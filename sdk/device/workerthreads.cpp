#include "device/workerthreads.h"

namespace zecam {

WorkerThreads::~WorkerThreads() {
    joinAll();
}

std::thread& WorkerThreads::thread(Worker worker) {
    switch (worker) {
    case kGrab:
        return m_grab;
    case kPipeline:
        return m_pipeline;
    case kEvent:
        break;
    }
    return m_event;
}

const std::thread& WorkerThreads::thread(Worker worker) const {
    return const_cast<WorkerThreads*>(this)->thread(worker);
}

void WorkerThreads::start(Worker worker, std::function<void()> body) {
    thread(worker) = std::thread(std::move(body));
}

bool WorkerThreads::running(Worker worker) const {
    return thread(worker).joinable();
}

bool WorkerThreads::isCurrent(Worker worker) const {
    const std::thread& t = thread(worker);
    return t.joinable() && t.get_id() == std::this_thread::get_id();
}

void WorkerThreads::join(Worker worker) {
    std::thread& t = thread(worker);
    if (!t.joinable()) return;
    if (t.get_id() == std::this_thread::get_id())
        t.detach();
    else
        t.join();
}

void WorkerThreads::joinAll() {
    join(kEvent);
    join(kPipeline);
    join(kGrab);
}

} // namespace zecam
