// Time-lapse end to end on the simulated USB bus: the real libzecam, loaded by name as the program loads
// it, streams from a simulated camera; the time-lapse action, with its dialog set to every frame or to
// an interval and a count of N, writes N files named by the dialog's rules, readable at the camera's
// frame size, and ends by itself: every frame as PNG and as FITS, an interval of a second as PNG, whose
// pictures come an interval apart.
#include "camera/obcamera.h"
#include "camera/obucamera.h"
#include "panels/obautocapturedlg.h"
#include "panels/obcamlistpanel.h"
#include "panels/obctrlpanel.h"
#include "panels/oblabel.h"
#include "panels/obsavepanel.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"
#include "shell/mainwindow.h"
#include "tests/app/support/e2ewindow.h"
#include "tests/app/support/simusbstart.h"
#include "tests/app/support/waitms.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The main window with its message boxes recorded and its modal dialogs answered by the test.
class TimeLapseWindow : public testsupport::RecordingWindow {
public:
    std::function<int(QDialog*)> onModal;

protected:
    int runModal(QDialog* dialog) override { return onModal ? onModal(dialog) : int(QDialog::Rejected); }
};

using testsupport::usbCameraLabel;

TEST(TimeLapseEndToEnd, EveryFrameAndIntervalRunsWriteTheCountedFiles) {
    testsupport::SimUsbStart usb;
    ASSERT_NO_FATAL_FAILURE(usb.start());

    TimeLapseWindow mw;
    mw.show();
    ObCtrlPanel* hub = mw.ctrlPanel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return usbCameraLabel(hub) != nullptr; }, testsupport::waitMs(30000)))
        << "the camera was not listed";
    QTest::mouseClick(usbCameraLabel(hub), Qt::LeftButton);
    ASSERT_NE(hub->camera(), nullptr)
        << "libzecam could not open the simulated camera: " << mw.boxes.join('|').toStdString();
    auto* cam = static_cast<ObUCamera*>(hub->camera());
    ASSERT_TRUE(QTest::qWaitFor([&] { return cam->currentImage().id != 0; }, testsupport::waitMs(30000)))
        << "no frame arrived";
    const BitmapInfoHeader& h = cam->header();
    const QSize frame(h.biWidth, std::abs(h.biHeight));
    ASSERT_TRUE(mw.timeLapseAction()->isEnabled());

    struct Run {
        const char* name;
        int type; // the save page's file type: 1 png, 3 fits
        const char* suffix;
        int count;
        int interval; // seconds; 0 for every frame
    };
    for (const Run& run :
         {Run{"png", 1, "png", 3, 0}, Run{"fits", 3, "fits", 4, 0}, Run{"interval", 1, "png", 3, 1}}) {
        SCOPED_TRACE(run.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        mw.onModal = [&](QDialog* d) {
            ObAutoCaptureDlg* dlg = mw.autoCaptureDlg();
            EXPECT_EQ(d, dlg);
            if (run.interval > 0) {
                dlg->intervalButton()->setChecked(true);
                dlg->intervalBox()->setValue(run.interval);
            } else {
                dlg->everyFrameButton()->setChecked(true);
            }
            dlg->countCheck()->setChecked(true);
            dlg->countBox()->setValue(run.count);
            SSParam p;
            p.image = SaveParam{dir.path(), 0, QStringLiteral("tl_"), 4, 1, 1, run.type};
            dlg->savePage()->setParams(p);
            return int(QDialog::Accepted);
        };
        // When each picture of the run was taken, from the start of the run.
        QElapsedTimer runClock;
        QList<qint64> taken;
        const QMetaObject::Connection watch =
            QObject::connect(cam, &ObCamera::imageAutoCaptured, &mw, [&](const QImage& image) {
                if (!image.isNull()) taken << runClock.elapsed();
            });
        runClock.start();
        mw.timeLapseAction()->trigger();
        EXPECT_EQ(mw.timeLapseAction()->text(), g_ml->value("ids_videostoptimelapse"));
        // The run ends by itself after its count: the action offers a new start.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !cam->isAutoCapture(); }, testsupport::waitMs(30000)))
            << "the run did not end; files: "
            << QDir(dir.path()).entryList(QDir::Files).join(' ').toStdString();
        EXPECT_EQ(mw.timeLapseAction()->text(), g_ml->value("ids_videostarttimelapse"));
        QObject::disconnect(watch);
        // The k-th picture of an interval run comes k intervals after the start at the soonest (the
        // timer may fire a few per cent early; a loaded machine only makes it later).
        EXPECT_EQ(taken.size(), run.count);
        for (int k = 1; k <= taken.size() && run.interval > 0; ++k)
            EXPECT_GE(taken[k - 1], qint64(900) * k * run.interval) << "picture " << k << " of the run";

        QStringList want;
        for (int i = 1; i <= run.count; ++i) want << QString::asprintf("tl_%04d.%s", i, run.suffix);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name), want);
        for (const QString& name : want) {
            SCOPED_TRACE(name.toStdString());
            const QImage image = MainWindow::loadImageFile(dir.path() + "/" + name);
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.size(), frame);
        }
        EXPECT_EQ(mw.saveParam().image.number, run.count + 1);
        EXPECT_TRUE(mw.boxes.isEmpty()) << mw.boxes.join('|').toStdString();
    }
}

} // namespace
