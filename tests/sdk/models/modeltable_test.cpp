// The model table as registered at load time: shape, order, lookups and the fix-up's derived values.
#include "api/core/dllcfg.h"
#include "models/modelunits.h"
#include "models/table/modelrows.h"
#include "models/table/modeltable.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <set>
#include <string>

namespace zecam {
namespace {

// The public record is binary interface: pinned offsets (172 bytes of fields, 176 with tail padding).
static_assert(offsetof(OrbcamModelV2, res) == 44);
// 172 is rounded up to a multiple of 8 because the 64-bit flag needs that alignment.
static_assert(sizeof(OrbcamModelV2) == 176);
static_assert(std::is_base_of_v<OrbcamModelV2, Model>);

// Returns the live table row, not a copy, so a change made by ScaleModelBlockSizes shows up here.
// Index 52 is valid too: it is the empty row that ends the table.
const Model& Slot(size_t i) {
    return ModelTable()[i].model;
}

// Each row's flag word as it was stored before the rows were composed from the bits' names: the words
// reach applications (OrbcamModelV2::flag) and saved settings, so no bit may move.
TEST(ModelTable, RowFlagWordsKeepTheirValues) {
    // Pinned as literals, since a value composed from the bit names would change along with a
    // moved bit and the test would still pass. The list follows row order and needs the code
    // beside the name, because several models share a name: VX-8.3 stands for RVA05, RVA06 and
    // RVA07.
    struct Pin {
        const char* name;
        const char* code;
        uint64_t flag;
    };
    // clang-format off
    static const Pin kPins[] = {
    {"VX-2-H", "RVA01", 0x81041449ull},
    {"VX-2-H(USB2.0)", "RVA01", 0x81041509ull},
    {"VX-3.1-M", "RVA02", 0x81442049ull},
    {"VX-3.1-M(USB2.0)", "RVA02", 0x81442109ull},
    {"VX-6.3", "RVA03", 0x81442049ull},
    {"VX-6.3(USB2.0)", "RVA03", 0x81442109ull},
    {"VX-6.3", "RVA04", 0x83441049ull},
    {"VX-6.3(USB2.0)", "RVA04", 0x83441109ull},
    {"VX-6.3", "RVA04V2", 0x4083441049ull},
    {"VX-6.3", "RVA04V2", 0x40C3441049ull},
    {"VX-6.3(USB2.0)", "RVA04V2", 0x4083441109ull},
    {"VX-6.3(USB2.0)", "RVA04V2", 0x40C3441109ull},
    {"VX-8.3", "RVA05", 0x81042049ull},
    {"VX-8.3(USB2.0)", "RVA05", 0x81042109ull},
    {"VX-8.3", "RVA06", 0x81442449ull},
    {"VX-8.3(USB2.0)", "RVA06", 0x81442509ull},
    {"VX-8.3", "RVA07", 0x485442449ull},
    {"VX-8.3(USB2.0)", "RVA07", 0x485442509ull},
    {"VX-12", "RVA08", 0x81442041ull},
    {"VX-12(USB2.0)", "RVA08", 0x81442101ull},
    {"VX-20", "RVA09", 0x81442041ull},
    {"VX-20(USB2.0)", "RVA09", 0x81442101ull},
    {"VX-20", "RVA10", 0x81042049ull},
    {"VXW20A", "RVA10", 0x81042049ull},
    {"VX-20(USB2.0)", "RVA10", 0x81042109ull},
    {"VXW20A(USB2.0)", "RVA10", 0x81042109ull},
    {"VX-3.1", "RVB01", 0x80000009ull},
    {"VX-3.1", "RVB01V2", 0x81000009ull},
    {"VX-5.0", "RVB02", 0x81000009ull},
    {"VX-5.3", "RVB03", 0x80000009ull},
    {"VX-3", "RVC01", 0x81000009ull},
    {"VX-5", "RVC02", 0x81000029ull},
    {"VX-5", "RVC02V4", 0x81000029ull},
    {"VX-10", "RVD01", 0x81000061ull},
    {"VX-10(USB2.0)", "RVD01", 0x81000121ull},
    {"VX-10", "RVD01V4", 0x81000049ull},
    {"VX-10(USB2.0)", "RVD01V4", 0x81000109ull},
    {"VX-14", "RVD02", 0x81000061ull},
    {"VX-14(USB2.0)", "RVD02", 0x81000121ull},
    {"VX-16", "RVE01", 0x81042041ull},
    {"VX-16(USB2.0)", "RVE01", 0x81042101ull},
    {"VX-16", "RVE01V2", 0x81441049ull},
    {"VX-16(USB2.0)", "RVE01V2", 0x81441109ull},
    {"VX-18", "RVE02", 0x81442469ull},
    {"VX-18(USB2.0)", "RVE02", 0x81442529ull},
    {"VX-18", "RVE02V2", 0x81441049ull},
    {"VX-18(USB2.0)", "RVE02V2", 0x81441109ull},
    {"QWF", "QWF", 0x2000000000000ull},
    {"QWF", "QWF2", 0x2000000000000ull},
    {"FILTERWHEEL", "FILTERWHEEL", 0x100000000000ull},
    {"FwUpdater", "FwUpdater", 0x4000000000000ull},
    {"LEDLightSource", "LEDLIGHTSOURCE", 0x4000000000000ull},
    };
    // clang-format on
    ASSERT_EQ(kModelRowCount, sizeof kPins / sizeof kPins[0]);
    // Compares kModelRows and not ModelTable(), because the fix-up can add bits to a registered
    // row's flag. The count checked above keeps the index inside kPins.
    for (size_t i = 0; i < kModelRowCount; ++i) {
        EXPECT_STREQ(kModelRows[i].name, kPins[i].name) << i;
        EXPECT_STREQ(kModelRows[i].code, kPins[i].code) << i;
        EXPECT_EQ(kModelRows[i].flag, kPins[i].flag) << i << " " << kPins[i].code;
    }
}

TEST(ModelTable, FiftyTwoRowsInSlotOrderThenNull) {
    const OrbcamModelV2* const* all = Zecam_all_Model();
    ASSERT_EQ(all, ModelPointers());
    // The list has no length of its own and ends with a null entry. Each pointer must lead to the
    // table row itself and not to a copy.
    size_t n = 0;
    while (all[n]) {
        EXPECT_EQ(all[n], Slot(n).publicRecord()) << n;
        ++n;
    }
    EXPECT_EQ(n, 52u);
    EXPECT_EQ(ModelCount(), 52u);
    EXPECT_EQ(Slot(52).name, nullptr);
    // Rows in the table's row order, each with its code; the registration order is the units' order.
    for (size_t i = 0; i < kModelRowCount; ++i) {
        EXPECT_STREQ(Slot(i).name, kModelRows[i].name) << i;
        EXPECT_STREQ(Slot(i).code, kModelRows[i].code) << i;
        EXPECT_NE(ModelTable()[i].factory, nullptr) << i;
    }
    EXPECT_EQ(kModelUnitCount, 30u);
    std::string previous;
    size_t unit = 0;
    // Counts units by changes of code, so the rows of one unit must stand together: slots 8 to 11
    // all carry RVA04V2 and count once, while a unit split in two would be counted twice and no
    // longer match kModelUnits.
    for (size_t i = 0; i < kModelRowCount; ++i) {
        if (previous == Slot(i).code) continue;
        ASSERT_LT(unit, kModelUnitCount);
        EXPECT_STREQ(Slot(i).code, kModelUnits[unit++].code) << i;
        previous = Slot(i).code;
    }
    EXPECT_EQ(unit, kModelUnitCount);
    // Spot checks of the data: a USB 2 twin, the two-id rows, the pixel size.
    EXPECT_STREQ(Slot(1).name, "VX-2-H(USB2.0)");
    // Of the two bits in 0x140, slot 0 (0x81041449) has 0x40 and its USB 2 twin (0x81041509) has
    // 0x100.
    EXPECT_EQ(Slot(1).flag & 0x140, 0x100u);
    EXPECT_EQ(Slot(37).pid[1], 0x3B14);
    EXPECT_EQ(Slot(50).pid[1], 0x00E1);
    EXPECT_FLOAT_EQ(Slot(39).xpixsz, 1.335f);
    EXPECT_FLOAT_EQ(Slot(39).ypixsz, 1.335f);
}

TEST(ModelTable, RowsOfOneModelShareTheirConstants) {
    for (size_t i = 0; i < kModelRowCount; ++i) {
        const Model& m = Slot(i);
        EXPECT_EQ(m.autoexpostep, 3u);
        EXPECT_EQ(m.precisedef, 90);
        EXPECT_EQ(m.triggertimeout[1], 4000);
        EXPECT_EQ(m.hid, std::strcmp(m.code, "QWF2") == 0 ? 1 : 0) << m.code;
        const ModelConstants* c = FindModelConstants(m.code);
        // A code without an entry in the constants must show these two values instead, and the
        // continue keeps the null c from being used below.
        if (!c) {
            EXPECT_EQ(m.bayer, 4) << m.code;
            EXPECT_EQ(m.defpixelformat, 21) << m.code;
            continue;
        }
        // A pointer comparison: the rows of one model share a single resolution list. The gain and
        // the matrix are compared by value, with one element standing for each array.
        EXPECT_EQ(m.reslist, c->reslist);
        EXPECT_EQ(m.wbgain[0], c->wbgain[0]);
        EXPECT_EQ(m.colormatrix[8], c->colormatrix[8]);
        EXPECT_EQ(m.mingain, 100);
        EXPECT_EQ(m.defgain, 100);
        EXPECT_LE(m.preview, 16u);
    }
}

TEST(ModelTable, Lookups) {
    // Both ids have to match: 0x00E1 is found under 0x04B4 and under 0x0547, but 0x11C0 is not
    // found under 0x04B4. Where two rows share their ids, the lower slot wins.
    struct Case {
        uint16_t vid, pid;
        int slot; // -1: none
    } cases[] = {
        {0x0547, 0x1651, 23}, // the USB 3 row comes first
        {0x0547, 0x11C1, 1},  {0x0547, 0x3B14, 37}, {0x0547, 0x4B14, 38}, {0x04B4, 0x00E1, 50},
        {0x0547, 0x00E1, 50}, {0x04B4, 0x11C0, -1}, {0x1234, 0x11C0, -1}, {0, 0x11C0, -1},
        {0x0547, 0, -1},      {0x0547, 0x9999, -1},
    };
    for (const Case& c : cases) {
        const OrbcamModelV2* m = Zecam_get_Model(c.vid, c.pid);
        if (c.slot < 0)
            EXPECT_EQ(m, nullptr) << std::hex << c.vid << ":" << c.pid;
        else
            EXPECT_EQ(m, Slot(c.slot).publicRecord()) << std::hex << c.vid << ":" << c.pid;
    }
    // The larger block size confirms that slot 23 is the USB 3 row; the USB 2 rows checked in the
    // fix-up test have 0x20000.
    EXPECT_EQ(Slot(23).blocksize, 0x40000u);
    EXPECT_EQ(ModelSlotOf(Slot(23).publicRecord()), 23);
    EXPECT_EQ(FindModelByPid(0x16C4), &ModelTable()[48]); // the HID row is found by product id too
}

TEST(ModelTable, FixUpDerivedValues) {
    struct Case {
        size_t slot;
        // framebytes is (width * height + 8192) times the bytes per pixel: slot 8 gives (3072 *
        // 2048 + 8192) * 2 = 12599296, slot 9 with 3 bytes gives 18898944, and slot 26 with 1 byte
        // gives 3153920.
        uint32_t framebytes, blocksize, defectnum, maxwidth, maxheight;
        uint8_t bits;
    } cases[] = {
        {0, (1920 * 1080 + 8192) * 2, 0x40000, 1, 1920, 1080, 10}, // RVA01
        {1, (1920 * 1080 + 8192) * 2, 0x20000, 1, 1920, 1080, 10}, // its USB 2 row
        {8, 12599296, 0x40000, 2, 3072, 2048, 10},                 // RVA04V2 0x134B
        {9, 18898944, 0x40000, 2, 3072, 2048, 10},                 // RVA04V2 0x15D5: bit 30, 3 bytes/pixel
        {26, 3153920, 0x20000, 3, 2048, 1536, 8},                  // RVB01, 8-bit, USB 2 only
        {33, 3584 * 2746 + 8192, 0x40000, 4, 3584, 2746, 8},       // RVD01: bit 5, 2 x 3 - 2 tables
        {47, 0, 0, 0, 0, 0, 0},                                    // accessories keep their sizes at 0
        {50, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const Model& m = Slot(c.slot);
        SCOPED_TRACE(c.slot);
        EXPECT_EQ(m.framebytes, c.framebytes);
        EXPECT_EQ(m.blocksize, c.blocksize);
        EXPECT_EQ(m.defectnum, c.defectnum);
        EXPECT_EQ(m.maxwidth, c.maxwidth);
        EXPECT_EQ(m.maxheight, c.maxheight);
        EXPECT_EQ(m.maxbitdepth, c.bits);
    }
    EXPECT_TRUE(Slot(9).flag & (1ull << 30));
    // The resolutions and the older public record.
    const Model& rva09 = Slot(20);
    EXPECT_EQ(rva09.res[2].width, 1824u);
    // RVA09 has three resolutions; the entry behind the last one is zero, which shows where the
    // list ends.
    EXPECT_EQ(rva09.res[3].width, 0u);
    EXPECT_STREQ(rva09.v1.name, "VX-20");
    EXPECT_EQ(rva09.v1.flag, static_cast<unsigned>(rva09.flag));
    EXPECT_EQ(rva09.v1.res[1].height, 1824u);
    EXPECT_EQ(Slot(47).res[0].width, 0u);
    // Derived flag bits: 25 adds 24 (the RVA04 rows carry bit 25).
    EXPECT_TRUE(Slot(6).flag & (1ull << 24));
}

TEST(ModelTable, FixUpBitDepthAndFlagsTable) {
    struct Case {
        uint64_t flag;
        // A value of 1 makes the depth 16 although the flag has no bit set.
        int override;
        uint8_t bits;
        // Bits the fix-up sets by itself: bit 35 brings in bit 26, so 0x800000000 becomes
        // 0x804000000, and bit 2 brings in bit 36. The check is for equality, so an unexpected
        // extra bit fails too.
        uint64_t added;
    } cases[] = {
        {0, 0, 8, 0},           {1ull << 15, 0, 16, 0},         {1ull << 62, 0, 14, 0},
        {1ull << 33, 0, 12, 0}, {1ull << 55, 0, 11, 0},         {1ull << 57, 0, 10, 0},
        {0, 1, 16, 0},          {1ull << 35, 0, 8, 1ull << 26}, {1ull << 2, 0, 8, 1ull << 36},
    };
    static const ModelResolution res[] = {{640, 480, 0, 1, 1}};
    for (const Case& c : cases) {
        // A new Model for each case, because FixModel changes the flag in place.
        Model m("T", c.flag);
        m.preview = 1;
        m.reslist = res;
        FixModel(m, c.override);
        EXPECT_EQ(m.maxbitdepth, c.bits) << std::hex << c.flag;
        EXPECT_EQ(m.flag, c.flag | c.added) << std::hex << c.flag;
    }
    // The table's bit-depth column is what the fix-up derives from each model's flags.
    EXPECT_EQ(Slot(2).maxbitdepth, 12);  // RVA02
    // RVE01 and RVE01V2 share the name VX-16 but not the flag word (0x81042041 against
    // 0x81441049), and so their depths differ.
    EXPECT_EQ(Slot(39).maxbitdepth, 12); // RVE01
    EXPECT_EQ(Slot(41).maxbitdepth, 10); // RVE01V2
}

TEST(ModelTable, IniBlockSizeScalingOverRealRows) {
    ModelEntry* table = ModelTable();
    const uint32_t usb3 = table[0].model.blocksize, usb2 = table[1].model.blocksize;
    ScaleModelBlockSizes(50);
    EXPECT_EQ(table[0].model.blocksize, usb3 / 2);
    EXPECT_EQ(table[1].model.blocksize, usb2 / 2);
    EXPECT_EQ(table[47].model.blocksize, 0u); // accessories stay at 0
    // The percentage applies to the current size, so 200 undoes the 50: 0x40000 goes to 0x20000
    // and back. Without this call, tests that run later in the process would see halved sizes.
    ScaleModelBlockSizes(200);
    EXPECT_EQ(table[0].model.blocksize, usb3);
    EXPECT_EQ(table[1].model.blocksize, usb2);
}

} // namespace
} // namespace zecam
