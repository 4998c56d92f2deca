/*
 * Turns one camera frame into padded RGB rows in a buffer that the converter keeps between calls.
 * convert() checks the geometry, lays the buffer out again when it has changed, and then converts
 * YUYV rows itself or lets decodeJpeg() write into the same buffer. The pointer it returns points
 * into that buffer, so a later call can overwrite the picture or move it.
 */
#include "uvcframeconvert.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <linux/videodev2.h>

#include <jpeglib.h>

namespace {

uint8_t clamp8(int v) {
    return uint8_t(std::clamp(v, 0, 255));
}

void yuvToRgb(int y, int u, int v, uint8_t* out) {
    // Fixed point with 8 fractional bits; 128 is the half that rounds. With y = 235 and neutral
    // chroma (u = v = 128), c = 298 * 219 + 128 = 65390, and 65390 >> 8 = 255, full white; y = 16
    // gives 0.
    int c = 298 * (y - 16) + 128;
    int d = u - 128;
    int e = v - 128;
    out[0] = clamp8((c + 409 * e) >> 8);
    out[1] = clamp8((c - 100 * d - 208 * e) >> 8);
    out[2] = clamp8((c + 516 * d) >> 8);
}

// libjpeg reports fatal errors through error_exit, which must not return: it jumps back to the decoder.
struct JpegError {
    // Must stay the first member: jpegErrorExit casts the pointer to mgr back to the whole
    // JpegError.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void jpegErrorExit(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

void jpegNoMessage(j_common_ptr) {}

} // namespace

void yuyvRowToRgb(const uint8_t* src, uint8_t* dst, int width) {
    for (int x = 0; x + 1 < width; x += 2, src += 4, dst += 6) {
        yuvToRgb(src[0], src[1], src[3], dst);
        yuvToRgb(src[2], src[1], src[3], dst + 3);
    }
    // The last pixel of an odd row still reads V from src[3], so the source must hold the whole
    // four-byte group.
    if (width & 1) yuvToRgb(src[0], src[1], src[3], dst);
}

uint8_t* UvcFrameConverter::convert(uint32_t pixelFormat, const uint8_t* data, size_t size, int width,
                                    int height, size_t stride) {
    if (width <= 0 || height <= 0 || !data) return nullptr;
    const size_t row = rgbRowBytes(width);
    // Another geometry of the same byte count lays its rows out elsewhere: a row's padding would be
    // another row's pixels of the last frame.
    if (width != width_ || height != height_) {
        // The zeros written here are the row padding, since the decoders fill only 3 * width bytes
        // of a row: at width 5 that is 15 of 16.
        rgb_.assign(row * size_t(height), 0);
        width_ = width;
        height_ = height;
    }
    switch (pixelFormat) {
    case V4L2_PIX_FMT_YUYV: {
        // Pixel pairs: an odd width still sends the whole last pair.
        const size_t srcRow = size_t((width + 1) / 2) * 4;
        // The last row needs only its pixels, not a full stride: width 4, height 2 and stride 12
        // need 12 + 8 = 20 bytes.
        if (stride < srcRow || size < stride * size_t(height - 1) + srcRow) return nullptr;
        for (int y = 0; y < height; ++y)
            yuyvRowToRgb(data + stride * size_t(y), &rgb_[row * size_t(y)], width);
        return rgb_.data();
    }
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG:
        return decodeJpeg(data, size, width, height) ? rgb_.data() : nullptr;
    default:
        return nullptr;
    }
}

bool UvcFrameConverter::decodeJpeg(const uint8_t* data, size_t size, int width, int height) {
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = jpegErrorExit;
    error.mgr.output_message = jpegNoMessage;
    jpeg_create_decompress(&info);
    // A fatal libjpeg error raised after this point returns here with 1, so info is released on
    // that path too.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    // Checked before any scanline is read, because libjpeg writes rows of the picture's own size
    // and rgb_ is laid out for width x height.
    if (int(info.output_width) != width || int(info.output_height) != height || info.output_components != 3) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    const size_t row = rgbRowBytes(width);
    while (info.output_scanline < info.output_height) {
        // Rows are decoded one at a time straight into place, as libjpeg knows nothing of the
        // padding between them.
        JSAMPROW line = &rgb_[row * info.output_scanline];
        jpeg_read_scanlines(&info, &line, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}
