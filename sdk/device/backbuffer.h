// BackBuffer: one finished frame on the device's back queue, from the pipeline thread to the caller, and
// BackList, the intrusive list the back queue keeps them on (free, ready, pulled lists).
//
// A BackBuffer shares the leading fields of FrontBuffer (two link pointers, the kind byte, the pixel
// format), so that a still buffer can pass through the front queue's used list as a 'B' record.
#pragma once

#include "api/core/alignedbuffer.h"
#include "device/linkedlist.h"
#include "pipeline/frontbuffer.h"

#include <cstddef>
#include <cstdint>

namespace zecam {

constexpr uint8_t kOutputRaw = 0xFF;

struct BackBuffer {
    BackBuffer* next = nullptr; // list links
    BackBuffer* prev = nullptr;
    uint8_t kind = kBackBufferKind;
    uint8_t pixelFormat = 0;
    uint8_t outputMode = 0;     // RgbFormat 0..5, kOutputRaw for a raw frame
    uint8_t stillBuffer = 0;    // made for still capture: returns to the free-still list
    uint8_t rawStill = 0;       // a still kept raw: its samples are those of the raw frame
    uint8_t isp = 0;            // the still's camera-side ISP state
    AlignedBuffer buf0;         // output image (empty in raw mode)
    AlignedBuffer buf1;         // 16-bit companion output (empty unless asked for)
    FrontBuffer* raw = nullptr; // the raw frame travelling with the output, or null
    uint64_t tag = 0;           // the caller's still-request tag
    uint32_t id = 0;            // per device, from 1; the caller gives lent buffers back by it
    FrameInfo info{};           // of the delivered image
};

static_assert(offsetof(BackBuffer, kind) == offsetof(FrontBuffer, kind) &&
                  offsetof(BackBuffer, pixelFormat) == offsetof(FrontBuffer, pixelFormat),
              "a back buffer shares the leading fields of a front buffer");

// The back queue's lists (free, ready, pulled, staged), with the lookup of a lent buffer by its id.
struct BackList : LinkedList<BackBuffer> {
    BackBuffer* findId(uint32_t id) const {
        for (BackBuffer* b = head; b; b = b->next)
            if (b->id == id) return b;
        return nullptr;
    }
};

} // namespace zecam
