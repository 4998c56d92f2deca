/*
 * Checks how an option name with an optional Min, Max or Def ending is resolved to a number.
 * rangeKey compares one base name with the requested name, and getRangeCfg answers whole requests
 * from fixed ranges or from the device's own enums.
 */
#include "settings/rangecfg.h"

#include "memdevice.h"

#include <gtest/gtest.h>

using namespace zecam;

namespace {

// The result is 1 for the bare name, 2 for Min, 3 for Max, 4 for Def and 0 for no match, ignoring
// case. With digits set, the base may carry a trailing number that the name lacks: "Gain2" matches
// "Gain", but "GainX" does not.
TEST(RangeCfg, RangeKeyForms) {
    struct {
        const char* base;
        const char* name;
        bool digits;
        int expected;
    } const cases[] = {
        {"Gain", "gain", false, 1},    {"Gain", "GAINMIN", false, 2}, {"Gain", "GainMax", false, 3},
        {"Gain", "gaindef", false, 4}, {"Gain", "GainMi", false, 0},  {"Gain", "GainMinX", false, 0},
        {"Gain", "Gai", false, 0},     {"Gain", "", false, 0},        {"Gain2", "Gain", true, 1},
        {"Gain2", "Gain", false, 0},   {"Gain", "Gai", true, 0},      {"GainX", "Gain", true, 0},
        {"Gain", "Gain2", true, 0},    {nullptr, "Gain", false, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rangeKey(c.base, c.name, c.digits), c.expected)
            << (c.base ? c.base : "null") << " " << c.name << " " << c.digits;
}

TEST(RangeCfg, Lookups) {
    test::MemDevice device;
    // An enum's range runs from 0 to the number given here, and it has no default, so its Def form
    // answers "not implemented".
    device.enums = {{"TriggerMode", 2}};
    struct {
        const char* name;
        HRESULT hr;
        int value;
    } const cases[] = {
        {"gaindef", 0, 100},
        {"LowNoiseMax", 0, 1},
        {"LowNoiseMin", 0, 0},
        {"LowNoise", ZECAM_E_NOTIMPL, 0},
        {"LowNoiseDef", ZECAM_E_NOTIMPL, 0},
        {"abc", ZECAM_E_INVALIDARG, 0},
        {"AETARGETMAX", 0, 220},
        {"TempMinMax", 0, 2000}, // first matching entry wins
        {"TempMin", 0, 2000},
        {"BlackLevel12Max", 0, 496},
        {"PWMFreqMax", 0, 2147483647},
        {"HueMin", 0, -180},
        {"OutputPause3Max", ZECAM_E_INVALIDARG, 0}, // numbered on/off names are matched whole here
        {"TriggerModeMax", 0, 2},
        {"triggermodemin", 0, 0},
        {"TriggerModeDef", ZECAM_E_NOTIMPL, 0},
        {"NoSuchOptionMax", ZECAM_E_INVALIDARG, 0},
        {"TriggerModeFoo", ZECAM_E_INVALIDARG, 0},
        {"Max", ZECAM_E_INVALIDARG, 0},
    };
    for (const auto& c : cases) {
        // A marker outside the expected results: on failure the output must stay unwritten. Zero
        // would not do, as LowNoiseMin is validly 0.
        int value = -7777;
        EXPECT_EQ(getRangeCfg(device, c.name, &value), c.hr) << c.name;
        EXPECT_EQ(value, c.hr == 0 ? c.value : -7777) << c.name;
    }
    int v;
    EXPECT_EQ(getRangeCfg(device, nullptr, &v), ZECAM_E_INVALIDARG);
    // "GainDef" is a valid name, so the null output pointer alone causes the error.
    EXPECT_EQ(getRangeCfg(device, "GainDef", nullptr), ZECAM_E_INVALIDARG);
}

} // namespace
