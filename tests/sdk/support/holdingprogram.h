// A program in push mode whose frame callback holds the first video frame it gets until it is let go, as a
// slow program (or a loaded host's pipeline) holds the frames the camera sent before it stopped. It keeps
// the order in which frames and the stall reached it: 'F' a video frame, 'S' EvtNoFrameTimeout.
#pragma once

#include <zecam.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

struct HoldingProgram {
    // Runs in the callback of the frame that is held, before it waits (the camera stops sending then).
    std::function<void()> onHold;

    static void OnFrame(const void*, const OrbcamFrameInfoV2*, int still, void* ctx) {
        auto* self = static_cast<HoldingProgram*>(ctx);
        std::unique_lock<std::mutex> g(self->m_lock);
        if (still) return;
        self->m_order += 'F';
        if (self->m_held) return;
        self->m_held = true;
        if (self->onHold) self->onHold();
        self->m_changed.wait(g, [self] { return self->m_released; });
    }
    static void OnEvent(unsigned event, void* ctx) {
        auto* self = static_cast<HoldingProgram*>(ctx);
        std::lock_guard<std::mutex> g(self->m_lock);
        self->m_events.push_back(event);
        if (event == EvtNoFrameTimeout) self->m_order += 'S';
    }

    HRESULT start(HZecam h) { return Zecam_StartPushModeV3(h, OnFrame, this, OnEvent, this); }
    // The callback holds a frame now, or did.
    bool held() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_held;
    }
    void release() {
        std::lock_guard<std::mutex> g(m_lock);
        m_released = true;
        m_changed.notify_all();
    }
    std::string order() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_order;
    }
    bool told() { return order().find('S') != std::string::npos; }
    size_t count(unsigned event) {
        std::lock_guard<std::mutex> g(m_lock);
        return size_t(std::count(m_events.begin(), m_events.end(), event));
    }
    // A frame reached the program after the stall was told.
    bool frameAfterStall() {
        const std::string o = order();
        const size_t s = o.find('S');
        return s != std::string::npos && o.find('F', s) != std::string::npos;
    }
    ~HoldingProgram() { release(); }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::string m_order;
    std::vector<unsigned> m_events;
    bool m_held = false;
    bool m_released = false;
};

} // namespace testsupport
