// Tone tables: contrast, brightness and gamma folded into one data table (CalcLut), the computed filmic
// tone curve, and the choice of tone curve for the software chain and for a camera's gamma table.
#pragma once

#include "pixel/pipeline.h"

#include <cstdint>
#include <vector>

namespace zecam {

// Tone-curve modes held in PLConfigT::flags: bit 0x80 stored curve (1), bit 0x100 filmic (2), neither 0.
// Bit 0x80 wins when both are set.
int ToneCurveMode(uint32_t flags);

// out[0 .. maxValue] = curve[gamma(brightness(contrast(i)))] (curve may be null), maxValue =
// 2^bitDepth - 1 (bitDepth 1..8 for the 8-bit form, 1..16 for the 16-bit form). contrastVariant non-zero
// selects the second contrast formula. Brightness at +255 has no finite factor: entry 0 stays 0 and every
// other entry becomes maxValue.
void CalcLut(uint8_t* out, uint8_t bitDepth, uint8_t contrastVariant, int32_t contrast, int32_t brightness,
             int32_t gamma, const uint8_t* curve);
void CalcLut(uint16_t* out, uint8_t bitDepth, uint8_t contrastVariant, int32_t contrast, int32_t brightness,
             int32_t gamma, const uint16_t* curve);

// The filmic curve F(u), u in [0, 1], result in [0, 1].
double FilmicCurve(double u);
// out[i] = F(i / m) x m truncated, i = 0 .. m (m + 1 entries; the last is m).
void FilmicTable(uint8_t* out, uint32_t m);
void FilmicTable(uint16_t* out, uint32_t m);

// The software tone tables of a pipeline with sample depth bits (8..16): at 8 bits only the filmic
// toneLut8 (in filmic mode); deeper, toneLut16 from curve16 (when set), else the stored curve, else the
// filmic table, each resampled to bits below 16 (at 16 bits the chain uses curve16 or the stored curve
// itself and nothing is written).
void BuildToneCurveTables(unsigned bits, uint32_t flags, const uint16_t* curve16, uint8_t* toneLut8,
                          uint16_t* toneLut16);

// The camera's combined gamma table at ISP depth d != 8 (2^d entries): the 16-bit CalcLut with the chosen
// curve. withCurve false (the model neither supports curves nor takes the curve in its gamma table)
// leaves the curve out.
std::vector<uint16_t> BuildIspGammaTable16(unsigned d, uint8_t contrastVariant, int32_t contrast,
                                           int32_t brightness, int32_t gamma, uint32_t flags, bool withCurve,
                                           const uint16_t* curve16);
// The curve at ISP depth 8 for the 8-bit CalcLut: curve8, else the stored curve, else a filmic table
// built in scratch; null for none.
const uint8_t* IspCurve8(uint32_t flags, bool withCurve, const uint8_t* curve8, uint8_t scratch[256]);

// The pipeline's contrast/brightness/gamma table (ToneLut), or, on a camera whose on-board ISP does the
// gamma (no IspBypass), one combined gamma table with the tone curve sent through fnIspGamma.
void UpdateGammaLut8(PipeLine8& pl);
void UpdateGammaLut16(PipeLine16& pl);
// The pipeline's software tone-curve tables (Tone8, Tone16).
void BuildToneCurve8(PipeLine8& pl);
void BuildToneCurve16(PipeLine16& pl);

} // namespace zecam
