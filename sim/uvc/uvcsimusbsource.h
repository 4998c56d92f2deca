#pragma once
// A USB device source over a simulated sysfs tree: the devices are those of the tree, and notify()
// makes the source's descriptor readable, as the kernel's event does when a device arrives or leaves.
#include "platform/usbdevicesource.h"

#include <string>

class UvcSimUsbSource : public UsbDeviceSource {
public:
    explicit UvcSimUsbSource(std::string sysfsRoot);
    ~UvcSimUsbSource() override;

    std::vector<UsbDeviceInfo> devices() override { return listSysfsUsbDevices(root_); }
    int changeFd() override { return fds_[0]; }
    bool readChanges() override;
    // A device arrived or left (call after changing the tree).
    void notify();

private:
    std::string root_;
    int fds_[2] = {-1, -1};
};
