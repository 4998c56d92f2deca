// The fixed mappings of libusb errors and system error numbers onto SDK status codes.
#pragma once

#include <zecam.h>

namespace zecam {

// libusb error code (negative) to status; non-negative results are success (0).
// -12 not supported 0x80004001, -11 no memory 0x8007000E, -7 time-out, -5 not found, -4 no device and
// -1 I/O 0x8007001F, -6 busy 0x800700AA, -3 access 0x80070005, -2 invalid parameter 0x80070057,
// everything else (-8 overflow, -9 pipe, -10 interrupted, -99 other) 0x80004005.
HRESULT UsbErrorToHresult(int libusbError);

// True for the libusb errors that count as a device failure (time-out, not found, no device, I/O).
bool UsbErrorIsDeviceFailure(int libusbError);

// System error number to status, by meaning (the numbers differ between systems).
HRESULT ErrnoToHresult(int error);

} // namespace zecam
