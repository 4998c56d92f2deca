// Integer features read by name (get_Int). A call runs two stages: the support check (a feature the
// camera lacks answers 0x80004001 whatever the out pointer, so a null out pointer makes the call a
// support query), then the read. Names that no row reads go to the range tables. Where an option id or
// a typed export reads the same value, the row routes there.
#include "device/baseimpl.h"

#include "api/core/dllcfg.h"
#include "api/core/log.h"
#include "device/ifilterwheel.h"
#include "device/optionhandlers.h"
#include "device/optionid.h"
#include "models/table/featureflags.h"
#include "models/table/modelflags.h"
#include "pipeline/plbase.h"
#include "settings/featurename.h"
#include "settings/implcfg.h"
#include "settings/rangecfg.h"
#include "settings/stroption.h"
#include "usb/cam.h"
#include "usb/cusb.h"

#include <cstring>

namespace zecam {

namespace {

using GetFn = HRESULT (*)(BaseImpl&, int*);
using CondFn = bool (*)(const BaseImpl&);

uint64_t mflags(const BaseImpl& d) {
    return d.m_model ? d.m_model->flag : 0;
}
uint64_t feats(const BaseImpl& d) {
    return d.m_cam ? d.m_cam->GetFeatureFlags() : 0;
}
bool gainRange(const BaseImpl& d) {
    return d.m_pl && d.m_pl->MinGain() < d.m_pl->MaxGain();
}
HRESULT answer(int* out, int v) {
    *out = v;
    return ZECAM_S_OK;
}

template <uint64_t bits>
bool model(const BaseImpl& d) {
    return (mflags(d) & bits) != 0;
}
template <uint64_t bits>
bool feature(const BaseImpl& d) {
    return (feats(d) & bits) != 0;
}
bool colour(const BaseImpl& d) {
    return !(mflags(d) & ZECAM_MODEL_MONO);
}
bool hasIo(const BaseImpl& d) {
    return d.m_model && d.m_model->ioctrol && d.m_io;
}

// One row of the support table: the name, whether its "Min", "Max" and "Def" forms pass the same
// check, and the condition for reading it.
struct SupportRow {
    const char* name;
    bool forms;
    CondFn ok;
};

const SupportRow kSupport[] = {
    {"Hue", true, colour},
    {"Saturation", true, colour},
    {"Brightness", true, colour},
    {"Temp", true, colour},
    {"Tint", true, colour},
    {"Chrome", true, colour},
    {"Demosaic", true, colour},
    {"DemosaicVideo", true, colour},
    {"DemosaicStill", true, colour},
    {"AWBOffsetX", false, colour},
    {"AWBOffsetY", false, colour},
    {"AWBWidth", false, colour},
    {"AWBHeight", false, colour},
    {"AwbContinuous", true, colour},
    {"Gain", true, [](const BaseImpl& d) { return gainRange(d) && !(feats(d) & kFeatGainModes); }},
    {"SequencerGain", true, [](const BaseImpl& d) { return gainRange(d) && !(feats(d) & kFeatGainModes); }},
    {"Binning", true,
     [](const BaseImpl& d) {
         NameList l;
         if (d.m_cam) d.m_cam->GetBinValues(l);
         return l.count != 0;
     }},
    {"BinningMode", true,
     [](const BaseImpl& d) {
         NameList l;
         if (d.m_cam) d.m_cam->GetBinValues(l);
         return l.count != 0;
     }},
    {"ResolutionMin", false, [](const BaseImpl& d) { return !(mflags(d) & kModelAccessories); }},
    {"ResolutionMax", false, [](const BaseImpl& d) { return !(mflags(d) & kModelAccessories); }},
    {"ResolutionDef", false, [](const BaseImpl& d) { return !(mflags(d) & kModelAccessories); }},
    {"Mode", true, model<ZECAM_MODEL_BINSKIP>},
    {"SensorTemperature", false, model<kModelTemperature>},
    {"ISP", true, model<kModelIsp>},
    {"Uptime", false, feature<0x4000000>},
    {"EventHardware", false, model<kModelHwEvents>},
    {"EventHardwareSelector", false, model<kModelHwEvents>},
    {"Heartbeat", true, model<kModelHwEvents>},
    {"LowNoise", true, model<ZECAM_MODEL_LOW_NOISE>},
    {"Denoise", true, feature<0x20>},
    {"Heat", true, model<ZECAM_MODEL_HEATER>},
    {"LightSource", true, model<ZECAM_MODEL_LIGHT_SOURCE>},
    {"SequencerExposureTime", true, feature<kFeatSequencer>},
    {"SequencerMode", true, feature<kFeatSequencer>},
    {"SequencerMumber", true, feature<kFeatSequencer>},
    {"SequencerSelector", true, feature<kFeatSequencer>},
    {"BitDepth", true, [](const BaseImpl& d) { return d.m_model && d.m_model->maxbitdepth > 8; }},
    {"ToneMapping", true, [](const BaseImpl& d) { return d.m_model && d.m_model->curve; }},
    {"BlackLevel", true, model<ZECAM_MODEL_BLACKLEVEL>},
    {"Fan", true, model<ZECAM_MODEL_FAN>},
    {"ConversionGain", true, model<ZECAM_MODEL_CG>},
    {"TECEnable", true, model<ZECAM_MODEL_TEC>},
    {"TECTarget", true, model<ZECAM_MODEL_TEC>},
    {"TECTargetRange", false, model<ZECAM_MODEL_TEC>},
    {"TECVoltage", true,
     [](const BaseImpl& d) { return (mflags(d) & ZECAM_MODEL_TEC) && d.m_model->tecvoltagemax; }},
    {"TecVoltageMaxRange", false,
     [](const BaseImpl& d) { return (mflags(d) & ZECAM_MODEL_TEC) && d.m_model->tecvoltagemax; }},
    {"FocusPos", false, model<ZECAM_MODEL_FOCUS_MOTOR>},
    {"AfMode", true, model<ZECAM_MODEL_LENS>},
    {"AfStatus", true, model<ZECAM_MODEL_LENS>},
    {"Bandwidth", true,
     [](const BaseImpl& d) {
         return (mflags(d) & ZECAM_MODEL_PRECISE_FRAMERATE) && !(mflags(d) & kModelNoBandwidth);
     }},
    {"AcquisitionFrameRate", true, model<ZECAM_MODEL_PRECISE_FRAMERATE>},
    {"MaxFrameRate", false, model<ZECAM_MODEL_PRECISE_FRAMERATE>},
    {"MinFrameRate", false, model<ZECAM_MODEL_PRECISE_FRAMERATE>},
    {"DumpCfg", true, [](const BaseImpl& d) { return d.m_cfg && d.m_cfg->tree; }},
    {"AntiShutter", true, feature<0x100>},
    {"HighFullwell", true, model<0x800>},
    {"LowPowerConsumption", true, feature<0x1000>},
    {"LowPowerExpoTime", true, [](const BaseImpl& d) { return d.m_model && d.m_model->lowpowertime; }},
    {"ZeroOffset", true,
     [](const BaseImpl& d) { return (d.m_model && d.m_model->zerooffset) || (feats(d) & 0x400000); }},
    {"ReadoutMode", true, feature<0x2000>},
    {"TriggerCancelMode", true, feature<0x1000000>},
    {"MechanicalShutter", true, feature<0x2000000>},
    {"GlobalReset", true, feature<0x400>},
    {"OverClock", true, [](const BaseImpl& d) { return d.m_cam && d.m_cam->GetMaxOverclock(); }},
    {"BitRange", true, feature<0x8000000>},
    {"ResetSeqTimestamp", true, feature<0x800000>},
    {"ModeSeqTimestamp", true, feature<0x40000000>},
    {"TimedTriggerNum", true, feature<kFeatTimedTrigger>},
    {"TimedTriggerSelector", true, feature<kFeatTimedTrigger>},
    {"TimedTriggerHigh", true, feature<kFeatTimedTrigger>},
    {"TimedTriggerLow", true, feature<kFeatTimedTrigger>},
    {"Taillight", true, feature<0x10>},
    {"CDS", true, feature<0x100000>},
    {"BlackLevelAutoAdjust", true, feature<0x100000000ull>},
    {"GigeTimeout", true, model<kModelNetwork>},
    {"GvcpTimeout", true, model<kModelNetwork>},
    {"GvcpRetry", true, model<kModelNetwork>},
    {"GvspWaitPercent", true, model<kModelNetwork>},
    {"AdapterSpeed", false, model<kModelNetwork>},
    {"ReadTime", true, [](const BaseImpl& d) { return d.m_cam && d.m_cam->GetReadTime() != 0xFFFFFFFFu; }},
    {"AllExpoTime", false,
     [](const BaseImpl& d) { return d.m_cam && d.m_cam->GetAllExpoTime() != 0xFFFFFFFFu; }},
    {"CameraPeriod", false,
     [](const BaseImpl& d) { return d.m_cam && d.m_cam->GetCameraPeriod() != 0xFFFFFFFFu; }},
    {"LineTime", false, [](const BaseImpl& d) { return d.m_cam && d.m_cam->GetLineTime(); }},
    {"LineLength", false, [](const BaseImpl& d) { return d.m_cam && d.m_cam->GetLineLength(); }},
    {"GPS", false, [](const BaseImpl& d) { return d.m_cam && d.m_cam->GetGps(); }},
    {"UserSet", false, [](const BaseImpl& d) { return d.m_cam && d.m_cam->GetUserSetNum(); }},
    {"Lane", true,
     [](const BaseImpl& d) {
         LaneList l;
         if (d.m_cam) d.m_cam->GetLaneList(l);
         return l.count != 0;
     }},
    {"AntiBlooming", true, [](const BaseImpl& d) { return d.m_model && d.m_model->AntiBloomingMax; }},
    {"DefectHw", true, feature<0x10000>},
    {"FrameInterval", true, [](const BaseImpl& d) { return d.m_model && d.m_model->FrameIntervalMax; }},
    {"UsmSelect", false, feature<0x8>},
    {"OperationMode", true, [](const BaseImpl& d) { return d.m_model && d.m_model->operationmode; }},
    {"TDITriggerMode", true, [](const BaseImpl& d) { return d.m_model && d.m_model->tditriggermode; }},
    {"TDIStage", true, [](const BaseImpl& d) { return d.m_model && d.m_model->tdistage; }},
    {"FilterWheelPosition", false, [](const BaseImpl& d) { return d.m_filterWheel != nullptr; }},
    {"FilterWheelSlot", false, [](const BaseImpl& d) { return d.m_filterWheel != nullptr; }},
    {"LineSelector", false, hasIo},
    {"ChamberHumidity", false, feature<0x2000000000ull>},
    {"ChamberTemperature", false, feature<0x2000000000ull>},
    {"EnvironmentHumidity", false, feature<0x4000000000ull>},
    {"EnvironmentTemperature", false, feature<0x4000000000ull>},
    {"GainMode", false, feature<kFeatGainModes>},
    {"OutputFormatStill", false,
     [](const BaseImpl& d) { return d.m_model && (d.m_model->still + d.m_model->stillnum); }},
};

// The HDR names share one condition.
bool hdrSupported(const BaseImpl& d) {
    const PlBase* b = d.m_pl;
    const bool capable = (mflags(d) & ZECAM_MODEL_CG_HDR) || (b && (b->hdrK || b->hdrB || b->hdrThreshold));
    return capable && (feats(d) & 0x4000);
}

// The reads of windows (0 automatic exposure, 1 white balance, 2 black balance): left, top, width,
// height; answered in the support check.
HRESULT readWindow(BaseImpl& d, int window, int member, int* out) {
    if (window == 1 && (mflags(d) & ZECAM_MODEL_MONO)) return ZECAM_E_NOTIMPL;
    ::RECT r{};
    const HRESULT hr = window == 0   ? d.get_AEAuxRect(&r)
                       : window == 1 ? d.get_AWBAuxRect(&r)
                                     : d.get_ABBAuxRect(&r);
    if (hr < 0) return hr;
    if (!out) return ZECAM_E_POINTER;
    const int v[] = {r.left, r.top, r.right - r.left, r.bottom - r.top};
    return answer(out, v[member]);
}

// Names answered in the support check, before the out pointer is looked at; -2 when name is none of
// them.
constexpr HRESULT kNotAnswered = -2;
HRESULT answerAtOnce(BaseImpl& d, const char* name, int* out) {
    static const char* const kWindows[] = {"AEOffsetX",  "AEOffsetY",  "AEWidth",  "AEHeight",
                                           "AWBOffsetX", "AWBOffsetY", "AWBWidth", "AWBHeight",
                                           "ABBOffsetX", "ABBOffsetY", "ABBWidth", "ABBHeight"};
    for (int k = 0; k < 12; ++k)
        if (FoldEqual(kWindows[k], name)) return readWindow(d, k / 4, k % 4, out);
    static const char* const kAeLimits[] = {"AETimeMax", "AETimeMin", "AEGainMax", "AEGainMin"};
    for (int k = 0; k < 4; ++k) {
        if (!FoldEqual(kAeLimits[k], name)) continue;
        if (!out) return ZECAM_S_OK;
        if (!d.m_pl) return ZECAM_E_UNEXPECTED;
        const bool range = gainRange(d);
        const int v[] = {static_cast<int>(d.m_pl->aeMaxTime), static_cast<int>(d.m_pl->aeMinTime),
                         range ? d.m_pl->aeMaxGain : 100, range ? d.m_pl->aeMinGain : 100};
        return answer(out, v[k]);
    }
    if (FoldEqual("DeviceReset", name) || FoldEqual("Factory", name) || FoldEqual("ResetSensor", name))
        return ZECAM_E_INVALIDARG;
    if (rangeKey("FpncHw", name, false))
        return (feats(d) & kFeatFpncHw) ? ZECAM_E_INVALIDARG : ZECAM_E_NOTIMPL;
    if (rangeKey("Reload", name, false)) return (feats(d) & kFeatSensorReload) ? ZECAM_S_OK : ZECAM_E_NOTIMPL;
    if (FoldEqual("EEPROMSize", name)) return d.m_cam ? d.m_cam->GetEEPROMSize() : ZECAM_E_UNEXPECTED;
    // Set by the accessories that loaded a configuration block from their own EEPROM at open.
    if (FoldEqual("EEPROMCfg", name)) return d.m_pl && d.m_pl->eepromCfgLoaded ? ZECAM_S_OK : ZECAM_E_NOTIMPL;
    if (FoldEqual("Pause", name)) {
        if (!out) return ZECAM_E_POINTER;
        return answer(out, d.m_paused.load());
    }
    if (FoldEqual("OutputFormat", name)) {
        if (!out) return ZECAM_E_POINTER;
        const char* text = nullptr;
        if (d.m_cfg && d.m_cfg->raw2)
            text = "RAW2";
        else if (d.m_cfg && d.m_cfg->raw)
            text = "RAW";
        else if (d.get_StrPtr("RGB", &text) < 0)
            text = nullptr;
        int v = 0;
        if (text) ParseOptionValue("OutputFormat", text, &v);
        return answer(out, v);
    }
    return kNotAnswered;
}

// The support check: 0x80004001 for a feature the camera lacks, else 0 (also for names it does not
// know).
HRESULT supported(BaseImpl& d, const char* name) {
    for (const SupportRow& row : kSupport) {
        const int form = rangeKey(row.name, name, false);
        if (form == 0 || (form > 1 && !row.forms)) continue;
        return row.ok(d) ? ZECAM_S_OK : ZECAM_E_NOTIMPL;
    }
    static const char* const kHdr[] = {"HdrThreshold", "HdrK", "HdrB"};
    for (const char* base : kHdr)
        if (rangeKey(base, name, false)) return hdrSupported(d) ? ZECAM_S_OK : ZECAM_E_NOTIMPL;
    if (FoldEqual("HdrKB", name)) return hdrSupported(d) ? ZECAM_S_OK : ZECAM_E_NOTIMPL;
    if (FeatureHasPrefix("FrameGrabber:", name))
        return (mflags(d) & kModelNoBandwidth) ? ZECAM_S_OK : ZECAM_E_NOTIMPL;
    uint32_t line = 0;
    bool digits = false;
    if (const IoLineCommand* c = FindIoLineCommand(name, false, &line, &digits)) {
        if (!hasIo(d)) return ZECAM_E_NOTIMPL;
        if (c->code >= 47 && c->code <= 54 && !(feats(d) & 0x40000)) return ZECAM_E_NOTIMPL;
        if (c->code >= 41 && c->code <= 46 && !(feats(d) & 0x20000000)) return ZECAM_E_NOTIMPL;
    }
    return ZECAM_S_OK;
}

template <unsigned id>
HRESULT viaOption(BaseImpl& d, int* out) {
    return d.get_Option(id, out);
}

template <typename T, HRESULT (BaseImpl::*get)(T*)>
HRESULT viaTyped(BaseImpl& d, int* out) {
    T v{};
    const HRESULT hr = (d.*get)(&v);
    if (hr >= 0) *out = static_cast<int>(v);
    return hr;
}

// A value of the pipeline's settings block (0x8000ffff without a pipeline).
template <typename F>
HRESULT fromPipe(BaseImpl& d, int* out, F read) {
    const auto settings = d.lockSettings();
    PipeLineBase* pl = d.m_pl ? d.m_pl->Pipeline() : nullptr;
    if (!pl) return ZECAM_E_UNEXPECTED;
    return answer(out, read(*pl));
}

// The full frame (the current resolution over the hardware bin factors) and the region of interest.
void frameAndRoi(const BaseImpl& d, int& fw, int& fh, CamRect& roi) {
    fw = fh = 0;
    if (d.m_pl) d.m_pl->BinnedFrameSize(fw, fh);
    roi = d.m_cam ? d.m_cam->m_roi : CamRect{};
}
template <bool height>
HRESULT readRoiSize(BaseImpl& d, int* out) {
    int fw = 0, fh = 0;
    CamRect r;
    frameAndRoi(d, fw, fh, r);
    const bool set = r.left || r.top || r.right || r.bottom;
    if (set && (r.right - r.left < fw || r.bottom - r.top < fh))
        return answer(out, height ? r.bottom - r.top : r.right - r.left);
    return answer(out, height ? fh : fw);
}

// The minimum (0), maximum (1) or default (2) of the analog gain, as get_ExpoAGainRange reports them.
template <int which>
HRESULT readGainRange(BaseImpl& d, int* out) {
    unsigned short range[3] = {};
    const HRESULT hr = d.get_ExpoAGainRange(&range[0], &range[1], &range[2]);
    return hr < 0 ? hr : answer(out, range[which]);
}
// The same for the exposure time.
template <int which>
HRESULT readExpoRange(BaseImpl& d, int* out) {
    unsigned range[3] = {};
    const HRESULT hr = d.get_ExpTimeRange(&range[0], &range[1], &range[2]);
    return hr < 0 ? hr : answer(out, static_cast<int>(range[which]));
}
// The cooler target limits: the configuration source's when set (above -273.1 degC), else the model's.
template <int which>
HRESULT readTecLimit(BaseImpl& d, int* out) {
    const int32_t cfg[] = {d.m_cfg ? d.m_cfg->MinTecTarget : -2731, d.m_cfg ? d.m_cfg->MaxTecTarget : -2731,
                           d.m_cfg ? d.m_cfg->DefTecTarget : -2731};
    const int32_t own[] = {d.m_model->mintectarget, d.m_model->maxtectarget, d.m_model->deftectarget};
    return answer(out, cfg[which] > -2731 ? cfg[which] : own[which]);
}
// A pair of 16-bit sensor readings (temperature first, humidity second) of the chamber or environment.
template <bool environment, int which>
HRESULT readClimate(BaseImpl& d, int* out) {
    uint16_t pair[2] = {};
    const HRESULT hr = environment ? d.m_cam->bGetEnvironmentHT(pair) : d.m_cam->bGetChamberHT(pair);
    return hr < 0 ? hr : answer(out, pair[which]);
}
// A transport reading into the out value.
template <HRESULT (Cam::*get)(int*)>
HRESULT fromCam(BaseImpl& d, int* out) {
    return d.m_cam ? (d.m_cam->*get)(out) : ZECAM_E_UNEXPECTED;
}

struct GetRow {
    const char* name;
    GetFn get;
};

const GetRow kGetRows[] = {
    // Image and exposure.
    {"ExposureTime", viaTyped<unsigned, &BaseImpl::get_ExpoTime>},
    {"ExposureTimeMin", readExpoRange<0>},
    {"ExposureTimeMax", readExpoRange<1>},
    {"ExposureTimeDef", readExpoRange<2>},
    {"SequencerExposureTimeMin", readExpoRange<0>},
    {"SequencerExposureTimeMax", readExpoRange<1>},
    {"SequencerExposureTimeDef", readExpoRange<2>},
    {"GainMin", readGainRange<0>},
    {"GainMax", readGainRange<1>},
    {"GainDef", readGainRange<2>},
    {"SequencerGainMin", readGainRange<0>},
    {"SequencerGainMax", readGainRange<1>},
    {"SequencerGainDef", readGainRange<2>},
    {"GammaMax", [](BaseImpl&, int* o) { return answer(o, g_dllcfg.MaxGamma); }},
    {"Temp",
     [](BaseImpl& d, int* o) -> HRESULT {
         if (d.m_cfg && d.m_cfg->tempTint == 0) return ZECAM_E_NOTIMPL;
         int temp = 0, tint = 0;
         const HRESULT hr = d.get_TempTint(&temp, &tint);
         return hr < 0 ? hr : answer(o, temp);
     }},
    {"Tint",
     [](BaseImpl& d, int* o) -> HRESULT {
         if (d.m_cfg && d.m_cfg->tempTint == 0) return ZECAM_E_NOTIMPL;
         int temp = 0, tint = 0;
         const HRESULT hr = d.get_TempTint(&temp, &tint);
         return hr < 0 ? hr : answer(o, tint);
     }},
    {"PixelFormatDef", [](BaseImpl& d, int* o) { return d.m_pl ? answer(o, d.m_pl->DefaultPixelFormat()) : ZECAM_E_UNEXPECTED; }},
    {"LowNoiseDef", [](BaseImpl& d, int* o) { return answer(o, d.m_model->deflownoise); }},
    {"RealExposureTime", viaTyped<unsigned, &BaseImpl::get_RealExpoTime>},
    {"ExposureAuto", viaTyped<int, &BaseImpl::get_AutoExpoEnable>},
    {"AETarget", viaTyped<unsigned short, &BaseImpl::get_AutoExpoTarget>},
    {"AEThreshold", viaOption<0x29>},
    {"AEThldTrigger", viaOption<0x7D>},
    {"AEDampTime", viaOption<0x60>},
    {"AEDampGain", viaOption<0x61>},
    {"AEPeak", viaOption<0x4A>},
    {"AEPolicy", viaOption<0x10>},
    {"AEOverPolicy", viaOption<0x68>},
    {"AEConv", viaOption<0x50>},
    {"AETrigger", viaOption<0x51>},
    {"HZ",
     [](BaseImpl& d, int* o) -> HRESULT {
         const HRESULT hr = viaTyped<int, &BaseImpl::get_HZ>(d, o);
         return hr == ZECAM_E_UNEXPECTED ? answer(o, 0) : hr;
     }},
    {"Gain", viaTyped<unsigned short, &BaseImpl::get_ExpoAGain>},
    {"Hue", viaTyped<int, &BaseImpl::get_Hue>},
    {"Saturation", viaTyped<int, &BaseImpl::get_Saturation>},
    {"Brightness", viaTyped<int, &BaseImpl::get_Brightness>},
    {"Contrast", viaTyped<int, &BaseImpl::get_Contrast>},
    {"Gamma", viaTyped<int, &BaseImpl::get_Gamma>},
    {"Chrome",
     [](BaseImpl& d, int* o) -> HRESULT {
         if (mflags(d) & ZECAM_MODEL_MONO) {
             *o = 1;
             return ZECAM_S_FALSE;
         }
         return viaTyped<int, &BaseImpl::get_Chrome>(d, o);
     }},
    {"WbGain", viaOption<0x0E>},
    {"ColorMatix", viaOption<0x0D>},
    {"AwbContinuous", viaOption<0x6C>},
    {"Negative", viaTyped<int, &BaseImpl::get_Negative>},
    {"Linear", viaOption<0x09>},
    {"ToneMapping", viaOption<0x0A>},
    {"PseudoColorStart", viaOption<0x63>},
    {"PseudoColorEnd", viaOption<0x64>},
    {"PseudoColorEnable", viaOption<0x65>},
    {"Rotate", viaOption<0x18>},
    {"HFlip", viaTyped<int, &BaseImpl::get_HFlip>},
    {"ReverseX", viaTyped<int, &BaseImpl::get_HFlip>},
    {"VFlip", viaTyped<int, &BaseImpl::get_VFlip>},
    {"ReverseY", viaTyped<int, &BaseImpl::get_VFlip>},
    {"UpsizeDown", viaOption<0x23>},
    {"ByteOrder", viaOption<0x2A>},
    {"RGB", viaOption<0x0C>},
    {"Raw", viaOption<0x04>},
    {"OutputFormatStill",
     [](BaseImpl& d, int* o) -> HRESULT {
         if (!d.m_pl || !d.m_pl->stillFormatSet) return ZECAM_E_UNEXPECTED;
         return answer(o, d.m_pl->stillFormat);
     }},
    {"PixelFormat", viaOption<0x1A>},
    {"BitDepth", viaOption<0x06>},
    {"Demosaic", viaOption<0x12>},
    {"DemosaicVideo", viaOption<0x13>},
    {"DemosaicStill", viaOption<0x14>},
    {"BlackLevel", viaOption<0x15>},
    {"SharpenStrength",
     [](BaseImpl& d, int* o) { return d.m_pl ? answer(o, d.m_pl->usmStrength) : ZECAM_E_UNEXPECTED; }},
    {"SharpenRadius",
     [](BaseImpl& d, int* o) { return d.m_pl ? answer(o, d.m_pl->usmRadius) : ZECAM_E_UNEXPECTED; }},
    {"SharpenThreshold",
     [](BaseImpl& d, int* o) { return d.m_pl ? answer(o, d.m_pl->usmThreshold) : ZECAM_E_UNEXPECTED; }},
    {"DefectPixel", viaOption<0x40>},
    {"DynamicDefectDead",
     [](BaseImpl& d, int* o) -> HRESULT {
         const HRESULT hr = fromPipe(d, o, [](PipeLineBase& pl) { return int(pl.Param.defectT1); });
         return hr == ZECAM_E_UNEXPECTED ? answer(o, 0) : hr;
     }},
    {"DynamicDefectHot",
     [](BaseImpl& d, int* o) -> HRESULT {
         const HRESULT hr = fromPipe(d, o, [](PipeLineBase& pl) { return int(pl.Param.defectT2); });
         return hr == ZECAM_E_UNEXPECTED ? answer(o, 0) : hr;
     }},
    {"LowNoise", viaOption<0x38>},
    {"ConversionGain", viaOption<0x19>},
    {"CG", viaOption<0x19>},
    // The value of "AntiShutter", under this spelling and without its support check.
    {"AntiShuter",
     [](BaseImpl& d, int* o) {
         return fromPipe(d, o, [](PipeLineBase& pl) { return int(pl.Param.antiShutter); });
     }},
    {"FFCStatus", viaOption<kOptionFfc>},
    {"DFCStatus", viaOption<kOptionDfc>},
    {"FPNCStatus", viaOption<kOptionFpnc>},
    {"FFCEnable",
     [](BaseImpl& d, int* o) -> HRESULT {
         int s = 0;
         const HRESULT hr = d.get_Option(kOptionFfc, &s);
         return hr < 0 ? hr : answer(o, (s & 0xFF) == 1 ? 1 : 0);
     }},
    {"DFCEnable",
     [](BaseImpl& d, int* o) -> HRESULT {
         int s = 0;
         const HRESULT hr = d.get_Option(kOptionDfc, &s);
         return hr < 0 ? hr : answer(o, (s & 0xFF) == 1 ? 1 : 0);
     }},
    {"FPNCEnable",
     [](BaseImpl& d, int* o) -> HRESULT {
         int s = 0;
         const HRESULT hr = d.get_Option(kOptionFpnc, &s);
         return hr < 0 ? hr : answer(o, (s & 0xFF) == 1 ? 1 : 0);
     }},
    {"HdrKB", viaOption<0x57>},
    {"HdrK", [](BaseImpl& d, int* o) { return d.m_pl ? answer(o, d.m_pl->hdrK) : ZECAM_E_UNEXPECTED; }},
    {"HdrB", [](BaseImpl& d, int* o) { return d.m_pl ? answer(o, d.m_pl->hdrB) : ZECAM_E_UNEXPECTED; }},
    {"HdrKDef",
     [](BaseImpl& d, int* o) { return d.m_pl ? answer(o, d.m_pl->hdrDefaults[0]) : ZECAM_E_UNEXPECTED; }},
    {"HdrBDef",
     [](BaseImpl& d, int* o) { return d.m_pl ? answer(o, d.m_pl->hdrDefaults[1]) : ZECAM_E_UNEXPECTED; }},
    {"HdrThresholdDef",
     [](BaseImpl& d, int* o) { return d.m_pl ? answer(o, d.m_pl->hdrDefaults[2]) : ZECAM_E_UNEXPECTED; }},
    {"HdrThreshold", viaOption<0x58>},
    {"Preset", [](BaseImpl& d, int* o) { return answer(o, static_cast<int>(d.presetCount())); }},

    // Device and acquisition.
    {"ResolutionMin", [](BaseImpl&, int* o) { return answer(o, 0); }},
    {"ResolutionMax",
     [](BaseImpl& d, int* o) { return answer(o, d.m_model ? static_cast<int>(d.m_model->preview) : 0); }},
    {"ResolutionDef", [](BaseImpl& d, int* o) { return answer(o, d.m_model ? d.m_model->defres : 0); }},
    {"SensorWidth",
     [](BaseImpl& d, int* o) {
         return answer(o, d.m_model && d.m_model->preview ? int(d.m_model->res[0].width) : 0);
     }},
    {"SensorHeight",
     [](BaseImpl& d, int* o) {
         return answer(o, d.m_model && d.m_model->preview ? int(d.m_model->res[0].height) : 0);
     }},
    {"WidthMax",
     [](BaseImpl& d, int* o) -> HRESULT {
         int fw = 0, fh = 0;
         CamRect r;
         frameAndRoi(d, fw, fh, r);
         return answer(o, fw);
     }},
    {"HeightMax",
     [](BaseImpl& d, int* o) -> HRESULT {
         int fw = 0, fh = 0;
         CamRect r;
         frameAndRoi(d, fw, fh, r);
         return answer(o, fh);
     }},
    {"Width", readRoiSize<false>},
    {"Height", readRoiSize<true>},
    {"OffsetX", [](BaseImpl& d, int* o) { return answer(o, d.m_cam ? d.m_cam->m_roi.left : 0); }},
    {"OffsetY", [](BaseImpl& d, int* o) { return answer(o, d.m_cam ? d.m_cam->m_roi.top : 0); }},
    {"Binning", [](BaseImpl& d, int* o) { return answer(o, d.m_cam->m_hwBinValue); }},
    {"BinningMode", [](BaseImpl& d, int* o) { return answer(o, d.m_cam->m_hwBinMethod); }},
    {"BinningMax",
     [](BaseImpl& d, int* o) -> HRESULT {
         NameList l;
         d.m_cam->GetBinValues(l);
         return answer(o, l.count);
     }},
    {"BinningModeMax",
     [](BaseImpl& d, int* o) -> HRESULT {
         NameList l;
         d.m_cam->GetBinMethods(l);
         return answer(o, l.count);
     }},
    {"DigitalBinning", viaOption<0x17>},
    {"Mode", viaTyped<int, &BaseImpl::get_Mode>},
    {"Speed",
     [](BaseImpl& d, int* o) -> HRESULT {
         if (!d.m_model || d.m_model->maxspeed < 1) return ZECAM_E_UNEXPECTED;
         return viaTyped<unsigned short, &BaseImpl::get_Speed>(d, o);
     }},
    {"SpeedMax", [](BaseImpl& d, int* o) { return answer(o, d.m_model ? int(d.m_model->maxspeed) : 0); }},
    {"SpeedDef", [](BaseImpl& d, int* o) { return answer(o, d.m_model ? d.m_model->defspeed : 0); }},
    {"Framerate", viaOption<0x11>},
    {"MaxFrameRate", viaOption<0x2C>},
    {"AcquisitionFrameRateMax", viaOption<0x2C>},
    {"MinFrameRate", viaOption<0x32>},
    {"AcquisitionFrameRateMin", viaOption<0x32>},
    {"AcquisitionFrameRate", viaOption<0x2D>},
    {"Bandwidth", viaOption<0x2E>},
    {"FrontDequeCurrent", viaOption<0x45>},
    {"BackDequeCurrent", viaOption<0x46>},
    {"FrontDequeLength", viaOption<0x31>},
    {"BackDequeLength", viaOption<0x41>},
    {"FrontFull", viaOption<0x84>},
    {"BackFull", viaOption<0x85>},
    {"DropFrame", viaOption<0x3E>},
    {"CallbackThread", viaOption<0x30>},
    {"Histogram", viaOption<0x05>},
    {"NoFrameTimeout", viaOption<0x01>},
    {"NoPacketTimeout", viaOption<0x2B>},
    {"DumpCfg", viaOption<0x3F>},
    {"ThreadPriority", viaOption<0x02>},
    {"MultiThread", viaOption<0x16>},
    {"RealTime", viaTyped<int, &BaseImpl::get_RealTime>},
    {"DdrDepth", viaOption<0x1C>},
    {"ImagePtrRaw", viaOption<0x95>},
    {"ImagePtrBoth", viaOption<0x96>},
    {"TriggerMode", viaOption<0x0B>},
    {"TimedTriggerNum", viaOption<0x7C>},
    {"SequencerNumber", viaOption<0x34>},
    {"SequencerMode", viaOption<0x33>},
    {"Heartbeat", viaOption<0x44>},
    {"HighFullwell", viaOption<0x55>},
    {"LowPowerConsumption", viaOption<0x66>},
    {"ReadoutMode", viaOption<0x69>},
    {"TriggerCancelMode", viaOption<0x75>},
    {"MechanicalShutter", viaOption<0x76>},
    {"GlobalReset", viaOption<0x3A>},
    {"OverClock", viaOption<0x5D>},
    {"BitRange", viaOption<0x7A>},
    {"ModeSeqTimestamp", viaOption<0x7B>},
    {"CDS", viaOption<0x6E>},
    {"Taillight", viaOption<0x6A>},
    {"AntiBlooming", viaOption<0x8B>},
    {"BlackLevelAutoAdjust", viaOption<0x89>},
    {"ZeroOffset", viaOption<0x70>},
    {"ZeroPadding", viaOption<0x78>},
    {"ShutterTrigger",
     [](BaseImpl& d, int* o) { return d.m_pl ? answer(o, d.m_pl->shutterVariant) : ZECAM_E_UNEXPECTED; }},
    {"DefectHw", viaOption<0x1005>},
    {"Denoise", viaOption<0x35>},
    {"LowPowerExpoTime", viaOption<0x6F>},
    {"TestPattern", viaOption<0x28>},
    {"VoltageBias", viaOption<0x7F>},
    {"OverclockMax", viaOption<0x5C>},
    {"ISP", viaOption<kOptionIsp>},
    {"UsmSelect", viaOption<0x1011>},
    {"OperationMode", viaOption<0x8F>},
    {"TDITriggerMode", viaOption<0x90>},
    {"TDIStage", viaOption<0x91>},
    {"FrameInterval", viaOption<0x92>},
    {"FrameIntervalMin", viaOption<0x93>},
    {"FrameIntervalMax", viaOption<0x94>},
    {"DeviceScanType", viaOption<0x8E>},
    {"GainMode", [](BaseImpl& d, int* o) { return answer(o, d.m_cam->m_gainMode); }},
    {"Lane", viaOption<0x7E>},
    {"LaneMax",
     [](BaseImpl& d, int* o) -> HRESULT {
         LaneList l;
         if (d.m_cam) d.m_cam->GetLaneList(l);
         return answer(o, l.count);
     }},
    {"VoltageBiasMin", [](BaseImpl& d, int* o) { return answer(o, d.m_model->VoltageBiasMin); }},
    {"VoltageBiasMax", [](BaseImpl& d, int* o) { return answer(o, d.m_model->VoltageBiasMax); }},
    {"VoltageBiasDef", [](BaseImpl& d, int* o) { return answer(o, d.m_model->VoltageBiasDef); }},
    {"LowPowerConsumptionDef", [](BaseImpl& d, int* o) { return answer(o, d.m_model->deflowpower); }},
    {"DenoiseDef", [](BaseImpl& d, int* o) { return answer(o, d.m_model->defdenoise); }},
    {"CDSMax", [](BaseImpl& d, int* o) { return answer(o, d.m_model->maxCDS); }},
    {"CDSDef", [](BaseImpl& d, int* o) { return answer(o, d.m_model->defCDS); }},
    {"AntiBloomingMax", [](BaseImpl& d, int* o) { return answer(o, d.m_model->AntiBloomingMax); }},
    {"AntiBloomingDef", [](BaseImpl& d, int* o) { return answer(o, d.m_model->AntiBloomingDef); }},
    {"TECTargetMin", readTecLimit<0>},
    {"TECTargetMax", readTecLimit<1>},
    {"TECTargetDef", readTecLimit<2>},
    {"FanDef", [](BaseImpl& d, int* o) { return answer(o, d.m_model->deffanspeed); }},
    {"LightsourceDef", [](BaseImpl& d, int* o) { return answer(o, d.m_model->maxlightsource); }},
    {"FanSpeed", fromCam<&Cam::bGetFanSpeed>},
    {"ChamberTemperature", readClimate<false, 0>},
    {"ChamberHumidity", readClimate<false, 1>},
    {"EnvironmentTemperature", readClimate<true, 0>},
    {"EnvironmentHumidity", readClimate<true, 1>},
    {"Uptime", fromCam<&Cam::bGetOpenErrorCode>},
    {"PacketNum", [](BaseImpl& d, int* o) { return d.m_usb ? answer(o, static_cast<int>(d.m_usb->m_packetCount)) : ZECAM_E_NOTIMPL; }},
    {"LineTime", viaOption<0x77>},
    {"LineLength", viaOption<0x87>},
    {"ReadTime", viaOption<0x81>},
    {"AllExpoTime", viaOption<0x82>},
    {"CameraPeriod", viaOption<0x83>},
    {"GPS", viaOption<0x86>},
    {"ExposurePreDelay", viaOption<0x4E>},
    {"ExposurePostDelay", viaOption<0x4F>},
    {"LinePreDelay", viaOption<0x52>},
    {"LinePostDelay", viaOption<0x53>},
    {"DigitalGain", viaOption<0x1001>},
    {"ScanDirection", viaOption<0x88>},
    {"UserSet", viaOption<0x8A>},
    {"SensorTemperature", viaTyped<short, &BaseImpl::get_Temperature>},
    {"TECEnable", viaOption<0x08>},
    {"TECTarget", viaOption<0x0F>},
    {"TECTargetRange", viaOption<0x6D>},
    {"TECVoltage", viaOption<0x20>},
    {"TecVoltageMax", viaOption<0x21>},
    {"TecVoltageMaxRange", viaOption<0x54>},
    {"Fan", viaOption<0x07>},
    {"FanMax", [](BaseImpl& d, int* o) { return answer(o, d.m_model ? int(d.m_model->maxfanspeed) : 0); }},
    {"Heat", viaOption<0x37>},
    {"HeatMax", viaOption<0x36>},
    {"LightSource", viaOption<0x43>},
    {"LightsourceMax", viaOption<0x42>},
    {"Power", viaOption<0x39>},
    {"GigeTimeout", viaOption<0x5A>},
    {"GvcpTimeout", viaOption<0x71>},
    {"GvcpRetry", viaOption<0x72>},
    {"GvspWaitPercent", viaOption<0x73>},
    {"FilterWheelSlot", viaOption<0x48>},
    {"FilterWheelPosition", viaOption<0x49>},
    {"FilterWheelSpeed",
     [](BaseImpl& d, int* o) -> HRESULT {
         if (!d.m_filterWheel) return ZECAM_E_NOTIMPL;
         int speed = 0;
         const HRESULT hr = d.m_filterWheel->GetSpeed(&speed);
         if (hr < 0) return hr;
         if (!o) return ZECAM_E_POINTER;
         return answer(o, speed);
     }},
    {"FocusPos", viaOption<0x24>},
    {"AfMode", viaOption<0x25>},
    {"AfStatus", viaOption<0x27>},
    {"MotorNumber", viaOption<0x62>},
    {"LineSelector", [](BaseImpl& d, int* o) { return answer(o, d.m_selectedLine); }},
    {"OpenErrorCode", viaOption<0x3B>},
    {"Hid", [](BaseImpl& d, int* o) { return answer(o, d.m_model ? d.m_model->hid : 0); }},
};

} // namespace

HRESULT BaseImpl::get_Int(const char* name, int* value) {
    if (!name) return value ? ZECAM_E_INVALIDARG : ZECAM_E_POINTER;
    const HRESULT at = answerAtOnce(*this, name, value);
    if (at != kNotAnswered) return at;
    const HRESULT support = supported(*this, name);
    if (support < 0) return support;
    if (!value) return ZECAM_E_POINTER;
    if (!*name) return ZECAM_E_INVALIDARG;

    for (const GetRow& row : kGetRows)
        if (FoldEqual(row.name, name)) return row.get(*this, value);

    uint32_t index = 0;
    bool digits = false;
    auto indexed = [&](const char* stem) { return FeatureIndexed(stem, name, true, &index, &digits); };
    if (indexed("SequencerExposureTime")) {
        const uint32_t entry = digits ? index : static_cast<uint32_t>(m_selectedSequencer);
        if (entry > 255) return ZECAM_E_INVALIDARG;
        if (entry == 0) return viaTyped<unsigned, &BaseImpl::get_ExpoTime>(*this, value);
        if (!m_pl || entry - 1 >= m_pl->seqExpoTimes.size()) return ZECAM_E_INVALIDARG;
        return answer(value, static_cast<int>(m_pl->seqExpoTimes[entry - 1]));
    }
    if (indexed("SequencerGain"))
        return options::getSequencerGain(*this, digits ? index : static_cast<uint32_t>(m_selectedSequencer),
                                         value);
    if (indexed("EventHardware")) {
        if (digits && !(mflags(*this) & kModelHwEvents)) return ZECAM_E_NOTIMPL;
        const uint32_t type = digits ? index : static_cast<uint32_t>(m_selectedHwEvent);
        return get_Option(kOptionEventHardware | (type & 0xFFFF), value);
    }
    for (const unsigned cls : {kOptionTimedTriggerHigh, kOptionTimedTriggerLow}) {
        if (!indexed(cls == kOptionTimedTriggerHigh ? "TimedTriggerHigh" : "TimedTriggerLow")) continue;
        if (!(feats(*this) & kFeatTimedTrigger)) return ZECAM_E_NOTIMPL;
        const uint32_t entry = digits ? index : static_cast<uint32_t>(m_selectedTimedTrigger);
        if (!m_pl || entry >= m_pl->timedTriggers.size()) return ZECAM_E_INVALIDARG;
        const uint64_t e = m_pl->timedTriggers[entry];
        return answer(value,
                      static_cast<int>(static_cast<uint32_t>(cls == kOptionTimedTriggerLow ? e : e >> 32)));
    }
    if (indexed("MotorPos")) {
        if (index > 20) return ZECAM_E_INVALIDARG;
        return get_Option(kOptionMotorPos | index, value);
    }

    if (FeatureHasPrefix("FrameGrabber:", name)) {
        if (!m_cam) return ZECAM_E_UNEXPECTED;
        int64_t v = 0;
        const HRESULT hr = m_cam->bGetFrameGrabberInt(name, &v);
        if (hr >= 0) *value = static_cast<int>(v);
        return hr;
    }
    if (const IoLineCommand* c = FindIoLineCommand(name, false, &index, &digits))
        return IoControl(digits ? index : static_cast<unsigned>(m_selectedLine), c->code, 0, value);
    return getRangeCfg(*this, name, value);
}

} // namespace zecam
