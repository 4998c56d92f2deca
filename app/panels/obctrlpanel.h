#pragma once

// The control hub: the content of the main window's camera dock. It owns the camera list, one object
// of every control panel, the open camera and the device records of the last enumeration; it lays
// the panels out in one scrolling column in a fixed order, remembers their status between runs,
// enumerates the cameras (USB through libzecam, then UVC, then network), notices removals, and opens
// and closes the camera chosen in the list.

#include "camera/cameratypes.h"
#include "camera/uvc/obscmoscamera.h"
#include "panels/obcamlist.h"
#include "shell/core/mwtypes.h"
#include "shell/core/viewtypes.h"

#include <zecam.h>
#include <zenam.h>

#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class ObAfPanel;
class ObAWBPanel;
class ObBBPanel;
class ObBitdepthPanel;
class ObBlackLevelPanel;
class ObBpsPanel;
class ObCamera;
class ObCamListPanel;
class ObCapturePanel;
class ObChromaPanel;
class ObColorPanel;
class ObDfcPanel;
class ObExpPanel;
class ObFfcPanel;
class ObFlipPanel;
class ObFpncPanel;
class ObFramePanel;
class ObGainPanel;
class ObHBinningPanel;
class ObHeatPanel;
class ObHistPanel;
class ObLightPanel;
class ObLLExpPanel;
class ObMiscPanel;
class ObNCapturePanel;
class ObNExpPanel;
class ObOemCapturePanel_HARLO;
class ObPanel;
class ObPowerPanel;
class ObRGBWBPanel;
class ObROIWBPanel;
class ObSamplePanel;
class ObSharpPanel;
class ObTecPanel;
class ObTriggerPanel;
class ObTWBPanel;
class ObVideoView;
class ObWBPanel;
class ObXYPanel;
class QTimer;
class QVBoxLayout;

class ObCtrlPanel : public QWidget {
    Q_OBJECT
public:
    // DllEnumCamera has no capacity argument: the list is sized by the count it gives first, with room
    // for this many devices more arriving between that count and the fill.
    static constexpr int kUsbSpare = 16;
    static constexpr int kNetCapacity = 64; // records the network enumeration is given

    explicit ObCtrlPanel(QWidget* parent);
    // Saves the panel status. An open camera is normally closed before (closing the live view closes
    // it); one still open here is deleted with the hub.
    ~ObCtrlPanel() override;

    // Layout and panel states. Disabling leaves Record as it is while a camera is open: it records the
    // camera, whichever tab is in front.
    void enablePanels(bool enable);
    // The live view has come to the front: it is sized again to the camera's frame when the camera
    // changed its picture size while another tab was in front.
    void liveViewShown();
    void reLayoutPanels();
    const QVector<ObPanel*>& showPanels() const { return m_vecShowPanels; }
    const QVector<ObPanel*>& panels() const { return m_vecPanels; }

    // Panel status (bit 0 collapsed, bit 1 hidden, bit 2 excluded) in the settings group
    // "PanelStatus".
    void savePanelsStatus();
    void loadPanelsStatus(bool applyVisibility);
    void initPanelMap();
    QList<panelParam> getCamSideStates() const;
    void setCamSideStates(const QList<panelParam>& states);
    static int panelStatus(const ObPanel* panel);

    // Enumeration.
    void enumCamList(bool skipNetwork);
    void enumUCamList();
    void enumSCamList();
    void enumNCamList();

    // Opening and closing.
    void openCamera();
    void closeDevice();
    // Closes the open camera together with its live view tab.
    void closeWithLiveView();
    ObCamera* camera() const { return m_pCamera.get(); }
    QTimer* videoInfoTimer() const { return m_pVideoInfoTimer; }

    // The text an address is exported under: "0X" and at least eight upper-case hexadecimal digits.
    static QString exportAddressText(quint64 address);
    // A calibration capture's progress as the correction panels show it: "done / total".
    static QString progressText(int done, int total);
    // The file name with the extension of the chosen save filter appended (kept in any letter case).
    static QString exportFileName(const QString& name, const QString& selectedFilter);

    // Panels, for the main window and the tests.
    ObCamListPanel* camListPanel() const { return m_pCamListPanel; }
    ObCapturePanel* capturePanel() const { return m_pCapturePanel; }
    ObNCapturePanel* nCapturePanel() const { return m_pNCapturePanel; }
    ObTriggerPanel* triggerPanel() const { return m_pTriggerPanel; }
    ObExpPanel* expPanel() const { return m_pExpPanel; }
    ObWBPanel* wbPanel() const { return m_pWBPanel; }
    ObTWBPanel* twbPanel() const { return m_pTWBPanel; }
    ObAWBPanel* awbPanel() const { return m_pAWBPanel; }
    ObChromaPanel* chromaPanel() const { return m_pChromaPanel; }
    ObMiscPanel* miscPanel() const { return m_pMiscPanel; }
    ObHistPanel* histPanel() const { return m_pHistPanel; }
    ObDfcPanel* dfcPanel() const { return m_pDfcPanel; }
    ObFfcPanel* ffcPanel() const { return m_pFfcPanel; }
    ObFpncPanel* fpncPanel() const { return m_pFpncPanel; }
    ObXYPanel* xyPanel() const { return m_pXYPanel; }
    ObOemCapturePanel_HARLO* oemCapturePanel() const { return m_pOemCapturePanel; }
    const QStringList& panelTitles() const { return m_panelTitles; }

    // The SDK's histogram callback (installed while the histogram panel can be seen).
    static void histogramCallback(const float* a, const float* b, const float* c, const float* d, void* ctx);

signals:
    // The open camera's frames, passed on as the camera emits them (directly, on the camera's thread);
    // the main window shows them in its current view.
    void liveFrame(void* data, int width, int height);
    void liveImage(const OrbcamImagePtr& frame);
    void liveBlank(const QImage& image);
    void notifyFpsInfo(QString);
    void notifyTempInfo(QString);
    void notifyRecordInfo(QString);
    void notifyAutoCapInfo(QString);
    void eventHotPlug(QString);
    void eventTrigger(eTriggerType);
    void errorOccured(eErrors);
    // A recording ended by something else than the user's Record, what was written kept at path. why:
    // kErrorRecordWrite, kErrorRecordViewClosed, kErrorRecordResized, or the camera error (or removal)
    // that closed the camera, which then has no message of its own.
    void recordingEnded(eErrors why, QString path);
    void warnOccured(eWarnings);
    void openTriggerOptionDlg();
    void autoCaptureFinished();
    void saveDone(QString);
    void platformPosChanged(int, int);
    void openXYOptionDlg();
    void moveStep(int, int);
    void realtimeEnable(bool);

public slots:
    void onCamClicked(OBCamList entry);
    void onRightClicked(QPoint pos, OBCamList entry);
    void onEventEnum();
    void onEventHotPlug(QString);
    void onHistPanelHideStatusChanged(int number);

    // Camera events, status texts, closing a view, the live view's auxiliary rectangles.
    void handleEvent(eEvent event, int value);
    void onShowVideoInfo();
    void closeView(eViewType type);
    void onAuxRectChanged();

    // Ranges and lists that follow the camera's bit depth, pixel formats and frame-rate range.
    void UpdateBlackBalanceRange(int bitDepth, int selection, bool byPixelFormat);
    void UpdateBlackLevelRange(int bitDepth, int selection, bool byPixelFormat);
    void UpdateFormatContent(int bitDepth, int selection, bool byPixelFormat);
    void UpdateFrameRange(int minimum, int maximum, int current);
    void OnPFRValueChange(int value);
    void UpdatePixelFormatList(const char* name);
    void OnsetPrePixelFormat(int index);
    void onDefBlackBalance(bool);
    void onSetBlackBalanceValue(ushort* values);
    void onBlackBlanceValueChanged(int value);

    // Exposure time.
    void onExpTimeStepChanged(float milliseconds);
    void updateExpTimeStep();
    void onSliderExpTimeChanged(int position);
    void onSliderExpTimeReleased();
    void onValueExpTimeEdit();
    void onExpDftClicked(bool);
    void onAutoExpStateChanged(int state);

    // Captures, recording, triggers and the calibration captures.
    void onImageCaptured(QImage image);
    void onImageAutoCaptured(QImage image);
    // Tells that a time-lapse file could not be written (the text says which) and stops the run
    // unless the user goes on; the run is held (takes no image) until the answer.
    void askCaptureFail(const QString& failed);
    void onStartedRecVideo(int error);
    void onStopedRecVideo(int error, QString path);
    // The end of a recording told to the user; cut: why a close ended it (0: the user or the file did).
    void reportRecordEnd(int error, const QString& path, int cut);
    void onTrigger(eTriggerType type);
    void onCaptureModeChanged(bool video);
    void onStartCapture(bool start);
    void onDfcCaptureClicked();
    void onDfcEnabled(bool on);
    void onDfcCaptureCallback(int done, int total);
    void onFfcCapture(int done, int total);
    void onFpncCapture(int done, int total);
    void onQuickSaveImage();
    // Tells in the status bar that a quick-saved file could not be written, as other failed saves are.
    void onQuickSaveFailed(const QString& path);

    // Other camera and panel reports.
    void onLevelChanged(ushort* low, ushort* high);
    void onafFeedback(int state);
    void onHFlipClicked(bool);
    void onVFlipClicked(bool);
    void onShowWatermark(const QString& text);
    // Network camera library events (from the main window).
    void notifyEvent(unsigned int event, unsigned int value);
    // The XY stage moved by (dx, dy) stage steps of 1.25 um: the live shapes follow in pixels.
    void onMovePlatform(int div, int dx, int dy);
    void onInitFinished(bool ok);
    void onProcess(eAdvMode mode);
    // The wheel turned over a view without modifiers: one zoom step of the open camera's lens, up for a
    // positive delta, when the camera has a zoom.
    void onValueWheel(int delta);

public:
    // For the main window: the IO settings of the trigger options, the trigger counter, and the
    // trigger-time limits as texts ("1s500ms250" and the microsecond unit) appended to the two strings.
    void setIOControlParams(const IOParam& params);
    void resetTriggerCounter();
    void getTriggerTimeString(QString& minimum, QString& maximum);
    static QString triggerTimeText(unsigned long long us);

    // The exposure step in microseconds (1 until a power line frequency is chosen).
    long long expTimeStep() const { return m_expTimeStep; }
    // A time on the exposure step: rounded to the nearest multiple of step, then moved one step into
    // [minimum, upper] when it fell outside.
    static long long roundExpTime(long long time, long long step, long long minimum, long long upper);
    // The upper exposure limit: five seconds for a trigger-capable camera, else the camera's maximum.
    long long expTimeUpper() const;
    // The grey (one value) or the red, green and blue black balance form is shown.
    bool isGrayBlackBalance() const { return m_bGrayBB; }
    bool isTriggerCamera() const { return m_bTriggerCam; }
    // True when the model of the USB camera opened last declares IO control; false when no USB camera
    // was opened.
    bool isIOControlSupported() const { return m_curUsbDevice.model && m_curUsbDevice.model->ioctrol != 0; }
    ObNExpPanel* nExpPanel() const { return m_pNExpPanel; }
    ObLLExpPanel* llExpPanel() const { return m_pLLExpPanel; }
    ObRGBWBPanel* rgbWBPanel() const { return m_pRGBWBPanel; }
    ObRGBWBPanel* rbWBPanel() const { return m_pRBWBPanel; }
    ObROIWBPanel* roiWBPanel() const { return m_pROIWBPanel; }
    ObChromaPanel* chromaPanelStd() const { return m_pChromaPanelStd; }
    ObChromaPanel* chromaPanelNeg() const { return m_pChromaPanelNeg; }
    ObMiscPanel* miscPanelFull() const { return m_pMiscPanelFull; }
    ObMiscPanel* miscPanelNoSharp() const { return m_pMiscPanelNoSharp; }
    ObBBPanel* bbPanel() const { return m_pBBPanel; }
    ObBlackLevelPanel* blackLevelPanel() const { return m_pBlackLevelPanel; }
    ObColorPanel* colorPanel() const { return m_pColorPanel; }
    ObFramePanel* framePanel() const { return m_pFramePanel; }
    ObFlipPanel* flipPanel() const { return m_pFlipPanel; }
    ObBitdepthPanel* bitdepthPanel() const { return m_pBitdepthPanel; }
    ObPowerPanel* powerPanel() const { return m_pPowerPanel; }
    ObSamplePanel* samplePanel() const { return m_pSamplePanel; }
    ObTecPanel* tecPanel() const { return m_pTecPanel; }
    ObHeatPanel* heatPanel() const { return m_pHeatPanel; }
    ObGainPanel* gainPanel() const { return m_pGainPanel; }
    ObSharpPanel* sharpPanel() const { return m_pSharpPanel; }
    ObAfPanel* afPanel() const { return m_pAfPanel; }
    ObBpsPanel* bpsPanel() const { return m_pBpsPanel; }
    ObHBinningPanel* hBinningPanel() const { return m_pHBinningPanel; }
    ObLightPanel* lightPanel() const { return m_pLightPanel; }

    // The rows of the wiring that cannot be made: a signal that none of the camera classes (or the
    // panel) declares, a method the receiver lacks, arguments that do not match. Empty when all resolve.
    QStringList wiringFaults(const QList<const QMetaObject*>& cameraClasses) const;

private:
    void initSubPanels();
    void initPanel();
    // Chooses, fills and wires the panels for the open camera; reSetParamRange loads its values.
    void reConfigPanels();
    // The panels only some kinds of camera have: all hidden, then the USB camera's own shown.
    void showKindPanels(int kind);
    // The capture, exposure, white-balance, colour-mode and misc forms of the camera's kind; whether
    // its colour-mode panel shows.
    bool chooseKindForms(int kind);
    // The panels every kind may have, each shown as the camera's records say.
    void showCommonPanels();
    // The capture panel's resolution and format lists; the binning panel's lists.
    void fillPanelLists();
    // The panels left visible and not switched off, in the fixed order.
    void collectShownPanels();
    void reSetParamRange();
    // The open camera's records loaded into the panels, one family at a time (reSetParamRange's steps,
    // in its order).
    void loadCaptureControls();
    void loadExposure();
    void showBlackBalanceKind();
    void loadFrameRate();
    void loadWhiteBalance();
    void loadBlackBalance();
    void loadColour();
    void loadFormatAndModes();
    void loadPowerAndFlip();
    void loadCooling();
    void loadMisc();
    void loadAccessories();
    // The wiring between the open camera and the panels, made at every open and removed at close.
    void connectSignals();
    void disConnectSignals();
    // Sets a time on both exposure sliders and on the camera.
    void applyExpTime(long long time);
    // Shows the wait the camera asked for (a countdown), once the camera's emission has returned.
    void showWait(int seconds);
    // The camera's reports that are more than one panel call (handleEvent routes them): an error
    // (a camera of another kind than USB, or one unplugged, closes after its emission has returned), a
    // corrector the camera reset, a time of automatic exposure (on the exposure step; the same time
    // once), the white-balance mode's controls (0 manual, 1 automatic, 2 once over the region).
    void onCameraError(int value);
    void onCorrectionReset(eEvent event);
    void showAeExpTime(int value);
    void enableWhiteBalanceMode(int mode);
    void updateHistSeen();
    // One end of a wiring row (its sender or receiver), null when it does not exist.
    QObject* wireEnd(int end) const;
    // The live view when it is the main window's current view.
    ObVideoView* currentLiveView() const;
    void curPreviewResChanged();
    // The camera refused a size change (a job runs): the size controls show the size in use again,
    // without asking the camera for anything.
    void sizeKept();
    // Sizes the live view (in front) to the camera's frame, with its measurements, zoom, status and
    // rectangles.
    void fitLiveView(ObVideoView* view);
    // The time rounded to the exposure step for the open camera (kinds 1 and 2 only).
    long long stepRounded(long long time) const;
    // The panels of the status keys, in key order (null where the panel does not exist).
    QVector<ObPanel*> statusPanels() const;
    // The network enumeration into m_netDevices; its count, bounded by the capacity, in m_netCount.
    void enumNetDevices();
    // Whether the entry names the device of the open camera.
    bool isOpenEntry(const OBCamList& entry) const;
    // Whether the open camera's device is in the last enumeration.
    bool openDevicePresent() const;
    // Reports the open camera as removed, once per opened camera.
    void reportRemoval();
    // Closes the open camera, whose device is gone, and reports the removal.
    void closeRemovedCamera();
    // Closes the open camera with its live view because of the camera error (or its removal); true when
    // a recording that this ended was told with the error (recordingEnded).
    bool closeForError(int error);
    // Forgets a dark-frame sum that will not finish: the capture button reads "capture" again.
    void endDfcSum();
    // Shows or hides the values of every camera panel (all but the camera list and the stage panel):
    // without a camera they would show those of the camera closed last.
    void showPanelValues(bool shown);
    void exportToFile();
    void exportToAddress();
    void exportToDefault();

    QVector<ObPanel*> m_vecShowPanels;
    QVector<ObPanel*> m_vecPanels;
    QVBoxLayout* m_pPanelLayout = nullptr;

    ObCamListPanel* m_pCamListPanel = nullptr;
    ObCapturePanel* m_pCapturePanel = nullptr;
    ObNCapturePanel* m_pNCapturePanel = nullptr;
    ObTriggerPanel* m_pTriggerPanel = nullptr;
    ObOemCapturePanel_HARLO* m_pOemCapturePanel = nullptr;
    ObExpPanel* m_pExpPanel = nullptr;
    ObNExpPanel* m_pNExpPanel = nullptr;
    ObLLExpPanel* m_pLLExpPanel = nullptr;
    ObWBPanel* m_pWBPanel = nullptr;
    ObTWBPanel* m_pTWBPanel = nullptr;
    ObAWBPanel* m_pAWBPanel = nullptr;
    ObRGBWBPanel* m_pRGBWBPanel = nullptr;
    ObRGBWBPanel* m_pRBWBPanel = nullptr;
    ObROIWBPanel* m_pROIWBPanel = nullptr;
    ObChromaPanel* m_pChromaPanel = nullptr;
    ObChromaPanel* m_pChromaPanelStd = nullptr;
    ObChromaPanel* m_pChromaPanelNeg = nullptr;
    ObMiscPanel* m_pMiscPanel = nullptr;
    ObMiscPanel* m_pMiscPanelFull = nullptr;
    ObMiscPanel* m_pMiscPanelNoSharp = nullptr;
    ObXYPanel* m_pXYPanel = nullptr;
    ObBBPanel* m_pBBPanel = nullptr;
    ObBlackLevelPanel* m_pBlackLevelPanel = nullptr;
    ObColorPanel* m_pColorPanel = nullptr;
    ObPowerPanel* m_pPowerPanel = nullptr;
    ObFramePanel* m_pFramePanel = nullptr;
    ObFlipPanel* m_pFlipPanel = nullptr;
    ObSamplePanel* m_pSamplePanel = nullptr;
    ObBitdepthPanel* m_pBitdepthPanel = nullptr;
    ObHistPanel* m_pHistPanel = nullptr;
    ObDfcPanel* m_pDfcPanel = nullptr;
    ObFfcPanel* m_pFfcPanel = nullptr;
    ObFpncPanel* m_pFpncPanel = nullptr;
    ObTecPanel* m_pTecPanel = nullptr;
    ObHeatPanel* m_pHeatPanel = nullptr;
    ObGainPanel* m_pGainPanel = nullptr;
    ObSharpPanel* m_pSharpPanel = nullptr;
    ObAfPanel* m_pAfPanel = nullptr;
    ObBpsPanel* m_pBpsPanel = nullptr;
    ObHBinningPanel* m_pHBinningPanel = nullptr;
    ObLightPanel* m_pLightPanel = nullptr;

    std::unique_ptr<ObCamera> m_pCamera;
    QTimer* m_pVideoInfoTimer = nullptr;
    QPointer<ObVideoView> m_pVideoView; // the live view of the open camera

    // The device records of the last enumeration and the copies of the camera opened last.
    std::vector<OrbcamDeviceV2> m_usbDevices;
    std::vector<OrbnamDevice> m_netDevices;
    QVector<tagOBSCMOSDev> m_uvcDevices;
    int m_usbCount = 0;
    int m_netCount = 0;
    OrbcamDeviceV2 m_curUsbDevice{};
    OrbnamDevice m_curNetDevice{};
    QString m_curUvcId;
    QString m_curUvcName;
    int m_curKind = CAM_NONE;        // list kind of the open camera
    bool m_bRemovalReported = false; // the open camera's removal was reported
    // While the open camera closes: why a recording that the close ends ended (0: not closing). The
    // error of closeForError, else the live view closing (the user closed it or opened another camera).
    int m_recCut = 0;
    int m_closeError = 0;    // the error closeForError closes the camera for (0: none)
    bool m_bCutTold = false; // a recording ended by m_closeError was told with it
    // A time-lapse image could not be written and the user is being asked whether the run goes on.
    bool m_bAskingCaptureFail = false;

    QHash<QString, panelParam> m_panelMap;
    QStringList m_panelTitles;
    long long m_expTimeStep = 1;
    bool m_bTriggerCam = false;
    bool m_bGrayBB = false;
    // The last exposure time shown from a camera report; unset until the first one.
    std::optional<long long> m_lastExpTime;
    // The dark-frame sum in progress: frames asked for (0: none runs), frames summed so far, and
    // whether a click ended it early.
    int m_dfcAsked = 0;
    int m_dfcDone = 0;
    bool m_bDfcStopping = false;
    // The histogram handed from the SDK's thread: the panel is seen (set on the GUI thread), one
    // hand-off at a time, the rows copied under the lock.
    std::atomic<bool> m_histSeen{false};
    std::atomic<bool> m_histPending{false};
    std::mutex m_histMutex;
    float m_histRows[4][256] = {};
    // The bit depth the black balance and black level values are in (8 until a report says else).
    int m_bbDepth = 8;
    int m_blDepth = 8;
};
