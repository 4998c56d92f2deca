// On a simulated RVA01 (umockdev-wrapper), a model without a trigger in the camera: the software
// trigger made by the SDK and the pseudo-colour blend through the public interface, and the device's
// pipeline hooks (histogram callback with the caller's request word, the pipeline state byte) through
// its internal interface.
#include "sim/usb/simbus.h"
#include "tests/sdk/support/simopen.h"
#include "tests/sdk/support/waitfor.h"

#include "api/core/guid.h"
#include "device/interfaces.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace zecam {
namespace {

// Upper bound on each wait for one frame, so a simulated camera that sends nothing fails the test
// after five seconds instead of hanging it.
constexpr unsigned kFrameWaitMs = 5000;

// Each test gets its own simulated bus and an open camera that is not streaming; a test starts the
// stream itself, after any settings it wants in place first.
class PipelineHooksSim : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal assertion inside the helper returns only from the helper. This wrapper makes
        // SetUp stop as well, so the lines below do not run on a null handle.
        ASSERT_NO_FATAL_FAILURE(testsupport::OpenOnSimulatedBus(bus, "RVA01", h));
        ASSERT_EQ(Zecam_get_Size(h, &width, &height), ZECAM_S_OK);
        void* itf = nullptr;
        // The cast relies on the public handle being the ICam pointer of the same device, so calls
        // through internal and calls through h act on one camera.
        ASSERT_EQ(reinterpret_cast<ICam*>(h)->QueryInterface(kIidIInternal, &itf), ZECAM_S_OK);
        internal = static_cast<IInternal*>(itf);
    }
    void TearDown() override {
        // The camera is closed while its bus still exists; the handle is null when SetUp failed
        // before the open.
        if (h) Zecam_Close(h);
        bus.reset();
    }
    HRESULT waitFrame() {
        // Three bytes per pixel match the 24 bits asked for below. The size leaves no room for row
        // padding, so it fits widths whose rows need none.
        std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
        OrbcamFrameInfoV4 info{};
        return Zecam_WaitImageV4(h, kFrameWaitMs, rgb.data(), 0, 24, 0, &info);
    }

    std::unique_ptr<sim::SimBus> bus;
    HZecam h = nullptr;
    IInternal* internal = nullptr;
    int width = 0, height = 0;
};

// Refusals come in two kinds: modes 2 and 3 are known but this model cannot do them, while 4 is
// outside the range. Only mode 1 is accepted and read back.
TEST_F(PipelineHooksSim, SoftwareTriggerIsMadeInTheSdk) {
    int mode = -1;
    EXPECT_EQ(Zecam_put_Option(h, ZECAM_OPTION_TriggerMode, 2), ZECAM_E_NOTIMPL) << "no external trigger";
    EXPECT_EQ(Zecam_put_Option(h, ZECAM_OPTION_TriggerMode, 4), ZECAM_E_INVALIDARG);
    EXPECT_EQ(Zecam_put_Option(h, ZECAM_OPTION_TriggerMode, 3), ZECAM_E_NOTIMPL) << "no I/O lines to mix";
    ASSERT_EQ(Zecam_put_Option(h, ZECAM_OPTION_TriggerMode, 1), ZECAM_S_OK);
    ASSERT_EQ(Zecam_get_Option(h, ZECAM_OPTION_TriggerMode, &mode), ZECAM_S_OK);
    EXPECT_EQ(mode, 1);
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), ZECAM_S_OK);
    for (int i = 0; i < 2; ++i) {
        // One frame is asked for and then awaited before the next request, so the second round
        // shows that a trigger works again after it has been served.
        ASSERT_EQ(Zecam_Trigger(h, 1), ZECAM_S_OK) << i;
        EXPECT_EQ(waitFrame(), ZECAM_S_OK) << "the triggered frame " << i;
    }
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
}

// A two-colour blend from red to blue replaces the picture's grey scale: no pixel keeps any green.
TEST_F(PipelineHooksSim, PseudoColourBlendReachesThePixels) {
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), ZECAM_S_OK);
    // One more than 0xFFFFFF, the largest 24-bit colour, so it is refused.
    EXPECT_EQ(Zecam_put_Int(h, "PseudoColorStart", 0x1000000), ZECAM_E_INVALIDARG);
    // Red sits in the lowest byte and blue in the highest. Both end colours have a middle byte of
    // 0, so no mixture of them can hold green.
    ASSERT_EQ(Zecam_put_Int(h, "PseudoColorStart", 0x0000FF), ZECAM_S_OK);
    ASSERT_EQ(Zecam_put_Int(h, "PseudoColorEnd", 0xFF0000), ZECAM_S_OK);
    ASSERT_EQ(Zecam_put_Int(h, "PseudoColorEnable", -1), ZECAM_S_OK);
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    OrbcamFrameInfoV4 info{};
    // Each wait overwrites the same buffer and only the third frame is examined, which lets frames
    // made before the switch drain first.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Zecam_WaitImageV4(h, kFrameWaitMs, rgb.data(), 0, 24, 0, &info), 0);
    size_t green = 0, red = 0, blue = 0;
    for (size_t p = 0; p < rgb.size(); p += 3) {
        // Each comparison adds 0 or 1, so these are counts of pixels with a nonzero channel, not
        // sums of brightness.
        green += rgb[p + 1] != 0;
        red += rgb[p] != 0;
        blue += rgb[p + 2] != 0;
    }
    EXPECT_EQ(green, 0u);
    EXPECT_GT(red, 0u);
    EXPECT_GT(blue, 0u);
    ASSERT_EQ(Zecam_put_Int(h, "PseudoColorEnable", 0), ZECAM_S_OK);
    // Frames made before the switch may still wait in the queue: the colours come back within a deadline.
    const auto greenPixels = [&] {
        // A failed wait counts as no green pixels, so the poll below tries again instead of ending
        // the test.
        if (Zecam_WaitImageV4(h, kFrameWaitMs, rgb.data(), 0, 24, 0, &info) != 0) return size_t(0);
        size_t n = 0;
        for (size_t p = 0; p < rgb.size(); p += 3) n += rgb[p + 1] != 0;
        return n;
    };
    EXPECT_TRUE(testsupport::WaitFor([&] { return greenPixels() > 0; }))
        << "switched off, the picture has its colours again";
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
}

// The members are atomic because the callback may run on a thread other than the test's.
struct HistogramLog {
    std::atomic<int> calls{0};
    std::atomic<bool> counted{false};
    static void OnHistogram(const float* y, const float*, const float*, const float*, void* ctx) {
        // The context is the address handed over at registration. Just the first of the four
        // tables is summed, and the flag never goes back to false, so one histogram that is not
        // empty is enough.
        auto* self = static_cast<HistogramLog*>(ctx);
        double sum = 0;
        for (int i = 0; i < 256; ++i) sum += y[i];
        if (sum > 0) self->counted = true;
        ++self->calls;
    }
};

TEST_F(PipelineHooksSim, HistogramCallbackTakesTheCallersRequestWord) {
    HistogramLog log;
    // Passing the function as void* drops its type, so the compiler cannot notice if its signature
    // stops matching what the pipeline calls.
    const auto callback = reinterpret_cast<void*>(&HistogramLog::OnHistogram);
    EXPECT_EQ(internal->put_InternalCallback(callback, &log, 3), ZECAM_E_UNEXPECTED) << "not started";
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), ZECAM_S_OK);
    // Request word 3: a histogram with every frame, so several frames give several calls.
    ASSERT_EQ(internal->put_InternalCallback(callback, &log, 3), ZECAM_S_OK);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(waitFrame(), ZECAM_S_OK) << i;
    // The stream is stopped before the counts are read and before log, a local object, goes out of
    // scope.
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
    // Four frames need to give only two calls, which leaves room for a histogram that comes later
    // than its frame.
    EXPECT_GE(log.calls.load(), 2);
    EXPECT_TRUE(log.counted.load()) << "the histogram counts the frame's pixels";
}

TEST_F(PipelineHooksSim, StateByteIsSetAndReadBack) {
    // 99 is neither of the values expected later, so a call that returned success without writing
    // would be noticed.
    uint32_t state = 99;
    EXPECT_EQ(internal->get_PipelineState(nullptr), ZECAM_E_POINTER);
    ASSERT_EQ(internal->get_PipelineState(&state), ZECAM_S_OK);
    EXPECT_EQ(state, 255u) << "the pipeline made at open marks its own block 255";

    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), ZECAM_S_OK);
    // One call both rebuilds the tables and stores its argument as the state byte, which is why
    // 0x10 comes back below.
    ASSERT_EQ(internal->put_IspRefresh(0x10), ZECAM_S_OK);
    ASSERT_EQ(internal->get_PipelineState(&state), ZECAM_S_OK);
    EXPECT_EQ(state, 0x10u);
    EXPECT_EQ(waitFrame(), ZECAM_S_OK) << "frames go on after the tables are rebuilt";
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
}

} // namespace
} // namespace zecam
