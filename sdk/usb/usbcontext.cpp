/*
 * Creates one libusb context on first use and hands the same one to every later caller; nothing
 * here releases it.
 */
#include "usb/usbcontext.h"

#include "api/core/log.h"
#include "api/core/usberror.h"

#include <libusb.h>
#include <mutex>

namespace zecam {

libusb_context* UsbContext(HRESULT* hr) {
    static std::mutex lock;
    static libusb_context* context = nullptr;
    static int initError = 0;
    // Held during libusb_init too, so that two simultaneous first callers cannot create two
    // contexts.
    std::lock_guard<std::mutex> guard(lock);
    if (!context) {
        // A failed initialisation is tried again at the next use.
        initError = libusb_init(&context);
        if (initError < 0) {
            ZLOG_E("%s: libusb_init, err = %d", "UsbContext", initError);
            context = nullptr;
        }
    }
    if (hr) *hr = context ? ZECAM_S_OK : UsbErrorToHresult(initError);
    return context;
}

} // namespace zecam
