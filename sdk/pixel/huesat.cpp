/*
 * Turns a hue angle and a saturation into one 3x3 matrix, folds the colour matrix into it and
 * expands the fixed-point result into product tables. BuildHueSatOf runs the chain for both
 * pipeline types: BuildHueSatMatrix fills the matrix state obtained from MatrixStateOf, and
 * BuildMixTables then writes MatrixProducts from it. The order matters, since the tables and the
 * ISP copy are both derived from the finished mix.
 */
#include "pixel/huesat.h"

#include <cmath>
#include <limits>

#include "pixel/plinputs.h"

namespace zecam {

void BuildHueSatMatrix(int32_t hue, int32_t saturation, const double colorMatrix[9], double hueSat[9],
                       int32_t mix[9]) {
    // Saturation 128 gives s = 1. With hue 0 the weights below then form the identity (0.299 +
    // 0.701 = 1, 0.587 - 0.587 = 0); with s = 0 each row is just the luma weights, which yields
    // grey.
    const double s = saturation * 0.0078125;
    const double t = hue * 3.141592653589793 / 180.0;
    const double c = std::cos(t), n = std::sin(t);
    const double h[9] = {
        0.299 + 0.701 * s * c + 0.16774 * s * n,  0.587 - 0.587 * s * c + 0.329309 * s * n,
        0.114 - 0.114 * s * c - 0.497049 * s * n, 0.299 - 0.299 * s * c - 0.328113 * s * n,
        0.587 + 0.413 * s * c + 0.035467 * s * n, 0.114 - 0.114 * s * c + 0.292646 * s * n,
        0.299 - 0.299 * s * c + 1.249547 * s * n, 0.587 - 0.587 * s * c - 1.046339 * s * n,
        0.114 + 0.886 * s * c - 0.203207 * s * n,
    };
    for (int q = 0; q < 9; ++q) hueSat[q] = h[q];
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 3; ++j) {
            const double p = h[3 * k] * colorMatrix[j] + h[3 * k + 1] * colorMatrix[3 + j] +
                             h[3 * k + 2] * colorMatrix[6 + j];
            // NaN fails both range comparisons and v == v, so it ends as 0; a product of 1.0
            // becomes 16384.
            const double v = p * 16384.0;
            // Saturated before the conversion: a wild colour matrix must not make it undefined.
            mix[3 * k + j] = v >= 2147483647.0    ? std::numeric_limits<int32_t>::max()
                             : v <= -2147483648.0 ? std::numeric_limits<int32_t>::min()
                             : v == v             ? static_cast<int32_t>(v)
                                                  : 0;
        }
    }
}

void BuildMixTables(const int32_t mix[9], unsigned bits, int32_t* const mixLut[9]) {
    for (int q = 0; q < 9; ++q) mixLut[q][0] = 0;
    if (bits < 1 || bits > 16) return;
    const int64_t maxValue = (int64_t{1} << bits) - 1;
    constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    for (int q = 0; q < 9; ++q) {
        int32_t* lut = mixLut[q];
        for (int64_t i = 1; i <= maxValue; ++i) {
            // Taken in 64 bits: 65535 x 40000 = 2621400000 is already past the int32 maximum and
            // must be seen whole to be clamped.
            const int64_t v = i * mix[q];
            lut[i] = static_cast<int32_t>(v > hi ? hi : v < lo ? lo : v);
        }
    }
}

void MixMatrixToIsp(const int32_t mix[9], double isp[9]) {
    for (int q = 0; q < 9; ++q) isp[q] = mix[q] * 6.103515625e-05;
}

namespace {
template <class P>
void BuildHueSatOf(P& pl) {
    auto [hueSat, mix] = MatrixStateOf(pl);
    BuildHueSatMatrix(pl.Param.hue, pl.Param.saturation, pl.ColorMatrix, hueSat, mix);
    int32_t* const luts[9] = {pl.MatrixProducts[0], pl.MatrixProducts[1], pl.MatrixProducts[2],
                              pl.MatrixProducts[3], pl.MatrixProducts[4], pl.MatrixProducts[5],
                              pl.MatrixProducts[6], pl.MatrixProducts[7], pl.MatrixProducts[8]};
    // A depth beyond SampleBits is passed as 0, so just entry 0 of each table is written.
    BuildMixTables(mix, pl.Bits <= SampleBits<P>() ? pl.Bits : 0u, luts);
    if (ModelInfoOf(pl.ModelDesc).isp() && pl.softwareCallbacks.fnIspMatrix) {
        double isp[9];
        MixMatrixToIsp(mix, isp);
        pl.softwareCallbacks.fnIspMatrix(isp);
    }
}
} // namespace

void BuildHueSat8(PipeLine8& pl) {
    BuildHueSatOf(pl);
}
void BuildHueSat16(PipeLine16& pl) {
    BuildHueSatOf(pl);
}

} // namespace zecam
