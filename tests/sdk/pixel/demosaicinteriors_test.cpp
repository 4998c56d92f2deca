// The PPG, VNG and AHD interiors: each against a plain transcription of its rules written here (whole
// frame, step after step, tables of offsets, 64-bit arithmetic, colours by name), on random frames of
// odd and even sizes, 8 and 16 bits, every Bayer order and output layout; then the worked cases of
// each algorithm.
#include "pixel/demosaic.h"
#include "pixel/demosaicinteriors.h"
#include "pixel/pipeline.h"
#include "pixel/pixelformat.h"

#include <gtest/gtest.h>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using namespace zecam;

namespace {

// Colour (0 red, 1 green, 2 blue) of (row parity, column parity) per order.
const int kCells[4][2][2] = {
    {{1, 0}, {2, 1}}, // GBRG
    {{0, 1}, {1, 2}}, // RGGB
    {{2, 1}, {1, 0}}, // BGGR
    {{1, 2}, {0, 1}}, // GRBG
};

template <typename T>
size_t Stride(int w, int spp) {
    return ((size_t(w) * spp * 8 * sizeof(T) + 31) / 32 * 4) / sizeof(T);
}

// The output image seen by colour: R, G, B of pixel (x, y) wherever the layout puts them.
template <typename T>
struct Picture {
    T* out;
    int w, h, spp;
    bool bgr, upsizeDown;
    int sample(int colour) const { return colour == 1 ? 1 : ((colour == 0) != bgr ? 0 : 2); }
    T* px(int x, int y) const {
        return out + Stride<T>(w, spp) * size_t(upsizeDown ? y : h - 1 - y) + size_t(x) * spp;
    }
    int64_t get(int x, int y, int colour) const { return px(x, y)[sample(colour)]; }
    void set(int x, int y, int colour, int64_t v) const { px(x, y)[sample(colour)] = T(v); }
};

struct Mosaic {
    std::vector<int64_t> v;
    int w, h, order;
    int64_t maxV;
    int64_t at(int x, int y) const { return v[size_t(y) * w + x]; }
    int colour(int x, int y) const { return kCells[order][y & 1][x & 1]; }
    int64_t clamp(int64_t a) const { return std::min(std::max(a, int64_t(0)), maxV); }
};

// Division truncating toward zero, written out so that it does not lean on the language's rule.
int64_t Div(int64_t a, int64_t b) {
    const int64_t q = std::llabs(a) / std::llabs(b);
    return (a < 0) != (b < 0) ? -q : q;
}

// ---- PPG ----

int64_t HueTransit(int64_t l1, int64_t l2, int64_t l3, int64_t v1, int64_t v3) {
    if ((l1 < l2 && l2 < l3) || (l1 > l2 && l2 > l3)) return v1 + Div((v3 - v1) * (l2 - l1), l3 - l1);
    return (v1 + v3) / 2 + Div(2 * l2 - l1 - l3, 4);
}

template <typename T>
void PpgReference(const Mosaic& m, const Picture<T>& o) {
    const int w = m.w, h = m.h;
    if (w < 5 || h < 5) return;
    for (int y = 2; y < h - 2; ++y)
        for (int x = 2; x < w - 2; ++x) {
            const int c = m.colour(x, y);
            const int64_t C = m.at(x, y);
            if (c == 1) {
                o.set(x, y, 1, C);
                continue;
            }
            const int64_t U = m.at(x, y - 1), D = m.at(x, y + 1), L = m.at(x - 1, y), R = m.at(x + 1, y);
            const int64_t U2 = m.at(x, y - 2), D2 = m.at(x, y + 2), L2 = m.at(x - 2, y), R2 = m.at(x + 2, y);
            const int64_t grad[4] = {
                std::llabs(U - D) + 2 * std::llabs(U2 - C), std::llabs(L - R) + 2 * std::llabs(R2 - C),
                std::llabs(L - R) + 2 * std::llabs(L2 - C), std::llabs(U - D) + 2 * std::llabs(D2 - C)};
            const int64_t est[4] = {3 * U + D + C - U2, 3 * R + L + C - R2, 3 * L + R + C - L2,
                                    3 * D + U + C - D2};
            int best = 0;
            for (int i = 1; i < 4; ++i)
                if (grad[i] < grad[best]) best = i;
            o.set(x, y, 1, m.clamp(Div(est[best], 4)));
            o.set(x, y, c, C);
        }
    // Colours in output terms: O0 and O2 are the samples 0 and 2, whatever colour they hold.
    auto O = [&](int x, int y, int k) -> int64_t { return o.px(x, y)[k]; };
    auto setO = [&](int x, int y, int k, int64_t v) { o.px(x, y)[k] = T(m.clamp(v)); };
    auto sampleAt = [&](int x, int y) { return o.sample(m.colour(x, y)); };
    for (int y = 2; y < h - 2; ++y)
        for (int x = 2; x < w - 2; ++x) {
            if (m.colour(x, y) != 1) continue;
            if (sampleAt(x - 1, y) == 2) {
                setO(x, y, 0,
                     HueTransit(O(x, y - 1, 1), O(x, y, 1), O(x, y + 1, 1), O(x, y - 1, 0), O(x, y + 1, 0)));
                setO(x, y, 2,
                     HueTransit(O(x - 1, y, 1), O(x, y, 1), O(x + 1, y, 1), O(x - 1, y, 2), O(x + 1, y, 2)));
            } else {
                setO(x, y, 0,
                     HueTransit(O(x - 1, y, 1), O(x, y, 1), O(x + 1, y, 1), O(x - 1, y, 0), O(x + 1, y, 0)));
                setO(x, y, 2,
                     HueTransit(O(x, y - 1, 1), O(x, y, 1), O(x, y + 1, 1), O(x, y - 1, 2), O(x, y + 1, 2)));
            }
        }
    for (int y = 2; y < h - 2; ++y)
        for (int x = 2; x < w - 2; ++x) {
            if (m.colour(x, y) == 1) continue;
            const int j = sampleAt(x, y), k = 2 - j;
            auto G = [&](int dx, int dy) { return O(x + dx, y + dy, 1); };
            const int64_t nwse = std::llabs(O(x + 1, y + 1, k) - O(x - 1, y - 1, k)) +
                                 std::llabs(O(x, y, j) - O(x - 2, y - 2, j)) +
                                 std::llabs(O(x + 2, y + 2, j) - O(x, y, j)) +
                                 std::llabs(G(0, 0) - G(-1, -1)) + std::llabs(G(1, 1) - G(0, 0));
            const int64_t nesw = std::llabs(O(x - 1, y + 1, k) - O(x + 1, y - 1, k)) +
                                 std::llabs(O(x, y, j) - O(x + 2, y - 2, j)) +
                                 std::llabs(O(x - 2, y + 2, j) - O(x, y, j)) +
                                 std::llabs(G(0, 0) - G(1, -1)) + std::llabs(G(-1, 1) - G(0, 0));
            if (nwse < nesw)
                setO(x, y, k,
                     HueTransit(G(-1, -1), G(0, 0), G(1, 1), O(x - 1, y - 1, k), O(x + 1, y + 1, k)));
            else
                setO(x, y, k,
                     HueTransit(G(1, -1), G(0, 0), G(-1, 1), O(x + 1, y - 1, k), O(x - 1, y + 1, k)));
        }
}

// ---- VNG ----

// One gradient term: |v(r1, c1) - v(r2, c2)|, halved when half.
struct Term {
    int r1, c1, r2, c2;
    bool half;
};
using Gradient = std::vector<Term>;
// Directions in the order N, E, S, W, NE, SE, NW, SW.
const Gradient kOrthogonal[4] = {
    {{-1, 0, 1, 0, 0},
     {-2, 0, 0, 0, 0},
     {-1, -1, 1, -1, 1},
     {-1, 1, 1, 1, 1},
     {-2, -1, 0, -1, 1},
     {-2, 1, 0, 1, 1}},
    {{0, 1, 0, -1, 0},
     {0, 2, 0, 0, 0},
     {-1, 1, -1, -1, 1},
     {1, 1, 1, -1, 1},
     {-1, 2, -1, 0, 1},
     {1, 2, 1, 0, 1}},
    {{1, 0, -1, 0, 0},
     {2, 0, 0, 0, 0},
     {1, 1, -1, 1, 1},
     {1, -1, -1, -1, 1},
     {2, 1, 0, 1, 1},
     {2, -1, 0, -1, 1}},
    {{0, -1, 0, 1, 0},
     {0, -2, 0, 0, 0},
     {1, -1, 1, 1, 1},
     {-1, -1, -1, 1, 1},
     {1, -2, 1, 0, 1},
     {-1, -2, -1, 0, 1}},
};
const Gradient kColourDiagonal[4] = {
    {{-1, 1, 1, -1, 0},
     {-2, 2, 0, 0, 0},
     {-1, 0, 0, -1, 1},
     {0, 1, 1, 0, 1},
     {-2, 1, -1, 0, 1},
     {-1, 2, 0, 1, 1}},
    {{1, 1, -1, -1, 0},
     {2, 2, 0, 0, 0},
     {0, 1, -1, 0, 1},
     {1, 0, 0, -1, 1},
     {1, 2, 0, 1, 1},
     {2, 1, 1, 0, 1}},
    {{-1, -1, 1, 1, 0},
     {-2, -2, 0, 0, 0},
     {0, -1, 1, 0, 1},
     {-1, 0, 0, 1, 1},
     {-1, -2, 0, -1, 1},
     {-2, -1, -1, 0, 1}},
    {{1, -1, -1, 1, 0},
     {2, -2, 0, 0, 0},
     {1, 0, 0, 1, 1},
     {0, -1, -1, 0, 1},
     {2, -1, 1, 0, 1},
     {1, -2, 0, -1, 1}},
};
const Gradient kGreenDiagonal[4] = {
    {{-1, 1, 1, -1, 0}, {-2, 2, 0, 0, 0}, {-2, 1, 0, -1, 0}, {-1, 2, 1, 0, 0}},
    {{1, 1, -1, -1, 0}, {2, 2, 0, 0, 0}, {1, 2, -1, 0, 0}, {2, 1, 0, -1, 0}},
    {{-1, -1, 1, 1, 0}, {-2, -2, 0, 0, 0}, {-1, -2, 1, 0, 0}, {-2, -1, 0, 1, 0}},
    {{1, -1, -1, 1, 0}, {2, -2, 0, 0, 0}, {2, -1, 0, 1, 0}, {1, -2, -1, 0, 0}},
};
// A colour average of one direction: the mean of 1, 2 or 4 samples (as a shift).
using Average = std::vector<std::pair<int, int>>;
struct Averages {
    Average a[3];
};
// Red or blue pixel: own colour X, green, diagonal colour Y.
const Averages kColourAverages[8] = {
    {{{{0, 0}, {-2, 0}}, {{-1, 0}}, {{-1, -1}, {-1, 1}}}},
    {{{{0, 0}, {0, 2}}, {{0, 1}}, {{-1, 1}, {1, 1}}}},
    {{{{0, 0}, {2, 0}}, {{1, 0}}, {{1, -1}, {1, 1}}}},
    {{{{0, 0}, {0, -2}}, {{0, -1}}, {{-1, -1}, {1, -1}}}},
    {{{{0, 0}, {-2, 2}}, {{-2, 1}, {-1, 0}, {0, 1}, {-1, 2}}, {{-1, 1}}}},
    {{{{0, 0}, {2, 2}}, {{0, 1}, {1, 0}, {1, 2}, {2, 1}}, {{1, 1}}}},
    {{{{0, 0}, {-2, -2}}, {{-2, -1}, {-1, 0}, {0, -1}, {-1, -2}}, {{-1, -1}}}},
    {{{{0, 0}, {2, -2}}, {{0, -1}, {1, 0}, {1, -2}, {2, -1}}, {{1, -1}}}},
};
// Green pixel: green, horizontal-neighbour colour H, vertical-neighbour colour V.
const Averages kGreenAverages[8] = {
    {{{{0, 0}, {-2, 0}}, {{-2, -1}, {-2, 1}, {0, -1}, {0, 1}}, {{-1, 0}}}},
    {{{{0, 0}, {0, 2}}, {{0, 1}}, {{-1, 0}, {1, 0}, {-1, 2}, {1, 2}}}},
    {{{{0, 0}, {2, 0}}, {{0, -1}, {0, 1}, {2, -1}, {2, 1}}, {{1, 0}}}},
    {{{{0, 0}, {0, -2}}, {{0, -1}}, {{-1, 0}, {1, 0}, {-1, -2}, {1, -2}}}},
    {{{{-1, 1}}, {{-2, 1}, {0, 1}}, {{-1, 0}, {-1, 2}}}},
    {{{{1, 1}}, {{0, 1}, {2, 1}}, {{1, 0}, {1, 2}}}},
    {{{{-1, -1}}, {{-2, -1}, {0, -1}}, {{-1, -2}, {-1, 0}}}},
    {{{{1, -1}}, {{0, -1}, {2, -1}}, {{1, -2}, {1, 0}}}},
};

template <typename T>
void VngReference(const Mosaic& m, const Picture<T>& o) {
    if (m.w < 5 || m.h < 5) return;
    for (int y = 2; y < m.h - 2; ++y)
        for (int x = 2; x < m.w - 2; ++x) {
            auto v = [&](int r, int c) { return m.at(x + c, y + r); };
            const bool green = m.colour(x, y) == 1;
            int64_t grad[8];
            for (int d = 0; d < 8; ++d) {
                const Gradient& g = d < 4   ? kOrthogonal[d]
                                    : green ? kGreenDiagonal[d - 4]
                                            : kColourDiagonal[d - 4];
                grad[d] = 0;
                for (const Term& t : g) {
                    const int64_t a = std::llabs(v(t.r1, t.c1) - v(t.r2, t.c2));
                    grad[d] += t.half ? a / 2 : a;
                }
            }
            const int64_t lo = *std::min_element(grad, grad + 8), hi = *std::max_element(grad, grad + 8);
            const int64_t threshold = lo + hi / 2;
            int64_t sum[3] = {0, 0, 0}, n = 0;
            for (int d = 0; d < 8; ++d) {
                if (grad[d] > threshold) continue;
                ++n;
                const Averages& a = green ? kGreenAverages[d] : kColourAverages[d];
                for (int k = 0; k < 3; ++k) {
                    int64_t s = 0;
                    for (auto [r, c] : a.a[k]) s += v(r, c);
                    sum[k] += s / int64_t(a.a[k].size());
                }
            }
            const int64_t c0 = v(0, 0);
            if (green) {
                const int hColour = m.colour(x - 1, y), vColour = m.colour(x, y - 1);
                o.set(x, y, 1, c0);
                o.set(x, y, hColour, m.clamp(c0 + Div(sum[1] - sum[0], n)));
                o.set(x, y, vColour, m.clamp(c0 + Div(sum[2] - sum[0], n)));
            } else {
                const int own = m.colour(x, y);
                o.set(x, y, own, c0);
                o.set(x, y, 1, m.clamp(c0 + Div(sum[1] - sum[0], n)));
                o.set(x, y, 2 - own, m.clamp(c0 + Div(sum[2] - sum[0], n)));
            }
        }
}

// ---- AHD ----

// Candidates and their luma/chroma by colour: [candidate][y][x][0 red, 1 green, 2 blue] and
// [candidate][y][x][0 Y, 1 Cb, 2 Cr]; maps [y][x].
struct AhdReferenceState {
    std::vector<int64_t> cand[2], ycc[2], lumaT, chromaT, count[2];
};

// The steps on 16-bit work samples (o: the output at work precision).
AhdReferenceState AhdReferenceWide(const Mosaic& m, const Picture<uint16_t>& o) {
    using T = uint16_t;
    const int w = m.w, h = m.h;
    AhdReferenceState st;
    if (w < 5 || h < 5) return st;
    const size_t n = size_t(w) * h;
    for (int c = 0; c < 2; ++c) {
        st.cand[c].assign(3 * n, 0);
        st.ycc[c].assign(3 * n, 0);
        st.count[c].assign(n, 0);
    }
    st.lumaT.assign(n, 0);
    st.chromaT.assign(n, 0);
    auto I = [&](int x, int y) { return size_t(y) * w + x; };
    const int64_t k = m.maxV / 255;
    auto toSample = [&](double v) {
        return v > double(m.maxV) ? m.maxV : v < 0 ? int64_t(0) : int64_t(std::trunc(v));
    };
    auto convert = [&](int c, int x, int y) {
        const double R = double(st.cand[c][3 * I(x, y)]), G = double(st.cand[c][3 * I(x, y) + 1]),
                     B = double(st.cand[c][3 * I(x, y) + 2]);
        int64_t* q = &st.ycc[c][3 * I(x, y)];
        q[0] = toSample(0.09790588235294118 * B + 0.5041294117647058 * G + 0.2567882352941176 * R + 16.0 * k);
        q[1] = toSample(0.4392156862745098 * B - 0.2909921568627451 * G - 0.1482235294117647 * R + 128.0 * k);
        q[2] =
            toSample(-0.07142745098039215 * B - 0.36778823529411764 * G + 0.4392156862745098 * R + 128.0 * k);
    };
    // The ring just outside the interior: the border pass's pixels.
    for (int y = 1; y <= h - 2; ++y)
        for (int x = 1; x <= w - 2; ++x) {
            if (y != 1 && y != h - 2 && x != 1 && x != w - 2) continue;
            for (int c = 0; c < 2; ++c) {
                for (int col = 0; col < 3; ++col) st.cand[c][3 * I(x, y) + col] = o.get(x, y, col);
                convert(c, x, y);
            }
        }
    auto interior = [&](auto&& f) {
        for (int y = 2; y < h - 2; ++y)
            for (int x = 2; x < w - 2; ++x) f(x, y);
    };
    auto G = [&](int c, int x, int y) -> int64_t& { return st.cand[c][3 * I(x, y) + 1]; };
    interior([&](int x, int y) {
        const int64_t C = m.at(x, y);
        if (m.colour(x, y) == 1) {
            G(0, x, y) = G(1, x, y) = C;
            return;
        }
        // Each estimate limited to the range of the two greens it lies between.
        auto between = [](int64_t v, int64_t a, int64_t b) {
            return std::min(std::max(v, std::min(a, b)), std::max(a, b));
        };
        G(0, x, y) = m.clamp(
            between(m.at(x - 1, y) / 2 + C / 2 + m.at(x + 1, y) / 2 - m.at(x - 2, y) / 4 - m.at(x + 2, y) / 4,
                    m.at(x - 1, y), m.at(x + 1, y)));
        G(1, x, y) = m.clamp(
            between(m.at(x, y - 1) / 2 + C / 2 + m.at(x, y + 1) / 2 - m.at(x, y - 2) / 4 - m.at(x, y + 2) / 4,
                    m.at(x, y - 1), m.at(x, y + 1)));
    });
    interior([&](int x, int y) {
        const int col = m.colour(x, y);
        for (int c = 0; c < 2; ++c) {
            int64_t* p = &st.cand[c][3 * I(x, y)];
            const int64_t g = p[1];
            auto d = [&](int nx, int ny, int q) { return Div(m.at(nx, ny) - G(c, nx, ny), q); };
            if (col != 1) {
                p[col] = m.at(x, y);
                p[2 - col] = m.clamp(g + d(x - 1, y - 1, 4) + d(x + 1, y - 1, 4) + d(x - 1, y + 1, 4) +
                                     d(x + 1, y + 1, 4));
            } else {
                p[m.colour(x - 1, y)] = m.clamp(g + d(x - 1, y, 2) + d(x + 1, y, 2));
                p[m.colour(x, y - 1)] = m.clamp(g + d(x, y - 1, 2) + d(x, y + 1, 2));
            }
        }
    });
    interior([&](int x, int y) {
        convert(0, x, y);
        convert(1, x, y);
    });
    auto Y = [&](int c, int x, int y) { return st.ycc[c][3 * I(x, y)]; };
    auto dist = [&](int c, int x, int y, int nx, int ny) {
        const int64_t cb = st.ycc[c][3 * I(nx, ny) + 1] - st.ycc[c][3 * I(x, y) + 1];
        const int64_t cr = st.ycc[c][3 * I(nx, ny) + 2] - st.ycc[c][3 * I(x, y) + 2];
        return cb * cb + cr * cr;
    };
    const int64_t mapMax = int64_t((1u << (8 * sizeof(T))) - 1);
    interior([&](int x, int y) {
        st.lumaT[I(x, y)] = std::min(
            std::max(std::llabs(Y(1, x, y) - Y(1, x, y - 1)), std::llabs(Y(1, x, y) - Y(1, x, y + 1))),
            std::max(std::llabs(Y(0, x, y) - Y(0, x + 1, y)), std::llabs(Y(0, x, y) - Y(0, x - 1, y))));
        const int64_t d = std::min(std::max(dist(0, x, y, x - 1, y), dist(0, x, y, x + 1, y)),
                                   std::max(dist(1, x, y, x, y - 1), dist(1, x, y, x, y + 1)));
        int64_t root = 0;
        while ((root + 1) * (root + 1) <= d) ++root;
        st.chromaT[I(x, y)] = std::min(root, mapMax);
    });
    const int pass[5][2] = {{0, 1}, {1, 0}, {0, 0}, {-1, 0}, {0, -1}};
    for (const auto& off : pass)
        interior([&](int x, int y) {
            if (off[0] == 0 && off[1] == 0) { // the pixel itself, in both alike
                st.count[0][I(x, y)] += 1;
                st.count[1][I(x, y)] += 1;
                return;
            }
            for (int c = 0; c < 2; ++c) {
                const int nx = x + off[0], ny = y + off[1];
                const int64_t ct = st.chromaT[I(x, y)];
                if (std::llabs(Y(c, nx, ny) - Y(c, x, y)) <= st.lumaT[I(x, y)] &&
                    dist(c, x, y, nx, ny) <= ct * ct)
                    st.count[c][I(x, y)] += 1;
            }
        });
    interior([&](int x, int y) {
        int64_t sh = 0, sv = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                sh += st.count[0][I(x + dx, y + dy)];
                sv += st.count[1][I(x + dx, y + dy)];
            }
        // The more homogeneous candidate; the mean of both on ties.
        for (int col = 0; col < 3; ++col) {
            const int64_t hv = st.cand[0][3 * I(x, y) + col], vv = st.cand[1][3 * I(x, y) + col];
            o.set(x, y, col, sh > sv ? hv : sv > sh ? vv : (hv + vv) / 2);
        }
    });
    // Median refinement in output samples (0 and 2 as the layout holds them).
    auto O = [&](int x, int y, int s) -> int64_t { return o.px(x, y)[s]; };
    // The pixel's own measured sample stays.
    interior([&](int x, int y) {
        const int own = o.sample(m.colour(x, y));
        const int64_t measured = O(x, y, own);
        const int nb[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
        for (int s : {2, 0}) {
            std::vector<int64_t> d;
            for (auto& q : nb) d.push_back(O(x + q[0], y + q[1], s) - O(x + q[0], y + q[1], 1));
            std::sort(d.begin(), d.end());
            o.px(x, y)[s] = T(m.clamp(Div(d[3] + d[4], 2) + O(x, y, 1)));
        }
        o.px(x, y)[own] = T(measured);
        std::vector<int64_t> a, b;
        for (auto& q : {std::pair{0, -1}, std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, 1}}) {
            a.push_back(O(x + q.first, y + q.second, 1) - O(x + q.first, y + q.second, 2));
            b.push_back(O(x + q.first, y + q.second, 1) - O(x + q.first, y + q.second, 0));
        }
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        o.px(x, y)[1] =
            T(m.clamp(Div(O(x, y, 0) + O(x, y, 2) + Div(a[1] + a[2], 2) + Div(b[1] + b[2], 2), 2)));
        o.px(x, y)[own] = T(measured);
    });
    return st;
}

// Both sample widths work in 16 bits: an 8-bit frame's input and border pixels enter as value x 256 and
// each interior sample comes back rounded to the nearest 8-bit value.
template <typename T>
AhdReferenceState AhdReference(const Mosaic& m, const Picture<T>& o) {
    if constexpr (sizeof(T) == 2) {
        return AhdReferenceWide(m, o);
    } else {
        Mosaic wide = m;
        for (auto& v : wide.v) v *= 256;
        wide.maxV = m.maxV * 256;
        std::vector<uint16_t> image(Stride<uint16_t>(o.w, o.spp) * size_t(o.h));
        const Picture<uint16_t> p{image.data(), o.w, o.h, o.spp, o.bgr, o.upsizeDown};
        for (int y = 0; y < o.h; ++y)
            for (int x = 0; x < o.w; ++x)
                for (int k = 0; k < 3; ++k) p.px(x, y)[k] = uint16_t(o.px(x, y)[k] * 256);
        AhdReferenceState st = AhdReferenceWide(wide, p);
        for (int y = 2; y < o.h - 2; ++y)
            for (int x = 2; x < o.w - 2; ++x)
                for (int k = 0; k < 3; ++k) o.px(x, y)[k] = T((p.px(x, y)[k] + 128) / 256);
        return st;
    }
}

// ---- running the step ----

template <typename P>
std::unique_ptr<P> MakePipeline(unsigned bits, unsigned spp, bool bgr, bool upsizeDown) {
    auto pl = std::make_unique<P>();
    pl->Bits = uint8_t(bits);
    pl->BytesPerPixel = uint8_t(spp);
    pl->UpsizeDown = upsizeDown;
    PL_SetByteOrder(pl.get(), bgr);
    return pl;
}

template <typename P>
void RunStep(P* pl, int order, unsigned algorithm, int w, int h, typename P::Sample* in,
             typename P::Sample* out) {
    if constexpr (sizeof(typename P::Sample) == 1)
        Demosaic8(pl, 0, BayerOrderOf(order), pl->ChannelTable, algorithm, w, h, in, out);
    else
        Demosaic16(pl, 0, BayerOrderOf(order), pl->ChannelTable, algorithm, w, h, in, out);
}

template <typename T>
void Border(const uint8_t* table, int order, const T* in, T* out, int w, int h, unsigned bits, int spp,
            bool up) {
    if constexpr (sizeof(T) == 1)
        DemosaicBorder8(BayerOrderOf(order), table, in, out, w, h, bits, spp, up);
    else
        DemosaicBorder16(BayerOrderOf(order), table, in, out, w, h, bits, spp, up);
}

struct Case {
    int w, h;
};
const Case kSizes[] = {{5, 5}, {6, 7}, {7, 6}, {16, 16}, {17, 9}, {9, 17}, {33, 20}, {64, 31}};

// The step with the algorithm against border pass + reference, for every order and layout.
template <typename P>
void CompareAll(unsigned algorithm, unsigned bits, uint32_t mask, bool smooth) {
    using T = typename P::Sample;
    uint32_t seed = 11 + algorithm;
    for (const Case s : kSizes)
        for (int order = 0; order < 4; ++order)
            for (int spp : {3, 4})
                for (bool bgr : {false, true})
                    for (bool up : {false, true}) {
                        std::mt19937 rng(seed++);
                        std::vector<T> in(size_t(s.w) * s.h);
                        // Smooth frames make the directional choices matter; noise reaches the limits.
                        for (int y = 0; y < s.h; ++y)
                            for (int x = 0; x < s.w; ++x) {
                                const uint32_t base =
                                    smooth ? uint32_t((x * 37 + y * 11) % 97) * (mask / 97) : 0;
                                in[size_t(y) * s.w + x] =
                                    T((base + (rng() & (smooth ? mask / 16 : mask))) & mask);
                            }
                        auto pl = MakePipeline<P>(bits, spp, bgr, up);
                        std::vector<T> got(Stride<T>(s.w, spp) * s.h, T(0x5A5A));
                        std::vector<T> want = got;
                        RunStep(pl.get(), order, algorithm, s.w, s.h, in.data(), got.data());
                        Border<T>(pl->ChannelTable, order, in.data(), want.data(), s.w, s.h, bits, spp, up);
                        Mosaic m{std::vector<int64_t>(in.begin(), in.end()), s.w, s.h, order,
                                 int64_t(MaxSample(*pl))};
                        Picture<T> pic{want.data(), s.w, s.h, spp, bgr, up};
                        if (algorithm == kDemosaicPPG) PpgReference(m, pic);
                        if (algorithm == kDemosaicVNG) VngReference(m, pic);
                        if (algorithm == kDemosaicAHD) AhdReference(m, pic);
                        ASSERT_EQ(got, want) << "algorithm " << algorithm << " bits " << bits << " " << s.w
                                             << "x" << s.h << " order " << order << " spp " << spp << " bgr "
                                             << bgr << " upsizeDown " << up << " smooth " << smooth;
                    }
}

} // namespace

class DemosaicInterior : public ::testing::TestWithParam<unsigned> {};

TEST_P(DemosaicInterior, Matches8BitReference) {
    CompareAll<PipeLine8>(GetParam(), 8, 0xFF, false);
    CompareAll<PipeLine8>(GetParam(), 8, 0xFF, true);
}

TEST_P(DemosaicInterior, Matches16BitReference) {
    CompareAll<PipeLine16>(GetParam(), 12, 0xFFF, true);
    CompareAll<PipeLine16>(GetParam(), 16, 0xFFFF, false);
    CompareAll<PipeLine16>(GetParam(), 16, 0xFFFF, true);
}

INSTANTIATE_TEST_SUITE_P(
    Pixel, DemosaicInterior, ::testing::Values(kDemosaicVNG, kDemosaicPPG, kDemosaicAHD), [](const auto& p) {
        return std::string(p.param == kDemosaicVNG ? "VNG" : p.param == kDemosaicPPG ? "PPG" : "AHD");
    });

namespace {

// An RGGB frame (order 1) of w x h filled with v, run through algorithm; the output by colour.
template <typename P>
std::vector<typename P::Sample> RunFlat(P& pl, unsigned algorithm, int w, int h, uint32_t v) {
    std::vector<typename P::Sample> in(size_t(w) * h, typename P::Sample(v));
    std::vector<typename P::Sample> out(Stride<typename P::Sample>(w, pl.BytesPerPixel) * h);
    RunStep(&pl, 1, algorithm, w, h, in.data(), out.data());
    return out;
}

} // namespace

TEST(DemosaicInteriorCases, FlatFramesStayFlatUnderPpgAndVng) {
    for (unsigned algorithm : {kDemosaicPPG, kDemosaicVNG}) {
        auto p8 = MakePipeline<PipeLine8>(8, 3, false, false);
        for (uint8_t v : RunFlat(*p8, algorithm, 12, 11, 77)) ASSERT_EQ(v, 77) << algorithm;
        auto p16 = MakePipeline<PipeLine16>(16, 4, true, true);
        const auto out = RunFlat(*p16, algorithm, 12, 9, 65535);
        for (size_t i = 0; i < out.size(); ++i)
            if (i % 4 != 3) {
                ASSERT_EQ(out[i], 65535) << algorithm;
            }
    }
}

TEST(DemosaicInteriorCases, FramesBelowFiveHaveOnlyTheBorder) {
    for (unsigned algorithm : {kDemosaicPPG, kDemosaicVNG, kDemosaicAHD})
        for (const Case s : {Case{4, 9}, Case{9, 4}, Case{4, 4}}) {
            auto pl = MakePipeline<PipeLine8>(8, 3, false, false);
            std::mt19937 rng(5);
            std::vector<uint8_t> in(size_t(s.w) * s.h);
            for (auto& v : in) v = uint8_t(rng());
            std::vector<uint8_t> got(Stride<uint8_t>(s.w, 3) * s.h, 0x3C), want = got;
            RunStep(pl.get(), 2, algorithm, s.w, s.h, in.data(), got.data());
            DemosaicBorder8(BayerOrderId::BGGR, pl->ChannelTable, in.data(), want.data(), s.w, s.h, 8, 3,
                            false);
            EXPECT_EQ(got, want) << algorithm << " " << s.w << "x" << s.h;
        }
}

// PPG at the red pixel (2, 2) of a 7 x 7 RGGB frame, everything else 0: up, down, left and right
// greens, the two-away reds and the pixel itself as given.
struct PpgGreenCase {
    int U, D, L, R, U2, D2, L2, R2, C;
    int green;
    const char* what;
};

TEST(DemosaicInteriorCases, PpgGreenTakesTheFirstFlattestDirectionAndIsLimited) {
    const PpgGreenCase cases[] = {
        // All four gradients 0: up (3U + D + C - U2) / 4 = 10, not right's 20.
        {10, 10, 20, 20, 30, 30, 30, 30, 30, 10, "tie goes to up"},
        // Up's estimate -5: -5 / 4 = -1, written as 0.
        {0, 0, 0, 255, 5, 255, 255, 255, 0, 0, "negative estimate"},
        // Up (tied with down) estimates 1275 > 4 x 255 + 3: written as 255.
        {255, 255, 0, 255, 0, 0, 0, 0, 255, 255, "estimate above the limit"},
    };
    for (const PpgGreenCase& c : cases) {
        const int w = 7, h = 7;
        std::vector<uint8_t> in(w * h, 0);
        auto set = [&](int x, int y, int v) { in[size_t(y) * w + x] = uint8_t(v); };
        set(2, 1, c.U), set(2, 3, c.D), set(1, 2, c.L), set(3, 2, c.R);
        set(2, 0, c.U2), set(2, 4, c.D2), set(0, 2, c.L2), set(4, 2, c.R2), set(2, 2, c.C);
        auto pl = MakePipeline<PipeLine8>(8, 3, false, true);
        std::vector<uint8_t> out(Stride<uint8_t>(w, 3) * h);
        RunStep(pl.get(), 1, kDemosaicPPG, w, h, in.data(), out.data());
        const uint8_t* p = &out[2 * Stride<uint8_t>(w, 3) + 3 * 2];
        EXPECT_EQ(p[1], c.green) << c.what;
        EXPECT_EQ(p[0], c.C) << c.what;
    }
}

namespace {

// The plain build for as long as it lives: only it keeps AHD's work images whole (the vector build keeps
// a ring of the last rows), so the tests that look into them run it.
struct PlainDemosaic {
    int before = g_demosaicSimdLimit.load();
    PlainDemosaic() { g_demosaicSimdLimit = 0; }
    ~PlainDemosaic() { g_demosaicSimdLimit = before; }
    PlainDemosaic(const PlainDemosaic&) = delete;
    PlainDemosaic& operator=(const PlainDemosaic&) = delete;
};

} // namespace

TEST(DemosaicInteriorCases, AhdFlatFrameCandidatesAndCounts) {
    PlainDemosaic plain;
    const int w = 16, h = 14;
    auto pl = MakePipeline<PipeLine16>(16, 3, false, false);
    // Value 5: each term of the green estimate truncated on its own, 2 + 2 + 2 - 1 - 1 = 4, lies below
    // the two greens beside it and is raised to them.
    RunFlat(*pl, kDemosaicAHD, w, h, 5);
    auto im = AhdImagesOf16(pl->AhdWork, w, h);
    ASSERT_TRUE(im);
    for (int y = 2; y < h - 2; ++y)
        for (int x = 2; x < w - 2; ++x)
            for (int c = 0; c < 2; ++c)
                ASSERT_EQ(im.candidate[c][size_t(w) * h + size_t(y) * w + x], 5) << x << "," << y;
    // The 8-bit kernel works on value x 256, where nothing is truncated: 1280 in both candidates, and 5
    // again in the output.
    auto p8 = MakePipeline<PipeLine8>(8, 3, false, false);
    for (uint8_t v : RunFlat(*p8, kDemosaicAHD, w, h, 5)) ASSERT_EQ(v, 5);
    const auto im8 = AhdImagesOf8(p8->AhdWork, w, h);
    for (int y = 2; y < h - 2; ++y)
        for (int x = 2; x < w - 2; ++x)
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(im8.candidate[c][size_t(k) * w * h + size_t(y) * w + x], 1280) << x << "," << y;
    // A multiple of 4 keeps both candidates flat; every test of the counts passes: 5 in both.
    RunFlat(*pl, kDemosaicAHD, w, h, 100);
    im = AhdImagesOf16(pl->AhdWork, w, h);
    for (int y = 2; y < h - 2; ++y)
        for (int x = 2; x < w - 2; ++x) {
            ASSERT_EQ(im.count[0][size_t(y) * w + x], 5);
            ASSERT_EQ(im.count[1][size_t(y) * w + x], 5);
        }
}

// Rows and columns play the same part: the transposed mosaic (RGGB stays RGGB) gives the transposed
// candidates and count maps, horizontal and vertical exchanged, so neither direction is preferred. A
// pixel's choice could otherwise lean to one side whatever the picture; and a green estimate that
// overshoots the two greens it lies between shows as a value outside their range.
TEST(DemosaicInteriorCases, AhdTreatsRowsAndColumnsAlike) {
    PlainDemosaic plain;
    const int n = 23;
    std::mt19937 rng(17);
    std::vector<uint8_t> in(size_t(n) * n), transposed(in.size());
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Smooth shading with stripes of both directions and noise, so that counts vary.
            const int v = 60 + 3 * x + 2 * y + ((x / 3) % 2) * 40 + ((y / 5) % 2) * 30 + int(rng() % 20);
            in[size_t(y) * n + x] = uint8_t(std::min(v, 255));
        }
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) transposed[size_t(x) * n + y] = in[size_t(y) * n + x];
    auto count = [&](std::vector<uint8_t>& frame, int c) {
        auto pl = MakePipeline<PipeLine8>(8, 3, false, false);
        std::vector<uint8_t> out(Stride<uint8_t>(n, 3) * n);
        RunStep(pl.get(), int(BayerIndex(BayerOrderId::RGGB)), kDemosaicAHD, n, n, frame.data(), out.data());
        const auto im = AhdImagesOf8(pl->AhdWork, n, n);
        std::vector<uint16_t> counts(im.count[c], im.count[c] + size_t(n) * n);
        std::vector<uint16_t> green(im.candidate[c] + size_t(n) * n, im.candidate[c] + 2 * size_t(n) * n);
        counts.insert(counts.end(), green.begin(), green.end());
        return counts;
    };
    for (int c = 0; c < 2; ++c) {
        const auto a = count(in, c), b = count(transposed, 1 - c);
        for (int y = 2; y < n - 2; ++y)
            for (int x = 2; x < n - 2; ++x) {
                ASSERT_EQ(a[size_t(y) * n + x], b[size_t(x) * n + y])
                    << "count " << c << " at " << x << "," << y;
                ASSERT_EQ(a[size_t(n) * n + size_t(y) * n + x], b[size_t(n) * n + size_t(x) * n + y])
                    << "green " << c << " at " << x << "," << y;
            }
    }
}

TEST(DemosaicInteriorCases, AhdStrongNegativeColourDifferencesRefineToZero) {
    // Green 200 and red and blue 0 everywhere: every colour difference is about -200, and the
    // refined red and blue must come out at or near 0, never wrapped to a large value.
    const int w = 12, h = 12;
    std::vector<uint8_t> in(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) in[size_t(y) * w + x] = ((x + y) & 1) ? 200 : 0;
    for (bool bgr : {false, true}) {
        auto pl = MakePipeline<PipeLine8>(8, 3, bgr, false);
        std::vector<uint8_t> out(Stride<uint8_t>(w, 3) * h);
        RunStep(pl.get(), 1, kDemosaicAHD, w, h, in.data(), out.data());
        for (int y = 2; y < h - 2; ++y)
            for (int x = 2; x < w - 2; ++x) {
                const uint8_t* p = &out[size_t(y) * Stride<uint8_t>(w, 3) + 3 * x];
                EXPECT_LE(p[0], 20);
                EXPECT_LE(p[2], 20);
            }
    }
}

// The work images of AHD beside the transcription's: candidates with their ring, thresholds and counts.
template <typename P>
void CompareAhdWork(unsigned bits, uint32_t mask) {
    using T = typename P::Sample;
    PlainDemosaic plain;
    const int w = 23, h = 18;
    for (int order = 0; order < 4; ++order) {
        std::mt19937 rng(order + 100);
        std::vector<T> in(size_t(w) * h);
        for (auto& v : in) v = T(rng() & mask);
        auto pl = MakePipeline<P>(bits, 3, order & 1, false);
        std::vector<T> out(Stride<T>(w, 3) * h), want(out.size());
        RunStep(pl.get(), order, kDemosaicAHD, w, h, in.data(), out.data());
        Border<T>(pl->ChannelTable, order, in.data(), want.data(), w, h, bits, 3, false);
        Mosaic m{std::vector<int64_t>(in.begin(), in.end()), w, h, order, int64_t(MaxSample(*pl))};
        const AhdReferenceState st =
            AhdReference(m, Picture<T>{want.data(), w, h, 3, bool(order & 1), false});
        AhdImages<uint16_t> im; // both widths keep 16-bit work images
        if constexpr (sizeof(T) == 1)
            im = AhdImagesOf8(pl->AhdWork, w, h);
        else
            im = AhdImagesOf16(pl->AhdWork, w, h);
        Picture<T> pic{nullptr, w, h, 3, bool(order & 1), false};
        for (int y = 1; y < h - 1; ++y)
            for (int x = 1; x < w - 1; ++x) {
                const size_t i = size_t(y) * w + x;
                for (int c = 0; c < 2; ++c)
                    for (int col = 0; col < 3; ++col)
                        ASSERT_EQ(im.candidate[c][size_t(pic.sample(col)) * w * h + i],
                                  st.cand[c][3 * i + col])
                            << "candidate " << c << " at " << x << "," << y;
                if (x == 1 || y == 1 || x == w - 2 || y == h - 2) continue;
                ASSERT_EQ(im.lumaThreshold[i], st.lumaT[i]) << x << "," << y;
                ASSERT_EQ(im.chromaThreshold[i], st.chromaT[i]) << x << "," << y;
                ASSERT_EQ(im.count[0][i], st.count[0][i]) << x << "," << y;
                ASSERT_EQ(im.count[1][i], st.count[1][i]) << x << "," << y;
            }
    }
}

TEST(DemosaicInteriorCases, AhdWorkImagesMatchTheTranscription) {
    CompareAhdWork<PipeLine8>(8, 0xFF);
    CompareAhdWork<PipeLine16>(16, 0xFFFF);
}

TEST(DemosaicInteriorCases, AhdOutputDoesNotDependOnWhatItsWorkImagesHeld) {
    // The images are kept between frames and only partly computed: two runs over different leftovers
    // must agree.
    const int w = 19, h = 15;
    std::mt19937 rng(3);
    std::vector<uint16_t> in(size_t(w) * h);
    for (auto& v : in) v = uint16_t(rng() & 0xFFF);
    std::vector<uint16_t> first, second;
    for (uint8_t fill : {0x00, 0xFF}) {
        auto pl = MakePipeline<PipeLine16>(12, 3, false, false);
        ASSERT_TRUE(AhdImagesOf16(pl->AhdWork, w, h));
        std::fill(pl->AhdWork.data(), pl->AhdWork.data() + pl->AhdWork.capacity(), fill);
        std::vector<uint16_t> out(Stride<uint16_t>(w, 3) * h);
        RunStep(pl.get(), 2, kDemosaicAHD, w, h, in.data(), out.data());
        (fill ? second : first) = out;
    }
    EXPECT_EQ(first, second);
}

// The chroma threshold of the centre of a 5 x 5 image whose neighbours all lie at the far corner of the
// chroma plane: the root of 2 x top^2 is above the map's range and is held at its top (not wrapped), and
// the 16-bit squares, above 32 bits, are not cut short.
template <typename T, typename F>
void ThresholdAtTheTop(F thresholds) {
    const T top = std::numeric_limits<T>::max();
    std::vector<T> ycc(5 * 5 * 3, 0); // planes Y, Cb, Cr
    for (int i = 0; i < 25; ++i) ycc[i] = T(top / 2), ycc[25 + i] = ycc[50 + i] = top;
    ycc[25 + 12] = ycc[50 + 12] = 0; // the centre
    ycc[11] = 0;                     // a luma step of top / 2 to the left
    std::vector<T> luma(25, 7), chroma(25, 7);
    thresholds(ycc.data(), ycc.data(), luma.data(), chroma.data(), 5, 5);
    EXPECT_EQ(chroma[12], top);
    EXPECT_EQ(luma[12], 0) << "the vertical image has no luma step";
    EXPECT_EQ(chroma[11], 7) << "outside the interior nothing is written";
}

TEST(DemosaicInteriorCases, AhdChromaThresholdHeldAtTheTopOfItsMap) {
    ThresholdAtTheTop<uint8_t>(AhdThresholds8);
    ThresholdAtTheTop<uint16_t>(AhdThresholds16);
}

namespace {

// The vector builds against the plain one (g_demosaicSimdLimit 0) on frames whose widths end at every
// point of an eight-pixel chunk and heights with one, an odd and an even number of interior rows
// (AHD refines rows in pairs), random samples over the whole range and smooth ones.
template <typename P>
void CompareBuilds(unsigned algorithm, unsigned bits) {
    using T = typename P::Sample;
    const uint32_t mask = (1u << bits) - 1;
    const int widths[] = {5, 6, 9, 10, 11, 12, 13, 17, 18, 19, 20, 26, 27, 35, 66, 67};
    uint32_t seed = 5;
    for (int w : widths)
        for (int h : {5, 7, 8})
            for (int order = 0; order < 4; ++order)
                for (int spp : {3, 4})
                    for (bool smooth : {false, true}) {
                        std::mt19937 rng(seed++);
                        std::vector<T> in(size_t(w) * h);
                        for (int y = 0; y < h; ++y)
                            for (int x = 0; x < w; ++x)
                                in[size_t(y) * w + x] = T(
                                    smooth ? (uint32_t((x * 29 + y * 13) % 61) * (mask / 61) + (rng() & 7)) &
                                                 mask
                                           : rng() & mask);
                        auto pl = MakePipeline<P>(bits, spp, order & 1, order & 2);
                        std::vector<T> plain(Stride<T>(w, spp) * h, T(0x5A5A));
                        g_demosaicSimdLimit = 0;
                        RunStep(pl.get(), order, algorithm, w, h, in.data(), plain.data());
                        for (int level : {1, 2}) {
                            g_demosaicSimdLimit = level;
                            std::vector<T> got(plain.size(), T(0x5A5A));
                            RunStep(pl.get(), order, algorithm, w, h, in.data(), got.data());
                            g_demosaicSimdLimit = 3;
                            ASSERT_EQ(got, plain) << "algorithm " << algorithm << " bits " << bits << " " << w
                                                  << "x" << h << " order " << order << " spp " << spp
                                                  << " smooth " << smooth << " level " << level;
                        }
                    }
}

} // namespace

TEST(DemosaicInteriorCases, VectorBuildsMatchThePlainOneAtEveryWidth) {
    for (unsigned algorithm : {kDemosaicVNG, kDemosaicPPG, kDemosaicAHD}) {
        CompareBuilds<PipeLine8>(algorithm, 8);
        CompareBuilds<PipeLine16>(algorithm, 12);
        CompareBuilds<PipeLine16>(algorithm, 16);
    }
}

namespace {

// A natural-like 16-bit RGB picture (smooth shading, sharp coloured edges, fine texture running along
// rows in one patch and along columns in another), mosaicked in order 1 (RGGB), and the PSNR of a
// demosaic of it over the pixels at least 8 from the edges.
struct NaturalScene {
    int w = 192, h = 144;
    std::vector<uint16_t> rgb;
    NaturalScene() : rgb(size_t(w) * h * 3) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double c[3] = {0.5 + 0.3 * std::sin(x / 23.0 + y / 41.0), 0.5 + 0.3 * std::cos(y / 17.0),
                               0.5 + 0.3 * std::sin((x + y) / 31.0)};
                const double dx = x - 0.3 * w, dy = y - 0.5 * h;
                if (dx * dx + dy * dy < 0.06 * h * h) c[0] = 0.85, c[1] = 0.25, c[2] = 0.15;
                if (x + 2 * y < 0.3 * w) c[1] *= 0.3;
                // Texture: stripes three pixels wide, along rows on the upper right, along columns
                // on the lower right.
                const double stripe = 0.25 * (((x > w / 2 && y < h / 2 ? y : x) / 3) % 2 ? 1 : -1);
                if (x > w / 2)
                    for (double& v : c) v = std::min(0.95, std::max(0.05, v + stripe));
                for (int k = 0; k < 3; ++k) rgb[(size_t(y) * w + x) * 3 + k] = uint16_t(c[k] * 65535.0);
            }
    }
    template <typename T>
    std::vector<T> mosaic() const {
        std::vector<T> m(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint16_t v = rgb[(size_t(y) * w + x) * 3 + kCells[1][y & 1][x & 1]];
                m[size_t(y) * w + x] = T(sizeof(T) == 1 ? v >> 8 : v);
            }
        return m;
    }
    template <typename P>
    double psnr(unsigned algorithm) const {
        using T = typename P::Sample;
        const double maxV = sizeof(T) == 1 ? 255 : 65535;
        auto pl = MakePipeline<P>(8 * sizeof(T), 3, false, true);
        std::vector<T> in = mosaic<T>(), out(Stride<T>(w, 3) * h);
        RunStep(pl.get(), 1, algorithm, w, h, in.data(), out.data());
        const Picture<T> pic{out.data(), w, h, 3, false, true};
        double se = 0;
        size_t n = 0;
        for (int y = 8; y < h - 8; ++y)
            for (int x = 8; x < w - 8; ++x)
                for (int c = 0; c < 3; ++c) {
                    const double d =
                        double(pic.get(x, y, c)) - rgb[(size_t(y) * w + x) * 3 + c] * maxV / 65535;
                    se += d * d;
                    ++n;
                }
        return 10 * std::log10(maxV * maxV / (se / double(n)));
    }
};

} // namespace

// AHD copies each pixel from the more homogeneous of its two candidates: on a natural-like picture it
// does better than bilinear interpolation and PPG in every build.
TEST(DemosaicInteriorCases, AhdBeatsBilinearAndPpgOnANaturalScene) {
    const NaturalScene scene;
    for (int level : {0, 1, 2}) {
        const int before = g_demosaicSimdLimit.load();
        g_demosaicSimdLimit = level;
        const double ahd8 = scene.psnr<PipeLine8>(kDemosaicAHD), ahd16 = scene.psnr<PipeLine16>(kDemosaicAHD);
        const double bil8 = scene.psnr<PipeLine8>(kDemosaicBilinear),
                     bil16 = scene.psnr<PipeLine16>(kDemosaicBilinear);
        const double ppg8 = scene.psnr<PipeLine8>(kDemosaicPPG), ppg16 = scene.psnr<PipeLine16>(kDemosaicPPG);
        g_demosaicSimdLimit = before;
        std::printf("level %d: AHD %.2f/%.2f, bilinear %.2f/%.2f, PPG %.2f/%.2f dB\n", level, ahd8, ahd16,
                    bil8, bil16, ppg8, ppg16);
        EXPECT_GT(ahd8, bil8) << "level " << level;
        EXPECT_GT(ahd16, bil16) << "level " << level;
        EXPECT_GT(ahd8, ppg8) << "level " << level;
        EXPECT_GT(ahd16, ppg16) << "level " << level;
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
namespace {

// Whether the upper halves of vector registers 0-15 (AVX's upper 128 bits, AVX-512's upper 256) are in
// use on this thread, as XGETBV with ECX 1 reports them (bits 2 and 6).
bool UpperHalvesInUse() {
    uint32_t lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(1));
    return (lo & ((1u << 2) | (1u << 6))) != 0;
}

// Why this processor cannot show whether the upper halves are in use, or nullptr where it can: it needs
// AVX2, XGETBV with ECX 1, and to report the halves set by a 256-bit instruction and clear after VZEROUPPER.
const char* UpperHalvesUnreported() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__builtin_cpu_supports("avx2")) return "this processor has no AVX2";
    if (!__get_cpuid_count(0xD, 1, &a, &b, &c, &d) || !(a & (1u << 2)))
        return "this processor has no XGETBV with ECX 1";
    uint32_t set = 0, cleared = 0, hi = 0;
    __asm__ volatile("vpcmpeqd %%ymm0, %%ymm0, %%ymm0\n\txgetbv" : "=a"(set), "=d"(hi) : "c"(1) : "xmm0");
    __asm__ volatile("vzeroupper\n\txgetbv" : "=a"(cleared), "=d"(hi) : "c"(1) : "xmm0");
    if (!(set & (1u << 2)) || (cleared & ((1u << 2) | (1u << 6))))
        return "this processor's XGETBV does not follow the upper halves' use";
    return nullptr;
}

// A frame of 64 x 31 samples below 2^bits through the step with algorithm.
template <typename P>
void RunSmallFrame(unsigned algorithm, unsigned bits) {
    using T = typename P::Sample;
    constexpr int w = 64, h = 31;
    std::vector<T> in(size_t(w) * h), out(Stride<T>(w, 3) * h);
    for (size_t i = 0; i < in.size(); ++i) in[i] = T(i * 37 % ((1u << bits) - 3));
    auto pl = MakePipeline<P>(bits, 3, false, false);
    RunStep(pl.get(), 1, algorithm, w, h, in.data(), out.data());
}

} // namespace

// Every demosaic at the AVX2 and AVX-512 builds hands back the vector registers with their upper halves
// clear: left set, every SSE instruction after it (the plain loops, the SSSE3 builds, a caller's) runs
// slowly on processors that track them (the SSSE3 VNG took three times as long after the AVX2 one).
TEST(DemosaicInteriorCases, EveryVectorBuildClearsTheUpperHalvesOnReturn) {
    if (const char* why = UpperHalvesUnreported()) GTEST_SKIP() << why;
    const int before = g_demosaicSimdLimit.load();
    for (int level : {2, 3}) {
        g_demosaicSimdLimit = level;
        if (DemosaicSimdLevel() != level) continue; // a build this processor lacks
        for (unsigned algorithm : {kDemosaicBilinear, kDemosaicVNG, kDemosaicPPG, kDemosaicAHD})
            for (unsigned bits : {8u, 12u}) {
                __asm__ volatile("vzeroupper" ::: "xmm0");
                if (bits == 8)
                    RunSmallFrame<PipeLine8>(algorithm, bits);
                else
                    RunSmallFrame<PipeLine16>(algorithm, bits);
                EXPECT_FALSE(UpperHalvesInUse())
                    << "level " << level << " algorithm " << algorithm << ", " << bits << " bits";
            }
    }
    g_demosaicSimdLimit = before;
}
#endif
