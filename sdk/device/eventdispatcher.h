// EventDispatcher: the event routing of one device. Every event of the device goes through post, from
// any thread: it is counted (image and still announcements) and logged, then handed to the caller's
// extended callback at once (with its data), else queued for the callback thread while that thread takes
// events, else handed to the plain callback at once.
//
// The callback thread (option CallbackThread, on by default) delivers queued events in posting order
// with no SDK mutex held. The queue opens when the thread starts and closes only after the thread has
// taken the last queued event, so an event is either queued for a running thread or delivered by its
// poster; stopThread joins the thread after it has delivered everything.
#pragma once

#include "api/core/wakesignal.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace zecam {

class CallerCallbacks;

class EventDispatcher {
public:
    // logId identifies the device in the thread's log lines.
    EventDispatcher(CallerCallbacks& callbacks, const void* logId);
    ~EventDispatcher();
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;

    void setUseThread(bool on) { m_useThread = on; }
    bool useThread() const { return m_useThread.load() != 0; }

    void post(uint32_t event, uint32_t length, const void* data);

    // Start: the counts are cleared, the signal is reset, the dispatcher runs (setRunning); the callback
    // thread starts when the option is on and an event callback is set (startThread).
    void clearCounts();
    void resetSignal() { m_signal.reset(false); }
    void startThread();
    // Stop: a running callback thread delivers what is queued, ends and is joined.
    void stopThread();
    // Joins the thread as it is (a thread that ends itself is detached).
    void joinThread();
    bool hasThread() const { return m_hasThread.load(); }
    // The calling thread is the callback thread.
    bool isCurrent() const { return m_threadId.load() == std::this_thread::get_id(); }
    // Set from start until the callback thread is stopped (pulls are refused otherwise).
    bool running() const { return m_running.load() != 0; }
    void setRunning(bool on) { m_running = on; }

    bool queueEmpty() const;
    uint32_t imageEvents() const { return m_imageEvents.load(); }
    uint32_t stillEvents() const { return m_stillEvents.load(); }

private:
    void threadCallback();

    CallerCallbacks& m_callbacks;
    const void* m_logId;
    std::atomic<uint8_t> m_useThread{1};
    std::atomic<uint8_t> m_running{0};
    // Counted on whichever thread posts.
    std::atomic<uint32_t> m_imageEvents{0};
    std::atomic<uint32_t> m_stillEvents{0};
    // The queue and its open mark, under m_mutex.
    mutable std::mutex m_mutex;
    std::deque<uint32_t> m_queue;
    bool m_queueOpen = false;
    WakeSignal m_signal{false};
    std::thread m_thread;
    // Answers for other threads, kept apart from m_thread, which start and stop assign while the
    // callback thread may be asking; the thread records its own id first thing.
    std::atomic<bool> m_hasThread{false};
    std::atomic<std::thread::id> m_threadId;
};

} // namespace zecam
