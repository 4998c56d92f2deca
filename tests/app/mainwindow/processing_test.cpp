// Stitching and depth of field in the main window: a camera starts a job, its tab opens, frames reach
// libpictal and its results come back to the tab; ending the job leaves the result in the tab, and
// whatever ends it, the window goes on handling events while libpictal finishes.
#include "mwtestsupport.h"

#include "camera/obcamera.h"
#include "measure/obmeasuremanager.h"
#include "shell/core/hpictalstitchwrapper.h"
#include "shell/core/maploader.h"
#include "shell/core/obmessagebox.h"
#include "shell/obtabwidget.h"
#include "shell/views/obadditionwidget.h"
#include "shell/views/obedfview.h"
#include "shell/views/obedfwidget.h"
#include "shell/views/obstitchview.h"
#include "shell/views/obstitchwidget.h"
#include "tests/app/support/endhold.h"
#include "tests/app/support/waitms.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTabBar>
#include <QTimer>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <random>
#include <thread>
#include <vector>

// libpictal's ends, seen from the test: every stop or deletion of a job that has returned. The test
// counts the events the GUI thread handled between a route's call and the library's end. While `hold` is
// on, the stop and the deletion wait before they start (a loaded host may take longer to tear a window
// down than the library takes to end its job).
namespace seam {
std::atomic<int> ends{0};
testsupport::EndHold hold;
} // namespace seam

extern "C" int pictal_stitch_stop(PictalStitch* h, int mode, int flags) {
    using Fn = int (*)(PictalStitch*, int, int);
    static const auto real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "pictal_stitch_stop"));
    seam::hold.waitWhileHeld();
    const int rc = real(h, mode, flags);
    ++seam::ends;
    return rc;
}

extern "C" void pictal_stitch_delete(PictalStitch* h) {
    using Fn = void (*)(PictalStitch*);
    static const auto real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "pictal_stitch_delete"));
    seam::hold.waitWhileHeld();
    real(h);
    ++seam::ends;
}

extern "C" void pictal_edf_delete(PictalEdf* h) {
    using Fn = void (*)(PictalEdf*);
    static const auto real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "pictal_edf_delete"));
    seam::hold.waitWhileHeld();
    real(h);
    ++seam::ends;
}

namespace {

class SizedCamera : public ObCamera {
public:
    SizedCamera(int w, int h) {
        m_header.biWidth = w;
        m_header.biHeight = h;
    }
    // The width of the mosaic libpictal has stitched so far (0 before its first frame or without a job).
    int mosaicWidth() const {
        int x = 0, y = 0, w = 0, h = 0;
        if (m_stitch) pictal_stitch_cropparams(m_stitch->h, &x, &y, &w, &h);
        return w;
    }
};

template <typename F>
bool waitFor(F cond) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::waitMs(30000));
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::size_t pitch(int w) {
    return (static_cast<std::size_t>(w) * 24 + 31) / 32 * 4;
}

// A frame cut at (x, y) from a large noise image (the same noise wherever it is cut). Each byte is a
// well-mixed hash of its place: a linear formula of the coordinates would repeat along a lattice, and
// the stitching rightly declines a place that a shifted copy matches as well.
std::vector<unsigned char> cut(int x, int y, int w, int h) {
    std::vector<unsigned char> f(pitch(w) * h);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w * 3; ++c) {
            uint32_t v =
                static_cast<uint32_t>(y + r) * 0x9E3779B1u ^ static_cast<uint32_t>(x * 3 + c) * 0x85EBCA77u;
            v ^= v >> 16;
            v *= 0x7FEB352Du;
            v ^= v >> 15;
            v *= 0x846CA68Bu;
            v ^= v >> 16;
            f[pitch(w) * r + c] = static_cast<unsigned char>(v >> 24);
        }
    return f;
}

TEST(MainWindowProcessing, StitchingTabShowsTheMosaicAndKeepsIt) {
    clearSettings();
    TestWindow w;
    w.resize(1200, 800);
    SizedCamera cam(64, 48);
    cam.doProcess(ADV_STITCH);
    ASSERT_TRUE(cam.isProcessing());
    auto* view = qobject_cast<ObStitchView*>(w.currentView());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isProcessing());
    EXPECT_TRUE(w.viewTabs()->tabText(w.viewTabs()->currentIndex()).startsWith(g_ml->value("ids_stitch")));
    EXPECT_EQ(view->getCanvSize(), QSize(256, 192)) << "four times the frame until libpictal reports";

    const int offsets[][2] = {{0, 0}, {20, 0}, {40, 6}};
    for (const auto& o : offsets) {
        auto f = cut(o[0], o[1], 64, 48);
        cam.doFrameProcess(f.data(), 64, 48, 8);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QCoreApplication::processEvents();
    }
    // libpictal places the frames on its own thread, each after the one before: the mosaic reaches the
    // second frame's right edge when that frame is placed, however busy the machine.
    ASSERT_TRUE(waitFor([&] {
        return view->canvas()->isStarted() && !view->canvas()->regionImage().isNull() &&
               cam.mosaicWidth() >= 64 + 20;
    }));
    cam.doProcess(ADV_STITCH); // the same command ends it
    EXPECT_FALSE(cam.isProcessing());
    EXPECT_FALSE(view->isProcessing());
    // The mosaic comes when libpictal has placed what it held.
    ASSERT_TRUE(waitFor([&] { return !view->isFinishing(); }));
    const QImage mosaic = view->getImage();
    EXPECT_GE(mosaic.width(), 64 + 20);
    EXPECT_GE(mosaic.height(), 48);
    EXPECT_EQ(w.currentView(), view) << "the result stays in its tab";
}

TEST(MainWindowProcessing, DepthOfFieldTabShowsTheResultAndTheLiveInset) {
    clearSettings();
    TestWindow w;
    w.resize(1200, 800);
    SizedCamera cam(64, 48);
    cam.doProcess(ADV_EDF);
    ASSERT_TRUE(cam.isProcessing());
    auto* view = qobject_cast<ObEdfView*>(w.currentView());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(w.viewTabs()->tabText(w.viewTabs()->currentIndex()).startsWith(g_ml->value("ids_edf")));

    auto f = cut(0, 0, 64, 48);
    w.showLiveFrame(f.data(), 64, 48); // the camera's live frame goes to the inset
    EXPECT_EQ(view->canvas()->inset()->image().size(), QSize(64, 48));
    cam.doFrameProcess(f.data(), 64, 48, 8);
    const QRgb grey = qRgb(171, 171, 171);
    ASSERT_TRUE(waitFor([&] { return view->getImage().pixel(10, 10) != grey; }));
    const QImage result = view->getImage();
    const uchar* px = &f[pitch(64) * 10 + 10 * 3];
    EXPECT_EQ(result.pixel(10, 10), qRgb(px[0], px[1], px[2]));

    cam.doProcess(ADV_EDF);
    EXPECT_FALSE(cam.isProcessing());
    EXPECT_FALSE(view->canvas()->inset()->isVisible());
    EXPECT_EQ(view->getImage().pixel(10, 10), result.pixel(10, 10)) << "the result stays";
}

// A frame of fresh noise: it shares no pixel with any other, so libpictal cannot place it and searches
// the whole mosaic for it (the slow case of a stop).
std::vector<unsigned char> noise(int w, int h, unsigned seed) {
    std::vector<unsigned char> f(pitch(w) * h);
    std::mt19937 gen(seed);
    for (auto& b : f) b = static_cast<unsigned char>(gen() >> 24);
    return f;
}

// The frame with each pixel's three samples set to its first.
std::vector<unsigned char> grey(std::vector<unsigned char> f, int w, int h) {
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            unsigned char* p = &f[pitch(w) * r + c * 3];
            p[1] = p[2] = p[0];
        }
    return f;
}

// Whether the canvas shows its note of frames not placed: red text in its top-left corner, drawn over the
// canvas and never into the mosaic.
bool showsNotPlacedNote(ObStitchWidget* canvas) {
    const QImage shot = canvas->grab(QRect(0, 0, 300, 40)).toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 80 && c.blue() < 80) return true;
        }
    return false;
}

// The stitching tab tells how many frames were not placed, counted by the fields they showed (a camera
// held still over a place that does not register shows one, however many frames it sends), while the job
// runs and on the mosaic it leaves; a job that placed every frame tells nothing, and the saved mosaic holds
// no note.
TEST(MainWindowProcessing, StitchingTabTellsHowManyFramesWereNotPlaced) {
    constexpr int kJobW = 160, kJobH = 120;
    const struct {
        const char* name;
        int strangers; // frames of noise in a row, which share no pixel with the first
        bool held;     // the same noise each time: a camera held still over one place
        int fields;    // what the tab tells
    } cases[] = {{"every frame placed", 0, false, 0},
                 {"three places not placed in a row", 3, false, 3},
                 {"one place not placed, held for three frames", 3, true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearSettings();
        TestWindow w;
        w.resize(1200, 800);
        w.show();
        SizedCamera cam(kJobW, kJobH);
        cam.doProcess(ADV_STITCH);
        auto* view = qobject_cast<ObStitchView*>(w.currentView());
        ASSERT_NE(view, nullptr);
        // Grey frames: the note's red can come from nowhere else on the canvas.
        const auto first = grey(cut(0, 0, kJobW, kJobH), kJobW, kJobH);
        cam.doFrameProcess(const_cast<unsigned char*>(first.data()), kJobW, kJobH, 8);
        // The live queue drops its oldest frame when the worker falls behind: the first is placed before
        // the others come, so that the last has it to be placed against.
        ASSERT_TRUE(waitFor([&] { return cam.mosaicWidth() >= kJobW; })) << "the first frame was not placed";
        for (int i = 1; i <= c.strangers; ++i) {
            const auto f = grey(noise(kJobW, kJobH, c.held ? 1u : static_cast<unsigned>(i)), kJobW, kJobH);
            cam.doFrameProcess(const_cast<unsigned char*>(f.data()), kJobW, kJobH, 8);
        }
        const auto last = grey(cut(30, 10, kJobW, kJobH), kJobW, kJobH);
        cam.doFrameProcess(const_cast<unsigned char*>(last.data()), kJobW, kJobH, 8);
        ASSERT_TRUE(waitFor([&] { return cam.mosaicWidth() >= kJobW + 30; }))
            << "the last frame was not placed";
        ASSERT_TRUE(waitFor([&] { return view->canvas()->notPlaced() == c.fields; }))
            << "the tab counts " << view->canvas()->notPlaced();
        view->canvas()->repaint();
        EXPECT_EQ(showsNotPlacedNote(view->canvas()), c.strangers > 0) << "while the job runs";
        cam.doProcess(ADV_STITCH);
        ASSERT_TRUE(waitFor([&] { return !view->isFinishing(); }));
        EXPECT_EQ(view->canvas()->notPlaced(), c.fields) << "on the mosaic left";
        view->canvas()->repaint();
        EXPECT_EQ(showsNotPlacedNote(view->canvas()), c.strangers > 0) << "on the mosaic left";
        const QImage mosaic = view->getImage().convertToFormat(QImage::Format_RGB888);
        ASSERT_EQ(mosaic.size(), QSize(kJobW + 30, kJobH + 10));
        const uchar* px = &first[pitch(kJobW) * 2 + 2 * 3];
        EXPECT_EQ(mosaic.pixel(2, 2), qRgb(px[0], px[1], px[2])) << "the note went into the mosaic";
    }
}

// Counts the GUI thread's turns of its event loop: a timer of no interval fires once per turn.
struct Heartbeat {
    Heartbeat() {
        QObject::connect(&timer, &QTimer::timeout, [this] { ++ticks; });
        timer.start(0);
    }
    QTimer timer;
    std::atomic<int> ticks{0}; // read by the hold on libpictal's thread
};

// The longest a held end waits for a turn of the GUI thread's loop (stretched by the host's slowness):
// longer than any route spends on the GUI thread before it returns to the loop (closing a tab, tearing the
// window down), so that only a GUI thread that waits for the end lets the end go within it.
constexpr int kTurnStepMs = 5000;

// After a route that ends a job has returned, while libpictal's end is held: the window goes on handling
// events, and neither the route nor a handler of what it posted waited for the library's end (they would
// have returned only after the hold's deadline, with the job ended).
// A route that waited is fatal for the case, so that a GUI thread that waits fails at its first route.
void expectAnsweringWhileHeld(const Heartbeat& beat, int ticksAtReturn, int endsBefore) {
    ASSERT_EQ(seam::ends, endsBefore) << "the route returned only after libpictal had ended the job";
    ASSERT_TRUE(waitFor([&] { return beat.ticks >= ticksAtReturn + 20; }))
        << "the window handled no event while libpictal ended the job";
    EXPECT_EQ(seam::ends, endsBefore) << "a handler on the GUI thread waited for libpictal's end of the job";
}

// Every way a stitching job ends while libpictal still holds frames it cannot place (the frame in hand
// and four queued): the route returns at once, the tab says that it is stopping, the window goes on
// handling events until the library is done, and the mosaic of what was placed comes to the tab.
TEST(MainWindowProcessing, EveryStitchStopLeavesTheWindowAnswering) {
    constexpr int kJobW = 480, kJobH = 360;
    enum Route { Stop, CloseTabSaving, CloseTabDropping, LibraryError, NullImage, CameraClosed, Quit };
    const struct {
        Route route;
        const char* name;
        const char* message; // told when the job ends; null: nothing
    } routes[] = {
        {Stop, "Stop", nullptr},
        {CloseTabSaving, "closing the tab, saving", nullptr},
        {CloseTabDropping, "closing the tab, not saving", nullptr},
        {LibraryError, "a library error", "ids_stitchfail"},
        {NullImage, "a null image", nullptr},
        {CameraClosed, "closing or unplugging the camera", nullptr},
        {Quit, "Stop, then closing the window", nullptr},
    };
    for (const auto& r : routes) {
        SCOPED_TRACE(r.name);
        clearSettings();
        auto window = std::make_unique<TestWindow>();
        TestWindow& w = *window;
        w.resize(1200, 800);
        w.show();
        auto camera = std::make_unique<SizedCamera>(kJobW, kJobH);
        SizedCamera& cam = *camera;
        cam.doProcess(ADV_STITCH);
        ASSERT_TRUE(cam.isProcessing());
        QPointer<ObStitchView> view = qobject_cast<ObStitchView*>(w.currentView());
        ASSERT_NE(view, nullptr);
        const auto first = cut(0, 0, kJobW, kJobH);
        cam.doFrameProcess(const_cast<unsigned char*>(first.data()), kJobW, kJobH, 8);
        ASSERT_TRUE(waitFor([&] { return cam.mosaicWidth() == kJobW; }));
        for (unsigned i = 1; i <= 5; ++i) {
            const auto f = noise(kJobW, kJobH, i);
            cam.doFrameProcess(const_cast<unsigned char*>(f.data()), kJobW, kJobH, 8);
        }

        Heartbeat beat;
        const int endsBefore = seam::ends;
        auto held = std::make_unique<testsupport::EndHold::Scope>(seam::hold, &beat.ticks, kTurnStepMs);
        QElapsedTimer clock;
        clock.start();
        switch (r.route) {
        case Stop:
            cam.doProcess(ADV_STITCH);
            break;
        case CloseTabSaving:
        case CloseTabDropping: {
            w.answers = {r.route == CloseTabSaving ? unsigned(ObMessageBox::Yes)
                                                   : unsigned(ObMessageBox::No)};
            QTabBar* bar = w.viewTabs()->tabBar();
            QWidget* close = bar->tabButton(w.viewTabs()->indexOf(view), QTabBar::RightSide);
            ASSERT_NE(close, nullptr);
            QTest::mouseClick(close, Qt::LeftButton);
            break;
        }
        case LibraryError:
            cam.onDoStitchEvent(1);
            break;
        case NullImage:
            cam.onShowStitchImage(nullptr, kJobW, kJobH, kJobW, kJobH, 0, 0, 3, 0.f, 0, 0);
            break;
        case CameraClosed:
            // As the control hub closes a camera (its close, its removal): the job ends, the camera goes.
            cam.stopProcess();
            camera.reset();
            break;
        case Quit:
            cam.doProcess(ADV_STITCH);
            window.reset(); // the job's end goes on without its tab
            break;
        }
        const qint64 guiMs = clock.elapsed();
        const int ticksAtReturn = beat.ticks;
        if (view && window) {
            EXPECT_TRUE(view->isFinishing()) << "the tab does not say that the job is stopping";
            EXPECT_FALSE(view->saveEnabled());
            if (w.currentView() == view) {
                EXPECT_FALSE(w.saveAction()->isEnabled());
                EXPECT_FALSE(w.saveAsAction()->isEnabled());
            }
        }
        expectAnsweringWhileHeld(beat, ticksAtReturn, endsBefore);
        if (::testing::Test::HasFatalFailure()) return;
        held.reset();
        QElapsedTimer ending;
        ending.start();
        ASSERT_TRUE(waitFor([&] { return seam::ends > endsBefore; })) << "libpictal did not end the job";
        std::cout << "[ stop     ] " << r.name << ": " << guiMs << " ms on the GUI thread, then "
                  << ending.elapsed() << " ms until libpictal was done once let go" << std::endl;

        if (r.route == CloseTabDropping || r.route == Quit) {
            EXPECT_TRUE(view.isNull()) << "the tab stayed";
        } else {
            ASSERT_FALSE(view.isNull()) << "the tab went";
            ASSERT_TRUE(waitFor([&] { return !view->isFinishing(); }));
            const QImage mosaic = view->getImage().convertToFormat(QImage::Format_RGB888);
            ASSERT_EQ(mosaic.size(), QSize(kJobW, kJobH)) << "the mosaic is the placed frame alone";
            const uchar* px = &first[pitch(kJobW) * 7 + 9 * 3];
            EXPECT_EQ(mosaic.pixel(9, 7), qRgb(px[0], px[1], px[2]));
            EXPECT_TRUE(view->saveEnabled());
            if (w.currentView() == view) {
                EXPECT_TRUE(w.saveAction()->isEnabled());
            }
        }
        if (r.message && window) {
            EXPECT_TRUE(w.boxTexts.contains(g_ml->value(r.message))) << w.boxTexts.join('|').toStdString();
        }
        if (camera && cam.isProcessing()) cam.stopProcess(); // the tab went: the camera's part ends too
    }
}

// Ending a depth-of-field job while libpictal still fuses large frames: the window goes on handling
// events, and the tab keeps the last result it showed.
TEST(MainWindowProcessing, DepthOfFieldStopLeavesTheWindowAnswering) {
    constexpr int kJobW = 1920, kJobH = 1080;
    clearSettings();
    TestWindow w;
    w.resize(1200, 800);
    SizedCamera cam(kJobW, kJobH);
    cam.doProcess(ADV_EDF);
    auto* view = qobject_cast<ObEdfView*>(w.currentView());
    ASSERT_NE(view, nullptr);
    const auto first = noise(kJobW, kJobH, 1);
    cam.doFrameProcess(const_cast<unsigned char*>(first.data()), kJobW, kJobH, 8);
    const QRgb grey = qRgb(171, 171, 171);
    ASSERT_TRUE(waitFor([&] { return view->getImage().pixel(10, 10) != grey; }));
    const QImage shown = view->getImage().copy();
    for (unsigned i = 2; i <= 6; ++i) {
        const auto f = noise(kJobW, kJobH, i);
        cam.doFrameProcess(const_cast<unsigned char*>(f.data()), kJobW, kJobH, 8);
    }
    Heartbeat beat;
    const int endsBefore = seam::ends;
    auto held = std::make_unique<testsupport::EndHold::Scope>(seam::hold, &beat.ticks, kTurnStepMs);
    QElapsedTimer clock;
    clock.start();
    cam.doProcess(ADV_EDF);
    const qint64 guiMs = clock.elapsed();
    const int ticksAtReturn = beat.ticks;
    EXPECT_FALSE(cam.isProcessing());
    ASSERT_NO_FATAL_FAILURE(expectAnsweringWhileHeld(beat, ticksAtReturn, endsBefore));
    held.reset();
    ASSERT_TRUE(waitFor([&] { return seam::ends > endsBefore; })) << "libpictal did not end the job";
    std::cout << "[ stop     ] depth of field: " << guiMs << " ms on the GUI thread" << std::endl;
    EXPECT_EQ(view->getImage(), shown) << "the result shown stays";
}

} // namespace
