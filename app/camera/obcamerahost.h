#pragma once

// What the cameras need of the main window: its current view when that is the live view (watermark,
// measurement shapes, auxiliary rectangles), the next file names, the calibration resolution, the
// layer mode of measurements, the time-lapse settings and the IO settings. Frames do not pass here:
// a camera emits them and the main window routes them to its current view. The default host answers
// as when there is no main window; the main window installs its own while it lives, unless a host is
// installed already (tests install their own).

#include "shell/core/mwtypes.h"
#include "shell/core/viewtypes.h"

#include <QList>
#include <QString>

#include <memory>

class ObShape;
struct HPictalStitchWrapper;
class QRect;

class ObCameraHost {
public:
    ObCameraHost() = default;
    virtual ~ObCameraHost() = default;
    ObCameraHost(const ObCameraHost&) = delete;
    ObCameraHost& operator=(const ObCameraHost&) = delete;

    // The installed host, or the process-wide default one. GUI thread only.
    static ObCameraHost& instance();
    // Installs a host (null restores the default); the caller keeps ownership.
    static void setInstance(ObCameraHost* host);
    // The installed host; null while the default one answers.
    static ObCameraHost* installed();

    // True when the main window's current tab is the live camera view.
    virtual bool hasLiveView();
    // The live view's watermark text and its measurement shapes (empty without a live view).
    virtual QString liveWatermark();
    virtual QList<ObShape*> liveShapes();
    // Shows the rectangle of the type over the live view, or hides it; nothing without a live view.
    virtual void setLiveAuxRect(eAuxRectType type, const QRect& rect);
    virtual void hideLiveAuxRect(eAuxRectType type, bool hide);
    // The next image (video false) or video file path; empty when none can be made.
    virtual QString getSaveFileName(bool video);
    // The name last handed out was not used (its file could not be written): the next name is that
    // one again, unless other names were handed out since.
    virtual void giveBackSaveFileName(bool video, const QString& name);
    // Pixels per unit of the current calibration.
    virtual double getResolution();
    // "MeasureWithLayer": measurements stored in the file's metadata rather than burnt in.
    virtual bool measureWithLayer();
    // Time-lapse: interval in seconds, number of images (<= 0 no limit), total seconds (<= 0 no limit)
    // and light compensation time in whole seconds (0 no light switching).
    virtual double getCaptureTime();
    virtual int getCaptureNum();
    virtual int getCaptureTotalTime();
    virtual int getCaptureCompTime();
    // The user's current IO settings.
    virtual IOParam ioParam();

    // Stitching and depth of field (the processing tab of the main window).
    // Opens the processing tab of the mode for frames of width x height (a depth-of-field result of that
    // size, a stitching canvas of four times each side), marked as processing and chosen; false when no
    // view could be made.
    virtual bool openProcessingTab(eAdvMode mode, int width, int height);
    // Shares the job's stitch handle with the processing tab when that is a stitching view.
    virtual void installStitchProcessor(std::shared_ptr<HPictalStitchWrapper> processor);
    // True when the processing tab is a view of the mode (in processing state).
    virtual bool isProcessingView(eAdvMode mode);
    // A stitched frame for the current tab when that is a stitching view in processing state.
    virtual void presentStitch(void* data, int outW, int outH, int curW, int curH, int posX, int posY,
                               int quality, float sharpness, int bupdate, int bsize);
    // The stitching view's hint that the canvas grows.
    virtual void setStitchExpandHint(bool on);
    // A fused result (rows padded to 4 bytes) for the current tab when that is a depth-of-field view in
    // processing state.
    virtual void presentEdfResult(void* data, int width, int height);
    // Ends the processing tab's job; resets (and enables) the stitching and depth-of-field tools.
    virtual void endProcessing();
    virtual void resetAdvStatus(bool enable);
    // "StitchPrecision" and "StitchThreshold".
    virtual StitchParam stitchParam();
    // The options dialog has an XY stage.
    virtual bool isHaveXY();
    // Shows an error message (OK button) over the main window and waits for it.
    virtual void showError(const QString& text);
};
