// The four white-balance forms: setters that report like user moves, ranges and clamping, the mode
// buttons, the enabling rules and the automatic switches.
#include "panels/obawbpanel.h"
#include "panels/obrgbwbpanel.h"
#include "panels/obroiwbpanel.h"
#include "panels/obtwbpanel.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Clicks near the left edge, at half height. A radio button reacts only over its indicator and
// text, so a click at the centre of a widget stretched wider than its text could miss.
void clickRadio(QAbstractButton* b) {
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, b->height() / 2));
}

// One row of the setter test. The setter, position getter and signal are members of the base
// class, so a single test body can drive different forms through an ObWBPanel pointer.
struct WBSetterCase {
    const char* name;
    std::function<ObWBPanel*(QWidget*)> make;
    void (ObWBPanel::*set)(unsigned, unsigned, unsigned);
    int (ObWBPanel::*pos)();
    void (ObWBPanel::*sig)(int);
    int min, max, initial;
};

// The ranges and start positions here are what a freshly built form must show. The hidden green
// slider has its own row because its setter must work and report just as the visible one does.
const WBSetterCase kSetters[] = {
    {"awb temp", [](QWidget* p) { return new ObAWBPanel(p); }, &ObWBPanel::setTempValue,
     &ObWBPanel::getTempSliderPos, &ObWBPanel::valueWBTempChanged, 2000, 15000, 6503},
    {"twb temp", [](QWidget* p) { return new ObTWBPanel(p); }, &ObWBPanel::setTempValue,
     &ObWBPanel::getTempSliderPos, &ObWBPanel::valueWBTempChanged, 2000, 15000, 6503},
    {"twb tint", [](QWidget* p) { return new ObTWBPanel(p); }, &ObWBPanel::setTintValue,
     &ObWBPanel::getTintSliderPos, &ObWBPanel::valueWBTintChanged, 200, 2500, 1000},
    {"rgb r", [](QWidget* p) { return new ObRGBWBPanel(p, false); }, &ObWBPanel::setWBRValue,
     &ObWBPanel::getWBRSliderPos, &ObWBPanel::valueWBRChanged, -127, 127, -101},
    {"rgb g", [](QWidget* p) { return new ObRGBWBPanel(p, false); }, &ObWBPanel::setWBGValue,
     &ObWBPanel::getWBGSliderPos, &ObWBPanel::valueWBGChanged, -127, 127, -112},
    {"rb g (hidden)", [](QWidget* p) { return new ObRGBWBPanel(p, true); }, &ObWBPanel::setWBGValue,
     &ObWBPanel::getWBGSliderPos, &ObWBPanel::valueWBGChanged, -127, 127, -112},
    {"rgb b", [](QWidget* p) { return new ObRGBWBPanel(p, false); }, &ObWBPanel::setWBBValue,
     &ObWBPanel::getWBBSliderPos, &ObWBPanel::valueWBBChanged, -127, 127, -95},
    {"roi r", [](QWidget* p) { return new ObROIWBPanel(p); }, &ObWBPanel::setWBRValue,
     &ObWBPanel::getWBRSliderPos, &ObWBPanel::valueWBRChanged, -127, 127, -101},
    {"roi b", [](QWidget* p) { return new ObROIWBPanel(p); }, &ObWBPanel::setWBBValue,
     &ObWBPanel::getWBBSliderPos, &ObWBPanel::valueWBBChanged, -127, 127, -95},
};

// Every value setter reports like a user's move; min = max = 0 keeps the range and clamps; a new range
// not holding the old position still ends on the requested position; the label shows the value.
TEST(WBPanels, SettersReportClampAndApplyRangesFirst) {
    for (const WBSetterCase& c : kSetters) {
        SCOPED_TRACE(c.name);
        // The host lives for one pass of the loop and, as the parent, deletes the panel made for
        // that row.
        QWidget host;
        ObWBPanel* p = c.make(&host);
        EXPECT_EQ((p->*c.pos)(), c.initial);
        EXPECT_TRUE(p->findChildren<QLabel*>().size() > 0);
        QSignalSpy spy(p, c.sig);
        (p->*c.set)(static_cast<unsigned>(c.max + 1000), 0, 0);
        // The request was 1000 above the maximum: it ends on the maximum and is reported once,
        // with the clamped value and not the requested one.
        EXPECT_EQ((p->*c.pos)(), c.max);
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).toInt(), c.max);
        bool labelled = false;
        for (QLabel* l : p->findChildren<QLabel*>()) labelled |= l->text() == QString::number(c.max);
        EXPECT_TRUE(labelled);
        (p->*c.set)(static_cast<unsigned>(c.min - 5), 0, 0);
        // Negative values travel through the unsigned parameter. For the gains, -127 - 5 = -132 is
        // passed as 4294967164 and must be read back as a negative int, or it would clamp to the
        // maximum instead.
        EXPECT_EQ((p->*c.pos)(), c.min);
        // The new range lies wholly above the old one. For the first row it is 15100 to 15200 with
        // 15150 requested, while the slider stands at 2000. Had the value been set before the
        // range, it would have stopped at 15000.
        const int lo = c.max + 100, hi = c.max + 200;
        (p->*c.set)(static_cast<unsigned>(lo + 50), static_cast<unsigned>(lo), static_cast<unsigned>(hi));
        EXPECT_EQ((p->*c.pos)(), lo + 50);
        // The narrowing itself moves the slider to the new minimum first.
        ASSERT_EQ(spy.count(), 4);
        EXPECT_EQ(spy.at(2).at(0).toInt(), lo);
        EXPECT_EQ(spy.at(3).at(0).toInt(), lo + 50);
    }
}

// Mode button ids (global 0, manual 1, region 2) are reported as modes (manual 0, global 1, region 2).
TEST(RGBWBPanel, ModeIdsMapToModes) {
    QWidget host;
    ObRGBWBPanel p(&host, true);
    QSignalSpy spy(&p, &ObWBPanel::wbMode);
    EXPECT_TRUE(p.modeButton(0)->isChecked());
    clickRadio(p.modeButton(1));
    clickRadio(p.modeButton(0));
    // setChecked does not emit clicked, so the slot is invoked by name to make the form report the
    // checked button.
    p.modeButton(2)->setChecked(true); // the region button is never shown in this form
    QMetaObject::invokeMethod(&p, "onRadioClickedWB");
    ASSERT_EQ(spy.count(), 3);
    // Buttons 1, 0 and 2 were used in that order and come out as modes 0, 1 and 2; only the region
    // keeps its number.
    EXPECT_EQ(spy.at(0).at(0).toInt(), 0);
    EXPECT_EQ(spy.at(1).at(0).toInt(), 1);
    EXPECT_EQ(spy.at(2).at(0).toInt(), 2);
}

TEST(RGBWBPanel, SetWBModeIsQuietAndIgnoresUnknownModes) {
    QWidget host;
    ObRGBWBPanel p(&host, false);
    QSignalSpy spy(&p, &ObWBPanel::wbMode);
    // setWBMode takes a mode and not a button id, so 0 checks button 1 and, further down, 1 checks
    // button 0.
    p.setWBMode(0);
    EXPECT_TRUE(p.isManual());
    // An unknown mode leaves the current choice alone; manual was set first so that a fallback to
    // another mode would show.
    p.setWBMode(5);
    EXPECT_TRUE(p.isManual());
    p.setWBMode(2);
    EXPECT_TRUE(p.modeButton(2)->isChecked());
    p.setWBMode(1);
    EXPECT_TRUE(p.modeButton(0)->isChecked());
    EXPECT_EQ(spy.count(), 0);
    for (int id = 0; id < 3; ++id) EXPECT_FALSE(p.modeButton(id)->isVisibleTo(&p));
}

TEST(RGBWBPanel, RedBlueOnlyEnableRule) {
    QWidget host;
    ObRGBWBPanel full(&host, false);
    ObRGBWBPanel rb(&host, true);
    // isVisibleTo asks whether the widget would show if its parent did. The host is never shown,
    // so isVisible would be false even for the widgets the form does offer.
    EXPECT_FALSE(rb.gSlider()->isVisibleTo(&rb));
    EXPECT_TRUE(rb.modeButton(1)->isVisibleTo(&rb));
    EXPECT_FALSE(rb.modeButton(2)->isVisibleTo(&rb));
    EXPECT_TRUE(full.gSlider()->isVisibleTo(&full));
    for (ObRGBWBPanel* p : {&full, &rb}) {
        // Everything is switched off first, so a control found enabled afterwards owes it to the
        // later enable calls.
        p->enableWBR(false);
        p->enableWBG(false);
        p->enableBtnPush(false);
        p->setWBMode(1); // global
        p->enableWBR(true);
        p->enableWBG(true);
        p->enableBtnPush(true);
    }
    // The full form obeys the enable calls in any of these states, whereas the red/blue form
    // refuses them while the mode is global.
    EXPECT_TRUE(full.rSlider()->isEnabled());
    EXPECT_TRUE(full.pushButton()->isEnabled());
    EXPECT_FALSE(rb.rSlider()->isEnabled());
    EXPECT_FALSE(rb.gSlider()->isEnabled());
    EXPECT_FALSE(rb.pushButton()->isEnabled());
    // In manual mode the red/blue form accepts the same calls, for the hidden green slider too.
    rb.setWBMode(0);
    rb.enableWBR(true);
    rb.enableWBG(true);
    EXPECT_TRUE(rb.rSlider()->isEnabled());
    EXPECT_TRUE(rb.gSlider()->isEnabled());
    // Region mode lets the push button be enabled again, so for that button only global is shown
    // to hold it back.
    rb.setWBMode(2);
    rb.enableBtns(true);
    EXPECT_TRUE(rb.pushButton()->isEnabled());
    EXPECT_TRUE(rb.defaultsButton()->isEnabled());
    // Switching off is not held back by the mode.
    rb.enableWBR(false);
    EXPECT_FALSE(rb.rSlider()->isEnabled());
}

// A mode passed to setAutoWB and the state the form must show afterwards.
struct RoiCase {
    int mode;
    bool manual, roi, global, slidersOn;
};

// Modes 0, 2 and 1 select manual, region and global; 3 ends in the same state as 1. The gain
// sliders follow the manual choice, and the spy must stay empty because these changes come from
// code and not from the user.
TEST(ROIWBPanel, SetAutoWBChecksQuietlyAndEnablesGainsOnlyForManual) {
    const RoiCase cases[] = {{0, true, false, false, true},
                             {2, false, true, false, false},
                             {1, false, false, true, false},
                             {3, false, false, true, false}};
    QWidget host;
    ObROIWBPanel p(&host);
    // A new form has no mode checked until setAutoWB or a click chooses one.
    EXPECT_FALSE(p.globalButton()->isChecked() || p.manualButton()->isChecked() ||
                 p.roiButton()->isChecked());
    QSignalSpy spy(&p, &ObWBPanel::stateAutoWBChanged);
    for (const RoiCase& c : cases) {
        SCOPED_TRACE(c.mode);
        p.setAutoWB(c.mode);
        EXPECT_EQ(p.isManual(), c.manual);
        EXPECT_EQ(p.isRoi(), c.roi);
        EXPECT_EQ(p.globalButton()->isChecked(), c.global);
        for (QSlider* s : {p.rSlider(), p.gSlider(), p.bSlider()}) EXPECT_EQ(s->isEnabled(), c.slidersOn);
    }
    EXPECT_EQ(spy.count(), 0);
}

TEST(ROIWBPanel, ClickAppliesThenReportsMode) {
    QWidget host;
    ObROIWBPanel p(&host);
    QSignalSpy spy(&p, &ObWBPanel::stateAutoWBChanged);
    clickRadio(p.manualButton());
    // The click itself must update the sliders; no setAutoWB call follows it here.
    EXPECT_TRUE(p.rSlider()->isEnabled());
    clickRadio(p.roiButton());
    EXPECT_FALSE(p.rSlider()->isEnabled());
    clickRadio(p.globalButton());
    ASSERT_EQ(spy.count(), 3);
    // The reported numbers are the ones setAutoWB accepts: manual 0, region 2, global 1.
    EXPECT_EQ(spy.at(0).at(0).toInt(), 0);
    EXPECT_EQ(spy.at(1).at(0).toInt(), 2);
    EXPECT_EQ(spy.at(2).at(0).toInt(), 1);
}

TEST(AWBPanel, SetAutoWBReportsOnceAndDisablesTemperature) {
    QWidget host;
    ObAWBPanel p(&host);
    // The box starts disabled for the user, yet setAutoWB can still change it from code.
    EXPECT_FALSE(p.autoBox()->isEnabled());
    EXPECT_EQ(p.tempLabel()->text(), "6503");
    QSignalSpy spy(&p, &ObWBPanel::stateAutoWBChanged);
    p.setAutoWB(1);
    // The repeated call changes nothing and so must not report again. Unlike the region form, this
    // one does report a change made through setAutoWB.
    p.setAutoWB(1);
    ASSERT_EQ(spy.count(), 1);
    // The report is 1 for on, not Qt::Checked, whose value is 2.
    EXPECT_EQ(spy.at(0).at(0).toInt(), 1);
    EXPECT_TRUE(p.isAutoWB());
    EXPECT_FALSE(p.tempSlider()->isEnabled());
    p.setAutoWB(0);
    EXPECT_TRUE(p.tempSlider()->isEnabled());
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toInt(), 0);
}

TEST(WBPanels, ButtonsHideStatusAndBaseAnswers) {
    QWidget host;
    ObTWBPanel t(&host);
    QSignalSpy once(&t, &ObWBPanel::clickedWB);
    QSignalSpy dft(&t, &ObWBPanel::clickedWBDft);
    QSignalSpy hide(&t, &ObWBPanel::wbPanelHideStatusChanged);
    QTest::mouseClick(t.pushButton(), Qt::LeftButton);
    QTest::mouseClick(t.defaultsButton(), Qt::LeftButton);
    t.changePanelStatus();
    EXPECT_EQ(once.count(), 1);
    EXPECT_EQ(dft.count(), 1);
    ASSERT_EQ(hide.count(), 1);
    EXPECT_EQ(hide.at(0).at(0).toInt(), 2);
    // Operations a form has no widget for answer as the base does.
    ObWBPanel& w = t;
    // This form has no automatic box, no region choice and no red slider. Callers holding a base
    // pointer still get fixed answers: not automatic, both manual and region true, and position 0.
    EXPECT_FALSE(w.isAutoWB());
    EXPECT_TRUE(w.isManual());
    EXPECT_TRUE(w.isRoi());
    EXPECT_EQ(w.getWBRSliderPos(), 0);
    t.enableBtns(false);
    EXPECT_FALSE(t.pushButton()->isEnabled());
    EXPECT_FALSE(t.defaultsButton()->isEnabled());
}

} // namespace
