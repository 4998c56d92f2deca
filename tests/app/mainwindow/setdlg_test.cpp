// The options dialog: navigation, the language page and the side-bar page.
#include "panels/stage/obxycontrolpanel.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"
#include "shell/obcamsidepanel.h"
#include "shell/oblangpanel.h"
#include "shell/obsetdlg.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {

// The page enum doubles as tab index and as button id in navGroup, so the two orders must stay in
// step. The test checks both directions: a click moves the page, and showXYPanel(), which moves
// the page from code, must also check the matching button.
TEST(SetDlg, OpensOnQuickSavePageAndNavigatesByButton) {
    ObSetDlg dlg;
    EXPECT_EQ(dlg.size(), QSize(640, 480));
    EXPECT_EQ(dlg.pageTabs->count(), 9);
    EXPECT_EQ(dlg.pageTabs->currentIndex(), ObSetDlg::PAGE_QUICKSAVE);
    EXPECT_TRUE(dlg.navGroup->button(0)->isChecked());
    EXPECT_TRUE(dlg.pageTabs->tabBar()->isHidden());

    dlg.navGroup->button(ObSetDlg::PAGE_LANGUAGE)->click();
    EXPECT_EQ(dlg.pageTabs->currentWidget(), dlg.langPage);
    dlg.showXYPanel();
    EXPECT_EQ(dlg.pageTabs->currentWidget(), static_cast<QWidget*>(dlg.xyPage));
    EXPECT_TRUE(dlg.navGroup->button(ObSetDlg::PAGE_XY)->isChecked());
    // Showing the page does not by itself turn isHaveXY() on.
    EXPECT_FALSE(dlg.isHaveXY());
}

// An empty string from getLanguage() means that no button is checked, which differs from "def",
// the code of a real choice. The unknown code is tried while nothing is checked, so this does not
// settle what it does to an earlier choice.
TEST(LangPanel, CodesCheckTheirButtonUnknownChecksNone) {
    ObLangPanel panel;
    ASSERT_EQ(panel.buttons().size(), 21);
    EXPECT_EQ(panel.buttons()[0]->text(), g_ml->value("ids_default"));
    EXPECT_EQ(panel.getLanguage(), QString());
    panel.setLanguage("xx");
    EXPECT_EQ(panel.getLanguage(), QString());

    panel.setLanguage("ptbr");
    EXPECT_EQ(panel.getLanguage(), "ptbr");
    // Buttons are found by position: a language inserted before index 13 shifts this one, and the
    // indexes here must follow.
    EXPECT_TRUE(panel.buttons()[13]->isChecked());
    EXPECT_EQ(panel.buttons()[13]->text(), QString::fromUtf8("Portuguese Brazil (Português (Brasil))"));
    panel.setLanguage("def");
    EXPECT_EQ(panel.getLanguage(), "def");
    EXPECT_FALSE(panel.buttons()[13]->isChecked()); // exclusive
}

// The index list is the same for each entry and is not shown in a row; it is there to prove that
// getStates() hands back what setStates() was given.
panelParam entry(int state, const QString& title) {
    panelParam p;
    p.state = state;
    p.title = title;
    p.indexList = {7};
    return p;
}

TEST(CamSidePanel, SideButtonsAndFixedRows) {
    const QStringList titles = {g_ml->value("ids_cameralist"), "Exposure", "Color"};
    ObCamSidePanel panel(titles);
    EXPECT_EQ(panel.getArea(), -1);
    panel.setArea(2);
    EXPECT_EQ(panel.getArea(), 2);
    panel.setArea(7); // no such side: nothing changes
    EXPECT_EQ(panel.getArea(), 2);
    panel.setArea(1);
    EXPECT_EQ(panel.getArea(), 1);

    QListWidget* list = panel.list();
    ASSERT_EQ(list->count(), 3);
    // The handler is called directly, so the panel itself must refuse the change. The caption
    // fixes this row, not its position: in the next test row 0 is titled "A" and does toggle.
    panel.onItemClicked(list->item(0)); // disabled: always shown
    EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
    panel.onItemClicked(list->item(1));
    EXPECT_EQ(list->item(1)->checkState(), Qt::Unchecked);
    panel.onItemClicked(list->item(1));
    EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
}

// The bit with value 4 means left out of the side bar, so it is the inverse of the check mark; the
// other bits must survive. Row 0 goes in as 5, shows unchecked, is clicked and comes out as 1; row
// 1 goes in as 2 and comes out as 6.
TEST(CamSidePanel, StatesNeedOneEntryPerRowAndBitTwoFollowsTheMark) {
    ObCamSidePanel panel({"A", "B", "C"});
    // The entry for "A" would uncheck row 0 if it were applied, so the marks show that a list of
    // the wrong length is refused whole.
    panel.setStates({entry(4, "A"), entry(0, "B")}); // one short: nothing
    for (int i = 0; i < 3; ++i) EXPECT_EQ(panel.list()->item(i)->checkState(), Qt::Checked);
    EXPECT_TRUE(panel.getStates().isEmpty());

    panel.setStates({entry(4 | 1, "A"), entry(2, "B"), entry(4, "other")});
    EXPECT_EQ(panel.list()->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(panel.list()->item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(panel.list()->item(2)->checkState(), Qt::Checked); // title differs: left as it was

    panel.onItemClicked(panel.list()->item(0)); // back into the side bar
    panel.onItemClicked(panel.list()->item(1)); // left out
    const QList<panelParam> out = panel.getStates();
    ASSERT_EQ(out.size(), 3);
    EXPECT_EQ(out[0].state, 1);
    EXPECT_EQ(out[1].state, 2 | 4);
    // The row stayed checked because the titles differ, and the state is built from the mark, so
    // the 4 passed in is cleared while the entry keeps its own title.
    EXPECT_EQ(out[2].state, 0);
    EXPECT_EQ(out[2].title, "other");
    EXPECT_EQ(out[1].indexList, QList<int>{7});
}

} // namespace

namespace {

// Every text the options dialog shows, on every page: labels, buttons, group titles, the entries and
// headers of its lists, tables and boxes.
QStringList shownTexts(QWidget* root) {
    QStringList texts;
    // findChildren() searches all levels, so pages that are not current are covered without
    // visiting them.
    for (QLabel* w : root->findChildren<QLabel*>()) texts << w->text();
    for (QAbstractButton* w : root->findChildren<QAbstractButton*>()) texts << w->text();
    for (QGroupBox* w : root->findChildren<QGroupBox*>()) texts << w->title();
    for (QComboBox* w : root->findChildren<QComboBox*>())
        for (int i = 0; i < w->count(); ++i) texts << w->itemText(i);
    for (QAbstractItemView* w : root->findChildren<QAbstractItemView*>()) {
        const QAbstractItemModel* m = w->model();
        if (!m) continue;
        for (int r = 0; r < m->rowCount(); ++r) {
            texts << m->headerData(r, Qt::Vertical).toString();
            for (int c = 0; c < m->columnCount(); ++c) texts << m->index(r, c).data().toString();
        }
        for (int c = 0; c < m->columnCount(); ++c) texts << m->headerData(c, Qt::Horizontal).toString();
    }
    return texts;
}

} // namespace

// A bracket follows its word after a space ("Camera side bar (takes effect after a restart)").
TEST(SetDlg, EveryPageSetsItsBracketsApart) {
    ObSetDlg dlg;
    // Matches a bracket directly after a character that is neither a space nor another bracket:
    // "bar(takes" matches at "r(", while "bar (takes" and a text that begins with a bracket do
    // not.
    const QRegularExpression glued(QStringLiteral("[^\\s(]\\("));
    int withBrackets = 0;
    for (const QString& text : shownTexts(&dlg)) {
        if (!text.contains('(')) continue;
        ++withBrackets;
        EXPECT_FALSE(glued.match(text).hasMatch()) << text.toStdString();
    }
    // Without this lower bound the test would also pass if no text with a bracket were found.
    EXPECT_GE(withBrackets, 2); // the side-bar page's group and its list's caption at least
}
