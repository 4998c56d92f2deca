// Id-level USB helpers: the device id of a libusb device, and opening, resetting and powering a device
// named by its id string, without an open camera.
#pragma once

#include <zecam.h>

#include <cstddef>
#include <cstdint>

struct libusb_context;
struct libusb_device;
struct libusb_device_handle;

namespace zecam {

// "kind-vvvv-pppp-bus" followed by "-port" for each hub level from the root down ("usb-0547-11c0-1-2").
// Always NUL-terminated within size; an id that does not fit is cut.
void MakeDeviceId(char* buffer, size_t size, libusb_device* device, uint16_t vendorId, uint16_t productId,
                  const char* kind);

// Opens the device of a "usb-" or "ob-" id in a new context and claims interface 0 (detaching a kernel
// driver). On success context and handle are the caller's; on failure both are null.
HRESULT UsbOpen(const char* id, libusb_context** context, libusb_device_handle** handle, uint16_t* vendorId,
                uint16_t* productId);

// Switches the power of the hub port that the device of a "usb-" or "hid-" id hangs on, then waits for
// it to settle (800 ms after power-on, 200 ms after power-off).
HRESULT UsbEnable(const char* id, unsigned enable);

// Resets the device of an id; 1 (not 0) on success, after 1.2 s for the device to come back.
HRESULT UsbReset(const char* id);

} // namespace zecam
