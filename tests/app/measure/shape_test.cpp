// The shape base: defaults, handle squares, bands around segments, clamped moves, flips, label hit
// tests, label texts and table rows in each unit.
#include "measure/obcalibshapes.h"
#include "measure/oblineshapes.h"
#include "measure/obmeasureutils.h"
#include "measure/obshapefactory.h"
#include "measuretestsupport.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The base alone: every quantity unmeasured, no region of its own.
class BareShape : public ObShape {
public:
    BareShape() : ObShape(ST_RECT) {}
    QRegion getUpdateRegion(int) const override { return QRegion(); }
    void paintShapePrivate(QPainter&) const override {}
};

// A shape with two lengths, an area and an angle, for the label and table conversions.
class TwoLengths : public BareShape {
public:
    double getLength() const override { return 10; }
    double getLength2() const override { return 20; }
    double getArea() const override { return 100; }
    double getAngle() const override { return 45; }
    QPointF getPosition() const override { return QPointF(12, 34); }
};

} // namespace

TEST(ShapeBase, StartsVisibleUnlockedSelectedAndUnmeasured) {
    FakeMeasureHost host;
    BareShape s;
    EXPECT_TRUE(s.m_bVisible);
    EXPECT_FALSE(s.m_bLocked);
    EXPECT_TRUE(s.m_bSelected);
    EXPECT_TRUE(s.m_name.isNull());
    EXPECT_EQ(s.m_availLabels, 0u);
    EXPECT_EQ(s.getDrawRect(), QRectF(0, 0, 0, 0));
    EXPECT_EQ(s.getCenterPt(), QPointF(0, 0));
    EXPECT_EQ(s.getPt(0), QPointF(0, 0));
    EXPECT_EQ(s.getPt(-1), QPointF(0, 0));
    for (double v : {s.getLength(), s.getWidth(), s.getAngle(), s.getDiameter(), s.getPerimeter(),
                     s.getArea(), s.getLength2(), s.getDistance()})
        EXPECT_EQ(v, -1);

    tagShapeItem item;
    item.length = "kept";
    s.getInfo(3, &item);
    EXPECT_EQ(item.index, 3);
    EXPECT_EQ(item.length, "kept"); // no length: the field keeps what it had
    EXPECT_EQ(item.area, -1);

    // setPt: replace below the count, append at it, ignore the rest.
    s.setPt(1, QPointF(5, 5));
    s.setPt(-1, QPointF(5, 5));
    EXPECT_EQ(s.ptCount(), 0);
    s.setPt(0, QPointF(1, 2));
    s.setPt(1, QPointF(3, 4));
    s.setPt(0, QPointF(7, 8));
    EXPECT_EQ(s.pts(), (QList<QPointF>{QPointF(7, 8), QPointF(3, 4)}));
}

TEST(ShapeBase, HandleSquareFollowsTheZoom) {
    FakeMeasureHost host;
    BareShape s;
    struct Case {
        bool view;
        double scale;
        double side;
    } cases[] = {{false, 2, 8}, {true, 1, 8}, {true, 2, 4}, {true, 4, 2}, {true, 0.5, 16}, {true, 0.1, 80}};
    for (const Case& c : cases) {
        host.view = c.view;
        host.scale = c.scale;
        const QRectF r = s.handleRect(QPointF(50, 60));
        EXPECT_EQ(r, QRectF(50 - c.side / 2, 60 - c.side / 2, c.side, c.side)) << c.scale;
    }
}

TEST(ShapeBase, BandAroundASegment) {
    FakeMeasureHost host;
    BareShape s;
    struct Case {
        QPointF a, b;
        QPoint in[3];
        QPoint out[2];
    } cases[] = {
        // vertical, either direction: m on each side and beyond each end
        {{10, 10}, {10, 50}, {{6, 6}, {13, 53}, {10, 30}}, {{15, 30}, {10, 55}}},
        {{10, 50}, {10, 10}, {{6, 6}, {13, 53}, {10, 30}}, {{5, 30}, {10, 4}}},
        // horizontal
        {{50, 20}, {10, 20}, {{6, 16}, {53, 23}, {30, 20}}, {{30, 25}, {55, 20}}},
        // degenerate: a square of side 2m around the point
        {{30, 30}, {30, 30}, {{26, 26}, {33, 33}, {30, 30}}, {{34, 30}, {30, 25}}},
        // diagonal: m across the segment and m beyond its ends
        {{0, 0}, {40, 40}, {{20, 20}, {22, 18}, {42, 42}}, {{20, 28}, {46, 46}}},
    };
    for (const Case& c : cases) {
        const QRegion r = s.lineRegion(c.a, c.b, 4);
        for (const QPoint& p : c.in) EXPECT_TRUE(r.contains(p)) << p.x() << "," << p.y();
        for (const QPoint& p : c.out) EXPECT_FALSE(r.contains(p)) << p.x() << "," << p.y();
    }
    // The degenerate band is exactly 2m square.
    EXPECT_EQ(s.lineRegion(QPointF(30, 30), QPointF(30, 30), 4).boundingRect(), QRect(26, 26, 8, 8));
}

// Regions are made only where they can matter, inside the image: an outline reaching far beyond it (a
// circle through nearly collinear points, a stored block's stray coordinates) gives a region of as many
// rows as the image has, however far it reaches, and the same pixels inside the image.
TEST(ShapeBase, OutlinesFarBeyondTheImageMakeRegionsOnlyInsideIt) {
    FakeMeasureHost host;
    ImageSize size(640, 480);
    const int rowsNear = 480 + 4 * 5;
    BareShape s;
    const QRegion band = s.lineRegion(QPointF(-2e5, -2e5), QPointF(2e5, 2e5), 4);
    EXPECT_LE(band.rectCount(), 2 * rowsNear);
    for (const QPoint& p : {QPoint(0, 0), QPoint(100, 102), QPoint(479, 479)}) EXPECT_TRUE(band.contains(p));
    EXPECT_FALSE(band.contains(QPoint(100, 110)));

    struct Case {
        eShapeType type;
        QPointF pts[3];
        QPoint onRim;
    } cases[] = {
        // radius about 51200 px: the rim's top passes (320, 239)
        {ST_3PTCIRCLE, {{0, 240}, {320, 239}, {640, 240}}, {320, 239}},
        // an ellipse 200000 px wide whose top passes (320, 100)
        {ST_ELLIPSE, {{320 - 1e5, 100}, {320 + 1e5, 100 + 2e5}, {}}, {320, 100}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<ObShape> shape(ObShapeFactory::createShape(c.type));
        for (int i = 0; i < (c.type == ST_ELLIPSE ? 2 : 3); ++i) shape->setPt(i, c.pts[i]);
        const QRegion r = shape->getUpdateRegion(5);
        EXPECT_LE(r.rectCount(), 2 * rowsNear) << c.type;
        EXPECT_TRUE(r.contains(c.onRim)) << c.type;
        EXPECT_FALSE(r.contains(c.onRim + QPoint(0, 30))) << c.type;
    }
}

TEST(ShapeBase, MovesStayInsideTheImage) {
    FakeMeasureHost host;
    ImageSize size(200, 100);
    struct Case {
        QPointF p0, p1, d, e0, e1;
    } cases[] = {
        {{10, 10}, {50, 30}, {5, 5}, {15, 15}, {55, 35}},
        {{10, 10}, {50, 30}, {-20, -20}, {0, 0}, {40, 20}},      // stops at 0
        {{10, 10}, {50, 30}, {500, 500}, {160, 80}, {200, 100}}, // flush with the far edges
        {{0, 0}, {300, 50}, {-5, 0}, {-100, 0}, {200, 50}},      // larger than the image: flush right wins
    };
    for (const Case& c : cases) {
        ObArbLine l;
        l.setPt(0, c.p0);
        l.setPt(1, c.p1);
        l.moveDiff(c.d);
        EXPECT_EQ(l.getPt(0), c.e0);
        EXPECT_EQ(l.getPt(1), c.e1);
    }
}

TEST(ShapeBase, MovePushesTheLabelBackInside) {
    FakeMeasureHost host;
    ImageSize size(200, 100);
    ObArbLine l;
    l.setPt(0, QPointF(10, 5));
    l.setPt(1, QPointF(60, 5)); // the length label sits above y = 5: outside the image
    l.moveDiff(QPointF(0, 0));
    const QRectF r = l.getLabelUpdateRect();
    EXPECT_GE(r.top(), 0);
    EXPECT_GT(l.m_labelOffset.y(), 0);
}

// A mirrored image maps column x to W - 1 - x at every width (also even ones).
TEST(ShapeBase, FlipsMirrorAboutTheImageCentre) {
    FakeMeasureHost host;
    struct Case {
        double w;
        double x, mirrored;
    } cases[] = {{100, 0, 99}, {100, 99, 0}, {100, 98, 1}, {101, 0, 100}, {101, 50, 50}};
    for (const Case& c : cases) {
        ImageSize size(c.w, c.w);
        ObArbLine l;
        l.setPt(0, QPointF(c.x, 7));
        l.setPt(1, QPointF(c.x, 30));
        const double len = l.getLength();
        l.hFlip();
        EXPECT_EQ(l.getPt(0), QPointF(c.mirrored, 7)) << c.w << " " << c.x;
        l.vFlip();
        EXPECT_EQ(l.getPt(0), QPointF(c.mirrored, c.w - 1 - 7));
        EXPECT_DOUBLE_EQ(l.getLength(), len);
    }
}

TEST(ShapeBase, LabelEdgePixelsDoNotHit) {
    FakeMeasureHost host;
    ImageSize size(1000, 1000);
    ObArbLine l;
    l.setPt(0, QPointF(100, 500));
    l.setPt(1, QPointF(300, 500));
    const QRectF r = l.getLabelUpdateRect();
    ASSERT_FALSE(r.isEmpty());
    const QPointF c = r.center();
    EXPECT_TRUE(l.isLabelMoved(c));
    EXPECT_FALSE(l.isLabelMoved(QPointF(r.left(), c.y())));
    EXPECT_FALSE(l.isLabelMoved(QPointF(r.left() + r.width(), c.y())));
    EXPECT_FALSE(l.isLabelMoved(QPointF(c.x(), r.top())));
    EXPECT_FALSE(l.isLabelMoved(QPointF(c.x(), r.top() + r.height())));
    EXPECT_TRUE(l.isLabelMoved(QPointF(r.left() + 1, r.top() + 1)));
    l.m_bLocked = true;
    EXPECT_FALSE(l.isLabelMoved(c));
}

TEST(ShapeBase, LabelTextsInEachUnit) {
    FakeMeasureHost host;
    TwoLengths s;
    // No resolution: pixels.
    EXPECT_EQ(s.getLabelText(LB_LENGTH, 0), "Length:10.00px ");
    EXPECT_EQ(s.getLabelText(LB_LENGTH, 2), "Length2:20.00px ");
    EXPECT_EQ(s.getLabelText(LB_AREA, 0), QString::fromUtf8("Area:100.00px² "));
    EXPECT_EQ(s.getLabelText(LB_ANGLE, 0), QString::fromUtf8("Angle:45.00° "));
    EXPECT_EQ(s.getLabelText(LB_POSITION, 0), "(12.00,34.00)px ");

    // 2000 pixels per metre: 0.5 mm per pixel.
    host.resolution = 2000;
    struct Case {
        eUnit unit;
        const char* length;
        const char* area;
    } cases[] = {
        {UNIT_MM, "Length:5.00mm ", "Area:25.00mm² "},          {UNIT_CM, "Length:0.50cm ", "Area:0.25cm² "},
        {UNIT_UM, "Length:5000.00µm ", "Area:25000000.00µm² "}, {UNIT_M, "Length:0.01m ", "Area:0.00m² "},
        {UNIT_PX, "Length:10.00px ", "Area:100.00px² "},
    };
    for (const Case& c : cases) {
        host.unit = c.unit;
        EXPECT_EQ(s.getLabelText(LB_LENGTH, 0), QString::fromUtf8(c.length));
        EXPECT_EQ(s.getLabelText(LB_AREA, 0), QString::fromUtf8(c.area));
        EXPECT_EQ(s.getLabelText(LB_ANGLE, 0), QString::fromUtf8("Angle:45.00° ")); // never converted
    }
}

TEST(ShapeBase, TableRowScalesLengthsAndAreas) {
    FakeMeasureHost host;
    host.resolution = 2000;
    host.unit = UNIT_MM;
    TwoLengths s;
    s.setPt(0, QPointF(10, 20));
    s.setPt(1, QPointF(30, 60));
    tagShapeItem item;
    s.getInfo(0, &item);
    // One number per cell: the first length, the second as the distance; two decimals as every value.
    EXPECT_EQ(item.length, "5.00");
    EXPECT_DOUBLE_EQ(item.distance, 10);
    EXPECT_EQ(item.center, QPointF(10, 20)); // (20, 40) px
    EXPECT_DOUBLE_EQ(item.area, 25);
    EXPECT_DOUBLE_EQ(item.angle, 45);
    EXPECT_DOUBLE_EQ(item.diameter, -0.5); // unmeasured: -r
    EXPECT_DOUBLE_EQ(item.perimeter, -0.5);

    ObArbLine l;
    l.setPt(0, QPointF(0, 0));
    l.setPt(1, QPointF(30, 40));
    l.getInfo(1, &item);
    EXPECT_EQ(item.length, "25.00"); // 50 px
    host.resolution = 0;
    l.getInfo(1, &item);
    EXPECT_EQ(item.length, "50.00");
}

TEST(ShapeBase, PenFollowsWidthStyleAndZoom) {
    FakeMeasureHost host;
    BareShape s;
    s.m_lineColor = Qt::green;
    EXPECT_EQ(s.getPen().widthF(), 0.0);
    host.view = true;
    host.scale = 2;
    EXPECT_EQ(s.getPen().widthF(), 0.5);
    s.m_width = 3;
    EXPECT_EQ(s.getPen().widthF(), 3.0);
    EXPECT_EQ(s.getPen().color(), QColor(Qt::green));
    const Qt::PenStyle styles[] = {Qt::SolidLine,   Qt::DashLine,       Qt::DotLine,
                                   Qt::DashDotLine, Qt::DashDotDotLine, Qt::SolidLine};
    for (int i = 0; i < 6; ++i) {
        s.m_style = ePenStyle(i);
        EXPECT_EQ(s.getPen().style(), styles[i]) << i;
    }
}

TEST(ShapeBase, HiddenShapesAreNotPaintedLockedOnesShowNoFrame) {
    FakeMeasureHost host;
    ImageSize size(100, 100);
    auto render = [](ObShape& s) {
        QImage img(100, 100, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        s.paintShape(p);
        p.end();
        int blue = 0, red = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                const QColor c = img.pixelColor(x, y);
                if (c == QColor(Qt::blue)) ++blue;
                if (c.red() > 200 && c.green() < 80 && c.blue() < 80) ++red;
            }
        return std::make_pair(red, blue);
    };
    ObArbLine l;
    l.m_lineColor = Qt::red;
    l.m_width = 3;
    l.m_showLabels = 0;
    l.setPt(0, QPointF(20, 50));
    l.setPt(1, QPointF(80, 50));
    auto [red, blue] = render(l);
    EXPECT_GT(red, 0);
    EXPECT_GT(blue, 0); // the handle squares of the selection frame
    l.m_bLocked = true;
    std::tie(red, blue) = render(l);
    EXPECT_GT(red, 0);
    EXPECT_EQ(blue, 0);
    l.m_bVisible = false;
    std::tie(red, blue) = render(l);
    EXPECT_EQ(red, 0);
}

TEST(MeasureUnits, RatiosTextsAndCodes) {
    EXPECT_DOUBLE_EQ(px2UnitRatio(2000, UNIT_MM), 0.5);
    EXPECT_DOUBLE_EQ(px2UnitRatio(2000, UNIT_NM), 5e5);
    EXPECT_DOUBLE_EQ(px2UnitRatio(2000, UNIT_INCH), 1 / 50.8);
    EXPECT_DOUBLE_EQ(px2UnitRatio(2000, UNIT_PX), 1);
    EXPECT_DOUBLE_EQ(px2UnitRatio(0, UNIT_MM), 1); // no calibration: no division by zero
    EXPECT_EQ(getUnitStr(UNIT_UM), QString::fromUtf8("µm"));
    EXPECT_EQ(getUnitStr(eUnit(9)), "px");
    EXPECT_EQ(typeToShortString(ST_ARROW), "Ao");
    EXPECT_EQ(typeToShortString(ST_CROSSVLINE), "L");
    EXPECT_EQ(typeToShortString(ST_CALIBRATION), "");
    EXPECT_EQ(typeToShortString(eShapeType(27)), "");
}
