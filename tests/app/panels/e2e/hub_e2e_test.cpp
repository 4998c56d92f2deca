// Lumora end to end on the simulated USB bus: the real libzecam, loaded by name as the program loads
// it, with one simulated colour camera. The camera list shows it, a click opens it and the live image
// moves; unplugging it is reported once, the list falls back to the no-device entry, and closing the
// live view leaves no camera open. Screenshots go to $LUMORA_E2E_SHOTS when it is set.
#include "camera/obcamera.h"
#include "camera/oblibloader.h"
#include "camera/obucamera.h"
#include "panels/obcamlistpanel.h"
#include "panels/obctrlpanel.h"
#include "panels/oblabel.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"
#include "shell/mainwindow.h"
#include "shell/obtabwidget.h"
#include "shell/views/obpresentwidget.h"
#include "shell/views/obvideoview.h"
#include "shell/views/obview.h"
#include "sim/usb/simbus.h"

#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The main window with its message boxes recorded instead of shown.
class RecordingWindow : public MainWindow {
public:
    unsigned runMessageBox(QWidget*, const QString& text, unsigned, unsigned) override {
        boxes << text;
        return 0x80;
    }
    QStringList boxes;
};

void shot(QWidget& w, const char* name) {
    const QByteArray dir = qgetenv("LUMORA_E2E_SHOTS");
    if (!dir.isEmpty()) w.grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

ObLabel* cameraLabel(ObCtrlPanel* hub) {
    for (ObLabel* label : hub->camListPanel()->findChildren<ObLabel*>()) {
        if (label->kind() == 1 && label->isVisibleTo(hub)) return label;
    }
    return nullptr;
}

TEST(HubEndToEnd, OpenLiveUnplugClose) {
    ASSERT_TRUE(zecam::sim::SimBus::InMockEnvironment());
    zecam::sim::SimBus bus;
    zecam::sim::CameraFirmware* cam = bus.addCamera("RVA01", "SIM00001");
    ASSERT_NE(cam, nullptr);

    {
        QSettings s(QString::fromUtf8(get__APP_ORG_NAME()), QString::fromUtf8(get__CFG_NAME()));
        s.clear();
    }
    OBLibLoader loader{};
    ASSERT_TRUE(loader.initLoader(QStringLiteral(ZECAM_BIN_DIR)));

    RecordingWindow mw;
    mw.resize(1280, 860);
    mw.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mw));
    ObCtrlPanel* hub = mw.ctrlPanel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cameraLabel(hub) != nullptr; }, 5000));
    ObLabel* label = cameraLabel(hub);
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return ucam->currentImage().id != 0; }, 5000))
        << "no frame arrived from libzecam";

    // The live image moves: the view takes the frames' size, and a picture of it changes.
    const BitmapInfoHeader& h = ucam->header();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !live->getCanvSize().isEmpty(); }, 4000))
        << "the live view was never sized";
    EXPECT_EQ(live->getCanvSize(), QSize(h.biWidth, std::abs(h.biHeight)));
    auto* video = dynamic_cast<ObVideoView*>(live);
    ASSERT_NE(video, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return video->canvas()->presentedFrame().id != 0; }, 4000))
        << "no frame reached the live view";
    // The middle of the picture: the frame counter in the first bytes of every frame changes a corner
    // even of a still image.
    auto middle = [&] {
        const QImage i = live->grab().toImage();
        return i.copy(i.width() / 4, i.height() / 4, i.width() / 2, i.height() / 2);
    };
    const QImage first = middle();
    shot(mw, "2-live");
    EXPECT_TRUE(QTest::qWaitFor([&] { return middle() != first; }, 5000)) << "the live image did not change";

    // Unplugged while streaming: one report, and the list shows the no-device entry again.
    bus.unplug(cam);
    const QString removed = g_ml->value("ids_surpriseremoval");
    ASSERT_TRUE(QTest::qWaitFor([&] { return mw.boxes.contains(removed); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub->camListPanel()->getCamList().first().kind == 0; }, 5000));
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
