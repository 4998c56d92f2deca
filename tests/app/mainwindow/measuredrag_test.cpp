// Shapes drawn through the main window as the user draws them, and what every path that ends a drawing
// or keeps the drawn shapes makes of them. A press, drag and release draws a two-point shape whole: each
// dragged shape outlives another tool, another tab, Ctrl+S, the CSV export, closing with "Save it?" ->
// Yes and a save that burns the shapes into the original. A save while a shape is half drawn leaves its
// fate to the user's next gesture: a tool change drops it, its last click finishes it. Ctrl+Z while
// drawing drops the shape being drawn, also after a save emptied the history, and a row chosen in the
// table leaves the drawing to it: neither touches a finished shape. A CSV name typed without an
// extension is written with ".csv".
#include "../support/csvreader.h"
#include "../support/dialoguser.h"
#include "measure/infotable.h"
#include "measure/obaction.h"
#include "measure/obmeasurebar.h"
#include "measure/obmeasureinfo.h"
#include "measure/obmeasuremanager.h"
#include "measure/obshape.h"
#include "mwtestsupport.h"
#include "shell/core/obmessagebox.h"
#include "shell/obtabwidget.h"
#include "shell/views/obimageview.h"
#include "shell/views/obpresentwidget.h"
#include "tests/app/support/waitms.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using testsupport::DialogUser;
using testsupport::readCsv;

constexpr int kW = 640, kH = 400;

// The canvas position showing an image pixel, found near where the display's scale puts it.
QPoint posOf(const ObPresentWidget* canvas, QPointF image) {
    const double s = canvas->drawScale();
    const QPointF shownAt = canvas->getOrigin() + canvas->getOffsetPt();
    const QPoint guess(int(std::lround((canvas->width() - 1) / 2 + (image.x() - shownAt.x()) * s)),
                       int(std::lround((canvas->height() - 1) / 2 + (image.y() - shownAt.y()) * s)));
    for (int r = 0; r <= 3; ++r)
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx)
                if (canvas->mapToImageCoord(QPointF(guess + QPoint(dx, dy))) == image)
                    return guess + QPoint(dx, dy);
    return QPoint(-1, -1);
}

void moveWith(QWidget* w, QPoint pos, Qt::MouseButtons buttons) {
    QMouseEvent e(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Press at a, the pointer moved with the button held to b, release at b.
void drag(ObImageView* view, QPointF a, QPointF b) {
    ObPresentWidget* canvas = view->canvas();
    const QPoint from = posOf(canvas, a), to = posOf(canvas, b);
    ASSERT_GE(from.x(), 0);
    ASSERT_GE(to.x(), 0);
    moveWith(canvas, from, Qt::NoButton);
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= 4; ++i) moveWith(canvas, from + (to - from) * i / 4, Qt::LeftButton);
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, to);
}

// The pointer moved to p and clicked there.
void click(ObImageView* view, QPointF p, Qt::MouseButton button = Qt::LeftButton) {
    ObPresentWidget* canvas = view->canvas();
    const QPoint at = posOf(canvas, p);
    ASSERT_GE(at.x(), 0);
    moveWith(canvas, at, Qt::NoButton);
    QTest::mouseClick(canvas, button, Qt::NoModifier, at);
}

// The two-point tools, each dragged in its own cell of a 4 x 2 grid over the image, and the name the
// table gives the shape.
struct TwoPointTool {
    eActType tool;
    const char* name;
};
constexpr TwoPointTool kTwoPointTools[] = {
    {ACT_RECT, "R1"},    {ACT_ELLIPSE, "E1"}, {ACT_HLINE, "L1"},  {ACT_VLINE, "L2"},
    {ACT_ARBLINE, "L3"}, {ACT_ARROW, "Ao1"},  {ACT_CIRCLE, "C1"}, {ACT_2PTCIRCLE, "C2"},
};
constexpr int kTools = int(sizeof(kTwoPointTools) / sizeof(kTwoPointTools[0]));

QPointF cellCentre(int i) {
    return QPointF(80 + 160 * (i % 4), 100 + 200 * (i / 4));
}

QStringList allNames() {
    QStringList out;
    for (const TwoPointTool& t : kTwoPointTools) out << t.name;
    return out;
}

struct MeasureDrag : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        w.resize(1200, 900);
        w.show();
        w.setDefaultWorkDir(dir.path());
        w.onInfoBtnClicked(); // the measurement table
    }
    QString at(const QString& name) const { return dir.path() + "/" + name; }
    // A white picture written as a JPEG and opened in a tab of its own.
    ObImageView* open(const QString& name) {
        QImage white(kW, kH, QImage::Format_RGB888);
        white.fill(Qt::white);
        EXPECT_TRUE(white.save(at(name), "JPG", 95));
        return reopen(at(name));
    }
    ObImageView* reopen(const QString& path) {
        w.onShowImage(QFileInfo(path));
        auto* view = qobject_cast<ObImageView*>(w.currentView());
        EXPECT_NE(view, nullptr);
        if (view) {
            EXPECT_EQ(view->filePath(), path);
        }
        return view;
    }
    // The names the measurement table shows, in its order.
    QStringList tableNames() const {
        QStringList out;
        for (const tagShapeItem& item : w.measureInfo()->shapeItems()) out << item.name;
        return out;
    }
    // The names in the CSV export, through Qt's file dialog.
    QStringList exported(DialogUser& user, const QString& name) {
        user.saveAs(at(name));
        w.measureBar()->exportAction()->trigger();
        QFile f(at(name));
        if (!f.open(QIODevice::ReadOnly)) return {"(no CSV written)"};
        QStringList out;
        const QList<QStringList> rows = readCsv(QString::fromUtf8(f.readAll()));
        for (int i = 1; i < rows.size(); ++i) out << (rows[i].size() > 1 ? rows[i][1] : QStringLiteral("?"));
        return out;
    }
    void ctrlS(ObImageView* view) {
        QApplication::setActiveWindow(&w);
        view->canvas()->setFocus();
        QTest::keyClick(view->canvas(), Qt::Key_S, Qt::ControlModifier);
    }
    void clickClose(ObView* view) { clickTabClose(w, view); }
    // Closes every tab, not saving.
    void closeAll() {
        while (w.viewTabs()->count() > 0) {
            auto* view = qobject_cast<ObView*>(w.viewTabs()->widget(0));
            ASSERT_NE(view, nullptr);
            DialogUser user;
            if (view->saveEnabled()) user.pressButton(ObMessageBox::No);
            ASSERT_TRUE(w.viewTabs()->closeWidgetAt(0));
        }
    }
    // The names of the shapes stored in the file at path, as the table shows them when it is opened.
    QStringList storedNames(const QString& path) {
        for (int i = w.viewTabs()->count() - 1; i >= 0; --i)
            if (auto* v = qobject_cast<ObImageView*>(w.viewTabs()->widget(i)); v && v->filePath() == path)
                w.viewTabs()->closeWidgetAt(i);
        return reopen(path) ? tableNames() : QStringList{"(not opened)"};
    }

    ClearedSettings cleared;
    QTemporaryDir dir;
    MainWindow w;
};

} // namespace

// Every two-point tool dragged once (the tool changed between the shapes), then one of the paths that
// end a drawing or keep what was drawn: what the user keeps names every dragged shape.
TEST_F(MeasureDrag, EveryDraggedShapeIsKeptByEveryPath) {
    struct Path {
        const char* name;
        // Runs the path on the view with the shapes and reads the names of the shapes it kept.
        std::function<QStringList(ObImageView*, DialogUser&)> kept;
    };
    const Path paths[] = {
        {"another tool",
         [&](ObImageView*, DialogUser&) {
             chooseTool(w, ACT_SELECT);
             return tableNames();
         }},
        {"another tab and back",
         [&](ObImageView* view, DialogUser&) {
             open("other.jpg");
             QTabBar* bar = w.viewTabs()->tabBar();
             QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier,
                               bar->tabRect(w.viewTabs()->indexOf(view)).center());
             EXPECT_EQ(w.currentView(), view);
             return tableNames();
         }},
        {"Ctrl+S, reopened",
         [&](ObImageView* view, DialogUser&) {
             ctrlS(view);
             return storedNames(view->filePath());
         }},
        {"Export", [&](ObImageView*, DialogUser& user) { return exported(user, "shapes.csv"); }},
        {"closed, Save it? -> Yes, reopened",
         [&](ObImageView* view, DialogUser& user) {
             const QString path = view->filePath();
             user.pressButton(ObMessageBox::Yes);
             clickClose(view);
             EXPECT_LT(w.viewTabs()->indexOf(view), 0) << "the tab stayed";
             return storedNames(path);
         }},
        {"burnt in, Overwrite",
         [&](ObImageView* view, DialogUser& user) {
             const QString path = view->filePath();
             w.setWithLayer(false);
             user.pressButton(ObMessageBox::Overwrite);
             ctrlS(view);
             w.setWithLayer(true);
             // A shape is kept when its cell of the written picture has its pixels.
             const QImage written = QImage(path).convertToFormat(QImage::Format_RGB888);
             QStringList out;
             for (int i = 0; i < kTools; ++i) {
                 const QPoint c = cellCentre(i).toPoint();
                 int drawn = 0;
                 for (int y = c.y() - 90; y < c.y() + 90; ++y)
                     for (int x = c.x() - 75; x < c.x() + 75; ++x) {
                         const QColor p = written.pixelColor(x, y);
                         if (std::min({p.red(), p.green(), p.blue()}) < 215) ++drawn;
                     }
                 if (drawn > 20) out << kTwoPointTools[i].name;
             }
             return out;
         }},
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        ObImageView* view = open(QStringLiteral("section-%1.jpg").arg(&path - paths));
        ASSERT_NE(view, nullptr);
        for (int i = 0; i < kTools; ++i) {
            chooseTool(w, kTwoPointTools[i].tool);
            const QPointF c = cellCentre(i);
            ASSERT_NO_FATAL_FAILURE(drag(view, c - QPointF(30, 20), c + QPointF(30, 20)));
        }
        // A drag drew each shape whole: the next press starts a shape of its own.
        EXPECT_EQ(view->getMManager()->drawingState(), 0);
        {
            DialogUser user;
            EXPECT_EQ(path.kept(view, user).join(' ').toStdString(), allNames().join(' ').toStdString());
            EXPECT_TRUE(user.done());
            EXPECT_TRUE(user.unexpected.isEmpty()) << user.unexpected.join('|').toStdString();
        }
        closeAll();
    }
}

// A save while a shape is half drawn (two clicks of a three-point circle, three corners of a polygon)
// stores the finished shapes only; what becomes of the half-drawn one is the next gesture's doing:
// another tool drops it, its last click (the polygon's right click) finishes it, also after a save that
// burnt the finished shapes into the picture. The table and the CSV export agree, the file reopened
// after the tab is closed holds what was saved, and "Save it?" is asked when, and only when, the shape
// was finished after the save.
TEST_F(MeasureDrag, AfterASaveAHalfDrawnShapeIsDroppedOrFinishedByTheNextGesture) {
    struct Case {
        const char* name;
        eActType tool;
        QList<QPointF> clicks;
        enum { CtrlS, SaveAs, Burn } save; // Burn: Ctrl+S with the shapes burnt in, Overwrite
        bool finish;                       // the last click (the polygon's right click), else another tool
        const char* shown;                 // the names the table and the CSV show
        const char* stored;                // the names the reopened file shows
    };
    const QList<QPointF> circle = {{200, 200}, {260, 150}}, polygon = {{200, 200}, {300, 200}, {250, 300}};
    const Case cases[] = {
        {"circle, Ctrl+S, another tool", ACT_3PTCIRCLE, circle, Case::CtrlS, false, "L1", "L1"},
        {"polygon, Save As, another tool", ACT_POLYGON, polygon, Case::SaveAs, false, "L1", "L1"},
        {"circle, Save As, last click", ACT_3PTCIRCLE, circle, Case::SaveAs, true, "L1 C1", "L1 C1"},
        {"polygon, Ctrl+S, right click", ACT_POLYGON, polygon, Case::CtrlS, true, "L1 Py1", "L1 Py1"},
        {"circle, burnt in, last click", ACT_3PTCIRCLE, circle, Case::Burn, true, "C1", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        ObImageView* view = open(QStringLiteral("half-%1.jpg").arg(n));
        ASSERT_NE(view, nullptr);
        chooseTool(w, ACT_ARBLINE);
        ASSERT_NO_FATAL_FAILURE(click(view, QPointF(20, 20)));
        ASSERT_NO_FATAL_FAILURE(click(view, QPointF(120, 20)));
        chooseTool(w, c.tool);
        for (const QPointF& p : c.clicks) ASSERT_NO_FATAL_FAILURE(click(view, p));
        moveWith(view->canvas(), posOf(view->canvas(), QPointF(330, 240)), Qt::NoButton);
        ASSERT_EQ(view->getMManager()->drawingState(), 1);

        {
            DialogUser user;
            w.setWithLayer(c.save != Case::Burn);
            if (c.save == Case::SaveAs) {
                user.saveAs(at(QStringLiteral("half-%1-saved.jpg").arg(n)));
                w.saveAsAction()->trigger();
            } else {
                if (c.save == Case::Burn) user.pressButton(ObMessageBox::Overwrite);
                ctrlS(view);
            }
            EXPECT_FALSE(view->saveEnabled()) << "not saved";
            const QString path = view->filePath();

            if (!c.finish)
                chooseTool(w, ACT_ARBLINE);
            else if (c.tool == ACT_POLYGON)
                ASSERT_NO_FATAL_FAILURE(click(view, QPointF(330, 240), Qt::RightButton));
            else
                ASSERT_NO_FATAL_FAILURE(click(view, QPointF(330, 240)));
            EXPECT_EQ(view->getMManager()->drawingState(), 0);
            EXPECT_EQ(tableNames().join(' ').toStdString(), c.shown);
            const QString csv = QStringLiteral("half-%1.csv").arg(n);
            EXPECT_EQ(exported(user, csv).join(' ').toStdString(), c.shown);
            if (c.finish) user.pressButton(ObMessageBox::Yes);
            ASSERT_NO_FATAL_FAILURE(clickClose(view));
            w.setWithLayer(true);
            EXPECT_EQ(storedNames(path).join(' ').toStdString(), c.stored);
            EXPECT_TRUE(user.done());
            EXPECT_TRUE(user.unexpected.isEmpty()) << user.unexpected.join('|').toStdString();
        }
        closeAll();
    }
}

// Ctrl+Z, or a click on the finished line's row of the table, while a three-point circle is half drawn:
// Ctrl+Z takes the half circle out (Ctrl+Shift+Z does not bring it back), also when Ctrl+S saved the
// image while the circle was half drawn (the save empties the history), and the next three clicks draw
// a circle of their own; after the row click the next click finishes the circle begun. Either way the
// finished line keeps its points.
TEST_F(MeasureDrag, UndoOrARowChosenWhileDrawingLeavesTheFinishedShapeAlone) {
    struct Case {
        const char* name;
        bool undo;  // Ctrl+Z, else the click on the line's row
        bool saved; // Ctrl+S between the circle's second click and Ctrl+Z
    } cases[] = {{"Ctrl+Z", true, false},
                 {"Ctrl+Z after Ctrl+S", true, true},
                 {"the line's row clicked", false, false}};
    const QList<QPointF> circle = {{200, 200}, {260, 150}, {330, 240}};
    for (const Case& c : cases)
        [&] {
            SCOPED_TRACE(c.name);
            ObImageView* view = open(QStringLiteral("undo-%1-%2.jpg").arg(c.undo).arg(c.saved));
            ASSERT_NE(view, nullptr);
            ObMeasureManager* mm = view->getMManager();
            chooseTool(w, ACT_ARBLINE);
            ASSERT_NO_FATAL_FAILURE(click(view, QPointF(20, 20)));
            ASSERT_NO_FATAL_FAILURE(click(view, QPointF(120, 20)));
            ASSERT_EQ(mm->getShapeListRef().size(), 1);
            const QList<QPointF> line = mm->getShapeListRef()[0]->pts();
            chooseTool(w, ACT_3PTCIRCLE);
            for (int i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(click(view, circle[i]));
            moveWith(view->canvas(), posOf(view->canvas(), QPointF(300, 100)), Qt::NoButton);
            ASSERT_EQ(tableNames().join(' ').toStdString(), "L1 C1");
            if (c.saved) {
                DialogUser user;
                ctrlS(view);
                EXPECT_FALSE(view->saveEnabled()) << "not saved";
                EXPECT_TRUE(user.unexpected.isEmpty()) << user.unexpected.join('|').toStdString();
                ASSERT_EQ(mm->drawingState(), 1);
            }

            QApplication::setActiveWindow(&w);
            if (c.undo) {
                view->canvas()->setFocus();
                QTest::keyClick(view->canvas(), Qt::Key_Z, Qt::ControlModifier);
                EXPECT_EQ(tableNames().join(' ').toStdString(), "L1");
                QTest::keyClick(view->canvas(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
                EXPECT_EQ(tableNames().join(' ').toStdString(), "L1");
            } else {
                InfoTable* table = w.measureInfo()->table();
                QSignalSpy clicked(table, &InfoTable::tableCellSingleClicked);
                QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                                  table->visualRect(table->model()->index(0, 3)).center());
                ASSERT_TRUE(clicked.wait(testsupport::waitMs(30000)));
                EXPECT_EQ(mm->curShape(), mm->getShapeListRef()[0]);
            }
            for (int i = c.undo ? 0 : 2; i < circle.size(); ++i)
                ASSERT_NO_FATAL_FAILURE(click(view, circle[i]));
            EXPECT_EQ(mm->drawingState(), 0);
            EXPECT_EQ(tableNames().join(' ').toStdString(), "L1 C1");
            ASSERT_EQ(mm->getShapeListRef().size(), 2);
            EXPECT_EQ(mm->getShapeListRef()[0]->pts(), line);
            EXPECT_EQ(mm->getShapeListRef()[1]->pts(), circle);
            closeAll();
        }();
}

// The CSV export through Qt's file dialog, the name typed: a name without an extension is written with
// ".csv" (and nothing under the name as typed); a name with an extension is written as typed.
TEST_F(MeasureDrag, AnExportedNameTypedWithoutAnExtensionGetsCsv) {
    ObImageView* view = open(QStringLiteral("export.jpg"));
    ASSERT_NE(view, nullptr);
    chooseTool(w, ACT_ARBLINE);
    ASSERT_NO_FATAL_FAILURE(click(view, QPointF(20, 20)));
    ASSERT_NO_FATAL_FAILURE(click(view, QPointF(120, 20)));
    ASSERT_EQ(tableNames().join(' ').toStdString(), "L1");
    const struct {
        const char* typed;
        const char* written;
    } cases[] = {{"shapes", "shapes.csv"},
                 {"table.csv", "table.csv"},
                 {"lengths.txt", "lengths.txt"},
                 {"two.parts.csv", "two.parts.csv"},
                 // A folder whose name has a dot: the name's own extension counts, not the path's.
                 {"run.2/shapes", "run.2/shapes.csv"},
                 {"run.2/table.csv", "run.2/table.csv"}};
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("run.2")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const QString typed = at(QString::fromLatin1(c.typed));
        const QString written = at(QString::fromLatin1(c.written));
        DialogUser user;
        user.saveAs(typed);
        w.measureBar()->exportAction()->trigger();
        EXPECT_TRUE(user.done());
        EXPECT_TRUE(user.unexpected.isEmpty()) << user.unexpected.join('|').toStdString();
        QFile f(written);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly))
            << "nothing written as " << c.written << "; the folder holds "
            << QDir(QFileInfo(written).path()).entryList(QDir::Files).join(' ').toStdString();
        const QList<QStringList> rows = readCsv(QString::fromUtf8(f.readAll()));
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows[1].value(1).toStdString(), "L1");
        if (typed != written) {
            EXPECT_FALSE(QFileInfo::exists(typed)) << "also written as typed";
        }
    }
    closeAll();
}
