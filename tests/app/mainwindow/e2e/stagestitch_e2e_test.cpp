// Stitching by the stage's positions end to end: the real libzecam streams from a simulated camera on the
// simulated USB bus, and the real libaxlink, loaded by name as the program loads it, drives its
// simulated stage. With a calibration chosen, the user starts stitching and jogs the stage from the dock's
// stage panel: the driver's moves reach the camera through the options dialog and the hub, one frame is
// stitched per move, each where the stage stands, and the finished mosaic spans the tiles at those
// places (the corner where no tile lies stays black). The simulated camera does not see the stage (its
// scene drifts by itself), so the places are checked, not the picture's continuity across tiles.
#include "camera/obcamera.h"
#include "camera/obucamera.h"
#include "ext/axlink/axsim.h"
#include "panels/obcamlistpanel.h"
#include "panels/obctrlpanel.h"
#include "panels/oblabel.h"
#include "panels/stage/obxyjogpad.h"
#include "panels/stage/obxypanel.h"
#include "shell/core/buildconst.h"
#include "shell/mainwindow.h"
#include "shell/obadvbar.h"
#include "shell/obsetdlg.h"
#include "shell/views/obstitchview.h"
#include "tests/app/support/e2ewindow.h"
#include "tests/app/support/simusbstart.h"
#include "tests/app/support/waitms.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLibrary>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

namespace {

using testsupport::RecordingWindow;
using testsupport::usbCameraLabel;

// The simulated stage is switched on for this test only.
struct SimStageOn {
    SimStageOn() { qputenv("AXLINK_SIM_PORT", "3"); }
    ~SimStageOn() { qunsetenv("AXLINK_SIM_PORT"); }
};

TEST(StageStitchEndToEnd, TilesLandWhereTheStageStands) {
    testsupport::SimUsbStart usb;
    ASSERT_NO_FATAL_FAILURE(usb.prepare());
    SimStageOn stageOn;
    ASSERT_NO_FATAL_FAILURE(usb.load());
    ASSERT_NE(usb.loader.xyLib, nullptr) << "libaxlink was not loaded";
    auto control = reinterpret_cast<decltype(&::axsim_Control)>(usb.loader.xyLib->resolve("axsim_Control"));
    ASSERT_NE(control, nullptr);
    control(AXSIM_RESTORE, 0, 0);

    RecordingWindow mw;
    mw.resize(1280, 900);
    mw.show();
    ObCtrlPanel* hub = mw.ctrlPanel();
    ASSERT_NE(hub->xyPanel(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return mw.setDlg()->isHaveXY() && hub->xyPanel()->isEnabled(); },
                                testsupport::waitMs(30000)))
        << "the simulated stage was not opened";
    // 2,000,000 pixels per metre: a stage step of 1.25 um is 2.5 pixels, the relative step of 100 steps
    // 250 pixels.
    mw.addCalibration(Calibration{QStringLiteral("sim"), 2000000.0, UNIT_UM});
    constexpr int kStepPx = 250;

    ASSERT_TRUE(QTest::qWaitFor([&] { return usbCameraLabel(hub) != nullptr; }, testsupport::waitMs(30000)))
        << "the camera was not listed";
    QTest::mouseClick(usbCameraLabel(hub), Qt::LeftButton);
    ASSERT_NE(hub->camera(), nullptr) << mw.boxes.join('|').toStdString();
    auto* cam = static_cast<ObUCamera*>(hub->camera());
    ASSERT_TRUE(QTest::qWaitFor([&] { return cam->currentImage().id != 0; }, testsupport::waitMs(30000)))
        << "no frame arrived";
    const QSize frame(cam->header().biWidth, std::abs(cam->header().biHeight));
    ASSERT_TRUE(hub->xyPanel()->isVisibleTo(hub));

    // The places libpictal reports for the stitched frames (queued from its worker to this thread).
    std::vector<QPoint> placed;
    QObject::connect(cam, &ObCamera::showStitchImage, &mw,
                     [&](void* out, int, int, int, int, int x, int y, int, float, int, int) {
                         if (out) placed.push_back(QPoint(x, y));
                     });
    mw.advBar()->stitchAction()->trigger();
    ASSERT_TRUE(cam->isProcessing());
    auto* view = qobject_cast<ObStitchView*>(mw.currentView());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return placed.size() == 1; }, testsupport::waitMs(30000)))
        << "the first frame was not stitched";
    // While the stage stands still, further frames are not stitched.
    int frames = 0;
    QObject::connect(cam, &ObUCamera::liveImage, &mw, [&frames] { ++frames; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames >= 5; }, testsupport::waitMs(30000)));
    EXPECT_EQ(placed.size(), 1u);

    const int startX = control(AXSIM_POSITION, 0, 0);
    const int startY = control(AXSIM_POSITION, 1, 0);
    // Right, right, down: each press one relative step of the stage, each move one stitched frame.
    const struct {
        ObXYJogPad::Button button;
        QPoint stage; // the stage's place after the move, in relative steps from the start
    } moves[] = {
        {ObXYJogPad::BTN_RIGHT, {1, 0}}, {ObXYJogPad::BTN_RIGHT, {2, 0}}, {ObXYJogPad::BTN_DOWN, {2, -1}}};
    ASSERT_FALSE(hub->xyPanel()->continuousBox()->isChecked());
    for (const auto& m : moves) {
        const size_t before = placed.size();
        QAbstractButton* button = hub->xyPanel()->jogPad()->button(m.button);
        QTest::mousePress(button, Qt::LeftButton);
        QTest::mouseRelease(button, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return placed.size() == before + 1; }, testsupport::waitMs(30000)))
            << "no frame stitched after the move to " << m.stage.x() << "," << m.stage.y();
        EXPECT_EQ(control(AXSIM_POSITION, 0, 0) - startX, m.stage.x() * 100);
        EXPECT_EQ(control(AXSIM_POSITION, 1, 0) - startY, m.stage.y() * 100);
        EXPECT_EQ(placed.back() - placed.front(), m.stage * kStepPx);
    }

    // The end: the mosaic is the union of the tiles at those places, the last one on top: tiles at
    // (0, 250), (250, 250), (500, 250) and (500, 0) in the mosaic.
    mw.advBar()->stitchAction()->trigger();
    EXPECT_FALSE(cam->isProcessing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isFinishing(); }, testsupport::waitMs(60000)))
        << "the job never ended";
    const QImage mosaic = view->getImage().convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(mosaic.size(), QSize(frame.width() + 2 * kStepPx, frame.height() + kStepPx));
    // Left of the last tile and above the first three no tile lies: black. Right of that corner lies the
    // last tile, below it the first two: camera frames, never black in a whole block.
    QImage black(2 * kStepPx, kStepPx, QImage::Format_RGB888);
    black.fill(Qt::black);
    EXPECT_EQ(mosaic.copy(0, 0, 2 * kStepPx, kStepPx), black);
    EXPECT_NE(mosaic.copy(2 * kStepPx, 0, 2 * kStepPx, kStepPx), black);
    EXPECT_NE(mosaic.copy(0, kStepPx, 2 * kStepPx, kStepPx), black);
    EXPECT_TRUE(mw.boxes.isEmpty()) << mw.boxes.join('|').toStdString();
}

} // namespace
