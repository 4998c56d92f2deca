// Stitching and depth of field in the main window: a camera starts a job, its tab opens, frames reach
// libpictal and its results come back to the tab; ending the job leaves the result in the tab.
#include "mwtestsupport.h"

#include "camera/obcamera.h"
#include "measure/obmeasuremanager.h"
#include "shell/core/hpictalstitchwrapper.h"
#include "shell/core/maploader.h"
#include "shell/obtabwidget.h"
#include "shell/views/obadditionwidget.h"
#include "shell/views/obedfview.h"
#include "shell/views/obedfwidget.h"
#include "shell/views/obstitchview.h"
#include "shell/views/obstitchwidget.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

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
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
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

} // namespace
