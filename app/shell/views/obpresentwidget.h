#pragma once

// The frame presenter: the canvas of the live view, the image view and the depth-of-field view. It
// takes frames as a finished QImage, a raw RGB buffer or a frame pulled from the SDK, drops frames
// that come faster than a display rate chosen by the frame size, paints the frame at the view's
// scale and scroll position with the shapes, the auxiliary rectangles (live view only), the snapped
// edge marker and the watermark, and routes the mouse between the rectangles, edge snapping and the
// measurement manager.
//
// Frames and threads: present(void*, ...) and present(const OrbcamImagePtr&) may be called from any
// thread (the UVC capture queue calls the first); they copy the frame's pixels into an image the
// canvas owns before they return, so the caller may give the buffer back at once, and a dropped frame
// is never touched. Below half size a frame is shown with its reduction for the painter, made off the
// GUI thread: by the calling thread, or, for a frame presented on the GUI thread, by the canvas's
// reduction worker, which shows the frame once reduced (the newest frame waiting there replaces an
// older one). The shown image is replaced under the frame lock, and painting, the edge job
// and saving take a reference to it under the same lock, so a frame being replaced is never read. Work
// for the GUI thread (repaint, edge job) is posted to it. present(const QImage&), setInitSize and
// everything else run on the GUI thread.

#include "shell/core/viewtypes.h"
#include "shell/views/obwidget.h"

#include <zecam.h>

#include <QHash>
#include <QList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class ObAuxRect;
struct PictalEdge;

class ObPresentWidget : public ObWidget {
    Q_OBJECT
public:
    ObPresentWidget(bool withAuxRects, QWidget* parent = nullptr);
    ~ObPresentWidget() override;

    void setInitSize(int width, int height, QImage::Format format);
    void present(const QImage& image);
    void present(void* data, int width, int height);
    void present(const OrbcamImagePtr& frame);

    QImage getImage() const override;
    // Gives up a reference taken with getImage under the frame lock, so that the presenter may reuse
    // the pixels for the next frame without a race it cannot see.
    void releaseImage(QImage& image) const;
    void setScale(const double& scale) override;

    void setAuxRect(eAuxRectType type, const QRect& rect);
    void hideAuxRect(eAuxRectType type, const bool& hide);
    void setAuxRectInfo(eAuxRectType type, const QString& text);
    void setAuxRectInfoColors(eAuxRectType type, const QHash<QString, QColor>& colors);
    ObAuxRect* auxRect(eAuxRectType type) const;

    QRgb getImageValue(int x, int y) const;
    ObAuxRect* getFocusedAuxRect(const QPointF& point) const;
    void updateCursor(ePOS pos);
    // The edge point near an image point of the given image (the point itself without snapping).
    QPointF getEdge(const QPointF& point, const QImage& image);
    void startCalcThread();

    unsigned displayRate() const;
    QPointF edgePoint() const { return m_edgePt; }
    bool hasEdgeDetector() const;
    bool isEdgeJobBusy() const { return m_bEdgeBusy; }
    // The kernel thread ids that have run edge jobs of this canvas, in order of their first job: one
    // worker serves every job.
    QList<long> edgeJobThreads() const;
    // The kernel thread ids that have made reductions of frames (not of a still image or the blank of a
    // new size) for the painter, in order of their first one: a camera's frames are reduced off the GUI
    // thread.
    QList<long> reductionThreads() const;
    // Record of the last frame presented from the SDK; its pointers are the camera's and are not used
    // by the canvas after present returns.
    OrbcamImagePtr presentedFrame() const;

    // The frame gate's clock in milliseconds (monotonic by default); tests replace it.
    using Clock = std::function<int64_t()>;
    void setClock(Clock clock);

    // The display rate for an image of that many pixels (frames per second).
    static unsigned rateForPixels(long long pixels);

signals:
    void mousePress(QPointF newPos);
    void auxRectChanged(QRect newRect, eAuxRectType type);
    void auxRectChangedFini(QRect newRect, eAuxRectType type);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void replaceImage(const QImage& image) override;

private:
    bool passGate();
    void presentCopy(const uchar* src, int width, int height, QImage::Format format, int srcStride,
                     const OrbcamImagePtr* frame);
    void frameArrived();
    // Queued by name from capture threads (see frameArrived).
    Q_INVOKABLE void onFramePosted();
    Q_INVOKABLE void onEdgeJobFinished(); // queued by name from the edge job
    // The edge worker's loop: waits for a job, runs it, posts the notice; ends when told to quit.
    void edgeWorker();
    void initImageLocked(int width, int height, QImage::Format format);
    void afterInit(int width, int height, QImage::Format format);
    QPointF snapEdge(const QPointF& point, const QImage& image, bool enable, int radius);
    void deleteDetectorLocked();
    void createDetectorLocked(int kind, const QSize& size, int radius);
    bool isGuiThread() const;
    // The shown image as painted at the display scale: the image itself, or below half size its
    // area-averaged reduction (made with the frame, or here; kept for repaints of the same frame at the
    // same reduction).
    QImage paintSource(const QImage& shown, QRectF* source);
    // The reduction factor of the painter at scale: 0 (none) above half size, else even.
    static int reductionFactor(double scale);
    // Shows image (and its reduction by factor, null when none was made) in place of the shown one.
    void publish(QImage image, const OrbcamImagePtr* frame, QImage reduced, int factor);
    // reduceByArea, noting the thread (reductionThreads) when image is a frame.
    void reduce(const QImage& image, int factor, QImage* reduced, bool frame);
    // The reduction worker's loop: reduces the frame handed over, shows it, waits for the next.
    void reduceWorker();

    bool m_bAuxRects;
    bool m_bDragging = false;
    bool m_bEdgeBusy = false;
    unsigned m_displayRate = 25;
    int64_t m_lastDisplay = -1;
    ObAuxRect* m_rects[6] = {};
    ObAuxRect* m_curRect = nullptr;
    PictalEdge* m_edge = nullptr; // guarded by m_edgeLock with its kind and size: the edge job uses it too
    int m_edgeKind = 0;
    QSize m_edgeSize;
    QPointF m_edgePt;
    QPointF m_edgeJobResult; // written by the edge job under m_edgeLock, read when it has finished
    // The edge job handed to the worker, under m_edgeLock: a new job is only handed over when the
    // last one has finished (m_bEdgeBusy), so there is never more than one.
    struct EdgeJob {
        QPointF point;
        QImage image;
        bool enable = false;
        int radius = 0;
    };
    EdgeJob m_edgeJob;
    bool m_edgeJobPending = false;
    bool m_edgeQuit = false;
    QList<long> m_edgeJobThreads; // under m_edgeLock
    std::condition_variable m_edgeWake;
    // The edge worker: started with the first job, reused for every later one (a thread per frame
    // would start one for every frame shown), woken, told to quit and joined at destruction.
    std::thread m_edgeThread;
    // Plain standard mutexes (not recursive): also visible to the thread sanitizer.
    mutable std::mutex m_frameLock;
    mutable std::mutex m_edgeLock;
    OrbcamImagePtr m_frame{};
    QImage m_spare; // the image replaced last; reused for the next frame when nobody holds it
    std::atomic<bool> m_framePosted{false};
    // The reduction of the frame last painted below half size (GUI thread only): the frame's
    // QImage::cacheKey, which changes whenever its pixels are written, and the reduction factor.
    QImage m_reduced;
    qint64 m_reducedKey = 0;
    int m_reducedFactor = 0;
    // The factor the painter reduced by last (0: none); frames are reduced by it as they come.
    std::atomic<int> m_paintFactor{0};
    // Under the frame lock: the reduction made with the shown image (its cacheKey and factor), and the
    // frame handed to the reduction worker, waiting for it (only the newest waits).
    QImage m_shownReduced;
    qint64 m_shownReducedKey = 0;
    int m_shownReducedFactor = 0;
    struct ReduceJob {
        QImage image;
        OrbcamImagePtr frame{};
        bool hasFrame = false;
        int factor = 0;         // of a reduction of the shown image (shownOnly)
        bool shownOnly = false; // the shown image again, at a new scale: only its reduction is shown
    };
    QList<long> m_reductionThreads; // under the frame lock
    bool m_shownIsFrame = false;    // the shown image came as a frame (present with pixels or a frame)
    ReduceJob m_reduceJob;
    bool m_reduceJobPending = false;
    bool m_reduceQuit = false;
    std::condition_variable m_reduceWake;
    // Frames copied on the GUI thread are reduced here: started with the first, joined at destruction.
    std::thread m_reduceThread;
    Clock m_clock;
};
