/*
 * Prepares the reply to each JTAG instruction as it arrives, using the public settings of that
 * moment. A reply stays readable through result() until the next non-empty instruction replaces
 * it. The bitstream and the log instead grow until clear().
 */
#include "sim/usb/fpgatap.h"

#include <algorithm>
#include <cstring>

namespace zecam::sim {

namespace {
// The instructions the programming engine uses.
enum : uint8_t {
    kIdcode = 0x0F,
    kEnterProgramming = 0x0B,
    kExitProgramming = 0x0C,
    kIdle = 0x23,
    kFrameData = 0xEE,
    kMode = 0xAE,
    kDeviceInfoPrepare = 0xB8,
    kDeviceInfo = 0xF2,
    kFrameStatus = 0xD8,
    kSecurity = 0xBC,
};
} // namespace

void FpgaTap::instruction(const uint8_t* bytes, uint32_t length) {
    if (!length) return;
    JtagInstruction in;
    in.code = bytes[0];
    in.data.assign(bytes + 1, bytes + length);
    // Zeros, one per data byte sent, answer codes without a case; the cases below only widen this.
    m_result.assign(in.data.size(), 0);
    switch (in.code) {
    case kIdcode:
        m_result.resize(std::max<size_t>(m_result.size(), 4));
        // Low byte first: 0x1F8101CF reads back as CF 01 81 1F.
        for (int i = 0; i < 4; ++i) m_result[i] = static_cast<uint8_t>(idcode >> (8 * i));
        break;
    case kDeviceInfo:
        m_result.resize(std::max<size_t>(m_result.size(), sizeof deviceInfo));
        std::memcpy(m_result.data(), deviceInfo, sizeof deviceInfo);
        break;
    case kEnterProgramming:
        m_result.resize(std::max<size_t>(m_result.size(), 4));
        m_result[0] = refuseProgramming ? 1 : 0;
        m_programming = !refuseProgramming;
        break;
    case kExitProgramming:
        m_programming = false;
        break;
    case kFrameData:
        // Appended even outside programming mode.
        m_bitstream.insert(m_bitstream.end(), in.data.begin(), in.data.end());
        break;
    case kFrameStatus:
        m_result.resize(std::max<size_t>(m_result.size(), 8));
        m_result[0] = failFrames ? 0x04 : 0;
        break;
    default:
        break;
    }
    // Moved last, since the switch still reads in.data.
    m_log.push_back(std::move(in));
}

uint32_t FpgaTap::result(uint8_t* out, uint32_t length) const {
    if (!length) return 0;
    out[0] = 0; // shift status
    // The status takes one byte: with a 4-byte reply, length 8 yields status, four bytes and three
    // zeros.
    const uint32_t n = std::min<uint32_t>(length - 1, static_cast<uint32_t>(m_result.size()));
    if (n) std::memcpy(out + 1, m_result.data(), n);
    if (length > n + 1) std::memset(out + 1 + n, 0, length - 1 - n);
    return length;
}

// Session state and the public settings survive.
void FpgaTap::clear() {
    m_bitstream.clear();
    m_log.clear();
    m_result.clear();
    m_programming = false;
}

} // namespace zecam::sim
