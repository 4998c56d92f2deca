// Module accessories: the command sets of the accessories (focus units, filter wheel) over their
// register channel, and the firmware update (package reader, MD5, update engine). May include device,
// pipeline, usb, net, pixel, settings, models/table and api/core. The accessories' model units
// (transport, controller and device object) are in models/; the lens controller is in device/.
//
// RegisterChannel: the 16-bit register traffic of an accessory. Two wires carry it:
//  - vendor requests (focus unit QWF, filter wheel, LED light source): a read is request 0x0C, device to
//    host, value 0, index the plain register number, 4 bytes back (value big-endian, then a status byte,
//    8 = valid, then a spare byte); a write is request 0x0D with value and index scrambled with the
//    device's request key, under the transport's status rule for the data stage;
//  - 64-byte HID reports (focus unit QWF2): [1, 0x0D, register BE, value BE] writes, [1, 0x0C, register BE]
//    asks for an input report whose bytes 4-5 are the value (big-endian), valid when at least 5 bytes came.
#pragma once

#include <zecam.h>

#include <cstdint>

namespace zecam {

class CUsb;

class RegisterChannel {
public:
    virtual ~RegisterChannel() = default;
    virtual HRESULT write(uint16_t reg, uint16_t value) = 0;
    // 0 with the value, or a failure status: the request's own, or 0x80004005 for an answer that is
    // not valid (bad status byte, short HID report). value is left as it was on failure.
    virtual HRESULT read(uint16_t reg, uint16_t* value) = 0;
};

class UsbRegisterChannel final : public RegisterChannel {
public:
    explicit UsbRegisterChannel(CUsb& usb) : m_usb(usb) {}
    HRESULT write(uint16_t reg, uint16_t value) override;
    HRESULT read(uint16_t reg, uint16_t* value) override;

private:
    CUsb& m_usb;
};

class HidRegisterChannel final : public RegisterChannel {
public:
    explicit HidRegisterChannel(CUsb& usb) : m_usb(usb) {}
    HRESULT write(uint16_t reg, uint16_t value) override;
    HRESULT read(uint16_t reg, uint16_t* value) override;

private:
    CUsb& m_usb;
};

} // namespace zecam
