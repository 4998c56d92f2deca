// The accessory configuration block: a small record that an accessory (focus unit, filter wheel) keeps
// compressed at address 0 of its own EEPROM.
//
//   offset  width   content
//   0       2       magic "XW"
//   2       1       version: 2 = focus-unit record, 1 = filter-wheel slot count
//   3       2       length L of the compressed data, little-endian, 1..123 accepted by the reader
//   5       L       bzip2 stream of the record (block size 9, default work factor, no verbosity)
//
// The reader decompresses into at most 128 bytes; the accessories interpret the bytes themselves.
#pragma once

#include <zecam.h>

#include <cstdint>
#include <vector>

namespace zecam {

class PlBase;

constexpr uint32_t kCfgBlockHeader = 5;
constexpr uint32_t kCfgBlockMaxStored = 123;
constexpr uint32_t kCfgBlockMaxRecord = 128;

struct EepromCfgBlock {
    uint8_t version = 0; // 0 when nothing was read
    std::vector<uint8_t> data;
};

// The record of a header and its compressed bytes; version 0 and no data on any fault.
EepromCfgBlock DecodeAccessoryCfg(const uint8_t header[kCfgBlockHeader], const uint8_t* stored,
                                  uint32_t length);

// The whole block for record, built in a buffer of capacity bytes (the compressed data gets capacity - 5);
// empty when it does not compress into that room.
std::vector<uint8_t> EncodeAccessoryCfg(uint8_t version, const uint8_t* record, uint32_t length,
                                        uint32_t capacity);

// Reads the block at EEPROM address 0 through the controller's camera (5 header bytes, then L bytes at
// address 5); out stays empty on a missing block, a wrong signature, a length out of range, a short read
// or a bad stream, without a log line.
void LoadEEPROMCfg(EepromCfgBlock& out, PlBase& accessory);

} // namespace zecam
