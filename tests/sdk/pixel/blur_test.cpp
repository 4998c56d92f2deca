// Separable Gaussian blur and the unsharp mask built on it.
#include "pixel/debayer.h"
#include "pixel/gaussianblur.h"
#include "pixel/pipeline.h"
#include "pixel/pixelformat.h"
#include "pixel/unsharpmask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

using namespace zecam;

namespace {

// Row length in samples, not bytes, with the padding at the end of the row counted in. Nine
// 3-sample pixels of 16 bits take 54 bytes, padded to 56, so the stride is 28 samples while only
// 27 hold pixels.
template <typename T>
size_t Stride(int w, int spp) {
    return PaddedRowBytes(w, spp, 8 * sizeof(T)) / sizeof(T);
}

// Reference: each pass per line, taps inside the line only, double sums in kernel order.
template <typename T>
std::vector<T> RefBlur(const std::vector<T>& src, int spp, int filtered, int w, int h, int taps) {
    std::vector<double> k(taps);
    GaussianKernel(k.data(), taps);
    const int r = taps / 2;
    const size_t stride = Stride<T>(w, spp);
    std::vector<T> mid(src.size(), 0), dst(src.size(), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int s = 0; s < filtered; ++s) {
                double sum = 0, ws = 0;
                for (int t = 0; t < taps; ++t) {
                    const int xx = x + t - r;
                    // Taps outside the line are dropped, not clamped to the edge, and ws adds up
                    // the weights that remain. At x = 0 with the kernel 0.25, 0.5, 0.25, ws is
                    // 0.75, so the division below keeps the brightness at the border.
                    if (xx < 0 || xx >= w) continue;
                    sum += k[t] * src[y * stride + xx * spp + s];
                    ws += k[t];
                }
                // Adding 0.5 before the truncating cast rounds to the nearest sample. The second
                // pass then works on rounded values, so swapping the two passes could change the
                // result.
                mid[y * stride + x * spp + s] = T(sum / ws + 0.5);
            }
    // The vertical taps reach rows below y, so the horizontal pass must have filled all of mid
    // first.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int s = 0; s < filtered; ++s) {
                double sum = 0, ws = 0;
                for (int t = 0; t < taps; ++t) {
                    const int yy = y + t - r;
                    if (yy < 0 || yy >= h) continue;
                    sum += k[t] * mid[yy * stride + x * spp + s];
                    ws += k[t];
                }
                dst[y * stride + x * spp + s] = T(sum / ws + 0.5);
            }
    return dst;
}

// The pixel samples of an image without the row padding.
template <typename T>
std::vector<T> Pixels(const std::vector<T>& img, int w, int h, int spp) {
    std::vector<T> out;
    for (int y = 0; y < h; ++y)
        out.insert(out.end(), img.begin() + y * Stride<T>(w, spp),
                   img.begin() + y * Stride<T>(w, spp) + w * spp);
    return out;
}

// Picks the blur by sample size and by mono, which filters only the first sample of each pixel.
// The buffer m holds the intermediate pass and needs the size of the image. The branch must be
// constexpr, because the 8-bit functions do not take 16-bit pointers.
template <typename T>
void Blur(bool mono, const T* s, T* d, T* m, int spp, int w, int h, int taps) {
    if constexpr (sizeof(T) == 1)
        (mono ? GaussianBlurMono8 : GaussianBlur8)(s, d, m, spp, w, h, taps);
    else
        (mono ? GaussianBlurMono16 : GaussianBlur16)(s, d, m, spp, w, h, taps);
}

template <typename T>
void CheckAgainstReference(uint32_t mask) {
    std::mt19937 rng(42);
    struct Case {
        int w, h, spp, taps;
        bool mono;
    };
    // Several kernels are wider than the image: 7 taps on 3 x 2 are cut off on both sides, and 21
    // taps on 1 x 1 leave only the centre one. The four-sample cases contain samples the blur must
    // skip.
    const Case cases[] = {{17, 9, 3, 5, false}, {16, 16, 4, 21, false}, {3, 2, 3, 7, false},
                          {2, 11, 1, 9, true},  {13, 5, 4, 3, true},    {1, 1, 3, 21, false}};
    for (const Case& c : cases) {
        std::vector<T> src(Stride<T>(c.w, c.spp) * c.h);
        for (auto& v : src) v = T(rng() & mask);
        // The fill marks samples that were not written. It becomes 0x77 for 8 bits; for 16 bits
        // 0x7777 lies above the 12-bit mask, so no filtered result can equal it.
        std::vector<T> dst(src.size(), T(0x7777)), mid(src.size());
        Blur<T>(c.mono, src.data(), dst.data(), mid.data(), c.spp, c.w, c.h, c.taps);
        const int filtered = c.mono ? 1 : 3;
        const std::vector<T> want = RefBlur(src, c.spp, filtered, c.w, c.h, c.taps);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                for (int s = 0; s < c.spp; ++s) {
                    const size_t i = y * Stride<T>(c.w, c.spp) + x * c.spp + s;
                    // Unfiltered samples are not written.
                    ASSERT_EQ(dst[i], s < filtered ? want[i] : T(0x7777))
                        << c.w << "x" << c.h << " taps " << c.taps << " at " << x << "," << y << "," << s;
                }
    }
}

} // namespace

TEST(GaussianBlur, MatchesReference) {
    CheckAgainstReference<uint8_t>(0xFF);
    CheckAgainstReference<uint16_t>(0xFFF);
}

TEST(GaussianBlur, OneTapCopiesAndFlatStaysFlat) {
    const int w = 9, h = 7, spp = 3;
    std::vector<uint8_t> src(Stride<uint8_t>(w, spp) * h);
    std::iota(src.begin(), src.end(), 0);
    std::vector<uint8_t> dst(src.size()), mid(src.size());
    GaussianBlur8(src.data(), dst.data(), mid.data(), spp, w, h, 1);
    EXPECT_EQ(Pixels(dst, w, h, spp), Pixels(src, w, h, spp));
    // With 21 taps the radius of 10 passes both edges of the 9-pixel row, so a flat field stays
    // flat only if the weights are rescaled at the borders.
    for (int taps : {3, 5, 9, 21}) {
        std::vector<uint16_t> flat(Stride<uint16_t>(w, spp) * h, 3000), out(flat.size()), m(flat.size());
        GaussianBlur16(flat.data(), out.data(), m.data(), spp, w, h, taps);
        EXPECT_EQ(Pixels(out, w, h, spp), Pixels(flat, w, h, spp)) << taps;
    }
}

TEST(GaussianBlur, ImpulseSpreadsSymmetrically) {
    const int w = 15, h = 15, taps = 9;
    std::vector<uint16_t> src(Stride<uint16_t>(w, 1) * h, 0), dst(src.size()), mid(src.size());
    const size_t stride = Stride<uint16_t>(w, 1);
    // The radius is 4, so the spread covers 3 to 11 and never meets a border. The large value
    // keeps the steps between neighbours visible after rounding.
    src[7 * stride + 7] = 60000;
    GaussianBlurMono16(src.data(), dst.data(), mid.data(), 1, w, h, taps);
    for (int d = 1; d <= 4; ++d) {
        EXPECT_EQ(dst[7 * stride + 7 - d], dst[7 * stride + 7 + d]);
        EXPECT_EQ(dst[(7 - d) * stride + 7], dst[(7 + d) * stride + 7]);
        EXPECT_EQ(dst[7 * stride + 7 + d], dst[(7 + d) * stride + 7]);
        EXPECT_LT(dst[7 * stride + 7 + d], dst[7 * stride + 7 + d - 1]);
    }
    EXPECT_EQ(dst[7 * stride + 12], 0); // beyond the radius
}

namespace {

// Recomputes the sharpened image from a separate blur of the original and expects an exact match,
// including the samples that must stay unchanged.
template <typename P>
void CheckSharpening(unsigned bits, unsigned rgbFormat, int strength, int threshold) {
    using T = typename P::Sample;
    auto pl = std::make_unique<P>();
    pl->Bits = uint8_t(bits);
    pl->RgbFormat = uint8_t(rgbFormat);
    // Serves below as the number of samples per pixel, for 16-bit samples too.
    pl->BytesPerPixel = RgbFormatBytesPerPixel(rgbFormat);
    pl->UsmStrength = strength;
    pl->UsmRadius = 2;
    pl->UsmThreshold = threshold;
    const int w = 12, h = 10, spp = pl->BytesPerPixel;
    const uint32_t maxV = MaxSample(*pl);
    std::mt19937 rng(strength * 7 + threshold);
    std::vector<T> img(Stride<T>(w, spp) * h);
    // Blocks of dark and bright samples, so that the differences to the blur reach both clamps.
    for (size_t i = 0; i < img.size(); ++i) img[i] = T(((i / 7) & 1) ? maxV - (rng() & 7) : (rng() & 7));
    // The mask works in place, so the input is kept for the expected values.
    const std::vector<T> orig = img;
    const bool mono = rgbFormat == kGray8 || rgbFormat == kGray16;
    std::vector<T> blur(img.size()), mid(img.size());
    // A radius of 2 means 2 * 2 + 1 = 5 taps.
    Blur<T>(mono, orig.data(), blur.data(), mid.data(), spp, w, h, 5);
    if constexpr (sizeof(T) == 1)
        UnsharpMask8(pl.get(), img.data(), w, h);
    else
        UnsharpMask16(pl.get(), img.data(), w, h);
    // Percent becomes a factor in 128ths, truncated: 100 gives 128, 37 gives 47 and 500 gives 640.
    const int k = strength * 128 / 100;
    const int filtered = mono ? 1 : 3;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int s = 0; s < spp; ++s) {
                const size_t i = y * Stride<T>(w, spp) + x * spp + s;
                int want = orig[i];
                const int d = int(orig[i]) - int(blur[i]);
                // The difference must exceed the threshold; an equal one leaves the sample alone.
                // The shift rounds down for negative values: k = 47 and d = -3 give -141 >> 7 =
                // -2, where a division would give -1.
                if (s < filtered && strength > 0 && (threshold == 0 || std::abs(d) > threshold))
                    want = std::clamp(int(orig[i]) + ((k * d) >> 7), 0, int(maxV));
                ASSERT_EQ(img[i], want) << "bits " << bits << " strength " << strength << " at " << i;
            }
}

} // namespace

TEST(UnsharpMask, StrengthThresholdAndClamp) {
    // Strength 0 must return the image unchanged, 37 exercises the truncated factor, and 500
    // pushes results into the clamps.
    for (int strength : {0, 100, 37, 500})
        for (int threshold : {0, 5}) {
            CheckSharpening<PipeLine8>(8, kRgb24, strength, threshold);
            CheckSharpening<PipeLine8>(8, kRgb32, strength, threshold);
            CheckSharpening<PipeLine8>(8, kGray8, strength, threshold);
            CheckSharpening<PipeLine16>(12, kRgb48, strength, threshold);
            CheckSharpening<PipeLine16>(12, kGray16, strength, threshold);
        }
}

TEST(UnsharpMask, WorkedExamples) {
    // A single sample 10 above a flat 100 field: with strength 100 (k = 128) it moves to o + d.
    auto pl = std::make_unique<PipeLine8>();
    pl->BytesPerPixel = 1;
    pl->RgbFormat = kGray8;
    pl->UsmRadius = 1;
    const int w = 8, h = 8;
    const size_t stride = Stride<uint8_t>(w, 1);
    std::vector<uint8_t> img(stride * h, 100);
    img[4 * stride + 4] = 110;
    std::vector<uint8_t> blur(img.size()), mid(img.size());
    GaussianBlurMono8(img.data(), blur.data(), mid.data(), 1, w, h, 3);
    // The 3-tap blur gives 105 across and then 102.5 down, rounded to 103, so d is 7 and the
    // sharpened sample 117.
    const int d = 110 - blur[4 * stride + 4];
    struct Case {
        int strength, threshold, want;
    };
    // A threshold of d itself suppresses the change, while d - 1 lets it through.
    for (const Case c : {Case{100, 0, 110 + d}, Case{100, d, 110}, Case{100, d - 1, 110 + d}}) {
        // Each case starts from a fresh copy, since sharpening overwrites its input.
        std::vector<uint8_t> work = img;
        pl->UsmStrength = c.strength;
        pl->UsmThreshold = c.threshold;
        UnsharpMask8(pl.get(), work.data(), w, h);
        EXPECT_EQ(work[4 * stride + 4], c.want) << c.threshold;
    }
}
