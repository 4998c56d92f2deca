/*
 * Converts exposure times, gains, windows and black levels into register values for a Sony sensor
 * and its FPGA, and writes them. The free functions only calculate; SonyIspOn alone also consults
 * the global g_dllcfg. Their results feed the CSonyCmos methods: a SonyExposure goes to
 * SonyWriteHeldExposure, a SonyRows to SonyWriteSensorFrame. Those methods build address and value
 * lists for the inherited list writers, in which 0xFFFF stands for a wait. Sensor values that
 * belong together travel between a hold write of 1 and one of 0.
 */
#include "models/csonycmos.h"

#include "api/core/dllcfg.h"
#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "models/table/model.h"
#include "settings/implcfg.h"

#include <cmath>

namespace zecam {

bool SonyHighBitDepth(const Model* model, uint8_t pixelFormat) {
    // The limit of 32 keeps the shift below the width of the mask, beyond which it is undefined.
    // Format 1 finds its bit set in 0x1FF41E and format 0 does not.
    return model && model->maxbitdepth > 8 && pixelFormat < 32 &&
           ((kSonyHighBitDepthFormats >> pixelFormat) & 1);
}

bool SonyUsb2Row(const Model* model) {
    return model && (model->flag & (kModelUsb3 | kModelNewProtocol)) == 0;
}

SonyExposure SonyExposureLines(uint32_t us, double factor, uint32_t lineLength, uint32_t frameBase,
                               uint32_t margin, uint32_t tail) {
    SonyExposure e{0, 0, 0};
    // A line length of 0 makes the quotient unbounded: it counts like any result of 2^32 or more.
    const double lines = lineLength ? static_cast<double>(us) * factor / lineLength + 0.5 : 4294967296.0;
    e.lines = lines >= 4294967296.0 ? 0 : static_cast<uint32_t>(lines);
    if (e.lines == 0) e.lines = 1;
    // A margin of frameBase or more gives threshold 0, so the frame is then lengthened for any
    // line count. With frameBase 1125 and margin and tail 5, 100 lines give frame 1125 and shutter
    // 1025, while 1121 lines give 1126 and 5.
    const uint32_t threshold = frameBase > margin ? frameBase - margin : 0;
    if (e.lines < threshold) {
        e.frameLength = frameBase;
        e.shutter = frameBase - e.lines;
    } else {
        e.frameLength = e.lines > 0xFFFFFFFFu - tail ? 0xFFFFFFFFu : e.lines + tail;
        e.shutter = tail;
    }
    return e;
}

SonyRows SonyHalveRows(uint32_t rows, uint32_t lineLength, uint32_t maxRows) {
    SonyRows r{rows, static_cast<uint16_t>(lineLength)};
    // Each round keeps rows times line length, and so the exposure time, apart from a row lost
    // when an odd count halves. With maxRows 1000000, 3000000 rows at length 1000 become 1500000
    // at 2000, then 750000 at 4000.
    while (r.rows > maxRows) {
        if (r.lineLength > 0x7FFF) {
            r.rows = maxRows;
            break;
        }
        r.rows /= 2;
        r.lineLength = static_cast<uint16_t>(r.lineLength * 2);
    }
    return r;
}

uint32_t SonyLineLength(const SonySpeedRow* table, size_t levels, uint32_t other, uint16_t level,
                        unsigned index, bool highBitDepth, bool usb2Row) {
    uint32_t length = other;
    if (level < levels) {
        const SonySpeedRow& row = table[level];
        // Resolution indexes above 2 share the last column, which also keeps the access inside the
        // row.
        const unsigned i = index < 3 ? index : 2;
        length = usb2Row ? row.usb2[i] : row.usb3[i][highBitDepth ? 1 : 0];
    }
    // The doubling applies to the fallback length too. A length of 0x9000 doubles to 0x12000 and
    // is returned as 0xFFFF.
    if (usb2Row && highBitDepth) length *= 2;
    return length > 0xFFFF ? 0xFFFF : length;
}

uint32_t SonyGainCodeInverse(uint16_t gain) {
    // Gain 100 gives 0, 200 gives 1024 and 400 gives 1536. The quotient is still 3 at gain 65535,
    // so the code stays at or below 2045 and fits 11 bits.
    return gain < 100 ? 0 : 2048 - 204800u / gain;
}

uint32_t SonyGainCode(uint16_t gain, double k0, double k1) {
    // Zero is tested first because its logarithm is minus infinity. The test on v then keeps
    // negative results away from the unsigned cast, where they would be undefined.
    const double v = gain ? k1 * std::log10(gain * k0) : 0.0;
    return v > 0 ? static_cast<uint32_t>(v) : 0;
}

uint32_t SonyExposureRows(uint32_t us, uint32_t clocksPerUs, uint32_t lineLength) {
    if (lineLength == 0) return 0;
    // Half a line is added to round to nearest: 1000 us at 74 clocks and length 1200 gives 74600 /
    // 1200 = 62 rather than 61.
    const uint64_t n = (static_cast<uint64_t>(clocksPerUs) * us + lineLength / 2) / lineLength;
    return n > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(n);
}

uint32_t SonyGainCodeDb(uint16_t gain, double k0) {
    // With k0 0.01, gain 1000 is a factor of 10, or 20 dB; less 3 dB that leaves 17 dB, code 170.
    const double v = gain ? (20.0 * std::log10(gain * k0) - 3.0) * 10.0 : 0.0;
    return v > 0 ? static_cast<uint32_t>(v) : 0;
}

SonyWindow SonyWindowOf(const CamRect& roi, int32_t fullWidth, int32_t fullHeight) {
    if (roi.left == 0 && roi.top == 0 && roi.right == 0 && roi.bottom == 0)
        return {static_cast<uint16_t>(fullWidth), static_cast<uint16_t>(fullHeight), 0, 0, fullHeight};
    const int32_t right = roi.left == 0 && roi.right == 0 ? 0 : roi.right;
    // Right and bottom are exclusive edges: left 100 and right 740 give width 640.
    return {static_cast<uint16_t>(right - roi.left), static_cast<uint16_t>(roi.bottom - roi.top), roi.left,
            roi.top, roi.bottom};
}

SonyBlackLevel SonyBlackLevelBytes(uint16_t level, bool highBitDepth) {
    if (highBitDepth) return {static_cast<uint8_t>(level & 0xFF), static_cast<uint8_t>((level >> 8) & 0xF)};
    // An 8-bit level is scaled by 16 before it is split, so 0x1F becomes 0x1F0, low 0xF0 and high
    // 1. In high-bit-depth mode 0x123 splits unscaled into 0x23 and 1.
    return {static_cast<uint8_t>((level * 16) & 0xFF), static_cast<uint8_t>((level >> 4) & 0xF)};
}

bool SonyIspOn(const Implcfg* configuration) {
    const int32_t mode = configuration ? configuration->IspEnable : g_dllcfg.IspEnable;
    if (mode == 1) return true;
    if (mode == -1) return false;
    // A null configuration reaches this line only when the global setting is neither 1 nor -1, and
    // then yields on.
    return !(configuration && configuration->raw && !configuration->raw2);
}

HRESULT CSonyCmos::bSetFan(uint16_t level) {
    SleepMs(20);
    // The level is not graded: every nonzero value sends the same single write.
    if (level) return bWriteReg(0xB000, 0);
    SleepMs(20);
    // The state is cleared before the first write, so it stays cleared even if that write fails.
    m_familyState = 0;
    HRESULT hr = bWriteReg(0x2700, 0);
    if (hr < 0) return hr;
    SleepMs(100);
    // The 0xFFFF pairs are 20 ms waits ahead of each write, which brings the sleeps of the off
    // path to 180 ms.
    static const uint16_t kFanOff[] = {0xFFFF, 20, 0xE000, 0, 0xFFFF, 20, 0xF000, 0};
    hr = bWriteRegList(kFanOff, sizeof kFanOff / sizeof kFanOff[0]);
    return hr < 0 ? hr : ZECAM_S_OK;
}

HRESULT CSonyCmos::GetFpgaVersion(uint16_t* version) {
    if (version) *version = m_fpgaVersion;
    return ZECAM_S_OK;
}

HRESULT CSonyCmos::bGetTecVoltage(int* voltage) {
    // The old write form keeps the cooler voltage at another register.
    const uint16_t address = IsOldProtocol() ? kSonyRegTecOld : kSonyRegTecNew;
    uint16_t value = 0;
    HRESULT hr = bWriteReg(address, 0);
    // Each step runs only if the previous one succeeded, so hr ends as the first failing status
    // and value is used only after a good read.
    if (hr >= 0) {
        SleepMs(1);
        hr = bWriteReg(address, 0);
    }
    if (hr >= 0) {
        SleepMs(1);
        hr = UsbReadReg(address, &value);
    }
    if (voltage) *voltage = hr < 0 ? -1 : value;
    return hr < 0 ? hr : ZECAM_S_OK;
}

HRESULT CSonyCmos::WriteSensorReg(uint16_t address, uint16_t value) {
    return WriteKeyed(kReqSensorWrite, address, value);
}

HRESULT CSonyCmos::WriteSensorPairs(const uint16_t* words, unsigned count) {
    return bWriteSensorList(words, count);
}

HRESULT CSonyCmos::WriteRegPairs(const uint16_t* words, unsigned count) {
    return bWriteRegList(words, count);
}

HRESULT CSonyCmos::WriteSensorPort(uint16_t sensorAddress, uint8_t value) {
    // Bit 8 of the address selects the port and the cast drops the page: 0x3102 with value 5
    // writes 0x0205 to 0x1003.
    const uint16_t port = (sensorAddress & 0x100) ? kSonyRegPortSecond : kSonyRegPortFirst;
    return bWriteReg(port, SonyPortWord(static_cast<uint8_t>(sensorAddress), value));
}

HRESULT CSonyCmos::WriteSensorPageReg(uint16_t pageAddress, uint8_t value) {
    // Page address 0x0312 with value 0x40 writes 0x1240 to register 0x1003.
    return bWriteReg(static_cast<uint16_t>(kSonyRegPageBase + (pageAddress >> 8)),
                     SonyPortWord(static_cast<uint8_t>(pageAddress), value));
}

HRESULT CSonyCmos::SonyWriteHeldExposure(uint16_t holdRegister, uint16_t shutterRegister,
                                         const SonyExposure& e) {
    ZLOG_D("%s: lines = %u, frame = %u, shutter = %u", "bSetExpoTime", e.lines, e.frameLength, e.shutter);
    // The hold keeps the sensor from using a shutter value of which only some bytes have arrived.
    // Only bit 16 is kept from the third byte, so the shutter must not exceed 0x1FFFF.
    const uint16_t list[] = {
        holdRegister,
        1,
        shutterRegister,
        static_cast<uint16_t>(e.shutter & 0xFF),
        static_cast<uint16_t>(shutterRegister + 1),
        static_cast<uint16_t>((e.shutter >> 8) & 0xFF),
        static_cast<uint16_t>(shutterRegister + 2),
        static_cast<uint16_t>((e.shutter >> 16) & 1),
        holdRegister,
        0,
    };
    const HRESULT hr = SensorPairs(list);
    if (hr < 0) return hr;
    bWriteReg(kSonyRegFrameHigh, static_cast<uint16_t>(e.frameLength >> 16));
    return bWriteReg(kSonyRegFrameLow, static_cast<uint16_t>(e.frameLength & 0xFFFF));
}

HRESULT CSonyCmos::SonyWriteSensorFrame(const SonySensorFrameRegs& regs, uint32_t us, SonyRows r, uint32_t v,
                                        uint32_t margin) {
    uint32_t frame, shutter;
    // The subtraction is unsigned, so v must be at least margin. The time us serves only the log
    // line; the rows already carry the exposure.
    if (r.rows < v - margin) {
        frame = v;
        shutter = v - r.rows;
    } else {
        frame = r.rows + margin;
        shutter = margin;
    }
    ZLOG_D("%s: %u, lines = %u, frame = %u, shutter = %u, linelength = %hu", "bSetExpoTime", us, r.rows,
           frame, shutter, r.lineLength);
    const auto byte = [](uint32_t value, unsigned shift, uint32_t mask) {
        return static_cast<uint16_t>((value >> shift) & mask);
    };
    const uint16_t list[] = {
        regs.hold,
        1,
        regs.shutter,
        byte(shutter, 0, 0xFF),
        static_cast<uint16_t>(regs.shutter + 1),
        byte(shutter, 8, 0xFF),
        static_cast<uint16_t>(regs.shutter + 2),
        byte(shutter, 16, 0xF),
        regs.frame,
        byte(frame, 0, 0xFF),
        static_cast<uint16_t>(regs.frame + 1),
        byte(frame, 8, 0xFF),
        static_cast<uint16_t>(regs.frame + 2),
        byte(frame, 16, 0xF),
        regs.lineLength,
        static_cast<uint16_t>(r.lineLength & 0xFF),
        static_cast<uint16_t>(regs.lineLength + 1),
        static_cast<uint16_t>(r.lineLength >> 8),
        regs.hold,
        0,
    };
    return SensorPairs(list);
}

HRESULT CSonyCmos::SonyWriteHeldGain(uint16_t holdRegister, uint16_t lowRegister, uint16_t highRegister,
                                     uint32_t code, uint8_t highMask) {
    ZLOG_D("%s: code = %u", "bSetExpoGain", code);
    // With code 0x1A5 and highMask 7 the low register gets 0xA5 and the high one 1.
    const uint16_t list[] = {
        holdRegister, 1,
        lowRegister,  static_cast<uint16_t>(code & 0xFF),
        highRegister, static_cast<uint16_t>((code >> 8) & highMask),
        holdRegister, 0,
    };
    return SensorPairs(list);
}

HRESULT CSonyCmos::SonyReadTemperature(int16_t* temperature, int32_t rejectAtOrBelow) {
    constexpr uint8_t kTemperatureRequest = 0x28;
    uint8_t answer[2] = {0, 0};
    uint32_t got = 0;
    const HRESULT hr = VenReq({1, kTemperatureRequest, 0, 0}, answer, sizeof answer, &got, true);
    // A short answer counts as a failure, since both bytes are needed for the value.
    if (hr < 0 || got != sizeof answer) {
        ZLOG_E("%s: hr = 0x%08x, bytes = %u", "bGetTemperature", static_cast<unsigned>(hr), got);
        return ZECAM_E_FAIL;
    }
    const uint16_t t = static_cast<uint16_t>(answer[0] << 8 | answer[1]);
    // The shift leaves 11 bits, and subtracting 2048 restores the sign. 0x1900 gives 200 steps,
    // 250 tenths; 0xFF00 gives 2040 - 2048 = -8 steps, -10 tenths.
    int32_t c = t >> 5;
    if (t >= 0x8000) c -= 2048;
    // c x 0.125 degree, in tenths, truncated toward zero.
    const int32_t tenths = c * 10 / 8;
    ZLOG_D("%s: 0x%04hx, %d", "bGetTemperature", t, tenths);
    // The default limit of -32769 lies below any possible reading, so it rejects none.
    if (tenths <= rejectAtOrBelow) return ZECAM_E_FAIL;
    if (temperature) *temperature = static_cast<int16_t>(tenths);
    return ZECAM_S_OK;
}

HRESULT CSonyCmos::SonyWriteBlackLevel(uint16_t lowRegister, uint16_t highRegister, uint16_t level,
                                       bool highBitDepth) {
    const SonyBlackLevel b = SonyBlackLevelBytes(level, highBitDepth);
    ZLOG_D("%s: %hu, low = 0x%02x, high = 0x%02x", "bSetBlackLevel", level, b.low, b.high);
    WriteSensorReg(lowRegister, b.low);
    return WriteSensorReg(highRegister, b.high);
}

HRESULT CSonyCmos::SonyStreamOn(uint32_t waitMs) {
    // Writing 0 first makes the register pass from 0 to 0xFFFF even if it already held 0xFFFF.
    bWriteReg(kSonyRegStream, 0);
    if (waitMs) SleepMs(waitMs);
    return bWriteReg(kSonyRegStream, 0xFFFF);
}

HRESULT CSonyCmos::SonyIspSetup(const Implcfg* configuration, uint16_t bayer, uint16_t debayer,
                                bool stopOnFailure) {
    HRESULT hr = bIspEn(SonyIspOn(configuration));
    if (stopOnFailure && hr < 0) return hr;
    hr = IspEnGamma();
    if (stopOnFailure && hr < 0) return hr;
    hr = IspSetBayer(bayer);
    if (stopOnFailure && hr < 0) return hr;
    hr = IspSetDebayer(debayer);
    if (stopOnFailure && hr < 0) return hr;
    return ZECAM_S_OK;
}

void CSonyCmos::SonyStreamOff(uint32_t waitBetweenMs, uint16_t standbyRegister, uint16_t standbyValue,
                              uint32_t settleMs) {
    bWriteReg(kSonyRegStream, 0);
    if (waitBetweenMs) SleepMs(waitBetweenMs);
    bWriteReg(kSonyRegStream, 0);
    // Standby follows both stop writes, and the settle wait runs whatever their outcome.
    bWriteReg(standbyRegister, standbyValue);
    SleepMs(settleMs);
}

void CSonyCmos::SonyStreamOffSensor(uint32_t waitBetweenMs, uint16_t sensorRegister, uint32_t settleMs) {
    bWriteReg(kSonyRegStream, 0);
    if (waitBetweenMs) SleepMs(waitBetweenMs);
    bWriteReg(kSonyRegStream, 0);
    WriteSensorReg(sensorRegister, 1);
    SleepMs(settleMs);
}

} // namespace zecam
