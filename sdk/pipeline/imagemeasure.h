// Measurements of an image the caller holds, needing no camera: the clarity factor (a sharpness
// figure) and the one-shot white balance applied in place.
#pragma once

#include <cstdint>

namespace zecam {

// Population variance of the pixel value (mono) or luma (colour) over columns x..x+w-1 and rows
// y..y+h-1 of an image stored top row first, each row padded to 4 bytes. bits: 8, 16 (one sample),
// 24, 32 (B, G, R bytes, luma tables), 30, 33, 36, 42, 48 (three 16-bit units), 64 (four units).
// -1.0 for an unsupported depth, a region outside the image, a null image, or w or h below 2.
double CalcClarityFactor(const void* image, uint32_t bits, uint32_t width, uint32_t height, uint32_t x,
                         uint32_t y, uint32_t w, uint32_t h);

// White-balances an interleaved three-channel image (rows bottom-up, padded to 4 bytes; 8-bit samples
// for bits <= 8, 16-bit up to 16) in place from the channel means inside the rectangle (pixels from
// the top-left, right and bottom exclusive): channels 0 and 2 are brought to channel 1's mean without
// darkening any channel. 0 when balanced; 1 when left unchanged (nothing to measure, a degenerate
// measurement, already balanced, or a depth above 16 bits).
int AwbOnceCalc(void* image, int width, int height, int left, int top, int right, int bottom, int bits);

} // namespace zecam
