// Per-site kernels on a Bayer mosaic (one sample per pixel, rows of exactly width samples): black-level
// subtraction and per-colour tables. The colour of (row, column) is that of the order's 2x2 cell.
#pragma once

#include "pixel/bayerorder.h"

#include <cstdint>

namespace zecam {

// destination = source minus the level of the sample's colour (levels red, green, blue), 0 when the
// level is larger. Source and destination may be the same buffer.
void BayerBlackLevel8(BayerOrderId bayerOrder, const uint8_t levels[3], int width, int height,
                      const uint8_t* source, uint8_t* destination);
void BayerBlackLevel16(BayerOrderId bayerOrder, const uint16_t levels[3], int width, int height,
                       const uint16_t* source, uint16_t* destination);

// Each sample replaced in place by its colour's table entry (256 bytes / 65536 words per table).
void BayerApplyLut8(BayerOrderId bayerOrder, const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                    int width, int height, uint8_t* mosaic);
void BayerApplyLut16(BayerOrderId bayerOrder, const uint16_t* red, const uint16_t* green,
                     const uint16_t* blue, int width, int height, uint16_t* mosaic);

} // namespace zecam
