// The slots that the device object already answers itself, reached the way the exports and the
// application reach them: the handle of a device over a fake transport, QueryInterface for IPreset.
#include "../device/fakedevice.h"

#include "settings/preset.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace zecam::test {
namespace {

class DeviceSlots : public ::testing::Test {
protected:
    void SetUp() override {
        model = MakeModel(0);
        device = NewFake(model);
        device->BaseImpl::m_cfg->tree = std::make_unique<Implcfg::Tree>(); // a settings source without a file
        device->BaseImpl::m_pl->setTableName("Fake", false);
    }
    void TearDown() override { Zecam_Close(device->handle()); }

    IPreset* presets() {
        void* itf = nullptr;
        EXPECT_EQ(device->QueryInterface(kIidIPreset, &itf), ZECAM_S_OK);
        return static_cast<IPreset*>(itf);
    }

    Model model;
    FakeDevice* device = nullptr;
};

PresetItem Named(const char* name, uint8_t skip) {
    PresetItem item{};
    std::strncpy(item.name, name, sizeof item.name - 1);
    item.skip = skip;
    return item;
}

TEST_F(DeviceSlots, PresetTableImportedReadAndStored) {
    IPreset* p = presets();
    ASSERT_NE(p, nullptr);
    const PresetItem records[2] = {Named("day", 0), Named("night", 1)};
    EXPECT_EQ(p->preset_Import(records, 2), 0);
    EXPECT_EQ(p->preset_Count(), 2);
    EXPECT_FALSE(getBlob(device->BaseImpl::m_cfg->tree.get(), device->BaseImpl::m_pl->blobKey()).empty());

    PresetItem out;
    std::memset(&out, 0xA5, sizeof out);
    EXPECT_EQ(p->preset_Get(1, &out), ZECAM_S_OK);
    EXPECT_STREQ(out.name, "night");
    EXPECT_EQ(out.skip, 1);
    // Past the table (and below it) the record comes back zeroed, still with success.
    for (int index : {2, -1}) {
        std::memset(&out, 0xA5, sizeof out);
        EXPECT_EQ(p->preset_Get(index, &out), ZECAM_S_OK);
        const PresetItem zero{};
        EXPECT_EQ(std::memcmp(&out, &zero, sizeof out), 0) << index;
    }
    char name[64];
    EXPECT_EQ(p->preset_Current(name), ZECAM_S_OK);
    EXPECT_STREQ(name, "Fake");

    EXPECT_EQ(p->preset_Import(nullptr, 0), 0); // empties the table
    EXPECT_EQ(p->preset_Count(), 0);
    EXPECT_EQ(p->preset_Import(nullptr, 3), ZECAM_E_POINTER);
    EXPECT_EQ(p->preset_Count(), 0);
}

TEST_F(DeviceSlots, NamedConfigurationValues) {
    ICam* cam = device;
    int value = 7;
    EXPECT_EQ(cam->get_CfgValue("Brightness", &value), ZECAM_E_NOTIMPL);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(cam->put_CfgValue("Brightness", -12), ZECAM_S_OK);
    EXPECT_EQ(cam->get_CfgValue("Brightness", &value), ZECAM_S_OK);
    EXPECT_EQ(value, -12);
}

// Exports on a real device object: a built operation answers, an operation of a later issue says so,
// and a secondary interface is reached through the object's own QueryInterface.
TEST_F(DeviceSlots, ExportsReachTheDeviceObject) {
    const HZecam h = device->handle();
    EXPECT_EQ(Zecam_get_MaxSpeed(h), static_cast<HRESULT>(model.maxspeed));
    short temperature = 0;
    EXPECT_EQ(Zecam_get_Temperature(h, &temperature), ZECAM_E_NOTIMPL);
    EXPECT_EQ(Zecam_get_StillResolutionNumber(h), static_cast<HRESULT>(model.still));
    AFState state{};
    EXPECT_EQ(Zecam_get_AFState(h, &state), ZECAM_E_NOTIMPL);
    int mode = -1;
    EXPECT_EQ(Zecam_get_RealTime(h, &mode), ZECAM_S_OK);
    EXPECT_EQ(mode, 0);
}

} // namespace
} // namespace zecam::test
