#pragma once

// Image registration of two overlapping frames: phase correlation for candidates, the overlap's
// correlation to choose and confirm.

#include <opencv2/core.hpp>

namespace pictal {

struct Shift {
    cv::Point2d offset; // where the second frame lies relative to the first, in pixels
    double score =
        -1; // correlation of the overlap's content at full size, its lowest strip (-1 .. 1); -1: none
};

// Registers `cur` against `prev` (grey CV_32F images of the same size). A phase correlation of the
// frames shrunk by `scale` (0 < scale <= 1), limited to the frequencies where content outweighs noise,
// gives a few peaks; each, with the places it wraps to, is a candidate scored by the correlation of
// the overlap's detail (a band between pixel noise and shading). The best few are taken level by level
// to the whole pixel at full size, where the overlap decides: its content must agree as closely as the
// frames' noise allows (an absolute measure that a chance match of smooth content does not reach), and
// no other place may correlate nearly as well. The score is the correlation of the overlap's content at
// the place; -1 (no place) when the overlap is too small or bare, does not confirm the place, or does not
// single it out. `hint`, when given, is one more candidate (where the caller expects the second frame,
// in pixels): an overlap that holds little beside large plain areas may give no peak of its own.
Shift registerFrames(const cv::Mat& prev, const cv::Mat& cur, double scale,
                     const cv::Point2d* hint = nullptr);

// Grey CV_32F copy of an 8-bit 3-channel image.
cv::Mat toGrey(const cv::Mat& bgr);

// Sharpness of a grey image, 0 (flat) to 1: the variance of its Laplacian, v / (v + 100).
float sharpness(const cv::Mat& grey);

} // namespace pictal
