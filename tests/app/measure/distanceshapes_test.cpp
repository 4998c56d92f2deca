// The distance shapes: constrained points (parallels stay parallel, perpendiculars perpendicular),
// middle lines, feet, distances and lengths, labels and incomplete shapes.
#include "measure/obdistanceshapes.h"
#include "measure/obshapefactory.h"
#include "measuretestsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {
// Builds distance shapes through the factory and checks how setPt corrects a point that would
// break the geometry. Points are fed in index order, so a later one is fitted to those already
// set, and the stored position can differ from the one given. The tests read back stored points,
// feet, middle lines and lengths, first after building a shape and then after moving single
// points. A fake host is created first in each test and acts only by being alive.
std::unique_ptr<ObShape> shape(eShapeType t, std::initializer_list<QPointF> pts) {
    std::unique_ptr<ObShape> s(ObShapeFactory::createShape(t));
    int i = 0;
    for (const QPointF& p : pts) s->setPt(i++, p);
    return s;
}
// A failure is reported at these lines and not at the caller, so the text passed in is what
// identifies the row or step.
void expectNear(const QPointF& a, const QPointF& b, const char* what) {
    EXPECT_NEAR(a.x(), b.x(), 1e-9) << what;
    EXPECT_NEAR(a.y(), b.y(), 1e-9) << what;
}
} // namespace

TEST(DistanceShapes, ConstrainedPointsFeetAndValues) {
    FakeMeasureHost host;
    struct Case {
        const char* what;
        eShapeType type;
        std::initializer_list<QPointF> pts;
        int index; // the point checked after the constraint
        // The given point projected onto the line it must stay on. In the slanted row (10, 30) is
        // (10, 20) away from (0, 10); along (1, 1) that is 30 / 2 = 15, which gives (15, 25).
        QPointF stored;
        QPointF foot; // distance point 0 (the foot, or d0)
        // -1 marks a value the type does not offer: the four-point perpendicular has two lengths
        // and no distance, the other types here the reverse.
        double distance, length, length2;
        // Halfway along the measured distance: in the slanted row between (5, 5) and its foot (0,
        // 10) on the other line. The four-point perpendicular has no distance and stays at (0, 0).
        QPointF root;
    } cases[] = {
        {"parallel", ST_PARALLEL, {{0, 0}, {10, 0}, {2, 5}, {8, 9}}, 3, {8, 5}, {5, 0}, 5, -1, -1, {5, 2.5}},
        {"parallel to a vertical line",
         ST_PARALLEL,
         {{0, 0}, {0, 10}, {4, 2}, {7, 9}},
         3,
         {4, 9},
         {0, 5},
         4,
         -1,
         -1,
         {2, 5}},
        {"parallel to a slanted line",
         ST_PARALLEL,
         {{0, 0}, {10, 10}, {0, 10}, {10, 30}},
         3,
         {15, 25},
         {5, 5},
         std::sqrt(50.0),
         -1,
         -1,
         {2.5, 7.5}},
        {"perpendicular from a point",
         ST_VERTICAL,
         {{0, 0}, {10, 0}, {3, 4}},
         2,
         {3, 4},
         {3, 0},
         4,
         -1,
         -1,
         {3, 2}},
        {"perpendicular segment",
         ST_4PTVERTICAL,
         {{0, 0}, {10, 0}, {5, 1}, {9, 7}},
         3,
         {5, 7},
         {5, 0},
         -1,
         10,
         6,
         {0, 0}},
        {"perpendicular to a horizontal-normal line",
         ST_4PTVERTICAL,
         {{0, 0}, {0, 10}, {5, 1}, {9, 7}},
         3,
         {9, 1},
         {0, 1},
         -1,
         10,
         4,
         {0, 0}},
    };
    for (const Case& c : cases) {
        auto s = shape(c.type, c.pts);
        expectNear(s->getPt(c.index), c.stored, c.what);
        expectNear(s->getDistPt(0), c.foot, c.what);
        EXPECT_NEAR(s->getDistance(), c.distance, 1e-9) << c.what;
        EXPECT_NEAR(s->getLength(), c.length, 1e-9) << c.what;
        EXPECT_NEAR(s->getLength2(), c.length2, 1e-9) << c.what;
        expectNear(s->getLabelRoot(), c.root, c.what);
        EXPECT_FALSE(s->getLabelUpdateRect().isEmpty()) << c.what;
    }
}

TEST(DistanceShapes, EditsKeepTheGeometry) {
    FakeMeasureHost host;
    // A dragged point slides on its own line.
    auto par = shape(ST_PARALLEL, {{0, 0}, {10, 10}, {0, 10}, {10, 20}});
    // Projected onto y = x: (3 + 1) / 2 = 2 for both coordinates.
    par->setPt(0, QPointF(3, 1));
    expectNear(par->getPt(0), QPointF(2, 2), "p0 on the base line");
    par->setPt(2, QPointF(0, 20));
    expectNear(par->getPt(2), QPointF(5, 15), "p2 on its parallel");
    auto vpar = shape(ST_PARALLEL, {{0, 0}, {0, 10}, {4, 2}, {4, 9}});
    // A vertical base has no finite slope, so this case would break a projection that divides by
    // the x difference.
    vpar->setPt(1, QPointF(7, 30));
    expectNear(vpar->getPt(1), QPointF(0, 30), "vertical base line: only y changes");

    auto perp = shape(ST_4PTVERTICAL, {{0, 0}, {10, 0}, {5, 1}, {5, 7}});
    perp->setPt(2, QPointF(9, 3));
    expectNear(perp->getPt(2), QPointF(5, 3), "p2 on the perpendicular");
    // The y of 4 is dropped and p1 lands on (20, 0), which also stretches the base length from 10
    // to 20.
    perp->setPt(1, QPointF(20, 4));
    expectNear(perp->getPt(1), QPointF(20, 0), "p1 on the base line");
    EXPECT_NEAR(perp->getLength(), 20, 1e-9);

    // The free perpendicular follows its point.
    auto vert = shape(ST_VERTICAL, {{0, 0}, {10, 0}, {3, 4}});
    vert->setPt(2, QPointF(7, -2));
    expectNear(vert->getDistPt(0), QPointF(7, 0), "foot follows");
    // The point is now on the other side of the line, and the distance stays positive.
    EXPECT_NEAR(vert->getDistance(), 2, 1e-9);

    // Indexes beyond the points change nothing.
    for (eShapeType t : {ST_PARALLEL, ST_TWOPARALLELS, ST_VERTICAL, ST_4PTVERTICAL}) {
        auto s = shape(t, {{0, 0}, {10, 0}});
        // Two parallels take eight points, so index 5 is one they will use later. It is still
        // refused here, because it would leave a gap after the two points set so far.
        s->setPt(5, QPointF(1, 1));
        s->setPt(-1, QPointF(1, 1));
        EXPECT_EQ(s->ptCount(), 2) << t;
    }
}

TEST(DistanceShapes, TwoParallelsMiddleLines) {
    FakeMeasureHost host;
    // First pair running opposite ways, second pair the same way.
    auto s = shape(ST_TWOPARALLELS, {{0, 0}, {10, 0}, {10, 4}, {0, 4}, {0, 20}, {10, 20}, {0, 30}, {10, 33}});
    // The second line runs backwards, so p0 is paired with p3 and p1 with p2. Pairing by order
    // would put both ends at (5, 2) and collapse the middle line to a point.
    expectNear(s->getExternPt(0), QPointF(0, 2), "E0");
    expectNear(s->getExternPt(1), QPointF(10, 2), "E1");
    expectNear(s->getPt(7), QPointF(10, 30), "p7 kept parallel");
    expectNear(s->getExternPt(2), QPointF(0, 25), "E2");
    expectNear(s->getExternPt(3), QPointF(10, 25), "E3");
    expectNear(s->getDistPt(0), QPointF(5, 2), "d0");
    expectNear(s->getDistPt(1), QPointF(5, 25), "d1");
    // Measured between the midpoints of the two middle lines, from y = 2 to y = 25.
    EXPECT_NEAR(s->getDistance(), 23, 1e-9);
    EXPECT_FALSE(s->getLabelUpdateRect().isEmpty());
}

TEST(DistanceShapes, IncompleteShapesMeasureNothing) {
    FakeMeasureHost host;
    ImageSize size(100, 100);
    // Each row is exactly one point short of complete.
    struct Case {
        eShapeType type;
        std::initializer_list<QPointF> pts;
    } cases[] = {
        {ST_PARALLEL, {{0, 0}, {10, 0}, {2, 5}}},
        {ST_TWOPARALLELS, {{0, 0}, {10, 0}, {10, 4}, {0, 4}, {0, 20}, {10, 20}, {0, 30}}},
        {ST_VERTICAL, {{0, 0}, {10, 0}}},
        {ST_4PTVERTICAL, {{0, 0}, {10, 0}, {5, 1}}},
    };
    for (const Case& c : cases) {
        auto s = shape(c.type, c.pts);
        // The four-point perpendicular reports a distance of -1 even when complete, so its second
        // length is checked instead.
        EXPECT_EQ(s->type() == ST_4PTVERTICAL ? s->getLength2() : s->getDistance(), -1) << c.type;
        EXPECT_TRUE(s->getLabelUpdateRect().isEmpty()) << c.type;
        // The point lies on the base line from (0, 0) to (10, 0) that each row already has, yet an
        // incomplete shape cannot be grabbed by it.
        EXPECT_FALSE(s->isMoved(QPointF(5, 0))) << c.type;
    }
}
