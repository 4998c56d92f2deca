// Pseudo colour: the grey scale of the output replaced by a palette, either a blend between two chosen
// colours or one of the 27 stored colour maps (colormaps.h).
#pragma once

#include "pixel/pipeline.h"

#include <cstdint>
#include <vector>

namespace zecam {

// Selection values of PLConfigT::pseudoEnable.
constexpr int kPseudoBlend = -1;
constexpr int kPseudoOff = 0;
constexpr int kPseudoMaxMap = 27;
// Bit 31 of pseudoStart/pseudoEnd: the colour has been set. Red bits 0-7, green 8-15, blue 16-23.
constexpr uint32_t kPseudoColorSet = 0x80000000u;

// Palette of 256 entries from count control points (single precision): red 0-255, green 256-511,
// blue 512-767.
std::vector<uint8_t> InterpolateColorMap8(const float* red, const float* green, const float* blue,
                                          int32_t count);
// The same with entries entries per channel and values scaled to fullScale.
std::vector<uint16_t> InterpolateColorMap16(const float* red, const float* green, const float* blue,
                                            uint32_t count, int32_t entries, uint16_t fullScale);

// The palette build of both pipeline kinds. palette8 is three tables of 256 (red, green, blue); palette16,
// when given, three tables of 2^bits (bits 1..16). Returns paletteOn: 1 when every palette asked for was
// built. Off (0) below 2 output bytes per pixel, for selection 0 or outside -1..27, and for a blend whose
// start or end colour was never set (the palettes then stay as they are).
uint8_t BuildPseudoPalettes(int selection, uint32_t start, uint32_t end, unsigned outBytesPerPixel,
                            uint8_t* const palette8[3], uint16_t* const palette16[3], unsigned bits);

// The pipeline's palettes (Pseudo8; in PipeLine16 also Pseudo16) and PseudoActive.
void BuildPseudoPalette8(PipeLine8& pl);
void BuildPseudoPalette16(PipeLine16& pl);

} // namespace zecam
