// The band kernels: vignetting, colour adjustment, band histogram, level range and tone curve on a band
// of rows of the demosaiced image, in place. A band is given by its first sample and its row count;
// rows are one output row stride apart (s x width samples padded to 4 bytes, s = samples per pixel).
// The same kernels run over a whole frame in the frame chains.
//
// One-sample (grey) images: the three-sample formulas would reach two samples past each pixel and past
// the end of the band, so with s = 1 the single sample is taken as red, green and blue alike and only
// that sample is written.
#pragma once

#include "pixel/pipeline.h"
#include "pixel/pixelformat.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zecam {

// Test switch: the widest vector kernels the band kernels may choose, on g_demosaicSimdLimit's scale: 0
// the plain loops, 1 SSSE3 (the mosaic white balance), 2 AVX2 (also the colour matrix), 3 (the default:
// whatever the processor has) also AVX-512 VBMI (table look-ups and the 8-bit colour matrix), so that every
// build is checked against the formulas.
extern std::atomic<int> g_bandSimdLimit;

// n bytes through 256-entry tables in place: even positions through even, odd ones through odd.
void LutPairs8(uint8_t* data, size_t n, const uint8_t* even, const uint8_t* odd);
// The same from one row into another (the same row, or rows that do not overlap).
void LutPairs8(const uint8_t* from, uint8_t* to, size_t n, const uint8_t* even, const uint8_t* odd);
// Whether LutPairs8 runs its byte-permute kernel now (the processor has AVX-512 VBMI, the test switch
// allows).
bool LutPairs8Permutes();

// The banded road's mosaic stages and column split read the frame's rows in strips, with the demosaic's
// rows of each strip between them, and the processor's own prefetch starts late on every strip and row:
// their vector kernels fetch the frame this far ahead of their loads themselves, once per line, at sample
// i of a row read from `row`.
constexpr size_t kFrameAhead = size_t(8) << 10;
template <typename T>
inline void FetchFrameAhead(const T* row, size_t i) {
    if (((i * sizeof(T)) & 63) == 0)
        __builtin_prefetch(reinterpret_cast<const char*>(row + i) + kFrameAhead, 0, 3);
}

// Output row stride in samples of an image of width pixels of spp samples of type T.
template <typename T>
inline size_t BandStride(int width, unsigned spp) {
    return PaddedRowBytes(static_cast<size_t>(width > 0 ? width : 0), spp, 8 * sizeof(T)) / sizeof(T);
}

// Luma scaling by gain[radius[(firstRow + y) x width + x]]; nothing without both tables or rows <= 0.
void VignetteApply8Bgr(PipeLine8* pl, uint8_t* band, int width, int rows, int firstRow, const int32_t* radius,
                       const double* gain, unsigned bits);
void VignetteApply8Rgb(PipeLine8* pl, uint8_t* band, int width, int rows, int firstRow, const int32_t* radius,
                       const double* gain, unsigned bits);
void VignetteApply16Bgr(PipeLine16* pl, uint16_t* band, int width, int rows, int firstRow,
                        const int32_t* radius, const double* gain, unsigned bits);
void VignetteApply16Rgb(PipeLine16* pl, uint16_t* band, int width, int rows, int firstRow,
                        const int32_t* radius, const double* gain, unsigned bits);

// Inputs of the colour adjustment that the pipeline object holds.
template <typename T>
struct ColorAdjustTables {
    const double* luma[3];    // LumaWeights: v x 0.299, v x 0.587, v x 0.114
    const double* hueSatRow0; // row 0 of hueSatMatrix
    const T* dataLut;         // ToneLut: contrast, brightness, gamma
    const int32_t* mixLut[9]; // MatrixProducts: output channel x 3 + input channel, 16384 = 1.0
};
struct ColorAdjustArgs {
    bool mono;
    bool isp;
    bool ispBypass;
    bool colorMatrixOn;
    int32_t contrast, gamma, hue, saturation, brightness;
    unsigned bits;
    unsigned spp;
    bool pipelineMatrix = true; // the INI file's PipelineMatrix: false leaves the band as it is
};
void ColorAdjust8Bgr(const ColorAdjustTables<uint8_t>& t, const ColorAdjustArgs& a, uint8_t* band, int width,
                     int rows);
void ColorAdjust8Rgb(const ColorAdjustTables<uint8_t>& t, const ColorAdjustArgs& a, uint8_t* band, int width,
                     int rows);
void ColorAdjust16Bgr(const ColorAdjustTables<uint16_t>& t, const ColorAdjustArgs& a, uint16_t* band,
                      int width, int rows);
void ColorAdjust16Rgb(const ColorAdjustTables<uint16_t>& t, const ColorAdjustArgs& a, uint16_t* band,
                      int width, int rows);
// The tables and arguments of a pipeline, with mono the frame's monochrome flag.
ColorAdjustTables<uint8_t> ColorAdjustTablesOf(const PipeLine8& pl);
ColorAdjustTables<uint16_t> ColorAdjustTablesOf(const PipeLine16& pl);
ColorAdjustArgs ColorAdjustArgsOf(const PipeLineBase& pl, bool mono);
// The variant of the pipeline's sample order over a band.
void ColorAdjustBand(PipeLine8& pl, bool mono, uint8_t* band, int width, int rows);
// The colour matrix on pixels x0 .. x1 - 1 of a row of three-sample pixels, in place: output k is
// clamp((R c[3k] + G c[3k + 1] + B c[3k + 2]) >> 14, 0, maxV), red first (bgr: the row's samples in blue,
// green, red order), the sums in 32 bits as ColorAdjust forms them when they cannot overflow. The vector
// matrix kernels leave the pixels they do not take to it.
template <typename T>
inline void MatrixPixels(T* row, int x0, int x1, const int32_t* c, int32_t maxV, bool bgr) {
    const int ri = bgr ? 2 : 0, bi = bgr ? 0 : 2;
    for (int x = x0; x < x1; ++x) {
        T* q = row + 3 * size_t(x);
        const int32_t R = q[ri], G = q[1], B = q[bi];
        const int32_t o0 = std::clamp((R * c[0] + G * c[1] + B * c[2]) >> 14, 0, maxV);
        const int32_t o1 = std::clamp((R * c[3] + G * c[4] + B * c[5]) >> 14, 0, maxV);
        const int32_t o2 = std::clamp((R * c[6] + G * c[7] + B * c[8]) >> 14, 0, maxV);
        q[ri] = T(o0);
        q[1] = T(o1);
        q[bi] = T(o2);
    }
}

// The 16-bit colour matrix on pixels x0 .. x1 - 1 of a row of width three-sample pixels, each as the AVX2
// kernel takes it in a pass over the whole row (ColorAdjustIsMatrix16Avx2): a pixel of its vector steps
// (below width - width % 8) with their arithmetic (samples as signed 16-bit words, sums wrapping in 32
// bits: the formula's result for samples below 32768), the others by MatrixPixels.
void MatrixPixels16Avx2(uint16_t* row, int width, int x0, int x1, const int32_t* c, int32_t maxV, bool bgr);

// Whether ColorAdjustBand on a band of three-sample pixels is the colour matrix alone in its AVX2 build
// (no table after it, coefficients in 16 bits, no byte permutes): then c holds the coefficients in 16384ths
// and each sample is clamp((R c[3k] + G c[3k + 1] + B c[3k + 2]) >> 14, 0, 255), so that a caller may apply
// it where the pixels are made.
bool ColorAdjustIsMatrix8Avx2(const PipeLine8& pl, bool mono, int32_t c[9]);
void ColorAdjustBand(PipeLine16& pl, bool mono, uint16_t* band, int width, int rows);
// The same for 16-bit samples: whether ColorAdjustBand is the colour matrix alone and its AVX2 build runs
// the AVX2 kernel (sums in 32 bits, coefficients in 16 bits, samples below 32768, no AVX-512 kernel);
// then c holds the coefficients and maxV the largest sample, each output MatrixPixels' formula.
bool ColorAdjustIsMatrix16Avx2(const PipeLine16& pl, bool mono, int32_t c[9], int32_t& maxV);
// Whether ColorAdjustBand on a band of three-sample pixels is the colour matrix alone applied by its plain
// formula (MatrixPixels, sums in 32 bits) to every pixel, no vector kernel of the band kernels serving it
// now, with each coefficient within 16 bits and (16-bit samples) maxV below 32768: then c holds the
// coefficients and maxV the largest sample, so that a caller may apply it where the pixels are made.
bool ColorAdjustIsMatrixFormula8(const PipeLine8& pl, bool mono, int32_t c[9]);
bool ColorAdjustIsMatrixFormula16(const PipeLine16& pl, bool mono, int32_t c[9], int32_t& maxV);
void VignetteBand(PipeLine8& pl, uint8_t* band, int width, int rows, int firstRow);
void VignetteBand(PipeLine16& pl, uint16_t* band, int width, int rows, int firstRow);

// Counts the band into hist (0 luma or grey, 1 red, 2 green, 3 blue; 256 bins each), zeroed first. With
// publish the counts are stored as floats into histPublished under the histogram lock.
using BandHist = int32_t[4][256];
void BandHistogram8Bgr(PipeLine8* pl, bool mono, const uint8_t* band, int width, int rows, bool publish,
                       BandHist& hist);
void BandHistogram8Rgb(PipeLine8* pl, bool mono, const uint8_t* band, int width, int rows, bool publish,
                       BandHist& hist);
void BandHistogram16Bgr(PipeLine16* pl, bool mono, const uint16_t* band, int width, int rows, bool publish,
                        BandHist& hist);
void BandHistogram16Rgb(PipeLine16* pl, bool mono, const uint16_t* band, int width, int rows, bool publish,
                        BandHist& hist);
// The same counts taken a block of rows at a time: Clear zeroes the arrays BandHistogram would zero,
// Add counts rows on top (byte order from the pipeline's ColorBGR).
void BandHistogramClear(bool mono, BandHist& hist);
void BandHistogramAdd(PipeLine8& pl, bool mono, const uint8_t* band, int width, int rows, BandHist& hist);
void BandHistogramAdd(PipeLine16& pl, bool mono, const uint16_t* band, int width, int rows, BandHist& hist);
// Stores histCaller + every histWorkers band into histPublished under the histogram lock (monochrome:
// the grey sums into all four arrays).
void MergeBandHistograms(PipeLineBase& pl, bool mono);

// Level-range step: grey table (mono) or the three channel tables; and whether it runs for the block.
bool LevelStepWanted(const PipeLineBase& pl, bool mono);
void LevelStep(const PipeLine8& pl, bool mono, uint8_t* band, int width, int rows);
void LevelStep(const PipeLine16& pl, bool mono, uint16_t* band, int width, int rows);

// The tone curve of the software chain by sample depth and flags, or null for none; and whether the
// model lets the chain apply one (curve support, and no on-board ISP unless it is bypassed).
const uint8_t* ToneCurveTable(const PipeLine8& pl);
const uint16_t* ToneCurveTable(const PipeLine16& pl);
bool ToneStepAllowed(const PipeLineBase& pl);
void ToneStep(const uint8_t* curve, unsigned spp, uint8_t* band, int width, int rows);
void ToneStep(const uint16_t* curve, unsigned spp, uint16_t* band, int width, int rows);

} // namespace zecam
