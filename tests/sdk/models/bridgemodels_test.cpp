// The cameras on the R2630 bridge, RVC02V4 and RVD01V4: their register math as tables of worked examples
// (exposure rows with line doubling or frame shifting, gain words, line lengths, the ROI rule), and, opened
// by their rows' factories on the simulated bus (umockdev-wrapper), the order of the sensor start and the
// bridge and sensor windows that reach the camera.
#include "models/rvc02v4.h"
#include "models/rvd01v4.h"
#include "sim/usb/ccmosfirmware.h"
#include "tests/sdk/models/unitfixture.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace zecam {
namespace {

using test::Writes;

TEST(BridgeModels, Rvc02V4ExposureAndGain) {
    struct Exposure {
        uint32_t us, lineLength, rows;
    } const exposures[] = {
        {1000000, 5880, 32538}, {3000000, 11760, 48807}, {15000000, 47040, 61009}, {0, 5880, 0}};
    for (const Exposure& e : exposures) {
        const ExposureLines got = CRVC02V4::ExposureFor(e.us, 5880);
        EXPECT_EQ(got.rows, e.rows) << e.us;
        EXPECT_EQ(got.lineLength, e.lineLength) << e.us;
    }
    struct Gain {
        uint16_t gain, value;
    } const gains[] = {{100, 0x2000}, {150, 0x2008}, {199, 0x2010}, {200, 0x2010},
                       {201, 0x2010}, {300, 0x3010}, {500, 0x5010}, {50, 0x2000}};
    for (const Gain& g : gains) EXPECT_EQ(CRVC02V4::GainValue(g.gain), g.value) << g.gain;
}

TEST(BridgeModels, Rvd01V4ExposureGainAndSpeed) {
    struct Exposure {
        const char* what;
        uint32_t us;
        bool usb2;
        uint32_t rows, frame, shift;
    } const exposures[] = {
        {"100 us on USB 3 keeps the 8-row minimum", 100, false, 8, 2808, 0},
        {"10 ms on USB 3: 714 rows", 10000, false, 714, 2808, 0},
        {"10 ms on USB 2: clock 168", 10000, true, 285, 2808, 0},
        {"1 s: 71428 rows, frame and rows halve", 1000000, false, 35714, 35725, 1},
    };
    for (const auto& e : exposures) {
        const CRVD01V4::Exposure got = CRVD01V4::ExposureFor(e.us, e.usb2, 5880, 2748);
        EXPECT_EQ(got.rows, e.rows) << e.what;
        EXPECT_EQ(got.frameLength, e.frame) << e.what;
        EXPECT_EQ(got.shift, e.shift) << e.what;
    }
    struct Gain {
        uint16_t gain, word;
    } const gains[] = {{100, 0}, {200, 512}, {400, 768}, {50, 0}, {0, 0}};
    for (const Gain& g : gains) EXPECT_EQ(CRVD01V4::GainWord(g.gain), g.word) << g.gain;
    struct Speed {
        uint16_t level;
        unsigned index;
        uint32_t width;
        bool usb2;
        uint32_t want;
    } const speeds[] = {
        {0, 0, 3664, false, 9 * 3664 + 1440},
        {1, 0, 3664, true, 6 * 3664 + 3600},
        {2, 0, 320, false, 4600},
        {0, 1, 1832, true, 2 * 1832 + 2280},
        {2, 1, 1832, false, 2 * 1832 + 2280},
        {1, 2, 912, false, 4 * 912 + 520},
        {5, 2, 320, true, 3140},
        {0, 2, 100, false, 3000},
    };
    for (const Speed& s : speeds)
        EXPECT_EQ(CRVD01V4::LineLengthFor(s.level, s.index, s.width, s.usb2), s.want)
            << s.level << " " << s.index;
}

// ---- On the simulated bus ----

class BridgeUnit : public test::UnitFixture<sim::CCmosFirmware> {
protected:
    template <class C>
    C* open(const char* code, uint16_t pid) {
        return openWith<C>(code, pid, [](sim::CCmosFirmware&) {});
    }
    // The requests of the camera's log reduced to the request codes of interest, in order.
    std::vector<uint8_t> order(std::initializer_list<uint8_t> codes) const {
        std::vector<uint8_t> out;
        for (const sim::FwRequest& r : camera->requests())
            if (std::find(codes.begin(), codes.end(), r.request) != codes.end() &&
                (out.empty() || out.back() != r.request))
                out.push_back(r.request);
        return out;
    }
};

TEST_F(BridgeUnit, Rvc02V4StartOrderAndMirroredWindow) {
    CRVC02V4* c = open<CRVC02V4>("RVC02V4", 0x1396);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(opened, ZECAM_S_OK);
    ASSERT_EQ(device->startSensor(), ZECAM_S_OK);
    // Format, configure mode, bridge table, chip probe (0x0A), then the sensor (0x0B) and the bridge window.
    EXPECT_EQ(order({0x11, 0x01, 0x51, 0x0A, 0x0B}),
              (std::vector<uint8_t>{0x11, 0x01, 0x51, 0x0A, 0x0B, 0x51, 0x0B}));
    const auto format = camera->requests(0x11);
    ASSERT_EQ(format.size(), 1u);
    EXPECT_EQ(format[0].wValue, 2592);
    EXPECT_EQ(format[0].wIndex, 1944);
    EXPECT_EQ(camera->requests(0x01).front().wValue, 2);
    const Writes s = writes(0x0B);
    EXPECT_TRUE(HasRun(s, {{0x0103, 1},
                           {0x0300, 5},
                           {0x0302, 1},
                           {0x0304, 0x0303},
                           {0x0306, 0x785D},
                           {0x0308, 10},
                           {0x030A, 1},
                           {0x301A, 0x0210}}));
    EXPECT_EQ(s.back(), (Writes::value_type{0x301A, 0x021C}));
    EXPECT_EQ(camera->frameFormat().width, 2592u);
    EXPECT_EQ(camera->frameFormat().height, 1944u);
    EXPECT_EQ(c->GetLineLength(), 2592u + 3288);

    // A window at the right edge in the 2x binned mode: the sensor counts columns from the other side.
    static_cast<PlBase*>(c)->resolutionIndex = 1;
    c->skip = 0;
    camera->clearRequests();
    c->bWriteRoiHw(CamRect{976, 100, 1296, 200});
    EXPECT_TRUE(HasRun(writes(0x0B), {{0x0104, 0x0100},
                                      {0x0344, 4},
                                      {0x0348, 649},
                                      {0x0346, 204},
                                      {0x034A, 409},
                                      {0x034C, 324},
                                      {0x034E, 104},
                                      {0x3040, 0x4000 | 0xC3 | 0x0800},
                                      {0x300A, 174},
                                      {0x0104, 0}}));
    EXPECT_TRUE(HasRun(writes(0x51), {{0x2724, 320 & 0xFF}, {0x2725, 1}, {0x2726, 100}, {0x2727, 0}}));
    EXPECT_EQ(camera->requests(0x01).back().wValue, 3) << "streaming again";
    EXPECT_EQ(camera->frameFormat().width, 320u);
    EXPECT_EQ(c->GetLineLength(), 3000u);

    // Bin or skip only marks the window pending; speed scales the window's line length.
    c->m_roiPending = 0;
    camera->clearRequests();
    EXPECT_EQ(c->bSetBinSkip(1), ZECAM_S_OK);
    EXPECT_EQ(c->m_roiPending, 1);
    EXPECT_TRUE(camera->requests().empty());
    EXPECT_EQ(c->bSetSpeed(1), ZECAM_S_OK);
    EXPECT_EQ(camera->reg(0x300C), 3000 * 28 / 10);
    // The doubled line length stays for shorter exposures until the speed is set again.
    c->m_lineLength = 5880;
    EXPECT_EQ(c->bSetExpoTime(3000000), ZECAM_S_OK);
    EXPECT_EQ(camera->reg(0x300C), 11760);
    EXPECT_EQ(camera->reg(0x3012), 48807);
    EXPECT_EQ(c->bSetExpoTime(1000000), ZECAM_S_OK);
    EXPECT_EQ(camera->reg(0x3012), 16269);

    CamRect small{0, 0, 100, 10};
    static_cast<PlBase*>(c)->resolutionIndex = 0;
    EXPECT_EQ(c->bAdjustRoi(small), ZECAM_S_OK);
    EXPECT_EQ(small.right, 320);
    EXPECT_EQ(small.bottom, 32);

    // A sensor that never answers its id fails the start.
    camera->setProbeId(0x1234);
    EXPECT_EQ(device->startSensor(), static_cast<HRESULT>(0x8007001F));
}

TEST_F(BridgeUnit, Rvd01V4StartsEachResolution) {
    CRVD01V4* c = open<CRVD01V4>("RVD01V4", 0x139B);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(opened, ZECAM_S_OK);
    EXPECT_EQ(c->bSetExpoGain(200), ZECAM_S_OK);
    EXPECT_EQ(writes(0x0B), (Writes{{0x0104, 1}, {0x0204, 2}, {0x0205, 0}, {0x0104, 0}}));
    struct Case {
        unsigned index;
        uint16_t width, height, bin0901, skip0387;
        uint16_t xEnd; // 0x0348/0x0349
    } const cases[] = {
        {0, 3664, 2748, 0x11, 1, 3664 + 200 - 1},
        {1, 1832, 1374, 0x22, 1, 2 * 1832 + 208 - 1},
        {2, 912, 686, 0x42, 3, 4 * 912 + 224 - 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.index);
        static_cast<PlBase*>(c)->resolutionIndex = static_cast<uint8_t>(k.index);
        camera->clearRequests();
        ASSERT_EQ(device->startSensor(), ZECAM_S_OK);
        EXPECT_TRUE(HasRun(writes(0x51), {{0x275A, 3}, {0x276C, 1}, {0x276C, 0}, {0x376C, 1}, {0x376C, 0}}));
        // The chip probe reads sensor registers 0x16 and 0x17.
        const auto probes = camera->requests(0x0A);
        ASSERT_GE(probes.size(), 2u);
        EXPECT_EQ(probes[0].wIndex, 0x16);
        EXPECT_EQ(probes[1].wIndex, 0x17);
        const Writes s = writes(0x0B);
        EXPECT_TRUE(HasRun(s, {{0x0136, 0x18}, {0x0137, 0}}));
        EXPECT_TRUE(HasRun(s, {{0x0900, k.index ? 1 : 0}, {0x0901, k.bin0901}}));
        EXPECT_TRUE(HasRun(s, {{0x0385, k.index ? 1 : 0}, {0x0387, k.skip0387}}));
        EXPECT_TRUE(HasRun(s, {{0x0348, uint16_t(k.xEnd >> 8)}, {0x0349, uint16_t(k.xEnd & 0xFF)}}));
        EXPECT_TRUE(
            HasRun(s, {{0x034C, uint16_t((k.width + 8) >> 8)}, {0x034D, uint16_t((k.width + 8) & 0xFF)}}));
        EXPECT_EQ(s.back(), (Writes::value_type{0x0100, 1}));
        EXPECT_EQ(camera->frameFormat().width, k.width);
        EXPECT_EQ(camera->frameFormat().height, k.height);
        EXPECT_EQ(c->m_windowWidth, k.width);
    }
}

} // namespace
} // namespace zecam
