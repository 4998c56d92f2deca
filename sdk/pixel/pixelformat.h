// The format tables of the pixel pipeline: input pixel formats (PixelFormatId 0..20), output formats
// (RgbFormat 0..5) and the channel table built from the Bayer orders.
#pragma once

#include "pixel/bayerorder.h"

#include <cstddef>
#include <cstdint>

namespace zecam {

constexpr uint8_t kPixelFormatCount = 21;
// Formats whose samples travel as one 16-bit word each: RAW10..RAW16, GMCY12, RAW12PACK..RAW14PACK.
constexpr uint32_t kSample16FormatMask = 0x1FF41E;
// RGB-input formats: the chains skip the mosaic steps and take the output buffer as the image.
constexpr uint8_t kRgbInputFirst = 5;
constexpr uint8_t kRgbInputLast = 11;

enum PixelFormatId : uint8_t {
    kPixRaw8 = 0,
    kPixRaw10 = 1,
    kPixRaw12 = 2,
    kPixRaw14 = 3,
    kPixRaw16 = 4,
    kPixYuv411 = 5,
    kPixVuyy = 6,
    kPixYuv444 = 7,
    kPixRgb888 = 8,
    kPixGmcy8 = 9,
    kPixGmcy12 = 10,
    kPixUyvy = 11,
    kPixRaw12Pack = 12,
    kPixRaw11 = 13,
    kPixHdr8HL = 14,
    kPixHdr10HL = 15,
    kPixHdr11HL = 16,
    kPixHdr12HL = 17,
    kPixHdr14HL = 18,
    kPixRaw10Pack = 19,
    kPixRaw14Pack = 20,
};

struct PixelFormatInfo {
    const char* name;      // option value name
    uint8_t bitsPerPixel;  // as reported to callers; a PipeLine16 takes it as its Bits
    uint8_t bitsPerSample; // of one stored sample (rescales black levels)
};

// Row of the table, or null for a number outside 0..20.
const PixelFormatInfo* GetPixelFormatInfo(unsigned format);
inline bool IsSample16Format(unsigned format) {
    return format < 32 && ((kSample16FormatMask >> format) & 1u);
}
inline bool IsRgbInputFormat(unsigned format) {
    return format >= kRgbInputFirst && format <= kRgbInputLast;
}
// Processed output needs an RGB image in the output buffer before the chain. YUV411, YUV444, GMCY8 and
// GMCY12 have no converter that would put one there, so they are refused for processed output (the
// chain would otherwise work on whatever the caller's buffer held); raw delivery of them stays possible.
bool IsProcessableFormat(unsigned format);
// Variant choice at creation: PipeLine16 when the model is deeper than 8 bits and the format carries
// 16-bit samples, PipeLine8 otherwise.
inline bool UsePipeLine16(unsigned modelBits, unsigned format) {
    return modelBits > 8 && IsSample16Format(format);
}

// Output formats (the "RGB" option).
constexpr uint8_t kRgbFormatCount = 6;
enum RgbFormatId : uint8_t { kRgb24 = 0, kRgb48 = 1, kRgb32 = 2, kGray8 = 3, kGray16 = 4, kRgb64 = 5 };

struct RgbFormatInfo {
    const char* name;
    uint8_t outBitsPerPixel;
    uint8_t bytesPerPixel; // internal pixel stride inside the chains (samples per pixel)
};

// Row of the table, or null for a raw-delivery value (above 5).
const RgbFormatInfo* GetRgbFormatInfo(unsigned rgbFormat);
// "rgb24" ... "rgb64", "bad" for any other value.
const char* RgbFormatName(unsigned rgbFormat);
// Internal bytes per pixel: 3, 3, 4, 1, 1, 4, and 3 for any other value.
uint8_t RgbFormatBytesPerPixel(unsigned rgbFormat);

// Entry 4 x order + 2 x (column mod 2) + (row mod 2): the sample index of that site's colour in an output
// pixel; green 1, red 2 and blue 0 with BGR, red 0 and blue 2 with RGB.
void BuildChannelTable(bool colorBgr, uint8_t table[16]);

// Row length in bytes of an internal image: w pixels of n samples of sampleBits bits, padded to 4 bytes.
inline size_t PaddedRowBytes(size_t w, size_t samples, size_t sampleBits) {
    return (w * samples * sampleBits + 31) / 32 * 4;
}

} // namespace zecam
