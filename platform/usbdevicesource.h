#pragma once
// The USB devices present on the system and the notice that one arrived or left, the stand-in for the
// platform's USB device registry. The system's source reads sysfs (bus/usb/devices) and listens to the
// kernel's device events on a netlink socket; tests put a source of their own in its place.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct UsbDeviceInfo {
    uint16_t vendor = 0;
    uint16_t product = 0;
    std::string name; // the device's product string; empty when it has none
};

class UsbDeviceSource {
public:
    virtual ~UsbDeviceSource() = default;
    // The devices present, in a stable order (sysfs: by device path).
    virtual std::vector<UsbDeviceInfo> devices() = 0;
    // A descriptor that becomes readable when a device may have arrived or left; -1 when the source
    // has none.
    virtual int changeFd() = 0;
    // Reads what made changeFd readable; true when it concerned a USB device.
    virtual bool readChanges() = 0;

    // The system's devices under sysfsRoot, with the kernel's device events.
    static std::unique_ptr<UsbDeviceSource> system(const std::string& sysfsRoot = "/sys");
};

// The USB devices described under sysfsRoot/bus/usb/devices (interfaces left out), by device path.
std::vector<UsbDeviceInfo> listSysfsUsbDevices(const std::string& sysfsRoot);

// True when a kernel device event of size bytes ("action@path", then KEY=value texts, each ending in
// a NUL; the last one may end with the event) concerns a USB device: one text is "DEVTYPE=usb_device".
bool ueventIsUsbDevice(const char* event, size_t size);
