#include "models/csonycmos.h"

#include "api/core/dllcfg.h"
#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "models/table/model.h"
#include "settings/implcfg.h"

#include <cmath>

namespace zecam {

bool SonyHighBitDepth(const Model* model, uint8_t pixelFormat) {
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

uint32_t SonyGainCode(uint16_t gain, double k0, double k1) {
    const double v = gain ? k1 * std::log10(gain * k0) : 0.0;
    return v > 0 ? static_cast<uint32_t>(v) : 0;
}

SonyBlackLevel SonyBlackLevelBytes(uint16_t level, bool highBitDepth) {
    if (highBitDepth) return {static_cast<uint8_t>(level & 0xFF), static_cast<uint8_t>((level >> 8) & 0xF)};
    return {static_cast<uint8_t>((level * 16) & 0xFF), static_cast<uint8_t>((level >> 4) & 0xF)};
}

bool SonyIspOn(const Implcfg* configuration) {
    const int32_t mode = configuration ? configuration->IspEnable : g_dllcfg.IspEnable;
    if (mode == 1) return true;
    if (mode == -1) return false;
    return !(configuration && configuration->raw && !configuration->raw2);
}

HRESULT CSonyCmos::bSetFan(uint16_t level) {
    SleepMs(20);
    if (level) return bWriteReg(0xB000, 0);
    SleepMs(20);
    m_familyState = 0;
    HRESULT hr = bWriteReg(0x2700, 0);
    if (hr < 0) return hr;
    SleepMs(100);
    static const uint16_t kFanOff[] = {0xFFFF, 20, 0xE000, 0, 0xFFFF, 20, 0xF000, 0};
    hr = bWriteRegList(kFanOff, sizeof kFanOff / sizeof kFanOff[0]);
    return hr < 0 ? hr : ZECAM_S_OK;
}

HRESULT CSonyCmos::bGetTecVoltage(int* voltage) {
    // The old write form keeps the cooler voltage at another register.
    const uint16_t address = IsOldProtocol() ? kSonyRegTecOld : kSonyRegTecNew;
    uint16_t value = 0;
    HRESULT hr = bWriteReg(address, 0);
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
    const uint16_t port = (sensorAddress & 0x100) ? kSonyRegPortSecond : kSonyRegPortFirst;
    return bWriteReg(port, SonyPortWord(static_cast<uint8_t>(sensorAddress), value));
}

HRESULT CSonyCmos::SonyWriteBlackLevel(uint16_t lowRegister, uint16_t highRegister, uint16_t level,
                                       bool highBitDepth) {
    const SonyBlackLevel b = SonyBlackLevelBytes(level, highBitDepth);
    ZLOG_D("%s: %hu, low = 0x%02x, high = 0x%02x", "bSetBlackLevel", level, b.low, b.high);
    WriteSensorReg(lowRegister, b.low);
    return WriteSensorReg(highRegister, b.high);
}

HRESULT CSonyCmos::SonyStreamOn(uint32_t waitMs) {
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
    bWriteReg(standbyRegister, standbyValue);
    SleepMs(settleMs);
}

} // namespace zecam
