// The histogram plot (normalisation, channel merge, level drags, painting) and its panel (channel list
// per colour mode, buttons).
#include "panels/obhistpanel.h"
#include "panels/obhistwidget.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"

#include <QComboBox>
#include <QImage>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks the histogram plot alone and then inside its panel. The plot tests set curves and level
// pairs, then read values back, send made-up mouse events or render to an image and probe single
// pixels. The plot has four rows, three colours and grey in row 3, but its channel numbers differ:
// channel 3 shows the colours together and channel 4 is grey. The panel tests follow how a colour
// mode refills the channel list and how the list's selection sets the plot's channel.
struct Levels {
    std::vector<int> low, high;
};

// Records each levelChanged as values (the arrays live only during the emission).
struct LevelRecorder {
    // One entry per emission in order of arrival, so tests can check both the number of reports
    // and their content.
    std::vector<Levels> seen;
    void attach(ObHistWidget* w) {
        // The lambda holds a pointer to the recorder and is not disconnected, so the widget must
        // not report levels after the recorder has gone.
        QObject::connect(w, &ObHistWidget::levelChanged, [this](ushort* lo, ushort* hi) {
            seen.push_back({{lo[0], lo[1], lo[2], lo[3]}, {hi[0], hi[1], hi[2], hi[3]}});
        });
    }
};

// Sends the event straight to the widget and returns when it has been handled, so no shown window
// is needed. For a move, button is none and buttons tells whether one is held, which is what
// separates a drag from a hover.
void mouse(QWidget* w, QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(x, 10), w->mapToGlobal(QPoint(x, 10)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

TEST(HistWidget, ColourRowsShareOneScaleGreyItsOwn) {
    ObHistWidget w(nullptr);
    static float hist[4][256] = {};
    hist[0][10] = 0.5f;
    hist[1][20] = 2.0f;
    hist[3][30] = 7.0f;
    w.setHistogram(hist);
    // The colours are divided by their common peak of 2.0, giving 0.25 and 1.0. The grey 7.0 is
    // divided by itself; if it counted for the colours, 0.5 would come out near 0.07.
    EXPECT_FLOAT_EQ(w.histogram(0, 10), 0.25f);
    EXPECT_FLOAT_EQ(w.histogram(1, 20), 1.0f);
    EXPECT_FLOAT_EQ(w.histogram(3, 30), 1.0f);
    static const float zero[4][256] = {};
    // An empty histogram has a peak of 0 and must give zeros; a division by it would give NaN,
    // which fails the comparison.
    w.setHistogram(zero);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(w.histogram(r, 0), 0.f);
}

TEST(HistWidget, ChannelThreeMergesAndReports) {
    ObHistWidget w(nullptr);
    LevelRecorder rec;
    rec.attach(&w);
    const unsigned short low[4] = {10, 20, 5, 7}, high[4] = {200, 250, 240, 100};
    w.setLevel(low, high);
    // Neither setting levels nor choosing a single channel reports anything; only the merge does.
    for (unsigned char c : {0, 1, 2, 4}) w.setHistogramChannel(c);
    EXPECT_TRUE(rec.seen.empty());
    w.setHistogramChannel(3);
    ASSERT_EQ(rec.seen.size(), 1u);
    // The merge takes the lowest low of 10, 20 and 5 and the highest high of 200, 250 and 240 for
    // the three colours. Grey keeps its 7 and 100.
    EXPECT_EQ(rec.seen[0].low, (std::vector<int>{5, 5, 5, 7}));
    EXPECT_EQ(rec.seen[0].high, (std::vector<int>{250, 250, 250, 100}));
    // A channel beyond grey is refused and leaves the shown one.
    w.setHistogramChannel(9);
    EXPECT_EQ(w.channel(), 3);
}

// Width 255 maps a pixel to the same level. The low line dragged past the high one swaps the pair; the
// drag goes on with the high level, reported twice on the crossing move.
TEST(HistWidget, DragSwapsOnCrossing) {
    ObHistWidget w(nullptr);
    w.resize(255, 120);
    w.setHistogramChannel(0);
    const unsigned short low[4] = {50, 0, 0, 0}, high[4] = {100, 255, 255, 255};
    w.setLevel(low, high);
    LevelRecorder rec;
    rec.attach(&w);
    mouse(&w, QEvent::MouseMove, 200, Qt::NoButton, Qt::NoButton); // hover, no grab
    EXPECT_TRUE(rec.seen.empty());
    EXPECT_EQ(w.cursor().shape(), Qt::ArrowCursor);
    // Two pixels from the low line at 50 is close enough to grab it, which the cursor shows before
    // a button is pressed.
    mouse(&w, QEvent::MouseMove, 52, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(w.cursor().shape(), Qt::SizeHorCursor);
    mouse(&w, QEvent::MouseButtonPress, 52, Qt::LeftButton, Qt::LeftButton);
    mouse(&w, QEvent::MouseMove, 80, Qt::NoButton, Qt::LeftButton);
    // The press alone reports nothing: the one entry comes from the move to 80.
    ASSERT_EQ(rec.seen.size(), 1u);
    EXPECT_EQ(w.low(0), 80);
    mouse(&w, QEvent::MouseMove, 120, Qt::NoButton, Qt::LeftButton);
    ASSERT_EQ(rec.seen.size(), 3u);
    // The dragged low level at 120 has passed the high one at 100, so the pair becomes 100 and 120
    // and low never exceeds high.
    EXPECT_EQ(rec.seen[1].low[0], 100);
    EXPECT_EQ(rec.seen[1].high[0], 120);
    EXPECT_EQ(rec.seen[2].low, rec.seen[1].low);
    EXPECT_EQ(rec.seen[2].high, rec.seen[1].high);
    // The drag now holds the high line, so this move changes high to 140 and leaves low at 100.
    mouse(&w, QEvent::MouseMove, 140, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(w.high(0), 140);
    EXPECT_EQ(w.low(0), 100);
    mouse(&w, QEvent::MouseButtonRelease, 140, Qt::LeftButton, Qt::NoButton);
    mouse(&w, QEvent::MouseMove, 160, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(w.high(0), 140);
    // One report for 80, two for the crossing at 120 and one for 140; the move after the release
    // adds none.
    EXPECT_EQ(rec.seen.size(), 4u);
}

TEST(HistWidget, RgbDragMovesAllColourPairs) {
    ObHistWidget w(nullptr);
    w.resize(255, 120);
    w.setHistogramChannel(3);
    // Pixel 1 is within reach of the low lines, which start at 0.
    mouse(&w, QEvent::MouseButtonPress, 1, Qt::LeftButton, Qt::LeftButton);
    mouse(&w, QEvent::MouseMove, 30, Qt::NoButton, Qt::LeftButton);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(w.low(r), 30);
    EXPECT_EQ(w.low(3), 0);
}

// A widget laid out with no width has no scale: a move must not divide by it.
TEST(HistWidget, ZeroWidthIgnoresMoves) {
    ObHistWidget w(nullptr);
    w.resize(0, 120);
    LevelRecorder rec;
    rec.attach(&w);
    mouse(&w, QEvent::MouseButtonPress, 0, Qt::LeftButton, Qt::LeftButton);
    mouse(&w, QEvent::MouseMove, 0, Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(rec.seen.empty());
}

TEST(HistWidget, PaintsFlatCurvesAndLevelLines) {
    ObHistWidget w(nullptr);
    w.resize(255, 120);
    w.setHistogramChannel(0);
    static const float zero[4][256] = {};
    w.setHistogram(zero);
    const unsigned short low[4] = {50, 0, 0, 0}, high[4] = {200, 255, 255, 255};
    w.setLevel(low, high);
    QImage img(w.size(), QImage::Format_ARGB32);
    w.render(&img);
    // The font height differs between systems, so the second probe's row is worked out from it:
    // with a height of 16 it is (120 - 16) / 2 + 20 = 72.
    const int fh = w.fontMetrics().height();
    EXPECT_EQ(img.pixelColor(120, 10), QColor(Qt::white)); // no curve above the axis
    EXPECT_EQ(img.pixelColor(120, (120 - fh) / 2 + 20), QColor(Qt::white));
    // At width 255 the line for level 50 is at x 50. The colour limits are loose, so slight
    // blending does not fail the test.
    const QColor lowLine = img.pixelColor(50, 5);
    EXPECT_GT(lowLine.red(), 200);
    EXPECT_LT(lowLine.green(), 80);
    EXPECT_GT(lowLine.blue(), 200);
    const QColor highLine = img.pixelColor(200, 5);
    EXPECT_LT(highLine.red(), 80);
    EXPECT_GT(highLine.green(), 200);

    static float full[4][256] = {};
    for (float& v : full[0]) v = 1.f;
    w.setHistogram(full);
    w.render(&img);
    const QColor filled = img.pixelColor(120, 10);
    EXPECT_GT(filled.red(), filled.green()); // red at alpha 100 over white
    // Alpha 100 takes 100 off the white's green, leaving about 155, while red stays full.
    EXPECT_LT(filled.green(), 255);
}

TEST(HistPanel, ChannelListFollowsTheColourMode) {
    QWidget host;
    ObHistPanel p(&host);
    ASSERT_EQ(p.channelBox()->count(), 4);
    EXPECT_EQ(p.channelBox()->currentIndex(), 3);
    EXPECT_EQ(p.channelBox()->itemText(3), g_ml->value("ids_rgb"));
    EXPECT_EQ(p.histWidget()->channel(), 3);
    EXPECT_EQ(p.histWidget()->height(), 120);
    QSignalSpy idx(&p, &ObHistPanel::currentIndexChanged);
    QSignalSpy levels(&p, &ObHistPanel::levelChanged);
    p.setHistMode(1);
    ASSERT_EQ(p.channelBox()->count(), 1);
    EXPECT_EQ(p.channelBox()->itemText(0), g_ml->value("ids_gray"));
    // Grey is the only entry, at index 0, yet the plot must get channel 4: the list index is not
    // always the channel number.
    EXPECT_EQ(p.histWidget()->channel(), 4);
    // Emptying the list reports -1, and the first item added then makes 0 current.
    ASSERT_EQ(idx.count(), 2);
    EXPECT_EQ(idx.at(0).at(0).toInt(), -1);
    EXPECT_EQ(idx.at(1).at(0).toInt(), 0);
    p.setHistMode(0);
    // Three more reports: -1 on emptying, 0 for the first item, then 3 as RGB is selected.
    ASSERT_EQ(idx.count(), 5);
    EXPECT_EQ(idx.at(2).at(0).toInt(), -1);
    EXPECT_EQ(idx.at(3).at(0).toInt(), 0);
    EXPECT_EQ(idx.at(4).at(0).toInt(), 3);
    EXPECT_EQ(p.histWidget()->channel(), 3);
    EXPECT_EQ(levels.count(), 1); // the RGB merge, forwarded
    // An unknown mode leaves the list empty. The index of -1 must not reach the plot, which keeps
    // channel 3.
    p.setHistMode(7);
    EXPECT_EQ(p.channelBox()->count(), 0);
    EXPECT_EQ(p.histWidget()->channel(), 3);
}

TEST(HistPanel, ButtonsAndHideStatus) {
    QWidget host;
    ObHistPanel p(&host);
    QSignalSpy dft(&p, &ObHistPanel::clickedHisDft);
    QSignalSpy aut(&p, &ObHistPanel::clickedHisAuto);
    QSignalSpy hide(&p, &ObHistPanel::histPanelHideStatusChanged);
    QTest::mouseClick(p.defaultsButton(), Qt::LeftButton);
    QTest::mouseClick(p.autoButton(), Qt::LeftButton);
    p.changePanelStatus();
    EXPECT_EQ(dft.count(), 1);
    EXPECT_EQ(aut.count(), 1);
    ASSERT_EQ(hide.count(), 1);
    // The hub's onHistPanelHideStatusChanged acts on this same 9 and ignores a 2, so the number
    // has to stay in step with it.
    EXPECT_EQ(hide.at(0).at(0).toInt(), 9);
}

} // namespace
