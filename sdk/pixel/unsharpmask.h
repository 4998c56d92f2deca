// Unsharp mask: sharpens the finished image in place against its Gaussian blur, with the pipeline's
// UsmStrength (0 = off), UsmRadius and UsmThreshold.
#pragma once

namespace zecam {

struct PipeLine8;
struct PipeLine16;

// image: BytesPerPixel samples per pixel, rows padded to 4 bytes; the first three samples of each pixel
// are sharpened (only sample 0 for the gray outputs). When the copy, the blur or RotateScratch (the
// blur's intermediate) cannot be allocated, the frame is left unsharpened: sharpening against a
// missing or stale blur would corrupt it.
void UnsharpMask8(PipeLine8* pl, unsigned char* image, int width, int height);
void UnsharpMask16(PipeLine16* pl, unsigned short* image, int width, int height);

} // namespace zecam
