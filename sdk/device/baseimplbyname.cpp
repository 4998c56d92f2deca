// Integer features set by name (put_Int). Every name ends in exactly one operation, and where a typed
// export or an option id already does what the name means, the name is routed there: the tables below
// hold one row per name. Names are matched whole, folding 'A'..'Z' only.
#include "device/baseimpl.h"

#include "api/core/log.h"
#include "device/ifilterwheel.h"
#include "device/optionid.h"
#include "models/table/featureflags.h"
#include "models/table/modelflags.h"
#include "pipeline/plbase.h"
#include "pipeline/plstart.h"
#include "settings/featurename.h"
#include "settings/implcfg.h"
#include "settings/preset.h"
#include "settings/stroption.h"
#include "usb/cam.h"

#include <cstring>
#include <limits>

namespace zecam {

namespace {

using PutFn = HRESULT (*)(BaseImpl&, int);

struct PutRow {
    const char* name;
    PutFn put;
};

// Transport feature bits tested here.

constexpr unsigned kMaxIndex = 0xFFFFFF; // the index bits of an indexed option id

uint64_t mflags(const BaseImpl& d) {
    return d.m_model ? d.m_model->flag : 0;
}
uint64_t feats(const BaseImpl& d) {
    return d.m_cam ? d.m_cam->GetFeatureFlags() : 0;
}
PipeLineBase* pipe(const BaseImpl& d) {
    return d.m_pl ? d.m_pl->Pipeline() : nullptr;
}
bool gainRange(const BaseImpl& d) {
    return d.m_pl && d.m_pl->MinGain() < d.m_pl->MaxGain();
}
HRESULT notimpl(const char* tag) {
    ZLOG_D("%s: notimpl", tag);
    return ZECAM_E_NOTIMPL;
}
HRESULT outOfRange(const char* tag, int value, int low, int high) {
    ZLOG_E("%s: out of range, %d, [%d, %d]", tag, value, low, high);
    return ZECAM_E_INVALIDARG;
}
// A value the typed setter's parameter type cannot hold is refused: narrowed, it would reach the setter
// as another, valid value (65537 as 1).
template <typename T>
bool fits(int v) {
    return v >= static_cast<int>(std::numeric_limits<T>::min()) &&
           v <= static_cast<int>(std::numeric_limits<T>::max());
}
template <typename T>
HRESULT notNarrow(const char* tag, int v) {
    return outOfRange(tag, v, static_cast<int>(std::numeric_limits<T>::min()),
                      static_cast<int>(std::numeric_limits<T>::max()));
}

// An indexed option id with an index that no table holds refused by the option's own index check.
unsigned indexedId(unsigned cls, uint32_t index) {
    return cls | (index > kMaxIndex ? kMaxIndex : index);
}

// The same operation as option id.
template <unsigned id>
HRESULT viaOption(BaseImpl& d, int v) {
    return d.put_Option(id, v);
}

// A window member changed on a copy of the current window (0 automatic exposure, 1 white balance,
// 2 black balance; member 0 left, 1 top, 2 width, 3 height). The window is kept as edges, so an offset
// moves one edge and a size moves the far edge from the near one.
template <int window, int member>
HRESULT putWindowMember(BaseImpl& d, int v) {
    if (window == 1 && (mflags(d) & ZECAM_MODEL_MONO)) return ZECAM_E_NOTIMPL;
    ::RECT r{};
    HRESULT hr = window == 0   ? d.get_AEAuxRect(&r)
                 : window == 1 ? d.get_AWBAuxRect(&r)
                               : d.get_ABBAuxRect(&r);
    if (hr < 0) return hr;
    switch (member) {
    case 0:
        r.left = v;
        break;
    case 1:
        r.top = v;
        break;
    case 2:
        r.right = r.left + v;
        break;
    default:
        r.bottom = r.top + v;
        break;
    }
    return window == 0 ? d.put_AEAuxRect(&r) : window == 1 ? d.put_AWBAuxRect(&r) : d.put_ABBAuxRect(&r);
}

// A calibration switch is a byte; a value outside one is refused here.
template <unsigned id>
HRESULT putCalibEnable(BaseImpl& d, int v) {
    if (!fits<uint8_t>(v)) return notNarrow<uint8_t>("putCalibEnable", v);
    return d.put_Option(id, v);
}
// Sets a calibration's status, then starts a calibration of that kind on the running stream.
template <unsigned id>
HRESULT putCalibInit(BaseImpl& d, int v) {
    HRESULT hr = d.put_Option(id, v);
    if (hr < 0) return hr;
    if (!d.isStarted()) return ZECAM_E_UNEXPECTED;
    return id == kOptionFfc ? d.FfcOnce() : id == kOptionDfc ? d.DfcOnce() : d.FpncOnce();
}

// One of the three unsharp-mask values (0 strength, 1 radius, 2 threshold); the packed option sets them.
template <int member>
HRESULT putSharpen(BaseImpl& d, int v) {
    static const char* const kTags[] = {"putSharpenStrength", "putSharpenRadius", "putSharpenThreshold"};
    static const unsigned kLow[] = {0, 1, 0}, kHigh[] = {500, 10, 255};
    ZLOG_D("%s: %d", kTags[member], v);
    const unsigned u = static_cast<unsigned>(v);
    if (u < kLow[member] || u > kHigh[member]) return ZECAM_E_INVALIDARG;
    if (!d.m_pl) return ZECAM_E_UNEXPECTED;
    unsigned strength = d.m_pl->usmStrength, radius = d.m_pl->usmRadius, threshold = d.m_pl->usmThreshold;
    unsigned& target = member == 0 ? strength : member == 1 ? radius : threshold;
    if (target == u) return ZECAM_S_FALSE;
    target = u;
    return d.put_Option(30, static_cast<int>(strength | (radius << 16) | (threshold << 24)));
}

// A dynamic-defect threshold (0 dead, 1 hot); the packed option sets both.
template <int which>
HRESULT putDynamicDefect(BaseImpl& d, int v) {
    const char* tag = which == 0 ? "putDynamicDefectDead" : "putDynamicDefectHot";
    ZLOG_D("%s: %d", tag, v);
    if (static_cast<unsigned>(v) > 100) {
        ZLOG_E("%s: invalidarg", tag);
        return ZECAM_E_INVALIDARG;
    }
    unsigned t1 = 0, t2 = 0;
    {
        const auto settings = d.lockSettings();
        if (PipeLineBase* pl = pipe(d)) {
            t1 = pl->Param.defectT1;
            t2 = pl->Param.defectT2;
        }
    }
    unsigned& target = which == 0 ? t1 : t2;
    if (target == static_cast<unsigned>(v)) return ZECAM_S_FALSE;
    target = static_cast<unsigned>(v);
    return d.put_Option(86, static_cast<int>((t1 << 16) | t2));
}

// A region of interest member (0 x, 1 y, 2 width, 3 height) replaced in the current region.
template <int member>
HRESULT putRoiMember(BaseImpl& d, int v) {
    static const char* const kTags[] = {"putOffsetX", "putOffsetY", "putWidth", "putHeight"};
    ZLOG_D("%s: %d", kTags[member], v);
    if (d.isStarted()) {
        ZLOG_E("%s: started, unexpected", kTags[member]);
        return ZECAM_E_UNEXPECTED;
    }
    if (!d.m_cam || !d.m_pl) return ZECAM_E_UNEXPECTED;
    int fw = 0, fh = 0;
    d.m_pl->BinnedFrameSize(fw, fh);
    const CamRect r = d.m_cam->m_roi;
    unsigned roi[4] = {static_cast<unsigned>(r.left), static_cast<unsigned>(r.top), static_cast<unsigned>(fw),
                       static_cast<unsigned>(fh)};
    const bool set = r.left || r.top || r.right || r.bottom;
    if (set && (r.right - r.left < fw || r.bottom - r.top < fh)) {
        roi[2] = static_cast<unsigned>(r.right - r.left);
        roi[3] = static_cast<unsigned>(r.bottom - r.top);
    }
    roi[member] = static_cast<unsigned>(v);
    return d.put_Roi(roi[0], roi[1], roi[2], roi[3]);
}

HRESULT putOutputFormat(BaseImpl& d, int v) {
    if (v == 253) return d.put_Int("Raw", -1);
    if (v == 254) return d.put_Int("Raw", 1);
    if (v < 0 || v > 5) return ZECAM_E_INVALIDARG;
    const HRESULT hr = d.put_Int("Raw", 0);
    if (hr < 0) return hr;
    return d.put_Int("RGB", v);
}

HRESULT putOutputFormatStill(BaseImpl& d, int v) {
    const char* tag = "putOutputFormatStill";
    if (!d.m_model || !d.m_pl || (d.m_model->still + d.m_model->stillnum) == 0) return notimpl(tag);
    if (!((v >= 0 && v <= 5) || v == 253 || v == 254)) {
        ZLOG_E("%s: invalidarg, %d", tag, v);
        return ZECAM_E_INVALIDARG;
    }
    if ((v == 1 || v == 4 || v == 5) && d.m_model->maxbitdepth <= 8) {
        ZLOG_E("%s: notimpl, maxbitdepth = %hhu", tag, static_cast<uint8_t>(d.m_model->maxbitdepth));
        return ZECAM_E_NOTIMPL;
    }
    if ((v == 3 || v == 4) && !(mflags(d) & ZECAM_MODEL_MONO)) {
        ZLOG_E("%s: notimpl, color sensor", tag);
        return ZECAM_E_NOTIMPL;
    }
    if (d.m_pl->stillFormat == static_cast<uint8_t>(v)) {
        ZLOG_D("%s: sfalse, %d", tag, v);
        return ZECAM_S_FALSE;
    }
    ZLOG_D("%s: %d", tag, v);
    d.m_pl->stillFormat = static_cast<uint8_t>(v);
    d.m_pl->stillFormatSet = true;
    return ZECAM_S_OK;
}

HRESULT putPresetDelete(BaseImpl& d, int v) {
    if (!d.m_pl || static_cast<size_t>(static_cast<unsigned>(v)) >= d.m_pl->presets.size())
        return ZECAM_E_INVALIDARG;
    d.m_pl->presets.erase(d.m_pl->presets.begin() + v);
    return d.m_pl->writeBlob();
}

HRESULT putPresetOverwrite(BaseImpl& d, int v) {
    if (!d.m_pl || static_cast<int64_t>(d.m_pl->presets.size()) <= v) return ZECAM_E_INVALIDARG;
    if (v < 0) return -1;
    return d.preset_Overwrite(v);
}

HRESULT putExposureAuto(BaseImpl& d, int v) {
    const HRESULT hr = d.put_AutoExpoEnable(static_cast<unsigned>(v));
    if (d.m_pl && d.m_pl->ddrRealtime == 0) d.SetDdrRealtime();
    return hr;
}

HRESULT putAeTime(BaseImpl& d, int v, bool max) {
    if (!d.m_pl) return ZECAM_E_UNEXPECTED;
    const bool range = gainRange(d);
    if (max) return d.put_MaxAutoExpoTimeAGain(static_cast<unsigned>(v), range ? d.m_pl->aeMaxGain : 100);
    return d.put_MinAutoExpoTimeAGain(static_cast<unsigned>(v), range ? d.m_pl->aeMinGain : 100);
}

HRESULT putAeGain(BaseImpl& d, int v, bool max) {
    if (!d.m_pl) return ZECAM_E_UNEXPECTED;
    if (!fits<uint16_t>(v)) return notNarrow<uint16_t>(max ? "putAEGainMax" : "putAEGainMin", v);
    const auto gain = static_cast<unsigned short>(v);
    if (max) return d.put_MaxAutoExpoTimeAGain(d.m_pl->aeMaxTime, gain);
    return d.put_MinAutoExpoTimeAGain(d.m_pl->aeMinTime, gain);
}

HRESULT putTimedTrigger(BaseImpl& d, uint32_t entry, int v, bool high) {
    return d.put_Option(indexedId(high ? kOptionTimedTriggerHigh : kOptionTimedTriggerLow, entry), v);
}

HRESULT putGainMode(BaseImpl& d, int v) {
    const char* tag = "putGainMode";
    if (!(feats(d) & kFeatGainModes) || !d.m_pl) return notimpl(tag);
    if (static_cast<unsigned>(v) >= 4) {
        ZLOG_E("%s: invalidarg, %d", tag, v);
        return ZECAM_E_INVALIDARG;
    }
    ZLOG_D("%s: %d", tag, v);
    const bool hdrChange = (v == 3) != (d.m_cam->m_gainMode == 3);
    if (!d.isStarted() || !hdrChange) return d.m_pl->SetGainMode(static_cast<uint8_t>(v));
    HRESULT hr = d.CheckWrongThread(tag);
    if (hr < 0) return hr;
    d.stopStep();
    d.m_pl->SetGainMode(static_cast<uint8_t>(v));
    // The HDR mode streams the format the transport names for it; the others the requested one.
    uint8_t format = d.m_gainModePixelFormat;
    if (v == 3) {
        PixelFormatList formats;
        d.m_cam->GetPixelFormats(formats);
        if (formats.count > 0) format = formats.code[0];
    }
    PutPixelFormat(*d.m_pl, format, true);
    hr = d.startStep(true);
    if (hr < 0) return hr;
    ZLOG_D("%s: ok", tag);
    return ZECAM_S_OK;
}

const PutRow kPutRows[] = {
    // Handed to the option handler of the same feature.
    {"ThreadPriority", viaOption<0x02>},
    {"Raw", viaOption<0x04>},
    {"BitDepth", viaOption<0x06>},
    {"ToneMapping", viaOption<0x0A>},
    {"TriggerMode", viaOption<0x0B>},
    {"RGB", viaOption<0x0C>},
    {"Colormatix", viaOption<0x0D>},
    {"WbGain", viaOption<0x0E>},
    {"AEPolicy", viaOption<0x10>},
    {"Demosaic", viaOption<0x12>},
    {"DemosaicVideo", viaOption<0x13>},
    {"DemosaicStill", viaOption<0x14>},
    {"BlackLevel", viaOption<0x15>},
    {"MultiThread", viaOption<0x16>},
    {"DigitalBinning", viaOption<0x17>},
    {"Rotate", viaOption<0x18>},
    {"ConversionGain", viaOption<0x19>},
    {"PixelFormat", viaOption<0x1A>},
    {"DdrDepth", viaOption<0x1C>},
    {"TecVoltageMax", viaOption<0x21>},
    {"UpsideDown", viaOption<0x23>},
    {"ByteOrder", viaOption<0x2A>},
    {"AcquisitionFrameRate", viaOption<0x2D>},
    {"Bandwidth", viaOption<0x2E>},
    {"Reload", viaOption<0x2F>},
    {"FrontDequeLength", viaOption<0x31>},
    {"SequencerNumber", viaOption<0x34>},
    {"Denoise", viaOption<0x35>},
    {"Heat", viaOption<0x37>},
    {"LowNoise", viaOption<0x38>},
    {"DumpCfg", viaOption<0x3F>},
    {"BackDequeLength", viaOption<0x41>},
    {"LightSource", viaOption<0x43>},
    {"Heartbeat", viaOption<0x44>},
    {"HighFullwell", viaOption<0x55>},
    {"HdrKB", viaOption<0x57>},
    {"HdrThreshold", viaOption<0x58>},
    {"GigeTimeout", viaOption<0x5A>},
    {"OverClock", viaOption<0x5D>},
    {"LowPowerConsumption", viaOption<0x66>},
    {"AEOverPolicy", viaOption<0x68>},
    {"ReadoutMode", viaOption<0x69>},
    {"Taillight", viaOption<0x6A>},
    {"LensState", viaOption<0x6B>},
    {"CDS", viaOption<0x6E>},
    {"ZeroOffset", viaOption<0x70>},
    {"GvcpTimeout", viaOption<0x71>},
    {"GvcpRetry", viaOption<0x72>},
    {"GvspWaitPercent", viaOption<0x73>},
    {"TriggerCancelMode", viaOption<0x75>},
    {"MechanicalShutter", viaOption<0x76>},
    {"BitRange", viaOption<0x7A>},
    {"ModeSeqTimestamp", viaOption<0x7B>},
    {"TimedTriggerNum", viaOption<0x7C>},
    {"VoltageBias", viaOption<0x7F>},
    {"LineLength", viaOption<0x87>},
    {"BlackLevelAutoAdjust", viaOption<0x89>},
    {"AntiBlooming", viaOption<0x8B>},
    {"DeviceScanType", viaOption<0x8E>},
    {"OperationMode", viaOption<0x8F>},
    {"TDITriggerMode", viaOption<0x90>},
    {"TDIStage", viaOption<0x91>},
    {"FrameInterval", viaOption<0x92>},
    {"UsmSelect", viaOption<0x1011>},
    {"Binning",
     [](BaseImpl& d, int v) -> HRESULT {
         NameList values;
         if (d.m_cam) d.m_cam->GetBinValues(values);
         if (values.count == 0) return ZECAM_E_NOTIMPL;
         if (v < 0 || v >= values.count) return ZECAM_E_INVALIDARG;
         return d.put_Binning(values.name[v], nullptr);
     }},
    {"BinningMode",
     [](BaseImpl& d, int v) -> HRESULT {
         NameList values, methods;
         if (d.m_cam) {
             d.m_cam->GetBinValues(values);
             d.m_cam->GetBinMethods(methods);
         }
         if (values.count == 0) return ZECAM_E_NOTIMPL;
         if (v < 0 || v >= methods.count) return ZECAM_E_INVALIDARG;
         return d.put_Binning(nullptr, methods.name[v]);
     }},
    {"Preset", [](BaseImpl& d, int v) -> HRESULT { return putPreset(d, v); }},
    {"ISP",
     [](BaseImpl& d, int v) -> HRESULT {
         ZLOG_D("%s: %d", "putISP", v);
         return d.put_Option(kOptionIsp, v);
     }},

    // Image and exposure.
    {"AETimeMax", [](BaseImpl& d, int v) { return putAeTime(d, v, true); }},
    {"AETimeMin", [](BaseImpl& d, int v) { return putAeTime(d, v, false); }},
    {"AEGainMax", [](BaseImpl& d, int v) { return putAeGain(d, v, true); }},
    {"AEGainMin", [](BaseImpl& d, int v) { return putAeGain(d, v, false); }},
    {"AEOffsetX", putWindowMember<0, 0>},
    {"AEOffsetY", putWindowMember<0, 1>},
    {"AEWidth", putWindowMember<0, 2>},
    {"AEHeight", putWindowMember<0, 3>},
    {"AWBOffsetX", putWindowMember<1, 0>},
    {"AWBOffsetY", putWindowMember<1, 1>},
    {"AWBWidth", putWindowMember<1, 2>},
    {"AWBHeight", putWindowMember<1, 3>},
    {"ABBOffsetX", putWindowMember<2, 0>},
    {"ABBOffsetY", putWindowMember<2, 1>},
    {"ABBWidth", putWindowMember<2, 2>},
    {"ABBHeight", putWindowMember<2, 3>},
    {"ExposureAuto", putExposureAuto},
    {"ExposureTime", [](BaseImpl& d, int v) { return d.put_ExpoTime(static_cast<unsigned>(v)); }},
    {"AETarget",
     [](BaseImpl& d, int v) {
         if (!fits<uint16_t>(v)) return notNarrow<uint16_t>("putAETarget", v);
         return d.put_AutoExpoTarget(static_cast<unsigned>(v));
     }},
    {"Gain",
     [](BaseImpl& d, int v) {
         if (!fits<uint16_t>(v)) return notNarrow<uint16_t>("putGain", v);
         return d.put_ExpoAGain(static_cast<unsigned short>(v));
     }},
    {"Hue", [](BaseImpl& d, int v) { return d.put_Hue(v); }},
    {"Saturation", [](BaseImpl& d, int v) { return d.put_Saturation(v); }},
    {"Brightness", [](BaseImpl& d, int v) { return d.put_Brightness(v); }},
    {"Contrast", [](BaseImpl& d, int v) { return d.put_Contrast(v); }},
    {"Gamma", [](BaseImpl& d, int v) { return d.put_Gamma(v); }},
    {"Chrome", [](BaseImpl& d, int v) { return d.put_Chrome(v); }},
    {"Negative", [](BaseImpl& d, int v) { return d.put_Negative(v); }},
    {"HFlip", [](BaseImpl& d, int v) { return d.put_HFlip(v); }},
    {"ReverseX", [](BaseImpl& d, int v) { return d.put_HFlip(v); }},
    {"VFlip", [](BaseImpl& d, int v) { return d.put_VFlip(v); }},
    {"ReverseY", [](BaseImpl& d, int v) { return d.put_VFlip(v); }},
    {"HZ", [](BaseImpl& d, int v) { return d.put_HZ(v); }},
    {"AEThreshold", viaOption<0x29>},
    {"AEDampTime", viaOption<0x60>},
    {"AEDampGain", viaOption<0x61>},
    {"AEThldTrigger", viaOption<0x7D>},
    {"AEPeak", viaOption<0x4A>},
    {"AETrigger", viaOption<0x51>},
    {"AwbContinuous", viaOption<0x6C>},
    {"AntiShutter", viaOption<0x4B>},
    {"Linear", viaOption<0x09>},
    {"DefectPixel", viaOption<0x40>},
    {"DefectSw", viaOption<0x1006>},
    {"DynamicDefectDead", putDynamicDefect<0>},
    {"DynamicDefectHot", putDynamicDefect<1>},
    {"FFCEnable", putCalibEnable<kOptionFfc>},
    {"DFCEnable", putCalibEnable<kOptionDfc>},
    {"FPNCEnable", putCalibEnable<kOptionFpnc>},
    {"FFCInit", putCalibInit<kOptionFfc>},
    {"DFCInit", putCalibInit<kOptionDfc>},
    {"FPNCInit", putCalibInit<kOptionFpnc>},
    {"SharpenStrength", putSharpen<0>},
    {"SharpenRadius", putSharpen<1>},
    {"SharpenThreshold", putSharpen<2>},
    {"PseudoColorStart", viaOption<0x63>},
    {"PseudoColorEnd", viaOption<0x64>},
    {"PseudoColorEnable", viaOption<0x65>},
    {"OutputFormat", putOutputFormat},
    {"OutputFormatStill", putOutputFormatStill},
    {"PresetDelete", putPresetDelete},
    {"PresetOverwrite", putPresetOverwrite},
    {"Factory", viaOption<0x1F>},

    // Device and acquisition.
    {"Speed",
     [](BaseImpl& d, int v) {
         if (!fits<uint16_t>(v)) return notNarrow<uint16_t>("putSpeed", v);
         return d.put_Speed(static_cast<unsigned short>(v));
     }},
    {"Mode", [](BaseImpl& d, int v) { return d.put_Mode(v); }},
    {"RealTime", [](BaseImpl& d, int v) { return d.put_RealTime(v); }},
    {"Pause", [](BaseImpl& d, int v) { return d.pause(v != 0); }},
    {"Flush", viaOption<0x3D>},
    {"DeviceReset", viaOption<0x22>},
    {"ResetSensor", viaOption<0x5E>},
    {"Framerate", viaOption<0x11>},
    {"NoFrameTimeout", viaOption<0x01>},
    {"NoPacketTimeout", viaOption<0x2B>},
    {"CallbackThread", viaOption<0x30>},
    {"Histogram", viaOption<0x05>},
    {"ImagePtrRaw", viaOption<0x95>},
    {"ImagePtrBoth", viaOption<0x96>},
    {"TECEnable", viaOption<0x08>},
    {"TECTarget", viaOption<0x0F>},
    {"Fan", viaOption<0x07>},
    {"EventHardwareSelector",
     [](BaseImpl& d, int v) -> HRESULT {
         if (!(mflags(d) & kModelHwEvents)) return notimpl("putEventHardwareSelector");
         d.m_selectedHwEvent = v;
         return ZECAM_S_OK;
     }},
    {"SequencerMode", viaOption<0x33>},
    {"SequencerSelector",
     [](BaseImpl& d, int v) -> HRESULT {
         const char* tag = "putSequencerSelector";
         if (v < 1 || v > 255) return outOfRange(tag, v, 1, 255);
         if (!(feats(d) & kFeatSequencer)) return notimpl(tag);
         ZLOG_D("%s: %d", tag, v);
         d.m_selectedSequencer = v;
         return ZECAM_S_OK;
     }},
    {"TimedTriggerSelector",
     [](BaseImpl& d, int v) -> HRESULT {
         const char* tag = "putTimedTriggerSelector";
         if (!(feats(d) & kFeatTimedTrigger)) return notimpl(tag);
         if (v < 0) {
             ZLOG_E("%s: invalidarg, %d", tag, v);
             return ZECAM_E_INVALIDARG;
         }
         ZLOG_D("%s: %d", tag, v);
         d.m_selectedTimedTrigger = v;
         return ZECAM_S_OK;
     }},
    {"ResetSeqTimestamp", viaOption<0x74>},
    {"MotorNumber", viaOption<0x62>},
    {"FilterWheelSlot",
     [](BaseImpl& d, int v) { return d.m_filterWheel ? d.put_Option(0x48, v) : ZECAM_E_NOTIMPL; }},
    {"FilterWheelPosition",
     [](BaseImpl& d, int v) { return d.m_filterWheel ? d.put_Option(0x49, v) : ZECAM_E_NOTIMPL; }},
    // The wheel answers its speed setter itself (the filter wheel has none: 0x80004001).
    {"FilterWheelSpeed",
     [](BaseImpl& d, int v) -> HRESULT {
         if (!d.m_filterWheel) return ZECAM_E_NOTIMPL;
         ZLOG_D("%s: %d", "putFilterWheelSpeed", v);
         return d.m_filterWheel->SetSpeed(v);
     }},
    {"FocusPos", viaOption<0x24>},
    {"AfMode", viaOption<0x25>},
    {"TestPattern", viaOption<0x28>},
    {"GlobalReset", viaOption<0x3A>},
    {"DigitalGain", viaOption<0x1001>},
    {"HdrGain", viaOption<0x1004>},
    {"ExposurePreDelay", viaOption<0x4E>},
    {"ExposurePostDelay", viaOption<0x4F>},
    {"LinePreDelay", viaOption<0x52>},
    {"LinePostDelay", viaOption<0x53>},
    {"LowPowerExpoTime", viaOption<0x6F>},
    {"ScanDirection", viaOption<0x88>},
    {"Lane", viaOption<0x7E>},
    {"UserSet", viaOption<0x8A>},
    {"LineSelector",
     [](BaseImpl& d, int v) -> HRESULT {
         const unsigned lines = d.m_model ? d.m_model->ioctrol : 0;
         if (lines == 0 || !d.m_io) return ZECAM_E_NOTIMPL;
         ZLOG_D("%s: %d", "putLineSelector", v);
         if (v < 0 || static_cast<unsigned>(v) >= lines) {
             ZLOG_E("%s: invalidarg", "putLineSelector");
             return ZECAM_E_INVALIDARG;
         }
         d.m_selectedLine = v;
         return ZECAM_S_OK;
     }},
    {"ZeroPadding", viaOption<0x78>},
    {"ShutterTrigger",
     [](BaseImpl& d, int v) -> HRESULT {
         if (!d.m_pl) return ZECAM_E_UNEXPECTED;
         if (!fits<uint8_t>(v)) return notNarrow<uint8_t>("putShutterTrigger", v);
         const auto mode = static_cast<uint8_t>(v);
         if (d.m_pl->shutterVariant == mode) {
             ZLOG_D("%s: sfalse", "putShutterTrigger");
             return ZECAM_S_FALSE;
         }
         ZLOG_D("%s: %d", "putShutterTrigger", v);
         ZLOG_D("%s: %hhu", "SetShutterTrigger", mode);
         d.m_pl->shutterVariant = mode;
         return ZECAM_S_OK;
     }},
    {"GainMode", putGainMode},
    {"DefectHw", viaOption<0x1005>},
    {"FpncHw", viaOption<0x1003>},
    {"DfcHw", viaOption<0x100D>},
    {"FfcHw", viaOption<0x100E>},
    {"OffsetX", putRoiMember<0>},
    {"OffsetY", putRoiMember<1>},
    {"Width", putRoiMember<2>},
    {"Height", putRoiMember<3>},
};

} // namespace

HRESULT BaseImpl::put_Int(const char* name, int value) {
    const char* tag = "put_Int";
    if (!name) return ZECAM_E_INVALIDARG;
    if (!*name) {
        ZLOG_E("%s: invalidarg, %s", tag, name);
        return ZECAM_E_INVALIDARG;
    }
    for (const PutRow& row : kPutRows)
        if (FoldEqual(row.name, name)) return row.put(*this, value);

    uint32_t index = 0;
    bool digits = false;
    auto indexed = [&](const char* stem) { return FeatureIndexed(stem, name, true, &index, &digits); };
    if (indexed("SequencerExposureTime"))
        return put_Option(indexedId(kOptionSequencerExposureTime, digits ? index : m_selectedSequencer),
                          value);
    if (indexed("SequencerGain"))
        return put_Option(indexedId(kOptionSequencerGain, digits ? index : m_selectedSequencer), value);
    if (indexed("EventHardware"))
        return put_Option(indexedId(kOptionEventHardware, digits ? index : m_selectedHwEvent), value);
    if (indexed("TimedTriggerHigh"))
        return putTimedTrigger(*this, digits ? index : m_selectedTimedTrigger, value, true);
    if (indexed("TimedTriggerLow"))
        return putTimedTrigger(*this, digits ? index : m_selectedTimedTrigger, value, false);
    if (indexed("MotorPos")) return put_Option(indexedId(kOptionMotorPos, index), value);

    if (const IoLineCommand* c = FindIoLineCommand(name, true, &index, &digits))
        return IoControl(digits ? index : static_cast<unsigned>(m_selectedLine), c->code, value, nullptr);

    if (FeatureHasPrefix("FrameGrabber:", name)) {
        // The frame-grabber rows share the two model bits that also mark them as having no bandwidth.
        if (!(mflags(*this) & kModelNoBandwidth) || !m_cam) return ZECAM_E_NOTIMPL;
        return m_cam->bPutFrameGrabberInt(name, value);
    }
    if (IsReadOnlyFeature(name)) {
        ZLOG_D("%s: notimpl, %s", tag, name);
        return ZECAM_E_NOTIMPL;
    }
    ZLOG_E("%s: invalidarg, %s", tag, name);
    return ZECAM_E_INVALIDARG;
}

} // namespace zecam
