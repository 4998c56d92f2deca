// On a simulated RVA01 (umockdev-wrapper): a caller waiting in Zecam_WaitImageV4 for an RGB24 frame lends
// its buffer, and the pipeline thread builds the frame straight into it instead of into a back buffer that
// the pull then copies. What the caller gets is the frame the copying road gives, byte for byte, nothing is
// written past the image, and the buffer is the caller's again once the call returns, time-out or not.
#include "pixel/outputconvert.h"
#include "sim/usb/camerafirmware.h"
#include "sim/usb/simbus.h"
#include "tests/sdk/support/simopen.h"
#include "tests/sdk/support/waitfor.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace zecam {
namespace {

constexpr unsigned kPullWaitMs = 5000;
constexpr uint8_t kUnwritten = 0xEE;

// What the output conversion hook (called by the pipeline thread with the image it converts, once a
// frame's pixels are built) sees: frames built in the watched buffer, the caller's; such a frame can be
// held there until released.
struct HookProbe {
    std::atomic<const void*> watched{nullptr};
    std::atomic<int> builtIntoCaller{0};
    std::atomic<bool> hold{false};
    std::atomic<bool> holding{false};
    std::atomic<bool> released{false};
};
HookProbe* g_probe = nullptr;

void ProbeHook(int step, const void* image) {
    HookProbe* p = g_probe;
    if (!p || step != 0 || !image || image != p->watched.load()) return;
    ++p->builtIntoCaller;
    if (p->hold.exchange(false)) {
        p->holding = true;
        while (!p->released.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

class PullIntoBuffer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(testsupport::OpenOnSimulatedBus(bus, "RVA01", h, &cam));
        // A still field with a fixed pattern on it: every frame is the same but for the frame counter
        // in its first bytes, so frames taken by the two roads can be compared.
        cam->setFlatScene(120, 20, 40);
        ASSERT_EQ(Zecam_put_AutoExpoEnable(h, 0), ZECAM_S_OK);
        ASSERT_EQ(Zecam_get_Size(h, &width, &height), ZECAM_S_OK);
        g_probe = &probe;
        g_convertOutputStepHook = ProbeHook;
    }
    void TearDown() override {
        probe.released = true;
        if (h) Zecam_Close(h);
        g_convertOutputStepHook = nullptr;
        g_probe = nullptr;
        bus.reset();
    }
    size_t rowBytes() const { return (size_t(width) * 3 + 3) / 4 * 4; }
    // Pulls one frame into buf at rowPitch (buf filled with kUnwritten first); whether the frame step built
    // it there.
    bool pull(std::vector<uint8_t>& buf, int rowPitch, OrbcamFrameInfoV4& info, HRESULT& hr) {
        std::fill(buf.begin(), buf.end(), kUnwritten);
        probe.watched = buf.data();
        const int before = probe.builtIntoCaller.load();
        hr = Zecam_WaitImageV4(h, kPullWaitMs, buf.data(), 0, 24, rowPitch, &info);
        probe.watched = nullptr;
        return probe.builtIntoCaller.load() != before;
    }

    std::unique_ptr<sim::SimBus> bus;
    sim::CameraFirmware* cam = nullptr;
    HZecam h = nullptr;
    int width = 0, height = 0;
    HookProbe probe;
};

// The rows of an image at pitch, without six rows at the top and the bottom: the frame counter sits in the
// first bytes of the mosaic and differs from frame to frame, and the flips move it to either end.
std::vector<uint8_t> RowsApartFromTheCounter(const std::vector<uint8_t>& buf, size_t pitch, size_t rowBytes,
                                             int height) {
    std::vector<uint8_t> out;
    for (int y = 6; y < height - 6; ++y)
        out.insert(out.end(), buf.begin() + long(size_t(y) * pitch),
                   buf.begin() + long(size_t(y) * pitch + rowBytes));
    return out;
}

// Each row layout, with the steps that rewrite the finished image in place switched on (both flips,
// negative, a half turn): a caller whose rows are the frame step's gets the frame built in its
// buffer, others get it copied; both give the same pixels, and nothing past the image is written.
TEST_F(PullIntoBuffer, FrameBuiltInTheCallersBufferIsTheCopiedFrame) {
    ASSERT_EQ(Zecam_put_HFlip(h, 1), ZECAM_S_OK);
    ASSERT_EQ(Zecam_put_VFlip(h, 1), ZECAM_S_OK);
    ASSERT_EQ(Zecam_put_Negative(h, 1), ZECAM_S_OK);
    ASSERT_EQ(Zecam_put_Option(h, ZECAM_OPTION_Rotate, 180), ZECAM_S_OK);
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), ZECAM_S_OK);
    // Paced, so that the test's checks between its pulls keep up with the camera: a frame ready before a
    // pull asks, or whose step began before, is built in a back buffer and copied. A loaded host may take
    // longer than a frame period between two pulls or for a frame's steps; the camera slows down then,
    // until a pull waits for its frame.
    double fps = 40;
    cam->setFrameRate(fps);
    const size_t row = rowBytes();
    ASSERT_EQ(row, size_t(width) * 3) << "packed and padded rows agree at this width";
    struct Case {
        const char* name;
        int rowPitch;
        bool built; // in the caller's buffer
    };
    const Case cases[] = {
        {"default rows", 0, true},
        {"packed rows", -1, true},
        {"rows of the image's own bytes", int(row), true},
        {"wider rows", int(row) + 8, false},
    };
    const size_t tail = 8192;
    std::vector<uint8_t> reference;
    // A fitting case pulls until one of its frames is built in place; a wider one pulls as many frames
    // as the fitting cases took at most, so that wider rows taken for fitting ones fail whenever a
    // fitting case can pass. The first frames after a change may still be the old settings': at least
    // three. The camera halves its rate after each kPatience pulls without a frame built in place.
    constexpr int kFirstPulls = 3, kPatience = 10;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::minutes(2) * testsupport::WaitScale();
    int mostPulls = kFirstPulls;
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const size_t pitch = c.rowPitch > 0 ? size_t(c.rowPitch) : row;
            std::vector<uint8_t> buf(pitch * size_t(height) + tail);
            OrbcamFrameInfoV4 info{};
            HRESULT hr = ZECAM_E_FAIL;
            bool built = false;
            int pulls = 0;
            for (; pulls < kFirstPulls ||
                   (c.built ? !built && std::chrono::steady_clock::now() < deadline : pulls < mostPulls);
                 ++pulls) {
                built = pull(buf, c.rowPitch, info, hr) || built;
                ASSERT_EQ(hr, ZECAM_S_OK);
                if (c.built && !built && pulls % kPatience == kPatience - 1 && fps > 1) {
                    fps /= 2;
                    cam->setFrameRate(fps);
                }
            }
            if (c.built) mostPulls = std::max(mostPulls, pulls);
            EXPECT_EQ(int(info.width), width);
            EXPECT_EQ(int(info.height), height);
            EXPECT_EQ(built, c.built) << "built in the caller's buffer";
            const size_t end = pitch * size_t(height) - (pitch - row);
            for (size_t i = end; i < buf.size(); ++i) {
                if (buf[i] != kUnwritten) {
                    ADD_FAILURE() << "byte " << i - end << " past the image written";
                    break;
                }
            }
            const std::vector<uint8_t> rows = RowsApartFromTheCounter(buf, pitch, row, height);
            if (reference.empty())
                reference = rows;
            else
                EXPECT_TRUE(rows == reference) << "the pixels differ from the first frame's";
        }
    }
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
}

// A caller whose time-out passes while its frame is being built into its buffer gets that frame when the
// frame step ends, never before: the buffer is written by no one once the call has returned.
TEST_F(PullIntoBuffer, TimeOutWhileTheFrameIsBuiltWaitsForIt) {
    // Frames slower than the calls: a loaded host pulling slower than the camera sends would find a
    // frame ready before every call, and no call would wait for one built in its buffer. A frame is
    // begun well within the caller's time-out of 1000 ms, stretched with the host's slowness: a call
    // that times out before its frame is built leaves that frame ready for the next call, which copies
    // it, so that on a loaded host too short a time-out would never hold a step.
    cam->setFrameRate(4);
    const unsigned callMs = 1000 * testsupport::WaitScale();
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), ZECAM_S_OK);
    std::vector<uint8_t> buf(rowBytes() * size_t(height));
    OrbcamFrameInfoV4 info{};
    HRESULT hr = ZECAM_E_FAIL;
    // Settle: a waiting pull at default rows is built in place.
    bool built = false;
    for (int i = 0; i < 20 && !built; ++i) built = pull(buf, 0, info, hr);
    ASSERT_TRUE(built) << "no waiting pull was built in place";

    // Hold a frame step inside the caller's buffer past the caller's time-out. A frame that was ready
    // before the call is copied instead and nothing is held: try again. A loaded host may have many
    // frames ready from before the slower rate; the calls take them one each until they outrun the
    // camera, so the tries go on until a deadline, not for a number of calls.
    std::atomic<bool> returned{false};
    std::atomic<bool> releasedBeforeReturn{false};
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::seconds(120) * testsupport::WaitScale();
    while (!probe.holding && std::chrono::steady_clock::now() < until) {
        std::fill(buf.begin(), buf.end(), kUnwritten);
        probe.watched = buf.data();
        probe.hold = true;
        returned = false;
        std::thread caller([&] {
            hr = Zecam_WaitImageV4(h, callMs, buf.data(), 0, 24, 0, &info);
            releasedBeforeReturn = probe.released.load();
            returned = true;
        });
        ASSERT_TRUE(testsupport::WaitFor([&] { return probe.holding.load() || returned.load(); },
                                         std::chrono::seconds(10) * testsupport::WaitScale()));
        if (probe.holding) {
            // Well past the caller's time-out: it must still be waiting for the frame in its buffer.
            std::this_thread::sleep_for(std::chrono::milliseconds(callMs * 3 / 2));
            EXPECT_FALSE(returned.load()) << "the call returned while its buffer was being written";
            probe.released = true;
        }
        caller.join();
        probe.hold = false;
    }
    probe.watched = nullptr;
    ASSERT_TRUE(probe.holding.load()) << "no frame step was held in the caller's buffer";
    EXPECT_TRUE(releasedBeforeReturn.load());
    EXPECT_EQ(hr, ZECAM_S_OK) << "the frame claimed before the time-out is the caller's";
    EXPECT_EQ(int(info.width), width);

    // Nothing writes the buffer afterwards: three later frames, pulled into another buffer.
    const std::vector<uint8_t> after = buf;
    std::vector<uint8_t> other((rowBytes() + 8) * size_t(height));
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Zecam_WaitImageV4(h, kPullWaitMs, other.data(), 0, 24, int(rowBytes()) + 8, &info),
                  ZECAM_S_OK);
    EXPECT_TRUE(buf == after) << "the buffer changed after the call returned";
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
}

} // namespace
} // namespace zecam
