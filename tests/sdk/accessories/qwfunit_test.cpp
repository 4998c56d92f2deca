// The focus units' command set over a fake register channel: the move sequence of both generations,
// the range and unchanged-value rules, the limit tables, the temperature paths and the record's rules.
#include "accessories/qwfunit.h"
#include "tests/sdk/accessories/fakechannel.h"

#include <gtest/gtest.h>

namespace zecam::test {
namespace {

using Gen = QwfUnit::Generation;

struct MoveCase {
    const char* name;
    Gen generation;
    uint8_t reverse;
    uint8_t moveFlag;
    uint16_t current;
    int target;
    RegWrites expected;
};

const MoveCase kMoves[] = {
    {"usb up", Gen::Usb, 0, 0, 100, 300, {{4, 0}, {3, 200}, {7, 100}, {6, 0}, {2, 1}}},
    {"usb down", Gen::Usb, 0, 0, 300, 100, {{4, 1}, {3, 200}, {7, 100}, {6, 0}, {2, 1}}},
    {"usb reversed up", Gen::Usb, 1, 0, 100, 300, {{4, 1}, {3, 200}, {7, 100}, {6, 0}, {2, 1}}},
    {"usb move flag", Gen::Usb, 0, 1, 0, 60000, {{4, 0}, {3, 60000}, {7, 100}, {6, 1}, {2, 1}}},
    {"usb same position stops", Gen::Usb, 0, 0, 250, 250, {{2, 0}}},
    {"hid up", Gen::Hid, 0, 0, 100, 300, {{4, 0}, {3, 200}, {6, 0}, {2, 1}}},
    {"hid reversed down", Gen::Hid, 1, 1, 300, 0, {{4, 0}, {3, 300}, {6, 1}, {2, 1}}},
    {"hid same position stops", Gen::Hid, 0, 0, 7, 7, {{3, 0}}},
};

TEST(QwfUnit, MoveSequences) {
    for (const MoveCase& c : kMoves) {
        SCOPED_TRACE(c.name);
        FakeChannel channel;
        QwfUnit unit(c.generation);
        unit.setChannel(&channel);
        unit.config.reverse = c.reverse;
        unit.config.moveFlag = c.moveFlag;
        channel.values[1] = c.current;
        EXPECT_EQ(unit.bQwfCommand(kQwfMove, c.target, nullptr), ZECAM_S_OK);
        EXPECT_EQ(channel.reads, std::vector<uint16_t>{1});
        EXPECT_EQ(channel.writes, c.expected);
        EXPECT_EQ(unit.config.position, c.current);
    }
}

TEST(QwfUnit, TargetsOutsideTheRangeAreRefusedUnsent) {
    for (int target : {-1, 60001, 65000}) {
        FakeChannel channel;
        QwfUnit unit(Gen::Usb);
        unit.setChannel(&channel);
        EXPECT_EQ(unit.bQwfCommand(kQwfMove, target, nullptr), ZECAM_E_INVALIDARG) << target;
        EXPECT_TRUE(channel.reads.empty() && channel.writes.empty()) << target;
    }
}

// A position that cannot be read gives no base to move from: the move ends there, with the read's status.
TEST(QwfUnit, FailedPositionReadAbortsTheMove) {
    for (Gen g : {Gen::Usb, Gen::Hid}) {
        FakeChannel channel;
        QwfUnit unit(g);
        unit.setChannel(&channel);
        unit.config.position = 5000;
        channel.failReads.insert(1);
        EXPECT_EQ(unit.bQwfCommand(kQwfMove, 4000, nullptr), ZECAM_E_FAIL);
        EXPECT_TRUE(channel.writes.empty());
        EXPECT_EQ(unit.config.position, 5000u); // the last known position stays
        // A plain position read: the first generation answers 0, the second the last known position;
        // neither overwrites it (the next open restores the unit's counter from it).
        int position = -1;
        EXPECT_EQ(unit.bQwfCommand(kQwfGetPosition, 0, &position), ZECAM_S_OK);
        EXPECT_EQ(position, g == Gen::Usb ? 0 : 5000);
        EXPECT_EQ(unit.config.position, 5000u);
    }
}

// A write that fails ends the move: the go word is never sent after a lost direction or step count.
TEST(QwfUnit, FirstFailedMoveWriteIsReturned) {
    for (Gen g : {Gen::Usb, Gen::Hid}) {
        FakeChannel channel;
        QwfUnit unit(g);
        unit.setChannel(&channel);
        channel.values[1] = 10;
        channel.failWriteAt = 1; // the step count
        EXPECT_EQ(unit.bQwfCommand(kQwfMove, 20, nullptr), ZECAM_E_GEN_FAILURE);
        EXPECT_EQ(channel.writes, (RegWrites{{4, 0}, {3, 10}}));
    }
    // A stop sends both of its words even when the first fails, and reports that failure.
    FakeChannel channel;
    QwfUnit unit(Gen::Usb);
    unit.setChannel(&channel);
    channel.failWriteAt = 0;
    EXPECT_EQ(unit.bQwfCommand(kQwfStop, 0, nullptr), ZECAM_E_GEN_FAILURE);
    EXPECT_EQ(channel.writes, (RegWrites{{3, 0}, {2, 0}}));
}

struct CommandCase {
    unsigned action;
    int value;
    HRESULT result;
    int out;             // checked when result is 0 for a get action
    RegWrites hidWrites; // what the second generation sends (the first sends nothing for these)
};

// One unit through a sequence of commands: ranges, unchanged values, limits and the get actions.
TEST(QwfUnit, CommandTable) {
    const CommandCase cases[] = {
        {kQwfSetSetting9, 1001, ZECAM_E_INVALIDARG, 0, {}},
        {kQwfSetSetting11, 5001, ZECAM_E_INVALIDARG, 0, {}},
        {kQwfSetSetting15, 256, ZECAM_E_INVALIDARG, 0, {}},
        {kQwfSetSetting9, -1, ZECAM_E_INVALIDARG, 0, {}},
        {kQwfSetSetting9, 100, ZECAM_S_FALSE, 0, {}}, // the default
        {kQwfSetSetting9, 200, ZECAM_S_OK, 0, {{20, 200}}},
        {kQwfSetSetting9, 200, ZECAM_S_FALSE, 0, {}},
        {kQwfGetSetting9, 0, ZECAM_S_OK, 200, {}},
        {kQwfSetSetting11, 5000, ZECAM_S_OK, 0, {{19, 5000}}},
        {kQwfSetSetting15, 255, ZECAM_S_OK, 0, {{22, 255}}},
        {kQwfGetSetting15, 0, ZECAM_S_OK, 255, {}},
        {kQwfClear, 5, ZECAM_E_INVALIDARG, 0, {}},
        {kQwfClear, 0, ZECAM_S_FALSE, 0, {}},
        {kQwfSetMoveFlag, 0, ZECAM_S_FALSE, 0, {}},
        {kQwfSetMoveFlag, 7, ZECAM_S_OK, 0, {}},
        {kQwfGetMoveFlag, 0, ZECAM_S_OK, 1, {}},
        {kQwfSetMaximum, 65001, ZECAM_E_INVALIDARG, 0, {}},
        {kQwfSetMaximum, 60000, ZECAM_S_FALSE, 0, {}},
        {kQwfGetMaximum, 0, ZECAM_S_OK, 60000, {}},
        {kQwfMaximumOf, 27, ZECAM_S_OK, 65000, {}},
        {kQwfMaximumOf, 20, ZECAM_E_INVALIDARG, 0, {}},
        {kQwfMinimumOf, 10, ZECAM_S_OK, 0, {}},
        {kQwfDefaultOf, 12, ZECAM_S_OK, 1000, {}},
        {kQwfDefaultOf, 28, ZECAM_S_OK, 60000, {}},
        {99, 0, ZECAM_E_INVALIDARG, 0, {}},
    };
    for (Gen g : {Gen::Usb, Gen::Hid}) {
        FakeChannel channel;
        QwfUnit unit(g);
        unit.setChannel(&channel);
        for (const CommandCase& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << (g == Gen::Usb ? "usb " : "hid ") << c.action << ", " << c.value);
            channel.writes.clear();
            int out = -12345;
            EXPECT_EQ(unit.bQwfCommand(c.action, c.value, &out), c.result);
            if (c.result == ZECAM_S_OK && c.out) {
                EXPECT_EQ(out, c.out);
            }
            EXPECT_EQ(channel.writes, g == Gen::Hid ? c.hidWrites : RegWrites{});
        }
    }
}

TEST(QwfUnit, GetActionsWithoutOutDoNothing) {
    FakeChannel channel;
    QwfUnit unit(Gen::Usb);
    unit.setChannel(&channel);
    EXPECT_EQ(unit.bQwfCommand(kQwfGetPosition, 0, nullptr), ZECAM_S_OK);
    EXPECT_EQ(unit.bQwfCommand(kQwfTemperature, 0, nullptr), ZECAM_S_FALSE);
    EXPECT_EQ(unit.bQwfCommand(kQwfMaximumOf, 27, nullptr), ZECAM_S_FALSE);
    EXPECT_TRUE(channel.reads.empty());
}

TEST(QwfUnit, ThermistorAndFallbackSensor) {
    struct {
        uint32_t adc;
        bool usable;
        int tenths;
    } const thermistor[] = {
        {0, true, 800},     // R = 0: above the table's end
        {2048, true, 249},  // R = 10.0049 kOhm, just under 25 degrees
        {3000, true, 35},   // R = 27.397 kOhm
        {3800, true, -248}, // R = 128.81 kOhm
        {4074, true, -300}, // R beyond the table's start
        {4075, false, 0},
    };
    for (const auto& c : thermistor) {
        int tenths = 0;
        EXPECT_EQ(QwfThermistorTenths(c.adc, &tenths), c.usable) << c.adc;
        if (c.usable) {
            EXPECT_EQ(tenths, c.tenths) << c.adc;
        }
    }
    EXPECT_EQ(QwfSensorTenths(200 << 5), 250);
    EXPECT_EQ(QwfSensorTenths((2048 - 16) << 5), -20);
}

uint64_t g_now = 0;
uint64_t FakeNow() {
    return g_now;
}

TEST(QwfUnit, TemperatureSourcesAndCache) {
    struct {
        const char* name;
        Gen generation;
        std::map<uint16_t, uint16_t> values;
        std::set<uint16_t> failReads;
        int expected;
        std::vector<uint16_t> reads;
    } const cases[] = {
        {"thermistor", Gen::Usb, {{0, 1}, {0x10, 3000}}, {}, 35, {0, 0x10}},
        {"no thermistor", Gen::Usb, {{0, 0}, {9, 200 << 5}}, {}, 250, {0, 9}},
        {"ADC out of range", Gen::Usb, {{0, 1}, {0x10, 4080}, {9, 160 << 5}}, {}, 200, {0, 0x10, 9}},
        {"ADC read fails", Gen::Usb, {{0, 1}, {9, 160 << 5}}, {0x10}, 200, {0, 0x10, 9}},
        {"second generation", Gen::Hid, {{9, 2534}}, {}, 253, {9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeChannel channel;
        channel.values = c.values;
        channel.failReads = c.failReads;
        QwfUnit unit(c.generation);
        unit.setChannel(&channel);
        unit.setClock(FakeNow);
        g_now = 1000;
        int t = 0;
        EXPECT_EQ(unit.bQwfCommand(kQwfTemperature, 0, &t), ZECAM_S_OK);
        EXPECT_EQ(t, c.expected);
        EXPECT_EQ(channel.reads, c.reads);
        g_now += 2000; // within the cache's 2000 ms: nothing asked
        EXPECT_EQ(unit.bQwfCommand(kQwfTemperature, 0, &t), ZECAM_S_OK);
        EXPECT_EQ(channel.reads.size(), c.reads.size());
        g_now += 1;
        EXPECT_EQ(unit.bQwfCommand(kQwfTemperature, 0, &t), ZECAM_S_OK);
        EXPECT_EQ(channel.reads.size(), 2 * c.reads.size());
    }
}

TEST(QwfUnit, RecordBytesAndOpenRules) {
    QwfConfig c;
    c.clearOnly = 9;
    c.maxPosition = 70000;
    c.setting9 = 0xFFFFFFFB; // -5
    c.setting11 = 6000;
    c.setting15 = 300;
    c.word20 = 150;
    c.position = 1234;
    c.reverse = 1;
    c.moveFlag = 1;
    const auto bytes = c.toBytes();
    EXPECT_EQ(bytes[4], 0x70); // 70000 little-endian
    EXPECT_EQ(bytes[5], 0x11);
    EXPECT_EQ(bytes[6], 0x01);
    EXPECT_EQ(bytes[28], 1);
    EXPECT_EQ(QwfConfig::FromBytes(bytes.data()), c);
    c.normalise();
    EXPECT_EQ(c.clearOnly, 0u);
    EXPECT_EQ(c.maxPosition, 65000u);
    EXPECT_EQ(c.setting9, 0u);
    EXPECT_EQ(c.setting11, 5000u);
    EXPECT_EQ(c.setting15, 255u);
    EXPECT_EQ(c.word20, 1u);
    EXPECT_EQ(c.position, 1234u);
    QwfConfig low;
    low.word20 = 50;
    low.normalise();
    EXPECT_EQ(low.word20, 100u);
}

} // namespace
} // namespace zecam::test
