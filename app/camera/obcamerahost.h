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

class ObShape;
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
};
