// The UVC camera implementation over its capture session: the dialect chosen from the id, what the
// support queries do to the camera, the register channel, the exposure range cache, the frame callback
// and the exposure rectangle without sizes.
#include "camera/uvc/obscmosmac.h"
#include "camera/uvc/obscmosoc.h"
#include "uvcsession.h"
#include "uvctestcamera.h"

#include "platform/uvcframeconvert.h"
#include "shell/core/utils.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>

namespace {

TEST(OBSCMOSMAC, DialectAndSupportFromTheId) {
    const struct {
        const char* id;
        int type;
        bool ae, wb;
    } cases[] = {
        {"50010547", 4, true, true}, // contains "0547" too: the first rule wins
        {"0547abcd", 5, true, true}, // also in the type 6 list
        {"0547abce", 5, true, true},   {"0547db01", 6, true, true},   {"0547ab01", 6, true, true},
        {"a547002f", 6, true, true},   {"a5470030", 3, false, false}, {"0bda3036", 3, true, true},
        {"0ac83420", 3, false, false}, {"12345678", 3, false, false},
    };
    UvcSimCamera none; // no such device: the dialect and flags come from the id alone
    for (const auto& c : cases) {
        OBSCMOSMAC m(c.id, none, "/nonexistent");
        EXPECT_EQ(m.camType(), c.type) << c.id;
        EXPECT_EQ(m.isAutoExposureSupport(), c.ae) << c.id;
        EXPECT_EQ(m.isAutoWhiteBalanceSupport(), c.wb) << c.id;
        EXPECT_FALSE(m.hasCapture());
        EXPECT_FALSE(m.startSCMOSCamera());
    }
}

TEST(OBSCMOSMAC, StandardCameraSupportQueriesSwitchAutomaticModesOn) {
    const struct {
        uint16_t pid;
        bool aeAsked;
    } cases[] = {{0x3370, true}, {0x3420, false}}; // 0ac83420 is never asked for automatic exposure
    for (const auto& c : cases) {
        SimUvcDevice dev(0x0AC8, c.pid);
        dev.cam.addFormat(V4L2_PIX_FMT_YUYV, 64, 48);
        char id[9];
        std::snprintf(id, sizeof id, "0ac8%04x", c.pid);
        OBSCMOSMAC m(id, dev.cam, dev.sysfs.root());
        ASSERT_TRUE(m.hasCapture());
        EXPECT_EQ(m.isAutoExposureSupport(), c.aeAsked);
        EXPECT_EQ(dev.writes(V4L2_CID_EXPOSURE_AUTO),
                  c.aeAsked ? std::vector<int32_t>{3} : std::vector<int32_t>{});
        EXPECT_EQ(dev.writes(V4L2_CID_AUTO_WHITE_BALANCE), std::vector<int32_t>{1});
        EXPECT_TRUE(m.isAutoWhiteBalanceSupport());
        EXPECT_FALSE(m.isSupportFlip(FLIP_VERTICAL)) << "a standard camera flips in software";
    }
}

TEST(OBSCMOSMAC, TypeFourAndFiveRegisterWritesGoThroughGammaAndHue) {
    const struct {
        uint16_t vid, pid;
        std::function<void(OBSCMOSMAC&)> op;
        std::vector<int32_t> gamma, hue; // register numbers, values
    } cases[] = {
        {0x5001, 0x0547, [](OBSCMOSMAC& m) { m.setFlipMode(FLIP_VERTICAL, 5); }, {4}, {5}},
        {0x5001, 0x0547, [](OBSCMOSMAC& m) { m.setGain(40); }, {14}, {40}},
        {0x5001,
         0x0547,
         [](OBSCMOSMAC& m) { m.setROI(QRectF(10, 20, 30, 40)); },
         {113, 114, 115, 116},
         {10, 40, 20, 60}},
        // type 5 reaches register 6 of this channel for the power frequency, values unchanged
        {0x0547, 0xABCD, [](OBSCMOSMAC& m) { m.setPowerFrequency(ePower(1)); }, {6}, {1}},
    };
    for (const auto& c : cases) {
        SimUvcDevice dev(c.vid, c.pid);
        dev.cam.addFormat(V4L2_PIX_FMT_YUYV, 64, 48);
        char id[9];
        std::snprintf(id, sizeof id, "%04x%04x", c.vid, c.pid);
        OBSCMOSMAC m(id, dev.cam, dev.sysfs.root());
        ASSERT_TRUE(m.hasCapture());
        dev.cam.v4l2Writes.clear();
        c.op(m);
        EXPECT_EQ(dev.writes(V4L2_CID_GAMMA), c.gamma) << id;
        EXPECT_EQ(dev.writes(V4L2_CID_HUE), c.hue) << id;
    }
}

TEST(OBSCMOSMAC, ExposureRangeIsAskedOnceAndGivenInMicroseconds) {
    SimUvcDevice dev(0x0AC8, 0x3370);
    dev.cam.addFormat(V4L2_PIX_FMT_MJPEG, 64, 48);
    dev.cam.addFormat(V4L2_PIX_FMT_MJPEG, 32, 24);
    OBSCMOSMAC m("0ac83370", dev.cam, dev.sysfs.root());
    long mn = 0, mx = 0, df = 0;
    m.getDefaultExposureTime(&mn, &mx, &df);
    // Codes are base-2 logarithms of the driver's values: 1 -> 0, 10000 -> 13, 156 -> 7.
    long want[3] = {0, 13, 7};
    for (long& w : want) powExpTime(&w);
    EXPECT_EQ(mn, want[0]);
    EXPECT_EQ(mx, want[1]);
    EXPECT_EQ(df, want[2]);

    // A new range after a resolution change is not read again.
    dev.cam.v4l2Control(V4L2_CID_EXPOSURE_ABSOLUTE).maximum = 100;
    m.setPreviewResolution(1);
    long mn2 = 0, mx2 = 0, df2 = 0;
    m.getDefaultExposureTime(&mn2, &mx2, &df2);
    EXPECT_EQ(mx2, want[1]);
    EXPECT_EQ(m.getResolution(), QSize(32, 24));
    m.stopSCMOSCamera();
}

// The last row becomes a copy of the one above; a one-row frame has none above and stays as it is.
TEST(OBSCMOSMAC, FrameCallbackCopiesTheRowAboveOverTheLast) {
    UvcSimCamera none;
    OBSCMOSMAC m("12345678", none, "/nonexistent");
    QSignalSpy spy(&m, &ObSCMOS::imageCome);
    const int w = 1278;
    const size_t row = rgbRowBytes(w);
    ASSERT_EQ(row, 3836u);
    std::vector<uint8_t> frame(row * 3);
    for (int y = 0; y < 3; ++y) std::memset(&frame[row * y], 0x10 + y, row);
    ObSCMOS::eventCallback(&m, w, 3, frame.data());
    EXPECT_EQ(frame[0], 0x10);
    EXPECT_EQ(frame[row], 0x11);
    EXPECT_EQ(frame[row * 2], 0x11);
    EXPECT_EQ(frame[row * 3 - 1], 0x11) << "the padding is copied with the row";
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy[0][1].toInt(), w);

    // A one-row frame after a row of other memory: nothing is read from before the frame.
    std::vector<uint8_t> mem(row * 2);
    std::memset(mem.data(), 0xEE, row);
    std::memset(mem.data() + row, 0x22, row);
    ObSCMOS::eventCallback(&m, w, 1, mem.data() + row);
    EXPECT_EQ(mem[row], 0x22);
    EXPECT_EQ(mem[row * 2 - 1], 0x22);
}

// Without a start there are no sizes: the exposure rectangle is neither scaled by zero nor written.
TEST(OBSCMOSMAC, ExposureRectangleWithoutSizesIsRefused) {
    SimUvcDevice dev(0x0AC8, 0x3370);
    addVendorUnits(dev.cam, "KUA01");
    dev.cam.addFormat(V4L2_PIX_FMT_MJPEG, 64, 48);
    OBSCMOSMAC m("0ac83370", dev.cam, dev.sysfs.root());
    ASSERT_TRUE(m.hasModel());
    dev.cam.queries.clear();
    m.setExpROI(QRect(QPoint(0, 0), QPoint(0, 0)));
    EXPECT_EQ(m.getExpROI(), QRect());
    for (const auto& q : dev.cam.queries) EXPECT_NE(q.selector, 8) << "the rectangle was touched";

    // Started, it is scaled to the full sensor: 64 x 48 of a 64 x 48 sensor.
    ASSERT_TRUE(m.startSCMOSCamera());
    m.setExpROI(QRect(QPoint(8, 8), QPoint(40, 24)));
    EXPECT_EQ(m.getExpROI(), QRect(QPoint(8, 8), QPoint(40, 24)));
    m.stopSCMOSCamera();
}

} // namespace

namespace {

TEST(OBSCMOSOC, FormatForASize) {
    constexpr uint32_t M = V4L2_PIX_FMT_MJPEG, Y = V4L2_PIX_FMT_YUYV;
    const std::vector<V4l2Format> formats = {
        {Y, 640, 480, 30}, {M, 640, 480, 15}, {M, 640, 480, 30}, {M, 640, 480, 30},  {Y, 320, 240, 30},
        {Y, 320, 240, 60}, {Y, 160, 120, 5},  {M, 1280, 720, 0}, {Y, 1280, 720, 10},
    };
    const struct {
        uint32_t active;
        QSize size;
        int index;
    } cases[] = {
        {M, {640, 480}, 2},  // the active subtype's highest rate, the first of equal rates
        {Y, {640, 480}, 0},  //
        {M, {320, 240}, 4},  // none of the active subtype, none Motion JPEG: the first of the size
        {Y, {1280, 720}, 8}, // the active subtype's only one, though its rate is low
        {Y, {160, 120}, 6},  //
        {M, {1280, 720}, 7}, // a rate of 0 is never "higher": the Motion JPEG fallback
        {M, {800, 600}, -1}, // no format of the size
    };
    for (const auto& c : cases)
        EXPECT_EQ(OBSCMOSOC::findFormatIndex(formats, c.active, c.size), c.index) << c.size.width();
    EXPECT_TRUE(OBSCMOSOC::dropsFirstFormat("aa47510c"));
    EXPECT_TRUE(OBSCMOSOC::dropsFirstFormat("xaa47510bx"));
    EXPECT_FALSE(OBSCMOSOC::dropsFirstFormat("aa47510a"));
}

// The device's first format is left out for two cameras, and Motion JPEG is made active.
TEST(OBSCMOSOC, FirstFormatDroppedByIdAndMotionJpegActive) {
    for (bool drop : {false, true}) {
        SimUvcDevice dev(0xAA47, drop ? 0x510C : 0x510D);
        dev.cam.addFormat(V4L2_PIX_FMT_YUYV, 640, 480);
        dev.cam.addFormat(V4L2_PIX_FMT_YUYV, 320, 240);
        dev.cam.addFormat(V4L2_PIX_FMT_MJPEG, 320, 240);
        auto oc = OBSCMOSOC::init(drop ? "aa47510c" : "aa47510d", dev.cam, dev.sysfs.root());
        ASSERT_NE(oc, nullptr);
        EXPECT_EQ(oc->getReso(),
                  drop ? QList<QSize>({QSize(320, 240)}) : QList<QSize>({QSize(640, 480), QSize(320, 240)}));
        EXPECT_EQ(oc->getRes(), QSize(320, 240));
        EXPECT_NE(oc->cameraControl(), nullptr);
    }
}

} // namespace
