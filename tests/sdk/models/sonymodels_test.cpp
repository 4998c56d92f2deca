// Models RVA02 to RVA10 and RVA04V2: each model's register math as tables of its worked examples (line
// lengths, gain codes, exposure rows and frame extension, transfer blocks, bandwidth, denoise weights,
// ROI rules), and, opened by their rows' factories on the simulated bus (umockdev-wrapper), the writes
// that reach the camera: exposure, black level, window, temperature, start and stop sequences.
#include "device/baseimpl.h"
#include "models/csonycmosv2.h"
#include "models/rva02.h"
#include "models/rva03.h"
#include "models/rva04.h"
#include "models/rva04v2.h"
#include "models/rva05.h"
#include "models/rva06.h"
#include "models/rva07.h"
#include "models/rva08.h"
#include "models/rva09.h"
#include "models/rva10.h"
#include "models/rve01.h"
#include "models/table/modeltable.h"
#include "pixel/bandworkers.h"
#include "settings/implcfg.h"
#include "sim/usb/simbus.h"
#include "sim/usb/sonyfirmware.h"
#include "tests/sdk/models/unitfixture.h"
#include "tests/sdk/usb/simfixture.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace zecam {
namespace {

using test::Writes;

// ---- Register math ----

TEST(SonyModels, LineLengthTables) {
    // The function is held as a plain pointer, so one table can drive nine models whose static
    // functions share a signature; the model string serves to label a failure.
    struct Case {
        const char* model;
        uint32_t (*fn)(uint16_t level, unsigned index, bool high, bool usb2);
        uint16_t level;
        unsigned index;
        bool high, usb2;
        uint32_t length;
    };
    // RVA02's function takes no depth argument, so this lambda drops it to match the table's
    // signature. It must stay captureless, because a lambda with captures does not convert to a
    // function pointer.
    auto rva02 = [](uint16_t l, unsigned i, bool, bool u) { return CRVA02::LineLengthFor(l, i, u); };
    // Levels run well past the usual ones, such as 9 for RVA02 and RVA10, 7 for RVA06 and 0xFFFF
    // for RVA08, and still expect a usable length, so a lookup needs a fallback for them. USB 2
    // rows are multiples in several models: 540 becomes 2700 for RVA02, and 1504 becomes 30080, 20
    // times as much, for RVA06.
    const Case cases[] = {
        {"RVA02", rva02, 0, 0, false, false, 540},
        {"RVA02", rva02, 1, 1, false, false, 510},
        {"RVA02", rva02, 0, 0, false, true, 2700}, // x5 at index 0
        {"RVA02", rva02, 2, 1, false, true, 1680}, // x4 at index 1
        {"RVA02", rva02, 9, 0, false, false, 330},
        {"RVA03", CRVA03::LineLengthFor, 0, 0, false, false, 960},
        {"RVA03", CRVA03::LineLengthFor, 0, 0, true, false, 1200},
        {"RVA03", CRVA03::LineLengthFor, 1, 1, true, false, 480},
        {"RVA03", CRVA03::LineLengthFor, 1, 0, false, true, 3880},
        {"RVA03", CRVA03::LineLengthFor, 2, 1, true, true, 1440}, // doubled on USB 2 in high depth
        {"RVA03", CRVA03::LineLengthFor, 5, 0, true, true, 2000},
        {"RVA04", CRVA04::LineLengthFor, 0, 0, false, false, 1020},
        {"RVA04", CRVA04::LineLengthFor, 2, 1, true, false, 688},
        {"RVA04", CRVA04::LineLengthFor, 0, 0, true, true, 20000},
        {"RVA04", CRVA04::LineLengthFor, 1, 1, false, true, 1248},
        {"RVA04", CRVA04::LineLengthFor, 4, 1, true, true, 2040},
        {"RVA05", CRVA05::LineLengthFor, 0, 0, true, false, 1320},
        {"RVA05", CRVA05::LineLengthFor, 0, 1, true, false, 660},
        {"RVA05", CRVA05::LineLengthFor, 1, 0, true, true, 7040},
        {"RVA05", CRVA05::LineLengthFor, 2, 1, false, true, 1320},
        {"RVA05", CRVA05::LineLengthFor, 3, 0, true, true, 1000},
        {"RVA06", CRVA06::LineLengthFor, 0, 0, false, false, 1504},
        {"RVA06", CRVA06::LineLengthFor, 1, 0, true, false, 2024},
        {"RVA06", CRVA06::LineLengthFor, 2, 1, false, false, 440},
        {"RVA06", CRVA06::LineLengthFor, 0, 0, true, true, 30080},
        {"RVA06", CRVA06::LineLengthFor, 7, 1, false, false, 500},
        // RVA07 doubles by wide format (RAW12, UYVY); the slowest USB 2 level saturates its 16 bits.
        {"RVA07", CRVA07::LineLengthFor, 0, 0, true, false, 6560},
        {"RVA07", CRVA07::LineLengthFor, 4, 1, true, false, 546},
        {"RVA07", CRVA07::LineLengthFor, 5, 0, false, false, 500},
        {"RVA07", CRVA07::LineLengthFor, 5, 0, true, true, 1000},
        {"RVA07", CRVA07::LineLengthFor, 1, 0, true, true, 32800},
        {"RVA07", CRVA07::LineLengthFor, 0, 0, true, true, 0xFFFF},
        {"RVA08", CRVA08::LineLengthFor, 0, 0, true, false, 2520},
        {"RVA08", CRVA08::LineLengthFor, 3, 1, true, false, 360},
        {"RVA08", CRVA08::LineLengthFor, 4, 0, false, false, 880},
        {"RVA08", CRVA08::LineLengthFor, 4, 0, true, true, 1760},
        {"RVA08", CRVA08::LineLengthFor, 0xFFFF, 1, false, false, 880}, // a negative level
        {"RVA09", CRVA09::LineLengthFor, 1, 1, true, false, 580},
        {"RVA09", CRVA09::LineLengthFor, 2, 2, true, false, 260},
        {"RVA09", CRVA09::LineLengthFor, 0, 2, false, true, 1632},
        {"RVA09", CRVA09::LineLengthFor, 3, 0, true, true, 1480},
        {"RVA10", CRVA10::LineLengthFor, 1, 1, true, false, 692},
        {"RVA10", CRVA10::LineLengthFor, 2, 2, true, false, 284},
        {"RVA10", CRVA10::LineLengthFor, 0, 0, true, true, 40000},
        {"RVA10", CRVA10::LineLengthFor, 9, 1, false, false, 740},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports each wrong row with its
    // inputs.
    for (const Case& c : cases)
        EXPECT_EQ(c.fn(c.level, c.index, c.high, c.usb2), c.length)
            << c.model << " level " << c.level << " index " << c.index << " high " << c.high << " usb2 "
            << c.usb2;
}

TEST(SonyModels, GainCodes) {
    // The codes are computed while the table is initialised, so a row pairs a finished result with
    // its expected value. Gains are in percent, 100 being unity, which is why the logarithmic
    // helpers are given scales such as 0.01.
    struct Case {
        const char* what;
        // Codes are cut, not rounded: 66.7 log10(1.67) is about 14.8 and gives 14. The inverse
        // form divides in integers before subtracting: at 5000, 204800 / 5000 is 40, so the code
        // is 2008, where a floating-point 40.96 would lead to 2007.
        uint32_t code, want;
    } const cases[] = {
        {"RVA02 200 log10(g / 100): unity", SonyGainCode(100, 0.01, 200.0), 0},
        {"RVA02 x10", SonyGainCode(1000, 0.01, 200.0), 200},
        {"RVA03 ((20 log10(1.42) - 3) x 10) = 0.46", SonyGainCodeDb(100, 0.0142), 0},
        {"RVA03 x50", SonyGainCodeDb(5000, 0.0142), 340},
        {"RVA03 below 3 dB gives 0", SonyGainCodeDb(50, 0.0142), 0},
        {"RVA05 unity", CRVA05::GainCode(100), 0},
        {"RVA05 x2", CRVA05::GainCode(200), 1024},
        {"RVA05 below unity counts as unity", CRVA05::GainCode(0), 0},
        {"RVA06 0.3 dB steps: x10", SonyGainCode(1000, 0.01, 200.0 / 3.0), 66},
        {"RVA06 x100", SonyGainCode(10000, 0.01, 200.0 / 3.0), 133},
        {"RVA07 at conversion gain 1: 66.7 log10(1.67)", SonyGainCode(100, 0.0167, 200.0 / 3.0), 14},
        {"RVA08 to RVA10: 2048 - 204800 / g, unity", SonyGainCodeInverse(100), 0},
        {"x2", SonyGainCodeInverse(200), 1024},
        {"x50", SonyGainCodeInverse(5000), 2008},
        {"below unity counts as unity", SonyGainCodeInverse(50), 0},
        {"0 divides nothing", SonyGainCodeInverse(0), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.code, c.want) << c.what;
}

// With n rows of exposure and a frame base V, the shutter is V - n while n is below V - 12. From
// there on the shutter stays at 12 and the frame becomes n + 12, so frame minus shutter equals the
// exposure on both sides of the switch.
TEST(SonyModels, Rva05ExposureKeepsFourRowsAndAMarginOfTwelve) {
    struct Case {
        // At V = 4462 the switch is at 4450: 4449 rows give 4462 - 4449 = 13, and 4450 rows give
        // 12 with the frame still 4462. The last row would need 0xFFFFFFF8 + 12, which passes 32
        // bits, so the frame is expected to saturate instead of wrapping to a tiny one.
        uint32_t rows, base, frame, shutter;
    } const cases[] = {
        {2, 4462, 4462, 4458}, // the shortest exposures keep 4 rows to the frame's end, as n = 4
        {4, 4462, 4462, 4458},
        {0, 4462, 4462, 4458},
        {4449, 4462, 4462, 13},
        {4450, 4462, 4462, 12}, // n is no longer below V - 12
        {5000, 4462, 5012, 12},
        {2, 16, 16, 12}, // a frame base of 16 rows or less
        {0xFFFFFFF8, 4462, 0xFFFFFFFF, 12},
    };
    for (const Case& c : cases) {
        // The function is static and pure, so the limits can be checked without opening a camera;
        // the simulated-bus test further down checks that the same numbers reach the registers.
        const SonyExposure e = CRVA05::ExposureFor(c.rows, c.base);
        EXPECT_EQ(e.frameLength, c.frame) << c.rows;
        EXPECT_EQ(e.shutter, c.shutter) << c.rows;
    }
    // (48 t + L / 2) / L in 64 bits.
    EXPECT_EQ(SonyExposureRows(1000, 48, 660), 73u);
    // A row count that does not fit 32 bits comes back as 0, as does a line length of 0, so
    // callers have to treat 0 as "no usable count" and apply their own minimum.
    EXPECT_EQ(SonyExposureRows(0xFFFFFFFF, 60, 1), 0u); // more than 32 bits of rows
    EXPECT_EQ(SonyExposureRows(1000, 48, 0), 0u);
}

// Exposure time is rows times line length, so when the row count is too large it is halved and the
// line length doubled, which keeps the product about the same. Two limits meet here: the row
// maximum and the 16-bit line-length word.
TEST(SonyModels, Rva06LongExposuresTradeRowsForLineLength) {
    struct Case {
        const char* what;
        // 0x7FFFFF shows that the row limit lies a little below 20 full bits: three halvings give
        // 0xFFFFF, which is halved once more to 0x7FFFF, and the line grows to 1504 x 16 = 24064.
        // 0xFFFF9 still passes unchanged.
        uint32_t rows, line;
        uint32_t wantRows;
        uint16_t wantLine;
    } const cases[] = {
        {"0 rows program 1", 0, 1504, 1, 1504},
        {"20 bits fit", 0xFFFF9, 1504, 0xFFFF9, 1504},
        {"0x100000 halves once", 0x100000, 1504, 0x80000, 3008},
        {"four halvings", 0x7FFFFF, 1504, 0x7FFFF, 24064},
        // The USB 2 line of 15040 can double twice; a third doubling would pass 16 bits, so the rows
        // stay at the longest count the sensor holds.
        {"the 16-bit line length saturates", 0x800000, 15040, CRVA06::kMaxRows, 60160},
    };
    for (const auto& c : cases) {
        // In the saturating case 15040 doubles to 60160; another doubling would be 120320 and not
        // fit 16 bits. The rows are then 0x200000, still too many, so they are clamped to kMaxRows
        // and the exposure comes out shorter than asked.
        const CRVA06::Rows r = CRVA06::RowsFor(c.rows, c.line);
        EXPECT_EQ(r.rows, c.wantRows) << c.what;
        EXPECT_EQ(r.lineLength, c.wantLine) << c.what;
    }
}

// RVA08 takes the frame base as its second argument, RVA09 the resolution index, from which it
// finds the base itself. Passing one where the other belongs would compile, since both are
// integers.
TEST(SonyModels, Rva08To10ExposureRowsAndFrames) {
    struct Case {
        const char* what;
        // For RVA08 the shutter is base minus rows with at least 2 rows and a shutter of at least
        // 10: 3120 - 3110 = 10 is the last count that fits the base. Adding 10 to 0xFFFFFFFA
        // passes 32 bits, so the frame saturates at 0xFFFFFFFF.
        SonyExposure e;
        uint32_t frame, shutter;
    } const cases[] = {
        {"RVA08 3109 rows", CRVA08::ExposureFor(3109, 3120), 3120, 11},
        {"RVA08 3110 rows", CRVA08::ExposureFor(3110, 3120), 3120, 10},
        {"RVA08 1 row: two", CRVA08::ExposureFor(1, 3120), 3120, 3118},
        {"RVA08 none computed", CRVA08::ExposureFor(0, 2275), 2275, 2273},
        {"RVA08 saturates", CRVA08::ExposureFor(0xFFFFFFFA, 3120), 0xFFFFFFFF, 10},
        {"RVA09 3712 rows", CRVA09::ExposureFor(3712, 0), 3728, 16},
        {"RVA09 3713 rows", CRVA09::ExposureFor(3713, 0), 3728, 15},
        {"RVA09 index 2", CRVA09::ExposureFor(8, 2), 3744, 3736},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.e.frameLength, c.frame) << c.what;
        EXPECT_EQ(c.e.shutter, c.shutter) << c.what;
    }
    // RVA09: (48 t - k) / L, at least 4 rows (8 at index 2); an exposure below k / 48 us programs the
    // minimum instead of wrapping to a very long count.
    struct Rows {
        // The constant k subtracted from the clocks depends on the index: 209, 157 and 135 for
        // indexes 0, 1 and 2. The subtraction has to be guarded for short times, since 48 - 209 in
        // unsigned arithmetic would wrap to a huge exposure.
        uint32_t us, line;
        unsigned index;
        uint32_t rows;
    } const rows[] = {
        {100, 2320, 0, 4},              // 4591 / 2320 = 1
        {14, 100, 2, 8},                // (672 - 135) / 100 = 5
        {1, 2320, 0, 4},                // 48 - 209 < 0
        {1000000, 2320, 1, 20689},      // (48000000 - 157) / 2320
        {0xFFFFFFFF, 1, 0, 0xFFFFFFFF}, // more than 32 bits
    };
    // Unlike SonyExposureRows, which gives 0 when the count passes 32 bits, this function
    // saturates at 0xFFFFFFFF, so an extremely long request stays long.
    for (const Rows& r : rows) EXPECT_EQ(CRVA09::RowsFor(r.us, r.line, r.index), r.rows) << r.us;
}

// RVA10 counts rows as 72 t / L, so a line length of 72 makes one row last one microsecond and the
// table can give row counts directly as times.
TEST(SonyModels, Rva10ExposureKeepsFrameMinusShutterAtTheRows) {
    struct Case {
        const char* what;
        // At 30 s, 72 x 30000000 / 2320 is 931034 rows, and the frame is 4 more, 931038. At 60 s
        // there are 1862068 rows, one halving brings them back to 931034 and the line doubles to
        // 4640, so both rows share a frame length but differ in line length.
        uint32_t us, line, base;
        uint32_t frame, shutter;
        uint16_t lineLength;
    } const cases[] = {
        {"a few microseconds: 4 rows", 3, 2320, 3793, 3793, 3789, 2320},
        {"3788 rows", 3788, 72, 3793, 3793, 5, 72},
        // From V - 4 rows on the frame is n + 4 and the shutter 4: F - S stays n.
        {"3789 rows", 3789, 72, 3793, 3793, 4, 72},
        {"5000 rows", 5000, 72, 3793, 5004, 4, 72},
        {"30 s stays below the halving", 30000000, 2320, 3793, 931038, 4, 2320},
        // 72 t passes 32 bits above 59.65 s; the rows are counted in 64 bits and then halved.
        {"60 s", 60000000, 2320, 3793, 931038, 4, 4640},
    };
    for (const Case& c : cases) {
        // The result carries its own line length because the halving changes it; a caller that
        // wrote the frame and shutter but kept the old line length would expose for half the time.
        const CRVA10::Exposure e = CRVA10::ExposureFor(c.us, c.line, c.base);
        EXPECT_EQ(e.frame, c.frame) << c.what;
        EXPECT_EQ(e.shutter, c.shutter) << c.what;
        EXPECT_EQ(e.lineLength, c.lineLength) << c.what;
    }
    // The base is not a fixed margin on top of the height. It is 145 rows above 3648 at index 0,
    // yet it grows to 3840 and 4200 at the binned indexes although their windows are lower.
    EXPECT_EQ(CRVA10::FrameBase(0, 3648), 3793u);
    EXPECT_EQ(CRVA10::FrameBase(1, 1824), 3840u);
    EXPECT_EQ(CRVA10::FrameBase(2, 1216), 4200u);
}

// At index 0 without both flips, x is measured from the right edge of the 3840-wide sensor: a ROI
// ending at 1936 starts at 3840 - 1936 = 1904, and y is its top. With both flips x is the left
// edge and y counts from the bottom, 2160 - 1080 = 1080. At index 1 the origin passes through
// unchanged.
TEST(SonyModels, Rva07WindowOriginMirrorsUnlessBothFlips) {
    struct Case {
        CamRect roi;
        unsigned index;
        bool both;
        uint16_t x, y;
    } const cases[] = {
        {{0, 0, 1920, 1080}, 0, false, 1920, 0}, {{16, 100, 1936, 1180}, 0, false, 1904, 100},
        {{0, 0, 1920, 1080}, 0, true, 0, 1080},  {{8, 12, 1000, 400}, 1, false, 8, 12},
        {{8, 12, 1000, 400}, 1, true, 8, 12},
    };
    for (const Case& c : cases) {
        // Getting the origin wrong would shift or mirror the picture without any error code, so
        // the coordinates are compared as numbers here.
        const CRVA07::Origin o = CRVA07::OriginFor(c.roi, c.index, c.both);
        EXPECT_EQ(o.x, c.x) << c.roi.left << " " << c.index << " " << c.both;
        EXPECT_EQ(o.y, c.y) << c.roi.left << " " << c.index << " " << c.both;
    }
}

// The exposure d in rows is taken from the frame base of the index, 3620, 2275 or 1226, and the
// difference goes to port 100. Below 10 the difference may not fall, so from d = 3610 on the port
// holds 10 and the frame is d + 10.
TEST(SonyModels, Rve01ExposureGainAndLineLengths) {
    struct Exposure {
        uint32_t us, line;
        unsigned index;
        uint16_t port100;
        uint32_t frame;
    } const exposures[] = {
        {10000, 930, 0, 3039, 3620}, // d = 581
        {62155, 930, 0, 11, 3620},   // d = 3609
        {62172, 930, 0, 10, 3620},   // d = 3610: the frame grows from here
        {100000, 930, 0, 10, 5816},  // d = 5806
        {0, 930, 1, 2274, 2275},     // d = 0 counts as 1
        {1000, 0, 2, 1225, 1226},    // no line length
    };
    for (const Exposure& e : exposures) {
        // SonyExposureRows runs first with this sensor's 54 clocks per microsecond, and its 0 for
        // unusable input is raised to 1 row inside ExposureFor. The two are tested as a chain
        // because that minimum depends on both.
        const CRVE01::Exposure x = CRVE01::ExposureFor(SonyExposureRows(e.us, 54, e.line), e.index);
        EXPECT_EQ(x.port100, e.port100) << e.us;
        EXPECT_EQ(x.frame, e.frame) << e.us;
    }
    struct Gain {
        uint16_t gain, code;
    } const gains[] = {{100, 268}, {0, 128}, {50, 204}, {1000, 482}, {10000, 511}};
    // A gain of 0 has a defined code of 128, and 10000 ends at 511, so the extremes of the input
    // are covered as well as unity at 268.
    for (const Gain& g : gains) EXPECT_EQ(CRVE01::GainCode(g.gain), g.code) << g.gain;
    struct Line {
        uint16_t level;
        unsigned index;
        bool high, usb2;
        uint32_t length;
    } const lines[] = {{0, 0, true, false, 4080},
                       {2, 0, false, false, 930},
                       {1, 2, true, false, 2100},
                       {2, 1, true, true, 6720},
                       {3, 0, true, true, 14880}};
    for (const Line& l : lines)
        EXPECT_EQ(CRVE01::LineLengthFor(l.level, l.index, l.high, l.usb2), l.length)
            << l.level << " " << l.index;
}

// The fifth argument selects the line lengths of older FPGAs, which are longer in the pairs tested
// here: at level 2, index 0 in high depth 38600 against 34900. Giving a new FPGA the old value
// would cost frame rate.
TEST(SonyModels, Rve01V2LineLengthsByFpgaDepthAndRow) {
    struct Case {
        uint16_t level;
        unsigned index;
        bool high, usb2, oldFpga;
        uint32_t length;
    } const cases[] = {
        {0, 0, false, false, true, 42000}, {0, 0, false, false, false, 33800},
        {0, 0, true, false, true, 50000},  {2, 0, true, false, true, 38600},
        {2, 0, true, false, false, 34900}, {2, 1, false, false, false, 9900},
        {2, 2, true, false, true, 18000},  {2, 2, true, false, false, 16500},
        {1, 0, true, true, false, 63000},  {0, 2, false, true, false, 45000},
        {3, 0, true, false, false, 20000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSonyCmosV2::LineLengthFor(c.level, c.index, c.high, c.usb2, c.oldFpga), c.length)
            << c.level << " " << c.index << " " << c.high << " " << c.usb2 << " " << c.oldFpga;
}

// RowsFor first tries the line length of the speed setting. If that gives too many rows it keeps
// the programmed line length when this is long enough, and otherwise computes one that brings the
// count to 65530.
TEST(SonyModels, Rve01V2ExposureRowsInThreeSteps) {
    struct Case {
        const char* what;
        uint32_t us;
        // The pair is the line length the speed asks for and the one now in the sensor. At 2 s,
        // 33800 would need about 72900 rows, but the programmed 56402 needs 43686, so it is kept
        // and the sensor is spared another change of line timing.
        uint16_t speed, programmed;
        uint16_t line;
        uint32_t rows;
    } const cases[] = {
        {"rows at the speed line length", 1000, 33800, 33800, 33800, 36},
        {"a longer programmed line length is left for a short exposure", 1000, 33800, 56402, 33800, 36},
        {"kept at the programmed line length", 2000000, 33800, 56402, 56402, 43686},
        {"a line length for 65530 rows", 3000000, 33800, 33800, 56402, 65530},
        // t x 1232 passes 32 bits; the longest line length the sensor holds is 0xFFFF.
        {"3.5 s", 3500000, 33800, 33800, 0xFFFF, 65530},
    };
    for (const Case& c : cases) {
        // The cast comes before the multiplication so that the clocks are 64-bit: 3500000 x 1232
        // is 4312000000, above 2^32. For 3 s the clocks are 3696000000, and divided by 65530 and
        // rounded up they give a line of 56402.
        const CSonyCmosV2::Rows r = CSonyCmosV2::RowsFor(uint64_t(c.us) * 1232, c.speed, c.programmed);
        EXPECT_EQ(r.lineLength, c.line) << c.what;
        EXPECT_EQ(r.rows, c.rows) << c.what;
    }
}

TEST(SonyModels, TrailerCountersAtTheirPlaces) {
    // A frame of 16 bytes and a 60-byte trailer: counter and ticks little-endian at their offsets from the
    // end.
    struct Case {
        // With sequenceAt 20 the counter lies 20 bytes from the end of a 60-byte trailer. With 0
        // the place follows the trailer size: 4 bytes from the end for 60 bytes, 20 for 68.
        uint32_t trailer, sequenceAt, counterFromEnd;
        double ticksPerUs;
    } const cases[] = {{60, 20, 20, 100.0}, {60, 0, 4, 102.86}, {68, 0, 20, 100.0}};
    for (const Case& c : cases) {
        // The 0xEE fill stands for pixels and unused trailer bytes, so reading a counter from a
        // wrong offset gives a visibly wrong number instead of a plausible zero.
        std::vector<uint8_t> frame(16 + c.trailer, 0xEE);
        const uint32_t n = uint32_t(frame.size());
        const uint64_t ticks = 123456700;
        // The eight tick bytes occupy n - 12 to n - 5, which leaves the last four bytes free for
        // the counter in the second case; the two fields do not overlap in any of the three
        // layouts.
        for (int i = 0; i < 8; ++i) frame[n - 12 + i] = uint8_t(ticks >> (8 * i));
        for (int i = 0; i < 4; ++i) frame[n - c.counterFromEnd + i] = uint8_t(0x01020304u >> (8 * i));
        const FrameTrailer t = ReadFrameTrailer(frame.data(), n, c.trailer, c.ticksPerUs, c.sequenceAt);
        EXPECT_EQ(t.sequence, 0x01020304u) << c.trailer << " " << c.sequenceAt;
        // The timestamp is ticks over ticks per microsecond, cut to whole microseconds: 123456700
        // / 100 = 1234567. The divisor is a double because 102.86 is not a whole number.
        EXPECT_EQ(t.timestamp, uint64_t(ticks / c.ticksPerUs)) << c.trailer << " " << c.sequenceAt;
    }
}

// The line word packs whole blocks in its low byte and the units of the remaining part block in
// its high byte. The frame word is blocks per line, a part block counting as one, times the
// height.
TEST(SonyModels, Rva04TransferBlocks) {
    struct Case {
        uint16_t width, height;
        bool high;
        uint16_t fpga;
        // For 1000 bytes on an old FPGA, one block of 512 leaves 488 bytes, or 61 units of 8,
        // giving 0x3D01 and 2 x 100 = 200 blocks. With 1024-byte blocks, 1000 / 16 is 62.5, of
        // which 62 units are counted. FPGA 1279 against 1280 pins the change of block size.
        uint16_t line, frame;
    } const cases[] = {
        {3072, 2048, false, 1280, 0x0003, 6144},  // 3 whole 1024-byte blocks
        {3072, 2048, true, 1280, 0x0006, 12288},  // 6144-byte lines: six whole blocks
        {3072, 2048, false, 1279, 0x0006, 12288}, // 512-byte blocks on old FPGAs
        {1000, 100, false, 1280, 0x3E00, 100},    // 62 units of 16 bytes, one part block
        {1000, 100, false, 1000, 0x3D01, 200},    // 1 block of 512 bytes and 61 units of 8
    };
    for (const Case& c : cases) {
        const CRVA04::TransferBlocks b = CRVA04::TransferBlocksFor(c.width, c.height, c.high, c.fpga);
        EXPECT_EQ(b.line, c.line) << c.width << " " << c.fpga;
        EXPECT_EQ(b.frame, c.frame) << c.width << " " << c.fpga;
    }
}

// The line length is the base times 100 over the percentage, raised to an even number and capped
// at 0xFFFE, the largest even 16-bit value. At 1 % of base 3000 the result would be 300000, hence
// the cap.
TEST(SonyModels, Rva04V2BandwidthLineLength) {
    struct Case {
        uint32_t base;
        uint8_t percent;
        uint32_t length;
    } const cases[] = {
        {340, 100, 340},   {340, 50, 680},  {340, 30, 1134}, // 1133.3 made even
        {3000, 1, 0xFFFE}, {340, 0, 34000},                  // 0 % as the slowest, 1 %
    };
    for (const Case& c : cases) EXPECT_EQ(CRVA04V2::LineLengthFor(c.base, c.percent), c.length) << c.percent;
}

TEST(SonyModels, Rva04V2DenoiseTables) {
    // The table is flat, register then value, so the array needs two words for each pair and pair
    // i sits at 2 i and 2 i + 1.
    uint16_t off[2 * CRVA04V2::kDenoisePairs];
    CRVA04V2::DenoiseTable(0, off);
    for (unsigned i = 0; i < CRVA04V2::kDenoisePairs; ++i) {
        const uint16_t reg = off[2 * i], value = off[2 * i + 1];
        // At strength 0 the two centre weights stay at 15 and the others are 0, so a pixel is
        // weighted with itself alone and the filter leaves the picture as it was.
        EXPECT_EQ(value, reg == 0x3000 || reg == 0xC600 ? 15 : 0) << std::hex << reg;
    }
    uint16_t five[2 * CRVA04V2::kDenoisePairs];
    // The range weights follow 15 exp(-d^2 / 2) cut to integers: 15, then 9.1 to 9, 2.03 to 2 and
    // 0.17 to 0 for d = 0 to 3.
    CRVA04V2::DenoiseTable(5, five); // spatial and range sigma 1
    const Writes want = {{0x3000, 15}, {0x9100, 9}, {0x9200, 2}, {0x9300, 0}};
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(Writes::value_type(five[2 * i], five[2 * i + 1]), want[i]);
    // The spatial part begins at pair 22, which is word 44 of the flat array. With a squared
    // distance of 1, 2, 4 and 5 in place of d^2, the same formula gives 9, 5, 2 and 1 after the
    // centre's 15.
    const Writes spatial = {{0xC600, 15}, {0xB700, 9}, {0xB800, 5}, {0xB900, 2},
                            {0xBA00, 1},  {0xBB00, 0}, {0xC500, 5}};
    for (size_t i = 0; i < spatial.size(); ++i)
        EXPECT_EQ(Writes::value_type(five[44 + 2 * i], five[44 + 2 * i + 1]), spatial[i]);
    uint16_t top[2 * CRVA04V2::kDenoisePairs];
    CRVA04V2::DenoiseTable(255, top); // sigmas 14 and 40: wide and flat
    // A sigma of 40 gives the divisor 2 x 40^2 = 3200. At a difference of 51 the weight is 15
    // exp(-0.81), about 6.65 and cut to 6, where sigma 1 had reached 0 by d = 3. Pair 21 is the
    // last before the spatial part.
    EXPECT_EQ(top[2 * 21 + 1], uint16_t(15.0 * std::exp(-51.0 * 51.0 / 3200.0))); // 0xB500 := wr(51)
    EXPECT_EQ(top[2 * 21], 0xB500);
}

// At index 0 a ROI is made vertically symmetric by using the smaller of its top and bottom margins
// on both sides. For rows 2000 to 2100 the margins are 2000 and 60, so the window becomes 60 to
// 2100 and contains far more than was asked.
TEST(SonyModels, Rva05RoiRule) {
    struct Case {
        unsigned index;
        CamRect in, out;
    } const cases[] = {
        {0, {10, 10, 100, 100}, {0, 8, 240, 2152}},      // aligned, widened to 240, centred vertically
        {0, {0, 2000, 3840, 2100}, {0, 60, 3840, 2100}}, // the smaller margin on both sides
        {0, {0, 0, 0, 0}, {0, 0, 3840, 2160}},
        {1, {10, 10, 100, 100}, {0, 8, 120, 100}}, // alignment only
    };
    for (const Case& c : cases) {
        // The rectangle returned is what the camera will deliver, so it can differ from the
        // request in position and size. An all-zero request means the full frame and comes back as
        // 3840 x 2160 at index 0.
        const CamRect r = CRVA05::AdjustRoiFor(c.in, c.index, 1920, 1080);
        EXPECT_EQ(r.left, c.out.left) << c.index << " " << c.in.left;
        EXPECT_EQ(r.top, c.out.top) << c.index << " " << c.in.left;
        EXPECT_EQ(r.right, c.out.right) << c.index << " " << c.in.left;
        EXPECT_EQ(r.bottom, c.out.bottom) << c.index << " " << c.in.left;
    }
}

// ---- On the simulated bus ----

class SonyUnit : public test::UnitFixture<sim::SonyFirmware> {
protected:
    // A camera of a row opened through the row's factory, as model class C.
    template <class C>
    C* open(const char* code, uint16_t pid, uint16_t fpgaVersion, uint16_t chipId = 0) {
        // The FPGA version and chip id are put into the simulated registers from this callback so
        // that the open itself finds them and picks its version-dependent settings. A chipId of 0
        // leaves the simulator's own value in place.
        C* c = openWith<C>(code, pid, [&](sim::SonyFirmware& cam) {
            cam.setReg(0xFEFF, fpgaVersion);
            if (chipId) cam.setReg(0xFFFF, chipId);
        });
        // A failed open is recorded without ending the test, because an ASSERT cannot be used in a
        // function that returns a value. Callers therefore check the pointer with ASSERT_NE before
        // using it.
        EXPECT_EQ(opened, ZECAM_S_OK);
        return c;
    }
    // The last byte written to sensor register r through sensor port (device register) port.
    uint32_t portByte(uint16_t port, uint8_t r) const {
        uint32_t v = 0;
        // The loop runs to the end on purpose: later writes override earlier ones, as they would
        // in the sensor. The log it scans starts at the last clearRequests.
        for (const auto& w : writes(0x0B))
            if (w.first == port && (w.second >> 8) == r) v = w.second & 0xFF;
        return v;
    }
    // The frame length is split over two 16-bit device registers, the high half in 0x4000 and the
    // low half in 0x5000.
    uint32_t frameRegs() const { return uint32_t(camera->reg(0x4000)) << 16 | camera->reg(0x5000); }
};

TEST_F(SonyUnit, Rva02ExposureWindowAndSequences) {
    CRVA02* c = open<CRVA02>("RVA02", 0x113A, 0x0300);
    ASSERT_NE(c, nullptr);
    // The line length is set directly, bypassing the speed tables, so that times read as row
    // counts. Later steps that recompute the line length would undo this.
    c->m_lineLength = 27; // one line per microsecond
    struct Case {
        // The frame base is 1636: 1625 rows leave a shutter of 11 and 1626 leave 10, the minimum.
        // Beyond that the frame grows, 2000 + 10 = 2010.
        uint32_t us, frame, shutter;
    } const cases[] = {{1600, 1636, 36}, {1625, 1636, 11}, {1626, 1636, 10}, {2000, 2010, 10}};
    for (const Case& k : cases) {
        EXPECT_EQ(c->bSetExpoTime(k.us), ZECAM_S_OK);
        EXPECT_EQ(frameRegs(), k.frame) << k.us;
        EXPECT_EQ(camera->sensorReg(0x301E) | camera->sensorReg(0x301F) << 8, k.shutter) << k.us;
        EXPECT_EQ(camera->sensorReg(0x3001), 0);
    }
    // In this format the level is shifted left by four, 0x123 to 0x1230, and the two registers
    // receive 0x30 and 0x2, so the top digit does not reach the sensor.
    EXPECT_EQ(c->bSetBlackLevel(0x123), ZECAM_S_OK);
    EXPECT_EQ(camera->sensorReg(0x300A), 0x30);
    EXPECT_EQ(camera->sensorReg(0x300B), 0x2);

    // At index 1 an all-zero ROI stays all zero for the alignment, and the writer programs the FPGA's
    // full 1920 x 1080 window alone.
    static_cast<PlBase*>(c)->resolutionIndex = 1;
    CamRect all{};
    EXPECT_EQ(c->bAdjustRoi(all), ZECAM_S_OK);
    EXPECT_EQ(all.right, 0);
    // The log is emptied before each step whose writes are examined; without this, writes from the
    // open or an earlier step could satisfy the check.
    camera->clearRequests();
    c->bWriteRoiHw(all);
    // The FPGA takes the width in units of 8 pixels here, 1920 / 8 = 240, and the height in rows.
    // The empty sensor log below confirms that no sensor window was touched.
    EXPECT_TRUE(HasRun(writes(0x0B), {{0xA200, 240}, {0xA400, 1080}, {0xA600, 1}, {0xA800, 19}}));
    EXPECT_TRUE(writes(0x26).empty());
    EXPECT_EQ(c->m_windowHeight, 1080u);
    // The index goes back to 0 before the start, since the sequence and the 2048 x 1536 format
    // expected below belong to the full resolution.
    static_cast<PlBase*>(c)->resolutionIndex = 0;

    camera->clearRequests();
    EXPECT_EQ(device->startSensor(), ZECAM_S_OK);
    const Writes s = writes(0x26);
    ASSERT_FALSE(s.empty());
    // The start opens with the same write that ends the stop below, so the mode registers are
    // programmed with 0x3003 at 1.
    EXPECT_EQ(s.front(), (Writes::value_type{0x3003, 1}));
    EXPECT_TRUE(HasRun(s, {{0x3061, 0xB1}, {0x3062, 0}, {0x316C, 0x2C}, {0x316D, 0x0A}}));
    EXPECT_TRUE(HasRun(s, {{0x3012, 0x0E}, {0x3013, 0x01}, {0x309D, 0x82}}));
    EXPECT_TRUE(HasRun(s, {{0x3337, 0x1B}, {0x333C, 0x01}, {0x333D, 0x03}}));
    EXPECT_TRUE(HasRun(s, {{0x3007, 0x41}, {0x3009, 0}, {0x3036, 0x0C}}));
    const Writes r = writes(0x0B);
    EXPECT_TRUE(HasRun(r, {{0x0A00, 0}, {0x0A00, 0xFFFF}}));
    EXPECT_TRUE(HasRun(r, {{0xF400, 4}, {0xF600, 4}, {0xEE00, 1}}));
    EXPECT_EQ(camera->frameFormat().width, 2048u);
    EXPECT_EQ(camera->frameFormat().height, 1536u);
    camera->clearRequests();
    device->stopSensor();
    // Comparing the whole log, not looking for a run in it, also proves that the stop sends
    // nothing else. The capture register 0x0A00 is cleared twice, and the sensor write goes by the
    // other request.
    EXPECT_EQ(writes(0x0B), (Writes{{0x0A00, 0}, {0x0A00, 0}}));
    EXPECT_EQ(writes(0x26), (Writes{{0x3003, 1}}));
}

TEST_F(SonyUnit, Rva03ModeStepWindowAndStillSwitch) {
    CRVA03* c = open<CRVA03>("RVA03", 0x111A, 0x0600);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetFeatureFlags() & 8, 8u); // sharpening from FPGA 1536
    PlBase& pl = *c;
    // At this line length 2100000 us are 2100 rows. The base of 2200 leaves a shutter of 100,
    // while 2193 rows would leave 7, under the minimum of 8, so the frame becomes 2193 + 8 = 2201.
    c->m_lineLength = 30857; // 1000 us per line
    pl.resolutionIndex = 1;
    EXPECT_EQ(c->bSetExpoTime(2100000), ZECAM_S_OK); // the binned base is 2200 whatever the window
    EXPECT_EQ(frameRegs(), 2200u);
    EXPECT_EQ(camera->sensorReg(0x3034), 100);
    EXPECT_EQ(c->bSetExpoTime(2193000), ZECAM_S_OK);
    EXPECT_EQ(frameRegs(), 2201u);
    EXPECT_EQ(camera->sensorReg(0x3034), 8);
    pl.resolutionIndex = 0;

    // The level is divided by three for this FPGA, 100 to 33, and the same value goes to both
    // sharpening registers.
    EXPECT_EQ(c->bSetUsm(100, 0, 0), ZECAM_S_OK);
    EXPECT_EQ(camera->reg(0xBC00), 33);
    EXPECT_EQ(camera->reg(0xBD00), 33);

    // The vertical start: y + 8 for a full-height window on firmware protocol 49 or less, else 4088 - y.
    c->m_ispVersion = 49;
    // Both conditions of the rule are exercised: firmware protocol 49 with a full-height window
    // gives 0 + 8, the same protocol with 1024 rows from y = 100 gives 4088 - 100 = 3988, and
    // protocol 56 gives 4088 even at full height.
    c->WriteWindow(3072, 2048, 0, 0);
    EXPECT_EQ(camera->sensorReg(0x31A0) | camera->sensorReg(0x31A1) << 8, 8);
    c->WriteWindow(3072, 1024, 0, 100);
    EXPECT_EQ(camera->sensorReg(0x31A0) | camera->sensorReg(0x31A1) << 8, 3988);
    c->m_ispVersion = 56;
    c->WriteWindow(3072, 2048, 0, 0);
    EXPECT_EQ(camera->sensorReg(0x31A0) | camera->sensorReg(0x31A1) << 8, 4088);

    ASSERT_EQ(device->startSensor(), ZECAM_S_OK);
    EXPECT_EQ(camera->reg(0xBE00), 0x0E);
    EXPECT_EQ(camera->frameFormat().width, 3072u);
    // Stills at index 1 and back: the binned window, then the full one, each with the stream restarted.
    camera->clearRequests();
    EXPECT_EQ(device->StillGrabMode(1, true), ZECAM_S_OK);
    EXPECT_EQ(camera->frameFormat().width, 1536u);
    EXPECT_EQ(camera->frameFormat().height, 1024u);
    EXPECT_TRUE(HasRun(writes(0x26), {{0x300D, 0x05}, {0x300E, 0x23}, {0x3010, 0x01}}));
    // The last device write sets 0x0A00 to 0xFFFF again, so capture resumes after the window and
    // mode have changed, not in the middle of the switch.
    EXPECT_EQ(writes(0x0B).back(), (Writes::value_type{0x0A00, 0xFFFF}));
    EXPECT_EQ(device->StillGrabMode(0, false), ZECAM_S_OK);
    EXPECT_EQ(camera->frameFormat().width, 3072u);
    camera->clearRequests();
    device->stopSensor();
    EXPECT_EQ(writes(0x26), (Writes{{0x3009, 1}}));
}

TEST_F(SonyUnit, Rva04TransferBlocksAndBinnedExposure) {
    CRVA04* c = open<CRVA04>("RVA04", 0x1217, 0x0500);
    ASSERT_NE(c, nullptr);
    PlBase& pl = *c;
    EXPECT_EQ(c->bSetSpeed(0), ZECAM_S_OK);
    // FPGA version 0x0500 is 1280, the first with 1024-byte blocks, so a 3072-byte line is 3
    // blocks and the frame 3 x 2048 = 6144. Setting the speed also programs these words.
    EXPECT_EQ(camera->reg(0x5C00), 3);
    EXPECT_EQ(camera->reg(0x5E00), 6144);
    pl.resolutionIndex = 1;
    c->m_windowHeight = 1024;
    // One microsecond is far too short to stretch the frame, so the registers show the bare base.
    EXPECT_EQ(c->bSetExpoTime(1), ZECAM_S_OK); // the base doubles the binned window: 2048 + 80
    EXPECT_EQ(frameRegs(), 2128u);
    // Window coordinates in sensor pixels, doubled at index 1.
    c->WriteWindow(768, 512, 16, 8);
    // The start column is 2 x 16 = 32, the start row counts down from 4096 by 2 x 8, and the end
    // column is 2 x 768 plus the start. The frame format still reports the 768 output pixels.
    EXPECT_EQ(camera->sensorReg(0x319C) | camera->sensorReg(0x319D) << 8, 32);
    EXPECT_EQ(camera->sensorReg(0x31A0) | camera->sensorReg(0x31A1) << 8, 4096 - 16);
    EXPECT_EQ(camera->sensorReg(0x319E) | camera->sensorReg(0x319F) << 8, 2 * 768 + 32);
    EXPECT_EQ(camera->frameFormat().width, 768u);
    pl.resolutionIndex = 0;

    camera->clearRequests();
    EXPECT_EQ(device->startSensor(), ZECAM_S_OK);
    const Writes r = writes(0x0B);
    EXPECT_TRUE(HasRun(r, {{0x2000, 0}}));
    EXPECT_TRUE(HasRun(r, {{0xAA00, 0}}));
    // The write to 0xEE00 has to come last in the start; the trailer format checked below is in
    // place by then.
    EXPECT_EQ(r.back(), (Writes::value_type{0xEE00, 1}));
    EXPECT_TRUE(HasRun(writes(0x26), {{0x3004, 0x00}, {0x3059, 0x00}, {0x3066, 0x06}}));
    EXPECT_EQ(camera->trailerBytes(), 68u);
}

TEST_F(SonyUnit, Rva04V2FrameRateAndTransferSetup) {
    CRVA04V2* c = open<CRVA04V2>("RVA04V2", 0x134B, 0x0608);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetFeatureFlags() & 0x28, 0x28u);
    PlBase& pl = *c;
    EXPECT_EQ(c->bSetBandwidth(100, false), ZECAM_S_OK);
    EXPECT_EQ(c->GetLineLength(), 340u);
    EXPECT_EQ(camera->reg(0x8000), 340);
    // The precise rate is in tenths of a frame per second: 432000000 / (340 x 2108) = 602.
    EXPECT_EQ(c->GetMaxPreciseFrameRate(), 602u); // 60.2 fps
    // The lower limit is rounded up: 432000000 / (340 x 131070) is 9.7, so 10 is the lowest rate
    // whose frame stays within 131070 rows.
    EXPECT_EQ(c->GetMinPreciseFrameRate(), 432000000u / (340u * 131070u) + 1);
    // Frame memory set-up of FPGA 1544 on: 3072 x 2048 bytes plus 4096.
    const uint32_t o = 3072u * 2048u + 4096u;
    // The frame size o is 6295552 bytes, so t is 512000000 / 6295552 = 81, minus 1. The size is
    // then split over two registers: the low half with its last three bits cleared is 0x1000, and
    // the high half is 0x60.
    const uint16_t t = uint16_t(512000000u / o - 1);
    EXPECT_EQ(camera->reg(0x1FB6), t);
    EXPECT_EQ(camera->reg(0x1FB8), o & 0xFFF8);
    EXPECT_EQ(camera->reg(0x1FBA), o >> 16);
    EXPECT_EQ(camera->reg(0x1F5A), (((3072u * 2048u >> 4) + 4) & 0x3F) << 8);
    EXPECT_EQ(c->bSetBandwidth(50, false), ZECAM_S_OK);
    EXPECT_EQ(c->GetLineLength(), 680u);

    // The precise frame rate stretches the exposure's frame base; while none is set the stored base holds.
    c->bSetBandwidth(100, false);
    // At 10 fps the base is 432000000 / (340 x 100) = 12705 rows, cut down from 12705.9. Clearing
    // the rate brings back 2108, which is the window's 2048 rows plus 60.
    pl.precise = 100; // 10 fps
    EXPECT_EQ(c->FrameBase(), 12705u);
    // The frame base takes effect in the registers when the exposure is next written, so the test
    // sets the exposure again after changing the rate.
    EXPECT_EQ(c->bSetExpoTime(1000), ZECAM_S_OK);
    EXPECT_EQ(frameRegs(), 12705u);
    pl.precise = 0;
    EXPECT_EQ(c->FrameBase(), 2108u);
    EXPECT_EQ(c->bSetExpoTime(1000), ZECAM_S_OK);
    EXPECT_EQ(frameRegs(), 2108u);

    struct Usm {
        uint16_t fpga, level, written;
    } const usm[] = {{1542, 150, 10}, {1543, 150, 150}};
    for (const Usm& u : usm) {
        // The version is changed on the open camera, which works because bSetUsm looks at it at
        // the time of the call. From 1543 on the level is written as given; before that 150 is
        // written as 10.
        c->m_fpgaVersion = u.fpga;
        EXPECT_EQ(c->bSetUsm(u.level, 0, 0), ZECAM_S_OK);
        EXPECT_EQ(camera->reg(0xBC00), u.written) << u.fpga;
        EXPECT_EQ(camera->reg(0xBD00), u.written) << u.fpga;
    }
    camera->clearRequests();
    EXPECT_EQ(c->bSetDenoise(5), ZECAM_S_OK);
    EXPECT_EQ(camera->reg(0x9100), 9);
    EXPECT_EQ(camera->reg(0xB700), 9);
    EXPECT_EQ(camera->reg(0xC500), 5);
}

TEST_F(SonyUnit, Rva05WindowByFpgaAndExposure) {
    // Both versions must deliver the same 3840-wide picture, but the FPGA takes the width in units
    // of 4 pixels in one case and 6 in the other, 960 against 640, and the trailer shrinks from 60
    // to 52 bytes.
    struct Case {
        uint16_t fpga;
        uint16_t widthReg, mode;
        uint32_t trailer;
    } const cases[] = {{0x0500, 960, 4, 60}, {4096, 640, 3, 52}};
    for (const Case& k : cases) {
        CRVA05* c = open<CRVA05>("RVA05", 0x116C, k.fpga);
        ASSERT_NE(c, nullptr);
        c->WriteWindow(3840, 2160, 0, 0);
        EXPECT_EQ(camera->reg(0xA200), k.widthReg) << k.fpga;
        EXPECT_EQ(camera->reg(0xA600), k.mode) << k.fpga;
        EXPECT_EQ(camera->frameFormat().width, 3840u) << k.fpga;
        EXPECT_EQ(c->Trailer().bytes, k.trailer) << k.fpga;
        c->m_lineLength = 48; // one row per microsecond
        EXPECT_EQ(c->bSetExpoTime(4449), ZECAM_S_OK);
        EXPECT_EQ(frameRegs(), 4462u);
        // RVA05 is reached through port 0x1000, so the shutter is put together from the last bytes
        // sent to sensor registers 0x0C and 0x0D, low byte first. The value 13 is the one from the
        // pure exposure table.
        EXPECT_EQ(portByte(0x1000, 0x0C) | portByte(0x1000, 0x0D) << 8, 13);
        EXPECT_EQ(c->bSetExpoGain(200), ZECAM_S_OK);
        EXPECT_EQ(portByte(0x1000, 0x0A) | portByte(0x1000, 0x0B) << 8, 1024);
        // The unit is closed and the handle cleared before the next row opens another version;
        // after the close the pointer c must not be used.
        device->close();
        device = nullptr;
    }
}

TEST_F(SonyUnit, Rva06ChipIdsExposureBlackLevelAndTemperature) {
    // Both chip ids must be accepted for the same product id. The open further down passes no id,
    // which leaves the simulator's default.
    for (uint16_t chip : {uint16_t(0x334B), uint16_t(0x334C)}) {
        CRVA06* c = open<CRVA06>("RVA06", 0x11FA, 0x0500, chip);
        ASSERT_NE(c, nullptr) << std::hex << chip;
        device->close();
        device = nullptr;
    }
    CRVA06* c = open<CRVA06>("RVA06", 0x11FA, 0x0500);
    ASSERT_NE(c, nullptr);
    c->m_lineLength = 60; // one row per microsecond
    c->m_windowHeight = 2160;
    struct Case {
        // The base is 2250 for 2160 rows and the shutter is at least 5. 0x100000 rows are halved
        // to 0x80000 and the line doubles from 60 to 120, so the frame is 0x80000 + 5.
        uint32_t us, frame, shutter;
        uint16_t line;
    } const cases[] = {{2244, 2250, 6, 60}, {2245, 2250, 5, 60}, {0x100000, 0x80005, 5, 120}};
    // Frame and shutter span three 8-bit registers, low byte first, so a value above 16 bits such
    // as 0x80005 can be read back whole.
    auto sensor24 = [&](uint16_t reg) {
        return uint32_t(camera->sensorReg(reg)) | camera->sensorReg(reg + 1) << 8 |
               camera->sensorReg(reg + 2) << 16;
    };
    for (const Case& k : cases) {
        EXPECT_EQ(c->bSetExpoTime(k.us), ZECAM_S_OK);
        EXPECT_EQ(sensor24(0x3030), k.frame) << k.us;
        EXPECT_EQ(sensor24(0x3058), k.shutter) << k.us;
        EXPECT_EQ(camera->sensorReg(0x3034) | camera->sensorReg(0x3035) << 8, k.line) << k.us;
    }
    // A long exposure at the long USB 2 line: the line-length word saturates at two doublings, never wraps.
    c->m_lineLength = 15040;
    // The longest time asks for about 17 million rows; after the two doublings that fit 16 bits
    // some 4.3 million remain, so the rows are clamped to kMaxRows and the frame is 5 more.
    EXPECT_EQ(c->bSetExpoTime(0xFFFFFFFF), ZECAM_S_OK);
    EXPECT_EQ(camera->sensorReg(0x3034) | camera->sensorReg(0x3035) << 8, 60160);
    EXPECT_EQ(sensor24(0x3030), CRVA06::kMaxRows + 5);

    struct Black {
        uint8_t format;
        // The level is scaled by bit depth: for RAW8 0x123 x 4 = 0x48C, split into 0x8C and 0x4,
        // and for RAW12 0x123 / 4 = 0x48.
        uint16_t low, high;
    } const black[] = {{ZECAM_PIXELFORMAT_RAW8, 0x8C, 0x4}, {ZECAM_PIXELFORMAT_RAW12, 0x48, 0}};
    for (const Black& b : black) {
        static_cast<PlBase*>(c)->pixelFormat = b.format;
        EXPECT_EQ(c->bSetBlackLevel(0x123), ZECAM_S_OK);
        EXPECT_EQ(camera->sensorReg(0x3302), b.low);
        EXPECT_EQ(camera->sensorReg(0x3303), b.high);
    }
    static_cast<PlBase*>(c)->pixelFormat = ZECAM_PIXELFORMAT_RAW8;

    struct Temp {
        uint16_t word;
        // The word is signed with 8 fraction bits: 0x1900 is 25.0 degrees. 0xFFE0 is -0.125
        // degrees, or -1.25 tenths, and gives -1, so the result is cut towards zero; 0x8000 checks
        // the sign at the lower end.
        int16_t tenths;
    } const temps[] = {{0x1900, 250}, {0xFFE0, -1}, {0x8000, -1280}};
    for (const Temp& t : temps) {
        camera->setTemperatureWord(t.word);
        int16_t out = 0;
        EXPECT_EQ(c->bGetTemperature(&out), ZECAM_S_OK);
        EXPECT_EQ(out, t.tenths) << std::hex << t.word;
    }

    // A window from row 50 moves the clamp lines.
    c->WriteWindow(3840, 1000, 0, 50);
    // The window start is 176 + 2 x 50 = 276. The same 176 appears as 0xB0 in the start sequence,
    // where the window begins at row 0.
    EXPECT_EQ(camera->sensorReg(0x3074) | camera->sensorReg(0x3075) << 8, 276);
    EXPECT_EQ(camera->sensorReg(0x30C6), 18);
    EXPECT_EQ(camera->sensorReg(0x30CE), 100);

    camera->clearRequests();
    EXPECT_EQ(device->startSensor(), ZECAM_S_OK);
    const Writes s = writes(0x26);
    EXPECT_TRUE(HasRun(s, {{0x300C, 0x5B}, {0x300D, 0x40}}));
    EXPECT_TRUE(HasRun(s, {{0x304C, 0x14}, {0x3074, 0xB0}}));
    EXPECT_TRUE(HasRun(s, {{0x3796, 0xA1}, {0x3E04, 0x0E}, {0x3280, 0}}));
    EXPECT_TRUE(HasRun(s, {{0x3000, 0}, {0x3002, 0}}));
    EXPECT_TRUE(HasRun(writes(0x0B), {{0x2000, 1}, {0x2000, 0}}));
    camera->clearRequests();
    device->stopSensor();
    // The stop mirrors the start: 0x3000 then 0x3002 are cleared to run the sensor, and they are
    // set to 1 in the reverse order to halt it.
    EXPECT_EQ(writes(0x26), (Writes{{0x3002, 1}, {0x3000, 1}}));
}

TEST_F(SonyUnit, Rva07ExposureFormatConversionGainAndSequences) {
    CRVA07* c = open<CRVA07>("RVA07", 0x1388, 0x0500);
    ASSERT_NE(c, nullptr);
    PlBase& pl = *c;
    // These values are 20 bits wide, so the upper half of the third byte is masked off.
    auto sensor20 = [&](uint16_t reg) {
        return uint32_t(camera->sensorReg(reg)) | camera->sensorReg(reg + 1) << 8 |
               (camera->sensorReg(reg + 2) & 0xF) << 16;
    };
    c->m_lineLength = 297; // a quarter row per microsecond
    c->m_windowHeight = 2160;
    struct Case {
        // Four microseconds make one row. 1 us is raised to 2 rows, 2250 - 2 = 2248; 8968 us are
        // 2242 rows and reach the minimum shutter of 8; 12000 us are 3000 rows and extend the
        // frame to 3008.
        uint32_t us, frame, shutter;
    } const cases[] = {{1, 2250, 2248}, {8964, 2250, 9}, {8968, 2250, 8}, {12000, 3008, 8}};
    for (const Case& k : cases) {
        EXPECT_EQ(c->bSetExpoTime(k.us), ZECAM_S_OK);
        EXPECT_EQ(sensor20(0x3028), k.frame) << k.us;
        EXPECT_EQ(sensor20(0x3050), k.shutter) << k.us;
        EXPECT_EQ(camera->sensorReg(0x302C) | camera->sensorReg(0x302D) << 8, 297) << k.us;
        EXPECT_EQ(camera->sensorReg(0x3001), 0);
    }

    struct Format {
        uint8_t format;
        uint16_t yuv, wide;
        uint32_t line;
    } const formats[] = {{ZECAM_PIXELFORMAT_UYVY, 1, 1, 6560},
                         {ZECAM_PIXELFORMAT_RAW12, 0, 1, 6560},
                         {ZECAM_PIXELFORMAT_RAW8, 0, 0, 3280}};
    // The speed level is fixed first, because the line length is looked up from it each time the
    // format changes. That lookup also replaces the line length of 297 set by hand above.
    pl.speed = 0;
    for (const Format& f : formats) {
        // The member is set before the call so that code which reads the stored format sees the
        // new one too. The wide formats double the line, 3280 to 6560, and the new length must
        // reach the sensor as well as the getter.
        pl.pixelFormat = f.format;
        c->bSetPixelFormat(f.format);
        EXPECT_EQ(camera->reg(0x1F00), f.yuv) << int(f.format);
        EXPECT_EQ(camera->reg(0x0200), f.wide) << int(f.format);
        EXPECT_EQ(c->GetLineLength(), f.line) << int(f.format);
        EXPECT_EQ(camera->sensorReg(0x302C) | camera->sensorReg(0x302D) << 8, f.line) << int(f.format);
    }

    struct Black {
        uint8_t format;
        // The RAW8 result is 0x48C, but the high register reads 0 here: the bit above the field is
        // dropped, unlike on RVA06.
        uint16_t low, high;
    } const black[] = {{ZECAM_PIXELFORMAT_RAW8, 0x8C, 0}, {ZECAM_PIXELFORMAT_RAW12, 0x48, 0}};
    for (const Black& b : black) {
        pl.pixelFormat = b.format;
        EXPECT_EQ(c->bSetBlackLevel(0x123), ZECAM_S_OK);
        EXPECT_EQ(camera->sensorReg(0x30DC), b.low);
        EXPECT_EQ(camera->sensorReg(0x30DD), b.high);
    }
    pl.pixelFormat = ZECAM_PIXELFORMAT_RAW8;

    // Without a pipeline object (the open builds one; it goes here) the conversion gain reaches the
    // sensor, but no gain can follow it.
    if (pl.pl8) PL_Delete(pl.pl8.get());
    if (pl.pl16) PL_Delete(pl.pl16.get());
    pl.pl8.reset();
    pl.pl16.reset();
    EXPECT_EQ(c->bSetCG(1), ZECAM_E_UNEXPECTED);
    EXPECT_EQ(camera->sensorReg(0x3030), 1);
    int16_t t = 0;
    EXPECT_EQ(c->bGetTemperature(&t), ZECAM_S_OK);
    EXPECT_EQ(t, 250);

    // A ROI's x counts from the right edge of the mirrored sensor.
    camera->clearRequests();
    c->bWriteRoiHw(CamRect{0, 0, 1920, 1080});
    // The bytes are low first: 0x0780 is the column 3840 - 1920 = 1920, and 0x07B0 is the width of
    // 1920 plus 48.
    EXPECT_TRUE(HasRun(writes(0x26), {{0x303C, 0x80}, {0x303D, 0x07}, {0x303E, 0xB0}, {0x303F, 0x07}}));
    EXPECT_EQ(camera->frameFormat().width, 1920u);

    camera->clearRequests();
    EXPECT_EQ(device->startSensor(), ZECAM_S_OK);
    const Writes s = writes(0x26);
    EXPECT_TRUE(HasRun(s, {{0x3014, 0}, {0x3015, 3}, {0x3460, 0x21}, {0x3478, 0xA1}}));
    EXPECT_TRUE(HasRun(s, {{0x5222, 0x91}, {0x5224, 0x87}, {0x5226, 0x82}, {0x3020, 1}, {0x3018, 0x14}}));
    EXPECT_TRUE(HasRun(s, {{0x3000, 0}, {0x3002, 0}}));
    EXPECT_EQ(writes(0x0B).back(), (Writes::value_type{0xEE00, 1}));
    // The start programs the full window again, so the 1920-wide one written directly above does
    // not carry over.
    EXPECT_EQ(camera->frameFormat().width, 3840u);
    EXPECT_EQ(camera->trailerBytes(), 60u);
    EXPECT_EQ(c->Trailer().bytes, 60u);
    // The still switch to index 1: the binned readout and window, then the sensor runs again.
    camera->clearRequests();
    EXPECT_EQ(device->StillGrabMode(1, true), ZECAM_S_OK);
    // The sensor is halted before the readout mode changes and released by the last write, so the
    // mode registers are not altered while it streams.
    EXPECT_TRUE(HasRun(writes(0x26), {{0x3002, 1}, {0x3000, 1}, {0x3018, 0x10}, {0x301B, 1}}));
    EXPECT_EQ(writes(0x26).back(), (Writes::value_type{0x3002, 0}));
    EXPECT_EQ(camera->reg(0x2000), 1);
    EXPECT_EQ(camera->frameFormat().width, 1920u);
    camera->clearRequests();
    device->stopSensor();
    EXPECT_EQ(writes(0x26), (Writes{{0x3002, 1}, {0x3000, 1}}));
}

TEST_F(SonyUnit, Rva08PagePortsAndSequences) {
    CRVA08* c = open<CRVA08>("RVA08", 0x1134, 0x0500);
    ASSERT_NE(c, nullptr);
    PlBase& pl = *c;
    c->m_lineLength = 42; // one row per microsecond
    EXPECT_EQ(c->bSetExpoTime(3109), ZECAM_S_OK);
    EXPECT_EQ(frameRegs(), 3120u);
    EXPECT_EQ(portByte(0x1000, 0x0B) | portByte(0x1000, 0x0C) << 8, 11u);
    camera->clearRequests();
    EXPECT_EQ(c->bSetExpoGain(200), ZECAM_S_OK);
    // The code 1024 is 0x0400 and goes out as two port writes, register 0x09 with the low byte
    // 0x00 and register 0x0A with the high byte 0x04.
    EXPECT_EQ(writes(0x0B), (Writes{{0x1000, 0x0900}, {0x1000, 0x0A04}}));

    struct Black {
        uint8_t format;
        uint16_t word;
    } const black[] = {{ZECAM_PIXELFORMAT_RAW8, 0x4500}, {ZECAM_PIXELFORMAT_RAW12, 0x4510}};
    for (const Black& b : black) {
        pl.pixelFormat = b.format;
        camera->clearRequests();
        EXPECT_EQ(c->bSetBlackLevel(0x40), ZECAM_S_OK);
        // Register 0x45 takes a single byte, and the result depends on the depth: 0x40 is written
        // as 0x10 for RAW12 and as 0x00 for RAW8.
        EXPECT_EQ(writes(0x0B), (Writes{{0x1000, b.word}})) << int(b.format);
    }
    pl.pixelFormat = ZECAM_PIXELFORMAT_RAW8;

    // No hardware ROI: a window changes nothing in the camera.
    camera->clearRequests();
    c->bWriteRoiHw(CamRect{64, 32, 704, 512});
    EXPECT_TRUE(camera->requests(0x0B).empty());

    camera->clearRequests();
    EXPECT_EQ(device->startSensor(), ZECAM_S_OK);
    const Writes r = writes(0x0B);
    EXPECT_TRUE(HasRun(r, {{0x2000, 2}, {0x0200, 0}, {0x1000, 0x1200}}));
    EXPECT_TRUE(HasRun(r, {{0x1000, 0x1200},
                           {0x1000, 0x0300},
                           {0x1000, 0x0400},
                           {0x1000, 0x0507},
                           {0x1000, 0xB647},
                           {0x1003, 0x523C}}));
    EXPECT_TRUE(HasRun(r, {{0x1000, 0x4D10}, {0x1000, 0x5404}}));
    EXPECT_TRUE(HasRun(r, {{0x1000, 0xCC00},
                           {0x1000, 0xCE0E},
                           {0x1000, 0x1A01},
                           {0x1000, 0x0006},
                           {0x1000, 0x0004},
                           {0x1000, 0x0111}}));
    // The window is 4000 columns in units of 10 and 3000 rows. The write of 0 to 0x2000 ends the
    // set-up that began with 2 written to the same register.
    EXPECT_TRUE(HasRun(r, {{0xA200, 400}, {0xA400, 3000}, {0xA600, 0x0D}, {0xA800, 0x16}, {0x2000, 0}}));
    EXPECT_EQ(r.back(), (Writes::value_type{0xEE00, 1}));
    EXPECT_EQ(camera->frameFormat().width, 4000u);
    EXPECT_EQ(camera->frameFormat().height, 3000u);
    camera->clearRequests();
    EXPECT_EQ(device->StillGrabMode(1, true), ZECAM_S_OK);
    EXPECT_TRUE(
        HasRun(writes(0x0B), {{0x1000, 0x0333}, {0x1000, 0x0489}, {0x1000, 0x054D}, {0x1000, 0xB667}}));
    EXPECT_EQ(camera->frameFormat().width, 2048u);
    EXPECT_EQ(camera->frameFormat().height, 1080u);
    camera->clearRequests();
    device->stopSensor();
    // Capture is switched off at the FPGA first, and the sensor follows with 3 written to its
    // register 0 through the port.
    EXPECT_EQ(writes(0x0B), (Writes{{0x0A00, 0}, {0x0A00, 0}, {0x1000, 0x0003}}));
}

TEST_F(SonyUnit, Rva09ModesSharpeningAndFeatures) {
    struct Feature {
        // 1535 and 1536 are the two sides of the version limit for sharpening, and the loop closes
        // the unit between them because the flags are worked out for an open camera.
        uint16_t fpga;
        uint64_t sharpening;
    } const features[] = {{1535, 0}, {1536, 8}};
    for (const Feature& f : features) {
        CRVA09* c = open<CRVA09>("RVA09", 0x1122, f.fpga);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->GetFeatureFlags() & 8, f.sharpening) << f.fpga;
        device->close();
        device = nullptr;
    }
    CRVA09* c = open<CRVA09>("RVA09", 0x1122, 0x0600);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->bSetUsm(9, 0, 0), ZECAM_S_OK);
    EXPECT_EQ(camera->reg(0xBC00), 3);
    EXPECT_EQ(camera->reg(0xBD00), 3);
    c->m_lineLength = 2320;
    camera->clearRequests();
    EXPECT_EQ(c->bSetExpoTime(100), ZECAM_S_OK); // 4 rows
    // 100 us fall below the minimum and become 4 rows, so the shutter is 3728 - 4 = 3724, or
    // 0x0E8C, sent as 0x8C to register 0x0B and 0x0E to 0x0C. The exact match also fixes the
    // order: shutter first, then the frame length.
    EXPECT_EQ(writes(0x0B), (Writes{{0x1000, 0x0B8C}, {0x1000, 0x0C0E}, {0x4000, 0}, {0x5000, 3728}}));
    camera->clearRequests();
    EXPECT_EQ(c->bSetExpoGain(200), ZECAM_S_OK);
    EXPECT_EQ(writes(0x0B), (Writes{{0x1000, 0x0900}, {0x1000, 0x0A04}}));

    camera->clearRequests();
    EXPECT_EQ(device->startSensor(), ZECAM_S_OK);
    const Writes r = writes(0x0B);
    EXPECT_TRUE(HasRun(r, {{0x1000, 0x5837}, {0x1000, 0x5A2B}, {0x1003, 0x1211}}));
    EXPECT_TRUE(HasRun(r, {{0x1006, 0x5C01}, {0x1006, 0x5E01}, {0x0200, 0}, {0x1000, 0x0200}}));
    EXPECT_TRUE(HasRun(r, {{0xA200, 1360}, {0xA600, 37}, {0xA400, 3648}, {0xA800, 41}, {0x2000, 0}}));
    EXPECT_TRUE(HasRun(r, {{0x1000, 0x7200}, {0x1000, 0x0002}, {0x1000, 0x0000}, {0x1000, 0x0111}}));
    EXPECT_TRUE(HasRun(r, {{0xEE00, 1}, {0xBE00, 0x0E}}));
    EXPECT_EQ(camera->frameFormat().width, 5440u);
    // Going from 2 to 1 tests a change between two binned modes, not just a change from full
    // resolution.
    for (unsigned index : {2u, 1u}) {
        camera->clearRequests();
        EXPECT_EQ(device->StillGrabMode(index, true), ZECAM_S_OK);
        const Writes w = writes(0x0B);
        // The switch stops capture and puts 3 in sensor register 0 before the new mode is written,
        // and it ends by enabling capture again.
        EXPECT_TRUE(HasRun(w, {{0x0A00, 0}, {0x0A00, 0}, {0x1000, 0x0003}})) << index;
        EXPECT_EQ(w.back(), (Writes::value_type{0x0A00, 0xFFFF})) << index;
        EXPECT_EQ(camera->frameFormat().width, index == 2 ? 1824u : 2736u);
        EXPECT_EQ(camera->frameFormat().height, index == 2 ? 1216u : 1824u);
    }
    camera->clearRequests();
    device->stopSensor();
    EXPECT_EQ(writes(0x0B), (Writes{{0x0A00, 0}, {0x0A00, 0}}));
}

// The entries of the bulk lists (request 0x22) the camera received, as (target, register, value).
struct Entry {
    uint16_t target, reg, value;
    // The equality operator lets whole lists be compared with EXPECT_EQ on vectors.
    bool operator==(const Entry& o) const { return target == o.target && reg == o.reg && value == o.value; }
};
std::vector<Entry> BulkEntries(const sim::SonyFirmware& camera) {
    std::vector<Entry> out;
    // Entries of several requests are joined in the order they were sent, so a position in the
    // result counts across request borders.
    for (const sim::FwRequest& r : camera.requests(0x22))
        for (size_t i = 0; i + 6 <= r.data.size(); i += 6) {
            // The three words of an entry are little-endian. The loop condition adds 6 to the
            // index instead of subtracting it from the size, which would wrap for data shorter
            // than one entry.
            auto word = [&](size_t at) { return uint16_t(r.data[at] | r.data[at + 1] << 8); };
            out.push_back({word(i), word(i + 2), word(i + 4)});
        }
    return out;
}

TEST_F(SonyUnit, Rva10BulkListsWindowAndSequences) {
    // Both names of the model open this unit.
    for (uint16_t pid : {uint16_t(0x1556), uint16_t(0x1651)}) {
        // The result of the open is only tested for null here, since the detailed checks follow
        // with one of the two product ids.
        EXPECT_NE(open<CRVA10>("RVA10", pid, 0x0500), nullptr) << std::hex << pid;
        device->close();
        device = nullptr;
    }
    CRVA10* c = open<CRVA10>("RVA10", 0x1556, 0x0500);
    ASSERT_NE(c, nullptr);
    PlBase& pl = *c;
    c->m_lineLength = 72; // one row per microsecond
    c->m_windowHeight = 3648;
    camera->clearRequests();
    EXPECT_EQ(c->bSetExpoTime(3788), ZECAM_S_OK);
    auto sensor = [&](uint16_t reg) { return uint32_t(camera->sensorReg(reg)); };
    EXPECT_EQ(sensor(0x3038) | sensor(0x3039) << 8 | sensor(0x303A) << 16, 3793u);
    EXPECT_EQ(sensor(0x303B) | sensor(0x303C) << 8, 5u);
    const std::vector<Entry> e = BulkEntries(*camera);
    ASSERT_EQ(e.size(), 12u);
    // The list is framed by 1 and 0 in 0x303F, with the frame and shutter bytes in between, so a
    // half-written exposure lies inside the bracket. The frame is 3793 and the shutter 3793 - 3788
    // = 5.
    EXPECT_EQ(e.front(), (Entry{0x0134, 0x303F, 1}));
    EXPECT_EQ(e.back(), (Entry{0x0134, 0x303F, 0}));

    // The full row at index 1.
    pl.resolutionIndex = 1;
    camera->clearRequests();
    c->WriteWindow(2736, 1824, 0, 0);
    const std::vector<Entry> w = BulkEntries(*camera);
    // This has to be an ASSERT: the iterators below reach entry 22 and would run past the end of a
    // shorter list.
    ASSERT_GE(w.size(), 22u);
    // Entries 18 to 21 go to the FPGA's target instead of the sensor's. The first holds the width
    // in units of 4, 2736 / 4 = 684, and the second the height.
    const std::vector<Entry> fpga(w.begin() + 18, w.begin() + 22);
    EXPECT_EQ(fpga,
              (std::vector<Entry>{
                  {0x02BA, 0x0800, 684}, {0x02BA, 0x0900, 1824}, {0x02BA, 0x0A00, 2}, {0x02BA, 0x0B00, 8}}));
    EXPECT_EQ(sensor(0x3011) | sensor(0x3012) << 8, 0u);
    // Two related heights are derived from the window: 1824 + 16 and 1824 + 20.
    EXPECT_EQ(sensor(0x302F) | sensor(0x3030) << 8, 1840u);
    EXPECT_EQ(sensor(0x3031) | sensor(0x3032) << 8, 1844u);
    EXPECT_EQ(camera->frameFormat().width, 2736u);
    EXPECT_EQ(camera->frameFormat().height, 1824u);
    pl.resolutionIndex = 0;

    CamRect roi{10, 10, 100, 100};
    // The request is widened to the smallest window this mode takes, 720 columns by 372 rows, with
    // the left edge aligned down to 0 and the top to 8.
    EXPECT_EQ(c->bAdjustRoi(roi), ZECAM_S_OK);
    EXPECT_EQ(roi.left, 0);
    EXPECT_EQ(roi.right, 720);
    EXPECT_EQ(roi.top, 8);
    EXPECT_EQ(roi.bottom, 380);

    camera->clearRequests();
    EXPECT_EQ(device->startSensor(), ZECAM_S_OK);
    EXPECT_EQ(writes(0x26).front(), (Writes::value_type{0x3000, 0x0A}));
    EXPECT_TRUE(HasRun(writes(0x26), {{0x3000, 0}}));
    EXPECT_EQ(sensor(0x36F8), 0xC0u);
    EXPECT_EQ(sensor(0x3047), 4u);
    EXPECT_EQ(sensor(0x3004), 4u); // the mode list of index 0
    EXPECT_EQ(writes(0x0B).back(), (Writes::value_type{0xEE00, 1}));
    EXPECT_EQ(camera->frameFormat().width, 5440u);
    camera->clearRequests();
    EXPECT_EQ(device->StillGrabMode(2, true), ZECAM_S_OK);
    EXPECT_EQ(camera->reg(0x0400), 2);
    EXPECT_EQ(sensor(0x3004), 0x1Eu);
    EXPECT_EQ(camera->frameFormat().width, 1824u);
    // The mode registers travel in bulk lists, so single sensor writes are limited to halting and
    // releasing the sensor around them.
    EXPECT_EQ(writes(0x26), (Writes{{0x3000, 1}, {0x3000, 0}}));
    camera->clearRequests();
    device->stopSensor();
    EXPECT_EQ(writes(0x26), (Writes{{0x3000, 1}}));
}

TEST_F(SonyUnit, Rve01V2BulkExposureGainWindowAndStart) {
    for (const char* code : {"RVE01V2", "RVE02V2"}) {
        // The trace adds the model code to failure messages from the loop body, which otherwise
        // would not tell the two passes apart.
        SCOPED_TRACE(code);
        const uint16_t pid = code[3] == '1' ? 0x15FD : 0x15FF;
        CSonyCmosV2* c = open<CSonyCmosV2>(code, pid, 0x0502);
        ASSERT_NE(c, nullptr);
        PlBase& pl = *c;
        EXPECT_EQ(c->m_fpgaVersion, 0x0502); // from register 0xFE00
        auto sensor = [&](uint16_t reg) { return uint32_t(camera->sensorReg(reg)); };

        // A long exposure raises the programmed line length; a short one restores the speed's.
        c->m_speedLineLength = c->m_lineLength = 33800;
        c->m_windowHeight = 3488;
        EXPECT_EQ(c->bSetExpoTime(3000000), ZECAM_S_OK);
        EXPECT_EQ(sensor(0x0342), 56402u);
        EXPECT_EQ(sensor(0x0202), 65530u);
        EXPECT_EQ(sensor(0x0340), 3548u); // window height + 60 at index 0
        // 3.5 s passes 32 bits of clocks: the longest line length, not a wrapped short exposure.
        EXPECT_EQ(c->bSetExpoTime(3500000), ZECAM_S_OK);
        EXPECT_EQ(sensor(0x0342), 0xFFFFu);
        EXPECT_EQ(sensor(0x0202), 65530u);
        camera->clearRequests();
        EXPECT_EQ(c->bSetExpoTime(1000), ZECAM_S_OK);
        EXPECT_EQ(c->GetLineLength(), 33800u);
        // The short exposure sends two bracketed groups, each opened by 0x0100 in 0x0104 and
        // closed by 0: first the line length back to 33800, then the frame length with the 36 rows
        // that were counted for that line length.
        std::vector<Entry> e = BulkEntries(*camera);
        const std::vector<Entry> want = {
            {0x026C, 0x0104, 0x0100}, {0x026C, 0x0342, 33800}, {0x026C, 0x0104, 0}, {0x026C, 0x0104, 0x0100},
            {0x026C, 0x0340, 3548},   {0x026C, 0x0202, 36},    {0x026C, 0x0104, 0},
        };
        EXPECT_EQ(e, want);

        camera->clearRequests();
        EXPECT_EQ(c->bSetExpoGain(1000), ZECAM_S_OK); // 53.3 log10(10)
        EXPECT_EQ(sensor(0x3062), 53u);
        // A gain of 0 has no logarithm, so it must be caught and give code 0.
        EXPECT_EQ(c->bSetExpoGain(0), ZECAM_S_OK);
        EXPECT_EQ(sensor(0x3062), 0u);
        EXPECT_EQ(c->bSetBlackLevel(0x12), ZECAM_S_OK);
        EXPECT_EQ(sensor(0x36DE), 0x120u);
        EXPECT_EQ(sensor(0x301A), 8u);

        // The window counts columns from the right edge of the sensor.
        const int32_t w = code[3] == '1' ? 4632 : 4912;
        camera->clearRequests();
        c->bWriteRoiHw(CamRect{64, 32, 704, 512});
        const uint16_t x = uint16_t(w - 704);
        if (code[3] == '1') {
            EXPECT_EQ(sensor(0x0344), x + 244u);
            EXPECT_EQ(sensor(0x0348), x + 640u + 247u);
            EXPECT_EQ(sensor(0x0346), 32u + 176u);
            EXPECT_EQ(sensor(0x034A), 512u + 183u);
        } else {
            EXPECT_EQ(sensor(0x0344), x + 104u);
            EXPECT_EQ(sensor(0x034A), 512u + 85u);
        }
        // The output size in the sensor exceeds the ROI by 4 columns and 8 rows, 640 + 4 and 480 +
        // 8, while the frame format reports the 640 x 480 that was asked for.
        EXPECT_EQ(sensor(0x034C), 644u);
        EXPECT_EQ(sensor(0x034E), 488u);
        EXPECT_EQ(camera->frameFormat().width, 640u);
        EXPECT_EQ(camera->frameFormat().height, 480u);

        camera->clearRequests();
        EXPECT_EQ(device->startSensor(), ZECAM_S_OK);
        EXPECT_GE(camera->requests(0x22).size(), 5u);
        EXPECT_EQ(sensor(0x0112), 8u); // the 8-bit table
        EXPECT_EQ(sensor(0x0100), 1u);
        EXPECT_EQ(camera->frameFormat().width, unsigned(w));
        camera->clearRequests();
        EXPECT_EQ(device->StillGrabMode(1, true), ZECAM_S_OK);
        EXPECT_EQ(camera->frameFormat().width, unsigned(w / 2));
        // The index is reset while the camera is still open; once it is closed, the reference pl
        // is no longer valid.
        pl.resolutionIndex = 0;
        device->close();
        device = nullptr;
    }
}

TEST_F(SonyUnit, Rve01SensorPortStartAndReread) {
    CRVE01* c = open<CRVE01>("RVE01", 0x113C, 0x0300);
    ASSERT_NE(c, nullptr);
    c->m_lineLength = 930;
    EXPECT_EQ(c->bSetExpoTime(10000), ZECAM_S_OK);
    // Port p takes the 16-bit word at 0x1000 | p, then at 0x1100.
    EXPECT_TRUE(HasRun(writes(0x0B), {{0x1063, 0}, {0x1100, 0}, {0x1064, 3039}, {0x1100, 3039}}));
    EXPECT_EQ(frameRegs(), 3620u);
    camera->clearRequests();
    EXPECT_EQ(c->bSetExpoGain(100), ZECAM_S_OK);
    // The word for port 0x61 combines 0x6000 with the gain code: 268 is 0x10C, which gives 0x610C.
    EXPECT_EQ(writes(0x0B), (Writes{{0x1061, 0x610C}, {0x1100, 0x610C}}));

    camera->clearRequests();
    EXPECT_EQ(device->startSensor(), ZECAM_S_OK);
    const Writes r = writes(0x0B);
    EXPECT_TRUE(HasRun(r, {{0x1008, 0x4299}, {0x1100, 0x4299}, {0x100F, 0x7FFF}}));
    EXPECT_TRUE(HasRun(r, {{0x1004, 135}, {0x1100, 135}, {0x1006, 4356}}));
    EXPECT_TRUE(HasRun(r, {{0x0A00, 0}, {0x0A00, 0xFFFF}}));
    EXPECT_EQ(camera->frameFormat().width, 4632u);
    EXPECT_EQ(c->Trailer().bytes, 52u);
    // This model's trailer has no counters, so its 52 bytes must not be read for a sequence number
    // or timestamp.
    EXPECT_FALSE(c->Trailer().counters);
    // The first frame after the start is read twice, the next ones once.
    FrontBuffer fb;
    // The call has a side effect: it uses up the pending reread, which is why the same call
    // returns false the next time. A start or a still switch sets it again, as the check after the
    // switch shows.
    EXPECT_TRUE(c->RereadFrame(fb));
    EXPECT_FALSE(c->RereadFrame(fb));
    EXPECT_EQ(device->StillGrabMode(2, true), ZECAM_S_OK);
    EXPECT_EQ(camera->frameFormat().width, 1536u);
    EXPECT_TRUE(c->RereadFrame(fb));
    camera->clearRequests();
    device->stopSensor();
    // After capture is off, port 0 gets the word 0 in the same doubled form as the other port
    // writes.
    EXPECT_EQ(writes(0x0B), (Writes{{0x0A00, 0}, {0x0A00, 0}, {0x1000, 0}, {0x1100, 0}}));
}

} // namespace
} // namespace zecam
