// The colour adjustment panel (quiet setters, ranges, gamma label) and the colour / grey / negative
// choice.
#include "panels/obchromapanel.h"
#include "panels/obcolorpanel.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"

#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Drives the colour-panel tests from one table: a row holds member pointers to a control's slider,
// value label, setter and change signal, with the range, start value and label text expected of a
// new panel. RangesAndInitialLabels and SettersAreQuietUserMovesReport loop over the rows and
// apply the pointers to a panel of their own, so a control added here is checked by both.
struct ColorRow {
    const char* name;
    QSlider* (ObColorPanel::*slider)() const;
    QLabel* (ObColorPanel::*label)() const;
    // Takes value, minimum and maximum in that order; 0, 0 as the bounds leaves the slider's range
    // as it was.
    void (ObColorPanel::*set)(unsigned, unsigned, unsigned);
    void (ObColorPanel::*sig)(int);
    int min, max, value;
    const char* text;
};

// The gamma slider counts in hundredths, so its start value 100 reads "1.00"; the other labels
// show the slider's number as it is.
const ColorRow kRows[] = {
    {"hue", &ObColorPanel::hueSlider, &ObColorPanel::hueLabel, &ObColorPanel::setHueValue,
     &ObColorPanel::valueHueChanged, -180, 180, 0, "0"},
    {"sat", &ObColorPanel::satSlider, &ObColorPanel::satLabel, &ObColorPanel::setSatValue,
     &ObColorPanel::valueSatChanged, 0, 255, 128, "128"},
    {"bri", &ObColorPanel::briSlider, &ObColorPanel::briLabel, &ObColorPanel::setBriValue,
     &ObColorPanel::valueBriChanged, -255, 255, 0, "0"},
    {"con", &ObColorPanel::conSlider, &ObColorPanel::conLabel, &ObColorPanel::setContValue,
     &ObColorPanel::valueConChanged, -255, 255, 0, "0"},
    {"gamma", &ObColorPanel::gamSlider, &ObColorPanel::gamLabel, &ObColorPanel::setGammaValue,
     &ObColorPanel::valueGamChanged, 20, 180, 100, "1.00"},
};

TEST(ColorPanel, RangesAndInitialLabels) {
    QWidget host;
    ObColorPanel p(&host);
    for (const ColorRow& r : kRows) {
        SCOPED_TRACE(r.name);
        QSlider* s = (p.*r.slider)();
        EXPECT_EQ(s->minimum(), r.min);
        EXPECT_EQ(s->maximum(), r.max);
        EXPECT_EQ(s->value(), r.value);
        EXPECT_EQ((p.*r.label)()->text(), r.text);
    }
}

// Setters never report (the camera's own value); a user's step reports once and writes the label.
TEST(ColorPanel, SettersAreQuietUserMovesReport) {
    QWidget host;
    ObColorPanel p(&host);
    for (const ColorRow& r : kRows) {
        SCOPED_TRACE(r.name);
        QSignalSpy spy(&p, r.sig);
        (p.*r.set)(static_cast<unsigned>(r.min + 10), 0, 0);
        // For hue, -180 + 10 = -170 travels as a large unsigned number and must arrive as -170
        // again.
        EXPECT_EQ((p.*r.slider)()->value(), r.min + 10);
        EXPECT_EQ(spy.count(), 0);
        QSlider* s = (p.*r.slider)();
        s->setFocus();
        QTest::keyClick(s, Qt::Key_Right);
        // Fatal on failure, because at(0) below needs a recorded signal.
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).toInt(), r.min + 11);
    }
    // The loop left gamma at 20 + 11 = 31, so this is a real change of value and label.
    p.setGammaValue(100, 0, 0);
    EXPECT_EQ(p.gamLabel()->text(), "1.00");
    p.SetGammaLabel(20);
    EXPECT_EQ(p.gamLabel()->text(), "0.20");
    p.SetGammaLabel(180);
    EXPECT_EQ(p.gamLabel()->text(), "1.80");
    p.setBriValue(static_cast<unsigned>(-40), 0, 0);
    EXPECT_EQ(p.briLabel()->text(), "-40");
}

// The range is narrowed before the value is placed; negative bounds pass through the unsigned arguments.
TEST(ColorPanel, RangeBeforeValue) {
    QWidget host;
    ObColorPanel p(&host);
    p.setHueValue(30, static_cast<unsigned>(-90), 90);
    EXPECT_EQ(p.hueSlider()->minimum(), -90);
    EXPECT_EQ(p.hueSlider()->maximum(), 90);
    EXPECT_EQ(p.hueSlider()->value(), 30);
    p.setSatValue(300, 0, 0); // keeps 0..255, clamps
    EXPECT_EQ(p.satSlider()->value(), 255);
    // Bounds of 0, 0 must not reset the range narrowed above: the minimum stays -90.
    p.setHueValue(5, 0, 0);
    EXPECT_EQ(p.hueSlider()->minimum(), -90);
}

TEST(ChromaPanel, ClicksReportIdAndColourState) {
    QWidget host;
    ObChromaPanel neg(&host, true);
    ObChromaPanel std(&host, false);
    EXPECT_TRUE(neg.button(0)->isChecked());
    EXPECT_EQ(neg.button(2)->text(), g_ml->value("IDD_CAMERAMODE.neg"));
    // The host is never shown, so isVisible() would be false for both panels; isVisibleTo() tells
    // whether the button itself was hidden.
    EXPECT_FALSE(std.button(2)->isVisibleTo(&std));
    EXPECT_TRUE(neg.button(2)->isVisibleTo(&neg));
    QSignalSpy spy(&neg, &ObChromaPanel::clickedColorMode);
    // Clicks near the left edge at mid-height, as a radio button reacts only over its indicator
    // and text, not over its whole width.
    QTest::mouseClick(neg.button(2), Qt::LeftButton, {}, QPoint(5, neg.button(2)->height() / 2));
    QTest::mouseClick(neg.button(0), Qt::LeftButton, {}, QPoint(5, neg.button(0)->height() / 2));
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 2);
    // The second argument is the colour state: false for negative (id 2), true for colour (id 0).
    EXPECT_FALSE(spy.at(0).at(1).toBool());
    EXPECT_EQ(spy.at(1).at(0).toInt(), 0);
    EXPECT_TRUE(spy.at(1).at(1).toBool());
}

TEST(ChromaPanel, SetColorModeCheckedIsQuiet) {
    QWidget host;
    ObChromaPanel p(&host, true);
    QSignalSpy spy(&p, &ObChromaPanel::clickedColorMode);
    // Starts from negative, so that the call below has to move the choice away from it.
    p.button(2)->setChecked(true);
    p.setColorModeChecked(false);
    EXPECT_TRUE(p.button(1)->isChecked());
    EXPECT_FALSE(p.button(2)->isChecked());
    p.setColorModeChecked(true);
    EXPECT_TRUE(p.button(0)->isChecked());
    EXPECT_FALSE(p.button(1)->isChecked());
    EXPECT_EQ(spy.count(), 0);
}

} // namespace
