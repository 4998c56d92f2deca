#pragma once
// Conversion of the frames a UVC camera sends (YUYV 4:2:2 and Motion JPEG) to packed RGB: red, green,
// blue, rows top to bottom, each row padded with zero bytes to a multiple of four. The output buffer is
// owned by the converter and reused: it is reallocated only when the frame size changes.
#include <cstddef>
#include <cstdint>
#include <vector>

// Bytes of one packed RGB row of width pixels: 3 x width rounded up to a multiple of four.
constexpr size_t rgbRowBytes(int width) {
    return (size_t(width) * 3 + 3) & ~size_t(3);
}

// One YUYV row (Y0 U Y1 V per pixel pair, BT.601 limited range) to packed RGB; an odd last pixel takes
// the chroma of its pair.
void yuyvRowToRgb(const uint8_t* src, uint8_t* dst, int width);

class UvcFrameConverter {
public:
    // The frame in packed RGB, or null when the data cannot be converted (unknown format, a short YUYV
    // frame, JPEG data that does not decode to width x height). stride: bytes per YUYV source row.
    uint8_t* convert(uint32_t pixelFormat, const uint8_t* data, size_t size, int width, int height,
                     size_t stride);

private:
    bool decodeJpeg(const uint8_t* data, size_t size, int width, int height);

    std::vector<uint8_t> rgb_;
    int width_ = 0, height_ = 0; // the geometry rgb_ is laid out for
};
