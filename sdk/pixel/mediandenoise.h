// Conditional median filters: a sample whose same-colour neighbours at distance 2 (rows i - 2, i, i + 2,
// columns j - 2, j, j + 2, inside the image) are all much brighter (a cold pixel, "DefectT1" percent) or
// all much darker (a hot pixel, "DefectT2" percent) is replaced by their median. Rows 1 .. h - 2 and
// columns 1 .. w - 2 are visited in order and replacements are written at once, so later windows see
// them; the outermost rows and columns never change.
#pragma once

#include <cstdint>

namespace zecam {

// Single-sample image (a raw mosaic or a monochrome frame), rows of exactly width samples.
void MedianDenoiseMono8(uint8_t* data, int width, int height, unsigned defectT1, unsigned defectT2);
void MedianDenoiseMono16(uint16_t* data, int width, int height, unsigned defectT1, unsigned defectT2);

// Colour image of bytesPerPixel samples (3 or 4), rows padded to 4 bytes; each of the first three samples
// of a pixel is tested and replaced on its own against the same sample of its neighbours.
void MedianDenoise8(uint8_t* image, int width, int height, unsigned bytesPerPixel, unsigned defectT1,
                    unsigned defectT2);
void MedianDenoise16(uint16_t* image, int width, int height, unsigned bytesPerPixel, unsigned defectT1,
                     unsigned defectT2);

} // namespace zecam
