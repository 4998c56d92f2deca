// The dock title, the side bar, the stitching and depth-of-field bar and the camera bar.
#include "panels/obpanel.h"
#include "shell/camerabar.h"
#include "shell/obadvbar.h"
#include "shell/obdockbar.h"
#include "shell/obdocktitle.h"

#include <QAction>
#include <QDockWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// A panel with a title and nothing inside.
class TitledPanel : public ObPanel {
public:
    // The title goes straight into the base's m_strTitle field. The two init overrides are empty,
    // so the panel builds no content of its own and its size comes from the fixture alone.
    explicit TitledPanel(const QString& title) : ObPanel(nullptr) { m_strTitle = title; }
    void initNavBar() override {}
    void initGroupBox() override {}
};

// A panel with the histogram panel's signal.
class HistPanel : public TitledPanel {
    Q_OBJECT
public:
    explicit HistPanel(const QString& title) : TitledPanel(title) {}
signals:
    // The name and the int argument must stay exactly as written, because the test connects to
    // this signal by its text signature. The class needs Q_OBJECT for that, and so the moc file is
    // included at the end.
    void histPanelHideStatusChanged(int status);
};

// A side bar in a window, with panels of a given height.
struct SideBarFixture {
    // Builds the bar on the left, or on the right when area is 2, and fills it with hidden panels
    // of one fixed size. Tests press a panel's action and then look at the bar, the popup and the
    // panel.
    explicit SideBarFixture(int panelHeight, int panels = 3, int area = 1) {
        window.resize(600, 400);
        bar = new ObDockBar(area, &window);
        window.addToolBar(area == 2 ? Qt::RightToolBarArea : Qt::LeftToolBarArea, bar);
        for (int i = 0; i < panels; ++i) {
            const QString title = QString("panel %1").arg(i);
            // Only index 1 has the histogram signal, so list[1] is the panel to spy on. A fixture
            // with fewer than two panels has none.
            ObPanel* panel = i == 1 ? new HistPanel(title) : new TitledPanel(title);
            panel->setFixedSize(200, panelHeight);
            panel->setParent(&window);
            // Without an explicit hide, a child widget would become visible together with the
            // window, and the tests could not tell that the bar unfolded it.
            panel->hide();
            list.append(panel);
            bar->addItem(panel);
        }
        // The window has to be shown because isVisible() is true only when every ancestor is
        // visible too, and the geometry checks need a finished layout.
        window.show();
    }
    QMainWindow window;
    // A child of the window, which deletes it, so the fixture needs no destructor.
    ObDockBar* bar;
    QList<QWidget*> list;
};

TEST(DockBar, SameButtonTwiceFoldsAndAnotherButtonSwaps) {
    SideBarFixture f(50);
    const QList<QAction*> actions = f.bar->panelActions();
    ASSERT_EQ(actions.size(), 3);

    actions[0]->trigger();
    EXPECT_EQ(f.bar->unfoldedPanel(), f.list[0]);
    EXPECT_TRUE(f.bar->popup()->isVisible());
    EXPECT_TRUE(f.list[0]->isVisible());
    EXPECT_TRUE(actions[0]->isChecked());

    // Panel 0 is still unfolded here, so one click must fold it, unfold panel 2 and move the check
    // mark.
    actions[2]->trigger(); // swaps
    EXPECT_EQ(f.bar->unfoldedPanel(), f.list[2]);
    EXPECT_FALSE(f.list[0]->isVisible());
    EXPECT_TRUE(f.list[2]->isVisible());
    EXPECT_TRUE(actions[2]->isChecked());
    EXPECT_FALSE(actions[0]->isChecked());

    // Pressing the action of the unfolded panel must leave no action checked, so the group may not
    // insist on one checked action as an ordinary exclusive group does.
    actions[2]->trigger(); // folds
    EXPECT_EQ(f.bar->unfoldedPanel(), nullptr);
    EXPECT_FALSE(f.bar->popup()->isVisible());
    EXPECT_FALSE(f.list[2]->isVisible());
    EXPECT_FALSE(actions[2]->isChecked());
}

TEST(DockBar, PopupBesideBarAndBottomAlignedWhenItWouldReachBelow) {
    {
        SideBarFixture f(40);
        f.bar->panelActions()[0]->trigger();
        // The popup's position is in window coordinates. Mapping it into the bar lets the checks
        // compare it with the bar's width and with the button's top edge; the gap between bar and
        // popup is 2 pixels.
        const QPoint inBar = f.bar->mapFrom(&f.window, f.bar->popup()->pos());
        EXPECT_EQ(inBar.x(), f.bar->width() + 2);
        EXPECT_EQ(inBar.y(), f.bar->widgetForAction(f.bar->panelActions()[0])->geometry().top());
    }
    {
        // A panel 1000 high cannot fit in a window 400 high. The popup's bottom then lines up with
        // the bar's bottom and its top ends up above the bar.
        SideBarFixture f(1000); // taller than the bar
        f.bar->panelActions()[2]->trigger();
        const QPoint inBar = f.bar->mapFrom(&f.window, f.bar->popup()->pos());
        EXPECT_EQ(inBar.y() + f.bar->popup()->height(), f.bar->height());
    }
    {
        SideBarFixture f(40, 3, 2); // bar at the right edge: the panel unfolds to its left, inside
        f.bar->panelActions()[0]->trigger();
        const QPoint inBar = f.bar->mapFrom(&f.window, f.bar->popup()->pos());
        // The popup's left edge lies its own width plus the 2 pixel gap to the left of the bar,
        // which gives a negative x in bar coordinates.
        EXPECT_EQ(inBar.x(), -f.bar->popup()->width() - 2);
        EXPECT_TRUE(f.window.rect().contains(f.bar->popup()->geometry()));
    }
}

TEST(DockBar, HistogramPanelToldWhenUnfoldedAndFoldButtonReportsHidden) {
    SideBarFixture f(40);
    // The list holds plain QWidget pointers, so the signal is named by its text; the typed form
    // would need a HistPanel pointer.
    QSignalSpy hist(f.list[1], SIGNAL(histPanelHideStatusChanged(int)));
    QSignalSpy hidden(f.bar, &ObDockBar::sideBarHidden);
    f.bar->panelActions()[0]->trigger();
    EXPECT_EQ(hist.count(), 0);
    f.bar->panelActions()[1]->trigger();
    ASSERT_EQ(hist.count(), 1);
    EXPECT_EQ(hist[0][0].toInt(), 9);

    // onHide folds the open panel, unchecks every action and reports once, with false as the
    // argument.
    f.bar->onHide();
    EXPECT_EQ(f.bar->unfoldedPanel(), nullptr);
    EXPECT_FALSE(f.bar->popup()->isVisible());
    for (QAction* a : f.bar->panelActions()) EXPECT_FALSE(a->isChecked());
    ASSERT_EQ(hidden.count(), 1);
    EXPECT_FALSE(hidden[0][0].toBool());

    f.bar->resetBar();
    EXPECT_TRUE(f.bar->panelActions().isEmpty());
    // After resetBar the bar has no actions left, and adding a null panel must not create one.
    f.bar->addItem(nullptr);
    EXPECT_TRUE(f.bar->panelActions().isEmpty());
}

TEST(AdvBar, ToggleDisablesTheOtherAndResetStopsOnce) {
    ObAdvBar bar;
    QSignalSpy spy(&bar, &ObAdvBar::process);
    bar.reset(); // idle: nothing
    EXPECT_EQ(spy.count(), 0);

    bar.enableAdv(true);
    bar.stitchAction()->trigger();
    EXPECT_TRUE(bar.isStitching());
    EXPECT_FALSE(bar.edfAction()->isEnabled());
    EXPECT_TRUE(bar.edfAction()->isVisible());
    bar.reset();
    // Starting and stopping each emit process once, so the start and the reset make two. The stop
    // still names the mode that was running, here ADV_STITCH.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[1][0].value<eAdvMode>(), ADV_STITCH);
    EXPECT_TRUE(bar.edfAction()->isEnabled());
    // Nothing is running any more, so a second reset emits nothing and the count stays at 2.
    bar.reset();
    EXPECT_EQ(spy.count(), 2);

    bar.edfAction()->trigger();
    EXPECT_FALSE(bar.stitchAction()->isEnabled());
    bar.edfAction()->trigger(); // stops: the stitch action is available again
    EXPECT_TRUE(bar.stitchAction()->isEnabled());
    // Two signals from stitching plus the start and stop of the other mode make four; index 3 is
    // that last stop.
    ASSERT_EQ(spy.count(), 4);
    EXPECT_EQ(spy[3][0].value<eAdvMode>(), ADV_EDF);
    EXPECT_EQ(bar.stitchAction()->shortcut(), QKeySequence(Qt::CTRL + Qt::Key_T));
    EXPECT_EQ(bar.edfAction()->shortcut(), QKeySequence(Qt::CTRL + Qt::Key_F));
}

TEST(CameraBar, EnableSetsStateSilentlyAndClickToggles) {
    CameraBar bar;
    QSignalSpy spy(&bar, &CameraBar::realtimeChanged);
    // Setting the state from code must not emit realtimeChanged, otherwise a receiver would take
    // it for a user's click.
    bar.enableCamera(true, true);
    EXPECT_TRUE(bar.realtimeAction()->isVisible());
    EXPECT_TRUE(bar.realtimeAction()->isChecked());
    EXPECT_EQ(spy.count(), 0);

    bar.realtimeAction()->trigger();
    ASSERT_EQ(spy.count(), 1);
    // The signal carries the new state: the action was checked, so the click reports false.
    EXPECT_FALSE(spy[0][0].toBool());
    EXPECT_FALSE(bar.realtimeAction()->isChecked());
    bar.enableCamera(false, false);
    EXPECT_FALSE(bar.realtimeAction()->isVisible());
}

TEST(DockTitle, ButtonHidesDockAndCloseClosesItsDock) {
    for (int area : {1, 2}) {
        QMainWindow window;
        auto* dock = new QDockWidget(&window);
        auto* title = new ObDockTitle(ObDockTitle::DOCK_CAMERA, area, dock);
        dock->setTitleBarWidget(title);
        window.addDockWidget(Qt::LeftDockWidgetArea, dock);
        window.show();
        QSignalSpy hide(title, &ObDockTitle::hideDock);
        QSignalSpy close(title, &ObDockTitle::closeDock);
        // The button is found by its object name, so renaming it in the title bar breaks this
        // lookup. The assert stops the test before a null pointer is used.
        auto* button = title->findChild<QPushButton*>("dockHideButton");
        ASSERT_NE(button, nullptr);
        button->click();
        EXPECT_EQ(hide.count(), 1);
        // The button's side depends on the area: left for area 2, right for area 1.
        EXPECT_EQ(title->layout()->itemAt(0)->alignment(), area == 2 ? Qt::AlignLeft : Qt::AlignRight);
        title->onClickClose();
        EXPECT_FALSE(dock->isVisible());
        ASSERT_EQ(close.count(), 1);
        EXPECT_EQ(title->minimumSizeHint(), QSize(10, 20));
    }
}

} // namespace

#include "toolbars_test.moc"
