// The stitching and depth-of-field drive of the camera base against the real libpictal, whose callbacks
// come from its worker threads: start and stop, the stage gating, the library's events, the growing
// depth-of-field result and frames pushed from another thread while the job ends.
#include "camtestsupport.h"
#include "fakesdk.h"

#include "camera/obdfc.h"
#include "camera/obncamera.h"
#include "camera/obucamera.h"
#include "shell/core/buildconst.h"
#include "shell/core/hpictalstitchwrapper.h"
#include "shell/core/maploader.h"
#include "tests/app/support/waitms.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <zenam.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

// The library's push and delete, seen from the test: while `holdPush` is set a push waits in the middle
// until the test lets it go, and every deleted handle is noted, so a test can end the job while a frame
// is being pushed and see whether the handle of that push was deleted under it.
namespace seam {
std::mutex lock;
std::condition_variable cv;
bool holdPush = false;
bool inPush = false;
bool release = false;
std::set<const void*> deleted;
bool deletedDuringPush = false;
const void* held = nullptr; // the handle of the push held
int pushes = 0;             // the pushes begun
} // namespace seam

extern "C" int pictal_stitch_pushback(PictalStitch* h, const void* data, int w, int hgt, int bits,
                                      int flags) {
    using Fn = int (*)(PictalStitch*, const void*, int, int, int, int);
    static const auto real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "pictal_stitch_pushback"));
    {
        std::unique_lock<std::mutex> g(seam::lock);
        ++seam::pushes;
        if (seam::holdPush) {
            seam::held = h;
            seam::inPush = true;
            seam::cv.notify_all();
            seam::cv.wait(g, [] { return seam::release; });
            seam::holdPush = false;
            if (seam::deleted.count(h)) {
                seam::deletedDuringPush = true;
                return -1; // the handle is gone: using it would touch freed memory
            }
        }
    }
    return real(h, data, w, hgt, bits, flags);
}

extern "C" void pictal_stitch_delete(PictalStitch* h) {
    using Fn = void (*)(PictalStitch*);
    static const auto real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "pictal_stitch_delete"));
    {
        std::lock_guard<std::mutex> g(seam::lock);
        seam::deleted.insert(h);
    }
    real(h);
}

// The threads that read a depth-of-field result.
namespace seam {
std::set<std::thread::id> readThreads;
} // namespace seam

extern "C" int pictal_edf_readdata(PictalEdf* h, void* out, int stride) {
    using Fn = int (*)(PictalEdf*, void*, int);
    static const auto real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "pictal_edf_readdata"));
    {
        std::lock_guard<std::mutex> g(seam::lock);
        seam::readThreads.insert(std::this_thread::get_id());
    }
    return real(h, out, stride);
}

namespace {

class ProcCamera : public ObCamera {
public:
    using ObCamera::m_edfBuf;
    using ObCamera::m_header;
    ProcCamera(int w, int h) {
        m_header.biWidth = w;
        m_header.biHeight = h;
    }
};

// The main window's part in a job, recorded.
class ProcessHost : public TestHost {
public:
    bool openProcessingTab(eAdvMode mode, int width, int height) override {
        opened.push_back({int(mode), width, height});
        if (!allowTab) return false;
        tabMode = mode;
        processing = true;
        return true;
    }
    void installStitchProcessor(std::shared_ptr<HPictalStitchWrapper> p) override {
        processor = std::move(p);
    }
    bool isProcessingView(eAdvMode mode) override { return processing && tabMode == mode; }
    void presentStitch(void*, int, int, int curW, int, int posX, int posY, int, float, int, int) override {
        stitched.push_back({posX, posY, curW});
    }
    void setStitchExpandHint(bool on) override { hints.push_back(on); }
    void presentEdfResult(void* data, int width, int height) override {
        const auto* p = static_cast<const unsigned char*>(data);
        lastResult.assign(p, p + ObDfc::rowPitch(width) * static_cast<std::size_t>(height));
        resultSize = QSize(width, height);
        ++results;
    }
    void endProcessing() override {
        ++ended;
        processing = false;
        processor.reset(); // the view lets its copy go when the job ends
    }
    void resetAdvStatus(bool enable) override { advResets.push_back(enable); }
    StitchParam stitchParam() override { return StitchParam{}; }
    bool isHaveXY() override { return xy; }
    void showError(const QString& text) override { errors << text; }

    struct Opened {
        int mode, w, h;
    };
    struct Stitched {
        int x, y, w;
    };
    bool allowTab = true;
    bool xy = false;
    bool processing = false;
    eAdvMode tabMode = ADV_STITCH;
    std::vector<Opened> opened;
    std::shared_ptr<HPictalStitchWrapper> processor;
    std::vector<Stitched> stitched;
    std::vector<bool> hints;
    std::vector<unsigned char> lastResult;
    QSize resultSize;
    int results = 0;
    int ended = 0;
    std::vector<bool> advResets;
    QStringList errors;
};

// Processes queued signals until the condition holds; false after the deadline.
template <typename F>
bool waitFor(F cond) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::waitMs(30000));
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A frame as the cameras push it: RGB24, rows padded to 4 bytes, a texture that registers.
std::vector<unsigned char> textured(int w, int h, int seed) {
    std::vector<unsigned char> f(ObDfc::rowPitch(w) * h);
    unsigned v = 12345u + seed;
    for (auto& b : f) b = static_cast<unsigned char>((v = v * 1103515245u + 12345u) >> 24);
    return f;
}

TEST(ObCameraProcess, StartTogglesAndStopResetsTheSwitches) {
    for (eAdvMode mode : {ADV_STITCH, ADV_EDF}) {
        SCOPED_TRACE(int(mode));
        ProcessHost host;
        ProcCamera cam(64, 48);
        EventLog log(&cam);
        cam.doProcess(mode);
        ASSERT_TRUE(cam.isProcessing());
        ASSERT_EQ(host.opened.size(), 1u);
        EXPECT_EQ(host.opened[0].w, 64);
        EXPECT_EQ(host.opened[0].h, 48);
        EXPECT_EQ(host.processor != nullptr, mode == ADV_STITCH);
        EXPECT_TRUE(log.has(EVT_AUTO_EXP, 0));
        EXPECT_FALSE(log.has(EVT_FFC_RESET, 0));

        cam.initDfc(3); // a dead-pixel corrector exists: it goes with the job
        cam.doProcess(mode);
        EXPECT_FALSE(cam.isProcessing());
        EXPECT_EQ(host.ended, 1);
        EXPECT_TRUE(log.has(EVT_DFC_RESET, 0));
        EXPECT_EQ(cam.dfc(), nullptr);
        EXPECT_TRUE(log.has(EVT_FFC_RESET, 0));
        EXPECT_TRUE(log.has(EVT_FPNC_RESET, 0));
        EXPECT_TRUE(host.errors.isEmpty());
    }
}

TEST(ObCameraProcess, NothingStartsWithoutATabOrASession) {
    struct Case {
        bool allowTab;
        int width;
    };
    // No view; a stitch session that cannot be made (no frame size).
    for (const Case c : {Case{false, 64}, Case{true, 0}}) {
        ProcessHost host;
        host.allowTab = c.allowTab;
        ProcCamera cam(c.width, 48);
        EventLog log(&cam);
        cam.doProcess(ADV_STITCH);
        EXPECT_FALSE(cam.isProcessing());
        EXPECT_EQ(host.processor, nullptr);
        EXPECT_FALSE(log.has(EVT_AUTO_EXP, 0));
        cam.doFrameProcess(textured(8, 8, 0).data(), 8, 8, 8); // no job: nothing happens
    }
}

// With a stage the first frame goes first and then one frame per reported move, placed by the sum of
// the moves since the first frame (libpictal takes offsets from the first frame); moves reported while
// a frame is awaited add up, none is lost, also before the first frame. Without a stage every frame
// goes.
TEST(ObCameraProcess, StageGatesOneFramePerPosition) {
    ProcessHost host;
    host.xy = true;
    ProcCamera cam(32, 24);
    cam.doProcess(ADV_STITCH);
    ASSERT_TRUE(cam.isProcessing());
    auto push = [&](int seed) { cam.doFrameProcess(textured(32, 24, seed).data(), 32, 24, 8); };
    cam.onPlatformPosChanged(7, 7); // before the first frame: the mosaic starts where the stage is
    push(1);
    ASSERT_TRUE(waitFor([&] { return host.stitched.size() == 1; }));
    push(2); // no new position: dropped
    cam.onPlatformPosChanged(20, 4);
    cam.onPlatformPosChanged(90, 90); // comes before a frame: added to the one that waits
    push(3);
    push(4); // dropped
    cam.onPlatformPosChanged(-8, 30);
    push(5);
    ASSERT_TRUE(waitFor([&] { return host.stitched.size() == 3; }));
    const auto& s = host.stitched;
    EXPECT_EQ(s[1].x - s[0].x, 110);
    EXPECT_EQ(s[1].y - s[0].y, 94);
    EXPECT_EQ(s[2].x - s[0].x, 102);
    EXPECT_EQ(s[2].y - s[0].y, 124);
    cam.stopProcess();
    EXPECT_EQ(host.stitched.size(), 3u) << "frames 2 and 4 were never pushed";

    ProcessHost noStage;
    ProcCamera free(32, 24);
    free.doProcess(ADV_STITCH);
    const auto f = textured(32, 24, 9);
    for (int i = 0; i < 3; ++i) {
        free.doFrameProcess(const_cast<unsigned char*>(f.data()), 32, 24, 8);
        ASSERT_TRUE(waitFor([&] { return noStage.stitched.size() == std::size_t(i + 1); }));
    }
}

TEST(ObCameraProcess, LibraryEventsAndANullImage) {
    struct Case {
        eAdvMode mode;
        int evt;
        const char* message; // null: no message, the job goes on
    };
    const Case cases[] = {
        {ADV_STITCH, 1, "ids_stitchfail"}, {ADV_STITCH, 2, "ids_stitchfail"}, {ADV_EDF, 1, "ids_errgeneric"},
        {ADV_EDF, 2, "ids_errgeneric"},    {ADV_STITCH, 3, nullptr},          {ADV_EDF, 3, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.evt);
        ProcessHost host;
        ProcCamera cam(32, 24);
        cam.doProcess(c.mode);
        ASSERT_TRUE(cam.isProcessing());
        if (c.mode == ADV_STITCH)
            cam.onDoStitchEvent(c.evt);
        else
            cam.onDoEdfEvent(c.evt);
        EXPECT_EQ(cam.isProcessing(), c.message == nullptr);
        if (c.message) {
            ASSERT_EQ(host.errors.size(), 1);
            EXPECT_EQ(host.errors[0], g_ml->value(c.message));
            EXPECT_EQ(host.advResets, std::vector<bool>{true});
        } else {
            EXPECT_TRUE(host.errors.isEmpty());
        }
    }
    // The canvas hint follows events 3 (on), 4 and 5 (off); a null stitched image ends the job quietly.
    ProcessHost host;
    ProcCamera cam(32, 24);
    cam.doProcess(ADV_STITCH);
    for (int evt : {3, 4, 3, 5, 6}) cam.onDoStitchEvent(evt);
    EXPECT_EQ(host.hints, (std::vector<bool>{true, false, true, false}));
    cam.onShowStitchImage(nullptr, 1, 1, 1, 1, 1, 1, 1, 0.f, 0, 0);
    EXPECT_FALSE(cam.isProcessing());
    EXPECT_TRUE(host.errors.isEmpty());
}

// A frame of another size than the fusion's (the camera's frame size changed) is refused by the library:
// the result fused so far stays, and a later frame of the fusion's size is fused into it.
TEST(ObCameraProcess, DepthOfFieldKeepsItsResultWhenAFrameOfAnotherSizeComes) {
    ProcessHost host;
    ProcCamera cam(16, 8);
    cam.doProcess(ADV_EDF);
    ASSERT_TRUE(cam.isProcessing());
    const struct { int w, h, seed; } frames[] = {{16, 8, 1}, {40, 30, 2}, {16, 8, 3}};
    for (int i = 0; i < 3; ++i) {
        const auto f = textured(frames[i].w, frames[i].h, frames[i].seed);
        cam.doFrameProcess(const_cast<unsigned char*>(f.data()), frames[i].w, frames[i].h, 8);
        if (i == 1) continue; // refused: no result comes of it
        const int want = i == 0 ? 1 : 2;
        ASSERT_TRUE(waitFor([&] { return host.results == want; }));
        EXPECT_EQ(host.resultSize, QSize(16, 8));
        EXPECT_GE(cam.m_edfBuf.size(), f.size());
        if (i == 0) {
            // The first frame is the result as it came.
            for (int y = 0; y < 8; ++y) {
                const std::size_t row = ObDfc::rowPitch(16) * y;
                ASSERT_EQ(std::memcmp(&host.lastResult[row], &f[row], std::size_t(16) * 3), 0) << y;
            }
        }
    }
    cam.doProcess(ADV_EDF);
    EXPECT_TRUE(cam.m_edfBuf.empty());
    // The read waits for the fusion under way: it never runs on the GUI thread.
    std::lock_guard<std::mutex> g(seam::lock);
    EXPECT_FALSE(seam::readThreads.empty());
    EXPECT_EQ(seam::readThreads.count(std::this_thread::get_id()), 0u)
        << "a result was read on the GUI thread";
}

// A frame pushed from a capture thread while the GUI thread ends the job: the handle of that push stays
// alive until the push is done, and is deleted after it.
TEST(ObCameraProcess, JobEndingDuringAPushKeepsTheHandleUntilItIsDone) {
    ProcessHost host;
    ProcCamera cam(64, 48);
    cam.doProcess(ADV_STITCH);
    ASSERT_TRUE(cam.isProcessing());
    {
        std::lock_guard<std::mutex> g(seam::lock);
        seam::holdPush = true;
        seam::inPush = seam::release = seam::deletedDuringPush = false;
        seam::deleted.clear();
        seam::held = nullptr;
    }
    const auto f = textured(64, 48, 3);
    std::thread capture([&] { cam.doFrameProcess(const_cast<unsigned char*>(f.data()), 64, 48, 8); });
    {
        std::unique_lock<std::mutex> g(seam::lock);
        ASSERT_TRUE(seam::cv.wait_for(g, std::chrono::milliseconds(testsupport::waitMs(30000)),
                                      [] { return seam::inPush; }));
    }
    cam.stopProcess(); // the GUI thread ends the job while the frame is on its way
    {
        std::lock_guard<std::mutex> g(seam::lock);
        seam::release = true;
    }
    seam::cv.notify_all();
    capture.join();
    // The last holder deletes it: the push's thread, or the pool thread that ends the job. (The handles
    // of earlier tests' jobs may be deleted meanwhile by their pool threads, late on a loaded machine.)
    EXPECT_TRUE(waitFor([] {
        std::lock_guard<std::mutex> g(seam::lock);
        return seam::deleted.count(seam::held) == 1u;
    })) << "deleted once the push was done";
    std::lock_guard<std::mutex> g(seam::lock);
    EXPECT_FALSE(seam::deletedDuringPush);
}

// The network camera's library as far as a frame's way goes: a session opens, and each pull fills the
// buffer with a textured frame of the size made at open.
namespace netfake {
ZenamHandle const kHandle = reinterpret_cast<ZenamHandle>(static_cast<uintptr_t>(0x2000));
constexpr int kW = 64, kH = 48;
std::atomic<int> pulls{0};
std::vector<const void*> into; // the buffer of each pull, in order
ZenamHandle open(const OrbnamDevice*, int32_t* reason) {
    *reason = 0;
    return kHandle;
}
int32_t size(ZenamHandle, int* w, int* h) {
    *w = kW;
    *h = kH;
    return 0;
}
int32_t pull(ZenamHandle, void* buf, int, int* w, int* h) {
    const int n = ++pulls;
    into.push_back(buf);
    const auto f = textured(kW, kH, n);
    std::memcpy(buf, f.data(), f.size());
    *w = kW;
    *h = kH;
    return 0;
}
} // namespace netfake

// A live frame's copy into a stitching job runs off the GUI thread, for the USB camera and the network
// camera alike: while the library's push is held, the window goes on turning its event loop, and the
// frame is given back to the USB camera's library, or the network camera's buffer pulled into again,
// only once its push is done. A frame that comes meanwhile is shown without waiting for the copy and is
// not given to the job (one copy at a time); the next one after the copy is. (Were a push made or
// waited for on the GUI thread, it would be let go only at a deadline far past any loaded host, with no
// turn of the loop meanwhile.)
TEST(ObCameraProcess, ALiveFramesCopyIntoTheJobLeavesTheWindowAnswering) {
    for (const bool network : {false, true}) {
        SCOPED_TRACE(network ? "network camera" : "USB camera");
        FakeSdk sdk;
        ProcessHost host;
        OrbcamModelV2 model = fakeModel(0, 3, 3);
        std::unique_ptr<ObCamera> cam;
        std::function<void()> frameCame;   // one frame's event, as the camera gets it
        std::function<bool()> frameLetGo;  // the first frame went back to the library or was pulled over
        std::function<bool()> secondShown; // the second frame reached the live view
        if (network) {
            sdk.table.zenam_OpenEx = &netfake::open;
            sdk.table.zenam_get_Size = &netfake::size;
            sdk.table.zenam_PullImage = &netfake::pull;
            netfake::pulls = 0;
            OrbnamDevice d;
            std::memset(&d, 0, sizeof d);
            std::strcpy(d.displayname, "NetCam");
            std::strcpy(d.id, "net:rtsp://10.0.0.9/a");
            for (OrbnamParaDesc& p : d.para) p.unavailable = 1;
            cam = std::make_unique<ObNCamera>(d);
            netfake::into.clear();
            frameCame = [&] { cam->onEventCome(ZENAM_EVENT_IMAGE, 0); };
            frameLetGo = [] {
                return std::count(netfake::into.begin(), netfake::into.end(), netfake::into.front()) > 1;
            };
            secondShown = [] { return netfake::pulls == 2; };
        } else {
            auto owned = std::make_unique<ObUCamera>(fakeDevice(&model));
            ObUCamera* usb = owned.get();
            cam = std::move(owned);
            for (unsigned id = 1; id <= 3; ++id) {
                FakeFrame f;
                f.id = id;
                f.width = sdk.width;
                f.height = sdk.height;
                f.rgb8 = textured(sdk.width, sdk.height, static_cast<int>(id));
                sdk.queueFrame(f);
            }
            frameCame = [&] { cam->onEventCome(EvtImage, 0); };
            frameLetGo = [&] {
                return std::find(sdk.pushed.begin(), sdk.pushed.end(), 1u) != sdk.pushed.end();
            };
            secondShown = [usb] { return usb->currentImage().id == 2u; };
        }
        ASSERT_EQ(cam->openDevice(), 0);
        cam->doProcess(ADV_STITCH);
        ASSERT_TRUE(cam->isProcessing());
        {
            std::lock_guard<std::mutex> g(seam::lock);
            seam::holdPush = true;
            seam::inPush = seam::release = seam::deletedDuringPush = false;
            seam::pushes = 0;
        }
        auto letGo = [] {
            {
                std::lock_guard<std::mutex> g(seam::lock);
                seam::release = true;
            }
            seam::cv.notify_all();
        };
        std::thread deadline([&] {
            std::unique_lock<std::mutex> g(seam::lock);
            seam::cv.wait_for(g, std::chrono::milliseconds(testsupport::waitMs(20000)),
                              [] { return seam::release; });
            g.unlock();
            letGo();
        });
        int ticks = 0;
        QTimer beat;
        QObject::connect(&beat, &QTimer::timeout, [&ticks] { ++ticks; });
        beat.start(0);

        frameCame();
        ASSERT_TRUE(waitFor([] {
            std::lock_guard<std::mutex> g(seam::lock);
            return seam::inPush;
        })) << "the frame never reached the job";
        const int from = ticks;
        ASSERT_TRUE(waitFor([&] { return ticks >= from + 20; }));
        {
            std::lock_guard<std::mutex> g(seam::lock);
            EXPECT_FALSE(seam::release) << "the window waited for the frame's push";
        }
        EXPECT_FALSE(frameLetGo()) << "the frame was let go while its push was under way";
        frameCame(); // the second frame, while the first one's push is under way
        ASSERT_TRUE(waitFor(secondShown)) << "the second frame was not shown";
        {
            std::lock_guard<std::mutex> g(seam::lock);
            EXPECT_FALSE(seam::release) << "the window waited for the first frame's push";
            EXPECT_EQ(seam::pushes, 1) << "a second push began while one was under way";
        }
        EXPECT_FALSE(frameLetGo()) << "the frame was let go while its push was under way";
        letGo();
        deadline.join();
        if (!network) {
            // Given back once its push is done, without waiting for another frame.
            EXPECT_TRUE(waitFor(frameLetGo));
        }
        // The next frame after the copy goes to the job. The network camera sees the copy ended once its
        // worker has returned, which a loaded host may run after the push was let go: a frame before
        // that is shown and not given to the job, so frames keep coming, as a live stream's do.
        frameCame();
        EXPECT_TRUE(waitFor([&] {
            {
                std::lock_guard<std::mutex> g(seam::lock);
                if (seam::pushes == 2) return true;
            }
            if (network) frameCame();
            return false;
        })) << "no frame reached the job after the push under way";
        cam->stopProcess();
        cam->closeDevice();
    }
}

// A USB camera streaming the fake's frames (ids 1 to 6, textured) into a stitching job, its frames' copies
// into the job seen through the library's push (seam).
struct CopyingCamera {
    CopyingCamera() : model(fakeModel(0, 3, 3)), cam(fakeDevice(&model)) {
        for (unsigned id = 1; id <= 6; ++id) {
            FakeFrame f;
            f.id = id;
            f.width = sdk.width;
            f.height = sdk.height;
            f.rgb8 = textured(sdk.width, sdk.height, static_cast<int>(id));
            sdk.queueFrame(f);
        }
        std::lock_guard<std::mutex> g(seam::lock);
        seam::holdPush = seam::inPush = seam::release = false;
        seam::pushes = 0;
    }
    ~CopyingCamera() {
        letGo();
        cam.stopProcess();
        cam.closeDevice();
        std::lock_guard<std::mutex> g(seam::lock);
        seam::holdPush = false;
    }
    // The next frame's event, and its way to the live view (turned upright off the GUI thread).
    bool frame(unsigned id) {
        cam.onEventCome(EvtImage, 0);
        return waitFor([&] { return cam.currentImage().id == id; });
    }
    static void hold() {
        std::lock_guard<std::mutex> g(seam::lock);
        seam::holdPush = true;
        seam::inPush = seam::release = false;
    }
    static void letGo() {
        {
            std::lock_guard<std::mutex> g(seam::lock);
            seam::release = true;
        }
        seam::cv.notify_all();
    }
    static int pushes() {
        std::lock_guard<std::mutex> g(seam::lock);
        return seam::pushes;
    }
    bool givenBack(unsigned id) const {
        return std::find(sdk.pushed.begin(), sdk.pushed.end(), id) != sdk.pushed.end();
    }
    FakeSdk sdk;
    ProcessHost host;
    OrbcamModelV2 model;
    ObUCamera cam;
};

// The event that tells a frame's copy into the job done is known by its copy: that of a copy made before a
// close, reaching the camera once it is open again with a new job (the window's loop did not turn between
// the close and the open), ends nothing. The new job's frame stays lent to its own copy until that copy is
// done, and the frame after it is shown without a second copy beginning meanwhile.
TEST(ObCameraProcess, AnOldCopysEventAfterACloseAndReopenLeavesTheNewCopyUnderWay) {
    CopyingCamera c;
    // The copy's event as it is emitted, on the copy's thread: its parameter tells the copy.
    std::atomic<uint> oldCopy{0};
    QObject::connect(
        &c.cam, &ObCamera::eventOccurred, &c.cam,
        [&](uint e, uint param) {
            if (e == ObUCamera::kEvtFrameCopied && oldCopy == 0) oldCopy = param;
        },
        Qt::DirectConnection);
    ASSERT_EQ(c.cam.openDevice(), 0);
    c.cam.doProcess(ADV_STITCH);
    ASSERT_TRUE(c.cam.isProcessing());
    ASSERT_TRUE(c.frame(1));
    ASSERT_TRUE(waitFor([&] { return oldCopy != 0; })) << "the first frame never reached the job";
    c.cam.closeDevice();
    ASSERT_EQ(c.cam.openDevice(), 0);
    c.cam.doProcess(ADV_STITCH);
    ASSERT_TRUE(c.cam.isProcessing());
    const int before = c.pushes();
    c.hold();
    ASSERT_TRUE(c.frame(2));
    ASSERT_TRUE(waitFor([] {
        std::lock_guard<std::mutex> g(seam::lock);
        return seam::inPush;
    })) << "the new job's frame never reached it";
    emit c.cam.eventOccurred(ObUCamera::kEvtFrameCopied, oldCopy); // the old copy's event, late
    ASSERT_TRUE(c.frame(3)) << "the frame after it was not shown";
    EXPECT_FALSE(c.givenBack(2)) << "the frame being copied into the new job went back to the library";
    EXPECT_EQ(c.pushes(), before + 1) << "a second copy began while one was under way";
    c.letGo();
    EXPECT_TRUE(waitFor([&] { return c.givenBack(2); })) << "the frame was not given back after its copy";
}

// A copy's event that comes while the window waits for the library (here for a recording's file to open,
// asked during the job) waits with its copy's serial, and ends the copy once the wait is over: the frame
// copied goes back to the library and the next frame goes to the job.
TEST(ObCameraProcess, ACopysEventThatComesWhileTheWindowWaitsEndsItsCopy) {
    CopyingCamera c;
    ASSERT_EQ(c.cam.openDevice(), 0);
    c.cam.doProcess(ADV_STITCH);
    ASSERT_TRUE(c.cam.isProcessing());
    c.hold();
    ASSERT_TRUE(c.frame(1));
    ASSERT_TRUE(waitFor([] {
        std::lock_guard<std::mutex> g(seam::lock);
        return seam::inPush;
    })) << "the frame never reached the job";
    // The camera's own handler of an event runs first; the test's, queued after it, says it has run.
    std::atomic<bool> handled{false};
    QObject::connect(
        &c.cam, &ObCamera::eventOccurred, &c.cam,
        [&](uint e, uint) {
            if (e == ObUCamera::kEvtFrameCopied) handled = true;
        },
        Qt::QueuedConnection);
    bool handledInWait = false;
    c.sdk.duringOpenVideo = [&] {
        c.letGo();
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::waitMs(30000));
        while (!handled && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        handledInWait = handled;
    };
    const int before = c.pushes();
    c.cam.onRecordVideoClicked(true);
    ASSERT_TRUE(handledInWait) << "the copy's event did not come during the wait";
    ASSERT_TRUE(c.frame(2));
    EXPECT_TRUE(waitFor([&] { return c.pushes() == before + 1; }))
        << "no frame went to the job after the wait";
    EXPECT_TRUE(waitFor([&] { return c.givenBack(1); })) << "the frame copied was never given back";
    if (c.cam.isRecording()) c.cam.onRecordVideoClicked(true);
}

// A camera deleted while its job runs (its close did not end it): no callback of the library reaches it
// afterwards.
TEST(ObCameraProcess, CameraGoneWhileAJobRuns) {
    for (eAdvMode mode : {ADV_STITCH, ADV_EDF}) {
        ProcessHost host;
        auto cam = std::make_unique<ProcCamera>(256, 192);
        cam->doProcess(mode);
        ASSERT_TRUE(cam->isProcessing());
        for (int i = 0; i < 8; ++i) {
            const auto f = textured(256, 192, i);
            cam->doFrameProcess(const_cast<unsigned char*>(f.data()), 256, 192, 8);
        }
        cam.reset();
        std::this_thread::sleep_for(
            std::chrono::milliseconds(200)); // a worker still busy would call back now
        QCoreApplication::processEvents();
    }
}

// Frames pushed from a capture thread while the GUI thread starts and ends jobs.
TEST(ObCameraProcess, FramesFromAnotherThreadWhileJobsEnd) {
    ProcessHost host;
    ProcCamera cam(64, 48);
    const auto f = textured(64, 48, 4);
    std::atomic<bool> run{true};
    std::thread capture([&] {
        while (run) cam.doFrameProcess(const_cast<unsigned char*>(f.data()), 64, 48, 8);
    });
    for (int i = 0; i < 200; ++i) {
        cam.doProcess(i % 4 < 2 ? ADV_STITCH : ADV_EDF);
        QCoreApplication::processEvents();
    }
    run = false;
    capture.join();
    if (cam.isProcessing()) cam.stopProcess();
    EXPECT_FALSE(cam.isProcessing());
}

} // namespace
