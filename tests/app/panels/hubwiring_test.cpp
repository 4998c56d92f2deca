// The hub and the open camera: the wiring that carries a panel change to the camera (once, whatever
// was opened before, for every camera kind, only from the current panel forms), the panels chosen and
// loaded for the camera's kind and records, and the ranges that follow the camera's bit-depth,
// pixel-format and frame-rate reports.
#include "hubsupport.h"

#include "panels/obafpanel.h"
#include "panels/obawbpanel.h"
#include "panels/obbbpanel.h"
#include "panels/obbitdepthpanel.h"
#include "panels/obblacklevelpanel.h"
#include "panels/obbpspanel.h"
#include "panels/obcamlistpanel.h"
#include "panels/obcapturepanel.h"
#include "panels/obchromapanel.h"
#include "panels/obcolorpanel.h"
#include "panels/obctrlpanel.h"
#include "panels/obdfcpanel.h"
#include "panels/obflippanel.h"
#include "panels/obframepanel.h"
#include "panels/obheatpanel.h"
#include "panels/obhistpanel.h"
#include "panels/oblightpanel.h"
#include "panels/obllexppanel.h"
#include "panels/obmiscpanel.h"
#include "panels/obncapturepanel.h"
#include "panels/obnexppanel.h"
#include "panels/obpowerpanel.h"
#include "panels/obrgbwbpanel.h"
#include "panels/obroiwbpanel.h"
#include "panels/obtecpanel.h"
#include "panels/obtriggerpanel.h"
#include "panels/obtwbpanel.h"
#include "shell/views/obauxrect.h"
#include "shell/views/obpresentwidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A camera of a chosen kind and records that logs the slots the panels reach.
class WiredCamera : public ObCamera {
public:
    // The same records fill the current and the reference set. The call log belongs to the fixture
    // and is only pointed to, so it must outlive the camera. The two sizes become the entries of
    // the preview box, which a later test reads back as "320 x 240".
    WiredCamera(int kind, const CameraParam& param, QStringList* calls) : m_kind(kind), m_calls(calls) {
        m_param = param;
        m_refParam = param;
        m_resList = {QSize(640, 480), QSize(320, 240)};
        m_header.biWidth = 640;
        m_header.biHeight = 480;
    }
    // Zero is taken as success: the fixture's open() relies on the hub keeping the camera after
    // this result.
    int openDevice() override { return 0; }
    int camType() const override { return m_kind; }
    bool isWBSupp() override { return true; }
    bool isWBRoiSupp() override { return true; }
    // Each override logs a word and its argument. The tests pick entries with QStringList::filter,
    // which matches substrings, so a new entry must not contain a word that another test filters
    // for, such as "exp" or "zoom".
    void onHueValueChanged(int v) override { *m_calls << QString("hue %1").arg(v); }
    void onHFlipClicked(bool on) override { *m_calls << QString("cam hflip %1").arg(on); }
    void onExpTimeValueChanged(int us) override { *m_calls << QString("exp %1").arg(us); }
    void onWBTempValueChanged(int t) override { *m_calls << QString("temp %1").arg(t); }
    void onSetPixelFormat(int index) override { *m_calls << QString("format %1").arg(index); }
    void onPFRValueChange(int rate) override { *m_calls << QString("pfr %1").arg(rate); }
    void onZoomChanged(int zoom) override { *m_calls << QString("zoom %1").arg(zoom); }

private:
    int m_kind;
    QStringList* m_calls;
};

// The wiring's own complaints and Qt's, collected while a test runs.
QStringList& messages() {
    // The list is a function-local static because a Qt message handler is a plain function and
    // cannot carry a pointer to the fixture.
    static QStringList m;
    return m;
}
// Takes messages of every severity. While it is installed they land in the list instead of being
// printed, so a test that cares has to look at messages() itself.
void collect(QtMsgType, const QMessageLogContext&, const QString& text) {
    messages() << text;
}

// Marks a record as present through its flag and gives it a value and a range. Assigning {} to the
// record takes the support away again, as the zoom test does.
void support(CameraParam& p, int index, long long val, long long min, long long max) {
    p[index].flag = 1;
    p[index].val = val;
    p[index].min = min;
    p[index].max = max;
}

// A colour camera with an exposure range, colour controls and flips.
CameraParam basicParam() {
    // Times are in microseconds: the exposure starts at 20 ms and may reach 60 s. Tests add or
    // replace records on top of this set, and the ones with several rows start again from it for
    // each row.
    CameraParam p;
    support(p, PARAM_AUTO_EXP, 0, 0, 1);
    support(p, PARAM_EXP_TIME, 20000, 100, 60000000);
    support(p, PARAM_EXP_GAIN, 100, 100, 1600);
    support(p, PARAM_HUE, 0, -180, 180);
    support(p, PARAM_WB_TEMP, 6503, 2000, 15000);
    support(p, PARAM_WB_TINT, 1000, 200, 2500);
    support(p, PARAM_HFLIP, 0, 0, 1);
    support(p, PARAM_MONO, 0, 0, 1);
    support(p, PARAM_POWER_FREQ, 2, 0, 2); // direct current: an exposure step of 1 us
    return p;
}

// Builds a hub with one listed USB camera and a factory for WiredCamera. The hub is declared after
// the host, the enumerators, the records and the log it works with, so it would also be destroyed
// before them without TearDown.
struct HubWiringTest : ::testing::Test {
    void SetUp() override {
        clearSettings();
        // The list outlives a test, so it is emptied first. The handler goes in before the hub is
        // built, so complaints raised during construction are collected too.
        messages().clear();
        previous = qInstallMessageHandler(collect);
        FakeEnumerators::usb() = {{"Cam", "id-1"}};
        // The lambda captures the fixture and reads kind and param only when a camera is made. A
        // test can therefore change both at any time before open(), but a change made afterwards
        // does not reach the camera already open.
        host.makeCamera = [this] { return new WiredCamera(kind, param, &calls); };
        hub = std::make_unique<ObCtrlPanel>(nullptr);
    }
    void TearDown() override {
        // The hub goes first, while the collecting handler and the call log are still there for
        // whatever closing the camera produces.
        hub.reset();
        qInstallMessageHandler(previous);
    }
    // Opens the first listed camera by the same slot a click on its entry reaches, so the list
    // must not be empty. A failed ASSERT here leaves only this helper; the calling test goes on.
    void open() {
        hub->onCamClicked(hub->camListPanel()->getCamList().first());
        ASSERT_NE(hub->camera(), nullptr);
    }

    FakeHost host;
    std::unique_ptr<FakeEnumerators> fakes = std::make_unique<FakeEnumerators>();
    int kind = 1;
    CameraParam param = basicParam();
    QStringList calls;
    std::unique_ptr<ObCtrlPanel> hub;
    QtMessageHandler previous = nullptr;
};

// ---------------------------------------------------------------------------------------------------
// Wiring

// Each row exists once after any number of opens, for a USB camera and for a kind without the USB
// camera's own signals, and no row fails to connect.
TEST_F(HubWiringTest, EveryRowOnceAfterReopenForEachKind) {
    // The hub is the same for all three kinds, so connections left over from one kind would show
    // up as extra entries under the next.
    for (int k : {1, 2, 6}) {
        SCOPED_TRACE(k);
        kind = k;
        calls.clear();
        open();
        hub->closeDevice();
        // The second open is the point of the test: wiring that was added again without being
        // removed would log the next slider change twice.
        open();
        // A QSlider signals only a real change, so the value has to differ from the one the slider
        // already holds.
        hub->colorPanel()->hueSlider()->setValue(42);
        EXPECT_EQ(calls.filter("hue"), QStringList({"hue 42"}));
        hub->closeDevice();
        // The log is not cleared in between, so it must still hold just the entry from before the
        // close.
        hub->colorPanel()->hueSlider()->setValue(7);
        EXPECT_EQ(calls.filter("hue"), QStringList({"hue 42"})) << "a closed camera is still wired";
    }
    // Qt reports a failed connect as a warning, not as an error the program stops on, so an empty
    // list is what shows that the connections were made.
    EXPECT_TRUE(messages().isEmpty()) << messages().join('\n').toStdString();
}

// The panel chosen for the camera is wired, its alternative is not; the option button reaches the
// main window through the hub's signal.
TEST_F(HubWiringTest, OnlyCurrentFormsAreWired) {
    open();
    // Establishes which form is current for this camera. Without it the two slider checks below
    // could pass or fail for the wrong reason.
    ASSERT_EQ(hub->wbPanel(), static_cast<ObWBPanel*>(hub->twbPanel()));
    // The other form's slider exists and can be moved although it is not in use, which makes a
    // stray connection visible.
    hub->awbPanel()->tempSlider()->setValue(3000);
    EXPECT_TRUE(calls.filter("temp").isEmpty());
    hub->twbPanel()->tempSlider()->setValue(5000);
    EXPECT_EQ(calls.filter("temp"), QStringList({"temp 5000"}));

    int options = 0;
    // Counting, rather than setting a flag, also catches a signal that is forwarded twice.
    QObject::connect(hub.get(), &ObCtrlPanel::openTriggerOptionDlg, [&] { ++options; });
    emit hub->capturePanel()->btnOptionClicked();
    EXPECT_EQ(options, 1);
}

// A flip click reaches the camera; the exposure slider reaches it as a time on the exposure step.
TEST_F(HubWiringTest, PanelChangesReachTheCamera) {
    open();
    // The record starts the flip at 0, so one click switches it on, and QString::arg writes the
    // bool as 1.
    hub->flipPanel()->hFlipBox()->click();
    EXPECT_EQ(calls.filter("hflip"), QStringList({"cam hflip 1"}));

    hub->onExpTimeStepChanged(10.0f); // 50 Hz: steps of 10 ms
    // Drops anything the change of step may have logged, so that what follows comes from the
    // slider alone.
    calls.clear();
    QSlider* slider = hub->nExpPanel()->expTimeSlider();
    // With the slider held down, setSliderPosition acts as a drag and emits sliderMoved, which a
    // plain setValue does not do.
    slider->setSliderDown(true);
    slider->setSliderPosition(slider->value() + 3);
    // The log is read before the release, so an exposure sent by the release would not be counted
    // with the one from the drag.
    const QStringList exp = calls.filter("exp");
    slider->setSliderDown(false);
    ASSERT_EQ(exp.size(), 1);
    // mid(4) cuts off "exp " and leaves the microseconds: "exp 20000" gives 20000, and 20000 %
    // 10000 is 0, a whole number of 10 ms steps.
    EXPECT_EQ(exp.first().mid(4).toLongLong() % 10000, 0) << exp.first().toStdString();
}

// The wheel over a view steps the zoom of a camera that has one by the slider's single step, and does
// nothing for a camera without zoom.
TEST_F(HubWiringTest, ViewWheelStepsTheZoomOnly) {
    // The records must be in place before open(), because the camera copies them when it is made.
    // The focus records are there as well, so the wheel has something besides the zoom it could
    // move.
    support(param, PARAM_AF_MODE, 0, 0, 1);
    support(param, PARAM_AF_POSITION, 100, 0, 1000);
    support(param, PARAM_ZOOM, 20, 10, 50);
    open();
    calls.clear();
    // One wheel notch is 120 in Qt. From 20 the first call gives 21; -240 is two notches but still
    // moves one step, back to 20; 0 has no direction and sends nothing.
    hub->onValueWheel(120);
    hub->onValueWheel(-240);
    hub->onValueWheel(0);
    EXPECT_EQ(calls.filter("zoom"), QStringList({"zoom 21", "zoom 20"}));

    hub->closeDevice();
    // Only the zoom record is removed; the focus records stay for the second camera.
    param[PARAM_ZOOM] = {};
    open();
    calls.clear();
    hub->onValueWheel(120);
    EXPECT_TRUE(calls.filter("zoom").isEmpty()) << calls.join(',').toStdString();
}

// A click on another camera's entry switches to it, closing the open camera with its live view; a
// click on the open camera's entry keeps it.
TEST_F(HubWiringTest, AnotherEntrySwitchesTheCamera) {
    // The hub was built with the one-camera list from SetUp, so the list has to be enumerated
    // again before the two entries can be clicked.
    FakeEnumerators::usb() = {{"Cam A", "id-a"}, {"Cam B", "id-b"}};
    hub->enumUCamList();
    host.viewCloseReceiver = hub.get();
    QStringList closed;
    const QList<OBCamList> list = hub->camListPanel()->getCamList();
    ASSERT_EQ(list.size(), 2);
    hub->onCamClicked(list.at(0));
    ObCamera* first = hub->camera();
    ASSERT_NE(first, nullptr);
    // The destroyed signal records the moment the first camera is deleted, without touching the
    // object afterwards.
    QObject::connect(first, &QObject::destroyed, [&] { closed << "A"; });
    // A QPointer turns null when its object is deleted, so it can be tested after the switch,
    // where a raw pointer could not.
    const QPointer<ObVideoView> firstView = host.lastView;

    hub->onCamClicked(list.at(0));
    // An equal pointer alone could be a new camera placed at the same address; the unchanged count
    // of cameras made rules that out.
    EXPECT_EQ(hub->camera(), first);
    EXPECT_EQ(host.cameraCount, 1);

    hub->onCamClicked(list.at(1));
    // No event loop runs between the click and this check, so the old camera must be gone by the
    // time onCamClicked returns, not at some later deferred delete.
    EXPECT_EQ(closed, QStringList({"A"}));
    EXPECT_EQ(host.closedTabs, 1);
    EXPECT_TRUE(firstView.isNull());
    ASSERT_NE(hub->camera(), nullptr);
    EXPECT_EQ(host.cameraCount, 2);
    EXPECT_NE(host.lastView.data(), nullptr);
    // The host's list has an entry for both opens although the first tab is closed; closedTabs
    // counts the closing separately.
    EXPECT_EQ(host.tabs.size(), 2);
    // The new camera is wired, not the old one's leftovers.
    calls.clear();
    hub->colorPanel()->hueSlider()->setValue(12);
    // The whole log is compared, without a filter, so any other call caused by this one change
    // fails the test too.
    EXPECT_EQ(calls, QStringList({"hue 12"}));
}

// ---------------------------------------------------------------------------------------------------
// Panels for the camera

TEST_F(HubWiringTest, PanelsChosenForKindAndRecords) {
    // edit changes the basic records before the camera opens and may be null to leave them as they
    // are. It is a plain function pointer, so its lambdas capture nothing; check is a
    // std::function because its lambdas use the local helper.
    struct Case {
        const char* name;
        int kind;
        void (*edit)(CameraParam&);
        std::function<void(ObCtrlPanel&)> check;
    };
    // The hub is never shown here, so isVisible() would be false for every panel. isHidden() tells
    // whether the panel itself was hidden.
    auto shown = [](const QWidget* w) { return !w->isHidden(); };
    const Case cases[] = {
        {"trigger camera: trigger panel, no exposure panel, slider ends at five seconds", 1,
         [](CameraParam& p) { support(p, PARAM_TRIGGER_EXP, 0, 0, 1000000); },
         [&](ObCtrlPanel& h) {
             EXPECT_EQ(h.capturePanel(), static_cast<ObCapturePanel*>(h.triggerPanel()));
             EXPECT_TRUE(shown(h.triggerPanel()));
             EXPECT_FALSE(shown(h.nCapturePanel()));
             EXPECT_FALSE(shown(h.nExpPanel()));
             // The basic records allow 60 s, yet the slider of the trigger panel stops at 5 s.
             EXPECT_EQ(h.triggerPanel()->expTimeSlider()->maximum(), 5000); // 5,000,000 us / 1000
             EXPECT_TRUE(h.isTriggerCamera());
         }},
        {"plain USB camera: capture and exposure panels, slider ends at the camera's maximum", 1, nullptr,
         [&](ObCtrlPanel& h) {
             EXPECT_EQ(h.capturePanel(), static_cast<ObCapturePanel*>(h.nCapturePanel()));
             EXPECT_TRUE(shown(h.nExpPanel()));
             // 60,000,000 us / 1000 gives 60000, so this slider covers the camera's whole range.
             EXPECT_EQ(h.nExpPanel()->expTimeSlider()->maximum(), 60000);
             EXPECT_FALSE(h.isTriggerCamera());
         }},
        {"one pixel format beyond RAW8: no bit depth panel", 1,
         [](CameraParam& p) { support(p, PARAM_PIXEL_FORMAT, 0, 0, 1); },
         [&](ObCtrlPanel& h) { EXPECT_FALSE(shown(h.bitdepthPanel())); }},
        {"two pixel formats beyond RAW8: bit depth panel", 1,
         [](CameraParam& p) { support(p, PARAM_PIXEL_FORMAT, 0, 0, 2); },
         [&](ObCtrlPanel& h) { EXPECT_TRUE(shown(h.bitdepthPanel())); }},
        {"kind 5 shows no colour mode panel", 5, nullptr,
         [&](ObCtrlPanel& h) {
             // Both forms are checked, since hiding just the one for another kind would leave the
             // other in view.
             EXPECT_FALSE(shown(h.chromaPanelStd()));
             EXPECT_FALSE(shown(h.chromaPanelNeg()));
             EXPECT_EQ(h.wbPanel(), static_cast<ObWBPanel*>(h.rbWBPanel()));
         }},
        {"kind 4 shows the colour mode panel with the negative", 4, nullptr,
         [&](ObCtrlPanel& h) {
             EXPECT_EQ(h.chromaPanel(), h.chromaPanelNeg());
             EXPECT_TRUE(shown(h.chromaPanelNeg()));
             EXPECT_TRUE(h.nExpPanel()->m_bExpTimeInMs);
         }},
        {"network camera without white-balance capabilities: temperature and tint", 2, nullptr,
         [&](ObCtrlPanel& h) {
             EXPECT_EQ(h.wbPanel(), static_cast<ObWBPanel*>(h.twbPanel()));
             EXPECT_EQ(h.expPanel(), static_cast<ObExpPanel*>(h.nExpPanel()));
             EXPECT_EQ(h.capturePanel(), static_cast<ObCapturePanel*>(h.nCapturePanel()));
             EXPECT_FALSE(shown(h.histPanel()));
             EXPECT_TRUE(shown(h.chromaPanelStd()));
         }},
        {"UVC camera on the standard controls: the simple exposure and automatic white balance", 3, nullptr,
         [&](ObCtrlPanel& h) {
             EXPECT_EQ(h.expPanel(), static_cast<ObExpPanel*>(h.llExpPanel()));
             EXPECT_EQ(h.wbPanel(), static_cast<ObWBPanel*>(h.awbPanel()));
             EXPECT_FALSE(shown(h.dfcPanel()));
         }},
        {"kind 6: region white balance and the standard colour mode", 6, nullptr,
         [&](ObCtrlPanel& h) {
             EXPECT_EQ(h.wbPanel(), static_cast<ObWBPanel*>(h.roiWBPanel()));
             EXPECT_EQ(h.expPanel(), static_cast<ObExpPanel*>(h.nExpPanel()));
             EXPECT_EQ(h.chromaPanel(), h.chromaPanelStd());
             EXPECT_TRUE(shown(h.chromaPanelStd()));
             EXPECT_EQ(h.miscPanel(), h.miscPanelFull());
         }},
        {"grey black balance without record 10, no black level without its record", 1, nullptr,
         [&](ObCtrlPanel& h) {
             // The grey form is chosen by the absence of PARAM_RESERVED10.
             // ValuesLoadedFromTheCamera sets that record and expects the opposite.
             EXPECT_TRUE(h.isGrayBlackBalance());
             EXPECT_FALSE(shown(h.blackLevelPanel()));
             EXPECT_TRUE(shown(h.flipPanel()));
         }},
    };
    // One hub serves all rows, so each row also checks that the panels chosen for the row before
    // it were undone. The records start afresh for each row and the edits do not add up.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kind = c.kind;
        param = basicParam();
        if (c.edit) c.edit(param);
        open();
        c.check(*hub);
        // The shown list holds exactly the panels left visible, in the fixed order.
        QVector<ObPanel*> visible;
        for (ObPanel* p : hub->panels())
            if (shown(p)) visible << p;
        EXPECT_EQ(hub->showPanels(), visible);
        // Without the close, the next open() would click the entry of the open camera, which keeps
        // that camera, and the new kind and records would never be used.
        hub->closeDevice();
    }
}

// The camera's values are loaded into the chosen panels.
TEST_F(HubWiringTest, ValuesLoadedFromTheCamera) {
    // It is the presence of this record that selects the separate red, green and blue balance; its
    // value and range are all zero.
    support(param, PARAM_RESERVED10, 0, 0, 0);
    support(param, PARAM_BB_R, 3, 0, 255);
    support(param, PARAM_BB_G, 4, 0, 255);
    support(param, PARAM_BB_B, 5, 0, 255);
    support(param, PARAM_HFLIP, 1, 0, 1);
    open();
    EXPECT_EQ(hub->colorPanel()->hueSlider()->minimum(), -180);
    EXPECT_EQ(hub->twbPanel()->tempSlider()->value(), 6503);
    EXPECT_TRUE(hub->flipPanel()->hFlipBox()->isChecked());
    EXPECT_FALSE(hub->isGrayBlackBalance());
    EXPECT_EQ(hub->bbPanel()->GetBBBlueSliderVal(), 5);
    EXPECT_EQ(hub->capturePanel()->previewBox()->count(), 2);
    EXPECT_EQ(hub->capturePanel()->previewBox()->itemText(1), "320 x 240");
    // The expected position comes from the camera's own conversion, so the test does not fix how
    // microseconds map to the slider.
    EXPECT_EQ(hub->nExpPanel()->expTimeSlider()->value(), hub->camera()->real2Slider(20000));
}

// Each panel takes its own records when the camera opens, one record of each panel's family.
TEST_F(HubWiringTest, EachPanelTakesItsRecords) {
    struct Case {
        const char* name;
        void (*edit)(CameraParam&);
        std::function<bool(ObCtrlPanel&)> loaded;
    };
    // A row proves a load only if its value differs from what the panel would show anyway: the
    // gain is 400 where the basic records say 100, and the power frequency 0 where they say 2.
    const Case cases[] = {
        {"exposure gain", [](CameraParam& p) { support(p, PARAM_EXP_GAIN, 400, 100, 1600); },
         [](ObCtrlPanel& h) { return h.nExpPanel()->gainSlider()->value() == 400; }},
        {"exposure target",
         [](CameraParam& p) {
             // The basic records have automatic exposure off; it is switched on here so that the
             // check box and the target are both seen to follow the camera.
             support(p, PARAM_AUTO_EXP, 1, 0, 1);
             support(p, PARAM_AUTO_EXP_TARGET, 150, 16, 235);
         },
         [](ObCtrlPanel& h) {
             return h.nExpPanel()->targetSlider()->value() == 150 && h.nExpPanel()->aeBox()->isChecked();
         }},
        {"bandwidth of the precise frame rate",
         [](CameraParam& p) {
             support(p, PARAM_PRECISE_FPS, 1, 0, 1);
             support(p, PARAM_BANDWIDTH, 70, 1, 100);
         },
         [](ObCtrlPanel& h) { return h.framePanel()->m_pBandwidthSlider->value() == 70; }},
        {"saturation", [](CameraParam& p) { support(p, PARAM_SATURATION, 64, 0, 255); },
         [](ObCtrlPanel& h) { return h.colorPanel()->satSlider()->value() == 64; }},
        {"frame speed", [](CameraParam& p) { support(p, PARAM_FRAME_SPEED, 2, 0, 3); },
         [](ObCtrlPanel& h) { return h.framePanel()->frameSpeedSlider()->value() == 2; }},
        {"twelve bits", [](CameraParam& p) { support(p, PARAM_BIT_DEPTH, 1, 0, 12); },
         [](ObCtrlPanel& h) { return h.bitdepthPanel()->highButton()->isChecked(); }},
        {"60 Hz", [](CameraParam& p) { support(p, PARAM_POWER_FREQ, 0, 0, 2); },
         [](ObCtrlPanel& h) { return h.powerPanel()->ac60Button()->isChecked(); }},
        {"fan speed", [](CameraParam& p) { support(p, PARAM_FAN_SPEED, 1, 0, 2); },
         [](ObCtrlPanel& h) { return h.tecPanel()->fanSlider()->value() == 1; }},
        {"heater", [](CameraParam& p) { support(p, PARAM_HEAT, 2, 0, 3); },
         [](ObCtrlPanel& h) { return h.heatPanel()->heatSlider()->value() == 2; }},
        {"denoise", [](CameraParam& p) { support(p, PARAM_DENOISE, 5, 0, 10); },
         [](ObCtrlPanel& h) { return h.miscPanel()->denoiseSlider()->value() == 5; }},
        {"zoom", [](CameraParam& p) { support(p, PARAM_ZOOM, 20, 10, 50); },
         [](ObCtrlPanel& h) { return h.afPanel()->zoomSlider()->value() == 20; }},
        {"bad-pixel strength", [](CameraParam& p) { support(p, PARAM_BPS, 3, 0, 10); },
         [](ObCtrlPanel& h) { return h.bpsPanel()->bpsSlider()->value() == 3; }},
        {"light source", [](CameraParam& p) { support(p, PARAM_LIGHT_SOURCE, 40, 0, 100); },
         [](ObCtrlPanel& h) { return h.lightPanel()->lightSlider()->value() == 40; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        param = basicParam();
        c.edit(param);
        open();
        // EXPECT rather than ASSERT, so a failing row still closes its camera and the next row can
        // open its own.
        EXPECT_TRUE(c.loaded(*hub));
        hub->closeDevice();
    }
}

// A panel the user switched off stays hidden and out of the shown list.
TEST_F(HubWiringTest, ExcludedPanelStaysHidden) {
    // Set before the camera opens, since opening is when the panels to show are chosen.
    hub->colorPanel()->setExcluded(true);
    open();
    EXPECT_TRUE(hub->colorPanel()->isHidden());
    EXPECT_FALSE(hub->showPanels().contains(hub->colorPanel()));
}

// The live view's white-balance and black-balance rectangles show only while their panels are
// expanded.
TEST_F(HubWiringTest, AuxRectanglesFollowTheirPanels) {
    open();
    ObPresentWidget* canvas = host.lastView->canvas();
    // Starting and ending collapsed covers both directions, so a rectangle that appears but is
    // never hidden again is caught.
    for (bool expanded : {false, true, false}) {
        SCOPED_TRACE(expanded);
        // changePanelStatus() toggles, so it may be called only on a panel in the wrong state:
        // isCollapsed() equal to expanded means exactly that. The casts give the list one common
        // element type.
        for (ObPanel* p : {static_cast<ObPanel*>(hub->twbPanel()), static_cast<ObPanel*>(hub->bbPanel())})
            if (p->isCollapsed() == expanded) p->changePanelStatus();
        hub->onAuxRectChanged();
        EXPECT_EQ(canvas->auxRect(AUX_WB)->isHidden(), !expanded);
        EXPECT_EQ(canvas->auxRect(AUX_BB)->isHidden(), !expanded);
    }
}

// ---------------------------------------------------------------------------------------------------
// Range updates

TEST_F(HubWiringTest, BitDepthReportsRescaleRangesAndValues) {
    ObBBPanel* bb = hub->bbPanel();
    QSlider* level = hub->blackLevelPanel()->m_pLevelSlider;
    // With byFormat false, bits is the camera's high depth and selection tells whether it is in
    // use, so {12, 0, false} means 8 bits. With byFormat true, bits itself decides. The other
    // fields are the ranges and values expected after the step.
    struct Step {
        int bits, selection;
        bool byFormat;
        int bbMax, gray, levelMax, levelValue;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Values move by the difference in bits. From 8 to 12 they are multiplied by 16: grey 10 gives
    // 160, level 20 gives 320 and its maximum 31 gives 496. RAW10 then divides by 4: 40, 80 and
    // 124. At 13 bits grey becomes 10 * 32 = 320, while level 640 is cut to the unchanged maximum
    // of 31.
    const Case cases[] = {
        {"bit depth switch to 12 and back",
         {{12, 1, false, 4095, 160, 496, 320}, {12, 0, false, 255, 10, 31, 20}}},
        {"the same report twice does not shift twice",
         {{12, 1, false, 4095, 160, 496, 320}, {12, 1, false, 4095, 160, 496, 320}}},
        {"pixel format RAW12 then RAW10 divides",
         {{12, 2, true, 4095, 160, 496, 320}, {10, 1, true, 1023, 40, 124, 80}}},
        {"depths without a black level range keep it and still rescale", {{13, 1, false, 8191, 320, 31, 31}}},
        {"a depth below 8 is held to a valid shift", {{-3, 1, true, 1, 0, 31, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Back to 8 bits with grey 10 and black level 20.
        hub->UpdateBlackBalanceRange(8, 0, true);
        hub->UpdateBlackLevelRange(8, 0, true);
        // Set after the return to 8 bits; set before it, they would be rescaled together with the
        // range left by the row before.
        bb->SetBBGraySliderVal(10);
        level->setValue(20);
        // The steps of a row build on each other: each rescales from the depth of the step before,
        // not from 8 bits.
        for (const Step& s : c.steps) {
            hub->UpdateBlackBalanceRange(s.bits, s.selection, s.byFormat);
            hub->UpdateBlackLevelRange(s.bits, s.selection, s.byFormat);
            EXPECT_EQ(bb->slider(0)->maximum(), s.bbMax);
            EXPECT_EQ(bb->GetBBGraySliderVal(), s.gray);
            EXPECT_EQ(level->maximum(), s.levelMax);
            EXPECT_EQ(level->value(), s.levelValue);
        }
        if (c.steps.back().levelMax != 31) {
            EXPECT_EQ(hub->blackLevelPanel()->m_pMaxLabel->text(), QString::number(c.steps.back().levelMax));
        }
    }
}

// The depth the values were set in starts at 8 bits for each camera opened, not at the depth the
// camera before it reported last.
TEST_F(HubWiringTest, ANewCameraStartsItsDepthAt8Bits) {
    // The first camera is left at 12 bits on purpose. If that depth were carried over, the later
    // 12-bit report would see no change and leave 10 and 20 as they are, instead of multiplying
    // them by 16.
    open();
    hub->UpdateBlackBalanceRange(12, 1, false);
    hub->UpdateBlackLevelRange(12, 1, false);
    hub->closeDevice();
    open();
    hub->bbPanel()->SetBBGraySliderVal(10);
    hub->blackLevelPanel()->m_pLevelSlider->setValue(20);
    hub->UpdateBlackBalanceRange(12, 1, false);
    hub->UpdateBlackLevelRange(12, 1, false);
    EXPECT_EQ(hub->bbPanel()->GetBBGraySliderVal(), 160);
    EXPECT_EQ(hub->blackLevelPanel()->m_pLevelSlider->value(), 320);
}

// Repeated frame-rate range reports keep one connection each; the preselected pixel format is not
// sent back, a later choice is.
TEST_F(HubWiringTest, FrameRangeAndPixelFormatConnections) {
    open();
    hub->UpdateFrameRange(10, 300, 150);
    // Rates are in tenths of a frame per second: 10 to 300 reads as 1.0 to 30.0. The current rate
    // of 500 lies above the maximum, so the slider is held at 300.
    hub->UpdateFrameRange(10, 300, 500);
    EXPECT_EQ(hub->framePanel()->m_pPreciseRangeLabel->text(), "[1.0,30.0]");
    EXPECT_EQ(hub->framePanel()->m_pPreciseSlider->value(), 300);
    calls.clear();
    hub->framePanel()->m_pPreciseSlider->setValue(125);
    // The range was reported twice, so a connection added with each report would log "pfr 125"
    // twice.
    EXPECT_EQ(calls, QStringList({"pfr 125"}));
    EXPECT_EQ(hub->framePanel()->m_pPreciseValueLabel->text(), "12.5");

    QComboBox* box = hub->bitdepthPanel()->m_pPixelFormatBox;
    // Starts from an empty box, so that index 1 is RAW10 and index 2 is RAW12 whatever opening the
    // camera put there.
    box->clear();
    for (const char* n : {"RAW8", "RAW10", "RAW12"}) hub->UpdatePixelFormatList(n);
    calls.clear();
    // Preselecting twice checks two things: neither call may reach the camera, and the later
    // choice must still be sent once, not once per call.
    hub->OnsetPrePixelFormat(1);
    hub->OnsetPrePixelFormat(1);
    EXPECT_EQ(box->currentText(), "RAW10");
    EXPECT_TRUE(calls.isEmpty());
    box->setCurrentIndex(2);
    EXPECT_EQ(calls, QStringList({"format 2"}));
}

// ---------------------------------------------------------------------------------------------------
// Exposure step

TEST(ExpTimeRounding, Table) {
    struct Case {
        long long time, step, min, upper, want;
    };
    // The time is rounded to the nearest multiple of the step and then brought into the limits.
    // 20000 / 8333 is about 2.4, so two steps give 16666. 4999999 rounds to 5000000, which equals
    // the upper limit and is allowed.
    const Case cases[] = {
        {1049, 100, 0, 1000000, 1000},      // nearest multiple
        {1049, 100, 1020, 1000000, 1100},   // below the minimum: one step up
        {4000, 10000, 100, 1000000, 10000}, // 50 Hz: 0 is below the minimum
        {20000, 8333, 100, 1000000, 16666}, // 60 Hz: whole microseconds
        {1234, 1, 100, 1000000, 1234},      // direct current
        {4999999, 10000, 100, 5000000, 5000000},
        {5004999, 10000, 100, 5000000, 5000000}, // above the upper limit: one step down
    };
    for (const Case& c : cases)
        EXPECT_EQ(ObCtrlPanel::roundExpTime(c.time, c.step, c.min, c.upper), c.want)
            << c.time << " / " << c.step;
}

} // namespace
