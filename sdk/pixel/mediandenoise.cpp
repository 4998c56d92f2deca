/*
 * Replaces isolated hot and cold samples in place. The public functions differ only in sample type
 * and layout: each hands Filter the samples per pixel, the channels to visit and the row step, and
 * Filter runs Test on every sample away from the border. Test collects the neighbours, demands
 * that they all agree, and only then writes their median.
 */
#include "pixel/mediandenoise.h"

#include "pixel/pixelformat.h"

#include <cstddef>
#include <utility>

namespace zecam {

namespace {

// One window: v at p, neighbours at offsets (in samples) of +-2 pixels and +-2 rows.
template <typename T>
inline void Test(T* p, int i, int j, int width, int height, ptrdiff_t colStep, ptrdiff_t rowStep, double a,
                 double b) {
    T n[8];
    int count = 0;
    for (int dy = -2; dy <= 2; dy += 2) {
        if (i + dy < 0 || i + dy >= height) continue;
        for (int dx = -2; dx <= 2; dx += 2) {
            if ((dx == 0 && dy == 0) || j + dx < 0 || j + dx >= width) continue;
            n[count++] = p[(dy / 2) * 2 * rowStep + (dx / 2) * 2 * colStep];
        }
    }
    // A window without any neighbour (a 3-wide image) has nothing to compare with and stays.
    if (count == 0) return;
    const double v = *p;
    int K = 0, L = 0;
    // With t1 = 50, a is 0.5, so a sample of 100 counts as cold against neighbours above 200; with
    // t2 = 50 it counts as hot against neighbours below 50. A threshold of 0 turns its direction
    // off.
    for (int k = 0; k < count; ++k) {
        if (a > 0 && n[k] > v / a)
            ++K;
        else if (b > 0 && n[k] < v * b)
            ++L;
    }
    // One dissenting neighbour is enough to keep the sample, which protects edges and fine lines.
    if (K != count && L != count) return;
    // At most eight values: insertion sort.
    for (int k = 1; k < count; ++k)
        for (int m = k; m > 0 && n[m - 1] > n[m]; --m) std::swap(n[m - 1], n[m]);
    *p = (count & 1) ? n[count / 2] : T((uint32_t(n[count / 2 - 1]) + n[count / 2]) / 2);
}

template <typename T>
void Filter(T* data, int width, int height, int spp, int channels, ptrdiff_t rowStep, unsigned t1,
            unsigned t2) {
    // No explicit test for narrow images is needed: below 3 columns the column loop has nothing to
    // visit.
    if ((t1 == 0 && t2 == 0) || height < 3 || width <= 0) return;
    const double a = t1 * 0.01, b = t2 * 0.01;
    for (int i = 1; i <= height - 2; ++i)
        for (int j = 1; j <= width - 2; ++j)
            for (int c = 0; c < channels; ++c)
                Test(data + i * rowStep + static_cast<ptrdiff_t>(j) * spp + c, i, j, width, height, spp,
                     rowStep, a, b);
}

} // namespace

void MedianDenoiseMono8(uint8_t* data, int width, int height, unsigned defectT1, unsigned defectT2) {
    Filter(data, width, height, 1, 1, width, defectT1, defectT2);
}

void MedianDenoiseMono16(uint16_t* data, int width, int height, unsigned defectT1, unsigned defectT2) {
    Filter(data, width, height, 1, 1, width, defectT1, defectT2);
}

void MedianDenoise8(uint8_t* image, int width, int height, unsigned bytesPerPixel, unsigned defectT1,
                    unsigned defectT2) {
    // Pixels with fewer than three samples are left untouched, as the filter always visits three
    // channels.
    if (bytesPerPixel < 3) return;
    Filter(image, width, height, bytesPerPixel, 3, PaddedRowBytes(width, bytesPerPixel, 8), defectT1,
           defectT2);
}

void MedianDenoise16(uint16_t* image, int width, int height, unsigned bytesPerPixel, unsigned defectT1,
                     unsigned defectT2) {
    if (bytesPerPixel < 3) return;
    // Row steps count samples, so the padded length in bytes is halved for 16-bit data.
    Filter(image, width, height, bytesPerPixel, 3, PaddedRowBytes(width, bytesPerPixel, 16) / 2, defectT1,
           defectT2);
}

} // namespace zecam
