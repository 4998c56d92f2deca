#pragma once
// A sysfs tree in a folder of its own for simulated UVC cameras: the USB device (ids, product name,
// descriptors) under devices/ and bus/usb/devices/, its video node under class/video4linux/ linked to
// the device's video-control interface. The folder is removed with the object.
#include <cstdint>
#include <string>

class UvcSimSysfs {
public:
    // A new, empty tree in a fresh folder under the system's temporary folder.
    UvcSimSysfs();
    ~UvcSimSysfs();
    UvcSimSysfs(const UvcSimSysfs&) = delete;
    UvcSimSysfs& operator=(const UvcSimSysfs&) = delete;

    const std::string& root() const { return root_; }
    // A camera at USB port (e.g. "1-1") with its video node (e.g. "video0"); video-control interface
    // ifnum with camera terminal 1, processing unit 2 and extension units 3 and 4.
    void addCamera(const std::string& node, const std::string& port, uint16_t vid, uint16_t pid,
                   const std::string& product, uint8_t ifnum = 0);
    // A USB device that is no camera.
    void addDevice(const std::string& port, uint16_t vid, uint16_t pid, const std::string& product);
    // The device leaves: its entries are removed.
    void removeDevice(const std::string& port);

private:
    std::string root_;
};
