/*
 * Answers questions about input and output formats from two constant tables and fills the channel
 * table for the Bayer orders. Each lookup checks the number against its table's size before
 * indexing, so an unknown one gives null or a fallback. Returned rows are static and need no
 * release.
 */
#include "pixel/pixelformat.h"

namespace zecam {

namespace {

// The format number is the index, so rows must keep the order of PixelFormatId: 5 reads YUV411, 12
// bits per pixel in 8-bit samples.
constexpr PixelFormatInfo kPixelFormats[kPixelFormatCount] = {
    {"RAW8", 8, 8},        {"RAW10", 10, 10},   {"RAW12", 12, 12},   {"RAW14", 14, 14},
    {"RAW16", 16, 16},     {"YUV411", 12, 8},   {"VUYY", 16, 8},     {"YUV444", 24, 8},
    {"RGB888", 24, 8},     {"GMCY8", 8, 8},     {"GMCY12", 12, 12},  {"UYVY", 16, 8},
    {"RAW12PACK", 12, 12}, {"RAW11", 11, 11},   {"HDR8HL", 16, 16},  {"HDR10HL", 16, 16},
    {"HDR11HL", 16, 16},   {"HDR12HL", 16, 16}, {"HDR14HL", 16, 16}, {"RAW10PACK", 10, 10},
    {"RAW14PACK", 14, 14},
};

constexpr RgbFormatInfo kRgbFormats[kRgbFormatCount] = {
    {"rgb24", 24, 3}, {"rgb48", 48, 3},  {"rgb32", 32, 4},
    {"gray8", 8, 1},  {"gray16", 16, 1}, {"rgb64", 64, 4},
};

} // namespace

const PixelFormatInfo* GetPixelFormatInfo(unsigned format) {
    return format < kPixelFormatCount ? &kPixelFormats[format] : nullptr;
}

bool IsProcessableFormat(unsigned format) {
    // Needed before the switch, whose default would accept an unknown number.
    if (format >= kPixelFormatCount) return false;
    switch (format) {
    case kPixYuv411:
    case kPixYuv444:
    case kPixGmcy8:
    case kPixGmcy12:
        return false;
    default:
        return true;
    }
}

const RgbFormatInfo* GetRgbFormatInfo(unsigned rgbFormat) {
    return rgbFormat < kRgbFormatCount ? &kRgbFormats[rgbFormat] : nullptr;
}

const char* RgbFormatName(unsigned rgbFormat) {
    return rgbFormat < kRgbFormatCount ? kRgbFormats[rgbFormat].name : "bad";
}

uint8_t RgbFormatBytesPerPixel(unsigned rgbFormat) {
    return rgbFormat < kRgbFormatCount ? kRgbFormats[rgbFormat].bytesPerPixel : 3;
}

void BuildChannelTable(bool colorBgr, uint8_t table[16]) {
    // red, green, blue -> sample index
    const uint8_t index[3] = {uint8_t(colorBgr ? 2 : 0), 1, uint8_t(colorBgr ? 0 : 2)};
    // Four orders of four cells fill all 16 entries; order 2, cell 3 lands in entry 11.
    for (unsigned order = 0; order < 4; ++order)
        for (unsigned cell = 0; cell < 4; ++cell)
            table[4 * order + cell] = index[BayerSiteColour(BayerOrderId(order), cell & 1, cell >> 1)];
}

} // namespace zecam
