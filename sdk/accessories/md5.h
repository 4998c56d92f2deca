// Md5: the MD5 message digest of RFC 1321 (the firmware package's integrity check; no security
// property is claimed for it).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zecam {

class Md5 {
public:
    using Digest = std::array<uint8_t, 16>;

    Md5();
    void update(const void* data, size_t length);
    Digest finish();

    static Digest Of(const void* data, size_t length);

private:
    void block(const uint8_t* b);

    uint32_t m_state[4];
    uint64_t m_bytes = 0;
    uint8_t m_buffer[64] = {};
};

} // namespace zecam
