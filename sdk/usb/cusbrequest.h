// CUsbRequest: the vendor request layer of one CUsb, which owns it. Every vendor control request of the
// transport goes through VenReq (endpoint 0, 2000 ms time-out, the libusb result mapped to a status);
// the register and sensor writes on top of it key their words with the device's key and follow the
// status rule. The layer owns the device handle, the request key, the firmware revision and the count of
// transport failures, which the transport's open and close set; it reads the transport's model and HID
// state.
#pragma once

#include "usb/vendorrequest.h"

#include <zecam.h>

#include <atomic>
#include <cstdint>
#include <libusb.h>

namespace zecam {

class CUsb;

class CUsbRequest {
public:
    explicit CUsbRequest(CUsb& usb) : m_usb(usb) {}
    CUsbRequest(const CUsbRequest&) = delete;
    CUsbRequest& operator=(const CUsbRequest&) = delete;

    // One control request; countFailure counts a transport failure in deviceFailures().
    HRESULT VenReq(const VenReqSetup& setup, void* data, uint32_t length, uint32_t* transferred,
                   bool countFailure);
    uint16_t Keyed(uint16_t word) const;
    // The status rule: register writes carry a 1-byte IN status stage on old firmware (revision 255 or
    // less without the new-protocol model flag, or no model at all), else they are OUT without data.
    bool UsesStatusByte() const;
    // One keyed register-style write (0x0B, 0x0D, 0x26 ...) under the status rule.
    HRESULT WriteKeyed(uint8_t request, uint16_t index, uint16_t value);
    // A register read: sent twice, the second answer is the settled value.
    HRESULT UsbReadReg(uint16_t address, uint16_t* value);
    // Address and value pairs written with request; the pause address waits its value in ms.
    HRESULT WriteList(uint8_t request, const uint16_t* words, unsigned count);
    HRESULT WriteSensorPort8(uint16_t address, uint8_t data);
    HRESULT WriteSensorPort16(uint16_t address, uint16_t data);
    HRESULT bWriteRegBulk(const uint16_t* pairs, uint32_t bytes);
    HRESULT bWriteHwBulk(const uint16_t* triples, uint32_t bytes);

    // The device handle (null while closed).
    libusb_device_handle* handle() const { return m_handle; }
    void setHandle(libusb_device_handle* handle) { m_handle = handle; }
    uint16_t key() const { return m_key; }
    void setKey(uint16_t key) { m_key = key; }
    // bcdDevice; 0 for HID devices.
    uint16_t revision() const { return m_revision; }
    void setRevision(uint16_t revision) { m_revision = revision; }
    // Transport failures of the device's own I/O since the last clear.
    uint32_t deviceFailures() const { return m_deviceFailures.load(); }
    void clearDeviceFailures() { m_deviceFailures = 0; }

private:
    CUsb& m_usb;
    libusb_device_handle* m_handle = nullptr;
    uint16_t m_key = 0;
    uint16_t m_revision = 0;
    std::atomic<uint32_t> m_deviceFailures{0};
};

} // namespace zecam
