// The arc: angle intervals on either side and across the 0/360 direction, values, border rectangles,
// the region along the arc, and chords (collinear points, or the end on the middle point).
#include "measure/obarcshape.h"
#include "measure/obshapefactory.h"
#include "measuretestsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {
std::unique_ptr<ObArc> arc(std::initializer_list<QPointF> pts) {
    auto s = std::make_unique<ObArc>();
    int i = 0;
    for (const QPointF& p : pts) s->setPt(i++, p);
    return s;
}
// A point at a screen angle (degrees, counter-clockwise) around a centre.
QPointF around(QPointF c, double r, double deg) {
    const double rad = deg / 180 * M_PI;
    return QPointF(c.x() + r * std::cos(rad), c.y() - r * std::sin(rad));
}
} // namespace

TEST(Arc, IntervalsValuesAndBorders) {
    FakeMeasureHost host;
    const QPointF c(100, 100);
    struct Case {
        const char* what;
        QPointF p0, p1, p2;
        double a, b, angle, diameter;
        QRectF border;
    } cases[] = {
        {"upper half", {10, 0}, {0, -10}, {-10, 0}, 0, 180, 180, 20, {-10, -10, 20, 10}},
        {"lower half", {10, 0}, {0, 10}, {-10, 0}, 180, 360, 180, 20, {-10, 0, 20, 10}},
        {"across 0/360", around(c, 50, 300), around(c, 50, 20), around(c, 50, 60), 300, 420, 120, 100,
         QRectF(QPointF(around(c, 50, 300).x(), around(c, 50, 60).y()),
                QPointF(150, around(c, 50, 300).y()))},
        {"quarter", {50, 0}, around({0, 0}, 50, 45), {0, -50}, 0, 90, 90, 100, {0, -50, 50, 50}},
    };
    for (const Case& k : cases) {
        auto s = arc({k.p0, k.p1, k.p2});
        double a = 0, b = 0;
        s->getAng(a, b);
        EXPECT_NEAR(a, k.a, 1e-4) << k.what;
        EXPECT_NEAR(b, k.b, 1e-4) << k.what;
        EXPECT_NEAR(s->getAngle(), k.angle, 1e-4) << k.what;
        EXPECT_NEAR(s->getDiameter(), k.diameter, 1e-6) << k.what;
        EXPECT_NEAR(s->getLength(), k.diameter * 3.1415926 * k.angle / 360, 1e-4) << k.what;
        const QRectF r = s->getDrawRect();
        EXPECT_NEAR(r.left(), k.border.left(), 1e-6) << k.what;
        EXPECT_NEAR(r.top(), k.border.top(), 1e-6) << k.what;
        EXPECT_NEAR(r.right(), k.border.right(), 1e-6) << k.what;
        EXPECT_NEAR(r.bottom(), k.border.bottom(), 1e-6) << k.what;
        EXPECT_EQ(s->getLabelRoot(), k.p0);
    }
    // Incomplete: nothing measured; two points are a chord.
    auto two = arc({{0, 0}, {30, 40}});
    EXPECT_EQ(two->getAngle(), -1);
    EXPECT_EQ(two->getLength(), -1);
    EXPECT_EQ(two->getDrawRect(), QRectF(0, 0, 30, 40));
    EXPECT_TRUE(two->getLabelUpdateRect().isEmpty());
}

TEST(Arc, RegionFollowsTheCurve) {
    FakeMeasureHost host;
    ImageSize size(400, 400);
    const QPointF c(200, 200);
    auto s = arc({around(c, 100, 0), around(c, 100, 90), around(c, 100, 180)});
    EXPECT_TRUE(s->isMoved(around(c, 100, 45)));
    EXPECT_TRUE(s->isMoved(around(c, 103, 135)));
    EXPECT_FALSE(s->isMoved(around(c, 100, 270))); // the other half of the circle
    EXPECT_FALSE(s->isMoved(c));
    // The end on the middle point: the segment p0-p1.
    auto flat = arc({{10, 10}, {90, 10}, {90, 10}});
    EXPECT_EQ(flat->getUpdateRegion(5), flat->lineRegion(QPointF(10, 10), QPointF(90, 10), 5));
}

TEST(Arc, CollinearPointsAreAChord) {
    FakeMeasureHost host;
    ImageSize size(400, 400);
    for (auto pts : {std::initializer_list<QPointF>{{10, 10}, {50, 50}, {90, 90}},
                     std::initializer_list<QPointF>{{10, 10}, {50, 10.0000001}, {90, 10}}}) {
        auto s = arc(pts);
        EXPECT_EQ(s->getAngle(), -1);
        EXPECT_EQ(s->getDiameter(), -1);
        EXPECT_EQ(s->getLength(), -1);
        const QRectF r = s->getDrawRect();
        EXPECT_TRUE(std::isfinite(r.width()) && std::isfinite(r.height()));
        const QRect region = s->getUpdateRegion(5).boundingRect();
        EXPECT_FALSE(region.isEmpty());
        EXPECT_TRUE(QRect(0, 0, 101, 101).contains(region))
            << region.x() << "," << region.y() << " " << region.width() << "x" << region.height();
        EXPECT_TRUE(s->isMoved(QPointF(50, 50)) || s->isMoved(QPointF(50, 10)));
    }
}

// A chord measures nothing: its labels say so with "--" as the table does, in every unit, never as a
// negative number with a unit.
TEST(Arc, UnmeasuredValuesShowAsDashesInTheLabels) {
    FakeMeasureHost host;
    ImageSize size(400, 400);
    auto s = arc({{10, 10}, {50, 50}, {90, 90}});
    for (eUnit unit : {UNIT_PX, UNIT_NM, UNIT_UM}) {
        host.resolution = unit == UNIT_PX ? 0 : 2e6;
        host.unit = unit;
        EXPECT_EQ(s->getLabelText(LB_DIAMETER, 0), "Diameter:-- ") << unit;
        EXPECT_EQ(s->getLabelText(LB_ANGLE, 0), "Angle:-- ") << unit;
        EXPECT_EQ(s->getLabelText(LB_LENGTH, 0), "Length:-- ") << unit;
    }
    // A real arc keeps its numbers and units.
    auto half = arc({{100, 200}, {200, 100}, {300, 200}});
    host.resolution = 0;
    host.unit = UNIT_PX;
    EXPECT_EQ(half->getLabelText(LB_DIAMETER, 0), "Diameter:200.00px ");
    EXPECT_EQ(half->getLabelText(LB_ANGLE, 0), QString::fromUtf8("Angle:180.00° "));
}

// The centre of an arc is its circle's, not the middle of the arc's bounding box.
TEST(Arc, CentreIsTheCirclesCentre) {
    FakeMeasureHost host;
    ImageSize size(400, 400);
    const QPointF c(200, 200);
    auto s = arc({around(c, 80, 10), around(c, 80, 40), around(c, 80, 70)});
    EXPECT_NEAR(s->getCenterPt().x(), 200, 1e-9);
    EXPECT_NEAR(s->getCenterPt().y(), 200, 1e-9);
    tagShapeItem item;
    s->getInfo(0, &item);
    EXPECT_NEAR(item.center.x(), 200, 1e-9);
    EXPECT_NEAR(item.center.y(), 200, 1e-9);
    // A chord has no circle: the middle of its points.
    auto chord = arc({{10, 10}, {50, 50}, {90, 90}});
    EXPECT_EQ(chord->getCenterPt(), QPointF(50, 50));
}
