#include "pipeline/unpack.h"

#include "pixel/pixelformat.h"

#include <cstring>

namespace zecam {
namespace {

inline void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Groups of four pixels in Bytes bytes of Bits-bit samples, big-endian.
template <unsigned Bytes, unsigned Bits>
void UnpackGroups(uint8_t* data, size_t groups) {
    constexpr uint64_t mask = (1u << Bits) - 1;
    for (size_t g = groups; g-- > 0;) {
        const uint8_t* in = data + g * Bytes;
        uint64_t v = 0;
        for (unsigned i = 0; i < Bytes; ++i) v = (v << 8) | in[i];
        uint8_t* out = data + g * 8;
        for (unsigned k = 0; k < 4; ++k) Put16(out + 2 * k, static_cast<uint32_t>((v >> (Bits * k)) & mask));
    }
}

void Unpack12(uint8_t* data, size_t pairs) {
    for (size_t g = pairs; g-- > 0;) {
        const uint8_t b0 = data[3 * g], b1 = data[3 * g + 1], b2 = data[3 * g + 2];
        uint8_t* out = data + 4 * g;
        Put16(out, b0 + 256u * (b1 & 0x0F));
        Put16(out + 2, (b1 >> 4) + 16u * b2);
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
