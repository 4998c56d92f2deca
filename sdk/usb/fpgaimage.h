// FpgaImage: a programming image of the camera's FPGA (the FPGA maker's programming data file), as the
// firmware updater hands it to the programming engine. Every offset and length read from the image is
// checked against the buffer actually given before it is used: a truncated or hostile image is refused,
// never read past its end.
//
// Layout (multi-byte values little-endian): 0 marker ("Acte", "Desi", "G4M-", "G5M-", "RTG4"); 24 header
// length h; 25 image size; 37 expected IDCODE; 41 IDCODE mask; 53 last block of action 3; 55 last block
// of actions 4 to 6; 57 block count of action 3; h - 1 number of component entries, 9-byte entries from h
// (id, 32-bit offset, 4 further bytes); size - 2 CRC-16 of bytes 0 to size - 3. Component 5 holds a 22-bit
// frame count per block (block n at bit 22 (n - 1), least significant bit first); components 8 and 9 hold
// the frame data, 16 bytes per frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zecam {

class FpgaImage {
public:
    enum class Check { Ok, UnknownMarker, Malformed, BadCrc };

    // CRC-16 with the reflected polynomial 0x8408, initial value 0, least significant bit first.
    static uint16_t Crc16(const uint8_t* data, size_t length);

    // Checks the marker, the size against the buffer, the header and the CRC.
    Check Parse(const uint8_t* data, size_t length);

    // Checks that blocks first to last all have their frame counts and frame data of component inside
    // the image (false also for an empty or reversed range or a missing component).
    bool CanProgram(uint32_t first, uint32_t last, uint8_t component) const;

    // The frame count of block n (from 1); false when outside the image.
    bool FrameCount(uint32_t block, uint32_t* count) const;
    // The 16 bytes of frame data at bitOffset (a multiple of 8) of component; null when outside.
    const uint8_t* FrameData(uint8_t component, uint64_t bitOffset) const;

    uint32_t expectedIdcode = 0;
    uint32_t idcodeMask = 0;
    uint16_t lastBlockAction3 = 0;
    uint16_t lastBlock = 0;
    uint16_t blockCountAction3 = 0;

private:
    bool ComponentOffset(uint8_t id, uint32_t* offset) const;

    const uint8_t* m_data = nullptr;
    uint32_t m_size = 0; // the image's own size, checked against the buffer
    uint32_t m_header = 0;
    uint32_t m_entries = 0;
};

} // namespace zecam
