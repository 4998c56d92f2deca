// The demosaic by row ranges (the banded roads' entry) against the whole-frame demosaic: any cut of the
// rows into ranges, odd starts and one-row ranges included, writes the same image.
#include "pixel/demosaic.h"
#include "pixel/pipeline.h"
#include "pixel/pixelformat.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

using namespace zecam;

namespace {

template <typename T>
size_t Stride(int w, unsigned spp) {
    return PaddedRowBytes(size_t(w), spp, 8 * sizeof(T)) / sizeof(T);
}

template <typename P>
void CompareCuts(unsigned bits) {
    using T = typename P::Sample;
    struct Size {
        int w, h;
    };
    // Border only, the smallest interior, odd and even sizes.
    const Size sizes[] = {{4, 7}, {5, 5}, {7, 6}, {37, 23}};
    // Range lengths: every row alone, odd lengths (odd starts), a strip length.
    const int steps[] = {1, 3, 16};
    std::mt19937 rng(17);
    const uint32_t maxV = (1u << bits) - 1;
    for (const Size s : sizes)
        for (unsigned spp : {3u, 4u})
            for (bool upsizeDown : {false, true})
                for (unsigned order = 0; order < 4; ++order) {
                    const bool bgr = order & 1;
                    auto pl = std::make_unique<P>();
                    pl->Bits = uint8_t(bits);
                    pl->BytesPerPixel = uint8_t(spp);
                    pl->UpsizeDown = upsizeDown;
                    PL_SetByteOrder(pl.get(), bgr);
                    std::vector<T> in(size_t(s.w) * s.h);
                    for (T& v : in) v = T(rng() & maxV);
                    std::vector<T> whole(Stride<T>(s.w, spp) * s.h);
                    for (T& v : whole) v = T(rng());
                    std::vector<T> cut = whole;
                    auto frame = in;
                    if constexpr (sizeof(T) == 1)
                        Demosaic8(pl.get(), 1, BayerOrderOf(order), pl->ChannelTable, kDemosaicBilinear, s.w,
                                  s.h, frame.data(), whole.data());
                    else
                        Demosaic16(pl.get(), 1, BayerOrderOf(order), pl->ChannelTable, kDemosaicBilinear, s.w,
                                   s.h, frame.data(), whole.data());
                    const auto untouched = cut;
                    for (int step : steps) {
                        cut = untouched;
                        // Ranges in a scrambled order: each range reads only the input.
                        std::vector<int> starts;
                        for (int y = 0; y < s.h; y += step) starts.push_back(y);
                        std::shuffle(starts.begin(), starts.end(), rng);
                        for (int y : starts) {
                            const int n = std::min(step, s.h - y);
                            if constexpr (sizeof(T) == 1)
                                DemosaicRows8(BayerOrderOf(order), pl->ChannelTable, in.data(), cut.data(),
                                              s.w, s.h, bits, spp, upsizeDown, y, n);
                            else
                                DemosaicRows16(BayerOrderOf(order), pl->ChannelTable, in.data(), cut.data(),
                                               s.w, s.h, bits, spp, upsizeDown, y, n);
                        }
                        ASSERT_EQ(cut, whole) << s.w << "x" << s.h << " spp " << spp << " order " << order
                                              << " step " << step << " bgr " << bgr << " down " << upsizeDown;
                    }
                }
}

} // namespace

TEST(DemosaicRows, AnyCutEqualsTheWholeFrameInEveryBuild) {
    for (int limit : {0, 1, 2, 3}) {
        g_demosaicSimdLimit = limit;
        CompareCuts<PipeLine8>(8);
        CompareCuts<PipeLine16>(12);
    }
    g_demosaicSimdLimit = 3;
}

TEST(DemosaicRows, ATableThatStopsTheInteriorStopsEveryRange) {
    // Odd rows of order 1 name the same channel twice: the whole-frame interior stops at row 3, so a
    // range starting after it writes no interior either, and row 2 is written.
    const int w = 12, h = 11;
    uint8_t table[16];
    BuildChannelTable(false, table);
    table[4 + 1] = table[4 + 3] = 1;
    auto pl = std::make_unique<PipeLine8>();
    pl->Bits = 8;
    pl->BytesPerPixel = 3;
    std::vector<uint8_t> in(w * h);
    std::mt19937 rng(3);
    for (auto& v : in) v = uint8_t(rng());
    std::vector<uint8_t> whole(Stride<uint8_t>(w, 3) * h, 0x5A), cut = whole;
    auto frame = in;
    Demosaic8(pl.get(), 1, BayerOrderId::RGGB, table, kDemosaicBilinear, w, h, frame.data(), whole.data());
    for (int y = h - 1; y >= 0; --y)
        DemosaicRows8(BayerOrderId::RGGB, table, in.data(), cut.data(), w, h, 8, 3, false, y, 1);
    EXPECT_EQ(cut, whole);
}

TEST(DemosaicRows, SplitRowsHoldEachSampleDoubled) {
    // The column planes of the SSSE3 matrix rows, in the plain and the vector build: widths below, at and
    // between whole 16-byte blocks, odd and even, samples up to 255 (whose double needs the ninth bit);
    // nothing written past each plane's (w + 1) / 2 and w / 2 words.
    constexpr uint16_t kGuard = 0xA5A5;
    std::mt19937 rng(23);
    for (int limit : {0, 1}) {
        g_demosaicSimdLimit = limit;
        for (size_t w : {1u, 2u, 3u, 15u, 16u, 17u, 31u, 32u, 33u, 47u, 70u}) {
            std::vector<uint8_t> row(w);
            for (auto& v : row) v = uint8_t(rng());
            row[w - 1] = 255;
            std::vector<uint16_t> even(w / 2 + 9, kGuard), odd(w / 2 + 9, kGuard);
            SplitMosaicRow8(row.data(), w, even.data(), odd.data());
            for (size_t j = 0; j < even.size(); ++j) {
                SCOPED_TRACE(testing::Message() << "build " << limit << " width " << w << " word " << j);
                EXPECT_EQ(2 * j < w ? uint16_t(2 * row[2 * j]) : kGuard, even[j]);
                EXPECT_EQ(2 * j + 1 < w ? uint16_t(2 * row[2 * j + 1]) : kGuard, odd[j]);
            }
        }
    }
    g_demosaicSimdLimit = 3;
}
