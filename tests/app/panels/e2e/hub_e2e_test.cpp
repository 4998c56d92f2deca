// Lumora end to end on the simulated USB bus: the real libzecam, loaded by name as the program loads
// it, with two simulated colour cameras. The camera list shows them, a click opens one and the live
// image moves; its panels carry the camera's values and a user's exposure or white-balance change
// reaches libzecam and the picture; a click on the other entry switches cameras (the first one's status
// message goes with it), whose resolution change resizes the live view; unplugging the open camera is
// reported once, and closing the live view leaves no camera open. Screenshots go to $LUMORA_E2E_SHOTS
// when it is set.
#include "camera/obcamera.h"
#include "camera/obucamera.h"
#include "panels/obcamlistpanel.h"
#include "panels/obcapturepanel.h"
#include "panels/obctrlpanel.h"
#include "panels/oblabel.h"
#include "panels/obnexppanel.h"
#include "panels/obtwbpanel.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"
#include "shell/mainwindow.h"
#include "shell/obstatusbaritem.h"
#include "shell/obtabwidget.h"
#include "shell/views/obpresentwidget.h"
#include "shell/views/obvideoview.h"
#include "shell/views/obview.h"
#include "sim/usb/simbus.h"
#include "tests/app/support/e2ewindow.h"
#include "tests/app/support/simusbstart.h"
#include "tests/app/support/waitms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSettings>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <cerrno>

namespace {

using testsupport::RecordingWindow;
using testsupport::shot;

// The mean red, green and blue of the middle of a picture.
struct Mean {
    double r = 0, g = 0, b = 0;
};
Mean meanColour(const QImage& image) {
    const QImage i = image.convertToFormat(QImage::Format_RGB888);
    Mean m;
    long n = 0;
    for (int y = i.height() / 4; y < i.height() * 3 / 4; y += 2) {
        const uchar* row = i.constScanLine(y);
        for (int x = i.width() / 4; x < i.width() * 3 / 4; x += 2) {
            m.r += row[3 * x];
            m.g += row[3 * x + 1];
            m.b += row[3 * x + 2];
            ++n;
        }
    }
    if (n) m = {m.r / n, m.g / n, m.b / n};
    return m;
}

// The camera list's entry of a USB camera; the first one when no name is given.
ObLabel* cameraLabel(ObCtrlPanel* hub, const QString& name = QString()) {
    for (ObLabel* label : hub->camListPanel()->findChildren<ObLabel*>()) {
        if (label->kind() == 1 && label->isVisibleTo(hub) && (name.isEmpty() || label->text() == name))
            return label;
    }
    return nullptr;
}

// The groups of the program's settings store.
QStringList settingsGroups() {
    return QSettings(QString::fromUtf8(get__APP_ORG_NAME()), QString::fromUtf8(get__CFG_NAME()))
        .childGroups();
}

bool listed(ObCtrlPanel* hub, const QString& name) {
    for (const OBCamList& e : hub->camListPanel()->getCamList())
        if (e.kind == 1 && e.name == name) return true;
    return false;
}

// A camera that another program holds (its interface claimed elsewhere, as the simulated device refuses
// a second claim): a click on it tells that another program uses it, not that the live image failed,
// leaves no camera open and, on this fresh profile, writes no settings for it; once it is free, the same
// click opens it.
TEST(HubEndToEnd, ACameraThatAnotherProgramUsesIsToldSo) {
    testsupport::SimUsbStart usb;
    ASSERT_NO_FATAL_FAILURE(usb.prepare());
    ASSERT_NO_FATAL_FAILURE(usb.load());
    RecordingWindow mw;
    mw.show();
    ObCtrlPanel* hub = mw.ctrlPanel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cameraLabel(hub) != nullptr; }, testsupport::waitMs(30000)))
        << "not listed";
    const QStringList fresh = settingsGroups();
    usb.camera->failClaim(EBUSY);
    QTest::mouseClick(cameraLabel(hub), Qt::LeftButton);
    EXPECT_EQ(hub->camera(), nullptr);
    EXPECT_EQ(mw.boxes.join('|').toStdString(), g_ml->value("ids_camerabusy").toStdString());
    EXPECT_EQ(settingsGroups().join(' ').toStdString(), fresh.join(' ').toStdString())
        << "settings were written for a camera never opened";

    usb.camera->failClaim(0);
    mw.boxes.clear();
    QTest::mouseClick(cameraLabel(hub), Qt::LeftButton);
    EXPECT_NE(hub->camera(), nullptr) << mw.boxes.join('|').toStdString();
    EXPECT_TRUE(mw.boxes.isEmpty()) << mw.boxes.join('|').toStdString();
    mw.viewTabs()->closeAll(-1);
}

TEST(HubEndToEnd, OpenLiveUnplugClose) {
    testsupport::SimUsbStart usb;
    ASSERT_NO_FATAL_FAILURE(usb.prepare());
    // A second camera, of a model with two resolutions, to switch to.
    zecam::sim::CameraFirmware* second = usb.bus.addCamera("RVA02", "SIM00002");
    ASSERT_NE(second, nullptr);
    ASSERT_NO_FATAL_FAILURE(usb.load());

    RecordingWindow mw;
    mw.resize(1280, 860);
    mw.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mw, testsupport::waitMs(30000)));
    ObCtrlPanel* hub = mw.ctrlPanel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub->camListPanel()->getCamList().size() == 2; },
                                testsupport::waitMs(30000)));
    // The RVA01 camera first, then the two-resolution one.
    QString firstName, otherName;
    for (const OBCamList& e : hub->camListPanel()->getCamList())
        (e.name.startsWith("VX-2-H") ? firstName : otherName) = e.name;
    ASSERT_FALSE(firstName.isEmpty());
    ASSERT_FALSE(otherName.isEmpty());
    ObLabel* label = cameraLabel(hub, firstName);
    ASSERT_NE(label, nullptr);
    const QString name = label->text();
    EXPECT_FALSE(name.isEmpty());
    shot(mw, "1-list");

    QTest::mouseClick(label, Qt::LeftButton);
    ASSERT_NE(hub->camera(), nullptr)
        << "libzecam could not open the simulated camera: " << mw.boxes.join('|').toStdString();
    ASSERT_TRUE(mw.boxes.isEmpty()) << mw.boxes.join('|').toStdString();
    ObView* live = mw.videoView();
    ASSERT_NE(live, nullptr);
    EXPECT_TRUE(mw.viewTabs()->tabText(mw.viewTabs()->indexOf(live)).contains(name));

    // Frames reach the camera object (it holds the newest one pulled from the SDK).
    auto* ucam = static_cast<ObUCamera*>(hub->camera());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ucam->currentImage().id != 0; }, testsupport::waitMs(30000)))
        << "no frame arrived from libzecam";

    // The live image moves: the view takes the frames' size, and a picture of it changes.
    const BitmapInfoHeader& h = ucam->header();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !live->getCanvSize().isEmpty(); }, testsupport::waitMs(30000)))
        << "the live view was never sized";
    EXPECT_EQ(live->getCanvSize(), QSize(h.biWidth, std::abs(h.biHeight)));
    auto* video = dynamic_cast<ObVideoView*>(live);
    ASSERT_NE(video, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return video->canvas()->presentedFrame().id != 0; },
                                testsupport::waitMs(30000)))
        << "no frame reached the live view";
    // The middle of the picture: the frame counter in the first bytes of every frame changes a corner
    // even of a still image.
    auto middle = [&] {
        const QImage i = live->grab().toImage();
        return i.copy(i.width() / 4, i.height() / 4, i.width() / 2, i.height() / 2);
    };
    const QImage first = middle();
    shot(mw, "2-live");
    EXPECT_TRUE(QTest::qWaitFor([&] { return middle() != first; }, testsupport::waitMs(30000)))
        << "the live image did not change";

    // The panels carry the camera's values, and a user's change reaches libzecam and comes back.
    ObNExpPanel* exp = hub->nExpPanel();
    ASSERT_TRUE(exp->isVisibleTo(hub));
    const CameraParam& param = ucam->param();
    EXPECT_EQ(exp->expTimeSlider()->value(), ucam->real2Slider(static_cast<long>(param[PARAM_EXP_TIME].val)));
    exp->aeBox()->setChecked(false);
    QSlider* expSlider = exp->expTimeSlider();
    unsigned before = 0;
    ASSERT_GE(g_lib->zecam_get_ExpoTime(ucam->handle(), &before), 0);
    expSlider->setSliderDown(true);
    expSlider->setSliderPosition(expSlider->value() / 2);
    expSlider->setSliderDown(false);
    unsigned after = 0;
    ASSERT_GE(g_lib->zecam_get_ExpoTime(ucam->handle(), &after), 0);
    EXPECT_NE(after, before);
    EXPECT_EQ(static_cast<long long>(after), param[PARAM_EXP_TIME].val)
        << "the camera's record follows the SDK";
    EXPECT_NEAR(expSlider->value(), ucam->real2Slider(static_cast<long>(after)), 1);

    // A white-balance change changes the colours of the live image.
    ObTWBPanel* wb = hub->twbPanel();
    ASSERT_TRUE(wb->isVisibleTo(hub));
    const Mean warm = meanColour(live->grab().toImage());
    wb->tempSlider()->setValue(wb->tempSlider()->minimum());
    int temp = 0, tint = 0;
    ASSERT_GE(g_lib->zecam_get_TempTint(ucam->handle(), &temp, &tint), 0);
    EXPECT_EQ(temp, wb->tempSlider()->minimum());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const Mean m = meanColour(live->grab().toImage());
            return std::abs(m.b / (m.r + 1) - warm.b / (warm.r + 1)) > 0.05;
        },
        testsupport::waitMs(30000)))
        << "the white balance did not change the live colours";
    shot(mw, "2b-whitebalance");

    // A click on the other camera's entry switches to it: the first camera and its live view go, and
    // so does the first camera's message in the status bar (a capture it could not write).
    mw.showStatusMessage(g_ml->value("ids_captureerror") + ": /nowhere/0001.jpg");
    ASSERT_TRUE(mw.messageItem()->isVisible());
    ObLabel* other = cameraLabel(hub, otherName);
    ASSERT_NE(other, nullptr);
    const QPointer<ObView> firstLive = live;
    QTest::mouseClick(other, Qt::LeftButton);
    ASSERT_NE(hub->camera(), nullptr) << mw.boxes.join('|').toStdString();
    EXPECT_TRUE(firstLive.isNull()) << "the first camera's live view stayed";
    EXPECT_FALSE(mw.messageItem()->isVisible()) << mw.messageItem()->text().toStdString();
    live = mw.videoView();
    ASSERT_NE(live, nullptr);
    EXPECT_TRUE(mw.viewTabs()->tabText(mw.viewTabs()->indexOf(live)).contains(otherName));
    ucam = static_cast<ObUCamera*>(hub->camera());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ucam->currentImage().id != 0; }, testsupport::waitMs(30000)));

    // Another resolution restarts the stream: the live view takes the new frame size.
    QComboBox* res = hub->capturePanel()->previewBox();
    ASSERT_GE(res->count(), 2);
    const int next = (res->currentIndex() + 1) % res->count();
    const QStringList wh = res->itemText(next).split(" x ");
    const QSize wanted(wh.value(0).toInt(), wh.value(1).toInt());
    res->setCurrentIndex(next);
    EXPECT_TRUE(QTest::qWaitFor([&] { return live->getCanvSize() == wanted; }, testsupport::waitMs(30000)))
        << "view " << live->getCanvSize().width() << "x" << live->getCanvSize().height();
    const quint64 seen = ucam->currentImage().id;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const BitmapInfoHeader& hh = ucam->header();
            return ucam->currentImage().id != seen && QSize(hh.biWidth, std::abs(hh.biHeight)) == wanted;
        },
        testsupport::waitMs(30000)))
        << "no frame of the new size";
    shot(mw, "2c-resolution");

    // Unplugged while streaming: one report, and the list shows the no-device entry again.
    usb.bus.unplug(second);
    const QString removed = g_ml->value("ids_surpriseremoval");
    ASSERT_TRUE(QTest::qWaitFor([&] { return mw.boxes.contains(removed); }, testsupport::waitMs(30000)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !listed(hub, otherName); }, testsupport::waitMs(30000)));
    EXPECT_TRUE(listed(hub, name));
    QTest::qWait(1500); // a second report must not come: only letting the time pass shows that
    EXPECT_EQ(mw.boxes.count(removed), 1) << mw.boxes.join('|').toStdString();
    shot(mw, "3-unplugged");

    // Closing the live view closes the camera: the hub is back to no camera.
    mw.viewTabs()->closeAll(-1);
    EXPECT_EQ(hub->camera(), nullptr);
    EXPECT_EQ(hub->videoInfoTimer(), nullptr);
    EXPECT_EQ(mw.videoView(), nullptr);
    shot(mw, "4-closed");
}

} // namespace
