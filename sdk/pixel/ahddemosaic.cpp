// AHD: a horizontal and a vertical candidate image, both in luma and chroma, a count per pixel of the
// neighbours that look alike in each, each output pixel from one candidate chosen by the counts of its
// 3 x 3 neighbourhood, then a median pass on colour differences in place.
//
// The steps are described over the whole interior one after another. Each reads only the rows next to
// the one it computes, so they run here one row apart (row y of step 1, row y - 1 of step 2, ...,
// row y - 6 of step 7): every value a step reads is final by then, the result is the same and the
// rows in work are still in cache.
//
// The one-pixel ring just outside the interior (rows 1 and h - 2, columns 1 and w - 2) of the
// candidates and their luma/chroma images is read by the steps at the interior's edge but not computed
// by them; it is taken from the border pass's output, so that nothing is read that this frame did not
// write.
#include "pixel/demosaic.h"
#include "pixel/demosaicframe.h"
#include "pixel/demosaicinteriors.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

namespace zecam {

namespace {

template <typename T>
AhdImages<T> ImagesOf(AlignedBuffer& work, int width, int height) {
    AhdImages<T> im;
    if (width <= 0 || height <= 0) return im;
    const size_t n = size_t(width) * size_t(height);
    uint8_t* data = work.reserve(16 * n * sizeof(T));
    if (!data) return im;
    T* p = reinterpret_cast<T*>(data);
    im.candidate[0] = p;
    im.candidate[1] = p + 3 * n;
    im.lumaChroma[0] = p + 6 * n;
    im.lumaChroma[1] = p + 9 * n;
    im.lumaThreshold = p + 12 * n;
    im.chromaThreshold = p + 13 * n;
    im.count[0] = p + 14 * n;
    im.count[1] = p + 15 * n;
    return im;
}

#define ZECAM_AHD_INLINE inline __attribute__((always_inline))

template <typename V>
ZECAM_AHD_INLINE void Order(V& a, V& b) {
    const V lo = std::min(a, b), hi = std::max(a, b);
    a = lo;
    b = hi;
}

// The two middle values of eight, d3 + d4 of the sorted list.
ZECAM_AHD_INLINE int32_t MiddlePairOf8(int32_t d[8]) {
    Order(d[0], d[1]), Order(d[2], d[3]), Order(d[4], d[5]), Order(d[6], d[7]);
    Order(d[0], d[2]), Order(d[1], d[3]), Order(d[4], d[6]), Order(d[5], d[7]);
    Order(d[1], d[2]), Order(d[5], d[6]), Order(d[0], d[4]), Order(d[3], d[7]);
    Order(d[1], d[5]), Order(d[2], d[6]);
    Order(d[1], d[4]), Order(d[3], d[6]);
    Order(d[2], d[4]), Order(d[3], d[5]);
    Order(d[3], d[4]);
    return d[3] + d[4];
}

// a1 + a2 of four sorted values.
ZECAM_AHD_INLINE int32_t MiddlePairOf4(int32_t a[4]) {
    Order(a[0], a[1]), Order(a[2], a[3]), Order(a[0], a[2]), Order(a[1], a[3]), Order(a[1], a[2]);
    return a[1] + a[2];
}

template <typename T>
int64_t ChromaDistance(const T* n, const T* here) {
    const int64_t cb = int64_t(n[1]) - here[1], cr = int64_t(n[2]) - here[2];
    return cb * cb + cr * cr;
}

// Step 4 on one interior row. The chroma threshold saturates at the largest value its map holds; the
// squared distances are 64-bit, since with 16-bit samples they pass 32 bits.
template <typename T>
void ThresholdRow(const T* yccH, const T* yccV, T* lumaMap, T* chromaMap, int width, int y) {
    constexpr int64_t kMapMax = std::numeric_limits<T>::max();
    const size_t w = size_t(width);
    for (int x = 2; x < width - 2; ++x) {
        const size_t i = size_t(y) * w + size_t(x);
        const T* hh = yccH + 3 * i;
        const T* hl = hh - 3;
        const T* hr = hh + 3;
        const T* vh = yccV + 3 * i;
        const T* vu = vh - 3 * w;
        const T* vd = vh + 3 * w;
        const int32_t lv = std::max(std::abs(int32_t(vh[0]) - vu[0]), std::abs(int32_t(vh[0]) - vd[0]));
        const int32_t lh = std::max(std::abs(int32_t(hh[0]) - hr[0]), std::abs(int32_t(hh[0]) - hl[0]));
        lumaMap[i] = T(std::min(lv, lh));
        const int64_t d = std::min(std::max(ChromaDistance(hl, hh), ChromaDistance(hr, hh)),
                                   std::max(ChromaDistance(vu, vh), ChromaDistance(vd, vh)));
        // Exact: below 2^53 the rounded root never reaches the next integer.
        const int64_t root = int64_t(std::sqrt(double(d)));
        chromaMap[i] = T(std::min(root, kMapMax));
    }
}

template <typename T>
class Ahd {
public:
    Ahd(const DemosaicFrame<T>& f, const AhdImages<T>& im, bool colorBgr)
        : f_(f), im_(im), w_(size_t(f.w)), blue_(colorBgr ? 0 : 2), red_(colorBgr ? 2 : 0), k_(f.maxV / 255) {
    }

    void run() {
        ring();
        const int h = f_.h;
        for (int line = 2; line < h - 2 + 6; ++line) {
            if (inside(line)) greens(line);
            if (inside(line - 1)) colours(line - 1);
            if (inside(line - 2)) lumaChroma(line - 2);
            if (inside(line - 3)) thresholds(line - 3);
            if (inside(line - 4)) counts(line - 4);
            if (inside(line - 5)) choose(line - 5);
            if (inside(line - 6)) refine(line - 6);
        }
    }

private:
    bool inside(int y) const { return y >= 2 && y < f_.h - 2; }
    T* cand(int c, int x, int y) const { return im_.candidate[c] + (size_t(y) * w_ + size_t(x)) * 3; }
    T* yuv(int c, int x, int y) const { return im_.lumaChroma[c] + (size_t(y) * w_ + size_t(x)) * 3; }
    size_t at(int x, int y) const { return size_t(y) * w_ + size_t(x); }
    int32_t s(int x, int y) const { return f_.in[at(x, y)]; }
    T* out(int x, int y) const { return f_.outRow(y) + size_t(x) * f_.spp; }

    T toSample(double v) const {
        if (v > double(f_.maxV)) return T(f_.maxV);
        if (v < 0) return 0;
        return T(v);
    }

    void convert(const T* c, T* o) const {
        const double b = c[blue_], g = c[1], r = c[red_];
        o[0] =
            toSample(0.09790588235294118 * b + 0.5041294117647058 * g + 0.2567882352941176 * r + 16.0 * k_);
        o[1] =
            toSample(0.4392156862745098 * b - 0.2909921568627451 * g - 0.1482235294117647 * r + 128.0 * k_);
        o[2] = toSample(-0.07142745098039215 * b - 0.36778823529411764 * g + 0.4392156862745098 * r +
                        128.0 * k_);
    }

    void ringPixel(int x, int y) const {
        const T* o = out(x, y);
        for (int c = 0; c < 2; ++c) {
            T* p = cand(c, x, y);
            p[0] = o[0];
            p[1] = o[1];
            p[2] = o[2];
            convert(p, yuv(c, x, y));
        }
    }

    // The ring from the border pass; the count maps' rows and columns outside the interior at 0.
    void ring() const {
        const int w = f_.w, h = f_.h;
        for (int x = 1; x <= w - 2; ++x) {
            ringPixel(x, 1);
            ringPixel(x, h - 2);
        }
        for (int y = 2; y <= h - 3; ++y) {
            ringPixel(1, y);
            ringPixel(w - 2, y);
        }
        for (int c = 0; c < 2; ++c) {
            T* m = im_.count[c];
            for (int y : {0, 1, h - 2, h - 1}) std::memset(m + at(0, y), 0, w_ * sizeof(T));
            for (int y = 2; y < h - 2; ++y)
                for (int x : {0, 1, w - 2, w - 1}) m[at(x, y)] = 0;
        }
    }

    // Step 1: green of both candidates, each term divided on its own.
    void greens(int y) const {
        const T* r = f_.inRow(y);
        for (int x = 2; x < f_.w - 2; ++x) {
            T* hc = cand(0, x, y);
            T* vc = cand(1, x, y);
            const int32_t c = r[x];
            if (f_.colour(x, y) == 1) {
                hc[1] = vc[1] = T(c);
                continue;
            }
            hc[1] = f_.clamp(r[x - 1] / 2 + c / 2 + r[x + 1] / 2 - r[x - 2] / 4 - r[x + 2] / 4);
            vc[1] = f_.clamp(s(x, y - 1) / 2 + c / 2 + s(x, y + 1) / 2 - s(x, y - 2) / 4 - s(x, y + 2) / 4);
        }
    }

    // Step 2: red and blue of both candidates from their own greens.
    void colours(int y) const {
        const T* in = f_.inRow(y);
        const T* inUp = in - w_;
        const T* inDown = in + w_;
        for (int c = 0; c < 2; ++c) {
            T* row = cand(c, 0, y);
            const T* up = row - 3 * w_;
            const T* down = row + 3 * w_;
            for (int x = 2; x < f_.w - 2; ++x) {
                const unsigned col = f_.colour(x, y);
                const size_t i = size_t(x);
                T* p = row + 3 * i;
                const int32_t g = p[1];
                if (col != 1) {
                    const int32_t ul = int32_t(inUp[i - 1]) - up[3 * i - 2];
                    const int32_t ur = int32_t(inUp[i + 1]) - up[3 * i + 4];
                    const int32_t dl = int32_t(inDown[i - 1]) - down[3 * i - 2];
                    const int32_t dr = int32_t(inDown[i + 1]) - down[3 * i + 4];
                    p[col] = in[i];
                    p[2 - col] = f_.clamp(g + ul / 4 + ur / 4 + dl / 4 + dr / 4);
                } else {
                    const unsigned across = f_.colour(x - 1, y);
                    const int32_t l = int32_t(in[i - 1]) - p[-2];
                    const int32_t r = int32_t(in[i + 1]) - p[4];
                    const int32_t u = int32_t(inUp[i]) - up[3 * i + 1];
                    const int32_t d = int32_t(inDown[i]) - down[3 * i + 1];
                    p[across] = f_.clamp(g + l / 2 + r / 2);
                    p[2 - across] = f_.clamp(g + u / 2 + d / 2);
                }
            }
        }
    }

    // Step 3.
    void lumaChroma(int y) const {
        for (int x = 2; x < f_.w - 2; ++x)
            for (int c = 0; c < 2; ++c) convert(cand(c, x, y), yuv(c, x, y));
    }

    // Step 4.
    void thresholds(int y) const {
        ThresholdRow(im_.lumaChroma[0], im_.lumaChroma[1], im_.lumaThreshold, im_.chromaThreshold, f_.w, y);
    }

    // Step 5: the passes down, right, itself, left, up; the pass for the pixel itself adds 1 to the
    // horizontal count and then the horizontal count so far to the vertical one.
    void counts(int y) const {
        using W = std::conditional_t<sizeof(T) == 1, int32_t, int64_t>;
        const size_t line = 3 * w_;
        for (int x = 2; x < f_.w - 2; ++x) {
            const int32_t lt = im_.lumaThreshold[at(x, y)];
            const W ct = im_.chromaThreshold[at(x, y)];
            const W ct2 = ct * ct;
            int32_t n[2][4]; // per candidate: down, right, left, up
            for (int c = 0; c < 2; ++c) {
                const T* here = yuv(c, x, y);
                auto alike = [&](const T* nb) {
                    const W cb = W(nb[1]) - here[1], cr = W(nb[2]) - here[2];
                    return int32_t(std::abs(int32_t(nb[0]) - here[0]) <= lt) &
                           int32_t(cb * cb + cr * cr <= ct2);
                };
                n[c][0] = alike(here + line);
                n[c][1] = alike(here + 3);
                n[c][2] = alike(here - 3);
                n[c][3] = alike(here - line);
            }
            const int32_t hSelf = n[0][0] + n[0][1] + 1;
            im_.count[0][at(x, y)] = T(hSelf + n[0][2] + n[0][3]);
            im_.count[1][at(x, y)] = T(n[1][0] + n[1][1] + hSelf + n[1][2] + n[1][3]);
        }
    }

    int32_t sum3x3(const T* m, int x, int y) const {
        int32_t sum = 0;
        for (int dy = -1; dy <= 1; ++dy) {
            const T* r = m + at(x, y + dy);
            sum += int32_t(r[-1]) + r[0] + r[1];
        }
        return sum;
    }

    // Step 6: the candidate with the smaller sum of counts, the vertical one on equal sums.
    void choose(int y) const {
        for (int x = 2; x < f_.w - 2; ++x) {
            const int32_t sh = sum3x3(im_.count[0], x, y), sv = sum3x3(im_.count[1], x, y);
            const T* from = cand(sv > sh ? 0 : 1, x, y);
            T* o = out(x, y);
            o[0] = from[0];
            o[1] = from[1];
            o[2] = from[2];
        }
    }

    // Step 7, in place in raster order.
    void refine(int y) const {
        const size_t s = f_.spp;
        const T* up = f_.outRow(y - 1);
        const T* down = f_.outRow(y + 1);
        T* row = f_.outRow(y);
        for (int x = 2; x < f_.w - 2; ++x) {
            const size_t i = size_t(x) * s;
            const T* ul = up + i - s;
            const T* u = up + i;
            const T* ur = up + i + s;
            const T* l = row + i - s;
            const T* r = row + i + s;
            const T* dl = down + i - s;
            const T* d = down + i;
            const T* dr = down + i + s;
            T* p = row + i;
            const int32_t g = p[1];
            auto diffs = [&](int k, int32_t out[8]) {
                out[0] = int32_t(ul[k]) - ul[1], out[1] = int32_t(u[k]) - u[1],
                out[2] = int32_t(ur[k]) - ur[1];
                out[3] = int32_t(l[k]) - l[1], out[4] = int32_t(r[k]) - r[1], out[5] = int32_t(dl[k]) - dl[1];
                out[6] = int32_t(d[k]) - d[1], out[7] = int32_t(dr[k]) - dr[1];
            };
            int32_t v[8];
            diffs(2, v);
            p[2] = f_.clamp(MiddlePairOf8(v) / 2 + g);
            diffs(0, v);
            p[0] = f_.clamp(MiddlePairOf8(v) / 2 + g);
            int32_t a[4] = {int32_t(u[1]) - u[2], int32_t(l[1]) - l[2], int32_t(r[1]) - r[2],
                            int32_t(d[1]) - d[2]};
            int32_t b[4] = {int32_t(u[1]) - u[0], int32_t(l[1]) - l[0], int32_t(r[1]) - r[0],
                            int32_t(d[1]) - d[0]};
            const int32_t ma = MiddlePairOf4(a) / 2, mb = MiddlePairOf4(b) / 2;
            p[1] = f_.clamp((int32_t(p[0]) + p[2] + ma + mb) / 2);
        }
    }

    const DemosaicFrame<T>& f_;
    const AhdImages<T>& im_;
    size_t w_;
    int blue_, red_;
    int32_t k_;
};

template <typename T>
bool RunAhd(const DemosaicFrame<T>& f, AlignedBuffer& work, bool colorBgr) {
    if (!f.hasInterior()) return true;
    const AhdImages<T> im = ImagesOf<T>(work, f.w, f.h);
    if (!im) return false;
    Ahd<T>(f, im, colorBgr).run();
    return true;
}

} // namespace

void AhdThresholds8(const uint8_t* yccH, const uint8_t* yccV, uint8_t* lumaMap, uint8_t* chromaMap, int width,
                    int height) {
    for (int y = 2; y < height - 2; ++y) ThresholdRow(yccH, yccV, lumaMap, chromaMap, width, y);
}

void AhdThresholds16(const uint16_t* yccH, const uint16_t* yccV, uint16_t* lumaMap, uint16_t* chromaMap,
                     int width, int height) {
    for (int y = 2; y < height - 2; ++y) ThresholdRow(yccH, yccV, lumaMap, chromaMap, width, y);
}

AhdImages<uint8_t> AhdImagesOf8(AlignedBuffer& work, int width, int height) {
    return ImagesOf<uint8_t>(work, width, height);
}

AhdImages<uint16_t> AhdImagesOf16(AlignedBuffer& work, int width, int height) {
    return ImagesOf<uint16_t>(work, width, height);
}

void AhdInterior8(unsigned bayerIndex, const uint8_t channelTable[16], const uint8_t* input, uint8_t* output,
                  int width, int height, unsigned bits, unsigned samplesPerPixel, bool upsizeDown,
                  bool colorBgr, AlignedBuffer& work) {
    if (bayerIndex > 3) return;
    const DemosaicFrame<uint8_t> f(bayerIndex, channelTable, input, output, width, height, bits,
                                   samplesPerPixel, upsizeDown);
    if (!RunAhd(f, work, colorBgr))
        BilinearInterior8(bayerIndex, channelTable, input, output, width, height, samplesPerPixel,
                          upsizeDown);
}

void AhdInterior16(unsigned bayerIndex, const uint8_t channelTable[16], const uint16_t* input,
                   uint16_t* output, int width, int height, unsigned bits, unsigned samplesPerPixel,
                   bool upsizeDown, bool colorBgr, AlignedBuffer& work) {
    if (bayerIndex > 3) return;
    const DemosaicFrame<uint16_t> f(bayerIndex, channelTable, input, output, width, height, bits,
                                    samplesPerPixel, upsizeDown);
    if (!RunAhd(f, work, colorBgr))
        BilinearInterior16(bayerIndex, channelTable, input, output, width, height, samplesPerPixel,
                           upsizeDown);
}

} // namespace zecam
