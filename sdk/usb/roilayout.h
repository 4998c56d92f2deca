// The layout of several regions of interest in one frame: the real rectangle of a camera that sends the
// regions side by side (CalcRoiN), and the column and row ranges of a camera that reads them as a grid
// (GridRoiN). Pure functions on rectangles in frame coordinates.
#pragma once

#include "usb/cam.h"

#include <zecam.h>

#include <vector>

namespace zecam {

// One region i (x, y, width, height) of a multi-region request inside a W x H frame: non-empty and within
// the frame, each end compared as a difference so that a huge offset cannot wrap past the frame.
// 0x80070057 (logged under tag with the region's index) otherwise.
HRESULT CheckRoiRegion(const char* tag, unsigned i, unsigned x, unsigned y, unsigned width, unsigned height,
                       unsigned W, unsigned H);

// real starts all zero. Regions sharing one x range (or one y range) keep it; otherwise their ranges must
// be multiples of the alignment (ax, ay) with sizes multiples of the step (sx, sy) and must not overlap,
// and real spans the sum of their sizes from 0. 0x80070057 otherwise; count 0 leaves real untouched.
HRESULT CalcRoiN(CamRect& real, const CamRect* regions, unsigned count, uint16_t ax, uint16_t ay, uint16_t sx,
                 uint16_t sy);

// Regions in row order: the columns are the x ranges of the first row (regions sharing the first one's
// top or bottom), the rows the y ranges of every column-count-th region; each region must have its
// column's x range and its row's y range. Ranges are stored as rectangles (columns: left and right; rows:
// top and bottom). 0x80070057 when the regions do not form a grid.
HRESULT GridRoiN(const CamRect* regions, unsigned count, std::vector<CamRect>& columns,
                 std::vector<CamRect>& rows);

} // namespace zecam
