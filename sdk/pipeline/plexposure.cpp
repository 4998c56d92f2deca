// Exposure time, gain, automatic-exposure enable, speed level, USB bandwidth and precise frame rate on
// their way from the settings to the camera.
#include "api/core/cfgkeys.h"
#include "api/core/log.h"
#include "models/table/model.h"
#include "pipeline/expoquantize.h"
#include "pipeline/plbase.h"
#include "settings/implcfg.h"

#include <algorithm>

namespace zecam {
namespace {

// The model's AE interval in frames: its automatic-exposure step field.
uint32_t AeInterval(const Model* m) {
    // A missing model or a step of zero counts as one frame, so restartAeRun can subtract one
    // without going below zero.
    return m && m->autoexpostep ? m->autoexpostep : 1;
}

template <typename F>
auto WithPipeline(PlBase& b, F&& f) {
    if (b.pl8) return f(*b.pl8);
    return f(*b.pl16);
}

} // namespace

// Puts the automatic exposure back to the start of a run: no status, convergence unknown (-1) and
// the frame counter one short of the interval, so an interval of 5 starts at 4 and an interval of
// 1 at 0. SetAutoExpoEnable calls it with kLockExposure held, as these fields are shared with the
// grab thread.
void PlBase::restartAeRun(PipeLineBase& pl) const {
    pl.aeStatus = 0;
    pl.aeConverged = -1;
    pl.aeFrameCount = static_cast<int32_t>(AeInterval(model)) - 1;
}

// Applies a speed level by one of two routes, then pushes the exposure time again. An equal level
// is answered with 1 unless forced. A negative result from the bandwidth or speed call ends the
// method before the exposure push.
HRESULT PlBase::tSetSpeed(unsigned short speedLevel, bool force) {
    ZLOG_D("%s: %hu, bForce = %d", "tSetSpeed", speedLevel, force ? 1 : 0);
    if (!force && speedLevel == speed) {
        ZLOG_D("%s: sfalse", "tSetSpeed");
        return ZECAM_S_FALSE;
    }
    speed = speedLevel;
    const uint64_t flags = ModelFlags();
    // On precise-frame-rate models the level is not sent as such: it becomes a share of the
    // bandwidth and the frame rate is then set to its maximum. This needs only a camera, while
    // bSetSpeed in the other branch also needs a running stream.
    if (flags & ZECAM_MODEL_PRECISE_FRAMERATE) {
        if (!(flags & kModelNoBandwidth) && cam) {
            const unsigned maxSpeed = model ? model->maxspeed : 0;
            // Spreads the levels evenly up to 100 percent: with maxspeed 3, levels 0 to 3 give 25,
            // 50, 75 and 100. The division truncates, so level 0 of maxspeed 2 gives 33. The added
            // one also keeps the divisor from being zero without a model.
            const HRESULT hr = SetBandwidthLoose((speedLevel * 100u + 100u) / (maxSpeed + 1u));
            if (hr < 0) return hr;
            const uint32_t mx = cam->GetMaxPreciseFrameRate();
            const uint32_t mn = cam->GetMinPreciseFrameRate();
            const uint32_t m = mn ? mn : 1;
            // Asks for the top of the range. If the camera reports no usable maximum, the minimum
            // plus one stands in, which is the same upper limit SetPrecise works out for its
            // clamp.
            SetPrecise(mx > m ? mx : m + 1);
        }
    } else if (streaming && cam) {
        ZLOG_D("%s: bSetSpeed, %hu", "tSetSpeed", speedLevel);
        const HRESULT hr = cam->bSetSpeed(speedLevel);
        if (hr < 0) return hr;
    }
    ZLOG_D("%s", "CallExpoTime");
    // Forced, because the time itself is usually unchanged here and ExpoTime would otherwise stop
    // at the comparison with lastExpoTime.
    return ExpoTime(true);
}

// The comparison uses the value before clamping, while the field and the key hold the clamped one.
// A request for 300 is therefore sent, and kept, as 100. The answer 1 for an equal value is not
// negative, so tSetSpeed carries on after it.
HRESULT PlBase::SetBandwidthLoose(unsigned percent) {
    ZLOG_D("%s: %u", "SetBandwidthLoose", percent);
    if (percent == bandwidth) {
        ZLOG_D("%s: sfalse, %u", "SetBandwidthLoose", percent);
        return ZECAM_S_FALSE;
    }
    // The whole value is clamped (taking only its low byte would turn 256 into 1 and 300 into 44).
    ZLOG_D("%s: %u, precise = %s", "SetBandwidth", percent, "true");
    const uint8_t value = static_cast<uint8_t>(std::clamp(percent, 1u, 100u));
    if (!cam) return ZECAM_E_UNEXPECTED;
    // Kept only once the camera took it.
    const HRESULT hr = cam->bSetBandwidth(value, true);
    if (hr >= 0) {
        bandwidth = value;
        if (cfg) cfg->putUChar(kKeyBandwidth, value);
    }
    return hr;
}

// Clamps the rate into the camera's range and makes it take effect. Zero is ignored here;
// FixPrecise is the method that turns zero into a default.
void PlBase::SetPrecise(unsigned value) {
    ZLOG_D("%s: %u", "SetPrecise", value);
    if (value == 0 || !cam) return;
    const uint32_t mn = cam->GetMinPreciseFrameRate();
    const uint32_t lo = mn ? mn : 1;
    const uint32_t mx = cam->GetMaxPreciseFrameRate();
    // The upper limit is at least one above the lower, because std::clamp needs ordered bounds: a
    // camera reporting 10 for both gives [10, 11], and one reporting 0 for both gives [1, 2].
    const uint32_t hi = mx > lo ? mx : lo + 1;
    ZLOG_D("%s: %u, range = [%u, %u]", "SetPrecise", value, lo, hi);
    precise = std::clamp<uint32_t>(value, lo, hi);
    // A camera not on USB gets the rate directly. On USB the exposure time is pushed again
    // instead, which works only with precise already stored, since PSetExpoTime withholds the time
    // while it is zero.
    if (NonUsb()) {
        cam->bSetPreciseFrameRate(precise);
        return;
    }
    ZLOG_D("%s", "CallExpoTime");
    // Forced, because lastExpoTime can already hold this time from a push that PSetExpoTime
    // withheld.
    ExpoTime(true);
    // Sequencer slot 0 belongs to the main exposure time and is written by PSetExpoTime, so the
    // stored entries start at slot 1.
    for (size_t i = 0; i < seqExpoTimes.size(); ++i)
        cam->bSetSequencerExpoTime(static_cast<unsigned>(i + 1), seqExpoTimes[i]);
}

// Takes the time from the pipeline's parameters, not from an argument, so callers store it there
// first. lastExpoTime also moves when PSetExpoTime succeeds without sending, for instance with no
// stream running; a caller that must reach the camera after that passes force.
HRESULT PlBase::ExpoTime(bool force) {
    PipeLineBase* pl = Pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    uint32_t t;
    {
        // The exposure step on the grab thread writes the time under this lock.
        std::lock_guard<std::recursive_mutex> g(pl->locks[kLockExposure]);
        t = QuantizeExpoTime(*pl, pl->Param.expoTime);
    }
    // Clamped after quantizing, so that rounding cannot carry the time outside the controller's
    // range.
    t = t < expoMin ? expoMin : std::min(t, expoMax);
    ZLOG_D("%s: %u, force = %s", "ExpoTime", t, force ? "true" : "false");
    if (!force && t == lastExpoTime.load()) return ZECAM_S_OK;
    ZLOG_D("%s: real = %u", "ExpoTime", t);
    const HRESULT hr = PSetExpoTime(t);
    if (hr < 0) return hr;
    // Remembered only once the camera took it: a failed push is retried by the next call with the same
    // value instead of being reported as done.
    lastExpoTime = t;
    if (sinkExpo) sinkExpo();
    return ZECAM_S_OK;
}

// The last step before the camera. It answers success without sending when the model has none of
// the exposure and gain flags or when no stream runs, and 1 while a USB precise-frame-rate model
// has no rate yet. Callers test only for negative values, so these cases all count as done.
HRESULT PlBase::PSetExpoTime(unsigned us) {
    const uint64_t flags = ModelFlags();
    if (!(flags & kModelExpoGainMask)) return ZECAM_S_OK;
    ZLOG_D("%s: %u", "PSetExpoTime", us);
    if ((flags & ZECAM_MODEL_PRECISE_FRAMERATE) && !NonUsb() && precise == 0) {
        ZLOG_D("%s: sfalse, precise is zero", "PSetExpoTime");
        return ZECAM_S_FALSE;
    }
    if (!streaming || !cam) return ZECAM_S_OK;
    HRESULT hr = cam->bSetExpoTime(us);
    if (hr < 0) return hr;
    if (Features() & kFeatSequencer) {
        hr = cam->bSetSequencerExpoTime(0, us);
        if (hr < 0) return hr;
    }
    return ZECAM_S_OK;
}

// The counterpart of ExpoTime for the gain, except that the value comes as an argument. It is
// clamped rather than refused; the range check with an error is in SetExpoGain.
HRESULT PlBase::ExpoGain(unsigned short gain, bool force) {
    ZLOG_D("%s: %hu, force = %s", "ExpoGain", gain, force ? "true" : "false");
    const uint16_t g = gain < MinGain() ? MinGain() : std::min(gain, MaxGain());
    if (!force && g == lastGain.load()) return ZECAM_S_OK;
    ZLOG_D("%s: %hu", "ExpoGain", g);
    if (ModelFlags() & kModelExpoGainMask) {
        ZLOG_D("%s: %hu", "PSetExpoGain", g);
        if (streaming && cam) {
            HRESULT hr = cam->bSetExpoGain(g);
            if (hr < 0) return hr;
            if (Features() & kFeatSequencer) {
                hr = cam->bSetSequencerExpoGain(0, g);
                if (hr < 0) return hr;
            }
        }
    }
    lastGain = g; // after the push, for the same reason as the exposure time
    if (sinkExpo) sinkExpo();
    return ZECAM_S_OK;
}

// Stores the new time first, because ExpoTime reads it from the pipeline, and puts the old values
// back if the push fails. A time outside the controller's range is refused before anything
// changes.
HRESULT PlBase::SetExpoTime(unsigned us) {
    if (us < expoMin || us > expoMax) {
        ZLOG_D("%s: out of range, %u, [%u, %u]", "SetExpoTime", us, expoMin, expoMax);
        return ZECAM_E_INVALIDARG;
    }
    ZLOG_D("%s: %u", "SetExpoTime", us);
    PipeLineBase* pl = Pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    ZLOG_D("%s: %u", "PL_SetExpoTime", us);
    uint32_t v, previous, previousCur;
    {
        std::lock_guard<std::recursive_mutex> g(pl->locks[kLockExposure]);
        // The pipeline has its own range, which may be narrower than the controller's. The
        // std::max keeps the bounds ordered even if the pipeline's maximum lies below its minimum.
        v = std::clamp<uint32_t>(us, pl->expoMin, std::max(pl->expoMin, pl->expoMax));
        previous = pl->Param.expoTime;
        previousCur = pl->curExpoTime;
        pl->curExpoTime = v;
        pl->Param.expoTime = v;
        pl->aeFrameCount = 0;
        pl->aeStatus = 0;
    }
    // The reference is bound once, so a rollback restores the same field that was written even if
    // the trigger mode changes during the push. The field keeps the time as asked for, not the
    // clamped v.
    uint32_t& modeTime = cam && cam->m_triggerMode ? triggerExpoTime : videoExpoTime;
    const uint32_t previousMode = modeTime;
    modeTime = us;
    const HRESULT hr = ExpoTime(false);
    if (hr < 0) {
        // The camera did not take it: the copy stays what the camera has (unless AE moved it meanwhile).
        std::lock_guard<std::recursive_mutex> g(pl->locks[kLockExposure]);
        if (pl->Param.expoTime == v) {
            pl->Param.expoTime = previous;
            pl->curExpoTime = previousCur;
        }
        modeTime = previousMode;
        return hr;
    }
    return ZECAM_S_OK;
}

// Works as SetExpoTime does: store under the lock, push outside it, restore on failure. No
// per-mode copy is kept for the gain.
HRESULT PlBase::SetExpoGain(unsigned short gain) {
    if (gain < MinGain() || gain > MaxGain()) {
        ZLOG_D("%s: out of range, %hu, [%hu, %hu]", "SetExpoGain", gain, MinGain(), MaxGain());
        return ZECAM_E_INVALIDARG;
    }
    ZLOG_D("%s: %hu", "SetExpoGain", gain);
    PipeLineBase* pl = Pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    ZLOG_D("%s: %hu", "PL_SetExpoGain", gain);
    uint16_t v, previous, previousCur;
    {
        std::lock_guard<std::recursive_mutex> g(pl->locks[kLockExposure]);
        v = std::clamp(gain, MinGain(), MaxGain());
        previous = pl->Param.expoGain;
        previousCur = pl->curGain;
        pl->curGain = v;
        pl->Param.expoGain = v;
        pl->aeFrameCount = 0;
        pl->aeStatus = 0;
    }
    const HRESULT hr = ExpoGain(gain, false);
    if (hr < 0) {
        // As the exposure time: a gain the camera did not take is not kept.
        std::lock_guard<std::recursive_mutex> g(pl->locks[kLockExposure]);
        if (pl->Param.expoGain == v) {
            pl->Param.expoGain = previous;
            pl->curGain = previousCur;
        }
        return hr;
    }
    return ZECAM_S_OK;
}

// Pushes both stored values whether or not they equal the last ones. The gain is left out when its
// range is a single value, and also when the time has failed.
HRESULT PlBase::CallExpoBoth() {
    ZLOG_D("%s", "CallExpoBoth");
    ZLOG_D("%s", "CallExpoTime");
    const HRESULT hr = ExpoTime(true);
    if (hr < 0) return hr;
    if (MaxGain() > MinGain()) {
        ZLOG_D("%s", "CallExpoGain");
        PipeLineBase* pl = Pipeline();
        return pl ? ExpoGain(pl->Param.expoGain, true) : ZECAM_S_OK;
    }
    return ZECAM_S_OK;
}

HRESULT PlBase::SetAutoExpoEnable(int mode) {
    ZLOG_D("%s: %d", "SetAutoExpoEnable", mode);
    PipeLineBase* pl = Pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    ZLOG_D("%s: %d", "PL_SetAutoExpoEnable", mode);
    {
        std::lock_guard<std::recursive_mutex> g(pl->locks[kLockExposure]);
        // Only switching on restarts the run; switching off leaves the counters as they stand.
        if (mode) restartAeRun(*pl);
        pl->Param.aeEnable = mode;
    }
    if (pl->hardwareAe && pl->hardwareAeReady && pl->hardwareCallbacks.fnAEMode) {
        const int hr = pl->hardwareCallbacks.fnAEMode(static_cast<unsigned char>(pl->Param.aeEnable));
        if (hr < 0) return hr;
    }
    if (!(Features() & kFeatHardwareAe)) {
        ExpoTime(false);
        return ZECAM_S_OK;
    }
    // On leaving hardware automatic exposure the stored time and gain are forced out, since a
    // match with the last remembered values must not hold them back.
    if (mode == 0) CallExpoBoth();
    return ZECAM_S_OK;
}

// Pushes time and gain together and returns at once if neither differs from the last pair. A
// failed push returns before the value it concerns is remembered, so the next call tries it again.
void PlBase::fnExpoBoth(unsigned short gain, bool fromAeHw) {
    ZLOG_D("%s: %hu, force = %s, fromaehw = %s", "ExpoBoth", gain, "false", fromAeHw ? "true" : "false");
    PipeLineBase* pl = Pipeline();
    if (!pl) return;
    uint32_t t = QuantizeExpoTime(*pl, pl->Param.expoTime);
    t = t < expoMin ? expoMin : std::min(t, expoMax);
    const uint16_t g = gain < MinGain() ? MinGain() : std::min(gain, MaxGain());
    const uint32_t oldT = lastExpoTime.load();
    const uint16_t oldG = lastGain.load();
    if (t == oldT && g == oldG) return;

    bool skipTime = false, skipGain = false;
    const uint64_t feat = Features();
    // Applies only to values coming from the hardware automatic exposure while it is enabled.
    // Policy 0 holds back the time, 2 the gain, 1 and 3 both. A value held back is not sent on its
    // own but is still remembered at the end, and the sink is still told.
    if ((feat & kFeatHardwareAe) && fromAeHw && pl->Param.aeEnable) {
        switch (pl->Param.aePolicy) {
        case 0:
            skipTime = true;
            break;
        case 2:
            skipGain = true;
            break;
        case 1:
        case 3:
            skipTime = skipGain = true;
            break;
        default:
            break;
        }
    }
    if (!(skipTime && skipGain)) {
        // Such cameras take both values in one call, even if only one changed, so a single skip
        // flag holds nothing back here.
        if (feat & kFeatTimeGainTogether) {
            ZLOG_D("%s: both = %u, %hu", "SetExpoBoth", t, g);
            ZLOG_D("%s: %u, %hu", "SetExpoBoth", t, g);
            if (streaming && cam) {
                HRESULT hr = cam->bSetExpoBoth(t, g);
                if (hr >= 0 && (feat & kFeatSequencer)) {
                    hr = cam->bSetSequencerExpoTime(0, t);
                    if (hr >= 0) hr = cam->bSetSequencerExpoGain(0, g);
                }
                if (hr < 0) return; // nothing remembered: the next push retries
            }
        } else {
            if (t != oldT && !skipTime) {
                ZLOG_D("%s: time, real = %u", "ExpoBoth", t);
                if (PSetExpoTime(t) < 0) return;
                // Remembered at once, not only at the end: if the gain then fails, the next call
                // sees the time as done and repeats just the gain.
                lastExpoTime = t;
            }
            if (g != oldG && !skipGain) {
                ZLOG_D("%s: gain = %hu", "ExpoBoth", g);
                if ((ModelFlags() & kModelExpoGainMask) && streaming && cam) {
                    HRESULT hr = cam->bSetExpoGain(g);
                    if (hr >= 0 && (feat & kFeatSequencer)) hr = cam->bSetSequencerExpoGain(0, g);
                    if (hr < 0) return;
                }
            }
        }
    }
    lastExpoTime = t;
    lastGain = g;
    if (sinkExpo) sinkExpo();
}

} // namespace zecam
