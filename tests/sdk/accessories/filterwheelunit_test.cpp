// The filter wheel's operations over a fake register channel.
#include "accessories/filterwheelunit.h"
#include "tests/sdk/accessories/fakechannel.h"

#include <gtest/gtest.h>

namespace zecam::test {
namespace {

// One call of SetPosition: the slot before, the argument, the index of the write that fails (-1
// for none), then the expected result, writes and slot. The fake channel records a write before
// failing it, so a failed write is listed too.
struct PositionCase {
    const char* name;
    int32_t current;
    int position;
    int failWriteAt;
    HRESULT result;
    RegWrites writes;
    int32_t currentAfter;
};

// The wheel has its default 7 slots, so 0 to 6 are valid. A move writes the direction to register
// 3, then the slot to register 2: 0x103 gives {3, 1} and {2, 3}. The current slot changes only if
// both writes succeed. A reset (-1) writes register 1 twice and ends at slot 0, even when the
// first write fails.
const PositionCase kPositions[] = {
    {"move", 0, 2, -1, ZECAM_S_OK, {{3, 0}, {2, 2}}, 2},
    {"same slot sends nothing", 2, 2, -1, ZECAM_S_FALSE, {}, 2},
    {"direction bit", 0, 0x103, -1, ZECAM_S_OK, {{3, 1}, {2, 3}}, 3},
    {"slot at the count", 0, 7, -1, ZECAM_E_INVALIDARG, {}, 0},
    {"other negative", 0, -2, -1, ZECAM_E_INVALIDARG, {}, 0},
    {"reset", 4, -1, -1, ZECAM_S_OK, {{1, 1}, {1, 1}}, 0},
    {"failed reset still resets the slot", 4, -1, 0, ZECAM_S_OK, {{1, 1}, {1, 1}}, 0},
    {"failed direction stops the move", 1, 5, 0, ZECAM_E_GEN_FAILURE, {{3, 0}}, 1},
    {"failed slot write", 1, 5, 1, ZECAM_E_GEN_FAILURE, {{3, 0}, {2, 5}}, 1},
};

TEST(FilterWheelUnit, SetPosition) {
    for (const PositionCase& c : kPositions) {
        SCOPED_TRACE(c.name);
        FakeChannel channel;
        channel.failWriteAt = c.failWriteAt;
        FilterWheelUnit wheel;
        wheel.setChannel(&channel);
        wheel.currentSlot = c.current;
        EXPECT_EQ(wheel.SetPosition(c.position), c.result);
        EXPECT_EQ(channel.writes, c.writes);
        EXPECT_EQ(wheel.currentSlot, c.currentAfter);
    }
}

// The high byte of register 1 is the slot the wheel reports, compared with the commanded slot 3: 3
// << 8 matches and returns 3, 5 << 8 does not and returns -1. A failed read returns its own error
// code instead.
TEST(FilterWheelUnit, GetPosition) {
    struct {
        const char* name;
        uint16_t reg1;
        bool fail;
        HRESULT result;
    } const cases[] = {
        {"at the commanded slot", 3 << 8, false, 3},
        {"moving", 0xFFFF, false, -1},
        {"turned by hand", 5 << 8, false, -1},
        {"bad answer", 0, true, ZECAM_E_FAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeChannel channel;
        channel.values[1] = c.reg1;
        if (c.fail) channel.failReads.insert(1);
        FilterWheelUnit wheel;
        wheel.setChannel(&channel);
        wheel.currentSlot = 3;
        EXPECT_EQ(wheel.GetPosition(), c.result);
    }
}

TEST(FilterWheelUnit, SlotCountAndSpeed) {
    FakeChannel channel;
    FilterWheelUnit wheel;
    wheel.setChannel(&channel);
    EXPECT_EQ(wheel.GetSlot(), 7);
    // Both values just outside 1 to 255 are refused before anything is sent.
    for (uint32_t refused : {0u, 256u}) EXPECT_EQ(wheel.SetSlot(refused), ZECAM_E_INVALIDARG) << refused;
    EXPECT_TRUE(channel.writes.empty());
    wheel.currentSlot = 4;
    EXPECT_EQ(wheel.SetSlot(5), ZECAM_S_OK);
    EXPECT_EQ(channel.writes, (RegWrites{{4, 5}}));
    EXPECT_EQ(wheel.GetSlot(), 5);
    // A new count also sets the current slot back to 0, here from 4. With 5 slots the highest
    // position is 4, so position 5 is refused below.
    EXPECT_EQ(wheel.currentSlot, 0);
    EXPECT_EQ(wheel.SetPosition(5), ZECAM_E_INVALIDARG);
    int speed = 0;
    EXPECT_EQ(wheel.SetSpeed(3), ZECAM_E_NOTIMPL);
    EXPECT_EQ(wheel.GetSpeed(&speed), ZECAM_E_NOTIMPL);
}

} // namespace
} // namespace zecam::test
