// The UVC camera class on the in-memory camera: open, frames to the live view, flips in software or on
// the device, the white-balance rectangle, the exposure slider in codes, a resolution change while
// frames arrive, and settings reaching the device.
#include "../camtestsupport.h"
#include "camera/oblibloader.h"
#include "camera/obscamera.h"
#include "camera/uvc/obscmos.h"
#include "camera/uvc/obscmoscamera.h"
#include "uvcsession.h"

#include "platform/uvcframeconvert.h"
#include "shell/core/buildconst.h"
#include "shell/core/utils.h"
#include "sim/uvc/uvcsimusbsource.h"
#include "tests/app/support/ffprobe.h"
#include "tests/app/support/filesizelimit.h"
#include "tests/app/support/waitms.h"

#include <zenam.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace std::chrono_literals;

namespace {

// The frames a camera shows, copied on the capture queue.
struct LiveSink {
    std::mutex m;
    std::condition_variable cv;
    int frames = 0;
    int wrongSize = 0;
    QSize size;
    std::vector<uint8_t> last;
    std::function<QSize()> expected;

    void attach(ObCamera& camera) {
        QObject::connect(
            &camera, &ObCamera::liveFrame, &camera,
            [this](void* data, int w, int h) {
                std::lock_guard<std::mutex> lock(m);
                ++frames;
                size = QSize(w, h);
                last.assign(static_cast<uint8_t*>(data),
                            static_cast<uint8_t*>(data) + rgbRowBytes(w) * size_t(h));
                cv.notify_all();
            },
            Qt::DirectConnection);
    }
    bool waitFor(int n) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::milliseconds(testsupport::waitMs(30000)),
                           [&] { return frames >= n; });
    }
    // The pixel at (x, y) of the last frame.
    std::array<int, 3> pixel(int x, int y) {
        std::lock_guard<std::mutex> lock(m);
        const uint8_t* p = &last[rgbRowBytes(size.width()) * size_t(y) + size_t(x) * 3];
        return {p[0], p[1], p[2]};
    }
};

std::array<int, 3> pattern(int x, int y, QSize s) {
    uint8_t rgb[3];
    UvcSimCamera::patternAt(x, y, s.width(), s.height(), rgb);
    return {rgb[0], rgb[1], rgb[2]};
}

struct SCameraTest : ::testing::Test {
    SCameraTest(uint16_t vid = 0x0AC8, uint16_t pid = 0x3370)
        : dev(vid, pid), id(QString("%1%2").arg(vid, 4, 16, QChar('0')).arg(pid, 4, 16, QChar('0'))) {}
    void SetUp() override {
        // Each test starts from no stored settings for the camera.
        QSettings(QString::fromUtf8(get__APP_ORG_NAME()), QString::fromUtf8(get__CFG_NAME())).clear();
        list = std::make_unique<OBSCMOSCAMERAMAC>(std::make_unique<UvcSimUsbSource>(dev.sysfs.root()),
                                                  dev.cam, dev.sysfs.root());
        ObSCameraF::setInstance(list.get());
    }
    void TearDown() override {
        camera.reset();
        ObSCameraF::setInstance(nullptr);
    }
    void open() {
        camera = std::make_unique<ObSCamera>(tagOBSCMOSDev{id, "Sim Cam"});
        sink.attach(*camera);
        ASSERT_EQ(camera->openDevice(), 0);
        ASSERT_TRUE(sink.waitFor(2)) << "no frame reached the live view";
    }
    SimUvcDevice dev;
    QString id;
    std::unique_ptr<OBSCMOSCAMERAMAC> list;
    std::unique_ptr<ObSCamera> camera;
    LiveSink sink;
};

TEST_F(SCameraTest, OpensAndShowsTheCamerasFrames) {
    dev.cam.addFormat(V4L2_PIX_FMT_YUYV, 320, 240);
    dev.cam.addFormat(V4L2_PIX_FMT_MJPEG, 320, 240); // Motion JPEG is chosen over YUYV of the same size
    dev.cam.addFormat(V4L2_PIX_FMT_YUYV, 160, 120);
    open();
    EXPECT_EQ(camera->header().biWidth, 320);
    EXPECT_EQ(camera->header().biHeight, 240);
    EXPECT_EQ(camera->resList(), QList<QSize>({QSize(320, 240), QSize(160, 120)}));
    EXPECT_EQ(camera->displayName(), "Video[Sim Cam]");
    EXPECT_EQ(sink.size, QSize(320, 240));
    for (int bar = 0; bar < 8; ++bar) {
        const int x = (2 * bar + 1) * 320 / 16;
        const auto got = sink.pixel(x, 100), want = pattern(x, 100, QSize(320, 240));
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 12) << "bar " << bar;
    }
    camera->closeDevice();
    EXPECT_FALSE(dev.cam.isStreaming());
    const int frames = sink.frames;
    EXPECT_EQ(dev.cam.openDescriptors(), 0u);
    EXPECT_EQ(sink.frames, frames);
}

// Recording through libzenam's writer onto a disk that fills (a file size limit): the recording ends by
// itself, the user learns that the file could not be written further, and what was written plays.
TEST_F(SCameraTest, FullDiskEndsTheRecordingAndWhatWasWrittenPlays) {
    OBLibLoader table{};
    table.zenam_OpenVideo = &Zenam_OpenVideo;
    table.zenam_WriteVideo = &Zenam_WriteVideo;
    table.zenam_CloseVideo = &Zenam_CloseVideo;
    table.zenam_CloseVideoEx = &Zenam_CloseVideoEx;
    OBLibLoader* const before = g_lib;
    g_lib = &table;
    TestHost host;
    dev.cam.addFormat(V4L2_PIX_FMT_YUYV, 320, 240);
    open();
    QSignalSpy stopped(camera.get(), &ObCamera::stopedRecVideo);
    {
        // The frames are one still pattern, which the encoder makes small: on a loaded machine, where
        // the camera's frames come slowly, the limit is reached only after minutes. The wait is a bound
        // for a recording that never ends, not a speed.
        testsupport::FileSizeLimit limit(128 * 1024);
        ASSERT_TRUE(limit.ok());
        camera->onRecordVideoClicked(true);
        ASSERT_TRUE(camera->isRecording());
        QElapsedTimer waited;
        waited.start();
        while (camera->isRecording() && waited.elapsed() < testsupport::waitMs(150000)) QTest::qWait(50);
    }
    EXPECT_FALSE(camera->isRecording());
    camera->closeDevice();
    // The file is finished on a pool thread, through this table.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopped.count() == 1; }, testsupport::waitMs(60000)))
        << "the file was not finished";
    g_lib = before;
    EXPECT_EQ(stopped.at(0).at(0).toInt(), kErrorRecordWrite);
    const QStringList info = testsupport::probeStream(stopped.at(0).at(1).toString()).split(QLatin1Char(','));
    ASSERT_EQ(info.size(), 3) << info.join(',').toStdString();
    EXPECT_EQ(info[0], QStringLiteral("320"));
    EXPECT_GE(info[2].toInt(), 1);
}

TEST_F(SCameraTest, SettingsReachTheDevice) {
    dev.cam.addFormat(V4L2_PIX_FMT_YUYV, 64, 48);
    open();
    dev.cam.v4l2Writes.clear();
    camera->onHueValueChanged(-7);
    camera->onAutoExpStateChanged(0);
    camera->onExpTimeValueChanged(12500); // microseconds, sent as a power-of-two code
    EXPECT_EQ(dev.writes(V4L2_CID_HUE), std::vector<int32_t>{-7});
    EXPECT_EQ(dev.writes(V4L2_CID_EXPOSURE_AUTO), std::vector<int32_t>{1});
    long code = 12500;
    logExpTime(&code);
    EXPECT_EQ(dev.writes(V4L2_CID_EXPOSURE_ABSOLUTE), std::vector<int32_t>{int32_t(1) << code});
}

// A standard camera cannot flip: the frame is mirrored here, and nothing is sent.
TEST_F(SCameraTest, FlipsInSoftwareWhenTheDeviceCannot) {
    dev.cam.addFormat(V4L2_PIX_FMT_YUYV, 64, 48);
    open();
    dev.cam.v4l2Writes.clear();
    camera->onHFlipClicked(true);
    const int seen = sink.frames;
    ASSERT_TRUE(sink.waitFor(seen + 2));
    const auto got = sink.pixel(1, 10), want = pattern(62, 10, QSize(64, 48));
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 2);
    EXPECT_TRUE(dev.cam.v4l2Writes.empty());
}

// The kept white-balance rectangle is in unflipped coordinates: redrawing it with a flip on mirrors it
// once, however often the rectangles are recalculated.
TEST_F(SCameraTest, WhiteBalanceRectangleDefaultsAndStaysPutUnderAFlip) {
    dev.cam.addFormat(V4L2_PIX_FMT_MJPEG, 1920, 1080, 30);
    open();
    EXPECT_EQ(camera->maxRes(), QSize(1920, 1080));
    const QRect def(QPoint(840, 472), QPoint(1080, 607));
    EXPECT_EQ(camera->wbRect(), def);

    const QRect chosen(QPoint(100, 100), QPoint(400, 300));
    camera->onAuxRectChanged(chosen, AUX_WB);
    EXPECT_EQ(camera->wbRect(), chosen);
    camera->onHFlipClicked(true);
    const QRect shown(QPoint(1920 - 400, 100), QPoint(1920 - 100, 300));
    for (int i = 0; i < 3; ++i) {
        camera->reCalAuxRect();
        QRect bb, ae, wb;
        camera->getRects(bb, ae, wb);
        EXPECT_EQ(wb, shown) << "after recalculation " << i;
    }

    // Narrower than 2 pixels after conversion: refused, and the view is told to redraw the kept one.
    QSignalSpy redraw(camera.get(), &ObCamera::auxRectChanged);
    camera->onAuxRectChanged(QRect(QPoint(100, 100), QPoint(101, 300)), AUX_WB);
    EXPECT_EQ(redraw.size(), 1);
    EXPECT_EQ(camera->wbRect(), chosen);
}

TEST_F(SCameraTest, ExposureSliderRunsOverLogarithmicCodes) {
    dev.cam.addFormat(V4L2_PIX_FMT_YUYV, 64, 48);
    open();
    int lo = 0, hi = 0;
    camera->getExpSliderRange(100, 1000000, &lo, &hi);
    long a = 100, b = 1000000;
    logExpTime(&a);
    logExpTime(&b);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, int(b - a + 1));
    long t = a;
    powExpTime(&t);
    EXPECT_EQ(camera->slider2Real(1), t);
    EXPECT_EQ(camera->real2Slider(1000000), hi);
}

// The buffer is replaced while frames arrive on the capture queue; every frame shown has the size of
// the buffer it was copied into.
TEST_F(SCameraTest, ResolutionChangesWhileFramesArrive) {
    dev.cam.addFormat(V4L2_PIX_FMT_MJPEG, 160, 120);
    dev.cam.addFormat(V4L2_PIX_FMT_MJPEG, 96, 64);
    open();
    QSignalSpy events(camera.get(), &ObCamera::sendEvent);
    for (int i = 0; i < 10; ++i) {
        camera->onCurPreviewResIndexChanged(i % 2 ? 0 : 1);
        const QSize want = i % 2 ? QSize(160, 120) : QSize(96, 64);
        EXPECT_EQ(camera->header().biWidth, want.width());
        const int seen = sink.frames;
        ASSERT_TRUE(sink.waitFor(seen + 1));
        std::lock_guard<std::mutex> lock(sink.m);
        EXPECT_EQ(sink.size, want);
    }
    EXPECT_EQ(events.size(), 10);
}

// A UVC camera that stops sending pictures is told once, and the Snap or Quick Save waiting for a picture
// fails then, told, with the camera left open; no picture that comes later takes it; one asked while no
// picture comes fails at once; once pictures come again both work.
TEST_F(SCameraTest, ACaptureWaitingWhenPicturesStopFailsToldAndIsNotTakenLater) {
    dev.cam.addFormat(V4L2_PIX_FMT_MJPEG, 160, 120, 30);
    const struct {
        const char* name;
        bool quickSave;
    } cases[] = {{"snap", false}, {"quick save", true}};
    TestHost host;
    ObVideoView view;
    view.setInitSize(160, 120, QImage::Format_RGB888);
    host.view = &view;
    open();
    const int deadline = testsupport::waitMs(60000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.imageName = QString::fromUtf8(c.name) + QStringLiteral(".png");
        const QString file = host.dir.filePath(host.imageName);
        QSignalSpy captured(camera.get(), &ObCamera::imageCaptured);
        QSignalSpy saved(camera.get(), &ObCamera::saveDone);
        EventLog log(camera.get());
        auto count = [&](int error) {
            return std::count(log.events.begin(), log.events.end(), std::make_pair(int(EVT_ERROR), error));
        };
        auto take = [&] {
            c.quickSave ? camera->enableQuickSave(true) : camera->onCaptureImageClicked(true);
        };
        auto framesCome = [&] {
            const int seen = sink.frames;
            return sink.waitFor(seen + 2);
        };

        dev.cam.holdFrames(true);
        // The capture asks for the next frame: none is on its way to take the capture.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dev.cam.heldPolls() > 0; }, deadline));
        take();
        ASSERT_TRUE(QTest::qWaitFor([&] { return count(kErrorNetStalled) > 0; }, deadline))
            << "a camera that stopped sending pictures was not told";
        EXPECT_EQ(count(kErrorCapture), 1) << "the waiting capture did not fail, or untold";
        EXPECT_TRUE(camera->isOpen());
        take(); // while no picture comes
        EXPECT_EQ(count(kErrorCapture), 2);
        dev.cam.holdFrames(false);
        ASSERT_TRUE(framesCome()) << "frames did not come back";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !camera->picturesStalled(); }, deadline))
            << "pictures came and the camera is still taken for stopped";
        EXPECT_EQ(captured.count() + saved.count(), 0) << "a failed capture taken by a later picture";
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_EQ(count(kErrorNetStalled), 1);

        take();
        ASSERT_TRUE(QTest::qWaitFor([&] { return captured.count() + saved.count() > 0; }, deadline));
        if (c.quickSave) {
            EXPECT_TRUE(QFile::exists(file));
        }
        EXPECT_EQ(count(kErrorCapture), 2);
    }
}

// While stitching or depth of field runs, the Live size box asks nothing of the camera: the frames keep
// their size, the box is put back and the user is told. The job's end lets the change through.
TEST_F(SCameraTest, LiveSizeIsRefusedWhileAJobRuns) {
    dev.cam.addFormat(V4L2_PIX_FMT_MJPEG, 160, 120);
    dev.cam.addFormat(V4L2_PIX_FMT_MJPEG, 96, 64);
    TestHost host;
    host.allowJobs = true;
    open();
    for (eAdvMode mode : {ADV_EDF, ADV_STITCH}) {
        SCOPED_TRACE(int(mode));
        host.errors.clear();
        camera->doProcess(mode);
        ASSERT_TRUE(camera->isProcessing());
        QSignalSpy events(camera.get(), &ObCamera::sendEvent);
        camera->onCurPreviewResIndexChanged(1);
        EXPECT_EQ(camera->header().biWidth, 160);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !host.errors.isEmpty(); }, testsupport::waitMs(30000)))
            << "the user was not told";
        // The size's own events: the box is put back once, and no new size is told. (The camera's
        // automatic exposure reports what it chose at any time meanwhile.)
        QList<eEvent> sizeEvents;
        for (const QList<QVariant>& e : events) {
            const eEvent type = e.at(0).value<eEvent>();
            if (type == EVT_SIZE_KEPT || type == EVT_PREVIEW_RES) sizeEvents << type;
        }
        EXPECT_EQ(sizeEvents, QList<eEvent>{EVT_SIZE_KEPT});
        const int seen = sink.frames;
        ASSERT_TRUE(sink.waitFor(seen + 1));
        {
            std::lock_guard<std::mutex> lock(sink.m);
            EXPECT_EQ(sink.size, QSize(160, 120));
        }
        EXPECT_TRUE(camera->isProcessing());
        camera->doProcess(mode);
    }
    camera->onCurPreviewResIndexChanged(1); // no job: the size changes
    EXPECT_EQ(camera->header().biWidth, 96);
}

// A Snap or Quick Save waiting for a picture when the UVC camera's stream restarts in another size,
// stops, or a job takes the frames fails then, told once; no later picture takes it (those of the new
// size, or those after going back), and no file is written. One asked while a job runs fails at once.
TEST_F(SCameraTest, AWaitingCaptureFailsToldAtEveryChangeOfTheStream) {
    dev.cam.addFormat(V4L2_PIX_FMT_MJPEG, 160, 120, 30);
    dev.cam.addFormat(V4L2_PIX_FMT_MJPEG, 96, 64, 30);
    enum Change { Resolution, Stop, Job };
    const struct {
        const char* name;
        Change change;
    } changes[] = {{"resolution", Resolution}, {"stop", Stop}, {"job start", Job}};
    TestHost host;
    host.allowJobs = true;
    ObVideoView view;
    view.setInitSize(160, 120, QImage::Format_RGB888);
    host.view = &view;
    const int deadline = testsupport::waitMs(60000);
    for (const bool quickSave : {false, true}) {
        for (const auto& c : changes) {
            SCOPED_TRACE(std::string(quickSave ? "quick save / " : "snap / ") + c.name);
            if (!camera || !camera->isOpen()) open();
            host.imageName = QString::fromUtf8(c.name) + QStringLiteral(".png");
            const QString file = host.dir.filePath(host.imageName);
            QSignalSpy captured(camera.get(), &ObCamera::imageCaptured);
            QSignalSpy saved(camera.get(), &ObCamera::saveDone);
            EventLog log(camera.get());
            auto failures = [&] {
                return std::count(log.events.begin(), log.events.end(),
                                  std::make_pair(int(EVT_ERROR), kErrorCapture));
            };
            auto take = [&] {
                quickSave ? camera->enableQuickSave(true) : camera->onCaptureImageClicked(true);
            };
            auto framesCome = [&] {
                const int seen = sink.frames;
                return sink.waitFor(seen + 2);
            };
            // No frame is on its way to take the capture before the change.
            dev.cam.holdFrames(true);
            const unsigned polls = dev.cam.heldPolls();
            ASSERT_TRUE(QTest::qWaitFor([&] { return dev.cam.heldPolls() > polls; }, deadline));
            take();
            if (c.change == Resolution) camera->onCurPreviewResIndexChanged(1);
            if (c.change == Stop) camera->closeDevice();
            if (c.change == Job) camera->doProcess(ADV_EDF);
            EXPECT_EQ(failures(), 1) << "the waiting capture was lost without a word";
            dev.cam.holdFrames(false);
            if (camera->isOpen()) {
                ASSERT_TRUE(framesCome());
                if (c.change == Resolution) camera->onCurPreviewResIndexChanged(0);
                if (c.change == Job) camera->doProcess(ADV_EDF);
                ASSERT_TRUE(framesCome());
                take(); // with no job running, taken by the next picture
                ASSERT_TRUE(QTest::qWaitFor([&] { return captured.count() + saved.count() > 0; }, deadline));
                EXPECT_EQ(captured.count() + saved.count(), 1)
                    << "a failed capture was taken by a later picture";
                // Asked while a job takes the frames: it fails at once, and nothing is taken after it.
                camera->doProcess(ADV_EDF);
                take();
                EXPECT_EQ(failures(), 2) << "a capture during a job waited silently";
                camera->doProcess(ADV_EDF);
                ASSERT_TRUE(framesCome());
                EXPECT_EQ(captured.count() + saved.count(), 1);
                QFile::remove(file);
            } else {
                EXPECT_EQ(captured.count() + saved.count(), 0);
                EXPECT_FALSE(QFile::exists(file));
            }
        }
    }
    QThreadPool::globalInstance()->waitForDone(); // a job ended off the GUI thread
}

struct SCameraType4Test : SCameraTest {
    SCameraType4Test() : SCameraTest(0x5001, 0x0547) {}
};

// A register-channel camera flips on the device (register 4 is the vertical flip): the frame is not
// mirrored here.
TEST_F(SCameraType4Test, FlipsOnTheDevice) {
    dev.cam.addFormat(V4L2_PIX_FMT_YUYV, 64, 48);
    open();
    dev.cam.v4l2Writes.clear();
    camera->onHFlipClicked(true);
    EXPECT_EQ(dev.writes(V4L2_CID_GAMMA), std::vector<int32_t>{3});
    EXPECT_EQ(dev.writes(V4L2_CID_HUE), std::vector<int32_t>{1});
    const int seen = sink.frames;
    ASSERT_TRUE(sink.waitFor(seen + 2));
    const auto got = sink.pixel(1, 10), want = pattern(1, 10, QSize(64, 48));
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 2);
}

} // namespace

// Models without automatic exposure: it starts off and cannot be switched, and the exposure the user
// sets reaches the device.
struct SCameraNoAeTest : SCameraTest {
    SCameraNoAeTest() : SCameraTest(0x0AC8, 0x3420) {}
};

TEST_F(SCameraNoAeTest, ExposureIsTheUsersToSet) {
    dev.cam.addFormat(V4L2_PIX_FMT_YUYV, 64, 48);
    open();
    EXPECT_EQ(camera->param()[PARAM_AUTO_EXP].flag, 0);
    EXPECT_EQ(camera->param()[PARAM_AUTO_EXP].val, 0);
    dev.cam.v4l2Writes.clear();
    camera->onExpTimeValueChanged(12500);
    long code = 12500;
    logExpTime(&code);
    EXPECT_EQ(dev.writes(V4L2_CID_EXPOSURE_ABSOLUTE), std::vector<int32_t>{int32_t(1) << code});
}
