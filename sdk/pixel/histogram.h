// The second-form histogram of a processed image, delivered to the caller's HistogramCallbackV2:
// 2^Bits counters per channel (one array for a mono image; red, green, blue one after another for a
// colour image), flags Bits | 0x8000 for mono and Bits for colour.
#pragma once

#include "pixel/pipeline.h"

#include <cstdint>

namespace zecam {

// image: width x height pixels of BytesPerPixel samples, rows padded to 4 bytes. A sample at or above
// 2^Bits is not counted. A null callback is not called.
void Histogram8Bgr(PipeLine8* pl, const uint8_t* image, int width, int height, bool mono,
                   HistogramCallbackV2 callback, void* context);
void Histogram8Rgb(PipeLine8* pl, const uint8_t* image, int width, int height, bool mono,
                   HistogramCallbackV2 callback, void* context);
void Histogram16Bgr(PipeLine16* pl, const uint16_t* image, int width, int height, bool mono,
                    HistogramCallbackV2 callback, void* context);
void Histogram16Rgb(PipeLine16* pl, const uint16_t* image, int width, int height, bool mono,
                    HistogramCallbackV2 callback, void* context);

// Whether this frame may make a second-form histogram: always without a gate, else when the gate's
// rate admits it (the frame is then counted).
bool HistGateAdmits(PipeLineBase& pl);

// Stores the callback and its context; with a context, the pipeline's histogram gate starts afresh so
// that the next frame passes.
void SetHistogramCb8(PipeLine8* pl, HistogramCallbackV2 callback, void* context);
void SetHistogramCb16(PipeLine16* pl, HistogramCallbackV2 callback, void* context);

} // namespace zecam
