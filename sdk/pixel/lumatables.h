// Process-wide constant tables: the Rec. 601 luma parts of an 8-bit red, green or blue value (the
// clarity factor sums them), and the terms of the video-range YCbCr-to-RGB conversion that the 4:2:2
// converters add up per pixel. They are compile-time constants, so no reader can see them unfilled
// whatever the order of static initialisation.
#pragma once

#include <array>
#include <cstdint>

namespace zecam {

// v x 0.299, v x 0.587, v x 0.114 in double precision, truncated (0..76, 0..149, 0..29).
extern const std::array<uint8_t, 256> LumaR;
extern const std::array<uint8_t, 256> LumaG;
extern const std::array<uint8_t, 256> LumaB;

// Five 256-entry tables one after another, entry v of table k at index 256k + v; each product is taken
// in single precision and truncated toward zero.
enum YuvTableIndex {
    kYuvLuma = 0,       // (v - 16) x 1.164
    kYuvChroma391 = 1,  // (v - 128) x 0.391
    kYuvChroma813 = 2,  // (v - 128) x 0.813
    kYuvChroma1596 = 3, // (v - 128) x 1.596
    kYuvChroma2018 = 4, // (v - 128) x 2.018
};
extern const std::array<int32_t, 5 * 256> YuvTables;

inline const int32_t* YuvTable(YuvTableIndex k) {
    return YuvTables.data() + 256 * k;
}

} // namespace zecam
