#pragma once

// A stitching session: a worker thread places each frame on a growing canvas, either where the caller
// says (stage offsets) or where registration puts it, and reports every placed frame and every event
// through the caller's callbacks, on the worker thread. Registration tries the last placed frame first,
// then the mosaic around it (the places of the frames placed nearest to it, as the canvas now shows
// them): a frame not placed does not end the track, and the first frame of a row finds the row above.
//
// Choices of this library: the canvas starts at twice the frame size with the first frame in its
// middle, and grows (events 3, then 4) by at least one frame on the side a frame leaves it, up to
// kMaxSide pixels a side (past that: event 2, and frames are no longer placed). A stage offset (x, y)
// is the frame's top-left corner relative to the first frame's, in pixels. Frame callbacks carry state
// 0 and reserved 0; outData is the canvas's pixel address, only a "frame placed" mark for the caller.
// Quality: 1 placed with an overlap correlation of at least 0.8 (or by the stage), 2 placed with less,
// 3 not placed (correlation under the threshold, the overlap does not single out one place, it does not
// confirm it, or the frame repeats itself about as well a period along: the frame is reported where the
// previous one lies). A frame of another size than the session's is not placed, and the frames after it
// are placed as if it had not come. Precision 0..4 searches on frames shrunk to 1/8, 1/4, 1/2, 1, 1 of
// their size against the last placed frame; the rest of the mosaic is searched no larger than where a
// frame's short side keeps 192 pixels, so that a frame found nowhere costs a few placed frames. The place
// found is then taken to the whole pixel at full size, where the overlap confirms it. Threshold 0..4 is
// the least correlation 0.2, 0.35, 0.5, 0.65, 0.8 that places a frame.

#include "framequeue.h"
#include "pictal.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace pictal {

class Stitcher {
public:
    static constexpr int kMaxSide = 32768;
    // The places on the mosaic that a frame is registered against, the last placed frame's included.
    static constexpr int kMosaicPlaces = 8;

    Stitcher(int width, int height, int precision, int threshold, PictalStitchFrameCallback frameCb,
             PictalEventCallback eventCb, void* ctx);
    ~Stitcher();

    bool start();
    bool push(const void* data, int width, int height, bool hasPos, int x, int y);
    // Takes no more frames, places those already handed in and ends the worker: the mosaic read after it
    // holds every frame pushed before. With `now`, the frames not yet placed are dropped instead and the
    // frame in hand is given up after the registration under way: it returns within about the time of
    // one frame, and the mosaic holds the frames placed before.
    void stop(bool now = false);
    // Copies the canvas region (x, y, w, h) scaled to dstW x dstH into dst (3 bytes per pixel, rows
    // padded to 4 bytes); parts outside the canvas are black.
    bool readData(void* dst, int dstW, int dstH, int x, int y, int w, int h);
    // The bounding rectangle of the placed frames; empty before the first.
    cv::Rect cropRect();
    // The frames reported not placed (quality 3) so far.
    int notPlaced() const { return m_notPlaced; }

private:
    void run();
    void place(Frame& frame);
    // Registers a frame against the mosaic: its canvas position and the registration's score, -1 when no
    // place registers.
    double registerOnMosaic(const cv::Mat& grey, cv::Point2d* pos);
    // Registers a frame against the places of the whole mosaic (within kSearchSide coarse pixels of the
    // last place) where a coarse search of the frame over the mosaic finds it likeliest; -1 when none
    // confirms it.
    double searchMosaic(const cv::Mat& grey, cv::Point2d* pos);
    // The scale a frame of `frame` pixels is registered at against the places of the mosaic other than
    // the last one.
    double lostScale(cv::Size frame) const;
    // Draws the frames placed since the last search into the coarse mosaic.
    void updateCoarse();
    bool ensureCanvas(const cv::Rect& need);

    int m_width;
    int m_height;
    double m_scale;
    double m_minScore;
    PictalStitchFrameCallback m_frameCb;
    PictalEventCallback m_eventCb;
    void* m_ctx;

    FrameQueue m_queue;
    std::thread m_worker;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_abandon{false}; // stop now: the worker places nothing more
    bool m_failed = false;              // worker thread only
    std::atomic<int> m_notPlaced{0};

    std::mutex m_canvasLock; // the canvas and the placed rectangle (read by readData and cropRect)
    cv::Mat m_canvas;
    cv::Rect m_placed;

    // Worker thread only.
    // The mosaic shrunk by m_coarseStep (grey, CV_32F) and where it holds placed pixels (1, else 0): its
    // pixel (u, v) is the mean of the canvas's m_coarseStep-pixel square at m_coarseOrigin + step * (u, v).
    // Drawn only when a frame is searched for over the whole mosaic, from the frames placed since.
    cv::Mat m_coarse;
    cv::Mat m_coarseMask;
    cv::Point m_coarseOrigin;
    int m_coarseStep = 0;
    std::size_t m_coarseDrawn = 0; // the places of m_tiles already drawn
    cv::Mat m_prevGrey;
    cv::Point2d m_prevPos;         // canvas position of the previous placed frame
    std::vector<cv::Rect> m_tiles; // canvas places of the frames placed by registration or stage
    cv::Point2d m_lastStep;        // from the place before the last to the last: where a scan's next frame is
    bool m_haveStep = false;
    cv::Point2d m_firstPos;
    bool m_havePrev = false;
};

} // namespace pictal
