// What the accessory model units share (focus units, filter wheel, updater device, LED light source):
// they are opened by id like cameras and live in the same device object, but produce no images. Each
// class C is built on the frame AccessoryUsb<C> (accessoryusb.h); here are its constants and the chip-id
// poll of the units that have one.
#pragma once

#include "models/modelunit.h"

#include <zecam.h>

#include <cstdint>

namespace zecam {

class CUsb;

// Bulk IN endpoint numbers of the accessory rows (0x80 is added).
constexpr uint8_t kAccessoryEndpoint = 1;   // focus units, filter wheel
constexpr uint8_t kAccessoryEndpointFw = 2; // updater device, LED light source
constexpr uint32_t kAccessoryTransfers = 4;

// The clock of the chip-id polls of the updater device and the LED light source (tests give their own).
extern UnitClock g_accessoryProbeClock;

// The chip-id poll of an accessory's open: every 100 ms (the sleep first) read chipRegister until it
// answers chipId (or the private flag 0x80000 accepts the first answer), then read the FPGA version word
// at versionRegister into *fpgaVersion and return that read's status. A failed read or a bad status byte
// counts as a mismatch; after 2000 ms without a match: 0x8007001F. viaChannel: the register channel
// (request 0x0C, LED light source); otherwise the register-read request 0x0A (updater device).
HRESULT AccessoryProbe(CUsb& usb, bool viaChannel, uint16_t chipRegister, uint16_t chipId,
                       uint16_t versionRegister, uint16_t* fpgaVersion);

} // namespace zecam
