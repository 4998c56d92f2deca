/*
 * Sharpens by adding to each sample a scaled share of its difference from a blurred copy. Both
 * public functions run the same template, which saves the image, blurs the saved copy and then
 * writes the result over the original.
 */
#include "pixel/unsharpmask.h"

#include "api/core/log.h"
#include "pixel/gaussianblur.h"
#include "pixel/pipeline.h"
#include "pixel/pixelformat.h"

#include <algorithm>
#include <cstring>

namespace zecam {

namespace {

template <typename P>
void Sharpen(P* pl, typename P::Sample* image, int width, int height) {
    using T = typename P::Sample;
    const int s = pl->UsmStrength;
    if (s <= 0 || width <= 0 || height <= 0) return;
    const int spp = pl->BytesPerPixel;
    if (spp <= 0) return;
    // Strength 150 gives 192, a gain of 1.5; the division truncates, so strength 1 gives 1.
    const int k = s * 128 / 100; // gain with 7 fraction bits
    const int n = 2 * pl->UsmRadius + 1;
    const int th = pl->UsmThreshold;
    const int maxV = static_cast<int>(MaxSample(*pl));
    constexpr unsigned bits = SampleBits<P>();
    // All three buffers are obtained before image is written, so a failure can still leave the
    // frame whole.
    T* copy = reinterpret_cast<T*>(EnsureScratch(*pl, pl->WorkBuffers[kWorkCopy], width, height, bits));
    T* blur = reinterpret_cast<T*>(EnsureScratch(*pl, pl->WorkBuffers[kWorkBlur], width, height, bits));
    T* mid = reinterpret_cast<T*>(EnsureScratch(*pl, pl->RotateScratch, width, height, bits));
    if (!copy || !blur || !mid) {
        ZLOG_E("%s: no buffer, %d x %d", "UnsharpMask", width, height);
        return;
    }
    // Counted in samples, not bytes, because it steps typed pointers; five 8-bit pixels of three
    // samples take 16, not 15.
    const size_t stride = PaddedRowBytes(width, spp, bits) / sizeof(T);
    std::memcpy(copy, image, stride * height * sizeof(T));
    const bool mono = pl->RgbFormat == kGray8 || pl->RgbFormat == kGray16;
    if constexpr (sizeof(T) == 1) {
        (mono ? GaussianBlurMono8 : GaussianBlur8)(copy, blur, mid, spp, width, height, n);
    } else {
        (mono ? GaussianBlurMono16 : GaussianBlur16)(copy, blur, mid, spp, width, height, n);
    }
    // A fourth sample is never written and keeps its value in image.
    const int filtered = std::min(mono ? 1 : 3, spp);
    for (int y = 0; y < height; ++y) {
        const T* o = copy + y * stride;
        const T* g = blur + y * stride;
        T* out = image + y * stride;
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < filtered; ++c) {
                const size_t i = static_cast<size_t>(x) * spp + c;
                const int d = int(o[i]) - int(g[i]);
                int v = o[i];
                // With o = 100, g = 90 and k = 192 the step is 1920 >> 7 = 15, giving 115. The
                // shift rounds down, so at k = 64 a difference of -1 subtracts 1 while +1 adds
                // nothing.
                if (th == 0 || std::abs(d) > th) v += (k * d) >> 7; // arithmetic shift of a signed product
                out[i] = static_cast<T>(std::clamp(v, 0, maxV));
            }
    }
}

} // namespace

void UnsharpMask8(PipeLine8* pl, unsigned char* image, int width, int height) {
    Sharpen(pl, image, width, height);
}
void UnsharpMask16(PipeLine16* pl, unsigned short* image, int width, int height) {
    Sharpen(pl, image, width, height);
}

} // namespace zecam
