/*
 * Captures video from one V4L2 device and delivers each converted frame to a callback on a worker
 * thread. open() checks the node and lists its formats; start() maps and queues the buffers, turns
 * streaming on and launches the worker, which polls, dequeues, converts, delivers and requeues.
 * stop() joins that thread before it releases anything. The format fields and the buffer list have
 * no lock: they change only while no worker runs, so code that writes them must call stop() first.
 * Errors travel as negative errno values.
 */
#include "v4l2capture.h"

#include "v4l2io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/mman.h>

namespace {

constexpr unsigned kBufferCount = 4;
// How long the worker waits for a frame before it looks at the stop request again.
constexpr int kPollMs = 50;

bool convertible(uint32_t fourcc) {
    return fourcc == V4L2_PIX_FMT_YUYV || fourcc == V4L2_PIX_FMT_MJPEG || fourcc == V4L2_PIX_FMT_JPEG;
}

} // namespace

V4l2Capture::V4l2Capture(V4l2Io& io, std::string deviceNode) : io_(io), node_(std::move(deviceNode)) {}

V4l2Capture::~V4l2Capture() {
    close();
}

int V4l2Capture::open() {
    if (fd_ >= 0) return 0;
    // With O_NONBLOCK a dequeue that finds no frame returns -EAGAIN instead of blocking, so the
    // worker keeps looking at the stop request.
    int fd = io_.open(node_.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) return fd;
    v4l2_capability cap{};
    int r = io_.ioctl(fd, VIDIOC_QUERYCAP, &cap);
    // capabilities covers the whole physical device, device_caps just this node. A camera's
    // metadata node would pass the test below if the first were used for it.
    uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (r == 0 && !((caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING))) r = -ENOTTY;
    if (r < 0) {
        io_.close(fd);
        return r;
    }
    fd_ = fd;
    enumerate();
    V4l2Format active = activeFormat();
    pixelFormat_ = active.pixelFormat;
    width_ = active.width;
    height_ = active.height;
    return 0;
}

void V4l2Capture::close() {
    stop();
    if (fd_ < 0) return;
    io_.close(fd_);
    fd_ = -1;
    formats_.clear();
}

void V4l2Capture::enumerate() {
    formats_.clear();
    // Each of the three nested loops counts an index up until the driver refuses it, which is how
    // V4L2 marks the end of a list.
    for (uint32_t i = 0;; ++i) {
        v4l2_fmtdesc desc{};
        desc.index = i;
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (io_.ioctl(fd_, VIDIOC_ENUM_FMT, &desc) != 0) break;
        if (!convertible(desc.pixelformat)) continue;
        for (uint32_t j = 0;; ++j) {
            v4l2_frmsizeenum size{};
            size.index = j;
            size.pixel_format = desc.pixelformat;
            if (io_.ioctl(fd_, VIDIOC_ENUM_FRAMESIZES, &size) != 0) break;
            V4l2Format f;
            f.pixelFormat = desc.pixelformat;
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                f.width = int(size.discrete.width);
                f.height = int(size.discrete.height);
            } else {
                // A range of sizes: its largest stands for it.
                f.width = int(size.stepwise.max_width);
                f.height = int(size.stepwise.max_height);
            }
            for (uint32_t k = 0;; ++k) {
                v4l2_frmivalenum ival{};
                ival.index = k;
                ival.pixel_format = desc.pixelformat;
                ival.width = uint32_t(f.width);
                ival.height = uint32_t(f.height);
                if (io_.ioctl(fd_, VIDIOC_ENUM_FRAMEINTERVALS, &ival) != 0) break;
                const v4l2_fract& t =
                    ival.type == V4L2_FRMIVAL_TYPE_DISCRETE ? ival.discrete : ival.stepwise.min;
                // An interval is seconds per frame, so the rate is its inverse: 1/30 gives 30.0.
                // For a range, the shortest interval gives the fastest rate. The test keeps a zero
                // numerator out of the division.
                if (t.numerator != 0)
                    f.maxFrameRate = std::max(f.maxFrameRate, double(t.denominator) / t.numerator);
                if (ival.type != V4L2_FRMIVAL_TYPE_DISCRETE) break;
            }
            formats_.push_back(f);
            if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
        }
    }
}

V4l2Format V4l2Capture::activeFormat() const {
    V4l2Format f;
    if (fd_ < 0) return f;
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (io_.ioctl(fd_, VIDIOC_G_FMT, &fmt) != 0) return f;
    f.pixelFormat = fmt.fmt.pix.pixelformat;
    f.width = int(fmt.fmt.pix.width);
    f.height = int(fmt.fmt.pix.height);
    return f;
}

int V4l2Capture::setFormat(const V4l2Format& format) {
    if (fd_ < 0) return -EBADF;
    // Read before stop(), which clears running_. Stopping also frees the buffers, since a driver
    // refuses a format change with EBUSY while they are allocated.
    const bool wasRunning = running_;
    stop();
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.pixelformat = format.pixelFormat;
    fmt.fmt.pix.width = uint32_t(format.width);
    fmt.fmt.pix.height = uint32_t(format.height);
    fmt.fmt.pix.field = V4L2_FIELD_ANY;
    int r = io_.ioctl(fd_, VIDIOC_S_FMT, &fmt);
    if (r == 0) {
        // The driver may adjust the request to the nearest format it supports and still report
        // success, so the values it wrote back are stored, not those asked for.
        pixelFormat_ = fmt.fmt.pix.pixelformat;
        width_ = int(fmt.fmt.pix.width);
        height_ = int(fmt.fmt.pix.height);
        bytesPerLine_ = fmt.fmt.pix.bytesperline;
    }
    // Streaming resumes even when the change was refused, then with the format still active. The
    // error of the change takes precedence over one from the restart.
    if (wasRunning) {
        int s = start();
        if (r == 0) r = s;
    }
    return r;
}

void V4l2Capture::setFrameCallback(FrameCallback callback) {
    // The worker holds this mutex during the callback, so on return the old callback is no longer
    // running. Calling this from inside the callback would deadlock.
    std::lock_guard<std::mutex> lock(callbackMutex_);
    callback_ = std::move(callback);
}

int V4l2Capture::start() {
    if (fd_ < 0) return -EBADF;
    if (running_) return 0;
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Asks the device again because the format can change between open() and here. This also
    // supplies bytesPerLine_, which open() does not set.
    int r = io_.ioctl(fd_, VIDIOC_G_FMT, &fmt);
    if (r < 0) return r;
    pixelFormat_ = fmt.fmt.pix.pixelformat;
    width_ = int(fmt.fmt.pix.width);
    height_ = int(fmt.fmt.pix.height);
    bytesPerLine_ = fmt.fmt.pix.bytesperline;

    v4l2_requestbuffers req{};
    req.count = kBufferCount;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    r = io_.ioctl(fd_, VIDIOC_REQBUFS, &req);
    if (r < 0) return r;
    if (req.count == 0) return -ENOMEM;
    // The driver may grant more or fewer buffers than requested, so the loop follows the returned
    // count.
    for (uint32_t i = 0; i < req.count; ++i) {
        v4l2_buffer b{};
        b.index = i;
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        r = io_.ioctl(fd_, VIDIOC_QUERYBUF, &b);
        void* address = r == 0 ? io_.mmap(fd_, b.length, off_t(b.m.offset)) : MAP_FAILED;
        if (address == MAP_FAILED) {
            releaseBuffers();
            return r < 0 ? r : -ENOMEM;
        }
        // Recorded before it is queued, so that releaseBuffers() also unmaps this buffer if
        // queueing fails.
        buffers_.push_back({address, b.length});
        r = io_.ioctl(fd_, VIDIOC_QBUF, &b);
        if (r < 0) {
            releaseBuffers();
            return r;
        }
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    r = io_.ioctl(fd_, VIDIOC_STREAMON, &type);
    if (r < 0) {
        releaseBuffers();
        return r;
    }
    stopping_ = false;
    // Set before the thread exists: a worker that fails at once clears the flag, and a later store
    // here would overwrite that.
    running_ = true;
    worker_ = std::thread(&V4l2Capture::worker, this);
    return 0;
}

void V4l2Capture::stop() {
    // Tests the thread, not running_, because a worker that ended by itself after a device error
    // has cleared running_ but still needs joining and its buffers released. Must not be called
    // from the frame callback, where the thread would join itself.
    if (!worker_.joinable()) return;
    stopping_ = true;
    // The worker finishes the frame it converts or delivers before it sees the request.
    worker_.join();
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    io_.ioctl(fd_, VIDIOC_STREAMOFF, &type);
    releaseBuffers();
    running_ = false;
}

void V4l2Capture::releaseBuffers() {
    // Unmapping comes first, as a driver can refuse to free buffers that are still mapped. The
    // request for zero buffers then frees them.
    for (const MappedBuffer& b : buffers_) io_.munmap(b.address, b.length);
    buffers_.clear();
    v4l2_requestbuffers req{};
    req.count = 0;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    io_.ioctl(fd_, VIDIOC_REQBUFS, &req);
}

void V4l2Capture::worker() {
    while (!stopping_) {
        int r = io_.poll(fd_, kPollMs);
        if (r < 0) break; // the device is gone
        if (r == 0) continue;
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        r = io_.ioctl(fd_, VIDIOC_DQBUF, &b);
        // Nothing was dequeued here, so there is no buffer to give back.
        if (r == -EAGAIN) continue;
        if (r < 0) break;
        if (b.index < buffers_.size() && !(b.flags & V4L2_BUF_FLAG_ERROR)) {
            const MappedBuffer& m = buffers_[b.index];
            size_t used = std::min<size_t>(b.bytesused, m.length);
            // YUYV packs two pixels into four bytes, so without a stride from the driver a width
            // of 640 gives 1280 bytes and 641 gives 1284.
            size_t stride = bytesPerLine_ ? bytesPerLine_ : size_t((width_ + 1) / 2) * 4;
            uint8_t* rgb = converter_.convert(pixelFormat_, static_cast<const uint8_t*>(m.address), used,
                                              width_, height_, stride);
            if (rgb) {
                std::lock_guard<std::mutex> lock(callbackMutex_);
                if (callback_) callback_(rgb, width_, height_);
            } else {
                ++dropped_;
            }
        } else {
            ++dropped_;
        }
        // Dropped frames are requeued too, otherwise the driver would run out of buffers to fill.
        // It happens after conversion because the driver may overwrite the memory from here on.
        if (io_.ioctl(fd_, VIDIOC_QBUF, &b) < 0) break;
    }
    // Stopped, or the device went away: either way no frame comes any more.
    running_ = false;
}
