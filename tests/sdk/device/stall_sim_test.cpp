// A USB stream that delivers no frame, on the simulated bus (umockdev-wrapper): whether the camera sends
// frames that are all discarded (every one too short) or stops sending, the caller is told once with
// EvtNoFrameTimeout, without setting the no-frame time-out, and told again only after frames came back
// and stopped again; never while the stream is paused or waits for triggers. One camera of each sensor
// family (the Sony models, the CCmos models, the CCmos models behind the bridge with its own block
// layout), all streaming at once, so that each wait of more than the stall margin is waited once.
#include "sim/usb/simbus.h"
#include "tests/sdk/support/holdingprogram.h"
#include "tests/sdk/support/waitfor.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zecam {
namespace {

using namespace std::chrono_literals;

const char* const kModels[] = {"RVA01", "RVB01", "RVC02V4", "RVE02"};

// Past the stall margin (10 s beyond twice the frame period of well under a second) with room to spare:
// the wait for an event that must not come.
constexpr auto kQuietWait = 16s;

// Opens the camera the bus gained last (one not in opened yet); null when none.
HZecam OpenNewest(std::set<std::string>& opened) {
    OrbcamDeviceV2 list[16];
    const unsigned n = Zecam_EnumV2(list);
    HZecam h = nullptr;
    for (unsigned i = 0; i < n; ++i) {
        if (opened.count(list[i].id)) continue;
        opened.insert(list[i].id);
        h = Zecam_Open(list[i].id);
    }
    return h;
}

// One opened camera: its events, and a thread that takes every frame the library delivers.
struct Stream {
    std::string model;
    sim::CameraFirmware* camera = nullptr;
    HZecam h = nullptr;
    std::mutex lock;
    std::vector<unsigned> events;
    std::atomic<uint32_t> frames{0};
    std::atomic<bool> pumping{false};
    std::thread pump;

    static void OnEvent(unsigned event, void* ctx) {
        auto* self = static_cast<Stream*>(ctx);
        std::lock_guard<std::mutex> g(self->lock);
        self->events.push_back(event);
    }
    unsigned count(unsigned event) {
        std::lock_guard<std::mutex> g(lock);
        unsigned n = 0;
        for (unsigned e : events) n += e == event;
        return n;
    }
    void start() {
        pumping = true;
        pump = std::thread([this] {
            std::vector<uint8_t> frame;
            int w = 0, hgt = 0;
            Zecam_get_Size(h, &w, &hgt);
            frame.resize(size_t(w) * size_t(hgt) * 2);
            while (pumping) {
                OrbcamFrameInfoV4 info{};
                if (Zecam_WaitImageV4(h, 200, frame.data(), 0, 8, 0, &info) == ZECAM_S_OK) ++frames;
            }
        });
    }
    ~Stream() {
        pumping = false;
        if (pump.joinable()) pump.join();
        if (h) Zecam_Close(h);
    }
};

class UsbStall : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim::SimBus::InMockEnvironment()) << "needs umockdev-wrapper";
        bus = std::make_unique<sim::SimBus>();
        std::set<std::string> opened;
        for (const char* model : kModels) {
            auto s = std::make_unique<Stream>();
            s->model = model;
            s->camera = bus->addCamera(model);
            ASSERT_NE(s->camera, nullptr) << model;
            s->h = OpenNewest(opened);
            ASSERT_EQ(opened.size(), streams.size() + 1) << model;
            ASSERT_NE(s->h, nullptr) << model;
            ASSERT_GE(Zecam_put_Option(s->h, ZECAM_OPTION_Raw, 1), 0) << model;
            ASSERT_GE(Zecam_put_AutoExpoEnable(s->h, 0), 0) << model;
            ASSERT_EQ(Zecam_StartPullModeWithCallback(s->h, Stream::OnEvent, s.get()), ZECAM_S_OK) << model;
            s->start();
            streams.push_back(std::move(s));
        }
        ASSERT_TRUE(framesCome()) << "a camera sent no frame at start";
    }

    // Every camera delivers new frames (three, so that the first is not a leftover).
    bool framesCome() {
        std::vector<uint32_t> before;
        for (auto& s : streams) before.push_back(s->frames);
        return testsupport::WaitFor(
            [&] {
                for (size_t i = 0; i < streams.size(); ++i)
                    if (streams[i]->frames < before[i] + 3) return false;
                return true;
            },
            deadline);
    }
    // Every camera has told the stall n times in all.
    bool toldTimes(unsigned n) {
        return testsupport::WaitFor(
            [&] {
                for (auto& s : streams)
                    if (s->count(EvtNoFrameTimeout) < n) return false;
                return true;
            },
            deadline);
    }
    void expectTold(unsigned n, const char* what) {
        for (auto& s : streams) EXPECT_EQ(s->count(EvtNoFrameTimeout), n) << s->model << ": " << what;
    }

    const std::chrono::milliseconds deadline = std::chrono::seconds(90) * testsupport::WaitScale();
    std::unique_ptr<sim::SimBus> bus;
    std::vector<std::unique_ptr<Stream>> streams;
};

TEST_F(UsbStall, AStreamThatDeliversNoFrameIsToldOnceUntilFramesComeAgain) {
    // Every frame comes short and is discarded: the stream delivers nothing though the camera sends.
    for (auto& s : streams) s->camera->setShortFrames(4096);
    ASSERT_TRUE(toldTimes(1)) << "a stream whose every frame is discarded was not told";
    std::vector<uint32_t> started, delivered;
    for (auto& s : streams) {
        started.push_back(s->camera->framesStarted());
        delivered.push_back(s->frames);
    }
    // Many more discarded frames later (each one a look at the stream), it was still told only once.
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            for (size_t i = 0; i < streams.size(); ++i)
                if (streams[i]->camera->framesStarted() < started[i] + 20) return false;
            return true;
        },
        deadline));
    expectTold(1, "told more than once for one stall");
    for (size_t i = 0; i < streams.size(); ++i)
        EXPECT_EQ(streams[i]->frames, delivered[i]) << streams[i]->model << ": a short frame was delivered";

    // Whole frames again: delivered, and the next stall (the camera stops sending) is told again.
    for (auto& s : streams) s->camera->setShortFrames(0);
    ASSERT_TRUE(framesCome()) << "frames did not come back";
    expectTold(1, "told while frames came");
    for (auto& s : streams) s->camera->stopStream();
    ASSERT_TRUE(toldTimes(2)) << "a stream that stopped was not told";
    for (auto& s : streams) s->camera->startStream();
    ASSERT_TRUE(framesCome()) << "frames did not come back";
    expectTold(2, "told after frames came back");
    for (auto& s : streams) {
        EXPECT_EQ(s->count(EvtDisconnected), 0u) << s->model;
        EXPECT_EQ(s->count(EvtError), 0u) << s->model;
    }
}

// Paused, or waiting for triggers, a stream delivers no frame and is not stalled; each watched afresh
// when it runs on, so a stream still without frames then is told. (A test of its own: each of the two
// waits out the stall margin several times, and a loaded host runs them side by side.)
TEST_F(UsbStall, APausedOrTriggeredStreamIsNotToldAndIsWatchedAfreshWhenItRunsOn) {
    for (auto& s : streams) {
        ASSERT_EQ(Zecam_Pause(s->h, 1), ZECAM_S_OK) << s->model;
        s->camera->setShortFrames(4096);
    }
    std::this_thread::sleep_for(kQuietWait);
    expectTold(0, "told while paused");
    for (auto& s : streams) ASSERT_EQ(Zecam_Pause(s->h, 0), ZECAM_S_OK) << s->model;
    ASSERT_TRUE(toldTimes(1)) << "a stream without frames after the pause was not told";
    for (auto& s : streams) {
        s->camera->setShortFrames(0);
        ASSERT_GE(Zecam_put_Option(s->h, ZECAM_OPTION_TriggerMode, 1), 0) << s->model;
    }
    std::this_thread::sleep_for(kQuietWait);
    expectTold(1, "told while waiting for a trigger");
    for (auto& s : streams) ASSERT_GE(Zecam_put_Option(s->h, ZECAM_OPTION_TriggerMode, 0), 0) << s->model;
    ASSERT_TRUE(framesCome()) << "frames did not come back after the trigger mode";
    expectTold(1, "told after the trigger mode");
    for (auto& s : streams) {
        EXPECT_EQ(s->count(EvtDisconnected), 0u) << s->model;
        EXPECT_EQ(s->count(EvtError), 0u) << s->model;
    }
}

// A program that holds a frame in its callback (as a slow program, or a loaded host's pipeline, holds
// frames) while the camera goes on sending frames that are all discarded: the frames read before are still
// on their way to the program, so the stall is not told meanwhile, however long it holds them. Once they
// reached it, the stall is told, and no frame comes after it.
TEST(UsbStallHeld, NotToldWhileFramesTheCameraSentBeforeAreOnTheirWay) {
    ASSERT_TRUE(sim::SimBus::InMockEnvironment()) << "needs umockdev-wrapper";
    sim::SimBus bus;
    struct Held {
        std::string model;
        HZecam h = nullptr;
        sim::CameraFirmware* camera = nullptr;
        testsupport::HoldingProgram program;
        ~Held() {
            program.release();
            if (h) Zecam_Close(h);
        }
    };
    std::vector<std::unique_ptr<Held>> cams;
    std::set<std::string> opened;
    for (const char* model : kModels) {
        auto c = std::make_unique<Held>();
        c->model = model;
        c->camera = bus.addCamera(model);
        ASSERT_NE(c->camera, nullptr) << model;
        c->h = OpenNewest(opened);
        ASSERT_NE(c->h, nullptr) << model;
        ASSERT_GE(Zecam_put_Option(c->h, ZECAM_OPTION_Raw, 1), 0) << model;
        ASSERT_GE(Zecam_put_AutoExpoEnable(c->h, 0), 0) << model;
        sim::CameraFirmware* camera = c->camera;
        c->program.onHold = [camera] { camera->setShortFrames(4096); };
        ASSERT_EQ(c->program.start(c->h), ZECAM_S_OK) << model;
        cams.push_back(std::move(c));
    }
    const std::chrono::milliseconds deadline = std::chrono::seconds(90) * testsupport::WaitScale();
    // Until every camera's program shows what is asked of it.
    const auto everyProgram = [&](auto shows) {
        return testsupport::WaitFor(
            [&] {
                for (auto& c : cams)
                    if (!shows(c->program)) return false;
                return true;
            },
            deadline);
    };
    ASSERT_TRUE(everyProgram([](testsupport::HoldingProgram& p) { return p.held(); }))
        << "a frame did not come";
    std::this_thread::sleep_for(kQuietWait);
    for (auto& c : cams)
        EXPECT_FALSE(c->program.told())
            << c->model << ": told while the program held a frame the camera sent";
    for (auto& c : cams) c->program.release();
    ASSERT_TRUE(everyProgram([](testsupport::HoldingProgram& p) { return p.told(); }))
        << "a stream whose every frame is discarded was not told once the program took its frames";
    for (auto& c : cams)
        EXPECT_FALSE(c->program.frameAfterStall())
            << c->model << ": a frame the camera sent before came after the stall: " << c->program.order();
}

} // namespace
} // namespace zecam
