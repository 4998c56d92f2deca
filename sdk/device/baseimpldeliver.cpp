// BaseImpl: delivery of one frame on the pipeline thread. The raw samples are unpacked, converted from
// a colour mosaic, cropped to the region of interest, offset and binned; then processed into the output
// block and handed to the caller's data callback (push) or queued on a ready list with an event (pull).
#include "device/baseimpl.h"

#include "api/core/log.h"
#include "device/backconvert.h"
#include "pipeline/defecttable.h"
#include "pipeline/plbase.h"
#include "pipeline/softbin.h"
#include "pipeline/unpack.h"
#include "pixel/pixelformat.h"
#include "settings/implcfg.h"
#include "usb/cam.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace zecam {

namespace {

uint32_t Dim(int32_t a, int32_t b) {
    return b > a ? static_cast<uint32_t>(b - a) : 0u;
}

} // namespace

void BaseImpl::unpackFrame(FrontBuffer* fb, uint32_t w, uint32_t h) {
    const uint8_t fmt = fb->pixelFormat;
    const size_t n = size_t(w) * h;
    if (PackedBytes(fmt, n)) {
        // The trailer length comes from the transport: a frame whose unpacked samples and trailer would
        // not fit its block is left packed rather than written past the block.
        if (!UnpackInPlace(fmt, fb->data, n, fb->trailerBytes, RoomAtData(*fb)))
            ZLOG_E("%s: bad frame, %u x %u, trailer = %u", "DoCallback", w, h, fb->trailerBytes);
        return;
    }
    if (!(flags() & (kModelGmcyBytes | kModelGmcyWords))) return;
    const size_t need = n * (fmt == kPixGmcy12 ? 2 : 1);
    if (need > m_gmcyScratch.capacity() || need > RoomAtData(*fb)) return;
    ConvertGmcy(fb->data, w, h, fmt, m_gmcyScratch.data());
}

// Steps shared by DoCallback and BuildFrameHeader. Returns the frame's size after cropping and software
// binning in w and h, and the region of interest as reported (vertically flipped when the controller
// flips) in roi; cropped tells whether there is a region.
void BaseImpl::prepareFrame(FrontBuffer* fb, uint32_t& w, uint32_t& h, uint32_t roi[4], bool& cropped) {
    uint32_t bw, bh;
    pushImageSize(bw, bh);
    cropped = false;
    if (!fb->roiActive) {
        w = bw;
        h = bh;
        unpackFrame(fb, w, h);
        if (m_pl && !fb->defectsCorrected) CorrectFrameDefects(*m_pl, *fb, int(w), int(h));
    } else {
        CamRect& win = fb->readoutRect;
        if (!win.left && !win.top && !win.right && !win.bottom) {
            win.right = static_cast<int32_t>(bw);
            win.bottom = static_cast<int32_t>(bh);
        }
        const CamRect& r = fb->roiRect;
        const uint32_t winW = Dim(win.left, win.right), winH = Dim(win.top, win.bottom);
        if (fb->readoutRoi)
            unpackFrame(fb, winW, winH);
        else
            unpackFrame(fb, bw, bh);
        if (m_pl && !fb->defectsCorrected)
            CorrectFrameDefects(*m_pl, *fb, int(fb->readoutRoi ? winW : bw), int(fb->readoutRoi ? winH : bh));
        const uint32_t window[4] = {static_cast<uint32_t>(win.left), static_cast<uint32_t>(win.top),
                                    static_cast<uint32_t>(win.right), static_cast<uint32_t>(win.bottom)};
        const uint32_t region[4] = {static_cast<uint32_t>(r.left), static_cast<uint32_t>(r.top),
                                    static_cast<uint32_t>(r.right), static_cast<uint32_t>(r.bottom)};
        const bool inside = win.left >= 0 && win.top >= 0 && r.left >= 0 && r.top >= 0 && r.right >= r.left &&
                            r.bottom >= r.top;
        const bool same = std::memcmp(window, region, sizeof window) == 0;
        // The region comes from the transport: one outside its window is not moved and the frame is
        // delivered as the whole window.
        if (inside && (same || CropInPlace(fb->data, RoomAtData(*fb), window, region,
                                           SampleBytes(fb->pixelFormat), fb->trailerBytes))) {
            w = Dim(r.left, r.right);
            h = Dim(r.top, r.bottom);
            cropped = true;
            std::memcpy(roi, region, sizeof region);
            if (m_pl && m_pl->upsideDown) {
                roi[1] = bh - region[3];
                roi[3] = bh - region[1];
            }
        } else {
            ZLOG_E("%s: bad roi, [%d, %d, %d, %d], window = [%d, %d, %d, %d]", "DoCallback", r.left, r.top,
                   r.right, r.bottom, win.left, win.top, win.right, win.bottom);
            w = winW;
            h = winH;
        }
    }
    if (m_pl) OffsetAndBin(*m_pl, *fb, w, h);
    const unsigned f = fb->binFactor;
    if (f > 1) {
        w = BinnedSize(w, f);
        h = BinnedSize(h, f);
    }
}

void BaseImpl::BuildFrameHeader(FrontBuffer* fb, BitmapInfoHeader* header, uint32_t roi[4]) {
    header->biSize = sizeof(BitmapInfoHeader);
    header->biPlanes = 1;
    uint32_t w, h, region[4];
    bool cropped;
    prepareFrame(fb, w, h, region, cropped);
    if (cropped) std::memcpy(roi, region, sizeof region);
    const unsigned bits = OutputModeBits(outputMode());
    header->biWidth = static_cast<int32_t>(w);
    header->biHeight = static_cast<int32_t>(h);
    header->biBitCount = static_cast<uint16_t>(bits);
    header->biSizeImage = static_cast<uint32_t>(OutputRowBytes(w, bits) * h);
    header->biCompression = 0;
    fb->info.width = w;
    fb->info.height = h;
}

bool BaseImpl::turnsQuarter() const {
    const auto settings = lockFrameSettings(); // callers change the flags while frames run
    PipeLineBase* pl = m_pl ? m_pl->Pipeline() : nullptr;
    if (!pl) return false;
    const uint32_t f = pl->Param.flags;
    return (f & kPLFlagRotate90) || ((f & kPLFlagRotate270) && !(f & kPLFlagRotate180));
}

// True when the front buffer no longer belongs to the caller: given back here (raw push) or travelling
// with the back buffer (raw or image-pointer raw pull).
// A claimed puller's buffer takes the frame when the frame step writes exactly the caller's rows: RGB24
// rows at the caller's pitch, upright or half-turned (a quarter turn builds the upright image first, which
// can need more room than the turned one), without a 16-bit companion.
static bool DirectFits(const DirectPull& d, uint8_t mode, uint32_t w, bool quarter, bool aux) {
    if (mode != kRgb24 || quarter || aux || !d.dst) return false;
    const size_t rows = OutputRowBytes(w, 24);
    const size_t pitch = d.rowPitch == -1 ? size_t(w) * 3 : d.rowPitch == 0 ? rows : size_t(d.rowPitch);
    return pitch == rows;
}

bool BaseImpl::DoCallback(FrontBuffer* fb, BackBuffer* back, uint8_t* output, bool still, uint64_t tag,
                          DirectPull* direct) {
    BitmapInfoHeader header{};
    header.biSize = sizeof(BitmapInfoHeader);
    header.biPlanes = 1;
    uint32_t w, h, roi[4] = {0, 0, 0, 0};
    bool cropped;
    prepareFrame(fb, w, h, roi, cropped);
    ::RECT rect{static_cast<int32_t>(roi[0]), static_cast<int32_t>(roi[1]), static_cast<int32_t>(roi[2]),
                static_cast<int32_t>(roi[3])};
    const ::RECT* roiRect = cropped ? &rect : nullptr;
    const uint8_t fmt = fb->pixelFormat;
    const bool raw = rawOutput();
    const uint8_t mode = outputMode();
    // The per-frame step reads the camera's statistics behind the samples as sent (the region's or the
    // pipeline's size) only within the trailer, and never past the frame's block.
    if (PipeLineBase* p = m_pl ? m_pl->Pipeline() : nullptr) {
        const int pw = cropped ? int(roi[2] - roi[0]) : p->Width;
        const int ph = cropped ? int(roi[3] - roi[1]) : p->Height;
        const size_t sent = size_t(pw > 0 ? pw : 0) * size_t(ph > 0 ? ph : 0) * SampleBytes(fmt);
        const size_t room = RoomAtData(*fb);
        p->InputTrailerBytes = sent < room ? std::min<size_t>(fb->trailerBytes, room - sent) : 0;
        p->InputGrabNumber = fb->grabNumber;
    }
    unsigned bits;
    bool quarter = false;
    if (!raw) {
        bits = OutputModeBits(mode);
        m_callbacks.frameHook(fb->data, cropped ? roi : nullptr, fmt);
        // The header's size follows the rotation that the frame step applied, not one set meanwhile.
        const auto settings = lockFrameSettings();
        if (direct) {
            if (DirectFits(*direct, mode, w, turnsQuarter(), back && back->buf1)) {
                output = direct->dst;
            } else {
                m_back->endDirect(*direct, false);
                direct = nullptr;
            }
        }
        DoPipeLine(fb->data, &fb->info, fmt, output,
                   !direct && back && back->buf1 ? back->buf1.as<uint16_t>() : nullptr, roiRect,
                   fb->binFactor, still);
        quarter = turnsQuarter();
    } else {
        if (direct) {
            m_back->endDirect(*direct, false);
            direct = nullptr;
        }
        const PixelFormatInfo* info = GetPixelFormatInfo(fmt);
        bits = info ? info->bitsPerPixel : 8;
        const bool mono = (flags() & ZECAM_MODEL_MONO) != 0;
        header.biCompression =
            RawFourCC(mono, fmt, m_pl ? m_pl->bayerPattern : BayerOrderId::GBRG, cropped, roi[0], roi[1]);
        if (m_cfg && m_cfg->raw2)
            DoPipeLine(fb->data, &fb->info, fmt, nullptr, nullptr, roiRect, fb->binFactor, still);
    }
    if (quarter) std::swap(w, h);
    header.biWidth = static_cast<int32_t>(w);
    header.biHeight = static_cast<int32_t>(h);
    header.biBitCount = static_cast<uint16_t>(bits);
    header.biSizeImage =
        static_cast<uint32_t>(raw ? size_t(SampleBytes(fmt)) * w * h : OutputRowBytes(w, bits) * h);

    if (direct) {
        // The frame is the waiting puller's already: no back buffer and no ready list, but its image
        // event as every video frame has one.
        direct->info = fb->info;
        direct->info.width = w;
        direct->info.height = h;
        if (back) m_back->recycleCounted(back, true, nullptr);
        m_back->endDirect(*direct, true);
        announceVideo();
        return false;
    }
    if (m_callbacks.hasData()) {
        fb->info.width = w;
        fb->info.height = h;
        if (m_workers.pipelineGate().state() == PauseGate::kRun) {
            const void* data = raw ? fb->data : output;
            const auto begin = std::chrono::steady_clock::now();
            m_callbacks.deliverData(data, &fb->info, &header, still);
            const uint32_t count = ++m_counters.callback;
            if (LogVerboseOn()) {
                const auto us = static_cast<unsigned>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                          std::chrono::steady_clock::now() - begin)
                                                          .count());
                if (fb->info.flag & kInfoSeq)
                    ZLOG_V("%s: cnt = %u, us = %u, seq = %u, ts = %llu", "DoCallback", count, us,
                           fb->info.seq, static_cast<unsigned long long>(fb->info.ts));
                else
                    ZLOG_V("%s: cnt = %u, us = %u", "DoCallback", count, us);
            }
        }
        if (raw) m_front->enqFreeFront(fb, false);
        return raw;
    }
    if (!m_callbacks.hasEvents() || !back) return false;

    back->info = fb->info;
    back->info.width = w;
    back->info.height = h;
    back->outputMode = raw ? kOutputRaw : mode;
    back->pixelFormat = fmt;
    const bool attach = raw || m_imagePtrRaw;
    if (attach) back->raw = fb;
    if (still) {
        back->tag = tag;
        m_back->queueStill(back);
        if (m_workers.pipelineGate().state() == PauseGate::kRun) EvtCallback(EvtStillImage, 0, nullptr);
        return attach;
    }
    uint32_t total;
    const uint32_t dropped = m_back->deliver(back, !inTriggerMode() && m_pl && m_pl->realTime != 0, total);
    if (dropped) {
        ZLOG_D("%s: back discard, %u, %u", "pipeline_accept", dropped, total);
        m_back->notifyOne();
    }
    announceVideo();
    return attach;
}

void BaseImpl::announceVideo() {
    if (m_workers.pipelineGate().state() != PauseGate::kRun) return;
    {
        std::unique_lock<std::mutex> lock(m_triggerSyncMutex);
        if (m_triggerSyncState > 0) {
            // The frame answers the waiting trigger_sync instead of an announcement.
            m_triggerSyncState = 0;
            lock.unlock();
            m_triggerSyncCond.notify_all();
            return;
        }
    }
    EvtCallback(EvtImage, 0, nullptr);
}

} // namespace zecam
