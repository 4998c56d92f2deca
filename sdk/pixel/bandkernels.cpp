#include "pixel/bandkernels.h"

#include "models/table/model.h"
#include "pixel/storedcurve.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

// AVX2 and plain versions chosen at load time by an ifunc resolver. ThreadSanitizer cannot run ifunc
// resolvers (they run before its runtime starts), so its builds keep the plain version only.
#if defined(__SANITIZE_THREAD__)
#define ZECAM_TSAN_BUILD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZECAM_TSAN_BUILD 1
#endif
#endif
#ifdef ZECAM_TSAN_BUILD
#define ZECAM_CLONES_AVX2
#else
#define ZECAM_CLONES_AVX2 __attribute__((target_clones("avx2", "default")))
#endif
// gcc vectorises these rows at -O3 only; clang has no per-function optimisation level and does at -O2.
#ifdef __clang__
#define ZECAM_O3
#else
#define ZECAM_O3 __attribute__((optimize("O3")))
#endif

namespace zecam {

std::atomic<int> g_bandSimdLimit{3};

namespace {

template <typename T>
constexpr uint32_t TableMax() {
    return sizeof(T) == 1 ? 0xFFu : 0xFFFFu;
}

inline uint32_t MaxOfBits(unsigned bits, unsigned width) {
    const unsigned b = bits >= 1 && bits <= width ? bits : width;
    return ((1u << width) - 1) >> (width - b);
}

// Sample positions of red and blue in a pixel.
template <bool BGR>
struct Order {
    static constexpr int r = BGR ? 2 : 0;
    static constexpr int b = BGR ? 0 : 2;
};

template <typename T, bool BGR>
void Vignette(T* band, int width, int rows, int firstRow, const int32_t* radius, const double* gain,
              unsigned bits, unsigned spp) {
    if (!band || !radius || !gain || rows <= 0 || width <= 0 || spp == 0) return;
    const double maxV = MaxOfBits(bits, 8 * sizeof(T));
    const size_t stride = BandStride<T>(width, spp);
    auto clampTo = [maxV](double v) -> T {
        if (v > maxV) return static_cast<T>(maxV);
        if (v < 0) return 0;
        return static_cast<T>(v);
    };
    for (int y = 0; y < rows; ++y) {
        T* p = band + size_t(y) * stride;
        const int32_t* rad = radius + size_t(firstRow + y) * size_t(width);
        for (int x = 0; x < width; ++x, p += spp) {
            const double k = gain[rad[x]];
            const double a = 0.29901792 * k, b = 0.58697404 * k, c = 0.11399476 * k, d = 18.6304 * k;
            if (spp == 1) {
                const double v = p[0];
                p[0] = clampTo(((c - 0.11403) * v + ((b + 0.41304) * v + (a - 0.299) * v)) + d - 18.639);
                continue;
            }
            const double R = p[Order<BGR>::r], G = p[1], B = p[Order<BGR>::b];
            const double nb = ((c + 0.88595) * B + ((a - 0.29895) * R + (b - 0.58701) * G)) + d - 18.635;
            const double ng = ((c - 0.11403) * B + ((b + 0.41304) * G + (a - 0.299) * R)) + d - 18.639;
            const double nr = ((c - 0.11395) * B + ((a + 0.70096) * R + (b - 0.58701) * G)) + d - 18.634;
            p[Order<BGR>::b] = clampTo(nb);
            p[1] = clampTo(ng);
            p[Order<BGR>::r] = clampTo(nr);
        }
    }
}

// Writes v to the pixel's colour samples (one for a grey image).
template <typename T, int SPP>
inline void Put3(T* p, T v) {
    p[0] = v;
    if (SPP > 1) {
        p[1] = v;
        p[2] = v;
    }
}

enum class AdjustMode {
    None,
    IspMonoLut,
    IspColorLut,
    IspMonoPlain,
    MonoHueSat,
    MonoLut,
    ColorLut,
    Matrix,
    MatrixLut
};

// The colour matrix over one row of three-sample pixels, in place, from the coefficients in 16384ths
// (rows output red, green, blue; columns input red, green, blue), limited to the largest sample maxV.
// Written as a plain loop so that the compiler vectorises it; the AVX2 clone is chosen at load time on
// processors that have it.
template <typename T, bool BGR>
__attribute__((always_inline)) inline void MatrixRowBody(T* row, int width, const int32_t* c, int32_t maxV) {
    const int32_t c0 = c[0], c1 = c[1], c2 = c[2], c3 = c[3], c4 = c[4], c5 = c[5], c6 = c[6], c7 = c[7],
                  c8 = c[8];
    // Blocks of pixels split into planes, so that the arithmetic runs on unit-stride arrays the
    // compiler can vectorise, then interleaved back.
    constexpr int kBlock = 64;
    int32_t r[kBlock] = {}, g[kBlock] = {}, b[kBlock] = {}, o0[kBlock], o1[kBlock], o2[kBlock];
    for (int x0 = 0; x0 < width; x0 += kBlock) {
        const int n = std::min(kBlock, width - x0);
        T* p = row + 3 * x0;
        for (int i = 0; i < n; ++i) {
            r[i] = p[3 * i + (BGR ? 2 : 0)];
            g[i] = p[3 * i + 1];
            b[i] = p[3 * i + (BGR ? 0 : 2)];
        }
        for (int i = 0; i < kBlock; ++i) {
            o0[i] = std::min(std::max((r[i] * c0 + g[i] * c1 + b[i] * c2) >> 14, 0), maxV);
            o1[i] = std::min(std::max((r[i] * c3 + g[i] * c4 + b[i] * c5) >> 14, 0), maxV);
            o2[i] = std::min(std::max((r[i] * c6 + g[i] * c7 + b[i] * c8) >> 14, 0), maxV);
        }
        for (int i = 0; i < n; ++i) {
            p[3 * i + (BGR ? 2 : 0)] = T(o0[i]);
            p[3 * i + 1] = T(o1[i]);
            p[3 * i + (BGR ? 0 : 2)] = T(o2[i]);
        }
    }
}
ZECAM_CLONES_AVX2 ZECAM_O3 void MatrixRow8Bgr(uint8_t* row, int width, const int32_t* c) {
    MatrixRowBody<uint8_t, true>(row, width, c, 255);
}
ZECAM_CLONES_AVX2 ZECAM_O3 void MatrixRow8Rgb(uint8_t* row, int width, const int32_t* c) {
    MatrixRowBody<uint8_t, false>(row, width, c, 255);
}
ZECAM_CLONES_AVX2 ZECAM_O3 void MatrixRow16Bgr(uint16_t* row, int width, const int32_t* c, int32_t maxV) {
    MatrixRowBody<uint16_t, true>(row, width, c, maxV);
}
ZECAM_CLONES_AVX2 ZECAM_O3 void MatrixRow16Rgb(uint16_t* row, int width, const int32_t* c, int32_t maxV) {
    MatrixRowBody<uint16_t, false>(row, width, c, maxV);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZECAM_MATRIX_AVX2 1
// The 8-bit colour matrix on 8 pixels of three samples at a time, four in each 16-byte lane: byte
// shuffles put each pixel's (red, green) and (blue, 0) into 16-bit pairs, each output sample is two
// 16-bit multiply-adds against the coefficients in 16384ths summed in 32 bits and shifted by 14, the
// saturating packs clamp it to 0..255 exactly as the plain formula does, and one shuffle per lane
// puts the samples back in pixel order. The coefficients must fit in 16 bits (|c| < 32768: any matrix
// whose entries stay below 2.0).
__attribute__((target("avx2"))) void MatrixRow8Avx2(uint8_t* row, int width, const int32_t* c, bool bgr) {
    const int ri = bgr ? 2 : 0, bi = bgr ? 0 : 2;
    alignas(32) int8_t rgMask[32], bMask[32], outMask[32];
    for (int lane = 0; lane < 2; ++lane)
        for (int i = 0; i < 4; ++i) {
            int8_t* rgp = rgMask + 16 * lane + 4 * i;
            rgp[0] = int8_t(3 * i + ri);
            rgp[1] = -128;
            rgp[2] = int8_t(3 * i + 1);
            rgp[3] = -128;
            int8_t* bp = bMask + 16 * lane + 4 * i;
            bp[0] = int8_t(3 * i + bi);
            bp[1] = bp[2] = bp[3] = -128;
            // After the packs a lane holds red 0-3, green 0-3, blue 0-3 (bytes 0-3, 4-7, 8-11).
            int8_t* op = outMask + 16 * lane + 3 * i;
            op[ri] = int8_t(i);
            op[1] = int8_t(4 + i);
            op[bi] = int8_t(8 + i);
            outMask[16 * lane + 12 + i] = -128;
        }
    const __m256i rgSel = _mm256_load_si256(reinterpret_cast<const __m256i*>(rgMask));
    const __m256i bSel = _mm256_load_si256(reinterpret_cast<const __m256i*>(bMask));
    const __m256i outSel = _mm256_load_si256(reinterpret_cast<const __m256i*>(outMask));
    const __m256i gather = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    __m256i rg[3], bz[3];
    for (int k = 0; k < 3; ++k) {
        rg[k] = _mm256_set1_epi32(int32_t((uint32_t(c[3 * k + 1]) << 16) | (uint32_t(c[3 * k]) & 0xFFFF)));
        bz[k] = _mm256_set1_epi32(int32_t(uint32_t(c[3 * k + 2]) & 0xFFFF));
    }
    int x = 0;
    // Each step reads 28 bytes for its 24: two pixels of room keep the reads inside the row.
    for (; x + 10 <= width; x += 8) {
        uint8_t* p = row + 3 * x;
        const __m256i v = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
        const __m256i pairRG = _mm256_shuffle_epi8(v, rgSel);
        const __m256i pairB = _mm256_shuffle_epi8(v, bSel);
        __m256i o[3];
        for (int k = 0; k < 3; ++k)
            o[k] = _mm256_srai_epi32(
                _mm256_add_epi32(_mm256_madd_epi16(pairRG, rg[k]), _mm256_madd_epi16(pairB, bz[k])), 14);
        const __m256i bytes =
            _mm256_packus_epi16(_mm256_packs_epi32(o[0], o[1]), _mm256_packs_epi32(o[2], o[2]));
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(bytes, outSel), gather);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm256_extracti128_si256(packed, 1));
    }
    MatrixPixels<uint8_t>(row, x, width, c, 255, bgr);
}

// The same arithmetic on 16 pixels at a time: one byte permute with zeroing puts each pixel's (red,
// green) into a pair of 16-bit words, another its (blue, 0), the multiply-adds, shifts and saturating
// packs are those of the AVX2 kernel, and a last byte permute puts the samples back in pixel order.
// Masked loads and stores take the row's last pixels, so no pixel is left to the plain formula. With
// lut every result then goes through that table (two 128-entry byte permutes, the top bit choosing), as
// LutPairs8 would take the row afterwards.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void
MatrixRow8Vbmi(uint8_t* row, int width, const int32_t* c, bool bgr, const uint8_t* lut = nullptr) {
    const int ri = bgr ? 2 : 0, bi = bgr ? 0 : 2;
    alignas(64) uint8_t rgIndex[64], bIndex[64], outIndex[64];
    for (int i = 0; i < 16; ++i) {
        rgIndex[4 * i] = uint8_t(3 * i + ri);
        rgIndex[4 * i + 1] = 0;
        rgIndex[4 * i + 2] = uint8_t(3 * i + 1);
        rgIndex[4 * i + 3] = 0;
        bIndex[4 * i] = uint8_t(3 * i + bi);
        bIndex[4 * i + 1] = bIndex[4 * i + 2] = bIndex[4 * i + 3] = 0;
        // After the packs each 16-byte lane holds red, green and blue of its four pixels (bytes 0-3,
        // 4-7, 8-11).
        const int lane = 16 * (i / 4), k = i % 4;
        outIndex[3 * i + ri] = uint8_t(lane + k);
        outIndex[3 * i + 1] = uint8_t(lane + 4 + k);
        outIndex[3 * i + bi] = uint8_t(lane + 8 + k);
    }
    for (int i = 48; i < 64; ++i) outIndex[i] = 0;
    const __m512i rgSel = _mm512_load_si512(rgIndex);
    const __m512i bSel = _mm512_load_si512(bIndex);
    const __m512i outSel = _mm512_load_si512(outIndex);
    constexpr __mmask64 kRgBytes = 0x5555555555555555ull, kBBytes = 0x1111111111111111ull;
    __m512i rg[3], bz[3];
    for (int k = 0; k < 3; ++k) {
        rg[k] = _mm512_set1_epi32(int32_t((uint32_t(c[3 * k + 1]) << 16) | (uint32_t(c[3 * k]) & 0xFFFF)));
        bz[k] = _mm512_set1_epi32(int32_t(uint32_t(c[3 * k + 2]) & 0xFFFF));
    }
    __m512i t[4] = {};
    if (lut)
        for (int q = 0; q < 4; ++q) t[q] = _mm512_loadu_si512(lut + 64 * q);
    for (int x = 0; x < width; x += 16) {
        uint8_t* p = row + 3 * size_t(x);
        const int n = std::min(16, width - x);
        const __mmask64 live = n == 16 ? __mmask64(0xFFFFFFFFFFFFull) : (__mmask64(1) << (3 * n)) - 1;
        const __m512i v = _mm512_maskz_loadu_epi8(live, p);
        const __m512i pairRG = _mm512_maskz_permutexvar_epi8(kRgBytes, rgSel, v);
        const __m512i pairB = _mm512_maskz_permutexvar_epi8(kBBytes, bSel, v);
        __m512i o[3];
        for (int k = 0; k < 3; ++k)
            // The zero-masked forms with every lane kept: the plain ones start from an undefined
            // vector that the compiler takes for an uninitialised read.
            o[k] = _mm512_maskz_srai_epi32(
                __mmask16(0xFFFF),
                _mm512_add_epi32(_mm512_madd_epi16(pairRG, rg[k]), _mm512_madd_epi16(pairB, bz[k])), 14);
        const __m512i bytes =
            _mm512_packus_epi16(_mm512_packs_epi32(o[0], o[1]), _mm512_packs_epi32(o[2], o[2]));
        __m512i packed = _mm512_maskz_permutexvar_epi8(~__mmask64(0), outSel, bytes);
        if (lut)
            packed = _mm512_mask_blend_epi8(_mm512_movepi8_mask(packed),
                                            _mm512_permutex2var_epi8(t[0], packed, t[1]),
                                            _mm512_permutex2var_epi8(t[2], packed, t[3]));
        // Plain stores for whole steps: a masked store is much slower on some processors.
        if (n == 16) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p),
                                _mm512_maskz_extracti64x4_epi64(0xF, packed, 0));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32),
                             _mm512_maskz_extracti32x4_epi32(0xF, packed, 2));
        } else {
            _mm512_mask_storeu_epi8(p, live, packed);
        }
    }
}

// The 16-bit colour matrix on 16 pixels of three samples at a time: a word permute across two loads puts
// each pixel's (red, green) into a pair of 16-bit words, another its (blue, 0); the multiply-adds take
// samples and coefficients as signed 16-bit words (samples below 32768, |c| < 32768), so each gives the
// 32-bit sum of two products the plain formula forms; the sums shifted by 14, limited to 0 .. maxV, packed
// to words and put back in pixel order by two last permutes. Masked loads and stores take the row's last
// pixels.
__attribute__((target("avx512f,avx512bw"))) void MatrixRow16Avx512(uint16_t* row, int width, const int32_t* c,
                                                                   int32_t maxV, bool bgr) {
    const int ri = bgr ? 2 : 0, bi = bgr ? 0 : 2;
    alignas(64) uint16_t rgIndex[32], bIndex[32], outIndex[64];
    for (int i = 0; i < 16; ++i) {
        rgIndex[2 * i] = uint16_t(3 * i + ri);
        rgIndex[2 * i + 1] = uint16_t(3 * i + 1);
        bIndex[2 * i] = uint16_t(3 * i + bi);
        bIndex[2 * i + 1] = 0; // zeroed by the mask
        // After the packs each 128-bit lane of the first vector holds output 0 then output 1 of its four
        // pixels (words 0-3, 4-7); of the second (indices from 32 on), output 2.
        const int lane = 8 * (i / 4), k = i % 4;
        outIndex[3 * i + ri] = uint16_t(lane + k);
        outIndex[3 * i + 1] = uint16_t(lane + 4 + k);
        outIndex[3 * i + bi] = uint16_t(32 + lane + k);
    }
    for (int i = 48; i < 64; ++i) outIndex[i] = 0;
    const __m512i rgSel = _mm512_load_si512(rgIndex), bSel = _mm512_load_si512(bIndex);
    const __m512i outLo = _mm512_load_si512(outIndex), outHi = _mm512_load_si512(outIndex + 32);
    constexpr __mmask32 kEvenWords = 0x55555555u;
    __m512i rg[3], bz[3];
    for (int k = 0; k < 3; ++k) {
        rg[k] = _mm512_set1_epi32(int32_t((uint32_t(c[3 * k + 1]) << 16) | (uint32_t(c[3 * k]) & 0xFFFF)));
        bz[k] = _mm512_set1_epi32(int32_t(uint32_t(c[3 * k + 2]) & 0xFFFF));
    }
    const __m512i top = _mm512_set1_epi16(int16_t(maxV));
    constexpr __mmask32 kAllWords = ~__mmask32(0);
    for (int x = 0; x < width; x += 16) {
        uint16_t* p = row + 3 * size_t(x);
        const int words = 3 * std::min(16, width - x);
        const __mmask32 first = words >= 32 ? ~__mmask32(0) : (__mmask32(1) << words) - 1;
        const __mmask32 second = words > 32 ? (__mmask32(1) << (words - 32)) - 1 : 0;
        const __m512i a = _mm512_maskz_loadu_epi16(first, p);
        const __m512i b = _mm512_maskz_loadu_epi16(second, p + 32);
        const __m512i pairRG = _mm512_permutex2var_epi16(a, rgSel, b);
        const __m512i pairB = _mm512_maskz_permutex2var_epi16(kEvenWords, a, bSel, b);
        __m512i o[3];
        for (int k = 0; k < 3; ++k) {
            const __m512i sum =
                _mm512_add_epi32(_mm512_madd_epi16(pairRG, rg[k]), _mm512_madd_epi16(pairB, bz[k]));
            // The zero-masked forms with every lane kept, as in MatrixRow8Vbmi.
            o[k] = _mm512_maskz_srai_epi32(__mmask16(0xFFFF), sum, 14);
        }
        // The unsigned saturating packs limit the sums to 0 .. 65535, the minimum then to maxV: together
        // the formula's limits 0 .. maxV.
        const __m512i p01 = _mm512_maskz_min_epu16(kAllWords, _mm512_packus_epi32(o[0], o[1]), top);
        const __m512i p22 = _mm512_maskz_min_epu16(kAllWords, _mm512_packus_epi32(o[2], o[2]), top);
        const __m512i lo = _mm512_permutex2var_epi16(p01, outLo, p22);
        const __m512i hi = _mm512_permutex2var_epi16(p01, outHi, p22);
        if (words == 48) {
            _mm512_storeu_si512(p, lo);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32),
                                _mm512_maskz_extracti64x4_epi64(0xF, hi, 0));
        } else {
            _mm512_mask_storeu_epi16(p, first, lo);
            _mm512_mask_storeu_epi16(p + 32, second, hi);
        }
    }
}

// The 16-bit colour matrix on 8 pixels of three samples at a time with AVX2, whose byte shuffles stay
// inside 16-byte lanes: two lanes of overlapping samples (pixels 0-3 in the low lane, 4-7 in the high
// one, words 0-7 of each pixel group in one vector and words 4-11 in another) give, through a byte
// shuffle of each and an or, every pixel's (red, green) and (blue, 0) as pairs of 16-bit words. The
// multiply-adds, the shift, the packs and the limit are those of the AVX-512 kernel; byte shuffles and
// ors put the samples back in pixel order, 24 words in three 16-byte stores. The row's last width % 8
// pixels take the formula itself.
__attribute__((target("avx2"))) void MatrixRow16Avx2(uint16_t* row, int width, const int32_t* c, int32_t maxV,
                                                     bool bgr) {
    const int ri = bgr ? 2 : 0, bi = bgr ? 0 : 2;
    // In shuffles: relative word r of a lane's pixel group (0 .. 11) from vector "low" (words 0-7) when
    // r < 8, else from vector "high" (words 4-11).
    alignas(32) int8_t rgLow[32], rgHigh[32], bLow[32], bHigh[32];
    auto pick = [](int8_t* low, int8_t* high, int at, int r) {
        const bool fromLow = r < 8;
        const int w = fromLow ? r : r - 4;
        for (int lane = 0; lane < 2; ++lane)
            for (int b = 0; b < 2; ++b) {
                low[16 * lane + 2 * at + b] = fromLow ? int8_t(2 * w + b) : int8_t(-128);
                high[16 * lane + 2 * at + b] = fromLow ? int8_t(-128) : int8_t(2 * w + b);
            }
    };
    for (int i = 0; i < 4; ++i) {
        pick(rgLow, rgHigh, 2 * i, 3 * i + ri);
        pick(rgLow, rgHigh, 2 * i + 1, 3 * i + 1);
        pick(bLow, bHigh, 2 * i, 3 * i + bi);
        for (int lane = 0; lane < 2; ++lane)
            for (int b = 0; b < 2; ++b)
                bLow[16 * lane + 4 * i + 2 + b] = bHigh[16 * lane + 4 * i + 2 + b] = -128;
    }
    // Out shuffles. After the packs, vector 01 holds in each lane output 0 of its four pixels (words
    // 0-3) then output 1 (words 4-7); vector 22 output 2 (words 0-3). Output word j is pixel j / 3's
    // output (j % 3 in pixel order). Shuffle "ends" makes words 0-7 (low lane) and 16-23 (high lane),
    // shuffle "mid" words 8-15 from both lanes (each lane its own pixels, the other positions zero).
    alignas(32) int8_t ends01[32], ends22[32], mid01[32], mid22[32];
    auto source = [&](int j, int lane, int8_t* v01, int8_t* v22, int at) {
        const int i = j / 3, pos = j % 3;
        const int out = pos == ri ? 0 : pos == 1 ? 1 : 2;
        const bool here = i / 4 == lane;
        const int w = out == 1 ? 4 + i % 4 : i % 4;
        for (int b = 0; b < 2; ++b) {
            v01[16 * lane + 2 * at + b] = here && out < 2 ? int8_t(2 * w + b) : int8_t(-128);
            v22[16 * lane + 2 * at + b] = here && out == 2 ? int8_t(2 * w + b) : int8_t(-128);
        }
    };
    for (int q = 0; q < 8; ++q) {
        source(q, 0, ends01, ends22, q);
        source(16 + q, 1, ends01, ends22, q);
        for (int lane = 0; lane < 2; ++lane) source(8 + q, lane, mid01, mid22, q);
    }
    const __m256i rgL = _mm256_load_si256(reinterpret_cast<const __m256i*>(rgLow));
    const __m256i rgH = _mm256_load_si256(reinterpret_cast<const __m256i*>(rgHigh));
    const __m256i bL = _mm256_load_si256(reinterpret_cast<const __m256i*>(bLow));
    const __m256i bH = _mm256_load_si256(reinterpret_cast<const __m256i*>(bHigh));
    const __m256i e01 = _mm256_load_si256(reinterpret_cast<const __m256i*>(ends01));
    const __m256i e22 = _mm256_load_si256(reinterpret_cast<const __m256i*>(ends22));
    const __m256i m01 = _mm256_load_si256(reinterpret_cast<const __m256i*>(mid01));
    const __m256i m22 = _mm256_load_si256(reinterpret_cast<const __m256i*>(mid22));
    __m256i rg[3], bz[3];
    for (int k = 0; k < 3; ++k) {
        rg[k] = _mm256_set1_epi32(int32_t((uint32_t(c[3 * k + 1]) << 16) | (uint32_t(c[3 * k]) & 0xFFFF)));
        bz[k] = _mm256_set1_epi32(int32_t(uint32_t(c[3 * k + 2]) & 0xFFFF));
    }
    const __m256i top = _mm256_set1_epi16(int16_t(maxV));
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        uint16_t* p = row + 3 * size_t(x);
        // Words 0-7 | 12-19 and 4-11 | 16-23.
        const __m256i low = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
        const __m256i high = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), 1);
        const __m256i pairRG = _mm256_or_si256(_mm256_shuffle_epi8(low, rgL), _mm256_shuffle_epi8(high, rgH));
        const __m256i pairB = _mm256_or_si256(_mm256_shuffle_epi8(low, bL), _mm256_shuffle_epi8(high, bH));
        __m256i o[3];
        for (int k = 0; k < 3; ++k)
            o[k] = _mm256_srai_epi32(
                _mm256_add_epi32(_mm256_madd_epi16(pairRG, rg[k]), _mm256_madd_epi16(pairB, bz[k])), 14);
        const __m256i v01 = _mm256_min_epu16(_mm256_packus_epi32(o[0], o[1]), top);
        const __m256i v22 = _mm256_min_epu16(_mm256_packus_epi32(o[2], o[2]), top);
        const __m256i ends = _mm256_or_si256(_mm256_shuffle_epi8(v01, e01), _mm256_shuffle_epi8(v22, e22));
        const __m256i mid = _mm256_or_si256(_mm256_shuffle_epi8(v01, m01), _mm256_shuffle_epi8(v22, m22));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(ends));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 8),
                         _mm_or_si128(_mm256_castsi256_si128(mid), _mm256_extracti128_si256(mid, 1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm256_extracti128_si256(ends, 1));
    }
    MatrixPixels<uint16_t>(row, x, width, c, maxV, bgr);
}

// Whether MatrixRow16Avx2 serves these coefficients and samples: MatrixAvx2Usable's conditions and
// samples below 32768.
bool MatrixAvx2Usable(const int32_t* c);
bool Matrix16Avx2Usable(const int32_t* c, uint32_t maxV) {
    return maxV < 32768 && MatrixAvx2Usable(c);
}

// Whether MatrixRow16Avx512 serves these coefficients and samples: the processor has it, the test
// switch allows the widest kernels (3), the samples stay below 32768 and every coefficient fits in 16
// bits.
bool Matrix16Avx512Usable(const int32_t* c, uint32_t maxV) {
    static const bool cpu = __builtin_cpu_supports("avx512bw");
    if (!cpu || g_bandSimdLimit.load(std::memory_order_relaxed) < 3 || maxV >= 32768) return false;
    for (int q = 0; q < 9; ++q)
        if (c[q] <= -32768 || c[q] >= 32768) return false;
    return true;
}

bool MatrixVbmiUsable() {
    static const bool cpu = __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw");
    return cpu && g_bandSimdLimit.load(std::memory_order_relaxed) >= 3;
}

// Whether the AVX2 matrix kernel serves these coefficients: the processor has it, the test switch
// allows it (2 or more) and every coefficient fits in 16 bits.
bool MatrixAvx2Usable(const int32_t* c) {
    static const bool cpu = __builtin_cpu_supports("avx2");
    if (!cpu || g_bandSimdLimit.load(std::memory_order_relaxed) < 2) return false;
    for (int q = 0; q < 9; ++q)
        if (c[q] <= -32768 || c[q] >= 32768) return false;
    return true;
}
#endif

template <typename T, bool BGR, int SPP, AdjustMode M>
void AdjustRows(const ColorAdjustTables<T>& t, uint32_t maxV, double hsSum, T* band, int width, int rows) {
    const size_t stride = BandStride<T>(width, SPP);
    constexpr int ri = SPP == 1 ? 0 : Order<BGR>::r;
    constexpr int gi = SPP == 1 ? 0 : 1;
    constexpr int bi = SPP == 1 ? 0 : Order<BGR>::b;
    // Every table pointer in a local: stores through T* (a character type at 8 bits) may alias anything
    // reached through t, which would reload the pointers for every sample.
    const T* const lut = t.dataLut;
    const double* const l0 = t.luma[0];
    const double* const l1 = t.luma[1];
    const double* const l2 = t.luma[2];
    const int64_t top = maxV;
    // The coefficients are entry 1 of each product table (entry v is v x coefficient). When every
    // |coefficient| x maxValue x 3 stays inside int32, the sums are formed by multiplication in 32 bits;
    // else in 64 bits from the coefficients themselves, not from the tables, whose entries stop at the
    // int32 range (a coefficient of 2.0 or more on 16-bit samples) where the products go on.
    int32_t c[9];
    bool direct = true;
    for (int q = 0; q < 9; ++q) {
        c[q] = t.mixLut[q][1];
        const int64_t big = (int64_t(c[q] < 0 ? -int64_t(c[q]) : c[q]) + 1) * int64_t(maxV) * 3;
        if (big >= (int64_t(1) << 31)) direct = false;
    }
    auto luma = [&](uint32_t r, uint32_t g, uint32_t b) {
        return static_cast<int32_t>(l0[r] + l1[g] + l2[b]);
    };
    // Three products below 2^47 each: summed in 64 bits so no sum wraps.
    auto mix = [top](int64_t s) -> uint32_t {
        const int64_t v = s >> 14;
        return static_cast<uint32_t>(v < 0 ? 0 : v > top ? top : v);
    };
    if constexpr (sizeof(T) == 1 && SPP == 3 && (M == AdjustMode::Matrix || M == AdjustMode::MatrixLut)) {
        if (direct && maxV == 255) {
            // Row by row: the matrix, then (MatrixLut) the table on every sample of the row while it
            // is still in the first-level cache.
#ifdef ZECAM_MATRIX_AVX2
            const bool avx2 = MatrixAvx2Usable(c);
            const bool vbmi = avx2 && MatrixVbmiUsable();
#endif
            for (int y = 0; y < rows; ++y) {
                uint8_t* row = band + size_t(y) * stride;
#ifdef ZECAM_MATRIX_AVX2
                if (vbmi) {
                    MatrixRow8Vbmi(row, width, c, BGR, M == AdjustMode::MatrixLut ? lut : nullptr);
                    continue;
                } else if (avx2)
                    MatrixRow8Avx2(row, width, c, BGR);
                else
#endif
                    (BGR ? MatrixRow8Bgr : MatrixRow8Rgb)(row, width, c);
                if constexpr (M == AdjustMode::MatrixLut) LutPairs8(row, 3 * size_t(width), lut, lut);
            }
            return;
        }
    }
    if constexpr (sizeof(T) == 1 && SPP == 3 && M == AdjustMode::ColorLut) {
        for (int y = 0; y < rows; ++y) LutPairs8(band + size_t(y) * stride, 3 * size_t(width), lut, lut);
        return;
    }
    if constexpr (sizeof(T) == 2 && SPP == 3 && M == AdjustMode::Matrix) {
        // direct: every sum of three products fits in 32 bits, as the planar loop computes them.
        if (direct && g_bandSimdLimit.load(std::memory_order_relaxed) >= 2) {
#ifdef ZECAM_MATRIX_AVX2
            if (Matrix16Avx512Usable(c, maxV)) {
                for (int y = 0; y < rows; ++y)
                    MatrixRow16Avx512(band + size_t(y) * stride, width, c, int32_t(maxV), BGR);
                return;
            }
            if (Matrix16Avx2Usable(c, maxV)) {
                for (int y = 0; y < rows; ++y)
                    MatrixRow16Avx2(band + size_t(y) * stride, width, c, int32_t(maxV), BGR);
                return;
            }
#endif
            for (int y = 0; y < rows; ++y)
                (BGR ? MatrixRow16Bgr : MatrixRow16Rgb)(band + size_t(y) * stride, width, c, int32_t(maxV));
            return;
        }
    }
    for (int y = 0; y < rows; ++y) {
        T* p = band + size_t(y) * stride;
        for (int x = 0; x < width; ++x, p += SPP) {
            const uint32_t R = p[ri], G = p[gi], B = p[bi];
            if constexpr (M == AdjustMode::IspMonoLut || M == AdjustMode::IspMonoPlain ||
                          M == AdjustMode::MonoLut) {
                const uint32_t y0 = std::min<uint32_t>(uint32_t(luma(R, G, B)), maxV);
                Put3<T, SPP>(p, M == AdjustMode::IspMonoPlain ? T(y0) : lut[y0]);
            } else if constexpr (M == AdjustMode::MonoHueSat) {
                const double z = luma(R, G, B) * hsSum;
                const uint32_t i = z > maxV ? maxV : z < 0 ? 0u : static_cast<uint32_t>(z);
                Put3<T, SPP>(p, lut[i]);
            } else if constexpr (M == AdjustMode::IspColorLut || M == AdjustMode::ColorLut) {
                const T a = lut[R], b = lut[G], d = lut[B];
                p[ri] = a;
                if (SPP > 1) {
                    p[gi] = b;
                    p[bi] = d;
                }
            } else if constexpr (M == AdjustMode::Matrix || M == AdjustMode::MatrixLut) {
                if (direct) {
                    // Same sums as the tables give (entry v is v x coefficient), without the look-ups.
                    const int32_t s0 = int32_t(R) * c[0] + int32_t(G) * c[1] + int32_t(B) * c[2];
                    const int32_t s1 = int32_t(R) * c[3] + int32_t(G) * c[4] + int32_t(B) * c[5];
                    const int32_t s2 = int32_t(R) * c[6] + int32_t(G) * c[7] + int32_t(B) * c[8];
                    int32_t v0 = std::clamp(s0 >> 14, 0, int32_t(top));
                    int32_t v1 = std::clamp(s1 >> 14, 0, int32_t(top));
                    int32_t v2 = std::clamp(s2 >> 14, 0, int32_t(top));
                    if constexpr (M == AdjustMode::MatrixLut) {
                        v0 = lut[v0];
                        v1 = lut[v1];
                        v2 = lut[v2];
                    }
                    if constexpr (SPP == 1) {
                        p[0] = T(v1);
                    } else {
                        p[ri] = T(v0);
                        p[gi] = T(v1);
                        p[bi] = T(v2);
                    }
                    continue;
                }
                uint32_t o0 = mix(int64_t(R) * c[0] + int64_t(G) * c[1] + int64_t(B) * c[2]);
                uint32_t o1 = mix(int64_t(R) * c[3] + int64_t(G) * c[4] + int64_t(B) * c[5]);
                uint32_t o2 = mix(int64_t(R) * c[6] + int64_t(G) * c[7] + int64_t(B) * c[8]);
                if constexpr (M == AdjustMode::MatrixLut) {
                    o0 = lut[o0];
                    o1 = lut[o1];
                    o2 = lut[o2];
                }
                if constexpr (SPP == 1) {
                    p[0] = T(o1);
                } else {
                    p[ri] = T(o0);
                    p[gi] = T(o1);
                    p[bi] = T(o2);
                }
            }
        }
    }
}

template <typename T, bool BGR, int SPP>
void AdjustDispatch(AdjustMode m, const ColorAdjustTables<T>& t, uint32_t maxV, double hs, T* band, int width,
                    int rows) {
    switch (m) {
    case AdjustMode::None:
        return;
    case AdjustMode::IspMonoLut:
        return AdjustRows<T, BGR, SPP, AdjustMode::IspMonoLut>(t, maxV, hs, band, width, rows);
    case AdjustMode::IspColorLut:
        return AdjustRows<T, BGR, SPP, AdjustMode::IspColorLut>(t, maxV, hs, band, width, rows);
    case AdjustMode::IspMonoPlain:
        return AdjustRows<T, BGR, SPP, AdjustMode::IspMonoPlain>(t, maxV, hs, band, width, rows);
    case AdjustMode::MonoHueSat:
        return AdjustRows<T, BGR, SPP, AdjustMode::MonoHueSat>(t, maxV, hs, band, width, rows);
    case AdjustMode::MonoLut:
        return AdjustRows<T, BGR, SPP, AdjustMode::MonoLut>(t, maxV, hs, band, width, rows);
    case AdjustMode::ColorLut:
        return AdjustRows<T, BGR, SPP, AdjustMode::ColorLut>(t, maxV, hs, band, width, rows);
    case AdjustMode::Matrix:
        return AdjustRows<T, BGR, SPP, AdjustMode::Matrix>(t, maxV, hs, band, width, rows);
    case AdjustMode::MatrixLut:
        return AdjustRows<T, BGR, SPP, AdjustMode::MatrixLut>(t, maxV, hs, band, width, rows);
    }
}

template <typename T, bool BGR>
void ColorAdjust(const ColorAdjustTables<T>& t, const ColorAdjustArgs& a, T* band, int width, int rows) {
    if (!a.pipelineMatrix || !band || width <= 0 || rows <= 0) return;
    const uint32_t maxV = MaxOfBits(a.bits, 8 * sizeof(T));
    AdjustMode m = AdjustMode::None;
    double hs = 0;
    if (a.isp) {
        if (a.ispBypass)
            m = a.mono ? AdjustMode::IspMonoLut : AdjustMode::IspColorLut;
        else
            m = a.mono ? AdjustMode::IspMonoPlain : AdjustMode::None;
    } else if (a.mono) {
        if (a.hue != 0 || a.saturation != 128) {
            m = AdjustMode::MonoHueSat;
            hs = t.hueSatRow0[0] + t.hueSatRow0[1] + t.hueSatRow0[2];
        } else {
            m = AdjustMode::MonoLut;
        }
    } else {
        const bool matrix = a.hue != 0 || a.saturation != 128 || a.colorMatrixOn;
        const bool table = a.gamma != 100 || a.contrast != 0 || a.brightness != 0;
        m = matrix ? (table ? AdjustMode::MatrixLut : AdjustMode::Matrix)
                   : (table ? AdjustMode::ColorLut : AdjustMode::None);
    }
    switch (a.spp) {
    case 1:
        return AdjustDispatch<T, BGR, 1>(m, t, maxV, hs, band, width, rows);
    case 3:
        return AdjustDispatch<T, BGR, 3>(m, t, maxV, hs, band, width, rows);
    case 4:
        return AdjustDispatch<T, BGR, 4>(m, t, maxV, hs, band, width, rows);
    default:
        return;
    }
}

template <typename T>
inline unsigned HistIndex(uint32_t v, unsigned shift) {
    return std::min<uint32_t>(v >> shift, 255);
}

void ZeroHistogram(bool mono, BandHist& hist) {
    if (mono)
        std::memset(hist[0], 0, sizeof hist[0]);
    else
        std::memset(hist, 0, sizeof hist);
}

template <typename T, bool BGR>
void BandHistogram(PipeLineBase* pl, const double* const luma[3], bool mono, const T* band, int width,
                   int rows, bool publish, BandHist& hist, bool zero = true) {
    const unsigned spp = pl->BytesPerPixel ? pl->BytesPerPixel : 3;
    const unsigned shift = sizeof(T) == 1 ? 0 : (pl->Bits > 8 ? pl->Bits - 8 : 0);
    if (zero) ZeroHistogram(mono, hist);
    const size_t stride = BandStride<T>(width, spp);
    const int ri = spp == 1 ? 0 : Order<BGR>::r, gi = spp == 1 ? 0 : 1, bi = spp == 1 ? 0 : Order<BGR>::b;
    for (int y = 0; band && y < rows; ++y) {
        const T* p = band + size_t(y) * stride;
        if (mono) {
            for (int x = 0; x < width; ++x, p += spp) ++hist[0][HistIndex<T>(p[0], shift)];
            continue;
        }
        for (int x = 0; x < width; ++x, p += spp) {
            const uint32_t R = p[ri], G = p[gi], B = p[bi];
            const int32_t Y = static_cast<int32_t>(luma[0][R] + luma[1][G] + luma[2][B]);
            const unsigned li = sizeof(T) == 1 ? unsigned(Y) & 0xFF : HistIndex<T>(uint16_t(Y), shift);
            ++hist[0][li];
            ++hist[1][HistIndex<T>(R, shift)];
            ++hist[2][HistIndex<T>(G, shift)];
            ++hist[3][HistIndex<T>(B, shift)];
        }
    }
    if (!publish) return;
    std::lock_guard<std::recursive_mutex> lock(pl->locks[kLockHistogram]);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 256; ++i) pl->histPublished[c][i] = static_cast<float>(hist[mono ? 0 : c][i]);
}

template <typename P>
void Level(const P& pl, bool mono, typename P::Sample* band, int width, int rows) {
    using T = typename P::Sample;
    const unsigned spp = pl.BytesPerPixel ? pl.BytesPerPixel : 3;
    const size_t stride = BandStride<T>(width, spp);
    const bool bgr = pl.ColorBGR != 0;
    const T* grey = pl.LevelLut[0];
    for (int y = 0; band && y < rows; ++y) {
        T* p = band + size_t(y) * stride;
        if (spp == 1) {
            // A one-sample image has no colour samples: the grey table serves it in both modes.
            for (int x = 0; x < width; ++x) p[x] = grey[p[x]];
            continue;
        }
        if (mono) {
            for (int x = 0; x < width; ++x, p += spp) {
                const T v = grey[p[0]];
                p[0] = p[1] = p[2] = v;
            }
            continue;
        }
        const T* red = pl.LevelLut[1];
        const T* green = pl.LevelLut[2];
        const T* blue = pl.LevelLut[3];
        const int ri = bgr ? 2 : 0, bi = bgr ? 0 : 2;
        for (int x = 0; x < width; ++x, p += spp) {
            p[ri] = red[p[ri]];
            p[1] = green[p[1]];
            p[bi] = blue[p[bi]];
        }
    }
}

template <typename T>
void Tone(const T* curve, unsigned spp, T* band, int width, int rows) {
    if (!curve || !band || width <= 0 || rows <= 0 || spp == 0) return;
    const size_t stride = BandStride<T>(width, spp);
    if constexpr (sizeof(T) == 1) {
        if (spp == 1 || spp == 3) {
            // Every sample of the row through the one table.
            for (int y = 0; y < rows; ++y)
                LutPairs8(band + size_t(y) * stride, spp * size_t(width), curve, curve);
            return;
        }
    }
    for (int y = 0; y < rows; ++y) {
        T* p = band + size_t(y) * stride;
        if (spp == 1) {
            for (int x = 0; x < width; ++x) p[x] = curve[p[x]];
            continue;
        }
        for (int x = 0; x < width; ++x, p += spp) {
            p[0] = curve[p[0]];
            p[1] = curve[p[1]];
            p[2] = curve[p[2]];
        }
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Table look-ups of 64 bytes at a time: two 128-entry byte permutes per table, the top bit of each
// byte choosing between them; even bytes take table a, odd bytes table b.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void
LutPairsVbmi(const uint8_t* from, uint8_t* data, size_t n, const uint8_t* a, const uint8_t* b) {
    const __m512i a0 = _mm512_loadu_si512(a), a1 = _mm512_loadu_si512(a + 64);
    const __m512i a2 = _mm512_loadu_si512(a + 128), a3 = _mm512_loadu_si512(a + 192);
    const __m512i b0 = _mm512_loadu_si512(b), b1 = _mm512_loadu_si512(b + 64);
    const __m512i b2 = _mm512_loadu_si512(b + 128), b3 = _mm512_loadu_si512(b + 192);
    const bool same = a == b;
    constexpr __mmask64 kOdd = 0xAAAAAAAAAAAAAAAAull;
    for (size_t i = 0; i < n; i += 64) {
        const bool whole = n - i >= 64;
        const __mmask64 live = whole ? ~__mmask64(0) : (__mmask64(1) << (n - i)) - 1;
        const __m512i v = whole ? _mm512_loadu_si512(from + i) : _mm512_maskz_loadu_epi8(live, from + i);
        const __mmask64 high = _mm512_movepi8_mask(v);
        __m512i r = _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(a0, v, a1),
                                           _mm512_permutex2var_epi8(a2, v, a3));
        if (!same)
            r = _mm512_mask_blend_epi8(kOdd, r,
                                       _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(b0, v, b1),
                                                              _mm512_permutex2var_epi8(b2, v, b3)));
        // A masked store only for the last partial step: it is much slower on some processors.
        if (whole)
            _mm512_storeu_si512(data + i, r);
        else
            _mm512_mask_storeu_epi8(data + i, live, r);
    }
}

bool LutVbmiUsable() {
    static const bool cpu = __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw");
    return cpu && g_bandSimdLimit.load(std::memory_order_relaxed) >= 3;
}
#endif

} // namespace

void LutPairs8(uint8_t* data, size_t n, const uint8_t* even, const uint8_t* odd) {
    LutPairs8(data, data, n, even, odd);
}

bool LutPairs8Permutes() {
#ifdef ZECAM_MATRIX_AVX2
    return LutVbmiUsable();
#else
    return false;
#endif
}

void LutPairs8(const uint8_t* from, uint8_t* to, size_t n, const uint8_t* even, const uint8_t* odd) {
    if (!from || !to || n == 0) return;
#ifdef ZECAM_MATRIX_AVX2
    if (LutVbmiUsable()) {
        LutPairsVbmi(from, to, n, even, odd);
        return;
    }
#endif
    const size_t pairs = n / 2;
    for (size_t j = 0; j < pairs; ++j) {
        to[2 * j] = even[from[2 * j]];
        to[2 * j + 1] = odd[from[2 * j + 1]];
    }
    if (n & 1) to[n - 1] = even[from[n - 1]];
}

void VignetteApply8Bgr(PipeLine8* pl, uint8_t* band, int width, int rows, int firstRow, const int32_t* radius,
                       const double* gain, unsigned bits) {
    Vignette<uint8_t, true>(band, width, rows, firstRow, radius, gain, bits, pl->BytesPerPixel);
}
void VignetteApply8Rgb(PipeLine8* pl, uint8_t* band, int width, int rows, int firstRow, const int32_t* radius,
                       const double* gain, unsigned bits) {
    Vignette<uint8_t, false>(band, width, rows, firstRow, radius, gain, bits, pl->BytesPerPixel);
}
void VignetteApply16Bgr(PipeLine16* pl, uint16_t* band, int width, int rows, int firstRow,
                        const int32_t* radius, const double* gain, unsigned bits) {
    Vignette<uint16_t, true>(band, width, rows, firstRow, radius, gain, bits, pl->BytesPerPixel);
}
void VignetteApply16Rgb(PipeLine16* pl, uint16_t* band, int width, int rows, int firstRow,
                        const int32_t* radius, const double* gain, unsigned bits) {
    Vignette<uint16_t, false>(band, width, rows, firstRow, radius, gain, bits, pl->BytesPerPixel);
}

void VignetteBand(PipeLine8& pl, uint8_t* band, int width, int rows, int firstRow) {
    const auto* map = pl.VignetMap.as<int32_t>();
    const auto* gain = pl.VignetGain.as<double>();
    if (pl.ColorBGR)
        VignetteApply8Bgr(&pl, band, width, rows, firstRow, map, gain, pl.Bits);
    else
        VignetteApply8Rgb(&pl, band, width, rows, firstRow, map, gain, pl.Bits);
}
void VignetteBand(PipeLine16& pl, uint16_t* band, int width, int rows, int firstRow) {
    const auto* map = pl.VignetMap.as<int32_t>();
    const auto* gain = pl.VignetGain.as<double>();
    if (pl.ColorBGR)
        VignetteApply16Bgr(&pl, band, width, rows, firstRow, map, gain, pl.Bits);
    else
        VignetteApply16Rgb(&pl, band, width, rows, firstRow, map, gain, pl.Bits);
}

void ColorAdjust8Bgr(const ColorAdjustTables<uint8_t>& t, const ColorAdjustArgs& a, uint8_t* band, int width,
                     int rows) {
    ColorAdjust<uint8_t, true>(t, a, band, width, rows);
}
void ColorAdjust8Rgb(const ColorAdjustTables<uint8_t>& t, const ColorAdjustArgs& a, uint8_t* band, int width,
                     int rows) {
    ColorAdjust<uint8_t, false>(t, a, band, width, rows);
}
void ColorAdjust16Bgr(const ColorAdjustTables<uint16_t>& t, const ColorAdjustArgs& a, uint16_t* band,
                      int width, int rows) {
    ColorAdjust<uint16_t, true>(t, a, band, width, rows);
}
void ColorAdjust16Rgb(const ColorAdjustTables<uint16_t>& t, const ColorAdjustArgs& a, uint16_t* band,
                      int width, int rows) {
    ColorAdjust<uint16_t, false>(t, a, band, width, rows);
}

template <typename P>
static ColorAdjustTables<typename P::Sample> TablesOf(const P& pl) {
    ColorAdjustTables<typename P::Sample> t{};
    for (int i = 0; i < 3; ++i) t.luma[i] = pl.LumaWeights[i];
    t.hueSatRow0 = pl.hueSatMatrix;
    t.dataLut = pl.ToneLut;
    for (int q = 0; q < 9; ++q) t.mixLut[q] = pl.MatrixProducts[q];
    return t;
}
ColorAdjustTables<uint8_t> ColorAdjustTablesOf(const PipeLine8& pl) {
    return TablesOf(pl);
}
ColorAdjustTables<uint16_t> ColorAdjustTablesOf(const PipeLine16& pl) {
    return TablesOf(pl);
}

ColorAdjustArgs ColorAdjustArgsOf(const PipeLineBase& pl, bool mono) {
    ColorAdjustArgs a{};
    a.mono = mono;
    a.isp = pl.ModelDesc && (pl.ModelDesc->flag & kModelIsp);
    a.ispBypass = pl.IspBypass != 0;
    a.colorMatrixOn = pl.MatrixActive != 0;
    a.contrast = pl.Param.contrast;
    a.gamma = pl.Param.gamma;
    a.hue = pl.Param.hue;
    a.saturation = pl.Param.saturation;
    a.brightness = pl.Param.brightness;
    a.bits = pl.Bits;
    a.spp = pl.BytesPerPixel ? pl.BytesPerPixel : 3;
    a.pipelineMatrix = pl.Road.PipelineMatrix;
    return a;
}

void ColorAdjustBand(PipeLine8& pl, bool mono, uint8_t* band, int width, int rows) {
    const auto t = ColorAdjustTablesOf(pl);
    const auto a = ColorAdjustArgsOf(pl, mono);
    if (pl.ColorBGR)
        ColorAdjust8Bgr(t, a, band, width, rows);
    else
        ColorAdjust8Rgb(t, a, band, width, rows);
}
bool ColorAdjustIsMatrix8Avx2(const PipeLine8& pl, bool mono, int32_t c[9]) {
#ifdef ZECAM_MATRIX_AVX2
    const auto a = ColorAdjustArgsOf(pl, mono);
    // ColorAdjust's choice of AdjustMode::Matrix, and AdjustRows' of MatrixRow8Avx2.
    if (!a.pipelineMatrix || a.isp || a.mono || a.spp != 3 || MaxOfBits(a.bits, 8) != 255) return false;
    if (!(a.hue != 0 || a.saturation != 128 || a.colorMatrixOn)) return false;
    if (a.gamma != 100 || a.contrast != 0 || a.brightness != 0) return false;
    const auto t = ColorAdjustTablesOf(pl);
    for (int q = 0; q < 9; ++q) {
        c[q] = t.mixLut[q][1];
        const int64_t big = (int64_t(c[q] < 0 ? -int64_t(c[q]) : c[q]) + 1) * 255 * 3;
        if (big >= (int64_t(1) << 31)) return false;
    }
    return MatrixAvx2Usable(c) && !MatrixVbmiUsable();
#else
    (void)pl;
    (void)mono;
    (void)c;
    return false;
#endif
}

void MatrixPixels16Avx2(uint16_t* row, int width, int x0, int x1, const int32_t* c, int32_t maxV, bool bgr) {
    const int vectorEnd = std::min(x1, width - width % 8);
    const int ri = bgr ? 2 : 0, bi = bgr ? 0 : 2;
    auto wrap = [](int64_t s) { return int32_t(uint32_t(uint64_t(s))); };
    int x = x0;
#ifdef ZECAM_MATRIX_AVX2
    // Whole groups of 8 pixels through the AVX2 kernel itself where the processor has it (each pixel's
    // result is its own: the group's place in the row does not change it), as whole rows of the border
    // come here.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    bool words = avx2;
    for (int q = 0; q < 9 && words; ++q) words = c[q] > -32768 && c[q] < 32768;
    if (words && maxV >= 0 && vectorEnd - x >= 8) {
        const int k = (vectorEnd - x) / 8 * 8;
        MatrixRow16Avx2(row + 3 * size_t(x), k, c, maxV, bgr);
        x += k;
    }
#endif
    for (; x < vectorEnd; ++x) {
        uint16_t* q = row + 3 * size_t(x);
        const int64_t R = int16_t(q[ri]), G = int16_t(q[1]), B = int16_t(q[bi]);
        const int32_t o0 = std::clamp(wrap(R * c[0] + G * c[1] + B * c[2]) >> 14, 0, maxV);
        const int32_t o1 = std::clamp(wrap(R * c[3] + G * c[4] + B * c[5]) >> 14, 0, maxV);
        const int32_t o2 = std::clamp(wrap(R * c[6] + G * c[7] + B * c[8]) >> 14, 0, maxV);
        q[ri] = uint16_t(o0);
        q[1] = uint16_t(o1);
        q[bi] = uint16_t(o2);
    }
    MatrixPixels<uint16_t>(row, std::max(x, x0), x1, c, maxV, bgr);
}

bool ColorAdjustIsMatrix16Avx2(const PipeLine16& pl, bool mono, int32_t c[9], int32_t& maxV) {
#ifdef ZECAM_MATRIX_AVX2
    const auto a = ColorAdjustArgsOf(pl, mono);
    // ColorAdjust's choice of AdjustMode::Matrix, and AdjustRows' of MatrixRow16Avx2.
    if (!a.pipelineMatrix || a.isp || a.mono || a.spp != 3) return false;
    if (!(a.hue != 0 || a.saturation != 128 || a.colorMatrixOn)) return false;
    if (a.gamma != 100 || a.contrast != 0 || a.brightness != 0) return false;
    const uint32_t top = MaxOfBits(a.bits, 16);
    const auto t = ColorAdjustTablesOf(pl);
    for (int q = 0; q < 9; ++q) {
        c[q] = t.mixLut[q][1];
        const int64_t big = (int64_t(c[q] < 0 ? -int64_t(c[q]) : c[q]) + 1) * int64_t(top) * 3;
        if (big >= (int64_t(1) << 31)) return false;
    }
    maxV = int32_t(top);
    return Matrix16Avx2Usable(c, top) && !Matrix16Avx512Usable(c, top);
#else
    (void)pl;
    (void)mono;
    (void)c;
    (void)maxV;
    return false;
#endif
}

namespace {

// Whether ColorAdjust chooses AdjustMode::Matrix for the pipeline with every sum formed in 32 bits
// (AdjustRows' direct form) and each coefficient within 16 bits: then c holds the coefficients and top
// the largest sample.
template <typename P>
bool MatrixAloneIn16Bits(const P& pl, bool mono, int32_t c[9], uint32_t& top) {
    const auto a = ColorAdjustArgsOf(pl, mono);
    if (!a.pipelineMatrix || a.isp || a.mono || a.spp != 3) return false;
    if (!(a.hue != 0 || a.saturation != 128 || a.colorMatrixOn)) return false;
    if (a.gamma != 100 || a.contrast != 0 || a.brightness != 0) return false;
    top = MaxOfBits(a.bits, 8 * sizeof(typename P::Sample));
    const auto t = ColorAdjustTablesOf(pl);
    for (int q = 0; q < 9; ++q) {
        c[q] = t.mixLut[q][1];
        const int64_t big = (int64_t(c[q] < 0 ? -int64_t(c[q]) : c[q]) + 1) * int64_t(top) * 3;
        if (big >= (int64_t(1) << 31) || c[q] <= -32768 || c[q] >= 32768) return false;
    }
    return true;
}

} // namespace

bool ColorAdjustIsMatrixFormula8(const PipeLine8& pl, bool mono, int32_t c[9]) {
    uint32_t top = 0;
    if (!MatrixAloneIn16Bits(pl, mono, c, top) || top != 255) return false;
#ifdef ZECAM_MATRIX_AVX2
    return !MatrixAvx2Usable(c);
#else
    return true;
#endif
}

bool ColorAdjustIsMatrixFormula16(const PipeLine16& pl, bool mono, int32_t c[9], int32_t& maxV) {
    uint32_t top = 0;
    if (!MatrixAloneIn16Bits(pl, mono, c, top) || top >= 32768) return false;
    maxV = int32_t(top);
#ifdef ZECAM_MATRIX_AVX2
    return !Matrix16Avx2Usable(c, top) && !Matrix16Avx512Usable(c, top);
#else
    return true;
#endif
}

void ColorAdjustBand(PipeLine16& pl, bool mono, uint16_t* band, int width, int rows) {
    const auto t = ColorAdjustTablesOf(pl);
    const auto a = ColorAdjustArgsOf(pl, mono);
    if (pl.ColorBGR)
        ColorAdjust16Bgr(t, a, band, width, rows);
    else
        ColorAdjust16Rgb(t, a, band, width, rows);
}

void BandHistogram8Bgr(PipeLine8* pl, bool mono, const uint8_t* band, int width, int rows, bool publish,
                       BandHist& hist) {
    const double* luma[3] = {pl->LumaWeights[0], pl->LumaWeights[1], pl->LumaWeights[2]};
    BandHistogram<uint8_t, true>(pl, luma, mono, band, width, rows, publish, hist);
}
void BandHistogram8Rgb(PipeLine8* pl, bool mono, const uint8_t* band, int width, int rows, bool publish,
                       BandHist& hist) {
    const double* luma[3] = {pl->LumaWeights[0], pl->LumaWeights[1], pl->LumaWeights[2]};
    BandHistogram<uint8_t, false>(pl, luma, mono, band, width, rows, publish, hist);
}
void BandHistogram16Bgr(PipeLine16* pl, bool mono, const uint16_t* band, int width, int rows, bool publish,
                        BandHist& hist) {
    const double* luma[3] = {pl->LumaWeights[0], pl->LumaWeights[1], pl->LumaWeights[2]};
    BandHistogram<uint16_t, true>(pl, luma, mono, band, width, rows, publish, hist);
}
void BandHistogram16Rgb(PipeLine16* pl, bool mono, const uint16_t* band, int width, int rows, bool publish,
                        BandHist& hist) {
    const double* luma[3] = {pl->LumaWeights[0], pl->LumaWeights[1], pl->LumaWeights[2]};
    BandHistogram<uint16_t, false>(pl, luma, mono, band, width, rows, publish, hist);
}

void BandHistogramClear(bool mono, BandHist& hist) {
    ZeroHistogram(mono, hist);
}
void BandHistogramAdd(PipeLine8& pl, bool mono, const uint8_t* band, int width, int rows, BandHist& hist) {
    const double* luma[3] = {pl.LumaWeights[0], pl.LumaWeights[1], pl.LumaWeights[2]};
    if (pl.ColorBGR)
        BandHistogram<uint8_t, true>(&pl, luma, mono, band, width, rows, false, hist, false);
    else
        BandHistogram<uint8_t, false>(&pl, luma, mono, band, width, rows, false, hist, false);
}
void BandHistogramAdd(PipeLine16& pl, bool mono, const uint16_t* band, int width, int rows, BandHist& hist) {
    const double* luma[3] = {pl.LumaWeights[0], pl.LumaWeights[1], pl.LumaWeights[2]};
    if (pl.ColorBGR)
        BandHistogram<uint16_t, true>(&pl, luma, mono, band, width, rows, false, hist, false);
    else
        BandHistogram<uint16_t, false>(&pl, luma, mono, band, width, rows, false, hist, false);
}

void MergeBandHistograms(PipeLineBase& pl, bool mono) {
    const unsigned workers = pl.Bands.running() ? pl.Bands.workerCount() : 0;
    std::lock_guard<std::recursive_mutex> lock(pl.locks[kLockHistogram]);
    for (int c = 0; c < 4; ++c) {
        const int src = mono ? 0 : c;
        for (int i = 0; i < 256; ++i) {
            int64_t s = pl.histCaller[src][i];
            for (unsigned k = 0; k < workers; ++k) s += pl.histWorkers[k][src][i];
            pl.histPublished[c][i] = static_cast<float>(s);
        }
    }
}

bool LevelStepWanted(const PipeLineBase& pl, bool mono) {
    if (pl.ModelDesc && (pl.ModelDesc->flag & kModelHwLevelRange)) return false;
    const auto& p = pl.Param;
    if (mono) return p.levelLow[3] != 0 || p.levelHigh[3] != 255;
    for (int i = 0; i < 4; ++i)
        if (p.levelLow[i] != 0 || p.levelHigh[i] != 255) return true;
    return false;
}

void LevelStep(const PipeLine8& pl, bool mono, uint8_t* band, int width, int rows) {
    Level(pl, mono, band, width, rows);
}
void LevelStep(const PipeLine16& pl, bool mono, uint16_t* band, int width, int rows) {
    Level(pl, mono, band, width, rows);
}

bool ToneStepAllowed(const PipeLineBase& pl) {
    if (!pl.ModelDesc || !pl.ModelDesc->curve) return false;
    return !(pl.ModelDesc->flag & kModelIsp) || pl.IspBypass;
}

const uint8_t* ToneCurveTable(const PipeLine8& pl) {
    if (pl.Curve8) return pl.Curve8;
    if (pl.Param.flags & kPLFlagStoredCurve) return StoredCurve8;
    if (pl.Param.flags & kPLFlagFilmicCurve) return pl.Tone8;
    return nullptr;
}

const uint16_t* ToneCurveTable(const PipeLine16& pl) {
    const bool full = pl.Bits == 16;
    if (pl.Curve16) return full ? pl.Curve16 : pl.Tone16;
    if (pl.Param.flags & kPLFlagStoredCurve) return full ? StoredCurve16() : pl.Tone16;
    if (pl.Param.flags & kPLFlagFilmicCurve) return pl.Tone16;
    return nullptr;
}

void ToneStep(const uint8_t* curve, unsigned spp, uint8_t* band, int width, int rows) {
    Tone(curve, spp, band, width, rows);
}
void ToneStep(const uint16_t* curve, unsigned spp, uint16_t* band, int width, int rows) {
    Tone(curve, spp, band, width, rows);
}

} // namespace zecam
