// The cooling, heating, light source and bps panels: the cooler's on/off and fan rules, the
// temperature display in whole degrees, and the bps labels in thousands.
#include "panels/obbpspanel.h"
#include "panels/obheatpanel.h"
#include "panels/oblightpanel.h"
#include "panels/obtecpanel.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Drives the cooling, heating, light source and bps panels through their widgets and setters, and
// checks what they show against what they emit, as counted by QSignalSpy. The cooler tests share a
// fixture that sets a fan range of 0 to 3 and a target of 20 degrees within -50 to 40, passed in
// tenths. The other panels are built inside their own tests. Whether a setter is heard differs by
// panel: the heat and light setters emit their value signals, while the bps setter and the
// cooler's setTemp stay silent.
struct TecFixture : ::testing::Test {
    ObTecPanel panel{nullptr};
    // The spies connect to the panel when they are constructed, so they must stay declared after
    // it.
    QSignalSpy status{&panel, &ObTecPanel::tecStatusChanged};
    QSignalSpy fan{&panel, &ObTecPanel::fanSpeedLevelChanged};
    QSignalSpy temp{&panel, &ObTecPanel::tecTempChanged};
    void SetUp() override {
        panel.fanSlider()->setRange(0, 3);
        panel.setTemp(200, -500, 400);
        // The tests compare absolute signal counts, so a fan report caused by the setup must not
        // be counted.
        fan.clear();
    }
};

TEST_F(TecFixture, OnSendsTargetAndRunsFanAtMaximum) {
    panel.onButton()->click();
    ASSERT_EQ(status.count(), 1);
    // The report carries the target in whole degrees: the 200 tenths of the setup arrive as 20.
    EXPECT_EQ(status[0], (QVariantList{true, 20}));
    ASSERT_EQ(fan.count(), 1);
    EXPECT_EQ(fan[0][0].toInt(), 3);
    EXPECT_TRUE(panel.tempSpinBox()->isEnabled());
    EXPECT_TRUE(panel.applyButton()->isEnabled());
    EXPECT_EQ(temp.count(), 0); // the target alone is sent by the apply button
    QTest::mouseClick(panel.applyButton(), Qt::LeftButton);
    ASSERT_EQ(temp.count(), 1);
    EXPECT_EQ(temp[0][0].toInt(), 20);
}

TEST_F(TecFixture, OffReportedOnceForEachButtonThatChanged) {
    panel.onButton()->click();
    status.clear();
    panel.offButton()->click();
    // One click checks Off and unchecks On, and each change sends its own report. Both carry
    // target 0, not the 20 still set in the panel.
    ASSERT_EQ(status.count(), 2);
    EXPECT_EQ(status[0], (QVariantList{false, 0}));
    EXPECT_EQ(status[1], (QVariantList{false, 0}));
    EXPECT_FALSE(panel.tempSpinBox()->isEnabled());
    EXPECT_FALSE(panel.applyButton()->isEnabled());
}

TEST_F(TecFixture, StoppingTheFanTurnsTheCoolerOff) {
    panel.setTecOn(true); // heard like a click
    ASSERT_EQ(status.count(), 1);
    // Switching on has already reported the status and may have run the fan, so both spies are
    // emptied to leave just the effects of stopping the fan.
    status.clear();
    fan.clear();
    panel.setFanSpeedValue(0, 0, 0);
    EXPECT_TRUE(panel.offButton()->isChecked());
    ASSERT_EQ(status.count(), 2);
    EXPECT_EQ(status.last(), (QVariantList{false, 0}));
    ASSERT_EQ(fan.count(), 1);
    EXPECT_EQ(fan[0][0].toInt(), 0);
}

// Tenths are divided by 10 and the fraction dropped, so -155 shows -15 and -25 shows -2, where
// rounding down would give -16 and -3. The rows share one panel and depend on their order: the
// second passes 0 for both limits and still expects the -50 to 40 of the first.
TEST_F(TecFixture, TemperatureInWholeDegreesCutTowardZero) {
    const struct {
        int value, min, max;
        int shown, lo, hi;
    } cases[] = {
        {-155, -500, 400, -15, -50, 40},
        {123, 0, 0, 12, -50, 40}, // keeps the range
        {-25, -300, 0, -2, -30, 0},
    };
    for (const auto& c : cases) {
        panel.setTemp(c.value, c.min, c.max);
        EXPECT_EQ(panel.tempSpinBox()->value(), c.shown) << c.value;
        EXPECT_EQ(panel.tempSpinBox()->minimum(), c.lo) << c.value;
        EXPECT_EQ(panel.tempSpinBox()->maximum(), c.hi) << c.value;
    }
    // This also covers the setTemp call in the fixture's SetUp, so new values from the camera are
    // not sent back as commands.
    EXPECT_EQ(status.count() + temp.count() + fan.count(), 0);
}

TEST_F(TecFixture, EnableTecOnLeavesTargetToTheButtons) {
    panel.enableTecOn(false);
    EXPECT_FALSE(panel.onButton()->isEnabled());
    EXPECT_FALSE(panel.offButton()->isEnabled());
    EXPECT_FALSE(panel.tempSpinBox()->isEnabled());
    EXPECT_FALSE(panel.applyButton()->isEnabled());
    // Enabling gives back the on button but not the target or the apply button; those wait until
    // the cooler is switched on.
    panel.enableTecOn(true);
    EXPECT_TRUE(panel.onButton()->isEnabled());
    EXPECT_FALSE(panel.tempSpinBox()->isEnabled());
    EXPECT_FALSE(panel.applyButton()->isEnabled());
}

TEST(HeatPanel, SetterIsHeardWithinItsRange) {
    ObHeatPanel panel(nullptr);
    EXPECT_EQ(panel.heatSlider()->maximum(), 5);
    QSignalSpy spy(&panel, &ObHeatPanel::heatvalchanged);
    panel.setHeatValue(4, 0, 0);
    // The new range has to be applied before the value: a slider still limited to 5 would clamp 9
    // to 5, and the second report would be wrong.
    panel.setHeatValue(9, 0, 10);
    EXPECT_EQ(panel.heatSlider()->maximum(), 10);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[0][0].toInt(), 4);
    EXPECT_EQ(spy[1][0].toInt(), 9);
}

TEST(LightPanel, RangeLabelsOnlyWithARange) {
    ObLightPanel panel(nullptr);
    QSignalSpy spy(&panel, &ObLightPanel::valueLightChanged);
    // With both limits 0 the range labels keep their 0, yet the value label follows and the signal
    // is still sent.
    panel.setLightPosition(30, 0, 0);
    EXPECT_EQ(panel.minLabel()->text(), "0");
    EXPECT_EQ(panel.maxLabel()->text(), "0");
    EXPECT_EQ(panel.valueLabel()->text(), "30");
    panel.setLightPosition(120, 10, 200);
    EXPECT_EQ(panel.minLabel()->text(), "10");
    EXPECT_EQ(panel.maxLabel()->text(), "200");
    EXPECT_EQ(panel.valueLabel()->text(), "120");
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[1][0].toInt(), 120);
}

// A range up to 1999 is labelled with plain numbers, and one up to 8000 in thousands with one
// decimal, so 2500 reads 2.5. The third row relies on the second having run on the same panel:
// with limits 0 and 0 it keeps 1000 to 8000 and the divisor, and 4000 reads 4.0.
TEST(BpsPanel, LabelsAndDivisorFromTheRange) {
    const struct {
        int position, min, max;
        const char *lo, *hi, *value;
    } cases[] = {
        {1500, 100, 1999, "100", "1999", "1500"},
        {2500, 1000, 8000, "1.0", "8.0", "2.5"},
        {4000, 0, 0, "1.0", "8.0", "4.0"}, // keeps range, divisor and labels
    };
    ObBpsPanel panel(nullptr);
    QSignalSpy spy(&panel, &ObBpsPanel::valueBpsChanged);
    for (const auto& c : cases) {
        panel.setBpsPosition(c.position, c.min, c.max);
        EXPECT_EQ(panel.minLabel()->text(), c.lo) << c.position;
        EXPECT_EQ(panel.maxLabel()->text(), c.hi) << c.position;
        EXPECT_EQ(panel.valueLabel()->text(), c.value) << c.position;
        EXPECT_EQ(panel.bpsSlider()->value(), c.position);
    }
    EXPECT_EQ(panel.bpsSlider()->maximum(), 8000);
    EXPECT_EQ(spy.count(), 0);
    // Signals left blocked after the silent setter would swallow the user's move tested next.
    EXPECT_FALSE(panel.bpsSlider()->signalsBlocked());

    panel.bpsSlider()->setValue(3000); // a user's move
    EXPECT_EQ(panel.valueLabel()->text(), "3.0");
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toInt(), 3000);

    QSignalSpy defaults(&panel, &ObBpsPanel::clickedBpsDft);
    QTest::mouseClick(panel.defaultsButton(), Qt::LeftButton);
    EXPECT_EQ(defaults.count(), 1);
}

} // namespace
