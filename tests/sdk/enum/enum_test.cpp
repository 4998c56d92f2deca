// Enumeration against the simulated bus: entries, ids, order, duplicate names and the export filters.
#include "api/deviceenum.h"
#include "models/table/modeltable.h"
#include "sim/usb/simbus.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace zecam {
namespace {

class EnumTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sim::SimBus::InMockEnvironment()) GTEST_SKIP() << "needs umockdev-wrapper";
    }

    static std::vector<OrbcamDeviceV2> Enum(unsigned (*fn)(OrbcamDeviceV2*)) {
        std::vector<OrbcamDeviceV2> out(16);
        const unsigned n = fn(out.data());
        out.resize(n);
        return out;
    }
};

// Runs first: hidapi keeps one libusb context for the process, which follows the first simulated bus
// only, so the later tests (each on a bus of its own) look at the cameras alone (DllEnumCamera).
TEST_F(EnumTest, TwoCamerasAndAHidAccessory) {
    sim::SimBus bus;
    sim::CameraFirmware* first = bus.addCamera("RVA01");
    sim::CameraFirmware* second = bus.addCamera("RVA01");
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(bus.addHid("QWF2"));

    const auto all = Enum(Zecam_EnumV2);
    ASSERT_EQ(all.size(), 3u);
    for (size_t i = 1; i < all.size(); ++i) EXPECT_LT(std::strcmp(all[i - 1].id, all[i].id), 0);
    // "hid-" sorts before "usb-"; the cameras are numbered in id order (port 1 before port 2).
    EXPECT_EQ(std::string(all[0].id).rfind("hid-0547-16c4-", 0), 0u) << all[0].id;
    EXPECT_STREQ(all[0].displayname, "QWF");
    EXPECT_EQ(all[0].model, ModelTable()[48].model.publicRecord());
    EXPECT_STREQ(all[1].id, "usb-0547-11c0-1-1");
    EXPECT_STREQ(all[1].displayname, "VX-2-H #1");
    EXPECT_STREQ(all[2].id, "usb-0547-11c0-1-2");
    EXPECT_STREQ(all[2].displayname, "VX-2-H #2");
    EXPECT_EQ(all[1].model, Zecam_get_Model(0x0547, 0x11C0));

    EXPECT_EQ(Zecam_EnumV2(nullptr), 3u);
    EXPECT_EQ(DllEnumV2(nullptr), 3u);
    const auto cameras = Enum(DllEnumCamera);
    ASSERT_EQ(cameras.size(), 2u); // the focus unit is hidden
    EXPECT_STREQ(cameras[0].displayname, "VX-2-H #1");
    EXPECT_EQ(DllEnumCamera(nullptr), 2u);
    EXPECT_EQ(Zecam_EnumWithName(nullptr), 2u);

    // The older form: names, ids and the older public record of each slot.
    OrbcamDevice older[128] = {};
    ASSERT_EQ(Zecam_Enum(older), 3u);
    EXPECT_STREQ(older[1].displayname, "VX-2-H #1");
    EXPECT_EQ(older[1].model, &ModelTable()[0].model.v1);
}

// The older enumeration fills only the entries it found, each camera with its slot's older record.
TEST_F(EnumTest, OlderEnumerationFillsOnlyWhatItFound) {
    sim::SimBus bus;
    ASSERT_TRUE(bus.addCamera("RVA01"));
    ASSERT_TRUE(bus.addCamera("RVA01"));
    // The HID accessory of the first test may still be listed (hidapi follows the first bus); it sorts
    // before the cameras.
    std::vector<OrbcamDevice> older(128);
    std::memset(older.data(), 0x5A, older.size() * sizeof(OrbcamDevice));
    const unsigned n = Zecam_Enum(older.data());
    ASSERT_GE(n, 2u);
    ASSERT_LE(n, 3u);
    EXPECT_STREQ(older[n - 2].id, "usb-0547-11c0-1-1");
    EXPECT_STREQ(older[n - 1].id, "usb-0547-11c0-1-2");
    EXPECT_STREQ(older[n - 1].displayname, "VX-2-H #2");
    EXPECT_EQ(older[n - 1].model, &ModelTable()[0].model.v1);
    EXPECT_EQ(static_cast<unsigned char>(older[n].id[0]), 0x5A);
    EXPECT_EQ(Zecam_Enum(nullptr), 0u);
}

TEST_F(EnumTest, VendorIdsAndSeveralRows) {
    sim::SimBus bus;
    sim::CameraConfig foreign;
    foreign.vendorId = 0x1234; // a listed product id under another vendor
    foreign.productId = 0x11C0;
    ASSERT_TRUE(bus.addCamera(foreign));
    sim::CameraConfig zero;
    zero.vendorId = 0; // vendor 0 is accepted
    zero.productId = 0x113A;
    ASSERT_TRUE(bus.addCamera(zero));
    sim::CameraConfig twin;
    twin.productId = 0x1651; // held by two rows: listed once per row
    ASSERT_TRUE(bus.addCamera(twin));
    sim::CameraConfig unknown;
    unknown.productId = 0x9999;
    ASSERT_TRUE(bus.addCamera(unknown));

    const auto all = Enum(DllEnumCamera);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_STREQ(all[0].id, "usb-0000-113a-1-2");
    EXPECT_STREQ(all[0].displayname, "VX-3.1-M");
    EXPECT_STREQ(all[1].id, "usb-0547-1651-1-3");
    EXPECT_STREQ(all[2].id, all[1].id);
    EXPECT_STREQ(all[1].displayname, "VXW20A");
    EXPECT_STREQ(all[2].displayname, "VXW20A(USB2.0)");
}

// Zecam_EnumWithName reads the name stored in each camera; duplicates are numbered on those names.
TEST_F(EnumTest, WithNameShowsStoredNames) {
    sim::SimBus bus;
    sim::CameraFirmware* cams[3] = {bus.addCamera("RVA01"), bus.addCamera("RVA01"), bus.addCamera("RVA01")};
    ASSERT_TRUE(cams[0] && cams[1] && cams[2]);
    auto record = [](const char* name) {
        std::vector<uint8_t> r(72, 0);
        std::memcpy(r.data(), "$NAMEV1$", 8);
        std::memcpy(r.data() + 8, name, std::strlen(name));
        return r;
    };
    cams[1]->writeEeprom(0, record("Bench scope"));
    cams[2]->writeEeprom(0, record("Bench scope"));

    const auto named = Enum(Zecam_EnumWithName);
    ASSERT_EQ(named.size(), 3u);
    EXPECT_STREQ(named[0].displayname, "VX-2-H"); // nothing stored: the model name stays
    EXPECT_STREQ(named[1].displayname, "Bench scope #1");
    EXPECT_STREQ(named[2].displayname, "Bench scope #2");
    // The plain enumeration keeps the model names.
    const auto plain = Enum(DllEnumCamera);
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_STREQ(plain[1].displayname, "VX-2-H #2");
}

TEST_F(EnumTest, NothingFoundLeavesTheArrayUntouched) {
    sim::SimBus bus;
    OrbcamDeviceV2 out[2];
    std::memset(out, 0x5A, sizeof out);
    EXPECT_EQ(DllEnumCamera(out), 0u);
    EXPECT_EQ(static_cast<unsigned char>(out[0].displayname[0]), 0x5A);
}

TEST_F(EnumTest, FixedArraysDropWhatDoesNotFit) {
    sim::SimBus bus;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(bus.addCamera("RVA01"));
    OrbcamDeviceV2 out[3];
    std::memset(out, 0x5A, sizeof out);
    EXPECT_EQ(EnumDevicesBounded(out, 2, EnumFilter::Cameras, "test"), 2u);
    EXPECT_STREQ(out[1].displayname, "VX-2-H #2");
    EXPECT_EQ(static_cast<unsigned char>(out[2].displayname[0]), 0x5A);
}

TEST(EnumNames, DuplicateSuffixesStayWithin64Bytes) {
    DeviceList list(3);
    const std::string longName(63, 'N');
    for (auto& e : list) std::memcpy(e.displayname, longName.c_str(), 64);
    std::strcpy(list[2].displayname, "Other");
    NumberDuplicates(list);
    EXPECT_EQ(std::strlen(list[0].displayname), 63u);
    EXPECT_EQ(std::string(list[0].displayname).substr(60), " #1");
    EXPECT_EQ(std::string(list[1].displayname).substr(60), " #2");
    EXPECT_STREQ(list[2].displayname, "Other");

    char name[64] = "VX-2-H";
    AppendNameSuffix(name, " #12");
    EXPECT_STREQ(name, "VX-2-H #12");
}

TEST(EnumIds, ParseToPidVid) {
    struct Case {
        const char* id;
        int ok;
        unsigned short vid, pid;
    } cases[] = {
        {"ob-1-2-3-0547-1234", 1, 0x0547, 0x1234},
        {"ob-1-3-0547-1234", 1, 0x0547, 0x1234},
        {"usb-0547-11c0-1-2", 1, 0x0547, 0x11C0},
        {"hid-0547-16c4-0001:0003:00", 1, 0x0547, 0x16C4},
        {"usb-0000-1234", 0, 0, 0},
        {"ob-1-2-3-0000-1234", 0, 0, 0},
        {"~SN0001", 0, 0, 0},
        {"", 0, 0, 0},
    };
    for (const Case& c : cases) {
        unsigned short vid = 0, pid = 0;
        EXPECT_EQ(DllParseToPidVid(c.id, &vid, &pid), c.ok) << c.id;
        EXPECT_EQ(vid, c.vid) << c.id;
        EXPECT_EQ(pid, c.pid) << c.id;
    }
    EXPECT_EQ(DllParseToPidVid(nullptr, nullptr, nullptr), 0);
}

TEST(EnumIds, GetEnumBounds) {
    int value = -1;
    const char* name = nullptr;
    EXPECT_EQ(DllGetEnum("TriggerMode", 0, &value, &name), ZECAM_S_OK);
    EXPECT_EQ(value, 0);
    ASSERT_NE(name, nullptr);
    unsigned count = 0;
    while (DllGetEnum("triggermode", count, &value, &name) == ZECAM_S_OK) ++count;
    EXPECT_GT(count, 1u);
    EXPECT_EQ(DllGetEnum("TriggerMode", count, &value, &name), ZECAM_E_INVALIDARG);
    EXPECT_EQ(DllGetEnum("TriggerMode", 0, nullptr, &name), ZECAM_E_INVALIDARG);
    EXPECT_EQ(DllGetEnum("TriggerMode", 0, &value, nullptr), ZECAM_E_INVALIDARG);
    EXPECT_EQ(DllGetEnum("NoSuchOption", 0, &value, &name), ZECAM_E_INVALIDARG);
    EXPECT_EQ(DllGetEnum("", 0, &value, &name), ZECAM_E_INVALIDARG);
}

} // namespace
} // namespace zecam
