#pragma once

// The camera for one USB camera that libzecam enumerated. Created by the control hub from one
// OrbcamDeviceV2 entry; openDevice() opens it through the binding table (g_lib) and starts pull-mode
// delivery; every SDK event is moved to the GUI thread (orbCamCallback only emits eventOccurred), where
// onEventCome takes each frame out of the SDK without copying: two frames are held at most, the older
// one is given back once the newer one has been shown. A frame is turned upright off the GUI thread
// (a large sensor's frame takes long) and shown once turned.

#include "camera/obcamera.h"
#include "shell/core/frameratemeter.h"

#include <zecam.h>

#include <QFuture>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class ObUCamera : public ObCamera {
    Q_OBJECT
public:
    explicit ObUCamera(const OrbcamDeviceV2& dev, QObject* parent = nullptr);
    ~ObUCamera() override;

    // The context of the SDK's event callback: the camera while it lives. It outlives the camera while
    // a wait still holds the camera's handle (answerWithHandle), whose stream may deliver meanwhile.
    struct EventRelay {
        std::mutex lock;
        ObUCamera* camera = nullptr;
        // Whether the frame being turned is upright: cleared as a turn starts, set by the turning thread
        // before it tells the camera (kEvtFrameUpright).
        std::atomic<bool> upright{false};
    };
    // The camera's own event, after the SDK's (whose codes stay below 0x10000): the frame being turned
    // upright is ready to be shown. It comes through eventOccurred, so that a wait defers it as any.
    static constexpr unsigned kEvtFrameUpright = 0x10000;
    // The camera's own event: a frame's copy into a stitching or depth-of-field job is done.
    static constexpr unsigned kEvtFrameCopied = 0x10001;
    // The SDK callback given to Zecam_StartPullModeWithCallback (ctx: the camera's relay): runs on the
    // SDK's callback thread and only emits eventOccurred(event, 0) on the camera.
    static void orbCamCallback(unsigned event, void* ctx);
    // One-shot white balance result, on an SDK thread; queued to the GUI thread.
    static void whiteBalanceCallback(int temp, int tint, void* ctx);

    // Significant bits of a pixel-format code (8 for unknown codes) and whether it is a high-bit-depth
    // format.
    static int pixelFormatBits(int code);
    static bool isHighBitDepth(int code);
    // The frame-rate cap of video mode for a frame of width x height pixels.
    static int frameRateCap(int width, int height);
    // Bytes of one output frame: rows padded to 4 bytes.
    static unsigned frameByteSize(int bits, int width, int height);

    bool isOpen() const { return m_hCam != nullptr; }
    HZecam handle() const { return m_hCam; }
    const OrbcamDeviceV2& device() const { return m_dev; }
    const std::vector<int>& pixelFormats() const { return m_vecPixelFormat; }
    int triggerMode() const { return m_iTriggerMode; }
    bool hasIOControl() const;
    // The software trigger source: 5 on a model with I/O control, 0 otherwise.
    int softwareTriggerSource() const;
    const OrbcamImagePtr& currentImage() const { return m_curImage; }
    const OrbcamImagePtr& previousImage() const { return m_prevImage; }
    // Whether a frame taken from the library is still being turned upright (it is shown after).
    bool frameInFlight() const { return m_turningFrame; }
    int triggerTimerId() const { return m_iTriggerTimer; }

    // ObCamera
    int pixelformatIndex(int code) const override;
    long pFramerate() const override;
    int camType() const override { return CAM_USB; }
    QString displayName() const override;
    QString fpsInfo() override;
    int openDevice() override;
    bool isWBSupp() override;
    bool isWBRoiSupp() override { return true; }
    bool isAERoiSupp() override { return true; }
    void enableQuickSave(bool on) override;
    void closeDevice() override;
    void setParams(const CameraParam& param) override;
    void installHistCb(HistogramCallback cb, void* ctx) override;
    void getRects(QRect& bb, QRect& ae, QRect& wb) override;
    double getResolutionRatio(unsigned index) override;
    void setIOControl(const IOParam& param) override;
    void resetCounter() override;
    void setLightStatus(const bool& on) override;
    HRESULT exportCfg(const char* path) override;
    float getTemp() const override;

    // Reads the three rectangles back from the camera (live-view coordinates) and emits auxRectChanged.
    void reCalAuxRect();
    // Loads the three rectangles of this camera from the settings and applies them; false when the
    // camera was closed or deleted meanwhile (see answerWithHandle).
    bool loadAuxRect();
    // Runs work, which opens the camera into cam or uses it (cam is the caller's local or m_hCam), while
    // the window goes on (answerWhile). False when the camera was closed or deleted meanwhile: the
    // handle is closed then, and the caller returns at once, touching no member.
    bool answerWithHandle(const std::function<void()>& work, const HZecam& cam);
    // r mirrored in a w x h picture: horizontally with bit 0 of mirror, vertically with bit 1.
    static QRect mirrored(const QRect& r, int w, int h, int mirror);
    // Refreshes the precise frame-rate range (models with precise frame rate).
    void updateFrameInfo();

signals:
    void ffcCapture(int taken, int wanted);
    void fpncCapture(int taken, int wanted);
    void setBbVal(ushort* value);
    void preciseFramerate(int minimum, int maximum, int current);
    // Internal: a one-shot white balance result moved to the GUI thread.
    void whiteBalanceDone(int temp, int tint);

public slots:
    void onAuxRectChanged(QRect rect, eAuxRectType type) override;
    void onLevelChanged(ushort* low, ushort* high) override;
    void onCurHistChanneltIndexChanged(int index) override;
    void onHistDftClicked(bool) override;
    void onHistAutoClicked(bool) override;
    int openError() const override { return m_openError; }
    void levelRange(ushort low[4], ushort high[4]) override;
    void onExpTimeValueChanged(int us) override;
    void onFocusValueChanged(int pos) override;
    void onLightValueChanged(int level) override;
    void onRealtimeEnable(bool on) override;
    std::optional<CameraParam> loadParamsCfg() override;
    void saveParamsCfg() override;
    void onCurPreviewResIndexChanged(int index) override;
    void onCurSnapResIndexChanged(int index) override;
    void onCurFormatIndexChanged(int index) override;
    void onRecordVideoClicked(bool) override;
    void onCaptureImageClicked(bool) override;
    void onAutoExpStateChanged(int state) override;
    void onExpDftClicked(bool) override;
    void onExpTgtValueChanged(int target) override;
    void onExpGainValueChanged(int gain) override;
    void onPanelHideStatusChanged(int panel) override;
    void onWBClicked(bool) override;
    void onWBDftClicked(bool) override;
    void onWBTempValueChanged(int temp) override;
    void onWBTintValueChanged(int tint) override;
    void onBBClicked(bool) override;
    void onBBRedValueChanged(int v) override;
    void onBBGreenValueChanged(int v) override;
    void onBBBlueValueChanged(int v) override;
    void onBBGrayValueChanged(int v) override;
    void onBlackBlanceValueChanged(int v) override;
    void onColorDftClicked(bool) override;
    void onHueValueChanged(int v) override;
    void onSatValueChanged(int v) override;
    void onBriValueChanged(int v) override;
    void onContrastValueChanged(int v) override;
    void onGammaValueChanged(int v) override;
    void onLightFrequencyClicked(int hz, bool) override;
    void onFrameSpeedLevelChanged(int level) override;
    void onBandWidthValueChanged(int v) override;
    void onPFRValueChange(int rate) override;
    void onColorModeClicked(int, bool on) override;
    void onSubsampleClicked(int mode, bool) override;
    void onBitdepthClicked(int bits, bool) override;
    void onShowPixelFormatName() override;
    void onSetPixelFormat(int index) override;
    void onGainClicked(int gain, bool) override;
    void onVFlipClicked(bool on) override;
    void onHFlipClicked(bool on) override;
    void onSharpnessValueChanged(int v) override;
    void onDenoiseValueChanged(int v) override;
    void onMiscDftClicked() override;
    void onEnableLowNoise(int v) override;
    void onSetAntiShutter(int v) override;
    void onDebayerCbbIndexChanged(int index) override;
    void onToneMappingCbbIndexChanged(int index) override;
    void onShutterCbbIndexChanged(int index) override;
    void onCaptureModeChanged(bool video) override;
    void onTecStatusChanged(bool on, int temp) override;
    void onTecTempChanged(int temp) override;
    void onFanSpeedLevelChanged(int level) override;
    void onHeatLevelChanged(int level) override;
    void onEventTrigger(eTriggerType type) override;
    void onTriggerTimeChanged(unsigned long long us) override;
    void onTriggerSourceChanged(int source) override;
    void onTriggerNumberChanged(int n) override;
    void onEventCome(uint event, uint param) override;
    void onCaptureFfc(int frames) override;
    void onFfcEnabled(bool on) override;
    void onCaptureFpnc(int frames) override;
    void onFpncEnabled(bool on) override;
    void onSharpDftClicked() override;
    void onSharpValueChanged(int v) override;
    void onHBinningChanged(int value, int method) override;

protected:
    void initResList() override;
    void initHBinningList() override;
    void timerEvent(QTimerEvent* e) override;
    QImage autoCapImage() override;

public:
    bool takePendingCapture() override;

private:
    // The stream stops, restarts or changes its format: a Snap or Quick Save waiting for a picture
    // fails, told, and the frame held stays the live view's but is taken by no capture.
    void endStreamCaptures();
    // The current frame's 16-bit image widened to 16 significant bits, once per frame; null when the
    // frame has none.
    void* widenedData16();
    // The current frame's size (the frame header's when the frame carries none).
    int frameWidth() const;
    int frameHeight() const;
    void onWhiteBalanceDone(int temp, int tint);
    // A video frame's way: taken from the library and turned upright on m_frameTurner (takeFrame), then
    // shown, recorded and handed on here (presentFrame). One frame is turned at a time; events of frames
    // that come meanwhile are counted and their frames taken after it.
    void takeFrame();
    void presentFrame();
    // Waits for the turn under way and gives its frame back unseen (at a close or a restart).
    void dropTurningFrame();
    // Gives the frame held for its copy into the job back, once the copy is done.
    void giveBackCopiedFrame();
    void handleStillFrame();
    // The still of a Snap or Quick Save (the live frames' own when the snap resolution is the live one,
    // else asked of the library); false when none can come.
    bool askStill();
    // libzecam stores a frame's rows bottom-up (the picture's top row last in memory); every image of
    // Lumora runs top-down. The 8-bit image is turned over as it arrives, the current frame's 16-bit
    // one (48 bits per pixel) only when something takes it, once for that frame: the SDK lends each
    // frame in one of a few buffers and gives the buffer's id again for a later frame, so the id does
    // not tell frames apart. A still's 16-bit image is turned over as the still arrives.
    void* upright16();
    void startTriggerTimer();
    void stopTriggerTimer();
    void applyFrameSize(int width, int height);
    void endCalibrationsOfOldSize();
    bool restartWith(const std::function<HRESULT()>& apply);
    void representAfterRestart();
    void restoreHardwareTrigger();
    bool binningFactors(int& bx, int& by) const;
    void mirrorRect(QRect& r, int w, int h) const;
    bool softwareSourceChosen() const;
    uint64_t modelFlags() const;
    // loadParamsCfg's steps, in its order: the records as the model gives them, then each family as
    // the camera answers (the exposure step tells whether the camera gave an exposure range).
    CameraParam modelRecords() const;
    bool readExposureRecords(CameraParam& p);
    void readFormatRecords(CameraParam& p);
    void readColourRecords(CameraParam& p, uint64_t flags);
    void readCoolingRecords(CameraParam& p, uint64_t flags);
    void readTriggerRecords(CameraParam& p, uint64_t flags, bool expOk);
    void readFocusAndLightRecords(CameraParam& p, uint64_t flags);
    void readOptionRecords(CameraParam& p, uint64_t flags);
    void readBinningRecords(CameraParam& p);
    void readBlackBalanceRecords(CameraParam& p);

    std::shared_ptr<EventRelay> m_events;
    HZecam m_hCam = nullptr;
    // The copy of a frame into a stitching or depth-of-field job, one at a time on a thread of its own,
    // and the id of the frame it reads: a frame is given back to the library once its copy is done.
    // The frame being copied once a newer one is shown is held in m_copiedImage until then.
    QThreadPool m_jobPusher;
    QFuture<void> m_jobCopy;
    unsigned m_jobCopyId = 0;
    // A copy is under way until its own event (kEvtFrameCopied with its serial) reaches the GUI thread:
    // the worker posts it before its task has returned, so the future may not yet read finished then.
    bool m_copyUnderWay = false;
    unsigned m_copySerial = 0;
    OrbcamImagePtr m_copiedImage{};
    QThreadPool m_frameTurner;
    QFuture<void> m_turn;
    OrbcamImagePtr m_turning{};
    bool m_turningFrame = false;
    int m_framesOwed = 0;
    OrbcamDeviceV2 m_dev;
    QRect m_rcBB;
    QRect m_rcWB;
    QRect m_rcAE;
    // The video frames delivered since the stream last started, timed on the frame-rate clock: the
    // status bar's count and rate (the status timer's ticks would make it about one frame per second).
    FrameRateMeter m_delivered;
    // The last flat-field and fixed-pattern progress told ({taken, wanted}; -1 none since the capture
    // began). The SDK's event carries no progress: it is read when the event is handled, and events a
    // loaded host handles late all read the same later state, the end included, which is told once.
    std::pair<int, int> m_ffcTold{-1, -1};
    std::pair<int, int> m_fpncTold{-1, -1};
    int m_iTriggerMode = 0;
    eTriggerType m_eTriggerType = TRIGGER_STOP;
    int m_iTriggerCount = 0;
    int m_iTriggerTimer = 0;
    OrbcamImagePtr m_curImage{};
    OrbcamImagePtr m_prevImage{};
    unsigned short m_bbValue[3] = {0, 0, 0};
    std::vector<int> m_vecPixelFormat;
    void* m_pData16 = nullptr;
    bool m_bData16Widened = false; // m_pData16 already widened in place
    bool m_bData16Upright = false; // m_pData16 already turned over (the current frame's, set at its pull)
    // The frame held came before the last restart or change of format (no capture takes it).
    bool m_bStaleFrame = false;
    // The tag of the newest still asked of the library (SnapV2 takes it, the still comes back with it),
    // and of the newest that failed with the camera that stopped sending pictures: a still of that tag or
    // an older one that comes after all is given back unseen.
    uint64_t m_stillTag = 0;
    uint64_t m_stillFailedTag = 0;
    int m_openError = 0; // eErrors of the last failed open
    unsigned m_frameBytes = 0;
    // Level range handed to the histogram panel by histLevelChanged; lives as long as the camera.
    ushort m_histLow[4] = {0, 0, 0, 0};
    ushort m_histHigh[4] = {255, 255, 255, 255};
};

// True when both entries name the same device (display names and ids equal).
bool isSameUDevice(const OrbcamDeviceV2& a, const OrbcamDeviceV2& b);
