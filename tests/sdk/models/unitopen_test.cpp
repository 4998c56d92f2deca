// The open step of a unit's pipeline controller against a simulated camera: chip-id probe, protocol byte
// and FPGA version word.
#include "api/core/sleepms.h"
#include "models/modelunit.h"
#include "models/table/modeltable.h"
#include "sim/usb/simbus.h"
#include "usb/cusb.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace zecam {
namespace {

// Opens a unit through UnitOpenUsb on a simulated camera whose registers are preset, with time
// replaced by a counter. The sleep hook adds the requested milliseconds to g_clock and Clock
// returns that sum, so a time-out of two seconds passes without a real wait. SetUp presets the
// version register and the protocol byte and restarts the counter; each test then adds the chip id
// that decides the outcome.
uint64_t g_clock = 0;
uint64_t Clock() {
    return g_clock;
}
void Sleep(uint32_t ms) {
    g_clock += ms;
}

class UnitOpen : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sim::SimBus::InMockEnvironment()) GTEST_SKIP() << "needs umockdev-wrapper";
        bus = std::make_unique<sim::SimBus>();
        camera = bus->addCamera("RVA01");
        ASSERT_NE(camera, nullptr);
        camera->setReg(0xFEFF, 0x0321);
        camera->setIspVersion(0x38);
        // The id text contains the bus and port of the simulated camera, so the camera has to be
        // added first.
        char id[64];
        std::snprintf(id, sizeof id, "usb-%04x-%04x-%u-%u", camera->vendorId(), camera->productId(),
                      camera->bus(), camera->port());
        usb = std::make_unique<CUsb>(&resolution, 1, &ModelTable()[0].model, nullptr, id, 4, 0);
        g_clock = 0;
        previous = SetSleepHook(Sleep);
    }
    void TearDown() override {
        // CUsb refers to a device on the simulated bus, so it is released before the bus.
        SetSleepHook(previous);
        usb.reset();
        bus.reset();
    }

    std::unique_ptr<sim::SimBus> bus;
    sim::CameraFirmware* camera = nullptr;
    std::unique_ptr<CUsb> usb;
    uint8_t resolution = 0;
    SleepHook previous = nullptr;
};

TEST_F(UnitOpen, MatchingChipIdThenProtocolByteAndFpgaWord) {
    camera->setReg(0xFFFF, 0x0485);
    uint16_t fpga = 0;
    EXPECT_EQ(UnitOpenUsb(*usb, 1, 0x0485, &fpga, Clock), ZECAM_S_OK);
    EXPECT_EQ(fpga, 0x0321);
    EXPECT_EQ(usb->m_ispVersion, 0x38);
    EXPECT_LT(g_clock, 200u); // one 100 ms poll (the register reads wait 1 ms each)
}

TEST_F(UnitOpen, ChipIdThatNeverMatchesTimesOut) {
    camera->setReg(0xFFFF, 0x1111);
    uint16_t fpga = 0;
    EXPECT_EQ(UnitOpenUsb(*usb, 1, 0x0485, &fpga, Clock), ZECAM_E_GEN_FAILURE);
    // Simulated time reached the limit, so the probe kept polling instead of failing on its first
    // mismatch. The caller's FPGA word keeps its initial 0.
    EXPECT_GE(g_clock, 2000u);
    EXPECT_EQ(fpga, 0);
}

} // namespace
} // namespace zecam
