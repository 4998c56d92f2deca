// The shape list and its undoable operations: names, removal and its undo, moves, table edits, the
// scale bar, the calibration line, copies, and who deletes the shapes.
#include "measure/obcalibshapes.h"
#include "measure/obcommand.h"
#include "measure/oblineshapes.h"
#include "measure/obshapefactory.h"
#include "measuretestsupport.h"

#include <QPainter>
#include <QUndoStack>
#include <gtest/gtest.h>

#include <functional>

namespace {

// A line that counts the live objects of its class.
class CountedLine : public ObArbLine {
public:
    CountedLine() { ++alive; }
    ~CountedLine() override { --alive; }
    // The count shows both leaks and early deletion: it must match the shapes still held by a list
    // or by an undo command.
    static int alive;
};
int CountedLine::alive = 0;

// The caller receives a bare pointer and hands it on to an AddShapeCommand. From then on the
// manager and its undo stack decide when the line is deleted.
ObShape* arbLine(QPointF a, QPointF b) {
    auto* s = new CountedLine();
    s->setPt(0, a);
    s->setPt(1, b);
    return s;
}

// Everything an undo step may change, per listed shape, plus the current shape.
struct Snapshot {
    struct Row {
        // The address is part of the comparison, so undo has to bring back the same object; an
        // equal copy in its place would fail.
        ObShape* shape;
        QString name;
        QList<QPointF> pts;
        QColor color, fontColor;
        QPointF label;
        bool visible, lock;
        int width;
        ePenStyle style;
        bool operator==(const Row& o) const {
            return shape == o.shape && name == o.name && pts == o.pts && color == o.color &&
                   fontColor == o.fontColor && label == o.label && visible == o.visible && lock == o.lock &&
                   width == o.width && style == o.style;
        }
    };
    QList<Row> rows;
    ObShape* current;
    bool operator==(const Snapshot& o) const { return rows == o.rows && current == o.current; }
};

// Values are copied out of the shapes, so a snapshot stays as it was while later operations change
// the same objects.
Snapshot snap(const ObMeasureManager& m) {
    Snapshot s;
    for (ObShape* p : m.getShapeListRef())
        s.rows.append({p, p->m_name, p->pts(), p->m_lineColor, p->m_fontColor, p->m_labelOffset,
                       p->m_bVisible, p->m_bLocked, p->m_width, p->m_style});
    s.current = m.curShape();
    return s;
}

class Manager : public ::testing::Test {
protected:
    // The counter is static and outlives a single test, so it starts again from zero here.
    void SetUp() override { CountedLine::alive = 0; }
    // Five lines L1..L5 along y = 50, 60, ..., their labels inside the image.
    void addFive() {
        // Pushing a command runs it at once, which is what puts the line into the list. The last
        // line added, index 4, ends up as the current shape, and several tests rely on that.
        for (int i = 0; i < 5; ++i)
            m.undoStack()->push(
                new AddShapeCommand(&m, arbLine(QPointF(100, 50 + 10 * i), QPointF(150, 50 + 10 * i))));
    }
    // Members are destroyed in reverse order, so the host and the image size outlive the manager
    // that is declared after them.
    FakeMeasureHost host;
    ImageSize size{400, 300};
    ObMeasureManager m;
};

} // namespace

TEST_F(Manager, DefaultNamesShareCodesAndAreCountedAfresh) {
    // The returned pointer stays usable after the push because the shape lives on in the list or
    // in the command that added it.
    auto add = [&](eShapeType t) {
        ObShape* s = ObShapeFactory::createShape(t);
        s->setPt(0, QPointF(10, 10));
        s->setPt(1, QPointF(20, 20));
        m.undoStack()->push(new AddShapeCommand(&m, s));
        return s;
    };
    EXPECT_EQ(add(ST_ARBLINE)->m_name, "L1");
    EXPECT_EQ(add(ST_ARBLINE)->m_name, "L2");
    // Free, horizontal and vertical lines share the code L and one count, while the arrow has a
    // count of its own.
    EXPECT_EQ(add(ST_HLINE)->m_name, "L3");
    EXPECT_EQ(add(ST_ARROW)->m_name, "Ao1");
    m.setScaleBar(10, UNIT_PX);
    EXPECT_EQ(m.getShapeListRef().last()->m_name, "S1");
    // Delete L1: the next line is L3 again (two L remain).
    m.choseShape(0, false);
    m.rmShape();
    // The number is the count of listed shapes with that code plus one, not the next free number.
    // L2 and L3 remain here, so the new line is a second L3, and names need not be unique.
    EXPECT_EQ(add(ST_VLINE)->m_name, "L3");
}

// Shapes reopened from a saved image carry no names: each gets the default name a shape drawn in its
// place would get; a name that came with the shape stays.
TEST_F(Manager, LoadedShapesGetTheirDefaultNames) {
    QList<ObShape*> loaded;
    const eShapeType kinds[] = {ST_RECT, ST_ARBLINE, ST_HLINE, ST_3PTCIRCLE, ST_RECT, ST_ARC};
    for (eShapeType t : kinds) {
        ObShape* s = ObShapeFactory::createShape(t);
        ASSERT_NE(s, nullptr);
        loaded << s;
    }
    // The horizontal line gets its own name before loading. It still counts as an L shape, which
    // is why the next default name after L1 and "edge" is L3.
    loaded[2]->m_name = "edge";
    m.addExifShapes(loaded);
    QStringList names;
    for (const ObShape* s : m.getShapeListRef()) names << s->m_name;
    EXPECT_EQ(names, (QStringList{"R1", "L1", "edge", "C1", "R2", "Ar1"}));
    QList<tagShapeItem> items;
    m.getShapeItemList(items);
    for (const tagShapeItem& item : items) EXPECT_FALSE(item.name.isEmpty()) << item.index;
    // The next drawn shape continues the count.
    EXPECT_EQ(m.assignDftName(ST_VLINE), "L3");
}

TEST_F(Manager, RemoveAndUndoRestoreIndexesAndMessages) {
    addFive();
    const QList<ObShape*> before = m.getShapeListRef();
    const Snapshot s0 = snap(m);
    // With false the shape replaces the selection; with true it is added to it. After these two
    // calls, indexes 1 and 3 are selected.
    m.choseShape(1, false);
    m.choseShape(3, true);
    // The log is attached after the lines are added and selected, so it holds nothing but the
    // messages of the removal.
    MsgLog log(m);
    m.rmShape();
    ASSERT_EQ(m.getShapeListRef().size(), 3);
    // After the removal the last shape left in the list becomes current.
    EXPECT_EQ(m.curShape(), before[4]);
    using T = std::tuple<int, int, int>;
    // Removal goes from the highest index down, 3 and then 1, so that taking one shape out does
    // not shift an index still to be used. Undo goes the other way, 1 and then 3, so each shape
    // lands on its old index.
    EXPECT_EQ(log.edits(), (QList<T>{T{5, 3, -1}, T{5, 1, -1}, T{6, -1, -1}, T{1, -1, -1}}));
    log.msgs.clear();
    m.undoStack()->undo();
    EXPECT_EQ(m.getShapeListRef(), before);
    EXPECT_EQ(log.edits(), (QList<T>{T{6, -1, -1}, T{4, 1, -1}, T{6, -1, -1}, T{4, 3, -1}}));
    // The shape put back last becomes current, here the one at index 3.
    EXPECT_EQ(m.curShape(), before[3]);
    m.undoStack()->redo();
    EXPECT_EQ(m.getShapeListRef().size(), 3);
    m.undoStack()->undo();
    // Only the rows are compared, because s0 was taken before the selection changed the current
    // shape.
    EXPECT_EQ(snap(m).rows, s0.rows);

    // Remove all and undo: the same objects in the same order, the last current.
    m.rmAllShapes();
    EXPECT_TRUE(m.getShapeListRef().isEmpty());
    EXPECT_EQ(m.curShape(), nullptr);
    m.undoStack()->undo();
    EXPECT_EQ(m.getShapeListRef(), before);
    EXPECT_EQ(m.curShape(), before[4]);
}

TEST_F(Manager, RemoveSkipsTheCalibrationLineAndAlwaysMakesAStep) {
    host.width = 1000;
    host.center = QPointF(500, 200);
    m.enableCalibration(true);
    ASSERT_NE(m.calibrationShape(), nullptr);
    // The line is centred on host.center and spans six tenths of the width: 500 - 300 = 200 and
    // 500 + 300 = 800, at the centre's y of 200.
    EXPECT_EQ(m.calibrationShape()->getPt(0), QPointF(200, 200));
    EXPECT_EQ(m.calibrationShape()->getPt(1), QPointF(800, 200));
    EXPECT_EQ(m.curShape(), m.calibrationShape());
    const int steps = m.undoStack()->count();
    // The calibration line is current at this point, so there is nothing to remove, yet a step is
    // still pushed and the line stays.
    m.rmShape();
    EXPECT_EQ(m.undoStack()->count(), steps + 1);
    EXPECT_NE(m.calibrationShape(), nullptr);
    QList<double> lengths;
    QObject::connect(&m, &ObMeasureManager::calibrationLengthChanged, [&](double l) { lengths << l; });
    QImage img(10, 10, QImage::Format_RGB32);
    QPainter p(&img);
    // Painting is what reports the calibration length: 800 - 200 = 600, sent once. The tiny image
    // merely gives the painter something to draw on.
    m.paint(p);
    p.end();
    EXPECT_EQ(lengths, QList<double>{600});
    m.enableCalibration(false);
    EXPECT_EQ(m.calibrationShape(), nullptr);
    EXPECT_EQ(m.curShape(), nullptr);
}

// Every operation undone returns the exact previous state; redone, the exact state after it.
TEST_F(Manager, EveryOperationUndoesAndRedoesExactly) {
    addFive();
    struct Op {
        const char* name;
        std::function<void(ObMeasureManager&)> run;
    };
    // Each entry acts on the manager it is given and must leave exactly one step on the undo
    // stack. Operations that need a certain selection make it themselves, since the selection
    // carries over from the entry before.
    const Op ops[] = {
        {"name", [](ObMeasureManager& mgr) { mgr.setName(mgr.curShape(), "edge"); }},
        {"color", [](ObMeasureManager& mgr) { mgr.setColor(mgr.curShape(), QColor(1, 2, 3, 4)); }},
        {"font color", [](ObMeasureManager& mgr) { mgr.setFontColor(mgr.curShape(), QColor(Qt::cyan)); }},
        {"move one", [](ObMeasureManager& mgr) { mgr.move(DIR_RIGHT, 1); }},
        {"move three",
         [](ObMeasureManager& mgr) {
             // The type of the second argument picks the overload: a number is the last index of
             // an inclusive range, so 0 to 2 selects three lines, while a bool says whether to add
             // to the selection.
             mgr.choseShape(0, 2);
             mgr.move(DIR_UP, 1);
         }},
        {"remove two",
         [](ObMeasureManager& mgr) {
             mgr.choseShape(1, false);
             mgr.choseShape(3, true);
             mgr.rmShape();
         }},
        {"remove all", [](ObMeasureManager& mgr) { mgr.rmAllShapes(); }},
        {"table row",
         [](ObMeasureManager& mgr) {
             tagShapeItem item;
             // The row is first filled from the shape itself, so just the fields assigned below
             // differ from its present state.
             mgr.getShapeListRef()[2]->getInfo(2, &item);
             item.name = "row";
             item.visible = false;
             item.lock = true;
             item.width = 3;
             item.style = PS_DOT;
             item.center = QPointF(100, 100);
             mgr.updateShapeWithInfo(item);
         }},
        {"scale bar", [](ObMeasureManager& mgr) { mgr.setScaleBar(50, UNIT_PX); }},
    };
    for (const Op& op : ops) {
        const Snapshot before = snap(m);
        const int index = m.undoStack()->index();
        op.run(m);
        const Snapshot after = snap(m);
        // The index is checked and not the count, because a push after an undo discards the undone
        // command: the count can stay at 6 while the index goes from 5 to 6.
        EXPECT_EQ(m.undoStack()->index(), index + 1) << op.name; // one step
        m.undoStack()->undo();
        EXPECT_TRUE(snap(m).rows == before.rows) << op.name;
        m.undoStack()->redo();
        EXPECT_TRUE(snap(m).rows == after.rows) << op.name;
        // The operation is left undone, so the next entry starts from the same five lines.
        m.undoStack()->undo();
    }
}

TEST_F(Manager, ArrowKeyMoveIsOneStepAndSkipsLockedAndHidden) {
    addFive();
    m.choseShape(0, 3);
    const QList<ObShape*> s = m.getShapeListRef();
    // The flags are set directly after selecting, so both shapes are still selected and no undo
    // step is made for them.
    s[2]->m_bLocked = true;
    s[3]->m_bVisible = false;
    m.move(DIR_DOWN, 1);
    EXPECT_EQ(s[0]->getPt(0), QPointF(100, 51));
    EXPECT_EQ(s[1]->getPt(0), QPointF(100, 61));
    EXPECT_EQ(s[2]->getPt(0), QPointF(100, 70));
    EXPECT_EQ(s[3]->getPt(0), QPointF(100, 80));
    EXPECT_EQ(s[4]->getPt(0), QPointF(100, 90)); // not selected
    const int count = m.undoStack()->count();
    // A direction of 0 names no way to move, and no empty step may be pushed for it.
    m.move(eDirection(0), 1);
    EXPECT_EQ(m.undoStack()->count(), count);
    // A single undo takes back the move of both lines.
    m.undoStack()->undo();
    EXPECT_EQ(s[0]->getPt(0), QPointF(100, 50));
    EXPECT_EQ(s[1]->getPt(0), QPointF(100, 60));
}

TEST_F(Manager, TableRowIsOneMacroWithCentreInUnits) {
    host.resolution = 2000; // 0.5 mm per pixel
    host.unit = UNIT_MM;
    addFive();
    ObShape* s = m.getShapeListRef()[0]; // (100,50)-(150,50), centre (125,50)
    tagShapeItem item;
    s->getInfo(0, &item);
    item.center = QPointF(10, 10); // mm: pixel (20, 20)
    // With start and end at (0,0) it is the centre that places the shape.
    item.start = item.end = QPointF(0, 0);
    m.updateShapeWithInfo(item);
    // The line is 50 long, so a centre at x = 20 would put its left end at -5. It is pushed back
    // to 0 as a whole, which keeps the length and moves the centre to 25.
    EXPECT_EQ(s->getCenterPt(), QPointF(25, 20)); // clamped at x = 0 on the left
    EXPECT_EQ(s->getPt(0), QPointF(0, 20));
    const QUndoCommand* step = m.undoStack()->command(m.undoStack()->count() - 1);
    EXPECT_EQ(step->text(), "update info");
    EXPECT_EQ(step->childCount(), 1); // only the points changed
    EXPECT_EQ(m.curShape(), s);

    // Only the name: a name command and a points command with equal points.
    s->getInfo(0, &item);
    item.name = "N";
    item.start = item.end = item.center = QPointF(0, 0);
    m.updateShapeWithInfo(item);
    step = m.undoStack()->command(m.undoStack()->count() - 1);
    EXPECT_EQ(step->childCount(), 2);
    const int count = m.undoStack()->count();
    // Index 5 is one past the last of the five shapes, so the row is ignored and no step is made.
    item.index = 5;
    m.updateShapeWithInfo(item);
    EXPECT_EQ(m.undoStack()->count(), count);
}

TEST_F(Manager, ScaleBarKeepsItsNumberAcrossUnits) {
    host.resolution = 1e6; // 1 um per pixel
    host.unit = UNIT_UM;
    m.setScaleBar(100, UNIT_UM);
    // The cast holds because a new scale bar is appended at the end of the list.
    auto* bar = static_cast<ObScaleBar*>(m.getShapeListRef().last());
    EXPECT_DOUBLE_EQ(bar->length(), 100);
    // The bar is placed at the centre of the 400 by 300 image.
    EXPECT_EQ(bar->getPt(0), QPointF(200, 150));
    EXPECT_EQ(bar->getLabelText(LB_LENGTH, 0), QString::fromUtf8("100µm "));
    host.unit = UNIT_MM;
    m.updateScaleBarShape();
    // The number 100 is kept and the pixels follow the unit: 100 mm is 0.1 m, and 0.1 times 1e6
    // pixels per metre gives 100000.
    EXPECT_DOUBLE_EQ(bar->length(), 100000);
    EXPECT_EQ(bar->getLabelText(LB_LENGTH, 0), "100mm ");
    host.resolution = 0; // no calibration: pixels
    m.updateScaleBarShape();
    EXPECT_EQ(bar->getLabelText(LB_LENGTH, 0), "100px ");

    // A bar without a ratio (restored) adopts the one in use and keeps its pixel length.
    ObMeasureManager other;
    auto* restored = new ObScaleBar();
    restored->setLength(40);
    restored->setPt(0, QPointF(50, 50));
    other.addExifShapes({restored});
    host.resolution = 1000;
    other.updateScaleBarShape();
    EXPECT_DOUBLE_EQ(restored->length(), 40);
    EXPECT_GT(restored->unitRatio(), 0);

    // Resolution 0 and a physical unit: the length stays a number of pixels.
    host.resolution = 0;
    m.setScaleBar(30, UNIT_MM);
    EXPECT_DOUBLE_EQ(static_cast<ObScaleBar*>(m.getShapeListRef().last())->length(), 30);
}

TEST_F(Manager, CopiesAreIndependent) {
    addFive();
    m.setScaleBar(80, UNIT_PX);
    QList<ObShape*> a, b;
    m.getShapeList(a);
    m.getShapeList(b);
    ASSERT_EQ(a.size(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_NE(a[i], m.getShapeListRef()[i]);
        EXPECT_NE(a[i], b[i]);
        EXPECT_EQ(a[i]->pts(), m.getShapeListRef()[i]->pts());
        EXPECT_EQ(a[i]->m_name, m.getShapeListRef()[i]->m_name);
    }
    // The copy must be a scale bar too, with its length carried over; the cast depends on that.
    EXPECT_DOUBLE_EQ(static_cast<ObScaleBar*>(a[5])->length(), 80);
    // The caller owns the copies. Deleting both sets must leave the manager's shapes untouched,
    // which the next line checks by reading one.
    qDeleteAll(a);
    qDeleteAll(b);
    EXPECT_EQ(m.getShapeListRef()[0]->getPt(0), QPointF(100, 50));
    QList<tagShapeItem> rows;
    m.getShapeItemList(rows);
    ASSERT_EQ(rows.size(), 6);
    EXPECT_EQ(rows[2].index, 2);
    EXPECT_EQ(rows[2].length, "50.00");
}

// Shapes that only undo commands held are deleted once those commands go: by a reset, by a new edit
// after an undo, and with the manager.
TEST_F(Manager, ShapesHeldOnlyByCommandsAreDeleted) {
    {
        // The manager lives in its own block so that its destruction can be checked right after
        // the closing brace.
        ObMeasureManager local;
        for (int i = 0; i < 3; ++i)
            local.undoStack()->push(new AddShapeCommand(&local, arbLine({1, 1}, {9, 9})));
        local.choseShape(0, false);
        local.rmShape();
        // The removed line has left the list but the remove command still holds it for undo, so
        // all three are alive.
        EXPECT_EQ(CountedLine::alive, 3);
        local.reSetMMager();
        EXPECT_TRUE(local.getShapeListRef().isEmpty());
        EXPECT_EQ(local.undoStack()->count(), 0);
        EXPECT_EQ(CountedLine::alive, 0);

        local.undoStack()->push(new AddShapeCommand(&local, arbLine({1, 1}, {9, 9})));
        local.undoStack()->undo(); // the shape leaves the list
        local.undoStack()->push(
            new AddShapeCommand(&local, arbLine({2, 2}, {9, 9}))); // discards the undone add
        // Pushing drops the undone command, and its line goes with it, leaving just the new one.
        EXPECT_EQ(CountedLine::alive, 1);
        local.rmAllShapes();
        // The line has now moved from the list to the remove command, and it is deleted when the
        // manager is.
        EXPECT_EQ(CountedLine::alive, 1);
    }
    EXPECT_EQ(CountedLine::alive, 0);
}

// Deleting every object leaves no history that points at them.
TEST_F(Manager, RemovingAllObjectsClearsTheHistory) {
    addFive();
    // This leaves a command that refers to a listed shape, which would dangle if the history
    // outlived the objects. Unlike rmAllShapes, rmAllObjects deletes the shapes at once and cannot
    // be undone.
    m.setColor(m.curShape(), Qt::green);
    m.rmAllObjects();
    EXPECT_EQ(CountedLine::alive, 0);
    EXPECT_FALSE(m.undoStack()->canUndo());
    m.undoStack()->undo(); // nothing to touch
    EXPECT_TRUE(m.getShapeListRef().isEmpty());
}

TEST_F(Manager, SelectionOperations) {
    addFive();
    const QList<ObShape*> s = m.getShapeListRef();
    m.choseShape(1, 3);
    EXPECT_EQ(m.curShape(), s[4]); // a range leaves the current shape
    int selected = 0;
    for (ObShape* p : s) selected += p->m_bSelected;
    EXPECT_EQ(selected, 3);
    // A range starting at -1 clears the selection.
    m.choseShape(-1, 3);
    selected = 0;
    for (ObShape* p : s) selected += p->m_bSelected;
    EXPECT_EQ(selected, 0);
    m.choseShape(2, false);
    EXPECT_EQ(m.curShape(), s[2]);
    m.setCurShape(nullptr);
    EXPECT_EQ(m.curShape(), nullptr);
    EXPECT_EQ(m.indexOf(s[3]), 3);
    EXPECT_EQ(m.indexOf(nullptr), -1);
}

TEST_F(Manager, FlipsMirrorEveryShapeButMeasureTheSame) {
    addFive();
    // One line is made to slope, so that its length depends on both axes, about 64.03, and not on
    // x alone.
    m.getShapeListRef()[0]->setPt(1, QPointF(150, 90));
    QList<double> lengths;
    for (ObShape* s : m.getShapeListRef()) lengths << s->getLength();
    m.hFlip();
    // Pixels are mirrored within 0 to width - 1: 399 - 100 = 299. The vertical flip does the same
    // with the height: 299 - 50 = 249.
    EXPECT_EQ(m.getShapeListRef()[0]->getPt(0), QPointF(299, 50));
    m.vFlip();
    EXPECT_EQ(m.getShapeListRef()[0]->getPt(0), QPointF(299, 249));
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(m.getShapeListRef()[i]->getLength(), lengths[i]);
}
