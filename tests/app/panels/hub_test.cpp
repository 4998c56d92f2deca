// The control hub: panel set and order, panel status, the camera list and its sources, hot plug,
// opening, closing and the configuration export.
#include "hubsupport.h"

#include "panels/obawbpanel.h"
#include "panels/obcamlistpanel.h"
#include "panels/obcapturepanel.h"
#include "panels/obctrlpanel.h"
#include "panels/obdfcpanel.h"
#include "panels/obexppanel.h"
#include "panels/obffcpanel.h"
#include "panels/obfpncpanel.h"
#include "panels/obhistpanel.h"
#include "panels/oblabel.h"
#include "panels/obtriggerpanel.h"
#include "panels/obtwbpanel.h"
#include "panels/stage/obxypanel.h"
#include "shell/core/maploader.h"
#include "tests/app/support/waitms.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QMap>
#include <QPointer>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

QStringList classNames(const QVector<ObPanel*>& panels) {
    QStringList names;
    for (const ObPanel* p : panels) names << p->metaObject()->className();
    return names;
}

QStringList listNames(const ObCtrlPanel& hub) {
    QStringList names;
    for (const OBCamList& e : hub.camListPanel()->getCamList())
        names << QString("%1:%2:%3").arg(e.kind).arg(e.name).arg(e.index);
    return names;
}

long long storedStatus(const char* key) {
    QSettings s(QString::fromUtf8(get__APP_ORG_NAME()), QString::fromUtf8(get__CFG_NAME()));
    return s.value(QString("PanelStatus/") + key, -100).toLongLong();
}

void storeStatus(const char* key, const QVariant& v) {
    QSettings s(QString::fromUtf8(get__APP_ORG_NAME()), QString::fromUtf8(get__CFG_NAME()));
    s.setValue(QString("PanelStatus/") + key, v);
    s.sync();
}

struct HubTest : ::testing::Test {
    void SetUp() override { clearSettings(); }
    FakeHost host;
    std::unique_ptr<FakeEnumerators> fakes = std::make_unique<FakeEnumerators>();
};

// ---------------------------------------------------------------------------------------------------
// Panel set, order and layout

TEST_F(HubTest, FixedPanelOrderWithAndWithoutStage) {
    const QStringList expected = {
        "ObCamListPanel", "ObNCapturePanel", "ObTriggerPanel",    "ObNExpPanel",     "ObLLExpPanel",
        "ObAfPanel",      "ObTWBPanel",      "ObAWBPanel",        "ObRGBWBPanel",    "ObRGBWBPanel",
        "ObROIWBPanel",   "ObHBinningPanel", "ObBlackLevelPanel", "ObBBPanel",       "ObColorPanel",
        "ObPowerPanel",   "ObBpsPanel",      "ObLightPanel",      "ObFramePanel",    "ObChromaPanel",
        "ObChromaPanel",  "ObFlipPanel",     "ObSamplePanel",     "ObBitdepthPanel", "ObHistPanel",
        "ObDfcPanel",     "ObFfcPanel",      "ObFpncPanel",       "ObGainPanel",     "ObTecPanel",
        "ObHeatPanel",    "ObSharpPanel",    "ObMiscPanel",       "ObMiscPanel"};
    {
        ObCtrlPanel hub(nullptr);
        EXPECT_EQ(classNames(hub.panels()), expected);
        EXPECT_EQ(hub.xyPanel(), nullptr);
        EXPECT_EQ(hub.oemCapturePanel(), nullptr);
    }
    EXPECT_EQ(storedStatus("PanelXYControl"), -100); // no key without the stage

    fakes.reset();
    fakes = std::make_unique<FakeEnumerators>(true);
    ObCtrlPanel hub(nullptr);
    QStringList withStage = expected;
    withStage << "ObXYPanel";
    EXPECT_EQ(classNames(hub.panels()), withStage);
    ASSERT_NE(hub.xyPanel(), nullptr);
    QSignalSpy option(&hub, &ObCtrlPanel::openXYOptionDlg);
    QSignalSpy step(&hub, &ObCtrlPanel::moveStep);
    emit hub.xyPanel()->btnOptionClicked();
    emit hub.xyPanel()->stepMove(1, 2);
    EXPECT_EQ(option.count(), 1);
    ASSERT_EQ(step.count(), 1);
    EXPECT_EQ(step.at(0).at(1).toInt(), 2);
}

// Fresh settings: the list and the capture panel expanded, the rest collapsed; the alternatives not in
// use are hidden and not offered to the side bar.
TEST_F(HubTest, StartStateAndShownPanels) {
    ObCtrlPanel hub(nullptr);
    EXPECT_FALSE(hub.camListPanel()->isCollapsed());
    EXPECT_FALSE(hub.capturePanel()->isCollapsed());
    EXPECT_TRUE(hub.expPanel()->isCollapsed());
    EXPECT_TRUE(hub.histPanel()->isCollapsed());
    EXPECT_FALSE(hub.awbPanel()->isCollapsed()); // an alternative: left expanded
    const QStringList shown = classNames(hub.showPanels());
    EXPECT_FALSE(shown.contains("ObTriggerPanel"));
    EXPECT_FALSE(shown.contains("ObAWBPanel"));
    EXPECT_EQ(shown.count("ObMiscPanel"), 1);
    EXPECT_EQ(hub.showPanels().size(), hub.panels().size() - 8);
}

TEST_F(HubTest, CorrectionPanelsStayEnabledWithoutCamera) {
    ObCtrlPanel hub(nullptr);
    EXPECT_FALSE(hub.expPanel()->groupBox()->isEnabled());
    EXPECT_FALSE(hub.histPanel()->groupBox()->isEnabled());
    for (ObPanel* p : std::initializer_list<ObPanel*>{hub.dfcPanel(), hub.ffcPanel(), hub.fpncPanel()})
        EXPECT_TRUE(p->groupBox()->isEnabled());
    EXPECT_TRUE(hub.camListPanel()->groupBox()->isEnabled());
}

TEST_F(HubTest, ReLayoutRestoresTheFixedOrderAboveTheStretch) {
    ObCtrlPanel hub(nullptr);
    auto* layout = qobject_cast<QVBoxLayout*>(hub.camListPanel()->parentWidget()->layout());
    ASSERT_NE(layout, nullptr);
    // The side bar takes the shown panels out of the column.
    for (ObPanel* p : hub.showPanels()) {
        layout->removeWidget(p);
        p->hide();
    }
    hub.reLayoutPanels();
    ASSERT_EQ(layout->count(), hub.panels().size() + 1);
    for (int i = 0; i < hub.panels().size(); ++i)
        EXPECT_EQ(layout->itemAt(i)->widget(), hub.panels()[i]) << i;
    EXPECT_NE(layout->itemAt(hub.panels().size())->spacerItem(), nullptr);
    for (ObPanel* p : hub.showPanels()) EXPECT_FALSE(p->isHidden());
    EXPECT_TRUE(hub.triggerPanel()->isHidden());
}

// ---------------------------------------------------------------------------------------------------
// Panel status

TEST_F(HubTest, StatusRoundTripWithClampingAndHiddenBits) {
    storeStatus("PanelBb", 9);    // reads as 7: collapsed, hidden, excluded
    storeStatus("PanelFlip", -3); // reads as 0
    storeStatus("PanelColor", 2); // hidden
    storeStatus("PanelGain", 4);  // excluded: hidden too
    storeStatus("PanelCamList", 1);
    {
        ObCtrlPanel hub(nullptr);
        const QStringList shown = classNames(hub.showPanels());
        for (const char* name : {"ObBBPanel", "ObColorPanel", "ObGainPanel"})
            EXPECT_FALSE(shown.contains(name)) << name;
        EXPECT_TRUE(shown.contains("ObFlipPanel"));
        EXPECT_TRUE(hub.camListPanel()->isCollapsed());
    }
    EXPECT_EQ(storedStatus("PanelBb"), 7);
    EXPECT_EQ(storedStatus("PanelFlip"), 0);
    EXPECT_EQ(storedStatus("PanelColor"), 2);
    EXPECT_EQ(storedStatus("PanelGain"), 6);
    EXPECT_EQ(storedStatus("PanelCamList"), 1);
    EXPECT_EQ(storedStatus("PanelCapture"), 0);
    EXPECT_EQ(storedStatus("PanelHist"), 1);
}

// "PanelWb" belongs to whichever white-balance panel is current; it is read back into the first one.
TEST_F(HubTest, WhiteBalanceKeyFollowsTheCurrentPanel) {
    storeStatus("PanelWb", 0);
    ObCtrlPanel hub(nullptr);
    EXPECT_EQ(hub.wbPanel(), static_cast<ObWBPanel*>(hub.twbPanel()));
    EXPECT_FALSE(hub.twbPanel()->isCollapsed());
    hub.twbPanel()->changePanelStatus();
    hub.savePanelsStatus();
    EXPECT_EQ(storedStatus("PanelWb"), 1);
}

// Every panel of a shared title is excluded together; nothing is shown or hidden by it.
TEST_F(HubTest, CamSideStatesExcludeEveryPanelOfATitle) {
    ObCtrlPanel hub(nullptr);
    QList<panelParam> states = hub.getCamSideStates();
    EXPECT_EQ(states.size(), hub.panelTitles().size());
    const QString wbTitle = hub.twbPanel()->title();
    int wb = -1;
    for (int i = 0; i < states.size(); ++i) {
        if (states[i].title == wbTitle) wb = i;
    }
    ASSERT_GE(wb, 0);
    EXPECT_EQ(states[wb].indexList.size(), 5);
    // The last white-balance panel in the order (hidden, expanded) gives the entry its state.
    EXPECT_EQ(states[wb].state, 2);

    const bool twbHidden = hub.twbPanel()->isHidden();
    states[wb].state |= 4;
    hub.setCamSideStates(states);
    for (int i : states[wb].indexList) EXPECT_TRUE(hub.panels()[i]->isExcluded()) << i;
    EXPECT_EQ(hub.twbPanel()->isHidden(), twbHidden);
    EXPECT_EQ(hub.getCamSideStates()[wb].state, 6);
    EXPECT_FALSE(hub.expPanel()->isExcluded());
}

// ---------------------------------------------------------------------------------------------------
// The camera list

TEST_F(HubTest, ListShowsUsbThenUvcThenNetworkWithoutDuplicates) {
    FakeEnumerators::usb() = {{"Cam A", "usb-1"}, {"Cam B", "usb-2"}, {"Cam A", "usb-3"}};
    FakeEnumerators::net() = {{"Net 1", "ip:127.0.0.2"}};
    fakes->uvc->setDevices({{"0547abcd", "Uvc 1"}, {"0547abce", "Cam A"}});
    ObCtrlPanel hub(nullptr);
    // Construction leaves the network cameras out.
    EXPECT_EQ(listNames(hub), QStringList({"1:Cam A:0", "1:Cam B:1", "3:Uvc 1:0", "3:Cam A:1"}));
    hub.enumCamList(false);
    EXPECT_EQ(listNames(hub), QStringList({"1:Cam A:0", "1:Cam B:1", "3:Uvc 1:0", "3:Cam A:1", "2:Net 1:0"}));
}

TEST_F(HubTest, PlaceholderIsInertAndNetworkReplacesIt) {
    ObCtrlPanel hub(nullptr);
    EXPECT_EQ(listNames(hub), QStringList({"0:" + g_ml->value("ids_nodevice") + ":0"}));
    QSignalSpy clicked(hub.camListPanel(), &ObCamListPanel::camClicked);
    for (ObLabel* label : hub.camListPanel()->findChildren<ObLabel*>()) {
        QTest::mouseClick(label, Qt::LeftButton);
        QTest::mouseClick(label, Qt::RightButton);
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(label, &enter);
        EXPECT_TRUE(label->styleSheet().isEmpty());
    }
    EXPECT_EQ(clicked.count(), 0);
    hub.onCamClicked(hub.camListPanel()->getCamList().first());
    EXPECT_EQ(host.cameraCount, 0);

    FakeEnumerators::net() = {{"Net 1", "ip:127.0.0.2"}};
    hub.enumNCamList();
    EXPECT_EQ(listNames(hub), QStringList({"2:Net 1:0"}));
    // A network entry opens its camera.
    hub.onCamClicked(hub.camListPanel()->getCamList().first());
    EXPECT_EQ(host.netCameraCount, 1);
    EXPECT_EQ(host.log.opens, 1);
    EXPECT_EQ(host.tabs, QStringList({"Net 1"}));
}

// Names longer than their fields are read only within the field.
TEST_F(HubTest, OutsideNamesAreReadWithinTheirFields) {
    FakeEnumerators::usb() = {{std::string(80, 'x'), "usb-1"}};
    FakeEnumerators::net() = {{std::string(200, 'n'), "ip:127.0.0.2"}};
    ObCtrlPanel hub(nullptr);
    hub.enumCamList(false);
    const QList<OBCamList> list = hub.camListPanel()->getCamList();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].name, QString(64, 'x'));
    EXPECT_EQ(list[1].name, QString(128, 'n'));
}

// DllEnumCamera fills as many records as there are devices: the list is sized by the count first, so
// more cameras than any fixed array holds are all listed, and nothing is written past the list.
TEST_F(HubTest, EveryUsbCameraIsListedWhateverTheirNumber) {
    std::vector<FakeUsb> many;
    for (int i = 0; i < 200; ++i) many.push_back({"Cam" + std::to_string(i), "usb-" + std::to_string(i)});
    FakeEnumerators::usb() = many;
    ObCtrlPanel hub(nullptr);
    hub.enumCamList(true);
    const QList<OBCamList> list = hub.camListPanel()->getCamList();
    ASSERT_EQ(list.size(), 200);
    EXPECT_EQ(list.back().name, QString("Cam199"));
    FakeEnumerators::usb().clear();
    hub.enumCamList(true);
    ASSERT_EQ(hub.camListPanel()->getCamList().size(), 1);
    EXPECT_EQ(hub.camListPanel()->getCamList().first().kind, 0); // "no device"
}

// A click whose handling rebuilds the list (a modal box or menu lets a queued hot plug through) must
// not delete the label that is still inside its own mouse handler.
TEST_F(HubTest, RebuildFromAClickKeepsTheClickedLabelAlive) {
    FakeEnumerators::usb() = {{"Cam", "usb-1"}};
    ObCtrlPanel hub(nullptr);
    int rebuilt = 0;
    QObject::connect(hub.camListPanel(), &ObCamListPanel::camClicked, [&] {
        hub.enumCamList(true);
        ++rebuilt;
    });
    QPointer<ObLabel> label = hub.camListPanel()->findChildren<ObLabel*>().first();
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(rebuilt, 1);
    EXPECT_FALSE(label.isNull());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(label.isNull());
    EXPECT_EQ(hub.camListPanel()->findChildren<ObLabel*>().size(), 1);
}

TEST_F(HubTest, UvcHotPlugStaysConnectedOnce) {
    ObCtrlPanel hub(nullptr);
    for (int i = 0; i < 3; ++i) hub.enumCamList(true);
    fakes->uvc->setDevices({{"0547abcd", "Uvc 1"}}); // one signal, one re-enumeration
    EXPECT_EQ(listNames(hub), QStringList({"3:Uvc 1:0"}));
    EXPECT_EQ(fakes->uvc->hotPlugReceivers(), 1);
}

// ---------------------------------------------------------------------------------------------------
// Hot plug and removal

struct OpenHubTest : HubTest {
    void checkFailedOpen(int result);
    void open(ObCtrlPanel& hub, const QString& name) {
        for (const OBCamList& e : hub.camListPanel()->getCamList()) {
            if (e.name == name) hub.onCamClicked(e);
        }
        ASSERT_NE(hub.camera(), nullptr);
    }
};

// The level ranges that cameras keep, by name (as a USB camera keeps the range its Auto set in its saved
// settings); a camera not listed never had one: the full range.
QMap<QString, QPair<ushort, ushort>>& keptRanges() {
    static QMap<QString, QPair<ushort, ushort>> ranges;
    return ranges;
}

class LevelCamera : public FakeCamera {
public:
    LevelCamera(FakeCamera::Log* log, QString name) : FakeCamera(log, 0, name), m_name(name) {}
    void levelRange(ushort low[4], ushort high[4]) override {
        const QPair<ushort, ushort> r = keptRanges().value(m_name, qMakePair(ushort(0), ushort(255)));
        std::fill(low, low + 4, r.first);
        std::fill(high, high + 4, r.second);
    }
    // Auto: the camera finds and keeps a range, and tells the histogram (as the USB camera does).
    void onHistAutoClicked(bool) override {
        keptRanges()[m_name] = qMakePair(ushort(30), ushort(200));
        ushort low[4] = {30, 30, 30, 30}, high[4] = {200, 200, 200, 200};
        emit histLevelChanged(low, high);
    }

private:
    QString m_name;
};

// The histogram's level range belongs to the camera: after Auto set 30..200 on one camera that then
// closed, another that never had a range shows the full range and is sent it (not the first one's) at
// the next change of channel; the first camera, opened again, has its own range back.
TEST_F(OpenHubTest, TheLevelRangeIsEachCamerasOwn) {
    keptRanges().clear();
    FakeEnumerators::usb() = {{"RVA05", "usb-5"}, {"RVA01", "usb-1"}};
    QString opening;
    host.makeCamera = [&]() -> ObCamera* { return new LevelCamera(&host.log, opening); };
    ObCtrlPanel hub(nullptr);
    QList<QPair<ushort, ushort>> sent;
    QObject::connect(hub.histPanel(), &ObHistPanel::levelChanged,
                     [&](ushort* low, ushort* high) { sent << qMakePair(low[0], high[2]); });
    const struct {
        const char* name;
        bool autoRange; // the user presses Auto
        ushort low, high;
    } steps[] = {{"RVA05", true, 30, 200}, {"RVA01", false, 0, 255}, {"RVA05", false, 30, 200}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        opening = step.name;
        ASSERT_NO_FATAL_FAILURE(open(hub, step.name));
        if (step.autoRange) emit hub.histPanel()->clickedHisAuto(true);
        sent.clear();
        hub.histPanel()->setHistogramChannel(3); // the channel list's RGB: the levels go to the camera
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].first, step.low);
        EXPECT_EQ(sent[0].second, step.high);
        hub.closeDevice();
    }
}

TEST_F(OpenHubTest, RemovalIsReportedByDeviceIdOnlyAndOnce) {
    FakeEnumerators::usb() = {{"Cam1", "usb-1"}, {"Cam10", "usb-10"}};
    ObCtrlPanel hub(nullptr);
    QSignalSpy errors(&hub, &ObCtrlPanel::errorOccured);
    open(hub, "Cam10");

    // Another camera whose name is inside the open one's goes: nothing to report.
    FakeEnumerators::usb() = {{"Cam10", "usb-10"}};
    hub.onEventHotPlug(QString());
    EXPECT_EQ(errors.count(), 0);

    // The open camera goes: it is closed, and the removal reported once, however often the hot plug
    // arrives.
    FakeEnumerators::usb().clear();
    hub.onEventHotPlug(QString());
    EXPECT_EQ(hub.camera(), nullptr);
    hub.onEventHotPlug(QString());
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toInt(), 2);
    EXPECT_EQ(listNames(hub).size(), 1); // the placeholder
}

// The camera's own report of its removal closes it once the report has returned; the hot plug that
// follows reports nothing more.
TEST_F(OpenHubTest, OwnRemovalReportClosesTheCameraOnce) {
    FakeEnumerators::usb() = {{"Cam", "usb-1"}};
    ObCtrlPanel hub(nullptr);
    QSignalSpy errors(&hub, &ObCtrlPanel::errorOccured);
    open(hub, "Cam");
    emit hub.camera()->sendEvent(EVT_ERROR, 2);
    EXPECT_NE(hub.camera(), nullptr); // not while its own signal is being delivered
    EXPECT_TRUE(QTest::qWaitFor([&] { return hub.camera() == nullptr; }, testsupport::waitMs(30000)));
    FakeEnumerators::usb().clear();
    hub.onEventHotPlug(QString());
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toInt(), 2);
}

// Same display name, another device: the open camera is still there.
TEST_F(OpenHubTest, SameNameOtherDeviceIsNotTheOpenOne) {
    FakeEnumerators::usb() = {{"Cam", "usb-1"}};
    ObCtrlPanel hub(nullptr);
    QSignalSpy errors(&hub, &ObCtrlPanel::errorOccured);
    open(hub, "Cam");
    FakeEnumerators::usb() = {{"Cam", "usb-2"}};
    hub.onEventHotPlug(QString());
    EXPECT_EQ(errors.count(), 1);
    FakeEnumerators::usb() = {{"Cam", "usb-1"}, {"Other", "usb-3"}};
    hub.closeDevice();
    hub.enumCamList(false);
    open(hub, "Cam");
    FakeEnumerators::usb() = {{"Cam", "usb-1"}}; // the list shrank, the open camera stays
    hub.onEventHotPlug(QString());
    EXPECT_EQ(errors.count(), 1);
}

// The camera library calls back on its own thread: the hub handles it on the GUI thread.
TEST_F(HubTest, HotPlugFromAnotherThreadIsQueued) {
    ObCtrlPanel hub(nullptr);
    FakeEnumerators::usb() = {{"Late", "usb-9"}};
    std::thread sdk([&hub] { emit hub.eventHotPlug(QString()); });
    sdk.join();
    EXPECT_EQ(listNames(hub).first().left(2), "0:"); // not yet: queued
    QCoreApplication::processEvents();
    EXPECT_EQ(listNames(hub), QStringList({"1:Late:0"}));
}

// ---------------------------------------------------------------------------------------------------
// Opening and closing

// A negative status, and the 1 of a camera that could not be opened at all, both fail the open.
TEST_F(OpenHubTest, FailedOpenReturnsToNoCameraAndDeletesItsView) {
    for (int result : {-1, 1}) {
        host.log = FakeCamera::Log();
        host.tabs.clear();
        checkFailedOpen(result);
    }
}

void OpenHubTest::checkFailedOpen(int result) {
    SCOPED_TRACE(result);
    FakeEnumerators::usb() = {{"Cam", "usb-1"}};
    host.openResult = result;
    ObCtrlPanel hub(nullptr);
    QSignalSpy errors(&hub, &ObCtrlPanel::errorOccured);
    hub.onCamClicked(hub.camListPanel()->getCamList().first());
    EXPECT_EQ(host.log.opens, 1);
    EXPECT_EQ(host.log.closes, 1);
    EXPECT_EQ(host.log.destroyed, 1);
    EXPECT_EQ(hub.camera(), nullptr);
    EXPECT_EQ(hub.videoInfoTimer(), nullptr);
    EXPECT_TRUE(host.lastView.isNull());
    EXPECT_TRUE(host.tabs.isEmpty());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the busy cursor stayed after a failed open";
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toInt(), 0);
    EXPECT_FALSE(hub.expPanel()->groupBox()->isEnabled());
    EXPECT_EQ(hub.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly).size(), 0);
}

TEST_F(OpenHubTest, OpenShowsTheLiveTabAndIgnoresASecondClick) {
    FakeEnumerators::usb() = {{"Cam", "usb-1"}, {"Two", "usb-2"}};
    ObCtrlPanel hub(nullptr);
    open(hub, "Cam");
    EXPECT_EQ(host.tabs, QStringList({"Cam"}));
    // The window is busy while the camera opens (its live view and panels are set up on the GUI
    // thread), and not after.
    EXPECT_EQ(host.tabCursors, QList<Qt::CursorShape>({Qt::BusyCursor}));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(host.tabSize, QSize(64, 48));
    EXPECT_TRUE(host.tabSelected);
    EXPECT_EQ(host.switches, QStringList({"adv1", "ac1", "cam1"}));
    ASSERT_NE(hub.videoInfoTimer(), nullptr);
    EXPECT_TRUE(hub.videoInfoTimer()->isActive());
    EXPECT_TRUE(hub.expPanel()->groupBox()->isEnabled());

    hub.onCamClicked(hub.camListPanel()->getCamList().at(1));
    EXPECT_EQ(host.cameraCount, 1);

    // Closing the live view closes the camera; then the other one opens.
    host.switches.clear();
    hub.closeView(eVideoView);
    EXPECT_EQ(host.log.closes, 1);
    EXPECT_EQ(host.log.destroyed, 1);
    EXPECT_EQ(hub.camera(), nullptr);
    EXPECT_EQ(hub.videoInfoTimer(), nullptr);
    EXPECT_FALSE(hub.expPanel()->groupBox()->isEnabled());
    EXPECT_EQ(host.switches, QStringList({"adv0", "ac0", "cam0"}));
    hub.onCamClicked(hub.camListPanel()->getCamList().at(1));
    EXPECT_EQ(host.cameraCount, 2);
    EXPECT_EQ(host.tabs.last(), "Two");
}

// The open camera's frames pass through the hub at once, on the thread that emitted them: the pixels
// are valid during the call only.
TEST_F(OpenHubTest, CameraFramesPassThroughDirectly) {
    FakeEnumerators::usb() = {{"Cam", "usb-1"}};
    ObCtrlPanel hub(nullptr);
    open(hub, "Cam");
    unsigned char pixels[4] = {};
    std::vector<std::pair<void*, std::thread::id>> seen;
    QObject::connect(&hub, &ObCtrlPanel::liveFrame,
                     [&](void* data, int, int) { seen.emplace_back(data, std::this_thread::get_id()); });
    std::thread::id cameraThread;
    std::thread t([&] {
        cameraThread = std::this_thread::get_id();
        emit hub.camera()->liveFrame(pixels, 1, 1);
    });
    t.join();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, pixels);
    EXPECT_EQ(seen[0].second, cameraThread);
}

// The camera gets the histogram only while the histogram panel can be seen.
TEST_F(OpenHubTest, HistogramCallbackFollowsThePanel) {
    FakeEnumerators::usb() = {{"Cam", "usb-1"}};
    ObCtrlPanel hub(nullptr);
    open(hub, "Cam");
    ObHistPanel* hist = hub.histPanel();
    ASSERT_TRUE(hist->isCollapsed());
    struct Case {
        bool collapsed, sideBar, hidden, installed;
    };
    const Case cases[] = {
        {false, false, false, true}, {true, false, false, false}, {true, true, false, true},
        {true, true, true, false},   {false, false, true, true},
    };
    for (const Case& c : cases) {
        hist->reset(false);
        if (hist->isCollapsed() != c.collapsed) hist->changePanelStatus();
        hist->reset(c.sideBar);
        hist->setVisible(!c.hidden);
        host.log.histInstalls = 0;
        hub.onHistPanelHideStatusChanged(9);
        EXPECT_EQ(host.log.histInstalls, 1);
        EXPECT_EQ(host.log.histInstalled, c.installed) << c.collapsed << c.sideBar << c.hidden;
    }
    host.log.histInstalls = 0;
    hub.onHistPanelHideStatusChanged(2);
    EXPECT_EQ(host.log.histInstalls, 0);
}

// ---------------------------------------------------------------------------------------------------
// Configuration export

TEST_F(OpenHubTest, MenuOnlyForTheOpenUsbCamera) {
    FakeEnumerators::usb() = {{"Cam", "usb-1"}, {"Two", "usb-2"}};
    ObCtrlPanel hub(nullptr);
    const QList<OBCamList> list = hub.camListPanel()->getCamList();
    hub.onRightClicked(QPoint(), list[0]);
    EXPECT_EQ(host.menus, 0); // nothing open
    open(hub, "Cam");
    hub.onRightClicked(QPoint(), list[1]);
    EXPECT_EQ(host.menus, 0); // not the open one
    hub.onRightClicked(QPoint(), list[0]);
    EXPECT_EQ(host.menus, 1);
    EXPECT_EQ(host.menuTexts, QStringList({g_ml->value("ids_exsf"), g_ml->value("ids_exse"),
                                           g_ml->value("ids_exsa"), g_ml->value("ids_exs0")}));
}

TEST_F(OpenHubTest, ExportsReachTheCameraAndFailuresAreShown) {
    FakeEnumerators::usb() = {{"Cam", "usb-1"}};
    ObCtrlPanel hub(nullptr);
    open(hub, "Cam");
    const OBCamList entry = hub.camListPanel()->getCamList().first();

    host.choose = g_ml->value("ids_exsf");
    host.fileName = "/tmp/settings";
    host.fileFilter = "INI (*.ini)";
    hub.onRightClicked(QPoint(), entry);
    host.choose = g_ml->value("ids_exsa");
    host.address = 43981;
    hub.onRightClicked(QPoint(), entry);
    host.choose = g_ml->value("ids_exs0");
    hub.onRightClicked(QPoint(), entry);
    EXPECT_EQ(host.log.exports, QStringList({"/tmp/settings.ini", "0X0000ABCD", "*"}));
    EXPECT_EQ(host.filters.first(), "INI (*.ini);;JSON (*.json);;" + g_ml->value("ids_allfiles") + " (*)");
    EXPECT_EQ(host.failureBoxes, 0);

    // A cancelled file dialog or address dialog exports nothing.
    host.choose = g_ml->value("ids_exsf");
    host.fileName.clear();
    hub.onRightClicked(QPoint(), entry);
    host.choose = g_ml->value("ids_exsa");
    host.addressAccepted = false;
    hub.onRightClicked(QPoint(), entry);
    EXPECT_EQ(host.log.exports.size(), 3);

    // Each of the three shows the failure box on a negative status, the file export included.
    hub.closeDevice();
    host.exportResult = static_cast<int>(0x80004005);
    host.addressAccepted = true;
    open(hub, "Cam");
    host.fileName = "/tmp/settings.json";
    host.fileFilter = "JSON (*.json)";
    for (const char* key : {"ids_exsf", "ids_exsa", "ids_exs0"}) {
        host.choose = g_ml->value(key);
        hub.onRightClicked(QPoint(), entry);
    }
    EXPECT_EQ(host.failureBoxes, 3);
    EXPECT_EQ(host.log.exports.at(3), "/tmp/settings.json");
}

} // namespace
