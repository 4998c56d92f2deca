#include "registration.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace pictal {

namespace {

// The detail that registers: a band of sizes between the pixel noise and the shading (vignetting,
// uneven light), in pixels of the level registered.
constexpr double kDetailFine = 1.0;
constexpr double kDetailCoarse = 6.0;
// How far a frame's border reaches into its detail.
constexpr int kDetailBorder = 18;
// The correlation surface keeps frequencies up to about this many cycles per pixel: above them the
// noise outweighs the content of a smooth (microscope) frame, and phase correlation would weigh every
// frequency alike.
constexpr double kBandCycles = 0.08;
// An overlap scores only from a tenth of the frame and 8 pixels a side: a smaller one correlates by
// chance.
constexpr int kMinOverlapShare = 10;
constexpr int kMinOverlapSide = 8;
constexpr int kParts = 4;
constexpr double kDetailShare = 0.1;
// Peaks taken from each correlation surface, and the best-scored candidates refined.
constexpr int kPeaks = 4;
// The highest local maxima of a frame's autocorrelation tried as its periods, looked for where the frame's
// short side has kPeriodSide to twice that many pixels, or at full size.
constexpr int kPeriods = 12;
constexpr int kPeriodSide = 256;
constexpr int kRefined = 4;
// How much better the best place must correlate than any other for the overlap to confirm it.
constexpr double kMargin = 0.2;
// A candidate that correlates this much worse than the best at the search scale is neither the place
// nor a rival to it: it is not taken further.
constexpr double kSearchMargin = 0.4;
// A level's shift is good to a pixel of that level: the next level searches this far around it.
constexpr int kRefineReach = 3;
// The detail is compared in windows of at most this many pixels a side, a strip's at its centre, the
// refinement's at the overlap's: plenty to score a place and to move it by a few pixels, and the work
// of a frame of many pixels stays that of a few such windows. A smaller overlap is compared whole.
constexpr int kScoreWindow = 512;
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
// two. (The noise estimate is high where nothing is flat; there a wrong place still differs by far more
// than the detail it would have to match.)
constexpr int kShadeBox = 31;
constexpr int kNoiseLag = 3;
constexpr double kAgreement = 1.25;
constexpr double kContent = 2.0;
constexpr int kContentStrips = 2;
// A search level whose short side has at least kGateSide pixels refuses a candidate whose overlap differs
// there by more than kGateAgreement times the allowance in a strip (places that hold differ by a tenth of
// it at 1080p, chance ones by three times it and more).
constexpr int kGateSide = 128;
constexpr double kGateAgreement = 2.0;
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

// Normalised cross-correlation of two equal-size CV_32F images, -1 when either is flat; `energy` gets
// the variance of the two (per pixel).
double nccWhole(const cv::Mat& a, const cv::Mat& b, double* energy) {
    const double n = static_cast<double>(a.total());
    const double sa = cv::sum(a)[0], sb = cv::sum(b)[0];
    const double saa = a.dot(a) - sa * sa / n, sbb = b.dot(b) - sb * sb / n;
    const double sab = a.dot(b) - sa * sb / n;
    *energy = (saa + sbb) / n;
    if (saa <= 1e-6 * n || sbb <= 1e-6 * n) return -1;
    const double v = sab / std::sqrt(saa * sbb);
    return std::isfinite(v) ? v : -1;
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

// The correlation of an overlap's detail (ia in the first frame, ib in the second) in kParts strips
// across its longer side, each in a window at its centre; the lowest among the strips that carry detail
// (a share of the richest one's variance): a true place correlates throughout, a chance one mostly
// where one feature happens to meet another. Where only one strip carries detail, every strip counts.
double ncc(const Level& l, const cv::Rect& ia, const cv::Rect& ib) {
    const bool wide = ia.width >= ia.height;
    const int length = wide ? ia.width : ia.height;
    double score[kParts], energy[kParts];
    for (int k = 0; k < kParts; ++k) {
        const int from = length * k / kParts, to = length * (k + 1) / kParts;
        const cv::Rect part =
            centred(wide ? cv::Rect(from, 0, to - from, ia.height) : cv::Rect(0, from, ia.width, to - from),
                    kScoreWindow);
        score[k] = nccWhole(detailIn(l.prev, l.prevDetail, part + ia.tl()),
                            detailIn(l.cur, l.curDetail, part + ib.tl()), &energy[k]);
    }
    const double richest = *std::max_element(energy, energy + kParts);
    const int rich = static_cast<int>(
        std::count_if(energy, energy + kParts, [&](double e) { return e >= kDetailShare * richest; }));
    double lowest = 1;
    for (int k = 0; k < kParts; ++k)
        if (rich < 2 || energy[k] >= kDetailShare * richest) lowest = std::min(lowest, score[k]);
    return lowest;
}

cv::Rect shrunk(const cv::Rect& r, int by) {
    return cv::Rect(r.x + by, r.y + by, r.width - 2 * by, r.height - 2 * by);
}

bool bigEnough(const cv::Rect& r) {
    return r.width >= kMinOverlapSide && r.height >= kMinOverlapSide;
}

// The correlation of the overlap's detail. A frame's border lies inside the other's overlap, where the
// filter would see it in one frame and not in the other and weigh against the true place: the detail is
// compared where no border reaches, or, in a narrow overlap, throughout.
double overlapScore(const Level& l, cv::Point d) {
    cv::Rect a, b;
    if (!overlapRects(l.prev.size(), d, &a, &b) || !enoughOverlap(l.prev.size(), a)) return -1;
    const cv::Rect ia = shrunk(a, kDetailBorder), ib = shrunk(b, kDetailBorder);
    if (bigEnough(ia) && enoughOverlap(l.prev.size(), ia)) return ncc(l, ia, ib);
    return ncc(l, a, b);
}

// The frames at `scale`, with the detail of the whole frames at the search level (`search`: every
// candidate's score reads it) or when they are small.
Level makeLevel(const cv::Mat& prev, const cv::Mat& cur, double scale, bool search) {
    Level l;
    l.scale = scale;
    cv::Mat a = prev, b = cur;
    if (scale < 1) {
        cv::resize(prev, a, cv::Size(), scale, scale, cv::INTER_AREA);
        cv::resize(cur, b, cv::Size(), scale, scale, cv::INTER_AREA);
    }
    l.prev = a;
    l.cur = b;
    if (search || a.total() <= static_cast<std::size_t>(kWholeDetail)) {
        l.prevDetail = detail(a);
        l.curDetail = detail(b);
    }
    return l;
}

// The weight of each frequency of a spectrum of `size` kept by the correlation surfaces: a Gaussian of
// kBandCycles cycles per pixel (one factor across, one down), nothing at the mean.
cv::Mat bandWeight(cv::Size size) {
    const double k = -1.0 / (2 * kBandCycles * kBandCycles);
    const auto along = [k](int n) {
        std::vector<float> w(n);
        for (int i = 0; i < n; ++i) {
            const double f = static_cast<double>(std::min(i, n - i)) / n;
            w[i] = static_cast<float>(std::exp(k * f * f));
        }
        return w;
    };
    const std::vector<float> across = along(size.width), down = along(size.height);
    cv::Mat weight(size, CV_32F);
    for (int v = 0; v < size.height; ++v) {
        float* row = weight.ptr<float>(v);
        for (int u = 0; u < size.width; ++u) row[u] = across[u] * down[v];
    }
    weight.at<float>(0, 0) = 0;
    return weight;
}

cv::Mat spectrum(const cv::Mat& a, const cv::Mat& window) {
    cv::Mat f;
    cv::dft(window.empty() ? a : a.mul(window), f, cv::DFT_COMPLEX_OUTPUT);
    return f;
}

// Band-limited phase correlation of b against a: the surface whose peaks lie at the places of b
// relative to a, modulo the frame size.
cv::Mat correlationSurface(const cv::Mat& a, const cv::Mat& b, const cv::Mat& window) {
    cv::Mat fa, fb, cross;
    cv::dft(window.empty() ? a : a.mul(window), fa, cv::DFT_COMPLEX_OUTPUT);
    cv::dft(window.empty() ? b : b.mul(window), fb, cv::DFT_COMPLEX_OUTPUT);
    cv::mulSpectrums(fa, fb, cross, 0, true);
    const int w = cross.cols, h = cross.rows;
    const double k = -1.0 / (2 * kBandCycles * kBandCycles);
    for (int v = 0; v < h; ++v) {
        const double fv = static_cast<double>(std::min(v, h - v)) / h;
        auto* row = cross.ptr<cv::Vec2f>(v);
        for (int u = 0; u < w; ++u) {
            const double fu = static_cast<double>(std::min(u, w - u)) / w;
            const double mag = std::hypot(row[u][0], row[u][1]);
            const double g = (u == 0 && v == 0) || mag <= 0 ? 0.0 : std::exp(k * (fu * fu + fv * fv)) / mag;
            row[u] = cv::Vec2f(static_cast<float>(row[u][0] * g), static_cast<float>(row[u][1] * g));
        }
    }
    cv::Mat surface;
    cv::idft(cross, surface, cv::DFT_REAL_OUTPUT | cv::DFT_SCALE);
    return surface;
}

// The band-limited autocorrelation of a frame about its mean, windowed: its peaks away from the centre
// lie where the frame repeats itself.
cv::Mat autocorrelation(const cv::Mat& a, const cv::Mat& window, const cv::Mat& band) {
    const cv::Mat f = spectrum(a - cv::mean(a)[0], window);
    cv::Mat power(f.size(), CV_32FC2);
    for (int v = 0; v < power.rows; ++v) {
        const auto* in = f.ptr<cv::Vec2f>(v);
        const float* weight = band.ptr<float>(v);
        auto* out = power.ptr<cv::Vec2f>(v);
        for (int u = 0; u < power.cols; ++u)
            out[u] = cv::Vec2f((in[u][0] * in[u][0] + in[u][1] * in[u][1]) * weight[u], 0.0f);
    }
    cv::Mat surface;
    cv::idft(power, surface, cv::DFT_REAL_OUTPUT | cv::DFT_SCALE);
    return surface;
}

// The kPeaks highest separate peaks of a surface, as shifts in (-size/2, size/2].
void addPeaks(cv::Mat surface, std::vector<cv::Point>* peaks) {
    const int w = surface.cols, h = surface.rows;
    for (int i = 0; i < kPeaks; ++i) {
        cv::Point at;
        cv::minMaxLoc(surface, nullptr, nullptr, nullptr, &at);
        peaks->emplace_back(at.x > w / 2 ? at.x - w : at.x, at.y > h / 2 ? at.y - h : at.y);
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx)
                surface.at<float>((at.y + dy + h) % h, (at.x + dx + w) % w) = -1e30f;
    }
}

struct Candidate {
    cv::Point shift; // in pixels of its level
    double score;
};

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

Agreement agreement(const cv::Mat& prev, const cv::Mat& cur, cv::Point d) {
    Agreement result;
    cv::Rect ia, ib;
    if (!overlapRects(prev.size(), d, &ia, &ib) || !enoughOverlap(prev.size(), ia)) return result;
    const bool wide = ia.width >= ia.height;
    const int length = wide ? ia.width : ia.height;
    struct Strip {
        double residual, slopes, detailA, detailB;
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
                     detailB};
    }
    bool agrees = true;
    int content = 0;
    for (const Strip& s : strips) {
        const double allowance = noise + std::max(0.0, s.slopes - noise) / 2;
        result.worst = std::max(result.worst, s.residual / std::max(allowance, 1e-9));
        if (s.residual > kAgreement * allowance) agrees = false;
        if ((s.detailA + s.detailB) / 2 < kContent * std::max(s.residual, kQuantum)) continue;
        // The correlation of the strip's content: its covariance from the two variances and the residual.
        const double ncc = (s.detailA + s.detailB - s.residual) / (2 * std::sqrt(s.detailA * s.detailB));
        result.score = result.score <= -1 ? ncc : std::min(result.score, ncc);
        ++content;
    }
    result.confirmed = agrees && content >= kContentStrips;
    return result;
}

// Whether the second frame repeats itself about as well as it fits the first at its place: `d` (full
// size) in `levels` (the level its periods are looked for at first, full size last), where the content of the
// overlap correlates `fit`. Its periods are the highest local maxima of its autocorrelation at the first
// level (the centre left out), where its detail correlates with itself within kMargin of the place's
// correlation there and better than at half the period (a smooth frame's broad central peak falls off); each
// is taken to full size as a place is, and is a repeat when the frame's content correlates with itself there
// within kMargin of `fit`.
bool repeatsNearlyAsWell(const std::vector<Level>& levels, const cv::Mat& cur, cv::Point d, double fit) {
    const Level& first = levels.front();
    cv::Mat window;
    cv::createHanningWindow(window, first.cur.size(), CV_32F);
    const cv::Mat surface = autocorrelation(first.cur, window, bandWeight(first.cur.size()));
    const double fitThere =
        overlapScore(first, cv::Point(cvRound(d.x * first.scale), cvRound(d.y * first.scale)));
    std::vector<Level> selves;
    for (const Level& l : levels) {
        Level self;
        self.scale = l.scale;
        self.prev = self.cur = l.cur;
        self.prevDetail = self.curDetail = l.curDetail;
        selves.push_back(self);
    }
    const cv::Size size = surface.size();
    cv::Mat wrapped, around;
    cv::copyMakeBorder(surface, wrapped, 1, 1, 1, 1, cv::BORDER_WRAP);
    cv::dilate(wrapped, around, cv::Mat());
    std::vector<std::pair<float, cv::Point>> maxima;
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
            const float v = surface.at<float>(y, x);
            if ((x || y) && v > 0 && v >= around.at<float>(y + 1, x + 1))
                maxima.emplace_back(v, cv::Point(x > size.width / 2 ? x - size.width : x,
                                                 y > size.height / 2 ? y - size.height : y));
        }
    const std::size_t count = std::min<std::size_t>(kPeriods, maxima.size());
    std::partial_sort(maxima.begin(), maxima.begin() + count, maxima.end(),
                      [](const auto& x, const auto& y) { return x.first > y.first; });
    for (std::size_t i = 0; i < count; ++i)
        for (int ky = -1; ky <= 1; ++ky)
            for (int kx = -1; kx <= 1; ++kx) {
                const cv::Point period(maxima[i].second.x + kx * size.width,
                                       maxima[i].second.y + ky * size.height);
                if (std::max(std::abs(period.x), std::abs(period.y)) <= kRefineReach) continue;
                const double along = overlapScore(selves[0], period);
                if (along <= -1 || along <= fitThere - kMargin ||
                    along <= overlapScore(selves[0], cv::Point(period.x / 2, period.y / 2)))
                    continue;
                cv::Point q = refineAt(selves[0], period);
                for (std::size_t k = 1; k < selves.size(); ++k) {
                    const double f = selves[k].scale / selves[k - 1].scale;
                    q = refineAt(selves[k], cv::Point(cvRound(q.x * f), cvRound(q.y * f)));
                }
                if (std::max(std::abs(q.x), std::abs(q.y)) <= kRefineReach) continue;
                if (agreement(cur, cur, q).score > fit - kMargin) return true;
            }
    return false;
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

Shift registerFrames(const cv::Mat& prev, const cv::Mat& cur, double scale, const cv::Point2d* hint) {
    Shift best;
    if (prev.empty() || prev.size() != cur.size()) return best;
    if (!(scale > 0 && scale < 1)) scale = 1;
    // A small frame is searched at a scale where an overlap can still be told from the frame's border:
    // its short side at least four of the smallest overlap's sides.
    while (scale < 1 && std::min(prev.cols, prev.rows) * scale < 4 * kMinOverlapSide)
        scale = std::min(1.0, scale * 2);
    const Level search = makeLevel(prev, cur, scale, true);
    const cv::Size size = search.prev.size();
    if (size.width < 2 * kMinOverlapSide || size.height < 2 * kMinOverlapSide) return best;

    // Without a window the frame borders make a peak of their own, with one an overlap at the border
    // is hidden: the peaks of both surfaces are candidates, each with the wrapped places of its peak.
    std::vector<cv::Point> peaks;
    cv::Mat window;
    cv::createHanningWindow(window, size, CV_32F);
    addPeaks(correlationSurface(search.prev, search.cur, cv::Mat()), &peaks);
    addPeaks(correlationSurface(search.prev, search.cur, window), &peaks);
    std::vector<Candidate> candidates;
    if (hint) {
        const cv::Point c(cvRound(hint->x * search.scale), cvRound(hint->y * search.scale));
        const double s = overlapScore(search, c);
        if (s > -1) candidates.push_back({c, s});
    }
    for (const cv::Point& p : peaks)
        for (int ky = -1; ky <= 1; ++ky)
            for (int kx = -1; kx <= 1; ++kx) {
                const cv::Point c(p.x + kx * size.width, p.y + ky * size.height);
                const bool seen = std::any_of(candidates.begin(), candidates.end(),
                                              [&](const Candidate& o) { return o.shift == c; });
                if (seen) continue;
                const double s = overlapScore(search, c);
                if (s > -1) candidates.push_back({c, s});
            }
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& x, const Candidate& y) { return x.score > y.score; });
    // A peak of a smooth frame may be one of several alike: the best few candidates are each taken up
    // level by level to full size, where the overlap decides.
    // The levels above the search's are made for the first candidate that the search level does not
    // refuse.
    std::vector<Level> levels{search};
    const auto makeLevels = [&] {
        if (levels.size() > 1) return;
        for (double s = scale * 2; scale < 1; s *= 2) {
            levels.push_back(makeLevel(prev, cur, std::min(s, 1.0), false));
            if (s >= 1) break;
        }
    };
    std::vector<Candidate> placed;
    std::vector<cv::Point> confirmedAt; // the places whose overlap confirms them
    const int n = std::min<int>(kRefined, static_cast<int>(candidates.size()));
    for (int i = 0; i < n; ++i) {
        if (candidates[i].score < candidates[0].score - kSearchMargin) break;
        cv::Point d = refineAt(search, candidates[i].shift);
        // A large search level tells a place from a chance one already: the overlap there must agree
        // nearly as closely as at full size, or the candidate is not taken up (the levels above cost
        // most of a registration).
        if (scale < 1 && std::min(size.width, size.height) >= kGateSide &&
            agreement(search.prev, search.cur, d).worst > kGateAgreement)
            continue;
        makeLevels();
        for (std::size_t k = 1; k < levels.size(); ++k) {
            const double f = levels[k].scale / levels[k - 1].scale;
            d = refineAt(levels[k], cv::Point(cvRound(d.x * f), cvRound(d.y * f)));
        }
        const Agreement a = agreement(prev, cur, d);
        placed.push_back({d, a.score});
        confirmedAt.push_back(a.confirmed ? d : cv::Point(INT_MIN, INT_MIN));
    }
    if (placed.empty()) return best;
    std::sort(placed.begin(), placed.end(),
              [](const Candidate& x, const Candidate& y) { return x.score > y.score; });
    const Candidate& top = placed.front();
    if (top.score <= -1) return best;
    // The overlap confirms a place only when no other place correlates nearly as well: a small or
    // featureless overlap correlates by chance about as well at several places.
    for (const Candidate& c : placed) {
        const cv::Point gap = c.shift - top.shift;
        if (std::max(std::abs(gap.x), std::abs(gap.y)) > kRefineReach && c.score > top.score - kMargin)
            return best;
    }
    // What the overlap itself does not confirm at full size is not a place, however well it correlated.
    if (std::find(confirmedAt.begin(), confirmedAt.end(), top.shift) == confirmedAt.end()) return best;
    // A frame that repeats itself (bricks, a grid, a weave) fits a period away about as well as at its
    // place, wherever the other frame has pixels there or not: the place is taken only when the frame
    // fits there clearly better than it fits itself a period along. A period is a shift where the frame's
    // own detail correlates as a peak (better than at half the shift, which a smooth frame's broad
    // central peak does not).
    // The frame's periods are looked for at the scale where its short side keeps kPeriodSide pixels or
    // its full size (a period of a small frame may be a few pixels of the search level), and taken up
    // from there.
    makeLevels();
    double periodScale = 1;
    while (std::min(cur.cols, cur.rows) * periodScale / 2 >= kPeriodSide) periodScale /= 2;
    std::vector<Level> chain;
    if (periodScale < scale) chain.push_back(makeLevel(prev, cur, periodScale, true));
    for (const Level& l : levels)
        if (l.scale >= periodScale) chain.push_back(l);
    if (chain.front().prevDetail.empty()) chain.front() = makeLevel(prev, cur, chain.front().scale, true);
    if (repeatsNearlyAsWell(chain, cur, top.shift, top.score)) return best;
    best.offset = cv::Point2d(top.shift);
    best.score = top.score;
    return best;
}

} // namespace pictal
