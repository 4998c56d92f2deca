/*
 * Computes MD5 digests piece by piece: update cuts the input into 64-byte blocks for block and
 * keeps the remainder in m_buffer, and finish pads the message, appends its length and reads the
 * digest out of m_state. m_bytes counts the input, and m_bytes % 64 is also the fill level of
 * m_buffer. finish leaves the padded state behind, so a new message needs a new object.
 */
#include "accessories/md5.h"

#include <cstring>

namespace zecam {

namespace {

// Per-round shift amounts and the sine-derived constants T[i] = floor(2^32 * |sin(i + 1)|).
constexpr uint32_t kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
constexpr uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

uint32_t Rotl(uint32_t x, uint32_t n) {
    // n must lie in 1..31, since a shift by 32 is undefined; kShift holds 4 to 23.
    return (x << n) | (x >> (32 - n));
}

} // namespace

Md5::Md5() : m_state{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

void Md5::block(const uint8_t* b) {
    uint32_t x[16];
    // Built byte by byte as little-endian words, so the host's byte order and the alignment of b
    // don't matter.
    for (int i = 0; i < 16; ++i)
        x[i] = uint32_t(b[4 * i]) | uint32_t(b[4 * i + 1]) << 8 | uint32_t(b[4 * i + 2]) << 16 |
               uint32_t(b[4 * i + 3]) << 24;
    uint32_t a = m_state[0], bb = m_state[1], c = m_state[2], d = m_state[3];
    for (uint32_t i = 0; i < 64; ++i) {
        uint32_t f, g;
        if (i < 16) {
            f = (bb & c) | (~bb & d);
            g = i;
        } else if (i < 32) {
            f = (d & bb) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = bb ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (bb | ~d);
            g = (7 * i) % 16;
        }
        const uint32_t next = bb + Rotl(a + f + kT[i] + x[g], kShift[i]);
        a = d;
        d = c;
        c = bb;
        bb = next;
    }
    m_state[0] += a;
    m_state[1] += bb;
    m_state[2] += c;
    m_state[3] += d;
}

void Md5::update(const void* data, size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    size_t used = size_t(m_bytes % 64);
    m_bytes += length;
    // A started block is filled up first: 60 bytes held plus 3 new ones make 63 and wait for more.
    if (used) {
        const size_t take = length < 64 - used ? length : 64 - used;
        std::memcpy(m_buffer + used, p, take);
        p += take;
        length -= take;
        used += take;
        if (used < 64) return;
        block(m_buffer);
    }
    for (; length >= 64; p += 64, length -= 64) block(p);
    if (length) std::memcpy(m_buffer, p, length);
}

Md5::Digest Md5::finish() {
    // Taken before the padding, which update adds to m_bytes as well.
    const uint64_t bits = m_bytes * 8;
    static const uint8_t kPad[64] = {0x80};
    const size_t used = size_t(m_bytes % 64);
    // Fills up to 56 bytes modulo 64, leaving 8 for the length. 55 held bytes get 1, 56 get 64 and
    // 63 get 57, so the 64 bytes of kPad are enough and at least the 0x80 is added.
    update(kPad, used < 56 ? 56 - used : 120 - used);
    uint8_t length[8];
    for (int i = 0; i < 8; ++i) length[i] = uint8_t(bits >> (8 * i));
    update(length, 8);
    Digest out;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out[size_t(4 * i + j)] = uint8_t(m_state[i] >> (8 * j));
    return out;
}

Md5::Digest Md5::Of(const void* data, size_t length) {
    Md5 md5;
    md5.update(data, length);
    return md5.finish();
}

} // namespace zecam
