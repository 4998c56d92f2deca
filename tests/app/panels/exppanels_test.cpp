// The exposure panels: emission gating by automatic exposure and dragging, the time and gain labels,
// enabling, ranges and the one-step dead band.
#include "panels/obllexppanel.h"
#include "panels/obnexppanel.h"
#include "panels/obpanelrows.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"
#include "sliderdrag.h"
#include "tests/app/support/waitms.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Drives the two exposure panels with key and mouse events as well as calls from the program, and
// checks which signals leave them, what their labels read and which controls are enabled. The
// fixture places both panels in one shown window, so that focus and slider geometry are real, and
// gives both the same wide ranges for time and gain. The host is declared before the panels
// because their initialisers take its address, and as their parent it deletes them. Tests that
// depend on untouched ranges or start values build panels of their own.
struct ExpFixture : ::testing::Test {
    QWidget host;
    ObNExpPanel* n = new ObNExpPanel(&host);
    ObLLExpPanel* ll = new ObLLExpPanel(&host);
    void SetUp() override {
        host.resize(400, 900);
        auto* lay = new QVBoxLayout(&host);
        lay->addWidget(n);
        lay->addWidget(ll);
        host.show();
        // A fatal failure here keeps the test body from running, so no drag or click is tried on a
        // window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, testsupport::waitMs(30000)));
        for (ObExpPanel* p : {static_cast<ObExpPanel*>(n), static_cast<ObExpPanel*>(ll)}) {
            p->expTimeSlider()->setRange(0, 1000);
            p->gainSlider()->setRange(100, 5000);
        }
    }
};

// Moves the slider the way a user does, by its single step, where setValue would count as the
// program showing a value.
void keyStep(QSlider* s) {
    s->setFocus();
    QTest::keyClick(s, Qt::Key_Right);
}

TEST(ExpTimeText, Formats) {
    // Minutes and seconds are split off only from 60,000,000 us on: 65,250,000 us is 1 min, 5 s
    // and 250 ms. Just below that, 59,999,999 us rounds to 60000.00ms and is not carried into a
    // minute. Milliseconds are not padded, hence "0.00ms" after the seconds.
    const struct {
        unsigned long long us;
        const char* text;
    } cases[] = {{10000, "10.00ms"},
                 {500, "0.50ms"},
                 {1500, "1.50ms"},
                 {2500000, "2500.00ms"},
                 {65250000, "01m05s250.00ms"},
                 {60000000, "01m00s0.00ms"},
                 {59999999, "60000.00ms"},
                 {0, "0.00ms"}};
    for (const auto& c : cases) EXPECT_EQ(expTimeText(c.us), c.text) << c.us;
}

TEST(ExpPanels, InitialState) {
    QWidget host;
    auto* n = new ObNExpPanel(&host);
    auto* ll = new ObLLExpPanel(&host);
    EXPECT_EQ(n->targetSlider()->minimum(), 16);
    EXPECT_EQ(n->targetSlider()->maximum(), 220);
    EXPECT_EQ(n->targetSlider()->value(), 120);
    EXPECT_EQ(n->targetLabel()->text(), "120");
    // The start text has no decimals, unlike the 10.00ms that setExpTimeLabel gives for 10000.
    EXPECT_EQ(n->expTimeButton()->text(), "10ms");
    EXPECT_EQ(n->gainLabel()->text(), "1.00");
    EXPECT_EQ(ll->gainLabel()->text(), "1.00");
    EXPECT_EQ(n->aeBox()->text(), g_ml->value("ids_autoe"));
    EXPECT_FALSE(ll->llcBox()->isEnabled());
    EXPECT_EQ(ll->llcBox()->text(), g_ml->value("IDD_CAMERAEXPOSURE.ll"));
    EXPECT_TRUE(n->expTimeButton()->isFlat());
}

// Which user action reports what, with automatic exposure on and off.
TEST_F(ExpFixture, EmissionGating) {
    struct Case {
        bool ae;
        const char* action;
        int target, time, gain; // expected emissions
    };
    // A time of -1 stands for a drag, which reports at least twice. The rows share one panel, so
    // slider values carry over: "time end" leaves the slider at its maximum, and "time page" then
    // goes back to 100, which leaves "time set" room for its 7 steps.
    const Case cases[] = {
        {true, "target key", 1, 0, 0},  {false, "target key", 0, 0, 0}, {true, "gain key", 0, 0, 0},
        {false, "gain key", 0, 0, 1},   {false, "time key", 0, 1, 0},   {true, "time key", 0, 0, 0},
        {false, "time end", 0, 1, 0},   {false, "time page", 0, 1, 0},  {false, "time set", 0, 0, 0},
        {false, "time drag", 0, -1, 0}, {true, "time drag", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + (c.ae ? " ae" : " manual"));
        n->aeBox()->setChecked(c.ae);
        n->expTimeSlider()->setEnabled(true); // a drag needs an enabled slider even in the "ae" row
        // The spies are made anew for each row after the mode is set, so the counts hold only what
        // the row's action causes.
        QSignalSpy tgt(n, &ObExpPanel::valueAETgtChanged);
        QSignalSpy tim(n, &ObExpPanel::valueExpTimeChanged);
        QSignalSpy gan(n, &ObExpPanel::valueExpGainChanged);
        QSignalSpy rel(n, &ObExpPanel::sliderReleased);
        QSignalSpy trel(n, &ObExpPanel::expTimeSliderReleased);
        const QString action = c.action;
        // Kept before the key press, since the label is later compared with this value plus one.
        const int targetBefore = n->targetSlider()->value();
        if (action == "target key") keyStep(n->targetSlider());
        if (action == "gain key") keyStep(n->gainSlider());
        QSlider* time = n->expTimeSlider();
        if (action == "time key") keyStep(time);
        if (action == "time end") {
            time->setFocus();
            QTest::keyClick(time, Qt::Key_End);
        }
        if (action == "time page") { // a click on the groove right of the handle: one page up
            // The jump to 100 is made by the program and must stay silent: the row expects one
            // report in all, the one for the page step.
            time->setValue(100);
            const QPoint at = sliderHandleCentre(time) + QPoint(60, 0);
            // Press and release follow at once, so that the slider's auto-repeat does not add
            // further page steps.
            QTest::mousePress(time, Qt::LeftButton, Qt::NoModifier, at);
            QTest::mouseRelease(time, Qt::LeftButton, Qt::NoModifier, at);
        }
        if (action == "time set") time->setValue(time->value() + 7); // the program shows a value
        if (action == "time drag") {
            n->expTimeSlider()->setValue(100);
            dragSlider(n->expTimeSlider(), 40);
            // Both drag rows expect the release signals: automatic exposure holds back the values,
            // not the news that the drag has ended.
            EXPECT_EQ(rel.count(), 1);
            EXPECT_EQ(trel.count(), 1);
        }
        EXPECT_EQ(tgt.count(), c.target);
        // The last report is read only when there is one: a missing report ends the test here.
        if (c.time < 0) {
            ASSERT_GE(tim.count(), 2); // every step while held
            // The last report must match where the handle came to rest, or the receiver would keep
            // an outdated exposure time.
            EXPECT_EQ(tim.last().at(0).toInt(), n->expTimeSlider()->value());
        } else {
            ASSERT_EQ(tim.count(), c.time);
            if (c.time > 0) {
                EXPECT_EQ(tim.last().at(0).toInt(), time->value());
            }
        }
        EXPECT_EQ(gan.count(), c.gain);
        if (action == "target key") {
            // Checked with automatic exposure off too. There the label shows that the key did move
            // the slider, so the missing report comes from the gating and not from a lost key
            // press.
            EXPECT_EQ(n->targetLabel()->text(), QString::number(targetBefore + 1));
        }
    }
}

// The gain label follows the slider whether or not the move is reported.
TEST_F(ExpFixture, GainLabelsPerForm) {
    n->setAutoExp(true);
    QSignalSpy gan(n, &ObExpPanel::valueExpGainChanged);
    // Bounds of 0 and 0 leave the range as it is. The label shows hundredths, so 1550 reads 15.50.
    n->setGainValue(1550, 0, 0);
    EXPECT_EQ(n->gainLabel()->text(), "15.50");
    EXPECT_EQ(gan.count(), 0);
    n->setGainLabel(100);
    EXPECT_EQ(n->gainLabel()->text(), "1.00");
    ll->setGainLabel(100);
    // The two panels scale differently: the same 100 is 1.00 on the first panel and 100.0 here,
    // with no division and one decimal.
    EXPECT_EQ(ll->gainLabel()->text(), "100.0");
}

TEST_F(ExpFixture, ExpTimeLabelsAndTheMillisecondFlag) {
    n->setExpTimeLabel(10000);
    EXPECT_EQ(n->expTimeButton()->text(), "10.00ms");
    // With the flag set, the first panel takes the label value as milliseconds, so 25 reads
    // 25.00ms. The second panel goes on reading microseconds, and its 25000 is still 25.00ms.
    n->m_bExpTimeInMs = true;
    ll->m_bExpTimeInMs = true;
    n->setExpTimeLabel(25);
    EXPECT_EQ(n->expTimeButton()->text(), "25.00ms");
    n->setExpTimeLabel(25000);
    ll->setExpTimeLabel(25000);
    EXPECT_EQ(n->expTimeButton()->text(), "25000.00ms");
    EXPECT_EQ(ll->expTimeButton()->text(), "25.00ms");
    // 5,000,000 ms is 83 min 20 s: the conversion to microseconds must not wrap at 32 bits.
    n->setExpTimeLabel(5000000);
    // In microseconds this is 5,000,000,000, above the 32-bit limit of 4,294,967,295. Wrapped, it
    // would leave 705,032,704 and read 11m45s32.70ms.
    EXPECT_EQ(n->expTimeButton()->text(), "83m20s0.00ms");
}

TEST_F(ExpFixture, EnableExpTimeFollowsEditableAndAutoExposure) {
    struct Case {
        bool editable, ae, enable;
        bool slider, button;
    };
    // The slider needs the enable argument set and automatic exposure off; the button needs the
    // editable flag as well. The first row separates the two: the slider works while the button
    // does not.
    const Case cases[] = {{false, false, true, true, false},
                          {true, false, true, true, true},
                          {true, true, true, false, false},
                          {true, false, false, false, false}};
    for (ObExpPanel* p : {static_cast<ObExpPanel*>(n), static_cast<ObExpPanel*>(ll)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.editable << c.ae << c.enable);
            p->m_bExpTimeEditable = c.editable;
            p->aeBox()->setChecked(c.ae);
            // Called last, because the result depends on both the flag and the box set above.
            p->enableExpTime(c.enable);
            EXPECT_EQ(p->expTimeSlider()->isEnabled(), c.slider);
            EXPECT_EQ(p->expTimeButton()->isEnabled(), c.button);
        }
    }
}

TEST_F(ExpFixture, SetAutoExpEnablesAndReports) {
    QSignalSpy ae(n, &ObExpPanel::stateAEChanged);
    n->setAutoExp(true);
    EXPECT_FALSE(n->expTimeSlider()->isEnabled());
    EXPECT_FALSE(n->gainSlider()->isEnabled());
    EXPECT_TRUE(n->targetSlider()->isEnabled());
    // Repeating the current state reports nothing, which is why three calls give two reports.
    n->setAutoExp(true);
    n->setAutoExp(false);
    EXPECT_TRUE(n->expTimeSlider()->isEnabled());
    EXPECT_TRUE(n->gainSlider()->isEnabled());
    EXPECT_FALSE(n->targetSlider()->isEnabled());
    ASSERT_EQ(ae.count(), 2);
    // The reported numbers are Qt's check states: 2 for checked, 0 for unchecked.
    EXPECT_EQ(ae.at(0).at(0).toInt(), 2);
    EXPECT_EQ(ae.at(1).at(0).toInt(), 0);
    QSignalSpy llc(ll, &ObExpPanel::stateLLCChanged);
    // The box starts out disabled, yet a change made by the program is still reported.
    ll->setLLC(true);
    EXPECT_EQ(llc.count(), 1);
}

// A camera without gain (an IP camera's): switching automatic exposure off leaves its slider disabled.
TEST_F(ExpFixture, GainStaysDisabledForACameraWithoutGain) {
    n->setAutoExp(false);
    n->enableGain(false);
    // The order matters: going back to manual in the second pass is the step that would enable the
    // gain slider again if the panel forgot that the camera has no gain.
    for (bool ae : {true, false}) {
        n->setAutoExp(ae);
        EXPECT_FALSE(n->gainSlider()->isEnabled()) << ae;
        EXPECT_EQ(n->expTimeSlider()->isEnabled(), !ae);
    }
    // Automatic exposure is off after the loop, so allowing gain takes effect on the slider at
    // once.
    n->enableGain(true);
    EXPECT_TRUE(n->gainSlider()->isEnabled());
}

TEST_F(ExpFixture, RangesAndDeadBand) {
    // A new panel is used because the fixture has already set the ranges of its own. As a local it
    // is destroyed before the host, which then no longer has it as a child.
    ObNExpPanel fresh(&host);
    fresh.setGainValue(300, 100, 5000);
    EXPECT_EQ(fresh.gainSlider()->value(), 300);
    // With bounds 0 and 0 the earlier range of 100 to 5000 stays, and 9000 is clamped to 5000.
    fresh.setGainValue(9000, 0, 0);
    EXPECT_EQ(fresh.gainSlider()->maximum(), 5000);
    EXPECT_EQ(fresh.gainSlider()->value(), 5000);
    fresh.setTargetValue(50, 10, 60);
    EXPECT_EQ(fresh.targetSlider()->maximum(), 60);
    EXPECT_EQ(fresh.targetSlider()->value(), 50);

    n->expTimeSlider()->setValue(500);
    // A value one step away from the shown 500 is ignored in either direction, so 501 and 499 both
    // leave the handle still; 502 is two steps away and moves it.
    n->setExpTimeValue(501, 0, 0);
    EXPECT_EQ(n->expTimeSlider()->value(), 500);
    n->setExpTimeValue(499, 0, 2000);
    // The dead band holds back the value only: the new maximum of 2000 from the same call is still
    // applied.
    EXPECT_EQ(n->expTimeSlider()->value(), 500);
    EXPECT_EQ(n->expTimeSlider()->maximum(), 2000);
    n->setExpTimeValue(502, 0, 0);
    EXPECT_EQ(n->expTimeSlider()->value(), 502);
}

TEST_F(ExpFixture, ButtonsAndHideStatus) {
    QSignalSpy edit(n, &ObExpPanel::valueExpTimeEdit);
    QSignalSpy dft(n, &ObExpPanel::clickedExpDft);
    QSignalSpy hide(ll, &ObExpPanel::expPanelHideStatusChanged);
    // The time button is enabled only for an editable time, and a disabled button would swallow
    // the click below.
    n->m_bExpTimeEditable = true;
    n->enableExpTime(true);
    QTest::mouseClick(n->expTimeButton(), Qt::LeftButton);
    QTest::mouseClick(n->defaultsButton(), Qt::LeftButton);
    ll->changePanelStatus();
    EXPECT_EQ(edit.count(), 1);
    EXPECT_EQ(dft.count(), 1);
    ASSERT_EQ(hide.count(), 1);
    EXPECT_EQ(hide.at(0).at(0).toInt(), 1);
}

} // namespace
