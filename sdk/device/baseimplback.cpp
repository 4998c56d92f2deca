// BaseImpl: the back queue (the pool of finished frames in pull mode) and the pipeline thread that
// moves frames from the front queue through the per-frame step to the caller.
#include "device/baseimpl.h"

#include "api/core/log.h"
#include "device/backconvert.h"
#include "pipeline/plbase.h"
#include "pixel/pixelformat.h"
#include "settings/implcfg.h"
#include "usb/cam.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

namespace zecam {

namespace {

// A waiting deqBack looks at the gate again at least this often: the gate's controller notifies the back
// condition without the back mutex, so a notification may fall between the test and the wait.
constexpr auto kBackWaitTick = std::chrono::milliseconds(50);

void EraseFrom(std::vector<std::unique_ptr<BackBuffer>>& table, BackBuffer* b) {
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (it->get() == b) {
            table.erase(it);
            return;
        }
    }
}

} // namespace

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

// ---- Buffers ----

BackBuffer* BaseImpl::newBack(size_t size, size_t auxSize) {
    std::unique_ptr<BackBuffer> b(new (std::nothrow) BackBuffer);
    if (!b) return nullptr;
    b->id = ++m_bufferId;
    if (size > 0 && !b->buf0.allocate(size)) {
        ZLOG_E("%s: oom buf0", "newBack");
        return nullptr;
    }
    if (auxSize > 0 && !b->buf1.allocate(auxSize)) {
        ZLOG_E("%s: oom buf1", "newBack");
        return nullptr;
    }
    BackBuffer* raw = b.get();
    m_backTable.push_back(std::move(b));
    return raw;
}

void BaseImpl::deleteBack(BackBuffer* b) {
    if (!b) return;
    if (b->raw) {
        FrontImpl::DeleteFront(b->raw);
        b->raw = nullptr;
    }
    EraseFrom(m_backTable, b);
}

HRESULT BaseImpl::initBack() {
    m_backNum = 0;
    if (!isPullMode()) return ZECAM_S_OK;
    const uint32_t num = BackTarget();
    const size_t size = rawOutput() ? 0 : SizeBack();
    const size_t aux = rawOutput() ? 0 : SizeBackAux();
    ZLOG_D("%s: backNum = %u, size = %u, %u", "initBack", num, static_cast<unsigned>(size),
           static_cast<unsigned>(aux));
    std::lock_guard<std::mutex> lock(m_backMutex);
    m_backTable.reserve(num);
    for (uint32_t i = 0; i < num; ++i) {
        BackBuffer* b = newBack(size, aux);
        if (!b) {
            ZLOG_E("%s: oom, i = %u", "initBack", i);
            return ZECAM_E_OUTOFMEMORY;
        }
        m_backFree.pushBack(b);
        ++m_backNum;
    }
    ZLOG_D("%s: free = %u", "initBack", m_backFree.count);
    return ZECAM_S_OK;
}

void BaseImpl::enqBack(BackBuffer* b, bool notify, bool frontLocked) {
    if (!b) return;
    if (b->stillBuffer) {
        m_stillFree.pushFront(b);
        return;
    }
    if (b->raw) {
        FrontBuffer* raw = b->raw;
        b->raw = nullptr;
        enqFreeFront(raw, frontLocked);
    }
    if (m_backTrimPending) {
        const uint32_t target = isPullMode() ? BackTarget() : 0;
        if (target < m_backNum) {
            --m_backNum;
            ZLOG_D("%s: trim, backNum = %u, newBack = %u", "enqBack", m_backNum, target);
            deleteBack(b);
            return;
        }
        m_backTrimPending = 0;
        ZLOG_D("%s: trimBack = %s", "enqBack", "false");
    }
    m_backFree.pushBack(b);
    if (notify) m_backCond.notify_one();
}

BackBuffer* BaseImpl::deqBack(bool keepAll) {
    BackBuffer* b = nullptr;
    uint32_t discardBefore, discardAfter, overflow = 0;
    {
        std::unique_lock<std::mutex> lock(m_backMutex);
        discardBefore = m_backDiscard;
        while (m_pipelineGate.state() == PauseGate::kRun) {
            if (!m_backFree.empty()) {
                b = m_backFree.popFront();
                m_backOverflowReported = 0;
                break;
            }
            if (keepAll || m_backReady.count <= 1) {
                if (isPullMode() && m_backNum < BackTarget()) {
                    const bool raw = rawOutput();
                    if (BackBuffer* added = newBack(raw ? 0 : SizeBack(), raw ? 0 : SizeBackAux())) {
                        m_backFree.pushFront(added);
                        ++m_backNum;
                        ZLOG_D("%s: %p", "addBack", static_cast<void*>(added));
                        continue;
                    }
                }
                if (!m_backOverflowReported) {
                    // Reported when the queue runs full, before the thread blocks on it, so that the caller
                    // learns of it while no frame moves.
                    m_backOverflowReported = 1;
                    overflow = ++m_counters.backOverflow;
                    lock.unlock();
                    ZLOG_D("%s: overflow, %u", "deqBack", overflow);
                    EvtCallback(kEvtBackOverflow, 0, nullptr);
                    lock.lock();
                    continue;
                }
                m_backCond.wait_for(lock, kBackWaitTick);
                continue;
            }
            BackBuffer* old = m_backReady.popFront();
            ++m_backDiscard;
            enqBack(old, false, false);
            b = m_backFree.popFront();
            break;
        }
        discardAfter = m_backDiscard;
    }
    if (discardAfter != discardBefore)
        ZLOG_D("%s: discard, %u, %u", "deqBack", discardAfter - discardBefore, discardAfter);
    if (b) b->rawStill = 0;
    return b;
}

void BaseImpl::resizeBack() {
    if (!isPullMode()) return;
    const uint32_t target = BackTarget();
    if (target == 0) return;
    std::vector<std::unique_ptr<BackBuffer>> trimmed;
    uint32_t backNum;
    bool pending;
    {
        std::lock_guard<std::mutex> lock(m_backMutex);
        ZLOG_D("%s: backNum = %u, newNum = %u", "resizeBack", static_cast<uint32_t>(m_backNum), target);
        if (target > m_backNum) {
            m_backCond.notify_one();
            return;
        }
        while (m_backNum > target && !m_backFree.empty()) {
            BackBuffer* b = m_backFree.popFront();
            --m_backNum;
            for (auto it = m_backTable.begin(); it != m_backTable.end(); ++it) {
                if (it->get() == b) {
                    trimmed.push_back(std::move(*it));
                    m_backTable.erase(it);
                    break;
                }
            }
        }
        if (m_backNum > target) m_backTrimPending = 1;
        pending = m_backTrimPending != 0;
        backNum = m_backNum;
    }
    ZLOG_D("%s: trimNum = %u, newNum = %u, backNum = %u, trimBack = %s", "trimBack",
           static_cast<unsigned>(trimmed.size()), target, backNum, pending ? "true" : "false");
    for (auto& b : trimmed)
        if (b->raw) FrontImpl::DeleteFront(b->raw);
}

uint32_t BaseImpl::DrainFront() {
    std::vector<FrontBuffer*> recycled;
    BackList still;
    uint32_t count = 0;
    {
        std::lock_guard<std::mutex> lock(m_frontMutex);
        while (FrontBuffer* fb = m_usedList.popFront()) {
            ++count;
            if (fb->kind == kFrontBufferKind) {
                m_freeList.pushFront(fb);
                ++m_freeCount;
                if (m_frontRecycle) recycled.push_back(fb);
            } else {
                still.pushBack(reinterpret_cast<BackBuffer*>(fb));
            }
        }
    }
    if (!still.empty()) {
        std::lock_guard<std::mutex> lock(m_backMutex);
        while (BackBuffer* b = still.popFront()) enqBack(b, false, false);
    }
    if (m_cam && !recycled.empty()) {
        for (size_t i = 0; i < recycled.size(); i += kRecycleBatch) {
            const size_t n = std::min<size_t>(kRecycleBatch, recycled.size() - i);
            m_cam->bRecycleFrames(recycled.data() + i, static_cast<unsigned>(n));
        }
    }
    return count;
}

// Caller holds the back mutex and the front mutex.
void BaseImpl::resetBack() {
    ZLOG_D("%s", "resetBack");
    ZLOG_D("%s: pull back buffer, %u", "resetBack", m_pulledList.count);
    ZLOG_D("%s: used still back buffer, %d", "resetBack", static_cast<int>(m_stillReady.count));
    while (BackBuffer* b = m_stillReady.popFront()) enqBack(b, false, true);
    ZLOG_D("%s: used back buffer, %d", "resetBack", static_cast<int>(m_backReady.count));
    while (BackBuffer* b = m_backReady.popFront()) enqBack(b, false, true);
    ZLOG_D("%s: num = %d, free = %d", "resetBack", static_cast<int>(m_backNum),
           static_cast<int>(m_backFree.count));
}

// Caller holds the back mutex. Lent buffers move with their raw frames to the staged list and stay valid
// until push_ImagePtr or close.
void BaseImpl::finiBack() {
    ZLOG_D("%s: still buffer, free = %d, used = %d", "finiBack", static_cast<int>(m_stillFree.count),
           static_cast<int>(m_stillTable.size() - m_stillFree.count));
    ZLOG_D("%s: back buffer, free = %d, used = %d, num = %u", "finiBack", static_cast<int>(m_backFree.count),
           static_cast<int>(m_backTable.size() - m_backFree.count), static_cast<uint32_t>(m_backNum));
    ZLOG_D("%s: pull back buffer, %d", "finiBack", static_cast<int>(m_pulledList.count));
    while (BackBuffer* b = m_pulledList.popFront()) {
        for (auto* table : {&m_backTable, &m_stillTable}) {
            for (auto it = table->begin(); it != table->end(); ++it) {
                if (it->get() == b) {
                    m_staged.push_back(std::move(*it));
                    table->erase(it);
                    break;
                }
            }
        }
    }
    ZLOG_D("%s: stage back buffer, %d", "finiBack", static_cast<int>(m_staged.size()));
    for (auto* table : {&m_backTable, &m_stillTable})
        for (auto& b : *table)
            if (b->raw && b->stillBuffer) FrontImpl::DeleteFront(b->raw);
    m_backTable.clear();
    m_stillTable.clear();
    m_backFree.clear();
    m_backReady.clear();
    m_stillFree.clear();
    m_stillReady.clear();
    m_backNum = 0;
    m_backTrimPending = 0;
    m_backOverflowReported = 0;
}

void BaseImpl::freeStaged() {
    std::vector<std::unique_ptr<BackBuffer>> staged;
    {
        std::lock_guard<std::mutex> lock(m_backMutex);
        staged.swap(m_staged);
    }
    ZLOG_D("%s: stage back buffer, %d", "close", static_cast<int>(staged.size()));
    for (auto& b : staged)
        if (b->raw) FrontImpl::DeleteFront(b->raw);
}

bool BaseImpl::isLentFrame(const FrontBuffer* fb) const {
    for (const BackBuffer* b = m_pulledList.head; b; b = b->next)
        if (b->raw == fb) return true;
    return false;
}

// ---- Pipeline thread ----

void BaseImpl::callFrameHook(FrontBuffer* fb) {
    if (!m_frameHook) return;
    BitmapInfoHeader header{};
    uint32_t roi[4] = {0, 0, 0, 0};
    BuildFrameHeader(fb, &header, roi);
    m_frameHook(fb->data, fb->roiActive ? roi : nullptr, fb->pixelFormat, m_frameHookCtx);
}

void BaseImpl::threadPipeline() {
    ApplyThreadPriority(0, m_pl ? m_pl->threadPriority : 1);
    ZLOG_D("%s: %p, <--", "thread_pipeline", static_cast<void*>(this));
    while (m_running.load()) {
        if (m_status.load() < 0 || !m_pipelineGate.WaitIfPaused()) break;
        // unfinished (stills issue): still requests (stream stills and still grabs) are served here.
        if (m_paused.load()) {
            DrainFront();
            m_usedSignal.wait();
            continue;
        }
        const bool trigger = inTriggerMode();
        const bool realTime = m_pl && m_pl->realTime != 0;
        FrontBuffer* fb = deqUsed(!trigger && realTime);
        if (!fb) {
            m_usedSignal.wait();
            continue;
        }
        if (fb->kind != kFrontBufferKind) {
            // unfinished (stills issue): a still pushed by the pipeline controller is delivered as a still;
            // until then it goes back to its pool.
            std::lock_guard<std::mutex> lock(m_backMutex);
            enqBack(reinterpret_cast<BackBuffer*>(fb), false, false);
            continue;
        }
        const bool force = trigger;
        const bool raw = rawOutput();
        const bool push = m_dataCb || m_dataCbV2 || m_dataCbV4;
        if (!push && (m_eventCb || m_eventCbExt)) {
            bool admitted;
            {
                std::lock_guard<std::mutex> lock(mutex());
                admitted = WithinFrameRate(force, MonotonicMs());
            }
            if (!admitted) {
                callFrameHook(fb);
                enqFreeFront(fb, false);
                continue;
            }
            BackBuffer* back = deqBack(trigger || !realTime);
            if (!back) {
                {
                    std::lock_guard<std::mutex> lock(m_frontMutex);
                    if (!removeFront(fb)) m_usedList.pushFront(fb);
                }
                m_usedSignal.post();
                continue;
            }
            {
                std::lock_guard<std::mutex> lock(mutex());
                CountDelivered(MonotonicMs());
            }
            if (!DoCallback(fb, back, back->buf0.data(), false, 0)) enqFreeFront(fb, false);
            continue;
        }
        bool admitted;
        {
            std::lock_guard<std::mutex> lock(mutex());
            const uint32_t now = MonotonicMs();
            admitted = WithinFrameRate(force, now);
            if (admitted) CountDelivered(now);
        }
        if (!admitted) {
            callFrameHook(fb);
            enqFreeFront(fb, false);
            continue;
        }
        uint8_t* output = nullptr;
        if (!raw) {
            // Sized for either orientation: a quarter-turned image with padded rows needs more than
            // rowbytes(w) x h. Kept until stop; an output mode that needs more grows it.
            uint32_t w, h;
            pushImageSize(w, h);
            const size_t need = TurnableImageBytes(w, h, OutputModeBits(outputMode()));
            if (m_pushOutput.capacity() < need || !m_pushOutput) {
                if (m_pushOutput.allocate(need)) std::memset(m_pushOutput.data(), 0, need);
            }
            output = m_pushOutput.data();
            if (!output) {
                ZLOG_E("%s: %d", "GrabError", -1);
                m_status = -1;
                stopThread();
                enqFreeFront(fb, false);
                continue;
            }
        }
        if (!DoCallback(fb, nullptr, output, false, 0)) enqFreeFront(fb, false);
    }
    const int32_t status = m_status.load();
    if (status < 0) {
        if (m_dataCbV4)
            m_dataCbV4(nullptr, nullptr, 0, m_dataCtx);
        else if (m_dataCbV2)
            m_dataCbV2(nullptr, nullptr, 0, m_dataCtx);
        else if (m_dataCb)
            m_dataCb(nullptr, nullptr, 0, m_dataCtx);
        EvtCallback(status == -2 ? kEvtDisconnected : kEvtError, 0, nullptr);
    }
    m_pipelineGate.WorkerDone();
    ZLOG_D("%s: %p, -->", "thread_pipeline", static_cast<void*>(this));
}

void BaseImpl::pushImageSize(uint32_t& w, uint32_t& h) const {
    int bw = 0, bh = 0;
    if (m_pl) m_pl->BinnedFrameSize(bw, bh);
    w = bw > 0 ? static_cast<uint32_t>(bw) : 0;
    h = bh > 0 ? static_cast<uint32_t>(bh) : 0;
}

} // namespace zecam
