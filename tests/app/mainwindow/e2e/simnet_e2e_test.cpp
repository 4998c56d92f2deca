// The SDK's own network camera through the main window, as `./run --sim` shows it: the simulated
// camera of zecam-sim --net in a network namespace this test makes (an adapter the SDK's scan takes,
// the camera at 10.77.0.2), beside a simulated USB camera, the real libzecam loaded by name. The camera
// is listed with the USB camera; held by another program's session, a click tells so and writes no
// settings for it; free, it opens into a live tab that receives its frames, and an exposure time
// set in Lumora reaches the camera; restarted on another port, it opens again at the first click, and
// so it does after it lost its address while streaming and got it back. The camera is listed once: the
// SDK sees it through the host's adapter only. One network manager per process: this program has one
// test.
#include "camera/obcamera.h"
#include "panels/obcamlistpanel.h"
#include "panels/obctrlpanel.h"
#include "panels/oblabel.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"
#include "shell/mainwindow.h"
#include "shell/obtabwidget.h"
#include "sim/net/simnetns.h"
#include "sim/usb/simbus.h"
#include "tests/app/support/e2ewindow.h"
#include "tests/app/support/simusbstart.h"
#include "tests/app/support/waitms.h"

#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

constexpr uint32_t kParaExposure = 0xB; // the camera's exposure time parameter

ObLabel* cameraLabel(ObCtrlPanel* hub, const QString& name) {
    for (ObLabel* label : hub->camListPanel()->findChildren<ObLabel*>())
        if (label->kind() == 1 && label->isVisibleTo(hub) && label->text().contains(name)) return label;
    return nullptr;
}

// The groups of the program's settings store.
QStringList settingsGroups() {
    return QSettings(QString::fromUtf8(get__APP_ORG_NAME()), QString::fromUtf8(get__CFG_NAME()))
        .childGroups();
}

// The entries of cameras of the SDK, USB and network alike.
int cameraLabels(ObCtrlPanel* hub) {
    int n = 0;
    for (ObLabel* label : hub->camListPanel()->findChildren<ObLabel*>())
        n += label->kind() == 1 && label->isVisibleTo(hub);
    return n;
}

TEST(SimNetCameraWindowEndToEnd, ListedOpenedAndItsExposureReachesTheCamera) {
    std::string why;
    ASSERT_TRUE(zecam::sim::EnterSimNetwork(&why)) << why;
    auto simCamera =
        std::make_unique<zecam::sim::SimNetCamera>(zecam::sim::SimNetNamespaceCamera("SIMNET0001", "SimNet"));
    zecam::sim::SimNetCamera& camera = *simCamera;
    camera.setStream(zecam::sim::SimNetNamespaceStream());
    testsupport::SimUsbStart usb;
    ASSERT_NO_FATAL_FAILURE(usb.start());

    testsupport::RecordingWindow mw;
    mw.show();
    ObCtrlPanel* hub = mw.ctrlPanel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cameraLabel(hub, QStringLiteral("SimNet")) != nullptr; },
                                testsupport::waitMs(30000)))
        << "the simulated network camera was not listed";
    EXPECT_TRUE(QTest::qWaitFor([&] { return cameraLabels(hub) == 2; }, testsupport::waitMs(30000)))
        << "the USB camera is not listed beside it";

    // Held by another program's session: the click tells so and opens nothing, and on this fresh
    // profile writes no settings for a camera that was never opened.
    const QStringList fresh = settingsGroups();
    camera.setBusy(true);
    QTest::mouseClick(cameraLabel(hub, QStringLiteral("SimNet")), Qt::LeftButton);
    EXPECT_EQ(hub->camera(), nullptr);
    EXPECT_EQ(mw.boxes.join('|').toStdString(), g_ml->value("ids_camerabusy").toStdString());
    EXPECT_EQ(settingsGroups().join(' ').toStdString(), fresh.join(' ').toStdString())
        << "settings were written for a camera never opened";
    camera.setBusy(false);
    mw.boxes.clear();

    QTest::mouseClick(cameraLabel(hub, QStringLiteral("SimNet")), Qt::LeftButton);
    ObCamera* cam = hub->camera();
    ASSERT_NE(cam, nullptr) << "the camera did not open: " << mw.boxes.join('|').toStdString();
    ASSERT_EQ(mw.viewTabs()->count(), 1);
    int frames = 0;
    // A camera of the SDK hands its frames to the live view as images.
    QObject::connect(cam, &ObCamera::liveImage, [&frames](const OrbcamImagePtr&) { ++frames; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return frames >= 3; }, testsupport::waitMs(30000)))
        << "no frames reached the live view; frames sent " << camera.framesSent();

    // Manual exposure, then a new time: the camera is told it.
    cam->onAutoExpStateChanged(0);
    const uint32_t before = camera.value(kParaExposure);
    cam->onExpTimeValueChanged(25000);
    EXPECT_TRUE(
        camera.waitFor([&] { return camera.value(kParaExposure) != before; }, testsupport::waitMs(30000)))
        << "the new exposure did not reach the camera";
    EXPECT_EQ(camera.value(kParaExposure), 25000u);
    hub->closeWithLiveView();
    EXPECT_TRUE(mw.boxes.isEmpty()) << mw.boxes.join('|').toStdString();
    // A camera that was opened keeps its settings.
    EXPECT_GT(settingsGroups().size(), fresh.size());

    // The camera restarts, quicker than a silent camera is dropped, and comes back on another control
    // port. Once it has answered discovery again, the first click opens it, and its frames arrive.
    const uint16_t oldPort = simCamera->controlPort();
    simCamera.reset();
    simCamera =
        std::make_unique<zecam::sim::SimNetCamera>(zecam::sim::SimNetNamespaceCamera("SIMNET0001", "SimNet"));
    simCamera->setStream(zecam::sim::SimNetNamespaceStream());
    ASSERT_NE(simCamera->controlPort(), oldPort);
    // The library has taken it anew (listed in its place) once its reachability probes arrive (two).
    constexpr uint32_t kProbePara = 0x3E;
    ASSERT_TRUE(simCamera->waitFor([&] { return simCamera->count('P', kProbePara) >= 2; },
                                   testsupport::waitMs(30000)))
        << "the library did not take the restarted camera anew";
    ASSERT_TRUE(QTest::qWaitFor([&] { return cameraLabel(hub, QStringLiteral("SimNet")) != nullptr; },
                                testsupport::waitMs(30000)));
    QTest::mouseClick(cameraLabel(hub, QStringLiteral("SimNet")), Qt::LeftButton);
    ObCamera* again = hub->camera();
    ASSERT_NE(again, nullptr) << "the first open after the restart failed: "
                              << mw.boxes.join('|').toStdString();
    int framesAgain = 0;
    QObject::connect(again, &ObCamera::liveImage, [&framesAgain](const OrbcamImagePtr&) { ++framesAgain; });
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return framesAgain >= 3 || !hub->camera(); }, testsupport::waitMs(30000)) &&
        hub->camera())
        << "no frames after the restart: " << mw.boxes.join('|').toStdString();

    // The camera loses its address while it streams: the user is told, and the live view closes. When
    // its address is back, its stream may still run toward the session that ended meanwhile (unless the
    // ended session's stop, sent late on a loaded host, reached it); once it is listed again, the first
    // click opens it and its frames arrive.
    ASSERT_TRUE(zecam::sim::SetSimNetCameraAddress(false));
    const QString gone = QStringLiteral("The camera was disconnected.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return mw.boxes.contains(gone) && !hub->camera(); },
                                testsupport::waitMs(30000)))
        << "the camera's loss was not noticed: " << mw.boxes.join('|').toStdString();
    mw.boxes.clear();
    const uint32_t asked = simCamera->countType('B');
    ASSERT_TRUE(zecam::sim::SetSimNetCameraAddress(true));
    ASSERT_TRUE(simCamera->waitFor([&] { return simCamera->countType('B') >= asked + 2; },
                                   testsupport::waitMs(30000)))
        << "no discovery request reached the camera after its address came back";
    ASSERT_TRUE(QTest::qWaitFor([&] { return cameraLabel(hub, QStringLiteral("SimNet")) != nullptr; },
                                testsupport::waitMs(30000)));
    QTest::mouseClick(cameraLabel(hub, QStringLiteral("SimNet")), Qt::LeftButton);
    ObCamera* back = hub->camera();
    ASSERT_NE(back, nullptr) << "the first open after the address came back failed: "
                             << mw.boxes.join('|').toStdString();
    int framesBack = 0;
    QObject::connect(back, &ObCamera::liveImage, [&framesBack](const OrbcamImagePtr&) { ++framesBack; });
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return framesBack >= 3 || !hub->camera(); }, testsupport::waitMs(30000)) &&
        hub->camera())
        << "no frames after the address came back: " << mw.boxes.join('|').toStdString();
    hub->closeWithLiveView();
    EXPECT_TRUE(mw.boxes.isEmpty()) << mw.boxes.join('|').toStdString();
}

} // namespace
