#pragma once

// An extended-depth-of-field session: a worker thread fuses the frames of a focus series into one image
// by taking each pixel from the frame where it is sharpest. Sharpness per pixel is the squared Laplacian
// of the grey image, smoothed by a Gaussian, so that a pixel follows its neighbourhood. After each
// frame the result callback reports the new result (result 0, outData the result's pixels, stride =
// rows padded to 4 bytes, outType 0 for 3 bytes per pixel); pictal_edf_readdata copies it out. The
// fusion has the size of the first frame handed in: a frame of another size is refused (its push fails)
// and the result stays what was fused so far. Events: 1 when memory runs out.

#include "framequeue.h"
#include "pictal.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace pictal {

class Edf {
public:
    Edf(PictalEdfResultCallback resultCb, PictalEventCallback eventCb, void* ctx);
    ~Edf();

    bool start();
    bool push(const void* data, int width, int height);
    void stop();
    // Copies the result, stride x height bytes with rows of `stride` bytes, into dst.
    bool readData(void* dst, int stride);

    // One fusion step, on any thread: the sharper pixels of `frame` go into `result` (tight CV_8UC3),
    // whose per-pixel sharpness is `focus` (CV_32F; empty on the first frame). False, and nothing
    // changed, when the frame's size is not the result's.
    static bool fuse(const cv::Mat& frame, cv::Mat& result, cv::Mat& focus);

private:
    void run();

    PictalEdfResultCallback m_resultCb;
    PictalEventCallback m_eventCb;
    void* m_ctx;
    FrameQueue m_queue;
    std::thread m_worker;
    std::atomic<bool> m_started{false};

    cv::Mat m_result; // worker thread only: the fusion so far
    cv::Mat m_focus;  // worker thread only

    std::mutex m_resultLock; // m_shown's header: the worker publishes a new copy, readData takes it
    cv::Mat m_shown;         // the last result published, never written after

    std::mutex m_sizeLock; // the fusion's frame size, set by the first frame pushed
    cv::Size m_size;
};

} // namespace pictal
