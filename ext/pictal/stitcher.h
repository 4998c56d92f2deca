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
// 3 not placed (correlation under the threshold, no place is the only one that fits, the overlap does not
// confirm it, places found against different frames of the mosaic disagree, or against any frame places
// fit alike: the frame is reported where the previous one lies). A repeat of the scene that places fitting
// alike revealed (within one registration or between two) is kept for the session: a later place from
// which it leads to a place its registration did not compare is not taken. A frame of another size than the
// session's is not placed, and the frames after it are placed as if it had not come. Every frame is searched
// on a surface of every place's fit, at the scale precision 0..4 chooses (its short side keeps 96, 96, 120,
// 240 or 480 pixels to twice that, or it is at full size, as a frame under 256 pixels a side always is: lower
// is faster), first against the last placed frame, then against the mosaic around it and over the whole
// mosaic. The last placed frame's place is taken at once only where the stream's track puts it; elsewhere the
// mosaic is asked too, and the place must be the only one among all found. The place found is then taken to
// the whole pixel at full size, where the overlap confirms it. Threshold 0..4 is the least correlation 0.2,
// 0.35, 0.5, 0.65, 0.8 that places a frame.

#include "framequeue.h"
#include "pictal.h"
#include "registration.h"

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
    // Takes no more frames, places those already handed in against the last placed frame only (a frame it
    // does not place is counted as not placed, unsearched) and ends the worker: the mosaic read after it
    // holds every frame pushed before that could be placed so. With `now`, the frames not yet placed are
    // dropped instead and the frame in hand is given up after the registration under way: it returns within
    // about the time of one frame, and the mosaic holds the frames placed before.
    void stop(bool now = false);
    // Copies the canvas region (x, y, w, h) scaled to dstW x dstH into dst (3 bytes per pixel, rows
    // padded to 4 bytes); parts outside the canvas are black.
    bool readData(void* dst, int dstW, int dstH, int x, int y, int w, int h);
    // The bounding rectangle of the placed frames; empty before the first.
    cv::Rect cropRect();
    // The frames placed so far, the fields of the frames not placed (see countFrame), and of those fields,
    // the ones in which Stop left a frame unsearched over the mosaic. Any may be null.
    void counts(int* placed, int* unplaced, int* unsearched) const;

private:
    void run();
    void place(Frame& frame);
    // Counts a frame reported: placed, or not placed (`cur` its grey, prepared for registration or not;
    // `unsearched` when Stop left it unsearched over the mosaic). The frames not placed are counted by the
    // fields they show, as a user sees what is missing: a frame not placed after a placed one shows a field,
    // and each one after it the same field until its content changes to another (the rule is by the
    // definition).
    void countFrame(bool placed, const cv::Mat& grey, const Prepared& cur, bool unsearched);
    // A place found on the mosaic: its canvas position and the registration's score.
    struct Found {
        cv::Point2d pos;
        double score;
    };
    // Registers a frame against the mosaic: its canvas position and the registration's score, -1 when no
    // place registers. `unsearched` is set when Stop cut the search short.
    double registerOnMosaic(const Prepared& cur, cv::Point2d* pos, bool* unsearched);
    // Registers a frame against the places of the whole mosaic (within kSearchSide coarse pixels of the
    // last place) where a coarse search of the frame over the mosaic finds it likeliest, but for the
    // places of m_tiles in `tried`; -1 when none confirms it, or more than one place does, those `found`
    // by the paths before included.
    double searchMosaic(const Prepared& cur, std::vector<std::size_t> tried, std::vector<Found> found,
                        cv::Point2d* pos, bool* unsearched);
    double onlyPlace(const std::vector<Found>& found, cv::Point2d* pos);
    // Whether a registration found places that fit alike (Shift::alike); their repeats are kept in
    // m_repeats, where every later registration compares its place with them.
    bool revealed(const Shift& s);
    // The grey of the mosaic at r (toGrey of the canvas there), in buffers kept from one window to the
    // next: the first touch of a large frame's fresh memory costs more than its conversion. Valid until
    // the next call.
    const cv::Mat& windowGrey(const cv::Rect& r);
    // Draws the frames placed since the last search into the coarse mosaic.
    void updateCoarse();
    bool ensureCanvas(const cv::Rect& need);

    int m_width;
    int m_height;
    int m_precision; // 0..4: the scale of every registration's surface (kSurfaceSides)
    double m_minScore;
    PictalStitchFrameCallback m_frameCb;
    PictalEventCallback m_eventCb;
    void* m_ctx;

    FrameQueue m_queue;
    std::thread m_worker;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_abandon{false}; // stop now: the worker places nothing more
    std::atomic<bool> m_stopping{
        false}; // Stop: a frame the last placed one does not place is not searched for
    std::atomic<int> m_placedCount{0};
    std::atomic<int> m_unplacedCount{0};
    std::atomic<int> m_unsearched{0};
    bool m_failed = false;        // worker thread only
    bool m_inUnplacedRun = false; // worker thread only: the last frame was not placed
    bool m_runUnsearched = false; // worker thread only: Stop left a frame of that field unsearched
    // Worker thread only: the field the frames not placed show. The last frame not placed (its own copy,
    // prepared for registration), where it lies from the field's first frame, and its step from the one
    // before it.
    Prepared m_fieldLast;
    cv::Point2d m_fieldAt;
    cv::Point2d m_fieldStep;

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
    cv::Rect m_coarseBounds;       // the bounding rectangle of the placed pixels in m_coarse
    // The mosaic's side of the last coarse search: the region searched (padded by a frame less a pixel),
    // its sums over every frame-sized box, and the transforms of it and of its placed pixels.
    struct SearchArea {
        struct Key {
            std::size_t drawn;
            cv::Rect region;
            cv::Point origin;
            cv::Size coarse, frame;
            bool operator==(const Key& k) const {
                return drawn == k.drawn && region == k.region && origin == k.origin && coarse == k.coarse &&
                       frame == k.frame;
            }
        } key{};
        bool valid = false;
        cv::Mat sI, sII, n;
        cv::Size transform;
        cv::Mat imageSpectrum, maskSpectrum;
    } m_searchArea;
    cv::Mat m_window8, m_windowGrey;    // windowGrey's buffers
    cv::Mat m_frame8, m_greyBuffers[2]; // a frame's grey (see place())
    cv::Mat m_prevGrey;
    Prepared m_prev;               // m_prevGrey prepared for registration; empty until first needed
    cv::Point2d m_prevPos;         // canvas position of the previous placed frame
    std::vector<cv::Rect> m_tiles; // canvas places of the frames placed by registration or stage
    // The repeats of the scene that registrations of the session revealed (places that fitted alike).
    std::vector<Shift::Rival> m_repeats;
    cv::Point2d m_lastStep;   // from the place before the last to the last, per frame that came between
    cv::Point2d m_stepBefore; // the step before it; none (0, 0) at the start
    bool m_haveStep = false;
    bool m_offTrack =
        false; // the last registration against the last placed frame found the stream off its track
    int m_sincePlaced = 0; // frames not placed since the last placed one
    cv::Point2d m_firstPos;
    bool m_havePrev = false;
};

} // namespace pictal
