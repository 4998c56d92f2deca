#pragma once
// An in-memory UVC camera behind the V4l2Io seam, answering as uvcvideo does on its device node: V4L2
// controls (QUERYCTRL, G_CTRL, S_CTRL) for the camera terminal and processing unit, and the
// extension-unit query (UVCIOC_CTRL_QUERY) for extension units, with the driver's checks (an unknown
// unit or selector gives ENOENT, a size other than the control's ENOBUFS). A sensor register file can
// sit behind an extension unit (address and data selectors, as the cameras' register unit has them).
// Streaming as uvcvideo does it: formats (YUYV and Motion JPEG) with their frame sizes and rates, the
// active format, mmap buffers queued and dequeued, and poll waiting for the next frame at the format's
// rate. Every frame carries a known test pattern (patternAt).
// Fault switches: the next n ioctls fail with a given errno; unplug (every call then fails with ENODEV).
// The camera may be used from several threads (the capture worker and the controls).
#include "platform/v4l2io.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

class UvcSimCamera : public V4l2Io {
public:
    struct V4l2Control {
        int32_t minimum = 0;
        int32_t maximum = 255;
        int32_t step = 1;
        int32_t def = 0;
        int32_t value = 0;
        uint32_t flags = 0;
    };
    // One extension-unit control: its size and the bytes each GET answers; SET_CUR replaces cur.
    struct XuControl {
        std::vector<uint8_t> cur, min, max, res, def;
        uint8_t info = 0x03; // GET and SET supported
    };
    // One extension-unit query as the driver received it (data: what was sent, or what was answered).
    struct Query {
        uint8_t unit;
        uint8_t selector;
        uint8_t query;
        std::vector<uint8_t> data;
    };
    // One sensor register write: address, value, width in bits.
    struct RegisterWrite {
        uint16_t address;
        uint16_t value;
        int bits;
        bool operator==(const RegisterWrite& o) const {
            return address == o.address && value == o.value && bits == o.bits;
        }
    };

    explicit UvcSimCamera(std::string deviceNode = "/dev/video0");

    // A frame format: pixel format (V4L2 fourcc), size, frames per second (0: as fast as dequeued).
    // The first format added is active until S_FMT chooses another.
    void addFormat(uint32_t fourcc, int width, int height, int fps = 0);
    // The colour of the test pattern at a pixel of a width x height frame: eight vertical bars of
    // white, yellow, cyan, green, magenta, red, blue, black.
    static void patternAt(int x, int y, int width, int height, uint8_t rgb[3]);
    // The frame of a format: YUYV samples or a baseline JPEG of the pattern.
    static std::vector<uint8_t> encodeFrame(uint32_t fourcc, int width, int height);
    // Frames handed out by DQBUF since the camera was made.
    unsigned framesServed() const;
    bool isStreaming() const;
    // The camera leaves: every call on its descriptors fails with ENODEV, and poll wakes.
    void unplug();
    // Fault switch: while on, the camera streams but no frame becomes ready (a camera that stopped
    // sending pictures); off, frames come again. heldPolls counts the polls that met held frames: one
    // after the switch shows that the host has done with every frame served before.
    void holdFrames(bool on);
    unsigned heldPolls() const;

    void addV4l2Control(uint32_t cid, const V4l2Control& control) { v4l2_[cid] = control; }
    V4l2Control& v4l2Control(uint32_t cid) { return v4l2_.at(cid); }
    void addXuControl(uint8_t unit, uint8_t selector, const XuControl& control) {
        xu_[{unit, selector}] = control;
    }
    // A control of size bytes, all zero.
    void addXuControl(uint8_t unit, uint8_t selector, size_t size);
    XuControl& xuControl(uint8_t unit, uint8_t selector) { return xu_.at({unit, selector}); }
    // Selectors 2/3 (8-bit register address, data) and 4/5 (16-bit) of unit reach `registers`.
    void addRegisterUnit(uint8_t unit);
    // The text a camera answers on selector 2 of unit 3 (32 bytes, NUL-padded).
    void setModelName(const std::string& name);

    std::map<uint16_t, uint16_t> registers;
    std::vector<RegisterWrite> registerWrites;
    std::vector<Query> queries;
    std::vector<std::pair<uint32_t, int32_t>> v4l2Writes; // S_CTRL: id, value

    // The next count ioctls fail with -err (count -1: all of them, until failIoctls(0)).
    void failIoctls(int err, int count = -1) {
        failErrno_ = err;
        failCount_ = count;
    }
    size_t openDescriptors() const { return fds_.size(); }

    // The configuration descriptors (device descriptor first) of a camera whose video-control
    // interface has this number, with an input terminal, a processing unit and extension units of
    // these ids, for the "descriptors" file in sysfs.
    static std::vector<uint8_t> usbDescriptors(uint8_t interfaceNumber, uint8_t terminalId,
                                               uint8_t processingUnitId,
                                               const std::vector<uint8_t>& extensionUnitIds);
    // The class-specific descriptors of that interface alone.
    static std::vector<uint8_t> videoControlDescriptors(uint8_t terminalId, uint8_t processingUnitId,
                                                        const std::vector<uint8_t>& extensionUnitIds);

    int open(const char* path, int flags) override;
    int close(int fd) override;
    int ioctl(int fd, unsigned long request, void* arg) override;
    void* mmap(int fd, size_t length, off_t offset) override;
    int munmap(void* address, size_t length) override;
    int poll(int fd, int timeoutMs) override;

private:
    struct Format {
        uint32_t fourcc;
        int width;
        int height;
        int fps;
    };
    int streamIoctl(unsigned long request, void* arg);
    void setFormat(const Format& f);

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Format> formats_;
    Format active_{};
    std::vector<uint8_t> frame_; // the active format's frame
    std::vector<std::vector<uint8_t>> buffers_;
    std::deque<uint32_t> queued_;
    bool streaming_ = false;
    bool unplugged_ = false;
    bool held_ = false;
    unsigned heldPolls_ = 0;
    unsigned served_ = 0;
    std::chrono::steady_clock::time_point nextFrame_{};

    int xuQuery(void* arg);
    int registerQuery(uint8_t selector, uint8_t query, uint8_t* data, uint16_t size);

    std::string deviceNode_;
    std::map<uint32_t, V4l2Control> v4l2_;
    std::map<std::pair<uint8_t, uint8_t>, XuControl> xu_;
    std::set<uint8_t> registerUnits_;
    uint16_t address8_ = 0;
    uint16_t address16_ = 0;
    std::set<int> fds_;
    int nextFd_ = 100;
    int failErrno_ = 0;
    int failCount_ = 0;
};
