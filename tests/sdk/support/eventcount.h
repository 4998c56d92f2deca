// Counts the events a camera posts through the library's event callback, for tests that wait on them.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>

namespace testsupport {

struct EventCount {
    std::mutex m;
    std::condition_variable cv;
    std::map<unsigned, unsigned> seen;
    // The callback the library calls; ctx is the EventCount.
    static void On(unsigned event, void* ctx) {
        auto* e = static_cast<EventCount*>(ctx);
        std::lock_guard<std::mutex> lock(e->m);
        ++e->seen[event];
        e->cv.notify_all();
    }
    unsigned count(unsigned event) {
        std::lock_guard<std::mutex> lock(m);
        return seen[event];
    }
};

} // namespace testsupport
