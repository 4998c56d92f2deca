/*
 * Builds the list of USB devices from sysfs attributes and watches a netlink socket for the
 * kernel's device events. devices() walks the tree afresh on each call and caches nothing, while
 * the socket is opened once in the constructor and shared by changeFd() and readChanges(). A
 * caller waits on the descriptor, calls readChanges() to empty it, and lists the devices again
 * when that returns true.
 */
#include "usbdevicesource.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool readLine(const fs::path& path, std::string* out) {
    std::ifstream in(path);
    if (!in) return false;
    std::getline(in, *out);
    return true;
}

// A sysfs attribute of four hexadecimal digits ("0547\n"); -1 when missing or not a number.
long readId(const fs::path& path) {
    std::string text;
    if (!readLine(path, &text)) return -1;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 16);
    // No digit read leaves end at the start. The upper bound keeps the later cast to uint16_t
    // lossless: "0547" gives 0x0547, 1351 in decimal.
    return end == text.c_str() || v < 0 || v > 0xFFFF ? -1 : v;
}

class SystemUsbDeviceSource : public UsbDeviceSource {
public:
    explicit SystemUsbDeviceSource(std::string root) : root_(std::move(root)) {
        // Non-blocking, because readChanges() reads until recv has nothing more to give.
        fd_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
        if (fd_ < 0) return;
        sockaddr_nl addr{};
        addr.nl_family = AF_NETLINK;
        addr.nl_groups = 1; // the kernel's own events
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
            ::close(fd_);
            // Without a bound socket changeFd() reports -1, while devices() still works.
            fd_ = -1;
        }
    }
    ~SystemUsbDeviceSource() override {
        if (fd_ >= 0) ::close(fd_);
    }
    std::vector<UsbDeviceInfo> devices() override { return listSysfsUsbDevices(root_); }
    int changeFd() override { return fd_; }
    bool readChanges() override {
        bool usb = false;
        char buf[4096];
        for (;;) {
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) break;
            // The loop goes on after a match: events left in the socket would keep the descriptor
            // readable.
            if (ueventIsUsbDevice(buf, size_t(n))) usb = true;
        }
        return usb;
    }

private:
    std::string root_;
    int fd_ = -1;
};

} // namespace

std::vector<UsbDeviceInfo> listSysfsUsbDevices(const std::string& sysfsRoot) {
    std::vector<std::pair<std::string, UsbDeviceInfo>> found;
    std::error_code ec;
    // With ec a missing directory gives an empty range instead of an exception.
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(sysfsRoot) / "bus/usb/devices", ec)) {
        std::string name = e.path().filename().string();
        if (name.find(':') != std::string::npos) continue; // an interface, not a device
        long vendor = readId(e.path() / "idVendor");
        long product = readId(e.path() / "idProduct");
        if (vendor < 0 || product < 0) continue;
        UsbDeviceInfo info;
        info.vendor = uint16_t(vendor);
        info.product = uint16_t(product);
        // The result is ignored: a device without this attribute is still listed, with an empty
        // name.
        readLine(e.path() / "product", &info.name);
        found.emplace_back(name, info);
    }
    // Names compare as text, so "1-10" comes before "1-2"; the order is stable but not numeric.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<UsbDeviceInfo> out;
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

bool ueventIsUsbDevice(const char* event, size_t size) {
    static const char kUsbDevice[] = "DEVTYPE=usb_device";
    for (size_t i = 0; i < size;) {
        // The bound lets the last text end without a NUL. Length and bytes must both match, so a
        // longer text with the same beginning does not count.
        const size_t n = strnlen(event + i, size - i);
        if (n == sizeof kUsbDevice - 1 && std::memcmp(event + i, kUsbDevice, n) == 0) return true;
        i += n + 1;
    }
    return false;
}

std::unique_ptr<UsbDeviceSource> UsbDeviceSource::system(const std::string& sysfsRoot) {
    return std::make_unique<SystemUsbDeviceSource>(sysfsRoot);
}
