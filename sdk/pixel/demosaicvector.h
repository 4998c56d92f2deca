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
