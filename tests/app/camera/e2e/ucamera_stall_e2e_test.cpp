// A USB camera that stops sending pictures, end to end: the real libzecam, loaded by name as the program
// loads it, with simulated cameras of two sensor families (RVA01, RVB01) whose every frame comes too
// short, so that the library discards them all (as a camera sending fewer bits than programmed). The
// user is told "The camera stopped sending pictures." once, the Snap and Quick Save waiting for a
// picture fail with a message, and when whole frames come again nothing is taken late: the next Snap
// and Quick Save work.
#include "../camtestsupport.h"
#include "tests/app/support/simusbstart.h"

#include "camera/oblibloader.h"
#include "camera/obucamera.h"
#include "shell/core/mwtypes.h"
#include "shell/views/obpresentwidget.h"
#include "shell/views/obvideoview.h"
#include "sim/usb/simbus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Past the library's stall margin (10 s beyond twice the frame period) on a loaded machine.
constexpr int kDeadlineMs = 120000;

struct Camera {
    std::unique_ptr<ObUCamera> cam;
    std::unique_ptr<ObVideoView> view;
    std::unique_ptr<EventLog> log;
    std::unique_ptr<QSignalSpy> captured, saved;
    int frames = 0;

    int count(int error) const {
        return int(std::count(log->events.begin(), log->events.end(), std::make_pair(int(EVT_ERROR), error)));
    }
};

TEST(UCameraStallEndToEnd, APictureWaitedForWhenTheCameraStopsSendingFailsTold) {
    testsupport::SimUsbStart usb;
    ASSERT_NO_FATAL_FAILURE(usb.prepare());
    zecam::sim::CameraFirmware* second = usb.bus.addCamera("RVB01", "SIM00002");
    ASSERT_NE(second, nullptr);
    ASSERT_NO_FATAL_FAILURE(usb.load());
    OrbcamDeviceV2 devs[16] = {};
    const unsigned n = usb.loader.DllEnumCamera(devs);
    ASSERT_EQ(n, 2u);

    TestHost host;
    std::vector<Camera> cameras(n);
    for (unsigned i = 0; i < n; ++i) {
        Camera& c = cameras[i];
        ASSERT_NE(devs[i].model, nullptr);
        c.cam = std::make_unique<ObUCamera>(devs[i]);
        c.view = std::make_unique<ObVideoView>();
        c.log = std::make_unique<EventLog>(c.cam.get());
        c.captured = std::make_unique<QSignalSpy>(c.cam.get(), &ObCamera::imageCaptured);
        c.saved = std::make_unique<QSignalSpy>(c.cam.get(), &ObCamera::saveDone);
        ObUCamera* cam = c.cam.get();
        QObject::connect(cam, &ObCamera::liveImage, cam, [&c](const OrbcamImagePtr&) { ++c.frames; });
        ASSERT_EQ(cam->openDevice(), 0) << devs[i].displayname;
    }
    auto allFramesCome = [&] {
        std::vector<int> before;
        for (Camera& c : cameras) before.push_back(c.frames);
        return QTest::qWaitFor(
            [&] {
                for (size_t i = 0; i < cameras.size(); ++i)
                    if (cameras[i].frames < before[i] + 3) return false;
                return true;
            },
            kDeadlineMs);
    };
    ASSERT_TRUE(allFramesCome()) << "no frame arrived";
    // The quick saves go to files of their own, in the live view of the camera in front.
    int names = 0;
    auto quickSave = [&](Camera& c) {
        host.view = c.view.get();
        host.imageName = QStringLiteral("quick%1.png").arg(++names);
        c.cam->enableQuickSave(true);
        return host.dir.filePath(host.imageName);
    };

    // Every frame from now on comes short. Frames already on their way may still take a Snap or Quick
    // Save: each taken one is asked again, until one waits for a picture that does not come.
    const std::vector<zecam::sim::CameraFirmware*> firmware = {usb.camera, second};
    for (zecam::sim::CameraFirmware* f : firmware) f->setShortFrames(4096);
    std::vector<QString> lost(cameras.size());
    std::vector<int> snaps(cameras.size(), 0), saves(cameras.size(), 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            bool told = true;
            for (size_t i = 0; i < cameras.size(); ++i) {
                Camera& c = cameras[i];
                if (c.count(kErrorNetStalled) > 0) continue;
                told = false;
                if (c.captured->count() == snaps[i]) {
                    ++snaps[i];
                    c.cam->onCaptureImageClicked(true);
                }
                if (c.saved->count() == saves[i]) {
                    ++saves[i];
                    lost[i] = quickSave(c);
                }
            }
            return told;
        },
        kDeadlineMs))
        << "a camera whose frames are all discarded was not told";
    // A Snap or Quick Save still waiting when the stall was told failed then, with one message. On a loaded
    // host the last ones asked may instead have been taken by a whole frame handled just before the stall
    // was: nothing waited. Asked now, while the camera sends no pictures, each fails at once, told.
    std::vector<int> failures(cameras.size(), 0);
    for (size_t i = 0; i < cameras.size(); ++i) {
        Camera& c = cameras[i];
        SCOPED_TRACE(i);
        failures[i] = c.captured->count() < snaps[i] || c.saved->count() < saves[i] ? 1 : 0;
        if (c.captured->count() == snaps[i]) {
            ++snaps[i];
            ++failures[i];
            c.cam->onCaptureImageClicked(true);
        }
        if (c.saved->count() == saves[i]) {
            ++saves[i];
            ++failures[i];
            lost[i] = quickSave(c);
        }
        EXPECT_EQ(c.count(kErrorCapture), failures[i])
            << "the waiting Snap and Quick Save did not fail, or untold";
        EXPECT_EQ(c.captured->count(), snaps[i] - 1);
        EXPECT_EQ(c.saved->count(), saves[i] - 1);
    }
    for (zecam::sim::CameraFirmware* f : firmware) f->setShortFrames(0);
    ASSERT_TRUE(allFramesCome()) << "frames did not come back";
    // A failed Quick Save wrote no file: every picture file is one a Quick Save reported. The cameras share
    // the host's next file name, so the name one camera asked for may have been taken by the other's frame.
    QStringList reported;
    for (Camera& c : cameras)
        for (const QList<QVariant>& args : *c.saved) reported << QFileInfo(args.at(0).toString()).fileName();
    for (const QString& f : QDir(host.dir.path()).entryList({QStringLiteral("quick*.png")}, QDir::Files))
        EXPECT_TRUE(reported.contains(f)) << f.toStdString() << " was written by a Quick Save that failed";
    for (size_t i = 0; i < cameras.size(); ++i) {
        Camera& c = cameras[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(c.captured->count(), snaps[i] - 1) << "a failed Snap taken by a later picture";
        EXPECT_EQ(c.saved->count(), saves[i] - 1) << "a failed Quick Save taken by a later picture";
        if (!reported.contains(QFileInfo(lost[i]).fileName())) {
            EXPECT_FALSE(QFile::exists(lost[i]));
        }
        EXPECT_EQ(c.count(kErrorNetStalled), 1);
        // Pictures again: Snap and Quick Save work.
        c.cam->onCaptureImageClicked(true);
        const QString file = quickSave(c);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return c.captured->count() == snaps[i] && c.saved->count() == saves[i]; }, kDeadlineMs));
        EXPECT_TRUE(QFile::exists(file));
        EXPECT_EQ(c.count(kErrorCapture), failures[i]);
        c.cam->closeDevice();
    }
}

} // namespace
