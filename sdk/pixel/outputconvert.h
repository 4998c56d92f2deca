// Output conversion, the last step of every processed frame, in place in the caller's image: mirror and
// flip ("MirrorDirection"), pseudo colour, negative, and a turn by 90, 180 or 270 degrees (flag bits 3,
// 4, 5; the first set bit counts). Interrupted is checked before each step; each step runs on the 8-bit
// image, then on the 16-bit image. Images are in the internal layout (BytesPerPixel samples per pixel,
// rows padded to 4 bytes); a 90 or 270 degree turn exchanges width and height and pads rows for the new
// width.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zecam {

struct PipeLine8;
struct PipeLine16;

// capacity8 / capacity16: bytes available in each image buffer. A turned image can need more bytes than
// the upright one (a 5 x 1 gray8 image: 8 bytes upright, 20 turned); a 90 or 270 degree turn that does
// not fit is skipped and the image left upright. 0 means the buffer holds exactly the upright image; a
// caller that sizes its buffers for both orientations (ScratchNeed) passes that size.
void ConvertOutput8(PipeLine8* pl, uint8_t* out8, uint16_t* out16, int width, int height, bool mono,
                    size_t capacity8 = 0, size_t capacity16 = 0);

// chainMode 1 from the frame chains, 0 from the video steps. With chainMode 0 and a 16-bit output
// format (RgbFormat 1, 4 or 5) first is the 16-bit image and out16 is ignored; otherwise first is the
// 8-bit image (or null) and out16 the 16-bit one (or null).
void ConvertOutput16(PipeLine16* pl, void* first, uint16_t* out16, int width, int height, bool mono,
                     int chainMode, size_t capacity8 = 0, size_t capacity16 = 0);

// Test seam: called with the step number (0 mirror, 1 pseudo colour, 2 negative, 3 rotation) and the image
// being converted (its 8-bit form when it has one) just before the Interrupted check of that step.
extern void (*g_convertOutputStepHook)(int step, const void* image);

} // namespace zecam
