// The demosaic step: a raw Bayer frame (one sample per pixel, rows of exactly width samples) to
// interleaved pixels of BytesPerPixel samples (3 or 4; only samples 0..2 are written), rows padded to a
// multiple of 4 bytes and written bottom-up unless UpsizeDown is set. The caller's process hook ('D')
// and demosaic callback come first; otherwise the selected algorithm runs, each starting with the
// border pass that fills the two-pixel frame around the image.
#pragma once

#include "pixel/bayerorder.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zecam {

struct PipeLine8;
struct PipeLine16;

// Demosaic algorithm values of the settings block.
enum DemosaicAlgorithm : uint8_t {
    kDemosaicBilinear = 0,
    kDemosaicVNG = 1,
    kDemosaicPPG = 2,
    kDemosaicAHD = 3,
    kDemosaicEA = 4, // same result as bilinear
};

// The demosaic setting a frame uses: the still one for a still frame, else the video one. The caller's
// thread changes them while frames run (SetDemosaicSetting), so both sides use atomic byte accesses.
inline unsigned DemosaicSetting(const uint8_t& video, const uint8_t& still, bool forStill) {
    return __atomic_load_n(forStill ? &still : &video, __ATOMIC_RELAXED);
}
inline void SetDemosaicSetting(uint8_t& setting, uint8_t algorithm) {
    __atomic_store_n(&setting, algorithm, __ATOMIC_RELAXED);
}

void Demosaic8(PipeLine8* pl, int still, BayerOrderId bayerIndex, const uint8_t channelTable[16],
               unsigned algorithm, int width, int height, uint8_t* input, uint8_t* output);
void Demosaic16(PipeLine16* pl, int still, BayerOrderId bayerIndex, const uint8_t channelTable[16],
                unsigned algorithm, int width, int height, uint16_t* input, uint16_t* output);

// Mono expansion: the process hook ('D'), then the caller's demosaic with "YYYY" (which replaces the
// work), else each sample v becomes one output pixel: v; (v, v, v); or (v, v, v, 0) for BytesPerPixel 1,
// 3 or 4, rows padded to 4 bytes and bottom-up unless UpsizeDown is set.
void DemosaicMono8(PipeLine8* pl, int still, int width, int height, uint8_t* input, uint8_t* output);
void DemosaicMono16(PipeLine16* pl, int still, int width, int height, uint16_t* input, uint16_t* output);

// Rows 0, 1, h - 2, h - 1 and columns 0, 1, w - 2, w - 1: own sample for its own colour, the truncated
// mean of the neighbours of each other colour (limited to the largest sample of bits). Nothing happens
// when the smaller of width and height is 3 or less. bayerIndex must be a mosaic.
void DemosaicBorder8(BayerOrderId bayerIndex, const uint8_t channelTable[16], const uint8_t* input,
                     uint8_t* output, int width, int height, unsigned bits, unsigned samplesPerPixel,
                     bool upsizeDown);
void DemosaicBorder16(BayerOrderId bayerIndex, const uint8_t channelTable[16], const uint16_t* input,
                      uint16_t* output, int width, int height, unsigned bits, unsigned samplesPerPixel,
                      bool upsizeDown);

// The bilinear interior on 2x2 blocks from (2, 2); runs only when both sizes are 5 or more.
void BilinearInterior8(BayerOrderId bayerIndex, const uint8_t channelTable[16], const uint8_t* input,
                       uint8_t* output, int width, int height, unsigned samplesPerPixel, bool upsizeDown);
void BilinearInterior16(BayerOrderId bayerIndex, const uint8_t channelTable[16], const uint16_t* input,
                        uint16_t* output, int width, int height, unsigned samplesPerPixel, bool upsizeDown);

// Rows firstRow .. firstRow + rows - 1 of the bilinear demosaic (border and interior), exactly as the
// whole-frame pass writes them, for the banded roads: reads input rows firstRow - 1 .. firstRow + rows
// (those inside the frame), writes only the output rows of the range. Without the caller's hooks (the
// banded roads run only when none is installed). Nothing for 1 or 2 samples per pixel.
void DemosaicRows8(BayerOrderId bayerIndex, const uint8_t channelTable[16], const uint8_t* input,
                   uint8_t* output, int width, int height, unsigned bits, unsigned samplesPerPixel,
                   bool upsizeDown, int firstRow, int rows);
void DemosaicRows16(BayerOrderId bayerIndex, const uint8_t channelTable[16], const uint16_t* input,
                    uint16_t* output, int width, int height, unsigned bits, unsigned samplesPerPixel,
                    bool upsizeDown, int firstRow, int rows);
// Row y of the bilinear demosaic, exactly as DemosaicRows writes it, into out (width pixels of
// samplesPerPixel samples, top-down order regardless of UpsizeDown) from input rows kept apart from the
// frame: row r (inputRow0 <= r < inputRow0 + inputRows) at input + (r - inputRow0) x width. Rows y - 1 ..
// y + 1 that lie inside the frame must be among them. Samples the demosaic does not write keep out's values.
void DemosaicRowTo8(BayerOrderId bayerIndex, const uint8_t channelTable[16], const uint8_t* input,
                    int inputRow0, int inputRows, uint8_t* out, int width, int height, unsigned bits,
                    unsigned samplesPerPixel, int y);
// 8-bit mosaic rows split by column parity, each sample doubled (SplitMosaicRow8): row y's even columns
// at data + (y - row0) x rowWords, its odd ones oddOffset words after them. The SSSE3 build's rows with
// the colour matrix read these rather than the bytes: the split, done once per mosaic row here, would
// otherwise be done again for each of the three output rows that read the row.
struct MosaicPlanes {
    const uint16_t* data = nullptr;
    size_t rowWords = 0, oddOffset = 0;
    int row0 = 0;
};
// Whether DemosaicRowTo8Matrix reads MosaicPlanes at this build.
bool DemosaicTakesPlanes8();
// A row of width samples as its planes: even[j] = 2 x row[2j], odd[j] = 2 x row[2j + 1].
void SplitMosaicRow8(const uint8_t* row, size_t width, uint16_t* even, uint16_t* odd);
// DemosaicRowTo8 with three samples per pixel, followed by the colour matrix in 16384ths on every pixel of
// the row (clamp((R m[3k] + G m[3k + 1] + B m[3k + 2]) >> 14, 0, 255) into output k, red first; bgr: the
// row's samples in blue, green, red order), the AVX2 and SSSE3 builds applying it before their pixels are
// stored.
// planes: the same input rows as MosaicPlanes, which the SSSE3 build reads instead (the others ignore
// them; see DemosaicTakesPlanes8).
void DemosaicRowTo8Matrix(BayerOrderId bayerIndex, const uint8_t channelTable[16], const uint8_t* input,
                          int inputRow0, int inputRows, uint8_t* out, int width, int height, unsigned bits,
                          int y, const int32_t matrix[9], bool bgr, const MosaicPlanes* planes = nullptr);
// The same for 16-bit samples, each output limited to 0 .. maxV (below 32768): the AVX2 build as the AVX2
// band kernel takes the pixels (MatrixPixels16Avx2), the others by the plain formula. below14: the caller
// knows every input sample to lie below 2^14, so that the SSSE3 build need not look for larger ones.
void DemosaicRowTo16Matrix(BayerOrderId bayerIndex, const uint8_t channelTable[16], const uint16_t* input,
                           int inputRow0, int inputRows, uint16_t* out, int width, int height, unsigned bits,
                           int y, const int32_t matrix[9], int32_t maxV, bool bgr, bool below14 = false);
void DemosaicRowTo16(BayerOrderId bayerIndex, const uint8_t channelTable[16], const uint16_t* input,
                     int inputRow0, int inputRows, uint16_t* out, int width, int height, unsigned bits,
                     unsigned samplesPerPixel, int y);
// Whether DemosaicRows writes every sample of every pixel of the frame: three samples per pixel (a fourth
// is never written), both sizes above 3 and a channel table with three distinct colours on each row.
bool DemosaicRowsWriteEverySample(BayerOrderId bayerIndex, const uint8_t channelTable[16], int width,
                                  int height, unsigned samplesPerPixel);
// Whether an algorithm value runs as the bilinear interpolation, so that DemosaicRows gives its result.
bool DemosaicRunsBilinear(unsigned algorithm);

// Test switch: the widest vector build the demosaic may choose, 0 plain x86-64, 1 SSSE3, 2 AVX2, 3 AVX-512
// with byte permutes (the default: whatever the processor has; the bilinear interior only, the other
// algorithms run their AVX2 build there), so that every build is checked against the reference.
extern std::atomic<int> g_demosaicSimdLimit;
// The vector build the demosaics use now: what the processor has, within g_demosaicSimdLimit.
int DemosaicSimdLevel();

} // namespace zecam
