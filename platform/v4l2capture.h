#pragma once
// Streaming capture from one V4L2 video device through the V4l2Io seam: the device's formats (pixel
// format, frame size, fastest frame rate), the active format, and mmap streaming on a worker thread of
// its own. Each frame is converted to packed RGB (red, green, blue; rows top to bottom, each padded to a
// multiple of four bytes) in a buffer owned here and reused for every frame, then handed to the frame
// callback on the worker thread; the callback must copy what it keeps before it returns. Only formats
// that can be converted (YUYV and Motion JPEG) are listed.
#include "platform/uvcframeconvert.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class V4l2Io;

struct V4l2Format {
    uint32_t pixelFormat = 0; // V4L2 fourcc
    int width = 0;
    int height = 0;
    double maxFrameRate = 0.0; // frames per second; 0 when the device lists no interval
};

class V4l2Capture {
public:
    // data: packed RGB rows of rgbRowBytes(width) bytes; valid during the call only.
    using FrameCallback = std::function<void(uint8_t* data, int width, int height)>;

    V4l2Capture(V4l2Io& io, std::string deviceNode);
    ~V4l2Capture();
    V4l2Capture(const V4l2Capture&) = delete;
    V4l2Capture& operator=(const V4l2Capture&) = delete;

    // Opens the node and lists its formats; 0, -ENOTTY when it is no streaming capture device, or the
    // system call's -errno.
    int open();
    void close();
    bool isOpen() const { return fd_ >= 0; }
    const std::string& deviceNode() const { return node_; }

    const std::vector<V4l2Format>& formats() const { return formats_; }
    // The format the device has active (pixel format and size), as VIDIOC_G_FMT reports it.
    V4l2Format activeFormat() const;
    // Makes the format active; streaming is stopped and started again around the change. 0 or -errno.
    int setFormat(const V4l2Format& format);

    void setFrameCallback(FrameCallback callback);
    // Starts streaming; 0 or -errno.
    int start();
    // Stops streaming. Returns after the frame in conversion or in the callback is done: the buffers
    // are released only then.
    void stop();
    bool isRunning() const { return running_; }
    // Frames that could not be converted (corrupt data), dropped.
    unsigned droppedFrames() const { return dropped_; }

private:
    struct MappedBuffer {
        void* address = nullptr;
        size_t length = 0;
    };
    void enumerate();
    void worker();
    void releaseBuffers();

    V4l2Io& io_;
    std::string node_;
    int fd_ = -1;
    std::vector<V4l2Format> formats_;
    std::vector<MappedBuffer> buffers_;
    uint32_t pixelFormat_ = 0;
    int width_ = 0;
    int height_ = 0;
    uint32_t bytesPerLine_ = 0;
    std::mutex callbackMutex_; // guards callback_ against setFrameCallback while frames arrive
    FrameCallback callback_;
    UvcFrameConverter converter_;
    std::thread worker_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> running_{false};
    std::atomic<unsigned> dropped_{0};
};
