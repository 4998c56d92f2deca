// Brightness of a window of a raw frame on the 0..255 scale, as automatic exposure measures it.
//
// Every measurement takes the frame as the grab delivered it (rows bottom-up: window row y, counted from
// the top of the picture, is buffer row height - 1 - y) and a window in pixels of that frame (right and
// bottom exclusive). The window is clipped to [0, width) x [0, height); an empty window logs "%s: bad, w =
// %d, h = %d, rc = [...]" under the measurement's name and gives -1. Sums are 64-bit, so a window of any
// size adds up exactly.
#pragma once

#include "settings/plparam.h"

#include <cstdint>

namespace zecam {

// Mean of the window's bytes ("AvgIntensityByte").
int AvgIntensityByte(const uint8_t* data, int width, int height, const RECT& window);
// Mean of the window's samples of bits significant bits, scaled to 8 bits ("AvgIntensityUshort").
int AvgIntensityUshort(const uint16_t* data, int width, int height, const RECT& window, unsigned bits);
// Peak mode: the mean of the brightest percent (1..99) of the window's samples, walking the histogram
// down from its top bin; at least one sample. hist holds 256 (bytes) or 2^bits (16-bit samples)
// counters and is cleared here.
int PeakAverageIntensityByte(const uint8_t* data, int width, int height, const RECT& window, unsigned percent,
                             uint32_t* hist);
int PeakAverageIntensityUshort(const uint16_t* data, int width, int height, const RECT& window,
                               unsigned percent, unsigned bits, uint32_t* hist);
// YUV frames: VUYY (each pixel pair is V, U, Y, Y) or UYVY (Y on the odd bytes); the mean of luma[Y]
// over the window, 0 when negative ("AvgIntensityYuv").
int AvgIntensityYuv(const uint8_t* data, int width, int height, const RECT& window, bool uyvy,
                    const int32_t luma[256]);
// GMCY mosaics: the window's mean x 3 / 2 ("AvgIntensityGmcy"); 16-bit samples scaled to 8 bits first.
int AvgIntensityGmcy8(const uint8_t* data, int width, int height, const RECT& window);
int AvgIntensityGmcy16(const uint16_t* data, int width, int height, const RECT& window, unsigned bits);
// The camera's ISP channel sums (red, green, blue) over pixels window pixels, in statistics of bits
// significant bits ("GetAverageIntensityIsp"); -1 for an empty window.
int AverageIntensityIsp(const int64_t sums[3], int64_t pixels, unsigned bits);

} // namespace zecam
