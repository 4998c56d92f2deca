// A kernel device event as the USB device source receives it on its netlink socket: any bytes (the
// kernel sends "action@path" and KEY=value texts, each ending in a NUL; a forged or cut datagram need
// not). Reading it stays inside the datagram, and it concerns a USB device exactly when one of its
// texts is "DEVTYPE=usb_device".
#include "fuzzcheck.h"

#include "platform/usbdevicesource.h"

#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact allocation, so that any read past the datagram is seen.
    const std::vector<char> event(data, data + size);
    const bool usb = ueventIsUsbDevice(event.data(), event.size());
    bool expected = false;
    const std::string text(event.begin(), event.end());
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\0', at), text.size());
        if (text.compare(at, end - at, "DEVTYPE=usb_device") == 0) expected = true;
        at = end + 1;
    }
    FUZZ_CHECK(usb == expected);
    return 0;
}
