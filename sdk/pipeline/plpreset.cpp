// Presets of the controller: a record of the current state (SnapshotPreset), adding a named record
// (SavePreset), reading a stored or the factory record brought into the camera's current limits
// (GetPresetItem), and making a record the camera's state (ApplyPreset).
#include "api/core/cfgkeys.h"
#include "api/core/dllcfg.h"
#include "api/core/log.h"
#include "models/table/featureflags.h"
#include "models/table/modelflags.h"
#include "pipeline/plbase.h"
#include "pipeline/plkeys.h"
#include "pipeline/plstart.h"
#include "pixel/plconfig.h"
#include "settings/implcfg.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>

namespace zecam {

namespace {

// Model flags of the sensor depths that bound the black level, and of the high-full-well option.

constexpr uint8_t kGainModeHdr = 3;
// The HDR formats are one unbroken run of codes, 14 to 18, and IsHdrFormat tests just the two
// ends. A new HDR format outside the run would be taken for an ordinary one by CheckRecordFormat.
constexpr uint8_t kFirstHdrFormat = 14, kLastHdrFormat = 18;
// These two defaults serve the factory record and also replace a stored zero in ClampCoolingAndAe,
// so zero in a record means that no limit was given.
constexpr uint32_t kDefaultAeMaxTime = 350000;
constexpr uint32_t kDefaultAeMaxGain = 500;

bool IsHdrFormat(uint8_t f) {
    return f >= kFirstHdrFormat && f <= kLastHdrFormat;
}

// The lower bound is tested first, so an inverted range still gives one of the two bounds instead
// of undefined behaviour as with std::clamp. Callers that name T convert the arguments to it
// before the comparison.
template <typename T>
T Clamp(T v, T lo, T hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// The black-level limit and the left shift of the model's default, by the first matching depth flag
// from the shallowest.
void BlackLevelOfDepth(uint64_t flags, uint16_t& limit, int& shift) {
    // Each limit is 31 moved left by the shift of the same branch, for example 31 << 4 = 496 at
    // depth 12. A default given on the unshifted scale therefore stays within its limit if it is
    // at most 31 before the shift.
    if (flags & kModelDepth10) {
        limit = 124;
        shift = 2;
    } else if (flags & kModelRaw11) {
        limit = 248;
        shift = 3;
    } else if (flags & kModelDepth12) {
        limit = 496;
        shift = 4;
    } else if (flags & kModelDepth14) {
        limit = 1984;
        shift = 6;
    } else if (flags & kModelDepth16) {
        limit = 7936;
        shift = 8;
    } else {
        limit = 31;
        shift = 0;
    }
}

// The same limit tested from the deepest flag, as the application of a record does: a model with
// several depth flags gets the largest limit there.
uint16_t BlackLevelLimitDeepestFirst(uint64_t flags) {
    // For a model with both the 10 and the 12 flag this returns 496, while BlackLevelOfDepth
    // returns 124 for the same flags. The order of the tests is therefore part of the result and
    // can't be rearranged.
    if (flags & kModelDepth16) return 7936;
    if (flags & kModelDepth14) return 1984;
    if (flags & kModelDepth12) return 496;
    if (flags & kModelRaw11) return 248;
    if (flags & kModelDepth10) return 124;
    return 31;
}

// The configuration overrides the two ends independently, and a configured value below -2730
// counts as not set. With one end overridden the pair can come out inverted, so a caller that
// needs a proper range has to allow for it, as KeepInModelRanges does.
void TecLimits(const PlBase& b, int32_t& low, int32_t& high) {
    low = b.model ? b.model->mintectarget : 0;
    high = b.model ? b.model->maxtectarget : 0;
    if (b.cfg && b.cfg->MinTecTarget >= -2730) low = b.cfg->MinTecTarget;
    if (b.cfg && b.cfg->MaxTecTarget >= -2730) high = b.cfg->MaxTecTarget;
}

// The transport's ROI as a record stores it, or all zero when it has none smaller than the frame.
void RoiOfTransport(const PlBase& b, PresetItem& item) {
    // The zeros are written too when there is no ROI, so a ROI already in the record is replaced
    // and not left behind. The right and bottom edges are exclusive: left 100 and right 740 give a
    // width of 640.
    uint16_t x = 0, y = 0, w = 0, h = 0;
    // RoiPresent has to imply a transport, because b.cam is dereferenced right after it with no
    // test of its own.
    if (b.RoiPresent()) {
        const CamRect& r = b.cam->m_roi;
        x = static_cast<uint16_t>(r.left);
        y = static_cast<uint16_t>(r.top);
        w = static_cast<uint16_t>(r.right - r.left);
        h = static_cast<uint16_t>(r.bottom - r.top);
    }
    setPresetField<uint16_t>(item, kPresetRoiX, x);
    setPresetField<uint16_t>(item, kPresetRoiY, y);
    setPresetField<uint16_t>(item, kPresetRoiWidth, w);
    setPresetField<uint16_t>(item, kPresetRoiHeight, h);
}

// GetEpf fills in the codes that are not available at this resolution, so a hit means refusal.
// With no transport nothing counts as excluded, and no more than eight codes are read whatever the
// count says.
bool FormatExcluded(Cam* cam, uint8_t resolution, uint8_t format) {
    if (!cam) return false;
    PixelFormatList excluded;
    cam->GetEpf(resolution, excluded);
    for (uint16_t i = 0; i < excluded.count && i < 8; ++i)
        if (excluded.code[i] == format) return true;
    return false;
}

// The text is for the log. The six names match the output formats 0 to 5 that GetPresetItem lets
// through, and a larger value from elsewhere reads as "bad" instead of running past the table.
const char* RgbName(uint8_t f) {
    static const char* const kNames[] = {"rgb24", "rgb48", "rgb32", "gray8", "gray16", "rgb64"};
    return f < 6 ? kNames[f] : "bad";
}

} // namespace

// The record is cleared first because many fields below are written just when the model or the
// transport has the feature; the others have to read as zero. The name is left empty for
// SavePreset to fill, and KeepInModelRanges uses the same record unnamed, as the camera's present
// values.
void PlBase::SnapshotPreset(PresetItem& out) {
    std::memset(&out, 0, sizeof out);
    const uint64_t mflags = ModelFlags(), feat = Features();
    {
        // The lock covers the export of the parameter block, the part that is read out of the
        // pipeline object.
        std::lock_guard<SettingsLock> g(settingsLock);
        if (pl8)
            ExportPLParam8(pl8.get(), &out.param);
        else if (pl16)
            ExportPLParam16(pl16.get(), &out.param);
    }
    setPresetField<uint8_t>(out, kPresetPixelFormat, pixelFormat);
    // The mark tells GetPresetItem that the pixel format field is in use. Without it the format
    // would be taken from the block's flag word and the value stored above would be overwritten.
    setPresetField<uint8_t>(out, kPresetConstant, kPresetConstantValue);
    if ((feat & kFeatGainModes) && cam) out.param.presetGainMode = cam->m_gainMode;
    // The light frequency is held twice. ImportParamBlock puts this outer copy over the one in the
    // block, so the two have to agree here or the camera would come back with a different value.
    out.lightFrequency = out.param.lightFrequency;
    out.frameRateLevel = static_cast<uint8_t>(speed);
    out.skip = skip ? 1 : 0;
    const unsigned fanMax = model ? model->maxfanspeed : 0;
    // Without a model the maximum is 0, so the recorded fan level is 0 as well.
    out.fanLevel = static_cast<uint8_t>(std::min<unsigned>(fan, fanMax));
    out.tecOn = tec ? 1 : 0;
    int32_t low, high;
    TecLimits(*this, low, high);
    out.tecTarget = Clamp(tecTarget, low, high);
    out.triggerTime = triggerExpoTime;
    out.videoTime = videoExpoTime;
    if (mflags & ZECAM_MODEL_BLACKLEVEL) out.blackLevel = blackLevel;
    // With no transport the factor is recorded as 1, meaning no binning, since a factor of 0 is
    // not a usable one.
    out.softBin = cam ? cam->m_digitalBin : 1;
    out.aeMaxTime = aeMaxTime;
    out.aeMaxGain = aeMaxGain;
    out.precise = precise;
    out.bandwidth = bandwidth;
    out.denoise = denoise;
    out.usmStrength = usmStrength;
    out.usmRadius = usmRadius;
    out.usmThreshold = usmThreshold;
    out.hdrK = hdrK;
    out.hdrB = hdrB;
    out.hdrThreshold = hdrThreshold;
    out.overclock = overclock;
    out.bitRange = bitRange;
    out.cdsMode = cds;
    out.lane = lane;
    out.antiBlooming = antiBlooming;
    out.voltageBias = voltageBias;
    out.lowPower = lowPower;
    out.lowPowerTime = lowPowerTime;
    out.readoutMode = readoutMode;
    out.triggerCancelMode = triggerCancelMode;
    if (mflags & ZECAM_MODEL_HEATER) out.heat = static_cast<uint8_t>(heat);
    if (mflags & ZECAM_MODEL_LIGHT_SOURCE) out.lightSource = static_cast<uint8_t>(lightSource);
    if (mflags & kModelHwLevelRange) out.levelRangeMode = static_cast<uint8_t>(levelRangeMode);
    // Two switches share one byte: bit 0 is the global reset and bit 1 the automatic black level,
    // so both on gives 3. ApplyResetBlackLevelAutoAndCds takes them apart in the same order.
    uint8_t bits = 0;
    if ((feat & kFeatGlobalReset) && globalReset) bits |= 1;
    if ((feat & kFeatAutoBlackLevel) && blackLevelAuto) bits |= 2;
    out.globalResetAutoBl = bits;
    if (mflags & kModelHighFullwell) out.highFullwell = highFullwell;
    // This field and defectHwOff are stored inverted, so zero means on. The factory record leaves
    // both at zero from its clearing and thereby asks for the taillight and the defect correction
    // to be on.
    if (feat & kFeatTaillight) out.taillightOff = taillight == 0 ? 1 : 0;
    if (feat & kFeatDefectHw) out.defectHwOff = defectHw ? 0 : 1;
    if (feat & kFeatMechanicalShutter) setPresetField<uint8_t>(out, kPresetShutterTrigger, shutterVariant);
    if (cam) {
        NameList values, methods;
        cam->GetBinValues(values);
        // A camera without a list of bin values leaves both bin fields at zero. The method is
        // stored when there are at least two to choose from; with a single one, index 0 already
        // names it.
        if (values.count) {
            setPresetField<uint8_t>(out, kPresetBinValue, cam->m_hwBinValue);
            cam->GetBinMethods(methods);
            if (methods.count >= 2) setPresetField<uint8_t>(out, kPresetBinMethod, cam->m_hwBinMethod);
        }
        if (RoiPresent()) RoiOfTransport(*this, out);
    }
    // The two raw switches become one byte: 255 for both, 1 for raw alone, 0 otherwise.
    // GetPresetItem reads 255 as -1 and ApplyOutputForm turns the byte back into the two switches,
    // so the three places have to change together.
    if (cfg) out.param.presetRaw = (cfg->raw && cfg->raw2) ? 255 : (cfg->raw ? 1 : 0);
    out.param.presetRgb = rgbFormat;
    setPresetField<uint8_t>(out, kPresetResolution, resolutionIndex);
}

// Returns -1 without a pipeline, -2 for a missing, empty or too long name and -3 for a name
// already in the list; otherwise the result of writeBlob. An existing record is not replaced.
int PlBase::SavePreset(const char* name) {
    if (!Pipeline()) return -1;
    // The name must fit its field with its terminator: a longer one is refused, not cut.
    const size_t length = name ? strnlen(name, sizeof(PresetItem::name)) : 0;
    if (length == 0 || length >= sizeof(PresetItem::name)) return -2;
    PresetItem item;
    SnapshotPreset(item);
    // The copy leaves out the terminator and relies on SnapshotPreset having cleared the whole
    // record. It also has to come after that call, which would wipe the name.
    std::memcpy(item.name, name, length);
    // The comparison is case-sensitive and bounded by the field, so a stored name that filled its
    // field with no terminator would not be read past its end.
    for (const PresetItem& p : presets)
        if (std::strncmp(p.name, item.name, sizeof p.name) == 0) return -3;
    presets.push_back(item);
    return writeBlob();
}

namespace {

// The factory record: the pipeline's default block with the model's defaults (the caller holds no lock;
// the block is read under settingsLock).
void FactoryRecord(PlBase& b, uint64_t mflags, uint64_t feat, PresetItem& out) {
    const Model* m = b.model;
    // The name has to be non-empty, because GetPresetItem treats a record with an empty name as
    // not found.
    std::strcpy(out.name, "factory");
    {
        // The branch for the 16-bit pipeline has no test of its own; it relies on GetPresetItem
        // having turned the call away when there is no pipeline.
        std::lock_guard<SettingsLock> g(b.settingsLock);
        if (b.pl8)
            DefaultPLParam8(b.pl8.get(), &out.param);
        else
            DefaultPLParam16(b.pl16.get(), &out.param);
    }
    setPresetField<uint8_t>(out, kPresetPixelFormat, b.DefaultPixelFormat());
    setPresetField<uint8_t>(out, kPresetConstant, kPresetConstantValue);
    // tdistage is the model's largest stage as well as its presence flag, so the factory record
    // starts at the largest stage. ClampToModelAndTransport uses the same value as the upper
    // bound.
    if (m && m->tdistage) setPresetField<uint16_t>(out, kPresetTdiStage, m->tdistage);
    if (m && m->FrameIntervalMax) setPresetField<uint32_t>(out, kPresetFrameInterval, m->FrameIntervalDef);
    if (m) {
        out.frameRateLevel = m->defspeed;
        out.skip = (mflags & ZECAM_MODEL_BINSKIP) ? m->defskip : 0;
        out.fanLevel = static_cast<uint8_t>(m->deffanspeed);
        out.tecOn = (mflags & ZECAM_MODEL_TEC) ? m->deftec : 0;
    }
    out.lightFrequency = 2;
    out.softBin = 1;
    // The model gives its default on the unshifted scale, and it is moved to the depth the flags
    // name: a default of 10 on a model whose first matching flag is depth 12 becomes 10 << 4 =
    // 160, against a limit of 496.
    if ((mflags & ZECAM_MODEL_BLACKLEVEL) && m) {
        uint16_t limit;
        int shift;
        BlackLevelOfDepth(mflags, limit, shift);
        out.blackLevel = static_cast<uint16_t>(m->defblacklevel << shift);
    }
    // A configured target of -2730 or more goes before the model's. Neither is checked here;
    // ClampCoolingAndAe brings the result between the cooler limits afterwards.
    out.tecTarget = (b.cfg && b.cfg->DefTecTarget >= -2730) ? b.cfg->DefTecTarget : (m ? m->deftectarget : 0);
    // The longest exposure of the camera, but no more than 5000000, is the trigger default, so a
    // camera with a smaller maximum gets its own.
    out.triggerTime = std::min<uint32_t>(b.expoMax, 5000000);
    out.videoTime = b.expoDefault;
    out.aeMaxTime = kDefaultAeMaxTime;
    out.aeMaxGain = kDefaultAeMaxGain;
    if (m) {
        out.denoise = m->defdenoise;
        out.usmStrength = m->defusm;
        // The default is half of the maximum in whole numbers, so a maximum of 5 gives 2.
        out.lightSource = static_cast<uint8_t>(m->maxlightsource / 2);
        if (mflags & kModelHighFullwell) out.highFullwell = m->defhighfullwell;
        out.lowPower = m->deflowpower;
        out.readoutMode = m->defReadout;
        if (feat & kFeatCds) out.cdsMode = m->defCDS;
        out.triggerCancelMode = m->deftriggercancelmode;
        out.lowPowerTime = m->lowpowertime;
        out.antiBlooming = m->AntiBloomingDef;
        // The controller's own bias default goes before the model's when it is not zero; zero
        // there means that none is set. Without a maximum the model has no bias and the field
        // stays zero.
        if (m->VoltageBiasMax)
            out.voltageBias = b.voltageBiasDefault ? b.voltageBiasDefault : m->VoltageBiasDef;
    }
    out.usmRadius = 2;
    out.hdrK = b.hdrDefaults[0];
    out.hdrB = b.hdrDefaults[1];
    out.hdrThreshold = b.hdrDefaults[2];
}

// The record's resolution: in permissive mode the current one (the factory record's is the model's
// default) with the transport's ROI, otherwise the stored one where the model has it.
uint8_t RecordResolution(const PlBase& b, int index, PresetItem& out) {
    // The index is written back as well as returned: ApplyPreset takes it from the record, while
    // the exposure range and the excluded formats are looked up with the returned value. It
    // therefore has to be settled before those checks run.
    uint8_t res = presetField<uint8_t>(out, kPresetResolution);
    if (b.cfg && b.cfg->god) {
        RoiOfTransport(b, out);
        res = index == -1 ? (b.model ? b.model->defres : 0) : b.resolutionIndex;
    } else if (!b.model || res >= b.model->preview) {
        // A stored index at or beyond the model's count of resolutions would read past its tables,
        // so the current resolution takes its place.
        res = b.resolutionIndex;
    }
    setPresetField<uint8_t>(out, kPresetResolution, res);
    return res;
}

// The settings of a record that this model bounds, where the model has each, with its range at the
// record's resolution. They pass the rule of every stored value (RangedValue): a value outside the range
// is clamped; from a table that other models of the same name share, it was saved by another model and
// is skipped (the camera keeps its own, and the log names the key), as from the settings file.
enum class FieldType { U8, U16, U32, I32 };
// One row describes one bounded setting: where it lies in the record, how wide it is and its
// limits. The offset counts from the start of PresetItem, so fields of the parameter block add the
// block's own offset. The limits are 64 bits wide so that unsigned and signed 32-bit fields can be
// compared without a change of sign.
struct RangedField {
    const char* key;
    size_t offset;
    FieldType type;
    bool present;
    int64_t min, max;
};

// The type has to match the width of the field at that offset, since it alone decides how many
// bytes are read and whether they are signed.
int64_t ReadField(const PresetItem& item, const RangedField& f) {
    switch (f.type) {
    case FieldType::U8:
        return presetField<uint8_t>(item, f.offset);
    case FieldType::U16:
        return presetField<uint16_t>(item, f.offset);
    case FieldType::U32:
        return presetField<uint32_t>(item, f.offset);
    case FieldType::I32:
        return presetField<int32_t>(item, f.offset);
    }
    return 0;
}

// The value is narrowed without a check, so a row's range has to fit its field. A maximum of 300
// for a one-byte field could let 300 through, which would be written as 44.
void WriteField(PresetItem& item, const RangedField& f, int64_t v) {
    switch (f.type) {
    case FieldType::U8:
        setPresetField(item, f.offset, static_cast<uint8_t>(v));
        break;
    case FieldType::U16:
        setPresetField(item, f.offset, static_cast<uint16_t>(v));
        break;
    case FieldType::U32:
        setPresetField(item, f.offset, static_cast<uint32_t>(v));
        break;
    case FieldType::I32:
        setPresetField(item, f.offset, static_cast<int32_t>(v));
        break;
    }
}

// Runs on stored records and not on the factory one. Without a model there are no ranges to hold
// to, and the record passes unchanged.
void KeepInModelRanges(PlBase& b, uint64_t mflags, uint8_t res, PresetItem& out) {
    const Model* m = b.model;
    if (!m) return;
    const bool shared = b.cfg && b.cfg->sharedSource;
    // The current state is needed just for a shared table, where it supplies the value to keep in
    // place of a foreign one. Otherwise it is left unfilled and must not be read.
    PresetItem current;
    if (shared) b.SnapshotPreset(current);
    int64_t expoMin = b.expoMin, expoMax = b.expoMax;
    // The exposure limits of the record's resolution replace the camera's general ones. Taking at
    // least 1 for the count lets entry 0 be used even by a model whose preview is 0.
    if (m->exporange && res < std::max(1u, m->preview)) {
        expoMin = m->exporange[res].min;
        expoMax = m->exporange[res].max;
    }
    int32_t tecLow, tecHigh;
    TecLimits(b, tecLow, tecHigh);
    uint16_t blackLimit;
    int shift;
    BlackLevelOfDepth(mflags, blackLimit, shift);
    constexpr size_t kParam = offsetof(PresetItem, param);
    // The rows are independent, so their order does not matter. The gain row drops out when the
    // camera has no gain to vary, and the upper cooler limit is raised to the lower one if the two
    // are inverted, so that the range is not empty.
    const RangedField fields[] = {
        {kKeyExposureTime, kParam + offsetof(PLConfigT, expoTime), FieldType::U32, true, expoMin, expoMax},
        {kKeyExposureAGain, kParam + offsetof(PLConfigT, expoGain), FieldType::U16, b.MinGain() < b.MaxGain(),
         b.MinGain(), b.MaxGain()},
        {kKeyVideoModeTime, offsetof(PresetItem, videoTime), FieldType::U32, true, expoMin, expoMax},
        {kKeyTriggerModeTime, offsetof(PresetItem, triggerTime), FieldType::U32, true, expoMin, expoMax},
        {kKeyFrameRate, offsetof(PresetItem, frameRateLevel), FieldType::U8, true, 0, m->maxspeed},
        {kKeyFan, offsetof(PresetItem, fanLevel), FieldType::U8, (mflags & ZECAM_MODEL_FAN) != 0, 0,
         m->maxfanspeed},
        {kKeyTECTarget, offsetof(PresetItem, tecTarget), FieldType::I32, (mflags & ZECAM_MODEL_TEC) != 0,
         tecLow, std::max(tecLow, tecHigh)},
        {kKeyHeat, offsetof(PresetItem, heat), FieldType::U8, (mflags & ZECAM_MODEL_HEATER) != 0, 0,
         m->maxheater},
        {kKeyLightSource, offsetof(PresetItem, lightSource), FieldType::U8,
         (mflags & ZECAM_MODEL_LIGHT_SOURCE) != 0, 0, m->maxlightsource},
        {kKeyBlackLevel, offsetof(PresetItem, blackLevel), FieldType::U16,
         (mflags & ZECAM_MODEL_BLACKLEVEL) != 0, 0, blackLimit},
    };
    for (const RangedField& f : fields) {
        if (!f.present) continue;
        const int64_t v = ReadField(out, f);
        // With a shared table the current value is handed over as the one to keep; otherwise the
        // stored value itself stands in for it, because the snapshot was not taken.
        WriteField(
            out, f,
            RangedValue(shared, "PresetLoad", f.key, v, shared ? ReadField(current, f) : v, f.min, f.max));
    }
}

// The parameter block's image settings within their ranges.
void ClampParamBlock(const PlBase& b, const PipeLineBase& pl, uint64_t mflags, uint64_t feat, PLConfigT& p) {
    // The highest gain mode is 3, the one CheckRecordFormat takes as HDR, so a larger stored value
    // ends up there.
    if ((feat & kFeatGainModes) && p.presetGainMode > 3) p.presetGainMode = 3;
    p.aeTarget = Clamp<uint8_t>(p.aeTarget, 16, 220);
    // The two white balance values are bounded just when the configuration works with temperature
    // and tint. In the other case they pass as stored, since these limits would not fit them.
    if (b.cfg && b.cfg->tempTint) {
        p.wbA = Clamp<int32_t>(p.wbA, 2000, 15000);
        p.wbB = Clamp<int32_t>(p.wbB, 200, 2500);
    }
    // A monochrome camera has no colours to balance, so continuous white balance is switched off
    // whatever the record says.
    if (mflags & ZECAM_MODEL_MONO) p.awbContinuous = 0;
    p.hue = Clamp<int32_t>(p.hue, -180, 180);
    p.saturation = Clamp<int32_t>(p.saturation, 0, 255);
    p.brightness = Clamp<int32_t>(p.brightness, -255, 255);
    p.contrast = Clamp<int32_t>(p.contrast, -255, 255);
    // The upper bound is raised to 20 if the pipeline's own maximum is lower, which keeps the
    // range from turning over: a maximum of 10 gives a gamma of 20.
    p.gamma = Clamp<int32_t>(p.gamma, 20, std::max<int32_t>(20, pl.Road.MaxGamma));
    if (p.lightFrequency > 2) p.lightFrequency = 2;
}

// Fan and cooler within the model's limits (a cooler on needs the fan), and the AE policy, thresholds,
// damping and limits within theirs.
void ClampCoolingAndAe(const PlBase& b, uint64_t feat, PresetItem& out) {
    PLConfigT& p = out.param;
    const unsigned fanMax = b.model ? b.model->maxfanspeed : 0;
    if (out.fanLevel > fanMax) out.fanLevel = static_cast<uint8_t>(fanMax);
    int32_t low, high;
    TecLimits(b, low, high);
    out.tecTarget = Clamp(out.tecTarget, low, high);
    // With a fixed gain, or with gain modes, there is no choice between time and gain, and the
    // policy is 0. Otherwise an unknown policy above 3 becomes 1 and not the nearest valid number.
    if (b.MinGain() >= b.MaxGain() || (feat & kFeatGainModes))
        p.aePolicy = 0;
    else if (p.aePolicy > 3)
        p.aePolicy = 1;
    // A threshold out of range is replaced by 5 and not moved to the nearest end: 15 stays, while
    // 16 becomes 5. The trigger threshold follows the same rule with an upper end of 64, and the
    // damping values fall back to 0.
    if (p.aeThreshold < 2 || p.aeThreshold > 15) p.aeThreshold = 5;
    if (p.aeThldTrigger < 2 || p.aeThldTrigger > 64) p.aeThldTrigger = 5;
    if (p.expoTimeDamp > 1000) p.expoTimeDamp = 0;
    if (p.expoGainDamp > 1000) p.expoGainDamp = 0;
    if (out.aeMaxTime == 0) out.aeMaxTime = kDefaultAeMaxTime;
    if (out.aeMaxGain == 0) out.aeMaxGain = kDefaultAeMaxGain;
    // This has to follow the clamp of the fan level, so that a cooler that is on with a stopped
    // fan gets the full speed of this model. On a model without a fan the maximum is 0 and nothing
    // changes.
    if (out.tecOn && out.fanLevel == 0) out.fanLevel = static_cast<uint8_t>(fanMax);
}

// A pixel format the camera does not offer at the record's resolution (or of the other gain mode)
// becomes the default one.
void CheckRecordFormat(const PlBase& b, uint64_t feat, uint8_t res, PresetItem& out) {
    uint8_t format = presetField<uint8_t>(out, kPresetPixelFormat);
    const bool hdrMode = b.cam && b.cam->m_gainMode == kGainModeHdr;
    // The test for 20 has to come first because it guards the index into formatSupported. The HDR
    // test compares with the transport's present gain mode and not the record's: format 15 while
    // the mode is 2 becomes the default format.
    if (format > 20 || !b.formatSupported[format] ||
        ((feat & kFeatGainModes) && IsHdrFormat(format) != hdrMode) || FormatExcluded(b.cam, res, format))
        format = b.DefaultPixelFormat();
    setPresetField<uint8_t>(out, kPresetPixelFormat, format);
}

// Black level by the sensor depth; software binning factor 1..8 and a method the binning knows
// (average, plain or saturating sum); bandwidth, denoise, sharpening, defect and HDR settings.
void ClampLevelsAndProcessing(uint64_t mflags, PresetItem& out) {
    PLConfigT& p = out.param;
    if (!(mflags & ZECAM_MODEL_BLACKLEVEL)) {
        out.blackLevel = 0;
    } else {
        uint16_t limit;
        int shift;
        BlackLevelOfDepth(mflags, limit, shift);
        out.blackLevel = std::min(out.blackLevel, limit);
    }
    // The low four bits hold the factor and the bits above them choose the method, so the factor
    // has to be bounded on its own or a large one would spill into the method.
    const uint8_t factor = out.softBin & 0x0F;
    // With bit 0x80 set the other method bits are dropped and the factor is held to 1 to 8: 0x80
    // becomes 0x81 and 0x8C becomes 0x88. Without it bit 0x40 is kept for factors above 1, so 0x49
    // becomes 0x48, while a factor of 0 or 1 collapses to a plain 1.
    if (out.softBin & 0x80)
        out.softBin = static_cast<uint8_t>(0x80 | (factor == 0 ? 1 : std::min<uint8_t>(factor, 8)));
    else if (factor <= 1)
        out.softBin = 1;
    else
        out.softBin = static_cast<uint8_t>((out.softBin & 0x40) | std::min<uint8_t>(factor, 8));
    // Zero counts as out of range and gives the full 100. The factory record depends on this, as
    // it doesn't set a bandwidth itself.
    if (out.bandwidth < 1 || out.bandwidth > 100) out.bandwidth = 100;
    if (out.denoise > 100) out.denoise = 100;
    if (out.usmStrength > 500) out.usmStrength = 500;
    out.usmRadius = Clamp<uint8_t>(out.usmRadius, 1, 10);
    if (p.defectT1 > 100) p.defectT1 = 100;
    if (p.defectT2 > 100) p.defectT2 = 100;
    out.hdrK = Clamp<uint16_t>(out.hdrK, 1, 25500);
    if (out.hdrThreshold > 4094) out.hdrThreshold = 4094;
}

// Settings the model or the transport bounds: zero where it lacks them.
void ClampToModelAndTransport(const PlBase& b, uint64_t mflags, uint64_t feat, PresetItem& out) {
    const Model* m = b.model;
    Cam* cam = b.cam;
    PLConfigT& p = out.param;
    out.heat = (mflags & ZECAM_MODEL_HEATER)
                   ? static_cast<uint8_t>(std::min<unsigned>(out.heat, m ? m->maxheater : 0))
                   : 0;
    out.levelRangeMode = (mflags & kModelHwLevelRange) ? std::min<uint8_t>(out.levelRangeMode, 2) : 0;
    // A value with a bit from 24 to 30 set is dropped to 0 as a whole and not masked: 0x00FFFFFF
    // stays, 0x01000000 becomes 0.
    if (p.pseudoStart & 0x7F000000u) p.pseudoStart = 0;
    if (p.pseudoEnd & 0x7F000000u) p.pseudoEnd = 0;
    // The time is kept only where the camera has low power and the model names a time of its own;
    // the switch needs just the feature.
    if (!(feat & kFeatLowPower)) {
        out.lowPower = 0;
        out.lowPowerTime = 0;
    } else if (!m || m->lowpowertime == 0) {
        out.lowPowerTime = 0;
    }
    // Without a transport the maximum is unknown, so the stored overclock stays as it is.
    if (cam) out.overclock = std::min(out.overclock, cam->GetMaxOverclock());
    out.cdsMode = (feat & kFeatCds) ? std::min<uint8_t>(out.cdsMode, m ? m->maxCDS : 0) : 0;
    out.taillightOff = (feat & kFeatTaillight) ? std::min<uint8_t>(out.taillightOff, 1) : 0;
    LaneList lanes;
    if (cam) cam->GetLaneList(lanes);
    // The lane is an index into the camera's list, so the bound is the count less one, with no
    // more than eight entries considered: four lanes turn a stored 6 into 3. The empty list is
    // handled apart because 0 - 1 would wrap to a large bound.
    out.lane =
        lanes.count == 0
            ? 0
            : std::min<uint8_t>(out.lane, static_cast<uint8_t>(std::min<uint16_t>(lanes.count, 8) - 1));
    if (m) {
        out.antiBlooming = std::min(out.antiBlooming, m->AntiBloomingMax);
        if (m->VoltageBiasMax) out.voltageBias = Clamp(out.voltageBias, m->VoltageBiasMin, m->VoltageBiasMax);
    }
    out.highFullwell = (mflags & kModelHighFullwell) ? std::min<uint8_t>(out.highFullwell, 1) : 0;
    if (m) {
        // In this group the model's value is both the maximum and the sign that the setting
        // exists. Where it is zero the stored value is left alone, and ApplyLineScanAndTdi skips
        // the setting by the same test.
        if (m->scantype) out.scanType = std::min(out.scanType, m->scantype);
        if (m->operationmode) out.operationMode = std::min(out.operationMode, m->operationmode);
        if (m->tditriggermode) out.tdiTriggerMode = std::min(out.tdiTriggerMode, m->tditriggermode);
        // Stages count from 1, so a record that holds 0, such as one saved without a stage, is
        // raised to 1.
        if (m->tdistage) {
            const uint16_t stage = presetField<uint16_t>(out, kPresetTdiStage);
            setPresetField<uint16_t>(out, kPresetTdiStage, Clamp<uint16_t>(stage, 1, m->tdistage));
        }
        if (m->FrameIntervalMax) {
            const uint32_t fi = presetField<uint32_t>(out, kPresetFrameInterval);
            setPresetField<uint32_t>(out, kPresetFrameInterval,
                                     Clamp(fi, m->FrameIntervalMin, m->FrameIntervalMax));
        }
    }
}

} // namespace

// An index of -1 asks for the factory record, 0 and up for a stored one. Returns 0 on success and
// -1 without a pipeline or without such a record. The caller's copy is adjusted, while the stored
// record keeps its values and can be fitted again under other limits.
int PlBase::GetPresetItem(int index, PresetItem& out) {
    PipeLineBase* pl = Pipeline();
    if (!pl) return -1;
    const uint64_t mflags = ModelFlags(), feat = Features();
    // Clearing the record is also what reports a bad index: neither branch below fills it, so the
    // name stays empty and the call ends with -1.
    std::memset(&out, 0, sizeof out);
    if (index == -1)
        FactoryRecord(*this, mflags, feat, out);
    else if (index >= 0 && static_cast<size_t>(index) < presets.size())
        out = presets[static_cast<size_t>(index)];
    if (out.name[0] == '\0') return -1;
    // A record from before the version mark keeps its pixel format in the flag word; it is taken first
    // so that the format checks below apply to it too.
    if (presetField<uint8_t>(out, kPresetConstant) != kPresetConstantValue)
        setPresetField<uint8_t>(out, kPresetPixelFormat,
                                static_cast<uint8_t>((out.param.flags >> 16) & 0x0F));

    // The record brought into the camera's current limits.
    const uint8_t res = RecordResolution(*this, index, out);
    // This has to run before the other clamps. They would pull a value saved by another model into
    // range, and then it could no longer be told apart from one of this model's and skipped.
    if (index >= 0) KeepInModelRanges(*this, mflags, res, out);
    ClampParamBlock(*this, *pl, mflags, feat, out.param);
    ClampCoolingAndAe(*this, feat, out);
    CheckRecordFormat(*this, feat, res, out);
    ClampLevelsAndProcessing(mflags, out);
    ClampToModelAndTransport(*this, mflags, feat, out);
    // Read as signed, the 255 that stands for both raw switches is -1 and survives the clamp.
    // Clamped as unsigned it would turn into 1 and lose the second switch.
    const int8_t raw = static_cast<int8_t>(out.param.presetRaw);
    out.param.presetRaw = static_cast<uint8_t>(Clamp<int8_t>(raw, -1, 1));
    // 5 is the last output format that RgbName knows.
    if (out.param.presetRgb > 5) out.param.presetRgb = 5;
    if (mflags & ZECAM_MODEL_PRECISE_FRAMERATE) {
        if (out.bandwidth < 1 || out.bandwidth > 100) out.bandwidth = 100;
        out.precise = FixPrecise(out.precise);
    }
    return 0;
}

namespace {

// ---- ApplyPreset's steps, in the order it takes them (the caller holds settingsLock) ----

// The record's pixel format under the key the start-up reads back: one key per resolution where the
// camera keeps format lists per resolution.
void StorePixelFormatKey(PlBase& b, uint8_t format) {
    const Model* m = b.model;
    bool perResolution = false;
    // One non-empty list among the first sixteen resolutions is enough to settle the question, and
    // the loop stops there. Without a transport or a model it doesn't run, and the plain key is
    // used.
    for (unsigned i = 0; b.cam && m && i < m->preview && i < 16 && !perResolution; ++i) {
        PixelFormatList list;
        b.cam->GetEpf(static_cast<uint8_t>(i), list);
        perResolution = list.count != 0;
    }
    char key[32];
    if (perResolution)
        std::snprintf(key, sizeof key, "%s%u", kKeyPixelFormat, unsigned(b.resolutionIndex));
    else
        std::snprintf(key, sizeof key, "%s", kKeyPixelFormat);
    b.cfg->putUChar(key, format);
}

// The record's parameter block, with its light frequency, into the pipeline and the saved settings.
void ImportParamBlock(PlBase& b, const PresetItem& item) {
    // The record is constant, so the light frequency is put into a copy of its block.
    PLConfigT block = item.param;
    block.lightFrequency = item.lightFrequency;
    if (b.pl8) {
        // The import has to come before the save, because the save takes its values from the
        // pipeline and not from the record.
        ImportPLParam8(b.pl8.get(), &block);
        SavePLParam8(*b.pl8, b.cfg);
    } else if (b.pl16) {
        ImportPLParam16(b.pl16.get(), &block);
        SavePLParam16(*b.pl16, b.cfg);
    }
}

void ApplyBinSkip(PlBase& b, const PresetItem& item, uint64_t mflags) {
    ZLOG_D("%s: %d", "SetBinSkipMode", int(item.skip));
    // The two settings are compared as on or off, so a change from 1 to 2 counts as none and isn't
    // sent.
    if ((mflags & ZECAM_MODEL_BINSKIP) && (item.skip != 0) != (b.skip != 0)) {
        b.skip = item.skip;
        // The camera's switch runs the other way round: a skip of 0 is sent as 1, anything else as
        // 0. Nothing is sent at resolution 0 or while the stream is stopped; the new setting is
        // just kept.
        if (b.resolutionIndex != 0 && b.streaming && b.cam) b.cam->bSetBinSkip(item.skip == 0 ? 1 : 0);
    }
}

// Fan (a level above the model's maximum keeps the old one), cooler and its target.
void ApplyCooling(PlBase& b, const PresetItem& item, uint64_t mflags) {
    const unsigned fanMax = b.model ? b.model->maxfanspeed : 0;
    if ((mflags & ZECAM_MODEL_FAN) && item.fanLevel <= fanMax) {
        ZLOG_D("%s: %hu", "SetFan", uint16_t(item.fanLevel));
        b.fan = item.fanLevel;
        // With tecFan set, stopping the fan also switches the cooler off. The record's own cooler
        // state is applied after this, so the fan has to be dealt with first.
        if (b.fan == 0 && b.cfg && b.cfg->tecFan) b.SetTEC(0);
        if (b.cam && b.cam->IsOpen()) b.cam->bSetFan(item.fanLevel);
    }
    b.SetTEC(item.tecOn);
    b.SetTECTarget(item.tecTarget);
}

// Heater and light source: a value above the model's maximum keeps the old setting.
void ApplyHeaterAndLightSource(PlBase& b, const PresetItem& item, uint64_t mflags) {
    const Model* m = b.model;
    if (mflags & ZECAM_MODEL_HEATER) {
        const uint16_t max = m ? m->maxheater : 0;
        // The value is kept in the controller even when the camera is closed; just the command
        // needs an open one.
        if (item.heat <= max) {
            ZLOG_D("%s: %hu", "SetHeat", uint16_t(item.heat));
            b.heat = item.heat;
            if (b.cam && b.cam->IsOpen()) b.cam->bSetHeat(item.heat);
        } else {
            ZLOG_D("%s: val = %hd, max = %hu", "SetHeat", int16_t(item.heat), max);
        }
    }
    if (mflags & ZECAM_MODEL_LIGHT_SOURCE) {
        const uint16_t max = m ? m->maxlightsource : 0;
        if (item.lightSource <= max) {
            b.lightSource = item.lightSource;
            if (b.cam && b.cam->IsOpen()) b.cam->bSetLightSource(item.lightSource);
        } else {
            ZLOG_D("%s: val = %hu, max = %hu", "SetLightSource", uint16_t(item.lightSource), max);
        }
    }
}

// The black level within the model's limit; a streaming camera gets it at the current format's depth.
void ApplyBlackLevel(PlBase& b, const PresetItem& item, uint64_t mflags) {
    if (!(mflags & ZECAM_MODEL_BLACKLEVEL) || item.blackLevel > BlackLevelLimitDeepestFirst(mflags)) return;
    b.blackLevel = item.blackLevel;
    uint16_t value = item.blackLevel;
    // The controller keeps the level on the scale of the model's full depth, and the camera gets
    // it on the scale of the format in use: 160 on a 12-bit model with an 8-bit format is sent as
    // 160 >> 4 = 10. Models of 8 bits or less are not scaled.
    const unsigned modelDepth = b.model ? b.model->maxbitdepth : 8, depth = SampleBitsOf(b.pixelFormat);
    if (modelDepth >= 9 && depth < modelDepth) value = static_cast<uint16_t>(value >> (modelDepth - depth));
    if (b.streaming && b.cam) b.cam->bSetBlackLevel(value);
}

// Conversion gain and low noise from the block's flag word.
void ApplyConversionGainAndLowNoise(PlBase& b, const PresetItem& item, uint64_t mflags, PipeLineBase* pl) {
    // The gain number is put together from two separate flags: bit 9 of the word becomes bit 1 and
    // bit 6 becomes bit 0. So 0x40 gives 1, 0x200 gives 2 and 0x240 gives 3.
    const uint32_t flagWord = item.param.flags;
    if (mflags & ZECAM_MODEL_CG)
        b.PL_SetCG(static_cast<uint8_t>(((flagWord >> 8) & 2) | ((flagWord >> 6) & 1)));
    if (mflags & ZECAM_MODEL_LOW_NOISE) {
        const uint8_t lowNoise = (flagWord & kPLFlagLowNoise) ? 1 : 0;
        ZLOG_D("%s: %d", "PL_SetLowNoise", int(lowNoise));
        // Just the low noise bit is exchanged, so that the other flags brought in with the block
        // stay as they are.
        if (pl) pl->Param.flags = (pl->Param.flags & ~kPLFlagLowNoise) | (lowNoise ? kPLFlagLowNoise : 0);
        // The camera gets the record's setting, as the pipeline does.
        if (b.streaming && b.cam) b.cam->bSetLowNoise(lowNoise);
    }
}

// Low power, readout mode, trigger cancel mode and bit range, each where the camera has it.
void ApplyPowerAndReadout(PlBase& b, const PresetItem& item, uint64_t feat) {
    const Model* m = b.model;
    Cam* cam = b.cam;
    if ((feat & kFeatLowPower) && cam) {
        if (m && m->lowpowertime) b.lowPowerTime = item.lowPowerTime;
        b.lowPower = item.lowPower ? 1 : 0;
        ZLOG_D("%s: %d", "SetLowPower", int(b.lowPower));
        // The direct command is for models without a low power time. For a model that has one, the
        // time and the switch are just recorded here.
        if (b.streaming && !(m && m->lowpowertime)) cam->bSetLowPower(b.lowPower);
    }
    if ((feat & kFeatReadoutMode) && cam) {
        ZLOG_D("%s: %hhu", "SetReadoutMode", item.readoutMode);
        // The mode is kept in any case and sent just to a streaming camera; the trigger cancel
        // mode below works the same way.
        b.readoutMode = item.readoutMode;
        if (b.streaming) cam->bSetReadoutMode(item.readoutMode);
    }
    if ((feat & kFeatTriggerCancel) && cam) {
        ZLOG_D("%s: %hhu", "SetTriggerCancelMode", item.triggerCancelMode);
        b.triggerCancelMode = item.triggerCancelMode;
        if (b.streaming) cam->bSetTriggerCancelMode(item.triggerCancelMode);
    }
    if ((feat & kFeatBitRange) && cam) b.SetBitRange(item.bitRange);
}

// Software binning, then the hardware bin: factors that do not both read as 1 or more keep the old
// ones (a factor of 0 would divide the frame size by zero).
void ApplyBinning(PlBase& b, const PresetItem& item) {
    // The transport is used without a test, so the caller has to make sure there is one. The
    // software factor is taken as it stands; ClampLevelsAndProcessing is what holds it to 1 to 8.
    Cam* cam = b.cam;
    cam->m_digitalBin = item.softBin;
    NameList values, methods;
    cam->GetBinValues(values);
    const uint8_t v = presetField<uint8_t>(item, kPresetBinValue);
    // The index has to lie within the camera's list and within 64 names, and the name has to
    // exist, before it can be parsed. Any other value leaves the hardware bin as it was.
    if (v < values.count && v < 64 && values.name[v]) {
        ZLOG_D("%s: %hhu, %s", "bHwBinValue", v, values.name[v]);
        cam->m_hwBinValue = v;
        uint8_t bx = 0, by = 0;
        // The factors are read out of the name itself: "2x1" gives 2 across and 1 down. Both
        // numbers have to be found, hence the comparison with 2.
        if (std::sscanf(values.name[v], "%hhux%hhu", &bx, &by) == 2 && bx >= 1 && by >= 1) {
            cam->m_binX = bx;
            cam->m_binY = by;
        }
        cam->GetBinMethods(methods);
        const uint8_t method = presetField<uint8_t>(item, kPresetBinMethod);
        if (method < methods.count) {
            ZLOG_D("%s: %hhu", "bHwBinMethod", method);
            cam->m_hwBinMethod = method;
        }
    }
}

void ApplyBandwidthAndPrecise(PlBase& b, const PresetItem& item, uint64_t mflags) {
    if (!(mflags & kModelNoBandwidth)) {
        ZLOG_D("%s: %u, precise = %s", "SetBandwidth", unsigned(item.bandwidth), "false");
        b.bandwidth = Clamp<uint8_t>(item.bandwidth, 1, 100);
        b.cam->bSetBandwidth(b.bandwidth, false);
        if (b.cfg) b.cfg->putUChar(kKeyBandwidth, item.bandwidth);
    }
    // The precise frame rate is applied even on models whose bandwidth can't be set, as it stands
    // outside the test above.
    b.SetPrecise(item.precise);
    if (b.cfg) {
        char key[32];
        // The value is kept separately for each pixel format and resolution by adding both numbers
        // to the key, so format 3 at resolution 1 ends in "31".
        std::snprintf(key, sizeof key, "%s%hhu%u", kKeyPrecise, b.pixelFormat, unsigned(b.resolutionIndex));
        b.cfg->putUInt(key, item.precise);
    }
}

void ApplyLevelRange(PlBase& b, const PresetItem& item) {
    // The levels are copied one by one so that SetLevelRangeV2 gets two arrays of uint16_t that it
    // may write to without touching the constant record.
    uint16_t low[4], high[4];
    for (int i = 0; i < 4; ++i) {
        low[i] = item.param.levelLow[i];
        high[i] = item.param.levelHigh[i];
    }
    b.SetLevelRangeV2(item.levelRangeMode, nullptr, low, high);
}

// Global reset, automatic black level and correlated double sampling, each where the camera has it.
void ApplyResetBlackLevelAutoAndCds(PlBase& b, const PresetItem& item, uint64_t feat) {
    Cam* cam = b.cam;
    // A byte of 2 switches the global reset off and the automatic black level on. The global reset
    // is set even without a transport, unlike the other two.
    if (feat & kFeatGlobalReset) b.SetGlobalReset(item.globalResetAutoBl & 1);
    if ((feat & kFeatAutoBlackLevel) && cam) b.SetBlacklevelAuto((item.globalResetAutoBl >> 1) & 1);
    if ((feat & kFeatCds) && cam) b.SetCDS(item.cdsMode);
}

// Taillight, lane, anti-blooming, voltage bias and the camera's defect correction, each where the
// model or the camera has it.
void ApplySensorOptions(PlBase& b, const PresetItem& item, uint64_t feat) {
    const Model* m = b.model;
    Cam* cam = b.cam;
    // The record holds "off", so the value is turned round on its way to the setter: 0 in the
    // record switches the light on.
    if ((feat & kFeatTaillight) && cam) b.SetTaillight(item.taillightOff == 0 ? 1 : 0);
    if (cam) {
        // The lane is set just for a camera that lists lanes; for others the record's 0 is a
        // filler and not a choice.
        LaneList lanes;
        cam->GetLaneList(lanes);
        if (lanes.count) b.SetLane(item.lane);
    }
    if (m && m->AntiBloomingMax && cam) b.SetAntiBlooming(item.antiBlooming);
    if (m && m->VoltageBiasMax && cam) b.SetVoltageBias(item.voltageBias);
    if ((feat & kFeatDefectHw) && cam) {
        const bool h = item.defectHwOff == 0;
        // A value equal to the present one causes no command; a changed one is kept in any case
        // and sent while streaming.
        if (h != b.defectHw) {
            ZLOG_D("%s: %d", "SetDefectHW", int(h));
            b.defectHw = h;
            if (b.streaming) cam->bSetDefectHW(h ? 1 : 0);
        }
    }
}

// Line-scan and TDI settings, each where the model has it: sent, and kept and saved when the camera
// takes it.
void ApplyLineScanAndTdi(PlBase& b, const PresetItem& item) {
    const Model* m = b.model;
    Cam* cam = b.cam;
    // A step pairs the command for one setting with the place where it is kept, so that the loop
    // below can treat them all alike. The lambdas capture by reference and don't outlive this
    // call.
    struct Step {
        bool present;
        const char* tag;
        const char* key;
        uint32_t value;
        std::function<HRESULT(uint32_t)> send;
        std::function<void(uint32_t)> store;
    };
    // The model and the transport are used without a test, so ApplyPreset calls this just when it
    // has both. A new setting needs a row here and its bound in ClampToModelAndTransport.
    const Step steps[] = {
        {m->scantype != 0, "SetScanType", kKeyScanType, item.scanType,
         [&](uint32_t v) { return cam->bSetScanType(uint8_t(v)); },
         [&](uint32_t v) { cam->m_scanType = uint8_t(v); }},
        {m->operationmode != 0, "SetOperationMode", kKeyOperationMode, item.operationMode,
         [&](uint32_t v) { return cam->bSetOperationMode(uint8_t(v)); },
         [&](uint32_t v) { b.operationMode = uint8_t(v); }},
        {m->tditriggermode != 0, "SetTDITriggerMode", kKeyTDITriggerMode, item.tdiTriggerMode,
         [&](uint32_t v) { return cam->bSetTDITriggerMode(uint8_t(v)); },
         [&](uint32_t v) { b.tdiTriggerMode = uint8_t(v); }},
        {m->tdistage != 0, "SetTDIStage", kKeyTDIStage, presetField<uint16_t>(item, kPresetTdiStage),
         [&](uint32_t v) { return cam->bSetTDIStage(uint16_t(v)); },
         [&](uint32_t v) { b.tdiStage = uint16_t(v); }},
        {m->FrameIntervalMax != 0, "SetFrameInterval", kKeyFrameInterval,
         presetField<uint32_t>(item, kPresetFrameInterval),
         [&](uint32_t v) { return cam->bSetFrameInterval(v); }, [&](uint32_t v) { b.frameInterval = v; }},
    };
    for (const Step& s : steps) {
        if (!s.present) continue;
        ZLOG_D("%s: %d", s.tag, int(s.value));
        // A negative result means that the camera refused the value. The old value then stays in
        // the controller and in the saved settings, and the next step is still tried.
        if (s.send(s.value) < 0) continue;
        s.store(s.value);
        if (b.cfg) b.cfg->putInt(s.key, static_cast<int32_t>(s.value));
    }
}

// Raw output, output format and the saved ROI; in permissive mode they stay as they are.
void ApplyOutputForm(PlBase& b, const PresetItem& item) {
    Implcfg* cfg = b.cfg;
    if (cfg && cfg->god) return;
    if (cfg) {
        // This undoes the coding of SnapshotPreset: 255 sets both switches, 1 the first alone, and
        // other values clear both.
        cfg->raw = item.param.presetRaw == 255 || item.param.presetRaw == 1;
        cfg->raw2 = item.param.presetRaw == 255;
    }
    ZLOG_D("%s: %d(%s)", "SetRGB", int(item.param.presetRgb), RgbName(item.param.presetRgb));
    b.rgbFormat = item.param.presetRgb;
    // A record without a ROI holds four zeros, and these are saved too, so a ROI saved earlier is
    // not kept.
    b.SaveRoiCfg(presetField<uint16_t>(item, kPresetRoiX), presetField<uint16_t>(item, kPresetRoiY),
                 presetField<uint16_t>(item, kPresetRoiWidth), presetField<uint16_t>(item, kPresetRoiHeight));
}

} // namespace

// The values are taken largely as they come, and several steps below drop one that is out of
// range. A record is therefore meant to pass through GetPresetItem first, which fits it to the
// camera.
void PlBase::ApplyPreset(const PresetItem& item) {
    const uint64_t mflags = ModelFlags(), feat = Features();
    const uint8_t P = presetField<uint8_t>(item, kPresetPixelFormat);
    // The lock is held to the end of the function, so others who take it don't see a record that
    // is half applied.
    std::lock_guard<SettingsLock> settings(settingsLock);
    if (cfg) StorePixelFormatKey(*this, P);
    // The import comes early because later steps build on it: the defect test below reads its flag
    // from the pipeline, and the low noise step changes one bit of the same word.
    ImportParamBlock(*this, item);
    PipeLineBase* pl = Pipeline();
    SetMaxAutoExpoTimeGain(item.aeMaxTime, static_cast<unsigned short>(item.aeMaxGain & 0xFFFF));
    SaveBlackBalance(item.param.blackBalance, P);
    // Camera defect correction follows the process-wide switch and the block's defect flag.
    if ((feat & kFeatDefectHw) && pl && cam)
        cam->bSetDefectHW(((g_dllcfg.EnableDefect & 1) && (pl->Param.flags & kPLFlagDefect)) ? 1 : 0);
    // A maximum of 0 means that the camera has no overclocking, and the setter is then left out.
    if (cam && cam->GetMaxOverclock()) SetOverclock(item.overclock);
    SetLightFrequency(item.lightFrequency);
    CallExpoBoth();
    tSetSpeed(item.frameRateLevel, false);
    ApplyBinSkip(*this, item, mflags);
    ApplyCooling(*this, item, mflags);
    ApplyHeaterAndLightSource(*this, item, mflags);
    if (feat & kFeatDenoise) SetDenoise(item.denoise);
    SetAePercent(item.param.aePercent);
    if (feat & kFeatAntiShutter) SetAntiShutter(item.param.antiShutter);
    // Three values go into one word: strength in the low 16 bits, radius from bit 16, threshold
    // from bit 24. Strength 100 with radius 2 and threshold 0 gives 131072 + 100 = 131172.
    SetUSM(uint32_t(item.usmStrength) | uint32_t(item.usmRadius) << 16 | uint32_t(item.usmThreshold) << 24);
    if ((feat & kFeatHdrKB) && cam) {
        SetHdrKB(item.hdrK, item.hdrB);
        SetHdrThreshold(item.hdrThreshold);
    }
    // The first argument chooses the mode, true for trigger and false for video; each keeps an
    // exposure time of its own.
    SetModeExpoTime(true, item.triggerTime);
    SetModeExpoTime(false, item.videoTime);
    ApplyBlackLevel(*this, item, mflags);
    ApplyConversionGainAndLowNoise(*this, item, mflags, pl);
    ApplyPowerAndReadout(*this, item, feat);
    // ApplyBinning, ApplyBandwidthAndPrecise and ApplyLineScanAndTdi use the transport without
    // testing it, so these conditions have to stay with the calls.
    if (cam) ApplyBinning(*this, item);
    if ((mflags & ZECAM_MODEL_PRECISE_FRAMERATE) && cam) ApplyBandwidthAndPrecise(*this, item, mflags);
    if (mflags & kModelHwLevelRange) ApplyLevelRange(*this, item);
    ApplyResetBlackLevelAutoAndCds(*this, item, feat);
    ApplySensorOptions(*this, item, feat);
    if (model && cam) ApplyLineScanAndTdi(*this, item);
    if (feat & kFeatMechanicalShutter) {
        shutterVariant = presetField<uint8_t>(item, kPresetShutterTrigger);
        ZLOG_D("%s: %hhu", "SetShutterTrigger", shutterVariant);
    }
    // The format and the resolution change hands this late on purpose of order: until here the
    // steps see the previous ones, and ApplyBlackLevel needs the format of the running stream to
    // scale the level it sends.
    pixelFormat = P;
    resolutionIndex = presetField<uint8_t>(item, kPresetResolution);
    ApplyOutputForm(*this, item);
}

} // namespace zecam
