// CUsb: the bulk frame engine. A frame arrives on the bulk IN endpoint as blocks of the transport's block
// size followed by a short or zero-length block; several transfers stay in flight, every completed block
// is checked against the expected layout and copied into place, and the frame restarts when the stream
// falls out of step.
//
// A block is only ever copied when it is the next one of the frame: a block that completes out of order,
// or a transfer that ends with any status but complete, is rejected like a block of the wrong length
// (the frame restarts or is given up), so a frame with a hole or a foreign block is never delivered.
//
// Frames are delimited by lengths alone: a camera frame ends with the first block shorter than the block
// size (the bridge's tail end is followed by a zero-length block too). A read never delivers part of a
// camera frame: where a full block comes where the frame's end was due, the camera's frame is longer than
// the read's (one of the previous mode, or a window half programmed), and the read passes over its blocks
// to its end before it starts over; a read that begins where the previous one left a frame unfinished
// (interrupted, timed out, given up) passes over that frame's rest the same way. Restarting at once there
// would take blocks from the middle of that frame as the start of the read's, and where the frame's tail
// holds as many blocks as the read's frame, deliver that tail as a whole frame.
#include "usb/cusb.h"

#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "models/table/model.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <libusb.h>

namespace zecam {

namespace {

constexpr uint32_t kNoLimit = 0xFFFFFFFF;
constexpr unsigned kEventSliceMs = 250;
constexpr uint32_t kBridgeUnit = 16384;

const char* TransferStatusName(int status) {
    static const char* const names[] = {"complete", "error",    "timeout", "cancel",
                                        "stall",    "nodevice", "overflow"};
    return status >= 0 && status < 7 ? names[status] : "unknown";
}

uint32_t ElapsedMs(std::chrono::steady_clock::time_point start) {
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count());
}

void HandleEvents(libusb_context* ctx, unsigned ms, int* completed) {
    timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
    libusb_handle_events_timeout_completed(ctx, &tv, completed);
}

} // namespace

void CUsb::Calc2630(FrameContext& f) {
    f.copied = 0;
    const uint32_t n = f.blockSize ? f.size / f.blockSize : 0;
    f.lastBytes = f.blockSize ? f.size % f.blockSize : 0;
    if (f.lastBytes == 0) {
        f.kind = kLayoutZlp;
        f.count = n + 1;
        ZLOG_V("%s: a, blocknum = %u", "Calc2630", f.count);
    } else if (f.lastBytes % kBridgeUnit == 0) {
        f.kind = kLayoutUnit;
        f.count = n + 1;
        ZLOG_V("%s: b, blocknum = %u", "Calc2630", f.count);
    } else {
        f.kind = kLayoutTailZlp;
        f.count = n + 2;
        ZLOG_V("%s: c, blocknum = %u", "Calc2630", f.count);
    }
}

int CUsb::UsbGrabFrame(uint8_t* data, const RunFlag* run, uint32_t frameSize, uint32_t timeoutMs) {
    static const char* const tag = "UsbGrabFrame";
    const auto start = std::chrono::steady_clock::now();
    const unsigned transfers = std::min(m_transferCount, kGrabSlots);
    if (!m_request.handle() || !m_ctx || !data || !run || !frameSize || !m_blockSize || !transfers ||
        !m_transfers[0]) {
        ZLOG_E("%s: not ready, framesize = %u, blocksize = %u", tag, frameSize, m_blockSize);
        return 0;
    }

    FrameContext f;
    int expiry = 0;
    uint32_t timeout = timeoutMs;
    const uint32_t noPacket = m_noPacketTimeout.load();
    if (noPacket && !m_triggerMode) {
        timeout = std::min(timeout, noPacket);
        expiry = -3;
    }
    f.usb = this;
    f.data = data;
    f.run = run;
    f.result = 1;
    f.retryLimit = (m_model ? m_model->field : 0) * (m_family ? 3u : 1u);
    f.transferTimeout = timeout == kNoLimit ? 0 : timeout; // libusb: 0 = no time-out
    f.blockSize = m_blockSize;
    f.size = frameSize;
    f.transfers = transfers;
    if (m_family) {
        Calc2630(f);
    } else {
        f.count = frameSize / m_blockSize + 1;
        f.lastBytes = frameSize % m_blockSize;
    }
    for (unsigned i = 0; i < kGrabSlots; ++i) f.slots[i] = {&f, i, 0};
    f.skip = m_streamAt.load();
    if (f.skip != kBetweenFrames) ZLOG_D("%s: inside a frame, to its end", tag);
    ZLOG_V("%s: blocksize = %u, framesize = %u, timeout = %u, blocknum = %u, lastbytes = %u", tag,
           f.blockSize, f.size, timeout, f.count, f.lastBytes);

    SubmitTransfer(f);
    if (!run->load(std::memory_order_acquire)) f.result = std::min(f.result.load(), 0);
    while (run->load(std::memory_order_acquire)) {
        if (f.result <= 0 || f.IsCompleted()) break;
        unsigned slice = kEventSliceMs;
        if (timeout != kNoLimit) {
            const uint32_t elapsed = ElapsedMs(start);
            if (elapsed >= timeout) {
                f.EndHealthy(expiry);
                break;
            }
            slice = std::min<uint32_t>(slice, timeout - elapsed);
        }
        HandleEvents(m_ctx, slice, &f.completed);
    }
    const bool whole = f.result > 0 && f.done.load() == f.count;
    if (!whole) f.EndHealthy(0); // the run flag was cleared

    // Cancel and drain: the transfers refer to this stack frame.
    for (unsigned i = 0; i < transfers; ++i)
        if (f.pending[i].load()) libusb_cancel_transfer(m_transfers[i].get());
    while (f.InUse()) {
        int drained = 0;
        HandleEvents(m_ctx, kEventSliceMs, &drained);
        for (unsigned i = 0; i < transfers; ++i)
            if (f.pending[i].load()) libusb_cancel_transfer(m_transfers[i].get());
    }

    if (f.pipeError && f.result >= 0) {
        SleepMs(10);
        ZLOG_D("%s", "ResetPipe");
        const int r =
            libusb_clear_halt(m_request.handle(), static_cast<unsigned char>(m_bulkEndpoint | 0x80));
        if (r < 0) {
            ZLOG_E("%s: libusb_clear_halt, err = %d", "ResetPipe", r);
            if (r == LIBUSB_ERROR_NO_DEVICE) f.result = -2;
        }
        SleepMs(10);
    }
    return f.result;
}

// The transfer lock guards the claim of a slot and its block number only: libusb_submit_transfer is a
// call into the device's driver, and no SDK lock is held while it runs.
void CUsb::SubmitTransfer(FrameContext& f) {
    for (unsigned i = 0; i < f.transfers; ++i) {
        libusb_transfer* t = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_transferLock);
            if (f.requested.load() >= f.count || f.result <= 0) continue;
            uint32_t idle = 0;
            if (!f.pending[i].compare_exchange_strong(idle, 1)) continue;
            const uint32_t block = f.requested.fetch_add(1);
            if (block >= f.count) {
                f.pending[i].store(0);
                break;
            }
            f.slots[i].block = block;
            t = m_transfers[i].get();
            libusb_fill_bulk_transfer(
                t, m_request.handle(), static_cast<unsigned char>(m_bulkEndpoint | 0x80), m_buffers[i].get(),
                static_cast<int>(f.blockSize), GrabCallback, &f.slots[i], f.transferTimeout);
            ZLOG_V("%s: i = %u, pctx = %p, read = %u, fctx = %p", "SubmitTransfer", i,
                   static_cast<void*>(&f.slots[i]), block, static_cast<void*>(&f));
        }
        const int r = libusb_submit_transfer(t);
        if (r < 0) {
            std::lock_guard<std::mutex> guard(m_transferLock);
            ZLOG_E("%s: ret = %d, blocksize = %u, timeout = %u", "SubmitTransfer", r, f.blockSize,
                   f.transferTimeout);
            f.pending[i].store(0);
            if (!f.AnyPending()) f.MarkCompleted();
            if (r == LIBUSB_ERROR_NO_DEVICE) {
                f.result = -2;
            } else {
                f.pipeError = 1;
                if (f.result > 0) f.result = 0;
            }
            break;
        }
    }
}

void CUsb::GrabCallback(libusb_transfer* t) {
    static const char* const tag = "GrabCallback";
    GrabSlot& slot = *static_cast<GrabSlot*>(t->user_data);
    FrameContext& f = *slot.frame;
    // Counted before the slot's pending mark is cleared, released as the last touch of the record.
    f.callbacks.fetch_add(1);
    struct Leave {
        FrameContext& f;
        ~Leave() { f.callbacks.fetch_sub(1, std::memory_order_release); }
    } leave{f};
    CUsb& usb = *f.usb;
    ZLOG_D("%s: status = %u(%s), length = %d, i = %u, reading = %u,%u, readed = %u", tag,
           static_cast<unsigned>(t->status), TransferStatusName(t->status), t->actual_length, slot.index,
           slot.block, f.requested.load(), f.done.load());
    f.pending[slot.index].store(0);
    // What the camera has sent: whatever becomes of the block, the stream has moved past it.
    const uint32_t actual = t->actual_length > 0 ? static_cast<uint32_t>(t->actual_length) : 0;
    if (t->status == LIBUSB_TRANSFER_COMPLETED)
        usb.m_streamAt = actual == f.blockSize                                 ? kInsideFrame
                         : usb.m_family && actual && actual % kBridgeUnit != 0 ? kEndOwed
                                                                               : kBetweenFrames;
    else if (actual)
        usb.m_streamAt = kInsideFrame;

    bool outOfOrder = false;
    switch (t->status) {
    case LIBUSB_TRANSFER_COMPLETED:
        if (f.done.load() != slot.block && f.result > 0) {
            ZLOG_E("%s: bad order, %u, %u", tag, f.done.load(), slot.block);
            outOfOrder = true;
        }
        break;
    case LIBUSB_TRANSFER_STALL:
        f.pipeError = 1;
        break;
    case LIBUSB_TRANSFER_NO_DEVICE:
        f.result = -2;
        break;
    default:
        break;
    }

    auto finish = [&] {
        if (!f.AnyPending()) f.MarkCompleted();
        ZLOG_D("%s: -->, errcode = %d", tag, f.result.load());
    };
    if (f.done.load() >= f.count) {
        if (f.result > 0) f.result = 0;
        ZLOG_E("%s: bad, read = %u >= %u", tag, f.done.load(), f.count);
    }
    if (!f.run->load(std::memory_order_acquire)) {
        if (f.result > 0) f.result = 0;
        return finish();
    }
    if (f.result <= 0) return finish();

    f.lengths[slot.index] = actual;
    if (actual) ++usb.m_packetCount;
    if (f.skip != kBetweenFrames && t->status == LIBUSB_TRANSFER_COMPLETED) {
        // Passing over the rest of a camera frame: up to its end (a block shorter than the block size),
        // and after a bridge's tail end its zero-length block.
        const bool owedEnd = f.skip == kEndOwed;
        if (!owedEnd || actual == 0) {
            if (owedEnd || actual < f.blockSize)
                f.skip = !owedEnd && usb.m_family && actual && actual % kBridgeUnit != 0 ? kEndOwed
                                                                                         : kBetweenFrames;
            ZLOG_D("%s: passed over, length = %u%s", tag, actual, f.skip ? "" : ", the frame's end");
            {
                std::lock_guard<std::mutex> guard(usb.m_transferLock);
                if (!RestartFrame(f)) return;
            }
            usb.SubmitTransfer(f);
            return;
        }
        f.skip = kBetweenFrames; // the owed zero-length block did not come: this one starts a frame
    }
    if (t->status == LIBUSB_TRANSFER_COMPLETED && !outOfOrder && usb.OnGrabPacket(f, slot.index)) {
        if (f.done.load() == f.count) {
            f.MarkCompleted();
            ZLOG_V("%s: -->, complete", tag);
            return;
        }
        usb.SubmitTransfer(f);
        return;
    }

    // A rejected block: restart the frame, or give it up.
    ++usb.m_badPacketCount;
    if (f.retries >= f.retryLimit) {
        ZLOG_E("%s: retry give up: %d >= %d", tag, static_cast<int>(f.retries),
               static_cast<int>(f.retryLimit));
        if (f.result > 0) f.result = 0;
        return finish();
    }
    ZLOG_D("%s: retry = %d", tag, static_cast<int>(f.retries));
    ++f.retries;
    ++usb.m_retryCount;
    if (t->status == LIBUSB_TRANSFER_COMPLETED && !outOfOrder && actual == f.blockSize) {
        // A full block where the frame's end was due: the camera's frame goes on. It is passed over to its
        // end; a frame that ended early (a short block) restarts at once, on the blocks in flight.
        f.skip = kInsideFrame;
        ZLOG_D("%s: longer frame, to its end", tag);
    }
    {
        std::lock_guard<std::mutex> guard(usb.m_transferLock);
        if (!RestartFrame(f)) return;
    }
    usb.SubmitTransfer(f);
}

bool CUsb::RestartFrame(FrameContext& f) {
    static const char* const tag = "GrabCallback";
    CUsb& usb = *f.usb;
    f.done.store(0);
    if (usb.m_family) Calc2630(f);
    // The transfers still in flight become the first blocks of the restarted frame.
    uint32_t inFlight = 0, minread = UINT32_MAX;
    for (unsigned i = 0; i < f.transfers; ++i) {
        if (!f.pending[i].load()) continue;
        ++inFlight;
        minread = std::min(minread, f.slots[i].block);
    }
    f.requested.store(inFlight);
    ZLOG_V("%s: read = %d, minread = %u", tag, static_cast<int>(inFlight), minread);
    if (inFlight > f.count) {
        f.result = 0;
        if (!f.AnyPending()) f.MarkCompleted();
        ZLOG_E("%s: -->, bad read = %u > %u", tag, inFlight, f.count);
        return false;
    }
    for (unsigned i = 0; i < f.transfers; ++i) {
        if (f.pending[i].load()) {
            f.slots[i].block -= minread;
            ZLOG_V("%s: pend = %u, read = %d", tag, i, static_cast<int>(f.slots[i].block));
        } else {
            ZLOG_V("%s: not pend = %u", tag, i);
        }
    }
    return true;
}

bool CUsb::OnGrabPacket(FrameContext& f, unsigned slot) {
    const uint32_t done = f.done.load();
    const uint32_t expected = done + 1 == f.count ? f.lastBytes : f.blockSize;
    const uint32_t actual = f.lengths[slot];
    if (actual != expected) {
        ZLOG_E("%s: bad, read = %u, length = %u, return = %u", "OnGrabPacket", done + 1, expected, actual);
        return false;
    }
    const uint64_t at = uint64_t(done) * f.blockSize;
    if (at + actual > f.size) return false; // never past the caller's buffer
    if (actual) std::memcpy(f.data + at, m_buffers[slot].get(), actual);
    f.done.fetch_add(1);
    ZLOG_V("%s: ok, read = %u, length = %u, return = %u", "OnGrabPacket", done + 1, expected, actual);
    return true;
}

uint8_t CUsb::bIsBulkStop() {
    ZLOG_D("%s: <--", "bIsBulkStop");
    SleepMs(10);
    uint8_t stopped = 0;
    if (VenReq({1, 0x37, 0, 0}, &stopped, 1, nullptr, false) < 0) return 0;
    ZLOG_D("%s: -->, %hhu", "bIsBulkStop", stopped);
    return stopped;
}

} // namespace zecam
