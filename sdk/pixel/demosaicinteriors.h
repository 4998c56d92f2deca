// The interiors of the alternative demosaics: PPG (patterned pixel grouping), VNG (variable number of
// gradients) and AHD (homogeneity-directed). Each writes only the interior 2 <= x < w - 2,
// 2 <= y < h - 2 of an output that the border pass has already filled, in the output layout of the
// demosaic step (3 or 4 samples per pixel, rows padded to 4 bytes, bottom-up unless upsizeDown), and
// nothing when either size is below 5. Colours come from the order's channel-table entries; bits gives
// the largest sample value that every result is limited to. Integer arithmetic throughout, division
// truncating toward zero.
#pragma once

#include "api/core/alignedbuffer.h"
#include "pixel/bayerorder.h"

#include <cstddef>
#include <cstdint>

namespace zecam {

// work: the pipeline's demosaic work buffer, where the vector build keeps three rows of greens (the
// plain build runs when it cannot be had).
void PpgInterior8(BayerOrderId bayerIndex, const uint8_t channelTable[16], const uint8_t* input,
                  uint8_t* output, int width, int height, unsigned bits, unsigned samplesPerPixel,
                  bool upsizeDown, AlignedBuffer& work);
void PpgInterior16(BayerOrderId bayerIndex, const uint8_t channelTable[16], const uint16_t* input,
                   uint16_t* output, int width, int height, unsigned bits, unsigned samplesPerPixel,
                   bool upsizeDown, AlignedBuffer& work);

void VngInterior8(BayerOrderId bayerIndex, const uint8_t channelTable[16], const uint8_t* input,
                  uint8_t* output, int width, int height, unsigned bits, unsigned samplesPerPixel,
                  bool upsizeDown);
void VngInterior16(BayerOrderId bayerIndex, const uint8_t channelTable[16], const uint16_t* input,
                   uint16_t* output, int width, int height, unsigned bits, unsigned samplesPerPixel,
                   bool upsizeDown);

// AHD's work images, carved out of one buffer of the pipeline object (grown on demand, kept between
// frames), whole-frame as the plain build keeps them (the vector builds keep only rings of the last few
// rows of each in the same buffer, a small part of it). Index 0 is the horizontal, 1 the vertical
// candidate. Candidates and luma/chroma images hold
// three planes of width x height samples each (plane k of the image at k x width x height, sample of
// (x, y) at y x width + x, input row order): the candidates' planes are the output's channels (plane 1
// green), the luma/chroma images' planes are Y, Cb and Cr. The threshold and count maps hold one value
// per pixel at y x width + x. rows and order are the median refinement's scratch (twelve rows of width
// samples; twenty-four rows of width 32-bit values).
template <typename T>
struct AhdImages {
    T* candidate[2] = {};
    T* lumaChroma[2] = {};
    T* lumaThreshold = nullptr;
    T* chromaThreshold = nullptr;
    T* count[2] = {};
    T* rows = nullptr;
    int32_t* order = nullptr;
    explicit operator bool() const { return candidate[0] != nullptr; }
};
// The images of a width x height frame inside work, reserved first; empty when that fails. Both sample
// widths keep 16-bit work images: an 8-bit frame's samples in them are value x 256.
AhdImages<uint16_t> AhdImagesOf8(AlignedBuffer& work, int width, int height);
AhdImages<uint16_t> AhdImagesOf16(AlignedBuffer& work, int width, int height);

// The luma and chroma thresholds of every interior pixel from the horizontal and vertical luma/chroma
// images (three planes of width x height, as above): the smaller of the vertical image's larger luma step up
// or down and the horizontal image's larger step left or right; and the truncated root of the smaller of the
// two images' larger squared chroma distances, held at the map element's largest value when above it.
void AhdThresholds8(const uint8_t* yccH, const uint8_t* yccV, uint8_t* lumaMap, uint8_t* chromaMap, int width,
                    int height);
void AhdThresholds16(const uint16_t* yccH, const uint16_t* yccV, uint16_t* lumaMap, uint16_t* chromaMap,
                     int width, int height);

// colorBgr tells which of the output channels 0 and 2 is blue (0 when set) for the luma/chroma
// conversion. When the work images cannot be allocated the bilinear interior is written instead, so the
// caller still gets a picture.
void AhdInterior8(BayerOrderId order, const uint8_t channelTable[16], const uint8_t* input, uint8_t* output,
                  int width, int height, unsigned bits, unsigned samplesPerPixel, bool upsizeDown,
                  bool colorBgr, AlignedBuffer& work);
void AhdInterior16(BayerOrderId order, const uint8_t channelTable[16], const uint16_t* input,
                   uint16_t* output, int width, int height, unsigned bits, unsigned samplesPerPixel,
                   bool upsizeDown, bool colorBgr, AlignedBuffer& work);

} // namespace zecam
