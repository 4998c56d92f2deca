// Calibration tables applied to frames: a flat-field table made on the full frame corrects frames of its
// own size only. A region's frame is smaller, and the table's gains, laid out for the full frame's rows,
// would land on the wrong samples: such a frame passes through unchanged, on every apply path.
#include "pixel/calibtables.h"
#include "pixel/pipeline.h"
#include "pixel/pixelformat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zecam {
namespace {

constexpr int kFullW = 16, kFullH = 12;
constexpr uint8_t kFlat = 100;

// One apply path: makes the pipeline's flat-field table from a frame of the full size whose samples
// grow along the row (so that every gain differs from its neighbours'), then applies the table to a
// uniform frame of w x h; the frame's samples after it.
struct ApplyPath {
    const char* name;
    std::function<std::vector<uint32_t>(int w, int h)> apply;
};

std::vector<uint32_t> Raw8(int w, int h) {
    auto pl = std::make_unique<PipeLine8>();
    pl->Bits = 8;
    pl->PixelFormat = kPixRaw8;
    PL_SetByteOrder(pl.get(), false);
    pl->Ffc.Enable = 1;
    std::vector<uint8_t> table(size_t(kFullW) * kFullH);
    for (size_t i = 0; i < table.size(); ++i) table[i] = uint8_t(40 + 10 * (i % kFullW));
    FfcAccumRaw8Mono(pl.get(), table.data(), kFullW, kFullH);
    EXPECT_TRUE(pl->Ffc.Ready);
    std::vector<uint8_t> frame(size_t(w) * h, kFlat);
    CalibApplyRaw8(pl.get(), frame.data(), w, h, kCalibFfc);
    return std::vector<uint32_t>(frame.begin(), frame.end());
}

std::vector<uint32_t> Raw16(int w, int h) {
    auto pl = std::make_unique<PipeLine16>();
    pl->Bits = 12;
    pl->PixelFormat = kPixRaw12;
    PL_SetByteOrder(pl.get(), false);
    pl->Ffc.Enable = 1;
    std::vector<uint16_t> table(size_t(kFullW) * kFullH);
    for (size_t i = 0; i < table.size(); ++i) table[i] = uint16_t(400 + 100 * (i % kFullW));
    FfcAccumRaw16Mono(pl.get(), table.data(), kFullW, kFullH);
    EXPECT_TRUE(pl->Ffc.Ready);
    std::vector<uint16_t> frame(size_t(w) * h, uint16_t(kFlat) * 10);
    CalibApplyRaw16(pl.get(), frame.data(), w, h, kCalibFfc);
    std::vector<uint32_t> out;
    for (uint16_t v : frame) out.push_back(v / 10u);
    return out;
}

// An RGB image of 3 bytes a pixel, rows padded to 4 bytes (every row of 16 or 8 pixels is whole).
std::vector<uint32_t> Bmp8(int w, int h) {
    auto pl = std::make_unique<PipeLine8>();
    pl->Bits = 8;
    pl->PixelFormat = kPixRgb888;
    pl->BytesPerPixel = 3;
    PL_SetByteOrder(pl.get(), false);
    pl->Ffc.Enable = 1;
    const size_t fullStride = PaddedRowBytes(kFullW, 3, 8);
    std::vector<uint8_t> table(fullStride * kFullH);
    for (int y = 0; y < kFullH; ++y)
        for (int x = 0; x < kFullW; ++x)
            for (int c = 0; c < 3; ++c)
                table[size_t(y) * fullStride + 3 * size_t(x) + c] = uint8_t(40 + 10 * x);
    FfcAccumBmp8Rgb(pl.get(), table.data(), kFullW, kFullH);
    EXPECT_TRUE(pl->Ffc.Ready);
    const size_t stride = PaddedRowBytes(size_t(w), 3, 8);
    std::vector<uint8_t> image(stride * h, kFlat);
    CalibApplyBmp8(pl.get(), image.data(), w, h, kCalibFfc);
    std::vector<uint32_t> out;
    for (int y = 0; y < h; ++y)
        for (size_t i = 0; i < 3 * size_t(w); ++i) out.push_back(image[size_t(y) * stride + i]);
    return out;
}

const ApplyPath kPaths[] = {{"raw 8 bits", Raw8}, {"raw 12 bits", Raw16}, {"RGB image", Bmp8}};

TEST(CalibApply, AFlatFieldTableCorrectsOnlyAFrameOfItsOwnSize) {
    const struct {
        const char* what;
        int w, h;
        bool corrected;
    } frames[] = {
        {"the full frame", kFullW, kFullH, true},
        {"a region of half the width and height", kFullW / 2, kFullH / 2, false},
        {"a region of the full width, half the height", kFullW, kFullH / 2, false},
        {"a region of half the width, the full height", kFullW / 2, kFullH, false},
    };
    for (const ApplyPath& path : kPaths) {
        for (const auto& f : frames) {
            SCOPED_TRACE(std::string(path.name) + ", " + f.what);
            const std::vector<uint32_t> out = path.apply(f.w, f.h);
            size_t changed = 0;
            for (uint32_t v : out) changed += v != kFlat;
            if (f.corrected)
                EXPECT_GT(changed, out.size() / 2) << "the table was not applied to its own frame";
            else
                EXPECT_EQ(changed, 0u) << "the full frame's table was applied to a smaller frame";
        }
    }
}

} // namespace
} // namespace zecam
