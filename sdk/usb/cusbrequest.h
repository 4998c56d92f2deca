// CUsbRequest: the vendor request layer of one CUsb, which owns it. Every vendor control request of the
// transport goes through VenReq (endpoint 0, 2000 ms time-out, the libusb result mapped to a status);
// the register and sensor writes on top of it key their words with the device's key and follow the
// status rule. The layer reads the transport's handle, key, revision and model and counts transport
// failures in the transport's m_deviceFailures.
#pragma once

#include "usb/vendorrequest.h"

#include <zecam.h>

#include <cstdint>

namespace zecam {

class CUsb;

class CUsbRequest {
public:
    explicit CUsbRequest(CUsb& usb) : m_usb(usb) {}
    CUsbRequest(const CUsbRequest&) = delete;
    CUsbRequest& operator=(const CUsbRequest&) = delete;

    // One control request; countFailure counts a transport failure in m_deviceFailures.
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

private:
    CUsb& m_usb;
};

} // namespace zecam
