// The 16-bit-register CCmos models RVD01, RVD02 and RVE02: their register math as tables of worked
// examples (exposure rows and line doubling, gain codes, line-length tables, temperature), and, opened by
// their rows' factories on the simulated bus (umockdev-wrapper), what reaches the camera: the channel
// gains, the product-id variants of RVD02, RVE02's split of sensor and FPGA requests, the chip probes.
#include "models/rvd01.h"
#include "models/rvd02.h"
#include "models/rve02.h"
#include "sim/usb/ccmosfirmware.h"
#include "tests/sdk/models/unitfixture.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <chrono>

namespace zecam {
namespace {

using test::Writes;

// Checks the arithmetic and the camera traffic of three sensor models, RVD01, RVD02 and RVE02. The
// first tests call static functions with worked numbers and need no camera. The later ones open a
// model on a simulated bus and compare the logged writes, request 0x0B and request 0x0D apart,
// with the values those functions give. Several steps share one opened device, so speed,
// resolution index and line length carry over from one step to the next within a test. Two tests
// end with a sensor that gives the wrong id, and these wait in real time until the start gives up.
TEST(RvdModels, ExposureRows) {
    struct Case {
        const char* what;
        uint32_t rows, want;
    } const cases[] = {
        {"RVD01 1 s at level 0: (50e6 - 1010) / 14880", CRVD01::RowsFor(1000000, 0, 14880), 3360},
        {"RVD01 level 3 clocks 80 per us", CRVD01::RowsFor(1000000, 3, 14880), 5376},
        // Shorter than the 1010-clock offset: no rows, not a count wrapped through 32 bits.
        {"RVD01 10 us", CRVD01::RowsFor(10, 0, 14880), 0},
        {"RVD01 20.2 us is the offset itself", CRVD01::RowsFor(20, 0, 14880), 0},
        {"RVD02 first ids, 95.83 clocks per us", CRVD02::RowsFor(100000, false, 4500), 2129},
        {"RVD02 second ids, 99", CRVD02::RowsFor(100000, true, 4500), 2199},
        {"RVD02 shorter than the offset", CRVD02::RowsFor(10, false, 4500), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.rows, c.want) << c.what;
    // 20 s at 80 clocks per us gives 107526 rows, too many for a 16-bit register. Halving the rows
    // to 53763 and doubling the line to 29760 keeps the same exposure time.
    const ExposureLines doubled = FitExposureRows(CRVD01::RowsFor(20000000, 3, 14880), 14880);
    EXPECT_EQ(doubled.rows, 53763u);
    EXPECT_EQ(doubled.lineLength, 29760u);
    struct Clock {
        bool wide, usb2;
        uint16_t fpga;
        double want;
    } const clocks[] = {{true, false, 0x0502, 267},
                        {false, false, 0x0502, 534},
                        {true, true, 0x0502, 133.5},
                        {true, true, 0x0500, 66.75}};
    // Exact comparison works because the clocks are halves and quarters, which a double holds
    // without rounding. USB 2 halves 267 to 133.5, and version 0x0500 halves that again to 66.75.
    for (const Clock& c : clocks) EXPECT_EQ(CRVE02::ExposureClock(c.wide, c.usb2, c.fpga), c.want);
}

// A code is a prefix for the range plus a value cut to fit below 128. RVD01 sends 105 as it is,
// 165 as 165 / 2 = 82, 500 as 500 / 4 and 1000 as 1000 / 8, both 125. RVD02 has a divide-by-three
// step, 300 / 3 = 100, and past 507 gives a bare 127 without prefix. RVE02 first turns the gain
// into v = 1.1 x gain + 30, so 200 gives 250, and 2x binning halves that to 125.
TEST(RvdModels, GainCodes) {
    struct Case {
        const char* what;
        uint32_t code, want;
    } const cases[] = {
        {"RVD01 green at gain 100 (v = 105)", CRVD01::GainCode(105), 0x1069},
        {"RVD01 blue (v = 120)", CRVD01::GainCode(120), 0x1078},
        {"RVD01 red (v = 165)", CRVD01::GainCode(165), 0x10D2},
        {"RVD01 v = 500", CRVD01::GainCode(500), 0x1180 + 125},
        {"RVD01 v = 1000", CRVD01::GainCode(1000), 0x1980 + 125},
        {"RVD02 v = 165", CRVD02::GainCode(165), 0x2000 + 82},
        {"RVD02 v = 300", CRVD02::GainCode(300), 0x3000 + 100},
        {"RVD02 v = 500", CRVD02::GainCode(500), 0x4000 | 125},
        {"RVD02 past 507", CRVD02::GainCode(600), 127},
        {"RVE02 gain 100: v = 140", CRVE02::GainValue(100, 0), 0x2C89},
        {"RVE02 gain 200: v = 250", CRVE02::GainValue(200, 0), 0x280A},
        {"RVE02 gain 300: v = 360", CRVE02::GainValue(300, 0), 0x260E},
        {"RVE02 gain 400: v = 470", CRVE02::GainValue(400, 0), 0x25FA},
        {"RVE02 gain 200 binned: v = 125", CRVE02::GainValue(200, 1), 0x2809},
    };
    for (const auto& c : cases) EXPECT_EQ(c.code, c.want) << c.what;
}

// USB 2 stretches the line by a factor that depends on the mode: RVE02 at 4x goes from 12800 to
// 12800 x 1.4 = 17920, while the x 5.8 of the full frame would pass 30000 and is held there. A
// level past the table falls back to a fixed length instead of failing.
TEST(RvdModels, LineLengthTables) {
    struct Case {
        const char* what;
        uint32_t length, want;
    } const cases[] = {
        {"RVD02 level 2, 4x skip, second id", CRVD02::LineLengthFor(2, 2, true, true, false), 1800},
        {"RVD02 level 2, 4x skip, first id", CRVD02::LineLengthFor(2, 2, true, false, false), 1950},
        {"RVD02 level 3, 4x bin, second id", CRVD02::LineLengthFor(3, 2, false, true, false), 2400},
        {"RVD02 level 0, full, USB 2", CRVD02::LineLengthFor(0, 0, false, false, true), 15000},
        {"RVD02 level 1, 4x bin, USB 2", CRVD02::LineLengthFor(1, 2, false, false, true), 7800},
        {"RVD02 levels past 3", CRVD02::LineLengthFor(4, 0, false, false, false), 4500},
        {"RVD01 2x skip, USB 3", CRVD01::BinSkipLineLength(1, true, false), 2040},
        {"RVD01 4x bin, USB 3", CRVD01::BinSkipLineLength(2, false, false), 1700},
        {"RVD01 full, USB 2", CRVD01::BinSkipLineLength(0, false, true), 8000},
        {"RVE02 level 0, full", CRVE02::LineLengthFor(0, 0, false, false, 0x0502, true), 19200},
        {"RVE02 level 3, full, high bit depth", CRVE02::LineLengthFor(3, 0, true, false, 0x0502, true), 7000},
        {"RVE02 level 1, full, USB 2: x 5.8 capped", CRVE02::LineLengthFor(1, 0, false, true, 0x0502, true),
         30000},
        {"RVE02 level 0, 4x, USB 2: x 1.4", CRVE02::LineLengthFor(0, 2, false, true, 0x0502, true), 17920},
        {"RVE02 levels past 3", CRVE02::LineLengthFor(7, 1, false, false, 0x0502, true), 9000},
        {"RVE02 narrow clock doubles", CRVE02::LineLengthFor(2, 1, false, false, 0x0502, false), 10400},
    };
    for (const auto& c : cases) EXPECT_EQ(c.length, c.want) << c.what;
    struct Temperature {
        uint16_t raw;
        int16_t want;
    } const temperatures[] = {{370, 310}, {331, -7}, {0, -2707}};
    // 370 and 331 are 39 counts and 317 units apart, about 8.1 per count, with zero just above
    // 331. A raw 0 is not clamped and comes out as -2707.
    for (const Temperature& t : temperatures) EXPECT_EQ(CRVE02::TemperatureOf(t.raw), t.want) << t.raw;
    // The low nine bits are n x 65 with n = 1, 3 and 7, which gives 0x41, 0xC3 and 0x1C7.
    // Multiplying by 65 puts n in twice, six bits apart; the RVD01 start below uses 3 x 65 in the
    // same way.
    EXPECT_EQ(CRVE02::ReadMode(0, false), 0x4041);
    EXPECT_EQ(CRVE02::ReadMode(1, true), 0x60C3);
    EXPECT_EQ(CRVE02::ReadMode(2, false), 0x69C7);
}

// ---- On the simulated bus ----

class RvdUnit : public test::UnitFixture<sim::CCmosFirmware> {
protected:
    template <class C>
    C* open(const char* code, uint16_t pid, uint16_t fpgaVersion = 0) {
        return openWith<C>(code, pid, [&](sim::CCmosFirmware& cam) {
            // Version 0 means the simulated camera keeps its own, which the RVE02 test then reads
            // as 0x0502.
            if (fpgaVersion) cam.setFpgaReg(0xFEFF, fpgaVersion);
        });
    }
};

TEST_F(RvdUnit, Rvd01GainsExposureAndStart) {
    CRVD01* c = open<CRVD01>("RVD01", 0x3010);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(opened, ZECAM_S_OK);
    EXPECT_EQ(c->curve8, CRVD01::kCurve.data()) << "the factory hands its tone curve over";
    EXPECT_EQ(c->bSetExpoGain(100), ZECAM_S_OK);
    // The gain writes sit between 0x0104 = 0x0100 and 0x0104 = 0. Green goes to both 0x3056 and
    // 0x305C, with blue and red between them, using the codes worked out for v = 105, 120 and 165
    // above.
    EXPECT_EQ(writes(0x0B), (Writes{{0x0104, 0x0100},
                                    {0x3056, 0x1069},
                                    {0x3058, 0x1078},
                                    {0x305A, 0x10D2},
                                    {0x305C, 0x1069},
                                    {0x0104, 0}}));

    // A 10 us exposure is the shortest one: no rows, and the line length stays.
    c->speed = 0;
    camera->clearRequests();
    EXPECT_EQ(c->bSetExpoTime(10), ZECAM_S_OK);
    // Zero rows are still written, so the exposure before does not stay in force.
    EXPECT_EQ(writes(0x0B), (Writes{{0x3012, 0}}));
    EXPECT_EQ(c->GetLineLength(), 14880u);
    // A long one doubles the line length and writes it before the rows.
    c->speed = 3;
    camera->clearRequests();
    EXPECT_EQ(c->bSetExpoTime(20000000), ZECAM_S_OK);
    // These are the doubled values from the rows test. Line length and rows only make 20 s as a
    // pair.
    EXPECT_EQ(writes(0x0B), (Writes{{0x300C, 29760}, {0x3012, 53763}}));

    c->speed = 0;
    c->skip = 1;
    static_cast<PlBase*>(c)->resolutionIndex = 1;
    camera->clearRequests();
    ASSERT_EQ(device->startSensor(), ZECAM_S_OK);
    const Writes s = writes(0x0B);
    // Keeps front() off an empty list.
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.front(), (Writes::value_type{0x0103, 0x0100}));
    EXPECT_TRUE(HasRun(s, {{0x0100, 0},
                           {0x0104, 0x0100},
                           {0x0300, 4},
                           {0x0302, 1},
                           {0x0308, 8},
                           {0x030A, 1},
                           {0x0304, 4},
                           {0x0306, 0x40},
                           {0x0104, 0}}));
    EXPECT_TRUE(HasRun(s, {{0x31AE, 0x0301}, {0x301A, 0x0010}, {0x3064, 0x0805}, {0x301E, 0x00A8}}));
    // The 2x skipped window: read mode 3 x 65 + 0x200, and its line length.
    EXPECT_TRUE(HasRun(s, {{0x034C, 1792},
                           {0x034E, 1372},
                           {0x3040, 3 * 65 + 0x200},
                           {0x300A, 1600},
                           {0x3170, 0x71},
                           {0x0104, 0},
                           {0x300C, 2040},
                           {0x301A, 0x50DC}}));
    EXPECT_EQ(c->ExtraFrameBytes(), 1u) << "revision 0x0100 is above 2";
    EXPECT_EQ(camera->frameFormat().width, 1792u);

    camera->clearRequests();
    device->stopSensor();
    EXPECT_EQ(camera->requests(0x01).size(), 1u) << "legacy stop";
    EXPECT_EQ(writes(0x0B), (Writes{{0x0103, 0x0100}}));
}

// Two things are decided separately. The product id alone picks the column start, the column word
// and the wider window. The extra FPGA window and the 52 extra bytes also need a version from
// 0x0500 to 0x0FFF. The first row has version 0x0500 but the first id, so it gets neither.
TEST_F(RvdUnit, Rvd02VariantsFollowProductIdAndFpga) {
    struct Case {
        uint16_t pid, fpga;
        bool second, variant;
        uint16_t xStart;
    } const cases[] = {
        {0x3014, 0x0500, false, false, 0x120}, // the first id reads no FPGA version
        {0x3B14, 0x0400, true, false, 0x11E},  // second id, FPGA below the range
        {0x3B14, 0x0500, true, true, 0x11E},
        {0x4B14, 0x0FFF, true, true, 0x11E},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.pid << " " << k.fpga);
        CRVD02* c = open<CRVD02>("RVD02", k.pid, k.fpga);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(opened, ZECAM_S_OK);
        EXPECT_EQ(c->IsSecondPid(), k.second);
        EXPECT_EQ(c->SecondVariant(), k.variant);
        uint16_t v = 0;
        // The version is reported only by the variant that uses it; for the others the call is not
        // implemented, even when the register holds a value.
        EXPECT_EQ(c->GetFpgaVersion(&v), k.variant ? ZECAM_S_OK : ZECAM_E_NOTIMPL);
        if (k.variant) {
            EXPECT_EQ(v, k.fpga);
        }
        EXPECT_EQ(c->ExtraFrameBytes(), k.variant ? 52u : 0u);
        static_cast<PlBase*>(c)->resolutionIndex = 2;
        camera->clearRequests();
        c->WriteWindow();
        const Writes f = writes(0x0D);
        // Comparing with the flag checks both ways: the run must be there for the variant and must
        // not appear whole for the rest.
        EXPECT_EQ(HasRun(f, {{0x2000, 2}, {0xA200, 257}, {0xA400, 822}, {0xA600, 1}, {0xA800, 0}}),
                  k.variant);
        EXPECT_EQ(HasRun(f, {{0x0000, 255}}), k.second) << "the second ids' column word";
        // The first id spans 288 to 4377; the second ids start two columns earlier and end two
        // later, 286 to 4379.
        EXPECT_TRUE(HasRun(writes(0x0B),
                           {{0x0344, k.xStart}, {0x0348, uint16_t(k.xStart + 4089 + (k.second ? 4 : 0))}}));
        // Each case starts on a new bus, so the next id opens with no device or request log left
        // from this one.
        freshBus();
    }
}

TEST_F(RvdUnit, Rvd02StartsOnItsChipByteAndGains) {
    CRVD02* c = open<CRVD02>("RVD02", 0x3014);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(opened, ZECAM_S_OK);
    EXPECT_EQ(c->bSetExpoGain(100), ZECAM_S_OK);
    EXPECT_EQ(camera->reg(0x3058), 0x1078);
    // Red at v = 165 uses RVD02's own prefix 0x2000, where RVD01 would send 0x10D2; blue at 120
    // has the same code in both models.
    EXPECT_EQ(camera->reg(0x305A), 0x2000 + 82);
    ASSERT_EQ(device->startSensor(), ZECAM_S_OK);
    EXPECT_TRUE(HasRun(writes(0x0B),
                       {{0x0300, 4}, {0x0302, 1}, {0x0308, 8}, {0x030A, 1}, {0x0304, 6}, {0x0306, 0x73}}));
    EXPECT_EQ(camera->reg(0x301A), 0x10DE);
    EXPECT_EQ(camera->frameFormat().width, 4096u);

    // A sensor that never answers its id: the start gives up after 3 s.
    camera->setProbeId(0x1100);
    const auto begin = std::chrono::steady_clock::now();
    // The result is the HRESULT form of Win32 error 31, a device that does not work. This step
    // takes about three real seconds.
    EXPECT_EQ(device->startSensor(), static_cast<HRESULT>(0x8007001F));
    // The probe's clock counts whole milliseconds.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(2999));
}

TEST_F(RvdUnit, Rve02SplitsSensorAndFpgaRequests) {
    CRVE02* c = open<CRVE02>("RVE02", 0x1142);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(opened, ZECAM_S_OK);
    uint16_t v = 0;
    EXPECT_EQ(c->GetFpgaVersion(&v), ZECAM_S_OK);
    EXPECT_EQ(v, 0x0502);
    EXPECT_EQ(c->bSetExpoGain(100), ZECAM_S_OK);
    // RVE02 uses the two requests the other way round from RVD02, which sends sensor registers on
    // 0x0B and its FPGA window on 0x0D.
    EXPECT_EQ(writes(0x0D), (Writes{{0x0104, 0x0100}, {0x305E, 0x2C89}, {0x0104, 0}})) << "sensor on 0x0D";
    EXPECT_TRUE(writes(0x0B).empty());

    // The window: sensor registers on 0x0D, the FPGA's output window on 0x0B.
    static_cast<PlBase*>(c)->resolutionIndex = 1;
    camera->clearRequests();
    c->WriteWindow(640, 480, 100, 50);
    // At resolution index 1 sensor positions are twice the window's: 100 and 50 become 200 and
    // 100. The output is made slightly larger, 640 + 4 by 480 + 8, and each end is start + 2 x
    // output - 3, so 200 + 1288 - 3 = 1485.
    EXPECT_TRUE(HasRun(writes(0x0D), {{0x0104, 0x0100},
                                      {0x0344, 200},
                                      {0x0348, 1485},
                                      {0x0346, 100},
                                      {0x034A, 1073},
                                      {0x034C, 644},
                                      {0x034E, 488}}));
    // The FPGA takes the width in units of four pixels, 640 / 4 = 160, and cuts the sensor's 644 x
    // 488 back to 640 x 480.
    EXPECT_TRUE(HasRun(writes(0x0B), {{0xA200, 160}, {0xA400, 480}, {0xA600, 0}, {0xA800, 2}}));
    EXPECT_EQ(camera->frameFormat().width, 640u);
    EXPECT_EQ(c->m_windowHeight, 480);

    CamRect small{10, 10, 20, 20};
    EXPECT_EQ(c->bAdjustRoi(small), ZECAM_S_OK);
    // A 10 x 10 request grows to the smallest window allowed at this resolution index, 360 x 320.
    EXPECT_EQ(small.right - small.left, 360);
    EXPECT_EQ(small.bottom - small.top, 320);

    camera->setFpgaReg(0x30B2, 370);
    int16_t t = 0;
    EXPECT_EQ(c->bGetTemperature(&t), ZECAM_S_OK);
    EXPECT_EQ(t, 310);
    EXPECT_EQ(camera->fpgaReg(0x30B4), 17);
    EXPECT_EQ(c->bSetBlackLevel(5), ZECAM_S_OK);
    // The level is scaled by 16 before it is written: 5 x 16 = 80.
    EXPECT_EQ(camera->fpgaReg(0x301E), 80);

    // A sensor that never answers its id: the start gives up after 1 s.
    camera->setProbeId(0x1100);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(device->startSensor(), static_cast<HRESULT>(0x8007001F));
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(999));
}

} // namespace
} // namespace zecam
