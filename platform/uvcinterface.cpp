/*
 * Carries UVC class requests to a camera through its V4L2 device node. The static finders lead
 * from a node name or a device id to the USB device's sysfs folder, and cut the video-control
 * descriptors out of its raw descriptor file. controlRequest() checks a request and looks its unit
 * up in those descriptors: camera terminals and processing units go through a table to V4L2
 * controls, other units to the driver's raw query. Calling open() first is optional, since a
 * request opens the node for itself when none is held. Errors come back as negative errno values.
 */
#include "uvcinterface.h"

#include "v4l2io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>

namespace fs = std::filesystem;

namespace {

constexpr uint8_t kCsInterface = 0x24;
constexpr uint8_t kInterfaceDescriptor = 4;
constexpr uint8_t kClassVideo = 14;
constexpr uint8_t kSubclassVideoControl = 1;
constexpr uint8_t kTypeSet = 0x21; // host to device, class, interface
constexpr uint8_t kTypeGet = 0xA1; // device to host, class, interface

// One V4L2 control carrying bits [offset, offset + bits) of a UVC control's little-endian value.
struct V4l2Field {
    uint32_t cid;
    uint8_t offset;
    uint8_t bits;
    bool isSigned;
};

// The V4L2 controls uvcvideo makes of the camera-terminal and processing-unit selectors that Lumora
// sends, by the class's meaning of each selector: the cameras' own power frequency (processing unit 13)
// and privacy (camera terminal 3) thus travel as automatic white balance and exposure priority, their
// values unchanged. The automatic-exposure mode is a menu: menu index n stands for the UVC mode bit
// kAeModes[n]. Selectors without a V4L2 control here (roll, digital multiplier) cannot be sent.
struct StandardControl {
    uint8_t subtype; // UVC_VC_INPUT_TERMINAL (camera terminal) or UVC_VC_PROCESSING_UNIT
    uint8_t selector;
    // Size of the UVC value in bytes. GET_LEN reports it, and the other requests except GET_INFO
    // must carry exactly this length.
    uint8_t length;
    bool aeModeMenu;
    // An entry that gives one field leaves the second zeroed, and its cid of 0 marks it unused.
    V4l2Field fields[2];
};

// Each subtype and selector pair appears once, as findStandard() takes the first match. Both
// automatic white balance selectors lead to the same V4L2 control, so setting one also changes
// what the other reads.
constexpr StandardControl kStandardControls[] = {
    {UVC_VC_INPUT_TERMINAL, UVC_CT_AE_MODE_CONTROL, 1, true, {{V4L2_CID_EXPOSURE_AUTO, 0, 8, false}}},
    {UVC_VC_INPUT_TERMINAL,
     UVC_CT_AE_PRIORITY_CONTROL,
     1,
     false,
     {{V4L2_CID_EXPOSURE_AUTO_PRIORITY, 0, 8, false}}},
    {UVC_VC_INPUT_TERMINAL,
     UVC_CT_EXPOSURE_TIME_ABSOLUTE_CONTROL,
     4,
     false,
     {{V4L2_CID_EXPOSURE_ABSOLUTE, 0, 32, false}}},
    {UVC_VC_INPUT_TERMINAL,
     UVC_CT_FOCUS_ABSOLUTE_CONTROL,
     2,
     false,
     {{V4L2_CID_FOCUS_ABSOLUTE, 0, 16, false}}},
    {UVC_VC_INPUT_TERMINAL, UVC_CT_ZOOM_ABSOLUTE_CONTROL, 2, false, {{V4L2_CID_ZOOM_ABSOLUTE, 0, 16, false}}},
    {UVC_VC_PROCESSING_UNIT,
     UVC_PU_BACKLIGHT_COMPENSATION_CONTROL,
     2,
     false,
     {{V4L2_CID_BACKLIGHT_COMPENSATION, 0, 16, false}}},
    {UVC_VC_PROCESSING_UNIT, UVC_PU_BRIGHTNESS_CONTROL, 2, false, {{V4L2_CID_BRIGHTNESS, 0, 16, true}}},
    {UVC_VC_PROCESSING_UNIT, UVC_PU_CONTRAST_CONTROL, 2, false, {{V4L2_CID_CONTRAST, 0, 16, false}}},
    {UVC_VC_PROCESSING_UNIT, UVC_PU_GAIN_CONTROL, 2, false, {{V4L2_CID_GAIN, 0, 16, false}}},
    {UVC_VC_PROCESSING_UNIT, UVC_PU_HUE_CONTROL, 2, false, {{V4L2_CID_HUE, 0, 16, true}}},
    {UVC_VC_PROCESSING_UNIT, UVC_PU_SATURATION_CONTROL, 2, false, {{V4L2_CID_SATURATION, 0, 16, false}}},
    {UVC_VC_PROCESSING_UNIT, UVC_PU_SHARPNESS_CONTROL, 2, false, {{V4L2_CID_SHARPNESS, 0, 16, false}}},
    {UVC_VC_PROCESSING_UNIT, UVC_PU_GAMMA_CONTROL, 2, false, {{V4L2_CID_GAMMA, 0, 16, false}}},
    {UVC_VC_PROCESSING_UNIT,
     UVC_PU_WHITE_BALANCE_TEMPERATURE_CONTROL,
     2,
     false,
     {{V4L2_CID_WHITE_BALANCE_TEMPERATURE, 0, 16, false}}},
    {UVC_VC_PROCESSING_UNIT,
     UVC_PU_WHITE_BALANCE_TEMPERATURE_AUTO_CONTROL,
     1,
     false,
     {{V4L2_CID_AUTO_WHITE_BALANCE, 0, 8, false}}},
    {UVC_VC_PROCESSING_UNIT,
     UVC_PU_WHITE_BALANCE_COMPONENT_CONTROL,
     4,
     false,
     {{V4L2_CID_BLUE_BALANCE, 0, 16, false}, {V4L2_CID_RED_BALANCE, 16, 16, false}}},
    {UVC_VC_PROCESSING_UNIT,
     UVC_PU_WHITE_BALANCE_COMPONENT_AUTO_CONTROL,
     1,
     false,
     {{V4L2_CID_AUTO_WHITE_BALANCE, 0, 8, false}}},
};

// UVC automatic-exposure mode bits by V4L2 menu index: automatic, manual, shutter priority, aperture
// priority.
constexpr uint8_t kAeModes[] = {2, 1, 4, 8};

// The pointer is into the constant table and stays valid; null means that the selector has no V4L2
// control.
const StandardControl* findStandard(int subtype, uint8_t selector) {
    for (const StandardControl& c : kStandardControls)
        if (c.subtype == subtype && c.selector == selector) return &c;
    return nullptr;
}

int fieldCount(const StandardControl& c) {
    return c.fields[1].cid ? 2 : 1;
}

void pack(uint8_t* data, const V4l2Field& f, int32_t value) {
    // Works in whole bytes, so offset and bits must be multiples of 8. A value of -2 in a 16-bit
    // field is stored as FE FF; a field at offset 16 starts at data[2].
    for (int i = 0; i < f.bits / 8; ++i) data[f.offset / 8 + i] = uint8_t(uint32_t(value) >> (8 * i));
}

int32_t unpack(const uint8_t* data, const V4l2Field& f) {
    uint32_t v = 0;
    for (int i = 0; i < f.bits / 8; ++i) v |= uint32_t(data[f.offset / 8 + i]) << (8 * i);
    // Extends the sign: bytes FE FF read as 0x0000FFFE, bit 15 is set, and the upper half is
    // filled to give -2. The test for fewer than 32 bits is needed because a shift by the full
    // width is undefined.
    if (f.isSigned && f.bits < 32 && (v & (1u << (f.bits - 1)))) v |= ~0u << f.bits;
    return int32_t(v);
}

bool readFile(const fs::path& path, std::string* out) {
    // Binary and read to the end, because the descriptors file holds NULs and newline bytes as
    // data.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// A sysfs attribute holding a hexadecimal number ("046d\n"); -1 when unreadable.
long readHex(const fs::path& path) {
    std::string text;
    if (!readFile(path, &text)) return -1;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 16);
    // strtol stops at the newline. The -1 can never equal a vendor or product number, so an
    // unreadable attribute simply does not match in deviceNodesForId().
    return end == text.c_str() ? -1 : v;
}

// The USB device folder of a video device in sysfs: its "device" link names the interface the driver
// is bound to, whose parent is the device.
fs::path usbDeviceOf(const fs::path& classEntry) {
    std::error_code ec;
    // The link has to be resolved before the parent is taken: a target ending in "1-2/1-2:1.0"
    // gives the device folder "1-2", while the parent of the unresolved path is only the class
    // entry.
    fs::path iface = fs::canonical(classEntry / "device", ec);
    if (ec) return {};
    return iface.parent_path();
}

} // namespace

UvcInterface::UvcInterface(V4l2Io& io, std::string deviceNode, uint8_t interfaceNumber,
                           std::vector<uint8_t> descriptors)
    : io_(io), deviceNode_(std::move(deviceNode)), interfaceNumber_(interfaceNumber),
      descriptors_(std::move(descriptors)) {}

UvcInterface::~UvcInterface() {
    close();
}

bool UvcInterface::findVideoControl(const uint8_t* data, size_t size, uint8_t* interfaceNumber,
                                    std::vector<uint8_t>* descriptors) {
    bool found = false;
    size_t pos = 0;
    while (pos + 2 <= size) {
        size_t len = data[pos];
        if (len < 2 || pos + len > size) break; // a broken descriptor ends the walk
        const uint8_t* d = data + pos;
        if (d[1] == kInterfaceDescriptor) {
            // The next interface descriptor, an alternate setting included, ends the block that
            // belongs to video control. Descriptors ahead of the matching interface are never
            // collected.
            if (found) break;
            // The length test comes first so that the fields up to d[6] lie within this
            // descriptor. d[3] is the alternate setting.
            if (len >= 9 && d[3] == 0 && d[5] == kClassVideo && d[6] == kSubclassVideoControl) {
                found = true;
                *interfaceNumber = d[2];
                // The outputs are touched only once a match is found, so a false result leaves
                // them as they were.
                descriptors->clear();
            }
        } else if (found) {
            descriptors->insert(descriptors->end(), d, d + len);
        }
        pos += len;
    }
    return found;
}

std::unique_ptr<UvcInterface> UvcInterface::forDeviceNode(const std::string& deviceNode, V4l2Io& io,
                                                          const std::string& sysfsRoot) {
    // Only the last part of the node's path counts: "/dev/video2" leads to
    // class/video4linux/video2.
    fs::path entry = fs::path(sysfsRoot) / "class" / "video4linux" / fs::path(deviceNode).filename();
    fs::path device = usbDeviceOf(entry);
    std::string raw;
    if (device.empty() || !readFile(device / "descriptors", &raw)) return nullptr;
    uint8_t number = 0;
    std::vector<uint8_t> descriptors;
    if (!findVideoControl(reinterpret_cast<const uint8_t*>(raw.data()), raw.size(), &number, &descriptors))
        return nullptr;
    return std::make_unique<UvcInterface>(io, deviceNode, number, std::move(descriptors));
}

std::vector<std::string> UvcInterface::deviceNodesForId(uint32_t id, const std::string& sysfsRoot) {
    fs::path dir = fs::path(sysfsRoot) / "class" / "video4linux";
    std::vector<std::pair<long, std::string>> nodes;
    std::error_code ec;
    // With ec a missing class folder gives an empty list instead of an exception.
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        std::string name = e.path().filename().string();
        if (name.rfind("video", 0) != 0) continue;
        char* end = nullptr;
        long n = std::strtol(name.c_str() + 5, &end, 10);
        // The rest of the name must be digits to its end, so "video2" is taken and "video2x" or
        // plain "video" is not.
        if (end != name.c_str() + 5 && *end == 0) nodes.emplace_back(n, name);
    }
    // Sorted by number, so video2 comes before video10, which a sort by name would reverse.
    std::sort(nodes.begin(), nodes.end());
    std::vector<std::string> out;
    for (const auto& node : nodes) {
        fs::path device = usbDeviceOf(dir / node.second);
        if (device.empty()) continue;
        // The id holds the vendor in its upper 16 bits and the product in the lower: 0x12345678
        // looks for vendor 1234 and product 5678.
        if (readHex(device / "idVendor") == long(id >> 16) &&
            readHex(device / "idProduct") == long(id & 0xFFFF))
            out.push_back("/dev/" + node.second);
    }
    return out;
}

std::unique_ptr<UvcInterface> UvcInterface::forDeviceId(uint32_t id, V4l2Io& io,
                                                        const std::string& sysfsRoot) {
    std::vector<std::string> nodes = deviceNodesForId(id, sysfsRoot);
    // Several nodes can belong to one camera; the one with the lowest number is used.
    return nodes.empty() ? nullptr : forDeviceNode(nodes.front(), io, sysfsRoot);
}

int UvcInterface::open() {
    // A repeated call keeps the descriptor already held, so one close() undoes any number of
    // open() calls.
    if (fd_ >= 0) return 0;
    int fd = io_.open(deviceNode_.c_str(), O_RDWR);
    if (fd < 0) return fd;
    fd_ = fd;
    return 0;
}

void UvcInterface::close() {
    if (fd_ < 0) return;
    io_.close(fd_);
    // Makes a second close() harmless, the destructor's included, and sends later requests back to
    // opening the node themselves.
    fd_ = -1;
}

int UvcInterface::unitSubtype(uint8_t unit) const {
    // Four bytes must remain because d[3], the unit's id, is read below.
    for (size_t pos = 0; pos + 4 <= descriptors_.size(); pos += descriptors_[pos]) {
        const uint8_t* d = &descriptors_[pos];
        // A length of 0 would keep pos where it is and loop forever.
        if (d[0] < 2) break;
        // The range leaves out the interface header, whose byte 3 is part of a version number and
        // could pass for a unit id.
        if (d[0] >= 4 && d[1] == kCsInterface && d[2] >= UVC_VC_INPUT_TERMINAL &&
            d[2] <= UVC_VC_EXTENSION_UNIT && d[3] == unit)
            return d[2];
    }
    // 0 is no descriptor subtype in that range, so controlRequest() sends an unknown unit down the
    // raw query path.
    return 0;
}

int UvcInterface::controlRequest(UvcDeviceRequest& request) {
    // Cleared before any check, so that every failure reports no bytes transferred.
    request.wLenDone = 0;
    const uint8_t code = request.bRequest;
    const bool set = code == UVC_SET_CUR;
    // The GET codes from GET_CUR to GET_DEF are consecutive, so two comparisons cover them all.
    if (!set && (code < UVC_GET_CUR || code > UVC_GET_DEF)) return -EINVAL;
    if (request.bmRequestType != (set ? kTypeSet : kTypeGet)) return -EINVAL;
    // The low byte of wIndex is the interface and the high byte the unit; the high byte of wValue
    // is the selector. On interface 0, wIndex 0x0300 with wValue 0x0200 addresses selector 2 of
    // unit 3.
    if ((request.wIndex & 0xFF) != interfaceNumber_ || (request.wValue & 0xFF) != 0) return -EINVAL;
    if (request.wLength == 0 || !request.pData) return -EINVAL;
    const uint8_t unit = uint8_t(request.wIndex >> 8);
    const uint8_t selector = uint8_t(request.wValue >> 8);

    int fd = fd_;
    if (fd < 0) {
        fd = io_.open(deviceNode_.c_str(), O_RDWR);
        if (fd < 0) return fd;
    }
    int rc;
    const int subtype = unitSubtype(unit);
    if (subtype == UVC_VC_INPUT_TERMINAL || subtype == UVC_VC_PROCESSING_UNIT) {
        rc = standardRequest(fd, subtype, selector, request);
    } else {
        // The driver works directly on the caller's buffer: a GET leaves its answer in pData, with
        // no copy made here.
        uvc_xu_control_query query{};
        query.unit = unit;
        query.selector = selector;
        query.query = code;
        query.size = request.wLength;
        query.data = static_cast<uint8_t*>(request.pData);
        rc = io_.ioctl(fd, UVCIOC_CTRL_QUERY, &query);
    }
    // The two differ only when the node was opened for this request. It is closed before rc is
    // looked at, so a failed request does not leak it.
    if (fd != fd_) io_.close(fd);
    if (rc < 0) return rc;
    request.wLenDone = request.wLength;
    return 0;
}

int UvcInterface::standardRequest(int fd, int subtype, uint8_t selector, UvcDeviceRequest& request) {
    const StandardControl* c = findStandard(subtype, selector);
    if (!c) return -ENOENT;
    uint8_t* data = static_cast<uint8_t*>(request.pData);
    const uint8_t code = request.bRequest;
    // Answered from the table without asking the device. The length travels as two little-endian
    // bytes, and the high one is 0 because no entry is longer than 4.
    if (code == UVC_GET_LEN) {
        if (request.wLength != 2) return -EINVAL;
        data[0] = c->length;
        data[1] = 0;
        return 0;
    }
    // This keeps pack(), unpack() and the write of data[0] within the caller's buffer, as the
    // fields of an entry end within its length.
    if (request.wLength != (code == UVC_GET_INFO ? 1 : c->length)) return -EINVAL;

    if (code == UVC_SET_CUR) {
        for (int i = 0; i < fieldCount(*c); ++i) {
            v4l2_control ctrl{};
            ctrl.id = c->fields[i].cid;
            // A white balance component value with bytes 00 01 00 02 becomes two calls: blue
            // 0x0100 first, then red 0x0200.
            ctrl.value = unpack(data, c->fields[i]);
            if (c->aeModeMenu) {
                // Turns the UVC mode bit into its menu index: 8 is found at index 3, 2 at index 0.
                // A combination of bits such as 3 is not found.
                const uint8_t* m = std::find(std::begin(kAeModes), std::end(kAeModes), uint8_t(ctrl.value));
                if (m == std::end(kAeModes)) return -EPIPE; // the camera stalls a mode it does not know
                ctrl.value = int32_t(m - std::begin(kAeModes));
            }
            if (int rc = io_.ioctl(fd, VIDIOC_S_CTRL, &ctrl); rc < 0) return rc;
        }
        return 0;
    }
    if (code == UVC_GET_CUR) {
        std::memset(data, 0, request.wLength);
        for (int i = 0; i < fieldCount(*c); ++i) {
            v4l2_control ctrl{};
            ctrl.id = c->fields[i].cid;
            if (int rc = io_.ioctl(fd, VIDIOC_G_CTRL, &ctrl); rc < 0) return rc;
            int32_t v = ctrl.value;
            if (c->aeModeMenu) {
                // The driver's index is checked before it is used on the table; index 3 gives mode
                // bit 8.
                if (v < 0 || v >= int32_t(std::size(kAeModes))) return -EIO;
                v = kAeModes[v];
            }
            pack(data, c->fields[i], v);
        }
        return 0;
    }
    std::memset(data, 0, request.wLength);
    for (int i = 0; i < fieldCount(*c); ++i) {
        v4l2_queryctrl q{};
        q.id = c->fields[i].cid;
        // One query returns limits, step, default and flags together, so it serves all the
        // remaining GET codes.
        if (int rc = io_.ioctl(fd, VIDIOC_QUERYCTRL, &q); rc < 0) return rc;
        if (code == UVC_GET_INFO) {
            uint8_t info = 0;
            if (!(q.flags & V4L2_CTRL_FLAG_WRITE_ONLY)) info |= 0x01; // GET supported
            if (!(q.flags & V4L2_CTRL_FLAG_READ_ONLY)) info |= 0x02;  // SET supported
            if (q.flags & V4L2_CTRL_FLAG_INACTIVE) info |= 0x04;      // disabled by an automatic mode
            if (q.flags & V4L2_CTRL_FLAG_VOLATILE) info |= 0x08;      // changes by itself
            data[0] = info;
            // The answer is a single byte, so for a control of two fields the flags of the first
            // stand for both.
            return 0;
        }
        int32_t v;
        if (c->aeModeMenu) {
            // The mode has no minimum or maximum; its resolution is the set of modes it supports.
            if (code == UVC_GET_DEF) {
                if (q.default_value < 0 || q.default_value >= int32_t(std::size(kAeModes))) return -EIO;
                v = kAeModes[q.default_value];
            } else if (code == UVC_GET_RES) {
                v = 0;
                // Bounded by the table at both ends. A menu from 0 to 3 gives 2 | 1 | 4 | 8 = 15,
                // one from 0 to 1 gives 3.
                for (int32_t n = std::max(q.minimum, 0); n <= q.maximum && n < int32_t(std::size(kAeModes));
                     ++n)
                    v |= kAeModes[n];
            } else {
                // Only GET_MIN and GET_MAX get here; they fail with the same code as an unknown
                // mode in SET_CUR.
                return -EPIPE;
            }
        } else {
            // GET_CUR, GET_LEN and GET_INFO have returned by now, so the last branch is GET_DEF.
            v = code == UVC_GET_MIN   ? q.minimum
                : code == UVC_GET_MAX ? q.maximum
                : code == UVC_GET_RES ? q.step
                                      : q.default_value;
        }
        pack(data, c->fields[i], v);
    }
    return 0;
}
