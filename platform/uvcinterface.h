#pragma once
// The video-control interface of one UVC camera on Linux, the stand-in for the platform's USB interface
// object: it carries the interface number and the class-specific descriptors that follow the interface
// descriptor, and sends UVC class requests (SET_CUR, GET_CUR/MIN/MAX/RES/LEN/INFO/DEF) given as the
// USB setup fields. The camera stays bound to uvcvideo, so nothing is detached while it streams:
// requests to an extension unit go out raw through the driver's extension-unit query; requests to the
// camera terminal and the processing unit become the driver's V4L2 controls for the same selector, their
// values packed into and unpacked from the request's little-endian bytes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class V4l2Io;

// One class request: the USB setup packet and the buffer of its data stage.
struct UvcDeviceRequest {
    uint8_t bmRequestType = 0;
    uint8_t bRequest = 0;
    uint16_t wValue = 0;  // control selector x 256
    uint16_t wIndex = 0;  // unit id x 256 + interface number
    uint16_t wLength = 0; // bytes in pData
    void* pData = nullptr;
    uint32_t wLenDone = 0; // bytes transferred, set by controlRequest
};

class UvcInterface {
public:
    // deviceNode: the camera's /dev/videoN; descriptors: the class-specific descriptors following the
    // video-control interface descriptor, each complete (bLength >= 2 and within the buffer).
    UvcInterface(V4l2Io& io, std::string deviceNode, uint8_t interfaceNumber,
                 std::vector<uint8_t> descriptors);
    ~UvcInterface();
    UvcInterface(const UvcInterface&) = delete;
    UvcInterface& operator=(const UvcInterface&) = delete;

    // The camera behind a device node: its USB device's first video-control interface (class 14,
    // subclass 1, alternate setting 0), read from sysfs under sysfsRoot. Null when the node is not a
    // USB video device or has no such interface.
    static std::unique_ptr<UvcInterface> forDeviceNode(const std::string& deviceNode, V4l2Io& io,
                                                       const std::string& sysfsRoot = "/sys");
    // The first video device (lowest /dev/videoN) whose USB vendor id is id's upper 16 bits and whose
    // product id is its lower 16 bits. With two such cameras this may not be the one captured: bind to
    // the captured node with forDeviceNode where it is known.
    static std::unique_ptr<UvcInterface> forDeviceId(uint32_t id, V4l2Io& io,
                                                     const std::string& sysfsRoot = "/sys");
    // The video device nodes (/dev/videoN, lowest N first) of the USB devices with this vendor id (upper
    // 16 bits) and product id (lower 16), read from sysfs under sysfsRoot.
    static std::vector<std::string> deviceNodesForId(uint32_t id, const std::string& sysfsRoot = "/sys");
    // In a USB device's descriptors (device descriptor, then configuration descriptors, as sysfs gives
    // them): the number of the first video-control interface and the descriptors that follow it up to
    // the next interface descriptor. False when there is none.
    static bool findVideoControl(const uint8_t* data, size_t size, uint8_t* interfaceNumber,
                                 std::vector<uint8_t>* descriptors);

    uint8_t interfaceNumber() const { return interfaceNumber_; }
    const std::string& deviceNode() const { return deviceNode_; }
    const std::vector<uint8_t>& descriptors() const { return descriptors_; }

    // Opens the device node; 0 or -errno. Requests are sent whether the interface is open or not (the
    // node is then opened for the one request).
    int open();
    void close();
    bool isOpen() const { return fd_ >= 0; }

    // Sends one request; 0 with wLenDone = wLength, or -errno (EINVAL for a malformed request or one
    // for another interface, ENOENT for a camera-terminal or processing-unit selector the driver
    // exposes no control for, otherwise the driver's error: EPIPE for a stalled request, EIO, ENODEV...).
    int controlRequest(UvcDeviceRequest& request);

private:
    int unitSubtype(uint8_t unit) const;
    int standardRequest(int fd, int subtype, uint8_t selector, UvcDeviceRequest& request);

    V4l2Io& io_;
    std::string deviceNode_;
    uint8_t interfaceNumber_;
    std::vector<uint8_t> descriptors_;
    int fd_ = -1;
};
