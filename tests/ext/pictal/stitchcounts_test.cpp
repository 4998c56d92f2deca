// The count of frames not placed, as the user reads it under the mosaic: the fields the frames not placed
// showed, whatever the number of frames each field was seen in. A table of what a camera does over a known
// scene and over places that do not register against it, through libpictal's C interface.
#include <pictal.h>

#include "../../sdk/support/waitfor.h"
#include "stitchscenes.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

// A namespace of its own: the program's sources may be built as one (unity build) with the other files'.
namespace stitchcounts {

using namespace std::chrono_literals;

constexpr int kW = 320, kH = 240;

std::vector<unsigned char> padded(const cv::Mat& img) {
    const std::size_t stride = (static_cast<std::size_t>(img.cols) * 24 + 31) / 32 * 4;
    std::vector<unsigned char> buf(stride * img.rows);
    for (int y = 0; y < img.rows; ++y) std::memcpy(&buf[stride * y], img.ptr(y), img.cols * 3);
    return buf;
}

// The frame as a sensor gives it: its noise added.
cv::Mat noisy(const cv::Mat& img, cv::RNG& rng, double sigma = 1.5) {
    cv::Mat noise(img.size(), CV_32FC3), f, out;
    rng.fill(noise, cv::RNG::NORMAL, 0, sigma);
    img.convertTo(f, CV_32FC3);
    cv::Mat(f + noise).convertTo(out, CV_8UC3);
    return out;
}

// The qualities reported, one a frame.
struct Reports {
    std::mutex lock;
    std::condition_variable cv;
    std::vector<int> qualities;
    static void onStitch(void* ctx, void*, int, int, int, int, int, int, int, int, int quality, float, int,
                         int) {
        auto* r = static_cast<Reports*>(ctx);
        std::lock_guard<std::mutex> g(r->lock);
        r->qualities.push_back(quality);
        r->cv.notify_all();
    }
    bool wait(std::size_t n) {
        std::unique_lock<std::mutex> g(lock);
        return cv.wait_for(g, 60s * testsupport::WaitScale(), [&] { return qualities.size() >= n; });
    }
};

// The scenes: a textured field of view the camera starts on and comes back to (`scene`), and places
// elsewhere that share nothing with it (`elsewhere`, `another`: other textures; `lattice`: beads in rows).
struct Scenes {
    cv::Mat scene = stitchscenes::texture(1800, 900, 7);
    cv::Mat elsewhere = stitchscenes::texture(1800, 900, 8);
    cv::Mat another = stitchscenes::texture(kW, kH, 9);
    cv::Mat lattice = stitchscenes::beads(kW, kH, 40, 15, true, 8);
    cv::Mat dark = cv::Mat(kH, kW, CV_8UC3, cv::Scalar::all(20));
    cv::RNG rng{3};
    cv::Mat at(const cv::Mat& from, cv::Point p) { return noisy(from(cv::Rect(p, cv::Size(kW, kH))), rng); }
    cv::Mat same(const cv::Mat& view) { return noisy(view, rng); }
};

struct Case {
    const char* name;
    std::function<std::vector<cv::Mat>(Scenes&)> frames; // the first is placed: it starts the mosaic
    int placed;
    int notPlaced; // the fields the frames not placed showed
};

// n copies of what make gives, one after another.
std::vector<cv::Mat> times(int n, const std::function<cv::Mat()>& make) {
    std::vector<cv::Mat> out;
    for (int i = 0; i < n; ++i) out.push_back(make());
    return out;
}

void append(std::vector<cv::Mat>& to, const std::vector<cv::Mat>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

const Case kCases[] = {
    {"a camera held still over a place that does not register",
     [](Scenes& s) {
         std::vector<cv::Mat> f{s.at(s.scene, {40, 40})};
         append(f, times(12, [&] { return s.at(s.elsewhere, {200, 200}); }));
         return f;
     },
     1, 1},
    {"the light out: frames that show nothing",
     [](Scenes& s) {
         std::vector<cv::Mat> f{s.at(s.scene, {40, 40})};
         append(f, times(8, [&] { return s.same(s.dark); }));
         return f;
     },
     1, 1},
    {"a camera held still over a lattice that does not register",
     [](Scenes& s) {
         std::vector<cv::Mat> f{s.at(s.scene, {40, 40})};
         append(f, times(8, [&] { return s.same(s.lattice); }));
         return f;
     },
     1, 1},
    {"a live stream drifting a little over a place that does not register",
     [](Scenes& s) {
         std::vector<cv::Mat> f{s.at(s.scene, {40, 40})};
         for (int k = 0; k < 12; ++k) f.push_back(s.at(s.elsewhere, {200 + 4 * k, 200 + 2 * k}));
         return f;
     },
     1, 1},
    {"a live stream crossing a place that does not register: 30 frames 8 px apart",
     [](Scenes& s) {
         // A field is left once the frame shares less than two thirds of its first frame: 107 px along,
         // after 14 frames; a third field begins 14 frames later.
         std::vector<cv::Mat> f{s.at(s.scene, {40, 40})};
         for (int k = 0; k < 30; ++k) f.push_back(s.at(s.elsewhere, {200 + 8 * k, 200}));
         return f;
     },
     1, 3},
    {"two places that do not register, each held still",
     [](Scenes& s) {
         std::vector<cv::Mat> f{s.at(s.scene, {40, 40})};
         append(f, times(5, [&] { return s.at(s.elsewhere, {200, 200}); }));
         append(f, times(5, [&] { return s.same(s.another); }));
         return f;
     },
     1, 2},
    {"a frame of another size among frames of one place",
     [](Scenes& s) {
         std::vector<cv::Mat> f{s.at(s.scene, {40, 40})};
         append(f, times(3, [&] { return s.at(s.elsewhere, {200, 200}); }));
         f.push_back(s.same(s.elsewhere(cv::Rect(200, 200, kW * 4 / 5, kH * 4 / 5))));
         f.push_back(s.at(s.elsewhere, {200, 200}));
         return f;
     },
     1, 3},
    {"a 3x3 scan whose fields share no pixel",
     [](Scenes& s) {
         std::vector<cv::Mat> f;
         for (int row = 0; row < 3; ++row)
             for (int col = 0; col < 3; ++col) f.push_back(s.at(s.scene, {20 + col * 400, 20 + row * 300}));
         return f;
     },
     1, 8},
    {"a 14-field walk with 6 fields missing",
     [](Scenes& s) {
         // Two rows of seven at 30 % overlap, the second back along the first; three fields at the start
         // of the second row and the last three show another place (the slide moved under the camera).
         // The field between them is found over the first row.
         const auto path = stitchscenes::scanPath(stitchscenes::Scan::Serpentine, 2, 7, kW, kH, 30, 20);
         std::vector<cv::Mat> f;
         for (std::size_t i = 0; i < path.size(); ++i) {
             const bool missing = (i >= 7 && i <= 9) || i >= 11;
             f.push_back(s.at(missing ? s.elsewhere : s.scene, path[i]));
         }
         return f;
     },
     8, 6},
};

class PictalStitchCounts : public testing::TestWithParam<int> {};

// The count of frames not placed tells the fields missing from the mosaic: a place held still for many
// frames is one, a place drifted over a little is one, every field of a scan or a walk that was not
// placed is one; the frames placed are each counted. Read while the session runs and after Stop.
TEST_P(PictalStitchCounts, FramesNotPlacedCountTheFieldsTheyShow) {
    const Case& c = kCases[GetParam()];
    SCOPED_TRACE(c.name);
    Scenes scenes;
    const std::vector<cv::Mat> frames = c.frames(scenes);
    Reports rec;
    PictalStitch* h = pictal_stitch_newV3(0, 0, kW, kH, 0, 2, 2, &Reports::onStitch, nullptr, &rec);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(pictal_stitch_start(h), 0);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto buf = padded(frames[i]);
        ASSERT_EQ(pictal_stitch_pushback(h, buf.data(), frames[i].cols, frames[i].rows, 8, 0), 0);
        ASSERT_TRUE(rec.wait(i + 1)) << "frame " << i << " was not reported";
    }
    int placed = -1, unplaced = -1;
    ASSERT_EQ(pictal_stitch_counts(h, &placed, &unplaced, nullptr), 0);
    const int reported = static_cast<int>(std::count(rec.qualities.begin(), rec.qualities.end(), 3));
    EXPECT_EQ(reported, static_cast<int>(frames.size()) - c.placed) << "frames reported not placed";
    EXPECT_EQ(placed, c.placed);
    EXPECT_EQ(unplaced, c.notPlaced) << "while the session runs";
    ASSERT_EQ(pictal_stitch_stop(h, 0, 0), 0);
    ASSERT_EQ(pictal_stitch_counts(h, &placed, &unplaced, nullptr), 0);
    EXPECT_EQ(unplaced, c.notPlaced) << "after Stop";
    pictal_stitch_delete(h);
}

INSTANTIATE_TEST_SUITE_P(Scenes, PictalStitchCounts, testing::Range(0, static_cast<int>(std::size(kCases))),
                         [](const testing::TestParamInfo<int>& i) {
                             return "case" + std::to_string(i.param);
                         });

} // namespace stitchcounts
