// libpictal through its C interface. The stitching and depth-of-field figures are printed (position
// error, PSNR) and held to limits that a wrong placement or a wrong choice of pixels would break.
#include <pictal.h>

#include "registration.h"

#include "../../sdk/support/waitfor.h"
#include "stitchscenes.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace std::chrono_literals;
using stitchscenes::cells;
using stitchscenes::texture;

std::size_t stride(int w) {
    return (static_cast<std::size_t>(w) * 24 + 31) / 32 * 4;
}

// Frames as the application hands them in: 3 bytes per pixel, rows padded to 4 bytes.
std::vector<unsigned char> padded(const cv::Mat& img) {
    std::vector<unsigned char> buf(stride(img.cols) * img.rows);
    for (int y = 0; y < img.rows; ++y) std::memcpy(&buf[stride(img.cols) * y], img.ptr(y), img.cols * 3);
    return buf;
}

cv::Mat unpadded(const std::vector<unsigned char>& buf, int w, int h) {
    return cv::Mat(h, w, CV_8UC3, const_cast<unsigned char*>(buf.data()), stride(w)).clone();
}

cv::Mat withNoise(const cv::Mat& img, double sigma, cv::RNG& rng) {
    cv::Mat noise(img.size(), CV_32FC3), f;
    rng.fill(noise, cv::RNG::NORMAL, 0, sigma);
    img.convertTo(f, CV_32FC3);
    f += noise;
    cv::Mat out;
    f.convertTo(out, CV_8UC3);
    return out;
}

double psnr(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask = cv::Mat()) {
    cv::Mat d;
    cv::absdiff(a, b, d);
    d.convertTo(d, CV_32FC3);
    d = d.mul(d);
    const cv::Scalar s = mask.empty() ? cv::mean(d) : cv::mean(d, mask);
    const double mse = (s[0] + s[1] + s[2]) / 3;
    return mse <= 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// What the callbacks reported, collected from the library's threads.
struct Recorder {
    struct Placed {
        int outW, outH, curW, curH, x, y, quality;
        float sharpness;
        int update, resized;
    };
    std::mutex lock;
    std::condition_variable cv;
    std::vector<Placed> frames;
    std::vector<int> events;
    std::vector<std::thread::id> threads;
    int results = 0;
    int resultW = 0, resultH = 0, resultStride = 0;

    static void onStitch(void* ctx, void* out, int, int outW, int outH, int curW, int curH, int, int x, int y,
                         int quality, float sharp, int update, int resized) {
        auto* r = static_cast<Recorder*>(ctx);
        std::lock_guard<std::mutex> g(r->lock);
        EXPECT_NE(out, nullptr);
        r->frames.push_back({outW, outH, curW, curH, x, y, quality, sharp, update, resized});
        r->threads.push_back(std::this_thread::get_id());
        r->cv.notify_all();
    }
    static void onEvent(void* ctx, int evt) {
        auto* r = static_cast<Recorder*>(ctx);
        std::lock_guard<std::mutex> g(r->lock);
        r->events.push_back(evt);
        r->threads.push_back(std::this_thread::get_id());
    }
    static void onEdf(void* ctx, int, void* out, int stride, int w, int h, int) {
        auto* r = static_cast<Recorder*>(ctx);
        std::lock_guard<std::mutex> g(r->lock);
        EXPECT_NE(out, nullptr);
        ++r->results;
        r->resultW = w;
        r->resultH = h;
        r->resultStride = stride;
        r->threads.push_back(std::this_thread::get_id());
        r->cv.notify_all();
    }
    // Waits until n frames (stitching) or n results (depth of field) have come; fails after a minute a
    // wait-scale.
    bool waitFrames(std::size_t n) {
        std::unique_lock<std::mutex> g(lock);
        return cv.wait_for(g, 60s * testsupport::WaitScale(), [&] { return frames.size() >= n; });
    }
    bool waitResults(int n) {
        std::unique_lock<std::mutex> g(lock);
        return cv.wait_for(g, 60s * testsupport::WaitScale(), [&] { return results >= n; });
    }
};

struct StitchDeleter {
    void operator()(PictalStitch* h) const { pictal_stitch_delete(h); }
};
struct EdfDeleter {
    void operator()(PictalEdf* h) const { pictal_edf_delete(h); }
};
using StitchHandle = std::unique_ptr<PictalStitch, StitchDeleter>;
using EdfHandle = std::unique_ptr<PictalEdf, EdfDeleter>;

constexpr int kTileW = 240;
constexpr int kTileH = 180;

// A serpentine path over a known image: `rows` rows of `cols` tiles, steps of (stepX, stepY), random
// offsets of up to 6 pixels.
std::vector<cv::Point> serpentine(int rows, int cols, int stepX, int stepY, int jitter, cv::RNG& rng) {
    std::vector<cv::Point> path;
    for (int row = 0; row < rows; ++row)
        for (int k = 0; k < cols; ++k) {
            const int col = row % 2 ? cols - 1 - k : k;
            path.emplace_back(40 + col * stepX + rng.uniform(-jitter, jitter + 1),
                              40 + row * stepY + rng.uniform(-jitter, jitter + 1));
        }
    return path;
}

// Tiles cut with overlap from a known large image and pushed along serpentines with sensor noise, at every
// precision from 1 on. Each tile registers against the one before it, which the session keeps from the
// previous registration: a reference damaged by one registration misplaces the next tile and all after
// it, so the paths are long. The images: a finely textured one, and a smooth one (microscope-like, little
// but coarse structure, where the borders of whole frames outweigh their content in phase correlation).
// From precision 2 on (refined at full size) every tile lands on its pixel and the mosaic matches the
// image wherever tiles lie; precision 1 (quarter size, unrefined) places every tile of the smooth image
// within the four pixels of a quarter-size pixel of the one before.
TEST(PictalStitch, TilesFromAKnownImageStitchBack) {
    const cv::Mat textured = texture(1000, 760, 7);
    cv::Mat smooth;
    cv::GaussianBlur(textured, smooth, cv::Size(0, 0), 2.5);
    const struct Path {
        const char* name;
        const cv::Mat* image;
        double noise;
        int rows, cols, stepX, stepY, jitter; // overlap a third, half or two thirds of a tile
    } paths[] = {{"textured, 3 x 3, a third", &textured, 3.0, 3, 3, 160, 120, 6},
                 {"textured, 4 x 5, half", &textured, 3.0, 4, 5, 120, 90, 0},
                 {"smooth, 4 x 5, half", &smooth, 1.0, 4, 5, 120, 90, 0},
                 {"smooth, 5 x 6, two thirds", &smooth, 1.0, 5, 6, 80, 60, 3}};
    for (const Path& path : paths) {
        const cv::Mat& big = *path.image;
        for (int precision : {1, 2, 3, 4}) {
            // A quarter of the fine texture's size is noise of its own.
            if (precision == 1 && path.image == &textured) continue;
            SCOPED_TRACE(testing::Message() << path.name << ", precision " << precision);
            cv::RNG rng(11);
            const std::vector<cv::Point> truth =
                serpentine(path.rows, path.cols, path.stepX, path.stepY, path.jitter, rng);
            Recorder rec;
            StitchHandle h(pictal_stitch_newV3(0, 0, kTileW, kTileH, 0, precision, 2, &Recorder::onStitch,
                                               &Recorder::onEvent, &rec));
            ASSERT_TRUE(h);
            ASSERT_EQ(pictal_stitch_start(h.get()), 0);
            for (std::size_t i = 0; i < truth.size(); ++i) {
                const auto buf =
                    padded(withNoise(big(cv::Rect(truth[i], cv::Size(kTileW, kTileH))), path.noise, rng));
                ASSERT_EQ(pictal_stitch_pushback(h.get(), buf.data(), kTileW, kTileH, 8, 0), 0);
                ASSERT_TRUE(rec.waitFrames(i + 1)) << "frame " << i << " was not reported";
            }
            ASSERT_EQ(pictal_stitch_stop(h.get(), 0, 0), 0);

            // Positions: the first frame defines the mapping from the canvas to the original; growth
            // happens only to the right and down here, so earlier reports stay valid.
            const cv::Point p0(rec.frames[0].x, rec.frames[0].y);
            double worst = 0, sum = 0, worstStep = 0;
            int unplaced = 0;
            for (std::size_t i = 0; i < truth.size(); ++i) {
                const auto& f = rec.frames[i];
                if (f.quality == 3) ++unplaced;
                EXPECT_EQ(f.curW, kTileW);
                const cv::Point got = cv::Point(f.x, f.y) - p0, want = truth[i] - truth[0];
                const double e = std::hypot(got.x - want.x, got.y - want.y);
                worst = std::max(worst, e);
                sum += e;
                if (i == 0) continue;
                const cv::Point step = got - (cv::Point(rec.frames[i - 1].x, rec.frames[i - 1].y) - p0);
                const cv::Point wantStep = truth[i] - truth[i - 1];
                worstStep = std::max({worstStep, double(std::abs(step.x - wantStep.x)),
                                      double(std::abs(step.y - wantStep.y))});
            }
            // The mosaic against the original, on the area the tiles cover.
            int x, y, w, hh;
            ASSERT_EQ(pictal_stitch_cropparams(h.get(), &x, &y, &w, &hh), 0);
            ASSERT_GT(w, 0);
            ASSERT_GT(hh, 0);
            std::vector<unsigned char> out(stride(w) * hh);
            ASSERT_EQ(pictal_stitch_readdata(h.get(), out.data(), w, hh, x, y, w, hh), 0);
            const cv::Mat mosaic = unpadded(out, w, hh);
            cv::Mat covered = cv::Mat::zeros(big.size(), CV_8U);
            for (const auto& t : truth) covered(cv::Rect(t, cv::Size(kTileW, kTileH))).setTo(255);
            // The crop's corner in the original; a misplaced tile may have moved it outside.
            const cv::Point origin = cv::Point(x, y) - p0 + truth[0];
            const cv::Rect inBig = cv::Rect(origin, mosaic.size()) & cv::Rect(0, 0, big.cols, big.rows);
            const double p = inBig.empty() ? 0.0
                                           : psnr(mosaic(cv::Rect(inBig.tl() - origin, inBig.size())),
                                                  big(inBig), covered(inBig));
            std::printf("stitching %s, precision %d: %zu tiles, %d not placed, position error mean %.2f px, "
                        "worst %.2f px, worst step %.0f px; PSNR on the covered area %.1f dB\n",
                        path.name, precision, truth.size(), unplaced, sum / truth.size(), worst, worstStep,
                        p);
            EXPECT_EQ(unplaced, 0);
            if (precision == 1) {
                EXPECT_LE(worstStep, 4.0);
                continue;
            }
            EXPECT_LE(worst, 1.0);
            EXPECT_GT(p, 35.0);
            EXPECT_EQ(cv::Rect(x, y, w, hh).size(),
                      cv::boundingRect(truth).size() + cv::Size(kTileW - 1, kTileH - 1))
                << "the mosaic spans the tiles";
            // Callbacks come from the library's own thread.
            for (auto id : rec.threads) EXPECT_NE(id, std::this_thread::get_id());
        }
    }
}

// Stitches `tiles` (cut at `truth` from one image, pushed in that order, each after the one before was
// reported) and returns the reports.
// Tiles through a session at `precision`, each waited for; with `counts`, the session's counts after
// Stop (placed, not placed, unsearched).
std::vector<Recorder::Placed> stitchTiles(const std::vector<cv::Mat>& tiles, int precision,
                                          std::array<int, 3>* counts = nullptr) {
    Recorder rec;
    StitchHandle h(pictal_stitch_newV3(0, 0, tiles[0].cols, tiles[0].rows, 0, precision, 2,
                                       &Recorder::onStitch, &Recorder::onEvent, &rec));
    EXPECT_TRUE(h);
    if (!h || pictal_stitch_start(h.get()) != 0) return {};
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const auto buf = padded(tiles[i]);
        EXPECT_EQ(pictal_stitch_pushback(h.get(), buf.data(), tiles[i].cols, tiles[i].rows, 8, 0), 0);
        if (!rec.waitFrames(i + 1)) {
            ADD_FAILURE() << "frame " << i << " was not reported";
            return {};
        }
    }
    pictal_stitch_stop(h.get(), 0, 0);
    if (counts) {
        EXPECT_EQ(pictal_stitch_counts(h.get(), &(*counts)[0], &(*counts)[1], &(*counts)[2]), 0);
    }
    return rec.frames;
}

// The runs of consecutive frames reported not placed.
int unplacedRuns(const std::vector<Recorder::Placed>& frames) {
    int runs = 0;
    for (std::size_t i = 0; i < frames.size(); ++i)
        runs += frames[i].quality == 3 && (i == 0 || frames[i - 1].quality != 3);
    return runs;
}

// The smooth cells in 320 x 240 tiles at 40 % overlap along a serpentine: at the default precision (2)
// and above every tile is placed on its pixel. A misplaced tile would also misplace every later one,
// which registers against it.
TEST(PictalStitch, SmoothCellsAtFortyPercentLandOnTheirPixels) {
    constexpr int kW = 320, kH = 240, kStepX = kW * 6 / 10, kStepY = kH * 6 / 10;
    const cv::Mat big = cells(4 * kStepX + kW + 40, 3 * kStepY + kH + 40, 3);
    cv::RNG rng(5);
    const std::vector<cv::Point> truth = serpentine(4, 5, kStepX, kStepY, 0, rng);
    std::vector<cv::Mat> tiles;
    for (const cv::Point& t : truth) tiles.push_back(withNoise(big(cv::Rect(t, cv::Size(kW, kH))), 1.5, rng));
    for (int precision : {2, 3}) {
        SCOPED_TRACE(testing::Message() << "precision " << precision);
        const auto frames = stitchTiles(tiles, precision);
        ASSERT_EQ(frames.size(), truth.size());
        const cv::Point p0(frames[0].x, frames[0].y);
        for (std::size_t i = 0; i < truth.size(); ++i) {
            const cv::Point got = cv::Point(frames[i].x, frames[i].y) - p0, want = truth[i] - truth[0];
            EXPECT_NE(frames[i].quality, 3) << "tile " << i << " not placed";
            EXPECT_LE(std::max(std::abs(got.x - want.x), std::abs(got.y - want.y)), 1)
                << "tile " << i << " at " << got << ", truth " << want;
        }
    }
}

// A frame that overlaps the last placed one by a sliver (a 64 x 48 corner of 320 x 240 pixels) is too
// little to confirm a place: it is reported not placed, or placed right, never placed elsewhere. Corners
// in all four directions, at places across the cells where a chance correlation elsewhere is high (the
// last five: where one feature meets another in part of a larger overlap), each with a few draws of
// sensor noise.
TEST(PictalStitch, SliverOverlapIsNeverPlacedWrong) {
    constexpr int kW = 320, kH = 240;
    const cv::Mat big = cells(1600, 1200, 3);
    const struct {
        cv::Point first, step;
    } cases[] = {{{353, 300}, {256, 192}},   {{618, 300}, {256, 192}},  {{512, 411}, {256, 192}},
                 {{671, 337}, {-256, 192}},  {{671, 485}, {-256, 192}}, {{300, 411}, {256, -192}},
                 {{830, 596}, {256, -192}},  {{883, 596}, {256, -192}}, {{512, 485}, {-256, -192}},
                 {{700, 700}, {-256, -192}}, {{400, 560}, {-256, 192}}, {{900, 300}, {256, 192}},
                 {{459, 300}, {256, -192}},  {{777, 374}, {256, 192}},  {{406, 485}, {256, -192}},
                 {{883, 559}, {256, -192}},  {{565, 448}, {256, -192}}};
    cv::RNG rng(9);
    int wrong = 0, tried = 0;
    for (const auto& c : cases) {
        for (int draw = 0; draw < 3; ++draw) {
            const std::vector<cv::Mat> tiles = {
                withNoise(big(cv::Rect(c.first, cv::Size(kW, kH))), 1.5, rng),
                withNoise(big(cv::Rect(c.first + c.step, cv::Size(kW, kH))), 1.5, rng)};
            const auto frames = stitchTiles(tiles, 2);
            ASSERT_EQ(frames.size(), 2u);
            ++tried;
            const cv::Point got(frames[1].x - frames[0].x, frames[1].y - frames[0].y);
            if (frames[1].quality != 3 &&
                (std::abs(got.x - c.step.x) > 1 || std::abs(got.y - c.step.y) > 1)) {
                ++wrong;
                ADD_FAILURE() << "first frame at " << c.first << ", step " << c.step << ": placed at " << got
                              << " with quality " << frames[1].quality;
            }
        }
    }
    std::printf("sliver overlaps: %d of %d placed wrong\n", wrong, tried);
}

// The table of scenes (smooth cells, sparse cells, low-contrast cells, texture, a photograph, a brick wall
// enlarged 4.7 and 2 times, a nearly empty slide) in 3 x 3 tiles of 320 x 240 with sensor noise, along a
// serpentine and along rows, at 10 to 50 % overlap, at each precision: a tile is placed within 2 pixels
// of its true place or reported not placed, never elsewhere (the bricks fit a course or a brick away
// nearly as well as at their place, found on the last tile, around it or over the whole mosaic). A tile that
// the last placed one does not overlap (the first of a row, after a row along rows; the one after a tile not
// placed) is found on the mosaic around it, so at 30 % overlap and more at least nine tiles of ten are placed
// at the default precision on every scene whose overlaps hold cells or texture.
// One test a precision and half of the scenes, so that the program's parts share the work.
class PictalSceneTableHalf : public testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(PictalSceneTableHalf, PlacesRightOrNotAtAll) {
    constexpr int kW = 320, kH = 240, kSide = 3, kMargin = 24, kDefault = 2;
    const int precision = std::get<0>(GetParam()), half = std::get<1>(GetParam());
    std::vector<stitchscenes::Scene> scenes = stitchscenes::sceneTable(
        2 * kMargin + (kSide - 1) * kW * 9 / 10 + kW, 2 * kMargin + (kSide - 1) * kH * 9 / 10 + kH);
    const std::size_t middle = scenes.size() / 2;
    scenes.erase(half ? scenes.begin() : scenes.begin() + middle,
                 half ? scenes.begin() + middle : scenes.end());
    int wrongRuns = 0, runs = 0, unplaced = 0, total = 0;
    for (const auto& scene : scenes)
        for (int overlap = 10; overlap <= 50; overlap += 10) {
            int sceneWrongRuns = 0, sceneUnplaced = 0, sceneTiles = 0;
            for (auto scan : {stitchscenes::Scan::Serpentine, stitchscenes::Scan::Rows}) {
                SCOPED_TRACE(testing::Message() << scene.name << ", " << stitchscenes::scanName(scan) << ", "
                                                << overlap << " %, precision " << precision);
                const auto truth = stitchscenes::scanPath(scan, kSide, kSide, kW, kH, overlap, kMargin);
                cv::RNG rng(overlap);
                std::vector<cv::Mat> tiles;
                for (const cv::Point& t : truth)
                    tiles.push_back(withNoise(scene.image(cv::Rect(t, cv::Size(kW, kH))), 1.5, rng));
                const auto frames = stitchTiles(tiles, precision);
                ASSERT_EQ(frames.size(), truth.size());
                const cv::Point p0(frames[0].x, frames[0].y);
                int placed = 0, wrong = 0;
                for (std::size_t i = 0; i < truth.size(); ++i) {
                    if (frames[i].quality == 3) continue;
                    ++placed;
                    const cv::Point got = cv::Point(frames[i].x, frames[i].y) - p0,
                                    want = truth[i] - truth[0];
                    if (std::max(std::abs(got.x - want.x), std::abs(got.y - want.y)) > 2) {
                        ++wrong;
                        ADD_FAILURE() << "tile " << i << " placed at " << got << " with quality "
                                      << frames[i].quality << ", truth " << want;
                    }
                }
                ++runs;
                wrongRuns += wrong > 0;
                sceneWrongRuns += wrong > 0;
                total += static_cast<int>(truth.size());
                sceneTiles += static_cast<int>(truth.size());
                unplaced += static_cast<int>(truth.size()) - placed;
                sceneUnplaced += static_cast<int>(truth.size()) - placed;
                if (precision == kDefault && overlap >= 30 && scene.detailed) {
                    EXPECT_GE(placed * 10, static_cast<int>(truth.size()) * 9) << placed << " tiles placed";
                }
            }
            std::printf(
                "scene table, precision %d, %s, %d %%: %d of 2 runs with a tile placed wrong, %d of %d "
                "tiles not placed\n",
                precision, scene.name, overlap, sceneWrongRuns, sceneUnplaced, sceneTiles);
        }
    std::printf(
        "scene table, precision %d, scenes %s: %d of %d runs with a tile placed wrong, %d of %d tiles "
        "not placed\n",
        precision, half ? "5-8" : "1-4", wrongRuns, runs, unplaced, total);
}
INSTANTIATE_TEST_SUITE_P(EveryPrecision, PictalSceneTableHalf,
                         testing::Combine(testing::Range(0, 5), testing::Values(0, 1)));

class PictalSceneTable : public testing::TestWithParam<int> {};

// A frame of another size than the session's (smaller, larger, turned) in the middle of a scan, on the
// detailed scenes and at each precision: it is reported not placed, and every other frame is reported as
// in the same scan without it (the same place and quality).
TEST_P(PictalSceneTable, FrameOfAnotherSizeIsNotPlaced) {
    constexpr int kW = 320, kH = 240, kSide = 3, kMargin = 24, kOdd = 4;
    const int precision = GetParam();
    const std::vector<stitchscenes::Scene> scenes = stitchscenes::sceneTable(
        2 * kMargin + (kSide - 1) * kW * 6 / 10 + kW, 2 * kMargin + (kSide - 1) * kH * 6 / 10 + kH);
    const cv::Size others[] = {{256, 192}, {400, 300}, {240, 320}};
    for (const auto& scene : scenes) {
        if (!scene.detailed) continue;
        const auto truth =
            stitchscenes::scanPath(stitchscenes::Scan::Serpentine, kSide, kSide, kW, kH, 40, kMargin);
        cv::RNG rng(4);
        std::vector<cv::Mat> tiles;
        for (const cv::Point& t : truth)
            tiles.push_back(withNoise(scene.image(cv::Rect(t, cv::Size(kW, kH))), 1.5, rng));
        const auto without = stitchTiles(tiles, precision);
        ASSERT_EQ(without.size(), tiles.size());
        for (const cv::Size& other : others) {
            SCOPED_TRACE(testing::Message() << scene.name << ", a frame of " << other.width << " x "
                                            << other.height << ", precision " << precision);
            std::vector<cv::Mat> with = tiles;
            with.insert(with.begin() + kOdd, withNoise(scene.image(cv::Rect(truth[kOdd], other)), 1.5, rng));
            const auto frames = stitchTiles(with, precision);
            ASSERT_EQ(frames.size(), with.size());
            EXPECT_EQ(frames[kOdd].quality, 3) << "the frame of another size was placed";
            EXPECT_EQ(cv::Size(frames[kOdd].curW, frames[kOdd].curH), other);
            for (std::size_t i = 0; i < tiles.size(); ++i) {
                const auto& got = frames[i < kOdd ? i : i + 1];
                EXPECT_EQ(got.quality, without[i].quality) << "tile " << i;
                EXPECT_EQ(cv::Point(got.x - frames[0].x, got.y - frames[0].y),
                          cv::Point(without[i].x - without[0].x, without[i].y - without[0].y))
                    << "tile " << i;
            }
        }
    }
}

// Rows longer than the mosaic places a frame is first registered against (2 rows of 10 small tiles, every
// row from the left) on the textured and the smooth-cells scenes, at 30 and 40 % overlap: the first tile
// of the second row lies below the first of the first row, far from the last place, and is found there
// by the search over the whole mosaic. Halfway along the second row comes a frame of the same kind that
// shares no pixel with the scene: searched for over the whole mosaic, it is not placed, and the row goes
// on. Every tile is placed within 2 pixels of its true place or not placed; the first tile of the second
// row is placed.
TEST_P(PictalSceneTable, LongRowsFindTheRowAbove) {
    constexpr int kRows = 2, kCols = 10, kMargin = 16, kStray = kCols + kCols / 2;
    static_assert(kCols > 8, "a row longer than the places around the last one");
    const int precision = GetParam();
    const int w = 2 * kMargin + (kCols - 1) * kTileW * 7 / 10 + kTileW,
              h = 2 * kMargin + (kRows - 1) * kTileH * 7 / 10 + kTileH;
    const struct {
        const char* name;
        cv::Mat image, stray;
    } scenes[] = {{"textured", texture(w, h, 7), texture(kTileW, kTileH, 8)},
                  {"smooth", cells(w, h, 3), cells(kTileW, kTileH, 4)}};
    for (const auto& scene : scenes)
        for (int overlap : {30, 40}) {
            SCOPED_TRACE(testing::Message()
                         << scene.name << ", " << overlap << " %, precision " << precision);
            std::vector<cv::Point> truth = stitchscenes::scanPath(stitchscenes::Scan::Rows, kRows, kCols,
                                                                  kTileW, kTileH, overlap, kMargin);
            cv::RNG rng(overlap);
            std::vector<cv::Mat> tiles;
            for (const cv::Point& t : truth)
                tiles.push_back(withNoise(scene.image(cv::Rect(t, cv::Size(kTileW, kTileH))), 1.5, rng));
            tiles.insert(tiles.begin() + kStray, withNoise(scene.stray, 1.5, rng));
            truth.insert(truth.begin() + kStray, cv::Point());
            const auto frames = stitchTiles(tiles, precision);
            ASSERT_EQ(frames.size(), truth.size());
            EXPECT_EQ(frames[kStray].quality, 3) << "the frame from elsewhere was placed";
            const cv::Point p0(frames[0].x, frames[0].y);
            int placed = 0;
            for (std::size_t i = 0; i < truth.size(); ++i) {
                if (frames[i].quality == 3 || i == kStray) continue;
                ++placed;
                const cv::Point got = cv::Point(frames[i].x, frames[i].y) - p0, want = truth[i] - truth[0];
                EXPECT_LE(std::max(std::abs(got.x - want.x), std::abs(got.y - want.y)), 2)
                    << "tile " << i << " placed at " << got << " with quality " << frames[i].quality
                    << ", truth " << want;
            }
            EXPECT_NE(frames[kCols].quality, 3) << "the first tile of the second row was not placed";
            std::printf("long rows, %s, %d %%, precision %d: %d of %d tiles placed\n", scene.name, overlap,
                        precision, placed, kRows * kCols);
        }
}

INSTANTIATE_TEST_SUITE_P(EveryPrecision, PictalSceneTable, testing::Range(0, 5));

// Two frames that share no pixel (side by side, one above the other, diagonal; touching or up to
// a third of a tile apart) on every scene and at every precision: the second is never placed.
// One test a precision, so that the program's parts share the pairs' registrations.
class PictalNoOverlap : public ::testing::TestWithParam<int> {};

TEST_P(PictalNoOverlap, FramesThatShareNoPixelAreNotPlaced) {
    const int precision = GetParam();
    constexpr int kW = 320, kH = 240, kPairs = 15;
    const std::vector<stitchscenes::Scene> scenes = stitchscenes::sceneTable(1000, 800);
    cv::RNG rng(17);
    int placed = 0, tried = 0;
    for (const auto& scene : scenes)
        for (int k = 0; k < kPairs; ++k) {
            const int gap = k * kW / 3 / kPairs;
            const cv::Point first(20 + (k % 5) * 37, 20 + (k % 3) * 41);
            const cv::Point step = k % 3 == 0   ? cv::Point(kW + gap, (k % 7) * 9)
                                   : k % 3 == 1 ? cv::Point((k % 7) * 11, kH + gap)
                                                : cv::Point(kW + gap, kH + gap);
            const std::vector<cv::Mat> tiles = {
                withNoise(scene.image(cv::Rect(first, cv::Size(kW, kH))), 1.5, rng),
                withNoise(scene.image(cv::Rect(first + step, cv::Size(kW, kH))), 1.5, rng)};
            const auto frames = stitchTiles(tiles, precision);
            ASSERT_EQ(frames.size(), 2u);
            ++tried;
            if (frames[1].quality == 3) continue;
            ++placed;
            ADD_FAILURE() << scene.name << ", step " << step << ", precision " << precision << ": placed at "
                          << cv::Point(frames[1].x - frames[0].x, frames[1].y - frames[0].y)
                          << " with quality " << frames[1].quality;
        }
    std::printf("frames without overlap, precision %d: %d of %d placed\n", precision, placed, tried);
}
INSTANTIATE_TEST_SUITE_P(EveryPrecision, PictalNoOverlap, ::testing::Range(0, 5));

// A counting chamber's grid (thin lines every 40 pixels) looks the same a period away: the overlap
// correlates alike at several places, so a frame is reported not placed, or placed right, never a
// period off. Steps across, down, back and diagonal, at every precision's search scale.
TEST(PictalStitch, RepeatingGridIsNeverPlacedAPeriodOff) {
    constexpr int kW = 320, kH = 240, kPeriod = 40;
    cv::Mat big(900, 1200, CV_8UC3, cv::Scalar(210, 200, 220));
    for (int x = 5; x < big.cols; x += kPeriod) cv::line(big, {x, 0}, {x, big.rows}, {120, 110, 140}, 2);
    for (int y = 5; y < big.rows; y += kPeriod) cv::line(big, {0, y}, {big.cols, y}, {120, 110, 140}, 2);
    cv::GaussianBlur(big, big, cv::Size(0, 0), 1.5);
    const cv::Point first(400, 300);
    const cv::Point steps[] = {{192, 0}, {0, 144}, {-192, 0}, {192, 144}, {150, 30}, {0, -100}};
    cv::RNG rng(4);
    for (int precision : {0, 1, 2, 3}) {
        for (const cv::Point& step : steps) {
            SCOPED_TRACE(testing::Message() << "precision " << precision << ", step " << step);
            const std::vector<cv::Mat> tiles = {
                withNoise(big(cv::Rect(first, cv::Size(kW, kH))), 1.5, rng),
                withNoise(big(cv::Rect(first + step, cv::Size(kW, kH))), 1.5, rng)};
            const auto frames = stitchTiles(tiles, precision);
            ASSERT_EQ(frames.size(), 2u);
            const cv::Point got(frames[1].x - frames[0].x, frames[1].y - frames[0].y);
            if (frames[1].quality != 3) {
                EXPECT_LE(std::max(std::abs(got.x - step.x), std::abs(got.y - step.y)), 1)
                    << "placed at " << got << " with quality " << frames[1].quality;
            }
        }
    }
}

// Frames handed in just before Stop (each faster than the worker registers it) are all stitched before
// the mosaic is read: Stop reports every one of them and the mosaic spans them all.
TEST(PictalStitch, StopStitchesTheFramesAlreadyTaken) {
    constexpr int kW = 320, kH = 240;
    const cv::Mat big = texture(1000, 800, 7);
    const std::vector<cv::Point> truth = {{40, 40}, {200, 40}, {200, 160}, {40, 160}};
    cv::RNG rng(3);
    Recorder rec;
    StitchHandle h(pictal_stitch_newV3(0, 0, kW, kH, 0, 3, 2, &Recorder::onStitch, &Recorder::onEvent, &rec));
    ASSERT_TRUE(h);
    ASSERT_EQ(pictal_stitch_start(h.get()), 0);
    for (const cv::Point& t : truth) {
        const auto buf = padded(withNoise(big(cv::Rect(t, cv::Size(kW, kH))), 1.5, rng));
        ASSERT_EQ(pictal_stitch_pushback(h.get(), buf.data(), kW, kH, 8, 0), 0);
    }
    ASSERT_EQ(pictal_stitch_stop(h.get(), 0, 0), 0);
    std::lock_guard<std::mutex> g(rec.lock);
    ASSERT_EQ(rec.frames.size(), truth.size()) << "frames reported by Stop";
    for (const auto& f : rec.frames) EXPECT_NE(f.quality, 3);
    int x, y, w, hh;
    ASSERT_EQ(pictal_stitch_cropparams(h.get(), &x, &y, &w, &hh), 0);
    EXPECT_EQ(cv::Size(w, hh), cv::boundingRect(truth).size() + cv::Size(kW - 1, kH - 1));
}

// Stop with frames waiting, in each way the session ends: Stop (mode 0) places them all before it
// returns; Stop now and deleting the session place none of them. The worker is held in the report of the
// first frame until the session takes no more frames (a push fails), so that the same frames wait
// whatever the machine's speed.
TEST(PictalStitch, StopNowDropsTheFramesWaiting) {
    constexpr int kW = 320, kH = 240;
    const cv::Mat big = texture(1000, 800, 7);
    const std::vector<cv::Point> truth = {{40, 40}, {200, 40}, {200, 160}, {40, 160}, {120, 100}};
    enum class End { Stop, StopNow, Delete };
    const struct {
        End end;
        const char* name;
        bool placesWaiting;
    } cases[] = {
        {End::Stop, "stop", true}, {End::StopNow, "stop now", false}, {End::Delete, "delete", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        struct Held : Recorder {
            std::mutex gate;
            bool open = false;
            std::condition_variable opened;
        } rec;
        const auto onFrame = [](void* ctx, void* out, int s, int ow, int oh, int cw, int ch, int r, int x,
                                int y, int q, float sh, int u, int z) {
            auto* held = static_cast<Held*>(ctx);
            Recorder::onStitch(ctx, out, s, ow, oh, cw, ch, r, x, y, q, sh, u, z);
            std::unique_lock<std::mutex> g(held->gate);
            held->opened.wait(g, [&] { return held->open; });
        };
        PictalStitch* h = pictal_stitch_newV3(0, 0, kW, kH, 0, 2, 2, onFrame, &Recorder::onEvent, &rec);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(pictal_stitch_start(h), 0);
        cv::RNG rng(3);
        std::vector<std::vector<unsigned char>> bufs;
        for (const cv::Point& t : truth)
            bufs.push_back(padded(withNoise(big(cv::Rect(t, cv::Size(kW, kH))), 1.5, rng)));
        ASSERT_EQ(pictal_stitch_pushback(h, bufs[0].data(), kW, kH, 8, 0), 0);
        ASSERT_TRUE(rec.waitFrames(1));
        for (std::size_t i = 1; i < bufs.size(); ++i)
            ASSERT_EQ(pictal_stitch_pushback(h, bufs[i].data(), kW, kH, 8, 0), 0);
        std::thread ender([&] {
            if (c.end == End::Delete)
                pictal_stitch_delete(h);
            else
                pictal_stitch_stop(h, c.end == End::StopNow ? PICTAL_STITCH_STOP_NOW : 0, 0);
        });
        // The session takes no more frames once the end has begun; the frames handed in before it wait.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (pictal_stitch_pushback(h, bufs[0].data(), kW, kH, 8, 0) == 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        {
            std::lock_guard<std::mutex> g(rec.gate);
            rec.open = true;
        }
        rec.opened.notify_all();
        ender.join();
        std::lock_guard<std::mutex> g(rec.lock);
        if (c.placesWaiting) {
            EXPECT_GT(rec.frames.size(), 1u) << "Stop placed none of the frames waiting";
            for (const auto& f : rec.frames) EXPECT_NE(f.quality, 3);
        } else {
            EXPECT_EQ(rec.frames.size(), 1u) << "frames waiting were placed";
        }
        if (c.end != End::Delete) pictal_stitch_delete(h);
    }
}

cv::Mat solid(int w, int h, cv::Scalar c) {
    return cv::Mat(h, w, CV_8UC3, c);
}

// With stage offsets frames go where they are told; a frame that leaves the canvas grows it (events 3
// then 4) and the read-back scales the region asked for.
TEST(PictalStitch, StageOffsetsPlaceGrowAndReadBack) {
    Recorder rec;
    StitchHandle h(pictal_stitch_newV3(0, 0, 40, 30, 0, 2, 2, &Recorder::onStitch, &Recorder::onEvent, &rec));
    ASSERT_TRUE(h);
    int x = 1, y = 1, w = 1, hh = 1;
    pictal_stitch_cropparams(h.get(), &x, &y, &w, &hh);
    EXPECT_EQ(w * hh, 0) << "no mosaic before the first frame";
    ASSERT_EQ(pictal_stitch_start(h.get()), 0);
    struct Case {
        int x, y;
        cv::Scalar colour;
    };
    const Case cases[] = {{0, 0, {200, 0, 0}}, {40, 0, {0, 200, 0}}, {100, 60, {0, 0, 200}}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto buf = padded(solid(40, 30, cases[i].colour));
        ASSERT_EQ(pictal_stitch_pushbackV2(h.get(), buf.data(), 40, 30, 8, 0, cases[i].x, cases[i].y), 0);
        ASSERT_TRUE(rec.waitFrames(i + 1));
    }
    ASSERT_EQ(pictal_stitch_stop(h.get(), 0, 0), 0);
    const auto& f = rec.frames;
    EXPECT_EQ(f[1].x - f[0].x, 40);
    EXPECT_EQ(f[1].y - f[0].y, 0);
    EXPECT_EQ(f[2].x - f[0].x, 100);
    EXPECT_EQ(f[2].y - f[0].y, 60);
    // The canvas starts at twice the frame (80 x 60): the second frame leaves it to the right, the third
    // to the right and down.
    EXPECT_EQ(f[0].outW, 80);
    EXPECT_GT(f[2].outW, f[1].outW);
    EXPECT_GT(f[2].outH, f[1].outH);
    EXPECT_EQ(f[1].resized, 1);
    EXPECT_EQ(f[2].resized, 1);
    EXPECT_EQ(rec.events, (std::vector<int>{3, 4, 3, 4}));

    ASSERT_EQ(pictal_stitch_cropparams(h.get(), &x, &y, &w, &hh), 0);
    EXPECT_EQ(cv::Rect(x, y, w, hh), cv::Rect(f[0].x, f[0].y, 140, 90));
    // The third frame's 40 x 30 block read into 20 x 15: its colour throughout.
    std::vector<unsigned char> small(stride(20) * 15);
    ASSERT_EQ(pictal_stitch_readdata(h.get(), small.data(), 20, 15, f[2].x, f[2].y, 40, 30), 0);
    const cv::Mat block = unpadded(small, 20, 15);
    EXPECT_EQ(cv::countNonZero(block.reshape(1) != solid(20, 15, cases[2].colour).reshape(1)), 0);
    // Outside the canvas is black.
    ASSERT_EQ(pictal_stitch_readdata(h.get(), small.data(), 20, 15, -1000, -1000, 40, 30), 0);
    EXPECT_EQ(cv::countNonZero(unpadded(small, 20, 15).reshape(1)), 0);
}

TEST(PictalStitch, BadCallsFail) {
    EXPECT_EQ(pictal_stitch_newV3(0, 0, 0, 10, 0, 2, 2, nullptr, nullptr, nullptr), nullptr);
    EXPECT_NE(pictal_stitch_start(nullptr), 0);
    EXPECT_NE(pictal_stitch_pushback(nullptr, nullptr, 1, 1, 8, 0), 0);
    StitchHandle h(pictal_stitch_newV3(0, 0, 8, 8, 0, 2, 2, nullptr, nullptr, nullptr));
    ASSERT_TRUE(h);
    const auto buf = padded(solid(8, 8, {1, 2, 3}));
    EXPECT_NE(pictal_stitch_pushback(h.get(), buf.data(), 8, 8, 8, 0), 0) << "not started";
    ASSERT_EQ(pictal_stitch_start(h.get()), 0);
    EXPECT_NE(pictal_stitch_pushback(h.get(), buf.data(), 8, 8, 16, 0), 0) << "8-bit samples only";
}

// A focus series: the sharp image, each slice sharp in one band and blurred elsewhere. The fused image
// must be closer to the sharp one than any slice.
TEST(PictalEdf, FocusSeriesFusesCloserThanAnySlice) {
    const cv::Mat sharp = texture(300, 200, 3);
    cv::Mat blurred;
    cv::GaussianBlur(sharp, blurred, cv::Size(0, 0), 3.0);
    constexpr int kSlices = 3;
    Recorder rec;
    EdfHandle h(pictal_edf_new(0, &Recorder::onEdf, &Recorder::onEvent, &rec));
    ASSERT_TRUE(h);
    ASSERT_EQ(pictal_edf_start(h.get()), 0);
    double bestSlice = 0;
    std::string sliceFigures;
    for (int k = 0; k < kSlices; ++k) {
        cv::Mat slice = blurred.clone();
        const cv::Rect band(k * sharp.cols / kSlices, 0, sharp.cols / kSlices, sharp.rows);
        sharp(band).copyTo(slice(band));
        const double p = psnr(slice, sharp);
        bestSlice = std::max(bestSlice, p);
        sliceFigures += " " + std::to_string(p).substr(0, 5);
        const auto buf = padded(slice);
        ASSERT_EQ(pictal_edf_pushback(h.get(), buf.data(), slice.cols, slice.rows, 8, 0), 0);
        ASSERT_TRUE(rec.waitResults(k + 1));
    }
    ASSERT_EQ(rec.resultW, sharp.cols);
    ASSERT_EQ(rec.resultH, sharp.rows);
    ASSERT_GE(rec.resultStride, sharp.cols * 3);
    std::vector<unsigned char> out(static_cast<std::size_t>(rec.resultStride) * rec.resultH);
    ASSERT_EQ(pictal_edf_readdata(h.get(), out.data(), rec.resultStride), 0);
    const cv::Mat fused =
        cv::Mat(rec.resultH, rec.resultW, CV_8UC3, out.data(), static_cast<std::size_t>(rec.resultStride));
    const double p = psnr(fused, sharp);
    std::printf("depth of field: slices PSNR%s dB; fused %.1f dB\n", sliceFigures.c_str(), p);
    EXPECT_GT(p, bestSlice + 6.0);
    for (auto id : rec.threads) EXPECT_NE(id, std::this_thread::get_id());
}

// A frame of another size than the fusion's (smaller, larger, turned, one side only) is refused: its push
// fails, no result is reported for it, and the result keeps its size and every pixel fused so far (a
// series sharp on the left, then on the right, stays sharp on both halves). A frame of the fusion's size
// after it is fused again.
TEST(PictalEdf, FrameOfAnotherSizeIsRefusedAndTheResultKept) {
    constexpr int kW = 240, kH = 160;
    const cv::Mat sharp = texture(kW, kH, 3);
    cv::Mat blurred;
    cv::GaussianBlur(sharp, blurred, cv::Size(0, 0), 3.0);
    const cv::Rect halves[] = {{0, 0, kW / 2, kH}, {kW / 2, 0, kW / 2, kH}};
    const cv::Size others[] = {{kW / 2, kH / 2}, {kW * 2, kH * 2}, {kH, kW}, {kW + 8, kH}};
    for (const cv::Size& other : others) {
        SCOPED_TRACE(testing::Message() << "a frame of " << other.width << " x " << other.height);
        Recorder rec;
        EdfHandle h(pictal_edf_new(0, &Recorder::onEdf, &Recorder::onEvent, &rec));
        ASSERT_TRUE(h);
        ASSERT_EQ(pictal_edf_start(h.get()), 0);
        for (int k = 0; k < 2; ++k) {
            cv::Mat slice = blurred.clone();
            sharp(halves[k]).copyTo(slice(halves[k]));
            const auto buf = padded(slice);
            ASSERT_EQ(pictal_edf_pushback(h.get(), buf.data(), kW, kH, 8, 0), 0);
            ASSERT_TRUE(rec.waitResults(k + 1));
        }
        std::vector<unsigned char> before(stride(kW) * kH);
        ASSERT_EQ(pictal_edf_readdata(h.get(), before.data(), static_cast<int>(stride(kW))), 0);

        const auto odd = padded(texture(other.width, other.height, 5));
        EXPECT_NE(pictal_edf_pushback(h.get(), odd.data(), other.width, other.height, 8, 0), 0)
            << "the frame of another size was taken";
        // A frame of the fusion's size after it: its result is the next one reported.
        const auto again = padded(blurred);
        ASSERT_EQ(pictal_edf_pushback(h.get(), again.data(), kW, kH, 8, 0), 0);
        ASSERT_TRUE(rec.waitResults(3));
        {
            std::lock_guard<std::mutex> g(rec.lock);
            EXPECT_EQ(rec.results, 3) << "results reported";
            EXPECT_EQ(cv::Size(rec.resultW, rec.resultH), cv::Size(kW, kH));
        }
        std::vector<unsigned char> after(stride(kW) * kH);
        ASSERT_EQ(pictal_edf_readdata(h.get(), after.data(), static_cast<int>(stride(kW))), 0);
        const cv::Mat fused = unpadded(after, kW, kH);
        for (const cv::Rect& half : halves) {
            const double p = psnr(fused(half), sharp(half)), slice = psnr(blurred(half), sharp(half));
            std::printf("depth of field after a frame of %d x %d: %.1f dB on a half (blurred %.1f dB)\n",
                        other.width, other.height, p, slice);
            EXPECT_GT(p, slice + 6.0) << "a half lost its sharp pixels";
        }
        EXPECT_EQ(after, before) << "a blurred frame of the fusion's size changed the sharp result";
    }
}

// Edge snapping: a point near a vertical black-to-white edge moves onto it; in a flat image it stays.
TEST(PictalEdge, SnapsOntoTheNearestEdge) {
    cv::Mat img = solid(100, 60, {0, 0, 0});
    img(cv::Rect(50, 0, 50, 60)).setTo(cv::Scalar(255, 255, 255));
    const auto edge = padded(img);
    const auto flat = padded(solid(100, 60, {80, 80, 80}));
    PictalEdge* h = pictal_edge_new(0, 100, 60, 10);
    ASSERT_NE(h, nullptr);
    int x = 45, y = 30;
    ASSERT_EQ(pictal_edge_get(h, edge.data(), &x, &y, 10), 0);
    EXPECT_TRUE(x == 49 || x == 50) << x;
    EXPECT_EQ(y, 30);
    x = 45;
    ASSERT_EQ(pictal_edge_get(h, flat.data(), &x, &y, 10), 0);
    EXPECT_EQ(x, 45);
    pictal_edge_delete(h);
}

// The scenes of content that repeats itself, where a frame fits a repeat along as well as at its place
// (but for the noise): lattices of beads and dots (square and hexagonal, turned, a period that is not a
// whole number of pixels, periods longer than 90 % of a frame's short side), a honeycomb, gratings with
// minor ticks, a stage micrometer, a nearly empty slide, a photograph of a brick wall enlarged, and
// texture repeating every 300 x 250 px or in one direction at 45 degrees. On a lattice the surface
// holds the places a repeat along, which only the rule that a place fits clearly better than every other
// peak refuses; a repeat longer than the overlap (the 300 x 250 px texture at 5 %, the one-way texture)
// leads to places off the surface, which only the comparison with the frames' own repeats refuses.
// The brick wall is skimage's brick image (tests/ext/pictal/data).
cv::Mat brickPhoto(int w, int h, double zoom) {
    std::ifstream in(std::string(PICTAL_TEST_DATA) + "/brick.pgm", std::ios::binary);
    std::string magic;
    int pw = 0, ph = 0, maxval = 0;
    in >> magic >> pw >> ph >> maxval;
    in.get();
    cv::Mat grey(ph, pw, CV_8U);
    in.read(reinterpret_cast<char*>(grey.data), static_cast<std::streamsize>(grey.total()));
    EXPECT_TRUE(in && magic == "P5" && maxval == 255) << "the brick photograph could not be read";
    cv::Mat big, bgr;
    cv::resize(grey, big, cv::Size(), zoom, zoom, cv::INTER_CUBIC);
    cv::cvtColor(big(cv::Rect(0, 0, std::min(w, big.cols), std::min(h, big.rows))), bgr, cv::COLOR_GRAY2BGR);
    return bgr;
}

constexpr int kRepeatW = 980, kRepeatH = 740, kRepeatingScenes = 18;

std::vector<stitchscenes::Scene> repeatingScenes() {
    using namespace stitchscenes;
    const int w = kRepeatW, h = kRepeatH;
    return {{"square dots 40", beads(w, h, 40, 0, false, 8), false},
            {"square beads 60 at 15 deg", beads(w, h, 60, 15, false, 12), false},
            {"square beads 60 at 37 deg", beads(w, h, 60, 37, false, 12), false},
            {"bead grid 150", beads(w, h, 150, 0, false, 25), false},
            {"bead grid 150.5", beads(w, h, 150.5, 0, false, 25), false},
            {"bead grid 260", beads(w, h, 260, 0, false, 30), false},
            {"hexagonal beads 280", beads(w, h, 280, 0, true, 35), false},
            {"hexagonal beads 48 at 10 deg", beads(w, h, 48, 10, true, 10), false},
            {"honeycomb 40", honeycomb(w, h, 40), false},
            {"grating 50, ticks 10", ticks(w, h, 50, 10, 0, 0), false},
            {"grating 50, ticks 10, at 20 deg", ticks(w, h, 50, 10, 0, 20), false},
            {"micrometer 20/100/200", ticks(w, h, 200, 20, 100, 0), false},
            {"empty slide", emptySlide(w, h, 6), false},
            {"brick photo 1.9x", brickPhoto(w, h, 1.9), false},
            {"brick photo 3.1x", brickPhoto(w, h, 3.1), false},
            {"brick photo 4.7x", brickPhoto(w, h, 4.7), false},
            {"texture repeating 300 x 250", tiled(w, h, {300, 250}, 23), false},
            {"one-way 110 px at 45 deg", oneWay(w, h, 110, 45, 22), false}};
}

// The ways a scan visits a scene: a serpentine of 3 x 3 tiles, 2 rows of 3 each from the left, a
// serpentine of 2 x 3 that goes back over two tiles already taken, and a random walk of 8 tiles (each a
// step across, down or diagonal from the one before).
enum class Walk { Serpentine, Rows, Revisit, Random };
const char* walkName(Walk walk) {
    return walk == Walk::Serpentine ? "serpentine"
           : walk == Walk::Rows     ? "rows"
           : walk == Walk::Revisit  ? "revisit"
                                    : "random walk";
}

std::vector<cv::Point> walkPath(Walk walk, int w, int h, int overlap, cv::RNG& rng) {
    constexpr int kMargin = 16;
    using stitchscenes::Scan;
    using stitchscenes::scanPath;
    switch (walk) {
    case Walk::Serpentine:
        return scanPath(Scan::Serpentine, 3, 3, w, h, overlap, kMargin);
    case Walk::Rows:
        return scanPath(Scan::Rows, 2, 3, w, h, overlap, kMargin);
    case Walk::Revisit: {
        std::vector<cv::Point> path = scanPath(Scan::Serpentine, 2, 3, w, h, overlap, kMargin);
        path.push_back(path[1]);
        path.push_back(path[4]);
        return path;
    }
    case Walk::Random:
        break;
    }
    const cv::Point step(w * (100 - overlap) / 100, h * (100 - overlap) / 100);
    const cv::Rect room(kMargin, kMargin, kRepeatW - w - 2 * kMargin + 1, kRepeatH - h - 2 * kMargin + 1);
    // From near the top left: the walk never goes more than half a frame left of or above its first tile,
    // so that the canvas grows only right and down and the places reported stay comparable.
    std::vector<cv::Point> path{cv::Point(room.x + w / 2, room.y + h / 2)};
    while (path.size() < 8) {
        const cv::Point dir(rng.uniform(-1, 2), rng.uniform(-1, 2));
        const cv::Point next = path.back() + cv::Point(dir.x * step.x, dir.y * step.y);
        if (dir != cv::Point() && room.contains(next) && next.x >= path[0].x - w / 2 &&
            next.y >= path[0].y - h / 2)
            path.push_back(next);
    }
    return path;
}

// Tiles along `truth` through a session: how many of those after the first were placed, and how many of
// them wrong (more than 2 pixels from their true place relative to the first), each wrong one a failure.
struct Tally {
    int placed = 0, wrong = 0, tiles = 0;
};
Tally placeAndCheck(const cv::Mat& scene, const std::vector<cv::Point>& truth, cv::Size tile, int precision,
                    cv::RNG& rng) {
    std::vector<cv::Mat> tiles;
    for (const cv::Point& t : truth) tiles.push_back(withNoise(scene(cv::Rect(t, tile)), 1.5, rng));
    const auto frames = stitchTiles(tiles, precision);
    Tally tally;
    EXPECT_EQ(frames.size(), truth.size());
    if (frames.size() != truth.size()) return tally;
    const cv::Point p0(frames[0].x, frames[0].y);
    for (std::size_t i = 1; i < truth.size(); ++i) {
        ++tally.tiles;
        if (frames[i].quality == 3) continue;
        ++tally.placed;
        const cv::Point got = cv::Point(frames[i].x, frames[i].y) - p0, want = truth[i] - truth[0];
        if (std::max(std::abs(got.x - want.x), std::abs(got.y - want.y)) > 2) {
            ++tally.wrong;
            ADD_FAILURE() << "tile " << i << " placed at " << got << " with quality " << frames[i].quality
                          << ", truth " << want;
        }
    }
    return tally;
}

// Every repeating scene, every way of scanning, at 5 to 50 % overlap, the precision going round all five
// from run to run: no tile is placed anywhere but at its place. (A place is taken only where no other
// fits nearly as well; a lattice's tiles are mostly not placed, the photograph's mostly placed.) The brick
// photographs keep a floor of tiles placed, so that a rule that places none of them fails.
// One test a scene, so that the program's parts share the work.
class PictalRepeatingScene : public testing::TestWithParam<int> {};

TEST_P(PictalRepeatingScene, NoTileIsPlacedWrong) {
    constexpr int kW = 320, kH = 240;
    const std::vector<stitchscenes::Scene> scenes = repeatingScenes();
    ASSERT_EQ(static_cast<int>(scenes.size()), kRepeatingScenes);
    const auto& scene = scenes[GetParam()];
    Tally all;
    int run = GetParam();
    for (Walk walk : {Walk::Serpentine, Walk::Rows, Walk::Revisit, Walk::Random})
        for (int overlap : {5, 20, 35, 50}) {
            const int precision = run++ % 5;
            SCOPED_TRACE(testing::Message() << scene.name << ", " << walkName(walk) << ", " << overlap
                                            << " %, precision " << precision);
            cv::RNG rng(run);
            const Tally t =
                placeAndCheck(scene.image, walkPath(walk, kW, kH, overlap, rng), {kW, kH}, precision, rng);
            all.placed += t.placed;
            all.wrong += t.wrong;
            all.tiles += t.tiles;
        }
    std::printf("repeating scene %s: %d of %d tiles placed, %d placed wrong\n", scene.name, all.placed,
                all.tiles, all.wrong);
    const std::string name = scene.name;
    const int floor = name == "brick photo 1.9x"   ? 60
                      : name == "brick photo 3.1x" ? 33
                      : name == "brick photo 4.7x" ? 28
                                                   : 0;
    EXPECT_GE(all.placed - all.wrong, floor) << "tiles placed right";
}
INSTANTIATE_TEST_SUITE_P(EveryScene, PictalRepeatingScene, testing::Range(0, kRepeatingScenes));

// Pairs of frames on lattices whose repeat the frame shows only along its long side or by a small part
// of it, and frames sharing no pixel with the one before, at every precision: the second is placed right
// or not at all.
TEST(PictalStitch, RepeatingPairsAreNeverPlacedWrong) {
    constexpr int kW = 320, kH = 240;
    const std::vector<stitchscenes::Scene> scenes = repeatingScenes();
    const struct {
        int scene;
        cv::Point step;
    } pairs[] = {{3, {192, 0}},  {4, {192, 0}},    {5, {0, 250}},  {5, {0, 12}},   {6, {30, 0}},
                 {6, {15, 5}},   {8, {0, 241}},    {8, {224, 0}},  {11, {330, 0}}, {11, {224, 0}},
                 {14, {224, 0}}, {15, {160, 120}}, {6, {250, 10}}, {3, {0, 245}}};
    cv::RNG rng(12);
    int placed = 0, tried = 0;
    for (int precision = 0; precision < 5; ++precision)
        for (const auto& p : pairs) {
            SCOPED_TRACE(testing::Message()
                         << scenes[p.scene].name << ", step " << p.step << ", precision " << precision);
            const cv::Point first(60, 60);
            const Tally t =
                placeAndCheck(scenes[p.scene].image, {first, first + p.step}, {kW, kH}, precision, rng);
            placed += t.placed;
            ++tried;
        }
    std::printf("repeating pairs: %d of %d placed\n", placed, tried);
}

// A live stream over a lattice, a few pixels a frame: it starts at rest over debris (texture over the
// lattice where the first frame lies, which places the first steps), then moves on over the bare lattice,
// where only its track tells one place of the lattice from the next: every frame is placed right or not
// at all, and most frames over the bare lattice are placed, also over a grid whose frames hold a bead or
// two of one row on bare slide (the place fits there only, but most of the overlap is bare), and there
// with a few frames that show nothing (the light out: not placed), after which the next frame takes up
// the track. A stream along a micrometer's lines, which nothing places across them, is placed right or
// not at all.
class PictalLiveStream : public testing::TestWithParam<int> {};

TEST_P(PictalLiveStream, KeepsItsTrackOverALattice) {
    constexpr int kW = 320, kH = 240, kRest = 3, kFrames = 40;
    const std::vector<stitchscenes::Scene> scenes = repeatingScenes();
    const struct {
        int scene;
        cv::Point step;
        bool placesBare;
        int dark = 0; // frames from kDark on that show nothing
    } streams[] = {{6, {15, 5}, true}, {5, {0, 12}, true},  {8, {2, 9}, true},
                   {3, {13, 4}, true}, {11, {9, 0}, false}, {5, {0, 12}, true, 3}};
    constexpr int kDark = 27;
    const auto& c = streams[GetParam()];
    const int precision = GetParam() % 5;
    SCOPED_TRACE(testing::Message() << scenes[c.scene].name << ", step " << c.step << ", precision "
                                    << precision);
    cv::Mat scene = scenes[c.scene].image.clone();
    const cv::Point start(40, 40);
    const cv::Rect debris(start - cv::Point(10, 10), cv::Size(kW + 20, kH + 20));
    cv::addWeighted(scene(debris), 0.5, texture(debris.width, debris.height, 9), 0.5, 0, scene(debris));
    cv::RNG rng(GetParam() + 1);
    std::vector<cv::Point> truth;
    for (int k = 0; k < kFrames; ++k) truth.push_back(start + c.step * std::max(0, k - kRest + 1));
    std::vector<cv::Mat> tiles;
    for (const cv::Point& t : truth)
        tiles.push_back(withNoise(scene(cv::Rect(t, cv::Size(kW, kH))), 1.5, rng));
    for (int k = kDark; k < kDark + c.dark; ++k)
        tiles[k] = withNoise(solid(kW, kH, cv::Scalar::all(20)), 1.5, rng);
    const auto frames = stitchTiles(tiles, precision);
    ASSERT_EQ(frames.size(), truth.size());
    const cv::Point p0(frames[0].x, frames[0].y);
    int bare = 0, barePlaced = 0, placed = 0;
    for (int i = 1; i < kFrames; ++i) {
        if (i >= kDark && i < kDark + c.dark) {
            EXPECT_EQ(frames[i].quality, 3) << "frame " << i << " showed nothing and was placed";
            continue;
        }
        const bool overBare = (cv::Rect(truth[i], cv::Size(kW, kH)) & debris).empty();
        bare += overBare;
        if (frames[i].quality == 3) continue;
        ++placed;
        barePlaced += overBare;
        const cv::Point got = cv::Point(frames[i].x, frames[i].y) - p0, want = truth[i] - truth[0];
        EXPECT_LE(std::max(std::abs(got.x - want.x), std::abs(got.y - want.y)), 2)
            << "frame " << i << " placed at " << got << " with quality " << frames[i].quality << ", truth "
            << want;
    }
    std::printf("live stream over %s, step (%d, %d), %d dark: %d of %d frames placed, %d of %d over the bare "
                "lattice\n",
                scenes[c.scene].name, c.step.x, c.step.y, c.dark, placed, kFrames - 1 - c.dark, barePlaced,
                bare);
    if (c.dark) {
        EXPECT_NE(frames[kDark + c.dark].quality, 3) << "the frame after those that showed nothing";
    }
    if (c.placesBare) {
        EXPECT_GT(bare, 5);
        EXPECT_GE(barePlaced * 4, bare * 3) << "frames over the bare lattice not placed";
    }
}
INSTANTIATE_TEST_SUITE_P(EveryStream, PictalLiveStream, testing::Range(0, 6));

// Scenes where a frame's true place overlaps the last placed frame by less than a tenth, or not at all,
// while its content repeats: a place a whole repeat away overlaps more and fits as well, and only a place
// compared with every rival that could fit as well may be taken. Each case runs at every precision: every
// tile is placed right or not at all, and each case places at least its floor of tiles (what lattices'
// streams and rows place by their tracks and the rows above), so that a rule that places nothing fails.
// - scans of 3 x 3 tiles (serpentine and rows) at 2 to 9 % overlap over texture that repeats in one
//   direction at an angle, and over texture repeating every 300 x 250 px (which a 320 px frame shows only
//   in a sliver);
// - pairs sharing no pixel (side by side, one above the other, diagonal; touching or further apart) over
//   the one-direction repeats, and pairs sharing a 15 px sliver over the 300 x 250 px repeat;
// - scans of 2 rows of 4 from the left at 15 and 20 % over texture repeating every 700 px across: the first
//   frame of the second row shares nothing with the frame before it; the frame above overlaps it;
// - live streams over a lattice that start over a speck of debris (unique content), leave it, and then
//   over the bare lattice jump within a frame (dots every 44 px, jump (120, 40); hexagonal beads with 5 %
//   missing, jump (150, 0), three repeats along) or speed up 2.5 to 3 times.
struct HardStream {
    cv::Point step, change; // the step per frame; from frame kChangeAt on, a jump once (jump) or a new step
    bool jump;
};
struct HardCase {
    const char* name;
    cv::Mat image;
    std::vector<int> overlaps;       // scans of 3 x 3
    std::vector<cv::Point> pairs;    // steps of pairs from (40, 40)
    std::vector<int> rowScans;       // 2 rows of 4 from the left
    std::vector<HardStream> streams; // live streams from (40, 40)
    // The tiles of the case at least placed (right): a rule that places nothing fails. The scans and pairs
    // under a tenth of overlap over a repeat the frames cannot show place nothing.
    int floor = 0;
};

std::vector<HardCase> hardCases() {
    using namespace stitchscenes;
    constexpr int w = kRepeatW, h = kRepeatH;
    const std::vector<cv::Point> apart = {{320, 0},   {340, 12}, {400, -8},  {6, 240},
                                          {-10, 270}, {0, 330},  {320, 240}, {350, 260}};
    return {{"one-way 110 px at 45 deg", oneWay(w, h, 110, 45, 22), {3, 5, 7, 9}, apart, {}, {}, 0},
            {"texture repeating 300 x 250",
             tiled(w, h, {300, 250}, 23),
             {2, 5},
             {{305, 0}, {305, 7}, {305, -9}},
             {},
             {},
             0},
            {"texture repeating 700 across", tiled(1200, h, {700, h}, 24), {}, {}, {15, 20}, {}, 6},
            {"square dots 44",
             beads(w, h, 44, 0, false, 8),
             {},
             {},
             {},
             {{{8, 2}, {120, 40}, true}, {{6, 2}, {15, 5}, false}, {{5, 0}, {15, 0}, false}},
             75},
            {"hexagonal beads 50, 5 % missing",
             beads(w, h, 50, 0, true, 10, 0.05, 6),
             {},
             {},
             {},
             {{{8, 0}, {150, 0}, true}, {{6, 2}, {15, 5}, false}, {{6, 2}, {18, 6}, false}},
             75},
            {"square beads 60 at 15 deg",
             beads(w, h, 60, 15, false, 12),
             {},
             {},
             {},
             {{{10, 3}, {130, 20}, true}, {{6, 0}, {18, 0}, false}},
             50}};
}
constexpr int kHardCases = 6;

class PictalHardRepeat : public testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(PictalHardRepeat, NoTileIsPlacedWrong) {
    constexpr int kW = 320, kH = 240, kMargin = 16, kRest = 3, kFrames = 44, kChangeAt = 28;
    const std::vector<HardCase> cases = hardCases();
    ASSERT_EQ(static_cast<int>(cases.size()), kHardCases);
    const HardCase& c = cases[std::get<0>(GetParam())];
    const int precision = std::get<1>(GetParam());
    cv::RNG rng(std::get<0>(GetParam()) * 5 + precision + 1);
    Tally all;
    const auto add = [&](const Tally& t) {
        all.placed += t.placed;
        all.wrong += t.wrong;
        all.tiles += t.tiles;
    };
    for (int overlap : c.overlaps)
        for (auto scan : {stitchscenes::Scan::Serpentine, stitchscenes::Scan::Rows}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << stitchscenes::scanName(scan) << ", "
                                            << overlap << " %, precision " << precision);
            add(placeAndCheck(c.image, stitchscenes::scanPath(scan, 3, 3, kW, kH, overlap, kMargin), {kW, kH},
                              precision, rng));
        }
    for (const cv::Point& step : c.pairs) {
        SCOPED_TRACE(testing::Message() << c.name << ", pair " << step << ", precision " << precision);
        const cv::Point first(40, 40 + std::max(0, -step.y));
        add(placeAndCheck(c.image, {first, first + step}, {kW, kH}, precision, rng));
    }
    for (int overlap : c.rowScans) {
        SCOPED_TRACE(testing::Message()
                     << c.name << ", rows at " << overlap << " %, precision " << precision);
        add(placeAndCheck(c.image,
                          stitchscenes::scanPath(stitchscenes::Scan::Rows, 2, 4, kW, kH, overlap, kMargin),
                          {kW, kH}, precision, rng));
    }
    for (const HardStream& st : c.streams) {
        SCOPED_TRACE(testing::Message()
                     << c.name << ", stream " << st.step << (st.jump ? ", jump " : ", then ") << st.change
                     << ", precision " << precision);
        cv::Mat scene = c.image.clone();
        const cv::Point start(40, 40);
        const cv::Rect debris(start - cv::Point(10, 10), cv::Size(kW / 2 + 10, kH + 20));
        cv::addWeighted(scene(debris), 0.5, texture(debris.width, debris.height, 9), 0.5, 0, scene(debris));
        std::vector<cv::Point> truth{start};
        for (int k = 1; k < kFrames; ++k) {
            cv::Point step = k < kRest ? cv::Point() : st.step;
            if (k >= kChangeAt && !st.jump) step = st.change;
            if (k == kChangeAt && st.jump) step += st.change;
            truth.push_back(truth.back() + step);
        }
        add(placeAndCheck(scene, truth, {kW, kH}, precision, rng));
    }
    std::printf("hard repeats, %s, precision %d: %d of %d tiles placed, %d placed wrong\n", c.name, precision,
                all.placed, all.tiles, all.wrong);
    EXPECT_GE(all.placed - all.wrong, c.floor) << "tiles placed right";
}
INSTANTIATE_TEST_SUITE_P(EveryPrecision, PictalHardRepeat,
                         testing::Combine(testing::Range(0, kHardCases), testing::Range(0, 5)));

// A camera held still over a place that does not register (a frame from elsewhere, again and again),
// then moved on over the scan, then held over another such place, a frame of another size among them, and
// at the end over nothing (the light out): each field the frames not placed showed is one frame not placed
// for the user, however many frames it reported (the frame of another size is a field, and the place
// seen again after it another), and the frames placed are each counted.
TEST(PictalStitch, FramesNotPlacedCountOnceARun) {
    constexpr int kW = 320, kH = 240;
    const cv::Mat big = texture(1000, 800, 7);
    const cv::Mat elsewhere = texture(kW, kH, 8);
    cv::RNG rng(6);
    const auto tile = [&](cv::Point at) { return withNoise(big(cv::Rect(at, cv::Size(kW, kH))), 1.5, rng); };
    const auto stray = [&] { return withNoise(elsewhere, 1.5, rng); };
    std::vector<cv::Mat> tiles = {tile({40, 40}), tile({200, 40})};
    for (int k = 0; k < 6; ++k) tiles.push_back(stray());
    tiles.push_back(tile({360, 40}));
    tiles.push_back(tile({360, 180}));
    for (int k = 0; k < 3; ++k) tiles.push_back(stray());
    tiles.push_back(withNoise(big(cv::Rect(360, 180, 256, 192)), 1.5, rng));
    tiles.push_back(stray());
    tiles.push_back(tile({200, 180}));
    for (int k = 0; k < 4; ++k) tiles.push_back(withNoise(solid(kW, kH, cv::Scalar::all(20)), 1.5, rng));
    std::array<int, 3> counts{-1, -1, -1};
    const auto frames = stitchTiles(tiles, 2, &counts);
    ASSERT_EQ(frames.size(), tiles.size());
    const int reported = static_cast<int>(std::count_if(
        frames.begin(), frames.end(), [](const Recorder::Placed& f) { return f.quality == 3; }));
    EXPECT_EQ(reported, 6 + 5 + 4) << "frames from elsewhere or showing nothing were placed";
    EXPECT_EQ(unplacedRuns(frames), 3);
    EXPECT_EQ(counts[0], static_cast<int>(frames.size()) - reported);
    EXPECT_EQ(counts[1], 1 + 3 + 1) << "frames not placed";
    EXPECT_EQ(counts[2], 0) << "frames Stop did not search for";
}

// Stop with frames waiting that the last placed frame does not place (the first tiles of a second row,
// found only by the search over the mosaic): they are reported not placed, without that search, and
// counted; the frames the last placed one places are placed.
TEST(PictalStitch, StopCountsTheFramesItDidNotSearchFor) {
    constexpr int kW = 320, kH = 240;
    const std::vector<cv::Point> truth =
        stitchscenes::scanPath(stitchscenes::Scan::Rows, 2, 4, kW, kH, 30, 16);
    const cv::Mat big = texture(truth.back().x + kW + 16, truth.back().y + kH + 16, 7);
    struct Held : Recorder {
        std::mutex gate;
        bool open = false;
        std::condition_variable opened;
    } rec;
    constexpr std::size_t kHeldAt = 2; // the worker waits in this frame's report
    const auto onFrame = [](void* ctx, void* out, int s, int ow, int oh, int cw, int ch, int r, int x, int y,
                            int q, float sh, int u, int z) {
        auto* held = static_cast<Held*>(ctx);
        Recorder::onStitch(ctx, out, s, ow, oh, cw, ch, r, x, y, q, sh, u, z);
        std::unique_lock<std::mutex> g(held->gate);
        held->opened.wait(g, [&] { return held->open || held->frames.size() != kHeldAt + 1; });
    };
    PictalStitch* h = pictal_stitch_newV3(0, 0, kW, kH, 0, 2, 2, onFrame, &Recorder::onEvent, &rec);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(pictal_stitch_start(h), 0);
    cv::RNG rng(3);
    std::vector<std::vector<unsigned char>> bufs;
    for (std::size_t i = 0; i < kHeldAt + 4; ++i)
        bufs.push_back(padded(withNoise(big(cv::Rect(truth[i], cv::Size(kW, kH))), 1.5, rng)));
    for (std::size_t i = 0; i <= kHeldAt; ++i) {
        ASSERT_EQ(pictal_stitch_pushback(h, bufs[i].data(), kW, kH, 8, 0), 0);
        ASSERT_TRUE(rec.waitFrames(i + 1));
    }
    // Waiting: the last tile of the first row, then the first two of the second. Until Stop has begun
    // (a push fails) more copies of the second row's first tile are handed in; the oldest waiting frames
    // may give way to them.
    for (std::size_t i = kHeldAt + 1; i < kHeldAt + 4; ++i)
        ASSERT_EQ(pictal_stitch_pushback(h, bufs[i].data(), kW, kH, 8, 0), 0);
    std::thread ender([&] { pictal_stitch_stop(h, 0, 0); });
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (pictal_stitch_pushback(h, bufs[kHeldAt + 2].data(), kW, kH, 8, 0) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    {
        std::lock_guard<std::mutex> g(rec.gate);
        rec.open = true;
    }
    rec.opened.notify_all();
    ender.join();
    int reportedPlaced = 0, reportedUnplaced = 0, unplacedFrames = 0;
    {
        std::lock_guard<std::mutex> g(rec.lock);
        ASSERT_GT(rec.frames.size(), kHeldAt + 1) << "Stop reported none of the frames waiting";
        const cv::Point p0(rec.frames[0].x, rec.frames[0].y);
        for (std::size_t i = 0; i < rec.frames.size(); ++i) {
            const auto& f = rec.frames[i];
            reportedPlaced += f.quality != 3;
            // The first row lies at y 0, the second 168 pixels below: its tiles are placed by nothing
            // but the search over the mosaic.
            if (i > kHeldAt && f.quality != 3) {
                EXPECT_EQ(f.y - p0.y, 0) << "frame " << i << " of the second row was searched for and placed";
            }
        }
        reportedUnplaced = unplacedRuns(rec.frames);
        unplacedFrames = static_cast<int>(rec.frames.size()) - reportedPlaced;
    }
    EXPECT_GE(reportedUnplaced, 1);
    int placed = -1, unplaced = -1, unsearched = -1;
    ASSERT_EQ(pictal_stitch_counts(h, &placed, &unplaced, &unsearched), 0);
    EXPECT_EQ(placed, reportedPlaced);
    // The fields they showed: the second row's first tile, its second, and the first again (the copies).
    EXPECT_GE(unplaced, reportedUnplaced);
    EXPECT_LE(unplaced, unplacedFrames);
    EXPECT_EQ(unsearched, unplaced) << "frames not placed that Stop did not search for";
    EXPECT_NE(pictal_stitch_counts(nullptr, &placed, nullptr, nullptr), 0);
    pictal_stitch_delete(h);
}

// The repeat table: scenes whose content repeats with a repeat from 0.8 to 3 frame lengths (along x, along
// y, oblique; in one direction and in two; exact and with defects that break it in places), made here
// from their repeats, each scanned along a serpentine of 3 x 3 and of 4 x 4, a random walk and a serpentine
// that returns over tiles already taken, at 2 to 50 % overlap, and as pairs sharing no pixel; with frames of
// 320 x 240 and, at every precision, of 640 x 480. A frame that fits a whole repeat away as well as at its
// place is placed right or not at all: no pair may place it where another pair that sees the frame found a
// rival to the place, and a repeat the session has once revealed counts as a rival wherever a pair cannot
// compare it. The known limit: a frame whose repeat it cannot show (it overlaps itself a repeat along by
// less than a tenth) and whose true place no frame placed before it overlaps enough for a registration to
// compare it (a tenth, and 8 pixels of the surface's level beyond the band it leaves out along each
// border) may lie a whole repeat off, never anywhere else: the place a repeat away is all any pair sees.
// Each such tile is counted apart. Scenes that do not repeat keep a floor of placed tiles, so that a rule
// that places nothing fails.
struct TableScene {
    std::string name;
    cv::Mat image;
    std::vector<cv::Point2d> repeats; // the scene's repeats (none: it does not repeat)
    double floor = 0;                 // the share of tiles from 20 % overlap on that must be placed
};

constexpr int kTableW = 320, kTableH = 240, kTableSceneW = 1320, kTableSceneH = 1000;

// The table's scene `index` (made alone: each costs a moment).
TableScene tableScene(int index) {
    using namespace stitchscenes;
    constexpr int w = kTableSceneW, h = kTableSceneH;
    const auto with = [](cv::Mat img, uint64_t seed) {
        cv::RNG rng(seed);
        for (int i = 0; i < 60; ++i)
            cv::circle(img, cv::Point(rng.uniform(0, img.cols), rng.uniform(0, img.rows)),
                       rng.uniform(10, 30), cv::Scalar::all(rng.uniform(0, 2) ? 235 : 25), cv::FILLED,
                       cv::LINE_AA);
        return img;
    };
    const auto across = [&](double f) {
        const double period = f * kTableW;
        return TableScene{"one-way " + std::to_string(cvRound(period)) + " px across",
                          oneWay(w, h, period, 0, 31),
                          {{period, 0}}};
    };
    const auto down = [&](double f) {
        const double period = f * kTableH;
        return TableScene{"one-way " + std::to_string(cvRound(period)) + " px down",
                          oneWay(w, h, period, 90, 32),
                          {{0, period}}};
    };
    const auto oblique = [&](double period, double angle) {
        const double a = angle * CV_PI / 180;
        return TableScene{"one-way " + std::to_string(cvRound(period)) + " px at " +
                              std::to_string(cvRound(angle)) + " deg",
                          oneWay(w, h, period, angle, 33),
                          {{period * std::cos(a), period * std::sin(a)}}};
    };
    const auto twoWay = [&](cv::Size r, bool defects) {
        cv::Mat img = tiled(w, h, r, 34);
        return TableScene{"texture tiled " + std::to_string(r.width) + " x " + std::to_string(r.height) +
                              (defects ? " with defects" : ""),
                          defects ? with(img, 135) : img,
                          {{double(r.width), 0}, {0, double(r.height)}}};
    };
    switch (index) {
    // One direction: repeats of 0.8 to 3 frame widths across, 1.05 and 2.2 frame heights down, oblique ones
    // of about a frame; one with defects.
    case 0:
        return across(0.8);
    case 1:
        return across(1.03);
    case 2:
        return across(1.5);
    case 3:
        return across(3.0);
    case 4:
        return down(1.05);
    case 5:
        return down(2.2);
    case 6:
        return oblique(280, 30);
    case 7:
        return oblique(300, 60);
    case 8: {
        TableScene s{"one-way 300 px across with defects", with(oneWay(w, h, 300, 0, 36), 137), {{300, 0}}};
        return s;
    }
    // Two directions: a little longer than the frame, a quarter longer, over two frames; with defects.
    case 9:
        return twoWay({340, 260}, false);
    case 10:
        return twoWay({400, 300}, false);
    case 11:
        return twoWay({700, 520}, false);
    case 12:
        return twoWay({340, 260}, true);
    // A lattice of beads with some missing.
    case 13: {
        const double a = 20 * CV_PI / 180, b = 80 * CV_PI / 180;
        return {"hexagonal beads 60 at 20 deg, 5 % missing",
                beads(w, h, 60, 20, true, 12, 0.05, 8),
                {{60 * std::cos(a), 60 * std::sin(a)}, {60 * std::cos(b), 60 * std::sin(b)}}};
    }
    // Controls that do not repeat: every overlap from a fifth on holds texture that places it.
    case 14:
        return {"texture", texture(w, h, 38), {}, 0.9};
    default:
        return {"photo", photo(w, h, 39), {}, 0.9};
    }
}
constexpr int kTableScenes = 16, kTableLattice = 13;

// Whether `d` is a whole (non-zero) combination of the repeats, within 3 pixels.
bool wholeRepeatsOff(cv::Point d, const std::vector<cv::Point2d>& repeats) {
    if (repeats.empty()) return false;
    const cv::Point2d u = repeats[0], v = repeats.size() > 1 ? repeats[1] : cv::Point2d(-u.y, u.x);
    const double det = u.x * v.y - u.y * v.x;
    const double i = (d.x * v.y - d.y * v.x) / det, j = (u.x * d.y - u.y * d.x) / det;
    const double ri = std::round(i), rj = repeats.size() > 1 ? std::round(j) : 0;
    return (ri != 0 || rj != 0) && cv::norm(cv::Point2d(d) - (u * ri + v * rj)) <= 3;
}

// Whether a frame of `tile` overlaps itself a repeat along by less than a tenth: it cannot show the
// repeat, or only in a sliver along its borders, where the detail reads the border's reflection and a
// defect in the sliver breaks the repeat.
bool hiddenRepeat(const std::vector<cv::Point2d>& repeats, cv::Size tile) {
    for (const cv::Point2d& r : repeats)
        if (std::max(0.0, tile.width - std::abs(r.x)) * std::max(0.0, tile.height - std::abs(r.y)) * 10 <
            tile.area())
            return true;
    return false;
}

// The places reported, relative to the first frame's, in the canvas's first coordinates: a frame laid left
// of or above the canvas grows it there (by the growth of its width or height, the frame then lying within
// a frame of that side), which moves every place reported after it.
std::vector<cv::Point> placesFromFirst(const std::vector<Recorder::Placed>& frames) {
    std::vector<cv::Point> out;
    cv::Point moved;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto& f = frames[i];
        if (i > 0) {
            const auto& e = frames[i - 1];
            if (f.outW > e.outW && f.x < f.curW) moved.x += f.outW - e.outW;
            if (f.outH > e.outH && f.y < f.curH) moved.y += f.outH - e.outH;
        }
        out.push_back(cv::Point(f.x, f.y) - moved);
    }
    for (cv::Point& p : out) p -= out.empty() ? cv::Point() : cv::Point(frames[0].x, frames[0].y);
    return out;
}

// Whether a registration of two frames of `tile` whose surface is at `scale` compares the place `d`: they
// overlap by a tenth and, at the surface's level, by 8 pixels a side within the band of 8 pixels the
// surface leaves out along each border (at 640 x 480 and the default precision about a sixth of the
// frame across).
bool compared(cv::Point d, cv::Size tile, double scale) {
    const int w = cvRound(tile.width * scale), h = cvRound(tile.height * scale);
    const int dx = std::abs(cvRound(d.x * scale)), dy = std::abs(cvRound(d.y * scale));
    return w - 16 - dx >= 8 && h - 16 - dy >= 8 && (w - dx) * (h - dy) * 10 >= w * h;
}

// The known limit: tile `i` lies a whole repeat off (`repeats`, which the frame cannot show) where no
// frame placed before it at another offset (a right place, or another repeat off) overlaps its true place
// so that a registration at `scale` compares it: no pair ever held both places; or it lies as far off as a
// tile placed so before it whose registration compares it (placed from it, on its track).
bool atTheLimit(std::size_t i, const std::vector<cv::Point>& got, const std::vector<cv::Point>& truth,
                const std::vector<Recorder::Placed>& frames, cv::Size tile, double scale,
                const std::vector<cv::Point2d>& repeats) {
    const cv::Point off = got[i] - (truth[i] - truth[0]);
    if (!wholeRepeatsOff(off, repeats)) return false;
    for (std::size_t j = 1; j < i; ++j) {
        const cv::Point other = got[j] - (truth[j] - truth[0]);
        if (frames[j].quality != 3 && std::max(std::abs(other.x - off.x), std::abs(other.y - off.y)) <= 2 &&
            compared(truth[i] - truth[j], tile, scale) &&
            atTheLimit(j, got, truth, frames, tile, scale, repeats))
            return true;
    }
    for (std::size_t j = 0; j < i; ++j) {
        if (j > 0 && frames[j].quality == 3) continue;
        const cv::Point other = got[j] - (truth[j] - truth[0]);
        if (std::max(std::abs(other.x - off.x), std::abs(other.y - off.y)) <= 2) continue;
        if (compared(truth[i] - truth[j], tile, scale)) return false;
    }
    return true;
}

std::vector<cv::Point> tablePath(const std::string& scan, int overlap, cv::Size tile, cv::Size scene,
                                 cv::RNG& rng) {
    const int w = tile.width, h = tile.height;
    constexpr int kMargin = 16;
    using stitchscenes::Scan;
    using stitchscenes::scanPath;
    if (scan == "serp3") return scanPath(Scan::Serpentine, 3, 3, w, h, overlap, kMargin);
    if (scan == "serp4") return scanPath(Scan::Serpentine, 4, 4, w, h, overlap, kMargin);
    if (scan == "return") {
        std::vector<cv::Point> path = scanPath(Scan::Serpentine, 2, 3, w, h, overlap, kMargin);
        path.push_back(path[1]);
        path.push_back(path[4]);
        path.push_back(path[0]);
        return path;
    }
    // A random walk of 10 tiles, each a step across, down or diagonal from the one before, right and down
    // of the first tile's top left corner (the canvas grows only right and down).
    const cv::Point step(w * (100 - overlap) / 100, h * (100 - overlap) / 100);
    const cv::Rect room(kMargin, kMargin, scene.width - w - 2 * kMargin + 1,
                        scene.height - h - 2 * kMargin + 1);
    std::vector<cv::Point> path{cv::Point(kMargin + w / 2, kMargin + h / 2)};
    while (path.size() < 10) {
        const cv::Point dir(rng.uniform(-1, 2), rng.uniform(-1, 2));
        const cv::Point next = path.back() + cv::Point(dir.x * step.x, dir.y * step.y);
        if (dir != cv::Point() && room.contains(next) && next.x >= path[0].x - w / 2 &&
            next.y >= path[0].y - h / 2)
            path.push_back(next);
    }
    return path;
}

// One scene of the table through its scans and pairs with frames of `tile` at `precision` (`seed` draws
// the walks and the noise).
void tableRun(const TableScene& scene, cv::Size tile, int precision, int seed) {
    const cv::Size room = scene.image.size();
    const bool hidden = hiddenRepeat(scene.repeats, tile);
    const double scale = pictal::prepare(cv::Mat(tile, CV_32F, cv::Scalar(0)), precision).scale;
    cv::RNG rng(seed);
    int limit = 0, floorTiles = 0, floorPlaced = 0;
    // Every scan at every overlap with PICTAL_REPEAT_TABLE=full; else one scan an overlap, going round the
    // four from overlap to overlap and from run to run.
    const char* const scans[] = {"serp3", "serp4", "walk", "return"};
    const char* const table = std::getenv("PICTAL_REPEAT_TABLE");
    const bool full = table && std::string(table) == "full";
    const int overlaps[] = {2, 5, 10, 20, 35, 50};
    for (int k = 0; k < 4; ++k)
        for (int o = 0; o < 6; ++o) {
            if (!full && (o + seed) % 4 != k) continue;
            const char* scan = scans[k];
            const int overlap = overlaps[o];
            SCOPED_TRACE(testing::Message() << scene.name << ", " << tile << ", " << scan << ", " << overlap
                                            << " %, precision " << precision);
            const std::vector<cv::Point> truth = tablePath(scan, overlap, tile, room, rng);
            std::vector<cv::Mat> tiles;
            for (const cv::Point& t : truth)
                tiles.push_back(withNoise(scene.image(cv::Rect(t, tile)), 1.5, rng));
            const auto frames = stitchTiles(tiles, precision);
            ASSERT_EQ(frames.size(), truth.size());
            const std::vector<cv::Point> places = placesFromFirst(frames);
            int placed = 0, wrong = 0, atLimit = 0;
            for (std::size_t i = 1; i < truth.size(); ++i) {
                if (frames[i].quality == 3) continue;
                ++placed;
                const cv::Point got = places[i], want = truth[i] - truth[0];
                if (std::max(std::abs(got.x - want.x), std::abs(got.y - want.y)) <= 2) continue;
                if (hidden && atTheLimit(i, places, truth, frames, tile, scale, scene.repeats)) {
                    ++atLimit;
                    continue;
                }
                ++wrong;
                ADD_FAILURE() << "tile " << i << " placed at " << got << " with quality " << frames[i].quality
                              << ", truth " << want;
            }
            limit += atLimit;
            if (overlap >= 20) {
                floorTiles += static_cast<int>(truth.size()) - 1;
                floorPlaced += placed;
            }
            std::printf("repeat table | %s | %dx%d | %s | %d %% | precision %d | wrong %d | known limit %d | "
                        "placed %d | not placed %d\n",
                        scene.name.c_str(), tile.width, tile.height, scan, overlap, precision, wrong, atLimit,
                        placed, static_cast<int>(truth.size()) - 1 - placed);
        }
    // Pairs sharing no pixel: side by side, one above the other and diagonal, touching or up to a third of a
    // frame apart.
    int pairsPlaced = 0, pairsAtLimit = 0;
    for (int k = 0; k < 9; ++k) {
        const int gap = k * tile.width / 3 / 9;
        const cv::Point first(40 + (k % 4) * 31, 40 + (k % 3) * 29);
        const cv::Point step = k % 3 == 0   ? cv::Point(tile.width + gap, (k % 5) * 9)
                               : k % 3 == 1 ? cv::Point((k % 5) * 11, tile.height + gap)
                                            : cv::Point(tile.width + gap, tile.height + gap);
        const auto frames = stitchTiles({withNoise(scene.image(cv::Rect(first, tile)), 1.5, rng),
                                         withNoise(scene.image(cv::Rect(first + step, tile)), 1.5, rng)},
                                        precision);
        ASSERT_EQ(frames.size(), 2u);
        if (frames[1].quality == 3) continue;
        ++pairsPlaced;
        const cv::Point got = placesFromFirst(frames)[1];
        if (hidden && wholeRepeatsOff(got - step, scene.repeats)) {
            ++pairsAtLimit;
            continue;
        }
        ADD_FAILURE() << scene.name << ", pair " << step << ", precision " << precision << ": placed at "
                      << got << " with quality " << frames[1].quality;
    }
    std::printf("repeat table | %s | %dx%d | pairs sharing no pixel | precision %d | placed %d of 9 | known "
                "limit %d\n",
                scene.name.c_str(), tile.width, tile.height, precision, pairsPlaced, pairsAtLimit);
    EXPECT_GE(floorPlaced, scene.floor * floorTiles)
        << floorPlaced << " of " << floorTiles << " tiles placed";
}

// The table with frames of 320 x 240, one test a scene: every precision looks at such a frame at full size
// (its short side is under kFullSide), so the precision goes round from scene to scene.
class PictalRepeatTable : public testing::TestWithParam<int> {};

TEST_P(PictalRepeatTable, PlacesRightOrNotAtAll) {
    tableRun(tableScene(GetParam()), {kTableW, kTableH}, GetParam() % 5, GetParam());
}
INSTANTIATE_TEST_SUITE_P(EveryScene, PictalRepeatTable, testing::Range(0, kTableScenes));

// The table with frames of 640 x 480 at every precision (each looks at a surface of its own size there):
// scenes enlarged twice (their repeats with them) that repeat a little shorter and a little longer than the
// frame across, and in two directions a little longer than the frame.
class PictalRepeatTableLarge : public testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(PictalRepeatTableLarge, PlacesRightOrNotAtAll) {
    constexpr int kScenes[] = {0, 1, 9};
    TableScene scene = tableScene(kScenes[std::get<0>(GetParam())]);
    cv::resize(scene.image, scene.image, cv::Size(), 2, 2, cv::INTER_CUBIC);
    for (cv::Point2d& r : scene.repeats) r *= 2;
    const int precision = std::get<1>(GetParam());
    tableRun(scene, {2 * kTableW, 2 * kTableH}, precision, std::get<0>(GetParam()) + precision);
}
INSTANTIATE_TEST_SUITE_P(EveryPrecision, PictalRepeatTableLarge,
                         testing::Combine(testing::Range(0, 3), testing::Range(0, 5)));

// Live streams over the table's lattice of beads (hexagonal, 60 px at 20 degrees, 5 % missing), from rest
// over debris (texture that places the first steps) onto the bare lattice, that jump once by a lattice
// vector plus 0 to 15 px: moving 8 px a frame, or come to rest first. A jump that lands within the track's
// allowance of its prediction (the track's own error moving; a quarter of the repeat at rest, where a
// stream may start again) shows the same picture as a stream that moved that much: its frames may lie a
// lattice vector off, never elsewhere. Any other jump leaves the track: every frame is placed right or not
// at all.
class PictalRepeatStream : public testing::TestWithParam<int> {};

TEST_P(PictalRepeatStream, JumpsByALatticeVectorArePlacedRightOrNotAtAll) {
    constexpr int kW = kTableW, kH = kTableH, kRest = 3, kMoveUntil = 24, kJumpAt = 30, kFrames = 36;
    constexpr double kPeriod = 60, kStartReach = 0.25 * kPeriod;
    const int precision = GetParam();
    const TableScene lattice = tableScene(kTableLattice);
    ASSERT_EQ(lattice.name.rfind("hexagonal beads", 0), 0u);
    const cv::Point lv(cvRound(lattice.repeats[0].x), cvRound(lattice.repeats[0].y));
    cv::Mat scene = lattice.image.clone();
    const cv::Point start(40, 40);
    const cv::Rect debris(start - cv::Point(10, 10), cv::Size(kW / 2 + 10, kH + 20));
    cv::addWeighted(scene(debris), 0.5, texture(debris.width, debris.height, 9), 0.5, 0, scene(debris));
    cv::RNG rng(precision + 3);
    int wrongTotal = 0;
    for (bool rest : {false, true})
        for (int e = 0; e <= 15; e += 3) {
            const cv::Point step(8, 0);
            // The track's allowance around its prediction when the jump comes.
            const double allowance = rest ? kStartReach : cv::norm(step) + 1;
            SCOPED_TRACE(testing::Message() << (rest ? "at rest" : "moving 8 px a frame") << ", jump " << lv
                                            << " + " << e << " px, precision " << precision);
            std::vector<cv::Point> truth{start};
            for (int k = 1; k < kFrames; ++k) {
                cv::Point s = k < kRest ? cv::Point() : step;
                if (rest && k >= kMoveUntil) s = cv::Point();
                if (k == kJumpAt) s += lv + cv::Point(e, 0);
                truth.push_back(truth.back() + s);
            }
            std::vector<cv::Mat> tiles;
            for (const cv::Point& t : truth)
                tiles.push_back(withNoise(scene(cv::Rect(t, cv::Size(kW, kH))), 1.5, rng));
            const auto frames = stitchTiles(tiles, precision);
            ASSERT_EQ(frames.size(), truth.size());
            const std::vector<cv::Point> places = placesFromFirst(frames);
            int placed = 0, wrong = 0, shifted = 0;
            for (int i = 1; i < kFrames; ++i) {
                if (frames[i].quality == 3) continue;
                ++placed;
                const cv::Point got = places[i], want = truth[i] - truth[0];
                if (std::max(std::abs(got.x - want.x), std::abs(got.y - want.y)) <= 2) continue;
                if (i >= kJumpAt && e <= allowance && wholeRepeatsOff(got - want, lattice.repeats)) {
                    ++shifted;
                    continue;
                }
                ++wrong;
                ADD_FAILURE() << "frame " << i << " placed at " << got << " with quality "
                              << frames[i].quality << ", truth " << want;
            }
            wrongTotal += wrong;
            std::printf(
                "repeat stream | %s | jump + %d px | precision %d | wrong %d | within the allowance %d | "
                "placed %d | not placed %d\n",
                rest ? "at rest" : "moving", e, precision, wrong, shifted, placed, kFrames - 1 - placed);
        }
    EXPECT_EQ(wrongTotal, 0);
}
INSTANTIATE_TEST_SUITE_P(EveryPrecision, PictalRepeatStream, testing::Range(0, 5));

// Precision chooses the scale of every registration's surface, at every frame size: a frame whose short
// side is kFullSide pixels or more is shrunk by halves until that side keeps kSurfaceSides[precision] to
// twice that many pixels (or is at full size), a smaller frame is looked at full size; a higher precision
// never looks at a smaller surface, and the two ends differ wherever the frame is large enough (the
// default looks at 640 x 480 at a quarter, 1080p at an eighth; precision 4 at 640 x 480 at full size).
// Each prepared frame still registers on its true place against its neighbour.
TEST(PictalRegistration, PrecisionChoosesTheSurfaceScale) {
    const cv::Size sizes[] = {{200, 150}, {320, 240}, {640, 480}, {1280, 960}, {1920, 1080}};
    for (const cv::Size size : sizes) {
        const cv::Mat big = cells(size.width + size.width / 4, size.height, 3, size.width / 640.0);
        cv::RNG rng(2);
        cv::Mat prevGrey, curGrey;
        cv::cvtColor(withNoise(big(cv::Rect(cv::Point(), size)), 1.5, rng), prevGrey, cv::COLOR_BGR2GRAY);
        cv::cvtColor(withNoise(big(cv::Rect(cv::Point(size.width / 4, 0), size)), 1.5, rng), curGrey,
                     cv::COLOR_BGR2GRAY);
        prevGrey.convertTo(prevGrey, CV_32F);
        curGrey.convertTo(curGrey, CV_32F);
        const int shortSide = std::min(size.width, size.height);
        double coarser = 0;
        std::vector<double> scales;
        for (int precision = 0; precision < 5; ++precision) {
            SCOPED_TRACE(testing::Message() << size << ", precision " << precision);
            const pictal::Prepared prev = pictal::prepare(prevGrey, precision);
            const double kept = shortSide * prev.scale, side = pictal::kSurfaceSides[precision];
            if (shortSide < pictal::kFullSide) {
                EXPECT_EQ(prev.scale, 1.0);
            } else if (prev.scale < 1) {
                EXPECT_GE(kept, side);
                EXPECT_LT(kept, 2 * side);
            } else {
                EXPECT_LT(kept, 2 * side);
            }
            EXPECT_GE(prev.scale, coarser) << "a higher precision looks at a smaller surface";
            coarser = prev.scale;
            scales.push_back(prev.scale);
            const pictal::Shift s = pictal::registerFrames(prev, pictal::prepare(curGrey, precision));
            EXPECT_GT(s.score, -1);
            EXPECT_LE(cv::norm(s.offset - cv::Point2d(size.width / 4, 0)), 1.0) << s.offset;
        }
        if (shortSide >= pictal::kFullSide) {
            EXPECT_LT(scales.front(), scales.back()) << size << ": every precision looks at the same surface";
        }
        if (size == cv::Size(640, 480)) {
            EXPECT_EQ(scales[pictal::kDefaultPrecision], 0.25);
            EXPECT_EQ(scales[4], 1.0);
        }
        if (size == cv::Size(1920, 1080)) {
            EXPECT_EQ(scales[pictal::kDefaultPrecision], 0.125);
        }
    }
}

} // namespace
