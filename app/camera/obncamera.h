#pragma once

// The camera for one network camera that libzenam enumerated. Created by the control hub from one
// OrbnamDevice record; openDevice() opens it through the binding table (g_lib) and starts pull-mode
// delivery. The SDK's events reach onEventCome on the GUI thread (the main window queues them and the
// hub emits eventOccurred on this object): each announced frame is pulled into the buffer made at open,
// swapped to RGB and shown. Every control is a numbered zenam parameter; the SDK records the stream.
//
// A resolution change closes the connection and reopens it from a timer after the camera's settling
// time, so that the GUI thread never waits on the camera. Opening connects on a thread of its own (a
// camera may take seconds to answer, or never): the GUI thread keeps turning its event loop, and a
// dialog shown after a moment lets the user cancel. A failure tells which it was (openError, and the
// error events of a failed stream).

#include "camera/obcamera.h"

#include <zenam.h>

#include <QElapsedTimer>
#include <QFuture>
#include <QRect>
#include <QThreadPool>

#include <vector>

class QTimer;

class ObNCamera : public ObCamera {
    Q_OBJECT
public:
    explicit ObNCamera(const OrbnamDevice& dev, QObject* parent = nullptr);
    ~ObNCamera() override;

    // Milliseconds between closing and reopening the connection on a resolution change.
    static constexpr int kReopenDelayMs = 5000;

    bool isOpen() const { return m_hCam != nullptr; }
    const OrbnamDevice& device() const { return m_dev; }
    // The focus-zone grid read from descriptor 27 (0 x 0 without one).
    int afCols() const { return m_afCols; }
    int afRows() const { return m_afRows; }
    // True while a resolution change waits to reopen the connection.
    bool reopenPending() const;
    // Bytes of the frame buffer made at open.
    size_t frameBytes() const { return m_frameBytes; }

    // ObCamera
    int camType() const override { return CAM_NET; }
    QString displayName() const override;
    int openDevice() override;
    void closeDevice() override;
    int openError() const override { return m_openError; }
    // Milliseconds an open runs before its dialog (with the cancel button) shows.
    static constexpr int kOpenDialogDelayMs = 300;
    bool isWBSupp() override;
    bool isWBRoiSupp() override;
    void enableQuickSave(bool on) override;
    void getRects(QRect& bb, QRect& ae, QRect& wb) override;
    QRect getAfRect() override;
    void doRecVideo(int width, int height) override;
    void stopRec() override;
    void loadParams(const char* group, CameraParam* param) override;

    // Reads the white-balance rectangle back from the camera, rebuilds the focus rectangle and mirrors
    // both for the flips; emits auxRectChanged.
    void reCalAuxRect();

public slots:
    void onEventCome(uint event, uint param) override;
    std::optional<CameraParam> loadParamsCfg() override;
    void saveParamsCfg() override;
    void onSliderPressed() override;
    void onSliderReleased() override;
    void onCurPreviewResIndexChanged(int index) override;
    void onAfRectChanged(QPointF pos) override;
    void onAuxRectChanged(QRect rect, eAuxRectType type) override;
    void onAutoExpStateChanged(int state) override;
    void onLowLightCompStateChanged(int state) override;
    void onExpTgtValueChanged(int target) override;
    void onExpTimeValueChanged(int us) override;
    void onExpGainValueChanged(int gain) override;
    void onExpDftClicked(bool) override;
    void onAWBStateChanged(int state) override;
    void onWBClicked(bool) override;
    void onWBDftClicked(bool) override;
    void onWBTempValueChanged(int temp) override;
    void onWBTintValueChanged(int tint) override;
    void onWBRValueChanged(int v) override;
    void onWBGValueChanged(int v) override;
    void onWBBValueChanged(int v) override;
    void onHueValueChanged(int v) override;
    void onSatValueChanged(int v) override;
    void onBriValueChanged(int v) override;
    void onContrastValueChanged(int v) override;
    void onGammaValueChanged(int v) override;
    void onColorDftClicked(bool) override;
    void onLightFrequencyClicked(int hz, bool) override;
    void onColorModeClicked(int, bool on) override;
    void onVFlipClicked(bool on) override;
    void onHFlipClicked(bool on) override;
    void onSharpnessValueChanged(int v) override;
    void onDenoiseValueChanged(int v) override;
    void onMiscDftClicked() override;
    void onAfModeChanged(int mode) override;
    void onAfPositionChanged(int pos) override;
    void onAfZoneChanged(int zone) override;
    void onZoomChanged(int zoom) override;
    void onBpsValueChanged(int v) override;
    void onBpsDftClicked() override;
    void onLightValueChanged(int level) override;
    void onCaptureImageClicked(bool) override;
    void onRecordVideoClicked(bool) override;
    void onPanelHideStatusChanged(int panel) override;

protected:
    void initResList() override;
    QImage autoCapImage() override;

private:
    struct OpenWait;
    enum class Connect { Opened, Failed, Gone };
    // Opens the connection into m_hCam without blocking the event loop; Failed sets m_openError; Gone:
    // this object was deleted meanwhile and must not be touched.
    Connect connectCamera();
    void changeResolution(int index, bool force);
    void reopen();
    bool startStream();
    // Closes the session (a recording ends first); closeDevice, unless a call on the session is under way.
    void closeSession();
    // The session is no longer this camera's (closed, or being closed elsewhere).
    void forgetSession();
    void handleFrame();
    void onRecordState(unsigned state);
    // Ends a running recording; cause is the flag of stopedRecVideo when the file itself ended well
    // (0: the user stopped it).
    void endRec(int cause);
    void loadAuxRect();
    // The white-balance rectangle in view coordinates from parameters 32 to 35; false when the camera
    // or its sizes cannot give it.
    bool getAuxRect(QRect& r);
    // The focus cell of zone z in view coordinates; null without a grid or a frame size.
    QRect zoneRect(long long zone) const;
    void mirrorRect(QRect& r, int w, int h) const;
    unsigned vflipPara() const;
    unsigned hflipPara() const;
    bool descAvailable(unsigned id) const;
    void put(unsigned id, long long value);
    bool frameSize(int& w, int& h) const;

    ZenamCamera* m_hCam = nullptr;
    OrbnamDevice m_dev;
    QElapsedTimer m_clock;
    QRect m_rcWB;
    QRect m_rcAF;
    int m_afCols = 0;
    int m_afRows = 0;
    std::vector<unsigned char> m_frame; // the frame buffer (m_pData), made at open
    size_t m_frameBytes = 0;
    QSize m_shown; // the size of the frame in the buffer (empty: none since the stream started)
    // The frame's copy into a stitching or depth-of-field job, on a thread of its own, and the buffer it
    // reads: that buffer is pulled into again, or let go, only once the copy is done (a frame that comes
    // meanwhile goes to the other buffer, m_spare or m_frame; closing waits, waitForPush).
    std::vector<unsigned char> m_spare;
    const void* m_pushed = nullptr;
    QThreadPool m_jobPusher;
    QFuture<void> m_push;
    void waitForPush() { m_push.waitForFinished(); }
    QTimer* m_reopenTimer = nullptr;
    int m_openError = 0;
    OpenWait* m_opening = nullptr; // the open in progress, while connectCamera waits
    // A recording's start is under way (doRecVideo): the library's word on the recording that comes
    // meanwhile is kept (0: none) and told once the start is back.
    bool m_recStarting = false;
    unsigned m_recStateKept = 0;
};
