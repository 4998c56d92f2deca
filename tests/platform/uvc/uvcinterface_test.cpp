// The video-control interface on Linux: finding it in sysfs, and every request form against the
// in-memory camera (extension units raw, camera terminal and processing unit through V4L2 controls).
#include "platform/uvcinterface.h"
#include "sim/uvc/uvcsimcamera.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <linux/videodev2.h>

namespace fs = std::filesystem;

namespace {

constexpr uint8_t kIf = 2; // video-control interface number
constexpr uint8_t kCt = 1; // camera terminal id
constexpr uint8_t kPu = 3; // processing unit id
constexpr uint8_t kXu = 4; // extension unit id

// Bit 7 is set in the read codes and clear in SET_CUR. send() picks the transfer direction by
// comparing with SET_CUR, so a further write code added here would also need a change there.
constexpr int SET_CUR = 0x01, GET_CUR = 0x81, GET_MIN = 0x82, GET_MAX = 0x83, GET_RES = 0x84, GET_LEN = 0x85,
              GET_INFO = 0x86, GET_DEF = 0x87;

// Hands the descriptors in directly, so the request tests need no sysfs tree. The interface comes
// back closed: a caller that wants the node held open has to call open() itself.
std::unique_ptr<UvcInterface> makeInterface(UvcSimCamera& cam) {
    return std::make_unique<UvcInterface>(cam, "/dev/video0", kIf,
                                          UvcSimCamera::videoControlDescriptors(kCt, kPu, {kXu}));
}

// A request to unit/selector with its buffer; returns the interface's result.
int send(UvcInterface& iface, int code, uint8_t unit, uint8_t selector, std::vector<uint8_t>& data) {
    UvcDeviceRequest r;
    // 0x21 is a class request to an interface with data going to the device, 0xA1 the same with
    // data coming back. The direction must agree with the request code, or the request is refused
    // with -EINVAL.
    r.bmRequestType = code == SET_CUR ? 0x21 : 0xA1;
    r.bRequest = uint8_t(code);
    // The selector belongs in the high byte and the low byte stays zero: selector 5 gives 0x0500,
    // while 0x0501 is refused.
    r.wValue = uint16_t(selector << 8);
    // The unit goes in the high byte and the interface number in the low byte. Shifts bind tighter
    // than the bitwise or, so unit 4 on interface 2 gives 0x0402.
    r.wIndex = uint16_t(unit << 8 | kIf);
    r.wLength = uint16_t(data.size());
    r.pData = data.data();
    const int rc = iface.controlRequest(r);
    // A transfer is all or nothing: success reports the full buffer size and failure reports zero.
    // Checking it here covers each request made through send(), including those that are expected
    // to fail.
    EXPECT_EQ(r.wLenDone, rc == 0 ? data.size() : 0u);
    return rc;
}

TEST(UvcInterfaceDescriptors, FindsTheFirstVideoControlInterfaceAndItsOwnDescriptors) {
    const std::vector<uint8_t> raw = UvcSimCamera::usbDescriptors(kIf, kCt, kPu, {kXu});
    uint8_t number = 0;
    std::vector<uint8_t> descriptors;
    ASSERT_TRUE(UvcInterface::findVideoControl(raw.data(), raw.size(), &number, &descriptors));
    EXPECT_EQ(number, kIf);
    // The class-specific descriptors of the interface and its endpoint, not the audio interface's
    // terminal before it nor the streaming interface after it.
    std::vector<uint8_t> expected = UvcSimCamera::videoControlDescriptors(kCt, kPu, {kXu});
    // The first byte of this endpoint descriptor is its own length, 7. The node lookup test
    // further down adds the same 7 to its expected size.
    for (uint8_t b : {7, 5, 0x83, 3, 16, 0, 6}) expected.push_back(b);
    EXPECT_EQ(descriptors, expected);
}

TEST(UvcInterfaceDescriptors, BrokenDescriptorsEndTheWalk) {
    std::vector<uint8_t> raw = UvcSimCamera::usbDescriptors(kIf, kCt, kPu, {});
    // The walk steps from one descriptor to the next by the length byte, so a zero length would
    // never advance and a length of 9 with 7 bytes left would read past the buffer. The fourth
    // case is well formed, but its interface has subclass 2 (streaming) instead of 1 (control).
    // The last keeps 10 bytes of an 18-byte device descriptor.
    const struct {
        const char* what;
        std::vector<uint8_t> data;
    } cases[] = {
        {"empty", {}},
        {"zero length", {0, 4, 0, 0}},
        {"length past the end", {9, 4, 0, 0, 1, 14, 1}},
        {"no video control", {9, 4, 0, 0, 1, 14, 2, 0, 0, 5, 0x24, 1, 0, 0}},
        {"cut in the device descriptor", std::vector<uint8_t>(raw.begin(), raw.begin() + 10)},
    };
    for (const auto& c : cases) {
        uint8_t number = 0;
        std::vector<uint8_t> descriptors;
        EXPECT_FALSE(UvcInterface::findVideoControl(c.data.data(), c.data.size(), &number, &descriptors))
            << c.what;
    }
    // Cut inside the interface's descriptors: the complete ones before the cut remain.
    uint8_t number = 0;
    std::vector<uint8_t> descriptors;
    // The bytes before the interface's first class-specific descriptor, 65 in all. The sum follows
    // the layout that usbDescriptors() builds and must change with it.
    const size_t vcStart = 18 + 9 + 8 + 9 + 12 + 9;
    // The buffer ends at 65 + 13 + 5 = 83: the first descriptor, 13 bytes long, is whole, and the
    // next has just 5 bytes left. The walk still succeeds, but the partial descriptor is dropped.
    ASSERT_TRUE(UvcInterface::findVideoControl(raw.data(), vcStart + 13 + 5, &number, &descriptors));
    EXPECT_EQ(descriptors.size(), 13u);
}

// A sysfs tree with video nodes, each the video-control interface of a USB device.
class SysfsTree : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's trees.
        // A tree left behind under a reused id is removed before the new one is built.
        root_ = fs::temp_directory_path() / ("uvcsysfs-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "class" / "video4linux");
    }
    void TearDown() override { fs::remove_all(root_); }
    // Builds the two places a lookup has to connect. The node's "device" link leads to the
    // interface directory, such as 1-3/1-3:1.5, while the ids and the raw descriptors lie one
    // level up, in the directory of the USB device.
    void addCamera(const std::string& node, const std::string& port, uint16_t vid, uint16_t pid,
                   uint8_t ifnum) {
        const fs::path dev = root_ / "devices" / "usb1" / port;
        const fs::path iface = dev / (port + ":1." + std::to_string(ifnum));
        // This also creates the device directory above it, and has to come before the writes
        // below: an ofstream does not create directories and would fail without an exception.
        fs::create_directories(iface);
        char text[16];
        // Four hex digits with leading zeros and a newline, as sysfs prints ids. With the
        // terminating null that takes 6 of the 16 bytes.
        std::snprintf(text, sizeof text, "%04x\n", vid);
        std::ofstream(dev / "idVendor") << text;
        std::snprintf(text, sizeof text, "%04x\n", pid);
        std::ofstream(dev / "idProduct") << text;
        const std::vector<uint8_t> raw = UvcSimCamera::usbDescriptors(ifnum, kCt, kPu, {kXu});
        // The stream is a temporary, so it is flushed and closed at the end of the statement and
        // the file is complete before a lookup reads it.
        std::ofstream(dev / "descriptors", std::ios::binary)
            .write(reinterpret_cast<const char*>(raw.data()), raw.size());
        const fs::path entry = root_ / "class" / "video4linux" / node;
        fs::create_directories(entry);
        fs::create_directory_symlink(iface, entry / "device");
    }
    fs::path root_;
    UvcSimCamera cam_;
};

TEST_F(SysfsTree, BindsToTheNodeAndFindsByIdsInNodeOrder) {
    // The nodes are added in neither numeric nor lookup order, and a plain text sort would put
    // video10 before video2, so the expected result needs a comparison by number. The id passed to
    // the lookup holds the vendor in its high half and the product in its low half. video0 has
    // other ids and must be passed over although its number is lowest.
    addCamera("video10", "1-3", 0x1234, 0x5678, 5);
    addCamera("video2", "1-2", 0x1234, 0x5678, 1);
    addCamera("video0", "1-1", 0x1111, 0x2222, 0);

    // Two cameras with the same ids: by id the lowest node wins (video2 before video10); by node each
    // camera is its own.
    auto byId = UvcInterface::forDeviceId(0x12345678, cam_, root_.string());
    ASSERT_TRUE(byId);
    EXPECT_EQ(byId->deviceNode(), "/dev/video2");
    EXPECT_EQ(byId->interfaceNumber(), 1);
    auto byNode = UvcInterface::forDeviceNode("/dev/video10", cam_, root_.string());
    ASSERT_TRUE(byNode);
    EXPECT_EQ(byNode->interfaceNumber(), 5);
    EXPECT_EQ(byNode->descriptors().size(),
              UvcSimCamera::videoControlDescriptors(kCt, kPu, {kXu}).size() + 7);

    // A lookup that finds nothing returns an empty pointer: here the vendor matches but the
    // product does not, then the node has no entry, and last the whole sysfs root is absent.
    EXPECT_FALSE(UvcInterface::forDeviceId(0x12340000, cam_, root_.string()));
    EXPECT_FALSE(UvcInterface::forDeviceNode("/dev/video7", cam_, root_.string()));
    EXPECT_FALSE(UvcInterface::forDeviceId(0x12345678, cam_, (root_ / "nothing").string()));
}

class UvcInterfaceRequests : public testing::Test {
protected:
    void SetUp() override {
        UvcSimCamera::XuControl xu;
        xu.cur = {1, 2, 3};
        xu.min = {4, 5, 6};
        xu.max = {7, 8, 9};
        xu.res = {1, 0, 0};
        xu.def = {0xA, 0xB, 0xC};
        xu.info = 0x03;
        cam_.addXuControl(kXu, 5, xu);
        // The fields are minimum, maximum, step, default, current value and flags. Brightness at
        // -10 and gain at 65526 share the bytes F6 FF, so the two controls tell signed from
        // unsigned handling apart.
        cam_.addV4l2Control(V4L2_CID_BRIGHTNESS, {-64, 64, 1, 0, -10, 0});
        cam_.addV4l2Control(V4L2_CID_GAIN, {0, 65535, 1, 100, 65526, V4L2_CTRL_FLAG_INACTIVE});
        cam_.addV4l2Control(V4L2_CID_BLUE_BALANCE, {0, 4000, 1, 0x0111, 0x0203, 0});
        cam_.addV4l2Control(V4L2_CID_RED_BALANCE, {0, 4000, 1, 0x0222, 0x0405, 0});
        cam_.addV4l2Control(V4L2_CID_EXPOSURE_AUTO, {0, 3, 1, 0, 3, 0}); // aperture priority
        cam_.addV4l2Control(V4L2_CID_EXPOSURE_ABSOLUTE, {1, 10000, 1, 156, 1500, V4L2_CTRL_FLAG_READ_ONLY});
        iface_ = makeInterface(cam_);
    }
    // Requests made through iface_ work on cam_, so cam_ is declared first: members are destroyed
    // in reverse order, and the camera outlives the interface.
    UvcSimCamera cam_;
    std::unique_ptr<UvcInterface> iface_;
};

TEST_F(UvcInterfaceRequests, GetFormsAnswerTheControlsBytes) {
    // Multi-byte values are little-endian: exposure 1500 is 0x05DC and reads DC 05 00 00. The
    // exposure mode is not a plain shift of the menu index, since entry 0 reads as 2, entry 1 as 1
    // and entry 3 as 8. Its GET_RES answer, 0x0F, is the set of supported mode bits. In GET_INFO,
    // bit 0 means GET works, bit 1 SET works and bit 2 disabled by an automatic mode.
    const struct {
        uint8_t unit, selector;
        int code;
        size_t length;
        std::vector<uint8_t> expected;
    } cases[] = {
        // extension unit: raw, through the driver's extension-unit query
        {kXu, 5, GET_CUR, 3, {1, 2, 3}},
        {kXu, 5, GET_MIN, 3, {4, 5, 6}},
        {kXu, 5, GET_MAX, 3, {7, 8, 9}},
        {kXu, 5, GET_RES, 3, {1, 0, 0}},
        {kXu, 5, GET_DEF, 3, {0xA, 0xB, 0xC}},
        {kXu, 5, GET_INFO, 1, {0x03}},
        {kXu, 5, GET_LEN, 2, {3, 0}},
        // processing unit through V4L2: brightness is signed 16-bit, gain unsigned
        {kPu, 2, GET_CUR, 2, {0xF6, 0xFF}},
        {kPu, 2, GET_MIN, 2, {0xC0, 0xFF}},
        {kPu, 2, GET_MAX, 2, {64, 0}},
        {kPu, 2, GET_RES, 2, {1, 0}},
        {kPu, 2, GET_DEF, 2, {0, 0}},
        {kPu, 2, GET_INFO, 1, {0x03}},
        {kPu, 2, GET_LEN, 2, {2, 0}},
        {kPu, 4, GET_CUR, 2, {0xF6, 0xFF}},
        {kPu, 4, GET_INFO, 1, {0x07}}, // inactive: disabled by an automatic mode
        // white-balance component: blue in the low half, red in the high half
        {kPu, 12, GET_CUR, 4, {0x03, 0x02, 0x05, 0x04}},
        {kPu, 12, GET_DEF, 4, {0x11, 0x01, 0x22, 0x02}},
        // camera terminal: the automatic-exposure mode as its UVC bit, exposure 4 bytes
        {kCt, 2, GET_CUR, 1, {8}},
        {kCt, 2, GET_DEF, 1, {2}},
        {kCt, 2, GET_RES, 1, {0x0F}},
        {kCt, 4, GET_CUR, 4, {0xDC, 0x05, 0, 0}},
        {kCt, 4, GET_MAX, 4, {0x10, 0x27, 0, 0}},
        {kCt, 4, GET_INFO, 1, {0x01}}, // read-only: no SET
    };
    for (const auto& c : cases) {
        // The filler 0xEE occurs in none of the expected answers, so a byte the interface leaves
        // unwritten shows up as a mismatch, even where zero is expected.
        std::vector<uint8_t> data(c.length, 0xEE);
        EXPECT_EQ(send(*iface_, c.code, c.unit, c.selector, data), 0)
            << int(c.unit) << "/" << int(c.selector) << " 0x" << std::hex << c.code;
        EXPECT_EQ(data, c.expected) << int(c.unit) << "/" << int(c.selector) << " 0x" << std::hex << c.code;
    }
}

TEST_F(UvcInterfaceRequests, SetCurReachesTheControl) {
    std::vector<uint8_t> xu = {9, 8, 7};
    EXPECT_EQ(send(*iface_, SET_CUR, kXu, 5, xu), 0);
    EXPECT_EQ(cam_.xuControl(kXu, 5).cur, xu);

    // The same two bytes go to both controls: 0xFFF6 has to arrive as -10 in the signed brightness
    // and as 65526 in the unsigned gain.
    std::vector<uint8_t> brightness = {0xF6, 0xFF};
    EXPECT_EQ(send(*iface_, SET_CUR, kPu, 2, brightness), 0);
    EXPECT_EQ(cam_.v4l2Control(V4L2_CID_BRIGHTNESS).value, -10);
    std::vector<uint8_t> gain = {0xF6, 0xFF};
    EXPECT_EQ(send(*iface_, SET_CUR, kPu, 4, gain), 0);
    EXPECT_EQ(cam_.v4l2Control(V4L2_CID_GAIN).value, 65526);
    // One request sets two V4L2 controls: the low half, 0x0010, goes to blue and the high half,
    // 0x0020, to red.
    std::vector<uint8_t> component = {0x10, 0x00, 0x20, 0x00};
    EXPECT_EQ(send(*iface_, SET_CUR, kPu, 12, component), 0);
    EXPECT_EQ(cam_.v4l2Control(V4L2_CID_BLUE_BALANCE).value, 0x10);
    EXPECT_EQ(cam_.v4l2Control(V4L2_CID_RED_BALANCE).value, 0x20);
    // Mode bits 1 (manual) and 8 (aperture priority) are menu entries 1 and 3; an unknown bit stalls.
    std::vector<uint8_t> manual = {1}, aperture = {8}, unknown = {3};
    EXPECT_EQ(send(*iface_, SET_CUR, kCt, 2, manual), 0);
    EXPECT_EQ(cam_.v4l2Control(V4L2_CID_EXPOSURE_AUTO).value, 1);
    EXPECT_EQ(send(*iface_, SET_CUR, kCt, 2, aperture), 0);
    EXPECT_EQ(cam_.v4l2Control(V4L2_CID_EXPOSURE_AUTO).value, 3);
    EXPECT_EQ(send(*iface_, SET_CUR, kCt, 2, unknown), -EPIPE);
    // The 3 here is the menu entry left by the aperture request, not the refused value. That
    // value, also 3, combines mode bits 1 and 2 and matches no single mode, so the control must
    // stay as it was.
    EXPECT_EQ(cam_.v4l2Control(V4L2_CID_EXPOSURE_AUTO).value, 3);
}

TEST_F(UvcInterfaceRequests, RefusedRequestsAndDriverErrors) {
    // Fills in the raw fields, so that a case can hold combinations send() never builds. The
    // buffer has 4 bytes, which bounds the length a case may use, and a zero length goes with a
    // null pointer.
    auto request = [&](uint8_t type, uint8_t code, uint16_t value, uint16_t index, uint16_t length) {
        std::vector<uint8_t> data(4, 0);
        UvcDeviceRequest r;
        r.bmRequestType = type;
        r.bRequest = code;
        r.wValue = value;
        r.wIndex = index;
        r.wLength = length;
        r.pData = length ? data.data() : nullptr;
        // A nonzero start value proves that controlRequest() itself clears the count on a refusal.
        // The check below assumes failure, so this helper does not suit requests that succeed.
        r.wLenDone = 77;
        const int rc = iface_->controlRequest(r);
        EXPECT_EQ(r.wLenDone, 0u);
        return rc;
    };
    // The error code tells where a request fails. A wrong size gives -ENOBUFS on the extension
    // unit but -EINVAL on the processing unit. A selector with no V4L2 counterpart gives -ENOENT,
    // while one that has a counterpart the camera does not offer gives -EINVAL.
    const struct {
        const char* what;
        uint8_t type, code;
        uint16_t value, index, length;
        int expected;
    } cases[] = {
        {"GET with the SET type", 0x21, GET_CUR, 0x0500, kXu << 8 | kIf, 3, -EINVAL},
        {"SET with the GET type", 0xA1, SET_CUR, 0x0500, kXu << 8 | kIf, 3, -EINVAL},
        {"unknown request", 0xA1, 0x88, 0x0500, kXu << 8 | kIf, 3, -EINVAL},
        {"another interface", 0xA1, GET_CUR, 0x0500, kXu << 8 | (kIf + 1), 3, -EINVAL},
        {"low byte of value", 0xA1, GET_CUR, 0x0501, kXu << 8 | kIf, 3, -EINVAL},
        {"no data", 0xA1, GET_CUR, 0x0500, kXu << 8 | kIf, 0, -EINVAL},
        {"extension unit, wrong size", 0xA1, GET_CUR, 0x0500, kXu << 8 | kIf, 2, -ENOBUFS},
        {"extension unit, unknown selector", 0xA1, GET_CUR, 0x0600, kXu << 8 | kIf, 3, -ENOENT},
        {"unknown unit", 0xA1, GET_CUR, 0x0200, 9 << 8 | kIf, 2, -ENOENT},
        {"processing unit, wrong size", 0xA1, GET_CUR, 0x0200, kPu << 8 | kIf, 1, -EINVAL},
        {"processing unit, selector without a V4L2 control", 0xA1, GET_CUR, 0x0E00, kPu << 8 | kIf, 2,
         -ENOENT},
        {"processing unit, control the camera lacks", 0xA1, GET_CUR, 0x0300, kPu << 8 | kIf, 2, -EINVAL},
        {"automatic-exposure mode has no minimum", 0xA1, GET_MIN, 0x0200, kCt << 8 | kIf, 1, -EPIPE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(request(c.type, c.code, c.value, c.index, c.length), c.expected) << c.what;

    // The driver's own errors come back as they are, on both roads.
    for (int err : {EPIPE, EIO, ENODEV, EBUSY}) {
        // The failure is set up for a single ioctl, so it is armed again before the second
        // request. Error numbers go in positive and come back negated.
        cam_.failIoctls(err, 1);
        std::vector<uint8_t> xu(3), pu(2);
        EXPECT_EQ(send(*iface_, GET_CUR, kXu, 5, xu), -err);
        cam_.failIoctls(err, 1);
        EXPECT_EQ(send(*iface_, SET_CUR, kPu, 2, pu), -err);
    }
    // The interface was never opened here, so a request that opened the node had to close it again
    // on its error path too.
    EXPECT_EQ(cam_.openDescriptors(), 0u);
}

TEST_F(UvcInterfaceRequests, NodeIsOpenedForARequestWhenTheInterfaceIsClosed) {
    std::vector<uint8_t> data(3);
    EXPECT_EQ(send(*iface_, GET_CUR, kXu, 5, data), 0);
    EXPECT_EQ(cam_.openDescriptors(), 0u);
    ASSERT_EQ(iface_->open(), 0);
    EXPECT_EQ(send(*iface_, GET_CUR, kXu, 5, data), 0);
    // Still one descriptor: while the interface is open, a request uses the node already held and
    // leaves it open afterwards.
    EXPECT_EQ(cam_.openDescriptors(), 1u);
    iface_->close();
    EXPECT_EQ(cam_.openDescriptors(), 0u);

    // Constructing an interface on an absent node succeeds, because the node is not touched until
    // it is needed. The error then comes from open(), or from the request that tries to open the
    // node for itself.
    UvcInterface missing(cam_, "/dev/video9", kIf, UvcSimCamera::videoControlDescriptors(kCt, kPu, {kXu}));
    EXPECT_EQ(missing.open(), -ENOENT);
    EXPECT_EQ(send(missing, GET_CUR, kXu, 5, data), -ENOENT);
}

} // namespace
