// The process-wide libusb context of enumeration and hot-plug watching.
//
// It is created at its first use, never while the library loads, so that a simulated bus set up by a
// test or by zecam-sim before that use is what it sees. Open devices do not use it: each CUsb keeps a
// context of its own (see CUsb), so that the completions of one camera's bulk transfers only ever run
// in the event handling of that camera's grab thread.
#pragma once

#include <zecam.h>

struct libusb_context;

namespace zecam {

// The shared context, or null when libusb cannot be initialised (status through hr when given).
libusb_context* UsbContext(HRESULT* hr = nullptr);

} // namespace zecam
