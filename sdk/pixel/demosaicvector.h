// Lane vectors of the demosaics' vector builds (GCC and clang vector extensions on x86-64): eight
// 32-bit lanes, four doubles, and the loads and stores between them and rows of samples. Everything
// here is inlined into functions built for AVX2 or SSSE3, so the vectors never cross a call boundary
// and the note that they change the ABI does not apply.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZECAM_DEMOSAIC_VECTOR 1

#include <cstdint>
#include <cstring>

#pragma GCC diagnostic ignored "-Wpsabi"

#define ZECAM_DEMOSAIC_INLINE inline __attribute__((always_inline))

namespace zecam {
namespace demosaicvector {

typedef int32_t I8 __attribute__((vector_size(32)));
typedef uint32_t U8 __attribute__((vector_size(32)));
typedef float F8 __attribute__((vector_size(32)));
typedef int32_t I4 __attribute__((vector_size(16)));
typedef double D4 __attribute__((vector_size(32)));

// Eight samples from p into 32-bit lanes.
template <typename T>
ZECAM_DEMOSAIC_INLINE I8 Load8(const T* p) {
    typedef T V __attribute__((vector_size(8 * sizeof(T))));
    V v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, I8);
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
    typedef T V __attribute__((vector_size(8 * sizeof(T))));
    const V v = __builtin_convertvector(a, V);
    std::memcpy(p, &v, sizeof v);
}
ZECAM_DEMOSAIC_INLINE void Store8(int32_t* p, I8 a) {
    std::memcpy(p, &a, sizeof a);
}
// Four samples from p as doubles.
template <typename T>
ZECAM_DEMOSAIC_INLINE D4 Load4d(const T* p) {
    typedef T V __attribute__((vector_size(4 * sizeof(T))));
    V v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, D4);
}
// Four doubles in 0 .. the sample limit, truncated toward zero, to samples at p.
template <typename T>
ZECAM_DEMOSAIC_INLINE void Store4d(T* p, D4 a) {
    typedef T V __attribute__((vector_size(4 * sizeof(T))));
    const V v = __builtin_convertvector(__builtin_convertvector(a, I4), V);
    std::memcpy(p, &v, sizeof v);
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
