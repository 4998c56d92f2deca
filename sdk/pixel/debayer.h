// Two self-contained numeric routines: the Bayer conversion of 16-bit mosaics behind the exported Bayer
// conversion, and the normalised Gaussian kernel of the unsharp-mask blur.
#pragma once

#include "pixel/bayerorder.h"

#include <cstddef>
#include <cstdint>

namespace zecam {

// The colour table that agrees with the four Bayer orders (entry order x 4 + (column & 1) x 2 +
// (row & 1) = output channel, 0 blue, 1 green, 2 red). Callers of DeBayerToRgb pass this table.
extern const uint8_t (&kDeBayerColorTable)[16];

// Row stride in samples of a DeBayerToRgb output: width x samples rounded up to an even count.
inline size_t DeBayerStride(int32_t width, uint8_t samples) {
    const size_t n = static_cast<size_t>(width > 0 ? width : 0) * samples;
    return (n + 1) & ~size_t{1};
}

// Converts width x height 16-bit mosaic samples (top row first, no gaps) of the given Bayer order (rows
// from the top) into blue, green, red samples (samples = 3 or 4;
// a fourth sample is never written), rows bottom-up with DeBayerStride. Nothing is written when width or
// height is below 4. The outer two rows and columns take table-driven means of their eight neighbours
// (clamped to 2^bits - 1); the interior takes shift-only means in 2 x 2 cells (not clamped).
void DeBayerToRgb(BayerOrderId order, const uint8_t colorTable[16], int32_t width, int32_t height,
                  const uint16_t* input, uint16_t* output, uint8_t bits, uint8_t samples);

// The 8-bit delivery of a DeBayerToRgb image: every sample shifted right by bits - 8 into rows of
// ((width x samples x 8 + 31) / 32) x 4 bytes, row order kept (bottom-up).
void DeBayerTo8Bit(const uint16_t* image, uint8_t* output, int32_t width, int32_t height, uint8_t bits,
                   uint8_t samples);

// Fills out[0 .. n - 1] with a Gaussian kernel normalised to sum 1: fixed binomial rows for n <= 7 (an
// even n takes the first n taps of the next odd row), sigma = ((n - 1) / 2 - 1) x 0.3 + 0.8 from n = 8.
// n < 1 writes nothing.
void GaussianKernel(double* out, int32_t n);

} // namespace zecam
