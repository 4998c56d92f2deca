// AHD: a horizontal and a vertical candidate image, both in luma and chroma, a count per pixel of the
// neighbours that look alike in each, each output pixel from one candidate chosen by the counts of its
// 3 x 3 neighbourhood, then a median pass on colour differences in place.
//
// The steps are described over the whole interior one after another. Each reads only the rows next to
// the one it computes, so they run here a few rows apart (row y of step 1, row y - 1 of steps 2 and 3,
// row y - 2 of steps 4 and 5, row y - 3 of step 6, row y - 4 of step 7): every value a step reads is
// final by then and the result is the same. The plain
// build keeps whole-frame work images; the vector build keeps only the rows still to be read, each
// image a ring of a few rows (row y in slot y mod n), so that its work stays in the processor's cache
// instead of streaming sixteen frame-sized planes through memory.
//
// Both sample widths work in 16 bits: an 8-bit frame's samples enter the steps as value x 256 (its
// input rows widened into a ring as the steps reach them, the border pass's pixels likewise) and each
// refined sample is rounded back to 8 bits on its way out. In 8-bit work images the truncated divisions,
// the coarse luma and chroma steps that the homogeneity tests compare and the medians of step 7 would
// cost the 8-bit result about a decibel against the 16-bit one on photographs.
//
// Step 7 keeps each pixel's own measured sample (green at a green site, the site's colour elsewhere)
// and refines only the two values the steps before it estimated: a median of the neighbours' colour
// differences is a better guess than an interpolation, but not than what the sensor measured there.
//
// The one-pixel ring just outside the interior (rows 1 and h - 2, columns 1 and w - 2) of the
// candidates and their luma/chroma images is read by the steps at the interior's edge but not computed
// by them; it is taken from the border pass's output, so that nothing is read that this frame did not
// write.
#include "pixel/demosaic.h"
#include "pixel/demosaicframe.h"
#include "pixel/demosaicinteriors.h"
#include "pixel/demosaicmasks.h"
#include "pixel/demosaicvector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

namespace zecam {

namespace {

// Rows of a group of planes: row y of plane k at base + k x plane + (y mod rows) x width. With rows equal
// to the frame height, whole-frame planes; with a few rows, a ring that keeps the last rows written.
template <typename T>
struct Rows {
    T* base = nullptr;
    size_t plane = 0, width = 0;
    int rows = 1;
    T* operator()(int y, int k = 0) const { return base + size_t(k) * plane + size_t(y % rows) * width; }
};

// Where the steps keep their work: the two candidates and their luma/chroma images (three planes each),
// the threshold maps, the count maps, and (vector build) the chosen rows and order statistics of the
// median refinement.
// input (8-bit frames): the last input rows at work precision (see kInputRows);
// wide (the plain build of an 8-bit frame): the output image at work precision, row y at y x stride.
template <typename T>
struct AhdWork {
    Rows<T> cand[2], ycc[2], luma, chroma, count[2];
    bool wholeFrame = false;
    T* refineRows = nullptr;
    int32_t* order = nullptr;
    // (vector build) a row of squared chroma distances that step 4 keeps for the next row.
    double* squares = nullptr;
    T* input = nullptr;
    T* wide = nullptr;
    explicit operator bool() const { return cand[0].base != nullptr; }
};

// The work samples of both sample widths.
using AhdSample = uint16_t;
// The widened input rows of an 8-bit frame: row y in slot y mod kInputPeriod + 2 of kInputRows slots, and
// also in the slot 8 below or above that where there is one, so that the rows y - 2 .. y + 2 that step 1
// reads along a column always lie one after another from the slot of y (as a frame's rows do).
constexpr int kInputPeriod = 8, kInputRows = kInputPeriod + 4;

// Bytes after the sample planes and order statistics that a frame of sample type T needs (8-bit frames:
// the widened input rows, and in the plain build the output image at work precision; 16-bit: none).
template <typename T>
size_t WideBytes(int width, int height, size_t outStride, bool wholeFrame) {
    if (sizeof(T) == sizeof(AhdSample)) return 0;
    const size_t rows = size_t(kInputRows) * size_t(width) + (wholeFrame ? outStride * size_t(height) : 0);
    return (rows * sizeof(AhdSample) + 63) / 64 * 64;
}

// extraBytes: further bytes after the order statistics (64-byte aligned), at extra.
template <typename T>
AhdImages<T> ImagesOf(AlignedBuffer& work, int width, int height, size_t extraBytes = 0,
                      T** extra = nullptr) {
    AhdImages<T> im;
    if (width <= 0 || height <= 0) return im;
    const size_t w = size_t(width);
    const size_t n = w * size_t(height);
    // Sixteen planes and twelve refinement rows of samples, then (64-byte aligned) twice twelve rows
    // of order statistics.
    const size_t sampleBytes = ((16 * n + 12 * w) * sizeof(T) + 63) / 64 * 64;
    const size_t orderBytes = (24 * w * sizeof(int32_t) + 63) / 64 * 64;
    uint8_t* data = work.reserve(sampleBytes + orderBytes + extraBytes);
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
    im.rows = p + 16 * n;
    im.order = reinterpret_cast<int32_t*>(data + sampleBytes);
    if (extra) *extra = reinterpret_cast<T*>(data + sampleBytes + orderBytes);
    return im;
}

// The whole-frame images as rows.
template <typename T>
AhdWork<T> WholeFrame(const AhdImages<T>& im, int width, int height, T* extra) {
    AhdWork<T> wk;
    if (!im) return wk;
    if (extra) {
        wk.input = extra;
        wk.wide = extra + size_t(kInputRows) * size_t(width);
    }
    const size_t w = size_t(width), n = w * size_t(height);
    auto rows = [&](T* base) { return Rows<T>{base, n, w, height}; };
    for (int c = 0; c < 2; ++c) {
        wk.cand[c] = rows(im.candidate[c]);
        wk.ycc[c] = rows(im.lumaChroma[c]);
        wk.count[c] = rows(im.count[c]);
    }
    wk.luma = rows(im.lumaThreshold);
    wk.chroma = rows(im.chromaThreshold);
    wk.wholeFrame = true;
    wk.refineRows = im.rows;
    wk.order = im.order;
    return wk;
}

// The rings of rows the steps need as they run (rows from the step writing a row to the last step
// reading it, plus one): candidates 4 (step 1 writes row y, step 6 reads it three lines later),
// luma/chroma 3, thresholds 1, counts 3; then twelve refinement rows and twenty-four rows of order
// statistics as in the whole-frame layout. About 62 rows of samples in all, where the whole-frame
// images take sixteen times the frame.
// wideInput: room for the widened input rows of an 8-bit frame after the order statistics.
template <typename T>
AhdWork<T> RingsOf(AlignedBuffer& work, int width, bool wideInput) {
    constexpr int kCand = 4, kYcc = 3, kThreshold = 1, kCount = 3;
    AhdWork<T> wk;
    if (width <= 0) return wk;
    const size_t w = size_t(width);
    const size_t sampleRows = 2 * 3 * kCand + 2 * 3 * kYcc + 2 * kThreshold + 2 * kCount + 12;
    const size_t sampleBytes = (sampleRows * w * sizeof(T) + 63) / 64 * 64;
    const size_t orderBytes = (24 * w * sizeof(int32_t) + 63) / 64 * 64;
    const size_t inputBytes = wideInput ? (kInputRows * w * sizeof(T) + 63) / 64 * 64 : 0;
    uint8_t* data = work.reserve(sampleBytes + orderBytes + inputBytes + w * sizeof(double));
    if (!data) return wk;
    T* p = reinterpret_cast<T*>(data);
    auto take = [&](int planes, int rows) {
        const Rows<T> r{p, size_t(rows) * w, w, rows};
        p += size_t(planes) * size_t(rows) * w;
        return r;
    };
    for (int c = 0; c < 2; ++c) wk.cand[c] = take(3, kCand);
    for (int c = 0; c < 2; ++c) wk.ycc[c] = take(3, kYcc);
    wk.luma = take(1, kThreshold);
    wk.chroma = take(1, kThreshold);
    for (int c = 0; c < 2; ++c) wk.count[c] = take(1, kCount);
    wk.refineRows = p;
    wk.order = reinterpret_cast<int32_t*>(data + sampleBytes);
    if (wideInput) wk.input = reinterpret_cast<T*>(data + sampleBytes + orderBytes);
    wk.squares = reinterpret_cast<double*>(data + sampleBytes + orderBytes + inputBytes);
    return wk;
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

// The rows step 4 reads for row y: the horizontal image's three planes in row y (h), the vertical
// image's in the rows above (v[0]), here (v[1]) and below (v[2]). hc and vc give plane k of row y as
// (y, k), on whole-frame images or rings.
template <typename T>
struct ThresholdRows {
    const T* const h[3];
    const T* const v[3][3];
    template <typename R>
    ThresholdRows(const R& hc, const R& vc, int y)
        : h{hc(y, 0), hc(y, 1), hc(y, 2)}, v{{vc(y - 1, 0), vc(y - 1, 1), vc(y - 1, 2)},
                                             {vc(y, 0), vc(y, 1), vc(y, 2)},
                                             {vc(y + 1, 0), vc(y + 1, 1), vc(y + 1, 2)}} {}
};

// Step 4 on pixels x0 .. x1 - 1 of one row: h holds the horizontal image's Y, Cb and Cr rows, v[r][k]
// the vertical image's plane k in the row above (r 0), this row (1) and the row below (2). The chroma
// threshold saturates at the largest value its map holds; the squared distances are 64-bit, since with
// 16-bit samples they pass 32 bits.
template <typename T>
void ThresholdRow(const T* const h[3], const T* const v[3][3], T* lumaRow, T* chromaRow, int x0, int x1) {
    constexpr int64_t kMapMax = std::numeric_limits<T>::max();
    auto distance = [](const T* const a[3], int xa, const T* const b[3], int xb) {
        const int64_t cb = int64_t(a[1][xa]) - b[1][xb], cr = int64_t(a[2][xa]) - b[2][xb];
        return cb * cb + cr * cr;
    };
    for (int x = x0; x < x1; ++x) {
        const int32_t yv = v[1][0][x], yh = h[0][x];
        const int32_t lv = std::max(std::abs(yv - v[0][0][x]), std::abs(yv - v[2][0][x]));
        const int32_t lh = std::max(std::abs(yh - h[0][x + 1]), std::abs(yh - h[0][x - 1]));
        lumaRow[x] = T(std::min(lv, lh));
        const int64_t d = std::min(std::max(distance(h, x - 1, h, x), distance(h, x + 1, h, x)),
                                   std::max(distance(v[0], x, v[1], x), distance(v[2], x, v[1], x)));
        // Exact: below 2^53 the rounded root never reaches the next integer.
        const int64_t root = int64_t(std::sqrt(double(d)));
        chromaRow[x] = T(std::min(root, kMapMax));
    }
}

// Step 3's conversion of blue, green and red to Y, Cb and Cr (k16, k128: the offsets 16 and 128 scaled
// to the samples' range), in doubles or in vectors of doubles; each result still to be limited to the
// samples' range.
template <typename D>
ZECAM_AHD_INLINE void ToYcc(D b, D g, D r, D k16, D k128, D ycc[3]) {
    ycc[0] = 0.09790588235294118 * b + 0.5041294117647058 * g + 0.2567882352941176 * r + k16;
    ycc[1] = 0.4392156862745098 * b - 0.2909921568627451 * g - 0.1482235294117647 * r + k128;
    ycc[2] = -0.07142745098039215 * b - 0.36778823529411764 * g + 0.4392156862745098 * r + k128;
}

// v limited to the range of the two greens a and b it lies between.
inline int32_t Between(int32_t v, int32_t a, int32_t b) {
    return std::min(std::max(v, std::min(a, b)), std::max(a, b));
}

// Step 1's green at the red or blue site p along one direction (step 1 along a row, the row's width
// along a column): the two greens beside it corrected by the second difference of the site's own colour,
// each term divided on its own, limited to the range of the two greens.
template <typename T>
ZECAM_AHD_INLINE int32_t GreenAlong(const T* p, ptrdiff_t step) {
    return Between(p[-step] / 2 + p[0] / 2 + p[step] / 2 - p[-2 * step] / 4 - p[2 * step] / 4, p[-step],
                   p[step]);
}

// The steps one row behind each other. This is the plain build; the vector build below runs the same
// steps on eight pixels at a time and this one for the ends of the rows.
template <typename T>
class Ahd {
public:
    using W = AhdSample;
    // Bits an input or output sample moves by between the frame and the work samples.
    static constexpr int kShift = 8 * int(sizeof(W) - sizeof(T));

    Ahd(const DemosaicFrame<T>& f, const AhdWork<W>& wk, bool colorBgr)
        : f_(f), wk_(wk), w_(size_t(f.w)), blue_(colorBgr ? 0 : 2), red_(colorBgr ? 2 : 0),
          top_(f.maxV << kShift), k_(top_ / 255) {}

    // The plain build of an 8-bit frame works on the output image at work precision (wk_.wide): the
    // border pass's pixels widened into it first, the interior rounded back at the end.
    void run() {
        if constexpr (kShift > 0) {
            for (int y = 0; y < f_.h; ++y)
                for (int x = 0; x < f_.w; ++x)
                    for (int k = 0; k < 3; ++k) wout(x, y)[k] = W(out(x, y)[k] << kShift);
        }
        start();
        const int h = f_.h;
        for (int line = 2; line < h + 2; ++line) {
            Ahead(*this, line);
            if (inside(line - 3)) choose(line - 3, 2, f_.w - 2);
            if (inside(line - 4)) refine(line - 4);
        }
        if constexpr (kShift > 0) {
            for (int y = 2; y < h - 2; ++y)
                for (int x = 2; x < f_.w - 2; ++x)
                    for (int k = 0; k < 3; ++k) out(x, y)[k] = narrow(wout(x, y)[k]);
        }
    }

    // Steps 1 to 5 of one line of work: step 1 on row line; steps 2 and 3 on row line - 1, whose
    // greens above and below are then known; steps 4 and 5 on row line - 2, whose luma/chroma
    // neighbours are then known; the ring around the interior filled as the rows that read it come up
    // (a ring of rows keeps nothing from earlier). Step 6 can then take row line - 3.
    template <typename S>
    static ZECAM_AHD_INLINE void Ahead(const S& s, int line) {
        const Ahd& base = s; // the ring and the checks are the same in both builds
        const int h = base.f_.h;
        base.widen(line + 2);
        if (base.inside(line)) {
            base.candEnds(line);
            s.greens(line);
        } else if (line == h - 2) {
            base.candRow(line);
        }
        if (base.inside(line - 1)) {
            s.colours(line - 1);
            s.lumaChroma(line - 1);
            base.yccEnds(line - 1);
        } else if (line - 1 == h - 2) {
            base.yccRow(line - 1);
        }
        if (base.inside(line - 2)) {
            s.thresholds(line - 2);
            s.counts(line - 2);
            base.countEnds(line - 2);
        } else if (line - 2 == h - 2) {
            base.countRowClear(h - 2);
            if (base.wk_.wholeFrame) base.countRowClear(h - 1);
        }
    }

    void greens(int y) const { greens(y, 2, f_.w - 2); }
    void colours(int y) const { colours(y, 2, f_.w - 2); }
    void lumaChroma(int y) const { lumaChroma(y, 2, f_.w - 2); }
    void thresholds(int y) const { thresholds(y, 2, f_.w - 2); }
    void counts(int y) const { counts(y, 2, f_.w - 2); }

    bool inside(int y) const { return y >= 2 && y < f_.h - 2; }

    // The ring around the interior from the border pass: row 1 before anything, columns 1 and w - 2 of
    // each row with its step, row h - 2 in place of its step. The count maps are 0 outside the
    // interior (the whole-frame maps everywhere outside it).
    void start() const {
        for (int y = 0; y < 4; ++y) widen(y);
        candRow(1);
        yccRow(1);
        if (wk_.wholeFrame) countRowClear(0);
        countRowClear(1);
    }
    void candAt(int x, int y) const {
        for (int k = 0; k < 3; ++k) {
            const W v = outSample(x, y, k);
            for (int c = 0; c < 2; ++c) wk_.cand[c](y, k)[x] = v;
        }
    }
    void candEnds(int y) const {
        candAt(1, y);
        candAt(f_.w - 2, y);
    }
    void candRow(int y) const {
        for (int x = 1; x <= f_.w - 2; ++x) candAt(x, y);
    }
    void yccEnds(int y) const {
        for (int c = 0; c < 2; ++c) {
            convert(c, y, 1, 2);
            convert(c, y, f_.w - 2, f_.w - 1);
        }
    }
    void yccRow(int y) const {
        for (int c = 0; c < 2; ++c) convert(c, y, 1, f_.w - 1);
    }
    void countEnds(int y) const {
        for (int c = 0; c < 2; ++c) {
            W* m = wk_.count[c](y);
            m[0] = m[1] = m[f_.w - 2] = m[f_.w - 1] = 0;
        }
    }
    void countRowClear(int y) const {
        for (int c = 0; c < 2; ++c) std::memset(wk_.count[c](y), 0, w_ * sizeof(W));
    }

protected:
    T* out(int x, int y) const { return f_.outRow(y) + size_t(x) * f_.spp; }
    // The plain build's output at work precision: the output itself for 16-bit frames.
    W* wrow(int y) const {
        if constexpr (kShift > 0)
            return wk_.wide + size_t(y) * f_.stride;
        else
            return f_.outRow(y);
    }
    W* wout(int x, int y) const { return wrow(y) + size_t(x) * f_.spp; }
    // Sample k of output pixel (x, y) at work precision, in either build.
    W outSample(int x, int y, int k) const {
        if (kShift > 0 && wk_.wide) return wout(x, y)[k];
        return W(out(x, y)[k] << kShift);
    }
    // A work sample rounded to the frame's samples.
    static T narrow(int32_t v) {
        if constexpr (kShift > 0)
            return T((v + (1 << (kShift - 1))) >> kShift);
        else
            return T(v);
    }
    template <typename V>
    W clamp(V v) const {
        return W(v < 0 ? 0 : v > V(top_) ? top_ : v);
    }
    // Input row y at work precision: the frame's own row for 16-bit frames, else its widened copy.
    const W* inRow(int y) const {
        if constexpr (kShift > 0)
            return wk_.input + size_t(y % kInputPeriod + 2) * w_;
        else
            return f_.inRow(y);
    }
    // Input row y widened into its slot, when the frame has it (8-bit frames).
    void widen(int y) const {
        if constexpr (kShift > 0) {
            if (y < 0 || y >= f_.h) return;
            const T* from = f_.inRow(y);
            const int slot = y % kInputPeriod + 2;
            W* to = wk_.input + size_t(slot) * w_;
            for (size_t x = 0; x < w_; ++x) to[x] = W(from[x] << kShift);
            for (int copy : {slot - kInputPeriod, slot + kInputPeriod})
                if (copy >= 0 && copy < kInputRows)
                    std::memcpy(wk_.input + size_t(copy) * w_, to, w_ * sizeof(W));
        }
    }

    W toSample(double v) const {
        if (v > double(top_)) return W(top_);
        if (v < 0) return 0;
        return W(v);
    }

    // Step 3 on pixels x0 .. x1 - 1 of row y of candidate c.
    void convert(int c, int y, int x0, int x1) const {
        const Rows<W>&cand = wk_.cand[c], &ycc = wk_.ycc[c];
        const W* B = cand(y, blue_);
        const W* G = cand(y, 1);
        const W* R = cand(y, red_);
        W* Y = ycc(y, 0);
        W* Cb = ycc(y, 1);
        W* Cr = ycc(y, 2);
        for (int x = x0; x < x1; ++x) {
            double o[3];
            ToYcc<double>(B[x], G[x], R[x], 16.0 * k_, 128.0 * k_, o);
            Y[x] = toSample(o[0]);
            Cb[x] = toSample(o[1]);
            Cr[x] = toSample(o[2]);
        }
    }

    // Step 1 on pixels x0 .. x1 - 1 of row y: green of both candidates (the limit to the two greens
    // keeps the correction by the second differences from overshooting at edges into colour fringes).
    void greens(int y, int x0, int x1) const {
        const W* r = inRow(y);
        const ptrdiff_t w = f_.w;
        W* hg = wk_.cand[0](y, 1);
        W* vg = wk_.cand[1](y, 1);
        for (int x = x0; x < x1; ++x) {
            if (f_.colour(x, y) == 1) {
                hg[x] = vg[x] = r[x];
                continue;
            }
            hg[x] = this->clamp(GreenAlong(r + x, 1));
            vg[x] = this->clamp(GreenAlong(r + x, w));
        }
    }

    // Step 2: red and blue of both candidates from their own greens.
    void colours(int y, int x0, int x1) const {
        const W* in = this->inRow(y);
        const W* inUp = this->inRow(y - 1);
        const W* inDown = this->inRow(y + 1);
        for (int c = 0; c < 2; ++c) {
            const Rows<W>& cand = wk_.cand[c];
            W* plane[3] = {cand(y, 0), cand(y, 1), cand(y, 2)};
            const W* g = plane[1];
            const W* gUp = cand(y - 1, 1);
            const W* gDown = cand(y + 1, 1);
            auto diff = [](const W* s, const W* gr, int x) { return int32_t(s[x]) - gr[x]; };
            for (int x = x0; x < x1; ++x) {
                const unsigned col = f_.colour(x, y);
                const int32_t gh = g[x];
                if (col != 1) {
                    plane[col][x] = in[x];
                    plane[2 - col][x] =
                        this->clamp(gh + diff(inUp, gUp, x - 1) / 4 + diff(inUp, gUp, x + 1) / 4 +
                                    diff(inDown, gDown, x - 1) / 4 + diff(inDown, gDown, x + 1) / 4);
                } else {
                    const unsigned across = f_.colour(x - 1, y);
                    plane[across][x] = this->clamp(gh + diff(in, g, x - 1) / 2 + diff(in, g, x + 1) / 2);
                    plane[2 - across][x] =
                        this->clamp(gh + diff(inUp, gUp, x) / 2 + diff(inDown, gDown, x) / 2);
                }
            }
        }
    }

    // Step 3.
    void lumaChroma(int y, int x0, int x1) const {
        for (int c = 0; c < 2; ++c) convert(c, y, x0, x1);
    }

    // Step 4.
    void thresholds(int y, int x0, int x1) const {
        const ThresholdRows<W> n(wk_.ycc[0], wk_.ycc[1], y);
        ThresholdRow(n.h, n.v, wk_.luma(y), wk_.chroma(y), x0, x1);
    }

    // Step 5: each candidate's count is 1 for the pixel itself and 1 for each of its four neighbours
    // (down, right, left, up) that looks alike in that candidate. The pixel itself counts the same in
    // both: adding the horizontal count so far to the vertical one instead would tilt every choice
    // towards the vertical candidate by up to 18 in the 3 x 3 sums.
    void counts(int y, int x0, int x1) const {
        using D = int64_t; // squared 16-bit distances pass 32 bits
        const W* lumaT = wk_.luma(y);
        const W* chromaT = wk_.chroma(y);
        W* countH = wk_.count[0](y);
        W* countV = wk_.count[1](y);
        const W* rows[2][3][3];
        countRows(y, rows);
        for (int x = x0; x < x1; ++x) {
            const int32_t lt = lumaT[x];
            const D ct = chromaT[x];
            const D ct2 = ct * ct;
            int32_t n[2][4];
            for (int c = 0; c < 2; ++c) {
                const W* const* here = rows[c][1];
                for (int d = 0; d < 4; ++d) {
                    const W* const* nb = rows[c][1 + kRowOf[d]];
                    const int nx = x + kDxOf[d];
                    const D cb = D(nb[1][nx]) - here[1][x], cr = D(nb[2][nx]) - here[2][x];
                    n[c][d] = int32_t(std::abs(int32_t(nb[0][nx]) - here[0][x]) <= lt) &
                              int32_t(cb * cb + cr * cr <= ct2);
                }
            }
            countH[x] = W(n[0][0] + n[0][1] + 1 + n[0][2] + n[0][3]);
            countV[x] = W(n[1][0] + n[1][1] + 1 + n[1][2] + n[1][3]);
        }
    }

    // Step 5's neighbours (down, right, left, up) as row and column offsets, and the rows it reads
    // around row y: rows[candidate][row above, here, below][Y, Cb, Cr].
    static constexpr int kRowOf[4] = {1, 0, 0, -1}, kDxOf[4] = {0, 1, -1, 0};
    void countRows(int y, const W* rows[2][3][3]) const {
        for (int c = 0; c < 2; ++c)
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 3; ++k) rows[c][r][k] = wk_.ycc[c](y - 1 + r, k);
    }

    // Rows y - 1, y, y + 1 of a map.
    struct Three {
        const W* r[3];
        Three(const Rows<W>& m, int y) : r{m(y - 1), m(y), m(y + 1)} {}
        int32_t sum3x3(int x) const {
            int32_t sum = 0;
            for (const W* q : r) sum += int32_t(q[x - 1]) + q[x] + q[x + 1];
            return sum;
        }
    };
    const W* const* candRows(int y, const W* rows[2][3]) const {
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 3; ++k) rows[c][k] = wk_.cand[c](y, k);
        return rows[0];
    }

    // A sample of step 6 from the sums of counts sh, sv and the candidates' samples h, v: the candidate
    // with the larger sum (the more homogeneous one); on equal sums neither direction is the better one,
    // and the mean of the two (rounded down) is taken.
    static W pick(int32_t sh, int32_t sv, W h, W v) {
        return sh > sv ? h : sv > sh ? v : W((uint32_t(h) + v) >> 1);
    }

    // Step 6.
    void choose(int y, int x0, int x1) const {
        const Three countH(wk_.count[0], y), countV(wk_.count[1], y);
        const W* cand[2][3];
        candRows(y, cand);
        for (int x = x0; x < x1; ++x) {
            const int32_t sh = countH.sum3x3(x), sv = countV.sum3x3(x);
            W* o = wout(x, y);
            for (int k = 0; k < 3; ++k) o[k] = pick(sh, sv, cand[0][k][x], cand[1][k][x]);
        }
    }

    // Step 7, in place in raster order; the pixel's own sample (site colour own) stays as measured.
    void refine(int y) const {
        const size_t s = f_.spp;
        const W* up = wrow(y - 1);
        const W* down = wrow(y + 1);
        W* row = wrow(y);
        for (int x = 2; x < f_.w - 2; ++x) {
            const size_t i = size_t(x) * s;
            const W* ul = up + i - s;
            const W* u = up + i;
            const W* ur = up + i + s;
            const W* l = row + i - s;
            const W* r = row + i + s;
            const W* dl = down + i - s;
            const W* d = down + i;
            const W* dr = down + i + s;
            W* p = row + i;
            const unsigned own = f_.colour(x, y);
            const W measured = p[own];
            const int32_t g = p[1];
            auto diffs = [&](int k, int32_t out[8]) {
                out[0] = int32_t(ul[k]) - ul[1], out[1] = int32_t(u[k]) - u[1],
                out[2] = int32_t(ur[k]) - ur[1];
                out[3] = int32_t(l[k]) - l[1], out[4] = int32_t(r[k]) - r[1], out[5] = int32_t(dl[k]) - dl[1];
                out[6] = int32_t(d[k]) - d[1], out[7] = int32_t(dr[k]) - dr[1];
            };
            int32_t v[8];
            diffs(2, v);
            p[2] = this->clamp(MiddlePairOf8(v) / 2 + g);
            diffs(0, v);
            p[0] = this->clamp(MiddlePairOf8(v) / 2 + g);
            p[own] = measured;
            int32_t a[4] = {int32_t(u[1]) - u[2], int32_t(l[1]) - l[2], int32_t(r[1]) - r[2],
                            int32_t(d[1]) - d[2]};
            int32_t b[4] = {int32_t(u[1]) - u[0], int32_t(l[1]) - l[0], int32_t(r[1]) - r[0],
                            int32_t(d[1]) - d[0]};
            const int32_t ma = MiddlePairOf4(a) / 2, mb = MiddlePairOf4(b) / 2;
            p[1] = this->clamp((int32_t(p[0]) + p[2] + ma + mb) / 2);
            p[own] = measured;
        }
    }

    const DemosaicFrame<T>& f_;
    const AhdWork<W>& wk_;
    size_t w_;
    int blue_, red_;
    int32_t top_; // the largest work sample
    int32_t k_;
};

#if ZECAM_DEMOSAIC_VECTOR
using namespace demosaicvector;

// a and b as the smaller and the larger (the values are differences of samples). Without AVX2 there is no
// single minimum or maximum of 32-bit lanes: one comparison, whose mask swaps the lanes where b < a.
template <bool avx2>
ZECAM_DEMOSAIC_INLINE void Exchange(I8& a, I8& b) {
    if constexpr (avx2) {
        const I8 lo = Min(a, b), hi = Max(a, b);
        a = lo;
        b = hi;
    } else {
        const I8 swap = (a ^ b) & Less<false>(b, a);
        a ^= swap;
        b ^= swap;
    }
}
// The same for four floats, both builds.
template <bool avx2>
ZECAM_DEMOSAIC_INLINE void Exchange(__m128& a, __m128& b) {
    const __m128 lo = _mm_min_ps(a, b), hi = _mm_max_ps(a, b);
    a = lo;
    b = hi;
}
// Seven values sorted per lane: a network of sixteen exchanges, written out so that the values stay
// in registers.
template <bool avx2, typename V>
ZECAM_DEMOSAIC_INLINE void Sort7(V d[7]) {
    Exchange<avx2>(d[0], d[6]), Exchange<avx2>(d[2], d[3]), Exchange<avx2>(d[4], d[5]);
    Exchange<avx2>(d[0], d[2]), Exchange<avx2>(d[1], d[4]), Exchange<avx2>(d[3], d[6]);
    Exchange<avx2>(d[0], d[1]), Exchange<avx2>(d[2], d[5]), Exchange<avx2>(d[3], d[4]);
    Exchange<avx2>(d[1], d[2]), Exchange<avx2>(d[4], d[6]);
    Exchange<avx2>(d[2], d[3]), Exchange<avx2>(d[4], d[5]);
    Exchange<avx2>(d[1], d[2]), Exchange<avx2>(d[3], d[4]), Exchange<avx2>(d[5], d[6]);
}
template <bool avx2, typename V>
ZECAM_DEMOSAIC_INLINE void Sort3(V d[3]) {
    Exchange<avx2>(d[0], d[1]);
    Exchange<avx2>(d[1], d[2]);
    Exchange<avx2>(d[0], d[1]);
}

// The vector build. Steps 1 to 6 run on eight (step 3: four) neighbouring pixels at once, both kinds
// of site computed and each lane taking its own, with the same integer and double arithmetic as the
// plain build, so the same bits. Step 7 is a chain along the row (each pixel reads its refined left
// neighbour), so it is split: the median of eight values d3 + d4 equals s3 + clamp(v, s2, s4) with
// s0..s6 the other seven sorted and v the left neighbour's, and a1 + a2 of four equals
// t1 + clamp(v, t0, t2) with t0..t2 the other three sorted. The sorted seven and three come from
// neighbours that are final before the row starts (the row above refined, the row below and the right
// neighbour not yet), so they are found for the whole row with vectors; only the short rest runs
// pixel by pixel, two rows at a time so that their chains overlap. For that, the chosen pixels of four
// rows are kept as planes (the refinement rows, slot y mod 4), their ends and the rows next to the
// interior taken from the border pass.
// avx2: built for AVX2, whose loads and stores of samples take the forms that build well there.
template <typename T, bool avx2>
class AhdVector : public Ahd<T> {
    using Base = Ahd<T>;
    using W = AhdSample;
    using Base::f_;
    using Base::inside;
    using Base::k_;
    using Base::out;
    using Base::w_;
    using Base::wk_;

public:
    using Base::Base;

    // Eight samples into lanes, and lanes (each fitting a sample) back to eight samples.
    static ZECAM_DEMOSAIC_INLINE I8 Load8(const W* p) {
        if constexpr (avx2)
            return Load8Avx2(p);
        else
            return demosaicvector::Load8(p);
    }
    static ZECAM_DEMOSAIC_INLINE I8 Load8(const int32_t* p) { return demosaicvector::Load8(p); }
    static ZECAM_DEMOSAIC_INLINE void Store8(W* p, I8 a) {
        if constexpr (avx2)
            Store8Avx2(p, a);
        else
            demosaicvector::Store8(p, a);
    }
    static ZECAM_DEMOSAIC_INLINE void Store8(int32_t* p, I8 a) { demosaicvector::Store8(p, a); }
    static ZECAM_DEMOSAIC_INLINE I8 Half(I8 a) { return DivideByPower<avx2, 1>(a); }
    static ZECAM_DEMOSAIC_INLINE I8 Quarter(I8 a) { return DivideByPower<avx2, 2>(a); }

    // GreenAlong on eight sites from p (the samples are not negative: the shifts divide as / does).
    static ZECAM_DEMOSAIC_INLINE I8 GreenAlong8(const W* p, ptrdiff_t step) {
        const I8 before = Load8(p - step), after = Load8(p + step);
        const I8 g = (before >> 1) + (Load8(p) >> 1) + (after >> 1) - (Load8(p - 2 * step) >> 2) -
                     (Load8(p + 2 * step) >> 2);
        return Clamp(g, Min(before, after), Max(before, after));
    }

    // Whether every row alternates green with one of colours 0 and 2, as the vector steps assume.
    static bool Fits(const DemosaicFrame<T>& f) {
        for (int y = 2; y < 4; ++y) {
            const unsigned a = f.colour(2, y), b = f.colour(3, y);
            const unsigned other = a == 1 ? b : a;
            if ((a == 1) == (b == 1) || (other != 0 && other != 2)) return false;
        }
        return true;
    }

    ZECAM_DEMOSAIC_INLINE void run() {
        this->start();
        const int h = f_.h;
        fromOutput(1, 1, f_.w - 1);
        int next = 2; // the next row to refine
        for (int line = 2; line < h + 2; ++line) {
            Base::Ahead(*this, line);
            if (inside(line - 3)) {
                choose(line - 3);
                fromOutput(line - 3, 1, 2);
                fromOutput(line - 3, f_.w - 2, f_.w - 1);
            } else if (line - 3 == h - 2) {
                fromOutput(h - 2, 1, f_.w - 1);
            }
            // Rows are refined in pairs as soon as the row below the pair is chosen; a last odd row
            // alone.
            const int chosen = line - 3;
            if (next + 1 < h - 2 && next + 2 <= chosen) {
                refinePair(next);
                next += 2;
            } else if (next == h - 3 && next + 1 <= chosen) {
                refine(next);
                ++next;
            }
        }
    }

    ZECAM_DEMOSAIC_INLINE void greens(int y) const {
        const W* r = this->inRow(y);
        const ptrdiff_t w = f_.w;
        W* hg = wk_.cand[0](y, 1);
        W* vg = wk_.cand[1](y, 1);
        const I8 green = AlternateLanes(f_.colour(2, y) == 1), maxV = top();
        int x = 2;
        if constexpr (!avx2) {
            // The SSSE3 build in 16-bit lanes: GreenAlong's halves of the two greens beside the site
            // (together at most 65534) and the site's own correction, within +-32767, added with
            // saturation at 0 and 65535, beyond which the limit to the greens' range lies. Unsigned minima
            // and maxima as a - (a -sat b) and b + (a -sat b).
            auto load = [](const W* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
            auto lower = [](__m128i a, __m128i b) { return _mm_sub_epi16(a, _mm_subs_epu16(a, b)); };
            auto upper = [](__m128i a, __m128i b) { return _mm_add_epi16(b, _mm_subs_epu16(a, b)); };
            const __m128i green16 = _mm_set1_epi32(f_.colour(2, y) == 1 ? 0x0000ffff : int32_t(0xffff0000u));
            const __m128i top16 = _mm_set1_epi16(int16_t(uint16_t(this->top_))), z = _mm_setzero_si128();
            auto along = [&](const W* p, ptrdiff_t step) {
                const __m128i before = load(p - step), after = load(p + step);
                const __m128i sides = _mm_add_epi16(_mm_srli_epi16(before, 1), _mm_srli_epi16(after, 1));
                const __m128i own = _mm_sub_epi16(
                    _mm_sub_epi16(_mm_srli_epi16(load(p), 1), _mm_srli_epi16(load(p - 2 * step), 2)),
                    _mm_srli_epi16(load(p + 2 * step), 2));
                const __m128i g = _mm_subs_epu16(_mm_adds_epu16(sides, _mm_max_epi16(own, z)),
                                                 _mm_max_epi16(_mm_sub_epi16(z, own), z));
                return lower(lower(upper(g, lower(before, after)), upper(before, after)), top16);
            };
            for (; x < chunkEnd(); x += 8) {
                const __m128i c = load(r + x);
                auto pick = [&](__m128i v) {
                    return _mm_or_si128(_mm_and_si128(green16, c), _mm_andnot_si128(green16, v));
                };
                _mm_storeu_si128(reinterpret_cast<__m128i*>(hg + x), pick(along(r + x, 1)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(vg + x), pick(along(r + x, w)));
            }
        }
        for (; x < chunkEnd(); x += 8) {
            const I8 c = Load8(r + x);
            Store8(hg + x, Pick<avx2>(green, c, Clamp(GreenAlong8(r + x, 1), I8{}, maxV)));
            Store8(vg + x, Pick<avx2>(green, c, Clamp(GreenAlong8(r + x, w), I8{}, maxV)));
        }
        Base::greens(y, x, f_.w - 2);
    }

    ZECAM_DEMOSAIC_INLINE void colours(int y) const {
        const bool greenFirst = f_.colour(2, y) == 1;
        const I8 green = AlternateLanes(greenFirst), maxV = top();
        const unsigned rc = f_.colour(greenFirst ? 3 : 2, y); // the row's red or blue
        const W* in = this->inRow(y);
        const W* inUp = this->inRow(y - 1);
        const W* inDown = this->inRow(y + 1);
        int end = 2;
        for (int c = 0; c < 2; ++c) {
            const Rows<W>& cand = wk_.cand[c];
            const W* g = cand(y, 1);
            const W* gUp = cand(y - 1, 1);
            const W* gDown = cand(y + 1, 1);
            W* own = cand(y, rc);
            W* other = cand(y, 2 - rc);
            int x = 2;
            if constexpr (!avx2) {
                // The SSSE3 build: in two halves of four 32-bit lanes, clamped on packing to 16 bits.
                const __m128i z = _mm_setzero_si128(),
                              biasedMax = _mm_set1_epi16(int16_t(this->top_ - 32768));
                const __m128i green32 =
                    greenFirst ? _mm_set_epi32(0, -1, 0, -1) : _mm_set_epi32(-1, 0, -1, 0);
                const __m128i green16 = _mm_set1_epi32(greenFirst ? 0x0000ffff : int32_t(0xffff0000u));
                auto load = [](const W* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
                auto pick = [](__m128i m, __m128i a, __m128i b) {
                    return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
                };
                for (; x < chunkEnd(); x += 8) {
                    __m128i acrossV[2], otherV[2];
                    for (int half = 0; half < 2; ++half) {
                        auto wide = [&](const W* p) {
                            const __m128i v = load(p + x);
                            return half ? _mm_unpackhi_epi16(v, z) : _mm_unpacklo_epi16(v, z);
                        };
                        auto halfOf = [&](const W* s, const W* gr, int o) {
                            const __m128i a = _mm_sub_epi32(wide(s + o), wide(gr + o));
                            return _mm_srai_epi32(_mm_add_epi32(a, _mm_srli_epi32(a, 31)), 1);
                        };
                        auto quarterOf = [&](const W* s, const W* gr, int o) {
                            const __m128i a = _mm_sub_epi32(wide(s + o), wide(gr + o));
                            return _mm_srai_epi32(_mm_add_epi32(a, _mm_srli_epi32(_mm_srai_epi32(a, 31), 30)),
                                                  2);
                        };
                        const __m128i gh = wide(g);
                        acrossV[half] = _mm_add_epi32(_mm_add_epi32(gh, halfOf(in, g, -1)), halfOf(in, g, 1));
                        const __m128i vertical =
                            _mm_add_epi32(_mm_add_epi32(gh, halfOf(inUp, gUp, 0)), halfOf(inDown, gDown, 0));
                        const __m128i diagonal = _mm_add_epi32(
                            _mm_add_epi32(_mm_add_epi32(gh, quarterOf(inUp, gUp, -1)),
                                          quarterOf(inUp, gUp, 1)),
                            _mm_add_epi32(quarterOf(inDown, gDown, -1), quarterOf(inDown, gDown, 1)));
                        otherV[half] = pick(green32, vertical, diagonal);
                    }
                    _mm_storeu_si128(
                        reinterpret_cast<__m128i*>(own + x),
                        pick(green16, ClampToWords(acrossV[0], acrossV[1], biasedMax), load(in + x)));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(other + x),
                                     ClampToWords(otherV[0], otherV[1], biasedMax));
                }
            }
            for (; x < chunkEnd(); x += 8) {
// A macro, not a lambda: a lambda would be built without the vector instructions.
#define ZECAM_AHD_DIFF(s, gr, o) (Load8((s) + x + (o)) - Load8((gr) + x + (o)))
                const I8 gh = Load8(g + x);
                const I8 across = gh + Half(ZECAM_AHD_DIFF(in, g, -1)) + Half(ZECAM_AHD_DIFF(in, g, 1));
                const I8 vertical =
                    gh + Half(ZECAM_AHD_DIFF(inUp, gUp, 0)) + Half(ZECAM_AHD_DIFF(inDown, gDown, 0));
                const I8 diagonal =
                    gh + Quarter(ZECAM_AHD_DIFF(inUp, gUp, -1)) + Quarter(ZECAM_AHD_DIFF(inUp, gUp, 1)) +
                    Quarter(ZECAM_AHD_DIFF(inDown, gDown, -1)) + Quarter(ZECAM_AHD_DIFF(inDown, gDown, 1));
                Store8(own + x, Pick<avx2>(green, Clamp(across, I8{}, maxV), Load8(in + x)));
                Store8(other + x, Clamp(Pick<avx2>(green, vertical, diagonal), I8{}, maxV));
#undef ZECAM_AHD_DIFF
            }
            end = x;
        }
        Base::colours(y, end, f_.w - 2);
    }

    ZECAM_DEMOSAIC_INLINE void lumaChroma(int y) const {
        const D4 zero = D4{}, maxV = D4{} + double(this->top_);
        const D4 k16 = D4{} + 16.0 * k_, k128 = D4{} + 128.0 * k_;
        int x = 2;
        for (int c = 0; c < 2; ++c) {
            const Rows<W>& cand = wk_.cand[c];
            const Rows<W>& ycc = wk_.ycc[c];
            const W* B = cand(y, this->blue_);
            const W* G = cand(y, 1);
            const W* R = cand(y, this->red_);
            W* Y = ycc(y, 0);
            W* Cb = ycc(y, 1);
            W* Cr = ycc(y, 2);
            x = 2;
            if constexpr (!avx2) {
                // The SSSE3 build: in sixteen-byte vectors, two doubles each, truncated before they are
                // limited to the samples' range (the same: a value above the integer top truncates to top or
                // more, one below 0 to 0 or less), the limits then taken on packing to 16 bits.
                const __m128d k16x2 = _mm_set1_pd(16.0 * k_), k128x2 = _mm_set1_pd(128.0 * k_);
                const __m128i biasedMax = _mm_set1_epi16(int16_t(this->top_ - 32768)),
                              z = _mm_setzero_si128();
                auto load = [](const W* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
                for (; x < chunkEnd(); x += 8) {
                    const __m128i bw = load(B + x), gw = load(G + x), rw = load(R + x);
                    __m128i ycc4[3][2];
                    for (int half = 0; half < 2; ++half) {
                        const __m128i b4 = half ? _mm_unpackhi_epi16(bw, z) : _mm_unpacklo_epi16(bw, z);
                        const __m128i g4 = half ? _mm_unpackhi_epi16(gw, z) : _mm_unpacklo_epi16(gw, z);
                        const __m128i r4 = half ? _mm_unpackhi_epi16(rw, z) : _mm_unpacklo_epi16(rw, z);
                        __m128i q[3][2];
                        for (int pair = 0; pair < 2; ++pair) {
                            auto take = [pair](__m128i v) { return pair ? _mm_shuffle_epi32(v, 0xee) : v; };
                            __m128d o[3];
                            ToYcc<__m128d>(_mm_cvtepi32_pd(take(b4)), _mm_cvtepi32_pd(take(g4)),
                                           _mm_cvtepi32_pd(take(r4)), k16x2, k128x2, o);
                            for (int k = 0; k < 3; ++k) q[k][pair] = _mm_cvttpd_epi32(o[k]);
                        }
                        for (int k = 0; k < 3; ++k) ycc4[k][half] = _mm_unpacklo_epi64(q[k][0], q[k][1]);
                    }
                    W* const planes[3] = {Y, Cb, Cr};
                    for (int k = 0; k < 3; ++k)
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(planes[k] + x),
                                         ClampToWords(ycc4[k][0], ycc4[k][1], biasedMax));
                }
            }
            for (; x < chunkEnd(); x += 8) {
                D4 b[2], g[2], r[2], o[2][3];
                ToDoubles(Load8(B + x), b[0], b[1]);
                ToDoubles(Load8(G + x), g[0], g[1]);
                ToDoubles(Load8(R + x), r[0], r[1]);
                for (int k = 0; k < 2; ++k) {
                    ToYcc<D4>(b[k], g[k], r[k], k16, k128, o[k]);
                    for (D4& v : o[k]) v = MinOf<avx2>(MaxOf<avx2>(v, zero), maxV);
                }
                Store8(Y + x, Truncate(o[0][0], o[1][0]));
                Store8(Cb + x, Truncate(o[0][1], o[1][1]));
                Store8(Cr + x, Truncate(o[0][2], o[1][2]));
            }
        }
        Base::lumaChroma(y, x, f_.w - 2);
    }

    // Squared chroma distances between the pixels at x .. x + 7 of the Cb, Cr rows a (shifted by o) and
    // those of b, exact in doubles, in two halves.
    ZECAM_DEMOSAIC_INLINE static void distance(const W* const a[3], const W* const b[3], int x, int o,
                                               D4 d[2]) {
        D4 cb[2], cr[2];
        ToDoubles(Load8(a[1] + x + o) - Load8(b[1] + x), cb[0], cb[1]);
        ToDoubles(Load8(a[2] + x + o) - Load8(b[2] + x), cr[0], cr[1]);
        for (int k = 0; k < 2; ++k) d[k] = cb[k] * cb[k] + cr[k] * cr[k];
    }

    ZECAM_DEMOSAIC_INLINE static I8 Square(I8 a) {
        return a * a;
    }

    ZECAM_DEMOSAIC_INLINE void thresholds(int y) const {
        const ThresholdRows<W> n(wk_.ycc[0], wk_.ycc[1], y);
        const W* const* h = n.h;
        const W* const* vu = n.v[0];
        const W* const* v = n.v[1];
        const W* const* vd = n.v[2];
        W* lumaT = wk_.luma(y);
        W* chromaT = wk_.chroma(y);
        const double mapMax = double(std::numeric_limits<W>::max());
        int x = 2;
        if constexpr (!avx2 && sizeof(W) == 2) {
            // The SSSE3 build: the luma threshold in 16-bit lanes (unsigned minima and maxima as in greens),
            // the chroma one in two doubles a vector. Each squared distance is found once: the one from a
            // pixel to its right neighbour is the next pixel's to its left, and the one from the vertical
            // image's row y to row y + 1 is row y + 1's upward one (kept for the next row in
            // wk_.squares; the rows come one after another from the first interior one). The roots are
            // limited to the map's range on packing to 16 bits.
            auto load = [](const W* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
            auto lower = [](__m128i a, __m128i b) { return _mm_sub_epi16(a, _mm_subs_epu16(a, b)); };
            auto upper = [](__m128i a, __m128i b) { return _mm_add_epi16(b, _mm_subs_epu16(a, b)); };
            auto apart = [](__m128i a, __m128i b) {
                return _mm_or_si128(_mm_subs_epu16(a, b), _mm_subs_epu16(b, a));
            };
            const __m128i z = _mm_setzero_si128(), bias = _mm_set1_epi32(32768);
            double* const below = wk_.squares;
            const bool first = y == 2;
            // The squared distance from pixel x - 1 of the horizontal image to pixel x, in the high lane.
            __m128d left;
            {
                const double cb = double(int32_t(h[1][x - 1]) - h[1][x]),
                             cr = double(int32_t(h[2][x - 1]) - h[2][x]);
                left = _mm_set_pd(cb * cb + cr * cr, 0.0);
            }
            for (; x < chunkEnd(); x += 8) {
                const __m128i yv = load(v[0] + x), yh = load(h[0] + x);
                const __m128i lv = upper(apart(yv, load(vu[0] + x)), apart(yv, load(vd[0] + x)));
                const __m128i lh = upper(apart(yh, load(h[0] + x + 1)), apart(yh, load(h[0] + x - 1)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(lumaT + x), lower(lv, lh));
                // The squared distances of the Cb, Cr planes of a at x + o and b at x, pairs 0 .. 3 of the
                // eight pixels.
                auto squares = [&](const W* const a[3], const W* const b[3], int o, __m128d sq[4]) {
                    __m128i d[2][2];
                    for (int k = 0; k < 2; ++k) {
                        const __m128i p = load(a[1 + k] + x + o), q = load(b[1 + k] + x);
                        d[k][0] = _mm_sub_epi32(_mm_unpacklo_epi16(p, z), _mm_unpacklo_epi16(q, z));
                        d[k][1] = _mm_sub_epi32(_mm_unpackhi_epi16(p, z), _mm_unpackhi_epi16(q, z));
                    }
                    for (int pair = 0; pair < 4; ++pair) {
                        auto take = [pair](__m128i v4) {
                            return _mm_cvtepi32_pd(pair & 1 ? _mm_shuffle_epi32(v4, 0xee) : v4);
                        };
                        const __m128d cb = take(d[0][pair >> 1]), cr = take(d[1][pair >> 1]);
                        sq[pair] = cb * cb + cr * cr;
                    }
                };
                __m128d right[4], up[4], down[4];
                squares(h, h, 1, right);
                squares(vd, v, 0, down);
                if (first)
                    squares(vu, v, 0, up);
                else
                    for (int pair = 0; pair < 4; ++pair) up[pair] = _mm_loadu_pd(below + x + 2 * pair);
                __m128i root[4];
                for (int pair = 0; pair < 4; ++pair) {
                    _mm_storeu_pd(below + x + 2 * pair, down[pair]);
                    const __m128d l = _mm_shuffle_pd(pair ? right[pair - 1] : left, right[pair], 1);
                    const __m128d m =
                        _mm_min_pd(_mm_max_pd(l, right[pair]), _mm_max_pd(up[pair], down[pair]));
                    root[pair] = _mm_cvttpd_epi32(_mm_sqrt_pd(m));
                }
                left = right[3];
                const __m128i lo = _mm_sub_epi32(_mm_unpacklo_epi64(root[0], root[1]), bias);
                const __m128i hi = _mm_sub_epi32(_mm_unpacklo_epi64(root[2], root[3]), bias);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(chromaT + x),
                                 _mm_xor_si128(_mm_packs_epi32(lo, hi), _mm_set1_epi16(int16_t(0x8000))));
            }
        }
        for (; x < chunkEnd(); x += 8) {
            const I8 yv = Load8(v[0] + x), yh = Load8(h[0] + x);
            const I8 lv = Max(Abs(yv - Load8(vu[0] + x)), Abs(yv - Load8(vd[0] + x)));
            const I8 lh = Max(Abs(yh - Load8(h[0] + x + 1)), Abs(yh - Load8(h[0] + x - 1)));
            Store8(lumaT + x, Min(lv, lh));
            if constexpr (sizeof(W) == 1) {
                // With 8-bit samples the squared distances stay below 2^17: in integers, the root in
                // floats, and no root reaches the top of the map.
                const I8 cbh = Load8(h[1] + x), crh = Load8(h[2] + x), cbv = Load8(v[1] + x),
                         crv = Load8(v[2] + x);
                const I8 hl = Square(Load8(h[1] + x - 1) - cbh) + Square(Load8(h[2] + x - 1) - crh);
                const I8 hr = Square(Load8(h[1] + x + 1) - cbh) + Square(Load8(h[2] + x + 1) - crh);
                const I8 du = Square(Load8(vu[1] + x) - cbv) + Square(Load8(vu[2] + x) - crv);
                const I8 dd = Square(Load8(vd[1] + x) - cbv) + Square(Load8(vd[2] + x) - crv);
                Store8(chromaT + x, SqrtTruncateSmall(Min(Max(hl, hr), Max(du, dd))));
                continue;
            }
            D4 hl[2], hr[2], dU[2], dD[2];
            distance(h, h, x, -1, hl);
            distance(h, h, x, 1, hr);
            distance(vu, v, x, 0, dU);
            distance(vd, v, x, 0, dD);
            I4 root[2];
            for (int k = 0; k < 2; ++k)
                root[k] =
                    SqrtTruncate(MinOf<avx2>(MaxOf<avx2>(hl[k], hr[k]), MaxOf<avx2>(dU[k], dD[k])), mapMax);
            Store8(chromaT + x, Join(root[0], root[1]));
        }
        Base::thresholds(y, x, f_.w - 2);
    }

    ZECAM_DEMOSAIC_INLINE void counts(int y) const {
        const W* lumaT = wk_.luma(y);
        const W* chromaT = wk_.chroma(y);
        W* countH = wk_.count[0](y);
        W* countV = wk_.count[1](y);
        const W* rows[2][3][3];
        this->countRows(y, rows);
        int x = 2;
        if constexpr (!avx2) {
            for (; x < chunkEnd(); x += 8) countsSsse3(rows, lumaT, chromaT, countH, countV, x);
        }
        for (; x < chunkEnd(); x += 8) {
            const I8 lt = Load8(lumaT + x);
            const U8 ct = U8(Load8(chromaT + x));
            const U8 ct2 = ct * ct; // below 2^32
            I8 n[2][4];
            for (int c = 0; c < 2; ++c) {
                const I8 y0 = Load8(rows[c][1][0] + x), cb0 = Load8(rows[c][1][1] + x),
                         cr0 = Load8(rows[c][1][2] + x);
                for (int d = 0; d < 4; ++d) {
                    const W* const* nb = rows[c][1 + Base::kRowOf[d]];
                    const int o = x + Base::kDxOf[d];
                    const U8 cb = U8(Abs(Load8(nb[1] + o) - cb0)), cr = U8(Abs(Load8(nb[2] + o) - cr0));
                    const U8 a = cb * cb, b = cr * cr; // each below 2^32, their sum perhaps not
                    n[c][d] = ~Less<avx2>(lt, Abs(Load8(nb[0] + o) - y0)) & NotAboveUnsigned<avx2>(a, ct2) &
                              NotAboveUnsigned<avx2>(b, ct2 - a);
                }
            }
            // The masks are -1 where a test passes.
            Store8(countH + x, 1 - n[0][0] - n[0][1] - n[0][2] - n[0][3]);
            Store8(countV + x, 1 - n[1][0] - n[1][1] - n[1][2] - n[1][3]);
        }
        Base::counts(y, x, f_.w - 2);
    }

private:
    // counts on pixels x .. x + 7 in sixteen-byte vectors of the 16-bit samples, for the SSSE3 build: the
    // luma test in 16-bit lanes, the absolute chroma differences squared into 32-bit lanes as low and
    // high halves of 16-bit products (the generic form multiplies 32-bit lanes, which SSSE3 does not
    // have). Unsigned 32-bit a <= b as the signed comparison of a and b with their top bits flipped.
    static ZECAM_DEMOSAIC_INLINE void countsSsse3(const W* const rows[2][3][3], const W* lumaT,
                                                  const W* chromaT, W* countH, W* countV, int x) {
        auto load = [](const W* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        auto distance = [](__m128i a, __m128i b) {
            return _mm_or_si128(_mm_subs_epu16(a, b), _mm_subs_epu16(b, a));
        };
        const __m128i flip = _mm_set1_epi32(int32_t(0x80000000u));
        const __m128i lt = load(lumaT + x), ct = load(chromaT + x);
        __m128i ct2[2], ct2Flipped[2];
        {
            const __m128i lo = _mm_mullo_epi16(ct, ct), hi = _mm_mulhi_epu16(ct, ct);
            ct2[0] = _mm_unpacklo_epi16(lo, hi), ct2[1] = _mm_unpackhi_epi16(lo, hi);
            for (int k = 0; k < 2; ++k) ct2Flipped[k] = _mm_xor_si128(ct2[k], flip);
        }
        W* const out[2] = {countH, countV};
        for (int c = 0; c < 2; ++c) {
            const __m128i y0 = load(rows[c][1][0] + x), cb0 = load(rows[c][1][1] + x),
                          cr0 = load(rows[c][1][2] + x);
            __m128i count = _mm_set1_epi16(1);
            for (int d = 0; d < 4; ++d) {
                const W* const* nb = rows[c][1 + Base::kRowOf[d]];
                const int o = x + Base::kDxOf[d];
                const __m128i luma =
                    _mm_cmpeq_epi16(_mm_subs_epu16(distance(load(nb[0] + o), y0), lt), _mm_setzero_si128());
                const __m128i cb = distance(load(nb[1] + o), cb0), cr = distance(load(nb[2] + o), cr0);
                const __m128i cbLo = _mm_mullo_epi16(cb, cb), cbHi = _mm_mulhi_epu16(cb, cb);
                const __m128i crLo = _mm_mullo_epi16(cr, cr), crHi = _mm_mulhi_epu16(cr, cr);
                __m128i above[2];
                for (int k = 0; k < 2; ++k) {
                    const __m128i a =
                        k == 0 ? _mm_unpacklo_epi16(cbLo, cbHi) : _mm_unpackhi_epi16(cbLo, cbHi);
                    const __m128i b =
                        k == 0 ? _mm_unpacklo_epi16(crLo, crHi) : _mm_unpackhi_epi16(crLo, crHi);
                    above[k] = _mm_or_si128(_mm_cmpgt_epi32(_mm_xor_si128(a, flip), ct2Flipped[k]),
                                            _mm_cmpgt_epi32(_mm_xor_si128(b, flip),
                                                            _mm_xor_si128(_mm_sub_epi32(ct2[k], a), flip)));
                }
                // -1 where all three tests pass.
                count = _mm_sub_epi16(count, _mm_andnot_si128(_mm_packs_epi32(above[0], above[1]), luma));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out[c] + x), count);
        }
    }

    // End of the vector chunks of eight in a row: loads reach two pixels either side.
    int chunkEnd() const {
        return f_.w - 2 - 7;
    }
    ZECAM_DEMOSAIC_INLINE I8 top() const {
        return I8{} + this->top_;
    }
    // Base::narrow on eight lanes.
    static ZECAM_DEMOSAIC_INLINE I8 narrow8(I8 v) {
        if constexpr (Base::kShift > 0)
            return (v + (1 << (Base::kShift - 1))) >> Base::kShift;
        else
            return v;
    }
    W* rowPlane(int y, int k) const {
        return wk_.refineRows + (size_t(y % 4) * 3 + size_t(k)) * w_;
    }

    void fromOutput(int y, int x0, int x1) const {
        for (int x = x0; x < x1; ++x)
            for (int k = 0; k < 3; ++k) rowPlane(y, k)[x] = this->outSample(x, y, k);
    }

    ZECAM_DEMOSAIC_INLINE static I8 sum3x3(const W* const rows[3], int x) {
        I8 s = I8{};
        for (int r = 0; r < 3; ++r) s += Load8(rows[r] + x - 1) + Load8(rows[r] + x) + Load8(rows[r] + x + 1);
        return s;
    }

    // Into the refinement rows, not the output: step 7 writes every interior pixel there.
    ZECAM_DEMOSAIC_INLINE void choose(int y) const {
        const typename Base::Three countH(wk_.count[0], y), countV(wk_.count[1], y);
        const W* cand[2][3];
        this->candRows(y, cand);
        int x = 2;
        if constexpr (!avx2) {
            // The SSSE3 build in 16-bit lanes: the sums of nine counts (at most 45), and the mean of the
            // two candidates as (h & v) + ((h ^ v) >> 1), which is (h + v) >> 1 without a carry out of
            // 16 bits.
            auto load = [](const W* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
            auto pick = [](__m128i m, __m128i a, __m128i b) {
                return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
            };
            auto sum = [&](const W* const r[3]) {
                __m128i s = _mm_setzero_si128();
                for (int k = 0; k < 3; ++k)
                    s = _mm_add_epi16(s, _mm_add_epi16(_mm_add_epi16(load(r[k] + x - 1), load(r[k] + x)),
                                                       load(r[k] + x + 1)));
                return s;
            };
            for (; x < chunkEnd(); x += 8) {
                const __m128i sh = sum(countH.r), sv = sum(countV.r);
                const __m128i takeH = _mm_cmplt_epi16(sv, sh), takeV = _mm_cmplt_epi16(sh, sv);
                for (int k = 0; k < 3; ++k) {
                    const __m128i h = load(cand[0][k] + x), v = load(cand[1][k] + x);
                    const __m128i mean =
                        _mm_add_epi16(_mm_and_si128(h, v), _mm_srli_epi16(_mm_xor_si128(h, v), 1));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(rowPlane(y, k) + x),
                                     pick(takeH, h, pick(takeV, v, mean)));
                }
            }
        }
        for (; x < chunkEnd(); x += 8) {
            const I8 sh = sum3x3(countH.r, x), sv = sum3x3(countV.r, x);
            for (int k = 0; k < 3; ++k) {
                const I8 h = Load8(cand[0][k] + x), v = Load8(cand[1][k] + x);
                Store8(rowPlane(y, k) + x,
                       Pick<avx2>(Less<avx2>(sv, sh), h, Pick<avx2>(Less<avx2>(sh, sv), v, (h + v) >> 1)));
            }
        }
        for (; x < f_.w - 2; ++x) {
            const int32_t sh = countH.sum3x3(x), sv = countV.sum3x3(x);
            for (int k = 0; k < 3; ++k) rowPlane(y, k)[x] = Base::pick(sh, sv, cand[0][k][x], cand[1][k][x]);
        }
    }

    // The order statistics of step 7 for the pixels of a row, in twelve rows of the scratch (set 0 or
    // 1): s2, s3, s4 of the seven differences of channel 2 to green, the same of channel 0, then t0,
    // t1, t2 of the three differences of green to channel 2, the same to channel 0.
    int32_t* stats(int set, int which) const {
        return wk_.order + size_t(12 * set + which) * w_;
    }

    // The statistics of pixels x .. x + 7 (x below chunkEnd) or, in the plain form, of x .. x1 - 1 of
    // row y; they read the row above refined and this row and the one below as chosen.
    ZECAM_DEMOSAIC_INLINE void orderChunk(int y, int set, int x) const {
        const W* u[3] = {rowPlane(y - 1, 0), rowPlane(y - 1, 1), rowPlane(y - 1, 2)};
        const W* m[3] = {rowPlane(y, 0), rowPlane(y, 1), rowPlane(y, 2)};
        const W* d[3] = {rowPlane(y + 1, 0), rowPlane(y + 1, 1), rowPlane(y + 1, 2)};
        if constexpr (!avx2) {
            // The SSSE3 build: in halves of four, the differences (17 bits) sorted as floats, exactly, by
            // minima and maxima, which SSSE3 has for floats but not for 32-bit integers.
            for (int k : {2, 0})
                for (int half = 0; half < 2; ++half) {
                    const int base = k == 2 ? 0 : 3, xh = x + 4 * half;
                    auto at = [](const W* p) {
                        return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                                  _mm_setzero_si128());
                    };
                    auto diff = [&](const W* a, const W* b) {
                        return _mm_cvtepi32_ps(_mm_sub_epi32(at(a), at(b)));
                    };
                    auto store = [&](int which, __m128 v) {
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(stats(set, which) + xh),
                                         _mm_cvttps_epi32(v));
                    };
                    __m128 v[7] = {diff(u[k] + xh - 1, u[1] + xh - 1), diff(u[k] + xh, u[1] + xh),
                                   diff(u[k] + xh + 1, u[1] + xh + 1), diff(m[k] + xh + 1, m[1] + xh + 1),
                                   diff(d[k] + xh - 1, d[1] + xh - 1), diff(d[k] + xh, d[1] + xh),
                                   diff(d[k] + xh + 1, d[1] + xh + 1)};
                    // The three differences the other way round, before v is sorted (0 - v: never -0).
                    const __m128 zero = _mm_setzero_ps();
                    __m128 t[3] = {_mm_sub_ps(zero, v[1]), _mm_sub_ps(zero, v[3]), _mm_sub_ps(zero, v[5])};
                    Sort7<false>(v);
                    for (int j = 0; j < 3; ++j) store(base + j, v[2 + j]);
                    Sort3<false>(t);
                    for (int j = 0; j < 3; ++j) store(6 + base + j, t[j]);
                }
            return;
        }
        for (int k : {2, 0}) {
            const int base = k == 2 ? 0 : 3;
            I8 v[7];
            v[0] = Load8(u[k] + x - 1) - Load8(u[1] + x - 1);
            v[1] = Load8(u[k] + x) - Load8(u[1] + x);
            v[2] = Load8(u[k] + x + 1) - Load8(u[1] + x + 1);
            v[3] = Load8(m[k] + x + 1) - Load8(m[1] + x + 1);
            v[4] = Load8(d[k] + x - 1) - Load8(d[1] + x - 1);
            v[5] = Load8(d[k] + x) - Load8(d[1] + x);
            v[6] = Load8(d[k] + x + 1) - Load8(d[1] + x + 1);
            Sort7<avx2>(v);
            Store8(stats(set, base) + x, v[2]);
            Store8(stats(set, base + 1) + x, v[3]);
            Store8(stats(set, base + 2) + x, v[4]);
            I8 t[3] = {Load8(u[1] + x) - Load8(u[k] + x), Load8(m[1] + x + 1) - Load8(m[k] + x + 1),
                       Load8(d[1] + x) - Load8(d[k] + x)};
            Sort3<avx2>(t);
            for (int j = 0; j < 3; ++j) Store8(stats(set, 6 + base + j) + x, t[j]);
        }
    }
    void orderPlain(int y, int set, int x0, int x1) const {
        const W* u[3] = {rowPlane(y - 1, 0), rowPlane(y - 1, 1), rowPlane(y - 1, 2)};
        const W* m[3] = {rowPlane(y, 0), rowPlane(y, 1), rowPlane(y, 2)};
        const W* d[3] = {rowPlane(y + 1, 0), rowPlane(y + 1, 1), rowPlane(y + 1, 2)};
        for (int x = x0; x < x1; ++x)
            for (int k : {2, 0}) {
                const int base = k == 2 ? 0 : 3;
                int32_t v[7] = {int32_t(u[k][x - 1]) - u[1][x - 1], int32_t(u[k][x]) - u[1][x],
                                int32_t(u[k][x + 1]) - u[1][x + 1], int32_t(m[k][x + 1]) - m[1][x + 1],
                                int32_t(d[k][x - 1]) - d[1][x - 1], int32_t(d[k][x]) - d[1][x],
                                int32_t(d[k][x + 1]) - d[1][x + 1]};
                std::sort(v, v + 7);
                int32_t t[3] = {int32_t(u[1][x]) - u[k][x], int32_t(m[1][x + 1]) - m[k][x + 1],
                                int32_t(d[1][x]) - d[k][x]};
                std::sort(t, t + 3);
                for (int j = 0; j < 3; ++j) {
                    stats(set, base + j)[x] = v[2 + j];
                    stats(set, 6 + base + j)[x] = t[j];
                }
            }
    }
    // The statistics of the chunk of eight from x, or of the row's last pixels from x.
    ZECAM_DEMOSAIC_INLINE void order(int y, int set, int x) const {
        if (x < chunkEnd())
            orderChunk(y, set, x);
        else
            orderPlain(y, set, x, std::min(x + 8, f_.w - 2));
    }

    // The chain along one row: each pixel from its refined left neighbour, whose three values are
    // carried here from link to link (through memory they would add a store and a load to every link).
    // own: the site colour of the row's even and odd pixels, whose chosen sample is the measured one
    // and stays.
    struct Chain {
        W* m[3];
        const int32_t *s2, *s0, *t2, *t0;
        size_t w;
        int32_t l0, lg, l2;
        unsigned own[2];
    };
    ZECAM_DEMOSAIC_INLINE Chain chainOf(int y, int set, int x) const {
        Chain c;
        for (int k = 0; k < 3; ++k) c.m[k] = rowPlane(y, k);
        c.own[0] = f_.colour(0, y), c.own[1] = f_.colour(1, y);
        c.s2 = stats(set, 0), c.s0 = stats(set, 3), c.t2 = stats(set, 6), c.t0 = stats(set, 9);
        c.w = w_;
        c.l0 = c.m[0][x - 1], c.lg = c.m[1][x - 1], c.l2 = c.m[2][x - 1];
        return c;
    }
    // One link: pixel x of the chain's row, the next after the last one linked.
    ZECAM_DEMOSAIC_INLINE void link(Chain& c, int x) const {
        switch (c.own[x & 1]) {
        case 0:
            linkOwn<0>(c, x);
            break;
        case 1:
            linkOwn<1>(c, x);
            break;
        default:
            linkOwn<2>(c, x);
            break;
        }
    }
    // The link of a pixel whose site colour is own, known when built: only the two values it refines
    // are computed.
    template <unsigned own>
    ZECAM_DEMOSAIC_INLINE void linkOwn(Chain& c, int x) const {
        const size_t w = c.w, i = size_t(x);
        const int32_t lg = c.lg, l0 = c.l0, l2 = c.l2, g = c.m[1][i];
        const int32_t p2 =
            own == 2
                ? int32_t(c.m[2][i])
                : this->clamp((c.s2[w + i] + std::min(std::max(l2 - lg, c.s2[i]), c.s2[2 * w + i])) / 2 + g);
        const int32_t p0 =
            own == 0
                ? int32_t(c.m[0][i])
                : this->clamp((c.s0[w + i] + std::min(std::max(l0 - lg, c.s0[i]), c.s0[2 * w + i])) / 2 + g);
        int32_t p1 = g;
        if constexpr (own != 1) {
            const int32_t ma = (c.t2[w + i] + std::min(std::max(lg - l2, c.t2[i]), c.t2[2 * w + i])) / 2;
            const int32_t mb = (c.t0[w + i] + std::min(std::max(lg - l0, c.t0[i]), c.t0[2 * w + i])) / 2;
            p1 = this->clamp((p0 + p2 + ma + mb) / 2);
            c.m[1][i] = W(p1);
        }
        if constexpr (own != 0) c.m[0][i] = W(p0);
        if constexpr (own != 2) c.m[2][i] = W(p2);
        c.l0 = p0, c.lg = p1, c.l2 = p2;
    }

    // The refined interior of row y to the output, eight pixels at a time.
    ZECAM_DEMOSAIC_INLINE void toOutput(int y) const {
        const W* m[3] = {rowPlane(y, 0), rowPlane(y, 1), rowPlane(y, 2)};
        T* o = f_.outRow(y);
        const size_t spp = f_.spp;
        int x = 2;
        for (; x < chunkEnd(); x += 8)
            StorePixels<avx2>(o + size_t(x) * spp, unsigned(spp), narrow8(Load8(m[0] + x)),
                              narrow8(Load8(m[1] + x)), narrow8(Load8(m[2] + x)));
        for (; x < f_.w - 2; ++x)
            for (int k = 0; k < 3; ++k) o[size_t(x) * spp + size_t(k)] = Base::narrow(m[k][x]);
    }

    ZECAM_DEMOSAIC_INLINE void refine(int y) const {
        for (int x = 2; x < f_.w - 2; x += 8) order(y, 0, x);
        Chain c = chainOf(y, 0, 2);
        for (int x = 2; x < f_.w - 2; ++x) link(c, x);
        toOutput(y);
    }

    // Rows y and y + 1 at once, so that their two chains overlap in the processor: row y + 1 runs
    // kLag pixels behind, far enough that the row above it is refined where its next chunk of
    // statistics reads it (up to eight pixels and one further on).
    ZECAM_DEMOSAIC_INLINE void refinePair(int y) const {
        // The pixels two at a time with their site colours known when built, for the four patterns of a
        // pair of rows; any other, each pixel's colour looked up.
        const unsigned a0 = f_.colour(0, y), a1 = f_.colour(1, y);
        const unsigned b0 = f_.colour(0, y + 1), b1 = f_.colour(1, y + 1);
        if (a0 == 1 && a1 == 0 && b0 == 2 && b1 == 1)
            refinePairOf<1, 0, 2, 1>(y);
        else if (a0 == 1 && a1 == 2 && b0 == 0 && b1 == 1)
            refinePairOf<1, 2, 0, 1>(y);
        else if (a0 == 0 && a1 == 1 && b0 == 1 && b1 == 2)
            refinePairOf<0, 1, 1, 2>(y);
        else if (a0 == 2 && a1 == 1 && b0 == 1 && b1 == 0)
            refinePairOf<2, 1, 1, 0>(y);
        else
            refinePairAny(y);
    }
    // refinePairAny with the site colours of the even and odd pixels of row y (a0, a1) and of row y + 1
    // (b0, b1) known: the pixels two at a time, an even one and the odd one after it, up to the last pair
    // of row y; its last pixel and the rest of row y + 1 as there.
    template <unsigned a0, unsigned a1, unsigned b0, unsigned b1>
    ZECAM_DEMOSAIC_INLINE void refinePairOf(int y) const {
        constexpr int kLag = 16;
        for (int x = 2; x < f_.w - 2; x += 8) order(y, 0, x);
        const int last = f_.w - 3;
        Chain a = chainOf(y, 0, 2), b = chainOf(y + 1, 1, 2);
        int xa = 2, xb = 2;
        for (; xa < 2 + kLag && xa + 1 <= last; xa += 2) {
            linkOwn<a0>(a, xa);
            linkOwn<a1>(a, xa + 1);
        }
        // Both rows; xb is even, so that the chunks of statistics (from 2 in steps of 8) start at one.
        for (; xa + 1 <= last; xa += 2, xb += 2) {
            linkOwn<a0>(a, xa);
            linkOwn<a1>(a, xa + 1);
            if (((xb - 2) & 7) == 0) order(y + 1, 1, xb);
            linkOwn<b0>(b, xb);
            linkOwn<b1>(b, xb + 1);
        }
        if (xa == last) linkOwn<a0>(a, xa);
        for (; xb <= last; ++xb) {
            if (((xb - 2) & 7) == 0) order(y + 1, 1, xb);
            link(b, xb);
        }
        toOutput(y);
        toOutput(y + 1);
    }
    ZECAM_DEMOSAIC_INLINE void refinePairAny(int y) const {
        constexpr int kLag = 16;
        for (int x = 2; x < f_.w - 2; x += 8) order(y, 0, x);
        const int last = f_.w - 3;
        Chain a = chainOf(y, 0, 2), b = chainOf(y + 1, 1, 2);
        int xa = 2;
        // Row y alone for the lag, then both, then row y + 1 alone.
        for (; xa < 2 + kLag && xa <= last; ++xa) link(a, xa);
        for (; xa <= last; ++xa) {
            link(a, xa);
            const int xb = xa - kLag;
            if (((xb - 2) & 7) == 0) order(y + 1, 1, xb);
            link(b, xb);
        }
        for (int xb = std::max(xa - kLag, 2); xb <= last; ++xb) {
            if (((xb - 2) & 7) == 0) order(y + 1, 1, xb);
            link(b, xb);
        }
        toOutput(y);
        toOutput(y + 1);
    }
};

template <typename T>
__attribute__((target("avx2"))) void AhdAvx2(const DemosaicFrame<T>& f, const AhdWork<AhdSample>& wk,
                                             bool colorBgr) {
    AhdVector<T, true>(f, wk, colorBgr).run();
}
template <typename T>
__attribute__((target("ssse3"))) void AhdSsse3(const DemosaicFrame<T>& f, const AhdWork<AhdSample>& wk,
                                               bool colorBgr) {
    AhdVector<T, false>(f, wk, colorBgr).run();
}
#endif

// The whole-frame images of a frame of sample type T as the plain build keeps them, and its further work
// images (8-bit frames).
template <typename T>
AhdWork<AhdSample> PlainWorkOf(AlignedBuffer& work, int width, int height, size_t outStride) {
    AhdSample* extra = nullptr;
    const auto im =
        ImagesOf<AhdSample>(work, width, height, WideBytes<T>(width, height, outStride, true), &extra);
    return WholeFrame(im, width, height, sizeof(T) == sizeof(AhdSample) ? nullptr : extra);
}

// The vector build on rings of rows; the plain build on the whole-frame images.
template <typename T>
bool RunAhd(const DemosaicFrame<T>& f, AlignedBuffer& work, bool colorBgr) {
    if (!f.hasInterior()) return true;
#if ZECAM_DEMOSAIC_VECTOR
    const int level = DemosaicSimdLevel();
    if (level > 0 && AhdVector<T, false>::Fits(f)) {
        const AhdWork<AhdSample> wk = RingsOf<AhdSample>(work, f.w, sizeof(T) != sizeof(AhdSample));
        if (!wk) return false;
        if (level >= 2)
            AhdAvx2(f, wk, colorBgr);
        else
            AhdSsse3(f, wk, colorBgr);
        return true;
    }
#endif
    const AhdWork<AhdSample> wk = PlainWorkOf<T>(work, f.w, f.h, f.stride);
    if (!wk) return false;
    Ahd<T>(f, wk, colorBgr).run();
    return true;
}

} // namespace

namespace {

// Both sample widths: the steps on the interior, or the bilinear interior when the work images cannot
// be had.
template <typename T>
void AhdInterior(BayerOrderId order, const uint8_t channelTable[16], const T* input, T* output, int width,
                 int height, unsigned bits, unsigned samplesPerPixel, bool upsizeDown, bool colorBgr,
                 AlignedBuffer& work) {
    if (!IsMosaic(order)) return;
    const DemosaicFrame<T> f(order, channelTable, input, output, width, height, bits, samplesPerPixel,
                             upsizeDown);
    if (RunAhd(f, work, colorBgr)) return;
    if constexpr (sizeof(T) == 1)
        BilinearInterior8(order, channelTable, input, output, width, height, samplesPerPixel, upsizeDown);
    else
        BilinearInterior16(order, channelTable, input, output, width, height, samplesPerPixel, upsizeDown);
}

// The whole-frame form of step 4 (three planes of width x height per image).
template <typename T>
void ThresholdsOf(const T* yccH, const T* yccV, T* lumaMap, T* chromaMap, int width, int height) {
    const size_t w = size_t(width), n = w * size_t(height);
    const Rows<const T> hc{yccH, n, w, height}, vc{yccV, n, w, height};
    for (int y = 2; y < height - 2; ++y) {
        const ThresholdRows<T> r(hc, vc, y);
        ThresholdRow(r.h, r.v, lumaMap + size_t(y) * w, chromaMap + size_t(y) * w, 2, width - 2);
    }
}

} // namespace

void AhdThresholds8(const uint8_t* yccH, const uint8_t* yccV, uint8_t* lumaMap, uint8_t* chromaMap, int width,
                    int height) {
    ThresholdsOf(yccH, yccV, lumaMap, chromaMap, width, height);
}

void AhdThresholds16(const uint16_t* yccH, const uint16_t* yccV, uint16_t* lumaMap, uint16_t* chromaMap,
                     int width, int height) {
    ThresholdsOf(yccH, yccV, lumaMap, chromaMap, width, height);
}

AhdImages<uint16_t> AhdImagesOf8(AlignedBuffer& work, int width, int height) {
    return ImagesOf<AhdSample>(work, width, height);
}

AhdImages<uint16_t> AhdImagesOf16(AlignedBuffer& work, int width, int height) {
    return ImagesOf<uint16_t>(work, width, height);
}

void AhdInterior8(BayerOrderId order, const uint8_t channelTable[16], const uint8_t* input, uint8_t* output,
                  int width, int height, unsigned bits, unsigned samplesPerPixel, bool upsizeDown,
                  bool colorBgr, AlignedBuffer& work) {
    AhdInterior<uint8_t>(order, channelTable, input, output, width, height, bits, samplesPerPixel, upsizeDown,
                         colorBgr, work);
}

void AhdInterior16(BayerOrderId order, const uint8_t channelTable[16], const uint16_t* input,
                   uint16_t* output, int width, int height, unsigned bits, unsigned samplesPerPixel,
                   bool upsizeDown, bool colorBgr, AlignedBuffer& work) {
    AhdInterior<uint16_t>(order, channelTable, input, output, width, height, bits, samplesPerPixel,
                          upsizeDown, colorBgr, work);
}

} // namespace zecam
