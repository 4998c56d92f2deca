// The mono calibration tables computed from the sums of a finished capture: flat-field gains (4096 =
// 1.0) and fixed-pattern offsets. The mono accumulators call them under the kind's calibration lock
// with the pipeline's sums, table and tableValid members.
#pragma once

#include "api/core/alignedbuffer.h"

#include <cstdint>

namespace zecam {

// gain = 4096 x (mean of all sums) / (this pixel's sum, 0 taken as 1), clipped to 0xFFFFFFFF >> bits so
// that gain x sample fits in 32 bits. Nothing happens for h <= 0 or a total that is not above 0 (an
// earlier table stays valid). The table holds uint32 entries for the larger of the pipeline's
// plWidth x plHeight and the w x h computed here; it keeps its storage between captures.
void FfcCalcMono(const uint32_t* sums, int32_t w, int32_t h, unsigned bits, int32_t plWidth, int32_t plHeight,
                 AlignedBuffer& table, bool& tableValid);

// offset = sum / frames - mean of one frame over the image, truncated toward zero (int32; darker pixels
// negative). Nothing happens for h < 1 or a total that is not above 0; frames below 1 count as 1.
void FpncCalcMono(const uint32_t* sums, int32_t w, int32_t h, uint32_t frames, int32_t plWidth,
                  int32_t plHeight, AlignedBuffer& table, bool& tableValid);

} // namespace zecam
