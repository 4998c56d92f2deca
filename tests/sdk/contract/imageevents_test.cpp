// In pull mode every video frame is announced by one image event, also the frames a waiting
// WaitImageV4 takes straight into its buffer.
#include "sim/usb/camerafirmware.h"
#include "sim/usb/simbus.h"
#include "tests/sdk/support/waitfor.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

// Its own namespace: the contract's files compile in one batch in a batched build.
namespace zecam {
namespace imageevents {
namespace {

std::chrono::milliseconds WaitLimit() {
    return std::chrono::milliseconds(30000 * testsupport::WaitScale());
}

// Pull mode with an event callback: while the caller waits in WaitImageV4 with an RGB24 buffer, the
// library builds frames straight into it; each of them is announced by one EvtImage all the same, and
// no frame by more than one.
TEST(ImageEvents, OnePerFrameWhilePullsWait) {
    ASSERT_TRUE(sim::SimBus::InMockEnvironment()) << "runs under umockdev-wrapper";
    sim::SimBus bus;
    sim::CameraFirmware* camera = bus.addCamera("RVB01");
    ASSERT_NE(camera, nullptr);
    OrbcamDeviceV2 list[8] = {};
    ASSERT_EQ(Zecam_EnumV2(list), 1);
    HZecam h = Zecam_Open(list[0].id);
    ASSERT_NE(h, nullptr) << "the simulated camera did not open";
    std::atomic<unsigned> images{0};
    ASSERT_EQ(Zecam_StartPullModeWithCallback(
                  h,
                  [](unsigned code, void* ctx) {
                      if (code == EvtImage) ++*static_cast<std::atomic<unsigned>*>(ctx);
                  },
                  &images),
              ZECAM_S_OK);
    int w = 0, hgt = 0;
    ASSERT_EQ(Zecam_get_Size(h, &w, &hgt), ZECAM_S_OK);
    std::vector<uint8_t> rgb(size_t(w) * size_t(hgt) * 3);
    constexpr unsigned kFrames = 40;
    unsigned pulled = 0;
    for (; pulled < kFrames; ++pulled) {
        OrbcamFrameInfoV4 info{};
        if (Zecam_WaitImageV4(h, unsigned(WaitLimit().count()), rgb.data(), 0, 24, 0, &info) != ZECAM_S_OK)
            break;
    }
    EXPECT_EQ(pulled, kFrames) << "the camera stopped sending";
    EXPECT_TRUE(testsupport::WaitFor([&] { return images.load() >= pulled; }, WaitLimit()))
        << images.load() << " image events for " << pulled << " frames pulled";
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
    EXPECT_LE(images.load(), camera->framesStarted()) << "more image events than frames";
    Zecam_Close(h);
}

} // namespace
} // namespace imageevents
} // namespace zecam
