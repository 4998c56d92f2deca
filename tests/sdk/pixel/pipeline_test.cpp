// Pipeline object, format tables, channel table, scratch sizing and stored tone curves.
#include "pixel/pipeline.h"
#include "pixel/pixelformat.h"
#include "pixel/storedcurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

using namespace zecam;

// Rows are looked up by their format number, not by position, because the numbers have gaps.
// Sample width cannot be derived from bits per pixel: VUYY has 16 bits per pixel but 8-bit
// samples, while RAW10 needs 16-bit words.
TEST(PixelFormat, TableAndVariantChoice) {
    struct Row {
        unsigned format;
        const char* name;
        unsigned bpp;
        bool sample16;
        bool rgbInput;
    };
    const Row rows[] = {
        {0, "RAW8", 8, false, false},       {1, "RAW10", 10, true, false},
        {2, "RAW12", 12, true, false},      {4, "RAW16", 16, true, false},
        {5, "YUV411", 12, false, true},     {6, "VUYY", 16, false, true},
        {7, "YUV444", 24, false, true},     {8, "RGB888", 24, false, true},
        {9, "GMCY8", 8, false, true},       {10, "GMCY12", 12, true, true},
        {11, "UYVY", 16, false, true},      {12, "RAW12PACK", 12, true, false},
        {13, "RAW11", 11, true, false},     {14, "HDR8HL", 16, true, false},
        {19, "RAW10PACK", 10, true, false}, {20, "RAW14PACK", 14, true, false},
    };
    for (const Row& r : rows) {
        const PixelFormatInfo* info = GetPixelFormatInfo(r.format);
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->name, r.name);
        EXPECT_EQ(info->bitsPerPixel, r.bpp) << r.name;
        EXPECT_EQ(IsSample16Format(r.format), r.sample16) << r.name;
        EXPECT_EQ(IsRgbInputFormat(r.format), r.rgbInput) << r.name;
    }
    // 21 is just past the last number in the table. The lookup returns null for it, and the
    // predicate has to cope with that and answer false.
    EXPECT_EQ(GetPixelFormatInfo(21), nullptr);
    EXPECT_FALSE(IsSample16Format(21));
    // A 12-bit model running RAW8 gets the 8-bit pipeline, RAW12 or GMCY12 the 16-bit one.
    EXPECT_FALSE(UsePipeLine16(12, kPixRaw8));
    EXPECT_TRUE(UsePipeLine16(12, kPixRaw12));
    EXPECT_TRUE(UsePipeLine16(12, kPixGmcy12));
    // Both conditions must hold: a model deeper than 8 bits and a format with 16-bit samples. An
    // 8-bit model keeps the 8-bit pipeline even for RAW12.
    EXPECT_FALSE(UsePipeLine16(8, kPixRaw12));
    // Formats with nothing to fill the output buffer before the chain are refused for processing.
    for (unsigned f : {5u, 7u, 9u, 10u, 21u}) EXPECT_FALSE(IsProcessableFormat(f)) << f;
    for (unsigned f : {0u, 2u, 6u, 8u, 11u, 12u, 20u}) EXPECT_TRUE(IsProcessableFormat(f)) << f;
}

TEST(PixelFormat, OutputFormats) {
    // Despite the function's name these are samples per pixel: the 48-bit format counts 3 and the
    // 64-bit one 4, whatever the sample width.
    const uint8_t bytes[] = {3, 3, 4, 1, 1, 4};
    const uint8_t bits[] = {24, 48, 32, 8, 16, 64};
    for (unsigned v = 0; v < 6; ++v) {
        EXPECT_EQ(RgbFormatBytesPerPixel(v), bytes[v]);
        EXPECT_EQ(GetRgbFormatInfo(v)->outBitsPerPixel, bits[v]);
    }
    // An unknown output format counts as three samples, so buffer sizes computed from it are never
    // zero, while its name reads "bad".
    EXPECT_EQ(RgbFormatBytesPerPixel(6), 3);
    EXPECT_EQ(RgbFormatBytesPerPixel(255), 3);
    EXPECT_STREQ(RgbFormatName(3), "gray8");
    EXPECT_STREQ(RgbFormatName(9), "bad");
}

TEST(PixelFormat, ChannelTableAndFourCC) {
    uint8_t rgb[16], bgr[16];
    BuildChannelTable(false, rgb);
    BuildChannelTable(true, bgr);
    // Four entries per mosaic order, in the order GBRG, RGGB, BGGR, GRBG. The values are sample
    // positions in the output pixel; green is 1 in both byte orders, and red and blue trade 0 and
    // 2, which is the 2 - x below.
    const uint8_t wantBgr[16] = {1, 0, 2, 1, 2, 1, 1, 0, 0, 1, 1, 2, 1, 2, 0, 1};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(bgr[i], wantBgr[i]) << i;
        EXPECT_EQ(rgb[i], wantBgr[i] == 1 ? 1 : 2 - wantBgr[i]) << i;
    }
    EXPECT_EQ(rgb[4], 0); // RGGB with RGB order: 0, 1, 1, 2
    EXPECT_EQ(rgb[7], 2);
    // The first letter sits in the lowest byte: R is 0x52, G 0x47 and B 0x42.
    EXPECT_EQ(BayerFourCC(BayerOrderId::RGGB), 0x42474752u);
    EXPECT_EQ(BayerFourCC(BayerOrderId::GBRG), uint32_t('G' | 'B' << 8 | 'R' << 16 | 'G' << 24));
    EXPECT_EQ(BayerFourCC(BayerOrderId::None), kFourCCYYYY);
}

TEST(BayerOrder, NumbersFourCCsAndTheOrderSeenFromAnOffset) {
    // The numbers of the model table and the pipeline key; anything past 3 is no mosaic.
    const char* names[] = {"GBRG", "RGGB", "BGGR", "GRBG"};
    for (unsigned i = 0; i < 4; ++i) {
        uint32_t code = 0;
        // Copying the letters gives the same number as BayerFourCC on a little-endian machine,
        // where the first letter lands in the lowest byte.
        std::memcpy(&code, names[i], 4);
        EXPECT_EQ(BayerIndex(BayerOrderOf(i)), i);
        EXPECT_EQ(BayerFourCC(BayerOrderOf(i)), code) << names[i];
        EXPECT_TRUE(BayerOrderOfFourCC(code) == BayerOrderOf(i)) << names[i];
    }
    for (unsigned i : {4u, 9u, 255u}) EXPECT_TRUE(BayerOrderOf(i) == BayerOrderId::None) << i;
    EXPECT_TRUE(BayerOrderOfFourCC(kFourCCYYYY) == BayerOrderId::None);
    EXPECT_EQ(BayerSiteColour(BayerOrderId::None, 1, 0), 1) << "no mosaic: green everywhere";
    // [order][row offset][column offset], by the cells read column by column: GBRG is green, red over
    // blue, green; seen from row 1 it is blue, green over green, red: BGGR.
    const char* seen[4][2][2] = {{{"GBRG", "RGGB"}, {"BGGR", "GRBG"}},
                                 {{"RGGB", "GBRG"}, {"GRBG", "BGGR"}},
                                 {{"BGGR", "GRBG"}, {"GBRG", "RGGB"}},
                                 {{"GRBG", "BGGR"}, {"RGGB", "GBRG"}}};
    // Offsets run to 3 although the pattern repeats every 2, so that only their parity may count.
    // RGGB seen from column 1 has green, red over blue, green, which read by columns is GBRG.
    for (unsigned o = 0; o < 4; ++o)
        for (unsigned r = 0; r < 4; ++r)
            for (unsigned c = 0; c < 4; ++c) {
                const uint32_t got = BayerFourCC(BayerOrderSeenFrom(BayerOrderOf(o), r, c));
                // The four bytes have no terminator, so the length is given explicitly.
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(&got), 4), seen[o][r & 1][c & 1])
                    << names[o] << " from " << r << "," << c;
            }
    EXPECT_TRUE(BayerOrderSeenFrom(BayerOrderId::None, 1, 1) == BayerOrderId::None);
}

TEST(PipeLine, CreationDefaults) {
    auto p8 = std::make_unique<PipeLine8>();
    auto p16 = std::make_unique<PipeLine16>();
    // Anything laid out ahead of Param, in either pipeline type, breaks these two checks.
    EXPECT_EQ(static_cast<void*>(&p8->Param), static_cast<void*>(p8.get())); // settings block first
    EXPECT_EQ(static_cast<void*>(&p16->Param), static_cast<void*>(p16.get()));
    EXPECT_EQ(p8->Bits, 8);
    EXPECT_EQ(p8->UsmRadius, 2);
    EXPECT_EQ(p8->Interrupted.load(), 0);
    // Video range luma is stretched by about 1.164 around black level 16 and cut towards zero: -16
    // x 1.164 = -18.6 gives -18, and 239 x 1.164 = 278.2 gives 278. The table is not limited to
    // 0..255, so its users have to clamp.
    EXPECT_EQ(p8->YuvLuma[0], -18);
    EXPECT_EQ(p8->YuvLuma[16], 0);
    EXPECT_EQ(p8->YuvLuma[255], 278);
    for (size_t v : {size_t(0), size_t(77), size_t(255)}) {
        EXPECT_EQ(p8->WbLut[0][v], v);
        EXPECT_EQ(p8->WbLut[2][v], v);
        EXPECT_DOUBLE_EQ(p8->LumaWeights[0][v], v * 0.299);
        EXPECT_DOUBLE_EQ(p8->LumaWeights[1][v], v * 0.587);
        EXPECT_DOUBLE_EQ(p8->LumaWeights[2][v], v * 0.114);
    }
    EXPECT_EQ(p16->WbLut[1][65535], 65535);
    EXPECT_DOUBLE_EQ(p16->LumaWeights[2][4095], 4095 * 0.114);
    EXPECT_EQ(p16->ColorMatrix[0], 1.0);
    EXPECT_EQ(p16->ColorMatrix[1], 0.0);
    EXPECT_EQ(p16->ColorMatrix[8], 1.0);
    // Changing the byte order must set the flag and rebuild the channel table together: entry 4,
    // the first cell of RGGB, moves from 0 to 2.
    PL_SetByteOrder(p8.get(), true);
    EXPECT_EQ(p8->ColorBGR, 1);
    EXPECT_EQ(p8->ChannelTable[4], 2);
}

TEST(PipeLine, ScratchSizing) {
    auto pl = std::make_unique<PipeLine8>();
    pl->BytesPerPixel = 3;
    EXPECT_EQ(ScratchNeed(100, 60, 3, 8), 18000u); // max(300 x 60, 180 x 100)
    EXPECT_EQ(ScratchNeed(5, 1, 1, 8), 20u);       // 8 bytes upright, 5 rows of 4 turned
    // Rows are padded to 4 bytes: 3 pixels x 3 samples x 2 bytes = 18, padded to 20, times 2 rows
    // is 40. Turned, 3 rows of 12 make 36, so the upright size decides.
    EXPECT_EQ(ScratchNeed(3, 2, 3, 16), 40u);      // 2 rows of 20 bytes, or 3 of 12
    // First allocation also holds the configured frame in either orientation.
    pl->Width = 200;
    pl->Height = 100;
    AlignedBuffer buf;
    // The 10 x 10 request is tiny, but the configured 200 x 100 frame needs 600 x 100 = 60000
    // bytes, and that is what gets allocated. The 18000 bytes asked for next therefore fit without
    // moving the buffer.
    ASSERT_NE(EnsureScratch8(pl.get(), buf, 10, 10), nullptr);
    EXPECT_EQ(buf.capacity(), ScratchNeed(200, 100, 3, 8));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buf.data()) % 64, 0u);
    uint8_t* first = buf.data();
    EXPECT_EQ(EnsureScratch8(pl.get(), buf, 100, 60), first); // large enough: stays
    ASSERT_NE(EnsureScratch8(pl.get(), buf, 400, 300), nullptr);
    EXPECT_EQ(buf.capacity(), ScratchNeed(400, 300, 3, 8)); // too small: exactly the need
}

// 257 is 65535 / 255, so i * 257 spreads the 8-bit index over the whole 16-bit range (255 gives
// 65535), and dividing by 257 brings the value back. Changing one curve means changing the other
// with it.
TEST(StoredCurve, EightBitCurveIsTheSixteenBitCurveRounded) {
    const uint16_t* c16 = StoredCurve16();
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(StoredCurve8[i], static_cast<int>(std::lround(c16[i * 257] / 257.0))) << i;
    const struct {
        int index, value;
    } anchors[] = {{0, 0},         {256, 0},       {4096, 6907},   {8192, 15356},
                   {16384, 29483}, {32768, 49730}, {49152, 61207}, {65535, 65535}};
    for (const auto& a : anchors) EXPECT_EQ(c16[a.index], a.value) << a.index;
    // Equal neighbours are allowed, since the curve starts flat: entries 0 and 256 are both 0.
    // ASSERT stops at the first drop instead of reporting thousands.
    for (int i = 1; i < 65536; ++i) ASSERT_LE(c16[i - 1], c16[i]) << i;
}
