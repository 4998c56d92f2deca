#pragma once

// The hand-over between a caller's thread and a processor's worker thread: a few frames, each copied
// into tight rows of 3 bytes per pixel. When the worker falls behind the oldest waiting frame is dropped,
// so a live stream never blocks its caller and the worker always gets the newest frames.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include <opencv2/core.hpp>

namespace pictal {

struct Frame {
    cv::Mat image; // CV_8UC3, tight rows
    bool hasPos = false;
    int x = 0;
    int y = 0;
};

class FrameQueue {
public:
    explicit FrameQueue(std::size_t capacity = 4) : m_capacity(capacity) {}

    // False after close().
    bool push(Frame frame);
    // Waits for a frame; nothing once closed and every frame taken before has been handed out.
    std::optional<Frame> pop();
    // Takes no more frames. Those already taken are still handed out, so that the worker processes
    // every frame the caller handed in before it stopped, unless `drop`: then they are thrown away.
    void close(bool drop = false);

private:
    std::size_t m_capacity;
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::deque<Frame> m_frames;
    bool m_closed = false;
};

// Bytes per row of the frames that callers hand in: 3 bytes per pixel, rows padded to 4 bytes.
inline std::size_t paddedStride(int width) {
    return (static_cast<std::size_t>(width) * 24 + 31) / 32 * 4;
}

// Copies a caller's frame (rows padded to 4 bytes) into a tight image; empty when it cannot be taken.
cv::Mat copyFrame(const void* data, int width, int height);

} // namespace pictal
