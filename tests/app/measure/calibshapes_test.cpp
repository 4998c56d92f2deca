// The calibration line and the scale bar.
#include "measure/obcalibshapes.h"
#include "measuretestsupport.h"

#include <gtest/gtest.h>

// Checks two shapes whose geometry is derived from few inputs: a calibration line from its two end
// points, and a scale bar from a centre point and a length. Both offer tick ends through
// getExternPt, in pairs per end. The line reports its length in pixels, while the bar's label
// follows the host's resolution and unit, which therefore have to be set before the text is read.
TEST(CalibrationLine, TicksLengthAndText) {
    FakeMeasureHost host;
    struct Case {
        QPointF p0, p1;
        // Ticks reach 30 px to both sides at right angles to the line; entries 0 and 1 belong to
        // the first point, 2 and 3 to the second. For the vertical line at x = 10 they end at -20
        // and 40.
        QPointF t[4];
        double length;
        const char* text;
    } cases[] = {
        {{0, 0}, {100, 0}, {{0, 30}, {0, -30}, {100, 30}, {100, -30}}, 100, "100.00 px"},
        {{10, 0}, {10, 50}, {{-20, 0}, {40, 0}, {-20, 50}, {40, 50}}, 50, "50.00 px"},
    };
    for (const Case& c : cases) {
        ObCalibrationShape s;
        s.setPt(0, c.p0);
        s.setPt(1, c.p1);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(s.getExternPt(i).x(), c.t[i].x(), 1e-9) << i;
            EXPECT_NEAR(s.getExternPt(i).y(), c.t[i].y(), 1e-9) << i;
        }
        EXPECT_DOUBLE_EQ(s.getLength(), c.length);
        EXPECT_EQ(s.getCalibrationText(), c.text);
    }
    // The text is in pixels whatever unit is chosen.
    host.resolution = 1000;
    host.unit = UNIT_MM;
    ObCalibrationShape s;
    s.setPt(0, QPointF(0, 0));
    // One point makes no line: the length is -1 and even that point cannot be grabbed.
    EXPECT_EQ(s.getLength(), -1);
    EXPECT_FALSE(s.isMoved(QPointF(0, 0)));
    s.setPt(1, QPointF(3, 4));
    EXPECT_EQ(s.getCalibrationText(), "5.00 px");
}

TEST(ScaleBar, GeometryWithoutHandles) {
    FakeMeasureHost host;
    ObScaleBar bar;
    bar.setLength(200);
    bar.setPt(0, QPointF(500, 400));
    // The point is the bar's centre: 500 - 200 / 2 = 400, and the ticks reach 12 px up and down.
    EXPECT_EQ(bar.getExternPt(0), QPointF(400, 388));
    EXPECT_EQ(bar.getExternPt(3), QPointF(600, 412));
    EXPECT_EQ(bar.getDrawRect(), QRectF(400, 388, 200, 24));
    EXPECT_EQ(bar.getCenterPt(), QPointF(500, 400));
    EXPECT_TRUE(bar.getResizeRects().isEmpty());
    EXPECT_FALSE(bar.isResized(QPointF(400, 400)));
    EXPECT_TRUE(bar.isMoved(QPointF(450, 402)));
    EXPECT_TRUE(bar.isMoved(QPointF(600, 410)));
    EXPECT_FALSE(bar.isMoved(QPointF(450, 420)));
    // Moving moves the ticks.
    ImageSize size(1000, 1000);
    bar.moveDiff(QPointF(10, -5));
    EXPECT_EQ(bar.getExternPt(0), QPointF(410, 383));
}

TEST(ScaleBar, LabelShowsWholeNumbersWithoutDecimals) {
    FakeMeasureHost host;
    host.resolution = 1e6; // 1 um per pixel
    host.unit = UNIT_UM;
    struct Case {
        double px;
        const char* text;
    } cases[] = {{50, "50µm "}, {12.5, "12.50µm "}, {0.5, "0.50µm "}, {0, "0.00µm "}, {100, "100µm "}};
    // Zero keeps its decimals although it is a whole number.
    for (const Case& c : cases) {
        ObScaleBar bar;
        bar.setLength(c.px);
        EXPECT_EQ(bar.getLabelText(LB_LENGTH, 0), QString::fromUtf8(c.text)) << c.px;
    }
}
