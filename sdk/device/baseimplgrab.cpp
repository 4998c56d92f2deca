// BaseImpl: the grab thread of a USB camera. It takes a free front buffer, has the pipeline controller
// read one raw frame into it and queues it on the front queue's used list; empty grabs are retried, a
// transport failure ends acquisition.
#include "device/baseimpl.h"

#include "api/core/dllcfg.h"
#include "api/core/log.h"
#include "pipeline/autoexposure.h"
#include "pipeline/framegrab.h"
#include "pipeline/plbase.h"
#include "pixel/pixelformat.h"
#include "usb/cam.h"

#include <algorithm>
#include <sys/syscall.h>
#include <unistd.h>

namespace zecam {

namespace {

constexpr int kGrabWaitExpired = -3;

// The first sample limit a RAW10, RAW11, RAW12 or RAW14 frame must stay below; 0 for other formats.
uint16_t RawLimit(uint8_t format) {
    switch (format) {
    case kPixRaw10:
        return 1024;
    case kPixRaw11:
        return 2048;
    case kPixRaw12:
        return 4096;
    case kPixRaw14:
        return 16384;
    default:
        return 0;
    }
}

} // namespace

// The area scanned is the read-out window when the frame holds only that window, else the binned
// frame; rows that would lie outside the buffer's block are not read.
void BaseImpl::AssertRaw(const FrontBuffer& fb, uint32_t width, uint32_t height) {
    const uint16_t limit = RawLimit(fb.pixelFormat);
    if (!limit || !fb.data) return;
    if (fb.readoutRoi) {
        const CamRect& r = fb.readoutRect;
        width = r.right > r.left ? static_cast<uint32_t>(r.right - r.left) : 0;
        height = r.bottom > r.top ? static_cast<uint32_t>(r.bottom - r.top) : 0;
    }
    const size_t room = RoomAtData(fb) / sizeof(uint16_t);
    if (!width) return;
    const size_t rows = std::min<size_t>(height, room / width);
    const uint16_t* p = reinterpret_cast<const uint16_t*>(fb.data);
    for (size_t y = 0; y < rows; ++y, p += width) {
        for (uint32_t x = 0; x < width; ++x) {
            if (p[x] >= limit) {
                ZLOG_D("%s: %hu >= %hu", "AssertRaw", p[x], limit);
                break;
            }
        }
    }
}

// A software trigger is consumed only while one is pending (the count is above 0); the trigger
// operation stores a new count and posts the trigger signal.
static bool TakeTrigger(std::atomic<int32_t>& count) {
    int32_t n = count.load();
    while (n > 0)
        if (count.compare_exchange_weak(n, n - 1)) return true;
    return false;
}

// The camera sends no frame this host can use (it stopped, or every frame it sends is discarded): the
// caller is told once, until a frame comes again. A paused stream, or one of frames on triggers only, is
// watched afresh when it runs on. The grab attempt that began at start and ended at now without a frame
// counts against the stream only for as long as it allowed the camera: a loaded host's lateness does not.
void BaseImpl::checkStall(uint32_t start, uint32_t now, bool triggerMode) {
    const bool watched = !m_paused.load() && !triggerMode;
    if (m_stall.follow(now, m_counters.grabOk, watched)) {
        if (!watched) m_stallTold = false;
        return;
    }
    // Frames read before are still on their way to the caller: the host is behind, not the camera, and
    // the stall is told only after they reached it.
    if (framesHeld()) {
        m_stall.held(now);
        return;
    }
    const uint32_t period = m_pl ? StreamStall::FramePeriodMs(m_pl->lastExpoTime, m_pl->aeMaxTime) : 0;
    m_stall.lookedFrom(start, now, period);
    if (!m_stall.due(now, period) || m_stallTold.exchange(true)) return;
    ZLOG_E("%s: no frame, delta = %u, period = %u, grab retry = %u", "stall", m_stall.since(now), period,
           m_counters.grabRetry);
    EvtCallback(EvtNoFrameTimeout, 0, nullptr);
}

bool BaseImpl::framesHeld() {
    // The queue first: the pipeline's mark is set before a frame leaves it.
    return m_front->usedCount() != 0 || m_pipelineHolds.load();
}

uint32_t BaseImpl::NoFrameTimeoutMs() const {
    const uint32_t setting = m_noFrameTimeout.load();
    if (setting != 1) return setting;
    const uint64_t expo = m_pl ? m_pl->lastExpoTime.load() : 0;
    const uint64_t ms = 2 * expo / 1000 + 2000;
    return ms > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms);
}

void BaseImpl::threadGrab() {
    m_grabTid = static_cast<int>(syscall(SYS_gettid));
    WorkerThreads::ApplyThreadPriority(0, m_pl ? m_pl->threadPriority.load()
                                               : static_cast<int>(g_dllcfg.ThreadPriority));
    ZLOG_D("%s: %p, <--", "thread_grab", static_cast<void*>(this));
    const bool softTrigger = !(flags() & kModelTriggerInCamera) && m_triggerSignal;
    PauseGate& gate = m_workers.grabGate();
    // Time the thread spends waiting (parked for a still, paused, without a free buffer, or for a
    // trigger) is no time the camera had to send: the stream is watched afresh after each wait. Only a
    // still grab (while the thread is parked) keeps a stall told: it grabbed from the same camera.
    bool waited = true;
    m_stallTold = false;
    while (m_workers.isRunning()) {
        if (m_status.load() < 0) break;
        if (gate.state() != PauseGate::kRun) waited = true;
        if (!gate.WaitIfPaused()) break;
        // Paused: the thread sleeps until the resume, stop or an interrupt posts the free signal (a buffer
        // freed meanwhile wakes it too: it looks again and sleeps on).
        bool stopped = false;
        while (m_paused.load()) {
            waited = true;
            m_stallTold = false;
            m_front->freeSignal().wait();
            if (!m_workers.isRunning() || !gate.WaitIfPaused()) {
                stopped = true;
                break;
            }
        }
        if (stopped) break;

        const bool triggerMode = m_cam && m_cam->m_triggerMode != 0;
        bool consumed = false;
        if (triggerMode && softTrigger) {
            if (!TakeTrigger(m_triggerCount)) {
                m_triggerSignal->wait();
                waited = true;
                m_stallTold = false;
                continue;
            }
            consumed = true;
        }
        auto giveBackTrigger = [&] {
            if (consumed) ++m_triggerCount;
            consumed = false;
        };

        const bool dropOld = !triggerMode && m_pl && m_pl->realTime != 0;
        FrontBuffer* buffer = m_front->deqFreeFront(dropOld);
        if (!buffer) {
            giveBackTrigger();
            if (m_front->reportOverflow()) {
                const uint32_t n = ++m_counters.frontOverflow;
                ZLOG_D("%s: front overflow, %u", "thread_grab", n);
                EvtCallback(EvtFrontOverflow, 0, nullptr);
            }
            m_front->freeSignal().wait();
            waited = true;
            continue;
        }

        ZLOG_V("%s: <--", "PriPreviewFrame");
        const uint32_t t = MonotonicMs();
        if (waited) m_stall.restart(t, m_counters.grabOk);
        waited = false;
        int width = 0, height = 0;
        int result = -1;
        if (m_pl) {
            PrepareFrontBuffer(*m_pl, *buffer);
            m_pl->BinnedFrameSize(width, height);
            result = GrabFrame(*m_pl, *buffer, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                               m_workers.grabContinue());
        }

        if (result == kGrabWaitExpired || result == 0) {
            if (result == kGrabWaitExpired) {
                EvtCallback(EvtGrabWait, 0, nullptr);
            } else {
                m_lastAttemptTime = t;
                const uint32_t last = m_lastFrameTime.load();
                if (last == 0) {
                    m_lastFrameTime = t;
                } else if (!m_paused.load() && !triggerMode && m_noFrameTimeout.load() != 0) {
                    const uint32_t timeout = NoFrameTimeoutMs();
                    if (t - last > timeout) {
                        ZLOG_D("%s: no frame timeout, timeout = %u", "PriPreviewFrame", timeout);
                        EvtCallback(EvtNoFrameTimeout, 0, nullptr);
                    }
                }
            }
            checkStall(t, MonotonicMs(), triggerMode);
            const uint32_t n = ++m_counters.grabRetry;
            ZLOG_V("%s: -->, %d, grab retry = %u", "PriPreviewFrame", 0, n);
            m_front->enqFreeFront(buffer, false);
            giveBackTrigger();
            continue;
        }

        if (result < 0) {
            const uint32_t n = ++m_counters.grabError;
            ZLOG_E("%s: -->, %d, grab err = %u", "PriPreviewFrame", result, n);
            m_front->enqFreeFront(buffer, false);
            ZLOG_E("%s: %d", "GrabError", result);
            m_status = result;
            stopThread();
            break;
        }

        // Automatic exposure measures the frame as grabbed, before the pipeline thread changes it. It takes
        // the settings' exposure part itself: the grab never waits for the frame step of an earlier frame.
        if (result == 1) PL_AutoExposure(*m_pl, *buffer);
        // Every frame, not only one for automatic exposure, restarts the no-frame time-out: a transport
        // that reports its frames as 2 would otherwise see the time-out event while frames arrive.
        m_lastAttemptTime = t;
        m_lastFrameTime = t;
        m_stallTold = false;
        if (g_dllcfg.AssertRaw)
            AssertRaw(*buffer, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
        if (buffer->info.flag & kInfoSeq) {
            const uint32_t seq = buffer->info.seq;
            if (seq - 1 > m_counters.lastSeq) m_counters.seqGap = seq - 1 - m_counters.lastSeq;
            m_counters.lastSeq = seq;
        }
        const uint32_t n = ++m_counters.grabOk;
        ZLOG_V("%s: -->, %d, grab ok = %u", "PriPreviewFrame", result, n);
        m_front->enqUsed(buffer, dropOld);
    }
    gate.Stop();
    gate.WorkerDone();
    m_grabTid = 0;
    ZLOG_D("%s: %p, -->", "thread_grab", static_cast<void*>(this));
}

} // namespace zecam
