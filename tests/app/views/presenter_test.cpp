// ObPresentWidget and ObVideoView: display rate and frame gate, frames from other threads, frame
// ownership, mouse routing between rectangles, focus clicks and the manager, and edge snapping.
#include "measure/obmeasuremanager.h"
#include "shell/core/pixelops.h"
#include "shell/views/obauxrect.h"
#include "shell/views/obpresentwidget.h"
#include "shell/views/obvideoview.h"
#include "tests/app/support/waitms.h"
#include "viewtestsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// A clock the test moves by hand.
struct ManualClock {
    std::shared_ptr<std::atomic<int64_t>> now = std::make_shared<std::atomic<int64_t>>(1000);
    ObPresentWidget::Clock fn() const {
        auto n = now;
        return [n] { return n->load(); };
    }
};

// A pulled frame as the SDK lends it: record, frame information and 24-bit rows padded to 4 bytes.
struct SdkFrame {
    OrbcamFrameInfoV4 info{};
    std::vector<uchar> pixels;
    OrbcamImagePtr ptr{};
    SdkFrame(int w, int h, uchar fill, unsigned id) : pixels(frameStride(w, 24) * h, fill) {
        info.width = w;
        info.height = h;
        ptr.id = id;
        ptr.info = &info;
        ptr.image8 = pixels.data();
    }
};

TEST(PresenterRate, DisplayRateByPixelCount) {
    const struct {
        long long n;
        unsigned rate;
    } cases[] = {{1920LL * 1080, 50}, {4920319, 50},  {4920320, 35},  {2592LL * 1944, 35}, {11999999, 35},
                 {12000000, 25},      {15199999, 25}, {15200000, 15}, {5472LL * 3648, 15}};
    for (const auto& c : cases) EXPECT_EQ(ObPresentWidget::rateForPixels(c.n), c.rate) << c.n;

    ObPresentWidget p(false);
    EXPECT_EQ(p.displayRate(), 25u); // until the first size
    p.setInitSize(2592, 1944, QImage::Format_RGB888);
    EXPECT_EQ(p.displayRate(), 35u);
    EXPECT_EQ(p.getImage().pixelColor(5, 5), QColor(171, 171, 171));
}

TEST(PresenterGate, TwentyMegapixelFramesFiftyMsApartAlternate) {
    ObPresentWidget p(false);
    ManualClock clock;
    p.setClock(clock.fn());
    const int w = 5472, h = 3648;
    p.setInitSize(w, h, QImage::Format_RGB888);
    std::vector<uchar> frame(frameStride(w, 24) * h);
    std::vector<int> shown;
    for (int i = 0; i < 6; ++i) {
        std::memset(frame.data(), i + 1, frame.size());
        p.present(frame.data(), w, h);
        if (p.getImage().constBits()[0] == i + 1) shown.push_back(i);
        clock.now->fetch_add(50);
    }
    EXPECT_EQ(shown, (std::vector<int>{0, 2, 4})); // 66 ms interval at 15 frames per second
}

TEST(PresenterGate, SizeMismatchDropsButStillCountsForTheGate) {
    ObPresentWidget p(false);
    ManualClock clock;
    p.setClock(clock.fn());
    p.setInitSize(1280, 960, QImage::Format_RGB888);
    std::vector<uchar> small(frameStride(640, 24) * 480, 9);
    std::vector<uchar> right(frameStride(1280, 24) * 960, 7);
    p.present(small.data(), 640, 480);
    EXPECT_EQ(p.getImage().constBits()[0], 171);
    clock.now->fetch_add(10);
    p.present(right.data(), 1280, 960); // within 20 ms of the dropped one
    EXPECT_EQ(p.getImage().constBits()[0], 171);
    clock.now->fetch_add(10);
    p.present(right.data(), 1280, 960);
    EXPECT_EQ(p.getImage().constBits()[0], 7);
}

TEST(PresenterGate, DefaultClockIsMonotonicAndLetsSpacedFramesThrough) {
    // The default clock is monotonic: two presents 25 ms apart both show.
    ObPresentWidget p(false);
    p.setInitSize(64, 48, QImage::Format_RGB888);
    SdkFrame a(64, 48, 1, 1), b(64, 48, 2, 2);
    p.present(a.ptr);
    QTest::qWait(25);
    p.present(b.ptr);
    EXPECT_EQ(p.getImage().constBits()[0], 2);
}

TEST(PresenterFrames, PulledFrameIsCopiedSoItsBufferMayGoBackAtOnce) {
    FakeHost host;
    ObPresentWidget p(false);
    p.resize(64, 48);
    p.setInitSize(64, 48, QImage::Format_RGB32); // another format: the frame's 24-bit rows still fit
    auto f = std::make_unique<SdkFrame>(64, 48, 0, 17);
    for (size_t i = 0; i < f->pixels.size(); ++i) f->pixels[i] = static_cast<uchar>(i * 7);
    const std::vector<uchar> expected = f->pixels;
    p.present(f->ptr);
    EXPECT_EQ(p.presentedFrame().id, 17u);
    f.reset(); // given back to the camera
    const QImage shown = p.getImage();
    ASSERT_EQ(shown.format(), QImage::Format_RGB888);
    EXPECT_EQ(std::memcmp(shown.constBits(), expected.data(), expected.size()), 0);
    p.grab(); // paints from the canvas's own pixels
}

TEST(PresenterFrames, FramesThatDoNotFitAreNeverRead) {
    ObPresentWidget p(false);
    ManualClock clock;
    p.setClock(clock.fn());
    SdkFrame early(8, 8, 5, 1);
    p.present(early.ptr); // no size yet: dropped
    EXPECT_TRUE(p.getImage().isNull());
    p.setInitSize(8, 8, QImage::Format_RGB888);
    OrbcamImagePtr empty{};
    clock.now->fetch_add(100);
    p.present(empty); // no information record
    SdkFrame noPixels(8, 8, 5, 2);
    noPixels.ptr.image8 = nullptr;
    clock.now->fetch_add(100);
    p.present(noPixels.ptr);
    clock.now->fetch_add(100);
    p.present(nullptr, 8, 8);
    EXPECT_EQ(p.getImage().constBits()[0], 171);
}

TEST(PresenterFrames, StillImageIsDeepCopiedAndResizesTheCanvas) {
    ObPresentWidget p(false);
    QImage still(30, 20, QImage::Format_RGB888);
    still.fill(Qt::blue);
    p.present(still);
    EXPECT_EQ(p.getImageSize(), QSize(30, 20));
    EXPECT_EQ(p.getOrigin(), QPoint(14, 9));
    still.fill(Qt::red);
    EXPECT_EQ(p.getImage().pixelColor(0, 0), QColor(Qt::blue));
}

// A live view of 400 x 300 on screen whose canvas keeps the test's clock.
struct PresenterThreads : ::testing::Test {
    PresenterThreads() {
        view.resize(400, 300);
        view.show();
        canvas = view.canvas();
        canvas->setClock(clock.fn());
    }
    ObVideoView view;
    ObPresentWidget* canvas = nullptr;
    ManualClock clock;
};

// A camera's frames presented on the GUI thread (as a USB camera presents them) below half size: the
// pass over the whole frame that reduces it for the painter is made off the GUI thread, before the frame
// shows, and each frame shows with its own reduction. The frames' buffers go back as present returns.
TEST_F(PresenterThreads, CameraFramesPresentedOnTheGuiThreadAreReducedOffIt) {
    const int w = 1600, h = 1200;
    view.setInitSize(w, h, QImage::Format_RGB888);
    canvas->setScale(0.125);
    canvas->repaint(); // the painter's reduction, known from its first paint
    for (unsigned i = 1; i <= 4; ++i) {
        SCOPED_TRACE(i);
        clock.now->fetch_add(100);
        const uchar fill = static_cast<uchar>(50 * i);
        {
            SdkFrame f(w, h, fill, i);
            canvas->present(f.ptr);
        }
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return canvas->presentedFrame().id == i; }, testsupport::waitMs(20000)))
            << "the frame never showed";
        const QImage shot = canvas->grab().toImage();
        EXPECT_EQ(shot.pixel(shot.rect().center()), qRgb(fill, fill, fill));
    }
    const long gui = static_cast<long>(::gettid());
    EXPECT_FALSE(canvas->reductionThreads().empty());
    EXPECT_FALSE(canvas->reductionThreads().contains(gui)) << "the GUI thread reduced a camera's frame";
}

// A live view fed from another thread faster than it paints: every frame's buffer is freed right
// after present returns, and the view ends showing the newest frame.
TEST_F(PresenterThreads, ThousandFramesFromAnotherThreadShowTheNewest) {
    const int w = 320, h = 240, frames = 1000;
    view.setInitSize(w, h, QImage::Format_RGB888);

    std::atomic<bool> done{false};
    std::thread feeder([&] {
        for (int i = 0; i < frames; ++i) {
            clock.now->fetch_add(100); // every frame passes the gate
            const uchar fill = static_cast<uchar>(i % 251);
            if (i % 2) {
                auto raw = std::make_unique<uchar[]>(frameStride(w, 24) * h);
                std::memset(raw.get(), fill, frameStride(w, 24) * h);
                std::memcpy(raw.get(), &i, sizeof i);
                view.present(raw.get(), w, h);
            } else {
                auto f = std::make_unique<SdkFrame>(w, h, fill, i + 1);
                std::memcpy(f->pixels.data(), &i, sizeof i);
                view.present(f->ptr);
            }
        }
        done = true;
    });
    int paints = 0;
    while (!done) {
        QApplication::processEvents();
        canvas->repaint(); // paint as often as the GUI thread can
        ++paints;
    }
    feeder.join();
    QApplication::processEvents();

    const QImage last = canvas->getImage();
    int shownIndex = -1;
    std::memcpy(&shownIndex, last.constBits(), sizeof shownIndex);
    EXPECT_EQ(shownIndex, frames - 1);
    EXPECT_EQ(last.pixelColor(w - 1, h - 1),
              QColor((frames - 1) % 251, (frames - 1) % 251, (frames - 1) % 251));
    const QImage shot = canvas->grab().toImage();
    const QPoint centre = shot.rect().center();
    EXPECT_EQ(shot.pixelColor(centre), last.pixelColor(canvas->getOrigin()));
    EXPECT_GT(paints, 0);
}

class LiveMouse : public ::testing::Test {
protected:
    void SetUp() override {
        view.resize(1100, 900);
        canvas = view.canvas();
        canvas->resize(999, 799); // with a 1000 x 800 image at 1:1 the image point is the position
        canvas->setInitSize(1000, 800, QImage::Format_RGB888);
        canvas->setScale(1.0);
        ASSERT_EQ(canvas->mapToImageCoord(QPointF(250, 260)), QPointF(250, 260));
    }
    void send(QEvent::Type type, QPointF pos, Qt::MouseButton button = Qt::LeftButton) {
        const Qt::MouseButtons buttons =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent e(type, pos, canvas->mapToGlobal(pos.toPoint()),
                      type == QEvent::MouseMove ? Qt::NoButton : button, buttons, Qt::NoModifier);
        QApplication::sendEvent(canvas, &e);
    }
    FakeHost host;
    ObVideoView view;
    ObPresentWidget* canvas = nullptr;
};

TEST_F(LiveMouse, FocusClickOnlyWhileTheFocusAreaShows) {
    QSignalSpy press(&view, &ObView::mousePress);
    view.setAuxRect(AUX_FOCUS, QRect(200, 200, 100, 100));
    send(QEvent::MouseButtonPress, {250, 250});
    send(QEvent::MouseButtonRelease, {250, 250});
    EXPECT_EQ(press.count(), 0);
    view.hideAuxRect(AUX_FOCUS, false);
    send(QEvent::MouseButtonPress, {250.4, 260.6});
    send(QEvent::MouseButtonRelease, {250, 260});
    ASSERT_EQ(press.count(), 1);
    EXPECT_EQ(press.at(0).at(0).toPointF(), QPointF(250, 261)); // rounded image point
    send(QEvent::MouseButtonPress, {-5, 250});                  // outside the image
    EXPECT_EQ(press.count(), 1);
}

TEST_F(LiveMouse, HoveringTheFocusAreaKeepsTheCursor) {
    view.setAuxRect(AUX_FOCUS, QRect(200, 200, 100, 100));
    view.hideAuxRect(AUX_FOCUS, false);
    canvas->setCursor(Qt::ArrowCursor);
    send(QEvent::MouseMove, {250, 250});
    EXPECT_EQ(canvas->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(LiveMouse, DraggingARectangleSwitchesTheManagerToSelectAndEndsWithFini) {
    view.setAuxRect(AUX_WB, QRect(QPoint(100, 100), QPoint(300, 200)));
    view.hideAuxRect(AUX_WB, false);
    QSignalSpy changed(&view, &ObVideoView::auxRectChanged);
    QSignalSpy fini(&view, &ObVideoView::auxRectChangedFini);
    QSignalSpy custom(&view, &ObView::customMeasureMsg);

    send(QEvent::MouseMove, {200, 150});
    EXPECT_EQ(canvas->cursor().shape(), Qt::SizeAllCursor);
    send(QEvent::MouseMove, {300, 150});
    EXPECT_EQ(canvas->cursor().shape(), Qt::SizeHorCursor);
    send(QEvent::MouseMove, {200, 150});
    send(QEvent::MouseButtonPress, {200, 150});
    ASSERT_EQ(custom.count(), 2); // back to select mode, then no current shape
    EXPECT_EQ(custom.at(0).at(0).value<eMMsg>(), eMMsg(3));
    EXPECT_EQ(custom.at(1).at(0).value<eMMsg>(), eMMsg(6));
    send(QEvent::MouseMove, {220, 160});
    send(QEvent::MouseMove, {230, 160});
    send(QEvent::MouseButtonRelease, {230, 160});
    const QRect expected(QPoint(130, 110), QPoint(330, 210));
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.last().at(0).toRect(), expected);
    ASSERT_EQ(fini.count(), 1);
    EXPECT_EQ(fini.at(0).at(0).toRect(), expected);
    EXPECT_EQ(fini.at(0).at(1).value<eAuxRectType>(), AUX_WB);
    EXPECT_EQ(canvas->auxRect(AUX_WB)->dragHandle(), POS_NONE);
}

TEST_F(LiveMouse, RectangleSettersIgnoreUnknownTypesAndInfoColoursOnlyForClassification) {
    view.setAuxRect(eAuxRectType(0), QRect(1, 1, 50, 50));
    view.setAuxRect(eAuxRectType(7), QRect(1, 1, 50, 50));
    view.setAuxRectInfo(AUX_FOCUS, "OK");
    EXPECT_EQ(canvas->auxRect(AUX_FOCUS)->info(), QStringLiteral("OK"));
    EXPECT_EQ(canvas->auxRect(eAuxRectType(7)), nullptr);
    EXPECT_EQ(canvas->auxRect(AUX_WB)->label(), QStringLiteral("White Balance"));
    EXPECT_TRUE(canvas->auxRect(AUX_CLASSIFY)->isHidden());
    EXPECT_EQ(ObPresentWidget(false).auxRect(AUX_WB), nullptr);
}

TEST_F(LiveMouse, EdgeSnappingFollowsTheSettingAndTheDetectorGoesWhenItIsOff) {
    // Dark left half, bright right half: the edge runs between columns 499 and 500.
    QImage image(1000, 800, QImage::Format_RGB888);
    image.fill(Qt::black);
    for (int y = 0; y < 800; ++y)
        for (int x = 500; x < 1000; ++x) image.setPixelColor(x, y, Qt::white);
    canvas->present(image);

    EXPECT_EQ(canvas->getEdge(QPointF(480, 300), canvas->getImage()), QPointF(480, 300)); // snapping off
    host.edgeEnable = true;
    const QPointF snapped = canvas->getEdge(QPointF(480, 300), canvas->getImage());
    EXPECT_TRUE(snapped.x() == 499 || snapped.x() == 500) << snapped.x();
    EXPECT_EQ(snapped.y(), 300);
    EXPECT_TRUE(canvas->hasEdgeDetector());
    EXPECT_EQ(canvas->getEdge(QPointF(100, 300), canvas->getImage()), QPointF(100, 300)); // no edge in reach
    // 32-bit and 64-bit pictures are searched the same way.
    for (QImage::Format f : {QImage::Format_RGB32, QImage::Format_RGBX64})
        EXPECT_EQ(canvas->getEdge(QPointF(480, 300), image.convertToFormat(f)), snapped) << f;

    send(QEvent::MouseButtonPress, {480, 300});
    send(QEvent::MouseButtonRelease, {480, 300});
    EXPECT_TRUE(canvas->hasEdgeDetector());
    host.edgeEnable = false;
    send(QEvent::MouseButtonPress, {480, 300});
    EXPECT_FALSE(canvas->hasEdgeDetector());
}

TEST_F(LiveMouse, EdgeJobRunsOneAtATimeAndFinishesOnTheGuiThread) {
    host.edgeEnable = true;
    host.edgePrediction = true;
    ManualClock clock;
    canvas->setClock(clock.fn());
    std::vector<uchar> frame(frameStride(1000, 24) * 800, 40);
    for (int i = 0; i < 5; ++i) {
        clock.now->fetch_add(100);
        view.present(frame.data(), 1000, 800);
    }
    QElapsedTimer t;
    t.start();
    while (canvas->isEdgeJobBusy() && t.elapsed() < testsupport::waitMs(30000)) QApplication::processEvents();
    EXPECT_FALSE(canvas->isEdgeJobBusy());
    EXPECT_TRUE(canvas->hasEdgeDetector());
    // A new size replaces the detector; a job started just before the canvas goes is waited for.
    view.setInitSize(640, 480, QImage::Format_RGB32);
    EXPECT_TRUE(canvas->hasEdgeDetector());
    clock.now->fetch_add(100);
    std::vector<uchar> frame32(640 * 4 * 480, 1);
    view.present(frame32.data(), 640, 480);
}

// Every edge job of a canvas runs on the same worker thread: showing frames with edge prediction on
// must not start a thread per frame.
TEST_F(LiveMouse, EdgeJobsOfManyFramesShareOneWorker) {
    host.edgeEnable = true;
    host.edgePrediction = true;
    ManualClock clock;
    canvas->setClock(clock.fn());
    std::vector<uchar> frame(frameStride(1000, 24) * 800, 40);
    for (int i = 0; i < 6; ++i) {
        clock.now->fetch_add(100);
        view.present(frame.data(), 1000, 800);
        QElapsedTimer t;
        t.start();
        while (canvas->isEdgeJobBusy() && t.elapsed() < testsupport::waitMs(30000))
            QApplication::processEvents();
        ASSERT_FALSE(canvas->isEdgeJobBusy()) << i;
    }
    EXPECT_EQ(canvas->edgeJobThreads().size(), 1);
}

TEST(VideoView, KindSaveAndClose) {
    ObVideoView v;
    EXPECT_EQ(v.viewType(), eVideoView);
    EXPECT_TRUE(v.quickSaveEnabled());
    EXPECT_FALSE(v.saveWithFilePath("/tmp/x.png", true));
    QSignalSpy closed(&v, &ObView::close);
    v.closeView(true);
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.at(0).at(0).value<eViewType>(), eVideoView);
    v.setWatermark("W");
    EXPECT_EQ(v.getWatermark(), QStringLiteral("W"));
}

} // namespace
