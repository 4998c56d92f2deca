// White balance held as a colour temperature with a tint, or as three channel gains (256 = 1.0), and
// the conversions between the two over one fit of the light locus.
#pragma once

#include <cstdint>

namespace zecam {

struct PipeLine8;
struct PipeLine16;

// Temperature and tint to channel gains. T is clamped to [2000, 15000] K and tint to [200, 2500]
// (1000 = neutral); the gains are truncated, not clamped.
void TempTintToGains(int32_t temperature, int32_t tint, int32_t gains[3]);

// Gains to the temperature and tint whose gains match them (bisection over 2000..15000 K). Both outputs
// are always written; the result says whether they lie in the valid ranges. Unequal gains with one of
// them 0 or below have no temperature: they give 6503 K, tint 1000 and false (never a division by zero
// or an out-of-range conversion). Equal gains are neutral: 6503, 1000, true.
bool GainToTempTint(int32_t red, int32_t green, int32_t blue, uint32_t* temperature, uint32_t* tint);

// The one-shot white-balance report of a pipeline: in temperature/tint mode fnTempTint(wbA, wbB); in gain
// mode fnWbGain with the live gains minus 128 (the caller's scale, where 128 is the pipeline's 256).
// The callbacks are callables (an empty std::function is skipped by the caller's wrapper).
template <class TempTintFn, class WbGainFn>
void ReportWbResult(bool tempTintMode, int32_t wbA, int32_t wbB, const int32_t wbGain[3],
                    TempTintFn&& fnTempTint, WbGainFn&& fnWbGain) {
    if (tempTintMode) {
        fnTempTint(static_cast<int>(wbA), static_cast<int>(wbB));
    } else {
        const int gains[3] = {wbGain[0] - 128, wbGain[1] - 128, wbGain[2] - 128};
        fnWbGain(gains);
    }
}

// The report of a pipeline after a one-shot white balance, through its fnTempTint / fnWbGain copies
// (an empty callback is skipped).
void ReportWbResult(PipeLine8& pl);
void ReportWbResult(PipeLine16& pl);

} // namespace zecam
