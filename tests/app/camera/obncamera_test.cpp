// The network camera class against the fake binding table, with the zenam entries that answer from a
// small camera state: descriptors and the rules read from them, reported parameter changes, the frame
// path, the timer-driven reconnection on a resolution change, and the rectangle arithmetic with sizes
// the camera reports as zero.
#include "camtestsupport.h"
#include "fakesdk.h"

#include "camera/obncamera.h"
#include "shell/core/buildconst.h"
#include "shell/core/maploader.h"
#include "shell/core/pixelops.h"
#include "tests/app/support/waitms.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

ZenamHandle const kNamHandle = reinterpret_cast<ZenamHandle>(static_cast<uintptr_t>(0x2000));

// What the fake camera answers.
struct NamState {
    int w = 640, h = 480;    // get_Size
    int cw = 1280, ch = 960; // get_CapSize
    std::map<unsigned, int> paras;
    std::vector<unsigned char> frame; // BGR rows padded to 4, pullW x pullH
    int pullW = 0, pullH = 0;
    int opens = 0;
    int32_t failReason = 0; // non-zero: the open fails with this reason
    std::vector<std::pair<unsigned, int>> puts;
};
NamState* g_nam = nullptr;

ZenamHandle nOpen(const OrbnamDevice*, int32_t* reason) {
    ++g_nam->opens;
    *reason = g_nam->failReason;
    return g_nam->failReason ? nullptr : kNamHandle;
}
int32_t nSize(ZenamHandle, int* w, int* h) {
    *w = g_nam->w;
    *h = g_nam->h;
    return 0;
}
int32_t nCapSize(ZenamHandle, int* w, int* h) {
    *w = g_nam->cw;
    *h = g_nam->ch;
    return 0;
}
int32_t nGet(ZenamHandle, unsigned id, int* v) {
    const auto it = g_nam->paras.find(id);
    if (it == g_nam->paras.end()) return ZENAM_E_NOTIMPL;
    *v = it->second;
    return 0;
}
int32_t nPut(ZenamHandle, unsigned id, int v) {
    g_nam->puts.emplace_back(id, v);
    return 0;
}
// Writes what fits the buffer made for get_Size and reports the size of the camera's picture.
int32_t nPull(ZenamHandle, void* buf, int, int* w, int* h) {
    const size_t room = frameStride(g_nam->w, 24) * static_cast<size_t>(g_nam->h);
    std::memcpy(buf, g_nam->frame.data(), std::min(room, g_nam->frame.size()));
    *w = g_nam->pullW;
    *h = g_nam->pullH;
    return 0;
}
int32_t nResolution(const OrbnamDevice*, OrbnamResolution* t) {
    t->width[0] = g_nam->w;
    t->height[0] = g_nam->h;
    return 1;
}

OrbnamDevice device(uint32_t caps, std::initializer_list<unsigned> available, int zoneMax = 0) {
    OrbnamDevice d;
    std::memset(&d, 0, sizeof d);
    std::strcpy(d.displayname, "NetCam");
    std::strcpy(d.id, "net:rtsp://10.0.0.9/a");
    d.caps = caps;
    for (OrbnamParaDesc& p : d.para) p.unavailable = 1;
    for (unsigned id : available) d.para[id - 1] = OrbnamParaDesc{0, 0, 100, 50};
    d.para[ZENAM_PARA_AF_ZONE - 1].max = zoneMax;
    return d;
}

class NCameraFixture : public ::testing::Test {
protected:
    void SetUp() override {
        g_nam = &nam;
        fake.table.zenam_OpenEx = &nOpen;
        fake.table.zenam_get_Size = &nSize;
        fake.table.zenam_get_CapSize = &nCapSize;
        fake.table.zenam_get_Para = &nGet;
        fake.table.zenam_put_Para = &nPut;
        fake.table.zenam_PullImage = &nPull;
        fake.table.zenam_get_Resolution = &nResolution;
    }
    void TearDown() override { g_nam = nullptr; }
    std::unique_ptr<ObNCamera> open(const OrbnamDevice& d) {
        auto cam = std::make_unique<ObNCamera>(d);
        EXPECT_EQ(cam->openDevice(), 0);
        nam.puts.clear();
        return cam;
    }
    bool put(unsigned id, int v) const {
        for (const auto& p : nam.puts)
            if (p.first == id && p.second == v) return true;
        return false;
    }

    FakeSdk fake;
    TestHost host;
    NamState nam;
};

TEST_F(NCameraFixture, MonochromeSupportFollowsCapabilitiesAndDescriptors) {
    const struct {
        uint32_t caps;
        std::initializer_list<unsigned> available;
        bool supported;
    } cases[] = {
        {ZENAM_CAP_MONO_GAINS, {ZENAM_PARA_WB_B}, true}, // 19 and 20 unavailable, 21 available
        {ZENAM_CAP_MONO_GAINS, {ZENAM_PARA_TEMP}, false},
        {ZENAM_CAP_MONO_AWB, {ZENAM_PARA_AWB}, true},
        {ZENAM_CAP_MONO_AWB, {ZENAM_PARA_TEMP}, false},
        {0, {ZENAM_PARA_TINT}, true},
        {0, {ZENAM_PARA_HFLIP}, false},
    };
    for (const auto& c : cases) {
        auto cam = open(device(c.caps, c.available));
        EXPECT_EQ(cam->param()[PARAM_MONO].flag != 0, c.supported) << c.caps;
        EXPECT_EQ(cam->isWBSupp(), c.supported);
    }
}

TEST_F(NCameraFixture, RecordsComeFromTheDescriptorsAndTheCamera) {
    nam.paras = {{ZENAM_PARA_BRIGHTNESS, 7}, {ZENAM_PARA_RESOLUTION, 0}, {ZENAM_PARA_HFLIP2, 1}};
    auto cam = open(device(0, {ZENAM_PARA_BRIGHTNESS, ZENAM_PARA_AE, ZENAM_PARA_AF_MODE, ZENAM_PARA_AF_ZONE},
                           (3 << 16) | 4));
    const CameraParam& p = cam->param();
    EXPECT_EQ(p[PARAM_BRIGHTNESS].val, 7); // the camera's value, not the default
    EXPECT_EQ(cam->refParam()[PARAM_BRIGHTNESS].val, 50);
    EXPECT_TRUE(p[PARAM_BRIGHTNESS].flag);
    EXPECT_FALSE(p[PARAM_EXP_TIME].flag);
    EXPECT_EQ(p[PARAM_AUTO_EXP].val, 1);
    EXPECT_TRUE(p[PARAM_BPS].flag);   // goes with the focus mode
    EXPECT_EQ(p[PARAM_HFLIP].val, 1); // read through 130: descriptor 37 is unavailable
    EXPECT_EQ(cam->afCols(), 4);
    EXPECT_EQ(cam->afRows(), 3);
    ASSERT_EQ(cam->resList().size(), 1);
    EXPECT_EQ(cam->resList().first(), QSize(640, 480));
}

TEST_F(NCameraFixture, ReportedChangesAreIgnoredWhileASliderIsHeld) {
    nam.paras = {{ZENAM_PARA_GAIN, 180}};
    auto cam = open(device(0, {ZENAM_PARA_GAIN}));
    EventLog log(cam.get());
    cam->onSliderPressed();
    cam->onEventCome(ZENAM_EVENT_PARA, ZENAM_PARA_GAIN);
    EXPECT_TRUE(log.events.empty());
    cam->onSliderReleased();
    cam->onEventCome(ZENAM_EVENT_PARA, ZENAM_PARA_GAIN);
    EXPECT_TRUE(log.has(EVT_AE_GAIN, 180));
}

// The reconnection waits on a timer: the slot returns at once with the camera closed, and the timer
// opens it again.
TEST_F(NCameraFixture, ResolutionReportReconnectsFromATimerEvenForTheSameIndex) {
    nam.paras = {{ZENAM_PARA_RESOLUTION, 0}, {ZENAM_PARA_MONO, 0}};
    auto cam = open(device(0, {ZENAM_PARA_RESOLUTION}));
    EventLog log(cam.get());
    cam->onCurPreviewResIndexChanged(0); // the index in use: nothing to do
    EXPECT_TRUE(cam->isOpen());
    EXPECT_FALSE(cam->reopenPending());

    nam.w = 320;
    nam.h = 240;
    cam->onEventCome(ZENAM_EVENT_PARA, ZENAM_PARA_RESOLUTION);
    EXPECT_FALSE(cam->isOpen());
    EXPECT_TRUE(cam->reopenPending());
    EXPECT_EQ(nam.opens, 1);
    cam->onEventCome(ZENAM_EVENT_IMAGE, 0); // nothing to pull while closed
    QTRY_VERIFY_WITH_TIMEOUT(cam->isOpen(), testsupport::waitMs(ObNCamera::kReopenDelayMs + 30000));
    EXPECT_EQ(nam.opens, 2);
    EXPECT_EQ(cam->frameBytes(), frameStride(320, 24) * 240u);
    EXPECT_TRUE(log.has(EVT_PREVIEW_RES, 0));
    EXPECT_TRUE(put(ZENAM_PARA_MONO, 0));

    // Closing while the reconnection waits cancels it.
    cam->onEventCome(ZENAM_EVENT_PARA, ZENAM_PARA_RESOLUTION);
    cam->closeDevice();
    EXPECT_FALSE(cam->reopenPending());
}

// While a job runs (depth of field, stitching, a recording) the Live size box asks nothing of the camera:
// the connection stays, the box is put back and the user is told. A size the camera changes by itself
// cannot be refused: it ends a stitching or depth-of-field job, told as well.
TEST_F(NCameraFixture, SizeChangesDuringAJob) {
    host.allowJobs = true;
    auto text = [](const char* key) { return g_ml ? g_ml->value(key) : QString::fromLatin1(key); };
    enum Job { Edf, Stitch, Record };
    for (Job job : {Edf, Stitch, Record}) {
        SCOPED_TRACE(int(job));
        nam.paras = {{ZENAM_PARA_RESOLUTION, 0}};
        host.errors.clear();
        auto cam = open(device(0, {ZENAM_PARA_RESOLUTION}));
        auto running = [&] { return job == Record ? cam->isRecording() : cam->isProcessing(); };
        if (job == Record)
            cam->onRecordVideoClicked(true);
        else
            cam->doProcess(job == Edf ? ADV_EDF : ADV_STITCH);
        ASSERT_TRUE(running());
        EventLog log(cam.get());
        cam->onCurPreviewResIndexChanged(1);
        EXPECT_FALSE(put(ZENAM_PARA_RESOLUTION, 1)) << "the size changed";
        EXPECT_TRUE(cam->isOpen());
        EXPECT_FALSE(cam->reopenPending());
        EXPECT_TRUE(log.has(EVT_SIZE_KEPT, 0));
        EXPECT_TRUE(QTest::qWaitFor([&] { return host.errors.contains(text("ids_jobsize")); },
                                    testsupport::waitMs(30000)));
        EXPECT_TRUE(running());
        if (job == Record) {
            cam->closeDevice();
            continue;
        }
        host.errors.clear();
        nam.paras[ZENAM_PARA_RESOLUTION] = 1;
        cam->onEventCome(ZENAM_EVENT_PARA, ZENAM_PARA_RESOLUTION);
        EXPECT_FALSE(cam->isProcessing()) << "the job went on at another size";
        EXPECT_TRUE(host.errors.contains(text("ids_jobresized"))) << host.errors.join('|').toStdString();
        cam->closeDevice();
    }
    QThreadPool::globalInstance()->waitForDone();
}

TEST_F(NCameraFixture, FramesAreSwappedToRgbAndCheckedAgainstTheBuffer) {
    nam.w = 3; // odd: rows of 9 bytes padded to 12
    nam.h = 2;
    auto cam = open(device(0, {}));
    std::vector<unsigned char> shown;
    int shownW = 0;
    QObject::connect(cam.get(), &ObCamera::liveFrame, [&](void* d, int w, int h) {
        shownW = w;
        shown.assign(static_cast<unsigned char*>(d), static_cast<unsigned char*>(d) + frameStride(w, 24) * h);
    });
    nam.frame = {1,  2,  3,  4,  5,  6,  7,  8,  9,  0xAA, 0xAA, 0xAA,
                 11, 12, 13, 14, 15, 16, 17, 18, 19, 0xBB, 0xBB, 0xBB};
    nam.pullW = 3;
    nam.pullH = 2;
    cam->onEventCome(ZENAM_EVENT_IMAGE, 0);
    const std::vector<unsigned char> rgb = {3,  2,  1,  6,  5,  4,  9,  8,  7,  0xAA, 0xAA, 0xAA,
                                            13, 12, 11, 16, 15, 14, 19, 18, 17, 0xBB, 0xBB, 0xBB};
    EXPECT_EQ(shown, rgb);

    // A frame reported larger than the buffer made at open is not used.
    shown.clear();
    nam.pullW = 5;
    cam->onEventCome(ZENAM_EVENT_IMAGE, 0);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(shownW, 3);
}

TEST_F(NCameraFixture, FocusZoneCountsMirroredRowsFromTheFarSide) {
    nam.paras = {{ZENAM_PARA_AF_MODE, 1}, {ZENAM_PARA_AF_ZONE, 0}};
    auto cam = open(device(0, {ZENAM_PARA_AF_MODE, ZENAM_PARA_AF_ZONE, ZENAM_PARA_VFLIP}, (3 << 16) | 4));
    cam->onVFlipClicked(true);
    nam.puts.clear();
    // 640 x 480 in 4 x 3 cells of 160 x 160: row 0, column 1.
    cam->onAfRectChanged(QPointF(200, 10));
    EXPECT_TRUE(put(ZENAM_PARA_AF_ZONE, 9));
    EXPECT_EQ(cam->getAfRect(), QRect(160, 0, 160, 160));
    // The bottom-right corner picks the last cell (mirrored row 0).
    cam->onAfRectChanged(QPointF(640, 480));
    EXPECT_TRUE(put(ZENAM_PARA_AF_ZONE, 3));
}

// Sizes the camera reports as zero leave the rectangles alone instead of dividing by them.
TEST_F(NCameraFixture, ZeroSizesAreNeverDividedBy) {
    nam.paras = {{ZENAM_PARA_WBROI_X, 10}, {ZENAM_PARA_WBROI_Y, 10}, {ZENAM_PARA_WBROI_W, 50},
                 {ZENAM_PARA_WBROI_H, 50}, {ZENAM_PARA_AF_MODE, 1},  {ZENAM_PARA_AF_ZONE, 0}};
    auto cam = open(device(ZENAM_CAP_WBROI, {ZENAM_PARA_AF_MODE, ZENAM_PARA_AF_ZONE}, (3 << 16) | 4));
    const QRect rect(100, 100, 200, 100);
    nam.cw = 0;
    nam.ch = 0;
    cam->onAuxRectChanged(rect, AUX_WB);
    EXPECT_TRUE(nam.puts.empty());
    cam->reCalAuxRect();
    QRect bb, ae, wb;
    cam->getRects(bb, ae, wb);
    EXPECT_EQ(wb, rect);

    nam.cw = 1280;
    nam.ch = 960;
    nam.w = 0;
    nam.h = 0;
    cam->onAuxRectChanged(rect, AUX_WB);
    cam->onAfRectChanged(QPointF(0, 0));
    cam->reCalAuxRect();
    EXPECT_TRUE(nam.puts.empty());
    EXPECT_TRUE(cam->getAfRect().isNull());

    // With sizes: scaled to the capture size (twice the frame size here).
    nam.w = 640;
    nam.h = 480;
    cam->onAuxRectChanged(rect, AUX_WB);
    EXPECT_TRUE(put(ZENAM_PARA_WBROI_X, 200));
    EXPECT_TRUE(put(ZENAM_PARA_WBROI_W, 400));
}

TEST_F(NCameraFixture, TemperatureWithAutomaticWhiteBalanceStaysInTheRecord) {
    nam.paras = {{ZENAM_PARA_AWB, 1}};
    auto cam = open(device(0, {ZENAM_PARA_AWB, ZENAM_PARA_TEMP}));
    EventLog log(cam.get());
    cam->onWBTempValueChanged(5000);
    EXPECT_TRUE(nam.puts.empty());
    EXPECT_EQ(cam->param()[PARAM_WB_TEMP].val, 5000);
    EXPECT_TRUE(log.has(EVT_WB_TEMP, 5000));
}

TEST_F(NCameraFixture, RecordingIsTheCamerasOwn) {
    auto cam = open(device(0, {}));
    QSignalSpy started(cam.get(), &ObCamera::startedRecVideo);
    QSignalSpy stopped(cam.get(), &ObCamera::stopedRecVideo);
    cam->onRecordVideoClicked(true);
    EXPECT_EQ(started.count(), 1);
    EXPECT_TRUE(
        fake.called("_Record(p,\"" + host.dir.filePath(QStringLiteral("clip.mp4")).toStdString() + "\")"));
    cam->closeDevice();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopped.count() == 1; }, testsupport::waitMs(30000)))
        << "the file was not finished";
    EXPECT_TRUE(fake.called("_Record(p,null)"));
    QThreadPool::globalInstance()->waitForDone(); // the session's close follows the file's

    // A file the camera cannot write starts nothing.
    fake.status["_Record"] = ZENAM_E_FAIL;
    ASSERT_EQ(cam->openDevice(), 0);
    cam->onRecordVideoClicked(true);
    EXPECT_EQ(started.count(), 1);
    EXPECT_FALSE(cam->isRecording());
}

// Starting a recording opens its file through the session, which takes long: the window goes on
// meanwhile (see LoopTurns), and the library's word that the file is being written, come meanwhile, is
// told once the start is back. A camera closed or deleted meanwhile ends the file the call began, then
// closes the session.
TEST_F(NCameraFixture, RecordingStartLeavesTheWindowAnswering) {
    LoopTurns turns;
    const QString waitKey = g_ml ? g_ml->value("ids_recwaitkey") : QStringLiteral("ids_recwaitkey");
    auto cam = open(device(0, {}));
    std::atomic<bool> answered{false};
    fake.duringRecord = [&] {
        answered = turns.answeredMeanwhile();
        QMetaObject::invokeMethod(
            cam.get(), [&] { cam->onEventCome(ZENAM_EVENT_RECORD, ZENAM_RECORD_WRITING); },
            Qt::QueuedConnection);
        turns.answeredMeanwhile(); // the word is handled meanwhile
    };
    QSignalSpy started(cam.get(), &ObCamera::startedRecVideo);
    cam->onRecordVideoClicked(true);
    EXPECT_TRUE(answered) << "the window waited for the recording's file to open";
    ASSERT_TRUE(cam->isRecording());
    EXPECT_EQ(started.count(), 1);
    EXPECT_FALSE(cam->recordInfo().contains(waitKey)) << "the word that the file is written was lost";
    cam->closeDevice();
    QThreadPool::globalInstance()->waitForDone();

    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted" : "closed");
        cam = open(device(0, {}));
        fake.clearCalls();
        fake.duringRecord = [&] {
            QMetaObject::invokeMethod(
                cam.get(),
                [&] {
                    if (deleted)
                        cam.reset();
                    else
                        cam->closeDevice();
                },
                Qt::QueuedConnection);
            turns.answeredMeanwhile();
        };
        QSignalSpy begun(cam.get(), &ObCamera::startedRecVideo);
        cam->onRecordVideoClicked(true);
        EXPECT_EQ(cam == nullptr, deleted);
        QThreadPool::globalInstance()->waitForDone();
        const std::vector<std::string> ends = fake.callsOf("_Record(p,null)");
        const std::vector<std::string> closes = fake.callsOf("_Close");
        EXPECT_EQ(ends.size(), 1u) << "the file the call began was not ended";
        EXPECT_EQ(closes.size(), 1u) << "the session was not closed once";
        const auto at = [&](const std::string& line) {
            return std::find(fake.calls.begin(), fake.calls.end(), line) - fake.calls.begin();
        };
        if (!ends.empty() && !closes.empty()) {
            EXPECT_LT(at(ends.front()), at(closes.front())) << "the session closed before the file ended";
        }
        if (cam) {
            EXPECT_FALSE(cam->isOpen());
            EXPECT_FALSE(cam->isRecording());
            EXPECT_EQ(begun.count(), 0);
        }
    }
    fake.duringRecord = nullptr;
}

// Each reason the library gives becomes its own error: of the open (openError) or of the stream (the
// error event); a cancelled open tells nothing, a reason without a text of its own the general one.
TEST_F(NCameraFixture, FailureReasonsBecomeTheirOwnErrors) {
    const struct {
        int32_t reason;
        int openError;
        int streamError;
    } cases[] = {
        {ZENAM_REASON_AUTH, kErrorNetAuth, kErrorNetAuth},
        {ZENAM_REASON_NOTFOUND, kErrorNetNotFound, kErrorNetNotFound},
        {ZENAM_REASON_REFUSED, kErrorNetRefused, kErrorNetRefused},
        {ZENAM_REASON_NOSTREAM, kErrorNetNoStream, kErrorNetNoStream},
        {ZENAM_REASON_TIMEOUT, kErrorNetTimeout, kErrorNetStalled},
        {ZENAM_REASON_LOST, kErrorNetLost, kErrorNetLost},
        {ZENAM_REASON_NOHOST, kErrorNetNoHost, kErrorNetNoHost},
        {ZENAM_REASON_SERVER, kErrorNetServer, kErrorNetServer},
        {ZENAM_REASON_ADDRESS, kErrorNetAddress, kErrorNetAddress},
        {ZENAM_REASON_CANCELLED, -1, -1},
        {ZENAM_REASON_FAILED, 1, 3},
    };
    for (const auto& c : cases) {
        nam.failReason = c.reason;
        ObNCamera failing(device(0, {}));
        EXPECT_EQ(failing.openDevice(), 1) << c.reason;
        EXPECT_FALSE(failing.isOpen());
        EXPECT_EQ(failing.openError(), c.openError) << c.reason;

        nam.failReason = 0;
        auto cam = open(device(0, {}));
        EventLog log(cam.get());
        cam->onEventCome(ZENAM_EVENT_ERROR, static_cast<unsigned>(c.reason));
        EXPECT_TRUE(log.has(EVT_ERROR, c.streamError)) << c.reason;
    }
}

// The stream's end (the library's error event, a stall among them) fails the Snap or Quick Save waiting
// for a picture, told after the error; no later picture takes it. Nothing waiting, nothing more is told.
TEST_F(NCameraFixture, AStreamThatEndsFailsTheCaptureWaitingForAPicture) {
    const struct {
        const char* name;
        bool snap, quickSave;
    } cases[] = {{"snap", true, false}, {"quick save", false, true}, {"nothing waits", false, false}};
    ObVideoView view;
    view.setInitSize(4, 2, QImage::Format_RGB888);
    host.view = &view;
    nam.w = nam.pullW = 4;
    nam.h = nam.pullH = 2;
    nam.frame.assign(frameStride(4, 24) * 2, 7);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.imageName = QString::fromUtf8(c.name) + QStringLiteral(".png");
        auto cam = open(device(0, {}));
        QSignalSpy captured(cam.get(), &ObCamera::imageCaptured);
        QSignalSpy saved(cam.get(), &ObCamera::saveDone);
        EventLog log(cam.get());
        if (c.snap) cam->onCaptureImageClicked(true);
        if (c.quickSave) cam->enableQuickSave(true);
        cam->onEventCome(ZENAM_EVENT_ERROR, ZENAM_REASON_TIMEOUT);
        const std::vector<std::pair<int, int>> told =
            c.snap || c.quickSave
                ? std::vector<std::pair<int, int>>{{EVT_ERROR, kErrorNetStalled}, {EVT_ERROR, kErrorCapture}}
                : std::vector<std::pair<int, int>>{{EVT_ERROR, kErrorNetStalled}};
        EXPECT_EQ(log.events, told);
        cam->onEventCome(ZENAM_EVENT_IMAGE, 0);
        EXPECT_EQ(captured.count() + saved.count(), 0) << "a failed capture taken by a later picture";
    }
}

// The network camera's stream changes under a capture: a new picture size (the connection is made
// again), a stop, a job that takes the frames. The way back, where there is one, and the frame size
// while the change holds.
struct NetChange {
    const char* name;
    std::function<void(ObNCamera&, NamState&)> change;
    std::function<void(ObNCamera&)> back;
    QSize size;
};
const NetChange kNetChanges[] = {
    {"resolution",
     [](ObNCamera& c, NamState& n) {
         n.w = n.pullW = 320;
         n.h = n.pullH = 240;
         c.onCurPreviewResIndexChanged(1);
     },
     [](ObNCamera&) {},
     {320, 240}},
    {"stop", [](ObNCamera& c, NamState&) { c.closeDevice(); }, nullptr, {}},
    {"job start",
     [](ObNCamera& c, NamState&) { c.doProcess(ADV_EDF); },
     [](ObNCamera& c) { c.doProcess(ADV_EDF); },
     {640, 480}},
};

struct NCaptureFixture : NCameraFixture {
    void SetUp() override {
        NCameraFixture::SetUp();
        host.allowJobs = true;
        view.setInitSize(640, 480, QImage::Format_RGB888);
        host.view = &view;
    }
    void TearDown() override {
        QThreadPool::globalInstance()->waitForDone(); // a job ended off the GUI thread
        NCameraFixture::TearDown();
    }
    // A camera streaming 640 x 480, whose picture size the Live box may change.
    std::unique_ptr<ObNCamera> streaming() {
        nam.w = nam.pullW = 640;
        nam.h = nam.pullH = 480;
        nam.paras = {{ZENAM_PARA_RESOLUTION, 0}};
        nam.frame.assign(frameStride(640, 24) * 480, 7);
        return open(device(0, {ZENAM_PARA_RESOLUTION}));
    }
    // The change, and the connection made again when it closed it for a new size.
    void change(ObNCamera& cam, const NetChange& c) {
        c.change(cam, nam);
        if (cam.reopenPending()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return cam.isOpen(); },
                                        testsupport::waitMs(ObNCamera::kReopenDelayMs + 30000)));
        }
    }
    void frame(ObNCamera& cam, QSize size) {
        nam.pullW = size.width();
        nam.pullH = size.height();
        nam.frame.assign(frameStride(size.width(), 24) * static_cast<size_t>(size.height()), 9);
        cam.onEventCome(ZENAM_EVENT_IMAGE, 0);
    }
    ObVideoView view;
};

// A Snap or Quick Save waiting for a picture when the network camera's stream restarts in a new size,
// stops, or a job takes the frames fails then, told once, and no later picture takes it.
TEST_F(NCaptureFixture, AWaitingCaptureFailsToldAtEveryChangeOfTheStream) {
    for (const bool quickSave : {false, true}) {
        for (const NetChange& c : kNetChanges) {
            SCOPED_TRACE(std::string(quickSave ? "quick save / " : "snap / ") + c.name);
            host.imageName = QString::fromUtf8(c.name) + QStringLiteral(".png");
            const QString file = host.dir.filePath(host.imageName);
            auto cam = streaming();
            QSignalSpy captured(cam.get(), &ObCamera::imageCaptured);
            QSignalSpy saved(cam.get(), &ObCamera::saveDone);
            EventLog log(cam.get());
            auto failures = [&] {
                return std::count(log.events.begin(), log.events.end(),
                                  std::make_pair(int(EVT_ERROR), kErrorCapture));
            };
            quickSave ? cam->enableQuickSave(true) : cam->onCaptureImageClicked(true);
            change(*cam, c);
            EXPECT_EQ(failures(), 1) << "the waiting capture was lost without a word";
            if (cam->isOpen()) {
                frame(*cam, c.size);
                c.back(*cam);
                frame(*cam, c.size);
            }
            EXPECT_EQ(captured.count() + saved.count(), 0) << "a failed capture was taken by a later picture";
            EXPECT_FALSE(QFile::exists(file));
            EXPECT_EQ(failures(), 1);
            // Asked while a job takes the frames: it fails at once.
            if (cam->isOpen()) {
                cam->doProcess(ADV_EDF);
                quickSave ? cam->enableQuickSave(true) : cam->onCaptureImageClicked(true);
                EXPECT_EQ(failures(), 2) << "a capture during a job waited silently";
                cam->doProcess(ADV_EDF);
                frame(*cam, c.size);
                EXPECT_EQ(captured.count() + saved.count(), 0);
            }
            cam->closeDevice();
        }
    }
}

// A time-lapse image is built at the size of the frame pulled: a tick after the stream restarted, before
// its first frame, takes nothing and leaves the run going (never the new, empty buffer read at the new
// size); the next frame is taken at its own size.
TEST_F(NCaptureFixture, ATimeLapseTakesEachImageAtItsFramesOwnSize) {
    host.interval = 1000.0; // the timer never fires here: the test makes the ticks
    for (const NetChange& c : kNetChanges) {
        SCOPED_TRACE(c.name);
        auto cam = streaming();
        cam->enableAutoCapture(true);
        frame(*cam, QSize(640, 480));
        QSignalSpy taken(cam.get(), &ObCamera::imageAutoCaptured);
        change(*cam, c);
        const bool job = std::string(c.name) == "job start";
        cam->doImageAutoCap();
        EXPECT_EQ(taken.count(), job ? 1 : 0) << "a tick took a picture of no frame, or ended the run";
        if (!cam->isOpen() || taken.count() != (job ? 1 : 0)) continue;
        frame(*cam, c.size);
        cam->doImageAutoCap();
        EXPECT_EQ(taken.count(), job ? 2 : 1);
        if (taken.count() != (job ? 2 : 1)) continue;
        EXPECT_EQ(taken.last().at(0).value<QImage>().size(), c.size);
        cam->enableAutoCapture(false);
        if (job) cam->doProcess(ADV_EDF);
        cam->closeDevice();
    }
}

} // namespace
