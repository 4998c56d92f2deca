#pragma once

// The application's abstract camera: one object per opened camera, owned by the control hub, which
// creates the subclass for the camera kind (USB ObUCamera, network, UVC), opens it, wires its signals
// and slots and deletes it after closeDevice(). The base holds what every kind shares: the frame
// geometry, the two parameter blocks, the exposure-slider mapping, recording, capture, time-lapse and
// the status texts. It reports state changes to the hub through sendEvent(eEvent, int).
//
// Threads: the object lives on the GUI thread. The frame hooks (doImage*) may be called by a UVC camera
// on its capture queue; the recording lock serialises writing frames against starting and stopping a
// recording.

#include "camera/cameratypes.h"
#include "shell/core/mwtypes.h"
#include "shell/core/viewtypes.h"

#include <zecam.h>

#include <QElapsedTimer>
#include <QFuture>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTime>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class ObDfc;
class QTimer;
struct ProcessRelay;
struct HPictalStitchWrapper;
struct PictalEdf;
struct ZenamVideo;

class ObCamera : public QObject {
    Q_OBJECT
public:
    explicit ObCamera(QObject* parent = nullptr);
    ~ObCamera() override;

    // ---- virtual interface (the subclasses override; the base behaviour is given) ----
    virtual int pixelformatIndex(int code) const;                // returns code
    virtual long pFramerate() const;                             // value of the precise frame-rate record
    virtual int camType() const;                                 // an eCamKind; CAM_NONE here
    virtual QString displayName() const;                         // empty
    virtual QString fpsInfo();                                   // "<framerate>: %.1f, <frame>: %u"
    virtual int openDevice();                                    // 1 (failure); 0 when the camera streams
    virtual bool isWBSupp();                                     // false
    virtual bool xuCtrl() const { return false; }                // a UVC camera with extension-unit control
    virtual bool isWBRoiSupp();                                  // false
    virtual bool isAERoiSupp();                                  // false
    virtual void enableQuickSave(bool on);                       // nothing
    virtual void closeDevice();                                  // nothing
    virtual int openError() const { return 0; }                  // eErrors after a failed open; -1 none
    virtual void setParams(const CameraParam& param);            // nothing (the USB camera applies it)
    virtual void installHistCb(HistogramCallback cb, void* ctx); // nothing
    virtual void getRects(QRect& bb, QRect& ae, QRect& wb);      // nothing
    virtual double getResolutionRatio(unsigned index);           // 1.0
    virtual void setIOControl(const IOParam& param);             // nothing
    virtual void resetCounter();                                 // nothing
    virtual void setLightStatus(const bool& on);                 // nothing
    virtual QRect getAfRect();                                   // null rectangle
    virtual QRect getSaveRoi();                                  // m_saveRoi
    virtual QRect getPredictRect();                              // m_predictRect
    virtual HRESULT exportCfg(const char* path);                 // ZECAM_E_NOTIMPL
    // The level range the camera applies now, per channel on 0..255 (the camera keeps its own, a USB
    // camera in its saved settings); the full range for a camera without one.
    virtual void levelRange(ushort low[4], ushort high[4]);

    // ---- non-virtual operations ----
    int real2Slider(long us) { return _real2ExpSlider(us); }
    long slider2Real(int pos) { return _expSlider2Real(pos); }
    void getExpSliderRange(long min, long max, int* sliderMin, int* sliderMax) {
        _expSliderRange(min, max, sliderMin, sliderMax);
    }
    // The preview resolution with the largest width (the first of equal widths); empty when none.
    QSize getMaxRes() const;
    QString recordInfo() const;
    QString autoCapInfo() const;
    QString tempInfo(bool label) const;
    // Stores m_param under the group of the application settings (every record, supported or not).
    void saveParams(const char* group);
    // The project file form (group "Camera"): supported records only; "resPre" is read, never written.
    void saveConfigToIni(const QString& path);
    void loadConfigFromIni(const QString& path);
    // Creates the dead-pixel corrector on first use and starts collecting `frames` dark frames of the
    // current frame size; true when a running collection was finished instead (or nothing started).
    bool initDfc(int frames);
    static void dfcCaptureCallback(void* context, int a, int b, void* data);
    ObDfc* dfc() const { return m_dfc; }

    // Capture and recording (frame hooks; data as delivered, rows padded to 4 bytes).
    static QImage createImage(const void* data, int width, int height, QImage::Format format);
    void doImageShow(void* data, int w, int h);
    void doImageSnap(void* data, int w, int h, bool force);
    void doQuickSave(void* data, int w, int h);
    void doImageRoiSave(void* data, const QRect& rect, const QString& type);
    void doImageRecord(void* data, int w, int h);
    QString videoName();
    void quickSaveFrame(QImage image);
    void enableAutoCapture(bool on);
    // The camera stopped sending pictures (it still answers, but no picture comes): the user is told
    // once, until picturesCame, and a Snap, Quick Save or region capture waiting for a picture fails
    // now, told, rather than waiting without end or being taken by a picture that comes much later.
    void picturesStopped();
    void picturesCame() { m_bStallTold = false; }
    bool picturesStalled() const { return m_bStallTold; }
    // A Snap, Quick Save or region capture waiting for a picture that will not come fails, told
    // (kErrorCapture); false when none waited.
    bool failPendingCapture();
    // Ends a Snap, Quick Save or region capture waiting for a picture; true when one waited. A camera
    // whose pictures arrive on another thread ends it under the lock that thread takes.
    virtual bool takePendingCapture();
    // Holds a running time-lapse while the user is asked whether it goes on: no image is taken and the
    // run does not end until it is let go (enableAutoCapture lets go as well).
    void holdAutoCapture(bool hold);

    // Stitching and depth of field over libpictal. doProcess (mode eAdvMode) starts the job of the mode,
    // or stops the running one; at most one runs. doFrameProcess hands a frame (RGB24, rows padded to 4
    // bytes, bits 8) to it; it may run on the thread that delivers frames.
    bool isProcessing() const;
    void doProcess(int mode);
    void stopProcess();
    void doFrameProcess(void* data, int width, int height, int bits);
    void doProcessError();
    // libpictal's callbacks (context: the camera's relay); they only emit the signals of like names.
    static void stitchCallback(void* ctx, void* outData, int i1, int i2, int i3, int i4, int i5, int i6,
                               int i7, int i8, int quality, float sharpness, int bupdate, int bsize);
    static void stitchEventCallback(void* ctx, int evt);
    static void edfCallback(void* ctx, int result, void* outData, int stride, int outW, int outH,
                            int outType);
    static void edfEventCallback(void* ctx, int evt);

    // State read by the control hub and the panels.
    const CameraParam& param() const { return m_param; }
    const CameraParam& refParam() const { return m_refParam; }
    const QList<QSize>& resList() const { return m_resList; }
    const QList<QString>& hbinValueList() const { return m_hbinValueList; }
    const QList<QString>& hbinMethodList() const { return m_hbinMethodList; }
    const BitmapInfoHeader& header() const { return m_header; }
    bool isRecording() const { return m_bRecording; }
    bool isAutoCapture() const { return m_bAutoCapture; }
    bool isAutoCaptureHeld() const { return m_bAutoCapHeld; }
    bool isSameRes() const { return m_bSameRes; }
    QTimer* autoCapTimer() const { return m_autoCapTimer; }
    int autoCapCount() const { return m_autoCapCount; }

signals:
    // Frames for the main window's current view. Receivers connect directly: the pixels stay the
    // camera's and are valid during the call only, and a UVC camera emits them on its capture queue.
    // liveFrame: rows padded to 4 bytes; liveImage: a frame held from the SDK.
    void liveFrame(void* data, int width, int height);
    void liveImage(const OrbcamImagePtr& frame);
    // A black image of the new frame size for the live view (shown and fitted) until a triggered frame
    // comes after a restart.
    void liveBlank(const QImage& image);
    void sendEvent(eEvent event, int value);
    // A recording began (0), or not: 1, or kErrorRecordEmptyWrite when the file's folder takes no file
    // (a full disk).
    void startedRecVideo(int flag);
    void stopedRecVideo(int flag, QString info);
    void histLevelChanged(ushort* low, ushort* high);
    void imageCaptured(QImage img);
    void imageAutoCaptured(QImage img);
    void multiTriggerd(QImage img);
    void dfcCaptureCallback(int step, int total);
    void auxRectChanged();
    void eventOccurred(uint event, uint param);
    void saveDone(QString path);
    // A quick save whose file could not be written (nothing of it is left); its name was given back.
    void saveFailed(QString path);
    void afFeedback(int type);
    void imageRoiSave(QImage img, QString type);
    void setPixelFormatName(const char* name);
    void setPrePixelFormat(int format);
    void getBitdepth(int bits, int format, bool isPixelFormat);
    void showStitchImage(void* outData, int outW, int outH, int curW, int curH, int posX, int posY,
                         int quality, float sharpness, int bupdate, int bsize);
    void doStitchEvent(int evt);
    void showEdfImage(int result, void* outData, int stride, int outW, int outH, int outType);
    void doEdfEvent(int evt);

public slots:
    virtual void onAfRectChanged(QPointF pos);
    virtual void onAuxRectChanged(QRect rect, eAuxRectType type);
    virtual void onAuxRectChangedFini(QRect rect, eAuxRectType type);
    virtual void onLevelChanged(ushort* low, ushort* high);
    virtual void onCurHistChanneltIndexChanged(int index);
    virtual void onHistDftClicked(bool);
    virtual void onHistAutoClicked(bool);
    virtual void onExpTimeValueChanged(int us);
    virtual void onFocusValueChanged(int pos);
    virtual void onLightValueChanged(int level);
    virtual void onRealtimeEnable(bool on);
    virtual std::optional<CameraParam> loadParamsCfg(); // the stored records; none in the base
    virtual void saveParamsCfg();
    virtual void onSliderPressed();
    virtual void onSliderReleased();
    virtual void onCurPreviewResIndexChanged(int index);
    virtual void onCurSnapResIndexChanged(int index);
    virtual void onCurFormatIndexChanged(int index);
    virtual void onRecordVideoClicked(bool);
    virtual void onCaptureImageClicked(bool);
    virtual void onAutoExpStateChanged(int state);
    virtual void onLowLightCompStateChanged(int state);
    virtual void onExpDftClicked(bool);
    virtual void onExpTgtValueChanged(int target);
    virtual void onExpGainValueChanged(int gain);
    virtual void onPanelHideStatusChanged(int panel);
    virtual void onAWBStateChanged(int state);
    virtual void onWBClicked(bool);
    virtual void onWBDftClicked(bool);
    virtual void onWBTempValueChanged(int temp);
    virtual void onWBTintValueChanged(int tint);
    virtual void onWBRValueChanged(int v);
    virtual void onWBGValueChanged(int v);
    virtual void onWBBValueChanged(int v);
    virtual void onBBClicked(bool);
    virtual void onBBRedValueChanged(int v);
    virtual void onBBGreenValueChanged(int v);
    virtual void onBBBlueValueChanged(int v);
    virtual void onBBGrayValueChanged(int v);
    virtual void onBlackBlanceValueChanged(int v);
    virtual void onWBMode(int mode);
    virtual void onColorDftClicked(bool);
    virtual void onHueValueChanged(int v);
    virtual void onSatValueChanged(int v);
    virtual void onBriValueChanged(int v);
    virtual void onContrastValueChanged(int v);
    virtual void onGammaValueChanged(int v);
    virtual void onLightFrequencyClicked(int hz, bool);
    virtual void onFrameSpeedLevelChanged(int level);
    virtual void onBandWidthValueChanged(int v);
    virtual void onPFRValueChange(int rate);
    virtual void onColorModeClicked(int, bool on);
    virtual void onSubsampleClicked(int mode, bool);
    virtual void onBitdepthClicked(int bits, bool);
    virtual void onShowPixelFormatName();
    virtual void onSetPixelFormat(int index);
    virtual void onGainClicked(int gain, bool);
    virtual void onVFlipClicked(bool on);
    virtual void onHFlipClicked(bool on);
    virtual void onSharpnessValueChanged(int v);
    virtual void onDenoiseValueChanged(int v);
    virtual void onMiscDftClicked();
    virtual void onEnableLowNoise(int v);
    virtual void onSetAntiShutter(int v);
    virtual void onDebayerCbbIndexChanged(int index);
    virtual void onToneMappingCbbIndexChanged(int index);
    virtual void onShutterCbbIndexChanged(int index);
    virtual void onCurTabWidgetIndexChanged(int index);
    virtual void onImageCaptured(QImage image);
    virtual void onReceiveFrame(unsigned char* data);
    virtual void onCaptureModeChanged(bool video);
    virtual void onTecStatusChanged(bool on, int temp);
    virtual void onTecTempChanged(int temp);
    virtual void onFanSpeedLevelChanged(int level);
    virtual void onHeatLevelChanged(int level);
    virtual void onEventTrigger(eTriggerType type);
    virtual void onTriggerTimeChanged(unsigned long long us);
    virtual void onTriggerSourceChanged(int source);
    virtual void onTriggerNumberChanged(int n);
    virtual void onEventCome(uint event, uint param);
    virtual void onCaptureFfc(int frames);
    virtual void onFfcEnabled(bool on);
    virtual void onCaptureFpnc(int frames);
    virtual void onFpncEnabled(bool on);
    virtual void onSharpDftClicked();
    virtual void onSharpValueChanged(int v);
    virtual void onAfModeChanged(int mode);
    virtual void onAfPositionChanged(int pos);
    virtual void onAfZoneChanged(int zone);
    virtual void onZoomChanged(int zoom);
    virtual void onBpsValueChanged(int v);
    virtual void onBpsDftClicked();
    virtual void onHBinningChanged(int value, int method);
    virtual void onCaptureRoiImageClicked(QString type, QRect rect);
    virtual void onSaveRoiChanged(QRect rect);
    virtual void onClickedPredictEnable(bool on);
    virtual void onPredictRectChanged(QRect rect);

    // Not virtual: stitching, depth of field and the stage.
    void onShowStitchImage(void* outData, int outW, int outH, int curW, int curH, int posX, int posY,
                           int quality, float sharpness, int bupdate, int bsize);
    void onDoStitchEvent(int evt);
    void onShowEdfImage(int result, void* outData, int stride, int outW, int outH, int outType);
    void onDoEdfEvent(int evt);
    void onPlatformPosChanged(int offsetX, int offsetY);

    void onEventCamDisConnected();
    void onEventUsbError();
    void doImageAutoCap();
    void setupLightTimer();
    void startLight();

protected:
    virtual int _real2ExpSlider(long us);
    virtual long _expSlider2Real(int pos);
    virtual void _expSliderRange(long min, long max, int* sliderMin, int* sliderMax);
    virtual void initResList();
    virtual void initHBinningList();
    // The current frame as a time-lapse image. The base builds it from the 8-bit frame (m_pData); a
    // camera with a deeper image of the frame gives that one.
    virtual QImage autoCapImage();

    // A wait of the GUI thread for a library call that takes long (answerWhile). What happened to the
    // camera meanwhile is told through it: deleted (the caller then touches no member of it, and
    // gives back what the call made), or closed (the caller gives up what it was doing).
    struct AnswerWait {
        bool holdsHandle = false; // the work uses the camera's handle: a close waits for the caller
        bool gone = false;
        bool closed = false;
    };
    // Runs work (which must touch no member: copies and the caller's locals only) on a thread of its
    // own while the GUI thread goes on with its event loop, painting and running its timers; the
    // user's input waits until work is done, under a busy cursor, and no click is lost. Camera events
    // that come meanwhile wait too (see deferWhileWaiting).
    void answerWhile(AnswerWait& wait, const std::function<void()>& work);
    // The camera is closed while a wait runs: the wait is told so. True when the close is left to the
    // caller of the wait, whose work still uses the library's handle.
    bool closeDuringWait();
    // A camera event while a wait runs is kept, with its parameter, and sent again (eventOccurred) once the
    // wait is over: true when it was kept.
    bool deferWhileWaiting(uint event, uint param);

public:
    virtual float getTemp() const; // -999.0: no temperature
    // Starts recording frames of width x height, or stops a running recording. The file is opened while
    // the window goes on (answerWhile): libzenam sets up its encoder meanwhile.
    virtual void doRecVideo(int width, int height);
    virtual void stopRec();
    // The flag of stopedRecVideo for how libzenam ended a recording (0, kErrorRecordWrite,
    // kErrorRecordEmpty).
    static int recordEndFlag(int32_t status);
    // Whether the folder of name takes a file: a small one is written and removed there.
    static bool folderTakesAFile(const QString& name);
    // A recording's file is being finished off the GUI thread (finishRecording).
    bool isRecordFinishing() const { return m_recFinishing > 0; }
    // Finishes a recording's file: close (the library's call that ends the file and gives its status)
    // runs on a pool thread, since it encodes or writes what the file still lacks (seconds for a 4K
    // recording). Until it is done the record status says so and no new recording starts; then the
    // end is reported (stopedRecVideo) with the flag of the close's status, or of written (the status
    // of the last frame written) when the close went well, or cause when both did. Any thread; the
    // file is finished even when the camera is gone meanwhile.
    void finishRecording(std::function<int32_t()> close, int32_t written, const QString& name, int cause);
    // The latest file finishing (finished when none): what closes the camera's session waits for it.
    QFuture<int32_t> recordClosing() const { return m_recClose; }
    // Reads the settings of the group into param (each value clamped to its record's range).
    virtual void loadParams(const char* group, CameraParam* param);
    // A job takes frames of one size: stitching, depth of field and a recording. A change of the picture
    // size that the user asks for while one runs is refused (true): the size controls go back to the
    // size in use (EVT_SIZE_KEPT) and the user is told why.
    bool refuseSizeChange();
    // The camera changed its picture size by itself: a stitching or depth-of-field job ends, and the
    // user is told.
    void endJobOnSizeChange();

private:
    // GUI thread only.
    bool isStitching() const;
    PictalEdf* edfHandle() const;
    // Writes a quick-saved frame under name, whole or not at all; false when it could not be written.
    bool writeQuickSave(QImage& image, const QString& name);
    // The time-lapse has taken all its images (its count or its total time is reached).
    bool autoCapDone() const;

protected:
    ObDfc* m_dfc = nullptr;
    void* m_pData = nullptr;
    BitmapInfoHeader m_header{};
    CameraParam m_refParam;
    CameraParam m_param;
    QElapsedTimer m_fpsClock;
    PictalEdf* m_hEdf = nullptr;
    // Whether m_stitch or m_hEdf is set, read without m_processLock (a frame's push may hold it).
    std::atomic<bool> m_processing{false};
    std::shared_ptr<HPictalStitchWrapper> m_stitch;
    // libpictal's callbacks reach the camera through this (their context); a job that ends off the GUI
    // thread keeps it, so that its last callbacks find no camera once this one is gone.
    std::shared_ptr<ProcessRelay> m_relay;
    unsigned m_frameCount = 0;
    float m_fps = 25.0f;
    float m_avgFps = 0.0f;
    bool m_bSameRes = false;
    bool m_bSnapPending = false;
    bool m_bAutoCapture = false;
    // Set on the GUI thread, read where the camera takes its time-lapse images (a UVC camera's queue).
    std::atomic<bool> m_bAutoCapHeld{false};
    bool m_bRecording = false;
    bool m_bQuickSave = false;
    bool m_bRoiSave = false;
    // The user was told that the camera stopped sending pictures; cleared by the next picture.
    bool m_bStallTold = false;
    bool m_bSliderDown = false;
    bool m_bPosPending = true;
    long long m_expMin = 0;
    long long m_expMax = 0;
    int m_sliderMin = 0;
    int m_sliderMax = 0;
    int m_autoCapCount = 0;
    int m_autoCapElapsed = 0;
    QList<QSize> m_resList;
    // Binning value names ("%dx%d") and method names, copied from the SDK; an empty name where the SDK
    // gave none.
    QList<QString> m_hbinValueList;
    QList<QString> m_hbinMethodList;
    ZenamVideo* m_hVideo = nullptr;
    // Frames the writer had to drop in this recording (its queue was full); counted on the frame path.
    std::atomic<int> m_recDropped{0};
    // The recording waits for the camera's next key frame (a network camera's stream).
    std::atomic<bool> m_recWaitKey{false};
    QTime m_recStart;
    // Started at Record: a recording's time stamps count from it, so its first frame is at 0.
    QElapsedTimer m_recClock;
    QString m_videoName;
    std::mutex m_recMutex;
    // The stage's position since the stitching job started, in image pixels (the sum of the moves
    // reported), and where it stood at the job's first frame: libpictal places a frame by its offset
    // from the first frame.
    int m_stagePos[2] = {0, 0};
    int m_stageOrigin[2] = {0, 0};
    bool m_bStageOrigin = false;
    QRect m_saveRoi;
    QRect m_predictRect;
    QString m_roiType;
    QTimer* m_autoCapTimer = nullptr;
    QTimer* m_lightTimer = nullptr;
    // The depth-of-field result as last read; grows with the result. It is read off the GUI thread (the
    // read waits for the fusion under way): one read at a time, a result told meanwhile read after it.
    std::vector<unsigned char> m_edfBuf;
    bool m_edfReading = false;
    std::optional<std::pair<int, QSize>> m_edfReadNext; // stride and size of a result told meanwhile
    unsigned m_edfJob = 0;                              // counts the depth-of-field jobs begun
    void edfResultRead(unsigned job, std::shared_ptr<std::vector<unsigned char>> buf, int status, QSize size);
    // Guards the job's state shared with the frame path (see doFrameProcess).
    mutable std::mutex m_processLock;
    bool m_bHaveXY = false; // the stage setting when the stitching job started
    // Size of the frame that the open video file takes (frames of another size are not written).
    QSize m_recSize;
    std::atomic<int> m_recFinishing{0};                  // files being finished (finishRecording)
    QFuture<int32_t> m_recClose;                         // GUI thread only
    AnswerWait* m_answerWait = nullptr;                  // the wait under way (answerWhile); GUI thread only
    std::vector<std::pair<uint, uint>> m_deferredEvents; // camera events (and parameters) kept during it
};
