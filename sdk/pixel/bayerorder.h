// The Bayer order of a mosaic: the colours of its top-left 2x2 cell, as one value type for the
// kernels, the pipeline object, the pipeline controller and the raw-frame headers.
#pragma once

#include <cstdint>

namespace zecam {

// The letters name the top-left 2x2 cell column by column: column 0 row 0, column 0 row 1, column 1
// row 0, column 1 row 1; so GBRG has green, red in row 0 and blue, green in row 1. The numbers are
// those of the model table, the pipeline key and the FourCC list, and are kept. None: no mosaic (a
// monochrome frame or an RGB image); every site then counts as green.
enum class BayerOrderId : uint8_t { GBRG = 0, RGGB = 1, BGGR = 2, GRBG = 3, None = 4 };

constexpr uint32_t kFourCCYYYY = 0x59595959;

namespace bayerdetail {
// Colour (0 red, 1 green, 2 blue) of each order's cell in the column-by-column order of its letters.
constexpr uint8_t kCells[4][4] = {
    {1, 2, 0, 1}, // GBRG
    {0, 1, 1, 2}, // RGGB
    {2, 1, 1, 0}, // BGGR
    {1, 0, 2, 1}, // GRBG
};
constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kFourCC[4] = {FourCC('G', 'B', 'R', 'G'), FourCC('R', 'G', 'G', 'B'),
                                 FourCC('B', 'G', 'G', 'R'), FourCC('G', 'R', 'B', 'G')};
} // namespace bayerdetail

// The order of a byte as the model table and the pipeline key hold it: 0..3, anything else None.
constexpr BayerOrderId BayerOrderOf(unsigned index) {
    return index < 4 ? BayerOrderId(index) : BayerOrderId::None;
}
// 0..3, and 4 for None: the row of the order in a channel table of 16 entries.
constexpr unsigned BayerIndex(BayerOrderId order) {
    return order < BayerOrderId::None ? unsigned(order) : 4u;
}
constexpr bool IsMosaic(BayerOrderId order) {
    return order < BayerOrderId::None;
}

// Colour of the site (row, column): 0 red, 1 green, 2 blue (independent of the byte order). None counts
// every site as green, so per-site kernels use the green level or table everywhere.
constexpr int BayerSiteColour(BayerOrderId order, unsigned row, unsigned column) {
    return IsMosaic(order) ? bayerdetail::kCells[unsigned(order)][2 * (column & 1) + (row & 1)] : 1;
}

// The order seen from the site (row, column): the order whose top-left cell starts there. An odd row
// swaps the cell's rows (the letters' pairs: 0 GBRG <-> 2 BGGR, 1 RGGB <-> 3 GRBG), an odd column its
// columns (0 <-> 1, 2 <-> 3). None stays None.
constexpr BayerOrderId BayerOrderSeenFrom(BayerOrderId order, unsigned row, unsigned column) {
    return IsMosaic(order) ? BayerOrderId(unsigned(order) ^ ((row & 1) << 1) ^ (column & 1)) : order;
}

// FourCC of an order (first letter in the lowest byte); "YYYY" for None.
constexpr uint32_t BayerFourCC(BayerOrderId order) {
    return IsMosaic(order) ? bayerdetail::kFourCC[unsigned(order)] : kFourCCYYYY;
}
// The order of a FourCC; None for any code other than the four orders'.
constexpr BayerOrderId BayerOrderOfFourCC(uint32_t fourCC) {
    for (unsigned o = 0; o < 4; ++o)
        if (bayerdetail::kFourCC[o] == fourCC) return BayerOrderId(o);
    return BayerOrderId::None;
}

namespace bayerdetail {
// The shift agrees with the cells: every site seen from every offset has the colour it has in the
// whole order.
constexpr bool SeenFromAgrees() {
    for (unsigned o = 0; o < 4; ++o)
        for (unsigned dr = 0; dr < 2; ++dr)
            for (unsigned dc = 0; dc < 2; ++dc)
                for (unsigned r = 0; r < 2; ++r)
                    for (unsigned c = 0; c < 2; ++c)
                        if (BayerSiteColour(BayerOrderSeenFrom(BayerOrderId(o), dr, dc), r, c) !=
                            BayerSiteColour(BayerOrderId(o), r + dr, c + dc))
                            return false;
    return true;
}
static_assert(SeenFromAgrees(), "the shift of an order must agree with its cells");
static_assert(kFourCC[1] == 0x42474752, "RGGB FourCC, first letter lowest");
} // namespace bayerdetail

} // namespace zecam
