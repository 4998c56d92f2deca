// Separable Gaussian blur: every row, then every column, with the window cut at the image edges and the
// weights renormalised there. Images are interleaved pixels of samplesPerPixel samples, rows padded to
// a multiple of 4 bytes; source, intermediate and destination are distinct buffers of that layout. The
// three-sample forms filter samples 0..2, the mono forms sample 0 only; other samples are not written.
#pragma once

#include <cstdint>

namespace zecam {

// taps = 2 x radius + 1 (weights from GaussianKernel); fewer than 1 tap does nothing. Up to
// kMaxBlurTaps taps are supported; a longer kernel is cut to that many.
constexpr int kMaxBlurTaps = 255;

void GaussianBlur8(const uint8_t* source, uint8_t* destination, uint8_t* intermediate, int samplesPerPixel,
                   int width, int height, int taps);
void GaussianBlurMono8(const uint8_t* source, uint8_t* destination, uint8_t* intermediate,
                       int samplesPerPixel, int width, int height, int taps);
void GaussianBlur16(const uint16_t* source, uint16_t* destination, uint16_t* intermediate,
                    int samplesPerPixel, int width, int height, int taps);
void GaussianBlurMono16(const uint16_t* source, uint16_t* destination, uint16_t* intermediate,
                        int samplesPerPixel, int width, int height, int taps);

} // namespace zecam
