// Stitching quality by the figures: tiles cut from known images, pushed through libpictal's C interface,
// each report checked against the tile's true place and the mosaic compared with the image (PSNR over the
// area the tiles cover). Not a timed test: figure tables for the hand; the ctest smoke runs do one row.
//
// The default table: a smooth, microscope-like image (blurred cells on a light background) and a
// textured, photograph-like one, 4 x 5 tiles along a serpentine, four overlaps (20, 30, 40 and 50 % of a
// tile) and every precision (0 to 4), fed two ways: "library" pushes a tile and waits for its report
// before the next; "live" hands the frames as a camera does, several frames per place at the camera's
// pace and no waiting on the library. Each line: tiles reported placed, fair and not placed, placed ones
// more than 2 pixels off their true place, and the PSNR.
//
// --scenes: the table of scenes the stitching tests hold (smooth, low-contrast, textured, photo), 3 x 3
// tiles along a serpentine and along rows at 10 to 50 % overlap and every precision, and pairs of frames
// that share no pixel: per line the tiles not placed and those placed more than 2 pixels off; at the end
// the runs with a tile placed wrong, the tiles not placed and the pairs without overlap placed.
//
//   stitch_psnr [--feed library|live] [--image smooth|textured] [--overlap N] [--precision N]
//   stitch_psnr --scenes 1 [--precision N]
#include <pictal.h>

#include "stitchscenes.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using stitchscenes::cells;
using stitchscenes::texture;

constexpr int kTileW = 320;
constexpr int kTileH = 240;
constexpr int kRows = 4;
constexpr int kCols = 5;
constexpr int kMargin = 24;
constexpr int kThreshold = 2; // the application's default
constexpr int kLiveFramesPerPlace = 3;
constexpr auto kLiveFrameTime = 33ms;

std::size_t stride(int w) {
    return (static_cast<std::size_t>(w) * 24 + 31) / 32 * 4;
}

std::vector<unsigned char> withNoise(const cv::Mat& tile, cv::RNG& rng) {
    cv::Mat noise(tile.size(), CV_32FC3), f;
    rng.fill(noise, cv::RNG::NORMAL, 0, 1.5);
    tile.convertTo(f, CV_32FC3);
    f += noise;
    cv::Mat noisy;
    f.convertTo(noisy, CV_8UC3);
    std::vector<unsigned char> buf(stride(tile.cols) * tile.rows);
    for (int y = 0; y < tile.rows; ++y) std::memcpy(&buf[stride(tile.cols) * y], noisy.ptr(y), tile.cols * 3);
    return buf;
}

struct Reports {
    struct Placed {
        int x, y, quality;
    };
    std::mutex lock;
    std::condition_variable cv;
    std::vector<Placed> frames;

    static void onFrame(void* ctx, void* out, int, int, int, int, int, int, int x, int y, int quality, float,
                        int, int) {
        auto* r = static_cast<Reports*>(ctx);
        std::lock_guard<std::mutex> g(r->lock);
        if (out) r->frames.push_back({x, y, quality});
        r->cv.notify_all();
    }
    bool wait(std::size_t n) {
        std::unique_lock<std::mutex> g(lock);
        return cv.wait_for(g, 120s, [&] { return frames.size() >= n; });
    }
};

struct Row {
    int placed = 0, fair = 0, unplaced = 0, wrong = 0, wrongGood = 0;
    double psnr = 0;
};

double psnr(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask) {
    cv::Mat d;
    cv::absdiff(a, b, d);
    d.convertTo(d, CV_32FC3);
    d = d.mul(d);
    const cv::Scalar s = cv::mean(d, mask);
    const double mse = (s[0] + s[1] + s[2]) / 3;
    return mse <= 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

Row stitch(const cv::Mat& big, const std::vector<cv::Point>& truth, int precision, bool live) {
    Reports rep;
    PictalStitch* h =
        pictal_stitch_newV3(0, 0, kTileW, kTileH, 0, precision, kThreshold, &Reports::onFrame, nullptr, &rep);
    Row r;
    if (!h || pictal_stitch_start(h) != 0) {
        std::fprintf(stderr, "stitch_psnr: no stitching session\n");
        std::exit(1);
    }
    cv::RNG rng(5);
    // Which report belongs to which place: the library reports every frame it takes, in order.
    std::vector<int> placeOf;
    for (std::size_t i = 0; i < truth.size(); ++i) {
        const cv::Mat tile = big(cv::Rect(truth[i], cv::Size(kTileW, kTileH)));
        for (int k = 0; k < (live ? kLiveFramesPerPlace : 1); ++k) {
            const auto buf = withNoise(tile, rng);
            pictal_stitch_pushback(h, buf.data(), kTileW, kTileH, 8, 0);
            placeOf.push_back(static_cast<int>(i));
            if (live)
                std::this_thread::sleep_for(kLiveFrameTime);
            else
                rep.wait(placeOf.size());
        }
    }
    if (!live) rep.wait(placeOf.size());
    pictal_stitch_stop(h, 0, 0);
    const cv::Point p0(rep.frames.empty() ? 0 : rep.frames[0].x, rep.frames.empty() ? 0 : rep.frames[0].y);
    for (std::size_t i = 0; i < rep.frames.size(); ++i) {
        const auto& f = rep.frames[i];
        if (f.quality == 3) {
            ++r.unplaced;
            continue;
        }
        ++(f.quality == 2 ? r.fair : r.placed);
        // A live feed may lose frames on the way: the place is known only when every frame was reported.
        if (rep.frames.size() != placeOf.size()) continue;
        const cv::Point want = truth[placeOf[i]] - truth[0], got = cv::Point(f.x, f.y) - p0;
        if (std::abs(got.x - want.x) > 2 || std::abs(got.y - want.y) > 2) {
            ++r.wrong;
            if (f.quality == 1) ++r.wrongGood;
        }
    }
    int x = 0, y = 0, w = 0, hh = 0;
    pictal_stitch_cropparams(h, &x, &y, &w, &hh);
    if (w > 0 && hh > 0) {
        std::vector<unsigned char> out(stride(w) * hh);
        pictal_stitch_readdata(h, out.data(), w, hh, x, y, w, hh);
        const cv::Mat mosaic(hh, w, CV_8UC3, out.data(), stride(w));
        cv::Mat covered = cv::Mat::zeros(big.size(), CV_8U);
        for (const auto& t : truth) covered(cv::Rect(t, cv::Size(kTileW, kTileH))).setTo(255);
        // The mosaic's corner in the image, by the first frame; the rest of the covered area compared
        // with black where the mosaic does not reach.
        const cv::Point origin = cv::Point(x, y) - p0 + truth[0];
        cv::Mat placed = cv::Mat::zeros(big.size(), CV_8UC3);
        const cv::Rect inBig = cv::Rect(origin, mosaic.size()) & cv::Rect(0, 0, big.cols, big.rows);
        if (!inBig.empty()) mosaic(cv::Rect(inBig.tl() - origin, inBig.size())).copyTo(placed(inBig));
        r.psnr = psnr(placed, big, covered);
    }
    pictal_stitch_delete(h);
    return r;
}

// The scene table: every scene, scan, overlap and precision asked for, then the pairs without overlap.
int sceneTable(int precision) {
    constexpr int kSide = 3, kPairs = 15;
    const int bigW = 2 * kMargin + (kSide - 1) * kTileW * 90 / 100 + kTileW + 2 * kTileW;
    const int bigH = 2 * kMargin + (kSide - 1) * kTileH * 90 / 100 + kTileH + 2 * kTileH;
    const std::vector<stitchscenes::Scene> scenes = stitchscenes::sceneTable(bigW, bigH);
    std::printf("tiles %d x %d, %d x %d, noise 1.5, threshold %d\n", kTileW, kTileH, kSide, kSide,
                kThreshold);
    std::printf("%-12s %-10s %7s %9s %9s %5s %10s %7s\n", "scene", "scan", "overlap", "precision", "unplaced",
                "wrong", "wrong good", "PSNR");
    int runs = 0, wrongRuns = 0, tiles = 0, unplaced = 0;
    for (const auto& sc : scenes)
        for (auto scan : {stitchscenes::Scan::Serpentine, stitchscenes::Scan::Rows})
            for (int ov = 10; ov <= 50; ov += 10)
                for (int p = 0; p <= 4; ++p) {
                    if (precision >= 0 && p != precision) continue;
                    const auto truth =
                        stitchscenes::scanPath(scan, kSide, kSide, kTileW, kTileH, ov, kMargin);
                    const Row r = stitch(sc.image, truth, p, false);
                    std::printf("%-12s %-10s %6d%% %9d %9d %5d %10d %6.1f\n", sc.name,
                                stitchscenes::scanName(scan), ov, p, r.unplaced, r.wrong, r.wrongGood,
                                r.psnr);
                    std::fflush(stdout);
                    ++runs;
                    wrongRuns += r.wrong > 0;
                    tiles += static_cast<int>(truth.size());
                    unplaced += r.unplaced;
                }
    // Pairs that share no pixel: the second frame beside, below or diagonal to the first, touching or
    // up to a third of a tile apart.
    int pairs = 0, pairsPlaced = 0, pairsGood = 0;
    for (const auto& sc : scenes)
        for (int k = 0; k < kPairs; ++k)
            for (int p = 0; p <= 4; ++p) {
                if (precision >= 0 && p != precision) continue;
                const int gap = k * kTileW / 3 / kPairs;
                const cv::Point first(kMargin + (k % 5) * 37, kMargin + (k % 3) * 41);
                const cv::Point step = k % 3 == 0   ? cv::Point(kTileW + gap, (k % 7) * 9)
                                       : k % 3 == 1 ? cv::Point((k % 7) * 11, kTileH + gap)
                                                    : cv::Point(kTileW + gap, kTileH + gap);
                const Row r = stitch(sc.image, {first, first + step}, p, false);
                ++pairs;
                pairsPlaced += r.placed + r.fair > 1;
                pairsGood += r.placed > 1;
            }
    std::printf("runs with a tile placed more than 2 px off: %d of %d; tiles not placed: %d of %d; pairs "
                "without overlap placed: %d of %d (%d good)\n",
                wrongRuns, runs, unplaced, tiles, pairsPlaced, pairs, pairsGood);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string feed = "library", image;
    int overlap = 0, precision = -1;
    bool scenes = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i];
        if (k == "--feed")
            feed = argv[i + 1];
        else if (k == "--image")
            image = argv[i + 1];
        else if (k == "--overlap")
            overlap = std::atoi(argv[i + 1]);
        else if (k == "--precision")
            precision = std::atoi(argv[i + 1]);
        else if (k == "--scenes")
            scenes = std::atoi(argv[i + 1]) != 0;
    }
    if (feed != "library" && feed != "live") {
        std::fprintf(stderr, "stitch_psnr: --feed library or live\n");
        return 2;
    }
    pictal_init(nullptr);
    if (scenes) return sceneTable(precision);
    const int bigW = 2 * kMargin + (kCols - 1) * kTileW * 80 / 100 + kTileW;
    const int bigH = 2 * kMargin + (kRows - 1) * kTileH * 80 / 100 + kTileH;
    const struct {
        const char* name;
        cv::Mat img;
    } images[] = {{"smooth", cells(bigW, bigH, 3)}, {"textured", texture(bigW, bigH, 7)}};
    std::printf("feed %s, tiles %d x %d, %d x %d serpentine, threshold %d\n", feed.c_str(), kTileW, kTileH,
                kRows, kCols, kThreshold);
    std::printf("%-9s %7s %9s %6s %4s %9s %5s %7s\n", "image", "overlap", "precision", "placed", "fair",
                "unplaced", "wrong", "PSNR");
    for (const auto& im : images) {
        if (!image.empty() && image != im.name) continue;
        for (int ov : {20, 30, 40, 50}) {
            if (overlap && ov != overlap) continue;
            for (int p = 0; p <= 4; ++p) {
                if (precision >= 0 && p != precision) continue;
                const Row r = stitch(im.img,
                                     stitchscenes::scanPath(stitchscenes::Scan::Serpentine, kRows, kCols,
                                                            kTileW, kTileH, ov, kMargin),
                                     p, feed == "live");
                std::printf("%-9s %6d%% %9d %6d %4d %9d %5d %6.1f\n", im.name, ov, p, r.placed, r.fair,
                            r.unplaced, r.wrong, r.psnr);
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
