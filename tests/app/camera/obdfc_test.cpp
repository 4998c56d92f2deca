// Dead-pixel correction: the collection protocol through the camera, the marking rule, the correction
// of frames with padded rows, and the sums, list and luminance limits.
#include "camtestsupport.h"

#include "camera/obdfc.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

class DfcCamera : public ObCamera {
public:
    using ObCamera::m_header;
};

// A frame as the camera delivers it: 3 bytes per pixel, rows padded to 4 bytes, every byte `v`.
std::vector<unsigned char> frame(long w, long h, unsigned char v) {
    return std::vector<unsigned char>(ObDfc::rowPitch(w) * static_cast<std::size_t>(h), v);
}

unsigned char* px(std::vector<unsigned char>& f, long w, long x, long y) {
    return &f[ObDfc::rowPitch(w) * static_cast<std::size_t>(y) + static_cast<std::size_t>(x) * 3];
}

// Collects one frame into the corrector: the frame becomes its dark frame.
void collectOne(ObDfc& dfc, long w, long h, const std::vector<unsigned char>& dark) {
    ASSERT_FALSE(dfc.initDfc(w, h, 1, nullptr, nullptr));
    ASSERT_FALSE(dfc.dfcRender(dark.data()));
    ASSERT_TRUE(dfc.isDfcReady());
}

QList<QList<QVariant>> steps(const QSignalSpy& spy) {
    return QList<QList<QVariant>>(spy.begin(), spy.end());
}

TEST(ObDfc, CollectionReportsProgressThenCompletes) {
    DfcCamera cam;
    cam.m_header.biWidth = 6;
    cam.m_header.biHeight = 4;
    QSignalSpy spy(&cam, qOverload<int, int>(&ObCamera::dfcCaptureCallback));
    EXPECT_FALSE(cam.initDfc(10));
    const auto f = frame(6, 4, 4);
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(cam.dfc()->dfcRender(f.data())) << "consumed by the collection";
    QList<QList<QVariant>> want;
    for (int i = 1; i < 10; ++i) want.append({i, 10});
    want.append({0, 0});
    EXPECT_EQ(steps(spy), want);
    EXPECT_TRUE(cam.dfc()->isDfcReady());
    EXPECT_EQ(cam.dfc()->darkFrame(), std::vector<unsigned char>(6 * 4 * 3, 4));
    EXPECT_TRUE(cam.dfc()->dfcRender(f.data())) << "no longer collecting: the caller corrects";
}

TEST(ObDfc, APressDuringCollectionFinishesWithTheFramesSoFar) {
    DfcCamera cam;
    cam.m_header.biWidth = 4;
    cam.m_header.biHeight = 3;
    QSignalSpy spy(&cam, qOverload<int, int>(&ObCamera::dfcCaptureCallback));
    ASSERT_FALSE(cam.initDfc(10));
    for (unsigned char v : {2, 4, 9}) cam.dfc()->dfcRender(frame(4, 3, v).data());
    EXPECT_TRUE(cam.initDfc(10));
    EXPECT_EQ(spy.last(), (QList<QVariant>{0, 0}));
    EXPECT_EQ(cam.dfc()->darkFrame(), std::vector<unsigned char>(4 * 3 * 3, 5)); // (2 + 4 + 9) / 3

    // Pressed twice before any frame: the next frame alone completes the dark frame.
    ASSERT_FALSE(cam.initDfc(10));
    EXPECT_TRUE(cam.initDfc(10));
    EXPECT_FALSE(cam.dfc()->dfcRender(frame(4, 3, 7).data()));
    EXPECT_EQ(cam.dfc()->darkFrame(), std::vector<unsigned char>(4 * 3 * 3, 7));
    EXPECT_TRUE(cam.dfc()->dfcRender(frame(4, 3, 7).data()));
}

TEST(ObDfc, NoSizeStartsNothing) {
    ObDfc dfc;
    EXPECT_TRUE(dfc.initDfc(0, 10, 5, nullptr, nullptr));
    EXPECT_FALSE(dfc.isCollecting());
    EXPECT_TRUE(dfc.dfcRender(frame(1, 1, 0).data()));
}

// Luminance of a pixel (0, g, 0) is trunc(0.587 g): 11 -> 6, 36 -> 21, 38 -> 22, 52 -> 30. A 100 x 100
// frame of luminance 6 with one brighter pixel has the mean 5 (the inner sum over all 10000 pixels).
TEST(ObDfc, MarksPixelsAboveMeanPlus16) {
    struct Case {
        unsigned char green;
        bool marked;
    };
    for (const Case c : {Case{52, true}, Case{38, true}, Case{36, false}}) {
        SCOPED_TRACE(int(c.green));
        std::vector<unsigned char> dark = frame(100, 100, 0);
        for (long y = 0; y < 100; ++y)
            for (long x = 0; x < 100; ++x) px(dark, 100, x, y)[1] = 11;
        px(dark, 100, 40, 60)[1] = c.green;
        ObDfc dfc;
        collectOne(dfc, 100, 100, dark);
        const std::vector<std::pair<long long, long long>> want =
            c.marked ? std::vector<std::pair<long long, long long>>{{40, 60}}
                     : std::vector<std::pair<long long, long long>>{};
        EXPECT_EQ(dfc.deadPixels(), want);
    }
}

TEST(ObDfc, NothingMarkedWhenNotDarkOrTooSmall) {
    struct Case {
        long w, h;
        unsigned char level;
    };
    // A bright frame (mean above 64) and frames with fewer than 3 rows or columns: subtraction only.
    for (const Case c : {Case{10, 10, 120}, Case{10, 2, 0}, Case{2, 10, 0}}) {
        std::vector<unsigned char> dark = frame(c.w, c.h, c.level);
        px(dark, c.w, 1, 1)[1] = 255;
        ObDfc dfc;
        collectOne(dfc, c.w, c.h, dark);
        EXPECT_TRUE(dfc.deadPixels().empty()) << c.w << "x" << c.h;
    }
}

// 5 x 3 pixels: 15 bytes of pixels and one byte of padding a row. The dark frame is 3 everywhere and
// 200 at (2, 1), which is marked; the live frame's padding stays as it is.
TEST(ObDfc, CorrectsFramesWithPaddedRows) {
    std::vector<unsigned char> dark = frame(5, 3, 3);
    for (int c = 0; c < 3; ++c) px(dark, 5, 2, 1)[c] = 200;
    ObDfc dfc;
    collectOne(dfc, 5, 3, dark);
    ASSERT_EQ(dfc.deadPixels(), (std::vector<std::pair<long long, long long>>{{2, 1}}));

    std::vector<unsigned char> live = frame(5, 3, 10);
    for (long y = 0; y < 3; ++y) live[ObDfc::rowPitch(5) * y + 15] = 0xEE; // padding
    px(live, 5, 0, 0)[0] = 1;                                              // below the dark level
    px(live, 5, 2, 0)[0] = 43;                                             // neighbours of (2, 1)
    px(live, 5, 1, 1)[0] = 23;
    const std::vector<unsigned char> before = live;
    dfc.dfc(live.data());
    EXPECT_EQ(live, before) << "correction off";

    dfc.enableDfc(true);
    dfc.dfc(live.data());
    EXPECT_EQ(px(live, 5, 0, 0)[0], 0) << "saturates at 0";
    EXPECT_EQ(px(live, 5, 4, 2)[2], 7);
    // (2, 1): (above 40 + below 7 + left 20 + right 7) / 4 = 18 in byte 0; 7 in the others.
    EXPECT_EQ(px(live, 5, 2, 1)[0], 18);
    EXPECT_EQ(px(live, 5, 2, 1)[1], 7);
    for (long y = 0; y < 3; ++y) EXPECT_EQ(live[ObDfc::rowPitch(5) * y + 15], 0xEE);
}

TEST(ObDfc, MoreThan257FramesOf255AverageTo255) {
    ObDfc dfc;
    ASSERT_FALSE(dfc.initDfc(4, 4, 300, nullptr, nullptr));
    const auto f = frame(4, 4, 255);
    for (int i = 0; i < 300; ++i) dfc.dfcRender(f.data());
    ASSERT_TRUE(dfc.isDfcReady());
    EXPECT_EQ(dfc.darkFrame(), std::vector<unsigned char>(4 * 4 * 3, 255));
}

// Through the camera (marking when the sums finish and again when the copy is installed), twice in a
// row: the list holds the current dark frame's pixels once each.
TEST(ObDfc, ListHoldsTheCurrentDarkFrameOnly) {
    DfcCamera cam;
    cam.m_header.biWidth = 8;
    cam.m_header.biHeight = 8;
    for (long hot : {2, 5}) {
        auto dark = frame(8, 8, 1);
        px(dark, 8, hot, hot)[1] = 200;
        ASSERT_FALSE(cam.initDfc(1));
        cam.dfc()->dfcRender(dark.data());
        const auto& list = cam.dfc()->deadPixels();
        EXPECT_EQ(list, (std::vector<std::pair<long long, long long>>{{hot, hot}}));
    }
}

// 5000 x 4000 pixels of luminance 254: the inner sum (about 5.1e9) does not fit 32 bits, and wrapped it
// would give a mean of about 40 and mark every pixel.
TEST(ObDfc, BrightLargeFrameMarksNothing) {
    constexpr long w = 5000, h = 4000;
    ObDfc dfc;
    ASSERT_FALSE(dfc.initDfc(w, h, 1, nullptr, nullptr));
    dfc.setDfcData(std::vector<unsigned char>(static_cast<std::size_t>(w * h * 3), 255));
    EXPECT_TRUE(dfc.deadPixels().empty());
}

} // namespace
