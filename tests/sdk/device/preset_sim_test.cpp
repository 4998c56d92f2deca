// Presets end to end on a simulated RVA01 through the public interface (umockdev-wrapper): the current
// settings are saved as a named preset, every one of them is changed, and loading the preset brings
// them all back; a started camera refuses the named load.
#include "sim/usb/simbus.h"
#include "tests/sdk/support/simopen.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace zecam {
namespace {

// Each test begins with a stopped camera that has already run once and so has a pipeline.
class PresetSim : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(testsupport::OpenOnSimulatedBus(bus, "RVA01", h));
        // The first start builds the pipeline whose settings a preset holds.
        ASSERT_GE(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), 0);
        // The stop matters as much as the start, because a named load is refused while the camera
        // runs.
        ASSERT_GE(Zecam_Stop(h), 0);
    }
    void TearDown() override {
        if (h) Zecam_Close(h);
        bus.reset();
    }
    std::unique_ptr<sim::SimBus> bus;
    HZecam h = nullptr;
};

// One setting: its value in the preset, the value it is changed to, and how it is set and read.
struct Setting {
    // Appears only in failure messages; the camera never sees it.
    const char* name;
    // The two values must still differ after the camera has taken them, since the test insists
    // that the reading changes.
    int saved, changed;
    // A plain (handle, int) form lets one loop drive setters that need a narrower type, a second
    // argument or an array.
    std::function<HRESULT(HZecam, int)> put;
    std::function<int(HZecam)> get;
};

// Turns a getter that writes through a pointer into one that returns an int. T is the getter's own
// output type, so the pointer matches exactly. The returned lambda is not void, so it uses EXPECT:
// a failed read is recorded and the test goes on.
template <typename T>
std::function<int(HZecam)> Reader(HRESULT (*fn)(HZecam, T*)) {
    return [fn](HZecam h) {
        T v{};
        EXPECT_GE(fn(h, &v), 0);
        return static_cast<int>(v);
    };
}

// The test reads entry 0 as hue and entry 4 as gamma when it checks the factory record, so new
// settings belong at the end.
const Setting kSettings[] = {
    {"hue", 30, -60, [](HZecam h, int v) { return Zecam_put_Hue(h, v); }, Reader<int>(Zecam_get_Hue)},
    {"saturation", 200, 50, [](HZecam h, int v) { return Zecam_put_Saturation(h, v); },
     Reader<int>(Zecam_get_Saturation)},
    {"brightness", 20, -40, [](HZecam h, int v) { return Zecam_put_Brightness(h, v); },
     Reader<int>(Zecam_get_Brightness)},
    {"contrast", 15, -25, [](HZecam h, int v) { return Zecam_put_Contrast(h, v); },
     Reader<int>(Zecam_get_Contrast)},
    {"gamma", 150, 60, [](HZecam h, int v) { return Zecam_put_Gamma(h, v); }, Reader<int>(Zecam_get_Gamma)},
    {"AE target", 90, 150,
     [](HZecam h, int v) { return Zecam_put_AutoExpoTarget(h, static_cast<unsigned short>(v)); },
     Reader<unsigned short>(Zecam_get_AutoExpoTarget)},
    {"light frequency", 1, 0, [](HZecam h, int v) { return Zecam_put_HZ(h, v); }, Reader<int>(Zecam_get_HZ)},
    {"exposure time", 20000, 50000,
     [](HZecam h, int v) { return Zecam_put_ExpoTime(h, static_cast<unsigned>(v)); },
     Reader<unsigned>(Zecam_get_ExpoTime)},
    {"gain", 200, 300, [](HZecam h, int v) { return Zecam_put_ExpoAGain(h, static_cast<unsigned short>(v)); },
     Reader<unsigned short>(Zecam_get_ExpoAGain)},
    {"AE maximum time", 200000, 400000,
     [](HZecam h, int v) { return Zecam_put_MaxAutoExpoTimeAGain(h, static_cast<unsigned>(v), 500); },
     [](HZecam h) {
         // Only the time is compared; the gain limit is set to 500 for both values and so could
         // not show a difference.
         unsigned t = 0;
         unsigned short g = 0;
         EXPECT_GE(Zecam_get_MaxAutoExpoTimeAGain(h, &t, &g), 0);
         return static_cast<int>(t);
     }},
    {"temperature", 4500, 8000, [](HZecam h, int v) { return Zecam_put_TempTint(h, v, 1000); },
     [](HZecam h) {
         // Tint is 1000 in both settings, so the temperature alone tells them apart.
         int t = 0, tint = 0;
         EXPECT_GE(Zecam_get_TempTint(h, &t, &tint), 0);
         return t;
     }},
    {"black balance red", 12, 30,
     [](HZecam h, int v) {
         // Green and blue stay at 5 and 6, and only the red level differs between the saved and
         // the changed state.
         unsigned short l[3] = {static_cast<unsigned short>(v), 5, 6};
         return Zecam_put_BlackBalance(h, l);
     },
     [](HZecam h) {
         unsigned short l[3] = {};
         EXPECT_GE(Zecam_get_BlackBalance(h, l), 0);
         return static_cast<int>(l[0]);
     }},
};

TEST_F(PresetSim, LoadingAPresetRestoresEverySetting) {
    // Auto exposure goes off first because it would otherwise control the exposure time and gain
    // that are set by hand here. The 0 is also part of what the preset must bring back.
    ASSERT_GE(Zecam_put_AutoExpoEnable(h, 0), 0);
    for (const Setting& s : kSettings) ASSERT_GE(s.put(h, s.saved), 0) << s.name;
    int before[sizeof kSettings / sizeof kSettings[0]];
    // The comparison uses what the getters report, not the saved column, so a value that the
    // camera rounds when it is set does not fail the test.
    for (size_t i = 0; i < std::size(kSettings); ++i) before[i] = kSettings[i].get(h);
    int count = -1;
    ASSERT_EQ(Zecam_put_Str(h, "PresetSave", "bench"), ZECAM_S_OK);
    EXPECT_EQ(Zecam_put_Str(h, "PresetSave", "bench"), ZECAM_E_INVALIDARG); // the name is in use
    // Reading "Preset" gives the number of saved records; 1 shows that the refused second save
    // added nothing.
    ASSERT_GE(Zecam_get_Int(h, "Preset", &count), 0);
    EXPECT_EQ(count, 1);

    for (const Setting& s : kSettings) ASSERT_GE(s.put(h, s.changed), 0) << s.name;
    // Turned on only after the manual values are in, and to the opposite of the saved 0, so the
    // load has to switch it back.
    ASSERT_GE(Zecam_put_AutoExpoEnable(h, 1), 0);
    // Without this check, a setting that ignored its second value would look restored even if the
    // load did nothing.
    for (size_t i = 0; i < std::size(kSettings); ++i)
        ASSERT_NE(kSettings[i].get(h), before[i]) << kSettings[i].name << " did not change";

    ASSERT_EQ(Zecam_put_Str(h, "PresetLoad", "bench"), ZECAM_S_OK);
    for (size_t i = 0; i < std::size(kSettings); ++i)
        EXPECT_EQ(kSettings[i].get(h), before[i]) << kSettings[i].name;
    int ae = -1;
    ASSERT_GE(Zecam_get_AutoExpoEnable(h, &ae), 0);
    EXPECT_EQ(ae, 0);

    // The factory record: hue 0, gamma 100; the saved preset is still there.
    ASSERT_GE(Zecam_put_Option(h, 0x1F, 0), 0);
    EXPECT_EQ(kSettings[0].get(h), 0);
    EXPECT_EQ(kSettings[4].get(h), 100);
    // Writing "Preset" loads a record by its index, while reading it gives a count. Index 0 is
    // "bench", so gamma goes from the factory's 100 back to the value read before the save.
    ASSERT_GE(Zecam_put_Int(h, "Preset", 0), 0);
    EXPECT_EQ(kSettings[4].get(h), before[4]);
}

// The same name is refused while streaming and accepted after the stop, so the first refusal is
// due to the running camera. An unknown name gets a different code.
TEST_F(PresetSim, StartedCameraRefusesTheNamedLoad) {
    ASSERT_EQ(Zecam_put_Str(h, "PresetSave", "one"), ZECAM_S_OK);
    ASSERT_GE(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), 0);
    EXPECT_EQ(Zecam_put_Str(h, "PresetLoad", "one"), ZECAM_E_UNEXPECTED);
    Zecam_Stop(h);
    EXPECT_EQ(Zecam_put_Str(h, "PresetLoad", "one"), ZECAM_S_OK);
    EXPECT_EQ(Zecam_put_Str(h, "PresetLoad", "none"), ZECAM_E_INVALIDARG);
}

} // namespace
} // namespace zecam
