#include "pixel/pixelformat.h"

namespace zecam {

namespace {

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

// Colour (0 red, 1 green, 2 blue) of each order's cell in the column-by-column order of its letters:
// column 0 row 0, column 0 row 1, column 1 row 0, column 1 row 1.
constexpr uint8_t kBayerCells[4][4] = {
    {1, 2, 0, 1}, // GBRG
    {0, 1, 1, 2}, // RGGB
    {2, 1, 1, 0}, // BGGR
    {1, 0, 2, 1}, // GRBG
};

constexpr uint32_t FourCC(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}
constexpr uint32_t kBayerFourCC[4] = {FourCC("GBRG"), FourCC("RGGB"), FourCC("BGGR"), FourCC("GRBG")};
static_assert(kBayerFourCC[1] == 0x42474752, "RGGB FourCC, first letter lowest");

} // namespace

const PixelFormatInfo* GetPixelFormatInfo(unsigned format) {
    return format < kPixelFormatCount ? &kPixelFormats[format] : nullptr;
}

bool IsProcessableFormat(unsigned format) {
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

uint32_t BayerFourCC(unsigned bayerOrder) {
    return bayerOrder < 4 ? kBayerFourCC[bayerOrder] : kFourCCYYYY;
}

int BayerSiteColour(unsigned bayerOrder, unsigned row, unsigned column) {
    if (bayerOrder > 3) return 1;
    return kBayerCells[bayerOrder][2 * (column & 1) + (row & 1)];
}

void BuildChannelTable(bool colorBgr, uint8_t table[16]) {
    // red, green, blue -> sample index
    const uint8_t index[3] = {uint8_t(colorBgr ? 2 : 0), 1, uint8_t(colorBgr ? 0 : 2)};
    for (int order = 0; order < 4; ++order)
        for (int cell = 0; cell < 4; ++cell) table[4 * order + cell] = index[kBayerCells[order][cell]];
}

} // namespace zecam
