#include "edf.h"

#include "registration.h"

#include <opencv2/imgproc.hpp>

#include <cstring>

namespace pictal {

namespace {
constexpr int kFailed = 1;
} // namespace

Edf::Edf(PictalEdfResultCallback resultCb, PictalEventCallback eventCb, void* ctx)
    : m_resultCb(resultCb), m_eventCb(eventCb), m_ctx(ctx) {}

Edf::~Edf() {
    // Nothing reads the result after this: frames still waiting are not fused.
    m_queue.close(true);
    stop();
}

bool Edf::start() {
    if (m_started.exchange(true)) return false;
    m_worker = std::thread(&Edf::run, this);
    return true;
}

bool Edf::push(const void* data, int width, int height) {
    if (!m_started) return false;
    {
        // The fusion takes the size of its first frame; a frame of another size is refused, and what was
        // fused so far is kept.
        std::lock_guard<std::mutex> lock(m_sizeLock);
        if (m_size.empty()) {
            if (data && width > 0 && height > 0) m_size = cv::Size(width, height);
        } else if (m_size != cv::Size(width, height)) {
            return false;
        }
    }
    Frame f;
    f.image = copyFrame(data, width, height);
    if (f.image.empty()) return false;
    return m_queue.push(std::move(f));
}

void Edf::stop() {
    m_queue.close();
    if (m_worker.joinable()) m_worker.join();
}

bool Edf::fuse(const cv::Mat& frame, cv::Mat& result, cv::Mat& focus) {
    cv::Mat lap, measure;
    cv::Laplacian(toGrey(frame), lap, CV_32F, 3);
    cv::multiply(lap, lap, measure);
    cv::GaussianBlur(measure, measure, cv::Size(0, 0), 4.0);
    if (result.empty() || focus.empty()) {
        result = frame.clone();
        focus = measure;
        return true;
    }
    if (result.size() != frame.size()) return false;
    const cv::Mat sharper = measure > focus;
    frame.copyTo(result, sharper);
    measure.copyTo(focus, sharper);
    return true;
}

void Edf::run() {
    while (auto frame = m_queue.pop()) {
        cv::Mat shown;
        try {
            // The fusion runs on the worker's own result; readers see only the copy published after it,
            // so that a read never waits for a fusion.
            if (!fuse(frame->image, m_result, m_focus)) continue;
            shown = m_result.clone();
        } catch (const cv::Exception&) {
            if (m_eventCb) m_eventCb(m_ctx, kFailed);
            continue;
        } catch (const std::bad_alloc&) {
            if (m_eventCb) m_eventCb(m_ctx, kFailed);
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(m_resultLock);
            std::swap(m_shown, shown);
        }
        shown.release(); // the copy replaced goes here, off the lock (a reader may still hold it)
        if (m_resultCb)
            m_resultCb(m_ctx, 0, m_result.data, static_cast<int>(paddedStride(m_result.cols)), m_result.cols,
                       m_result.rows, 0);
    }
}

bool Edf::readData(void* dst, int stride) {
    cv::Mat shown;
    {
        // Only the published copy's header is taken under the lock: the copy out runs without it, on a
        // result that the worker never writes again.
        std::lock_guard<std::mutex> lock(m_resultLock);
        shown = m_shown;
    }
    if (!dst || shown.empty() || stride < shown.cols * 3) return false;
    auto* out = static_cast<unsigned char*>(dst);
    const std::size_t row = static_cast<std::size_t>(shown.cols) * 3;
    for (int y = 0; y < shown.rows; ++y) {
        unsigned char* o = out + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        std::memcpy(o, shown.ptr(y), row);
        std::memset(o + row, 0, static_cast<std::size_t>(stride) - row);
    }
    return true;
}

} // namespace pictal
