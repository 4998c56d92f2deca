#pragma once

// Operations on interleaved frame buffers whose rows are padded to 4 bytes: the stride of a row is
// ((width x bpp + 31) / 32) x 4 bytes. Pixel sizes: 24 and 32 bits (8-bit samples), 48 and 64 bits
// (16-bit samples in host order, the fourth of 64 being alpha). They work in place, but for sampleRgb24,
// which writes into an image the caller made. None of them allocates.

#include <QImage>

#include <cstddef>

inline std::size_t frameStride(int width, int bpp) {
    return ((static_cast<std::size_t>(width) * static_cast<std::size_t>(bpp) + 31) / 32) * 4;
}

void vFlipData(void* data, int width, int height, int bpp);
void hFlipData(void* data, int width, int height, int bpp);
void bgr2rgb(void* data, int width, int height, int bpp);
void bitDepthTo16(void* data, int width, int height, int depth, int bpp);
QImage::Format formatForBitCount(int bpp);
// Every step-th pixel of every step-th row of a 24-bit frame of width x height into out, an RGB888 image
// of ceil(width / step) x ceil(height / step) made by the caller (a step of 1 copies the frame whole).
void sampleRgb24(const uchar* src, int width, int height, int step, QImage& out);
