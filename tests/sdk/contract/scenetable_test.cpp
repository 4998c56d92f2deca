// What a simulated camera shows in every mode the library can program, read through the public interface
// as an application would, on the moving scene: every simulated USB model at every resolution it offers,
// and the simulated network camera, at the full frame, in three regions, at double the exposure time and
// at double the gain. Each region's pixels are the full frame's there at the same scene time (the scene
// lies on the sensor and sways along its rows from frame to frame; every frame carries its number, and
// the simulator draws the full frame of any number); the mean follows exposure time and gain until it
// clips; grey (the band of light at the top, the mid-grey patch) comes out grey after the model's white
// balance. Each row of the table is printed. Runs under umockdev-wrapper, as a case of the contract on its
// models.
#include "sim/usb/framestream.h"
#include "sim/usb/simmodels.h"
#include "tests/sdk/contract/contract_fixture.h"
#include "tests/sdk/contract/regionmean.h"
#include "tests/sdk/contract/summingmodes.h"
#include "tests/sdk/support/waitfor.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace zecam {
namespace contract {
namespace {

unsigned TableWaitMs() {
    return 30000 * testsupport::WaitScale();
}

// The base exposure: at twice it and at twice the gain no site of the scene clips at 8 bits.
constexpr unsigned kBaseUs = 2500;
constexpr unsigned short kBaseGain = 100;

// Whether the w x h frame r shows the full frame f (W wide, H high, of the same scene time) at (x, y):
// every sample but the frame number's first four of each. A sample may differ by 4 % (and one step): the
// exposure is a whole number of lines, whose length the region may change.
bool ShowsTheFullFrameAt(const std::vector<uint8_t>& f, unsigned W, unsigned H, const std::vector<uint8_t>& r,
                         unsigned x, unsigned y, unsigned w, unsigned h) {
    if (x + w > W || y + h > H) return false;
    for (unsigned fy = 0; fy < h; ++fy)
        for (unsigned fx = 0; fx < w; ++fx) {
            if ((fy == 0 && fx < 4) || (y + fy == 0 && x + fx < 4)) continue;
            const int a = r[size_t(fy) * w + fx], b = f[size_t(y + fy) * W + x + fx];
            if (std::abs(a - b) > 1 + b / 25) return false;
        }
    return true;
}

// The mean of the rows from `from` to the end of a raw 8-bit frame (the scene below the band).
double MeanBelow(const std::vector<uint8_t>& f, unsigned W, unsigned H, unsigned from) {
    double sum = 0;
    for (size_t i = size_t(from) * W; i < size_t(W) * H; ++i) sum += f[i];
    return sum / (double(W) * (H - from));
}

// The mean red, green and blue of rows [top, bottom) (counted from the picture's top) and columns
// [left, right) of an RGB24 bitmap, whose rows run bottom up.
void MeanColour(const std::vector<uint8_t>& rgb, unsigned W, unsigned H, unsigned left, unsigned top,
                unsigned right, unsigned bottom, double out[3]) {
    double sum[3] = {0, 0, 0};
    for (unsigned y = top; y < bottom; ++y)
        for (unsigned x = left; x < right; ++x)
            for (int c = 0; c < 3; ++c) sum[c] += rgb[3 * (size_t(H - 1 - y) * W + x) + size_t(c)];
    const double n = double(right - left) * (bottom - top);
    for (int c = 0; c < 3; ++c) out[c] = sum[c] / n;
}

struct TableRow {
    unsigned regionsEqual = 0, regions = 0;
    double exposureRatio = 0, gainRatio = 0;
    double band[2] = {0, 0}, patch[2] = {0, 0}; // red and blue over green
};

// Measures the table's rows of one camera, opened by the contract's fixture.
class SceneTable {
public:
    // camera: the simulated USB camera, or net the simulated network camera (the other null), whose scene
    // the simulator draws at any frame's number.
    SceneTable(HZecam h, sim::CameraFirmware* camera, sim::SimNetCamera* net, bool colour)
        : m_h(h), m_camera(camera), m_net(net), m_colour(colour) {}

    // sites: the sites a sample of the resolution sums (kSummingModes); its exposures are that much
    // shorter, so that it clips no more than the others.
    void measure(unsigned size, double sites, TableRow& row) {
        const unsigned baseUs = unsigned(kBaseUs / sites);
        ASSERT_EQ(Zecam_put_eSize(m_h, size), ZECAM_S_OK);
        ASSERT_GE(Zecam_put_Roi(m_h, 0, 0, 0, 0), 0);
        int w = 0, hh = 0;
        ASSERT_EQ(Zecam_get_Size(m_h, &w, &hh), ZECAM_S_OK);
        const unsigned W = unsigned(w), H = unsigned(hh);
        ASSERT_GE(Zecam_put_Option(m_h, ZECAM_OPTION_Raw, 1), 0);
        ASSERT_EQ(Zecam_put_AutoExpoEnable(m_h, 0), ZECAM_S_OK);
        ASSERT_NO_FATAL_FAILURE(setExposure(baseUs, kBaseGain));
        ASSERT_EQ(Zecam_StartPullModeWithCallback(m_h, nullptr, nullptr), ZECAM_S_OK);
        const double base = settledMean(W, H);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());

        // The full frame at any scene time, drawn by the simulator in the mode in force: the scene sways
        // along the rows from frame to frame, and on a loaded host the frames a region is compared with
        // come any number of frames after the full frame. The camera's own full frame shows it (frames
        // queued before the exposure took may not: a dozen more are tried).
        const sim::SimFrameFormat fullFormat = m_camera ? m_camera->frameFormat() : m_net->sceneFormat();
        sim::FrameRenderer renderer(fullFormat);
        ASSERT_EQ(renderer.frameBytes(), size_t(W) * H) << "the table reads 8-bit samples";
        std::vector<uint8_t> scene(size_t(W) * H);
        uint32_t number = 0; // of the frame last compared
        auto showsTheScene = [&](const std::vector<uint8_t>& frame, unsigned x, unsigned y, unsigned fw,
                                 unsigned fh) {
            number = sim::FrameStream::FrameCounter(fullFormat, frame.data());
            renderer.render(number, scene.data());
            return ShowsTheFullFrameAt(scene, W, H, frame, x, y, fw, fh);
        };
        std::vector<uint8_t> full;
        bool fullShows = false;
        for (int i = 0; i < 13 && !fullShows; ++i) {
            ASSERT_NO_FATAL_FAILURE(pull(full, 8, W, H));
            fullShows = showsTheScene(full, 0, 0, W, H);
        }
        EXPECT_TRUE(fullShows) << "the full frame " << number << " is not the scene at its time: mean "
                               << RegionMean(full, W, 0, 0, W, H) << ", the scene's "
                               << RegionMean(scene, W, 0, 0, W, H);

        // Three small regions: near the top left (in the band and the first patches), in the middle and
        // at the lower right corner.
        const unsigned rw = std::max(64u, (W / 6) & ~15u), rh = std::max(32u, (H / 6) & ~15u);
        const unsigned asks[3][2] = {{(W / 8) & ~15u, (H / 16) & ~15u},
                                     {(W / 2) & ~15u, (H / 2) & ~15u},
                                     {(W - rw) & ~15u, (H - rh) & ~15u}};
        for (const auto& a : asks) {
            if (Zecam_put_Roi(m_h, a[0], a[1], rw, rh) < 0) continue;
            unsigned x = 0, y = 0, rW = 0, rH = 0;
            ASSERT_EQ(Zecam_get_Roi(m_h, &x, &y, &rW, &rH), ZECAM_S_OK);
            if (rW == W && rH == H) continue; // the model keeps the full frame
            // The first frames of a new window may still be exposed for the old line length (the exposure
            // is reprogrammed for the window's lines once it is set, and a loaded host may hand over frames
            // queued before that): a region that lies elsewhere, or whose exposure never follows, fails on
            // each of a dozen frames.
            std::vector<uint8_t> region;
            for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(pull(region, 8, rW, rH));
            bool same = showsTheScene(region, x, y, rW, rH);
            for (int i = 0; i < 12 && !same; ++i) {
                ASSERT_NO_FATAL_FAILURE(pull(region, 8, rW, rH));
                same = showsTheScene(region, x, y, rW, rH);
            }
            ++row.regions;
            row.regionsEqual += same;
            EXPECT_TRUE(same) << "region (" << x << ", " << y << ") " << rW << " x " << rH << " of frame "
                              << number << ": mean " << RegionMean(region, rW, 0, 0, rW, rH)
                              << ", the full frame's there at that time "
                              << RegionMean(scene, W, x, y, rW, rH);
        }
        ASSERT_GE(Zecam_put_Roi(m_h, 0, 0, 0, 0), 0);

        // One change at a time, each from the base.
        ASSERT_NO_FATAL_FAILURE(setExposure(2 * baseUs, kBaseGain));
        row.exposureRatio = settledMean(W, H, base) / base;
        ASSERT_NO_FATAL_FAILURE(setExposure(baseUs, kBaseGain));
        const double again = settledMean(W, H, base * row.exposureRatio);
        ASSERT_NO_FATAL_FAILURE(setExposure(baseUs, 2 * kBaseGain));
        row.gainRatio = settledMean(W, H, again) / again;
        // A short exposure is a few lines on a binned readout: a line more or less is several per cent.
        EXPECT_NEAR(row.exposureRatio, 2, 0.15);
        EXPECT_NEAR(row.gainRatio, 2, 0.15);
        ASSERT_EQ(Zecam_Stop(m_h), ZECAM_S_OK);

        // Grey after the model's white balance: the band and the row of the mid-grey patch in the RGB
        // picture, at an exposure that clips neither.
        if (!m_colour) return;
        ASSERT_GE(Zecam_put_Option(m_h, ZECAM_OPTION_Raw, 0), 0);
        ASSERT_NO_FATAL_FAILURE(setExposure(4 * baseUs, kBaseGain));
        ASSERT_EQ(Zecam_StartPullModeWithCallback(m_h, nullptr, nullptr), ZECAM_S_OK);
        std::vector<uint8_t> rgb;
        for (int i = 0; i < 4; ++i) ASSERT_NO_FATAL_FAILURE(pull(rgb, 24, W, H));
        // Where the band and the patches lie in the frame: a frame read out of a window of the sensor (or
        // of a binned image) shows them where the window lies.
        uint32_t sensorH = H, top = 0;
        if (m_camera) {
            const sim::SimFrameFormat f = m_camera->frameFormat();
            if (f.sensorWidth) {
                sensorH = f.sensorHeight;
                top = f.windowTop;
            }
        }
        const int band = int(sim::SceneBandRows(sensorH)) - int(top);
        double c[3];
        if (band >= 8) {
            MeanColour(rgb, W, H, 0, 2, W, unsigned(band) - 2, c);
            row.band[0] = c[0] / c[1];
            row.band[1] = c[2] / c[1];
            EXPECT_NEAR(row.band[0], 1, 0.1);
            EXPECT_NEAR(row.band[1], 1, 0.1);
        }
        // The whole row of cells moves along, so the middle rows of the mid-grey patch over the whole
        // width average the three lower patches and their fine-detail background, all grey.
        uint32_t px = 0, py = 0;
        sim::ScenePatchCentre(4, W, sensorH, px, py);
        if (py >= top + 4 && py + 4 <= top + H) {
            MeanColour(rgb, W, H, 0, py - top - 4, W, py - top + 4, c);
            row.patch[0] = c[0] / c[1];
            row.patch[1] = c[2] / c[1];
            EXPECT_NEAR(row.patch[0], 1, 0.1);
            EXPECT_NEAR(row.patch[1], 1, 0.1);
        }
        ASSERT_EQ(Zecam_Stop(m_h), ZECAM_S_OK);
    }

private:
    // The next frame at bits bits a sample (8 raw, 24 RGB), of the size expected.
    void pull(std::vector<uint8_t>& into, int bits, unsigned w, unsigned hh) {
        into.resize(size_t(w) * hh * (bits == 24 ? 3 : 1));
        OrbcamFrameInfoV4 info{};
        ASSERT_EQ(Zecam_WaitImageV4(m_h, TableWaitMs(), into.data(), 0, bits, 0, &info), ZECAM_S_OK);
        ASSERT_EQ(info.width, w);
        ASSERT_EQ(info.height, hh);
    }
    // The mean below the band once the exposure the camera was given shows: the first two frames in a row
    // alike, a frame after the first that moved away from `from` (by a tenth), or after 24 frames when it
    // does not move.
    double settledMean(unsigned W, unsigned H, double from = -1) {
        std::vector<uint8_t> f;
        const unsigned band = sim::SceneBandRows(H) + 2;
        double last = -1;
        int moved = from < 0 ? 0 : -1; // the frame that first showed the change
        for (int i = 0; i < 24; ++i) {
            pull(f, 8, W, H);
            if (::testing::Test::HasFatalFailure()) return 0;
            const double m = MeanBelow(f, W, H, band);
            if (moved < 0 && std::fabs(m - from) > 0.1 * from) moved = i;
            // Past a frame that the change reached part-way through.
            if (moved >= 0 && i >= moved + 2 && std::fabs(m - last) <= 0.002 * m + 0.01) return m;
            last = m;
        }
        return last;
    }
    void setExposure(unsigned us, unsigned short gain) {
        ASSERT_EQ(Zecam_put_ExpoTime(m_h, us), ZECAM_S_OK);
        ASSERT_EQ(Zecam_put_ExpoAGain(m_h, gain), ZECAM_S_OK);
    }

    HZecam m_h;
    sim::CameraFirmware* m_camera;
    sim::SimNetCamera* m_net;
    bool m_colour;
};

// Where a still frame of a resolution that crops the sensor (w x h) shows the full resolution's still
// frame f (W x H): the place (even column, any row) at which every sample but the counter's equals f's
// there within 4 % (the two modes' exposures are whole numbers of their own lines). A sparse grid of
// samples rejects most places at once.
bool FindCropPlace(const std::vector<uint8_t>& f, unsigned W, unsigned H, const std::vector<uint8_t>& r,
                   unsigned w, unsigned h, unsigned& atX, unsigned& atY) {
    if (w > W || h > H) return false;
    auto same = [&](unsigned x, unsigned y, unsigned fx, unsigned fy) {
        const int a = r[size_t(fy) * w + fx], b = f[size_t(y + fy) * W + x + fx];
        return std::abs(a - b) <= 1 + b / 25;
    };
    for (unsigned y = 0; y + h <= H; ++y)
        for (unsigned x = 0; x + w <= W; x += 2) {
            bool ok = true;
            for (unsigned gy = 1; gy < 16 && ok; ++gy)
                for (unsigned gx = 1; gx < 16 && ok; ++gx) ok = same(x, y, gx * w / 16, gy * h / 16);
            for (unsigned fy = 0; fy < h && ok; ++fy)
                for (unsigned fx = fy == 0 ? 4 : 0; fx < w && ok; ++fx) ok = same(x, y, fx, fy);
            if (ok) {
                atX = x;
                atY = y;
                return true;
            }
        }
    return false;
}

// The mean and the extremes of a raw 8-bit frame's samples, the counter's four left out.
struct RawStats {
    double mean = 0;
    int low = 255, high = 0;
};
RawStats StatsOf(const std::vector<uint8_t>& raw) {
    RawStats s;
    double sum = 0;
    for (size_t i = 4; i < raw.size(); ++i) {
        sum += raw[i];
        s.low = std::min<int>(s.low, raw[i]);
        s.high = std::max<int>(s.high, raw[i]);
    }
    s.mean = raw.size() > 4 ? sum / double(raw.size() - 4) : 0;
    return s;
}

// A raw 8-bit (or RGB24) frame of the current size, a few frames after the start so that what was
// programmed before it shows.
void PullAfterStart(HZecam h, std::vector<uint8_t>& into, int bits) {
    int w = 0, hh = 0;
    ASSERT_EQ(Zecam_get_Size(h, &w, &hh), ZECAM_S_OK);
    unsigned x = 0, y = 0, rw = 0, rh = 0;
    if (Zecam_get_Roi(h, &x, &y, &rw, &rh) == ZECAM_S_OK && rw && rh) w = int(rw), hh = int(rh);
    into.resize(size_t(w) * size_t(hh) * (bits == 24 ? 3 : 1));
    for (int i = 0; i < 4; ++i) {
        OrbcamFrameInfoV4 info{};
        ASSERT_EQ(Zecam_WaitImageV4(h, TableWaitMs(), into.data(), 0, bits, 0, &info), ZECAM_S_OK);
        ASSERT_EQ(int(info.width), w);
        ASSERT_EQ(int(info.height), hh);
    }
}

} // namespace

// A resolution that crops the sensor (a 1:1 readout smaller than the full one) reads the sensor's own
// sites: its frame is the full resolution's frame at the crop's place, not the scene laid over the crop.
// The scene holds still so that the two frames compare sample for sample. The place is printed.
TEST_P(Contract, ACropResolutionShowsTheFullFrameAtItsPlace) {
    if (network()) return; // one resolution
    camera->setStillScene(true);
    ASSERT_GE(Zecam_put_Option(h, ZECAM_OPTION_Raw, 1), 0);
    ASSERT_EQ(Zecam_put_AutoExpoEnable(h, 0), ZECAM_S_OK);
    auto take = [&](unsigned size, std::vector<uint8_t>& frame) {
        ASSERT_EQ(Zecam_put_eSize(h, size), ZECAM_S_OK);
        ASSERT_GE(Zecam_put_Roi(h, 0, 0, 0, 0), 0);
        ASSERT_EQ(Zecam_put_ExpoTime(h, 4 * kBaseUs), ZECAM_S_OK);
        ASSERT_EQ(Zecam_put_ExpoAGain(h, kBaseGain), ZECAM_S_OK);
        ASSERT_EQ(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), ZECAM_S_OK);
        ASSERT_NO_FATAL_FAILURE(PullAfterStart(h, frame, 8));
        ASSERT_EQ(Zecam_Stop(h), ZECAM_S_OK);
    };
    int W = 0, H = 0;
    ASSERT_EQ(Zecam_get_Resolution(h, 0, &W, &H), ZECAM_S_OK);
    std::vector<uint8_t> full, crop;
    ASSERT_NO_FATAL_FAILURE(take(0, full));
    const int sizes = Zecam_get_ResolutionNumber(h);
    for (int size = 1; size < sizes; ++size) {
        int w = 0, hh = 0, num = 0, den = 0;
        ASSERT_EQ(Zecam_get_Resolution(h, unsigned(size), &w, &hh), ZECAM_S_OK);
        ASSERT_EQ(Zecam_get_ResolutionRatio(h, unsigned(size), &num, &den), ZECAM_S_OK);
        // Binned: the scene lies over the binned image. RVB01V2's 1024 x 768, listed 1:1, is its sensor's
        // 2 x 2 binned readout, as is any 1:1 resolution of half the full size.
        if (num != den || (2 * w <= W && 2 * hh <= H)) continue;
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(hh));
        ASSERT_NO_FATAL_FAILURE(take(unsigned(size), crop));
        unsigned x = 0, y = 0;
        const bool found =
            FindCropPlace(full, unsigned(W), unsigned(H), crop, unsigned(w), unsigned(hh), x, y);
        std::printf("[ crop      ] %s %d x %d: %s (%u, %u) of %d x %d\n", GetParam().code, w, hh,
                    found ? "the full frame at" : "nowhere in the full frame,", x, y, W, H);
        EXPECT_TRUE(found) << "the crop's frame is not the full frame anywhere; crop mean "
                           << StatsOf(crop).mean << ", full " << StatsOf(full).mean;
    }
}

// The sensor's black level: a dark raw frame (a capped lens) reads the black level the camera was given
// (0 by the SDK's default, so that the picture is what it was), light adds on top of it and follows the
// exposure above it, and the SDK's black balance at that level takes the picture back to black. A model
// without a black level of its own reads 0 in the dark: its camera holds black at 0. Each model's row is
// printed.
TEST_P(Contract, DarkFramesReadTheBlackLevel) {
    if (network()) return; // its black level is the network camera's own
    const sim::SimModel* m = sim::FindSimModel(GetParam().code);
    ASSERT_NE(m, nullptr);
    const bool adjustable = (m->flag & ZECAM_MODEL_BLACKLEVEL) != 0;
    camera->setExposureResponse(true);
    ASSERT_GE(Zecam_put_Option(h, ZECAM_OPTION_Raw, 1), 0);
    ASSERT_EQ(Zecam_put_AutoExpoEnable(h, 0), ZECAM_S_OK);
    ASSERT_GE(Zecam_put_Roi(h, 0, 0, 0, 0), 0);
    int W = 0, H = 0;
    ASSERT_EQ(Zecam_get_Size(h, &W, &H), ZECAM_S_OK);
    constexpr int kLevel = 16; // of an 8-bit sample
    const unsigned band = sim::SceneBandRows(unsigned(H)) + 2;
    std::vector<uint8_t> f;
    // Light above the black level: the scene below the band at the base exposure and at twice it.
    double above = 0;
    if (adjustable) {
        ASSERT_GE(Zecam_put_Option(h, ZECAM_OPTION_BlackLevel, kLevel), 0);
        double mean[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(Zecam_put_ExpoTime(h, unsigned(k + 1) * kBaseUs), ZECAM_S_OK);
            ASSERT_EQ(Zecam_put_ExpoAGain(h, kBaseGain), ZECAM_S_OK);
            ASSERT_EQ(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), ZECAM_S_OK);
            ASSERT_NO_FATAL_FAILURE(PullAfterStart(h, f, 8));
            ASSERT_EQ(Zecam_Stop(h), ZECAM_S_OK);
            mean[k] = MeanBelow(f, unsigned(W), unsigned(H), band);
        }
        above = (mean[1] - kLevel) / (mean[0] - kLevel);
        EXPECT_NEAR(above, 2, 0.15) << "means " << mean[0] << " and " << mean[1] << " on a black level of "
                                    << kLevel;
    }
    // A capped lens.
    camera->setFlatScene(0, 0, 0);
    auto dark = [&](int bits) {
        EXPECT_EQ(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), ZECAM_S_OK);
        PullAfterStart(h, f, bits);
        EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
        if (bits != 24) return StatsOf(f);
        // The picture's rows but its top four, where the demosaic spreads the frame counter's samples (the
        // bitmap's rows run bottom up).
        const size_t row = size_t(W) * 3;
        return StatsOf(std::vector<uint8_t>(f.begin(), f.begin() + std::ptrdiff_t(f.size() - 4 * row)));
    };
    RawStats atLevel, afterBalance;
    if (adjustable) {
        atLevel = dark(8);
        EXPECT_EQ(atLevel.low, kLevel);
        EXPECT_EQ(atLevel.high, kLevel);
        unsigned short offset[3] = {kLevel, kLevel, kLevel};
        ASSERT_EQ(Zecam_put_BlackBalance(h, offset), ZECAM_S_OK);
        ASSERT_GE(Zecam_put_Option(h, ZECAM_OPTION_Raw, 0), 0);
        afterBalance = dark(24);
        EXPECT_LE(afterBalance.high, 1) << "the SDK's black balance leaves the black level";
        offset[0] = offset[1] = offset[2] = 0;
        ASSERT_EQ(Zecam_put_BlackBalance(h, offset), ZECAM_S_OK);
        ASSERT_GE(Zecam_put_Option(h, ZECAM_OPTION_Raw, 1), 0);
        ASSERT_GE(Zecam_put_Option(h, ZECAM_OPTION_BlackLevel, 0), 0);
    }
    const RawStats byDefault = dark(8);
    EXPECT_EQ(byDefault.high, 0) << "a dark frame at the default black level";
    std::printf("[ black     ] %s: dark at the default %.1f; black level %d: dark %.1f, above it exposure x2 "
                "-> %.2f, after a black balance of it %.1f%s\n",
                GetParam().code, byDefault.mean, adjustable ? kLevel : 0, atLevel.mean, above,
                afterBalance.mean, adjustable ? "" : " (none of its own: held at 0)");
}

TEST_P(Contract, EveryResolutionShowsWhatASensorWould) {
    bool colour = true;
    if (network()) {
        sim::SimNetCamera::StreamConfig stream = net->streamConfig();
        stream.exposureResponse = true;
        net->setStream(stream);
    } else {
        camera->setExposureResponse(true);
        const sim::SimModel* m = sim::FindSimModel(GetParam().code);
        ASSERT_NE(m, nullptr);
        colour = m->bayer < 4;
    }
    SceneTable table(h, network() ? nullptr : camera, network() ? net.get() : nullptr, colour);
    const int sizes = Zecam_get_ResolutionNumber(h);
    ASSERT_GT(sizes, 0);
    for (int size = 0; size < sizes; ++size) {
        int w = 0, hh = 0;
        ASSERT_EQ(Zecam_get_Resolution(h, unsigned(size), &w, &hh), ZECAM_S_OK);
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(hh));
        TableRow row;
        table.measure(unsigned(size), network() ? 1.0 : SitesOf(GetParam().code, unsigned(size)), row);
        std::printf("[ table     ] %s %d x %d: regions equal %u/%u, exposure x2 -> %.2f, gain x2 -> %.2f, "
                    "band R/G %.2f B/G %.2f, grey patch row R/G %.2f B/G %.2f\n",
                    GetParam().code, w, hh, row.regionsEqual, row.regions, row.exposureRatio, row.gainRatio,
                    row.band[0], row.band[1], row.patch[0], row.patch[1]);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

} // namespace contract
} // namespace zecam
