// VNG over a 5 x 5 neighbourhood: eight directional gradients, the directions not above
// T = Gmin + Gmax / 2 selected, and the missing colours from the mean colour differences of the
// selected directions. Every value comes from the input mosaic, so one pass over the interior gives the
// same result as a pass for red and blue pixels followed by one for green pixels.
#include "pixel/demosaicframe.h"
#include "pixel/demosaicinteriors.h"

#include <algorithm>
#include <cstdlib>

namespace zecam {

namespace {

// Neighbour (r rows down, c columns right) of the pixel at p in a mosaic of width w.
template <typename T>
struct Window {
    const T* p;
    ptrdiff_t w;
    int32_t operator()(int r, int c) const { return p[r * w + c]; }
};

inline int32_t D(int32_t a, int32_t b) {
    return std::abs(a - b);
}
inline int32_t H(int32_t a, int32_t b) {
    return std::abs(a - b) >> 1;
}

// Gradients N, E, S, W shared by every pixel.
template <typename T>
inline void Orthogonal(const Window<T>& v, int32_t g[8]) {
    const int32_t c = v(0, 0);
    g[0] = D(v(-1, 0), v(1, 0)) + D(v(-2, 0), c) + H(v(-1, -1), v(1, -1)) + H(v(-1, 1), v(1, 1)) +
           H(v(-2, -1), v(0, -1)) + H(v(-2, 1), v(0, 1));
    g[1] = D(v(0, 1), v(0, -1)) + D(v(0, 2), c) + H(v(-1, 1), v(-1, -1)) + H(v(1, 1), v(1, -1)) +
           H(v(-1, 2), v(-1, 0)) + H(v(1, 2), v(1, 0));
    g[2] = D(v(1, 0), v(-1, 0)) + D(v(2, 0), c) + H(v(1, 1), v(-1, 1)) + H(v(1, -1), v(-1, -1)) +
           H(v(2, 1), v(0, 1)) + H(v(2, -1), v(0, -1));
    g[3] = D(v(0, -1), v(0, 1)) + D(v(0, -2), c) + H(v(1, -1), v(1, 1)) + H(v(-1, -1), v(-1, 1)) +
           H(v(1, -2), v(1, 0)) + H(v(-1, -2), v(-1, 0));
}

// Selection mask (bit i: direction i of N, E, S, W, NE, SE, NW, SW) and the number selected.
inline unsigned Select(const int32_t g[8], int32_t& n) {
    int32_t lo = g[0], hi = g[0];
    for (int i = 1; i < 8; ++i) {
        lo = std::min(lo, g[i]);
        hi = std::max(hi, g[i]);
    }
    const int32_t t = lo + (hi >> 1);
    unsigned mask = 0;
    n = 0;
    for (int i = 0; i < 8; ++i)
        if (g[i] <= t) {
            mask |= 1u << i;
            ++n;
        }
    return mask;
}

template <typename T>
void ColourPixel(const DemosaicFrame<T>& f, const Window<T>& v, unsigned own, T* p) {
    int32_t g[8];
    Orthogonal(v, g);
    const int32_t c = v(0, 0);
    g[4] = D(v(-1, 1), v(1, -1)) + D(v(-2, 2), c) + H(v(-1, 0), v(0, -1)) + H(v(0, 1), v(1, 0)) +
           H(v(-2, 1), v(-1, 0)) + H(v(-1, 2), v(0, 1));
    g[5] = D(v(1, 1), v(-1, -1)) + D(v(2, 2), c) + H(v(0, 1), v(-1, 0)) + H(v(1, 0), v(0, -1)) +
           H(v(1, 2), v(0, 1)) + H(v(2, 1), v(1, 0));
    g[6] = D(v(-1, -1), v(1, 1)) + D(v(-2, -2), c) + H(v(0, -1), v(1, 0)) + H(v(-1, 0), v(0, 1)) +
           H(v(-1, -2), v(0, -1)) + H(v(-2, -1), v(-1, 0));
    g[7] = D(v(1, -1), v(-1, 1)) + D(v(2, -2), c) + H(v(1, 0), v(0, 1)) + H(v(0, -1), v(-1, 0)) +
           H(v(2, -1), v(1, 0)) + H(v(1, -2), v(0, -1));
    int32_t n = 0;
    const unsigned m = Select(g, n);
    int32_t sx = 0, sg = 0, sy = 0;
    // Own colour, green, diagonal colour per direction.
    if (m & 0x01) sx += (c + v(-2, 0)) >> 1, sg += v(-1, 0), sy += (v(-1, -1) + v(-1, 1)) >> 1;
    if (m & 0x02) sx += (c + v(0, 2)) >> 1, sg += v(0, 1), sy += (v(-1, 1) + v(1, 1)) >> 1;
    if (m & 0x04) sx += (c + v(2, 0)) >> 1, sg += v(1, 0), sy += (v(1, -1) + v(1, 1)) >> 1;
    if (m & 0x08) sx += (c + v(0, -2)) >> 1, sg += v(0, -1), sy += (v(-1, -1) + v(1, -1)) >> 1;
    if (m & 0x10)
        sx += (c + v(-2, 2)) >> 1, sg += (v(-2, 1) + v(-1, 0) + v(0, 1) + v(-1, 2)) >> 2, sy += v(-1, 1);
    if (m & 0x20) sx += (c + v(2, 2)) >> 1, sg += (v(0, 1) + v(1, 0) + v(1, 2) + v(2, 1)) >> 2, sy += v(1, 1);
    if (m & 0x40)
        sx += (c + v(-2, -2)) >> 1, sg += (v(-2, -1) + v(-1, 0) + v(0, -1) + v(-1, -2)) >> 2, sy += v(-1, -1);
    if (m & 0x80)
        sx += (c + v(2, -2)) >> 1, sg += (v(0, -1) + v(1, 0) + v(1, -2) + v(2, -1)) >> 2, sy += v(1, -1);
    p[own] = T(c);
    p[1] = f.clamp(c + (sg - sx) / n);
    p[2 - own] = f.clamp(c + (sy - sx) / n);
}

template <typename T>
void GreenPixel(const DemosaicFrame<T>& f, const Window<T>& v, unsigned rowColour, T* p) {
    int32_t g[8];
    Orthogonal(v, g);
    const int32_t c = v(0, 0);
    g[4] = D(v(-1, 1), v(1, -1)) + D(v(-2, 2), c) + D(v(-2, 1), v(0, -1)) + D(v(-1, 2), v(1, 0));
    g[5] = D(v(1, 1), v(-1, -1)) + D(v(2, 2), c) + D(v(1, 2), v(-1, 0)) + D(v(2, 1), v(0, -1));
    g[6] = D(v(-1, -1), v(1, 1)) + D(v(-2, -2), c) + D(v(-1, -2), v(1, 0)) + D(v(-2, -1), v(0, 1));
    g[7] = D(v(1, -1), v(-1, 1)) + D(v(2, -2), c) + D(v(2, -1), v(0, 1)) + D(v(1, -2), v(-1, 0));
    int32_t n = 0;
    const unsigned m = Select(g, n);
    int32_t sg = 0, sh = 0, sv = 0;
    // Green, the colour left and right, the colour above and below, per direction.
    if (m & 0x01)
        sg += (c + v(-2, 0)) >> 1, sh += (v(-2, -1) + v(-2, 1) + v(0, -1) + v(0, 1)) >> 2, sv += v(-1, 0);
    if (m & 0x02)
        sg += (c + v(0, 2)) >> 1, sh += v(0, 1), sv += (v(-1, 0) + v(1, 0) + v(-1, 2) + v(1, 2)) >> 2;
    if (m & 0x04)
        sg += (c + v(2, 0)) >> 1, sh += (v(0, -1) + v(0, 1) + v(2, -1) + v(2, 1)) >> 2, sv += v(1, 0);
    if (m & 0x08)
        sg += (c + v(0, -2)) >> 1, sh += v(0, -1), sv += (v(-1, 0) + v(1, 0) + v(-1, -2) + v(1, -2)) >> 2;
    if (m & 0x10) sg += v(-1, 1), sh += (v(-2, 1) + v(0, 1)) >> 1, sv += (v(-1, 0) + v(-1, 2)) >> 1;
    if (m & 0x20) sg += v(1, 1), sh += (v(0, 1) + v(2, 1)) >> 1, sv += (v(1, 0) + v(1, 2)) >> 1;
    if (m & 0x40) sg += v(-1, -1), sh += (v(-2, -1) + v(0, -1)) >> 1, sv += (v(-1, -2) + v(-1, 0)) >> 1;
    if (m & 0x80) sg += v(1, -1), sh += (v(0, -1) + v(2, -1)) >> 1, sv += (v(1, -2) + v(1, 0)) >> 1;
    p[1] = T(c);
    p[rowColour] = f.clamp(c + (sh - sg) / n);
    p[2 - rowColour] = f.clamp(c + (sv - sg) / n);
}

template <typename T>
void Vng(const DemosaicFrame<T>& f) {
    if (!f.hasInterior()) return;
    for (int y = 2; y < f.h - 2; ++y) {
        const T* r = f.inRow(y);
        T* o = f.outRow(y);
        for (int x = 2; x < f.w - 2; ++x) {
            const Window<T> v{r + x, f.w};
            T* p = o + size_t(x) * f.spp;
            const unsigned c = f.colour(x, y);
            if (c == 1)
                GreenPixel(f, v, f.colour(x - 1, y), p);
            else
                ColourPixel(f, v, c, p);
        }
    }
}

} // namespace

void VngInterior8(unsigned bayerIndex, const uint8_t channelTable[16], const uint8_t* input, uint8_t* output,
                  int width, int height, unsigned bits, unsigned samplesPerPixel, bool upsizeDown) {
    if (bayerIndex > 3) return;
    Vng(DemosaicFrame<uint8_t>(bayerIndex, channelTable, input, output, width, height, bits, samplesPerPixel,
                               upsizeDown));
}

void VngInterior16(unsigned bayerIndex, const uint8_t channelTable[16], const uint16_t* input,
                   uint16_t* output, int width, int height, unsigned bits, unsigned samplesPerPixel,
                   bool upsizeDown) {
    if (bayerIndex > 3) return;
    Vng(DemosaicFrame<uint16_t>(bayerIndex, channelTable, input, output, width, height, bits, samplesPerPixel,
                                upsizeDown));
}

} // namespace zecam
