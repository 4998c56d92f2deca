// PPG: green along the flattest of four directions, red and blue at green pixels by hue transit along
// the row and the column, then the missing colour at red and blue pixels by hue transit along the
// flatter diagonal. Each step reads the output the steps before it wrote.
#include "pixel/demosaicframe.h"
#include "pixel/demosaicinteriors.h"

#include <cstdlib>
#include <type_traits>

namespace zecam {

namespace {

// Products of two 16-bit differences need more than 31 bits; 8-bit ones fit a plain int.
template <typename T>
using Wide = std::conditional_t<sizeof(T) == 1, int32_t, int64_t>;

// Hue transit along L1, L2, L3 (greens, L2 at the pixel) between the wanted colour's V1 and V3.
template <typename W>
inline W HueTransit(W l1, W l2, W l3, W v1, W v3) {
    if ((l1 < l2 && l2 < l3) || (l1 > l2 && l2 > l3)) return v1 + ((v3 - v1) * (l2 - l1)) / (l3 - l1);
    return ((v1 + v3) >> 1) + (2 * l2 - l1 - l3) / 4;
}

// The first interior column of row y whose site is green (wantGreen) or not; sites alternate along a row.
template <typename T>
int FirstColumn(const DemosaicFrame<T>& f, int y, bool wantGreen) {
    return (f.colour(2, y) == 1) == wantGreen ? 2 : 3;
}

template <typename T>
void GreenStep(const DemosaicFrame<T>& f, int y) {
    const int w = f.w;
    {
        const T* r = f.inRow(y);
        const T* u1 = r - w;
        const T* u2 = r - 2 * w;
        const T* d1 = r + w;
        const T* d2 = r + 2 * w;
        T* o = f.outRow(y);
        for (int x = FirstColumn(f, y, true); x < w - 2; x += 2) o[size_t(x) * f.spp + 1] = r[x];
        const int x0 = FirstColumn(f, y, false);
        const unsigned c = f.colour(x0, y);
        for (int x = x0; x < w - 2; x += 2) {
            T* p = o + size_t(x) * f.spp;
            const int32_t C = r[x];
            const int32_t U = u1[x], D = d1[x], L = r[x - 1], R = r[x + 1];
            const int32_t U2 = u2[x], D2 = d2[x], L2 = r[x - 2], R2 = r[x + 2];
            const int32_t ud = std::abs(U - D), lr = std::abs(L - R);
            // Order up, right, left, down: a later direction wins only when strictly smaller.
            int32_t best = ud + 2 * std::abs(U2 - C);
            int32_t est = 3 * U + D + C - U2;
            const int32_t gr = lr + 2 * std::abs(R2 - C);
            if (gr < best) best = gr, est = 3 * R + L + C - R2;
            const int32_t gl = lr + 2 * std::abs(L2 - C);
            if (gl < best) best = gl, est = 3 * L + R + C - L2;
            const int32_t gd = ud + 2 * std::abs(D2 - C);
            if (gd < best) est = 3 * D + U + C - D2;
            p[1] = f.clamp(est / 4);
            p[c] = T(C);
        }
    }
}

template <typename T>
void GreenSiteStep(const DemosaicFrame<T>& f, int y) {
    using W = Wide<T>;
    const size_t s = f.spp;
    {
        T* o = f.outRow(y);
        const T* above = f.outRow(y - 1);
        const T* below = f.outRow(y + 1);
        const int x0 = FirstColumn(f, y, true);
        // Channel 0 lies left and right of the row's greens (channel 2 above and below), or the reverse.
        const bool rowHas0 = f.colour(x0 - 1, y) == 0;
        for (int x = x0; x < f.w - 2; x += 2) {
            const size_t i = size_t(x) * s;
            T* p = o + i;
            const T* u = above + i;
            const T* d = below + i;
            const T* l = p - s;
            const T* r = p + s;
            const W g = p[1];
            p[0] = f.clamp(rowHas0 ? HueTransit<W>(l[1], g, r[1], l[0], r[0])
                                   : HueTransit<W>(u[1], g, d[1], u[0], d[0]));
            p[2] = f.clamp(rowHas0 ? HueTransit<W>(u[1], g, d[1], u[2], d[2])
                                   : HueTransit<W>(l[1], g, r[1], l[2], r[2]));
        }
    }
}

template <typename T>
void DiagonalStep(const DemosaicFrame<T>& f, int y) {
    using W = Wide<T>;
    const size_t s = f.spp;
    {
        T* o = f.outRow(y);
        const T* u1 = f.outRow(y - 1);
        const T* u2 = f.outRow(y - 2);
        const T* d1 = f.outRow(y + 1);
        const T* d2 = f.outRow(y + 2);
        const int x0 = FirstColumn(f, y, false);
        const unsigned j = f.colour(x0, y), k = 2 - j;
        for (int x = x0; x < f.w - 2; x += 2) {
            const size_t i = size_t(x) * s;
            T* p = o + i;
            const T* ul = u1 + i - s;
            const T* ur = u1 + i + s;
            const T* dl = d1 + i - s;
            const T* dr = d1 + i + s;
            const T* ul2 = u2 + i - 2 * s;
            const T* ur2 = u2 + i + 2 * s;
            const T* dl2 = d2 + i - 2 * s;
            const T* dr2 = d2 + i + 2 * s;
            const int32_t here = p[j], g = p[1];
            const int32_t nwse = std::abs(int32_t(dr[k]) - ul[k]) + std::abs(here - ul2[j]) +
                                 std::abs(int32_t(dr2[j]) - here) + std::abs(g - ul[1]) +
                                 std::abs(int32_t(dr[1]) - g);
            const int32_t nesw = std::abs(int32_t(dl[k]) - ur[k]) + std::abs(here - ur2[j]) +
                                 std::abs(int32_t(dl2[j]) - here) + std::abs(g - ur[1]) +
                                 std::abs(int32_t(dl[1]) - g);
            if (nwse < nesw)
                p[k] = f.clamp(HueTransit<W>(ul[1], g, dr[1], ul[k], dr[k]));
            else
                p[k] = f.clamp(HueTransit<W>(ur[1], g, dl[1], ur[k], dl[k]));
        }
    }
}

template <typename T>
void Ppg(const DemosaicFrame<T>& f) {
    if (!f.hasInterior()) return;
    // The steps one and two rows behind each other: step 2 at row y reads the greens of rows y - 1 to
    // y + 1, step 3 only what step 1 wrote (greens and own samples) in rows y - 2 to y + 2, so each row
    // is final when read and the rows in work stay in cache.
    auto inside = [&](int y) { return y >= 2 && y < f.h - 2; };
    for (int line = 2; line < f.h - 2 + 2; ++line) {
        if (inside(line)) GreenStep(f, line);
        if (inside(line - 1)) GreenSiteStep(f, line - 1);
        if (inside(line - 2)) DiagonalStep(f, line - 2);
    }
}

} // namespace

void PpgInterior8(unsigned bayerIndex, const uint8_t channelTable[16], const uint8_t* input, uint8_t* output,
                  int width, int height, unsigned bits, unsigned samplesPerPixel, bool upsizeDown) {
    if (bayerIndex > 3) return;
    Ppg(DemosaicFrame<uint8_t>(bayerIndex, channelTable, input, output, width, height, bits, samplesPerPixel,
                               upsizeDown));
}

void PpgInterior16(unsigned bayerIndex, const uint8_t channelTable[16], const uint16_t* input,
                   uint16_t* output, int width, int height, unsigned bits, unsigned samplesPerPixel,
                   bool upsizeDown) {
    if (bayerIndex > 3) return;
    Ppg(DemosaicFrame<uint16_t>(bayerIndex, channelTable, input, output, width, height, bits, samplesPerPixel,
                                upsizeDown));
}

} // namespace zecam
