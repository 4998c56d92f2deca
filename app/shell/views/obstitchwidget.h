#pragma once

// The canvas of the stitching view. While a job runs it reads back from libpictal only the part of the
// stitched canvas that the view shows, at screen scale (the region image), and draws the newest camera
// frame over it at its place, outlined in the colour of its placement quality, with a sharpness bar and,
// when libpictal asks for a larger canvas, a hint. It follows the newest frame (track mode) or stays
// where the user scrolled. When the job ends it reads the cropped result at full size and keeps it as
// an ordinary image. While frames were not placed, a note over the canvas (never in the mosaic) says
// how many fields of view they showed (a camera held still over one is one), during the job and on the
// mosaic it leaves.
//
// Threads: everything runs on the GUI thread except the live frames of a UVC camera, which come on its
// capture queue, and the end of a job. The live image is replaced under the frame lock and the repaint
// is posted; a live frame of another size than the live image replaces the image with one of the
// frame's size. The live image keeps every step-th pixel of every step-th row, the step being what the
// screen scale shows (liveStep), so that its copy costs what the canvas shows; it is drawn over the
// frame's whole rectangle (liveFrameSize). Ending a job waits for libpictal to place the frames it still
// holds, which can take many seconds: that wait, the read of the result and the handle's deletion run on a
// pool thread while the canvas says "Stopping..."; the result comes back through a future watcher (finishing,
// then stopFinished). A canvas deleted meanwhile gets nothing; the pool thread still ends the job.

#include "shell/views/obwidget.h"

#include <zecam.h>

#include <QColor>
#include <QFont>
#include <QFutureWatcher>
#include <QImage>
#include <QRect>

#include <atomic>
#include <memory>
#include <mutex>

struct HPictalStitchWrapper;

class ObStitchWidget : public ObWidget {
    Q_OBJECT
public:
    explicit ObStitchWidget(QWidget* parent = nullptr);
    ~ObStitchWidget() override;

    void setInitSize(int width, int height);
    void setScale(const double& scale) override;
    void setXOffset(int x) override;
    void setYOffset(int y) override;
    void setTrack(const bool& on);
    void installProcessor(std::shared_ptr<HPictalStitchWrapper> processor);

    // A stitched frame reported by libpictal: the canvas size, the frame's size and place on it, its
    // placement quality and sharpness, and whether the canvas changed (update) or grew (resized).
    void present(void* pixels, int canvasWidth, int canvasHeight, int frameWidth, int frameHeight, int frameX,
                 int frameY, int quality, float sharpness, int update, int resized);
    // Live camera frames (3 bytes per pixel, rows padded to 4 bytes), shown over the region image.
    void present(void* pixels, int width, int height);
    void present(const OrbcamImagePtr& frame);

    void updateRoiImage(int force);
    void calcRoiRect(const int& x, const int& y, const int& w, const int& h);
    // Ends the job: from here on the canvas is finishing until the result comes (stopFinished).
    void endStitch();
    bool isFinishing() const { return m_stopWatcher != nullptr; }

    bool isStarted() const { return m_bStarted; }
    bool isTracking() const { return m_bTrack; }
    bool isDirty() const { return m_bDirty; }
    bool isExpandHint() const { return m_bExpandHint; }
    void setExpandHint(bool on);
    float sharpness() const { return m_sharpness; }
    // The frames libpictal did not place in this job (also after its end), told over the canvas.
    int notPlaced() const { return m_notPlaced; }
    QColor qualityColor() const { return m_qualityColor; }
    QRect regionRect() const { return m_regionRect; }
    QImage regionImage() const { return m_region; }
    QImage liveImage() const;
    QSize liveFrameSize() const;
    // The pixel step of the live image at the scale shown now: 1 at half the screen scale or more.
    int liveStep() const { return m_liveStep; }
    bool hasProcessor() const { return m_processor != nullptr; }

    // The outline colour of a placement quality: 1 green, 2 yellow, 3 red, any other green.
    static QColor colorForQuality(int quality);

signals:
    void canvasSizeChanged(double scale);
    void trackModeChanged(bool on);
    void changeVerScrollValue(int value);
    void changeHorScrollValue(int value);
    // The job's end is done: the result (or nothing, when no frame was placed) is the canvas's image.
    void stopFinished();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // What the end of a job read: the cropped mosaic, empty when no frame was placed; null with a
    // non-empty size when there was no memory for it.
    struct StitchResult {
        QSize size;
        QImage image;
        int notPlaced = 0;
    };
    // On a pool thread: stops the job, reads the result and lets the handle go.
    static StitchResult finishStitch(std::shared_ptr<HPictalStitchWrapper> processor);
    void onStopFinished();
    void setCanvasGeometry(int width, int height);
    void markDirtyOrRepaint();
    // Live frames: under the frame lock, then the repaint (posted when off the GUI thread).
    void storeLive(const uchar* src, int width, int height, const OrbcamImagePtr* frame);

    void updateLiveStep();

    QImage m_live;
    QSize m_liveFrameSize; // the size of the frame m_live shows; under the frame lock
    std::atomic<int> m_liveStep{1};
    QImage m_region;
    int m_frameRect[4] = {0, 0, 0, 0}; // x, y, width, height of the newest frame on the stitched canvas
    QRect m_regionRect;
    QColor m_qualityColor{0, 255, 0};
    QFont m_hintFont;
    mutable std::mutex m_frameLock; // the live image and frame record
    bool m_bTrack = false;
    bool m_bDirty = false;
    std::atomic<bool> m_bStarted{false};
    std::atomic<bool> m_bRegionValid{false}; // the region rectangle is valid (read by live frames)
    bool m_bExpandHint = false;
    float m_sharpness = 0;
    int m_notPlaced = 0;
    std::shared_ptr<HPictalStitchWrapper> m_processor;
    OrbcamImagePtr m_frame{};
    QFutureWatcher<StitchResult>* m_stopWatcher = nullptr; // set while the job's end runs
};
