/*
 * Blurs with one kernel in two passes: rows from the source into the intermediate image, then
 * columns from there into the destination. One line routine serves both, its step saying whether
 * the next sample is a pixel or a row away. The public functions differ only in sample type and in
 * how many samples of a pixel they filter.
 */
#include "pixel/gaussianblur.h"

#include "pixel/debayer.h"
#include "pixel/pixelformat.h"

#include <algorithm>
#include <cstddef>

namespace zecam {

namespace {

// One line of n samples at the given step: out[m] = (sum over the taps inside the line of weight x
// sample) / (sum of those weights) + 0.5, truncated. Sums run over the taps in kernel order, in double.
template <typename T>
inline void BlurLine(const T* in, T* out, ptrdiff_t step, int n, const double* weights, int taps) {
    const int r = taps / 2;
    for (int m = 0; m < n; ++m) {
        // The limits keep m + k - r within 0 to n - 1. With 5 taps and 10 samples, m = 0 uses taps
        // 2 to 4 and m = 9 taps 0 to 2. The centre tap is always included, so Gaussian weights
        // never sum to zero.
        const int k0 = std::max(0, r - m);
        const int k1 = std::min(taps - 1, r + (n - 1 - m));
        double sum = 0.0, wsum = 0.0;
        for (int k = k0; k <= k1; ++k) {
            sum += weights[k] * in[(m + k - r) * step];
            wsum += weights[k];
        }
        // With weights 1, 2, 1 the first of two samples 100, 200 becomes 400 / 3 + 0.5 = 133.8,
        // stored as 133.
        out[m * step] = static_cast<T>(sum / wsum + 0.5);
    }
}

template <typename T>
void Blur(const T* src, T* dst, T* mid, int spp, int filtered, int width, int height, int taps) {
    if (taps < 1 || width <= 0 || height <= 0 || spp <= 0) return;
    // The cut must precede the kernel, since weights has room for kMaxBlurTaps values.
    taps = std::min(taps, kMaxBlurTaps);
    double weights[kMaxBlurTaps];
    GaussianKernel(weights, taps);
    // Without this limit a one-sample image would be filtered into the neighbouring pixels.
    filtered = std::min(filtered, spp);
    const ptrdiff_t stride = static_cast<ptrdiff_t>(PaddedRowBytes(width, spp, 8 * sizeof(T)) / sizeof(T));
    for (int y = 0; y < height; ++y)
        for (int s = 0; s < filtered; ++s)
            BlurLine(src + y * stride + s, mid + y * stride + s, spp, width, weights, taps);
    // Columns read rows above and below, so the whole row pass must be finished; its results are
    // already rounded to T.
    for (int x = 0; x < width; ++x)
        for (int s = 0; s < filtered; ++s)
            BlurLine(mid + x * spp + s, dst + x * spp + s, stride, height, weights, taps);
}

} // namespace

void GaussianBlur8(const uint8_t* source, uint8_t* destination, uint8_t* intermediate, int samplesPerPixel,
                   int width, int height, int taps) {
    Blur(source, destination, intermediate, samplesPerPixel, 3, width, height, taps);
}

void GaussianBlurMono8(const uint8_t* source, uint8_t* destination, uint8_t* intermediate,
                       int samplesPerPixel, int width, int height, int taps) {
    Blur(source, destination, intermediate, samplesPerPixel, 1, width, height, taps);
}

void GaussianBlur16(const uint16_t* source, uint16_t* destination, uint16_t* intermediate,
                    int samplesPerPixel, int width, int height, int taps) {
    Blur(source, destination, intermediate, samplesPerPixel, 3, width, height, taps);
}

void GaussianBlurMono16(const uint16_t* source, uint16_t* destination, uint16_t* intermediate,
                        int samplesPerPixel, int width, int height, int taps) {
    Blur(source, destination, intermediate, samplesPerPixel, 1, width, height, taps);
}

} // namespace zecam
