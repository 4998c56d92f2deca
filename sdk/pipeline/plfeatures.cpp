// The controller's camera feature setters (denoise, anti-shutter, unsharp mask in the camera or in
// software, conversion gain, global reset, lane, taillight, the exposure times kept per mode, the
// precise frame-rate range) and the settings keys
// that carry a camera mode in their names (black balance per pixel format, ROI per resolution and
// hardware bin).
#include "api/core/cfgkeys.h"
#include "api/core/log.h"
#include "models/table/modelflags.h"
#include "pipeline/plbase.h"
#include "settings/implcfg.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace zecam {

namespace {

constexpr uint16_t kUsmMaxStrength = 500;
constexpr uint8_t kUsmMaxRadius = 10;
// Stands in for a radius of zero, both in a request and in the stored field.
constexpr uint8_t kUsmDefaultRadius = 2;

// A camera setting sent first where it goes to the camera now (sendNow), then kept (field and key) only
// when the camera took it: a camera that refuses it, or does not answer in time, leaves the controller's
// copy and the saved key as they were, so that the reading answers what the camera has. Not sent: kept,
// and 1.
template <typename Send, typename Keep>
HRESULT SendThenKeep(bool sendNow, Send send, Keep keep) {
    if (!sendNow) {
        keep();
        return ZECAM_S_FALSE;
    }
    const HRESULT hr = send();
    // Any answer that is not negative counts as taken, including 1.
    if (hr >= 0) keep();
    return hr;
}

} // namespace

// The answer 1 has two meanings here: the level was already set, or it was kept without being sent
// because no stream runs.
HRESULT PlBase::SetDenoise(uint8_t level) {
    ZLOG_D("%s: %hhu", "SetDenoise", level);
    if (denoise == level) return ZECAM_S_FALSE;
    ZLOG_D("%s: %hhu", "PSetDenoise", level);
    return SendThenKeep(
        streaming && cam, [&] { return cam->bSetDenoise(level); },
        [&] {
            denoise = level;
            if (cfg) cfg->putUChar(kKeyDenoise, level);
        });
}

HRESULT PlBase::SetAntiShutter(uint8_t value) {
    ZLOG_D("%s: %hhu", "SetAntiShutter", value);
    // The pipeline's copy accepts just 0 and 1. A larger value leaves that copy alone but still
    // goes to the camera.
    if (value < 2) {
        std::lock_guard<SettingsLock> g(settingsLock);
        if (PipeLineBase* pl = Pipeline()) pl->Param.antiShutter = value;
    }
    ZLOG_D("%s: %hhu", "PSetAntiShutter", value);
    if (!streaming || !cam) return ZECAM_S_FALSE;
    return cam->bSetAntiShutter(value);
}

// Unpacks strength from the low 16 bits, radius from the next 8 and threshold from the top 8:
// 0x0A030064 is strength 100, radius 3, threshold 10. Everything is checked before a field
// changes.
HRESULT PlBase::SetUSM(uint32_t packed) {
    const uint16_t strength = static_cast<uint16_t>(packed & 0xFFFF);
    uint8_t radius = static_cast<uint8_t>(packed >> 16);
    const uint8_t threshold = static_cast<uint8_t>(packed >> 24);
    if (strength > kUsmMaxStrength) return ZECAM_E_INVALIDARG;
    // Replaced before the comparison and the store, so a radius of 0 and one of 2 are the same
    // setting and the second of two such calls answers 1.
    if (radius == 0) radius = kUsmDefaultRadius;
    if (radius > kUsmMaxRadius) return ZECAM_E_INVALIDARG;
    ZLOG_D("%s: strength = %d, radius = %d, threshold = %d", "SetUSM", int(strength), int(radius),
           int(threshold));
    if (strength == usmStrength && radius == usmRadius && threshold == usmThreshold) {
        ZLOG_D("%s: sfalse", "SetUSM");
        return ZECAM_S_FALSE;
    }
    // The fields must be written before SetUsm runs, as it takes its values from them and not from
    // arguments.
    usmStrength = strength;
    usmRadius = radius;
    usmThreshold = threshold;
    if (cfg) {
        cfg->putUShort(kKeyUsmStrength, strength);
        cfg->putUChar(kKeyUsmRadius, radius);
        cfg->putUChar(kKeyUsmThreshold, threshold);
    }
    return SetUsm();
}

// Hands the stored sharpening values to the camera and the pipeline. The camera does the work only
// if it has the feature and UsmSelect is 1; otherwise, and also without a configuration, software
// does.
HRESULT PlBase::SetUsm() {
    const unsigned select = cfg ? cfg->UsmSelect : 0;
    ZLOG_D("%s: %d", "SetUsm", int(select));
    const bool inCamera = (Features() & kFeatUsmInCamera) != 0;
    // Sharpening runs in the camera or in software, never in both: the side not chosen gets strength 0.
    const bool cameraSide = inCamera && select == 1;
    // Sent in software mode too, with strength 0, so that the camera stops sharpening. The result
    // is not looked at, and the pipeline side is set either way.
    if (streaming && cam && inCamera) cam->bSetUsm(cameraSide ? usmStrength : 0, usmRadius, usmThreshold);
    std::lock_guard<SettingsLock> g(settingsLock);
    PipeLineBase* pl = Pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    // SetUSM has already checked its input; this covers fields filled in another way. With the
    // camera chosen, the strength is not tested, because the pipeline then gets 0.
    if ((!cameraSide && usmStrength > kUsmMaxStrength) || usmRadius > kUsmMaxRadius)
        return ZECAM_E_INVALIDARG;
    const uint8_t radius = usmRadius ? usmRadius : kUsmDefaultRadius;
    pl->UsmStrength = cameraSide ? 0 : usmStrength;
    pl->UsmRadius = radius;
    pl->UsmThreshold = usmThreshold;
    ZLOG_D("%s: strength = %d, radius = %d, threshold = %d", "PL_SetUSM", int(pl->UsmStrength), int(radius),
           int(usmThreshold));
    return ZECAM_S_OK;
}

HRESULT PlBase::PL_SetCG(uint8_t value) {
    if (!(ModelFlags() & ZECAM_MODEL_CG)) {
        ZLOG_D("%s: notimpl", "PL_SetCG");
        return ZECAM_E_NOTIMPL;
    }
    ZLOG_D("%s: %hhu", "PL_SetCG", value);
    {
        std::lock_guard<SettingsLock> g(settingsLock);
        if (PipeLineBase* pl = Pipeline()) {
            // Both bits are cleared first, so that going from 3 to 1 drops the second one. Only
            // the two low bits of the value reach the flags, while the camera gets the whole
            // value.
            uint32_t flags = pl->Param.flags & ~(kPLFlagCgBit0 | kPLFlagCgBit1);
            if (value & 1) flags |= kPLFlagCgBit0;
            if (value & 2) flags |= kPLFlagCgBit1;
            pl->Param.flags = flags;
        }
    }
    ZLOG_D("%s: %hhu", "PSetCG", value);
    // The pipeline's flags are already changed at this point, so with no stream the answer 1 means
    // the camera alone was not told.
    if (!streaming || !cam) return ZECAM_S_FALSE;
    return cam->bSetCG(value);
}

HRESULT PlBase::SetGlobalReset(uint8_t value) {
    if (globalReset == value) {
        ZLOG_D("%s: sfalse, %u", "SetGlobalReset", unsigned(value));
        return ZECAM_S_FALSE;
    }
    ZLOG_D("%s: %d", "SetGlobalReset", int(value));
    return SendThenKeep(
        streaming && cam, [&] { return cam->bSetGlobalReset(value); },
        [&] {
            globalReset = value;
            if (cfg) cfg->putInt(kKeyGlobalResetMode, value);
        });
}

// The index is a position in the camera's lane list. The camera is sent the entry found there,
// while the field and the key keep the index.
HRESULT PlBase::SetLane(uint8_t index) {
    LaneList lanes;
    if (cam) cam->GetLaneList(lanes);
    // At most the first eight entries are used, whatever count the camera reports.
    const uint16_t n = lanes.count > 8 ? 8 : lanes.count;
    if (n == 0) {
        ZLOG_D("%s: notimpl", "SetLane");
        return ZECAM_E_NOTIMPL;
    }
    // The list holds entries 0..n-1 only: n itself has nothing to send.
    if (index >= n) {
        ZLOG_E("%s: out of range, %d, [0, %hu]", "SetLane", int(index), static_cast<uint16_t>(n - 1));
        return ZECAM_E_INVALIDARG;
    }
    ZLOG_D("%s: %d", "SetLane", int(index));
    return SendThenKeep(
        true, [&] { return cam->bSetLane(lanes.lane[index]); },
        [&] {
            lane = index;
            if (cfg) cfg->putUChar(kKeyLane, index);
        });
}

HRESULT PlBase::SetTaillight(uint8_t on) {
    if (taillight == on) return ZECAM_S_FALSE;
    ZLOG_D("%s: %d", "SetTaillight", int(on));
    return SendThenKeep(
        streaming && cam, [&] { return cam->bSetTaillight(on); },
        [&] {
            taillight = on;
            if (cfg) cfg->putInt(kKeyTaillight, on);
        });
}

// There is no comparison with the current level, so repeating a value sends it again. The same
// holds for the bit range and the setters after it up to the HDR threshold.
HRESULT PlBase::SetOverclock(uint8_t level) {
    ZLOG_D("%s: %d", "SetOverclock", int(level));
    return SendThenKeep(
        streaming && cam, [&] { return cam->bSetOverclock(level); },
        [&] {
            overclock = level;
            if (cfg) cfg->putUChar(kKeyOverclock, level);
        });
}

HRESULT PlBase::SetBitRange(uint8_t range) {
    ZLOG_D("%s: %d", "SetBitRange", int(range));
    return SendThenKeep(
        streaming && cam, [&] { return cam->bSetBitRange(range); },
        [&] {
            bitRange = range;
            if (cfg) cfg->putUChar(kKeyBitRange, range);
        });
}

HRESULT PlBase::SetCDS(uint8_t mode) {
    ZLOG_D("%s: %d", "SetCDS", int(mode));
    return SendThenKeep(
        streaming && cam, [&] { return cam->bSetCDS(mode); },
        [&] {
            cds = mode;
            if (cfg) cfg->putUChar(kKeyCDS, mode);
        });
}

HRESULT PlBase::SetAntiBlooming(uint8_t level) {
    ZLOG_D("%s: %d", "SetAntiBlooming", int(level));
    // From here to SetHdrThreshold the condition is a camera, not a stream: the value goes out
    // while idle too, and 1 means there was no camera to send it to.
    return SendThenKeep(
        cam != nullptr, [&] { return cam->bSetAntiBlooming(level); },
        [&] {
            antiBlooming = level;
            if (cfg) cfg->putUChar(kKeyAntiBlooming, level);
        });
}

HRESULT PlBase::SetVoltageBias(uint16_t bias) {
    ZLOG_D("%s: %d", "SetVoltageBias", int(bias));
    return SendThenKeep(
        cam != nullptr, [&] { return cam->bSetVoltageBias(bias); },
        [&] {
            voltageBias = bias;
            if (cfg) cfg->putUShort(kKeyVoltageBias, bias);
        });
}

HRESULT PlBase::SetBlacklevelAuto(uint8_t on) {
    ZLOG_D("%s: %d", "SetBlacklevelAuto", int(on));
    return SendThenKeep(
        cam != nullptr, [&] { return cam->bSetBlacklevelAuto(on); },
        [&] {
            blackLevelAuto = on;
            if (cfg) cfg->putInt(kKeyBlacklevelAuto, on);
        });
}

// The two values travel in one call and are kept or dropped as a pair, so the saved keys cannot
// end up with one new and one old.
HRESULT PlBase::SetHdrKB(uint16_t k, uint16_t b) {
    ZLOG_D("%s: %hu, %hu", "PSetHdrKb", k, b);
    return SendThenKeep(
        cam != nullptr, [&] { return cam->bSetHdrKB(k, b); },
        [&] {
            hdrK = k;
            hdrB = b;
            if (cfg) {
                cfg->putUShort(kKeyHdrK, k);
                cfg->putUShort(kKeyHdrB, b);
            }
        });
}

HRESULT PlBase::SetHdrThreshold(uint16_t threshold) {
    ZLOG_D("%s: %hu", "PSetHdrThreshold", threshold);
    return SendThenKeep(
        cam != nullptr, [&] { return cam->bSetHdrThreshold(threshold); },
        [&] {
            hdrThreshold = threshold;
            if (cfg) cfg->putUShort(kKeyHdrThreshold, threshold);
        });
}

// Only records the time for the given mode and saves it; nothing is sent, and the pipeline's
// current time stays as it is.
void PlBase::SetModeExpoTime(bool trigger, uint32_t us) {
    (trigger ? triggerExpoTime : videoExpoTime) = us;
    if (cfg) cfg->putUInt(trigger ? kKeyTriggerModeTime : kKeyVideoModeTime, us);
}

// Brings a precise frame rate into the same range SetPrecise uses, without sending or storing it.
// The result is at least 1, so it can be passed on to SetPrecise without being ignored.
uint32_t PlBase::FixPrecise(uint32_t value) const {
    const uint32_t maxRaw = cam ? cam->GetMaxPreciseFrameRate() : 0;
    const uint32_t minRaw = cam ? cam->GetMinPreciseFrameRate() : 0;
    const uint32_t lo = minRaw ? minRaw : 1;
    const uint32_t hi = maxRaw > lo ? maxRaw : lo + 1;
    ZLOG_D("%s: %u, range = [%u, %u]", "FixPrecise", value, lo, hi);
    // Zero asks for the model's default, a percentage of the maximum: 200 with precisedef 90 gives
    // 180. The product is taken in 64 bits, as 100000000 times 90 would overflow 32. Without a
    // model it is 0 and ends up at the lower limit.
    if (value == 0) value = static_cast<uint32_t>(uint64_t(hi) * (model ? model->precisedef : 0) / 100);
    const uint32_t result = value < lo ? lo : value > hi ? hi : value;
    ZLOG_D("%s: %u", "FixPrecise", result);
    return result;
}

void PlBase::SaveBlackBalance(const uint16_t levels[3], unsigned format) {
    if (cfg) SaveBlackBalance(levels, format, *cfg);
}

// The format number is appended to each key name, so every pixel format keeps its own levels. A
// mono model saves one level, the middle one, under the green key.
void PlBase::SaveBlackBalance(const uint16_t levels[3], unsigned format, Implcfg& to) const {
    char key[24];
    if (ModelFlags() & ZECAM_MODEL_MONO) {
        std::snprintf(key, sizeof key, "%s%u", kKeyBBG, format);
        to.putUShort(key, levels[1]);
        return;
    }
    const char* names[3] = {kKeyBBR, kKeyBBG, kKeyBBB};
    for (int i = 0; i < 3; ++i) {
        std::snprintf(key, sizeof key, "%s%u", names[i], format);
        to.putUShort(key, levels[i]);
    }
}

// A rectangle of four zeros means none is set, and one covering the whole binned frame does not
// count either. Being smaller in one direction is enough: 1920 by 1000 in a frame of 1920 by 1080
// is present.
bool PlBase::RoiPresent() const {
    if (!cam) return false;
    const CamRect& r = cam->m_roi;
    if (!r.left && !r.top && !r.right && !r.bottom) return false;
    int w = 0, h = 0;
    BinnedFrameSize(w, h);
    return r.right - r.left < w || r.bottom - r.top < h;
}

// Saves the region under keys for the current resolution. Whether there is one is judged by the
// camera's m_roi and not by the arguments, so the camera must hold the new region before this is
// called.
void PlBase::SaveRoiCfg(int x, int y, int width, int height) {
    if (!cfg || !cam) return; // without a tree, into the in-use record
    NameList bins;
    cam->GetBinValues(bins);
    const unsigned r = resolutionIndex;
    char suffix[40];
    // With fewer than two bin values the resolution index alone is the suffix, such as 1.
    // Otherwise both bin factors follow it, so resolution 1 at bin 2 by 2 gives 122.
    if (bins.count < 2)
        std::snprintf(suffix, sizeof suffix, "%u", r);
    else
        std::snprintf(suffix, sizeof suffix, "%u%u%u", r, unsigned(cam->m_binX), unsigned(cam->m_binY));
    const std::string s = suffix;
    if (!RoiPresent()) {
        // The -1 marks that no region is set for this mode. The offset and size keys are not
        // touched, so they may still hold an earlier region.
        cfg->putInt((kKeyRoi + s).c_str(), -1);
        return;
    }
    cfg->putUInt((kKeyRoi + s).c_str(), r);
    cfg->putUInt((kKeyXOffset + s).c_str(), static_cast<uint32_t>(x));
    cfg->putUInt((kKeyXWidth + s).c_str(), static_cast<uint32_t>(width));
    cfg->putUInt((kKeyYOffset + s).c_str(), static_cast<uint32_t>(y));
    cfg->putUInt((kKeyYHeight + s).c_str(), static_cast<uint32_t>(height));
}

} // namespace zecam
