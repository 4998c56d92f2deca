/*
 * Runs the main window: it builds the docks, tool bars and tabs, opens and saves images, stores
 * the settings, and links the camera hub, the views and the measurement table. Most state follows
 * m_curView, which onCurTabChanged sets and from which the enabled actions, zoom box, calibration
 * boxes, table rows and status bar are derived. The constructor depends on its order: settings,
 * hosts, panels, SDK callbacks, and the saved layout last. The destructor goes the other way and
 * withdraws the callbacks before anything is torn down.
 */
#include "mainwindow.h"

#include "camera/obcamera.h"
#include "camera/oblibloader.h"
#include "measure/obcalibmanagerpanel.h"
#include "measure/obcalibrationdlg.h"
#include "measure/obexiv2manager.h"
#include "measure/obmeasurebar.h"
#include "measure/obmeasureinfo.h"
#include "measure/obmeasuremanager.h"
#include "measure/obmeasureutils.h"
#include "measure/oboptionpanel.h"
#include "measure/obreadcalibdlg.h"
#include "measure/obscalebardlg.h"
#include "measure/obshape.h"
#include "measure/obshapesetpanel.h"
#include "panels/obautocapturedlg.h"
#include "panels/obcapturepanel.h"
#include "panels/obctrlpanel.h"
#include "panels/obpanel.h"
#include "panels/obsavepanel.h"
#include "panels/obstitchsetpanel.h"
#include "panels/obtriggeroptiondlg.h"
#include "panels/stage/obxycontrolpanel.h"
#include "pictal.h"
#include "shell/camerabar.h"
#include "shell/core/buildconst.h"
#include "shell/core/cfits.h"
#include "shell/core/maploader.h"
#include "shell/core/obmessagebox.h"
#include "shell/core/tinytiffreader.h"
#include "shell/core/utils.h"
#include "shell/maincamerahost.h"
#include "shell/mainhubhost.h"
#include "shell/mainmeasurehost.h"
#include "shell/obadvbar.h"
#include "shell/obcamsidepanel.h"
#include "shell/obdockbar.h"
#include "shell/obdocktitle.h"
#include "shell/oblangpanel.h"
#include "shell/obsetdlg.h"
#include "shell/obstatusbaritem.h"
#include "shell/obtabwidget.h"
#include "shell/toolbarsize.h"
#include "shell/views/obedfview.h"
#include "shell/views/obimageview.h"
#include "shell/views/obproview.h"
#include "shell/views/obstitchview.h"
#include "shell/views/obvideoview.h"
#include "shell/views/obview.h"
#include "shell/views/obwidget.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// The allocator of the image-processing library's results.
void* pictalAlloc(size_t size) {
    // Memory from here has to be released with free, not with delete.
    return std::malloc(size);
}

// The first year the product was released, for the copyright line of the About box.
const char kFirstReleaseYear[] = "2026";

// Shape types with default properties (0 to 24).
constexpr int kShapePropCount = 25;

// The order matters, since the removal has to be done before QSettings opens the store. The caller
// owns the result; loadSettings and saveSettings each hold it in a unique_ptr.
QSettings* openSettings() {
    dropUndecodableNativeSettings();
    return new QSettings(QString::fromUtf8(get__APP_ORG_NAME()), QString::fromUtf8(get__CFG_NAME()));
}

// Compares exactly, letter case included, with the first g_langcnt entries of the table. exe_main
// sets that count before it creates the window; with a count of 0 no code would match.
bool isLanguageCode(const QString& code) {
    for (int i = 0; i < g_langcnt; ++i) {
        if (code == QLatin1String(g_langarr[i].code)) return true;
    }
    return false;
}

// The zoom box's text as a whole number of percent; 0 when it is none.
int zoomTextValue(const QString& text) {
    // The text 110% gives 110, while 12.5%, 0% and an empty text give 0, because toInt takes whole
    // numbers only. The callers read 0 as a request to leave the zoom alone.
    QString t = text;
    t.remove('%');
    bool ok = false;
    const int n = t.toInt(&ok, 10);
    return ok && n > 0 ? n : 0;
}

} // namespace

// Fills a translated text without handing it to a real printf. The conversions are found by
// pattern and each takes the next of values, whatever its letter, so a text with more conversions
// than values shows 0 for the rest instead of reading beyond the list. Flags and width are
// recognised but not applied. With the values 640 and 480, %d x %d gives 640 x 480.
QString MainWindow::fillPrintf(const QString& text, const QList<double>& values) {
    // A conversion: flags, width, precision, length modifiers, then the conversion letter.
    static const QRegularExpression re(
        QStringLiteral("%(%|[-+ #0]*[0-9]*(?:\\.([0-9]*))?[hlLqjzt]*([a-zA-Z]))"));
    QString out;
    int last = 0;
    int next = 0;
    QRegularExpressionMatchIterator it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
        // A doubled percent sign stands for one and uses up no value, so next stays where it is.
        if (m.captured(1) == QLatin1String("%")) {
            out += QLatin1Char('%');
            continue;
        }
        const double v = next < values.size() ? values[next] : 0.0;
        ++next;
        const QChar conv = m.captured(3).at(0);
        if (conv == 'f' || conv == 'F' || conv == 'e' || conv == 'E' || conv == 'g' || conv == 'G') {
            // Six decimals without a precision, as in C. A dot without digits counts as 0
            // decimals: 66.67 becomes 66.7 under %.1f and 67 under %.f. The e and g conversions
            // are written as plain decimals too.
            const int decimals = m.captured(0).contains(QLatin1Char('.')) ? m.captured(2).toInt() : 6;
            out += QString::number(v, 'f', decimals);
        } else if (conv == 'd' || conv == 'i' || conv == 'u') {
            // Cut towards zero, so 12.9 under %d shows as 12.
            out += QString::number(static_cast<long long>(v));
        } else {
            out += QString::number(v);
        }
    }
    return out + text.mid(last);
}

// Lets code without a pointer to the window reach it. Set in the constructor and cleared by the
// destructor only when it still names that window.
MainWindow* g_mw = nullptr;

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    // A queued connection copies its arguments by their registered type, so these have to be known
    // before the first such signal is sent.
    qRegisterMetaType<eErrors>("eErrors");
    qRegisterMetaType<eWarnings>("eWarnings");
    qRegisterMetaType<eAdvMode>("eAdvMode");

    // Comes first because the following steps use what it reads: the language for the translation
    // table, the side of the panels, the trigger and time-lapse choices and the calibrations.
    loadSettings();
    g_mw = this;
    if (g_ml) g_ml->init(getLanguage());
    ObViewHost::setInstance(this);
    m_cameraHost = std::make_unique<MainCameraHost>(*this);
    m_hubHost = std::make_unique<MainHubHost>(*this);
    m_measureHost = std::make_unique<MainMeasureHost>(*this);
    ObMeasureHost::setInstance(m_measureHost.get());
    // The camera and hub hosts are set only when none is installed, so one put there earlier keeps
    // its place. The views' and measuring hosts are replaced in any case.
    if (!ObCameraHost::installed()) ObCameraHost::setInstance(m_cameraHost.get());
    if (!ObHubHost::installed()) ObHubHost::setInstance(m_hubHost.get());
    setObjectName("mainWindow");
    setWindowTitle(QString::fromUtf8(get__APP_NAME()));

    m_triggerDlg = new ObTriggerOptionDlg(this);
    connect(m_triggerDlg, &ObTriggerOptionDlg::counterReset, this, &MainWindow::onTriggerCounterReset);
    m_triggerDlg->setTriggerShowMode(m_triggerShowMode);
    m_triggerDlg->savePage()->setParams(m_ssParam);
    m_triggerDlg->setIOParam(m_ioParam);
    m_autoCapDlg = new ObAutoCaptureDlg(this);
    m_autoCapDlg->setCapture(m_autoCapInterval, m_autoCapCount);
    m_bsavePanel = new ObSavePanel(false, this);
    m_bsavePanel->setImageMode();
    m_bsavePanel->hide();

    // The order follows from what each step uses: the control panel connects to the status bar
    // items, and the tool bar connects to the control panel and adds Save As to the tabs' context
    // menu.
    createStatusBar();
    createControlPanel();
    createDisplayPanel();
    createToolBar();

    // Needs the titles of the control panel's panels, so it cannot be created before
    // createControlPanel has run. The XY signals are connected only when the XY library is loaded.
    m_setDlg = new ObSetDlg(this, m_ctrlPanel->panelTitles());
    if (g_lib && g_lib->xyLib) {
        connect(m_setDlg, &ObSetDlg::movePlatform, m_ctrlPanel, &ObCtrlPanel::onMovePlatform);
        connect(m_setDlg, &ObSetDlg::initFinished, m_ctrlPanel, &ObCtrlPanel::onInitFinished);
        connect(m_ctrlPanel, &ObCtrlPanel::moveStep, m_setDlg, &ObSetDlg::onMoveStep);
    }

    setStyleSheet(";");
    // The zero timer puts the box off until the event loop runs; opened here, it would come before
    // the main window is shown.
    if (!m_badCalibrations.isEmpty()) QTimer::singleShot(0, this, &MainWindow::reportBadCalibrations);

    if (g_lib) {
        // The same callback serves hot plug and both camera discoveries (OrbcamHotplugProc).
        if (g_lib->zecam_HotPlug) {
            g_lib->zecam_HotPlug(&MainWindow::OrbcamHotPlugCallback, this);
            // Noted so that unregisterCallbacks withdraws only what was registered.
            m_hotPlugRegistered = true;
        }
        // The network manager keeps the first discovery callback for the life of the process and
        // offers no way to withdraw it: it gets a context-free callback that finds the live window.
        joinDiscovery(this);
        if (g_lib->zecam_GigeEnable) g_lib->zecam_GigeEnable(&MainWindow::DiscoveryCallback, nullptr);
        if (g_lib->zecam_CtiEnable) g_lib->zecam_CtiEnable(&MainWindow::DiscoveryCallback, nullptr, nullptr);
        // Emitted on the network library's thread: queued to the hub.
        connect(this, &MainWindow::orbnamEvent, m_ctrlPanel, &ObCtrlPanel::notifyEvent, Qt::QueuedConnection);
        if (g_lib->zenam_Init) {
            g_lib->zenam_Init(&MainWindow::OrbnamEventCallback, this);
            m_namStarted = true;
        }
        if (g_lib->zenam_PriFlag) {
            g_lib->zenam_PriFlag(0, 1);
            if (!get__SUPPORT_NAM()) g_lib->zenam_PriFlag(0, 2);
        }
    }

    setFocusPolicy(Qt::ClickFocus);
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);

    // The layout of the last run goes on once every dock and tool bar exists (restoring it earlier
    // would find nothing to place). The panels start in the dock whatever the last run ended with.
    if (!m_geometry.isEmpty()) restoreGeometry(m_geometry);
    if (!m_windowState.isEmpty()) restoreState(m_windowState, 0);
    m_sideBar->hide();
    m_cameraDock->show();
    m_infoBtn->setArrowType(m_measureDock->isVisible() ? Qt::DownArrow : Qt::UpArrow);

    // From here on the library takes the memory for its results from malloc.
    pictal_init(pictalAlloc);
}

MainWindow::~MainWindow() {
    // No SDK thread may call back into a window that is gone, nor a view being destroyed (its undo
    // stack reports on emptying).
    unregisterCallbacks();
    disconnectDescendants(this);
    ObViewHost::setInstance(nullptr);
    ObMeasureHost::setInstance(nullptr);
    // Only this window's own hosts are withdrawn, because another may have been installed in their
    // place. The host objects are members and are destroyed after this body, so no installed
    // pointer outlives its object.
    if (ObCameraHost::installed() == m_cameraHost.get()) ObCameraHost::setInstance(nullptr);
    if (ObHubHost::installed() == m_hubHost.get()) ObHubHost::setInstance(nullptr);
    if (g_mw == this) g_mw = nullptr;
}

// Live and processing views both take the frame. When a still image is in front the frame is
// dropped, so that it does not replace the opened or captured picture.
void MainWindow::showLiveFrame(void* pixels, int width, int height) {
    if (m_curView && m_curView->viewType() != eImageView) m_curView->present(pixels, width, height);
}

void MainWindow::showLiveImage(const OrbcamImagePtr& frame) {
    if (m_curView && m_curView->viewType() != eImageView) m_curView->present(frame);
}

void MainWindow::showLiveBlank(const QImage& image) {
    // Narrower than showLiveFrame: the blank picture goes to the live view alone, so a stitching
    // or depth-of-field job in front keeps what it shows.
    auto* view =
        m_curView && m_curView->viewType() == eVideoView ? qobject_cast<ObVideoView*>(m_curView) : nullptr;
    if (!view) return;
    view->present(image);
    view->fitWindow();
}

void MainWindow::unregisterCallbacks() {
    // leaveDiscovery waits for a discovery in progress, because the callback holds the same lock.
    // The two flags limit each withdrawal to one per registration: once closeEvent has ended the
    // network SDK, the destructor does not end it again.
    leaveDiscovery(this);
    if (!g_lib) return;
    if (m_hotPlugRegistered && g_lib->zecam_HotPlug) g_lib->zecam_HotPlug(nullptr, nullptr);
    m_hotPlugRegistered = false;
    if (m_namStarted && g_lib->zenam_Fini) g_lib->zenam_Fini();
    m_namStarted = false;
}

// ---------------------------------------------------------------------------------------------------
// Building

void MainWindow::createStatusBar() {
    m_recordItem = new ObStatusBarItem(QString());
    m_fpsItem = new ObStatusBarItem(QString());
    m_tempItem = new ObStatusBarItem(QString());
    m_canvSizeItem = new ObStatusBarItem(QString());
    m_resItem = new ObStatusBarItem(QString());
    m_autoCapItem = new ObStatusBarItem(QString());
    m_msgItem = new ObStatusBarItem(QString());
    m_msgItem->hide();

    // One timer serves the message item: onSaveDone starts it for three seconds, while
    // showStatusMessage stops it so that its text stays.
    m_msgTimer = new QTimer(this);
    m_msgTimer->setSingleShot(true);
    connect(m_msgTimer, &QTimer::timeout, m_msgItem, &QWidget::hide);
    connect(m_resItem, &ObStatusBarItem::itemDoubleClicked, this, &MainWindow::onResLabelDoubleClicked);

    QStatusBar* bar = statusBar();
    for (ObStatusBarItem* item :
         {m_msgItem, m_autoCapItem, m_recordItem, m_fpsItem, m_tempItem, m_canvSizeItem, m_resItem})
        bar->addPermanentWidget(item, 0);
}

void MainWindow::createControlPanel() {
    // A stored value of 2 puts the panels on the right, any other on the left. Dock and side bar
    // get the same side and may lie only there, since one takes the other's place.
    const bool right = m_panelArea == 2;
    const Qt::ToolBarArea barArea = right ? Qt::RightToolBarArea : Qt::LeftToolBarArea;
    const Qt::DockWidgetArea dockArea = right ? Qt::RightDockWidgetArea : Qt::LeftDockWidgetArea;

    m_sideBar = new ObDockBar(m_panelArea, this);
    m_sideBar->setObjectName("sideBar");
    m_sideBar->setAllowedAreas(barArea);
    m_sideBar->hide();
    addToolBar(barArea, m_sideBar);
    connect(m_sideBar, &ObDockBar::sideBarHidden, this, &MainWindow::onShowSideDocks);

    m_cameraDock = new QDockWidget(g_ml->value("ids_camera"), this);
    m_cameraDock->setObjectName("cameraDock");
    m_cameraDock->setAllowedAreas(dockArea);
    m_cameraDock->setFeatures(QDockWidget::DockWidgetClosable);
    auto* title = new ObDockTitle(ObDockTitle::DOCK_CAMERA, m_panelArea, m_cameraDock);
    m_cameraDock->setTitleBarWidget(title);
    addDockWidget(dockArea, m_cameraDock);

    m_ctrlPanel = new ObCtrlPanel(this);
    m_ctrlPanel->setObjectName("ctrlPanel");
    // Direct, so that the frame is shown before the emit returns. A queued call would read the raw
    // pixel pointer later, when the buffer may already hold something else.
    connect(m_ctrlPanel, &ObCtrlPanel::liveFrame, this, &MainWindow::showLiveFrame, Qt::DirectConnection);
    connect(m_ctrlPanel, &ObCtrlPanel::liveImage, this, &MainWindow::showLiveImage, Qt::DirectConnection);
    connect(m_ctrlPanel, &ObCtrlPanel::liveBlank, this, &MainWindow::showLiveBlank, Qt::DirectConnection);
    connect(m_ctrlPanel, &ObCtrlPanel::notifyFpsInfo, m_fpsItem, &ObStatusBarItem::setContent);
    connect(m_ctrlPanel, &ObCtrlPanel::notifyRecordInfo, m_recordItem, &ObStatusBarItem::setContent);
    connect(m_ctrlPanel, &ObCtrlPanel::notifyAutoCapInfo, m_autoCapItem, &ObStatusBarItem::setContent);
    connect(m_ctrlPanel, &ObCtrlPanel::notifyTempInfo, m_tempItem, &ObStatusBarItem::setContent);
    connect(m_ctrlPanel, &ObCtrlPanel::errorOccured, this, &MainWindow::handleError);
    connect(m_ctrlPanel, &ObCtrlPanel::recordingEnded, this, &MainWindow::onRecordingEnded);
    connect(m_ctrlPanel, &ObCtrlPanel::warnOccured, this, &MainWindow::handleWarning);
    connect(m_ctrlPanel, &ObCtrlPanel::openTriggerOptionDlg, this, &MainWindow::onOpenTriggerOptionDlg);
    connect(m_ctrlPanel, &ObCtrlPanel::autoCaptureFinished, this, &MainWindow::onAutoCap);
    connect(m_ctrlPanel, &ObCtrlPanel::saveDone, this, &MainWindow::onSaveDone);
    connect(m_ctrlPanel, &ObCtrlPanel::openXYOptionDlg, this, &MainWindow::onOpenXYOptionDlg);
    connect(title, &ObDockTitle::hideDock, this, &MainWindow::onHideSideDocks);
    m_cameraDock->setWidget(m_ctrlPanel);
    m_cameraDock->raise();

    reLayoutActions();
}

QString MainWindow::getCaptureName() {
    // The OEM switch chooses the source for the whole capture: here the quick-save rules instead
    // of the time-lapse page, and in the number and time getters further down the capture panel
    // instead of the time-lapse dialog.
    if (m_bCapOem) return getSaveFileName(false);
    // The time-lapse dialog's image save page names the file; its advanced counter is kept.
    ObSavePanel* page = m_autoCapDlg->savePage();
    page->setParams(m_ssParam);
    const QString name = page->getFileName();
    m_ssParam.image = page->getParams();
    // The hub skips a capture without a name: the user is told, so that no image is lost unseen.
    if (name.isEmpty()) handleWarning(static_cast<eWarnings>(1));
    return name;
}

QString MainWindow::getSaveFileName(bool video) {
    // The pages that build the names belong to the options dialog; before it exists the answer is
    // empty and no warning is shown.
    if (!m_setDlg) return QString();
    ObSavePanel* image = m_setDlg->quickSavePage;
    ObSavePanel* record = m_setDlg->recordPage;
    // Each page works on a copy of the rules, so they are put in before the name is made and read
    // back afterwards. Without reading them back the next save would start again from the old
    // number.
    image->setParams(m_ssParam);
    record->setParams(m_ssParam);
    // One record for images and one for videos. It keeps the name with the rules before and after
    // it was made, which is what giveBackSaveFileName needs to undo exactly this step.
    HandedName& handed = m_handedName[video ? 1 : 0];
    handed.before = video ? m_ssParam.video : m_ssParam.image;
    const QString name = (video ? record : image)->getFileName();
    m_ssParam.image = image->getParams();
    m_ssParam.video = record->getParams();
    handed.name = name;
    handed.after = video ? m_ssParam.video : m_ssParam.image;
    if (name.isEmpty()) handleWarning(static_cast<eWarnings>(1));
    return name;
}

void MainWindow::giveBackSaveFileName(bool video, const QString& name) {
    HandedName& handed = m_handedName[video ? 1 : 0];
    SaveParam& rules = video ? m_ssParam.video : m_ssParam.image;
    // A name is taken back only when it was the last one handed out and the rules are unchanged
    // since. Say the counter went from 7 to 8: giving the name back restores 7. If another name
    // has been made meanwhile, or the rules edited in the options, restoring 7 would undo that
    // too, so nothing happens.
    if (name.isEmpty() || name != handed.name || !(rules == handed.after)) return;
    rules = handed.before;
    // Makes a second return of the same name do nothing.
    handed.name.clear();
    ObSavePanel::giveBackFileName(name);
}

QString MainWindow::getTriggerSaveName() {
    // The same way as in getCaptureName but through the trigger dialog's page. Both keep their
    // counter in m_ssParam.image, so the numbering runs on from one kind of saving to the other.
    ObSavePanel* page = m_triggerDlg->savePage();
    page->setParams(m_ssParam);
    const QString name = page->getFileName();
    m_ssParam.image = page->getParams();
    if (name.isEmpty()) handleWarning(static_cast<eWarnings>(1));
    return name;
}

int MainWindow::getCaptureNum() {
    if (m_bCapOem) return m_ctrlPanel->capturePanel()->getCapNum();
    return m_autoCapDlg->captureCount();
}

double MainWindow::getCaptureTime() {
    if (m_bCapOem) return static_cast<double>(m_ctrlPanel->capturePanel()->getCapTime());
    return static_cast<double>(m_autoCapDlg->captureInterval());
}

int MainWindow::getCaptureTotalTime() {
    // Outside OEM mode no total time is set, which -1 tells the caller; getCaptureCompTime does
    // the same.
    return m_bCapOem ? m_ctrlPanel->capturePanel()->getCapTotalTime() : -1;
}

int MainWindow::getCaptureCompTime() {
    return m_bCapOem ? m_ctrlPanel->capturePanel()->getLightCompTime() : -1;
}

void MainWindow::setCapOem(bool on) {
    ObCamera* camera = m_ctrlPanel ? m_ctrlPanel->camera() : nullptr;
    // During a running capture the switch is refused, as the getters above would change their
    // source halfway through. onAutoCap therefore stops the run first and only then switches OEM
    // off.
    if (camera && camera->isAutoCapture()) return;
    if (on == m_bCapOem) return;
    m_bCapOem = on;
    if (m_acAct) m_acAct->setEnabled(!on);
}

void MainWindow::onAutoCap() {
    // Start and stop share this function. The tool bar action and the hub's autoCaptureFinished
    // both lead here, and whether the camera is capturing decides which of the two is done.
    ObCamera* camera = m_ctrlPanel->camera();
    if (camera && camera->isAutoCapture()) {
        if (!m_bCapOem) {
            m_acAct->setIcon(QIcon(":/images/acstart.svg"));
            m_acAct->setText(g_ml->value("ids_videostarttimelapse"));
        }
        if (ObCamera* current = m_ctrlPanel->camera()) current->enableAutoCapture(false);
        // An OEM run that ended by itself: the getters go back to the time-lapse dialog.
        setCapOem(false);
        return;
    }
    m_autoCapDlg->savePage()->setParams(m_ssParam);
    if (runModal(m_autoCapDlg) != QDialog::Accepted) return;
    m_acAct->setIcon(QIcon(":/images/acstop.svg"));
    m_acAct->setText(g_ml->value("ids_videostoptimelapse"));
    // Stored before the capture starts, because getCaptureName takes its rules from here for each
    // picture.
    m_ssParam.image = m_autoCapDlg->savePage()->getParams();
    // The camera is asked for again instead of using the pointer from above: the dialog ran its
    // own event loop, and the camera may have been unplugged in that time.
    if (ObCamera* current = m_ctrlPanel->camera()) current->enableAutoCapture(true);
}

void MainWindow::onOpenTriggerOptionDlg() {
    // Filled anew at each opening, so the edits of a cancelled dialog do not come back. Only OK
    // writes the choices into the window and passes the IO values on to the hub.
    m_triggerDlg->setTriggerShowMode(m_triggerShowMode);
    m_triggerDlg->savePage()->setParams(m_ssParam);
    m_triggerDlg->setIOSupp(m_ctrlPanel->isIOControlSupported());
    m_triggerDlg->setIOParam(m_ioParam);
    if (runModal(m_triggerDlg) != QDialog::Accepted) return;
    m_triggerShowMode = m_triggerDlg->getTriggerShowMode();
    m_ssParam.image = m_triggerDlg->savePage()->getParams();
    m_ioParam = m_triggerDlg->getIOParam();
    m_ctrlPanel->setIOControlParams(m_ioParam);
}

void MainWindow::showStatusMessage(const QString& text) {
    // Shown until the next message: the time-out of a save told just before does not hide it.
    m_msgTimer->stop();
    m_msgItem->setContent(text);
    m_msgItem->show();
}

void MainWindow::onMultiTrigger(QImage image) {
    if (image.isNull()) return;
    // The frame rate belongs to the live view, so it is refreshed only while that view is in
    // front.
    if (m_curView && m_curView == videoView()) {
        ObCamera* camera = m_ctrlPanel->camera();
        m_fpsItem->setContent(camera ? camera->fpsInfo() : QString());
    }
    switch (m_triggerShowMode) {
    case TRIGGER_SHOW_LIVE:
        // Found among all tabs, so the picture reaches the live view even when another tab covers
        // it.
        if (auto* live = qobject_cast<ObVideoView*>(videoView())) live->present(image);
        break;
    case TRIGGER_SHOW_TAB: {
        ObImageView* view = createImageView(true);
        // The empty title makes addViewTab give the tab the next running number, and resolution 0
        // leaves the picture uncalibrated.
        addViewTab(view, QString(), image.width(), image.height(), 0, true, QImage::Format_RGB888);
        view->present(image);
        break;
    }
    case TRIGGER_SHOW_SAVE: {
        QString name = getTriggerSaveName();
        if (name.isEmpty()) break;
        // A file made under that name meanwhile is kept: the number goes before the suffix, where the
        // writer still finds the format.
        const QFileInfo info(name);
        // completeBaseName cuts only the last suffix: shot.v2.jpg splits into shot.v2 and jpg.
        // When that name is taken, shot.v2(0).jpg and then shot.v2(1).jpg are tried until a free
        // one is found.
        const QString stem = info.path() + '/' + info.completeBaseName();
        const QString suffix = info.suffix();
        for (int n = 0; QFileInfo::exists(name); ++n)
            name = stem + QString("(%1)").arg(n) + (suffix.isEmpty() ? QString() : '.' + suffix);
        if (saveImageFile(image, name)) break;
        // The image came; its file could not be written. The name goes in as text, never as a pattern.
        QString failed = g_ml->value("ids_savefilefail2");
        const int at = failed.indexOf(QLatin1String("%s"));
        if (at >= 0) failed.replace(at, 2, name);
        showStatusMessage(failed);
        break;
    }
    }
}

// ---------------------------------------------------------------------------------------------------
// Image files

QString MainWindow::runOpenDialog(const QString& dir, const QString& filter) {
    const QString path =
        QFileDialog::getOpenFileName(nullptr, QString(), dir, filter, nullptr, QFileDialog::Options());
    activateAfterDialog(this);
    return path;
}

int MainWindow::runModal(QDialog* dialog) {
    return dialog->exec();
}

int MainWindow::runPanelDialog(QWidget* content, const QString& title) {
    return execDialog(content, this, title);
}

void MainWindow::onOpenImage() {
    if (!QDir(m_workDir).exists()) m_workDir = QDir::homePath();
    // A cancelled dialog gives an empty path, on which onShowImage returns without a message.
    onShowImage(QFileInfo(runOpenDialog(m_workDir, "*.bmp *.png *.jpg *.jpeg *.tif *.tiff *.fits")));
}

void MainWindow::onShowImage(QFileInfo file) {
    const QString path = file.filePath();
    if (path.isEmpty()) return;
    // By name only: a file of the same name from another folder counts as open too.
    if (isViewExist(file.fileName())) return;
    // Decoded before the view is made, so that an unreadable file leaves no empty tab behind.
    const QImage image = loadImageFile(path);
    if (image.isNull()) {
        // An empty, cut short or unknown file: said, rather than nothing happening.
        QString text = g_ml->value("ids_openfail");
        const int at = text.indexOf(QLatin1String("%s"));
        if (at >= 0) text.replace(at, 2, QDir::toNativeSeparators(file.absoluteFilePath()));
        runMessageBox(this, text, ObMessageBox::Ok, ObMessageBox::Ok);
        return;
    }

    ObImageView* view = createImageView(false);
    view->setFilePath(path);
    double resolution = 0;
    ObExiv2Manager::eLoadStatus status = ObExiv2Manager::LOAD_NO_BLOCK;
    // The file's stored shapes and their resolution are read together; the resolution goes to
    // addViewTab, so it is set on the view before the shapes are added. A resolution of 0 stays
    // when the file gives none.
    const QList<ObShape*> shapes = ObExiv2Manager::sharedInstance()->load(path, resolution, &status);
    addViewTab(view, file.fileName(), image.width(), image.height(), resolution, true, QImage::Format_RGB888);
    view->present(image);
    // The shapes belong to this function until a manager takes them; without one they are deleted
    // here.
    if (ObMeasureManager* manager = view->getMManager())
        manager->addExifShapes(shapes);
    else
        qDeleteAll(shapes);
    if (status == ObExiv2Manager::LOAD_DAMAGED)
        showStatusMessage(QStringLiteral("The measurements stored in %1 are damaged and were not loaded")
                              .arg(file.fileName()));
    // Reached only when the file was opened, so a failed attempt does not move the starting folder
    // of the next dialog.
    m_workDir = file.absolutePath();
}

QImage MainWindow::loadImageFile(const QString& path) {
    QImage image;
    // The suffix alone selects the FITS reader, in upper or lower case; every other file goes to
    // Qt's readers first.
    if (QFileInfo(path).suffix().compare("fits", Qt::CaseInsensitive) == 0) {
        image = loadFitsImage(path);
    } else {
        QImageReader reader(path);
        image = reader.read();
    }
    // The last attempt, made after a failed FITS read as well. It covers TIFF files whose frame
    // data is a JPEG stream. If it fails too, the image stays null and onShowImage reports it.
    if (image.isNull()) image = loadTifImage(path);
    return image;
}

QImage MainWindow::loadTifImage(const QString& path) {
    // Closes the file on each way out of the function; unique_ptr does not call it when opening
    // gave null.
    struct Closer {
        void operator()(TinyTIFFReaderRecord* r) const { TinyTIFFReader_close(r); }
    };
    std::unique_ptr<TinyTIFFReaderRecord, Closer> tif(
        TinyTIFFReader_open(QFile::encodeName(path).constData()));
    TinyTIFFReaderRecord* r = tif.get();
    // The error state is asked a second time because counting the frames can itself fail.
    if (!r || TinyTIFFReader_wasError(r) || TinyTIFFReader_countFrames(r) == 0 || TinyTIFFReader_wasError(r))
        return QImage();
    const uint32_t size = TinyTIFFReader_getFrameDataSize(r);
    // QByteArray takes its size as an int, so a frame above 2147483647 bytes is refused before the
    // cast could make it negative.
    if (size == 0 || size > static_cast<uint32_t>(std::numeric_limits<int>::max())) return QImage();
    // Zeroed: a frame the reader does not copy (one sample per pixel) leaves no stale bytes to decode.
    QByteArray bytes(static_cast<int>(size), '\0');
    if (!TinyTIFFReader_getFrameData(r, bytes.data()) || TinyTIFFReader_wasError(r)) return QImage();
    // Null when the bytes are no JPEG stream, so a TIFF with plain samples is not opened this way.
    return QImage::fromData(bytes, "JPG");
}

namespace {

// The default deleter cannot delete a void pointer, and a buffer from malloc needs free.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// The samples of a FITS buffer as 16-bit values: 16-bit samples as they stand (our cameras' unsigned
// samples are written that way), any other type but 8-bit spread from its smallest to its largest
// value.
std::vector<uint16_t> fitsSamples16(const void* data, size_t count, int bitpix) {
    // Here count is the number of samples, planes included, not the number of pixels. The result
    // is as long as the input.
    std::vector<uint16_t> out(count);
    if (bitpix == 16) {
        std::memcpy(out.data(), data, count * 2);
        return out;
    }
    // Gives sample i as a double whatever its stored type, so that the search for the limits and
    // the scaling need no variant per type. Negative codes are the floating-point types of FITS,
    // positive ones integers. Integers beyond 2^53 are rounded by the conversion.
    auto at = [data, bitpix](size_t i) -> double {
        switch (bitpix) {
        case 32:
            return static_cast<const int32_t*>(data)[i];
        case 64:
            return static_cast<double>(static_cast<const int64_t*>(data)[i]);
        case -32:
            return static_cast<const float*>(data)[i];
        case -64:
            return static_cast<const double*>(data)[i];
        default:
            return static_cast<const uint8_t*>(data)[i];
        }
    };
    // The first finite value sets both limits; starting from 0 instead would give a picture of
    // negative values only a maximum of 0. NaN and infinity are passed over, because a single
    // infinite sample would make the span infinite and flatten all others.
    double lo = 0, hi = 0;
    bool any = false;
    for (size_t i = 0; i < count; ++i) {
        const double v = at(i);
        if (!std::isfinite(v)) continue;
        lo = any ? std::min(lo, v) : v;
        hi = any ? std::max(hi, v) : v;
        any = true;
    }
    // With the samples 10, 20 and 30 the span is 20: 10 becomes 0, 30 becomes 65535, and 20
    // becomes 32767.5, rounded to 32768. In a flat picture the span would be 0, so 1 is used to
    // avoid the division by zero and every sample becomes 0.
    const double span = hi > lo ? hi - lo : 1.0;
    for (size_t i = 0; i < count; ++i) {
        const double v = at(i);
        // A sample that is not finite has no place on the scale and is written as 0.
        out[i] = std::isfinite(v) ? static_cast<uint16_t>(std::lround((v - lo) / span * 65535.0)) : 0;
    }
    return out;
}

} // namespace

QImage MainWindow::loadFitsImage(const QString& path) {
    int width = 0, height = 0, channels = 0, bitpix = 0;
    std::unique_ptr<void, FreeDeleter> data(
        CFits::io().read(QFile::encodeName(path).constData(), &width, &height, &channels, &bitpix));
    if (!data) return QImage();
    // Every plane the file holds (one for up to two channels) is copied into an image that owns its
    // pixels; the reader's buffer goes with this function.
    const int planes = channels > 2 ? channels : 1;
    // Widened before multiplying, as an int product overflows at 50000 x 50000.
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (bitpix == 8) {
        const auto* src = static_cast<const uint8_t*>(data.get());
        const QImage::Format format = planes == 1   ? QImage::Format_Grayscale8
                                      : planes == 3 ? QImage::Format_RGB888
                                                    : QImage::Format_RGBX8888;
        QImage image(width, height, format);
        if (image.isNull()) return QImage();
        for (int y = 0; y < height; ++y) {
            // Copied row by row because QImage rounds each row up to a multiple of four bytes: at
            // width 5 an RGB888 row has 15 bytes of pixels but takes 16.
            uint8_t* row = image.scanLine(y);
            const uint8_t* in = src + static_cast<size_t>(y) * width * planes;
            // The fourth byte of RGBX8888 has to be 0xFF, so only three bytes per pixel come from
            // the file and its fourth plane is left out.
            if (planes == 4) {
                for (int x = 0; x < width; ++x) {
                    std::memcpy(row + 4 * x, in + 4 * x, 3);
                    row[4 * x + 3] = 0xFF;
                }
            } else {
                std::memcpy(row, in, static_cast<size_t>(width) * planes);
            }
        }
        return image;
    }
    // Every sample type but 8-bit goes through 16 bits per channel, so a deeper file keeps more
    // grey steps than an 8-bit image could hold.
    const std::vector<uint16_t> samples = fitsSamples16(data.get(), pixels * planes, bitpix);
    QImage image(width, height, planes == 1 ? QImage::Format_Grayscale16 : QImage::Format_RGBX64);
    if (image.isNull()) return QImage();
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(image.scanLine(y));
        const uint16_t* in = samples.data() + static_cast<size_t>(y) * width * planes;
        if (planes == 1) {
            std::memcpy(row, in, static_cast<size_t>(width) * 2);
            continue;
        }
        // RGBX64 has four values per pixel, so three planes cannot be copied as one block. Pixel 2
        // of a three-plane file reads samples 6 to 8 and writes values 8 to 10, and value 11 is
        // filled with 0xFFFF.
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) row[4 * x + c] = in[planes * x + c];
            row[4 * x + 3] = 0xFFFF;
        }
    }
    return image;
}

bool MainWindow::saveFitsImage(const QString& path, const QImage& image) {
    return CFits::io().writeImage(path, image);
}

void MainWindow::onSaveImageAs() {
    auto* view = qobject_cast<ObView*>(m_tabs->currentWidget());
    // Refused for the live view and for a job that is still processing or finishing, since its
    // picture is not final yet.
    if (!view || view->viewType() == eVideoView || view->isProcessing() || view->isFinishing()) return;
    const QString saved = view->saveImage(false, m_bWithLayer, true);
    // Empty means that nothing was saved, so title and actions stay as they are.
    if (saved.isEmpty()) return;
    m_tabs->setTabText(m_tabs->currentIndex(), saved);
    m_saveAct->setEnabled(view->saveEnabled());
    m_bsaveAct->setEnabled(!m_tabs->savedAll());
}

void MainWindow::onSaveImage() {
    auto* view = qobject_cast<ObView*>(m_tabs->currentWidget());
    if (!view || view->isFinishing()) return;
    const QString saved = view->saveImage(false, m_bWithLayer);
    // The live view is let through here, unlike in Save As. Its tab keeps its title and Save stays
    // enabled, since the next frame can be saved as well.
    if (!saved.isEmpty() && view->viewType() != eVideoView) {
        m_tabs->setTabText(m_tabs->currentIndex(), saved);
        m_saveAct->setEnabled(false);
    }
    m_bsaveAct->setEnabled(!m_tabs->savedAll());
}

void MainWindow::onBatchSaveImage() {
    // The dialog edits a copy of the image rules, which takes effect only with OK and before the
    // first tab is saved, as the names are made from it.
    m_bsavePanel->setParams(m_ssParam);
    if (runPanelDialog(m_bsavePanel, g_ml->value("IDD_BATCHSAVE.tl")) != QDialog::Accepted) return;
    m_ssParam.image = m_bsavePanel->getParams();
    // Failures are collected rather than reported one by one, so that a tab that cannot be written
    // does not stop the ones after it.
    QStringList failed;
    for (int i = 0; i < m_tabs->count(); ++i) {
        auto* view = qobject_cast<ObView*>(m_tabs->widget(i));
        if (!view || !view->saveEnabled()) continue;
        const QString path = view->saveImage(true, m_bWithLayer);
        // A view that still has unsaved content was not written, whatever name it was given.
        if (path.isEmpty() || view->saveEnabled()) {
            // Without a path there is no file to name, so the tab's title stands for the failed
            // picture.
            failed << (path.isEmpty() ? m_tabs->tabText(i) : path);
            continue;
        }
        m_tabs->setTabText(i, QFileInfo(path).fileName());
    }
    if (!failed.isEmpty()) {
        // The names go in as text, never as a pattern.
        QString text = g_ml->value("ids_savefilefail2");
        const int at = text.indexOf(QLatin1String("%s"));
        if (at >= 0) text.replace(at, 2, failed.join(", "));
        showStatusMessage(text);
    }
    m_bsaveAct->setEnabled(false);
}

void MainWindow::reLayoutActions() {
    // Rebuilds the side bar from the panels the hub shows. They are put into the bar even while it
    // is hidden, so onHideSideDocks only has to show it. In the dock they are visible only while
    // the bar is not.
    m_sideBar->resetBar();
    if (!m_ctrlPanel) return;
    const bool side = m_sideBar->isVisible();
    for (ObPanel* panel : m_ctrlPanel->showPanels()) {
        panel->reset(side);
        panel->setVisible(!side);
        m_sideBar->addItem(panel);
    }
}

void MainWindow::createDisplayPanel() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    m_tabs = new ObTabWidget(this);
    m_tabs->setObjectName("viewTabs");
    // Connected before any tab exists, so that the first one already goes through onCurTabChanged.
    connect(m_tabs, &QTabWidget::currentChanged, this, &MainWindow::onCurTabChanged);
    layout->addWidget(m_tabs);

    m_infoBtn = new QToolButton(this);
    m_infoBtn->setObjectName("infoButton");
    m_infoBtn->setFixedSize(20, 12);
    m_infoBtn->setArrowType(Qt::UpArrow);
    m_infoBtn->setStyleSheet(
        "QToolButton:hover{ background:light gray } QToolButton{ border-radius:6px; background:transparent}");
    connect(m_infoBtn, &QToolButton::clicked, this, &MainWindow::onInfoBtnClicked);
    layout->addWidget(m_infoBtn, 0, Qt::AlignHCenter | Qt::AlignBottom);
    setCentralWidget(central);

    m_measureInfo = new ObMeasureInfo;
    m_measureInfo->setObjectName("measureInfo");
    m_measureInfo->setShapeItemStates(m_columnStates);
    // The way from the table to the shapes; the opposite way runs through
    // ObView::customMeasureMsg, which addViewTab connects for each view.
    connect(m_measureInfo, &ObMeasureInfo::postTableMsg, this, &MainWindow::onRecvTableMsg);
    m_measureTabs = new QTabWidget;
    m_measureTabs->setTabPosition(QTabWidget::South);
    m_measureTabs->addTab(m_measureInfo, g_ml->value("ids_measurement"));

    m_measureDock = new QDockWidget(this);
    m_measureDock->setObjectName("measureDock");
    m_measureDock->setAllowedAreas(Qt::BottomDockWidgetArea);
    m_measureDock->setFeatures(QDockWidget::DockWidgetClosable);
    // An empty widget as title bar takes away the dock's title and its close button, which leaves
    // the arrow button under the tabs to show and hide it.
    m_measureDock->setTitleBarWidget(new QWidget(m_measureDock));
    addDockWidget(Qt::BottomDockWidgetArea, m_measureDock);
    m_measureDock->setWidget(m_measureTabs);
    m_measureDock->hide();
}

void MainWindow::onInfoBtnClicked() {
    // The arrow points the way the dock will go: up while it is hidden, down while it is open.
    if (m_measureDock->isVisible()) {
        m_measureDock->hide();
        m_infoBtn->setArrowType(Qt::UpArrow);
    } else {
        m_measureDock->show();
        m_infoBtn->setArrowType(Qt::DownArrow);
    }
}

void MainWindow::createToolBar() {
    // Switches off QMainWindow's own menu for hiding docks and tool bars. Through it the user
    // could show the side bar and the camera dock together, or neither of them.
    setContextMenuPolicy(Qt::NoContextMenu);

    m_mainToolBar = new QToolBar;
    m_mainToolBar->setObjectName("mainToolBar");
    m_mainToolBar->setStyleSheet(";");
    m_mainToolBar->setIconSize(QSize(TOOLBARSIZE[0], TOOLBARSIZE[0]));
    m_mainToolBar->setAllowedAreas(Qt::TopToolBarArea);
    m_mainToolBar->setFloatable(false);
    addToolBar(Qt::TopToolBarArea, m_mainToolBar);

    // The window is the parent of each action and deletes it. The second argument is a key of the
    // translation table, not the text shown.
    auto makeAction = [this](const char* icon, const char* key, bool enabled) {
        auto* action = new QAction(QIcon(icon), g_ml->value(key), this);
        action->setEnabled(enabled);
        return action;
    };
    m_openAct = makeAction(":/images/open.svg", "ids_open", true);
    m_openAct->setShortcut(QKeySequence::Open);
    connect(m_openAct, &QAction::triggered, this, &MainWindow::onOpenImage);
    m_saveAct = makeAction(":/images/save.svg", "ids_save", false);
    m_saveAct->setShortcut(QKeySequence::Save);
    connect(m_saveAct, &QAction::triggered, this, &MainWindow::onSaveImage);
    // Save As acts on the current tab: from the tabs' context menu or its shortcut.
    m_saveAsAct = makeAction(":/images/save.svg", "IDD_PROMTSAVE.tl", false);
    m_saveAsAct->setShortcut(QKeySequence::SaveAs);
    connect(m_saveAsAct, &QAction::triggered, this, &MainWindow::onSaveImageAs);
    // A shortcut works only for an action that belongs to a widget in the active window. The
    // context menu is closed at that moment, so the action is added to the window as well.
    addAction(m_saveAsAct);
    m_tabs->contextMenu()->addAction(m_saveAsAct);
    m_qsaveAct = makeAction(":/images/qsave.svg", "ids_quicksave", false);
    m_qsaveAct->setShortcut(QKeySequence(Qt::Key_F4));
    connect(m_qsaveAct, &QAction::triggered, m_ctrlPanel, &ObCtrlPanel::onQuickSaveImage);
    m_bsaveAct = makeAction(":/images/bsave.svg", "IDD_BATCHSAVE.tl", false);
    connect(m_bsaveAct, &QAction::triggered, this, &MainWindow::onBatchSaveImage);
    m_acAct = makeAction(":/images/acstart.svg", "ids_videostarttimelapse", false);
    connect(m_acAct, &QAction::triggered, this, &MainWindow::onAutoCap);
    m_setAct = makeAction(":/images/set.svg", "ids_option", true);
    connect(m_setAct, &QAction::triggered, this, &MainWindow::onSetting);
    m_aboutAct = makeAction(":/images/about.svg", "ids_about", true);
    connect(m_aboutAct, &QAction::triggered, this, &MainWindow::onOpenAbout);
    // Without a help file there is no help action, hence the test of m_helpAct before it is put on
    // the bar.
    if (initHelpPath()) {
        m_helpAct = makeAction(":/images/help.svg", "ids_help", true);
        connect(m_helpAct, &QAction::triggered, this, &MainWindow::onOpenHelp);
    }

    m_zoomBox = new QComboBox;
    m_zoomBox->setObjectName("zoomBox");
    m_zoomBox->setEditable(true);
    // Without a completer typed digits are not extended to a listed step. NoInsert keeps typed
    // values out of the list, where they would shift the positions that onCurZoomScaleIndexChanged
    // reads as steps.
    m_zoomBox->setCompleter(nullptr);
    m_zoomBox->setInsertPolicy(QComboBox::NoInsert);
    m_zoomBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_zoomBox->lineEdit()->setValidator(new QIntValidator(1, 1600, m_zoomBox));
    m_zoomBox->setToolTip(g_ml->value("ids_zoom"));
    m_zoomBox->setEnabled(false);
    connect(m_zoomBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &MainWindow::onCurZoomScaleIndexChanged);
    connect(m_zoomBox->lineEdit(), &QLineEdit::editingFinished, this,
            &MainWindow::onCurZoomScaleStringChanged);

    m_mainToolBar->addAction(m_openAct);
    m_mainToolBar->addAction(m_saveAct);
    m_mainToolBar->addAction(m_bsaveAct);
    m_mainToolBar->addAction(m_qsaveAct);
    m_mainToolBar->addAction(m_acAct);
    m_mainToolBar->addWidget(m_zoomBox);
    m_mainToolBar->addAction(m_setAct);
    m_mainToolBar->addAction(m_aboutAct);
    if (m_helpAct) m_mainToolBar->addAction(m_helpAct);

    m_cameraBar = new CameraBar;
    addToolBar(Qt::TopToolBarArea, m_cameraBar);
    connect(m_cameraBar, &CameraBar::realtimeChanged, this, [this](bool on) {
        // Remembered even without an open camera: resetCamStatus hands the choice to the next one.
        m_bRealtime = on;
        if (m_ctrlPanel) emit m_ctrlPanel->realtimeEnable(on);
    });
    m_cameraBar->enableCamera(false, m_bRealtime);

    m_measureBar = new ObMeasureBar;
    m_measureBar->setIconSize(QSize(TOOLBARSIZE[0], TOOLBARSIZE[0]));
    addToolBar(Qt::TopToolBarArea, m_measureBar);
    connect(m_measureBar, &ObMeasureBar::clicked, this, [this](eActType type) { onShapeClicked(type); });
    connect(m_measureBar, &ObMeasureBar::scaleBarClicked, this, &MainWindow::onScaleBarClicked);
    connect(m_measureBar, &ObMeasureBar::deleteAllClicked, this, &MainWindow::onDeleteAllClicked);
    connect(m_measureBar, &ObMeasureBar::saveWithLayer, this, &MainWindow::setWithLayer);
    connect(m_measureBar, &ObMeasureBar::calibrationClicked, this, &MainWindow::onCalibrationClicked);
    connect(m_measureBar, &ObMeasureBar::exportClicked, this, &MainWindow::onExportClicked);
    // The boxes are filled and set before their change signals are connected below. In the other
    // order onMagnifyIndexChanged would overwrite the stored calibration choice while the box is
    // still being filled.
    m_measureBar->addCalibrations(m_calibrations);
    m_measureBar->setWithLayer(m_bWithLayer);
    m_measureBar->setMagnifyIndex(m_calibrationIndex);
    // The unit box keeps its choice only while a calibration gives a resolution.
    m_measureBar->setUnitIndex(getResolution() > 0 ? getCurCalibration().unit : UNIT_PX);
    connect(m_measureBar, &ObMeasureBar::curUnitChanged, this, &MainWindow::onUnitIndexChanged);
    connect(m_measureBar, &ObMeasureBar::curMagnifyChanged, this, &MainWindow::onMagnifyIndexChanged);

    if (g__EXTRA_BAR()) {
        m_advBar = new ObAdvBar;
        addToolBar(Qt::TopToolBarArea, m_advBar);
        connect(m_advBar, &ObAdvBar::process, m_ctrlPanel, &ObCtrlPanel::onProcess);
    }
}

// ---------------------------------------------------------------------------------------------------
// Side bar and docks

void MainWindow::onHideSideDocks() {
    for (ObPanel* panel : m_ctrlPanel->showPanels()) panel->switchNavBar();
    m_cameraDock->hide();
    m_sideBar->show();
}

void MainWindow::onShowSideDocks(const bool&) {
    m_ctrlPanel->reLayoutPanels();
    for (ObPanel* panel : m_ctrlPanel->showPanels()) panel->switchNavBar();
    // The side bar gives way to the dock: exactly one of the two shows.
    m_sideBar->hide();
    m_cameraDock->show();
}

void MainWindow::onTriggerCounterReset() {
    if (m_ctrlPanel) m_ctrlPanel->resetTriggerCounter();
}

void MainWindow::onOpenXYOptionDlg() {
    if (!g_lib || !g_lib->xyLib || !m_setDlg) return;
    // The page is chosen first, because onSetting does not return until the dialog is closed.
    m_setDlg->showXYPanel();
    onSetting();
}

void MainWindow::resetCamStatus(bool enable) {
    // A camera's message goes with it (one that could not save a picture must not outlive its unplug),
    // and one that opens starts without the message of the one before; the time-lapse and recording
    // counts were the closed camera's.
    m_msgTimer->stop();
    m_msgItem->setContent(QString());
    if (!enable) {
        for (ObStatusBarItem* item : {m_autoCapItem, m_recordItem})
            if (item) item->setContent(QString());
    }
    if (!m_cameraBar) return;
    m_cameraBar->enableCamera(enable, m_bRealtime);
    // Told only when a camera opens: it starts without the choice the user made earlier, and after
    // closing there is none to tell.
    if (enable && m_ctrlPanel) emit m_ctrlPanel->realtimeEnable(m_bRealtime);
}

void MainWindow::enableAutoCap(bool enable) {
    if (m_acAct) m_acAct->setEnabled(enable);
}

namespace {

// Image and processing views carry their own resolution; the live view (or none) measures with the
// calibration chosen for it.
bool ownsResolution(ObView* view) {
    // The manager is part of the test because it holds the resolution. After a true answer the
    // callers use getMManager() without testing it again.
    return view && view->viewType() != eVideoView && view->getMManager();
}

} // namespace

Calibration MainWindow::getCurCalibration() const {
    // While a view with its own resolution is shown the box shows that view's; the live choice is kept.
    const bool live = m_measureBar && !ownsResolution(m_curView);
    const int i = live ? m_measureBar->magnifyBox()->currentIndex() - 1 : m_calibrationIndex - 1;
    // Position 0 of the box means no calibration, so position 3 is m_calibrations[2]. Position 0,
    // or one beyond the list after calibrations were deleted, gives resolution 0, which the
    // callers read as uncalibrated.
    if (i >= 0 && i < m_calibrations.size()) return m_calibrations[i];
    Calibration none;
    none.resolution = 0.0;
    return none;
}

eUnit MainWindow::getUnit() {
    // Without a resolution only pixels can be shown. Written as a negation, the test sends NaN
    // this way too.
    if (!m_measureBar || !(getResolution() > 0)) return UNIT_PX;
    // A box without a choice reports -1, which the lower bound turns into the first unit.
    return eUnit(qBound(0, m_measureBar->unitBox()->currentIndex(), int(UNIT_INCH)));
}

void MainWindow::showViewCalibration() {
    if (!m_measureBar) return;
    QComboBox* magnify = m_measureBar->magnifyBox();
    // Blocked because the boxes only follow the view here. Otherwise onMagnifyIndexChanged would
    // take the position for a choice of the user and write it into the view or into
    // m_calibrationIndex.
    const QSignalBlocker blockMagnify(magnify);
    const QSignalBlocker blockUnit(m_measureBar->unitBox());
    int index = m_calibrationIndex;
    if (ownsResolution(m_curView)) {
        const double r = m_curView->getMManager()->resolution();
        index = 0;
        // The view keeps a number and not the calibration it came from, so the first calibration
        // with the same value is looked for. The tolerance is relative: at r = 2 a difference of
        // up to 0.000000002 still counts as equal. With no match, or with r at 0, the box shows
        // position 0.
        for (int i = 0; r > 0 && i < m_calibrations.size(); ++i) {
            if (std::abs(m_calibrations[i].resolution - r) <= 1e-9 * r) {
                index = i + 1;
                break;
            }
        }
    }
    m_measureBar->setMagnifyIndex(index);
    // Has to follow setMagnifyIndex, since for the live view getResolution reads that box. Without
    // a resolution the unit falls back to pixels. With a calibration, pixels give way to its unit,
    // while another unit is taken as the user's choice and kept.
    if (!(getResolution() > 0))
        m_measureBar->setUnitIndex(UNIT_PX);
    else if (m_measureBar->unitBox()->currentIndex() == UNIT_PX && index > 0 &&
             index <= m_calibrations.size())
        m_measureBar->setUnitIndex(m_calibrations[index - 1].unit);
}

void MainWindow::addCalibration(const Calibration& calibration) {
    // List and box grow together, which keeps calibration i at position i + 1. After three stored
    // calibrations the new one gets position 4, which is count() - 1.
    m_calibrations.append(calibration);
    if (!m_measureBar) return;
    m_measureBar->magnifyBox()->addItem(calibration.name);
    // Chosen for the current view (an image takes its resolution at once) and for the live view.
    m_measureBar->setMagnifyIndex(m_measureBar->magnifyBox()->count() - 1);
    // Set here as well, because onMagnifyIndexChanged leaves the live choice alone while an image
    // is in front.
    m_calibrationIndex = m_measureBar->magnifyBox()->count() - 1;
    m_measureBar->setUnitIndex(calibration.unit);
}

void MainWindow::resetAdvStatus(bool enable) {
    if (!g__EXTRA_BAR() || !m_advBar) return;
    m_advBar->reset();
    m_advBar->enableAdv(enable);
}

// ---------------------------------------------------------------------------------------------------
// SDK callbacks: SDK threads; they only emit, and the receivers live on the GUI thread.

void MainWindow::OrbcamHotPlugCallback(void* ctx) {
    // The context is the window given at registration, or the one DiscoveryCallback picked from
    // its list.
    auto* mw = static_cast<MainWindow*>(ctx);
    if (!mw || !mw->m_ctrlPanel) return;
    // Emits ObCtrlPanel::eventHotPlug(QString()); queued to the hub by its connection.
    QObject* hub = mw->m_ctrlPanel;
    // The signal is found by name at run time, so a change of its name or parameters would not be
    // noticed by the compiler. The direct call emits it on the calling SDK thread; the queue comes
    // after it.
    if (hub->metaObject()->indexOfSignal("eventHotPlug(QString)") >= 0)
        QMetaObject::invokeMethod(hub, "eventHotPlug", Qt::DirectConnection, Q_ARG(QString, QString()));
}

namespace {
// The windows that take network discoveries, newest last; the lock also keeps a window from being
// destroyed while a discovery is being passed to it.
std::mutex& discoveryLock() {
    // Built at the first call, on whichever thread that happens, so it does not depend on the
    // order in which static objects are created.
    static std::mutex m;
    return m;
}
std::vector<MainWindow*>& discoveryWindows() {
    static std::vector<MainWindow*> v;
    return v;
}
} // namespace

void MainWindow::joinDiscovery(MainWindow* mw) {
    std::lock_guard<std::mutex> lock(discoveryLock());
    discoveryWindows().push_back(mw);
}

void MainWindow::leaveDiscovery(MainWindow* mw) {
    std::lock_guard<std::mutex> lock(discoveryLock());
    auto& v = discoveryWindows();
    // A window that never joined is not in the list, and nothing is removed then.
    v.erase(std::remove(v.begin(), v.end(), mw), v.end());
}

void MainWindow::DiscoveryCallback(void*) {
    // Held during the whole emit, so leaveDiscovery can return only when this window is no longer
    // in use here. The mutex is not recursive: nothing that runs directly from this emit may join
    // or leave.
    std::lock_guard<std::mutex> lock(discoveryLock());
    if (!discoveryWindows().empty()) OrbcamHotPlugCallback(discoveryWindows().back());
}

void MainWindow::OrbnamEventCallback(unsigned event, unsigned parameter, void* ctx, OrbnamEventExtra*) {
    auto* mw = static_cast<MainWindow*>(ctx);
    if (mw) emit mw->orbnamEvent(event, parameter);
}

// ---------------------------------------------------------------------------------------------------
// Closing and keyboard

void MainWindow::closeEvent(QCloseEvent* event) {
    // Set before the tabs close, because closing the live view ends a running recording and
    // onRecordingEnded has to know that the user is quitting.
    m_bQuitting = true;
    if (!m_tabs->closeAll(-1)) {
        m_bQuitting = false;
        event->ignore(); // a tab refused: nothing is saved, the network SDK runs on
        return;
    }
    event->accept();
    // Written only once all tabs have agreed to close, and while docks and window are still in the
    // places that are to be stored.
    saveSettings();
    if (g_lib && g_lib->zenam_Fini && m_namStarted) g_lib->zenam_Fini();
    // Cleared so that unregisterCallbacks, which the destructor calls later, does not end the
    // network SDK again.
    m_namStarted = false;
    QMainWindow::closeEvent(event);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Backspace and the arrow keys end here. Every other key is shown to the measurement table and
    // then takes its usual way through QMainWindow.
    if (handleKeyEvent(event->key())) {
        event->accept();
        return;
    }
    if (m_measureInfo) m_measureInfo->handleKeyPressEvent(event, false);
    QMainWindow::keyPressEvent(event);
}

void MainWindow::keyReleaseEvent(QKeyEvent* event) {
    if (m_measureInfo) m_measureInfo->handleKeyReleaseEvent(event);
    QMainWindow::keyReleaseEvent(event);
}

void MainWindow::onShapeClicked(int type) {
    ObMeasureManager* manager = m_curView ? m_curView->getMManager() : nullptr;
    if (!manager) return;
    // Tool bar action -> measuring mode.
    static const std::pair<int, eMMode> kModes[] = {
        {ACT_SELECT, MM_SELECT},
        {ACT_POINT, MM_POINT},
        {ACT_ANGLE, MM_ANGLE},
        {ACT_4PTANGLE, MM_4PTANGLE},
        {ACT_ARROW, MM_ARROW},
        {ACT_ARBLINE, MM_ARBLINE},
        {ACT_HLINE, MM_HLINE},
        {ACT_VLINE, MM_VLINE},
        {ACT_PARALLEL, MM_PARALLEL},
        {ACT_TWOPARALLELS, MM_TWOPARALLELS},
        {ACT_VERTICAL, MM_VERTICAL},
        {ACT_4PTVERTICAL, MM_4PTVERTICAL},
        {ACT_ARC, MM_ARC},
        {ACT_CURVE, MM_CURVE},
        {ACT_RECT, MM_RECT},
        {ACT_ELLIPSE, MM_ELLIPSE},
        {ACT_CIRCLE, MM_CIRCLE},
        {ACT_2PTCIRCLE, MM_2PTCIRCLE},
        {ACT_3PTCIRCLE, MM_3PTCIRCLE},
        {ACT_TWOCIRCLES, MM_TWOCIRCLES},
        {ACT_3PTTWOCIRCLES, MM_3PTTWOCIRCLES},
        {ACT_ANNULUS, MM_ANNULUS},
        {ACT_POLYGON, MM_POLYGON},
        {ACT_TEXT, MM_TEXT},
    };
    // An action listed in the table only changes the mode and is done with. What remains are the
    // single moves and the deletion, which act at once on the shapes.
    for (const auto& row : kModes) {
        if (row.first == type) {
            manager->setMeasureMode(row.second);
            return;
        }
    }
    if (type >= ACT_MOVE_LEFT && type <= ACT_MOVE_DOWN) {
        // The move actions and the directions are numbered in the same order, so the distance from
        // the first action gives the direction: ACT_MOVE_LEFT becomes DIR_LEFT and the next action
        // DIR_LEFT + 1. Reordering one of the two enumerations would break this.
        manager->move(eDirection(type - ACT_MOVE_LEFT + DIR_LEFT), 1);
    } else if (type == ACT_DELETE) {
        const unsigned answer = runMessageBox(this, g_ml->value("ids_deleteitem"),
                                              ObMessageBox::Ok | ObMessageBox::Cancel, ObMessageBox::Ok);
        if (answer == ObMessageBox::Ok) manager->rmShape();
    }
}

bool MainWindow::handleKeyEvent(int key) {
    switch (key) {
    case Qt::Key_Backspace:
        onShapeClicked(32);
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // The arrows are consumed with or without a view.
        ObMeasureManager* manager = m_curView ? m_curView->getMManager() : nullptr;
        if (!manager) return true;
        const eDirection d = key == Qt::Key_Left    ? DIR_LEFT
                             : key == Qt::Key_Right ? DIR_RIGHT
                             : key == Qt::Key_Up    ? DIR_UP
                                                    : DIR_DOWN;
        manager->move(d, 1);
        return true;
    }
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------------
// Messages

void MainWindow::onSaveDone(const QString& path) {
    // Shortened in the middle to 300 pixels, so the start of the path and the file name stay
    // readable and the other items keep their room.
    const QString shortPath = m_msgItem->fontMetrics().elidedText(path, Qt::ElideMiddle, 300);
    m_msgItem->setContent(g_ml->value("ids_save") + tr(": %1").arg(shortPath));
    m_msgItem->show();
    // Starting a running timer begins its time anew, so a second save within the three seconds is
    // shown in full as well.
    m_msgTimer->start(3000);
}

namespace {

// The text of an error (null: none to show).
const char* errorKey(int error) {
    // Several codes can share one text, as 0, 1 and 3 do. Null for an unlisted code makes
    // handleError stay silent and onRecordingEnded leave out the reason.
    const char* key = nullptr;
    switch (error) {
    case 0:
    case 1:
    case 3:
        key = "ids_previewfail";
        break;
    case 2:
        key = "ids_surpriseremoval";
        break;
    case 4:
        key = "ids_captureerror";
        break;
    case 5:
    case 6:
        key = "ids_recordfail1";
        break;
    case kErrorNetAuth:
        key = "ids_netauth";
        break;
    case kErrorNetNotFound:
        key = "ids_netnotfound";
        break;
    case kErrorNetRefused:
        key = "ids_netrefused";
        break;
    case kErrorNetNoStream:
        key = "ids_netnostream";
        break;
    case kErrorNetTimeout:
        key = "ids_nettimeout";
        break;
    case kErrorNetStalled:
        key = "ids_netstalled";
        break;
    case kErrorNetLost:
        key = "ids_netlost";
        break;
    case kErrorNetNoHost:
        key = "ids_netnohost";
        break;
    case kErrorNetServer:
        key = "ids_netserver";
        break;
    case kErrorRecordWrite:
        key = "ids_recordwritefail";
        break;
    case kErrorRecordEmpty:
        key = "ids_recordempty";
        break;
    case kErrorRecordEmptyWrite:
        key = "ids_recordemptywrite";
        break;
    case kErrorNetAddress:
        key = "ids_netaddress";
        break;
    case kErrorRecordViewClosed:
        key = "ids_recordviewclosed";
        break;
    case kErrorRecordResized:
        key = "ids_recordresized";
        break;
    case kErrorCameraBusy:
        key = "ids_camerabusy";
        break;
    default:
        break;
    }
    return key;
}

} // namespace

void MainWindow::handleError(eErrors error) {
    const char* key = errorKey(error);
    if (!key) return;
    // That the open camera stopped sending pictures is its state, which goes with it.
    if (error == kErrorNetStalled)
        runCameraBox(g_ml->value(key), ObMessageBox::Ok, ObMessageBox::Ok);
    else
        runMessageBox(this, g_ml->value(key), ObMessageBox::Ok, ObMessageBox::Ok);
}

unsigned MainWindow::runCameraBox(const QString& text, unsigned buttons, unsigned defaultButton) {
    // The binding is meant for this one box. It is taken back afterwards, so that a later box
    // about something else is not tied to the camera.
    bindNextBox(m_ctrlPanel ? m_ctrlPanel->camera() : nullptr);
    const unsigned answer = runMessageBox(this, text, buttons, defaultButton);
    bindNextBox(nullptr);
    return answer;
}

// Why the recording ended, then that what was written is kept, and where.
void MainWindow::onRecordingEnded(eErrors why, const QString& path) {
    // Quitting closes the live view: the recording that this ends was ended by the user's quit, and a
    // box here would hold the quit until answered.
    if (m_bQuitting && why == kErrorRecordViewClosed) return;
    const char* key = errorKey(why);
    // The path goes in as text, never as a pattern.
    QString kept = g_ml->value("ids_recordkept");
    const int at = kept.indexOf(QLatin1String("%s"));
    if (at >= 0) kept.replace(at, 2, QDir::toNativeSeparators(path));
    // When the reason has no text, only the sentence about the kept file is shown.
    runMessageBox(this, (key ? g_ml->value(key) + QLatin1Char(' ') : QString()) + kept, ObMessageBox::Ok,
                  ObMessageBox::Ok);
}

QString MainWindow::fillTimeRange(const QString& text, const QString& lower, const QString& upper) {
    // Built piece by piece so that the limits are never read as replacement patterns.
    static const QRegularExpression re(QStringLiteral("%s([^<]*)"));
    // A match runs from one %s up to the next tag, so a second %s in the same stretch is copied
    // unchanged and filled with the upper limit at the end. With the limits 1 ms and 5 s, the text
    // %s - %s becomes 1 ms - %s and then 1 ms - 5 s. A %s behind a tag begins a new match and gets
    // the lower limit again.
    QString out;
    int last = 0;
    QRegularExpressionMatchIterator it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        out += lower + m.captured(1);
        last = m.capturedEnd();
    }
    out += text.mid(last);
    return out.replace(QStringLiteral("%s"), upper);
}

void MainWindow::handleWarning(eWarnings warning) {
    QString text;
    // Numbers other than 0 and 1 show nothing. Number 1 is also raised in this class, by the three
    // functions that make file names, when a page returns an empty one.
    switch (static_cast<int>(warning)) {
    case 0: {
        QString lower, upper;
        // Without the hub both limits stay empty and the text is shown without them.
        if (m_ctrlPanel) m_ctrlPanel->getTriggerTimeString(lower, upper);
        text = fillTimeRange(g_ml->value("ids_exptimeoutofrange"), lower, upper);
        break;
    }
    case 1:
        text = QStringLiteral("Failed to make path");
        break;
    default:
        return;
    }
    runMessageBox(this, text, ObMessageBox::Ok, ObMessageBox::Ok);
}

// ---------------------------------------------------------------------------------------------------
// Help and About

QFileInfo MainWindow::findHelpFile(const QDir& dir, const QString& prefix) {
    // Any readable file whose name begins with the prefix fits, whatever follows it, and the first
    // by name is taken. An empty QFileInfo tells the caller that there is none.
    const QFileInfoList files =
        dir.entryInfoList(QStringList(prefix + "*"), QDir::Files | QDir::Readable, QDir::Name);
    return files.isEmpty() ? QFileInfo() : files.first();
}

QString MainWindow::helpFileFor(const QString& helpDir, const QString& lang) {
    QDir dir(helpDir);
    if (helpDir.isEmpty() || !dir.exists()) return QString();
    // The setting def stands for the system language. When there is no file for the language
    // wanted, the English one is tried, and only when that is missing too is the answer empty.
    QFileInfo file = findHelpFile(dir, lang == QLatin1String("def") ? getDefLang() : lang);
    if (file.filePath().isEmpty()) file = findHelpFile(dir, QStringLiteral("en"));
    return file.filePath().isEmpty() ? QString() : file.absoluteFilePath();
}

bool MainWindow::initHelpPath() {
    // Goes from the program's folder up to the install tree and down to Resources/help. cd leaves
    // the directory unchanged when its target is missing, so the test on the last step decides.
    // m_lang must have been loaded by now.
    QDir dir(QCoreApplication::applicationDirPath());
    dir.cdUp();
    dir.cd(QStringLiteral("Resources"));
    if (!dir.cd(QStringLiteral("help"))) return false;
    m_helpPath = helpFileFor(dir.absolutePath(), m_lang);
    return !m_helpPath.isEmpty();
}

void MainWindow::onOpenHelp() {
    const QFileInfo file(m_helpPath);
    // Tested again at each use, since the file found at start-up may have been removed in the
    // meantime.
    if (m_helpPath.isEmpty() || !file.exists() || !file.isFile()) return;
    // Without a viewer for it the help would silently not appear: the user is told where it is.
    if (!openWithDesktop(QUrl::fromLocalFile(file.absoluteFilePath())))
        runMessageBox(
            this, g_ml->value("ids_helpnoviewer") + "\n" + QDir::toNativeSeparators(file.absoluteFilePath()),
            ObMessageBox::Ok, ObMessageBox::Ok);
}

bool MainWindow::openWithDesktop(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

QString MainWindow::aboutText() {
    // The long name is preferred; when it is empty, the short organisation name takes its place.
    const QString org = QString::fromUtf8(*get__ORG_LONG_NAME() ? get__ORG_LONG_NAME() : get__APP_ORG_NAME());
    QString text;
    text += QString("<p>%1<br>%2 &copy; %3 %4")
                .arg(QString::fromUtf8(get__APP_NAME()), g_ml->value("ids_cpyrgt"),
                     QLatin1String(kFirstReleaseYear), org);
    // Both macros hold the moment at which this source file was compiled, so a build that leaves
    // it untouched shows the earlier time.
    text += QString("<p>%1: %2 %3").arg(g_ml->value("ids_built"), QString(__DATE__), QString(__TIME__));
    // The operating system of this build.
    text += QString("<p>%1: %2 %3.%4")
                .arg(g_ml->value("ids_version"), QString::fromUtf8(get__APP_PLATFORM()),
                     QString::fromUtf8(get__APP_VERSION()), QString::fromUtf8(get__SVNREVISION()));
    const QString domain = QString::fromUtf8(get__APP_ORG_DOMAIN());
    // The number %1 appears twice, so one argument fills both the link's target and its text. A
    // domain of less than two characters counts as not set and gives no line.
    if (domain.size() > 1) text += QString("<p><a href = %1 >%1</a>").arg(domain);
    return text;
}

void MainWindow::onOpenAbout() {
    runMessageBox(this, aboutText(), ObMessageBox::Ok, ObMessageBox::Ok);
}

// ---------------------------------------------------------------------------------------------------
// Settings

void MainWindow::loadSettings() {
    std::unique_ptr<QSettings> store(openSettings());
    // The overload that takes a store does the reading and does not depend on where that store
    // lies.
    loadSettings(*store);
}

void MainWindow::loadSettings(QSettings& store) {
    QSettings* const s = &store;
    m_geometry = s->value("geometry").toByteArray();
    m_windowState = s->value("windowState").toByteArray();
    m_workDir = s->value("DefaultWorkDir", QDir::homePath()).toString();
    m_imgFmt = s->value("DefaultImgFmt", QStringLiteral("*.jpg")).toString();
    m_triggerShowMode = static_cast<eTriggerShowMode>(s->value("Trigger_ShowMode", 0).toInt());
    // A position in the calibration box, not in the list: 1 is the first calibration and 0 none.
    m_calibrationIndex = s->value("CalibrationIndex", 1).toInt();
    m_bWithLayer = s->value("MeasureWithLayer", true).toBool();
    // A stored width outside the limits goes to the nearer one, so 100 becomes 320 and 900 becomes
    // 640.
    m_panelWidth = qBound(320, s->value("PanelWidth", 320).toInt(), 640);

    SaveParam& im = m_ssParam.image;
    im.path = s->value("SavePath_Image", QStandardPaths::writableLocation(QStandardPaths::PicturesLocation))
                  .toString();
    im.subPath = s->value("SaveSubPath_Image", 0).toInt();
    im.prefix = s->value("SavePrefix_Image", QString()).toString();
    im.rules = s->value("SaveRules_Image", 4).toInt();
    im.number = s->value("SaveNumber_Image", 1).toInt();
    im.inc = s->value("SaveInc_Image", 1).toInt();
    im.type = s->value("SaveType_Image", 0).toInt();
    SaveParam& vi = m_ssParam.video;
    vi.path = s->value("SavePath_Video", QStandardPaths::writableLocation(QStandardPaths::MoviesLocation))
                  .toString();
    vi.subPath = s->value("SaveSubPath_Video", 0).toInt();
    vi.prefix = s->value("SavePrefix_Video", QString()).toString();
    vi.rules = s->value("SaveRules_Video", 4).toInt();
    vi.number = s->value("SaveNumber_Vudeo", 1).toInt(); // the stored key is spelt so
    vi.inc = s->value("SaveInc_Video", 1).toInt();
    vi.type = s->value("SaveType_Video", 0).toInt();

    // Starts from a fresh object, so that entries not read below hold their initial values.
    m_ioParam = IOParam();
    m_ioParam.p[IO_DEBOUNCER_ISO] = s->value("DebouncerTime_ISO", 0).toInt();
    m_ioParam.p[IO_DEBOUNCER_G0] = s->value("DebouncerTime_G0", 0).toInt();
    m_ioParam.p[IO_TRIGGER_DELAY] = s->value("TriggerDelay", 0).toInt();
    m_ioParam.p[IO_STROBE_DELAY] = s->value("StrobeDelayTime", 0).toInt();
    m_ioParam.p[IO_STROBE_DURATION] = s->value("StrobeDuration", 0).toInt();
    m_ioParam.p[IO_COUNTER_VALUE] = s->value("CounterValue", 0).toInt();
    m_ioParam.p[IO_USER_VALUE] = s->value("UserValue", 0).toInt();

    m_stitchParam.precision = s->value("StitchPrecision", 2).toInt();
    m_stitchParam.threshold = s->value("StitchThreshold", 2).toInt();
    m_autoEdge.enable = s->value("Autoedge_enable", false).toBool();
    m_autoEdge.prediction = s->value("Autoedge_prediction", false).toBool();
    m_autoEdge.radius = s->value("Autoedge_radius", 30).toInt();
    m_bRealtime = s->value("Realtime", false).toBool();
    // The time-lapse interval and number of captures of the last run's choice (0: every frame, no
    // limit), so that the dialog offers them again.
    m_autoCapInterval = s->value("AutoCapture_Interval", 5).toInt();
    m_autoCapCount = s->value("AutoCapture_Number", 10).toInt();

    // Only an exact code of the language table counts; anything else follows the system language.
    const QString lang = s->value("SettingLang", QString()).toString();
    m_lang = isLanguageCode(lang) ? lang : QStringLiteral("def");

    // The states are stored under the column's name rather than its number, so they survive a
    // change of order; a column without a stored state starts as shown.
    m_columnStates.clear();
    for (const QString& name : getInfoList(false))
        m_columnStates.append(s->value(QStringLiteral("MeasureState_") + name, true).toBool());

    m_panelArea = s->value("PanelArea", 1).toInt();

    // Always one entry per shape type, whatever size is stored.
    m_shapeProps.clear();
    s->beginReadArray("Default_Property");
    for (int i = 0; i < kShapePropCount; ++i) {
        s->setArrayIndex(i);
        tagShapeProperty prop;
        // The type is the position in the list, on which MainMeasureHost::shapeProperty relies
        // when it looks a type up by index.
        prop.type = i;
        prop.lineColor = s->value("DefaultColor", getDefColor(static_cast<eShapeType>(i))).value<QColor>();
        prop.width = s->value("DefaultWidth", 0).toInt();
        prop.style = static_cast<ePenStyle>(s->value("DefaultStyle", 0).toInt());
        prop.fontColor = s->value("DefaultFontColor", QColor("red")).value<QColor>();
        m_shapeProps.append(prop);
    }
    s->endArray();

    m_calibrations.clear();
    m_badCalibrations.clear();
    // The stored size is not trusted: only the entries present in the file are read (a size of 100000
    // over one entry would otherwise make as many empty calibrations, report each and write them back).
    s->beginGroup("Calibration");
    // QSettings stores array entries as groups named 1, 2, 3 and so on, so the names of the groups
    // tell which entries exist. Names that are no number from 1 upwards are left out.
    QSet<int> present;
    for (const QString& group : s->childGroups()) {
        bool number = false;
        const int entry = group.toInt(&number);
        if (number && entry >= 1) present.insert(entry);
    }
    s->endGroup();
    const int n = s->beginReadArray("Calibration");
    for (int i = 0; i < n && !present.isEmpty(); ++i) {
        // Entries are numbered from 1 in the file but from 0 in setArrayIndex. remove both tests
        // an entry and uses it up, so the loop ends once all existing ones are read: with a size
        // of 100000 and only entry 1 present it makes a single pass.
        if (!present.remove(i + 1)) continue;
        s->setArrayIndex(i);
        Calibration c;
        c.name = s->value("Magnification", QString()).toString();
        bool numeric = false;
        c.resolution = s->value("Resolution", 0.0).toDouble(&numeric);
        const int unit = s->value("Unit", 0).toInt();
        // The bounded unit is the one used, while the comparison with the stored number below
        // marks an unknown unit as damaged.
        c.unit = static_cast<eUnit>(qBound(0, unit, int(UNIT_INCH)));
        // Kept (the user may still edit or delete it in the options), but reported once the window is up.
        if (c.name.isEmpty() || !numeric || !std::isfinite(c.resolution) || c.resolution <= 0 ||
            unit != c.unit)
            m_badCalibrations << i + 1;
        m_calibrations.append(c);
    }
    s->endArray();
}

void MainWindow::saveSettings() {
    std::unique_ptr<QSettings> s(openSettings());
    s->setValue("geometry", saveGeometry());
    s->setValue("windowState", saveState(0));
    s->setValue("DefaultWorkDir", m_workDir);
    s->setValue("DefaultImgFmt", m_imgFmt);
    s->setValue("Trigger_ShowMode", static_cast<int>(m_triggerShowMode));
    // While an image with its own resolution is in front, the box shows that image's calibration.
    // The live choice remembered in m_calibrationIndex is stored then, not the box's position.
    if (m_measureBar && !ownsResolution(m_curView))
        m_calibrationIndex = m_measureBar->magnifyBox()->currentIndex();
    s->setValue("CalibrationIndex", m_calibrationIndex);
    s->setValue("MeasureWithLayer", m_bWithLayer);
    s->setValue("PanelWidth", m_panelWidth);

    const SaveParam& im = m_ssParam.image;
    s->setValue("SavePath_Image", im.path);
    s->setValue("SaveSubPath_Image", im.subPath);
    s->setValue("SavePrefix_Image", im.prefix);
    s->setValue("SaveRules_Image", im.rules);
    s->setValue("SaveNumber_Image", im.number);
    s->setValue("SaveInc_Image", im.inc);
    s->setValue("SaveType_Image", im.type);
    const SaveParam& vi = m_ssParam.video;
    s->setValue("SavePath_Video", vi.path);
    s->setValue("SaveSubPath_Video", vi.subPath);
    s->setValue("SavePrefix_Video", vi.prefix);
    s->setValue("SaveRules_Video", vi.rules);
    s->setValue("SaveNumber_Vudeo", vi.number);
    s->setValue("SaveInc_Video", vi.inc);
    s->setValue("SaveType_Video", vi.type);

    s->setValue("DebouncerTime_ISO", m_ioParam.p[IO_DEBOUNCER_ISO]);
    s->setValue("DebouncerTime_G0", m_ioParam.p[IO_DEBOUNCER_G0]);
    s->setValue("TriggerDelay", m_ioParam.p[IO_TRIGGER_DELAY]);
    s->setValue("StrobeDelayTime", m_ioParam.p[IO_STROBE_DELAY]);
    s->setValue("StrobeDuration", m_ioParam.p[IO_STROBE_DURATION]);
    s->setValue("CounterValue", m_ioParam.p[IO_COUNTER_VALUE]);
    s->setValue("UserValue", m_ioParam.p[IO_USER_VALUE]);
    s->setValue("StitchPrecision", m_stitchParam.precision);
    s->setValue("StitchThreshold", m_stitchParam.threshold);
    // The edge-snapping options are read at start-up, so they are written back too: otherwise a choice
    // made in the options dialog would be lost at the next start.
    s->setValue("Autoedge_enable", m_autoEdge.enable);
    s->setValue("Autoedge_prediction", m_autoEdge.prediction);
    s->setValue("Autoedge_radius", m_autoEdge.radius);
    s->setValue("Realtime", m_bRealtime);
    s->setValue("AutoCapture_Interval", m_autoCapDlg->captureInterval());
    s->setValue("AutoCapture_Number", m_autoCapDlg->captureCount());
    s->setValue("SettingLang", m_lang);
    s->setValue("PanelArea", m_panelArea);

    const QStringList columns = getInfoList(false);
    // Written only when states and columns match one to one; otherwise a state would be stored
    // under the name of another column.
    if (m_columnStates.size() == columns.size()) {
        for (int i = 0; i < columns.size(); ++i)
            s->setValue(QStringLiteral("MeasureState_") + columns[i], m_columnStates[i]);
    }

    // Each array is rewritten whole, so that the entries of an earlier, longer one disappear.
    s->beginWriteArray("Default_Property");
    // An empty key stands for the whole current group, here the array just begun, and must be
    // removed before the first entry is written.
    s->remove(QString());
    for (int i = 0; i < m_shapeProps.size(); ++i) {
        s->setArrayIndex(i);
        const tagShapeProperty& prop = m_shapeProps[i];
        s->setValue("DefaultColor", prop.lineColor);
        s->setValue("DefaultWidth", prop.width);
        s->setValue("DefaultStyle", static_cast<int>(prop.style));
        s->setValue("DefaultFontColor", prop.fontColor);
    }
    s->endArray();

    s->beginWriteArray("Calibration");
    s->remove(QString());
    for (int i = 0; i < m_calibrations.size(); ++i) {
        s->setArrayIndex(i);
        s->setValue("Magnification", m_calibrations[i].name);
        s->setValue("Resolution", m_calibrations[i].resolution);
        s->setValue("Unit", static_cast<int>(m_calibrations[i].unit));
    }
    s->endArray();
    // Puts the changes into the store now, before closeEvent goes on to end the network SDK.
    s->sync();
}

void MainWindow::onSetting() {
    if (!m_setDlg) return;
    // The dialog is kept between openings, so each page is filled from the window's state every
    // time. The edits of a cancelled visit are overwritten that way.
    emit m_setDlg->xyPage->readAllParams();
    m_setDlg->quickSavePage->setParams(m_ssParam);
    m_setDlg->recordPage->setParams(m_ssParam);
    m_setDlg->camSidePage->setStates(m_ctrlPanel->getCamSideStates());
    m_setDlg->langPage->setLanguage(m_lang);
    m_setDlg->camSidePage->setArea(m_panelArea);
    m_setDlg->stitchPage->setStitchParam(m_stitchParam);
    m_setDlg->magnificationPage->setCalibrations(m_calibrations);
    m_setDlg->measureListPage->setStates(m_columnStates);
    m_setDlg->objectPage->setProps(m_shapeProps);
    m_setDlg->objectPage->setAutoEdgeParam(m_autoEdge);
    // On Cancel nothing has been read back yet, so all settings stay as they were.
    if (m_setDlg->exec() != QDialog::Accepted) return;

    // The language and the side take effect at the next start.
    m_lang = m_setDlg->langPage->getLanguage();
    m_panelArea = m_setDlg->camSidePage->getArea();
    m_ctrlPanel->setCamSideStates(m_setDlg->camSidePage->getStates());
    m_ssParam.image = m_setDlg->quickSavePage->getParams();
    m_ssParam.video = m_setDlg->recordPage->getParams();
    // A group left without a choice (a stored step out of range) keeps its value.
    const StitchParam stitch = m_setDlg->stitchPage->getStitchParam();
    if (stitch.precision >= 0) m_stitchParam.precision = stitch.precision;
    if (stitch.threshold >= 0) m_stitchParam.threshold = stitch.threshold;
    m_calibrations = m_setDlg->magnificationPage->getCalibrations();
    if (m_measureBar) {
        {
            // Refilled quietly: a view with its own resolution keeps it, the live choice is re-read.
            const QSignalBlocker block(m_measureBar->magnifyBox());
            // After the refill the box's position is read back as the live choice, so the live
            // choice has to be in the box beforehand instead of the image's calibration.
            if (ownsResolution(m_curView)) m_measureBar->setMagnifyIndex(m_calibrationIndex);
            m_measureBar->addCalibrations(m_calibrations);
            m_calibrationIndex = m_measureBar->magnifyBox()->currentIndex();
        }
        // Turns the box back to what the current view measures with, now that the refill is over.
        showViewCalibration();
        if (ObMeasureManager* manager = m_curView ? m_curView->getMManager() : nullptr) {
            // Scale bar and measured values depend on the resolution and unit, which may just have
            // changed.
            manager->updateScaleBar();
            manager->updateAll();
        }
    }
    m_columnStates = m_setDlg->measureListPage->getStates();
    if (m_measureInfo) m_measureInfo->setShapeItemStates(m_columnStates);
    // Taken over only with an unchanged number of entries, which keeps the rule of one entry per
    // shape type.
    if (m_setDlg->objectPage->props().size() == m_shapeProps.size())
        m_shapeProps = m_setDlg->objectPage->props();
    m_autoEdge = m_setDlg->objectPage->getAutoEdgeParam();
}

// ---------------------------------------------------------------------------------------------------
// View tabs and zoom

bool MainWindow::isViewExist(const QString& title) {
    // More than a question: a tab that is found also comes to the front. Titles are compared
    // whole, so a tab marked with a star is not found under its plain name.
    for (int i = 0; i < m_tabs->count(); ++i) {
        if (m_tabs->tabText(i) == title) {
            m_tabs->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

ObImageView* MainWindow::createImageView(bool isNew) {
    // The tab widget is only the parent here; the view becomes a tab in addViewTab. The other
    // three create functions work alike.
    return new ObImageView(isNew, m_tabs);
}

ObVideoView* MainWindow::createVideoView() {
    return new ObVideoView(m_tabs);
}

ObEdfView* MainWindow::createEdfView(ePOS corner) {
    return new ObEdfView(m_tabs, corner);
}

ObStitchView* MainWindow::createStitchView() {
    return new ObStitchView(m_tabs);
}

void MainWindow::addViewTab(ObView* view, QString title, int width, int height, double resolution,
                            bool select, QImage::Format format) {
    // Compared with the title as it was given, before a number or a star is appended below.
    if (!view || isViewExist(title)) return;
    // The view that may lose the front goes back to selecting, so it is not left with a drawing
    // tool active.
    if (ObMeasureManager* current = m_curView ? m_curView->getMManager() : nullptr)
        current->setMeasureMode(MM_SELECT);
    // Holds back painting until the tab is complete. Each way from here has to reach
    // setUpdatesEnabled(true), or the window would stop being drawn.
    setUpdatesEnabled(false);

    connect(view, &ObView::customMeasureMsg, this, &MainWindow::onRecvCustomMsg);
    connect(view, &ObView::profileMsg, this, &MainWindow::onRecvProMsg);
    connect(view, &ObView::scaleIndexChanged, this, &MainWindow::setZoomIndexQuietly);
    connect(view, &ObView::scaleValueChanged, this, &MainWindow::setZoomTextQuietly);
    if (m_ctrlPanel) connect(view, &ObView::close, m_ctrlPanel, &ObCtrlPanel::closeView);
    if (m_ctrlPanel) connect(view, &ObView::valueWheel, m_ctrlPanel, &ObCtrlPanel::onValueWheel);
    connect(view, &ObView::canvChanged, this, &MainWindow::updateStatusBar);
    connect(view, &ObView::canUndoChanged, this, &MainWindow::onCanUndoChanged);
    connect(view, &ObView::zoomWheel, this, &MainWindow::onZoomWheel);
    // onJobFinished needs to know which view is done, so the lambda adds it. The view is the
    // sender, so the connection cannot outlive the captured pointer.
    connect(view, &ObView::jobFinished, this, [this, view] { onJobFinished(view); });

    // Each kind has its own counter, which only grows, so the number of a closed tab is not given
    // to a new one.
    if (title.isEmpty())
        title = QString::number(++m_untitledCount);
    else if (title == g_ml->value("ids_edf"))
        title += QString::number(++m_edfCount);
    else if (title == g_ml->value("ids_stitch"))
        title += QString::number(++m_stitchCount);
    if (view->saveEnabled()) title += '*';

    view->setInitSize(width, height, format);
    if (ObMeasureManager* manager = view->getMManager()) {
        manager->setResolution(resolution);
        manager->updateAll();
    }

    // Adding the first tab makes it current at once, so onCurTabChanged can run inside this call.
    // Size, resolution and connections must therefore be set by now.
    const int index = m_tabs->addTab(view, title);
    if (select) m_tabs->setCurrentIndex(index);

    setUpdatesEnabled(true);
    m_bsaveAct->setEnabled(!m_tabs->savedAll());
}

ObView* MainWindow::videoView() {
    // Looks at every tab, not just the one in front, and returns the first live view found.
    for (int i = 0; i < m_tabs->count(); ++i) {
        auto* view = qobject_cast<ObView*>(m_tabs->widget(i));
        if (view && view->viewType() == eVideoView) return view;
    }
    return nullptr;
}

ObView* MainWindow::processingView() {
    for (int i = 0; i < m_tabs->count(); ++i) {
        auto* view = qobject_cast<ObView*>(m_tabs->widget(i));
        // A view whose job has ended but whose result is still being made no longer counts, since
        // endProcessing has already cleared its processing mark.
        if (view && view->viewType() == eProView && view->isProcessing()) return view;
    }
    return nullptr;
}

void MainWindow::endProcessing() {
    auto* view = qobject_cast<ObProView*>(processingView());
    if (!view) return;
    // The job's result may still be made off the GUI thread: the view is then finishing, and its
    // jobFinished fits it and lets it be saved (onJobFinished).
    view->setProcessing(false);
    if (!view->isFinishing()) onJobFinished(view);
}

void MainWindow::onJobFinished(ObView* view) {
    // The save actions and the status bar describe the tab in front. A job that ends behind
    // another tab therefore changes only the batch save; its own state is read when its tab comes
    // forward.
    if (view == m_curView) {
        view->fitWindow();
        m_saveAct->setEnabled(view->saveEnabled());
        m_saveAsAct->setEnabled(true);
        updateStatusBar();
    }
    m_bsaveAct->setEnabled(!m_tabs->savedAll());
}

void MainWindow::onCurTabChanged(int index) {
    // The index is -1 once the last tab is gone. The widget is null then, and the branch at the
    // end disables what needs a view.
    m_curView = qobject_cast<ObView*>(m_tabs->widget(index));
    showViewCalibration(); // before the rows are made: they are in the unit it shows
    resetMeasureStatus();
    if (m_curView) {
        m_curView->resetMManager();
        // The list is filled when the first view appears and kept from then on.
        if (m_zoomBox->count() <= 1) initZoomComboBox();
        m_zoomBox->setEnabled(true);
        // Only a view that was not fitted before is fitted, so returning to a tab does not lose
        // the zoom chosen there.
        if (!m_curView->isFitted()) m_curView->fitWindow();
        // Each view keeps its own zoom: the box follows it without rescaling it; a zoom between the
        // steps shows as its own percentage.
        setZoomIndexQuietly(m_curView->getScaleIndex());
        // At a scale of 0.375 this is 37. When the step chosen above is not 37, the text is
        // replaced by 37%. A scale below one percent gives 0, for which the step's own text is
        // left in place.
        const int percent = static_cast<int>(m_curView->getScale() * 100);
        if (percent > 0 && g_zoom[m_curView->getScaleIndex()] != percent) setZoomTextQuietly(percent);
        const bool busy = m_curView->isProcessing() || m_curView->isFinishing();
        // A job that is processing or finishing has no final picture yet, so neither Save nor Save
        // As is offered.
        m_saveAct->setEnabled(m_curView->saveEnabled() && !busy);
        m_saveAsAct->setEnabled(m_curView->viewType() != eVideoView && !busy);
        m_qsaveAct->setEnabled(m_curView->quickSaveEnabled());
        if (m_ctrlPanel) m_ctrlPanel->enablePanels(m_curView->viewType() == eVideoView);
        if (m_ctrlPanel && m_curView->viewType() == eVideoView) m_ctrlPanel->liveViewShown();
        m_measureBar->setEnable(!m_measureInfo->shapeItems().isEmpty());
    } else {
        if (m_ctrlPanel) m_ctrlPanel->enablePanels(false);
        m_zoomBox->setEnabled(false);
        m_saveAct->setEnabled(false);
        m_saveAsAct->setEnabled(false);
        m_qsaveAct->setEnabled(false);
    }
    updateStatusBar();
}

void MainWindow::updateStatusBar() {
    // Without a view these five items are emptied. The time-lapse and message items do not depend
    // on the tab and are left alone.
    if (!m_curView) {
        for (ObStatusBarItem* item : {m_recordItem, m_tempItem, m_fpsItem, m_canvSizeItem, m_resItem})
            item->setContent(QString());
        return;
    }
    m_canvSizeItem->setContent(m_curView->getCanvSizeInfo());
    m_resItem->setContent(m_curView->getCanvResInfo());
    // Recording and temperature texts are delivered by the hub's signals. Here they are only
    // cleared, and they return with the next signal.
    if (m_curView->viewType() != eVideoView) {
        m_recordItem->setContent(QString());
        m_tempItem->setContent(QString());
    }
    ObCamera* camera = m_ctrlPanel ? m_ctrlPanel->camera() : nullptr;
    m_fpsItem->setContent(m_curView->viewType() == eVideoView && camera ? camera->fpsInfo() : QString());
}

void MainWindow::initZoomComboBox() {
    // Blocked because the first entry added becomes the current one, which would rescale the view.
    const QSignalBlocker blocker(m_zoomBox);
    m_zoomBox->clear();
    for (int i = 0; i < g_zoomcnt; ++i) m_zoomBox->addItem(QString("%1%").arg(g_zoom[i]));
    // The three fit entries follow the steps in a fixed order, as onCurZoomScaleIndexChanged tells
    // them by position: with 13 steps, width is at 13, height at 14 and the whole window at 15.
    m_zoomBox->addItem(g_ml->value("ids_zoom0"));
    m_zoomBox->addItem(g_ml->value("ids_zoom1"));
    m_zoomBox->addItem(g_ml->value("ids_zoom2"));
}

void MainWindow::onCurZoomScaleIndexChanged(int index) {
    // A box without a current entry reports -1, which is no choice.
    if (index < 0 || !m_curView) return;
    if (index < g_zoomcnt)
        m_curView->updateScale(g_zoom[index]);
    else if (index == g_zoomcnt)
        m_curView->fitToWidth();
    else if (index == g_zoomcnt + 1)
        m_curView->fitToHeight();
    else if (index == g_zoomcnt + 2)
        m_curView->fitWindow();
}

void MainWindow::onCurZoomScaleStringChanged() {
    const int n = zoomTextValue(m_zoomBox->currentText());
    if (n <= 0) return;
    // Puts the percent sign back behind a number typed without it, without rescaling through the
    // box.
    setZoomTextQuietly(n);
    if (m_curView) m_curView->updateScale(n);
}

void MainWindow::onZoomWheel(int delta) {
    const int n = zoomTextValue(m_zoomBox->currentText());
    if (n <= 0) return;
    // In single precision and truncated: 100 -> 110 -> 121 -> 133.
    int zoom = static_cast<int>(static_cast<float>(n) * (delta > 0 ? 1.1f : 0.9f));
    // The lower limit keeps the wheel working in spite of the truncation: 10 still steps up to 11,
    // whereas 9 times 1.1 is 9.9 and would be cut back to 9 each time.
    zoom = qBound(10, zoom, 1600);
    if (m_curView) m_curView->updateScale(zoom);
    // When the new zoom is one of the listed steps, that entry is selected, so that position and
    // text agree; otherwise only the text changes.
    for (int i = 0; i < g_zoomcnt; ++i) {
        if (g_zoom[i] == zoom) {
            setZoomIndexQuietly(i);
            return;
        }
    }
    setZoomTextQuietly(zoom);
}

void MainWindow::setZoomIndexQuietly(int index) {
    // Without the block the change would come back through onCurZoomScaleIndexChanged and rescale
    // the view whose zoom is only being displayed.
    const QSignalBlocker blocker(m_zoomBox);
    m_zoomBox->setCurrentIndex(index);
}

void MainWindow::setZoomTextQuietly(int percent) {
    const QSignalBlocker blocker(m_zoomBox);
    m_zoomBox->setEditText(QString("%1%").arg(percent));
}

void MainWindow::onCanUndoChanged(bool canUndo) {
    // For a picture already on disk, something to undo means that it differs from its file, and
    // undoing everything makes it equal again. A picture never written is unsaved whatever the
    // undo stack says, so it is passed over.
    bool applies = false;
    if (auto* image = qobject_cast<ObImageView*>(m_curView))
        applies = !image->isUnsaved(); // a file opened from disk
    else if (auto* pro = qobject_cast<ObProView*>(m_curView))
        applies = pro->isSaved();
    if (!applies) return;
    m_saveAct->setEnabled(canUndo);
    m_tabs->setToSave(canUndo);
}

void MainWindow::onHistImageChanged(QImage& image) {
    if (auto* view = qobject_cast<ObImageView*>(m_curView)) view->present(image);
}

double MainWindow::getResolution() {
    // The image and processing views carry their own; the live view uses the chosen calibration.
    if (m_curView && m_curView->viewType() != eVideoView) {
        ObMeasureManager* manager = m_curView->getMManager();
        // A view without a manager has no resolution; 0 makes getUnit answer with pixels.
        return manager ? manager->resolution() : 0.0;
    }
    return getCurCalibration().resolution;
}

// ---------------------------------------------------------------------------------------------------
// Measurement: the tool bar, the table in step with the current view, calibrations and the export

void MainWindow::onScaleBarClicked() {
    ObMeasureManager* manager = m_curView ? m_curView->getMManager() : nullptr;
    if (!manager) return;
    // Ends a drawing tool before the dialog opens, so that the manager is in selecting mode when
    // the bar is set.
    manager->setMeasureMode(MM_SELECT);
    ObScaleBarDlg dlg(getResolution() != 0, getCurCalibration().unit, this);
    if (dlg.exec() != QDialog::Accepted) return;
    const float length = dlg.getLength();
    if (length > 0) manager->setScaleBar(length, eUnit(dlg.getUnit()));
}

void MainWindow::onDeleteAllClicked() {
    ObMeasureManager* manager = m_curView ? m_curView->getMManager() : nullptr;
    if (!manager) return;
    const unsigned answer = runMessageBox(this, g_ml->value("ids_deleteallitem"),
                                          ObMessageBox::Ok | ObMessageBox::Cancel, ObMessageBox::Ok);
    if (answer == ObMessageBox::Ok) manager->rmAllShapes();
}

bool MainWindow::exportMeasureCsv(const QString& path) {
    if (!m_measureInfo) return false;
    // The table lists a shape being drawn as well (row i is shape i); it is no measurement yet.
    QList<tagShapeItem> items = m_measureInfo->shapeItems();
    ObMeasureManager* manager = m_curView ? m_curView->getMManager() : nullptr;
    // The position among the shapes is also the row to leave out. When no shape is being drawn,
    // the search gives -1 and all rows stay.
    const int drawing = manager ? manager->getShapeListRef().indexOf(manager->unfinishedShape()) : -1;
    if (drawing >= 0 && drawing < items.size()) items.removeAt(drawing);
    // Written whole like every saved file (writeWhole): a full disk leaves an earlier export as it was.
    QByteArray csv;
    QBuffer buffer(&csv);
    buffer.open(QIODevice::WriteOnly | QIODevice::Text);
    // The table is written into memory first, so a failure at this point ends the export before
    // any file is touched.
    if (!writeMeasureCsv(buffer, items, getUnit())) return false;
    return writeWhole(path, [&csv](const QString& to) { return writeFileBytes(to, csv); });
}

void MainWindow::onExportClicked() {
    if (!m_measureInfo) return;
    // A named type: the dialog shows the name, its pattern hidden.
    const QString csv = QStringLiteral("CSV (*.csv)");
    QString filter = csv;
    // A name typed without an extension is written as a CSV file's name.
    const QString path = runSaveDialog(this, m_workDir, csv, &filter, QStringLiteral("csv"));
    if (path.isEmpty()) return;
    if (!exportMeasureCsv(path)) {
        // The path goes in as text, never as a pattern.
        QString text = g_ml->value("ids_savefilefail2");
        const int at = text.indexOf(QLatin1String("%s"));
        if (at >= 0) text.replace(at, 2, QDir::toNativeSeparators(path));
        runMessageBox(this, text, ObMessageBox::Ok, ObMessageBox::Ok);
        return;
    }
    m_workDir = QFileInfo(path).absolutePath();
}

void MainWindow::resetMeasureStatus() {
    if (!m_measureInfo || !m_measureBar) return;
    // The table is emptied and refilled from the current view's manager, so that each row again
    // stands for the shape of the same index.
    m_measureInfo->rmShapeItem(-1);
    // setEnabled is the widget's own switch and covers the whole bar, depending on whether the
    // view can measure. setEnable, called at the end, is the bar's own function and depends on
    // whether there are shapes.
    m_measureBar->setEnabled(m_curView && m_curView->supportMeasure());
    ObMeasureManager* manager = m_curView ? m_curView->getMManager() : nullptr;
    if (manager) {
        manager->setMeasureMode(MM_SELECT);
        QList<tagShapeItem> items;
        manager->getShapeItemList(items);
        for (const tagShapeItem& item : items) m_measureInfo->addShapeItem(item);
    }
    m_measureBar->setEnable(!m_measureInfo->shapeItems().isEmpty());
}

void MainWindow::addMMInfoItem(int index) {
    ObMeasureManager* manager = m_curView ? m_curView->getMManager() : nullptr;
    if (!manager) return;
    const QList<ObShape*>& shapes = manager->getShapeListRef();
    // An index outside the list means the current shape, which the manager names. If there is
    // none, no row is added.
    ObShape* shape = index >= 0 && index < shapes.size() ? shapes[index] : manager->curShape();
    if (shape) {
        tagShapeItem item;
        shape->getInfo(index, &item);
        m_measureInfo->addShapeItem(item);
    }
    m_measureBar->setEnable(!m_measureInfo->shapeItems().isEmpty());
}

void MainWindow::updateMMInfoItem(bool all) {
    ObMeasureManager* manager = m_curView ? m_curView->getMManager() : nullptr;
    if (!manager) return;
    const QList<ObShape*>& shapes = manager->getShapeListRef();
    for (int i = 0; i < shapes.size(); ++i) {
        const ObShape* s = shapes[i];
        // Unless all rows are asked for, only the selected, visible and unlocked shapes are
        // refreshed, which spares the work for the others while shapes are being moved.
        if (!all && !(s->m_bSelected && s->m_bVisible && !s->m_bLocked)) continue;
        tagShapeItem item;
        s->getInfo(i, &item);
        m_measureInfo->updateShapeItem(item);
    }
}

void MainWindow::removeMMInfoItem(int index) {
    m_measureInfo->rmShapeItem(index);
    m_measureBar->setEnable(!m_measureInfo->shapeItems().isEmpty());
}

void MainWindow::onRecvCustomMsg(eMMsg msg, int value) {
    if (!m_measureInfo) return;
    // Carries changes of the shapes into the table and the tool bar; onRecvTableMsg is the
    // opposite way. The meaning of value depends on the message: for changed shapes 0 asks for all
    // rows, for an insertion or removal it is the row.
    switch (msg) {
    case MMSG_SHAPES_CHANGED:
        updateMMInfoItem(value == 0);
        break;
    case MMSG_SELECT_MODE:
        m_measureBar->setSelectMode();
        break;
    case MMSG_INSERTED:
        addMMInfoItem(value);
        break;
    case MMSG_REMOVED:
        removeMMInfoItem(value);
        break;
    case MMSG_CURRENT:
        if (ObMeasureManager* manager = m_curView ? m_curView->getMManager() : nullptr)
            m_measureInfo->choseShapeItem(manager->indexOf(manager->curShape()), true);
        break;
    case MMSG_SELECTION_ADD:
        m_measureInfo->choseShapeItem(value, false);
        break;
    case MMSG_SCALEBAR:
        if (ObMeasureManager* manager = m_curView ? m_curView->getMManager() : nullptr)
            manager->updateScaleBarShape();
        break;
    default:
        break;
    }
}

void MainWindow::onRecvTableMsg(eMMsg msg, int value) {
    ObMeasureManager* manager = m_curView ? m_curView->getMManager() : nullptr;
    if (!manager) return;
    // The same message names as in onRecvCustomMsg, but here they come from the table and act on
    // the shapes of the current view.
    switch (msg) {
    case MMSG_SHAPES_CHANGED:
        manager->updateShapeWithInfo(m_measureInfo->getShapeItem(value));
        break;
    case MMSG_CURRENT:
        manager->choseShape(value, false);
        break;
    case MMSG_SELECTION_ADD:
        manager->choseShape(value, true);
        break;
    case MMSG_TABLE_RANGE: {
        // Two 16-bit halves, each unsigned: -1 (clear) names rows 65535 and 65535, i.e. none.
        const unsigned v = static_cast<unsigned>(value);
        // Rows 2 to 5 arrive as 5 x 65536 + 2 = 327682: the low half gives 2, the high half 5. The
        // shift is done on the unsigned value, so a negative one does not drag its sign along.
        manager->choseShape(static_cast<int>(v & 0xFFFF), static_cast<int>(v >> 16));
        break;
    }
    default:
        break;
    }
}

void MainWindow::onCalibrationClicked() {
    ObMeasureManager* manager = m_curView ? m_curView->getMManager() : nullptr;
    if (!manager) return;
    ObCamera* camera = m_ctrlPanel ? m_ctrlPanel->camera() : nullptr;
    if (camera && m_curView->viewType() == eVideoView) {
        const QSize max = camera->getMaxRes();
        const QSize cur = m_curView->getCanvSize();
        // Only the widths are compared. The question appears when the live picture is narrower
        // than the camera's largest; Yes gives up the calibration, any other answer goes on with
        // it.
        if (!max.isEmpty() && cur.width() != max.width()) {
            QString text = fillPrintf(
                g_ml->value("ids_videocalibratemax1"),
                {double(cur.width()), double(cur.height()), double(max.width()), double(max.height())});
            // The translated text spells its line break as the characters backslash, r, backslash,
            // n, which become a real line break here.
            text.replace(QStringLiteral("\\r\\n"), QStringLiteral("\n"));
            if (runMessageBox(this, text, ObMessageBox::Yes, ObMessageBox::Ok) == ObMessageBox::Yes) return;
        }
    }
    const double scale = m_curView->getScale();
    // Away from full size the user is asked first, with a scale of 0.5 shown as 50. No gives up
    // the calibration.
    if (scale != 1.0) {
        const QString text = fillPrintf(g_ml->value("ids_videozoomfloat"), {scale * 100});
        const unsigned answer =
            runMessageBox(this, text, ObMessageBox::Yes | ObMessageBox::No, ObMessageBox::Ok);
        if (answer == ObMessageBox::No) return;
    }
    // Calibration mode and the disabled buttons last until finishCalibration, which takes both
    // back.
    manager->enableCalibration(true);
    m_measureBar->enableBtn(false);
    manager->setMeasureMode(MM_SELECT);

    auto* dlg = new ObCalibrationDlg(m_calibrations, m_curView->viewType() == eImageView, this);
    m_calibrationDlg = dlg;
    // The dialog belongs to the image whose line it measures: it ends (cancelled) when another tab
    // comes to the front or its tab closes, and its OK and Apply act on that image only.
    ObView* const view = m_curView;
    // The view pointer alone cannot tell whether its view still exists when the dialog reports.
    // The flag is shared by the lambdas below and turns false before reject() is called, so that a
    // report sent by that call already finds the view gone and passes null on.
    auto alive = std::make_shared<bool>(true);
    connect(view, &QObject::destroyed, dlg, [alive, dlg] {
        *alive = false;
        dlg->reject();
    });
    connect(m_tabs, &QTabWidget::currentChanged, dlg, [this, view, dlg] {
        if (m_tabs->currentWidget() != view) dlg->reject();
    });
    // The calibration line lies across the middle of the view: the dialog goes below it (above it
    // when the view has no room below), clear of the line and of its handles.
    const int middle = (m_curView->height() - 1) / 2;
    const int clearance = 40;
    int y = middle + clearance;
    if (y + dlg->height() > m_curView->height() && middle - clearance - dlg->height() >= 0)
        y = middle - clearance - dlg->height();
    // The dialog is a window of its own, so move takes screen coordinates. Over a view 1001 wide,
    // a dialog 300 wide starts at 500 - 150 = 350 from the view's left edge.
    dlg->move(m_curView->mapToGlobal(QPoint((m_curView->width() - 1) / 2 - dlg->width() / 2, y)));
    connect(manager, &ObMeasureManager::calibrationLengthChanged, dlg, &ObCalibrationDlg::onLengthChanged);
    connect(dlg, &ObCalibrationDlg::calibrationComplete, this,
            [this, view, alive](const Calibration& c) { finishCalibration(*alive ? view : nullptr, c); });
    connect(dlg, &ObCalibrationDlg::calibrationApply, this, [this, view, alive](double resolution) {
        applyCalibration(*alive ? view : nullptr, resolution);
    });
    // Shown without blocking, so the line in the view can still be adjusted while the dialog
    // displays its length.
    dlg->show();
}

void MainWindow::onCalibrationComplete(const Calibration& calibration) {
    // Names no view and so means the current one, whereas the dialog's own connections pass on the
    // view they were opened for.
    finishCalibration(m_curView, calibration);
}

void MainWindow::onCalibrationApply(const double& resolution) {
    applyCalibration(m_curView, resolution);
}

void MainWindow::finishCalibration(ObView* view, const Calibration& calibration) {
    // Comes before the test of the view, so the buttons return even when the calibrated view was
    // destroyed.
    m_measureBar->enableBtn(true);
    ObMeasureManager* manager = view ? view->getMManager() : nullptr;
    if (!manager) return;
    manager->enableCalibration(false);
    // An empty name means that there is no calibration to store; the view has already left
    // calibration mode by then.
    if (calibration.name.isEmpty()) return;
    addCalibration(calibration);
    manager->updateAll();
}

void MainWindow::applyCalibration(ObView* view, double resolution) {
    // Only an image keeps the new resolution for itself. The live view measures with a stored
    // calibration, which finishCalibration adds.
    if (!view || view->viewType() != eImageView) return;
    ObMeasureManager* manager = view->getMManager();
    if (!manager) return;
    manager->setResolution(resolution);
    manager->updateAll();
    // The boxes and the status bar describe the tab in front and must not change for a view behind
    // it.
    if (view != m_curView) return;
    showViewCalibration();
    m_resItem->setContent(view->getCanvResInfo());
}

void MainWindow::onMagnifyIndexChanged(int index) {
    if (index < 0) return; // a box being refilled
    // What the box shows is what the view measures with: a view with its own resolution takes the
    // chosen calibration's ("NA": none), the live view keeps the choice as its calibration.
    if (ownsResolution(m_curView)) {
        const bool stored = index > 0 && index - 1 < m_calibrations.size();
        m_curView->getMManager()->setResolution(stored ? m_calibrations[index - 1].resolution : 0.0);
        if (m_resItem) m_resItem->setContent(m_curView->getCanvResInfo());
    } else {
        m_calibrationIndex = index;
    }
    // A stored calibration brings its own unit along. Otherwise pixels are set only when the view
    // is left without a resolution.
    if (index > 0 && index - 1 < m_calibrations.size())
        m_measureBar->setUnitIndex(m_calibrations[index - 1].unit);
    else if (!(getResolution() > 0))
        m_measureBar->setUnitIndex(UNIT_PX);
    ObMeasureManager* manager = m_curView ? m_curView->getMManager() : nullptr;
    if (!manager) return;
    // Redrawn last, when resolution and unit both hold their new values.
    manager->updateScaleBar();
    manager->updateAll();
}

void MainWindow::onUnitIndexChanged(int) {
    // The unit only changes how the lengths are shown, so the shapes are refreshed and no
    // resolution is touched.
    if (ObMeasureManager* manager = m_curView ? m_curView->getMManager() : nullptr) manager->updateAll();
}

void MainWindow::onResLabelDoubleClicked() {
    ObMeasureManager* manager = m_curView ? m_curView->getMManager() : nullptr;
    if (!manager) return;
    ObReadCalibDlg dlg(m_calibrations, manager->resolution(), this);
    m_measureInfo->choseAllShapes(false);
    if (dlg.exec() == QDialog::Accepted) {
        manager->setResolution(dlg.getResolution());
        // The view now has another resolution, so the boxes are matched to it before the shapes
        // are updated in the unit they show.
        showViewCalibration();
        manager->updateAll();
    }
    updateStatusBar();
    m_measureInfo->cancelChose(false);
}

void MainWindow::reportBadCalibrations() {
    // At most ten numbers: the box has to fit on the screen however much of the file is damaged.
    QStringList entries;
    // mid gives fewer numbers when there are fewer. With twelve damaged entries the first ten are
    // listed, followed by three dots.
    for (int i : m_badCalibrations.mid(0, 10)) entries << QString::number(i);
    if (m_badCalibrations.size() > 10) entries << QStringLiteral("...");
    runMessageBox(
        this,
        QStringLiteral("The stored calibrations %1 are damaged (a missing name, or a resolution that is "
                       "not a number above 0, or an unknown unit). Check them in the options.")
            .arg(entries.join(", ")),
        ObMessageBox::Ok, ObMessageBox::Ok);
}
