// The property cells: label choices, colour matching, number and point texts, in-place editing, lock
// and editable interplay, and the text editor.
#include "measure/obitemwidgets.h"
#include "measure/obmeasureitem.h"
#include "measure/texteditdialog.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace {

// Reads the texts in row order, so a comparison covers order and leftovers as well as content.
QStringList entries(const QComboBox& box) {
    QStringList out;
    for (int i = 0; i < box.count(); ++i) out << box.itemText(i);
    return out;
}

} // namespace

TEST(LabelItem, EntriesCurrentEntryAndChoices) {
    const QString lw = LabelItem::choiceText(SL_LENGTH_WIDTH);
    const QString area = LabelItem::choiceText(SL_AREA);
    const QString per = LabelItem::choiceText(SL_PERIMETER);
    const QString dia = LabelItem::choiceText(SL_DIAMETER);
    const QString dist = LabelItem::choiceText(SL_DISTANCE);
    struct Case {
        // The first mask holds the labels the shape can show, the second those it shows now. Row 1
        // is current when the two are equal and row 0 when nothing is shown. For 0x4C0 with 0x040
        // the match is the distance entry in row 3.
        unsigned support, show;
        QStringList entries;
        int current;
    } cases[] = {
        {0x103, 0x100, {"None", "All support", lw, area, per}, 2},  // rectangle
        {0x003, 0x003, {"None", "All support", area, per}, 1},      // polygon
        {0x4C0, 0x040, {"None", "All support", dia, dist}, 3},      // two circles: 0x400 has no entry
        {0x103, 0x010, {"None", "All support", lw, area, per}, -1}, // nothing supported shown
        {0x103, 0x000, {"None", "All support", lw, area, per}, 0},
    };
    for (const Case& c : cases) {
        LabelItem box;
        box.setShapeLabel(0x0C0); // another shape first: its entries must go
        box.setShapeLabel(c.support);
        box.setShowLabel(c.show);
        EXPECT_EQ(entries(box), c.entries) << std::hex << c.support;
        EXPECT_EQ(box.currentIndex(), c.current) << std::hex << c.support;
    }
    LabelItem box;
    box.setShapeLabel(0x4C0);
    // Starts on the diameter row, so that each of the three index changes below is a real change.
    // It is done before the spy exists and is not counted.
    box.setShowLabel(0x80);
    QSignalSpy changed(&box, &LabelItem::labelStatesDidChange);
    box.setCurrentIndex(1);
    // Choosing all support returns the complete mask, including the bit 0x400 that has no row of
    // its own.
    EXPECT_EQ(box.showLabel(), 0x4C0u);
    box.setCurrentIndex(3);
    EXPECT_EQ(box.showLabel(), 0x40u);
    box.setCurrentIndex(0);
    EXPECT_EQ(box.showLabel(), 0u);
    EXPECT_EQ(changed.count(), 3);
}

TEST(PenColorItem, MatchesRgbIgnoringAlphaElseRed) {
    PenColorItem box(QColor("blue"));
    // Rows run from 0 to 20, and white is the last.
    EXPECT_EQ(box.count(), 21);
    EXPECT_EQ(box.currentColor(), QColor("blue"));
    struct Case {
        QColor colour;
        int entry;
    } cases[] = {
        {QColor(255, 0, 0, 128), 0}, {QColor(1, 2, 3), 0}, {QColor("white"), 20}, {QColor("gold"), 9}};
    for (const Case& c : cases)
        EXPECT_EQ(box.getColorFromQColor(c.colour), c.entry) << c.colour.name().toStdString();
}

TEST(InfoBaseItem, NumbersPointsAndTypedInput) {
    InfoBaseItem number(IT_NUMBER);
    struct Case {
        // Negative numbers stand for a missing value and show as dashes, while 0 is a real
        // measurement. Others are rounded to two decimals, so 12.346 gives 12.35.
        double value;
        const char* text;
    } cases[] = {{-1, "--"}, {0, "0.00"}, {12.346, "12.35"}, {2.5, "2.50"}};
    for (const Case& c : cases) {
        number.setNumber(c.value);
        EXPECT_EQ(number.text(), c.text);
    }

    // A point shows whole, the image origin included; "--" only for a point the shape does not have.
    InfoPointItem point;
    EXPECT_EQ(point.xPart()->text(), "--");
    // The second part is hidden so that a missing point shows a single pair of dashes. isHidden
    // works here although the widget was never shown; isVisible would be false either way.
    EXPECT_TRUE(point.yPart()->isHidden());
    point.setPoint(QPointF(0, 0));
    EXPECT_EQ(point.xPart()->text(), "0.00");
    EXPECT_EQ(point.yPart()->text(), "0.00");
    EXPECT_FALSE(point.yPart()->isHidden());
    point.setNone();
    EXPECT_EQ(point.xPart()->text(), "--");
    EXPECT_TRUE(point.yPart()->isHidden());
    point.setPoint(QPointF(3, 4));
    EXPECT_EQ(point.xPart()->text(), "3.00");
    EXPECT_EQ(point.yPart()->text(), "4.00");
    // One negative coordinate is enough for the point to count as missing.
    point.setPoint(QPointF(-2, 4));
    EXPECT_EQ(point.xPart()->text(), "--");

    // Typed numbers: full-width digits are read, text that is no number keeps the value but still
    // reports; a locked or read-only field does not edit.
    ObMeasureItem cell(IT_NUMBER);
    QSignalSpy changed(&cell, &ObMeasureItem::contentChanged);
    cell.setEditable(true);
    // The spy is already listening, and the count of 2 further down covers just the two typed
    // edits: setting content from code sends no signal.
    cell.setContent(1.0);
    auto* base = qobject_cast<InfoBaseItem*>(cell.itemWidget());
    cell.beginEdit(QPoint());
    // isHidden on the line edit tells whether editing is open; the locked case at the end relies
    // on the same check.
    ASSERT_FALSE(base->lineEdit()->isHidden());
    base->lineEdit()->setText(QString::fromUtf8("\xef\xbc\x91\xef\xbc\x92.5")); // full-width "12" + ".5"
    base->onEditingFinish();
    double v = 0;
    cell.getContent(v);
    EXPECT_EQ(v, 12.5);
    cell.beginEdit(QPoint());
    base->lineEdit()->setText("abc");
    // Finishing is called directly in place of a key press or a loss of focus. The text does not
    // parse, so 12.5 from the edit before must survive.
    base->onEditingFinish();
    cell.getContent(v);
    EXPECT_EQ(v, 12.5);
    EXPECT_EQ(changed.count(), 2);
    cell.setLock(true);
    cell.beginEdit(QPoint());
    EXPECT_TRUE(base->lineEdit()->isHidden());
}

TEST(ObMeasureItem, LockAndEditableDecideEnabledAndTypedAccess) {
    ObMeasureItem colour(IT_COLOR);
    colour.setEditable(true);
    colour.setLock(true);
    // The widget is enabled when the cell is editable and not locked; either condition alone can
    // disable it.
    EXPECT_FALSE(colour.itemWidget()->isEnabled());
    colour.setLock(false);
    EXPECT_TRUE(colour.itemWidget()->isEnabled());
    colour.setEditable(false);
    EXPECT_FALSE(colour.itemWidget()->isEnabled());

    ObMeasureItem lock(IT_LOCK);
    lock.setEditable(true);
    lock.setLock(true);
    // A disabled lock cell would leave the user no way to release the lock.
    EXPECT_TRUE(lock.itemWidget()->isEnabled()); // the lock cell still unlocks

    // A value of another kind leaves the out-parameter untouched.
    ObMeasureItem width(IT_PENWIDTH);
    width.setContent(9); // beyond 0..8
    // A start value outside the valid range shows that getContent really writes; 9 has been
    // limited to 8.
    int w = -5;
    width.getContent(w);
    EXPECT_EQ(w, 8);
    QString s = "keep";
    width.getContent(s);
    EXPECT_EQ(s, "keep");
}

TEST(TextEditDialog, EmptyTextCountsAsCancel) {
    for (const char* text : {"", "two\nlines"}) {
        TextEditDialog dlg("old");
        dlg.textEdit()->setPlainText(text);
        dlg.onAccept();
        // The first character decides which case applies: an empty string must end as Rejected
        // even though onAccept was called.
        EXPECT_EQ(dlg.result(), *text ? QDialog::Accepted : QDialog::Rejected) << text;
        if (*text) {
            // The line break must come back unchanged.
            EXPECT_EQ(dlg.getTextString(), text);
        }
    }
}
