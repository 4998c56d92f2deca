// The sharpening panel: the packed value, the order in which a reported value is sent back, and the
// sliders' ranges.
#include "panels/obsharppanel.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The packed int holds the threshold from bit 24 up, the radius from bit 16 and the strength in
// the low 16 bits. The first row works out as 10 * 16777216 + 5 * 65536 + 120 = 168099960. A
// threshold of 128 or more reaches the sign bit, so a negative result is still a valid packed
// value.
TEST(SharpPanel, PackingTable) {
    const struct {
        int strength, radius, threshold;
        int packed;
    } cases[] = {
        {120, 5, 10, 168099960},
        {0, 2, 0, 0x20000},
        {500, 10, 127, 127 * 16777216 + 10 * 65536 + 500},
        {0, 1, 128, static_cast<int>(0x80010000u)}, // negative
        {500, 10, 255, static_cast<int>(0xff0a01f4u)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ObSharpPanel::packSharpness(c.strength, c.radius, c.threshold), c.packed) << c.threshold;
}

TEST(SharpPanel, BuiltSilentlyWithDefaults) {
    ObSharpPanel panel(nullptr);
    const struct {
        QSlider* slider;
        QLabel* label;
        int min, max, value;
    } rows[] = {{panel.strengthSlider(), panel.strengthLabel(), 0, 500, 0},
                {panel.radiusSlider(), panel.radiusLabel(), 1, 10, 2},
                {panel.thresholdSlider(), panel.thresholdLabel(), 0, 255, 0}};
    for (const auto& r : rows) {
        EXPECT_EQ(r.slider->minimum(), r.min);
        EXPECT_EQ(r.slider->maximum(), r.max);
        EXPECT_EQ(r.slider->value(), r.value);
        // The label has to match the slider before any move is made.
        EXPECT_EQ(r.label->text(), QString::number(r.value));
        EXPECT_LE(r.slider->maximumHeight(), 16);
    }
}

TEST(SharpPanel, SliderSendsPackedValue) {
    ObSharpPanel panel(nullptr);
    panel.strengthSlider()->setValue(120);
    panel.thresholdSlider()->setValue(10);
    // The spy is attached after the first two moves, so the count of 1 belongs to the radius move
    // alone, while the value sent still carries all three fields.
    QSignalSpy spy(&panel, &ObSharpPanel::valueSharpChanged);
    panel.radiusSlider()->setValue(5);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toInt(), 168099960);
    EXPECT_EQ(panel.radiusLabel()->text(), "5");
}

TEST(SharpPanel, ReportedValueIsSentBackFieldByField) {
    ObSharpPanel panel(nullptr);
    panel.strengthSlider()->setValue(300);
    panel.radiusSlider()->setValue(4);
    panel.thresholdSlider()->setValue(20);
    QSignalSpy spy(&panel, &ObSharpPanel::valueSharpChanged);
    // 0x20000 unpacks to strength 0, radius 2, threshold 0. The three signals show the order of
    // application: threshold first (4 * 65536 + 300 = 262444), then radius (2 * 65536 + 300 =
    // 131372), strength last (131072). The first two are mixtures of old and new fields, so a
    // listener sees intermediate values.
    panel.setSharpnessValue(0x20000, 0, 0);
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy[0][0].toInt(), 262444);
    EXPECT_EQ(spy[1][0].toInt(), 131372);
    EXPECT_EQ(spy[2][0].toInt(), 131072);
    EXPECT_EQ(panel.strengthLabel()->text(), "0");
    EXPECT_EQ(panel.radiusLabel()->text(), "2");
    EXPECT_EQ(panel.thresholdLabel()->text(), "0");

    panel.setSharpnessValue(300, 0, 0); // radius bits 0: held at the slider's minimum
    EXPECT_EQ(panel.strengthSlider()->value(), 300);
    EXPECT_EQ(panel.radiusSlider()->value(), 1);
    EXPECT_EQ(panel.thresholdSlider()->value(), 0);
}

TEST(SharpPanel, RangesFromTheSameBits) {
    ObSharpPanel panel(nullptr);
    // strength 0..1000, radius unchanged (bits zero in both), threshold 0..100
    panel.setSharpnessValue(ObSharpPanel::packSharpness(700, 3, 50), 0,
                            ObSharpPanel::packSharpness(1000, 0, 100));
    // The maximum is unpacked with the same bit layout as the value. Strength 700 was clamped to
    // the old limit of 500 before the limit became 1000.
    EXPECT_EQ(panel.strengthSlider()->maximum(), 1000);
    EXPECT_EQ(panel.strengthSlider()->value(), 500); // set before its range grew
    // A field whose minimum and maximum bits are both zero keeps its range, here 1 to 10.
    EXPECT_EQ(panel.radiusSlider()->minimum(), 1);
    EXPECT_EQ(panel.radiusSlider()->maximum(), 10);
    EXPECT_EQ(panel.thresholdSlider()->maximum(), 100);
    EXPECT_EQ(panel.thresholdSlider()->value(), 50);
}

TEST(SharpPanel, DisableKeepsLabelsAndDefaultsButtonSends) {
    ObSharpPanel panel(nullptr);
    panel.strengthSlider()->setValue(40);
    QSignalSpy defaults(&panel, &ObSharpPanel::clickedSharpDft);
    QTest::mouseClick(panel.defaultsButton(), Qt::LeftButton);
    EXPECT_EQ(defaults.count(), 1);
    panel.enableSharpness(false);
    // The casts give the braced list a single element type, which the loop needs to deduce it from
    // slider and button pointers.
    for (QWidget* w :
         {static_cast<QWidget*>(panel.strengthSlider()), static_cast<QWidget*>(panel.radiusSlider()),
          static_cast<QWidget*>(panel.thresholdSlider()), static_cast<QWidget*>(panel.defaultsButton())})
        EXPECT_FALSE(w->isEnabled());
    EXPECT_EQ(panel.strengthLabel()->text(), "40");
}

} // namespace
