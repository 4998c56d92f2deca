#pragma once

// Image registration of two overlapping frames: the overlap's correlation at every place to find the only
// one that fits, its agreement at full size to confirm it.

#include <opencv2/core.hpp>

#include <memory>
#include <vector>

namespace pictal {

struct Shift {
    cv::Point2d offset; // where the second frame lies relative to the first, in pixels
    double score =
        -1; // correlation of the overlap's content at full size, its lowest strip (-1 .. 1); -1: none
    // The place lies where the stream's track puts it (see registerFrames).
    bool tracked = false;
    // No place was taken because a place away from the track fits clearly better than the places on it,
    // or the content repeats and no place fits within the track's error: the stream left its track (a
    // jump), which then tells nothing of where its next frames lie.
    bool offTrack = false;
    // No place was taken because places fit alike: the place that fits best, which the overlap confirms at
    // full size, has a rival that fits about as well, on the surface or off it (a repeat of either frame's
    // content leads there, or one the session revealed). The frame is then placed by no pair: another
    // pair may see only one of the places. `rivals` holds the steps from the place to each rival (pixels),
    // the fit of the rival and its overlap's independent samples (at full size): repeats of the scene.
    bool alike = false;
    struct Rival {
        cv::Point2d step;
        double fit = 0, samples = 0;
    };
    std::vector<Rival> rivals;
};

// The precision 0..4 of a registration: the scale its surface of every place's fit is looked at, where a
// frame's short side keeps kSurfaceSides[precision] to twice that many pixels (or it is at full size).
// Lower is faster: the default looks at a 640 x 480 frame at a quarter of its size and a 1080p frame at
// an eighth. A frame whose short side is under kFullSide pixels is looked at full size at every
// precision: shrunk, a narrow overlap of smooth content holds too few samples to single out its place
// (and the frame costs little). Under about a hundred pixels a side the same holds of any surface, so
// the two lowest are alike.
constexpr int kSurfaceSides[5] = {96, 96, 120, 240, 480};
constexpr int kFullSide = 256;
constexpr int kDefaultPrecision = 2;
// A place found against a frame stands for about as many independent samples as its overlap holds pixels
// over this many: the area over which the detail correlates with itself.
constexpr double kSampleArea = 36.0;

// A stream's track: where its next frame is expected from its last steps, and how far from there it may
// lie (pixels).
struct Track {
    cv::Point2d predicted;
    double error = 0;
};

// Registers `cur` against `prev` (grey CV_32F images of the same size). The correlation of the frames'
// detail (a band between pixel noise and shading) over their overlap, at every place where they overlap
// by a tenth of a frame, is one surface, looked at the scale `precision` chooses (kSurfaceSides). A place
// is the only one that fits when it fits clearly better than any other peak of the surface, and no
// place the surface does not hold could fit as well: where either frame's content repeats itself about
// as well as the place fits, a repeat along from the place (within the track's error of its prediction,
// on a track) must lie on the surface, so that the place was compared with it. Where the content repeats
// (a lattice, bricks, a grating) several fit alike and none is taken, unless `track` is given and its
// prediction is good to less than half the smallest repeat: then the place within the track's error of
// the prediction (at least a quarter of the repeat, so that a stream starting from rest keeps its track),
// unless a place elsewhere fits clearly better or none fits there (offTrack). The place is taken to the whole
// pixel at full size, where the overlap must agree as closely as the frames' noise allows (an absolute
// measure that a chance match of smooth content does not reach); a place where the track puts it (within its
// error, the error less than half the distance to any other peak and the short side) needs less content in
// the overlap. The score is the correlation of the overlap's content at the place, the lowest of its strips;
// -1 (no place) when no place is the only one that fits, or the overlap does not confirm it; `alike` tells
// places that fit alike (a rival to a place the overlap confirms) from nothing that fits.
Shift registerFrames(const cv::Mat& prev, const cv::Mat& cur, const Track* track = nullptr,
                     int precision = kDefaultPrecision);

// A shift at which a frame's content fits itself (pixels of its surface's level), the fit there and the
// overlap's independent samples.
struct Repeat {
    cv::Point at;
    float fit;
    float samples;
};

// A grey frame made ready for registration: what every registration of it or against it reads (its
// level of the surface, the detail there, the transform of that detail and its sums, the shifts at which
// its content repeats), made once however many frames or places it is registered against.
struct Prepared {
    cv::Mat grey;
    double scale = 1;
    cv::Mat small, detail;
    cv::Mat spectrum;      // empty when the frame is too small to register
    cv::Mat sums, squares; // integral images of the detail compared
    // The shifts at which the frame's detail fits itself best, best first: made when a place is first
    // judged against them (a frame registered nowhere never needs them), then kept with the frame.
    mutable std::shared_ptr<const std::vector<Repeat>> repeats;
};
Prepared prepare(const cv::Mat& grey, int precision = kDefaultPrecision);
// registerFrames of two frames of the same size prepared at the same precision.
// `known`: repeats of the scene revealed before (steps from a place to a rival that fitted alike, as
// Shift::rivals gives them): a place is the only one that fits only when a known repeat along from it
// leads to a place the surface holds (where its fit was compared) or fits clearly worse than the place.
Shift registerFrames(const Prepared& prev, const Prepared& cur, const Track* track = nullptr,
                     const std::vector<Shift::Rival>* known = nullptr);

// Grey CV_32F copy of an 8-bit 3-channel image.
cv::Mat toGrey(const cv::Mat& bgr);

// Sharpness of a grey image, 0 (flat) to 1: the variance of its Laplacian, v / (v + 100).
float sharpness(const cv::Mat& grey);

} // namespace pictal
