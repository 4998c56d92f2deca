// BaseImpl: the single event sink, the callback thread that delivers queued events, and the event thread
// that turns the camera's event pipe into event codes.
#include "device/baseimpl.h"

#include "api/core/log.h"
#include "pipeline/plbase.h"
#include "usb/cam.h"

#include <chrono>
#include <cstring>

namespace zecam {

namespace {

constexpr uint8_t kEventPipe = 2;
constexpr uint32_t kEventMessageBytes = 256;
constexpr uint32_t kEventRetryMs = 2;
// A failing pipe read is retried every 2 ms; its log line is written for the first failure of a run and
// then once per this many, so that a camera in trouble does not flood the log.
constexpr uint32_t kEventFailureLogEvery = 500;

// Lens messages: a type byte, then the payload. Type 4 needs a u64 sum and two u32 (16 payload bytes),
// type 3 five reply bytes.
constexpr uint32_t kLensStatBytes = 1 + 16;
constexpr uint32_t kLensReplyBytes = 1 + 5;

uint32_t LoadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

// Lens data from the camera or the network is checked for its length before it is read: a short message
// is logged and dropped.
void BaseImpl::lensData(uint32_t type, uint32_t length, const uint8_t* data) {
    LensCtl* lens = m_lens.get();
    if (!lens || !data) return;
    if (type == 4) {
        if (length < kLensStatBytes) {
            ZLOG_E("%s: af, short, evt = 0x%x, len = %u", "EvtCallback", type, length);
            return;
        }
        uint64_t sum;
        std::memcpy(&sum, data + 1, sizeof sum);
        const uint32_t count = LoadU32(data + 9);
        const uint32_t value = LoadU32(data + 13);
        if (count) {
            lens->statMean = static_cast<double>(sum) / count;
            lens->statCount = count;
            lens->statValue = value;
        }
    } else if (type == 3) {
        if (length < kLensReplyBytes) {
            ZLOG_E("%s: af, short, evt = 0x%x, len = %u", "EvtCallback", type, length);
            return;
        }
        std::memcpy(lens->reply, data + 1, sizeof lens->reply);
        lens->replyType = 3;
    }
}

void BaseImpl::EvtCallback(uint32_t event, uint32_t length, const void* data) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (isNetwork() && (event == 3 || event == 4) && data && m_lens) {
        ZLOG_D("%s: af, evt = 0x%x, len = %u", "EvtCallback", event, length);
        lensData(event, length, bytes);
        return;
    }
    if (event == kEvtStillImage) {
        const uint32_t count = ++m_stillEvents;
        ZLOG_D("%s: evt = 0x%x(still), cnt = %u", "EvtCallback", event, count);
    } else if (event == kEvtImage) {
        const uint32_t count = ++m_imageEvents;
        ZLOG_D("%s: evt = 0x%x(image), cnt = %u", "EvtCallback", event, count);
    } else {
        ZLOG_D("%s: evt = 0x%x, len = %u", "EvtCallback", event, length);
    }

    if (OrbcamEventCallbackExt ext = m_eventCbExt) {
        ext(event, data, length, m_eventCtx);
        return;
    }
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(m_eventMutex);
        if (m_queueOpen) {
            m_eventQueue.push_back(event);
            queued = true;
        }
    }
    if (queued) {
        if (m_eventSignal) m_eventSignal->post();
        return;
    }
    if (OrbcamEventCallback cb = m_eventCb) cb(event, m_eventCtx);
}

void BaseImpl::threadCallback() {
    ZLOG_D("%s: %p, <--", "thread_callback", static_cast<void*>(this));
    auto deliver = [this](uint32_t event) {
        if (m_eventCb)
            m_eventCb(event, m_eventCtx);
        else if (m_eventCbExt)
            m_eventCbExt(event, nullptr, 0, m_eventCtx);
    };
    std::deque<uint32_t> rest;
    for (;;) {
        uint32_t event = 0;
        bool have = false;
        {
            std::lock_guard<std::mutex> lock(m_eventMutex);
            if (!m_callbackRunning.load()) {
                // Closed under the queue's mutex: what is queued now is delivered below, every event
                // posted from here on by its poster, so none is left behind even while posters go on.
                m_queueOpen = false;
                rest.swap(m_eventQueue);
                break;
            }
            if (!m_eventQueue.empty()) {
                event = m_eventQueue.front();
                m_eventQueue.pop_front();
                have = true;
            }
        }
        if (have)
            deliver(event);
        else
            m_eventSignal->wait();
    }
    for (uint32_t event : rest) deliver(event);
    ZLOG_D("%s: %p, -->", "thread_callback", static_cast<void*>(this));
}

void BaseImpl::threadEvent() {
    ZLOG_D("%s: %p, <--", "thread_event", static_cast<void*>(this));
    uint8_t message[kEventMessageBytes];
    uint32_t failures = 0;
    while (m_eventRunning.load()) {
        HRESULT hr = CheckOpen();
        if (hr >= 0) {
            std::memset(message, 0, sizeof message);
            hr = m_cam->bReadPipe(kEventPipe, message, sizeof message, &m_grabContinue);
        }
        if (hr < 0) {
            if (failures++ % kEventFailureLogEvery == 0)
                ZLOG_E("%s: hr = 0x%08x", "thread_event", static_cast<unsigned>(hr));
            if (hr == ZECAM_E_INVALIDARG) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(kEventRetryMs));
            continue;
        }
        failures = 0;
        if (!m_eventRunning.load()) break;
        // The read reports no length: a message is the zero-filled 256-byte buffer, so the payload reads
        // below stay inside it.
        const uint8_t type = message[0];
        if (type == 0xFF) continue;
        if ((type == 3 || type == 4) && m_lens) {
            lensData(type, sizeof message, message);
            continue;
        }
        if (m_model && (flags() & kDevFocusMotor)) {
            const uint16_t pos = m_cam->bGetFocusPos();
            ZLOG_D("%s: CheckFocusPos, %hu", "thread_event", pos);
            if (pos == m_lastFocusPos) continue;
            m_lastFocusPos = pos;
            EvtCallback(kEvtFocusPos, 0, nullptr);
            continue;
        }
        switch (type) {
        case 1:
            ZLOG_D("%s: expo start, %u", "thread_event", LoadU32(message + 1));
            EvtCallback(kEvtExpoStart, 0, nullptr);
            break;
        case 2:
            ZLOG_D("%s: expo stop, %u", "thread_event", LoadU32(message + 1));
            EvtCallback(kEvtExpoStop, 0, nullptr);
            break;
        case 3:
            ZLOG_D("%s: trigger allow", "thread_event");
            EvtCallback(kEvtTriggerAllow, 0, nullptr);
            break;
        case 4:
            ZLOG_D("%s: trigger in", "thread_event");
            EvtCallback(kEvtTriggerIn, 0, nullptr);
            break;
        case 238:
            EvtCallback(kEvtDevice4003, 0, nullptr);
            break;
        default:
            ZLOG_D("%s: 0x%hhx", "thread_event", type);
            break;
        }
    }
    ZLOG_D("%s: %p, -->", "thread_event", static_cast<void*>(this));
}

} // namespace zecam
