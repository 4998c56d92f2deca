// UVC control requests: unit ids from the descriptors, the named controls' encodings, exposure as a
// base-2 logarithm, extension-unit requests, failures.
#include "uvctestcamera.h"

#include <gtest/gtest.h>

#include <linux/videodev2.h>

namespace {

TEST(UVCCameraControlUnits, IdsComeFromTheDescriptorsFirstOfEachKind) {
    UvcSimCamera cam;
    // Terminal 1 and processing unit 3; a second terminal and unit after them do not count.
    std::vector<uint8_t> d = UvcSimCamera::videoControlDescriptors(1, 3, {4});
    const std::vector<uint8_t> more = UvcSimCamera::videoControlDescriptors(6, 7, {});
    d.insert(d.end(), more.begin() + 13, more.end());
    auto control = makeControl(cam, d);
    EXPECT_EQ(control->interfaceNum(), kTestInterface);
    const int cases[][2] = {{1, 1}, {2, 3}, {0, 0}, {4, 4}, {7, 7}, {8, 0}, {9, 0}, {-1, 0}};
    for (const auto& c : cases) EXPECT_EQ(control->unitID(c[0]), c[1]) << c[0];

    // Processing-unit requests go to unit 3 (index 0x0302): the camera answers them.
    cam.addV4l2Control(V4L2_CID_CONTRAST, {0, 100, 1, 50, 42, 0});
    int64_t v = 0;
    control->getContrast(&v);
    EXPECT_EQ(v, 42);

    // Descriptors naming no unit: terminal 1, processing unit 2.
    auto bare = makeControl(cam, {13, 0x24, 1, 0x10, 0x01, 0, 0, 0, 0, 0, 0, 1, 1});
    EXPECT_EQ(bare->unitID(1), 1);
    EXPECT_EQ(bare->unitID(2), 2);
}

class UVCCameraControlNamed : public testing::Test {
protected:
    void SetUp() override {
        cam_.addV4l2Control(V4L2_CID_BRIGHTNESS, {-64, 64, 1, -5, 0, 0});
        cam_.addV4l2Control(V4L2_CID_HUE, {-180, 180, 1, 0, 0, 0});
        cam_.addV4l2Control(V4L2_CID_GAIN, {0, 65535, 1, 100, 0, 0});
        cam_.addV4l2Control(V4L2_CID_EXPOSURE_ABSOLUTE, {0, 1 << 30, 1, 156, 0, 0});
        cam_.addV4l2Control(V4L2_CID_EXPOSURE_AUTO, {0, 3, 1, 3, 0, 0});
        cam_.addV4l2Control(V4L2_CID_AUTO_WHITE_BALANCE, {0, 1, 1, 1, 0, 0});
        cam_.addV4l2Control(V4L2_CID_EXPOSURE_AUTO_PRIORITY, {0, 1, 1, 0, 0, 0});
        control_ = makeControl(cam_, UvcSimCamera::videoControlDescriptors(1, 3, {4}));
    }
    int32_t value(uint32_t cid) { return cam_.v4l2Control(cid).value; }
    UvcSimCamera cam_;
    std::unique_ptr<UVCCameraControl> control_;
};

TEST_F(UVCCameraControlNamed, EncodingsRoundTrip) {
    int64_t v = 0;
    // Brightness -10 goes out as F6 FF and reads back as -10; a gain of 0xFFF6 is 65526.
    EXPECT_TRUE(control_->setBrightness(-10));
    EXPECT_EQ(value(V4L2_CID_BRIGHTNESS), -10);
    control_->getBrightness(&v);
    EXPECT_EQ(v, -10);
    cam_.v4l2Control(V4L2_CID_GAIN).value = 0xFFF6;
    control_->getGain(&v);
    EXPECT_EQ(v, 65526);
    EXPECT_TRUE(control_->setHue(-170));
    control_->getHue(&v);
    EXPECT_EQ(v, -170);
    int64_t def = 0, mn = 0, mx = 0;
    control_->rangeBrightness(&def, &mn, &mx);
    EXPECT_EQ(def, -5);
    EXPECT_EQ(mn, -64);
    EXPECT_EQ(mx, 64);
    control_->rangeGain(&def, &mn, &mx);
    EXPECT_EQ(def, 100);
    EXPECT_EQ(mx, 65535);

    // Automatic exposure: on is the byte 8, off the byte 1; any other mode (2, fully automatic) is off.
    EXPECT_TRUE(control_->setAutoExposure(false));
    EXPECT_EQ(value(V4L2_CID_EXPOSURE_AUTO), 1);
    EXPECT_FALSE(control_->getAutoExposure());
    EXPECT_TRUE(control_->setAutoExposure(true));
    EXPECT_EQ(value(V4L2_CID_EXPOSURE_AUTO), 3);
    EXPECT_TRUE(control_->getAutoExposure());
    cam_.v4l2Control(V4L2_CID_EXPOSURE_AUTO).value = 0;
    EXPECT_FALSE(control_->getAutoExposure());

    EXPECT_TRUE(control_->setAutoWhiteBalance(true));
    EXPECT_EQ(value(V4L2_CID_AUTO_WHITE_BALANCE), 1);
    EXPECT_TRUE(control_->getAutoWhiteBalance());
    // Privacy is the terminal's selector 3.
    EXPECT_TRUE(control_->setPrivacy(1));
    EXPECT_EQ(value(V4L2_CID_EXPOSURE_AUTO_PRIORITY), 1);
}

TEST_F(UVCCameraControlNamed, ExposureIsABase2Logarithm) {
    const struct {
        int64_t code;
        int32_t sent;
    } sets[] = {{10, 1024}, {0, 1}, {30, 1 << 30}, {31, 1 << 30}, {64, 1 << 30}, {1000, 1 << 30}, {-3, 0}};
    for (const auto& c : sets) {
        EXPECT_TRUE(control_->setExposure(c.code));
        EXPECT_EQ(value(V4L2_CID_EXPOSURE_ABSOLUTE), c.sent) << c.code;
    }
    const struct {
        int32_t raw;
        int64_t code;
    } gets[] = {{1500, 10}, {1024, 10}, {1023, 9}, {1, 0}, {0, 0}, {-8, 0}};
    for (const auto& c : gets) {
        cam_.v4l2Control(V4L2_CID_EXPOSURE_ABSOLUTE).value = c.raw;
        int64_t v = -1;
        control_->getExposure(&v);
        EXPECT_EQ(v, c.code) << c.raw;
    }
    cam_.v4l2Control(V4L2_CID_EXPOSURE_ABSOLUTE).minimum = 0;
    int64_t def = -1, mn = -1, mx = -1;
    control_->rangeExposure(&def, &mn, &mx);
    EXPECT_EQ(def, 7); // 156
    EXPECT_EQ(mn, 0);  // a minimum of 0 has no logarithm
    EXPECT_EQ(mx, 30);
}

TEST_F(UVCCameraControlNamed, FailuresAreFalseAndZero) {
    cam_.v4l2Control(V4L2_CID_GAIN).value = 7;
    cam_.failIoctls(EIO);
    int64_t v = -1, d = -1, mn = -1, mx = -1;
    EXPECT_FALSE(control_->setGain(5));
    control_->getGain(&v);
    EXPECT_EQ(v, 0);
    control_->rangeGain(&d, &mn, &mx);
    EXPECT_EQ(d + mn + mx, 0);
    control_->getExposure(&v);
    EXPECT_EQ(v, 0);
    cam_.failIoctls(0);
    // A control the camera lacks, and one the driver has no V4L2 control for (roll).
    EXPECT_FALSE(control_->setSharpness(3));
    EXPECT_FALSE(control_->setRoll(3));
    EXPECT_EQ(cam_.openDescriptors(), 0u);

    // No camera: nothing is sent.
    UVCCameraControl none(nullptr);
    EXPECT_FALSE(none.hasInterface());
    EXPECT_EQ(none.unitID(1), 1);
    EXPECT_FALSE(none.setBrightness(1));
    none.getBrightness(&v);
    EXPECT_EQ(v, 0);
    uint8_t data[2] = {1, 2};
    EXPECT_FALSE(none.setXuData(data, 2, 2, 4));
    EXPECT_FALSE(none.getXuData(data, 2, 2, 4));
}

TEST(UVCCameraControlXu, RequestsAddressTheUnitIdAsGiven) {
    UvcSimCamera cam;
    cam.addXuControl(4, 2, 2);
    cam.addXuControl(3, 10, 6);
    // Unit 4 is not in the unit map: extension-unit requests take the id unchanged.
    auto control = makeControl(cam, UvcSimCamera::videoControlDescriptors(1, 2, {3, 4}));
    ASSERT_EQ(cam.openDescriptors(), 1u); // opened at creation
    uint8_t address[2] = {0x07, 0x30};
    EXPECT_TRUE(control->setXuData(address, 2, 2, 4));
    EXPECT_EQ(cam.openDescriptors(), 0u); // closed after the request
    uint8_t gains[6] = {};
    cam.xuControl(3, 10).cur = {1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(control->getXuData(gains, 6, 10, 3));
    ASSERT_EQ(cam.queries.size(), 2u);
    EXPECT_EQ(cam.queries[0].unit, 4);
    EXPECT_EQ(cam.queries[0].selector, 2);
    EXPECT_EQ(cam.queries[0].query, UVCCameraControl::SET_CUR);
    EXPECT_EQ(cam.queries[0].data, (std::vector<uint8_t>{0x07, 0x30}));
    EXPECT_EQ(cam.queries[1].query, UVCCameraControl::GET_CUR);
    EXPECT_EQ(std::vector<uint8_t>(gains, gains + 6), cam.xuControl(3, 10).cur);
    // A length the control does not have fails, as does an unknown selector.
    EXPECT_FALSE(control->getXuData(gains, 4, 10, 3));
    EXPECT_FALSE(control->getXuData(gains, 6, 11, 3));
    EXPECT_FALSE(control->getXuData(nullptr, 6, 10, 3));
    EXPECT_FALSE(control->getXuData(gains, 0, 10, 3));
}

} // namespace
