// The network camera end to end: the real libzenam, loaded by name as the program loads it, and the
// test network camera serving H.264 over RTSP on 127.0.0.1. The camera list announces it, the camera
// opens, live frames of its size reach the live view in RGB order, a recording of the stream reads
// back with ffprobe, and the camera going away mid-stream becomes the camera error of a lost connection
// without a hang.
#include "../camtestsupport.h"

#include "camera/oblibloader.h"
#include "camera/obncamera.h"
#include "shell/core/maploader.h"
#include "shell/core/pixelops.h"
#include "shell/views/obvideoview.h"
#include "sim/net/streamcamera.h"
#include "tests/app/support/ffprobe.h"
#include "tests/app/support/filesizelimit.h"
#include "tests/app/support/netcamerasupport.h"
#include "tests/app/support/testpaths.h"
#include "tests/app/support/waitms.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <utility>

namespace {

// Stands in for the main window and the hub: the library's events, from its worker thread, are emitted
// on the open camera on the GUI thread. The callback queues them under a lock and a timer of the GUI
// thread delivers them (a functor posted through Qt's queue would be ordered by Qt's futexes alone,
// which the thread checker cannot see).
struct EventRoute {
    QPointer<ObNCamera> camera;
    std::atomic<int> listEvents{0};
    std::mutex lock;
    std::deque<std::pair<unsigned, unsigned>> pending;
    QTimer pump;

    EventRoute() {
        QObject::connect(&pump, &QTimer::timeout, [this] {
            std::deque<std::pair<unsigned, unsigned>> events;
            {
                std::lock_guard<std::mutex> g(lock);
                events.swap(pending);
            }
            for (const auto& e : events)
                if (camera) emit camera->eventOccurred(e.first, e.second);
        });
        pump.start(5);
    }

    static void callback(unsigned event, unsigned param, void* ctx, OrbnamEventExtra*) {
        auto* r = static_cast<EventRoute*>(ctx);
        if (event == ZENAM_EVENT_LIST) ++r->listEvents;
        std::lock_guard<std::mutex> g(r->lock);
        r->pending.emplace_back(event, param);
    }
};

// The test camera in the camera list, found through the real libzenam as the program finds it.
struct Listed {
    QTemporaryDir dir;
    OBLibLoader loader{};
    EventRoute route;
    OrbnamDevice devs[64];

    // Call as ASSERT_NO_FATAL_FAILURE(list(...)).
    void list(zenamsim::StreamCamera& server) {
        ASSERT_TRUE(testsupport::startListedCamera(server, dir));
        appSettings().clear();
        ASSERT_TRUE(loader.initLoader(testsupport::binDir()));
        // libzenam's own log of the test, shown when the camera does not answer.
        ASSERT_EQ(loader.zenam_put_LogDir(dir.path().toUtf8().constData()), 0);
        ASSERT_EQ(loader.zenam_Init(&EventRoute::callback, &route), 0);
        ASSERT_TRUE(QTest::qWaitFor([this] { return route.listEvents > 0; }, testsupport::waitMs(30000)))
            << "the list was not announced";
        ASSERT_EQ(loader.zenam_Enum(devs, 64), 1u);
    }
    // What libzenam logged so far.
    std::string log() const {
        QFile f(dir.filePath(QStringLiteral("zenam.log")));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("(no log)");
    }
};

TEST(NCameraEndToEnd, ListedLiveRecordedAndGone) {
    zenamsim::StreamCamera server;
    Listed listed;
    ASSERT_NO_FATAL_FAILURE(listed.list(server));
    OBLibLoader& loader = listed.loader;
    EventRoute& route = listed.route;
    OrbnamDevice* devs = listed.devs;

    TestHost host;
    ObVideoView view;
    host.view = &view;
    ObNCamera cam(devs[0]);
    route.camera = &cam;
    host.route(&cam);
    EventLog log(&cam);
    int frames = 0, width = 0, height = 0;
    unsigned char leftR = 0, leftB = 0;
    QObject::connect(&cam, &ObCamera::liveFrame, [&](void* d, int w, int h) {
        ++frames;
        width = w;
        height = h;
        const auto* px = static_cast<const unsigned char*>(d) + frameStride(w, 24) * 160 + 3 * 80;
        leftR = px[0];
        leftB = px[2];
    });
    ASSERT_EQ(cam.openDevice(), 0) << "the test camera did not answer (error " << cam.openError() << "):\n"
                                   << listed.log();
    EXPECT_EQ(cam.displayName().right(14), QStringLiteral("[Bench camera]"));
    EXPECT_EQ(cam.resList(), QList<QSize>{QSize(320, 240)});
    QTRY_VERIFY_WITH_TIMEOUT(frames >= 5, testsupport::waitMs(30000));
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    EXPECT_GT(leftR, 150); // red on the left, in RGB order
    EXPECT_LT(leftB, 100);

    cam.onRecordVideoClicked(true);
    ASSERT_TRUE(cam.isRecording());
    const int before = frames;
    QTRY_VERIFY_WITH_TIMEOUT(frames >= before + 40, testsupport::waitMs(30000));
    cam.onRecordVideoClicked(true);
    EXPECT_FALSE(cam.isRecording());
    const QStringList clip =
        testsupport::probeStream(host.dir.filePath(QStringLiteral("clip.mp4"))).split(QLatin1Char(','));
    ASSERT_EQ(clip.size(), 3) << clip.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(clip[0], QStringLiteral("320"));
    EXPECT_EQ(clip[1], QStringLiteral("240"));
    EXPECT_GE(clip[2].toInt(), 10);

    server.stop();
    // The connection was lost mid-stream, and the error says so.
    QTRY_VERIFY_WITH_TIMEOUT(log.has(EVT_ERROR, kErrorNetLost), testsupport::waitMs(30000));
    cam.closeDevice();
    EXPECT_FALSE(cam.isOpen());
    loader.zenam_Fini();
}

// A camera that sends a key frame every 20 seconds: the recording shows that it waits for the next one,
// and stopped before it came it is no saved file but an empty recording, and leaves none. The same
// camera at one key frame a second, recorded onto a disk that fills (a file size limit): the recording
// stops by itself, says that the file could not be written further, and what was written plays.
TEST(NCameraEndToEnd, KeyFrameWaitAndFullDiskAreTold) {
    // The test camera's small picture takes a few kilobytes a second.
    constexpr rlim_t kStreamFileLimit = 24 * 1024;
    zenamsim::StreamCamera server;
    server.setKeyInterval(500); // 20 s at 25 frames per second
    Listed listed;
    ASSERT_NO_FATAL_FAILURE(listed.list(server));
    OBLibLoader& loader = listed.loader;
    EventRoute& route = listed.route;
    OrbnamDevice* devs = listed.devs;

    TestHost host;
    ObNCamera cam(devs[0]);
    route.camera = &cam;
    host.route(&cam);
    std::atomic<int> frames{0};
    QObject::connect(&cam, &ObCamera::liveFrame, [&](void*, int, int) { ++frames; });
    QSignalSpy stopped(&cam, &ObCamera::stopedRecVideo);
    ASSERT_EQ(cam.openDevice(), 0) << "the test camera did not answer (error " << cam.openError() << "):\n"
                                   << listed.log();
    QTRY_VERIFY_WITH_TIMEOUT(frames >= 5, testsupport::waitMs(30000));

    const QString clip = host.dir.filePath(QStringLiteral("clip.mp4"));
    const QString waiting = g_ml ? g_ml->value("ids_recwaitkey") : QStringLiteral("ids_recwaitkey");
    cam.onRecordVideoClicked(true);
    ASSERT_TRUE(cam.isRecording());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return cam.recordInfo().contains(waiting); }, testsupport::waitMs(30000)))
        << cam.recordInfo().toStdString();
    const int before = frames;
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames >= before + 25; }, testsupport::waitMs(30000)));
    EXPECT_TRUE(cam.recordInfo().contains(waiting)) << "a key frame came early";
    cam.onRecordVideoClicked(true);
    // The file is finished off the GUI thread: its end is reported when it is done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopped.count() >= 1; }, testsupport::waitMs(120000)))
        << "the file was not finished";
    ASSERT_EQ(stopped.count(), 1);
    EXPECT_EQ(stopped.at(0).at(0).toInt(), kErrorRecordEmpty);
    EXPECT_FALSE(QFileInfo::exists(clip));

    // A new connection of the camera at one key frame a second.
    server.setKeyInterval(0);
    cam.closeDevice();
    ASSERT_EQ(cam.openDevice(), 0) << "the test camera did not answer (error " << cam.openError() << "):\n"
                                   << listed.log();
    {
        testsupport::FileSizeLimit limit(kStreamFileLimit);
        ASSERT_TRUE(limit.ok());
        cam.onRecordVideoClicked(true);
        ASSERT_TRUE(cam.isRecording());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !cam.isRecording(); }, testsupport::waitMs(120000)));
        // The file is finished off the GUI thread, still under the limit: its end is reported when done.
        EXPECT_TRUE(QTest::qWaitFor([&] { return stopped.count() >= 2; }, testsupport::waitMs(120000)))
            << "the file was not finished";
    }
    ASSERT_EQ(stopped.count(), 2);
    EXPECT_EQ(stopped.at(1).at(0).toInt(), kErrorRecordWrite);
    EXPECT_EQ(stopped.at(1).at(1).toString(), clip);
    const QStringList info = testsupport::probeStream(clip).split(QLatin1Char(','));
    ASSERT_EQ(info.size(), 3) << info.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(info[0], QStringLiteral("320"));
    EXPECT_GE(info[2].toInt(), 1);
    cam.closeDevice();
    loader.zenam_Fini();
}

} // namespace
