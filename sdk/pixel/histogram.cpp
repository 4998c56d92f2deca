/*
 * Counts how often each sample value occurs in an image and hands the counters to a callback on
 * the same thread. The public counting forms fix the sample type and the place of red and blue at
 * compile time, so the caller must pick the one that matches the image. The other functions store
 * a callback in the pipeline and ask its gate whether to admit a frame.
 */
#include "pixel/histogram.h"

#include "pixel/pixelformat.h"

#include <algorithm>
#include <vector>

namespace zecam {

namespace {

// Up to 3 x 65536 counters (768 KiB): too large for a thread's stack, so each thread keeps one buffer
// that grows to the largest request and is reused for every later frame.
uint32_t* Counters(size_t n) {
    thread_local std::vector<uint32_t> buffer;
    if (buffer.size() < n) buffer.resize(n);
    std::fill(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n), 0u);
    return buffer.data();
}

template <typename T, bool BGR>
void Histogram(PipeLineBase* pl, const T* image, int width, int height, bool mono,
               HistogramCallbackV2 callback, void* context) {
    if (!pl || !image || !callback || width <= 0 || height <= 0) return;
    constexpr unsigned sampleBits = 8 * sizeof(T);
    // A depth of 0 or above the sample size falls back to the full sample range, so n is at most
    // 65536.
    const unsigned bits = pl->Bits >= 1 && pl->Bits <= sampleBits ? pl->Bits : sampleBits;
    const size_t n = size_t(1) << bits;
    const unsigned spp = pl->BytesPerPixel ? pl->BytesPerPixel : 3;
    uint32_t* counts = Counters(mono ? n : 3 * n);
    const size_t stride = PaddedRowBytes(size_t(width), spp, sampleBits) / sizeof(T);
    // With fewer than three samples every index is 0, so the three parts of a colour histogram
    // come out equal.
    const int ri = spp < 3 ? 0 : (BGR ? 2 : 0), gi = spp < 3 ? 0 : 1, bi = spp < 3 ? 0 : (BGR ? 0 : 2);
    for (int y = 0; y < height; ++y) {
        const T* p = image + size_t(y) * stride;
        for (int x = 0; x < width; ++x, p += spp) {
            if (mono) {
                if (p[0] < n) ++counts[p[0]];
                continue;
            }
            // Red, green and blue have n counters each, in that order: at 12 bits a green 100 is
            // counter 4196 and a blue 100 counter 8292. Samples of n or more are left out, as they
            // would land in the next part or past the end.
            if (p[ri] < n) ++counts[p[ri]];
            if (p[gi] < n) ++counts[n + p[gi]];
            if (p[bi] < n) ++counts[2 * n + p[bi]];
        }
    }
    // Bit 15 marks the one-part form, so 12-bit mono arrives as 0x800C. The counters are reused by
    // this thread's next histogram, so a receiver must copy what it wants to keep.
    callback(counts, mono ? (bits | 0x8000u) : bits, context);
}

} // namespace

void Histogram8Bgr(PipeLine8* pl, const uint8_t* image, int width, int height, bool mono,
                   HistogramCallbackV2 callback, void* context) {
    Histogram<uint8_t, true>(pl, image, width, height, mono, callback, context);
}
void Histogram8Rgb(PipeLine8* pl, const uint8_t* image, int width, int height, bool mono,
                   HistogramCallbackV2 callback, void* context) {
    Histogram<uint8_t, false>(pl, image, width, height, mono, callback, context);
}
void Histogram16Bgr(PipeLine16* pl, const uint16_t* image, int width, int height, bool mono,
                    HistogramCallbackV2 callback, void* context) {
    Histogram<uint16_t, true>(pl, image, width, height, mono, callback, context);
}
void Histogram16Rgb(PipeLine16* pl, const uint16_t* image, int width, int height, bool mono,
                    HistogramCallbackV2 callback, void* context) {
    Histogram<uint16_t, false>(pl, image, width, height, mono, callback, context);
}

namespace {

// A null context still installs the callback but leaves the gate as it was; otherwise the gate
// restarts with its own mutex held.
void InstallSecondForm(PipeLineBase& pl, HistogramCallbackV2 callback, void* context) {
    pl.HistCallbackV2 = callback;
    pl.HistContextV2 = context;
    if (context && pl.HistGate) {
        std::lock_guard<std::mutex> guard(pl.HistGate->mutex());
        pl.HistGate->Restart();
    }
}

} // namespace

// A pipeline without a gate admits every frame.
bool HistGateAdmits(PipeLineBase& pl) {
    return !pl.HistGate || pl.HistGate->AdmitFrame();
}

void SetHistogramCb8(PipeLine8* pl, HistogramCallbackV2 callback, void* context) {
    if (pl) InstallSecondForm(*pl, callback, context);
}
void SetHistogramCb16(PipeLine16* pl, HistogramCallbackV2 callback, void* context) {
    if (pl) InstallSecondForm(*pl, callback, context);
}

} // namespace zecam
