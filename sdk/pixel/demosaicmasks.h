// Lane masks, selections by them and divisions by powers of two in the form that builds well for each
// vector build of the PPG, VNG and AHD demosaics. Without AVX2 the compilers split eight-lane vectors
// into halves for arithmetic, bitwise operations and minima or maxima, but build a comparison whose mask
// is kept, a selection by such a mask and a division one lane at a time, through memory and branches.
// The SSSE3 forms below use only operations that split well; the AVX2 forms are the plain operators,
// which build into single instructions there.
#pragma once

#include "pixel/demosaicvector.h"

#if ZECAM_DEMOSAIC_VECTOR

namespace zecam {
namespace demosaicvector {

// -1 in the lanes where a < b, 0 in the others; every difference a - b must fit 32 bits (sign of the
// difference).
template <bool avx2>
ZECAM_DEMOSAIC_INLINE I8 Less(I8 a, I8 b) {
    if constexpr (avx2)
        return a < b;
    else
        return (a - b) >> 31;
}
// m ? a : b with m -1 or 0 in each lane.
template <bool avx2>
ZECAM_DEMOSAIC_INLINE I8 Pick(I8 m, I8 a, I8 b) {
    if constexpr (avx2)
        return m ? a : b;
    else
        return b ^ ((a ^ b) & m);
}
// a / 2^k, truncated toward zero as / does.
template <bool avx2, int k>
ZECAM_DEMOSAIC_INLINE I8 DivideByPower(I8 a) {
    if constexpr (avx2)
        return a / (1 << k);
    else
        return (a + ((a >> 31) & ((1 << k) - 1))) >> k;
}

// -1 in the lanes where a <= b as unsigned 32-bit values, 0 in the others. The SSSE3 form: a <= b when
// b - a does not borrow, and the borrow is the top bit of (~b & a) | (~(b ^ a) & (b - a)).
template <bool avx2>
ZECAM_DEMOSAIC_INLINE I8 NotAboveUnsigned(U8 a, U8 b) {
    if constexpr (avx2) {
        return I8(a <= b);
    } else {
        const I8 x = I8(b), y = I8(a);
        return ~(((~x & y) | (~(x ^ y) & (x - y))) >> 31);
    }
}
// Min and Max of four doubles (b when equal or unordered, as a < b ? a : b and a > b ? a : b), in
// halves of two, one instruction each; the compilers build the generic form one double at a time
// without AVX.
template <bool avx2>
ZECAM_DEMOSAIC_INLINE D4 MinOf(D4 a, D4 b) {
    if constexpr (avx2) {
        return Min(a, b);
    } else {
        const __m128d lo = _mm_min_pd(__m128d{a[0], a[1]}, __m128d{b[0], b[1]});
        const __m128d hi = _mm_min_pd(__m128d{a[2], a[3]}, __m128d{b[2], b[3]});
        return __builtin_shufflevector(lo, hi, 0, 1, 2, 3);
    }
}
template <bool avx2>
ZECAM_DEMOSAIC_INLINE D4 MaxOf(D4 a, D4 b) {
    if constexpr (avx2) {
        return Max(a, b);
    } else {
        const __m128d lo = _mm_max_pd(__m128d{a[0], a[1]}, __m128d{b[0], b[1]});
        const __m128d hi = _mm_max_pd(__m128d{a[2], a[3]}, __m128d{b[2], b[3]});
        return __builtin_shufflevector(lo, hi, 0, 1, 2, 3);
    }
}
// Eight samples into lanes and lanes (each fitting a sample) back to samples, in the form for the build.
// The SSSE3 form of the 8-bit ones in SSE2's widening and saturating packs: four and three instructions,
// where the generic form takes seven and five.
template <bool avx2>
ZECAM_DEMOSAIC_INLINE I8 LoadLanes(const uint8_t* p) {
    if constexpr (avx2) {
        return Load8Avx2(p);
    } else {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        return __builtin_convertvector(Lanes<uint16_t, 8>::Samples(_mm_unpacklo_epi8(v, _mm_setzero_si128())),
                                       I8);
    }
}
template <bool avx2>
ZECAM_DEMOSAIC_INLINE I8 LoadLanes(const uint16_t* p) {
    if constexpr (avx2)
        return Load8Avx2(p);
    else
        return Load8(p);
}
// The lanes as eight bytes in the low half (SSSE3 form).
ZECAM_DEMOSAIC_INLINE __m128i PackBytes(I8 a) {
    const __m128i w = _mm_packs_epi32(__m128i(__builtin_shufflevector(a, a, 0, 1, 2, 3)),
                                      __m128i(__builtin_shufflevector(a, a, 4, 5, 6, 7)));
    return _mm_packus_epi16(w, w);
}
template <bool avx2>
ZECAM_DEMOSAIC_INLINE void StoreLanes(uint8_t* p, I8 a) {
    if constexpr (avx2)
        Store8Avx2(p, a);
    else
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), PackBytes(a));
}
template <bool avx2>
ZECAM_DEMOSAIC_INLINE void StoreLanes(uint16_t* p, I8 a) {
    if constexpr (avx2)
        Store8Avx2(p, a);
    else
        Store8(p, a);
}
// Two halves of four 32-bit lanes clamped to 0 .. maxV as eight 16-bit samples (SSE2): packed with
// signed saturation around 2^15, which clamps to 0 .. 65535; biasedMax: maxV - 2^15 in every 16-bit lane.
ZECAM_DEMOSAIC_INLINE __m128i ClampToWords(__m128i lo, __m128i hi, __m128i biasedMax) {
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i p = _mm_packs_epi32(_mm_sub_epi32(lo, bias), _mm_sub_epi32(hi, bias));
    return _mm_xor_si128(_mm_min_epi16(p, biasedMax), _mm_set1_epi16(int16_t(0x8000)));
}
// StorePixels8 of three channels of eight samples each, in sixteen-byte shuffles, which the SSSE3 builds
// turn into byte shuffles (the generic form's 32- and 64-byte shuffles become byte-by-byte code there).
// 8-bit samples in the low eight bytes of c0, c1, c2; 16-bit ones filling them.
ZECAM_DEMOSAIC_INLINE void StorePixelsPacked(uint8_t* p, unsigned spp, __m128i c0, __m128i c1, __m128i c2) {
    typedef uint8_t B16 __attribute__((vector_size(16)));
    const B16 ab = B16(_mm_unpacklo_epi64(c0, c1)), cc = B16(c2);
    if (spp == 3) {
        const B16 lo =
            __builtin_shufflevector(ab, cc, 0, 8, 16, 1, 9, 17, 2, 10, 18, 3, 11, 19, 4, 12, 20, 5);
        const Lanes<uint8_t, 8>::Samples hi = __builtin_shufflevector(ab, cc, 13, 21, 6, 14, 22, 7, 15, 23);
        std::memcpy(p, &lo, sizeof lo);
        std::memcpy(p + 16, &hi, sizeof hi);
        return;
    }
    B16 old[2];
    std::memcpy(old, p, sizeof old);
    const B16 t0 = __builtin_shufflevector(ab, cc, 0, 8, 16, 0, 1, 9, 17, 0, 2, 10, 18, 0, 3, 11, 19, 0);
    const B16 t1 = __builtin_shufflevector(ab, cc, 4, 12, 20, 0, 5, 13, 21, 0, 6, 14, 22, 0, 7, 15, 23, 0);
    const B16 v[2] = {
        __builtin_shufflevector(t0, old[0], 0, 1, 2, 19, 4, 5, 6, 23, 8, 9, 10, 27, 12, 13, 14, 31),
        __builtin_shufflevector(t1, old[1], 0, 1, 2, 19, 4, 5, 6, 23, 8, 9, 10, 27, 12, 13, 14, 31)};
    std::memcpy(p, v, sizeof v);
}
ZECAM_DEMOSAIC_INLINE void StorePixelsPacked(uint16_t* p, unsigned spp, __m128i c0, __m128i c1, __m128i c2) {
    typedef Lanes<uint16_t, 8>::Samples W8;
    const W8 a = W8(c0), b = W8(c1), c = W8(c2);
    if (spp == 3) {
        const W8 t0 = __builtin_shufflevector(a, b, 0, 8, 0, 1, 9, 0, 2, 10);
        const W8 t1 = __builtin_shufflevector(a, b, 0, 3, 11, 0, 4, 12, 0, 5);
        const W8 t2 = __builtin_shufflevector(a, b, 13, 0, 6, 14, 0, 7, 15, 0);
        const W8 v[3] = {__builtin_shufflevector(t0, c, 0, 1, 8, 3, 4, 9, 6, 7),
                         __builtin_shufflevector(t1, c, 10, 1, 2, 11, 4, 5, 12, 7),
                         __builtin_shufflevector(t2, c, 0, 13, 2, 3, 14, 5, 6, 15)};
        std::memcpy(p, v, sizeof v);
        return;
    }
    W8 old[4];
    std::memcpy(old, p, sizeof old);
    // Pixels 2k and 2k + 1 from a and b, then c, then the fourth samples kept.
    const W8 ab[4] = {__builtin_shufflevector(a, b, 0, 8, 0, 0, 1, 9, 0, 0),
                      __builtin_shufflevector(a, b, 2, 10, 0, 0, 3, 11, 0, 0),
                      __builtin_shufflevector(a, b, 4, 12, 0, 0, 5, 13, 0, 0),
                      __builtin_shufflevector(a, b, 6, 14, 0, 0, 7, 15, 0, 0)};
    const W8 abc[4] = {__builtin_shufflevector(ab[0], c, 0, 1, 8, 0, 4, 5, 9, 0),
                       __builtin_shufflevector(ab[1], c, 0, 1, 10, 0, 4, 5, 11, 0),
                       __builtin_shufflevector(ab[2], c, 0, 1, 12, 0, 4, 5, 13, 0),
                       __builtin_shufflevector(ab[3], c, 0, 1, 14, 0, 4, 5, 15, 0)};
    W8 v[4];
    for (int k = 0; k < 4; ++k) v[k] = __builtin_shufflevector(abc[k], old[k], 0, 1, 2, 11, 4, 5, 6, 15);
    std::memcpy(p, v, sizeof v);
}
// The same from lanes each fitting a sample.
ZECAM_DEMOSAIC_INLINE void StorePixels8Ssse3(uint8_t* p, unsigned spp, I8 c0, I8 c1, I8 c2) {
    StorePixelsPacked(p, spp, PackBytes(c0), PackBytes(c1), PackBytes(c2));
}
ZECAM_DEMOSAIC_INLINE void StorePixels8Ssse3(uint16_t* p, unsigned spp, I8 c0, I8 c1, I8 c2) {
    StorePixelsPacked(p, spp, __m128i(NarrowSamples<false, uint16_t>(c0)),
                      __m128i(NarrowSamples<false, uint16_t>(c1)),
                      __m128i(NarrowSamples<false, uint16_t>(c2)));
}
// StorePixels8 in the form for the build.
template <bool avx2, typename T>
ZECAM_DEMOSAIC_INLINE void StorePixels(T* p, unsigned spp, I8 c0, I8 c1, I8 c2) {
    if constexpr (avx2)
        StorePixels8<true>(p, spp, c0, c1, c2);
    else
        StorePixels8Ssse3(p, spp, c0, c1, c2);
}

} // namespace demosaicvector
} // namespace zecam

#endif
