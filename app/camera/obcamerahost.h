#pragma once

// What the cameras need of the main window: the current view, the next file names, the calibration
// resolution, the layer mode of measurements, the time-lapse settings and the IO settings. The default
// host answers from the main window (g_mw) and the views' host; tests install their own.

#include "shell/core/mwtypes.h"

#include <QString>

class ObView;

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

    // The main window's current view tab, null when there is none.
    virtual ObView* currentView();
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
