// Recording a network camera through the main window, as the user does it: the real libzenam, loaded by
// name as the program loads it, and the test stream camera on 127.0.0.1. A recording that ends without
// the user's Record (the connection lost, the live tab closed, the camera changing its picture size)
// tells why and where its file is kept, and the file plays; quitting while recording ends it as a stop
// and keeps the file; the record time shown counts from the camera's key frame that starts the file,
// not from Record; an address that cannot be used says so.
#include "camera/obcamera.h"
#include "camera/oblibloader.h"
#include "panels/obcapturepanel.h"
#include "panels/obctrlpanel.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"
#include "shell/mainwindow.h"
#include "shell/obstatusbaritem.h"
#include "shell/obtabwidget.h"
#include "shell/views/obvideoview.h"
#include "sim/net/streamcamera.h"
#include "tests/app/support/e2ewindow.h"
#include "tests/app/support/ffprobe.h"
#include "tests/app/support/filesizelimit.h"
#include "tests/app/support/netcamerasupport.h"
#include "tests/app/support/testpaths.h"
#include "tests/app/support/waitms.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <string>

namespace {

using testsupport::netCameraLabel;

class RecordingWindowEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QSettings s(QString::fromUtf8(get__APP_ORG_NAME()), QString::fromUtf8(get__CFG_NAME()));
        s.clear();
        s.setValue("SavePath_Video", videos.path());
        s.sync();
        ASSERT_TRUE(loader.initLoader(testsupport::binDir()));
    }

    // Clicks the network camera's entry once the list shows it; the camera is open when it returns.
    static void open(testsupport::RecordingWindow& mw) {
        ObCtrlPanel* hub = mw.ctrlPanel();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return netCameraLabel(hub) != nullptr; }, testsupport::waitMs(30000)))
            << "the network camera was not listed";
        QTest::mouseClick(netCameraLabel(hub), Qt::LeftButton);
        ASSERT_NE(hub->camera(), nullptr)
            << "the test camera did not answer: " << mw.boxes.join('|').toStdString();
    }

    // The one video file recorded, with its path; empty when there is none or more than one.
    QString recorded() const {
        const QStringList files = QDir(videos.path()).entryList(QDir::Files);
        return files.size() == 1 ? videos.filePath(files[0]) : QString();
    }

    OBLibLoader loader{};
    QTemporaryDir dir;
    QTemporaryDir videos;
};

// Counts the open camera's pictures.
struct FrameCount {
    int frames = 0;
    explicit FrameCount(ObCamera* cam) {
        QObject::connect(cam, &ObCamera::liveFrame, [this](void*, int, int) { ++frames; });
    }
    // Waits for n more pictures.
    bool more(int n) {
        const int until = frames + n;
        return QTest::qWaitFor([&] { return frames >= until; }, testsupport::waitMs(30000));
    }
};

// What the user is told when a recording ends by cause (the text key of why), its file kept at path.
QString endMessage(const char* why, const QString& path) {
    QString kept = g_ml->value("ids_recordkept");
    kept.replace(QStringLiteral("%s"), QDir::toNativeSeparators(path));
    return g_ml->value(why) + QLatin1Char(' ') + kept;
}

bool waitingForKeyFrame(const ObCamera* cam) {
    return cam->recordInfo().contains(g_ml->value("ids_recwaitkey"));
}

// Starts a recording with the Record button and waits until two seconds of pictures have gone into
// the file (a fragment of it at least is written whole).
void recordTwoSeconds(ObCtrlPanel* hub, FrameCount& count) {
    QTest::mouseClick(hub->capturePanel()->recordButton(), Qt::LeftButton);
    ASSERT_TRUE(hub->camera()->isRecording());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !waitingForKeyFrame(hub->camera()); }, testsupport::waitMs(30000)))
        << "the recording did not start writing";
    ASSERT_TRUE(count.more(50));
}

// The file plays as another program reads it: the test camera's 320 x 240 and ten pictures at least.
void expectPlays(const QString& file) {
    const QStringList clip = testsupport::probeStream(file).split(QLatin1Char(','));
    ASSERT_EQ(clip.size(), 3) << clip.join(',').toStdString();
    EXPECT_EQ(clip[0], QStringLiteral("320"));
    EXPECT_EQ(clip[1], QStringLiteral("240"));
    EXPECT_GE(clip[2].toInt(), 10);
}

// What ends a recording in a case below: the server, the window and the file being recorded.
struct UnaskedScene {
    zenamsim::StreamCamera& server;
    testsupport::RecordingWindow& mw;
    QString file;
    std::unique_ptr<testsupport::FileSizeLimit> fullDisk;
};

struct UnaskedEnd {
    const char* name;
    zenamsim::StreamCodec codec;
    std::function<void(UnaskedScene&)> end;
    const char* why;
    bool cameraStays;
};

// Each way a recording ends that the user did not ask for (the connection lost, the live tab closed,
// the camera's picture size changed, the disk full).
const UnaskedEnd kUnaskedEnds[] = {
    {"ConnectionLost", zenamsim::StreamCodec::H264, [](UnaskedScene& s) { s.server.stop(); }, "ids_netlost",
     false},
    {"LiveTabClosed", zenamsim::StreamCodec::H264,
     [](UnaskedScene& s) {
         ObTabWidget* tabs = s.mw.viewTabs();
         QWidget* close = tabs->tabBar()->tabButton(tabs->indexOf(s.mw.videoView()), QTabBar::RightSide);
         ASSERT_NE(close, nullptr);
         QTest::mouseClick(close, Qt::LeftButton);
     },
     "ids_recordviewclosed", false},
    {"PictureSizeChanged", zenamsim::StreamCodec::Mjpeg,
     [](UnaskedScene& s) { s.server.resizeHttp(640, 480); }, "ids_recordresized", true},
    // The disk fills: the file cannot grow past what it holds now.
    {"DiskFull", zenamsim::StreamCodec::H264,
     [](UnaskedScene& s) {
         s.fullDisk = std::make_unique<testsupport::FileSizeLimit>(QFileInfo(s.file).size());
         ASSERT_TRUE(s.fullDisk->ok());
     },
     "ids_recordwritefail", true},
};

// One test per case, each a recording of its own from a window of its own: side by side in parts of
// the program they end sooner on a loaded host than one after the other.
class UnaskedRecordingEnd : public RecordingWindowEndToEnd, public ::testing::WithParamInterface<int> {};

// A recording ends without the user's Record: one message says why the recording stopped and where its
// file is, and the file plays with what was recorded.
TEST_P(UnaskedRecordingEnd, TellsWhyAndWhereTheFileIsKept) {
    const UnaskedEnd& c = kUnaskedEnds[GetParam()];
    zenamsim::StreamCamera server;
    ASSERT_TRUE(server.start(c.codec, 320, 240, 25));
    testsupport::listCamera(dir,
                            c.codec == zenamsim::StreamCodec::Mjpeg ? server.httpUrl() : server.rtspUrl());
    testsupport::RecordingWindow mw;
    mw.show();
    ObCtrlPanel* hub = mw.ctrlPanel();
    ASSERT_NO_FATAL_FAILURE(open(mw));
    ObCamera* cam = hub->camera();
    FrameCount count(cam);
    ASSERT_TRUE(count.more(3)) << "no pictures";

    ASSERT_NO_FATAL_FAILURE(recordTwoSeconds(hub, count));

    const QString file = recorded();
    ASSERT_FALSE(file.isEmpty()) << QDir(videos.path()).entryList().join(' ').toStdString();
    UnaskedScene scene{server, mw, file, nullptr};
    ASSERT_NO_FATAL_FAILURE(c.end(scene));
    const bool told = QTest::qWaitFor([&] { return !mw.boxes.isEmpty(); }, testsupport::waitMs(30000));
    scene.fullDisk.reset();
    ASSERT_TRUE(told) << "nothing was told";
    EXPECT_EQ(recorded(), file);
    EXPECT_EQ(mw.boxes.join('|').toStdString(), endMessage(c.why, file).toStdString());
    EXPECT_EQ(hub->camera() != nullptr, c.cameraStays);
    if (hub->camera()) {
        EXPECT_FALSE(hub->camera()->isRecording());
    }
    EXPECT_EQ(hub->capturePanel()->recordButton()->text(), g_ml->value("ids_reco"));
    expectPlays(file);
}

INSTANTIATE_TEST_SUITE_P(EveryCause, UnaskedRecordingEnd,
                         ::testing::Range(0, static_cast<int>(std::size(kUnaskedEnds))),
                         [](const ::testing::TestParamInfo<int>& p) { return kUnaskedEnds[p.param].name; });

// The disk fills before the first second of the recording reaches its file (the camera sends a key frame
// every four seconds: the recording writes nothing before one, and its first fragment a second after
// it): no frame is in the file, so there is no file, and the user is told that nothing was recorded
// because the file could not be written, not that what was recorded is kept nor that no key frame came.
TEST_F(RecordingWindowEndToEnd, ADiskFullBeforeTheFirstFrameIsToldAsNothingRecorded) {
    zenamsim::StreamCamera server;
    server.setKeyInterval(100);
    ASSERT_TRUE(testsupport::startListedCamera(server, dir));
    testsupport::RecordingWindow mw;
    mw.show();
    ObCtrlPanel* hub = mw.ctrlPanel();
    ASSERT_NO_FATAL_FAILURE(open(mw));
    FrameCount count(hub->camera());
    ASSERT_TRUE(count.more(3)) << "no pictures";

    QTest::mouseClick(hub->capturePanel()->recordButton(), Qt::LeftButton);
    ASSERT_TRUE(hub->camera()->isRecording());
    const QString file = recorded();
    ASSERT_FALSE(file.isEmpty()) << "the recording made no file";
    std::unique_ptr<testsupport::FileSizeLimit> full =
        std::make_unique<testsupport::FileSizeLimit>(QFileInfo(file).size() + 1001);
    ASSERT_TRUE(full->ok());
    const bool told = QTest::qWaitFor([&] { return !mw.boxes.isEmpty(); }, testsupport::waitMs(60000));
    full.reset();
    ASSERT_TRUE(told) << "nothing was told";
    EXPECT_EQ(mw.boxes.join('|').toStdString(), g_ml->value("ids_recordemptywrite").toStdString());
    EXPECT_EQ(QDir(videos.path()).entryList(QDir::Files).join(' ').toStdString(), "")
        << "a file without a frame was left";
    ASSERT_NE(hub->camera(), nullptr);
    EXPECT_FALSE(hub->camera()->isRecording());
    EXPECT_EQ(hub->capturePanel()->recordButton()->text(), g_ml->value("ids_reco"));
}

// Quitting while recording: the quit ends the recording as the user's own stop would, so nothing is
// told and the window closes with no box waiting for an answer; the file is kept and plays.
TEST_F(RecordingWindowEndToEnd, QuittingWhileRecordingClosesTheWindowAndKeepsTheFile) {
    zenamsim::StreamCamera server;
    ASSERT_TRUE(testsupport::startListedCamera(server, dir));
    testsupport::RecordingWindow mw;
    mw.show();
    ObCtrlPanel* hub = mw.ctrlPanel();
    ASSERT_NO_FATAL_FAILURE(open(mw));
    ObCamera* cam = hub->camera();
    FrameCount count(cam);
    ASSERT_TRUE(count.more(3)) << "no pictures";
    ASSERT_NO_FATAL_FAILURE(recordTwoSeconds(hub, count));
    const QString file = recorded();
    ASSERT_FALSE(file.isEmpty());

    EXPECT_TRUE(mw.close());
    QCoreApplication::processEvents();
    EXPECT_FALSE(mw.isVisible());
    EXPECT_EQ(hub->camera(), nullptr);
    EXPECT_EQ(mw.boxes.join('|').toStdString(), "");
    EXPECT_EQ(recorded(), file);
    expectPlays(file);
}

// The record time shown in the status bar, in whole seconds; -1 when it shows none.
int shownSeconds(const MainWindow& mw) {
    static const QRegularExpression time(QStringLiteral("(\\d+):(\\d\\d)"));
    const QRegularExpressionMatch m = time.match(mw.recordItem()->text());
    return m.hasMatch() ? m.captured(1).toInt() * 60 + m.captured(2).toInt() : -1;
}

// A camera that sends a key frame every 20 seconds: while the recording waits for it the status bar
// says so and shows no time, and the time shown from then on is the file's. At the stop the time shown
// follows the file (ffprobe's duration), not the file and the wait before it: it lies nearer the one
// than the other. The wait is measured in the camera's own pictures (those it sent, not those that
// reached the window, which a loaded host drops), which come no faster than its clock, so a slow host
// lengthens both sides alike. Record is pressed once the window shows pictures, which a loaded host
// takes 5 s and more to reach after the camera's first key frame: the key interval leaves a wait of 5 s
// and more (the test's least) after as much as 15 s of that.
TEST_F(RecordingWindowEndToEnd, TheRecordTimeCountsWhatTheFileHolds) {
    constexpr int kFps = 25;
    zenamsim::StreamCamera server;
    server.setKeyInterval(20 * kFps);
    ASSERT_TRUE(testsupport::startListedCamera(server, dir));
    testsupport::RecordingWindow mw;
    mw.show();
    ObCtrlPanel* hub = mw.ctrlPanel();
    ASSERT_NO_FATAL_FAILURE(open(mw));
    ObCamera* cam = hub->camera();
    FrameCount count(cam);
    ASSERT_TRUE(count.more(3)) << "no pictures";

    QTest::mouseClick(hub->capturePanel()->recordButton(), Qt::LeftButton);
    ASSERT_TRUE(cam->isRecording());
    const int recordAt = server.picturesSent();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return mw.recordItem()->text().contains(g_ml->value("ids_recwaitkey")); },
                        testsupport::waitMs(30000)))
        << mw.recordItem()->text().toStdString();
    EXPECT_EQ(shownSeconds(mw), -1) << mw.recordItem()->text().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !waitingForKeyFrame(cam); }, testsupport::waitMs(60000)))
        << "no key frame came";
    const int waited = server.picturesSent() - recordAt;
    ASSERT_GE(waited, 5 * kFps) << "the key frame came too soon to show the wait";

    // Three seconds of the camera's pictures into the file.
    const int keyAt = server.picturesSent();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.picturesSent() >= keyAt + 3 * kFps; },
                                testsupport::waitMs(60000)))
        << "the camera stopped sending";
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownSeconds(mw) >= 2; }, testsupport::waitMs(30000)))
        << mw.recordItem()->text().toStdString();
    const int shown = shownSeconds(mw);
    QTest::mouseClick(hub->capturePanel()->recordButton(), Qt::LeftButton);
    ASSERT_FALSE(cam->isRecording());

    const QString file = recorded();
    ASSERT_FALSE(file.isEmpty());
    const QStringList times = testsupport::probeTimes(file);
    ASSERT_EQ(times.size(), 2) << times.join(',').toStdString();
    const double fileSeconds = times[1].toDouble();
    const double waitSeconds = static_cast<double>(waited) / kFps;
    EXPECT_LT(shown, fileSeconds + waitSeconds / 2)
        << "the time shown (" << shown << " s) counted the " << waited
        << " pictures of the wait for the key frame besides the file's " << fileSeconds << " s";
    EXPECT_EQ(mw.boxes.join('|').toStdString(), "");
    hub->closeWithLiveView();
}

// An address that no connection can be made to as written (a port out of range, an IPv6 host left
// open) is told as such, not as a camera's answer that was never given.
TEST_F(RecordingWindowEndToEnd, AnUnusableAddressIsToldAsSuch) {
    for (const char* url : {"rtsp://127.0.0.1:99999/live", "http://[::1/video.mjpg"}) {
        SCOPED_TRACE(url);
        testsupport::listCamera(dir, url);
        testsupport::RecordingWindow mw;
        mw.show();
        ObCtrlPanel* hub = mw.ctrlPanel();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return netCameraLabel(hub) != nullptr; }, testsupport::waitMs(30000)))
            << "the camera was not listed";
        QTest::mouseClick(netCameraLabel(hub), Qt::LeftButton);
        EXPECT_EQ(hub->camera(), nullptr);
        EXPECT_EQ(mw.viewTabs()->count(), 0);
        EXPECT_EQ(mw.boxes.join('|').toStdString(), g_ml->value("ids_netaddress").toStdString());
    }
}

} // namespace
