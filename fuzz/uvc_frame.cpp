// A frame from a UVC camera as the capture converts it: the negotiated format (YUYV or Motion JPEG),
// size and row stride from the first bytes, the frame's bytes after them. A frame is converted only
// when it holds the whole picture; the packed RGB result is exactly the documented size, and the
// converter, reused as the capture reuses it, takes the next frame after any refused one.
#include "fuzzcheck.h"
#include "fuzzinput.h"

#include "platform/uvcframeconvert.h"

#include <linux/videodev2.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static UvcFrameConverter converter;
    FuzzInput in(data, size);
    const uint8_t head = in.u8();
    static const uint32_t kFormat[] = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_JPEG,
                                       V4L2_PIX_FMT_RGB24};
    const uint32_t format = kFormat[head & 3];
    const int width = int(in.u8() % 97) - (head & 4 ? 1 : 0);
    const int height = int(in.u8() % 97) - (head & 8 ? 1 : 0);
    const size_t stride = size_t((width + 1) / 2) * 4 + (head & 0x10 ? in.u8() : 0) - (head & 0x20 ? 2 : 0);
    size_t got = 0;
    const uint8_t* rest = in.rest(&got);
    // The frame as an exact allocation, so that any read past it is seen.
    const std::vector<uint8_t> frame(rest, rest + got);
    const uint8_t* rgb = converter.convert(format, frame.empty() ? nullptr : frame.data(), frame.size(),
                                           width, height, stride);
    if (!rgb) return 0;
    FUZZ_CHECK(width > 0 && height > 0);
    FUZZ_CHECK(format != V4L2_PIX_FMT_RGB24);
    if (format == V4L2_PIX_FMT_YUYV)
        FUZZ_CHECK(frame.size() >= stride * size_t(height - 1) + size_t((width + 1) / 2) * 4);
    // Every byte of the result is defined: the padding of each row is zero.
    const size_t row = rgbRowBytes(width);
    unsigned sum = 0;
    for (size_t i = 0; i < row * size_t(height); ++i) sum += rgb[i];
    for (int y = 0; y < height; ++y)
        for (size_t x = size_t(width) * 3; x < row; ++x) FUZZ_CHECK(rgb[row * size_t(y) + x] == 0);
    (void)sum;
    return 0;
}
