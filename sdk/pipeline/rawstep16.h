// The per-frame step of a colour camera's frames of 16-bit samples: the raw frame through the
// calibration, balance and table stages of the mosaic, the demosaic, the band stages, sharpening,
// denoising and the AE-window marker into the caller's 8-bit and 16-bit buffers.
#pragma once

#include "pipeline/frontbuffer.h"
#include "pixel/pipeline.h"

#include <cstdint>

namespace zecam {

// raw: the frame's samples (changed in place unless the pipeline preserves its input; the camera's
// statistics trailer, when InputTrailerBytes says there is one, follows the samples of the frame as
// sent). output8 / output16: the caller's buffers for W x H pixels, either may be null. With a 48- or
// 64-bit output format the 16-bit image goes to output16, else to output8 (which then must hold it);
// otherwise the image is made in output16 or, without it, in the pipeline's scratch frame, and output8
// receives its 8-bit copy. Without any output the mosaic stages still run. info->flag is read for the
// dark-frames-only capture.
void PipeLineStep16(PipeLine16& pl, uint16_t* raw, uint8_t* output8, uint16_t* output16, const RECT* roi,
                    uint8_t bin, bool still, const FrameInfo* info);

// The AE-window marker of 16-bit images: with markAeWindow, counts the frame and on three of every four
// complements (within the sample depth) the colour samples of the pixels inside aeWindow (right and
// bottom exclusive, rows counted from the top of the picture), clipped to the w x h image in hand.
void MarkAeWindow16(PipeLine16& pl, uint16_t* image, int w, int h);

} // namespace zecam
