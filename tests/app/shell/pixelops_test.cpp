/*
 * Checks the in-place operations on raw frame buffers: row stride, vertical and horizontal flip,
 * exchange of the first and third channel, scaling of samples to 16 bits, and the QImage format
 * for a bit count. Frame supplies buffers with padded rows, filled with 0xEE, so that a stray
 * write into the padding shows. The operation tests fill the pixels, run the operation on the
 * bytes and compare rows or the whole buffer, including calls that must change nothing.
 */
#include "shell/core/pixelops.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// A frame with rows padded to 4 bytes; the padding bytes hold a marker that no operation may move.
struct Frame {
    Frame(int w, int h, int b)
        : width(w), height(h), bpp(b), stride(frameStride(w, b)), bytes(stride * h, 0xEE) {}
    std::uint8_t* row(int y) { return bytes.data() + stride * y; }
    std::uint16_t* row16(int y) { return reinterpret_cast<std::uint16_t*>(row(y)); }
    int width, height, bpp;
    // Has to stay declared before bytes: members are initialised in declaration order, and the
    // size of bytes is computed from stride.
    std::size_t stride;
    std::vector<std::uint8_t> bytes;
};

TEST(PixelOps, Stride) {
    // Five 24-bit pixels take 15 bytes, rounded up to 16, and five 48-bit pixels take 30, rounded
    // up to 32. The other three widths already end on a multiple of 4.
    EXPECT_EQ(frameStride(5, 24), 16u);
    EXPECT_EQ(frameStride(4, 24), 12u);
    EXPECT_EQ(frameStride(5, 48), 32u);
    EXPECT_EQ(frameStride(3, 32), 12u);
    EXPECT_EQ(frameStride(1, 64), 8u);
}

TEST(PixelOps, VFlipSwapsWholeRowsAndKeepsTheMiddle) {
    for (int height : {1, 2, 3, 4, 5}) {
        Frame f(5, height, 24);
        // Row y is filled with y + 1, padding included, so after the flip it must hold height - y:
        // with height 3 the rows 1, 2, 3 become 3, 2, 1.
        for (int y = 0; y < height; ++y) std::memset(f.row(y), y + 1, f.stride);
        vFlipData(f.bytes.data(), f.width, f.height, f.bpp);
        for (int y = 0; y < height; ++y) {
            EXPECT_EQ(f.row(y)[0], height - y) << height;
            EXPECT_EQ(f.row(y)[f.stride - 1], height - y) << "padding moves with its row";
        }
    }
    // A wide 64-bit frame is flipped without a row-sized stack buffer.
    Frame wide(20000, 3, 64);
    // Each row is 20000 * 8 = 160000 bytes. The first byte of one row and the last of the other
    // are checked, so a swap that stops short is noticed.
    std::memset(wide.row(0), 1, wide.stride);
    std::memset(wide.row(2), 3, wide.stride);
    vFlipData(wide.bytes.data(), wide.width, wide.height, wide.bpp);
    EXPECT_EQ(wide.row(0)[wide.stride - 1], 3);
    EXPECT_EQ(wide.row(2)[0], 1);
}

TEST(PixelOps, HFlipMirrorsPixelsInsideTheStride) {
    // A single pixel is its own mirror image, so the whole buffer, padding included, must stay the
    // same.
    Frame one(1, 2, 24);
    one.row(0)[0] = 1;
    const auto before = one.bytes;
    hFlipData(one.bytes.data(), 1, 2, 24);
    EXPECT_EQ(one.bytes, before);

    Frame f(3, 2, 24); // stride 12: 9 bytes of pixels, 3 of padding
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 9; ++i) f.row(y)[i] = static_cast<std::uint8_t>(10 * y + i);
    hFlipData(f.bytes.data(), 3, 2, 24);
    for (int y = 0; y < 2; ++y) {
        const std::uint8_t b = static_cast<std::uint8_t>(10 * y);
        // Pixels change places but keep their inner byte order: row 1 holds 10 to 18 and becomes
        // 16 17 18 13 14 15 10 11 12, followed by the three marker bytes.
        const std::uint8_t expected[12] = {std::uint8_t(b + 6),
                                           std::uint8_t(b + 7),
                                           std::uint8_t(b + 8),
                                           std::uint8_t(b + 3),
                                           std::uint8_t(b + 4),
                                           std::uint8_t(b + 5),
                                           b,
                                           std::uint8_t(b + 1),
                                           std::uint8_t(b + 2),
                                           0xEE,
                                           0xEE,
                                           0xEE};
        EXPECT_EQ(std::memcmp(f.row(y), expected, 12), 0) << y;
    }
    // Other pixel sizes are left alone.
    Frame g(3, 1, 32);
    g.row(0)[0] = 7;
    const auto gBefore = g.bytes;
    hFlipData(g.bytes.data(), 3, 1, 32);
    EXPECT_EQ(g.bytes, gBefore);
}

TEST(PixelOps, Bgr2RgbSwapsEveryRowOfAPaddedBuffer) {
    // Because the stride is 16 and not 15, code that steps by 3 * width would be one byte further
    // off with each row.
    Frame f(5, 3, 24); // 15 bytes of pixels + 1 of padding per row
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            f.row(y)[3 * x] = 1;     // B
            f.row(y)[3 * x + 1] = 2; // G
            f.row(y)[3 * x + 2] = 3; // R
        }
    bgr2rgb(f.bytes.data(), 5, 3, 24);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(f.row(y)[3 * x], 3) << y << "," << x;
            EXPECT_EQ(f.row(y)[3 * x + 1], 2) << y << "," << x;
            EXPECT_EQ(f.row(y)[3 * x + 2], 1) << y << "," << x;
        }
        EXPECT_EQ(f.row(y)[15], 0xEE) << "padding untouched";
    }

    Frame f48(3, 2, 48); // 18 bytes of pixels + 2 of padding per row
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            f48.row16(y)[3 * x] = 0x1111;
            f48.row16(y)[3 * x + 1] = 0x2222;
            f48.row16(y)[3 * x + 2] = 0x3333;
        }
    bgr2rgb(f48.bytes.data(), 3, 2, 48);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(f48.row16(y)[3 * x], 0x3333);
            EXPECT_EQ(f48.row16(y)[3 * x + 2], 0x1111);
        }
        // Samples 0 to 8 are the three pixels, so index 9 is the two bytes of padding.
        EXPECT_EQ(f48.row16(y)[9], 0xEEEE);
    }

    Frame f64(2, 1, 64);
    const std::uint16_t px[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::memcpy(f64.row(0), px, sizeof px);
    bgr2rgb(f64.bytes.data(), 2, 1, 64);
    // The first and third of each four samples change places, while the second and fourth stay: 5
    // 6 7 8 becomes 7 6 5 8.
    const std::uint16_t want[8] = {3, 2, 1, 4, 7, 6, 5, 8};
    EXPECT_EQ(std::memcmp(f64.row(0), want, sizeof want), 0);

    Frame f32(3, 2, 32);
    // Every byte gets a different value, 0 to 23, so any move within the 32-bit frame would be
    // seen.
    for (std::size_t i = 0; i < f32.bytes.size(); ++i) f32.bytes[i] = static_cast<std::uint8_t>(i);
    const auto before = f32.bytes;
    bgr2rgb(f32.bytes.data(), 3, 2, 32);
    EXPECT_EQ(f32.bytes, before);
}

TEST(PixelOps, BitDepthTo16) {
    Frame f(3, 2, 48);
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 9; ++i) f.row16(y)[i] = 0x0FFF;
    // A 12-bit sample is shifted left by 16 - 12 = 4, so the largest value 0x0FFF becomes 0xFFF0;
    // the freed low bits are zero.
    bitDepthTo16(f.bytes.data(), 3, 2, 12, 48);
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 9; ++i) EXPECT_EQ(f.row16(y)[i], 0xFFF0);

    // At depth 16 there is nothing to shift, and 17 would give a negative shift; both must leave
    // the buffer as it is.
    for (int depth : {16, 17}) {
        Frame g(3, 2, 48);
        const auto before = g.bytes;
        bitDepthTo16(g.bytes.data(), 3, 2, depth, 48);
        EXPECT_EQ(g.bytes, before) << depth;
    }

    Frame h(2, 2, 64);
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 8; ++i) h.row16(y)[i] = static_cast<std::uint16_t>(0x0100 + i);
    bitDepthTo16(h.bytes.data(), 2, 2, 10, 64);
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 8; ++i) {
            // The fourth sample of each pixel becomes 0xFFFF whatever it held. The others shift by
            // 16 - 10 = 6, so 0x0100 becomes 0x4000.
            const std::uint16_t expected =
                (i % 4 == 3) ? 0xFFFF : static_cast<std::uint16_t>((0x0100 + i) << 6);
            EXPECT_EQ(h.row16(y)[i], expected) << y << "," << i;
        }

    bitDepthTo16(nullptr, 3, 2, 12, 48); // nothing happens
    // 24-bit pixels have no 16-bit samples to scale, so even a depth below 16 changes nothing.
    Frame k(3, 1, 24);
    const auto kBefore = k.bytes;
    bitDepthTo16(k.bytes.data(), 3, 1, 8, 24);
    EXPECT_EQ(k.bytes, kBefore);
}

TEST(PixelOps, FormatForBitCount) {
    // The operations above accept 48-bit frames, but here 48 maps to Format_Invalid, so a caller
    // cannot wrap such a frame in a QImage with this result.
    const std::pair<int, QImage::Format> cases[] = {{24, QImage::Format_RGB888}, {32, QImage::Format_RGB32},
                                                    {64, QImage::Format_RGBX64}, {48, QImage::Format_Invalid},
                                                    {8, QImage::Format_Invalid}, {0, QImage::Format_Invalid}};
    for (const auto& c : cases) EXPECT_EQ(formatForBitCount(c.first), c.second) << c.first;
}

} // namespace
