// The USB camera against the in-process fake libzecam: open, the frame road and frame accounting,
// stills, restarts, parameter discovery and restore, the control slots, rectangles, trigger and IO.
#include "camtestsupport.h"
#include "fakesdk.h"

#include "camera/obucamera.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"
#include "shell/core/pixelops.h"
#include "shell/views/obpresentwidget.h"
#include "shell/views/obvideoview.h"
#include "tests/app/support/waitms.h"

#include <zenam.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace {

constexpr uint64_t bitOf(int n) {
    return 1ULL << n;
}

FakeFrame rgbFrame(unsigned id, int w = 640, int h = 480) {
    FakeFrame f;
    f.id = id;
    f.width = w;
    f.height = h;
    f.rgb8.assign(((static_cast<size_t>(w) * 24 + 31) / 32) * 4 * static_cast<size_t>(h),
                  static_cast<uchar>(id));
    return f;
}

struct Fixture : ::testing::Test {
    FakeSdk sdk;
    TestHost host;
    OrbcamModelV2 model = fakeModel(0, 3, 3);
    std::unique_ptr<ObUCamera> cam;

    void SetUp() override { appSettings().clear(); }
    void open(uint64_t flags = 0, unsigned preview = 3, unsigned still = 3, unsigned io = 0) {
        model = fakeModel(flags, preview, still, io);
        cam = std::make_unique<ObUCamera>(fakeDevice(&model));
        host.route(cam.get());
        ASSERT_EQ(cam->openDevice(), 0);
    }
    // A frame's event is handled as the window handles it: the frame is turned upright off the GUI
    // thread and shown once turned (the window's loop turns meanwhile).
    void event(unsigned e) {
        cam->onEventCome(e, 0);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !cam || !cam->frameInFlight(); }, testsupport::waitMs(20000)));
    }
};

TEST(ObUCameraTables, FrameRateCapAndFrameSize) {
    const struct {
        int w, h, cap;
    } caps[] = {{4920320, 1, 35}, {4920319, 1, 50}, {12000000, 1, 25}, {15200000, 1, 15}, {640, 480, 50}};
    for (const auto& c : caps) EXPECT_EQ(ObUCamera::frameRateCap(c.w, c.h), c.cap) << c.w;
    EXPECT_EQ(ObUCamera::frameByteSize(24, 3, 2), 24u); // rows of 9 bytes padded to 12
    EXPECT_EQ(ObUCamera::frameByteSize(64, 3, 2), 48u);
    EXPECT_TRUE(ObUCamera::isHighBitDepth(1));
    EXPECT_FALSE(ObUCamera::isHighBitDepth(8));
    EXPECT_EQ(ObUCamera::pixelFormatBits(13), 11);
    OrbcamDeviceV2 a = fakeDevice(nullptr, "A", "x"), b = fakeDevice(nullptr, "A", "x");
    EXPECT_TRUE(isSameUDevice(a, b));
    b.id[0] = 'y';
    EXPECT_FALSE(isSameUDevice(a, b));
}

TEST_F(Fixture, OpenFailureMakesNoFurtherCalls) {
    sdk.openFails = true;
    cam = std::make_unique<ObUCamera>(fakeDevice(&model));
    EXPECT_EQ(cam->openDevice(), 1);
    // The open, and the question whether another program holds the camera (the id without options).
    const std::vector<std::string> opening = {"_Open(\"tp-1;fake=\")", "DllIsBusy(\"tp-1\")"};
    EXPECT_EQ(sdk.calls, opening);
    cam->onExpTimeValueChanged(100);
    cam->onFocusValueChanged(0);
    cam->onLightValueChanged(0);
    cam->onCaptureImageClicked(true);
    cam->onHueValueChanged(3);
    event(EvtImage);
    cam->closeDevice();
    EXPECT_EQ(sdk.calls, opening);
}

// An open that fails because another program holds the camera says so (the hub shows its own text): a
// USB camera refuses its start as busy (it is claimed then), a network camera whose session another
// holds refuses the open and the library says it is busy. Any other failure, or a library that cannot
// tell, is the live image that could not start.
TEST_F(Fixture, AnOpenRefusedBecauseAnotherProgramHoldsTheCameraSaysSo) {
    const struct {
        bool openFails;
        HRESULT start;
        HRESULT busy;
        int error;
    } cases[] = {
        {false, ZECAM_E_BUSY, ZECAM_S_OK, kErrorCameraBusy}, {false, ZECAM_E_FAIL, ZECAM_S_OK, 0},
        {true, ZECAM_S_OK, ZECAM_E_BUSY, kErrorCameraBusy},  {true, ZECAM_S_OK, ZECAM_S_OK, 0},
        {true, ZECAM_S_OK, ZECAM_E_INVALIDARG, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.openFails) + " " + std::to_string(c.start) + " " +
                     std::to_string(c.busy));
        sdk.openFails = c.openFails;
        sdk.status["_StartPullModeWithCallback"] = c.start;
        sdk.status["DllIsBusy"] = c.busy;
        cam = std::make_unique<ObUCamera>(fakeDevice(&model));
        EXPECT_NE(cam->openDevice(), 0);
        EXPECT_EQ(cam->openError(), c.error);
        cam.reset();
    }
}

// The library's calls that take long (claiming the camera, starting its stream, the recording's file
// being opened) leave the window answering (see LoopTurns). A camera closed or deleted during the open
// or the start ends it: nothing is left open, and nothing is started after the open.
TEST_F(Fixture, LongCallsLeaveTheWindowAnswering) {
    LoopTurns turns;
    std::atomic<bool> answered{false};

    model = fakeModel(0, 3, 3);
    cam = std::make_unique<ObUCamera>(fakeDevice(&model));
    host.route(cam.get());
    std::atomic<bool> startAnswered{false};
    sdk.duringOpen = [&] { answered = turns.answeredMeanwhile(); };
    sdk.duringStart = [&] { startAnswered = turns.answeredMeanwhile(); };
    ASSERT_EQ(cam->openDevice(), 0);
    EXPECT_TRUE(answered) << "the window waited for the camera's open";
    EXPECT_TRUE(startAnswered) << "the window waited for the camera's stream to start";
    EXPECT_TRUE(cam->isOpen());
    sdk.duringOpen = sdk.duringStart = nullptr;
    // The stream's events reach the camera.
    sdk.queueFrame(rgbFrame(5));
    sdk.callback(EvtImage, sdk.callbackCtx);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cam->currentImage().id == 5u; }, testsupport::waitMs(20000)));

    sdk.duringOpenVideo = [&] { answered = turns.answeredMeanwhile(); };
    answered = false;
    cam->onRecordVideoClicked(true);
    EXPECT_TRUE(answered) << "the window waited for the recording's file to open";
    EXPECT_TRUE(cam->isRecording());
    cam->closeDevice();
    sdk.duringOpenVideo = nullptr;

    // Ended during the open or the stream's start: by a close, by the camera's deletion (both come as
    // the window's events).
    const struct {
        bool inStart;
        bool deleted;
        const char* name;
    } ends[] = {{false, false, "closed during the open"},
                {false, true, "deleted during the open"},
                {true, false, "closed during the start"},
                {true, true, "deleted during the start"}};
    for (const auto& e : ends) {
        SCOPED_TRACE(e.name);
        cam = std::make_unique<ObUCamera>(fakeDevice(&model));
        host.route(cam.get());
        sdk.clearCalls();
        std::atomic<bool> ended{false};
        std::function<void()>& during = e.inStart ? sdk.duringStart : sdk.duringOpen;
        during = [&] {
            QMetaObject::invokeMethod(
                cam.get(),
                [&] {
                    if (e.deleted)
                        cam.reset();
                    else
                        cam->closeDevice();
                    ended = true;
                },
                Qt::QueuedConnection);
            turns.answeredMeanwhile();
        };
        ObUCamera* opening = cam.get();
        EXPECT_NE(opening->openDevice(), 0);
        during = nullptr;
        EXPECT_TRUE(ended);
        EXPECT_EQ(cam == nullptr, e.deleted);
        EXPECT_EQ(sdk.callsOf("_Close").size(), 1u) << "the handle opened meanwhile was not closed";
        EXPECT_EQ(sdk.callsOf("_StartPullModeWithCallback").size(), e.inStart ? 1u : 0u);
        if (cam) {
            EXPECT_FALSE(cam->isOpen());
        }
    }
}

TEST_F(Fixture, OpenSequence) {
    open();
    EXPECT_EQ(sdk.callsOf("_put_Option").front(), "_put_Option(h,150,1)");
    EXPECT_TRUE(sdk.called("_put_Option(h,17,50)"));
    EXPECT_TRUE(sdk.called("_StartPullModeWithCallback(h)"));
    EXPECT_EQ(cam->header().biBitCount, 24);
    EXPECT_EQ(cam->resList().size(), 3);
    // A failing start is returned and the handle stays open for the caller to close.
    sdk.status["_StartPullModeWithCallback"] = ZECAM_E_FAIL;
    EXPECT_EQ(cam->openDevice(), ZECAM_E_FAIL);
    EXPECT_TRUE(cam->isOpen());
}

TEST_F(Fixture, FrameRoadHoldsTwoAndGivesEachBackOnce) {
    ObVideoView view;
    view.setInitSize(640, 480, QImage::Format_RGB888);
    host.view = &view;
    open();
    for (unsigned id = 1; id <= 3; ++id) sdk.queueFrame(rgbFrame(id));
    event(EvtImage);
    EXPECT_EQ(cam->currentImage().id, 1u);
    EXPECT_TRUE(sdk.pushed.empty());
    EXPECT_EQ(view.canvas()->presentedFrame().id, 1u);
    event(EvtImage);
    EXPECT_EQ(sdk.pushed, std::vector<unsigned>{1});
    event(EvtImage);
    event(EvtImage); // no frame waits: nothing pulled, nothing given back
    EXPECT_EQ(sdk.pushed, (std::vector<unsigned>{1, 2}));
    EXPECT_EQ(cam->currentImage().id, 3u);
    cam->closeDevice();
    EXPECT_EQ(sdk.pushed, (std::vector<unsigned>{1, 2, 3}));
    EXPECT_EQ(cam->currentImage().id, 0u);
    EXPECT_EQ(cam->previousImage().id, 0u);
    EXPECT_TRUE(sdk.lent.empty());
}

// A frame is turned upright off the GUI thread: the event's handler returns before the frame is shown,
// and the frame shown is upright. What comes while it turns: a close, the camera's deletion or a
// restart give it back once, unseen (a restart before the stream stops); another frame's event is
// taken after it, in order.
TEST_F(Fixture, AFrameIsTurnedUprightOffTheGuiThread) {
    enum Meanwhile { Nothing, AnotherFrame, Closed, Deleted, Restarted };
    const struct {
        Meanwhile what;
        const char* name;
    } cases[] = {{Nothing, "nothing"},
                 {AnotherFrame, "another frame"},
                 {Closed, "closed"},
                 {Deleted, "deleted"},
                 {Restarted, "restarted"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        FakeFrame f = rgbFrame(1, 8, 3);
        const size_t stride = frameStride(8, 24);
        for (int y = 0; y < 3; ++y)
            std::fill_n(f.rgb8.begin() + stride * y, stride, static_cast<uchar>(10 + y));
        sdk.queueFrame(f);
        sdk.queueFrame(rgbFrame(2, 8, 3));
        std::vector<std::pair<unsigned, int>> shown; // id, first sample of the top row
        QObject::connect(cam.get(), &ObCamera::liveImage, [&](const OrbcamImagePtr& frame) {
            shown.emplace_back(frame.id, static_cast<const uchar*>(frame.image8)[0]);
        });
        sdk.clearCalls();
        cam->onEventCome(EvtImage, 0);
        EXPECT_TRUE(shown.empty()) << "the frame was turned and shown on the GUI thread";
        ASSERT_TRUE(cam->frameInFlight());
        switch (c.what) {
        case AnotherFrame:
            cam->onEventCome(EvtImage, 0);
            break;
        case Closed:
            cam->closeDevice();
            break;
        case Deleted:
            cam.reset();
            break;
        case Restarted:
            cam->onCurPreviewResIndexChanged(1);
            break;
        case Nothing:
            break;
        }
        QTest::qWait(testsupport::waitMs(50)); // an event of a dropped frame would come meanwhile
        if (cam) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !cam->frameInFlight(); }, testsupport::waitMs(20000)));
        }
        const bool seen = c.what == Nothing || c.what == AnotherFrame;
        if (seen) {
            // libzecam stores rows bottom-up: the top row shown is the frame's last in memory.
            std::vector<std::pair<unsigned, int>> expected{{1u, 12}};
            if (c.what == AnotherFrame) expected.emplace_back(2u, 2);
            EXPECT_EQ(shown, expected);
            EXPECT_EQ(sdk.pushed,
                      (c.what == AnotherFrame ? std::vector<unsigned>{1} : std::vector<unsigned>{}));
        } else {
            EXPECT_TRUE(shown.empty()) << "a frame dropped while it turned was shown";
            EXPECT_EQ(sdk.pushed, std::vector<unsigned>{1});
            const auto push = std::find(sdk.calls.begin(), sdk.calls.end(), "_PushImagePtr(h,1)");
            const auto stop = std::find(sdk.calls.begin(), sdk.calls.end(), "_Stop(h)");
            EXPECT_LT(push, stop) << "the frame went back after the stream stopped";
        }
        cam.reset();
        sdk.pushed.clear();
        sdk.frames.clear();
        sdk.lent.clear();
    }
}

// Time-lapse above 8 bits takes the frame's 16-bit image, widened to 16 significant bits as a snapshot
// is, never the 8-bit buffer read as 16-bit samples.
TEST_F(Fixture, TimeLapseAboveEightBitsTakesTheSixteenBitImage) {
    sdk.pixelFormats = {0, 2}; // two formats: the bit-depth switch
    sdk.options[6] = 1;
    sdk.status["_get_MaxBitDepth"] = 12;
    open();
    ASSERT_EQ(cam->header().biBitCount, 64);
    FakeFrame f = rgbFrame(1, 5, 3);
    f.format = ZECAM_PIXELFORMAT_RAW12;
    const size_t stride = frameStride(5, 48);
    f.rgb16.assign(stride * 3, 0);
    auto sample = [](int x, int y, int c) { return static_cast<quint16>(0x100 + 40 * x + 7 * y + c); };
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 3; ++c) {
                const quint16 v = sample(x, y, c);
                std::memcpy(&f.rgb16[stride * y + 6 * x + 2 * c], &v, 2);
            }
    sdk.queueFrame(f);
    QSignalSpy captured(cam.get(), &ObCamera::imageAutoCaptured);
    cam->enableAutoCapture(true); // every frame, no limit
    event(EvtImage);
    cam->enableAutoCapture(false);
    ASSERT_EQ(captured.count(), 1);
    const QImage image = captured.at(0).at(0).value<QImage>();
    ASSERT_EQ(image.format(), QImage::Format_RGBX64);
    ASSERT_EQ(image.size(), QSize(5, 3));
    for (int y = 0; y < 3; ++y) {
        const auto* row = reinterpret_cast<const quint16*>(image.constScanLine(y));
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 3; ++c)
                // libzecam stores rows bottom-up: the image's top row is the frame's last.
                EXPECT_EQ(row[4 * x + c], sample(x, 2 - y, c) << 4) << x << "," << y << " channel " << c;
    }
}

TEST_F(Fixture, CallbackThreadOnlyQueuesTheEvent) {
    open();
    sdk.queueFrame(rgbFrame(7));
    sdk.clearCalls();
    std::thread sdkThread([&] { sdk.callback(4, sdk.callbackCtx); });
    sdkThread.join();
    EXPECT_TRUE(sdk.calls.empty()); // nothing ran on the SDK's thread
    EXPECT_TRUE(QTest::qWaitFor([&] { return cam->currentImage().id == 7u; }, testsupport::waitMs(20000)));
}

TEST_F(Fixture, SnapshotsAndStills) {
    open(); // own still resolutions (preview count == still count)
    QSignalSpy captured(cam.get(), &ObCamera::imageCaptured);
    EventLog log(cam.get());
    // Equal resolutions: no SDK call, the next live frame is the image.
    sdk.clearCalls();
    cam->onCaptureImageClicked(true);
    EXPECT_TRUE(sdk.callsOf("_SnapV2").empty());
    sdk.queueFrame(rgbFrame(1));
    event(EvtImage);
    ASSERT_EQ(captured.count(), 1);
    EXPECT_EQ(captured.at(0).at(0).value<QImage>().size(), QSize(640, 480));
    // Another still resolution: one still is asked for and event 5 brings it.
    cam->onCurSnapResIndexChanged(1);
    cam->onCaptureImageClicked(true);
    EXPECT_TRUE(sdk.called("_SnapV2(h,1,1,0,p)"));
    FakeFrame still = rgbFrame(9, 320, 240);
    still.tag = sdk.snapTags.back();
    sdk.queueFrame(still, true);
    event(EvtStillImage);
    ASSERT_EQ(captured.count(), 2);
    EXPECT_EQ(captured.at(1).at(0).value<QImage>().size(), QSize(320, 240));
    EXPECT_EQ(sdk.pushed.back(), 9u);
    // A failing still request reports error 4.
    sdk.status["_SnapV2"] = ZECAM_E_UNEXPECTED;
    cam->onCaptureImageClicked(true);
    EXPECT_TRUE(log.has(EVT_ERROR, 4));
}

TEST_F(Fixture, SdkEventsBecomeCameraEvents) {
    open();
    EventLog log(cam.get());
    sdk.temp = 5000;
    sdk.tint = 900;
    event(EvtTempTint);
    ASSERT_GE(log.events.size(), 2u);
    EXPECT_EQ(log.events[0], std::make_pair(int(EVT_WB_TINT), 900)); // tint before temperature
    EXPECT_EQ(log.events[1], std::make_pair(int(EVT_WB_TEMP), 5000));
    event(EvtError);
    event(EvtDisconnected);
    EXPECT_TRUE(log.has(EVT_ERROR, 3));
    EXPECT_TRUE(log.has(EVT_ERROR, 2));
    QSignalSpy ffc(cam.get(), &ObUCamera::ffcCapture);
    sdk.options[27] = (10 << 16) | (4 << 8) | 1;
    event(EvtFfc);
    ASSERT_EQ(ffc.count(), 1);
    EXPECT_EQ(ffc.at(0).at(0).toInt(), 4);
    EXPECT_EQ(ffc.at(0).at(1).toInt(), 10);
}

// The flat-field and fixed-pattern captures' progress is read when the SDK's event is handled: events a
// loaded host handles late all read the same later state, and the end of a capture is told once (the
// panel shows the end as all the frames asked for at the first end it is told, an empty label at any
// other). A new capture is told afresh.
TEST_F(Fixture, EachCaptureProgressIsToldOnceHoweverLateItsEventsAreHandled) {
    struct Case {
        const char* name;
        unsigned option;
        unsigned event;
        void (ObUCamera::*progress)(int, int);
        void (ObUCamera::*capture)(int);
    };
    const Case cases[] = {
        {"flat field", ZECAM_OPTION_FFC, EvtFfc, &ObUCamera::ffcCapture, &ObUCamera::onCaptureFfc},
        {"fixed pattern", ZECAM_OPTION_FPNC, EvtFpnc, &ObUCamera::fpncCapture, &ObUCamera::onCaptureFpnc},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy told(cam.get(), c.progress);
        for (int round = 0; round < 2; ++round) {
            told.clear();
            (cam.get()->*c.capture)(20);
            sdk.options[c.option] = (20 << 16) | (5 << 8) | 1; // 5 of 20 taken
            event(c.event);
            event(c.event);
            sdk.options[c.option] = 1; // done: nothing asked any more
            for (int late = 0; late < 3; ++late) event(c.event);
            ASSERT_EQ(told.count(), 2) << "round " << round;
            EXPECT_EQ(told.at(0).at(0).toInt(), 5);
            EXPECT_EQ(told.at(0).at(1).toInt(), 20);
            EXPECT_EQ(told.at(1).at(1).toInt(), 0);
        }
    }
}

// A camera that answers but sends no pictures (the SDK's EvtNoFrameTimeout) is told to the user once,
// and told again only after pictures came back and stopped again.
TEST_F(Fixture, AStreamWithoutPicturesIsToldOnceUntilPicturesComeAgain) {
    open();
    EventLog log(cam.get());
    auto told = [&] {
        return std::count(log.events.begin(), log.events.end(),
                          std::make_pair(int(EVT_ERROR), kErrorNetStalled));
    };
    event(EvtNoFrameTimeout);
    event(EvtNoFrameTimeout);
    EXPECT_EQ(told(), 1);
    sdk.queueFrame(rgbFrame(1));
    event(EvtImage);
    EXPECT_EQ(told(), 1);
    event(EvtNoFrameTimeout);
    EXPECT_EQ(told(), 2);
}

// A Snap, Quick Save or region capture that waits for a picture when the camera stops sending pictures
// (the library's EvtNoFrameTimeout) fails then, told after the stall, and no picture that comes later
// takes it (a live frame, or the still asked of the library for it); one asked while no picture comes
// fails at once; once pictures come again each works. Snap and Quick Save at the live resolution and at a
// still resolution of its own.
TEST_F(Fixture, ACaptureWaitingWhenPicturesStopFailsToldAndIsNotTakenLater) {
    enum Kind { kSnap, kQuickSave, kRegion };
    const struct {
        const char* name;
        Kind kind;
        bool stillRes;
    } cases[] = {{"snap", kSnap, false},
                 {"snap at a still resolution", kSnap, true},
                 {"quick save", kQuickSave, false},
                 {"quick save at a still resolution", kQuickSave, true},
                 {"region", kRegion, false}};
    ObVideoView view;
    view.setInitSize(640, 480, QImage::Format_RGB888);
    host.view = &view;
    unsigned id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        appSettings().clear(); // the snap resolution of the case before is not kept
        open();
        host.imageName = QString::fromUtf8(c.name) + QStringLiteral(".png");
        const QString file = host.dir.filePath(host.imageName);
        QSignalSpy captured(cam.get(), &ObCamera::imageCaptured);
        QSignalSpy saved(cam.get(), &ObCamera::saveDone);
        QSignalSpy region(cam.get(), &ObCamera::imageRoiSave);
        EventLog log(cam.get());
        auto count = [&](int error) {
            return std::count(log.events.begin(), log.events.end(), std::make_pair(int(EVT_ERROR), error));
        };
        if (c.stillRes) cam->onCurSnapResIndexChanged(1);
        auto take = [&] {
            if (c.kind == kSnap) cam->onCaptureImageClicked(true);
            if (c.kind == kQuickSave) cam->enableQuickSave(true);
            if (c.kind == kRegion) cam->onCaptureRoiImageClicked(QStringLiteral("png"), QRect(8, 8, 64, 48));
        };
        auto taken = [&] { return captured.count() + saved.count() + region.count(); };
        // Pictures come: the capture is taken by the next frame, or the still asked for it (its id).
        auto picturesCome = [&]() -> unsigned {
            sdk.queueFrame(rgbFrame(++id));
            event(EvtImage);
            if (!c.stillRes || sdk.snapTags.empty()) return 0;
            FakeFrame still = rgbFrame(++id, 320, 240);
            still.tag = sdk.snapTags.back();
            sdk.queueFrame(still, true);
            event(EvtStillImage);
            return id;
        };
        sdk.snapTags.clear();
        take();
        EXPECT_EQ(count(kErrorCapture), 0) << "failed before the camera stopped";
        event(EvtNoFrameTimeout);
        EXPECT_EQ(count(kErrorNetStalled), 1);
        EXPECT_EQ(count(kErrorCapture), 1) << "the waiting capture did not fail, or untold";
        const unsigned late = picturesCome();
        EXPECT_EQ(taken(), 0) << "a failed capture taken by a later picture";
        EXPECT_FALSE(QFile::exists(file));
        if (late) {
            EXPECT_EQ(sdk.lent.count(late), 0u) << "the late still was not given back";
        }

        // Asked while the camera sends no pictures: it fails at once, and asks the library for nothing.
        event(EvtNoFrameTimeout);
        EXPECT_EQ(count(kErrorNetStalled), 2);
        const size_t asked = sdk.snapTags.size();
        take();
        EXPECT_EQ(count(kErrorCapture), 2);
        EXPECT_EQ(sdk.snapTags.size(), asked);
        picturesCome();
        EXPECT_EQ(taken(), 0);

        // Pictures again: the capture works.
        take();
        picturesCome();
        if (c.kind == kQuickSave) {
            EXPECT_EQ(saved.count(), 1);
            EXPECT_TRUE(QFile::exists(file));
        } else {
            EXPECT_EQ((c.kind == kSnap ? captured : region).count(), 1);
        }
        EXPECT_EQ(count(kErrorCapture), 2);
        cam->closeDevice();
    }
}

TEST_F(Fixture, RestartAtAnotherResolution) {
    open();
    EventLog log(cam.get());
    sdk.clearCalls();
    cam->onCurPreviewResIndexChanged(0); // the current index: nothing
    EXPECT_TRUE(sdk.calls.empty());
    sdk.width = 320;
    sdk.height = 240;
    cam->onCurPreviewResIndexChanged(1);
    EXPECT_TRUE(sdk.called("_put_eSize(h,1)"));
    EXPECT_TRUE(log.has(EVT_PREVIEW_RES, 0));
    EXPECT_EQ(cam->header().biWidth, 320);
    EXPECT_EQ(cam->header().biSizeImage, 320u * 240u * 3u);
    sdk.status["_put_eSize"] = ZECAM_E_FAIL;
    cam->onCurPreviewResIndexChanged(2);
    EXPECT_TRUE(log.has(EVT_ERROR, 1));
}

// The camera's flat-field and fixed-pattern tables are of the frame size they were taken at: every way
// the frame size changes (a restart at another resolution, frames that come in another size) switches
// them off in the camera and tells the panels that they were reset, so that a table of 640 x 480 is
// never shown as applied to 2592 x 1944; a restart that keeps the size keeps them.
TEST_F(Fixture, AnotherFrameSizeEndsTheCalibrationsOfTheOldSize) {
    const struct {
        const char* name;
        int width, height;
        bool resized;
        bool byFrame; // the size changes with the frames, not by a restart
    } cases[] = {
        {"restart at 2592 x 1944", 2592, 1944, true, false},
        {"restart at the same size", 640, 480, false, false},
        {"frames of 320 x 240", 320, 240, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        EventLog log(cam.get());
        sdk.clearCalls();
        if (c.byFrame) {
            sdk.queueFrame(rgbFrame(1, c.width, c.height));
            event(EvtImage);
        } else {
            sdk.width = c.width;
            sdk.height = c.height;
            cam->onCurPreviewResIndexChanged(1);
        }
        EXPECT_EQ(cam->header().biWidth, c.width);
        EXPECT_EQ(log.has(EVT_FFC_RESET, 0), c.resized);
        EXPECT_EQ(log.has(EVT_FPNC_RESET, 0), c.resized);
        EXPECT_EQ(sdk.called("_put_Option(h,27,0)"), c.resized) << "the flat field stays on";
        EXPECT_EQ(sdk.called("_put_Option(h,103,0)"), c.resized) << "the fixed pattern stays on";
        sdk.width = 640;
        sdk.height = 480;
        cam.reset();
    }
}

TEST_F(Fixture, RestartInTriggerModeHasNoFrameRateCap) {
    open(bitOf(19));
    cam->onCaptureModeChanged(false);
    sdk.clearCalls();
    cam->onCurPreviewResIndexChanged(1);
    const auto options = sdk.callsOf("_put_Option");
    ASSERT_FALSE(options.empty());
    EXPECT_EQ(options.front(), "_put_Option(h,17,0)");
}

TEST_F(Fixture, DiscoveryFromTheCamera) {
    // Preview and still counts differ: the snapshot follows the preview resolution.
    sdk.pixelFormats = {0, 2};
    sdk.options[6] = 1;
    sdk.status["_get_MaxBitDepth"] = 12;
    sdk.gainMin = sdk.gainMax = 100;
    sdk.binValues = {"1x1", "2x2"};
    sdk.binMethods = {"sum", "average"};
    open(bitOf(4), 3, 1); // monochrome
    const CameraParam& p = cam->param();
    EXPECT_EQ(p[PARAM_SNAP_RES].val, p[PARAM_PREVIEW_RES].val);
    EXPECT_FALSE(p[PARAM_PIXEL_FORMAT].flag); // exactly two formats: the bit-depth switch
    EXPECT_TRUE(p[PARAM_BIT_DEPTH].flag);
    EXPECT_EQ(p[PARAM_BIT_DEPTH].val, 1);
    EXPECT_EQ(cam->header().biBitCount, 64);
    EXPECT_FALSE(p[PARAM_EXP_GAIN].flag);
    EXPECT_EQ(p[PARAM_EXP_GAIN].val, 100);
    EXPECT_EQ(p[PARAM_EXP_GAIN].max, 100);
    for (int i : {PARAM_HUE, PARAM_SATURATION, PARAM_WB_TEMP, PARAM_MONO}) EXPECT_FALSE(p[i].flag) << i;
    EXPECT_EQ(p[PARAM_HBIN_VALUE].max, 1);
    EXPECT_EQ(p[PARAM_HBIN_METHOD].max, 1);
    EXPECT_EQ(cam->hbinValueList(), (QList<QString>{"1x1", "2x2"}));
    EXPECT_TRUE(p[PARAM_BB_R].flag);
    EXPECT_EQ(p[PARAM_EXP_TIME].max, 1000000);
}

// The records found per model flag and option answer: one row per family of records.
TEST_F(Fixture, RecordsOfEachModelFamily) {
    constexpr HRESULT kNotImpl = ZECAM_E_NOTIMPL;
    struct Case {
        const char* name;
        uint64_t flags;
        unsigned io;
        void (*setup)(FakeSdk&);
        std::function<void(const CameraParam&)> check;
    };
    auto rec = [](const stParam& r) {
        return std::to_string(r.val) + " " + std::to_string(r.min) + ".." + std::to_string(r.max) +
               (r.flag ? " on" : " off");
    };
    const Case cases[] = {
        {"cooler with its switch", ZECAM_MODEL_COOLER | ZECAM_MODEL_TEC, 0,
         [](FakeSdk& f) {
             f.options[ZECAM_OPTION_TECTarget] = -100;
             f.options[ZECAM_OPTION_TECTargetRange] = (-300 & 0xFFFF) | (400 << 16);
             f.options[ZECAM_OPTION_TECEnable] = 1;
         },
         [&](const CameraParam& p) {
             EXPECT_EQ(rec(p[PARAM_TEC_TARGET]), "-100 -300..400 on");
             EXPECT_EQ(rec(p[PARAM_TEC_ON]), "1 0..1 on");
         }},
        {"fan and heater", ZECAM_MODEL_FAN | ZECAM_MODEL_HEATER, 0,
         [](FakeSdk& f) {
             f.options[ZECAM_OPTION_Fan] = 2;
             f.status["_get_FanMaxSpeed"] = 3;
             f.options[ZECAM_OPTION_Heat] = 1;
             f.options[ZECAM_OPTION_HeatMax] = 2;
         },
         [&](const CameraParam& p) {
             EXPECT_EQ(rec(p[PARAM_FAN_SPEED]), "2 0..3 on");
             EXPECT_EQ(rec(p[PARAM_HEAT]), "1 0..2 on");
             EXPECT_FALSE(p[PARAM_TEC_TARGET].flag);
         }},
        {"software and external trigger with IO", ZECAM_MODEL_TRIGGER_SOFT | ZECAM_MODEL_TRIGGER_EXT, 1,
         nullptr,
         [&](const CameraParam& p) {
             EXPECT_EQ(rec(p[PARAM_TRIGGER_SOURCE]), "0 0..5 on");
             EXPECT_EQ(rec(p[PARAM_TRIGGER_EXP]), "10000 100..1000000 on");
             EXPECT_TRUE(p[PARAM_TRIGGER_NUM].flag);
         }},
        {"external trigger, single frames, no IO", ZECAM_MODEL_TRIGGER_EXT | ZECAM_MODEL_TRIGGER_SINGLE, 0,
         nullptr,
         [&](const CameraParam& p) {
             EXPECT_EQ(rec(p[PARAM_TRIGGER_SOURCE]), "1 0..1 off");
             EXPECT_FALSE(p[PARAM_TRIGGER_NUM].flag);
         }},
        {"software trigger with IO", ZECAM_MODEL_TRIGGER_SOFT, 1, nullptr,
         [&](const CameraParam& p) { EXPECT_EQ(rec(p[PARAM_TRIGGER_SOURCE]), "5 0..5 off"); }},
        {"conversion gain with HDR", ZECAM_MODEL_CG | ZECAM_MODEL_CG_HDR, 0,
         [](FakeSdk& f) { f.options[ZECAM_OPTION_ConversionGain] = 2; },
         [&](const CameraParam& p) {
             EXPECT_EQ(p[PARAM_CONV_GAIN].val, 2);
             EXPECT_TRUE(p[PARAM_CONV_GAIN].flag);
             EXPECT_TRUE(p[PARAM_RESERVED46].flag);
             EXPECT_FALSE(p[PARAM_RESERVED47].flag);
         }},
        {"lens: focus motor, automatic focus, the position read last", ZECAM_MODEL_LENS, 0,
         [](FakeSdk& f) { f.options[ZECAM_OPTION_FocusPos] = 7; },
         [&](const CameraParam& p) {
             EXPECT_EQ(p[PARAM_FOCUS_MOTOR].val, 7);
             EXPECT_TRUE(p[PARAM_FOCUS_MOTOR].flag);
             EXPECT_EQ(p[PARAM_AF_MODE].val, 3);
             EXPECT_TRUE(p[PARAM_AF_MODE].flag);
         }},
        {"light source, low noise, global shutter",
         ZECAM_MODEL_LIGHT_SOURCE | ZECAM_MODEL_LOW_NOISE | ZECAM_MODEL_GLOBAL_SHUTTER, 0,
         [](FakeSdk& f) {
             f.options[ZECAM_OPTION_LightsourceMax] = 100;
             f.options[ZECAM_OPTION_LightSource] = 40;
         },
         [&](const CameraParam& p) {
             EXPECT_EQ(rec(p[PARAM_LIGHT_SOURCE]), "40 0..100 on");
             EXPECT_TRUE(p[PARAM_LOW_NOISE].flag);
             EXPECT_TRUE(p[PARAM_RESERVED38].flag);
             EXPECT_FALSE(p[PARAM_RESERVED39].flag);
         }},
        {"options probed: the ones not implemented are off", 0, 0,
         [](FakeSdk& f) {
             f.optionStatus[ZECAM_OPTION_AntiShutter] = kNotImpl;
             f.optionStatus[ZECAM_OPTION_Denoise] = kNotImpl;
             f.optionStatus[ZECAM_OPTION_Demosaic] = kNotImpl;
             f.options[ZECAM_OPTION_ToneMapping] = 1;
         },
         [&](const CameraParam& p) {
             EXPECT_FALSE(p[PARAM_ANTI_SHUTTER].flag);
             EXPECT_TRUE(p[PARAM_GLOBAL_RESET].flag);
             EXPECT_FALSE(p[PARAM_DENOISE].flag);
             EXPECT_FALSE(p[PARAM_DEBAYER].flag);
             EXPECT_EQ(p[PARAM_TONE_MAPPING].val, 1);
             EXPECT_TRUE(p[PARAM_TONE_MAPPING].flag);
             EXPECT_TRUE(p[PARAM_RESERVED39].flag);
         }},
        {"pixel formats beyond two: the list and the current one", ZECAM_MODEL_BLACKLEVEL, 0,
         [](FakeSdk& f) {
             f.pixelFormats = {0, 4, 2};
             f.options[ZECAM_OPTION_PixelFormat] = 4;
         },
         [&](const CameraParam& p) {
             EXPECT_EQ(rec(p[PARAM_PIXEL_FORMAT]), "4 0..4 on");
             EXPECT_FALSE(p[PARAM_BIT_DEPTH].flag);
             EXPECT_TRUE(p[PARAM_BLACK_LEVEL].flag);
             EXPECT_EQ(p[PARAM_TRIGGER_IO].val, static_cast<long long>(ZECAM_MODEL_BLACKLEVEL));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sdk.options.clear();
        sdk.optionStatus.clear();
        sdk.status.clear();
        sdk.pixelFormats.clear();
        if (c.setup) c.setup(sdk);
        open(c.flags, 3, 3, c.io);
        c.check(cam->param());
        cam->closeDevice();
        cam.reset();
        appSettings().clear(); // the closed camera stored its records
    }
}

TEST_F(Fixture, RestoreSkipsColourOnMonoAndAlwaysAppliesSome) {
    QSettings s = appSettings();
    s.setValue(QStringLiteral("RVT01/Hue"), 20);
    s.setValue(QStringLiteral("RVT01/Gamma"), 150);
    s.sync();
    open(bitOf(4));
    EXPECT_TRUE(sdk.callsOf("_put_Hue").empty()); // unsupported on a monochrome model
    EXPECT_TRUE(sdk.called("_put_Gamma(h,150)"));
    for (const char* line :
         {"_put_Option(h,53,0)", "_put_Option(h,75,0)", "_put_Option(h,18,0)", "_put_Option(h,10,0)"})
        EXPECT_TRUE(sdk.called(line)) << line;
    EXPECT_TRUE(sdk.called("_put_BlackBalance(h,p)"));
}

TEST_F(Fixture, PreciseFrameRateKeepsItsShare) {
    sdk.options[44] = 600;
    sdk.options[45] = 600;
    open(bitOf(38));
    cam->onPFRValueChange(300);
    EXPECT_TRUE(sdk.called("_put_Option(h,45,300)"));
    EXPECT_EQ(cam->param()[PARAM_PRECISE_FPS].val, 1LL << 31);
    cam->closeDevice();
    sdk.options[44] = 400;
    sdk.clearCalls();
    ASSERT_EQ(cam->openDevice(), 0);
    EXPECT_EQ(cam->pFramerate(), 200);
    EXPECT_TRUE(sdk.called("_put_Option(h,45,200)"));
}

// One control slot: what it does to the fake, the record it leaves and the event it sends.
struct SlotCase {
    const char* name;
    std::function<void(ObUCamera&)> act;
    const char* call;
    int record;
    long long value;
    int event; // -1: none
    int eventValue;
};

TEST_F(Fixture, ControlSlotsReachTheirExports) {
    open(bitOf(7) | bitOf(17) | bitOf(16));
    const SlotCase cases[] = {
        {"exposure", [](ObUCamera& c) { c.onExpTimeValueChanged(5000); }, "_put_ExpoTime(h,5000)",
         PARAM_EXP_TIME, 5000, EVT_EXP_TIME, 5000},
        {"target", [](ObUCamera& c) { c.onExpTgtValueChanged(100); }, "_put_AutoExpoTarget(h,100)",
         PARAM_AUTO_EXP_TARGET, 100, EVT_AUTO_EXP_TARGET, 100},
        {"gain", [](ObUCamera& c) { c.onExpGainValueChanged(200); }, "_put_ExpoAGain(h,200)", PARAM_EXP_GAIN,
         200, EVT_EXP_GAIN, 200},
        {"auto exposure", [](ObUCamera& c) { c.onAutoExpStateChanged(2); }, "_put_AutoExpoEnable(h,1)",
         PARAM_AUTO_EXP, 1, -1, 0},
        {"hue", [](ObUCamera& c) { c.onHueValueChanged(-5); }, "_put_Hue(h,-5)", PARAM_HUE, -5, EVT_HUE, -5},
        {"saturation", [](ObUCamera& c) { c.onSatValueChanged(90); }, "_put_Saturation(h,90)",
         PARAM_SATURATION, 90, EVT_SATURATION, 90},
        {"brightness", [](ObUCamera& c) { c.onBriValueChanged(9); }, "_put_Brightness(h,9)", PARAM_BRIGHTNESS,
         9, EVT_BRIGHTNESS, 9},
        {"contrast", [](ObUCamera& c) { c.onContrastValueChanged(8); }, "_put_Contrast(h,8)", PARAM_CONTRAST,
         8, EVT_CONTRAST, 8},
        {"gamma", [](ObUCamera& c) { c.onGammaValueChanged(120); }, "_put_Gamma(h,120)", PARAM_GAMMA, 120,
         EVT_GAMMA, 120},
        {"colour mode", [](ObUCamera& c) { c.onColorModeClicked(0, false); }, "_put_Chrome(h,1)", PARAM_MONO,
         1, EVT_HIST_MODE, 1},
        {"wb temperature", [](ObUCamera& c) { c.onWBTempValueChanged(4000); }, "_put_TempTint(h,4000,1000)",
         PARAM_WB_TEMP, 4000, EVT_WB_TEMP, 4000},
        {"wb tint", [](ObUCamera& c) { c.onWBTintValueChanged(800); }, "_put_TempTint(h,6503,800)",
         PARAM_WB_TINT, 800, EVT_WB_TINT, 800},
        {"sharpening default", [](ObUCamera& c) { c.onSharpDftClicked(); }, "_put_Option(h,30,131072)",
         PARAM_SHARPNESS, 0x20000, EVT_SHARPNESS, 0x20000},
        {"frequency", [](ObUCamera& c) { c.onLightFrequencyClicked(1, true); }, "_put_HZ(h,1)",
         PARAM_POWER_FREQ, 1, -1, 0},
        {"speed", [](ObUCamera& c) { c.onFrameSpeedLevelChanged(1); }, "_put_Speed(h,1)", PARAM_FRAME_SPEED,
         1, -1, 0},
        {"sampling", [](ObUCamera& c) { c.onSubsampleClicked(1, true); }, "_put_Mode(h,1)", PARAM_BIN_SKIP, 1,
         -1, 0},
        {"conversion gain", [](ObUCamera& c) { c.onGainClicked(2, true); }, "_put_Option(h,25,2)",
         PARAM_CONV_GAIN, 2, -1, 0},
        {"black level", [](ObUCamera& c) { c.onBlackBlanceValueChanged(12); }, "_put_Option(h,21,12)",
         PARAM_BLACK_LEVEL, 12, -1, 0},
        {"debayer", [](ObUCamera& c) { c.onDebayerCbbIndexChanged(2); }, "_put_Option(h,18,2)", PARAM_DEBAYER,
         2, -1, 0},
        {"tone mapping", [](ObUCamera& c) { c.onToneMappingCbbIndexChanged(1); }, "_put_Option(h,10,1)",
         PARAM_TONE_MAPPING, 1, -1, 0},
        {"shutter", [](ObUCamera& c) { c.onShutterCbbIndexChanged(1); }, "_put_Option(h,58,1)",
         PARAM_GLOBAL_RESET, 1, -1, 0},
        {"low noise", [](ObUCamera& c) { c.onEnableLowNoise(1); }, "_put_Option(h,56,1)", PARAM_LOW_NOISE, 1,
         -1, 0},
        {"anti-shutter", [](ObUCamera& c) { c.onSetAntiShutter(1); }, "_put_Option(h,75,1)",
         PARAM_ANTI_SHUTTER, 1, -1, 0},
        {"vflip", [](ObUCamera& c) { c.onVFlipClicked(true); }, "_put_VFlip(h,1)", PARAM_VFLIP, 1, -1, 0},
        {"cooling on", [](ObUCamera& c) { c.onTecStatusChanged(true, -10); }, "_put_Temperature(h,-100)",
         PARAM_TEC_TARGET, -100, -1, 0},
        {"fan", [](ObUCamera& c) { c.onFanSpeedLevelChanged(2); }, "_put_Option(h,7,2)", PARAM_FAN_SPEED, 2,
         -1, 0},
        {"gray black balance", [](ObUCamera& c) { c.onBBGrayValueChanged(12); }, "_put_BlackBalance(h,p)",
         PARAM_BB_B, 12, -1, 0},
        {"ffc frames", [](ObUCamera& c) { c.onCaptureFfc(8); }, "_put_Option(h,27,-16777208)", -1, 0, -1, 0},
        {"fpnc once", [](ObUCamera& c) { c.onCaptureFpnc(4); }, "_FpncOnce(h)", -1, 0, -1, 0},
        {"real time", [](ObUCamera& c) { c.onRealtimeEnable(true); }, "_put_Int(h,\"RealTime\",1)", -1, 0, -1,
         0},
        {"counter reset", [](ObUCamera& c) { c.resetCounter(); }, "_IoControl(h,0,24,0,null)", -1, 0, -1, 0},
        {"histogram", [](ObUCamera& c) { c.installHistCb(nullptr, nullptr); }, "_put_Option(h,5,0)", -1, 0,
         -1, 0},
    };
    for (const SlotCase& c : cases) {
        sdk.clearCalls();
        EventLog log(cam.get());
        c.act(*cam);
        EXPECT_TRUE(sdk.called(c.call)) << c.name;
        if (c.record >= 0) {
            EXPECT_EQ(cam->param()[c.record].val, c.value) << c.name;
        }
        if (c.event >= 0) {
            EXPECT_TRUE(log.has(c.event, c.eventValue)) << c.name;
        }
    }
    // The gray black balance is one call with all three channels.
    EXPECT_EQ(cam->param()[PARAM_BB_R].val, 12);
    // A speed the camera refuses with a failure leaves the record unchanged.
    sdk.status["_put_Speed"] = ZECAM_E_FAIL;
    cam->onFrameSpeedLevelChanged(2);
    EXPECT_EQ(cam->param()[PARAM_FRAME_SPEED].val, 1);
}

TEST_F(Fixture, OneShotWhiteBalanceIsQueuedToTheGuiThread) {
    open();
    EventLog log(cam.get());
    std::thread t([&] { ObUCamera::whiteBalanceCallback(3000, 700, cam.get()); });
    t.join();
    EXPECT_TRUE(log.events.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(cam->param()[PARAM_WB_TEMP].val, 3000);
    ASSERT_EQ(log.events.size(), 2u);
    EXPECT_EQ(log.events[0], std::make_pair(int(EVT_WB_TINT), 700));
}

TEST_F(Fixture, RectanglesDefaultAndMirror) {
    open();
    QRect bb, ae, wb;
    cam->getRects(bb, ae, wb);
    EXPECT_EQ(bb, QRect(QPoint(160, 120), QPoint(479, 359)));
    EXPECT_EQ(wb, bb);
    EXPECT_TRUE(sdk.called("_put_AEAuxRect(160,120,479,359)"));
    sdk.width = 1000;
    cam->onHFlipClicked(true);
    sdk.clearCalls();
    cam->onAuxRectChanged(QRect(QPoint(100, 10), QPoint(199, 20)), AUX_WB);
    EXPECT_TRUE(sdk.called("_put_AWBAuxRect(801,10,900,20)"));
    // The rectangles are stored at close, white balance first.
    cam->closeDevice();
    QSettings s = appSettings();
    EXPECT_TRUE(s.contains(QStringLiteral("RVT01/WBRectLeftP")));
    EXPECT_TRUE(s.contains(QStringLiteral("RVT01/ExpRectBottomP")));
}

// Frames of another size than the dead-pixel corrector's: it goes (its sums would be read past the
// smaller frame's end).
TEST_F(Fixture, FrameOfAnotherSizeEndsTheDeadPixelCorrector) {
    open();
    EventLog log(cam.get());
    EXPECT_FALSE(cam->initDfc(5)); // collecting frames of 640 x 480
    sdk.queueFrame(rgbFrame(1, 320, 240));
    event(EvtImage);
    EXPECT_EQ(cam->dfc(), nullptr);
    EXPECT_TRUE(log.has(EVT_DFC_RESET, 0));
}

TEST_F(Fixture, BinningNameMissingIsNoCrash) {
    sdk.binValues = {"1x1", nullptr};
    sdk.binMethods = {"sum"};
    open();
    EXPECT_EQ(cam->hbinValueList().at(1), QString());
    cam->onHBinningChanged(1, 0); // no name at that index: nothing happens
    cam->onAuxRectChanged(QRect(0, 0, 10, 10), AUX_AE);
}

// A job takes frames of one size: while depth of field, stitching or a recording runs, every control
// that changes the picture size (the Live size box, the binning value and method) is refused: nothing
// reaches the camera, the controls are told to show the size in use again, the user is told why, and the
// job goes on. Once the job has ended the same change goes through.
TEST_F(Fixture, SizeChangesDuringAJobAreRefusedAndTold) {
    sdk.binValues = {"1x1", "2x2"};
    sdk.binMethods = {"sum", "average"};
    host.allowJobs = true;
    open();
    const QString told = g_ml ? g_ml->value("ids_jobsize") : QStringLiteral("ids_jobsize");
    enum Job { Edf, Stitch, Record };
    const struct {
        Job job;
        const char* name;
    } jobs[] = {{Edf, "depth of field"}, {Stitch, "stitching"}, {Record, "recording"}};
    const struct {
        const char* name;
        std::function<void()> change;
        std::function<void()> back;
        const char* call; // what the change asks of the camera
    } controls[] = {
        {"Live size", [&] { cam->onCurPreviewResIndexChanged(1); },
         [&] { cam->onCurPreviewResIndexChanged(0); }, "_put_eSize"},
        {"binning value", [&] { cam->onHBinningChanged(1, 0); }, [&] { cam->onHBinningChanged(0, 0); },
         "_put_Binning"},
        {"binning method", [&] { cam->onHBinningChanged(0, 1); }, [&] { cam->onHBinningChanged(0, 0); },
         "_put_Binning"},
    };
    auto running = [&](Job job) { return job == Record ? cam->isRecording() : cam->isProcessing(); };
    auto toggle = [&](Job job) {
        if (job == Record)
            cam->onRecordVideoClicked(true);
        else
            cam->doProcess(job == Edf ? ADV_EDF : ADV_STITCH);
    };
    for (const auto& j : jobs) {
        for (const auto& c : controls) {
            SCOPED_TRACE(std::string(j.name) + ", " + c.name);
            const CameraParam before = cam->param();
            toggle(j.job);
            ASSERT_TRUE(running(j.job));
            EventLog log(cam.get());
            sdk.clearCalls();
            host.errors.clear();
            c.change();
            EXPECT_TRUE(sdk.callsOf(c.call).empty()) << "the size changed";
            EXPECT_TRUE(log.has(EVT_SIZE_KEPT, 0)) << "the controls were not put back";
            for (int p : {PARAM_PREVIEW_RES, PARAM_HBIN_VALUE, PARAM_HBIN_METHOD})
                EXPECT_EQ(cam->param()[p].val, before[p].val) << p;
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return host.errors.contains(told); }, testsupport::waitMs(30000)))
                << host.errors.join('|').toStdString();
            EXPECT_TRUE(running(j.job)) << "the job ended";

            toggle(j.job);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !running(j.job) && !cam->isRecordFinishing(); },
                                        testsupport::waitMs(30000)));
            c.change(); // no job: the change goes through
            EXPECT_FALSE(sdk.callsOf(c.call).empty()) << "the change was refused without a job";
            c.back();
        }
    }
}

// Closing the camera while it records (the close of the camera, its unplugging): the file is finished
// off the GUI thread by the real writer while the window goes on handling events, and its end is told
// when it is done.
TEST_F(Fixture, ClosingWhileRecordingLeavesTheWindowAnswering) {
    sdk.table.zenam_OpenVideo = &Zenam_OpenVideo;
    sdk.table.zenam_WriteVideo = &Zenam_WriteVideo;
    sdk.table.zenam_CloseVideo = &Zenam_CloseVideo;
    sdk.table.zenam_CloseVideoEx = &Zenam_CloseVideoEx;
    open();
    QSignalSpy stopped(cam.get(), &ObCamera::stopedRecVideo);
    cam->onRecordVideoClicked(true);
    ASSERT_TRUE(cam->isRecording());
    const int w = cam->header().biWidth, h = std::abs(cam->header().biHeight);
    std::vector<uchar> frame(((static_cast<size_t>(w) * 24 + 31) / 32) * 4 * static_cast<size_t>(h));
    unsigned v = 99;
    for (int i = 0; i < 12; ++i) {
        for (auto& b : frame) b = static_cast<uchar>((v = v * 1103515245u + 12345u) >> 24);
        cam->doImageRecord(frame.data(), w, h);
    }
    int ticks = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] { ++ticks; });
    beat.start(0);
    cam->closeDevice();
    const int atReturn = ticks;
    EXPECT_TRUE(cam->isRecordFinishing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopped.count() == 1; }, testsupport::waitMs(120000)))
        << "the file was not finished";
    EXPECT_GT(ticks - atReturn, 0) << "the window handled no event while the file was finished";
    EXPECT_EQ(stopped.at(0).at(0).toInt(), 0);
    EXPECT_GT(QFileInfo(stopped.at(0).at(1).toString()).size(), 0);
}

TEST_F(Fixture, TriggerWatchdogWithoutCounting) {
    open(bitOf(19) | bitOf(21)); // software trigger, no trigger counting
    cam->onCaptureModeChanged(false);
    EXPECT_TRUE(sdk.called("_put_Option(h,11,1)"));
    EXPECT_TRUE(sdk.called("_put_Option(h,17,0)"));
    cam->onTriggerTimeChanged(200000);
    sdk.clearCalls();
    cam->onEventTrigger(TRIGGER_SEQUENCE);
    EXPECT_NE(cam->triggerTimerId(), 0);
    EXPECT_EQ(sdk.callsOf("_Trigger(h,1)").size(), 1u);
    // Ticks at 700 and 1400 ms; the next would come at 2100.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sdk.callsOf("_Trigger(h,1)").size() >= 3; },
                                testsupport::waitMs(30000)));
    EXPECT_EQ(sdk.callsOf("_Trigger(h,1)").size(), 3u);
    EventLog log(cam.get());
    sdk.status["_Trigger"] = ZECAM_E_FAIL;
    ASSERT_TRUE(QTest::qWaitFor([&] { return cam->triggerTimerId() == 0; }, testsupport::waitMs(30000)));
    EXPECT_TRUE(log.has(EVT_TRIGGER_DONE, 0));
}

TEST_F(Fixture, IoSettingsInTheirOrder) {
    open(bitOf(20), 3, 3, 2);
    IOParam p;
    for (int i = 0; i < 16; ++i) p.p[i] = i + 10;
    p.p[0] = 1;
    sdk.clearCalls();
    cam->setIOControl(p);
    const std::vector<std::string> expected = {
        "_IoControl(h,1,4,1,null)",   "_IoControl(h,1,8,13,null)",  "_IoControl(h,1,10,14,null)",
        "_IoControl(h,0,38,21,null)", "_IoControl(h,1,12,15,null)", "_IoControl(h,1,20,23,null)",
        "_IoControl(h,0,22,24,null)", "_IoControl(h,1,32,18,null)", "_IoControl(h,0,40,22,null)",
        "_IoControl(h,0,34,19,null)", "_IoControl(h,0,36,20,null)", "_IoControl(h,0,16,17,null)",
        "_IoControl(h,1,30,25,null)"};
    EXPECT_EQ(sdk.callsOf("_IoControl"), expected);
}

} // namespace

namespace {

// A frame with an 8-bit and a 16-bit image, every byte id.
FakeFrame deepFrame(unsigned id, int w, int h) {
    FakeFrame f = rgbFrame(id, w, h);
    f.rgb16.assign(frameStride(w, 48) * static_cast<size_t>(h), static_cast<uchar>(id));
    return f;
}

// Every way the USB camera's stream stops or changes under a capture: the change, the way back to the
// settings before it (where there is one), and the frame size while the change holds.
struct StreamChange {
    const char* name;
    std::function<void(ObUCamera&, FakeSdk&)> change;
    std::function<void(ObUCamera&, FakeSdk&)> back;
    QSize size;
};
const StreamChange kStreamChanges[] = {
    {"resolution",
     [](ObUCamera& c, FakeSdk& s) {
         s.width = 320;
         s.height = 240;
         c.onCurPreviewResIndexChanged(1);
     },
     [](ObUCamera& c, FakeSdk& s) {
         s.width = 640;
         s.height = 480;
         c.onCurPreviewResIndexChanged(0);
     },
     {320, 240}},
    {"binning",
     [](ObUCamera& c, FakeSdk& s) {
         s.width = 320;
         s.height = 240;
         c.onHBinningChanged(1, 0);
     },
     [](ObUCamera& c, FakeSdk& s) {
         s.width = 640;
         s.height = 480;
         c.onHBinningChanged(0, 0);
     },
     {320, 240}},
    {"bit depth",
     [](ObUCamera& c, FakeSdk&) { c.onBitdepthClicked(1, true); },
     [](ObUCamera& c, FakeSdk&) { c.onBitdepthClicked(0, true); },
     {640, 480}},
    {"pixel format",
     [](ObUCamera& c, FakeSdk&) { c.onSetPixelFormat(1); },
     [](ObUCamera& c, FakeSdk&) { c.onSetPixelFormat(0); },
     {640, 480}},
    {"capture format",
     [](ObUCamera& c, FakeSdk&) { c.onCurFormatIndexChanged(1); },
     [](ObUCamera& c, FakeSdk&) { c.onCurFormatIndexChanged(0); },
     {640, 480}},
    // The camera takes the other mode (put_Mode answers 0): the size stays, the picture need not.
    {"bin or skip",
     [](ObUCamera& c, FakeSdk&) { c.onSubsampleClicked(1, true); },
     [](ObUCamera& c, FakeSdk&) { c.onSubsampleClicked(0, true); },
     {640, 480}},
    {"stop", [](ObUCamera& c, FakeSdk&) { c.closeDevice(); }, nullptr, {}},
    {"job start",
     [](ObUCamera& c, FakeSdk&) { c.doProcess(ADV_EDF); },
     [](ObUCamera& c, FakeSdk&) { c.doProcess(ADV_EDF); },
     {640, 480}},
};

struct CaptureFixture : Fixture {
    void SetUp() override {
        Fixture::SetUp();
        sdk.binValues = {"1x1", "2x2"};
        sdk.binMethods = {"sum"};
        sdk.pixelFormats = {ZECAM_PIXELFORMAT_RAW8, ZECAM_PIXELFORMAT_RAW10,
                            ZECAM_PIXELFORMAT_RAW12}; // not the depth switch
        host.allowJobs = true;
        view.setInitSize(640, 480, QImage::Format_RGB888);
        host.view = &view;
    }
    void TearDown() override {
        cam.reset();
        QThreadPool::globalInstance()->waitForDone(); // a job ended off the GUI thread
    }
    // A fresh camera streaming 640 x 480 at the settings' defaults.
    void reopen(uint64_t flags = 0) {
        cam.reset();
        appSettings().clear();
        sdk.width = 640;
        sdk.height = 480;
        open(flags);
    }
    void frame(QSize size) {
        sdk.queueFrame(deepFrame(++id, size.width(), size.height()));
        event(EvtImage);
    }
    ObVideoView view;
    unsigned id = 0;
};

} // namespace

// A Snap or Quick Save that waits for a picture when the stream stops, restarts, changes its size,
// depth, format or bin/skip mode, or a job takes the frames, fails then, told once; no later picture takes it
// (the frames after the change, those after going back to the settings before it, or the still asked of the
// library for it), and no file is written. Captures at the live resolution and at a still resolution of their
// own.
TEST_F(CaptureFixture, AWaitingCaptureFailsToldAtEveryChangeOfTheStream) {
    const struct {
        const char* name;
        bool quickSave;
        bool stillRes;
    } captures[] = {{"snap", false, false},
                    {"quick save", true, false},
                    {"snap at a still resolution", false, true},
                    {"quick save at a still resolution", true, true}};
    for (const auto& c : captures) {
        for (const StreamChange& s : kStreamChanges) {
            SCOPED_TRACE(std::string(c.name) + " / " + s.name);
            reopen();
            if (c.stillRes) cam->onCurSnapResIndexChanged(1);
            host.imageName = QString::fromUtf8(c.name) + QLatin1Char(' ') + QString::fromUtf8(s.name) +
                             QStringLiteral(".png");
            const QString file = host.dir.filePath(host.imageName);
            QSignalSpy captured(cam.get(), &ObCamera::imageCaptured);
            QSignalSpy saved(cam.get(), &ObCamera::saveDone);
            EventLog log(cam.get());
            auto failures = [&] {
                return std::count(log.events.begin(), log.events.end(),
                                  std::make_pair(int(EVT_ERROR), kErrorCapture));
            };
            sdk.snapTags.clear();
            c.quickSave ? cam->enableQuickSave(true) : cam->onCaptureImageClicked(true);
            EXPECT_EQ(failures(), 0);
            s.change(*cam, sdk);
            EXPECT_EQ(failures(), 1) << "the waiting capture was lost without a word";
            if (cam->isOpen()) {
                frame(s.size);
                if (!sdk.snapTags.empty()) {
                    // The still asked before the change comes after it: given back unseen.
                    FakeFrame still = deepFrame(++id, 320, 240);
                    still.tag = sdk.snapTags.back();
                    sdk.queueFrame(still, true);
                    event(EvtStillImage);
                    EXPECT_EQ(sdk.lent.count(id), 0u) << "the late still was kept";
                }
                s.back(*cam, sdk);
                frame(QSize(640, 480));
                frame(QSize(640, 480));
            }
            EXPECT_EQ(captured.count() + saved.count(), 0) << "a failed capture was taken by a later picture";
            EXPECT_FALSE(QFile::exists(file));
            EXPECT_EQ(failures(), 1);
        }
    }
}

// A click on the bin/skip mode in force (the camera answers that nothing changed) leaves the stream as it
// was: the waiting Snap or Quick Save is taken by the next frame, and nothing is told.
TEST_F(CaptureFixture, TheBinSkipModeInForceKeepsAWaitingCapture) {
    for (const bool quickSave : {false, true}) {
        SCOPED_TRACE(quickSave ? "quick save" : "snap");
        reopen();
        sdk.status["_put_Mode"] = ZECAM_S_FALSE;
        host.imageName = QStringLiteral("kept.png");
        QSignalSpy captured(cam.get(), &ObCamera::imageCaptured);
        QSignalSpy saved(cam.get(), &ObCamera::saveDone);
        EventLog log(cam.get());
        quickSave ? cam->enableQuickSave(true) : cam->onCaptureImageClicked(true);
        cam->onSubsampleClicked(0, true);
        EXPECT_TRUE(sdk.called("_put_Mode(h,0)"));
        EXPECT_FALSE(log.has(EVT_ERROR, kErrorCapture));
        frame(QSize(640, 480));
        EXPECT_EQ(captured.count() + saved.count(), 1) << "the capture was not taken";
        sdk.status.erase("_put_Mode");
    }
}

// A Quick Save at a still resolution of its own writes the still's file and opens no Snap tab; a Snap
// asked while a job takes the frames fails at once, told, and opens no tab when the job stops.
TEST_F(CaptureFixture, OnlyASnapOpensATabAndNoneIsTakenWhileAJobRuns) {
    reopen();
    cam->onCurSnapResIndexChanged(1);
    QSignalSpy captured(cam.get(), &ObCamera::imageCaptured);
    QSignalSpy saved(cam.get(), &ObCamera::saveDone);
    EventLog log(cam.get());
    cam->enableQuickSave(true);
    FakeFrame still = deepFrame(++id, 320, 240);
    still.tag = sdk.snapTags.back();
    sdk.queueFrame(still, true);
    event(EvtStillImage);
    EXPECT_EQ(saved.count(), 1);
    EXPECT_EQ(captured.count(), 0) << "a Quick Save opened a Snap tab";

    for (const bool stillRes : {false, true}) {
        SCOPED_TRACE(stillRes ? "still resolution" : "live resolution");
        reopen();
        if (stillRes) cam->onCurSnapResIndexChanged(1);
        QSignalSpy taken(cam.get(), &ObCamera::imageCaptured);
        EventLog told(cam.get());
        cam->doProcess(ADV_EDF);
        ASSERT_TRUE(cam->isProcessing());
        sdk.snapTags.clear();
        cam->onCaptureImageClicked(true);
        EXPECT_TRUE(told.has(EVT_ERROR, kErrorCapture)) << "a Snap during a job waited silently";
        EXPECT_TRUE(sdk.snapTags.empty());
        frame(QSize(640, 480));
        cam->doProcess(ADV_EDF); // the job stops
        frame(QSize(640, 480));
        EXPECT_EQ(taken.count(), 0) << "the Snap's tab opened when the job stopped";
    }
}

// In trigger mode a Snap or Quick Save takes the frame held at once, built at that frame's own size.
// After a restart or a change of format no frame of the stream as it now stands is held: the capture
// fails, told, and makes no picture of the old frame read at the new size; the next triggered frame is
// taken at its own size. A job's start leaves the held frame to the capture.
TEST_F(CaptureFixture, ATriggeredCaptureTakesAFrameOfTheStreamAsItStandsAtItsOwnSize) {
    for (const bool quickSave : {false, true}) {
        for (const StreamChange& s : kStreamChanges) {
            if (!s.back) continue; // a closed camera takes nothing
            SCOPED_TRACE(std::string(quickSave ? "quick save / " : "snap / ") + s.name);
            reopen(ZECAM_MODEL_TRIGGER_SOFT);
            cam->onCaptureModeChanged(false);
            frame(QSize(640, 480));
            const bool job = std::string(s.name) == "job start";
            QSignalSpy captured(cam.get(), &ObCamera::imageCaptured);
            QSignalSpy saved(cam.get(), &ObCamera::saveDone);
            EventLog log(cam.get());
            s.change(*cam, sdk);
            auto take = [&] { quickSave ? cam->enableQuickSave(true) : cam->onCaptureImageClicked(true); };
            take();
            EXPECT_EQ(captured.count() + saved.count(), job ? 1 : 0) << "the old frame was taken";
            EXPECT_EQ(log.has(EVT_ERROR, kErrorCapture), !job) << "the capture failed without a word";
            if (job) cam->doProcess(ADV_EDF);
            frame(s.size);
            take();
            const int want = job ? 2 : 1;
            EXPECT_EQ(captured.count() + saved.count(), want);
            if (captured.count() + saved.count() != want) continue;
            if (!quickSave)
                EXPECT_EQ(captured.last().at(0).value<QImage>().size(), s.size);
            else
                EXPECT_EQ(QImage(saved.last().at(0).toString()).size(), s.size);
        }
    }
}

// A time-lapse image is built at its frame's own size. A tick after a restart or a change of format,
// before a frame of the stream as it now stands has come, takes nothing and leaves the run going; the
// next frame is taken at its own size. A job's start leaves the time-lapse as it was.
TEST_F(CaptureFixture, ATimeLapseTakesEachImageAtItsFramesOwnSize) {
    host.interval = 1000.0; // the timer never fires here: the test makes the ticks
    for (const StreamChange& s : kStreamChanges) {
        SCOPED_TRACE(s.name);
        reopen();
        cam->enableAutoCapture(true);
        frame(QSize(640, 480));
        QSignalSpy taken(cam.get(), &ObCamera::imageAutoCaptured);
        s.change(*cam, sdk);
        const bool job = std::string(s.name) == "job start";
        cam->doImageAutoCap();
        EXPECT_EQ(taken.count(), job ? 1 : 0) << "a tick took the old frame, or ended the run";
        if (taken.count() != (job ? 1 : 0)) continue;
        if (job) {
            EXPECT_EQ(taken.last().at(0).value<QImage>().size(), QSize(640, 480));
        }
        if (!cam->isOpen()) continue;
        EXPECT_TRUE(cam->isAutoCapture());
        frame(s.size);
        cam->doImageAutoCap();
        EXPECT_EQ(taken.count(), job ? 2 : 1);
        if (taken.count() != (job ? 2 : 1)) continue;
        EXPECT_EQ(taken.last().at(0).value<QImage>().size(), s.size);
        cam->enableAutoCapture(false);
        if (job) cam->doProcess(ADV_EDF);
    }
}
