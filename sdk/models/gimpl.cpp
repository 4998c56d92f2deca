#include "models/gimpl.h"

#include "api/core/log.h"
#include "models/table/model.h"
#include "net/gmngr.h"
#include "net/gpacket.h"
#include "pipeline/plstart.h"
#include "settings/implcfg.h"

#include <cstring>

namespace zecam {

namespace {

constexpr HRESULT kUnreachable = HRESULT(0x80072743);
constexpr uint8_t kOpenBusy = 0x42; // 'B': the camera is in use by another session

constexpr uint32_t kParaStream = 8; // 0 runs the stream
constexpr uint32_t kParaIsp = 0x3d; // on-board ISP on
constexpr uint32_t kParaTriggerMode = 0x2028;
constexpr uint32_t kParaTriggerSource = 0x205e;
constexpr uint32_t kParaTriggerSubMode = 0x2075;
constexpr uint8_t kTriggerSourceUnset = 5;

} // namespace

GImpl::GImpl(const Model* model_, Implcfg* configuration, std::shared_ptr<GCam> cam)
    : Cam(&static_cast<PlBase*>(this)->resolutionIndex, model_, configuration), PlBase(model_, configuration),
      m_gcam(std::move(cam)) {
    m_triggerSource = kTriggerSourceUnset;
}

GImpl::~GImpl() {
    bClose();
}

bool GImpl::IsOpen() {
    return m_gcam && m_gcam->session != 0;
}

HRESULT GImpl::bOpen(FrontBudgetFn budget, FrontCycleFn cycle, FrameReadyFn ready) {
    static const char* const tag = "open";
    m_budget = std::move(budget);
    m_cycle = std::move(cycle);
    m_ready = std::move(ready);
    GCam* cam = m_gcam.get();
    if (!cam) return ZECAM_E_UNEXPECTED;
    if (cam->unreachable) return kUnreachable;
    GMngr* mngr = gigeManager.load();
    {
        std::lock_guard<std::mutex> guard(cam->queueMutex());
        if (cam->session != 0) {
            ZLOG_D("%s: busy, sid = %hhu, %s", tag, cam->session, cam->sid.c_str());
            return ZECAM_E_BUSY;
        }
        if (!mngr) return ZECAM_E_UNEXPECTED;
        cam->session = mngr->nextSessionByte();
        ZLOG_D("%s: sid = %hhu, %s", tag, cam->session, cam->sid.c_str());
    }
    std::vector<uint8_t> answer;
    HRESULT hr = cam->get(kGParaOpen, 0, 0, 0, answer, 0xFFFF);
    if (hr >= 0 && !answer.empty() && answer[0] == kOpenBusy) hr = ZECAM_E_BUSY;
    if (hr < 0) {
        {
            std::lock_guard<std::mutex> guard(cam->queueMutex());
            cam->session = 0;
        }
        if (hr == ZECAM_E_BUSY)
            ZLOG_D("%s: busy, sid = %s", tag, cam->sid.c_str());
        else
            ZLOG_E("%s: err, hr = 0x%08x, sid = %s", tag, unsigned(hr), cam->sid.c_str());
        return hr;
    }
    ZLOG_D("%s: ok, sid = %hhu, %s", tag, cam->session, cam->sid.c_str());
    m_opened = true;
    cam->eventsInFlight = 0;
    cam->closing = false;
    cam->eventCallback = [this](uint32_t code, uint32_t length, const uint8_t* data) {
        if (m_eventSink) m_eventSink(code, length, data);
    };
    cam->heartbeatFlag = 1;
    if (cam->cmdSeqQuery) {
        std::vector<uint8_t> seq;
        const HRESULT q = cam->get(kGParaCmdSeq, 0, 0, 0, seq, 0xFFFF);
        if (q == ZECAM_E_TIMEOUT || q >= 0) cam->cmdSeqQuery = false;
        if (q >= 0 && !seq.empty()) cam->cmdSeq = seq[0] != 0;
        ZLOG_D("%s: cmdseq = %d, sid = %s", tag, int(cam->cmdSeq), cam->sid.c_str());
    }
    return ZECAM_S_OK;
}

void GImpl::bClose() {
    GCam* cam = m_gcam.get();
    if (!cam) return;
    ZLOG_D("%s: sid = %hhu, %s", "close", cam->session, cam->sid.c_str());
    // Only the object that opened the session closes it: a refused second open leaves it alone.
    if (m_opened) {
        m_opened = false;
        GCam::stop(cam);
        auto cancel = std::make_shared<GCmd>();
        cancel->para = kGParaPseudo + 1; // cancel every queued command
        cam->put(cancel, true);
        std::vector<uint8_t> answer;
        cam->get(kGParaClose, 0, 0, 0, answer, 0xFFFF);
        {
            std::unique_lock<std::mutex> lock(cam->eventMutex);
            cam->closing = true;
            cam->eventCond.wait(lock, [&] { return cam->eventsInFlight.load() == 0; });
        }
        cam->eventCallback = nullptr;
        cam->heartbeatFlag = 0;
        std::lock_guard<std::mutex> guard(cam->queueMutex());
        cam->session = 0;
    }
    m_gcam.reset();
}

HRESULT GImpl::SensorStart() {
    GCam* cam = m_gcam.get();
    if (!cam) return ZECAM_E_UNEXPECTED;
    HRESULT hr = GCam::putValue(cam, kParaTriggerMode, m_triggerMode);
    if (hr >= 0 && m_triggerMode >= 2 && m_triggerSource <= 4)
        hr = GCam::putValue(cam, kParaTriggerSource, m_triggerSource);
    if (hr >= 0) hr = GCam::putValue(cam, kParaTriggerSubMode, m_triggerMix);
    if (hr >= 0 && (Cam::ModelFlags() & kModelIsp)) hr = GCam::putValue(cam, kParaIsp, 1);
    if (hr >= 0) hr = GCam::putValue(cam, kParaStream, 0);
    return hr;
}

HRESULT GImpl::bStartStream(FrontBuffer* const*, unsigned) {
    return ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bDeviceReset() {
    return ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bIspEn(bool) {
    return ZECAM_E_NOTIMPL;
}
int GImpl::bReadDefect(std::vector<uint8_t>&) {
    return ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bAdjustRoi(CamRect&) {
    return ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bSetLEDState(uint16_t, uint16_t, uint16_t) {
    return ZECAM_E_NOTIMPL;
}
int GImpl::bRdEEPROM(uint32_t, uint8_t*, uint32_t) {
    return ZECAM_E_NOTIMPL;
}
int GImpl::bWrEEPROM(uint32_t, const uint8_t*, uint32_t) {
    return ZECAM_E_NOTIMPL;
}
int GImpl::GetEEPROMSize() {
    return ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bIspSetWB(const int32_t*) {
    return ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bIspSetBB(const uint16_t*) {
    return ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bIspSetMatrix(const double*) {
    return ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bIspSetAWBRect(uint16_t, uint16_t, uint16_t, uint16_t) {
    return ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bIspSetAERect(uint16_t, uint16_t, uint16_t, uint16_t) {
    return ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bIspSetABBRect(uint16_t, uint16_t, uint16_t, uint16_t) {
    return ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bIspSetGamma(const void*, int) {
    return ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bPause(bool) {
    return ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bFlush() {
    return ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bSetDdrRealtime(uint8_t) {
    return ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bSetSequencerNumber(uint32_t) {
    return ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bGetHwEvent(uint16_t) {
    return ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bSetHwEvent(uint16_t, uint8_t) {
    return ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bSetTestPattern(uint32_t) {
    return ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bIoControl(unsigned, unsigned, int, int*) {
    return ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bWriteUart(const uint8_t*, uint32_t) {
    return ZECAM_E_NOTIMPL;
}
HRESULT GImpl::bReadUart(uint8_t*, uint32_t) {
    return ZECAM_E_NOTIMPL;
}

ImplG::ImplG(const Model* model_, Implcfg* configuration, std::shared_ptr<GCam> cam)
    : BaseImpl(model_, configuration), GImpl(model_, configuration, std::move(cam)) {
    BaseImpl::m_cam = static_cast<Cam*>(this);
    BaseImpl::m_pl = static_cast<PlBase*>(this);
    BaseImpl::m_io = static_cast<CIo*>(this);
    BaseImpl::m_pl->cam = BaseImpl::m_cam;
}

HRESULT ImplG::startSensor() {
    InitPipeLineStep1(*BaseImpl::m_pl);
    return SensorStart();
}

void ImplG::stopSensor() {
    GCam::stop(gcam());
}

BaseImpl* new_gcam(const char* id, const char* configuration) {
    GMngr* mngr = gigeManager.load();
    if (!id || !mngr) return nullptr;
    std::shared_ptr<GCam> cam = gige_find(mngr, id);
    if (!cam || !cam->model) return nullptr;
    const GCamDesc& d = cam->desc;
    ZLOG_D("%s: sid = %s, oem = %s, model = %s", "new_gcam", cam->sid.c_str(), d.oem.c_str(),
           d.model.c_str());
    auto cfg = std::make_unique<Implcfg>(cam->model, configuration ? configuration : "");
    auto object = std::make_unique<ImplG>(cam->model, cfg.get(), cam);
    cfg.release(); // the device object owns it from here
    PlBase& pl = *object;
    if (cam->model->flag & kModelLightSource) {
        const GParaRange* light = d.para(kGParaLightSource);
        pl.lightSource = light ? uint16_t(light->def) : 0;
    }
    for (int i = 0; i < 3; ++i) pl.initWbGain[i] = d.wb[i];
    std::memcpy(pl.colorMatrix, d.matrix, sizeof pl.colorMatrix);
    if (!d.sn.empty() && d.sn.size() < sizeof pl.serialNumber) {
        std::memcpy(pl.serialNumber, d.sn.c_str(), d.sn.size() + 1);
        pl.serialLength = uint32_t(d.sn.size());
    }
    object->FirstOpen();
    // A camera that could not be opened (busy, unreachable, silent) gives no device object.
    const HRESULT hr = object->Cam::m_openResult;
    if (hr < 0) {
        ZLOG_D("%s: failed, hr = 0x%08x", "new_gcam", unsigned(hr));
        return nullptr;
    }
    ZLOG_D("%s: h = %p", "new_gcam", static_cast<void*>(object.get()));
    return object.release();
}

} // namespace zecam
