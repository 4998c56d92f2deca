// The stored tone curve (tone mapping 1) at 8 and 16 bits. StoredCurve16()[257k] = 257 x StoredCurve8[k];
// between these anchors the 16-bit curve is the monotone cubic (PCHIP) through them, rounded to the
// nearest integer (halves up).
#pragma once

#include <cstdint>

namespace zecam {

extern const uint8_t StoredCurve8[256];
// The 65,536 entries of the 16-bit curve, computed from StoredCurve8 at the first call (any thread).
const uint16_t* StoredCurve16();

} // namespace zecam
