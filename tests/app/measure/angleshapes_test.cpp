// The angle shapes: angles, the marking arc, intersections of the two lines (at the image origin too),
// arrow heads, regions, and degenerate arms that measure nothing rather than NaN.
#include "measure/obangleshapes.h"
#include "measuretestsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {
// Sets the points in order from index 0. Passing fewer points than the shape needs leaves it
// unfinished, which the tests use to check the -1 results.
template <class T>
std::unique_ptr<T> make(std::initializer_list<QPointF> pts) {
    auto s = std::make_unique<T>();
    int i = 0;
    for (const QPointF& p : pts) s->setPt(i++, p);
    return s;
}
} // namespace

TEST(AngleShapes, VertexAngleAndItsArc) {
    FakeMeasureHost host;
    struct Case {
        const char* what;
        QPointF p0, p1, p2;
        // All three are in degrees. Image y grows downwards, so {0, -10} points up, and a positive
        // span runs counterclockwise on the screen.
        double angle, start, span;
    } cases[] = {
        {"up and right", {10, 0}, {0, 0}, {0, -10}, 90, 0, 90},
        {"down and right", {10, 0}, {0, 0}, {0, 10}, 90, 0, -90},
        {"arms swapped", {0, -10}, {0, 0}, {10, 0}, 90, 0, 90},
        {"acute", {10, 0}, {0, 0}, {10, -10}, 45, 0, 45},
        {"straight", {-10, 0}, {0, 0}, {10, 0}, 180, 0, 180},
    };
    for (const Case& c : cases) {
        auto s = make<ObAngle>({c.p0, c.p1, c.p2});
        // The angle has no sign, but the arc's span does: an arm pointing down gives the angle 90
        // with the span -90.
        EXPECT_NEAR(s->getAngle(), c.angle, 1e-4) << c.what;
        double start = 0, span = 0;
        s->auxArc(start, span);
        EXPECT_NEAR(start, c.start, 1e-4) << c.what;
        // Compared in sixteenths of a degree, the unit QPainter draws arcs in: 90 degrees becomes
        // 1440.
        EXPECT_EQ(static_cast<int>(span * 16), static_cast<int>(c.span * 16)) << c.what;
        EXPECT_EQ(s->getLabelRoot(), c.p1);
    }
    // With the third point not set there is no angle: the result is -1 and the label takes up no
    // area.
    EXPECT_EQ(make<ObAngle>({{10, 0}, {0, 0}})->getAngle(), -1);
    EXPECT_TRUE(make<ObAngle>({{10, 0}, {0, 0}})->getLabelUpdateRect().isEmpty());
}

TEST(AngleShapes, DegenerateArmsGiveADefinedAngle) {
    FakeMeasureHost host;
    // An arm of zero length measures nothing; a line of zero length likewise.
    EXPECT_EQ(make<ObAngle>({{5, 5}, {5, 5}, {9, 1}})->getAngle(), -1);
    EXPECT_EQ(make<ObAngle>({{5, 5}, {9, 1}, {9, 1}})->getAngle(), -1);
    EXPECT_EQ(make<Ob4PtAngle>({{1, 1}, {1, 1}, {0, 0}, {5, 5}})->getAngle(), -1);
    // Collinear arms and lines: 0 or 180, never NaN from a rounded-up cosine.
    for (int k = 1; k <= 40; ++k) {
        // The 1600 pairs vary both arm lengths along one direction, so that rounding can push a
        // cosine slightly past 1. An arc cosine would then give NaN, which fails ASSERT_NEAR.
        for (int m = 1; m <= 40; ++m) {
            const double s = 0.1 * k + 0.37;
            const double a = make<ObAngle>({{-m * 1.3, -m * 0.7}, {0, 0}, {s * 1.3, s * 0.7}})->getAngle();
            ASSERT_NEAR(a, 180, 1e-3) << k << "," << m;
            const double b = make<ObAngle>({{m * 1.3, m * 0.7}, {0, 0}, {s * 1.3, s * 0.7}})->getAngle();
            ASSERT_NEAR(b, 0, 1e-3) << k << "," << m;
            // The second line starts at (1, 1) instead of the origin, so its direction comes from
            // a subtraction that adds rounding of its own.
            const double c =
                make<Ob4PtAngle>({{0, 0}, {m * 0.3, m * 0.9}, {1, 1}, {1 + s * 0.3, 1 + s * 0.9}})
                    ->getAngle();
            ASSERT_NEAR(c, 0, 1e-3) << k << "," << m;
        }
    }
}

TEST(AngleShapes, TwoLinesMeetAndAreMarked) {
    FakeMeasureHost host;
    ImageSize size(400, 400);
    struct Case {
        const char* what;
        QPointF p0, p1, p2, p3;
        // The direction of each line counts: parallel lines give 0, and swapping the ends of one
        // of them gives 180.
        double angle;
        bool meet;
        QPointF x;
    } cases[] = {
        {"crossing", {0, 0}, {10, 0}, {5, -5}, {5, 5}, 90, true, {5, 0}},
        {"beyond p1", {0, 0}, {4, 0}, {10, -5}, {10, 5}, 90, true, {10, 0}},
        {"parallel", {0, 0}, {10, 0}, {0, 5}, {10, 5}, 0, false, {}},
        {"reversed parallel", {0, 0}, {10, 0}, {10, 5}, {0, 5}, 180, false, {}},
        {"at the image origin", {10, 0}, {20, 0}, {0, 10}, {0, 20}, 90, true, {0, 0}},
    };
    for (const Case& c : cases) {
        auto s = make<Ob4PtAngle>({c.p0, c.p1, c.p2, c.p3});
        EXPECT_NEAR(s->getAngle(), c.angle, 1e-4) << c.what;
        // No case expects (-1, -1), so a meeting point that was not written would show up. Whether
        // the lines meet is told by the return value alone, since (0, 0) is a valid meeting point.
        QPointF x(-1, -1);
        EXPECT_EQ(s->intersection(x), c.meet) << c.what;
        if (c.meet) {
            EXPECT_NEAR(x.x(), c.x.x(), 1e-9) << c.what;
            EXPECT_NEAR(x.y(), c.x.y(), 1e-9) << c.what;
        }
        QRegion segments = s->lineRegion(c.p0, c.p1, 5).united(s->lineRegion(c.p2, c.p3, 5));
        // The update region also covers the extensions from the meeting point to the first point
        // of each line. In the "beyond p1" case this takes in the stretch from x 4 to x 10, which
        // the first segment does not reach.
        if (c.meet) segments = segments.united(s->lineRegion(x, c.p0, 5)).united(s->lineRegion(x, c.p2, 5));
        EXPECT_EQ(s->getUpdateRegion(5), segments) << c.what;
    }
    // Lines meeting at the image origin grab along their extensions back to it.
    auto origin = make<Ob4PtAngle>({{10, 0}, {20, 0}, {0, 10}, {0, 20}});
    // (4, 0) lies on neither segment; only the extension from (10, 0) back to the origin passes
    // through it.
    EXPECT_TRUE(origin->isMoved(QPointF(4, 0)));
    auto three = make<Ob4PtAngle>({{0, 0}, {10, 0}, {5, 5}});
    EXPECT_EQ(three->getAngle(), -1);
    EXPECT_TRUE(three->getLabelUpdateRect().isEmpty());
    // (5, 0) is on the first line, yet a shape lacking its fourth point must not be grabbed.
    EXPECT_FALSE(three->isMoved(QPointF(5, 0)));
}

TEST(AngleShapes, ArrowHeads) {
    FakeMeasureHost host;
    // The shape has no points set: calArrowPt works from its arguments alone.
    Ob4PtAngle s;
    struct Case {
        QPointF start, end, a, b;
    } cases[] = {
        {{0, 0}, {10, 0}, {2, -5.28}, {2, 5.28}},
        {{5, 20}, {5, 0}, {-0.28, 8}, {10.28, 8}},
        {{5, 5}, {5, 5}, {10.28, -3}, {-0.28, -3}}, // equal points: a downward head
    };
    for (const Case& c : cases) {
        QPointF a, b;
        // Both barbs lie 8 back from the end point and 5.28 to either side. For a line from (0, 0)
        // to (10, 0) that gives x = 10 - 8 = 2 and y = -5.28 and 5.28, with the first barb on the
        // left as seen along the line.
        s.calArrowPt(c.start, c.end, a, b);
        EXPECT_NEAR(a.x(), c.a.x(), 1e-9);
        EXPECT_NEAR(a.y(), c.a.y(), 1e-9);
        EXPECT_NEAR(b.x(), c.b.x(), 1e-9);
        EXPECT_NEAR(b.y(), c.b.y(), 1e-9);
    }
}

// The centre a row reports is where the angle is measured: the vertex, or where the two lines meet;
// the middle of the points only for parallel lines.
TEST(AngleShapes, CentreIsTheVertex) {
    FakeMeasureHost host;
    ImageSize size(400, 400);
    auto a = make<ObAngle>({{100, 50}, {20, 30}, {60, 200}});
    EXPECT_EQ(a->getCenterPt(), QPointF(20, 30));
    auto b = make<Ob4PtAngle>({{0, 100}, {100, 100}, {150, 0}, {150, 50}}); // meet at (150, 100)
    EXPECT_EQ(b->getCenterPt(), QPointF(150, 100));
    auto parallel = make<Ob4PtAngle>({{0, 100}, {100, 100}, {0, 200}, {100, 200}});
    // The average of the four points: x is (0 + 100 + 0 + 100) / 4 = 50 and y is (100 + 100 + 200
    // + 200) / 4 = 150.
    EXPECT_EQ(parallel->getCenterPt(), QPointF(50, 150));
    tagShapeItem item;
    // The table row is filled through getInfo, so its centre must agree with getCenterPt.
    a->getInfo(0, &item);
    EXPECT_EQ(item.center, QPointF(20, 30));
}
