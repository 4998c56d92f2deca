// Turning a frame's measured channel means into white-balance gains or a temperature and tint, and the
// hue/saturation/brightness setter of the pipeline object.
#pragma once

#include "pixel/pipeline.h"

#include <cstdint>

namespace zecam {

// Means = sums / counts. A count of 0, a mean at or below 2^-23 or a gain that is not a finite value in
// [1, INT32_MAX] is no measurement: false, and nothing is applied or saved. Otherwise true; gain mode:
// wbGain in 0..128 with the largest at 128, saved as "WBGainR/G/B" minus 128; temperature/tint mode:
// the block's wbA/wbB, saved as "WhiteBalanceTemp"/"WhiteBalanceTint". The white-balance tables are
// rebuilt before saving.
bool ApplyWbResult8(PipeLine8* pl, uint32_t countR, uint32_t countG, uint32_t countB, double sumR,
                    double sumG, double sumB);
bool ApplyWbResult16(PipeLine16* pl, uint32_t countR, uint32_t countG, uint32_t countB, double sumR,
                     double sumG, double sumB);

// The two relative gains R and B (256 = 1.0) of the measured means against the initial gains; false
// (and 256, 256) when the means are no measurement (see ApplyWbResult8).
bool WbResultGains(const int32_t initWbGain[3], uint32_t countR, uint32_t countG, uint32_t countB,
                   double sumR, double sumG, double sumB, int32_t& R, int32_t& B);
// Gain mode: (R, 256, B) scaled so that the largest is 128, rounded.
void WbGainsFromRelative(int32_t R, int32_t B, int32_t out[3]);

struct HSB {
    int32_t hue;
    int32_t saturation;
    int32_t brightness;
};
// Nothing on a monochrome model or when all three are unchanged; otherwise logs "%s: %d, %d, %d", stores
// hue in [-180, 180], saturation in [0, 255], brightness in [-255, 255], rebuilds the hue/saturation
// matrix and, after a brightness change, the contrast/brightness/gamma table.
void PL_SetHSB(PipeLine8* pl, const HSB* v);
void PL_SetHSB(PipeLine16* pl, const HSB* v);

} // namespace zecam
