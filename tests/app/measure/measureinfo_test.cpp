// The measurement table driven with the mouse and keys: row selection messages, cell edits read
// back into the rows, locks, insertion positions, column states, the double-click dialog, and a
// selection that follows removed rows.
#include "measure/infodialog.h"
#include "measure/infotable.h"
#include "measure/obitemwidgets.h"
#include "measure/obmeasureinfo.h"
#include "measure/obmeasureitem.h"
#include "measure/obmeasuremanager.h"
#include "measuretestsupport.h"
#include "tests/app/support/waitms.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Drives the measurement table through real mouse and key events and checks the two things it
// gives back: the (message, value) pairs it posts and the rows read out again with getShapeItem.
// Each test builds a Table, which fills the widget from row() and then starts recording, so the
// expected lists hold user actions alone. Clicks depend on time: a press counts as a single click
// once the wait in click() has seen the signal. Shift and Ctrl are held as key state between
// calls, so a test has to release them itself.
tagShapeItem row(int index, const QString& name, bool lock = false) {
    tagShapeItem it;
    it.index = index;
    it.type = ST_ARBLINE;
    it.name = name;
    it.visible = true;
    it.lock = lock;
    it.lineColor = QColor("red");
    it.fontColor = QColor("red");
    it.availLabels = 0x8;
    it.showLabels = 0x8;
    it.center = QPointF(10, 20);
    it.start = QPointF(5, 20);
    it.end = QPointF(15, 20);
    it.length = "10.00";
    it.diameter = it.perimeter = it.area = it.angle = it.distance = it.fWidth = -1;
    return it;
}

// Owns the widget and the message log for one test. Both live as long as the Table, which the
// connected lambda relies on because it captures this.
struct Table {
    explicit Table(int rows) {
        info.resize(1400, 400);
        info.show();
        for (int i = 0; i < rows; ++i) info.addShapeItem(row(i, QString("L%1").arg(i + 1)));
        // Connected after the rows are in, so anything posted while filling does not reach msgs.
        QObject::connect(&info, &ObMeasureInfo::postTableMsg, [this](eMMsg m, int v) {
            msgs.append({int(m), v});
        });
    }
    // g_iMulti is global and outlives the widget; a test that ends with Shift or Ctrl still held
    // would otherwise pass its multi-selection state on to the next one.
    ~Table() { g_iMulti = 0; }
    QWidget* viewport() { return info.table()->viewport(); }
    QPoint at(int r, int c = 3) {
        return info.table()->visualRect(info.table()->model()->index(r, c)).center();
    }
    // A single click as the user makes it: press and release, then the single-click time passes.
    void click(int r, int c = 3) {
        // The spy must exist before the click, or the signal could be missed. The ASSERT leaves
        // click() alone, so after a timeout the calling test carries on with a recorded failure.
        QSignalSpy clicked(info.table(), &InfoTable::tableCellSingleClicked);
        QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, at(r, c));
        ASSERT_TRUE(clicked.wait(testsupport::waitMs(30000)));
    }
    // Keys go to the ObMeasureInfo widget, not to the table inside it or its viewport, where the
    // clicks go.
    void key(int k, bool press = true) {
        if (press)
            QTest::keyPress(&info, Qt::Key(k));
        else
            QTest::keyRelease(&info, Qt::Key(k));
    }
    // Gives the editor inside a cell, or nullptr when the cell has no ObMeasureItem or its editor
    // is of another class.
    template <class W>
    W* part(int r, int c) {
        auto* cell = qobject_cast<ObMeasureItem*>(info.table()->cellWidget(r, c));
        return cell ? qobject_cast<W*>(cell->itemWidget()) : nullptr;
    }
    ObMeasureInfo info;
    QList<QPair<int, int>> msgs;
};

} // namespace

TEST(MeasureTable, ClicksShiftRangesCtrlTogglesSelectAllAndEscape) {
    Table t(6);
    t.click(2);
    t.key(Qt::Key_Shift);
    t.click(5);
    // Shift is still down, so the range is rebuilt from anchor 2 instead of growing: rows 2 to 5
    // give way to rows 0 to 2.
    t.click(0);
    t.key(Qt::Key_Shift, false);
    EXPECT_EQ(t.info.chosenRows(), QList<int>({0, 1, 2}));
    t.key(Qt::Key_Control);
    t.click(1);
    EXPECT_EQ(t.info.chosenRows(), QList<int>({0, 2}));
    // A counts as select-all because Ctrl is still held from the toggle above.
    t.key(Qt::Key_A);
    t.key(Qt::Key_Control, false);
    t.key(Qt::Key_Escape);
    // Message 6 carries a plainly clicked row and 7 a Ctrl-toggled one. Message 8 packs a range as
    // clicked row * 65536 + anchor, so Shift on row 5 from anchor 2 gives 327682. Select-all puts
    // the row count, 6, in the high part with 0 below it, and Escape sends -1.
    const QList<QPair<int, int>> expected = {{6, 2}, {8, 5 * 65536 + 2}, {8, 0 * 65536 + 2},
                                             {7, 1}, {8, 6 * 65536},     {8, -1}};
    EXPECT_EQ(t.msgs, expected);
    EXPECT_TRUE(t.info.chosenRows().isEmpty());
    EXPECT_EQ(g_iMulti, 0);
}

TEST(MeasureTable, ShiftAsFirstClickOnlySetsTheAnchor) {
    Table t(4);
    t.key(Qt::Key_Shift);
    t.click(3);
    // With no earlier click there is no range to report, so the row becomes anchor and current row
    // in silence. The next Shift click has both ends and posts 1 * 65536 + 3 = 65539.
    EXPECT_TRUE(t.msgs.isEmpty());
    EXPECT_EQ(t.info.anchorRow(), 3);
    EXPECT_EQ(t.info.table()->currentRow(), 3);
    t.click(1);
    EXPECT_EQ(t.msgs, (QList<QPair<int, int>>{{8, 1 * 65536 + 3}}));
}

TEST(MeasureTable, SelectionFollowsRemovedRows) {
    // The anchor and chosen rows keep naming the same shapes when a row above them goes.
    Table t(5);
    t.click(2);
    // L3 was clicked at row 2; with L1 gone it sits at row 1, and both anchor and selection must
    // move down by one.
    t.info.rmShapeItem(0);
    EXPECT_EQ(t.info.anchorRow(), 1);
    EXPECT_EQ(t.info.chosenRows(), QList<int>({1}));
    t.key(Qt::Key_Shift);
    t.click(3);
    EXPECT_EQ(t.msgs.last(), qMakePair(8, 3 * 65536 + 1));
    t.key(Qt::Key_Shift, false);
    // The anchor's own row going leaves no anchor: a Shift click then only anchors again.
    t.info.rmShapeItem(1);
    EXPECT_EQ(t.info.anchorRow(), -1);
    // The range was L3 to L5 at rows 1 to 3. Removing L3 drops it from the selection and moves L4
    // and L5 up to rows 1 and 2.
    EXPECT_EQ(t.info.chosenRows(), QList<int>({1, 2}));
}

TEST(MeasureTable, CellEditsReadBackClampedAndOnlyWhenChanged) {
    // Sets the limits the typed centre is clamped to further down.
    ImageSize size(1024, 768);
    Table t(2);
    // Label colour: a change reports row 1.
    t.part<PenColorItem>(1, 19)->setCurrentIndex(15);
    EXPECT_EQ(t.msgs, (QList<QPair<int, int>>{{1, 1}}));
    EXPECT_EQ(t.info.getShapeItem(1).fontColor, QColor("blue"));
    // The length cell shows text but is never read back.
    t.msgs.clear();
    auto* lengthCell = qobject_cast<ObMeasureItem*>(t.info.table()->cellWidget(0, 12));
    // Emitted by hand to act as an edit of the cell; silence shows that this column is skipped on
    // read-back.
    emit lengthCell->contentChanged();
    EXPECT_TRUE(t.msgs.isEmpty());
    // The centre typed as the user does: select the row, click its x then its y, type, Return.
    t.click(1, 6);
    t.click(0, 6);
    const QRect cell = t.info.table()->visualRect(t.info.table()->model()->index(0, 6));
    auto* point = t.part<InfoPointItem>(0, 6);
    ASSERT_NE(point, nullptr);
    // One spy serves both clicks, since each wait() looks for a new emission. The line edits are
    // checked after it because the click is settled only then.
    QSignalSpy clicked(t.info.table(), &InfoTable::tableCellSingleClicked);
    QTest::mouseClick(t.viewport(), Qt::LeftButton, Qt::NoModifier,
                      cell.topLeft() + QPoint(10, cell.height() / 2));
    ASSERT_TRUE(clicked.wait(testsupport::waitMs(30000)));
    ASSERT_FALSE(point->xPart()->lineEdit()->isHidden());
    point->xPart()->lineEdit()->setText("-3");
    QTest::keyClick(point->xPart()->lineEdit(), Qt::Key_Return);
    // Subtracting a negative y moves the point down, so this lands 10 pixels inside the right edge
    // at mid-height, on the y half.
    QTest::mouseClick(t.viewport(), Qt::LeftButton, Qt::NoModifier,
                      cell.topRight() - QPoint(10, -cell.height() / 2));
    ASSERT_TRUE(clicked.wait(testsupport::waitMs(30000)));
    ASSERT_FALSE(point->yPart()->lineEdit()->isHidden());
    point->yPart()->lineEdit()->setText("99999");
    QTest::keyClick(point->yPart()->lineEdit(), Qt::Key_Return);
    // -3 is raised to 0 and 99999 is cut to the image height, 768.
    EXPECT_EQ(t.info.getShapeItem(0).center, QPointF(0, 768));
    // Each Return reports row 0 once. They are counted, not compared as a whole list, because the
    // row clicks have posted messages of their own.
    EXPECT_EQ(t.msgs.count(qMakePair(1, 0)), 2);
    // The same colour again is no change.
    t.msgs.clear();
    t.part<PenColorItem>(1, 19)->setCurrentIndex(15);
    // Forces a read-back although the value is equal, so the silence comes from comparing with the
    // stored row.
    emit qobject_cast<ObMeasureItem*>(t.info.table()->cellWidget(1, 19))->contentChanged();
    EXPECT_TRUE(t.msgs.isEmpty());
}

TEST(MeasureTable, LockedRowRefusesEditsButItsLockCellUnlocks) {
    // Starts empty because the constructor adds unlocked rows.
    Table t(0);
    t.info.addShapeItem(row(0, "L1", true));
    EXPECT_FALSE(t.part<PenColorItem>(0, 17)->isEnabled());
    EXPECT_FALSE(t.part<PenWidthItem>(0, 16)->isEnabled());
    auto* lock = t.part<LockItem>(0, 1);
    // The lock cell has to stay enabled in a locked row, or the row could not be unlocked from the
    // table.
    ASSERT_TRUE(lock->isEnabled());
    QTest::mouseClick(lock, Qt::LeftButton);
    EXPECT_EQ(t.msgs, (QList<QPair<int, int>>{{1, 0}}));
    EXPECT_FALSE(t.info.getShapeItem(0).lock);
}

TEST(MeasureTable, InsertionPositionsColumnStatesAndRemoval) {
    Table t(2);
    struct Case {
        int index;
        int row;
    } cases[] = {{2, 2}, {-1, 3}, {0, 0}};
    for (const Case& c : cases) {
        tagShapeItem it = row(c.index, QString("N%1").arg(c.index));
        t.info.addShapeItem(it);
        EXPECT_EQ(t.info.getShapeItem(c.row).name, it.name) << c.index;
    }
    EXPECT_EQ(t.info.table()->rowCount(), 5);
    QList<bool> states;
    for (int i = 0; i < 20; ++i) states << (i % 2 == 0);
    // A list of 19 does not match the 20 columns and is ignored as a whole, so column 1 stays
    // visible although its flag is false.
    t.info.setShapeItemStates(states.mid(0, 19));
    EXPECT_FALSE(t.info.table()->isColumnHidden(1));
    t.info.setShapeItemStates(states);
    EXPECT_TRUE(t.info.table()->isColumnHidden(1));
    EXPECT_FALSE(t.info.table()->isColumnHidden(2));
    // -1 removes all rows; reading a row that is not there then yields an item with index -1.
    t.info.rmShapeItem(-1);
    EXPECT_EQ(t.info.table()->rowCount(), 0);
    EXPECT_EQ(t.info.getShapeItem(0).index, -1);
}

TEST(MeasureTable, DoubleClickOpensTheDialogAndReportsOnlyAChange) {
    ImageSize size(1024, 768);
    Table t(3);
    struct Case {
        bool accept;
        QString name;
        QList<QPair<int, int>> msgs;
    } cases[] = {{false, "changed", {{6, 1}}}, {true, "L2", {{6, 1}}}, {true, "renamed", {{6, 1}, {1, 1}}}};
    for (const Case& c : cases) {
        t.msgs.clear();
        // Queued before the double click because the dialog runs its own event loop inside it; the
        // timer fires there and closes the dialog, without which the test would hang.
        QTimer::singleShot(0, [&] {
            t.info.infoDialog()->nameEdit()->setText(c.name);
            if (c.accept)
                t.info.infoDialog()->onAccepted();
            else
                t.info.infoDialog()->reject();
        });
        QTest::mouseDClick(t.viewport(), Qt::LeftButton, Qt::NoModifier, t.at(1));
        EXPECT_EQ(t.msgs, c.msgs) << c.name.toStdString();
    }
    EXPECT_EQ(t.info.getShapeItem(1).name, "renamed");
}
