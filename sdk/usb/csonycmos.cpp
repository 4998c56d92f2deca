/*
 * Switches the fan and reads the cooler voltage of one sensor family through the register calls it
 * inherits.
 */
#include "usb/csonycmos.h"

#include "usb/sleepms.h"

namespace zecam {

HRESULT CSonyCmos::bSetFan(uint16_t level) {
    SleepMs(20);
    // Levels 1 and 5 send the same write; only zero takes the longer path below.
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
    // Old firmware keeps the cooler voltage at another register.
    const uint16_t address = IsOldProtocol() ? 0x7200 : 0x4600;
    uint16_t value = 0;
    const HRESULT hr = UsbReadReg(address, &value);
    if (voltage) *voltage = hr < 0 ? -1 : value;
    return hr < 0 ? hr : ZECAM_S_OK;
}

} // namespace zecam
