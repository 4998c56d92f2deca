// PPG: green along the flattest of four directions, red and blue at green pixels by hue transit along
// the row and the column, then the missing colour at red and blue pixels by hue transit along the
// flatter diagonal. Each step reads the output the steps before it wrote.
#include "pixel/demosaicframe.h"
#include "pixel/demosaicinteriors.h"
#include "pixel/demosaicmasks.h"
#include "pixel/demosaicvector.h"

#include "pixel/demosaic.h"

#include <cstdlib>
#include <tmmintrin.h>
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

// Step 1's green at the red or blue site x of row r (a row of the mosaic, w samples apart).
template <typename T>
inline int32_t GreenAt(const T* r, int x, ptrdiff_t w) {
    const int32_t C = r[x];
    const int32_t U = r[x - w], D = r[x + w], L = r[x - 1], R = r[x + 1];
    const int32_t U2 = r[x - 2 * w], D2 = r[x + 2 * w], L2 = r[x - 2], R2 = r[x + 2];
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
    return est / 4;
}

template <typename T>
void GreenStep(const DemosaicFrame<T>& f, int y) {
    const int w = f.w;
    const T* r = f.inRow(y);
    T* o = f.outRow(y);
    for (int x = FirstColumn(f, y, true); x < w - 2; x += 2) o[size_t(x) * f.spp + 1] = r[x];
    const int x0 = FirstColumn(f, y, false);
    const unsigned c = f.colour(x0, y);
    for (int x = x0; x < w - 2; x += 2) {
        T* p = o + size_t(x) * f.spp;
        p[1] = f.clamp(GreenAt(r, x, w));
        p[c] = r[x];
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

// Steps 2 and 3 of the plain formulas on row y's pixels from x to the interior's end, from the greens of
// rows y - 1 to y + 1 (gu, gh, gd): the vector builds' leftover pixels.
template <typename T>
void FinishPixels(const DemosaicFrame<T>& f, int y, int x, const T* gu, const T* gh, const T* gd,
                  unsigned rc) {
    using W = Wide<T>;
    const T* in = f.inRow(y);
    const ptrdiff_t w = f.w;
    T* o = f.outRow(y);
    const size_t spp = f.spp;
    for (; x < f.w - 2; ++x) {
        T* p = o + size_t(x) * spp;
        const W g = gh[x];
        p[1] = T(g);
        if (f.colour(x, y) == 1) {
            p[rc] = f.clamp(HueTransit<W>(gh[x - 1], g, gh[x + 1], in[x - 1], in[x + 1]));
            p[2 - rc] = f.clamp(HueTransit<W>(gu[x], g, gd[x], in[x - w], in[x + w]));
            continue;
        }
        const int32_t s = in[x];
        const int32_t nwse = std::abs(int32_t(in[x + w + 1]) - in[x - w - 1]) +
                             std::abs(s - in[x - 2 * w - 2]) + std::abs(int32_t(in[x + 2 * w + 2]) - s) +
                             std::abs(int32_t(g) - gu[x - 1]) + std::abs(int32_t(gd[x + 1]) - int32_t(g));
        const int32_t nesw = std::abs(int32_t(in[x + w - 1]) - in[x - w + 1]) +
                             std::abs(s - in[x - 2 * w + 2]) + std::abs(int32_t(in[x + 2 * w - 2]) - s) +
                             std::abs(int32_t(g) - gu[x + 1]) + std::abs(int32_t(gd[x - 1]) - int32_t(g));
        p[rc] = T(s);
        p[2 - rc] = nwse < nesw
                        ? f.clamp(HueTransit<W>(gu[x - 1], g, gd[x + 1], in[x - w - 1], in[x + w + 1]))
                        : f.clamp(HueTransit<W>(gu[x + 1], g, gd[x - 1], in[x - w + 1], in[x + w - 1]));
    }
}

#if ZECAM_DEMOSAIC_VECTOR
using namespace demosaicvector;

// The vector build. Every value the three steps read is an input sample, a border-pass sample or a
// green of step 1: step 2 reads its neighbours' own colours (input samples, the border pass keeps them
// too) and greens; step 3 reads its diagonal neighbours' own colour (the wanted one), its own colour
// two steps along the diagonals, and greens. So step 1 runs one row ahead into a plane of greens (three
// rows, slot y mod 3, the ends and the rows next to the interior from the border pass), and steps 2
// and 3 then finish a row at once, eight pixels at a time, with the same integer arithmetic (the
// hue-transit quotient in floating point, exact as said at HueTransitV).
//
// avx2: built for AVX2, whose loads and stores of samples take the forms that build well there.
template <typename T, bool avx2>
class PpgVector {
public:
    PpgVector(const DemosaicFrame<T>& f, T* greens) : f_(f), greens_(greens) {}

    static ZECAM_DEMOSAIC_INLINE I8 Load8(const T* p) { return LoadLanes<avx2>(p); }
    static ZECAM_DEMOSAIC_INLINE void Store8(T* p, I8 a) { StoreLanes<avx2>(p, a); }

    static bool Fits(const DemosaicFrame<T>& f) {
        for (int y = 2; y < 4; ++y) {
            const unsigned a = f.colour(2, y), b = f.colour(3, y);
            const unsigned other = a == 1 ? b : a;
            if ((a == 1) == (b == 1) || (other != 0 && other != 2)) return false;
        }
        return true;
    }

    ZECAM_DEMOSAIC_INLINE void run() const {
        const int h = f_.h;
        fromOutput(1, 1, f_.w - 1);
        for (int line = 2; line <= h - 2; ++line) {
            if (line < h - 2) {
                greens(line);
                fromOutput(line, 1, 2);
                fromOutput(line, f_.w - 2, f_.w - 1);
            } else {
                fromOutput(line, 1, f_.w - 1);
            }
            if (line - 1 >= 2) finish(line - 1);
        }
    }

private:
    int chunkEnd() const { return f_.w - 2 - 7; }
    T* green(int y) const { return greens_ + size_t(y % 3) * size_t(f_.w); }

    void fromOutput(int y, int x0, int x1) const {
        for (int x = x0; x < x1; ++x) green(y)[x] = f_.outRow(y)[size_t(x) * f_.spp + 1];
    }

    ZECAM_DEMOSAIC_INLINE void greens(int y) const {
        const T* r = f_.inRow(y);
        const ptrdiff_t w = f_.w;
        T* g = green(y);
        const I8 isGreen = AlternateLanes(f_.colour(2, y) == 1), maxV = I8{} + f_.maxV;
        int x = 2;
        for (; x < chunkEnd(); x += 8) {
            const I8 C = Load8(r + x);
            const I8 U = Load8(r + x - w), D = Load8(r + x + w), L = Load8(r + x - 1), R = Load8(r + x + 1);
            const I8 U2 = Load8(r + x - 2 * w), D2 = Load8(r + x + 2 * w), L2 = Load8(r + x - 2),
                     R2 = Load8(r + x + 2);
            const I8 ud = Abs(U - D), lr = Abs(L - R);
            I8 best = ud + 2 * Abs(U2 - C);
            I8 est = 3 * U + D + C - U2;
            const I8 gr = lr + 2 * Abs(R2 - C);
            I8 m = Less<avx2>(gr, best);
            best = Pick<avx2>(m, gr, best), est = Pick<avx2>(m, 3 * R + L + C - R2, est);
            const I8 gl = lr + 2 * Abs(L2 - C);
            m = Less<avx2>(gl, best);
            best = Pick<avx2>(m, gl, best), est = Pick<avx2>(m, 3 * L + R + C - L2, est);
            m = Less<avx2>(ud + 2 * Abs(D2 - C), best);
            est = Pick<avx2>(m, 3 * D + U + C - D2, est);
            Store8(g + x, Pick<avx2>(isGreen, C, Clamp(DivideByPower<avx2, 2>(est), I8{}, maxV)));
        }
        for (; x < f_.w - 2; ++x) g[x] = f_.colour(x, y) == 1 ? r[x] : f_.clamp(GreenAt(r, x, w));
    }

    // Hue transit per lane; the quotient of the first rule in floating point: in doubles, the product
    // of two 16-bit differences is exact and no rounding of the quotient carries it across an integer
    // (the quotient p / c lies at least 1 / |c| from the next integer, the rounding error is below
    // |p / c| 2^-53). With 8-bit samples the same holds in floats, eight lanes at once: |p| < 2^16, so
    // the product is exact and the error below 2^16 / |c| 2^-24 < 1 / |c|.
    ZECAM_DEMOSAIC_INLINE static I8 HueTransitV(I8 l1, I8 l2, I8 l3, I8 v1, I8 v3) {
        const I8 between =
            (Less<avx2>(l1, l2) & Less<avx2>(l2, l3)) | (Less<avx2>(l2, l1) & Less<avx2>(l3, l2));
        const I8 divisor = Pick<avx2>(between, l3 - l1, I8{} + 1);
        I8 quotient;
        if constexpr (sizeof(T) == 1) {
            const F8 a = __builtin_convertvector(v3 - v1, F8), b = __builtin_convertvector(l2 - l1, F8);
            quotient = __builtin_convertvector(a * b / __builtin_convertvector(divisor, F8), I8);
        } else {
            D4 a[2], b[2], c[2];
            ToDoubles(v3 - v1, a[0], a[1]);
            ToDoubles(l2 - l1, b[0], b[1]);
            ToDoubles(divisor, c[0], c[1]);
            quotient = Truncate(a[0] * b[0] / c[0], a[1] * b[1] / c[1]);
        }
        const I8 first = v1 + quotient;
        const I8 second = ((v1 + v3) >> 1) + DivideByPower<avx2, 2>(2 * l2 - l1 - l3);
        return Pick<avx2>(between, first, second);
    }

    // Steps 2 and 3 on row y, and the row's output.
    ZECAM_DEMOSAIC_INLINE void finish(int y) const {
        const T* in = f_.inRow(y);
        const ptrdiff_t w = f_.w;
        const T* gu = green(y - 1);
        const T* gh = green(y);
        const T* gd = green(y + 1);
        const bool greenFirst = f_.colour(2, y) == 1;
        const unsigned rc = f_.colour(greenFirst ? 3 : 2, y); // the row's red or blue
        const I8 isGreen = AlternateLanes(greenFirst), maxV = I8{} + f_.maxV;
        T* o = f_.outRow(y);
        const size_t spp = f_.spp;
        int x = 2;
        for (; x < chunkEnd(); x += 8) {
            const I8 g = Load8(gh + x), s = Load8(in + x);
            const I8 gul = Load8(gu + x - 1), gur = Load8(gu + x + 1), gdl = Load8(gd + x - 1),
                     gdr = Load8(gd + x + 1);
            const I8 sul = Load8(in + x - w - 1), sur = Load8(in + x - w + 1), sdl = Load8(in + x + w - 1),
                     sdr = Load8(in + x + w + 1);
            const I8 nwse = Abs(sdr - sul) + Abs(s - Load8(in + x - 2 * w - 2)) +
                            Abs(Load8(in + x + 2 * w + 2) - s) + Abs(g - gul) + Abs(gdr - g);
            const I8 nesw = Abs(sdl - sur) + Abs(s - Load8(in + x - 2 * w + 2)) +
                            Abs(Load8(in + x + 2 * w - 2) - s) + Abs(g - gur) + Abs(gdl - g);
            const I8 nw = Less<avx2>(nwse, nesw);
            // Channel 2 - rc: along the column at green sites, along the flatter diagonal at the others.
            const I8 l1 = Pick<avx2>(isGreen, Load8(gu + x), Pick<avx2>(nw, gul, gur));
            const I8 l3 = Pick<avx2>(isGreen, Load8(gd + x), Pick<avx2>(nw, gdr, gdl));
            const I8 v1 = Pick<avx2>(isGreen, Load8(in + x - w), Pick<avx2>(nw, sul, sur));
            const I8 v3 = Pick<avx2>(isGreen, Load8(in + x + w), Pick<avx2>(nw, sdr, sdl));
            const I8 across = Clamp(HueTransitV(l1, g, l3, v1, v3), I8{}, maxV);
            // Channel rc: along the row at green sites, the own sample at the others.
            const I8 along = Clamp(
                HueTransitV(Load8(gh + x - 1), g, Load8(gh + x + 1), Load8(in + x - 1), Load8(in + x + 1)),
                I8{}, maxV);
            const I8 own = Pick<avx2>(isGreen, along, s);
            StorePixels<avx2>(o + size_t(x) * spp, unsigned(spp), rc == 0 ? own : across, g,
                              rc == 0 ? across : own);
        }
        FinishPixels(f_, y, x, gu, gh, gd, rc);
    }

    const DemosaicFrame<T>& f_;
    T* greens_;
};

__attribute__((target("avx2"))) void PpgAvx2(const DemosaicFrame<uint8_t>& f, uint8_t* greens) {
    PpgVector<uint8_t, true>(f, greens).run();
}
__attribute__((target("avx2"))) void PpgAvx2(const DemosaicFrame<uint16_t>& f, uint16_t* greens) {
    PpgVector<uint16_t, true>(f, greens).run();
}

// The SSSE3 build: every function below, each lambda included, is built for SSSE3 by its own attribute
// (clang checks each function alone and takes no target pragma over a run of them).
#define ZECAM_PPG_SSSE3 __attribute__((target("ssse3")))
#define ZECAM_PPG_SSSE3_INLINE ZECAM_PPG_SSSE3 ZECAM_DEMOSAIC_INLINE

// The SSSE3 build of PpgVector, in sixteen-byte vectors throughout: the compilers keep eight 32-bit
// lanes of a build without 256-bit registers in memory between operations. Eight pixels a step as
// PpgVector, with 8-bit samples in 16-bit lanes (every value the steps form fits them but the
// hue-transit product, which goes through 32-bit lanes to floats as in PpgVector), and 16-bit samples
// in 32-bit lanes, the four red or blue and the four green sites apart (see greenRow16; the hue-transit
// quotient in doubles as in PpgVector). The same integer arithmetic as the plain build; the quotient's
// rounding as argued at PpgVector::HueTransitV.
namespace ssse3 {

typedef __m128i V;

ZECAM_PPG_SSSE3_INLINE V Pick(V m, V a, V b) {
    return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
}

// 8-bit samples in 16-bit lanes.
struct Words {
    static ZECAM_PPG_SSSE3_INLINE V Load(const uint8_t* p) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
    }
    static ZECAM_PPG_SSSE3_INLINE V Add(V a, V b) { return _mm_add_epi16(a, b); }
    static ZECAM_PPG_SSSE3_INLINE V Sub(V a, V b) { return _mm_sub_epi16(a, b); }
    static ZECAM_PPG_SSSE3_INLINE V Abs(V a) { return _mm_abs_epi16(a); }
    static ZECAM_PPG_SSSE3_INLINE V Less(V a, V b) { return _mm_cmplt_epi16(a, b); }
    static ZECAM_PPG_SSSE3_INLINE V Half(V a) { return _mm_srai_epi16(a, 1); }
    // a / 4, truncated toward zero as /.
    static ZECAM_PPG_SSSE3_INLINE V Quarter(V a) {
        return _mm_srai_epi16(_mm_add_epi16(a, _mm_srli_epi16(_mm_srai_epi16(a, 15), 14)), 2);
    }
    static ZECAM_PPG_SSSE3_INLINE V One() { return _mm_set1_epi16(1); }
    // a * b / c truncated, c != 0, |a|, |b| < 2^8: the product exact in 32 bits and in floats; a quotient
    // beyond 16 bits saturates (only lanes whose result is not used have one).
    static ZECAM_PPG_SSSE3_INLINE V Quotient(V a, V b, V c) {
        const V lo = _mm_mullo_epi16(a, b), hi = _mm_mulhi_epi16(a, b);
        const __m128 q0 = _mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, hi)),
                                     _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(c, c), 16)));
        const __m128 q1 = _mm_div_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, hi)),
                                     _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(c, c), 16)));
        return _mm_packs_epi32(_mm_cvttps_epi32(q0), _mm_cvttps_epi32(q1));
    }
};

// 16-bit samples in 32-bit lanes, four at a time.
struct Longs {
    static ZECAM_PPG_SSSE3_INLINE V Add(V a, V b) { return _mm_add_epi32(a, b); }
    static ZECAM_PPG_SSSE3_INLINE V Sub(V a, V b) { return _mm_sub_epi32(a, b); }
    static ZECAM_PPG_SSSE3_INLINE V Abs(V a) { return _mm_abs_epi32(a); }
    static ZECAM_PPG_SSSE3_INLINE V Less(V a, V b) { return _mm_cmplt_epi32(a, b); }
    static ZECAM_PPG_SSSE3_INLINE V Half(V a) { return _mm_srai_epi32(a, 1); }
    static ZECAM_PPG_SSSE3_INLINE V Quarter(V a) {
        return _mm_srai_epi32(_mm_add_epi32(a, _mm_srli_epi32(_mm_srai_epi32(a, 31), 30)), 2);
    }
    static ZECAM_PPG_SSSE3_INLINE V One() { return _mm_set1_epi32(1); }
    // a * b / c truncated in doubles, c != 0 (a quotient beyond 32 bits only in lanes not used).
    static ZECAM_PPG_SSSE3_INLINE V Quotient(V a, V b, V c) {
        const V a1 = _mm_shuffle_epi32(a, 0xee), b1 = _mm_shuffle_epi32(b, 0xee),
                c1 = _mm_shuffle_epi32(c, 0xee);
        const __m128d q0 = _mm_div_pd(_mm_mul_pd(_mm_cvtepi32_pd(a), _mm_cvtepi32_pd(b)), _mm_cvtepi32_pd(c));
        const __m128d q1 =
            _mm_div_pd(_mm_mul_pd(_mm_cvtepi32_pd(a1), _mm_cvtepi32_pd(b1)), _mm_cvtepi32_pd(c1));
        return _mm_unpacklo_epi64(_mm_cvttpd_epi32(q0), _mm_cvttpd_epi32(q1));
    }
};

// Hue transit per lane, as the plain HueTransit.
template <typename L>
ZECAM_PPG_SSSE3_INLINE V HueTransit(V l1, V l2, V l3, V v1, V v3) {
    const V between = _mm_or_si128(_mm_and_si128(L::Less(l1, l2), L::Less(l2, l3)),
                                   _mm_and_si128(L::Less(l2, l1), L::Less(l3, l2)));
    const V divisor = Pick(between, L::Sub(l3, l1), L::One());
    const V first = L::Add(v1, L::Quotient(L::Sub(v3, v1), L::Sub(l2, l1), divisor));
    const V second = L::Add(L::Half(L::Add(v1, v3)), L::Quarter(L::Sub(L::Sub(L::Add(l2, l2), l1), l3)));
    return Pick(between, first, second);
}

template <int n>
using K = std::integral_constant<int, n>;

// Step 1's estimate (before the division by 4) at every lane, as GreenAt; at(dy, K<dx>()): the samples
// dy rows and dx columns from the lanes' sites.
template <typename L, typename At>
ZECAM_PPG_SSSE3_INLINE V GreenEstimate(At at) {
    const V C = at(0, K<0>());
    const V U = at(-1, K<0>()), D = at(1, K<0>()), Le = at(0, K<-1>()), R = at(0, K<1>());
    const V U2 = at(-2, K<0>()), D2 = at(2, K<0>()), L2 = at(0, K<-2>()), R2 = at(0, K<2>());
    const V ud = L::Abs(L::Sub(U, D)), lr = L::Abs(L::Sub(Le, R));
    auto twice = [](V a) ZECAM_PPG_SSSE3 { return L::Add(a, a); };
    auto estimate = [&](V n, V o, V n2)
                        ZECAM_PPG_SSSE3 { return L::Sub(L::Add(L::Add(L::Add(twice(n), n), o), C), n2); };
    V best = L::Add(ud, twice(L::Abs(L::Sub(U2, C))));
    V est = estimate(U, D, U2);
    const V gr = L::Add(lr, twice(L::Abs(L::Sub(R2, C))));
    V m = L::Less(gr, best);
    best = Pick(m, gr, best), est = Pick(m, estimate(R, Le, R2), est);
    const V gl = L::Add(lr, twice(L::Abs(L::Sub(L2, C))));
    m = L::Less(gl, best);
    best = Pick(m, gl, best), est = Pick(m, estimate(Le, R, L2), est);
    m = L::Less(L::Add(ud, twice(L::Abs(L::Sub(D2, C)))), best);
    return Pick(m, estimate(D, U, D2), est);
}

// Step 3's flatter diagonal and steps 2 and 3 for every lane of 8-bit samples: the hue transits of
// channel 2 - rc (across) and of channel rc (along; used at green sites only). isGreen: the lanes whose
// site is green.
template <typename L, typename T>
ZECAM_PPG_SSSE3_INLINE void Finish(const T* in, const T* gu, const T* gh, const T* gd, ptrdiff_t w, V isGreen,
                                   V& across, V& along) {
    const V g = L::Load(gh), s = L::Load(in);
    const V gul = L::Load(gu - 1), gur = L::Load(gu + 1), gdl = L::Load(gd - 1), gdr = L::Load(gd + 1);
    const V sul = L::Load(in - w - 1), sur = L::Load(in - w + 1), sdl = L::Load(in + w - 1),
            sdr = L::Load(in + w + 1);
    auto d = [](V a, V b) ZECAM_PPG_SSSE3 { return L::Abs(L::Sub(a, b)); };
    const V nwse = L::Add(L::Add(L::Add(d(sdr, sul), d(s, L::Load(in - 2 * w - 2))),
                                 L::Add(d(L::Load(in + 2 * w + 2), s), d(g, gul))),
                          d(gdr, g));
    const V nesw = L::Add(L::Add(L::Add(d(sdl, sur), d(s, L::Load(in - 2 * w + 2))),
                                 L::Add(d(L::Load(in + 2 * w - 2), s), d(g, gur))),
                          d(gdl, g));
    const V nw = L::Less(nwse, nesw);
    const V l1 = Pick(isGreen, L::Load(gu), Pick(nw, gul, gur));
    const V l3 = Pick(isGreen, L::Load(gd), Pick(nw, gdr, gdl));
    const V v1 = Pick(isGreen, L::Load(in - w), Pick(nw, sul, sur));
    const V v3 = Pick(isGreen, L::Load(in + w), Pick(nw, sdr, sdl));
    across = HueTransit<L>(l1, g, l3, v1, v3);
    along = HueTransit<L>(L::Load(gh - 1), g, L::Load(gh + 1), L::Load(in - 1), L::Load(in + 1));
}

// Eight 16-bit lanes clamped to 0 .. maxV as bytes in the low half.
ZECAM_PPG_SSSE3_INLINE V ClampBytes(V a, V maxV) {
    const V b = _mm_packus_epi16(a, a);
    return _mm_min_epu8(b, maxV);
}

// Samples p[off], p[off + 2], p[off + 4], p[off + 6] in 32-bit lanes, reading nothing outside p[-2] ..
// p[9] (the reach of PpgVector's loads).
template <int off>
ZECAM_PPG_SSSE3_INLINE V Every2(const uint16_t* p) {
    static_assert(off >= -2 && off <= 3, "beyond the samples PpgVector reads");
    if constexpr (off <= 2)
        return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + off)),
                             _mm_set1_epi32(0xffff));
    else
        return _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + off - 1)), 16);
}
ZECAM_PPG_SSSE3_INLINE V LoadWords(const uint16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

} // namespace ssse3

// Rows of PpgVector's run, with the greens and the finishing of a row in SSSE3 vectors.
template <typename T>
class PpgSsse3Kernel {
public:
    ZECAM_PPG_SSSE3 PpgSsse3Kernel(const DemosaicFrame<T>& f, T* greens) : f_(f), greens_(greens) {}

    ZECAM_PPG_SSSE3 void run() const {
        const int h = f_.h;
        fromOutput(1, 1, f_.w - 1);
        for (int line = 2; line <= h - 2; ++line) {
            if (line < h - 2) {
                greens(line);
                fromOutput(line, 1, 2);
                fromOutput(line, f_.w - 2, f_.w - 1);
            } else {
                fromOutput(line, 1, f_.w - 1);
            }
            if (line - 1 >= 2) finish(line - 1);
        }
    }

private:
    ZECAM_PPG_SSSE3 int chunkEnd() const { return f_.w - 2 - 7; }
    ZECAM_PPG_SSSE3 T* green(int y) const { return greens_ + size_t(y % 3) * size_t(f_.w); }

    ZECAM_PPG_SSSE3 void fromOutput(int y, int x0, int x1) const {
        for (int x = x0; x < x1; ++x) green(y)[x] = f_.outRow(y)[size_t(x) * f_.spp + 1];
    }

    // Lanes whose site is green, of lanes of the given bytes.
    static ZECAM_PPG_SSSE3 ssse3::V GreenLanes(bool greenFirst, size_t bytes) {
        if (bytes == 1) return _mm_set1_epi16(greenFirst ? 0x00ff : int16_t(0xff00));
        if (bytes == 2) return _mm_set1_epi32(greenFirst ? 0x0000ffff : int32_t(0xffff0000u));
        return greenFirst ? _mm_set_epi32(0, -1, 0, -1) : _mm_set_epi32(-1, 0, -1, 0);
    }

    // The 16-bit rows, eight pixels a step as four red or blue sites at x + b + 2k and four green
    // ones at x + 1 - b + 2k, each four in 32-bit lanes: each step is needed only at one of the two, and
    // the row's sites alternate. Each returns the first column it left.
    template <int b>
    ZECAM_PPG_SSSE3 int greenRow16(const uint16_t* r, uint16_t* g, ssse3::V isGreen) const {
        using namespace ssse3;
        const ptrdiff_t w = f_.w;
        const V biasedMax = _mm_set1_epi16(int16_t(f_.maxV - 32768));
        int x = 2;
        for (; x < chunkEnd(); x += 8) {
            const V est = Longs::Quarter(GreenEstimate<Longs>([&](ptrdiff_t dy, auto dx) ZECAM_PPG_SSSE3 {
                return Every2<b + decltype(dx)::value>(r + x + dy * w);
            }));
            const V e = ClampToWords(est, est, biasedMax);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(g + x),
                             Pick(isGreen, LoadWords(r + x), _mm_unpacklo_epi16(e, e)));
        }
        return x;
    }

    template <int b>
    ZECAM_PPG_SSSE3 int finishRow16(int y) const {
        using namespace ssse3;
        constexpr int a = 1 - b;
        const uint16_t* in = f_.inRow(y);
        const ptrdiff_t w = f_.w;
        const uint16_t *gu = green(y - 1), *gh = green(y), *gd = green(y + 1);
        const unsigned rc = f_.colour(2 + b, y); // the row's red or blue
        const V isGreen = GreenLanes(a == 0, 2), biasedMax = _mm_set1_epi16(int16_t(f_.maxV - 32768));
        uint16_t* o = f_.outRow(y);
        const size_t spp = f_.spp;
        auto dist = [](V p, V q) ZECAM_PPG_SSSE3 { return Longs::Abs(Longs::Sub(p, q)); };
        int x = 2;
        for (; x < chunkEnd(); x += 8) {
            const uint16_t *i = in + x, *u = gu + x, *h = gh + x, *d = gd + x;
            // The green sites: channel rc along the row, channel 2 - rc along the column.
            const V gg = Every2<a>(h);
            const V along =
                HueTransit<Longs>(Every2<a - 1>(h), gg, Every2<a + 1>(h), Every2<a - 1>(i), Every2<a + 1>(i));
            const V column =
                HueTransit<Longs>(Every2<a>(u), gg, Every2<a>(d), Every2<a>(i - w), Every2<a>(i + w));
            // The others: channel 2 - rc along the flatter diagonal.
            const V s = Every2<b>(i), g = Every2<b>(h);
            const V gul = Every2<b - 1>(u), gur = Every2<b + 1>(u), gdl = Every2<b - 1>(d),
                    gdr = Every2<b + 1>(d);
            const V sul = Every2<b - 1>(i - w), sur = Every2<b + 1>(i - w), sdl = Every2<b - 1>(i + w),
                    sdr = Every2<b + 1>(i + w);
            const V nwse =
                Longs::Add(Longs::Add(Longs::Add(dist(sdr, sul), dist(s, Every2<b - 2>(i - 2 * w))),
                                      Longs::Add(dist(Every2<b + 2>(i + 2 * w), s), dist(g, gul))),
                           dist(gdr, g));
            const V nesw =
                Longs::Add(Longs::Add(Longs::Add(dist(sdl, sur), dist(s, Every2<b + 2>(i - 2 * w))),
                                      Longs::Add(dist(Every2<b - 2>(i + 2 * w), s), dist(g, gur))),
                           dist(gdl, g));
            const V nw = Longs::Less(nwse, nesw);
            const V diagonal = HueTransit<Longs>(Pick(nw, gul, gur), g, Pick(nw, gdr, gdl),
                                                 Pick(nw, sul, sur), Pick(nw, sdr, sdl));
            // Back in the order of the pixels.
            const V cd = ClampToWords(column, diagonal, biasedMax), dc = _mm_unpackhi_epi64(cd, cd);
            const V other = a == 0 ? _mm_unpacklo_epi16(cd, dc) : _mm_unpacklo_epi16(dc, cd);
            const V al = ClampToWords(along, along, biasedMax);
            const V own = Pick(isGreen, _mm_unpacklo_epi16(al, al), LoadWords(i));
            StorePixelsPacked(o + size_t(x) * spp, unsigned(spp), rc == 0 ? own : other, LoadWords(h),
                              rc == 0 ? other : own);
        }
        return x;
    }

    ZECAM_PPG_SSSE3 void greens(int y) const {
        using namespace ssse3;
        const T* r = f_.inRow(y);
        const ptrdiff_t w = f_.w;
        T* g = green(y);
        const bool greenFirst = f_.colour(2, y) == 1;
        const V isGreen = GreenLanes(greenFirst, sizeof(T)); // of the samples
        int x = 2;
        if constexpr (sizeof(T) == 1) {
            const V maxV = _mm_set1_epi8(char(f_.maxV));
            for (; x < chunkEnd(); x += 8) {
                const V est = Words::Quarter(GreenEstimate<Words>([&](ptrdiff_t dy, auto dx) ZECAM_PPG_SSSE3 {
                    return Words::Load(r + x + dy * w + decltype(dx)::value);
                }));
                const V c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + x));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(g + x), Pick(isGreen, c, ClampBytes(est, maxV)));
            }
        } else {
            x = greenFirst ? greenRow16<1>(r, g, isGreen) : greenRow16<0>(r, g, isGreen);
        }
        for (; x < f_.w - 2; ++x) g[x] = f_.colour(x, y) == 1 ? r[x] : f_.clamp(GreenAt(r, x, w));
    }

    ZECAM_PPG_SSSE3 void finish(int y) const {
        using namespace ssse3;
        const T* in = f_.inRow(y);
        const ptrdiff_t w = f_.w;
        const T* gu = green(y - 1);
        const T* gh = green(y);
        const T* gd = green(y + 1);
        const bool greenFirst = f_.colour(2, y) == 1;
        const unsigned rc = f_.colour(greenFirst ? 3 : 2, y); // the row's red or blue
        T* o = f_.outRow(y);
        const size_t spp = f_.spp;
        int x = 2;
        if constexpr (sizeof(T) == 1) {
            const V maxV = _mm_set1_epi8(char(f_.maxV));
            const V isGreen = GreenLanes(greenFirst, 2), isGreenSample = GreenLanes(greenFirst, 1);
            for (; x < chunkEnd(); x += 8) {
                V across, along;
                Finish<Words>(in + x, gu + x, gh + x, gd + x, w, isGreen, across, along);
                across = ClampBytes(across, maxV);
                const V own = Pick(isGreenSample, ClampBytes(along, maxV),
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + x)));
                StorePixelsPacked(o + size_t(x) * spp, unsigned(spp), rc == 0 ? own : across,
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(gh + x)),
                                  rc == 0 ? across : own);
            }
        } else {
            x = greenFirst ? finishRow16<1>(y) : finishRow16<0>(y);
        }
        FinishPixels(f_, y, x, gu, gh, gd, rc);
    }

    const DemosaicFrame<T>& f_;
    T* greens_;
};

ZECAM_PPG_SSSE3 void PpgSsse3(const DemosaicFrame<uint8_t>& f, uint8_t* greens) {
    PpgSsse3Kernel<uint8_t>(f, greens).run();
}
ZECAM_PPG_SSSE3 void PpgSsse3(const DemosaicFrame<uint16_t>& f, uint16_t* greens) {
    PpgSsse3Kernel<uint16_t>(f, greens).run();
}

#undef ZECAM_PPG_SSSE3_INLINE
#undef ZECAM_PPG_SSSE3
#endif

// The build DemosaicSimdLevel chooses: AVX2, SSSE3 or the plain steps (also when the vector build's
// three rows of greens cannot be had in the work buffer).
template <typename T>
void PpgChosen(const DemosaicFrame<T>& f, AlignedBuffer& work) {
    if (!f.hasInterior()) return;
#if ZECAM_DEMOSAIC_VECTOR
    const int level = DemosaicSimdLevel();
    if (level > 0 && PpgVector<T, false>::Fits(f)) {
        if (uint8_t* data = work.reserve(3 * size_t(f.w) * sizeof(T))) {
            T* greens = reinterpret_cast<T*>(data);
            if (level >= 2)
                PpgAvx2(f, greens);
            else
                PpgSsse3(f, greens);
            return;
        }
    }
#else
    (void)work;
#endif
    Ppg(f);
}

} // namespace

void PpgInterior8(BayerOrderId bayerIndex, const uint8_t channelTable[16], const uint8_t* input,
                  uint8_t* output, int width, int height, unsigned bits, unsigned samplesPerPixel,
                  bool upsizeDown, AlignedBuffer& work) {
    if (!IsMosaic(bayerIndex)) return;
    PpgChosen(DemosaicFrame<uint8_t>(bayerIndex, channelTable, input, output, width, height, bits,
                                     samplesPerPixel, upsizeDown),
              work);
}

void PpgInterior16(BayerOrderId bayerIndex, const uint8_t channelTable[16], const uint16_t* input,
                   uint16_t* output, int width, int height, unsigned bits, unsigned samplesPerPixel,
                   bool upsizeDown, AlignedBuffer& work) {
    if (!IsMosaic(bayerIndex)) return;
    PpgChosen(DemosaicFrame<uint16_t>(bayerIndex, channelTable, input, output, width, height, bits,
                                      samplesPerPixel, upsizeDown),
              work);
}

} // namespace zecam
