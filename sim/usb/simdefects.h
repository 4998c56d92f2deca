// Defect pixels of a simulated sensor: the sites that every frame of a mode shows stuck at full scale
// (hot pixels), and the camera's defect block that lists them, in the form the SDK reads from the data
// port at address 0 (little-endian):
//   u32 byteLength (9 + compressed size), '2', u32 orgLength, the bzip2-compressed table, then the
//   32-byte zero-terminated serial number and the reserved-EEPROM descriptor ("EEPROM", u32 length,
//   u32 address, u16 0; this camera reserves nothing).
// The table is version '4': u8 '4', u16 number of mode lists, then per mode the base positions as groups
// (u8 xHigh, u8 yHigh, u16 count, the yLow bytes, the xLow bytes; x = 255 xHigh + xLow), u32 0 full
// records and u32 0 segments. Mode i is the model's resolution i (no bin/skip pairs).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zecam::sim {

struct SimDefectSite {
    uint32_t x, y;
};

// The hot pixels of one camera mode: frames of width x height show them.
struct SimModeDefects {
    uint32_t width, height;
    std::vector<SimDefectSite> sites;
};

// The defect block listing modes in order; serial is written as the block's serial number.
std::vector<uint8_t> SimDefectBlock(const std::vector<SimModeDefects>& modes, const std::string& serial);

} // namespace zecam::sim
