// EepromCfg: the settings record stored in a camera's EEPROM. Little-endian:
//   0  4 bytes  magic "CFBZ"
//   4  uint32   stored length: bytes of compressed data that follow
//   8  uint32   text length: bytes of the INI text before compression
//   12 ...      the INI text of the settings tree as one bzip2 stream (block size 9), no terminator
#pragma once

#include <zecam.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zecam {

class EepromCfg {
public:
    static constexpr size_t kHeaderSize = 12;
    // Both lengths must lie in 1..kMaxLength for the record to be loadable.
    static constexpr uint32_t kMaxLength = 65535;

    struct Header {
        uint32_t storedLength;
        uint32_t textLength;
    };

    // False when the 12 bytes do not start with the magic.
    static bool readHeader(const uint8_t* bytes, Header* header);
    static bool lengthsValid(const Header& header);
    // Header and compressed text into record. 0x80004005 when the compressor fails or the record
    // could not be loaded back (a length above kMaxLength); record is then left empty.
    static HRESULT build(const std::string& text, std::vector<uint8_t>* record);
    // The text of a compressed body; empty when the data is bad or does not yield exactly
    // textLength bytes. Never writes more than textLength bytes.
    static std::string inflate(const uint8_t* body, size_t length, uint32_t textLength);
};

} // namespace zecam
