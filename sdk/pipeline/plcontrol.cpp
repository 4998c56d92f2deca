// The controller's further pipeline-control setters: rotation, the trigger-mode check, the lens motor
// count, pseudo colour, the timed triggers, the gain mode, and the configuration block an accessory
// keeps in its EEPROM.
#include "api/core/cfgkeys.h"
#include "api/core/log.h"
#include "models/table/featureflags.h"
#include "models/table/modelflags.h"
#include "pipeline/frontbuffer.h"
#include "pipeline/plbase.h"
#include "pixel/pseudopalette.h"
#include "settings/implcfg.h"

#include <mutex>

namespace zecam {

namespace {

// Trigger modes: 0 video (free run), 1 software, 2 external, 3 external mixed with software (kept as
// 2 with the mix flag), 4 a further mode that only models with kModelTriggerMix accept.
constexpr uint32_t kTriggerSoftware = 1;
constexpr uint32_t kTriggerExternal = 2;
constexpr uint32_t kTriggerMix = 3;
constexpr uint32_t kTriggerFurther = 4;

// The camera's timed-trigger record counts years from 2000.
constexpr uint16_t kTimedTriggerEpochYear = 2000;

uint32_t RotationBit(uint32_t degrees) {
    switch (degrees) {
    case 90:
        return kPLFlagRotate90;
    case 180:
        return kPLFlagRotate180;
    case 270:
        return kPLFlagRotate270;
    default:
        return 0;
    }
}

void RebuildPalette(PlBase& b) {
    if (b.pl8)
        BuildPseudoPalette8(*b.pl8);
    else if (b.pl16)
        BuildPseudoPalette16(*b.pl16);
}

// Steps 3 and 4 of the pseudo-colour setters: the pipeline must exist and have colour output; an equal
// value is 1, a new one is stored and the palette rebuilt.
template <typename T>
HRESULT StorePseudo(PlBase& b, T PLConfigT::*field, T value) {
    std::lock_guard<SettingsLock> settings(b.settingsLock);
    PipeLineBase* pl = b.Pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    if (pl->BytesPerPixel == 1) return ZECAM_E_NOTIMPL;
    {
        std::lock_guard<std::recursive_mutex> g(pl->locks[kLockExposure]);
        if (pl->Param.*field == value) return ZECAM_S_FALSE;
        pl->Param.*field = value;
    }
    RebuildPalette(b);
    return ZECAM_S_OK;
}

HRESULT SetPseudoColor(PlBase& b, const char* tag, uint32_t PLConfigT::*field, uint32_t rgb) {
    ZLOG_D("%s: 0x%08x", tag, rgb);
    if (rgb > 0xFFFFFFu) return ZECAM_E_INVALIDARG;
    return StorePseudo(b, field, rgb | kPseudoColorSet);
}

} // namespace

void PlBase::PL_SetRotate(uint32_t degrees) {
    std::lock_guard<SettingsLock> settings(settingsLock);
    PipeLineBase* pl = Pipeline();
    if (!pl) return;
    ZLOG_D("%s: %d", "PL_SetRotate", static_cast<int>(degrees));
    const uint32_t flags = (pl->Param.flags & ~kPLFlagRotateMask) | RotationBit(degrees);
    if (flags != pl->Param.flags) pl->Param.flags = flags;
}

HRESULT PlBase::ValidateTriggerMode(uint32_t& mode, uint8_t& mix) {
    const char* tag = "ValidateTriggerMode";
    const uint64_t flags = ModelFlags();
    mix = 0;
    if (mode == kTriggerFurther) {
        if (!(flags & kModelTriggerMix)) return ZECAM_E_INVALIDARG;
    } else if (mode > kTriggerMix) {
        ZLOG_E("%s: invalidarg", tag);
        return ZECAM_E_INVALIDARG;
    } else if (mode == kTriggerMix) {
        if (!(model && model->ioctrol) || !(Features() & kFeatTriggerMix)) {
            ZLOG_E("%s: mix not support", tag);
            return ZECAM_E_NOTIMPL;
        }
        mode = kTriggerExternal;
        mix = 1;
    }
    if (flags & kModelTriggerInCamera) {
        if (mode == kTriggerExternal && !(flags & ZECAM_MODEL_TRIGGER_EXT)) {
            ZLOG_E("%s: external not support", tag);
            return ZECAM_E_NOTIMPL;
        }
        if (mode == kTriggerSoftware && !(flags & ZECAM_MODEL_TRIGGER_SOFT)) {
            ZLOG_E("%s: software not support", tag);
            return ZECAM_E_NOTIMPL;
        }
        return ZECAM_S_OK;
    }
    if (mode == kTriggerExternal) {
        ZLOG_E("%s: external not support", tag);
        return ZECAM_E_NOTIMPL;
    }
    ZLOG_D("%s: simulated trigger", tag);
    return ZECAM_S_OK;
}

HRESULT PlBase::SetMotorNumber(uint32_t count) {
    if (!cam) return ZECAM_E_UNEXPECTED;
    const HRESULT hr = cam->bSetMotorNumber(count);
    if (hr >= 0) motorPositions.resize(count, 0);
    return hr;
}

HRESULT PlBase::SetPseudoStart(uint32_t rgb) {
    return SetPseudoColor(*this, "SetPseudoStart", &PLConfigT::pseudoStart, rgb);
}

HRESULT PlBase::SetPseudoEnd(uint32_t rgb) {
    return SetPseudoColor(*this, "SetPseudoEnd", &PLConfigT::pseudoEnd, rgb);
}

HRESULT PlBase::SetPseudoEnable(int selection) {
    ZLOG_D("%s: %hhu", "SetPseudoEnable", static_cast<uint8_t>(selection));
    if (selection < kPseudoBlend || selection > kPseudoMaxMap) return ZECAM_E_INVALIDARG;
    const HRESULT hr = StorePseudo(*this, &PLConfigT::pseudoEnable, static_cast<int8_t>(selection));
    if (hr == ZECAM_S_OK && cfg) cfg->putInt(kKeyPseudoEnable, selection);
    return hr;
}

HRESULT PlBase::SetTimedTriggerHigh(uint32_t index, uint32_t high) {
    const char* tag = "SetTimedTriggerHigh";
    if (index >= timedTriggers.size()) return ZECAM_E_INVALIDARG;
    if (!cam) return ZECAM_E_UNEXPECTED;
    uint64_t& entry = timedTriggers[index];
    entry = (uint64_t(high) << 32) | (entry & 0xFFFFFFFFu);
    // A cleared (zero) entry goes to the camera as an all-zero record (not as the year 0 - 2000); a set
    // one as its UTC date and time with the year counted from 2000.
    DateTimeNs when{};
    if (entry == 0) {
        ZLOG_D("%s: [%u] = 0", tag, index);
    } else {
        if (!UtcFromNs(entry, when)) {
            ZLOG_E("%s: invalidarg, %llu", tag, static_cast<unsigned long long>(entry));
            return ZECAM_E_INVALIDARG;
        }
        ZLOG_D("%s: [%u] = %04hu%02hu%02huT%02hu:%02hu:%02hu.%03hu.%03hu.%03hu", tag, index, when.year,
               when.month, when.day, when.hour, when.minute, when.second, when.millisecond, when.microsecond,
               when.nanosecond);
        when.year = static_cast<uint16_t>(when.year - kTimedTriggerEpochYear);
    }
    return cam->bSetTimedTrigger(index, &when);
}

HRESULT PlBase::SetGainMode(uint8_t mode) {
    const char* tag = "SetGainMode";
    if (!cam) return ZECAM_E_UNEXPECTED;
    if (cam->m_gainMode == mode) {
        ZLOG_D("%s: sfalse, %hhu", tag, mode);
        return ZECAM_S_FALSE;
    }
    ZLOG_D("%s: %hhu", tag, mode);
    cam->m_gainMode = mode;
    if (cfg) cfg->putUChar(kKeyGainMode, mode);
    return cam->bSetGainMode(mode);
}

void PlBase::LoadEEPROMCfg(EepromCfgBlock& out) {
    zecam::LoadEEPROMCfg(out, *this);
}

} // namespace zecam
