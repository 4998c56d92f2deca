// The parameters of automatic exposure: target, thresholds, dampings and peak percentage, stored in the
// pipeline's settings block and, on a camera that runs AE itself, handed to it through the pipeline's
// hardware-AE callbacks.
#include "api/core/cfgkeys.h"
#include "api/core/log.h"
#include "models/table/model.h"
#include "pipeline/plbase.h"
#include "pipeline/plstart.h"
#include "pixel/plconfig.h"
#include "settings/implcfg.h"

#include <algorithm>
#include <mutex>

namespace zecam {
namespace {

// The camera runs AE itself and the stream start has set it up.
bool HardwareAe(const PipeLineBase& pl) {
    return pl.hardwareAe && pl.hardwareAeReady;
}

// Stores value into field under the exposure lock: 1 (logged "sfalse") when it is already in force.
template <typename T>
HRESULT StoreParam(PipeLineBase& pl, T PLParamT::*field, T value, const char* tag, const char* sfalse) {
    std::lock_guard<std::recursive_mutex> lock(pl.locks[kLockExposure]);
    if (pl.Param.*field == value) {
        ZLOG_D(sfalse, tag, value);
        return ZECAM_S_FALSE;
    }
    pl.Param.*field = value;
    return ZECAM_S_OK;
}

// The pipeline's AE limits within the camera's exposure and the model's gain range (0 leaves a limit as it
// is), and a camera running AE itself told both ranges.
void ApplyAeRange(PlBase& b, uint32_t maxTime, uint32_t minTime, uint16_t maxGain, uint16_t minGain) {
    if (b.pl8)
        PL_SetAutoExpoRange(b.pl8.get(), maxTime, minTime, maxGain, minGain);
    else if (b.pl16)
        PL_SetAutoExpoRange(b.pl16.get(), maxTime, minTime, maxGain, minGain);
}

} // namespace

HRESULT PlBase::SetAutoExpoTarget(unsigned target) {
    ZLOG_D("%s: %u", "SetAutoExpoTarget", target);
    // Checked whole: the target is kept in a byte, and a wider value would come back as its low byte.
    if (target < 16 || target > 220) {
        ZLOG_E("%s: out of range, %u, [%d, %d]", "SetAutoExpoTarget", target, 16, 220);
        return ZECAM_E_INVALIDARG;
    }
    const uint8_t t = static_cast<uint8_t>(target);
    PipeLineBase* pl = Pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    {
        std::lock_guard<std::recursive_mutex> lock(pl->locks[kLockExposure]);
        if (pl->Param.aeTarget == t) {
            ZLOG_D("%s: sfalse, %hhu", "PL_SetAutoExpoTarget", t);
            return ZECAM_S_FALSE;
        }
        // A new target starts the search again; the next frame taken with other settings counts as fresh.
        restartAeRun(*pl);
        pl->Param.aeTarget = t;
        ZLOG_D("%s: %hhu", "PL_SetAutoExpoTarget", t);
    }
    if (HardwareAe(*pl) && pl->hardwareCallbacks.fnAETarget) {
        const int hr = pl->hardwareCallbacks.fnAETarget(t);
        if (hr < 0) return hr;
    }
    return ZECAM_S_OK;
}

HRESULT PlBase::SetAeThreshold(int threshold) {
    ZLOG_D("%s: %d", "SetAeThreshold", threshold);
    PipeLineBase* pl = Pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    {
        std::lock_guard<std::recursive_mutex> lock(pl->locks[kLockExposure]);
        if (pl->Param.aeThreshold == threshold) {
            ZLOG_D("%s: sfalse, %d", "PL_SetAeThreshold", threshold);
            return ZECAM_S_FALSE;
        }
        // The tolerance in force follows at once.
        pl->Param.aeThreshold = threshold;
        pl->aeThresholdWork = threshold;
        ZLOG_D("%s: %d", "PL_SetAeThreshold", threshold);
    }
    if (HardwareAe(*pl) && pl->hardwareCallbacks.fnAEThreshold) {
        const int hr = pl->hardwareCallbacks.fnAEThreshold(static_cast<unsigned char>(threshold));
        if (hr < 0) return hr;
    }
    return ZECAM_S_OK;
}

HRESULT PlBase::SetAeThldTrigger(int threshold) {
    ZLOG_D("%s: %d", "SetAeThldTrigger", threshold);
    PipeLineBase* pl = Pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    const HRESULT hr = StoreParam(*pl, &PLParamT::aeThldTrigger, int32_t(threshold), "PL_SetAeThldTrigger",
                                  "%s: sfalse, %d");
    if (hr == ZECAM_S_OK) ZLOG_D("%s: %d", "PL_SetAeThldTrigger", threshold);
    return hr;
}

HRESULT PlBase::SetExpoDamp(bool gain, unsigned short damp) {
    const char* tag = gain ? "SetExpoGainDamp" : "SetExpoTimeDamp";
    const char* plTag = gain ? "PL_SetExpoGainDamp" : "PL_SetExpoTimeDamp";
    ZLOG_D("%s: %hu", tag, damp);
    PipeLineBase* pl = Pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    const HRESULT hr = StoreParam(*pl, gain ? &PLParamT::expoGainDamp : &PLParamT::expoTimeDamp,
                                  static_cast<uint16_t>(damp), plTag, "%s: sfalse, %hu");
    if (hr != ZECAM_S_OK) return hr;
    ZLOG_D("%s: %hu", plTag, damp);
    if (HardwareAe(*pl) && pl->hardwareCallbacks.fnAEDamp) {
        const int r = pl->hardwareCallbacks.fnAEDamp(pl->Param.expoTimeDamp, pl->Param.expoGainDamp);
        if (r < 0) return r;
    }
    return ZECAM_S_OK;
}

HRESULT PlBase::SetAePercent(unsigned percent) {
    ZLOG_D("%s: %u", "SetAePercent", percent);
    // Above 100 is no percentage: refused here rather than sent to the camera.
    if (percent > 100) {
        ZLOG_E("%s: out of range, %u, [%d, %d]", "SetAePercent", percent, 0, 100);
        return ZECAM_E_INVALIDARG;
    }
    if (PipeLineBase* pl = Pipeline()) {
        const HRESULT hr = StoreParam(*pl, &PLParamT::aePercent, static_cast<uint8_t>(percent),
                                      "PL_SetAePercent", "%s: sfalse, %hhu");
        if (hr == ZECAM_S_OK && HardwareAe(*pl) && pl->hardwareCallbacks.fnAEPeak)
            pl->hardwareCallbacks.fnAEPeak(static_cast<unsigned char>(percent));
    }
    if (!(Features() & kFeatAePercent)) return ZECAM_S_OK;
    if (!streaming || !cam) return ZECAM_S_FALSE;
    return cam->bSetAePercent(static_cast<uint8_t>(percent));
}

HRESULT PlBase::SetMaxAutoExpoTimeGain(uint32_t time, uint16_t gain) {
    const char* tag = "SetMaxAutoExpoTimeGain";
    ZLOG_D("%s: %u, %hu", tag, time, gain);
    if (time == 0) time = 350000;
    if (time > 5000000) return ZECAM_E_INVALIDARG;
    const bool adjustable = MinGain() < MaxGain();
    if (adjustable) {
        if (gain == 0) gain = 500;
        // The open restores a maximum gain within [kAeMaxGainLow, kAeMaxGainHigh] only: one outside is
        // refused here rather than taken and lost at the next open.
        if (gain < kAeMaxGainLow || gain > kAeMaxGainHigh) return ZECAM_E_INVALIDARG;
        if (time < aeMinTime || gain < aeMinGain) {
            ZLOG_E("%s: min = %u, %hu, set = %u, %hu", tag, aeMinTime, aeMinGain, time, gain);
            return ZECAM_E_INVALIDARG;
        }
    }
    const std::lock_guard<SettingsLock> settings(settingsLock);
    aeMaxTime = time;
    if (cfg) cfg->putUInt(kKeyAeMaxTime, time);
    if (adjustable) {
        aeMaxGain = gain;
        if (cfg) cfg->putUShort(kKeyAeMaxGain, gain);
    }
    PipeLineBase* pl = Pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    {
        std::lock_guard<std::recursive_mutex> lock(pl->locks[kLockExposure]);
        ApplyAeRange(*this, time, 0, adjustable ? gain : 0, 0);
    }
    ZLOG_D("%s: %u, %hu", "PL_SetMaxAutoExpoTimeGain", pl->aeMaxTime, pl->aeMaxGain);
    return ZECAM_S_OK;
}

HRESULT PlBase::SetMinAutoExpoTimeGain(uint32_t time, uint16_t gain) {
    const char* tag = "SetMinAutoExpoTimeGain";
    ZLOG_D("%s: %u, %hu", tag, time, gain);
    const bool adjustable = MinGain() < MaxGain();
    const std::lock_guard<SettingsLock> settings(settingsLock);
    if (adjustable) {
        if (aeMaxTime < time || aeMaxGain < gain) {
            ZLOG_E("%s: max = %u, %hu, set = %u, %hu", tag, aeMaxTime.load(), aeMaxGain, time, gain);
            return ZECAM_E_INVALIDARG;
        }
        aeMinGain = gain;
    }
    aeMinTime = time;
    PipeLineBase* pl = Pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    {
        std::lock_guard<std::recursive_mutex> lock(pl->locks[kLockExposure]);
        ApplyAeRange(*this, 0, time, 0, adjustable ? gain : 0);
    }
    ZLOG_D("%s: %u, %hu", "PL_SetMinAutoExpoTimeGain", pl->aeMinTime, pl->aeMinGain);
    return ZECAM_S_OK;
}

HRESULT PlBase::SetAutoExpoRange(uint32_t maxTime, uint32_t minTime, uint16_t maxGain, uint16_t minGain) {
    const char* tag = "SetAutoExpoRange";
    ZLOG_D("%s: %u, %u, %hu, %hu", tag, maxTime, minTime, maxGain, minGain);
    if (maxTime == 0) maxTime = 350000;
    if (maxTime > 5000000) return ZECAM_E_INVALIDARG;
    const std::lock_guard<SettingsLock> settings(settingsLock);
    const bool adjustable = MinGain() < MaxGain();
    if (adjustable) {
        if (maxGain == 0) maxGain = 500;
        if (maxGain < 100 || maxGain > 5000) return ZECAM_E_INVALIDARG;
        if (minGain == 0) minGain = 100;
        if (minGain < 100) return ZECAM_E_INVALIDARG;
        if (maxTime < minTime || maxGain < minGain) {
            ZLOG_E("%s: bad range, %u, %u, %hu, %hu", tag, maxTime, minTime, maxGain, minGain);
            return ZECAM_E_INVALIDARG;
        }
        aeMaxGain = maxGain;
        aeMinGain = minGain;
    }
    aeMaxTime = maxTime;
    aeMinTime = minTime;
    // The maximum is saved as SetMaxAutoExpoTimeGain saves it; the minimum is not kept across an open.
    if (cfg) {
        cfg->putUInt(kKeyAeMaxTime, maxTime);
        if (adjustable) cfg->putUShort(kKeyAeMaxGain, maxGain);
    }
    PipeLineBase* pl = Pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    {
        std::lock_guard<std::recursive_mutex> lock(pl->locks[kLockExposure]);
        ApplyAeRange(*this, maxTime, minTime, maxGain, minGain);
    }
    return ZECAM_S_OK;
}

} // namespace zecam
