#include "device/workerthreads.h"

#include <cerrno>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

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
    m_started[worker] = true;
    thread(worker) = std::thread([this, worker, run = std::move(body)] {
        m_ids[worker].store(std::this_thread::get_id());
        run();
    });
}

bool WorkerThreads::running(Worker worker) const {
    return m_started[worker].load();
}

bool WorkerThreads::isCurrent(Worker worker) const {
    return m_ids[worker].load() == std::this_thread::get_id();
}

void WorkerThreads::join(Worker worker) {
    std::thread& t = thread(worker);
    if (!t.joinable()) return;
    if (isCurrent(worker))
        t.detach();
    else
        t.join();
    m_ids[worker].store(std::thread::id());
    m_started[worker] = false;
}

void WorkerThreads::joinAll() {
    join(kEvent);
    join(kPipeline);
    join(kGrab);
}

// Levels 0 to 2 map onto nice values 0, -5 and -10 for the normal policies (a negative value needs a
// privilege; without it the thread keeps its priority). A thread under a real-time policy has no nice
// value, so it goes back to the normal policy first. Level 3 asks for the round-robin policy at its
// highest priority, which likewise needs a privilege; a refusal changes nothing.
void WorkerThreads::ApplyThreadPriority(int tid, int level) {
    static constexpr int kNice[3] = {0, -5, -10};
    if (level < 0 || level > 3) return;
    const pid_t id = tid ? static_cast<pid_t>(tid) : static_cast<pid_t>(syscall(SYS_gettid));
    if (level == 3) {
        sched_param p{};
        p.sched_priority = sched_get_priority_max(SCHED_RR);
        sched_setscheduler(id, SCHED_RR, &p);
        return;
    }
    const int policy = sched_getscheduler(id);
    if (policy < 0) return;
    if (policy == SCHED_RR || policy == SCHED_FIFO) {
        sched_param p{};
        if (sched_setscheduler(id, SCHED_OTHER, &p) != 0) return;
    }
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(id));
    if (current == -1 && errno != 0) return;
    if (current != kNice[level]) setpriority(PRIO_PROCESS, static_cast<id_t>(id), kNice[level]);
}

} // namespace zecam
