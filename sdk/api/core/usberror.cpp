/*
 * Turns libusb results and errno values into SDK status codes, so that callers handle one kind of
 * error. The functions are pure and keep no state.
 */
#include "api/core/usberror.h"

#include <cerrno>
#include <libusb.h>

namespace zecam {

HRESULT UsbErrorToHresult(int libusbError) {
    // Calls that return a count or length on success pass as success too.
    if (libusbError >= 0) return ZECAM_S_OK;
    switch (libusbError) {
    case LIBUSB_ERROR_NOT_SUPPORTED:
        return ZECAM_E_NOTIMPL;
    case LIBUSB_ERROR_NO_MEM:
        return ZECAM_E_OUTOFMEMORY;
    // These four are the same set that UsbErrorIsDeviceFailure tests, so a change to one belongs
    // in both.
    case LIBUSB_ERROR_TIMEOUT:
    case LIBUSB_ERROR_NOT_FOUND:
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_IO:
        return ZECAM_E_GEN_FAILURE;
    case LIBUSB_ERROR_BUSY:
        return ZECAM_E_BUSY;
    case LIBUSB_ERROR_ACCESS:
        return ZECAM_E_ACCESSDENIED;
    case LIBUSB_ERROR_INVALID_PARAM:
        return ZECAM_E_INVALIDARG;
    default:
        return ZECAM_E_FAIL;
    }
}

bool UsbErrorIsDeviceFailure(int libusbError) {
    return libusbError == LIBUSB_ERROR_TIMEOUT || libusbError == LIBUSB_ERROR_NOT_FOUND ||
           libusbError == LIBUSB_ERROR_NO_DEVICE || libusbError == LIBUSB_ERROR_IO;
}

HRESULT ErrnoToHresult(int error) {
    // ENOTSUP and EOPNOTSUPP are one number on some systems, so this is a chain, not a switch.
    if (error == EPERM || error == EACCES) return ZECAM_E_ACCESSDENIED;
    if (error == ENOENT || error == ENODEV) return ZECAM_E_NOTFOUND;
    if (error == ENOMEM) return ZECAM_E_OUTOFMEMORY;
    if (error == EBUSY) return ZECAM_E_BUSY;
    if (error == EINVAL) return ZECAM_E_INVALIDARG;
    if (error == ENOTSUP || error == EOPNOTSUPP) return ZECAM_E_NOTIMPL;
    // A system time-out keeps its own status, whereas a libusb time-out becomes
    // ZECAM_E_GEN_FAILURE.
    if (error == ETIMEDOUT) return ZECAM_E_TIMEOUT;
    return ZECAM_E_FAIL;
}

} // namespace zecam
