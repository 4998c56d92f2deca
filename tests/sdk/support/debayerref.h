// The plain reference of the exported Bayer conversion: a site-by-site demosaic of 16-bit mosaics and its
// 8-bit delivery, which the fast demosaic rows must match bit for bit.
#pragma once

#include "pixel/bayerorder.h"
#include "pixel/debayer.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace zecam {

// Output channel (0 blue, 1 green, 2 red) of the site (row, column) of an order.
constexpr int DeBayerRefLayout(BayerOrderId order, unsigned row, unsigned column) {
    return 2 - BayerSiteColour(order, row, column);
}

// Converts width x height 16-bit mosaic samples (top row first, no gaps) of the given Bayer order (rows
// from the top) into blue, green, red samples (samples = 3 or 4;
// a fourth sample is never written), rows bottom-up with DeBayerStride. Nothing is written when width or
// height is below 4. The outer two rows and columns take table-driven means of their eight neighbours
// (clamped to 2^bits - 1); the interior takes shift-only means in 2 x 2 cells (not clamped).
inline void DeBayerToRgb(BayerOrderId order, const uint8_t colorTable[16], int32_t width, int32_t height,
                         const uint16_t* input, uint16_t* output, uint8_t bits, uint8_t samples) {
    if (width < 4 || height < 4 || !input || !output || !colorTable) return;
    constexpr int kBlue = 0, kGreen = 1, kRed = 2;
    const uint32_t maxValue = 65535u >> (16 - (bits >= 1 && bits <= 16 ? bits : 16));
    const size_t stride = DeBayerStride(width, samples);
    const BayerOrderId ord = IsMosaic(order) ? order : BayerOrderId::GBRG;
    auto in = [&](int x, int y) -> uint32_t { return input[static_cast<size_t>(y) * width + x]; };
    auto out = [&](int x, int y) -> uint16_t* {
        return output + static_cast<size_t>(height - 1 - y) * stride + static_cast<size_t>(x) * samples;
    };
    auto colour = [&](int x, int y) { return colorTable[BayerIndex(ord) * 4 + (x & 1) * 2 + (y & 1)]; };

    auto border = [&](int x, int y) {
        uint16_t* o = out(x, y);
        const int own = colour(x, y);
        uint64_t sum[3] = {0, 0, 0};
        uint32_t count[3] = {0, 0, 0};
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                const int c = colour(nx, ny);
                if (c > 2) continue;
                sum[c] += in(nx, ny);
                ++count[c];
            }
        }
        for (int k = 0; k < 3; ++k) {
            if (k == own) {
                o[k] = static_cast<uint16_t>(in(x, y));
            } else if (count[k] == 0) {
                o[k] = 0; // a table without that colour around the pixel
            } else {
                const double v = static_cast<double>(sum[k]) / count[k];
                o[k] = static_cast<uint16_t>(v > maxValue ? maxValue : static_cast<uint32_t>(v));
            }
        }
    };
    for (int y = 0; y < height; ++y) {
        if (y < 2 || y >= height - 2) {
            for (int x = 0; x < width; ++x) border(x, y);
        } else {
            for (int x : {0, 1, width - 2, width - 1}) border(x, y);
        }
    }

    if (width < 5 || height < 5) return;
    const int cellsX = (width - 4 + 1) / 2, cellsY = (height - 4 + 1) / 2;
    for (int j = 0; j < cellsY; ++j) {
        for (int i = 0; i < cellsX; ++i) {
            for (int cy = 0; cy < 2; ++cy) {
                for (int cx = 0; cx < 2; ++cx) {
                    const int x = 2 + 2 * i + cx, y = 2 + 2 * j + cy;
                    const uint32_t u = in(x, y - 1), d = in(x, y + 1), l = in(x - 1, y), r = in(x + 1, y);
                    uint16_t* o = out(x, y);
                    const int c = DeBayerRefLayout(ord, unsigned(y), unsigned(x));
                    if (c == kGreen) {
                        o[kGreen] = static_cast<uint16_t>((in(x, y) + in(x - 1, y - 1)) >> 1);
                        o[DeBayerRefLayout(ord, unsigned(y), unsigned(x + 1))] =
                            static_cast<uint16_t>((l + r) >> 1);
                        o[DeBayerRefLayout(ord, unsigned(y + 1), unsigned(x))] =
                            static_cast<uint16_t>((u + d) >> 1);
                    } else {
                        const uint32_t diag =
                            in(x - 1, y - 1) + in(x + 1, y - 1) + in(x - 1, y + 1) + in(x + 1, y + 1);
                        o[c] = static_cast<uint16_t>(in(x, y));
                        o[kGreen] = static_cast<uint16_t>((u + r + d + l) >> 2);
                        o[c == kRed ? kBlue : kRed] = static_cast<uint16_t>(diag >> 2);
                    }
                }
            }
        }
    }
}

// The 8-bit delivery of a DeBayerToRgb image: every sample shifted right by bits - 8 into rows of
// ((width x samples x 8 + 31) / 32) x 4 bytes, row order kept (bottom-up).
inline void DeBayerTo8Bit(const uint16_t* image, uint8_t* output, int32_t width, int32_t height, uint8_t bits,
                          uint8_t samples) {
    if (width <= 0 || height <= 0 || !image || !output) return;
    const unsigned shift = bits > 8 ? bits - 8 : 0;
    const size_t inStride = DeBayerStride(width, samples);
    const size_t outStride = (static_cast<size_t>(width) * samples * 8 + 31) / 32 * 4;
    for (int32_t y = 0; y < height; ++y) {
        const uint16_t* s = image + static_cast<size_t>(y) * inStride;
        uint8_t* o = output + static_cast<size_t>(y) * outStride;
        for (size_t k = 0; k < static_cast<size_t>(width) * samples; ++k)
            o[k] = static_cast<uint8_t>(s[k] >> shift);
    }
}

} // namespace zecam
