// Level range and histograms in the per-frame step: the level range a monochrome camera reports in
// its frame trailer (with event 12 and the one-shot save of the camera's automatic level range), the
// histogram request and the first-form histogram delivery.
#pragma once

#include "pixel/pipeline.h"

#include <cstddef>
#include <cstdint>

namespace zecam {

class PlBase;

// Trailer offsets behind the pixel data.
constexpr size_t kTrailerHistogram = 64;         // 256 uint64 bins
constexpr size_t kTrailerLevelLow = 0x840;       // uint64, low byte used
constexpr size_t kTrailerLevelHigh = 0x848;      //
constexpr size_t kTrailerHistogramValid = 0x850; // bit 0
constexpr size_t kTrailerLevelValid = 0x851;     // bit 0

// Stage M1: pixels is the pixel count of the frame as the camera sent it (one byte each). The trailer
// is read only when the pipeline's InputTrailerBytes covers the offsets.
void TrailerLevelRange(PlBase& base, PipeLine8& pl, const uint8_t* input, size_t pixels);

// Takes the histogram request: true when one is due this frame (bit 0 is cleared).
bool TakeHistogramRequest(PipeLineBase& pl);
// Mono road (M18): the camera's trailer histogram when bin is 1, the model has bit 41 and the trailer
// marks it valid (published under the histogram lock), else the grey image counted; then the callback.
void MonoHistogram(PipeLine8& pl, const uint8_t* input, const uint8_t* image, int w, int h, uint8_t bin);
// Image road (I16): the output image counted and published; then the callback.
void ImageHistogram(PipeLine8& pl, const uint8_t* image, int w, int h, bool mono);
// The first-form callback with the published arrays, when one is installed.
void DeliverHistogram(PipeLineBase& pl);

} // namespace zecam
