// The circle shapes: centres, diameters and derived values, incomplete and collinear input, centre
// handles that move, the whole-circle moves of the two three-point circles, rings, labels.
#include "measure/obcircleshapes.h"
#include "measure/obshapefactory.h"
#include "measuretestsupport.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {
// Builds circle shapes through the factory and compares what they report with numbers worked out
// by hand. The helper creates a shape for a type and hands over its points one at a time through
// setPt, so a short list leaves the shape incomplete. Several tests run a table of types and
// points through it, then query values, rectangles, hit tests or painting. The fake host and the
// image size are created before the shapes and not mentioned again, so they act only by being
// alive.
std::unique_ptr<ObShape> shape(eShapeType t, std::initializer_list<QPointF> pts) {
    std::unique_ptr<ObShape> s(ObShapeFactory::createShape(t));
    int i = 0;
    for (const QPointF& p : pts) s->setPt(i++, p);
    return s;
}
// The short value matters: with radius 5 the expected area is 25 * 3.1415926 = 78.539815, while a
// full-precision pi gives 78.5398163, which is 1.3e-6 away and outside the 1e-6 tolerance.
constexpr double kPi = 3.1415926;
// Expected where a shape does not offer a value or still lacks points. It differs from 0, which is
// a real result: collinear points give a diameter of 0.
constexpr double kNone = -1;
} // namespace

TEST(CircleShapes, MeasuredValues) {
    FakeMeasureHost host;
    ImageSize size(400, 400);
    struct Case {
        const char* what;
        eShapeType type;
        // The arrays behind these lists live as long as the cases array, because the rows are
        // braced directly in its initialiser. A row assigned later from a temporary list would
        // dangle.
        std::initializer_list<QPointF> pts;
        // For the annulus these are the outer and inner diameters and the ring width: radii 5 and
        // 3 give 10, 6 and 2. For two circles the distance runs between the centres.
        double d1, d2, distance, perimeter, area;
        // Two circles span both outlines: x from -5 to 20 + 2 = 22 gives width 27. The six-point
        // shape spans only the segment between its centres, (2, 1) to (12, 1), hence height 0.
        QRectF draw;
        // The label anchor, which is the midpoint of the centres for the complete two-circle
        // shapes. With five of six points it is (1, 0.5), halfway between the first centre (2, 1)
        // and the origin.
        QPointF root;
    } cases[] = {
        {"circle",
         ST_CIRCLE,
         {{10, 10}, {13, 14}},
         10,
         kNone,
         kNone,
         31.415926,
         78.539815,
         {5, 5, 10, 10},
         {10, 10}},
        {"two-point",
         ST_2PTCIRCLE,
         {{0, 0}, {6, 8}},
         10,
         kNone,
         kNone,
         31.415926,
         78.539815,
         {-2, -1, 10, 10},
         {3, 4}},
        {"three-point",
         ST_3PTCIRCLE,
         {{0, 0}, {4, 0}, {0, 2}},
         2 * std::sqrt(5.0),
         kNone,
         kNone,
         2 * std::sqrt(5.0) * kPi,
         5 * kPi,
         {2 - std::sqrt(5.0), 1 - std::sqrt(5.0), 2 * std::sqrt(5.0), 2 * std::sqrt(5.0)},
         {0, 0}},
        // Collinear: centre p0, nothing to draw, values 0 and never NaN.
        {"collinear", ST_3PTCIRCLE, {{0, 0}, {5, 5}, {10, 10}}, 0, kNone, kNone, 0, 0, {0, 0, 0, 0}, {0, 0}},
        {"annulus",
         ST_ANNULUS,
         {{50, 50}, {55, 50}, {50, 53}},
         10,
         6,
         2,
         kNone,
         16 * kPi,
         {45, 45, 10, 10},
         {50, 50}},
        {"annulus two points",
         ST_ANNULUS,
         {{50, 50}, {55, 50}},
         10,
         kNone,
         kNone,
         kNone,
         kNone,
         {45, 45, 10, 10},
         {0, 0}},
        {"two circles",
         ST_TWOCIRCLES,
         {{0, 0}, {3, 4}, {20, 0}, {20, 2}},
         10,
         4,
         20,
         kNone,
         kNone,
         {-5, -5, 27, 10},
         {10, 0}},
        {"two three-point circles",
         ST_3PTTWOCIRCLES,
         {{0, 0}, {4, 0}, {0, 2}, {10, 0}, {14, 0}, {10, 2}},
         2 * std::sqrt(5.0),
         2 * std::sqrt(5.0),
         10,
         kNone,
         kNone,
         {2, 1, 10, 0},
         {7, 1}},
        {"circle one point", ST_CIRCLE, {{10, 10}}, kNone, kNone, kNone, kNone, kNone, {0, 0, 0, 0}, {0, 0}},
        {"three-point two points",
         ST_3PTCIRCLE,
         {{0, 0}, {4, 0}},
         kNone,
         kNone,
         kNone,
         kNone,
         kNone,
         {0, 0, 0, 0},
         {0, 0}},
        {"two circles three points",
         ST_TWOCIRCLES,
         {{0, 0}, {3, 4}, {20, 0}},
         kNone,
         kNone,
         kNone,
         kNone,
         kNone,
         {0, 0, 0, 0},
         {0, 0}},
        {"six-point five points",
         ST_3PTTWOCIRCLES,
         {{0, 0}, {4, 0}, {0, 2}, {10, 0}, {14, 0}},
         kNone,
         kNone,
         kNone,
         kNone,
         kNone,
         {0, 0, 0, 0},
         {1, 0.5}},
    };
    for (const Case& c : cases) {
        auto s = shape(c.type, c.pts);
        EXPECT_NEAR(s->getDiameter(), c.d1, 1e-6) << c.what;
        EXPECT_NEAR(s->getDiameter2(), c.d2, 1e-6) << c.what;
        EXPECT_NEAR(s->getDistance(), c.distance, 1e-6) << c.what;
        EXPECT_NEAR(s->getPerimeter(), c.perimeter, 1e-6) << c.what;
        EXPECT_NEAR(s->getArea(), c.area, 1e-6) << c.what;
        // Compared part by part with a tolerance, since the three-point rows hold multiples of
        // sqrt(5).
        const QRectF r = s->getDrawRect();
        EXPECT_NEAR(r.x(), c.draw.x(), 1e-6) << c.what;
        EXPECT_NEAR(r.y(), c.draw.y(), 1e-6) << c.what;
        EXPECT_NEAR(r.width(), c.draw.width(), 1e-6) << c.what;
        EXPECT_NEAR(r.height(), c.draw.height(), 1e-6) << c.what;
        // QPointF compares fuzzily by itself, so no tolerance is given here.
        EXPECT_EQ(s->getLabelRoot(), c.root) << c.what;
    }
    // The right angle at (0, 0) makes the other two points the ends of a diameter, so the centre
    // is their midpoint (2, 1).
    auto three = shape(ST_3PTCIRCLE, {{0, 0}, {4, 0}, {0, 2}});
    EXPECT_EQ(static_cast<Ob3PtCircle*>(three.get())->getCenter(), QPointF(2, 1));
    // Starts away from the origin, so that a centre taken from p0 can be told from a default (0,
    // 0), which the collinear row of the table cannot do.
    auto line = shape(ST_3PTCIRCLE, {{3, 3}, {5, 5}, {10, 10}});
    EXPECT_EQ(static_cast<Ob3PtCircle*>(line.get())->getCenter(), QPointF(3, 3));
}

TEST(CircleShapes, LabelsOnlyWhenComplete) {
    FakeMeasureHost host;
    ImageSize size(1000, 1000);
    struct Case {
        eShapeType type;
        std::initializer_list<QPointF> pts;
        // A mask of label flags. One flag can give several lines: the diameter flag gives two for
        // an annulus, and distance plus diameter gives 1 + 2 = 3 for two circles.
        unsigned show;
        int lines;
    } cases[] = {
        {ST_CIRCLE, {{500, 500}, {530, 540}}, SL_DIAMETER, 1},
        {ST_CIRCLE, {{500, 500}, {530, 540}}, SL_DIAMETER | SL_AREA | SL_PERIMETER, 3},
        {ST_CIRCLE, {{500, 500}}, SL_DIAMETER, 0},
        {ST_3PTCIRCLE, {{500, 500}, {540, 500}}, SL_DIAMETER, 0},
        {ST_ANNULUS, {{500, 500}, {530, 500}, {500, 560}}, SL_DIAMETER, 2},
        {ST_ANNULUS, {{500, 500}, {530, 500}}, SL_DIAMETER, 0},
        {ST_TWOCIRCLES, {{400, 500}, {430, 500}, {600, 500}, {620, 500}}, SL_DISTANCE, 1},
        {ST_TWOCIRCLES, {{400, 500}, {430, 500}, {600, 500}, {620, 500}}, SL_DISTANCE | SL_DIAMETER, 3},
        {ST_3PTTWOCIRCLES,
         {{400, 500}, {440, 500}, {400, 520}, {600, 500}, {640, 500}, {600, 520}},
         SL_DISTANCE,
         1},
    };
    for (const Case& c : cases) {
        auto s = shape(c.type, c.pts);
        // Set before the rectangle is asked for, because the number of lines in it follows from
        // this mask.
        s->m_showLabels = c.show;
        const QRectF u = s->getLabelUpdateRect();
        // The line count is not read directly but derived from the height: the whole label area
        // divided by the height of one line, rounded to the nearest integer. An empty area counts
        // as no lines.
        const int n =
            u.isEmpty() ? 0 : static_cast<int>(std::lround(u.height() / s->getLabelRect("x", 0).height()));
        EXPECT_EQ(n, c.lines) << c.type << " with " << s->ptCount() << " points";
    }
}

TEST(CircleShapes, CentreHandlesMoveTheOthersResize) {
    FakeMeasureHost host;
    ImageSize size(400, 400);
    struct Case {
        eShapeType type;
        std::initializer_list<QPointF> pts;
        QPointF centre, rim;
        // A circle's first point is its centre, so two points give two handles. The two- and
        // three-point circles have a derived centre and get one handle more than they have points.
        int handles;
    } cases[] = {
        {ST_CIRCLE, {{100, 100}, {130, 140}}, {100, 100}, {130, 140}, 2},
        {ST_2PTCIRCLE, {{100, 100}, {160, 180}}, {130, 140}, {160, 180}, 3},
        {ST_3PTCIRCLE, {{100, 100}, {140, 100}, {100, 120}}, {120, 110}, {140, 100}, 4},
    };
    for (const Case& c : cases) {
        auto s = shape(c.type, c.pts);
        ASSERT_EQ(s->getResizeRects().size(), c.handles) << c.type;
        EXPECT_TRUE(s->isMoved(c.centre)) << c.type;
        // The two hit tests must exclude each other at the centre, even for the plain circle,
        // where the centre is also a stored point.
        EXPECT_FALSE(s->isResized(c.centre)) << c.type;
        EXPECT_TRUE(s->isResized(c.rim)) << c.type;
        // Inside the ring nothing grabs.
        EXPECT_FALSE(s->isMoved(c.centre + QPointF(8, 8))) << c.type;
    }
    auto six = shape(ST_3PTTWOCIRCLES, {{0, 0}, {4, 0}, {0, 2}, {10, 0}, {14, 0}, {10, 2}});
    const QList<QRectF> h = six->getResizeRects();
    // Stops the test on a wrong count, since the lines below index the last two handles.
    ASSERT_EQ(h.size(), 8);
    // Handles 0 to 5 belong to the points, and 6 and 7 to the two centres. The same indexes passed
    // to setPt move a whole circle.
    EXPECT_EQ(h[6].center(), QPointF(2, 1));
    EXPECT_EQ(h[7].center(), QPointF(12, 1));
}

TEST(CircleShapes, ThreePointCirclesMoveWholeInsideTheImage) {
    FakeMeasureHost host;
    ImageSize size(100, 80);
    auto s = shape(ST_3PTTWOCIRCLES, {{20, 20}, {30, 20}, {20, 30}, {60, 40}, {70, 40}, {60, 50}});
    // Circle 1 centre (25, 25) moved by (+100, -5): its rightmost point (30) stops on the width.
    s->setPt(6, QPointF(125, 20));
    // The x shift is cut from 100 to 100 - 30 = 70, while the y shift of -5 fits, so all three
    // points move by (70, -5) and keep their shape. The limit holds for the points, not the
    // outline: with radius 7.07 around x = 95 the circle itself passes the width.
    EXPECT_EQ(s->getPt(0), QPointF(90, 15));
    EXPECT_EQ(s->getPt(1), QPointF(100, 15));
    EXPECT_EQ(s->getPt(2), QPointF(90, 25));
    EXPECT_EQ(s->getDistPt(0), QPointF(95, 20));
    // Circle 2 centre (65, 45) pushed above the top: its top points stop at 0.
    s->setPt(7, QPointF(65, -100));
    // The wanted shift of -145 is cut to -40, because the top points lie at y = 40. The lower
    // point goes from 50 to 10 by the same shift.
    EXPECT_EQ(s->getPt(3), QPointF(60, 0));
    EXPECT_EQ(s->getPt(5), QPointF(60, 10));
    EXPECT_EQ(s->getDistPt(1), QPointF(65, 5));
    // An index beyond the points changes nothing.
    const QList<QPointF> before = s->pts();
    s->setPt(9, QPointF(1, 1));
    EXPECT_EQ(s->pts(), before);
    // Editing one rim point re-derives the centres.
    s->setPt(4, QPointF(80, 0));
    // The points are now (60, 0), (80, 0) and (60, 10), with the right angle at the first, so the
    // centre is the midpoint of the other two, (70, 5).
    EXPECT_NEAR(s->getDistPt(1).x(), 70, 1e-9);
}

TEST(CircleShapes, CollinearPointsPaintOnlyTheDiameterAndNoNaN) {
    FakeMeasureHost host;
    ImageSize size(200, 200);
    auto s = shape(ST_3PTCIRCLE, {{20, 100}, {100, 100}, {180, 100}});
    s->m_bSelected = false;
    s->m_lineColor = Qt::red;
    // Blue keeps label text out of the count below, which takes only pixels with high red and low
    // green. The white background fails on green.
    s->m_fontColor = Qt::blue;
    s->m_width = 3;
    QImage img(200, 200, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter p(&img);
        s->paintShape(p);
    }
    // The dashed diameter runs along the points' line; no circle anywhere else.
    int off = 0, on = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            if (qRed(img.pixel(x, y)) > 200 && qGreen(img.pixel(x, y)) < 100)
                (std::abs(y - 100) <= 2 ? on : off)++;
    // Without this the check for stray pixels would also pass if nothing had been painted.
    EXPECT_GT(on, 0);
    EXPECT_EQ(off, 0);
    // Only the first circle is collinear. Its centre falls back to p0, so the distance to the
    // second centre (55, 55) stays a finite number.
    auto six = shape(ST_3PTTWOCIRCLES, {{0, 0}, {5, 5}, {10, 10}, {50, 50}, {60, 50}, {50, 60}});
    EXPECT_EQ(six->getDiameter(), 0);
    EXPECT_EQ(six->getDistPt(0), QPointF(0, 0));
    EXPECT_FALSE(std::isnan(six->getDistance()));
    EXPECT_FALSE(six->getUpdateRegion(5).isEmpty());
}
