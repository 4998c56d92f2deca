#pragma once

// The control hub: the content of the main window's camera dock. It owns the camera list, one object
// of every control panel, the open camera and the device records of the last enumeration; it lays
// the panels out in one scrolling column in a fixed order, remembers their status between runs,
// enumerates the cameras (USB through libzecam, then UVC, then network), notices removals, and opens
// and closes the camera chosen in the list.

#include "camera/cameratypes.h"
#include "panels/obcamlist.h"
#include "panels/obuvcdevicelist.h"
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

#include <memory>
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
    static constexpr int kUsbCapacity = 128; // records DllEnumCamera may fill
    static constexpr int kNetCapacity = 64;  // records the network enumeration is given

    explicit ObCtrlPanel(QWidget* parent);
    // Saves the panel status. An open camera is normally closed before (closing the live view closes
    // it); one still open here is deleted with the hub.
    ~ObCtrlPanel() override;

    // Layout and panel states.
    void enablePanels(bool enable);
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
    ObCamera* camera() const { return m_pCamera.get(); }
    QTimer* videoInfoTimer() const { return m_pVideoInfoTimer; }

    // The text an address is exported under: "0X" and at least eight upper-case hexadecimal digits.
    static QString exportAddressText(quint64 address);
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

    // unfinished (APP-PANELS): the camera's events, the one-second status texts, the live view's
    // closing, the auxiliary rectangles and the range updates are the later panel work; these are the
    // parts the list, opening and closing already rely on.
    void handleEvent(eEvent event, int value);
    void onShowVideoInfo();
    void closeView(eViewType type);
    void onAuxRectChanged();
    void UpdateBlackBalanceRange(int bits, int selection, bool byPixelFormat);
    void UpdateBlackLevelRange(int bits, int selection, bool byPixelFormat);

private:
    void initSubPanels();
    void initPanel();
    // unfinished (APP-PANELS): arranging the panels for the open camera and wiring it to them.
    void reConfigPanels();
    void connectSignals();
    void disConnectSignals();
    // The panels of the status keys, in key order (null where the panel does not exist).
    QVector<ObPanel*> statusPanels() const;
    // The network enumeration into m_netDevices; its count, bounded by the capacity, in m_netCount.
    void enumNetDevices();
    // Whether the open camera's device is in the last enumeration.
    bool openDevicePresent() const;
    // Reports the open camera as removed, once per opened camera.
    void reportRemoval();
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
    int m_curKind = 0;               // list kind of the open camera
    bool m_bRemovalReported = false; // the open camera's removal was reported

    QHash<QString, panelParam> m_panelMap;
    QStringList m_panelTitles;
    long m_expTimeStep = 1;
    bool m_bTriggerCam = false;
};
