// On a simulated RVA01 (umockdev-wrapper): the frame-speed level set while the camera streams is the one
// the sensor runs at, read from the camera itself (its line length register and the frame period it
// decodes from what the host programmed), not from the SDK's own copy of the level.
#include "sim/usb/sonyfirmware.h"
#include "tests/sdk/support/simopen.h"
#include "tests/sdk/support/waitfor.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace zecam {
namespace {

// The sensor's line length register and its line clock (clocks per microsecond).
constexpr uint16_t kRegLineLength = 0x8000;
constexpr double kLineClockPerUs = 37.092;
// A full 1080-row window with a short exposure: the frame is the window and 40 lines more.
constexpr double kFrameLines = 1080 + 40;

TEST(FrameSpeed, EachLevelIsTheSensorsFramePeriod) {
    std::unique_ptr<sim::SimBus> bus;
    sim::CameraFirmware* firmware = nullptr;
    HZecam h = nullptr;
    ASSERT_NO_FATAL_FAILURE(testsupport::OpenOnSimulatedBus(bus, "RVA01", h, &firmware));
    auto* camera = dynamic_cast<sim::SonyFirmware*>(firmware);
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(Zecam_get_MaxSpeed(h), 2);
    ASSERT_EQ(Zecam_put_AutoExpoEnable(h, 0), ZECAM_S_OK);
    ASSERT_EQ(Zecam_put_ExpoTime(h, 1000), ZECAM_S_OK);
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), ZECAM_S_OK);
    // Line lengths of the 8-bit rows on USB 3, one per level (periods of 15.70, 10.87 and 7.85 ms); every
    // level differs from the one before.
    struct Case {
        unsigned short level;
        uint16_t lineLength;
    } const cases[] = {{0, 520}, {1, 360}, {2, 260}, {0, 520}, {2, 260}, {1, 360}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        ASSERT_GE(Zecam_put_Speed(h, c.level), 0);
        EXPECT_TRUE(testsupport::WaitFor([&] { return camera->reg(kRegLineLength) == c.lineLength; },
                                         std::chrono::seconds(10) * testsupport::WaitScale()))
            << "line length " << camera->reg(kRegLineLength);
        const double period = kFrameLines * c.lineLength / kLineClockPerUs;
        EXPECT_NEAR(camera->framePeriod(), period, period * 1e-3);
    }
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
    Zecam_Close(h);
}

} // namespace
} // namespace zecam
