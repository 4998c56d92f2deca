#include "sim/uvc/uvcsimcamera.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>

namespace {
constexpr uint8_t kModelNameUnit = 3;
constexpr uint8_t kModelNameSelector = 2;
constexpr size_t kModelNameSize = 32;
} // namespace

UvcSimCamera::UvcSimCamera(std::string deviceNode) : deviceNode_(std::move(deviceNode)) {}

void UvcSimCamera::addXuControl(uint8_t unit, uint8_t selector, size_t size) {
    XuControl c;
    c.cur = c.min = c.max = c.res = c.def = std::vector<uint8_t>(size, 0);
    xu_[{unit, selector}] = c;
}

void UvcSimCamera::addRegisterUnit(uint8_t unit) {
    registerUnits_.insert(unit);
}

void UvcSimCamera::setModelName(const std::string& name) {
    addXuControl(kModelNameUnit, kModelNameSelector, kModelNameSize);
    std::vector<uint8_t>& cur = xuControl(kModelNameUnit, kModelNameSelector).cur;
    std::copy_n(name.begin(), std::min(name.size(), kModelNameSize), cur.begin());
}

int UvcSimCamera::open(const char* path, int) {
    if (deviceNode_ != path) return -ENOENT;
    fds_.insert(nextFd_);
    return nextFd_++;
}

int UvcSimCamera::close(int fd) {
    return fds_.erase(fd) ? 0 : -EBADF;
}

int UvcSimCamera::ioctl(int fd, unsigned long request, void* arg) {
    if (!fds_.count(fd)) return -EBADF;
    if (failCount_ != 0 && failErrno_ != 0) {
        if (failCount_ > 0) --failCount_;
        return -failErrno_;
    }
    switch (request) {
    case VIDIOC_QUERYCTRL: {
        auto* q = static_cast<v4l2_queryctrl*>(arg);
        auto it = v4l2_.find(q->id);
        if (it == v4l2_.end()) return -EINVAL;
        q->minimum = it->second.minimum;
        q->maximum = it->second.maximum;
        q->step = it->second.step;
        q->default_value = it->second.def;
        q->flags = it->second.flags;
        return 0;
    }
    case VIDIOC_G_CTRL: {
        auto* c = static_cast<v4l2_control*>(arg);
        auto it = v4l2_.find(c->id);
        if (it == v4l2_.end()) return -EINVAL;
        c->value = it->second.value;
        return 0;
    }
    case VIDIOC_S_CTRL: {
        auto* c = static_cast<v4l2_control*>(arg);
        auto it = v4l2_.find(c->id);
        if (it == v4l2_.end()) return -EINVAL;
        if (it->second.flags & V4L2_CTRL_FLAG_READ_ONLY) return -EACCES;
        // V4L2 clamps an integer control to its range.
        it->second.value = std::clamp(c->value, it->second.minimum, it->second.maximum);
        v4l2Writes.emplace_back(c->id, c->value);
        return 0;
    }
    case UVCIOC_CTRL_QUERY:
        return xuQuery(arg);
    default:
        return -ENOTTY;
    }
}

int UvcSimCamera::xuQuery(void* arg) {
    auto* q = static_cast<uvc_xu_control_query*>(arg);
    if (!q->data) return -EFAULT;
    if (registerUnits_.count(q->unit) && q->selector >= 2 && q->selector <= 5) {
        const int rc = registerQuery(q->selector, q->query, q->data, q->size);
        if (rc == 0)
            queries.push_back(
                {q->unit, q->selector, q->query, std::vector<uint8_t>(q->data, q->data + q->size)});
        return rc;
    }
    auto it = xu_.find({q->unit, q->selector});
    if (it == xu_.end()) return -ENOENT;
    XuControl& c = it->second;
    const uint16_t size = uint16_t(c.cur.size());
    if (q->query == UVC_GET_LEN) {
        if (q->size != 2) return -ENOBUFS;
        q->data[0] = uint8_t(size);
        q->data[1] = uint8_t(size >> 8);
    } else if (q->query == UVC_GET_INFO) {
        if (q->size != 1) return -ENOBUFS;
        q->data[0] = c.info;
    } else {
        if (q->size != size) return -ENOBUFS;
        switch (q->query) {
        case UVC_SET_CUR:
            if (!(c.info & 0x02)) return -EBADRQC;
            std::copy_n(q->data, size, c.cur.begin());
            break;
        case UVC_GET_CUR:
            std::copy_n(c.cur.begin(), size, q->data);
            break;
        case UVC_GET_MIN:
            std::copy_n(c.min.begin(), size, q->data);
            break;
        case UVC_GET_MAX:
            std::copy_n(c.max.begin(), size, q->data);
            break;
        case UVC_GET_RES:
            std::copy_n(c.res.begin(), size, q->data);
            break;
        case UVC_GET_DEF:
            std::copy_n(c.def.begin(), size, q->data);
            break;
        default:
            return -EINVAL;
        }
    }
    queries.push_back({q->unit, q->selector, q->query, std::vector<uint8_t>(q->data, q->data + q->size)});
    return 0;
}

int UvcSimCamera::registerQuery(uint8_t selector, uint8_t query, uint8_t* data, uint16_t size) {
    const bool wide = selector >= 4;
    const bool address = selector == 2 || selector == 4;
    const uint16_t expected = address || wide ? 2 : 1;
    if (query != UVC_SET_CUR && query != UVC_GET_CUR) return -EPIPE;
    if (size != expected) return -ENOBUFS;
    uint16_t& target = wide ? address16_ : address8_;
    if (address) {
        if (query == UVC_SET_CUR)
            target = uint16_t(data[0] | data[1] << 8);
        else
            data[0] = uint8_t(target), data[1] = uint8_t(target >> 8);
        return 0;
    }
    uint16_t& reg = registers[target];
    if (query == UVC_SET_CUR) {
        reg = wide ? uint16_t(data[0] | data[1] << 8) : data[0];
        registerWrites.push_back({target, reg, wide ? 16 : 8});
    } else {
        data[0] = uint8_t(reg);
        if (wide) data[1] = uint8_t(reg >> 8);
    }
    return 0;
}

std::vector<uint8_t> UvcSimCamera::videoControlDescriptors(uint8_t terminalId, uint8_t processingUnitId,
                                                           const std::vector<uint8_t>& extensionUnitIds) {
    std::vector<uint8_t> d = {
        // class-specific VC header: UVC 1.10, one streaming interface
        13, 0x24, UVC_VC_HEADER, 0x10, 0x01, 0, 0, 0x00, 0x6C, 0xDC, 0x02, 1, 1,
        // input terminal (camera), type 0x0201
        18, 0x24, UVC_VC_INPUT_TERMINAL, terminalId, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0x0A, 0, 0,
        // processing unit, source the terminal
        11, 0x24, UVC_VC_PROCESSING_UNIT, processingUnitId, terminalId, 0, 0, 2, 0x7F, 0x17, 0};
    for (uint8_t id : extensionUnitIds) {
        // extension unit: 16-byte GUID, 8 controls, one source (the processing unit), one control byte
        std::vector<uint8_t> xu = {26, 0x24, UVC_VC_EXTENSION_UNIT, id};
        for (int i = 0; i < 16; ++i) xu.push_back(uint8_t(0xA0 + id + i));
        for (uint8_t b : {uint8_t(8), uint8_t(1), processingUnitId, uint8_t(1), uint8_t(0xFF), uint8_t(0)})
            xu.push_back(b);
        d.insert(d.end(), xu.begin(), xu.end());
    }
    // output terminal (streaming), source the processing unit
    for (uint8_t b : {uint8_t(9), uint8_t(0x24), uint8_t(UVC_VC_OUTPUT_TERMINAL), uint8_t(9), uint8_t(0x01),
                      uint8_t(0x01), uint8_t(0), processingUnitId, uint8_t(0)})
        d.push_back(b);
    return d;
}

std::vector<uint8_t> UvcSimCamera::usbDescriptors(uint8_t interfaceNumber, uint8_t terminalId,
                                                  uint8_t processingUnitId,
                                                  const std::vector<uint8_t>& extensionUnitIds) {
    std::vector<uint8_t> d = {18,   1,    0x00, 0x02, 0xEF, 0x02, 0x01, 64, 0x34,
                              0x12, 0x78, 0x56, 0,    1,    1,    2,    3,  1};
    const std::vector<uint8_t> vc = videoControlDescriptors(terminalId, processingUnitId, extensionUnitIds);
    std::vector<uint8_t> config = {9, 2, 0, 0, 2, 1, 0, 0x80, 250};
    // interface association, then an audio interface before the video ones, so that the video-control
    // interface is not the first interface of the device and an audio input terminal (also subtype 2)
    // comes before it
    for (uint8_t b : {uint8_t(8), uint8_t(11), interfaceNumber, uint8_t(2), uint8_t(14), uint8_t(3),
                      uint8_t(0), uint8_t(0)})
        config.push_back(b);
    for (uint8_t b : {9, 4, 7, 0, 0, 1, 1, 0, 0}) config.push_back(b);              // audio control, class 1
    for (uint8_t b : {12, 0x24, 2, 7, 1, 2, 0, 1, 0, 0, 0, 0}) config.push_back(b); // its input terminal 7
    for (uint8_t b : {uint8_t(9), uint8_t(4), interfaceNumber, uint8_t(0), uint8_t(1), uint8_t(14),
                      uint8_t(1), uint8_t(0), uint8_t(0)})
        config.push_back(b);
    config.insert(config.end(), vc.begin(), vc.end());
    // the interrupt endpoint of the video-control interface
    for (uint8_t b : {7, 5, 0x83, 3, 16, 0, 6}) config.push_back(b);
    // the video-streaming interface, class 14 subclass 2
    for (uint8_t b : {uint8_t(9), uint8_t(4), uint8_t(interfaceNumber + 1), uint8_t(0), uint8_t(0),
                      uint8_t(14), uint8_t(2), uint8_t(0), uint8_t(0)})
        config.push_back(b);
    for (uint8_t b : {14, 0x24, 1, 1, 0, 0, 0x81, 0, 9, 0, 0, 0, 1, 0}) config.push_back(b);
    config[2] = uint8_t(config.size());
    config[3] = uint8_t(config.size() >> 8);
    d.insert(d.end(), config.begin(), config.end());
    return d;
}
