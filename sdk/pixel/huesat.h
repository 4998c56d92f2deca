// Hue and saturation as one 3x3 luma/chroma matrix, applied after the colour matrix, in fixed point
// (16384 = 1.0) with one product table per coefficient for the colour-adjust kernel.
#pragma once

#include "pixel/pipeline.h"

#include <cstdint>

namespace zecam {

// hueSat = the hue/saturation matrix (hue in degrees, saturation 128 = unchanged); mix = hueSat x
// colorMatrix x 16384, truncated toward zero. All row-major, rows output and columns input channels
// (red, green, blue).
void BuildHueSatMatrix(int32_t hue, int32_t saturation, const double colorMatrix[9], double hueSat[9],
                       int32_t mix[9]);

// mixLut[q][i] = i x mix[q] for i = 0 .. 2^bits - 1 (bits 1..16). A product beyond the int32 range (a
// coefficient above 32767 on 16-bit samples) saturates instead of wrapping.
void BuildMixTables(const int32_t mix[9], unsigned bits, int32_t* const mixLut[9]);

// The fixed-point matrix as the camera's ISP takes it: mix[q] x 2^-14.
void MixMatrixToIsp(const int32_t mix[9], double isp[9]);

// The pipeline's hue/saturation matrix, its product with ColorMatrix and the nine product tables
// (MatrixProducts); a camera with an on-board ISP also gets the fixed-point matrix through fnIspMatrix.
void BuildHueSat8(PipeLine8& pl);
void BuildHueSat16(PipeLine16& pl);

} // namespace zecam
