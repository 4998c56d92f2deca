// BaseImpl: construction and destruction, QueryInterface, the notifications and the small operations.
#include "device/baseimpl.h"

#include "api/core/dllcfg.h"
#include "api/core/log.h"
#include "models/table/model.h"
#include "pipeline/plbase.h"
#include "pixel/histogram.h"
#include "settings/enumvalue.h"
#include "settings/implcfg.h"
#include "usb/cam.h"
#include "usb/cusb.h"

#include <cstring>

namespace zecam {

namespace {

// USB cameras keep their first 192 EEPROM bytes for the SDK (stored name, settings record).
constexpr uint32_t kEepromSdkBytes = 192;
// Top bit of a settings-code address. It is a mark, not part of the offset: DeviceEepromAddress
// clears it before the address reaches the camera.
constexpr uint32_t kEepromRawAddress = 0x80000000u;

} // namespace

// Takes ownership of configuration, which the destructor deletes. The camera, controller and USB
// pointers stay null here, so the methods below test them before use.
BaseImpl::BaseImpl(const Model* model, Implcfg* configuration)
    : m_model(model), m_cfg(configuration), m_frontEnd(g_dllcfg.FrontEnd), m_backEnd(g_dllcfg.BackEnd) {
    m_defaultPixelFormat = model ? model->defpixelformat : 0;
    ZLOG_D("%s", "BaseImpl");
    // Models with kModelTriggerInCamera get no signal, so m_triggerSignal can be null for the
    // object's whole life.
    if (!(flags() & kModelTriggerInCamera)) m_triggerSignal = std::make_unique<WakeSignal>(false);
    m_workers.setGrabContinue(true);
    // backQueue() and frontQueue() dereference their pointers without a test, so the queues must
    // exist before anything else uses the object.
    makeQueues();
}

BaseImpl::~BaseImpl() {
    ZLOG_D("%s", "~BaseImpl");
    // Threads were joined by stop; a thread still held here would end the process, so join defensively.
    m_events.joinThread();
    // Both joins come before the trigger signal and the configuration are freed, so that no thread
    // of this object can still be using them.
    m_workers.joinAll();
    m_triggerSignal.reset();
    delete m_cfg;
    m_cfg = nullptr;
}

// Without a model every flag reads as clear; the constructor then makes the trigger signal.
uint64_t BaseImpl::flags() const {
    return m_model ? m_model->flag : 0;
}

// Pull mode needs an event callback and no data callback. With neither set the answer is false as
// well.
bool BaseImpl::isPullMode() const {
    return !m_callbacks.hasData() && m_callbacks.hasEvents();
}

// Each cast moves the pointer to that base's own subobject, so the result is valid only as the
// interface asked for. kIidIUnknown gives the ICam pointer, the same one the handle holds. No
// reference is counted: AddRef and Release do nothing but answer 2.
HRESULT BaseImpl::QueryInterface(const Guid& iid, void** out) {
    if (!out) return ZECAM_E_POINTER;
    *out = nullptr;
    struct Entry {
        const Guid* iid;
        void* itf;
    };
    // Searched in this order; ImplCallback and IAF have no identifier.
    const Entry table[] = {
        {&kIidIStillImage, static_cast<IStillImage*>(this)},
        {&kIidICam, static_cast<ICam*>(this)},
        {&kIidISerialNumber, static_cast<ISerialNumber*>(this)},
        {&kIidIInternal, static_cast<IInternal*>(this)},
        {&kIidIPreset, static_cast<IPreset*>(this)},
        {&kIidIUpdate, static_cast<IUpdate*>(this)},
        {&kIidIVersion, static_cast<IVersion*>(this)},
        {&kIidIST4, static_cast<IST4*>(this)},
        {&kIidIUnknown, static_cast<ICam*>(this)},
    };
    for (const Entry& e : table) {
        if (*e.iid == iid) {
            *out = e.itf;
            return ZECAM_S_OK;
        }
    }
    return ZECAM_E_NOINTERFACE;
}

// The speed is itself the return value, not a status; 0 also stands for no model.
HRESULT BaseImpl::get_MaxSpeed() {
    return m_model ? static_cast<HRESULT>(m_model->maxspeed) : 0;
}

HRESULT BaseImpl::get_RealTime(int* value) {
    if (!value) return ZECAM_E_POINTER;
    *value = m_pl ? static_cast<int>(m_pl->realTime) : 0;
    return ZECAM_S_OK;
}

void BaseImpl::put_FrameHook(OrbcamFrameHook hook, void* ctx) {
    m_callbacks.setFrameHook(hook, ctx);
}

// The callback is kept in the controller even when no pipeline object exists, and also handed to
// the 8-bit or 16-bit one if present. Without a controller nothing is stored, yet the answer is
// ZECAM_S_OK.
HRESULT BaseImpl::GetHistogramV2(OrbcamHistogramCallbackV2 cb, void* ctx) {
    if (!m_pl) return ZECAM_S_OK;
    m_pl->histogramV2.fn = cb;
    m_pl->histogramV2.ctx = ctx;
    if (m_pl->pl8)
        SetHistogramCb8(m_pl->pl8.get(), cb, ctx);
    else if (m_pl->pl16)
        SetHistogramCb16(m_pl->pl16.get(), cb, ctx);
    return ZECAM_S_OK;
}

// The pipeline keeps the caller's hooks in its own pointer types; they are stored as given and called
// by the pipeline with the arguments of the public types.
void BaseImpl::put_Demosaic(::OrbcamDemosaicCallback cb, void* ctx) {
    if (!m_pl) return;
    // The step through void (*)() keeps compilers from warning about mismatched function types. It
    // also means nothing checks the two signatures against each other: change one and the other
    // must follow.
    const auto hook = reinterpret_cast<zecam::OrbcamDemosaicCallback>(reinterpret_cast<void (*)()>(cb));
    m_pl->demosaicCb = DemosaicHook{hook, ctx};
    if (PipeLineBase* pl = m_pl->Pipeline()) PutDemosaicCallback(pl, hook, ctx);
}

void BaseImpl::put_Process(::OrbcamProcessCallback cb, void* ctx) {
    if (!m_pl) return;
    const auto hook = reinterpret_cast<zecam::OrbcamProcessCallback>(reinterpret_cast<void (*)()>(cb));
    m_pl->processCb = ProcessHook{hook, ctx};
    if (PipeLineBase* pl = m_pl->Pipeline()) PutProcessCallback(pl, hook, ctx);
}

// ---- Notifications: each posts its event before it calls the caller's function ----

void BaseImpl::OnExpoChanged() {
    EvtCallback(EvtExposure, 0, nullptr);
    m_callbacks.expo();
}

// Posts no event, unlike the other notifications; only the caller's function learns of the change.
void BaseImpl::OnTempTint(int temperature, int tint) {
    m_callbacks.tempTint(temperature, tint);
}

void BaseImpl::OnWbGain(const int gains[3]) {
    // The event carries no data; the gains travel only through the callback.
    EvtCallback(EvtWbGain, 0, nullptr);
    m_callbacks.whiteBalance(gains);
}

void BaseImpl::OnChromeChanged() {
    EvtCallback(EvtChrome, 0, nullptr);
    m_callbacks.chrome();
}

void BaseImpl::OnBlackBalance(const unsigned short levels[3]) {
    EvtCallback(EvtBlack, 0, nullptr);
    m_callbacks.blackBalance(levels);
}

void BaseImpl::OnFfcDone() {
    EvtCallback(EvtFfc, 0, nullptr);
}

void BaseImpl::OnDfcDone() {
    EvtCallback(EvtDfc, 0, nullptr);
}

void BaseImpl::OnFpncDone() {
    EvtCallback(EvtFpnc, 0, nullptr);
}

// ctx must have been converted from an ImplCallback pointer. ImplCallback is not the first base of
// BaseImpl, so a BaseImpl pointer passed as void* would arrive at the wrong subobject.
void TempTintTrampoline(int temperature, int tint, void* ctx) {
    static_cast<ImplCallback*>(ctx)->OnTempTint(temperature, tint);
}

void WbGainTrampoline(const int gains[3], void* ctx) {
    static_cast<ImplCallback*>(ctx)->OnWbGain(gains);
}

void BlackBalanceTrampoline(const unsigned short levels[3], void* ctx) {
    static_cast<ImplCallback*>(ctx)->OnBlackBalance(levels);
}

// ---- What the settings code needs of the device ----

// The camera's EEPROM address of a settings-code address: a raw address as it stands, otherwise past the
// bytes the SDK keeps at the start of a USB camera's EEPROM.
static uint32_t DeviceEepromAddress(uint32_t address, bool usb) {
    // Raw 0x80000010 becomes 0x10 on any transport. Plain 0x10 on a USB camera becomes 16 + 192 =
    // 208 (0xD0), and stays 0x10 elsewhere.
    if (address & kEepromRawAddress) return address & ~kEepromRawAddress;
    return usb ? address + kEepromSdkBytes : address;
}

// Arguments are checked before CheckOpen, so a bad call fails without reaching the camera. The log
// shows the address as passed in, before translation.
int BaseImpl::read_EEPROM(uint32_t address, uint8_t* buffer, uint32_t length) {
    if (!buffer) return ZECAM_E_POINTER;
    if (length == 0) return ZECAM_E_INVALIDARG;
    if (!m_cam) return ZECAM_E_UNEXPECTED;
    HRESULT hr = CheckOpen();
    if (hr < 0) return hr;
    hr = m_cam->bRdEEPROM(DeviceEepromAddress(address, m_usb != nullptr), buffer, length);
    ZLOG_D("%s: addr = 0x%04x, bufferlen = %u, hr = %d", "read_EEPROM", address, length, hr);
    return hr;
}

// On a USB camera only a raw address can reach the first 192 bytes, where the stored name and
// settings record live.
int BaseImpl::write_EEPROM(uint32_t address, const uint8_t* buffer, uint32_t length) {
    if (!buffer) return ZECAM_E_POINTER;
    if (length == 0) return ZECAM_E_INVALIDARG;
    if (!m_cam) return ZECAM_E_UNEXPECTED;
    HRESULT hr = CheckOpen();
    if (hr < 0) return hr;
    hr = m_cam->bWrEEPROM(DeviceEepromAddress(address, m_usb != nullptr), buffer, length);
    ZLOG_D("%s: addr = 0x%04x, bufferlen = %u, hr = %d", "write_EEPROM", address, length, hr);
    return hr;
}

int BaseImpl::get_EEPROMSize() {
    if (!m_cam) return ZECAM_E_UNEXPECTED;
    HRESULT hr = CheckOpen();
    if (hr < 0) return hr;
    int size = m_cam->GetEEPROMSize();
    // Reports what plain addresses can reach: 256 bytes on a USB camera give 64, and 192 or fewer
    // give 0. A negative size is an error and passes through unchanged.
    if (size >= 0 && m_usb)
        size = size > static_cast<int>(kEepromSdkBytes) ? size - static_cast<int>(kEepromSdkBytes) : 0;
    return size;
}

HRESULT BaseImpl::get_EnumValue(const char* name, uint32_t* count, int* values, const char** names) {
    if (!count) return ZECAM_E_POINTER;
    // The transport's own values come first; without them the built-in enumerations decide from a
    // snapshot of the camera's state.
    if (m_cam) {
        // The transport works on a copy, so that after its failure *count still holds the caller's
        // value for GetEnumValues.
        unsigned n = *count;
        const HRESULT hr = m_cam->bGetEnumValues(name, &n, values, names);
        if (hr >= 0) {
            *count = n;
            return hr;
        }
    }
    EnumValueState state;
    state.modelFlags = flags();
    if (m_model) {
        state.ioLineCount = m_model->ioctrol;
        state.scanTypeMax = m_model->scantype;
        state.operationModeMax = m_model->operationmode;
        state.tdiTriggerModeMax = m_model->tditriggermode;
    }
    state.hasIo = m_io != nullptr;
    if (m_cam) {
        state.featureFlags = m_cam->GetFeatureFlags();
        state.scanType = m_cam->m_scanType;
        state.gainMode = m_cam->m_gainMode;
        NameList list;
        m_cam->GetBinValues(list);
        // A null name becomes an empty string, because building a std::string from null is
        // undefined, and skipping it would shift the later indices.
        for (uint16_t i = 0; i < list.count && i < 64; ++i)
            state.binValues.emplace_back(list.name[i] ? list.name[i] : "");
        // Cleared so that no bin values are taken for bin methods should the next call leave the
        // list untouched.
        list = NameList{};
        m_cam->GetBinMethods(list);
        for (uint16_t i = 0; i < list.count && i < 64; ++i)
            state.binMethods.emplace_back(list.name[i] ? list.name[i] : "");
        LaneList lanes;
        m_cam->GetLaneList(lanes);
        for (uint16_t i = 0; i < lanes.count && i < kEnumLaneMax; ++i) state.lanes.push_back(lanes.lane[i]);
    }
    if (m_pl) {
        std::memcpy(state.formatSupported, m_pl->formatSupported, sizeof state.formatSupported);
        state.pixelFormat = m_pl->pixelFormat;
        // A pointer, not a copy like the other fields: the controller's presets must stay in place
        // until GetEnumValues returns.
        state.presets = &m_pl->presets;
        if (m_cam) {
            PixelFormatList excluded;
            // The exclusions belong to one resolution, so this needs the controller's current
            // index as well as the camera.
            m_cam->GetEpf(m_pl->resolutionIndex, excluded);
            for (uint16_t i = 0; i < excluded.count && i < 8; ++i)
                state.excludedFormats.push_back(excluded.code[i]);
        }
    }
    return GetEnumValues(state, name, count, values, names);
}

size_t BaseImpl::presetCount() {
    return m_pl ? m_pl->presets.size() : 0;
}

// Failure here and in ApplyPreset is a plain -1, not a ZECAM_E code.
int BaseImpl::GetPresetItem(int index, PresetItem* item) {
    if (!m_pl || !item) return -1;
    return m_pl->GetPresetItem(index, *item);
}

int BaseImpl::ApplyPreset(const PresetItem& item) {
    if (!m_pl) return -1;
    m_pl->ApplyPreset(item);
    // A preset may change the controller's resolution index, so the stream's copy is renewed
    // afterwards; renewing it first would keep the old resolution.
    keepStreamResolution();
    return 0;
}

} // namespace zecam
