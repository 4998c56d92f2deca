/*
 * Builds and resolves the text ids of USB devices and acts on the device found. MakeDeviceId
 * writes the id that Matches later compares, and UsbOpen walks the bus for the matching device and
 * claims its interface 0. UsbReset builds on UsbOpen, while UsbEnable needs no open camera: it
 * takes the port path from the id and switches the power at the hub above. Each operation works in
 * a libusb context of its own, closed after the handles opened in it.
 */
#include "usb/usbdevice.h"

#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "api/core/usberror.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libusb.h>

namespace zecam {

namespace {

// "usb-" and "hid-" ids: the kind, the vendor and the product id take the first 14 characters.
constexpr size_t kIdPrefixLength = 14;
constexpr int kMaxPorts = 16;

bool StartsWith(const char* s, const char* prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// Which parts of an id identify the device: the whole text with its port path, or the numbers
// parsed from an "ob-" id with or without the port.
enum class IdForm { Path, BusPortAddress, BusAddress };

struct ParsedId {
    IdForm form = IdForm::Path;
    uint8_t bus = 0, port = 0, address = 0;
    uint16_t vid = 0, pid = 0;
};

// 0 with the parsed id, or the status of a malformed one. Touches no device.
HRESULT ParseId(const char* id, ParsedId& out) {
    if (StartsWith(id, "usb-")) {
        // Only the two ids are checked here; the bus and port path behind them are compared as
        // text in Matches.
        if (std::sscanf(id, "usb-%04hx-%04hx", &out.vid, &out.pid) != 2 || !out.vid || !out.pid)
            return ZECAM_E_INVALIDARG;
        out.form = IdForm::Path;
        return ZECAM_S_OK;
    }
    if (StartsWith(id, "ob-")) {
        // The five-number form must be tried first. Read with the shorter pattern,
        // "ob-1-2-4-1234-abcd" would also give four values, with 2 as the address and 4 as the
        // vendor id.
        if (std::sscanf(id, "ob-%hhu-%hhu-%hhu-%04hx-%04hx", &out.bus, &out.port, &out.address, &out.vid,
                        &out.pid) == 5) {
            out.form = IdForm::BusPortAddress;
        } else if (std::sscanf(id, "ob-%hhu-%hhu-%04hx-%04hx", &out.bus, &out.address, &out.vid, &out.pid) ==
                   4) {
            out.form = IdForm::BusAddress;
        } else {
            return ZECAM_E_INVALIDARG;
        }
        return (out.vid && out.pid) ? ZECAM_S_OK : ZECAM_E_INVALIDARG;
    }
    // An unknown prefix, "hid-" included, gives a different status from a malformed id of a known
    // kind.
    return ZECAM_E_FAIL;
}

bool Matches(const char* id, const ParsedId& p, libusb_device* dev) {
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(dev, &d) < 0) return false;
    switch (p.form) {
    case IdForm::Path: {
        char own[1024];
        // The device's own id is rebuilt and compared as text, so the given id must be spelled
        // exactly as MakeDeviceId writes it, with lower-case hex digits and the full port path.
        MakeDeviceId(own, sizeof own, dev, d.idVendor, d.idProduct, "usb");
        return std::strcmp(own, id) == 0;
    }
    case IdForm::BusPortAddress:
        return libusb_get_bus_number(dev) == p.bus && libusb_get_port_number(dev) == p.port &&
               libusb_get_device_address(dev) == p.address && d.idVendor == p.vid && d.idProduct == p.pid;
    case IdForm::BusAddress:
        return libusb_get_bus_number(dev) == p.bus && libusb_get_device_address(dev) == p.address &&
               d.idVendor == p.vid && d.idProduct == p.pid;
    }
    return false;
}

} // namespace

void MakeDeviceId(char* buffer, size_t size, libusb_device* device, uint16_t vendorId, uint16_t productId,
                  const char* kind) {
    if (!buffer || size == 0) return;
    // Kind, ids, bus and then the ports from the root down: a device on bus 1 behind port 2 of the
    // root hub and port 4 of the next hub becomes "usb-1234-abcd-1-2-4".
    int n = std::snprintf(buffer, size, "%s-%04x-%04x-%hhu", kind, vendorId, productId,
                          libusb_get_bus_number(device));
    uint8_t ports[8];
    int count = libusb_get_port_numbers(device, ports, sizeof ports);
    // snprintf returns the length it wanted, so n can exceed size when the text is cut; the test
    // then ends the loop before size - n could wrap. A negative count, libusb's error, adds no
    // ports.
    for (int i = 0; i < count && n >= 0 && static_cast<size_t>(n) < size; ++i)
        n += std::snprintf(buffer + n, size - n, "-%d", ports[i]);
}

// On success the caller owns both the handle and the context, and must close the handle before it
// exits the context. On failure both are null and there is nothing to release.
HRESULT UsbOpen(const char* id, libusb_context** context, libusb_device_handle** handle, uint16_t* vendorId,
                uint16_t* productId) {
    static const char* const tag = "UsbOpen";
    *context = nullptr;
    *handle = nullptr;
    ParsedId parsed;
    HRESULT hr = id ? ParseId(id, parsed) : ZECAM_E_INVALIDARG;
    if (hr < 0) {
        ZLOG_E("%s: hr = 0x%08x", tag, static_cast<unsigned>(hr));
        return hr;
    }
    int r = libusb_init(context);
    if (r < 0) {
        ZLOG_E("%s: libusb_init, err = %d", tag, r);
        *context = nullptr;
        return UsbErrorToHresult(r);
    }
    // Stays in place when no device matches or the list cannot be read.
    hr = ZECAM_E_INVALIDARG; // no such device
    libusb_device** list = nullptr;
    ssize_t n = libusb_get_device_list(*context, &list);
    for (ssize_t i = 0; i < n; ++i) {
        if (!Matches(id, parsed, list[i])) continue;
        r = libusb_open(list[i], handle);
        if (r < 0) {
            ZLOG_E("%s: libusb_open, err = %d", tag, r);
            *handle = nullptr;
            hr = UsbErrorToHresult(r);
        } else {
            ZLOG_D("%s: libusb_open, ok", tag);
            libusb_device_descriptor d{};
            libusb_get_device_descriptor(list[i], &d);
            // Set as soon as the device opens, so both may be filled even when the claim below
            // fails.
            if (vendorId) *vendorId = d.idVendor;
            if (productId) *productId = d.idProduct;
            hr = ZECAM_S_OK;
        }
        // The first match decides: if it cannot be opened, no other device is tried.
        break;
    }
    // Drops the list's references to the devices; an open handle keeps its own, so the device
    // stays valid.
    if (n > 0) libusb_free_device_list(list, 1);

    if (*handle) {
        // Has to come before the claim, because libusb detaches a kernel driver while claiming the
        // interface.
        libusb_set_auto_detach_kernel_driver(*handle, 1);
        r = libusb_claim_interface(*handle, 0);
        // This error is reported as access denied; the configuration is read only for the log.
        if (r == LIBUSB_ERROR_INVALID_PARAM) {
            int cfg = -1;
            libusb_get_configuration(*handle, &cfg);
            ZLOG_E("%s: cfg = %d, USB device may be blocked as untrusted due to security settings", tag, cfg);
            hr = ZECAM_E_ACCESSDENIED;
        } else if (r < 0) {
            ZLOG_E("%s: libusb_claim_interface, err = %d", tag, r);
            hr = UsbErrorToHresult(r);
        } else {
            ZLOG_D("%s: libusb_claim_interface, ok", tag);
        }
    }
    ZLOG_D("%s: hr = 0x%08x", tag, static_cast<unsigned>(hr));
    if (hr < 0) {
        if (*handle) libusb_close(*handle);
        *handle = nullptr;
        libusb_exit(*context);
        *context = nullptr;
    }
    return hr;
}

HRESULT UsbEnable(const char* id, unsigned enable) {
    static const char* const tag = "UsbEnable";
    static const char* const findTag = "UsbFindHub";
    if (!id) return ZECAM_E_INVALIDARG;
    ZLOG_D("%s: %s, enable = %d", tag, id, static_cast<int>(enable));

    // The bus number, then up to 16 port numbers separated by "-".
    const char* p = id;
    // Skips kind, vendor and product, so "usb-1234-abcd-1-2-4" is read from "1-2-4". An id without
    // these prefixes is read as a bare path from its start.
    if ((StartsWith(id, "usb-") || StartsWith(id, "hid-")) && std::strlen(id) >= kIdPrefixLength)
        p = id + kIdPrefixLength;
    char* end = nullptr;
    unsigned long bus = std::strtoul(p, &end, 10);
    bool haveBus = end != p && bus <= 255;
    uint8_t ports[kMaxPorts];
    int portCount = 0;
    while (haveBus && *end == '-' && portCount < kMaxPorts) {
        const char* start = end + 1;
        unsigned long port = std::strtoul(start, &end, 10);
        if (end == start || port > 255) break;
        ports[portCount++] = static_cast<uint8_t>(port);
    }

    libusb_context* ctx = nullptr;
    int r = libusb_init(&ctx);
    if (r < 0) {
        ZLOG_E("%s: libusb_init, err = %d", tag, r);
        return UsbErrorToHresult(r);
    }
    // Also covers an unusable bus number, since the loop above collects no ports without one.
    if (portCount == 0) {
        ZLOG_E("%s: bad path, %s", tag, id);
        libusb_exit(ctx);
        return ZECAM_E_INVALIDARG;
    }

    ZLOG_D("%s: %s", findTag, id);
    HRESULT hr = ZECAM_E_INVALIDARG;
    libusb_device* hub = nullptr;
    libusb_device** list = nullptr;
    ssize_t n = libusb_get_device_list(ctx, &list);
    for (ssize_t i = 0; i < n && !hub; ++i) {
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(list[i], &d) < 0 || d.bDeviceClass != LIBUSB_CLASS_HUB) continue;
        if (libusb_get_bus_number(list[i]) != bus) continue;
        uint8_t own[kMaxPorts];
        int ownCount = libusb_get_port_numbers(list[i], own, sizeof own);
        // The hub has the device's path without its last port: for ports 2 and 4 it is the hub at
        // path 2. For a single port the path is empty, which is the root hub of that bus. An error
        // count is negative and never matches.
        if (ownCount == portCount - 1 && std::memcmp(own, ports, ownCount) == 0) hub = list[i];
    }
    if (!hub) {
        ZLOG_E("%s: not found", findTag);
    } else {
        ZLOG_D("%s: ok", findTag);
        libusb_device_handle* h = nullptr;
        // hub is borrowed from the list, so the list may be freed only after this open.
        r = libusb_open(hub, &h);
        if (r < 0) {
            ZLOG_E("%s: libusb_open, err = %d", tag, r);
            hr = UsbErrorToHresult(r);
        } else {
            // Hub class request to the port: SET_FEATURE powers it, CLEAR_FEATURE cuts it.
            r = libusb_control_transfer(h, LIBUSB_REQUEST_TYPE_CLASS | LIBUSB_RECIPIENT_OTHER,
                                        enable ? LIBUSB_REQUEST_SET_FEATURE : LIBUSB_REQUEST_CLEAR_FEATURE,
                                        8 /* PORT_POWER */, ports[portCount - 1], nullptr, 0, 1000);
            ZLOG_D("%s: ret = %d", tag, r);
            libusb_close(h);
            hr = UsbErrorToHresult(r);
        }
    }
    if (n > 0) libusb_free_device_list(list, 1);
    libusb_exit(ctx);
    if (hr < 0) return hr;
    // Reached only when the request succeeded; the caller is held until the port has had time to
    // take the change.
    SleepMs(enable ? 800 : 200);
    ZLOG_D("%s: ok", tag);
    return ZECAM_S_OK;
}

HRESULT UsbReset(const char* id) {
    static const char* const tag = "UsbReset";
    ZLOG_D("%s: %s", tag, id ? id : "");
    libusb_context* ctx = nullptr;
    libusb_device_handle* h = nullptr;
    // Also deals with a null or malformed id. It yields a handle and a context together or
    // neither.
    HRESULT hr = UsbOpen(id, &ctx, &h, nullptr, nullptr);
    if (hr < 0) ZLOG_E("%s: usb open, hr = 0x%08x", tag, static_cast<unsigned>(hr));
    if (h) {
        int r = libusb_reset_device(h);
        ZLOG_D("%s: libusb_reset_device, err = %d", tag, r);
        libusb_close(h);
        // The result of the reset replaces that of the open, so a failed reset is what the caller
        // sees.
        hr = UsbErrorToHresult(r);
    }
    if (ctx) libusb_exit(ctx);
    if (hr >= 0) {
        SleepMs(1200);
        // Success is reported as ZECAM_S_FALSE, not ZECAM_S_OK, after a wait for the device to
        // come back; callers must test for a negative status.
        hr = ZECAM_S_FALSE;
    }
    ZLOG_D("%s: hr = 0x%08x", tag, static_cast<unsigned>(hr));
    return hr;
}

} // namespace zecam
