// Anti-flicker quantisation of exposure times, shared by the exposure push, the automatic exposure and
// the real-exposure-time query.
#pragma once

#include "pixel/pipeline.h"

#include <cstdint>

namespace zecam {

// With light frequency 1 (50 Hz) the time is rounded to a whole number of 10000 us periods, with 0
// (60 Hz) of 25000/3 us; at least one period, one period less when the result would exceed the
// pipeline's expoMax. 1 us gives the period directly; every other result, and any time with frequency
// 2 or above, passes through the pipeline's fnRealExpoTime callback (unchanged when it is empty).
uint32_t QuantizeExpoTime(PipeLineBase& pl, uint32_t us);

} // namespace zecam
