#pragma once

// Image registration of two overlapping frames: phase correlation for candidates, the overlap's
// correlation to choose and confirm.

#include <opencv2/core.hpp>

namespace pictal {

struct Shift {
    cv::Point2d offset; // where the second frame lies relative to the first, in pixels
    double score = -1; // correlation of the overlap's detail, the lower of its two halves (-1 .. 1); -1: none
};

// Registers `cur` against `prev` (grey CV_32F images of the same size). A phase correlation of the
// frames shrunk by `scale` (0 < scale <= 1), limited to the frequencies where content outweighs noise,
// gives a few peaks; each, with the places it wraps to, is a candidate scored by the correlation of
// the overlap's detail (a band between pixel noise and shading). The best few are taken level by level
// to the whole pixel at full size. The score is that of the best place there; -1 (no place) when the
// overlap is too small anywhere or another place correlates nearly as well.
Shift registerFrames(const cv::Mat& prev, const cv::Mat& cur, double scale);

// Grey CV_32F copy of an 8-bit 3-channel image.
cv::Mat toGrey(const cv::Mat& bgr);

// Sharpness of a grey image, 0 (flat) to 1: the variance of its Laplacian, v / (v + 100).
float sharpness(const cv::Mat& grey);

} // namespace pictal
