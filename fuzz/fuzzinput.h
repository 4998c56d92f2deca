// A fuzz input read front to back as a script: numbers and byte runs; past the end everything reads
// as zero and runs come back short.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_at >= m_size; }
    size_t left() const { return m_size - m_at; }
    uint8_t u8() { return m_at < m_size ? m_data[m_at++] : 0; }
    // Little-endian; the bytes are read in order (one call per statement: operands of one expression
    // may be evaluated in any order).
    uint16_t u16() {
        const uint16_t low = u8();
        return uint16_t(low | u8() << 8);
    }
    uint32_t u32() {
        const uint32_t low = u16();
        return low | uint32_t(u16()) << 16;
    }
    // Up to n bytes: *got tells how many there were.
    const uint8_t* bytes(size_t n, size_t* got) {
        const uint8_t* p = m_data + m_at;
        *got = std::min(n, left());
        m_at += *got;
        return p;
    }
    const uint8_t* rest(size_t* got) { return bytes(left(), got); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};
