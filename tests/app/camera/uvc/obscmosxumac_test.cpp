// The extension-unit controller: model choice by name, register access through the address and data
// selectors, the camera-level controls by id (exposure rectangle, white balance), statuses.
#include "camera/uvc/model.h"
#include "uvctestcamera.h"

#include <gtest/gtest.h>

namespace {

using namespace QuvsamStatus;
using Bytes = std::vector<uint8_t>;

TEST(OBSCMOSXUMACModelChoice, NameDecidesTheModel) {
    const struct {
        std::string name;
        const char* model; // null: none
    } cases[] = {
        {"KUA01", "KUA01"},
        {"KUA03", "KUE06"},
        {"KUE06", "KUE06"},
        {"KUG02", "KUG02"},
        {"KUD01", "KUD01"},
        {"kua01", nullptr},
        {"KUA0", nullptr},
        {"KUA011", nullptr},
        {"", nullptr},
        // 32 characters with no NUL: the name is the 32 bytes, which is no model's
        {"KUA01" + std::string(27, ' '), nullptr},
    };
    for (const auto& c : cases) {
        VendorCamera v(c.name);
        if (!c.model) {
            EXPECT_EQ(v.xu.model(), nullptr) << c.name;
            continue;
        }
        ASSERT_NE(v.xu.model(), nullptr) << c.name;
        EXPECT_STREQ(v.xu.model()->className(), c.model);
    }
    // A failed read of the name: no model. Choosing again after a good read replaces it.
    VendorCamera v("KUA01");
    v.cam.failIoctls(EPIPE);
    v.xu.InitModel();
    EXPECT_EQ(v.xu.model(), nullptr);
    v.cam.failIoctls(0);
    v.cam.setModelName("KUB05");
    v.xu.InitModel();
    ASSERT_NE(v.xu.model(), nullptr);
    EXPECT_STREQ(v.xu.model()->className(), "KUB05");
    // Without a control object nothing is read and no model is made.
    OBSCMOSXUMAC bare;
    bare.installController(nullptr);
    bare.InitModel();
    EXPECT_EQ(bare.model(), nullptr);
    EXPECT_EQ(bare.put_Property(1, 6, 1, "x"), kFailure);
    int value = 0;
    EXPECT_EQ(bare.get_Property(1, 6, 1, &value, nullptr), kBadArgument);
}

TEST(OBSCMOSXUMACRegisters, AddressThenData) {
    VendorCamera v("KUA01");
    v.cam.queries.clear();
    v.cam.registers[0x3007] = 0x5A;
    int value = 0;
    EXPECT_EQ(v.xu.readReg8(0x3007, &value), kOk);
    EXPECT_EQ(value, 0x5A);
    ASSERT_EQ(v.cam.queries.size(), 2u);
    EXPECT_EQ(v.cam.queries[0].unit, 4);
    EXPECT_EQ(v.cam.queries[0].selector, 2);
    EXPECT_EQ(v.cam.queries[0].query, UVCCameraControl::SET_CUR);
    EXPECT_EQ(v.cam.queries[0].data, (Bytes{0x07, 0x30}));
    EXPECT_EQ(v.cam.queries[1].selector, 3);
    EXPECT_EQ(v.cam.queries[1].query, UVCCameraControl::GET_CUR);

    EXPECT_EQ(v.xu.writeReg16(0x3014, 0x1234), kOk);
    EXPECT_EQ(v.cam.registers[0x3014], 0x1234);
    uint16_t wide = 0;
    EXPECT_EQ(v.xu.readReg16(0x3014, &wide), kOk);
    EXPECT_EQ(wide, 0x1234);
    EXPECT_EQ(v.xu.writeReg8(0x2106, 0x1FF), kOk);
    EXPECT_EQ(v.cam.registers[0x2106], 0xFF);

    // A failed data transfer: write -1, read 0x80000003 with the value left alone.
    v.cam.failIoctls(EIO);
    EXPECT_EQ(v.xu.writeReg16(0x3014, 1), kWriteFailed);
    EXPECT_EQ(v.xu.writeReg8(0x3014, 1), kWriteFailed);
    wide = 77;
    EXPECT_EQ(v.xu.readReg16(0x3014, &wide), kBadArgument);
    EXPECT_EQ(wide, 77);
    EXPECT_EQ(v.xu.readReg8(0x3014, &value), kBadArgument);

    // No model: no register access at all.
    VendorCamera none("none");
    none.cam.queries.clear();
    EXPECT_EQ(none.xu.readReg8(0x3007, &value), kFailure);
    EXPECT_EQ(none.xu.writeReg16(0x3007, 1), kFailure);
    EXPECT_EQ(none.xu.readReg16(0x3007, &wide), kFailure);
    EXPECT_EQ(none.xu.writeReg8(0x3007, 1), kFailure);
    EXPECT_TRUE(none.cam.queries.empty());
}

class OBSCMOSXUMACControls : public testing::Test {
protected:
    void SetUp() override { v_.xu.setSizes(1920, 1080, 3840, 2160); }
    Bytes cur(uint8_t selector) { return v_.cam.xuControl(3, selector).cur; }
    VendorCamera v_{"KUA05"};
};

TEST_F(OBSCMOSXUMACControls, ExposureRectangleInFullSensorPixels) {
    // Each edge lies between 0 and the preview width or height.
    const struct {
        unsigned id;
        int value;
        int status;
    } bounds[] = {{9, 0, kOk},     {9, -1, kBadArgument},    {11, 1920, kOk},       {11, 1921, kBadArgument},
                  {10, 1080, kOk}, {10, 1081, kBadArgument}, {12, -5, kBadArgument}};
    for (const auto& b : bounds) EXPECT_EQ(v_.xu.put(b.id, b.value), b.status) << b.id << " " << b.value;
    EXPECT_EQ(cur(8), Bytes(8, 0)); // only id 12 writes

    // (768, 432, 1152, 648) at 1920 x 1080 of 3840 x 2160: 1536, 864, 768, 432.
    EXPECT_EQ(v_.xu.put(9, 768), kOk);
    EXPECT_EQ(v_.xu.put(10, 432), kOk);
    EXPECT_EQ(v_.xu.put(11, 1152), kOk);
    EXPECT_EQ(v_.xu.put(12, 648), kOk);
    EXPECT_EQ(cur(8), (Bytes{0x00, 0x06, 0x60, 0x03, 0x00, 0x03, 0xB0, 0x01}));
    const int expected[] = {768, 432, 1152, 648};
    for (unsigned id = 9; id <= 12; ++id) {
        int value = -1;
        EXPECT_EQ(v_.xu.get(id, &value), kOk);
        EXPECT_EQ(value, expected[id - 9]) << id;
    }
}

TEST_F(OBSCMOSXUMACControls, RectangleWithoutSizesIsRefused) {
    // Before the camera set its sizes only 0 fits, and there is no scale to write or read with.
    v_.xu.setSizes(0, 0, 0, 0);
    for (unsigned id = 9; id <= 11; ++id) EXPECT_EQ(v_.xu.put(id, 0), kOk);
    EXPECT_EQ(v_.xu.put(12, 0), kBadArgument);
    EXPECT_TRUE(v_.cam.queries.empty() || v_.cam.queries.back().selector != 8);
    v_.cam.xuControl(3, 8).cur = {1, 0, 1, 0, 1, 0, 1, 0};
    int value = 99;
    EXPECT_EQ(v_.xu.get(9, &value), kFailure);
    EXPECT_EQ(value, 99);
}

TEST_F(OBSCMOSXUMACControls, WhiteBalance) {
    // Mode 3 writes the one-push gains 128, 64, 128; other modes go to selector 9.
    EXPECT_EQ(v_.xu.put(13, 3), kOk);
    EXPECT_EQ(cur(10), (Bytes{128, 0, 64, 0, 128, 0}));
    EXPECT_EQ(cur(9), Bytes{0});
    EXPECT_EQ(v_.xu.put(13, 1), kOk);
    EXPECT_EQ(cur(9), Bytes{1});
    int value = 5;
    EXPECT_EQ(v_.xu.get(13, &value), kOk);
    EXPECT_EQ(value, 1);
    v_.cam.xuControl(3, 9).cur = {2};
    value = 5;
    EXPECT_EQ(v_.xu.get(13, &value), kOk);
    EXPECT_EQ(value, 5);

    // One gain changes, the others stay; gains read back sign-extended.
    EXPECT_EQ(v_.xu.put(19, 70), kOk);
    EXPECT_EQ(cur(10), (Bytes{128, 0, 70, 0, 128, 0}));
    EXPECT_EQ(v_.xu.put(20, -2), kOk);
    EXPECT_EQ(v_.xu.get(20, &value), kOk);
    EXPECT_EQ(value, -2);
    EXPECT_EQ(v_.xu.get(18, &value), kOk);
    EXPECT_EQ(value, 128);
    // A failed read writes nothing.
    v_.cam.queries.clear();
    v_.cam.failIoctls(EPIPE, 1);
    EXPECT_EQ(v_.xu.put(18, 1), kFailure);
    EXPECT_TRUE(v_.cam.queries.empty());
    EXPECT_EQ(cur(10), (Bytes{128, 0, 70, 0, 0xFE, 0xFF}));
}

TEST_F(OBSCMOSXUMACControls, AutoExposureTargetRangesAndStatuses) {
    int value = -1;
    EXPECT_EQ(v_.xu.put(7, 5), kOk);
    EXPECT_EQ(cur(6), Bytes{1});
    EXPECT_EQ(v_.xu.get(7, &value), kOk);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(v_.xu.put(8, 0x12345), kOk);
    EXPECT_EQ(cur(7), (Bytes{0x45, 0x23}));
    EXPECT_EQ(v_.xu.get(8, &value), kOk);
    EXPECT_EQ(value, 0x2345);
    EXPECT_EQ(v_.xu.get(7, nullptr), kBadArgument);

    const struct {
        unsigned id;
        int status, mn, mx, def;
    } ranges[] = {{8, kNotImplemented, 16, 208, 48},
                  {18, kOk, 1, 255, 128},
                  {19, kOk, 1, 255, 64},
                  {20, kOk, 1, 255, 128},
                  {5, kOk, 100, 5000, 100},
                  {6, kOk, 100, 2000000, 10000},
                  {7, kNotImplemented, -1, -1, -1}};
    for (const auto& r : ranges) {
        int mn = -1, mx = -1, def = -1;
        EXPECT_EQ(v_.xu.range(r.id, &mn, &mx, &def), r.status) << r.id;
        EXPECT_EQ(mn, r.mn) << r.id;
        EXPECT_EQ(mx, r.mx) << r.id;
        EXPECT_EQ(def, r.def) << r.id;
    }

    // Transfers that fail: a write reports -1, a read 0x80000008; ids the model lacks 0x80004001.
    v_.cam.failIoctls(EIO);
    EXPECT_EQ(v_.xu.put(7, 1), kWriteFailed);
    EXPECT_EQ(v_.xu.get(8, &value), kFailure);
    v_.cam.failIoctls(0);
    EXPECT_EQ(v_.xu.put(30, 1), kNotImplemented);
    EXPECT_EQ(v_.xu.get(30, &value), kNotImplemented);

    // Without a model the camera-level writes fail, reads still work.
    VendorCamera none("none");
    EXPECT_EQ(none.xu.put(7, 1), kFailure);
    EXPECT_EQ(none.xu.get(7, &value), kOk);
    EXPECT_EQ(none.xu.put(5, 100), kFailure);
}

} // namespace
