// The scenes the stitching tests, its benchmark and its quality table cut their tiles from: made from a
// seed, so that every run sees the same images.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <vector>

namespace stitchscenes {

// Blurred cells (ellipses with a darker nucleus) on a light, slightly uneven background: smooth, as
// through a microscope. `unit` scales the cells with the frame (1: cells of 10-34 px); `sparse` divides
// their number (1: about one per 5000 px).
inline cv::Mat cells(int w, int h, uint64_t seed, double unit = 1.0, double sparse = 1.0) {
    cv::RNG rng(seed);
    cv::Mat shade(h / 64 + 2, w / 64 + 2, CV_8UC3), img;
    rng.fill(shade, cv::RNG::UNIFORM, 196, 226);
    cv::resize(shade, img, cv::Size(w, h), 0, 0, cv::INTER_CUBIC);
    const int count = static_cast<int>(w * h / (5000 * unit * unit * sparse));
    for (int i = 0; i < count; ++i) {
        const cv::Point c(rng.uniform(0, w), rng.uniform(0, h));
        const cv::Size axes(cvRound(rng.uniform(10, 34) * unit), cvRound(rng.uniform(8, 26) * unit));
        const double angle = rng.uniform(0.0, 180.0);
        const cv::Scalar body(rng.uniform(120, 190), rng.uniform(90, 160), rng.uniform(150, 210));
        cv::ellipse(img, c, axes, angle, 0, 360, body, cv::FILLED, cv::LINE_AA);
        cv::ellipse(img, c, axes / 3, angle, 0, 360, body * 0.55, cv::FILLED, cv::LINE_AA);
    }
    cv::GaussianBlur(img, img, cv::Size(0, 0), 4.0);
    return img;
}

// Fine and coarse structure, as a photograph of a textured scene: every tile registers.
inline cv::Mat texture(int w, int h, uint64_t seed) {
    cv::RNG rng(seed);
    cv::Mat fine(h, w, CV_32FC3), coarse(h / 8, w / 8, CV_32FC3);
    rng.fill(fine, cv::RNG::UNIFORM, 0, 255);
    rng.fill(coarse, cv::RNG::UNIFORM, 0, 255);
    cv::GaussianBlur(fine, fine, cv::Size(0, 0), 1.5);
    cv::resize(coarse, coarse, fine.size(), 0, 0, cv::INTER_CUBIC);
    cv::Mat mix = (fine - cv::Scalar::all(127.0)) * 3.0 + coarse;
    cv::Mat out;
    mix.convertTo(out, CV_8UC3);
    return out;
}

// Fewer cells, blurred further and at less than half their contrast: a dim, out-of-focus preparation,
// where much of an overlap is bare background and the noise weighs as much as the finest detail left.
inline cv::Mat lowContrast(int w, int h, uint64_t seed) {
    cv::Mat img = cells(w, h, seed, 1.0, 3.0);
    cv::GaussianBlur(img, img, cv::Size(0, 0), 5.0);
    cv::Mat out;
    img.convertTo(out, CV_8UC3, 0.4, 0.6 * 205);
    return out;
}

// A natural-looking photograph: structure at every size with the power falling with frequency, as in
// outdoor scenes, and a few objects with sharp and soft edges over it.
inline cv::Mat photo(int w, int h, uint64_t seed) {
    cv::RNG rng(seed);
    cv::Mat sum = cv::Mat::zeros(h, w, CV_32FC3);
    for (int cell = 256; cell >= 2; cell /= 2) {
        cv::Mat small(h / cell + 3, w / cell + 3, CV_32FC3), big;
        rng.fill(small, cv::RNG::UNIFORM, -1.0, 1.0);
        cv::resize(small, big, cv::Size(), cell, cell, cv::INTER_CUBIC);
        sum += big(cv::Rect(cell, cell, w, h)) * (6.0 * std::pow(cell, 0.7));
    }
    cv::Mat img;
    sum.convertTo(img, CV_8UC3, 1.0, 128.0);
    for (int i = 0; i < w * h / 40000; ++i) {
        const cv::Scalar colour(rng.uniform(20, 235), rng.uniform(20, 235), rng.uniform(20, 235));
        const cv::Point c(rng.uniform(0, w), rng.uniform(0, h));
        if (i % 2)
            cv::circle(img, c, rng.uniform(8, 60), colour, cv::FILLED, cv::LINE_AA);
        else
            cv::rectangle(img, cv::Rect(c, cv::Size(rng.uniform(10, 90), rng.uniform(10, 90))), colour,
                          cv::FILLED);
    }
    cv::GaussianBlur(img, img, cv::Size(0, 0), 0.8);
    return img;
}

// A brick wall, photographed and enlarged `zoom` times: courses of 21 px and bricks of 64 px at zoom 1,
// every other course shifted by half a brick, joints a few pixels wide, each brick a little lighter or
// darker than the next and grained. It repeats a course up and a brick along, and alike only but for
// the bricks' grain and shade: a frame fits a course or a brick away almost as well as at its place.
inline cv::Mat bricks(int w, int h, uint64_t seed, double zoom) {
    constexpr int kCourse = 21, kBrick = 64, kJoint = 3;
    cv::RNG rng(seed);
    const int sw = static_cast<int>(w / zoom) + 4, sh = static_cast<int>(h / zoom) + 4;
    cv::Mat wall(sh, sw, CV_32F, cv::Scalar(70));
    for (int row = 0; row * kCourse < sh; ++row)
        for (int x0 = -(row % 2) * kBrick / 2; x0 < sw; x0 += kBrick) {
            const cv::Rect brick =
                cv::Rect(x0 + kJoint, row * kCourse + kJoint, kBrick - kJoint, kCourse - kJoint) &
                cv::Rect(0, 0, sw, sh);
            if (!brick.empty()) wall(brick).setTo(rng.uniform(128.0, 148.0));
        }
    cv::Mat grain(sh, sw, CV_32F);
    rng.fill(grain, cv::RNG::NORMAL, 0, 10);
    cv::GaussianBlur(grain, grain, cv::Size(0, 0), 0.7);
    wall += grain;
    cv::GaussianBlur(wall, wall, cv::Size(0, 0), 0.6);
    cv::Mat big, grey, out;
    cv::resize(wall, big, cv::Size(), zoom, zoom, cv::INTER_CUBIC);
    big(cv::Rect(0, 0, w, h)).convertTo(grey, CV_8U);
    cv::cvtColor(grey, out, cv::COLOR_GRAY2BGR);
    return out;
}

// A nearly empty slide: a light, slightly uneven background with a few faint specks, out of focus
// (about one per `every` px, 12 to 36 px across, 6 to 20 levels darker), all alike.
inline cv::Mat emptySlide(int w, int h, uint64_t seed, int every = 40000) {
    cv::RNG rng(seed);
    cv::Mat shade(h / 128 + 2, w / 128 + 2, CV_32F), grey;
    rng.fill(shade, cv::RNG::UNIFORM, 200, 214);
    cv::resize(shade, grey, cv::Size(w, h), 0, 0, cv::INTER_CUBIC);
    cv::Mat specks = cv::Mat::zeros(h, w, CV_32F);
    for (int i = 0; i < w * h / every; ++i)
        cv::circle(specks, cv::Point(rng.uniform(0, w), rng.uniform(0, h)), rng.uniform(4, 12),
                   cv::Scalar(rng.uniform(6, 20)), cv::FILLED, cv::LINE_AA);
    cv::GaussianBlur(specks, specks, cv::Size(0, 0), 3.0);
    cv::Mat out, bgr;
    cv::Mat(grey - specks).convertTo(out, CV_8U);
    cv::cvtColor(out, bgr, cv::COLOR_GRAY2BGR);
    return bgr;
}

// The scenes of repeating content a microscope user meets, each alike a repeat along but for the
// noise: made the size asked, light background, dark content, blurred as through a lens.
inline cv::Mat lensBlurred(const cv::Mat& grey) {
    cv::Mat blurred, bgr;
    cv::GaussianBlur(grey, blurred, cv::Size(0, 0), 1.2);
    cv::cvtColor(blurred, bgr, cv::COLOR_GRAY2BGR);
    return bgr;
}

// Beads (dark discs of `radius` px) at the points of a square or hexagonal lattice of `period` px (not
// necessarily whole), turned by `angle` degrees; a share `missing` of them left out (drawn from `seed`).
inline cv::Mat beads(int w, int h, double period, double angle, bool hexagonal, double radius,
                     double missing = 0, uint64_t seed = 1) {
    cv::RNG rng(seed);
    cv::Mat img(h, w, CV_8U, cv::Scalar(205));
    const double a = angle * CV_PI / 180, turn = hexagonal ? CV_PI / 3 : CV_PI / 2;
    const cv::Point2d u(period * std::cos(a), period * std::sin(a)),
        v(period * std::cos(a + turn), period * std::sin(a + turn));
    const int reach = static_cast<int>((w + h) / period) + 2;
    constexpr int kShift = 4; // 1/16 pixel
    for (int i = -reach; i <= reach; ++i)
        for (int j = -reach; j <= reach; ++j) {
            const cv::Point2d c = cv::Point2d(w / 2.0, h / 2.0) + u * i + v * j;
            if (c.x < -radius || c.y < -radius || c.x > w + radius || c.y > h + radius) continue;
            if (missing > 0 && rng.uniform(0.0, 1.0) < missing) continue;
            cv::circle(img, cv::Point(cvRound(c.x * 16), cvRound(c.y * 16)), cvRound(radius * 16),
                       cv::Scalar(90), cv::FILLED, cv::LINE_AA, kShift);
        }
    return lensBlurred(img);
}

// A honeycomb: the walls of hexagonal cells `cell` px across.
inline cv::Mat honeycomb(int w, int h, double cell) {
    cv::Mat img(h, w, CV_8U, cv::Scalar(205));
    const cv::Point2d u(cell, 0), v(cell / 2, cell * std::sqrt(3.0) / 2);
    const double corner = cell / std::sqrt(3.0);
    const int reach = static_cast<int>((w + h) / cell) + 2;
    for (int i = -reach; i <= reach; ++i)
        for (int j = -reach; j <= reach; ++j) {
            const cv::Point2d c = u * i + v * j;
            if (c.x < -cell || c.y < -cell || c.x > w + cell || c.y > h + cell) continue;
            std::vector<cv::Point> hexagon;
            for (int k = 0; k < 6; ++k) {
                const double t = CV_PI / 6 + k * CV_PI / 3;
                hexagon.emplace_back(cvRound((c.x + corner * std::cos(t)) * 16),
                                     cvRound((c.y + corner * std::sin(t)) * 16));
            }
            cv::polylines(img, hexagon, true, cv::Scalar(100), 2, cv::LINE_AA, 4);
        }
    return lensBlurred(img);
}

// Lines across the whole scene, turned by `angle` degrees: every `major` px a dark one, and every
// `minor` px between them a fainter, thinner tick (a grating; a stage micrometer when `middle` adds a
// tick of middle weight every that many px).
inline cv::Mat ticks(int w, int h, double major, double minor, double middle, double angle) {
    const int side = static_cast<int>(std::hypot(w, h)) + 4;
    cv::Mat img(side, side, CV_8U, cv::Scalar(205));
    for (int k = 0; k * minor < side; ++k) {
        const double x = k * minor;
        const bool isMajor =
            std::fmod(x + 0.5, major)<1, isMiddle = middle> 0 && std::fmod(x + 0.5, middle) < 1;
        const int thick = isMajor ? 4 : isMiddle ? 3 : 1;
        const int level = isMajor ? 60 : isMiddle ? 100 : 150;
        cv::line(img, cv::Point(cvRound(x * 16), 0), cv::Point(cvRound(x * 16), side * 16), cv::Scalar(level),
                 thick, cv::LINE_AA, 4);
    }
    cv::Mat turned;
    const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(side / 2.0f, side / 2.0f), angle, 1.0);
    cv::warpAffine(img, turned, m, img.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    return lensBlurred(turned(cv::Rect((side - w) / 2, (side - h) / 2, w, h)));
}

// Texture that repeats in one direction only: a band of `period` px across, turned by `angle` degrees,
// laid again and again across (seams where one band meets the next), alike nowhere along the bands.
inline cv::Mat oneWay(int w, int h, double period, double angle, uint64_t seed) {
    const double a = angle * CV_PI / 180;
    const cv::Point2d u(std::cos(a), std::sin(a)), v(-std::sin(a), std::cos(a));
    double lowest = 0, highest = 0;
    for (const cv::Point2d corner : {cv::Point2d(w, 0), cv::Point2d(0, h), cv::Point2d(w, h)}) {
        lowest = std::min(lowest, corner.dot(v));
        highest = std::max(highest, corner.dot(v));
    }
    const cv::Mat band = texture(static_cast<int>(std::ceil(period)) + 8,
                                 static_cast<int>(std::ceil(highest - lowest)) + 8, seed);
    cv::Mat mapX(h, w, CV_32F), mapY(h, w, CV_32F), out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double t = x * u.x + y * u.y;
            mapX.at<float>(y, x) = static_cast<float>(t - std::floor(t / period) * period);
            mapY.at<float>(y, x) = static_cast<float>(x * v.x + y * v.y - lowest);
        }
    cv::remap(band, out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REFLECT);
    return out;
}

// Texture that repeats every `repeat` px across and down (a repeat as tall as the scene repeats across
// only): one tile of it laid again and again.
inline cv::Mat tiled(int w, int h, cv::Size repeat, uint64_t seed) {
    const cv::Mat tile = texture(repeat.width, repeat.height, seed);
    cv::Mat out;
    cv::repeat(tile, h / repeat.height + 1, w / repeat.width + 1, out);
    return out(cv::Rect(0, 0, w, h)).clone();
}

// The table of scenes every stitching check runs over. `detailed`: every overlap of a few tenths of a
// tile holds cells or texture, so that at least nine tiles of ten must be placed there; elsewhere an
// overlap may be bare background or repeat itself (bricks), which places nothing.
struct Scene {
    const char* name;
    cv::Mat image;
    bool detailed;
};

inline std::vector<Scene> sceneTable(int w, int h) {
    return {{"smooth", cells(w, h, 3), true},
            {"sparse", cells(w, h, 3, 1.0, 6.0), false},
            {"low-contrast", lowContrast(w, h, 3), false},
            {"textured", texture(w, h, 7), true},
            {"photo", photo(w, h, 11), true},
            {"bricks 4.7x", bricks(w, h, 5, 4.7), false},
            {"bricks 2x", bricks(w, h, 5, 2.0), false},
            {"empty slide", emptySlide(w, h, 6), false}};
}

// The two ways a stage scans: a serpentine (every row turns back where the one before ended) and rows
// (every row starts again on the left, below the first tile of the row before).
enum class Scan { Serpentine, Rows };

inline const char* scanName(Scan s) {
    return s == Scan::Serpentine ? "serpentine" : "rows";
}

// Top-left corners of rows x cols tiles of w x h at `overlap` percent, from (margin, margin), in the
// order the scan visits them.
inline std::vector<cv::Point> scanPath(Scan scan, int rows, int cols, int w, int h, int overlap, int margin) {
    const int stepX = w * (100 - overlap) / 100, stepY = h * (100 - overlap) / 100;
    std::vector<cv::Point> path;
    for (int row = 0; row < rows; ++row)
        for (int k = 0; k < cols; ++k) {
            const int col = scan == Scan::Serpentine && row % 2 ? cols - 1 - k : k;
            path.emplace_back(margin + col * stepX, margin + row * stepY);
        }
    return path;
}

} // namespace stitchscenes
