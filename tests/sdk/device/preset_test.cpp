// The device's preset slots over the fake transport: the load posts "preset loaded" for the factory
// record only, restarts a running stream only when the record changes what the stream was built for,
// and the save and overwrite slots refuse what they cannot store.
#include "fakedevice.h"

#include "../support/waitfor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace zecam::test {
namespace {

class DevicePresets : public ::testing::Test {
protected:
    static void OnEvent(unsigned e, void* ctx) {
        auto* self = static_cast<DevicePresets*>(ctx);
        std::lock_guard<std::mutex> g(self->lock);
        self->events.push_back(e);
    }
    size_t presetEvents() {
        std::lock_guard<std::mutex> g(lock);
        return size_t(std::count(events.begin(), events.end(), unsigned(EvtPresetLoaded)));
    }
    void SetUp() override {
        model = MakeModel(0);
        model.preview = 2;
        model.res[0] = {16, 8};
        model.res[1] = {8, 4};
        dev = NewFake(model);
        dev->pixelFormat = kPixRaw8;
        dev->setUseCallbackThread(false);
        dev->formatSupported[kPixRaw8] = true;
        dev->PLNew(nullptr);
        ASSERT_GE(dev->start(nullptr, nullptr, nullptr, nullptr, OnEvent, nullptr, this), 0);
        ASSERT_NE(dev->Pipeline(), nullptr);
    }
    void TearDown() override {
        if (dev) dev->close();
    }
    size_t sensorStarts() { return dev->timesCalled("startSensor"); }

    Model model;
    FakeDevice* dev = nullptr;
    std::mutex lock;
    std::vector<unsigned> events;
};

TEST_F(DevicePresets, LoadRestartsOnlyForAnotherStreamForm) {
    ASSERT_EQ(dev->preset_Save("same"), 0);
    ASSERT_EQ(dev->preset_Save("other"), 0);
    setPresetField<uint8_t>(dev->presets[1], kPresetResolution, 1);
    const size_t starts = sensorStarts();

    EXPECT_EQ(dev->preset_load(0), ZECAM_S_OK);
    EXPECT_EQ(sensorStarts(), starts);
    EXPECT_TRUE(dev->isStarted());

    EXPECT_EQ(dev->preset_load(1), ZECAM_S_OK);
    EXPECT_EQ(sensorStarts(), starts + 1);
    EXPECT_TRUE(dev->isStarted());
    EXPECT_EQ(dev->resolutionIndex, 1);

    // No record there: nothing changes.
    EXPECT_EQ(dev->preset_load(2), -1);
    EXPECT_EQ(dev->preset_load(-2), -1);
    EXPECT_EQ(dev->resolutionIndex, 1);
    EXPECT_EQ(presetEvents(), 0u);
}

TEST_F(DevicePresets, FactoryLoadPostsPresetLoaded) {
    EXPECT_EQ(dev->preset_load(-1), ZECAM_S_OK);
    EXPECT_TRUE(testsupport::WaitFor([&] { return presetEvents() == 1; }));
    EXPECT_EQ(dev->preset_load(-1), ZECAM_S_OK);
    EXPECT_TRUE(testsupport::WaitFor([&] { return presetEvents() == 2; }));
}

TEST_F(DevicePresets, SaveAndOverwriteRefusals) {
    EXPECT_EQ(dev->preset_Save(nullptr), ZECAM_E_POINTER);
    EXPECT_EQ(dev->preset_Save(""), -2);
    ASSERT_EQ(dev->preset_Save("a"), 0);
    EXPECT_EQ(dev->preset_Overwrite(1), -1);
    EXPECT_EQ(dev->preset_Overwrite(-1), -1);
    dev->presets[0].param.hue = 99;
    EXPECT_EQ(dev->preset_Overwrite(0), 0);
    EXPECT_STREQ(dev->presets[0].name, "a");
    EXPECT_NE(dev->presets[0].param.hue, 99);
}

} // namespace
} // namespace zecam::test
