// Calibration files on small pipeline objects: a colour ".raw" frame reaches the accumulator in the
// pipeline's own row layout, and a writer asked for another size than its table's writes nothing.
#include "pixel/calibfiles.h"
#include "pixel/calibtables.h"
#include "pixel/pixelformat.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace zecam {
namespace {

std::string TempPath(const char* suffix) {
    return "/tmp/zecam-calibfiles-" + std::to_string(getpid()) + suffix;
}

std::unique_ptr<PipeLine8> Colour(unsigned bytesPerPixel) {
    auto pl = std::make_unique<PipeLine8>();
    pl->Bits = 8;
    pl->PixelFormat = kPixRgb888;
    pl->BytesPerPixel = uint8_t(bytesPerPixel);
    PL_SetByteOrder(pl.get(), false);
    return pl;
}

TEST(CalibFiles, PackedColourRawFrameBecomesTheDarkPlanes) {
    // 5 pixels a row: 15 bytes, not a multiple of 4; and 4 bytes a pixel.
    for (unsigned bpp : {3u, 4u}) {
        SCOPED_TRACE(bpp);
        auto pl = Colour(bpp);
        const int w = 5, h = 3;
        std::vector<uint8_t> file(size_t(w) * h * 3);
        // Values of a dark field (a dark field that is not dark is refused), each place its own.
        for (size_t i = 0; i < file.size(); ++i) file[i] = uint8_t((7 * i + 1) % 31);
        const std::string path = TempPath(".raw");
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
        EXPECT_EQ(CalibImport8(*pl, CalibFile::Dfc, path.c_str(), w, h, false), ZECAM_S_OK);
        std::remove(path.c_str());
        ASSERT_TRUE(pl->Dfc.Ready);
        ASSERT_EQ(pl->Dfc.TablePlanes, 3);
        const uint8_t* planes = pl->DarkPlanes.data();
        const size_t px = size_t(w) * h;
        for (size_t i = 0; i < px; ++i)
            for (size_t c = 0; c < 3; ++c) ASSERT_EQ(planes[c * px + i], file[3 * i + c]) << i << ", " << c;
    }
}

// A ".raw" frame no table can be made of gives none: a flat field or fixed pattern with a colour channel
// all zero, a flat field a few counts above black, a dark field that is lit, a frame whose samples are
// clipped. The import says so, and the table in use stays.
TEST(CalibFiles, RawFrameWithoutATableIsRefused) {
    struct Case {
        CalibFile kind;
        bool ready;
        uint8_t value; // of every sample
    } cases[] = {{CalibFile::Ffc, false, 0}, {CalibFile::Ffc, true, 0},    {CalibFile::Fpnc, false, 0},
                 {CalibFile::Ffc, true, 5},  {CalibFile::Dfc, false, 100}, {CalibFile::Fpnc, false, 255},
                 {CalibFile::Ffc, true, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.kind) << " of " << int(c.value));
        auto pl = std::make_unique<PipeLine8>();
        pl->Bits = 8;
        pl->PixelFormat = kPixRaw8;
        PL_SetByteOrder(pl.get(), false);
        CalibKind& state = c.kind == CalibFile::Ffc ? pl->Ffc : c.kind == CalibFile::Dfc ? pl->Dfc : pl->Fpnc;
        const int w = 8, h = 6;
        std::vector<uint8_t> frame(size_t(w) * h, 100);
        if (c.ready) FfcAccumRaw8Rgb(pl.get(), frame.data(), w, h, BayerOrderId::RGGB);
        const std::vector<uint32_t> before =
            c.ready ? std::vector<uint32_t>(pl->FfcGain.as<uint32_t>(), pl->FfcGain.as<uint32_t>() + w * h)
                    : std::vector<uint32_t>();
        std::fill(frame.begin(), frame.end(), c.value);
        const std::string path = TempPath(".raw");
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(frame.data(), 1, frame.size(), f);
        std::fclose(f);
        EXPECT_EQ(CalibImport8(*pl, c.kind, path.c_str(), w, h, false), ZECAM_E_INVALIDARG);
        std::remove(path.c_str());
        EXPECT_EQ(state.Ready != 0, c.ready);
        if (c.ready) {
            EXPECT_EQ(std::vector<uint32_t>(pl->FfcGain.as<uint32_t>(), pl->FfcGain.as<uint32_t>() + w * h),
                      before);
        }
    }
}

TEST(CalibFiles, WritersRefuseASizeOtherThanTheirTable) {
    auto pl = std::make_unique<PipeLine8>();
    pl->Bits = 8;
    PL_SetByteOrder(pl.get(), false);
    std::vector<uint8_t> frame(8 * 6, 100);
    FfcAccumRaw8Rgb(pl.get(), frame.data(), 8, 6, BayerOrderId::RGGB);
    ASSERT_TRUE(pl->Ffc.Ready);
    const std::string path = TempPath(".tbl");
    EXPECT_EQ(FfcSaveRaw8(pl.get(), path.c_str(), 16, 12), ZECAM_E_UNEXPECTED);
    EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr) << "no file";
    EXPECT_EQ(FfcSaveRaw8(pl.get(), path.c_str(), 8, 6), ZECAM_S_OK);
    std::remove(path.c_str());
}

TEST(CalibFiles, RawNamesInAnyCase) {
    const struct {
        const char* name;
        bool raw;
    } cases[] = {{"a.raw", true},      {"a.RAW", true}, {"a.RaW", true},
                 {"a.raw.bak", false}, {"raw", false},  {"a.tbl", false}};
    for (const auto& c : cases) EXPECT_EQ(IsRawCalibName(c.name), c.raw) << c.name;
}

} // namespace
} // namespace zecam
