// The USB camera's restarts and its hand-off of SDK events, against the in-process fake libzecam.
#include "camtestsupport.h"
#include "fakesdk.h"

#include "camera/obucamera.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

struct RestartFixture : ::testing::Test {
    FakeSdk sdk;
    TestHost host;
    OrbcamModelV2 model = fakeModel(0, 3, 3);
    std::unique_ptr<ObUCamera> cam;

    void SetUp() override { appSettings().clear(); }
    void open() {
        cam = std::make_unique<ObUCamera>(fakeDevice(&model));
        host.route(cam.get());
        ASSERT_EQ(cam->openDevice(), 0);
    }
};

// Another resolution and another binning restart the stream alike: the frame header follows the new
// size, and a start that fails is reported (the stream stays stopped).
TEST_F(RestartFixture, RestartsFollowTheSizeAndReportAFailedStart) {
    sdk.binValues = {"1x1", "2x2"};
    sdk.binMethods = {"sum"};
    const struct {
        const char* name;
        std::function<void(ObUCamera&)> change;
        const char* call;
    } restarts[] = {
        {"resolution", [](ObUCamera& c) { c.onCurPreviewResIndexChanged(1); }, "_put_eSize(h,1)"},
        {"binning", [](ObUCamera& c) { c.onHBinningChanged(1, 0); }, "_put_Binning(h,\"2x2\",\"sum\")"},
    };
    for (const auto& r : restarts) {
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

// An event is handled on the GUI thread's event loop even when the SDK delivers it on that thread (as
// from inside one of its calls): never inside the emitting call.
TEST_F(RestartFixture, EventsAreQueuedOnEveryThread) {
    open();
    FakeFrame f;
    f.id = 9;
    f.width = 640;
    f.height = 480;
    f.rgb8.assign(640 * 3 * 480, 9);
    sdk.queueFrame(f);
    sdk.callback(EvtImage, sdk.callbackCtx);
    EXPECT_EQ(cam->currentImage().id, 0u);
    QCoreApplication::processEvents();
    EXPECT_EQ(cam->currentImage().id, 9u);
}

} // namespace
