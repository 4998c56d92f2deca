// A program that knows nothing of the simulator: it lists the vendor's USB devices through libusb (or
// its HID devices through hidapi) and talks to the first camera. Exit 0 when it finds what it was told.
//   zecam_sim_probe usb COUNT [SERIAL]   |   zecam_sim_probe hid COUNT
#include "../../sdk/support/waitscale.h"

#include <hidapi/hidapi.h>
#include <libusb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 3) return 100;
    const int want = std::atoi(argv[2]);
    int found = 0;
    if (std::strcmp(argv[1], "hid") == 0) {
        hid_init();
        hid_device_info* all = hid_enumerate(0x0547, 0);
        for (hid_device_info* d = all; d; d = d->next) ++found;
        hid_free_enumeration(all);
        hid_exit();
        std::printf("probe: %d HID devices\n", found);
        return found == want ? 0 : 1;
    }
    libusb_context* ctx = nullptr;
    if (libusb_init(&ctx) < 0) return 101;
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(ctx, &list);
    bool serialSeen = argc < 4;
    bool talked = false;
    for (ssize_t i = 0; i < n; ++i) {
        libusb_device_descriptor d{};
        libusb_get_device_descriptor(list[i], &d);
        if (d.idVendor != 0x0547) continue;
        ++found;
        libusb_device_handle* h = nullptr;
        if (libusb_open(list[i], &h) < 0) continue;
        unsigned char text[64] = {};
        if (libusb_get_string_descriptor_ascii(h, d.iSerialNumber, text, sizeof text) > 0 && argc >= 4 &&
            std::strcmp(reinterpret_cast<char*>(text), argv[3]) == 0)
            serialSeen = true;
        // A vendor request the camera knows: the EEPROM size. The simulator answers from another process;
        // 1 s a wait-scale bounds only an answer that never comes.
        unsigned char size[2];
        if (!talked &&
            libusb_control_transfer(h, 0xC0, 0x2B, 0, 0, size, sizeof size, 1000 * zecam_wait_scale()) == 2)
            talked = true;
        libusb_close(h);
    }
    if (n > 0) libusb_free_device_list(list, 1);
    libusb_exit(ctx);
    std::printf("probe: %d cameras, serial %s, request %s\n", found, serialSeen ? "seen" : "missing",
                talked ? "answered" : "unanswered");
    return found == want && serialSeen && (want == 0 || talked) ? 0 : 1;
}
