// BaseImpl: start, stop, pause, flush and close, the gates that park the worker threads, and the grab
// and pipeline thread loops.
#include "device/baseimpl.h"

#include "api/core/cfgkeys.h"
#include "api/core/log.h"
#include "models/table/featureflags.h"
#include "models/table/model.h"
#include "pipeline/plbase.h"
#include "pipeline/plstart.h"
#include "pixel/bandworkers.h"
#include "pixel/pixelformat.h"
#include "settings/implcfg.h"
#include "usb/cam.h"
#include "usb/cusb.h"
#include "usb/vendorrequest.h"

#include <libusb.h>

#include <chrono>
#include <cstdio>

namespace zecam {

namespace {

// Device register that tells the camera its external trigger also accepts software triggers. The address is
// ours (no camera model of the table uses it for anything else).
constexpr uint16_t kRegTriggerMix = 0x0E10;
constexpr uint8_t kGainModeHdr = 3;
constexpr uint32_t kLensWaitMs = 1000;

const char* FormatName(unsigned format) {
    const PixelFormatInfo* info = GetPixelFormatInfo(format);
    return info && info->name ? info->name : "(null)";
}

bool IsHdrFormat(uint8_t format) {
    return format >= kPixHdr8HL && format <= kPixHdr14HL;
}

uint64_t NowMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

// The newer start and stop requests (0x8A, 0x8B) go to devices of revision 256 or more; the model
// descriptor keeps no further mark of a newer device, so the revision alone decides.
bool BaseImpl::isNewerDevice() const {
    return m_usb && m_usb->request().revision() >= 256;
}

bool BaseImpl::checkPixelFormat(uint8_t format, uint8_t resolution) {
    if (!m_cam) return true;
    if (m_cam->GetFeatureFlags() & kFeatGainModes) {
        if ((m_cam->m_gainMode == kGainModeHdr) != IsHdrFormat(format)) return false;
    }
    PixelFormatList excluded;
    m_cam->GetEpf(resolution, excluded);
    const unsigned n = excluded.count < 8 ? excluded.count : 8;
    for (unsigned i = 0; i < n; ++i)
        if (excluded.code[i] == format) return false;
    return true;
}

HRESULT BaseImpl::start(OrbcamDataCallback dataCb, OrbcamDataCallbackV2 dataCbV2,
                        OrbcamDataCallbackV4 dataCbV4, void* dataCtx, OrbcamEventCallback eventCb,
                        OrbcamEventCallbackExt eventCbExt, void* eventCtx) {
    ZLOG_D("%s", "start");
    if (isAccessory()) return ZECAM_S_FALSE;
    if (m_started) {
        ZLOG_E("%s: already started, unexpected", "start");
        return ZECAM_E_UNEXPECTED;
    }
    const HRESULT opened = m_cam ? m_cam->m_openResult : ZECAM_E_UNEXPECTED;
    if (opened < 0 && opened != ZECAM_E_UNEXPECTED) {
        ZLOG_E("%s: hropen = 0x%08x", "start", static_cast<unsigned>(opened));
        return opened;
    }
    if (m_pl) {
        const uint8_t format = m_pl->pixelFormat;
        const uint8_t res = m_pl->resolutionIndex;
        if (!checkPixelFormat(format, res)) {
            if (!m_cfg || !m_cfg->god) {
                ZLOG_E("%s: checkepf failed, pixelformat = %s, res = %hhu", "start", FormatName(format), res);
                return ZECAM_E_NOTIMPL;
            }
            ZLOG_D("%s: res = %u", "EpfPixelFormat", static_cast<unsigned>(res));
            char key[32];
            std::snprintf(key, sizeof key, "%s%u", kKeyPixelFormat, static_cast<unsigned>(res));
            const uint8_t def = m_pl->DefaultPixelFormat();
            uint8_t chosen = m_cfg->getUCharRange(key, def, 0, 20);
            if (chosen > 20 || !m_pl->formatSupported[chosen] || !checkPixelFormat(chosen, res)) chosen = def;
            m_pl->pixelFormat = chosen;
            ZLOG_D("%s: res = %u, pixelformat = %s", "EpfPixelFormat", static_cast<unsigned>(res),
                   FormatName(chosen));
        }
    }

    m_counters = Counters{};
    m_events.clearCounts();
    m_counters.lastSeq = 0xFFFFFFFF;
    m_started = 1;
    if (m_usb) m_usb->request().clearDeviceFailures();

    m_callbacks.setData(dataCb, dataCbV2, dataCbV4, dataCtx);
    m_callbacks.setWhiteBalance(nullptr, nullptr);
    m_callbacks.setTempTint(nullptr, nullptr);
    // A start without event callbacks keeps those of the previous start: callers rely on restarting with
    // the data callback alone.
    if (eventCb || eventCbExt) m_callbacks.setEvents(eventCb, eventCbExt, eventCtx);
    if (isPullMode() && !(m_cfg && m_cfg->god)) {
        m_callbacks.setExpo(nullptr, nullptr);
        m_callbacks.setChrome(nullptr, nullptr);
    }
    if (m_pl) {
        if (PipeLineBase* pl = m_pl->Pipeline()) pl->markAeWindow = 0;
    }
    setCallback();

    const HRESULT hr = startStep(true);
    if (hr < 0) {
        stop(false);
        ZLOG_E("%s: failed, hr = 0x%08x", "start", static_cast<unsigned>(hr));
        return hr;
    }
    ZLOG_D("%s: ok, hr = 0x%08x", "start", static_cast<unsigned>(hr));
    return hr;
}

void BaseImpl::setCallback() {
    if (m_pl) {
        m_pl->sinkExpo = [this] {
            EvtCallback(EvtExposure, 0, nullptr);
            m_callbacks.expo();
        };
        m_pl->sinkChrome = [this] {
            EvtCallback(EvtChrome, 0, nullptr);
            m_callbacks.chrome();
        };
        m_pl->sinkFfc = [this] { EvtCallback(EvtFfc, 0, nullptr); };
        m_pl->sinkDfc = [this] { EvtCallback(EvtDfc, 0, nullptr); };
        m_pl->sinkFpnc = [this] { EvtCallback(EvtFpnc, 0, nullptr); };
        m_pl->sinkEvent = [this](unsigned code, int length, const unsigned char* data) {
            EvtCallback(code, length > 0 ? static_cast<uint32_t>(length) : 0u, data);
        };
        // The controller's own stills: a still buffer to fill, and the filled buffer through the front
        // queue's used list to the pipeline thread.
        m_pl->sinkBackBuffer = [this] { return takeStillBuffer(); };
        m_pl->sinkStill = [this](BackBuffer* b) {
            const FrameInfo& i = b->raw ? b->raw->info : b->info;
            if (i.flag & (kInfoSeq | kInfoTs))
                ZLOG_D("%s: seq = %u, ts = %llu, %d, %d", "enqPushStill", i.seq,
                       static_cast<unsigned long long>(i.ts), static_cast<int>(i.width),
                       static_cast<int>(i.height));
            else
                ZLOG_D("%s: %d, %d", "enqPushStill", static_cast<int>(i.width), static_cast<int>(i.height));
            m_front->enqUsed(reinterpret_cast<FrontBuffer*>(b), m_pl && m_pl->realTime != 0);
        };
    }
    if (m_cam) {
        m_cam->m_eventSink = [this](uint32_t event, uint32_t length, const uint8_t* data) {
            // A transport that opens itself reports its camera gone by this event: the acquisition ends
            // as it does when a USB grab finds the device gone, and the pipeline thread, when it runs,
            // delivers the end of the stream and posts the event itself.
            if (event == EvtDisconnected && isNonUsb() && m_workers.isRunning()) {
                int32_t status = m_status.load();
                if (status >= 0 && m_status.compare_exchange_strong(status, -2)) {
                    ZLOG_E("%s: %d", "GrabError", -2);
                    stopThread();
                    if (m_workers.running(WorkerThreads::kPipeline)) return;
                }
            }
            EvtCallback(event, length, data);
        };
        m_cam->m_noFrameTimeoutMs = [this] { return m_noFrameTimeout.load() ? NoFrameTimeoutMs() : 0u; };
    }
}

HRESULT BaseImpl::startStep(bool startCamera) {
    ZLOG_D("%s: startcamera = %s", "startStep", startCamera ? "true" : "false");
    HRESULT hr = resetForStart();
    if (hr < 0) return hr;
    if (startCamera) {
        hr = startCameraSide();
        if (hr < 0) return hr;
    }

    bool roiHere = false;
    if (m_cam && m_cam->m_roiPending) {
        m_cam->m_roiPending = 0;
        m_cam->bWriteRoi(m_cam->m_roi);
        roiHere = true;
    }
    const bool applyPrecise = (flags() & kModelNoBandwidth) || (roiHere && !startCamera);

    hr = startThreads();
    if (hr < 0) return hr;

    const std::vector<FrontBuffer*>& pool = m_front->buffers();
    hr = m_cam ? m_cam->bStartStream(pool.data(), static_cast<unsigned>(pool.size())) : ZECAM_S_OK;
    if (hr >= 0 && m_cam) {
        m_front->setGrow(m_cam->bHoldsFrames());
        if (isNonUsb()) {
            m_front->setRecycle(hr == 1);
            ZLOG_D("%s: cycle = %s", "startStep", m_front->recycles() ? "true" : "false");
        }
        if (applyPrecise && (flags() & ZECAM_MODEL_PRECISE_FRAMERATE) && m_pl) applyStartPrecise();
    }
    ZLOG_D("%s: hr = 0x%08x", "startStep", static_cast<unsigned>(hr));
    return hr < 0 ? hr : ZECAM_S_OK;
}

HRESULT BaseImpl::resetForStart() {
    {
        std::lock_guard<std::mutex> lock(m_snapMutex);
        m_snapQueue.clear();
        m_snapPending = 0;
    }
    m_triggerCount = 0;
    keepStreamResolution(); // before the threads that may switch the sensor for a still
    m_counters.frontOverflow = m_counters.backOverflow = 0;
    m_counters.pipeline = m_counters.callback = m_counters.pulledImages = 0;

    const HRESULT frontHr = initFront();
    m_back->clearDiscarded();
    if (frontHr < 0) return frontHr;
    // The colour-mosaic scratch block of models with flags bit 32 (8-bit) or 33 (16-bit samples).
    if (flags() & (kModelGmcyBytes | kModelGmcyWords)) {
        int w = 0, h = 0;
        if (m_pl) m_pl->BinnedFrameSize(w, h);
        const size_t bytes =
            size_t(w > 0 ? w : 0) * size_t(h > 0 ? h : 0) * ((flags() & kModelGmcyWords) ? 2 : 1);
        if (bytes && !m_gmcyScratch.allocate(bytes)) return ZECAM_E_OUTOFMEMORY;
    }

    m_front->freeSignal().reset(true);
    m_front->usedSignal().reset(false);
    if (m_triggerSignal) m_triggerSignal->reset(false);
    m_events.resetSignal();
    {
        std::lock_guard<std::mutex> lock(m_triggerSyncMutex);
        m_triggerSyncState = 0;
    }
    m_workers.setGrabContinue(true);
    return ZECAM_S_OK;
}

// Opens the sensor, writes the ROI and the first settings, and tells the camera to stream.
HRESULT BaseImpl::startCameraSide() {
    HRESULT hr = CheckOpen();
    if (hr < 0) {
        ZLOG_E("%s: hropen = 0x%08x", "startStep", static_cast<unsigned>(hr));
        return hr;
    }
    // The camera begins a new stream with a whole frame: what the reads of the stream before it left
    // unfinished is no longer passed over.
    if (m_usb) m_usb->StreamStarts();
    hr = startSensor();
    if (hr < 0) {
        ZLOG_E("%s: startcamera = 0x%08x", "startStep", static_cast<unsigned>(hr));
        return hr;
    }
    SetDdrRealtime();
    if (m_pl) InitPipeLineStep2(*m_pl);
    if (m_usb) {
        const CamRect& r = m_cam->m_roi;
        if (r.left || r.top || r.right || r.bottom) {
            m_cam->m_roiPending = 0;
            if (m_cam->m_roiList.size() > 1)
                m_cam->bWriteRoiN(m_cam->m_roiList.data(), static_cast<unsigned>(m_cam->m_roiList.size()), r);
            else
                m_cam->bWriteRoi(r);
        }
        // The camera-side processor measures in the windows the pipeline holds.
        if (m_pl) m_pl->IspSyncAllRects();
    }
    hr = m_cam->bFirstPush();
    if (hr < 0) {
        ZLOG_E("%s: firstpush = 0x%08x", "startStep", static_cast<unsigned>(hr));
        return hr;
    }
    if (m_usb) {
        if ((m_cam->GetFeatureFlags() & kFeatTriggerMix) && m_cam->m_triggerMode == 2) {
            // The camera learns that external and software triggers mix before it streams: a keyed
            // register write of 1 to the trigger-mix register (our choice of address, kRegTriggerMix).
            // Only transports that report feature bit 1 take this road; USB firmware reports none today.
            hr = m_usb->bWriteReg(kRegTriggerMix, 1);
            if (hr < 0) return hr;
        }
        if (!isNewerDevice()) {
            hr = m_usb->bLegacyInit(3);
        } else {
            ZLOG_D("%s", "bNewStart");
            hr = m_usb->VenReq({0, kReqStartStream, 0, 0}, nullptr, 0, nullptr, true);
        }
        if (hr < 0) return hr;
    }
    return ZECAM_S_OK;
}

// The queues, run flags and worker threads of a started device.
HRESULT BaseImpl::startThreads() {
    m_workers.setRunning(true);
    m_events.setRunning(true);
    m_workers.setEventRunning(true);
    m_status = 1;
    m_rundown = 0;
    m_closing = 0;
    m_front->clearOverflow();
    const HRESULT backHr = initBack();
    if (backHr < 0) return backHr;

    if (m_usb) {
        m_workers.grabGate().Reset();
        if (!m_pl || !m_pl->Is2630()) {
            ZLOG_E("%s", "ResetPipe");
            if (libusb_device_handle* usbHandle = m_usb->request().handle()) {
                const int r =
                    libusb_clear_halt(usbHandle, static_cast<unsigned char>(m_usb->m_bulkEndpoint | 0x80));
                if (r < 0) ZLOG_E("%s: libusb_clear_halt, err = %d", "ResetPipe", r);
            }
        }
        m_workers.start(WorkerThreads::kGrab, [this] { threadGrab(); });
    }
    m_workers.pipelineGate().Reset();
    if (m_callbacks.hasData() || m_callbacks.hasEvents())
        m_workers.start(WorkerThreads::kPipeline, [this] { threadPipeline(); });
    else
        m_workers.pipelineGate().WorkerDone();
    m_events.startThread();
    // The event pipe belongs to USB cameras; the model's transport kind decides.
    if (!isNonUsb() && m_cam && (flags() & kModelHwEvents) && m_hwEventsEnabled) {
        if ((flags() & ZECAM_MODEL_FOCUS_MOTOR) && m_pl) {
            // The focus-motor record starts with the current position (u16).
            uint8_t record[32] = {};
            m_pl->GetFocusMotor(record);
            m_lastFocusPos = static_cast<uint16_t>(record[0] | (record[1] << 8));
        }
        m_workers.start(WorkerThreads::kEvent, [this] { threadEvent(); });
    }
    return ZECAM_S_OK;
}

// The precise frame rate once the stream runs: the stored rate within the camera's range, or its
// highest rate when none is stored.
void BaseImpl::applyStartPrecise() {
    uint32_t value = m_pl->precise;
    if (!value) {
        const uint32_t hi = m_cam->GetMaxPreciseFrameRate();
        uint32_t lo = m_cam->GetMinPreciseFrameRate();
        if (!lo) lo = 1;
        value = lo < hi ? hi : lo + 1;
    } else {
        const uint32_t hi = m_cam->GetMaxPreciseFrameRate(), lo = m_cam->GetMinPreciseFrameRate();
        if (value > hi) value = hi;
        if (value < lo) value = lo;
    }
    m_pl->SetPrecise(value);
}

HRESULT BaseImpl::SetDdrRealtime() {
    if (!(flags() & kModelFrameMemory) || !m_cam) return ZECAM_E_NOTIMPL;
    uint8_t mode;
    if (m_pl && m_pl->ddrRealtime == 1)
        mode = 1;
    else if (m_cam->m_triggerMode != 0)
        mode = 0;
    else if (m_pl && m_pl->realTime == 1)
        mode = 1;
    else if (m_cam->GetFeatureFlags() & kFeatHardwareAe)
        mode = 0;
    else {
        PipeLineBase* pl = m_pl ? m_pl->Pipeline() : nullptr;
        mode = pl && pl->Param.aeEnable ? 1 : 0;
    }
    ZLOG_D("%s: %d", "SetDdrRealtime", static_cast<int>(mode));
    m_cam->m_realtime = mode;
    return m_cam->bSetDdrRealtime(mode);
}

void BaseImpl::stop(bool final) {
    ZLOG_D("%s: <--", "stop");
    auto saveSettings = [this] {
        if (!m_cfgApplied) {
            if (m_saveAtStop && m_cfg && m_cfg->tree) cfgNotApplied("stop");
            return;
        }
        FlushCfg();
        if (m_saveAtStop && m_cfg && m_cfg->tree) {
            const HRESULT hr = m_cfg->save(*this);
            if (hr < 0) ZLOG_E("%s: save settings, hr = 0x%08x", "stop", static_cast<unsigned>(hr));
        }
    };
    if (isAccessory() || !m_started) {
        if (final) saveSettings();
        ZLOG_D("%s: -->", "stop");
        return;
    }
    if (!final && m_lens) {
        const uint64_t begin = NowMs();
        const uint32_t old = m_usb ? m_usb->request().deviceFailures() : 0;
        ZLOG_D("%s: begin to wait af, old = %u", "stop", old);
        ZLOG_D("%s: mode = %u, fixwd = %d, near = %u, far = %u", "AF_Set_Mode", 5u, 0, 0u, 0u);
        m_lens->requestIdle();
        uint32_t now = old;
        while (m_lens->reported.load() != LensCtl::kIdle) {
            now = m_usb ? m_usb->request().deviceFailures() : 0;
            if (now - old >= 2) break; // the camera stopped answering
            if (NowMs() - begin > kLensWaitMs) {
                ZLOG_D("%s: end to wait af, timeout", "stop");
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ZLOG_D("%s: end to wait af, old = %u, new = %u", "stop", old, now);
    }
    stopStep();
    ZLOG_D("%s", "Fini");
    if (m_pl) {
        m_pl->streaming = false;
        if (flags() & kModelIsp) m_pl->ispEnabled = false;
        if (PipeLineBase* pl = m_pl->Pipeline()) PL_Stop(pl);
    }
    saveSettings();
    ZLOG_D("%s: StopStream", "stop");
    stopSensor();
    if (m_usb) {
        if (isNewerDevice()) {
            ZLOG_D("%s", "bNewStop");
            m_usb->VenReq({0, kReqStopStream, 0, 0}, nullptr, 0, nullptr, true);
        } else {
            if (flags() & ZECAM_MODEL_FAN) m_usb->bSetFan(0);
            if ((flags() & kModelTecTarget) == kModelTecTarget) m_usb->bSetTEC(0);
            std::lock_guard<std::mutex> lock(m_openMutex);
            m_usb->CloseUSB();
        }
    }
    m_pushOutput.reset();
    m_started = 0;
    m_paused = 0;
    ZLOG_D("%s: -->", "stop");
}

void BaseImpl::stopStep() {
    ZLOG_D("%s: <--", "stopStep");
    m_workers.setRunning(false);
    if (m_cam) m_cam->bStartStream(nullptr, 0);
    stopThread();

    ZLOG_V("%s: begin to join grab thread", "stopStep");
    m_workers.join(WorkerThreads::kGrab);
    ZLOG_V("%s: finish to join grab thread", "stopStep");
    ZLOG_V("%s: begin to join pipeline thread", "stopStep");
    m_workers.join(WorkerThreads::kPipeline);
    ZLOG_V("%s: finish to join pipeline thread", "stopStep");
    if (m_workers.running(WorkerThreads::kEvent)) {
        if (!isNonUsb() && CheckOpen() >= 0) m_cam->bFeedPipe(2);
        ZLOG_V("%s: begin to join event thread", "stopStep");
        m_workers.join(WorkerThreads::kEvent);
        ZLOG_V("%s: finish to join event thread", "stopStep");
    }
    m_events.stopThread();
    if (isPullMode()) {
        m_closing = 1;
        std::unique_lock<std::mutex> lock(m_rundownMutex);
        m_rundownCond.wait(lock, [this] { return m_rundown.load() == 0; });
    }
    finiQueues();
    m_gmcyScratch.reset();
    {
        std::lock_guard<std::mutex> lock(m_snapMutex);
        m_snapQueue.clear();
        m_snapPending = 0;
    }
    ZLOG_D("%s: evt image = %u, pull image ok = %u, evt still = %u, pull still ok = %u, pipeline = %u, "
           "callback = %u, front(grab) overflow = %u, back(pipeline) overflow = %u",
           "stopStep", m_events.imageEvents(), m_counters.pulledImages, m_events.stillEvents(),
           m_counters.pulledStills, m_counters.pipeline, m_counters.callback, m_counters.frontOverflow,
           m_counters.backOverflow);
    if (m_usb)
        ZLOG_D(
            "%s: usb, grab ok = %u, retry = %u, err = %u, sequencegap = %u, directretry = %u, badpacket = %u",
            "stopStep", m_counters.grabOk, m_counters.grabRetry, m_counters.grabError, m_counters.seqGap,
            m_usb->m_retryCount, m_usb->m_badPacketCount);
    ZLOG_D("%s: -->", "stopStep");
}

void BaseImpl::stopThread() {
    ZLOG_D("%s", "stopThread");
    m_workers.setEventRunning(false);
    m_busy = 0;
    m_workers.grabGate().Stop();
    m_workers.pipelineGate().Stop();
    m_triggerCount = 0;
    m_front->freeSignal().post();
    m_front->usedSignal().post();
    if (m_triggerSignal) m_triggerSignal->post();
    {
        std::lock_guard<std::mutex> lock(m_triggerSyncMutex);
        m_triggerSyncState = -1;
    }
    m_triggerSyncCond.notify_all();
    m_back->notifyAll();
    // After the event flag: a puller that still saw it running is waiting and sees the stop now.
    m_back->wakePullers();
    m_workers.setGrabContinue(false);
}

HRESULT BaseImpl::interruptGrab(bool enter) {
    if (isNonUsb()) return m_cam ? m_cam->bInterruptGrab(enter) : ZECAM_S_OK;
    if (m_workers.isCurrent(WorkerThreads::kGrab)) {
        ZLOG_D("%s: ignore, wrong thread", "interruptGrab");
        return ZECAM_S_OK;
    }
    if (enter) {
        ZLOG_D("%s: <--, enter", "interruptGrab");
        const bool parked = m_workers.grabGate().Enter([this] {
            m_workers.setGrabContinue(false);
            m_front->freeSignal().post();
            if (m_cam && m_cam->m_triggerMode != 0 && m_triggerSignal) m_triggerSignal->post();
        });
        // A stopped gate keeps the transfer aborted.
        if (parked) m_workers.setGrabContinue(true);
        ZLOG_D("%s: -->, enter", "interruptGrab");
    } else {
        ZLOG_D("%s: <--, leave", "interruptGrab");
        m_workers.grabGate().Leave();
        ZLOG_D("%s: -->, leave", "interruptGrab");
    }
    return ZECAM_S_FALSE;
}

void BaseImpl::interruptPipeline(bool enter) {
    if (m_workers.isCurrent(WorkerThreads::kPipeline)) {
        ZLOG_D("%s: ignore, wrong thread", "interruptPipeline");
        return;
    }
    PipeLineBase* pl = m_pl ? m_pl->Pipeline() : nullptr;
    if (enter) {
        ZLOG_D("%s: <--, enter", "interruptPipeline");
        m_workers.pipelineGate().Enter([this, pl] {
            m_front->usedSignal().post();
            m_back->notifyAll();
            if (pl) pl->Interrupted = 1;
        });
        ZLOG_D("%s: -->, enter", "interruptPipeline");
    } else {
        ZLOG_D("%s: <--, leave", "interruptPipeline");
        if (pl) pl->Interrupted = 0;
        m_workers.pipelineGate().Leave();
        ZLOG_D("%s: -->, leave", "interruptPipeline");
    }
}

HRESULT BaseImpl::flush(int mode) {
    if (!m_started) return 0;
    ZLOG_V("%s: %d", "flush", mode);
    uint32_t front = 0, back = 0;
    const bool push = m_callbacks.hasData();
    if (!push && m_callbacks.hasEvents()) {
        int32_t idle = 0;
        if (!m_busy.compare_exchange_strong(idle, 1)) return ZECAM_E_BUSY;
        interruptGrab(true);
        interruptPipeline(true);
        // Filled frames go back as free; a still travelling as a 'B' record stays queued.
        if (mode & 2) front = m_front->flushUsed();
        if ((mode & 1) && (flags() & kModelFrameMemory) && m_cam) {
            ZLOG_V("%s: ddrflush", "flush");
            m_cam->bFlush();
        }
        if (mode & 2) back = m_back->flushReady();
        interruptPipeline(false);
        interruptGrab(false);
        m_busy = 0;
    }
    m_back->notifyAll();
    ZLOG_V("%s: front = %u, back = %u", "flush", front, back);
    return static_cast<HRESULT>(front + back);
}

// The transport's failure is the result: a pause the camera refused is not reported as done, and the
// stored state stays as it was so that the caller may try again.
HRESULT BaseImpl::pause(bool pause) {
    if (!m_started) {
        ZLOG_E("%s: unexpected, %d", "pause", pause ? 1 : 0);
        return ZECAM_E_UNEXPECTED;
    }
    if ((m_paused != 0) == pause) {
        ZLOG_D("%s: sfalse, %d", "pause", pause ? 1 : 0);
        return ZECAM_S_FALSE;
    }
    ZLOG_D("%s: %d", "pause", pause ? 1 : 0);
    int32_t idle = 0;
    if (!m_busy.compare_exchange_strong(idle, 1)) return ZECAM_E_BUSY;
    if (pause) interruptGrab(true);
    const uint8_t previous = m_paused;
    m_paused = pause ? 1 : 0;
    m_lastFrameTime = 0;
    m_lastAttemptTime = 0;
    const HRESULT hr = m_cam ? m_cam->bPause(pause) : ZECAM_E_UNEXPECTED;
    if (hr < 0) {
        m_paused = previous;
        ZLOG_E("%s: failed, hr = 0x%08x", "pause", static_cast<unsigned>(hr));
    }
    if (pause) interruptGrab(false);
    // The paused grab thread sleeps on the free signal: the resume wakes it.
    if (!pause && hr >= 0) m_front->freeSignal().post();
    m_busy = 0;
    return hr < 0 ? hr : ZECAM_S_OK;
}

void BaseImpl::close() {
    ZLOG_D("%s: <--", "close");
    m_pipeRun = 0;
    if (isAccessory()) {
        if (m_usb) {
            std::lock_guard<std::mutex> lock(m_openMutex);
            m_usb->CloseUSB();
        }
    } else {
        stop(true);
        freeStaged();
    }
    if (m_lens) {
        ZLOG_D("%s: <--", "fini");
        m_lens->stopThread();
        ZLOG_D("%s: -->", "fini");
        m_lens.reset();
    }
    if (m_usb) {
        if (isNewerDevice() || (PrivateFlag() & kPrivateFlagNoCfgSource)) {
            std::lock_guard<std::mutex> lock(m_openMutex);
            m_usb->CloseUSB();
        }
        m_usb->DelHandle();
    } else if (m_cam) {
        m_cam->bClose();
    }
    // No back buffer outlives this point apart from the back queue's own: its table, staged buffers
    // included, owns every one and frees them with the device object.
    ZLOG_D("%s: -->", "close");
    delete this;
}

} // namespace zecam
