// The USB camera end to end: the real libzecam, loaded by name as the program loads it, with one
// simulated RVA01 on the simulated USB bus. Open, live frames reach the live view, a snapshot, a
// 5-second recording that ffprobe reads back with the frame size, (within 10 %) the number of frames
// written and the time they spanned, the rate they were delivered at, the rate the writer was given
// (that of the camera's frames, on the camera's own clock, and the program's mean rate of the frames
// that reached it, to a whole frame a second) and key frames no further apart than two seconds
// at it, close, and a second open of the same camera.
#include "../camtestsupport.h"
#include "tests/app/support/ffprobe.h"
#include "tests/app/support/filesizelimit.h"
#include "tests/app/support/simusbstart.h"

#include "camera/oblibloader.h"
#include "camera/obucamera.h"
#include "shell/views/obpresentwidget.h"
#include "shell/views/obvideoview.h"
#include "sim/usb/simbus.h"
#include "tests/app/support/waitms.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

namespace {

// The frames libzenam's writer took (those it dropped, its encoder being behind, are not in the file),
// and the times the program stamped the first and the last of them with (milliseconds on its recording
// clock).
std::atomic<int> g_written{0};
std::atomic<int> g_firstWrittenMs{0}, g_lastWrittenMs{0};
decltype(OBLibLoader::zenam_WriteVideo) g_realWrite = nullptr;
int32_t countingWrite(ZenamVideoHandle v, const void* data, int ms) {
    const int32_t r = g_realWrite(v, data, ms);
    if (r == 0) {
        if (g_written++ == 0) g_firstWrittenMs = ms;
        g_lastWrittenMs = ms;
    }
    return r;
}

// The frame rate the program gave the writer when it opened the file.
std::atomic<int> g_givenFps{0};
decltype(OBLibLoader::zenam_OpenVideo) g_realOpen = nullptr;
ZenamVideoHandle recordingOpen(int width, int height, int fps, int flags, int quality, const char* path,
                               const char* codec) {
    g_givenFps = fps;
    return g_realOpen(width, height, fps, flags, quality, path, codec);
}

// The simulated camera's own clock: the time its frames took at its frame period, which follows the
// exposure in use (the frames started since the last reading, at the period now; read at least once a
// second while the event loop runs, so that a change of the period is followed).
struct CameraClock {
    zecam::sim::CameraFirmware* sim = nullptr;
    uint32_t started = 0;
    double us = 0;
    void tick() {
        if (!sim) return;
        const uint32_t n = sim->framesStarted();
        us += double(n - started) * sim->framePeriodUs();
        started = n;
    }
};
CameraClock g_cameraClock;

// Runs the event loop as the program does, with the hub's one-second status timer (fpsInfo).
void runFor(ObUCamera& cam, int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QTest::qWait(std::min<qint64>(1000, ms - t.elapsed()));
        cam.fpsInfo();
        g_cameraClock.tick();
    }
}

// runFor until done holds, or until a deadline; whether it held.
template <typename Done>
bool runUntil(ObUCamera& cam, Done done, int deadlineMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() >= deadlineMs) return false;
        runFor(cam, 200);
    }
    return true;
}

TEST(UCameraEndToEnd, LiveSnapshotRecordCloseReopen) {
    ASSERT_TRUE(zecam::sim::SimBus::InMockEnvironment());
    if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty()) {
        GTEST_SKIP() << "ffprobe missing (Debian package ffmpeg)";
    }
    testsupport::SimUsbStart usb;
    ASSERT_NO_FATAL_FAILURE(usb.start());
    // The camera sends its frames at the period its sensor is programmed for, as a real one does.
    usb.camera->setFrameTiming(true);
    g_cameraClock = CameraClock{usb.camera};
    OBLibLoader& loader = usb.loader;
    g_realWrite = loader.zenam_WriteVideo;
    loader.zenam_WriteVideo = &countingWrite;
    g_realOpen = loader.zenam_OpenVideo;
    loader.zenam_OpenVideo = &recordingOpen;

    OrbcamDeviceV2 devs[16] = {};
    const unsigned n = loader.DllEnumCamera(devs);
    ASSERT_GE(n, 1u);
    ASSERT_NE(devs[0].model, nullptr);

    TestHost host;
    ObVideoView view;
    host.view = &view;
    ObUCamera cam(devs[0]);
    host.route(&cam);
    // The frames the camera delivers, counted from the opening: the camera emits its events on the
    // SDK's callback thread, counted on this one.
    int frames = 0;
    QObject::connect(
        &cam, &ObCamera::eventOccurred, &cam, [&](uint e, uint) { frames += e == EvtImage; },
        Qt::QueuedConnection);
    QElapsedTimer sinceOpen, sinceOpened;
    sinceOpen.start();
    ASSERT_EQ(cam.openDevice(), 0);
    // The program's clock of its mean rate starts within the opening: between these two.
    sinceOpened.start();
    const qint64 openingMs = sinceOpen.elapsed();
    // The live view is sized from the camera's frame size, as the hub does once the camera streams.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cam.header().biWidth > 0; }, testsupport::waitMs(30000)))
        << "no frame arrived";
    const int w = cam.header().biWidth, h = cam.header().biHeight;
    ASSERT_GT(h, 0);
    view.setInitSize(w, h, QImage::Format_RGB888);

    // Live frames reach the view, one after another, however slowly a loaded host hands them over.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            g_cameraClock.tick();
            return view.canvas()->presentedFrame().id != 0;
        },
        testsupport::waitMs(30000)));
    const qint64 firstShownMs = sinceOpen.elapsed();
    const int seen = frames;
    EXPECT_TRUE(runUntil(
        cam, [&] { return frames - seen >= 5; }, testsupport::waitMs(30000)))
        << frames - seen << " frames after the first one shown";

    // Snapshot at the preview resolution.
    QSignalSpy captured(&cam, &ObCamera::imageCaptured);
    cam.onCaptureImageClicked(true);
    ASSERT_TRUE(captured.wait(testsupport::waitMs(30000)));
    EXPECT_EQ(captured.at(0).at(0).value<QImage>().size(), QSize(w, h));

    // Five seconds of recording, begun well after the opening: the file starts at its first frame and
    // lasts no longer than the recording did (plus the last frame's own interval), and no shorter than
    // the time between the first and the last frame the writer took: the frames keep their spacing in
    // the file, however slowly a loaded machine delivered them.
    // Record comes once the start-up (the opening to the first frame shown), which lowers the program's
    // mean rate since the opening, is at most a third of that mean's span. The camera's rates up to then,
    // on its own clock: the rate it sent its frames at, and the rate at which those that reached the
    // program came (less where a frame-rate limit or a busy host kept some back).
    // It comes also once the opening is at most a twentieth of the time since, so that the program's
    // mean rate is known within that share below.
    ASSERT_TRUE(runUntil(
        cam,
        [&] {
            return sinceOpen.elapsed() >= 3 * firstShownMs + 2000 && sinceOpened.elapsed() >= 20 * openingMs;
        },
        testsupport::waitMs(120000)));
    g_cameraClock.tick();
    ASSERT_GT(g_cameraClock.us, 0.0) << "the camera has no frame period";
    const double cameraRate = g_cameraClock.started * 1e6 / g_cameraClock.us;
    const double reachedRate = frames * 1e6 / g_cameraClock.us;
    ASSERT_GT(reachedRate, 0.0);
    QSignalSpy started(&cam, &ObCamera::startedRecVideo);
    QSignalSpy stopped(&cam, &ObCamera::stopedRecVideo);
    // The mean rate the writer is to be given: the frames the status shows as reached, over the time
    // since the opening, read as the program last reads them before Record (its status text, as the hub's
    // timer reads it); the time lies between the two readings of the test's clocks around it.
    const qint64 shortestMs = sinceOpened.elapsed();
    const QString status = cam.fpsInfo();
    const qint64 longestMs = sinceOpen.elapsed();
    QElapsedTimer recording;
    recording.start();
    cam.onRecordVideoClicked(true);
    ASSERT_EQ(started.count(), 1);
    ASSERT_EQ(started.at(0).at(0).toInt(), 0);
    // Five seconds, and on a loaded host as long as it takes the writer to take frames more than a
    // second apart.
    runFor(cam, 5000);
    ASSERT_TRUE(runUntil(
        cam, [] { return g_written > 1 && g_lastWrittenMs - g_firstWrittenMs > 1000; },
        testsupport::waitMs(60000)))
        << g_written.load() << " frames written";
    cam.onRecordVideoClicked(true);
    const double recorded = recording.elapsed() / 1000.0;
    // The file is finished off the GUI thread: its end is reported when it is done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopped.count() >= 1; }, testsupport::waitMs(120000)))
        << "the file was not finished";
    ASSERT_EQ(stopped.count(), 1);
    const int written = g_written.load();
    ASSERT_GT(written, 0);
    const QStringList info = testsupport::probeStream(stopped.at(0).at(1).toString()).split(QLatin1Char(','));
    ASSERT_EQ(info.size(), 3) << info.join(',').toStdString();
    EXPECT_EQ(info[0].toInt(), (w + 1) & ~1);
    EXPECT_EQ(info[1].toInt(), h);
    EXPECT_LE(std::abs(info[2].toInt() - written), written / 10)
        << info[2].toStdString() << " of " << written;
    const QStringList times = testsupport::probeTimes(stopped.at(0).at(1).toString());
    ASSERT_EQ(times.size(), 2) << times.join(',').toStdString();
    EXPECT_DOUBLE_EQ(times[0].toDouble(), 0.0);
    EXPECT_LE(times[1].toDouble(), recorded + recorded / std::max(written - 1, 1));
    // The file places its frames at the times the program stamped them with, whatever pace a loaded
    // machine hands them over at: its last frame starts at the span of those stamps, and the file lasts
    // that and the last frame's share (the mean interval).
    const double stamped = (g_lastWrittenMs - g_firstWrittenMs) / 1000.0;
    ASSERT_GT(stamped, 1.0) << written << " frames written";
    const testsupport::Packets packets = testsupport::probePackets(stopped.at(0).at(1).toString());
    ASSERT_GE(packets.times.size(), 2);
    EXPECT_NEAR(*std::max_element(packets.times.begin(), packets.times.end()), stamped, 0.0015)
        << "the file's " << written << " frames were stamped over " << stamped << " s";
    EXPECT_GE(times[1].toDouble(), stamped);
    EXPECT_LE(times[1].toDouble(), stamped + stamped / std::max(written - 1, 1) + 0.002);
    // The file's own rate is that of its frames' stamps, held by the frame count and span checks above;
    // its packets show the key frames the writer made.
    // The writer was given the rate at which the camera's frames reached the program, on the camera's
    // clock (wide bounds, for a loaded machine's pace changes), never more than the camera sends; and the
    // file shows the rate it was given: a key frame starts every two seconds' worth of frames at that
    // rate at the most.
    const int given = g_givenFps.load();
    EXPECT_LE(given, cameraRate * 1.1 + 1) << "the camera sent " << cameraRate << " frames/s";
    EXPECT_GE(given, reachedRate / 2)
        << reachedRate << " frames/s reached the program, on the camera's clock";
    EXPECT_LE(given, reachedRate * 1.5 + 1)
        << reachedRate << " frames/s reached the program, on the camera's clock";
    // Given as the mean the program measured: a whole number of frames a second, of the frames it
    // counted over its own time, which these bounds hold to within the opening's share (a twentieth):
    // counts and the test's clocks around the program's reading, whatever the load.
    const QRegularExpressionMatch count = QRegularExpression(QStringLiteral("(\\d+)$")).match(status);
    ASSERT_TRUE(count.hasMatch()) << status.toStdString();
    const double counted = count.captured(1).toDouble();
    ASSERT_GT(shortestMs, 0);
    const int fewest = std::max(1, static_cast<int>(counted * 1000 / longestMs)),
              most = std::max(1, static_cast<int>(counted * 1000 / shortestMs));
    EXPECT_GE(given, fewest) << counted << " frames in " << shortestMs << " to " << longestMs << " ms";
    EXPECT_LE(given, most) << counted << " frames in " << shortestMs << " to " << longestMs << " ms";
    int last = -1;
    for (int i = 0; i < packets.key.size(); ++i) {
        if (!packets.key[i] && i != packets.key.size() - 1) continue;
        if (last < 0) {
            EXPECT_EQ(i, 0) << "the file starts with a key frame";
        } else {
            EXPECT_LE(i - last, 2 * given)
                << "key frames " << last << " and " << i << " at " << given << " frames/s given";
        }
        last = i;
    }

    // A disk that fills (a file size limit) ends the recording by itself, the user learns that the file
    // could not be written further, and what was written plays.
    {
        testsupport::FileSizeLimit limit(4 << 20); // several fragments of 1080p
        ASSERT_TRUE(limit.ok());
        cam.onRecordVideoClicked(true);
        ASSERT_TRUE(cam.isRecording());
        QElapsedTimer waited;
        waited.start();
        while (cam.isRecording() && waited.elapsed() < testsupport::waitMs(120000)) runFor(cam, 200);
        // The file is finished off the GUI thread, still under the limit: its end is reported when done.
        EXPECT_TRUE(QTest::qWaitFor([&] { return stopped.count() >= 2; }, testsupport::waitMs(120000)))
            << "the file was not finished";
    }
    EXPECT_FALSE(cam.isRecording());
    ASSERT_EQ(stopped.count(), 2);
    EXPECT_EQ(stopped.at(1).at(0).toInt(), kErrorRecordWrite);
    const QStringList full = testsupport::probeStream(stopped.at(1).at(1).toString()).split(QLatin1Char(','));
    ASSERT_EQ(full.size(), 3) << full.join(',').toStdString();
    EXPECT_EQ(full[0].toInt(), (w + 1) & ~1);
    EXPECT_GE(full[2].toInt(), 1);

    // Close gives every frame back; the same camera opens again and streams.
    cam.closeDevice();
    EXPECT_FALSE(cam.isOpen());
    EXPECT_EQ(cam.currentImage().id, 0u);
    ASSERT_EQ(cam.openDevice(), 0);
    const int beforeReopen = frames;
    EXPECT_TRUE(QTest::qWaitFor([&] { return frames > beforeReopen + 2; }, testsupport::waitMs(30000)));
    cam.closeDevice();
}

} // namespace

namespace {

// A Snap asked just before the Live size changes, on the real libzecam with the simulated camera: the
// restart fails it, told, and no later frame takes it, neither those of the new size nor those after
// going back to the Snap's size.
TEST(UCameraEndToEnd, ASnapJustBeforeAResolutionChangeIsToldAndNeverTakenLater) {
    ASSERT_TRUE(zecam::sim::SimBus::InMockEnvironment());
    testsupport::SimUsbStart usb;
    ASSERT_NO_FATAL_FAILURE(usb.prepare());
    ASSERT_NE(usb.bus.addCamera("RVE02", "SIM00002"), nullptr); // three resolutions
    ASSERT_NO_FATAL_FAILURE(usb.load());
    OrbcamDeviceV2 devs[16] = {};
    const unsigned n = usb.loader.DllEnumCamera(devs);
    const OrbcamDeviceV2* dev = std::find_if(
        devs, devs + n, [](const OrbcamDeviceV2& d) { return d.model && d.model->preview >= 2; });
    ASSERT_NE(dev, devs + n) << "the simulated camera with several resolutions is not listed";
    TestHost host;
    ObVideoView view;
    host.view = &view;
    ObUCamera cam(*dev);
    host.route(&cam);
    int shown = 0;
    QObject::connect(&cam, &ObCamera::liveImage, [&](const OrbcamImagePtr&) { ++shown; });
    ASSERT_EQ(cam.openDevice(), 0);
    ASSERT_GE(cam.resList().size(), 2) << "the camera has one resolution only";
    const int deadline = testsupport::waitMs(60000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown >= 2; }, deadline)) << "no frame arrived";
    view.setInitSize(cam.header().biWidth, cam.header().biHeight, QImage::Format_RGB888);
    const int firstWidth = cam.header().biWidth;

    QSignalSpy captured(&cam, &ObCamera::imageCaptured);
    EventLog log(&cam);
    cam.onCaptureImageClicked(true); // waits for the next frame
    cam.onCurPreviewResIndexChanged(1);
    EXPECT_TRUE(log.has(EVT_ERROR, kErrorCapture)) << "the Snap was lost without a word";
    ASSERT_NE(cam.header().biWidth, firstWidth);
    int from = shown;
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown >= from + 3; }, deadline)) << "no frame of the new size";
    cam.onCurPreviewResIndexChanged(0);
    from = shown;
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown >= from + 3; }, deadline)) << "no frame after going back";
    EXPECT_EQ(cam.header().biWidth, firstWidth);
    EXPECT_EQ(captured.count(), 0) << "the Snap was taken unasked by a later frame";
    cam.closeDevice();
}

} // namespace
