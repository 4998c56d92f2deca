/*
 * Builds the 16-entry Bayer colour table at compile time from the site colours of the four orders,
 * and computes normalised Gaussian kernels at run time.
 */
#include "pixel/debayer.h"

#include "pixel/bayerorder.h"

#include <cmath>

namespace zecam {

namespace {

// Output channel (0 blue, 1 green, 2 red) of the site (row, column) of an order.
constexpr int Layout(BayerOrderId order, unsigned row, unsigned column) {
    // BayerSiteColour counts from red and the table from blue, hence the subtraction.
    return 2 - BayerSiteColour(order, row, column);
}

struct ColorTable {
    uint8_t entry[16];
};
constexpr ColorTable MakeColorTable() {
    ColorTable t{};
    // The low bit of cell is the row and the high bit the column, so cell 2 is row 0, column 1.
    for (unsigned o = 0; o < 4; ++o)
        for (unsigned cell = 0; cell < 4; ++cell)
            t.entry[4 * o + cell] = uint8_t(Layout(BayerOrderId(o), cell & 1, cell >> 1));
    return t;
}
constexpr ColorTable kColorTable = MakeColorTable();
static_assert(kColorTable.entry[0] == 1 && kColorTable.entry[1] == 0 && kColorTable.entry[2] == 2 &&
                  kColorTable.entry[4] == 2 && kColorTable.entry[7] == 0,
              "GBRG: green, blue down column 0, red beside the first green; RGGB: red first, blue last");

} // namespace

const uint8_t (&kDeBayerColorTable)[16] = kColorTable.entry;

void GaussianKernel(double* out, int32_t n) {
    static const double kFixed[4][7] = {
        {1},
        {0.25, 0.5, 0.25},
        {0.0625, 0.25, 0.375, 0.25, 0.0625},
        {0.03125, 0.109375, 0.21875, 0.28125, 0.21875, 0.109375, 0.03125},
    };
    if (n < 1 || !out) return;
    if (n <= 7) {
        // For n = 4 this takes 0.0625, 0.25, 0.375, 0.25 from row 2; they sum to 0.9375, which the
        // scaling below brings to 1.
        for (int32_t i = 0; i < n; ++i) out[i] = kFixed[n >> 1][i];
    } else {
        const double sigma = ((n - 1) * 0.5 - 1.0) * 0.3 + 0.8;
        const double c = (n - 1) * 0.5;
        for (int32_t i = 0; i < n; ++i) out[i] = std::exp(-0.5 / (sigma * sigma) * (i - c) * (i - c));
    }
    double sum = 0.0;
    for (int32_t i = 0; i < n; ++i) sum += out[i];
    const double scale = 1.0 / sum;
    for (int32_t i = 0; i < n; ++i) out[i] *= scale;
}

} // namespace zecam
