/*
 * Checks the binary form of a preset table, the name match that ties a table to a camera model,
 * its storage in the settings tree and the applying of one preset to a device. Tables go from
 * item() through blobOf() into Preset::readBlob, or through writeBlob and LoadPresets by way of an
 * Implcfg tree. The tests count on this layout: 16 leading bytes, a 64-byte name field at offset
 * 16, 400-byte records from offset 80, and a 4-byte CRC at the end.
 */
#include "settings/preset.h"

#include "models/table/model.h"
#include "settings/implcfg.h"

#include "memdevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

using namespace zecam;

namespace {

// The record is zeroed before any field is set, so bytes without a value are the same in every
// item. The round-trip test compares whole records with memcmp and needs that. The zeroing also
// ends a name cut to the field size with a NUL.
PresetItem item(const char* name, uint16_t timeDamp = 10, uint16_t gainDamp = 20) {
    PresetItem it;
    std::memset(&it, 0, sizeof it);
    std::strncpy(it.name, name, sizeof it.name - 1);
    it.param.expoTimeDamp = timeDamp;
    it.param.expoGainDamp = gainDamp;
    it.tecTarget = -150;
    it.hdrK = 0x1234;
    setPresetField<uint16_t>(it, kPresetRoiWidth, 640);
    setPresetField<uint8_t>(it, kPresetConstant, kPresetConstantValue);
    return it;
}

// Needs no Implcfg: the table name is written straight into the field, so a test can store names
// that setTableName would not produce.
std::vector<uint8_t> blobOf(const char* tableName, std::vector<PresetItem> items) {
    Preset p;
    std::strncpy(p.tableName, tableName, sizeof p.tableName - 1);
    p.presets = std::move(items);
    return p.buildBlob();
}

// Recomputes the trailing CRC over everything before it and stores it low byte first. The buffer
// must hold at least 4 bytes, since size() - 4 is unsigned and would wrap.
void recrc(std::vector<uint8_t>& b) {
    uint32_t crc = PresetCrc32(b.data(), b.size() - 4);
    for (int i = 0; i < 4; ++i) b[b.size() - 4 + i] = uint8_t(crc >> (8 * i));
}

// 0xCBF43926 is the standard check value of CRC-32 for these nine digits, so a changed polynomial,
// bit order or final XOR shows up here.
TEST(Preset, Crc32KnownVector) {
    const char* text = "123456789";
    EXPECT_EQ(PresetCrc32(reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
    EXPECT_EQ(PresetCrc32(nullptr, 0), 0u);
}

// Pins fields to byte offsets within the record, so a reordered or resized member fails here.
TEST(Preset, ItemLayout) {
    PresetItem it = item("A");
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&it);
    // In two's complement the low byte of -150 is 0x6A.
    EXPECT_EQ(raw[336], uint8_t(-150 & 0xFF));
    EXPECT_EQ(raw[372], 0x34);
    EXPECT_EQ(raw[373], 0x12);
    EXPECT_EQ(raw[218], 10);
    EXPECT_EQ(raw[242], 20);
    // 640 is 0x0280: 0x80 at offset 292 and 0x02 at 293. The shift binds tighter than the OR.
    EXPECT_EQ(raw[292] | raw[293] << 8, 640);
    EXPECT_EQ(raw[306], 70);
    EXPECT_EQ(presetField<uint16_t>(it, kPresetRoiWidth), 640);
}

TEST(Preset, BlobRoundTripAndEmptyTable) {
    std::vector<PresetItem> two{item("Day"), item("Night", 1001, 1000)};
    std::vector<uint8_t> blob = blobOf("XY-100", two);
    // 16 + 64 + 4 bytes around the records, plus two records of 400.
    ASSERT_EQ(blob.size(), 84u + 800u);
    std::vector<PresetItem> got{item("old")};
    EXPECT_EQ(Preset::readBlob(blob.data(), blob.size(), "XY-100", got), 0);
    ASSERT_EQ(got.size(), 2u);
    // The first item's damping values, 10 and 20, are below the limit shown next, so loading
    // leaves its record identical byte for byte.
    EXPECT_EQ(std::memcmp(&got[0], &two[0], sizeof(PresetItem)), 0);
    EXPECT_STREQ(got[1].name, "Night");
    EXPECT_EQ(got[1].param.expoTimeDamp, 0);    // 1001 is loaded as 0
    EXPECT_EQ(got[1].param.expoGainDamp, 1000); // 1000 kept

    std::vector<uint8_t> empty = blobOf("XY-100", {});
    ASSERT_EQ(empty.size(), 84u);
    // The table still holds two presets from the read above; a valid blob without records has to
    // clear them.
    EXPECT_EQ(Preset::readBlob(empty.data(), empty.size(), "XY-100", got), 0);
    EXPECT_TRUE(got.empty());
}

struct BlobCorruption {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> apply;
    int expected;
};

// Damage that leaves the CRC stale gives kPresetBadBlob. The cases that mend the CRC get past that
// check and reach the name match, which answers kPresetBadBase. The undamaged blob has one record
// and is 484 bytes long.
TEST(Preset, CorruptBlobsKeepTheTable) {
    const BlobCorruption cases[] = {
        {"last byte", [](auto& b) { b.back() ^= 1; }, kPresetBadBlob},
        {"record byte", [](auto& b) { b[300] ^= 0x80; }, kPresetBadBlob},
        {"magic", [](auto& b) { b[15] ^= 1; }, kPresetBadBlob},
        {"truncated by one", [](auto& b) { b.pop_back(); }, kPresetBadBlob},
        {"one byte more", [](auto& b) { b.push_back(0); }, kPresetBadBlob},
        {"half a record more", [](auto& b) { b.resize(b.size() + 200); }, kPresetBadBlob},
        {"cut to 83", [](auto& b) { b.resize(83); }, kPresetBadBlob},
        {"cut to 52", [](auto& b) { b.resize(52); }, kPresetBadBlob},
        {"cut to 51", [](auto& b) { b.resize(51); }, kPresetBadBlob},
        {"cut to 16", [](auto& b) { b.resize(16); }, kPresetBadBlob},
        {"empty", [](auto& b) { b.clear(); }, kPresetBadBlob},
        {"other model, CRC mended",
         [](auto& b) {
             // Offset 16 is the first character of the stored name, so XY-100 becomes QY-100.
             b[16] = 'Q';
             recrc(b);
         },
         kPresetBadBase},
        {"name without NUL, CRC mended",
         [](auto& b) {
             // Fills offsets 16 to 79, the whole name field, leaving no terminator in it.
             std::memset(b.data() + 16, 'X', 64);
             recrc(b);
         },
         kPresetBadBase},
        {"name field all NUL, CRC mended",
         [](auto& b) {
             std::memset(b.data() + 16, 0, 64);
             recrc(b);
         },
         kPresetBadBase},
    };
    for (const BlobCorruption& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> blob = blobOf("XY-100", {item("Day")});
        c.apply(blob);
        // A marker entry: a failed read must leave the caller's table as it was, neither cleared
        // nor partly filled.
        std::vector<PresetItem> table{item("keep")};
        EXPECT_EQ(Preset::readBlob(blob.data(), blob.size(), "XY-100", table), c.expected);
        ASSERT_EQ(table.size(), 1u);
        EXPECT_STREQ(table[0].name, "keep");
    }
    std::vector<PresetItem> table;
    // 484 is the right length for one record, so the null pointer alone is the reason for the
    // refusal.
    EXPECT_EQ(Preset::readBlob(nullptr, 484, "XY-100", table), kPresetBadBlob);
}

// A name is matched in parts: the base, an optional part in parentheses and an optional part from
// "@". The return code tells which part differed.
TEST(Preset, NameParts) {
    struct {
        const char* stored;
        const char* expected;
        int rc;
    } const cases[] = {
        {"XY-100", "XY-100", 0},
        {"XY-100(USB2.0)", "XY-100", kPresetBadParen},
        {"XY-100", "XY-100(USB2.0)", kPresetBadParen},
        {"XY-100(USB2.0)", "XY-100(USB2.0)", 0},
        {"XY-100(USB2.0)", "XY-100(USB3.0)", kPresetBadParen},
        {"XY-100(USB2.0)", "XY-100(USB2.0", 0}, // the expected name may end at the ")"
        {"XY-100(USB2.0)", "XY-100(USB2.0)x", 0},
        {"XY-100@WBRGB", "XY-100", kPresetAtMissing},
        {"XY-100", "XY-100@WBRGB", kPresetAtMissing},
        {"XY-100@WBRGB", "XY-100@WBRGB", 0},
        {"XY-100@WBRGB", "XY-100@WBRGX", kPresetBadBase}, // the base walk runs on past an equal "@"
        {"XY(A)@WBRGB", "XY(A)@WBRGX", kPresetBadAt},
        {"XY(A)@WBRGB", "XY(A)@WBRGB2", kPresetBadAt},
        {"XY-100(USB2.0)@WBRGB", "XY-100(USB2.0)@WBRGB", 0},
        {"XY-100(USB2.0)@WBRGB", "XY-100(USB2.0)", kPresetAtMissing},
        {"XY-100", "XY-10", kPresetBadBase},
        {"XY-10", "XY-100", kPresetBadBase},
        {"AB", "XY", kPresetBadBase},
        {"XY(", "XY", kPresetBadParen},
    };
    for (const auto& c : cases) {
        // No records are needed, as only the stored name decides the result.
        std::vector<uint8_t> blob = blobOf(c.stored, {});
        std::vector<PresetItem> table;
        EXPECT_EQ(Preset::readBlob(blob.data(), blob.size(), c.expected, table), c.rc)
            << c.stored << " vs " << c.expected;
    }
}

TEST(Preset, ShortBlobNameCheckStaysInTheData) {
    // 52..83 bytes: the name field is cut by the data; the check reads no further than the length.
    std::vector<uint8_t> full = blobOf("XY-100-ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopq", {});
    // The name has 50 characters and ends at offset 66, so the cuts fall inside it, right at its
    // end and in the padding after it.
    for (size_t len = 52; len < 84; ++len) {
        std::vector<uint8_t> cut(full.begin(), full.begin() + len); // exact-size buffer for ASan
        std::vector<PresetItem> table{item("keep")};
        int rc = Preset::readBlob(cut.data(), cut.size(),
                                  "XY-100-ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopq", table);
        EXPECT_LT(rc, 0) << len;
        EXPECT_EQ(table.size(), 1u);
    }
}

// The white balance mode picks both the name suffix and the tree key: "pgt" for temperature and
// tint, "pgt@WBRGB" for RGB gain.
TEST(Preset, WriteBlobUnderTheModeKey) {
    Model model{"XY-100", 0, 0};
    Implcfg cfg(&model, "fake");
    Preset p(&cfg);
    // The name goes into the blob, so it is set before writeBlob; the second argument adds
    // "@WBRGB".
    p.setTableName(model.name, !cfg.tempTint);
    EXPECT_STREQ(p.tableName, "XY-100");
    EXPECT_EQ(p.writeBlob(), 0);
    EXPECT_EQ(cfg.tree->get<std::string>("pgt"), "x"); // empty table: empty blob

    p.presets = {item("Day")};
    EXPECT_EQ(p.writeBlob(), 0);
    std::vector<uint8_t> stored = getBlob(cfg.tree.get(), "pgt");
    EXPECT_EQ(stored, p.buildBlob());
    std::vector<PresetItem> table;
    EXPECT_EQ(Preset::readBlob(stored.data(), stored.size(), p.tableName, table), 0);
    ASSERT_EQ(table.size(), 1u);

    Implcfg rgb(&model, "fake;wb=rgb");
    Preset q(&rgb);
    q.setTableName(model.name, !rgb.tempTint);
    EXPECT_STREQ(q.tableName, "XY-100@WBRGB");
    q.presets = {item("Day")};
    EXPECT_EQ(q.writeBlob(), 0);
    // The RGB-gain table must not appear under the plain key, where the other mode would look.
    EXPECT_FALSE(rgb.tree->get_child_optional("pgt"));
    std::vector<uint8_t> rgbBlob = getBlob(rgb.tree.get(), "pgt@WBRGB");
    EXPECT_EQ(Preset::readBlob(rgbBlob.data(), rgbBlob.size(), "XY-100", table), kPresetAtMissing);

    // A model name too long for the field is cut, never overrun.
    std::string longName(100, 'M');
    q.setTableName(longName.c_str(), true);
    EXPECT_EQ(std::strlen(q.tableName), 63u);
}

TEST(Preset, LoadPresetsFromTheTree) {
    Model model{"XY-100", 0, 0};
    Implcfg cfg(&model, "fake");
    Preset writer(&cfg);
    writer.setTableName(model.name, false);
    writer.presets = {item("Day"), item("Night")};
    ASSERT_EQ(writer.writeBlob(), 0);

    // The stale entry proves that loading replaces the table instead of appending to it.
    Preset reader(&cfg);
    reader.presets = {item("stale")};
    reader.LoadPresets(model.name);
    ASSERT_EQ(reader.presets.size(), 2u);
    EXPECT_STREQ(reader.presets[1].name, "Night");

    // Another model's table, or RGB-gain mode (other key), loads nothing and leaves the table empty.
    reader.LoadPresets("XY-200");
    EXPECT_TRUE(reader.presets.empty());
    // LoadPresets reads the mode from the config on each call, so clearing tempTint is enough to
    // switch name and key.
    cfg.tempTint = 0;
    reader.LoadPresets(model.name);
    EXPECT_STREQ(reader.tableName, "XY-100@WBRGB");
    EXPECT_TRUE(reader.presets.empty());
    // Without an Implcfg there is nothing to load from, yet the old entries still go.
    Preset detached;
    detached.presets = {item("x")};
    detached.LoadPresets(model.name);
    EXPECT_TRUE(detached.presets.empty());
}

// Only a named preset at a valid index on a stopped device is applied. With two presets, index 2
// is the first one out of range.
TEST(Preset, PutPreset) {
    test::MemDevice device;
    device.presets = {item("Day"), item("")};
    EXPECT_EQ(putPreset(device, 2), ZECAM_E_INVALIDARG);
    EXPECT_EQ(putPreset(device, -1), ZECAM_E_INVALIDARG);
    EXPECT_EQ(putPreset(device, 1), -1); // no name: no record
    EXPECT_EQ(putPreset(device, 0), 0);
    ASSERT_EQ(device.applied.size(), 1u);
    EXPECT_STREQ(device.applied[0].name, "Day");
    // One load after four calls: the three refused calls did not touch the region of interest.
    EXPECT_EQ(device.roiLoads, 1);
    // Index 0 succeeded just before, so the running stream is what refuses it now.
    device.started = true;
    EXPECT_EQ(putPreset(device, 0), ZECAM_E_UNEXPECTED);
    EXPECT_EQ(device.applied.size(), 1u);
}

} // namespace
