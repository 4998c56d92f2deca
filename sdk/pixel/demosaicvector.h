// Lane vectors of the demosaics' vector builds (GCC and clang vector extensions on x86-64): eight
// 32-bit lanes, four doubles, and the loads and stores between them and rows of samples. Everything
// here is inlined into functions built for AVX2 or SSSE3, so the vectors never cross a call boundary
// and the note that they change the ABI does not apply.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZECAM_DEMOSAIC_VECTOR 1

#include <cstdint>
#include <cstring>
#include <emmintrin.h>

#pragma GCC diagnostic ignored "-Wpsabi"

#define ZECAM_DEMOSAIC_INLINE inline __attribute__((always_inline))

namespace zecam {
namespace demosaicvector {

typedef int32_t I8 __attribute__((vector_size(32)));
typedef uint32_t U8 __attribute__((vector_size(32)));
typedef float F8 __attribute__((vector_size(32)));
typedef int32_t I4 __attribute__((vector_size(16)));
typedef double D4 __attribute__((vector_size(32)));

// Samples are widened and narrowed through 16 bits: the compilers convert bytes to and from 32-bit
// lanes one at a time, but each 16-bit step as a whole vector.
template <typename T, int N>
struct Lanes {
    typedef T Samples __attribute__((vector_size(N * sizeof(T))));
    typedef uint16_t Words __attribute__((vector_size(N * sizeof(uint16_t))));
    template <typename V>
    static ZECAM_DEMOSAIC_INLINE V widen(const T* p) {
        Samples v;
        std::memcpy(&v, p, sizeof v);
        return __builtin_convertvector(__builtin_convertvector(v, Words), V);
    }
    template <typename V>
    static ZECAM_DEMOSAIC_INLINE void narrow(T* p, V a) {
        const Samples v = __builtin_convertvector(__builtin_convertvector(a, Words), Samples);
        std::memcpy(p, &v, sizeof v);
    }
};

// Eight samples from p into 32-bit lanes.
template <typename T>
ZECAM_DEMOSAIC_INLINE I8 Load8(const T* p) {
    return Lanes<T, 8>::template widen<I8>(p);
}
// The same loads and stores as shuffles with zeros, which the compilers turn into single widening loads
// (and short narrowing sequences) in AVX2 builds, but into byte-by-byte code in SSSE3 builds: for the
// AVX2 builds only.
ZECAM_DEMOSAIC_INLINE I8 WidenWords(Lanes<uint16_t, 8>::Samples v) {
    const Lanes<uint16_t, 8>::Samples z = {};
    return I8(__builtin_shufflevector(v, z, 0, 8, 1, 8, 2, 8, 3, 8, 4, 8, 5, 8, 6, 8, 7, 8));
}
ZECAM_DEMOSAIC_INLINE I8 Load8Avx2(const uint16_t* p) {
    Lanes<uint16_t, 8>::Samples v;
    std::memcpy(&v, p, sizeof v);
    return WidenWords(v);
}
ZECAM_DEMOSAIC_INLINE I8 Load8Avx2(const uint8_t* p) {
    typedef uint8_t B16 __attribute__((vector_size(16)));
    typedef uint64_t Q2 __attribute__((vector_size(16)));
    uint64_t q;
    std::memcpy(&q, p, sizeof q);
    const B16 v = B16(Q2{q, 0}), z = {};
    return WidenWords(Lanes<uint16_t, 8>::Samples(
        __builtin_shufflevector(v, z, 0, 16, 1, 16, 2, 16, 3, 16, 4, 16, 5, 16, 6, 16, 7, 16)));
}
ZECAM_DEMOSAIC_INLINE Lanes<uint16_t, 8>::Samples NarrowToWords(I8 a) {
    typedef uint16_t W16 __attribute__((vector_size(32)));
    const W16 b = W16(a);
    return __builtin_shufflevector(b, b, 0, 2, 4, 6, 8, 10, 12, 14);
}
// Each lane must already fit a sample.
ZECAM_DEMOSAIC_INLINE void Store8Avx2(uint16_t* p, I8 a) {
    const auto v = NarrowToWords(a);
    std::memcpy(p, &v, sizeof v);
}
ZECAM_DEMOSAIC_INLINE void Store8Avx2(uint8_t* p, I8 a) {
    typedef uint8_t B16 __attribute__((vector_size(16)));
    const B16 b = B16(NarrowToWords(a));
    const Lanes<uint8_t, 8>::Samples v = __builtin_shufflevector(b, b, 0, 2, 4, 6, 8, 10, 12, 14);
    std::memcpy(p, &v, sizeof v);
}
// Eight 32-bit values from p (any alignment).
ZECAM_DEMOSAIC_INLINE I8 Load8(const int32_t* p) {
    I8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
// The lanes to eight samples at p; each lane must already fit a sample.
template <typename T>
ZECAM_DEMOSAIC_INLINE void Store8(T* p, I8 a) {
    Lanes<T, 8>::narrow(p, a);
}
ZECAM_DEMOSAIC_INLINE void Store8(int32_t* p, I8 a) {
    std::memcpy(p, &a, sizeof a);
}
// Load8 in the form for the build: avx2 for the AVX2 builds.
template <bool avx2, typename T>
ZECAM_DEMOSAIC_INLINE I8 LoadSamples8(const T* p) {
    if constexpr (avx2)
        return Load8Avx2(p);
    else
        return Load8(p);
}

// Eight lanes, each fitting a sample, as eight samples; avx2 as in StorePixels8.
template <bool avx2, typename T>
ZECAM_DEMOSAIC_INLINE typename Lanes<T, 8>::Samples NarrowSamples(I8 v) {
    typedef typename Lanes<T, 8>::Samples S8;
    if constexpr (!avx2) {
        return __builtin_convertvector(__builtin_convertvector(v, typename Lanes<T, 8>::Words), S8);
    } else if constexpr (sizeof(T) == 2) {
        return S8(NarrowToWords(v));
    } else {
        typedef uint8_t B16 __attribute__((vector_size(16)));
        const B16 b = B16(NarrowToWords(v));
        return __builtin_shufflevector(b, b, 0, 2, 4, 6, 8, 10, 12, 14);
    }
}

// Three lane vectors (each lane fitting a sample) as channels 0, 1, 2 of eight pixels of spp (3 or 4)
// samples at p, in one or two stores; a fourth sample of each pixel keeps its value. avx2: narrowed in
// the form that builds well for AVX2 (see Load8Avx2).
template <bool avx2, typename T>
ZECAM_DEMOSAIC_INLINE void StorePixels8(T* p, unsigned spp, I8 c0, I8 c1, I8 c2) {
    typedef typename Lanes<T, 8>::Samples S8;
    typedef T S16 __attribute__((vector_size(16 * sizeof(T))));
    typedef T S32 __attribute__((vector_size(32 * sizeof(T))));
    const S8 a = NarrowSamples<avx2, T>(c0), b = NarrowSamples<avx2, T>(c1), c = NarrowSamples<avx2, T>(c2);
    const S16 ab = __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const S16 cc = __builtin_shufflevector(c, c, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
    const S32 all = __builtin_shufflevector(ab, cc, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                            17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    if (spp == 3) {
        const S32 v = __builtin_shufflevector(all, all, 0, 8, 16, 1, 9, 17, 2, 10, 18, 3, 11, 19, 4, 12, 20,
                                              5, 13, 21, 6, 14, 22, 7, 15, 23, 0, 0, 0, 0, 0, 0, 0, 0);
        std::memcpy(p, &v, 24 * sizeof(T));
    } else {
        S32 old;
        std::memcpy(&old, p, sizeof old);
        const S32 v = __builtin_shufflevector(all, old, 0, 8, 16, 35, 1, 9, 17, 39, 2, 10, 18, 43, 3, 11, 19,
                                              47, 4, 12, 20, 51, 5, 13, 21, 55, 6, 14, 22, 59, 7, 15, 23, 63);
        std::memcpy(p, &v, sizeof v);
    }
}
// Eight lanes as two halves of four doubles, and back (truncated toward zero).
ZECAM_DEMOSAIC_INLINE void ToDoubles(I8 a, D4& lo, D4& hi) {
    lo = __builtin_convertvector(__builtin_shufflevector(a, a, 0, 1, 2, 3), D4);
    hi = __builtin_convertvector(__builtin_shufflevector(a, a, 4, 5, 6, 7), D4);
}
ZECAM_DEMOSAIC_INLINE I8 Join(I4 lo, I4 hi) {
    return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
}
ZECAM_DEMOSAIC_INLINE I8 Truncate(D4 lo, D4 hi) {
    return Join(__builtin_convertvector(lo, I4), __builtin_convertvector(hi, I4));
}
// The square roots of four doubles (correctly rounded, as the scalar root), at most top, truncated
// toward zero. In halves of two, which both builds have as one instruction.
ZECAM_DEMOSAIC_INLINE I4 SqrtTruncate(D4 d, double top) {
    const __m128d limit = _mm_set1_pd(top);
    const __m128d lo = _mm_min_pd(_mm_sqrt_pd(__m128d{d[0], d[1]}), limit);
    const __m128d hi = _mm_min_pd(_mm_sqrt_pd(__m128d{d[2], d[3]}), limit);
    const __m128i both = _mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi));
    return I4(both);
}

// The square roots of eight integers below 2^17, truncated toward zero, in floats: exact, since the
// root of a non-square d below (n + 1)^2 lies more than 1 / (2n + 2) below n + 1, far more than the
// rounding error of a float root below 362.
ZECAM_DEMOSAIC_INLINE I8 SqrtTruncateSmall(I8 d) {
    const __m128 lo = _mm_sqrt_ps(_mm_cvtepi32_ps(__m128i(__builtin_shufflevector(d, d, 0, 1, 2, 3))));
    const __m128 hi = _mm_sqrt_ps(_mm_cvtepi32_ps(__m128i(__builtin_shufflevector(d, d, 4, 5, 6, 7))));
    return Join(I4(_mm_cvttps_epi32(lo)), I4(_mm_cvttps_epi32(hi)));
}

ZECAM_DEMOSAIC_INLINE I8 Abs(I8 a) {
    return a < 0 ? -a : a;
}
ZECAM_DEMOSAIC_INLINE I8 Min(I8 a, I8 b) {
    return a < b ? a : b;
}
ZECAM_DEMOSAIC_INLINE I8 Max(I8 a, I8 b) {
    return a > b ? a : b;
}
ZECAM_DEMOSAIC_INLINE D4 Min(D4 a, D4 b) {
    return a < b ? a : b;
}
ZECAM_DEMOSAIC_INLINE D4 Max(D4 a, D4 b) {
    return a > b ? a : b;
}
ZECAM_DEMOSAIC_INLINE I8 Clamp(I8 a, I8 lo, I8 hi) {
    return Min(Max(a, lo), hi);
}
// Lanes whose site is green: every other lane, from lane 0 when greenFirst.
ZECAM_DEMOSAIC_INLINE I8 AlternateLanes(bool greenFirst) {
    I8 m;
    for (int k = 0; k < 8; ++k) m[k] = ((k & 1) == 0) == greenFirst ? -1 : 0;
    return m;
}

} // namespace demosaicvector
} // namespace zecam

#endif
