/*
 * Passes frames between threads through a deque and a closed flag under one mutex, and makes the
 * deep copies that let queued pixels outlive the caller's buffer.
 */
#include "framequeue.h"

#include <cstring>

namespace pictal {

bool FrameQueue::push(Frame frame) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_closed) return false;
        // At the default capacity of 4, a fifth waiting frame evicts the first, and push still
        // returns true.
        if (m_frames.size() >= m_capacity) m_frames.pop_front();
        m_frames.push_back(std::move(frame));
    }
    m_cv.notify_one();
    return true;
}

std::optional<Frame> FrameQueue::pop() {
    std::unique_lock<std::mutex> lock(m_lock);
    m_cv.wait(lock, [this] { return m_closed || !m_frames.empty(); });
    // The wait ended with no frame, so the queue is closed and drained.
    if (m_frames.empty()) return std::nullopt;
    Frame f = std::move(m_frames.front());
    m_frames.pop_front();
    return f;
}

void FrameQueue::close(bool drop) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_closed = true;
        if (drop) m_frames.clear();
    }
    m_cv.notify_all();
}

cv::Mat copyFrame(const void* data, int width, int height) {
    if (!data || width <= 0 || height <= 0) return cv::Mat();
    // Width 5 gives a stride of 16: 15 pixel bytes and 1 of padding, which clone() leaves out.
    const cv::Mat wrapped(height, width, CV_8UC3, const_cast<void*>(data), paddedStride(width));
    return wrapped.clone();
}

} // namespace pictal
