#pragma once

#include "measure/measuretypes.h"
#include "measure/obcalibrationdlg.h"
#include "shell/core/mwtypes.h"
#include "shell/core/viewtypes.h"
#include "shell/views/obviewhost.h"

#include <QFileInfo>
#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <zecam.h>
#include <zenam.h>

#include <memory>

class CameraBar;
class MainCameraHost;
class MainHubHost;
class MainMeasureHost;
class ObAdvBar;
class ObCtrlPanel;
class ObDockBar;
class ObDockTitle;
class ObEdfView;
class ObImageView;
class ObStitchView;
class ObAutoCaptureDlg;
class ObTriggerOptionDlg;
class ObSavePanel;
class ObMeasureBar;
class ObMeasureInfo;
class ObSetDlg;
class ObStatusBarItem;
class ObTabWidget;
class ObVideoView;
class ObView;
class QAction;
class QComboBox;
class QDialog;
class QDir;
class QDockWidget;
class QSettings;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;

// The application's only top-level window: the camera dock (or the side bar standing in for it), the
// view tabs with the zoom box, the measurement dock, the tool bars, the status bar, the options
// dialog, and the user's working settings for the whole run (read at construction, written when a
// close is accepted). It answers the views' questions as their host (ObViewHost).
class MainWindow : public QMainWindow, public ObViewHost {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    QSize sizeHint() const override { return QSize(1000, 800); }

    // Settings (read by loadSettings before anything is built, written by saveSettings on an accepted
    // close). The form with a store reads that store in place of the native one.
    void loadSettings();
    void loadSettings(QSettings& store);
    void saveSettings();

    // The language code of the settings ("SettingLang"); "def" follows the system language.
    const QString& getLanguage() const { return m_lang; }
    int panelArea() const { return m_panelArea; }
    int panelWidth() const { return m_panelWidth; }
    int calibrationIndex() const { return m_calibrationIndex; }
    bool isRealtime() const { return m_bRealtime; }
    const SSParam& saveParam() const { return m_ssParam; }
    const IOParam& ioParam() const { return m_ioParam; }
    const AutoEdgeParam& autoEdgeParam() const { return m_autoEdge; }
    const StitchParam& stitchParam() const { return m_stitchParam; }
    eTriggerShowMode triggerShowMode() const { return m_triggerShowMode; }
    const QList<bool>& columnStates() const { return m_columnStates; }
    const QList<tagShapeProperty>& shapeProperties() const { return m_shapeProps; }
    const QList<Calibration>& calibrations() const { return m_calibrations; }

    // The rich text of the About box.
    static QString aboutText();
    // The help document of a language in a folder: the first readable file, in name order, whose
    // name begins with the language code, else with "en"; an empty info when there is none.
    static QFileInfo findHelpFile(const QDir& dir, const QString& prefix);
    static QString helpFileFor(const QString& helpDir, const QString& lang);
    // The exposure-range warning: every "%s" followed by text up to a "<" takes the lower limit, the
    // remaining "%s" take the upper limit.
    // A printf-style translation filled with numbers, without handing the text to printf: every
    // conversion takes the next value (integers truncated, floating conversions with their precision,
    // any other as a plain number), "%%" gives "%", missing values give 0.
    static QString fillPrintf(const QString& text, const QList<double>& values);
    static QString fillTimeRange(const QString& text, const QString& lower, const QString& upper);

    // View tabs.
    void addViewTab(ObView* view, QString title, int width, int height, double resolution, bool select,
                    QImage::Format format);
    bool isViewExist(const QString& title);
    ObImageView* createImageView(bool isNew);
    ObVideoView* createVideoView();
    // The processing views of a depth-of-field job (live inset in the corner) and of a stitching job.
    ObEdfView* createEdfView(ePOS corner);
    ObStitchView* createStitchView();
    ObView* videoView();
    ObView* processingView();
    void endProcessing();
    // A processing view's result is there: it is fitted and may be saved.
    void onJobFinished(ObView* view);
    void updateStatusBar();
    void initZoomComboBox();
    ObView* currentView() const { return m_curView; }
    ObTabWidget* viewTabs() const { return m_tabs; }
    QComboBox* zoomBox() const { return m_zoomBox; }

    // States set by the cameras and the control hub.
    void resetCamStatus(bool enable);
    void resetAdvStatus(bool enable) override;
    void resetOemStatus(bool) {} // this system has no OEM tool bar
    void enableAutoCap(bool enable);
    // The calibration chosen for the live view; "NA" gives an unnamed one of resolution 0 in pixels.
    Calibration getCurCalibration() const;
    // Sets the tool bar's boxes to what the current view measures with, without reporting it: for a
    // view with its own resolution the stored calibration of that resolution ("NA" when none is), for
    // the live view the calibration chosen for it; the unit box shows pixels while no resolution is in
    // effect.
    void showViewCalibration();
    // The unit box's unit while a resolution is in effect, else pixels.
    eUnit getUnit();
    // Appends a calibration, offers it in the magnification box, chooses it and its unit.
    void addCalibration(const Calibration& calibration);
    void setWithLayer(const bool& on) { m_bWithLayer = on; }
    // OEM capture mode: the capture panel drives captures and the time-lapse getters read it. Kept
    // while a time-lapse run is active; the time-lapse action is enabled exactly outside it.
    void setCapOem(bool on);
    bool isCapOem() const { return m_bCapOem; }
    // The file name of the next automatically captured image (the time-lapse dialog's save page, or
    // in OEM capture mode the options dialog's image page); empty (after a warning) when its folder
    // cannot be made.
    QString getCaptureName();
    // Time-lapse: the number of captures and the interval in seconds (0 when their box is disabled);
    // the total time and the light compensation time (-1 outside OEM capture mode).
    int getCaptureNum();
    double getCaptureTime();
    int getCaptureTotalTime();
    int getCaptureCompTime();
    // The next file name of the trigger options dialog's save page for a triggered image; empty (after
    // a warning) when its folder cannot be made.
    QString getTriggerSaveName();
    void showStatusMessage(const QString& text);
    // Table rows of the current view: the shape at index (else the current shape) gets its row; the
    // rows of every shape (all) or of the selected, visible, unlocked ones are refreshed; a row (or
    // every row for index < 0) goes.
    void addMMInfoItem(int index);
    void updateMMInfoItem(bool all);
    void removeMMInfoItem(int index);
    // Writes the table's visible rows as CSV to path; false when the file cannot be written.
    bool exportMeasureCsv(const QString& path);

    bool handleKeyEvent(int key);

    // Images read from a file: Qt's readers; FITS files (any suffix case) through CFits, copied into an
    // image that owns its pixels; then the TIFF frame reader whose strips hold a JPEG stream. A null
    // image when nothing reads the file.
    static QImage loadImageFile(const QString& path);
    static QImage loadTifImage(const QString& path);
    static QImage loadFitsImage(const QString& path);
    // Writes an image as FITS: 8-bit RGB, or 16-bit RGBX for 64-bit images; false when not written.
    static bool saveFitsImage(const QString& path, const QImage& image);

    // A name that getSaveFileName handed out last and that was not used (its file could not be
    // written): the save rules go back to give it again, unless they changed since.
    void giveBackSaveFileName(bool video, const QString& name) override;

    // ObViewHost
    QString getSaveFileName(bool video) override;
    double getResolution() override;
    QString defaultWorkDir() override { return m_workDir; }
    void setDefaultWorkDir(const QString& dir) override { m_workDir = dir; }
    QString defaultImgFmt() override { return m_imgFmt; }
    void setDefaultImgFmt(const QString& filter) override { m_imgFmt = filter; }
    bool measureWithLayer() override { return m_bWithLayer; }
    bool autoEdgeEnable() override { return m_autoEdge.enable; }
    bool autoEdgePrediction() override { return m_autoEdge.prediction; }
    int autoEdgeRadius() override { return m_autoEdge.radius; }
    QWidget* dialogParent() override { return this; }

    // Callbacks handed to the SDKs; they run on the SDKs' threads and only emit signals.
    static void OrbcamHotPlugCallback(void* ctx);
    static void OrbnamEventCallback(unsigned event, unsigned parameter, void* ctx, OrbnamEventExtra* extra);
    // Network discoveries: passed to the newest live window, none once every window is gone.
    static void DiscoveryCallback(void* ctx);

    // Widgets, for the control hub and the tests.
    ObCtrlPanel* ctrlPanel() const { return m_ctrlPanel; }
    QDockWidget* cameraDock() const { return m_cameraDock; }
    QDockWidget* measureDock() const { return m_measureDock; }
    ObDockBar* sideBar() const { return m_sideBar; }
    QToolBar* mainToolBar() const { return m_mainToolBar; }
    CameraBar* cameraBar() const { return m_cameraBar; }
    ObAdvBar* advBar() const { return m_advBar; }
    ObSetDlg* setDlg() const { return m_setDlg; }
    ObMeasureInfo* measureInfo() const { return m_measureInfo; }
    ObMeasureBar* measureBar() const { return m_measureBar; }
    ObCalibrationDlg* calibrationDlg() const { return m_calibrationDlg; }
    QToolButton* infoButton() const { return m_infoBtn; }
    QTimer* messageTimer() const { return m_msgTimer; }
    ObStatusBarItem* messageItem() const { return m_msgItem; }
    ObStatusBarItem* canvasSizeItem() const { return m_canvSizeItem; }
    ObStatusBarItem* resolutionItem() const { return m_resItem; }
    ObStatusBarItem* fpsItem() const { return m_fpsItem; }
    // A message box about the open camera: it closes by itself when the camera closes (bindNextBox).
    unsigned runCameraBox(const QString& text, unsigned buttons, unsigned defaultButton);
    ObStatusBarItem* recordItem() const { return m_recordItem; }
    ObStatusBarItem* autoCapItem() const { return m_autoCapItem; }
    QAction* openAction() const { return m_openAct; }
    QAction* saveAction() const { return m_saveAct; }
    QAction* saveAsAction() const { return m_saveAsAct; }
    QAction* quickSaveAction() const { return m_qsaveAct; }
    QAction* batchSaveAction() const { return m_bsaveAct; }
    QAction* timeLapseAction() const { return m_acAct; }
    QAction* settingAction() const { return m_setAct; }
    QAction* aboutAction() const { return m_aboutAct; }
    ObAutoCaptureDlg* autoCaptureDlg() const { return m_autoCapDlg; }
    ObTriggerOptionDlg* triggerOptionDlg() const { return m_triggerDlg; }
    ObSavePanel* batchSavePanel() const { return m_bsavePanel; }
    QAction* helpAction() const { return m_helpAct; }

    // The open camera's frames, routed here by the hub: shown in the current view unless that is an
    // image tab; the blank image only in the live view, which is then fitted. Called directly on the
    // camera's thread (the pixels are valid during the call only).
    void showLiveFrame(void* data, int width, int height);
    void showLiveImage(const OrbcamImagePtr& frame);
    void showLiveBlank(const QImage& image);

signals:
    void orbnamEvent(unsigned event, unsigned parameter);

public slots:
    void onTriggerCounterReset();
    void onShowSideDocks(const bool& shown);
    void onHideSideDocks();
    void reLayoutActions();
    void onInfoBtnClicked();
    void onSaveDone(const QString& path);
    void handleError(eErrors error);
    void onRecordingEnded(eErrors why, const QString& path);
    void handleWarning(eWarnings warning);
    void onOpenHelp();
    void onOpenAbout();
    void onOpenXYOptionDlg();
    // One image of a software-trigger run, shown as the trigger show mode says.
    void onMultiTrigger(QImage image);
    void onUpdateList(QString) {}
    void onRecvProMsg(int*, int, bool) {}
    void onSetting();

    void onCurTabChanged(int index);
    void onCurZoomScaleIndexChanged(int index);
    void onCurZoomScaleStringChanged();
    void onZoomWheel(int delta);
    void onCanUndoChanged(bool canUndo);
    void onHistImageChanged(QImage& image);

    // Opening images into new tabs; saving the current tab; saving every unsaved tab under the names of
    // the save rules.
    void onOpenImage();
    void onShowImage(QFileInfo file);
    void onSaveImage();
    // Saves the current still or processed image under a name chosen in the dialog, whether or not it
    // changed: a second copy, or another file type.
    void onSaveImageAs();
    void onBatchSaveImage();
    // The time-lapse action: stops a running time-lapse, else runs its dialog and starts one.
    void onAutoCap();
    void onOpenTriggerOptionDlg();
    // A measurement tool bar action (eActType): the current view's measuring mode or edit.
    void onShapeClicked(int type);
    void onScaleBarClicked();
    void onDeleteAllClicked();
    void onExportClicked();
    // View -> table and table -> view messages.
    void onRecvCustomMsg(eMMsg msg, int value);
    void onRecvTableMsg(eMMsg msg, int value);
    // Rebuilds the table for the current view.
    void resetMeasureStatus();
    void onCalibrationClicked();
    // The end and Apply of a calibration on the current view (the dialog's own go to its view).
    void onCalibrationComplete(const Calibration& calibration);
    void onCalibrationApply(const double& resolution);
    void onUnitIndexChanged(int index);
    void onMagnifyIndexChanged(int index);
    // Chooses the current view's resolution: custom or a stored calibration's.
    void onResLabelDoubleClicked();
    // Tells the user which stored calibrations were damaged when they were read.
    void reportBadCalibrations();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void createStatusBar();
    void createControlPanel();
    void createDisplayPanel();
    void createToolBar();
    bool initHelpPath();
    void setZoomIndexQuietly(int index);
    void setZoomTextQuietly(int percent);
    void unregisterCallbacks();
    // The end and Apply of the calibration drawn on view (null: its view is gone).
    void finishCalibration(ObView* view, const Calibration& calibration);
    void applyCalibration(ObView* view, double resolution);

protected:
    // The user dialogs of the image files and captures (tests answer them instead).
    virtual QString runOpenDialog(const QString& dir, const QString& filter);
    virtual int runModal(QDialog* dialog);
    virtual int runPanelDialog(QWidget* content, const QString& title);
    // Opens a document with the desktop's handler for it; false when none took it.
    virtual bool openWithDesktop(const QUrl& url);

private:
    // The cameras' and the hub's hosts, installed while the window lives unless a host was installed
    // before it.
    std::unique_ptr<MainCameraHost> m_cameraHost;
    std::unique_ptr<MainHubHost> m_hubHost;
    std::unique_ptr<MainMeasureHost> m_measureHost;

    QTabWidget* m_measureTabs = nullptr;
    QComboBox* m_zoomBox = nullptr;
    QAction* m_openAct = nullptr;
    QAction* m_saveAct = nullptr;
    QAction* m_saveAsAct = nullptr;
    QAction* m_qsaveAct = nullptr;
    QAction* m_bsaveAct = nullptr;
    QAction* m_acAct = nullptr;
    QAction* m_setAct = nullptr;
    QAction* m_aboutAct = nullptr;
    QAction* m_helpAct = nullptr;
    QTimer* m_msgTimer = nullptr;
    QString m_workDir;
    QString m_imgFmt;
    QString m_lang;
    QString m_helpPath;
    QDockWidget* m_cameraDock = nullptr;
    QDockWidget* m_measureDock = nullptr;
    QList<bool> m_columnStates;
    QList<tagShapeProperty> m_shapeProps;
    QList<Calibration> m_calibrations;
    // The 1-based entries of the stored calibrations that were damaged when read.
    QList<int> m_badCalibrations;
    QToolButton* m_infoBtn = nullptr;
    ObDockBar* m_sideBar = nullptr;
    ObView* m_curView = nullptr;
    ObTabWidget* m_tabs = nullptr;
    ObCtrlPanel* m_ctrlPanel = nullptr;
    ObStatusBarItem* m_recordItem = nullptr;
    ObStatusBarItem* m_fpsItem = nullptr;
    ObStatusBarItem* m_msgItem = nullptr;
    ObStatusBarItem* m_tempItem = nullptr;
    ObStatusBarItem* m_canvSizeItem = nullptr;
    ObStatusBarItem* m_resItem = nullptr;
    ObStatusBarItem* m_autoCapItem = nullptr;
    ObMeasureInfo* m_measureInfo = nullptr;
    ObMeasureBar* m_measureBar = nullptr;
    ObAdvBar* m_advBar = nullptr;
    CameraBar* m_cameraBar = nullptr;
    QToolBar* m_mainToolBar = nullptr;
    ObSetDlg* m_setDlg = nullptr;
    ObTriggerOptionDlg* m_triggerDlg = nullptr;
    // The save rules of a batch save (image half), shown in a dialog of its own.
    ObSavePanel* m_bsavePanel = nullptr;

    // The calibration dialog while a calibration runs (it deletes itself when it ends).
    QPointer<ObCalibrationDlg> m_calibrationDlg;
    bool m_bWithLayer = true;
    bool m_bCapOem = false;
    bool m_bRealtime = false;
    int m_autoCapInterval = 5; // the time-lapse dialog's choices as read at start-up
    int m_autoCapCount = 10;
    int m_untitledCount = 0;
    int m_edfCount = 0;
    int m_stitchCount = 0;
    int m_panelWidth = 320;
    int m_calibrationIndex = 1;
    int m_panelArea = 1;
    SSParam m_ssParam;
    // The last name getSaveFileName handed out, for still images [0] and videos [1], with its half of
    // the save rules before and after.
    struct HandedName {
        QString name;
        SaveParam before;
        SaveParam after;
    };
    HandedName m_handedName[2];
    ObAutoCaptureDlg* m_autoCapDlg = nullptr;
    IOParam m_ioParam;
    AutoEdgeParam m_autoEdge;
    StitchParam m_stitchParam;
    eTriggerShowMode m_triggerShowMode = TRIGGER_SHOW_LIVE;

    // The window layout read at start-up, applied once the docks and tool bars exist.
    QByteArray m_geometry;
    QByteArray m_windowState;
    bool m_namStarted = false;
    bool m_bQuitting = false; // closeEvent is closing the tabs
    bool m_hotPlugRegistered = false;
    static void joinDiscovery(MainWindow* mw);
    static void leaveDiscovery(MainWindow* mw);
};

// The main window while it lives (set by its constructor).
extern MainWindow* g_mw;
