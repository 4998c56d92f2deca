// BaseImpl: pull delivery. The caller takes finished frames from the ready lists, copied into its own
// buffer at its bits per pixel and row pitch (pull_image, pull_stillimage, trigger_sync) or lent without
// copying (pull_ImagePtr, given back with push_ImagePtr). A rundown guard keeps stop from freeing the
// buffers while a pull is inside.
#include "device/baseimpl.h"

#include "api/core/dllcfg.h"
#include "api/core/log.h"
#include "device/backconvert.h"
#include "models/table/model.h"
#include "pipeline/plbase.h"
#include "pixel/pixelformat.h"
#include "settings/implcfg.h"
#include "usb/cam.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace zecam {

namespace {

constexpr uint8_t kTriggerSoftware = 1;
constexpr uint8_t kTriggerExternal = 2;
constexpr uint8_t kTriggerSourceSoftware = 5;

// A destination row pitch for rows of rowBytes: -1 (packed) and 0 (the default), or at least one row.
bool RowPitchFits(int rowPitch, size_t rowBytes) {
    return rowPitch == -1 || rowPitch == 0 || (rowPitch > 0 && static_cast<size_t>(rowPitch) >= rowBytes);
}

} // namespace

// ---- Rundown guard ----

bool BaseImpl::EnterRundown(const char* tag) {
    if (m_closing.load()) {
        ZLOG_E("%s: unexpected, rundown", tag);
        return false;
    }
    ++m_rundown;
    if (m_closing.load()) {
        ReleaseRundown();
        ZLOG_E("%s: unexpected, rundown", tag);
        return false;
    }
    return true;
}

void BaseImpl::ReleaseRundown() {
    if (--m_rundown == 0 && m_closing.load()) {
        std::lock_guard<std::mutex> lock(m_rundownMutex);
        m_rundownCond.notify_all();
    }
}

bool BaseImpl::pullRunning() const {
    return m_events.running() && m_workers.isEventRunning();
}

// ---- Copying pulls ----

HRESULT BaseImpl::CheckBits(uint8_t mode, uint8_t pixelFormat, int* bits) {
    return CheckOutputBits(OutputModeFallback(mode, pixelFormat), bits);
}

HRESULT BaseImpl::pullbuffer(bool still, BackBuffer** taken, void* buffer, int bits, int rowPitch,
                             FrameInfo* info) {
    *taken = nullptr;
    const bool raw = rawOutput();
    const uint8_t current = m_pl ? m_pl->rgbFormat : uint8_t(kRgb24);
    if (!still && !raw) {
        const uint8_t fmt = m_pl ? m_pl->pixelFormat : 0;
        const HRESULT hr = CheckBits(current, fmt, &bits);
        if (hr < 0) return hr;
    }
    // The arguments are checked before a frame leaves the list (against the oldest one, for what
    // depends on its width and format): a refused pull leaves it queued for the next one.
    if (rowPitch < -1) {
        ZLOG_E("%s: bad, rowpitch = %d", "pullbuffer", rowPitch);
        return ZECAM_E_INVALIDARG;
    }
    uint8_t c = 0;
    bool rawCopy = false;
    HRESULT status;
    BackBuffer* b = m_back->popReadyIf(
        still,
        [&](const BackBuffer& f) -> HRESULT {
            c = f.stillBuffer && f.outputMode < kRgbFormatCount ? f.outputMode
                                                                : OutputModeFallback(current, f.pixelFormat);
            rawCopy = raw || f.rawStill;
            if (still && !rawCopy) {
                const HRESULT hr = CheckBits(c, f.pixelFormat, &bits);
                if (hr < 0) return hr;
            }
            const size_t rowBytes = rawCopy ? size_t(SampleBytes(f.pixelFormat)) * f.info.width
                                            : size_t(f.info.width) * static_cast<unsigned>(bits) / 8;
            if (!RowPitchFits(rowPitch, rowBytes)) {
                ZLOG_E("%s: bad, rowpitch = %d", "pullbuffer", rowPitch);
                return ZECAM_E_INVALIDARG;
            }
            return ZECAM_S_OK;
        },
        &status);
    if (!b) return status;
    *taken = b;
    const uint32_t w = b->info.width, h = b->info.height;
    if ((!b->buf0 && !b->raw) || w == 0 || h == 0) return ZECAM_E_PENDING;
    if (info) *info = b->info;
    uint8_t* dst = static_cast<uint8_t*>(buffer);
    if (rawCopy) {
        const uint8_t* src = b->raw ? b->raw->data : b->buf0.data();
        const size_t row = size_t(SampleBytes(b->pixelFormat)) * w;
        if (!src) return ZECAM_E_PENDING;
        if (rowPitch <= 0 || static_cast<size_t>(rowPitch) == row)
            std::memcpy(dst, src, row * h);
        else
            for (uint32_t y = 0; y < h; ++y) std::memcpy(dst + size_t(y) * rowPitch, src + y * row, row);
        return ZECAM_S_OK;
    }
    const size_t packed = size_t(w) * static_cast<unsigned>(bits) / 8;
    size_t pitch;
    if (rowPitch == -1)
        pitch = packed;
    else if (rowPitch == 0)
        pitch = OutputRowBytes(w, static_cast<unsigned>(bits));
    else
        pitch = static_cast<size_t>(rowPitch);
    const size_t srcPitch = OutputRowBytes(w, OutputModeBits(c));
    // The block was filled in the mode of its delivery: a mode that needs more than the block holds
    // (changed since) is not read past its end.
    if (srcPitch * h > b->buf0.capacity()) return ZECAM_E_PENDING;
    ConvertPulledRows(b->buf0.data(), srcPitch, c, dst, pitch, bits, w, h);
    return ZECAM_S_OK;
}

HRESULT BaseImpl::pullOnce(bool still, void* buffer, int bits, int rowPitch, FrameInfo* info,
                           bool reportPending) {
    const char* tag = still ? "pull_stillimage" : "pull_image";
    if (!pullRunning()) {
        ZLOG_E("%s: unexpected", tag);
        return ZECAM_E_UNEXPECTED;
    }
    if (!buffer) return m_back->peek(still, info, reportPending);
    HRESULT hr;
    if (!EnterRundown(tag)) {
        hr = ZECAM_E_UNEXPECTED;
    } else {
        BackBuffer* taken = nullptr;
        hr = pullbuffer(still, &taken, buffer, bits, rowPitch, info);
        if (taken) {
            const bool image = taken->buf0 || taken->raw;
            uint32_t& pulled = still ? m_counters.pulledStills : m_counters.pulledImages;
            m_back->recycleCounted(taken, !still, image ? &pulled : nullptr);
        }
        ReleaseRundown();
    }
    if (hr < 0) {
        if (hr != ZECAM_E_PENDING || reportPending)
            ZLOG_E("%s: failed, 0x%08x", tag, static_cast<unsigned>(hr));
        return hr;
    }
    if (still) {
        ZLOG_V("%s: hr = 0x%08x, ok = %u", tag, 0u, m_counters.pulledStills);
    } else if (info && (info->flag & kInfoSeq)) {
        ZLOG_V("%s: ok = %u, seq = %u, ts = %llu", tag, m_counters.pulledImages, info->seq,
               static_cast<unsigned long long>(info->ts));
    } else {
        ZLOG_V("%s: ok = %u", tag, m_counters.pulledImages);
    }
    return ZECAM_S_OK;
}

HRESULT BaseImpl::PullImageOnce(void* buffer, int bits, int rowPitch, FrameInfo* info, bool reportPending) {
    return pullOnce(false, buffer, bits, rowPitch, info, reportPending);
}

HRESULT BaseImpl::PullStillImageOnce(void* buffer, int bits, int rowPitch, FrameInfo* info,
                                     bool reportPending) {
    return pullOnce(true, buffer, bits, rowPitch, info, reportPending);
}

// Waiting pulls sleep until a frame reaches a ready list (every road there counts an arrival) or the pull
// ends (stop wakes them the same way), or until the caller's time-out: no wake-up without a reason. While
// it sleeps, a pull may lend its buffer to the next frame (lend: 1 a frame came into it, 0 it slept, -1 it
// lent nothing).
struct NoLend {
    int operator()(uint64_t, std::chrono::steady_clock::time_point) const { return -1; }
};

template <typename Attempt, typename Lend = NoLend>
static HRESULT WaitForFrame(BackQueue& queue, const char* tag, uint32_t waitMs, Attempt attempt,
                            Lend lend = {}) {
    if (waitMs == 0) return attempt(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        // Read before the attempt: a frame that arrives after it wakes the wait below.
        const uint64_t seen = queue.arrivals();
        const HRESULT hr = attempt(false);
        if (hr != ZECAM_E_PENDING) return hr;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        const int lent = lend(seen, deadline);
        if (lent > 0) return ZECAM_S_OK;
        if (lent < 0) queue.waitArrival(seen, deadline);
    }
    ZLOG_E("%s: timeout, %u", tag, waitMs);
    return ZECAM_E_TIMEOUT;
}

// Whether a waiting video pull may lend its buffer: RGB24 out of an RGB24 road, no raw frame or 16-bit
// companion travelling with the frames.
bool BaseImpl::mayLendToFrame(int bits, int rowPitch) {
    if (!m_pl || rawOutput() || m_imagePtrRaw.load() || m_imagePtrBoth.load() || rowPitch < -1) return false;
    const uint8_t mode = outputMode();
    return mode == kRgb24 && CheckBits(mode, m_pl->pixelFormat, &bits) >= 0 && bits == 24;
}

int BaseImpl::lendToFrame(uint64_t seen, std::chrono::steady_clock::time_point until, void* buffer,
                          int rowPitch, FrameInfo* info) {
    DirectPull d;
    d.dst = static_cast<uint8_t*>(buffer);
    d.rowPitch = rowPitch;
    if (!pullRunning() || !m_back->offerDirect(d)) return -1;
    switch (m_back->waitDirect(d, seen, until, &m_counters.pulledImages)) {
    case DirectPull::kFilled:
        if (info) *info = d.info;
        if (info && (info->flag & kInfoSeq))
            ZLOG_V("%s: ok = %u, seq = %u, ts = %llu", "pull_image", m_counters.pulledImages, info->seq,
                   static_cast<unsigned long long>(info->ts));
        else
            ZLOG_V("%s: ok = %u", "pull_image", m_counters.pulledImages);
        return 1;
    case DirectPull::kDeclined:
        return -2; // this frame's layout is not the caller's: the rest of this pull waits as usual
    default:
        return 0;
    }
}

HRESULT BaseImpl::pull_image(uint32_t waitMs, void* buffer, int bits, int rowPitch, FrameInfo* info) {
    bool lend = buffer && mayLendToFrame(bits, rowPitch);
    return WaitForFrame(
        *m_back, "pull_image", waitMs,
        [&](bool report) { return PullImageOnce(buffer, bits, rowPitch, info, report); },
        [&](uint64_t seen, std::chrono::steady_clock::time_point until) {
            if (!lend) return -1;
            const int lent = lendToFrame(seen, until, buffer, rowPitch, info);
            if (lent == -2) lend = false;
            return lent == -2 ? 0 : lent;
        });
}

HRESULT BaseImpl::pull_stillimage(uint32_t waitMs, void* buffer, int bits, int rowPitch, FrameInfo* info) {
    return WaitForFrame(*m_back, "pull_stillimage", waitMs, [&](bool report) {
        return PullStillImageOnce(buffer, bits, rowPitch, info, report);
    });
}

// ---- Synchronous software trigger ----

uint32_t BaseImpl::TriggerSyncWait(uint64_t exposureUs, uint16_t factor, uint16_t base) {
    const uint64_t product = exposureUs * factor;
    const uint64_t t = product >= 0x63FFFFFFCEull ? 0 : (product + 50) / 100;
    // Saturates instead of wrapping: a wait near the limit stays long rather than becoming short.
    const uint64_t wait = t + base;
    return wait > 0xFFFFFFFEull ? 0xFFFFFFFEu : static_cast<uint32_t>(wait);
}

HRESULT BaseImpl::trigger_sync(uint32_t waitMs, void* buffer, int bits, int rowPitch, FrameInfo* info) {
    ZLOG_V("%s: waitms = %u, bits = %d, rowpitch = %d", "trigger_sync", waitMs, bits, rowPitch);
    if (!buffer) return ZECAM_E_POINTER;
    if (!m_started.load() || !pullRunning()) {
        ZLOG_E("%s: unexpected", "trigger_sync");
        return ZECAM_E_UNEXPECTED;
    }
    if (m_callbacks.hasData() || !m_callbacks.hasEvents()) {
        ZLOG_E("%s: must pull mode", "trigger_sync");
        return ZECAM_E_UNEXPECTED;
    }
    const uint8_t mode = m_cam ? m_cam->m_triggerMode.load() : 0;
    const bool software = mode == kTriggerSoftware ||
                          (mode == kTriggerExternal &&
                           (m_cam->m_triggerMix || m_cam->m_triggerSource == kTriggerSourceSoftware));
    if (!software) {
        ZLOG_E("%s: must software trigger", "trigger_sync");
        return ZECAM_E_UNEXPECTED;
    }
    if (g_dllcfg.FlushTriggerSync) flush(2);
    {
        std::lock_guard<std::mutex> lock(m_triggerSyncMutex);
        m_triggerSyncState = 1;
    }
    HRESULT hr = trigger(1);
    if (hr < 0) {
        std::lock_guard<std::mutex> lock(m_triggerSyncMutex);
        m_triggerSyncState = 0;
        return hr;
    }
    if (waitMs == 0) {
        PipeLineBase* pl = m_pl ? m_pl->Pipeline() : nullptr;
        const uint64_t exposure = pl ? pl->Param.expoTime : 0;
        waitMs = TriggerSyncWait(exposure, m_model ? m_model->triggertimeout[0] : 0,
                                 m_model ? m_model->triggertimeout[1] : 0);
    }
    int32_t state;
    {
        std::unique_lock<std::mutex> lock(m_triggerSyncMutex);
        auto ready = [this] { return m_triggerSyncState <= 0; };
        if (waitMs == 0xFFFFFFFFu)
            m_triggerSyncCond.wait(lock, ready);
        else
            m_triggerSyncCond.wait_until(
                lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs), ready);
        state = m_triggerSyncState;
    }
    // A wait that timed out leaves the state at 1: the frame that still arrives is queued without
    // EvtImage and can be pulled.
    if (state < 0) return ZECAM_E_CANCELLED;
    hr = PullImageOnce(buffer, bits, rowPitch, info, true);
    if (hr < 0) {
        ZLOG_E("%s: failed, hr = 0x%08x", "trigger_sync", static_cast<unsigned>(hr));
        if (hr == ZECAM_E_PENDING) hr = ZECAM_E_TIMEOUT;
    }
    return hr;
}

// ---- Lending without copying ----

HRESULT BaseImpl::PullImagePtrOnce(OrbcamImagePtr* image, int still, bool reportPending) {
    const char* tag = "pull_ImagePtr";
    if (!pullRunning()) {
        ZLOG_E("%s: unexpected", tag);
        return ZECAM_E_UNEXPECTED;
    }
    if (!EnterRundown(tag)) {
        ZLOG_E("%s: failed, 0x%08x", tag, static_cast<unsigned>(ZECAM_E_UNEXPECTED));
        return ZECAM_E_UNEXPECTED;
    }
    HRESULT hr = ZECAM_E_PENDING;
    BackBuffer* b = m_back->takeReady(still);
    uint32_t count = 0, flag = 0, seq = 0;
    uint64_t ts = 0;
    if (b) {
        std::memset(image, 0, sizeof *image);
        image->id = b->id;
        image->pixelformat = b->pixelFormat;
        image->outputmode = b->outputMode;
        image->rawstill = b->rawStill;
        image->kind = 4;
        image->info = reinterpret_cast<OrbcamFrameInfoV4*>(&b->info);
        image->tag = b->tag;
        if (b->raw) image->raw = b->raw->data;
        if (!rawOutput() && !b->rawStill) {
            if (b->stillBuffer) {
                const uint8_t m = b->outputMode;
                if (m == kRgb48 || m == kGray16 || m == kRgb64 || m >= kRgbFormatCount)
                    image->image16 = b->buf0.data();
                else
                    image->image8 = b->buf0.data();
            } else {
                const uint8_t m = m_pl ? m_pl->rgbFormat : uint8_t(kRgb24);
                if (IsSample16Format(b->pixelFormat) && (m == kRgb48 || m == kGray16 || m == kRgb64) &&
                    !b->buf1) {
                    image->image16 = b->buf0.data();
                } else {
                    image->image8 = b->buf0.data();
                    image->image16 = b->buf1.data();
                }
            }
        }
        flag = b->info.flag;
        seq = b->info.seq;
        ts = b->info.ts;
        count = m_back->lend(b, m_counters.pulledImages);
        hr = ZECAM_S_OK;
    }
    ReleaseRundown();
    if (hr < 0) {
        if (reportPending) ZLOG_E("%s: failed, 0x%08x", tag, static_cast<unsigned>(hr));
        return hr;
    }
    if (flag & kInfoSeq)
        ZLOG_V("%s: ok = %u, id = %u, seq = %u, ts = %llu, still = %d", tag, count, image->id, seq,
               static_cast<unsigned long long>(ts), still);
    else
        ZLOG_V("%s: ok = %u, id = %u, still = %d", tag, count, image->id, still);
    return ZECAM_S_OK;
}

HRESULT BaseImpl::pull_ImagePtr(uint32_t waitMs, OrbcamImagePtr* image, int still) {
    if (!image) return ZECAM_E_INVALIDARG;
    return WaitForFrame(*m_back, "pull_ImagePtr", waitMs,
                        [&](bool report) { return PullImagePtrOnce(image, still, report); });
}

HRESULT BaseImpl::push_ImagePtr(uint32_t id) {
    return m_back->giveBack(id);
}

} // namespace zecam
