// The Bayer colour table and output stride of the exported Bayer conversion, and the normalised Gaussian
// kernel of the unsharp-mask blur.
#pragma once

#include "pixel/bayerorder.h"

#include <cstddef>
#include <cstdint>

namespace zecam {

// The colour table that agrees with the four Bayer orders (entry order x 4 + (column & 1) x 2 +
// (row & 1) = output channel, 0 blue, 1 green, 2 red). The demosaic rows of the exported
// conversion take this table.
extern const uint8_t (&kDeBayerColorTable)[16];

// Row stride in samples of a 16-bit conversion output: width x samples rounded up to an even count.
inline size_t DeBayerStride(int32_t width, uint8_t samples) {
    const size_t n = static_cast<size_t>(width > 0 ? width : 0) * samples;
    return (n + 1) & ~size_t{1};
}

// Fills out[0 .. n - 1] with a Gaussian kernel normalised to sum 1: fixed binomial rows for n <= 7 (an
// even n takes the first n taps of the next odd row), sigma = ((n - 1) / 2 - 1) x 0.3 + 0.8 from n = 8.
// n < 1 writes nothing.
void GaussianKernel(double* out, int32_t n);

} // namespace zecam
