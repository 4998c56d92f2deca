#include "pixel/storedcurve.h"

#include <array>
#include <cmath>

namespace zecam {

// The anchors, one per 257 steps of the 16-bit curve.
const uint8_t StoredCurve8[256] = {
    0,   0,   1,   1,   3,   4,   6,   8,   10,  12,  14,  16,  19,  21,  23,  25,  27,  29,  31,  33,
    35,  38,  40,  42,  44,  46,  48,  50,  52,  54,  56,  58,  60,  62,  63,  65,  67,  69,  71,  73,
    75,  76,  78,  80,  82,  84,  85,  87,  89,  91,  92,  94,  96,  97,  99,  101, 102, 104, 106, 107,
    109, 110, 112, 114, 115, 117, 118, 120, 121, 123, 124, 126, 127, 129, 130, 131, 133, 134, 136, 137,
    138, 140, 141, 143, 144, 145, 147, 148, 149, 150, 152, 153, 154, 156, 157, 158, 159, 161, 162, 163,
    164, 165, 166, 168, 169, 170, 171, 172, 173, 174, 176, 177, 178, 179, 180, 181, 182, 183, 184, 185,
    186, 187, 188, 189, 190, 191, 192, 193, 194, 195, 196, 197, 198, 199, 200, 200, 201, 202, 203, 204,
    205, 206, 206, 207, 208, 209, 210, 211, 211, 212, 213, 214, 214, 215, 216, 217, 217, 218, 219, 220,
    220, 221, 222, 222, 223, 224, 224, 225, 226, 226, 227, 227, 228, 229, 229, 230, 230, 231, 232, 232,
    233, 233, 234, 234, 235, 235, 236, 236, 237, 237, 238, 238, 239, 239, 240, 240, 241, 241, 241, 242,
    242, 243, 243, 243, 244, 244, 245, 245, 245, 246, 246, 246, 247, 247, 247, 248, 248, 248, 249, 249,
    249, 249, 250, 250, 250, 250, 251, 251, 251, 251, 252, 252, 252, 252, 252, 253, 253, 253, 253, 253,
    253, 254, 254, 254, 254, 254, 254, 254, 254, 255, 255, 255, 255, 255, 255, 255,
};

namespace {

// No fused multiply-add: the curve must round the same on every processor (gcc in ISO mode contracts
// nothing by itself).
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#endif

int sign(double v) {
    return (v > 0) - (v < 0);
}

// The end slope of a monotone cubic: the three-point estimate, kept to the sign of the end chord and
// to three times its slope where the chords change direction.
double endSlope(double h0, double h1, double m0, double m1) {
    double d = ((2 * h0 + h1) * m0 - h0 * m1) / (h0 + h1);
    if (sign(d) != sign(m0))
        d = 0;
    else if (sign(m0) != sign(m1) && std::fabs(d) > 3 * std::fabs(m0))
        d = 3 * m0;
    return d;
}

// Monotone piecewise cubic Hermite interpolation (Fritsch-Carlson slopes: zero at a local extremum,
// otherwise the weighted harmonic mean of the neighbouring chords). Every operation keeps the order of
// the published double-precision evaluation, so that the rounded values are the same to the last bit.
std::array<uint16_t, 65536> BuildCurve16() {
    constexpr int n = 256;
    double x[n], y[n], h[n - 1], m[n - 1], d[n];
    for (int k = 0; k < n; ++k) {
        x[k] = k * 257.0;
        y[k] = StoredCurve8[k] * 257.0;
    }
    for (int k = 0; k < n - 1; ++k) {
        h[k] = x[k + 1] - x[k];
        m[k] = (y[k + 1] - y[k]) / h[k];
    }
    for (int k = 1; k < n - 1; ++k) {
        if (m[k - 1] == 0 || m[k] == 0 || sign(m[k - 1]) != sign(m[k])) {
            d[k] = 0;
            continue;
        }
        const double w1 = 2 * h[k] + h[k - 1], w2 = h[k] + 2 * h[k - 1];
        d[k] = 1.0 / ((w1 / m[k - 1] + w2 / m[k]) / (w1 + w2));
    }
    d[0] = endSlope(h[0], h[1], m[0], m[1]);
    d[n - 1] = endSlope(h[n - 2], h[n - 3], m[n - 2], m[n - 3]);

    std::array<uint16_t, 65536> curve{};
    for (int i = 0; i < 65536; ++i) {
        const int k = i / 257 < n - 1 ? i / 257 : n - 2; // the last anchor closes the last interval
        const double dx = h[k], slope = (y[k + 1] - y[k]) / dx;
        const double t = (d[k] + d[k + 1] - 2 * slope) / dx;
        const double c0 = t / dx, c1 = (slope - d[k]) / dx - t, c2 = d[k], c3 = y[k];
        const double s = double(i) - x[k];
        const double s2 = s * s;
        const double v = std::floor(c3 + c2 * s + c1 * s2 + c0 * (s2 * s) + 0.5);
        curve[size_t(i)] = static_cast<uint16_t>(v < 0 ? 0 : v > 65535 ? 65535 : v);
    }
    return curve;
}

} // namespace

const uint16_t* StoredCurve16() {
    static const std::array<uint16_t, 65536> curve = BuildCurve16();
    return curve.data();
}

} // namespace zecam
