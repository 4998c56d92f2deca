// The focus panel: modes, the distance shown for a focus position, the held step buttons, the zoom
// and distance layouts, and the setters that the camera does not hear back.
#include "panels/obafpanel.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Exercises the focus panel through its buttons, sliders and setters, and compares the labels, the
// enabled and hidden widgets and the emitted signals. Focus positions become distances through a
// whole number of micrometres per step, shown in millimetres, while zoom values are tenths. User
// actions are reported to the camera; setAfMode and setAfPosition are silent, but setZoom is
// heard. The limits passed to the setters also choose the layout: a zoom range shows the zoom
// widgets and hides the distance labels, and zero limits do the reverse.
TEST(AfPanel, ModesAndCommands) {
    ObAfPanel panel(nullptr);
    QSignalSpy spy(&panel, &ObAfPanel::clickedAfMode);
    panel.autoButton()->click();
    EXPECT_FALSE(panel.onceButton()->isEnabled());
    EXPECT_FALSE(panel.focusSlider()->isEnabled());
    EXPECT_FALSE(panel.stepButton(ObAfPanel::FocusUp)->isEnabled());
    EXPECT_FALSE(panel.stepButton(ObAfPanel::FocusDown)->isEnabled());
    EXPECT_TRUE(panel.zoomSlider()->isEnabled());
    EXPECT_TRUE(panel.stepButton(ObAfPanel::ZoomUp)->isEnabled());
    panel.manualButton()->click();
    EXPECT_TRUE(panel.onceButton()->isEnabled());
    EXPECT_TRUE(panel.focusSlider()->isEnabled());
    panel.onceButton()->click();
    panel.resetButton()->click();
    panel.setZoom(0, 0, 0); // the second command keeps its code under its other name
    EXPECT_EQ(panel.resetButton()->text(), g_ml->value("IDD_CAMERAAF.c"));
    panel.resetButton()->click();
    ASSERT_EQ(spy.count(), 5);
    // In click order: auto is 1, manual 0, once 2, and the reset button 3 under both of its names.
    const int expected[] = {1, 0, 2, 3, 3};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(spy[i][0].toInt(), expected[i]) << i;

    spy.clear();
    panel.setAfMode(1);
    EXPECT_TRUE(panel.autoButton()->isChecked());
    EXPECT_FALSE(panel.focusSlider()->isEnabled());
    // An unknown mode is ignored, so the panel stays in auto.
    panel.setAfMode(7);
    EXPECT_TRUE(panel.autoButton()->isChecked());
    panel.setAfMode(0);
    EXPECT_TRUE(panel.manualButton()->isChecked());
    EXPECT_TRUE(panel.focusSlider()->isEnabled());
    EXPECT_EQ(spy.count(), 0);
}

TEST(AfPanel, DistanceOfAFocusPosition) {
    const struct {
        int max, position;
        const char* distance;
    } cases[] = {
        {1000, 250, "2.50mm"},
        {3000, 1000, "3.00mm"}, // 10000 / 3000 is taken as 3 micrometres a step
        {1000, 0, "0.00mm"},
    };
    // The step is the distance range divided by the slider maximum in whole numbers. For the first
    // row 10000 / 1000 gives 10 micrometres, and 250 steps make 2500, shown as 2.50mm. Each row
    // gets a fresh panel, so no label can pass on text left by the row before.
    for (const auto& c : cases) {
        ObAfPanel panel(nullptr);
        panel.setAfPosition(0, 0, c.max, 0, 10000);
        QSignalSpy spy(&panel, &ObAfPanel::valuePositionChanged);
        // The slider already stands at 0, and setting an unchanged value emits nothing. Moving to
        // 1 first makes the move to 0 a real change that updates the labels and gives the spy a
        // signal.
        panel.focusSlider()->setValue(c.position == 0 ? 1 : c.position);
        panel.focusSlider()->setValue(c.position);
        EXPECT_EQ(panel.distanceCurLabel()->text(), c.distance) << c.max;
        EXPECT_EQ(panel.focusCurLabel()->text(), QString::number(c.position)) << c.max;
        EXPECT_EQ(spy.last()[0].toInt(), c.position);
        EXPECT_EQ(panel.distanceTopLabel()->text(), "10.00mm");
        EXPECT_EQ(panel.distanceBottomLabel()->text(), "0.00mm");
    }
}

// A focus slider without a range gives no distance per step instead of dividing by zero.
TEST(AfPanel, SliderWithoutRangeShowsBottomDistance) {
    ObAfPanel panel(nullptr);
    panel.setAfPosition(0, -5, 5, 2000, 10000);
    // The slider still spans five positions, but its maximum is now 0. With no distance per step,
    // position -3 shows the bottom distance alone: 2000 micrometres, or 2.00mm.
    panel.focusSlider()->setRange(-5, 0);
    QSignalSpy spy(&panel, &ObAfPanel::valuePositionChanged);
    panel.focusSlider()->setValue(-3);
    EXPECT_EQ(panel.distanceCurLabel()->text(), "2.00mm");
    EXPECT_EQ(spy.count(), 1);
}

TEST(AfPanel, SetAfPositionIsSilent) {
    ObAfPanel panel(nullptr);
    panel.setAfPosition(100, 0, 1000, 0, 10000);
    panel.focusSlider()->setValue(250); // labels now 250 / 2.50mm
    QSignalSpy spy(&panel, &ObAfPanel::valuePositionChanged);
    // The slider moves to 500 without a signal, so the current label keeps the 250 of the last
    // user move. The distance limits 0 and 0 hide the three distance labels.
    panel.setAfPosition(500, 0, 1000, 0, 0);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(panel.focusSlider()->value(), 500);
    EXPECT_EQ(panel.focusMaxLabel()->text(), "1000");
    EXPECT_EQ(panel.focusMinLabel()->text(), "0");
    EXPECT_EQ(panel.focusCurLabel()->text(), "250");
    for (QLabel* l : {panel.distanceTopLabel(), panel.distanceCurLabel(), panel.distanceBottomLabel()}) {
        EXPECT_TRUE(l->isHidden());
        // An ignored horizontal policy keeps the labels' size hints from influencing the layout's
        // width.
        EXPECT_EQ(l->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    }
    // Zero limits keep the earlier range of 0 to 1000, and the position is still applied.
    panel.setAfPosition(700, 0, 0, 0, 0);
    EXPECT_EQ(panel.focusSlider()->value(), 700);
    EXPECT_EQ(panel.focusMaxLabel()->text(), "1000");
    EXPECT_EQ(spy.count(), 0);
    // A slider left blocked would lose the user's next moves.
    EXPECT_FALSE(panel.focusSlider()->signalsBlocked());
}

// Held: one step per timer tick (every 100 ms) and one more for the click on release; never past
// the maximum. The ticks are driven by hand, so the count does not depend on the machine's load.
TEST(AfPanel, HeldStepButtonRepeats) {
    ObAfPanel panel(nullptr);
    panel.setAfPosition(10, 0, 15, 0, 0);
    QPushButton* plus = panel.stepButton(ObAfPanel::FocusUp);
    QTimer* timer = panel.repeatTimer(ObAfPanel::FocusUp);
    QSignalSpy spy(&panel, &ObAfPanel::valuePositionChanged);
    QTest::mousePress(plus, Qt::LeftButton);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 100);
    // The timeout signal is private to QTimer and cannot be emitted from outside, so it is invoked
    // by name. Three ticks take the slider from 10 to 13.
    for (int tick = 0; tick < 3; ++tick) QMetaObject::invokeMethod(timer, "timeout");
    EXPECT_EQ(panel.focusSlider()->value(), 13);
    QTest::mouseRelease(plus, Qt::LeftButton);
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(panel.focusSlider()->value(), 14);
    // Three ticks and the click on release make four reports, one for each step.
    EXPECT_EQ(spy.count(), 4);
    // The timer is stopped by now, but a tick invoked by hand still steps. Five of them from 14
    // would reach 19, so stopping at 15 shows the limit.
    for (int tick = 0; tick < 5; ++tick) QMetaObject::invokeMethod(timer, "timeout");
    EXPECT_EQ(panel.focusSlider()->value(), 15);

    QTest::mouseClick(panel.stepButton(ObAfPanel::FocusDown), Qt::LeftButton);
    EXPECT_EQ(panel.focusSlider()->value(), 14);
    panel.setZoom(10, 10, 40);
    // The zoom already stands at its minimum of 10, so stepping down changes nothing and the step
    // up gives 11.
    QTest::mouseClick(panel.stepButton(ObAfPanel::ZoomDown), Qt::LeftButton);
    EXPECT_EQ(panel.zoomSlider()->value(), 10);
    QTest::mouseClick(panel.stepButton(ObAfPanel::ZoomUp), Qt::LeftButton);
    EXPECT_EQ(panel.zoomSlider()->value(), 11);
}

TEST(AfPanel, ZoomAndDistanceLayouts) {
    ObAfPanel panel(nullptr);
    QSignalSpy spy(&panel, &ObAfPanel::valueZoomChanged);
    panel.setZoom(25, 10, 40);
    EXPECT_EQ(panel.zoomMaxLabel()->text(), "4.0x");
    EXPECT_EQ(panel.zoomMinLabel()->text(), "1.0x");
    EXPECT_EQ(panel.zoomCurLabel()->text(), "2.5x");
    // The number of reports is left open, as setting the range can move the slider too; only the
    // last value has to be 25.
    ASSERT_GE(spy.count(), 1);
    EXPECT_EQ(spy.last()[0].toInt(), 25);
    EXPECT_EQ(panel.resetButton()->text(), g_ml->value("ids_reset"));
    EXPECT_TRUE(panel.distanceCurLabel()->isHidden());
    EXPECT_FALSE(panel.zoomSlider()->isHidden());

    panel.setZoom(0, 0, 0);
    for (QWidget* w :
         {static_cast<QWidget*>(panel.zoomSlider()), static_cast<QWidget*>(panel.zoomCaption()),
          static_cast<QWidget*>(panel.zoomMaxLabel()), static_cast<QWidget*>(panel.zoomCurLabel()),
          static_cast<QWidget*>(panel.zoomMinLabel()),
          static_cast<QWidget*>(panel.stepButton(ObAfPanel::ZoomUp)),
          static_cast<QWidget*>(panel.stepButton(ObAfPanel::ZoomDown))})
        EXPECT_TRUE(w->isHidden());
    EXPECT_FALSE(panel.distanceTopLabel()->isHidden());
    EXPECT_EQ(panel.resetButton()->text(), g_ml->value("IDD_CAMERAAF.c"));
    // The limits, not the value, decide the layout: zoom 30 reaches the slider, but with limits 0
    // and 0 the zoom widgets stay hidden.
    panel.setZoom(30, 0, 0);
    EXPECT_EQ(panel.zoomSlider()->value(), 30);
    EXPECT_TRUE(panel.zoomSlider()->isHidden());
}

// A wheel step down to position 0 moves the zoom; it does not switch to the layout of a camera
// without zoom.
TEST(AfPanel, ZoomWheelStepsWithinRange) {
    ObAfPanel panel(nullptr);
    panel.setZoom(1, 0, 40);
    // Qt reports one notch of an ordinary mouse wheel as 120, which is one zoom step here. The
    // zoom goes from 1 to 2, then down twice to 0, the lower limit.
    panel.setZoomWheel(120);
    EXPECT_EQ(panel.zoomSlider()->value(), 2);
    panel.setZoomWheel(-120);
    panel.setZoomWheel(-120);
    EXPECT_EQ(panel.zoomSlider()->value(), 0);
    EXPECT_FALSE(panel.zoomSlider()->isHidden());
    EXPECT_EQ(panel.resetButton()->text(), g_ml->value("ids_reset"));
    EXPECT_EQ(panel.zoomCurLabel()->text(), "0.0x");
}

TEST(AfPanel, CollapseReportsPanelThirteen) {
    ObAfPanel panel(nullptr);
    QSignalSpy spy(&panel, &ObAfPanel::afPanelHideStatusChanged);
    panel.changePanelStatus();
    ASSERT_EQ(spy.count(), 1);
    // The signal carries the panel's number, so a receiver that tells panels apart by it relies on
    // 13 staying the same.
    EXPECT_EQ(spy[0][0].toInt(), 13);
}

} // namespace
