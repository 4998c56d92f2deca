// The CCmos-family models RVB01, RVB01V2, RVB02 and RVB03: each model's register math as tables of its
// worked examples (line lengths, exposure lines and frame extension, gain codes, ROI rules), and, opened
// by their rows' factories on the simulated bus (umockdev-wrapper), what reaches the camera: exposure
// registers, windows, the FPGA-word reads at open, the family's missing features, start and stop.
#include "device/baseimpl.h"
#include "models/rvb01.h"
#include "models/rvb01v2.h"
#include "models/rvb02.h"
#include "models/rvb03.h"
#include "models/rvc01.h"
#include "models/rvc02.h"
#include "models/table/modeltable.h"
#include "settings/implcfg.h"
#include "sim/usb/ccmosfirmware.h"
#include "sim/usb/simbus.h"
#include "tests/sdk/models/unitfixture.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace zecam {
namespace {

using test::Writes;

// ---- Register math ----

TEST(CmosModels, LineLengthTables) {
    // The calls run while the table is initialised, so a row already holds its computed length and
    // the loop merely compares. Naming the model in the text lets five overloads with different
    // parameters share one table. The RVB03 rows show what u costs at level 2: 12600 - 3 x 1024 =
    // 9528.
    struct Case {
        const char* what;
        uint32_t length, want;
    } const cases[] = {
        {"RVB01 level 0, resolution 0", CRVB01::LineLengthFor(0, 0), 9720},
        {"RVB01 level 1, resolution 1", CRVB01::LineLengthFor(1, 1), 5520},
        {"RVB01 level 5, resolution 2", CRVB01::LineLengthFor(5, 2), 2640},
        {"RVB01 level -1 counts as any other", CRVB01::LineLengthFor(-1, 0), 3480},
        {"RVB01V2 new FPGA level 0, 2x mode", CRVB01V2::LineLengthFor(0, 3, true), 2136},
        {"RVB01V2 new FPGA level 1, resolution 1", CRVB01V2::LineLengthFor(1, 1, true), 2400},
        {"RVB01V2 old FPGA level 0, resolution 1", CRVB01V2::LineLengthFor(0, 1, false), 5440},
        {"RVB01V2 old FPGA level 2, 2x mode", CRVB01V2::LineLengthFor(2, 3, false), 550},
        {"RVB01V2 resolution 4", CRVB01V2::LineLengthFor(0, 4, true), 3480},
        {"RVB02 level 2, full", CRVB02::LineLengthFor(2, 0), 840},
        {"RVB02 level 2, binned", CRVB02::LineLengthFor(2, 1), 200},
        {"RVB02 level 1, full", CRVB02::LineLengthFor(1, 0), 1200},
        {"RVB02 level 0, binned", CRVB02::LineLengthFor(0, 1), 400},
        {"RVB03 level 2, full window", CRVB03::LineLengthFor(2, 0, 0), 12600},
        {"RVB03 level 2, 2048 wide: u = 1024", CRVB03::LineLengthFor(2, 0, 1024), 9528},
        {"RVB03 level 1, reduced mode ignores u", CRVB03::LineLengthFor(1, 1, 500), 3800},
        {"RVB03 level 0, full", CRVB03::LineLengthFor(0, 0, 0), 30000},
    };
    for (const auto& c : cases) EXPECT_EQ(c.length, c.want) << c.what;
}

// The shutter value is the frame length minus the exposure lines: 4500 - 286 = 4214. When too few
// lines would remain, the frame grows to the lines plus a margin, and the shutter equals that
// margin. RVB02 at 200 ms has 5714 lines, so the frame is 5714 + 17 = 5731 and the shutter 17.
// Zero lines count as one, hence 4499 without a line length.
TEST(CmosModels, ExposureLinesAndFrameExtension) {
    // For RVB03 the margin is 8 and a remainder of 7 already extends the frame: 173320 us x 128 /
    // 12600 rounds to 1761 lines, 1768 - 1761 = 7, so the frame becomes 1761 + 8 = 1769. The
    // saturating row would need 0xFFFFFFF0 + 17, which does not fit in 32 bits; the frame stops at
    // 0xFFFFFFFF and the shutter keeps its margin of 17.
    struct Case {
        const char* what;
        CmosExposure e;
        uint32_t frame, shutter;
    } const cases[] = {
        // (t x 24 + H / 2) / H = (240 000 + 420) / 840 = 286 lines under the base 2 x 1944 + 612.
        {"RVB02 10 ms at H 840", CRVB02::ExposureFor(10000, 840, 0, 1944), 4500, 4214},
        {"RVB02 binned base", CRVB02::ExposureFor(10000, 200, 1, 972), 4500, 3300},
        {"RVB02 past the base", CRVB02::ExposureFor(200000, 840, 0, 1944), 5731, 17},
        {"RVB02 no line length", CRVB02::ExposureFor(10000, 0, 0, 1944), 4500, 4499},
        {"RVB03 100 ms: 1016 lines", CRVB03::ExposureFor(100000, 12600, 0), 1768, 752},
        {"RVB03 200 ms: 2032 lines", CRVB03::ExposureFor(200000, 12600, 0), 2040, 8},
        {"RVB03 0 us keeps one line", CRVB03::ExposureFor(0, 12600, 0), 1768, 1767},
        {"RVB03 reduced mode base", CRVB03::ExposureFor(0, 7560, 1), 1650, 1649},
        {"RVB03 threshold 7: 1761 lines extend", CRVB03::ExposureFor(173320, 12600, 0), 1769, 8},
        {"a frame past 32 bits saturates", CmosExposureOf(0xFFFFFFF0, 1000, 10, 17), 0xFFFFFFFF, 17},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.e.frameLength, c.frame) << c.what;
        EXPECT_EQ(c.e.shutter, c.shutter) << c.what;
    }
    // 100000 x 64 / 9720 is 658.4, rounded to 658. These are the lines behind the first RVB01
    // exposure case further down.
    EXPECT_EQ(CmosLinesDouble(100000, 64.0, 9720), 658u);
    EXPECT_EQ(CmosLinesDouble(0xFFFFFFFF, 64.0, 1), 0u); // 2^32 or more counts as none
    // The integer variant keeps the same overflow rule. A product wrapped to 32 bits would give
    // 0xFFFFFF80 lines here, so the 0 shows that the range is checked on the wide result.
    EXPECT_EQ(CmosLinesInteger(0xFFFFFFFF, 128, 1), 0u);
}

// The codes count decibel steps and fractions are dropped. A gain of 200 is 20 log10(2) = 6.02 dB,
// which is 60 steps of 0.1 dB or 20 steps of 0.3 dB. RVB03 starts from 20 log10(2 x 1.42) - 3 =
// 6.066 dB, and its 60.66 steps become 60, not 61. Gains below 100 give code 0 instead of a
// negative one.
TEST(CmosModels, GainCodes) {
    struct Case {
        const char* what;
        uint32_t code, want;
    } const cases[] = {
        {"RVB01 unity", CRVB01::GainCode(100), 0},
        {"RVB01 x2: 0.1 dB steps", CRVB01::GainCode(200), 60},
        {"RVB01 below unity", CRVB01::GainCode(50), 0},
        {"RVB02 x2: 0.3 dB steps", CRVB02::GainCode(200), 20},
        {"RVB03 20 log10(1.42) - 3 = 0.046 dB", CRVB03::GainCode(100), 0},
        {"RVB03 x2", CRVB03::GainCode(200), 60},
    };
    for (const auto& c : cases) EXPECT_EQ(c.code, c.want) << c.what;
}

// Alignment moves edges outward so that the requested area stays inside: with 24 columns, left 64
// drops to 48 and right 704 rises to 720. In resolution 0 the window also ends up vertically
// centred, with the bottom at 1944 minus the top, so 32 gives 1912. An all-zero rectangle becomes
// the full frame there.
TEST(CmosModels, Rvb02RoiRule) {
    struct Case {
        unsigned index;
        CamRect in, out;
    } const cases[] = {
        // The height grows to 372 toward the bottom (472), then the centring sets the bottom to 1944 - 100.
        {0, {0, 100, 600, 300}, {0, 100, 600, 1844}},
        {0, {64, 32, 704, 512}, {48, 32, 720, 1912}}, // 24-column alignment
        {0, {0, 0, 0, 0}, {0, 0, 2592, 1944}},
        {1, {10, 10, 100, 100}, {0, 8, 120, 100}}, // alignment only
    };
    for (const Case& c : cases) {
        // No two rows share both index and top, so the two numbers in the message identify the
        // failing row.
        const CamRect r = CRVB02::AdjustRoiFor(c.in, c.index);
        EXPECT_EQ(r.left, c.out.left) << c.index << " " << c.in.top;
        EXPECT_EQ(r.top, c.out.top) << c.index << " " << c.in.top;
        EXPECT_EQ(r.right, c.out.right) << c.index << " " << c.in.top;
        EXPECT_EQ(r.bottom, c.out.bottom) << c.index << " " << c.in.top;
    }
}

// Rows are the exposure in clock ticks divided by the ticks of one row, with half the divisor
// added for rounding. At RVC01 level 5 the divider is 1: 6470 us x 48 = 310560 ticks, and the
// minimum period of 647 gives 480 rows. Without that minimum the period would be 369 and the
// result 842.
TEST(CmosModels, RvcShutterRows) {
    // The wrapping row comes from 48000000 / 647 = 74188.6, rounded to 74189; its low 16 bits are
    // 8653. A zero row period must return 0 for RVC02, as the division would otherwise have a zero
    // divisor.
    struct Case {
        const char* what;
        uint32_t rows, want;
    } const cases[] = {
        // P = 153 + 2048 + 369 = 2570, x 4 at level 0: (4 800 000 + 5140) / 10 280.
        {"RVC01 full frame, level 0", CRVC01::CalcShutterLines(100000, 0, 0, 153, 2048), 467},
        {"RVC01 level 1 halves the divider", CRVC01::CalcShutterLines(100000, 1, 0, 153, 2048), 934},
        {"RVC01 short row takes the minimum period", CRVC01::CalcShutterLines(6470, 5, 0, 0, 0), 480},
        {"RVC01 3x mode minimum 1947", CRVC01::CalcShutterLines(19470, 3, 2, 0, 0), 480},
        {"RVC01 65536 rows or more keep the low 16 bits", CRVC01::CalcShutterLines(1000000, 5, 0, 0, 0),
         74189 & 0xFFFF},
        // P = 2 x 468 + 2592 = 3528, c = 48: (4 800 000 + 1764) / 3528.
        {"RVC02 full frame, level 6", CRVC02::ShutterRows(100000, 6, 468, 2592), 1361},
        {"RVC02 levels past 6 count as 6", CRVC02::ShutterRows(100000, 9, 468, 2592), 1361},
        {"RVC02 level 0, c = 24", CRVC02::ShutterRows(100000, 0, 468, 2592), 680},
        {"RVC02 no row period", CRVC02::ShutterRows(100000, 0, 0, 0), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.rows, c.want) << c.what;
}

// RVC01 scales the gain to v = 15 x gain and RVC02 green to v = 12 x gain. The lower range yields
// 0x100 + v / 100, the upper one 0x100 + 64 + v / 200. For RVC02 green, 500 gives 6000 / 100 = 60,
// thus 0x13C, and 900 gives 10800 / 200 + 64 = 118, thus 0x176.
TEST(CmosModels, RvcGainsAndRoiAlignment) {
    struct Gain {
        uint16_t gain, rvc01, green, blue, red;
    } const gains[] = {
        {100, 0x10F, 0x10C, 0x110, 0x111}, // RVC02: gb = 141 (v = 1692), gr = 142 (v = 1704)
        {500, 0x165, 0x13C, 0x16A, 0x16A}, // RVC01: v = 7500, 7500 / 200 + 64
        {50, 0x107, 0x10C, 0x108, 0x108},  // RVC02: v = 600 is below 800; gb, gr = 70, 71
        {5, 0x10F, 0x10C, 0x10C, 0x10C},   // RVC01: v = 75 is below 100
        {900, 0x10F, 0x176, 0x10C, 0x10C}, // RVC01 past both ranges, RVC02 green not yet
    };
    // A gain outside both ranges gets the model's default code, not the nearest limit: 0x10F for
    // RVC01 and 0x10C for RVC02. Because blue and red are scaled by about 1.41 and 1.42 before the
    // ranges are applied, they can leave or enter a range at a different gain than green, as the
    // rows for 50 and 900 show.
    for (const Gain& g : gains) {
        EXPECT_EQ(CRVC01::GainValue(g.gain), g.rvc01) << g.gain;
        const CRVC02::Gains v = CRVC02::GainValues(g.gain);
        EXPECT_EQ(v.green, g.green) << g.gain;
        EXPECT_EQ(v.blue, g.blue) << g.gain;
        EXPECT_EQ(v.red, g.red) << g.gain;
    }
    // Left and top round down, right and bottom round up. With 6 columns 7 to 100 becomes 6 to
    // 102, with 8 columns 0 to 104, and rows 3 to 51 become 2 to 52. Unlike the RVB02 rule, an
    // all-zero rectangle is passed through here and is not replaced by the full frame.
    struct Roi {
        const char* what;
        CamRect got, want;
    } const rois[] = {
        {"RVC01 3x mode: 6 columns", CRVC01::AdjustRoiFor({7, 3, 100, 51}, 2), {6, 2, 102, 52}},
        {"RVC01 full mode: rows only", CRVC01::AdjustRoiFor({7, 3, 100, 51}, 0), {7, 2, 100, 52}},
        {"RVC01 all zero stays", CRVC01::AdjustRoiFor({0, 0, 0, 0}, 1), {0, 0, 0, 0}},
        {"RVC02 4x mode: 8 columns", CRVC02::AdjustRoiFor({7, 3, 100, 51}, 2), {0, 2, 104, 52}},
        {"RVC02 2x mode: 4 columns, no minimum", CRVC02::AdjustRoiFor({5, 1, 9, 2}, 1), {4, 0, 12, 2}},
    };
    for (const Roi& r : rois) {
        EXPECT_EQ(r.got.left, r.want.left) << r.what;
        EXPECT_EQ(r.got.top, r.want.top) << r.what;
        EXPECT_EQ(r.got.right, r.want.right) << r.what;
        EXPECT_EQ(r.got.bottom, r.want.bottom) << r.what;
    }
    // The linear tables: monotonic, their measured head, the identity from 250 on.
    for (const auto* t : {&CRVC01::kLinear, &CRVC02::kLinear}) {
        // Equal neighbours pass this check: the tables may be flat in places but must not fall.
        EXPECT_TRUE(std::is_sorted(t->begin(), t->end()));
        for (int i = 250; i < 256; ++i) EXPECT_EQ((*t)[i], i);
    }
    // Index 9 differs between the two models, so a table installed for the wrong one would be
    // noticed here.
    EXPECT_EQ(CRVC01::kLinear[9], 8);
    EXPECT_EQ(CRVC02::kLinear[9], 7);
}

// ---- On the simulated bus ----

class CmosUnit : public test::UnitFixture<sim::CCmosFirmware> {
protected:
    // A camera of a row built through the row's factory; its open's result in opened.
    template <class C>
    C* open(const char* code, uint16_t pid, uint16_t fpgaVersion = 0x0100, uint16_t chipId = 0,
            bool invalidReads = false) {
        // The registers are prepared in the callback because a model may read them while it opens:
        // RVB01V2 fetches its FPGA word then, and setting it after this call returned would be too
        // late.
        return openWith<C>(code, pid, [&](sim::CCmosFirmware& cam) {
            cam.setFpgaReg(0xFEFF, fpgaVersion);
            // A chip id of 0 means that the simulated camera keeps its own value, so tests that
            // don't care about the id need not know it.
            if (chipId) cam.setFpgaReg(0xFFFF, chipId);
            cam.setFpgaReadsInvalid(invalidReads);
        });
    }
    // The frame length is split over two FPGA words, the high half at 0x4000 and the low half at
    // 0x5000. The cast widens the high word before the shift, which keeps bit 15 out of the sign
    // bit of an int.
    uint32_t frameWords() const { return uint32_t(camera->fpgaReg(0x4000)) << 16 | camera->fpgaReg(0x5000); }
    // Joins a 24-bit shutter value from three byte-wide registers, lowest byte first: 4214 is
    // 0x1076 and is stored as 0x76, 0x10, 0x00.
    uint32_t sensor(uint16_t low, uint16_t mid, uint16_t top) const {
        return camera->reg(low) | camera->reg(mid) << 8 | camera->reg(top) << 16;
    }
};

TEST_F(CmosUnit, Rvb01ExposureRoiAndWhatTheFamilyLacks) {
    CRVB01* c = open<CRVB01>("RVB01", 0x1107);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(opened, ZECAM_S_OK);
    struct Case {
        // The line length is put into the model directly, which keeps these cases independent of
        // the speed table. In the second case 6584 lines exceed the base of 1681, so the frame
        // becomes 6584 + 10. In the third, 100000 x 48 / 8280 rounds to 580 lines and 1125 - 580 =
        // 545.
        unsigned index;
        uint32_t line, us, frame, shutter;
    } const cases[] = {
        {0, 9720, 100000, 1681, 1023}, // 658 lines under the base 1536 + 145
        {0, 9720, 1000000, 6594, 10},  // 6584 lines
        {1, 8280, 100000, 1125, 545},  // factor 48, fixed base 1125 whatever the window
    };
    for (const Case& k : cases) {
        static_cast<PlBase*>(c)->resolutionIndex = static_cast<uint8_t>(k.index);
        c->m_lineLength = k.line;
        EXPECT_EQ(c->bSetExpoTime(k.us), ZECAM_S_OK);
        EXPECT_EQ(frameWords(), k.frame) << k.us;
        EXPECT_EQ(sensor(0x301E, 0x301F, 0x3020), k.shutter) << k.us;
        EXPECT_EQ(camera->reg(0x3001), 0) << "hold released";
    }
    EXPECT_EQ(c->bSetExpoGain(200), ZECAM_S_OK);
    // The code 60 fits in the low byte at 0x3014; the high byte at 0x3015 is still checked, as a
    // stale value there would change the gain.
    EXPECT_EQ(camera->reg(0x3014), 60);
    EXPECT_EQ(camera->reg(0x3015), 0);

    // Resolution 1 only aligns; resolution 0 widens to 368 x 304.
    CamRect small{16, 16, 32, 32};
    static_cast<PlBase*>(c)->resolutionIndex = 1;
    EXPECT_EQ(c->bAdjustRoi(small), ZECAM_S_OK);
    EXPECT_EQ(small.right - small.left, 16);
    EXPECT_EQ(small.bottom - small.top, 16);
    // The previous call rewrote the rectangle in place, so it has to be set again before the other
    // resolution is tried.
    small = {16, 16, 32, 32};
    static_cast<PlBase*>(c)->resolutionIndex = 0;
    EXPECT_EQ(c->bAdjustRoi(small), ZECAM_S_OK);
    EXPECT_EQ(small.right - small.left, 368);
    EXPECT_EQ(small.bottom - small.top, 304);

    // An all-zero ROI programs the full frame of the current resolution.
    camera->clearRequests();
    c->bWriteRoiHw(CamRect{});
    // The FPGA takes the width in units of four columns, 2048 / 4 = 512, but the height in rows.
    // The sensor gets the rows as two bytes, 0x00 and 6, which is 0x0600 = 1536.
    EXPECT_TRUE(HasRun(writes(0x0D), {{0x8200, 512}, {0x8400, 1536}, {0x8600, 0}, {0x8800, 0x0D}}));
    EXPECT_TRUE(HasRun(writes(0x0B), {{0x303A, 0x00}, {0x303B, 6}, {0x303C, 8}, {0x303D, 0}}));

    int16_t t = 0;
    EXPECT_EQ(c->bGetTemperature(&t), ZECAM_E_NOTIMPL);
    EXPECT_EQ(c->bSetBlackLevel(10), ZECAM_E_NOTIMPL);
    EXPECT_EQ(c->bSetFan(1), ZECAM_E_NOTIMPL);
    uint16_t v = 0;
    // Features the model lacks must answer ZECAM_E_NOTIMPL, so that a caller can tell an absent
    // feature from a failed transfer, which RVB02 reports as ZECAM_E_FAIL.
    EXPECT_EQ(c->GetFpgaVersion(&v), ZECAM_E_NOTIMPL);
}

TEST_F(CmosUnit, Rvb01StartAndStopSequences) {
    CRVB01* c = open<CRVB01>("RVB01", 0x1107);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(device->startSensor(), ZECAM_S_OK);
    // The sensor-ready poll goes out unkeyed, with a 3-byte reply.
    const auto polls = camera->requests(0x0A);
    // This must stop the test when the log is empty, because front() on an empty vector is
    // undefined.
    ASSERT_FALSE(polls.empty());
    EXPECT_EQ(polls.front().wIndex, 0x3016);
    EXPECT_EQ(polls.front().length, 3);
    EXPECT_EQ(polls.size(), 1u) << "the camera answered ready at once";
    const Writes s = writes(0x0B);
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.front(), (Writes::value_type{0x3003, 1}));
    // The start list is pinned by fragments. Each check searches the whole log by itself, so the
    // order between two fragments is not tested here.
    EXPECT_TRUE(HasRun(s, {{0x3061, 0xA1}, {0x3062, 0}, {0x306C, 0x20}}));
    EXPECT_TRUE(HasRun(s, {{0x3012, 0x0E}, {0x3013, 0x01}, {0x309D, 0x82}}));
    EXPECT_TRUE(HasRun(s, {{0x3000, 1}, {0x3005, 2}, {0x3007, 0}, {0x3009, 2}}));
    EXPECT_TRUE(HasRun(s, {{0x3007, 0x40}, {0x3130, 0x89}, {0x31EB, 0x80}}));
    EXPECT_TRUE(HasRun(s, {{0x3000, 0}, {0x3044, 0xE5}, {0x3044, 0xA5}}));
    // Request 0x22 (value 1) between the initialisation list and the mode registers.
    const auto all = camera->requests();
    const auto mode =
        std::find_if(all.begin(), all.end(), [](const sim::FwRequest& r) { return r.request == 0x22; });
    // The iterator is dereferenced on the next line, so a missing request has to end the test
    // here.
    ASSERT_NE(mode, all.end());
    EXPECT_EQ(mode->value, 1);
    EXPECT_TRUE(HasRun(writes(0x0D), {{0x0A00, 0}, {0x0A00, 0xFFFF}}));
    EXPECT_TRUE(camera->streaming());
    EXPECT_EQ(camera->frameFormat().width, 2048u);
    EXPECT_EQ(camera->frameFormat().height, 1536u);
    // Clearing the log lets the stop be compared as a complete list: an additional write would
    // fail the test, not just a missing one.
    camera->clearRequests();
    device->stopSensor();
    EXPECT_EQ(writes(0x0D), (Writes{{0x0A00, 0}, {0x0A00, 0}}));
    EXPECT_EQ(writes(0x0B), (Writes{{0x3003, 1}}));
    EXPECT_FALSE(camera->streaming());
}

TEST_F(CmosUnit, Rvb01V2FollowsItsFpgaVersion) {
    // Version 0x0103 is the first of these two to count as the new FPGA, which changes the line
    // length, the mode register and the sensor window. The 2x mode reads 2 x 768 = 1536 sensor
    // rows with the old one and 10 more with the new one.
    struct Case {
        uint16_t fpga;
        uint32_t line;   // level 0, resolution 1
        uint16_t mode;   // 0x3036
        uint16_t rows2x; // sensor rows of a 1024 x 768 window in the 2x mode
    } const cases[] = {{0x0102, 5440, 0x18, 1536}, {0x0103, 4800, 0x1A, 1546}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fpga);
        CRVB01V2* c = open<CRVB01V2>("RVB01V2", 0x1381, k.fpga);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(opened, ZECAM_S_OK);
        uint16_t v = 0;
        EXPECT_EQ(c->GetFpgaVersion(&v), ZECAM_S_OK);
        EXPECT_EQ(v, k.fpga);
        static_cast<PlBase*>(c)->resolutionIndex = 1;
        // Unlike RVC01, this model sends the new line length to the FPGA at once.
        EXPECT_EQ(c->bSetSpeed(0), ZECAM_S_OK);
        EXPECT_EQ(camera->fpgaReg(0x8000), k.line);
        static_cast<PlBase*>(c)->resolutionIndex = 3;
        camera->clearRequests();
        c->bWriteRoiHw(CamRect{});
        EXPECT_EQ(camera->reg(0x3036), k.mode);
        EXPECT_EQ(camera->reg(0x303A) | camera->reg(0x303B) << 8, k.rows2x);
        EXPECT_EQ(camera->reg(0x303E) | camera->reg(0x303F) << 8, 2048) << "twice the width";
        // The FPGA is given the output size, 1024 / 4 = 256 and 768 rows, while the sensor
        // registers above hold the doubled area that is binned down to it.
        EXPECT_EQ(camera->fpgaReg(0xA200), 256);
        EXPECT_EQ(camera->fpgaReg(0xA400), 768);
        // Every window ends with the flush pulse and request 0x2A.
        EXPECT_TRUE(HasRun(writes(0x0D), {{0xB200, 1}, {0xB200, 0}}));
        EXPECT_FALSE(camera->requests(0x2A).empty());
        // The next pass opens a new camera with another FPGA version, so it needs a bus without
        // this one.
        freshBus();
    }
}

TEST_F(CmosUnit, FpgaReadsOnlyCountWithTheirValidityByte) {
    // RVB01V2 reads its FPGA word at open: an invalid reply fails the open.
    open<CRVB01V2>("RVB01V2", 0x1381, 0x0103, 0, true);
    EXPECT_EQ(opened, ZECAM_E_FAIL);
    freshBus();
    // RVB02 reads it on every query.
    CRVB02* c = open<CRVB02>("RVB02", 0x1208, 0x0321);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(opened, ZECAM_S_OK);
    uint16_t v = 0;
    EXPECT_EQ(c->GetFpgaVersion(&v), ZECAM_S_OK);
    EXPECT_EQ(v, 0x0321);
    // The register changes after the open, so a value cached at that time would still read 0x0321
    // and fail the next check.
    camera->setFpgaReg(0xFEFF, 0x0400);
    EXPECT_EQ(c->GetFpgaVersion(&v), ZECAM_S_OK);
    EXPECT_EQ(v, 0x0400);
    camera->setFpgaReadsInvalid(true);
    // The marker differs from both versions read before, which makes any write to the output on
    // the failing path visible.
    v = 7;
    EXPECT_EQ(c->GetFpgaVersion(&v), ZECAM_E_FAIL);
    EXPECT_EQ(v, 7) << "left unchanged";
}

TEST_F(CmosUnit, Rvb02OpensOnlyOnItsChipId) {
    open<CRVB02>("RVB02", 0x1208, 0x0100, 0x1234);
    // 0x8007001F is Win32 error 31, ERROR_GEN_FAILURE, as an HRESULT. The cast is needed because
    // HRESULT is signed and the literal is not.
    EXPECT_EQ(opened, static_cast<HRESULT>(0x8007001F));
}

TEST_F(CmosUnit, Rvb02ExposureAndWindow) {
    CRVB02* c = open<CRVB02>("RVB02", 0x1208);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(opened, ZECAM_S_OK);
    // The same numbers as the first RVB02 row of the exposure table, now followed through to the
    // registers: 286 lines, so 4500 - 286 = 4214.
    c->m_lineLength = 840;
    EXPECT_EQ(c->bSetExpoTime(10000), ZECAM_S_OK);
    EXPECT_EQ(frameWords(), 4500u);
    EXPECT_EQ(sensor(0x3058, 0x3059, 0x305A), 4214u);
    EXPECT_EQ(c->bSetExpoGain(200), ZECAM_S_OK);
    EXPECT_EQ(camera->reg(0x30E8), 20);
    // A window low on the sensor: start 2 x 100 + 176, end 2 x 100 + 2 x 600 + 424 capped at 4172.
    c->WriteWindow(672, 600, 48, 100);
    EXPECT_EQ(camera->reg(0x3074) | camera->reg(0x3075) << 8, 376);
    EXPECT_EQ(camera->reg(0x30D8) | camera->reg(0x30D9) << 8, 1824);
    EXPECT_EQ(camera->reg(0x30C6), 0x12);
    EXPECT_EQ(camera->reg(0x302C) | camera->reg(0x302D) << 8, 96);
    EXPECT_EQ(camera->fpgaReg(0xA200), 84);
    // The full frame reaches the cap: 2 x 1944 + 424 = 4312 is more than 4172.
    c->WriteWindow(2592, 1944, 0, 0);
    EXPECT_EQ(camera->reg(0x30D8) | camera->reg(0x30D9) << 8, 4172);
    EXPECT_EQ(camera->reg(0x30C6), 0);
}

TEST_F(CmosUnit, Rvb03WindowShortensTheLine) {
    CRVB03* c = open<CRVB03>("RVB03", 0x1108);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(opened, ZECAM_S_OK);
    // The level has to be set before the start, which programs the line length from it; level 2
    // with the full window gives 12600.
    static_cast<PlBase*>(c)->speed = 2;
    ASSERT_EQ(device->startSensor(), ZECAM_S_OK);
    EXPECT_EQ(camera->requests(0x0A).front().wIndex, 0x3011);
    EXPECT_EQ(c->GetLineLength(), 12600u);
    c->WriteWindow(2048, 1024, 100, 50);
    EXPECT_EQ(c->GetLineLength(), 9528u);
    // The FPGA register and GetLineLength must agree. Exposure lines are computed from the line
    // length, so a difference would give a wrong exposure time without any error.
    EXPECT_EQ(camera->fpgaReg(0x8000), 9528);
    EXPECT_EQ(camera->fpgaReg(0x8600), 26); // (x + 4) / 4
    EXPECT_EQ(camera->fpgaReg(0x8800), 69); // y + 19
    EXPECT_EQ(camera->frameFormat().width, 2048u);
}

TEST_F(CmosUnit, Rvc01SpeedWaitsForTheWindow) {
    CRVC01* c = open<CRVC01>("RVC01", 0xF310);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(opened, ZECAM_S_OK);
    EXPECT_EQ(c->linear8, CRVC01::kLinear.data()) << "the factory installs the linear table";
    EXPECT_EQ(c->linear16, nullptr);
    // A level takes effect at the next window write; setting it sends nothing.
    c->speed = 3;
    c->m_roiPending = 0;
    // The second argument forces the change. Without it, setting the current level returns
    // ZECAM_S_FALSE and leaves the window alone; with it, the same level marks the window pending
    // again. A different level needs no forcing.
    EXPECT_EQ(c->tSetSpeed(3, false), ZECAM_S_FALSE);
    EXPECT_EQ(c->m_roiPending, 0);
    EXPECT_EQ(c->tSetSpeed(3, true), ZECAM_S_OK);
    EXPECT_EQ(c->m_roiPending, 1);
    EXPECT_EQ(c->tSetSpeed(0, false), ZECAM_S_OK);
    EXPECT_EQ(c->speed, 0);
    EXPECT_TRUE(camera->requests().empty());

    // Start: the fixed list, then the window of the current resolution with the level's clock.
    static_cast<PlBase*>(c)->resolutionIndex = 1;
    ASSERT_EQ(device->startSensor(), ZECAM_S_OK);
    const Writes s = writes(0x0B);
    EXPECT_TRUE(HasRun(s, {{0x0A, 0x8000},
                           {0x0D, 1},
                           {0x0D, 0},
                           {0x01, 0x15},
                           {0x02, 0x21},
                           {0x20, 0},
                           {0x1E, 0x8040},
                           {0x4E, 0x30},
                           {0x49, 0}}));
    EXPECT_TRUE(HasRun(s, {{0x01, 20},
                           {0x02, 32},
                           {0x03, 1535},
                           {0x04, 2047},
                           {0x22, 0x11},
                           {0x23, 0x11},
                           {0x0A, 0x8002},
                           {0x05, 281},
                           {0x06, 100}}));
    EXPECT_EQ(c->m_roiPending, 0);
    EXPECT_EQ(camera->frameFormat().width, 1024u);
    EXPECT_EQ(camera->frameFormat().height, 768u);

    // A window in the 3x mode at level 4.
    c->speed = 4;
    static_cast<PlBase*>(c)->resolutionIndex = 2;
    camera->clearRequests();
    // The window is 96 x 50 output pixels; at 3x the sensor gets 50 x 3 - 1 = 149 and 96 x 3 - 1 =
    // 287.
    c->bWriteRoiHw(CamRect{6, 2, 102, 52});
    const Writes w = writes(0x0B);
    EXPECT_TRUE(HasRun(w, {{0x01, 28},
                           {0x02, 54},
                           {0x03, 149},
                           {0x04, 287},
                           {0x22, 0x22},
                           {0x23, 0x22},
                           {0x0A, 0x8000},
                           {0x05, 357},
                           {0x06, 50}}));
    // The exposure is written again for the new row period.
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(w.back().first, 0x09);
    EXPECT_EQ(c->m_width, 96);
    // Width and blanking are kept because the row period depends on them. By the rule of the
    // shutter table, 357 + 96 + 369 = 822 lies below 1947, so this narrow window runs at the
    // minimum period of the 3x mode.
    EXPECT_EQ(c->m_hb, 357);
    EXPECT_EQ(camera->frameFormat().width, 96u);

    EXPECT_EQ(c->bSetExpoGain(500), ZECAM_S_OK);
    // One code goes to all four gain registers; RVC02 in contrast computes green, blue and red
    // separately.
    for (uint16_t r : {0x2B, 0x2C, 0x2D, 0x2E}) EXPECT_EQ(camera->reg(r), 0x165) << r;
    EXPECT_EQ(c->GetLineLength(), 0u);
    uint16_t v = 0;
    EXPECT_EQ(c->GetFpgaVersion(&v), ZECAM_E_NOTIMPL);

    // Still mode: the full frame with the slowest clock, restarted; leaving marks the window pending.
    camera->clearRequests();
    device->StillGrabMode(0, true);
    // Level 4 is still selected, yet 0x0A receives 0x8002 as it did at level 0, not the 0x8000 of
    // the window above: the still frame does not follow the preview speed.
    EXPECT_TRUE(HasRun(writes(0x0B), {{0x01, 20},
                                      {0x02, 32},
                                      {0x03, 1535},
                                      {0x04, 2047},
                                      {0x22, 0},
                                      {0x23, 0},
                                      {0x0A, 0x8002},
                                      {0x05, 899},
                                      {0x06, 100}}));
    EXPECT_EQ(writes(0x0B).back(), (Writes::value_type{0x0B, 1}));
    // Reset by hand, so that the 1 checked below can come only from leaving still mode.
    c->m_roiPending = 0;
    device->StillGrabMode(1, false);
    EXPECT_EQ(c->m_roiPending, 1);

    camera->clearRequests();
    device->stopSensor();
    EXPECT_EQ(writes(0x0B), (Writes{{0x0D, 1}}));
}

TEST_F(CmosUnit, Rvc02PllBinSkipAndMirroredWindow) {
    CRVC02* c = open<CRVC02>("RVC02", 0xF510);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(opened, ZECAM_S_OK);
    EXPECT_EQ(c->linear8, CRVC02::kLinear.data());
    // Level 7 repeats the values of level 6, the same limit the shutter rows apply. The high byte
    // of the factors over the divider plus one gives 24 / 12 = 2 at level 0 and 16 / 4 = 4 at
    // level 6, in step with c = 24 and c = 48 there.
    struct Pll {
        uint16_t level, factors, divider;
    } const plls[] = {{0, 0x1801, 11}, {1, 0x1401, 7}, {5, 0x1C01, 7}, {6, 0x1001, 3}, {7, 0x1001, 3}};
    for (const Pll& p : plls) {
        camera->clearRequests();
        EXPECT_EQ(c->bSetSpeed(p.level), ZECAM_S_OK);
        // The factors and the divider are written between 0x51 and 0x53 in register 0x10. The
        // exact comparison also fails if a level sends anything else.
        EXPECT_EQ(writes(0x0B), (Writes{{0x10, 0x51}, {0x11, p.factors}, {0x12, p.divider}, {0x10, 0x53}}))
            << p.level;
    }

    // Start at the 4x mode binned; the exposure register pair follows the row period.
    static_cast<PlBase*>(c)->resolutionIndex = 2;
    c->skip = 0;
    // The start repeats the PLL writes for the last level of the loop above, which is why 0x1001
    // and 3 are expected.
    ASSERT_EQ(device->startSensor(), ZECAM_S_OK);
    EXPECT_TRUE(
        HasRun(writes(0x0B),
               {{0x0D, 1}, {0x0D, 0}, {0x10, 0x51}, {0x11, 0x1001}, {0x12, 3}, {0x10, 0x53}, {0x49, 0}}));
    EXPECT_TRUE(HasRun(writes(0x0B), {{0x01, 66},
                                      {0x02, 32},
                                      {0x03, 1919},
                                      {0x04, 2559},
                                      {0x22, 0x33},
                                      {0x23, 0x33},
                                      {0x05, 1680},
                                      {0x06, 0x30}}));
    EXPECT_EQ(camera->frameFormat().width, 640u);
    EXPECT_EQ(camera->frameFormat().height, 480u);
    EXPECT_EQ(c->m_width, 640u);
    EXPECT_EQ(c->bSetExpoTime(100000), ZECAM_S_OK);
    EXPECT_EQ(camera->reg(0x08), 0);
    // With blanking 1680 and width 640 the period is 2 x 1680 + 640 = 4000, so (4800000 + 2000) /
    // 4000 gives 1200 rows. That fits in 16 bits, and the high register 0x08 stays 0.
    EXPECT_EQ(camera->reg(0x09), CRVC02::ShutterRows(100000, c->speed, 1680, 640));

    // Bin to skip: blanking and address mode change, the exposure follows.
    c->skip = 1;
    camera->clearRequests();
    // Skipping shortens the row period to 2 x 500 + 640 = 1640. The shutter has to be recomputed,
    // as the old 1200 rows would then last 1200 x 1640 / 48 = 41000 us instead of 100000.
    c->bSetBinSkip(1);
    EXPECT_TRUE(HasRun(writes(0x0B), {{0x22, 0x03}, {0x23, 0x03}, {0x05, 500}}));
    EXPECT_EQ(c->m_hb, 500u);

    // A camera without a product id counts columns from the other side.
    static_cast<PlBase*>(c)->resolutionIndex = 0;
    c->m_pid = 0;
    camera->clearRequests();
    c->bWriteRoiHw(CamRect{100, 10, 740, 490});
    // The start column is taken from the right edge: 2592 - 740 = 1852, and 16 more gives 1868.
    // Rows are not mirrored, and the size is still sent minus one.
    EXPECT_TRUE(HasRun(writes(0x0B), {{0x01, 64}, {0x02, 1868}, {0x03, 479}, {0x04, 639}}));

    camera->clearRequests();
    device->stopSensor();
    // This model sets 0x0D and clears it again on stop, whereas RVC01 leaves it at 1.
    EXPECT_EQ(writes(0x0B), (Writes{{0x0D, 1}, {0x0D, 0}}));
}

} // namespace
} // namespace zecam
