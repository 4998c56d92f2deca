// ObAuxRect: handle search, drag steps and their limits, focus and drawing rules.
#include "shell/views/obauxrect.h"
#include "shell/views/obpresentwidget.h"

#include <QPainter>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Drives ObAuxRect directly, without a window or real mouse events, by feeding it points and
// checking the handle, rectangle, signals or painted pixels that come back. A drag runs in a fixed
// order: hasFocus picks the handle under the point, mousePress starts the drag, mouseMove applies
// steps and mouseRelease ends it. Scale and image limits are static members shared by the
// rectangles, so the fixture sets them again before each test. The drawing tests paint into a
// QImage and inspect its pixels. This rectangle includes both corner points, so its edges lie at x
// 100 and 300, y 100 and 200.
const QRect kRect(QPoint(100, 100), QPoint(300, 200));

class AuxRect : public ::testing::Test {
protected:
    // The drag table leaves its own scale in the static member, so resetting here keeps the tests
    // independent of their order. The limits explain the table's numbers: with a width of 1000 the
    // right edge may reach 995 but not 996.
    void SetUp() override {
        ObAuxRect::m_fScale = 1.0;
        ObAuxRect::m_iMaxW = 1000;
        ObAuxRect::m_iMaxH = 800;
    }
};

TEST_F(AuxRect, HandleUnderAPoint) {
    ObAuxRect wb("wb", Qt::red, AUX_WB, nullptr);
    ObAuxRect focus("focus", Qt::red, AUX_FOCUS, nullptr);
    // The same point is asked of two kinds: a white-balance rectangle can be resized, the focus
    // one only moved. For the latter a point near an edge gives no handle at all, not even
    // POS_INSIDE.
    struct Case {
        QPointF p;
        ePOS resizable, moveOnly;
    };
    // The reach of an edge is just under 5 pixels at scale 1: x 96 is 4 from the left edge and
    // hits, x 95 is 5 away and misses. Where two edges are in reach the corner wins, as at (101,
    // 101).
    const Case cases[] = {
        {{102, 150}, POS_LEFT, POS_NONE},
        {{200, 101}, POS_TOP, POS_NONE},
        {{200, 150}, POS_INSIDE, POS_INSIDE},
        {{96, 150}, POS_LEFT, POS_NONE},
        {{95, 150}, POS_NONE, POS_NONE},
        {{101, 101}, POS_TOPLEFT, POS_NONE},
        {{299, 101}, POS_TOPRIGHT, POS_NONE},
        {{101, 199}, POS_BOTTOMLEFT, POS_NONE},
        {{304.9, 204.9}, POS_BOTTOMRIGHT, POS_NONE},
        {{298, 150}, POS_RIGHT, POS_NONE},
        {{200, 203}, POS_BOTTOM, POS_NONE},
        {{150, 120}, POS_INSIDE, POS_INSIDE},
        {{100, 150}, POS_LEFT, POS_NONE},
        {{500, 500}, POS_NONE, POS_NONE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wb.getPosType(c.p, kRect), c.resizable) << c.p.x() << "," << c.p.y();
        EXPECT_EQ(focus.getPosType(c.p, kRect), c.moveOnly) << c.p.x() << "," << c.p.y();
    }
}

// One drag: grab at a point, move to another, at a scale; the rectangle after it (null: refused).
struct Drag {
    const char* name;
    QRect start;
    // The grab point also chooses the handle, so it decides whether the case moves or resizes the
    // rectangle.
    QPointF grab, to;
    double scale;
    QRect result;
};

TEST_F(AuxRect, DragStepsAndTheirLimits) {
    // Limits come in pairs one pixel apart. At scale 0.5 a top of 30 moved by -5 gives 25 and is
    // accepted, while -6 gives 24 and is refused; at scale 2 the top may go up to 10. Fractions
    // differ by handle: a move by 10.5 rounds to 11, but a corner dragged to 50.9 lands on 50.
    const Drag cases[] = {
        {"too narrow", kRect, {300, 200}, {110, 190}, 1.0, QRect()},
        {"bottom-right", kRect, {300, 200}, {400, 300}, 1.0, QRect(QPoint(100, 100), QPoint(400, 300))},
        {"left margin refused", QRect(QPoint(6, 100), QPoint(106, 200)), {50, 150}, {47, 150}, 1.0, QRect()},
        {"left margin reached",
         QRect(QPoint(6, 100), QPoint(106, 200)),
         {50, 150},
         {49, 150},
         1.0,
         QRect(QPoint(5, 100), QPoint(105, 200))},
        {"top at scale 0.5 refused",
         QRect(QPoint(100, 30), QPoint(200, 130)),
         {150, 80},
         {150, 74},
         0.5,
         QRect()},
        {"top at scale 0.5 reached",
         QRect(QPoint(100, 30), QPoint(200, 130)),
         {150, 80},
         {150, 75},
         0.5,
         QRect(QPoint(100, 25), QPoint(200, 125))},
        {"top at scale 2 reached",
         QRect(QPoint(100, 15), QPoint(200, 115)),
         {150, 80},
         {150, 75},
         2.0,
         QRect(QPoint(100, 10), QPoint(200, 110))},
        {"top at scale 2 refused",
         QRect(QPoint(100, 15), QPoint(200, 115)),
         {150, 80},
         {150, 74},
         2.0,
         QRect()},
        {"right margin", kRect, {300, 150}, {996, 150}, 1.0, QRect()},
        {"right margin reached",
         kRect,
         {300, 150},
         {995, 150},
         1.0,
         QRect(QPoint(100, 100), QPoint(995, 200))},
        {"bottom margin", kRect, {200, 200}, {200, 796}, 1.0, QRect()},
        {"rounded move", kRect, {200, 150}, {210.5, 150.4}, 1.0, QRect(QPoint(111, 100), QPoint(311, 200))},
        {"top-left truncates", kRect, {100, 100}, {50.9, 60.9}, 1.0, QRect(QPoint(50, 60), QPoint(300, 200))},
    };
    for (const Drag& c : cases) {
        ObAuxRect::m_fScale = c.scale;
        ObAuxRect r("r", Qt::red, AUX_AE, nullptr);
        r.setAuxRect(c.start);
        r.setHidden(false);
        // Attached after setAuxRect, so the count covers the drag alone.
        QSignalSpy changed(&r, &ObAuxRect::sizeChanged);
        // Needed before mousePress, as this call records the handle that the drag then uses.
        ASSERT_TRUE(r.hasFocus(c.grab)) << c.name;
        r.mousePress(c.grab);
        r.mouseMove(c.to);
        // A default QRect is null, which marks a refused step: the rectangle must stay as it was
        // and no signal may be sent.
        if (c.result.isNull()) {
            EXPECT_EQ(r.getAuxRect(), c.start) << c.name;
            EXPECT_EQ(changed.count(), 0) << c.name;
        } else {
            EXPECT_EQ(r.getAuxRect(), c.result) << c.name;
            ASSERT_EQ(changed.count(), 1) << c.name;
            EXPECT_EQ(changed.at(0).at(0).toRect(), c.result) << c.name;
        }
    }
}

// The second step is measured from 47, not from the grab point: 46 - 47 is -1, so the left edge
// goes from 6 to 5. Measured from 50 it would be -4, giving 2, and would be refused as well.
TEST_F(AuxRect, RefusedStepStillAdvancesThePointer) {
    ObAuxRect r("r", Qt::red, AUX_ROI, nullptr);
    r.setAuxRect(QRect(QPoint(6, 100), QPoint(106, 200)));
    r.setHidden(false);
    ASSERT_TRUE(r.hasFocus(QPointF(50, 150)));
    r.mousePress(QPointF(50, 150));
    r.mouseMove(QPointF(47, 150)); // L would be 3
    EXPECT_EQ(r.getAuxRect().left(), 6);
    r.mouseMove(QPointF(46, 150)); // one more pixel from where the pointer is now
    EXPECT_EQ(r.getAuxRect().left(), 5);
    QSignalSpy fini(&r, &ObAuxRect::sizeChangedFini);
    r.mouseRelease();
    ASSERT_EQ(fini.count(), 1);
    EXPECT_EQ(fini.at(0).at(0).toRect(), QRect(QPoint(5, 100), QPoint(105, 200)));
    EXPECT_EQ(fini.at(0).at(1).value<eAuxRectType>(), AUX_ROI);
    // Release clears the handle, which is why the move that follows has no effect.
    EXPECT_EQ(r.dragHandle(), POS_NONE);
    r.mouseMove(QPointF(300, 300)); // no handle: nothing moves
    EXPECT_EQ(r.getAuxRect().left(), 5);
}

TEST_F(AuxRect, HiddenRectangleNeverTakesFocus) {
    ObAuxRect r("r", Qt::red, AUX_WB, nullptr);
    r.setAuxRect(kRect);
    // No setHidden call has been made yet: a new rectangle starts hidden.
    EXPECT_FALSE(r.hasFocus(QPointF(200, 150)));
    EXPECT_EQ(r.dragHandle(), POS_INSIDE); // recorded all the same
    EXPECT_EQ(r.mouseHover(QPointF(200, 150)), POS_NONE);
    r.setHidden(false);
    EXPECT_TRUE(r.hasFocus(QPointF(200, 150)));
    EXPECT_EQ(r.mouseHover(QPointF(102, 150)), POS_LEFT);
}

// The background must be an opaque value such as qRgb gives, since pixel() on an RGB32 image
// returns alpha 255.
int changedPixels(const QImage& img, QRgb background) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) != background;
    return n;
}

TEST_F(AuxRect, NarrowRectangleIsNotDrawn) {
    // The two widths straddle the limit: 10 draws nothing, 11 is the first that does.
    for (int width : {10, 11}) {
        ObAuxRect r("label", Qt::red, AUX_WB, nullptr);
        r.setAuxRect(QRect(50, 60, width, 40));
        r.setHidden(false);
        QImage img(200, 200, QImage::Format_RGB32);
        img.fill(Qt::white);
        {
            // The inner scope ends the painter before the image is read.
            QPainter p(&img);
            r.paint(p, QPoint(0, 0));
        }
        if (width == 10)
            EXPECT_EQ(changedPixels(img, qRgb(255, 255, 255)), 0);
        else
            EXPECT_GT(changedPixels(img, qRgb(255, 255, 255)), 0);
    }
}

// Exposure, white-balance and black-balance rectangles start at the same place: their labels do not
// cover one another there.
TEST_F(AuxRect, LabelsOfRectanglesAtOnePlaceStayApart) {
    const QRect at(QPoint(150, 150), QPoint(350, 250));
    // Paints one rectangle alone and returns a one-bit mask of its label, so that masks of
    // different types can be compared pixel by pixel.
    auto labelPixels = [&](eAuxRectType type) {
        ObAuxRect r(type == AUX_AE   ? "Auto Exposure"
                    : type == AUX_WB ? "White Balance"
                                     : "Black Balance",
                    Qt::red, type, nullptr);
        r.setAuxRect(at);
        r.setHidden(false);
        QImage img(500, 400, QImage::Format_RGB32);
        img.fill(Qt::white);
        {
            QPainter p(&img);
            r.paint(p, QPoint(0, 0));
        }
        // The pixels drawn away from the outline and its handles: the label's.
        QImage label(img.size(), QImage::Format_Mono);
        label.fill(0);
        // Masks out a band reaching 8 pixels to either side of the outline, x 142 to 358 on the
        // outer side and 158 to 342 on the inner. Label pixels inside that band are not counted.
        const QRect outline = at.adjusted(-8, -8, 8, 8), inside = at.adjusted(8, 8, -8, -8);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixel(x, y) != qRgb(255, 255, 255) &&
                    (!outline.contains(x, y) || inside.contains(x, y)))
                    label.setPixel(x, y, 1);
        return label;
    };
    const QImage ae = labelPixels(AUX_AE), wb = labelPixels(AUX_WB), bb = labelPixels(AUX_BB);
    int overlap = 0, drawn[3] = {};
    for (int y = 0; y < ae.height(); ++y)
        for (int x = 0; x < ae.width(); ++x) {
            const int a = ae.pixelIndex(x, y), w = wb.pixelIndex(x, y), b = bb.pixelIndex(x, y);
            drawn[0] += a, drawn[1] += w, drawn[2] += b;
            // A pixel shared by all three labels still counts once.
            overlap += (a && w) || (a && b) || (w && b);
        }
    // Without this check, labels that were never drawn would pass the overlap test.
    for (int n : drawn) EXPECT_GT(n, 20) << "a label was not drawn";
    EXPECT_EQ(overlap, 0);
}

TEST_F(AuxRect, HandlesContrastWithThePictureUnderThem) {
    for (QColor picture : {QColor(Qt::white), QColor(Qt::black)}) {
        ObPresentWidget canvas(true);
        QImage image(400, 300, QImage::Format_RGB888);
        image.fill(picture);
        canvas.present(image);
        ObAuxRect* r = canvas.auxRect(AUX_WB);
        r->setAuxRect(QRect(QPoint(100, 100), QPoint(200, 180)));
        r->setHidden(false);
        QImage target(400, 300, QImage::Format_RGB32);
        // Grey differs from both pictures, so the expected handle colour can only follow from the
        // image presented to the canvas, not from what lies under the painter.
        target.fill(Qt::gray);
        {
            QPainter p(&target);
            r->paint(p, QPoint(0, 0));
        }
        // The top-left handle is a 10 x 10 square around (100, 100): its left side is column 95.
        const int expect = 255 - picture.lightness();
        EXPECT_EQ(target.pixelColor(95, 102), QColor(expect, expect, expect)) << picture.name().toStdString();
    }
}

} // namespace
