// The per-frame step of the 8-bit pipeline: one frame as the camera delivered it through the
// calibration, balance, table, demosaic, band and finishing stages into the caller's buffer in the
// pipeline's output format. Three roads: mono (monochrome camera), Bayer (raw data of a colour camera)
// and image (RGB888 and YUV input of a colour camera).
#pragma once

#include "pipeline/frontbuffer.h"
#include "pixel/pipeline.h"

#include <cstdint>

namespace zecam {

class PlBase;

// Effective frame size: the ROI's size, or the pipeline's; with bin 2 or more each divided by it and
// rounded down to even.
void FrameStepSize(const PipeLineBase& pl, const RECT* roi, uint8_t bin, int& w, int& h);
// Bayer order of an ROI: the order seen from the ROI's origin (rows of the cell swapped for an odd top,
// columns for an odd left); the order itself without an ROI.
BayerOrderId RoiBayerOrder(BayerOrderId order, const RECT* roi);

// The AE-window marker: with markAeWindow, counts the frame and on three of every four inverts the
// colour bytes (one byte for a grey image) of the pixels inside aeWindow (right and bottom exclusive,
// rows counted from the top of the picture). The window is clipped to the frame in hand, w x h with its
// own row stride, so an ROI or binned frame smaller than the pipeline's is never written past.
void MarkAeWindow(PipeLineBase& pl, uint8_t* output, int w, int h);

// input: the frame's samples (changed in place unless the pipeline preserves its input); output: the
// caller's buffer for W x H pixels in the output format, or null (the raw stages still run); roi and
// bin of the frame; info->flag is read for the dark-frames-only capture.
void PipeLineStep8(PlBase& base, uint8_t* input, uint8_t* output, const RECT* roi, uint8_t bin, bool still,
                   const FrameInfo* info);
void BayerStep8(PipeLine8& pl, uint8_t* input, uint8_t* output, const RECT* roi, uint8_t bin, bool still,
                const FrameInfo* info);

} // namespace zecam
