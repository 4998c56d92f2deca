/*
 * Fills, loads and copies out a pipeline's parameter block, sets its exposure limits and manages
 * its callback copies. The 8-bit and 16-bit entry points share one template per operation, which
 * checks for null and handles the pipeline's state, while DefaultPLBlock and ClampImportedBlock
 * work on plain values. An import clamps into a local block, stores it under the exposure lock and
 * then rebuilds the tables from the pipeline. An export starts from the stored block and replaces
 * the parts whose current values live elsewhere in the pipeline.
 */
#include "pixel/plconfig.h"
#include "models/table/model.h"

#include "api/core/log.h"
#include "pixel/lutupdate.h"
#include "pixel/pipeline.h"
#include "pixel/plcallbacks.h"
#include "pixel/plinputs.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

namespace zecam {

namespace {

// Left, top, right, bottom: the default of all three windows, and the replacement for an unusable
// abbRect on import.
constexpr int32_t kCentreRect[4] = {kPLRectLow, kPLRectLow, kPLRectHigh, kPLRectHigh};

// Decides how wbA and wbB are read: as temperature and tint when true, as packed RGB gains when
// false.
bool TempTintMode(const PipeLineBase& pl) {
    return pl.TempTint != 0;
}

template <class P>
void DefaultOf(P* pl, PLConfigT* out) {
    if (!pl || !out) return;
    const uint8_t aeDefault = pl->AeDefault;
    DefaultPLBlock(ModelInfoOf(pl->ModelDesc), TempTintMode(*pl), aeDefault, pl->expoDefault,
                   pl->AntiShutterCap != 0, out);
    pl->aeThresholdWork = 5;
    pl->Param.aeThldTrigger = 5;
}

// The two overloads let ImportOf call one name and get the table builder that fits its pipeline
// type.
void UpdateAll(PipeLine8& pl) {
    UpdateAllLuts8(pl, true);
}
void UpdateAll(PipeLine16& pl) {
    UpdateAllLuts16(pl, true);
}

template <class P>
void ImportOf(P* pl, const PLConfigT* in) {
    if (!pl || !in) return;
    // Clamping into a local copy keeps this work outside the lock, and the pipeline never holds
    // unclamped values.
    const PLConfigT block =
        ClampImportedBlock(*in, ModelInfoOf(pl->ModelDesc).mono(), TempTintMode(*pl), pl->Road.MaxGamma);
    {
        std::lock_guard<std::recursive_mutex> lock(pl->locks[kLockExposure]);
        pl->Param = block;
        // The working exposure values change together with the block under one lock, so another
        // holder of that lock can't see new settings beside an old exposure state.
        pl->curExpoTime = block.expoTime;
        pl->curGain = block.expoGain;
        pl->aeFrameCount = 0;
        pl->aeStatus = 0;
        pl->aeThresholdWork = block.aeThreshold;
    }
    // Must follow the store: the builders get only the pipeline, so an earlier call would build
    // tables from the old block.
    UpdateAll(*pl);
}

template <class P>
void ExportOf(P* pl, PLConfigT* out) {
    if (!pl || !out) return;
    std::memcpy(out, &pl->Param, sizeof(PLConfigT));
    // The windows asked for, not those a region moved: they return when the frame holds them again.
    int32_t* rects[3] = {out->aeRect, out->awbRect, out->abbRect};
    for (int k = 0; k < 3; ++k) {
        // A window never set in pixels keeps the rectangle copied from the block.
        if (!pl->windowSet[k]) continue;
        const RECT& w = pl->wantWindow[k];
        rects[k][0] = PixelToRectUnits(w.left, pl->Width);
        rects[k][1] = PixelToRectUnits(w.top, pl->Height);
        rects[k][2] = PixelToRectUnits(w.right, pl->Width);
        rects[k][3] = PixelToRectUnits(w.bottom, pl->Height);
    }
    // In gain mode the gains in use are in wbGain, so the block's own pair is overwritten: red and
    // green share wbA, blue goes alone into wbB.
    if (!TempTintMode(*pl)) {
        out->wbA = PLPackGainRG(pl->wbGain[0], pl->wbGain[1]);
        out->wbB = pl->wbGain[2];
    }
}

// A maximum is first lowered to the absolute maximum and then dropped if it is below the absolute
// minimum; a minimum is treated the other way round. With expoMin 100 and expoMax 5000, a maxTime
// of 9000 stores 5000, while 50 leaves the old limit.
template <class P>
void SetAutoExpoRangeOf(P* pl, unsigned maxTime, unsigned minTime, unsigned short maxGain,
                        unsigned short minGain) {
    if (!pl) return;
    const PLModelInfo model = ModelInfoOf(pl->ModelDesc);
    if (maxTime != 0) {
        const uint32_t t = std::min<uint32_t>(maxTime, pl->expoMax);
        if (t >= pl->expoMin) pl->aeMaxTime = t;
    }
    // Without a gain range the model's gain is fixed, so gain limits are ignored.
    if (maxGain != 0 && model.gainRange()) {
        const uint16_t g = std::min<uint16_t>(maxGain, model.maxGain);
        if (g >= model.minGain) pl->aeMaxGain = g;
    }
    if (minTime != 0) {
        const uint32_t t = std::max<uint32_t>(minTime, pl->expoMin);
        if (t <= pl->expoMax) pl->aeMinTime = t;
    }
    if (minGain != 0 && model.gainRange()) {
        const uint16_t g = std::max<uint16_t>(minGain, model.minGain);
        if (g <= model.maxGain) pl->aeMinGain = g;
    }
    // Both ranges are sent even if one limit changed, minimum first, unlike this function's own
    // parameters. Each callback is tested because calling an empty std::function throws.
    if (pl->hardwareAe && pl->hardwareAeReady) {
        if (pl->hardwareCallbacks.fnAETimeRange)
            pl->hardwareCallbacks.fnAETimeRange(pl->aeMinTime, pl->aeMaxTime);
        if (pl->hardwareCallbacks.fnAEGainRange)
            pl->hardwareCallbacks.fnAEGainRange(pl->aeMinGain, pl->aeMaxGain);
    }
    ZLOG_D("%s: %u, %u, %hu, %hu", "PL_SetAutoExpoRange", pl->aeMinTime, pl->aeMaxTime, pl->aeMinGain,
           pl->aeMaxGain);
}

// A NaN fails both comparisons and comes back unchanged, so floating-point callers must test for
// it first.
template <class T>
T Clamp(T v, T lo, T hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

} // namespace

void DefaultPLBlock(const PLModelInfo& model, bool tempTint, uint8_t aeDefault, uint32_t expoDefault,
                    bool antiShutterCap, PLConfigT* out) {
    // Fields not assigned below rely on this zero, aePercent among them.
    std::memset(out, 0, sizeof(PLConfigT));
    out->vignetAmount = 0.0;
    out->vignetMidPoint = 0.125;
    out->aeEnable = aeDefault;
    out->aeTarget = 120;
    out->expoTime = expoDefault;
    out->expoGain = model.defaultGain;
    if (tempTint) {
        out->wbA = kPLNeutralTemp;
        out->wbB = kPLNeutralTint;
    } else {
        out->wbA = PLPackGainRG(kPLNeutralGain, kPLNeutralGain);
        out->wbB = kPLNeutralGain;
    }
    out->monochrome = model.mono() ? 1 : 0;
    out->hue = 0;
    out->saturation = 128;
    out->brightness = 0;
    out->contrast = 0;
    out->gamma = 100;
    out->mirror = 0;
    // Policy 1 is chosen only where the gain can vary.
    out->aePolicy = model.maxGain > model.minGain ? 1 : 0;
    out->aeThreshold = 5;
    out->aeThldTrigger = 5;
    out->expoGainDamp = 0;
    out->expoTimeDamp = 0;
    out->overexposure = 0;
    std::copy(kCentreRect, kCentreRect + 4, out->aeRect);
    std::copy(kCentreRect, kCentreRect + 4, out->awbRect);
    std::copy(kCentreRect, kCentreRect + 4, out->abbRect);
    out->lightFrequency = 2;
    uint32_t flags = 0;
    if (model.flag & ZECAM_MODEL_CG) {
        const uint32_t cg = model.cgDefault;
        // Bit 1 of the mode moves to flag bit 9 and bit 0 to flag bit 6: mode 1 gives 0x40, mode 2
        // gives 0x200, mode 0 neither.
        flags = (cg & 2) << 8 | (cg & 1) << 6;
    }
    if ((model.flag & ZECAM_MODEL_LOW_NOISE) && model.lowNoiseDefault) flags |= kPLFlagLowNoise;
    out->flags = flags | kPLFlagFilmicCurve | kPLFlagDefect;
    for (int i = 0; i < 4; ++i) {
        out->levelLow[i] = 0;
        out->levelHigh[i] = 255;
    }
    // Otherwise the field keeps the zero from the memset.
    if (antiShutterCap) out->antiShutter = model.antiShutterDefault;
    out->pseudoStart = 0;
    out->pseudoEnd = 0;
    out->pseudoEnable = 0;
}

PLConfigT ClampImportedBlock(const PLConfigT& in, bool mono, bool tempTint, int32_t maxGamma) {
    PLConfigT b = in; // every field not named below is taken as it is
    // A mono model ignores the incoming colour settings and gets neutral ones.
    if (mono) {
        b.hue = 0;
        b.saturation = 128;
        b.brightness = 0;
        b.monochrome = 1;
        b.wbA = kPLNeutralTemp;
        b.wbB = kPLNeutralTint;
    } else {
        b.hue = Clamp(in.hue, -180, 180);
        b.saturation = Clamp(in.saturation, 0, 255);
        b.brightness = Clamp(in.brightness, -255, 255);
        // In gain mode the two fields hold packed gains, which the temperature and tint limits
        // would corrupt, so they pass unchanged.
        if (tempTint) {
            b.wbA = Clamp(in.wbA, 2000, 15000);
            b.wbB = Clamp(in.wbB, 200, 2500);
        }
    }
    b.aeTarget = Clamp<uint8_t>(in.aeTarget, 16, 220);
    b.contrast = Clamp(in.contrast, -255, 255);
    // With a maxGamma of 180, an input of 5 becomes 20 and 300 becomes 180.
    b.gamma = in.gamma < 20 ? 20 : std::min(in.gamma, maxGamma);
    for (int i = 0; i < 4; ++i) {
        // A pair that is equal or reversed, such as 200 and 100, is replaced as a whole by 0 and
        // 255, so the low level stays below the high one.
        if (!(in.levelLow[i] < in.levelHigh[i])) {
            b.levelLow[i] = 0;
            b.levelHigh[i] = 255;
        }
    }
    // NaN amounts (an unreadable stored double) fall to the neutral values.
    b.vignetAmount = in.vignetAmount == in.vignetAmount ? Clamp(in.vignetAmount, -100.0, 100.0) : 0.0;
    b.vignetMidPoint = in.vignetMidPoint == in.vignetMidPoint ? Clamp(in.vignetMidPoint, 0.0, 0.25) : 0.125;
    const int32_t* r = in.abbRect;
    // The comparison is strict, so a window of zero width or height also falls back to the centre.
    if (!(r[0] < r[2] && r[1] < r[3])) std::copy(kCentreRect, kCentreRect + 4, b.abbRect);
    // The automatic exposure divides and scales by these: keep them in the ranges their setters and the
    // saved keys allow (0..1000; a peak percentage of 100 or more is 0, which stands for 100).
    b.expoTimeDamp = std::min<uint16_t>(in.expoTimeDamp, 1000);
    b.expoGainDamp = std::min<uint16_t>(in.expoGainDamp, 1000);
    b.overexposure = std::min<uint16_t>(in.overexposure, 1000);
    if (in.aePercent >= 100) b.aePercent = 0;
    return b;
}

int32_t PixelToRectUnits(int32_t x, int32_t size) {
    if (size == 0) return 0;
    // The product needs 64 bits: x = 1000 already gives 10,000,000,000. Adding half the size
    // rounds to nearest: 2 of 3 gives 20,000,001 / 3 = 6,666,667 instead of 6,666,666.
    const int64_t v = (int64_t{x} * kPLRectUnit + size / 2) / size;
    if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min()) return 0;
    return static_cast<int32_t>(v);
}

// These plain functions are the callable forms of the templates above, which are local to this
// source.
void DefaultPLParam8(PipeLine8* pl, PLConfigT* out) {
    DefaultOf(pl, out);
}
void DefaultPLParam16(PipeLine16* pl, PLConfigT* out) {
    DefaultOf(pl, out);
}
void ImportPLParam8(PipeLine8* pl, const PLConfigT* in) {
    ImportOf(pl, in);
}
void ImportPLParam16(PipeLine16* pl, const PLConfigT* in) {
    ImportOf(pl, in);
}
void ExportPLParam8(PipeLine8* pl, PLConfigT* out) {
    ExportOf(pl, out);
}
void ExportPLParam16(PipeLine16* pl, PLConfigT* out) {
    ExportOf(pl, out);
}

void PL_SetAutoExpoRange(PipeLine8* pl, unsigned maxTime, unsigned minTime, unsigned short maxGain,
                         unsigned short minGain) {
    SetAutoExpoRangeOf(pl, maxTime, minTime, maxGain, minGain);
}

void PL_SetAutoExpoRange(PipeLine16* pl, unsigned maxTime, unsigned minTime, unsigned short maxGain,
                         unsigned short minGain) {
    SetAutoExpoRangeOf(pl, maxTime, minTime, maxGain, minGain);
}

// Copies member by member, so a callback added to the struct must be added here and in
// DestroySwCallbacks, or it stays unset in the pipeline.
void CopySwCallbacks(PLSwCallbacks& d, const PLSwCallbacks& s) {
    d.fnEventProc = s.fnEventProc;
    d.fnExpoBoth = s.fnExpoBoth;
    d.fnTempTint = s.fnTempTint;
    d.fnWbGain = s.fnWbGain;
    d.fnBlackBalance = s.fnBlackBalance;
    d.fnBalanceFailed = s.fnBalanceFailed;
    d.fnFfcDone = s.fnFfcDone;
    d.fnDfcDone = s.fnDfcDone;
    d.fnFpncDone = s.fnFpncDone;
    d.fnIspMatrix = s.fnIspMatrix;
    d.fnIspWB = s.fnIspWB;
    d.fnIspBB = s.fnIspBB;
    d.fnIspGamma = s.fnIspGamma;
    d.fnRealExpoTime = s.fnRealExpoTime;
    d.fnCheckRect = s.fnCheckRect;
}

// An empty source also clears whatever the destination held.
void CopyHwCallbacks(PLHwCallbacks& d, const PLHwCallbacks& s) {
    d.fnAEMode = s.fnAEMode;
    d.fnAETarget = s.fnAETarget;
    d.fnAEPolicy = s.fnAEPolicy;
    d.fnAETimeRange = s.fnAETimeRange;
    d.fnAEGainRange = s.fnAEGainRange;
    d.fnAEThreshold = s.fnAEThreshold;
    d.fnAEPeak = s.fnAEPeak;
    d.fnAEDamp = s.fnAEDamp;
    d.fnAEOverThreshold = s.fnAEOverThreshold;
    d.fnAEOverPolicy = s.fnAEOverPolicy;
    d.fnHz = s.fnHz;
}

// Assigning nullptr destroys the stored callable with its captures and leaves the member testable
// as empty, so a second call does nothing.
void DestroySwCallbacks(PLSwCallbacks& c) {
    c.fnCheckRect = nullptr;
    c.fnRealExpoTime = nullptr;
    c.fnIspGamma = nullptr;
    c.fnIspBB = nullptr;
    c.fnIspWB = nullptr;
    c.fnIspMatrix = nullptr;
    c.fnFpncDone = nullptr;
    c.fnDfcDone = nullptr;
    c.fnFfcDone = nullptr;
    c.fnBalanceFailed = nullptr;
    c.fnBlackBalance = nullptr;
    c.fnWbGain = nullptr;
    c.fnTempTint = nullptr;
    c.fnExpoBoth = nullptr;
    c.fnEventProc = nullptr;
}

// Mirrors CopyHwCallbacks in reverse; a new hardware callback belongs in both.
void DestroyHwCallbacks(PLHwCallbacks& c) {
    c.fnHz = nullptr;
    c.fnAEOverPolicy = nullptr;
    c.fnAEOverThreshold = nullptr;
    c.fnAEDamp = nullptr;
    c.fnAEPeak = nullptr;
    c.fnAEThreshold = nullptr;
    c.fnAEGainRange = nullptr;
    c.fnAETimeRange = nullptr;
    c.fnAEPolicy = nullptr;
    c.fnAETarget = nullptr;
    c.fnAEMode = nullptr;
}

} // namespace zecam
