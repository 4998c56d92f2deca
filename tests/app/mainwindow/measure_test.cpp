// Measuring in the main window as a user does it: a tool of the measurement tool bar, a line drawn on
// an image view with the mouse, the table row that follows it, cell edits and undo in step with the
// drawing, the CSV export, calibrations and units, the scale bar, and the table's selection messages.
#include "../support/csvreader.h"
#include "measure/infotable.h"
#include "measure/obaction.h"
#include "measure/obcalibmanagerpanel.h"
#include "measure/obcalibrationdlg.h"
#include "measure/obcommand.h"
#include "measure/obitemwidgets.h"
#include "measure/obmeasurebar.h"
#include "measure/obmeasureinfo.h"
#include "measure/obmeasureitem.h"
#include "measure/obmeasuremanager.h"
#include "measure/obmeasureutils.h"
#include "measure/oboptionpanel.h"
#include "measure/obreadcalibdlg.h"
#include "measure/obscalebardlg.h"
#include "measure/obshape.h"
#include "measure/obshapefactory.h"
#include "measure/obshapesetpanel.h"
#include "measure/proptreeitem.h"
#include "mwtestsupport.h"
#include "panels/obstitchsetpanel.h"
#include "shell/core/maploader.h"
#include "shell/core/obmessagebox.h"
#include "shell/obsetdlg.h"
#include "shell/obstatusbaritem.h"
#include "shell/obtabwidget.h"
#include "shell/views/obimageview.h"
#include "shell/views/obpresentwidget.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QUndoStack>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using testsupport::readCsv;

// A window with one image view of 300 x 200 white pixels, shown, and a line drawing helper.
struct MeasureWindow {
    explicit MeasureWindow(double resolution = 0) {
        clearSettings();
        w.resize(1200, 900);
        view = new ObImageView(false);
        w.addViewTab(view, "m", 300, 200, resolution, true, QImage::Format_RGB32);
        QImage image(300, 200, QImage::Format_RGB32);
        image.fill(Qt::white);
        view->present(image);
        w.show();
        w.onInfoBtnClicked(); // the measurement dock
        mm = view->getMManager();
    }
    void chooseTool(eActType type) { ::chooseTool(w, type); }
    void line(QPointF a, QPointF b) {
        ObPresentWidget* canvas = view->canvas();
        const QPoint pa = widgetPosOf(canvas, a), pb = widgetPosOf(canvas, b);
        QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, pa);
        moveTo(canvas, pb);
        QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, pb);
    }
    template <class W>
    W* cellPart(int r, int c) {
        auto* cell = qobject_cast<ObMeasureItem*>(w.measureInfo()->table()->cellWidget(r, c));
        return cell ? qobject_cast<W*>(cell->itemWidget()) : nullptr;
    }
    FakeLib lib;
    TestWindow w;
    ObImageView* view;
    ObMeasureManager* mm;
};

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("unreadable");
}

} // namespace

TEST(MeasureUi, ToolBarDrawsAndTheRowFollowsEditsAndUndo) {
    MeasureWindow m;
    ObMeasureBar* bar = m.w.measureBar();
    EXPECT_TRUE(bar->isEnabled());
    EXPECT_FALSE(bar->exportAction()->isEnabled());
    m.chooseTool(ACT_HLINE);
    EXPECT_EQ(m.mm->measureMode(), MM_HLINE);
    m.chooseTool(ACT_ARBLINE);
    m.line(QPointF(50, 60), QPointF(150, 60));
    ASSERT_EQ(m.mm->getShapeListRef().size(), 1);
    ObShape* s = m.mm->getShapeListRef()[0];
    const ObMeasureInfo* table = m.w.measureInfo();
    ASSERT_EQ(table->shapeItems().size(), 1);
    EXPECT_EQ(table->getShapeItem(0).name, "L1");
    EXPECT_EQ(table->getShapeItem(0).length, "100.00");
    EXPECT_TRUE(bar->exportAction()->isEnabled());
    EXPECT_TRUE(bar->deleteAllAction()->isEnabled());

    // Each case changes the shape through the table or the view; undo brings both back.
    struct Case {
        const char* what;
        std::function<void()> edit;
        std::function<bool()> shapeChanged;
        std::function<bool()> rowChanged;
    } cases[] = {
        {"line width cell", [&] { m.cellPart<PenWidthItem>(0, 16)->setValue(3); },
         [&] { return s->m_width == 3; }, [&] { return table->getShapeItem(0).width == 3; }},
        {"label colour cell", [&] { m.cellPart<PenColorItem>(0, 19)->setCurrentIndex(15); },
         [&] { return s->m_fontColor == QColor("blue"); },
         [&] { return table->getShapeItem(0).fontColor == QColor("blue"); }},
        {"name cell",
         [&] {
             auto* name = m.cellPart<InfoBaseItem>(0, 3);
             name->setEditState(true);
             name->lineEdit()->setText("edge, \"left\"");
             name->onEditingFinish();
         },
         [&] { return s->m_name == "edge, \"left\""; },
         [&] { return table->getShapeItem(0).name == "edge, \"left\""; }},
        {"arrow key on the view", [&] { m.w.handleKeyEvent(Qt::Key_Down); },
         [&] { return s->getPt(0) == QPointF(50, 61); },
         [&] { return table->getShapeItem(0).start == QPointF(50, 61); }},
    };
    for (const Case& c : cases) {
        c.edit();
        EXPECT_TRUE(c.shapeChanged()) << c.what;
        EXPECT_TRUE(c.rowChanged()) << c.what;
        m.mm->undoStack()->undo();
        EXPECT_FALSE(c.shapeChanged()) << c.what;
        EXPECT_FALSE(c.rowChanged()) << c.what;
        EXPECT_TRUE(isSameShapeItem(table->getShapeItem(0),
                                    [&] {
                                        tagShapeItem it;
                                        s->getInfo(0, &it);
                                        return it;
                                    }()))
            << c.what;
    }

    // Undoing the drawing removes the row and disables export and delete-all.
    m.mm->undoStack()->undo();
    EXPECT_TRUE(table->shapeItems().isEmpty());
    EXPECT_FALSE(bar->exportAction()->isEnabled());
    EXPECT_FALSE(bar->deleteAllAction()->isEnabled());
}

TEST(MeasureUi, ExportWritesTheVisibleRowsAndReplacesALongerFile) {
    MeasureWindow m;
    m.chooseTool(ACT_ARBLINE);
    m.line(QPointF(10, 20), QPointF(40, 60));
    m.line(QPointF(100, 100), QPointF(100, 150));
    m.mm->setName(m.mm->getShapeListRef()[0], QString::fromUtf8("Kante, \"α\""));
    m.mm->_setVisible(m.mm->getShapeListRef()[1], false);
    m.w.onRecvCustomMsg(MMSG_SHAPES_CHANGED, 0);

    QTemporaryDir dir;
    const QString path = dir.filePath("m.csv");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(4000, 'x'));
    }
    m.w.saveAnswer = path;
    m.w.measureBar()->exportAction()->trigger();
    const QString header = csvHeader(UNIT_PX).join(',');
    const QString row = g_ml->value("ids_line") +
                        QString::fromUtf8(",\"Kante, \"\"α\"\"\",,\"(25.00,40.00)\",") +
                        "\"(10.00,20.00)\",\"(40.00,60.00)\",,,,50.00,,,";
    EXPECT_EQ(readAll(path).toStdString(), (header + "\n" + row + "\n").toStdString());
    EXPECT_EQ(m.w.saveFilters, QStringList("CSV (*.csv)"));
    EXPECT_EQ(m.w.defaultWorkDir(), QFileInfo(path).absolutePath());
}

// The journey of a shape set with every kind: drawn on a calibrated image, exported in micrometres and
// in nanometres, read back by a plain CSV reader. Every row has thirteen cells and a name; every
// measured column holds numbers (or nothing), its header names the unit; a point at the image origin
// is written; the two files differ by the unit's factor.
TEST(MeasureUi, CsvOfEveryKindReadsBackAsNumbersInTwoUnits) {
    MeasureWindow m(0);
    m.w.addCalibration({"10X", 1e7, UNIT_UM}); // an image takes the calibration chosen for it
    ASSERT_DOUBLE_EQ(m.mm->resolution(), 1e7);
    struct Kind {
        eShapeType type;
        int points;
    } kinds[] = {{ST_RECT, 2},          {ST_ELLIPSE, 2},     {ST_POLYGON, 4},  {ST_HLINE, 2},
                 {ST_VLINE, 2},         {ST_ARBLINE, 2},     {ST_ARROW, 2},    {ST_POINT, 1},
                 {ST_ANGLE, 3},         {ST_4PTANGLE, 4},    {ST_PARALLEL, 4}, {ST_TWOPARALLELS, 8},
                 {ST_VERTICAL, 3},      {ST_4PTVERTICAL, 4}, {ST_CIRCLE, 2},   {ST_2PTCIRCLE, 2},
                 {ST_3PTCIRCLE, 3},     {ST_CURVE, 5},       {ST_ANNULUS, 3},  {ST_TWOCIRCLES, 4},
                 {ST_3PTTWOCIRCLES, 6}, {ST_ARC, 3},         {ST_TEXT, 2}};
    for (const Kind& k : kinds) {
        ObShape* s = ObShapeFactory::createShape(k.type);
        ASSERT_NE(s, nullptr) << k.type;
        for (int i = 0; i < k.points; ++i)
            s->setPt(i, QPointF(150 + 40 * std::cos(0.9 * i + 0.3), 100 + 40 * std::sin(0.9 * i + 0.3)));
        if (k.type == ST_TEXT) s->setText("note, \"one\"");
        m.mm->undoStack()->push(new AddShapeCommand(m.mm, s));
    }
    ObShape* origin = ObShapeFactory::createShape(ST_ARBLINE); // a line from the image origin
    origin->setPt(0, QPointF(0, 0));
    origin->setPt(1, QPointF(30, 40));
    m.mm->undoStack()->push(new AddShapeCommand(m.mm, origin));
    m.mm->setScaleBar(50, UNIT_UM);
    const int shapes = m.mm->getShapeListRef().size();
    ASSERT_EQ(shapes, 25);

    QTemporaryDir dir;
    auto exportIn = [&](eUnit unit) {
        m.w.measureBar()->setUnitIndex(unit);
        m.w.onRecvCustomMsg(MMSG_SHAPES_CHANGED, 0);
        m.w.saveAnswer = dir.filePath(QString("u%1.csv").arg(unit));
        m.w.measureBar()->exportAction()->trigger();
        return readCsv(QString::fromUtf8(readAll(m.w.saveAnswer)));
    };
    const QList<QStringList> um = exportIn(UNIT_UM), nm = exportIn(UNIT_NM);
    ASSERT_EQ(um.size(), 1 + shapes);
    ASSERT_EQ(nm.size(), 1 + shapes);
    const QRegularExpression point(R"(^\(-?\d+\.\d\d,-?\d+\.\d\d\)$)");
    const QRegularExpression number(R"(^\d+\.\d\d$)");
    // Headers: the measured columns carry their unit; the same titles otherwise.
    const QString micro = QString::fromUtf8("µm");
    EXPECT_EQ(um[0][6], g_ml->value("ids_sheet3") + " (" + micro + ")");
    EXPECT_EQ(um[0][8], g_ml->value("ids_sheet4") + " (" + micro + QString::fromUtf8("²)"));
    EXPECT_EQ(um[0][10], g_ml->value("ids_angle") + QString::fromUtf8(" (°)"));
    EXPECT_EQ(nm[0][9], g_ml->value("ids_sheet5") + " (nm)");
    EXPECT_EQ(nm[0][3], g_ml->value("ids_sheet2") + " (nm)");
    EXPECT_NE(um[0], nm[0]);
    for (const QList<QStringList>* file : {&um, &nm}) {
        for (int r = 1; r < file->size(); ++r) {
            const QStringList& row = (*file)[r];
            ASSERT_EQ(row.size(), 13) << r << " " << row.join('|').toStdString();
            EXPECT_FALSE(row[1].isEmpty()) << r; // every row has its name
            EXPECT_TRUE(point.match(row[3]).hasMatch()) << r << " centre " << row[3].toStdString();
            for (int c : {4, 5})
                EXPECT_TRUE(row[c].isEmpty() || point.match(row[c]).hasMatch()) << r << " " << c;
            for (int c = 6; c < 13; ++c)
                EXPECT_TRUE(row[c].isEmpty() || number.match(row[c]).hasMatch())
                    << r << " col " << c << " " << row[c].toStdString();
        }
    }
    // The line from the origin: its start is written; its values are 1000 times larger in nm.
    const QStringList& o = um[shapes - 1];
    EXPECT_EQ(o[4], "(0.00,0.00)");
    EXPECT_EQ(o[9], "5.00"); // 50 px at 10 px/µm
    EXPECT_EQ(nm[shapes - 1][9], "5000.00");
    EXPECT_EQ(um[23][2], "note, \"one\"");
    // Column by column the nanometre file is the micrometre file times 1000 (area 1e6, angle 1).
    for (int r = 1; r <= shapes; ++r) {
        for (int c = 6; c < 13; ++c) {
            if (um[r][c].isEmpty()) {
                EXPECT_TRUE(nm[r][c].isEmpty()) << r << " " << c;
                continue;
            }
            const double f = c == 10 ? 1 : c == 8 ? 1e6 : 1e3;
            const double a = um[r][c].toDouble(), b = nm[r][c].toDouble();
            EXPECT_NEAR(b, a * f, 0.005 * f + 0.005) << r << " col " << c;
        }
    }
    // The four-point perpendicular: one number for the line, the perpendicular segment as distance.
    EXPECT_TRUE(number.match(um[14][9]).hasMatch()) << um[14][9].toStdString();
    EXPECT_TRUE(number.match(um[14][11]).hasMatch()) << um[14][11].toStdString();
}

// Large coordinates (nanometres on a calibrated image) show whole in the table's cells.
TEST(MeasureUi, TableCellsShowLargeCoordinatesWhole) {
    MeasureWindow m;
    m.w.addCalibration({"1X", 1e5, UNIT_NM}); // 10,000 nm per pixel
    m.chooseTool(ACT_ARBLINE);
    m.line(QPointF(280, 190), QPointF(290, 195));
    QApplication::processEvents();
    QTableWidget* table = m.w.measureInfo()->table();
    ASSERT_EQ(table->rowCount(), 1);
    int checked = 0;
    for (int col = 0; col < table->columnCount(); ++col) {
        QWidget* cell = table->cellWidget(0, col);
        if (!cell || table->isColumnHidden(col)) continue;
        for (InfoBaseItem* label : cell->findChildren<InfoBaseItem*>()) {
            if (!label->isVisibleTo(cell) || label->text().isEmpty() || label->text() == "--") continue;
            ++checked;
            EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text()))
                << col << " " << label->text().toStdString();
        }
    }
    EXPECT_GE(checked, 6); // centre, start and end: x and y
}

// Shape -> save -> reopen -> table and CSV: a shape left half drawn is not saved, and the reopened
// shapes carry their default names into the table and the CSV.
TEST(MeasureUi, SavedShapesReopenNamedAndWithoutTheHalfDrawnOne) {
    MeasureWindow m;
    m.chooseTool(ACT_ARBLINE);
    m.line(QPointF(10, 20), QPointF(40, 60));
    m.chooseTool(ACT_3PTCIRCLE);
    ObPresentWidget* canvas = m.view->canvas();
    for (QPointF p : {QPointF(100, 100), QPointF(150, 80)}) {
        moveTo(canvas, widgetPosOf(canvas, p));
        QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, widgetPosOf(canvas, p));
    }
    ASSERT_EQ(m.mm->getShapeListRef().size(), 2); // the circle is still being drawn
    QTemporaryDir dir;
    const QString path = dir.filePath("shapes.jpg");
    ASSERT_TRUE(m.view->saveWithFilePath(path, true));

    m.w.onShowImage(QFileInfo(path));
    auto* reopened = qobject_cast<ObImageView*>(m.w.currentView());
    ASSERT_NE(reopened, nullptr);
    ASSERT_NE(reopened, m.view);
    const QList<ObShape*>& shapes = reopened->getMManager()->getShapeListRef();
    ASSERT_EQ(shapes.size(), 1);
    EXPECT_EQ(shapes[0]->type(), ST_ARBLINE);
    EXPECT_EQ(m.w.measureInfo()->getShapeItem(0).name, "L1");
    m.w.saveAnswer = dir.filePath("shapes.csv");
    m.w.measureBar()->exportAction()->trigger();
    const QList<QStringList> rows = readCsv(QString::fromUtf8(readAll(m.w.saveAnswer)));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1][1], "L1");
    EXPECT_EQ(rows[1][9], "50.00");
}

TEST(MeasureUi, TableMessagesSelectShapesAndViewMessagesSelectRows) {
    MeasureWindow m;
    m.chooseTool(ACT_POINT);
    const QPointF points[] = {{10, 10}, {20, 10}, {30, 10}, {40, 10}, {50, 10}, {60, 10}};
    for (QPointF p : points) {
        const QPoint at = widgetPosOf(m.view->canvas(), p);
        QTest::mouseClick(m.view->canvas(), Qt::LeftButton, Qt::NoModifier, at);
    }
    ASSERT_EQ(m.w.measureInfo()->shapeItems().size(), 6);
    auto selected = [&] {
        QList<int> out;
        for (int i = 0; i < m.mm->getShapeListRef().size(); ++i)
            if (m.mm->getShapeListRef()[i]->m_bSelected) out << i;
        return out;
    };
    struct Case {
        eMMsg msg;
        int value;
        QList<int> selected;
    } cases[] = {
        {MMSG_CURRENT, 1, {1}},
        {MMSG_SELECTION_ADD, 4, {1, 4}},
        {MMSG_TABLE_RANGE, (5 << 16) | 2, {2, 3, 4, 5}},
        {MMSG_TABLE_RANGE, 6 << 16, {0, 1, 2, 3, 4, 5}},
        {MMSG_TABLE_RANGE, -1, {4}}, // cleared: the current shape stays selected
    };
    for (const Case& c : cases) {
        m.w.onRecvTableMsg(c.msg, c.value);
        EXPECT_EQ(selected(), c.selected) << c.msg << " " << c.value;
    }
    // A shape made current in the view selects its row alone.
    m.mm->setCurShape(m.mm->getShapeListRef()[3]);
    EXPECT_EQ(m.w.measureInfo()->table()->currentRow(), 3);
    EXPECT_EQ(m.w.measureInfo()->chosenRows(), QList<int>({3}));
}

TEST(MeasureUi, TabSwitchRebuildsTheRowsOfTheCurrentView) {
    MeasureWindow m;
    m.chooseTool(ACT_POINT);
    for (QPointF p : {QPointF(10, 10), QPointF(20, 20), QPointF(30, 30)})
        QTest::mouseClick(m.view->canvas(), Qt::LeftButton, Qt::NoModifier, widgetPosOf(m.view->canvas(), p));
    auto* other = new ObImageView(false);
    m.w.addViewTab(other, "n", 100, 100, 0, true, QImage::Format_RGB32);
    EXPECT_TRUE(m.w.measureInfo()->shapeItems().isEmpty());
    EXPECT_FALSE(m.w.measureBar()->exportAction()->isEnabled());
    m.w.viewTabs()->setCurrentIndex(0);
    EXPECT_EQ(m.w.measureInfo()->shapeItems().size(), 3);
    EXPECT_EQ(m.mm->measureMode(), MM_SELECT);
    EXPECT_TRUE(m.w.measureBar()->exportAction()->isEnabled());
}

TEST(MeasureUi, DeleteAllAndScaleBarAskFirst) {
    MeasureWindow m;
    m.chooseTool(ACT_ARBLINE);
    m.line(QPointF(10, 20), QPointF(40, 60));
    m.w.answers = {unsigned(ObMessageBox::Cancel)};
    m.w.measureBar()->deleteAllAction()->trigger();
    EXPECT_EQ(m.mm->getShapeListRef().size(), 1);
    m.w.answers = {unsigned(ObMessageBox::Ok)};
    m.w.measureBar()->deleteAllAction()->trigger();
    EXPECT_TRUE(m.mm->getShapeListRef().isEmpty());

    // The scale bar dialog: 0 is refused (the dialog stays), then 12.5 pixels are placed.
    int refusals = 0;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<ObScaleBarDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->unitBox(), nullptr); // not calibrated
        dlg->lengthEdit()->setText("0");
        dlg->onAccept();
        refusals = m.w.boxTexts.count(g_ml->value("ids_inputv"));
        dlg->lengthEdit()->setText("12.5");
        dlg->onAccept();
    });
    m.w.measureBar()->scaleBarAction()->trigger();
    EXPECT_EQ(refusals, 1);
    ASSERT_EQ(m.mm->getShapeListRef().size(), 1);
    EXPECT_EQ(m.mm->getShapeListRef()[0]->type(), ST_SCALEBAR);
}

TEST(MeasureUi, CalibrationFromALineSetsTheUnitAndEveryValueFollows) {
    MeasureWindow m;
    EXPECT_EQ(m.w.getCurCalibration().resolution, 0.0);
    EXPECT_EQ(m.w.getUnit(), UNIT_PX);
    m.chooseTool(ACT_ARBLINE);
    m.line(QPointF(20, 50), QPointF(120, 50)); // 100 px

    // A zoomed view asks first; "no" leaves everything as it was.
    m.view->updateScale(50);
    m.w.answers = {unsigned(ObMessageBox::No)};
    m.w.measureBar()->calibrationAction()->trigger();
    ASSERT_EQ(m.w.boxTexts.size(), 1);
    EXPECT_TRUE(m.w.boxTexts[0].contains("50%")) << m.w.boxTexts[0].toStdString();
    EXPECT_EQ(m.w.calibrationDlg(), nullptr);
    m.view->updateScale(100);

    m.w.measureBar()->calibrationAction()->trigger();
    ObCalibrationDlg* dlg = m.w.calibrationDlg();
    ASSERT_NE(dlg, nullptr);
    ASSERT_NE(m.mm->calibrationShape(), nullptr);
    EXPECT_FALSE(m.w.measureBar()->toolAction(ACT_RECT)->isEnabled());
    EXPECT_NE(dlg->applyButton(), nullptr); // a still image may take the resolution at once
    dlg->onLengthChanged(200.0);
    dlg->magnificationBox()->setEditText("10X");
    dlg->unitBox()->setCurrentIndex(UNIT_UM - 1);
    dlg->actualEdit()->setText("20");
    dlg->okButton()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(m.w.calibrationDlg(), nullptr);
    EXPECT_EQ(m.mm->calibrationShape(), nullptr);
    EXPECT_TRUE(m.w.measureBar()->toolAction(ACT_RECT)->isEnabled());
    ASSERT_EQ(m.w.calibrations().size(), 1);
    EXPECT_EQ(m.w.calibrations()[0].name, "10X");
    EXPECT_DOUBLE_EQ(m.w.calibrations()[0].resolution, 1e7); // 200 px over 20 µm
    EXPECT_EQ(m.w.measureBar()->magnifyBox()->currentIndex(), 1);
    EXPECT_EQ(m.w.measureBar()->unitBox()->currentIndex(), int(UNIT_UM));

    // The calibration made on the image is what the image measures with, as the tool bar shows.
    EXPECT_EQ(m.w.getResolution(), 1e7);
    m.w.onCalibrationApply(1e7);
    EXPECT_EQ(m.w.getResolution(), 1e7);
    // The row's values are the pixel values times the unit's ratio, for every unit.
    for (int unit = UNIT_PX; unit <= UNIT_INCH; ++unit) {
        m.w.measureBar()->setUnitIndex(unit);
        m.w.onRecvCustomMsg(MMSG_SHAPES_CHANGED, 0);
        const double ratio = px2UnitRatio(1e7, eUnit(unit));
        const tagShapeItem row = m.w.measureInfo()->getShapeItem(0);
        EXPECT_EQ(row.length, QString::number(100 * ratio, 'f', 2)) << unit;
        EXPECT_NEAR(row.start.x() / (20 * ratio), 1.0, 1e-9) << unit;
        EXPECT_NEAR(row.start.y() / (50 * ratio), 1.0, 1e-9) << unit;
    }
}

// The tool bar shows what the current view measures with: OK on an image calibrates that image; an
// uncalibrated image shows "NA" and pixels; the live view keeps its own choice; choosing a calibration
// in the box while an image is shown calibrates that image.
TEST(MeasureUi, ToolBarShowsWhatTheCurrentViewMeasuresWith) {
    MeasureWindow m;
    m.chooseTool(ACT_ARBLINE);
    m.line(QPointF(20, 50), QPointF(120, 50)); // 100 px
    ObMeasureBar* bar = m.w.measureBar();
    m.w.measureBar()->calibrationAction()->trigger();
    ObCalibrationDlg* dlg = m.w.calibrationDlg();
    ASSERT_NE(dlg, nullptr);
    dlg->onLengthChanged(200.0);
    dlg->magnificationBox()->setEditText("10X");
    dlg->unitBox()->setCurrentIndex(UNIT_MM - 1);
    dlg->actualEdit()->setText("0.02"); // 200 px over 0.02 mm: 1e7 px/m
    dlg->okButton()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(bar->magnifyBox()->currentText(), "10X");
    EXPECT_EQ(bar->unitBox()->currentIndex(), int(UNIT_MM));
    EXPECT_DOUBLE_EQ(m.mm->resolution(), 1e7);
    EXPECT_EQ(m.w.getUnit(), UNIT_MM);
    EXPECT_EQ(m.w.measureInfo()->getShapeItem(0).length, "0.01");             // 100 px in mm
    EXPECT_NE(m.view->getCanvResInfo(), ObImageView(false).getCanvResInfo()); // the status bar too

    // A second, uncalibrated image: "NA" and pixels; back to the first: "10X" and millimetres.
    auto* plain = new ObImageView(false);
    m.w.addViewTab(plain, "plain", 300, 200, 0, true, QImage::Format_RGB32);
    EXPECT_EQ(bar->magnifyBox()->currentIndex(), 0);
    EXPECT_EQ(bar->unitBox()->currentIndex(), int(UNIT_PX));
    EXPECT_EQ(m.w.getResolution(), 0.0);
    m.w.viewTabs()->setCurrentWidget(m.view);
    EXPECT_EQ(bar->magnifyBox()->currentText(), "10X");
    EXPECT_EQ(bar->unitBox()->currentIndex(), int(UNIT_MM));

    // Choosing "10X" while the plain image is shown calibrates it; "NA" takes it back.
    m.w.viewTabs()->setCurrentWidget(plain);
    bar->setMagnifyIndex(1);
    EXPECT_DOUBLE_EQ(plain->getMManager()->resolution(), 1e7);
    EXPECT_EQ(m.w.getUnit(), UNIT_MM);
    bar->setMagnifyIndex(0);
    EXPECT_EQ(plain->getMManager()->resolution(), 0.0);
    EXPECT_EQ(m.w.getUnit(), UNIT_PX);
    EXPECT_DOUBLE_EQ(m.mm->resolution(), 1e7); // the first image keeps its own

    // The live view keeps the calibration chosen for it whatever the images showed.
    auto* live = new FakeView(eVideoView);
    m.w.addViewTab(live, "live", 800, 600, 0, true, QImage::Format_RGB32);
    EXPECT_EQ(bar->magnifyBox()->currentText(), "10X");
    EXPECT_EQ(m.w.getResolution(), 1e7);
    EXPECT_EQ(m.w.getCurCalibration().name, "10X");
}

// The modeless calibration dialog opens clear of the line it measures.
TEST(MeasureUi, CalibrationDialogOpensClearOfTheLine) {
    MeasureWindow m;
    m.w.measureBar()->calibrationAction()->trigger();
    ObCalibrationDlg* dlg = m.w.calibrationDlg();
    ASSERT_NE(dlg, nullptr);
    const ObShape* line = m.mm->calibrationShape();
    ASSERT_NE(line, nullptr);
    // The widget rows that show the line's image row (the line is horizontal).
    ObPresentWidget* canvas = m.view->canvas();
    const double lineY = line->getPt(0).y();
    int top = -1, bottom = -1;
    const int x = canvas->width() / 2;
    for (int y = 0; y < canvas->height(); ++y) {
        if (std::abs(canvas->mapToImageCoord(QPointF(x, y)).y() - lineY) < 1.0) {
            if (top < 0) top = y;
            bottom = y;
        }
    }
    ASSERT_GE(top, 0);
    const int globalTop = canvas->mapToGlobal(QPoint(x, top)).y() - 10;
    const int globalBottom = canvas->mapToGlobal(QPoint(x, bottom)).y() + 10;
    const QRect box = dlg->frameGeometry();
    EXPECT_TRUE(box.top() > globalBottom || box.bottom() < globalTop)
        << box.top() << ".." << box.bottom() << " line " << globalTop << ".." << globalBottom;
    dlg->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(MeasureUi, CalibrationsAndChoicesPersistBetweenRuns) {
    clearSettings();
    {
        FakeLib lib;
        TestWindow w;
        Calibration a{"10X", 1e7, UNIT_UM}, b{"40X", 4e7, UNIT_MM};
        w.addCalibration(a);
        w.addCalibration(b);
        w.measureBar()->setMagnifyIndex(1);
        w.measureBar()->layerAction()->trigger();
        w.saveSettings();
    }
    FakeLib lib;
    TestWindow w;
    ASSERT_EQ(w.measureBar()->magnifyBox()->count(), 3);
    EXPECT_EQ(w.measureBar()->magnifyBox()->itemText(2), "40X");
    EXPECT_EQ(w.measureBar()->magnifyBox()->currentIndex(), 1);
    EXPECT_EQ(w.getCurCalibration().name, "10X");
    EXPECT_EQ(w.getResolution(), 1e7);
    EXPECT_EQ(w.getUnit(), UNIT_UM);
    EXPECT_FALSE(w.measureWithLayer());
    EXPECT_FALSE(w.measureBar()->withLayer());
}

TEST(MeasureUi, TranslationsFilledWithoutPrintf) {
    struct Case {
        const char* text;
        QList<double> values;
        const char* out;
    } cases[] = {
        {"zoom %.0f%%, go on?", {50.0}, "zoom 50%, go on?"},
        {"%d x %d, max %d x %d", {1280, 720, 2592, 1944}, "1280 x 720, max 2592 x 1944"},
        {"bad %s and %n", {3, 4}, "bad 3 and 4"},
        {"%5.2f missing %d", {1.5}, "1.50 missing 0"},
    };
    for (const Case& c : cases) EXPECT_EQ(MainWindow::fillPrintf(c.text, c.values), c.out) << c.text;
}

TEST(MeasureUi, OptionsPagesCarryCalibrationsAndStitchStepsOnlyWhenAccepted) {
    clearSettings();
    FakeLib lib;
    TestWindow w;
    w.addCalibration({"10X", 1e7, UNIT_UM});
    w.addCalibration({"40X", 4e7, UNIT_UM});
    auto run = [&](bool accept) {
        QTimer::singleShot(0, [&, accept] {
            ObSetDlg* dlg = w.setDlg();
            EXPECT_EQ(dlg->magnificationPage->getCalibrations().size(), 2);
            EXPECT_EQ(dlg->stitchPage->getStitchParam().precision, 2);
            dlg->magnificationPage->table()->setCurrentCell(0, 0);
            w.answers = {unsigned(ObMessageBox::Ok)};
            dlg->magnificationPage->onDeleteBtnClicked();
            dlg->stitchPage->setStitchParam({4, 0});
            accept ? dlg->accept() : dlg->reject();
        });
        w.onSetting();
    };
    run(false);
    EXPECT_EQ(w.calibrations().size(), 2);
    EXPECT_EQ(w.stitchParam().precision, 2);
    run(true);
    ASSERT_EQ(w.calibrations().size(), 1);
    EXPECT_EQ(w.calibrations()[0].name, "40X");
    EXPECT_EQ(w.measureBar()->magnifyBox()->count(), 2);
    EXPECT_EQ(w.stitchParam().precision, 4);
    EXPECT_EQ(w.stitchParam().threshold, 0);
}

TEST(MeasureUi, DamagedStoredCalibrationsAreKeptAndReported) {
    clearSettings();
    {
        std::unique_ptr<QSettings> s(
            new QSettings(QString::fromUtf8(get__APP_ORG_NAME()), QString::fromUtf8(get__CFG_NAME())));
        s->beginWriteArray("Calibration");
        const struct {
            const char* name;
            QVariant resolution;
            int unit;
        } rows[] = {{"10X", 1e7, 2}, {"", 1e7, 2}, {"20X", "garbage", 2}, {"40X", -5.0, 2}, {"4X", 1e6, 9}};
        for (int i = 0; i < 5; ++i) {
            s->setArrayIndex(i);
            s->setValue("Magnification", rows[i].name);
            s->setValue("Resolution", rows[i].resolution);
            s->setValue("Unit", rows[i].unit);
        }
        s->endArray();
    }
    FakeLib lib;
    TestWindow w;
    ASSERT_EQ(w.calibrations().size(), 5);
    EXPECT_EQ(w.calibrations()[4].unit, UNIT_INCH);
    QTest::qWait(0);
    QCoreApplication::processEvents();
    ASSERT_EQ(w.boxTexts.size(), 1);
    EXPECT_TRUE(w.boxTexts[0].contains("2, 3, 4, 5")) << w.boxTexts[0].toStdString();
}

TEST(MeasureUi, ResolutionFieldChoosesTheViewsResolution) {
    MeasureWindow m(5000);
    m.w.addCalibration({"10X", 1e7, UNIT_UM}); // chosen, so the shown image takes it
    EXPECT_EQ(m.mm->resolution(), 1e7);
    m.w.onCalibrationApply(5000); // a resolution no stored calibration has: "NA"
    EXPECT_EQ(m.w.measureBar()->magnifyBox()->currentIndex(), 0);
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<ObReadCalibDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->resolutionEdit()->text(), "5000.00");
        dlg->magnificationBox()->setCurrentIndex(1);
        dlg->onAccept();
    });
    emit m.w.resolutionItem()->itemDoubleClicked();
    EXPECT_EQ(m.mm->resolution(), 1e7);
    EXPECT_EQ(m.w.getResolution(), 1e7);
    EXPECT_EQ(m.w.measureBar()->magnifyBox()->currentText(), "10X");
}

TEST(MeasureUi, ColumnChoicesAndShapeDefaultsComeFromTheOptionsAndPersist) {
    clearSettings();
    {
        FakeLib lib;
        TestWindow w;
        QTimer::singleShot(0, [&] {
            ObSetDlg* dlg = w.setDlg();
            dlg->measureListPage->onItemClicked(dlg->measureListPage->list()->item(10)); // perimeter
            dlg->objectPage->enableBox()->setChecked(true);
            qobject_cast<PenWidthItem*>(dlg->objectPage->row(ST_RECT)->cell(0)->itemWidget())->setValue(4);
            dlg->accept();
        });
        w.onSetting();
        EXPECT_TRUE(w.measureInfo()->table()->isColumnHidden(10));
        EXPECT_EQ(w.shapeProperties()[ST_RECT].width, 4);
        EXPECT_TRUE(w.autoEdgeEnable());
        w.saveSettings();
    }
    FakeLib lib;
    TestWindow w;
    EXPECT_TRUE(w.measureInfo()->table()->isColumnHidden(10));
    EXPECT_FALSE(w.measureInfo()->table()->isColumnHidden(9));
    EXPECT_FALSE(w.setDlg()->measureListPage->getStates()[10]);
    EXPECT_EQ(w.shapeProperties()[ST_RECT].width, 4);
}

// Clicks that give a shape no extent make none: two clicks on one spot with the text tool (a box of no
// width, whose text would never show) and a click of the curve tool without a drag. The table stays
// empty; a box and a dragged curve are made as before.
TEST(MeasureUi, ClicksWithoutExtentMakeNoShape) {
    MeasureWindow m;
    ObPresentWidget* canvas = m.view->canvas();
    // The text editor of a finished box: its text typed, accepted.
    int editors = 0;
    QTimer editor;
    QObject::connect(&editor, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dlg) return;
        ++editors;
        if (auto* edit = dlg->findChild<QTextEdit*>()) edit->setPlainText("note");
        dlg->accept();
    });
    editor.start(20);
    auto click = [&](QPointF p) {
        const QPoint at = widgetPosOf(canvas, p);
        moveTo(canvas, at);
        QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, at);
    };

    m.chooseTool(ACT_TEXT);
    click(QPointF(50, 50));
    click(QPointF(50, 50));
    EXPECT_EQ(editors, 0) << "no editor for a box of no size";
    EXPECT_TRUE(m.mm->getShapeListRef().isEmpty());
    click(QPointF(50, 50));
    click(QPointF(90, 70));
    ASSERT_EQ(m.mm->getShapeListRef().size(), 1) << "a box with room for its text";
    EXPECT_EQ(m.mm->getShapeListRef()[0]->getText(), "note");

    m.chooseTool(ACT_CURVE);
    click(QPointF(120, 120));
    EXPECT_EQ(m.mm->getShapeListRef().size(), 1) << "a curve of no length";
    const QPoint from = widgetPosOf(canvas, QPointF(120, 120));
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, from);
    for (QPointF p : {QPointF(130, 125), QPointF(140, 135)}) moveTo(canvas, widgetPosOf(canvas, p));
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, widgetPosOf(canvas, QPointF(140, 135)));
    ASSERT_EQ(m.mm->getShapeListRef().size(), 2);
    EXPECT_EQ(m.mm->getShapeListRef()[1]->type(), ST_CURVE);
    EXPECT_EQ(m.w.measureInfo()->table()->rowCount(), 2);
    // An undo takes back the curve, a second the box: the dropped clicks left no steps.
    m.mm->undoStack()->undo();
    m.mm->undoStack()->undo();
    EXPECT_TRUE(m.mm->getShapeListRef().isEmpty());
    EXPECT_FALSE(m.mm->undoStack()->canUndo());
}

// A point at the image origin and a line from it: the table shows (0.00,0.00) where the CSV writes it,
// and "--" only in the cells of points a shape does not have.
TEST(MeasureUi, TableShowsPointsAtTheImageOrigin) {
    MeasureWindow m;
    ObShape* point = ObShapeFactory::createShape(ST_POINT);
    point->setPt(0, QPointF(0, 0));
    m.mm->undoStack()->push(new AddShapeCommand(m.mm, point));
    ObShape* line = ObShapeFactory::createShape(ST_ARBLINE);
    line->setPt(0, QPointF(0, 0));
    line->setPt(1, QPointF(30, 40));
    m.mm->undoStack()->push(new AddShapeCommand(m.mm, line));
    ASSERT_EQ(m.w.measureInfo()->table()->rowCount(), 2);
    auto shown = [&](int row, int col) {
        auto* cell = m.cellPart<InfoPointItem>(row, col);
        if (!cell) return QString("no cell");
        return cell->yPart()->isHidden() ? cell->xPart()->text()
                                         : cell->xPart()->text() + "," + cell->yPart()->text();
    };
    const int centre = 6, start = 7, end = 8; // the table's point columns
    EXPECT_EQ(shown(0, centre), "0.00,0.00");
    EXPECT_EQ(shown(0, start), "--");
    EXPECT_EQ(shown(0, end), "--");
    EXPECT_EQ(shown(1, centre), "15.00,20.00");
    EXPECT_EQ(shown(1, start), "0.00,0.00");
    EXPECT_EQ(shown(1, end), "30.00,40.00");

    QTemporaryDir dir;
    m.w.saveAnswer = dir.filePath("origin.csv");
    m.w.measureBar()->exportAction()->trigger();
    const QList<QStringList> rows = readCsv(QString::fromUtf8(readAll(m.w.saveAnswer)));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[1][3], "(0.00,0.00)");
    EXPECT_EQ(rows[2][4], "(0.00,0.00)");
}
