// Output conversion: mirror, pseudo colour, negative, rotation, interrupts and buffer room.
#include "pixel/bandkernels.h"
#include "pixel/outputconvert.h"
#include "pixel/pipeline.h"
#include "pixel/pixelformat.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

using namespace zecam;

namespace {

template <typename T>
size_t Stride(int w, int spp) {
    return PaddedRowBytes(w, spp, 8 * sizeof(T)) / sizeof(T);
}

template <typename P>
std::unique_ptr<P> Make(unsigned rgbFormat, unsigned bits, uint32_t flags, uint8_t mirror = 0) {
    auto pl = std::make_unique<P>();
    pl->RgbFormat = uint8_t(rgbFormat);
    pl->BytesPerPixel = RgbFormatBytesPerPixel(rgbFormat);
    pl->Bits = uint8_t(bits);
    pl->Param.flags = flags;
    pl->Param.mirror = mirror;
    return pl;
}

// An image whose pixel (r, c) carries distinct samples: 10 r + c + 64 k for sample k.
template <typename T>
std::vector<T> Numbered(int w, int h, int spp) {
    std::vector<T> img(Stride<T>(w, spp) * h, 0);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            for (int k = 0; k < spp; ++k) img[r * Stride<T>(w, spp) + c * spp + k] = T(10 * r + c + 64 * k);
    return img;
}

template <typename T>
const T* Px(const std::vector<T>& img, int w, int spp, int r, int c) {
    return &img[r * Stride<T>(w, spp) + c * spp];
}

} // namespace

// Every turn of every pixel layout, on sizes whose rows and columns leave every remainder of the four
// pixels that a quarter turn moves at a time and of its 32-pixel tiles, with turned rows padded and not
// (a turned row 40 pixels wide has no padding in any layout: a pixel moved past its place lands in the
// next row).
template <typename P>
void CheckRotationMaps(unsigned fmt, unsigned bits) {
    using T = typename P::Sample;
    struct Case {
        uint32_t flags;
        int quarter; // 1: (r, c) -> (w-1-c, r); 3: (r, c) -> (c, h-1-r); 2: half turn
    };
    const Case cases[] = {{kPLFlagRotate90, 1},
                          {kPLFlagRotate90 | kPLFlagRotate270, 1},
                          {kPLFlagRotate270, 3},
                          {kPLFlagRotate180, 2},
                          {kPLFlagRotate180 | kPLFlagRotate270, 2}};
    struct Size {
        int w, h;
    };
    for (const Case& c : cases)
        for (const Size size : {Size{3, 2}, Size{37, 45}, Size{70, 9}, Size{5, 66}, Size{33, 40}}) {
            const int w = size.w, h = size.h;
            auto pl = Make<P>(fmt, bits, c.flags);
            const int spp = pl->BytesPerPixel;
            const auto before = Numbered<T>(w, h, spp);
            auto img = before;
            img.resize(4 * ScratchNeed(w, h, spp, 8 * sizeof(T)) / sizeof(T));
            if constexpr (sizeof(T) == 1)
                ConvertOutput8(pl.get(), img.data(), nullptr, w, h, false, img.size());
            else
                ConvertOutput16(pl.get(), img.data(), nullptr, w, h, false, 0, 0, img.size() * 2);
            const int nw = c.quarter == 2 ? w : h;
            for (int r = 0; r < h; ++r)
                for (int col = 0; col < w; ++col) {
                    int nr = h - 1 - r, nc = w - 1 - col;
                    if (c.quarter == 1) nr = w - 1 - col, nc = r;
                    if (c.quarter == 3) nr = col, nc = h - 1 - r;
                    for (int k = 0; k < spp; ++k)
                        ASSERT_EQ(Px(img, nw, spp, nr, nc)[k], Px(before, w, spp, r, col)[k])
                            << "flags " << c.flags << " fmt " << fmt << " " << w << "x" << h << " at " << r
                            << "," << col;
                }
            if (c.quarter == 1) {
                EXPECT_EQ(Px(img, nw, spp, 0, 0)[0], Px(before, w, spp, 0, w - 1)[0]);
            }
        }
}

TEST(ConvertOutput, RotationMaps) {
    for (unsigned fmt : {kRgb24, kRgb32, kGray8}) CheckRotationMaps<PipeLine8>(fmt, 8);
    for (unsigned fmt : {kRgb48, kRgb64, kGray16}) CheckRotationMaps<PipeLine16>(fmt, 12);
}

TEST(ConvertOutput, MirrorBothWaysEqualsHalfTurn) {
    const int w = 5, h = 3;
    auto mirrored = Make<PipeLine16>(kRgb64, 12, 0, 3);
    auto turned = Make<PipeLine16>(kRgb64, 12, kPLFlagRotate180);
    auto a = Numbered<uint16_t>(w, h, 4), b = a;
    ConvertOutput16(mirrored.get(), a.data(), nullptr, w, h, false, 0);
    ConvertOutput16(turned.get(), b.data(), nullptr, w, h, false, 0);
    EXPECT_EQ(a, b);
    // Bit 0 alone mirrors each row; bit 1 alone flips the rows.
    auto row = Make<PipeLine8>(kRgb24, 8, 0, 1);
    auto img = Numbered<uint8_t>(w, h, 3);
    ConvertOutput8(row.get(), img.data(), nullptr, w, h, false);
    EXPECT_EQ(Px(img, w, 3, 0, 0)[0], 4);
    EXPECT_EQ(Px(img, w, 3, 2, 4)[2], 20 + 128);
    auto flip = Make<PipeLine8>(kGray8, 8, 0, 2);
    auto gray = Numbered<uint8_t>(w, h, 1);
    ConvertOutput8(flip.get(), gray.data(), nullptr, w, h, false);
    EXPECT_EQ(Px(gray, w, 1, 0, 3)[0], 23);
}

TEST(ConvertOutput, PseudoColourIndex) {
    struct Case {
        uint8_t r, g, b;
        bool mono;
        int index;
    };
    // Luminance 59.8 + 58.7 + 5.7 truncated; white stays 255; a mono image uses its blue sample.
    const Case cases[] = {{200, 100, 50, false, 124}, {255, 255, 255, false, 255}, {200, 100, 50, true, 50}};
    for (const Case& c : cases)
        for (bool bgr : {false, true}) {
            auto pl = Make<PipeLine8>(kRgb32, 8, 0);
            pl->PseudoActive = 1;
            pl->ColorBGR = bgr;
            for (int i = 0; i < 256; ++i) {
                pl->Pseudo8[0][i] = uint8_t(i);       // red
                pl->Pseudo8[1][i] = uint8_t(255 - i); // green
                pl->Pseudo8[2][i] = uint8_t(i / 2);   // blue
            }
            std::vector<uint8_t> img = {bgr ? c.b : c.r, c.g, bgr ? c.r : c.b, 77};
            ConvertOutput8(pl.get(), img.data(), nullptr, 1, 1, c.mono);
            EXPECT_EQ(img[bgr ? 2 : 0], c.index);
            EXPECT_EQ(img[1], 255 - c.index);
            EXPECT_EQ(img[bgr ? 0 : 2], c.index / 2);
            EXPECT_EQ(img[3], 77);
        }
    // One sample per pixel: nothing happens.
    auto gray = Make<PipeLine8>(kGray8, 8, 0);
    gray->PseudoActive = 1;
    std::vector<uint8_t> g = {5, 6, 7, 8};
    ConvertOutput8(gray.get(), g.data(), nullptr, 4, 1, false);
    EXPECT_EQ(g, (std::vector<uint8_t>{5, 6, 7, 8}));
}

TEST(ConvertOutput, PseudoColourSixteenBitLimitsIndex) {
    auto pl = Make<PipeLine16>(kRgb48, 12, 0);
    pl->PseudoActive = 1;
    pl->Pseudo16[0][4095] = 1;
    pl->Pseudo16[1][4095] = 2;
    pl->Pseudo16[2][4095] = 3;
    std::vector<uint16_t> img = {65535, 65535, 65535, 0};
    ConvertOutput16(pl.get(), img.data(), nullptr, 1, 1, false, 0);
    EXPECT_EQ(img[0], 1);
    EXPECT_EQ(img[1], 2);
    EXPECT_EQ(img[2], 3);
}

TEST(ConvertOutput, NegativeEveryDepthAndFourthSample) {
    auto p8 = Make<PipeLine8>(kRgb32, 8, kPLFlagNegative);
    std::vector<uint8_t> a = {0, 1, 254, 255, 9, 9, 9, 9};
    ConvertOutput8(p8.get(), a.data(), nullptr, 2, 1, false);
    EXPECT_EQ(a, (std::vector<uint8_t>{255, 254, 1, 0, 246, 246, 246, 246}));
    // 12-bit samples in 16-bit words, from the frame chain with an 8-bit and a 16-bit image together.
    auto p16 = Make<PipeLine16>(kRgb24, 12, kPLFlagNegative);
    std::vector<uint16_t> w16 = {0, 4095, 1000, 0};
    std::vector<uint8_t> w8 = {0, 255, 10, 0};
    ConvertOutput16(p16.get(), w8.data(), w16.data(), 1, 1, false, 1);
    EXPECT_EQ(w16[0], 4095);
    EXPECT_EQ(w16[1], 0);
    EXPECT_EQ(w16[2], 3095);
    EXPECT_EQ(w16[3], 0); // padding of the row is not touched
    EXPECT_EQ(w8[0], 255);
    EXPECT_EQ(w8[2], 245);
    // Video step with a 16-bit output: the first pointer is the 16-bit image.
    auto wide = Make<PipeLine16>(kGray16, 16, kPLFlagNegative);
    std::vector<uint16_t> g = {0, 100};
    ConvertOutput16(wide.get(), g.data(), nullptr, 2, 1, false, 0);
    EXPECT_EQ(g, (std::vector<uint16_t>{65535, 65435}));
}

// Rows long enough for every vector width, every build; rows padded and not (then the image is one run);
// the image starting at several alignments within a vector. Samples above the maximum invert to 0; the
// padding and the samples around the image keep their values.
template <typename P>
void CheckNegativeRuns(unsigned fmt, unsigned bits) {
    using T = typename P::Sample;
    const T maxV = T((1u << bits) - 1);
    const int h = 3;
    for (int limit : {0, 1, 2, 3}) {
        g_bandSimdLimit = limit;
        for (const int w : {1, 11, 37, 101, 4, 64})
            for (const size_t offset : {0, 1, 5, 13}) {
                auto pl = Make<P>(fmt, bits, kPLFlagNegative);
                const size_t stride = Stride<T>(w, 3);
                std::vector<T> img(offset + stride * h + 8);
                for (size_t i = 0; i < img.size(); ++i) img[i] = T(i * 997 + 3);
                auto want = img;
                for (int r = 0; r < h; ++r)
                    for (size_t k = 0; k < size_t(w) * 3; ++k) {
                        T& v = want[offset + r * stride + k];
                        v = v > maxV ? T(0) : T(maxV - v);
                    }
                if constexpr (sizeof(T) == 1)
                    ConvertOutput8(pl.get(), img.data() + offset, nullptr, w, h, false);
                else
                    ConvertOutput16(pl.get(), img.data() + offset, nullptr, w, h, false, 0);
                EXPECT_EQ(img, want) << "limit " << limit << " width " << w << " offset " << offset;
            }
    }
    g_bandSimdLimit = 3;
}

TEST(ConvertOutput, NegativeOfLongRowsEveryBuild) {
    CheckNegativeRuns<PipeLine8>(kRgb24, 8);
    CheckNegativeRuns<PipeLine16>(kRgb48, 12);
}

namespace {
PipeLineBase* g_interruptTarget = nullptr;
int g_interruptAtStep = -1;
void InterruptAt(int step, const void*) {
    if (step == g_interruptAtStep) g_interruptTarget->Interrupted = 1;
}
} // namespace

TEST(ConvertOutput, InterruptStopsBeforeTheNextStep) {
    const int w = 4, h = 2;
    for (int step = 0; step <= 3; ++step) {
        auto pl = Make<PipeLine8>(kGray8, 8, kPLFlagNegative | kPLFlagRotate180, 1);
        auto img = Numbered<uint8_t>(w, h, 1);
        g_interruptTarget = pl.get();
        g_interruptAtStep = step;
        g_convertOutputStepHook = InterruptAt;
        ConvertOutput8(pl.get(), img.data(), nullptr, w, h, false);
        g_convertOutputStepHook = nullptr;
        // Mirrored after step 0; inverted after step 2; turned after step 3.
        const uint8_t first = img[0];
        switch (step) {
        case 0:
            EXPECT_EQ(first, 0);
            break;
        case 1:
        case 2:
            EXPECT_EQ(first, 3); // mirrored, not inverted
            break;
        case 3:
            EXPECT_EQ(first, 255 - 3); // inverted, not turned
            break;
        }
    }
}

TEST(ConvertOutput, QuarterTurnNeedsRoomForTheTurnedImage) {
    // A 5 x 1 gray8 image: 8 bytes upright, 5 rows of 4 bytes turned.
    auto pl = Make<PipeLine8>(kGray8, 8, kPLFlagRotate90);
    std::vector<uint8_t> img = {1, 2, 3, 4, 5, 0, 0, 0};
    ConvertOutput8(pl.get(), img.data(), nullptr, 5, 1, false); // room for the upright image only
    EXPECT_EQ(img, (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 0}));
    std::vector<uint8_t> big(20, 0);
    std::copy(img.begin(), img.end(), big.begin());
    ConvertOutput8(pl.get(), big.data(), nullptr, 5, 1, false, big.size());
    for (int r = 0; r < 5; ++r) EXPECT_EQ(big[r * 4], 5 - r) << r;
}
