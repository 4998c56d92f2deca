// YUV 4:2:2 to 24-bit pixels ("UYVY": u, y0, v, y1; "VUYY": v, u, then the second pixel's luma and the
// first pixel's luma), one luma term and the chroma terms of YuvTables per output channel, clamped to
// 0..255. (width x height) / 2 groups of two pixels; nothing when width x height < 2.
#pragma once

#include <cstdint>

namespace zecam {

// Packed output: 3 bytes per pixel in blue, green, red order, no row padding (the exported conversion).
void YuvToRgbUyvy(const uint8_t* src, uint8_t* dst, int width, int height);
void YuvToRgbVuyy(const uint8_t* src, uint8_t* dst, int width, int height);

// Output in a frame chain's layout: bytesPerPixel 3 or 4 (the fourth sample 0), rows padded to 4 bytes,
// colour samples in blue-green-red order when bgr is set and red-green-blue otherwise. A one-sample
// layout cannot hold the colour image: false, nothing written.
bool YuvToRgbUyvy(const uint8_t* src, uint8_t* dst, int width, int height, unsigned bytesPerPixel, bool bgr);
bool YuvToRgbVuyy(const uint8_t* src, uint8_t* dst, int width, int height, unsigned bytesPerPixel, bool bgr);

} // namespace zecam
