// The shape information dialog: hidden rows, the lock, point limits and an unchanged OK.
#include "measure/infodialog.h"
#include "measure/infotable.h"
#include "measure/obitemwidgets.h"
#include "measure/obmeasureitem.h"
#include "measure/obshapefactory.h"
#include "measuretestsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <gtest/gtest.h>

#include <memory>

namespace {

tagShapeItem lineItem() {
    tagShapeItem it;
    it.index = 4;
    it.type = ST_ARBLINE;
    it.name = "L1";
    it.visible = true;
    it.lineColor = QColor("red");
    it.fontColor = QColor("red");
    it.availLabels = 0x8;
    it.showLabels = 0x8;
    it.start = QPointF(5, 5);
    it.end = QPointF(100, 5);
    it.center = QPointF(52.5, 5);
    it.length = "95.00";
    it.diameter = it.perimeter = it.area = it.distance = it.fWidth = -1;
    it.angle = -1;
    return it;
}

} // namespace

TEST(InfoDialog, RowsOfUnmeasuredValuesAreHidden) {
    InfoDialog dlg;
    tagShapeItem it = lineItem();
    dlg.setShapeItem(it);
    // label, text, centre, start, end, diameter, perimeter, area, length, angle, distance, width
    const bool hidden[] = {false, true, false, false, false, true, true, true, false, true, true, true};
    for (int r = 0; r < 12; ++r) EXPECT_EQ(dlg.table()->isRowHidden(r), hidden[r]) << r;
    it.length = QString();
    it.angle = 12;
    dlg.setShapeItem(it);
    EXPECT_TRUE(dlg.table()->isRowHidden(8));
    EXPECT_FALSE(dlg.table()->isRowHidden(9));
}

TEST(InfoDialog, LockDisablesAllButTheLockBox) {
    InfoDialog dlg;
    tagShapeItem it = lineItem();
    it.lock = true;
    dlg.setShapeItem(it);
    EXPECT_FALSE(dlg.nameEdit()->isEnabled());
    EXPECT_FALSE(dlg.visibleBox()->isEnabled());
    EXPECT_FALSE(dlg.table()->isEnabled());
    EXPECT_TRUE(dlg.lockBox()->isEnabled());
    dlg.lockBox()->setChecked(false);
    EXPECT_TRUE(dlg.nameEdit()->isEnabled());
    dlg.onAccepted();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.curShapeItem().lock);
}

TEST(InfoDialog, TypedPointsAreLimitedAndUnchangedOkRejects) {
    ImageSize size(1920, 1080);
    InfoDialog dlg;
    dlg.setShapeItem(lineItem());
    dlg.onAccepted();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);

    auto* end = qobject_cast<ObMeasureItem*>(dlg.table()->cellWidget(4, 0));
    auto* point = qobject_cast<InfoPointItem*>(end->itemWidget());
    end->beginEdit(QPoint(0, 0));
    point->xPart()->lineEdit()->setText("5000");
    point->xPart()->onEditingFinish();
    end->beginEdit(QPoint(point->width(), 0));
    point->yPart()->lineEdit()->setText("10");
    point->yPart()->onEditingFinish();
    EXPECT_EQ(dlg.curShapeItem().end, QPointF(1920, 10));
    EXPECT_EQ(dlg.curShapeItem().start, QPointF(5, 5)); // untouched
    EXPECT_EQ(dlg.curShapeItem().angle, -1);            // not measured stays negative
    dlg.onAccepted();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

// A point at the image's origin shows as the table and the CSV show it, "(0.00,0.00)", not as a missing
// point; and OK keeps it there. A kind without start and end shows neither, as the table shows "--".
TEST(InfoDialog, PointsAtTheOriginShow) {
    struct Case {
        const char* name;
        eShapeType type;
        QPointF center, start, end;
        bool startShown;
    };
    const Case cases[] = {
        {"line from the origin", ST_ARBLINE, {50, 0}, {0, 0}, {100, 0}, true},
        {"rectangle to the origin", ST_RECT, {0, 0}, {0, 0}, {0, 0}, true},
        {"circle at the origin", ST_CIRCLE, {0, 0}, {0, 0}, {0, 0}, false},
    };
    ImageSize size(1920, 1080);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InfoDialog dlg;
        tagShapeItem it = lineItem();
        it.type = c.type;
        it.center = c.center;
        it.start = c.start;
        it.end = c.end;
        dlg.setShapeItem(it);
        dlg.show();
        QApplication::processEvents();
        const int rows[] = {2, 3, 4};
        const QPointF points[] = {c.center, c.start, c.end};
        for (int i = 0; i < 3; ++i) {
            const bool shown = i == 0 || c.startShown;
            EXPECT_EQ(dlg.table()->isRowHidden(rows[i]), !shown) << "row " << rows[i];
            if (!shown) continue;
            auto* cell = qobject_cast<ObMeasureItem*>(dlg.table()->cellWidget(rows[i], 0));
            auto* point = qobject_cast<InfoPointItem*>(cell->itemWidget());
            EXPECT_TRUE(point->yPart()->isVisibleTo(&dlg)) << "row " << rows[i];
            EXPECT_EQ(
                point->xPart()->text().toStdString() + "," + point->yPart()->text().toStdString(),
                QString("%1,%2").arg(points[i].x(), 0, 'f', 2).arg(points[i].y(), 0, 'f', 2).toStdString())
                << "row " << rows[i];
        }
        const tagShapeItem back = dlg.curShapeItem();
        EXPECT_EQ(back.center, c.center);
        EXPECT_EQ(back.start, c.start);
        EXPECT_EQ(back.end, c.end);
        dlg.onAccepted();
        EXPECT_EQ(dlg.result(), QDialog::Rejected); // nothing changed
    }
}

// Large coordinates and values (a point far out on a big image, in nanometres) show whole: no value
// label of the dialog is narrower than its text.
// Every shown value of the dialog is as wide as its text; with across, each also lies inside the table's
// viewport, not under its edge (rows below scroll into view). Returns how many values were checked.
int expectValuesWhole(InfoDialog& dlg, bool across) {
    int checked = 0;
    for (InfoBaseItem* label : dlg.table()->findChildren<InfoBaseItem*>()) {
        if (!label->isVisibleTo(&dlg) || label->text().isEmpty()) continue;
        ++checked;
        EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text()))
            << label->text().toStdString();
        if (!across) continue;
        const int left = label->mapTo(dlg.table()->viewport(), QPoint(0, 0)).x();
        EXPECT_GE(left, 0) << label->text().toStdString();
        EXPECT_LE(left + label->width(), dlg.table()->viewport()->width()) << label->text().toStdString();
    }
    return checked;
}

TEST(InfoDialog, LargeCoordinatesAreNotClipped) {
    InfoDialog dlg;
    tagShapeItem it = lineItem();
    it.start = QPointF(123456789.25, 987654321.5);
    it.end = QPointF(223456789.25, 887654321.5);
    it.length = "141421356.24";
    dlg.setShapeItem(it);
    dlg.show();
    QApplication::processEvents();
    EXPECT_GE(expectValuesWhole(dlg, false), 5); // start x, y; end x, y; length
}

// A rectangle at the far corner of a 60000 x 40000 image, calibrated in micrometres, as the view's double
// click fills the dialog: every coordinate and value shows whole. With LUMORA_SHOTS set, the dialog's
// picture is saved there as "properties-large.png".
TEST(InfoDialog, AFarCornerOfALargeCalibratedImageShowsWhole) {
    FakeMeasureHost host;
    host.resolution = 1e6 / 3.45; // pixels per metre: 3.45 micrometres a pixel
    host.unit = UNIT_UM;
    ImageSize size(60000, 40000);
    std::unique_ptr<ObShape> rect(ObShapeFactory::createShape(ST_RECT));
    rect->setPt(0, QPointF(58000.25, 38000.5));
    rect->setPt(1, QPointF(59999.75, 39999.5));
    tagShapeItem it;
    rect->getInfo(0, &it);
    ASSERT_GT(it.end.x(), 60000.0) << "the coordinates are not the calibrated ones";
    InfoDialog dlg;
    dlg.setShapeItem(it);
    dlg.show();
    QApplication::processEvents();
    EXPECT_GE(expectValuesWhole(dlg, true), 8); // centre, start and end (x and y each), perimeter, area
    const QString shots = qEnvironmentVariable("LUMORA_SHOTS");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        EXPECT_TRUE(dlg.grab().save(shots + "/properties-large.png"));
    }
}
