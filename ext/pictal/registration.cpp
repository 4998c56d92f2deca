#include "registration.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace pictal {

namespace {

// Overlap of two frames of `size` whose second lies at `d` (integer) relative to the first.
bool overlapRects(cv::Size size, cv::Point d, cv::Rect* inPrev, cv::Rect* inCur) {
    const int w = size.width - std::abs(d.x);
    const int h = size.height - std::abs(d.y);
    if (w <= 0 || h <= 0) return false;
    *inPrev = cv::Rect(std::max(0, d.x), std::max(0, d.y), w, h);
    *inCur = cv::Rect(std::max(0, -d.x), std::max(0, -d.y), w, h);
    return true;
}

double overlapScore(const cv::Mat& prev, const cv::Mat& cur, cv::Point d) {
    cv::Rect a, b;
    if (!overlapRects(prev.size(), d, &a, &b)) return -1;
    // Too small an overlap correlates by chance.
    if (a.area() * 10 < prev.size().area() || a.width < 8 || a.height < 8) return -1;
    cv::Mat r;
    cv::matchTemplate(prev(a), cur(b), r, cv::TM_CCOEFF_NORMED);
    const float v = r.at<float>(0, 0);
    return std::isfinite(v) ? v : -1;
}

// Where b lies relative to a. A window keeps the frame borders from correlating, but it also hides an
// overlap that lies at the border: the search over whole frames runs both ways, the refinement on the
// overlap (small shifts) with one.
cv::Point2d correlate(const cv::Mat& a, const cv::Mat& b, bool windowed) {
    // phaseCorrelate reports how far b is moved against a; the second frame's place is the opposite.
    if (!windowed) return -cv::phaseCorrelate(a, b);
    cv::Mat window;
    cv::createHanningWindow(window, a.size(), CV_32F);
    // OpenCV multiplies the window into its inputs in place when they need no padding: a and b are
    // parts of the caller's frames (the stitcher keeps the previous one as the next reference), so the
    // window goes into copies.
    return -cv::phaseCorrelate(a.clone(), b.clone(), window);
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

Shift registerFrames(const cv::Mat& prev, const cv::Mat& cur, double scale, bool refine) {
    Shift best;
    if (prev.empty() || prev.size() != cur.size()) return best;
    cv::Mat a = prev, b = cur;
    if (scale > 0 && scale < 1) {
        cv::resize(prev, a, cv::Size(), scale, scale, cv::INTER_AREA);
        cv::resize(cur, b, cv::Size(), scale, scale, cv::INTER_AREA);
    } else {
        scale = 1;
    }
    if (a.cols < 8 || a.rows < 8) return best;
    // Without a window the frame borders can outweigh the content of smooth frames, with one an overlap
    // at the border is hidden: the wrapped candidates of both peaks are scored.
    cv::Point2d found;
    for (const bool windowed : {false, true}) {
        const cv::Point2d p = correlate(a, b, windowed);
        for (int ky = -1; ky <= 1; ++ky) {
            for (int kx = -1; kx <= 1; ++kx) {
                const cv::Point2d c(p.x + kx * a.cols, p.y + ky * a.rows);
                const cv::Point ci(cvRound(c.x), cvRound(c.y));
                const double s = overlapScore(a, b, ci);
                if (s > best.score) {
                    best.score = s;
                    found = c;
                }
            }
        }
    }
    if (best.score <= -1) return best;
    best.offset = found / scale;
    if (scale < 1 && !refine) return best;
    if (scale < 1) {
        // The coarse shift is good to a pixel or two of the small frames: correlate the overlap again at
        // full size for the rest.
        const cv::Point d(cvRound(best.offset.x), cvRound(best.offset.y));
        cv::Rect ra, rb;
        if (overlapRects(prev.size(), d, &ra, &rb) && ra.width >= 16 && ra.height >= 16) {
            const cv::Point2d r = correlate(prev(ra), cur(rb), true);
            if (std::abs(r.x) < 2 / scale + 2 && std::abs(r.y) < 2 / scale + 2)
                best.offset = cv::Point2d(d) + r;
        }
    }
    // Sub-pixel estimates of phase correlation lean toward the window's centre; the whole-pixel shift
    // with the best overlap correlation next to the estimate is the answer.
    const cv::Point centre(cvRound(best.offset.x), cvRound(best.offset.y));
    best.score = -1;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const cv::Point c = centre + cv::Point(dx, dy);
            const double s = overlapScore(prev, cur, c);
            if (s > best.score) {
                best.score = s;
                best.offset = cv::Point2d(c);
            }
        }
    }
    return best;
}

} // namespace pictal
