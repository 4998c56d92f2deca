/*
 * Rebuilds a Bayer mosaic from a complementary-colour one by combining samples of rows i and i + 2
 * around each position. Results are gathered in scratch, since later positions still need the
 * unmodified input, and are copied over the input at the end.
 */
#include "pixel/gmcyconvert.h"

#include "pixel/pixelformat.h"

#include <cstddef>
#include <cstring>

namespace zecam {

namespace {

template <typename T>
void GmcyToBayer(T* d, uint32_t w, uint32_t h, int maximum, T* out) {
    auto at = [d, w](uint32_t r, uint32_t c) -> int { return d[size_t(r) * w + c]; };
    auto clamp = [maximum](int v) { return v < 0 ? 0 : v > maximum ? maximum : v; };
    for (uint32_t i = 0; i + 2 < h; ++i) {
        T* row = out + size_t(i) * w;
        for (uint32_t j = 1; j + 1 < w; ++j) {
            const int m = (at(i, j) + at(i, j + 1) + at(i + 2, j) + at(i + 2, j + 1)) >> 2;
            const int up = ((at(i, j - 1) + at(i, j + 1)) >> 1) - at(i, j);
            const int down = ((at(i + 2, j - 1) + at(i + 2, j + 1)) >> 1) - at(i + 2, j);
            // p comes from whichever of the two rows has bit 1 of its number clear, q from the
            // other; odd rows then swap their roles.
            const int p = (i & 2) ? down : up, q = (i & 2) ? up : down;
            int x = (i & 1) ? p : q, y = (i & 1) ? q : p;
            // In odd columns the centre and its neighbours trade places, which reverses the sign
            // of both differences.
            if (j & 1) {
                x = -x;
                y = -y;
            }
            // A flat field of 100 has zero differences, so even-even and odd-odd positions give
            // 100 and the green ones 200. A flat 150 gives 300 there, clamped to 255 in 8 bits.
            int v;
            if (!(i & 1) && !(j & 1))
                v = m + 2 * x + (y >> 1);
            else if ((i & 1) && (j & 1))
                v = m - (x >> 1) - 2 * y;
            else
                v = 2 * m - x + y;
            row[j] = static_cast<T>(clamp(v));
        }
        // Edges are filled from two columns away, and below from two rows away, because that keeps
        // the Bayer colour; the direct neighbour has another one.
        row[0] = row[2];
        row[w - 1] = row[w - 3];
    }
    const size_t rowBytes = size_t(w) * sizeof(T);
    std::memcpy(out, out + 2 * size_t(w), 2 * rowBytes);
    std::memcpy(out + size_t(h - 2) * w, out + size_t(h - 4) * w, 2 * rowBytes);
    std::memcpy(d, out, rowBytes * h);
}

} // namespace

// The size test protects the unsigned w - 3 and h - 4, which would wrap on smaller frames.
bool ConvertGmcy(void* data, uint32_t w, uint32_t h, uint8_t pixelFormat, void* scratch) {
    if (!data || !scratch || h < 4 || w < 3) return false;
    if (pixelFormat == kPixGmcy12)
        GmcyToBayer(static_cast<uint16_t*>(data), w, h, 4095, static_cast<uint16_t*>(scratch));
    else
        GmcyToBayer(static_cast<uint8_t*>(data), w, h, 255, static_cast<uint8_t*>(scratch));
    return true;
}

} // namespace zecam
