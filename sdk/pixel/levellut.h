// Level-range tables: each channel's low level becomes black and its high level full scale.
#pragma once

#include "pixel/pipeline.h"

#include <cstdint>

namespace zecam {

// Fills the four level tables, entries 0 .. 2^bits - 1 (bits 1..16; T is uint8_t for 8-bit tables,
// uint16_t for deeper ones): tables[0] from channel 3 (grey), tables[1..3] from channels 0..2 (red, green,
// blue). The levels are 8-bit values at every depth: the low level is scaled by 2^(bits - 8) and the
// stretch factor is 255 / (high - low). A pair with high == low gives 0 up to the low level and the
// maximum above it; high < low gives 0 throughout.
template <class T>
void BuildLevelTables(const uint8_t levelLow[4], const uint8_t levelHigh[4], unsigned bits,
                      T* const tables[4]);

// The pipeline's four level tables (LevelLut) from its settings block at its sample depth. The BGR and
// RGB variants build the same tables (channel order); the caller picks one by ColorBGR.
void BuildLevelLut8Bgr(PipeLine8& pl);
void BuildLevelLut8Rgb(PipeLine8& pl);
void BuildLevelLut16Bgr(PipeLine16& pl);
void BuildLevelLut16Rgb(PipeLine16& pl);

} // namespace zecam
