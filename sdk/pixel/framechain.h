// The frame chains: one frame from its input samples to the caller's output format in one pass over
// the whole frame on the calling thread (black level, white balance, linear table, demosaic or mono
// expansion, vignetting, colour, levels, tone curve, sharpening, colour median, output conversion).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zecam {

struct PipeLine8;
struct PipeLine16;

// src: the frame's samples, rows of exactly width samples. The bilinear Bayer road reads it only; the
// other roads change it in place by the mosaic stages.
// dst: the output buffer and the work image of the later stages; for RGB-input formats it already holds
// the image (BytesPerPixel samples per pixel, rows padded to 4 bytes). outBits: 8, 16, 24, 32, 48, 64.
//
// An 8-bit image delivered in a 16-bit output format (outBits 16, 48, 64) is widened sample by sample
// into 16-bit words of the same value before the output conversion, which treats the 16-bit image of a
// PipeLine8 as samples of the pipeline's own depth; dst must then hold the 16-bit image.
void FrameChain8(PipeLine8* pl, uint8_t* src, uint8_t* dst, int outBits, int width, int height);

// dstCapacity: bytes the caller's dst holds (0: exactly the output image). When FrameScratch cannot
// be allocated for an 8-bit output, the chain works in dst only when dst holds the 16-bit work image,
// else the frame is left unprocessed. With an RGB-input format the prepared image in dst is copied
// into the work image first (8-bit samples widened); a gray output of an RGB-input format has no
// one-sample image to work on and is left as it is.
void FrameChain16(PipeLine16* pl, uint16_t* src, uint8_t* dst, int outBits, int width, int height,
                  size_t dstCapacity = 0);

} // namespace zecam
