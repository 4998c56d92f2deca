// The device's preset slots over the fake transport: the load posts "preset loaded" for the factory
// record only, restarts a running stream only when the record changes what the stream was built for,
// and the save and overwrite slots refuse what they cannot store.
#include "fakedevice.h"

#include "../support/waitfor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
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

namespace zecam::test {
namespace {

// A fake device closed (and so destroyed) when the test leaves.
using Device = std::unique_ptr<FakeDevice, void (*)(FakeDevice*)>;
Device Open(const Model& model) {
    return Device(NewFake(model), [](FakeDevice* d) { d->close(); });
}

// Failures of the underlying reads and writes are reported, not turned into success.
TEST(DeviceIdentity, FailuresAreReturned) {
    Model model = MakeModel(ZECAM_MODEL_TRIGGER_SOFT);
    Device d = Open(model);
    unsigned short revision = 0xBEEF;
    EXPECT_LT(d->get_Revision(&revision), 0); // the revision read is not answered here
    EXPECT_EQ(revision, 0xBEEF);
    EXPECT_EQ(d->get_Revision(nullptr), ZECAM_E_POINTER);
    // Video mode: the time is applied at once, and here the exposure setter refuses it.
    ASSERT_EQ(d->Pipeline(), nullptr);
    EXPECT_LT(d->put_ModeTime(0, 20000), 0);
    unsigned t = 0;
    ASSERT_EQ(d->get_ModeTime(0, &t), ZECAM_S_OK);
    EXPECT_EQ(t, 20000u);
    // Trigger mode's time is only kept while the camera runs video.
    EXPECT_EQ(d->put_ModeTime(1, 30000), ZECAM_S_OK);
    Model plain = MakeModel(0);
    Device p = Open(plain);
    EXPECT_EQ(p->put_ModeTime(0, 1), ZECAM_E_NOTIMPL);
}

TEST(DeviceIdentity, StillSizesAndGuidePort) {
    Model model = MakeModel(0);
    model.preview = 3;
    model.still = 2;
    model.res[0] = {64, 32};
    model.res[1] = {32, 16};
    model.res[2] = {32, 8};
    Device d = Open(model);
    int w = 0, h = 0;
    EXPECT_EQ(d->put_StillSize(32, 0), ZECAM_S_OK); // the first row of that width
    ASSERT_EQ(d->get_StillSize(&w, &h), ZECAM_S_OK);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 16);
    EXPECT_EQ(d->put_StillSize(0, 8), ZECAM_E_INVALIDARG); // row 2 is past the still count
    EXPECT_EQ(d->put_StillSize(0, 0), ZECAM_E_INVALIDARG);
    EXPECT_EQ(d->get_StillResolutionNumber(), 2);
    EXPECT_EQ(d->get_StillResolution(2, &w, &h), ZECAM_E_INVALIDARG);
    EXPECT_EQ(d->get_MaxFrameRate(), 25);
    EXPECT_EQ(d->ST4PlusGuide(1, 0), ZECAM_E_INVALIDARG);
    EXPECT_EQ(d->ST4PlusGuide(5, 10), ZECAM_E_INVALIDARG);
    EXPECT_NE(d->ST4PlusGuide(4, 0), ZECAM_E_INVALIDARG);
    uint32_t code = 0;
    EXPECT_EQ(d->get_HwPixelFormat(0xFF, &code), ZECAM_E_NOTIMPL); // no list
    d->formats.count = 3;
    d->formats.code[2] = 7;
    ASSERT_EQ(d->get_HwPixelFormat(0xFF, &code), ZECAM_S_OK);
    EXPECT_EQ(code, 3u);
    EXPECT_EQ(d->get_HwPixelFormat(3, &code), ZECAM_E_INVALIDARG);
    ASSERT_EQ(d->get_HwPixelFormat(2, &code), ZECAM_S_OK);
    EXPECT_EQ(code, 7u);
}

// A preset file is read only as far as the largest table it may hold: a valid blob of that many
// records is taken, one record more is refused before it replaces anything.
TEST(PresetFiles, ImportIsBoundedByTheLargestTable) {
    const Model model = MakeModel(0);
    FakeDevice* d = NewFake(model);
    const std::string path = ::testing::TempDir() + "zecam-presets-" + std::to_string(getpid()) + ".bin";
    auto writeTable = [&](size_t records) {
        Preset table;
        std::memcpy(table.tableName, d->tableName, sizeof table.tableName);
        table.presets.resize(records);
        const std::vector<uint8_t> blob = table.buildBlob();
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(blob.data(), 1, blob.size(), f), blob.size());
        std::fclose(f);
    };
    ASSERT_NO_FATAL_FAILURE(writeTable(Preset::kMaxImportRecords));
    EXPECT_EQ(d->put_Str("PresetImport", path.c_str()), 0);
    EXPECT_EQ(d->presets.size(), Preset::kMaxImportRecords);
    ASSERT_NO_FATAL_FAILURE(writeTable(Preset::kMaxImportRecords + 1));
    EXPECT_EQ(d->put_Str("PresetImport", path.c_str()), ZECAM_E_INVALIDARG);
    EXPECT_EQ(d->presets.size(), Preset::kMaxImportRecords);
    std::remove(path.c_str());
    d->close();
}

} // namespace
} // namespace zecam::test
