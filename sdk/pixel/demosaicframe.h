// What the demosaic interiors share: the input mosaic, the placed output rows and the limit of a sample.
#pragma once

#include "pixel/pixelformat.h"

#include <cstddef>
#include <cstdint>

namespace zecam {

template <typename T>
struct DemosaicFrame {
    const uint8_t* chan; // the order's four channel-table entries: chan[2 x (x mod 2) + (y mod 2)]
    const T* in;
    T* out;
    int w, h;
    size_t stride; // output row stride in samples
    unsigned spp;
    bool upsizeDown;
    int32_t maxV;

    DemosaicFrame(BayerOrderId order, const uint8_t channelTable[16], const T* input, T* output, int width,
                  int height, unsigned bits, unsigned samplesPerPixel, bool upside)
        : chan(channelTable + 4 * BayerIndex(order)), in(input), out(output), w(width), h(height),
          stride(PaddedRowBytes(size_t(width), samplesPerPixel, 8 * sizeof(T)) / sizeof(T)),
          spp(samplesPerPixel), upsizeDown(upside) {
        constexpr unsigned full = 8 * sizeof(T);
        const unsigned b = bits >= 1 && bits <= full ? bits : full;
        maxV = int32_t(((1u << full) - 1) >> (full - b));
    }
    bool hasInterior() const { return w >= 5 && h >= 5 && (spp == 3 || spp == 4); }
    unsigned colour(int x, int y) const { return chan[2 * (x & 1) + (y & 1)]; }
    const T* inRow(int y) const { return in + size_t(y) * size_t(w); }
    T* outRow(int y) const { return out + stride * size_t(upsizeDown ? y : h - 1 - y); }
    template <typename V>
    T clamp(V v) const {
        return T(v < 0 ? 0 : v > V(maxV) ? maxV : v);
    }
};

} // namespace zecam
