/*
 * Builds vendor control requests and sends them one at a time, blocking until each ends. Register,
 * list and sensor-port writes pass through WriteKeyed, which transforms both words and picks the
 * transfer direction; UsbReadReg keys its own setup, and the two bulk writes send the caller's
 * words unkeyed. All end in VenReq, which reads the handle at each call, so the handle and key
 * must be set first.
 */
#include "usb/cusbrequest.h"

#include "usb/cusb.h"

#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "api/core/usberror.h"
#include "models/table/model.h"
#include "usb/requestkey.h"

#include <libusb.h>

namespace zecam {

namespace {
constexpr uint32_t kRegBulkMaxBytes = 4095; // the camera takes at most this much per 0xDA request
constexpr uint32_t kControlMaxBytes = 0xFFFF;
constexpr uint16_t kPause = 0xFFFF; // register-list address that means: wait value ms (0: yield)
} // namespace

HRESULT CUsbRequest::VenReq(const VenReqSetup& setup, void* data, uint32_t length, uint32_t* transferred,
                            bool countFailure) {
    static const char* const tag = "VenReq";
    // An open HID device answers "not implemented", a closed one "unexpected"; neither reaches
    // libusb.
    if (m_usb.m_isHid) return m_usb.m_hid ? ZECAM_E_NOTIMPL : ZECAM_E_UNEXPECTED;
    if (!m_handle) return ZECAM_E_UNEXPECTED;
    if (length > kControlMaxBytes) return ZECAM_E_INVALIDARG; // wLength is 16 bits
    if (length && !data) return ZECAM_E_POINTER;
    const bool in = setup.direction != 0;
    ZLOG_T("%s: %s, req = 0x%02hhx, index = 0x%04hx, value = 0x%04hx, byte = %u", tag, in ? "IN" : "OUT",
           setup.request, setup.index, setup.value, length);
    // 0xC0 and 0x40 are vendor requests to the device, IN and OUT. A short transfer still
    // succeeds, so only the transferred count reveals it.
    int r = libusb_control_transfer(m_handle, in ? 0xC0 : 0x40, setup.request, setup.value, setup.index,
                                    static_cast<unsigned char*>(data), static_cast<uint16_t>(length),
                                    kVenReqTimeoutMs);
    if (r >= 0 && transferred) *transferred = static_cast<uint32_t>(r);
    if (LogTraceOn())
        LogPrint("%s: req = 0x%02hhx, ret = %d", tag, setup.request, r);
    else if (r < 0)
        ZLOG_E("%s: err, ret = %d", tag, r);
    if (r < 0 && countFailure && UsbErrorIsDeviceFailure(r)) ++m_deviceFailures;
    return UsbErrorToHresult(r);
}

uint16_t CUsbRequest::Keyed(uint16_t word) const {
    return KeyedWord(word, m_key);
}

bool CUsbRequest::UsesStatusByte() const {
    return !m_usb.m_model || (m_revision <= 255 && (m_usb.m_model->flag & kModelNewProtocol) == 0);
}

// Register traffic counts its transport failures: they are the device's own I/O.
HRESULT CUsbRequest::WriteKeyed(uint8_t request, uint16_t index, uint16_t value) {
    // The setup takes value before index, the reverse of this method's parameters.
    VenReqSetup setup{0, request, Keyed(value), Keyed(index)};
    if (UsesStatusByte()) {
        setup.direction = 1;
        uint8_t status = 0; // returned by the camera, not examined
        return VenReq(setup, &status, 1, nullptr, true);
    }
    return VenReq(setup, nullptr, 0, nullptr, true);
}

HRESULT CUsbRequest::UsbReadReg(uint16_t address, uint16_t* value) {
    // Sent twice, 1 ms apart, into one buffer: the second answer is the register's settled value.
    uint8_t answer[2] = {0, 0};
    const VenReqSetup setup{1, kReqRegRead, Keyed(0), Keyed(address)};
    HRESULT hr = VenReq(setup, answer, sizeof answer, nullptr, true);
    if (hr < 0) return hr;
    SleepMs(1);
    hr = VenReq(setup, answer, sizeof answer, nullptr, true);
    if (hr < 0) return hr;
    // The high byte comes first: 0x12, 0x34 gives 0x1234. On failure the caller's value stays
    // untouched.
    if (value) *value = static_cast<uint16_t>((answer[0] << 8) | answer[1]);
    return ZECAM_S_OK;
}

HRESULT CUsbRequest::WriteList(uint8_t request, const uint16_t* words, unsigned count) {
    if (!words && count) return ZECAM_E_POINTER;
    // The count is in words, not pairs; an odd last word is ignored.
    for (unsigned i = 0; i + 1 < count; i += 2) {
        // Tested before keying, so the pair 0xFFFF, 20 sleeps 20 ms and sends nothing.
        if (words[i] == kPause) {
            SleepMs(words[i + 1]);
            continue;
        }
        HRESULT hr = WriteKeyed(request, words[i], words[i + 1]);
        // Stops at the first failure; the pairs already written stay in effect.
        if (hr < 0) return hr;
    }
    return ZECAM_S_OK;
}

HRESULT CUsbRequest::WriteSensorPort8(uint16_t address, uint8_t data) {
    // The address is split over both words: address 0x3012 with data 0x34 gives index 0x1030 and
    // value 0x1234.
    return WriteKeyed(kReqRegWrite, static_cast<uint16_t>(0x1000 | (address >> 8)),
                      static_cast<uint16_t>((address << 8) + data));
}

HRESULT CUsbRequest::WriteSensorPort16(uint16_t address, uint16_t data) {
    // For address 0x3012 the two requests use index 0x1012, then 0x1130, both carrying the data.
    HRESULT hr = WriteKeyed(kReqRegWrite, static_cast<uint16_t>(0x1000 | (address & 0xFF)), data);
    if (hr < 0) return hr;
    return WriteKeyed(kReqRegWrite, static_cast<uint16_t>(0x1100 | (address >> 8)), data);
}

HRESULT CUsbRequest::bWriteRegBulk(const uint16_t* pairs, uint32_t bytes) {
    // The limit is in bytes: at 4 bytes a pair, 1023 whole pairs fit.
    if (bytes > kRegBulkMaxBytes) return ZECAM_E_INVALIDARG;
    if (!pairs && bytes) return ZECAM_E_POINTER;
    if (LogTraceOn())
        for (uint32_t i = 0; i + 1 < bytes / 2; i += 2)
            LogPrint("%s: 0x%04x, 0x%04x", "bWriteRegBulk", pairs[i], pairs[i + 1]);
    // libusb takes a non-const buffer for both directions; an OUT transfer only reads it.
    return VenReq({0, kReqRegBulk, 0, 0}, const_cast<uint16_t*>(pairs), bytes, nullptr, false);
}

HRESULT CUsbRequest::bWriteHwBulk(const uint16_t* triples, uint32_t bytes) {
    if (bytes > kControlMaxBytes) return ZECAM_E_INVALIDARG;
    if (!triples && bytes) return ZECAM_E_POINTER;
    if (LogTraceOn())
        for (uint32_t i = 0; i + 2 < bytes / 2; i += 3)
            LogPrint("%s: 0x%04x, 0x%04x, 0x%04x", "bWriteHwBulk", triples[i], triples[i + 1],
                     triples[i + 2]);
    HRESULT hr = VenReq({0, kReqHwBulk, 0, 0}, const_cast<uint16_t*>(triples), bytes, nullptr, false);
    // Folds every non-negative status into ZECAM_S_OK, while bWriteRegBulk passes VenReq's status
    // on.
    return hr < 0 ? hr : ZECAM_S_OK;
}

} // namespace zecam
