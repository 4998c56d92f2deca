// The saved settings of the device object: FlushCfg writes the camera's state into the settings tree,
// postCfg applies the tree after the first open and after a new configuration source, LoadRoiCfg
// restores the region of interest stored for the current resolution and hardware binning; dump_Cfg
// exports the tree and Load replaces the configuration source.
//
// A value read back is clamped to what the model allows; a value that the device cannot take at all
// (a pixel format it lacks, a trigger mode it does not have) keeps the current setting. Every value
// that is not taken as stored is logged under "postCfg", so that a settings file with wrong entries
// says which ones were dropped or changed.
#include "device/baseimpl.h"
#include "device/savedcfg.h"

#include "api/core/cfgkeys.h"
#include "api/core/dllcfg.h"
#include "api/core/log.h"
#include "models/table/featureflags.h"
#include "models/table/modelflags.h"
#include "pipeline/plbase.h"
#include "pipeline/plkeys.h"
#include "pipeline/plstart.h"
#include "pixel/bandworkers.h"
#include "pixel/pixelformat.h"
#include "settings/featurename.h"
#include "settings/implcfg.h"
#include "settings/preset.h"
#include "settings/rangecfg.h"
#include "settings/stroption.h"
#include "usb/cam.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace zecam {

namespace {

// The HDR pixel formats, usable only in gain mode 3.
constexpr uint8_t kHdrFirst = 14, kHdrLast = 18;

bool IsHdrFormat(uint8_t f) {
    return f >= kHdrFirst && f <= kHdrLast;
}

// The black-level maximum by the model's bit-depth flags, the first row that matches.
struct BlackLevelRow {
    uint64_t flags;
    uint16_t max;
};
constexpr BlackLevelRow kBlackLevelMax[] = {
    {kModelDepth10, 124},  {kModelRaw11, 248},    {kModelDepth12, 496},
    {kModelDepth14, 1984}, {kModelDepth16, 7936},
};
constexpr uint16_t kBlackLevelMaxDefault = 31;

// The I/O-line settings restored at open, in the command table's order.
constexpr unsigned kRestoredIoTypes[] = {4,  6,  8,  10, 12, 14, 16, 18, 20, 22, 30,
                                         32, 34, 36, 38, 40, 48, 50, 52, 54, 56};

const char* IoTypeName(unsigned code) {
    for (const IoLineCommand& c : kIoLineCommands)
        if (c.code == code) return c.name;
    return nullptr;
}

bool EndsWithNoCase(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (text.size() < n) return false;
    return FoldEqual(text.c_str() + text.size() - n, suffix);
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    return FeatureHasPrefix(prefix, text.c_str());
}

std::string Trim(const char* text) {
    std::string s(text ? text : "");
    const char* space = " \t\r\n\f\v";
    const size_t first = s.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// Logs a stored value that was read but not taken as written (the reader itself logs one that it
// could not read). Only keys that are present are reported: a missing key is the normal case of a
// fresh tree.
void ReportAdjusted(const Implcfg& cfg, const char* key, long long taken) {
    int32_t stored = 0;
    if (cfg.getInt(key, &stored) && stored != taken)
        ZLOG_E("%s: %s = %d out of range, %lld taken", "postCfg", key, stored, taken);
}

} // namespace

uint16_t BlackLevelMaxOf(uint64_t modelFlags) {
    for (const BlackLevelRow& row : kBlackLevelMax)
        if (modelFlags & row.flags) return row.max;
    return kBlackLevelMaxDefault;
}

uint16_t BlackBalanceMax(uint8_t format) {
    static constexpr uint8_t kDeep[] = {1, 2, 3, 4, 10, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    if (std::find(std::begin(kDeep), std::end(kDeep), format) == std::end(kDeep)) return 255;
    return static_cast<uint16_t>(0xFFFF >> (16 - SampleBitsOf(format)));
}

RoiCfgKeys::RoiCfgKeys(unsigned resolution, Cam* cam) {
    NameList binValues;
    if (cam) cam->GetBinValues(binValues);
    char suffix[16];
    if (binValues.count < 2)
        std::snprintf(suffix, sizeof suffix, "%u", resolution);
    else
        std::snprintf(suffix, sizeof suffix, "%u%u%u", resolution, static_cast<unsigned>(cam->m_binX),
                      static_cast<unsigned>(cam->m_binY));
    std::snprintf(roi, sizeof roi, "%s%s", kKeyRoi, suffix);
    std::snprintf(x, sizeof x, "%s%s", kKeyXOffset, suffix);
    std::snprintf(w, sizeof w, "%s%s", kKeyXWidth, suffix);
    std::snprintf(y, sizeof y, "%s%s", kKeyYOffset, suffix);
    std::snprintf(h, sizeof h, "%s%s", kKeyYHeight, suffix);
}

uint8_t BinningFromCfg(int32_t value, bool rawOutput) {
    // A plain sum (0x40) is what the setter takes with raw output on; without it, binning is off.
    if ((value & 0xF0) == 0x40 && rawOutput && (value & 0x0F) >= 2 && (value & 0x0F) <= 8)
        return static_cast<uint8_t>(value);
    if (value & 0x80) {
        const unsigned factor = value & 0x0F;
        return factor ? static_cast<uint8_t>(0x80 | std::min(factor, 8u)) : 0x81;
    }
    return value >= 1 && value <= 8 ? static_cast<uint8_t>(value) : 1;
}

// ---- FlushCfg ----

void BaseImpl::FlushCfg() {
    if (m_cfg) FlushCfgInto(*m_cfg);
}

void BaseImpl::FlushCfgInto(Implcfg& c) {
    if (!c.tree || !m_model || !m_pl || !m_cam || !m_cfgApplied) return;
    PlBase& p = *m_pl;
    const uint64_t f = flags();
    const uint64_t feat = m_cam->GetFeatureFlags();
    if (m_model->preview >= 2) {
        c.putUInt(kKeyPreviewSize, p.resolutionIndex);
        if (m_model->still >= 2) c.putUChar(kKeyStillSize, m_stillIndex);
    }
    NameList binValues, binMethods;
    m_cam->GetBinValues(binValues);
    if (binValues.count >= 2) {
        c.putUChar(kKeyBinValue, m_cam->m_hwBinValue);
        m_cam->GetBinMethods(binMethods);
        if (binMethods.count >= 2) c.putUChar(kKeyBinMethod, m_cam->m_hwBinMethod);
    }
    c.putUChar(kKeyBinning, m_cam->m_digitalBin);
    if (f & ZECAM_MODEL_BINSKIP) c.putInt(kKeySkip, static_cast<int32_t>(p.skip));
    c.putUShort(kKeyFrameRate, p.speed);
    if (f & ZECAM_MODEL_PRECISE_FRAMERATE) {
        char key[32];
        std::snprintf(key, sizeof key, "%s%hhu%u", kKeyPrecise, p.pixelFormat,
                      static_cast<unsigned>(p.resolutionIndex));
        c.putUInt(key, p.precise);
        if (!(f & kModelNoBandwidth)) c.putUChar(kKeyBandwidth, p.bandwidth);
    }
    if (f & ZECAM_MODEL_FAN) c.putUShort(kKeyFan, p.fan);
    if (f & ZECAM_MODEL_TEC) {
        c.putInt(kKeyTEC, static_cast<int32_t>(p.tec));
        c.putInt(kKeyTECTarget, p.tecTarget);
    }
    if (f & ZECAM_MODEL_HEATER) c.putUShort(kKeyHeat, p.heat);
    if (f & ZECAM_MODEL_LIGHT_SOURCE) c.putUShort(kKeyLightSource, p.lightSource);
    if (f & ZECAM_MODEL_BLACKLEVEL) c.putUShort(kKeyBlackLevel, p.blackLevel);
    if (f & kModelHighFullwell) c.putInt(kKeyHighFullwell, p.highFullwell);
    if (feat & kFeatLowPower) {
        c.putInt(kKeyLowPower, p.lowPower);
        if (m_model->lowpowertime) c.putUInt(kKeyLowPowerTime, p.lowPowerTime);
    }
    if (feat & kFeatReadoutMode) c.putUChar(kKeyReadoutMode, p.readoutMode);
    c.putInt(kKeyRaw, c.raw ? (c.raw2 ? -1 : 1) : 0);
    c.putInt(kKeyRGB, p.rgbFormat);

    const auto settings = lockSettings();
    PipeLineBase* pl = p.Pipeline();
    if (!pl) return;
    if (p.pl8)
        SavePLParam8(*p.pl8, &c);
    else
        SavePLParam16(*p.pl16, &c);
    p.SaveBlackBalance(pl->Param.blackBalance, p.pixelFormat, c);
}

// ---- postCfg ----

namespace {

// What postCfg reads with: the device and its parts, the model's flag words, and clamped reads of the
// settings tree that report a stored value they did not take as written (cfg is set and holds a tree
// wherever these are used).
struct PostCfgRead {
    BaseImpl& d;
    Implcfg* cfg;
    PlBase& p;
    Cam& cam;
    const Model& model;
    uint64_t f;    // model flags
    uint64_t feat; // the camera's feature flags
    bool god;      // permissive mode

    uint8_t u8(const char* key, unsigned def, unsigned lo, unsigned hi) const {
        const uint8_t v = cfg->getUCharRange(key, static_cast<uint8_t>(def), static_cast<uint8_t>(lo),
                                             static_cast<uint8_t>(hi));
        ReportAdjusted(*cfg, key, v);
        return v;
    }
    uint16_t u16(const char* key, unsigned def, unsigned lo, unsigned hi) const {
        const uint16_t v = cfg->getUShortRange(key, static_cast<uint16_t>(def), static_cast<uint16_t>(lo),
                                               static_cast<uint16_t>(hi));
        ReportAdjusted(*cfg, key, v);
        return v;
    }
    int32_t i32(const char* key, int32_t def, int32_t lo, int32_t hi) const {
        const int32_t v = cfg->getIntRange(key, def, lo, hi);
        ReportAdjusted(*cfg, key, v);
        return v;
    }
};

constexpr const char* kPostCfgTag = "postCfg";

// The preset named in the configuration ("factory" for the factory settings), applied over the saved
// settings.
void ApplyNamedPreset(const PostCfgRead& r) {
    const std::string& name = r.cfg->preset;
    if (name.empty()) return;
    int index = -2;
    if (FoldEqual(name.c_str(), "factory")) {
        index = -1;
    } else {
        for (size_t i = 0; i < r.p.presets.size(); ++i)
            if (std::strncmp(r.p.presets[i].name, name.c_str(), sizeof r.p.presets[i].name) == 0) {
                index = static_cast<int>(i);
                break;
            }
    }
    if (index == -2) {
        ZLOG_D("%s: preset not found", kPostCfgTag);
        return;
    }
    PresetItem item{};
    if (r.d.GetPresetItem(index, &item) >= 0) r.d.ApplyPreset(item);
}

// The raw switch and the RGB output mode (not in permissive mode).
void ReadRawAndRgb(const PostCfgRead& r) {
    const int32_t raw = r.i32(kKeyRaw, 0, -1, 1);
    r.cfg->raw = raw != 0;
    r.cfg->raw2 = raw < 0;
    ZLOG_D("%s: raw = %d", "PlbFirstOpen2", raw);
    int32_t rgb = r.i32(kKeyRGB, 0, 0, 5);
    // The rules of the RGB option: 48 and 64 bits and 16-bit grey need deep samples, grey needs a mono
    // sensor.
    const bool deep = r.model.maxbitdepth > 8, mono = (r.f & ZECAM_MODEL_MONO) != 0;
    if (((rgb == kRgb48 || rgb == kGray16 || rgb == kRgb64) && !deep) ||
        ((rgb == kGray8 || rgb == kGray16) && !mono)) {
        ZLOG_E("%s: RGB = %d not supported, %hhu kept", kPostCfgTag, rgb, r.p.rgbFormat);
        rgb = r.p.rgbFormat;
    }
    r.p.rgbFormat = static_cast<uint8_t>(rgb);
    ZLOG_D("%s: %d", "SetRGB", rgb);
}

// The hardware binning value and method, where the camera offers a choice; the value's name gives
// the binning factors.
void ReadHardwareBinning(const PostCfgRead& r) {
    Cam& cam = r.cam;
    NameList binValues;
    cam.GetBinValues(binValues);
    if (binValues.count < 2) return;
    const uint8_t value = r.u8(kKeyBinValue, 0, 0, binValues.count - 1u);
    NameList binMethods;
    cam.GetBinMethods(binMethods);
    if (binMethods.count >= 2) {
        cam.m_hwBinMethod = r.u8(kKeyBinMethod, 0, 0, binMethods.count - 1u);
        ZLOG_D("%s: %hhu", "bHwBinMethod", cam.m_hwBinMethod);
    }
    cam.m_hwBinValue = value;
    ZLOG_D("%s: %hhu", "bHwBinValue", value);
    uint8_t bx = 1, by = 1;
    if (binValues.name[value] && std::sscanf(binValues.name[value], "%hhux%hhu", &bx, &by) == 2 && bx && by) {
        cam.m_binX = bx;
        cam.m_binY = by;
    }
}

// The exposure times kept per mode, within the exposure range; permissive mode clamps what it finds,
// otherwise a value is taken only when present and within the range.
void ReadModeExposureTimes(const PostCfgRead& r) {
    PlBase& p = r.p;
    const uint32_t lo = p.expoMin, hi = std::max(p.expoMin, p.expoMax);
    if (r.god) {
        p.videoExpoTime = r.cfg->getUIntRange(kKeyVideoModeTime, p.videoExpoTime, lo,
                                              std::max(lo, std::min<uint32_t>(hi, 5000000)));
        p.triggerExpoTime = r.cfg->getUIntRange(kKeyTriggerModeTime, p.triggerExpoTime, lo, hi);
    } else {
        const int32_t top = static_cast<int32_t>(std::min<uint32_t>(hi, INT32_MAX));
        const int32_t bottom = static_cast<int32_t>(std::min<uint32_t>(lo, INT32_MAX));
        const auto lock = r.cfg->lockTree();
        PtreeGetRanged(r.cfg->tree.get(), kKeyVideoModeTime, &p.videoExpoTime, bottom, top);
        PtreeGetRanged(r.cfg->tree.get(), kKeyTriggerModeTime, &p.triggerExpoTime, bottom, top);
    }
}

// The stored trigger mode under the controller's trigger-mode check; a mode it refuses keeps the
// current one.
void ReadTriggerMode(const PostCfgRead& r) {
    Cam& cam = r.cam;
    const int32_t v = r.i32(kKeyTriggerMode, g_dllcfg.TriggerMode, 0, 4);
    uint32_t mode = static_cast<uint32_t>(v);
    uint8_t mix = 0;
    if (r.p.ValidateTriggerMode(mode, mix) >= 0) {
        cam.m_triggerMode = static_cast<uint8_t>(mode);
        cam.m_triggerMix = mix;
        ZLOG_D("%s: %hhu", "bTriggerMode", cam.m_triggerMode.load());
        ZLOG_D("%s: %hhu", "IsTriggerMix", cam.m_triggerMix);
    } else {
        ZLOG_E("%s: TriggerMode = %d not supported, %hhu kept", kPostCfgTag, v, cam.m_triggerMode.load());
    }
}

// The HDR gain, offset and threshold. Presets once saved the threshold as "hdrThreshold": a file
// holding only that key is read once and moved to the key every writer now uses.
void ReadHdr(const PostCfgRead& r) {
    PlBase& p = r.p;
    Implcfg& cfg = *r.cfg;
    p.hdrK = r.u16(kKeyHdrK, p.hdrK, 1, 25500);
    p.hdrB = r.u16(kKeyHdrB, p.hdrB, 0, 65535);
    int32_t old = 0;
    const auto lock = cfg.lockTree();
    if (!cfg.tree->get_child_optional(kKeyHdrThreshold) && cfg.getInt(kKeyHdrThresholdOld, &old) &&
        old >= 0 && old <= 65535)
        cfg.putUShort(kKeyHdrThreshold, static_cast<uint16_t>(old));
    cfg.erase(kKeyHdrThresholdOld);
    p.hdrThreshold = r.u16(kKeyHdrThreshold, p.hdrThreshold, 0, 4094);
}

// The camera's own settings, each where the model or the camera has it, bounded by its setter's
// limits; a few go to the camera at once.
void ReadCameraSettings(const PostCfgRead& r) {
    PlBase& p = r.p;
    Cam& cam = r.cam;
    Implcfg& cfg = *r.cfg;
    const Model& m = r.model;
    const uint64_t f = r.f, feat = r.feat;
    p.speed = r.u16(kKeyFrameRate, p.speed, 0, m.maxspeed);
    if (f & ZECAM_MODEL_BINSKIP)
        p.skip = static_cast<uint32_t>(r.i32(kKeySkip, static_cast<int32_t>(p.skip), 0, 1));
    {
        const int32_t stored = cfg.getIntRange(kKeyBinning, 1, 1, 255);
        cam.m_digitalBin = BinningFromCfg(stored, cfg.raw);
        ReportAdjusted(cfg, kKeyBinning, cam.m_digitalBin);
    }
    if (f & ZECAM_MODEL_FAN) p.fan = r.u16(kKeyFan, p.fan, 0, m.maxfanspeed);
    if (f & ZECAM_MODEL_TEC) {
        p.tec = static_cast<uint32_t>(r.i32(kKeyTEC, static_cast<int32_t>(p.tec), 0, 1));
        const int32_t lo = cfg.MinTecTarget >= -2730 ? cfg.MinTecTarget : m.mintectarget;
        const int32_t hi = cfg.MaxTecTarget >= -2730 ? cfg.MaxTecTarget : m.maxtectarget;
        p.tecTarget = r.i32(kKeyTECTarget, p.tecTarget, lo, std::max(lo, hi));
    }
    if (f & ZECAM_MODEL_HEATER) p.heat = r.u16(kKeyHeat, p.heat, 0, m.maxheater);
    if (f & ZECAM_MODEL_LIGHT_SOURCE)
        p.lightSource = r.u16(kKeyLightSource, p.lightSource, 0, m.maxlightsource);
    if (f & ZECAM_MODEL_BLACKLEVEL) p.blackLevel = r.u16(kKeyBlackLevel, p.blackLevel, 0, BlackLevelMaxOf(f));
    if (f & kModelHighFullwell) p.highFullwell = r.i32(kKeyHighFullwell, p.highFullwell, 0, 1) ? 1 : 0;
    if (feat & kFeatLowPower) {
        p.lowPower = r.i32(kKeyLowPower, p.lowPower, 0, 1) ? 1 : 0;
        if (m.lowpowertime) p.lowPowerTime = cfg.getUIntDef(kKeyLowPowerTime, p.lowPowerTime);
    }
    if (feat & kFeatReadoutMode) {
        p.readoutMode = r.u8(kKeyReadoutMode, p.readoutMode, 0, 1);
        cam.bSetReadoutMode(p.readoutMode);
    }
    if (feat & kFeatDenoise) p.denoise = r.u8(kKeyDenoise, p.denoise, 0, 100);
    p.usmStrength = r.u16(kKeyUsmStrength, p.usmStrength, 0, 500);
    p.usmRadius = r.u8(kKeyUsmRadius, p.usmRadius, 1, 10);
    p.usmThreshold = r.u8(kKeyUsmThreshold, p.usmThreshold, 0, 255);
    if (feat & kFeatHdrKB) ReadHdr(r);
    if (feat & kFeatGlobalReset) p.globalReset = cfg.getIntDef(kKeyGlobalResetMode, p.globalReset) ? 1 : 0;
    if (const uint8_t maxOverclock = cam.GetMaxOverclock())
        p.overclock = r.u8(kKeyOverclock, p.overclock, 0, maxOverclock);
    // The bit-range setter takes 0..8; a wider stored value would reach the camera unchecked.
    if (feat & kFeatBitRange) p.bitRange = r.u8(kKeyBitRange, p.bitRange, 0, 8);
    if (feat & kFeatCds) p.cds = r.u8(kKeyCDS, p.cds, 0, m.maxCDS);
    LaneList lanes;
    cam.GetLaneList(lanes);
    // The stored lane indexes the lane list, whose last entry is n - 1.
    if (lanes.count) p.lane = r.u8(kKeyLane, p.lane, 0, std::min<unsigned>(lanes.count, 8) - 1);
    if (m.AntiBloomingMax) p.antiBlooming = r.u8(kKeyAntiBlooming, p.antiBlooming, 0, m.AntiBloomingMax);
    if (m.VoltageBiasMax)
        p.voltageBias = r.u16(kKeyVoltageBias, p.voltageBiasDefault, m.VoltageBiasMin, m.VoltageBiasMax);
    if (feat & kFeatTaillight) {
        p.taillight = r.u8(kKeyTaillight, p.taillight, 0, 1);
        cam.bSetTaillight(p.taillight);
    }
    if (m.scantype) {
        cam.m_scanType = r.u8(kKeyScanType, cam.m_scanType, 0, m.scantype);
        cam.bSetScanType(cam.m_scanType);
    }
    if (m.operationmode) p.operationMode = r.u8(kKeyOperationMode, p.operationMode, 1, m.operationmode);
    if (m.tditriggermode) p.tdiTriggerMode = r.u8(kKeyTDITriggerMode, p.tdiTriggerMode, 1, m.tditriggermode);
    if (m.tdistage) p.tdiStage = r.u16(kKeyTDIStage, p.tdiStage, 1, m.tdistage);
    if (m.FrameIntervalMax)
        p.frameInterval =
            cfg.getUIntRange(kKeyFrameInterval, p.frameInterval, m.FrameIntervalMin, m.FrameIntervalMax);
    // The limits of the automatic exposure, as the start reads them: the getters answer the saved ones
    // from the open on, and the pipeline is made with them.
    ReadAeLimits(p);
    ReportAdjusted(cfg, kKeyAeMaxTime, p.aeMaxTime);
    if (p.MaxGain() > p.MinGain()) ReportAdjusted(cfg, kKeyAeMaxGain, p.aeMaxGain);
}

// The pixel format, where the camera has more than one, also without a tree (then the current one
// stays). Cameras with per-resolution format lists keep one per resolution.
void ReadPixelFormat(const PostCfgRead& r) {
    PlBase& p = r.p;
    unsigned supported = 0;
    for (bool s : p.formatSupported) supported += s ? 1 : 0;
    if (supported < 2 || !r.cfg) return;
    bool anyEpf = false;
    for (unsigned res = 0; res < r.model.preview && res < 16 && !anyEpf; ++res) {
        PixelFormatList list;
        r.cam.GetEpf(static_cast<uint8_t>(res), list);
        anyEpf = list.count != 0;
    }
    char key[24];
    if (anyEpf)
        std::snprintf(key, sizeof key, "%s%u", kKeyPixelFormat, static_cast<unsigned>(p.resolutionIndex));
    else
        std::snprintf(key, sizeof key, "%s", kKeyPixelFormat);
    const uint8_t v = r.cfg->getUCharRange(key, p.pixelFormat, 0, 20);
    const bool usable = p.formatSupported[v] && (!anyEpf || r.d.checkPixelFormat(v, p.resolutionIndex));
    if (usable)
        p.pixelFormat = v;
    else
        ZLOG_E("%s: %s = %hhu not supported, %hhu kept", kPostCfgTag, key, v, p.pixelFormat);
}

// The precise frame rate of the current format and resolution, and the bandwidth.
void ReadPreciseFrameRate(const PostCfgRead& r) {
    PlBase& p = r.p;
    char key[32];
    std::snprintf(key, sizeof key, "%s%hhu%u", kKeyPrecise, p.pixelFormat,
                  static_cast<unsigned>(p.resolutionIndex));
    p.precise = r.cfg->getUIntDef(key, p.precise);
    if (!(r.f & kModelNoBandwidth)) p.bandwidth = r.u8(kKeyBandwidth, p.bandwidth, 1, 100);
}

// The keys that SaveBlackBalance writes, clamped to the format's range, into the pipeline's settings.
void ReadBlackBalance(const PostCfgRead& r) {
    PlBase& p = r.p;
    const uint16_t max = BlackBalanceMax(p.pixelFormat);
    const unsigned idx = p.pixelFormat;
    char key[16];
    uint16_t bb[3];
    std::snprintf(key, sizeof key, "%s%u", kKeyBBG, idx);
    bb[1] = r.u16(key, 0, 0, max);
    if (r.f & ZECAM_MODEL_MONO) {
        bb[0] = bb[2] = bb[1];
    } else {
        std::snprintf(key, sizeof key, "%s%u", kKeyBBR, idx);
        bb[0] = r.u16(key, 0, 0, max);
        std::snprintf(key, sizeof key, "%s%u", kKeyBBB, idx);
        bb[2] = r.u16(key, 0, 0, max);
    }
    const auto settings = r.d.lockSettings();
    if (PipeLineBase* pl = p.Pipeline()) {
        ZLOG_D("%s: %d, %d, %d", "PL_SetBlackBalance", bb[0], bb[1], bb[2]);
        std::copy(bb, bb + 3, pl->Param.blackBalance);
    }
}

// A camera on another transport takes the settings that a USB camera takes at its start.
void PushNonUsbSettings(const PostCfgRead& r) {
    PlBase& p = r.p;
    Cam& cam = r.cam;
    const Model& m = r.model;
    const uint64_t feat = r.feat;
    if (cam.GetMaxOverclock()) cam.bSetOverclock(p.overclock);
    if (r.f & ZECAM_MODEL_LOW_NOISE) cam.bSetLowNoise(0);
    if (feat & kFeatLowPower) cam.bSetLowPower(p.lowPower);
    if (feat & kFeatCds) cam.bSetCDS(p.cds);
    if (feat & kFeatBitRange) cam.bSetBitRange(p.bitRange);
    if (feat & kFeatTaillight) cam.bSetTaillight(p.taillight);
    if (feat & kFeatSeqTimestamp) cam.bSetModeSeqTimestamp(p.modeSeqTimestamp);
    LaneList lanes;
    cam.GetLaneList(lanes);
    const unsigned n = std::min<unsigned>(lanes.count, 8);
    if (n) cam.bSetLane(lanes.lane[std::min<unsigned>(p.lane, n - 1)]);
    if (m.AntiBloomingMax) cam.bSetAntiBlooming(p.antiBlooming);
    if (m.VoltageBiasMax) cam.bSetVoltageBias(p.voltageBias);
    if (m.scantype) cam.bSetScanType(cam.m_scanType);
    if (m.operationmode) cam.bSetOperationMode(p.operationMode);
    if (m.tditriggermode) cam.bSetTDITriggerMode(p.tdiTriggerMode);
    if (m.tdistage) cam.bSetTDIStage(p.tdiStage);
    if (m.FrameIntervalMax) cam.bSetFrameInterval(p.frameInterval);
}

// The I/O-line settings of every line (global ones only on line 0), each within the range the
// configuration gives for its type, sent to the camera.
void RestoreIoLines(const PostCfgRead& r) {
    for (unsigned line = 0; line < r.model.ioctrol; ++line) {
        for (unsigned type : kRestoredIoTypes) {
            if (line && r.cam.IsGlobalIoControl(type)) continue;
            const char* name = IoTypeName(type);
            if (!name) continue;
            const std::string base(name);
            int lo = 0, hi = 0, def = 0;
            const bool bounded = getRangeCfg(r.d, (base + "Max").c_str(), &hi) >= 0;
            if (getRangeCfg(r.d, (base + "Min").c_str(), &lo) < 0) lo = 0;
            if (getRangeCfg(r.d, (base + "Def").c_str(), &def) < 0) def = lo;
            char key[24];
            std::snprintf(key, sizeof key, "%s%ux%u", kKeyIo, line, type);
            const uint32_t low = static_cast<uint32_t>(std::max(lo, 0));
            const uint32_t high = bounded ? static_cast<uint32_t>(std::max(hi, lo)) : UINT32_MAX;
            const uint32_t v = r.cfg->getUIntRange(key, static_cast<uint32_t>(std::max(def, lo)), low, high);
            ReportAdjusted(*r.cfg, key, v);
            r.d.IoControl(line, type, static_cast<int>(v), nullptr);
        }
    }
}

} // namespace

void BaseImpl::postCfg() {
    if (!m_model || !m_pl || !m_cam) return;
    const bool hasTree = m_cfg && m_cfg->tree;
    const PostCfgRead r{
        *this, m_cfg, *m_pl, *m_cam, *m_model, flags(), m_cam->GetFeatureFlags(), m_cfg && m_cfg->god};
    PlBase& p = *m_pl;
    Cam& cam = *m_cam;

    // The stream's shape first (preset, gain mode, resolution, output mode, binning): the settings
    // after it are bounded by it.
    if (hasTree) {
        if (r.feat & kFeatGainModes) {
            const uint8_t v = r.u8(kKeyGainModePixelFormat, p.DefaultPixelFormat(), 0, 20);
            if (!IsHdrFormat(v) && p.formatSupported[v]) m_gainModePixelFormat = v;
        }
        if (m_model->still >= 2) m_stillIndex = r.u8(kKeyStillSize, m_stillIndex, 0, m_model->still - 1);
        ApplyNamedPreset(r);
        if (r.feat & kFeatGainModes) {
            cam.m_gainMode = r.u8(kKeyGainMode, cam.m_gainMode, 0, 3);
            ZLOG_D("%s: %hhu", "SetGainMode", cam.m_gainMode);
        }
        if (m_model->preview >= 2) {
            p.resolutionIndex = static_cast<uint8_t>(m_cfg->getUIntRange(
                kKeyPreviewSize, p.resolutionIndex, 0, std::min(m_model->preview, 16u) - 1));
            ReportAdjusted(*m_cfg, kKeyPreviewSize, p.resolutionIndex);
            keepStreamResolution();
        }
        if (!r.god) ReadRawAndRgb(r);
        ReadHardwareBinning(r);
    }
    ZLOG_D("%s: res = %hhu, bin = %hhux%hhu", "PlbFirstOpen2", p.resolutionIndex, cam.m_binX, cam.m_binY);

    if (hasTree) {
        if (r.f & kModelTriggerInCamera) ReadModeExposureTimes(r);
        if ((r.f & kModelTriggerInCamera) && !r.god) ReadTriggerMode(r);
        ReadCameraSettings(r);
    }
    ReadPixelFormat(r);
    {
        const auto settings = lockSettings();
        if (!p.Pipeline()) p.PLNew(nullptr);
    }
    if (hasTree) {
        if (r.f & ZECAM_MODEL_PRECISE_FRAMERATE) ReadPreciseFrameRate(r);
        ReadBlackBalance(r);
    }
    if (r.f & kModelNonUsbTransport) PushNonUsbSettings(r);
    LoadRoiCfg();
    if (hasTree && m_model->ioctrol && m_io) RestoreIoLines(r);
}

// ---- LoadRoiCfg ----

void BaseImpl::LoadRoiCfg() {
    if (!m_cfg || !m_cfg->tree || m_cfg->god || !m_pl || !m_cam) return;
    const RoiCfgKeys k(m_pl->resolutionIndex, m_cam);
    const int32_t owner = m_cfg->getIntDef(k.roi, -1);
    if (owner == static_cast<int32_t>(m_pl->resolutionIndex)) {
        const int32_t x = m_cfg->getIntDef(k.x, 0), y = m_cfg->getIntDef(k.y, 0);
        const int32_t w = m_cfg->getIntDef(k.w, 0), h = m_cfg->getIntDef(k.h, 0);
        if (x >= 0 && y >= 0 && w >= 0 && h >= 0) {
            const HRESULT hr = put_Roi(static_cast<unsigned>(x), static_cast<unsigned>(y),
                                       static_cast<unsigned>(w), static_cast<unsigned>(h));
            if (hr < 0) ZLOG_E("%s: roi %d, %d, %d, %d refused", "postCfg", x, y, w, h);
            return;
        }
    }
    // No stored rectangle applies: a partial one goes back to the full frame.
    int fw = 0, fh = 0;
    m_pl->BinnedFrameSize(fw, fh);
    const CamRect& r = m_cam->m_roi;
    const bool none = r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0;
    if (none || (r.right - r.left >= fw && r.bottom - r.top >= fh)) return;
    put_Roi(0, 0, 0, 0);
}

// ---- dump_Cfg and Load ----

HRESULT BaseImpl::cfgNotApplied(const char* tag) {
    const HRESULT opened = m_cam ? m_cam->m_openResult : ZECAM_E_UNEXPECTED;
    ZLOG_E("%s: the camera did not open, hr = 0x%08x; settings not saved", tag,
           static_cast<unsigned>(opened));
    return opened < 0 ? opened : ZECAM_E_UNEXPECTED;
}

HRESULT BaseImpl::dump_Cfg(const char* path) {
    if (!m_cfg) return ZECAM_E_UNEXPECTED;
    if (!path) return ZECAM_E_POINTER;
    if (!*path) return ZECAM_E_INVALIDARG;
    if (!m_cfgApplied) return cfgNotApplied("dump_Cfg");
    // A camera opened without a settings source keeps no tree of its settings: its export is a record
    // made now of the settings in use, what its setters wrote and the state FlushCfg writes (a record
    // in memory only: its kind saves nothing anywhere of itself).
    std::unique_ptr<Implcfg> inUse;
    Implcfg* cfg = m_cfg;
    if (!m_cfg->tree) {
        inUse = std::make_unique<Implcfg>(m_model, "fake");
        {
            const auto lock = m_cfg->lockTree();
            inUse->tree = std::make_unique<Implcfg::Tree>(*m_cfg->inUse);
        }
        inUse->tempTint = m_cfg->tempTint;
        inUse->tecFan = m_cfg->tecFan;
        inUse->raw = m_cfg->raw;
        inUse->raw2 = m_cfg->raw2;
        inUse->MaxGamma = m_cfg->MaxGamma;
        inUse->DefTecTarget = m_cfg->DefTecTarget;
        inUse->MinTecTarget = m_cfg->MinTecTarget;
        inUse->MaxTecTarget = m_cfg->MaxTecTarget;
        cfg = inUse.get();
        ZLOG_D("%s: no settings source, the settings in use", "dump_Cfg");
    }
    FlushCfgInto(*cfg);
    const std::string target(path);
    if (target[0] == '*') {
        // The source's own address exists only for a source in the EEPROM; a file path read as an
        // address would put the record wherever its leading digits point.
        if (cfg->kind != 'e') {
            ZLOG_D("%s: bad addr, %s", "dump_Cfg", cfg->source.c_str());
            return ZECAM_E_INVALIDARG;
        }
        return cfg->saveEEPROM(*this, kCfgOwnAddress);
    }
    if (target.size() >= 2 && target[0] == '0' && (target[1] == 'x' || target[1] == 'X')) {
        char* end = nullptr;
        errno = 0;
        const unsigned long long address = std::strtoull(target.c_str() + 2, &end, 16);
        if (end == target.c_str() + 2 || *end != '\0' || errno == ERANGE || address > 0xFFFFFFFEull) {
            ZLOG_D("%s: bad addr, %s", "dump_Cfg", path);
            return ZECAM_E_INVALIDARG;
        }
        return cfg->saveEEPROM(*this, static_cast<uint32_t>(address));
    }
    ZLOG_D("%s: %s", "saveFile", path);
    cfg->putTecCfg();
    const size_t dot = target.find_last_of('.');
    const bool json = dot != std::string::npos && FoldEqual(target.c_str() + dot, ".json");
    Implcfg::Tree copy;
    {
        const auto lock = cfg->lockTree();
        copy = *cfg->tree;
    }
    return CfgWriteFile(copy, json ? 'j' : 'i', target, "saveFile");
}

HRESULT BaseImpl::Load(const char* source) {
    if (!m_pl || !m_cam) return ZECAM_E_UNEXPECTED;
    const std::string text(source ? source : "");
    if (FoldEqual(text.c_str(), "factory")) {
        if (isStarted()) {
            ZLOG_D("%s: started, unexpected", "putFactory");
            return ZECAM_E_UNEXPECTED;
        }
        ZLOG_D("%s", "putFactory");
        PresetItem item{};
        if (GetPresetItem(-1, &item) < 0) return -1;
        ApplyPreset(item);
        return ZECAM_S_OK;
    }
    if (StartsWithNoCase(text, "preset=")) {
        const std::string name = text.substr(7);
        for (size_t i = 0; i < m_pl->presets.size(); ++i)
            if (std::strncmp(m_pl->presets[i].name, name.c_str(), sizeof m_pl->presets[i].name) == 0 &&
                name.size() < sizeof m_pl->presets[i].name)
                return putPreset(*this, static_cast<int>(i));
        ZLOG_D("%s: not found", "putPreset");
        return ZECAM_E_INVALIDARG;
    }
    if (isStarted()) {
        ZLOG_D("%s: started, unexpected", "Load");
        return ZECAM_E_UNEXPECTED;
    }
    const std::string trimmed = Trim(source);
    std::string configString;
    if (trimmed.empty())
        configString = "eeprom=0";
    else if (StartsWithNoCase(trimmed, "eeprom"))
        configString = trimmed;
    else if (EndsWithNoCase(trimmed, ".ini"))
        configString = "ini=" + trimmed;
    else if (EndsWithNoCase(trimmed, ".json"))
        configString = "json=" + trimmed;
    else {
        ZLOG_D("%s: bad: %s", "Load", trimmed.c_str());
        ZLOG_D("%s: null", "Load");
        return ZECAM_E_INVALIDARG;
    }
    auto fresh = std::make_unique<Implcfg>(m_model, configString.c_str());
    if (!fresh->tree) {
        ZLOG_D("%s: null", "Load");
        return ZECAM_E_INVALIDARG;
    }
    // A file that is missing, empty or unreadable replaces nothing: the camera keeps its settings
    // and its source, so the next save does not overwrite the user's file with defaults.
    if (fresh->fileStatus < 0) {
        ZLOG_E("%s: %s, hr = 0x%08x", "Load", fresh->source.c_str(),
               static_cast<unsigned>(fresh->fileStatus));
        return fresh->fileStatus;
    }
    const HRESULT hr = fresh->loadEEPROM(*this);
    if (hr < 0) return hr;

    {
        const auto settings = lockSettings();
        delete m_cfg;
        m_cfg = fresh.release();
        m_pl->presets.clear();
        m_pl->cfg = m_cfg;
        m_pl->LoadPresets();
        // The next start builds the pipeline object from the new settings.
        if (m_pl->pl8) {
            PL_Delete(m_pl->pl8.get());
            m_pl->pl8.reset();
        } else if (m_pl->pl16) {
            PL_Delete(m_pl->pl16.get());
            m_pl->pl16.reset();
        }
    }
    m_cam->m_cfg = m_cfg;
    postCfg();
    FlushCfg();
    m_cfg->markBaseline();
    ZLOG_D("%s: ok", "Load");
    return ZECAM_S_OK;
}

} // namespace zecam
