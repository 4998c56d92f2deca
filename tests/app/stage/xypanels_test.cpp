// The stage panels: the jog pad on both panels, the options page's editors, buttons and keys, and
// the page's driver on the simulated stage.
#include "stagerig.h"

#include "panels/stage/obxycontrolpanel.h"
#include "panels/stage/obxyjogpad.h"
#include "panels/stage/obxypanel.h"
#include "panels/stage/rangespinbox.h"

#include <QAction>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolTip>

namespace {

// The jog timer fires on the test's command, so no case depends on the clock.
void fireJogTimer(ObXYJogPad* pad, int times) {
    // The timer is looked up by type among the pad's children, so the pad needs no accessor for
    // it. A failed ASSERT in here only leaves this helper; the calling test goes on.
    auto* timer = pad->findChild<QTimer*>();
    ASSERT_TRUE(timer);
    // With times at 0 the loop does not ask for a running timer, so cases without any firing can
    // call this as well.
    for (int i = 0; i < times; ++i) {
        ASSERT_TRUE(timer->isActive());
        // The signal is private to QTimer and cannot be emitted from here, so it is invoked by
        // name. With a direct call, the pad's directly connected slots have run when this returns.
        QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
    }
}

using Steps = QList<QList<QVariant>>;
// The arguments of one expected stepMove: axis 0 is X and 1 is Y, dir is +1 or -1. Right is
// therefore (0, 1) and Up is (1, 1).
QList<QVariant> step(int axis, int dir) {
    return {axis, dir};
}

// In continuous mode the steps come from the timer alone: two firings give two steps, and a
// release before the first firing gives none. Without it, one press and release gives exactly one
// step.
TEST(XYPanels, JogPadHoldAndClick) {
    struct Case {
        const char* name;
        bool continuous;
        ObXYJogPad::Button button;
        int fires; // jog intervals passed while the button is held
        Steps steps;
    } const cases[] = {
        {"click without continuous mode", false, ObXYJogPad::BTN_UP, 0, {step(1, 1)}},
        {"held for two and a half intervals", true, ObXYJogPad::BTN_RIGHT, 2, {step(0, 1), step(0, 1)}},
        {"released within the first interval", true, ObXYJogPad::BTN_DOWN, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObXYPanel panel(nullptr);
        QSignalSpy spy(&panel, &ObXYPanel::stepMove);
        panel.continuousBox()->setChecked(c.continuous);
        QAbstractButton* b = panel.jogPad()->button(c.button);
        // A click on the pad must leave the keyboard focus where it was.
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
        b->pressed();
        fireJogTimer(panel.jogPad(), c.fires);
        b->released();
        // A QSignalSpy is itself a list of argument lists, so this compares the number, order and
        // arguments of the steps at once.
        EXPECT_EQ(static_cast<Steps>(spy), c.steps);
        EXPECT_FALSE(panel.jogPad()->findChild<QTimer*>()->isActive());
    }
}

// Up starts the jog and Left is pressed during it: the one firing still steps Y by +1. Releasing
// Left ends the jog even though Up was never released.
TEST(XYPanels, SecondButtonDoesNotTakeOverTheJog) {
    ObXYPanel panel(nullptr);
    QSignalSpy spy(&panel, &ObXYPanel::stepMove);
    panel.continuousBox()->setChecked(true);
    ObXYJogPad* pad = panel.jogPad();
    pad->button(ObXYJogPad::BTN_UP)->pressed();
    pad->button(ObXYJogPad::BTN_LEFT)->pressed();
    fireJogTimer(pad, 1);
    pad->button(ObXYJogPad::BTN_LEFT)->released();
    EXPECT_EQ(static_cast<Steps>(spy), Steps{step(1, 1)});
    EXPECT_FALSE(pad->isJogging());
}

TEST(XYPanels, DockPanelEnablesItsPadButNotTheOptions) {
    ObXYPanel panel(nullptr);
    QSignalSpy options(&panel, &ObXYPanel::btnOptionClicked);
    panel.enableXY(false);
    EXPECT_FALSE(panel.continuousBox()->isEnabled());
    for (int b = 0; b < ObXYJogPad::BTN_COUNT; ++b)
        EXPECT_FALSE(panel.jogPad()->button(static_cast<ObXYJogPad::Button>(b))->isEnabled());
    EXPECT_TRUE(panel.optionButton()->isEnabled());
    panel.optionButton()->click();
    EXPECT_EQ(options.count(), 1);
}

// A held key can deliver release events flagged as auto-repeat, and these must not stop the
// motion. A real release of any of the tested arrows stops it, not just of the one that started
// it; other keys are ignored.
TEST(XYPanels, ArrowKeyReleaseEndsTheJogUnlessRepeated) {
    struct Case {
        const char* name;
        Qt::Key released;
        bool autoRepeat;
        bool jogging;
    } const cases[] = {
        {"auto-repeat of the held key", Qt::Key_Left, true, true},
        {"release of the held key", Qt::Key_Left, false, false},
        {"release of another arrow", Qt::Key_Up, false, false},
        {"release of another key", Qt::Key_A, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObXYControlPanel page(nullptr);
        QSignalSpy spy(&page, &ObXYControlPanel::stepMove);
        page.continuousBox()->setChecked(true);
        // The index relies on the order in which the page adds its actions.
        page.actions().at(2)->trigger(); // Left
        fireJogTimer(page.jogPad(), 1);
        QKeyEvent release(QEvent::KeyRelease, c.released, Qt::NoModifier, QString(), c.autoRepeat);
        QCoreApplication::sendEvent(&page, &release);
        EXPECT_EQ(page.jogPad()->isJogging(), c.jogging);
        // One step in every case, from the single firing: neither the action nor the key release
        // adds another.
        EXPECT_EQ(static_cast<Steps>(spy), Steps{step(0, -1)});
    }
}

TEST(XYPanels, PageTableHoldsTheParametersOfBothAxes) {
    ObXYControlPanel page(nullptr);
    EXPECT_EQ(page.table()->rowCount(), 18);
    EXPECT_EQ(page.table()->columnCount(), 4);
    EXPECT_EQ(page.table()->item(6, 2)->text(), "Y Firmware status");
    struct Case {
        int id;
        const char* kind;
        bool enabled;
    } const cases[] = {{1, "RangeSpinBox", true},
                       {7, "QLineEdit", false},
                       {12, "QLineEdit", true},
                       {13, "RangeSpinBox", true},
                       {15, "QLineEdit", false}};
    for (const Case& c : cases)
        for (int axis = 0; axis < 2; ++axis) {
            SCOPED_TRACE(c.id);
            // The meta-object gives the class by name, which tells a RangeSpinBox from a plain
            // QSpinBox.
            EXPECT_STREQ(page.editor(c.id, axis)->metaObject()->className(), c.kind);
            EXPECT_EQ(page.editor(c.id, axis)->isEnabled(), c.enabled);
        }
}

TEST(XYPanels, ParamReadSparesTheEditorBeingTyped) {
    ObXYControlPanel page(nullptr);
    page.show();
    QSignalSpy writes(&page, &ObXYControlPanel::writeParam);
    auto* spin = static_cast<QSpinBox*>(page.editor(13, 0));
    // The range starts too narrow for the value to come. If the page set the value before the new
    // range, 1200 would be cut to 99.
    spin->setRange(0, 99);
    xyParam p;
    p.min = 0;
    p.max = 5000;
    p.value = 1200;
    page.onParamRead(13, 0, p);
    EXPECT_EQ(spin->maximum(), 5000);
    EXPECT_EQ(spin->value(), 1200);
    // Showing a value that was read must not send it back as a write.
    EXPECT_EQ(writes.count(), 0);

    auto* step = static_cast<QLineEdit*>(page.editor(12, 1));
    // A widget has focus only in an active window, and activation may take some turns of the event
    // loop, hence the wait below.
    page.activateWindow();
    step->setFocus();
    ASSERT_TRUE(waitFor([&] { return step->hasFocus(); }));
    step->setText("42");
    p.value = 7;
    page.onParamRead(12, 1, p);
    EXPECT_EQ(step->text(), "42");
}

TEST(XYPanels, EnterInTheRelativeStepWritesIt) {
    ObXYControlPanel page(nullptr);
    QSignalSpy writes(&page, &ObXYControlPanel::writeParam);
    auto* step = static_cast<QLineEdit*>(page.editor(12, 1));
    QTest::keyClicks(step, "250");
    QTest::keyClick(step, Qt::Key_Return);
    // One write for the whole number, not one per digit.
    ASSERT_EQ(writes.count(), 1);
    EXPECT_EQ(writes[0], (QList<QVariant>{12, 1, 250}));
}

// A reset of X locks both axes, since the position editors and the buttons of Y go too. Only the
// Stop of X, the relative steps and the reconnection stay usable until the move is reported
// finished.
TEST(XYPanels, ResetLeavesOnlyThatAxisStop) {
    ObXYControlPanel page(nullptr);
    QSignalSpy resets(&page, &ObXYControlPanel::reset);
    page.axisButton(ObXYControlPanel::BTN_RESET, 0)->click();
    EXPECT_EQ(resets.count(), 1);
    for (int axis = 0; axis < 2; ++axis) {
        for (int b = 0; b < ObXYControlPanel::AXIS_BUTTONS; ++b)
            EXPECT_EQ(page.axisButton(b, axis)->isEnabled(), axis == 0 && b == ObXYControlPanel::BTN_STOP);
        EXPECT_FALSE(page.editor(13, axis)->isEnabled());
        EXPECT_TRUE(page.editor(12, axis)->isEnabled());
    }
    EXPECT_TRUE(page.reconnectButton()->isEnabled());
    EXPECT_FALSE(page.rebootButton()->isEnabled());
    page.onMoveFinished();
    EXPECT_TRUE(page.axisButton(ObXYControlPanel::BTN_RESET, 1)->isEnabled());
}

TEST(XYPanels, RangeHintShowsTheRange) {
    RangeSpinBox spin(nullptr);
    spin.setRange(-100, 100);
    spin.show();
    // The click goes to the inner line edit, the child that receives mouse presses in the text
    // area of a spin box.
    QTest::mouseClick(spin.findChild<QLineEdit*>(), Qt::LeftButton);
    EXPECT_EQ(QToolTip::text(), "-100 ~ 100");
}

TEST(XYPanels, FailedOpeningThenReconnection) {
    SimStageLib sim;
    // The fault has to be set before the page exists, because the page tries to open the stage
    // without being asked.
    sim(AXSIM_DETECT_FAIL, 0, 1);
    ObXYControlPanel page(nullptr);
    QSignalSpy inits(&page, &ObXYControlPanel::initFinished);
    ASSERT_TRUE(waitFor([&] { return inits.count() == 1; }));
    EXPECT_FALSE(inits[0][0].toBool());
    EXPECT_FALSE(page.hasControl());
    EXPECT_FALSE(page.axisButton(ObXYControlPanel::BTN_HOME, 1)->isEnabled());
    EXPECT_TRUE(page.reconnectButton()->isEnabled());

    sim(AXSIM_DETECT_FAIL, 0, 0);
    page.reconnectButton()->click();
    ASSERT_TRUE(waitFor([&] { return inits.count() == 2; }));
    EXPECT_TRUE(inits[1][0].toBool());
    EXPECT_TRUE(page.axisButton(ObXYControlPanel::BTN_HOME, 1)->isEnabled());
    auto* upper = static_cast<QSpinBox*>(page.editor(4, 0));
    // The limit is waited for separately, so the test does not assume that it arrived together
    // with initFinished.
    EXPECT_TRUE(waitFor([&] { return upper->value() == 50000; }));
}

TEST(XYPanels, JogPadMovesTheSimulatedStage) {
    // Declared before the page and so destroyed after it: the binding table outlives the page that
    // uses it.
    SimStageLib sim;
    ObXYControlPanel page(nullptr);
    page.setMonitorIntervals(1, 3000);
    page.reconnectButton()->click(); // a driver with the short poll interval
    QSignalSpy moves(&page, &ObXYControlPanel::movePlatform);
    ASSERT_TRUE(waitFor([&] { return page.editor(13, 1)->isEnabled() && page.hasControl(); }));
    ASSERT_TRUE(waitFor([&] { return static_cast<QSpinBox*>(page.editor(13, 1))->value() == 25000; }));
    page.jogPad()->button(ObXYJogPad::BTN_DOWN)->click();
    ASSERT_TRUE(waitFor([&] { return moves.count() == 1; }));
    // Down is Y with direction -1; with a relative step of 100 the position goes from 25000 to
    // 24900.
    EXPECT_EQ(moves[0], (QList<QVariant>{16, 0, -100}));
    EXPECT_TRUE(waitFor([&] { return static_cast<QSpinBox*>(page.editor(13, 1))->value() == 24900; }));
    // The simulator's own position is compared too, so the page's figure is not merely its own
    // bookkeeping.
    EXPECT_EQ(sim(AXSIM_POSITION, 1), 24900);
}

} // namespace
