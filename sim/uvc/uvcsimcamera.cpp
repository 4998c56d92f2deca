/*
 * Simulates a UVC camera in memory, answering the open, ioctl, mmap, poll and close calls made on
 * its V4L2 node; failures come back as negative errno values, or MAP_FAILED from mmap. ioctl takes
 * the mutex and passes extension-unit requests to xuQuery and streaming ones to streamIoctl, so
 * these helpers run with it held. No thread produces frames: setFormat encodes one test picture,
 * the program goes through REQBUFS, QBUF and STREAMON, poll waits until a frame is due and DQBUF
 * copies the picture out. Static builders at the end supply the matching USB descriptors.
 */
#include "sim/uvc/uvcsimcamera.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>
#include <sys/mman.h>
#include <thread>

#include <jpeglib.h>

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

// In such a unit xuQuery treats selectors 2 to 5 as register access before it looks in xu_.
// Registering unit 3 would therefore hide the model name, which sits at selector 2 of that unit.
void UvcSimCamera::addRegisterUnit(uint8_t unit) {
    registerUnits_.insert(unit);
}

void UvcSimCamera::setModelName(const std::string& name) {
    addXuControl(kModelNameUnit, kModelNameSelector, kModelNameSize);
    std::vector<uint8_t>& cur = xuControl(kModelNameUnit, kModelNameSelector).cur;
    // A longer name is cut to 32 bytes; a shorter one is followed by the zeros addXuControl has
    // just put there. A name of exactly 32 bytes has no terminating zero.
    std::copy_n(name.begin(), std::min(name.size(), kModelNameSize), cur.begin());
}

// Descriptors are the camera's own running numbers, not the kernel's. The flags are ignored, and
// several descriptors may be open at once, sharing one streaming state.
int UvcSimCamera::open(const char* path, int) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (deviceNode_ != path || unplugged_) return -ENOENT;
    fds_.insert(nextFd_);
    return nextFd_++;
}

int UvcSimCamera::close(int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!fds_.erase(fd)) return -EBADF;
    if (fds_.empty()) {
        // The last close ends streaming and frees the buffers, as the driver does.
        streaming_ = false;
        queued_.clear();
        cv_.notify_all();
    }
    return 0;
}

int UvcSimCamera::ioctl(int fd, unsigned long request, void* arg) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!fds_.count(fd)) return -EBADF;
    if (unplugged_) return -ENODEV;
    // Injected failures come before the request is looked at, so a failed call has no other
    // effect. A count of 2 fails the next two calls; a negative count is not used up and keeps
    // failing them while failErrno_ is set.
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
        // The log keeps the value as asked, not as clamped: with a range of -64 to 64, a write of
        // 100 stores 64 and logs 100.
        v4l2Writes.emplace_back(c->id, c->value);
        return 0;
    }
    case UVCIOC_CTRL_QUERY:
        return xuQuery(arg);
    default:
        return streamIoctl(request, arg);
    }
}

void UvcSimCamera::addFormat(uint32_t fourcc, int width, int height, int fps) {
    std::lock_guard<std::mutex> lock(mutex_);
    formats_.push_back({fourcc, width, height, fps});
    if (formats_.size() == 1) setFormat(formats_.front());
}

// Needs the mutex held. The picture is encoded once here and copied for each dequeued buffer;
// active_ and frame_ must change together, as buffer sizes are worked out from both.
void UvcSimCamera::setFormat(const Format& f) {
    active_ = f;
    frame_ = encodeFrame(f.fourcc, f.width, f.height);
}

unsigned UvcSimCamera::framesServed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return served_;
}

bool UvcSimCamera::isStreaming() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return streaming_;
}

// From here on open fails with ENOENT, ioctl and poll with ENODEV, while close still works. The
// notify makes a waiting poll return at once instead of at its deadline.
void UvcSimCamera::unplug() {
    std::lock_guard<std::mutex> lock(mutex_);
    unplugged_ = true;
    cv_.notify_all();
}

// While held, DQBUF gives EAGAIN and poll runs to its deadline, though streaming stays on. Each
// call restarts the heldPolls_ count, and the notify makes a waiting poll look at held_ again.
void UvcSimCamera::holdFrames(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = on;
    heldPolls_ = 0;
    cv_.notify_all();
}

unsigned UvcSimCamera::heldPolls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return heldPolls_;
}

void UvcSimCamera::patternAt(int x, int, int width, int, uint8_t rgb[3]) {
    static const uint8_t bars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                       {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    // At width 1280 each bar is 160 pixels wide: x = 159 is in bar 0, x = 160 in bar 1. The min
    // keeps an x beyond the width in the last bar, and the max avoids dividing by zero.
    const int bar = std::min(7, x * 8 / std::max(width, 1));
    std::copy_n(bars[bar], 3, rgb);
}

std::vector<uint8_t> UvcSimCamera::encodeFrame(uint32_t fourcc, int width, int height) {
    std::vector<uint8_t> rgb(size_t(width) * 3 * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) patternAt(x, y, width, height, &rgb[(size_t(y) * width + x) * 3]);
    if (fourcc == V4L2_PIX_FMT_YUYV) {
        // BT.601 limited range, chroma of the pair's first pixel.
        std::vector<uint8_t> out(size_t((width + 1) / 2) * 4 * size_t(height));
        auto luma = [](const uint8_t* p) {
            // Integer weights over 256, with 128 added to round: white gives (220 * 255 + 128) /
            // 256 + 16 = 235, black gives 16.
            return uint8_t((66 * p[0] + 129 * p[1] + 25 * p[2] + 128) / 256 + 16);
        };
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; x += 2) {
                const uint8_t* p0 = &rgb[(size_t(y) * width + x) * 3];
                // In an odd width the last pixel has no partner, so it supplies both luma values
                // of its pair.
                const uint8_t* p1 = x + 1 < width ? p0 + 3 : p0;
                uint8_t* o = &out[(size_t(y) * ((width + 1) / 2) + x / 2) * 4];
                o[0] = luma(p0);
                o[1] = uint8_t((-38 * p0[0] - 74 * p0[1] + 112 * p0[2] + 128) / 256 + 128);
                o[2] = luma(p1);
                o[3] = uint8_t((112 * p0[0] - 94 * p0[1] - 18 * p0[2] + 128) / 256 + 128);
            }
        return out;
    }
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    // Given a null pointer and size 0, libjpeg allocates the output and grows it as needed. mem
    // and size are final only after jpeg_finish_compress, and the buffer is the caller's to free.
    jpeg_mem_dest(&info, &mem, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = &rgb[size_t(info.next_scanline) * width * 3];
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<uint8_t> out(mem, mem + size);
    jpeg_destroy_compress(&info);
    free(mem);
    return out;
}

int UvcSimCamera::streamIoctl(unsigned long request, void* arg) {
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto* cap = static_cast<v4l2_capability*>(arg);
        *cap = {};
        std::strcpy(reinterpret_cast<char*>(cap->driver), "uvcvideo");
        std::strcpy(reinterpret_cast<char*>(cap->card), "In-memory UVC camera");
        cap->device_caps =
            formats_.empty() ? V4L2_CAP_META_CAPTURE : V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        cap->capabilities = cap->device_caps | V4L2_CAP_DEVICE_CAPS;
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto* d = static_cast<v4l2_fmtdesc*>(arg);
        // formats_ has one entry per size, so the pixel formats are first reduced to distinct ones
        // in the order added: MJPEG 1280x720, MJPEG 640x480 and YUYV 640x480 give MJPEG at index
        // 0, YUYV at 1 and EINVAL from 2.
        std::vector<uint32_t> fourccs;
        for (const Format& f : formats_)
            if (std::find(fourccs.begin(), fourccs.end(), f.fourcc) == fourccs.end())
                fourccs.push_back(f.fourcc);
        if (d->index >= fourccs.size()) return -EINVAL;
        d->pixelformat = fourccs[d->index];
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        auto* e = static_cast<v4l2_frmsizeenum*>(arg);
        uint32_t n = 0;
        for (const Format& f : formats_) {
            if (f.fourcc != e->pixel_format) continue;
            // n counts only sizes of the requested pixel format, so the index is a position among
            // those and not in formats_.
            if (n++ != e->index) continue;
            e->type = V4L2_FRMSIZE_TYPE_DISCRETE;
            e->discrete.width = uint32_t(f.width);
            e->discrete.height = uint32_t(f.height);
            return 0;
        }
        return -EINVAL;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto* e = static_cast<v4l2_frmivalenum*>(arg);
        for (const Format& f : formats_) {
            if (f.fourcc != e->pixel_format || uint32_t(f.width) != e->width ||
                uint32_t(f.height) != e->height)
                continue;
            if (e->index != 0 || f.fps <= 0) return -EINVAL;
            e->type = V4L2_FRMIVAL_TYPE_DISCRETE;
            e->discrete.numerator = 1;
            e->discrete.denominator = uint32_t(f.fps);
            return 0;
        }
        return -EINVAL;
    }
    case VIDIOC_G_FMT:
    case VIDIOC_S_FMT: {
        auto* fmt = static_cast<v4l2_format*>(arg);
        if (fmt->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || formats_.empty()) return -EINVAL;
        if (request == VIDIOC_S_FMT) {
            // The buffers were sized for the active format, so it cannot change until REQBUFS with
            // a count of 0 has released them.
            if (!buffers_.empty()) return -EBUSY;
            // The driver takes the nearest format it has: here the exact one, else the first.
            const Format* chosen = &formats_.front();
            for (const Format& f : formats_)
                if (f.fourcc == fmt->fmt.pix.pixelformat && uint32_t(f.width) == fmt->fmt.pix.width &&
                    uint32_t(f.height) == fmt->fmt.pix.height)
                    chosen = &f;
            setFormat(*chosen);
        }
        // Cleared only now, as the search above needs the requested values. Both requests then
        // report the active format, so a caller whose S_FMT found no exact match sees what it got
        // instead.
        fmt->fmt.pix = {};
        fmt->fmt.pix.pixelformat = active_.fourcc;
        fmt->fmt.pix.width = uint32_t(active_.width);
        fmt->fmt.pix.height = uint32_t(active_.height);
        fmt->fmt.pix.field = V4L2_FIELD_NONE;
        fmt->fmt.pix.bytesperline =
            active_.fourcc == V4L2_PIX_FMT_YUYV ? uint32_t((active_.width + 1) / 2 * 4) : 0;
        // At least two bytes a pixel, 614400 for 640x480, or more if the encoded frame is larger,
        // as YUYV of odd width is. REQBUFS must use the same formula, so that its buffers have the
        // size reported here.
        fmt->fmt.pix.sizeimage =
            uint32_t(std::max<size_t>(frame_.size(), size_t(active_.width) * active_.height * 2));
        return 0;
    }
    case VIDIOC_REQBUFS: {
        auto* req = static_cast<v4l2_requestbuffers*>(arg);
        if (req->memory != V4L2_MEMORY_MMAP) return -EINVAL;
        if (streaming_) return -EBUSY;
        // Emptying the queue keeps each index in it below the new buffers_.size(), which DQBUF
        // relies on when it takes one without a check.
        queued_.clear();
        // At most 8 buffers are made, and the count granted is written back. Replacing them ends
        // the life of the memory mmap returned for the old ones, so a program must map again after
        // this.
        buffers_.assign(std::min<uint32_t>(req->count, 8),
                        std::vector<uint8_t>(
                            std::max<size_t>(frame_.size(), size_t(active_.width) * active_.height * 2)));
        req->count = uint32_t(buffers_.size());
        return 0;
    }
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (b->index >= buffers_.size() || b->memory != V4L2_MEMORY_MMAP) return -EINVAL;
        b->length = uint32_t(buffers_[b->index].size());
        // The offset is only a token that mmap divides by 0x100000 to get the index back: buffer 2
        // gets 0x200000. A buffer may be larger than that step, since the offset does not address
        // memory.
        b->m.offset = b->index * 0x100000u;
        if (request == VIDIOC_QBUF) {
            if (std::find(queued_.begin(), queued_.end(), b->index) != queued_.end()) return -EINVAL;
            queued_.push_back(b->index);
            cv_.notify_all();
        }
        return 0;
    }
    case VIDIOC_DQBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (!streaming_) return -EINVAL;
        // This returns EAGAIN instead of blocking, whatever flags the node was opened with, so a
        // program has to poll first or try again.
        if (held_ || queued_.empty() || std::chrono::steady_clock::now() < nextFrame_) return -EAGAIN;
        const uint32_t index = queued_.front();
        queued_.pop_front();
        std::vector<uint8_t>& buf = buffers_[index];
        std::copy_n(frame_.begin(), std::min(frame_.size(), buf.size()), buf.begin());
        b->index = index;
        b->bytesused = uint32_t(std::min(frame_.size(), buf.size()));
        b->length = uint32_t(buf.size());
        b->sequence = served_++;
        b->flags = V4L2_BUF_FLAG_DONE;
        // Counting from this dequeue, not from the last due time, spares a slow reader a burst of
        // late frames. At 30 fps the next one is due 33333 microseconds from now; with fps 0
        // nextFrame_ stays put and frames are not paced.
        if (active_.fps > 0)
            nextFrame_ = std::chrono::steady_clock::now() + std::chrono::microseconds(1000000 / active_.fps);
        return 0;
    }
    case VIDIOC_STREAMON:
        if (buffers_.empty()) return -EINVAL;
        streaming_ = true;
        // The first frame is due at once, and buffers queued before STREAMON stay queued for it.
        nextFrame_ = std::chrono::steady_clock::now();
        cv_.notify_all();
        return 0;
    case VIDIOC_STREAMOFF:
        streaming_ = false;
        queued_.clear();
        cv_.notify_all();
        return 0;
    default:
        return -ENOTTY;
    }
}

void* UvcSimCamera::mmap(int fd, size_t length, off_t offset) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!fds_.count(fd) || unplugged_) return MAP_FAILED;
    const size_t index = size_t(offset) / 0x100000u;
    if (index >= buffers_.size() || length > buffers_[index].size()) return MAP_FAILED;
    return buffers_[index].data();
}

int UvcSimCamera::munmap(void*, size_t) {
    return 0;
}

// Returns 1 when a frame can be dequeued, 0 at the deadline and a negative errno on failure. Each
// wait releases the mutex, so other calls can change the state, and a wake-up before the deadline
// goes round the loop to check it again.
int UvcSimCamera::poll(int fd, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!fds_.count(fd)) return -EBADF;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (held_ && streaming_) ++heldPolls_;
    for (;;) {
        if (unplugged_) return -ENODEV;
        if (streaming_ && !held_ && !queued_.empty()) {
            // The next frame is ready at its time; wait for it, or for the deadline.
            if (std::chrono::steady_clock::now() >= nextFrame_) return 1;
            // The frame is due too late for this call: with a timeout of 10 ms and 33 ms to go, it
            // waits the 10 ms and returns 0.
            if (nextFrame_ >= deadline) {
                cv_.wait_until(lock, deadline);
                if (std::chrono::steady_clock::now() >= deadline) return 0;
                continue;
            }
            cv_.wait_until(lock, nextFrame_);
            continue;
        }
        if (cv_.wait_until(lock, deadline) == std::cv_status::timeout) return 0;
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
            // Bit 1 of the info byte is UVC's flag for a control that accepts SET_CUR; without it
            // nothing is written or logged.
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
    // Failed queries have returned by now and are not logged. The data is taken after the copying,
    // so for a GET the log holds the answer.
    queries.push_back({q->unit, q->selector, q->query, std::vector<uint8_t>(q->data, q->data + q->size)});
    return 0;
}

// Registers are reached in two steps, address and then data: selectors 2 and 3 for 8-bit values, 4
// and 5 for 16-bit ones. Each pair keeps its own address until it is set again. Writing 0x34 0x12
// to selector 4 and 0x78 0x56 to selector 5 puts 0x5678 in register 0x1234.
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
    // Both pairs share these registers: an 8-bit write replaces the whole value, clearing its
    // upper byte, and an 8-bit read gives the lower byte.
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
        // The GUID follows from the id, so units with different ids differ: id 3 gives 0xA3 to
        // 0xB2, id 4 gives 0xA4 to 0xB3. The 4 bytes before, these 16 and the 6 after make up the
        // declared length of 26.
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

// interfaceNumber goes to video control and the number after it to streaming; neither may be 7,
// which the audio interface has.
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
    // The total length is known only now. It is stored low byte first and leaves out the device
    // descriptor: with two extension units the configuration is 180 bytes, so these become 180 and
    // 0.
    config[2] = uint8_t(config.size());
    config[3] = uint8_t(config.size() >> 8);
    d.insert(d.end(), config.begin(), config.end());
    return d;
}
