#include "usb/requestkey.h"

namespace zecam {

uint16_t RequestMask(uint16_t key) {
    uint32_t m = key ^ 0x5A3Cu;
    m = (m * 0x9E3Bu) & 0xFFFFu; // odd multipliers keep every step a bijection of 16-bit words
    m ^= m >> 7;
    m = (m * 0x2F6Bu) & 0xFFFFu;
    m ^= m >> 9;
    return static_cast<uint16_t>(m);
}

uint16_t RequestKey(uint16_t vendorId, uint16_t productId, uint16_t revision, uint8_t address) {
    uint64_t x =
        (uint64_t(vendorId) << 48) | (uint64_t(productId) << 32) | (uint64_t(revision) << 16) | address;
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    uint16_t key = static_cast<uint16_t>(x ^ (x >> 16) ^ (x >> 32) ^ (x >> 48));
    if (RequestMask(key) == 0) key ^= 1; // the one key whose mask would leave words plain
    return key;
}

} // namespace zecam
