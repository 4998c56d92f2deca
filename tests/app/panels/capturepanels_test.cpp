// The capture panels: quiet list filling, the buttons, the trigger panel's exposure controls, trigger
// sources, trigger time boxes and the trigger-button state machine.
#include "panels/obncapturepanel.h"
#include "panels/obtriggerpanel.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"
#include "sliderdrag.h"
#include "tests/app/support/waitms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Bits for the flags argument of initTriggerSource(): kSw adds the software source, kExt the
// external ones. Either may be given alone, both together or neither.
constexpr unsigned kSw = 0x80000;
constexpr unsigned kExt = 0x100000;

// Sends both halves of a click to the button. The state machine test counts on one call giving at
// most one trigger signal.
void press(QPushButton* b) {
    QTest::mousePress(b, Qt::LeftButton);
    QTest::mouseRelease(b, Qt::LeftButton);
}

// Reads the same table as the panels, so the expected texts follow whatever translation is loaded.
QString text(const char* key) {
    return g_ml->value(key);
}

// Lets the shared tests below run on both concrete panels through their common base class. make()
// returns a new panel whose parent is the given widget, so the caller does not delete it.
struct CaptureForm {
    const char* name;
    std::function<ObCapturePanel*(QWidget*)> make;
};

const CaptureForm kForms[] = {{"standard", [](QWidget* p) { return new ObNCapturePanel(p); }},
                              {"trigger", [](QWidget* p) { return new ObTriggerPanel(p); }}};

// Filling the lists must stay silent, while dropping the selection must be heard as index -1.
TEST(CapturePanels, ListsFillQuietlyAndDeselectLoudly) {
    for (const CaptureForm& f : kForms) {
        SCOPED_TRACE(f.name);
        // Declared inside the loop, so each form gets a fresh host and its panel goes with it at
        // the end of the pass.
        QWidget host;
        ObCapturePanel* p = f.make(&host);
        QSignalSpy prev(p, &ObCapturePanel::curPrevResIndexChanged);
        QSignalSpy snap(p, &ObCapturePanel::curSnapResIndexChanged);
        for (const char* r : {"1920x1080", "1280x720"}) {
            p->appendPreviewRes(r);
            p->appendSnapRes(r);
        }
        EXPECT_EQ(p->previewBox()->count(), 2);
        // Qt makes the first entry of an empty combo box current, which normally emits a change of
        // index. The append calls have to keep that from reaching the listeners.
        EXPECT_EQ(prev.count() + snap.count(), 0);
        p->setPreviewBoxIndex(1, true);
        p->setSnapBoxIndex(1, true);
        EXPECT_EQ(prev.count() + snap.count(), 0);
        EXPECT_EQ(p->previewBox()->currentIndex(), 1);
        // The box goes from 1 to 0 with the quiet flag off, so this is the first report.
        p->setPreviewBoxIndex(0, false);
        ASSERT_EQ(prev.count(), 1);
        EXPECT_EQ(prev.at(0).at(0).toInt(), 0);
        // Deselects both boxes. The preview box goes from 0 to -1, its second report. The snap box
        // goes from 1 to -1, its first, because it had only been moved quietly before.
        p->initComBox();
        ASSERT_EQ(prev.count(), 2);
        EXPECT_EQ(prev.at(1).at(0).toInt(), -1);
        ASSERT_EQ(snap.count(), 1);
        EXPECT_EQ(snap.at(0).at(0).toInt(), -1);
        // Gives the snap box a selection again. Its index is -1 after initComBox(), so without
        // this step clearing the list would change no index and send no signal.
        p->setSnapBoxIndex(0, true);
        p->clearComBox();
        EXPECT_EQ(snap.count(), 2);
        EXPECT_EQ(p->snapBox()->count(), 0);
    }
}

TEST(CapturePanels, ButtonsAndRecordState) {
    for (const CaptureForm& f : kForms) {
        SCOPED_TRACE(f.name);
        QWidget host;
        ObCapturePanel* p = f.make(&host);
        // Both buttons start disabled, and a disabled button ignores clicks, so the enableUI()
        // calls have to come before the clicks at the end.
        EXPECT_FALSE(p->captureButton()->isEnabled());
        EXPECT_FALSE(p->recordButton()->isEnabled());
        EXPECT_EQ(p->captureButton()->height(), ICONBUTTONHEIGHT);
        EXPECT_EQ(p->captureButton()->text(), text("ids_snap"));
        EXPECT_EQ(p->captureButton()->shortcut(), QKeySequence(Qt::Key_F8));
        EXPECT_EQ(p->recordButton()->text(), text("ids_reco"));
        p->setRecordState(true);
        EXPECT_EQ(p->recordButton()->text(), text("ids_stop"));
        // Qt overwrites a button's shortcut whenever its text changes, so F9 has to be set again
        // after every relabelling, in both directions.
        EXPECT_EQ(p->recordButton()->shortcut(), QKeySequence(Qt::Key_F9));
        p->setRecordState(false);
        EXPECT_EQ(p->recordButton()->text(), text("ids_reco"));
        EXPECT_EQ(p->recordButton()->shortcut(), QKeySequence(Qt::Key_F9));
        for (int mode : {0, 1, 2, 3}) p->enableUI(mode, true);
        EXPECT_TRUE(p->captureButton()->isEnabled());
        EXPECT_TRUE(p->snapBox()->isEnabled());
        // Mode 2 alone is enough to disable the snapshot list again.
        p->enableUI(2, false);
        EXPECT_FALSE(p->snapBox()->isEnabled());
        QSignalSpy cap(p, &ObCapturePanel::clickedBtnCapture);
        QSignalSpy rec(p, &ObCapturePanel::clickedBtnRecord);
        QTest::mouseClick(p->captureButton(), Qt::LeftButton);
        QTest::mouseClick(p->recordButton(), Qt::LeftButton);
        ASSERT_EQ(cap.count(), 1);
        EXPECT_FALSE(cap.at(0).at(0).toBool());
        EXPECT_EQ(rec.count(), 1);
    }
}

// The panel gets a layout and a window of real size, because the slider drag and the click at a
// given point need widgets with proper geometry.
struct TriggerFixture : ::testing::Test {
    QWidget host;
    ObTriggerPanel* p = new ObTriggerPanel(&host);
    void SetUp() override {
        auto* lay = new QVBoxLayout(&host);
        lay->addWidget(p);
        host.resize(400, 900);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, testsupport::waitMs(30000)));
    }
};

TEST_F(TriggerFixture, InitialState) {
    EXPECT_TRUE(p->videoButton()->isChecked());
    EXPECT_FALSE(p->triggerButton()->isChecked());
    EXPECT_FALSE(p->isTriggerMode());
    EXPECT_EQ(p->targetSlider()->minimum(), 16);
    EXPECT_EQ(p->targetSlider()->maximum(), 220);
    EXPECT_EQ(p->targetSlider()->value(), 120);
    EXPECT_EQ(p->targetLabel()->text(), "120");
    EXPECT_EQ(p->expTimeButton()->text(), "10ms");
    EXPECT_EQ(p->gainLabel()->text(), "1.00");
    // The boxes run from minutes through seconds and milliseconds to microseconds. The seconds box
    // goes up to 99, not 59, so a time can be entered that is not split in the usual way.
    const int maxima[4] = {99, 99, 999, 999};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p->timeBox(i)->maximum(), maxima[i]);
    EXPECT_EQ(p->countBox()->minimum(), 1);
    EXPECT_EQ(p->countBox()->maximum(), 65534);
    // Before any initTriggerSource() call the list already holds six sources, with the software
    // source last at index 5.
    ASSERT_EQ(p->sourceBox()->count(), 6);
    EXPECT_EQ(p->sourceBox()->itemText(5), text("ids_sw"));
}

TEST_F(TriggerFixture, FormatListAndLabels) {
    QSignalSpy fmt(p, &ObCapturePanel::curFormatIndexChanged);
    p->appendFormat("RAW8");
    p->appendFormat("RGB24");
    EXPECT_EQ(fmt.count(), 0);
    // Unlike the setters for the preview and snapshot lists, this one has no quiet flag: the move
    // from 0 to 1 is always relayed.
    p->setFormatBoxIndex(1);
    ASSERT_EQ(fmt.count(), 1);
    EXPECT_EQ(fmt.at(0).at(0).toInt(), 1);
    p->initComBox();
    EXPECT_EQ(fmt.at(1).at(0).toInt(), -1);

    // The times are in microseconds, and the form is chosen before rounding. 59999999 is below a
    // minute, so it stays in milliseconds and 59999.999 rounds to 60000.00ms, while 60000000
    // switches to minutes. 65250000 splits into 1 minute, 5 seconds and 250 milliseconds.
    const struct {
        unsigned us;
        const char* text;
    } times[] = {
        {60000000, "01m00s0.00ms"}, {59999999, "60000.00ms"}, {1500, "1.50ms"}, {65250000, "01m05s250.00ms"}};
    for (const auto& t : times) {
        p->setExpTimeLabel(t.us);
        EXPECT_EQ(p->expTimeButton()->text(), t.text);
    }
    // Gain comes in hundredths and is shown with one decimal: 1550 gives 15.5. A fresh panel shows
    // two decimals, 1.00, until the first call.
    p->setExpGainLabel(100);
    EXPECT_EQ(p->gainLabel()->text(), "1.0");
    p->setExpGainLabel(1550);
    EXPECT_EQ(p->gainLabel()->text(), "15.5");
}

TEST_F(TriggerFixture, RangesAndDeadBand) {
    p->setExpGainValue(300, 100, 5000);
    EXPECT_EQ(p->gainSlider()->value(), 300);
    // 0, 0 keeps the range 100 to 5000 from the call before, so 9000 lands on 5000.
    p->setExpGainValue(9000, 0, 0);
    EXPECT_EQ(p->gainSlider()->value(), 5000);
    p->setExpTimeValue(500, 0, 1000);
    EXPECT_EQ(p->expTimeSlider()->value(), 500);
    // 501 is only one away from 500 and is dropped; 498 is two away and is taken. A caller that
    // sends a time one step off must not expect the slider to move.
    p->setExpTimeValue(501, 0, 0);
    EXPECT_EQ(p->expTimeSlider()->value(), 500);
    p->setExpTimeValue(498, 0, 0);
    EXPECT_EQ(p->expTimeSlider()->value(), 498);
    p->setExpTgtValue(40, 0, 0);
    EXPECT_EQ(p->targetLabel()->text(), "40");
}

TEST_F(TriggerFixture, ExposureEmissionGating) {
    // The ranges are set before the spies exist, so a value that the new range pushes to its edge
    // is not counted.
    p->gainSlider()->setRange(100, 5000);
    p->expTimeSlider()->setRange(0, 1000);
    QSignalSpy tgt(p, &ObCapturePanel::expTgtValueChanged);
    QSignalSpy tim(p, &ObCapturePanel::expTimeValueChanged);
    QSignalSpy gan(p, &ObCapturePanel::expGainValueChanged);
    QSignalSpy rel(p, &ObCapturePanel::expTimeSliderReleased);
    p->setExpTgtValue(50, 0, 0); // automatic exposure off: no target report
    EXPECT_EQ(tgt.count(), 0);
    p->setExpGainValue(200, 0, 0);
    // Gain set from code is reported while automatic exposure is off, although the time slider in
    // the same state reports only when the user moves it.
    EXPECT_EQ(gan.count(), 1);
    p->setExpTimeValue(300, 0, 0); // not dragged: no report
    EXPECT_EQ(tim.count(), 0);
    dragSlider(p->expTimeSlider(), 40);
    // How many steps the drag reports is left open; the release must be reported exactly once.
    EXPECT_GE(tim.count(), 2);
    EXPECT_EQ(rel.count(), 1);
    // Keys move the time as a drag does.
    const int sent = tim.count();
    p->expTimeSlider()->setFocus();
    // End has to come last: it puts the slider at its maximum of 1000, from where the other two
    // keys could not move it or cause a report.
    for (Qt::Key key : {Qt::Key_Right, Qt::Key_PageUp, Qt::Key_End}) {
        QTest::keyClick(p->expTimeSlider(), key);
        ASSERT_EQ(tim.count(), sent + 1) << key;
        // takeLast() also removes the report, so the count is back at sent and the next key is
        // again expected to make it sent + 1.
        EXPECT_EQ(tim.takeLast().at(0).toInt(), p->expTimeSlider()->value()) << key;
    }
    EXPECT_EQ(p->expTimeSlider()->value(), 1000);
    // Automatic exposure locks time and gain and leaves the target slider usable; from here on the
    // target is reported too.
    p->setAutoExp(true);
    EXPECT_FALSE(p->expTimeSlider()->isEnabled());
    EXPECT_FALSE(p->gainSlider()->isEnabled());
    EXPECT_TRUE(p->targetSlider()->isEnabled());
    p->setExpTgtValue(60, 0, 0);
    EXPECT_EQ(tgt.count(), 1);
    p->setExpGainValue(300, 0, 0); // automatic, video mode: no gain report
    EXPECT_EQ(gan.count(), 1);
    p->setVideoModeOn(false); // trigger mode reports the gain whatever the exposure mode
    p->setExpGainValue(400, 0, 0);
    EXPECT_EQ(gan.count(), 2);
}

TEST_F(TriggerFixture, CaptureModeAndEnableModes) {
    QSignalSpy mode(p, &ObCapturePanel::captureModeChanged);
    // Qt accepts clicks on a radio button only over its indicator and text. The layout may stretch
    // the button, so a click at its centre could miss; five pixels from the left edge hits the
    // indicator.
    QTest::mouseClick(p->triggerButton(), Qt::LeftButton, {}, QPoint(5, p->triggerButton()->height() / 2));
    ASSERT_EQ(mode.count(), 1);
    // The signal carries true for video and false for trigger mode.
    EXPECT_FALSE(mode.at(0).at(0).toBool());
    EXPECT_TRUE(p->isTriggerMode());
    EXPECT_FALSE(p->expGroup()->isEnabled());
    EXPECT_TRUE(p->triggerGroup()->isEnabled());
    p->setVideoModeOn(true);
    ASSERT_EQ(mode.count(), 2);
    EXPECT_TRUE(mode.at(1).at(0).toBool());
    EXPECT_TRUE(p->videoButton()->isChecked());
    p->enableUI(4, false);
    EXPECT_FALSE(p->expGroup()->isEnabled());
    EXPECT_FALSE(p->triggerGroup()->isEnabled());
    EXPECT_FALSE(p->videoButton()->isEnabled());
    // Enabling does not simply undo the disabling. Only the group of the current mode comes back,
    // and as the panel is in video mode the trigger group stays disabled.
    p->enableUI(4, true);
    EXPECT_TRUE(p->expGroup()->isEnabled());
    EXPECT_FALSE(p->triggerGroup()->isEnabled());
    // The flag decides about the time button only; the slider is enabled either way. It is set
    // before enableUI(7, true) is called, which then applies it.
    p->m_bExpTimeEditable = false;
    p->enableUI(7, true);
    EXPECT_TRUE(p->expTimeSlider()->isEnabled());
    EXPECT_FALSE(p->expTimeButton()->isEnabled());
    p->m_bExpTimeEditable = true;
    p->enableUI(7, true);
    EXPECT_TRUE(p->expTimeButton()->isEnabled());
    p->enableUI(16, false);
    EXPECT_FALSE(p->formatBox()->isEnabled());
    p->showGain(false);
    EXPECT_FALSE(p->gainSlider()->isVisible());
    EXPECT_FALSE(p->gainLabel()->isVisible());
}

// flags and io are the arguments of initTriggerSource(); the other fields are the list expected
// from them.
struct SourceCase {
    const char* name;
    unsigned flags, io;
    int count, softwareIndex; // -1: none
    bool listEnabled;
};

// Where the software source stands in each list, and that it is known by its role wherever it
// stands (also alone in the IO-control list).
TEST_F(TriggerFixture, TriggerSourceLists) {
    // With IO control five external sources come first and software follows at 5; without it
    // software stands at 0 and the external trigger at 1. The list is enabled only when there is a
    // choice: with 6, 5 or 2 entries, not with 1 or 0.
    const SourceCase cases[] = {
        {"io, both", kSw | kExt, 1, 6, 5, true},     {"io, external", kExt, 1, 5, -1, true},
        {"io, software only", kSw, 1, 1, 0, false},  {"simple, both", kSw | kExt, 0, 2, 0, true},
        {"simple, external", kExt, 0, 1, -1, false}, {"none", 0, 0, 0, -1, false},
    };
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases run on the same panel, so each call must replace the previous list completely,
        // and do so without reporting a change of source.
        QSignalSpy src(p, &ObCapturePanel::triggerSourceChange);
        p->initTriggerSource(c.flags, c.io);
        EXPECT_EQ(src.count(), 0);
        ASSERT_EQ(p->sourceBox()->count(), c.count);
        EXPECT_EQ(p->sourceBox()->isEnabled(), c.listEnabled);
        for (int i = 0; i < c.count; ++i) {
            EXPECT_EQ(p->isSoftwareSource(i), i == c.softwareIndex) << i;
        }
        if (c.softwareIndex >= 0) {
            EXPECT_EQ(p->sourceBox()->itemText(c.softwareIndex), text("ids_sw"));
        }
        if (c.name == std::string("simple, both")) {
            EXPECT_EQ(p->sourceBox()->itemText(1), text("ids_extrigger"));
        }
    }
    CameraParam param;
    param[PARAM_TRIGGER_SOURCE].val = 0;
    param[PARAM_TRIGGER_SOURCE].flag = 1;
    param[PARAM_TRIGGER_EXP].max = 5000000;
    // Software is the only entry here and stands at index 0, which is an input line in the full
    // list. The buttons must be enabled all the same, so a fixed test for index 5 would fail.
    p->initTriggerSource(kSw, 1);
    p->enableTriggerPanel(true, param);
    EXPECT_TRUE(p->singleButton()->isEnabled());
    EXPECT_TRUE(p->loopButton()->isEnabled());
}

TEST_F(TriggerFixture, SourceChoiceEnablesButtonsAndBoxes) {
    p->initTriggerSource(kSw | kExt, 1);
    // The second argument is the maximum in microseconds. 90000000 is more than a minute, so the
    // maximum keeps none of the four time boxes disabled and only the choice of source decides.
    p->setTriggerTimeValue(0, 90000000);
    QSignalSpy src(p, &ObCapturePanel::triggerSourceChange);
    // Here true asks for the report, the opposite of setPreviewBoxIndex(), where true silences it.
    // The three calls in this test give the three signals counted at the end.
    p->setTriggerSourceValue(4, true);
    // Source 4 uses neither time, count nor buttons, source 3 uses the time boxes, and source 5,
    // software, uses the count box and the trigger buttons.
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(p->timeBox(i)->isEnabled());
    EXPECT_FALSE(p->countBox()->isEnabled());
    EXPECT_FALSE(p->singleButton()->isEnabled());
    p->setTriggerSourceValue(3, true);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(p->timeBox(i)->isEnabled());
    EXPECT_FALSE(p->countBox()->isEnabled());
    p->setTriggerSourceValue(5, true);
    EXPECT_TRUE(p->countBox()->isEnabled());
    EXPECT_TRUE(p->singleButton()->isEnabled());
    EXPECT_TRUE(p->seqButton()->isEnabled());
    ASSERT_EQ(src.count(), 3);
    EXPECT_EQ(src.at(2).at(0).toInt(), 5);
}

TEST_F(TriggerFixture, TriggerTimeBoxes) {
    struct Case {
        long long maximum;
        bool enabled[4];
    };
    // A box is enabled once the maximum reaches its unit. 500000 microseconds is half a second, so
    // milliseconds and microseconds are open but seconds are not; 999 leaves only the last box,
    // and 0 none.
    const Case cases[] = {{0, {false, false, false, false}},
                          {999, {false, false, false, true}},
                          {500000, {false, false, true, true}},
                          {5000000, {false, true, true, true}},
                          {60000000, {true, true, true, true}}};
    for (const Case& c : cases) {
        p->enableTriggerTimeSpinbox(c.maximum);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(p->timeBox(i)->isEnabled(), c.enabled[i]) << c.maximum << " " << i;
    }
    // The camera's time is shown, never reported back; 100 minutes and more show 99.
    QSignalSpy tt(p, &ObCapturePanel::triggerTimeChange);
    // 65250123 microseconds split into 1 minute, 5 seconds, 250 milliseconds and 123 microseconds,
    // and getTriggerTimeValue() adds the boxes up to the same number.
    p->setTriggerTimeValue(65250123LL, 7200000000L);
    EXPECT_EQ(p->timeBox(0)->value(), 1);
    EXPECT_EQ(p->timeBox(1)->value(), 5);
    EXPECT_EQ(p->timeBox(2)->value(), 250);
    EXPECT_EQ(p->timeBox(3)->value(), 123);
    EXPECT_EQ(p->getTriggerTimeValue(), 65250123ULL);
    p->setTriggerTimeValue(101LL * 60000000LL, 7200000000L);
    EXPECT_EQ(p->timeBox(0)->value(), 99);
    EXPECT_EQ(tt.count(), 0);
    // A user's edit reports the whole time once.
    p->timeBox(1)->setValue(7);
    ASSERT_EQ(tt.count(), 1);
    // The minutes box still holds the capped 99, so the report is 5940000000 + 7000000 =
    // 5947000000. That does not fit into 32 bits, hence the 64-bit read.
    EXPECT_EQ(tt.at(0).at(0).toULongLong(), 99ULL * 60000000ULL + 7000000ULL);
    CameraParam param;
    param[PARAM_TRIGGER_EXP].max = 500000;
    // A maximum of 500000 would open the last two boxes, but disabling the panel wins over it.
    p->enableTriggerPanel(false, param);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(p->timeBox(i)->isEnabled());
}

// Follows one panel through starting, stopping and finishing runs. Each step builds on the state
// left by the one before, so the order of the presses matters.
TEST_F(TriggerFixture, TriggerButtonStateMachine) {
    p->initTriggerSource(kSw | kExt, 1);
    CameraParam param;
    param[PARAM_TRIGGER_SOURCE].val = 5;
    param[PARAM_TRIGGER_SOURCE].flag = 1;
    p->enableTriggerPanel(true, param);
    p->setTriggerSourceValue(0, true); // an input line
    p->enableTriggerPanel(true, param);
    // The sequence button stays enabled on an input line. That the next press does nothing is
    // therefore decided when it is pressed, not by the button being disabled.
    EXPECT_TRUE(p->seqButton()->isEnabled());
    QSignalSpy trg(p, &ObCapturePanel::trigger);
    press(p->seqButton()); // not the software source: nothing
    EXPECT_EQ(trg.count(), 0);
    // A single run may start from an input line, unlike a sequence.
    press(p->singleButton());
    ASSERT_EQ(trg.count(), 1);
    EXPECT_EQ(trg.at(0).at(0).value<eTriggerType>(), TRIGGER_SINGLE);
    EXPECT_EQ(p->singleButton()->text(), text("ids_stop"));
    press(p->loopButton()); // any button stops the run; only it is relabelled
    ASSERT_EQ(trg.count(), 2);
    EXPECT_EQ(trg.at(1).at(0).value<eTriggerType>(), TRIGGER_STOP);
    EXPECT_EQ(p->loopButton()->text(), text("ids_lp"));
    EXPECT_EQ(p->singleButton()->text(), text("ids_stop"));
    // The stop has ended the run although the single button still reads stop, so this press starts
    // a loop instead of stopping again. What counts is the running state, not the label.
    press(p->loopButton());
    EXPECT_EQ(trg.at(2).at(0).value<eTriggerType>(), TRIGGER_LOOP);
    // Finishing during the loop sends a stop of its own and restores all three texts, including
    // the one left over on the single button.
    p->triggerDone();
    ASSERT_EQ(trg.count(), 4);
    EXPECT_EQ(trg.at(3).at(0).value<eTriggerType>(), TRIGGER_STOP);
    EXPECT_EQ(p->singleButton()->text(), text("ids_si"));
    EXPECT_EQ(p->loopButton()->text(), text("ids_lp"));
    EXPECT_EQ(p->seqButton()->text(), text("ids_sq"));
    // With the software source chosen, the same sequence button that was ignored before now starts
    // a run.
    p->setTriggerSourceValue(5, true);
    press(p->seqButton());
    ASSERT_EQ(trg.count(), 5);
    EXPECT_EQ(trg.at(4).at(0).value<eTriggerType>(), TRIGGER_SEQUENCE);
    EXPECT_EQ(p->seqButton()->text(), text("ids_stop"));
}

TEST_F(TriggerFixture, OtherSignals) {
    QSignalSpy opt(p, &ObCapturePanel::btnOptionClicked);
    QSignalSpy num(p, &ObCapturePanel::triggerNumberChange);
    QSignalSpy ae(p, &ObCapturePanel::aexpStateChanged);
    QSignalSpy edit(p, &ObCapturePanel::valueExpTimeEdit);
    QSignalSpy hide(p, &ObCapturePanel::expPanelHideStatusChanged);
    p->setVideoModeOn(false);
    QTest::mouseClick(p->optionButton(), Qt::LeftButton);
    p->setTriggerNumberValue(12, true);
    p->setAutoExp(true);
    // Back to video mode, which enables the exposure group again, before the exposure time button
    // is clicked.
    p->setVideoModeOn(true);
    p->m_bExpTimeEditable = true;
    p->enableUI(7, true);
    QTest::mouseClick(p->expTimeButton(), Qt::LeftButton);
    p->changePanelStatus();
    EXPECT_EQ(opt.count(), 1);
    ASSERT_EQ(num.count(), 1);
    EXPECT_EQ(num.at(0).at(0).toInt(), 12);
    ASSERT_EQ(ae.count(), 1);
    // The state is sent as 2, the value of Qt::Checked, not as a plain 1.
    EXPECT_EQ(ae.at(0).at(0).toInt(), 2);
    EXPECT_EQ(edit.count(), 1);
    ASSERT_EQ(hide.count(), 1);
    // This panel sends 1 with its hide status, where the black-balance panel sends 2.
    EXPECT_EQ(hide.at(0).at(0).toInt(), 1);
}

} // namespace
