/*
 * Simulates a lens driven by register writes. A write is logged, then may refresh answer
 * registers, change the aperture code or move the motor; read() sees only what an earlier request
 * or the constructor stored. Moves queue replies until takeReplies() collects them, while sample()
 * builds its message on demand. One non-recursive mutex guards all this state.
 */
#include "sim/usb/simlens.h"

#include <algorithm>

namespace zecam::sim {

namespace {

constexpr uint8_t kMotionFinal = 0x04;
constexpr uint8_t kMotionEndStop = 0x10;

void PutLe(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

} // namespace

SimLens::SimLens(const SimLensConfig& config)
    : m_config(config), m_position(config.position), m_code(config.code) {
    m_regs[0x3100] = 0x91;
    m_regs[0x311A] = config.completion ? 0x6666 : 0;
}

// The caller holds m_lock and has already updated m_position. The move counts even when replies
// are off. Position goes high byte first: 1500 (0x05DC) gives 5, 0xDC.
void SimLens::reply(bool endStop) {
    ++m_moves;
    if (!m_config.replies) return;
    const uint8_t flags = static_cast<uint8_t>(kMotionFinal | (endStop ? kMotionEndStop : 0));
    m_replies.push_back(
        {3, 1, static_cast<uint8_t>(m_position >> 8), static_cast<uint8_t>(m_position), flags, 0});
}

void SimLens::write(uint16_t reg, uint16_t value) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_writes.emplace_back(reg, value);
    switch (reg) {
    case 0x3007:
        m_regs[0x3108] = m_config.id;
        m_regs[0x3109] = m_config.shortest;
        m_regs[0x310A] = m_config.longest;
        break;
    case 0x300A:
        m_regs[0x310E] = 0;
        break;
    case 0x300B:
        m_regs[0x3110] = m_config.focal;
        break;
    case 0x300C:
        m_regs[0x3113] = m_config.widest;
        m_regs[0x3114] = m_config.narrowest;
        break;
    case 0x300D:
        // A snapshot: later moves don't show in 0x3116 until 0x300D is written again.
        m_regs[0x3116] = static_cast<uint16_t>(m_position);
        break;
    case 0x300E:
        m_regs[0x3118] = 0x0100;
        m_regs[0x3119] = 0;
        break;
    case 0x3010:
        m_code = m_config.widest;
        break;
    case 0x3011:
        m_code = m_config.narrowest;
        break;
    case 0x3012: {
        // The value is a signed step, so 0xFFFF means -1. With the default limits, code 40 plus
        // 100 is clamped to 72.
        const int code = m_code + static_cast<int16_t>(value);
        m_code =
            static_cast<uint8_t>(std::max<int>(m_config.widest, std::min<int>(m_config.narrowest, code)));
        break;
    }
    case 0x3013:
        m_position = 0;
        reply(true);
        break;
    case 0x3014:
        m_position = m_config.travel;
        reply(true);
        break;
    case 0x3015: {
        const int32_t wanted = m_position + static_cast<int16_t>(value);
        m_position = std::max<int32_t>(0, std::min<int32_t>(m_config.travel, wanted));
        // The end-stop flag means the move was cut short: from 1500, a step of 2000 stops at 3000
        // and sets it, while 1500 lands there without it.
        reply(m_position != wanted);
        break;
    }
    default:
        break;
    }
}

uint16_t SimLens::read(uint16_t reg) const {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_regs.find(reg);
    return it == m_regs.end() ? 0 : it->second;
}

std::map<uint16_t, uint16_t> SimLens::readRegisters() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_regs;
}

std::vector<std::vector<uint8_t>> SimLens::takeReplies() {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::vector<uint8_t>> out;
    out.swap(m_replies);
    return out;
}

std::vector<uint8_t> SimLens::sample() {
    std::lock_guard<std::mutex> guard(m_lock);
    // The curve runs under m_lock, so it must not call back into this lens.
    const double value = m_config.curve ? m_config.curve(m_position) : 1000.0;
    // Negative values count as 0, and adding 0.5 rounds to nearest. The default 1000 over 10000
    // pixels gives a sum of 10000000.
    const uint64_t sum = static_cast<uint64_t>(std::max(0.0, value) * m_config.window + 0.5);
    std::vector<uint8_t> message{4};
    PutLe(message, sum, 8);
    PutLe(message, m_config.window, 4);
    PutLe(message, ++m_sequence, 4);
    return message;
}

int32_t SimLens::position() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_position;
}

uint8_t SimLens::code() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_code;
}

void SimLens::setFocal(uint16_t focal) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Register 0x3110 keeps the old focal length until the next write to 0x300B.
    m_config.focal = focal;
}

void SimLens::setCurve(std::function<double(int32_t)> curve) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_config.curve = std::move(curve);
}

std::vector<std::pair<uint16_t, uint16_t>> SimLens::writes() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_writes;
}

unsigned SimLens::moves() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_moves;
}

void SimLens::clearWrites() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_writes.clear();
}

} // namespace zecam::sim
