// Integer features read by name (get_Int). A call runs two stages: the support check (a feature the
// camera lacks answers 0x80004001 whatever the out pointer, so a null out pointer makes the call a
// support query), then the read. Names that no row reads go to the range tables. Where an option id or
// a typed export reads the same value, the row routes there.
#include "device/baseimpl.h"

#include "api/core/dllcfg.h"
#include "api/core/log.h"
#include "device/ifilterwheel.h"
#include "device/optionhandlers.h"
#include "device/optiontables.h"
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
#include <vector>

namespace zecam {

namespace {

using GetFn = HRESULT (*)(BaseImpl&, int*);
using CondFn = bool (*)(const BaseImpl&);

// The model flags, or 0 when no model is attached. A zero makes every flag test in model<> fail,
// so a read that sits behind such a support check may use m_model without testing it again. Tests
// for an absent flag work the other way: without a model they pass.
uint64_t mflags(const BaseImpl& d) {
    return d.m_model ? d.m_model->flag : 0;
}
// The camera's feature flags, or 0 without a camera. As with the model flags, a read behind a
// passed feature<> check can rely on m_cam being set, which readClimate and the "GainMode" row do.
uint64_t feats(const BaseImpl& d) {
    return d.m_cam ? d.m_cam->GetFeatureFlags() : 0;
}
// True when the pipeline exists and its gain can actually vary. The comparison is strict, so a
// minimum of 100 with a maximum of 100 counts as no gain range. The support rows for gain and the
// automatic exposure limits in answerAtOnce both depend on it.
bool gainRange(const BaseImpl& d) {
    return d.m_pl && d.m_pl->MinGain() < d.m_pl->MaxGain();
}
// Stores the value and reports success in one expression, so that a table row can be a single
// return. It writes without a test, so out must not be null. For rows of kGetRows, get_Int has
// made sure of that; answerAtOnce and readWindow test it themselves.
HRESULT answer(int* out, int v) {
    *out = v;
    return ZECAM_S_OK;
}

// Support condition on the model flags. A mask with several bits passes when at least one of them
// is set, not only when all are.
template <uint64_t bits>
bool model(const BaseImpl& d) {
    return (mflags(d) & bits) != 0;
}
// The same condition on the camera's feature flags instead of the model's.
template <uint64_t bits>
bool feature(const BaseImpl& d) {
    return (feats(d) & bits) != 0;
}
// Passes unless the model is flagged monochrome. Since mflags gives 0 without a model, a device
// with no model counts as colour here.
bool colour(const BaseImpl& d) {
    return !(mflags(d) & ZECAM_MODEL_MONO);
}
// Needs three things at once: a model, a nonzero ioctrol count in it, and the device's own m_io
// object. The "LineSelector" row and the line commands in supported() share this condition.
bool hasIo(const BaseImpl& d) {
    return d.m_model && d.m_model->ioctrol && d.m_io;
}

// One row of the support table: the name, whether its "Min", "Max" and "Def" forms pass the same
// check, and the condition for reading it.
struct SupportRow {
    // Compared through rangeKey, which also recognises the range forms of the name.
    const char* name;
    // When false, a range form of the name skips this row and the search goes on, so it can still
    // end up as an unknown name, which passes.
    bool forms;
    // Works on a const device and gives only yes or no; supported() turns the answer into a result
    // code.
    CondFn ok;
};

// Searched from the top by supported(), and the first row that accepts the name decides. A name
// that has no row, and that the later tests in supported() don't claim, passes as supported. A new
// camera-dependent feature therefore needs a row here, or its read must check for itself. Several
// reads in kGetRows use m_model or m_cam without a test because the condition here has already
// proved them present; loosening such a condition means adding the test to the read.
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
         // Without a camera the list stays as constructed, so the "not supported" answer rests on
         // a fresh NameList having a count of 0.
         NameList l;
         if (d.m_cam) d.m_cam->GetBinValues(l);
         return l.count != 0;
     }},
    {"BinningMode", true,
     [](const BaseImpl& d) {
         // The binning mode is tied to the list of bin values, not to the list of methods: a
         // camera that offers no bin values has no binning mode either.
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
    {"Uptime", false, feature<kFeatOpenErrorCode>},
    {"EventHardware", false, model<kModelHwEvents>},
    {"EventHardwareSelector", false, model<kModelHwEvents>},
    {"Heartbeat", true, model<kModelHwEvents>},
    {"LowNoise", true, model<ZECAM_MODEL_LOW_NOISE>},
    {"Denoise", true, feature<kFeatDenoise>},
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
         // Precise frame rate alone isn't enough, as kModelNoBandwidth takes the feature away
         // again. The same flag is what lets the "FrameGrabber:" names through in supported().
         return (mflags(d) & ZECAM_MODEL_PRECISE_FRAMERATE) && !(mflags(d) & kModelNoBandwidth);
     }},
    {"AcquisitionFrameRate", true, model<ZECAM_MODEL_PRECISE_FRAMERATE>},
    {"MaxFrameRate", false, model<ZECAM_MODEL_PRECISE_FRAMERATE>},
    {"MinFrameRate", false, model<ZECAM_MODEL_PRECISE_FRAMERATE>},
    {"DumpCfg", true, [](const BaseImpl& d) { return d.m_cfg && d.m_cfg->tree; }},
    {"AntiShutter", true, feature<kFeatAntiShutter>},
    {"HighFullwell", true, model<kModelHighFullwell>},
    {"LowPowerConsumption", true, feature<kFeatLowPower>},
    {"LowPowerExpoTime", true, [](const BaseImpl& d) { return d.m_model && d.m_model->lowpowertime; }},
    {"ZeroOffset", true,
     [](const BaseImpl& d) { return (d.m_model && d.m_model->zerooffset) || (feats(d) & kFeatZeroOffset); }},
    {"ReadoutMode", true, feature<kFeatReadoutMode>},
    {"TriggerCancelMode", true, feature<kFeatTriggerCancel>},
    {"MechanicalShutter", true, feature<kFeatMechanicalShutter>},
    {"GlobalReset", true, feature<kFeatGlobalReset>},
    {"OverClock", true, [](const BaseImpl& d) { return d.m_cam && d.m_cam->GetMaxOverclock(); }},
    {"BitRange", true, feature<kFeatBitRange>},
    {"ResetSeqTimestamp", true, feature<kFeatSeqReset>},
    {"ModeSeqTimestamp", true, feature<kFeatSeqTimestamp>},
    {"TimedTriggerNum", true, feature<kFeatTimedTrigger>},
    {"TimedTriggerSelector", true, feature<kFeatTimedTrigger>},
    {"TimedTriggerHigh", true, feature<kFeatTimedTrigger>},
    {"TimedTriggerLow", true, feature<kFeatTimedTrigger>},
    {"Taillight", true, feature<kFeatTaillight>},
    {"CDS", true, feature<kFeatCds>},
    {"BlackLevelAutoAdjust", true, feature<kFeatAutoBlackLevel>},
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
         // Supported when the camera lists at least one lane setting. The "LaneMax" read fills the
         // same list and answers its count, so after this check it is at least 1 as long as the
         // list stays the same.
         LaneList l;
         if (d.m_cam) d.m_cam->GetLaneList(l);
         return l.count != 0;
     }},
    {"AntiBlooming", true, [](const BaseImpl& d) { return d.m_model && d.m_model->AntiBloomingMax; }},
    {"DefectHw", true, feature<kFeatDefectHw>},
    {"FrameInterval", true, [](const BaseImpl& d) { return d.m_model && d.m_model->FrameIntervalMax; }},
    {"UsmSelect", false, feature<kFeatUsmInCamera>},
    {"OperationMode", true, [](const BaseImpl& d) { return d.m_model && d.m_model->operationmode; }},
    {"TDITriggerMode", true, [](const BaseImpl& d) { return d.m_model && d.m_model->tditriggermode; }},
    {"TDIStage", true, [](const BaseImpl& d) { return d.m_model && d.m_model->tdistage; }},
    {"FilterWheelPosition", false, [](const BaseImpl& d) { return d.m_filterWheel != nullptr; }},
    {"FilterWheelSlot", false, [](const BaseImpl& d) { return d.m_filterWheel != nullptr; }},
    {"LineSelector", false, hasIo},
    {"ChamberHumidity", false, feature<kFeatChamberHT>},
    {"ChamberTemperature", false, feature<kFeatChamberHT>},
    {"EnvironmentHumidity", false, feature<kFeatEnvironmentHT>},
    {"EnvironmentTemperature", false, feature<kFeatEnvironmentHT>},
    {"GainMode", false, feature<kFeatGainModes>},
    {"OutputFormatStill", false,
     [](const BaseImpl& d) { return d.m_model && (d.m_model->still + d.m_model->stillnum); }},
};

// The HDR names share one condition.
bool hdrSupported(const BaseImpl& d) {
    // The pipeline may be absent, so each use of b below is guarded.
    const PlBase* b = d.m_pl;
    // A model counts as capable through its flag, or because the pipeline holds a nonzero K, B or
    // threshold. With no flag and all three at 0 the answer is no, even if the camera has the
    // feature bit.
    const bool capable = (mflags(d) & ZECAM_MODEL_CG_HDR) || (b && (b->hdrK || b->hdrB || b->hdrThreshold));
    // Capability is only half of the condition: the camera must also report kFeatHdrKB.
    return capable && (feats(d) & kFeatHdrKB);
}

// The reads of windows (0 automatic exposure, 1 white balance, 2 black balance): left, top, width,
// height; answered in the support check.
HRESULT readWindow(BaseImpl& d, int window, int member, int* out) {
    // Decided before the getter runs, so a monochrome model gives the same answer with or without
    // an out pointer.
    if (window == 1 && (mflags(d) & ZECAM_MODEL_MONO)) return ZECAM_E_NOTIMPL;
    ::RECT r{};
    const HRESULT hr = window == 0   ? d.get_AEAuxRect(&r)
                       : window == 1 ? d.get_AWBAuxRect(&r)
                                     : d.get_ABBAuxRect(&r);
    // The getter's failure comes before the null test. A caller probing with a null pointer thus
    // sees the getter's own error if there is one, and the pointer error only when the window can
    // be read.
    if (hr < 0) return hr;
    if (!out) return ZECAM_E_POINTER;
    // The rectangle stores edges, while the names ask for sizes. With left 100 and right 740 the
    // width is 640. All four values are built and member selects one.
    const int v[] = {r.left, r.top, r.right - r.left, r.bottom - r.top};
    return answer(out, v[member]);
}

// Names answered in the support check, before the out pointer is looked at; -2 when name is none of
// them.
constexpr HRESULT kNotAnswered = -2;
// Runs first in get_Int, ahead of the support table. Each name handled here has its own rule for a
// null out pointer, so each branch must test out before writing. Some branches give their answer
// purely in the return code and leave out untouched.
HRESULT answerAtOnce(BaseImpl& d, const char* name, int* out) {
    // The order matters: the position is split into window and member below, so there must be four
    // names per window, in the window order of readWindow and with offsets before sizes.
    static const char* const kWindows[] = {"AEOffsetX",  "AEOffsetY",  "AEWidth",  "AEHeight",
                                           "AWBOffsetX", "AWBOffsetY", "AWBWidth", "AWBHeight",
                                           "ABBOffsetX", "ABBOffsetY", "ABBWidth", "ABBHeight"};
    // Dividing by 4 gives the window and the remainder gives the member. "AWBWidth" is at position
    // 6, so 6 / 4 = 1 selects white balance and 6 % 4 = 2 selects the width.
    for (int k = 0; k < 12; ++k)
        if (FoldEqual(kWindows[k], name)) return readWindow(d, k / 4, k % 4, out);
    // Must stay in step with the array v below, which is indexed by the same k.
    static const char* const kAeLimits[] = {"AETimeMax", "AETimeMin", "AEGainMax", "AEGainMin"};
    for (int k = 0; k < 4; ++k) {
        if (!FoldEqual(kAeLimits[k], name)) continue;
        // A null pointer gets success here, unlike the windows above and the names of the read
        // table, which answer with a pointer error. It comes before the pipeline test, so the
        // query succeeds even without a pipeline.
        if (!out) return ZECAM_S_OK;
        if (!d.m_pl) return ZECAM_E_UNEXPECTED;
        // When the gain can't vary, both gain limits are answered as 100 instead of the stored
        // ones. The two time limits are not affected by this.
        const bool range = gainRange(d);
        const int v[] = {static_cast<int>(d.m_pl->aeMaxTime), static_cast<int>(d.m_pl->aeMinTime),
                         range ? d.m_pl->aeMaxGain : 100, range ? d.m_pl->aeMinGain : 100};
        return answer(out, v[k]);
    }
    // These names have nothing to read. The answer is the same for every camera and out is never
    // written, so it tells nothing about whether the camera has the function.
    if (FoldEqual("DeviceReset", name) || FoldEqual("Factory", name) || FoldEqual("ResetSensor", name))
        return ZECAM_E_INVALIDARG;
    // The range forms of the name are accepted too. The result code only separates cameras that
    // have the feature (invalid argument) from those that don't (not implemented); no value is
    // delivered either way.
    if (rangeKey("FpncHw", name, false))
        return (feats(d) & kFeatFpncHw) ? ZECAM_E_INVALIDARG : ZECAM_E_NOTIMPL;
    // A pure support query: success means the camera has the feature, and out is left as it was
    // even when it is not null.
    if (rangeKey("Reload", name, false)) return (feats(d) & kFeatSensorReload) ? ZECAM_S_OK : ZECAM_E_NOTIMPL;
    // The camera's reply becomes the return value itself and out isn't used. A caller has to look
    // at the result code, not at the variable it passed.
    if (FoldEqual("EEPROMSize", name)) return d.m_cam ? d.m_cam->GetEEPROMSize() : ZECAM_E_UNEXPECTED;
    // Set by the accessories that loaded a configuration block from their own EEPROM at open.
    if (FoldEqual("EEPROMCfg", name)) return d.m_pl && d.m_pl->eepromCfgLoaded ? ZECAM_S_OK : ZECAM_E_NOTIMPL;
    if (FoldEqual("Pause", name)) {
        // No support condition applies to this name, so a null pointer can only be an error.
        if (!out) return ZECAM_E_POINTER;
        return answer(out, d.m_paused.load());
    }
    if (FoldEqual("OutputFormat", name)) {
        if (!out) return ZECAM_E_POINTER;
        const char* text = nullptr;
        // The configuration decides first, with raw2 taking precedence when both flags are set.
        // Only when neither is set is the text of the "RGB" option asked for, and a failure there
        // is treated as no text.
        if (d.m_cfg && d.m_cfg->raw2)
            text = "RAW2";
        else if (d.m_cfg && d.m_cfg->raw)
            text = "RAW";
        else if (d.get_StrPtr("RGB", &text) < 0)
            text = nullptr;
        // Starts at 0 so that a device without any format text still answers with a defined value.
        // The result of the parse isn't looked at, so this call always ends in success.
        int v = 0;
        if (text) ParseOptionValue("OutputFormat", text, &v);
        return answer(out, v);
    }
    // This value is negative like a real failure, so a caller has to compare against it before
    // testing the sign.
    return kNotAnswered;
}

// The support check: 0x80004001 for a feature the camera lacks, else 0 (also for names it does not
// know).
HRESULT supported(BaseImpl& d, const char* name) {
    for (const SupportRow& row : kSupport) {
        // A result of 0 means the name doesn't belong to the row, and a value above 1 means one of
        // its range forms.
        const int form = rangeKey(row.name, name, false);
        // A row without forms must not decide for them. A maximum asked of "SensorTemperature",
        // for example, skips that row, finds no other and is passed on as unknown, to be settled
        // by the reads.
        if (form == 0 || (form > 1 && !row.forms)) continue;
        // Ends the search. A second row for the same name further down would never be consulted.
        return row.ok(d) ? ZECAM_S_OK : ZECAM_E_NOTIMPL;
    }
    static const char* const kHdr[] = {"HdrThreshold", "HdrK", "HdrB"};
    // The range forms of all three names follow the same condition as the plain ones. "HdrKB" is
    // tested separately below because it is accepted only as a whole name, without forms.
    for (const char* base : kHdr)
        if (rangeKey(base, name, false)) return hdrSupported(d) ? ZECAM_S_OK : ZECAM_E_NOTIMPL;
    if (FoldEqual("HdrKB", name)) return hdrSupported(d) ? ZECAM_S_OK : ZECAM_E_NOTIMPL;
    // Only the prefix is examined, so every name behind it passes on such a model. Whether the
    // particular name exists is left to the camera when get_Int reads it.
    if (FeatureHasPrefix("FrameGrabber:", name))
        return (mflags(d) & kModelNoBandwidth) ? ZECAM_S_OK : ZECAM_E_NOTIMPL;
    uint32_t line = 0;
    bool digits = false;
    // The line number and the digits flag are required by the lookup but not used here; the check
    // applies to the command as such, whichever line is meant.
    if (const IoLineCommand* c = FindIoLineCommand(name, false, &line, &digits)) {
        if (!hasIo(d)) return ZECAM_E_NOTIMPL;
        // Having I/O lines isn't enough: the code of this command must also be offered under the
        // camera's feature flags.
        if (!IoCodeOffered(static_cast<int>(c->code), feats(d))) return ZECAM_E_NOTIMPL;
    }
    return ZECAM_S_OK;
}

template <typename T, HRESULT (BaseImpl::*get)(T*)>
HRESULT viaTyped(BaseImpl& d, int* out) {
    // The getter writes into a variable of its own type. Handing it the caller's int directly
    // would be wrong for narrower types such as unsigned short, where only part of the int would
    // be filled.
    T v{};
    const HRESULT hr = (d.*get)(&v);
    // On failure the caller's variable keeps its old value. Success codes other than 0 count as
    // success and are returned unchanged.
    if (hr >= 0) *out = static_cast<int>(v);
    return hr;
}

// A value of the pipeline's settings block (0x8000ffff without a pipeline).
template <typename F>
HRESULT fromPipe(BaseImpl& d, int* out, F read) {
    // Taken before the pipeline pointer is fetched and held until the function returns, so the
    // pointer and the value read through it belong to one locked section. The read function should
    // therefore stay short and must not depend on taking the same lock again.
    const auto settings = d.lockSettings();
    PipeLineBase* pl = d.m_pl ? d.m_pl->Pipeline() : nullptr;
    if (!pl) return ZECAM_E_UNEXPECTED;
    return answer(out, read(*pl));
}

// The full frame (the current resolution over the hardware bin factors) and the region of interest.
void frameAndRoi(const BaseImpl& d, int& fw, int& fh, CamRect& roi) {
    // Both outputs get a defined value even when something is absent: the size stays 0 x 0 without
    // a pipeline, and the region is a default CamRect without a camera.
    fw = fh = 0;
    if (d.m_pl) d.m_pl->BinnedFrameSize(fw, fh);
    roi = d.m_cam ? d.m_cam->m_roi : CamRect{};
}
template <bool height>
HRESULT readRoiSize(BaseImpl& d, int* out) {
    int fw = 0, fh = 0;
    CamRect r;
    frameAndRoi(d, fw, fh, r);
    // A rectangle of four zeros stands for no region. Without this test its size of 0 would be
    // smaller than the frame and would be answered as the width.
    const bool set = r.left || r.top || r.right || r.bottom;
    // The region counts when it is smaller than the frame in at least one direction. With a 1920 x
    // 1080 frame and a region 1920 wide and 540 high, the width is 1920 and the height 540. A
    // region at least as large as the frame in both directions gives the frame size.
    if (set && (r.right - r.left < fw || r.bottom - r.top < fh))
        return answer(out, height ? r.bottom - r.top : r.right - r.left);
    return answer(out, height ? fh : fw);
}

// The minimum (0), maximum (1) or default (2) of the analog gain, as get_ExpoAGainRange reports them.
template <int which>
HRESULT readGainRange(BaseImpl& d, int* out) {
    // The getter always delivers all three, and which selects one. The "SequencerGain" range names
    // use the same function, so they report the same limits as the plain gain.
    unsigned short range[3] = {};
    const HRESULT hr = d.get_ExpoAGainRange(&range[0], &range[1], &range[2]);
    return hr < 0 ? hr : answer(out, range[which]);
}
// The same for the exposure time.
template <int which>
HRESULT readExpoRange(BaseImpl& d, int* out) {
    // Works like readGainRange but with unsigned values, converted to int at the end. The
    // sequencer's exposure range names are also routed here.
    unsigned range[3] = {};
    const HRESULT hr = d.get_ExpTimeRange(&range[0], &range[1], &range[2]);
    return hr < 0 ? hr : answer(out, static_cast<int>(range[which]));
}
// The cooler target limits: the configuration source's when set (above -273.1 degC), else the model's.
template <int which>
HRESULT readTecLimit(BaseImpl& d, int* out) {
    // The unit is a tenth of a degree, so -2731 is the mark for "not set", and it also stands in
    // when there is no configuration. Each limit is judged on its own: a configured minimum of
    // -300 is used while an unset maximum still comes from the model.
    const int32_t cfg[] = {d.m_cfg ? d.m_cfg->MinTecTarget : -2731, d.m_cfg ? d.m_cfg->MaxTecTarget : -2731,
                           d.m_cfg ? d.m_cfg->DefTecTarget : -2731};
    // Needs a model. The "TECTarget" support row covers its range forms and requires a model flag,
    // so these names never arrive here without one.
    const int32_t own[] = {d.m_model->mintectarget, d.m_model->maxtectarget, d.m_model->deftectarget};
    return answer(out, cfg[which] > -2731 ? cfg[which] : own[which]);
}
// A pair of 16-bit sensor readings (temperature first, humidity second) of the chamber or environment.
template <bool environment, int which>
HRESULT readClimate(BaseImpl& d, int* out) {
    // The camera fills both values in one call and which picks one. m_cam needs no test because
    // the support rows for these four names require a feature bit, which is 0 without a camera.
    uint16_t pair[2] = {};
    const HRESULT hr = environment ? d.m_cam->bGetEnvironmentHT(pair) : d.m_cam->bGetChamberHT(pair);
    return hr < 0 ? hr : answer(out, pair[which]);
}
// A transport reading into the out value.
template <HRESULT (Cam::*get)(int*)>
HRESULT fromCam(BaseImpl& d, int* out) {
    // The out pointer goes straight to the camera, so what it holds after a failure is up to that
    // method.
    return d.m_cam ? (d.m_cam->*get)(out) : ZECAM_E_UNEXPECTED;
}

// A row is one of two kinds: either get is set and does the read, or get is null and option names
// the value. get_Int and GetIntOptionIds both tell them apart by get alone, so a row with a null
// get must carry a valid option id.
struct GetRow {
    const char* name;
    GetFn get;           // null: the reading of the option below
    unsigned option = 0; // the option id that the name stands for
};

// A name that stands for an option id: get_Int answers as get_Option.
constexpr GetRow readsOption(const char* name, unsigned option) {
    return {name, nullptr, option};
}

// Searched from the top for the whole name, after the support check and with a non-null out
// pointer, so the functions may write without testing it. Range forms appear only where the value
// comes from the device or the model; the others fall through to getRangeCfg. An entry here takes
// precedence over the numbered names and the range tables, so adding one changes where an existing
// name is answered.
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
         // A configuration whose tempTint is 0 turns the feature off. Without a configuration the
         // read goes ahead.
         if (d.m_cfg && d.m_cfg->tempTint == 0) return ZECAM_E_NOTIMPL;
         int temp = 0, tint = 0;
         // The getter gives temperature and tint together, so both variables are needed although
         // only one is answered.
         const HRESULT hr = d.get_TempTint(&temp, &tint);
         return hr < 0 ? hr : answer(o, temp);
     }},
    {"Tint",
     [](BaseImpl& d, int* o) -> HRESULT {
         // The same switch as for "Temp", so that the pair is either readable as a whole or not at
         // all.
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
    readsOption("AEThreshold", ZECAM_OPTION_AEThreshold),
    readsOption("AEThldTrigger", ZECAM_OPTION_AEThldTrigger),
    readsOption("AEDampTime", ZECAM_OPTION_AEDampTime),
    readsOption("AEDampGain", ZECAM_OPTION_AEDampGain),
    readsOption("AEPeak", ZECAM_OPTION_AEPeak),
    readsOption("AEPolicy", ZECAM_OPTION_AEPolicy),
    readsOption("AEOverPolicy", ZECAM_OPTION_AEOverPolicy),
    readsOption("AEConv", ZECAM_OPTION_AEConv),
    readsOption("AETrigger", ZECAM_OPTION_AETrigger),
    {"HZ",
     [](BaseImpl& d, int* o) -> HRESULT {
         const HRESULT hr = viaTyped<int, &BaseImpl::get_HZ>(d, o);
         // Only this one error becomes a 0 with success. Other failures reach the caller
         // unchanged.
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
    readsOption("WbGain", ZECAM_OPTION_WbGain),
    readsOption("ColorMatix", ZECAM_OPTION_Colormatix),
    readsOption("AwbContinuous", ZECAM_OPTION_AwbContinuous),
    {"Negative", viaTyped<int, &BaseImpl::get_Negative>},
    readsOption("Linear", ZECAM_OPTION_Linear),
    readsOption("ToneMapping", ZECAM_OPTION_ToneMapping),
    readsOption("PseudoColorStart", ZECAM_OPTION_PseudoColorStart),
    readsOption("PseudoColorEnd", ZECAM_OPTION_PseudoColorEnd),
    readsOption("PseudoColorEnable", ZECAM_OPTION_PseudoColorEnable),
    readsOption("Rotate", ZECAM_OPTION_Rotate),
    {"HFlip", viaTyped<int, &BaseImpl::get_HFlip>},
    {"ReverseX", viaTyped<int, &BaseImpl::get_HFlip>},
    {"VFlip", viaTyped<int, &BaseImpl::get_VFlip>},
    {"ReverseY", viaTyped<int, &BaseImpl::get_VFlip>},
    readsOption("UpsizeDown", ZECAM_OPTION_UpsideDown),
    readsOption("ByteOrder", ZECAM_OPTION_ByteOrder),
    readsOption("RGB", ZECAM_OPTION_RGB),
    readsOption("Raw", ZECAM_OPTION_Raw),
    {"OutputFormatStill",
     [](BaseImpl& d, int* o) -> HRESULT {
         // A format that was never set is an error, not a 0, so the caller can tell it from a
         // stored format of 0.
         if (!d.m_pl || !d.m_pl->stillFormatSet) return ZECAM_E_UNEXPECTED;
         return answer(o, d.m_pl->stillFormat);
     }},
    readsOption("PixelFormat", ZECAM_OPTION_PixelFormat),
    readsOption("BitDepth", ZECAM_OPTION_Bitdepth),
    readsOption("Demosaic", ZECAM_OPTION_Demosaic),
    readsOption("DemosaicVideo", ZECAM_OPTION_DemosaicVideo),
    readsOption("DemosaicStill", ZECAM_OPTION_DemosaicStill),
    readsOption("BlackLevel", ZECAM_OPTION_BlackLevel),
    {"SharpenStrength",
     [](BaseImpl& d, int* o) { return d.m_pl ? answer(o, d.m_pl->usmStrength) : ZECAM_E_UNEXPECTED; }},
    {"SharpenRadius",
     [](BaseImpl& d, int* o) { return d.m_pl ? answer(o, d.m_pl->usmRadius) : ZECAM_E_UNEXPECTED; }},
    {"SharpenThreshold",
     [](BaseImpl& d, int* o) { return d.m_pl ? answer(o, d.m_pl->usmThreshold) : ZECAM_E_UNEXPECTED; }},
    readsOption("DefectPixel", ZECAM_OPTION_DefectPixel),
    {"DynamicDefectDead",
     [](BaseImpl& d, int* o) -> HRESULT {
         // Reads under the settings lock through fromPipe. The only source of this error there is
         // a device without a pipeline, which is then answered as 0.
         const HRESULT hr = fromPipe(d, o, [](PipeLineBase& pl) { return int(pl.Param.defectT1); });
         return hr == ZECAM_E_UNEXPECTED ? answer(o, 0) : hr;
     }},
    {"DynamicDefectHot",
     [](BaseImpl& d, int* o) -> HRESULT {
         // Same handling as "DynamicDefectDead", with the other threshold of the settings block.
         const HRESULT hr = fromPipe(d, o, [](PipeLineBase& pl) { return int(pl.Param.defectT2); });
         return hr == ZECAM_E_UNEXPECTED ? answer(o, 0) : hr;
     }},
    readsOption("LowNoise", ZECAM_OPTION_LowNoise),
    readsOption("ConversionGain", ZECAM_OPTION_ConversionGain),
    readsOption("CG", ZECAM_OPTION_ConversionGain),
    // The value of "AntiShutter", under this spelling and without its support check.
    {"AntiShuter",
     [](BaseImpl& d, int* o) {
         // Unlike the two dynamic defect values, a device without a pipeline gets the error here
         // and not a 0.
         return fromPipe(d, o, [](PipeLineBase& pl) { return int(pl.Param.antiShutter); });
     }},
    readsOption("FFCStatus", ZECAM_OPTION_FFC),
    readsOption("DFCStatus", ZECAM_OPTION_DFC),
    readsOption("FPNCStatus", ZECAM_OPTION_FPNC),
    {"FFCEnable",
     [](BaseImpl& d, int* o) -> HRESULT {
         int s = 0;
         const HRESULT hr = d.get_Option(ZECAM_OPTION_FFC, &s);
         // Only the low byte counts and only the value 1 reads as enabled. A status of 0x0201
         // gives 1 and 0x0202 gives 0. The upper bits are available through "FFCStatus", which
         // answers the whole number.
         return hr < 0 ? hr : answer(o, (s & 0xFF) == 1 ? 1 : 0);
     }},
    {"DFCEnable",
     [](BaseImpl& d, int* o) -> HRESULT {
         int s = 0;
         const HRESULT hr = d.get_Option(ZECAM_OPTION_DFC, &s);
         // The same reduction of the DFC status to 0 or 1.
         return hr < 0 ? hr : answer(o, (s & 0xFF) == 1 ? 1 : 0);
     }},
    {"FPNCEnable",
     [](BaseImpl& d, int* o) -> HRESULT {
         int s = 0;
         const HRESULT hr = d.get_Option(ZECAM_OPTION_FPNC, &s);
         // The same reduction of the FPNC status to 0 or 1.
         return hr < 0 ? hr : answer(o, (s & 0xFF) == 1 ? 1 : 0);
     }},
    readsOption("HdrKB", ZECAM_OPTION_HdrKB),
    {"HdrK", [](BaseImpl& d, int* o) { return d.m_pl ? answer(o, d.m_pl->hdrK) : ZECAM_E_UNEXPECTED; }},
    {"HdrB", [](BaseImpl& d, int* o) { return d.m_pl ? answer(o, d.m_pl->hdrB) : ZECAM_E_UNEXPECTED; }},
    {"HdrKDef",
     [](BaseImpl& d, int* o) { return d.m_pl ? answer(o, d.m_pl->hdrDefaults[0]) : ZECAM_E_UNEXPECTED; }},
    {"HdrBDef",
     [](BaseImpl& d, int* o) { return d.m_pl ? answer(o, d.m_pl->hdrDefaults[1]) : ZECAM_E_UNEXPECTED; }},
    {"HdrThresholdDef",
     [](BaseImpl& d, int* o) { return d.m_pl ? answer(o, d.m_pl->hdrDefaults[2]) : ZECAM_E_UNEXPECTED; }},
    readsOption("HdrThreshold", ZECAM_OPTION_HdrThreshold),
    {"Preset", [](BaseImpl& d, int* o) { return answer(o, static_cast<int>(d.presetCount())); }},

    // Device and acquisition.
    {"ResolutionMin", [](BaseImpl&, int* o) { return answer(o, 0); }},
    {"ResolutionMax",
     [](BaseImpl& d, int* o) { return answer(o, d.m_model ? static_cast<int>(d.m_model->preview) : 0); }},
    {"ResolutionDef", [](BaseImpl& d, int* o) { return answer(o, d.m_model ? d.m_model->defres : 0); }},
    {"SensorWidth",
     [](BaseImpl& d, int* o) {
         // The first resolution entry is read only when preview is nonzero; otherwise, or without
         // a model, the answer is 0.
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
         // The region is fetched along with the frame but ignored: the maximum is the binned
         // frame, whatever region is active.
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
         // The camera is used without a test, since the "Binning" support row passes only when a
         // camera listed some bin values. The answer is the number of those values.
         d.m_cam->GetBinValues(l);
         return answer(o, l.count);
     }},
    {"BinningModeMax",
     [](BaseImpl& d, int* o) -> HRESULT {
         NameList l;
         // Counts the methods, while "BinningMax" counts the values; the two lists come from
         // separate camera calls.
         d.m_cam->GetBinMethods(l);
         return answer(o, l.count);
     }},
    readsOption("DigitalBinning", ZECAM_OPTION_DigitalBinning),
    {"Mode", viaTyped<int, &BaseImpl::get_Mode>},
    {"Speed",
     [](BaseImpl& d, int* o) -> HRESULT {
         // A model with no speed levels above 0 is refused before the typed getter is asked.
         if (!d.m_model || d.m_model->maxspeed < 1) return ZECAM_E_UNEXPECTED;
         return viaTyped<unsigned short, &BaseImpl::get_Speed>(d, o);
     }},
    {"SpeedMax", [](BaseImpl& d, int* o) { return answer(o, d.m_model ? int(d.m_model->maxspeed) : 0); }},
    {"SpeedDef", [](BaseImpl& d, int* o) { return answer(o, d.m_model ? d.m_model->defspeed : 0); }},
    readsOption("Framerate", ZECAM_OPTION_Framerate),
    readsOption("MaxFrameRate", ZECAM_OPTION_MaxPreciseFramerate),
    readsOption("AcquisitionFrameRateMax", ZECAM_OPTION_MaxPreciseFramerate),
    readsOption("MinFrameRate", ZECAM_OPTION_MinPreciseFramerate),
    readsOption("AcquisitionFrameRateMin", ZECAM_OPTION_MinPreciseFramerate),
    readsOption("AcquisitionFrameRate", ZECAM_OPTION_PreciseFramerate),
    readsOption("Bandwidth", ZECAM_OPTION_Bandwidth),
    readsOption("FrontDequeCurrent", ZECAM_OPTION_FrontDequeCurrent),
    readsOption("BackDequeCurrent", ZECAM_OPTION_BackDequeCurrent),
    readsOption("FrontDequeLength", ZECAM_OPTION_FrontDequeLength),
    readsOption("BackDequeLength", ZECAM_OPTION_BackDequeLength),
    readsOption("FrontFull", ZECAM_OPTION_FrontFull),
    readsOption("BackFull", ZECAM_OPTION_BackFull),
    readsOption("DropFrame", ZECAM_OPTION_DropFrame),
    readsOption("CallbackThread", ZECAM_OPTION_CallbackThread),
    readsOption("Histogram", ZECAM_OPTION_Histogram),
    readsOption("NoFrameTimeout", ZECAM_OPTION_NoFrameTimeout),
    readsOption("NoPacketTimeout", ZECAM_OPTION_NoPacketTimeout),
    readsOption("DumpCfg", ZECAM_OPTION_DumpCfg),
    readsOption("ThreadPriority", ZECAM_OPTION_ThreadPriority),
    readsOption("MultiThread", ZECAM_OPTION_Multithread),
    {"RealTime", viaTyped<int, &BaseImpl::get_RealTime>},
    readsOption("DdrDepth", ZECAM_OPTION_DdrDepth),
    readsOption("ImagePtrRaw", ZECAM_OPTION_ImagePtrRaw),
    readsOption("ImagePtrBoth", ZECAM_OPTION_ImagePtrBoth),
    readsOption("TriggerMode", ZECAM_OPTION_TriggerMode),
    readsOption("TimedTriggerNum", ZECAM_OPTION_TimedTriggerNum),
    readsOption("SequencerNumber", ZECAM_OPTION_SequencerNumber),
    readsOption("SequencerMode", ZECAM_OPTION_SequencerMode),
    readsOption("Heartbeat", ZECAM_OPTION_Heartbeat),
    readsOption("HighFullwell", ZECAM_OPTION_HighFullwell),
    readsOption("LowPowerConsumption", ZECAM_OPTION_LowPowerConsumption),
    readsOption("ReadoutMode", ZECAM_OPTION_ReadoutMode),
    readsOption("TriggerCancelMode", ZECAM_OPTION_TriggerCancelMode),
    readsOption("MechanicalShutter", ZECAM_OPTION_MechanicalShutter),
    readsOption("GlobalReset", ZECAM_OPTION_GlobalReset),
    readsOption("OverClock", ZECAM_OPTION_OverClock),
    readsOption("BitRange", ZECAM_OPTION_BitRange),
    readsOption("ModeSeqTimestamp", ZECAM_OPTION_ModeSeqTimestamp),
    readsOption("CDS", ZECAM_OPTION_CDS),
    readsOption("Taillight", ZECAM_OPTION_Taillight),
    readsOption("AntiBlooming", ZECAM_OPTION_AntiBlooming),
    readsOption("BlackLevelAutoAdjust", ZECAM_OPTION_BlackLevelAutoAdjust),
    readsOption("ZeroOffset", ZECAM_OPTION_ZeroOffset),
    readsOption("ZeroPadding", ZECAM_OPTION_ZeroPadding),
    {"ShutterTrigger",
     [](BaseImpl& d, int* o) { return d.m_pl ? answer(o, d.m_pl->shutterVariant) : ZECAM_E_UNEXPECTED; }},
    readsOption("DefectHw", ZECAM_OPTION_DefectHw),
    readsOption("Denoise", ZECAM_OPTION_Denoise),
    readsOption("LowPowerExpoTime", ZECAM_OPTION_LowPowerExpoTime),
    readsOption("TestPattern", ZECAM_OPTION_TestPattern),
    readsOption("VoltageBias", ZECAM_OPTION_VoltageBias),
    readsOption("OverclockMax", ZECAM_OPTION_OverclockMax),
    readsOption("ISP", ZECAM_OPTION_ISP),
    readsOption("UsmSelect", ZECAM_OPTION_UsmSelect),
    readsOption("OperationMode", ZECAM_OPTION_OperationMode),
    readsOption("TDITriggerMode", ZECAM_OPTION_TDITriggerMode),
    readsOption("TDIStage", ZECAM_OPTION_TDIStage),
    readsOption("FrameInterval", ZECAM_OPTION_FrameInterval),
    readsOption("FrameIntervalMin", ZECAM_OPTION_FrameIntervalMin),
    readsOption("FrameIntervalMax", ZECAM_OPTION_FrameIntervalMax),
    readsOption("DeviceScanType", ZECAM_OPTION_DeviceScanType),
    {"GainMode", [](BaseImpl& d, int* o) { return answer(o, d.m_cam->m_gainMode); }},
    readsOption("Lane", ZECAM_OPTION_Lane),
    {"LaneMax",
     [](BaseImpl& d, int* o) -> HRESULT {
         LaneList l;
         if (d.m_cam) d.m_cam->GetLaneList(l);
         // The number of lane settings, not a lane number.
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
    readsOption("LineTime", ZECAM_OPTION_LineTime),
    readsOption("LineLength", ZECAM_OPTION_LineLength),
    readsOption("ReadTime", ZECAM_OPTION_ReadTime),
    readsOption("AllExpoTime", ZECAM_OPTION_AllExpoTime),
    readsOption("CameraPeriod", ZECAM_OPTION_CameraPeriod),
    readsOption("GPS", ZECAM_OPTION_GPS),
    readsOption("ExposurePreDelay", ZECAM_OPTION_ExposurePreDelay),
    readsOption("ExposurePostDelay", ZECAM_OPTION_ExposurePostDelay),
    readsOption("LinePreDelay", ZECAM_OPTION_LinePreDelay),
    readsOption("LinePostDelay", ZECAM_OPTION_LinePostDelay),
    readsOption("DigitalGain", ZECAM_OPTION_DigitalGain),
    readsOption("ScanDirection", ZECAM_OPTION_ScanDirection),
    readsOption("UserSet", ZECAM_OPTION_UserSet),
    {"SensorTemperature", viaTyped<short, &BaseImpl::get_Temperature>},
    readsOption("TECEnable", ZECAM_OPTION_TECEnable),
    readsOption("TECTarget", ZECAM_OPTION_TECTarget),
    readsOption("TECTargetRange", ZECAM_OPTION_TECTargetRange),
    readsOption("TECVoltage", ZECAM_OPTION_TecVoltage),
    readsOption("TecVoltageMax", ZECAM_OPTION_TecVoltageMax),
    readsOption("TecVoltageMaxRange", ZECAM_OPTION_TecVoltageMaxRange),
    readsOption("Fan", ZECAM_OPTION_Fan),
    {"FanMax", [](BaseImpl& d, int* o) { return answer(o, d.m_model ? int(d.m_model->maxfanspeed) : 0); }},
    readsOption("Heat", ZECAM_OPTION_Heat),
    readsOption("HeatMax", ZECAM_OPTION_HeatMax),
    readsOption("LightSource", ZECAM_OPTION_LightSource),
    readsOption("LightsourceMax", ZECAM_OPTION_LightsourceMax),
    readsOption("Power", ZECAM_OPTION_Power),
    readsOption("GigeTimeout", ZECAM_OPTION_GigeTimeout),
    readsOption("GvcpTimeout", ZECAM_OPTION_GvcpTimeout),
    readsOption("GvcpRetry", ZECAM_OPTION_GvcpRetry),
    readsOption("GvspWaitPercent", ZECAM_OPTION_GvspWaitPercent),
    readsOption("FilterWheelSlot", ZECAM_OPTION_FilterWheelSlot),
    readsOption("FilterWheelPosition", ZECAM_OPTION_FilterWheelPosition),
    {"FilterWheelSpeed",
     [](BaseImpl& d, int* o) -> HRESULT {
         // No support row covers this name, so the missing wheel has to be reported here with the
         // same code the support check would use.
         if (!d.m_filterWheel) return ZECAM_E_NOTIMPL;
         int speed = 0;
         // Read into a local, so a failing wheel leaves the caller's variable alone.
         const HRESULT hr = d.m_filterWheel->GetSpeed(&speed);
         if (hr < 0) return hr;
         if (!o) return ZECAM_E_POINTER;
         return answer(o, speed);
     }},
    readsOption("FocusPos", ZECAM_OPTION_FocusPos),
    readsOption("AfMode", ZECAM_OPTION_AfMode),
    readsOption("AfStatus", ZECAM_OPTION_AfStatus),
    readsOption("MotorNumber", ZECAM_OPTION_MotorNumber),
    {"LineSelector", [](BaseImpl& d, int* o) { return answer(o, d.m_selectedLine); }},
    readsOption("OpenErrorCode", ZECAM_OPTION_OpenErrorCode),
    {"Hid", [](BaseImpl& d, int* o) { return answer(o, d.m_model ? d.m_model->hid : 0); }},
};

} // namespace

// The stages must keep this order. Names with their own null rule come first, then the support
// check, and only then the test of the out pointer, so that a null pointer still tells a missing
// feature from an existing one. Past that test come the row table, the numbered names, the two
// command groups and finally the range tables.
HRESULT BaseImpl::get_Int(const char* name, int* value) {
    // Both arguments missing reports the pointer error; a missing name alone is an invalid
    // argument.
    if (!name) return value ? ZECAM_E_INVALIDARG : ZECAM_E_POINTER;
    const HRESULT at = answerAtOnce(*this, name, value);
    // Anything but the marker is final, including success without a written value and real
    // failures.
    if (at != kNotAnswered) return at;
    const HRESULT support = supported(*this, name);
    if (support < 0) return support;
    // For a name passed by the support check, a null pointer ends here. A support query therefore
    // sees a pointer error for an available feature and "not implemented" for a lacking one.
    if (!value) return ZECAM_E_POINTER;
    // An empty name is refused before the searches, but after the pointer test, so an empty name
    // with a null pointer gives the pointer error.
    if (!*name) return ZECAM_E_INVALIDARG;

    // The first equal name ends the search, and the row's result is returned even when it is a
    // failure; there is no fallback to the later stages.
    for (const GetRow& row : kGetRows)
        if (FoldEqual(row.name, name)) return row.get ? row.get(*this, value) : get_Option(row.option, value);

    uint32_t index = 0;
    bool digits = false;
    // Shared by the numbered names below. After a match, digits tells whether the name carried its
    // own number in index; if not, most branches use the entry the device has selected at the
    // moment.
    auto indexed = [&](const char* stem) { return FeatureIndexed(stem, name, true, &index, &digits); };
    if (indexed("SequencerExposureTime")) {
        // The number in the name wins over the selected sequencer entry.
        const uint32_t entry = digits ? index : static_cast<uint32_t>(m_selectedSequencer);
        if (entry > 255) return ZECAM_E_INVALIDARG;
        // Entry 0 is the ordinary exposure time, not a stored one. Returning here also keeps the
        // subtraction below from wrapping around.
        if (entry == 0) return viaTyped<unsigned, &BaseImpl::get_ExpoTime>(*this, value);
        // Stored times start at entry 1, so entry 3 is element 2. With two stored times, entry 3
        // gives 2 >= 2 and is refused.
        if (!m_pl || entry - 1 >= m_pl->seqExpoTimes.size()) return ZECAM_E_INVALIDARG;
        return answer(value, static_cast<int>(m_pl->seqExpoTimes[entry - 1]));
    }
    if (indexed("SequencerGain"))
        return options::getSequencerGain(*this, digits ? index : static_cast<uint32_t>(m_selectedSequencer),
                                         value);
    if (indexed("EventHardware")) {
        // The support table has already checked the plain name, but a name with a number isn't
        // matched by that row, so the model flag is tested again for it.
        if (digits && !(mflags(*this) & kModelHwEvents)) return ZECAM_E_NOTIMPL;
        const uint32_t type = digits ? index : static_cast<uint32_t>(m_selectedHwEvent);
        // The event type travels in the low 16 bits of the option id; the mask keeps a larger
        // number from altering the option part.
        return get_Option(ZECAM_OPTION_EventHardware | (type & 0xFFFF), value);
    }
    // Both names run through the same code, and cls later decides which half of the entry is
    // answered.
    for (const unsigned cls : {ZECAM_OPTION_TimedTriggerHigh, ZECAM_OPTION_TimedTriggerLow}) {
        if (!indexed(cls == ZECAM_OPTION_TimedTriggerHigh ? "TimedTriggerHigh" : "TimedTriggerLow")) continue;
        // Tested here as well because the support row covers the plain name and its range forms,
        // not one with a number.
        if (!(feats(*this) & kFeatTimedTrigger)) return ZECAM_E_NOTIMPL;
        const uint32_t entry = digits ? index : static_cast<uint32_t>(m_selectedTimedTrigger);
        // Entries count from 0 here, unlike the sequencer, where 0 has a meaning of its own.
        if (!m_pl || entry >= m_pl->timedTriggers.size()) return ZECAM_E_INVALIDARG;
        const uint64_t e = m_pl->timedTriggers[entry];
        // One 64-bit entry holds both times, the high one in the upper 32 bits. An entry of
        // 0x0000000500000002 gives 5 for "TimedTriggerHigh" and 2 for "TimedTriggerLow".
        return answer(value, static_cast<int>(
                                 static_cast<uint32_t>(cls == ZECAM_OPTION_TimedTriggerLow ? e : e >> 32)));
    }
    if (indexed("MotorPos")) {
        // 20 is the last accepted number. The limit also keeps the index small enough to be
        // combined with the option id below.
        if (index > 20) return ZECAM_E_INVALIDARG;
        return get_Option(ZECAM_OPTION_MotorPos | index, value);
    }

    if (FeatureHasPrefix("FrameGrabber:", name)) {
        if (!m_cam) return ZECAM_E_UNEXPECTED;
        int64_t v = 0;
        // The name is passed on whole, prefix included, so the camera decides which names it
        // knows.
        const HRESULT hr = m_cam->bGetFrameGrabberInt(name, &v);
        // The camera delivers 64 bits but the caller's variable has 32, so a value outside the
        // range of int doesn't survive the conversion. On failure nothing is written.
        if (hr >= 0) *value = static_cast<int>(v);
        return hr;
    }
    // The support check has already confirmed that the lines exist and that the code is offered,
    // so only the line remains to be chosen: the number in the name, or the selected line.
    if (const IoLineCommand* c = FindIoLineCommand(name, false, &index, &digits))
        return IoControl(digits ? index : static_cast<unsigned>(m_selectedLine), c->code, 0, value);
    // The last stage, and so also the one that decides what an entirely unknown name gets.
    return getRangeCfg(*this, name, value);
}

// Collects the ids of the option rows in table order. Ids are not made unique: the conversion gain
// is listed twice because "CG" and "ConversionGain" both stand for it. Options that a row's own
// function reads, or that get_Int composes from a number, are not added by those reads.
std::vector<unsigned> GetIntOptionIds() {
    std::vector<unsigned> ids;
    for (const GetRow& row : kGetRows)
        if (!row.get) ids.push_back(row.option);
    return ids;
}

} // namespace zecam
