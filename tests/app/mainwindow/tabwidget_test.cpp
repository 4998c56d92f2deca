// The view tabs: save prompts when closing one tab or all of them, the unsaved marker, double clicks.
#include "mwtestsupport.h"
#include "shell/obtabwidget.h"
#include "shell/views/obviewhost.h"

#include <QMenu>
#include <QMouseEvent>
#include <QTabBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A host whose message boxes answer from a script.
class ScriptHost : public ObViewHost {
public:
    ScriptHost() { ObViewHost::setInstance(this); }
    ~ScriptHost() override { ObViewHost::setInstance(nullptr); }
    unsigned runMessageBox(QWidget*, const QString& text, unsigned buttons, unsigned def) override {
        texts << text;
        boxButtons << buttons;
        defaults << def;
        return answers.isEmpty() ? 0x40u : answers.takeFirst();
    }
    QList<unsigned> answers;
    QStringList texts;
    QList<unsigned> boxButtons;
    QList<unsigned> defaults;
};

struct TabsFixture {
    // One tab per entry: the view's unsaved state; titles "t0", "t1", ...
    explicit TabsFixture(const QList<bool>& unsaved) {
        for (int i = 0; i < unsaved.size(); ++i) {
            auto* view = new FakeView(eImageView, unsaved[i]);
            view->closes = &closes[i];
            views.append(view);
            tabs.addTab(view, QString("t%1").arg(i));
        }
    }
    ScriptHost host;
    ObTabWidget tabs;
    QList<FakeView*> views;
    QList<bool> closes[8];
};

TEST(TabWidget, SavedViewClosesWithoutPromptUnsavedAsksAndCancelKeepsIt) {
    TabsFixture f({false, true});
    f.tabs.closeWidgetAt(0);
    EXPECT_TRUE(f.host.boxButtons.isEmpty());
    EXPECT_EQ(f.tabs.count(), 1);
    EXPECT_EQ(f.closes[0], QList<bool>{false});

    f.host.answers = {0x40}; // cancel
    f.tabs.closeWidgetAt(0);
    EXPECT_EQ(f.tabs.count(), 1);
    ASSERT_EQ(f.host.boxButtons.size(), 1);
    EXPECT_EQ(f.host.boxButtons[0], 0x43u);
    EXPECT_EQ(f.host.defaults[0], 0x02u);

    f.host.answers = {0x02}; // yes: saved, then closed
    f.tabs.closeWidgetAt(0);
    EXPECT_EQ(f.tabs.count(), 0);
    EXPECT_EQ(f.closes[1], QList<bool>{true});
}

// With several images open the question names the one it asks about (the tab's text without the
// unsaved mark, as plain text), not only "the image".
TEST(TabWidget, SavePromptNamesTheImage) {
    TabsFixture f({true, true});
    f.tabs.setTabText(0, "a<b>.png*");
    f.tabs.setTabText(1, "second.tif*");
    f.host.answers = {0x40, 0x40};
    EXPECT_FALSE(f.tabs.closeAll(-1));
    f.tabs.closeWidgetAt(0);
    ASSERT_EQ(f.host.texts.size(), 2);
    EXPECT_EQ(f.host.texts[0], "<b>second.tif</b><p>The image has changed. Save it?");
    EXPECT_EQ(f.host.texts[1], "<b>a&lt;b&gt;.png</b><p>The image has changed. Save it?");
}

TEST(TabWidget, CloseAllNoToAllClosesEverythingWithoutSaving) {
    TabsFixture f({true, true, true});
    f.host.answers = {0x04};
    EXPECT_TRUE(f.tabs.closeAll(-1));
    EXPECT_EQ(f.tabs.count(), 0);
    EXPECT_EQ(f.host.boxButtons, QList<unsigned>{0x4Fu});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f.closes[i], QList<bool>{false}) << i;
}

// Every question comes before anything is closed: a Cancel at any of them keeps every tab, the ones
// already answered included, and nothing is saved or closed.
TEST(TabWidget, CloseAllCancelAtSecondPromptKeepsEveryTabAndFails) {
    TabsFixture f({true, true, true});
    f.host.answers = {0x02, 0x40}; // yes for the last tab, cancel for the middle one
    EXPECT_FALSE(f.tabs.closeAll(-1));
    EXPECT_EQ(f.host.boxButtons.size(), 2);
    ASSERT_EQ(f.tabs.count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f.tabs.tabText(i), QString("t%1").arg(i));
        EXPECT_TRUE(f.closes[i].isEmpty()) << i;
    }
}

// Every save comes before anything is closed: a save that fails (or whose file dialog is cancelled)
// keeps every tab, the live view after it included.
TEST(TabWidget, CloseAllFailedSaveKeepsEveryTab) {
    TabsFixture f({true, true, false});
    f.views[2]->type = eVideoView;
    f.views[0]->saveFails = true;
    f.host.answers = {0x02, 0x02}; // yes, yes
    EXPECT_FALSE(f.tabs.closeAll(-1));
    ASSERT_EQ(f.tabs.count(), 3);
    EXPECT_TRUE(f.closes[2].isEmpty()) << "the live view was closed";
    EXPECT_EQ(f.closes[1], QList<bool>{true});
    EXPECT_EQ(f.closes[0], QList<bool>{true});
}

TEST(TabWidget, CloseAllYesToAllSavesEveryViewAndPromptAtIndexZeroHasNoAllButtons) {
    {
        TabsFixture f({false, true, false, true});
        f.host.answers = {0x08};
        EXPECT_TRUE(f.tabs.closeAll(-1));
        EXPECT_EQ(f.host.boxButtons.size(), 1);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(f.closes[i], QList<bool>{true}) << i;
    }
    {
        TabsFixture f({true, false, true});
        f.host.answers = {0x01};
        EXPECT_TRUE(f.tabs.closeAll(2)); // keeps the last tab; asks only for tab 0
        EXPECT_EQ(f.host.boxButtons, QList<unsigned>{0x43u});
        EXPECT_EQ(f.tabs.count(), 1);
        EXPECT_EQ(f.tabs.tabText(0), "t2");
    }
}

TEST(TabWidget, SavedAllAndUnsavedMarker) {
    TabsFixture f({false, false});
    EXPECT_TRUE(f.tabs.savedAll());
    f.views[0]->unsaved = true;
    EXPECT_FALSE(f.tabs.savedAll());

    f.tabs.setCurrentIndex(1);
    f.tabs.setToSave(true);
    f.tabs.setToSave(true);
    EXPECT_EQ(f.tabs.tabText(1), "t1*");
    f.tabs.setToSave(false);
    // A star of the title itself (a file name) stays; only the marker goes.
    f.tabs.setTabText(1, "a*b*");
    f.tabs.setToSave(false);
    EXPECT_EQ(f.tabs.tabText(1), "a*b");
    f.tabs.setTabText(1, "");
    f.tabs.setToSave(true);
    EXPECT_EQ(f.tabs.tabText(1), "");
}

TEST(TabWidget, LeftDoubleClickClosesTabRightDoubleClickDoesNothing) {
    TabsFixture f({false, false});
    f.tabs.resize(400, 300);
    f.tabs.show();
    QTabBar* bar = f.tabs.tabBar();
    const QPoint pos = bar->tabRect(1).center();
    QTest::mouseDClick(bar, Qt::RightButton, Qt::NoModifier, pos);
    EXPECT_EQ(f.tabs.count(), 2);
    QTest::mouseDClick(bar, Qt::LeftButton, Qt::NoModifier, pos);
    EXPECT_EQ(f.tabs.count(), 1);
    EXPECT_EQ(f.tabs.tabText(0), "t0");
}

TEST(TabWidget, PagesThatAreNotViewsAreLeftAlone) {
    ScriptHost host;
    ObTabWidget tabs;
    tabs.addTab(new QWidget, "plain");
    tabs.closeWidgetAt(0);
    EXPECT_TRUE(tabs.closeAll(-1));
    EXPECT_EQ(tabs.count(), 1);
    EXPECT_EQ(tabs.contextMenu()->actions().size(), 2);
}

} // namespace
