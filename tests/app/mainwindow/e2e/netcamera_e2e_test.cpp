// Network cameras through the main window: the real libzenam, loaded by name as the program loads it,
// and test servers on 127.0.0.1. When a camera's stream fails its live view tab goes with it, and
// opening the camera again shows a live tab of its own; a discovered camera whose probe answers are
// lost stays open while its stream delivers, and goes with a message once the stream ends; an open
// that a server holds keeps the window's event loop turning and can be cancelled; a failed open says
// why; a picture size changed mid-stream reaches the size lists, and the live view when it comes back
// to the front after the change happened behind another tab; Record records the camera from any tab.
#include "camera/obcamera.h"
#include "camera/oblibloader.h"
#include "discovery.h"
#include "panels/obcamlistpanel.h"
#include "panels/obcapturepanel.h"
#include "panels/obctrlpanel.h"
#include "panels/oblabel.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"
#include "shell/mainwindow.h"
#include "shell/obadvbar.h"
#include "shell/obtabwidget.h"
#include "shell/views/obpresentwidget.h"
#include "shell/views/obvideoview.h"
#include "sim/net/scriptedserver.h"
#include "sim/net/streamcamera.h"
#include "tests/app/support/e2ewindow.h"
#include "tests/app/support/ffprobe.h"
#include "tests/app/support/netcamerasupport.h"
#include "tests/app/support/testpaths.h"
#include "tests/app/support/waitms.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace {

using testsupport::netCameraLabel;

class NetCameraWindowEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings s(QString::fromUtf8(get__APP_ORG_NAME()), QString::fromUtf8(get__CFG_NAME()));
        s.clear();
        ASSERT_TRUE(loader.initLoader(testsupport::binDir()));
    }
    void TearDown() override { ::unsetenv("ZENAM_DISCOVERY_ADDRESS"); }

    // Clicks the network camera's entry once the list shows it.
    static void open(testsupport::RecordingWindow& mw) {
        ObCtrlPanel* hub = mw.ctrlPanel();
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return netCameraLabel(hub) != nullptr; }, testsupport::waitMs(30000)))
            << "the network camera was not listed";
        if (ObLabel* label = netCameraLabel(hub)) QTest::mouseClick(label, Qt::LeftButton);
    }

    OBLibLoader loader{};
    QTemporaryDir dir;
};

TEST_F(NetCameraWindowEndToEnd, ReopeningAFailedCameraShowsANewLiveTab) {
    zenamsim::StreamCamera server;
    ASSERT_TRUE(testsupport::startListedCamera(server, dir));
    testsupport::RecordingWindow mw;
    mw.show();
    ObCtrlPanel* hub = mw.ctrlPanel();

    open(mw);
    ASSERT_NE(hub->camera(), nullptr)
        << "the test camera did not answer: " << mw.boxes.join('|').toStdString();
    ASSERT_EQ(mw.viewTabs()->count(), 1);
    QPointer<ObView> first = mw.videoView();
    ASSERT_TRUE(first);
    // The recording is the camera's own stream: the record control says that the live view's flips
    // and colour adjustments are not in it.
    EXPECT_EQ(hub->capturePanel()->recordButton()->toolTip().toStdString(),
              g_ml->value("ids_netrecordnote").toStdString());

    const int port = testsupport::rtspPort(server);
    // The server goes: the camera closes, and its tab with it, telling that the connection was lost.
    server.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub->camera() == nullptr; }, testsupport::waitMs(30000)))
        << "the failure was not noticed";
    EXPECT_EQ(mw.viewTabs()->count(), 0);
    EXPECT_TRUE(first.isNull()) << "the dead live view was kept";
    EXPECT_EQ(mw.boxes, QStringList{g_ml->value("ids_netlost")});

    // The camera comes back at the same address and is opened again: a new live tab, current and fed.
    zenamsim::StreamCamera again;
    ASSERT_TRUE(testsupport::startListedCamera(again, dir, port));
    open(mw);
    ASSERT_NE(hub->camera(), nullptr) << mw.boxes.join('|').toStdString();
    ASSERT_EQ(mw.viewTabs()->count(), 1);
    ObView* second = mw.videoView();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first.data()) << "the dead tab was kept in place of the new live view";
    EXPECT_EQ(mw.currentView(), second);
    EXPECT_TRUE(QTest::qWaitFor([&] { return again.clientsServed() >= 1; }, testsupport::waitMs(30000)));
    hub->closeWithLiveView();
    EXPECT_EQ(mw.viewTabs()->count(), 0);
}

// One lost answer to a discovery probe leaves a working camera open in its view, and so do any number
// while its stream delivers; once its stream ends too, it closes, telling that the connection was
// lost.
TEST_F(NetCameraWindowEndToEnd, DiscoveredCameraOutlivesALostProbeAnswer) {
    zenamsim::StreamCamera server;
    ASSERT_TRUE(server.start(zenamsim::StreamCodec::H264, 320, 240, 25));
    ASSERT_TRUE(server.answerDiscovery("Lab cam"));
    ::setenv("ZENAM_DISCOVERY_ADDRESS", ("127.0.0.1:" + std::to_string(server.discoveryPort())).c_str(), 1);
    const QByteArray list = dir.filePath(QStringLiteral("cameras.ini")).toUtf8();
    std::ofstream(list.constData()) << "[discovery]\nprobe=1\nwait=300\ninterval=1\n";
    ::setenv("ZENAM_CONFIG", list.constData(), 1);

    testsupport::RecordingWindow mw;
    mw.show();
    ObCtrlPanel* hub = mw.ctrlPanel();
    open(mw);
    ASSERT_NE(hub->camera(), nullptr)
        << "the discovered camera did not open: " << mw.boxes.join('|').toStdString();
    QPointer<ObView> view = mw.videoView();
    ASSERT_TRUE(view);

    // One probe goes unanswered; the two after it are answered again.
    const int before = server.probesSeen();
    server.ignoreProbes(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.probesSeen() >= before + 3 || !hub->camera(); },
                                testsupport::waitMs(30000)))
        << "the library stopped probing";
    EXPECT_NE(hub->camera(), nullptr) << "one lost answer closed a working camera";
    EXPECT_TRUE(view) << "its live view went";
    EXPECT_EQ(mw.viewTabs()->count(), 1);
    EXPECT_TRUE(mw.boxes.isEmpty()) << mw.boxes.join('|').toStdString();

    // The camera stops answering altogether while its stream goes on: more probes go unanswered than
    // drop a silent camera, and it stays open, its pictures still arriving.
    int frames = 0;
    QObject::connect(hub->camera(), &ObCamera::liveFrame, [&frames](void*, int, int) { ++frames; });
    server.ignoreProbes(-1);
    const int silentFrom = server.probesSeen();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return server.probesSeen() >= silentFrom + zenam::kMissedProbesToDrop + 2 || !hub->camera(); },
        testsupport::waitMs(60000)))
        << "the library stopped probing";
    EXPECT_NE(hub->camera(), nullptr) << "a camera whose stream delivers was closed";
    EXPECT_TRUE(view) << "its live view went";
    EXPECT_EQ(mw.viewTabs()->count(), 1);
    EXPECT_TRUE(mw.boxes.isEmpty()) << mw.boxes.join('|').toStdString();
    const int seen = frames;
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return frames >= seen + 5 || !hub->camera(); }, testsupport::waitMs(30000)) &&
        hub->camera())
        << "its pictures stopped";

    // The camera goes altogether: it closes with its view, and the user learns the connection was lost.
    server.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub->camera() == nullptr; }, testsupport::waitMs(30000)))
        << "a camera that is gone stayed open";
    EXPECT_EQ(mw.viewTabs()->count(), 0);
    EXPECT_TRUE(view.isNull());
    EXPECT_EQ(mw.boxes.join(QLatin1Char('|')).toStdString(), g_ml->value("ids_netlost").toStdString());
}

// A server that accepts the connection and trickles bytes holds the open: meanwhile the window's event
// loop keeps turning (its timers fire, it repaints), a dialog offers to cancel, and cancelling leaves
// no camera, no tab and no message, and gives the connection up.
TEST_F(NetCameraWindowEndToEnd, AHeldOpenKeepsTheWindowTurningAndCanBeCancelled) {
    zenamsim::ScriptedServer server;
    ASSERT_TRUE(server.startHolding(200));
    testsupport::listCamera(dir, "rtsp://127.0.0.1:" + std::to_string(server.port()) + "/live");
    testsupport::RecordingWindow mw;
    mw.show();
    ObCtrlPanel* hub = mw.ctrlPanel();

    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    mw.installEventFilter(&counter);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++ticks;
        mw.update();
    });
    ticker.start(20);

    // Watches for the dialog; once the loop has turned a while with it up and the server holds the
    // connection, the user clicks its cancel button.
    bool dialogSeen = false, cancelled = false, heldWhileShown = false;
    int ticksAtDialog = -1, paintsAtDialog = -1, ticksWithDialog = 0, paintsWithDialog = 0;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (cancelled) return;
        QProgressDialog* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QProgressDialog*>(w); d && d->isVisible()) dialog = d;
        if (!dialog) return;
        if (!dialogSeen) {
            dialogSeen = true;
            ticksAtDialog = ticks;
            paintsAtDialog = counter.paints;
            return;
        }
        if (ticks < ticksAtDialog + 10 || counter.paints < paintsAtDialog + 3 || server.accepted() == 0)
            return;
        heldWhileShown = hub->camera() != nullptr;
        ticksWithDialog = ticks - ticksAtDialog;
        paintsWithDialog = counter.paints - paintsAtDialog;
        cancelled = true;
        if (auto* button = dialog->findChild<QPushButton*>()) QTest::mouseClick(button, Qt::LeftButton);
    });
    watcher.start(20);

    open(mw);
    watcher.stop();
    ticker.stop();
    EXPECT_TRUE(dialogSeen) << "no dialog to cancel the open";
    EXPECT_TRUE(heldWhileShown) << "the dialog showed without an open held by the server";
    EXPECT_GE(ticksWithDialog, 10) << "the window's timers stood still during the open";
    EXPECT_GE(paintsWithDialog, 3) << "the window was not repainted during the open";
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(hub->camera(), nullptr);
    EXPECT_EQ(mw.viewTabs()->count(), 0);
    EXPECT_TRUE(mw.boxes.isEmpty()) << mw.boxes.join('|').toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.closedByClient() >= 1; }, testsupport::waitMs(30000)))
        << "the cancelled open kept its connection";
}

// The items of a resolution list, "|" between them.
std::string itemTexts(const QComboBox* box) {
    QStringList texts;
    for (int i = 0; box && i < box->count(); ++i) texts << box->itemText(i);
    return texts.join('|').toStdString();
}

// A camera whose picture size changes mid-stream comes back in its new size: the live view gets
// pictures of it, and the Live and Snap size lists show it.
TEST_F(NetCameraWindowEndToEnd, APictureSizeChangeReachesTheSizeLists) {
    zenamsim::StreamCamera server;
    ASSERT_TRUE(server.start(zenamsim::StreamCodec::Mjpeg, 320, 240, 25));
    testsupport::listCamera(dir, server.httpUrl());
    testsupport::RecordingWindow mw;
    mw.show();
    ObCtrlPanel* hub = mw.ctrlPanel();
    open(mw);
    ObCamera* cam = hub->camera();
    ASSERT_NE(cam, nullptr) << "the test camera did not answer: " << mw.boxes.join('|').toStdString();
    QSize last;
    QObject::connect(cam, &ObCamera::liveFrame, [&last](void*, int w, int h) { last = QSize(w, h); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return last == QSize(320, 240); }, testsupport::waitMs(30000)))
        << "no pictures";
    const QComboBox* live = hub->capturePanel()->previewBox();
    const QComboBox* snap = hub->capturePanel()->snapBox();
    EXPECT_EQ(itemTexts(live), "320 x 240");
    EXPECT_EQ(itemTexts(snap), "320 x 240");

    server.resizeHttp(640, 480);
    EXPECT_TRUE(QTest::qWaitFor([&] { return last == QSize(640, 480); }, testsupport::waitMs(30000)))
        << "the live view kept pictures of " << last.width() << " x " << last.height();
    EXPECT_EQ(hub->camera(), cam);
    EXPECT_EQ(itemTexts(live), "640 x 480");
    EXPECT_EQ(itemTexts(snap), "640 x 480");
    EXPECT_EQ(live->currentText().toStdString(), "640 x 480");
    EXPECT_EQ(snap->currentText().toStdString(), "640 x 480");
    EXPECT_EQ(cam->header().biWidth, 640);
    EXPECT_TRUE(mw.boxes.isEmpty()) << mw.boxes.join('|').toStdString();
    hub->closeWithLiveView();
}

// True when image is the test camera's picture at size: below the bar along its top, the left half
// red and the right half blue (as its compression leaves them).
bool isTestPicture(const QImage& image, QSize size) {
    if (image.size() != size) return false;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const int y = size.height() * 3 / 4;
    const QRgb left = rgb.pixel(size.width() / 4, y), right = rgb.pixel(size.width() * 3 / 4, y);
    return qRed(left) > 160 && qBlue(left) < 96 && qBlue(right) > 160 && qRed(right) < 96;
}

// Clicks the tab of view, as the user brings it to the front.
void clickTab(MainWindow& mw, QWidget* view) {
    QTabBar* bar = mw.viewTabs()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier,
                      bar->tabRect(mw.viewTabs()->indexOf(view)).center());
}

// A camera whose picture size changes while another tab is in front (a stitching tab, a snapshot): once
// the camera's pictures have the new size, the user clicks the live tab, and the live view shows the
// camera's picture in its new size, not the last picture it showed before, and goes on showing new ones.
TEST_F(NetCameraWindowEndToEnd, ASizeChangeBehindAnotherTabReachesTheLiveViewWhenShown) {
    const struct {
        const char* name;
        // Brings the other tab to the front; it stays there.
        std::function<void(testsupport::RecordingWindow&, ObCtrlPanel*)> front;
    } cases[] = {
        {"stitching tab",
         [](testsupport::RecordingWindow& mw, ObCtrlPanel* hub) {
             mw.advBar()->stitchAction()->trigger();
             ASSERT_TRUE(hub->camera()->isProcessing()) << "stitching did not start";
             ASSERT_NE(mw.currentView(), mw.videoView());
             // Stopped: the mosaic's tab stays in front.
             mw.advBar()->stitchAction()->trigger();
             ASSERT_FALSE(hub->camera()->isProcessing());
         }},
        {"snapshot",
         [](testsupport::RecordingWindow& mw, ObCtrlPanel* hub) {
             const int tabs = mw.viewTabs()->count();
             QTest::mouseClick(hub->capturePanel()->captureButton(), Qt::LeftButton);
             ASSERT_TRUE(QTest::qWaitFor([&] { return mw.viewTabs()->count() == tabs + 1; },
                                         testsupport::waitMs(30000)))
                 << "no snapshot was taken";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zenamsim::StreamCamera server;
        ASSERT_TRUE(server.start(zenamsim::StreamCodec::Mjpeg, 320, 240, 25));
        testsupport::listCamera(dir, server.httpUrl());
        testsupport::RecordingWindow mw;
        mw.resize(1280, 900);
        mw.show();
        ObCtrlPanel* hub = mw.ctrlPanel();
        open(mw);
        ObCamera* cam = hub->camera();
        ASSERT_NE(cam, nullptr) << "the test camera did not answer: " << mw.boxes.join('|').toStdString();
        auto* live = qobject_cast<ObVideoView*>(mw.videoView());
        ASSERT_NE(live, nullptr);
        QSize last;
        int frames = 0;
        QObject::connect(cam, &ObCamera::liveFrame, [&](void*, int w, int h) {
            last = QSize(w, h);
            ++frames;
        });
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return isTestPicture(live->canvas()->getImage(), QSize(320, 240)); },
                            testsupport::waitMs(30000)))
            << "the live view showed no picture of the camera";

        ASSERT_NO_FATAL_FAILURE(c.front(mw, hub));
        ObView* other = mw.currentView();
        ASSERT_NE(other, live);

        // The camera changes its picture size; it streams the new size with the other tab in front.
        server.resizeHttp(640, 480);
        ASSERT_TRUE(QTest::qWaitFor([&] { return last == QSize(640, 480); }, testsupport::waitMs(30000)))
            << "the camera kept pictures of " << last.width() << " x " << last.height();
        const int seen = frames;
        ASSERT_TRUE(QTest::qWaitFor([&] { return frames >= seen + 5; }, testsupport::waitMs(30000)));
        ASSERT_EQ(mw.currentView(), other);
        ASSERT_EQ(hub->camera(), cam);

        clickTab(mw, live);
        ASSERT_EQ(mw.currentView(), live);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return isTestPicture(live->canvas()->getImage(), QSize(640, 480)); },
                            testsupport::waitMs(30000)))
            << "the live view kept its picture of " << live->canvas()->getImage().width() << " x "
            << live->canvas()->getImage().height();
        EXPECT_EQ(live->getCanvSizeInfo().toStdString(), "640 x 480");
        // New pictures keep coming to it.
        const qint64 shown = live->canvas()->getImage().cacheKey();
        EXPECT_TRUE(QTest::qWaitFor([&] { return live->canvas()->getImage().cacheKey() != shown; },
                                    testsupport::waitMs(30000)))
            << "the live view stands still";
        hub->closeWithLiveView();
    }
}

// Record pressed while a snapshot is in front records the live camera: the record button stays
// enabled, F9 starts the recording there, and F9 stops it from a newer snapshot taken on the live tab
// while recording. The file plays.
TEST_F(NetCameraWindowEndToEnd, RecordRecordsTheCameraWhileASnapshotIsInFront) {
    QTemporaryDir videos;
    ASSERT_TRUE(videos.isValid());
    {
        QSettings s(QString::fromUtf8(get__APP_ORG_NAME()), QString::fromUtf8(get__CFG_NAME()));
        s.setValue("SavePath_Video", videos.path());
        s.sync();
    }
    zenamsim::StreamCamera server;
    ASSERT_TRUE(testsupport::startListedCamera(server, dir));
    testsupport::RecordingWindow mw;
    mw.resize(1280, 900);
    mw.show();
    ObCtrlPanel* hub = mw.ctrlPanel();
    open(mw);
    ObCamera* cam = hub->camera();
    ASSERT_NE(cam, nullptr) << "the test camera did not answer: " << mw.boxes.join('|').toStdString();
    int frames = 0;
    QObject::connect(cam, &ObCamera::liveFrame, [&frames](void*, int, int) { ++frames; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames >= 5; }, testsupport::waitMs(30000))) << "no pictures";
    QPushButton* record = hub->capturePanel()->recordButton();
    auto snap = [&] {
        const int tabs = mw.viewTabs()->count();
        QTest::mouseClick(hub->capturePanel()->captureButton(), Qt::LeftButton);
        return QTest::qWaitFor([&] { return mw.viewTabs()->count() == tabs + 1; },
                               testsupport::waitMs(30000)) &&
               mw.currentView() != mw.videoView();
    };
    // F9 clicks the record button a moment later (the button shows itself pressed meanwhile).
    auto f9 = [&] {
        QApplication::setActiveWindow(&mw);
        QTest::keyClick(&mw, Qt::Key_F9);
    };

    ASSERT_TRUE(snap()) << "no snapshot came to the front";
    EXPECT_TRUE(record->isEnabled());
    f9();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cam->isRecording(); }, testsupport::waitMs(30000)))
        << "F9 with a snapshot in front recorded nothing";
    EXPECT_EQ(record->text(), g_ml->value("ids_stop"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !cam->recordInfo().contains(g_ml->value("ids_recwaitkey")); },
                                testsupport::waitMs(30000)))
        << "the recording did not start writing";
    const int at = frames;
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames >= at + 50; }, testsupport::waitMs(30000)));

    // Back on the live tab, a snapshot taken while recording comes to the front; the recording is
    // stopped from there.
    clickTab(mw, mw.videoView());
    ASSERT_EQ(mw.currentView(), mw.videoView());
    ASSERT_TRUE(snap()) << "no second snapshot came to the front";
    EXPECT_TRUE(cam->isRecording());
    EXPECT_TRUE(record->isEnabled());
    f9();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !cam->isRecording(); }, testsupport::waitMs(30000)))
        << "F9 with a snapshot in front did not stop the recording";
    // The file is finished off the GUI thread; the button says Record again once it is done.
    EXPECT_TRUE(QTest::qWaitFor([&] { return record->text() == g_ml->value("ids_reco"); },
                                testsupport::waitMs(60000)))
        << record->text().toStdString();
    const QStringList files = QDir(videos.path()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1) << files.join('|').toStdString();
    const QStringList clip = testsupport::probeStream(videos.filePath(files[0])).split(QLatin1Char(','));
    ASSERT_EQ(clip.size(), 3) << clip.join(',').toStdString();
    EXPECT_EQ(clip[0], QStringLiteral("320"));
    EXPECT_EQ(clip[1], QStringLiteral("240"));
    EXPECT_GE(clip[2].toInt(), 10);
    EXPECT_TRUE(mw.boxes.isEmpty()) << mw.boxes.join('|').toStdString();

    // Record follows the camera, not the tab: enabled on the live tab, disabled once the camera closed.
    clickTab(mw, mw.videoView());
    EXPECT_TRUE(record->isEnabled());
    hub->closeWithLiveView();
    EXPECT_FALSE(record->isEnabled()) << "Record stayed enabled without a camera";
}

// A camera that refuses the user name and password says so, not that the live image failed.
TEST_F(NetCameraWindowEndToEnd, WrongCredentialsAreToldAsSuch) {
    zenamsim::ScriptedServer server;
    ASSERT_TRUE(server.start([](const std::string& q) {
        return "RTSP/1.0 401 Unauthorized\r\nCSeq: " + zenamsim::ScriptedServer::cseq(q) +
               "\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\n";
    }));
    testsupport::listCamera(dir, "rtsp://admin:wrong@127.0.0.1:" + std::to_string(server.port()) + "/live");
    testsupport::RecordingWindow mw;
    mw.show();
    open(mw);
    EXPECT_EQ(mw.ctrlPanel()->camera(), nullptr);
    EXPECT_EQ(mw.viewTabs()->count(), 0);
    EXPECT_EQ(mw.boxes, QStringList{g_ml->value("ids_netauth")});
}

// Failures that have a message of their own, not that the live image failed: a host name that does
// not resolve (its first label is longer than a name may have, so that the look-up fails on this
// machine without a query leaving it), junk of no stated length from a server that then closes, and
// a server error.
TEST_F(NetCameraWindowEndToEnd, EachFailedOpenSaysWhyItFailed) {
    const struct {
        const char* name;
        zenamsim::ScriptedServer::Reply reply; // null: no server, the address's host does not resolve
        const char* key;
    } cases[] = {
        {"host name", nullptr, "ids_netnohost"},
        {"junk",
         [](const std::string&) { return std::string("HTTP/1.1 200 OK\r\n\r\n") + std::string(3000, 'x'); },
         "ids_netnostream"},
        {"server error",
         [](const std::string&) {
             return std::string("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n");
         },
         "ids_netserver"},
    };
    for (const auto& c : cases) {
        zenamsim::ScriptedServer server;
        if (c.reply) {
            ASSERT_TRUE(server.start(c.reply, true)) << c.name;
            testsupport::listCamera(dir, "http://127.0.0.1:" + std::to_string(server.port()) + "/video.mjpg");
        } else {
            testsupport::listCamera(dir, "http://" + std::string(64, 'n') + ".invalid/video.mjpg");
        }
        testsupport::RecordingWindow mw;
        mw.show();
        open(mw);
        EXPECT_EQ(mw.ctrlPanel()->camera(), nullptr) << c.name;
        EXPECT_EQ(mw.viewTabs()->count(), 0) << c.name;
        EXPECT_EQ(mw.boxes.join('|').toStdString(), g_ml->value(c.key).toStdString()) << c.name;
        EXPECT_TRUE(!c.reply || server.accepted() >= 1) << c.name;
    }
}

} // namespace
