// The defect table: the block read from the camera (header, bzip2 table, serial number), the mode index,
// the cache the kernels work from, and the ISP-offset copies.
#include "fakecam.h"

#include "pipeline/defecttable.h"
#include "pixel/defectcorrect.h"
#include "pixel/pixelformat.h"

#include <bzlib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace zecam::test {
namespace {

// Appends the low 16 bits of x, low byte first: 0x1234 becomes 34 12. Higher bits are dropped,
// which Put32 relies on when it passes its two halves.
void Put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

// A block around table, with orgLength = its size and a serial number field.
std::vector<uint8_t> Block(const std::vector<uint8_t>& table, const char* serial = "SN2401011") {
    // The 600 spare bytes are there because bzip2 output for a table of a few dozen bytes is
    // larger than the table itself. With too little room the compression would fail and the BZ_OK
    // check below would report it.
    std::vector<char> packed(table.size() + 600);
    unsigned n = unsigned(packed.size());
    // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and so does not
    // compile in a function that returns a vector. bzip2 takes its source as a non-const pointer,
    // hence the const_cast.
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(packed.data(), &n,
                                       const_cast<char*>(reinterpret_cast<const char*>(table.data())),
                                       unsigned(table.size()), 9, 0, 0),
              BZ_OK);
    std::vector<uint8_t> b;
    // The length counts itself (4 bytes), the version (1), the original size (4) and the n
    // compressed bytes. It leaves out the 32 bytes of the serial number that follow.
    Put32(b, 9 + n);
    b.push_back('2');
    Put32(b, uint32_t(table.size()));
    b.insert(b.end(), packed.begin(), packed.begin() + n);
    char sn[32] = {};
    // Copying at most 31 characters into the zeroed field keeps a terminating zero for any serial.
    std::strncpy(sn, serial, 31);
    b.insert(b.end(), sn, sn + 32);
    return b;
}

// Version 4, two modes: mode 0 has positions (255, 3) and (10, 257) in two groups, one full record and
// one row segment; mode 1 one position.
std::vector<uint8_t> GoodTable() {
    // The tests below patch this table by position: byte 0 is the version, bytes 1 and 2 are the
    // mode count, and mode 1's position count starts 18 bytes before the end. Adding or removing
    // bytes here means adjusting those offsets too.
    std::vector<uint8_t> t{'4'};
    Put16(t, 2);
    Put32(t, 2);
    t.insert(t.end(), {1, 0, 1, 0, 3, 0});  // xHigh 1, yHigh 0, g 1, yLow 3, xLow 0
    // The position count of 2 above counts positions, not groups, so this group with g = 0 adds
    // nothing to it.
    t.insert(t.end(), {0, 1, 0, 0});        // an empty group
    // The high bytes weigh 255: y = 255 * 1 + 2 = 257 and x = 255 * 0 + 10 = 10.
    t.insert(t.end(), {0, 1, 1, 0, 2, 10}); // (10, 257)
    Put32(t, 1);
    // The record is 13 bytes: x and y as 16-bit values, four dx (1, -1, 0, 0), four dy (all 0),
    // and the code 2, the number of neighbours that count.
    t.insert(t.end(), {20, 0, 30, 0, 1, 0xFF, 0, 0, 0, 0, 0, 0, 2}); // (20, 30), neighbours (1, 0), (-1, 0)
    Put32(t, 1);
    t.insert(t.end(), {40, 0, 5, 0, 9, 0, 0}); // row 40, columns 5..9
    Put32(t, 1);
    t.insert(t.end(), {0, 0, 1, 0, 7, 6}); // mode 1: (6, 7)
    // Mode 1 ends with its counts of full records and row segments, both 0. They must be written
    // even when empty, as each mode carries three lists.
    Put32(t, 0);
    Put32(t, 0);
    return t;
}

Model TwoModes() {
    // defectnum has to agree with the mode count in GoodTable. The "list count" case below raises
    // the table's count to 3 and expects a refusal.
    Model m = MakeModel();
    m.defectnum = 2;
    return m;
}

// The records of a mode come out in table order: the two positions, then the full record, then the
// row segment. That is why the indexes 0 to 3 below can be fixed.
TEST(DefectTable, LoadsTheListsOfEveryMode) {
    Rig r(TwoModes());
    const std::vector<uint8_t> block = Block(GoodTable());
    ASSERT_EQ(LoadDefectBlock(*r.pl, block.data(), block.size()), ZECAM_S_OK);
    EXPECT_EQ(r.pl->defectLoaded, 1);
    EXPECT_STREQ(r.pl->serialNumber, "SN2401011");
    const auto& m0 = r.pl->defects[0][0].records;
    ASSERT_EQ(m0.size(), 4u);
    EXPECT_EQ(m0[0].x, 255) << "255 xHigh + xLow, not 256";
    EXPECT_EQ(m0[0].y, 3);
    EXPECT_EQ(m0[1].x, 10);
    EXPECT_EQ(m0[1].y, 257);
    EXPECT_EQ(m0[2].code, 2);
    EXPECT_EQ(m0[2].dx[1], -1);
    // In a row segment, line holds the row while x and y hold the first and last column, so y is
    // not a row here.
    EXPECT_EQ(m0[3].code, kDefectRowSegment);
    EXPECT_EQ(m0[3].line, 40);
    EXPECT_EQ(m0[3].x, 5);
    EXPECT_EQ(m0[3].y, 9);
    ASSERT_EQ(r.pl->defects[0][1].records.size(), 1u);
    EXPECT_EQ(r.pl->defects[0][1].records[0].x, 6);
}

TEST(DefectTable, RefusedBlocksLeaveNoLists) {
    struct Case {
        const char* name;
        std::vector<uint8_t> block;
        HRESULT expect;
    };
    std::vector<uint8_t> t = GoodTable();
    std::vector<uint8_t> wrongCount = t;
    // Byte 1 is the low byte of the mode count, which becomes 3 while the model has two modes.
    wrongCount[1] = 3;
    std::vector<uint8_t> badVersion = t;
    badVersion[0] = '5';
    // Mode 1 says two positions but its group holds one: mode 0, read already, must not stay.
    std::vector<uint8_t> truncated = t;
    // The table is 69 bytes, so this is byte 51, the low byte of mode 1's position count. Behind
    // it come 3 more count bytes, the 6-byte group and the two empty counts of 8 bytes, 17 in all.
    truncated[truncated.size() - 18] = 2;
    std::vector<uint8_t> headerVersion = Block(t);
    // The block version sits at byte 4, right after the length. It is separate from the table
    // version, which is inside the compressed data.
    headerVersion[4] = '1';
    // The header claims more compressed bytes than the block holds (the stream itself is whole).
    std::vector<uint8_t> pastEnd = Block(t);
    const uint32_t claimed = uint32_t(pastEnd.size() + 100);
    std::memcpy(pastEnd.data(), &claimed, 4);
    std::vector<uint8_t> tooShort = Block(t);
    // The header takes 9 bytes, so 8 is the longest block that cannot hold one.
    tooShort.resize(8);
    const Case cases[] = {
        {"good", Block(t), ZECAM_S_OK},
        {"list count", Block(wrongCount), ZECAM_E_FAIL},
        {"table version", Block(badVersion), ZECAM_E_FAIL},
        {"truncated list", Block(truncated), ZECAM_E_FAIL},
        {"block version", headerVersion, ZECAM_E_FAIL},
        {"byteLength past the block", pastEnd, ZECAM_E_FAIL},
        {"no header", tooShort, ZECAM_E_FAIL},
        {"version only", Block({'3'}), ZECAM_S_OK},
    };
    for (const Case& c : cases) {
        // A fresh controller for each case, so lists loaded by the "good" case cannot show up in a
        // later one.
        Rig r(TwoModes());
        EXPECT_EQ(LoadDefectBlock(*r.pl, c.block.data(), c.block.size()), c.expect) << c.name;
        // The "version only" table is accepted and still leaves both lists empty, so a successful
        // result does not imply that there are records.
        const bool any = !r.pl->defects[0][0].records.empty() || !r.pl->defects[0][1].records.empty();
        EXPECT_EQ(any, std::string(c.name) == "good") << c.name;
    }
}

// The result is the length of the number, 31 or 12 for the two accepted forms, and 0 for a refused
// one.
TEST(DefectTable, ValidateSn) {
    struct Case {
        const char* text;
        int expect;
    } cases[] = {
        {"AB240101120000XYZ0123456789ABCD", 31},
        {"AB241301120000XYZ0123456789ABCD", 0}, // month 13
        {"ab240101120000XYZ0123456789ABCD", 0},
        {"AB240101120000xYZ0123456789ABCD", 0}, // tail
        {"XY12345678ZZ", 12},
        {"XY123456", 0}, // too short
        {"XY12 45678ZZ", 0},
        {"XYab345678ZZ", 0}, // no numbers
    };
    for (const Case& c : cases) {
        char field[32] = {};
        // No terminator is copied. The zeroed field supplies it, and the longest text, 31
        // characters, leaves exactly one byte for it.
        std::memcpy(field, c.text, std::strlen(c.text));
        EXPECT_EQ(ValidateSn(field), c.expect) << c.text;
    }
}

TEST(DefectTable, ModeIndexWithBinSkipPairs) {
    Model m = MakeModel();
    m.flag |= ZECAM_MODEL_BINSKIP;
    m.preview = 3;
    // The values fit one list for resolution 0 and a pair for each later one: resolution 1 has 1
    // and 2, resolution 2 has 3 and 4. With preview = 3, index 5 is the first one after them.
    // Without the flag the resolution is the index, as the last line checks.
    EXPECT_EQ(DefectModeIndex(m, 2, false, true), 4u);
    EXPECT_EQ(DefectModeIndex(m, 2, false, false), 3u);
    EXPECT_EQ(DefectModeIndex(m, 0, true, false), 5u);
    m.flag &= ~ZECAM_MODEL_BINSKIP;
    EXPECT_EQ(DefectModeIndex(m, 2, false, true), 2u);
}

// Correction of a 16 x 16 raw frame whose samples are 10 x + y, with the defect pixel set to 255.
struct Kernel {
    Model model = MakeModel();
    std::unique_ptr<PipeLine8> pl = std::make_unique<PipeLine8>();
    std::vector<uint8_t> frame;
    explicit Kernel(bool mono) {
        if (mono) model.flag |= ZECAM_MODEL_MONO;
        // The pipeline keeps a pointer to the model member, so a Kernel must stay where it was
        // built. The model is declared first and therefore outlives the pipeline.
        pl->ModelDesc = &model;
        pl->PixelFormat = kPixRaw8;
        pl->Param.flags = kPLFlagDefect;
        pl->Road.EnableDefect = 3;
    }
    uint8_t at(int x, int y, int w = 16) const { return frame[size_t(y) * w + x]; }
    // Fills a new frame, then corrects the single record in it, so one Kernel can serve many
    // records without earlier results showing through.
    void run(const DefectRec& rec, int w = 16, int h = 16, const DefectReadout* ro = nullptr) {
        frame.assign(size_t(w) * h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) frame[size_t(y) * w + x] = uint8_t(10 * x + y);
        DefectModeList list;
        list.records = {rec};
        // The cache is reused while the geometry stays the same, and every run here has the same
        // geometry. Without this call the second run would correct the first run's defect again.
        PL_DefectClear(*pl);
        CorrectDefects8(*pl, list, ro ? 200 : w, ro ? 200 : h, frame.data(), ro);
    }
};

TEST(DefectCorrection, BorderNeighboursListedNeighboursAndSegments) {
    Kernel bayer(false), mono(true);
    bayer.run({0, 0});
    // A Bayer pixel takes neighbours two steps away, which have its colour; two of the four lie
    // outside the frame here, giving (20 + 2) / 2 = 11. The mono case below uses direct
    // neighbours: (10 + 1) / 2 = 5 in whole numbers.
    EXPECT_EQ(bayer.at(0, 0), (bayer.at(2, 0) + bayer.at(0, 2)) / 2);
    mono.run({0, 0});
    EXPECT_EQ(mono.at(0, 0), (mono.at(1, 0) + mono.at(0, 1)) / 2);
    bayer.run({7, 9});
    EXPECT_EQ(bayer.at(7, 9), (bayer.at(5, 9) + bayer.at(9, 9) + bayer.at(7, 7) + bayer.at(7, 11)) / 4);
    // Of the neighbours (-1, 5) and (1, 5) just the second is in the frame, so the pixel goes from
    // 5 to 15.
    DefectRec listed{0, 5, {-1, 1}, {0, 0}, 2};
    bayer.run(listed);
    EXPECT_EQ(bayer.at(0, 5), bayer.at(1, 5)) << "the neighbour left of the frame is dropped";
    // Columns 3 to 8 of row 0, both ends included. There is no row above, so the samples come from
    // row 2, the next row of the same colour; column 2 just outside keeps its 20.
    DefectRec row{3, 8, {}, {}, kDefectRowSegment, 0};
    bayer.run(row);
    for (int x = 3; x <= 8; ++x) EXPECT_EQ(bayer.at(x, 0), bayer.at(x, 2)) << x;
    EXPECT_EQ(bayer.at(2, 0), 20);
    row.line = 15;
    bayer.run(row);
    EXPECT_EQ(bayer.at(4, 15), bayer.at(4, 13));
    DefectRec empty{4, 4, {}, {}, kDefectRowSegment, 6};
    bayer.run(empty);
    EXPECT_EQ(bayer.at(4, 6), 46) << "a segment whose start equals its end is not corrected";
}

TEST(DefectCorrection, ReadoutRectangleMovesDefectsAndReusesTheCache) {
    Kernel k(false);
    DefectModeList list;
    list.mode = 3;
    list.records = {DefectRec{120, 60}, DefectRec{90, 60}};
    const DefectReadout ro{100, 50, 132, 82};
    // Held across all the calls, since the lists they return are read here too. It is a plain
    // mutex, so CalDefect cannot take it itself.
    std::lock_guard<std::mutex> lock(k.pl->DefectCacheLock);
    const DefectModeList* c = CalDefect(*k.pl, list, 2000, 1000, &ro, 2);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->records.size(), 1u) << "the defect left of the rectangle is dropped";
    // Positions become relative to the rectangle: 120 - 100 = 20 and 60 - 50 = 10.
    EXPECT_EQ(c->records[0].x, 20);
    EXPECT_EQ(c->records[0].y, 10);
    EXPECT_EQ(c->records[0].code, kDefectFour);
    // A rebuild would give 101 - 100 = 1, so the 20 below proves that the cached list was
    // returned. Whoever edits a list in place has to clear the cache, as Kernel::run does.
    list.records[0].x = 101; // the same geometry keeps the cache
    EXPECT_EQ(CalDefect(*k.pl, list, 2000, 1000, &ro, 2)->records[0].x, 20);
    const DefectReadout other{110, 50, 142, 82};
    EXPECT_EQ(CalDefect(*k.pl, list, 2000, 1000, &other, 2), nullptr) << "rebuilt: (101, 60) is outside";
}

TEST(DefectTable, IspOffsetCopies) {
    struct OffsetCam : FakeCam {
        using FakeCam::FakeCam;
        IspOffsets offsets;
        void GetIspOffset(IspOffsets& out) override { out = offsets; }
    };
    Rig r(TwoModes());
    OffsetCam cam(&r.pl->resolutionIndex, &r.model, r.cfg.get());
    r.pl->cam = &cam;
    r.pl->defects[0][0].records = {DefectRec{2, 1079}, DefectRec{1919, 5}};
    cam.offsets.count = 2;
    std::lock_guard<std::mutex> lock(r.pl->defectLock);
    OffsetDefectList(*r.pl, 0, false);
    EXPECT_FALSE(r.pl->defects[1][0].built) << "offset (0, 0): no copy";
    // The offsets are stored unsigned but read as signed, so 0xFFFC moves x by -4.
    cam.offsets.offset[0] = uint16_t(-4);
    cam.offsets.offset[1] = 2;
    OffsetDefectList(*r.pl, 0, false);
    const auto& moved = r.pl->defects[1][0].records;
    // Clamping keeps the count: (2, 1079) would move to (-2, 1081) and is pulled back to the frame
    // edge instead of being dropped.
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved[0].x, 0) << "below 0 becomes 0";
    EXPECT_EQ(moved[0].y, 1079) << "past the last row stays in it";
    EXPECT_EQ(moved[1].x, 1915);
    EXPECT_EQ(moved[1].y, 7);
    EXPECT_EQ(r.pl->defects[1][0].raw, 1);
    // N = 4 with one offset pair per resolution (2 resolutions) and per mode (2 modes): pair 1 for mode 1.
    r.pl->defects[0][1].records = {DefectRec{10, 10}};
    cam.offsets.count = 4;
    cam.offsets.offset[2] = 3;
    // Pair 1 is (3, 0), so x becomes 10 + 3 = 13. Taking pair 0 by mistake would give 10 - 4 = 6.
    cam.offsets.offset[3] = 0;
    OffsetDefectList(*r.pl, 1, false);
    ASSERT_EQ(r.pl->defects[1][1].records.size(), 1u);
    EXPECT_EQ(r.pl->defects[1][1].records[0].x, 13);
    // The local camera is destroyed before r, so the controller must get its own camera back
    // first.
    r.pl->cam = r.cam.get();
}

TEST(DefectTable, DynamicDefectThresholds) {
    Rig r(TwoModes());
    EXPECT_EQ(SetDynamicDefect(*r.pl, 10, 20), ZECAM_E_UNEXPECTED) << "no pipeline";
    r.pl->PLNew(nullptr);
    r.cam->features = kFeatDynamicDefect;
    // Drops whatever PLNew sent, so that the exact comparison of the log below covers the
    // threshold calls alone.
    r.cam->clear();
    EXPECT_EQ(SetDynamicDefect(*r.pl, 101, 0), ZECAM_E_INVALIDARG);
    EXPECT_EQ(SetDynamicDefect(*r.pl, 10, 20), ZECAM_S_OK);
    EXPECT_EQ(SetDynamicDefect(*r.pl, 10, 20), ZECAM_S_FALSE) << "the same values";
    // One entry for three calls: the refused value and the repeated pair did not reach the camera.
    EXPECT_EQ(r.cam->calls, std::vector<std::string>{"bSetDynamicDefect(10,20)"});
    r.cam->features = 0;
    EXPECT_EQ(SetDynamicDefect(*r.pl, 30, 40), ZECAM_S_OK);
    EXPECT_EQ(r.cam->calls.size(), 1u) << "a camera without the filter is not asked";
    // The new threshold still reaches the pipeline, although the camera was not asked.
    EXPECT_EQ(r.pl->Pipeline()->Param.defectT1, 30);
}

} // namespace
} // namespace zecam::test
