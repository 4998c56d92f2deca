// Pictures above 8 bits end to end on the simulated USB bus: the real libzecam, loaded by name as the
// program loads it, streams 12-bit frames of a simulated RVA05 into the main window. Many snapshots in a
// row (at the live resolution, from the live frames, and at the other resolution, as stills) and the
// files of time-lapse runs (PNG of consecutive frames, TIFF a second apart) each show the camera's
// picture upright: the sensor's top rows on top. libzecam lends its frames in a few buffers whose ids come
// back frame after frame, so a fault that keys on the id shows only on some of them.
#include "camera/obucamera.h"
#include "panels/obautocapturedlg.h"
#include "panels/obbitdepthpanel.h"
#include "panels/obcapturepanel.h"
#include "panels/obctrlpanel.h"
#include "panels/obsavepanel.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"
#include "shell/core/obmessagebox.h"
#include "shell/mainwindow.h"
#include "shell/obtabwidget.h"
#include "shell/views/obview.h"
#include "tests/app/support/e2ewindow.h"
#include "tests/app/support/sceneorientation.h"

#include "camera/oblibloader.h"
#include "sim/usb/simbus.h"
#include "tests/app/support/testpaths.h"
#include "tests/app/support/waitms.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// The main window with its message boxes recorded (a snapshot's tab closed unsaved) and its modal
// dialogs answered by the test.
class DeepWindow : public testsupport::RecordingWindow {
public:
    std::function<int(QDialog*)> onModal;
    unsigned runMessageBox(QWidget* parent, const QString& text, unsigned buttons, unsigned def) override {
        if (buttons & ObMessageBox::No) return ObMessageBox::No;
        return RecordingWindow::runMessageBox(parent, text, buttons, def);
    }

protected:
    int runModal(QDialog* dialog) override { return onModal ? onModal(dialog) : int(QDialog::Rejected); }
};

constexpr int kSnapshots = 8;
constexpr int kTimeLapseFrames = 10;

// The camera open in the main window, live at its smaller resolution and 12 bits. Each run of pictures
// is a test of its own (with a camera of its own), so that the runs, which take minutes on a loaded
// machine, go side by side in the program's parts.
class DeepFramesEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(zecam::sim::SimBus::InMockEnvironment());
        ASSERT_NE(bus.addCamera("RVA05", "SIM00005"), nullptr);
        {
            QSettings s(QString::fromUtf8(get__APP_ORG_NAME()), QString::fromUtf8(get__CFG_NAME()));
            s.clear();
        }
        ASSERT_TRUE(loader.initLoader(testsupport::binDir()));

        mw = std::make_unique<DeepWindow>();
        mw->resize(1280, 860);
        mw->show();
        hub = mw->ctrlPanel();
        ASSERT_TRUE(QTest::qWaitFor([&] { return testsupport::usbCameraLabel(hub) != nullptr; },
                                    testsupport::waitMs(30000)))
            << "the camera was not listed";
        QTest::mouseClick(testsupport::usbCameraLabel(hub), Qt::LeftButton);
        ASSERT_NE(hub->camera(), nullptr)
            << "libzecam could not open the simulated camera: " << mw->boxes.join('|').toStdString();
        cam = static_cast<ObUCamera*>(hub->camera());
        ASSERT_TRUE(QTest::qWaitFor([&] { return cam->currentImage().id != 0; }, testsupport::waitMs(30000)))
            << "no frame arrived";

        // Live at the smaller resolution, then 12 bits from the bit-depth panel.
        capture = hub->capturePanel();
        ASSERT_GE(capture->previewBox()->count(), 2);
        capture->previewBox()->setCurrentIndex(1);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return cam->header().biWidth == 1920; }, testsupport::waitMs(30000)));
        hub->bitdepthPanel()->highButton()->click();
        ASSERT_EQ(cam->header().biBitCount, 64) << "the camera did not go above 8 bits";
        auto deepFrame = [&] {
            const OrbcamImagePtr& f = cam->currentImage();
            return f.image16 && f.info && f.info->width == 1920;
        };
        ASSERT_TRUE(QTest::qWaitFor(deepFrame, testsupport::waitMs(30000))) << "no 12-bit frame arrived";
    }

    // Many snapshots in a row at the snapshot resolution snapRes (the live one, 1, or the other one, 0,
    // stills), each of size; the newest is kept in shown.
    void snapshots(int snapRes, QSize size) {
        capture->snapBox()->setCurrentIndex(snapRes);
        QSignalSpy captured(cam, &ObCamera::imageCaptured);
        for (int i = 0; i < kSnapshots; ++i) {
            SCOPED_TRACE(i);
            capture->captureButton()->click();
            ASSERT_TRUE(QTest::qWaitFor([&] { return captured.count() > i; }, testsupport::waitMs(60000)))
                << "no snapshot";
            const QImage image = captured.at(i).at(0).value<QImage>();
            ASSERT_EQ(image.size(), size);
            EXPECT_EQ(image.format(), QImage::Format_RGBX64);
            EXPECT_EQ(testsupport::sceneUpright(image).toStdString(), "") << "snapshot " << i;
            shown = image;
            // The snapshot's tab is shown; the user goes back to the live view's tab for the next one,
            // the snapshot's tab closed (but for the last still).
            QTabBar* bar = mw->viewTabs()->tabBar();
            const int live = mw->viewTabs()->indexOf(mw->videoView());
            ASSERT_GE(live, 0);
            if (i + 1 < kSnapshots || snapRes == 1)
                mw->viewTabs()->closeWidgetAt(mw->viewTabs()->currentIndex());
            QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier,
                              bar->tabRect(mw->viewTabs()->indexOf(mw->videoView())).center());
            ASSERT_TRUE(capture->captureButton()->isEnabled());
        }
    }

    // A time-lapse run of kTimeLapseFrames files of the save page's file type (1 png, 2 tif) with its
    // suffix, a frame every interval seconds (0 every frame; any of the buffers).
    void timeLapse(int type, const char* suffix, int interval) {
        capture->snapBox()->setCurrentIndex(1);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        mw->onModal = [&](QDialog*) {
            ObAutoCaptureDlg* dlg = mw->autoCaptureDlg();
            if (interval) {
                dlg->intervalButton()->setChecked(true);
                dlg->intervalBox()->setValue(interval);
            } else {
                dlg->everyFrameButton()->setChecked(true);
            }
            dlg->countCheck()->setChecked(true);
            dlg->countBox()->setValue(kTimeLapseFrames);
            SSParam p;
            p.image = SaveParam{dir.path(), 0, QStringLiteral("tl_"), 4, 1, 1, type};
            dlg->savePage()->setParams(p);
            return int(QDialog::Accepted);
        };
        mw->timeLapseAction()->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !cam->isAutoCapture(); }, testsupport::waitMs(120000)))
            << "the run did not end; files: "
            << QDir(dir.path()).entryList(QDir::Files).join(' ').toStdString();
        const QStringList files = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
        ASSERT_EQ(files.size(), kTimeLapseFrames) << files.join(' ').toStdString();
        for (const QString& name : files) {
            SCOPED_TRACE(name.toStdString());
            ASSERT_TRUE(name.endsWith(suffix));
            const QImage image = MainWindow::loadImageFile(dir.path() + "/" + name);
            ASSERT_EQ(image.size(), QSize(1920, 1080));
            EXPECT_EQ(testsupport::sceneUpright(image).toStdString(), "");
        }
    }

    zecam::sim::SimBus bus;
    OBLibLoader loader{};
    std::unique_ptr<DeepWindow> mw;
    ObCtrlPanel* hub = nullptr;
    ObUCamera* cam = nullptr;
    ObCapturePanel* capture = nullptr;
    QImage shown;
};

TEST_F(DeepFramesEndToEnd, EverySnapshotOfTheLiveFramesAboveEightBitsIsUpright) {
    ASSERT_NO_FATAL_FAILURE(snapshots(1, QSize(1920, 1080)));
    EXPECT_TRUE(mw->boxes.isEmpty()) << mw->boxes.join('|').toStdString();
}

TEST_F(DeepFramesEndToEnd, EveryStillAboveEightBitsIsUpright) {
    ASSERT_NO_FATAL_FAILURE(snapshots(0, QSize(3840, 2160)));
    mw->viewTabs()->setCurrentIndex(mw->viewTabs()->count() - 1); // the last still
    testsupport::shot(*mw, "deep-snapshot-window");
    const QByteArray shots = qgetenv("LUMORA_E2E_SHOTS");
    if (!shots.isEmpty())
        shown.convertToFormat(QImage::Format_RGB32)
            .save(QString::fromLocal8Bit(shots) + "/deep-snapshot.png");
    EXPECT_TRUE(mw->boxes.isEmpty()) << mw->boxes.join('|').toStdString();
}

// Time-lapse: PNG files of consecutive frames, TIFF files a second apart.
TEST_F(DeepFramesEndToEnd, EveryTimeLapseFrameAboveEightBitsIsUpright) {
    ASSERT_NO_FATAL_FAILURE(timeLapse(1, "png", 0));
    EXPECT_TRUE(mw->boxes.isEmpty()) << mw->boxes.join('|').toStdString();
}

TEST_F(DeepFramesEndToEnd, EveryTimeLapseFileASecondApartAboveEightBitsIsUpright) {
    ASSERT_NO_FATAL_FAILURE(timeLapse(2, "tif", 1));
    EXPECT_TRUE(mw->boxes.isEmpty()) << mw->boxes.join('|').toStdString();
}

} // namespace
