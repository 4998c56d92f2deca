#include "pixel/outputconvert.h"

#include "api/core/log.h"
#include "pixel/bandkernels.h"
#include "pixel/pipeline.h"
#include "pixel/pixelformat.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zecam {

void (*g_convertOutputStepHook)(int step, const void* image) = nullptr;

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

// Negative: v becomes maxV - v, and 0 for samples above the maximum (which a valid image never holds).
// The runs of an image: rows without a gap between them (empty padding) are one run, otherwise each row
// is one. Samples one by one up to an address that is a multiple of kAlign (a vector that straddles two
// cache lines costs two accesses), then vector(p, n) inverts the first samples from there and returns how
// many; the rest one by one.
template <size_t kAlign, typename T, typename Vector>
inline __attribute__((always_inline)) void NegativeRuns(T* img, int width, int height, int spp, T maxV,
                                                        Vector vector) {
    const size_t stride = Stride<T>(width, spp);
    const size_t n = static_cast<size_t>(width) * spp;
    const bool joined = stride == n;
    const size_t run = joined ? n * static_cast<size_t>(height) : n;
    auto invert = [maxV](T& v) { v = v > maxV ? T(0) : T(maxV - v); };
    for (int y = 0; y < (joined ? 1 : height); ++y) {
        T* row = img + y * stride;
        const uintptr_t address = reinterpret_cast<uintptr_t>(row);
        const size_t head =
            address % sizeof(T) ? 0 : std::min(run, (kAlign - address % kAlign) % kAlign / sizeof(T));
        for (size_t i = 0; i < head; ++i) invert(row[i]);
        for (size_t i = head + vector(row + head, run - head); i < run; ++i) invert(row[i]);
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The unsigned saturating difference maxV - v is the negative (0 above the maximum) in one instruction per
// vector: 16 bytes on every x86-64, 32 with AVX2.
template <typename T>
void NegativeSse2(T* img, int width, int height, int spp, T maxV) {
    const __m128i m =
        sizeof(T) == 1 ? _mm_set1_epi8(static_cast<char>(maxV)) : _mm_set1_epi16(static_cast<short>(maxV));
    NegativeRuns<16>(img, width, height, spp, maxV, [m](T* p, size_t n) {
        constexpr size_t L = 16 / sizeof(T);
        size_t i = 0;
        for (; i + L <= n; i += L) {
            auto* q = reinterpret_cast<__m128i*>(p + i);
            const __m128i v = _mm_loadu_si128(q);
            _mm_storeu_si128(q, sizeof(T) == 1 ? _mm_subs_epu8(m, v) : _mm_subs_epu16(m, v));
        }
        return i;
    });
}

template <typename T>
__attribute__((target("avx2"))) void NegativeAvx2(T* img, int width, int height, int spp, T maxV) {
    const __m256i m = sizeof(T) == 1 ? _mm256_set1_epi8(static_cast<char>(maxV))
                                     : _mm256_set1_epi16(static_cast<short>(maxV));
    NegativeRuns<32>(
        img, width, height, spp, maxV, [m](T * p, size_t n) __attribute__((target("avx2"))) {
            constexpr size_t L = 32 / sizeof(T);
            size_t i = 0;
            // 8-bit samples: four vectors loaded before any is stored (measured faster; 16-bit samples are
            // faster one vector at a time).
            for (; sizeof(T) == 1 && i + 4 * L <= n; i += 4 * L) {
                auto* q = reinterpret_cast<__m256i*>(p + i);
                const __m256i a = _mm256_loadu_si256(q), b = _mm256_loadu_si256(q + 1),
                              c = _mm256_loadu_si256(q + 2), d = _mm256_loadu_si256(q + 3);
                _mm256_storeu_si256(q, sizeof(T) == 1 ? _mm256_subs_epu8(m, a) : _mm256_subs_epu16(m, a));
                _mm256_storeu_si256(q + 1, sizeof(T) == 1 ? _mm256_subs_epu8(m, b) : _mm256_subs_epu16(m, b));
                _mm256_storeu_si256(q + 2, sizeof(T) == 1 ? _mm256_subs_epu8(m, c) : _mm256_subs_epu16(m, c));
                _mm256_storeu_si256(q + 3, sizeof(T) == 1 ? _mm256_subs_epu8(m, d) : _mm256_subs_epu16(m, d));
            }
            for (; i + L <= n; i += L) {
                auto* q = reinterpret_cast<__m256i*>(p + i);
                const __m256i v = _mm256_loadu_si256(q);
                _mm256_storeu_si256(q, sizeof(T) == 1 ? _mm256_subs_epu8(m, v) : _mm256_subs_epu16(m, v));
            }
            return i;
        });
}

template <typename T>
void Negative(T* img, int width, int height, int spp, T maxV) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && g_bandSimdLimit.load(std::memory_order_relaxed) >= 2)
        NegativeAvx2(img, width, height, spp, maxV);
    else
        NegativeSse2(img, width, height, spp, maxV);
}
#else
template <typename T>
void Negative(T* img, int width, int height, int spp, T maxV) {
    NegativeRuns<1>(img, width, height, spp, maxV, [](T*, size_t) { return size_t(0); });
}
#endif

// One pixel of P bytes moved as a word of W >= P bytes: the bytes past the pixel are read from the
// pixel after it and written over the next pixel of the output row, which the next move writes.
template <size_t P>
struct WideMove {
    static constexpr size_t W = P <= 1 ? 1 : P <= 2 ? 2 : P <= 4 ? 4 : 8;
    using Word = std::conditional_t<
        W == 1, uint8_t,
        std::conditional_t<W == 2, uint16_t, std::conditional_t<W == 4, uint32_t, uint64_t>>>;
    static void Move(void* dst, const void* src) {
        Word w;
        std::memcpy(&w, src, W);
        std::memcpy(dst, &w, W);
    }
};

// Copies the upright image src into dst turned by a quarter, in tiles so that both sides stay in cache.
// Each output row's part of a tile is written in ascending order, its pixels moved as whole words except
// the last of the part (exactly, so that nothing past it is touched) and those of the last source column
// (whose word would read past the source row).
template <typename T, int SPP>
void TurnTiles(const T* src, T* dst, int width, int height, size_t oldStride, size_t newStride,
               bool clockwise90) {
    constexpr int kTile = 32;
    constexpr size_t kPixel = SPP * sizeof(T);
    using Wide = WideMove<kPixel>;
    for (int r0 = 0; r0 < height; r0 += kTile)
        for (int c0 = 0; c0 < width; c0 += kTile) {
            const int r1 = std::min(height, r0 + kTile), c1 = std::min(width, c0 + kTile);
            // The next tile's source and output lines are fetched while this one is moved.
            if (c1 < width) {
                const int c2 = std::min(width, c1 + kTile);
                for (int r = r0; r < r1; ++r)
                    for (size_t b = 0; b < (c2 - c1) * kPixel; b += 64)
                        __builtin_prefetch(reinterpret_cast<const char*>(src + r * oldStride + c1 * SPP) + b);
                for (int c = c1; c < c2; ++c) {
                    const int nr = clockwise90 ? width - 1 - c : c;
                    const int nc = clockwise90 ? r0 : height - r1;
                    const char* o = reinterpret_cast<const char*>(dst + nr * newStride + size_t(nc) * SPP);
                    for (size_t b = 0; b < (r1 - r0) * kPixel; b += 64) __builtin_prefetch(o + b, 1);
                }
            }
            for (int c = c0; c < c1; ++c) {
                const int nr = clockwise90 ? width - 1 - c : c;
                T* out = dst + nr * newStride;
                const T* in = src + static_cast<size_t>(c) * SPP;
                if (Wide::W == kPixel || c == width - 1) {
                    for (int r = r0; r < r1; ++r) {
                        const int nc = clockwise90 ? r : height - 1 - r;
                        std::memcpy(out + static_cast<size_t>(nc) * SPP, in + r * oldStride, kPixel);
                    }
                } else if (clockwise90) {
                    // nc = r: ascending with r.
                    for (int r = r0; r < r1 - 1; ++r)
                        Wide::Move(out + static_cast<size_t>(r) * SPP, in + r * oldStride);
                    std::memcpy(out + static_cast<size_t>(r1 - 1) * SPP, in + (r1 - 1) * oldStride, kPixel);
                } else {
                    // nc = height - 1 - r: ascending as r descends.
                    for (int r = r1 - 1; r > r0; --r)
                        Wide::Move(out + static_cast<size_t>(height - 1 - r) * SPP, in + r * oldStride);
                    std::memcpy(out + static_cast<size_t>(height - 1 - r0) * SPP, in + r0 * oldStride,
                                kPixel);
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

bool Stop(PipeLineBase& pl, int step, const void* image) {
    if (g_convertOutputStepHook) g_convertOutputStepHook(step, image);
    return pl.Interrupted.load(std::memory_order_acquire) != 0;
}

template <typename P>
void Convert(P* pl, Image<uint8_t> i8, Image<uint16_t> i16, int width, int height, bool mono) {
    if (width <= 0 || height <= 0) return;
    const void* image = i8.data ? static_cast<const void*>(i8.data) : static_cast<const void*>(i16.data);
    const int spp = pl->BytesPerPixel;
    if (spp <= 0) return;
    const uint16_t max16 = static_cast<uint16_t>(0xFFFFu >> (16 - std::clamp<int>(pl->Bits, 1, 16)));

    if (Stop(*pl, 0, image)) return;
    if (const unsigned mirror = pl->Param.mirror & 3) {
        if (i8.data) Mirror(i8.data, width, height, spp, mirror);
        if (i16.data) Mirror(i16.data, width, height, spp, mirror);
    }

    if (Stop(*pl, 1, image)) return;
    if (pl->PseudoActive && spp >= 2) {
        const bool bgr = pl->ColorBGR != 0;
        if (i8.data)
            Pseudo(i8.data, width, height, spp, bgr, mono, pl->LumaWeights, pl->Pseudo8[0], pl->Pseudo8[1],
                   pl->Pseudo8[2], 255);
        if (i16.data)
            Pseudo(i16.data, width, height, spp, bgr, mono, pl->LumaWeights, pl->Pseudo16[0], pl->Pseudo16[1],
                   pl->Pseudo16[2], max16);
    }

    if (Stop(*pl, 2, image)) return;
    if (pl->Param.flags & kPLFlagNegative) {
        if (i8.data) Negative<uint8_t>(i8.data, width, height, spp, 255);
        if (i16.data) Negative<uint16_t>(i16.data, width, height, spp, max16);
    }

    if (Stop(*pl, 3, image)) return;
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
