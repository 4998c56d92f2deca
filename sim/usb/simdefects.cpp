/*
 * Writes the defect sites as a plain byte table, compresses it in memory and wraps the result with
 * lengths, serial number and trailer. Numbers wider than a byte go through the Put helpers, low
 * byte first whatever the host's byte order.
 */
#include "sim/usb/simdefects.h"

#include <bzlib.h>

#include <cstring>
#include <map>

namespace zecam::sim {

namespace {

void Put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

} // namespace

std::vector<uint8_t> SimDefectBlock(const std::vector<SimModeDefects>& modes, const std::string& serial) {
    std::vector<uint8_t> table{'4'};
    Put16(table, uint32_t(modes.size()));
    for (const SimModeDefects& mode : modes) {
        // No group count is written, so this total is what tells where the mode's groups end.
        Put32(table, uint32_t(mode.sites.size()));
        // One group per (xHigh, yHigh) cell of 255 x 255 pixels.
        std::map<std::pair<uint32_t, uint32_t>, std::vector<SimDefectSite>> groups;
        // For example x = 300 gives cell 1 and low byte 45. The cell number fits its byte for
        // coordinates up to 65279.
        for (const SimDefectSite& s : mode.sites) groups[{s.x / 255, s.y / 255}].push_back(s);
        for (const auto& [cell, sites] : groups) {
            table.push_back(uint8_t(cell.first));
            table.push_back(uint8_t(cell.second));
            Put16(table, uint32_t(sites.size()));
            // Both loops keep the same site order, since the n-th y byte pairs with the n-th x
            // byte.
            for (const SimDefectSite& s : sites) table.push_back(uint8_t(s.y % 255));
            for (const SimDefectSite& s : sites) table.push_back(uint8_t(s.x % 255));
        }
        Put32(table, 0); // full records
        Put32(table, 0); // segments
    }
    // bzip2 can enlarge small or incompressible input; 1% plus 600 bytes is its documented worst
    // case.
    std::vector<char> packed(table.size() + table.size() / 100 + 600);
    unsigned packedLength = unsigned(packed.size());
    if (BZ2_bzBuffToBuffCompress(packed.data(), &packedLength, reinterpret_cast<char*>(table.data()),
                                 unsigned(table.size()), 9, 0, 0) != BZ_OK)
        return {};
    std::vector<uint8_t> block;
    // The length counts its own 4 bytes, the '2' and the 4-byte table size: 4 + 1 + 4 = 9.
    Put32(block, 9 + packedLength);
    block.push_back('2');
    Put32(block, uint32_t(table.size()));
    block.insert(block.end(), packed.begin(), packed.begin() + packedLength);
    char sn[32] = {};
    // Copies at most 31 characters, so a longer serial is cut and the last byte stays zero.
    std::strncpy(sn, serial.c_str(), sizeof sn - 1);
    block.insert(block.end(), sn, sn + sizeof sn);
    const char marker[] = "EEPROM";
    block.insert(block.end(), marker, marker + 6);
    Put32(block, 0);
    Put32(block, 0);
    Put16(block, 0);
    return block;
}

} // namespace zecam::sim
