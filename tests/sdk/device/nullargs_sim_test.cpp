// Null pointers given to the exports of an open camera (umockdev-wrapper): an output or input that the
// call needs is refused with 0x80004003 before anything is done, and the nulls the interface allows
// (an output the caller does not want, a null matrix that restores the model's own) keep working.
#include "sim/usb/simbus.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace zecam {
namespace {

TEST(NullArguments, NeededPointersAreRefusedAndAllowedOnesStillWork) {
    ASSERT_TRUE(sim::SimBus::InMockEnvironment()) << "needs umockdev-wrapper";
    auto bus = std::make_unique<sim::SimBus>();
    sim::CameraFirmware* firmware = bus->addCamera("RVA01");
    ASSERT_NE(firmware, nullptr);
    OrbcamDeviceV2 list[4];
    ASSERT_EQ(Zecam_EnumV2(nullptr), 1u);
    Zecam_EnumV2(list);
    HZecam h = Zecam_Open(list[0].id);
    ASSERT_NE(h, nullptr);

    unsigned char data[8] = {};
    unsigned a = 0, b = 0, got = 0;
    int value = 0, tint = 0;
    unsigned def = 0;
    const struct Case {
        const char* call;
        std::function<HRESULT()> run;
        HRESULT expected;
    } cases[] = {
        // Refused: the call has nowhere to put its answer.
        {"DllVenReq, no count", [&] { return DllVenReq(h, 0, 0x28, 1, 0, 0, data, 2, nullptr); },
         ZECAM_E_POINTER},
        {"get_RoiMode, no mode", [&] { return Zecam_get_RoiMode(h, nullptr, &a, &b); }, ZECAM_E_POINTER},
        {"get_FrameRate, no output at all", [&] { return Zecam_get_FrameRate(h, nullptr, nullptr, nullptr); },
         ZECAM_E_POINTER},
        {"get_TempTint, no output at all", [&] { return Zecam_get_TempTint(h, nullptr, nullptr); },
         ZECAM_E_POINTER},
        // Allowed: each output may be null where another one is wanted; a null matrix restores the
        // model's own.
        {"get_Size, no width", [&] { return Zecam_get_Size(h, nullptr, &value); }, ZECAM_S_OK},
        {"get_TempTint, no temperature", [&] { return Zecam_get_TempTint(h, nullptr, &tint); }, ZECAM_S_OK},
        {"get_ExpTimeRange, default only", [&] { return Zecam_get_ExpTimeRange(h, nullptr, nullptr, &def); },
         ZECAM_S_OK},
        {"put_ColorMatrix, model's own", [&] { return Zecam_put_ColorMatrix(h, nullptr); }, ZECAM_S_OK},
    };
    const size_t requestsBefore = firmware->requests(0x28).size();
    for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << c.call;
    EXPECT_EQ(firmware->requests(0x28).size(), requestsBefore) << "a refused vendor request is not sent";
    EXPECT_EQ(DllVenReq(h, 0, 0x28, 1, 0, 0, data, 2, &got), ZECAM_S_OK);
    EXPECT_GT(firmware->requests(0x28).size(), requestsBefore);
    Zecam_Close(h);
}

} // namespace
} // namespace zecam
