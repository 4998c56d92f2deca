#pragma once

// Image registration of two overlapping frames: the overlap's correlation at every place to find the only
// one that fits, its agreement at full size to confirm it.

#include <opencv2/core.hpp>

namespace pictal {

struct Shift {
    cv::Point2d offset; // where the second frame lies relative to the first, in pixels
    double score =
        -1; // correlation of the overlap's content at full size, its lowest strip (-1 .. 1); -1: none
};

// A stream's track: where its next frame is expected from its last steps, and how far from there it may
// lie (pixels).
struct Track {
    cv::Point2d predicted;
    double error = 0;
};

// Registers `cur` against `prev` (grey CV_32F images of the same size). The correlation of the frames'
// detail (a band between pixel noise and shading) over their overlap, at every place where they overlap
// by a tenth of a frame, is one surface, looked at where a frame's short side keeps 256 to 511 pixels
// (or at full size). A place is the only one that fits when it fits clearly better than any other peak of
// the surface; where the content repeats (a lattice, bricks, a grating) several fit alike and none is
// taken, unless `track` is given and its prediction is good to less than half the smallest repeat: then
// the place within that reach of the prediction. The place is taken to the whole pixel at full size,
// where the overlap must agree as closely as the frames' noise allows (an absolute measure that a chance
// match of smooth content does not reach); a place where the track puts it (within its error, the error
// less than half the distance to any other peak and the short side) needs less content in the overlap.
// The score is the correlation of the overlap's content at the place, the lowest of its strips; -1 (no
// place) when no place is the only one that fits, or the overlap does not confirm it.
Shift registerFrames(const cv::Mat& prev, const cv::Mat& cur, const Track* track = nullptr);

// A grey frame made ready for registration: what every registration of it or against it reads (its
// level of the surface, the detail there, the transform of that detail and its sums), made once however
// many frames or places it is registered against.
struct Prepared {
    cv::Mat grey;
    double scale = 1;
    cv::Mat small, detail;
    cv::Mat spectrum;      // empty when the frame is too small to register
    cv::Mat sums, squares; // integral images of the detail compared
};
Prepared prepare(const cv::Mat& grey);
// registerFrames of two prepared frames of the same size.
Shift registerFrames(const Prepared& prev, const Prepared& cur, const Track* track = nullptr);

// Grey CV_32F copy of an 8-bit 3-channel image.
cv::Mat toGrey(const cv::Mat& bgr);

// Sharpness of a grey image, 0 (flat) to 1: the variance of its Laplacian, v / (v + 100).
float sharpness(const cv::Mat& grey);

} // namespace pictal
