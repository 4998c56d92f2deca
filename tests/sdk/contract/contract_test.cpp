// The camera contract: each simulated model, driven only through the public interface (zecam.h), opens,
// streams in pull and push mode, delivers its frames in order with the right geometry and the
// simulator's pattern and frame counter intact, lends frames without copying, snaps stills, stops,
// closes, reopens and survives being unplugged mid-stream. Runs under umockdev-wrapper; the simulated
// network camera runs on loopback beside the simulated USB bus.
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
namespace {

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
const ModelCase kModels[] = {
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
const ModelCase kCmosModels[] = {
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
const ModelCase kNetworkModels[] = {
    {"GSIMCONTRACT", 0, 1024, 768, {64, 32, 640, 480}, true, 0, true},
};

// A deadline for what should come: it bounds only a wait whose frame never comes, so it has room for a
// loaded machine.
const unsigned kWaitMs = 30000 * testsupport::WaitScale();
constexpr uint32_t kNetTrailerBytes = 16;

// One network manager per process: the network is enabled once, before the first network case, on a
// discovery port that this process keeps bound so that every simulated camera of the suite shares it.
uint16_t NetDiscoveryPort() {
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

bool FinishesWithin(std::chrono::milliseconds limit, std::function<void()> body) {
    auto task = std::make_shared<std::packaged_task<void()>>(std::move(body));
    std::future<void> done = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    return done.wait_for(limit * testsupport::WaitScale()) == std::future_status::ready;
}

class Contract : public ::testing::TestWithParam<ModelCase> {
protected:
    void SetUp() override {
        if (network()) {
            ASSERT_NO_FATAL_FAILURE(setUpNetwork());
            open();
            return;
        }
        if (!sim::SimBus::InMockEnvironment()) GTEST_SKIP() << "needs umockdev-wrapper";
        bus = std::make_unique<sim::SimBus>();
        camera = bus->addCamera(GetParam().code);
        ASSERT_NE(camera, nullptr);
        OrbcamDeviceV2 list[16];
        const unsigned n = Zecam_EnumV2(nullptr);
        ASSERT_LE(n, 16u);
        Zecam_EnumV2(list);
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
            OrbcamDeviceV2 list[32];
            const unsigned n = Zecam_EnumV2(nullptr);
            ASSERT_LE(n, 32u);
            Zecam_EnumV2(list);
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
    std::vector<uint8_t> expectedFrame(uint32_t counter) const {
        return network() ? net->expectedFrame(counter) : camera->expectedFrame(counter);
    }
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
        return Zecam_WaitImageV4(h, kWaitMs, buffer, 0, bits, rowPitch, info);
    }
    // The next still, taking the video frames that arrive meanwhile: in the default (not real-time) mode a
    // full back queue holds the stream, and the stills behind it, until the caller pulls.
    // A still waits longer than a frame: the bridge cameras program their sensor's whole set-up when they
    // enter still mode and again when they leave it, and a still may queue behind the one before.
    HRESULT waitStill(void* buffer, int bits, OrbcamFrameInfoV4* info) {
        std::vector<uint8_t> video(pixels() * 3);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(3 * kWaitMs);
        HRESULT hr;
        while ((hr = Zecam_WaitImageV4(h, 20, buffer, 1, bits, 0, info)) == ZECAM_E_TIMEOUT &&
               std::chrono::steady_clock::now() < end)
            Zecam_PullImageV4(h, video.data(), 0, 24, 0, nullptr);
        return hr;
    }
    // Retries a pull while no frame is queued yet.
    template <typename F>
    HRESULT pollPull(F pull) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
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
        const std::vector<uint8_t> expected = expectedFrame(counter);
        ASSERT_EQ(expected.size(), pixels()); // 8-bit samples
        EXPECT_EQ(std::memcmp(data, expected.data(), expected.size()), 0) << "frame " << counter;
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
};

TEST_P(Contract, PullRawFramesArriveInOrderWithPatternAndCounter) {
    setRaw(true);
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    std::vector<uint8_t> frame(pixels());
    uint32_t last = 0;
    for (int i = 0; i < 6; ++i) {
        OrbcamFrameInfoV4 info{};
        ASSERT_EQ(waitFrame(frame.data(), 8, 0, &info), ZECAM_S_OK) << i;
        if (i) {
            EXPECT_GT(rawNumber(info, frame.data()), last);
        }
        last = rawNumber(info, frame.data());
        expectSimFrame(frame.data(), info);
    }
    // One "frame ready" per delivered frame; the event of the last may come a moment after its frame.
    EXPECT_TRUE(testsupport::WaitFor([&] { return events.count(4) >= 6u; })) << events.count(4);
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
}

TEST_P(Contract, PullRgb24HasPlausibleColour) {
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    std::vector<uint8_t> rgb(pixels() * 3);
    OrbcamFrameInfoV4 info{};
    ASSERT_EQ(waitFrame(rgb.data(), 24, 0, &info), ZECAM_S_OK);
    EXPECT_EQ(info.width, GetParam().width);
    EXPECT_EQ(info.height, GetParam().height);
    // The pattern ramps along rows and columns: the picture is neither flat nor clipped, and its
    // channels differ (a colour image, not three copies of one plane).
    double sum = 0, sq = 0;
    size_t coloured = 0;
    for (size_t p = 0; p < pixels(); ++p) {
        const uint8_t* px = &rgb[3 * p];
        const double y = (px[0] + px[1] + px[2]) / 3.0;
        sum += y;
        sq += y * y;
        coloured += px[0] != px[1] || px[1] != px[2];
    }
    const double mean = sum / pixels(), sd = std::sqrt(sq / pixels() - mean * mean);
    EXPECT_GT(mean, 10.0);
    EXPECT_LT(mean, 245.0);
    EXPECT_GT(sd, 10.0);
    EXPECT_GT(coloured, pixels() / 10);
}

TEST_P(Contract, PullVariantsAndRowPitches) {
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    const unsigned w = GetParam().width, ht = GetParam().height;
    const int pad = 24;
    std::vector<uint8_t> buf((w * 4 + pad) * ht, 0xA5);
    int gw = 0, gh = 0;

    // Packed (-1), 4-byte-aligned (0) and explicit pitches for 24, 32 and 8 bits.
    struct Case {
        int bits;
        int pitch; // 0 aligned, -1 packed, else bytes
        size_t rowBytes;
    } cases[] = {
        {24, -1, w * 3u}, {24, 0, (w * 3u + 3) & ~3u}, {24, int(w * 3 + pad), w * 3u}, {32, 0, w * 4u},
        {8, -1, w},       {8, int(w + pad), w},
    };
    for (const Case& k : cases) {
        std::fill(buf.begin(), buf.end(), 0xA5);
        ASSERT_EQ(
            pollPull([&] { return Zecam_PullImageWithRowPitch(h, buf.data(), k.bits, k.pitch, &gw, &gh); }),
            ZECAM_S_OK)
            << k.bits << "/" << k.pitch;
        EXPECT_EQ(unsigned(gw), w);
        EXPECT_EQ(unsigned(gh), ht);
        const size_t pitch = k.pitch > 0 ? size_t(k.pitch) : k.rowBytes;
        if (pitch > k.rowBytes) { // the padding between rows is left alone
            EXPECT_EQ(buf[k.rowBytes], 0xA5) << k.bits << "/" << k.pitch;
            EXPECT_EQ(buf[pitch - 1], 0xA5) << k.bits << "/" << k.pitch;
        }
        EXPECT_EQ(buf[pitch * (ht - 1) + k.rowBytes], 0xA5) << "wrote past the last row";
    }
    // A pitch shorter than a row is refused.
    EXPECT_EQ(
        pollPull([&] { return Zecam_PullImageWithRowPitch(h, buf.data(), 24, int(w * 3 - 1), &gw, &gh); }),
        ZECAM_E_INVALIDARG);

    // The other forms of the same pull.
    EXPECT_EQ(pollPull([&] { return Zecam_PullImage(h, buf.data(), 24, &gw, &gh); }), ZECAM_S_OK);
    OrbcamFrameInfoV2 v2{};
    EXPECT_EQ(pollPull([&] { return Zecam_PullImageV2(h, buf.data(), 24, &v2); }), ZECAM_S_OK);
    EXPECT_EQ(v2.width, w);
    OrbcamFrameInfoV3 v3{};
    EXPECT_EQ(pollPull([&] { return Zecam_PullImageV3(h, buf.data(), 0, 24, 0, &v3); }), ZECAM_S_OK);
    EXPECT_EQ(v3.height, ht);
    OrbcamFrameInfoV4 v4{};
    EXPECT_EQ(pollPull([&] { return Zecam_PullImageV4(h, buf.data(), 0, 24, 0, &v4); }), ZECAM_S_OK);
    if (numbered()) {
        EXPECT_GT(v4.seq, v2.seq);
    }
    // No buffer: the next frame's information without taking it.
    OrbcamFrameInfoV2 peek{};
    EXPECT_EQ(pollPull([&] { return Zecam_PullImageV2(h, nullptr, 24, &peek); }), ZECAM_S_OK);
    EXPECT_EQ(peek.width, w);
}

TEST_P(Contract, RawRowPitchKeepsEveryRow) {
    setRaw(true);
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    const unsigned w = GetParam().width, ht = GetParam().height;
    const size_t pitch = w + 40;
    std::vector<uint8_t> buf(pitch * ht, 0x5A);
    OrbcamFrameInfoV4 info{};
    ASSERT_EQ(waitFrame(buf.data(), 8, int(pitch), &info), ZECAM_S_OK);
    std::vector<uint8_t> packed(pixels());
    for (unsigned y = 0; y < ht; ++y) {
        std::memcpy(&packed[size_t(y) * w], &buf[y * pitch], w);
        ASSERT_EQ(buf[y * pitch + w], 0x5A) << y;
    }
    expectSimFrame(packed.data(), info);
}

TEST_P(Contract, LendAndGiveBackWithoutCopying) {
    setRaw(true);
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    std::set<const void*> seen;
    bool reused = false;
    uint32_t last = 0;
    for (int i = 0; i < 12 && !reused; ++i) {
        OrbcamImagePtr img{};
        ASSERT_EQ(Zecam_WaitImagePtr(h, kWaitMs, 0, &img), ZECAM_S_OK) << i;
        ASSERT_NE(img.info, nullptr);
        ASSERT_NE(img.raw, nullptr);
        if (i) {
            EXPECT_GT(rawNumber(*img.info, img.raw), last);
        }
        last = rawNumber(*img.info, img.raw);
        expectSimFrame(static_cast<const uint8_t*>(img.raw), *img.info);
        // A frame given back returns to the pool: a later lend hands out the same memory again.
        reused = !seen.insert(img.raw).second;
        EXPECT_EQ(Zecam_PushImagePtr(h, img.id), ZECAM_S_OK);
        EXPECT_NE(Zecam_PushImagePtr(h, img.id), ZECAM_S_OK); // given back once only
    }
    EXPECT_TRUE(reused) << "every lend came from new memory";
    EXPECT_NE(Zecam_PushImagePtr(h, 0), ZECAM_S_OK);
}

TEST_P(Contract, LentFrameSurvivesStop) {
    setRaw(true);
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    OrbcamImagePtr img{};
    ASSERT_EQ(Zecam_WaitImagePtr(h, kWaitMs, 0, &img), ZECAM_S_OK);
    ASSERT_NE(img.raw, nullptr);
    const OrbcamFrameInfoV4 info = *img.info;
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
    expectSimFrame(static_cast<const uint8_t*>(img.raw), info); // still readable and unchanged
    EXPECT_EQ(Zecam_PushImagePtr(h, img.id), ZECAM_S_OK);
}

TEST_P(Contract, PushModeDeliversFramesInOrder) {
    PushLog log;
    log.width = GetParam().width;
    log.height = GetParam().height;
    ASSERT_EQ(Zecam_StartPushModeV4(h, PushLog::OnFrame, &log, EventLog::OnEvent, &events), ZECAM_S_OK);
    ASSERT_TRUE(log.waitFrames(5, std::chrono::milliseconds(kWaitMs)));
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
    std::lock_guard<std::mutex> g(log.lock);
    EXPECT_FALSE(log.badGeometry);
    EXPECT_EQ(log.nullFrames, 0u);
    for (size_t i = 1; numbered() && i < log.frames.size(); ++i) {
        EXPECT_GT(log.frames[i].seq, log.frames[i - 1].seq);
    }
    const size_t delivered = log.frames.size();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(log.frames.size(), delivered) << "frames after stop";
}

// Stills: every snap, also several in a row, is announced and pulled at the size of its resolution (each
// still resolution of the model, or the preview when it has none), in order; a resolution the model does
// not have is refused.
TEST_P(Contract, SnapsArePulledAtTheStillSize) {
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    const unsigned resolutions = model->still ? model->still : 1;
    EXPECT_EQ(Zecam_Snap(h, resolutions), model->still ? ZECAM_E_INVALIDARG : ZECAM_E_NOTIMPL);
    unsigned snapped = 0;
    for (unsigned r = 0; r < resolutions; ++r) {
        ASSERT_EQ(Zecam_Snap(h, r), ZECAM_S_OK);
        ASSERT_EQ(Zecam_SnapN(h, r, 2), ZECAM_S_OK);
        snapped += 3;
        const unsigned w = model->res[r].width, hgt = model->res[r].height;
        std::vector<uint8_t> rgb(size_t(w) * hgt * 3);
        uint32_t last = 0;
        for (int i = 0; i < 3; ++i) {
            OrbcamFrameInfoV4 info{};
            ASSERT_EQ(waitStill(rgb.data(), 24, &info), ZECAM_S_OK) << r << ", " << i;
            EXPECT_EQ(info.width, w);
            EXPECT_EQ(info.height, hgt);
            if (i && numbered()) {
                EXPECT_GT(info.seq, last);
            }
            last = info.seq;
        }
    }
    EXPECT_TRUE(events.waitCount(EvtStillImage, snapped, std::chrono::milliseconds(kWaitMs)))
        << events.count(EvtStillImage) << " of " << snapped;
    OrbcamFrameInfoV2 none{};
    std::vector<uint8_t> rgb(pixels() * 3);
    EXPECT_EQ(Zecam_PullStillImageV2(h, rgb.data(), 24, &none), ZECAM_E_PENDING) << "one still per snap";
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
    EXPECT_EQ(Zecam_Snap(h, 0), ZECAM_E_UNEXPECTED) << "not streaming";
}

// A raw snap of the stream's resolution is the simulator's frame itself, marked as taken from the stream.
TEST_P(Contract, RawSnapIsTheCamerasFrame) {
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    ASSERT_EQ(Zecam_SnapR(h, streamedSize(), 2), ZECAM_S_OK);
    std::vector<uint8_t> frame(pixels());
    for (int i = 0; i < 2; ++i) {
        OrbcamFrameInfoV4 info{};
        ASSERT_EQ(waitStill(frame.data(), 8, &info), ZECAM_S_OK) << i;
        EXPECT_TRUE(info.flag & 0x8000);
        expectSimFrame(frame.data(), info);
    }
}

// A snap whose camera-side ISP state differs from the stream's (here: the stream without the ISP) is a
// still grab: the grab thread is held while the still is read and processed on its own, and the stream
// goes on afterwards.
TEST_P(Contract, StillGrabAndTheStreamAfterIt) {
    static_cast<BaseImpl*>(reinterpret_cast<ICam*>(h))->m_cfg->IspEnable = -1;
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    std::vector<uint8_t> rgb(pixels() * 3);
    OrbcamFrameInfoV4 info{};
    ASSERT_EQ(waitFrame(rgb.data(), 24, 0, &info), ZECAM_S_OK);
    ASSERT_EQ(Zecam_SnapN(h, streamedSize(), 2), ZECAM_S_OK);
    for (int i = 0; i < 2; ++i) {
        OrbcamFrameInfoV4 still{};
        ASSERT_EQ(waitStill(rgb.data(), 24, &still), ZECAM_S_OK) << i;
        EXPECT_EQ(still.width, GetParam().width);
        EXPECT_EQ(still.height, GetParam().height);
        // A network camera has no still grab: its stills are frames of the stream.
        EXPECT_EQ((still.flag & 0x8000) != 0, network()) << "taken from the stream";
    }
    uint32_t last = 0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(waitFrame(rgb.data(), 24, 0, &info), ZECAM_S_OK) << i;
        if (i && numbered()) {
            EXPECT_GT(info.seq, last);
        }
        last = info.seq;
    }
}

TEST_P(Contract, PushModeDeliversSnappedStills) {
    PushLog log;
    log.width = GetParam().width;
    log.height = GetParam().height;
    ASSERT_EQ(Zecam_StartPushModeV4(h, PushLog::OnFrame, &log, EventLog::OnEvent, &events), ZECAM_S_OK);
    ASSERT_TRUE(log.waitFrames(2, std::chrono::milliseconds(kWaitMs)));
    ASSERT_EQ(Zecam_SnapN(h, streamedSize(), 2), ZECAM_S_OK);
    ASSERT_TRUE(log.waitStills(2, std::chrono::milliseconds(kWaitMs)));
    size_t video;
    {
        std::lock_guard<std::mutex> g(log.lock);
        video = log.frames.size();
    }
    ASSERT_TRUE(log.waitFrames(video + 2, std::chrono::milliseconds(kWaitMs))) << "video goes on";
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
    std::lock_guard<std::mutex> g(log.lock);
    ASSERT_EQ(log.stills.size(), 2u);
    for (const OrbcamFrameInfoV4& s : log.stills) {
        EXPECT_EQ(s.width, GetParam().width);
        EXPECT_EQ(s.height, GetParam().height);
        EXPECT_TRUE(s.flag & 0x8000);
    }
    if (numbered()) {
        EXPECT_GT(log.stills[1].seq, log.stills[0].seq);
    }
    EXPECT_FALSE(log.badGeometry);
}

TEST_P(Contract, StopStartCloseAndReopen) {
    setRaw(true);
    std::vector<uint8_t> frame(pixels());
    OrbcamFrameInfoV4 info{};
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    ASSERT_EQ(waitFrame(frame.data(), 8, 0, &info), ZECAM_S_OK);
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
    EXPECT_NE(Zecam_PullImageV4(h, frame.data(), 0, 8, 0, &info), ZECAM_S_OK); // nothing after stop
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    ASSERT_EQ(waitFrame(frame.data(), 8, 0, &info), ZECAM_S_OK);
    expectSimFrame(frame.data(), info);
    ASSERT_TRUE(FinishesWithin(60s, [h = h] { Zecam_Close(h); }));
    h = nullptr;

    open();
    setRaw(true);
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    ASSERT_EQ(waitFrame(frame.data(), 8, 0, &info), ZECAM_S_OK);
    expectSimFrame(frame.data(), info);
}

// A camera that one handle streams from is busy for a second open: the second handle reports busy
// at once from every operation that needs the camera, and the first keeps streaming meanwhile.
TEST_P(Contract, SecondOpenOfAStreamingCameraIsBusy) {
    setRaw(true);
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    std::vector<uint8_t> frame(pixels());
    OrbcamFrameInfoV4 info{};
    ASSERT_EQ(waitFrame(frame.data(), 8, 0, &info), ZECAM_S_OK);

    HZecam second = nullptr;
    ASSERT_TRUE(FinishesWithin(60s, [&] { second = Zecam_Open(id.c_str()); }));
    ASSERT_NE(second, nullptr) << "the open keeps its failure in the handle";
    HRESULT started = ZECAM_S_OK, named = ZECAM_S_OK, queried = ZECAM_S_OK;
    char name[64] = {};
    EXPECT_TRUE(FinishesWithin(60s, [&] {
        started = Zecam_StartPullModeWithCallback(second, nullptr, nullptr);
        named = Zecam_get_Name(id.c_str(), name);
        queried = Zecam_query_Name(second, name);
    }));
    EXPECT_EQ(started, ZECAM_E_BUSY);
    // A network camera's name is the one it announced; reading it needs no session.
    EXPECT_EQ(named, network() ? ZECAM_S_OK : ZECAM_E_BUSY);
    EXPECT_EQ(queried, ZECAM_E_BUSY);
    EXPECT_TRUE(FinishesWithin(60s, [second] { Zecam_Close(second); }));

    // The first handle never noticed: its frames keep coming, in order and intact.
    uint32_t last = rawNumber(info, frame.data());
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(waitFrame(frame.data(), 8, 0, &info), ZECAM_S_OK) << i;
        EXPECT_GT(rawNumber(info, frame.data()), last);
        last = rawNumber(info, frame.data());
        expectSimFrame(frame.data(), info);
    }
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
}

// Transfers that end badly: a bus error or an out-of-order block costs the frame and nothing more (no
// event, the stream goes on intact); a transfer reporting the device gone ends the acquisition with the
// device-gone event. Over the network: packets lost and sent out of order are asked for again and
// the frame arrives whole; a camera that stops sending ends the acquisition so.
TEST_P(Contract, BadTransfersDropTheFrameOrEndTheAcquisition) {
    setRaw(true);
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    std::vector<uint8_t> frame(pixels());
    OrbcamFrameInfoV4 info{};
    ASSERT_EQ(waitFrame(frame.data(), 8, 0, &info), ZECAM_S_OK);
    uint32_t last;
    if (network()) {
        last = net->framesSent() + 6;
        net->dropStreamPackets(net->framesSent() + 2, 3, 40);
        net->setStreamReorder(true);
    } else {
        camera->injectStreamFault({sim::StreamFaultKind::Status, 1, 1, 0, -EPROTO});
        camera->injectStreamFault({sim::StreamFaultKind::Late, 3, 1, 0});
        last = camera->framesStarted() + 6;
    }
    uint32_t seq = rawNumber(info, frame.data());
    while (seq < last) {
        ASSERT_EQ(waitFrame(frame.data(), 8, 0, &info), ZECAM_S_OK);
        EXPECT_GT(rawNumber(info, frame.data()), seq);
        seq = rawNumber(info, frame.data());
        expectSimFrame(frame.data(), info);
    }
    EXPECT_EQ(events.count(0x80), 0u);
    EXPECT_EQ(events.count(0x81), 0u);

    if (network())
        net->unplug();
    else
        camera->injectStreamFault({sim::StreamFaultKind::Status, 1, 1, 0, -ESHUTDOWN});
    // Pulled on (the camera sends only while there is room for its frames) until the acquisition ends.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (waitFrame(frame.data(), 8, 0, &info) == ZECAM_S_OK &&
           std::chrono::steady_clock::now() < deadline) {
    }
    EXPECT_TRUE(events.waitFor(0x81, 30s)) << "no device-gone event";
    EXPECT_EQ(events.count(0x80), 0u);
    EXPECT_NE(Zecam_PullImageV4(h, frame.data(), 0, 8, 0, &info), ZECAM_S_OK) << "the acquisition ended";
    EXPECT_TRUE(FinishesWithin(60s, [h = h] { Zecam_Stop(h); }));
}

TEST_P(Contract, UnplugInPullModeReportsDeviceGone) {
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    std::vector<uint8_t> rgb(pixels() * 3);
    OrbcamFrameInfoV4 info{};
    ASSERT_EQ(waitFrame(rgb.data(), 24, 0, &info), ZECAM_S_OK);
    unplug();
    EXPECT_TRUE(events.waitFor(0x81, 30s)) << "no device-gone event";
    // Pulls answer at once instead of waiting for frames that cannot come: the acquisition has ended,
    // so each, waiting or not, finds the device not streaming.
    std::vector<HRESULT> pulls;
    EXPECT_TRUE(FinishesWithin(60s, [&] {
        for (uint32_t wait : {0u, 0u, 1000u, 1000u, 0u})
            pulls.push_back(Zecam_WaitImageV4(h, wait, rgb.data(), 0, 24, 0, &info));
    }));
    EXPECT_EQ(pulls, std::vector<HRESULT>(5, ZECAM_E_UNEXPECTED));
    HRESULT stopped = ZECAM_E_FAIL;
    EXPECT_TRUE(FinishesWithin(60s, [&stopped, h = h] { stopped = Zecam_Stop(h); }));
    EXPECT_EQ(stopped, ZECAM_S_OK);
}

TEST_P(Contract, UnplugInPushModeEndsWithANullFrame) {
    PushLog log;
    log.width = GetParam().width;
    log.height = GetParam().height;
    ASSERT_EQ(Zecam_StartPushModeV3(h, PushLog::OnFrameV2, &log, EventLog::OnEvent, &events), ZECAM_S_OK);
    ASSERT_TRUE(log.waitFrames(1, std::chrono::milliseconds(kWaitMs)));
    unplug();
    EXPECT_TRUE(log.waitNull(30s)) << "no end-of-stream data callback";
    EXPECT_TRUE(events.waitFor(0x81, 30s)) << "no device-gone event";
    HRESULT stopped = ZECAM_E_FAIL;
    EXPECT_TRUE(FinishesWithin(60s, [&stopped, h = h] { stopped = Zecam_Stop(h); }));
    EXPECT_EQ(stopped, ZECAM_S_OK);
}

// The sizes a caller reads while streaming are the camera's: the resolution, its index, the size of the
// delivered frames and a frame rate that counts the frames arriving.
TEST_P(Contract, SizesAndFrameRateWhileStreaming) {
    ASSERT_GE(Zecam_get_ResolutionNumber(h), 1);
    int rw = 0, rh = 0;
    ASSERT_EQ(Zecam_get_Resolution(h, 0, &rw, &rh), ZECAM_S_OK);
    EXPECT_EQ(Zecam_get_Resolution(h, static_cast<unsigned>(Zecam_get_ResolutionNumber(h)), &rw, &rh),
              ZECAM_E_INVALIDARG);
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    std::vector<uint8_t> rgb(pixels() * 3);
    for (int i = 0; i < 5; ++i) {
        OrbcamFrameInfoV4 info{};
        ASSERT_EQ(waitFrame(rgb.data(), 24, 0, &info), ZECAM_S_OK);
    }
    int w = 0, hgt = 0, fw = 0, fh = 0;
    unsigned index = 99;
    EXPECT_EQ(Zecam_get_Size(h, &w, &hgt), ZECAM_S_OK);
    EXPECT_EQ(Zecam_get_eSize(h, &index), ZECAM_S_OK);
    EXPECT_EQ(Zecam_get_FinalSize(h, &fw, &fh), ZECAM_S_OK);
    EXPECT_EQ(unsigned(w), GetParam().width);
    EXPECT_EQ(unsigned(hgt), GetParam().height);
    EXPECT_EQ(index, GetParam().size);
    EXPECT_EQ(unsigned(fw), GetParam().width);
    EXPECT_EQ(unsigned(fh), GetParam().height);
    // The rate counts the frames of its current window, which may just have begun (a loaded machine
    // spaces the frames): frames are pulled until the window holds one.
    unsigned frames = 0, ms = 0, total = 0;
    const auto rateDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    for (;;) {
        ASSERT_EQ(Zecam_get_FrameRate(h, &frames, &ms, &total), ZECAM_S_OK);
        if (frames > 0 || std::chrono::steady_clock::now() > rateDeadline) break;
        OrbcamFrameInfoV4 info{};
        ASSERT_EQ(waitFrame(rgb.data(), 24, 0, &info), ZECAM_S_OK);
    }
    EXPECT_GE(total, 5u);
    EXPECT_GT(frames, 0u);
    EXPECT_GT(ms, 0u);
    EXPECT_EQ(Zecam_get_FrameRate(h, nullptr, nullptr, nullptr), ZECAM_E_POINTER);
    // The resolution changes only while stopped.
    EXPECT_EQ(Zecam_put_eSize(h, 0), ZECAM_E_UNEXPECTED);
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
    EXPECT_EQ(Zecam_put_Size(h, 0, 0), ZECAM_E_INVALIDARG);
    EXPECT_EQ(Zecam_put_Size(h, int(GetParam().width), 0), ZECAM_S_OK);
    EXPECT_EQ(Zecam_put_eSize(h, static_cast<unsigned>(Zecam_get_ResolutionNumber(h))), ZECAM_E_INVALIDARG);
}

// Every property: a value in range is read back as put; one out of range is refused with the documented
// status and leaves the stored value as it was.
TEST_P(Contract, PropertyRoundTrips) {
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    // A manual exposure holds only while automatic exposure, which sets time and gain itself, is off.
    ASSERT_EQ(Zecam_put_AutoExpoEnable(h, 0), ZECAM_S_OK);
    unsigned emin = 0, emax = 0, edef = 0;
    ASSERT_EQ(Zecam_get_ExpTimeRange(h, &emin, &emax, &edef), ZECAM_S_OK);
    ASSERT_LT(emin, emax);
    unsigned short gmin = 0, gmax = 0, gdef = 0;
    ASSERT_EQ(Zecam_get_ExpoAGainRange(h, &gmin, &gmax, &gdef), ZECAM_S_OK);
    struct Prop {
        const char* name;
        std::function<HRESULT(int)> put;
        std::function<HRESULT(int*)> get;
        int good;
        int bad;
        HRESULT refused;
    };
    const std::vector<Prop> props = {
        {"ExpoTime", [&](int v) { return Zecam_put_ExpoTime(h, unsigned(v)); },
         [&](int* v) {
             unsigned u = 0;
             HRESULT r = Zecam_get_ExpoTime(h, &u);
             *v = int(u);
             return r;
         },
         int(emin + (emax - emin) / 3), int(emax + 1), ZECAM_E_INVALIDARG},
        {"ExpoAGain", [&](int v) { return Zecam_put_ExpoAGain(h, static_cast<unsigned short>(v)); },
         [&](int* v) {
             unsigned short u = 0;
             HRESULT r = Zecam_get_ExpoAGain(h, &u);
             *v = u;
             return r;
         },
         (gmin + gmax) / 2, gmax + 1, ZECAM_E_INVALIDARG},
        {"AutoExpoTarget", [&](int v) { return Zecam_put_AutoExpoTarget(h, static_cast<unsigned short>(v)); },
         [&](int* v) {
             unsigned short u = 0;
             HRESULT r = Zecam_get_AutoExpoTarget(h, &u);
             *v = u;
             return r;
         },
         150, 221, ZECAM_E_INVALIDARG},
        {"Hue", [&](int v) { return Zecam_put_Hue(h, v); }, [&](int* v) { return Zecam_get_Hue(h, v); }, -90,
         181, ZECAM_E_INVALIDARG},
        {"Saturation", [&](int v) { return Zecam_put_Saturation(h, v); },
         [&](int* v) { return Zecam_get_Saturation(h, v); }, 200, 256, ZECAM_E_INVALIDARG},
        {"Brightness", [&](int v) { return Zecam_put_Brightness(h, v); },
         [&](int* v) { return Zecam_get_Brightness(h, v); }, -40, -256, ZECAM_E_INVALIDARG},
        {"Contrast", [&](int v) { return Zecam_put_Contrast(h, v); },
         [&](int* v) { return Zecam_get_Contrast(h, v); }, 30, 256, ZECAM_E_INVALIDARG},
        {"Gamma", [&](int v) { return Zecam_put_Gamma(h, v); }, [&](int* v) { return Zecam_get_Gamma(h, v); },
         120, 19, ZECAM_E_INVALIDARG},
        {"HZ", [&](int v) { return Zecam_put_HZ(h, v); }, [&](int* v) { return Zecam_get_HZ(h, v); }, 1, 3,
         ZECAM_E_INVALIDARG},
        {"VignetMidPointInt", [&](int v) { return Zecam_put_VignetMidPointInt(h, v); },
         [&](int* v) { return Zecam_get_VignetMidPointInt(h, v); }, 60, -1, ZECAM_S_OK /* clamped to 0 */},
        {"RealTime", [&](int v) { return Zecam_put_RealTime(h, v); },
         [&](int* v) { return Zecam_get_RealTime(h, v); }, 2, 3, ZECAM_E_INVALIDARG},
        {"Negative", [&](int v) { return Zecam_put_Negative(h, v); },
         [&](int* v) { return Zecam_get_Negative(h, v); }, 1, 0, ZECAM_S_OK},
        {"BlackBalanceRed",
         [&](int v) {
             unsigned short b[3] = {static_cast<unsigned short>(v), 0, 0};
             return Zecam_put_BlackBalance(h, b);
         },
         [&](int* v) {
             unsigned short b[3] = {};
             HRESULT r = Zecam_get_BlackBalance(h, b);
             *v = b[0];
             return r;
         },
         256, 257, ZECAM_E_INVALIDARG},
        {"AutoExpoMaxTime", [&](int v) { return Zecam_put_AutoExpoRange(h, unsigned(v), 0, 0, 0); },
         [&](int* v) {
             unsigned t = 0;
             HRESULT r = Zecam_get_AutoExpoRange(h, &t, nullptr, nullptr, nullptr);
             *v = int(t);
             return r;
         },
         200000, 5000001, ZECAM_E_INVALIDARG},
        {"AutoExpoMaxGain",
         [&](int v) { return Zecam_put_AutoExpoRange(h, 200000, 0, static_cast<unsigned short>(v), 0); },
         [&](int* v) {
             unsigned short g = 0;
             HRESULT r = Zecam_get_AutoExpoRange(h, nullptr, nullptr, &g, nullptr);
             *v = g;
             return r;
         },
         800, 99, ZECAM_E_INVALIDARG},
        {"LevelRangeV2Low",
         [&](int v) {
             unsigned short lo[4] = {static_cast<unsigned short>(v), 0, 0, 0}, hi[4] = {255, 255, 255, 255};
             const RECT r{static_cast<int>(v), 0, static_cast<int>(v) + 64, 64};
             return Zecam_put_LevelRangeV2(h, 0, &r, lo, hi);
         },
         [&](int* v) {
             unsigned short lo[4] = {}, hi[4] = {};
             HRESULT r = Zecam_get_LevelRangeV2(h, nullptr, nullptr, lo, hi);
             *v = lo[0];
             return r;
         },
         16, 17 /* its rectangle's left edge is not aligned */, ZECAM_E_INVALIDARG},
    };
    for (const Prop& p : props) {
        SCOPED_TRACE(p.name);
        EXPECT_GE(p.put(p.good), 0);
        int got = -12345;
        EXPECT_EQ(p.get(&got), ZECAM_S_OK);
        EXPECT_EQ(got, p.good);
        if (p.refused < 0) {
            EXPECT_EQ(p.put(p.bad), p.refused);
            EXPECT_EQ(p.get(&got), ZECAM_S_OK);
            EXPECT_EQ(got, p.good) << "a refused value changed the property";
        }
    }
    // Clamped or folded values. White balance takes the device's one form (temperature and tint, or gains);
    // the other form is not implemented.
    int gains[3] = {200, -200, 0}, back[3] = {9, 9, 9};
    if (Zecam_put_TempTint(h, 5000, 900) == ZECAM_E_NOTIMPL) {
        EXPECT_EQ(Zecam_put_WhiteBalanceGain(h, gains), ZECAM_S_OK);
        EXPECT_EQ(Zecam_get_WhiteBalanceGain(h, back), ZECAM_S_OK);
        EXPECT_EQ(back[0], 127);
        EXPECT_EQ(back[1], -127);
        EXPECT_EQ(back[2], 0);
    } else {
        EXPECT_EQ(Zecam_put_WhiteBalanceGain(h, gains), ZECAM_E_NOTIMPL);
        int t = 0, tint = 0;
        EXPECT_EQ(Zecam_get_TempTint(h, &t, &tint), ZECAM_S_OK);
        EXPECT_EQ(t, 5000);
        EXPECT_EQ(tint, 900);
        EXPECT_EQ(Zecam_put_TempTint(h, 5000, 900), ZECAM_S_FALSE);
        EXPECT_EQ(Zecam_put_TempTint(h, 1999, 1000), ZECAM_E_INVALIDARG);
        EXPECT_EQ(Zecam_get_TempTint(h, &t, &tint), ZECAM_S_OK);
        EXPECT_EQ(t, 5000);
    }
    EXPECT_EQ(Zecam_put_AutoExpoTarget(h, 300), ZECAM_S_OK); // only the low byte: 44
    unsigned short target = 0;
    EXPECT_EQ(Zecam_get_AutoExpoTarget(h, &target), ZECAM_S_OK);
    EXPECT_EQ(target, 44);
    unsigned short low[4] = {300, 10, 200, 0}, high[4] = {200, 250, 100, 255}, lo[4], hi[4];
    EXPECT_EQ(Zecam_put_LevelRange(h, low, high), ZECAM_S_OK);
    EXPECT_EQ(Zecam_get_LevelRange(h, lo, hi), ZECAM_S_OK);
    EXPECT_EQ(lo[0], 44);
    EXPECT_EQ(hi[0], 200);
    EXPECT_EQ(lo[1], 10);
    EXPECT_EQ(hi[1], 250);
    EXPECT_EQ(lo[2], 0); // low not below high: the full range
    EXPECT_EQ(hi[2], 255);
    EXPECT_EQ(Zecam_put_VFlip(h, 1), ZECAM_S_OK);
    EXPECT_EQ(Zecam_put_VFlip(h, 1), ZECAM_S_FALSE);
    const unsigned short maxSpeed = static_cast<unsigned short>(Zecam_get_MaxSpeed(h));
    if (maxSpeed > 0) {
        EXPECT_EQ(Zecam_put_Speed(h, static_cast<unsigned short>(maxSpeed + 5)), ZECAM_S_OK);
        unsigned short speed = 0;
        EXPECT_EQ(Zecam_get_Speed(h, &speed), ZECAM_S_OK);
        EXPECT_EQ(speed, maxSpeed);
    }
}

// The camera properties that talk to the camera: the temperature it reports, its EEPROM behind the SDK's
// reserved bytes, its UART and LED, and what the model has and lacks.
TEST_P(Contract, CameraPropertiesReachTheCamera) {
    auto* sony = dynamic_cast<sim::SonyFirmware*>(camera);
    auto* cmos = dynamic_cast<sim::CCmosFirmware*>(camera);
    if (sony) sony->setTemperatureWord(0x1F80); // 31.5 degrees
    // The CCmos sensor's temperature register (read with request 0x0C): (370 - 331.92) x 8.156 = 31.0.
    if (cmos) cmos->setFpgaReg(0x30B2, 370);
    short t = 0;
    if (model->flag & kModelTemperature) {
        ASSERT_TRUE(sony || cmos);
        EXPECT_EQ(Zecam_get_Temperature(h, &t), ZECAM_S_OK);
        EXPECT_EQ(t, sony ? 315 : 310);
        EXPECT_EQ(Zecam_get_Temperature(h, nullptr), ZECAM_E_POINTER);
    } else {
        EXPECT_EQ(Zecam_get_Temperature(h, &t), ZECAM_E_NOTIMPL);
    }

    unsigned char back[4] = {};
    const unsigned char bytes[4] = {0xA1, 0xB2, 0xC3, 0xD4};
    if (network()) {
        // A network camera's EEPROM is the caller's from address 0, moved in blocks of 1024 bytes and
        // never past its end.
        std::vector<uint8_t> block(1500), got(1500);
        for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 7 + 1);
        ASSERT_EQ(Zecam_write_EEPROM(h, 0x300, block.data(), 1500), 1500);
        EXPECT_EQ(net->eeprom(0x300, 1500), block);
        net->writeEeprom(0x10, {1, 2, 3, 4});
        ASSERT_EQ(Zecam_read_EEPROM(h, 0x10, back, 4), 4);
        EXPECT_EQ(std::vector<uint8_t>(back, back + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
        ASSERT_EQ(Zecam_read_EEPROM(h, 0x300, got.data(), 1500), 1500);
        EXPECT_EQ(got, block);
        const size_t size = net->config().description.eepromSize;
        EXPECT_EQ(Zecam_read_EEPROM(h, unsigned(size - 2), got.data(), 4), 2) << "cut at the end";
        EXPECT_EQ(Zecam_read_EEPROM(h, unsigned(size), back, 4), ZECAM_E_INVALIDARG);
        EXPECT_EQ(Zecam_write_EEPROM(h, unsigned(size - 2), bytes, 4), ZECAM_E_INVALIDARG);
        EXPECT_EQ(net->eeprom(unsigned(size - 2), 2), (std::vector<uint8_t>{0xFF, 0xFF}))
            << "written in part";
    } else {
        // The first 192 bytes belong to the SDK: address 0x10 is 0xD0 of the camera, 0x10 with the top
        // bit is 0x10 itself.
        ASSERT_EQ(Zecam_write_EEPROM(h, 0x10, bytes, 4), 4);
        EXPECT_EQ(camera->eeprom(0xD0, 4), std::vector<uint8_t>(bytes, bytes + 4));
        camera->writeEeprom(0x10, {1, 2, 3, 4});
        ASSERT_EQ(Zecam_read_EEPROM(h, 0x80000010u, back, 4), 4);
        EXPECT_EQ(std::vector<uint8_t>(back, back + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
        ASSERT_EQ(Zecam_read_EEPROM(h, 0x10, back, 4), 4);
        EXPECT_EQ(std::vector<uint8_t>(back, back + 4), std::vector<uint8_t>(bytes, bytes + 4));
    }
    EXPECT_EQ(Zecam_read_EEPROM(h, 0x10, nullptr, 4), ZECAM_E_POINTER);
    EXPECT_EQ(Zecam_read_EEPROM(h, 0x10, back, 0), ZECAM_E_INVALIDARG);

    const unsigned char out[3] = {'a', 'b', 'c'};
    if (network()) { // the put's status; its packet is padded to the shortest command
        EXPECT_EQ(Zecam_write_UART(h, out, 3), ZECAM_S_OK);
        const std::vector<uint8_t> sent = net->uartWritten();
        ASSERT_GE(sent.size(), 3u);
        EXPECT_EQ(std::vector<uint8_t>(sent.begin(), sent.begin() + 3),
                  (std::vector<uint8_t>{'a', 'b', 'c'}));
    } else {
        EXPECT_EQ(Zecam_write_UART(h, out, 3), 3);
        EXPECT_EQ(camera->uartWritten(), (std::vector<uint8_t>{'a', 'b', 'c'}));
    }
    if (network())
        net->queueUart({'x', 'y'});
    else
        camera->queueUart({'x', 'y'});
    unsigned char in[8] = {};
    EXPECT_EQ(Zecam_read_UART(h, in, sizeof in), 2);
    EXPECT_EQ(in[0], 'x');
    EXPECT_EQ(Zecam_write_UART(h, out, 0), ZECAM_E_INVALIDARG);

    EXPECT_EQ(Zecam_put_LEDState(h, 1, 2, 500), ZECAM_S_OK);
    if (network()) { // a put of 0x1B: index, state, and the period in the extra word
        const std::vector<sim::SimNetPacket> sent = net->packets();
        const auto led = std::find_if(sent.rbegin(), sent.rend(), [](const sim::SimNetPacket& p) {
            return p.type == 'P' && p.para == 0x1B;
        });
        ASSERT_NE(led, sent.rend());
        ASSERT_GE(led->bytes.size(), 28u);
        uint32_t words[3];
        std::memcpy(words, led->bytes.data() + 12, sizeof words);
        EXPECT_EQ(words[0], 1u);
        EXPECT_EQ(words[1], 2u);
        EXPECT_EQ(words[2], 500u);
    } else {
        EXPECT_EQ(camera->led(1).state, 2);
        EXPECT_EQ(camera->led(1).period, 500);
    }

    int count = 0, format = -1;
    ASSERT_EQ(Zecam_get_PixelFormatSupport(h, -1, &count), ZECAM_S_OK);
    ASSERT_GE(count, 1);
    EXPECT_EQ(Zecam_get_PixelFormatSupport(h, char(count), &format), ZECAM_E_INVALIDARG);
    EXPECT_EQ(Zecam_get_PixelFormatSupport(h, 0, &format), ZECAM_S_OK);
    EXPECT_EQ(format, 0); // RAW8
    unsigned fourCC = 0, bits = 0;
    EXPECT_EQ(Zecam_get_RawFormat(h, &fourCC, &bits), ZECAM_S_OK);
    const std::string code(reinterpret_cast<const char*>(&fourCC), 4);
    EXPECT_TRUE(code == "GBRG" || code == "RGGB" || code == "BGGR" || code == "GRBG") << code;
    EXPECT_EQ(bits, 8u);

    // What this model lacks answers so, and changes nothing.
    EXPECT_EQ(Zecam_get_FanMaxSpeed(h), ZECAM_E_NOTIMPL);
    EXPECT_EQ(Zecam_get_BinningNumber(h), 0);
    EXPECT_EQ(Zecam_put_Binning(h, "2x2", ""), ZECAM_E_NOTIMPL);
    OrbcamSelfTrigger self{};
    EXPECT_EQ(Zecam_put_SelfTrigger(h, &self), ZECAM_E_NOTIMPL);
    EXPECT_EQ(Zecam_IoControl(h, 0, 16, 10, nullptr), ZECAM_E_NOTIMPL);

    // The software trigger needs a started camera in trigger mode.
    EXPECT_EQ(Zecam_Trigger(h, 1), ZECAM_E_UNEXPECTED);
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    EXPECT_EQ(Zecam_Trigger(h, 1), ZECAM_E_UNEXPECTED); // video mode
    // The camera's processor measures white balance in the pipeline's window (the centre fifth, to the
    // nearest pixel) from the start on: width and height in registers 0x3400 and 0x3800.
    ::RECT awb{};
    ASSERT_EQ(Zecam_get_AWBAuxRect(h, &awb), ZECAM_S_OK);
    EXPECT_NEAR(awb.right - awb.left, GetParam().width / 5.0, 1);
    if (model->flag & kModelIsp) {
        EXPECT_EQ(camera->reg(0x3400), unsigned(awb.right - awb.left));
        EXPECT_EQ(camera->reg(0x3800), unsigned(awb.bottom - awb.top));
    }
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
}

// A region of interest is read back as set, frames come at its size, and the full frame returns.
TEST_P(Contract, RegionOfInterest) {
    const unsigned W = GetParam().width, H = GetParam().height;
    EXPECT_EQ(Zecam_put_Roi(h, 1, 0, 640, 480), ZECAM_E_INVALIDARG); // odd
    EXPECT_EQ(Zecam_put_Roi(h, 0, 0, 640, 0), ZECAM_E_INVALIDARG);   // one side zero
    EXPECT_EQ(Zecam_put_Roi(h, W - 64, 0, 128, 64), ZECAM_E_INVALIDARG);
    EXPECT_EQ(Zecam_put_Roi(h, 0xFFFFFF00u, 0, 256, 64), ZECAM_E_INVALIDARG); // x + width wraps to 0
    EXPECT_EQ(Zecam_put_Roi(h, 0, 0, W, H), ZECAM_S_FALSE);                   // already the full frame
    ASSERT_EQ(Zecam_put_Roi(h, 64, 32, 640, 480), ZECAM_S_OK);
    const unsigned* want = GetParam().roi;
    unsigned x = 0, y = 0, w = 0, hgt = 0;
    EXPECT_EQ(Zecam_get_Roi(h, &x, &y, &w, &hgt), ZECAM_S_OK);
    EXPECT_EQ(x, want[0]);
    EXPECT_EQ(y, want[1]);
    EXPECT_EQ(w, want[2]);
    EXPECT_EQ(hgt, want[3]);
    int fw = 0, fh = 0;
    EXPECT_EQ(Zecam_get_FinalSize(h, &fw, &fh), ZECAM_S_OK);
    EXPECT_EQ(unsigned(fw), want[2]);
    EXPECT_EQ(unsigned(fh), want[3]);

    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    std::vector<uint8_t> rgb(pixels() * 3);
    OrbcamFrameInfoV4 info{};
    ASSERT_EQ(waitFrame(rgb.data(), 24, 0, &info), ZECAM_S_OK);
    EXPECT_EQ(info.width, want[2]);
    EXPECT_EQ(info.height, want[3]);
    // Back to the full frame while streaming: the device restarts itself.
    ASSERT_EQ(Zecam_put_Roi(h, 0, 0, 0, 0), ZECAM_S_OK);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(waitFrame(rgb.data(), 24, 0, &info), ZECAM_S_OK);
    EXPECT_EQ(info.width, W);
    EXPECT_EQ(info.height, H);
    EXPECT_EQ(Zecam_get_Roi(h, &x, &y, &w, &hgt), ZECAM_S_OK);
    EXPECT_EQ(w, W);
    EXPECT_EQ(hgt, H);
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
}

// The simulator's ramp (its band of rows) runs along rows and columns; mirror and flip turn its direction
// around in the pulled pixels. rising(dx, dy) counts small green steps that rise minus those that fall
// (the scene's flat patches and its steep fine detail add nothing).
TEST_P(Contract, FlipAndMirrorAreVisible) {
    const unsigned W = GetParam().width, H = GetParam().height;
    std::vector<uint8_t> rgb(pixels() * 3);
    auto rising = [&](unsigned dx, unsigned dy) {
        long score = 0;
        for (unsigned y = 8; y < H - 8; y += 3)
            for (unsigned x = 8; x < W - 8; x += 5) {
                const int d = rgb[3 * (size_t(y + dy) * W + x + dx) + 1] - rgb[3 * (size_t(y) * W + x) + 1];
                score += (d > 0 && d < 40) - (d < 0 && d > -40);
            }
        return score;
    };
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    ASSERT_GE(Zecam_put_AutoExpoEnable(h, 0), 0);
    OrbcamFrameInfoV4 info{};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(waitFrame(rgb.data(), 24, 0, &info), ZECAM_S_OK);
    const bool right = rising(2, 0) > 0, down = rising(0, 2) > 0;
    struct Case {
        int hflip, vflip;
    } const cases[] = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hflip " << c.hflip << " vflip " << c.vflip);
        ASSERT_GE(Zecam_put_HFlip(h, c.hflip), 0);
        ASSERT_GE(Zecam_put_VFlip(h, c.vflip), 0);
        // A frame processed after the change: a setter waits for the frame in process, so once the frames
        // queued before it are pulled (and the one that was in process when it returned), every frame
        // has the new orientation.
        while (Zecam_PullImageV4(h, rgb.data(), 0, 24, 0, &info) == ZECAM_S_OK) {
        }
        for (int i = 0; i < 2; ++i) ASSERT_EQ(waitFrame(rgb.data(), 24, 0, &info), ZECAM_S_OK);
        EXPECT_EQ(rising(2, 0) > 0, right != (c.hflip != 0)) << rising(2, 0);
        EXPECT_EQ(rising(0, 2) > 0, down != (c.vflip != 0)) << rising(0, 2);
    }
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
}

// The image adjustments reach the delivered pixels: each is set, seen in the frames processed after it,
// and set back. On a camera without an on-board processor, where the software does all of them.
using ImageAdjustments = Contract;

TEST_P(ImageAdjustments, AreVisibleInTheFrames) {
    std::vector<uint8_t> rgb(pixels() * 3);
    OrbcamFrameInfoV4 info{};
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    ASSERT_GE(Zecam_put_AutoExpoEnable(h, 0), 0);
    auto freshFrame = [&] {
        while (Zecam_PullImageV4(h, rgb.data(), 0, 24, 0, &info) == ZECAM_S_OK) {
        }
        for (int i = 0; i < 2; ++i) ASSERT_EQ(waitFrame(rgb.data(), 24, 0, &info), ZECAM_S_OK);
    };
    auto mean = [&] {
        double sum = 0;
        for (uint8_t v : rgb) sum += v;
        return sum / double(rgb.size());
    };
    // The share of pixels whose three channels lie within tolerance of each other.
    auto grey = [&](int tolerance) {
        size_t n = 0;
        for (size_t p = 0; p < pixels(); ++p) {
            const uint8_t* px = &rgb[3 * p];
            n += std::abs(px[0] - px[1]) <= tolerance && std::abs(px[1] - px[2]) <= tolerance;
        }
        return double(n) / double(pixels());
    };
    // The share of samples at black or white.
    auto ends = [&] {
        size_t n = 0;
        for (uint8_t v : rgb) n += v == 0 || v == 255;
        return double(n) / double(rgb.size());
    };
    freshFrame();
    const double plain = mean(), plainEnds = ends();
    ASSERT_LT(grey(0), 0.9) << "a colour scene";
    unsigned short open[4] = {0, 0, 0, 0}, top[4] = {255, 255, 255, 255};
    unsigned short step[4] = {120, 120, 120, 120}, stepTop[4] = {121, 121, 121, 121};
    struct Case {
        const char* what;
        std::function<HRESULT()> set, undo;
        std::function<void()> check;
    } cases[] = {
        {"negative", [&] { return Zecam_put_Negative(h, 1); }, [&] { return Zecam_put_Negative(h, 0); },
         [&] { EXPECT_NEAR(mean(), 255.0 - plain, 20.0); }},
        {"saturation 0", [&] { return Zecam_put_Saturation(h, 0); },
         [&] { return Zecam_put_Saturation(h, 128); }, [&] { EXPECT_GT(grey(2), 0.99); }},
        {"level range", [&] { return Zecam_put_LevelRange(h, step, stepTop); },
         [&] { return Zecam_put_LevelRange(h, open, top); },
         [&] {
             // A one-step range leaves (before the colour matrix mixes the channels) only black and white.
             EXPECT_GT(ends(), plainEnds + 0.4);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.set(), ZECAM_S_OK);
        freshFrame();
        c.check();
        ASSERT_GE(c.undo(), 0);
        freshFrame();
        EXPECT_NEAR(mean(), plain, 20.0) << "set back";
    }
    // Refused values change nothing.
    EXPECT_EQ(Zecam_put_Hue(h, 181), ZECAM_E_INVALIDARG);
    EXPECT_EQ(Zecam_put_Gamma(h, 19), ZECAM_E_INVALIDARG);
    EXPECT_EQ(Zecam_put_HZ(h, 3), ZECAM_E_INVALIDARG);
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
}

INSTANTIATE_TEST_SUITE_P(SimulatedModel, ImageAdjustments, ::testing::Values(kCmosModels[0]),
                         [](const ::testing::TestParamInfo<ModelCase>& p) {
                             return std::string(p.param.code);
                         });

// A still of another resolution switches the sensor for the grab's length; the caller meanwhile keeps
// seeing the stream's resolution: in the size it reads and in a snap "at the stream's size" asked while
// the grab runs.
class StillOfAnotherSize : public Contract {};

TEST_P(StillOfAnotherSize, TheStreamsResolutionHoldsWhileTheSensorIsSwitched) {
    ASSERT_GE(model->preview, 2u);
    ASSERT_GE(model->still, 1u);
    const OrbcamResolution& still = model->res[0];
    const OrbcamResolution& stream = model->res[1];
    ASSERT_NE(still.width, stream.width);
    ASSERT_EQ(Zecam_put_eSize(h, 1), ZECAM_S_OK);
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    ASSERT_EQ(Zecam_SnapN(h, 0, 4), ZECAM_S_OK);
    // The first still is out; the grab of the other three is under way.
    ASSERT_TRUE(events.waitCount(EvtStillImage, 1, std::chrono::milliseconds(kWaitMs)));
    int width = 0, height = 0;
    unsigned index = 9;
    EXPECT_EQ(Zecam_get_Size(h, &width, &height), ZECAM_S_OK);
    EXPECT_EQ(unsigned(width), stream.width);
    EXPECT_EQ(unsigned(height), stream.height);
    EXPECT_EQ(Zecam_get_eSize(h, &index), ZECAM_S_OK);
    EXPECT_EQ(index, 1u);
    ASSERT_EQ(Zecam_Snap(h, 0xFFFFFFFF), ZECAM_S_OK); // the stream's resolution
    std::vector<uint8_t> rgb(size_t(still.width) * still.height * 3);
    for (int i = 0; i < 5; ++i) {
        OrbcamFrameInfoV4 info{};
        ASSERT_EQ(waitStill(rgb.data(), 24, &info), ZECAM_S_OK) << i;
        const OrbcamResolution& want = i < 4 ? still : stream;
        EXPECT_EQ(info.width, want.width) << i;
        EXPECT_EQ(info.height, want.height) << i;
    }
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
}

INSTANTIATE_TEST_SUITE_P(SimulatedModel, StillOfAnotherSize, ::testing::Values(kCmosModels[0]),
                         [](const ::testing::TestParamInfo<ModelCase>& p) {
                             return std::string(p.param.code);
                         });

// The one-shot requests need a running stream and are answered by a later frame; the measuring windows
// are read back as set and refused outside the frame.
TEST_P(Contract, OneShotRequestsAndMeasuringWindows) {
    CallCount& wb = counts[0];
    CallCount& hist = counts[1];
    auto onTempTint = [](int, int, void* ctx) { static_cast<CallCount*>(ctx)->hit(); };
    auto onGains = [](const int*, void* ctx) { static_cast<CallCount*>(ctx)->hit(); };
    auto onHist = [](const float*, const float*, const float*, const float*, void* ctx) {
        static_cast<CallCount*>(ctx)->hit();
    };
    EXPECT_EQ(Zecam_AwbOnce(h, onTempTint, &wb), ZECAM_E_UNEXPECTED);
    EXPECT_EQ(Zecam_AwbInit(h, onGains, &wb), ZECAM_E_UNEXPECTED);
    EXPECT_EQ(Zecam_GetHistogram(h, onHist, &hist), ZECAM_E_UNEXPECTED);
    EXPECT_EQ(Zecam_LevelRangeAuto(h), ZECAM_E_UNEXPECTED);

    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    const int W = int(GetParam().width), H = int(GetParam().height);
    const ::RECT ae{100, 100, 500, 400};
    ::RECT back{};
    EXPECT_EQ(Zecam_put_AEAuxRect(h, &ae), ZECAM_S_OK);
    EXPECT_EQ(Zecam_put_AEAuxRect(h, &ae), ZECAM_S_FALSE);
    const ::RECT bad[] = {{0, 0, W + 2, 100}, {-2, 0, 100, 100}, {10, 10, 12, 12}, {0, 0, 100, H + 1}};
    for (const ::RECT& r : bad)
        EXPECT_EQ(Zecam_put_AEAuxRect(h, &r), ZECAM_E_INVALIDARG) << r.left << " " << r.right;
    EXPECT_EQ(Zecam_get_AEAuxRect(h, &back), ZECAM_S_OK);
    EXPECT_EQ(std::memcmp(&back, &ae, sizeof ae), 0) << "a refused window changed the stored one";
    const ::RECT awb{200, 200, 800, 600};
    EXPECT_EQ(Zecam_put_AWBAuxRect(h, &awb), ZECAM_S_OK);
    EXPECT_EQ(Zecam_get_AWBAuxRect(h, &back), ZECAM_S_OK);
    EXPECT_EQ(std::memcmp(&back, &awb, sizeof awb), 0);

    // Frames are processed as the caller pulls them: pull until the answer came.
    std::vector<uint8_t> rgb(pixels() * 3);
    auto pullUntil = [&](CallCount& c) {
        for (int i = 0; i < 50 && !c.waitFor(1, 0ms); ++i) {
            OrbcamFrameInfoV4 info{};
            if (waitFrame(rgb.data(), 24, 0, &info) != ZECAM_S_OK) break;
        }
        return c.waitFor(1, 30s);
    };
    ASSERT_EQ(Zecam_GetHistogram(h, onHist, &hist), ZECAM_S_OK);
    EXPECT_TRUE(pullUntil(hist)) << "no histogram";
    EXPECT_EQ(Zecam_LevelRangeAuto(h), ZECAM_S_OK);
    unsigned short lo[4], hi[4];
    EXPECT_EQ(Zecam_get_LevelRange(h, lo, hi), ZECAM_S_OK);
    EXPECT_LT(lo[0], hi[0]);

    // One white-balance form answers, the other is not implemented.
    const HRESULT once = Zecam_AwbOnce(h, onTempTint, &wb), init = Zecam_AwbInit(h, onGains, &wb);
    EXPECT_TRUE((once == ZECAM_S_OK) != (init == ZECAM_S_OK)) << once << " " << init;
    EXPECT_EQ(once == ZECAM_S_OK ? init : once, ZECAM_E_NOTIMPL);
    EXPECT_TRUE(pullUntil(wb)) << "no white-balance result";
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
}

// Opened with the '@' marker the device balances white by RGB gains: gains are clamped to +-127 and read
// back, and the temperature/tint form is not implemented.
TEST_P(Contract, WhiteBalanceGainsInRgbMode) {
    ASSERT_TRUE(FinishesWithin(60s, [h = h] { Zecam_Close(h); }));
    h = Zecam_Open(("@" + id).c_str());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    int gains[3] = {200, -200, 0}, back[3] = {9, 9, 9};
    EXPECT_EQ(Zecam_put_WhiteBalanceGain(h, gains), ZECAM_S_OK);
    EXPECT_EQ(Zecam_get_WhiteBalanceGain(h, back), ZECAM_S_OK);
    EXPECT_EQ(back[0], 127);
    EXPECT_EQ(back[1], -127);
    EXPECT_EQ(back[2], 0);
    EXPECT_EQ(Zecam_put_TempTint(h, 6503, 1000), ZECAM_E_NOTIMPL);
    int t = 0, tint = 0;
    EXPECT_EQ(Zecam_get_TempTint(h, &t, &tint), ZECAM_E_NOTIMPL);
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
}

// A camera that takes one region: put_RoiN with one region is put_Roi, with none the full frame, with more
// not implemented. The frame statistics skip null outputs, and a raw vendor request reaches the camera.
TEST_P(Contract, MultipleRegionsOnASingleRegionCamera) {
    unsigned x[2] = {64, 800}, y[2] = {32, 32}, w[2] = {640, 640}, hh[2] = {480, 480};
    EXPECT_EQ(Zecam_put_RoiN(h, nullptr, y, w, hh, 1), ZECAM_E_POINTER);
    EXPECT_EQ(Zecam_put_RoiN(h, x, y, w, hh, 2), ZECAM_E_NOTIMPL);
    ASSERT_EQ(Zecam_put_RoiN(h, x, y, w, hh, 1), ZECAM_S_OK);
    unsigned rx = 0, ry = 0, rw = 0, rh = 0;
    EXPECT_EQ(Zecam_get_Roi(h, &rx, &ry, &rw, &rh), ZECAM_S_OK);
    EXPECT_EQ(rx, GetParam().roi[0]);
    EXPECT_EQ(rw, GetParam().roi[2]);
    EXPECT_EQ(rh, GetParam().roi[3]);
    EXPECT_EQ(Zecam_put_RoiN(h, x, y, w, hh, 1), ZECAM_S_FALSE);
    EXPECT_EQ(Zecam_put_RoiN(h, nullptr, nullptr, nullptr, nullptr, 0), ZECAM_S_OK);
    EXPECT_EQ(Zecam_get_Roi(h, &rx, &ry, &rw, &rh), ZECAM_S_OK);
    EXPECT_EQ(rw, GetParam().width);

    auto* device = static_cast<BaseImpl*>(reinterpret_cast<ICam*>(h));
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    std::vector<uint8_t> rgb(pixels() * 3);
    OrbcamFrameInfoV4 info{};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(waitFrame(rgb.data(), 24, 0, &info), ZECAM_S_OK);
    uint32_t total = 0, time = 0;
    EXPECT_EQ(device->get_FrameStatistics(nullptr, &time, &total, nullptr, nullptr), ZECAM_S_OK);
    EXPECT_GE(total, 3u);
    EXPECT_GT(time, 0u);
    if (!network()) { // a USB vendor request
        uint8_t answer[2] = {0, 0};
        uint32_t got = 0;
        EXPECT_GE(device->VendorRequest(0, 0x28 /* sensor temperature */, 1, 0, 0, answer, 2, &got), 0);
        EXPECT_EQ(got, 2u);
    }
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
}

// The simulated colour scene end to end: after a one-shot white balance on its light grey patch, the centre
// of each patch of a pulled RGB24 frame shows the patch's known colour.
TEST_P(Contract, ColourSceneAfterWhiteBalance) {
    const unsigned W = GetParam().width, H = GetParam().height;
    uint32_t gx = 0, gy = 0;
    sim::ScenePatchCentre(3, W, H, gx, gy); // light grey
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    ASSERT_GE(Zecam_put_AutoExpoEnable(h, 0), 0);
    // The simulated sensor has no crosstalk for a colour matrix to undo: where the pipeline (not the
    // camera's processor) applies the model's matrix, the identity shows the scene as it is; so do a
    // linear tone (no display curve) and no linearisation table of the sensor's low end.
    if (!(model->flag & kModelIsp)) {
        const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        ASSERT_EQ(Zecam_put_ColorMatrix(h, identity), ZECAM_S_OK);
        for (const char* name : {"ToneMapping", "Linear"}) {
            const HRESULT off = Zecam_put_Int(h, name, 0);
            ASSERT_TRUE(off >= 0 || off == ZECAM_E_NOTIMPL) << name << std::hex << off;
        }
    }
    const ::RECT grey{int(gx) - 40, int(gy) - 40, int(gx) + 40, int(gy) + 40};
    ASSERT_EQ(Zecam_put_AWBAuxRect(h, &grey), ZECAM_S_OK);
    CallCount& wb = counts[0];
    auto onTempTint = [](int, int, void* ctx) { static_cast<CallCount*>(ctx)->hit(); };
    auto onGains = [](const int*, void* ctx) { static_cast<CallCount*>(ctx)->hit(); };
    if (Zecam_AwbOnce(h, onTempTint, &wb) == ZECAM_E_NOTIMPL) {
        ASSERT_EQ(Zecam_AwbInit(h, onGains, &wb), ZECAM_S_OK);
    }
    std::vector<uint8_t> rgb(pixels() * 3);
    OrbcamFrameInfoV4 info{};
    for (int i = 0; i < 50 && !wb.waitFor(1, 0ms); ++i)
        ASSERT_EQ(waitFrame(rgb.data(), 24, 0, &info), ZECAM_S_OK);
    ASSERT_TRUE(wb.waitFor(1, 30s)) << "no white-balance result";
    // Past the frames that were processed before the result.
    for (int i = 0; i < 10; ++i) ASSERT_EQ(waitFrame(rgb.data(), 24, 0, &info), ZECAM_S_OK);
    ASSERT_EQ(info.width, W);
    ASSERT_EQ(info.height, H);
    uint32_t drift = sim::FrameStream::DriftSamples(info.seq);
    // The mean colour (red, green, blue) of 4 x 4 pixels around the sensor point (x, y): the frame shows the
    // scene moved left by the drift, and as a bitmap its rows run bottom up: sensor row y is row H - 1 - y.
    auto colourAt = [&](uint32_t x, uint32_t y, double out[3]) {
        const uint32_t row = H - 1 - y;
        double sum[3] = {0, 0, 0};
        for (unsigned dy = 0; dy < 4; ++dy)
            for (unsigned dx = 0; dx < 4; ++dx) {
                const size_t at = 3 * (size_t(row + dy - 2) * W + (x - drift + dx - 2));
                for (int c = 0; c < 3; ++c) sum[c] += rgb[at + c];
            }
        // RGB24 is stored red, green, blue unless the byte order option asks for blue first.
        for (int c = 0; c < 3; ++c) out[c] = sum[c] / 16;
    };
    // A frame without a sequence number does not tell its drift: it is the first of the 64 at which the
    // pixels around every patch centre are flat (the patches are plain, the background between them is
    // fine detail); the colours must then still match.
    auto findDrift = [&] {
        for (uint32_t c = 0; c < sim::FrameStream::kDriftFrames; ++c) {
            drift = sim::FrameStream::DriftSamples(c);
            bool flat = true;
            for (unsigned p = 0; flat && p < sim::kScenePatches; ++p) {
                uint32_t x = 0, y = 0;
                sim::ScenePatchCentre(p, W, H, x, y);
                double a[3], b[3];
                colourAt(x - 4, y, a);
                colourAt(x + 4, y + 4, b);
                for (int k = 0; k < 3; ++k) flat = flat && std::fabs(a[k] - b[k]) < 4;
            }
            if (flat) return;
        }
        ADD_FAILURE() << "no drift shows the scene's patches";
    };
    if (!numbered()) findDrift();
    for (unsigned p = 0; p < sim::kScenePatches; ++p) {
        uint32_t x = 0, y = 0;
        sim::ScenePatchCentre(p, W, H, x, y);
        const sim::ScenePatch want = sim::SceneColour(p);
        double got[3];
        colourAt(x, y, got);
        SCOPED_TRACE(testing::Message()
                     << "patch " << p << ": " << got[0] << ", " << got[1] << ", " << got[2]);
        EXPECT_NEAR(got[0], want.r, 12);
        EXPECT_NEAR(got[1], want.g, 12);
        EXPECT_NEAR(got[2], want.b, 12);
    }
    // White balance for warm light makes the light grey patch blue in the pixels, whether the camera or
    // the pipeline applies it.
    int warm[3] = {-60, 0, 100};
    if (Zecam_put_TempTint(h, 3000, 600) == ZECAM_E_NOTIMPL) {
        ASSERT_EQ(Zecam_put_WhiteBalanceGain(h, warm), ZECAM_S_OK);
    }
    for (int i = 0; i < 10; ++i) ASSERT_EQ(waitFrame(rgb.data(), 24, 0, &info), ZECAM_S_OK);
    double warmGrey[3];
    if (numbered()) {
        colourAt(gx + drift - sim::FrameStream::DriftSamples(info.seq), gy, warmGrey);
    } else {
        findDrift();
        colourAt(gx, gy, warmGrey);
    }
    EXPECT_GT(warmGrey[2], warmGrey[0] + 40) << warmGrey[0] << ", " << warmGrey[1] << ", " << warmGrey[2];
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
}

INSTANTIATE_TEST_SUITE_P(SimulatedModels, Contract, ::testing::ValuesIn(kModels),
                         [](const ::testing::TestParamInfo<ModelCase>& p) {
                             return std::string(p.param.code);
                         });
INSTANTIATE_TEST_SUITE_P(NetworkModels, Contract, ::testing::ValuesIn(kNetworkModels),
                         [](const ::testing::TestParamInfo<ModelCase>& p) {
                             return std::string(p.param.code);
                         });
INSTANTIATE_TEST_SUITE_P(CmosModels, Contract, ::testing::ValuesIn(kCmosModels),
                         [](const ::testing::TestParamInfo<ModelCase>& p) {
                             return std::string(p.param.code);
                         });

// The suite's reach: every camera model of the model table (a code with model constants; accessories
// have none) has a firmware of its own in the simulator and a row above. Without the firmware the
// simulated bus would present a generic camera under the model's ids; without the row the suite would
// never open the model.
TEST(ContractReach, EveryCameraModelHasItsFirmwareAndARow) {
    auto in = [](const auto& rows, const char* code) {
        return std::any_of(std::begin(rows), std::end(rows),
                           [code](const ModelCase& c) { return std::strcmp(c.code, code) == 0; });
    };
    ASSERT_GT(kModelConstantCount, 0u);
    for (size_t i = 0; i < kModelConstantCount; ++i) {
        const char* code = kModelConstants[i].code;
        EXPECT_TRUE(sim::SonyFirmware::FactoryFor(code) || sim::CCmosFirmware::FactoryFor(code))
            << code << ": no simulated firmware";
        EXPECT_TRUE(in(kModels, code) || in(kCmosModels, code)) << code << ": no contract row";
    }
}

} // namespace
} // namespace zecam
