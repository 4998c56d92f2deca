// The frame-shaping helpers of the delivery road: output-mode arithmetic (8-bit fall-back, bits, row
// sizes), the complementary-colour mosaic conversion, in-place cropping to a region of interest, the raw
// FourCC of a frame, and the row conversion of the copying pulls.
#pragma once

#include "pixel/bayerorder.h"
#include "pixel/gmcyconvert.h"

#include <zecam.h>

#include <cstddef>
#include <cstdint>

namespace zecam {

struct FrontBuffer;

// The output mode as delivered for a pixel format: for formats stored in 8 bits the 16-bit modes fall
// back to their 8-bit forms (rgb48 -> rgb24, gray16 -> gray8, rgb64 -> rgb32).
uint8_t OutputModeFallback(uint8_t mode, uint8_t pixelFormat);
// Bits per pixel of an output mode (24, 48, 32, 8, 16, 64); 0 for any other value.
unsigned OutputModeBits(uint8_t mode);
// Bytes of one output row of n pixels at bits per pixel, padded to 4 bytes.
inline size_t OutputRowBytes(size_t n, unsigned bits) {
    return (n * bits + 31) / 32 * 4;
}
// Bytes of an output block that holds a w x h image at bits per pixel in either orientation.
inline size_t TurnableImageBytes(size_t w, size_t h, unsigned bits) {
    const size_t a = OutputRowBytes(w, bits) * h, b = OutputRowBytes(h, bits) * w;
    return a > b ? a : b;
}
// Bytes of one stored sample of a pixel format as the pipeline thread holds it (after unpacking): 2 for
// the formats stored in 16 bits, else the format's bits per pixel rounded up to whole bytes (YUV411 thus
// counts 2).
unsigned SampleBytes(uint8_t pixelFormat);

// The FourCC of a raw frame's header: "YYYY" for monochrome models, the format's own code for the YUV,
// RGB and colour-mosaic formats, else the Bayer order seen from (x0, y0) of order (the letters read row by
// row, see RawFourCC).
uint32_t RawFourCC(bool mono, uint8_t pixelFormat, BayerOrderId order, bool cropped, uint32_t x0,
                   uint32_t y0);

// Crops a frame in place to roi (x0, y0, x1, y1) inside window (x0, y0, x1, y1): the rows of the region
// are packed at the start of the data block, then trailerBytes bytes found behind the whole window are
// moved behind them. The region must lie inside the window and the window's samples and trailer inside
// room bytes; false (nothing moved) otherwise.
bool CropInPlace(uint8_t* data, size_t room, const uint32_t window[4], const uint32_t roi[4],
                 unsigned sampleBytes, uint32_t trailerBytes);

// CheckBits: whether bits (0 = the mode's own) can be delivered from output mode mode (already with its
// fall-back) and the bits to deliver. 0, or 0x80070057 with the refusal logged.
HRESULT CheckOutputBits(uint8_t mode, int* bits);

// Converts h rows of w pixels of source mode srcMode (rows srcPitch bytes apart) into bits per pixel
// (rows dstPitch bytes apart). Copies when nothing needs converting. The caller has checked the pair with
// CheckOutputBits.
void ConvertPulledRows(const uint8_t* src, size_t srcPitch, uint8_t srcMode, uint8_t* dst, size_t dstPitch,
                       int bits, uint32_t w, uint32_t h);

} // namespace zecam
