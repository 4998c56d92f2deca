// Clicks on a canvas whose screen has a device pixel ratio other than 1 (QT_SCALE_FACTOR; ctest runs
// this program once per ratio): a click on the screen pixel that shows an image pixel records that
// pixel, at 100 % and 200 %. The pointer arrives as the window system delivers it, in screen pixels
// of the window, which Qt turns into fractional positions.
#include "measure/obmeasuremanager.h"
#include "measure/obshape.h"
#include "shell/views/obpresentwidget.h"
#include "tests/app/support/waitms.h"
#include "viewtestsupport.h"

#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// Presses and releases the left button on screen pixel native of the window, as the window system
// reports a click there; each click long after the last, so that none makes a double click.
void clickScreenPixel(QWidget* top, QPointF native) {
    static int stamp = 0;
    QWindow* w = top->windowHandle();
    const QPointF local = native / w->devicePixelRatio();
    const QPointF global = local + QPointF(w->mapToGlobal(QPoint(0, 0)));
    qt_handleMouseEvent(w, local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress,
                        Qt::NoModifier, stamp += 10000);
    qt_handleMouseEvent(w, local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease,
                        Qt::NoModifier, stamp += 10000);
}

} // namespace

TEST(CanvasAtDensity, ClicksRecordTheImagePixelsUnderThePointer) {
    FakeHost host;
    QWidget top;
    auto* canvas = new ObPresentWidget(false, &top);
    top.resize(860, 660);
    top.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top, testsupport::waitMs(30000)));
    const double dpr = top.windowHandle()->devicePixelRatio();
    std::printf("device pixel ratio %.6f\n", dpr);
    const int hw = (801 - 1) / 2, hh = (601 - 1) / 2;
    // The canvas's place in the window puts its centre on a screen pixel's corner within a third of a
    // pixel, so that a click on the nearest screen pixel is never half-way between two image pixels.
    QPoint place(0, 0);
    double best = 1;
    for (int x = 0; x < 40; ++x) {
        const double v = (x + hw) * dpr, d = std::fabs(v - std::round(v));
        if (d < best) best = d, place = QPoint(x, x);
    }
    ASSERT_LT(best, 1.0 / 3) << "no place for the canvas at ratio " << dpr;
    for (int y = 0; y < 40; ++y) {
        const double v = (y + hh) * dpr;
        if (std::fabs(v - std::round(v)) < 1.0 / 3) {
            place.setY(y);
            break;
        }
    }
    canvas->setGeometry(QRect(place, QSize(801, 601)));

    QImage image(1200, 900, QImage::Format_RGB888);
    image.fill(Qt::gray);
    canvas->present(image);
    canvas->resetMManager();
    const QPoint origin = canvas->getOrigin();
    ObMeasureManager* m = canvas->getMManager();

    // Lines of known lengths and angles, as offsets from the centre at 100 % (halved at 200 %, so that
    // they stay in view), among them a 400 pixel line and one at 45 degrees; the corners reach well out
    // from the centre, where a rounding of the position grows with the zoom.
    const std::vector<std::pair<QPoint, QPoint>> offsets = {
        {{-200, 0}, {200, 0}},      {{-150, -150}, {150, 150}}, {{1, 1}, {3, 7}},
        {{-179, -117}, {179, 117}}, {{-1, 1}, {1, -1}},         {{-193, -137}, {-187, 137}},
    };
    for (const int zoom : {1, 2}) {
        SCOPED_TRACE(::testing::Message() << "zoom " << zoom << ", ratio " << dpr);
        canvas->setScale(zoom);
        m->setMeasureMode(MM_ARBLINE);
        const int before = m->getShapeListRef().size();
        std::vector<std::pair<QPoint, QPoint>> lines;
        for (const auto& [a, b] : offsets) lines.emplace_back(origin + a / zoom, origin + b / zoom);
        for (const auto& [a, b] : lines) {
            for (const QPoint& p : {a, b}) {
                // Where the canvas paints image point p, in screen pixels of the window.
                const QPointF device = QPointF(p - origin) * zoom + QPointF(place + QPoint(hw, hh)) * dpr;
                clickScreenPixel(&top, QPointF(std::round(device.x()), std::round(device.y())));
            }
        }
        const QList<ObShape*>& shapes = m->getShapeListRef();
        ASSERT_EQ(shapes.size(), before + int(lines.size()));
        for (size_t i = 0; i < lines.size(); ++i) {
            const ObShape* s = shapes[before + int(i)];
            auto text = [](const QList<QPointF>& pts) {
                QString t;
                for (const QPointF& p : pts) t += QString("(%1, %2) ").arg(p.x()).arg(p.y());
                return t.toStdString();
            };
            EXPECT_EQ(text(s->pts()), text({QPointF(lines[i].first), QPointF(lines[i].second)}))
                << "line " << i;
        }
        EXPECT_DOUBLE_EQ(shapes[before]->getLength(), 400.0 / zoom);
        const QPointF d = shapes[before + 1]->pts()[1] - shapes[before + 1]->pts()[0];
        EXPECT_DOUBLE_EQ(std::atan2(d.y(), d.x()) * 180 / M_PI, 45);
    }
}

// At 50 % a pattern of two pixels (a colour filter's) paints as its mean on a screen of any density:
// the painter's bilinear sampling at half size, shifted by a fraction of a screen pixel, would weigh
// the two colours unequally and show them as stripes.
TEST(CanvasAtDensity, HalfSizePaintsAPatternOfTwoPixelsAsItsMean) {
    FakeHost host;
    const QSize size(400, 300);
    QImage checker(size, QImage::Format_RGB888), plain(size, QImage::Format_RGB888);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            checker.setPixelColor(x, y, (x + y) % 2 ? QColor(0, 0, 255) : QColor(255, 255, 0));
    plain.fill(QColor(128, 128, 128));
    QImage shots[2];
    const QImage images[2] = {checker, plain};
    for (int i = 0; i < 2; ++i) {
        QWidget top;
        auto* c = new ObPresentWidget(false, &top);
        c->setGeometry(3, 3, 141, 111);
        top.resize(150, 120);
        top.show();
        c->present(images[i]);
        c->setScale(0.5);
        shots[i] = top.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    int worst = 0;
    for (int y = 0; y < shots[0].height(); ++y) {
        for (int x = 0; x < shots[0].width(); ++x) {
            const QRgb a = shots[0].pixel(x, y), b = shots[1].pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    }
    EXPECT_LE(worst, 2) << "ratio " << shots[0].devicePixelRatioF();
}
