// FrameContext: the record of one frame read (UsbGrabFrame). It lives on the grab thread's stack for the
// length of the read and is shared with the completion callbacks of the frame's bulk transfers, which
// libusb runs inside the event handling that the read drives.
#pragma once

#include "usb/cam.h"

#include <atomic>
#include <cstdint>

namespace zecam {

class CUsb;
struct FrameContext;

constexpr unsigned kGrabSlots = 26; // at most this many transfers per frame

// The user data of one slot's transfer.
struct GrabSlot {
    FrameContext* frame = nullptr;
    unsigned index = 0;
    uint32_t block = 0; // which block of the frame the transfer reads
};

// Block layouts of the R2630 bridge (kind), and the mark of an accepted short block.
enum : uint32_t {
    kLayoutZlp = 1,       // the frame ends on a full block; a zero-length block follows
    kLayoutUnit = 2,      // the last block carries a non-zero multiple of 16384 bytes
    kLayoutTailZlp = 4,   // a block of the remaining bytes, then a zero-length block
    kLayoutShortSeen = 8, // a short block was accepted; the bytes it owes follow in the next block
};

struct FrameContext {
    CUsb* usb = nullptr;
    uint8_t* data = nullptr;       // destination of the frame
    uint32_t kind = 0;             // R2630 family only
    std::atomic<uint32_t> done{0}; // blocks copied ("readed")
    uint32_t count = 0;            // blocks the frame takes
    uint32_t size = 0;             // bytes of the frame
    uint32_t copied = 0;           // R2630 family only: bytes copied so far
    uint32_t blockSize = 0;
    uint32_t lastBytes = 0; // bytes expected in the final data block
    uint32_t lengths[kGrabSlots] = {};
    const RunFlag* run = nullptr;
    // Written by GrabCallback on whichever thread runs libusb's event handling (the caller's thread while
    // a synchronous control transfer runs during streaming) and read by the grab thread's loop.
    std::atomic<int> result{1}; // 1 while healthy; 0, -2 or -3 once ended
    // libusb's completion flag (it reads it under its event lock); everything else touches it with
    // MarkCompleted/IsCompleted.
    int completed = 0;     // the frame is complete, or the read wound down
    uint8_t pipeError = 0; // the endpoint's halt is cleared after the read
    std::atomic<uint32_t> pending[kGrabSlots] = {};
    GrabSlot slots[kGrabSlots];
    std::atomic<uint32_t> requested{0}; // blocks handed to transfers ("reading")
    // Completion callbacks of this frame still running. A callback clears its slot's pending mark first
    // and reads the record to its end, possibly on another thread than the read's: the read returns (and
    // its stack record goes) only once no transfer is pending and no callback runs.
    std::atomic<uint32_t> callbacks{0};
    uint32_t transferTimeout = 0; // ms; 0 = none
    uint32_t retries = 0;
    uint32_t retryLimit = 0;
    unsigned transfers = 0; // slots in use (the transport's transfer count)
    // Where the read stands in the camera's stream while it passes over the rest of a camera frame that
    // is none of its own (a frame longer than the read's, or one the previous read left unfinished): the
    // blocks are dropped up to that frame's end, so that the read never starts inside a frame.
    uint8_t skip = 0; // a CUsb::StreamAt

    // Ends a healthy read with v; a callback's own ending, if it came first, stands.
    void EndHealthy(int v) {
        int healthy = 1;
        result.compare_exchange_strong(healthy, v);
    }
    void MarkCompleted() { __atomic_store_n(&completed, 1, __ATOMIC_RELEASE); }
    bool IsCompleted() const { return __atomic_load_n(&completed, __ATOMIC_ACQUIRE) != 0; }

    bool AnyPending() const {
        for (unsigned i = 0; i < transfers; ++i)
            if (pending[i].load(std::memory_order_acquire)) return true;
        return false;
    }
    bool InUse() const { return AnyPending() || callbacks.load(std::memory_order_acquire) != 0; }
};

} // namespace zecam
