// The area and mark shapes: measured values, handles, hit regions, label lines, painting, and drawing
// them with the manager.
#include "measure/obareashapes.h"
#include "measure/obshapefactory.h"
#include "measuretestsupport.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QUndoStack>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {
// The factory makes the kind and the points go in by rising index, so the order of the list is the
// drawing order. The caller owns the result. A list shorter than the kind needs gives an
// unfinished shape, a state that several tests below examine.
std::unique_ptr<ObShape> shape(eShapeType t, std::initializer_list<QPointF> pts) {
    std::unique_ptr<ObShape> s(ObShapeFactory::createShape(t));
    int i = 0;
    for (const QPointF& p : pts) s->setPt(i++, p);
    return s;
}
// What the getters answer for a quantity that the kind lacks or cannot give yet. It is distinct
// from 0, which is a measured value: a polygon of two points has area 0, a polygon of one point
// has area -1.
constexpr double kNone = -1;
} // namespace

TEST(AreaShapes, MeasuredValues) {
    FakeMeasureHost host;
    struct Case {
        const char* what;
        eShapeType type;
        std::initializer_list<QPointF> pts;
        // Expected values follow from the points. The rectangle is |10 - 40| = 30 long and |20 -
        // 60| = 40 wide. The triangle's perimeter includes the closing edge, 10 + 10 + 14.1421,
        // while the curve stays open, 5 + 5 = 10. The two lobes of the crossing polygon have
        // opposite signs, so its area cancels to 0.
        double length, width, perimeter, area, longAxis, shortAxis;
    } cases[] = {
        {"rect drawn up-left", ST_RECT, {{40, 60}, {10, 20}}, 30, 40, 140, 1200, kNone, kNone},
        {"rect one point", ST_RECT, {{40, 60}}, kNone, kNone, kNone, kNone, kNone, kNone},
        {"ellipse 100x50", ST_ELLIPSE, {{0, 0}, {100, 50}}, kNone, kNone, 242.2112, 3926.99075, 100, 50},
        {"ellipse 2x2", ST_ELLIPSE, {{0, 0}, {2, 2}}, kNone, kNone, 6.2831852, 3.1415926, 2, 2},
        {"ellipse 2x0", ST_ELLIPSE, {{0, 0}, {2, 0}}, kNone, kNone, 39.4784, 0, 2, 0},
        {"ellipse 100x10", ST_ELLIPSE, {{0, 0}, {100, 10}}, kNone, kNone, 254.9719, 785.39815, 100, 10},
        // Two equal corners: a defined zero, never 0/0.
        {"ellipse one spot", ST_ELLIPSE, {{5, 5}, {5, 5}}, kNone, kNone, 0, 0, 0, 0},
        {"polygon triangle", ST_POLYGON, {{0, 0}, {10, 0}, {0, 10}}, kNone, kNone, 34.1421, 50, kNone, kNone},
        {"polygon two points", ST_POLYGON, {{0, 0}, {3, 4}}, kNone, kNone, 10, 0, kNone, kNone},
        {"polygon one point", ST_POLYGON, {{3, 4}}, kNone, kNone, kNone, kNone, kNone, kNone},
        {"polygon crossing",
         ST_POLYGON,
         {{0, 0}, {10, 10}, {10, 0}, {0, 10}},
         kNone,
         kNone,
         48.2843,
         0,
         kNone,
         kNone},
        {"curve", ST_CURVE, {{0, 0}, {3, 4}, {6, 8}}, 10, kNone, kNone, kNone, kNone, kNone},
        {"curve one point", ST_CURVE, {{0, 0}}, 0, kNone, kNone, kNone, kNone, kNone},
        {"point", ST_POINT, {{50, 50}}, kNone, kNone, kNone, kNone, kNone, kNone},
        {"text", ST_TEXT, {{0, 0}, {10, 10}}, kNone, kNone, kNone, kNone, kNone, kNone},
    };
    for (const Case& c : cases) {
        auto s = shape(c.type, c.pts);
        EXPECT_NEAR(s->getLength(), c.length, 1e-4) << c.what;
        EXPECT_NEAR(s->getWidth(), c.width, 1e-4) << c.what;
        EXPECT_NEAR(s->getPerimeter(), c.perimeter, 1e-4) << c.what;
        EXPECT_NEAR(s->getArea(), c.area, 1e-4) << c.what;
        EXPECT_NEAR(s->getLongAxis(), c.longAxis, 1e-4) << c.what;
        EXPECT_NEAR(s->getShortAxis(), c.shortAxis, 1e-4) << c.what;
        tagShapeItem item;
        s->getInfo(0, &item);
        // getInfo fills a record of its own, so the values there are checked apart from the
        // getters. The ellipse with two equal corners is the case where a division of zero by zero
        // could show up.
        EXPECT_FALSE(std::isnan(item.perimeter) || std::isnan(item.area)) << c.what;
    }
    auto r = shape(ST_RECT, {{40, 60}, {10, 20}});
    // Start and end keep the drawing order and are not sorted into a normal box. The label root is
    // sorted: it is the middle of the top edge, x = (40 + 10) / 2 = 25 and y = min(60, 20) = 20.
    EXPECT_EQ(r->getStartPt(), QPointF(40, 60));
    EXPECT_EQ(r->getEndPt(), QPointF(10, 20));
    EXPECT_EQ(r->getLabelRoot(), QPointF(25, 20));
    EXPECT_EQ(shape(ST_POINT, {{7, 8}})->getPosition(), QPointF(7, 8));
}

TEST(AreaShapes, HandlesInBoxOrder) {
    FakeMeasureHost host;
    // Handles run column by column from the first point's x through the middle to the second
    // point's x, and within a column from the first point's y to the second's. The centre (25, 40)
    // has none, which leaves eight. Handle 0 therefore sits on the first point and handle 7 on the
    // second, whichever way the box was drawn.
    const QList<QPointF> box = {{40, 60}, {40, 40}, {40, 20}, {25, 60},
                                {25, 20}, {10, 60}, {10, 40}, {10, 20}};
    for (eShapeType t : {ST_RECT, ST_ELLIPSE, ST_TEXT}) {
        auto s = shape(t, {{40, 60}, {10, 20}});
        const QList<QRectF> h = s->getResizeRects();
        ASSERT_EQ(h.size(), 8) << t;
        for (int i = 0; i < 8; ++i) EXPECT_EQ(h[i].center(), box[i]) << t << " handle " << i;
        // One pixel below handle 4 at (25, 20), so a handle is grabbed by its area and not just by
        // its exact centre.
        EXPECT_TRUE(s->isResized(QPointF(25, 21))) << t;
        EXPECT_TRUE(shape(t, {{40, 60}})->getResizeRects().isEmpty()) << t;
    }
    auto curve = shape(ST_CURVE, {{0, 0}, {5, 5}, {9, 0}});
    const QList<QRectF> ch = curve->getResizeRects();
    ASSERT_EQ(ch.size(), 2);
    EXPECT_EQ(ch[0].center(), QPointF(0, 0));
    EXPECT_EQ(ch[1].center(), QPointF(9, 0));
    // The end marks of a curve are shown but are no grips: a press right on one does not start a
    // resize.
    EXPECT_FALSE(curve->isResized(QPointF(0, 0)));
    // With a single point both ends coincide, and one handle stands for them.
    EXPECT_EQ(shape(ST_CURVE, {{3, 3}})->getResizeRects().size(), 1);
    auto poly = shape(ST_POLYGON, {{0, 0}, {50, 0}, {0, 50}});
    EXPECT_EQ(poly->getResizeRects().size(), 3);
    auto pt = shape(ST_POINT, {{50, 50}});
    pt->getResizeRects();
    // Asked after getResizeRects has run, a point still refuses to be resized.
    EXPECT_FALSE(pt->isResized(QPointF(50, 50)));
}

TEST(AreaShapes, HitRegions) {
    FakeMeasureHost host;
    ImageSize size(400, 400);
    struct Case {
        const char* what;
        eShapeType type;
        std::initializer_list<QPointF> pts;
        QPointF at;
        // The cases fix a margin of 5 px around the outline: x = -5 hits the rectangle's left edge
        // and x = -6 misses. The point (50, 52) lies about 1.4 px from the polygon's closing
        // diagonal. The curve has no closing edge, so (50, 50) misses there. Text is grabbed by
        // its whole box, unlike the rectangle, whose middle stays free.
        bool hit;
    } cases[] = {
        {"rect frame inside", ST_RECT, {{0, 0}, {100, 100}}, {2, 50}, true},
        {"rect frame outside", ST_RECT, {{0, 0}, {100, 100}}, {-5, 50}, true},
        {"rect centre", ST_RECT, {{0, 0}, {100, 100}}, {50, 50}, false},
        {"rect beyond margin", ST_RECT, {{0, 0}, {100, 100}}, {-6, 50}, false},
        {"rect one point", ST_RECT, {{0, 0}}, {0, 0}, false},
        {"ellipse ring", ST_ELLIPSE, {{0, 0}, {100, 100}}, {50, 2}, true},
        {"ellipse centre", ST_ELLIPSE, {{0, 0}, {100, 100}}, {50, 50}, false},
        {"ellipse box corner", ST_ELLIPSE, {{0, 0}, {100, 100}}, {2, 2}, false},
        {"polygon closing edge", ST_POLYGON, {{0, 0}, {100, 0}, {100, 100}}, {50, 52}, true},
        {"polygon inside", ST_POLYGON, {{0, 0}, {100, 0}, {100, 100}}, {80, 40}, false},
        {"curve segment", ST_CURVE, {{0, 0}, {100, 0}, {100, 100}}, {100, 50}, true},
        {"curve chord", ST_CURVE, {{0, 0}, {100, 0}, {100, 100}}, {50, 50}, false},
        {"text inside box", ST_TEXT, {{10, 10}, {100, 40}}, {50, 25}, true},
        {"text beyond margin", ST_TEXT, {{10, 10}, {100, 40}}, {50, 47}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(shape(c.type, c.pts)->isMoved(c.at), c.hit) << c.what;

    // The point: a square of the pen width plus 12, hit at its edges, whatever its flags.
    auto pt = shape(ST_POINT, {{50, 50}});
    pt->m_width = 2;
    // Side 2 + 12 = 14, half of it 7, so the square runs from 50 - 7 = 43 to 57 on both axes. The
    // corner (57, 57) still counts as a hit below, and x = 58 is one pixel too far.
    EXPECT_EQ(pt->getDrawRect(), QRectF(43, 43, 14, 14));
    pt->m_bVisible = false;
    pt->m_bLocked = true;
    EXPECT_TRUE(pt->isMoved(QPointF(57, 57)));
    EXPECT_FALSE(pt->isMoved(QPointF(58, 50)));
    // Without a point the rectangle must be empty and not a square around the origin.
    EXPECT_TRUE(ObPoint().getDrawRect().isEmpty());
}

// Outlines of many segments: while their bands span few rows the region is the union of the bands
// exactly; a polygon of hundreds of segments across the whole image (as a damaged or hostile stored block
// gives) gets a region of bounded size that still grabs along every segment and nowhere far from one.
TEST(AreaShapes, OutlineRegionsOfManySegments) {
    FakeMeasureHost host;
    ImageSize size(4000, 3000);
    // The reference result, built one segment at a time with the same 5 px margin. For a closed
    // outline the loop takes one more step, where the modulo leads from the last point back to the
    // first.
    auto unionOfBands = [](const ObShape& s, bool closed) {
        QRegion r;
        const int n = s.ptCount();
        for (int i = 0; i + 1 < n || (closed && i < n); ++i)
            r += s.lineRegion(s.getPt(i), s.getPt((i + 1) % n), 5);
        return r;
    };
    // A freehand curve of 400 short steps and a small polygon: the exact union.
    std::unique_ptr<ObShape> curve(ObShapeFactory::createShape(ST_CURVE));
    // The y values stay between 420 and 580, so the bands share few rows although there are
    // hundreds of them.
    for (int i = 0; i < 400; ++i) curve->setPt(i, QPointF(100 + 3 * i, 500 + 80 * std::sin(i / 15.0)));
    EXPECT_EQ(curve->getUpdateRegion(5), unionOfBands(*curve, false));
    auto poly = shape(ST_POLYGON, {{10, 10}, {300, 40}, {200, 260}, {20, 200}});
    EXPECT_EQ(poly->getUpdateRegion(5), unionOfBands(*poly, true));

    // 334 segments from the top of the image to the bottom and back, 12 px apart.
    std::unique_ptr<ObShape> zigzag(ObShapeFactory::createShape(ST_POLYGON));
    // The last point has x = 10 + 12 * 333 = 4006. Each image row is crossed by the whole zigzag,
    // so an exact union could need hundreds of spans in each of 3000 rows, close to a million
    // rectangles.
    const int n = 334;
    for (int i = 0; i < n; ++i) zigzag->setPt(i, QPointF(10 + 12 * i, i % 2 ? 2999 : 0));
    const QRegion r = zigzag->getUpdateRegion(5);
    // The limit grows by two rectangles per point and does not depend on the height of the
    // outline: here it is the row constant plus 668.
    EXPECT_LE(r.rectCount(), ObShape::kExactPathRows + 2 * n) << "bounded whatever the segments";
    for (int i = 0; i + 1 < n; ++i) {
        const QPointF a = zigzag->getPt(i), b = zigzag->getPt(i + 1);
        for (double t : {0.1, 0.5, 0.9}) {
            // Points near both ends and in the middle of a segment. For segment 0 and t = 0.5 this
            // is (16, 1499.5), looked up in the region as (16, 1500).
            const QPointF on = a + t * (b - a);
            EXPECT_TRUE(r.contains(QPoint(qRound(on.x()), qRound(on.y())))) << i << " " << t;
            EXPECT_TRUE(zigzag->isMoved(on)) << i << " " << t;
        }
    }
    // Left of the first segment and right of the last, farther than a slab's rows and the margin:
    // nothing.
    EXPECT_FALSE(r.contains(QPoint(10 - 40, 1500)));
    // At this height the last segment is at about x = 4000 and the probe at 4046. On the left the
    // first segment is at x = 16 and the probe at -30, also 46 px away.
    EXPECT_FALSE(r.contains(QPoint(10 + 12 * (n - 1) + 40, 1500)));
}

TEST(AreaShapes, LabelLinesFollowTheShownBits) {
    FakeMeasureHost host;
    ImageSize size(1000, 1000);
    auto r = shape(ST_RECT, {{100, 500}, {300, 600}});
    // Counts label lines by dividing the height of the whole label area by the height of one line,
    // with rounding to absorb fractions. The mask stays set on the shape afterwards, so later
    // checks must set their own.
    auto lines = [&](unsigned mask) {
        r->m_showLabels = mask;
        const QRectF u = r->getLabelUpdateRect();
        return u.isEmpty() ? 0 : static_cast<int>(std::lround(u.height() / r->getLabelRect("x", 0).height()));
    };
    EXPECT_EQ(lines(SL_LENGTH_WIDTH), 2);
    // A rectangle shows length and width together: the length bit alone also gives two lines.
    EXPECT_EQ(lines(SL_LENGTH), 2);
    EXPECT_EQ(lines(SL_LENGTH_WIDTH | SL_AREA), 3);
    EXPECT_EQ(lines(SL_LENGTH_WIDTH | SL_AREA | SL_PERIMETER), 4);
    EXPECT_EQ(lines(SL_AREA), 1);
    EXPECT_EQ(lines(SL_NONE), 0);
    // The area takes line 0, pushing the width up: the label's bottom stays on the root.
    r->m_showLabels = SL_LENGTH_WIDTH | SL_AREA;
    // The root is the middle of the top edge, (200, 500). Lines stack upwards from it, so more
    // lines must not move the bottom edge.
    EXPECT_NEAR(r->getLabelUpdateRect().bottom(), 500, 1.0);

    struct Case {
        eShapeType type;
        std::initializer_list<QPointF> pts;
        int lines;
    } cases[] = {
        {ST_ELLIPSE, {{100, 500}, {300, 600}}, 2},
        {ST_POLYGON, {{100, 500}, {300, 600}, {100, 600}}, 2},
        {ST_CURVE, {{100, 500}, {300, 600}}, 1},
        {ST_POINT, {{100, 500}}, 1},
        {ST_TEXT, {{100, 500}, {300, 600}}, 0},
        {ST_POLYGON, {{100, 500}}, 0},
        {ST_ELLIPSE, {{100, 500}}, 0},
    };
    // The shapes are new, so these counts come from the bits a shape starts with. Polygons and
    // ellipses of one point have nothing to measure and show no label.
    for (const Case& c : cases) {
        auto s = shape(c.type, c.pts);
        const QRectF u = s->getLabelUpdateRect();
        const int n =
            u.isEmpty() ? 0 : static_cast<int>(std::lround(u.height() / s->getLabelRect("x", 0).height()));
        EXPECT_EQ(n, c.lines) << c.type;
    }
}

TEST(AreaShapes, TextIsElidedToItsBoxAndEmptyTextPaintsNothing) {
    FakeMeasureHost host;
    ImageSize size(400, 100);
    // Selection is turned off so that the ink found comes from the shape's own content.
    auto paint = [](ObShape& s) {
        QImage img(400, 100, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        s.m_bSelected = false;
        s.paintShape(p);
        return img;
    };
    // Finds the leftmost and rightmost columns that are not white. A blank image leaves the start
    // values, first = width and last = -1, and callers read last = -1 as no ink.
    auto inkColumns = [](const QImage& img, int* first, int* last) {
        *first = img.width();
        *last = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixel(x, y) != qRgb(255, 255, 255)) {
                    *first = std::min(*first, x);
                    *last = std::max(*last, x);
                }
    };
    auto text = shape(ST_TEXT, {{150, 10}, {250, 90}});
    text->setText(QString(60, QLatin1Char('W')));
    int first = 0, last = 0;
    inkColumns(paint(*text), &first, &last);
    // This must stop the test: with a blank image, first = 400 and last = -1 would pass both
    // limits below.
    ASSERT_GE(last, 0) << "nothing painted";
    // The box spans x = 150 to 250, with one pixel of slack on each side.
    EXPECT_GE(first, 149);
    EXPECT_LE(last, 251);

    text->setText(QString());
    inkColumns(paint(*text), &first, &last);
    EXPECT_EQ(last, -1);

    // A copy keeps the text.
    text->setText("abc");
    std::unique_ptr<ObShape> copy(ObShapeFactory::copyShape(text.get()));
    EXPECT_EQ(copy->getText(), "abc");
}

TEST(AreaShapes, DrawnWithTheMouse) {
    FakeMeasureHost host;
    // The host's reply when the text tool asks for its content; it comes back as the text of the
    // third shape.
    host.textAnswer = "note";
    ImageSize size(400, 300);
    ObMeasureManager m;
    auto press = [&](Qt::MouseButton b, QPointF p) {
        QMouseEvent e(QEvent::MouseButtonPress, p, b, b, Qt::NoModifier);
        m.mousePress(&e, p);
    };
    auto release = [&](QPointF p) {
        // On release the left button is the one that changed and no button is held any more, hence
        // the two different values.
        QMouseEvent e(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        m.mouseRelease(&e, p);
    };
    const QPointF a(10, 20), b(110, 90), c(60, 150);
    struct Case {
        eMMode mode;
        eShapeType type;
        // The gesture that completes one shape. The lambdas capture the manager and the points by
        // reference and run later, inside the loop, once the mode is set.
        std::function<void()> draw;
        QList<QPointF> pts;
    } cases[] = {
        {MM_RECT,
         ST_RECT,
         [&] { press(Qt::LeftButton, a), m.mouseMove(b), press(Qt::LeftButton, b); },
         {a, b}},
        {MM_ELLIPSE, ST_ELLIPSE, [&] { press(Qt::LeftButton, a), press(Qt::LeftButton, b); }, {a, b}},
        {MM_TEXT, ST_TEXT, [&] { press(Qt::LeftButton, a), press(Qt::LeftButton, b); }, {a, b}},
        {MM_POINT, ST_POINT, [&] { press(Qt::LeftButton, a), release(a); }, {a}},
        // A curve follows the pointer while the button is down.
        {MM_CURVE,
         ST_CURVE,
         [&] { press(Qt::LeftButton, a), m.mouseMove(b), m.mouseMove(c), release(c); },
         {a, b, c}},
        // A polygon takes a point per press; the right click drops the point that followed the pointer.
        {MM_POLYGON,
         ST_POLYGON,
         [&] {
             press(Qt::LeftButton, a), press(Qt::LeftButton, b), press(Qt::LeftButton, c);
             m.mouseMove(QPointF(200, 200)), press(Qt::RightButton, QPointF(200, 200));
         },
         {a, b, c}},
    };
    for (const Case& k : cases) {
        m.setMeasureMode(k.mode);
        // The shapes pile up in one manager, so each case checks for growth by one and then looks
        // at the last entry.
        const int before = m.getShapeListRef().size();
        k.draw();
        ASSERT_EQ(m.getShapeListRef().size(), before + 1) << k.mode;
        const ObShape* s = m.getShapeListRef().last();
        EXPECT_EQ(s->type(), k.type);
        // An exact match also shows that following the pointer leaves no extra points: the
        // rectangle's move to b before the second press still gives two points, and the polygon
        // does not keep (200, 200).
        EXPECT_EQ(s->pts(), k.pts) << k.mode;
        EXPECT_EQ(m.drawingState(), 0) << k.mode;
    }
    // Index 2 is the text case, so this depends on the order of the table above.
    EXPECT_EQ(m.getShapeListRef().at(2)->getText(), "note");
    // Every kind undoes away.
    while (m.undoStack()->canUndo()) m.undoStack()->undo();
    EXPECT_TRUE(m.getShapeListRef().isEmpty());
}
