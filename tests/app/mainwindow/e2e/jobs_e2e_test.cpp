// Stitching and depth of field end to end: the real libzecam streams from a simulated camera on the
// simulated USB bus into the main window, and the user works the controls as a user does. A change of
// the picture size while a job runs is refused and told, whichever gesture asks for it; closing or
// unplugging the camera while libpictal still holds frames it cannot place leaves the window answering
// while the job ends.
#include "camera/obcamera.h"
#include "camera/oblibloader.h"
#include "camera/obucamera.h"
#include "panels/obcapturepanel.h"
#include "panels/obctrlpanel.h"
#include "panels/oblabel.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"
#include "shell/mainwindow.h"
#include "shell/obadvbar.h"
#include "shell/obtabwidget.h"
#include "shell/views/obproview.h"
#include "shell/views/obstitchview.h"
#include "shell/views/obstitchwidget.h"
#include "sim/usb/simbus.h"
#include "tests/app/support/e2ewindow.h"
#include "tests/app/support/testpaths.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QSettings>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

namespace {

using testsupport::RecordingWindow;
using testsupport::usbCameraLabel;

// A camera of several sizes (2592 x 1944 down to 640 x 480) opened from the list, streaming into its
// live view at its smallest size.
struct OpenCamera {
    void open() {
        ASSERT_TRUE(zecam::sim::SimBus::InMockEnvironment());
        sim = bus.addCamera("RVC02", "SIM00003");
        ASSERT_NE(sim, nullptr);
        QSettings(QString::fromUtf8(get__APP_ORG_NAME()), QString::fromUtf8(get__CFG_NAME())).clear();
        ASSERT_TRUE(loader.initLoader(testsupport::binDir()));
        mw.resize(1280, 900);
        mw.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&mw));
        hub = mw.ctrlPanel();
        ASSERT_TRUE(QTest::qWaitFor([&] { return usbCameraLabel(hub) != nullptr; }, 30000))
            << "the camera was not listed";
        QTest::mouseClick(usbCameraLabel(hub), Qt::LeftButton);
        ASSERT_NE(hub->camera(), nullptr) << mw.boxes.join('|').toStdString();
        cam = static_cast<ObUCamera*>(hub->camera());
        ASSERT_TRUE(QTest::qWaitFor([&] { return cam->currentImage().id != 0; }, 30000))
            << "no frame arrived";
        QComboBox* box = hub->capturePanel()->previewBox();
        ASSERT_EQ(box->count(), 3);
        box->setCurrentIndex(2);
        ASSERT_TRUE(QTest::qWaitFor([&] { return frameSize() == QSize(640, 480); }, 30000))
            << "the camera did not take its smallest size";
    }
    QSize frameSize() const { return QSize(cam->header().biWidth, std::abs(cam->header().biHeight)); }
    // The user clicks the live view's tab.
    void showLiveTab() {
        QTabBar* bar = mw.viewTabs()->tabBar();
        const int live = mw.viewTabs()->indexOf(mw.videoView());
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(live).center());
    }

    zecam::sim::SimBus bus;
    zecam::sim::CameraFirmware* sim = nullptr;
    OBLibLoader loader{};
    RecordingWindow mw;
    ObCtrlPanel* hub = nullptr;
    ObUCamera* cam = nullptr;
};

// Picks an entry of a combo box as a user does: with the arrow keys, or by opening its list with the
// mouse and clicking the entry.
void pickByKeys(QComboBox* box, int index) {
    box->setFocus();
    while (box->currentIndex() != index) {
        const int at = box->currentIndex();
        QTest::keyClick(box, at < index ? Qt::Key_Down : Qt::Key_Up);
        if (box->currentIndex() == at) return; // refused: the box stays where it was
    }
}

void pickByMouse(QComboBox* box, int index) {
    QTest::mouseClick(box, Qt::LeftButton);
    QAbstractItemView* list = box->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 10000)) << "the list did not open";
    // A release right after the list opened is taken as the end of the opening press.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    const QRect item = list->visualRect(list->model()->index(index, box->modelColumn()));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }, 10000)) << "the list stayed open";
}

// While stitching or depth of field runs, the user goes back to the live tab, where every control is
// enabled, and picks another Live size with the keyboard or the mouse: the camera keeps its size, the box
// goes back to it, the user is told why and the job goes on. After the job the same pick changes the size.
TEST(JobsEndToEnd, LiveSizeIsRefusedWhileAJobRuns) {
    OpenCamera c;
    ASSERT_NO_FATAL_FAILURE(c.open());
    QComboBox* box = c.hub->capturePanel()->previewBox();
    ASSERT_GE(box->count(), 2);
    const int used = box->currentIndex();
    const int other = 1;
    const QSize size = c.frameSize();
    const QString told = g_ml->value("ids_jobsize");
    const struct {
        const char* name;
        std::function<QAction*()> action;
    } jobs[] = {{"depth of field", [&] { return c.mw.advBar()->edfAction(); }},
                {"stitching", [&] { return c.mw.advBar()->stitchAction(); }}};
    const struct {
        const char* name;
        std::function<void(QComboBox*, int)> pick;
    } gestures[] = {{"keyboard", pickByKeys}, {"mouse", pickByMouse}};
    for (const auto& job : jobs) {
        for (const auto& g : gestures) {
            SCOPED_TRACE(std::string(job.name) + " by " + g.name);
            job.action()->trigger();
            ASSERT_TRUE(c.cam->isProcessing());
            QPointer<ObView> tab = c.mw.currentView();
            ASSERT_NE(tab, nullptr);
            ASSERT_EQ(tab->viewType(), eProView);
            c.showLiveTab();
            ASSERT_EQ(c.mw.currentView(), c.mw.videoView());
            ASSERT_TRUE(box->isEnabled());
            c.mw.boxes.clear();

            ASSERT_NO_FATAL_FAILURE(g.pick(box, other));
            ASSERT_TRUE(QTest::qWaitFor([&] { return c.mw.boxes.contains(told); }, 10000))
                << "not told; boxes: " << c.mw.boxes.join('|').toStdString();
            EXPECT_EQ(box->currentIndex(), used) << "the box shows a size the camera does not have";
            EXPECT_TRUE(c.cam->isProcessing()) << "the job ended";
            const quint64 seen = c.cam->currentImage().id;
            ASSERT_TRUE(QTest::qWaitFor([&] { return c.cam->currentImage().id != seen; }, 30000));
            EXPECT_EQ(c.frameSize(), size) << "the camera changed its size";

            job.action()->trigger(); // ends the job
            EXPECT_FALSE(c.cam->isProcessing());
            ASSERT_TRUE(QTest::qWaitFor([&] { return tab && !tab->isFinishing(); }, 60000));
        }
    }
    // No job: the same pick changes the size.
    ASSERT_NO_FATAL_FAILURE(pickByKeys(box, other));
    EXPECT_EQ(box->currentIndex(), other);
    EXPECT_TRUE(QTest::qWaitFor([&] { return c.frameSize() != size; }, 30000)) << "the size did not change";
}

// A frame of fresh noise of the camera's size: libpictal cannot place it and searches the whole mosaic
// for it, the slow case of a job's end.
std::vector<unsigned char> noise(QSize s, unsigned seed) {
    std::vector<unsigned char> f((static_cast<std::size_t>(s.width()) * 24 + 31) / 32 * 4 * s.height());
    std::mt19937 gen(seed);
    for (auto& b : f) b = static_cast<unsigned char>(gen() >> 24);
    return f;
}

// Closing the camera (its live tab) and unplugging it while a stitching job holds frames libpictal
// cannot place: the window goes on handling events while the job ends, and the stitching tab keeps the
// mosaic.
TEST(JobsEndToEnd, ClosingOrUnpluggingTheCameraLeavesTheWindowAnswering) {
    const struct {
        const char* name;
        bool unplug;
    } routes[] = {{"closing the camera", false}, {"unplugging the camera", true}};
    for (const auto& r : routes) {
        SCOPED_TRACE(r.name);
        OpenCamera c;
        ASSERT_NO_FATAL_FAILURE(c.open());
        c.mw.advBar()->stitchAction()->trigger();
        ASSERT_TRUE(c.cam->isProcessing());
        QPointer<ObStitchView> tab = qobject_cast<ObStitchView*>(c.mw.currentView());
        ASSERT_NE(tab, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return tab->canvas()->isStarted(); }, 30000))
            << "no frame was stitched";
        const QSize size = c.frameSize();
        for (unsigned i = 1; i <= 5; ++i) {
            auto f = noise(size, i);
            c.cam->doFrameProcess(f.data(), size.width(), size.height(), 8);
        }
        int ticks = 0;
        QTimer beat;
        QObject::connect(&beat, &QTimer::timeout, [&] { ++ticks; });
        beat.start(0);
        if (r.unplug) {
            c.bus.unplug(c.sim);
            ASSERT_TRUE(QTest::qWaitFor([&] { return c.hub->camera() == nullptr; }, 30000))
                << "the unplugged camera stayed open";
        } else {
            c.mw.viewTabs()->closeWidgetAt(c.mw.viewTabs()->indexOf(c.mw.videoView()));
            ASSERT_EQ(c.hub->camera(), nullptr);
        }
        ASSERT_FALSE(tab.isNull());
        const int atClose = ticks;
        EXPECT_TRUE(tab->isFinishing()) << "the tab does not say that the job is stopping";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->isFinishing(); }, 600000)) << "the job never ended";
        EXPECT_GT(ticks - atClose, 0) << "the window handled no event while the job ended";
        EXPECT_FALSE(tab->getImage().isNull()) << "the mosaic was lost";
    }
}

} // namespace
