// FpgaTap: the FPGA behind a simulated camera's programming channel. The camera's microcontroller hands
// each JTAG instruction with its data bits to the FPGA and keeps the captured bits for the host to read.
// It answers the identification and status instructions of the programming engine and records every
// instruction and the frame data (the bitstream) it receives, so a test can compare the bitstream with
// the one the host sent.
#pragma once

#include <cstdint>
#include <vector>

namespace zecam::sim {

struct JtagInstruction {
    uint8_t code = 0;
    std::vector<uint8_t> data;
};

class FpgaTap {
public:
    uint32_t idcode = 0x1F8101CF;   // a device of the supported family
    uint8_t deviceInfo[16] = {};    // answered to the device-information read
    uint8_t channelStatus = 0;      // 0x99 or bits 0x0C: the channel reports failure
    bool refuseProgramming = false; // the enter-programming instruction answers bit 0 set
    bool failFrames = false;        // frame status answers flag bit 2

    // One instruction as sent on the channel: [code, data...].
    void instruction(const uint8_t* bytes, uint32_t length);
    // The result of the last instruction: a status byte, then the captured data; length bytes at most.
    uint32_t result(uint8_t* out, uint32_t length) const;

    void sessionBegin() {
        ++m_sessions;
        m_inSession = true;
    }
    void sessionEnd() {
        m_inSession = false;
        ++m_sessionEnds;
    }
    bool inSession() const { return m_inSession; }
    unsigned sessionEnds() const { return m_sessionEnds; }

    const std::vector<uint8_t>& bitstream() const { return m_bitstream; }
    const std::vector<JtagInstruction>& instructions() const { return m_log; }
    bool programmingMode() const { return m_programming; }
    void clear();

private:
    std::vector<uint8_t> m_result;
    std::vector<uint8_t> m_bitstream;
    std::vector<JtagInstruction> m_log;
    bool m_programming = false;
    bool m_inSession = false;
    unsigned m_sessions = 0;
    unsigned m_sessionEnds = 0;
};

} // namespace zecam::sim
