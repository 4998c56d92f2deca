#include "obctrlpanel.h"

#include "camera/obcamera.h"
#include "camera/oblibloader.h"
#include "panels/obafpanel.h"
#include "panels/obawbpanel.h"
#include "panels/obbbpanel.h"
#include "panels/obbitdepthpanel.h"
#include "panels/obblacklevelpanel.h"
#include "panels/obbpspanel.h"
#include "panels/obcamlistpanel.h"
#include "panels/obchromapanel.h"
#include "panels/obcolorpanel.h"
#include "panels/obdfcpanel.h"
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
#include "panels/obtriggerpanel.h"
#include "panels/obtwbpanel.h"
#include "panels/stage/obxypanel.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"
#include "shell/core/utils.h"
#include "shell/views/obvideoview.h"

#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cstring>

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

constexpr int kErrorPreviewFail = 0;
constexpr int kErrorRemoved = 2;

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

} // namespace

ObCtrlPanel::ObCtrlPanel(QWidget* parent)
    : QWidget(parent), m_usbDevices(kUsbCapacity), m_netDevices(kNetCapacity) {
    qRegisterMetaType<OBCamList>("OBCamList");
    qRegisterMetaType<eErrors>("eErrors");
    qRegisterMetaType<eWarnings>("eWarnings");
    initSubPanels();
    initPanel();
    enablePanels(false);
    std::memset(m_usbDevices.data(), 0, m_usbDevices.size() * sizeof(OrbcamDeviceV2));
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
    m_pCapturePanel->enableUI(1, enable);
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
    if (number != 9 || !m_pCamera) return;
    // Seen when expanded, or collapsed in the side-bar form (which shows the content) and not hidden.
    const bool seen =
        !m_pHistPanel->isCollapsed() || (m_pHistPanel->isSideBar() && !explicitlyHidden(m_pHistPanel));
    if (seen)
        m_pCamera->installHistCb(&ObCtrlPanel::histogramCallback, this);
    else
        m_pCamera->installHistCb(nullptr, nullptr);
}

void ObCtrlPanel::histogramCallback(const float*, const float*, const float*, const float*, void*) {
    // unfinished (APP-PANELS): the histogram panel's curves, handed over to the GUI thread.
}

// ---------------------------------------------------------------------------------------------------
// Enumeration and hot plug

void ObCtrlPanel::enumCamList(bool skipNetwork) {
    enumUCamList();
    if (get__SUPPORT_SCAM()) enumSCamList();
    if (get__SUPPORT_NAM() && !skipNetwork) enumNCamList();
    if (m_pCamListPanel->getCamList().isEmpty()) m_pCamListPanel->addCam(text("ids_nodevice"), 0, 0);
}

void ObCtrlPanel::enumUCamList() {
    m_pCamListPanel->clearCamList();
    m_usbCount = 0;
    if (g_lib && g_lib->DllEnumCamera)
        m_usbCount = qBound(0, static_cast<int>(g_lib->DllEnumCamera(m_usbDevices.data())), kUsbCapacity);
    for (int i = 0; i < m_usbCount; ++i)
        m_pCamListPanel->addCam(fieldText(m_usbDevices[i].displayname, sizeof m_usbDevices[i].displayname), 1,
                                i);
}

void ObCtrlPanel::enumSCamList() {
    ObUvcDeviceList* list = ObUvcDeviceList::instance();
    m_uvcDevices = list->enumSCMOSDevice();
    for (int i = 0; i < m_uvcDevices.size(); ++i) m_pCamListPanel->addCam(m_uvcDevices[i].name, 3, i);
    // Exactly one connection, however often the list is enumerated.
    disconnect(list, &ObUvcDeviceList::scmosHotPlug, this, &ObCtrlPanel::onEventHotPlug);
    connect(list, &ObUvcDeviceList::scmosHotPlug, this, &ObCtrlPanel::onEventHotPlug);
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
    if (list.size() == 1 && list.first().kind == 0) m_pCamListPanel->clearCamList();
    for (int i = 0; i < n; ++i)
        m_pCamListPanel->addCam(fieldText(m_netDevices[i].displayname, sizeof m_netDevices[i].displayname), 2,
                                i);
}

bool ObCtrlPanel::openDevicePresent() const {
    switch (m_curKind) {
    case 1:
        for (int i = 0; i < m_usbCount; ++i) {
            if (sameField(m_usbDevices[i].id, m_curUsbDevice.id, sizeof m_curUsbDevice.id)) return true;
        }
        return false;
    case 2:
        for (int i = 0; i < m_netCount; ++i) {
            if (sameField(m_netDevices[i].id, m_curNetDevice.id, sizeof m_curNetDevice.id)) return true;
        }
        return false;
    case 3:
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
    if (m_pCamera && m_curKind == 2 && !openDevicePresent()) {
        const bool reported = m_bRemovalReported;
        closeDevice();
        if (!reported) emit errorOccured(static_cast<eErrors>(kErrorRemoved));
    }
    enumCamList(false);
}

void ObCtrlPanel::onEventHotPlug(QString) {
    // A camera counts as removed only when its own device id is gone from the new enumeration: a
    // comparison of display names would report a removal when another camera of a similar name went
    // ("Cam1" inside "Cam10"), or when the list merely shrank.
    enumCamList(false);
    if (m_pCamera && !openDevicePresent()) reportRemoval();
}

// ---------------------------------------------------------------------------------------------------
// Opening and closing

void ObCtrlPanel::onCamClicked(OBCamList entry) {
    if (m_pCamera) return;
    ObHubHost& host = ObHubHost::instance();
    switch (entry.kind) {
    case 1:
        if (entry.index < 0 || entry.index >= m_usbCount) return;
        m_curUsbDevice = m_usbDevices[entry.index];
        m_pCamera.reset(host.createUCamera(m_curUsbDevice));
        break;
    case 2:
        if (entry.index < 0 || entry.index >= m_netCount) return;
        m_curNetDevice = m_netDevices[entry.index];
        // unfinished (APP-NETCAM): the network camera object (ObNCamera) made from m_curNetDevice.
        return;
    case 3:
        if (entry.index < 0 || entry.index >= m_uvcDevices.size()) return;
        m_curUvcId = m_uvcDevices[entry.index].id;
        m_curUvcName = m_uvcDevices[entry.index].name;
        // unfinished (APP-UVC): the UVC camera object (ObSCamera) made from the id and the name.
        return;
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
    // The bit depth the camera reports while it opens already sets the two ranges.
    connect(camera, &ObCamera::getBitdepth, this, &ObCtrlPanel::UpdateBlackBalanceRange);
    connect(camera, &ObCamera::getBitdepth, this, &ObCtrlPanel::UpdateBlackLevelRange);

    // A camera streams only when openDevice answers 0: a camera that could not be opened at all
    // answers 1, which must not be taken for an open one.
    if (m_pCamera->openDevice() != 0) {
        closeDevice();
        // The live view never became a tab: nothing else would ever delete it.
        delete view;
        emit errorOccured(static_cast<eErrors>(kErrorPreviewFail));
        return;
    }

    const BitmapInfoHeader& h = m_pCamera->header();
    host.addViewTab(view, m_pCamera->displayName(), h.biWidth, std::abs(h.biHeight),
                    host.curCalibrationResolution(), true, QImage::Format_RGB888);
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
        m_pCamera->closeDevice();
        disConnectSignals();
        m_pCamera.reset();
    }
    m_curKind = 0;
    enablePanels(false);
}

void ObCtrlPanel::reConfigPanels() {
    // unfinished (APP-PANELS): each panel arranged for the open camera's features and values.
    enablePanels(true);
    connectSignals();
}

void ObCtrlPanel::connectSignals() {
    // unfinished (APP-PANELS): the full wiring between the camera and the panels; for now the camera's
    // own reports and the histogram panel's toggles.
    ObCamera* cam = m_pCamera.get();
    connect(cam, &ObCamera::sendEvent, this, &ObCtrlPanel::handleEvent, Qt::UniqueConnection);
    connect(cam, &ObCamera::saveDone, this, &ObCtrlPanel::saveDone, Qt::UniqueConnection);
    connect(this, &ObCtrlPanel::realtimeEnable, cam, &ObCamera::onRealtimeEnable, Qt::UniqueConnection);
    connect(m_pHistPanel, &ObHistPanel::histPanelHideStatusChanged, this,
            &ObCtrlPanel::onHistPanelHideStatusChanged, Qt::UniqueConnection);
}

void ObCtrlPanel::disConnectSignals() {
    // unfinished (APP-PANELS): undoes connectSignals.
    ObCamera* cam = m_pCamera.get();
    cam->disconnect(this);
    disconnect(this, nullptr, cam, nullptr);
    disconnect(m_pHistPanel, &ObHistPanel::histPanelHideStatusChanged, this,
               &ObCtrlPanel::onHistPanelHideStatusChanged);
}

void ObCtrlPanel::handleEvent(eEvent event, int value) {
    // unfinished (APP-PANELS): the events that update the panels.
    if (event == EVT_ERROR) {
        if (m_pCamera && m_pCamera->camType() != 1) closeDevice();
        if (value == kErrorRemoved) {
            // One removal, however many ways it is noticed (the camera's own report, hot plug).
            if (m_bRemovalReported) return;
            m_bRemovalReported = true;
        }
        emit errorOccured(static_cast<eErrors>(value));
    } else if (event == EVT_WARNING) {
        emit warnOccured(static_cast<eWarnings>(value));
    }
}

void ObCtrlPanel::onShowVideoInfo() {
    // unfinished (APP-PANELS): the temperature panel and the trigger-camera texts.
    if (!m_pCamera) return;
    // unfinished (APP-PANELS): the live view follows the camera's frame size through the camera's
    // preview-resolution report; until then this refresh sizes it whenever the frames' size (which
    // the camera keeps in its header) differs from the view's.
    const BitmapInfoHeader& h = m_pCamera->header();
    const QSize frame(h.biWidth, std::abs(h.biHeight));
    if (m_pVideoView && !frame.isEmpty() && m_pVideoView->getCanvSize() != frame) {
        m_pVideoView->setInitSize(frame.width(), frame.height(), QImage::Format_RGB888);
        m_pVideoView->fitWindow();
    }
    emit notifyFpsInfo(m_pCamera->fpsInfo());
    emit notifyRecordInfo(m_pCamera->recordInfo());
    emit notifyAutoCapInfo(m_pCamera->autoCapInfo());
    emit notifyTempInfo(m_pCamera->tempInfo(true));
}

void ObCtrlPanel::closeView(eViewType type) {
    // unfinished (APP-PANELS): the processing views' jobs end with their tabs.
    if (type == eVideoView) closeDevice();
}

void ObCtrlPanel::onAuxRectChanged() {
    // unfinished (APP-PANELS): the live view's white-balance, exposure and black-balance rectangles.
}

void ObCtrlPanel::UpdateBlackBalanceRange(int, int, bool) {
    // unfinished (APP-PANELS): the black-balance sliders' range for the bit depth.
}

void ObCtrlPanel::UpdateBlackLevelRange(int, int, bool) {
    // unfinished (APP-PANELS): the black-level slider's range for the bit depth.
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
    if (!m_pCamera || m_curKind != 1 || entry.kind != 1) return;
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
