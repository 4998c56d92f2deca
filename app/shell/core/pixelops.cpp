#include "pixelops.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

void vFlipData(void* data, int width, int height, int bpp) {
    if (!data || height < 2 || width <= 0 || bpp <= 0) return;
    const std::size_t stride = frameStride(width, bpp);
    auto* base = static_cast<std::uint8_t*>(data);
    // Rows are exchanged in place through a small buffer, a piece at a time (a wide 64-bit row never
    // lands on the stack whole): copies of whole pieces run several times faster than a swap byte by
    // byte, and every live frame passes here on the GUI thread.
    std::uint8_t piece[4096];
    for (int i = 0; i < height / 2; ++i) {
        std::uint8_t* top = base + static_cast<std::size_t>(i) * stride;
        std::uint8_t* bottom = base + static_cast<std::size_t>(height - 1 - i) * stride;
        for (std::size_t at = 0; at < stride; at += sizeof piece) {
            const std::size_t n = std::min(sizeof piece, stride - at);
            std::memcpy(piece, top + at, n);
            std::memcpy(top + at, bottom + at, n);
            std::memcpy(bottom + at, piece, n);
        }
    }
}

// Mirrors 24-bit rows only; any other pixel size is left alone (the callers flip 24-bit frames).
void hFlipData(void* data, int width, int height, int bpp) {
    if (!data || bpp != 24 || height <= 0 || width < 2) return;
    const std::size_t stride = frameStride(width, bpp);
    auto* base = static_cast<std::uint8_t*>(data);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = base + static_cast<std::size_t>(y) * stride;
        for (int j = 0; j < width / 2; ++j) {
            std::swap_ranges(row + 3 * j, row + 3 * j + 3, row + 3 * (width - 1 - j));
        }
    }
}

// Swaps the first and third sample of every pixel, row by row inside the stride, so the bytes that
// pad a row never shift the pixels of the next one.
void bgr2rgb(void* data, int width, int height, int bpp) {
    if (!data || width <= 0 || height <= 0) return;
    const std::size_t stride = frameStride(width, bpp);
    auto* base = static_cast<std::uint8_t*>(data);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = base + static_cast<std::size_t>(y) * stride;
        switch (bpp) {
        case 24:
            for (int x = 0; x < width; ++x) std::swap(row[3 * x], row[3 * x + 2]);
            break;
        case 48: {
            auto* w = reinterpret_cast<std::uint16_t*>(row);
            for (int x = 0; x < width; ++x) std::swap(w[3 * x], w[3 * x + 2]);
            break;
        }
        case 64: {
            auto* w = reinterpret_cast<std::uint16_t*>(row);
            for (int x = 0; x < width; ++x) std::swap(w[4 * x], w[4 * x + 2]);
            break;
        }
        default:
            return;
        }
    }
}

void bitDepthTo16(void* data, int width, int height, int depth, int bpp) {
    // A depth of 16 or more already fills the range; a depth below 1 is no sensor depth at all.
    if (!data || depth > 15 || depth < 1 || width <= 0 || height <= 0) return;
    if (bpp != 48 && bpp != 64) return;
    const unsigned shift = static_cast<unsigned>(16 - depth);
    const std::size_t count = frameStride(width, bpp) * static_cast<std::size_t>(height) / 2;
    auto* w = static_cast<std::uint16_t*>(data);
    if (bpp == 48) {
        // A plain loop the compiler vectorises; bits shifted out are lost, as in the plain per-word shift.
        for (std::size_t i = 0; i < count; ++i) w[i] = static_cast<std::uint16_t>(w[i] << shift);
        return;
    }
    for (std::size_t i = 0; i + 3 < count; i += 4) {
        w[i] = static_cast<std::uint16_t>(w[i] << shift);
        w[i + 1] = static_cast<std::uint16_t>(w[i + 1] << shift);
        w[i + 2] = static_cast<std::uint16_t>(w[i + 2] << shift);
        w[i + 3] = 0xFFFF; // opaque alpha
    }
}

QImage::Format formatForBitCount(int bpp) {
    switch (bpp) {
    case 24:
        return QImage::Format_RGB888;
    case 32:
        return QImage::Format_RGB32;
    case 64:
        return QImage::Format_RGBX64;
    default:
        return QImage::Format_Invalid;
    }
}

void sampleRgb24(const uchar* src, int width, int height, int step, QImage& out) {
    const std::size_t stride = frameStride(width, 24);
    if (step == 1) {
        // RGB888 rows of a QImage are padded to 4 bytes, as the frame's are.
        std::memcpy(out.bits(), src, stride * static_cast<std::size_t>(height));
        return;
    }
    for (int y = 0; y < out.height(); ++y) {
        const uchar* in = src + stride * static_cast<std::size_t>(y) * step;
        uchar* row = out.scanLine(y);
        for (int x = 0; x < out.width(); ++x, in += 3 * step, row += 3) {
            row[0] = in[0];
            row[1] = in[1];
            row[2] = in[2];
        }
    }
}
