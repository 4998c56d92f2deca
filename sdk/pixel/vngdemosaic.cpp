// VNG over a 5 x 5 neighbourhood: eight directional gradients, the directions not above
// T = Gmin + Gmax / 2 selected, and the missing colours from the mean colour differences of the
// selected directions. Every value comes from the input mosaic, so one pass over the interior gives the
// same result as a pass for red and blue pixels followed by one for green pixels.
#include "pixel/demosaicframe.h"
#include "pixel/demosaicinteriors.h"
#include "pixel/demosaicmasks.h"
#include "pixel/demosaicvector.h"

#include "pixel/demosaic.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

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

// Pixels x0 .. x1 - 1 of interior row y, one at a time.
template <typename T>
void VngPixels(const DemosaicFrame<T>& f, int y, int x0, int x1) {
    const T* r = f.inRow(y);
    T* o = f.outRow(y);
    for (int x = x0; x < x1; ++x) {
        const Window<T> v{r + x, f.w};
        T* p = o + size_t(x) * f.spp;
        const unsigned c = f.colour(x, y);
        if (c == 1)
            GreenPixel(f, v, f.colour(x - 1, y), p);
        else
            ColourPixel(f, v, c, p);
    }
}

template <typename T>
void Vng(const DemosaicFrame<T>& f) {
    if (!f.hasInterior()) return;
    for (int y = 2; y < f.h - 2; ++y) VngPixels(f, y, 2, f.w - 2);
}

#if ZECAM_DEMOSAIC_VECTOR
// The vector form: eight neighbouring pixels at once in 32-bit lanes, both kinds of site computed and
// each lane taking its own; the same integer arithmetic as above, so the same bits.
#define ZECAM_VNG_INLINE ZECAM_DEMOSAIC_INLINE
using namespace demosaicvector;

ZECAM_VNG_INLINE I8 Dv(I8 a, I8 b) {
    return Abs(a - b);
}
ZECAM_VNG_INLINE I8 Hv(I8 a, I8 b) {
    return Abs(a - b) >> 1;
}
// a / n truncated toward zero, n 1..8 and |a| below 2^20: the float quotient is within 1/32 of the
// exact one, which lies at least 1/8 from the next integer when it is not one itself.
ZECAM_VNG_INLINE I8 DivideSmall(I8 a, I8 n) {
    return __builtin_convertvector(__builtin_convertvector(a, F8) / __builtin_convertvector(n, F8), I8);
}

// Pixels x .. x + 7 of row y (x even, x + 10 <= w), their output samples into out[3] by channel. avx2:
// samples loaded in the form that builds well for AVX2.
template <bool avx2, typename T>
ZECAM_VNG_INLINE void VngEight(const DemosaicFrame<T>& f, int y, int x, I8 green, I8 out[3], unsigned own) {
    const T* r = f.inRow(y) + x;
    const ptrdiff_t w = f.w;
    I8 v[5][5];
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) v[dy + 2][dx + 2] = LoadLanes<avx2>(r + dy * w + dx);
#define V(a, b) v[(a) + 2][(b) + 2]
    const I8 c = V(0, 0);
    I8 g[8];
    g[0] = Dv(V(-1, 0), V(1, 0)) + Dv(V(-2, 0), c) + Hv(V(-1, -1), V(1, -1)) + Hv(V(-1, 1), V(1, 1)) +
           Hv(V(-2, -1), V(0, -1)) + Hv(V(-2, 1), V(0, 1));
    g[1] = Dv(V(0, 1), V(0, -1)) + Dv(V(0, 2), c) + Hv(V(-1, 1), V(-1, -1)) + Hv(V(1, 1), V(1, -1)) +
           Hv(V(-1, 2), V(-1, 0)) + Hv(V(1, 2), V(1, 0));
    g[2] = Dv(V(1, 0), V(-1, 0)) + Dv(V(2, 0), c) + Hv(V(1, 1), V(-1, 1)) + Hv(V(1, -1), V(-1, -1)) +
           Hv(V(2, 1), V(0, 1)) + Hv(V(2, -1), V(0, -1));
    g[3] = Dv(V(0, -1), V(0, 1)) + Dv(V(0, -2), c) + Hv(V(1, -1), V(1, 1)) + Hv(V(-1, -1), V(-1, 1)) +
           Hv(V(1, -2), V(1, 0)) + Hv(V(-1, -2), V(-1, 0));
    const I8 d4 = Dv(V(-1, 1), V(1, -1)) + Dv(V(-2, 2), c);
    const I8 d5 = Dv(V(1, 1), V(-1, -1)) + Dv(V(2, 2), c);
    const I8 d6 = Dv(V(-1, -1), V(1, 1)) + Dv(V(-2, -2), c);
    const I8 d7 = Dv(V(1, -1), V(-1, 1)) + Dv(V(2, -2), c);
    g[4] = d4 + Pick<avx2>(green, Dv(V(-2, 1), V(0, -1)) + Dv(V(-1, 2), V(1, 0)),
                           Hv(V(-1, 0), V(0, -1)) + Hv(V(0, 1), V(1, 0)) + Hv(V(-2, 1), V(-1, 0)) +
                               Hv(V(-1, 2), V(0, 1)));
    g[5] = d5 + Pick<avx2>(green, Dv(V(1, 2), V(-1, 0)) + Dv(V(2, 1), V(0, -1)),
                           Hv(V(0, 1), V(-1, 0)) + Hv(V(1, 0), V(0, -1)) + Hv(V(1, 2), V(0, 1)) +
                               Hv(V(2, 1), V(1, 0)));
    g[6] = d6 + Pick<avx2>(green, Dv(V(-1, -2), V(1, 0)) + Dv(V(-2, -1), V(0, 1)),
                           Hv(V(0, -1), V(1, 0)) + Hv(V(-1, 0), V(0, 1)) + Hv(V(-1, -2), V(0, -1)) +
                               Hv(V(-2, -1), V(-1, 0)));
    g[7] = d7 + Pick<avx2>(green, Dv(V(2, -1), V(0, 1)) + Dv(V(1, -2), V(-1, 0)),
                           Hv(V(1, 0), V(0, 1)) + Hv(V(0, -1), V(-1, 0)) + Hv(V(2, -1), V(1, 0)) +
                               Hv(V(1, -2), V(0, -1)));
    I8 lo = g[0], hi = g[0];
    for (int i = 1; i < 8; ++i) {
        lo = Min(lo, g[i]);
        hi = Max(hi, g[i]);
    }
    const I8 t = lo + (hi >> 1);
    I8 m[8];
    I8 n = {};
    for (int i = 0; i < 8; ++i) {
        m[i] = ~Less<avx2>(t, g[i]); // -1 selected (g[i] <= t), 0 not
        n -= m[i];
    }
    // a: the pixel's own colour per direction; b: green at a red or blue pixel, the row's other colour
    // at a green one; e: the diagonal colour at a red or blue pixel, the column's colour at a green one.
    I8 a = (m[0] & ((c + V(-2, 0)) >> 1)) + (m[1] & ((c + V(0, 2)) >> 1)) + (m[2] & ((c + V(2, 0)) >> 1)) +
           (m[3] & ((c + V(0, -2)) >> 1));
    const I8 aColour = (m[4] & ((c + V(-2, 2)) >> 1)) + (m[5] & ((c + V(2, 2)) >> 1)) +
                       (m[6] & ((c + V(-2, -2)) >> 1)) + (m[7] & ((c + V(2, -2)) >> 1));
    const I8 aGreen = (m[4] & V(-1, 1)) + (m[5] & V(1, 1)) + (m[6] & V(-1, -1)) + (m[7] & V(1, -1));
    a += Pick<avx2>(green, aGreen, aColour);
    const I8 bColour = (m[0] & V(-1, 0)) + (m[1] & V(0, 1)) + (m[2] & V(1, 0)) + (m[3] & V(0, -1)) +
                       (m[4] & ((V(-2, 1) + V(-1, 0) + V(0, 1) + V(-1, 2)) >> 2)) +
                       (m[5] & ((V(0, 1) + V(1, 0) + V(1, 2) + V(2, 1)) >> 2)) +
                       (m[6] & ((V(-2, -1) + V(-1, 0) + V(0, -1) + V(-1, -2)) >> 2)) +
                       (m[7] & ((V(0, -1) + V(1, 0) + V(1, -2) + V(2, -1)) >> 2));
    const I8 eColour = (m[0] & ((V(-1, -1) + V(-1, 1)) >> 1)) + (m[1] & ((V(-1, 1) + V(1, 1)) >> 1)) +
                       (m[2] & ((V(1, -1) + V(1, 1)) >> 1)) + (m[3] & ((V(-1, -1) + V(1, -1)) >> 1)) +
                       (m[4] & V(-1, 1)) + (m[5] & V(1, 1)) + (m[6] & V(-1, -1)) + (m[7] & V(1, -1));
    const I8 bGreen = (m[0] & ((V(-2, -1) + V(-2, 1) + V(0, -1) + V(0, 1)) >> 2)) + (m[1] & V(0, 1)) +
                      (m[2] & ((V(0, -1) + V(0, 1) + V(2, -1) + V(2, 1)) >> 2)) + (m[3] & V(0, -1)) +
                      (m[4] & ((V(-2, 1) + V(0, 1)) >> 1)) + (m[5] & ((V(0, 1) + V(2, 1)) >> 1)) +
                      (m[6] & ((V(-2, -1) + V(0, -1)) >> 1)) + (m[7] & ((V(0, -1) + V(2, -1)) >> 1));
    const I8 eGreen = (m[0] & V(-1, 0)) + (m[1] & ((V(-1, 0) + V(1, 0) + V(-1, 2) + V(1, 2)) >> 2)) +
                      (m[2] & V(1, 0)) + (m[3] & ((V(-1, 0) + V(1, 0) + V(-1, -2) + V(1, -2)) >> 2)) +
                      (m[4] & ((V(-1, 0) + V(-1, 2)) >> 1)) + (m[5] & ((V(1, 0) + V(1, 2)) >> 1)) +
                      (m[6] & ((V(-1, -2) + V(-1, 0)) >> 1)) + (m[7] & ((V(1, -2) + V(1, 0)) >> 1));
#undef V
    const I8 b = Pick<avx2>(green, bGreen, bColour);
    const I8 e = Pick<avx2>(green, eGreen, eColour);
    const I8 maxV = I8{} + f.maxV;
    const I8 q1 = Min(Max(c + DivideSmall(b - a, n), I8{}), maxV);
    const I8 q2 = Min(Max(c + DivideSmall(e - a, n), I8{}), maxV);
    const I8 ownOut = Pick<avx2>(green, q1, c);
    const I8 greenOut = Pick<avx2>(green, c, q1);
    out[own] = ownOut;
    out[1] = greenOut;
    out[2 - own] = q2;
}

// The AVX2 build clears the vector registers' upper halves before it calls the plain pixels and before it
// returns: gcc left them set in this body, and SSE code run after (the plain loops, the SSSE3 builds, any
// caller's) then pays for every instruction on processors that track them.
template <bool avx2>
ZECAM_VNG_INLINE void VngUpperClear() {
    // As an instruction of its own: the body is not built for AVX itself, only inlined into the AVX2 build.
    if constexpr (avx2)
        __asm__ volatile("vzeroupper" ::
                             : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",
                               "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
}

template <bool avx2, typename T>
ZECAM_VNG_INLINE void VngVectorBody(const DemosaicFrame<T>& f) {
    if (!f.hasInterior()) return;
    for (int y = 2; y < f.h - 2; ++y) {
        // The row's red or blue colour; lanes of green sites alternate with it.
        const bool greenFirst = f.colour(2, y) == 1;
        const unsigned own = f.colour(greenFirst ? 3 : 2, y);
        if (own > 2 || own == 1 || f.colour(greenFirst ? 2 : 3, y) != 1) {
            VngUpperClear<avx2>();
            VngPixels(f, y, 2, f.w - 2);
            continue;
        }
        I8 green;
        for (int k = 0; k < 8; ++k) green[k] = ((k & 1) == 0) == greenFirst ? -1 : 0;
        T* o = f.outRow(y);
        int x = 2;
        for (; x + 10 <= f.w; x += 8) {
            I8 ch[3];
            VngEight<avx2>(f, y, x, green, ch, own);
            StorePixels<avx2>(o + size_t(x) * f.spp, f.spp, ch[0], ch[1], ch[2]);
        }
        VngUpperClear<avx2>();
        VngPixels(f, y, x, f.w - 2);
    }
}

__attribute__((target("avx2"))) void VngAvx2(const DemosaicFrame<uint8_t>& f) {
    VngVectorBody<true>(f);
}
__attribute__((target("avx2"))) void VngAvx2(const DemosaicFrame<uint16_t>& f) {
    VngVectorBody<true>(f);
}
__attribute__((target("ssse3"))) void VngSsse3(const DemosaicFrame<uint8_t>& f) {
    VngVectorBody<false>(f);
}
__attribute__((target("ssse3"))) void VngSsse3(const DemosaicFrame<uint16_t>& f) {
    VngVectorBody<false>(f);
}
#endif

// The build DemosaicSimdLevel chooses: AVX2, SSSE3 or the plain loop.
template <typename T>
void VngChosen(const DemosaicFrame<T>& f) {
#if ZECAM_DEMOSAIC_VECTOR
    switch (DemosaicSimdLevel()) {
    case 3:
    case 2:
        return VngAvx2(f);
    case 1:
        return VngSsse3(f);
    default:
        break;
    }
#endif
    Vng(f);
}

} // namespace

void VngInterior8(BayerOrderId bayerIndex, const uint8_t channelTable[16], const uint8_t* input,
                  uint8_t* output, int width, int height, unsigned bits, unsigned samplesPerPixel,
                  bool upsizeDown) {
    if (!IsMosaic(bayerIndex)) return;
    VngChosen(DemosaicFrame<uint8_t>(bayerIndex, channelTable, input, output, width, height, bits,
                                     samplesPerPixel, upsizeDown));
}

void VngInterior16(BayerOrderId bayerIndex, const uint8_t channelTable[16], const uint16_t* input,
                   uint16_t* output, int width, int height, unsigned bits, unsigned samplesPerPixel,
                   bool upsizeDown) {
    if (!IsMosaic(bayerIndex)) return;
    VngChosen(DemosaicFrame<uint16_t>(bayerIndex, channelTable, input, output, width, height, bits,
                                      samplesPerPixel, upsizeDown));
}

} // namespace zecam
