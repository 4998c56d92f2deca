// The line shapes: point constraints, lengths, arrow heads, hit bands, cross lines, labels.
#include "measure/oblineshapes.h"
#include "measure/obshapefactory.h"
#include "measuretestsupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {
// P0 is set before P1 because a horizontal or vertical line fits a new point to the one already
// stored. For ST_HLINE with (10,20) and (50,35), P1 is stored as (50,20). Setting P1 first would
// make its 35 the kept coordinate instead.
std::unique_ptr<ObShape> line(eShapeType t, QPointF p0, QPointF p1) {
    std::unique_ptr<ObShape> s(ObShapeFactory::createShape(t));
    s->setPt(0, p0);
    s->setPt(1, p1);
    return s;
}
} // namespace

TEST(LineShapes, GeometryOfEachKind) {
    FakeMeasureHost host;
    struct Case {
        eShapeType type;
        QPointF p0, p1;
        QPointF e1; // P1 as stored
        double length;
    } cases[] = {
        {ST_HLINE, {10, 20}, {50, 35}, {50, 20}, 40},
        {ST_VLINE, {10, 20}, {50, 35}, {10, 35}, 15},
        {ST_ARBLINE, {0, 0}, {30, 40}, {30, 40}, 50},
        {ST_ARROW, {0, 0}, {-30, -40}, {-30, -40}, 50},
    };
    // The expected length is the distance between the stored points, not the requested ones: the
    // vertical line keeps x = 10 and runs from y 20 to 35, which gives 15. The label root is the
    // midpoint of those same stored points.
    for (const Case& c : cases) {
        auto s = line(c.type, c.p0, c.p1);
        EXPECT_EQ(s->getPt(1), c.e1) << c.type;
        EXPECT_DOUBLE_EQ(s->getLength(), c.length) << c.type;
        EXPECT_EQ(s->getStartPt(), c.p0);
        EXPECT_EQ(s->getEndPt(), c.e1);
        EXPECT_EQ(s->getLabelRoot(), (c.p0 + c.e1) / 2);
    }
    // Dragging the ends keeps the constraint.
    auto h = line(ST_HLINE, {10, 20}, {50, 35});
    // The requested y of 90 is dropped in favour of P0's 20, so the length becomes 70 - 10 = 60.
    h->setPt(1, QPointF(70, 90));
    EXPECT_EQ(h->getPt(1), QPointF(70, 20));
    EXPECT_DOUBLE_EQ(h->getLength(), 60);
    auto v = line(ST_VLINE, {10, 20}, {50, 35});
    // The constraint works from either end: moving P0 takes x = 10 from P1 and accepts the new y
    // of 5.
    v->setPt(0, QPointF(99, 5));
    EXPECT_EQ(v->getPt(0), QPointF(10, 5));
    // Cross lines keep the base answers.
    auto x = line(ST_CROSSHLINE, {0, 10}, {100, 10});
    // A cross line has two points, yet it reports -1 for the length and (0,0) for the end, so
    // callers must not read these as measurements.
    EXPECT_EQ(x->getLength(), -1);
    EXPECT_EQ(x->getEndPt(), QPointF(0, 0));
}

TEST(LineShapes, OnePointMeasuresNothing) {
    FakeMeasureHost host;
    for (eShapeType t : {ST_HLINE, ST_VLINE, ST_ARBLINE, ST_ARROW}) {
        // A half-drawn shape must answer without a second point: -1 stands for no length, (0,0)
        // for the missing end and label root, and the regions are empty. Even a probe exactly on
        // P0 misses.
        std::unique_ptr<ObShape> s(ObShapeFactory::createShape(t));
        s->setPt(0, QPointF(5, 6));
        EXPECT_EQ(s->getLength(), -1);
        EXPECT_EQ(s->getStartPt(), QPointF(5, 6));
        EXPECT_EQ(s->getEndPt(), QPointF(0, 0));
        EXPECT_EQ(s->getLabelRoot(), QPointF(0, 0));
        EXPECT_TRUE(s->getLabelUpdateRect().isEmpty());
        EXPECT_TRUE(s->getUpdateRegion(5).isEmpty());
        EXPECT_FALSE(s->isMoved(QPointF(5, 6)));
    }
}

TEST(LineShapes, ArrowHeads) {
    FakeMeasureHost host;
    struct Case {
        QPointF p0, p1, e0, e1;
    } cases[] = {
        {{0, 0}, {100, 0}, {76, -15.84}, {76, 15.84}},
        {{50, 100}, {50, 0}, {34.16, 24}, {65.84, 24}},
        {{50, 0}, {50, 100}, {65.84, 76}, {34.16, 76}},
        {{100, 0}, {0, 0}, {24, 15.84}, {24, -15.84}},
    };
    // The barbs end 24 back from the tip along the shaft and 15.84 to either side. For (0,0) to
    // (100,0) that is x = 100 - 24 = 76 and y = -15.84 or 15.84. Point 0 lies on the left when
    // looking towards the tip with y pointing down, and the four directions pin that order.
    for (const Case& c : cases) {
        auto s = line(ST_ARROW, c.p0, c.p1);
        EXPECT_NEAR(s->getExternPt(0).x(), c.e0.x(), 1e-9);
        EXPECT_NEAR(s->getExternPt(0).y(), c.e0.y(), 1e-9);
        EXPECT_NEAR(s->getExternPt(1).x(), c.e1.x(), 1e-9);
        EXPECT_NEAR(s->getExternPt(1).y(), c.e1.y(), 1e-9);
    }
    // The head follows a move.
    ImageSize size(500, 500);
    auto s = line(ST_ARROW, {0, 100}, {100, 100});
    s->moveDiff(QPointF(10, 5));
    // The tip is now at (110,105), so the barb ends at x = 110 - 24 = 86.
    EXPECT_EQ(s->getExternPt(0), QPointF(86, 105 - 15.84));
    // The head is part of the hit region.
    EXPECT_TRUE(s->isMoved(QPointF(88, 92)));
}

TEST(LineShapes, HitBands) {
    FakeMeasureHost host;
    struct Case {
        eShapeType type;
        QPointF p0, p1, probe;
        bool hit;
    } cases[] = {
        {ST_HLINE, {10, 20}, {50, 20}, {30, 24}, true},
        {ST_HLINE, {10, 20}, {50, 20}, {30, 16}, true},
        {ST_HLINE, {10, 20}, {50, 20}, {30, 24.5}, false},
        {ST_HLINE, {10, 20}, {50, 20}, {50, 20}, true},
        {ST_HLINE, {10, 20}, {50, 20}, {50.5, 20}, false},
        {ST_HLINE, {10, 20}, {10, 20}, {10, 20}, false}, // zero width: nothing
        {ST_VLINE, {10, 20}, {10, 60}, {14, 40}, true},
        {ST_VLINE, {10, 20}, {10, 60}, {5.5, 40}, false},
        {ST_ARBLINE, {0, 0}, {40, 40}, {22, 18}, true},
        {ST_ARBLINE, {0, 0}, {40, 40}, {20, 30}, false},
        {ST_CROSSHLINE, {0, 50}, {100, 50}, {60, 54}, true},
        {ST_CROSSVLINE, {50, 0}, {50, 100}, {55, 60}, false},
    };
    // The band reaches 4 to each side, edge included: y = 24 hits a line at y = 20 and 24.5
    // misses. It does not extend past the ends, so x = 50.5 misses. For the slanted line the
    // distance is perpendicular: (22,18) is about 2.8 away, (20,30) about 7.1.
    for (const Case& c : cases) {
        auto s = line(c.type, c.p0, c.p1);
        EXPECT_EQ(s->isMoved(c.probe), c.hit) << c.type << " " << c.probe.x() << "," << c.probe.y();
    }
    // Hidden or locked horizontal and vertical lines still answer over their band; the others do not.
    for (eShapeType t : {ST_HLINE, ST_VLINE, ST_ARBLINE, ST_ARROW}) {
        auto s = line(t, {10, 10}, {50, 50});
        // The probe must lie on the stored line, so it is chosen from where the constraint put P1:
        // (50,10) means horizontal, (10,50) vertical, and otherwise the diagonal through (30,30)
        // is used.
        const QPointF on = s->getPt(1) == QPointF(50, 10)
                               ? QPointF(30, 10)
                               : (s->getPt(1) == QPointF(10, 50) ? QPointF(10, 30) : QPointF(30, 30));
        s->m_bVisible = false;
        EXPECT_EQ(s->isMoved(on), t == ST_HLINE || t == ST_VLINE) << t;
        s->m_bVisible = true;
        s->m_bLocked = true;
        // The flags are written straight into the fields, so the stale mark is set by hand before
        // asking again.
        s->m_bRegionStale = true;
        EXPECT_EQ(s->isMoved(on), t == ST_HLINE || t == ST_VLINE) << t;
    }
}

TEST(LineShapes, CrossLinesMoveAlongOneAxisAndNeverResize) {
    FakeMeasureHost host;
    ImageSize size(100, 100);
    auto h = line(ST_CROSSHLINE, {0, 10}, {100, 10});
    // A horizontal cross line takes just the y part: 10 + 40 = 50, while the 30 in x is ignored.
    h->moveDiff(QPointF(30, 40));
    EXPECT_EQ(h->pts(), (QList<QPointF>{QPointF(0, 50), QPointF(100, 50)}));
    auto v = line(ST_CROSSVLINE, {10, 0}, {10, 100});
    v->moveDiff(QPointF(300, 40)); // not clamped
    EXPECT_EQ(v->pts(), (QList<QPointF>{QPointF(310, 0), QPointF(310, 100)}));
    const QList<QRectF> handles = h->getResizeRects();
    ASSERT_EQ(handles.size(), 3);
    EXPECT_EQ(handles[2].center(), QPointF(50, 50));
    // The centre of a handle is the surest place to hit it, so a miss there shows that the handles
    // do not allow resizing.
    for (const QRectF& r : handles) EXPECT_FALSE(h->isResized(r.center()));
    EXPECT_TRUE(h->getLabelUpdateRect().isEmpty());
    EXPECT_EQ(h->m_availLabels, 0u);
}

TEST(LineShapes, LengthLabelFollowsItsBit) {
    FakeMeasureHost host;
    auto s = line(ST_ARBLINE, {100, 300}, {300, 300});
    const QRectF r = s->getLabelUpdateRect();
    ASSERT_FALSE(r.isEmpty());
    EXPECT_NEAR(r.center().x(), 200, 1.0); // centred on the midpoint
    EXPECT_LE(r.bottom(), 300 + 1);        // line 0 sits just above it
    // The rectangle survives rounding out to whole pixels unchanged, so it already lies on pixel
    // borders.
    EXPECT_EQ(r, QRectF(r.toAlignedRect()));
    s->m_showLabels = 0;
    EXPECT_TRUE(s->getLabelUpdateRect().isEmpty());
    // Resize handles: one square per point.
    const QList<QRectF> handles = s->getResizeRects();
    ASSERT_EQ(handles.size(), 2);
    // A handle reaches at least 4 from its point on both axes and less than 5: (304,304) finds
    // handle 1 around (300,300), while (305,300) finds none and gives -1.
    EXPECT_TRUE(s->isResized(QPointF(103, 297)));
    EXPECT_EQ(s->getResizeHandleIndex(QPointF(304, 304)), 1);
    EXPECT_EQ(s->getResizeHandleIndex(QPointF(305, 300)), -1);
}
