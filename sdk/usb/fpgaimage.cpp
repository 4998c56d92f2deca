/*
 * Validates a programming image in memory and locates its components and frames. Parse must
 * succeed first; it keeps a pointer to the caller's bytes, not a copy, so that buffer must outlive
 * the lookups. These go through ComponentOffset, and CanProgram sums FrameCount over a block range
 * to check that the component's data fits before the CRC.
 */
#include "usb/fpgaimage.h"

#include <cstring>

namespace zecam {

namespace {

constexpr size_t kFieldsEnd = 59; // the fixed fields end before this offset
constexpr uint32_t kEntryBytes = 9;
constexpr uint8_t kFrameCounts = 5;
constexpr unsigned kCountBits = 22;
constexpr unsigned kFrameBytes = 16;

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

uint16_t FpgaImage::Crc16(const uint8_t* data, size_t length) {
    uint16_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        // Bitwise CRC, low bit first: 0x8408 is polynomial 0x1021 reversed.
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
    }
    return crc;
}

FpgaImage::Check FpgaImage::Parse(const uint8_t* data, size_t length) {
    // Cleared first, so a failed Parse leaves no earlier image in use.
    m_data = nullptr;
    static const char* const markers[] = {"Acte", "Desi", "G4M-", "G5M-", "RTG4"};
    bool known = false;
    for (const char* m : markers)
        if (data && length >= 4 && std::memcmp(data, m, 4) == 0) known = true;
    if (!known) return Check::UnknownMarker;
    if (length < kFieldsEnd) return Check::Malformed;
    const uint32_t size = Le32(data + 25);
    // At least 61 bytes, so size - 2 cannot wrap. Bytes beyond the stated size are tolerated.
    if (size < kFieldsEnd + 2 || size > length) return Check::Malformed;
    const uint32_t body = size - 2; // the CRC follows the body
    const uint32_t header = data[24];
    if (header < 1 || header - 1 >= body) return Check::Malformed;
    // The header's last byte holds the entry count: with a header of 80, byte 79 is the count and
    // the entries start at 80.
    const uint32_t entries = data[header - 1];
    if (uint64_t(header) + uint64_t(entries) * kEntryBytes > body) return Check::Malformed;
    if (Crc16(data, body) != Le16(data + body)) return Check::BadCrc;
    m_data = data;
    m_size = size;
    m_header = header;
    m_entries = entries;
    expectedIdcode = Le32(data + 37);
    idcodeMask = Le32(data + 41);
    lastBlockAction3 = Le16(data + 53);
    lastBlock = Le16(data + 55);
    blockCountAction3 = Le16(data + 57);
    return Check::Ok;
}

bool FpgaImage::ComponentOffset(uint8_t id, uint32_t* offset) const {
    if (!m_data) return false;
    for (uint32_t i = 0; i < m_entries; ++i) {
        const uint8_t* e = m_data + m_header + i * kEntryBytes;
        if (e[0] != id) continue;
        const uint32_t o = Le32(e + 1);
        // Only the start is checked here; callers check how far they read. The first matching
        // entry decides, even when its offset is bad.
        if (o >= m_size - 2) return false;
        *offset = o;
        return true;
    }
    return false;
}

bool FpgaImage::FrameCount(uint32_t block, uint32_t* out) const {
    uint32_t offset = 0;
    if (block < 1 || !ComponentOffset(kFrameCounts, &offset)) return false;
    // Counts are packed 22 bits each, low bit first: block 2 starts at bit 22, which is bit 6 of
    // byte 2, and ends in byte 5.
    const uint64_t first = uint64_t(kCountBits) * (block - 1);
    const uint64_t lastByte = offset + (first + kCountBits - 1) / 8;
    if (lastByte >= m_size - 2) return false;
    uint32_t count = 0;
    for (unsigned i = 0; i < kCountBits; ++i) {
        const uint64_t bit = first + i;
        if ((m_data[offset + bit / 8] >> (bit % 8)) & 1) count |= 1u << i;
    }
    *out = count;
    return true;
}

const uint8_t* FpgaImage::FrameData(uint8_t component, uint64_t bitOffset) const {
    uint32_t offset = 0;
    if (bitOffset % 8 || !ComponentOffset(component, &offset)) return nullptr;
    const uint64_t at = offset + bitOffset / 8;
    // The last two bytes are the CRC and never count as frame data.
    if (at + kFrameBytes > m_size - 2) return nullptr;
    return m_data + at;
}

bool FpgaImage::CanProgram(uint32_t first, uint32_t last, uint8_t component) const {
    if (!m_data || first < 1 || first > last) return false;
    uint32_t offset = 0;
    if (!ComponentOffset(component, &offset)) return false;
    uint64_t frames = 0;
    for (uint32_t n = first; n <= last; ++n) {
        uint32_t f = 0;
        if (!FrameCount(n, &f)) return false;
        frames += f;
    }
    // Frames are measured from the component's start: blocks of 10 and 20 frames need 480 bytes
    // there.
    return offset + frames * kFrameBytes <= m_size - 2;
}

} // namespace zecam
