// A network camera through the main window: the real libzenam, loaded by name as the program loads it,
// and the test network camera serving H.264 over RTSP on 127.0.0.1. When the camera's stream fails its
// live view tab goes with it, and opening the camera again shows a live tab of its own.
#include "camera/obcamera.h"
#include "camera/oblibloader.h"
#include "panels/obcamlistpanel.h"
#include "panels/obctrlpanel.h"
#include "panels/oblabel.h"
#include "shell/core/buildconst.h"
#include "shell/mainwindow.h"
#include "shell/obtabwidget.h"
#include "shell/views/obvideoview.h"
#include "sim/net/streamcamera.h"
#include "tests/app/support/e2ewindow.h"

#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

ObLabel* netCameraLabel(ObCtrlPanel* hub) {
    for (ObLabel* label : hub->camListPanel()->findChildren<ObLabel*>())
        if (label->kind() == 2 && label->isVisibleTo(hub)) return label;
    return nullptr;
}

TEST(NetCameraWindowEndToEnd, ReopeningAFailedCameraShowsANewLiveTab) {
    zenamsim::StreamCamera server;
    ASSERT_TRUE(server.start(zenamsim::StreamCodec::H264, 320, 240, 25));
    QTemporaryDir dir;
    const QByteArray list = dir.filePath(QStringLiteral("cameras.ini")).toUtf8();
    std::ofstream(list.constData()) << "[camera]\nname=Bench camera\nurl=" << server.rtspUrl()
                                    << "\n[discovery]\nprobe=0\n";
    ::setenv("ZENAM_CONFIG", list.constData(), 1);
    {
        QSettings s(QString::fromUtf8(get__APP_ORG_NAME()), QString::fromUtf8(get__CFG_NAME()));
        s.clear();
    }
    OBLibLoader loader{};
    ASSERT_TRUE(loader.initLoader(QStringLiteral(ZECAM_BIN_DIR)));

    testsupport::RecordingWindow mw;
    mw.show();
    ObCtrlPanel* hub = mw.ctrlPanel();
    auto open = [&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return netCameraLabel(hub) != nullptr; }, 20000))
            << "the network camera was not listed";
        if (ObLabel* label = netCameraLabel(hub)) QTest::mouseClick(label, Qt::LeftButton);
    };

    open();
    ASSERT_NE(hub->camera(), nullptr)
        << "the test camera did not answer: " << mw.boxes.join('|').toStdString();
    ASSERT_EQ(mw.viewTabs()->count(), 1);
    QPointer<ObView> first = mw.videoView();
    ASSERT_TRUE(first);

    const int port = std::stoi(server.rtspUrl().substr(std::string("rtsp://127.0.0.1:").size()));
    // The server goes: the camera closes, and its tab with it.
    server.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub->camera() == nullptr; }, 30000))
        << "the failure was not noticed";
    EXPECT_EQ(mw.viewTabs()->count(), 0);
    EXPECT_TRUE(first.isNull()) << "the dead live view was kept";
    EXPECT_FALSE(mw.boxes.isEmpty());

    // The camera comes back at the same address and is opened again: a new live tab, current and fed.
    zenamsim::StreamCamera again;
    ASSERT_TRUE(again.start(zenamsim::StreamCodec::H264, 320, 240, 25, port));
    open();
    ASSERT_NE(hub->camera(), nullptr) << mw.boxes.join('|').toStdString();
    ASSERT_EQ(mw.viewTabs()->count(), 1);
    ObView* second = mw.videoView();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first.data()) << "the dead tab was kept in place of the new live view";
    EXPECT_EQ(mw.currentView(), second);
    EXPECT_TRUE(QTest::qWaitFor([&] { return again.clientsServed() >= 1; }, 20000));
    hub->closeWithLiveView();
    EXPECT_EQ(mw.viewTabs()->count(), 0);
}

} // namespace
