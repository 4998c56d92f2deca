// BaseImpl: the device's side of the back queue (buffer sizes, target depth, the queue's host) and the
// pipeline thread that moves frames from the front queue through the per-frame step to the caller.
#include "device/baseimpl.h"

#include "api/core/log.h"
#include "device/backconvert.h"
#include "models/table/model.h"
#include "models/table/modelflags.h"
#include "pipeline/plbase.h"
#include "pixel/pixelformat.h"
#include "settings/implcfg.h"
#include "usb/cam.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

namespace zecam {

std::atomic<void (*)(BaseImpl*)> g_pipelineStepHook{nullptr};

bool BaseImpl::inTriggerMode() const {
    return m_cam && m_cam->m_triggerMode != 0;
}

bool BaseImpl::rawOutput() const {
    return m_cfg && m_cfg->raw;
}

// ---- Sizes ----

void BaseImpl::backImageSize(uint32_t& w, uint32_t& h) const {
    w = h = 0;
    if (m_cam) {
        const CamRect& r = m_cam->m_roi;
        if (r.left || r.top || r.right || r.bottom) {
            w = r.right > r.left ? static_cast<uint32_t>(r.right - r.left) : 0;
            h = r.bottom > r.top ? static_cast<uint32_t>(r.bottom - r.top) : 0;
        }
    }
    if (!w && !h && m_pl) {
        int bw = 0, bh = 0;
        m_pl->BinnedFrameSize(bw, bh);
        w = bw > 0 ? static_cast<uint32_t>(bw) : 0;
        h = bh > 0 ? static_cast<uint32_t>(bh) : 0;
    }
    const unsigned f = m_cam ? (m_cam->m_digitalBin & 0x0F) : 1;
    if (f > 1) {
        w = (w / f) & ~1u;
        h = (h / f) & ~1u;
    }
}

uint8_t BaseImpl::outputMode() const {
    return m_pl ? OutputModeFallback(m_pl->rgbFormat, m_pl->pixelFormat) : uint8_t(kRgb24);
}

size_t BaseImpl::SizeBack() const {
    uint32_t w, h;
    backImageSize(w, h);
    return TurnableImageBytes(w, h, OutputModeBits(outputMode()));
}

size_t BaseImpl::SizeBackAux() const {
    if (!m_imagePtrBoth || !m_pl || !IsSample16Format(m_pl->pixelFormat)) return 0;
    uint8_t wide;
    switch (m_pl->rgbFormat) {
    case kRgb24:
        wide = kRgb48;
        break;
    case kRgb32:
        wide = kRgb64;
        break;
    case kGray8:
        wide = kGray16;
        break;
    default:
        return 0;
    }
    uint32_t w, h;
    backImageSize(w, h);
    return TurnableImageBytes(w, h, OutputModeBits(wide));
}

uint32_t BaseImpl::BackTarget() const {
    const uint32_t backEnd = m_backEnd;
    if (!rawOutput()) return backEnd;
    return m_frontEnd + (m_cam ? m_cam->GetFrameBufferNum() : 0) + backEnd;
}

uint32_t BaseImpl::TargetFront() const {
    return FrontTarget(m_frontEnd.load(), m_backEnd.load(), m_cam, m_cfg);
}

uint32_t BaseImpl::SizeFront() const {
    return FrontSize(m_model, m_cam, m_pl);
}

HRESULT BaseImpl::initFront() {
    const uint32_t size = SizeFront();
    const uint32_t target = TargetFront();
    if (LogDebugOn()) {
        const unsigned res =
            m_cam && m_cam->m_resIndex ? *m_cam->m_resIndex : (m_pl ? m_pl->resolutionIndex : 0);
        uint32_t w = 0, h = 0;
        if (m_model && m_model->reslist && res < m_model->preview) {
            w = m_model->reslist[res].width;
            h = m_model->reslist[res].height;
        }
        const uint8_t format = m_pl ? m_pl->pixelFormat : 0;
        const PixelFormatInfo* info = GetPixelFormatInfo(format);
        ZLOG_D("%s: res = %u(%ux%u), format = %hhu(%s), bin = %hhux%hhu, num = %u, size = %u", "initFront",
               res, w, h, format, info && info->name ? info->name : "(null)",
               m_cam ? m_cam->m_binX : uint8_t(1), m_cam ? m_cam->m_binY : uint8_t(1), target, size);
    }
    return m_front->initFront(size, target);
}

// ---- The back queue's host ----

bool BaseImpl::BackHost::backPullMode() const {
    return d.isPullMode();
}

uint32_t BaseImpl::BackHost::backTarget() const {
    return d.BackTarget();
}

void BaseImpl::BackHost::backSizes(size_t& size, size_t& aux) const {
    const bool raw = d.rawOutput();
    size = raw ? 0 : d.SizeBack();
    aux = raw ? 0 : d.SizeBackAux();
}

bool BaseImpl::BackHost::backRunning() const {
    return d.m_workers.pipelineGate().state() == PauseGate::kRun;
}

void BaseImpl::BackHost::backOverflow() {
    const uint32_t overflow = ++d.m_counters.backOverflow;
    ZLOG_D("%s: overflow, %u", "deqBack", overflow);
    d.EvtCallback(EvtBackOverflow, 0, nullptr);
}

bool BaseImpl::BackHost::backRequestWaiting() const {
    return d.requestWaiting();
}

void BaseImpl::BackHost::backReturnRaw(FrontBuffer* raw, bool frontLocked) {
    d.m_front->enqFreeFront(raw, frontLocked);
}

// ---- The front queue's host ----

uint32_t BaseImpl::FrontHost::frontTarget() {
    return d.TargetFront();
}

uint32_t BaseImpl::FrontHost::frontSize() {
    return d.SizeFront();
}

bool BaseImpl::FrontHost::frontTrims() const {
    return !(d.m_model && (d.m_model->flag & kModelNonUsbTransport));
}

void BaseImpl::FrontHost::frontRecycle(FrontBuffer** list, uint32_t count) {
    if (d.m_cam) d.m_cam->bRecycleFrames(list, count);
}

bool BaseImpl::FrontHost::frontLent(const FrontBuffer* buffer) const {
    // Raw frames lent through pull_ImagePtr outlive the front pool (finiFront leaves them).
    return d.m_back->isLent(buffer);
}

void BaseImpl::FrontHost::frontArrived() {
    std::lock_guard<std::mutex> lock(d.m_frameRate.mutex());
    d.m_frameRate.CountGrabbed(MonotonicMs());
}

void BaseImpl::makeQueues() {
    m_backHost = std::make_unique<BackHost>(*this);
    m_back = std::make_unique<BackQueue>(*m_backHost);
    m_frontHost = std::make_unique<FrontHost>(*this);
    m_front = std::make_unique<FrontImpl>(*m_frontHost);
}

uint32_t BaseImpl::DrainFront() {
    std::vector<FrontBuffer*> recycled;
    FrontList stills;
    const uint32_t count = m_front->drainUsed(recycled, stills);
    BackList still;
    while (FrontBuffer* fb = stills.popFront()) still.pushBack(reinterpret_cast<BackBuffer*>(fb));
    m_back->recycleAll(still);
    m_front->recycleToTransport(recycled.data(), recycled.size());
    return count;
}

void BaseImpl::finiQueues() {
    std::lock_guard<std::mutex> back(m_back->mutex());
    std::lock_guard<std::mutex> front(m_front->mutex());
    m_back->reset();
    m_back->notifyAll();
    m_front->finiFront();
    m_back->fini();
}

// ---- Pipeline thread ----

void BaseImpl::callFrameHook(FrontBuffer* fb) {
    if (!m_callbacks.hasFrameHook()) return;
    BitmapInfoHeader header{};
    uint32_t roi[4] = {0, 0, 0, 0};
    BuildFrameHeader(fb, &header, roi);
    m_callbacks.frameHook(fb->data, fb->roiActive ? roi : nullptr, fb->pixelFormat);
}

void BaseImpl::threadPipeline() {
    WorkerThreads::ApplyThreadPriority(0, m_pl ? m_pl->threadPriority.load() : 1);
    ZLOG_D("%s: %p, <--", "thread_pipeline", static_cast<void*>(this));
    PauseGate& gate = m_workers.pipelineGate();
    m_streamStill = StreamStill{};
    while (m_workers.isRunning()) {
        m_pipelineHolds = false;
        if (m_status.load() < 0 || !gate.WaitIfPaused()) break;
        if (serveStill()) continue;
        // A stream still is put back whenever the thread would wait: it is served afresh afterwards.
        if (m_paused.load()) {
            requeueStreamStill();
            DrainFront();
            m_front->usedSignal().wait();
            continue;
        }
        if (auto* hook = g_pipelineStepHook.load(std::memory_order_relaxed)) hook(this);
        const bool trigger = inTriggerMode();
        const bool realTime = m_pl && m_pl->realTime != 0;
        m_pipelineHolds = true;
        FrontBuffer* fb = m_front->deqUsed(!trigger && realTime);
        if (!fb) {
            m_pipelineHolds = false;
            requeueStreamStill();
            m_front->usedSignal().wait();
            continue;
        }
        if (fb->kind != kFrontBufferKind) {
            requeueStreamStill();
            deliverPushedStill(reinterpret_cast<BackBuffer*>(fb));
            continue;
        }
        // A snap queued after serveStill looked, before this frame came off the queue: the frame may have
        // arrived after the snap returned, so the request is served first and the frame taken again.
        if (!m_streamStill.active && snapQueued()) {
            m_front->requeueUsed(fb);
            continue;
        }
        const bool still = streamStillFrame(*fb);
        const uint64_t tag = m_streamStill.request.tag;
        if (still) {
            if (m_streamStill.request.raw) {
                if (deliverRawStreamStill(fb)) countStreamStill();
                continue;
            }
        }
        const bool force = trigger || still;
        const bool raw = rawOutput();
        const bool push = m_callbacks.hasData();
        if (!push && m_callbacks.hasEvents()) {
            bool admitted;
            {
                std::lock_guard<std::mutex> lock(m_frameRate.mutex());
                admitted = m_frameRate.WithinFrameRate(force, MonotonicMs());
            }
            if (!admitted) {
                callFrameHook(fb);
                m_front->enqFreeFront(fb, false);
                continue;
            }
            bool full = false;
            BackBuffer* back = deqBack(still                  ? BackQueue::TakeFor::Still
                                       : trigger || !realTime ? BackQueue::TakeFor::KeepAll
                                                              : BackQueue::TakeFor::Live,
                                       &full);
            if (!back && full) {
                serveWithoutRoom(fb);
                continue;
            }
            if (!back) {
                m_front->requeueUsed(fb);
                m_front->usedSignal().post();
                continue;
            }
            {
                std::lock_guard<std::mutex> lock(m_frameRate.mutex());
                m_frameRate.CountDelivered(MonotonicMs());
            }
            // A puller waiting with its own buffer gets an RGB24 video frame built straight into it.
            DirectPull* direct =
                still || trigger || raw || m_imagePtrRaw.load() ? nullptr : m_back->claimDirect();
            if (!DoCallback(fb, back, back->buf0.data(), still, tag, direct))
                m_front->enqFreeFront(fb, false);
            if (still) countStreamStill();
            continue;
        }
        bool admitted;
        {
            std::lock_guard<std::mutex> lock(m_frameRate.mutex());
            const uint32_t now = MonotonicMs();
            admitted = m_frameRate.WithinFrameRate(force, now);
            if (admitted) m_frameRate.CountDelivered(now);
        }
        if (!admitted) {
            callFrameHook(fb);
            m_front->enqFreeFront(fb, false);
            continue;
        }
        uint8_t* output = nullptr;
        if (!raw) {
            output = pushOutputBlock();
            if (!output) {
                ZLOG_E("%s: %d", "GrabError", -1);
                m_status = -1;
                stopThread();
                m_front->enqFreeFront(fb, false);
                continue;
            }
        }
        if (!DoCallback(fb, nullptr, output, still, tag)) m_front->enqFreeFront(fb, false);
        if (still) countStreamStill();
    }
    m_pipelineHolds = false;
    const int32_t status = m_status.load();
    if (status < 0) {
        m_callbacks.deliverData(nullptr, nullptr, nullptr, 0);
        EvtCallback(status == -2 ? EvtDisconnected : EvtError, 0, nullptr);
    }
    gate.WorkerDone();
    ZLOG_D("%s: %p, -->", "thread_pipeline", static_cast<void*>(this));
}

uint8_t* BaseImpl::pushOutputBlock() {
    // Sized for either orientation: a quarter-turned image with padded rows needs more than
    // rowbytes(w) x h. Kept until stop; an output mode that needs more grows it.
    uint32_t w, h;
    pushImageSize(w, h);
    const size_t need = TurnableImageBytes(w, h, OutputModeBits(outputMode()));
    if (m_pushOutput.capacity() < need || !m_pushOutput) {
        if (m_pushOutput.allocate(need)) std::memset(m_pushOutput.data(), 0, need);
    }
    return m_pushOutput.data();
}

bool BaseImpl::oneShotWaiting(bool* inStep) {
    if (inStep) *inStep = false;
    PipeLineBase* pl = m_pl ? m_pl->Pipeline() : nullptr;
    if (!pl) return false;
    // Measured by the per-frame step: the one-shot balances, a histogram asked for once and the
    // calibration captures.
    bool step = pl->bbInitPending.load() || pl->wbInitPending.load() ||
                (pl->histogramRequest.load(std::memory_order_acquire) & 1u) != 0;
    for (const auto& [kind, lock] :
         {std::pair{&PipeLineBase::Ffc, kLockFfc}, std::pair{&PipeLineBase::Dfc, kLockDfc},
          std::pair{&PipeLineBase::Fpnc, kLockFpnc}}) {
        if (step) break;
        std::lock_guard<std::recursive_mutex> g(pl->locks[lock]);
        step = (pl->*kind).Accum != 0;
    }
    if (inStep) *inStep = step;
    if (step) return true;
    // A once-only automatic exposure runs at the grab: it needs the camera's frames read.
    std::lock_guard<std::recursive_mutex> g(pl->locks[kLockExposure]);
    return pl->Param.aeEnable == 2;
}

bool BaseImpl::requestWaiting() {
    return m_streamStill.active || snapQueued() || oneShotWaiting();
}

void BaseImpl::serveWithoutRoom(FrontBuffer* fb) {
    if (!m_streamStill.active && snapQueued()) {
        // The request is served first (a still grab drains the front queue, a stream still waits for
        // a frame begun after it); the frame is taken again then.
        m_front->requeueUsed(fb);
        return;
    }
    // The frame finds no room as the overflow said: a one-shot measures it (the per-frame step into the
    // push output block, nothing delivered), and it goes back to the camera, counted as discarded, so
    // that the camera's next frames reach the stills and measurements that wait.
    bool measure = false;
    oneShotWaiting(&measure);
    uint8_t* output = measure && !rawOutput() ? pushOutputBlock() : nullptr;
    if (!measure || (!output && !rawOutput()) || !DoCallback(fb, nullptr, output, false, 0))
        m_front->enqFreeFront(fb, false);
    const uint32_t total = m_back->countDiscard();
    ZLOG_D("%s: discard, %u", "pipeline_full", total);
}

void BaseImpl::pushImageSize(uint32_t& w, uint32_t& h) const {
    int bw = 0, bh = 0;
    if (m_pl) m_pl->BinnedFrameSize(bw, bh);
    w = bw > 0 ? static_cast<uint32_t>(bw) : 0;
    h = bh > 0 ? static_cast<uint32_t>(bh) : 0;
}

} // namespace zecam
