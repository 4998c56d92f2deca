// Demosaic step: the fast border pass and bilinear interior against a plain reference written from the
// algorithm's description, plus the callback, row-order and fallback rules.
#include "pixel/demosaic.h"
#include "pixel/pipeline.h"
#include "pixel/pixelformat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace zecam;

namespace {

// Colour of (row, column) parity per order, 0 red, 1 green, 2 blue, row-major.
const int kCells[4][2][2] = {
    {{1, 0}, {2, 1}}, // GBRG
    {{0, 1}, {1, 2}}, // RGGB
    {{2, 1}, {1, 0}}, // BGGR
    {{1, 2}, {0, 1}}, // GRBG
};

// Maps a colour to its sample within an output pixel. Green is 1 in both layouts; red (0) goes to
// sample 0 and blue (2) to sample 2, and bgr exchanges the two: red gives (true != true), so 2.
int SampleOf(int colour, bool bgr) {
    return colour == 1 ? 1 : ((colour == 0) != bgr ? 0 : 2);
}

template <typename T>
size_t Stride(int w, int spp) {
    // Counted in samples, not bytes, with each row padded to a multiple of 4 bytes. Five 8-bit
    // pixels of 3 samples are 120 bits, giving 151 / 32 = 4 words, so 16 samples for 15 used. At
    // 16 bits the same row is 30 bytes, padded to 32, again 16 samples.
    return ((size_t(w) * spp * 8 * sizeof(T) + 31) / 32 * 4) / sizeof(T);
}

// The reference: border pass in double precision over explicit neighbour lists, interior block by block.
template <typename T>
void Reference(int order, bool bgr, const T* in, T* out, int w, int h, int bits, int spp, bool upsizeDown) {
    const size_t stride = Stride<T>(w, spp);
    // Largest value of the bit depth: for 12 bits in a 16-bit sample, 65535 >> 4 = 4095.
    const double maxV = double(((1u << (8 * sizeof(T))) - 1) >> (8 * sizeof(T) - bits));
    auto colour = [&](int x, int y) { return kCells[order][y & 1][x & 1]; };
    // Returns 32 bits so that the sums below cannot wrap: four samples of 65535 add up to 262140.
    auto at = [&](int x, int y) -> uint32_t { return in[size_t(y) * w + x]; };
    // With upsizeDown the output keeps the input's row order; without it input row 0 lands in the
    // last output row.
    auto px = [&](int x, int y) { return out + stride * (upsizeDown ? y : h - 1 - y) + size_t(x) * spp; };
    // A side of 3 or less leaves the output untouched.
    if (std::min(w, h) > 3) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // The frame is two pixels deep on each side, so with a side of 4 the two bands
                // meet and cover the whole image.
                const bool visited = y < 2 || y >= h - 2 || x < 2 || x >= w - 2;
                if (!visited) continue;
                const int c = colour(x, y);
                double sum[3] = {0, 0, 0};
                int count[3] = {0, 0, 0};
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        // Skips the pixel itself, neighbours outside the frame and those of its
                        // own colour. A green pixel therefore ignores its diagonal greens here,
                        // unlike in the interior.
                        if ((dx || dy) && nx >= 0 && ny >= 0 && nx < w && ny < h && colour(nx, ny) != c) {
                            sum[colour(nx, ny)] += at(nx, ny);
                            ++count[colour(nx, ny)];
                        }
                    }
                T* p = px(x, y);
                // The measured sample is copied as it is, even above maxV; just the two means
                // below are limited.
                p[SampleOf(c, bgr)] = T(at(x, y));
                for (int k = 0; k < 3; ++k)
                    if (k != c) {
                        // The count cannot be 0: even a red corner has two greens and one blue
                        // beside it, and a green corner one red and one blue. The mean is cut, not
                        // rounded: 10 and 13 give 11.
                        const double v = std::trunc(sum[k] / count[k]);
                        p[SampleOf(k, bgr)] = T(v > maxV ? maxV : v);
                    }
            }
        }
    }
    if (w >= 5 && h >= 5) {
        // Whole 2 x 2 blocks starting at (2, 2). With an odd width the last block reaches one
        // column into the border: at w = 5 it covers columns 2 and 3, and column 3 had been filled
        // by the border pass. Hence the interior must run second, so that its values replace
        // those. Its reads still end at column w - 1. Rows behave alike.
        for (int by = 2; by < h - 2; by += 2)
            for (int bx = 2; bx < w - 2; bx += 2)
                for (int y = by; y < by + 2; ++y)
                    for (int x = bx; x < bx + 2; ++x) {
                        const int c = colour(x, y);
                        T* p = px(x, y);
                        if (c == 1) {
                            // A green pixel does not keep its measured value: it becomes the mean
                            // of itself and the green to its upper left, both read from the input.
                            p[1] = T((at(x, y) + at(x - 1, y - 1)) >> 1);
                            // A green pixel has red on one axis and blue on the other. The left
                            // neighbour tells which lies along the row, and 2 - lr is the other
                            // one, found above and below.
                            const int lr = colour(x - 1, y);
                            p[SampleOf(lr, bgr)] = T((at(x - 1, y) + at(x + 1, y)) >> 1);
                            p[SampleOf(2 - lr, bgr)] = T((at(x, y - 1) + at(x, y + 1)) >> 1);
                        } else {
                            p[SampleOf(c, bgr)] = T(at(x, y));
                            // At a red or blue pixel the four direct neighbours are green and the
                            // four diagonal ones hold the opposite colour, so each mean is a sum
                            // shifted by 2, without a limit to maxV.
                            p[1] = T((at(x - 1, y) + at(x + 1, y) + at(x, y - 1) + at(x, y + 1)) >> 2);
                            p[SampleOf(2 - c, bgr)] = T(
                                (at(x - 1, y - 1) + at(x + 1, y - 1) + at(x - 1, y + 1) + at(x + 1, y + 1)) >>
                                2);
                        }
                    }
    }
}

template <typename P>
std::unique_ptr<P> MakePipeline(unsigned bits, unsigned spp, bool bgr, bool upsizeDown) {
    auto pl = std::make_unique<P>();
    pl->Bits = uint8_t(bits);
    // Takes the number of samples per pixel, 3 or 4, for 16-bit pipelines as well.
    pl->BytesPerPixel = uint8_t(spp);
    pl->UpsizeDown = upsizeDown;
    PL_SetByteOrder(pl.get(), bgr);
    return pl;
}

template <typename T>
std::vector<T> Random(size_t n, uint32_t mask, uint32_t seed) {
    // A fixed seed gives the same frame on every run, so a reported mismatch can be repeated.
    std::mt19937 rng(seed);
    std::vector<T> v(n);
    for (auto& s : v) s = T(rng() & mask);
    return v;
}

template <typename P>
void RunDemosaic(P* pl, int order, unsigned algorithm, int w, int h, typename P::Sample* in,
                 typename P::Sample* out) {
    // Resolved at compile time, since the sample pointers fit just one of the two entry points.
    // The 1 passed second is what OnProcess later expects as still.
    if constexpr (sizeof(typename P::Sample) == 1)
        Demosaic8(pl, 1, BayerOrderOf(order), pl->ChannelTable, algorithm, w, h, in, out);
    else
        Demosaic16(pl, 1, BayerOrderOf(order), pl->ChannelTable, algorithm, w, h, in, out);
}

struct Size {
    int w, h;
};
// The sizes with a side of 4 exercise the border pass alone; the others mix odd and even sides, so
// blocks that overlap the border occur in either direction and in both.
const Size kSizes[] = {{4, 4},   {5, 5},   {6, 7},    {7, 6},    {4, 9},   {9, 4},  {13, 9},
                       {33, 34}, {64, 17}, {100, 67}, {517, 21}, {70, 70}, {129, 5}};

// spikeEvery: every spikeEvery-th sample (from a place set by the seed) takes all 16 bits instead.
template <typename P>
void CompareWithReference(unsigned bits, uint32_t inputMask, size_t spikeEvery = 0) {
    using T = typename P::Sample;
    // Rises with every combination, so each of the 13 x 32 = 416 runs gets a different frame, yet
    // a repeated call sees the same ones.
    uint32_t seed = 1;
    for (const Size s : kSizes)
        for (int order = 0; order < 4; ++order)
            for (int spp : {3, 4})
                for (bool bgr : {false, true})
                    for (bool upsizeDown : {false, true}) {
                        auto pl = MakePipeline<P>(bits, spp, bgr, upsizeDown);
                        auto in = Random<T>(size_t(s.w) * s.h, inputMask, seed++);
                        // Zero means no spikes and also keeps the modulo from dividing by zero.
                        // The seed has already moved on, so the first frame (seed 1) has its first
                        // spike at index 2. A small frame can end up with none, when the start
                        // lies past its last sample.
                        if (spikeEvery)
                            for (size_t i = seed % spikeEvery; i < in.size(); i += spikeEvery)
                                in[i] = T(~T(0));
                        // Sentinel fill: samples the step must not write keep it.
                        std::vector<T> got(Stride<T>(s.w, spp) * s.h, T(0x5A5A));
                        // Both buffers start from the same fill, so comparing them whole also
                        // catches writes into row padding or into the fourth sample of a pixel.
                        std::vector<T> want = got;
                        RunDemosaic(pl.get(), order, kDemosaicBilinear, s.w, s.h, in.data(), got.data());
                        Reference<T>(order, bgr, in.data(), want.data(), s.w, s.h, bits, spp, upsizeDown);
                        // A failure ends this helper, not the calling test, which goes on with its
                        // next bit depth.
                        ASSERT_EQ(got, want) << s.w << "x" << s.h << " order " << order << " spp " << spp
                                             << " bgr " << bgr << " upsizeDown " << upsizeDown;
                    }
}

} // namespace

// Every build of the vector code: plain x86-64, SSSE3, AVX2 and AVX-512 (each as far as the processor has
// it).
class DemosaicBuild : public ::testing::TestWithParam<int> {
protected:
    // The limit is a global shared by all tests in the program, so TearDown has to raise it again
    // or later tests would run on a lower build.
    void SetUp() override { g_demosaicSimdLimit = GetParam(); }
    void TearDown() override { g_demosaicSimdLimit = 3; }
};

TEST_P(DemosaicBuild, Bilinear8MatchesReference) {
    CompareWithReference<PipeLine8>(8, 0xFF);
}
TEST_P(DemosaicBuild, Bilinear16MatchesReference) {
    CompareWithReference<PipeLine16>(12, 0xFFF);
    // Four full samples need 18 bits, so this run fails if an interior sum is kept in 16.
    CompareWithReference<PipeLine16>(16, 0xFFFF);
    // Samples above the 12-bit maximum: the border limits its means to 4095, the interior does not.
    CompareWithReference<PipeLine16>(12, 0xFFFF);
    // Sums of four 14-bit samples fill 16 bits; a few samples of 16 bits among them do not fit.
    CompareWithReference<PipeLine16>(14, 0x3FFF);
    // Ordinary sums stay at 4 x 4095 = 16380, but one spike makes 65535 + 3 x 4095 = 77820, whose
    // mean is 19455. A sum cut to 16 bits would give 3071.
    CompareWithReference<PipeLine16>(16, 0xFFF, 61);
}
INSTANTIATE_TEST_SUITE_P(Pixel, DemosaicBuild, ::testing::Values(0, 1, 2, 3));

// Frames whose output passes the size from which the demosaic fetches its lines ahead of writing them, an
// odd width so that rows start at every alignment: the same image as the reference.
TEST(Demosaic, LargeFramesMatchTheReference) {
    struct Case {
        int w, h;
        bool sixteen;
    };
    // Both outputs come to about 25 million bytes: rows of 8704 bytes x 2900, and rows of 12284
    // bytes x 2050. Smaller sizes may no longer reach the path this test is for.
    for (const Case c : {Case{2901, 2900, false}, Case{2047, 2050, true}}) {
        for (bool upsizeDown : {false, true}) {
            // Changes the Bayer order along with the row direction, to cover two orders without
            // doubling the runs on these large frames.
            const int order = upsizeDown ? 1 : 2;
            if (c.sixteen) {
                auto pl = MakePipeline<PipeLine16>(12, 3, false, upsizeDown);
                auto in = Random<uint16_t>(size_t(c.w) * c.h, 0xFFF, 11);
                std::vector<uint16_t> got(Stride<uint16_t>(c.w, 3) * c.h, 0x5A5A), want = got;
                RunDemosaic(pl.get(), order, kDemosaicBilinear, c.w, c.h, in.data(), got.data());
                Reference<uint16_t>(order, false, in.data(), want.data(), c.w, c.h, 12, 3, upsizeDown);
                ASSERT_TRUE(got == want) << c.w << "x" << c.h << " down " << upsizeDown;
            } else {
                auto pl = MakePipeline<PipeLine8>(8, 3, true, upsizeDown);
                auto in = Random<uint8_t>(size_t(c.w) * c.h, 0xFF, 12);
                std::vector<uint8_t> got(Stride<uint8_t>(c.w, 3) * c.h, 0x5A), want = got;
                RunDemosaic(pl.get(), order, kDemosaicBilinear, c.w, c.h, in.data(), got.data());
                Reference<uint8_t>(order, true, in.data(), want.data(), c.w, c.h, 8, 3, upsizeDown);
                ASSERT_TRUE(got == want) << c.w << "x" << c.h << " down " << upsizeDown;
            }
        }
    }
}

TEST(Demosaic, SmallFramesUntouchedAndFourCoversAll) {
    for (const Size s : {Size{3, 10}, Size{10, 3}, Size{2, 2}, Size{4, 4}, Size{4, 7}, Size{8, 4}}) {
        auto pl = MakePipeline<PipeLine8>(8, 3, true, false);
        auto in = Random<uint8_t>(size_t(s.w) * s.h, 0xFF, 7);
        // Two different fills: a sample the step leaves out would differ between a and b.
        std::vector<uint8_t> a(Stride<uint8_t>(s.w, 3) * s.h, 0x11), b(a.size(), 0xEE);
        RunDemosaic(pl.get(), 2, kDemosaicBilinear, s.w, s.h, in.data(), a.data());
        RunDemosaic(pl.get(), 2, kDemosaicBilinear, s.w, s.h, in.data(), b.data());
        if (std::min(s.w, s.h) <= 3) {
            EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](uint8_t v) { return v == 0x11; }))
                << s.w << "x" << s.h;
        } else {
            // Every sample of every pixel was written: two different fills give the same image.
            for (int y = 0; y < s.h; ++y)
                for (int x = 0; x < 3 * s.w; ++x)
                    EXPECT_EQ(a[y * Stride<uint8_t>(s.w, 3) + x], b[y * Stride<uint8_t>(s.w, 3) + x]);
        }
    }
}

TEST(Demosaic, EveryAlgorithmValueFlipsRowsAndOnlyVngPpgAhdLeaveBilinear) {
    const int w = 12, h = 9;
    auto in = Random<uint8_t>(w * h, 0xFF, 3);
    std::vector<uint8_t> bilinear(Stride<uint8_t>(w, 3) * h);
    {
        auto up = MakePipeline<PipeLine8>(8, 3, false, true);
        RunDemosaic(up.get(), 1, kDemosaicBilinear, w, h, in.data(), bilinear.data());
    }
    // Includes values on both sides of the VNG to AHD range, and 200 far above it; those outside
    // must fall back to bilinear.
    for (unsigned algorithm : {0u, 1u, 2u, 3u, 4u, 5u, 200u}) {
        auto up = MakePipeline<PipeLine8>(8, 3, false, true);
        auto down = MakePipeline<PipeLine8>(8, 3, false, false);
        std::vector<uint8_t> top(bilinear.size()), out(bilinear.size());
        RunDemosaic(up.get(), 1, algorithm, w, h, in.data(), top.data());
        RunDemosaic(down.get(), 1, algorithm, w, h, in.data(), out.data());
        const bool own = algorithm >= kDemosaicVNG && algorithm <= kDemosaicAHD;
        // Checked both ways: a fallback must equal the bilinear image, and an algorithm with its
        // own interior must differ from it on this random frame.
        EXPECT_EQ(top == bilinear, !own) << "algorithm " << algorithm;
        EXPECT_EQ(DemosaicRunsBilinear(algorithm), !own) << "algorithm " << algorithm;
        const size_t stride = Stride<uint8_t>(w, 3);
        // Row y of the unflipped image has to be row h - 1 - y of the flipped one.
        for (int y = 0; y < h; ++y)
            ASSERT_TRUE(std::equal(out.begin() + (h - 1 - y) * stride, out.begin() + (h - y) * stride,
                                   top.begin() + y * stride))
                << "algorithm " << algorithm << " row " << y;
    }
}

TEST(Demosaic, ColorBgrSwapsOnlySamplesZeroAndTwo) {
    const int w = 23, h = 14;
    auto in = Random<uint16_t>(w * h, 0x3FF, 5);
    auto rgb = MakePipeline<PipeLine16>(10, 4, false, false);
    auto bgr = MakePipeline<PipeLine16>(10, 4, true, false);
    // The fill 0x1234 is 4660, above the 10-bit maximum of 1023, so it cannot be mistaken for a
    // computed sample when the fourth one is checked.
    std::vector<uint16_t> a(Stride<uint16_t>(w, 4) * h, 0x1234), b(a.size(), 0x1234);
    RunDemosaic(rgb.get(), 3, kDemosaicEA, w, h, in.data(), a.data());
    RunDemosaic(bgr.get(), 3, kDemosaicEA, w, h, in.data(), b.data());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint16_t* p = &a[y * Stride<uint16_t>(w, 4) + 4 * x];
            const uint16_t* q = &b[y * Stride<uint16_t>(w, 4) + 4 * x];
            EXPECT_EQ(p[0], q[2]);
            EXPECT_EQ(p[1], q[1]);
            EXPECT_EQ(p[2], q[0]);
            EXPECT_EQ(p[3], 0x1234);
            EXPECT_EQ(q[3], 0x1234);
        }
}

TEST(Demosaic, BrightGreenSpreadsToItsLowerRightGreen) {
    // RGGB with every green 100, red and blue 0, one bright green of 200 at (row 4, column 5).
    const int w = 12, h = 12;
    std::vector<uint8_t> in(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) in[y * w + x] = ((x + y) & 1) ? 100 : 0;
    // Row 4, column 5 has an odd sum, so it is a green place in RGGB.
    in[4 * w + 5] = 200;
    auto pl = MakePipeline<PipeLine8>(8, 3, false, true);
    std::vector<uint8_t> out(Stride<uint8_t>(w, 3) * h);
    RunDemosaic(pl.get(), 1, kDemosaicBilinear, w, h, in.data(), out.data());
    auto green = [&](int x, int y) { return out[y * Stride<uint8_t>(w, 3) + 3 * x + 1]; };
    EXPECT_EQ(green(5, 4), 150); // itself with its upper-left green
    EXPECT_EQ(green(6, 5), 150); // its lower-right green
    // Its upper-left green is (6, 5), which came out as 150 but was measured as 100. Means are
    // taken from the input, so the brightness does not travel on; from the output this would be
    // 125.
    EXPECT_EQ(green(7, 6), 100);
    // The bright green lies to its lower right, a direction the mean does not look in.
    EXPECT_EQ(green(4, 3), 100);
}

namespace {
struct CallLog {
    // Filled by both callbacks in the order they run, which is how the test sees that the process
    // callback comes before the demosaic one.
    std::vector<int> stages;
    uint32_t processFourCC = 0;
    uint32_t demosaicFourCC = 0;
    int bits = 0;
};
void OnProcess(int stage, int still, uint32_t fourcc, int, int, void*, int, void* ctx) {
    auto* log = static_cast<CallLog*>(ctx);
    log->stages.push_back(stage);
    log->processFourCC = fourcc;
    EXPECT_EQ(still, 1);
}
int OnDemosaic(uint32_t fourcc, int w, int h, const void*, void* out, int bits, void* ctx) {
    auto* log = static_cast<CallLog*>(ctx);
    log->stages.push_back('C');
    log->demosaicFourCC = fourcc;
    log->bits = bits;
    // Writes a single byte, so any other changed byte must come from built-in work that should
    // have been skipped.
    static_cast<uint8_t*>(out)[0] = 0xAB;
    (void)w;
    (void)h;
    return 0;
}
} // namespace

TEST(Demosaic, CallbacksComeFirstAndReplaceTheBuiltInWork) {
    for (unsigned index : {1u, 3u, 4u, 9u}) {
        const int w = 8, h = 8;
        auto pl = MakePipeline<PipeLine8>(8, 3, true, false);
        CallLog log;
        PutProcessCallback(pl.get(), OnProcess, &log);
        // Both callbacks share one log through their context pointer, so it has to outlive the run
        // below.
        PutDemosaicCallback(pl.get(), OnDemosaic, &log);
        auto in = Random<uint8_t>(w * h, 0xFF, 9);
        std::vector<uint8_t> out(Stride<uint8_t>(w, 3) * h, 0x33);
        RunDemosaic(pl.get(), index, kDemosaicBilinear, w, h, in.data(), out.data());
        EXPECT_EQ(log.stages, (std::vector<int>{0x44, 'C'}));
        EXPECT_EQ(log.processFourCC, kFourCCYYYY);
        // Indices 4 and 9 lie beyond the four Bayer orders and are reported as kFourCCYYYY, the
        // code the process callback receives for every index.
        EXPECT_EQ(log.demosaicFourCC, index == 1   ? 0x42474752u
                                      : index == 3 ? BayerFourCC(BayerOrderId::GRBG)
                                                   : kFourCCYYYY);
        EXPECT_EQ(log.bits, 8);
        EXPECT_EQ(out[0], 0xAB);
        EXPECT_TRUE(std::all_of(out.begin() + 1, out.end(), [](uint8_t v) { return v == 0x33; }));
    }
}

TEST(Demosaic, BayerIndexAboveThreeWithoutCallbackIsTakenAsMono) {
    const int w = 6, h = 5;
    auto pl = MakePipeline<PipeLine8>(8, 4, true, false);
    auto in = Random<uint8_t>(w * h, 0xFF, 11);
    std::vector<uint8_t> out(Stride<uint8_t>(w, 4) * h, 0x77);
    RunDemosaic(pl.get(), 4, kDemosaicBilinear, w, h, in.data(), out.data());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // UpsizeDown is false here, so input row y is looked up in output row h - 1 - y.
            const uint8_t* p = &out[(h - 1 - y) * Stride<uint8_t>(w, 4) + 4 * x];
            EXPECT_EQ(p[0], in[y * w + x]);
            EXPECT_EQ(p[1], in[y * w + x]);
            EXPECT_EQ(p[2], in[y * w + x]);
            // With 4 samples per pixel the grey value goes into the first three; the last keeps
            // its fill.
            EXPECT_EQ(p[3], 0x77);
        }
}

namespace {
struct Tag {
    int id;
};
Tag g_tagA{1}, g_tagB{2};
std::atomic<int> g_mismatches{0};
// Each callback knows the id that belongs to it and counts a call that arrives with the other's
// context.
int DemosaicA(uint32_t, int, int, const void*, void*, int, void* ctx) {
    if (static_cast<Tag*>(ctx)->id != 1) ++g_mismatches;
    return 0;
}
int DemosaicB(uint32_t, int, int, const void*, void*, int, void* ctx) {
    if (static_cast<Tag*>(ctx)->id != 2) ++g_mismatches;
    return 0;
}
} // namespace

TEST(Demosaic, CallbackAndContextAreSwappedTogether) {
    // The caller installs callbacks from its own thread while frames run: a frame must never pair one
    // caller's callback with another's context.
    auto pl = MakePipeline<PipeLine8>(8, 3, true, false);
    // Installed before the thread starts, so the first frames already find a callback.
    PutDemosaicCallback(pl.get(), DemosaicA, &g_tagA);
    std::atomic<bool> stop{false};
    std::thread setter([&] {
        for (int i = 0; !stop; ++i) {
            // Alternates the two pairs without a pause, starting with B, so that swaps fall at
            // many points of the frames run below.
            if (i & 1)
                PutDemosaicCallback(pl.get(), DemosaicA, &g_tagA);
            else
                PutDemosaicCallback(pl.get(), DemosaicB, &g_tagB);
        }
    });
    // A 4 x 4 frame keeps each call short; its output of 3 samples per pixel takes 48 of the 64
    // bytes.
    uint8_t in[16] = {}, out[64] = {};
    for (int i = 0; i < 20000; ++i)
        Demosaic8(pl.get(), 0, BayerOrderId::RGGB, pl->ChannelTable, 0, 4, 4, in, out);
    // Must precede the join, as the thread loops until it sees the flag. The join in turn must
    // come before pl and stop go out of scope, because the thread uses both by reference.
    stop = true;
    setter.join();
    EXPECT_EQ(g_mismatches.load(), 0);
}
