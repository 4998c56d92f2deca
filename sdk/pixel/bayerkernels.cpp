/*
 * Subtracts per-colour black levels from a Bayer mosaic and maps its samples through per-colour
 * tables, for 8-bit and 16-bit samples. The exported functions fix the sample type and pass
 * straight to one of two templates. Both templates look up the colours of a row's even and odd
 * columns once, then run over the row in pairs. No state is kept between calls.
 */
#include "pixel/bayerkernels.h"

#include "pixel/pixelformat.h"

#include <cstddef>

namespace zecam {

namespace {

// Both kernels walk each row as (even, odd) column pairs with a tail for an odd width, so the two
// colours of the row are fixed for the whole loop.
template <typename T>
void BlackLevel(BayerOrderId order, const T levels[3], int width, int height, const T* src, T* dst) {
    if (width <= 0 || height <= 0) return;
    const size_t w = static_cast<size_t>(width);
    for (int y = 0; y < height; ++y) {
        // For GBRG, row 0 gives le = levels[1] (green) and lo = levels[0] (red), and row 1 gives
        // blue and green; with None both are green.
        const T le = levels[BayerSiteColour(order, unsigned(y), 0)];
        const T lo = levels[BayerSiteColour(order, unsigned(y), 1)];
        const T* s = src + y * w;
        T* d = dst + y * w;
        const size_t pairs = w / 2;
        for (size_t j = 0; j < pairs; ++j) {
            const T a = s[2 * j], b = s[2 * j + 1];
            // Comparing first keeps the unsigned result from wrapping: an 8-bit sample of 5 under
            // a level of 16 becomes 0, not 245.
            d[2 * j] = a > le ? T(a - le) : T(0);
            d[2 * j + 1] = b > lo ? T(b - lo) : T(0);
        }
        // With an odd width the last column, w - 1, is even, so it takes the even colour.
        if (w & 1) d[w - 1] = s[w - 1] > le ? T(s[w - 1] - le) : T(0);
    }
}

template <typename T>
void ApplyLut(BayerOrderId order, const T* red, const T* green, const T* blue, int width, int height,
              T* data) {
    if (width <= 0 || height <= 0) return;
    const T* tables[3] = {red, green, blue};
    const size_t w = static_cast<size_t>(width);
    for (int y = 0; y < height; ++y) {
        const T* te = tables[BayerSiteColour(order, unsigned(y), 0)];
        const T* to = tables[BayerSiteColour(order, unsigned(y), 1)];
        T* d = data + y * w;
        const size_t pairs = w / 2;
        for (size_t j = 0; j < pairs; ++j) {
            // The sample itself is the index, unchecked, so a table must cover the full range of
            // T.
            d[2 * j] = te[d[2 * j]];
            d[2 * j + 1] = to[d[2 * j + 1]];
        }
        if (w & 1) d[w - 1] = te[d[w - 1]];
    }
}

} // namespace

void BayerBlackLevel8(BayerOrderId bayerOrder, const uint8_t levels[3], int width, int height,
                      const uint8_t* source, uint8_t* destination) {
    BlackLevel<uint8_t>(bayerOrder, levels, width, height, source, destination);
}

void BayerBlackLevel16(BayerOrderId bayerOrder, const uint16_t levels[3], int width, int height,
                       const uint16_t* source, uint16_t* destination) {
    BlackLevel<uint16_t>(bayerOrder, levels, width, height, source, destination);
}

void BayerApplyLut8(BayerOrderId bayerOrder, const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                    int width, int height, uint8_t* mosaic) {
    ApplyLut<uint8_t>(bayerOrder, red, green, blue, width, height, mosaic);
}

void BayerApplyLut16(BayerOrderId bayerOrder, const uint16_t* red, const uint16_t* green,
                     const uint16_t* blue, int width, int height, uint16_t* mosaic) {
    ApplyLut<uint16_t>(bayerOrder, red, green, blue, width, height, mosaic);
}

} // namespace zecam
