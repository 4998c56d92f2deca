/*
 * Computes exposure timing for the RVB models and carries out the family's register traffic. The
 * free functions turn a time into lines and lines into a frame length and shutter count, without
 * touching the device. The CCmos methods send such values through two keyed write paths, sensor
 * and FPGA, while the reads and the mode request go straight to VenReq.
 */
#include "models/ccmos.h"

#include "api/core/log.h"
#include "api/core/sleepms.h"

namespace zecam {

namespace {
constexpr uint8_t kFpgaReplyValid = 8;
} // namespace

CmosExposure CmosExposureOf(uint32_t lines, uint32_t frameBase, uint32_t threshold, uint32_t margin) {
    CmosExposure e{lines ? lines : 1, 0, 0};
    // The inner test keeps the unsigned subtraction from wrapping when threshold exceeds
    // frameBase. With frameBase 1000 and threshold and margin 10, 100 lines give frame 1000 and
    // shutter 900, while 995 lines give 1005 and 10. Frame minus shutter equals the lines unless
    // the frame saturates.
    if (e.lines < (frameBase > threshold ? frameBase - threshold : 0)) {
        e.frameLength = frameBase;
        e.shutter = frameBase - e.lines;
    } else {
        e.frameLength = e.lines > 0xFFFFFFFFu - margin ? 0xFFFFFFFFu : e.lines + margin;
        e.shutter = margin;
    }
    return e;
}

uint32_t CmosLinesDouble(uint32_t us, double factor, uint32_t lineLength) {
    if (lineLength == 0) return 0;
    const double lines = static_cast<double>(us) * factor / lineLength + 0.5;
    // The range is tested before the cast because converting a double that does not fit is
    // undefined.
    return lines >= 4294967296.0 ? 0 : static_cast<uint32_t>(lines);
}

uint32_t CmosLinesInteger(uint32_t us, uint32_t clocks, uint32_t lineLength) {
    if (lineLength == 0) return 0;
    // Adding half a line rounds to nearest: 1000 us at 72 clocks and length 700 gives 72350 / 700
    // = 103, where plain division gives 102.
    const uint64_t n = (static_cast<uint64_t>(us) * clocks + lineLength / 2) / lineLength;
    return n > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(n);
}

uint8_t CCmos::GetRegReadRequest() {
    return kReqRegRead;
}

uint8_t CCmos::GetRegWriteRequest() {
    return kReqRegWrite;
}

HRESULT CCmos::CmosWriteReg(uint16_t address, uint16_t value) {
    return WriteKeyed(GetRegWriteRequest(), address, value);
}

HRESULT CCmos::bWriteFPGA(uint16_t address, uint16_t value) {
    return WriteKeyed(kReqFpgaWrite, address, value);
}

HRESULT CCmos::bReadFPGA(uint16_t address, uint16_t* value) {
    uint8_t reply[4] = {0, 0, 0, 0};
    const HRESULT hr = VenReq({1, kReqFpgaRead, 0, address}, reply, sizeof reply, nullptr, false);
    if (hr < 0) return hr;
    if (m_family == 0 && reply[2] != kFpgaReplyValid) {
        ZLOG_E("%s: err, 0x%02hhx (%s 0x%04hx)", "PrintFunError", reply[0], "bReadFPGA", address);
        return ZECAM_E_FAIL;
    }
    if (value) *value = static_cast<uint16_t>(reply[0] << 8 | reply[1]);
    return ZECAM_S_OK;
}

HRESULT CCmos::CmosWritePairs(const uint16_t* words, size_t count) {
    // Testing i + 1 leaves out an unpaired last word.
    for (size_t i = 0; i + 1 < count; i += 2) {
        if (words[i] == kCmosWait) {
            SleepMs(words[i + 1]);
            continue;
        }
        const HRESULT hr = CmosWriteReg(words[i], words[i + 1]);
        if (hr < 0) return hr;
    }
    return ZECAM_S_OK;
}

HRESULT CCmos::CmosLatchedChannelGains(uint16_t gain, uint16_t (*code)(uint32_t)) {
    // Each factor truncates separately, so gain 100 gives green 105, blue 115 then 120, and red
    // 158 then 165.
    const uint16_t green = static_cast<uint16_t>(gain * 105 / 100);
    const uint16_t blue = static_cast<uint16_t>(static_cast<uint16_t>(gain * 115 / 100) * 105 / 100);
    const uint16_t red = static_cast<uint16_t>(static_cast<uint16_t>(gain * 158 / 100) * 105 / 100);
    const uint16_t list[] = {kCmosRegLatch, 0x0100,    0x3056, code(green), 0x3058,        code(blue),
                             0x305A,        code(red), 0x305C, code(green), kCmosRegLatch, 0};
    return CmosPairs(list);
}

bool CCmos::SensorReadyOnce(uint16_t address, uint16_t ready) {
    uint8_t reply[3] = {0, 0, 0};
    uint32_t got = 0;
    const HRESULT hr = VenReq({1, GetRegReadRequest(), 0, address}, reply, sizeof reply, &got, false);
    // Two of the three bytes are enough. The low byte comes first, the reverse of bReadFPGA.
    return hr >= 0 && got >= 2 && static_cast<uint16_t>(reply[0] | reply[1] << 8) == ready;
}

void CCmos::WaitSensorReady(uint16_t address, uint16_t ready) {
    for (unsigned i = 0; i < kCmosReadyPolls; ++i) {
        if (SensorReadyOnce(address, ready)) return;
        // The sleep also follows the last miss, so a sensor that stays unready costs 900 ms plus
        // the requests.
        SleepMs(kCmosReadyPollMs);
    }
    ZLOG_D("%s: 0x%04hx not ready", "SensorReady", address);
}

void CCmos::SendModeRequest() {
    VenReq({0, kCmosModeRequest, 1, 0}, nullptr, 0, nullptr, false);
}

HRESULT CCmos::CmosStreamOn() {
    bWriteFPGA(kCmosFpgaStream, 0);
    return bWriteFPGA(kCmosFpgaStream, 0xFFFF);
}

void CCmos::CmosStreamOff() {
    bWriteFPGA(kCmosFpgaStream, 0);
    bWriteFPGA(kCmosFpgaStream, 0);
}

HRESULT CCmos::CmosWriteFrameLength(uint32_t frameLength) {
    bWriteFPGA(kCmosFpgaFrameHigh, static_cast<uint16_t>(frameLength >> 16));
    return bWriteFPGA(kCmosFpgaFrameLow, static_cast<uint16_t>(frameLength & 0xFFFF));
}

} // namespace zecam
