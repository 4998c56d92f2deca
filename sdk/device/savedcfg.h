// The rules of the saved settings that do not need a device: the keys of a stored region of interest
// and the mappings applied to stored values when they are read back.
#pragma once

#include <cstdint>

namespace zecam {

class Cam;

// The keys of the region of interest stored for a resolution: "roi%u", "xOffset%u" ... with the
// resolution index when the camera has fewer than 2 hardware bin values, else "roi%u%u%u" ... with the
// resolution index and the horizontal and vertical bin factors (resolution 1 at 2x2 gives "roi122").
// The "roi" key holds the resolution index the rectangle belongs to, or -1 for none.
struct RoiCfgKeys {
    RoiCfgKeys(unsigned resolution, Cam* cam);
    char roi[32], x[32], y[32], w[32], h[32];
};

// The largest black level of a model, by its bit-depth flags.
uint16_t BlackLevelMaxOf(uint64_t modelFlags);
// The software binning code of a stored "Binning": bit 7 set is an averaging bin of its low four bits
// (at most 8; 0 reads as 1), 1 to 8 stay, 0x42 to 0x48 (plain sums) stay with raw output on, anything
// else is 1.
uint8_t BinningFromCfg(int32_t value, bool rawOutput);
// The largest black-balance value of a pixel format: the sample range of the deep formats, else 255.
uint16_t BlackBalanceMax(uint8_t format);

} // namespace zecam
