/*
 * Carries 16-bit register reads and writes over keyed vendor requests or HID reports, and a read
 * stores its value only after the answer has passed its checks.
 */
#include "accessories/registerchannel.h"

#include "api/core/log.h"
#include "usb/cusb.h"
#include "usb/vendorrequest.h"

namespace zecam {

namespace {
constexpr uint8_t kReplyValid = 8;
constexpr int kHidMinReply = 5;
} // namespace

HRESULT UsbRegisterChannel::write(uint16_t reg, uint16_t value) {
    return m_usb.WriteKeyed(kReqFpgaWrite, reg, value);
}

HRESULT UsbRegisterChannel::read(uint16_t reg, uint16_t* value) {
    uint8_t reply[4] = {0, 0, 0, 0};
    uint32_t got = 0;
    const HRESULT hr = m_usb.VenReq({1, kReqFpgaRead, 0, reg}, reply, sizeof reply, &got, false);
    if (hr < 0) return hr;
    // Three bytes are enough, since the status is the third and the fourth is unused. Bytes 0x12,
    // 0x34, 8 give 0x1234.
    if (got < 3 || reply[2] != kReplyValid) {
        ZLOG_E("%s: reg = 0x%04hx, status = 0x%02hhx", "ReadReg", reg, reply[2]);
        return ZECAM_E_FAIL;
    }
    if (value) *value = static_cast<uint16_t>(reply[0] << 8 | reply[1]);
    return ZECAM_S_OK;
}

HRESULT HidRegisterChannel::write(uint16_t reg, uint16_t value) {
    return CUsb::bWriteHidCmd(m_usb.m_hid, reg, value);
}

HRESULT HidRegisterChannel::read(uint16_t reg, uint16_t* value) {
    uint8_t reply[kHidReportSize] = {};
    const int n = m_usb.bReadHid(reg, reply);
    // A negative count doubles as the failure status, so it is tested before the length check,
    // which would replace it with the general failure.
    if (n < 0) return n;
    if (n < kHidMinReply) return ZECAM_E_FAIL;
    if (value) *value = static_cast<uint16_t>(reply[4] << 8 | reply[5]);
    return ZECAM_S_OK;
}

} // namespace zecam
