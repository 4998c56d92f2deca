// The column page and the default-properties page of the options dialog.
#include "measure/obitemwidgets.h"
#include "measure/obmeasureitem.h"
#include "measure/obmeasureutils.h"
#include "measure/oboptionpanel.h"
#include "measure/obshapesetpanel.h"
#include "measure/proptreeitem.h"

#include <QCheckBox>
#include <QListWidget>
#include <QSpinBox>
#include <gtest/gtest.h>

namespace {

// Exercises two option pages directly through their setters, getters and child widgets, without
// opening a dialog. Values go in with a setter, a click or widget change alters them, and the
// getter must return exactly the altered state.
QList<bool> flags(int n, bool value) {
    QList<bool> out;
    for (int i = 0; i < n; ++i) out << value;
    return out;
}

} // namespace

TEST(OptionPanel, StatesOnlyForTwentyAndFixedColumnsIgnoreClicks) {
    ObOptionPanel page;
    ASSERT_EQ(page.list()->count(), 20);
    page.setStates(flags(19, false));
    // The list of 19 is refused as a whole, so the page still has its initial state with every
    // column on.
    EXPECT_EQ(page.getStates(), flags(20, true));
    // Being fixed affects clicks alone: a full list may switch off the fixed entries as well.
    page.setStates(flags(20, false));
    EXPECT_EQ(page.getStates(), flags(20, false));
    page.setStates(flags(20, true));
    struct Case {
        int entry, clicks;
        bool checked;
    } cases[] = {{2, 1, true}, {0, 1, true}, {9, 2, true}, {10, 1, false}};
    for (const Case& c : cases) {
        for (int i = 0; i < c.clicks; ++i) page.onItemClicked(page.list()->item(c.entry));
        EXPECT_EQ(page.getStates()[c.entry], c.checked) << c.entry;
    }
}

TEST(ShapeSetPanel, DefaultsEditsOfOneKindAndEdgeOptions) {
    ObShapeSetPanel page;
    QList<tagShapeProperty> props;
    for (int k = 0; k < 25; ++k) {
        tagShapeProperty p;
        // The type equals the list position, which the per-kind checks below rely on. Style is
        // left at its default, expected to be solid.
        p.type = k;
        p.width = 2;
        p.lineColor = QColor("black");
        p.fontColor = QColor("white");
        props << p;
    }
    page.setProps(props);
    EXPECT_EQ(page.row(3)->values().width, 2);
    // The ellipse's style changes only kind 1.
    qobject_cast<PenStyleItem*>(page.row(1)->cell(2)->itemWidget())->setCurrentIndex(PS_DOT);
    for (int k = 0; k < 25; ++k) EXPECT_EQ(page.props()[k].style, k == 1 ? PS_DOT : PS_SOLID) << k;
    // The other properties of the edited kind must survive the style change.
    EXPECT_EQ(page.props()[1].lineColor, QColor("black"));

    // Must overwrite all three values set above: width 2 becomes 0, white labels become red, and
    // black lines take the colour of their kind.
    page.onDefBtnClicked();
    ASSERT_EQ(page.props().size(), 25);
    for (int k = 0; k < 25; ++k) {
        EXPECT_EQ(page.props()[k].lineColor,
                  getDefColor(eShapeType(k)).isValid() ? getDefColor(eShapeType(k)) : QColor("red"))
            << k;
        EXPECT_EQ(page.props()[k].width, 0);
        EXPECT_EQ(page.props()[k].fontColor, QColor("red"));
    }
    // Read from the row's widgets, to show that the reset reaches the display as well as the
    // stored list.
    EXPECT_EQ(page.row(0)->values().lineColor, QColor("blue"));

    // The radius is stored and shown even while the feature is off; its box is merely disabled
    // until the check box is set.
    page.setAutoEdgeParam({false, true, 12});
    EXPECT_EQ(page.radiusBox()->value(), 12);
    EXPECT_FALSE(page.radiusBox()->isEnabled());
    page.enableBox()->setChecked(true);
    EXPECT_TRUE(page.radiusBox()->isEnabled());
    EXPECT_TRUE(page.getAutoEdgeParam().enable);
    EXPECT_TRUE(page.getAutoEdgeParam().prediction);
}
