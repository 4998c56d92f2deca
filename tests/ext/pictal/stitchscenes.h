// The scenes the stitching tests, its benchmark and its quality table cut their tiles from: made from a
// seed, so that every run sees the same images.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>

namespace stitchscenes {

// Blurred cells (ellipses with a darker nucleus) on a light, slightly uneven background: smooth, as
// through a microscope. `unit` scales the cells with the frame (1: cells of 10-34 px).
inline cv::Mat cells(int w, int h, uint64_t seed, double unit = 1.0) {
    cv::RNG rng(seed);
    cv::Mat shade(h / 64 + 2, w / 64 + 2, CV_8UC3), img;
    rng.fill(shade, cv::RNG::UNIFORM, 196, 226);
    cv::resize(shade, img, cv::Size(w, h), 0, 0, cv::INTER_CUBIC);
    const int count = static_cast<int>(w * h / (5000 * unit * unit));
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

} // namespace stitchscenes
