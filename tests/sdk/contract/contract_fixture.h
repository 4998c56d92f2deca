// The camera contract's fixture: the simulated models, each opened in SetUp and closed in TearDown and
// driven only through the public interface (zecam.h), with the waits and checks their cases share. The
// cases are in the contract_*_test.cpp files of this folder, by topic; contract_test.cpp runs them on
// every model.
#pragma once

#include "device/baseimpl.h"
#include "models/table/model.h"
#include "models/table/modelrows.h"
#include "settings/implcfg.h"
#include "sim/usb/ccmosfirmware.h"
#include "sim/usb/framestream.h"
#include "sim/usb/simbus.h"
#include "sim/usb/sonyfirmware.h"
#include "tests/sdk/net/netfixture.h"
#include "tests/sdk/support/waitfor.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zecam {
namespace contract {

using namespace std::chrono_literals;

struct ModelCase {
    const char* code;
    uint16_t pid;
    unsigned width;
    unsigned height;
    unsigned roi[4]; // x, y, width, height the camera makes of the ROI (64, 32, 640, 480)
    // The frames carry a sequence number; without one their order shows only in the raw frames.
    bool numbered = true;
    unsigned size = 0; // the resolution index the camera opens at (its row's default)
    // A simulated network camera of this model code and resolution (pid unused), not a USB one.
    bool network = false;
};

// RVA05 and RVA06 align windows to 24 columns; RVA05 also centres them vertically on the sensor.
inline const ModelCase kModels[] = {
    {"RVA01", 0x11C0, 1920, 1080, {64, 32, 640, 480}},
    {"RVA02", 0x113A, 2048, 1536, {64, 32, 640, 480}},
    {"RVA03", 0x111A, 3072, 2048, {64, 32, 640, 480}},
    {"RVA04", 0x1217, 3072, 2048, {64, 32, 640, 480}},
    {"RVA04V2", 0x134B, 3072, 2048, {64, 32, 640, 480}},
    {"RVA05", 0x116C, 3840, 2160, {48, 32, 672, 2096}},
    {"RVA06", 0x11FA, 3840, 2160, {48, 32, 672, 480}},
    {"RVA07", 0x1388, 3840, 2160, {64, 32, 640, 480}},
    {"RVA08", 0x1134, 4000, 3000, {0, 0, 4000, 3000}},
    {"RVA09", 0x1122, 5440, 3648, {0, 0, 5440, 3648}},
    {"RVA10", 0x1556, 5440, 3648, {60, 32, 720, 480}},
    {"RVE01V2", 0x15FD, 4632, 3488, {64, 32, 640, 480}},
    {"RVE02V2", 0x15FF, 4912, 3684, {64, 32, 640, 480}},
    {"RVE01", 0x113C, 4632, 3488, {0, 0, 4632, 3488}, false},
};
// RVA08, RVA09 and RVE01 have no ROI and keep the full frame; RVA10 aligns to 12 columns and widens to 720.

// The CCmos family; RVB02 aligns windows to 24 columns and centres them vertically on the sensor. The RVC
// models open in their 2x mode; RVD01 and RVD02 have no ROI and keep the full frame.
inline const ModelCase kCmosModels[] = {
    {"RVB01", 0x1107, 2048, 1536, {64, 32, 640, 480}, false},
    {"RVB01V2", 0x1381, 2048, 1536, {64, 32, 640, 480}, false},
    {"RVB02", 0x1208, 2592, 1944, {48, 32, 672, 1880}, false},
    {"RVB03", 0x1108, 3072, 1728, {64, 32, 640, 480}, false},
    {"RVC01", 0xF310, 1024, 768, {64, 32, 640, 480}, false, 1},
    {"RVC02", 0xF510, 1280, 960, {64, 32, 640, 480}, false, 1},
    {"RVD01", 0x3010, 3584, 2746, {0, 0, 3584, 2746}, false},
    {"RVD02", 0x3014, 4096, 3286, {0, 0, 4096, 3286}, false},
    {"RVE02", 0x1142, 4912, 3684, {64, 32, 640, 480}, false},
    {"RVC02V4", 0x1396, 2592, 1944, {64, 32, 640, 480}, false},
    {"RVD01V4", 0x139B, 3664, 2748, {64, 32, 640, 480}, false},
};

// The simulated network camera: one colour resolution, RAW8 frames of the USB simulator's scene with the
// sequence number in a 16-byte trailer; no ROI alignment, so the ROI is kept as asked.
inline const ModelCase kNetworkModels[] = {
    {"GSIMCONTRACT", 0, 1024, 768, {64, 32, 640, 480}, true, 0, true},
};

// A deadline for what should come: it bounds only a wait whose frame never comes, so it has room for a
// loaded machine, scaled by the host's slowness when the wait starts.
inline unsigned WaitMs() {
    return 30000 * testsupport::WaitScale();
}
constexpr uint32_t kNetTrailerBytes = 16;

// One network manager per process: the network is enabled once, before the first network case, on a
// discovery port that this process keeps bound so that every simulated camera of the suite shares it.
inline uint16_t NetDiscoveryPort() {
    static const uint16_t port = [] {
        const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t n = sizeof a;
        if (::bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::getsockname(sock, reinterpret_cast<sockaddr*>(&a), &n) != 0)
            return uint16_t(0);
        const uint16_t bound = ntohs(a.sin_port);
        SetDefaultNetPlatform(std::make_unique<test::LoopbackPlatform>(bound));
        // The suite's cameras answer from threads of this busy process: give commands the most patience.
        if (!test::PatientCommandChannel()) return uint16_t(0);
        return Zecam_GigeEnable(nullptr, nullptr) == 0 ? bound : uint16_t(0);
    }();
    return port;
}

// A count of callback calls that a test can wait on.
struct CallCount {
    std::mutex lock;
    std::condition_variable changed;
    unsigned calls = 0;
    void hit() {
        std::lock_guard<std::mutex> g(lock);
        ++calls;
        changed.notify_all();
    }
    bool waitFor(unsigned n, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, limit, [&] { return calls >= n; });
    }
};

// Events as the caller's callbacks see them.
struct EventLog {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<unsigned> events;

    static void OnEvent(unsigned event, void* ctx) {
        auto* self = static_cast<EventLog*>(ctx);
        std::lock_guard<std::mutex> g(self->lock);
        self->events.push_back(event);
        self->changed.notify_all();
    }
    unsigned count(unsigned event) {
        std::lock_guard<std::mutex> g(lock);
        unsigned n = 0;
        for (unsigned e : events) n += e == event;
        return n;
    }
    bool waitFor(unsigned event, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, limit, [&] {
            for (unsigned e : events)
                if (e == event) return true;
            return false;
        });
    }
    // The event follows the still onto the ready list: a pulled still's event may still be on its way.
    bool waitCount(unsigned event, unsigned n, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, limit, [&] {
            unsigned seen = 0;
            for (unsigned e : events) seen += e == event;
            return seen >= n;
        });
    }
};

// Frames as a push-mode caller sees them.
struct PushLog {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<OrbcamFrameInfoV4> frames;
    std::vector<OrbcamFrameInfoV4> stills;
    unsigned nullFrames = 0;
    bool badGeometry = false;
    unsigned width = 0, height = 0;
    uint64_t checksum = 0; // of the first bytes of each frame: the callback's data is readable

    static void OnFrame(const void* data, const OrbcamFrameInfoV4* info, int still, void* ctx) {
        auto* self = static_cast<PushLog*>(ctx);
        std::lock_guard<std::mutex> g(self->lock);
        if (!data || !info) {
            ++self->nullFrames;
        } else if (still) {
            self->stills.push_back(*info);
            self->checksum += static_cast<const uint8_t*>(data)[0];
        } else {
            self->frames.push_back(*info);
            self->badGeometry |= info->width != self->width || info->height != self->height;
            self->checksum += static_cast<const uint8_t*>(data)[0];
        }
        self->changed.notify_all();
    }
    static void OnFrameV2(const void* data, const OrbcamFrameInfoV2* info, int still, void* ctx) {
        OrbcamFrameInfoV4 v4{};
        if (info) std::memcpy(&v4, info, sizeof *info);
        OnFrame(data, info ? &v4 : nullptr, still, ctx);
    }
    bool waitFrames(size_t n, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, limit, [&] { return frames.size() >= n; });
    }
    bool waitStills(size_t n, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, limit, [&] { return stills.size() >= n; });
    }
    bool waitNull(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, limit, [&] { return nullFrames > 0; });
    }
};

inline bool FinishesWithin(std::chrono::milliseconds limit, std::function<void()> body) {
    auto task = std::make_shared<std::packaged_task<void()>>(std::move(body));
    std::future<void> done = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    return done.wait_for(limit * testsupport::WaitScale()) == std::future_status::ready;
}

class Contract : public ::testing::TestWithParam<ModelCase> {
protected:
    // Entries of the device list read at once: far more than the cameras a case and the cases before it
    // leave on the list.
    static constexpr unsigned kEnumRoom = 64;

    void SetUp() override {
        if (network()) {
            ASSERT_NO_FATAL_FAILURE(setUpNetwork());
            open();
            return;
        }
        ASSERT_TRUE(sim::SimBus::InMockEnvironment()) << "needs umockdev-wrapper";
        bus = std::make_unique<sim::SimBus>();
        camera = bus->addCamera(GetParam().code);
        ASSERT_NE(camera, nullptr);
        // The network cameras of earlier cases in this process may leave the list at any moment: the
        // entries read are those the listing call itself counts (a count taken before it may be larger).
        OrbcamDeviceV2 list[kEnumRoom]{};
        ASSERT_LE(Zecam_EnumV2(nullptr), kEnumRoom);
        const unsigned n = Zecam_EnumV2(list);
        for (unsigned i = 0; i < n; ++i)
            if (list[i].model && ModelOf(list[i].model)->holdsPid(GetParam().pid)) {
                id = list[i].id;
                model = list[i].model;
            }
        ASSERT_FALSE(id.empty()) << "the simulated camera is not enumerated";
        open();
    }
    void TearDown() override {
        if (h) {
            EXPECT_TRUE(FinishesWithin(60s, [h = h] { Zecam_Close(h); }));
        }
        h = nullptr;
        bus.reset();
        net.reset();
    }

    // A new simulated network camera (a serial number of its own, so that the manager does not take it
    // for the last case's camera), found by the manager and enumerated.
    void setUpNetwork() {
        static unsigned serial = 0;
        const uint16_t port = NetDiscoveryPort();
        ASSERT_NE(port, 0u) << "the network could not be enabled";
        const ModelCase& c = GetParam();
        sim::SimNetCameraConfig config;
        config.sn = "NETC" + std::to_string(::getpid()) + "X" + std::to_string(++serial);
        config.discoveryPort = port;
        sim::SimNetDescription& d = config.description;
        d.model = c.code;
        d.resolutions[0].width = c.width;
        d.resolutions[0].height = c.height;
        d.bayer = 1;            // RGGB
        d.frameinfo = {{0, 4}}; // the sequence number: the trailer's last four bytes
        d.extrabytes = kNetTrailerBytes;
        d.params.push_back({0x1B, 0, 0xFFFF, 0});   // LED
        d.params.push_back({0x206C, 0, 0xFFFF, 0}); // UART
        net = std::make_unique<sim::SimNetCamera>(config);
        sim::SimNetCamera::StreamConfig stream;
        stream.scene = true;
        stream.format.scene = sim::SimScene::Colour;
        stream.format.bayer = d.bayer;
        stream.trailerBytes = kNetTrailerBytes;
        stream.intervalMs = 40;
        net->setStream(stream);
        const std::string want = "~" + config.sn + "~1";
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (id.empty() && std::chrono::steady_clock::now() < deadline) {
            OrbcamDeviceV2 list[kEnumRoom]{};
            ASSERT_LE(Zecam_EnumV2(nullptr), kEnumRoom);
            const unsigned n = Zecam_EnumV2(list);
            for (unsigned i = 0; i < n; ++i)
                if (want == list[i].id) {
                    id = list[i].id;
                    model = list[i].model;
                }
            if (id.empty()) std::this_thread::sleep_for(20ms); // until discovered
        }
        ASSERT_FALSE(id.empty()) << "the simulated network camera is not enumerated";
        ASSERT_NE(model, nullptr);
    }
    bool network() const { return GetParam().network; }
    void unplug() {
        if (network())
            net->unplug();
        else
            bus->unplug(camera);
    }

    void open() {
        h = Zecam_Open(id.c_str());
        ASSERT_NE(h, nullptr);
    }
    void setRaw(bool on) { ASSERT_GE(Zecam_put_Option(h, ZECAM_OPTION_Raw, on ? 1 : 0), 0); }
    size_t pixels() const { return size_t(GetParam().width) * GetParam().height; }

    // The next frame by the waiting V4 pull.
    HRESULT waitFrame(void* buffer, int bits, int rowPitch, OrbcamFrameInfoV4* info) {
        return Zecam_WaitImageV4(h, WaitMs(), buffer, 0, bits, rowPitch, info);
    }
    // The next still, taking the video frames that arrive meanwhile: in the default (not real-time) mode a
    // full back queue holds the stream, and the stills behind it, until the caller pulls.
    // A still waits longer than a frame: the bridge cameras program their sensor's whole set-up when they
    // enter still mode and again when they leave it, and a still may queue behind the one before.
    HRESULT waitStill(void* buffer, int bits, OrbcamFrameInfoV4* info) {
        // One scratch frame for the case, left uncleared: each pull overwrites it.
        if (!scratchFrame) scratchFrame.reset(new uint8_t[pixels() * 3]);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(3 * WaitMs());
        HRESULT hr;
        while ((hr = Zecam_WaitImageV4(h, 20, buffer, 1, bits, 0, info)) == ZECAM_E_TIMEOUT &&
               std::chrono::steady_clock::now() < end)
            Zecam_PullImageV4(h, scratchFrame.get(), 0, 24, 0, nullptr);
        return hr;
    }
    // Retries a pull while no frame is queued yet.
    template <typename F>
    HRESULT pollPull(F pull) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs());
        HRESULT hr;
        while ((hr = pull()) == ZECAM_E_PENDING && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
        return hr;
    }
    // The CCmos family's and RVE01's frames carry no sequence number: their order shows only in the raw
    // frames.
    bool numbered() const { return GetParam().numbered; }
    // The resolution index the camera streams at (its row's default; GetParam's size is that one's).
    unsigned streamedSize() const {
        unsigned index = 0;
        EXPECT_EQ(Zecam_get_eSize(h, &index), ZECAM_S_OK);
        return index;
    }
    // The number of a raw frame: its sequence number, or the simulator's counter where it has none.
    uint32_t rawNumber(const OrbcamFrameInfoV4& info, const void* raw) const {
        if (numbered()) return info.seq;
        uint32_t counter = 0;
        std::memcpy(&counter, raw, 4);
        return counter;
    }
    // The frame's pixels are the simulator's pattern for its counter (the counter in its first bytes).
    void expectSimFrame(const uint8_t* data, const OrbcamFrameInfoV4& info) {
        EXPECT_EQ(info.width, GetParam().width);
        EXPECT_EQ(info.height, GetParam().height);
        uint32_t counter = 0;
        std::memcpy(&counter, data, 4);
        if (numbered()) {
            ASSERT_TRUE(info.flag & 1) << "no sequence number";
            EXPECT_EQ(counter, info.seq);
        } else {
            EXPECT_FALSE(info.flag & 1) << "a sequence number the camera does not send";
        }
        if (network()) {
            const std::vector<uint8_t> expected = net->expectedFrame(counter);
            ASSERT_EQ(expected.size(), pixels()); // 8-bit samples
            EXPECT_EQ(std::memcmp(data, expected.data(), expected.size()), 0) << "frame " << counter;
            return;
        }
        // The camera's frames are checked against its pattern, made once for the case (and again should
        // the camera's format change) and drawn into one buffer: a 20-megapixel pattern made and a frame
        // allocated and cleared for each checked frame cost more than the frames themselves.
        const sim::SimFrameFormat format = camera->frameFormat();
        if (!renderer || renderer->format() != format)
            renderer = std::make_unique<sim::FrameRenderer>(format);
        ASSERT_EQ(renderer->frameBytes(), pixels()); // 8-bit samples
        if (!expectedPixels) expectedPixels.reset(new uint8_t[pixels()]);
        renderer->render(counter, expectedPixels.get());
        EXPECT_EQ(std::memcmp(data, expectedPixels.get(), pixels()), 0) << "frame " << counter;
    }

    std::unique_ptr<sim::SimBus> bus;
    sim::CameraFirmware* camera = nullptr;  // USB cases
    std::unique_ptr<sim::SimNetCamera> net; // network cases
    std::string id;
    const OrbcamModelV2* model = nullptr;
    HZecam h = nullptr;
    EventLog events;
    // Contexts of the one-shot callbacks: they outlive the camera (closed in TearDown), also when a
    // test ends early.
    CallCount counts[2];
    // Scratch memory of waitStill and expectSimFrame, kept for the case.
    std::unique_ptr<uint8_t[]> scratchFrame;
    std::unique_ptr<sim::FrameRenderer> renderer;
    std::unique_ptr<uint8_t[]> expectedPixels;
};

} // namespace contract
} // namespace zecam
