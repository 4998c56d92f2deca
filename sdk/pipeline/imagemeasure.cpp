/*
 * Two independent calculations on a caller's pixel buffer, neither keeping state between calls.
 * The clarity figure checks the depth and region, then reads the region twice, once for the mean
 * and once for the squared deviations from it. The white balance clips its rectangle, picks a
 * sample type by depth and hands over to one template, which measures channel means, turns them
 * into gains and maps the whole image through per-channel tables.
 */
#include "pipeline/imagemeasure.h"

#include "pixel/lumatables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace zecam {

namespace {

uint16_t unit16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// The value of one pixel and the byte size of a pixel and a row, by depth.
struct PixelReader {
    uint32_t bits;
    size_t pixelBytes;

    double value(const uint8_t* p) const {
        switch (bits) {
        case 8:
            return p[0];
        case 16:
            return unit16(p);
        case 24:
        case 32:
            return LumaR[p[2]] + LumaG[p[1]] + LumaB[p[0]];
        default: {
            // The weighted sum in double precision, in this order, then truncated: whole greys may land
            // just below their own value (65535 gives 65534).
            const double u0 = unit16(p), u1 = unit16(p + 2), u2 = unit16(p + 4);
            return std::trunc((0.299 * u2 + 0.587 * u1) + 0.114 * u0);
        }
        }
    }
};

// bytes is the step from pixel to pixel, rowBits the width used for row padding. They follow the
// storage, not the nominal depth: 30 to 42 bits are held in three 16-bit units, so they count as
// 48.
bool pixelBytesOf(uint32_t bits, size_t& bytes, uint32_t& rowBits) {
    switch (bits) {
    case 8:
    case 16:
    case 24:
    case 32:
        bytes = bits / 8;
        rowBits = bits;
        return true;
    case 30:
    case 33:
    case 36:
    case 42:
    case 48:
        bytes = 6;
        rowBits = 48;
        return true;
    case 64:
        bytes = 8;
        rowBits = 64;
        return true;
    default:
        return false;
    }
}

template <typename T>
int awbMap(T* image, int width, int height, int left, int top, int right, int bottom, unsigned maxValue) {
    // Rows are padded to 4 bytes: 8-bit rows to a multiple of 4 samples, 16-bit rows to an even count.
    const size_t align = sizeof(T) == 1 ? 4 : 2;
    // Counted in samples, not bytes: width 5 gives 15 samples, padded to 16 for either sample
    // type.
    const size_t stride = (static_cast<size_t>(width) * 3 + align - 1) / align * align;
    double s[3] = {0, 0, 0};
    uint32_t n = 0;
    if (right > left) {
        for (int y = top; y < bottom; ++y) {
            // y counts from the top of the picture while memory starts with the bottom row, hence
            // the flip.
            const T* row = image + static_cast<size_t>(height - 1 - y) * stride;
            for (int x = left; x < right; ++x)
                for (int c = 0; c < 3; ++c) s[c] += row[3 * static_cast<size_t>(x) + c];
            n += static_cast<uint32_t>(right - left);
        }
    }
    // An empty rectangle leaves n at 0; 0.0 / 0 is NaN, which passes through the quotients and is
    // refused by positiveInt.
    const double m0 = s[0] / n, m1 = s[1] / n, m2 = s[2] / n;
    constexpr double kTiny = 1.1920928955078125e-07;
    const double d0 = m0 <= kTiny ? 1e-10 : m0, d2 = m2 <= kTiny ? 1e-10 : m2;
    const double q0 = 256.0 * m1 / d0, q2 = 256.0 * m1 / d2;
    // Quotients that are not a positive int32 (NaN, infinite, too large, zero) leave the image alone.
    const auto positiveInt = [](double q) { return q >= 1.0 && q < 2147483648.0; };
    if (!positiveInt(q0) || !positiveInt(q2)) return 1;
    // Gains are in 1/256 steps, fractions dropped; 256 means unchanged.
    const int32_t gain0 = static_cast<int32_t>(q0), gain2 = static_cast<int32_t>(q2);
    if (gain0 == 256 && gain2 == 256) return 1;
    // Dividing by the smallest gain keeps every factor at 1 or more. Means 50, 100, 200 give gains
    // 512, 256, 128 and factors 4, 2, 1. mn is a double so that 256 / mn is not an integer
    // division.
    const double mn = std::min({gain0, gain2, int32_t(256)});
    const double k[3] = {gain0 / mn, 256 / mn, gain2 / mn};
    std::vector<T> tables(3 * (static_cast<size_t>(maxValue) + 1));
    for (int c = 0; c < 3; ++c)
        for (unsigned i = 0; i <= maxValue; ++i) {
            const double v = k[c] * i;
            tables[c * (maxValue + 1) + i] = v > maxValue ? static_cast<T>(maxValue) : static_cast<T>(v);
        }
    // The rectangle served for measuring only; the whole image is mapped, row order no longer
    // matters and padding is left untouched.
    for (int y = 0; y < height; ++y) {
        T* row = image + static_cast<size_t>(y) * stride;
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                T& v = row[3 * static_cast<size_t>(x) + c];
                // Samples above maxValue, possible with 10 bits in a 16-bit word, are capped
                // first; otherwise the index would run into the next channel's table or past the
                // end.
                v = tables[c * (maxValue + 1) + std::min<unsigned>(v, maxValue)];
            }
    }
    return 0;
}

} // namespace

double CalcClarityFactor(const void* image, uint32_t bits, uint32_t width, uint32_t height, uint32_t x,
                         uint32_t y, uint32_t w, uint32_t h) {
    size_t pixelBytes = 0;
    uint32_t rowBits = 0;
    if (!pixelBytesOf(bits, pixelBytes, rowBits)) return -1.0;
    // The sums are taken in 64 bits so that a large x or y cannot wrap round and pass the test.
    if (uint64_t(y) + h > height || uint64_t(x) + w > width || !image || w < 2 || h < 2) return -1.0;
    const size_t stride = (static_cast<size_t>(width) * rowBits + 31) / 32 * 4;
    const auto* base = static_cast<const uint8_t*>(image);
    const PixelReader reader{bits, pixelBytes};
    const auto pixel = [&](uint32_t r, uint32_t c) { return base + (y + r) * stride + (x + c) * pixelBytes; };
    double sum = 0;
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t c = 0; c < w; ++c) sum += reader.value(pixel(r, c));
    // Dividing by w and then h stays in double; w * h could overflow 32 bits.
    const double mean = sum / w / h;
    double q = 0;
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t c = 0; c < w; ++c) {
            const double d = reader.value(pixel(r, c)) - mean;
            q += d * d;
        }
    return q / w / h;
}

int AwbOnceCalc(void* image, int width, int height, int left, int top, int right, int bottom, int bits) {
    // Tables are 2^bits entries: deeper samples than 16 bits are not taken. A negative size is nothing
    // to do.
    if (!image || bits > 16 || width <= 0 || height <= 0) return 1;
    // Clipping may leave right <= left or bottom <= top; awbMap then measures nothing and returns
    // 1.
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, width);
    bottom = std::min(bottom, height);
    if (bits <= 8) return awbMap(static_cast<uint8_t*>(image), width, height, left, top, right, bottom, 255);
    return awbMap(static_cast<uint16_t*>(image), width, height, left, top, right, bottom, (1u << bits) - 1);
}

} // namespace zecam
