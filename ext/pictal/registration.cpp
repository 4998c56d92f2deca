#include "registration.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace pictal {

namespace {

// The detail that registers: a band of sizes between the pixel noise and the shading (vignetting,
// uneven light), in pixels of the level registered.
constexpr double kDetailFine = 1.0;
constexpr double kDetailCoarse = 6.0;
// How far a frame's border reaches into its detail.
constexpr int kDetailBorder = 18;
// An overlap scores only from a tenth of the frame and 8 pixels a side: a smaller one correlates by
// chance.
constexpr int kMinOverlapShare = 10;
constexpr int kMinOverlapSide = 8;
constexpr int kParts = 4;
// A place is the only one that fits when its fit (the correlation of the overlap's detail) is clearly
// better than the best fit of any other peak of the surface, those within kPeakRadius pixels of it (its
// own peak) left out: kUnique better, and by more than the two fits may differ by chance, kSpread times
// the spread of the difference of their Fisher transforms (1 / sqrt(n - 3) each, n the overlap's
// independent samples: its pixels over kSampleArea, the area over which the detail correlates with
// itself). A lattice fits alike a repeat along (the noise alone tells the places apart), and a place of
// a narrow overlap fits only roughly; a place of a scene that does not repeat fits far better than any
// chance one.
constexpr double kUnique = 0.05;
constexpr int kPeakRadius = 4;
constexpr double kSpread = 3.0;
// A frame whose content is sparse (beads far apart on a bare slide) agrees as closely wherever its
// overlap is bare as where one bead meets another: a place is the only one that fits only when no place
// elsewhere (further than kAgreeRadius pixels) whose overlap is at least half as large agrees within
// kAgreeFactor of it (the mean square difference of the overlap's detail).
constexpr int kAgreeRadius = 8;
constexpr double kAgreeFactor = 2.0;
// The surface leaves out a band of kSurfaceBorder pixels along each frame's border, where the detail
// filter reads the frame's reflection in place of what lies beyond it, so that a narrow overlap fits
// as well as a wide one at the true place.
constexpr int kSurfaceBorder = 8;
// The peaks of the surface tried as a lattice's places when its smallest repeat is looked for.
constexpr int kRepeatPeaks = 64;
// A stream that keeps its track is searched within this share of the smallest repeat around the place
// its last steps predict: less than half of it, so that only one of the lattice's places lies there.
// Within that, its place lies within the track's error of the prediction, or within kStartReach of the
// repeat: a stream that stood still (an error of a pixel) may start again.
constexpr double kTrackReach = 0.45;
constexpr double kStartReach = 0.25;
// A stream is at rest when its prediction and error together stay within this many pixels (it moved a
// pixel at most from frame to frame).
constexpr double kRestSteps = 3;
// The shifts at which a frame's content fits itself are looked for wherever the frame overlaps itself by
// a twentieth of its area, kMinRepeatSamples independent samples and kMinOverlapSide pixels a side (a
// repeat nearly as long as the frame shows in a sliver along it; a few blobs of smooth content in a
// smaller corner fit alike by chance); of them the kRepeatPeaks best fitting better than kRepeatFloor.
constexpr int kMinRepeatShare = 20;
constexpr double kMinRepeatSamples = 32;
constexpr double kRepeatFloor = 0.3;
// A level's shift is good to a pixel of that level: the next level searches this far around it.
constexpr int kRefineReach = 3;
// The refinement compares the detail in a window of at most this many pixels a side at the overlap's
// centre: plenty to move a place by a few pixels, and the work of a frame of many pixels stays that of
// one such window. A smaller overlap is compared whole.
constexpr int kRefineWindow = 384;
// Frames of up to this many pixels are filtered whole, once per level; larger ones only in the windows
// compared.
constexpr int kWholeDetail = 1000000;
// The confirmation of a place at full size. Two frames at their true place differ by their noise (twice
// its variance), and by a part of a pixel where the place is not whole (at most half a pixel: a quarter
// of the slopes' square, across and down). The noise is the detail of the flattest strip of the two
// overlaps, or what a frame differs from itself kNoiseLag pixels along where it is nowhere flat (far
// enough for the noise of a demosaiced frame to be independent). Shading (uneven light) is taken out
// over boxes of kShadeBox pixels. A place is confirmed when, in every strip of the overlap, the
// difference stays within kAgreement times that allowance, and kContentStrips strips hold detail of
// kContent times the difference left (the noise, at the true place): content alike only by chance
// differs by about twice its variance, and one blurred cell may meet another alike in one strip, not in
// two. The bare strips (detail under kBare times the difference left) must not make up half the overlap
// and an overlap of their own (a tenth of the frame): where a few alike objects (beads far apart) lie on a
// bare slide, one meeting another agrees as closely as bare meeting bare anywhere else. A stream on its
// track, whose place is where its last steps predict, needs one strip of content. (The noise estimate is high
// where nothing is flat; there a wrong place still differs by far more than the detail it would have to
// match.)
constexpr int kShadeBox = 31;
constexpr int kNoiseLag = 3;
constexpr double kAgreement = 1.25;
constexpr double kContent = 2.0;
constexpr double kBare = 0.75;
constexpr int kContentStrips = 2;
// The difference of two 8-bit frames that agree to the last bit.
constexpr double kQuantum = 1.0 / 6;
// The strips are compared in windows of at most this many pixels a side.
constexpr int kConfirmWindow = 256;

// Overlap of two frames of `size` whose second lies at `d` (integer) relative to the first.
bool overlapRects(cv::Size size, cv::Point d, cv::Rect* inPrev, cv::Rect* inCur) {
    const int w = size.width - std::abs(d.x);
    const int h = size.height - std::abs(d.y);
    if (w <= 0 || h <= 0) return false;
    *inPrev = cv::Rect(std::max(0, d.x), std::max(0, d.y), w, h);
    *inCur = cv::Rect(std::max(0, -d.x), std::max(0, -d.y), w, h);
    return true;
}

bool enoughOverlap(cv::Size size, const cv::Rect& r) {
    return r.area() * kMinOverlapShare >= size.area() && r.width >= kMinOverlapSide &&
           r.height >= kMinOverlapSide;
}

cv::Mat detail(const cv::Mat& grey) {
    cv::Mat fine, coarse;
    cv::GaussianBlur(grey, fine, cv::Size(0, 0), kDetailFine);
    cv::GaussianBlur(grey, coarse, cv::Size(0, 0), kDetailCoarse);
    return fine - coarse;
}

// One level of the registration: the grey frames at a scale, and their detail when it is filtered whole.
struct Level {
    double scale = 1;
    cv::Mat prev, cur;
    cv::Mat prevDetail, curDetail;
};

// The detail of a part of a frame. OpenCV's filters read a part's surroundings in its frame, so the
// detail of a part is that of the whole frame there.
cv::Mat detailIn(const cv::Mat& grey, const cv::Mat& whole, const cv::Rect& r) {
    return whole.empty() ? detail(grey(r)) : whole(r);
}

// The window of at most `side` pixels a side at the centre of r.
cv::Rect centred(const cv::Rect& r, int side) {
    const int w = std::min(r.width, side), h = std::min(r.height, side);
    return cv::Rect(r.x + (r.width - w) / 2, r.y + (r.height - h) / 2, w, h);
}

cv::Rect shrunk(const cv::Rect& r, int by) {
    return cv::Rect(r.x + by, r.y + by, r.width - 2 * by, r.height - 2 * by);
}

bool bigEnough(const cv::Rect& r) {
    return r.width >= kMinOverlapSide && r.height >= kMinOverlapSide;
}

// The frames at `scale`, with the detail of the whole frames when they are small.
Level makeLevel(const cv::Mat& prev, const cv::Mat& cur, double scale) {
    Level l;
    l.scale = scale;
    cv::Mat a = prev, b = cur;
    if (scale < 1) {
        cv::resize(prev, a, cv::Size(), scale, scale, cv::INTER_AREA);
        cv::resize(cur, b, cv::Size(), scale, scale, cv::INTER_AREA);
    }
    l.prev = a;
    l.cur = b;
    if (a.total() <= static_cast<std::size_t>(kWholeDetail)) {
        l.prevDetail = detail(a);
        l.curDetail = detail(b);
    }
    return l;
}

// The shift of best overlap correlation near `d` (pixels of the level): searched within kRefineReach
// again around each better one until it holds, in a window at the overlap's centre. The detail where no
// border reaches decides; a narrow overlap is compared grey.
cv::Point refineAt(const Level& l, cv::Point d) {
    constexpr int kRounds = 8;
    const int r = kRefineReach;
    for (int round = 0; round < kRounds; ++round) {
        cv::Rect a, b;
        if (!overlapRects(l.prev.size(), d, &a, &b)) return d;
        // The window in the second frame, and the same place in the first with the reach around it.
        const auto around = [&](const cv::Rect& t) {
            return cv::Rect(t.tl() - b.tl() + a.tl() - cv::Point(r, r), t.size() + cv::Size(2 * r, 2 * r));
        };
        cv::Mat result;
        if (const cv::Rect inner = shrunk(b, kDetailBorder + r); bigEnough(inner)) {
            const cv::Rect t = centred(inner, kRefineWindow);
            cv::matchTemplate(detailIn(l.prev, l.prevDetail, around(t)), detailIn(l.cur, l.curDetail, t),
                              result, cv::TM_CCOEFF_NORMED);
        } else if (const cv::Rect grey = shrunk(b, r); bigEnough(grey)) {
            const cv::Rect t = centred(grey, kRefineWindow);
            cv::matchTemplate(l.prev(around(t)), l.cur(t), result, cv::TM_CCOEFF_NORMED);
        } else {
            return d;
        }
        cv::Point best;
        cv::minMaxLoc(result, nullptr, nullptr, nullptr, &best);
        const cv::Point step = best - cv::Point(r, r);
        if (step == cv::Point()) return d;
        d += step;
    }
    return d;
}

double meanSquare(const cv::Mat& m) {
    return m.total() ? m.dot(m) / static_cast<double>(m.total()) : 0.0;
}

// The part of a window finer than the shading.
cv::Mat unshaded(const cv::Mat& m) {
    cv::Mat low;
    cv::blur(m, low, cv::Size(kShadeBox, kShadeBox), cv::Point(-1, -1),
             cv::BORDER_REFLECT | cv::BORDER_ISOLATED);
    return m - low;
}

// How much a window differs from itself `lag` pixels along, across and down.
double selfDifference(const cv::Mat& m, int lag) {
    const cv::Mat across = m.colRange(lag, m.cols) - m.colRange(0, m.cols - lag);
    const cv::Mat down = m.rowRange(lag, m.rows) - m.rowRange(0, m.rows - lag);
    return (meanSquare(across) + meanSquare(down)) / 2;
}

// The agreement of the overlap of the grey frames at full size, the second at `d` (see kAgreement), in
// kParts strips across its longer side, each in a window at its centre: whether it confirms the place,
// and the correlation of the overlap's content, the lowest among the strips that hold content (-1: none).
struct Agreement {
    bool confirmed = false;
    double score = -1;
    double worst = 0; // the largest difference of a strip for its allowance; 0 when not compared
};

Agreement agreement(const cv::Mat& prev, const cv::Mat& cur, cv::Point d, bool tracked) {
    Agreement result;
    cv::Rect ia, ib;
    if (!overlapRects(prev.size(), d, &ia, &ib) || !enoughOverlap(prev.size(), ia)) return result;
    const bool wide = ia.width >= ia.height;
    const int length = wide ? ia.width : ia.height;
    struct Strip {
        double residual, slopes, detailA, detailB;
        int area;
    } strips[kParts];
    double noise = -1; // twice the noise variance
    for (int k = 0; k < kParts; ++k) {
        const int from = length * k / kParts, to = length * (k + 1) / kParts;
        const cv::Rect part =
            centred(wide ? cv::Rect(from, 0, to - from, ia.height) : cv::Rect(0, from, ia.width, to - from),
                    kConfirmWindow);
        if (part.width <= kNoiseLag || part.height <= kNoiseLag) return result;
        const cv::Mat a = prev(part + ia.tl()), b = cur(part + ib.tl());
        const double detailA = meanSquare(unshaded(a)), detailB = meanSquare(unshaded(b));
        const double far = std::min(selfDifference(a, kNoiseLag), selfDifference(b, kNoiseLag));
        const double flat = 2 * std::min(detailA, detailB);
        noise = noise < 0 ? std::min(flat, far) : std::min({noise, flat, far});
        strips[k] = {meanSquare(unshaded(a - b)), (selfDifference(a, 1) + selfDifference(b, 1)) / 2, detailA,
                     detailB, (to - from) * (wide ? ia.height : ia.width)};
    }
    bool agrees = true;
    int content = 0, bare = 0;
    for (const Strip& s : strips) {
        const double allowance = noise + std::max(0.0, s.slopes - noise) / 2;
        result.worst = std::max(result.worst, s.residual / std::max(allowance, 1e-9));
        if (s.residual > kAgreement * allowance) agrees = false;
        const double held = (s.detailA + s.detailB) / 2 / std::max(s.residual, kQuantum);
        if (held < kBare) bare += s.area;
        if (held < kContent) continue;
        // The correlation of the strip's content: its covariance from the two variances and the residual.
        const double ncc = (s.detailA + s.detailB - s.residual) / (2 * std::sqrt(s.detailA * s.detailB));
        result.score = result.score <= -1 ? ncc : std::min(result.score, ncc);
        ++content;
    }
    result.confirmed =
        agrees && (tracked ? content >= 1
                           : content >= kContentStrips &&
                                 (bare * 2 < ia.area() || bare * kMinOverlapShare < prev.size().area()));
    return result;
}

// A peak of the fit surface: the place of the second frame (pixels of the surface's level) and the fit
// there.
struct Peak {
    cv::Point at;
    float fit;
    float samples; // the overlap's independent samples
};

// Every place's fit: its peaks, best first, and at each place (x, y) the overlap's independent samples
// and the mean square difference of its detail, at (x + origin.x, y + origin.y).
struct Surface {
    std::vector<Peak> peaks;
    cv::Mat samples, misfit;
    cv::Point origin;
    double shortSide = 0;  // the frame's short side at the surface's scale
    cv::Size frame, inner; // the frame at the surface's scale, and its part compared
};

// Whether the surface holds the place `d` (pixels of its level): the frames overlap enough there, as
// fitSurface asks.
bool onSurface(const Surface& s, cv::Point d) {
    const int rows = s.inner.height - std::abs(d.y), frameRows = s.frame.height - std::abs(d.y);
    const int cols = s.inner.width - std::abs(d.x), frameCols = s.frame.width - std::abs(d.x);
    return rows >= kMinOverlapSide && frameRows >= kMinOverlapSide && cols >= kMinOverlapSide &&
           frameCols >= kMinOverlapSide &&
           static_cast<double>(frameCols) * frameRows * kMinOverlapShare >= s.frame.area();
}

// The inner part of a frame's detail at the surface's level that the surface compares (kSurfaceBorder
// pixels left out along each border), and the size its transform is padded to: room for every place.
cv::Rect innerOf(cv::Size frame) {
    return cv::Rect(kSurfaceBorder, kSurfaceBorder, frame.width - 2 * kSurfaceBorder,
                    frame.height - 2 * kSurfaceBorder);
}

cv::Size paddedOf(const cv::Rect& inner) {
    return cv::Size(cv::getOptimalDFTSize(2 * inner.width - 1), cv::getOptimalDFTSize(2 * inner.height - 1));
}

// The correlation of the overlap's detail at every place of the second frame (b) relative to the first
// (a) where they overlap enough, from one cross-correlation of the frames padded with zeros (the sum of
// the products over the overlap) and the sums of each frame over its part of the overlap: its highest
// local maxima (over 5 x 5 pixels), best first. The frames' overlap must be enough for a place (a tenth
// of the frame), the part compared leaves out kSurfaceBorder pixels along each frame's border.
Surface fitSurface(const Prepared& pa, const Prepared& pb) {
    const cv::Size frame = pa.detail.size();
    const cv::Rect inner = innerOf(frame);
    Surface result;
    if (!bigEnough(inner) || pa.spectrum.empty() || pb.spectrum.empty()) return result;
    const int w = inner.width, h = inner.height;
    const cv::Size padded = pa.spectrum.size();
    cv::Mat cross, products;
    cv::mulSpectrums(pa.spectrum, pb.spectrum, cross, 0, true);
    cv::idft(cross, products, cv::DFT_SCALE | cv::DFT_REAL_OUTPUT);
    // surface(y, x) is the place (x - w + 1, y - h + 1); -2 where the overlap is too small or flat.
    cv::Mat surface(2 * h - 1, 2 * w - 1, CV_32F, cv::Scalar(-2));
    cv::Mat area(surface.size(), CV_32F, cv::Scalar(0)), misfit(surface.size(), CV_32F, cv::Scalar(-1));
    const double least = static_cast<double>(frame.area()) / kMinOverlapShare;
    for (int dy = 1 - h; dy < h; ++dy) {
        // The overlap's rows in each frame's inner part, and its height in the whole frames.
        const int rows = h - std::abs(dy), frameRows = frame.height - std::abs(dy);
        if (rows < kMinOverlapSide || frameRows < kMinOverlapSide) continue;
        const int ya = std::max(0, dy), yb = std::max(0, -dy);
        const double *a0 = pa.sums.ptr<double>(ya), *a1 = pa.sums.ptr<double>(ya + rows);
        const double *aa0 = pa.squares.ptr<double>(ya), *aa1 = pa.squares.ptr<double>(ya + rows);
        const double *b0 = pb.sums.ptr<double>(yb), *b1 = pb.sums.ptr<double>(yb + rows);
        const double *bb0 = pb.squares.ptr<double>(yb), *bb1 = pb.squares.ptr<double>(yb + rows);
        float* row = surface.ptr<float>(dy + h - 1);
        float* rowArea = area.ptr<float>(dy + h - 1);
        float* rowMisfit = misfit.ptr<float>(dy + h - 1);
        const float* sums = products.ptr<float>((dy + padded.height) % padded.height);
        for (int dx = 1 - w; dx < w; ++dx) {
            const int cols = w - std::abs(dx), frameCols = frame.width - std::abs(dx);
            if (cols < kMinOverlapSide || frameCols < kMinOverlapSide ||
                static_cast<double>(frameCols) * frameRows < least)
                continue;
            const int xa = std::max(0, dx), xb = std::max(0, -dx);
            const double n = static_cast<double>(cols) * rows;
            const double sa = a1[xa + cols] - a0[xa + cols] - a1[xa] + a0[xa];
            const double sb = b1[xb + cols] - b0[xb + cols] - b1[xb] + b0[xb];
            const double va = aa1[xa + cols] - aa0[xa + cols] - aa1[xa] + aa0[xa] - sa * sa / n;
            const double vb = bb1[xb + cols] - bb0[xb + cols] - bb1[xb] + bb0[xb] - sb * sb / n;
            if (va <= 1e-6 * n || vb <= 1e-6 * n) continue;
            const double c = sums[(dx + padded.width) % padded.width] - sa * sb / n;
            row[dx + w - 1] = static_cast<float>(c / std::sqrt(va * vb));
            rowArea[dx + w - 1] = static_cast<float>(n / kSampleArea);
            rowMisfit[dx + w - 1] = static_cast<float>((va + vb - 2 * c) / n);
        }
    }
    cv::Mat around;
    cv::dilate(surface, around, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
    std::vector<Peak> peaks;
    for (int y = 0; y < surface.rows; ++y) {
        const float* v = surface.ptr<float>(y);
        const float* m = around.ptr<float>(y);
        for (int x = 0; x < surface.cols; ++x)
            if (v[x] > 0 && v[x] >= m[x])
                result.peaks.push_back({cv::Point(x - w + 1, y - h + 1), v[x], area.at<float>(y, x)});
    }
    std::sort(result.peaks.begin(), result.peaks.end(),
              [](const Peak& p, const Peak& q) { return p.fit > q.fit; });
    result.samples = area;
    result.misfit = misfit;
    result.origin = cv::Point(w - 1, h - 1);
    result.shortSide = std::min(frame.width, frame.height);
    result.frame = frame;
    result.inner = inner.size();
    return result;
}

// The shifts at which a frame's detail at its surface's level fits itself: the local maxima (over 5 x 5
// pixels) of the correlation of the whole detail with itself shifted, wherever it overlaps itself by
// kMinOverlapSide pixels a side, a twentieth of its area and kMinRepeatSamples, but for the frame's own place
// (kAgreeRadius around it); best first, at most kRepeatPeaks of those over kRepeatFloor, each with its
// opposite.
std::vector<Repeat> selfRepeats(const cv::Mat& d) {
    std::vector<Repeat> out;
    const int w = d.cols, h = d.rows;
    if (w < 2 * kMinOverlapSide || h < 2 * kMinOverlapSide) return out;
    const cv::Size padded(cv::getOptimalDFTSize(2 * w - 1), cv::getOptimalDFTSize(2 * h - 1));
    cv::Mat buf = cv::Mat::zeros(padded, CV_32F), spectrum, power, products, sums, squares;
    d.copyTo(buf(cv::Rect(0, 0, w, h)));
    cv::dft(buf, spectrum, 0, h);
    cv::mulSpectrums(spectrum, spectrum, power, 0, true);
    cv::idft(power, products, cv::DFT_SCALE | cv::DFT_REAL_OUTPUT);
    cv::integral(d, sums, squares, CV_64F, CV_64F);
    // fit(y, x) is the shift (x - w + 1, y), downwards only: a shift fits as its opposite does.
    const int reachX = w - kMinOverlapSide, reachY = h - kMinOverlapSide;
    cv::Mat fit(reachY + 1, 2 * reachX + 1, CV_32F, cv::Scalar(-2)), area(fit.size(), CV_32F, cv::Scalar(0));
    for (int dy = 0; dy <= reachY; ++dy) {
        const int rows = h - dy;
        const double *a0 = sums.ptr<double>(dy), *a1 = sums.ptr<double>(h);
        const double *aa0 = squares.ptr<double>(dy), *aa1 = squares.ptr<double>(h);
        const double *b0 = sums.ptr<double>(0), *b1 = sums.ptr<double>(rows);
        const double *bb0 = squares.ptr<double>(0), *bb1 = squares.ptr<double>(rows);
        const float* p = products.ptr<float>(dy);
        float* row = fit.ptr<float>(dy);
        float* rowArea = area.ptr<float>(dy);
        for (int dx = -reachX; dx <= reachX; ++dx) {
            const int cols = w - std::abs(dx), xa = std::max(0, dx), xb = std::max(0, -dx);
            const double n = static_cast<double>(cols) * rows;
            if (n * kMinRepeatShare < static_cast<double>(w) * h || n < kMinRepeatSamples * kSampleArea)
                continue;
            const double sa = a1[xa + cols] - a0[xa + cols] - a1[xa] + a0[xa];
            const double sb = b1[xb + cols] - b0[xb + cols] - b1[xb] + b0[xb];
            const double va = aa1[xa + cols] - aa0[xa + cols] - aa1[xa] + aa0[xa] - sa * sa / n;
            const double vb = bb1[xb + cols] - bb0[xb + cols] - bb1[xb] + bb0[xb] - sb * sb / n;
            if (va <= 1e-6 * n || vb <= 1e-6 * n) continue;
            const double c = p[(dx + padded.width) % padded.width] - sa * sb / n;
            row[dx + reachX] = static_cast<float>(c / std::sqrt(va * vb));
            rowArea[dx + reachX] = static_cast<float>(n / kSampleArea);
        }
    }
    cv::Mat around;
    cv::dilate(fit, around, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
    for (int y = 0; y < fit.rows; ++y) {
        const float* v = fit.ptr<float>(y);
        const float* m = around.ptr<float>(y);
        for (int x = 0; x < fit.cols; ++x) {
            const cv::Point at(x - reachX, y);
            if (v[x] > kRepeatFloor && v[x] >= m[x] && std::max(std::abs(at.x), at.y) > kAgreeRadius)
                out.push_back({at, v[x], area.at<float>(y, x)});
        }
    }
    std::sort(out.begin(), out.end(), [](const Repeat& p, const Repeat& q) { return p.fit > q.fit; });
    if (out.size() > static_cast<std::size_t>(kRepeatPeaks)) out.resize(kRepeatPeaks);
    const std::size_t half = out.size();
    for (std::size_t i = 0; i < half; ++i) out.push_back({-out[i].at, out[i].fit, out[i].samples});
    return out;
}

const std::vector<Repeat>& repeatsOf(const Prepared& p) {
    if (!p.repeats) p.repeats = std::make_shared<const std::vector<Repeat>>(selfRepeats(p.detail));
    return *p.repeats;
}

// Whether a place elsewhere, within `reach` of `centre` when given, agrees about as closely as `p` over an
// overlap at least half as large (see kAgreeFactor).
bool agreesElsewhere(const Surface& s, const Peak& p, const cv::Point2d* centre, double reach) {
    const cv::Point at = p.at + s.origin;
    const float own = s.misfit.at<float>(at);
    for (int y = 0; y < s.misfit.rows; ++y) {
        const float* m = s.misfit.ptr<float>(y);
        const float* n = s.samples.ptr<float>(y);
        for (int x = 0; x < s.misfit.cols; ++x) {
            if (m[x] < 0 || m[x] > kAgreeFactor * own || n[x] * 2 < p.samples) continue;
            if (std::max(std::abs(x - at.x), std::abs(y - at.y)) <= kAgreeRadius) continue;
            if (centre && cv::norm(cv::Point2d(x - s.origin.x, y - s.origin.y) - *centre) > reach) continue;
            return true;
        }
    }
    return false;
}

bool clearlyBetter(const Peak& p, const Peak& q) {
    if (p.fit - q.fit < kUnique) return false;
    const auto z = [](double r) { return std::atanh(std::min(r, 0.999)); };
    const auto variance = [](double n) { return 1 / std::max(n - 3, 1.0); };
    return z(p.fit) - z(q.fit) >= kSpread * std::sqrt(variance(p.samples) + variance(q.samples));
}

bool apart(cv::Point p, cv::Point q) {
    return std::max(std::abs(p.x - q.x), std::abs(p.y - q.y)) > kPeakRadius;
}

// The repeats of the scene the session revealed that a frame of `frame` pixels (at a surface's scale)
// cannot show itself, at that scale. A repeat along which the frame overlaps itself as much as its own
// repeats are looked for is judged by the frame's own fit there (a brick wall's bricks, alike but for their
// grain, fit a frame a brick along less well than they fitted where they were revealed).
std::vector<Repeat> knownAt(const std::vector<Shift::Rival>* known, double scale, cv::Size frame) {
    std::vector<Repeat> out;
    if (known)
        for (const Shift::Rival& r : *known) {
            const cv::Point at(cvRound(r.step.x * scale), cvRound(r.step.y * scale));
            const int cols = frame.width - std::abs(at.x), rows = frame.height - std::abs(at.y);
            if (cols >= kMinOverlapSide && rows >= kMinOverlapSide &&
                static_cast<double>(cols) * rows * kMinRepeatShare >= frame.area())
                continue;
            out.push_back({at, static_cast<float>(r.fit), static_cast<float>(r.samples * scale * scale)});
        }
    return out;
}

// The rival of a place of the surface that the surface does not hold: a shift at which either frame's
// content fits itself about as well as the place fits (not clearly worse), or a repeat of the scene the
// session revealed (`known`), leads from it to a place where the frames overlap too little for the surface,
// whose fit was therefore never compared (a scene that repeats, a frame whose true place overlaps less than
// a tenth or not at all: the surface holds only the places a whole repeat away). On a track (`centre`
// given) only rivals within `reach` of the prediction count: the track tells the others apart. The
// repeat that leads there, with its fit.
std::optional<Repeat> rivalOffSurface(const Surface& s, const Peak& place, const Prepared& prev,
                                      const Prepared& cur, const std::vector<Repeat>& known,
                                      const cv::Point2d* centre, double reach) {
    for (const std::vector<Repeat>* repeats : {&repeatsOf(prev), &repeatsOf(cur), &known})
        for (const Repeat& r : *repeats) {
            if (clearlyBetter(place, Peak{r.at, r.fit, r.samples})) continue;
            const cv::Point at = place.at + r.at;
            if (centre && cv::norm(cv::Point2d(at) - *centre) > reach) continue;
            if (!onSurface(s, at)) return r;
        }
    return std::nullopt;
}

// The place of the second frame among the peaks of the fit surface at `scale`: the best one when it fits
// clearly better than every other, and no rival off the surface could fit as well. Where several fit
// alike (the content repeats), a stream on its track is searched within kTrackReach of the smallest
// repeat around the place predicted, when the prediction may be off by less than that: the place within
// the track's error there (kStartReach of the repeat at least), when it fits clearly better than any
// other place there and no place fits clearly better than it. Nothing when no place is the only one that
// fits; offTrack when a place away from the track fits clearly better, or none on it fits at all.
// The place chosen, and whether it lies where the stream's track predicts it.
struct Chosen {
    cv::Point at;
    bool tracked;
};
struct Judged {
    std::optional<Chosen> chosen;
    bool offTrack = false;
    // Places fit alike: the best place, and the repeats from it to its rivals (fit and samples of each).
    std::optional<cv::Point> alikeAt;
    std::vector<Repeat> rivals;
};

// The places of the surface other than `top` that fit not clearly worse than it (at most kRivalsKept):
// the repeats from it to them.
constexpr std::size_t kRivalsKept = 4;
Judged fitAlike(const std::vector<Peak>& peaks, const Peak& top) {
    Judged j;
    j.alikeAt = top.at;
    for (const Peak& p : peaks) {
        if (clearlyBetter(top, p)) break;
        if (apart(p.at, top.at) && j.rivals.size() < kRivalsKept)
            j.rivals.push_back({p.at - top.at, p.fit, p.samples});
    }
    return j;
}

Judged onlyPlace(const Surface& surface, const Track* track, double scale, const Prepared& prev,
                 const Prepared& cur, const std::vector<Repeat>& known) {
    const std::vector<Peak>& peaks = surface.peaks;
    if (peaks.empty()) return {};
    const Peak& top = peaks.front();
    const auto rival =
        std::find_if(peaks.begin(), peaks.end(), [&](const Peak& p) { return apart(p.at, top.at); });
    const cv::Point2d predicted = track ? track->predicted * scale : cv::Point2d();
    const double error = track ? track->error * scale : 0;
    if (rival == peaks.end() || clearlyBetter(top, *rival)) {
        if (agreesElsewhere(surface, top, nullptr, 0)) return {};
        // The only place that fits is also where the stream's track puts it when the prediction is good to
        // less than kTrackReach of the distance to any other peak and of the frame's short side (a repeat
        // longer than the frame does not show on the surface): then the stream holds it by continuity,
        // however little content the overlap holds.
        bool onTrack = false;
        if (track) {
            const double room =
                std::min(surface.shortSide, rival == peaks.end() ? std::numeric_limits<double>::infinity()
                                                                 : cv::norm(rival->at - top.at));
            onTrack = error < kTrackReach * room && cv::norm(cv::Point2d(top.at) - predicted) <= error;
        }
        if (const auto r =
                rivalOffSurface(surface, top, prev, cur, known, onTrack ? &predicted : nullptr, error)) {
            Judged j;
            j.alikeAt = top.at;
            j.rivals.push_back(*r);
            return j;
        }
        return {Chosen{top.at, onTrack}, false, std::nullopt, {}};
    }
    if (!track) return fitAlike(peaks, top);
    // The smallest repeat: the shortest distance between two places that fit alike.
    double repeat = std::numeric_limits<double>::infinity();
    const std::size_t alike =
        std::min<std::size_t>(kRepeatPeaks, std::find_if(peaks.begin(), peaks.end(), [&](const Peak& p) {
                                                return clearlyBetter(top, p);
                                            }) - peaks.begin());
    for (std::size_t i = 0; i < alike; ++i)
        for (std::size_t j = i + 1; j < alike; ++j)
            if (apart(peaks[i].at, peaks[j].at))
                repeat = std::min(repeat, cv::norm(peaks[i].at - peaks[j].at));
    const double reach = kTrackReach * repeat;
    if (!(error < reach)) return fitAlike(peaks, top);
    // A stream at rest may start again by up to kStartReach of the repeat; a moving one keeps to its error,
    // which holds its last step already (a jump of a repeat and a few pixels is not a start).
    const bool atRest = cv::norm(track->predicted) + track->error <= kRestSteps;
    const double within = std::min(reach, atRest ? std::max(error, kStartReach * repeat) : error);
    const auto near = [&](const Peak& p) { return cv::norm(cv::Point2d(p.at) - predicted) <= within; };
    const auto there = std::find_if(peaks.begin(), peaks.end(), near);
    // Places alike fit a repeat apart, none where the track puts the frame, or one elsewhere fits clearly
    // better: the stream has left its track.
    if (there == peaks.end() || clearlyBetter(top, *there)) return {std::nullopt, true, std::nullopt, {}};
    for (const Peak& p : peaks)
        if (near(p) && apart(p.at, there->at) && !clearlyBetter(*there, p)) return fitAlike(peaks, top);
    if (agreesElsewhere(surface, *there, &predicted, within)) return {};
    if (rivalOffSurface(surface, *there, prev, cur, known, &predicted, within)) return {};
    return {Chosen{there->at, true}, false, std::nullopt, {}};
}

} // namespace

cv::Mat toGrey(const cv::Mat& bgr) {
    cv::Mat grey, f;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    grey.convertTo(f, CV_32F);
    return f;
}

float sharpness(const cv::Mat& grey) {
    cv::Mat lap;
    cv::Laplacian(grey, lap, CV_32F);
    cv::Scalar mean, dev;
    cv::meanStdDev(lap, mean, dev);
    const double v = dev[0] * dev[0];
    return static_cast<float>(v / (v + 100.0));
}

Prepared prepare(const cv::Mat& grey, int precision) {
    Prepared p;
    p.grey = grey;
    if (grey.empty()) return p;
    const int side = kSurfaceSides[std::clamp(precision, 0, 4)];
    if (std::min(grey.cols, grey.rows) >= kFullSide)
        while (std::min(grey.cols, grey.rows) * p.scale / 2 >= side) p.scale /= 2;
    if (p.scale < 1)
        cv::resize(grey, p.small, cv::Size(), p.scale, p.scale, cv::INTER_AREA);
    else
        p.small = grey;
    if (std::min(p.small.cols, p.small.rows) < 2 * kMinOverlapSide) return p;
    p.detail = detail(p.small);
    const cv::Rect inner = innerOf(p.detail.size());
    if (!bigEnough(inner)) return p;
    const cv::Mat part = p.detail(inner);
    cv::Mat padded = cv::Mat::zeros(paddedOf(inner), CV_32F);
    part.copyTo(padded(cv::Rect(cv::Point(), inner.size())));
    cv::dft(padded, p.spectrum, 0, inner.height);
    cv::integral(part, p.sums, p.squares, CV_64F, CV_64F);
    return p;
}

namespace {

// The place chosen on the surface at `scale`, taken to the whole pixel at full size and confirmed by the
// overlap there; score -1 when the overlap does not confirm it.
Shift confirmed(const Prepared& prev, const Prepared& cur, const Chosen& chosen, double scale) {
    Shift best;
    // The place is taken level by level to the whole pixel at full size. A place on the stream's track
    // that a surface at full size found is taken as it is: the window at the overlap's centre may hold
    // none of its content (a bead at the border of a bare slide) and follow the noise elsewhere. Any other
    // place must also be the best of that window, as the place of content that fits only there is.
    cv::Point d = chosen.at;
    if (scale < 1 || !chosen.tracked) {
        Level surface;
        surface.scale = scale;
        surface.prev = prev.small;
        surface.cur = cur.small;
        surface.prevDetail = prev.detail;
        surface.curDetail = cur.detail;
        d = refineAt(surface, d);
    }
    for (double s = scale * 2; s <= 1; s *= 2) {
        const Level l = makeLevel(prev.grey, cur.grey, s);
        d = refineAt(l, d * 2);
    }
    // What the overlap itself does not confirm at full size is not a place, however well it correlated.
    Agreement a = agreement(prev.grey, cur.grey, d, chosen.tracked);
    if (!a.confirmed && chosen.tracked && scale < 1) {
        // A place on the track found on a smaller surface, whose refinement the overlap's inner part did
        // not guide (its content, a bead at the border, lies where the refinement does not look): the
        // full-size places that surface pixel stands for, the one that agrees best.
        const int reach = static_cast<int>(std::ceil(1 / scale));
        const cv::Point coarse = chosen.at * static_cast<int>(std::lround(1 / scale));
        for (int y = -reach; y <= reach; ++y)
            for (int x = -reach; x <= reach; ++x) {
                const Agreement b = agreement(prev.grey, cur.grey, coarse + cv::Point(x, y), true);
                if (b.worst > 0 && (a.worst <= 0 || b.worst < a.worst)) {
                    a = b;
                    d = coarse + cv::Point(x, y);
                }
            }
    }
    if (!a.confirmed || a.score <= -1) return best;
    best.offset = cv::Point2d(d);
    best.score = a.score;
    best.tracked = chosen.tracked;
    return best;
}

} // namespace

Shift registerFrames(const Prepared& prev, const Prepared& cur, const Track* track,
                     const std::vector<Shift::Rival>* known) {
    Shift best;
    if (prev.grey.empty() || prev.grey.size() != cur.grey.size() || prev.scale != cur.scale ||
        prev.spectrum.empty() || cur.spectrum.empty())
        return best;
    const double scale = cur.scale;
    const Judged judged =
        onlyPlace(fitSurface(prev, cur), track, scale, prev, cur, knownAt(known, scale, cur.detail.size()));
    best.offTrack = judged.offTrack;
    if (judged.alikeAt) {
        // Places fit alike only where the best of them is a place: one the overlap confirms at full size.
        const Shift top = confirmed(prev, cur, Chosen{*judged.alikeAt, false}, scale);
        if (top.score > -1) {
            best.alike = true;
            for (const Repeat& r : judged.rivals)
                best.rivals.push_back({cv::Point2d(r.at) / scale, r.fit, r.samples / (scale * scale)});
        }
        return best;
    }
    const std::optional<Chosen>& only = judged.chosen;
    if (!only) return best;
    return confirmed(prev, cur, *only, scale);
}

Shift registerFrames(const cv::Mat& prev, const cv::Mat& cur, const Track* track, int precision) {
    if (prev.empty() || prev.size() != cur.size()) return Shift();
    return registerFrames(prepare(prev, precision), prepare(cur, precision), track);
}

} // namespace pictal
