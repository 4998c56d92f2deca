// The status bar's frame rate: steady at the camera's rate, also between the frames of long exposures,
// falling once frames stop, and counted over the frames it measures.
#include "shell/core/frameratemeter.h"

#include <gtest/gtest.h>

namespace {

TEST(FrameRateMeter, RateOfTheLastFramesAtAnyPeriod) {
    struct Case {
        const char* what;
        qint64 period, first; // ms between frames, time of the first frame
        int frames;
        qint64 readAfter; // ms after the last frame
        double rate;
    };
    const Case cases[] = {
        {"25 per second, read at once", 40, 0, 100, 0, 25.0},
        {"25 per second, read between frames", 40, 0, 100, 30, 25.0},
        {"3 per second", 333, 100, 10, 200, 1000.0 / 333},
        {"5 s exposures, read between frames", 5000, 0, 4, 4000, 0.2},
        {"5 s exposures, two frames so far", 5000, 0, 2, 2500, 0.2},
        {"a frame each 20 s, just after one", 20000, 0, 3, 10, 0.05},
        {"stopped: 10 s after frames at 10 per second", 100, 0, 50, 10000, 0.1},
        {"one frame only", 40, 0, 1, 10, 0.0},
        {"no frame", 40, 0, 0, 10, 0.0},
        {"more frames than are kept", 10, 0, 1000, 5, 100.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameRateMeter m;
        qint64 t = c.first;
        for (int i = 0; i < c.frames; ++i, t += c.period) m.frame(t);
        EXPECT_EQ(m.count(), unsigned(c.frames));
        EXPECT_NEAR(m.rate(t - c.period + c.readAfter), c.rate, c.rate * 1e-6 + 1e-9);
    }
}

TEST(FrameRateMeter, ResetForgetsTheFrames) {
    FrameRateMeter m;
    for (int i = 0; i < 10; ++i) m.frame(i * 100);
    m.reset();
    EXPECT_EQ(m.count(), 0u);
    EXPECT_EQ(m.rate(2000), 0.0);
    m.frame(5000);
    m.frame(5500);
    EXPECT_DOUBLE_EQ(m.rate(5500), 2.0);
}

} // namespace
