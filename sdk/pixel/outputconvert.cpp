#include "pixel/outputconvert.h"

#include "api/core/log.h"
#include "pixel/bandkernels.h"
#include "pixel/pipeline.h"
#include "pixel/pixelformat.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace zecam {

void (*g_convertOutputStepHook)(int step) = nullptr;

namespace {

// One image of the conversion: samples of type T, maximum sample value maxV, bytes available.
template <typename T>
struct Image {
    T* data;
    size_t capacity;
};

template <typename T>
size_t Stride(int width, int spp) {
    return PaddedRowBytes(static_cast<size_t>(width), spp, 8 * sizeof(T)) / sizeof(T);
}

template <typename T, int SPP>
inline void SwapPixel(T* a, T* b) {
    T t[SPP];
    std::memcpy(t, a, sizeof t);
    std::memcpy(a, b, sizeof t);
    std::memcpy(b, t, sizeof t);
}

// Exchanges n samples of two rows through a small stack buffer (block moves).
template <typename T>
void SwapRows(T* a, T* b, size_t n) {
    constexpr size_t kChunk = 1024 / sizeof(T);
    T t[kChunk];
    for (size_t i = 0; i < n; i += kChunk) {
        const size_t m = std::min(kChunk, n - i) * sizeof(T);
        std::memcpy(t, a + i, m);
        std::memcpy(a + i, b + i, m);
        std::memcpy(b + i, t, m);
    }
}

// Reverses the pixels of one row in place.
template <typename T, int SPP>
void ReverseRow(T* row, int width) {
    for (int j = 0; j < width / 2; ++j) SwapPixel<T, SPP>(row + j * SPP, row + (width - 1 - j) * SPP);
}

template <typename T, int SPP>
void MirrorT(T* img, int width, int height, unsigned mirror) {
    const size_t stride = Stride<T>(width, SPP);
    if (mirror & 1)
        for (int y = 0; y < height; ++y) ReverseRow<T, SPP>(img + y * stride, width);
    if (mirror & 2)
        for (int i = 0; i < height / 2; ++i)
            SwapRows(img + i * stride, img + (height - 1 - i) * stride, stride);
}

template <typename T, int SPP>
void Rotate180T(T* img, int width, int height) {
    const size_t stride = Stride<T>(width, SPP);
    for (int r = 0; r < height / 2; ++r) {
        T* top = img + r * stride;
        T* bottom = img + (height - 1 - r) * stride;
        for (int c = 0; c < width; ++c) SwapPixel<T, SPP>(top + c * SPP, bottom + (width - 1 - c) * SPP);
    }
    if (height & 1) ReverseRow<T, SPP>(img + (height / 2) * stride, width);
}

// The pixel sizes of the internal layout: 1, 3 or 4 samples.
template <typename T>
void Mirror(T* img, int width, int height, int spp, unsigned mirror) {
    if (spp == 1) MirrorT<T, 1>(img, width, height, mirror);
    if (spp == 3) MirrorT<T, 3>(img, width, height, mirror);
    if (spp == 4) MirrorT<T, 4>(img, width, height, mirror);
}

template <typename T>
void Rotate180(T* img, int width, int height, int spp) {
    if (spp == 1) Rotate180T<T, 1>(img, width, height);
    if (spp == 3) Rotate180T<T, 3>(img, width, height);
    if (spp == 4) Rotate180T<T, 4>(img, width, height);
}

// Palette index from the luminance (or the blue sample of a mono image), then the palette's red, green
// and blue entries in the sample positions of the byte order; a fourth sample keeps its value.
template <typename T, size_t N>
void Pseudo(T* img, int width, int height, int spp, bool bgr, bool mono, const double (*luma)[N],
            const T* palR, const T* palG, const T* palB, uint32_t limit) {
    const size_t stride = Stride<T>(width, spp);
    const int iR = bgr ? 2 : 0, iB = bgr ? 0 : 2;
    for (int y = 0; y < height; ++y) {
        T* p = img + y * stride;
        for (int x = 0; x < width; ++x, p += spp) {
            uint32_t index;
            if (mono) {
                index = p[iB];
            } else {
                // The weight tables have N entries; a sample beyond them (a wider image handed to an 8-bit
                // pipeline) uses the last one rather than reading past the table.
                const double l = luma[0][std::min<size_t>(p[iR], N - 1)] +
                                 luma[1][std::min<size_t>(p[1], N - 1)] +
                                 luma[2][std::min<size_t>(p[iB], N - 1)];
                index = static_cast<uint32_t>(l);
            }
            index = std::min(index, limit);
            p[iR] = palR[index];
            p[1] = palG[index];
            p[iB] = palB[index];
        }
    }
}

// v becomes maxV - v in blocks of VB bytes; samples above the maximum (which a valid image never holds)
// invert to 0 instead of wrapping.
template <typename T, size_t VB>
inline __attribute__((always_inline)) void NegativeBody(T* img, int width, int height, int spp, T maxV) {
    typedef T V __attribute__((vector_size(VB)));
    typedef std::make_signed_t<T> S __attribute__((vector_size(VB)));
    constexpr size_t L = VB / sizeof(T);
    V m, bias;
    for (size_t k = 0; k < L; ++k) {
        m[k] = maxV;
        bias[k] = T(T(1) << (8 * sizeof(T) - 1));
    }
    const size_t stride = Stride<T>(width, spp);
    const size_t n = static_cast<size_t>(width) * spp;
    for (int y = 0; y < height; ++y) {
        T* row = img + y * stride;
        size_t i = 0;
        for (; i + L <= n; i += L) {
            V v;
            std::memcpy(&v, row + i, sizeof v);
            // Unsigned compare as a signed one on sign-flipped values (one instruction on every x86).
            const V over = reinterpret_cast<V>(reinterpret_cast<S>(v ^ bias) > reinterpret_cast<S>(m ^ bias));
            v = (m - v) & ~over;
            std::memcpy(row + i, &v, sizeof v);
        }
        for (; i < n; ++i) row[i] = row[i] > maxV ? T(0) : T(maxV - row[i]);
    }
}

// Vectors of 16 bytes (every x86-64, so no operation is split) or, where the processor has AVX2, of 32.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx2"))) void NegativeAvx2(uint8_t* img, int width, int height, int spp,
                                                  uint8_t maxV) {
    NegativeBody<uint8_t, 32>(img, width, height, spp, maxV);
}
__attribute__((target("avx2"))) void NegativeAvx2(uint16_t* img, int width, int height, int spp,
                                                  uint16_t maxV) {
    NegativeBody<uint16_t, 32>(img, width, height, spp, maxV);
}
#endif

template <typename T>
void Negative(T* img, int width, int height, int spp, T maxV) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && g_bandSimdLimit.load(std::memory_order_relaxed) >= 1) {
        NegativeAvx2(img, width, height, spp, maxV);
        return;
    }
#endif
    NegativeBody<T, 16>(img, width, height, spp, maxV);
}

// Copies the upright image src into dst turned by a quarter, in tiles so that both sides stay in cache.
template <typename T, int SPP>
void TurnTiles(const T* src, T* dst, int width, int height, size_t oldStride, size_t newStride,
               bool clockwise90) {
    constexpr int kTile = 32;
    for (int r0 = 0; r0 < height; r0 += kTile)
        for (int c0 = 0; c0 < width; c0 += kTile) {
            const int r1 = std::min(height, r0 + kTile), c1 = std::min(width, c0 + kTile);
            for (int c = c0; c < c1; ++c) {
                const int nr = clockwise90 ? width - 1 - c : c;
                T* out = dst + nr * newStride;
                for (int r = r0; r < r1; ++r) {
                    const int nc = clockwise90 ? r : height - 1 - r;
                    std::memcpy(out + static_cast<size_t>(nc) * SPP,
                                src + r * oldStride + static_cast<size_t>(c) * SPP, SPP * sizeof(T));
                }
            }
        }
}

// 90 degrees: (r, c) -> (width - 1 - c, r); 270 degrees: (r, c) -> (c, height - 1 - r). The result is
// height pixels wide and width rows high.
template <typename T>
bool RotateQuarter(PipeLineBase& pl, Image<T> img, int width, int height, int spp, bool clockwise90) {
    const size_t oldStride = Stride<T>(width, spp);
    const size_t newStride = Stride<T>(height, spp);
    const size_t upright = oldStride * height * sizeof(T);
    const size_t turned = newStride * width * sizeof(T);
    const size_t capacity = img.capacity ? img.capacity : upright;
    if (turned > capacity) {
        ZLOG_E("%s: no room to turn, %zu > %zu", "ConvertOutput", turned, capacity);
        return false;
    }
    T* copy = reinterpret_cast<T*>(EnsureScratch(pl, pl.RotateScratch, width, height, 8 * sizeof(T)));
    if (!copy) return false; // left upright
    std::memcpy(copy, img.data, upright);
    switch (spp) {
    case 1:
        TurnTiles<T, 1>(copy, img.data, width, height, oldStride, newStride, clockwise90);
        break;
    case 3:
        TurnTiles<T, 3>(copy, img.data, width, height, oldStride, newStride, clockwise90);
        break;
    case 4:
        TurnTiles<T, 4>(copy, img.data, width, height, oldStride, newStride, clockwise90);
        break;
    default:
        return false;
    }
    return true;
}

bool Stop(PipeLineBase& pl, int step) {
    if (g_convertOutputStepHook) g_convertOutputStepHook(step);
    return pl.Interrupted.load(std::memory_order_acquire) != 0;
}

template <typename P>
void Convert(P* pl, Image<uint8_t> i8, Image<uint16_t> i16, int width, int height, bool mono) {
    if (width <= 0 || height <= 0) return;
    const int spp = pl->BytesPerPixel;
    if (spp <= 0) return;
    const uint16_t max16 = static_cast<uint16_t>(0xFFFFu >> (16 - std::clamp<int>(pl->Bits, 1, 16)));

    if (Stop(*pl, 0)) return;
    if (const unsigned mirror = pl->Param.mirror & 3) {
        if (i8.data) Mirror(i8.data, width, height, spp, mirror);
        if (i16.data) Mirror(i16.data, width, height, spp, mirror);
    }

    if (Stop(*pl, 1)) return;
    if (pl->PseudoActive && spp >= 2) {
        const bool bgr = pl->ColorBGR != 0;
        if (i8.data)
            Pseudo(i8.data, width, height, spp, bgr, mono, pl->LumaWeights, pl->Pseudo8[0], pl->Pseudo8[1],
                   pl->Pseudo8[2], 255);
        if (i16.data)
            Pseudo(i16.data, width, height, spp, bgr, mono, pl->LumaWeights, pl->Pseudo16[0], pl->Pseudo16[1],
                   pl->Pseudo16[2], max16);
    }

    if (Stop(*pl, 2)) return;
    if (pl->Param.flags & kPLFlagNegative) {
        if (i8.data) Negative<uint8_t>(i8.data, width, height, spp, 255);
        if (i16.data) Negative<uint16_t>(i16.data, width, height, spp, max16);
    }

    if (Stop(*pl, 3)) return;
    const uint32_t flags = pl->Param.flags;
    if (flags & kPLFlagRotate90) {
        if (i8.data) RotateQuarter(*pl, i8, width, height, spp, true);
        if (i16.data) RotateQuarter(*pl, i16, width, height, spp, true);
    } else if (flags & kPLFlagRotate180) {
        if (i8.data) Rotate180(i8.data, width, height, spp);
        if (i16.data) Rotate180(i16.data, width, height, spp);
    } else if (flags & kPLFlagRotate270) {
        if (i8.data) RotateQuarter(*pl, i8, width, height, spp, false);
        if (i16.data) RotateQuarter(*pl, i16, width, height, spp, false);
    }
}

} // namespace

void ConvertOutput8(PipeLine8* pl, uint8_t* out8, uint16_t* out16, int width, int height, bool mono,
                    size_t capacity8, size_t capacity16) {
    Convert(pl, Image<uint8_t>{out8, capacity8}, Image<uint16_t>{out16, capacity16}, width, height, mono);
}

void ConvertOutput16(PipeLine16* pl, void* first, uint16_t* out16, int width, int height, bool mono,
                     int chainMode, size_t capacity8, size_t capacity16) {
    const bool wide = pl->RgbFormat == kRgb48 || pl->RgbFormat == kGray16 || pl->RgbFormat == kRgb64;
    if (chainMode == 0 && wide)
        Convert(pl, Image<uint8_t>{nullptr, 0}, Image<uint16_t>{static_cast<uint16_t*>(first), capacity16},
                width, height, mono);
    else
        Convert(pl, Image<uint8_t>{static_cast<uint8_t*>(first), capacity8},
                Image<uint16_t>{out16, capacity16}, width, height, mono);
}

} // namespace zecam
