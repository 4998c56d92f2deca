// Drawing and editing with the mouse: presses per mode, right clicks, drags as one undo step, label
// drags, cursor feedback, the property dialog; and the same on an image view with QTest mouse events.
#include "measure/obcalibshapes.h"
#include "measure/obcommand.h"
#include "measure/oblineshapes.h"
#include "measure/obshapefactory.h"
#include "measuretestsupport.h"
#include "shell/views/obimageview.h"
#include "shell/views/obpresentwidget.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// The widget position that shows an image pixel.
QPoint widgetPosOf(const ObPresentWidget* canvas, QPointF image) {
    for (int y = 0; y < canvas->height(); ++y)
        for (int x = 0; x < canvas->width(); ++x)
            if (canvas->mapToImageCoord(QPointF(x, y)) == image) return QPoint(x, y);
    return QPoint(-1, -1);
}

// A pointer move over a widget (QTest's own move does not reach widgets on every platform).
void moveTo(QWidget* w, QPoint pos, Qt::MouseButtons buttons) {
    QMouseEvent e(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

QMouseEvent press(Qt::MouseButton b, QPointF p = QPointF()) {
    return QMouseEvent(QEvent::MouseButtonPress, p, b, b, Qt::NoModifier);
}

class Drawing : public ::testing::Test {
protected:
    void leftAt(QPointF p) {
        QMouseEvent e = press(Qt::LeftButton, p);
        m.mousePress(&e, p);
        lastAccepted = e.isAccepted();
    }
    void rightAt(QPointF p = QPointF(1, 1)) {
        QMouseEvent e = press(Qt::RightButton, p);
        m.mousePress(&e, p);
        lastAccepted = e.isAccepted();
    }
    void releaseAt(QPointF p) {
        QMouseEvent e(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        m.mouseRelease(&e, p);
        lastAccepted = e.isAccepted();
    }
    // A select-mode drag: press, moves, release.
    void drag(QPointF from, QPointF to) {
        leftAt(from);
        m.mouseMove((from + to) / 2);
        m.mouseMove(to);
        releaseAt(to);
    }
    ObShape* line(eShapeType t, QPointF a, QPointF b) {
        ObShape* s = ObShapeFactory::createShape(t);
        s->setPt(0, a);
        s->setPt(1, b);
        m.undoStack()->push(new AddShapeCommand(&m, s));
        return s;
    }
    FakeMeasureHost host;
    ImageSize size{400, 300};
    ObMeasureManager m;
    bool lastAccepted = false;
};

} // namespace

TEST_F(Drawing, LineModesCompleteWithTheSecondPress) {
    struct Case {
        eMMode mode;
        eShapeType type;
        QPointF a, b, stored;
    } cases[] = {
        {MM_HLINE, ST_HLINE, {10, 20}, {50, 35}, {50, 20}},
        {MM_VLINE, ST_VLINE, {10, 20}, {50, 35}, {10, 35}},
        {MM_ARBLINE, ST_ARBLINE, {10, 20}, {50, 35}, {50, 35}},
        {MM_ARROW, ST_ARROW, {10, 20}, {50, 35}, {50, 35}},
    };
    for (const Case& c : cases) {
        ObMeasureManager mm;
        mm.setMeasureMode(c.mode);
        QMouseEvent e = press(Qt::LeftButton, c.a);
        mm.mousePress(&e, c.a);
        EXPECT_TRUE(e.isAccepted());
        EXPECT_EQ(mm.drawingState(), 1);
        ASSERT_EQ(mm.getShapeListRef().size(), 1);
        mm.mouseMove(c.b + QPointF(3, 3)); // the free point follows the pointer
        mm.mouseMove(c.b);
        mm.mousePress(&e, c.b);
        EXPECT_EQ(mm.drawingState(), 0);
        EXPECT_EQ(mm.clickCount(), 0);
        ObShape* s = mm.getShapeListRef()[0];
        EXPECT_EQ(s->type(), c.type);
        EXPECT_EQ(s->pts(), (QList<QPointF>{c.a, c.stored}));
        EXPECT_EQ(mm.undoStack()->count(), 1); // drawing is one step
        // The next press starts a new shape.
        mm.mousePress(&e, c.a);
        EXPECT_EQ(mm.getShapeListRef().size(), 2);
    }
}

// A first press exactly at image pixel (0, 0) places the point: the shape is complete and sound.
TEST_F(Drawing, FirstPointAtTheImageOrigin) {
    m.setMeasureMode(MM_ARBLINE);
    leftAt(QPointF(0, 0));
    m.mouseMove(QPointF(30, 40));
    leftAt(QPointF(30, 40));
    ASSERT_EQ(m.getShapeListRef().size(), 1);
    EXPECT_EQ(m.getShapeListRef()[0]->pts(), (QList<QPointF>{QPointF(0, 0), QPointF(30, 40)}));
    EXPECT_DOUBLE_EQ(m.getShapeListRef()[0]->getLength(), 50);
}

TEST_F(Drawing, RightClickCancelsThenLeavesTheMode) {
    m.setMeasureMode(MM_ARBLINE);
    leftAt(QPointF(10, 10));
    m.mouseMove(QPointF(20, 20));
    MsgLog log(m);
    rightAt();
    EXPECT_FALSE(lastAccepted);
    EXPECT_TRUE(m.getShapeListRef().isEmpty());
    EXPECT_EQ(m.measureMode(), MM_ARBLINE);
    EXPECT_EQ(m.drawingState(), 0);
    EXPECT_FALSE(m.undoStack()->canRedo()); // a cancelled drawing leaves no step to bring it back
    rightAt();
    EXPECT_EQ(m.measureMode(), MM_SELECT);
    EXPECT_TRUE(log.edits().contains(std::make_tuple(3, -1, -1)));
    // In select mode a right click clears the selection.
    line(ST_ARBLINE, {10, 10}, {90, 10});
    rightAt();
    EXPECT_EQ(m.curShape(), nullptr);
    EXPECT_FALSE(m.getShapeListRef()[0]->m_bSelected);
}

// A polygon's right click ends it: only the point that follows the pointer goes, never a clicked corner
// (with or without a move after the last click).
TEST_F(Drawing, PolygonRightClickKeepsEveryClickedCorner) {
    const QList<QPointF> corners = {{50, 50}, {350, 50}, {350, 200}, {50, 200}};
    for (bool moveAfterLast : {false, true}) {
        ObMeasureManager mm;
        mm.setMeasureMode(MM_POLYGON);
        for (const QPointF& p : corners) {
            mm.mouseMove(p);
            QMouseEvent e = press(Qt::LeftButton, p);
            mm.mousePress(&e, p);
        }
        if (moveAfterLast) mm.mouseMove(QPointF(200, 120));
        QMouseEvent e = press(Qt::RightButton, corners.last());
        mm.mousePress(&e, corners.last());
        ASSERT_EQ(mm.getShapeListRef().size(), 1);
        const ObShape* s = mm.getShapeListRef()[0];
        EXPECT_EQ(s->pts(), corners) << moveAfterLast;
        EXPECT_DOUBLE_EQ(s->getArea(), 45000) << moveAfterLast; // 300 x 150
        EXPECT_EQ(mm.drawingState(), 0);
    }
}

// A tool change (or the select tool) while a shape is half drawn drops that shape: it is not listed,
// not copied, not saved, and redo does not bring it back. While it is being drawn the saved list leaves
// it out as well.
TEST_F(Drawing, HalfDrawnShapeGoesWithTheToolChange) {
    line(ST_ARBLINE, {10, 10}, {90, 10});
    const int steps = m.undoStack()->count();
    struct Case {
        eMMode mode, next;
        int presses;
    } cases[] = {{MM_3PTCIRCLE, MM_ARBLINE, 2}, {MM_ARBLINE, MM_SELECT, 1}, {MM_4PTANGLE, MM_RECT, 3},
                 {MM_POLYGON, MM_SELECT, 2},    {MM_ARC, MM_3PTCIRCLE, 2},  {MM_TWOPARALLELS, MM_ARC, 5}};
    for (const Case& c : cases) {
        m.setMeasureMode(c.mode);
        for (int i = 0; i < c.presses; ++i) {
            m.mouseMove(QPointF(100 + 30 * i, 100 + 7 * i * i));
            leftAt(QPointF(100 + 30 * i, 100 + 7 * i * i));
        }
        ASSERT_EQ(m.getShapeListRef().size(), 2) << c.mode;
        ObShape* half = m.getShapeListRef()[1];
        EXPECT_EQ(m.unfinishedShape(), half) << c.mode;
        EXPECT_EQ(m.finishedShapes(), QList<ObShape*>{m.getShapeListRef()[0]}) << c.mode;
        QList<ObShape*> copies;
        m.getShapeList(copies);
        EXPECT_EQ(copies.size(), 1) << c.mode;
        qDeleteAll(copies);
        m.setMeasureMode(c.next);
        EXPECT_EQ(m.getShapeListRef().size(), 1) << c.mode;
        EXPECT_EQ(m.unfinishedShape(), nullptr);
        EXPECT_EQ(m.drawingState(), 0);
        EXPECT_EQ(m.undoStack()->count(), steps) << c.mode;
        EXPECT_FALSE(m.undoStack()->canRedo()) << c.mode;
    }
    // A finished shape stays through a tool change.
    m.setMeasureMode(MM_ARBLINE);
    leftAt(QPointF(20, 200));
    m.mouseMove(QPointF(80, 200));
    leftAt(QPointF(80, 200));
    m.setMeasureMode(MM_SELECT);
    EXPECT_EQ(m.getShapeListRef().size(), 2);
    EXPECT_EQ(m.finishedShapes().size(), 2);
}

TEST_F(Drawing, ModesWithoutDrawing) {
    for (eMMode mode : {MM_NODRAW_23, MM_NODRAW_24}) {
        m.setMeasureMode(mode);
        EXPECT_EQ(m.drawingState(), 2);
        leftAt(QPointF(10, 10));
        EXPECT_FALSE(lastAccepted);
        EXPECT_TRUE(m.getShapeListRef().isEmpty());
    }
    m.setMeasureMode(eMMode(40));
    leftAt(QPointF(10, 10));
    EXPECT_TRUE(m.getShapeListRef().isEmpty());
}

TEST_F(Drawing, DraggingSelectedShapesIsOneUndoStep) {
    ObShape* a = line(ST_ARBLINE, {10, 10}, {60, 10});
    ObShape* b = line(ST_ARBLINE, {10, 100}, {60, 100});
    ObShape* c = line(ST_HLINE, {10, 200}, {60, 200});
    m.choseShape(0, 2); // all three selected, c current
    const int count = m.undoStack()->count();
    drag(QPointF(30, 200), QPointF(30 + 25, 200 + 5)); // grab the current one
    EXPECT_EQ(a->getPt(0), QPointF(35, 15));
    EXPECT_EQ(b->getPt(0), QPointF(35, 105));
    EXPECT_EQ(c->getPt(0), QPointF(35, 205));
    EXPECT_EQ(m.undoStack()->count(), count + 1);
    EXPECT_EQ(m.undoStack()->command(count)->text(), "update pts");
    m.undoStack()->undo();
    EXPECT_EQ(a->pts(), (QList<QPointF>{QPointF(10, 10), QPointF(60, 10)}));
    EXPECT_EQ(b->getPt(0), QPointF(10, 100));
    EXPECT_EQ(c->getPt(0), QPointF(10, 200));
    // The moved shapes are hit where they are now.
    m.undoStack()->redo();
    EXPECT_TRUE(a->isMoved(QPointF(50, 15)));

    // A press and release without motion leaves nothing.
    leftAt(QPointF(30, 15));
    releaseAt(QPointF(30, 15));
    EXPECT_EQ(m.undoStack()->count(), count + 1);
}

TEST_F(Drawing, HandleDragEditsOnePointAndUndoes) {
    ObShape* s = line(ST_ARBLINE, {100, 100}, {200, 150});
    s->getResizeRects(); // as painted
    drag(QPointF(201, 151), QPointF(250, 120));
    EXPECT_EQ(s->pts(), (QList<QPointF>{QPointF(100, 100), QPointF(250, 120)}));
    m.undoStack()->undo();
    EXPECT_EQ(s->pts(), (QList<QPointF>{QPointF(100, 100), QPointF(200, 150)}));
}

TEST_F(Drawing, LabelDragIsOneUndoStep) {
    ObShape* s = line(ST_ARBLINE, {100, 200}, {300, 200});
    const QPointF on = s->getLabelUpdateRect().center();
    MsgLog log(m);
    m.mouseMove(on);
    EXPECT_EQ(log.msgs.last(), std::make_tuple(2, 1, 5));
    drag(on, on + QPointF(-20, -30));
    EXPECT_EQ(s->m_labelOffset, QPointF(-20, -30));
    EXPECT_EQ(s->pts(), (QList<QPointF>{QPointF(100, 200), QPointF(300, 200)}));
    m.undoStack()->undo();
    EXPECT_EQ(s->m_labelOffset, QPointF(0, 0));
    m.undoStack()->redo();
    EXPECT_EQ(s->m_labelOffset, QPointF(-20, -30));
}

TEST_F(Drawing, CtrlPressAddsToTheSelection) {
    ObShape* a = line(ST_ARBLINE, {10, 10}, {60, 10});
    line(ST_ARBLINE, {10, 100}, {60, 100});
    MsgLog log(m);
    g_iMulti = 1;
    leftAt(QPointF(30, 10));
    releaseAt(QPointF(30, 10));
    g_iMulti = 0;
    EXPECT_EQ(m.curShape(), a);
    EXPECT_TRUE(m.getShapeListRef()[1]->m_bSelected);
    EXPECT_TRUE(log.edits().contains(std::make_tuple(7, 0, -1)));
    // A press on empty image clears the selection.
    leftAt(QPointF(300, 280));
    EXPECT_EQ(m.curShape(), nullptr);
    EXPECT_FALSE(a->m_bSelected);
}

TEST_F(Drawing, CursorFeedback) {
    ObShape* s = line(ST_ARBLINE, {100, 100}, {200, 100});
    s->getResizeRects();
    struct Case {
        QPointF at;
        int kind, cursor;
    } cases[] = {
        {{200, 100}, 2, 9},                       // over a handle of a line
        {{150, 102}, 1, 4},                       // over the body
        {{300, 250}, 1, 3},                       // elsewhere
        {s->getLabelUpdateRect().center(), 1, 5}, // over the label
    };
    MsgLog log(m);
    for (const Case& c : cases) {
        m.mouseMove(c.at);
        EXPECT_EQ(log.msgs.last(), std::make_tuple(2, c.kind, c.cursor)) << c.at.x() << "," << c.at.y();
    }
    m.setMeasureMode(MM_ARROW);
    m.mouseMove(QPointF(150, 102));
    EXPECT_EQ(log.msgs.last(), std::make_tuple(2, 2, 2));
}

TEST_F(Drawing, DoubleClickRunsThePropertyDialogAsOneStep) {
    ObShape* s = line(ST_ARBLINE, {100, 100}, {200, 100});
    host.infoResult = 1;
    host.infoEdit = [](tagShapeItem& item) {
        item.name = "edited";
        item.lineColor = Qt::yellow;
    };
    const int count = m.undoStack()->count();
    QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    EXPECT_TRUE(m.mouseDoubleClick(&e, QPointF(150, 101)));
    EXPECT_EQ(s->m_name, "edited");
    EXPECT_EQ(s->m_lineColor, QColor(Qt::yellow));
    EXPECT_EQ(m.undoStack()->count(), count + 1);
    m.undoStack()->undo();
    EXPECT_EQ(s->m_name, "L1");
    // Not on a shape, or on the calibration line: no dialog.
    host.infoDialogs = 0;
    m.mouseDoubleClick(&e, QPointF(300, 250));
    host.width = 200;
    host.center = QPointF(150, 250);
    m.enableCalibration(true);
    m.mouseDoubleClick(&e, QPointF(150, 250));
    EXPECT_EQ(host.infoDialogs, 0);
}

TEST_F(Drawing, CalibrationLineMovesWithTheMouseButNotWithTheKeys) {
    host.width = 200;
    host.center = QPointF(150, 150);
    m.enableCalibration(true);
    ObShape* c = m.calibrationShape();
    const QList<QPointF> before = c->pts();
    m.move(DIR_LEFT, 5);
    EXPECT_EQ(c->pts(), before);
    drag(QPointF(150, 150), QPointF(160, 170));
    EXPECT_EQ(c->getPt(0), before[0] + QPointF(10, 20));
    EXPECT_TRUE(c->isMoved(QPointF(160, 170)));
}

// The real road: an image view maps the mouse to image pixels and passes it to its manager.
TEST(DrawingOnAView, PressMoveReleaseCreatesEditsAndUndoes) {
    FakeMeasureHost host;
    ObImageView view(false);
    view.resize(500, 400);
    view.setInitSize(300, 200, QImage::Format_RGB32);
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    view.present(image);
    view.show();
    ObPresentWidget* canvas = view.canvas();
    ObMeasureManager* mm = view.getMManager();
    ASSERT_NE(mm, nullptr);
    const QPoint a = widgetPosOf(canvas, QPointF(50, 60));
    const QPoint b = widgetPosOf(canvas, QPointF(150, 60));
    ASSERT_EQ(canvas->mapToImageCoord(a), QPointF(50, 60));

    mm->setMeasureMode(MM_ARBLINE);
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, a);
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, a);
    moveTo(canvas, b, Qt::NoButton);
    EXPECT_EQ(mm->getShapeListRef()[0]->getPt(1), QPointF(150, 60)); // the free end follows
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, b);
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, b);
    ASSERT_EQ(mm->getShapeListRef().size(), 1);
    ObShape* s = mm->getShapeListRef()[0];
    EXPECT_EQ(s->pts(), (QList<QPointF>{QPointF(50, 60), QPointF(150, 60)}));
    EXPECT_EQ(s->m_name, "L1");

    // Back to select mode, drag the end handle.
    mm->setMeasureMode(MM_SELECT);
    canvas->repaint(); // the handles are those last painted
    const QPoint c = widgetPosOf(canvas, QPointF(180, 90));
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, b);
    moveTo(canvas, c, Qt::LeftButton);
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, c);
    EXPECT_EQ(s->getPt(1), QPointF(180, 90));
    mm->undoStack()->undo();
    EXPECT_EQ(s->getPt(1), QPointF(150, 60));
    mm->undoStack()->undo();
    EXPECT_TRUE(mm->getShapeListRef().isEmpty());
}

// Every mode that takes one point per press: the shape is complete after exactly its presses, drawn
// as one undo step, and the next press starts a new shape.
TEST_F(Drawing, PointModesCompleteWithTheirPresses) {
    struct Case {
        eMMode mode;
        eShapeType type;
        int presses;
    } cases[] = {
        {MM_RECT, ST_RECT, 2},
        {MM_ELLIPSE, ST_ELLIPSE, 2},
        {MM_ANGLE, ST_ANGLE, 3},
        {MM_4PTANGLE, ST_4PTANGLE, 4},
        {MM_PARALLEL, ST_PARALLEL, 4},
        {MM_TWOPARALLELS, ST_TWOPARALLELS, 8},
        {MM_VERTICAL, ST_VERTICAL, 3},
        {MM_4PTVERTICAL, ST_4PTVERTICAL, 4},
        {MM_CIRCLE, ST_CIRCLE, 2},
        {MM_2PTCIRCLE, ST_2PTCIRCLE, 2},
        {MM_3PTCIRCLE, ST_3PTCIRCLE, 3},
        {MM_ANNULUS, ST_ANNULUS, 3},
        {MM_TWOCIRCLES, ST_TWOCIRCLES, 4},
        {MM_3PTTWOCIRCLES, ST_3PTTWOCIRCLES, 6},
        {MM_ARC, ST_ARC, 3},
    };
    for (const Case& c : cases) {
        ObMeasureManager mm;
        mm.setMeasureMode(c.mode);
        for (int i = 0; i < c.presses; ++i) {
            const QPointF p(200 + 60 * std::cos(0.7 * i), 150 + 60 * std::sin(0.7 * i));
            mm.mouseMove(p);
            QMouseEvent e = press(Qt::LeftButton, p);
            mm.mousePress(&e, p);
            EXPECT_EQ(mm.drawingState(), i + 1 < c.presses ? 1 : 0) << c.mode << " press " << i;
        }
        ASSERT_EQ(mm.getShapeListRef().size(), 1) << c.mode;
        const ObShape* s = mm.getShapeListRef()[0];
        EXPECT_EQ(s->type(), c.type);
        EXPECT_EQ(s->ptCount(), c.presses) << c.mode;
        EXPECT_EQ(mm.undoStack()->count(), 1) << c.mode;
        QMouseEvent e = press(Qt::LeftButton, QPointF(5, 5));
        mm.mousePress(&e, QPointF(5, 5));
        EXPECT_EQ(mm.getShapeListRef().size(), 2) << c.mode;
    }
}

// A press, drag and release draws a two-point shape whole, as press, move, press does; a release where
// the press was (within the drag distance) leaves the second point following the pointer, and the tools
// of more points are drawn with clicks.
TEST_F(Drawing, ADragDrawsATwoPointShapeWhole) {
    struct Case {
        const char* name;
        eMMode mode;
        QPointF release; // the press is at (100, 100)
        bool whole;
    } cases[] = {
        {"line dragged", MM_ARBLINE, {160, 140}, true},
        {"rectangle dragged", MM_RECT, {160, 140}, true},
        {"circle dragged", MM_CIRCLE, {130, 100}, true},
        {"text box dragged", MM_TEXT, {160, 140}, true},
        {"line clicked", MM_ARBLINE, {100, 100}, false},
        {"line clicked with a tremor", MM_ARBLINE, {102, 101}, false},
        {"three-point circle dragged", MM_3PTCIRCLE, {160, 140}, false},
    };
    host.textAnswer = QStringLiteral("note");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObMeasureManager mm;
        mm.setMeasureMode(c.mode);
        const QPointF a(100, 100);
        QMouseEvent down = press(Qt::LeftButton, a);
        mm.mousePress(&down, a);
        mm.mouseMove((a + c.release) / 2);
        mm.mouseMove(c.release);
        QMouseEvent up(QEvent::MouseButtonRelease, c.release, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        mm.mouseRelease(&up, c.release);
        ASSERT_EQ(mm.getShapeListRef().size(), 1);
        ObShape* s = mm.getShapeListRef()[0];
        EXPECT_EQ(mm.drawingState(), c.whole ? 0 : 1);
        EXPECT_EQ(mm.unfinishedShape(), c.whole ? nullptr : s);
        EXPECT_EQ(mm.finishedShapes().size(), c.whole ? 1 : 0);
        EXPECT_EQ(mm.undoStack()->count(), 1);
        if (c.whole) {
            EXPECT_EQ(s->pts(), (QList<QPointF>{a, c.release}));
            EXPECT_EQ(s->getText(), c.mode == MM_TEXT ? "note" : "");
            continue;
        }
        // Clicks go on drawing the same shape.
        const QPointF next(150, 60);
        mm.mouseMove(next);
        QMouseEvent again = press(Qt::LeftButton, next);
        mm.mousePress(&again, next);
        EXPECT_EQ(mm.getShapeListRef().size(), 1);
        EXPECT_EQ(s->getPt(1), next);
        EXPECT_EQ(mm.drawingState(), c.mode == MM_3PTCIRCLE ? 1 : 0);
    }
}

// A shape half drawn when a save had cleared the history, or when another step followed its add: the
// user's gesture decides, as with any other history. Dropped, it is gone and no undo or redo brings
// it back; finished, it is listed with its add as the last step, which undo takes out and redo brings
// back.
TEST_F(Drawing, TheGestureDecidesAHalfDrawnShapeWhateverTheHistoryHolds) {
    enum Gesture { OtherTool, RightClick, LastPress };
    struct Case {
        const char* name;
        eMMode mode;
        int presses;
        bool renamed; // a step after the add, else the history cleared
        Gesture gesture;
        int textResult;
        bool kept;
    } cases[] = {
        {"circle, cleared, another tool", MM_3PTCIRCLE, 2, false, OtherTool, 1, false},
        {"circle, cleared, right click", MM_3PTCIRCLE, 2, false, RightClick, 1, false},
        {"circle, renamed, another tool", MM_3PTCIRCLE, 2, true, OtherTool, 1, false},
        {"text box, cleared, editor cancelled", MM_TEXT, 1, false, LastPress, 0, false},
        {"circle, cleared, last press", MM_3PTCIRCLE, 2, false, LastPress, 1, true},
        {"polygon, cleared, right click", MM_POLYGON, 3, false, RightClick, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.textResult = c.textResult;
        ObMeasureManager mm;
        auto pressAt = [&mm](Qt::MouseButton b, QPointF p) {
            mm.mouseMove(p);
            QMouseEvent e = press(b, p);
            mm.mousePress(&e, p);
        };
        auto point = [](int i) { return QPointF(100 + 40 * i, 100 + 25 * i * i); };
        mm.setMeasureMode(c.mode);
        for (int i = 0; i < c.presses; ++i) pressAt(Qt::LeftButton, point(i));
        mm.mouseMove(point(c.presses) + QPointF(0, 30));
        if (c.renamed)
            mm.setName(mm.curShape(), QStringLiteral("X"));
        else
            mm.undoStack()->clear();
        if (c.gesture == OtherTool)
            mm.setMeasureMode(MM_ARBLINE);
        else if (c.gesture == RightClick)
            pressAt(Qt::RightButton, point(c.presses));
        else
            pressAt(Qt::LeftButton, point(c.presses));
        EXPECT_EQ(mm.drawingState(), 0);
        ASSERT_EQ(mm.getShapeListRef().size(), c.kept ? 1 : 0);
        if (c.kept) {
            ObShape* s = mm.getShapeListRef()[0];
            EXPECT_EQ(mm.finishedShapes(), QList<ObShape*>{s});
            ASSERT_TRUE(mm.undoStack()->canUndo()) << "the finished shape is no unsaved change";
            mm.undoStack()->undo();
            EXPECT_TRUE(mm.getShapeListRef().isEmpty());
            mm.undoStack()->redo();
            EXPECT_EQ(mm.getShapeListRef(), QList<ObShape*>{s});
            continue;
        }
        while (mm.undoStack()->canUndo()) {
            mm.undoStack()->undo();
            EXPECT_TRUE(mm.getShapeListRef().isEmpty());
        }
        while (mm.undoStack()->canRedo()) {
            mm.undoStack()->redo();
            EXPECT_TRUE(mm.getShapeListRef().isEmpty());
        }
    }
    host.textResult = 1;
}

// While a shape is half drawn, a step that makes another shape current or takes the drawn one out: the
// drawing goes on with its own shape or ends with it, and the finished line keeps its points. Undo, and
// removing the shape or all shapes, take the half-drawn shape out for good (no undo or redo brings it
// back as a finished shape); a row chosen in the table, or the calibration line, leaves the drawing to
// its shape, which another tool then drops; a reset or deletion of all shapes ends the drawing with them.
// Either way the next clicks draw.
TEST_F(Drawing, TheDrawingActsOnItsOwnShapeOnly) {
    enum Step {
        Undo,
        ChooseRow,
        ChooseRowThenAnotherTool,
        Calibrate,
        ResetAll,
        RemoveSelected,
        RemoveAll,
        DeleteAll
    };
    struct Case {
        const char* name;
        eMMode mode;
        int presses;
        Step step;
        int listed; // shapes listed after the step
        bool goesOn;
    } cases[] = {
        {"line, undo", MM_ARBLINE, 1, Undo, 1, false},
        {"three-point circle, undo", MM_3PTCIRCLE, 2, Undo, 1, false},
        {"polygon, undo", MM_POLYGON, 3, Undo, 1, false},
        {"angle, row chosen", MM_ANGLE, 2, ChooseRow, 2, true},
        {"polygon, row chosen", MM_POLYGON, 2, ChooseRow, 2, true},
        {"three-point circle, row chosen, another tool", MM_3PTCIRCLE, 2, ChooseRowThenAnotherTool, 1, false},
        {"three-point circle, calibration run", MM_3PTCIRCLE, 2, Calibrate, 1, false},
        {"four-point angle, all reset", MM_4PTANGLE, 3, ResetAll, 0, false},
        {"polygon, all reset", MM_POLYGON, 2, ResetAll, 0, false},
        {"angle, removed", MM_ANGLE, 2, RemoveSelected, 1, false},
        {"polygon, all removed", MM_POLYGON, 3, RemoveAll, 0, false},
        {"three-point circle, all deleted", MM_3PTCIRCLE, 2, DeleteAll, 0, false},
    };
    for (const Case& c : cases)
        [&] {
            SCOPED_TRACE(c.name);
            ObMeasureManager mm;
            QList<QPointF> clicked;
            auto clickAt = [&](QPointF p) {
                mm.mouseMove(p);
                QMouseEvent e = press(Qt::LeftButton, p);
                mm.mousePress(&e, p);
                clicked << p;
            };
            mm.setMeasureMode(MM_ARBLINE);
            clickAt({10, 10});
            clickAt({90, 10});
            ASSERT_EQ(mm.drawingState(), 0);
            ObShape* done = mm.getShapeListRef()[0];
            const QList<QPointF> donePts = done->pts();

            mm.setMeasureMode(c.mode);
            clicked.clear();
            for (int i = 0; i < c.presses; ++i) clickAt(QPointF(100 + 40 * i, 100 + 25 * i * i));
            mm.mouseMove({300, 250});
            switch (c.step) {
            case Undo:
                mm.undoStack()->undo();
                break;
            case ChooseRow:
                mm.choseShape(0, false);
                break;
            case ChooseRowThenAnotherTool:
                mm.choseShape(0, false);
                mm.setMeasureMode(MM_ARBLINE);
                break;
            case Calibrate: // the calibration line is made current, then the select tool chosen
                mm.enableCalibration(true);
                mm.setMeasureMode(MM_SELECT);
                mm.enableCalibration(false);
                mm.setMeasureMode(MM_ARBLINE);
                break;
            case ResetAll:
                mm.reSetMMager();
                break;
            case RemoveSelected:
                mm.rmShape();
                break;
            case RemoveAll:
                mm.rmAllShapes();
                break;
            case DeleteAll:
                mm.rmAllObjects();
                break;
            }
            ASSERT_EQ(mm.getShapeListRef().size(), c.listed);
            EXPECT_EQ(mm.drawingState(), c.goesOn ? 1 : 0);
            if (!c.goesOn) {
                // No undo or redo brings the half-drawn shape back.
                auto onlyDone = [&] {
                    for (const ObShape* s : mm.getShapeListRef()) EXPECT_EQ(s, done);
                };
                while (mm.undoStack()->canUndo()) {
                    mm.undoStack()->undo();
                    onlyDone();
                }
                while (mm.undoStack()->canRedo()) {
                    mm.undoStack()->redo();
                    onlyDone();
                }
                ASSERT_EQ(mm.getShapeListRef().size(), c.listed);
            }
            if (c.listed > 0) {
                EXPECT_EQ(mm.getShapeListRef()[0], done);
                EXPECT_EQ(done->pts(), donePts);
            }
            if (!c.goesOn) clicked.clear();

            // The pointer over the line and clicks on until the shape is whole (the polygon: a right click).
            mm.mouseMove({50, 10});
            for (int i = 0; i < 10 && (clicked.isEmpty() || mm.drawingState() == 1); ++i) {
                if (mm.measureMode() == MM_POLYGON && clicked.size() == 4) {
                    QMouseEvent e = press(Qt::RightButton, {0, 0});
                    mm.mousePress(&e, {0, 0});
                    break;
                }
                clickAt(QPointF(60 + 50 * i, 200 - 30 * i));
            }
            EXPECT_EQ(mm.drawingState(), 0);
            ASSERT_EQ(mm.getShapeListRef().size(), c.listed + (c.goesOn ? 0 : 1));
            EXPECT_EQ(mm.getShapeListRef().last()->pts(), clicked);
            EXPECT_EQ(mm.finishedShapes(), mm.getShapeListRef());
            if (c.listed > 0) {
                EXPECT_EQ(done->pts(), donePts);
            }
        }();
}

// A text box whose editor is cancelled is whole: it leaves the list, its step stays for a redo that
// brings it back without text, and the next press starts a new box.
TEST_F(Drawing, ACancelledTextBoxComesBackWithRedo) {
    host.textResult = 0;
    m.setMeasureMode(MM_TEXT);
    leftAt({100, 100});
    m.mouseMove({160, 140});
    leftAt({160, 140});
    host.textResult = 1;
    EXPECT_TRUE(m.getShapeListRef().isEmpty());
    EXPECT_EQ(m.drawingState(), 0);
    ASSERT_TRUE(m.undoStack()->canRedo());
    m.undoStack()->redo();
    ASSERT_EQ(m.getShapeListRef().size(), 1);
    EXPECT_EQ(m.getShapeListRef()[0]->pts(), (QList<QPointF>{{100, 100}, {160, 140}}));
    EXPECT_EQ(m.getShapeListRef()[0]->getText(), "");
    leftAt({200, 200});
    EXPECT_EQ(m.getShapeListRef().size(), 2);
    EXPECT_EQ(m.drawingState(), 1);
}
