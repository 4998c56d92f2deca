#pragma once

// Image registration of two overlapping frames by phase correlation.

#include <opencv2/core.hpp>

namespace pictal {

struct Shift {
    cv::Point2d offset; // where the second frame lies relative to the first, in pixels
    double score = -1;  // normalised cross-correlation of the overlap (-1 .. 1); -1 when none was found
};

// Registers `cur` against `prev` (grey CV_32F images of the same size). Phase correlation finds the
// shift modulo the frame size; each of the nine wrapped candidates with enough overlap is scored by
// the correlation of the overlap and the best one is kept. `scale` (0 < scale <= 1) shrinks the
// frames for the search; with `refine`, or at full size, the shift is then corrected at full size on
// the overlap and taken to the whole pixel of best correlation.
Shift registerFrames(const cv::Mat& prev, const cv::Mat& cur, double scale, bool refine);

// Grey CV_32F copy of an 8-bit 3-channel image.
cv::Mat toGrey(const cv::Mat& bgr);

// Sharpness of a grey image, 0 (flat) to 1: the variance of its Laplacian, v / (v + 100).
float sharpness(const cv::Mat& grey);

} // namespace pictal
