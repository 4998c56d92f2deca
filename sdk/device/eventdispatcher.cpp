/*
 * Routes each device event to one receiver: the extended callback gets the first chance, then the
 * queue while it is open, then the plain callback. startThread opens the queue and launches
 * threadCallback, which drains it until m_running drops; stopThread clears that flag, wakes the
 * thread and joins it. setRunning(true) must come before startThread, or the new thread closes the
 * queue and ends on its first pass.
 */
#include "device/eventdispatcher.h"

#include "api/core/log.h"
#include "device/callercallbacks.h"

#include <zecam.h>

namespace zecam {

EventDispatcher::EventDispatcher(CallerCallbacks& callbacks, const void* logId)
    : m_callbacks(callbacks), m_logId(logId) {}

EventDispatcher::~EventDispatcher() {
    // Stop joined the thread; one still held here would end the process, so join defensively.
    joinThread();
}

void EventDispatcher::joinThread() {
    if (!m_thread.joinable()) return;
    // A thread cannot join itself, so when this runs on the callback thread, the thread is
    // detached instead.
    if (isCurrent())
        m_thread.detach();
    else
        m_thread.join();
    m_threadId.store(std::thread::id());
    m_hasThread = false;
}

void EventDispatcher::post(uint32_t event, uint32_t length, const void* data) {
    if (event == EvtStillImage) {
        const uint32_t count = ++m_stillEvents;
        ZLOG_D("%s: evt = 0x%x(still), cnt = %u", "EvtCallback", event, count);
    } else if (event == EvtImage) {
        const uint32_t count = ++m_imageEvents;
        ZLOG_D("%s: evt = 0x%x(image), cnt = %u", "EvtCallback", event, count);
    } else {
        ZLOG_D("%s: evt = 0x%x, len = %u", "EvtCallback", event, length);
    }

    if (m_callbacks.extEvent(event, data, length)) return;
    bool queued = false;
    {
        // The open check and the push share one lock, so the thread cannot close the queue between
        // them and strand the event.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_queueOpen) {
            m_queue.push_back(event);
            queued = true;
        }
    }
    if (queued) {
        m_signal.post();
        return;
    }
    m_callbacks.plainEvent(event);
}

void EventDispatcher::clearCounts() {
    m_imageEvents = 0;
    m_stillEvents = 0;
}

void EventDispatcher::startThread() {
    if (!m_useThread || !m_callbacks.hasEvents()) return;
    {
        // Opened before the thread exists, so events posted while it is still starting are queued.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queueOpen = true;
    }
    m_hasThread = true;
    m_thread = std::thread(&EventDispatcher::threadCallback, this);
}

void EventDispatcher::stopThread() {
    if (!m_thread.joinable()) return;
    m_running = 0;
    m_signal.post();
    ZLOG_V("%s: begin to join callback thread", "stopStep");
    joinThread();
    ZLOG_V("%s: finish to join callback thread", "stopStep");
}

bool EventDispatcher::queueEmpty() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.empty();
}

void EventDispatcher::threadCallback() {
    m_threadId.store(std::this_thread::get_id());
    ZLOG_D("%s: %p, <--", "thread_callback", m_logId);
    std::deque<uint32_t> rest;
    for (;;) {
        uint32_t event = 0;
        bool have = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_running.load()) {
                // Closed under the queue's mutex: what is queued now is delivered below, every event
                // posted from here on by its poster, so none is left behind even while posters go on.
                m_queueOpen = false;
                rest.swap(m_queue);
                break;
            }
            if (!m_queue.empty()) {
                event = m_queue.front();
                m_queue.pop_front();
                have = true;
            }
        }
        // The callback runs outside the mutex, so it may post further events without deadlock; a
        // wake-up with nothing queued just causes another pass.
        if (have)
            m_callbacks.event(event);
        else
            m_signal.wait();
    }
    for (uint32_t event : rest) m_callbacks.event(event);
    ZLOG_D("%s: %p, -->", "thread_callback", m_logId);
}

} // namespace zecam
