// Soak: a camera on the in-process simulated bus streams thousands of frames through the public
// interface, and the process (caller, SDK and simulator in one) holds flat resident memory. Runs under
// umockdev-wrapper.
#include "models/table/model.h"
#include "sim/usb/simbus.h"
#include "tests/sdk/support/waitfor.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace zecam {
namespace {

constexpr int kFrames = 4000;
constexpr int kWarmup = 400;
// With nothing lost the process holds the same pages from the warm-up on; every URB the simulator kept
// would add about 4 KiB per frame here (16 MiB over the run).
constexpr long kMarginKib = 8 * 1024;

// Resident memory of this process in KiB (VmRSS), or -1.
long ResidentKib() {
    long kib = -1;
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmRSS: %ld", &kib) == 1) break;
    std::fclose(f);
    return kib;
}

TEST(Soak, InProcessStreamHoldsFlatMemory) {
    ASSERT_TRUE(sim::SimBus::InMockEnvironment()) << "needs umockdev-wrapper";
    auto bus = sim::SimBus::WithCameras(1);
    ASSERT_TRUE(bus);
    OrbcamDeviceV2 list[16];
    ASSERT_EQ(Zecam_EnumV2(nullptr), 1u);
    Zecam_EnumV2(list);
    HZecam h = Zecam_Open(list[0].id);
    ASSERT_NE(h, nullptr);
    // Raw frames: the run measures the transport and the frame road, not the colour conversion.
    ASSERT_EQ(Zecam_put_Option(h, ZECAM_OPTION_Raw, 1), ZECAM_S_OK);
    const unsigned width = list[0].model->res[0].width, height = list[0].model->res[0].height;
    std::vector<uint8_t> frame(size_t(width) * height);
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), ZECAM_S_OK);

    long start = -1;
    uint32_t last = 0;
    for (int i = 0; i < kFrames; ++i) {
        OrbcamFrameInfoV4 info{};
        ASSERT_EQ(Zecam_WaitImageV4(h, 30000 * testsupport::WaitScale(), frame.data(), 0, 8, 0, &info),
                  ZECAM_S_OK)
            << "frame " << i;
        ASSERT_EQ(info.width, width);
        ASSERT_EQ(info.height, height);
        if (i) {
            ASSERT_GT(info.seq, last) << "frame " << i;
        }
        last = info.seq;
        if (i + 1 == kWarmup) start = ResidentKib();
    }
    const long end = ResidentKib();
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
    Zecam_Close(h);
    bus.reset();
    ASSERT_GT(start, 0);
    std::printf("resident KiB after %d frames / after %d: %ld / %ld\n", kWarmup, kFrames, start, end);
    EXPECT_LE(end - start, kMarginKib) << "resident memory grew over the stream";
}

} // namespace
} // namespace zecam
