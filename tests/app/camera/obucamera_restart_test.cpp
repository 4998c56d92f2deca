// The USB camera's restarts and its hand-off of SDK events, against the in-process fake libzecam.
#include "camtestsupport.h"
#include "fakesdk.h"

#include "camera/obucamera.h"
#include "tests/app/support/waitms.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// A 640 x 480 frame of one grey level, its id that level.
FakeFrame GreyFrame(uint8_t level) {
    FakeFrame f;
    f.id = level;
    f.width = 640;
    f.height = 480;
    f.rgb8.assign(640 * 3 * 480, level);
    return f;
}

// The changes that restart the stream, and the call to the library each makes.
struct Restart {
    const char* name;
    void (*change)(ObUCamera&);
    const char* call;
};
const Restart kRestarts[] = {
    {"resolution", [](ObUCamera& c) { c.onCurPreviewResIndexChanged(1); }, "_put_eSize(h,1)"},
    {"binning", [](ObUCamera& c) { c.onHBinningChanged(1, 0); }, "_put_Binning(h,\"2x2\",\"sum\")"},
};

struct RestartFixture : ::testing::Test {
    FakeSdk sdk;
    TestHost host;
    OrbcamModelV2 model = fakeModel(0, 3, 3);
    std::unique_ptr<ObUCamera> cam;

    void SetUp() override {
        appSettings().clear();
        sdk.binValues = {"1x1", "2x2"}; // a binning to restart with
        sdk.binMethods = {"sum"};
    }
    void open() {
        cam = std::make_unique<ObUCamera>(fakeDevice(&model));
        host.route(cam.get());
        ASSERT_EQ(cam->openDevice(), 0);
    }
};

// Another resolution and another binning restart the stream alike: the frame header follows the new
// size, and a start that fails is reported (the stream stays stopped).
TEST_F(RestartFixture, RestartsFollowTheSizeAndReportAFailedStart) {
    for (const Restart& r : kRestarts) {
        for (const bool startFails : {false, true}) {
            sdk.width = 640;
            sdk.height = 480;
            sdk.status.erase("_StartPullModeWithCallback");
            cam.reset();
            appSettings().clear(); // the closed camera stored its resolution and binning
            open();
            EventLog log(cam.get());
            sdk.clearCalls();
            sdk.width = 320;
            sdk.height = 240;
            if (startFails) sdk.status["_StartPullModeWithCallback"] = ZECAM_E_FAIL;
            r.change(*cam);
            EXPECT_TRUE(sdk.called(r.call)) << r.name;
            EXPECT_TRUE(sdk.called("_StartPullModeWithCallback(h)")) << r.name;
            EXPECT_EQ(cam->header().biWidth, 320) << r.name;
            EXPECT_TRUE(log.has(EVT_PREVIEW_RES, 0)) << r.name;
            EXPECT_EQ(log.has(EVT_ERROR, 1), startFails) << r.name;
        }
    }
    sdk.status.erase("_StartPullModeWithCallback");
}

// The restart's start sets the camera up over the bus as the open's does: the window goes on meanwhile,
// and the camera may be closed or deleted meanwhile (its handle is let go once, nothing else is touched).
TEST_F(RestartFixture, ARestartsStartLeavesTheWindowAnswering) {
    enum End { Answers, Closed, Deleted };
    LoopTurns turns;
    for (const Restart& r : kRestarts) {
        for (const End end : {Answers, Closed, Deleted}) {
            SCOPED_TRACE(std::string(r.name) + " " + std::to_string(end));
            cam.reset();
            appSettings().clear(); // the closed camera stored its resolution and binning
            open();
            EventLog log(cam.get());
            sdk.clearCalls();
            bool answered = false;
            sdk.duringStart = [&] {
                if (end != Answers)
                    QMetaObject::invokeMethod(
                        cam.get(),
                        [&] {
                            if (end == Deleted)
                                cam.reset();
                            else
                                cam->closeDevice();
                        },
                        Qt::QueuedConnection);
                answered = turns.answeredMeanwhile();
            };
            r.change(*cam);
            sdk.duringStart = nullptr;
            EXPECT_TRUE(answered) << "the window waited for the stream to start";
            EXPECT_TRUE(sdk.called("_StartPullModeWithCallback(h)"));
            if (end == Answers) {
                EXPECT_TRUE(cam->isOpen());
                EXPECT_FALSE(log.has(EVT_ERROR, 1));
                // The stream's frames reach the camera.
                sdk.queueFrame(GreyFrame(4));
                sdk.callback(EvtImage, sdk.callbackCtx);
                EXPECT_TRUE(QTest::qWaitFor([&] { return cam->currentImage().id == 4u; },
                                            testsupport::waitMs(20000)));
            } else {
                EXPECT_EQ(sdk.callsOf("_Close").size(), 1u);
                if (end == Closed) {
                    EXPECT_FALSE(cam->isOpen());
                }
            }
        }
    }
}

// An event is handled on the GUI thread's event loop even when the SDK delivers it on that thread (as
// from inside one of its calls): never inside the emitting call.
TEST_F(RestartFixture, EventsAreQueuedOnEveryThread) {
    open();
    sdk.queueFrame(GreyFrame(9));
    sdk.callback(EvtImage, sdk.callbackCtx);
    EXPECT_EQ(cam->currentImage().id, 0u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return cam->currentImage().id == 9u; }, testsupport::waitMs(20000)));
}

} // namespace
