// The processing views: the depth-of-field view with its live inset, and the stitching view over a real
// libpictal session.
#include "viewtestsupport.h"

#include "measure/obmeasuremanager.h"
#include "shell/core/hpictalstitchwrapper.h"
#include "shell/views/obadditionwidget.h"
#include "shell/views/obedfview.h"
#include "shell/views/obedfwidget.h"
#include "shell/views/obstitchview.h"
#include "shell/views/obstitchwidget.h"
#include "tests/app/support/waitms.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QUndoStack>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

std::size_t pitch(int w) {
    return (static_cast<std::size_t>(w) * 24 + 31) / 32 * 4;
}

std::vector<unsigned char> frame(int w, int h, unsigned char v) {
    return std::vector<unsigned char>(pitch(w) * h, v);
}

void press(QWidget* w, QEvent::Type type, QPoint pos) {
    QMouseEvent e(type, pos, Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// ---- depth of field ----

struct EdfFixture : ::testing::Test {
    FakeHost host;
    ObEdfView view{nullptr, POS_BOTTOMLEFT};
    ObEdfWidget* canvas = view.canvas();
    ObAdditionWidget* inset = canvas->inset();
    EdfFixture() {
        view.resize(1000, 700);
        view.setProcessing(true);
        view.setInitSize(40, 30, QImage::Format_RGB32);
        view.show();
        QApplication::processEvents();
    }
};

// The inset follows the frame's aspect and keeps a camera's large frame at about its own size (every 8th
// pixel of every 8th row of a frame 2592 wide), so that neither the copy of each frame nor its paint
// costs a pass over the whole frame; on the GUI thread or from a capture thread alike.
TEST_F(EdfFixture, InsetFollowsTheFrameAspectAtItsOwnSize) {
    const int w = 2592, h = 1944;
    auto f = frame(w, h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* px = &f[pitch(w) * y + 3 * x];
            px[0] = static_cast<unsigned char>(x);
            px[1] = static_cast<unsigned char>(y);
            px[2] = static_cast<unsigned char>(x / 256 + 16 * (y / 256));
        }
    for (const bool capture : {false, true}) {
        SCOPED_TRACE(capture ? "from a capture thread" : "on the GUI thread");
        if (capture) {
            std::thread t([&] { view.present(f.data(), w, h); });
            t.join();
            QApplication::processEvents();
        } else {
            view.present(f.data(), w, h);
        }
        EXPECT_EQ(inset->width(), 300);
        EXPECT_EQ(inset->height(), 225);
        const QImage shown = inset->image();
        ASSERT_EQ(shown.size(), QSize(324, 243));
        for (const QPoint p : {QPoint(0, 0), QPoint(5, 7), QPoint(100, 200), QPoint(323, 242)}) {
            const int x = 8 * p.x(), y = 8 * p.y();
            EXPECT_EQ(shown.pixel(p), qRgb(x % 256, y % 256, x / 256 + 16 * (y / 256)))
                << p.x() << "," << p.y();
        }
    }
    EXPECT_EQ(view.getImage().format(), QImage::Format_RGB888) << "the result is RGB888 whatever was asked";
}

TEST_F(EdfFixture, ResultOfAnotherSizeIsDropped) {
    int64_t now = 0;
    canvas->setClock([&now] { return now; });
    auto a = frame(40, 30, 50);
    view.presentResult(a.data(), 40, 30);
    now += 1000;
    auto b = frame(20, 10, 200);
    view.presentResult(b.data(), 20, 10);
    const QImage shown = view.getImage();
    ASSERT_EQ(shown.size(), QSize(40, 30));
    EXPECT_EQ(shown.pixel(5, 5), qRgb(50, 50, 50));
}

// A frame handed in on a capture thread is copied before it crosses to the GUI thread: the caller may
// overwrite its buffer as soon as present returns.
TEST_F(EdfFixture, FrameFromAnotherThreadIsCopiedBeforeItCrosses) {
    auto f = frame(64, 48, 77);
    std::thread capture([&] { view.present(f.data(), 64, 48); });
    capture.join();
    std::fill(f.begin(), f.end(), 0); // the camera reuses its buffer
    QApplication::processEvents();
    ASSERT_EQ(inset->image().size(), QSize(64, 48));
    EXPECT_EQ(inset->image().pixel(10, 10), qRgb(77, 77, 77));
    EXPECT_EQ(inset->height(), 225);
}

TEST_F(EdfFixture, DraggingTheInsetIntoACorner) {
    QSignalSpy will(inset, &ObAdditionWidget::regionWillChange);
    QSignalSpy did(inset, &ObAdditionWidget::regionDidChange);
    auto f = frame(400, 300, 9);
    view.present(f.data(), 400, 300);
    QApplication::processEvents();
    const QPoint inCanvas = QPoint(canvas->width() / 2, canvas->height() / 2);
    press(inset, QEvent::MouseButtonPress, QPoint(5, 5));
    press(inset, QEvent::MouseMove, inset->mapFromParent(inCanvas)); // no zone
    press(inset, QEvent::MouseButtonRelease, inset->mapFromParent(inCanvas));
    EXPECT_EQ(will.count(), 0);
    EXPECT_EQ(did.count(), 0) << "released in no zone";
    EXPECT_EQ(canvas->insetAlignment(), Qt::AlignLeft | Qt::AlignBottom);

    const QPoint topRight(canvas->width() - 5, 5);
    press(inset, QEvent::MouseButtonPress, QPoint(5, 5));
    press(inset, QEvent::MouseMove, inset->mapFromParent(topRight));
    ASSERT_EQ(will.count(), 1);
    EXPECT_EQ(canvas->previewRect(), will.at(0).at(0).toRect());
    press(inset, QEvent::MouseButtonRelease, inset->mapFromParent(topRight));
    ASSERT_EQ(did.count(), 1);
    EXPECT_EQ(did.at(0).at(0).value<ePOS>(), POS_TOPRIGHT);
    EXPECT_EQ(canvas->insetAlignment(), Qt::AlignRight | Qt::AlignTop);
    EXPECT_TRUE(canvas->previewRect().isNull());

    // A new inset clicked without moving re-aligns to its remembered corner, bottom-left.
    ObEdfView other(nullptr, POS_TOPRIGHT);
    ObAdditionWidget* fresh = other.canvas()->inset();
    QSignalSpy freshDid(fresh, &ObAdditionWidget::regionDidChange);
    press(fresh, QEvent::MouseButtonPress, QPoint(1, 1));
    press(fresh, QEvent::MouseButtonRelease, QPoint(1, 1));
    ASSERT_EQ(freshDid.count(), 1);
    EXPECT_EQ(freshDid.at(0).at(0).value<ePOS>(), POS_BOTTOMLEFT);
    EXPECT_EQ(other.canvas()->insetAlignment(), Qt::AlignLeft | Qt::AlignBottom);
}

TEST_F(EdfFixture, EndingTheJobHidesTheInsetAndAllowsSaving) {
    view.setSaved(true);
    EXPECT_TRUE(inset->isVisible());
    view.setProcessing(false);
    EXPECT_FALSE(inset->isVisible());
    EXPECT_FALSE(canvas->getMManager()->undoStack()->canUndo());
    EXPECT_EQ(host.advResets, QList<bool>{true});
    view.setSaved(false);
    EXPECT_TRUE(view.saveEnabled());
}

// ---- stitching ----

struct StitchFixture : ::testing::Test {
    FakeHost host;
    ObStitchView view;
    ObStitchWidget* canvas = view.canvas();
    std::shared_ptr<HPictalStitchWrapper> session;
    StitchFixture() {
        session = std::make_shared<HPictalStitchWrapper>(
            pictal_stitch_newV3(0, 0, 40, 30, 0, 2, 2, nullptr, nullptr, nullptr));
        pictal_stitch_start(session->h);
        view.setProcessing(true);
        view.setInitSize(160, 120, QImage::Format_RGB888);
        view.installProcessor(session);
        canvas->resize(800, 600);
    }
    void stitched(int cw, int ch, int fw, int fh, int x, int y, int quality = 1, float sharp = 0.5f,
                  int update = 0) {
        static char mark;
        view.present(&mark, cw, ch, fw, fh, x, y, quality, sharp, update, 0);
    }
};

TEST_F(StitchFixture, RegionIsReadOnlyForAFrameAwayFromTheOrigin) {
    stitched(160, 120, 40, 30, 0, 0);
    EXPECT_TRUE(canvas->isStarted());
    EXPECT_TRUE(canvas->regionImage().isNull()) << "a frame at (0, 0) reads nothing";
    stitched(160, 120, 40, 30, 10, 10);
    EXPECT_FALSE(canvas->regionImage().isNull());
    static char mark;
    ObStitchView bare;
    bare.present(&mark, 160, 120, 40, 30, 10, 10, 1, 0.f, 1, 0);
    EXPECT_FALSE(bare.canvas()->isStarted()) << "no processor yet: ignored";
}

TEST_F(StitchFixture, QualityColourAndSharpness) {
    struct Case {
        int quality;
        float sharp;
        QColor colour;
        float stored;
    };
    const Case cases[] = {{0, 0.005f, QColor(0, 255, 0), 0.f},
                          {7, 0.5f, QColor(0, 255, 0), 0.5f},
                          {2, 0.5f, QColor(255, 255, 0), 0.5f},
                          {3, 0.02f, QColor(255, 0, 0), 0.02f}};
    for (const Case& c : cases) {
        stitched(160, 120, 40, 30, 10, 10, c.quality, c.sharp);
        EXPECT_EQ(canvas->qualityColor(), c.colour) << c.quality;
        EXPECT_FLOAT_EQ(canvas->sharpness(), c.stored);
    }
}

// The sharpness bar above the live frame (200 x 100, drawn at the canvas centre at scale 1 while
// tracking): its width is the frame's + 4, filled by the sharpness; a sharpness at or below 0.01 draws
// no bar.
TEST_F(StitchFixture, SharpnessBarFillsByTheSharpness) {
    struct Case {
        float sharp;
        int minGrey, maxGrey;
    };
    view.resize(1000, 800);
    view.show();
    QApplication::processEvents();
    auto live = frame(200, 100, 30);
    for (const Case c : {Case{0.5f, 100, 112}, Case{1.0f, 200, 212}, Case{0.005f, 0, 0}}) {
        stitched(4000, 3000, 200, 100, 1000, 1000, 1, c.sharp);
        view.present(live.data(), 200, 100);
        const QImage shot = canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // A row inside the bar, below its text: the bar spans 35 to 12 pixels above the frame.
        const int row = shot.height() / 2 - 50 - 16;
        int grey = 0;
        for (int x = 0; x < shot.width(); ++x) grey += shot.pixel(x, row) == qRgb(98, 98, 98);
        EXPECT_GE(grey, c.minGrey) << c.sharp;
        EXPECT_LE(grey, c.maxGrey) << c.sharp;
    }
}

TEST_F(StitchFixture, TrackingCentresAndClampsTheRegion) {
    QSignalSpy hor(canvas, &ObStitchWidget::changeHorScrollValue);
    QSignalSpy ver(canvas, &ObStitchWidget::changeVerScrollValue);
    ASSERT_TRUE(canvas->isTracking());
    stitched(4000, 3000, 640, 480, 3500, 2700);
    EXPECT_EQ(canvas->regionRect(), QRect(3200, 2400, 800, 600));
    ASSERT_GE(hor.count(), 1);
    EXPECT_EQ(hor.last().at(0).toInt(), 160);
    EXPECT_EQ(ver.last().at(0).toInt(), 120);
    EXPECT_EQ(canvas->regionImage().size(), QSize(800, 600));
    EXPECT_FALSE(view.findChild<QScrollBar*>()->isEnabled()) << "no scrolling while tracking";
}

TEST_F(StitchFixture, FrameSizeIsAQuarterWhileProcessing) {
    stitched(8000, 6000, 640, 480, 100, 100);
    EXPECT_EQ(view.getFrameSize(), QSize(2000, 1500));
}

TEST_F(StitchFixture, DoubleClickOnEmptyCanvasTogglesTracking) {
    QSignalSpy track(canvas, &ObStitchWidget::trackModeChanged);
    stitched(160, 120, 40, 30, 10, 10);
    QMouseEvent e(QEvent::MouseButtonDblClick, QPoint(400, 300), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(canvas, &e);
    EXPECT_FALSE(canvas->isTracking());
    EXPECT_TRUE(canvas->isDirty());
    ASSERT_EQ(track.count(), 1);
    EXPECT_FALSE(track.at(0).at(0).toBool());
}

// A live frame of another size than the first replaces the live image with one of its own size.
TEST_F(StitchFixture, LiveFrameOfAnotherSizeGetsItsOwnImage) {
    stitched(160, 120, 40, 30, 10, 10);
    auto small = frame(4, 4, 10);
    view.present(small.data(), 4, 4);
    EXPECT_EQ(canvas->liveImage().size(), QSize(4, 4));
    auto big = frame(64, 48, 90);
    view.present(big.data(), 64, 48);
    const QImage live = canvas->liveImage();
    ASSERT_EQ(live.size(), QSize(64, 48));
    EXPECT_EQ(live.pixel(63, 47), qRgb(90, 90, 90));
}

// A live frame shown at a quarter of its size is kept at about that size (every fourth pixel of every
// fourth row), and still covers the frame's whole place on the canvas.
TEST_F(StitchFixture, LiveFrameIsKeptAtTheSizeShown) {
    view.resize(1000, 800);
    view.show();
    QApplication::processEvents();
    canvas->setScale(0.25 * canvas->devicePixelRatioF());
    ASSERT_EQ(canvas->liveStep(), 4);
    stitched(8000, 6000, 640, 480, 3000, 3000);
    std::vector<unsigned char> live = frame(640, 480, 90);
    // The right half brighter: the kept pixels are the frame's own, column by column.
    for (int y = 0; y < 480; ++y)
        std::fill_n(live.begin() + static_cast<std::ptrdiff_t>(pitch(640) * y + 3 * 320), 3 * 320, 200);
    view.present(live.data(), 640, 480);
    const QImage kept = canvas->liveImage();
    ASSERT_EQ(kept.size(), QSize(160, 120));
    EXPECT_EQ(canvas->liveFrameSize(), QSize(640, 480));
    EXPECT_EQ(kept.pixel(79, 119), qRgb(90, 90, 90));
    EXPECT_EQ(kept.pixel(80, 0), qRgb(200, 200, 200));
    const QImage shot = canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int dark = 0, bright = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            dark += shot.pixel(x, y) == qRgb(90, 90, 90);
            bright += shot.pixel(x, y) == qRgb(200, 200, 200);
        }
    // 160 x 120 screen pixels, half of each; the outline covers the edge.
    EXPECT_NEAR(dark, 80 * 120, 80 * 12) << bright;
    EXPECT_NEAR(bright, 80 * 120, 80 * 12) << dark;
}

// The end of the job reads the cropped mosaic at full size and lets the session go.
TEST_F(StitchFixture, EndingTheJobKeepsTheCroppedMosaic) {
    auto f = frame(40, 30, 120);
    ASSERT_EQ(pictal_stitch_pushbackV2(session->h, f.data(), 40, 30, 8, 0, 0, 0), 0);
    int x = 0, y = 0, w = 0, h = 0;
    // libpictal places the frame on its own thread.
    (void)testsupport::WaitFor(
        [&] {
            pictal_stitch_cropparams(session->h, &x, &y, &w, &h);
            return w != 0;
        },
        std::chrono::milliseconds(testsupport::waitMs(30000)));
    ASSERT_EQ(QSize(w, h), QSize(40, 30));
    stitched(80, 60, 40, 30, x, y);
    std::weak_ptr<HPictalStitchWrapper> watch = session;
    session.reset();
    QSignalSpy finished(&view, &ObView::jobFinished);
    view.setProcessing(false);
    EXPECT_FALSE(canvas->isStarted());
    // libpictal's end and the read of the mosaic run off the GUI thread: the view says so until it is
    // done, with nothing to save meanwhile.
    EXPECT_TRUE(view.isFinishing());
    EXPECT_FALSE(view.saveEnabled());
    ASSERT_TRUE(finished.wait(testsupport::waitMs(30000))) << "the job never ended";
    EXPECT_FALSE(view.isFinishing());
    EXPECT_TRUE(watch.expired()) << "the view let the session go";
    const QImage result = view.getImage();
    ASSERT_EQ(result.size(), QSize(40, 30));
    EXPECT_EQ(result.pixel(39, 29), qRgb(120, 120, 120));
    EXPECT_EQ(view.getFrameSize(), QSize(40, 30));
    EXPECT_EQ(host.advResets, QList<bool>{true});
}

} // namespace
