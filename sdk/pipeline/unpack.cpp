#include "pipeline/unpack.h"

#include "pixel/pixelformat.h"

#include <cstring>

namespace zecam {
namespace {

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void Store64(uint8_t* p, uint64_t v) {
    std::memcpy(p, &v, 8);
}

// Groups of four pixels in Bytes bytes of Bits-bit samples, big-endian. Each group is read as one 8-byte
// load: for group g the bytes [Bytes g, Bytes g + 8) lie below the outputs of the groups after it (which
// start at 8 (g + 1)) and inside the room checked by the caller (2N bytes, N >= 4). The host is
// little-endian (the parameter block requires it too).
template <unsigned Bytes, unsigned Bits>
void UnpackGroups(uint8_t* data, size_t groups) {
    constexpr uint64_t mask = (uint64_t(1) << Bits) - 1;
    for (size_t g = groups; g-- > 0;) {
        const uint64_t v = __builtin_bswap64(Load64(data + g * Bytes)) >> (64 - 8 * Bytes);
        Store64(data + g * 8, (v & mask) | ((v >> Bits) & mask) << 16 | ((v >> (2 * Bits)) & mask) << 32 |
                                  ((v >> (3 * Bits)) & mask) << 48);
    }
}

// Pairs of pixels in 3 bytes: b0 + 256 (b1 & 0xF), (b1 >> 4) + 16 b2. Two pairs (6 bytes) per 8-byte
// load, by the same argument as above; an odd last pair is done bytewise.
void Unpack12(uint8_t* data, size_t pairs) {
    if (pairs & 1) {
        const size_t g = pairs - 1;
        const uint32_t b0 = data[3 * g], b1 = data[3 * g + 1], b2 = data[3 * g + 2];
        const uint32_t v = (b0 + 256u * (b1 & 0x0F)) | ((b1 >> 4) + 16u * b2) << 16;
        std::memcpy(data + 4 * g, &v, 4);
    }
    for (size_t q = pairs / 2; q-- > 0;) {
        const uint64_t v = Load64(data + 6 * q); // little-endian: byte i at bits 8i
        Store64(data + 8 * q, (v & 0xFFF) | ((v >> 12) & 0xFFF) << 16 | ((v >> 24) & 0xFFF) << 32 |
                                  ((v >> 36) & 0xFFF) << 48);
    }
}

} // namespace

size_t PackedBytes(uint8_t format, size_t pixels) {
    switch (format) {
    case kPixRaw10Pack:
        return ((10 * pixels) / 8 + 15) & ~size_t(15);
    case kPixRaw14Pack:
        return ((14 * pixels) / 8 + 15) & ~size_t(15);
    case kPixRaw12Pack:
        return ((3 * pixels) / 2 + 15) & ~size_t(15);
    default:
        return 0;
    }
}

bool UnpackInPlace(uint8_t format, uint8_t* data, size_t pixels, uint32_t trailerBytes, size_t room) {
    const size_t packed = PackedBytes(format, pixels);
    if (packed == 0) return true;
    // The unpacked frame is larger than what the camera sent: refuse a buffer without room for it.
    if (!data || 2 * pixels + trailerBytes > room || packed + trailerBytes > room) return false;
    if (trailerBytes) std::memmove(data + 2 * pixels, data + packed, trailerBytes);
    switch (format) {
    case kPixRaw10Pack:
        UnpackGroups<5, 10>(data, pixels / 4);
        break;
    case kPixRaw14Pack:
        UnpackGroups<7, 14>(data, pixels / 4);
        break;
    default:
        Unpack12(data, pixels / 2);
        break;
    }
    return true;
}

} // namespace zecam
