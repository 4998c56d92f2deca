#include "pixel/demosaic.h"

#include "api/core/log.h"
#include "pixel/bandkernels.h"
#include "pixel/demosaicinteriors.h"
#include "pixel/pipeline.h"
#include "pixel/pixelformat.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ZECAM_DEMOSAIC_AVX512 1
#include <immintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <tmmintrin.h>
#endif

namespace zecam {

std::atomic<int> g_demosaicSimdLimit{3};

int DemosaicSimdLevel() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const int level = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") ? 3
                             : __builtin_cpu_supports("avx2")                                           ? 2
                             : __builtin_cpu_supports("ssse3")                                          ? 1
                                                                                                        : 0;
#else
    static const int level = 0;
#endif
    return std::max(std::min(level, g_demosaicSimdLimit.load(std::memory_order_relaxed)), 0);
}

namespace {

template <typename T>
size_t RowStride(int width, unsigned samplesPerPixel) {
    // In samples: rows of w pixels padded to a multiple of 4 bytes.
    return PaddedRowBytes(static_cast<size_t>(width), samplesPerPixel, 8 * sizeof(T)) / sizeof(T);
}

template <typename T>
T* OutputRow(T* output, size_t stride, int y, int height, bool upsizeDown) {
    return output + stride * static_cast<size_t>(upsizeDown ? y : height - 1 - y);
}

// Vector values below never cross a call boundary (everything is inlined), so the note that wide vector
// arguments change the ABI without AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

#define ZECAM_INLINE inline __attribute__((always_inline))

inline uint32_t DivideSmall(uint32_t sum, uint32_t count) {
    switch (count) {
    case 1:
        return sum;
    case 2:
        return sum / 2;
    case 3:
        return sum / 3;
    case 4:
        return sum / 4;
    default:
        return sum / count;
    }
}

// One pixel of the border pass; Up/Down/Left/Right say which neighbour rows and columns exist. Colours
// (as output sample indices) come from the order's four channel-table entries.
template <typename T, bool Up, bool Down, bool Left, bool Right>
ZECAM_INLINE void BorderPixel(const uint8_t* chan, const T* c, size_t width, int x, unsigned ypar,
                              uint32_t maxV, T* px) {
    uint32_t sum[3] = {0, 0, 0};
    uint32_t count[3] = {0, 0, 0};
    const unsigned own = chan[2 * (x & 1) + ypar];
    auto add = [&](const T* row, int nx, unsigned nypar) {
        const unsigned k = chan[2 * (nx & 1) + nypar];
        if (k != own && k < 3) {
            sum[k] += row[nx];
            ++count[k];
        }
    };
    for (int dy = -1; dy <= 1; ++dy) {
        if ((dy < 0 && !Up) || (dy > 0 && !Down)) continue;
        const T* row = c + static_cast<ptrdiff_t>(dy) * static_cast<ptrdiff_t>(width);
        const unsigned nypar = (ypar + 2 + dy) & 1;
        if (Left) add(row, x - 1, nypar);
        if (dy != 0) add(row, x, nypar);
        if (Right) add(row, x + 1, nypar);
    }
    for (unsigned k = 0; k < 3; ++k) {
        if (k == own)
            px[k] = c[x];
        else if (count[k] != 0)
            // The truncated quotient of these integer sums, exactly as the double quotient truncates.
            px[k] = static_cast<T>(std::min(DivideSmall(sum[k], count[k]), maxV));
    }
}

template <typename T, bool Up, bool Down>
void BorderRow(const uint8_t* chan, const T* c, int width, unsigned ypar, uint32_t maxV, unsigned spp,
               T* orow) {
    BorderPixel<T, Up, Down, false, true>(chan, c, width, 0, ypar, maxV, orow);
    for (int x = 1; x < width - 1; ++x)
        BorderPixel<T, Up, Down, true, true>(chan, c, width, x, ypar, maxV,
                                             orow + static_cast<size_t>(x) * spp);
    BorderPixel<T, Up, Down, true, false>(chan, c, width, width - 1, ypar, maxV,
                                          orow + static_cast<size_t>(width - 1) * spp);
}

template <typename V>
ZECAM_INLINE V LoadU(const void* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename V>
ZECAM_INLINE void StoreU(void* p, const V& v) {
    std::memcpy(p, &v, sizeof v);
}

// Vector of L samples.
template <typename T, int L>
struct Lanes {
    typedef T VT __attribute__((vector_size(L * sizeof(T))));
};

// floor((a + b) / 2) without widening.
template <typename V>
ZECAM_INLINE V AvgFloor(const V& a, const V& b) {
    return (a & b) + ((a ^ b) >> 1);
}
// floor((a + b + c + d) / 4) without widening: the floor of the two pair means, plus one when both
// pairs dropped a half and their means differ in parity.
template <typename V>
ZECAM_INLINE V AvgFloor4(const V& a, const V& b, const V& c, const V& d) {
    const V h1 = AvgFloor(a, b);
    const V h2 = AvgFloor(c, d);
    return AvgFloor(h1, h2) + ((a ^ b) & (c ^ d) & (h1 ^ h2) & 1);
}

// Writes L pixels of P samples from the sample planes s0, s1, s2 (samples 0..2 of each pixel); a fourth
// sample keeps the value the output held. The shuffle indices address (s0, s1) as lanes 0..2L-1 and
// (s2, s2) as lanes 2L..4L-1.
#define ZECAM_CAT16(a, b)                                                                                    \
    __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,  \
                            21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31)

template <typename T, int L, unsigned P>
struct PixelStore;

// 16-byte vectors: every output vector ORs one single-source shuffle of each plane (zero lanes
// elsewhere), which maps onto one byte shuffle per plane.
template <>
struct PixelStore<uint8_t, 16, 3> {
    using T = uint8_t;
    using VT = Lanes<T, 16>::VT;
    static ZECAM_INLINE void store(const VT& s0, const VT& s1, const VT& s2, T* o) {
        const VT z = {};
        StoreU(o + 0,
               __builtin_shufflevector(s0, z, 0, 16, 16, 1, 16, 16, 2, 16, 16, 3, 16, 16, 4, 16, 16, 5) |
                   __builtin_shufflevector(s1, z, 16, 0, 16, 16, 1, 16, 16, 2, 16, 16, 3, 16, 16, 4, 16, 16) |
                   __builtin_shufflevector(s2, z, 16, 16, 0, 16, 16, 1, 16, 16, 2, 16, 16, 3, 16, 16, 4, 16));
        StoreU(o + 16,
               __builtin_shufflevector(s0, z, 16, 16, 6, 16, 16, 7, 16, 16, 8, 16, 16, 9, 16, 16, 10, 16) |
                   __builtin_shufflevector(s1, z, 5, 16, 16, 6, 16, 16, 7, 16, 16, 8, 16, 16, 9, 16, 16, 10) |
                   __builtin_shufflevector(s2, z, 16, 5, 16, 16, 6, 16, 16, 7, 16, 16, 8, 16, 16, 9, 16, 16));
        StoreU(o + 32, __builtin_shufflevector(s0, z, 16, 11, 16, 16, 12, 16, 16, 13, 16, 16, 14, 16, 16, 15,
                                               16, 16) |
                           __builtin_shufflevector(s1, z, 16, 16, 11, 16, 16, 12, 16, 16, 13, 16, 16, 14, 16,
                                                   16, 15, 16) |
                           __builtin_shufflevector(s2, z, 10, 16, 16, 11, 16, 16, 12, 16, 16, 13, 16, 16, 14,
                                                   16, 16, 15));
    }
};

template <>
struct PixelStore<uint8_t, 16, 4> {
    using T = uint8_t;
    using VT = Lanes<T, 16>::VT;
    static ZECAM_INLINE void store(const VT& s0, const VT& s1, const VT& s2, T* o) {
        const VT z = {};
        constexpr T k = T(~T(0));
        const VT keep = {0, 0, 0, k, 0, 0, 0, k, 0, 0, 0, k, 0, 0, 0, k};
        StoreU(
            o + 0,
            __builtin_shufflevector(s0, z, 0, 16, 16, 16, 1, 16, 16, 16, 2, 16, 16, 16, 3, 16, 16, 16) |
                __builtin_shufflevector(s1, z, 16, 0, 16, 16, 16, 1, 16, 16, 16, 2, 16, 16, 16, 3, 16, 16) |
                __builtin_shufflevector(s2, z, 16, 16, 0, 16, 16, 16, 1, 16, 16, 16, 2, 16, 16, 16, 3, 16) |
                (LoadU<VT>(o + 0) & keep));
        StoreU(
            o + 16,
            __builtin_shufflevector(s0, z, 4, 16, 16, 16, 5, 16, 16, 16, 6, 16, 16, 16, 7, 16, 16, 16) |
                __builtin_shufflevector(s1, z, 16, 4, 16, 16, 16, 5, 16, 16, 16, 6, 16, 16, 16, 7, 16, 16) |
                __builtin_shufflevector(s2, z, 16, 16, 4, 16, 16, 16, 5, 16, 16, 16, 6, 16, 16, 16, 7, 16) |
                (LoadU<VT>(o + 16) & keep));
        StoreU(
            o + 32,
            __builtin_shufflevector(s0, z, 8, 16, 16, 16, 9, 16, 16, 16, 10, 16, 16, 16, 11, 16, 16, 16) |
                __builtin_shufflevector(s1, z, 16, 8, 16, 16, 16, 9, 16, 16, 16, 10, 16, 16, 16, 11, 16, 16) |
                __builtin_shufflevector(s2, z, 16, 16, 8, 16, 16, 16, 9, 16, 16, 16, 10, 16, 16, 16, 11, 16) |
                (LoadU<VT>(o + 32) & keep));
        StoreU(o + 48, __builtin_shufflevector(s0, z, 12, 16, 16, 16, 13, 16, 16, 16, 14, 16, 16, 16, 15, 16,
                                               16, 16) |
                           __builtin_shufflevector(s1, z, 16, 12, 16, 16, 16, 13, 16, 16, 16, 14, 16, 16, 16,
                                                   15, 16, 16) |
                           __builtin_shufflevector(s2, z, 16, 16, 12, 16, 16, 16, 13, 16, 16, 16, 14, 16, 16,
                                                   16, 15, 16) |
                           (LoadU<VT>(o + 48) & keep));
    }
};

template <>
struct PixelStore<uint16_t, 8, 3> {
    using T = uint16_t;
    using VT = Lanes<T, 8>::VT;
    static ZECAM_INLINE void store(const VT& s0, const VT& s1, const VT& s2, T* o) {
        const VT z = {};
        StoreU(o + 0, __builtin_shufflevector(s0, z, 0, 8, 8, 1, 8, 8, 2, 8) |
                          __builtin_shufflevector(s1, z, 8, 0, 8, 8, 1, 8, 8, 2) |
                          __builtin_shufflevector(s2, z, 8, 8, 0, 8, 8, 1, 8, 8));
        StoreU(o + 8, __builtin_shufflevector(s0, z, 8, 3, 8, 8, 4, 8, 8, 5) |
                          __builtin_shufflevector(s1, z, 8, 8, 3, 8, 8, 4, 8, 8) |
                          __builtin_shufflevector(s2, z, 2, 8, 8, 3, 8, 8, 4, 8));
        StoreU(o + 16, __builtin_shufflevector(s0, z, 8, 8, 6, 8, 8, 7, 8, 8) |
                           __builtin_shufflevector(s1, z, 5, 8, 8, 6, 8, 8, 7, 8) |
                           __builtin_shufflevector(s2, z, 8, 5, 8, 8, 6, 8, 8, 7));
    }
};

template <>
struct PixelStore<uint16_t, 8, 4> {
    using T = uint16_t;
    using VT = Lanes<T, 8>::VT;
    static ZECAM_INLINE void store(const VT& s0, const VT& s1, const VT& s2, T* o) {
        const VT z = {};
        constexpr T k = T(~T(0));
        const VT keep = {0, 0, 0, k, 0, 0, 0, k};
        StoreU(o + 0, __builtin_shufflevector(s0, z, 0, 8, 8, 8, 1, 8, 8, 8) |
                          __builtin_shufflevector(s1, z, 8, 0, 8, 8, 8, 1, 8, 8) |
                          __builtin_shufflevector(s2, z, 8, 8, 0, 8, 8, 8, 1, 8) | (LoadU<VT>(o + 0) & keep));
        StoreU(o + 8, __builtin_shufflevector(s0, z, 2, 8, 8, 8, 3, 8, 8, 8) |
                          __builtin_shufflevector(s1, z, 8, 2, 8, 8, 8, 3, 8, 8) |
                          __builtin_shufflevector(s2, z, 8, 8, 2, 8, 8, 8, 3, 8) | (LoadU<VT>(o + 8) & keep));
        StoreU(o + 16, __builtin_shufflevector(s0, z, 4, 8, 8, 8, 5, 8, 8, 8) |
                           __builtin_shufflevector(s1, z, 8, 4, 8, 8, 8, 5, 8, 8) |
                           __builtin_shufflevector(s2, z, 8, 8, 4, 8, 8, 8, 5, 8) |
                           (LoadU<VT>(o + 16) & keep));
        StoreU(o + 24, __builtin_shufflevector(s0, z, 6, 8, 8, 8, 7, 8, 8, 8) |
                           __builtin_shufflevector(s1, z, 8, 6, 8, 8, 8, 7, 8, 8) |
                           __builtin_shufflevector(s2, z, 8, 8, 6, 8, 8, 8, 7, 8) |
                           (LoadU<VT>(o + 24) & keep));
    }
};

// Wider vectors: two stores of the halves.
template <unsigned P>
struct PixelStore<uint8_t, 32, P> {
    using VT = Lanes<uint8_t, 32>::VT;
    static ZECAM_INLINE void store(const VT& s0, const VT& s1, const VT& s2, uint8_t* o) {
#define ZECAM_LO(v) __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)
#define ZECAM_HI(v)                                                                                          \
    __builtin_shufflevector(v, v, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31)
        PixelStore<uint8_t, 16, P>::store(ZECAM_LO(s0), ZECAM_LO(s1), ZECAM_LO(s2), o);
        PixelStore<uint8_t, 16, P>::store(ZECAM_HI(s0), ZECAM_HI(s1), ZECAM_HI(s2), o + 16 * P);
#undef ZECAM_LO
#undef ZECAM_HI
    }
};

template <unsigned P>
struct PixelStore<uint16_t, 16, P> {
    using VT = Lanes<uint16_t, 16>::VT;
    static ZECAM_INLINE void store(const VT& s0, const VT& s1, const VT& s2, uint16_t* o) {
#define ZECAM_LO(v) __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7)
#define ZECAM_HI(v) __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15)
        PixelStore<uint16_t, 8, P>::store(ZECAM_LO(s0), ZECAM_LO(s1), ZECAM_LO(s2), o);
        PixelStore<uint16_t, 8, P>::store(ZECAM_HI(s0), ZECAM_HI(s1), ZECAM_HI(s2), o + 8 * P);
#undef ZECAM_LO
#undef ZECAM_HI
    }
};

// 32 byte lanes where 32-byte byte shuffles work within each 16-byte half (AVX2): one shuffle per plane
// and output vector serves two groups of 16 pixels at once.
template <unsigned P>
struct PixelStoreInLane;

template <>
struct PixelStoreInLane<3> {
    using T = uint8_t;
    using VT = Lanes<T, 32>::VT;
    using VH = Lanes<T, 16>::VT;
    static ZECAM_INLINE void store(const VT& s0, const VT& s1, const VT& s2, T* o) {
        const VT z = {};
        const VT v0 =
            __builtin_shufflevector(s0, z, 0, 32, 32, 1, 32, 32, 2, 32, 32, 3, 32, 32, 4, 32, 32, 5, 16, 32,
                                    32, 17, 32, 32, 18, 32, 32, 19, 32, 32, 20, 32, 32, 21) |
            __builtin_shufflevector(s1, z, 32, 0, 32, 32, 1, 32, 32, 2, 32, 32, 3, 32, 32, 4, 32, 32, 32, 16,
                                    32, 32, 17, 32, 32, 18, 32, 32, 19, 32, 32, 20, 32, 32) |
            __builtin_shufflevector(s2, z, 32, 32, 0, 32, 32, 1, 32, 32, 2, 32, 32, 3, 32, 32, 4, 32, 32, 32,
                                    16, 32, 32, 17, 32, 32, 18, 32, 32, 19, 32, 32, 20, 32);
        const VT v1 =
            __builtin_shufflevector(s0, z, 32, 32, 6, 32, 32, 7, 32, 32, 8, 32, 32, 9, 32, 32, 10, 32, 32, 32,
                                    22, 32, 32, 23, 32, 32, 24, 32, 32, 25, 32, 32, 26, 32) |
            __builtin_shufflevector(s1, z, 5, 32, 32, 6, 32, 32, 7, 32, 32, 8, 32, 32, 9, 32, 32, 10, 21, 32,
                                    32, 22, 32, 32, 23, 32, 32, 24, 32, 32, 25, 32, 32, 26) |
            __builtin_shufflevector(s2, z, 32, 5, 32, 32, 6, 32, 32, 7, 32, 32, 8, 32, 32, 9, 32, 32, 32, 21,
                                    32, 32, 22, 32, 32, 23, 32, 32, 24, 32, 32, 25, 32, 32);
        const VT v2 =
            __builtin_shufflevector(s0, z, 32, 11, 32, 32, 12, 32, 32, 13, 32, 32, 14, 32, 32, 15, 32, 32, 32,
                                    27, 32, 32, 28, 32, 32, 29, 32, 32, 30, 32, 32, 31, 32, 32) |
            __builtin_shufflevector(s1, z, 32, 32, 11, 32, 32, 12, 32, 32, 13, 32, 32, 14, 32, 32, 15, 32, 32,
                                    32, 27, 32, 32, 28, 32, 32, 29, 32, 32, 30, 32, 32, 31, 32) |
            __builtin_shufflevector(s2, z, 10, 32, 32, 11, 32, 32, 12, 32, 32, 13, 32, 32, 14, 32, 32, 15, 26,
                                    32, 32, 27, 32, 32, 28, 32, 32, 29, 32, 32, 30, 32, 32, 31);
        // Lane 0 holds the output of pixels 0..15, lane 1 that of pixels 16..31.
        StoreU(o + 0,
               VH(__builtin_shufflevector(v0, v0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)));
        StoreU(o + 16,
               VH(__builtin_shufflevector(v1, v1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)));
        StoreU(o + 32,
               VH(__builtin_shufflevector(v2, v2, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)));
        StoreU(o + 48, VH(__builtin_shufflevector(v0, v0, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
                                                  29, 30, 31)));
        StoreU(o + 64, VH(__builtin_shufflevector(v1, v1, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
                                                  29, 30, 31)));
        StoreU(o + 80, VH(__builtin_shufflevector(v2, v2, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
                                                  29, 30, 31)));
    }
};

template <>
struct PixelStoreInLane<4> {
    using T = uint8_t;
    using VT = Lanes<T, 32>::VT;
    using VH = Lanes<T, 16>::VT;
    static ZECAM_INLINE void store(const VT& s0, const VT& s1, const VT& s2, T* o) {
        const VT z = {};
        constexpr T k = T(~T(0));
        const VH keep = {0, 0, 0, k, 0, 0, 0, k, 0, 0, 0, k, 0, 0, 0, k};
        const VT v0 =
            __builtin_shufflevector(s0, z, 0, 32, 32, 32, 1, 32, 32, 32, 2, 32, 32, 32, 3, 32, 32, 32, 16, 32,
                                    32, 32, 17, 32, 32, 32, 18, 32, 32, 32, 19, 32, 32, 32) |
            __builtin_shufflevector(s1, z, 32, 0, 32, 32, 32, 1, 32, 32, 32, 2, 32, 32, 32, 3, 32, 32, 32, 16,
                                    32, 32, 32, 17, 32, 32, 32, 18, 32, 32, 32, 19, 32, 32) |
            __builtin_shufflevector(s2, z, 32, 32, 0, 32, 32, 32, 1, 32, 32, 32, 2, 32, 32, 32, 3, 32, 32, 32,
                                    16, 32, 32, 32, 17, 32, 32, 32, 18, 32, 32, 32, 19, 32);
        const VT v1 =
            __builtin_shufflevector(s0, z, 4, 32, 32, 32, 5, 32, 32, 32, 6, 32, 32, 32, 7, 32, 32, 32, 20, 32,
                                    32, 32, 21, 32, 32, 32, 22, 32, 32, 32, 23, 32, 32, 32) |
            __builtin_shufflevector(s1, z, 32, 4, 32, 32, 32, 5, 32, 32, 32, 6, 32, 32, 32, 7, 32, 32, 32, 20,
                                    32, 32, 32, 21, 32, 32, 32, 22, 32, 32, 32, 23, 32, 32) |
            __builtin_shufflevector(s2, z, 32, 32, 4, 32, 32, 32, 5, 32, 32, 32, 6, 32, 32, 32, 7, 32, 32, 32,
                                    20, 32, 32, 32, 21, 32, 32, 32, 22, 32, 32, 32, 23, 32);
        const VT v2 =
            __builtin_shufflevector(s0, z, 8, 32, 32, 32, 9, 32, 32, 32, 10, 32, 32, 32, 11, 32, 32, 32, 24,
                                    32, 32, 32, 25, 32, 32, 32, 26, 32, 32, 32, 27, 32, 32, 32) |
            __builtin_shufflevector(s1, z, 32, 8, 32, 32, 32, 9, 32, 32, 32, 10, 32, 32, 32, 11, 32, 32, 32,
                                    24, 32, 32, 32, 25, 32, 32, 32, 26, 32, 32, 32, 27, 32, 32) |
            __builtin_shufflevector(s2, z, 32, 32, 8, 32, 32, 32, 9, 32, 32, 32, 10, 32, 32, 32, 11, 32, 32,
                                    32, 24, 32, 32, 32, 25, 32, 32, 32, 26, 32, 32, 32, 27, 32);
        const VT v3 =
            __builtin_shufflevector(s0, z, 12, 32, 32, 32, 13, 32, 32, 32, 14, 32, 32, 32, 15, 32, 32, 32, 28,
                                    32, 32, 32, 29, 32, 32, 32, 30, 32, 32, 32, 31, 32, 32, 32) |
            __builtin_shufflevector(s1, z, 32, 12, 32, 32, 32, 13, 32, 32, 32, 14, 32, 32, 32, 15, 32, 32, 32,
                                    28, 32, 32, 32, 29, 32, 32, 32, 30, 32, 32, 32, 31, 32, 32) |
            __builtin_shufflevector(s2, z, 32, 32, 12, 32, 32, 32, 13, 32, 32, 32, 14, 32, 32, 32, 15, 32, 32,
                                    32, 28, 32, 32, 32, 29, 32, 32, 32, 30, 32, 32, 32, 31, 32);
        // Lane 0 holds the output of pixels 0..15, lane 1 that of pixels 16..31.
        StoreU(o + 0,
               VH(__builtin_shufflevector(v0, v0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)) |
                   (LoadU<VH>(o + 0) & keep));
        StoreU(o + 16,
               VH(__builtin_shufflevector(v1, v1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)) |
                   (LoadU<VH>(o + 16) & keep));
        StoreU(o + 32,
               VH(__builtin_shufflevector(v2, v2, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)) |
                   (LoadU<VH>(o + 32) & keep));
        StoreU(o + 48,
               VH(__builtin_shufflevector(v3, v3, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)) |
                   (LoadU<VH>(o + 48) & keep));
        StoreU(o + 64, VH(__builtin_shufflevector(v0, v0, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
                                                  29, 30, 31)) |
                           (LoadU<VH>(o + 64) & keep));
        StoreU(o + 80, VH(__builtin_shufflevector(v1, v1, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
                                                  29, 30, 31)) |
                           (LoadU<VH>(o + 80) & keep));
        StoreU(o + 96, VH(__builtin_shufflevector(v2, v2, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
                                                  29, 30, 31)) |
                           (LoadU<VH>(o + 96) & keep));
        StoreU(o + 112, VH(__builtin_shufflevector(v3, v3, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
                                                   29, 30, 31)) |
                            (LoadU<VH>(o + 112) & keep));
    }
};

// The interior rows of an output this large fetch the lines they are about to write: without, each row's
// stores wait for their lines from the outer caches or memory (the processor's own prefetch starts late on
// every row, the rows being short runs that go bottom-up through memory). A 1080p output of 6 MB took a
// tenth longer without at 16 MB, the earlier bound; one that stays in the inner caches only pays for the
// fetches.
constexpr size_t kPrefetchBytes = size_t(1) << 20;
// How far ahead of its stores a row fetches, and how many lines of the next row it fetches before
// starting the current one.
constexpr size_t kOutputAhead = 2048;
constexpr int kRowStartLines = 16;

ZECAM_INLINE void PrefetchLines(const char* p, int lines) {
    for (int k = 0; k < lines; ++k) __builtin_prefetch(p + 64 * k, 1, 3);
}

// One interior pixel, the plain form (row tails and unusual channel tables). u, c, d are the rows above,
// at and below; green pixels average their own sample with the upper-left green, colour pixels take
// their own sample and the truncated means of their four orthogonal (green) and four diagonal (other
// colour) neighbours; a green pixel's other colours are the means of its left/right and up/down pairs.
template <typename T>
ZECAM_INLINE void InteriorPixel(const T* u, const T* c, const T* d, int x, bool green, unsigned iX,
                                unsigned iG, unsigned iY, T* px) {
    const uint32_t V = uint32_t(u[x]) + d[x];
    const uint32_t H = uint32_t(c[x - 1]) + c[x + 1];
    if (green) {
        px[iG] = T((uint32_t(c[x]) + u[x - 1]) >> 1);
        px[iX] = T(H >> 1);
        px[iY] = T(V >> 1);
    } else {
        px[iX] = c[x];
        px[iG] = T((V + H) >> 2);
        px[iY] = T((uint32_t(u[x - 1]) + u[x + 1] + d[x - 1] + d[x + 1]) >> 2);
    }
}

// L pixels per step from column x (even) on: every lane computes both the green-site and the
// colour-site results in its own sample width (means without widening) and the lane's parity picks
// one, so all loads are contiguous.
template <typename T, int L, unsigned P, bool GreenFirst, bool XFirst, bool InLane>
ZECAM_INLINE void InteriorRowVec(const T* u, const T* c, const T* d, int x, int n, T* o, bool warm) {
    using VT = typename Lanes<T, L>::VT;
    VT even;
    for (int k = 0; k < L; ++k) even[k] = (k % 2 == 0) ? T(~T(0)) : T(0);
    const VT gm = GreenFirst ? even : ~even; // lanes of green sites
    for (int i = 0; i + L <= n; i += L, x += L, o += L * P) {
        // Lines of output a step writes, fetched that far ahead.
        if (warm)
            PrefetchLines(reinterpret_cast<const char*>(o) + kOutputAhead, (L * P * sizeof(T) + 63) / 64);
        const VT um = LoadU<VT>(u + x - 1), u0 = LoadU<VT>(u + x), up = LoadU<VT>(u + x + 1);
        const VT cm = LoadU<VT>(c + x - 1), c0 = LoadU<VT>(c + x), cp = LoadU<VT>(c + x + 1);
        const VT dm = LoadU<VT>(d + x - 1), d0 = LoadU<VT>(d + x), dp = LoadU<VT>(d + x + 1);
        const VT X = (AvgFloor(cm, cp) & gm) | (c0 & ~gm);
        const VT G = (AvgFloor(c0, um) & gm) | (AvgFloor4(u0, d0, cm, cp) & ~gm);
        const VT Y = (AvgFloor(u0, d0) & gm) | (AvgFloor4(um, up, dm, dp) & ~gm);
        const VT& s0 = XFirst ? X : Y;
        const VT& s2 = XFirst ? Y : X;
        if constexpr (InLane && sizeof(T) == 1 && L == 32)
            PixelStoreInLane<P>::store(s0, G, s2, o);
        else
            PixelStore<T, L, P>::store(s0, G, s2, o);
    }
}

template <typename T, int L, unsigned P, bool InLane>
ZECAM_INLINE void InteriorRow(const T* u, const T* c, const T* d, int n, bool greenFirst, bool xFirst, T* o,
                              bool warm) {
    // Columns 2 .. 2 + n - 1; o points at the output pixel of column 2.
    if (greenFirst) {
        if (xFirst)
            InteriorRowVec<T, L, P, true, true, InLane>(u, c, d, 2, n, o, warm);
        else
            InteriorRowVec<T, L, P, true, false, InLane>(u, c, d, 2, n, o, warm);
    } else {
        if (xFirst)
            InteriorRowVec<T, L, P, false, true, InLane>(u, c, d, 2, n, o, warm);
        else
            InteriorRowVec<T, L, P, false, false, InLane>(u, c, d, 2, n, o, warm);
    }
}

#if ZECAM_DEMOSAIC_AVX512
#define ZECAM_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))
#define ZECAM_AVX512_INLINE ZECAM_AVX512 inline __attribute__((always_inline))

// The 64-byte build of the interior row: the same means as InteriorRowVec (floor((a + b) / 2) as the
// rounded-up mean less the dropped half), lanes picked by mask registers, the three sample planes
// interleaved by two-source permutes, and the row's last partial vector done with masked loads and
// stores (masked-off lanes never touch memory), so that no pixel of the row is left to the plain form.
template <typename T>
struct Wide;

template <>
struct Wide<uint8_t> {
    static constexpr int kLanes = 64;
    using Mask = __mmask64;
    static ZECAM_AVX512_INLINE __m512i load(const uint8_t* p, Mask k) {
        return _mm512_maskz_loadu_epi8(k, p);
    }
    static ZECAM_AVX512_INLINE void store(uint8_t* p, Mask k, __m512i v) { _mm512_mask_storeu_epi8(p, k, v); }
    static ZECAM_AVX512_INLINE __m512i avg(__m512i a, __m512i b) { return _mm512_avg_epu8(a, b); }
    static ZECAM_AVX512_INLINE __m512i sub(__m512i a, __m512i b) { return _mm512_sub_epi8(a, b); }
    static ZECAM_AVX512_INLINE __m512i add(__m512i a, __m512i b) { return _mm512_add_epi8(a, b); }
    static ZECAM_AVX512_INLINE __m512i one() { return _mm512_set1_epi8(1); }
    static ZECAM_AVX512_INLINE __m512i blend(Mask k, __m512i a, __m512i b) {
        return _mm512_mask_blend_epi8(k, a, b);
    }
    static ZECAM_AVX512_INLINE __m512i permute(__m512i a, __m512i index, __m512i b) {
        return _mm512_permutex2var_epi8(a, index, b);
    }
    static constexpr Mask kEven = 0x5555555555555555ull;
    static ZECAM_AVX512_INLINE Mask first(int n) {
        return n >= 64 ? ~Mask(0) : n <= 0 ? Mask(0) : (Mask(1) << n) - 1;
    }
};

template <>
struct Wide<uint16_t> {
    static constexpr int kLanes = 32;
    using Mask = __mmask32;
    static ZECAM_AVX512_INLINE __m512i load(const uint16_t* p, Mask k) {
        return _mm512_maskz_loadu_epi16(k, p);
    }
    static ZECAM_AVX512_INLINE void store(uint16_t* p, Mask k, __m512i v) {
        _mm512_mask_storeu_epi16(p, k, v);
    }
    static ZECAM_AVX512_INLINE __m512i avg(__m512i a, __m512i b) { return _mm512_avg_epu16(a, b); }
    static ZECAM_AVX512_INLINE __m512i sub(__m512i a, __m512i b) { return _mm512_sub_epi16(a, b); }
    static ZECAM_AVX512_INLINE __m512i add(__m512i a, __m512i b) { return _mm512_add_epi16(a, b); }
    static ZECAM_AVX512_INLINE __m512i one() { return _mm512_set1_epi16(1); }
    static ZECAM_AVX512_INLINE __m512i blend(Mask k, __m512i a, __m512i b) {
        return _mm512_mask_blend_epi16(k, a, b);
    }
    static ZECAM_AVX512_INLINE __m512i permute(__m512i a, __m512i index, __m512i b) {
        return _mm512_permutex2var_epi16(a, index, b);
    }
    static constexpr Mask kEven = 0x55555555u;
    static ZECAM_AVX512_INLINE Mask first(int n) {
        return n >= 32 ? ~Mask(0) : n <= 0 ? Mask(0) : (Mask(1) << n) - 1;
    }
};

// Permute indices of P-sample pixels from three planes of L lanes: output vector v takes planes 0 and 1
// first (lanes L.. of the pair are plane 1), then plane 2 into its place; a fourth sample is never
// stored.
template <typename T, unsigned P>
struct InterleaveIndex {
    static constexpr int L = Wide<T>::kLanes;
    T first[P][L] = {}, second[P][L] = {};
    constexpr InterleaveIndex() {
        for (unsigned v = 0; v < P; ++v)
            for (int j = 0; j < L; ++j) {
                const unsigned lane = v * L + unsigned(j), pixel = lane / P, k = lane % P;
                first[v][j] = T(k == 1 ? L + pixel : pixel);
                second[v][j] = T(k == 2 ? L + pixel : unsigned(j));
            }
    }
};

// A whole vector from p, or the lanes of k (the others zero).
template <typename T>
ZECAM_AVX512_INLINE __m512i LoadWide(const T* p, bool whole, typename Wide<T>::Mask k) {
    return whole ? _mm512_loadu_si512(p) : Wide<T>::load(p, k);
}

template <typename T>
ZECAM_AVX512_INLINE __m512i AvgFloorWide(__m512i a, __m512i b) {
    using W = Wide<T>;
    return W::sub(W::avg(a, b), _mm512_and_si512(_mm512_xor_si512(a, b), W::one()));
}
// As AvgFloor4: the mean of the pair means plus one where both pairs and the means all dropped a half.
template <typename T>
ZECAM_AVX512_INLINE __m512i AvgFloor4Wide(__m512i a, __m512i b, __m512i c, __m512i d) {
    using W = Wide<T>;
    const __m512i h1 = AvgFloorWide<T>(a, b), h2 = AvgFloorWide<T>(c, d);
    const __m512i odd = _mm512_and_si512(_mm512_and_si512(_mm512_xor_si512(a, b), _mm512_xor_si512(c, d)),
                                         _mm512_and_si512(_mm512_xor_si512(h1, h2), W::one()));
    return W::add(AvgFloorWide<T>(h1, h2), odd);
}

// Columns 2 .. 2 + n - 1 of one row, o at the output pixel of column 2; warm as in InteriorRowVec.
template <typename T, unsigned P>
ZECAM_AVX512 void InteriorRowWide(const T* u, const T* c, const T* d, int n, bool greenFirst, bool xFirst,
                                  T* o, const T* next, bool warm) {
    using W = Wide<T>;
    using Mask = typename W::Mask;
    constexpr int L = W::kLanes;
    static constexpr InterleaveIndex<T, P> kIndex{};
    __m512i first[P], second[P];
    for (unsigned v = 0; v < P; ++v) {
        first[v] = _mm512_loadu_si512(kIndex.first[v]);
        second[v] = _mm512_loadu_si512(kIndex.second[v]);
    }
    // Lanes of green sites; with four samples the fourth of each pixel is left as it is.
    const Mask gm = greenFirst ? W::kEven : Mask(~W::kEven);
    const Mask samples = P == 4 ? Mask(~Mask(0) / 15 * 7) : ~Mask(0);
    for (int x = 2, i = 0; i < n; i += L, x += L, o += L * P) {
        // Whole steps with plain loads and stores: the masked forms are much slower on some processors.
        const bool whole = n - i >= L;
        const Mask k = W::first(n - i);
        if (next) _mm_prefetch(reinterpret_cast<const char*>(next + x), _MM_HINT_T0);
        if (warm) PrefetchLines(reinterpret_cast<const char*>(o) + kOutputAhead, int(L * P * sizeof(T) / 64));
        const __m512i um = LoadWide(u + x - 1, whole, k), u0 = LoadWide(u + x, whole, k);
        const __m512i up = LoadWide(u + x + 1, whole, k), cm = LoadWide(c + x - 1, whole, k);
        const __m512i c0 = LoadWide(c + x, whole, k), cp = LoadWide(c + x + 1, whole, k);
        const __m512i dm = LoadWide(d + x - 1, whole, k), d0 = LoadWide(d + x, whole, k);
        const __m512i dp = LoadWide(d + x + 1, whole, k);
        const __m512i X = W::blend(gm, c0, AvgFloorWide<T>(cm, cp));
        const __m512i G = W::blend(gm, AvgFloor4Wide<T>(u0, d0, cm, cp), AvgFloorWide<T>(c0, um));
        const __m512i Y = W::blend(gm, AvgFloor4Wide<T>(um, up, dm, dp), AvgFloorWide<T>(u0, d0));
        const __m512i s0 = xFirst ? X : Y, s2 = xFirst ? Y : X;
        const int outLanes = (n - i) * int(P);
        for (unsigned v = 0; v < P; ++v) {
            const __m512i pair = W::permute(s0, first[v], G);
            const __m512i pixels = W::permute(pair, second[v], s2);
            if (!whole)
                W::store(o + v * L, W::first(outLanes - int(v) * L) & samples, pixels);
            else if (P == 3)
                _mm512_storeu_si512(o + v * L, pixels);
            else // the fourth samples as they were
                _mm512_storeu_si512(o + v * L, W::blend(samples, _mm512_loadu_si512(o + v * L), pixels));
        }
    }
}
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The 8-bit matrix rows' bilinear step on 16-bit words: the words of the even (E) and odd (O) pixels of
// each plane from column x on, in vectors W of 16-bit lanes (8 of them in the SSSE3 rows, 16 in the AVX2
// ones; the same operations build to each set's instructions). Every sum of two or four samples is exact
// in its lane, and each mean rounds down as the plain formula does.
template <typename W, bool GreenFirst>
inline __attribute__((always_inline)) void PlaneWords8(const uint8_t* u, const uint8_t* c, const uint8_t* d,
                                                       int x, W& XE, W& XO, W& GE, W& GO, W& YE, W& YO) {
    W ua, ub, ca, cb, da, db;
    std::memcpy(&ua, u + x - 1, sizeof ua);
    std::memcpy(&ub, u + x + 1, sizeof ub);
    std::memcpy(&ca, c + x - 1, sizeof ca);
    std::memcpy(&cb, c + x + 1, sizeof cb);
    std::memcpy(&da, d + x - 1, sizeof da);
    std::memcpy(&db, d + x + 1, sizeof db);
    const W lo = W{} + uint16_t(0x00FF);
    const W cAe = ca & lo, cAo = ca >> 8, cBe = cb & lo, cBo = cb >> 8;
    const W uAe = ua & lo, uAo = ua >> 8, uBe = ub & lo;
    const W dAo = da >> 8, dBe = db & lo;
    if constexpr (GreenFirst) {
        // Even lanes green, odd lanes the row's colour.
        const W vE = uAo + dAo, vO = (ub >> 8) + (db >> 8);
        GE = (cAo + uAe) >> 1;
        XE = (cAe + cBe) >> 1;
        GO = ((uBe + dBe) + (cAo + cBo)) >> 2;
        YO = (vE + vO) >> 2;
        XO = cBe;
        YE = vE >> 1;
    } else {
        // Even lanes the row's colour, odd lanes green.
        const W vO = uBe + dBe;
        GE = ((uAo + dAo) + (cAe + cBe)) >> 2;
        YE = ((uAe + (da & lo)) + vO) >> 2;
        GO = (cBe + uAo) >> 1;
        XO = (cAo + cBo) >> 1;
        XE = cAo;
        YO = vO >> 1;
    }
}

// The step's planes in output order, for the even (e) and odd (o) pixels: sample 0, green, sample 2 as
// 16-bit words in vectors V (the set's own type for W), for the set's colour matrix to take in the order M
// gives (red first or last).
template <typename W, typename V, bool GreenFirst, bool XFirst>
inline __attribute__((always_inline)) void OutputPlanes8(const uint8_t* u, const uint8_t* c, const uint8_t* d,
                                                         int x, V (&e)[3], V (&o)[3]) {
    W xe, xo, ge, go, ye, yo;
    PlaneWords8<W, GreenFirst>(u, c, d, x, xe, xo, ge, go, ye, yo);
    e[0] = V(XFirst ? xe : ye);
    e[1] = V(ge);
    e[2] = V(XFirst ? ye : xe);
    o[0] = V(XFirst ? xo : yo);
    o[1] = V(go);
    o[2] = V(XFirst ? yo : xo);
}
#endif

#if ZECAM_DEMOSAIC_AVX512
// The interior rows with AVX2 intrinsics: the means come from the processor's rounding-up average less
// the dropped half (one instruction fewer than the shifts of AvgFloor), the means of four share their pair
// means with the green sites' means of two, and the lanes' parity picks a result with one byte blend.
#define ZECAM_AVX2_INLINE __attribute__((target("avx2"))) inline __attribute__((always_inline))

template <typename T>
struct Avx2Lanes;
template <>
struct Avx2Lanes<uint8_t> {
    static ZECAM_AVX2_INLINE __m256i avg(__m256i a, __m256i b) { return _mm256_avg_epu8(a, b); }
    static ZECAM_AVX2_INLINE __m256i sub(__m256i a, __m256i b) { return _mm256_sub_epi8(a, b); }
    static ZECAM_AVX2_INLINE __m256i one() { return _mm256_set1_epi8(1); }
    static ZECAM_AVX2_INLINE __m256i even() { return _mm256_set1_epi16(0x00FF); }
};
template <>
struct Avx2Lanes<uint16_t> {
    static ZECAM_AVX2_INLINE __m256i avg(__m256i a, __m256i b) { return _mm256_avg_epu16(a, b); }
    static ZECAM_AVX2_INLINE __m256i sub(__m256i a, __m256i b) { return _mm256_sub_epi16(a, b); }
    static ZECAM_AVX2_INLINE __m256i one() { return _mm256_set1_epi16(1); }
    static ZECAM_AVX2_INLINE __m256i even() { return _mm256_set1_epi32(0x0000FFFF); }
};

// floor((a + b) / 2) given x = a ^ b (its low bit is the half the rounding average adds).
template <typename T>
ZECAM_AVX2_INLINE __m256i AvgFloorAvx2(__m256i a, __m256i b, __m256i x, __m256i one) {
    using V = Avx2Lanes<T>;
    return V::sub(V::avg(a, b), _mm256_and_si256(x, one));
}
// floor((a + b + c + d) / 4) from h1 = floor((a + b) / 2), h2 = floor((c + d) / 2) and the dropped halves'
// bits x1 = a ^ b, x2 = c ^ d: with both halves dropped it is the rounding average of h1 and h2, else
// their floor average.
template <typename T>
ZECAM_AVX2_INLINE __m256i AvgFloor4Avx2(__m256i h1, __m256i h2, __m256i x1, __m256i x2, __m256i one) {
    using V = Avx2Lanes<T>;
    const __m256i odd = _mm256_andnot_si256(_mm256_and_si256(x1, x2), _mm256_xor_si256(h1, h2));
    return V::sub(V::avg(h1, h2), _mm256_and_si256(odd, one));
}

template <typename T>
ZECAM_AVX2_INLINE __m256i LoadAvx2(const T* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Byte shuffles of the 16-bit AVX2 store: 16 pixels whose planes hold pixels 0..7 in the low 16-byte lane
// and 8..15 in the high one. Output block k of each lane (8 samples: block k of pixels 0..7, block k of
// pixels 8..15) ORs one shuffle of each plane; mask[k][s] takes plane s's samples of that block (byte
// index -128 gives 0). A fourth sample is left out and kept from the output.
template <unsigned P>
struct WordStoreMasks {
    alignas(32) int8_t mask[P][3][32];
    constexpr WordStoreMasks() : mask() {
        for (unsigned k = 0; k < P; ++k)
            for (unsigned s = 0; s < 3; ++s)
                for (unsigned b = 0; b < 32; ++b) {
                    const unsigned word = 8 * k + (b % 16) / 2, pixel = word / P, sample = word % P;
                    mask[k][s][b] = sample == s ? int8_t(2 * pixel + b % 2) : int8_t(-128);
                }
    }
};

template <unsigned P>
__attribute__((target("avx2"))) inline __attribute__((always_inline)) void
StoreWordsAvx2(__m256i s0, __m256i s1, __m256i s2, uint16_t* o) {
    static constexpr WordStoreMasks<P> kMasks{};
    const __m256i keep = _mm256_set1_epi64x(int64_t(0xFFFF000000000000ull));
    __m256i blocks[P];
#pragma GCC unroll 4
    for (unsigned k = 0; k < P; ++k) {
        const auto* m = kMasks.mask[k];
        blocks[k] = _mm256_or_si256(
            _mm256_or_si256(
                _mm256_shuffle_epi8(s0, _mm256_load_si256(reinterpret_cast<const __m256i*>(m[0]))),
                _mm256_shuffle_epi8(s1, _mm256_load_si256(reinterpret_cast<const __m256i*>(m[1])))),
            _mm256_shuffle_epi8(s2, _mm256_load_si256(reinterpret_cast<const __m256i*>(m[2]))));
    }
    if constexpr (P == 3) {
        // Words 0-15, 16-31 and 32-47 as whole vectors: the blocks' lanes in output order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o),
                            _mm256_permute2x128_si256(blocks[0], blocks[1], 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 16),
                            _mm256_permute2x128_si256(blocks[2], blocks[0], 0x30));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32),
                            _mm256_permute2x128_si256(blocks[1], blocks[2], 0x31));
        return;
    }
#pragma GCC unroll 4
    for (unsigned k = 0; k < P; ++k) {
        __m256i v = blocks[k];
        uint16_t* lo = o + 8 * k;
        uint16_t* hi = o + 8 * P + 8 * k;
        if constexpr (P == 4) {
            const __m256i old = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(hi),
                                                    reinterpret_cast<const __m128i*>(lo));
            v = _mm256_or_si256(v, _mm256_and_si256(old, keep));
        }
        _mm256_storeu2_m128i(reinterpret_cast<__m128i*>(hi), reinterpret_cast<__m128i*>(lo), v);
    }
}

// The colour matrix on 32 pixels of byte planes r, g, b (in place): each pixel's (red, green) and (blue, 0)
// widened into 16-bit pairs, two multiply-adds against the coefficients in 16384ths summed in 32 bits and
// shifted by 14, and the saturating packs (which undo the widening's order) clamp to 0 .. 255, as the
// plain formula does. rg[k] and bz[k] hold output k's coefficient pairs (c[3k], c[3k + 1]) and (c[3k + 2],
// 0).
ZECAM_AVX2_INLINE void MatrixPlanesAvx2(__m256i& r, __m256i& g, __m256i& b, const __m256i rg[3],
                                        const __m256i bz[3]) {
    const __m256i z = _mm256_setzero_si256();
    const __m256i rgLo = _mm256_unpacklo_epi8(r, g), rgHi = _mm256_unpackhi_epi8(r, g);
    const __m256i bLo = _mm256_unpacklo_epi8(b, z), bHi = _mm256_unpackhi_epi8(b, z);
    const __m256i pairRG[4] = {_mm256_unpacklo_epi8(rgLo, z), _mm256_unpackhi_epi8(rgLo, z),
                               _mm256_unpacklo_epi8(rgHi, z), _mm256_unpackhi_epi8(rgHi, z)};
    const __m256i pairB[4] = {_mm256_unpacklo_epi16(bLo, z), _mm256_unpackhi_epi16(bLo, z),
                              _mm256_unpacklo_epi16(bHi, z), _mm256_unpackhi_epi16(bHi, z)};
    __m256i out[3];
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
        __m256i o[4];
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j)
            o[j] = _mm256_srai_epi32(
                _mm256_add_epi32(_mm256_madd_epi16(pairRG[j], rg[k]), _mm256_madd_epi16(pairB[j], bz[k])),
                14);
        out[k] = _mm256_packus_epi16(_mm256_packs_epi32(o[0], o[1]), _mm256_packs_epi32(o[2], o[3]));
    }
    r = out[0];
    g = out[1];
    b = out[2];
}

// The same on 16 pixels of 16-bit planes: each pixel's (red, green) and (blue, 0) as pairs of words, the
// multiply-adds taking samples (below 32768) and coefficients as signed words, the unsigned saturating
// pack (which undoes the pairing's order) and the minimum with top limit to 0 .. maxV, as the plain
// formula does.
ZECAM_AVX2_INLINE void MatrixPlanes16Avx2(__m256i& r, __m256i& g, __m256i& b, const __m256i rg[3],
                                          const __m256i bz[3], __m256i top) {
    const __m256i z = _mm256_setzero_si256();
    const __m256i pairRG[2] = {_mm256_unpacklo_epi16(r, g), _mm256_unpackhi_epi16(r, g)};
    const __m256i pairB[2] = {_mm256_unpacklo_epi16(b, z), _mm256_unpackhi_epi16(b, z)};
    __m256i out[3];
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
        __m256i o[2];
#pragma GCC unroll 2
        for (int j = 0; j < 2; ++j)
            o[j] = _mm256_srai_epi32(
                _mm256_add_epi32(_mm256_madd_epi16(pairRG[j], rg[k]), _mm256_madd_epi16(pairB[j], bz[k])),
                14);
        out[k] = _mm256_min_epu16(_mm256_packus_epi32(o[0], o[1]), top);
    }
    r = out[0];
    g = out[1];
    b = out[2];
}

// n pixels (a multiple of the lanes) from column 2 on, o at the output pixel of column 2; warm as in
// InteriorRowVec.
// M (three samples per pixel): 0 none, 1 the colour matrix (MatrixPlanesAvx2, at 16 bits
// MatrixPlanes16Avx2 limited to maxV) on every pixel before it is stored with red the first output sample,
// 2 the same with blue first. A template parameter, so that the planes stay in registers.
template <typename T, unsigned P, int M = 0>
__attribute__((target("avx2"))) void InteriorRowAvx2(const T* u, const T* c, const T* d, int n,
                                                     bool greenFirst, bool xFirst, T* o, bool warm,
                                                     const int32_t* matrix = nullptr, int32_t maxV = 0) {
    static_assert(M == 0 || P == 3, "the matrix takes three-sample pixels");
    __m256i rg[3] = {}, bz[3] = {};
    if constexpr (M != 0)
        for (int k = 0; k < 3; ++k) {
            rg[k] = _mm256_set1_epi32(
                int32_t((uint32_t(matrix[3 * k + 1]) << 16) | (uint32_t(matrix[3 * k]) & 0xFFFF)));
            bz[k] = _mm256_set1_epi32(int32_t(uint32_t(matrix[3 * k + 2]) & 0xFFFF));
        }
    const __m256i top = _mm256_set1_epi16(int16_t(maxV));
    using V = Avx2Lanes<T>;
    constexpr int L = int(32 / sizeof(T));
    using VT = typename Lanes<T, L>::VT;
    const __m256i one = V::one();
    const __m256i gm = greenFirst ? V::even() : _mm256_xor_si256(V::even(), _mm256_set1_epi8(-1));
    for (int i = 0, x = 2; i + L <= n; i += L, x += L, o += L * P) {
        if (warm)
            PrefetchLines(reinterpret_cast<const char*>(o) + kOutputAhead, (L * P * sizeof(T) + 63) / 64);
        const __m256i um = LoadAvx2(u + x - 1), u0 = LoadAvx2(u + x), up = LoadAvx2(u + x + 1);
        const __m256i cm = LoadAvx2(c + x - 1), c0 = LoadAvx2(c + x), cp = LoadAvx2(c + x + 1);
        const __m256i dm = LoadAvx2(d + x - 1), d0 = LoadAvx2(d + x), dp = LoadAvx2(d + x + 1);
        const __m256i xud = _mm256_xor_si256(u0, d0), xcc = _mm256_xor_si256(cm, cp);
        const __m256i xuu = _mm256_xor_si256(um, up), xdd = _mm256_xor_si256(dm, dp);
        const __m256i ud = AvgFloorAvx2<T>(u0, d0, xud, one), cc = AvgFloorAvx2<T>(cm, cp, xcc, one);
        const __m256i uu = AvgFloorAvx2<T>(um, up, xuu, one), dd = AvgFloorAvx2<T>(dm, dp, xdd, one);
        const __m256i cu = AvgFloorAvx2<T>(c0, um, _mm256_xor_si256(c0, um), one);
        const __m256i X = _mm256_blendv_epi8(c0, cc, gm);
        const __m256i G = _mm256_blendv_epi8(AvgFloor4Avx2<T>(ud, cc, xud, xcc, one), cu, gm);
        const __m256i Y = _mm256_blendv_epi8(AvgFloor4Avx2<T>(uu, dd, xuu, xdd, one), ud, gm);
        __m256i s0 = xFirst ? X : Y, s1 = G, s2 = xFirst ? Y : X;
        if constexpr (M != 0) {
            __m256i& red = M == 1 ? s0 : s2;
            __m256i& blue = M == 1 ? s2 : s0;
            if constexpr (sizeof(T) == 1)
                MatrixPlanesAvx2(red, s1, blue, rg, bz);
            else
                MatrixPlanes16Avx2(red, s1, blue, rg, bz, top);
        }
        if constexpr (sizeof(T) == 1)
            PixelStoreInLane<P>::store(VT(s0), VT(s1), VT(s2), o);
        else
            StoreWordsAvx2<P>(s0, s1, s2, o);
    }
}
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The interior rows with SSSE3 intrinsics. The generic rows compute both sites' results in every lane and
// keep one; without a rounding average of their own width the means of two and four cost several
// instructions each there.
#define ZECAM_SSSE3_INLINE __attribute__((target("ssse3"))) inline __attribute__((always_inline))

ZECAM_SSSE3_INLINE __m128i LoadSsse3(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

// The byte shuffles of the stores below: 16 bytes of planes s0, s1, s2 (sample 0, 1, 2 of 16 pixels of
// S-byte samples) as P output vectors of P samples a pixel. Output vector k ORs one shuffle of each plane;
// mask[k][s] takes plane s's bytes of that vector (byte index -128 gives 0). A fourth sample is left out.
// Packed (bytes): the planes hold the even pixels in bytes 0..7 and the odd ones in bytes 8..15.
template <unsigned P, unsigned S, bool Packed = false>
struct StoreMasksSsse3 {
    alignas(16) int8_t mask[P][3][16];
    constexpr StoreMasksSsse3() : mask() {
        for (unsigned k = 0; k < P; ++k)
            for (unsigned s = 0; s < 3; ++s)
                for (unsigned b = 0; b < 16; ++b) {
                    const unsigned sample = (16 * k + b) / S, pixel = sample / P;
                    const unsigned from = Packed ? pixel / 2 + 8 * (pixel % 2) : S * pixel + b % S;
                    mask[k][s][b] = sample % P == s ? int8_t(from) : int8_t(-128);
                }
    }
};

// 16 / sizeof(T) pixels from the planes s0, s1, s2 (their samples 0, 1, 2; Packed as above) to o; a
// fourth sample keeps the value the output held.
template <typename T, unsigned P, bool Packed = false>
ZECAM_SSSE3_INLINE void StorePixelsSsse3(__m128i s0, __m128i s1, __m128i s2, T* o) {
    static constexpr StoreMasksSsse3<P, sizeof(T), Packed> kMasks{};
    const __m128i keep = sizeof(T) == 1 ? _mm_set1_epi32(int32_t(0xFF000000u))
                                        : _mm_set1_epi64x(int64_t(0xFFFF000000000000ull));
#pragma GCC unroll 4
    for (unsigned k = 0; k < P; ++k) {
        const auto* m = kMasks.mask[k];
        __m128i v = _mm_or_si128(
            _mm_or_si128(_mm_shuffle_epi8(s0, _mm_load_si128(reinterpret_cast<const __m128i*>(m[0]))),
                         _mm_shuffle_epi8(s1, _mm_load_si128(reinterpret_cast<const __m128i*>(m[1])))),
            _mm_shuffle_epi8(s2, _mm_load_si128(reinterpret_cast<const __m128i*>(m[2]))));
        __m128i* at = reinterpret_cast<__m128i*>(o) + k;
        if constexpr (P == 4) v = _mm_or_si128(v, _mm_and_si128(_mm_loadu_si128(at), keep));
        _mm_storeu_si128(at, v);
    }
}

// The colour matrix on 8 pixels of 16-bit planes r, g, b (in place) with SSE2 operations, as
// MatrixPlanes16Avx2: each pixel's (red, green) and (blue, green) as pairs of words, the multiply-adds taking
// samples (below 32768) and coefficients as signed words and summing in 32 bits, the shift by 14, and the
// signed saturating pack with the word maximum and minimum limiting to 0 .. top (below 32768), as the
// plain formula does. rg[k] and bz[k] hold output k's coefficient pairs (c[3k], c[3k + 1]) and (c[3k + 2],
// 0). Limit false leaves the words as the signed pack gives them (for an unsigned pack to bytes after it,
// which limits to 0 .. 255 the same).
// Blue is paired with green, whose coefficient in bz is 0, rather than with a zero word: one register
// fewer. top is read only with Limit.
template <bool Limit>
ZECAM_SSSE3_INLINE void MatrixWordsSsse3(__m128i& r, __m128i& g, __m128i& b, const __m128i rg[3],
                                         const __m128i bz[3], __m128i top = __m128i{}) {
    const __m128i pairRG[2] = {_mm_unpacklo_epi16(r, g), _mm_unpackhi_epi16(r, g)};
    const __m128i pairB[2] = {_mm_unpacklo_epi16(b, g), _mm_unpackhi_epi16(b, g)};
    __m128i out[3];
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
        __m128i o[2];
#pragma GCC unroll 2
        for (int j = 0; j < 2; ++j)
            o[j] = _mm_srai_epi32(
                _mm_add_epi32(_mm_madd_epi16(pairRG[j], rg[k]), _mm_madd_epi16(pairB[j], bz[k])), 14);
        out[k] = _mm_packs_epi32(o[0], o[1]);
        if constexpr (Limit) out[k] = _mm_min_epi16(_mm_max_epi16(out[k], _mm_setzero_si128()), top);
    }
    r = out[0];
    g = out[1];
    b = out[2];
}

// The coefficient pairs of MatrixWordsSsse3 from the coefficients in 16384ths (each within 16 bits).
ZECAM_SSSE3_INLINE void MatrixPairsSsse3(const int32_t* matrix, __m128i rg[3], __m128i bz[3]) {
    for (int k = 0; k < 3; ++k) {
        rg[k] =
            _mm_set1_epi32(int32_t((uint32_t(matrix[3 * k + 1]) << 16) | (uint32_t(matrix[3 * k]) & 0xFFFF)));
        bz[k] = _mm_set1_epi32(int32_t(uint32_t(matrix[3 * k + 2]) & 0xFFFF));
    }
}

// Planes s0, s1, s2 through the colour matrix for M (see InteriorRowAvx2): 1 red is s0, 2 red is s2.
template <int M, bool Limit = true>
ZECAM_SSSE3_INLINE void MatrixOrderSsse3(__m128i& s0, __m128i& s1, __m128i& s2, const __m128i rg[3],
                                         const __m128i bz[3], __m128i top) {
    if constexpr (M == 1)
        MatrixWordsSsse3<Limit>(s0, s1, s2, rg, bz, top);
    else if constexpr (M == 2)
        MatrixWordsSsse3<Limit>(s2, s1, s0, rg, bz, top);
}

// InteriorRow8Ssse3 (after its step below): 8-bit samples, 16 pixels a step from column x = 2 on (n a
// multiple of 16), o at the output pixel of column 2, warm as in InteriorRowVec. Each row is read at x - 1
// and x + 1 and split into 16-bit words: the low bytes of the load at x - 1 (e) are the columns x - 1 + 2i,
// its high bytes (o) the columns x + 2i, and those of the load at x + 1 the columns x + 1 + 2i and x + 2 +
// 2i. The sums of two and four samples fit the words, so each site's means are exact sums and shifts,
// computed only for the lanes of that site (even lanes: columns x + 2i, odd lanes: x + 2i + 1), and the
// store's shuffles interleave the two again from one pack of each plane's even and odd words. M (three
// samples per pixel) as in InteriorRowAvx2: the colour matrix (MatrixWordsSsse3) on the words of each site
// before the packs, which limit it to 0 .. 255.

// One step of InteriorRow8Ssse3: the 16 pixels from column x on, o at the output pixel of column x; next
// (when given) the input row that the next output row brings in, fetched ahead as the 64-byte rows do.
template <unsigned P, bool GreenFirst, bool XFirst, int M>
ZECAM_SSSE3_INLINE void Step8Ssse3(const uint8_t* u, const uint8_t* c, const uint8_t* d, int x, uint8_t* o,
                                   bool warm, const __m128i rg[3], const __m128i bz[3],
                                   const uint8_t* next = nullptr) {
    if (warm) PrefetchLines(reinterpret_cast<const char*>(o) + kOutputAhead, (16 * P + 63) / 64);
    if (next) _mm_prefetch(reinterpret_cast<const char*>(next + x), _MM_HINT_T0);
    typedef uint16_t W __attribute__((vector_size(16)));
    __m128i ev[3], od[3];
    OutputPlanes8<W, __m128i, GreenFirst, XFirst>(u, c, d, x, ev, od);
    // The packs to bytes below limit to 0 .. 255.
    MatrixOrderSsse3<M, false>(ev[0], ev[1], ev[2], rg, bz, __m128i{});
    MatrixOrderSsse3<M, false>(od[0], od[1], od[2], rg, bz, __m128i{});
    StorePixelsSsse3<uint8_t, P, true>(_mm_packus_epi16(ev[0], od[0]), _mm_packus_epi16(ev[1], od[1]),
                                       _mm_packus_epi16(ev[2], od[2]), o);
}

template <unsigned P, bool GreenFirst, bool XFirst, int M = 0>
ZECAM_SSSE3_INLINE void InteriorRow8Ssse3(const uint8_t* u, const uint8_t* c, const uint8_t* d, int n,
                                          uint8_t* o, bool warm, const int32_t* matrix,
                                          const uint8_t* next = nullptr) {
    static_assert(M == 0 || P == 3, "the matrix takes three-sample pixels");
    __m128i rg[3] = {}, bz[3] = {};
    if constexpr (M != 0) MatrixPairsSsse3(matrix, rg, bz);
    int i = 0;
    // Three samples a pixel: the steps' stores on whole 16-byte blocks where the row allows, as in
    // InteriorRow8PlanesSsse3.
    if constexpr (P == 3) {
        const unsigned at = unsigned(reinterpret_cast<uintptr_t>(o) & 15);
        const int first = int((11 * (16 - at)) & 15);
        if (n > 32 && at % 2 == 0 && first != 0) {
            Step8Ssse3<P, GreenFirst, XFirst, M>(u, c, d, 2, o, warm, rg, bz, next);
            i = first;
        }
    }
    for (; i + 16 <= n; i += 16)
        Step8Ssse3<P, GreenFirst, XFirst, M>(u, c, d, 2 + i, o + size_t(i) * P, warm, rg, bz, next);
    // n not a multiple of 16 (above 16): a last step on the 16 pixels that end at column 2 + n - 1, which
    // overlaps the one before (its pixels come out the same again; the column keeps the parity).
    if (i < n && n > 16)
        Step8Ssse3<P, GreenFirst, XFirst, M>(u, c, d, 2 + n - 16, o + size_t(n - 16) * P, warm, rg, bz);
}

// The 8-bit rows with the colour matrix from the mosaic rows' column planes (MosaicPlanes, which hold
// twice each sample): InteriorRow8Ssse3's arithmetic without its byte splitting, which the planes did
// once per mosaic row rather than once for each of the three output rows that read it, and with results
// of four times the sums. Each mean comes as four times itself from the doubled samples: (2a + 2b) with
// its two low bits cleared for a mean of two, the doubled sum of four halved with the same bits cleared
// for a mean of four, 2a + 2a for a sample of the site's own. The multiply-adds then hold 4 x the sums
// (below 2^31 in size: 4 x 3 x 32768 x 255), whose upper words are the sums shifted by 14 as signed
// words; the packs to bytes take both words of each 32-bit lane, limiting the upper one to 0 .. 255 in
// the odd byte, so that no shift or pack to words comes between. The even bytes (the lower words) are
// dropped when each pair of results is merged into one vector, and the store's shuffles take the merged
// bytes in the output's order (PlaneStoreMasksSsse3). About 86 vector operations per 16 pixels against
// InteriorRow8Ssse3's 104; the AVX2 rows, with 32 pixels per operation, read the bytes as they are.

// The byte shuffles of InteriorRow8PlanesSsse3's store: sources 0 and 1 hold samples 0 and 1 of the step's
// pixels 0-7 and 8-15, sample 0 in the low byte of each 16-bit lane and sample 1 in its high byte; source
// 2 holds sample 2 of pixels 0-7 in the low bytes and of 8-15 in the high ones. Lane l takes pixel 2l of
// its eight for l < 4, pixel 2(l - 4) + 1 otherwise (the even lanes' sites, then the odd ones').
// mask[k][s] takes source s's bytes of output vector k (byte index -128 gives 0).
struct PlaneStoreMasksSsse3 {
    alignas(16) int8_t mask[3][3][16];
    static constexpr int Byte(int s, int sample, int pixel) {
        const int half = pixel / 8, p = pixel % 8, lane = p % 2 == 0 ? p / 2 : 4 + p / 2;
        if (s < 2) return sample == 2 || half != s ? -1 : 2 * lane + sample;
        return sample == 2 ? 2 * lane + half : -1;
    }
    constexpr PlaneStoreMasksSsse3() : mask() {
        for (int k = 0; k < 3; ++k)
            for (int s = 0; s < 3; ++s)
                for (int b = 0; b < 16; ++b) {
                    const int at = Byte(s, (16 * k + b) % 3, (16 * k + b) / 3);
                    mask[k][s][b] = at >= 0 ? int8_t(at) : int8_t(-128);
                }
    }
};

// The rows above (u), at (c) and below (d) as their planes of even (E) and odd (O) columns.
struct PlaneRows8 {
    const uint16_t *uE, *uO, *cE, *cO, *dE, *dO;
};

// Four times the means of the step at column x (even) as PlaneWords8 gives them: h = x / 2. The loads at
// plane index h - 1 + i (odd plane) and h + i (even plane) are the columns x - 1 + 2i and x + 2i, those at
// h + i (odd) and h + 1 + i (even) the columns x + 1 + 2i and x + 2 + 2i.
template <bool GreenFirst>
ZECAM_SSSE3_INLINE void PlaneMeans8Ssse3(const PlaneRows8& r, int h, __m128i& XE, __m128i& XO, __m128i& GE,
                                         __m128i& GO, __m128i& YE, __m128i& YO) {
    const __m128i cAe = LoadSsse3(r.cO + h - 1), cAo = LoadSsse3(r.cE + h);
    const __m128i cBe = LoadSsse3(r.cO + h), cBo = LoadSsse3(r.cE + h + 1);
    const __m128i uAe = LoadSsse3(r.uO + h - 1), uAo = LoadSsse3(r.uE + h), uBe = LoadSsse3(r.uO + h);
    const __m128i dAo = LoadSsse3(r.dE + h), dBe = LoadSsse3(r.dO + h);
    const __m128i four = _mm_set1_epi16(int16_t(0xFFFC));
    auto two = [&](__m128i a, __m128i b) { return _mm_and_si128(_mm_add_epi16(a, b), four); };
    auto of4 = [&](__m128i s) { return _mm_and_si128(_mm_srli_epi16(s, 1), four); };
    if constexpr (GreenFirst) {
        const __m128i uBo = LoadSsse3(r.uE + h + 1), dBo = LoadSsse3(r.dE + h + 1);
        const __m128i vE = _mm_add_epi16(uAo, dAo);
        GE = two(cAo, uAe);
        XE = two(cAe, cBe);
        YE = _mm_and_si128(vE, four);
        GO = of4(_mm_add_epi16(_mm_add_epi16(uBe, dBe), _mm_add_epi16(cAo, cBo)));
        YO = of4(_mm_add_epi16(vE, _mm_add_epi16(uBo, dBo)));
        XO = _mm_add_epi16(cBe, cBe);
    } else {
        const __m128i dAe = LoadSsse3(r.dO + h - 1);
        const __m128i vO = _mm_add_epi16(uBe, dBe);
        GE = of4(_mm_add_epi16(_mm_add_epi16(uAo, dAo), _mm_add_epi16(cAe, cBe)));
        YE = of4(_mm_add_epi16(_mm_add_epi16(uAe, dAe), vO));
        XE = _mm_add_epi16(cAo, cAo);
        GO = two(cBe, uAo);
        XO = two(cAo, cBo);
        YO = _mm_and_si128(vO, four);
    }
}

// One step of InteriorRow8PlanesSsse3: the 16 pixels from column x on, o at the output pixel of column x.
template <bool GreenFirst, bool XFirst, int M>
ZECAM_SSSE3_INLINE void PlaneStep8Ssse3(const PlaneRows8& r, int x, uint8_t* o, bool warm,
                                        const __m128i rg[3], const __m128i bz[3]) {
    static constexpr PlaneStoreMasksSsse3 kMasks{};
    if (warm) PrefetchLines(reinterpret_cast<const char*>(o) + kOutputAhead, 1);
    __m128i xe, xo, ge, go, ye, yo;
    PlaneMeans8Ssse3<GreenFirst>(r, x / 2, xe, xo, ge, go, ye, yo);
    // Red is the row's own colour (X) when it comes first in the output and X does, or neither does.
    constexpr bool kRedIsX = (M == 1) == XFirst;
    const __m128i rE = kRedIsX ? xe : ye, rO = kRedIsX ? xo : yo;
    const __m128i bE = kRedIsX ? ye : xe, bO = kRedIsX ? yo : xo;
    // The pairs of the even lanes' pixels (E) and the odd lanes' (O), lanes 0-3 and 4-7 of each.
    const __m128i rgE[2] = {_mm_unpacklo_epi16(rE, ge), _mm_unpackhi_epi16(rE, ge)};
    const __m128i bgE[2] = {_mm_unpacklo_epi16(bE, ge), _mm_unpackhi_epi16(bE, ge)};
    const __m128i rgO[2] = {_mm_unpacklo_epi16(rO, go), _mm_unpackhi_epi16(rO, go)};
    const __m128i bgO[2] = {_mm_unpacklo_epi16(bO, go), _mm_unpackhi_epi16(bO, go)};
    // Output k of pixels 0-7 (j 0) and 8-15 (j 1): the even lanes' four in bytes 1, 3, 5, 7 and the odd
    // lanes' in bytes 9, 11, 13, 15.
    __m128i out[3][2];
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k)
#pragma GCC unroll 2
        for (int j = 0; j < 2; ++j)
            out[k][j] =
                _mm_packus_epi16(_mm_add_epi32(_mm_madd_epi16(rgE[j], rg[k]), _mm_madd_epi16(bgE[j], bz[k])),
                                 _mm_add_epi32(_mm_madd_epi16(rgO[j], rg[k]), _mm_madd_epi16(bgO[j], bz[k])));
    // Output 0 is sample 0 with red first (M 1), sample 2 with red last.
    constexpr int kFirst = M == 1 ? 0 : 2, kLast = 2 - kFirst;
    const __m128i high = _mm_set1_epi16(int16_t(0xFF00));
    auto merge = [&](__m128i low, __m128i up) {
        return _mm_or_si128(_mm_srli_epi16(low, 8), _mm_and_si128(up, high));
    };
    const __m128i src[3] = {merge(out[kFirst][0], out[1][0]), merge(out[kFirst][1], out[1][1]),
                            merge(out[kLast][0], out[kLast][1])};
    const auto take = [&](int k, int s) __attribute__((target("ssse3"))) {
        return _mm_shuffle_epi8(src[s], _mm_load_si128(reinterpret_cast<const __m128i*>(kMasks.mask[k][s])));
    };
    // Output vector 0 holds pixels 0-5, vector 2 pixels 10-15: neither has a byte of source 1, or 0.
    __m128i* at = reinterpret_cast<__m128i*>(o);
    _mm_storeu_si128(at, _mm_or_si128(take(0, 0), take(0, 2)));
    _mm_storeu_si128(at + 1, _mm_or_si128(_mm_or_si128(take(1, 0), take(1, 1)), take(1, 2)));
    _mm_storeu_si128(at + 2, _mm_or_si128(take(2, 1), take(2, 2)));
}

// r by value: the row pointers stay in registers while the steps store.
template <bool GreenFirst, bool XFirst, int M>
ZECAM_SSSE3_INLINE void InteriorRow8PlanesSsse3(const PlaneRows8 r, int n, uint8_t* o, bool warm,
                                                const int32_t* matrix) {
    static_assert(M == 1 || M == 2, "the matrix with red first or last");
    __m128i rg[3], bz[3];
    MatrixPairsSsse3(matrix, rg, bz);
    int i = 0;
    // The steps' stores on whole 16-byte blocks where the row allows: after a first step at column 2, the
    // steps go on from the first column after it (of the same parity) whose pixel starts a block, the two
    // overlapping there (the pixels come out the same again). Steps off the blocks store every fourth
    // vector across two cache lines. 3 d = -at (mod 16) gives d = 11 (16 - at) mod 16, even for an even at.
    const unsigned at = unsigned(reinterpret_cast<uintptr_t>(o) & 15);
    const int d = int((11 * (16 - at)) & 15);
    if (n > 32 && at % 2 == 0 && d != 0) {
        PlaneStep8Ssse3<GreenFirst, XFirst, M>(r, 2, o, warm, rg, bz);
        i = d;
    }
    for (; i + 16 <= n; i += 16)
        PlaneStep8Ssse3<GreenFirst, XFirst, M>(r, 2 + i, o + size_t(i) * 3, warm, rg, bz);
    // As in InteriorRow8Ssse3: a last step that overlaps the one before.
    if (i < n && n > 16)
        PlaneStep8Ssse3<GreenFirst, XFirst, M>(r, 2 + n - 16, o + size_t(n - 16) * 3, warm, rg, bz);
}

// InteriorRow8PlanesSsse3 with its order chosen at run time.
template <int M>
__attribute__((target("ssse3"))) void InteriorRowPlanesSsse3(const PlaneRows8& r, int n, bool greenFirst,
                                                             bool xFirst, uint8_t* o, bool warm,
                                                             const int32_t* matrix) {
    if (greenFirst) {
        if (xFirst)
            InteriorRow8PlanesSsse3<true, true, M>(r, n, o, warm, matrix);
        else
            InteriorRow8PlanesSsse3<true, false, M>(r, n, o, warm, matrix);
    } else {
        if (xFirst)
            InteriorRow8PlanesSsse3<false, true, M>(r, n, o, warm, matrix);
        else
            InteriorRow8PlanesSsse3<false, false, M>(r, n, o, warm, matrix);
    }
}

// SplitMosaicRow8's whole 16-byte blocks: the even columns' bytes doubled in place, the odd ones' shifted
// down by 7.
__attribute__((target("ssse3"))) void SplitRow8Ssse3(const uint8_t* row, size_t width, uint16_t* even,
                                                     uint16_t* odd) {
    const __m128i twice = _mm_set1_epi16(0x1FE);
    for (size_t i = 0; i + 16 <= width; i += 16) {
        FetchFrameAhead(row, i);
        const __m128i v = LoadSsse3(row + i);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(even + i / 2), _mm_and_si128(_mm_add_epi16(v, v), twice));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(odd + i / 2), _mm_and_si128(_mm_srli_epi16(v, 7), twice));
    }
}

// 16-bit samples, 8 pixels a step, as InteriorRowVec but with the sums of two and four samples in the
// 16-bit lanes, exact while every sample is below 2^14 (14 bits and fewer, as sensors give them). The
// samples read are ORed together; a row that had a larger one is computed again by InteriorRowVec.
// M as in InteriorRow8Ssse3, limited to maxV (below 32768): exact on the samples below 2^14, and a row
// computed again takes the plain formula (MatrixPixels).
template <unsigned P, bool GreenFirst, bool XFirst, int M = 0>
ZECAM_SSSE3_INLINE void InteriorRow16Ssse3(const uint16_t* u, const uint16_t* c, const uint16_t* d, int n,
                                           uint16_t* o, bool warm, const int32_t* matrix, int32_t maxV) {
    static_assert(M == 0 || P == 3, "the matrix takes three-sample pixels");
    __m128i rg[3] = {}, bz[3] = {};
    if constexpr (M != 0) MatrixPairsSsse3(matrix, rg, bz);
    const __m128i top = _mm_set1_epi16(int16_t(maxV));
    const __m128i even = _mm_set1_epi32(0x0000FFFF);
    const __m128i gm = GreenFirst ? even : _mm_xor_si128(even, _mm_set1_epi32(-1)); // lanes of green sites
    __m128i seen = _mm_setzero_si128();
    uint16_t* o0 = o;
    for (int i = 0, x = 2; i + 8 <= n; i += 8, x += 8, o += 8 * P) {
        if (warm) PrefetchLines(reinterpret_cast<const char*>(o) + kOutputAhead, (16 * P + 63) / 64);
        const __m128i um = LoadSsse3(u + x - 1), u0 = LoadSsse3(u + x), up = LoadSsse3(u + x + 1);
        const __m128i cm = LoadSsse3(c + x - 1), c0 = LoadSsse3(c + x), cp = LoadSsse3(c + x + 1);
        const __m128i dm = LoadSsse3(d + x - 1), d0 = LoadSsse3(d + x), dp = LoadSsse3(d + x + 1);
        const __m128i uu = _mm_or_si128(um, up), dd = _mm_or_si128(dm, dp);
        seen = _mm_or_si128(seen, _mm_or_si128(_mm_or_si128(uu, dd), _mm_or_si128(cm, cp)));
        const __m128i V = _mm_add_epi16(u0, d0), H = _mm_add_epi16(cm, cp);
        const __m128i gG = _mm_srli_epi16(_mm_add_epi16(c0, um), 1);
        const __m128i gC = _mm_srli_epi16(_mm_add_epi16(V, H), 2);
        const __m128i yC = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(um, up), _mm_add_epi16(dm, dp)), 2);
        const __m128i X = _mm_or_si128(_mm_and_si128(gm, _mm_srli_epi16(H, 1)), _mm_andnot_si128(gm, c0));
        const __m128i G = _mm_or_si128(_mm_and_si128(gm, gG), _mm_andnot_si128(gm, gC));
        const __m128i Y = _mm_or_si128(_mm_and_si128(gm, _mm_srli_epi16(V, 1)), _mm_andnot_si128(gm, yC));
        __m128i s0 = XFirst ? X : Y, s1 = G, s2 = XFirst ? Y : X;
        MatrixOrderSsse3<M>(s0, s1, s2, rg, bz, top);
        StorePixelsSsse3<uint16_t, P>(s0, s1, s2, o);
    }
    const __m128i wide = _mm_and_si128(seen, _mm_set1_epi16(int16_t(0xC000)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(wide, _mm_setzero_si128())) != 0xFFFF) {
        InteriorRowVec<uint16_t, 8, P, GreenFirst, XFirst, false>(u, c, d, 2, n, o0, false);
        if constexpr (M != 0) MatrixPixels<uint16_t>(o0, 0, n, matrix, maxV, M == 2);
    }
}

// The byte shuffles of the store of InteriorRow16MatrixSsse3: 16-bit planes s0, s1, s2 holding the even
// pixels of a step in words 0-3 and the odd ones in words 4-7, as three output vectors of three samples a
// pixel; mask[k][s] takes plane s's bytes of output vector k (byte index -128 gives 0).
struct SplitWordMasksSsse3 {
    alignas(16) int8_t mask[3][3][16];
    constexpr SplitWordMasksSsse3() : mask() {
        for (unsigned k = 0; k < 3; ++k)
            for (unsigned s = 0; s < 3; ++s)
                for (unsigned b = 0; b < 16; ++b) {
                    const unsigned sample = (16 * k + b) / 2, pixel = sample / 3;
                    const unsigned word = pixel / 2 + 4 * (pixel % 2);
                    mask[k][s][b] = sample % 3 == s ? int8_t(2 * word + b % 2) : int8_t(-128);
                }
    }
};

// InteriorRow16Ssse3 with the colour matrix (M 1 or 2, three samples a pixel), without its per-lane
// blends: the lanes of a step alternate between the row's two sites, and the multiply-adds take each
// pixel's (red, green) and (blue, 0) words as a pair anyway, so the pairs of the even pixels are made from
// the even lanes of their site's means (masked, and shifted up for green) and those of the odd pixels
// from the odd lanes (shifted down, and masked for green). The packs then hold the even pixels in words
// 0-3 and the odd ones in words 4-7, which the store's shuffles put back in order. Exact on samples below
// 2^14; a row that had a larger one is computed again as in InteriorRow16Ssse3. Check false: the caller
// knows every sample to lie below 2^14, and the row does not look.
template <bool GreenFirst, bool XFirst, int M, bool Check = true>
ZECAM_SSSE3_INLINE void InteriorRow16MatrixSsse3(const uint16_t* u, const uint16_t* c, const uint16_t* d,
                                                 int n, uint16_t* o, bool warm, const int32_t* matrix,
                                                 int32_t maxV) {
    static_assert(M == 1 || M == 2, "the matrix with red first or last");
    static constexpr SplitWordMasksSsse3 kMasks{};
    __m128i rg[3], bz[3], zb[3];
    MatrixPairsSsse3(matrix, rg, bz);
    // Blue's coefficient in the odd word of each pair, for the odd pixels' blue where it lies.
    for (int k = 0; k < 3; ++k) zb[k] = _mm_slli_epi32(bz[k], 16);
    const __m128i top = _mm_set1_epi16(int16_t(maxV)), z = _mm_setzero_si128();
    const __m128i low = _mm_set1_epi32(0x0000FFFF);
    // Red is the row's own colour (X) when it comes first in the output and X does, or neither does.
    constexpr bool kRedIsX = (M == 1) == XFirst;
    __m128i seen = z;
    uint16_t* o0 = o;
    for (int i = 0, x = 2; i + 8 <= n; i += 8, x += 8, o += 24) {
        if (warm) PrefetchLines(reinterpret_cast<const char*>(o) + kOutputAhead, 1);
        const __m128i um = LoadSsse3(u + x - 1), u0 = LoadSsse3(u + x), up = LoadSsse3(u + x + 1);
        const __m128i cm = LoadSsse3(c + x - 1), c0 = LoadSsse3(c + x), cp = LoadSsse3(c + x + 1);
        const __m128i dm = LoadSsse3(d + x - 1), d0 = LoadSsse3(d + x), dp = LoadSsse3(d + x + 1);
        if constexpr (Check)
            seen = _mm_or_si128(seen, _mm_or_si128(_mm_or_si128(_mm_or_si128(um, up), _mm_or_si128(dm, dp)),
                                                   _mm_or_si128(cm, cp)));
        const __m128i V = _mm_add_epi16(u0, d0), H = _mm_add_epi16(cm, cp);
        // The means of the green sites (g) and of the colour sites (k) in every lane.
        const __m128i xg = _mm_srli_epi16(H, 1), yg = _mm_srli_epi16(V, 1);
        const __m128i gg = _mm_srli_epi16(_mm_add_epi16(c0, um), 1);
        const __m128i xk = c0, gk = _mm_srli_epi16(_mm_add_epi16(V, H), 2);
        const __m128i yk = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(um, up), _mm_add_epi16(dm, dp)), 2);
        // The planes' values at the even (E) and odd (O) lanes' sites.
        const __m128i xE = GreenFirst ? xg : xk, xO = GreenFirst ? xk : xg;
        const __m128i yE = GreenFirst ? yg : yk, yO = GreenFirst ? yk : yg;
        const __m128i gE = GreenFirst ? gg : gk, gO = GreenFirst ? gk : gg;
        const __m128i rE = kRedIsX ? xE : yE, rO = kRedIsX ? xO : yO;
        const __m128i bE = kRedIsX ? yE : xE, bO = kRedIsX ? yO : xO;
        const __m128i pairRG[2] = {_mm_or_si128(_mm_and_si128(rE, low), _mm_slli_epi32(gE, 16)),
                                   _mm_or_si128(_mm_srli_epi32(rO, 16), _mm_andnot_si128(low, gO))};
        __m128i out[3];
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) {
            // Blue from its own lanes: the coefficient pair's zero takes the other lane out of the sum.
            const __m128i sE = _mm_add_epi32(_mm_madd_epi16(pairRG[0], rg[k]), _mm_madd_epi16(bE, bz[k]));
            const __m128i sO = _mm_add_epi32(_mm_madd_epi16(pairRG[1], rg[k]), _mm_madd_epi16(bO, zb[k]));
            out[k] = _mm_min_epi16(
                _mm_max_epi16(_mm_packs_epi32(_mm_srai_epi32(sE, 14), _mm_srai_epi32(sO, 14)), z), top);
        }
        const __m128i s0 = M == 1 ? out[0] : out[2], s2 = M == 1 ? out[2] : out[0];
#pragma GCC unroll 3
        for (unsigned k = 0; k < 3; ++k) {
            const auto* m = kMasks.mask[k];
            const __m128i v = _mm_or_si128(
                _mm_or_si128(
                    _mm_shuffle_epi8(s0, _mm_load_si128(reinterpret_cast<const __m128i*>(m[0]))),
                    _mm_shuffle_epi8(out[1], _mm_load_si128(reinterpret_cast<const __m128i*>(m[1])))),
                _mm_shuffle_epi8(s2, _mm_load_si128(reinterpret_cast<const __m128i*>(m[2]))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o) + k, v);
        }
    }
    const __m128i wide = _mm_and_si128(seen, _mm_set1_epi16(int16_t(0xC000)));
    if (Check && _mm_movemask_epi8(_mm_cmpeq_epi16(wide, z)) != 0xFFFF) {
        InteriorRowVec<uint16_t, 8, 3, GreenFirst, XFirst, false>(u, c, d, 2, n, o0, false);
        MatrixPixels<uint16_t>(o0, 0, n, matrix, maxV, M == 2);
    }
}

// Columns 2 .. 2 + n - 1 (n a multiple of the step for 16-bit samples; 8-bit rows end on an overlapping step)
// of a row with a Bayer table whose green is sample 1. M and matrix as in InteriorRow8Ssse3 and
// InteriorRow16Ssse3; next as in Step8Ssse3 (8-bit samples).
template <typename T, unsigned P, int M = 0>
__attribute__((target("ssse3"))) void InteriorRowSsse3(const T* u, const T* c, const T* d, int n,
                                                       bool greenFirst, bool xFirst, T* o, bool warm,
                                                       const int32_t* matrix = nullptr, int32_t maxV = 0,
                                                       bool below14 = false, const T* next = nullptr) {
#define ZECAM_SSSE3_ROW(G, X)                                                                                \
    do {                                                                                                     \
        if constexpr (sizeof(T) == 1)                                                                        \
            InteriorRow8Ssse3<P, G, X, M>(u, c, d, n, o, warm, matrix, next);                                \
        else if constexpr (M != 0) {                                                                         \
            if (below14)                                                                                     \
                InteriorRow16MatrixSsse3<G, X, M, false>(u, c, d, n, o, warm, matrix, maxV);                 \
            else                                                                                             \
                InteriorRow16MatrixSsse3<G, X, M, true>(u, c, d, n, o, warm, matrix, maxV);                  \
        } else                                                                                               \
            InteriorRow16Ssse3<P, G, X, M>(u, c, d, n, o, warm, matrix, maxV);                               \
    } while (false)
    if (greenFirst) {
        if (xFirst)
            ZECAM_SSSE3_ROW(true, true);
        else
            ZECAM_SSSE3_ROW(true, false);
    } else {
        if (xFirst)
            ZECAM_SSSE3_ROW(false, true);
        else
            ZECAM_SSSE3_ROW(false, false);
    }
#undef ZECAM_SSSE3_ROW
}

#if ZECAM_DEMOSAIC_AVX512
// MatrixWordsSsse3 without its limits on 16 pixels of 16-bit planes r, g, b (in place) with AVX2: the
// signed words of the sums shifted by 14, which the packs to bytes after it limit to 0 .. 255.
ZECAM_AVX2_INLINE __m256i MatrixOutput8Avx2(const __m256i rgp[2], const __m256i bp[2], __m256i rg,
                                            __m256i bz) {
    const __m256i o0 =
        _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(rgp[0], rg), _mm256_madd_epi16(bp[0], bz)), 14);
    const __m256i o1 =
        _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(rgp[1], rg), _mm256_madd_epi16(bp[1], bz)), 14);
    return _mm256_packs_epi32(o0, o1);
}
ZECAM_AVX2_INLINE void MatrixWords8Avx2(__m256i& r, __m256i& g, __m256i& b, const __m256i rg[3],
                                        const __m256i bz[3]) {
    const __m256i z = _mm256_setzero_si256();
    const __m256i rgp[2] = {_mm256_unpacklo_epi16(r, g), _mm256_unpackhi_epi16(r, g)};
    const __m256i bp[2] = {_mm256_unpacklo_epi16(b, z), _mm256_unpackhi_epi16(b, z)};
    const __m256i r2 = MatrixOutput8Avx2(rgp, bp, rg[0], bz[0]);
    const __m256i g2 = MatrixOutput8Avx2(rgp, bp, rg[1], bz[1]);
    b = MatrixOutput8Avx2(rgp, bp, rg[2], bz[2]);
    r = r2;
    g = g2;
}

// The 8-bit rows of three samples per pixel with AVX2, with the colour matrix (M 1 or 2 as in
// InteriorRowAvx2) or without (M 0): InteriorRow8Ssse3's arithmetic on 32 pixels a step, each 16-byte lane
// holding 16 of them (the loads at x - 1 and x + 1 split into the words of the even and odd columns, the
// means as exact sums and shifts, the matrix as MatrixWordsSsse3 on the words, which needs no widening of
// bytes, and the packs to bytes limiting to 0 .. 255), the result of InteriorRowAvx2 (with
// MatrixPlanesAvx2) on the same pixels in about a quarter fewer vector operations: no blends, no means of
// the site that a lane does not keep, and three whole 32-byte stores. n (32 and more, even) need not be a
// multiple of 32: the last step ends at column 2 + n - 1, overlapping the one before, so that no pixel of
// the row is left to the plain form.
// StoreMasksSsse3<3, 1, true> in both 16-byte lanes.
struct StoreMasks8Avx2 {
    alignas(32) int8_t mask[3][3][32];
    constexpr StoreMasks8Avx2() : mask() {
        constexpr StoreMasksSsse3<3, 1, true> one{};
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j)
                for (int b = 0; b < 32; ++b) mask[k][j][b] = one.mask[k][j][b % 16];
    }
};
constexpr StoreMasks8Avx2 kStoreMasks8Avx2{};

// One step of Row8Avx2Words: the 32 pixels from column x on, o at the output pixel of column x.
template <bool GreenFirst, bool XFirst, int M>
ZECAM_AVX2_INLINE void Step8Avx2(const uint8_t* u, const uint8_t* c, const uint8_t* d, int x, uint8_t* o,
                                 bool warm, const __m256i rg[3], const __m256i bz[3]) {
    if (warm) PrefetchLines(reinterpret_cast<const char*>(o) + kOutputAhead, 2);
    typedef uint16_t W __attribute__((vector_size(32)));
    __m256i ev[3], od[3];
    OutputPlanes8<W, __m256i, GreenFirst, XFirst>(u, c, d, x, ev, od);
    if constexpr (M == 1) {
        MatrixWords8Avx2(ev[0], ev[1], ev[2], rg, bz);
        MatrixWords8Avx2(od[0], od[1], od[2], rg, bz);
    } else if constexpr (M == 2) {
        MatrixWords8Avx2(ev[2], ev[1], ev[0], rg, bz);
        MatrixWords8Avx2(od[2], od[1], od[0], rg, bz);
    }
    const __m256i p[3] = {_mm256_packus_epi16(ev[0], od[0]), _mm256_packus_epi16(ev[1], od[1]),
                          _mm256_packus_epi16(ev[2], od[2])};
    // Lane h of block k: bytes 16k .. 16k + 15 of the 48 of pixels 16h .. 16h + 15.
    __m256i blocks[3];
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
        const auto* m = kStoreMasks8Avx2.mask[k];
        blocks[k] = _mm256_or_si256(
            _mm256_or_si256(
                _mm256_shuffle_epi8(p[0], _mm256_load_si256(reinterpret_cast<const __m256i*>(m[0]))),
                _mm256_shuffle_epi8(p[1], _mm256_load_si256(reinterpret_cast<const __m256i*>(m[1])))),
            _mm256_shuffle_epi8(p[2], _mm256_load_si256(reinterpret_cast<const __m256i*>(m[2]))));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_permute2x128_si256(blocks[0], blocks[1], 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32),
                        _mm256_permute2x128_si256(blocks[2], blocks[0], 0x30));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 64),
                        _mm256_permute2x128_si256(blocks[1], blocks[2], 0x31));
}

template <bool GreenFirst, bool XFirst, int M>
ZECAM_AVX2_INLINE void Row8Avx2Words(const uint8_t* u, const uint8_t* c, const uint8_t* d, int n, uint8_t* o,
                                     bool warm, const int32_t* matrix) {
    __m256i rg[3] = {}, bz[3] = {};
    for (int k = 0; k < 3 && M != 0; ++k) {
        rg[k] = _mm256_set1_epi32(
            int32_t((uint32_t(matrix[3 * k + 1]) << 16) | (uint32_t(matrix[3 * k]) & 0xFFFF)));
        bz[k] = _mm256_set1_epi32(int32_t(uint32_t(matrix[3 * k + 2]) & 0xFFFF));
    }
    int i = 0;
    for (; i + 32 <= n; i += 32)
        Step8Avx2<GreenFirst, XFirst, M>(u, c, d, 2 + i, o + size_t(i) * 3, warm, rg, bz);
    // n not a multiple of 32 (above 32): a last step on the 32 pixels that end at column 2 + n - 1.
    if (i < n && n > 32)
        Step8Avx2<GreenFirst, XFirst, M>(u, c, d, 2 + n - 32, o + size_t(n - 32) * 3, warm, rg, bz);
}

template <int M>
__attribute__((target("avx2"))) void Row8Avx2(const uint8_t* u, const uint8_t* c, const uint8_t* d, int n,
                                              bool greenFirst, bool xFirst, uint8_t* o, bool warm,
                                              const int32_t* matrix) {
    if (greenFirst) {
        if (xFirst)
            Row8Avx2Words<true, true, M>(u, c, d, n, o, warm, matrix);
        else
            Row8Avx2Words<true, false, M>(u, c, d, n, o, warm, matrix);
    } else if (xFirst) {
        Row8Avx2Words<false, true, M>(u, c, d, n, o, warm, matrix);
    } else {
        Row8Avx2Words<false, false, M>(u, c, d, n, o, warm, matrix);
    }
}
#endif
#endif

struct InteriorArgs {
    BayerOrderId bayerIndex;
    const uint8_t* channelTable;
    const void* input;
    void* output;
    int width;
    int height;
    unsigned spp;
    bool upsizeDown;
    int y0, y1; // rows y0 .. y1 - 1 of the frame
    // Input rows inputRow0 .. inputRow0 + inputRows - 1, row y at input + (y - inputRow0) x width.
    int inputRow0 = 0;
    int inputRows = 0;
    void* rowOut = nullptr; // one row (y1 = y0 + 1) written here instead of into output
    // Rows of three samples in the AVX2 build: the colour matrix applied to the pixels of the vector steps
    // (see InteriorRowAvx2; 16-bit samples limited to matrixMax), whose columns 2 .. 2 + *matrixColumns - 1
    // it then stores.
    const int32_t* matrix = nullptr;
    bool matrixBgr = false;
    int* matrixColumns = nullptr;
    int32_t matrixMax = 255;
    // Every input sample below 2^14, known to the caller: the SSSE3 16-bit rows with the matrix do not
    // look for larger ones.
    bool below14 = false;
    // The input rows as column planes (see MosaicPlanes), for the SSSE3 8-bit rows with the matrix.
    const MosaicPlanes* planes = nullptr;
};

// The colours of row y's pairs (green, the other colour of the row, the colour of the rows above and
// below), or false when the table has no three distinct channels for them.
inline bool InteriorColours(const InteriorArgs& a, int y, bool& greenFirst, unsigned& iG, unsigned& iX,
                            unsigned& iY) {
    const uint8_t* chan = a.channelTable + 4 * BayerIndex(a.bayerIndex);
    greenFirst = BayerSiteColour(a.bayerIndex, y, 0) == 1;
    const unsigned gpar = greenFirst ? 0 : 1;
    iG = chan[2 * gpar + (y & 1)];
    iX = chan[2 * (gpar ^ 1) + (y & 1)];
    iY = chan[2 * gpar + ((y + 1) & 1)];
    return !(iG > 2 || iX > 2 || iY > 2 || iG == iX || iG == iY || iX == iY);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The interior's last pixels of a 16-bit row with the colour matrix, after the vector steps have stored
// columns 2 .. 2 + steps - 1: one more step of the same kernel ending at column end (exclusive), over
// pixels already stored (computed again from the same samples, to the same values), so that the row's
// last pixels take the vector arithmetic rather than the plain one pixel at a time. Returns the columns
// now stored from column 2 on. The AVX2 steps end where the band kernel's vector steps do (see
// MatrixPixels16Avx2): at most at width - width % 8.
#if ZECAM_DEMOSAIC_AVX512
__attribute__((target("avx2"))) int InteriorTail16Avx2(const InteriorArgs& a, const uint16_t* u,
                                                       const uint16_t* c, const uint16_t* d, int n, int steps,
                                                       bool greenFirst, bool xFirst, uint16_t* orow,
                                                       bool warm) {
    constexpr int L = 16;
    const int end = std::min(2 + n, a.width / 8 * 8); // even, as the first step's column 2
    if (end - 2 <= steps || end - L < 2) return steps;
    const int s = end - L - 2; // the step's offset from column 2
    if (a.matrixBgr)
        InteriorRowAvx2<uint16_t, 3, 2>(u + s, c + s, d + s, L, greenFirst, xFirst, orow + 3 * (end - L),
                                        warm, a.matrix, a.matrixMax);
    else
        InteriorRowAvx2<uint16_t, 3, 1>(u + s, c + s, d + s, L, greenFirst, xFirst, orow + 3 * (end - L),
                                        warm, a.matrix, a.matrixMax);
    return end - 2;
}
#endif

// The same for the SSSE3 steps, which take every interior pixel (the band kernels' plain formula).
__attribute__((target("ssse3"))) int InteriorTail16Ssse3(const InteriorArgs& a, const uint16_t* u,
                                                         const uint16_t* c, const uint16_t* d, int n,
                                                         int steps, bool greenFirst, bool xFirst,
                                                         uint16_t* orow, bool warm) {
    constexpr int L = 8;
    const int end = 2 + n;
    if (end - 2 <= steps || end - L < 2) return steps;
    const int s = end - L - 2;
    if (a.matrixBgr)
        InteriorRowSsse3<uint16_t, 3, 2>(u + s, c + s, d + s, L, greenFirst, xFirst, orow + 3 * (end - L),
                                         warm, a.matrix, a.matrixMax, a.below14);
    else
        InteriorRowSsse3<uint16_t, 3, 1>(u + s, c + s, d + s, L, greenFirst, xFirst, orow + 3 * (end - L),
                                         warm, a.matrix, a.matrixMax, a.below14);
    return end - 2;
}
#endif

// Wide: the 64-byte row (L unused); Avx2: InteriorRowAvx2 (L its lanes); Ssse3: InteriorRowSsse3 (L its
// step).
template <typename T, int L, bool InLane, bool Wide = false, bool Avx2 = false, bool Ssse3 = false>
ZECAM_INLINE void InteriorBody(const InteriorArgs& a) {
    const int width = a.width, height = a.height;
    const unsigned spp = a.spp;
    const T* input = static_cast<const T*>(a.input);
    T* output = static_cast<T*>(a.output);
    const size_t stride = RowStride<T>(width, spp);
    const int n = 2 * ((width - 3) / 2);          // blocks at x = 2, 4, ... while x < w - 2
    const int lastY = 2 * ((height - 3) / 2) + 1; // last row of the last block row
    const int nv = n / L * L;
    // A large output's lines are fetched ahead (see kPrefetchBytes); a caller's row is in the cache.
    const bool warm = !a.rowOut && stride * sizeof(T) * size_t(height) >= kPrefetchBytes;
    bool greenFirst;
    unsigned iG, iX, iY;
    // The pass stops at the first row whose colours are not a channel table: a range that starts
    // later writes nothing when row 2 or 3 stopped it.
    for (int y = 2; y < std::min(a.y0, 4); ++y)
        if (!InteriorColours(a, y, greenFirst, iG, iX, iY)) return;
    for (int y = std::max(a.y0, 2); y <= std::min(lastY, a.y1 - 1); ++y) {
        if (!InteriorColours(a, y, greenFirst, iG, iX, iY)) return; // not a channel table
        const T* c = input + static_cast<size_t>(y - a.inputRow0) * width;
        const T* u = c - width;
        const T* d = c + width;
        T* orow = a.rowOut ? static_cast<T*>(a.rowOut) : OutputRow(output, stride, y, height, a.upsizeDown);
        // The input row that the next row brings in, fetched ahead: the processor's own prefetch does
        // not start soon enough on rows this short.
        [[maybe_unused]] const T* next = y + 2 < a.inputRow0 + a.inputRows ? d + width : nullptr;
        if (warm && y + 1 <= lastY)
            PrefetchLines(
                reinterpret_cast<const char*>(OutputRow(output, stride, y + 1, height, a.upsizeDown)),
                kRowStartLines);
        int x = 2;
#if ZECAM_DEMOSAIC_AVX512
        if constexpr (Wide) {
            if (iG == 1 && n > 0) {
                if (spp == 3)
                    InteriorRowWide<T, 3>(u, c, d, n, greenFirst, iX == 0, orow + 2 * 3, next, warm);
                else
                    InteriorRowWide<T, 4>(u, c, d, n, greenFirst, iX == 0, orow + 2 * 4, next, warm);
                continue;
            }
        }
        if constexpr (Avx2) {
            if (iG == 1 && nv > 0) {
                int steps = nv;
                if (spp == 3 && a.matrix) {
                    // 16-bit samples: the steps end where the band kernel's do (see MatrixPixels16Avx2).
                    if constexpr (sizeof(T) == 2)
                        steps = std::min(nv, std::max(width / 8 * 8 - 2, 0) / L * L);
                    if constexpr (sizeof(T) == 1) {
                        // 8-bit samples: every column, the last step overlapping the one before.
                        steps = n;
                        (a.matrixBgr ? Row8Avx2<2> : Row8Avx2<1>)(u, c, d, n, greenFirst, iX == 0,
                                                                  orow + 2 * 3, warm, a.matrix);
                    } else if (steps > 0 && a.matrixBgr)
                        InteriorRowAvx2<T, 3, 2>(u, c, d, steps, greenFirst, iX == 0, orow + 2 * 3, warm,
                                                 a.matrix, a.matrixMax);
                    else if (steps > 0)
                        InteriorRowAvx2<T, 3, 1>(u, c, d, steps, greenFirst, iX == 0, orow + 2 * 3, warm,
                                                 a.matrix, a.matrixMax);
                    if constexpr (sizeof(T) == 2)
                        steps = InteriorTail16Avx2(a, u, c, d, n, steps, greenFirst, iX == 0, orow, warm);
                    if (a.matrixColumns) *a.matrixColumns = steps;
                } else if (spp == 3) {
                    if constexpr (sizeof(T) == 1) {
                        // Every column, as with the matrix.
                        steps = n;
                        Row8Avx2<0>(u, c, d, n, greenFirst, iX == 0, orow + 2 * 3, warm, nullptr);
                    } else
                        InteriorRowAvx2<T, 3>(u, c, d, nv, greenFirst, iX == 0, orow + 2 * 3, warm);
                } else
                    InteriorRowAvx2<T, 4>(u, c, d, nv, greenFirst, iX == 0, orow + 2 * 4, warm);
                x += steps;
            }
        } else
#endif
            if (iG == 1 && nv > 0) {
            int steps = nv;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
            if constexpr (Ssse3) {
                if (spp == 3 && a.matrix) {
                    // Every pixel of the vector steps with the matrix: the band kernels apply its plain
                    // formula to all. 8-bit samples: every column, the last step overlapping the one
                    // before.
                    bool planed = false; // the rows taken from their column planes
                    if constexpr (sizeof(T) == 1) {
                        steps = n;
                        if (a.planes) {
                            const MosaicPlanes& p = *a.planes;
                            auto at = [&](int row) { return p.data + size_t(row - p.row0) * p.rowWords; };
                            const PlaneRows8 r{at(y - 1), at(y - 1) + p.oddOffset, at(y), at(y) + p.oddOffset,
                                               at(y + 1), at(y + 1) + p.oddOffset};
                            (a.matrixBgr ? InteriorRowPlanesSsse3<2>
                                         : InteriorRowPlanesSsse3<1>)(r, n, greenFirst, iX == 0, orow + 2 * 3,
                                                                      warm, a.matrix);
                            planed = true;
                        }
                    }
                    if (!planed)
                        (a.matrixBgr ? InteriorRowSsse3<T, 3, 2>
                                     : InteriorRowSsse3<T, 3, 1>)(u, c, d, steps, greenFirst, iX == 0,
                                                                  orow + 2 * 3, warm, a.matrix, a.matrixMax,
                                                                  a.below14, nullptr);
                    if constexpr (sizeof(T) == 2)
                        steps = InteriorTail16Ssse3(a, u, c, d, n, nv, greenFirst, iX == 0, orow, warm);
                    if (a.matrixColumns) *a.matrixColumns = steps;
                } else {
                    // 8-bit samples: every column, the last step overlapping the one before, rather than
                    // the row's last pixels one at a time in the plain form.
                    if constexpr (sizeof(T) == 1) steps = n;
                    if (spp == 3)
                        InteriorRowSsse3<T, 3>(u, c, d, steps, greenFirst, iX == 0, orow + 2 * 3, warm,
                                               nullptr, 0, false, next);
                    else
                        InteriorRowSsse3<T, 4>(u, c, d, steps, greenFirst, iX == 0, orow + 2 * 4, warm);
                }
            } else
#endif
                if (spp == 3)
                InteriorRow<T, L, 3, InLane>(u, c, d, nv, greenFirst, iX == 0, orow + 2 * 3, warm);
            else
                InteriorRow<T, L, 4, InLane>(u, c, d, nv, greenFirst, iX == 0, orow + 2 * 4, warm);
            x += steps;
        }
        for (; x < 2 + n; ++x)
            InteriorPixel(u, c, d, x, ((x & 1) == 0) == greenFirst, iX, iG, iY,
                          orow + static_cast<size_t>(x) * spp);
    }
}

void InteriorFrame8(const InteriorArgs& a) {
    InteriorBody<uint8_t, 32, false>(a);
}
void InteriorFrame16(const InteriorArgs& a) {
    InteriorBody<uint16_t, 16, false>(a);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Whether the AVX2 build's rows are InteriorRowAvx2 (the builds that have the intrinsics).
#if ZECAM_DEMOSAIC_AVX512
constexpr bool kAvx2Rows = true;
#else
constexpr bool kAvx2Rows = false;
#endif
// The same source compiled for AVX2 (32-byte vectors) and for SSSE3 (byte shuffles in one instruction),
// chosen at run time; the plain build serves any other x86-64 processor.
__attribute__((target("avx2"))) void InteriorFrame8Avx2(const InteriorArgs& a) {
    InteriorBody<uint8_t, 32, true, false, kAvx2Rows>(a);
}
__attribute__((target("avx2"))) void InteriorFrame16Avx2(const InteriorArgs& a) {
    InteriorBody<uint16_t, 16, true, false, kAvx2Rows>(a);
}
__attribute__((target("ssse3"))) void InteriorFrame8Ssse3(const InteriorArgs& a) {
    InteriorBody<uint8_t, 16, false, false, false, true>(a);
}
__attribute__((target("ssse3"))) void InteriorFrame16Ssse3(const InteriorArgs& a) {
    InteriorBody<uint16_t, 8, false, false, false, true>(a);
}
#if ZECAM_DEMOSAIC_AVX512
ZECAM_AVX512 void InteriorFrame8Avx512(const InteriorArgs& a) {
    InteriorBody<uint8_t, 32, true, true>(a);
}
ZECAM_AVX512 void InteriorFrame16Avx512(const InteriorArgs& a) {
    InteriorBody<uint16_t, 16, true, true>(a);
}
#endif
enum class SimdLevel { kBaseline, kSsse3, kAvx2, kAvx512 };
SimdLevel Simd() {
    return static_cast<SimdLevel>(DemosaicSimdLevel());
}
#endif

template <typename T>
void Interior(BayerOrderId bayerIndex, const uint8_t channelTable[16], const T* input, T* output, int width,
              int height, unsigned spp, bool upsizeDown, int y0, int y1, int inputRow0 = 0,
              int inputRows = -1, T* rowOut = nullptr, const int32_t* matrix = nullptr,
              bool matrixBgr = false, int* matrixColumns = nullptr, int32_t matrixMax = 255,
              bool below14 = false, const MosaicPlanes* planes = nullptr) {
    if (width < 5 || height < 5 || !IsMosaic(bayerIndex) || (spp != 3 && spp != 4)) return;
    const InteriorArgs a{bayerIndex, channelTable, input,     output,
                         width,      height,       spp,       upsizeDown,
                         y0,         y1,           inputRow0, inputRows < 0 ? height : inputRows,
                         rowOut,     matrix,       matrixBgr, matrixColumns,
                         matrixMax,  below14,      planes};
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    const SimdLevel level = Simd();
#if ZECAM_DEMOSAIC_AVX512
    if (level == SimdLevel::kAvx512) {
        if constexpr (sizeof(T) == 1)
            InteriorFrame8Avx512(a);
        else
            InteriorFrame16Avx512(a);
        return;
    }
#endif
    if (level >= SimdLevel::kAvx2) {
        if constexpr (sizeof(T) == 1)
            InteriorFrame8Avx2(a);
        else
            InteriorFrame16Avx2(a);
        return;
    }
    if (level == SimdLevel::kSsse3) {
        if constexpr (sizeof(T) == 1)
            InteriorFrame8Ssse3(a);
        else
            InteriorFrame16Ssse3(a);
        return;
    }
#endif
    if constexpr (sizeof(T) == 1)
        InteriorFrame8(a);
    else
        InteriorFrame16(a);
}

// ---- Border pass ----
//
// With a Bayer table (three distinct colours on both row parities, as the interior needs) the colours of
// every neighbour are known: a green site's row neighbours are the row's other colour (iX), its column
// neighbours the other rows' colour (iY) and its diagonals green like itself; a colour site's four
// orthogonal neighbours are green and its diagonals iY. The pass then takes fixed means (which truncate as
// the table-driven sums do), and rows 1 and height - 2, whose pixels but the first and last have all
// eight neighbours, go in vectors. Any other table takes the table-driven pixel above.

// The colours of the two row parities.
struct BorderColours {
    bool greenFirst[2];
    unsigned iG[2], iX[2], iY[2];
};

bool KnownBorderColours(BayerOrderId bayerIndex, const uint8_t channelTable[16], BorderColours& k) {
    InteriorArgs a{};
    a.bayerIndex = bayerIndex;
    a.channelTable = channelTable;
    for (int p = 0; p < 2; ++p)
        if (!InteriorColours(a, p, k.greenFirst[p], k.iG[p], k.iX[p], k.iY[p])) return false;
    return true;
}

// One pixel with known colours; Up/Down/Left/Right as for BorderPixel.
template <typename T, bool Up, bool Down, bool Left, bool Right>
ZECAM_INLINE void KnownBorderPixel(const T* c, size_t width, int x, const BorderColours& k, unsigned ypar,
                                   uint32_t maxV, T* px) {
    constexpr uint32_t nh = uint32_t(Left) + uint32_t(Right), nv = uint32_t(Up) + uint32_t(Down);
    const T* u = Up ? c - width : c;
    const T* d = Down ? c + width : c;
    const uint32_t h = (Left ? uint32_t(c[x - 1]) : 0u) + (Right ? uint32_t(c[x + 1]) : 0u);
    const uint32_t v = (Up ? uint32_t(u[x]) : 0u) + (Down ? uint32_t(d[x]) : 0u);
    const bool green = (unsigned(x) & 1u) == (k.greenFirst[ypar] ? 0u : 1u);
    if (green) {
        px[k.iG[ypar]] = c[x];
        px[k.iX[ypar]] = T(std::min(h / nh, maxV));
        px[k.iY[ypar]] = T(std::min(v / nv, maxV));
    } else {
        const uint32_t diag =
            (Up && Left ? uint32_t(u[x - 1]) : 0u) + (Up && Right ? uint32_t(u[x + 1]) : 0u) +
            (Down && Left ? uint32_t(d[x - 1]) : 0u) + (Down && Right ? uint32_t(d[x + 1]) : 0u);
        px[k.iX[ypar]] = c[x];
        px[k.iG[ypar]] = T(std::min((h + v) / (nh + nv), maxV));
        px[k.iY[ypar]] = T(std::min(diag / (nh * nv), maxV));
    }
}

template <typename T, bool Up, bool Down>
void KnownBorderRow(const T* c, int width, const BorderColours& k, unsigned ypar, uint32_t maxV, unsigned spp,
                    T* orow, int vectorDone) {
    const size_t w = static_cast<size_t>(width);
    KnownBorderPixel<T, Up, Down, false, true>(c, w, 0, k, ypar, maxV, orow);
    for (int x = 1 + vectorDone; x < width - 1; ++x)
        KnownBorderPixel<T, Up, Down, true, true>(c, w, x, k, ypar, maxV,
                                                  orow + static_cast<size_t>(x) * spp);
    KnownBorderPixel<T, Up, Down, true, false>(c, w, width - 1, k, ypar, maxV,
                                               orow + static_cast<size_t>(width - 1) * spp);
}

template <typename V>
ZECAM_INLINE V MinV(const V& a, const V& b) {
    return a < b ? a : b;
}

// Columns 1 .. 1 + n - 1 of a row with rows above and below, L pixels a step (whole steps only; answers
// the columns done); o at the output pixel of column 1. Lane j is column 1 + j: green on even lanes when
// the row's green sites are its odd columns.
template <typename T, int L, unsigned P, bool GreenEvenLanes, bool XFirst, bool InLane>
ZECAM_INLINE int KnownBorderRowVec(const T* u, const T* c, const T* d, int n, T maxV, T* o) {
    using VT = typename Lanes<T, L>::VT;
    VT even, mx;
    for (int j = 0; j < L; ++j) {
        even[j] = (j % 2 == 0) ? T(~T(0)) : T(0);
        mx[j] = maxV;
    }
    const VT gm = GreenEvenLanes ? even : ~even; // lanes of green sites
    int i = 0;
    for (int x = 1; i + L <= n; i += L, x += L, o += L * P) {
        const VT um = LoadU<VT>(u + x - 1), u0 = LoadU<VT>(u + x), up = LoadU<VT>(u + x + 1);
        const VT cm = LoadU<VT>(c + x - 1), c0 = LoadU<VT>(c + x), cp = LoadU<VT>(c + x + 1);
        const VT dm = LoadU<VT>(d + x - 1), d0 = LoadU<VT>(d + x), dp = LoadU<VT>(d + x + 1);
        const VT X = (MinV(AvgFloor(cm, cp), mx) & gm) | (c0 & ~gm);
        const VT G = (c0 & gm) | (MinV(AvgFloor4(u0, d0, cm, cp), mx) & ~gm);
        const VT Y = (MinV(AvgFloor(u0, d0), mx) & gm) | (MinV(AvgFloor4(um, up, dm, dp), mx) & ~gm);
        const VT& s0 = XFirst ? X : Y;
        const VT& s2 = XFirst ? Y : X;
        if constexpr (InLane && sizeof(T) == 1 && L == 32)
            PixelStoreInLane<P>::store(s0, G, s2, o);
        else
            PixelStore<T, L, P>::store(s0, G, s2, o);
    }
    return i;
}

struct BorderRowArgs {
    const void* u;
    const void* c;
    const void* d;
    int n; // columns 1 .. n
    unsigned spp;
    bool greenEvenLanes, xFirst;
    uint32_t maxV;
    void* o;
};

template <typename T, int L, bool InLane>
ZECAM_INLINE int KnownBorderRowBody(const BorderRowArgs& a) {
    const T* u = static_cast<const T*>(a.u);
    const T* c = static_cast<const T*>(a.c);
    const T* d = static_cast<const T*>(a.d);
    T* o = static_cast<T*>(a.o);
    const T m = T(a.maxV);
#define ZECAM_BORDER_ROW(P, G, X) return KnownBorderRowVec<T, L, P, G, X, InLane>(u, c, d, a.n, m, o)
    if (a.spp == 3) {
        if (a.greenEvenLanes) {
            if (a.xFirst) ZECAM_BORDER_ROW(3, true, true);
            ZECAM_BORDER_ROW(3, true, false);
        }
        if (a.xFirst) ZECAM_BORDER_ROW(3, false, true);
        ZECAM_BORDER_ROW(3, false, false);
    }
    if (a.greenEvenLanes) {
        if (a.xFirst) ZECAM_BORDER_ROW(4, true, true);
        ZECAM_BORDER_ROW(4, true, false);
    }
    if (a.xFirst) ZECAM_BORDER_ROW(4, false, true);
    ZECAM_BORDER_ROW(4, false, false);
#undef ZECAM_BORDER_ROW
}

int KnownBorderRow8(const BorderRowArgs& a) {
    return KnownBorderRowBody<uint8_t, 16, false>(a);
}
int KnownBorderRow16(const BorderRowArgs& a) {
    return KnownBorderRowBody<uint16_t, 8, false>(a);
}
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx2"))) int KnownBorderRow8Avx2(const BorderRowArgs& a) {
    return KnownBorderRowBody<uint8_t, 32, true>(a);
}
__attribute__((target("avx2"))) int KnownBorderRow16Avx2(const BorderRowArgs& a) {
    return KnownBorderRowBody<uint16_t, 16, true>(a);
}
__attribute__((target("ssse3"))) int KnownBorderRow8Ssse3(const BorderRowArgs& a) {
    return KnownBorderRowBody<uint8_t, 16, false>(a);
}
__attribute__((target("ssse3"))) int KnownBorderRow16Ssse3(const BorderRowArgs& a) {
    return KnownBorderRowBody<uint16_t, 8, false>(a);
}
#endif

// The vector part of a row with rows above and below: the columns from 1 on that it wrote.
template <typename T>
int KnownBorderRowVector(const BorderRowArgs& a) {
    if (a.n <= 0) return 0;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    const SimdLevel level = Simd();
    if (level >= SimdLevel::kAvx2) {
        if constexpr (sizeof(T) == 1)
            return KnownBorderRow8Avx2(a);
        else
            return KnownBorderRow16Avx2(a);
    }
    if (level == SimdLevel::kSsse3) {
        if constexpr (sizeof(T) == 1)
            return KnownBorderRow8Ssse3(a);
        else
            return KnownBorderRow16Ssse3(a);
    }
#endif
    if constexpr (sizeof(T) == 1)
        return KnownBorderRow8(a);
    else
        return KnownBorderRow16(a);
}

// Rows y0 .. y1 - 1 of the border pass (each row depends only on the input rows around it). Input row y
// at input + (y - inputRow0) x width; with rowOut (one row, y1 = y0 + 1) the row goes there instead of
// into output.
template <typename T>
void Border(BayerOrderId bayerIndex, const uint8_t channelTable[16], const T* input, T* output, int width,
            int height, unsigned bits, unsigned spp, bool upsizeDown, int y0, int y1, int inputRow0 = 0,
            T* rowOut = nullptr) {
    if (std::min(width, height) <= 3 || !IsMosaic(bayerIndex)) return;
    constexpr unsigned kWidth = 8 * sizeof(T);
    const unsigned b = bits >= 1 && bits <= kWidth ? bits : kWidth;
    const uint32_t maxV = ((1u << kWidth) - 1) >> (kWidth - b);
    const uint8_t* chan = channelTable + 4 * BayerIndex(bayerIndex);
    const size_t stride = RowStride<T>(width, spp);
    const size_t w = static_cast<size_t>(width);
    BorderColours k{};
    const bool known = KnownBorderColours(bayerIndex, channelTable, k);
    // The plain build of the vector row, as the demosaic's plain build, is the reference: no vectors.
    const bool vectors = DemosaicSimdLevel() > 0;
    for (int y = std::max(y0, 0); y < std::min(y1, height); ++y) {
        const T* c = input + static_cast<size_t>(y - inputRow0) * w;
        T* orow = rowOut ? rowOut : OutputRow(output, stride, y, height, upsizeDown);
        const unsigned ypar = y & 1;
        if (known) {
            if (y == 0) {
                KnownBorderRow<T, false, true>(c, width, k, ypar, maxV, spp, orow, 0);
            } else if (y == height - 1) {
                KnownBorderRow<T, true, false>(c, width, k, ypar, maxV, spp, orow, 0);
            } else if (y == 1 || y == height - 2) {
                int done = 0;
                if (vectors && k.iG[ypar] == 1) {
                    const BorderRowArgs a{c - w,           c,    c + w,
                                          width - 2,       spp,  !k.greenFirst[ypar],
                                          k.iX[ypar] == 0, maxV, orow + spp};
                    done = KnownBorderRowVector<T>(a);
                }
                KnownBorderRow<T, true, true>(c, width, k, ypar, maxV, spp, orow, done);
            } else {
                // The pass goes from column 1 straight to column w - 2.
                KnownBorderPixel<T, true, true, false, true>(c, w, 0, k, ypar, maxV, orow);
                KnownBorderPixel<T, true, true, true, true>(c, w, 1, k, ypar, maxV, orow + spp);
                KnownBorderPixel<T, true, true, true, true>(c, w, width - 2, k, ypar, maxV,
                                                            orow + (w - 2) * spp);
                KnownBorderPixel<T, true, true, true, false>(c, w, width - 1, k, ypar, maxV,
                                                             orow + (w - 1) * spp);
            }
            continue;
        }
        if (y == 0) {
            BorderRow<T, false, true>(chan, c, width, ypar, maxV, spp, orow);
        } else if (y == height - 1) {
            BorderRow<T, true, false>(chan, c, width, ypar, maxV, spp, orow);
        } else if (y == 1 || y == height - 2) {
            BorderRow<T, true, true>(chan, c, width, ypar, maxV, spp, orow);
        } else {
            // The pass goes from column 1 straight to column w - 2.
            BorderPixel<T, true, true, false, true>(chan, c, w, 0, ypar, maxV, orow);
            BorderPixel<T, true, true, true, true>(chan, c, w, 1, ypar, maxV, orow + spp);
            BorderPixel<T, true, true, true, true>(chan, c, w, width - 2, ypar, maxV, orow + (w - 2) * spp);
            BorderPixel<T, true, true, true, false>(chan, c, w, width - 1, ypar, maxV, orow + (w - 1) * spp);
        }
    }
}

// Rows firstRow .. firstRow + rows - 1 of the bilinear demosaic, border and interior, a strip of rows at a
// time: each strip's border pixels are written beside its interior rows, while their lines are in the
// cache, instead of in a pass of their own over every row of the frame. Plain stores throughout: through
// streaming stores a large frame took longer here (the lines are written back as fast without them, and a
// full queue of streaming stores stalls the loop).
constexpr int kBilinearStripRows = 16;

template <typename T>
void BilinearRows(BayerOrderId bayerIndex, const uint8_t channelTable[16], const T* input, T* output,
                  int width, int height, unsigned bits, unsigned spp, bool upsizeDown, int firstRow,
                  int rows) {
    for (int y0 = firstRow; y0 < firstRow + rows; y0 += kBilinearStripRows) {
        const int y1 = std::min(y0 + kBilinearStripRows, firstRow + rows);
        Border<T>(bayerIndex, channelTable, input, output, width, height, bits, spp, upsizeDown, y0, y1);
        Interior<T>(bayerIndex, channelTable, input, output, width, height, spp, upsizeDown, y0, y1);
    }
}

// Bayer index above 3 without a caller's demosaic: the channel table has no entries for it, so the
// frame is taken as monochrome (each sample into samples 0..2), in the same row order. Chosen over
// leaving the output unwritten so that the caller still gets a picture of the frame.
template <typename T>
void MonoFallback(const T* input, T* output, int width, int height, unsigned spp, bool upsizeDown) {
    const size_t stride = RowStride<T>(width, spp);
    for (int y = 0; y < height; ++y) {
        const T* in = input + static_cast<size_t>(y) * width;
        T* o = OutputRow(output, stride, y, height, upsizeDown);
        for (int x = 0; x < width; ++x)
            for (unsigned k = 0; k < 3; ++k) o[static_cast<size_t>(x) * spp + k] = in[x];
    }
}

template <typename P>
void DemosaicImpl(P* pl, int still, BayerOrderId bayerIndex, const uint8_t channelTable[16],
                  unsigned algorithm, int width, int height, typename P::Sample* input,
                  typename P::Sample* output) {
    using T = typename P::Sample;
    const ProcessHook process = GetProcessCallback(*pl);
    if (process.callback)
        process.callback(0x44, still, kFourCCYYYY, width, height, input, pl->PixelFormat, process.context);
    const DemosaicHook demosaic = GetDemosaicCallback(*pl);
    if (demosaic.callback) {
        demosaic.callback(BayerFourCC(bayerIndex), width, height, input, output, pl->Bits, demosaic.context);
        return;
    }
    if (width <= 0 || height <= 0) return;
    const unsigned spp = pl->BytesPerPixel;
    if (spp != 3 && spp != 4) {
        // Gray outputs have no room for three samples; a colour frame never reaches here with them.
        ZLOG_E("%s: bad bytes per pixel, %u", "Demosaic", spp);
        return;
    }
    const bool upsizeDown = pl->UpsizeDown != 0;
    if (!IsMosaic(bayerIndex)) {
        MonoFallback<T>(input, output, width, height, spp, upsizeDown);
        return;
    }
    const unsigned bits = pl->Bits;
    if (DemosaicRunsBilinear(algorithm)) { // "EA" included
        BilinearRows<T>(bayerIndex, channelTable, input, output, width, height, bits, spp, upsizeDown, 0,
                        height);
        return;
    }
    Border<T>(bayerIndex, channelTable, input, output, width, height, bits, spp, upsizeDown, 0, height);
    switch (algorithm) {
    case kDemosaicVNG:
        if constexpr (sizeof(T) == 1)
            VngInterior8(bayerIndex, channelTable, input, output, width, height, bits, spp, upsizeDown);
        else
            VngInterior16(bayerIndex, channelTable, input, output, width, height, bits, spp, upsizeDown);
        break;
    case kDemosaicPPG:
        if constexpr (sizeof(T) == 1)
            PpgInterior8(bayerIndex, channelTable, input, output, width, height, bits, spp, upsizeDown,
                         pl->AhdWork);
        else
            PpgInterior16(bayerIndex, channelTable, input, output, width, height, bits, spp, upsizeDown,
                          pl->AhdWork);
        break;
    case kDemosaicAHD:
        if constexpr (sizeof(T) == 1)
            AhdInterior8(bayerIndex, channelTable, input, output, width, height, bits, spp, upsizeDown,
                         pl->ColorBGR != 0, pl->AhdWork);
        else
            AhdInterior16(bayerIndex, channelTable, input, output, width, height, bits, spp, upsizeDown,
                          pl->ColorBGR != 0, pl->AhdWork);
        break;
    default:
        break;
    }
}

template <typename P>
void DemosaicMonoImpl(P* pl, int still, int width, int height, typename P::Sample* input,
                      typename P::Sample* output) {
    using T = typename P::Sample;
    const ProcessHook process = GetProcessCallback(*pl);
    if (process.callback)
        process.callback(0x44, still, kFourCCYYYY, width, height, input, pl->PixelFormat, process.context);
    const DemosaicHook demosaic = GetDemosaicCallback(*pl);
    if (demosaic.callback) {
        demosaic.callback(kFourCCYYYY, width, height, input, output, pl->Bits, demosaic.context);
        return;
    }
    if (width <= 0 || height <= 0) return;
    const unsigned spp = pl->BytesPerPixel;
    const size_t stride = RowStride<T>(width, spp);
    const size_t w = static_cast<size_t>(width);
    for (int y = 0; y < height; ++y) {
        const T* in = input + y * w;
        T* o = OutputRow(output, stride, y, height, pl->UpsizeDown != 0);
        switch (spp) {
        case 1:
            std::memcpy(o, in, w * sizeof(T));
            break;
        case 3:
            for (size_t x = 0; x < w; ++x) o[3 * x] = o[3 * x + 1] = o[3 * x + 2] = in[x];
            break;
        case 4:
            for (size_t x = 0; x < w; ++x) {
                o[4 * x] = o[4 * x + 1] = o[4 * x + 2] = in[x];
                o[4 * x + 3] = 0;
            }
            break;
        default:
            return;
        }
    }
}

} // namespace

void DemosaicMono8(PipeLine8* pl, int still, int width, int height, uint8_t* input, uint8_t* output) {
    DemosaicMonoImpl(pl, still, width, height, input, output);
}

void DemosaicMono16(PipeLine16* pl, int still, int width, int height, uint16_t* input, uint16_t* output) {
    DemosaicMonoImpl(pl, still, width, height, input, output);
}

void Demosaic8(PipeLine8* pl, int still, BayerOrderId bayerIndex, const uint8_t channelTable[16],
               unsigned algorithm, int width, int height, uint8_t* input, uint8_t* output) {
    DemosaicImpl<PipeLine8>(pl, still, bayerIndex, channelTable, algorithm, width, height, input, output);
}

void Demosaic16(PipeLine16* pl, int still, BayerOrderId bayerIndex, const uint8_t channelTable[16],
                unsigned algorithm, int width, int height, uint16_t* input, uint16_t* output) {
    DemosaicImpl<PipeLine16>(pl, still, bayerIndex, channelTable, algorithm, width, height, input, output);
}

void DemosaicBorder8(BayerOrderId bayerIndex, const uint8_t channelTable[16], const uint8_t* input,
                     uint8_t* output, int width, int height, unsigned bits, unsigned samplesPerPixel,
                     bool upsizeDown) {
    Border<uint8_t>(bayerIndex, channelTable, input, output, width, height, bits, samplesPerPixel, upsizeDown,
                    0, height);
}

void DemosaicBorder16(BayerOrderId bayerIndex, const uint8_t channelTable[16], const uint16_t* input,
                      uint16_t* output, int width, int height, unsigned bits, unsigned samplesPerPixel,
                      bool upsizeDown) {
    Border<uint16_t>(bayerIndex, channelTable, input, output, width, height, bits, samplesPerPixel,
                     upsizeDown, 0, height);
}

void BilinearInterior8(BayerOrderId bayerIndex, const uint8_t channelTable[16], const uint8_t* input,
                       uint8_t* output, int width, int height, unsigned samplesPerPixel, bool upsizeDown) {
    Interior<uint8_t>(bayerIndex, channelTable, input, output, width, height, samplesPerPixel, upsizeDown, 0,
                      height);
}

void BilinearInterior16(BayerOrderId bayerIndex, const uint8_t channelTable[16], const uint16_t* input,
                        uint16_t* output, int width, int height, unsigned samplesPerPixel, bool upsizeDown) {
    Interior<uint16_t>(bayerIndex, channelTable, input, output, width, height, samplesPerPixel, upsizeDown, 0,
                       height);
}

bool DemosaicRunsBilinear(unsigned algorithm) {
    return algorithm != kDemosaicVNG && algorithm != kDemosaicPPG && algorithm != kDemosaicAHD;
}

void DemosaicRows8(BayerOrderId bayerIndex, const uint8_t channelTable[16], const uint8_t* input,
                   uint8_t* output, int width, int height, unsigned bits, unsigned samplesPerPixel,
                   bool upsizeDown, int firstRow, int rows) {
    if (samplesPerPixel != 3 && samplesPerPixel != 4) return;
    BilinearRows<uint8_t>(bayerIndex, channelTable, input, output, width, height, bits, samplesPerPixel,
                          upsizeDown, firstRow, rows);
}

void DemosaicRows16(BayerOrderId bayerIndex, const uint8_t channelTable[16], const uint16_t* input,
                    uint16_t* output, int width, int height, unsigned bits, unsigned samplesPerPixel,
                    bool upsizeDown, int firstRow, int rows) {
    if (samplesPerPixel != 3 && samplesPerPixel != 4) return;
    BilinearRows<uint16_t>(bayerIndex, channelTable, input, output, width, height, bits, samplesPerPixel,
                           upsizeDown, firstRow, rows);
}

namespace {

template <typename T>
void RowTo(BayerOrderId bayerIndex, const uint8_t channelTable[16], const T* input, int inputRow0,
           int inputRows, T* out, int width, int height, unsigned bits, unsigned spp, int y) {
    if ((spp != 3 && spp != 4) || y < 0 || y >= height || width <= 0) return;
    Border<T>(bayerIndex, channelTable, input, nullptr, width, height, bits, spp, false, y, y + 1, inputRow0,
              out);
    Interior<T>(bayerIndex, channelTable, input, nullptr, width, height, spp, false, y, y + 1, inputRow0,
                inputRows, out);
}

// RowTo with three samples per pixel and the colour matrix on every pixel of the row: the AVX2 interior
// applies it before it stores its pixels, MatrixPixels to the rest.
template <typename T>
void RowToMatrix(BayerOrderId bayerIndex, const uint8_t channelTable[16], const T* input, int inputRow0,
                 int inputRows, T* out, int width, int height, unsigned bits, int y, const int32_t matrix[9],
                 int32_t maxV, bool bgr, bool below14 = false, const MosaicPlanes* planes = nullptr) {
    if (y < 0 || y >= height || width <= 0) return;
    Border<T>(bayerIndex, channelTable, input, nullptr, width, height, bits, 3, false, y, y + 1, inputRow0,
              out);
    int done = 0; // columns 2 .. 2 + done - 1 stored with the matrix applied
    Interior<T>(bayerIndex, channelTable, input, nullptr, width, height, 3, false, y, y + 1, inputRow0,
                inputRows, out, matrix, bgr, &done, maxV, below14, planes);
    // The SSSE3 build's band kernels apply the plain formula to every pixel.
    const bool formula = DemosaicSimdLevel() == 1;
    auto rest = [&](int x0, int x1) {
        if constexpr (sizeof(T) == 1)
            MatrixPixels<T>(out, x0, x1, matrix, maxV, bgr);
        else if (formula)
            MatrixPixels<T>(out, x0, x1, matrix, maxV, bgr);
        else
            MatrixPixels16Avx2(out, width, x0, x1, matrix, maxV, bgr);
    };
    if (done == 0) {
        rest(0, width);
    } else {
        rest(0, 2);
        rest(2 + done, width);
    }
}

} // namespace

void DemosaicRowTo8Matrix(BayerOrderId bayerIndex, const uint8_t channelTable[16], const uint8_t* input,
                          int inputRow0, int inputRows, uint8_t* out, int width, int height, unsigned bits,
                          int y, const int32_t matrix[9], bool bgr, const MosaicPlanes* planes) {
    RowToMatrix<uint8_t>(bayerIndex, channelTable, input, inputRow0, inputRows, out, width, height, bits, y,
                         matrix, 255, bgr, false, DemosaicTakesPlanes8() ? planes : nullptr);
}

bool DemosaicTakesPlanes8() {
    return DemosaicSimdLevel() == 1;
}

void SplitMosaicRow8(const uint8_t* row, size_t width, uint16_t* even, uint16_t* odd) {
    size_t i = 0;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (DemosaicSimdLevel() >= 1) {
        SplitRow8Ssse3(row, width, even, odd);
        i = width / 16 * 16;
    }
#endif
    for (; i + 1 < width; i += 2) {
        even[i / 2] = uint16_t(2 * row[i]);
        odd[i / 2] = uint16_t(2 * row[i + 1]);
    }
    if (i < width) even[i / 2] = uint16_t(2 * row[i]);
}

void DemosaicRowTo16Matrix(BayerOrderId bayerIndex, const uint8_t channelTable[16], const uint16_t* input,
                           int inputRow0, int inputRows, uint16_t* out, int width, int height, unsigned bits,
                           int y, const int32_t matrix[9], int32_t maxV, bool bgr, bool below14) {
    RowToMatrix<uint16_t>(bayerIndex, channelTable, input, inputRow0, inputRows, out, width, height, bits, y,
                          matrix, maxV, bgr, below14);
}

void DemosaicRowTo8(BayerOrderId bayerIndex, const uint8_t channelTable[16], const uint8_t* input,
                    int inputRow0, int inputRows, uint8_t* out, int width, int height, unsigned bits,
                    unsigned samplesPerPixel, int y) {
    RowTo<uint8_t>(bayerIndex, channelTable, input, inputRow0, inputRows, out, width, height, bits,
                   samplesPerPixel, y);
}

void DemosaicRowTo16(BayerOrderId bayerIndex, const uint8_t channelTable[16], const uint16_t* input,
                     int inputRow0, int inputRows, uint16_t* out, int width, int height, unsigned bits,
                     unsigned samplesPerPixel, int y) {
    RowTo<uint16_t>(bayerIndex, channelTable, input, inputRow0, inputRows, out, width, height, bits,
                    samplesPerPixel, y);
}

bool DemosaicRowsWriteEverySample(BayerOrderId bayerIndex, const uint8_t channelTable[16], int width,
                                  int height, unsigned samplesPerPixel) {
    // The border pass needs both sizes above 3 and, like the interior, a table with three distinct
    // colours on both row parities: then every pixel sees each other colour among its neighbours.
    if (samplesPerPixel != 3 || !IsMosaic(bayerIndex) || std::min(width, height) <= 3) return false;
    InteriorArgs a{};
    a.bayerIndex = bayerIndex;
    a.channelTable = channelTable;
    bool greenFirst;
    unsigned iG, iX, iY;
    return InteriorColours(a, 2, greenFirst, iG, iX, iY) && InteriorColours(a, 3, greenFirst, iG, iX, iY);
}

} // namespace zecam
