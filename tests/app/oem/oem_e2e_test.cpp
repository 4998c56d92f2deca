// The Harlo variant end to end on the simulated USB bus: the real libzecam, loaded by name as the
// program loads it, streams from a simulated camera into the main window, whose hub shows the OEM
// capture panel in place of the standard one. A timed capture set in that panel (every second, three
// captures) runs with the main window's capture getters reading the panel, saves three images under the
// quick-save rules at the camera's frame size and ends by itself; a run until stopped ends on the
// second click. Either way the main window's time-lapse command comes back. The panel's watermark
// reaches the live view. Screenshots go to $LUMORA_E2E_SHOTS when it is set.
#include "camera/obcamera.h"
#include "camera/obucamera.h"
#include "panels/obcamlistpanel.h"
#include "panels/obctrlpanel.h"
#include "panels/oblabel.h"
#include "panels/oblightpanel.h"
#include "panels/obncapturepanel.h"
#include "panels/oboemcapturepanel_harlo.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"
#include "shell/mainwindow.h"
#include "shell/views/obview.h"
#include "tests/app/support/e2ewindow.h"
#include "tests/app/support/simusbstart.h"
#include "tests/app/support/waitms.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using testsupport::RecordingWindow;
using testsupport::shot;

using testsupport::usbCameraLabel;

TEST(OemEndToEnd, TimedCaptureFromTheOemPanel) {
    ASSERT_STREQ(get__APP_ORG_NAME(), "Harlo");
    testsupport::SimUsbStart usb;
    ASSERT_NO_FATAL_FAILURE(usb.prepare());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        // The quick-save rules, which name the images of a timed capture: numbered PNG files.
        QSettings s(QString::fromUtf8(get__APP_ORG_NAME()), QString::fromUtf8(get__CFG_NAME()));
        s.setValue("SavePath_Image", dir.path());
        s.setValue("SavePrefix_Image", "oem_");
        s.setValue("SaveRules_Image", 4);
        s.setValue("SaveNumber_Image", 1);
        s.setValue("SaveType_Image", 1);
    }
    ASSERT_NO_FATAL_FAILURE(usb.load());

    RecordingWindow mw;
    mw.resize(1280, 900);
    mw.show();
    ObCtrlPanel* hub = mw.ctrlPanel();
    ObOemCapturePanel_HARLO* oem = hub->oemCapturePanel();
    ASSERT_NE(oem, nullptr);
    EXPECT_EQ(hub->capturePanel(), oem);
    EXPECT_EQ(hub->panels().indexOf(oem), 3);
    EXPECT_FALSE(hub->nCapturePanel()->isVisibleTo(hub));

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
    EXPECT_TRUE(oem->isVisibleTo(hub));
    EXPECT_FALSE(hub->lightPanel()->isVisibleTo(hub));
    EXPECT_EQ(oem->previewBox()->currentText(), QString("%1 x %2").arg(frame.width()).arg(frame.height()));
    ASSERT_TRUE(oem->startButton()->isEnabled());

    // The watermark chosen in the panel is the live view's.
    ObView* live = mw.videoView();
    ASSERT_NE(live, nullptr);
    oem->watermarkCheck(1)->click();
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(live->getWatermark()).hasMatch())
        << live->getWatermark().toStdString();
    oem->watermarkCheck(1)->click();
    EXPECT_TRUE(live->getWatermark().isEmpty());

    // Every second, three captures.
    oem->intervalMinBox()->setValue(0);
    oem->intervalSecBox()->setValue(1);
    oem->modeButton(1)->click();
    oem->numberBox()->setValue(3);
    oem->startButton()->click();
    ASSERT_TRUE(mw.boxes.isEmpty()) << mw.boxes.join('|').toStdString();
    EXPECT_TRUE(cam->isAutoCapture());
    EXPECT_TRUE(mw.isCapOem());
    EXPECT_EQ(mw.getCaptureTime(), 1.0);
    EXPECT_EQ(mw.getCaptureNum(), 3);
    EXPECT_EQ(mw.getCaptureTotalTime(), 0);
    EXPECT_EQ(mw.getCaptureCompTime(), 0);
    EXPECT_FALSE(mw.timeLapseAction()->isEnabled());
    EXPECT_EQ(oem->startButton()->text(), g_ml->value("ids_stopdspz"));
    EXPECT_FALSE(oem->intervalSecBox()->isEnabled());
    shot(mw, "oem-1-running");

    ASSERT_TRUE(QTest::qWaitFor([&] { return !cam->isAutoCapture(); }, testsupport::waitMs(30000)))
        << "the run did not end; files: " << QDir(dir.path()).entryList(QDir::Files).join(' ').toStdString();
    const QStringList want = {"oem_0001.png", "oem_0002.png", "oem_0003.png"};
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name), want);
    for (const QString& name : want) {
        SCOPED_TRACE(name.toStdString());
        const QImage image = MainWindow::loadImageFile(dir.path() + "/" + name);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), frame);
    }
    EXPECT_EQ(oem->startButton()->text(), g_ml->value("ids_strtdspz"));
    EXPECT_TRUE(oem->intervalSecBox()->isEnabled());
    EXPECT_FALSE(mw.isCapOem()) << "the getters still read the OEM panel after the run";
    EXPECT_TRUE(mw.timeLapseAction()->isEnabled()) << "the time-lapse command stayed off";
    shot(mw, "oem-2-done");

    // Until stopped: the second click ends it.
    oem->modeButton(0)->click();
    oem->startButton()->click();
    EXPECT_TRUE(cam->isAutoCapture());
    EXPECT_EQ(mw.getCaptureNum(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QDir(dir.path()).entryList(QDir::Files).size() == 4; },
                                testsupport::waitMs(30000)));
    oem->startButton()->click();
    EXPECT_FALSE(cam->isAutoCapture());
    EXPECT_EQ(oem->startButton()->text(), g_ml->value("ids_strtdspz"));
    EXPECT_FALSE(mw.isCapOem());
    EXPECT_TRUE(mw.timeLapseAction()->isEnabled());
    EXPECT_TRUE(mw.boxes.isEmpty()) << mw.boxes.join('|').toStdString();
}

} // namespace
