/*
 * Builds real folders, files and symlinks on disk, so code that reads sysfs can be pointed at
 * root(). A device's files live under devices/usb1 in a folder named after its port; the bus and
 * class entries lead there by symlink, and removeDevice follows those links back to find a
 * camera's nodes.
 */
#include "sim/uvc/uvcsimsysfs.h"

#include "sim/uvc/uvcsimcamera.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {
// Pads to four lowercase digits and ends the line: 0x2f gives "002f" and a newline.
std::string hex4(uint16_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x\n", v);
    return text;
}
} // namespace

UvcSimSysfs::UvcSimSysfs() {
    // mkdtemp overwrites the six X's in place, so pattern then holds the created folder's name.
    std::string pattern = (fs::temp_directory_path() / "uvcsysfs-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder for the sysfs tree");
    root_ = pattern;
    fs::create_directories(fs::path(root_) / "class/video4linux");
    fs::create_directories(fs::path(root_) / "bus/usb/devices");
}

UvcSimSysfs::~UvcSimSysfs() {
    std::error_code ec;
    fs::remove_all(root_, ec);
}

void UvcSimSysfs::addDevice(const std::string& port, uint16_t vid, uint16_t pid, const std::string& product) {
    const fs::path dev = fs::path(root_) / "devices/usb1" / port;
    fs::create_directories(dev);
    std::ofstream(dev / "idVendor") << hex4(vid);
    std::ofstream(dev / "idProduct") << hex4(pid);
    if (!product.empty()) std::ofstream(dev / "product") << product << "\n";
    // Throws if the link already exists, so a port must be removed before it is added again.
    fs::create_directory_symlink(dev, fs::path(root_) / "bus/usb/devices" / port);
}

void UvcSimSysfs::addCamera(const std::string& node, const std::string& port, uint16_t vid, uint16_t pid,
                            const std::string& product, uint8_t ifnum) {
    addDevice(port, vid, pid, product);
    const fs::path dev = fs::path(root_) / "devices/usb1" / port;
    // Port "1-1" with ifnum 0 gives "1-1:1.0".
    const fs::path iface = dev / (port + ":1." + std::to_string(ifnum));
    fs::create_directories(iface);
    const std::vector<uint8_t> raw = UvcSimCamera::usbDescriptors(ifnum, 1, 2, {3, 4});
    std::ofstream(dev / "descriptors", std::ios::binary)
        .write(reinterpret_cast<const char*>(raw.data()), raw.size());
    const fs::path entry = fs::path(root_) / "class/video4linux" / node;
    fs::create_directories(entry);
    fs::create_directory_symlink(iface, entry / "device");
}

void UvcSimSysfs::removeDevice(const std::string& port) {
    const fs::path dev = fs::path(root_) / "devices/usb1" / port;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(root_) / "class/video4linux", ec)) {
        fs::path target = fs::read_symlink(e.path() / "device", ec);
        // The link's target is the interface folder, so its parent is the device folder; entries
        // whose link can't be read are skipped.
        if (!ec && target.parent_path() == dev) fs::remove_all(e.path(), ec);
    }
    fs::remove(fs::path(root_) / "bus/usb/devices" / port, ec);
    fs::remove_all(dev, ec);
}
