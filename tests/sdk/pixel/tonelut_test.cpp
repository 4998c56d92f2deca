/*
 * Checks the tables that map an input pixel level to an output level. CalcLut applies contrast,
 * brightness and gamma and then an optional curve, while other functions supply such curves: a
 * stored one, expanded from 256 bytes to 65536 entries, or a computed filmic one. The last tests
 * check which curve is picked for a depth and mode, and whether it is written into the caller's
 * buffer, returned as a pointer or left out.
 */
#include "pixel/storedcurve.h"
#include "pixel/tonelut.h"

#include "api/core/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace zecam {
namespace {

std::vector<uint8_t> Lut8(uint8_t variant, int32_t contrast, int32_t brightness, int32_t gamma,
                          const uint8_t* curve = nullptr) {
    // 0x5A is neither 0 nor full scale, so an entry that CalcLut skipped cannot pass for a clipped
    // one.
    std::vector<uint8_t> t(256, 0x5A);
    CalcLut(t.data(), 8, variant, contrast, brightness, gamma, curve);
    return t;
}

struct Entry {
    int index, value;
};
// Only the listed entries are compared, not the whole table.
struct LutCase {
    const char* name;
    uint8_t variant;
    int32_t contrast, brightness, gamma;
    std::vector<Entry> entries;
};

TEST(CalcLut, WorkedTables8) {
    // Contrast 255 fits 2 x (i - 64), clipped to 0..255: 65 gives 2, 191 gives 254 and 192 clips.
    // Brightness 128 scales by 255 / (255 - 128), so 126 gives 252.99, truncated to 252, and 127
    // gives 255. Gamma is in hundredths, so 200 is an exponent of 2: (128 / 255)^2 x 255 = 64.25,
    // stored as 64.
    const LutCase cases[] = {
        {"identity", 0, 0, 0, 100, {{0, 0}, {1, 1}, {128, 128}, {255, 255}}},
        {"contrast 255",
         0,
         255,
         0,
         100,
         {{0, 0}, {64, 0}, {65, 2}, {100, 72}, {191, 254}, {192, 255}, {255, 255}}},
        {"contrast 50 variant 1", 1, 50, 0, 100, {{0, 0}, {25, 0}, {255, 230}}},
        {"brightness -128", 0, 0, -128, 100, {{0, 0}, {255, 127}}},
        {"brightness -255", 0, 0, -255, 100, {{0, 0}, {128, 0}, {255, 0}}},
        {"brightness 128", 0, 0, 128, 100, {{0, 0}, {100, 200}, {126, 252}, {127, 255}, {255, 255}}},
        {"brightness 255", 0, 0, 255, 100, {{0, 0}, {1, 255}, {255, 255}}},
        {"gamma 200", 0, 0, 0, 200, {{0, 0}, {128, 64}, {255, 255}}},
        {"gamma 50", 0, 0, 0, 50, {{0, 0}, {64, 127}, {255, 255}}},
    };
    for (const auto& c : cases) {
        auto t = Lut8(c.variant, c.contrast, c.brightness, c.gamma);
        for (const auto& e : c.entries) EXPECT_EQ(t[e.index], e.value) << c.name << " at " << e.index;
    }
    // Contrast, brightness and gamma apply in that order, then the curve.
    uint8_t invert[256];
    for (int i = 0; i < 256; ++i) invert[i] = static_cast<uint8_t>(255 - i);
    // Brightness takes 100 to 200 and the inverting curve takes that to 55. With the curve first,
    // 155 would be brightened to 255.
    auto t = Lut8(0, 0, 128, 100, invert);
    EXPECT_EQ(t[100], 55);
}

TEST(CalcLut, DeepTables) {
    std::vector<uint16_t> t(65536, 1);
    CalcLut(t.data(), 12, 0, 0, 0, 100, nullptr);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(t[i], i);
    EXPECT_EQ(t[4096], 1); // beyond the depth: untouched
    // Brightness keeps its 0..255 scale at 16 bits too; at 255 even level 1 goes to full scale,
    // while 0 stays black.
    CalcLut(t.data(), 16, 0, 0, 255, 100, nullptr);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[1], 65535);
    CalcLut(t.data(), 10, 0, 0, 0, 200, nullptr);
    EXPECT_EQ(t[512], 256); // (512 / 1023)^2 x 1023 = 256.25, truncated
}

TEST(CalcLut, TableDumpLineCounts) {
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // The log flags and file are globals, so they are saved here and put back before a later
    // assertion can end the test, and before the temporary file is closed.
    const uint32_t savedFlag = g_privateFlag.load();
    FILE* savedFile = g_logFile.exchange(file);
    g_privateFlag = 0x1000 | 0x8000;
    std::vector<uint8_t> t8(256);
    std::vector<uint16_t> t16(65536);
    CalcLut(t8.data(), 8, 0, 0, 0, 100, nullptr);
    CalcLut(t16.data(), 16, 0, 0, 0, 100, nullptr);
    g_privateFlag = savedFlag;
    g_logFile = savedFile;
    std::rewind(file);
    // A log line longer than this buffer would come back in pieces, and the second piece would
    // fail the prefix check.
    char line[512];
    int lines = 0, first16 = -1;
    while (std::fgets(line, sizeof line, file)) {
        ASSERT_NE(std::strstr(line, "CalcLut: "), nullptr);
        if (lines == 16) first16 = std::strstr(line, "CalcLut: 0, 1, 2,") != nullptr;
        ++lines;
    }
    std::fclose(file);
    EXPECT_EQ(lines, 16 + 4096);
    EXPECT_EQ(first16, 1);
}

TEST(StoredCurve, SixteenBitCurveFollowsTheEightBitAnchors) {
    const uint16_t* c16 = StoredCurve16();
    for (int k = 0; k < 256; ++k) {
        // 257 = 65535 / 255, so each byte entry has an anchor in the long table. Shifting 257 x v
        // right by 8 gives v back, as in 51400 >> 8 = 200.
        ASSERT_EQ(c16[257 * k], 257 * StoredCurve8[k]) << k;
        ASSERT_EQ(StoredCurve8[k], c16[257 * k] >> 8) << k;
    }
    // Between anchors the curve may stay level but must not dip.
    for (int i = 1; i < 65536; ++i) ASSERT_GE(c16[i], c16[i - 1]) << i;
    // The curve bends between the anchors 257 and 514: it is 0 at 257 and 19 at 300, and a
    // straight line through both would reach only 63 at 400, not 150.
    const Entry telling[] = {{263, 0},       {264, 1},       {300, 19},      {400, 150},
                             {1000, 724},    {4096, 6907},   {8192, 15356},  {16384, 29483},
                             {32768, 49730}, {49152, 61207}, {64250, 65535}, {65535, 65535}};
    for (const auto& e : telling) EXPECT_EQ(c16[e.index], e.value) << e.index;
}

// The curve computed at first use equals, entry for entry, the table the offline generator made
// (tools/gen_pixel_tables.py prints this checksum): FNV-1a 64 over the entries' little-endian bytes.
TEST(StoredCurve, SixteenBitCurveIsTheGeneratedTable) {
    const uint16_t* c16 = StoredCurve16();
    uint64_t hash = 0xcbf29ce484222325u;
    for (int i = 0; i < 65536; ++i) {
        // Shifting takes the low byte first whatever the host's byte order, so the checksum does
        // not depend on the platform.
        for (int shift = 0; shift < 16; shift += 8) {
            hash ^= uint64_t(c16[i] >> shift & 0xFF);
            hash *= 0x100000001b3u;
        }
    }
    EXPECT_EQ(hash, 0x1cebfb30af67360eu);
}

TEST(FilmicCurve, TablesEndAtFullScale) {
    std::vector<uint8_t> t8(256);
    FilmicTable(t8.data(), 255);
    EXPECT_EQ(t8[0], 1); // F(0) = 0.00395: the curve lifts black slightly
    EXPECT_EQ(t8[255], 255);
    for (int i = 1; i < 256; ++i) ASSERT_GE(t8[i], t8[i - 1]);
    for (uint32_t bits : {10u, 12u, 14u, 16u}) {
        const uint32_t m = (1u << bits) - 1;
        // One entry for each level 0..m; FilmicTable is given the top level, not the entry count.
        std::vector<uint16_t> t(m + 1);
        FilmicTable(t.data(), m);
        EXPECT_EQ(t[m], m) << bits;
    }
    EXPECT_DOUBLE_EQ(FilmicCurve(1.0), 1.0);
}

TEST(ToneCurve, TableChoiceByDepthAndMode) {
    std::vector<uint8_t> t8(256, 7);
    std::vector<uint16_t> t16(65536, 7);
    // 8 bits: only the filmic table is built.
    BuildToneCurveTables(8, 0x80, nullptr, t8.data(), t16.data());
    EXPECT_EQ(t8[255], 7);
    BuildToneCurveTables(8, 0x100, nullptr, t8.data(), t16.data());
    EXPECT_EQ(t8[255], 255);
    // 12 bits, stored mode: the stored curve resampled; bit 0x80 wins over 0x100.
    BuildToneCurveTables(12, 0x180, nullptr, t8.data(), t16.data());
    // Entry 512 of 4096 corresponds to 512 x 16 = 8192 of 65536; its value 15356 loses 4 bits and
    // becomes 959.
    EXPECT_EQ(t16[512], StoredCurve16()[8192] >> 4);
    // A caller's curve takes precedence over the mode.
    std::vector<uint16_t> user(65536);
    for (int i = 0; i < 65536; ++i) user[i] = static_cast<uint16_t>(65535 - i);
    BuildToneCurveTables(12, 0x80, user.data(), t8.data(), t16.data());
    // The inverted curve starts at 65535, and 65535 >> 4 = 4095.
    EXPECT_EQ(t16[0], 4095);
    // 16 bits with a curve: the chain uses the curve itself, nothing is written.
    std::fill(t16.begin(), t16.end(), 7);
    BuildToneCurveTables(16, 0x80, nullptr, t8.data(), t16.data());
    EXPECT_EQ(t16[100], 7);
    BuildToneCurveTables(14, 0x100, nullptr, t8.data(), t16.data());
    EXPECT_EQ(t16[16383], 16383);
}

TEST(ToneCurve, CameraGammaTables) {
    // Depth 12 with the stored curve: the curve follows the contrast/brightness/gamma stage.
    auto table = BuildIspGammaTable16(12, 0, 0, 0, 100, 0x80, true, nullptr);
    ASSERT_EQ(table.size(), 4096u);
    EXPECT_EQ(table[512], StoredCurve16()[8192] >> 4);
    // With the curve switched off, mode 0x80 has no effect and the neutral settings give the
    // identity.
    auto plain = BuildIspGammaTable16(12, 0, 0, 0, 100, 0x80, false, nullptr);
    EXPECT_EQ(plain[512], 512);
    // IspCurve8 may return this very buffer, so it must live as long as the returned pointer is
    // used.
    uint8_t scratch[256];
    // The stored table is returned itself, not a copy, while the filmic one is computed into
    // scratch. Null means no curve, either because the switch is off or because no mode is set.
    EXPECT_EQ(IspCurve8(0x80, true, nullptr, scratch), StoredCurve8);
    EXPECT_EQ(IspCurve8(0x100, true, nullptr, scratch), scratch);
    EXPECT_EQ(scratch[255], 255);
    EXPECT_EQ(IspCurve8(0x100, false, nullptr, scratch), nullptr);
    EXPECT_EQ(IspCurve8(0, true, nullptr, scratch), nullptr);
}

} // namespace
} // namespace zecam
