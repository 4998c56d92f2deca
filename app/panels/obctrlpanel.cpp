#include "obctrlpanel.h"

#include "camera/obcamera.h"
#include "camera/obdfc.h"
#include "camera/oblibloader.h"
#include "camera/obncamera.h"
#include "camera/obscamera.h"
#include "camera/obucamera.h"
#include "measure/obexiv2manager.h"
#include "measure/obmeasuremanager.h"
#include "panels/obafpanel.h"
#include "panels/obawbpanel.h"
#include "panels/obbbpanel.h"
#include "panels/obbitdepthpanel.h"
#include "panels/obblacklevelpanel.h"
#include "panels/obbpspanel.h"
#include "panels/obcamlistpanel.h"
#include "panels/obchromapanel.h"
#include "panels/obcolorpanel.h"
#include "panels/obcorrpanel.h"
#include "panels/obdfcpanel.h"
#include "panels/obexptimeeditdialog.h"
#include "panels/obffcpanel.h"
#include "panels/obflippanel.h"
#include "panels/obfpncpanel.h"
#include "panels/obframepanel.h"
#include "panels/obgainpanel.h"
#include "panels/obhbinningpanel.h"
#include "panels/obheatpanel.h"
#include "panels/obhistpanel.h"
#include "panels/obhubhost.h"
#include "panels/oblightpanel.h"
#include "panels/obllexppanel.h"
#include "panels/obmiscpanel.h"
#include "panels/obncapturepanel.h"
#include "panels/obnexppanel.h"
#include "panels/oboemcapturepanel_harlo.h"
#include "panels/obpowerpanel.h"
#include "panels/obrgbwbpanel.h"
#include "panels/obroiwbpanel.h"
#include "panels/obsamplepanel.h"
#include "panels/obsharppanel.h"
#include "panels/obtecpanel.h"
#include "panels/obtimerdialog.h"
#include "panels/obtriggerpanel.h"
#include "panels/obtwbpanel.h"
#include "panels/stage/obxypanel.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"
#include "shell/core/obmessagebox.h"
#include "shell/core/utils.h"
#include "shell/views/obimageview.h"
#include "shell/views/obvideoview.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

namespace {

constexpr int kPanelMinWidth = 320;
constexpr int kPanelMaxWidth = 640;
const char kStatusGroup[] = "PanelStatus";

// The status keys in the order they are written and read, with the value a missing key gives: the
// camera list and the capture panel start expanded, every other panel collapsed.
struct StatusKey {
    const char* key;
    int def;
};
const StatusKey kStatusKeys[] = {
    {"PanelCamList", 0},    {"PanelCapture", 0}, {"PanelExposure", 1},  {"PanelBb", 1},
    {"PanelBlacklevel", 1}, {"PanelWb", 1},      {"PanelColor", 1},     {"PanelChroma", 1},
    {"PanelFrameSpeed", 1}, {"PanelFlip", 1},    {"PanelPower", 1},     {"PanelSample", 1},
    {"PanelBitdepth", 1},   {"PanelHist", 1},    {"PanelDfc", 1},       {"PanelFfc", 1},
    {"PanelFpnc", 1},       {"PanelMisc", 1},    {"PanelTec", 1},       {"PanelHeat", 1},
    {"PanelGain", 1},       {"PanelSharp", 1},   {"PanelAf", 1},        {"PanelBps", 1},
    {"PanelHBinning", 1},   {"PanelLight", 1},   {"PanelXYControl", 1},
};
constexpr int kStatusKeyCount = sizeof(kStatusKeys) / sizeof(kStatusKeys[0]);

constexpr int kErrorRemoved = 2;

// The texts of the capture panel's resolution lists ("640 x 480").
QStringList captureResTexts(const QList<QSize>& sizes) {
    QStringList texts;
    for (const QSize& res : sizes) texts << QString("%1 x %2").arg(res.width()).arg(res.height());
    return texts;
}

// Hidden by its own hide(), not merely inside a hidden parent or not yet shown.
bool explicitlyHidden(const QWidget* w) {
    return w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->testAttribute(Qt::WA_WState_Hidden);
}

// A NUL-terminated text inside a fixed field of an outside record, read no further than the field.
QString fieldText(const char* field, size_t size) {
    return QString::fromUtf8(field, static_cast<int>(strnlen(field, size)));
}

bool sameField(const char* a, const char* b, size_t size) {
    return std::strncmp(a, b, size) == 0;
}

QString text(const char* key) {
    return g_ml ? g_ml->value(key) : QString();
}

// "The file <path> could not be saved." The path goes in as text, never as a pattern.
QString hubNotSavedText(const QString& path) {
    QString failed = text("ids_savefilefail2");
    const int at = failed.indexOf(QLatin1String("%s"));
    if (at >= 0) failed.replace(at, 2, path);
    return failed;
}

// A camera's records as the panels read them: supported, value, lowest and highest.
struct PanelRecords {
    const CameraParam& p;
    bool sup(int i) const { return p[i].flag != 0; }
    int v(int i) const { return static_cast<int>(p[i].val); }
    int mn(int i) const { return static_cast<int>(p[i].min); }
    int mx(int i) const { return static_cast<int>(p[i].max); }
};

// The busy cursor for as long as it lives (where there is a screen to show it).
class BusyCursor {
public:
    BusyCursor() : m_shown(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        if (m_shown) QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    }
    ~BusyCursor() {
        if (m_shown) QGuiApplication::restoreOverrideCursor();
    }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    bool m_shown;
};

} // namespace

ObCtrlPanel::ObCtrlPanel(QWidget* parent) : QWidget(parent), m_netDevices(kNetCapacity) {
    qRegisterMetaType<OBCamList>("OBCamList");
    qRegisterMetaType<eErrors>("eErrors");
    qRegisterMetaType<eWarnings>("eWarnings");
    initSubPanels();
    initPanel();
    enablePanels(false);
    showPanelValues(false);
    std::memset(m_netDevices.data(), 0, m_netDevices.size() * sizeof(OrbnamDevice));
    enumCamList(true);
    // Emitted on the camera library's hot-plug thread: queued to the GUI thread, where the hub lives.
    connect(this, &ObCtrlPanel::eventHotPlug, this, &ObCtrlPanel::onEventHotPlug, Qt::QueuedConnection);
}

ObCtrlPanel::~ObCtrlPanel() {
    savePanelsStatus();
}

// ---------------------------------------------------------------------------------------------------
// Panels and layout

void ObCtrlPanel::initSubPanels() {
    m_pCamListPanel = new ObCamListPanel(this);
    connect(m_pCamListPanel, &ObCamListPanel::camClicked, this, &ObCtrlPanel::onCamClicked);
    connect(m_pCamListPanel, &ObCamListPanel::rightClicked, this, &ObCtrlPanel::onRightClicked);

    m_pNCapturePanel = new ObNCapturePanel(this);
    m_pTriggerPanel = new ObTriggerPanel(this);
    m_pTriggerPanel->hide();
    if (std::strcmp(get__APP_ORG_NAME(), "Harlo") == 0) {
        m_pOemCapturePanel = new ObOemCapturePanel_HARLO(this);
        m_pNCapturePanel->hide();
        m_pCapturePanel = m_pOemCapturePanel;
    } else {
        m_pCapturePanel = m_pNCapturePanel;
    }

    m_pNExpPanel = new ObNExpPanel(this);
    m_pLLExpPanel = new ObLLExpPanel(this);
    m_pLLExpPanel->hide();
    m_pExpPanel = m_pNExpPanel;

    m_pTWBPanel = new ObTWBPanel(this);
    m_pAWBPanel = new ObAWBPanel(this);
    m_pAWBPanel->hide();
    m_pRGBWBPanel = new ObRGBWBPanel(this, false);
    m_pRGBWBPanel->hide();
    m_pRBWBPanel = new ObRGBWBPanel(this, true);
    m_pRBWBPanel->hide();
    m_pROIWBPanel = new ObROIWBPanel(this);
    m_pROIWBPanel->hide();
    m_pWBPanel = m_pTWBPanel;

    m_pBlackLevelPanel = new ObBlackLevelPanel(this);
    m_pBBPanel = new ObBBPanel(this);
    m_pColorPanel = new ObColorPanel(this);
    m_pPowerPanel = new ObPowerPanel(this);
    m_pFramePanel = new ObFramePanel(this);

    m_pChromaPanelStd = new ObChromaPanel(this, false);
    m_pChromaPanelNeg = new ObChromaPanel(this, true);
    m_pChromaPanelNeg->hide();
    m_pChromaPanel = m_pChromaPanelStd;

    m_pFlipPanel = new ObFlipPanel(this);
    m_pSamplePanel = new ObSamplePanel(this);
    m_pBitdepthPanel = new ObBitdepthPanel(this);
    m_pHistPanel = new ObHistPanel(this);
    m_pDfcPanel = new ObDfcPanel(this);
    m_pFfcPanel = new ObFfcPanel(this);
    m_pFpncPanel = new ObFpncPanel(this);
    m_pTecPanel = new ObTecPanel(this);
    m_pHeatPanel = new ObHeatPanel(this);

    m_pMiscPanelFull = new ObMiscPanel(this, false);
    m_pMiscPanelNoSharp = new ObMiscPanel(this, true);
    m_pMiscPanelNoSharp->hide();
    m_pMiscPanel = m_pMiscPanelFull;

    m_pGainPanel = new ObGainPanel(this);
    m_pSharpPanel = new ObSharpPanel(this);
    m_pAfPanel = new ObAfPanel(this);
    m_pBpsPanel = new ObBpsPanel(this);
    m_pHBinningPanel = new ObHBinningPanel(this);
    m_pLightPanel = new ObLightPanel(this);

    if (g_lib && g_lib->xyLib) {
        m_pXYPanel = new ObXYPanel(this);
        connect(m_pXYPanel, &ObXYPanel::btnOptionClicked, this, &ObCtrlPanel::openXYOptionDlg);
        connect(m_pXYPanel, &ObXYPanel::stepMove, this, &ObCtrlPanel::moveStep);
    }

    // The camera list, the capture panels and the alternatives not in use stay expanded.
    ObPanel* const collapsed[] = {
        m_pExpPanel,      m_pBBPanel,    m_pBlackLevelPanel, m_pWBPanel,    m_pColorPanel,
        m_pPowerPanel,    m_pFramePanel, m_pChromaPanel,     m_pFlipPanel,  m_pSamplePanel,
        m_pBitdepthPanel, m_pHistPanel,  m_pDfcPanel,        m_pFfcPanel,   m_pFpncPanel,
        m_pTecPanel,      m_pHeatPanel,  m_pAfPanel,         m_pMiscPanel,  m_pGainPanel,
        m_pSharpPanel,    m_pBpsPanel,   m_pHBinningPanel,   m_pLightPanel, m_pXYPanel};
    for (ObPanel* p : collapsed) {
        if (p) p->changePanelStatus();
    }

    m_vecPanels = {m_pCamListPanel, m_pNCapturePanel, m_pTriggerPanel};
    if (m_pOemCapturePanel) m_vecPanels << m_pOemCapturePanel;
    m_vecPanels << m_pNExpPanel << m_pLLExpPanel << m_pAfPanel << m_pTWBPanel << m_pAWBPanel << m_pRGBWBPanel
                << m_pRBWBPanel << m_pROIWBPanel << m_pHBinningPanel << m_pBlackLevelPanel << m_pBBPanel
                << m_pColorPanel << m_pPowerPanel << m_pBpsPanel << m_pLightPanel << m_pFramePanel
                << m_pChromaPanelStd << m_pChromaPanelNeg << m_pFlipPanel << m_pSamplePanel
                << m_pBitdepthPanel << m_pHistPanel << m_pDfcPanel << m_pFfcPanel << m_pFpncPanel
                << m_pGainPanel << m_pTecPanel << m_pHeatPanel << m_pSharpPanel << m_pMiscPanelFull
                << m_pMiscPanelNoSharp;
    if (m_pXYPanel) m_vecPanels << m_pXYPanel;

    loadPanelsStatus(true);
    initPanelMap();

    m_vecShowPanels.clear();
    for (ObPanel* p : qAsConst(m_vecPanels)) {
        if (!explicitlyHidden(p)) m_vecShowPanels << p;
    }
}

void ObCtrlPanel::initPanel() {
    auto* scroll = new QScrollArea(this);
    auto* content = new QWidget;
    m_pPanelLayout = new QVBoxLayout;
    for (ObPanel* p : qAsConst(m_vecPanels)) m_pPanelLayout->addWidget(p, 0, Qt::AlignTop);
    m_pPanelLayout->addStretch(1);
    m_pPanelLayout->setSizeConstraint(QLayout::SetMinimumSize);
    m_pPanelLayout->setContentsMargins(1, 1, 1, 1);
    m_pPanelLayout->setSpacing(1);
    content->setLayout(m_pPanelLayout);
    content->setContentsMargins(0, 0, 0, 0);

    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setMinimumWidth(kPanelMinWidth);
    scroll->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, content,
            QOverload<>::of(&QWidget::repaint));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(scroll);
    setMaximumWidth(kPanelMaxWidth);
}

void ObCtrlPanel::reLayoutPanels() {
    // A panel still in the column is taken out first, so that it moves rather than sits twice.
    for (int i = m_vecPanels.size() - 1; i >= 0; --i) {
        m_pPanelLayout->removeWidget(m_vecPanels[i]);
        m_pPanelLayout->insertWidget(0, m_vecPanels[i], 0);
    }
    for (int i = m_vecShowPanels.size() - 1; i >= 0; --i) m_vecShowPanels[i]->show();
}

void ObCtrlPanel::enablePanels(bool enable) {
    m_pCapturePanel->enableUI(0, enable);
    // A recording is the camera's, not the view's: Record starts and stops it from any tab, and a
    // recording running when another tab comes to the front can still be stopped.
    if (enable || !m_pCamera) m_pCapturePanel->enableUI(1, enable);
    // The snapshot list is live only when the model has as many still as preview resolutions.
    m_pCapturePanel->enableUI(2, enable && m_pCamera && m_pCamera->isSameRes());
    for (int mode : {3, 4, 9, 6, 7, 8, 15, 16}) m_pCapturePanel->enableUI(mode, enable);

    for (ObPanel* p : std::initializer_list<ObPanel*>{
             m_pExpPanel, m_pBBPanel, m_pBlackLevelPanel, m_pWBPanel, m_pColorPanel, m_pPowerPanel,
             m_pFramePanel, m_pChromaPanel, m_pFlipPanel, m_pSamplePanel, m_pBitdepthPanel, m_pHistPanel})
        p->setEnable(enable);
    // The corrections follow the trigger mode only, with or without a camera.
    const bool corrections = !m_pCapturePanel->isTriggerMode();
    for (ObPanel* p : std::initializer_list<ObPanel*>{m_pDfcPanel, m_pFfcPanel, m_pFpncPanel})
        p->setEnable(corrections);
    for (ObPanel* p :
         std::initializer_list<ObPanel*>{m_pTecPanel, m_pHeatPanel, m_pMiscPanel, m_pGainPanel, m_pSharpPanel,
                                         m_pAfPanel, m_pBpsPanel, m_pHBinningPanel, m_pLightPanel})
        p->setEnable(enable);
}

// ---------------------------------------------------------------------------------------------------
// Panel status

int ObCtrlPanel::panelStatus(const ObPanel* panel) {
    return (panel->isCollapsed() ? 1 : 0) | (explicitlyHidden(panel) ? 2 : 0) | (panel->isExcluded() ? 4 : 0);
}

QVector<ObPanel*> ObCtrlPanel::statusPanels() const {
    return {m_pCamListPanel, m_pCapturePanel, m_pExpPanel,      m_pBBPanel,    m_pBlackLevelPanel,
            m_pWBPanel,      m_pColorPanel,   m_pChromaPanel,   m_pFramePanel, m_pFlipPanel,
            m_pPowerPanel,   m_pSamplePanel,  m_pBitdepthPanel, m_pHistPanel,  m_pDfcPanel,
            m_pFfcPanel,     m_pFpncPanel,    m_pMiscPanel,     m_pTecPanel,   m_pHeatPanel,
            m_pGainPanel,    m_pSharpPanel,   m_pAfPanel,       m_pBpsPanel,   m_pHBinningPanel,
            m_pLightPanel,   m_pXYPanel};
}

void ObCtrlPanel::savePanelsStatus() {
    const QVector<ObPanel*> panels = statusPanels();
    for (int i = 0; i < kStatusKeyCount; ++i) {
        if (panels[i]) cfgWrite(kStatusGroup, kStatusKeys[i].key, panelStatus(panels[i]));
    }
}

void ObCtrlPanel::loadPanelsStatus(bool applyVisibility) {
    const QVector<ObPanel*> panels = statusPanels();
    for (int i = 0; i < kStatusKeyCount; ++i) {
        const long long v = cfgRead(kStatusGroup, kStatusKeys[i].key, kStatusKeys[i].def, 0, 7);
        ObPanel* p = panels[i];
        if (!p) continue;
        if (p->isCollapsed() != ((v & 1) != 0)) p->changePanelStatus();
        if (applyVisibility) p->setVisible((v & 6) == 0);
        p->setExcluded((v & 4) != 0);
    }
}

void ObCtrlPanel::initPanelMap() {
    m_panelMap.clear();
    m_panelTitles.clear();
    for (int i = 0; i < m_vecPanels.size(); ++i) {
        const ObPanel* p = m_vecPanels[i];
        const QString& t = p->title();
        if (!m_panelTitles.contains(t)) m_panelTitles << t;
        panelParam& e = m_panelMap[t];
        e.indexList << i;
        e.title = t;
        e.state = panelStatus(p); // a title shared by several panels keeps the last one's state
    }
}

QList<panelParam> ObCtrlPanel::getCamSideStates() const {
    QList<panelParam> states;
    for (const QString& t : m_panelTitles) states << m_panelMap.value(t);
    return states;
}

void ObCtrlPanel::setCamSideStates(const QList<panelParam>& states) {
    for (const panelParam& e : states) {
        auto it = m_panelMap.find(e.title);
        if (it == m_panelMap.end()) continue;
        it->state = (it->state & 3) | (e.state & 4);
        for (int i : qAsConst(it->indexList)) {
            if (i >= 0 && i < m_vecPanels.size()) m_vecPanels[i]->setExcluded((e.state & 4) != 0);
        }
    }
}

void ObCtrlPanel::onHistPanelHideStatusChanged(int number) {
    if (number != 9) return;
    updateHistSeen();
    if (!m_pCamera) return;
    // Seen when expanded, or collapsed in the side-bar form (which shows the content) and not hidden.
    const bool seen =
        !m_pHistPanel->isCollapsed() || (m_pHistPanel->isSideBar() && !explicitlyHidden(m_pHistPanel));
    if (seen)
        m_pCamera->installHistCb(&ObCtrlPanel::histogramCallback, this);
    else
        m_pCamera->installHistCb(nullptr, nullptr);
}

void ObCtrlPanel::updateHistSeen() {
    m_histSeen =
        !m_pHistPanel->isCollapsed() || (m_pHistPanel->isSideBar() && !explicitlyHidden(m_pHistPanel));
}

// On the SDK's thread: the rows are copied at once (the SDK reuses its arrays), in reverse order of
// the arguments, and at most one hand-off to the GUI thread waits at a time.
void ObCtrlPanel::histogramCallback(const float* a, const float* b, const float* c, const float* d,
                                    void* ctx) {
    auto* hub = static_cast<ObCtrlPanel*>(ctx);
    if (!hub || !hub->m_histSeen || !a || !b || !c || !d) return;
    {
        std::lock_guard<std::mutex> lock(hub->m_histMutex);
        const float* rows[4] = {d, c, b, a};
        for (int r = 0; r < 4; ++r) std::memcpy(hub->m_histRows[r], rows[r], sizeof hub->m_histRows[r]);
    }
    if (hub->m_histPending.exchange(true)) return;
    QMetaObject::invokeMethod(
        hub,
        [hub] {
            float rows[4][256];
            {
                std::lock_guard<std::mutex> lock(hub->m_histMutex);
                std::memcpy(rows, hub->m_histRows, sizeof rows);
                hub->m_histPending = false;
            }
            hub->m_pHistPanel->setHistogram(rows);
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------------
// Enumeration and hot plug

void ObCtrlPanel::enumCamList(bool skipNetwork) {
    enumUCamList();
    if (get__SUPPORT_SCAM()) enumSCamList();
    if (get__SUPPORT_NAM() && !skipNetwork) enumNCamList();
    if (m_pCamListPanel->getCamList().isEmpty()) m_pCamListPanel->addCam(text("ids_nodevice"), CAM_NONE, 0);
}

void ObCtrlPanel::enumUCamList() {
    m_pCamListPanel->clearCamList();
    m_usbCount = 0;
    if (g_lib && g_lib->DllEnumCamera) {
        // A null list asks for the count only; the fill then gets room for every device counted and
        // for kUsbSpare more that may arrive between the two calls.
        const unsigned counted = g_lib->DllEnumCamera(nullptr);
        if (counted <= static_cast<unsigned>(INT_MAX - kUsbSpare)) {
            m_usbDevices.assign(counted + kUsbSpare, OrbcamDeviceV2{});
            const unsigned filled = g_lib->DllEnumCamera(m_usbDevices.data());
            m_usbCount = static_cast<int>(std::min<size_t>(filled, m_usbDevices.size()));
        }
    }
    for (int i = 0; i < m_usbCount; ++i)
        m_pCamListPanel->addCam(fieldText(m_usbDevices[i].displayname, sizeof m_usbDevices[i].displayname),
                                CAM_USB, i);
}

void ObCtrlPanel::enumSCamList() {
    OBSCMOSCAMERA* list = ObSCameraF::instance();
    m_uvcDevices = list->enumSCMOSDevice();
    for (int i = 0; i < m_uvcDevices.size(); ++i) m_pCamListPanel->addCam(m_uvcDevices[i].name, CAM_UVC, i);
    // Exactly one connection, however often the list is enumerated.
    disconnect(list, &OBSCMOSCAMERA::scmosHotPlug, this, &ObCtrlPanel::onEventHotPlug);
    connect(list, &OBSCMOSCAMERA::scmosHotPlug, this, &ObCtrlPanel::onEventHotPlug);
}

void ObCtrlPanel::enumNetDevices() {
    unsigned n = 0;
    if (g_lib && g_lib->zenam_Enum) n = g_lib->zenam_Enum(m_netDevices.data(), kNetCapacity);
    m_netCount = static_cast<int>(qMin<unsigned>(n, kNetCapacity));
}

void ObCtrlPanel::enumNCamList() {
    enumNetDevices();
    const int n = m_netCount;
    if (n == 0) return;
    const QList<OBCamList> list = m_pCamListPanel->getCamList();
    if (list.size() == 1 && list.first().kind == CAM_NONE) m_pCamListPanel->clearCamList();
    for (int i = 0; i < n; ++i)
        m_pCamListPanel->addCam(fieldText(m_netDevices[i].displayname, sizeof m_netDevices[i].displayname),
                                CAM_NET, i);
}

bool ObCtrlPanel::openDevicePresent() const {
    switch (m_curKind) {
    case CAM_USB:
        for (int i = 0; i < m_usbCount; ++i) {
            if (sameField(m_usbDevices[i].id, m_curUsbDevice.id, sizeof m_curUsbDevice.id)) return true;
        }
        return false;
    case CAM_NET:
        for (int i = 0; i < m_netCount; ++i) {
            if (sameField(m_netDevices[i].id, m_curNetDevice.id, sizeof m_curNetDevice.id)) return true;
        }
        return false;
    case CAM_UVC:
        for (const tagOBSCMOSDev& d : m_uvcDevices) {
            if (d.id == m_curUvcId) return true;
        }
        return false;
    default:
        return true;
    }
}

void ObCtrlPanel::reportRemoval() {
    if (m_bRemovalReported) return;
    m_bRemovalReported = true;
    emit errorOccured(static_cast<eErrors>(kErrorRemoved));
}

void ObCtrlPanel::onEventEnum() {
    enumNetDevices();
    if (m_pCamera && m_curKind == CAM_NET && !openDevicePresent()) {
        const bool reported = m_bRemovalReported;
        if (!closeForError(kErrorRemoved) && !reported)
            emit errorOccured(static_cast<eErrors>(kErrorRemoved));
    }
    enumCamList(false);
}

void ObCtrlPanel::onEventHotPlug(QString) {
    // A camera counts as removed only when its own device id is gone from the new enumeration: a
    // comparison of display names would report a removal when another camera of a similar name went
    // ("Cam1" inside "Cam10"), or when the list merely shrank.
    enumCamList(false);
    if (m_pCamera && !openDevicePresent()) closeRemovedCamera();
}

void ObCtrlPanel::closeRemovedCamera() {
    // A camera that is gone is closed with its live view, whatever its kind, so that no panel goes on
    // showing it as if it were there; the removal is reported once, however it was noticed (with the
    // recording it ended, when it ended one).
    if (m_pCamera && closeForError(kErrorRemoved)) m_bRemovalReported = true;
    reportRemoval();
}

bool ObCtrlPanel::closeForError(int error) {
    m_closeError = error;
    m_bCutTold = false;
    closeWithLiveView();
    m_closeError = 0;
    return std::exchange(m_bCutTold, false);
}

// ---------------------------------------------------------------------------------------------------
// Opening and closing

bool ObCtrlPanel::isOpenEntry(const OBCamList& entry) const {
    if (!m_pCamera || entry.kind != m_curKind) return false;
    switch (entry.kind) {
    case CAM_USB:
        return entry.index >= 0 && entry.index < m_usbCount &&
               sameField(m_usbDevices[entry.index].id, m_curUsbDevice.id, sizeof m_curUsbDevice.id);
    case CAM_NET:
        return entry.index >= 0 && entry.index < m_netCount &&
               sameField(m_netDevices[entry.index].id, m_curNetDevice.id, sizeof m_curNetDevice.id);
    case CAM_UVC:
        return entry.index >= 0 && entry.index < m_uvcDevices.size() &&
               m_uvcDevices[entry.index].id == m_curUvcId;
    default:
        return false;
    }
}

void ObCtrlPanel::onCamClicked(OBCamList entry) {
    if (m_pCamera) {
        // Another camera's entry switches to it: the open camera goes with its live view, as when
        // the user closes that tab. The open camera's own entry changes nothing.
        if (entry.kind == CAM_NONE || isOpenEntry(entry)) return;
        QPointer<ObVideoView> live = m_pVideoView;
        if (!live || !ObHubHost::instance().closeViewTab(live)) closeDevice();
        if (m_pCamera) return;
    }
    ObHubHost& host = ObHubHost::instance();
    switch (entry.kind) {
    case CAM_USB:
        if (entry.index < 0 || entry.index >= m_usbCount) return;
        m_curUsbDevice = m_usbDevices[entry.index];
        m_pCamera.reset(host.createUCamera(m_curUsbDevice));
        break;
    case CAM_NET:
        if (entry.index < 0 || entry.index >= m_netCount) return;
        m_curNetDevice = m_netDevices[entry.index];
        m_pCamera.reset(host.createNCamera(m_curNetDevice));
        break;
    case CAM_UVC:
        if (entry.index < 0 || entry.index >= m_uvcDevices.size()) return;
        m_curUvcId = m_uvcDevices[entry.index].id;
        m_curUvcName = m_uvcDevices[entry.index].name;
        m_pCamera.reset(host.createSCamera(m_uvcDevices[entry.index]));
        break;
    default:
        return; // the placeholder
    }
    if (!m_pCamera) return;
    m_curKind = entry.kind;
    m_bRemovalReported = false;
    openCamera();
}

void ObCtrlPanel::openCamera() {
    if (!m_pCamera) return;
    // Opening sets up the camera, its live view (the size of the sensor) and the panels on the GUI
    // thread, seconds on a large sensor and a loaded host; the camera's own long calls let the window go
    // on meanwhile. The cursor says the window is busy until the camera is open; a click meanwhile waits
    // in the queue and is handled after.
    const BusyCursor busy;
    ObHubHost& host = ObHubHost::instance();
    m_pVideoInfoTimer = new QTimer(this);
    m_pVideoInfoTimer->setInterval(1000);
    connect(m_pVideoInfoTimer, &QTimer::timeout, this, &ObCtrlPanel::onShowVideoInfo);

    ObVideoView* view = host.createVideoView();
    m_pVideoView = view;

    // The frames go on to the main window, which shows them in its current view.
    ObCamera* camera = m_pCamera.get();
    connect(camera, &ObCamera::liveFrame, this, &ObCtrlPanel::liveFrame, Qt::DirectConnection);
    connect(camera, &ObCamera::liveImage, this, &ObCtrlPanel::liveImage, Qt::DirectConnection);
    connect(camera, &ObCamera::liveBlank, this, &ObCtrlPanel::liveBlank, Qt::DirectConnection);
    // The bit depth the camera reports while it opens already sets the two ranges (made with the
    // texts of the wiring, which connectSignals removes and makes again).
    connect(camera, SIGNAL(getBitdepth(int, int, bool)), this, SLOT(UpdateBlackBalanceRange(int, int, bool)));
    connect(camera, SIGNAL(getBitdepth(int, int, bool)), this, SLOT(UpdateBlackLevelRange(int, int, bool)));

    // A camera streams only when openDevice answers 0: a camera that could not be opened at all
    // answers 1, which must not be taken for an open one. A network camera's open turns the event
    // loop: the camera may have been closed meanwhile (it left the list), and then nothing is told.
    QPointer<ObVideoView> pending = view;
    if (m_pCamera->openDevice() != 0 || !m_pCamera) {
        const int error = m_pCamera ? m_pCamera->openError() : -1;
        closeDevice();
        // The live view never became a tab: nothing else would ever delete it.
        delete pending.data();
        if (error >= 0) emit errorOccured(static_cast<eErrors>(error));
        return;
    }

    const BitmapInfoHeader& h = m_pCamera->header();
    host.addViewTab(view, m_pCamera->displayName(), h.biWidth, std::abs(h.biHeight),
                    host.curCalibrationResolution(), true, QImage::Format_RGB888);
    updateHistSeen();
    reConfigPanels();
    host.resetAdvStatus(true);
    host.enableAutoCap(true);
    host.resetCamStatus(true);
    onAuxRectChanged();
    if (view) {
        ObCamera* cam = m_pCamera.get();
        connect(view, &ObView::mousePress, cam, &ObCamera::onAfRectChanged);
        connect(view, &ObVideoView::auxRectChanged, cam, &ObCamera::onAuxRectChanged);
        connect(view, &ObVideoView::auxRectChangedFini, cam, &ObCamera::onAuxRectChangedFini);
    }
    m_pVideoInfoTimer->start(1000);
}

void ObCtrlPanel::closeWithLiveView() {
    // The live view's tab goes with its camera (closing the tab closes the camera): a tab left
    // behind would show a frozen last frame and hold the title the camera's next opening needs.
    QPointer<ObVideoView> live = m_pVideoView;
    if (live) ObHubHost::instance().closeViewTab(live);
    if (m_pCamera) closeDevice();
}

void ObCtrlPanel::closeDevice() {
    m_pCapturePanel->triggerDone();
    ObHubHost& host = ObHubHost::instance();
    host.resetAdvStatus(false);
    host.enableAutoCap(false);
    host.resetCamStatus(false);
    if (m_pVideoInfoTimer) {
        m_pVideoInfoTimer->stop();
        delete m_pVideoInfoTimer;
        m_pVideoInfoTimer = nullptr;
    }
    if (m_pCamera) {
        // No histogram may be handed over for a camera that is going.
        m_pCamera->installHistCb(nullptr, nullptr);
        // A recording that the close ends tells why (onStopedRecVideo).
        m_recCut = m_closeError != 0 ? m_closeError : kErrorRecordViewClosed;
        m_pCamera->closeDevice();
        const int cut = m_recCut;
        m_recCut = 0;
        disConnectSignals();
        if (m_pCamera->isRecordFinishing()) {
            // The recording the close ended is still being finished off the GUI thread: the camera
            // stays (with nothing else of it connected) until its file is done, and the end is told
            // then, as ended by the close; the close's cause is told with it.
            ObCamera* closing = m_pCamera.release();
            closing->setParent(this);
            if (cut == m_closeError) m_bCutTold = true;
            connect(closing, &ObCamera::stopedRecVideo, this, [this, closing, cut](int error, QString path) {
                reportRecordEnd(error, path, cut);
                closing->deleteLater();
            });
        }
        m_pCamera.reset();
    }
    m_curKind = CAM_NONE;
    // The calibrations belonged to the camera closed: the next one starts without them.
    for (ObCorrPanel* corr : std::initializer_list<ObCorrPanel*>{m_pDfcPanel, m_pFfcPanel, m_pFpncPanel}) {
        corr->setCheckBoxChecked(false);
        corr->setCheckBoxEnabled(false);
        corr->setProgressInfo(QString());
        corr->takeAskedFrames();
    }
    endDfcSum();
    enablePanels(false);
    showPanelValues(false);
}

void ObCtrlPanel::endDfcSum() {
    m_dfcAsked = m_dfcDone = 0;
    m_bDfcStopping = false;
    m_pDfcPanel->setBtnText(text("ids_capture"));
    m_pDfcPanel->setProgressInfo(" ");
}

void ObCtrlPanel::showPanelValues(bool shown) {
    for (ObPanel* p : qAsConst(m_vecPanels)) {
        if (p != m_pCamListPanel && p != m_pXYPanel) p->setContentHidden(!shown);
    }
}

// ---------------------------------------------------------------------------------------------------
// Panels for the open camera

void ObCtrlPanel::reConfigPanels() {
    if (!m_pCamera) return;
    // The histogram's level range is the camera's own: the range of the camera open before it (set by
    // its Auto) must not be shown, nor sent to this one by the next change of channel.
    ushort low[4], high[4];
    m_pCamera->levelRange(low, high);
    m_pHistPanel->setLevel(low, high);
    // A camera's black-balance and black-level values start at 8 bits, whatever depth the camera open
    // before it reported last.
    m_bbDepth = m_blDepth = 8;
    const int kind = m_pCamera->camType();
    showKindPanels(kind);
    const bool chromaShown = chooseKindForms(kind);
    if (kind >= CAM_USB && kind <= CAM_UVC_QUVAM) {
        m_pExpPanel->m_bExpTimeInMs = camKindExpInMs(kind);
        m_pChromaPanel->setVisible(chromaShown);
    }
    m_bTriggerCam = kind == CAM_USB && PanelRecords{m_pCamera->param()}.sup(PARAM_TRIGGER_EXP);
    // A network camera's recording is its own stream as it arrives: the flips and colour adjustments
    // of the live view are not in it, and the record control says so.
    if (m_pCapturePanel)
        m_pCapturePanel->setRecordNote(kind == CAM_NET ? text("ids_netrecordnote") : QString());

    showCommonPanels();
    fillPanelLists();
    collectShownPanels();

    ObHubHost::instance().reLayoutActions();
    enablePanels(true);
    connectSignals();
    reSetParamRange();
    showPanelValues(true);
}

void ObCtrlPanel::showKindPanels(int kind) {
    for (ObPanel* panel : std::initializer_list<ObPanel*>{
             m_pNCapturePanel, m_pTriggerPanel, m_pOemCapturePanel, m_pNExpPanel, m_pLLExpPanel, m_pAWBPanel,
             m_pTWBPanel, m_pRGBWBPanel, m_pROIWBPanel, m_pBBPanel, m_pChromaPanelStd, m_pChromaPanelNeg,
             m_pMiscPanelFull, m_pMiscPanelNoSharp}) {
        if (panel) panel->setVisible(false);
    }
    if (kind >= CAM_NET && kind <= CAM_UVC_QUVAM) {
        for (ObPanel* panel : std::initializer_list<ObPanel*>{m_pHistPanel, m_pDfcPanel, m_pFfcPanel,
                                                              m_pFpncPanel, m_pSharpPanel})
            panel->setVisible(false);
    }
    if (kind == CAM_USB) {
        for (ObPanel* panel : std::initializer_list<ObPanel*>{m_pBBPanel, m_pHistPanel, m_pDfcPanel,
                                                              m_pFfcPanel, m_pFpncPanel, m_pSharpPanel})
            panel->setVisible(true);
        m_pSharpPanel->enableSharpness(PanelRecords{m_pCamera->param()}.sup(PARAM_SHARPNESS));
    }
}

bool ObCtrlPanel::chooseKindForms(int kind) {
    const PanelRecords r{m_pCamera->param()};
    bool chromaShown = false;
    m_pMiscPanel = m_pMiscPanelFull;
    if (kind >= CAM_NET && kind <= CAM_UVC_QUVAM) m_pCapturePanel = m_pNCapturePanel;
    switch (kind) {
    case CAM_USB:
        if (m_pOemCapturePanel)
            m_pCapturePanel = m_pOemCapturePanel;
        else
            m_pCapturePanel = r.sup(PARAM_TRIGGER_EXP) ? static_cast<ObCapturePanel*>(m_pTriggerPanel)
                                                       : static_cast<ObCapturePanel*>(m_pNCapturePanel);
        m_pExpPanel = m_pNExpPanel;
        m_pWBPanel = m_pTWBPanel;
        m_pChromaPanel = m_pChromaPanelStd;
        chromaShown = r.sup(PARAM_MONO);
        m_pMiscPanel = m_pMiscPanelNoSharp;
        break;
    case CAM_NET: {
        const uint32_t caps = m_curNetDevice.caps;
        if (caps & ZENAM_CAP_WBROI)
            m_pWBPanel = m_pROIWBPanel;
        else if (caps & ZENAM_CAP_MONO_GAINS)
            m_pWBPanel = m_pRGBWBPanel;
        else if (caps & ZENAM_CAP_MONO_AWB)
            m_pWBPanel = m_pAWBPanel;
        else
            m_pWBPanel = m_pTWBPanel;
        m_pExpPanel = m_pWBPanel == m_pAWBPanel ? static_cast<ObExpPanel*>(m_pLLExpPanel)
                                                : static_cast<ObExpPanel*>(m_pNExpPanel);
        m_pChromaPanel = m_pChromaPanelStd;
        chromaShown = r.sup(PARAM_MONO);
        break;
    }
    case CAM_UVC:
        if (m_pCamera->xuCtrl()) {
            m_pExpPanel = m_pNExpPanel;
            m_pWBPanel = m_pRGBWBPanel;
        } else {
            m_pExpPanel = m_pLLExpPanel;
            m_pWBPanel = m_pAWBPanel;
        }
        break;
    case CAM_UVC_GAMMA_HUE:
    case CAM_UVC_ROLL_ZOOM:
        m_pExpPanel = m_pNExpPanel;
        m_pWBPanel = m_pRBWBPanel;
        m_pChromaPanel = m_pChromaPanelNeg;
        chromaShown = r.sup(PARAM_MONO) && kind == CAM_UVC_GAMMA_HUE;
        break;
    case CAM_UVC_QUVAM:
        m_pExpPanel = m_pNExpPanel;
        m_pWBPanel = m_pROIWBPanel;
        m_pChromaPanel = m_pChromaPanelStd;
        chromaShown = r.sup(PARAM_MONO);
        break;
    default:
        break;
    }
    return chromaShown;
}

void ObCtrlPanel::showCommonPanels() {
    const CameraParam& p = m_pCamera->param();
    const PanelRecords r{p};
    // The last word on the panels it names.
    const struct {
        ObPanel* panel;
        bool shown;
    } common[] = {
        {m_pCamListPanel, true},
        {m_pCapturePanel, true},
        {m_pExpPanel, !r.sup(PARAM_TRIGGER_EXP)},
        {m_pColorPanel, true},
        {m_pBlackLevelPanel, r.sup(PARAM_BLACK_LEVEL)},
        {m_pWBPanel, m_pCamera->isWBSupp()},
        {m_pSamplePanel, r.sup(PARAM_BIN_SKIP)},
        {m_pBitdepthPanel,
         r.sup(PARAM_BIT_DEPTH) || (r.sup(PARAM_PIXEL_FORMAT) && p[PARAM_PIXEL_FORMAT].max > 1)},
        {m_pMiscPanel, r.sup(PARAM_DENOISE) || r.sup(PARAM_SHARPNESS)},
        {m_pFlipPanel, r.sup(PARAM_VFLIP) || r.sup(PARAM_HFLIP)},
        {m_pPowerPanel, r.sup(PARAM_POWER_FREQ)},
        {m_pFramePanel, r.sup(PARAM_FRAME_SPEED)},
        {m_pTecPanel, r.sup(PARAM_FAN_SPEED) || r.sup(PARAM_TEC_TARGET)},
        {m_pHeatPanel, r.sup(PARAM_HEAT)},
        {m_pGainPanel, r.sup(PARAM_CONV_GAIN)},
        {m_pAfPanel, r.sup(PARAM_AF_MODE)},
        {m_pBpsPanel, r.sup(PARAM_BPS)},
        {m_pHBinningPanel, r.sup(PARAM_HBIN_VALUE)},
        {m_pLightPanel, r.sup(PARAM_LIGHT_SOURCE) && !m_pOemCapturePanel},
        {m_pXYPanel, m_pXYPanel && ObHubHost::instance().isHaveXY()},
    };
    for (const auto& c : common) {
        if (c.panel) c.panel->setVisible(c.shown);
    }
}

void ObCtrlPanel::fillPanelLists() {
    const CameraParam& p = m_pCamera->param();
    const PanelRecords r{p};
    m_pCapturePanel->clearComBox();
    for (const QString& t : captureResTexts(m_pCamera->resList())) {
        m_pCapturePanel->appendSnapRes(t);
        m_pCapturePanel->appendPreviewRes(t);
    }
    m_pCapturePanel->appendFormat("RGB24");
    if (p[PARAM_BIT_DEPTH].val > 0) m_pCapturePanel->appendFormat("RGB48");
    m_pCapturePanel->initComBox();

    if (r.sup(PARAM_HBIN_VALUE) && r.sup(PARAM_HBIN_METHOD)) {
        m_pHBinningPanel->clearComBox();
        for (const QString& n : m_pCamera->hbinValueList())
            m_pHBinningPanel->addValueList(n.toUtf8().constData());
        for (const QString& n : m_pCamera->hbinMethodList())
            m_pHBinningPanel->addMethodList(n.toUtf8().constData());
        m_pHBinningPanel->initComBox();
    }
}

void ObCtrlPanel::collectShownPanels() {
    m_vecShowPanels.clear();
    for (ObPanel* panel : qAsConst(m_vecPanels)) {
        if (explicitlyHidden(panel)) continue;
        if (panel->isExcluded())
            panel->setVisible(false);
        else
            m_vecShowPanels << panel;
    }
}

void ObCtrlPanel::reSetParamRange() {
    if (!m_pCamera) return;
    loadCaptureControls();
    loadExposure();
    showBlackBalanceKind();
    loadFrameRate();
    loadWhiteBalance();
    loadBlackBalance();
    loadColour();
    loadFormatAndModes();
    loadPowerAndFlip();
    loadCooling();
    loadMisc();
    loadAccessories();
}

void ObCtrlPanel::loadCaptureControls() {
    const PanelRecords r{m_pCamera->param()};
    ObCapturePanel* cap = m_pCapturePanel;
    cap->m_bExpTimeEditable = r.sup(PARAM_EXP_TIME_EDIT);
    m_pExpPanel->m_bExpTimeEditable = r.sup(PARAM_EXP_TIME_EDIT);

    cap->enableUI(0, true);
    cap->enableUI(1, true);
    cap->setPreviewBoxIndex(r.v(PARAM_PREVIEW_RES), false);
    cap->setSnapBoxIndex(r.v(PARAM_SNAP_RES), false);
    cap->setFormatBoxIndex(r.v(PARAM_BIT_DEPTH));
    cap->setVideoModeOn(true);
    cap->setRecordState(false);
    cap->enableUI(4, true);
    cap->enableUI(15, true);
}

// The exposure panel and the capture panel's own exposure, trigger, focus and light controls.
void ObCtrlPanel::loadExposure() {
    ObCamera* cam = m_pCamera.get();
    const CameraParam& p = cam->param();
    const PanelRecords r{p};
    ObCapturePanel* cap = m_pCapturePanel;
    ObExpPanel* exp = m_pExpPanel;

    const bool ae = r.v(PARAM_AUTO_EXP) != 0;
    exp->enableTarget(r.sup(PARAM_AUTO_EXP_TARGET) && ae);
    exp->enableExpTime(r.sup(PARAM_EXP_TIME));
    exp->enableGain(r.sup(PARAM_EXP_GAIN));
    exp->enableLLC(r.sup(PARAM_EXP_COMP));
    exp->enableAE(r.sup(PARAM_AUTO_EXP));

    cap->enableUI(6, r.sup(PARAM_AUTO_EXP_TARGET) && ae);
    cap->enableUI(7, r.sup(PARAM_EXP_TIME));
    cap->enableUI(8, r.sup(PARAM_EXP_GAIN));
    cap->enableUI(9, r.sup(PARAM_AUTO_EXP));

    exp->setTargetValue(r.v(PARAM_AUTO_EXP_TARGET), r.mn(PARAM_AUTO_EXP_TARGET), r.mx(PARAM_AUTO_EXP_TARGET));
    int lowest = 0;
    int highest = 0;
    cam->getExpSliderRange(static_cast<long>(p[PARAM_EXP_TIME].min), static_cast<long>(expTimeUpper()),
                           &lowest, &highest);
    const int pos = cam->real2Slider(static_cast<long>(p[PARAM_EXP_TIME].val));
    exp->setExpTimeValue(pos, lowest, highest);
    exp->setExpTimeLabel(static_cast<unsigned>(r.v(PARAM_EXP_TIME)));
    exp->setGainValue(r.v(PARAM_EXP_GAIN), r.mn(PARAM_EXP_GAIN), r.mx(PARAM_EXP_GAIN));
    exp->setAutoExp(ae);
    exp->setLLC(r.v(PARAM_EXP_COMP) != 0);

    cap->setExpTgtValue(r.v(PARAM_AUTO_EXP_TARGET), r.mn(PARAM_AUTO_EXP_TARGET), r.mx(PARAM_AUTO_EXP_TARGET));
    cap->setExpTimeValue(pos, lowest, highest);
    cap->setExpTimeLabel(static_cast<unsigned>(r.v(PARAM_EXP_TIME)));
    cap->setExpGainValue(r.v(PARAM_EXP_GAIN), r.mn(PARAM_EXP_GAIN), r.mx(PARAM_EXP_GAIN));
    cap->setAutoExp(ae);
    cap->setTriggerTimeValue(p[PARAM_TRIGGER_EXP].val, static_cast<long>(p[PARAM_TRIGGER_EXP].max));
    cap->setTriggerNumberValue(r.v(PARAM_TRIGGER_NUM), r.sup(PARAM_TRIGGER_NUM));
    cap->initTriggerSource(static_cast<unsigned>(r.v(PARAM_TRIGGER_IO)), p[PARAM_TRIGGER_IO].flag);
    cap->setTriggerSourceValue(r.v(PARAM_TRIGGER_SOURCE), r.sup(PARAM_TRIGGER_SOURCE));
    cap->setFocusValue(r.v(PARAM_FOCUS_MOTOR), r.mn(PARAM_FOCUS_MOTOR), r.mx(PARAM_FOCUS_MOTOR));
    cap->setLightSourceValue(r.v(PARAM_LIGHT_SOURCE), r.mn(PARAM_LIGHT_SOURCE), r.mx(PARAM_LIGHT_SOURCE));
    cap->showGain(r.sup(PARAM_EXP_GAIN));
}

// Grey (one level) unless the camera has the record of separate red, green and blue levels.
void ObCtrlPanel::showBlackBalanceKind() {
    m_bGrayBB = !PanelRecords{m_pCamera->param()}.sup(PARAM_RESERVED10);
    if (m_bGrayBB)
        m_pBBPanel->showGrayblackbalance();
    else
        m_pBBPanel->showRGBblackbalance();
}

void ObCtrlPanel::loadFrameRate() {
    const PanelRecords r{m_pCamera->param()};
    if (r.sup(PARAM_PRECISE_FPS)) {
        m_pFramePanel->showPreciseFramerate(r.sup(PARAM_BANDWIDTH));
        m_pFramePanel->m_pBandwidthSlider->setValue(r.v(PARAM_BANDWIDTH));
        m_pFramePanel->m_pBandwidthValueLabel->setText(QString::number(r.v(PARAM_BANDWIDTH)));
        const long rate = m_pCamera->pFramerate();
        // The camera's range, and the slider wired to the camera, from the start: the range the camera
        // sent while starting came before this panel was bound to it.
        if (r.mx(PARAM_PRECISE_FPS) > 0)
            UpdateFrameRange(r.mn(PARAM_PRECISE_FPS), r.mx(PARAM_PRECISE_FPS), static_cast<int>(rate));
        else
            m_pFramePanel->m_pPreciseSlider->setValue(static_cast<int>(rate));
        m_pFramePanel->m_pPreciseValueLabel->setText(QString::number(rate / 10.0, 'g', 6));
    } else {
        m_pFramePanel->showFramrate();
    }
}

void ObCtrlPanel::loadWhiteBalance() {
    const PanelRecords r{m_pCamera->param()};
    ObWBPanel* wb = m_pWBPanel;
    wb->enableAWB(r.sup(PARAM_AWB));
    wb->enableTemp(r.sup(PARAM_WB_TEMP));
    wb->enableTint(r.sup(PARAM_WB_TINT));
    wb->enableWBR(r.sup(PARAM_WB_R));
    wb->enableWBG(r.sup(PARAM_WB_G));
    wb->enableWBB(r.sup(PARAM_WB_B));
    wb->setTempValue(r.v(PARAM_WB_TEMP), r.mn(PARAM_WB_TEMP), r.mx(PARAM_WB_TEMP));
    wb->setTintValue(r.v(PARAM_WB_TINT), r.mn(PARAM_WB_TINT), r.mx(PARAM_WB_TINT));
    wb->setWBRValue(r.v(PARAM_WB_R), r.mn(PARAM_WB_R), r.mx(PARAM_WB_R));
    wb->setWBGValue(r.v(PARAM_WB_G), r.mn(PARAM_WB_G), r.mx(PARAM_WB_G));
    wb->setWBBValue(r.v(PARAM_WB_B), r.mn(PARAM_WB_B), r.mx(PARAM_WB_B));
    wb->setAutoWB(r.v(PARAM_AWB));
}

void ObCtrlPanel::loadBlackBalance() {
    const PanelRecords r{m_pCamera->param()};
    if (m_bGrayBB) {
        m_pBBPanel->SetBBGraySliderVal(r.v(PARAM_BB_R));
    } else {
        m_pBBPanel->SetBBRedSliderVal(r.v(PARAM_BB_R));
        m_pBBPanel->SetBBGreenSliderVal(r.v(PARAM_BB_G));
        m_pBBPanel->SetBBBlueSliderVal(r.v(PARAM_BB_B));
    }
}

void ObCtrlPanel::loadColour() {
    const PanelRecords r{m_pCamera->param()};
    ObColorPanel* colour = m_pColorPanel;
    colour->enableHue(r.sup(PARAM_HUE));
    colour->enableSat(r.sup(PARAM_SATURATION));
    colour->enableBri(r.sup(PARAM_BRIGHTNESS));
    colour->enableCont(r.sup(PARAM_CONTRAST));
    colour->enableGamma(r.sup(PARAM_GAMMA));
    colour->setHueValue(r.v(PARAM_HUE), r.mn(PARAM_HUE), r.mx(PARAM_HUE));
    colour->setSatValue(r.v(PARAM_SATURATION), r.mn(PARAM_SATURATION), r.mx(PARAM_SATURATION));
    colour->setBriValue(r.v(PARAM_BRIGHTNESS), r.mn(PARAM_BRIGHTNESS), r.mx(PARAM_BRIGHTNESS));
    colour->setContValue(r.v(PARAM_CONTRAST), r.mn(PARAM_CONTRAST), r.mx(PARAM_CONTRAST));
    colour->setGammaValue(r.v(PARAM_GAMMA), r.mn(PARAM_GAMMA), r.mx(PARAM_GAMMA));
}

// Frame speed, colour or grey, the histogram's mode, binning or skipping, pixel format and bit depth.
void ObCtrlPanel::loadFormatAndModes() {
    const PanelRecords r{m_pCamera->param()};
    m_pFramePanel->setFrameSpeedValue(r.v(PARAM_FRAME_SPEED), r.mn(PARAM_FRAME_SPEED),
                                      r.mx(PARAM_FRAME_SPEED));
    m_pChromaPanel->setColorModeChecked(r.v(PARAM_MONO) == 0);
    m_pHistPanel->setHistMode(r.v(PARAM_MONO));
    m_pSamplePanel->setSubSampleMode(r.v(PARAM_BIN_SKIP), true);

    if (r.sup(PARAM_PIXEL_FORMAT)) {
        m_pBitdepthPanel->ShowSupportPixelFormat();
        m_pBitdepthPanel->m_pPixelFormatBox->setCurrentIndex(
            m_pCamera->pixelformatIndex(r.v(PARAM_PIXEL_FORMAT)));
    }
    if (r.sup(PARAM_BIT_DEPTH)) {
        m_pBitdepthPanel->setBitdepthMode(r.mx(PARAM_BIT_DEPTH), r.v(PARAM_BIT_DEPTH), true);
        m_pBitdepthPanel->ShowBitDepth();
    }
}

void ObCtrlPanel::loadPowerAndFlip() {
    const PanelRecords r{m_pCamera->param()};
    m_pPowerPanel->setChecked(r.v(PARAM_POWER_FREQ), true);
    m_pFlipPanel->enabledVFlip(r.sup(PARAM_VFLIP));
    m_pFlipPanel->enabledHFlip(r.sup(PARAM_HFLIP));
    m_pFlipPanel->setVFlipChecked(r.v(PARAM_VFLIP) != 0);
    m_pFlipPanel->setHFlipChecked(r.v(PARAM_HFLIP) != 0);
}

// The cooler (its target, on or off, the fan) and the heater.
void ObCtrlPanel::loadCooling() {
    const PanelRecords r{m_pCamera->param()};
    m_pTecPanel->enableTecOn(r.sup(PARAM_TEC_ON));
    m_pTecPanel->enableFanSpeedSet(r.sup(PARAM_FAN_SPEED));
    m_pTecPanel->setTemp(r.v(PARAM_TEC_TARGET), r.mn(PARAM_TEC_TARGET), r.mx(PARAM_TEC_TARGET));
    m_pTecPanel->setTecOn(r.v(PARAM_TEC_ON) != 0);
    m_pTecPanel->setFanSpeedValue(r.v(PARAM_FAN_SPEED), r.mn(PARAM_FAN_SPEED), r.mx(PARAM_FAN_SPEED));
    m_pHeatPanel->setHeatValue(r.v(PARAM_HEAT), r.mn(PARAM_HEAT), r.mx(PARAM_HEAT));
}

void ObCtrlPanel::loadMisc() {
    const PanelRecords r{m_pCamera->param()};
    ObMiscPanel* misc = m_pMiscPanel;
    misc->enableSharpness(r.sup(PARAM_SHARPNESS));
    misc->enableDenoise(r.sup(PARAM_DENOISE));
    misc->enableLownoise(r.sup(PARAM_LOW_NOISE));
    misc->enableDebayer(r.sup(PARAM_DEBAYER));
    misc->setDebayerIndex(r.sup(PARAM_DEBAYER) ? r.v(PARAM_DEBAYER) : 0, true);
    misc->enabletonemapping(r.sup(PARAM_TONE_MAPPING));
    misc->setTonemappingIndex(r.sup(PARAM_TONE_MAPPING) ? r.v(PARAM_TONE_MAPPING) : 0, true);
    misc->clearItemShutter();
    if (r.sup(PARAM_GLOBAL_RESET)) {
        misc->addItemShutter(text("ids_rosh"));
        misc->addItemShutter(text("ids_globalrs"));
    } else if (r.sup(PARAM_RESERVED38)) {
        misc->addItemShutter(text("ids_glsh"));
    } else if (r.sup(PARAM_RESERVED39)) {
        misc->addItemShutter(text("ids_rosh"));
    }
    misc->enableAntiShutter(r.sup(PARAM_ANTI_SHUTTER));
    misc->setSharpnessValue(r.v(PARAM_SHARPNESS), r.mn(PARAM_SHARPNESS), r.mx(PARAM_SHARPNESS));
    misc->setDenoiseValue(r.v(PARAM_DENOISE), r.mn(PARAM_DENOISE), r.mx(PARAM_DENOISE));
    // A USB camera's sharpening is the Sharpen panel's: it shows the packed value the camera runs, so
    // that a slider moved next packs the other two fields as they are. The camera has the value
    // already: the panel's field-by-field sends are held back.
    if (m_pCamera->camType() == CAM_USB) {
        const QSignalBlocker quiet(m_pSharpPanel);
        m_pSharpPanel->setSharpnessValue(r.v(PARAM_SHARPNESS), r.mn(PARAM_SHARPNESS), r.mx(PARAM_SHARPNESS));
    }
}

// Conversion gain, focus and zoom, bad-pixel strength, light source and binning.
void ObCtrlPanel::loadAccessories() {
    const PanelRecords r{m_pCamera->param()};
    if (r.sup(PARAM_CONV_GAIN)) {
        const int mode = r.sup(PARAM_RESERVED47) ? 1 : r.sup(PARAM_RESERVED46) ? 2 : 0;
        m_pGainPanel->setGainMode(mode, r.v(PARAM_CONV_GAIN), true);
    }
    if (r.sup(PARAM_AF_MODE)) {
        m_pAfPanel->setAfMode(r.v(PARAM_AF_MODE));
        m_pAfPanel->setAfPosition(r.v(PARAM_AF_POSITION), r.mn(PARAM_AF_POSITION), r.mx(PARAM_AF_POSITION),
                                  r.mn(PARAM_AF_ABS_POSITION), r.mx(PARAM_AF_ABS_POSITION));
    }
    m_pAfPanel->setZoom(r.v(PARAM_ZOOM), r.mn(PARAM_ZOOM), r.mx(PARAM_ZOOM));
    if (r.sup(PARAM_BPS)) m_pBpsPanel->setBpsPosition(r.v(PARAM_BPS), r.mn(PARAM_BPS), r.mx(PARAM_BPS));
    // With an OEM capture panel the light source is that panel's: the hidden light panel, moved here,
    // would send the camera's old level back over the one the OEM panel restored from its settings.
    if (r.sup(PARAM_LIGHT_SOURCE) && !m_pOemCapturePanel)
        m_pLightPanel->setLightPosition(r.v(PARAM_LIGHT_SOURCE), r.mn(PARAM_LIGHT_SOURCE),
                                        r.mx(PARAM_LIGHT_SOURCE));
    if (r.sup(PARAM_HBIN_VALUE) && r.sup(PARAM_HBIN_METHOD))
        m_pHBinningPanel->setHBinning(r.v(PARAM_HBIN_VALUE), r.v(PARAM_HBIN_METHOD));
}

// ---------------------------------------------------------------------------------------------------
// Wiring

namespace {

// Who sends or receives one row of the wiring.
enum class End {
    Camera,
    Hub,
    MainWindow,
    Capture, // the current forms
    Exp,
    WB,
    Chroma,
    Misc,
    BB, // panels with one object
    BlackLevel,
    Color,
    Power,
    Frame,
    Sample,
    Bitdepth,
    Flip,
    Hist,
    Tec,
    Heat,
    Dfc,
    Ffc,
    Fpnc,
    Gain,
    Sharp,
    Af,
    Bps,
    HBinning,
    Light,
};

struct WireRow {
    End sender;
    const char* signal; // SIGNAL() text
    End receiver;
    const char* method; // SLOT() or SIGNAL() text
};

// The whole wiring, in the order the slots of one signal run.
const WireRow kWiring[] = {
    {End::Camera, SIGNAL(preciseFramerate(int, int, int)), End::Hub, SLOT(UpdateFrameRange(int, int, int))},
    {End::Camera, SIGNAL(setPixelFormatName(const char*)), End::Hub,
     SLOT(UpdatePixelFormatList(const char*))},
    {End::Camera, SIGNAL(setPrePixelFormat(int)), End::Hub, SLOT(OnsetPrePixelFormat(int))},
    {End::Camera, SIGNAL(getBitdepth(int, int, bool)), End::Hub,
     SLOT(UpdateBlackBalanceRange(int, int, bool))},
    {End::Camera, SIGNAL(getBitdepth(int, int, bool)), End::Hub, SLOT(UpdateBlackLevelRange(int, int, bool))},
    {End::Camera, SIGNAL(getBitdepth(int, int, bool)), End::Hub, SLOT(UpdateFormatContent(int, int, bool))},
    {End::Camera, SIGNAL(imageCaptured(QImage)), End::Hub, SLOT(onImageCaptured(QImage))},
    {End::Camera, SIGNAL(imageAutoCaptured(QImage)), End::Hub, SLOT(onImageAutoCaptured(QImage))},
    {End::Camera, SIGNAL(sendEvent(eEvent, int)), End::Hub, SLOT(handleEvent(eEvent, int))},
    {End::Camera, SIGNAL(startedRecVideo(int)), End::Hub, SLOT(onStartedRecVideo(int))},
    {End::Camera, SIGNAL(stopedRecVideo(int, QString)), End::Hub, SLOT(onStopedRecVideo(int, QString))},
    {End::Camera, SIGNAL(auxRectChanged()), End::Hub, SLOT(onAuxRectChanged())},
    {End::Camera, SIGNAL(multiTriggerd(QImage)), End::MainWindow, SLOT(onMultiTrigger(QImage))},
    {End::Camera, SIGNAL(dfcCaptureCallback(int, int)), End::Hub, SLOT(onDfcCaptureCallback(int, int))},
    {End::Camera, SIGNAL(ffcCapture(int, int)), End::Hub, SLOT(onFfcCapture(int, int))},
    {End::Camera, SIGNAL(fpncCapture(int, int)), End::Hub, SLOT(onFpncCapture(int, int))},
    {End::Camera, SIGNAL(setBbVal(ushort*)), End::Hub, SLOT(onSetBlackBalanceValue(ushort*))},
    {End::Camera, SIGNAL(histLevelChanged(ushort*, ushort*)), End::Hub,
     SLOT(onLevelChanged(ushort*, ushort*))},
    {End::Camera, SIGNAL(afFeedback(int)), End::Hub, SLOT(onafFeedback(int))},

    {End::Capture, SIGNAL(captureModeChanged(bool)), End::Hub, SLOT(onCaptureModeChanged(bool))},
    {End::Capture, SIGNAL(curPrevResIndexChanged(int)), End::Camera, SLOT(onCurPreviewResIndexChanged(int))},
    {End::Capture, SIGNAL(curSnapResIndexChanged(int)), End::Camera, SLOT(onCurSnapResIndexChanged(int))},
    {End::Capture, SIGNAL(curFormatIndexChanged(int)), End::Camera, SLOT(onCurFormatIndexChanged(int))},
    {End::Capture, SIGNAL(clickedBtnRecord(bool)), End::Camera, SLOT(onRecordVideoClicked(bool))},
    {End::Capture, SIGNAL(clickedBtnCapture(bool)), End::Camera, SLOT(onCaptureImageClicked(bool))},
    {End::Capture, SIGNAL(sliderPressed()), End::Camera, SLOT(onSliderPressed())},
    {End::Capture, SIGNAL(sliderReleased()), End::Camera, SLOT(onSliderReleased())},
    {End::Capture, SIGNAL(aexpStateChanged(int)), End::Camera, SLOT(onAutoExpStateChanged(int))},
    {End::Capture, SIGNAL(expPanelHideStatusChanged(int)), End::Camera, SLOT(onPanelHideStatusChanged(int))},
    {End::Capture, SIGNAL(aexpStateChanged(int)), End::Hub, SLOT(onAutoExpStateChanged(int))},
    {End::Capture, SIGNAL(expTgtValueChanged(int)), End::Camera, SLOT(onExpTgtValueChanged(int))},
    {End::Capture, SIGNAL(expTimeValueChanged(int)), End::Hub, SLOT(onSliderExpTimeChanged(int))},
    {End::Capture, SIGNAL(expTimeSliderReleased()), End::Hub, SLOT(onSliderExpTimeReleased())},
    {End::Capture, SIGNAL(expGainValueChanged(int)), End::Camera, SLOT(onExpGainValueChanged(int))},
    {End::Capture, SIGNAL(captureModeChanged(bool)), End::Camera, SLOT(onCaptureModeChanged(bool))},
    {End::Capture, SIGNAL(triggerTimeChange(unsigned long long)), End::Camera,
     SLOT(onTriggerTimeChanged(unsigned long long))},
    {End::Capture, SIGNAL(triggerSourceChange(int)), End::Camera, SLOT(onTriggerSourceChanged(int))},
    {End::Capture, SIGNAL(triggerNumberChange(int)), End::Camera, SLOT(onTriggerNumberChanged(int))},
    {End::Capture, SIGNAL(trigger(eTriggerType)), End::Hub, SLOT(onTrigger(eTriggerType))},
    {End::Capture, SIGNAL(btnOptionClicked()), End::Hub, SIGNAL(openTriggerOptionDlg())},
    {End::Capture, SIGNAL(valueExpTimeEdit()), End::Hub, SLOT(onValueExpTimeEdit())},
    {End::Capture, SIGNAL(focusValueChanged(int)), End::Camera, SLOT(onFocusValueChanged(int))},
    {End::Capture, SIGNAL(lightValueChanged(int)), End::Camera, SLOT(onLightValueChanged(int))},
    {End::Capture, SIGNAL(startCapture(bool)), End::Hub, SLOT(onStartCapture(bool))},
    {End::Capture, SIGNAL(showWatermark(const QString&)), End::Hub, SLOT(onShowWatermark(const QString&))},

    {End::Exp, SIGNAL(sliderPressed()), End::Camera, SLOT(onSliderPressed())},
    {End::Exp, SIGNAL(sliderReleased()), End::Camera, SLOT(onSliderReleased())},
    {End::Exp, SIGNAL(stateAEChanged(int)), End::Camera, SLOT(onAutoExpStateChanged(int))},
    {End::Exp, SIGNAL(stateAEChanged(int)), End::Hub, SLOT(onAutoExpStateChanged(int))},
    {End::Exp, SIGNAL(stateLLCChanged(int)), End::Camera, SLOT(onLowLightCompStateChanged(int))},
    {End::Exp, SIGNAL(clickedExpDft(bool)), End::Camera, SLOT(onExpDftClicked(bool))},
    {End::Exp, SIGNAL(clickedExpDft(bool)), End::Hub, SLOT(onExpDftClicked(bool))},
    {End::Exp, SIGNAL(valueAETgtChanged(int)), End::Camera, SLOT(onExpTgtValueChanged(int))},
    {End::Exp, SIGNAL(valueExpTimeChanged(int)), End::Hub, SLOT(onSliderExpTimeChanged(int))},
    {End::Exp, SIGNAL(expTimeSliderReleased()), End::Hub, SLOT(onSliderExpTimeReleased())},
    {End::Exp, SIGNAL(valueExpGainChanged(int)), End::Camera, SLOT(onExpGainValueChanged(int))},
    {End::Exp, SIGNAL(expPanelHideStatusChanged(int)), End::Camera, SLOT(onPanelHideStatusChanged(int))},
    {End::Exp, SIGNAL(valueExpTimeEdit()), End::Hub, SLOT(onValueExpTimeEdit())},

    {End::BB, SIGNAL(clickedBB(bool)), End::Camera, SLOT(onBBClicked(bool))},
    {End::BB, SIGNAL(clickedBBDft(bool)), End::Hub, SLOT(onDefBlackBalance(bool))},
    {End::BB, SIGNAL(valueBBRedChanged(int)), End::Camera, SLOT(onBBRedValueChanged(int))},
    {End::BB, SIGNAL(valueBBGreenChanged(int)), End::Camera, SLOT(onBBGreenValueChanged(int))},
    {End::BB, SIGNAL(valueBBBlueChanged(int)), End::Camera, SLOT(onBBBlueValueChanged(int))},
    {End::BB, SIGNAL(valueBBGrayChanged(int)), End::Camera, SLOT(onBBGrayValueChanged(int))},
    {End::BB, SIGNAL(bbPanelHideStatusChanged(int)), End::Camera, SLOT(onPanelHideStatusChanged(int))},

    {End::BlackLevel, SIGNAL(sliderValChanged(int)), End::Camera, SLOT(onBlackBlanceValueChanged(int))},
    {End::BlackLevel, SIGNAL(sliderValChanged(int)), End::Hub, SLOT(onBlackBlanceValueChanged(int))},

    {End::WB, SIGNAL(stateAutoWBChanged(int)), End::Camera, SLOT(onAWBStateChanged(int))},
    {End::WB, SIGNAL(clickedWB(bool)), End::Camera, SLOT(onWBClicked(bool))},
    {End::WB, SIGNAL(clickedWBDft(bool)), End::Camera, SLOT(onWBDftClicked(bool))},
    {End::WB, SIGNAL(valueWBTempChanged(int)), End::Camera, SLOT(onWBTempValueChanged(int))},
    {End::WB, SIGNAL(valueWBTintChanged(int)), End::Camera, SLOT(onWBTintValueChanged(int))},
    {End::WB, SIGNAL(valueWBRChanged(int)), End::Camera, SLOT(onWBRValueChanged(int))},
    {End::WB, SIGNAL(valueWBGChanged(int)), End::Camera, SLOT(onWBGValueChanged(int))},
    {End::WB, SIGNAL(valueWBBChanged(int)), End::Camera, SLOT(onWBBValueChanged(int))},
    {End::WB, SIGNAL(wbPanelHideStatusChanged(int)), End::Camera, SLOT(onPanelHideStatusChanged(int))},
    {End::WB, SIGNAL(wbMode(int)), End::Camera, SLOT(onWBMode(int))},

    {End::Color, SIGNAL(clickedColorDft(bool)), End::Camera, SLOT(onColorDftClicked(bool))},
    {End::Color, SIGNAL(valueHueChanged(int)), End::Camera, SLOT(onHueValueChanged(int))},
    {End::Color, SIGNAL(valueSatChanged(int)), End::Camera, SLOT(onSatValueChanged(int))},
    {End::Color, SIGNAL(valueBriChanged(int)), End::Camera, SLOT(onBriValueChanged(int))},
    {End::Color, SIGNAL(valueConChanged(int)), End::Camera, SLOT(onContrastValueChanged(int))},
    {End::Color, SIGNAL(valueGamChanged(int)), End::Camera, SLOT(onGammaValueChanged(int))},

    {End::Power, SIGNAL(clickedLightFrequency(int, bool)), End::Camera,
     SLOT(onLightFrequencyClicked(int, bool))},
    {End::Power, SIGNAL(expTimeStepChanged(float)), End::Hub, SLOT(onExpTimeStepChanged(float))},

    {End::Frame, SIGNAL(valueFrameSpeedChanged(int)), End::Camera, SLOT(onFrameSpeedLevelChanged(int))},
    {End::Frame, SIGNAL(valueBandWidthChanged(int)), End::Camera, SLOT(onBandWidthValueChanged(int))},

    {End::Chroma, SIGNAL(clickedColorMode(int, bool)), End::Camera, SLOT(onColorModeClicked(int, bool))},
    {End::Sample, SIGNAL(clickedSubSample(int, bool)), End::Camera, SLOT(onSubsampleClicked(int, bool))},
    {End::Bitdepth, SIGNAL(clickedBitdepth(int, bool)), End::Camera, SLOT(onBitdepthClicked(int, bool))},
    {End::Bitdepth, SIGNAL(showPixelFormatName()), End::Camera, SLOT(onShowPixelFormatName())},

    {End::Flip, SIGNAL(clickedHFlip(bool)), End::Camera, SLOT(onHFlipClicked(bool))},
    {End::Flip, SIGNAL(clickedVFlip(bool)), End::Camera, SLOT(onVFlipClicked(bool))},
    {End::Flip, SIGNAL(clickedHFlip(bool)), End::Hub, SLOT(onHFlipClicked(bool))},
    {End::Flip, SIGNAL(clickedVFlip(bool)), End::Hub, SLOT(onVFlipClicked(bool))},

    {End::Hist, SIGNAL(levelChanged(ushort*, ushort*)), End::Camera, SLOT(onLevelChanged(ushort*, ushort*))},
    {End::Hist, SIGNAL(currentIndexChanged(int)), End::Camera, SLOT(onCurHistChanneltIndexChanged(int))},
    {End::Hist, SIGNAL(clickedHisDft(bool)), End::Camera, SLOT(onHistDftClicked(bool))},
    {End::Hist, SIGNAL(clickedHisAuto(bool)), End::Camera, SLOT(onHistAutoClicked(bool))},

    {End::Misc, SIGNAL(valueSharpnessChanged(int)), End::Camera, SLOT(onSharpnessValueChanged(int))},
    {End::Misc, SIGNAL(valueDenoiseChanged(int)), End::Camera, SLOT(onDenoiseValueChanged(int))},
    {End::Misc, SIGNAL(clickedMiscDefault()), End::Camera, SLOT(onMiscDftClicked())},
    {End::Misc, SIGNAL(enableLowNoise(int)), End::Camera, SLOT(onEnableLowNoise(int))},
    {End::Misc, SIGNAL(setAntiShutter(int)), End::Camera, SLOT(onSetAntiShutter(int))},
    {End::Misc, SIGNAL(ShutterCbbIndexChanged(int)), End::Camera, SLOT(onShutterCbbIndexChanged(int))},
    {End::Misc, SIGNAL(ToneMappingCbbIndexChanged(int)), End::Camera,
     SLOT(onToneMappingCbbIndexChanged(int))},
    {End::Misc, SIGNAL(DebayerCbbIndexChanged(int)), End::Camera, SLOT(onDebayerCbbIndexChanged(int))},

    {End::Tec, SIGNAL(tecStatusChanged(bool, int)), End::Camera, SLOT(onTecStatusChanged(bool, int))},
    {End::Tec, SIGNAL(tecTempChanged(int)), End::Camera, SLOT(onTecTempChanged(int))},
    {End::Tec, SIGNAL(fanSpeedLevelChanged(int)), End::Camera, SLOT(onFanSpeedLevelChanged(int))},
    {End::Heat, SIGNAL(heatvalchanged(int)), End::Camera, SLOT(onHeatLevelChanged(int))},
    {End::Hist, SIGNAL(histPanelHideStatusChanged(int)), End::Hub, SLOT(onHistPanelHideStatusChanged(int))},

    {End::Dfc, SIGNAL(clickedDfcCapture()), End::Hub, SLOT(onDfcCaptureClicked())},
    {End::Dfc, SIGNAL(dfcStatusChanged(bool)), End::Hub, SLOT(onDfcEnabled(bool))},
    {End::Ffc, SIGNAL(clickedFfcCapture(int)), End::Camera, SLOT(onCaptureFfc(int))},
    {End::Ffc, SIGNAL(ffcStatusChanged(bool)), End::Camera, SLOT(onFfcEnabled(bool))},
    {End::Fpnc, SIGNAL(clickedFpncCapture(int)), End::Camera, SLOT(onCaptureFpnc(int))},
    {End::Fpnc, SIGNAL(fpncStatusChanged(bool)), End::Camera, SLOT(onFpncEnabled(bool))},
    {End::Gain, SIGNAL(clickedGain(int, bool)), End::Camera, SLOT(onGainClicked(int, bool))},
    {End::Sharp, SIGNAL(clickedSharpDft()), End::Camera, SLOT(onSharpDftClicked())},
    {End::Sharp, SIGNAL(valueSharpChanged(int)), End::Camera, SLOT(onSharpValueChanged(int))},

    {End::Af, SIGNAL(clickedAfMode(int)), End::Camera, SLOT(onAfModeChanged(int))},
    {End::Af, SIGNAL(valuePositionChanged(int)), End::Camera, SLOT(onAfPositionChanged(int))},
    {End::Af, SIGNAL(valueZoomChanged(int)), End::Camera, SLOT(onZoomChanged(int))},
    {End::Af, SIGNAL(sliderPressed()), End::Camera, SLOT(onSliderPressed())},
    {End::Af, SIGNAL(sliderReleased()), End::Camera, SLOT(onSliderReleased())},
    {End::Af, SIGNAL(afPanelHideStatusChanged(int)), End::Camera, SLOT(onPanelHideStatusChanged(int))},

    {End::Bps, SIGNAL(clickedBpsDft()), End::Camera, SLOT(onBpsDftClicked())},
    {End::Bps, SIGNAL(valueBpsChanged(int)), End::Camera, SLOT(onBpsValueChanged(int))},
    {End::Bps, SIGNAL(sliderPressed()), End::Camera, SLOT(onSliderPressed())},
    {End::Bps, SIGNAL(sliderReleased()), End::Camera, SLOT(onSliderReleased())},
    {End::HBinning, SIGNAL(curHBinningChanged(int, int)), End::Camera, SLOT(onHBinningChanged(int, int))},
    {End::Light, SIGNAL(valueLightChanged(int)), End::Camera, SLOT(onLightValueChanged(int))},
    {End::Light, SIGNAL(sliderPressed()), End::Camera, SLOT(onSliderPressed())},
    {End::Light, SIGNAL(sliderReleased()), End::Camera, SLOT(onSliderReleased())},

    {End::Hub, SIGNAL(eventTrigger(eTriggerType)), End::Camera, SLOT(onEventTrigger(eTriggerType))},
    {End::Hub, SIGNAL(platformPosChanged(int, int)), End::Camera, SLOT(onPlatformPosChanged(int, int))},
    {End::Hub, SIGNAL(realtimeEnable(bool)), End::Camera, SLOT(onRealtimeEnable(bool))},
};

// Whether the class declares the signal of a SIGNAL() text. Some camera signals exist on the USB
// camera only; their rows are left out for the other kinds.
// The fault of a row one of whose ends does not exist.
const QLatin1String kNoEnd(": no object at one end");

bool hasSignal(const QMetaObject* m, const char* signal) {
    return m->indexOfSignal(QMetaObject::normalizedSignature(signal + 1).constData()) >= 0;
}
bool hasSignal(const QObject* o, const char* signal) {
    return hasSignal(o->metaObject(), signal);
}

// The method of a SLOT() or SIGNAL() text on the class, or -1. Qt writes "unsigned short" and
// "ushort" apart: a row must spell a type as the declaration does.
int methodIndex(const QMetaObject* m, const char* method) {
    const QByteArray sig = QMetaObject::normalizedSignature(method + 1);
    return method[0] - '0' == QSIGNAL_CODE ? m->indexOfSignal(sig.constData())
                                           : m->indexOfMethod(sig.constData());
}

} // namespace

QStringList ObCtrlPanel::wiringFaults(const QList<const QMetaObject*>& cameraClasses) const {
    QStringList faults;
    auto classesOf = [&](End e) {
        if (e == End::Camera) return cameraClasses;
        const QObject* o = wireEnd(static_cast<int>(e));
        return o ? QList<const QMetaObject*>{o->metaObject()} : QList<const QMetaObject*>{};
    };
    for (const WireRow& row : kWiring) {
        const QString name = QString("%1 -> %2").arg(row.signal + 1, row.method + 1);
        const QList<const QMetaObject*> senders = classesOf(row.sender);
        const QList<const QMetaObject*> receivers = classesOf(row.receiver);
        if (senders.isEmpty() || receivers.isEmpty()) {
            faults << name + kNoEnd;
            continue;
        }
        // A camera signal may be one kind's own; the other ends must all have theirs.
        bool sent = false;
        for (const QMetaObject* m : senders) sent = sent || hasSignal(m, row.signal);
        if (!sent) faults << name + ": no such signal";
        for (const QMetaObject* m : receivers)
            if (methodIndex(m, row.method) < 0)
                faults << name + QString(": %1 has no such method").arg(m->className());
        if (!QMetaObject::checkConnectArgs(QMetaObject::normalizedSignature(row.signal + 1).constData(),
                                           QMetaObject::normalizedSignature(row.method + 1).constData()))
            faults << name + ": the arguments do not match";
    }
    return faults;
}

QObject* ObCtrlPanel::wireEnd(int end) const {
    switch (static_cast<End>(end)) {
    case End::Camera:
        return m_pCamera.get();
    case End::Hub:
        return const_cast<ObCtrlPanel*>(this);
    case End::MainWindow:
        return ObHubHost::instance().multiTriggerReceiver();
    case End::Capture:
        return m_pCapturePanel;
    case End::Exp:
        return m_pExpPanel;
    case End::WB:
        return m_pWBPanel;
    case End::Chroma:
        return m_pChromaPanel;
    case End::Misc:
        return m_pMiscPanel;
    case End::BB:
        return m_pBBPanel;
    case End::BlackLevel:
        return m_pBlackLevelPanel;
    case End::Color:
        return m_pColorPanel;
    case End::Power:
        return m_pPowerPanel;
    case End::Frame:
        return m_pFramePanel;
    case End::Sample:
        return m_pSamplePanel;
    case End::Bitdepth:
        return m_pBitdepthPanel;
    case End::Flip:
        return m_pFlipPanel;
    case End::Hist:
        return m_pHistPanel;
    case End::Tec:
        return m_pTecPanel;
    case End::Heat:
        return m_pHeatPanel;
    case End::Dfc:
        return m_pDfcPanel;
    case End::Ffc:
        return m_pFfcPanel;
    case End::Fpnc:
        return m_pFpncPanel;
    case End::Gain:
        return m_pGainPanel;
    case End::Sharp:
        return m_pSharpPanel;
    case End::Af:
        return m_pAfPanel;
    case End::Bps:
        return m_pBpsPanel;
    case End::HBinning:
        return m_pHBinningPanel;
    case End::Light:
        return m_pLightPanel;
    }
    return nullptr;
}

void ObCtrlPanel::connectSignals() {
    disConnectSignals();
    if (!m_pCamera) return;
    // A row that cannot resolve against any camera kind would be skipped without a word below.
    static const QStringList faults = wiringFaults(
        {&ObUCamera::staticMetaObject, &ObNCamera::staticMetaObject, &ObSCamera::staticMetaObject});
    // An end the host does not provide (no main window) is left out by the loop below, as meant.
    for (const QString& fault : faults)
        if (!fault.endsWith(kNoEnd)) qCritical("ObCtrlPanel: the wiring row %s", qUtf8Printable(fault));
    connect(m_pCamera.get(), &ObCamera::saveDone, this, &ObCtrlPanel::saveDone, Qt::UniqueConnection);
    connect(m_pCamera.get(), &ObCamera::saveFailed, this, &ObCtrlPanel::onQuickSaveFailed,
            Qt::UniqueConnection);
    for (const WireRow& row : kWiring) {
        QObject* sender = wireEnd(static_cast<int>(row.sender));
        QObject* receiver = wireEnd(static_cast<int>(row.receiver));
        if (!sender || !receiver || !hasSignal(sender, row.signal)) continue;
        // Every signal and method of the table exists: a failure here is a misspelt row.
        if (!connect(sender, row.signal, receiver, row.method))
            qCritical("ObCtrlPanel: the wiring row %s -> %s could not be made", row.signal + 1,
                      row.method + 1);
    }
}

void ObCtrlPanel::disConnectSignals() {
    for (const WireRow& row : kWiring) {
        QObject* sender = wireEnd(static_cast<int>(row.sender));
        QObject* receiver = wireEnd(static_cast<int>(row.receiver));
        if (!sender || !receiver || !hasSignal(sender, row.signal)) continue;
        disconnect(sender, row.signal, receiver, row.method);
    }
    if (m_pCamera)
        disconnect(m_pBitdepthPanel->m_pPixelFormatBox, SIGNAL(currentIndexChanged(int)), m_pCamera.get(),
                   SLOT(onSetPixelFormat(int)));
}

// ---------------------------------------------------------------------------------------------------
// Camera events

void ObCtrlPanel::handleEvent(eEvent event, int value) {
    ObCapturePanel* cap = m_pCapturePanel;
    ObExpPanel* exp = m_pExpPanel;
    ObWBPanel* wb = m_pWBPanel;
    switch (event) {
    case EVT_ERROR:
        onCameraError(value);
        break;
    case EVT_WARNING:
        emit warnOccured(static_cast<eWarnings>(value));
        break;
    case EVT_DFC_RESET:
    case EVT_FFC_RESET:
    case EVT_FPNC_RESET:
        onCorrectionReset(event);
        break;
    case EVT_AUTO_EXP:
        exp->setAutoExp(value != 0);
        cap->setAutoExp(value != 0);
        break;
    case EVT_AUTO_EXP_TARGET:
        exp->setTargetValue(value, 0, 0);
        cap->setExpTgtValue(value, 0, 0);
        break;
    case EVT_AUTO_EXP_PANEL:
        exp->setLLC(value != 0);
        break;
    case EVT_EXP_TIME:
        if (m_lastExpTime && *m_lastExpTime == value) break;
        m_lastExpTime = value;
        exp->setExpTimeLabel(static_cast<unsigned>(value));
        cap->setExpTimeLabel(static_cast<unsigned>(value));
        break;
    case EVT_EXP_GAIN:
        exp->setGainLabel(value);
        cap->setExpGainLabel(value);
        break;
    case EVT_AE_GAIN:
        exp->setGainValue(value, 0, 0);
        exp->setGainLabel(value);
        cap->setExpGainValue(value, 0, 0);
        cap->setExpGainLabel(value);
        break;
    case EVT_AE_EXP_TIME:
        showAeExpTime(value);
        break;
    case EVT_AWB:
        wb->setAutoWB(value);
        break;
    case EVT_WB_MODE:
        enableWhiteBalanceMode(value);
        break;
    case EVT_WB_TINT:
        wb->setTintValue(value, 0, 0);
        break;
    case EVT_WB_TEMP:
        wb->setTempValue(value, 0, 0);
        break;
    case EVT_WB_R:
        wb->setWBRValue(value, 0, 0);
        break;
    case EVT_WB_G:
        wb->setWBGValue(value, 0, 0);
        break;
    case EVT_WB_B:
        wb->setWBBValue(value, 0, 0);
        break;
    case EVT_HUE:
        m_pColorPanel->setHueValue(value, 0, 0);
        break;
    case EVT_SATURATION:
        m_pColorPanel->setSatValue(value, 0, 0);
        break;
    case EVT_GAMMA:
        m_pColorPanel->setGammaValue(value, 0, 0);
        break;
    case EVT_CONTRAST:
        m_pColorPanel->setContValue(value, 0, 0);
        break;
    case EVT_BRIGHTNESS:
        m_pColorPanel->setBriValue(value, 0, 0);
        break;
    case EVT_HIST_MODE:
        m_pHistPanel->setHistMode(value);
        break;
    case EVT_HIST_CHANNEL:
        // Channels 0..4 exist (red, green, blue, grey, luminance); others would index past the levels.
        if ((value & 0xff) <= 4) m_pHistPanel->setHistogramChannel(static_cast<unsigned char>(value & 0xff));
        break;
    case EVT_PREVIEW_RES:
        curPreviewResChanged();
        break;
    case EVT_SIZE_KEPT:
        sizeKept();
        break;
    case EVT_POWER_FREQ:
        m_pPowerPanel->setChecked(value, true);
        break;
    case EVT_SUBSAMPLE:
        m_pSamplePanel->setSubSampleMode(value, true);
        break;
    case EVT_SHARPNESS:
        m_pSharpPanel->setSharpnessValue(value, 0, 0);
        m_pMiscPanel->setSharpnessValue(value, 0, 0);
        break;
    case EVT_DENOISE:
        m_pMiscPanel->setDenoiseValue(value, 0, 0);
        break;
    case EVT_DEBAYER:
        m_pMiscPanel->setDebayerIndex(value, false);
        break;
    case EVT_TONE_MAPPING:
        m_pMiscPanel->setTonemappingIndex(value, false);
        break;
    case EVT_SHUTTER:
        m_pMiscPanel->setShutterIndex(value);
        break;
    case EVT_TRIGGER_DONE:
        cap->triggerDone();
        break;
    case EVT_SHOW_PANEL: {
        ObPanel* const panels[] = {cap, exp, wb, m_pColorPanel, m_pMiscPanel};
        if (value >= 0 && value < 5) panels[value]->repaint();
        break;
    }
    case EVT_WAIT:
        // A modal countdown inside the camera's emission would let the camera be closed under it.
        QMetaObject::invokeMethod(
            this, [this, value] { showWait(value); }, Qt::QueuedConnection);
        break;
    case EVT_AF_MODE:
        m_pAfPanel->setAfMode(value);
        if (ObVideoView* view = currentLiveView()) view->hideAuxRect(AUX_FOCUS, value != 1);
        break;
    case EVT_AF_POSITION:
        m_pAfPanel->setAfPosition(value, 0, 0, 0, 0);
        break;
    case EVT_ZOOM:
        m_pAfPanel->setZoom(value, 0, 0);
        break;
    case EVT_BPS:
        m_pBpsPanel->setBpsPosition(value, 0, 0);
        break;
    case EVT_LIGHT_SOURCE:
        m_pLightPanel->setLightPosition(value, 0, 0);
        break;
    default:
        break;
    }
}

void ObCtrlPanel::onCameraError(int value) {
    // A network camera's error ends its stream: the camera closes. A UVC camera that stopped sending
    // pictures stays open: its pictures may come again. A picture that could not be taken closes no
    // camera (a network camera's Snap fails so when its stream restarts in a new size).
    const bool uvcGoesOn = m_pCamera && (value == kErrorCapture ||
                                         (m_pCamera->camType() != CAM_NET && value == kErrorNetStalled));
    if (m_pCamera && m_pCamera->camType() != CAM_USB && !uvcGoesOn) {
        // The camera object is the emitter of this very signal: it is closed and deleted once the
        // emission has returned, and the error shown then.
        QMetaObject::invokeMethod(
            this,
            [this, value] {
                const bool told = m_pCamera && m_pCamera->camType() != CAM_USB && closeForError(value);
                if (!told) emit errorOccured(static_cast<eErrors>(value));
            },
            Qt::QueuedConnection);
        return;
    }
    if (value == kErrorRemoved) {
        // The camera object is the emitter of this very signal: it is closed once the emission has
        // returned. The hot plug may have closed it before.
        QPointer<ObCamera> gone = m_pCamera.get();
        QMetaObject::invokeMethod(
            this,
            [this, gone] {
                if (gone && gone == m_pCamera.get())
                    closeRemovedCamera();
                else
                    reportRemoval();
            },
            Qt::QueuedConnection);
        return;
    }
    emit errorOccured(static_cast<eErrors>(value));
}

void ObCtrlPanel::onCorrectionReset(eEvent event) {
    ObCorrPanel* corr = event == EVT_DFC_RESET   ? static_cast<ObCorrPanel*>(m_pDfcPanel)
                        : event == EVT_FFC_RESET ? static_cast<ObCorrPanel*>(m_pFfcPanel)
                                                 : static_cast<ObCorrPanel*>(m_pFpncPanel);
    corr->setCheckBoxChecked(false);
    corr->setCheckBoxEnabled(false);
    // A dark-frame sum in progress went with the corrector.
    if (event == EVT_DFC_RESET && m_dfcAsked > 0) endDfcSum();
}

void ObCtrlPanel::showAeExpTime(int value) {
    if (!m_pCamera) return;
    const long long t = stepRounded(value);
    if (m_lastExpTime && *m_lastExpTime == t) return;
    m_lastExpTime = t;
    const int pos = m_pCamera->real2Slider(static_cast<long>(t));
    m_pExpPanel->setExpTimeValue(pos, 0, 0);
    m_pExpPanel->setExpTimeLabel(static_cast<unsigned>(t));
    m_pCapturePanel->setExpTimeValue(pos, 0, 0);
    m_pCapturePanel->setExpTimeLabel(static_cast<unsigned>(t));
}

void ObCtrlPanel::enableWhiteBalanceMode(int mode) {
    ObWBPanel* wb = m_pWBPanel;
    if (mode == 0) {
        wb->enableWBB(true);
        wb->enableWBR(true);
        wb->enableBtnDft(true);
        wb->enableBtnPush(false);
    } else if (mode == 1) {
        wb->enableWBB(false);
        wb->enableWBR(false);
        wb->enableBtns(false);
    } else if (mode == 2) {
        wb->enableWBB(false);
        wb->enableWBR(false);
        wb->enableBtnDft(false);
        wb->enableBtnPush(true);
    }
}

ObVideoView* ObCtrlPanel::currentLiveView() const {
    if (!m_pVideoView) return nullptr;
    return ObHubHost::instance().currentView() == m_pVideoView.data() ? m_pVideoView.data() : nullptr;
}

void ObCtrlPanel::curPreviewResChanged() {
    if (!m_pCamera) return;
    const CameraParam& p = m_pCamera->param();
    // The sizes themselves may have changed (a network camera's stream came back in another size).
    m_pCapturePanel->setResolutions(captureResTexts(m_pCamera->resList()));
    if (!m_pCamera->isSameRes())
        m_pCapturePanel->setSnapBoxIndex(static_cast<int>(p[PARAM_SNAP_RES].val), true);
    m_pCapturePanel->setPreviewBoxIndex(static_cast<int>(p[PARAM_PREVIEW_RES].val), true);
    if (!m_pHistPanel->isCollapsed()) m_pCamera->installHistCb(&ObCtrlPanel::histogramCallback, this);
    // A live view behind another tab is sized when it comes to the front (liveViewShown): sizing it
    // now would set the shapes' image bounds, which the view in front uses.
    if (ObVideoView* view = currentLiveView()) fitLiveView(view);
}

void ObCtrlPanel::sizeKept() {
    if (!m_pCamera) return;
    const CameraParam& p = m_pCamera->param();
    m_pCapturePanel->setPreviewBoxIndex(static_cast<int>(p[PARAM_PREVIEW_RES].val), true);
    if (!m_pCamera->isSameRes())
        m_pCapturePanel->setSnapBoxIndex(static_cast<int>(p[PARAM_SNAP_RES].val), true);
    if (p[PARAM_HBIN_VALUE].flag && p[PARAM_HBIN_METHOD].flag) {
        const QSignalBlocker value(m_pHBinningPanel->valueBox());
        const QSignalBlocker method(m_pHBinningPanel->methodBox());
        m_pHBinningPanel->setHBinning(static_cast<int>(p[PARAM_HBIN_VALUE].val),
                                      static_cast<int>(p[PARAM_HBIN_METHOD].val));
    }
}

void ObCtrlPanel::fitLiveView(ObVideoView* view) {
    if (ObMeasureManager* mm = view->getMManager()) mm->reSetMMager();
    const BitmapInfoHeader& h = m_pCamera->header();
    view->setInitSize(h.biWidth, std::abs(h.biHeight), QImage::Format_RGB888);
    view->fitWindow();
    ObHubHost::instance().updateStatusBar();
    onAuxRectChanged();
}

// The canvas drops every frame of another size than its own: a size change missed while the view was
// behind another tab would leave its last picture standing.
void ObCtrlPanel::liveViewShown() {
    ObVideoView* view = currentLiveView();
    if (!m_pCamera || !view) return;
    const BitmapInfoHeader& h = m_pCamera->header();
    const QSize frame(h.biWidth, std::abs(h.biHeight));
    if (frame.isEmpty() || view->getCanvSize() == frame) return;
    fitLiveView(view);
}

void ObCtrlPanel::onShowVideoInfo() {
    if (!m_pCamera || !currentLiveView()) return;
    emit notifyFpsInfo(m_pCamera->fpsInfo());
    emit notifyTempInfo(m_pCamera->tempInfo(true));
    emit notifyRecordInfo(m_pCamera->recordInfo());
    emit notifyAutoCapInfo(m_pCamera->autoCapInfo());
}

void ObCtrlPanel::closeView(eViewType type) {
    if (type == eVideoView) {
        closeDevice();
        m_pCapturePanel->clearComBox();
    } else if (type == eProView) {
        ObHubHost::instance().resetAdvStatus(m_pCamera != nullptr);
    }
}

void ObCtrlPanel::onAuxRectChanged() {
    if (!m_pCamera || !m_pVideoView) return;
    ObVideoView* view = m_pVideoView.data();
    QRect bb, ae, wb;
    m_pCamera->getRects(bb, ae, wb);
    const QRect af = m_pCamera->getAfRect();
    view->setAuxRect(AUX_AE, ae);
    view->setAuxRect(AUX_WB, wb);
    view->setAuxRect(AUX_BB, bb);
    view->setAuxRect(AUX_FOCUS, af);

    bool aeHidden;
    if (m_bTriggerCam)
        aeHidden = m_pCapturePanel->isCollapsed() || m_pCapturePanel->isTriggerMode() ||
                   !m_pCapturePanel->isAutoExp();
    else
        aeHidden = !m_pCamera->isAERoiSupp() || m_pExpPanel->isCollapsed() || !m_pExpPanel->isAutoExp();
    view->hideAuxRect(AUX_AE, aeHidden);
    const bool wbShown = m_pCamera->isWBSupp() && m_pCamera->isWBRoiSupp() && !m_pWBPanel->isCollapsed() &&
                         m_pWBPanel->isRoi();
    view->hideAuxRect(AUX_WB, !wbShown);
    view->hideAuxRect(AUX_BB, m_pBBPanel->isCollapsed());
    // The focus panel has no focus area of its own: its rectangle follows the focus mode (event 40).
    view->hideAuxRect(AUX_FOCUS, true);
}

void ObCtrlPanel::notifyEvent(unsigned int event, unsigned int value) {
    if (event == 1) {
        onEventEnum();
        return;
    }
    if (m_pCamera && m_pCamera->camType() == CAM_NET) emit m_pCamera->eventOccurred(event, value);
}

void ObCtrlPanel::onMovePlatform(int, int dx, int dy) {
    const double res = ObHubHost::instance().curCalibrationResolution();
    emit platformPosChanged(static_cast<int>(dx * 1.25 * res / 1e6), static_cast<int>(dy * 1.25 * res / 1e6));
}

void ObCtrlPanel::onInitFinished(bool ok) {
    if (!m_pXYPanel) return;
    m_pXYPanel->enableXY(ok);
    m_pXYPanel->setVisible(ok);
}

void ObCtrlPanel::onProcess(eAdvMode mode) {
    if (m_pCamera && (mode == 0 || mode == 1)) m_pCamera->doProcess(mode);
}

void ObCtrlPanel::onValueWheel(int delta) {
    if (!m_pCamera || delta == 0 || !m_vecShowPanels.contains(m_pAfPanel)) return;
    const QSlider* zoom = m_pAfPanel->zoomSlider();
    if (zoom->isHidden() || !zoom->isEnabled() || zoom->minimum() >= zoom->maximum()) return;
    m_pAfPanel->setZoomWheel(delta);
}

void ObCtrlPanel::onLevelChanged(ushort* low, ushort* high) {
    if (low && high) m_pHistPanel->setLevel(low, high);
}

void ObCtrlPanel::onafFeedback(int state) {
    static const QString texts[6] = {
        QString(),      text("ids_affocused"), text("ids_affocusing"), text("ids_afdefocus"),
        text("ids_up"), text("ids_down")};
    if (state < 0 || state > 5 || !m_pVideoView) return;
    m_pVideoView->setAuxRectInfo(AUX_FOCUS, texts[state]);
}

void ObCtrlPanel::onHFlipClicked(bool) {
    if (ObVideoView* view = currentLiveView()) {
        if (ObMeasureManager* mm = view->getMManager()) mm->hFlip();
    }
}

void ObCtrlPanel::onVFlipClicked(bool) {
    if (ObVideoView* view = currentLiveView()) {
        if (ObMeasureManager* mm = view->getMManager()) mm->vFlip();
    }
}

void ObCtrlPanel::onShowWatermark(const QString& watermark) {
    if (ObVideoView* view = currentLiveView()) view->setWatermark(watermark);
}

// ---------------------------------------------------------------------------------------------------
// Ranges and lists

namespace {

// A value moved from one bit depth to another (left for a deeper one, right for a shallower one).
int rescale(int value, int from, int to) {
    if (to > from) return value << (to - from);
    if (to < from) return value >> (from - to);
    return value;
}

// Bit depths outside 1..16 are not pixel depths; they are held to that span so that no shift is
// negative or wider than an int.
int boundDepth(int bits) {
    return qBound(1, bits, 16);
}

} // namespace

void ObCtrlPanel::UpdateBlackBalanceRange(int bitDepth, int selection, bool byPixelFormat) {
    const int r = boundDepth(selection > 0 ? bitDepth : 8);
    ObBBPanel* bb = m_pBBPanel;
    const int gray = bb->GetBBGraySliderVal();
    const int red = bb->GetBBRedSliderVal();
    const int green = bb->GetBBGreenSliderVal();
    const int blue = bb->GetBBBlueSliderVal();
    const int top = (1 << r) - 1;
    {
        const QSignalBlocker block(bb);
        bb->SetBBGraySlideRangde(0, top);
        bb->SetBBRedSlideRangde(0, top);
        bb->SetBBBlueSlideRangde(0, top);
        bb->SetBBGreenSlideRangde(0, top);
    }
    // The values are moved from the depth they were set in to the new one: a second report of the
    // same depth leaves them where they are.
    const int to = byPixelFormat ? boundDepth(bitDepth) : r;
    const int from = m_bbDepth;
    m_bbDepth = to;
    if (from == to) return;
    bb->SetBBGraySliderVal(rescale(gray, from, to));
    bb->SetBBRedSliderVal(rescale(red, from, to));
    bb->SetBBGreenSliderVal(rescale(green, from, to));
    bb->SetBBBlueSliderVal(rescale(blue, from, to));
}

void ObCtrlPanel::UpdateBlackLevelRange(int bitDepth, int selection, bool byPixelFormat) {
    const int r = boundDepth(selection > 0 ? bitDepth : 8);
    QSlider* slider = m_pBlackLevelPanel->m_pLevelSlider;
    const int value = slider->value();
    switch (r) {
    case 8:
    case 10:
    case 11:
    case 12:
    case 14:
    case 16: {
        const int top = 31 << (r - 8);
        slider->setRange(0, top);
        m_pBlackLevelPanel->m_pMaxLabel->setText(QString::number(top));
        break;
    }
    default:
        break;
    }
    const int to = byPixelFormat ? boundDepth(bitDepth) : r;
    const int from = m_blDepth;
    m_blDepth = to;
    slider->setValue(rescale(value, from, to));
}

void ObCtrlPanel::UpdateFormatContent(int, int selection, bool) {
    m_pCapturePanel->clearFormatComBox();
    m_pCapturePanel->appendFormat("RGB24");
    if (selection != 0) {
        m_pCapturePanel->appendFormat("RGB48");
        m_pCapturePanel->setFormatBoxIndex(1);
    } else {
        m_pCapturePanel->setFormatBoxIndex(0);
    }
}

void ObCtrlPanel::UpdateFrameRange(int minimum, int maximum, int current) {
    QSlider* slider = m_pFramePanel->m_pPreciseSlider;
    slider->setRange(minimum, maximum);
    slider->setTickInterval(1);
    connect(slider, &QSlider::valueChanged, this, &ObCtrlPanel::OnPFRValueChange, Qt::UniqueConnection);
    if (m_pCamera)
        connect(slider, &QSlider::valueChanged, m_pCamera.get(), &ObCamera::onPFRValueChange,
                Qt::UniqueConnection);
    slider->setValue(qMin(current, maximum));
    m_pFramePanel->m_pPreciseRangeLabel->setText(
        QString("[%1,%2]").arg(minimum / 10.0, 0, 'f', 1).arg(maximum / 10.0, 0, 'f', 1));
}

void ObCtrlPanel::OnPFRValueChange(int value) {
    m_pFramePanel->m_pPreciseValueLabel->setText(QString::number(value / 10.0, 'g', 6));
}

void ObCtrlPanel::UpdatePixelFormatList(const char* name) {
    m_pBitdepthPanel->m_pPixelFormatBox->addItem(QString::fromUtf8(name ? name : ""));
}

void ObCtrlPanel::OnsetPrePixelFormat(int index) {
    QComboBox* box = m_pBitdepthPanel->m_pPixelFormatBox;
    if (!m_pCamera) return;
    // The preselection is the camera's own state: only the user's later choices go back to it.
    disconnect(box, SIGNAL(currentIndexChanged(int)), m_pCamera.get(), SLOT(onSetPixelFormat(int)));
    box->setCurrentIndex(index);
    connect(box, SIGNAL(currentIndexChanged(int)), m_pCamera.get(), SLOT(onSetPixelFormat(int)));
}

void ObCtrlPanel::onDefBlackBalance(bool) {
    if (m_bGrayBB) {
        m_pBBPanel->SetBBGraySliderVal(0);
    } else {
        m_pBBPanel->SetBBRedSliderVal(0);
        m_pBBPanel->SetBBGreenSliderVal(0);
        m_pBBPanel->SetBBBlueSliderVal(0);
    }
}

void ObCtrlPanel::onSetBlackBalanceValue(ushort* values) {
    if (!values) return;
    const QSignalBlocker block(m_pBBPanel);
    if (m_bGrayBB) {
        m_pBBPanel->SetBBGraySliderVal(values[0]);
    } else {
        m_pBBPanel->SetBBRedSliderVal(values[0]);
        m_pBBPanel->SetBBGreenSliderVal(values[1]);
        m_pBBPanel->SetBBBlueSliderVal(values[2]);
    }
}

void ObCtrlPanel::onBlackBlanceValueChanged(int value) {
    m_pBlackLevelPanel->m_pValueLabel->setText(QString::number(value));
}

// ---------------------------------------------------------------------------------------------------
// Exposure time

long long ObCtrlPanel::roundExpTime(long long time, long long step, long long minimum, long long upper) {
    if (step <= 0) return time;
    long long t = time + static_cast<long long>(step * 0.5);
    t -= t % step;
    if (t < minimum) t += step;
    if (t > upper) t -= step;
    return t;
}

long long ObCtrlPanel::expTimeUpper() const {
    if (!m_pCamera) return 0;
    const CameraParam& p = m_pCamera->param();
    return p[PARAM_TRIGGER_EXP].flag ? 5000000LL : p[PARAM_EXP_TIME].max;
}

long long ObCtrlPanel::stepRounded(long long time) const {
    if (!m_pCamera) return time;
    const int kind = m_pCamera->camType();
    if (kind != CAM_USB && kind != CAM_NET) return time;
    return roundExpTime(time, m_expTimeStep, m_pCamera->param()[PARAM_EXP_TIME].min, expTimeUpper());
}

void ObCtrlPanel::applyExpTime(long long time) {
    if (!m_pCamera) return;
    const int pos = m_pCamera->real2Slider(static_cast<long>(time));
    m_pExpPanel->setExpTimeValue(pos, 0, 0);
    m_pCapturePanel->setExpTimeValue(pos, 0, 0);
    m_pCamera->onExpTimeValueChanged(static_cast<int>(time));
}

void ObCtrlPanel::onExpTimeStepChanged(float milliseconds) {
    if (!m_pCamera) return;
    const int kind = m_pCamera->camType();
    if (kind >= CAM_UVC && kind <= CAM_UVC_ROLL_ZOOM) return;
    m_expTimeStep = qMax(1LL, static_cast<long long>(milliseconds * 1000));
    updateExpTimeStep();
}

void ObCtrlPanel::updateExpTimeStep() {
    if (!m_pCamera) return;
    applyExpTime(stepRounded(m_pCamera->param()[PARAM_EXP_TIME].val));
}

void ObCtrlPanel::onSliderExpTimeChanged(int position) {
    if (!m_pCamera) return;
    m_pCamera->onExpTimeValueChanged(static_cast<int>(stepRounded(m_pCamera->slider2Real(position))));
}

void ObCtrlPanel::onSliderExpTimeReleased() {
    updateExpTimeStep();
}

void ObCtrlPanel::onValueExpTimeEdit() {
    if (!m_pCamera) return;
    const CameraParam& p = m_pCamera->param();
    const int kind = m_pCamera->camType();
    ObExpTimeEditDialog dialog(p[PARAM_EXP_TIME].val, p[PARAM_EXP_TIME].min, expTimeUpper(),
                               camKindExpInMs(kind), this);
    // The dialog runs an event loop: the camera may be gone when it returns.
    if (dialog.exec() != QDialog::Accepted || !m_pCamera) return;
    applyExpTime(stepRounded(dialog.resultTime()));
}

void ObCtrlPanel::showWait(int seconds) {
    ObTimerDialog dialog(nullptr);
    dialog.startTimer(seconds);
    dialog.exec();
}

void ObCtrlPanel::onExpDftClicked(bool) {
    if (!m_pCamera) return;
    const CameraParam& d = m_pCamera->refParam();
    m_pExpPanel->setTargetValue(static_cast<int>(d[PARAM_AUTO_EXP_TARGET].val), 0, 0);
    if (!m_pExpPanel->isAutoExp()) {
        const long long t = stepRounded(d[PARAM_EXP_TIME].val);
        m_pExpPanel->setExpTimeValue(m_pCamera->real2Slider(static_cast<long>(t)), 0, 0);
        m_pCamera->onExpTimeValueChanged(static_cast<int>(t));
        m_pExpPanel->setGainValue(static_cast<int>(d[PARAM_EXP_GAIN].val), 0, 0);
    }
    m_pExpPanel->repaint();
}

void ObCtrlPanel::onAutoExpStateChanged(int state) {
    if (!m_pCamera) return;
    const CameraParam& p = m_pCamera->param();
    auto sup = [&p](int i) { return p[i].flag != 0; };
    const bool a = state != 0;
    m_pExpPanel->enableLLC(sup(PARAM_EXP_COMP) && a);
    m_pExpPanel->enableTarget(sup(PARAM_AUTO_EXP_TARGET) && a);
    m_pExpPanel->enableExpTime(sup(PARAM_EXP_TIME) && !a);
    m_pExpPanel->enableGain(sup(PARAM_EXP_GAIN)); // the panel folds in the box's state
    m_pCapturePanel->enableUI(6, sup(PARAM_AUTO_EXP_TARGET) && a);
    m_pCapturePanel->enableUI(7, sup(PARAM_EXP_TIME) && !a);
    m_pCapturePanel->enableUI(8, sup(PARAM_EXP_GAIN) && !a);
    m_pPowerPanel->setEnable(sup(PARAM_POWER_FREQ));
}

// ---------------------------------------------------------------------------------------------------
// Captures, recording, triggers and calibration captures

void ObCtrlPanel::onImageCaptured(QImage image) {
    if (!m_pCamera) return;
    if (image.isNull()) {
        emit errorOccured(static_cast<eErrors>(kErrorCapture));
        return;
    }
    ObHubHost& host = ObHubHost::instance();
    ObImageView* view = host.createImageView(true);
    if (!view) return;
    double r = host.curCalibrationResolution();
    if (ObView* live = host.videoView()) {
        const CameraParam& p = m_pCamera->param();
        if (p[PARAM_PREVIEW_RES].val == p[PARAM_SNAP_RES].val) {
            ObMeasureManager* from = live->getMManager();
            ObMeasureManager* to = view->getMManager();
            if (from && to) {
                QList<ObShape*> shapes;
                from->getShapeList(shapes);
                to->addExifShapes(shapes);
            }
        } else {
            const double preview =
                m_pCamera->getResolutionRatio(static_cast<unsigned>(p[PARAM_PREVIEW_RES].val));
            const double snap = m_pCamera->getResolutionRatio(static_cast<unsigned>(p[PARAM_SNAP_RES].val));
            // A ratio of 0 would make the calibration infinite: the resolution then stays.
            if (preview != 0) r = r * snap / preview;
        }
        view->setWatermark(live->getWatermark());
    }
    // The new snapshot is shown at once: its tab becomes the current one.
    host.addViewTab(view, QString(), image.width(), image.height(), r, true, image.format());
    view->present(image);
}

void ObCtrlPanel::onImageAutoCaptured(QImage image) {
    if (!m_pCamera) return;
    ObHubHost& host = ObHubHost::instance();
    if (image.isNull()) {
        if (m_pCamera->isAutoCapture()) {
            m_pCapturePanel->setAutoCapStatus(false);
            emit autoCaptureFinished();
        }
        return;
    }
    const QString path = host.getCaptureName();
    if (path.isEmpty()) return;
    // FITS takes the image as it stands (16 bits per channel stay 16), without the watermark.
    if (QFileInfo(path).suffix().compare(QLatin1String("fits"), Qt::CaseInsensitive) != 0) {
        ObView* live = host.videoView();
        if (live && host.currentView() == live)
            ObExiv2Manager::sharedInstance()->burnWatermark(live->getWatermark(), image);
    }
    if (saveImageFile(image, path)) return;
    // The image was captured; its file could not be written (and nothing of it is left). The user says
    // whether the run goes on; asked once at a time, and not from inside the camera's frame hand-off.
    // Until then the run takes no image and does not end, so that the answer is about the run as it
    // stands.
    const QString failed = hubNotSavedText(path);
    host.showStatusMessage(failed);
    m_pCamera->holdAutoCapture(true);
    if (m_bAskingCaptureFail) return;
    m_bAskingCaptureFail = true;
    QTimer::singleShot(0, this, [this, failed] { askCaptureFail(failed); });
}

void ObCtrlPanel::askCaptureFail(const QString& failed) {
    const unsigned answer = ObHubHost::instance().runMessageBox(
        failed, ObMessageBox::Continue | ObMessageBox::Stop, ObMessageBox::Stop);
    m_bAskingCaptureFail = false;
    if (!m_pCamera) return;
    if (answer == ObMessageBox::Continue) {
        m_pCamera->holdAutoCapture(false);
        return;
    }
    // Stopped as a run that ends by itself: the main window's time-lapse action takes its stop path.
    if (m_pCamera->isAutoCapture()) {
        m_pCapturePanel->setAutoCapStatus(false);
        emit autoCaptureFinished();
    }
}

void ObCtrlPanel::onQuickSaveFailed(const QString& path) {
    ObHubHost::instance().showStatusMessage(hubNotSavedText(path));
}

void ObCtrlPanel::onQuickSaveImage() {
    if (!m_pCamera) return;
    if (!m_pCamera->isProcessing()) {
        m_pCamera->enableQuickSave(true);
        return;
    }
    ObHubHost& host = ObHubHost::instance();
    ObView* live = host.videoView();
    if (!live || host.currentView() != live) return;
    // The job takes the live frames: a view that wrote nothing gives no path, and the user is told.
    const QString saved = live->saveImage(true, host.measureWithLayer());
    if (saved.isEmpty()) {
        emit errorOccured(static_cast<eErrors>(kErrorCapture));
        return;
    }
    host.showStatusMessage(saved);
}

void ObCtrlPanel::onStartedRecVideo(int error) {
    // A file that could not be written is told by that cause, as at a recording's end.
    if (error == kErrorRecordEmptyWrite) {
        emit errorOccured(static_cast<eErrors>(error));
        return;
    }
    if (error != 0) {
        emit errorOccured(static_cast<eErrors>(5));
        return;
    }
    m_pCapturePanel->setRecordState(true);
    m_pCapturePanel->previewBox()->setEnabled(false);
    m_pFramePanel->setEnable(false);
}

void ObCtrlPanel::onStopedRecVideo(int error, QString path) {
    reportRecordEnd(error, path, m_recCut);
}

void ObCtrlPanel::reportRecordEnd(int error, const QString& path, int cut) {
    m_pCapturePanel->setRecordState(false);
    // The Live box and the frame panel come back as the tab in front has them: a recording stopped from
    // another tab leaves them off until the live view is in front again.
    const bool live = currentLiveView() != nullptr;
    m_pCapturePanel->previewBox()->setEnabled(live);
    m_pFramePanel->setEnable(live);
    // A recording that ended without the user's Record tells why and where its file is kept: one that
    // ended well while the camera closed was ended by the close. An empty one tells that nothing was
    // kept; any other end is the recording failure.
    if (error == 0 && cut != 0) {
        if (cut == m_closeError) m_bCutTold = true;
        emit recordingEnded(static_cast<eErrors>(cut), path);
    } else if (error == kErrorRecordWrite || error == kErrorRecordResized) {
        emit recordingEnded(static_cast<eErrors>(error), path);
    } else if (error == kErrorRecordEmpty || error == kErrorRecordEmptyWrite) {
        emit errorOccured(static_cast<eErrors>(error));
    } else if (error != 0) {
        emit errorOccured(static_cast<eErrors>(6));
    } else {
        emit saveDone(path);
    }
}

void ObCtrlPanel::onTrigger(eTriggerType type) {
    if (!m_pCamera) return;
    const CameraParam& p = m_pCamera->param();
    const stParam& t = p[PARAM_TRIGGER_EXP];
    if (!t.flag || t.val == 0) return;
    if (type != TRIGGER_STOP && (t.val < t.min || t.val > t.max)) {
        emit warnOccured(static_cast<eWarnings>(0));
        m_pTriggerPanel->triggerDone();
        return;
    }
    ObCapturePanel* cap = m_pCapturePanel;
    switch (type) {
    case TRIGGER_STOP:
        cap->enableUI(1, true);
        cap->enableUI(3, true);
        cap->enableUI(8, p[PARAM_EXP_GAIN].flag != 0);
        cap->enableTriggerPanel(true, p);
        break;
    case TRIGGER_SINGLE:
    case TRIGGER_SEQUENCE:
    case TRIGGER_LOOP:
        cap->enableUI(1, false);
        cap->enableUI(3, false);
        cap->enableUI(8, false);
        cap->enableTriggerPanel(false, p);
        cap->enableUI(type == TRIGGER_SINGLE ? 11 : type == TRIGGER_SEQUENCE ? 13 : 12, true);
        break;
    default:
        break;
    }
    emit eventTrigger(type);
}

void ObCtrlPanel::onCaptureModeChanged(bool video) {
    for (ObPanel* panel : std::initializer_list<ObPanel*>{m_pDfcPanel, m_pFfcPanel, m_pFpncPanel})
        panel->setEnable(video);
    ObVideoView* live = currentLiveView();
    if (!live) return;
    if (video) {
        live->hideAuxRect(AUX_AE, !(m_pCapturePanel->isAutoExp() && !m_pCapturePanel->isCollapsed()));
        m_pPowerPanel->setEnable(m_pCamera && m_pCamera->param()[PARAM_POWER_FREQ].flag != 0);
    } else {
        live->hideAuxRect(AUX_AE, true);
        m_pPowerPanel->setEnable(false);
    }
}

void ObCtrlPanel::onStartCapture(bool start) {
    if (!m_pCamera) return;
    if (start) m_pExpPanel->setAutoExp(false);
    ObHubHost& host = ObHubHost::instance();
    host.setCapOem(start);
    const int c = m_pCapturePanel->getLightCompTime();
    m_pCamera->setLightStatus(!start || c <= 0);
    m_pCamera->enableAutoCapture(start);
    // The main window ignores the flag while the run goes on: it is cleared once the run has stopped,
    // so that the time-lapse command and its own settings come back.
    if (!start) host.setCapOem(false);
}

void ObCtrlPanel::onDfcCaptureClicked() {
    if (!m_pCamera) return;
    const int frames = m_pDfcPanel->getCurrentNums();
    // A click while a sum runs ends it, and the corrector reports the end before initDfc returns.
    m_bDfcStopping = m_dfcAsked > 0;
    if (m_pCamera->initDfc(frames)) return;
    m_dfcAsked = frames;
    m_dfcDone = 0;
    m_pDfcPanel->setBtnText(text("ids_stop"));
    m_pDfcPanel->setProgressInfo(progressText(0, frames));
}

void ObCtrlPanel::onDfcEnabled(bool on) {
    if (m_pCamera && m_pCamera->dfc()) m_pCamera->dfc()->enableDfc(on);
}

void ObCtrlPanel::onDfcCaptureCallback(int done, int total) {
    if (total != 0) {
        m_dfcDone = done;
        m_pDfcPanel->setProgressInfo(progressText(done, total));
        return;
    }
    // The end stays in view: the frames the dark frame was made of, of those asked for.
    if (m_dfcAsked > 0)
        m_pDfcPanel->setProgressInfo(progressText(m_bDfcStopping ? m_dfcDone : m_dfcAsked, m_dfcAsked));
    else
        m_pDfcPanel->setProgressInfo(" ");
    m_dfcAsked = m_dfcDone = 0;
    m_bDfcStopping = false;
    m_pDfcPanel->setBtnText(text("ids_capture"));
    m_pDfcPanel->setCheckBoxEnabled(m_pCamera && m_pCamera->dfc() && m_pCamera->dfc()->isDfcReady());
}

QString ObCtrlPanel::progressText(int done, int total) {
    return QString::asprintf("%u / %u", static_cast<unsigned>(done), static_cast<unsigned>(total));
}

namespace {
void correctionProgress(ObCorrPanel* panel, int done, int total) {
    if (total <= 0) {
        panel->setCheckBoxEnabled(true);
        // A finished capture stays in view as all the frames asked for; a table loaded or cleared
        // leaves the label empty.
        const int asked = panel->takeAskedFrames();
        panel->setProgressInfo(asked > 0 ? ObCtrlPanel::progressText(asked, asked) : QString());
    } else {
        panel->setProgressInfo(ObCtrlPanel::progressText(done, total));
    }
}
} // namespace

void ObCtrlPanel::onFfcCapture(int done, int total) {
    correctionProgress(m_pFfcPanel, done, total);
}

void ObCtrlPanel::onFpncCapture(int done, int total) {
    correctionProgress(m_pFpncPanel, done, total);
}

void ObCtrlPanel::setIOControlParams(const IOParam& params) {
    if (m_pCamera) m_pCamera->setIOControl(params);
}

void ObCtrlPanel::resetTriggerCounter() {
    if (m_pCamera) m_pCamera->resetCounter();
}

QString ObCtrlPanel::triggerTimeText(unsigned long long us) {
    unsigned min = 0, sec = 0, ms = 0, usec = 0;
    formatTime(us, min, sec, ms, usec);
    QString out;
    if (min) out += QString::number(min) + "m";
    if (sec) out += QString::number(sec) + "s";
    if (ms) out += QString::number(ms) + "ms";
    if (usec) out += QString::number(usec) + text("ids_us");
    return out;
}

void ObCtrlPanel::getTriggerTimeString(QString& minimum, QString& maximum) {
    if (!m_pCamera) return;
    const stParam& t = m_pCamera->param()[PARAM_TRIGGER_EXP];
    minimum += triggerTimeText(static_cast<unsigned long long>(qMax(0LL, static_cast<long long>(t.min))));
    maximum += triggerTimeText(static_cast<unsigned long long>(qMax(0LL, static_cast<long long>(t.max))));
}

// ---------------------------------------------------------------------------------------------------
// Configuration export

QString ObCtrlPanel::exportAddressText(quint64 address) {
    return QString("0x%1").arg(address, 8, 16, QChar('0')).toUpper();
}

QString ObCtrlPanel::exportFileName(const QString& name, const QString& selectedFilter) {
    if (selectedFilter.contains("*.ini")) {
        if (!name.endsWith(".ini", Qt::CaseInsensitive)) return name + ".ini";
    } else if (selectedFilter.contains("*.json")) {
        if (!name.endsWith(".json", Qt::CaseInsensitive)) return name + ".json";
    }
    return name;
}

void ObCtrlPanel::onRightClicked(QPoint pos, OBCamList entry) {
    if (!m_pCamera || m_curKind != CAM_USB || entry.kind != CAM_USB) return;
    if (entry.index < 0 || entry.index >= m_usbCount) return;
    const OrbcamDeviceV2& dev = m_usbDevices[entry.index];
    if (!sameField(dev.displayname, m_curUsbDevice.displayname, sizeof dev.displayname) ||
        !sameField(dev.id, m_curUsbDevice.id, sizeof dev.id))
        return;

    QMenu menu(this);
    QAction* file = menu.addAction(text("ids_exsf"));
    QMenu* sub = menu.addMenu(text("ids_exse"));
    QAction* address = sub->addAction(text("ids_exsa"));
    QAction* place = sub->addAction(text("ids_exs0"));
    connect(file, &QAction::triggered, this, [this] { exportToFile(); });
    connect(address, &QAction::triggered, this, [this] { exportToAddress(); });
    connect(place, &QAction::triggered, this, [this] { exportToDefault(); });
    ObHubHost::instance().execMenu(menu, pos);
}

void ObCtrlPanel::exportToFile() {
    ObHubHost& host = ObHubHost::instance();
    QString selected;
    const QString filter = "INI (*.ini);;JSON (*.json);;" + text("ids_allfiles") + " (*)";
    const QString name = host.getSaveFileName(this, text("IDD_PROMTSAVE.tl"), filter, &selected);
    // The dialog runs an event loop: the camera may be gone when it returns.
    if (name.isEmpty() || !m_pCamera) return;
    // A failed file export is shown like the other two, not passed over as a success.
    if (m_pCamera->exportCfg(exportFileName(name, selected).toUtf8().constData()) < 0)
        host.showExportFailure(this);
}

void ObCtrlPanel::exportToAddress() {
    ObHubHost& host = ObHubHost::instance();
    quint64 address = 0;
    if (!host.getAddress(this, address) || !m_pCamera) return;
    if (m_pCamera->exportCfg(exportAddressText(address).toUtf8().constData()) < 0)
        host.showExportFailure(this);
}

void ObCtrlPanel::exportToDefault() {
    if (!m_pCamera) return;
    if (m_pCamera->exportCfg("*") < 0) ObHubHost::instance().showExportFailure(this);
}
