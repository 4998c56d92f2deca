// BaseImpl: the single event sink (lens data is taken aside, every other event goes to the event
// dispatcher) and the event thread that turns the camera's event pipe into event codes.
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
constexpr uint32_t kLensReply = 3;
constexpr uint32_t kLensStat = 4;

// Message types of the camera's event pipe (lens messages share 3 and 4 on a lens model).
constexpr uint8_t kPipeExpoStart = 1;
constexpr uint8_t kPipeExpoStop = 2;
constexpr uint8_t kPipeTriggerAllow = 3;
constexpr uint8_t kPipeTriggerIn = 4;
constexpr uint8_t kPipeDevice4003 = 238;
constexpr uint8_t kPipeNone = 0xFF;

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
    if (type == kLensStat) {
        if (length < kLensStatBytes) {
            ZLOG_E("%s: af, short, evt = 0x%x, len = %u", "EvtCallback", type, length);
            return;
        }
        uint64_t sum;
        std::memcpy(&sum, data + 1, sizeof sum);
        const uint32_t count = LoadU32(data + 9);
        const uint32_t value = LoadU32(data + 13);
        lens->takeSample(sum, count, value);
    } else if (type == kLensReply) {
        if (length < kLensReplyBytes) {
            ZLOG_E("%s: af, short, evt = 0x%x, len = %u", "EvtCallback", type, length);
            return;
        }
        lens->takeReply(data + 1);
    }
}

void BaseImpl::EvtCallback(uint32_t event, uint32_t length, const void* data) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (isNetwork() && (event == kLensReply || event == kLensStat) && data && m_lens) {
        ZLOG_D("%s: af, evt = 0x%x, len = %u", "EvtCallback", event, length);
        lensData(event, length, bytes);
        return;
    }
    m_events.post(event, length, data);
}

void BaseImpl::threadEvent() {
    ZLOG_D("%s: %p, <--", "thread_event", static_cast<void*>(this));
    uint8_t message[kEventMessageBytes];
    uint32_t failures = 0;
    while (m_workers.isEventRunning()) {
        HRESULT hr = CheckOpen();
        if (hr >= 0) {
            std::memset(message, 0, sizeof message);
            hr = m_cam->bReadPipe(kEventPipe, message, sizeof message, m_workers.grabContinue());
        }
        if (hr < 0) {
            if (failures++ % kEventFailureLogEvery == 0)
                ZLOG_E("%s: hr = 0x%08x", "thread_event", static_cast<unsigned>(hr));
            if (hr == ZECAM_E_INVALIDARG) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(kEventRetryMs));
            continue;
        }
        failures = 0;
        if (!m_workers.isEventRunning()) break;
        // The read reports no length: a message is the zero-filled 256-byte buffer, so the payload reads
        // below stay inside it.
        const uint8_t type = message[0];
        if (type == kPipeNone) continue;
        if ((type == kLensReply || type == kLensStat) && m_lens) {
            lensData(type, sizeof message, message);
            continue;
        }
        if (m_model && (flags() & ZECAM_MODEL_FOCUS_MOTOR)) {
            const uint16_t pos = m_cam->bGetFocusPos();
            ZLOG_D("%s: CheckFocusPos, %hu", "thread_event", pos);
            if (pos == m_lastFocusPos) continue;
            m_lastFocusPos = pos;
            EvtCallback(EvtFocusPos, 0, nullptr);
            continue;
        }
        switch (type) {
        case kPipeExpoStart:
            ZLOG_D("%s: expo start, %u", "thread_event", LoadU32(message + 1));
            EvtCallback(EvtExpoStart, 0, nullptr);
            break;
        case kPipeExpoStop:
            ZLOG_D("%s: expo stop, %u", "thread_event", LoadU32(message + 1));
            EvtCallback(EvtExpoStop, 0, nullptr);
            break;
        case kPipeTriggerAllow:
            ZLOG_D("%s: trigger allow", "thread_event");
            EvtCallback(EvtTriggerAllow, 0, nullptr);
            break;
        case kPipeTriggerIn:
            ZLOG_D("%s: trigger in", "thread_event");
            EvtCallback(EvtTriggerIn, 0, nullptr);
            break;
        case kPipeDevice4003:
            EvtCallback(EvtDevice4003, 0, nullptr);
            break;
        default:
            ZLOG_D("%s: 0x%hhx", "thread_event", type);
            break;
        }
    }
    ZLOG_D("%s: %p, -->", "thread_event", static_cast<void*>(this));
}

} // namespace zecam
