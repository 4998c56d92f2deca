// Software binning and the zero offset: worked values, then every factor, method, layout and sample
// width against a plain reference on random frames, odd sizes included.
#include "fakecam.h"
#include "pipeline/softbin.h"
#include "pixel/pixelformat.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace zecam::test {
namespace {

// The binning written out from its definition, into a separate output, then laid over a copy of the
// input the way the in-place pass leaves the buffer.
template <typename T>
std::vector<T> Reference(const std::vector<T>& in, uint32_t w, uint32_t h, unsigned n, uint8_t method,
                         unsigned channels, bool bayer, uint32_t maxValue) {
    std::vector<T> out = in;
    // Each output side is cut to an even count, so a Bayer result ends on a whole 2 x 2 tile: 37 /
    // 2 gives 18, while 15 / 5 gives 3 and drops to 2.
    const uint32_t ow = (w / n) & ~1u, oh = (h / n) & ~1u;
    // A factor outside 2..8, or a side that rounds down to 0, returns the input copy unchanged.
    if (n < 2 || n > 8 || ow == 0 || oh == 0) return out;
    std::vector<T> packed;
    for (uint32_t y = 0; y < oh; ++y)
        for (uint32_t x = 0; x < ow; ++x)
            for (unsigned c = 0; c < channels; ++c) {
                uint64_t s = 0;
                for (unsigned a = 0; a < n; ++a)
                    for (unsigned b = 0; b < n; ++b) {
                        // In Bayer mode, output rows y and y + 1 of a tile share a band of 2n
                        // input rows, and the step of 2 keeps each on its own colour phase. With n
                        // = 2, y = 1 reads rows 1 and 3, and y = 2 reads rows 4 and 6. The last
                        // row read is n * oh - 1, inside the frame because oh is even.
                        const size_t r = bayer ? 2 * n * (y / 2) + (y % 2) + 2 * a : n * y + a;
                        const size_t col = bayer ? 2 * n * (x / 2) + (x % 2) + 2 * b : n * x + b;
                        s += in[(r * w + col) * channels + c];
                    }
                // 0x00 clamps to the format's maximum; 0x40 wraps at the storage width of T, so a
                // 12-bit sum may exceed 4095; any other value, 0x30 included, takes the truncating
                // average.
                uint64_t v = method == 0x00   ? std::min<uint64_t>(s, maxValue)
                             : method == 0x40 ? s % (uint64_t(1) << (8 * sizeof(T)))
                                              : s / (n * n);
                packed.push_back(static_cast<T>(v));
            }
    // The packed rows are ow wide, not w, and overwrite only the front of the copy. Everything
    // behind them keeps its input values, so a test can compare whole buffers.
    std::copy(packed.begin(), packed.end(), out.begin());
    return out;
}

TEST(SoftBin, WorkedValues) {
    // Four equal samples go into each sum. 4 x 100 = 400 clamps to 255, wraps to 400 - 256 = 144
    // and averages to 100; 4 x 4000 = 16000 clamps to 4095 but fits in 16 bits, so the wrapping
    // sum keeps it whole.
    struct Case {
        uint8_t method;
        uint8_t expect8;
        uint16_t expect12;
    } cases[] = {{0x00, 255, 4095}, {0x40, 144, 16000}, {0x80, 100, 4000}};
    for (const Case& c : cases) {
        // Binning works in place, so each method needs freshly filled buffers.
        std::vector<uint8_t> a(16, 100); // 4 x 4 mono RAW8: W' = H' = 2
        DigitalBinFrame(a.data(), 4, 4, 2, c.method, kPixRaw8, false);
        EXPECT_EQ(a[0], c.expect8) << int(c.method);
        std::vector<uint16_t> b(16, 4000);
        DigitalBinFrame(b.data(), 4, 4, 2, c.method, kPixRaw12, false);
        EXPECT_EQ(b[0], c.expect12) << int(c.method);
    }
    // Average truncates: a 3 x 3 block summing to 2294 gives 254.
    std::vector<uint8_t> t(36, 0);
    // Fills just the top-left 3 x 3 block of the 6-wide frame, the block behind output sample 0.
    for (int i = 0; i < 9; ++i) t[(i / 3) * 6 + (i % 3)] = 255;
    t[0] = 254; // 8 x 255 + 254 = 2294
    DigitalBinFrame(t.data(), 6, 6, 3, 0x80, kPixRaw8, false);
    EXPECT_EQ(t[0], 254);
}

TEST(SoftBin, BayerPhasesAndSizes) {
    // Input value = column + 16 x row, so a sum names its samples.
    std::vector<uint16_t> f(8 * 4);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c) f[r * 8 + c] = static_cast<uint16_t>(c + 16 * r);
    DigitalBinFrame(f.data(), 8, 4, 2, 0x40, kPixRaw16, true);
    EXPECT_EQ(f[0], (0 + 2 + 32 + 34)) << "(0,0) (2,0) (0,2) (2,2)";
    EXPECT_EQ(f[1], (1 + 3 + 33 + 35));
    EXPECT_EQ(f[2], (4 + 6 + 36 + 38));
    EXPECT_EQ(f[4], (16 + 18 + 48 + 50)) << "output (0,1): W' = 4";

    EXPECT_EQ(BinnedSize(15, 5), 2u);
    // 7 / 4 = 1 rounds down to an even 0, although the height alone would still give 2 rows.
    std::vector<uint8_t> seven(7 * 8, 9), copy = seven;
    DigitalBinFrame(seven.data(), 7, 8, 4, 0x00, kPixRaw8, false);
    EXPECT_EQ(seven, copy) << "W' = 0 leaves the buffer";
    for (uint8_t fmt : {kPixYuv411, kPixVuyy, kPixYuv444, kPixGmcy8, kPixGmcy12, kPixUyvy}) {
        // Summing four 7s would give 28, so any binning of these formats would change the buffer.
        std::vector<uint8_t> y(64 * 2, 7);
        y[5] = 200;
        auto keep = y;
        DigitalBinFrame(y.data(), 8, 8, 2, 0x00, fmt, true);
        EXPECT_EQ(y, keep) << int(fmt);
    }
}

TEST(SoftBin, MatchesReferenceForEveryCase) {
    // The fixed seed gives the same frames on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    struct Layout {
        uint8_t format;
        bool colour;
        unsigned channels;
        uint32_t maxValue;
    };
    // RGB888 is marked colour but has three interleaved channels, so it is binned per channel,
    // without Bayer phases.
    const Layout layouts[] = {{kPixRaw8, false, 1, 255},   {kPixRaw8, true, 1, 255},
                              {kPixRgb888, true, 3, 255},  {kPixRaw10, false, 1, 1023},
                              {kPixRaw12, true, 1, 4095},  {kPixRaw16, true, 1, 65535},
                              {kPixRaw11, false, 1, 2047}, {kPixHdr12HL, true, 1, 65535}};
    // 15 x 17 with factor 8 has an output width of 0, which brings the untouched-buffer case into
    // the sweep.
    const std::pair<uint32_t, uint32_t> sizes[] = {{37, 29}, {64, 48}, {15, 17}};
    for (const Layout& l : layouts)
        for (auto [w, h] : sizes)
            for (unsigned n = 2; n <= 8; ++n)
                for (uint8_t method : {0x00, 0x40, 0x80, 0x30}) {
                    const size_t count = size_t(w) * h * l.channels;
                    if (l.format == kPixRaw8 || l.format == kPixRgb888) {
                        std::vector<uint8_t> in(count);
                        for (auto& v : in) v = static_cast<uint8_t>(rng());
                        // Must run before DigitalBinFrame, which overwrites the input the
                        // reference reads.
                        auto expect = Reference(in, w, h, n, method, l.channels, l.colour && l.channels == 1,
                                                l.maxValue);
                        DigitalBinFrame(in.data(), w, h, static_cast<uint8_t>(n), method, l.format, l.colour);
                        ASSERT_EQ(in, expect)
                            << int(l.format) << " " << w << "x" << h << " n" << n << " m" << int(method);
                    } else {
                        std::vector<uint16_t> in(count);
                        // Each maximum is a power of two less one, so masking keeps samples within
                        // the format's range.
                        for (auto& v : in) v = static_cast<uint16_t>(rng() & l.maxValue);
                        auto expect = Reference(in, w, h, n, method, 1, l.colour, l.maxValue);
                        DigitalBinFrame(in.data(), w, h, static_cast<uint8_t>(n), method, l.format, l.colour);
                        ASSERT_EQ(in, expect)
                            << int(l.format) << " " << w << "x" << h << " n" << n << " m" << int(method);
                    }
                }
}

TEST(SoftBin, ZeroOffsetClampsAndStaysInTheFrame) {
    Model m = MakeModel();
    m.zerooffset = 16;
    Rig r(m);
    // An odd width: the pass must not touch the guard samples after width x height.
    std::vector<uint16_t> buf(3 * 3 + 2, 0);
    // One sample lies below the offset of 16 and one above it. The two guards at 9 and 10 follow
    // the 3 x 3 frame and would drop to 984 if the pass ran on.
    buf[0] = 10;
    buf[1] = 300;
    buf[9] = buf[10] = 1000;
    FrontBuffer fb;
    fb.buffer = fb.data = reinterpret_cast<uint8_t*>(buf.data());
    // Capacity is in bytes, two per sample, and here takes in the guards, so it cannot be what
    // stops the pass at sample 9.
    fb.capacity = static_cast<uint32_t>(buf.size() * 2);
    fb.pixelFormat = kPixRaw12;
    OffsetAndBin(*r.pl, fb, 3, 3);
    EXPECT_EQ(buf[1], 300) << "softZeroOffset clear";
    r.pl->softZeroOffset = true;
    OffsetAndBin(*r.pl, fb, 3, 3);
    EXPECT_EQ(buf[0], 0) << "a sample below the offset is black, not 65530";
    EXPECT_EQ(buf[1], 284);
    EXPECT_EQ(buf[9], 1000);
    EXPECT_EQ(buf[10], 1000);
    for (uint8_t fmt : {kPixRaw8, kPixHdr12HL}) {
        // The earlier pass left 284 here, so the sample is set again for each format; these two
        // formats are expected to skip the offset even with softZeroOffset set.
        buf[1] = 300;
        fb.pixelFormat = fmt;
        OffsetAndBin(*r.pl, fb, 3, 1);
        EXPECT_EQ(buf[1], 300) << int(fmt);
    }
}

TEST(SoftBin, OffsetAndBinTakesTheFrameFields) {
    Model m = MakeModel();
    Rig r(m);
    // In a uniform frame, any four samples sum to 400 whatever their phase. That is below 4095, so
    // no clamp hides the result.
    std::vector<uint16_t> buf(4 * 4, 100);
    FrontBuffer fb;
    fb.buffer = fb.data = reinterpret_cast<uint8_t*>(buf.data());
    fb.capacity = static_cast<uint32_t>(buf.size() * 2);
    fb.pixelFormat = kPixRaw12;
    fb.binFactor = 1;
    OffsetAndBin(*r.pl, fb, 4, 4);
    EXPECT_EQ(buf[0], 100) << "factor 1: no binning";
    fb.binFactor = 2;
    fb.binMethod = kBinPlainSum;
    OffsetAndBin(*r.pl, fb, 4, 4);
    EXPECT_EQ(buf[0], 400) << "colour model: Bayer phases of the 4 x 4 tile";
    // 4 x 4 samples of 16 bits need 32 bytes, so a capacity of 8 must stop the pass; binning would
    // have left 400 in the first sample.
    fb.capacity = 8; // a frame larger than its buffer is left alone
    buf.assign(16, 100);
    OffsetAndBin(*r.pl, fb, 4, 4);
    EXPECT_EQ(buf[0], 100);
}

} // namespace
} // namespace zecam::test
