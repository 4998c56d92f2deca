// BaseImpl: still images. snap checks and queues a request; the pipeline thread serves the queue in order
// between video frames: the frames the camera begins after the snap become the stills when the request's
// resolution and camera-side ISP state are those of the stream (stream stills), otherwise the camera is
// switched into still mode and each still is grabbed into a still buffer of its own (a still grab). A
// still that the pipeline controller pushes through the front queue (a 'B' record) is delivered as a
// still too.
#include "device/baseimpl.h"

#include "api/core/log.h"
#include "device/backconvert.h"
#include "models/table/model.h"
#include "models/table/modelflags.h"
#include "pipeline/balance.h"
#include "pipeline/framegrab.h"
#include "pipeline/plbase.h"
#include "pixel/pixelformat.h"
#include "settings/implcfg.h"
#include "usb/cam.h"

#include <cstring>
#include <new>
#include <utility>

namespace zecam {

namespace {

constexpr const char* kOutputNames[] = {"rgb24", "rgb48", "rgb32", "gray8", "gray16", "rgb64"};

const char* OutputName(uint8_t mode) {
    return mode < kRgbFormatCount ? kOutputNames[mode] : "bad";
}

} // namespace

uint8_t BaseImpl::previewResolution() const {
    return m_streamResolution.load();
}

void BaseImpl::keepStreamResolution() {
    m_streamResolution = m_pl ? m_pl->resolutionIndex : 0;
}

bool BaseImpl::streamIspState() const {
    const int32_t mode = m_cfg ? m_cfg->IspEnable : 0;
    if (mode == 1) return true;
    if (mode == -1) return false;
    return !(m_cfg && m_cfg->raw && !m_cfg->raw2);
}

bool BaseImpl::stillIspState(bool raw) const {
    if (!raw || !(flags() & kModelIsp) || !m_cam) return true;
    IspOffsets offsets;
    m_cam->GetIspOffset(offsets);
    return (offsets.count & 0x7FFF) == 0;
}

// ---- snap ----

HRESULT BaseImpl::snap(uint32_t resolution, uint32_t count, int raw, uint32_t rgb, uint64_t tag) {
    if (count == 0) {
        ZLOG_E("%s: invalidarg, num = %u", "snap", count);
        return ZECAM_E_INVALIDARG;
    }
    if (!m_started.load()) {
        ZLOG_E("%s: unexcept", "snap");
        return ZECAM_E_UNEXPECTED;
    }
    if (inTriggerMode()) {
        ZLOG_E("%s: cannot snap in trigger mode", "snap");
        return ZECAM_E_UNEXPECTED;
    }
    const uint8_t choice = static_cast<uint8_t>(rgb & 0xFF);
    ZLOG_D("%s: index = 0x%08x, num = %u, snapR = %d, rgb = %s", "snap", resolution, count, raw,
           OutputName(choice));
    const uint32_t preview = previewResolution();
    const uint32_t stillCount = m_model ? m_model->still : 0;
    if (resolution == kSnapStillResolution)
        resolution = stillCount ? m_stillIndex : preview;
    else if (resolution == kSnapPreviewResolution)
        resolution = preview;
    if (resolution != preview) {
        if (stillCount == 0) {
            ZLOG_E("%s: notimpl", "snap");
            return ZECAM_E_NOTIMPL;
        }
        if (resolution >= stillCount) {
            ZLOG_E("%s: invalidarg, bad index", "snap");
            return ZECAM_E_INVALIDARG;
        }
    }
    uint8_t mode;
    const bool rawSetting = rawOutput();
    if (raw) {
        mode = kStillRaw;
    } else {
        if (choice != kSnapAutoOutput)
            mode = choice;
        else if (m_pl && m_pl->stillFormatSet)
            mode = m_pl->stillFormat;
        else if (rawSetting && m_cfg->raw2)
            mode = kStillRawProcessed;
        else if (rawSetting)
            mode = kStillRaw;
        else
            mode = outputMode();
        const bool grey = mode == kGray8 || mode == kGray16;
        const bool wide = mode == kRgb48 || mode == kGray16 || mode == kRgb64;
        const uint8_t format = m_pl ? m_pl->pixelFormat : 0;
        if ((grey && !(flags() & ZECAM_MODEL_MONO)) || (wide && !IsSample16Format(format))) {
            ZLOG_E("%s: invalidarg, bad ergb, ergb = %hhu", "snap", mode);
            return ZECAM_E_INVALIDARG;
        }
        if (rawSetting && mode != kStillRawProcessed && mode != kStillRaw) {
            ZLOG_E("%s: invalidarg, raw mode, ergb = %hhu", "snap", mode);
            return ZECAM_E_INVALIDARG;
        }
    }
    StillRequest request;
    request.tag = tag;
    request.count = count;
    request.resolution = static_cast<uint8_t>(resolution);
    request.raw = raw ? 1 : 0;
    request.mode = mode;
    if (m_pl) {
        // The frames grabbed by now, the one on its way and the next were begun before the snap.
        request.fromGrab = MarkAfterWrite(m_pl->grabCount.load());
        const auto settings = lockSettings();
        if (PipeLineBase* pl = pipeline()) {
            std::lock_guard<std::recursive_mutex> g(pl->locks[kLockExposure]);
            if (pl->Param.aeEnable == 0) {
                request.expoTime = pl->curExpoTime;
                request.expoGain = pl->curGain;
            }
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_snapMutex);
        m_snapQueue.push_back(request);
        m_snapPending = 1;
    }
    requestQueued();
    return ZECAM_S_OK;
}

std::vector<StillRequest> BaseImpl::pendingStills() {
    std::lock_guard<std::mutex> lock(m_snapMutex);
    return std::vector<StillRequest>(m_snapQueue.begin(), m_snapQueue.end());
}

// ---- Still buffers ----

BackBuffer* BaseImpl::newStillbuffer() {
    // Sized for the largest still: the first entry of the still-size table, else of the resolutions.
    uint32_t w = 0, h = 0;
    if (m_model && m_model->stillnum && m_model->stillres) {
        w = m_model->stillres[0].width;
        h = m_model->stillres[0].height;
    } else if (m_model && m_model->preview) {
        w = m_model->res[0].width;
        h = m_model->res[0].height;
    }
    const uint8_t format = m_pl ? m_pl->pixelFormat : 0;
    std::unique_ptr<BackBuffer> b(new (std::nothrow) BackBuffer());
    if (!b) return nullptr;
    if (!rawOutput()) {
        // Either orientation, at the widest pixel of any output mode of the format.
        const size_t size = TurnableImageBytes(w, h, IsSample16Format(format) ? 64 : 32);
        ZLOG_D("%s: size = %u", "newStillbuffer", static_cast<unsigned>(size));
        if (!b->buf0.allocate(size)) {
            ZLOG_E("%s: oom, %u", "newStillbuffer", static_cast<unsigned>(size));
            return nullptr;
        }
        std::memset(b->buf0.data(), 0, size);
    }
    const uint32_t rawSize = (w * h + 8192) * SampleBytes(format);
    FrontBuffer* raw = FrontImpl::newFront(rawSize);
    if (!raw) {
        ZLOG_E("%s: oom, %u", "newStillFront", rawSize);
        return nullptr;
    }
    raw->kind = kFrontBufferKind;
    raw->pixelFormat = format;
    raw->still = 1;
    ZLOG_D("%s: %p, size = %u", "newStillFront", static_cast<void*>(raw), rawSize);
    b->raw = raw;
    b->pixelFormat = format;
    return m_back->addStill(std::move(b));
}

BackBuffer* BaseImpl::takeStillBuffer() {
    std::lock_guard<std::mutex> lock(m_back->mutex());
    BackBuffer* b = m_back->takeFreeStill();
    return b ? b : newStillbuffer();
}

// ---- The pipeline thread's still steps ----

bool BaseImpl::serveStill() {
    if (m_streamStill.active && m_streamStill.request.count) return false;
    StillRequest request;
    {
        std::lock_guard<std::mutex> lock(m_snapMutex);
        if (!m_snapPending) return false;
        if (m_snapQueue.empty()) {
            m_snapPending = 0;
            return false;
        }
        request = m_snapQueue.front();
        m_snapQueue.pop_front();
        if (m_snapQueue.empty()) m_snapPending = 0;
    }
    if (request.count == 0) return false;
    const bool sameResolution = request.resolution == previewResolution();
    // A transport that delivers its frames itself (a network camera's stream engine) has no separate
    // read for a still grab: a still of the stream's resolution is taken from the stream.
    if (sameResolution && (isNonUsb() || stillIspState(request.raw) == streamIspState())) {
        m_streamStill.active = true;
        m_streamStill.request = request;
        return false;
    }
    // Frames the camera delivered before the switch go back; a still at the stream's resolution with
    // another ISP state also empties the camera's frame memory on the way back.
    DrainFront();
    stillGrab(request, sameResolution);
    return true;
}

bool BaseImpl::snapQueued() {
    std::lock_guard<std::mutex> lock(m_snapMutex);
    return m_snapPending != 0;
}

void BaseImpl::requeueStreamStill() {
    if (!m_streamStill.active) return;
    m_streamStill.active = false;
    if (m_streamStill.request.count == 0) return;
    std::lock_guard<std::mutex> lock(m_snapMutex);
    m_snapQueue.push_front(m_streamStill.request);
    m_snapPending = 1;
}

bool BaseImpl::streamStillFrame(FrontBuffer& fb) {
    if (!m_streamStill.active) return false;
    const StillRequest& r = m_streamStill.request;
    // An unnumbered frame (a transport without a grab thread) cannot tell when it began: it is taken.
    if (r.fromGrab && fb.grabNumber && int32_t(fb.grabNumber - r.fromGrab) < 0) return false;
    fb.info.flag |= kInfoStillFromVideo;
    if (r.expoTime && !(fb.info.flag & kInfoExpoTime)) {
        fb.info.expotime = r.expoTime;
        fb.info.expogain = r.expoGain;
        fb.info.flag |= kInfoExpoTime | kInfoExpoGain;
    }
    return true;
}

void BaseImpl::countStreamStill() {
    if (!m_streamStill.active) return;
    if (m_streamStill.request.count) --m_streamStill.request.count;
    if (m_streamStill.request.count == 0) m_streamStill.active = false;
}

bool BaseImpl::deliverRawStreamStill(FrontBuffer* fb) {
    BitmapInfoHeader header{};
    uint32_t roi[4] = {0, 0, 0, 0};
    BuildFrameHeader(fb, &header, roi);
    // The header describes the raw samples that travel with it.
    const uint8_t format = fb->pixelFormat;
    const PixelFormatInfo* info = GetPixelFormatInfo(format);
    header.biBitCount = static_cast<uint16_t>(info ? info->bitsPerPixel : 8);
    header.biCompression =
        RawFourCC((flags() & ZECAM_MODEL_MONO) != 0, format, m_pl ? m_pl->bayerPattern : BayerOrderId::GBRG,
                  fb->roiActive != 0, roi[0], roi[1]);
    header.biSizeImage =
        static_cast<uint32_t>(size_t(SampleBytes(format)) * fb->info.width * fb->info.height);
    const bool running = m_workers.pipelineGate().state() == PauseGate::kRun;
    if (m_callbacks.hasData()) {
        if (running) m_callbacks.deliverData(fb->data, &fb->info, &header, 1);
        m_front->enqFreeFront(fb, false);
        return true;
    }
    BackBuffer* back = m_callbacks.hasEvents() ? deqBack(BackQueue::TakeFor::Still, nullptr) : nullptr;
    if (!back) {
        m_front->enqFreeFront(fb, false);
        return false;
    }
    back->raw = fb;
    back->tag = m_streamStill.request.tag;
    back->rawStill = 1;
    back->outputMode = kOutputRaw;
    back->info = fb->info;
    back->pixelFormat = format;
    m_back->queueStill(back);
    if (running) EvtCallback(EvtStillImage, 0, nullptr);
    return true;
}

void BaseImpl::stillGrab(const StillRequest& request, bool ddrflush) {
    ZLOG_D("%s: size = %hhu, num = %u, snapR = %d", "stillGrab", request.resolution, request.count,
           static_cast<int>(request.raw));
    interruptGrab(true);
    if (m_workers.grabGate().state() == PauseGate::kStop) {
        ZLOG_D("%s: stopping, dropped", "stillGrab");
        return;
    }
    const uint8_t oldRes = previewResolution();
    const bool isp = stillIspState(request.raw);
    ZLOG_D("%s: res = %hhu, isp = %s, enter", "stillGrab", request.resolution, isp ? "true" : "false");
    StillGrabMode(request.resolution, true);
    bool ended = false;
    BitmapInfoHeader header{};
    bool first = true;
    for (uint32_t i = 0; i < request.count && m_workers.pipelineGate().state() != PauseGate::kStop; ++i) {
        BackBuffer* b = takeStillBuffer();
        if (!b) continue;
        const uint8_t format = m_pl ? m_pl->pixelFormat : 0;
        b->rawStill = request.raw;
        b->isp = isp ? 1 : 0;
        b->tag = request.tag;
        b->pixelFormat = format;
        b->raw->pixelFormat = format;
        b->outputMode = request.mode;
        StillFrame frame;
        frame.rgbFormat = request.mode;
        frame.noIspOffset = isp ? 0 : 1;
        frame.output = b->buf0.data();
        frame.front = b->raw;
        const int rc = GrabStill(frame, m_workers.grabContinue(), request.resolution);
        if (request.count == 1) {
            // A single still gives the camera back to the stream before the caller sees it.
            endStillGrab(oldRes, ddrflush);
            ended = true;
        }
        ZLOG_D("%s: ret = %d", "stillGrab", rc);
        if (rc == kFetchStalled) {
            // The camera delivered no frame for the still within the stall margin: the still is given up
            // (and the request's later ones, which would wait as long each), and the caller told as of
            // a stream without frames, once for the stall.
            m_back->recycleCounted(b, false, nullptr);
            if (!m_stallTold.exchange(true)) EvtCallback(EvtNoFrameTimeout, 0, nullptr);
            break;
        }
        if (rc < 1) {
            m_back->recycleCounted(b, false, nullptr);
            if (rc < 0) {
                ZLOG_E("%s: %d", "GrabError", rc);
                m_status = rc;
                stopThread();
            }
            continue;
        }
        deliverGrabbedStill(b, request, header, first);
        first = false;
    }
    if (!ended) endStillGrab(oldRes, ddrflush);
}

void BaseImpl::deliverGrabbedStill(BackBuffer* b, const StillRequest& request, BitmapInfoHeader& header,
                                   bool first) {
    FrontBuffer* raw = b->raw;
    const bool processed = request.mode < kRgbFormatCount;
    if (!m_callbacks.hasData()) {
        if (processed && turnsQuarter()) std::swap(raw->info.width, raw->info.height);
        b->info = raw->info;
        b->pixelFormat = raw->pixelFormat;
        b->rawStill = request.raw;
        m_back->queueStill(b);
        EvtCallback(EvtStillImage, 0, nullptr);
        return;
    }
    if (first) {
        // The header of the request's stills describes the data delivered: the size of the grabbed frame
        // (the still's own resolution, whichever table it comes from).
        header = BitmapInfoHeader{};
        header.biSize = sizeof(BitmapInfoHeader);
        header.biPlanes = 1;
        uint32_t w = raw->info.width, h = raw->info.height;
        const uint8_t format = raw->pixelFormat;
        if (processed) {
            if (turnsQuarter()) std::swap(w, h);
            const unsigned bits = OutputModeBits(request.mode);
            header.biBitCount = static_cast<uint16_t>(bits);
            header.biSizeImage = static_cast<uint32_t>(OutputRowBytes(w, bits) * h);
        } else {
            const PixelFormatInfo* info = GetPixelFormatInfo(format);
            header.biBitCount = static_cast<uint16_t>(info ? info->bitsPerPixel : 8);
            header.biCompression = RawFourCC((flags() & ZECAM_MODEL_MONO) != 0, format,
                                             m_pl ? m_pl->bayerPattern : BayerOrderId::GBRG, false, 0, 0);
            header.biSizeImage = static_cast<uint32_t>(size_t(SampleBytes(format)) * w * h);
        }
        header.biWidth = static_cast<int32_t>(w);
        header.biHeight = static_cast<int32_t>(h);
    }
    const void* data = !rawOutput() && !request.raw ? static_cast<const void*>(b->buf0.data())
                                                    : static_cast<const void*>(raw->data);
    FrameInfo info = raw->info;
    info.width = static_cast<uint32_t>(header.biWidth);
    info.height = static_cast<uint32_t>(header.biHeight);
    m_callbacks.deliverData(data, &info, &header, 1);
    m_back->recycleCounted(b, false, nullptr);
}

void BaseImpl::endStillGrab(uint8_t oldRes, bool ddrflush) {
    ZLOG_D("%s: oldRes = %hhu, ddrflush = %d", "endStillGrab", oldRes, ddrflush ? 1 : 0);
    StillGrabMode(oldRes, false);
    if (m_usb && m_cam && m_pl && (flags() & kModelRoiAlign)) {
        // Still mode may have reprogrammed the window: a region other than the whole frame is written again.
        int bw = 0, bh = 0;
        m_pl->BinnedFrameSize(bw, bh);
        const CamRect& r = m_cam->m_roi;
        if (!(m_cam->m_roiValid && r.right - r.left == bw && r.bottom - r.top == bh)) m_cam->bWriteRoi(r);
        m_cam->m_roiPending = 0;
    }
    m_lastAttemptTime = 0;
    m_lastFrameTime = 0;
    interruptGrab(false);
    if (ddrflush && (flags() & kModelFrameMemory) && m_cam) {
        ZLOG_D("%s: ddrflush", "endStillGrab");
        m_cam->bFlush();
    }
}

void BaseImpl::deliverPushedStill(BackBuffer* b) {
    FrontBuffer* raw = b->raw;
    if (!raw || !m_pl) {
        m_back->recycleCounted(b, false, nullptr);
        return;
    }
    StillFrame frame;
    frame.rgbFormat = b->outputMode;
    frame.noIspOffset = b->isp ? 0 : 1;
    frame.output = b->buf0.data();
    frame.front = raw;
    if (!ProcessFrame(*m_pl, frame)) {
        ZLOG_E("%s: bad frame, %u x %u", "enqPushStill", raw->info.width, raw->info.height);
        m_back->recycleCounted(b, false, nullptr);
        return;
    }
    const bool processed = b->outputMode < kRgbFormatCount;
    if (processed && turnsQuarter()) std::swap(raw->info.width, raw->info.height);
    if (!m_callbacks.hasData()) {
        b->info = raw->info;
        b->pixelFormat = raw->pixelFormat;
        b->rawStill = 0;
        m_back->queueStill(b);
        EvtCallback(EvtStillImage, 0, nullptr);
        return;
    }
    const bool raw2 = rawOutput();
    const uint32_t w = raw->info.width, h = raw->info.height;
    BitmapInfoHeader header{};
    header.biSize = sizeof(BitmapInfoHeader);
    header.biPlanes = 1;
    header.biWidth = static_cast<int32_t>(w);
    header.biHeight = static_cast<int32_t>(h);
    // Bit count and size follow what is delivered: the output mode's image, or the raw samples.
    if (!raw2 && processed) {
        const unsigned bits = OutputModeBits(b->outputMode);
        header.biBitCount = static_cast<uint16_t>(bits);
        header.biSizeImage = static_cast<uint32_t>(OutputRowBytes(w, bits) * h);
    } else {
        const PixelFormatInfo* info = GetPixelFormatInfo(raw->pixelFormat);
        header.biBitCount = static_cast<uint16_t>(info ? info->bitsPerPixel : 8);
        header.biSizeImage = static_cast<uint32_t>(size_t(SampleBytes(raw->pixelFormat)) * w * h);
    }
    const void* data =
        !raw2 && processed ? static_cast<const void*>(b->buf0.data()) : static_cast<const void*>(raw->data);
    m_callbacks.deliverData(data, &raw->info, &header, 1);
    m_back->recycleCounted(b, false, nullptr);
}

} // namespace zecam
