#include "pixel/debayer.h"

#include "pixel/bayerorder.h"

#include <cmath>
#include <initializer_list>

namespace zecam {

namespace {

constexpr int kBlue = 0, kGreen = 1, kRed = 2;

// Output channel (0 blue, 1 green, 2 red) of the site (row, column) of an order.
constexpr int Layout(BayerOrderId order, unsigned row, unsigned column) {
    return 2 - BayerSiteColour(order, row, column);
}

struct ColorTable {
    uint8_t entry[16];
};
constexpr ColorTable MakeColorTable() {
    ColorTable t{};
    for (unsigned o = 0; o < 4; ++o)
        for (unsigned cell = 0; cell < 4; ++cell)
            t.entry[4 * o + cell] = uint8_t(Layout(BayerOrderId(o), cell & 1, cell >> 1));
    return t;
}
constexpr ColorTable kColorTable = MakeColorTable();
static_assert(kColorTable.entry[0] == 1 && kColorTable.entry[1] == 0 && kColorTable.entry[2] == 2 &&
                  kColorTable.entry[4] == 2 && kColorTable.entry[7] == 0,
              "GBRG: green, blue down column 0, red beside the first green; RGGB: red first, blue last");

} // namespace

const uint8_t (&kDeBayerColorTable)[16] = kColorTable.entry;

void DeBayerToRgb(BayerOrderId order, const uint8_t colorTable[16], int32_t width, int32_t height,
                  const uint16_t* input, uint16_t* output, uint8_t bits, uint8_t samples) {
    if (width < 4 || height < 4 || !input || !output || !colorTable) return;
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
                    const int c = Layout(ord, unsigned(y), unsigned(x));
                    if (c == kGreen) {
                        o[kGreen] = static_cast<uint16_t>((in(x, y) + in(x - 1, y - 1)) >> 1);
                        o[Layout(ord, unsigned(y), unsigned(x + 1))] = static_cast<uint16_t>((l + r) >> 1);
                        o[Layout(ord, unsigned(y + 1), unsigned(x))] = static_cast<uint16_t>((u + d) >> 1);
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

void DeBayerTo8Bit(const uint16_t* image, uint8_t* output, int32_t width, int32_t height, uint8_t bits,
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

void GaussianKernel(double* out, int32_t n) {
    static const double kFixed[4][7] = {
        {1},
        {0.25, 0.5, 0.25},
        {0.0625, 0.25, 0.375, 0.25, 0.0625},
        {0.03125, 0.109375, 0.21875, 0.28125, 0.21875, 0.109375, 0.03125},
    };
    if (n < 1 || !out) return;
    if (n <= 7) {
        for (int32_t i = 0; i < n; ++i) out[i] = kFixed[n >> 1][i];
    } else {
        const double sigma = ((n - 1) * 0.5 - 1.0) * 0.3 + 0.8;
        const double c = (n - 1) * 0.5;
        for (int32_t i = 0; i < n; ++i) out[i] = std::exp(-0.5 / (sigma * sigma) * (i - c) * (i - c));
    }
    double sum = 0.0;
    for (int32_t i = 0; i < n; ++i) sum += out[i];
    const double scale = 1.0 / sum;
    for (int32_t i = 0; i < n; ++i) out[i] *= scale;
}

} // namespace zecam
