// The SSSE3 forms of the lane masks, selections and divisions of the PPG, VNG and AHD vector builds
// against the plain operators, on the values where bit tricks go wrong: zero, the signs' edges and the
// ends of the 32-bit range. The frame comparisons of the demosaics rarely reach the top of the range
// (squared chroma distances of 2^31 and more).
#include "pixel/demosaicmasks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#if ZECAM_DEMOSAIC_VECTOR

namespace zecam {
namespace {

using namespace demosaicvector;

I8 Lanes8(const std::vector<int32_t>& v, size_t at) {
    I8 a;
    for (int k = 0; k < 8; ++k) a[k] = v[(at + size_t(k)) % v.size()];
    return a;
}

// Edge values, then random ones.
std::vector<int32_t> Values() {
    std::vector<int32_t> v = {0,
                              1,
                              -1,
                              2,
                              3,
                              -3,
                              4,
                              5,
                              255,
                              65535,
                              65536,
                              -65535,
                              1 << 30,
                              -(1 << 30),
                              INT32_MAX,
                              INT32_MAX - 1,
                              INT32_MIN,
                              INT32_MIN + 1,
                              int32_t(46341u * 46341u),
                              46340 * 46340};
    std::mt19937 rng(11);
    for (int i = 0; i < 300; ++i) v.push_back(int32_t(rng()));
    return v;
}

TEST(DemosaicMasks, UnsignedNotAboveMatchesTheComparisonOverTheWholeRange) {
    const std::vector<int32_t> v = Values();
    for (size_t i = 0; i < v.size(); ++i)
        for (size_t j = 0; j < v.size(); j += 7) {
            const U8 a = U8(Lanes8(v, i)), b = U8(Lanes8(v, j));
            const I8 got = NotAboveUnsigned<false>(a, b);
            for (int k = 0; k < 8; ++k) ASSERT_EQ(got[k], a[k] <= b[k] ? -1 : 0) << a[k] << " <= " << b[k];
        }
}

// Less needs differences that fit 32 bits: samples, their sums and differences.
TEST(DemosaicMasks, LessPickAndDivisionsMatchTheOperators) {
    std::vector<int32_t> v = Values();
    for (int32_t& x : v) x >>= 2;
    for (size_t i = 0; i < v.size(); ++i) {
        const I8 a = Lanes8(v, i), b = Lanes8(v, i * 5 + 3);
        const I8 less = Less<false>(a, b);
        const I8 picked = Pick<false>(less, a, b);
        const I8 half = DivideByPower<false, 1>(a), quarter = DivideByPower<false, 2>(a);
        for (int k = 0; k < 8; ++k) {
            ASSERT_EQ(less[k], a[k] < b[k] ? -1 : 0) << a[k] << " < " << b[k];
            ASSERT_EQ(picked[k], a[k] < b[k] ? a[k] : b[k]);
            ASSERT_EQ(half[k], a[k] / 2) << a[k];
            ASSERT_EQ(quarter[k], a[k] / 4) << a[k];
        }
    }
}

// Min and Max of doubles take b when the two are equal (0 and -0 tell which one came back).
TEST(DemosaicMasks, DoubleMinimaAndMaximaTakeTheSameOperandAsTheOperators) {
    const double values[] = {0.0, -0.0, 1.0, -1.5, 2.5, 1e300, -1e300, 65535.0};
    for (double x : values)
        for (double y : values) {
            const D4 a = {x, y, x, -y}, b = {y, x, -y, x};
            const D4 lo = MinOf<false>(a, b), hi = MaxOf<false>(a, b);
            for (int k = 0; k < 4; ++k) {
                const double wantLo = a[k] < b[k] ? a[k] : b[k], wantHi = a[k] > b[k] ? a[k] : b[k];
                ASSERT_EQ(lo[k], wantLo);
                ASSERT_EQ(std::signbit(lo[k]), std::signbit(wantLo)) << a[k] << " " << b[k];
                ASSERT_EQ(hi[k], wantHi);
                ASSERT_EQ(std::signbit(hi[k]), std::signbit(wantHi)) << a[k] << " " << b[k];
            }
        }
}

} // namespace
} // namespace zecam

#endif
