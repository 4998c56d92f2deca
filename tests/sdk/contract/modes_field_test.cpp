// Every mode of every simulated USB camera model: each video resolution at 8 bits and at the model's
// deepest depth, live and as a still, read through the public interface as an application would.
// - The field: a resolution shows the field its row declares (a ratio of k: the whole field, k sensor
//   sites to a pixel; 1:1 and smaller than the full frame: the middle of it, site for site), with its
//   colours in place. The scene holds still, so the full frame taken first shows it as the mode does: at
//   each of the scene's six patches in the full frame, the mode's picture must show that patch where the
//   declared field puts it (saturated red, green and blue each its own colour, the three greys grey and
//   ordered).
// - Automatic exposure: from a start at 1 ms and at 1 s the camera converges, posting exactly one
//   convergence event, and stays converged over more than one cycle of the moving scene.
// Each row of the table is printed. Runs under umockdev-wrapper.
#include "models/table/modeltable.h"
#include "sim/usb/ccmosfirmware.h"
#include "sim/usb/framestream.h"
#include "sim/usb/simbus.h"
#include "sim/usb/simmodels.h"
#include "sim/usb/sonyfirmware.h"
#include "tests/sdk/support/simopen.h"
#include "tests/sdk/support/waitfor.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zecam {
namespace {

// Bounds only a wait whose frame never comes, scaled by the host's slowness when the wait starts.
unsigned ModeWaitMs() {
    return 30000 * testsupport::WaitScale();
}

// One mode: a model, a video resolution index and 8 bits or the deepest depth.
struct ModeCase {
    const char* code;
    unsigned size;
    bool deep;
};

// Every simulated camera model (a firmware of its own in the simulator) at each of its video resolutions,
// at 8 bits and, where it has more, at its deepest depth.
std::vector<ModeCase> ModeCases() {
    std::vector<ModeCase> cases;
    for (const sim::SimModel* m = sim::SimModels(); m->code; ++m) {
        if (!sim::SonyFirmware::FactoryFor(m->code) && !sim::CCmosFirmware::FactoryFor(m->code)) continue;
        const Model* model = FindModelByCode(m->code);
        if (!model) continue;
        for (unsigned size = 0; size < model->preview; ++size)
            for (bool deep : {false, true})
                if (!deep || model->maxbitdepth > 8) cases.push_back({m->code, size, deep});
    }
    return cases;
}

std::string ModeName(const ::testing::TestParamInfo<ModeCase>& p) {
    return std::string(p.param.code) + "_r" + std::to_string(p.param.size) + (p.param.deep ? "_deep" : "_8");
}

// Events as the caller's callback sees them.
struct ModeEvents {
    std::mutex lock;
    std::vector<unsigned> seen;
    static void OnEvent(unsigned event, void* ctx) {
        auto* self = static_cast<ModeEvents*>(ctx);
        std::lock_guard<std::mutex> g(self->lock);
        self->seen.push_back(event);
    }
    unsigned count(unsigned event) {
        std::lock_guard<std::mutex> g(lock);
        return unsigned(std::count(seen.begin(), seen.end(), event));
    }
    void clear() {
        std::lock_guard<std::mutex> g(lock);
        seen.clear();
    }
};

// The mean of every 7th byte of a picture.
double PictureMean(const std::vector<uint8_t>& picture) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < picture.size(); i += 7, ++n) sum += picture[i];
    return n ? sum / double(n) : 0;
}

class ModeOnCamera : public ::testing::TestWithParam<ModeCase> {
protected:
    void SetUp() override {
        sim::CameraFirmware* added = nullptr;
        ASSERT_NO_FATAL_FAILURE(testsupport::OpenOnSimulatedBus(bus, GetParam().code, h, &added));
        camera = added;
        camera->setExposureResponse(true);
        const sim::SimModel* m = sim::FindSimModel(GetParam().code);
        ASSERT_NE(m, nullptr);
        colour = m->bayer < 4;
        depth = GetParam().deep ? Zecam_get_MaxBitDepth(h) : 8;
        if (Zecam_get_MaxBitDepth(h) > 8) {
            ASSERT_GE(Zecam_put_Option(h, ZECAM_OPTION_Bitdepth, GetParam().deep ? 1 : 0), 0);
        }
        ASSERT_GE(Zecam_put_Option(h, ZECAM_OPTION_Raw, 0), 0);
    }
    void TearDown() override {
        if (h) Zecam_Close(h);
        bus.reset();
    }
    // A w x h RGB24 picture, the next one of the stream (or the next still), of the size expected.
    void pull(std::vector<uint8_t>& into, unsigned w, unsigned hh, bool still = false) {
        into.resize(size_t(w) * hh * 3);
        OrbcamFrameInfoV4 info{};
        ASSERT_EQ(Zecam_WaitImageV4(h, ModeWaitMs(), into.data(), still ? 1 : 0, 24, 0, &info), ZECAM_S_OK);
        ASSERT_EQ(info.width, w);
        ASSERT_EQ(info.height, hh);
    }
    std::string label() const {
        int w = 0, hh = 0;
        Zecam_get_Resolution(h, GetParam().size, &w, &hh);
        return std::string(GetParam().code) + " " + std::to_string(w) + " x " + std::to_string(hh) + " at " +
               std::to_string(depth) + " bits";
    }

    std::unique_ptr<sim::SimBus> bus;
    sim::CameraFirmware* camera = nullptr;
    HZecam h = nullptr;
    bool colour = true;
    int depth = 8;
};

// The mean red, green and blue of the (2b + 1)-square around pixel (x, y) of a w x h RGB24 picture, whose
// rows run bottom up.
struct Rgb {
    double c[3] = {0, 0, 0};
    double luma() const { return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]; }
};
Rgb MeanAround(const std::vector<uint8_t>& rgb, unsigned w, unsigned h, unsigned x, unsigned y, unsigned b) {
    Rgb out;
    unsigned n = 0;
    for (unsigned yy = y - b; yy <= y + b; ++yy)
        for (unsigned xx = x - b; xx <= x + b; ++xx, ++n)
            for (int k = 0; k < 3; ++k) out.c[k] += rgb[3 * (size_t(h - 1 - yy) * w + xx) + size_t(k)];
    for (double& v : out.c) v /= n;
    return out;
}

// Where a mode's picture (w x h) shows the full frame's point (x, y) (W x H), by the field its row
// declares: k sites to a pixel (its ratio; a 1:1 resolution of at most half the full size counts as its
// share of the full field) about the middle of the sensor.
struct Field {
    double k = 1;
    unsigned W = 0, H = 0, w = 0, h = 0;
    bool at(double x, double y, double& outX, double& outY) const {
        outX = w / 2.0 + (x - W / 2.0) / k;
        outY = h / 2.0 + (y - H / 2.0) / k;
        return outX >= 0 && outY >= 0 && outX < w && outY < h;
    }
};

// The six patches of the picture where the field puts them: the patches found in place (each colour its
// own, the greys grey and ordered) and a text of what was seen.
struct PatchCheck {
    unsigned inFrame = 0, right = 0;
    std::string seen;
};
PatchCheck CheckPatches(const std::vector<uint8_t>& rgb, const Field& f, bool colour) {
    PatchCheck r;
    Rgb at[sim::kScenePatches];
    bool shown[sim::kScenePatches] = {};
    // The patches' flat middles are half a cell wide and high: a square a third of that keeps clear of
    // their edges however the field's middle is rounded.
    const unsigned cellW = f.W / 3, cellH = (f.H - sim::SceneBandRows(f.H)) / 2;
    const unsigned b = std::max(1u, unsigned(std::min(cellW, cellH) / 4 / f.k / 3));
    for (unsigned p = 0; p < sim::kScenePatches; ++p) {
        uint32_t x = 0, y = 0;
        sim::ScenePatchCentre(p, f.W, f.H, x, y);
        double px = 0, py = 0;
        if (!f.at(x, y, px, py) || px < b || py < b || px + b >= f.w || py + b >= f.h) continue;
        at[p] = MeanAround(rgb, f.w, f.h, unsigned(px), unsigned(py), b);
        shown[p] = true;
        ++r.inFrame;
        char text[64];
        std::snprintf(text, sizeof text, "%s%u (%.0f %.0f %.0f)", r.seen.empty() ? "" : ", ", p, at[p].c[0],
                      at[p].c[1], at[p].c[2]);
        r.seen += text;
    }
    for (unsigned p = 0; p < sim::kScenePatches; ++p) {
        if (!shown[p]) continue;
        const double* c = at[p].c;
        bool ok = true;
        if (p < 3 && colour) {
            // Saturated red, green or blue: its own channel well above both others.
            for (unsigned k = 0; k < 3; ++k) ok = ok && (k == p || c[p] > 1.4 * c[k] + 4);
        } else if (p >= 3) {
            // Grey, and lighter than the darker greys beside it.
            const double hi = std::max({c[0], c[1], c[2]}), lo = std::min({c[0], c[1], c[2]});
            ok = !colour || hi <= 1.25 * lo + 6;
            for (unsigned q = p + 1; q < sim::kScenePatches; ++q)
                if (shown[q]) ok = ok && at[p].luma() + 2 >= at[q].luma();
            if (p == 3 && shown[5]) ok = ok && at[3].luma() > 1.3 * at[5].luma() + 4;
        }
        r.right += ok;
    }
    return r;
}

// The field each resolution declares is what its picture shows, live and as a still, its colours in
// place: compared with the full frame's scene, which holds still.
TEST_P(ModeOnCamera, ShowsTheFieldItDeclares) {
    camera->setStillScene(true);
    const unsigned size = GetParam().size;
    ASSERT_EQ(Zecam_put_AutoExpoEnable(h, 0), ZECAM_S_OK);
    // An exposure at which no patch clips at any depth, binned or not.
    ASSERT_EQ(Zecam_put_ExpoTime(h, 2500), ZECAM_S_OK);
    ASSERT_EQ(Zecam_put_ExpoAGain(h, 100), ZECAM_S_OK);
    int W = 0, H = 0, w = 0, hh = 0, num = 1, den = 1;
    ASSERT_EQ(Zecam_get_Resolution(h, 0, &W, &H), ZECAM_S_OK);
    ASSERT_EQ(Zecam_get_Resolution(h, size, &w, &hh), ZECAM_S_OK);
    ASSERT_EQ(Zecam_get_ResolutionRatio(h, size, &num, &den), ZECAM_S_OK);
    Field full{1, unsigned(W), unsigned(H), unsigned(W), unsigned(H)};
    Field mode{double(num) / den, unsigned(W), unsigned(H), unsigned(w), unsigned(hh)};
    if (num == den && 2 * w <= W && 2 * hh <= H) mode.k = double(W) / w;
    auto take = [&](unsigned index, std::vector<uint8_t>& rgb, unsigned pw, unsigned ph) {
        ASSERT_EQ(Zecam_put_eSize(h, index), ZECAM_S_OK);
        ASSERT_GE(Zecam_put_Roi(h, 0, 0, 0, 0), 0);
        ASSERT_EQ(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), ZECAM_S_OK);
        // Past the frames exposed before the mode's exposure was programmed.
        for (int i = 0; i < 4; ++i) ASSERT_NO_FATAL_FAILURE(pull(rgb, pw, ph));
    };
    std::vector<uint8_t> rgb;
    ASSERT_NO_FATAL_FAILURE(take(0, rgb, unsigned(W), unsigned(H)));
    const PatchCheck reference = CheckPatches(rgb, full, colour);
    ASSERT_EQ(Zecam_Stop(h), ZECAM_S_OK);
    EXPECT_EQ(reference.right, 6u) << "the full frame: " << reference.seen;
    PatchCheck live = reference;
    if (size != 0) {
        ASSERT_NO_FATAL_FAILURE(take(size, rgb, unsigned(w), unsigned(hh)));
        live = CheckPatches(rgb, mode, colour);
        ASSERT_EQ(Zecam_Stop(h), ZECAM_S_OK);
    }
    EXPECT_GE(live.inFrame, 2u);
    EXPECT_EQ(live.right, live.inFrame) << "live: " << live.seen;
    // A still of the resolution, snapped from the full frame's stream.
    PatchCheck still;
    const bool snaps = int(size) < Zecam_get_StillResolutionNumber(h);
    if (snaps) {
        int sw = 0, sh = 0;
        ASSERT_EQ(Zecam_get_StillResolution(h, size, &sw, &sh), ZECAM_S_OK);
        Field stillField = mode;
        stillField.w = unsigned(sw);
        stillField.h = unsigned(sh);
        ASSERT_NO_FATAL_FAILURE(take(0, rgb, unsigned(W), unsigned(H)));
        ASSERT_EQ(Zecam_Snap(h, size), ZECAM_S_OK);
        std::vector<uint8_t> frame;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(3 * ModeWaitMs());
        rgb.resize(size_t(sw) * unsigned(sh) * 3);
        OrbcamFrameInfoV4 info{};
        HRESULT hr;
        // The video frames that arrive meanwhile are taken, so that the stream does not hold the still.
        while ((hr = Zecam_WaitImageV4(h, 20, rgb.data(), 1, 24, 0, &info)) == ZECAM_E_TIMEOUT &&
               std::chrono::steady_clock::now() < end) {
            frame.resize(size_t(W) * unsigned(H) * 3);
            Zecam_PullImageV4(h, frame.data(), 0, 24, 0, nullptr);
        }
        ASSERT_EQ(hr, ZECAM_S_OK);
        ASSERT_EQ(info.width, unsigned(sw));
        ASSERT_EQ(info.height, unsigned(sh));
        still = CheckPatches(rgb, stillField, colour);
        ASSERT_EQ(Zecam_Stop(h), ZECAM_S_OK);
        EXPECT_GE(still.inFrame, 2u);
        EXPECT_EQ(still.right, still.inFrame) << "still: " << still.seen;
    }
    std::printf("[ field     ] %s (%d:%d): full frame %u/%u, live %u/%u%s%s\n", label().c_str(), num, den,
                reference.right, reference.inFrame, live.right, live.inFrame, snaps ? ", still " : "",
                snaps ? (std::to_string(still.right) + "/" + std::to_string(still.inFrame)).c_str() : "");
}

// AE from a dark (1 ms) and a bright (1 s) start: it converges, with one convergence event, and stays
// converged while the scene moves through more than a whole cycle of its motion.
TEST_P(ModeOnCamera, AutoExposureConvergesOnce) {
    ModeEvents events;
    ASSERT_EQ(Zecam_put_eSize(h, GetParam().size), ZECAM_S_OK);
    ASSERT_GE(Zecam_put_Roi(h, 0, 0, 0, 0), 0);
    int w = 0, hh = 0;
    ASSERT_EQ(Zecam_get_Resolution(h, GetParam().size, &w, &hh), ZECAM_S_OK);
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, ModeEvents::OnEvent, &events), ZECAM_S_OK);
    std::vector<uint8_t> rgb;
    auto pullOk = [&] {
        pull(rgb, unsigned(w), unsigned(hh));
        return !::testing::Test::HasFatalFailure();
    };
    int frames[2] = {-1, -1};
    unsigned convEvents[2] = {0, 0};
    const unsigned starts[2] = {1000, 1000000};
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE("from " + std::to_string(starts[s]) + " us");
        ASSERT_EQ(Zecam_put_AutoExpoEnable(h, 0), ZECAM_S_OK);
        ASSERT_EQ(Zecam_put_ExpoTime(h, starts[s]), ZECAM_S_OK);
        ASSERT_EQ(Zecam_put_ExpoAGain(h, 100), ZECAM_S_OK);
        // As the mode allows it (its longest exposure may be shorter).
        unsigned held = 0;
        ASSERT_EQ(Zecam_get_ExpoTime(h, &held), ZECAM_S_OK);
        // Until the camera takes it (as near as its own timing of the mode gives it: that is the brightness
        // table's matter, not AE's).
        const double want = held;
        double last = -1;
        for (int i = 0; i < 50; ++i) {
            ASSERT_TRUE(pullOk());
            const double now = camera->exposureTime();
            if (std::fabs(now - want) <= want * 0.05 + 50 || now == last) break;
            last = now;
        }
        // Then until the pictures show it: frames exposed before may still be queued on a loaded host, and
        // AE must start from the start's own pictures. The scene sways along its rows, which leaves a whole
        // picture's mean as it is: three pictures in a row alike.
        double means[3] = {-1, -2, -3};
        for (int i = 0; i < 40; ++i) {
            ASSERT_TRUE(pullOk());
            means[i % 3] = PictureMean(rgb);
            const double lo = std::min({means[0], means[1], means[2]});
            if (lo >= 0 && std::max({means[0], means[1], means[2]}) <= lo * 1.02 + 0.5) break;
        }
        events.clear();
        ASSERT_EQ(Zecam_put_AutoExpoEnable(h, 1), ZECAM_S_OK);
        for (int n = 1; n <= 200 && frames[s] < 0; ++n) {
            ASSERT_TRUE(pullOk());
            int converged = 0;
            ASSERT_EQ(Zecam_get_Option(h, ZECAM_OPTION_AEConv, &converged), ZECAM_S_OK);
            if (converged == 1) frames[s] = n;
        }
        if (frames[s] > 0) {
            // More than one cycle of the scene's motion, then the event of the convergence, which the
            // callback thread may deliver long after the frames.
            for (uint32_t i = 0; i < sim::FrameStream::kDriftFrames + 8; ++i) ASSERT_TRUE(pullOk());
            testsupport::WaitFor([&] { return events.count(EvtAutoExpoConv) != 0; },
                                 std::chrono::milliseconds(ModeWaitMs()));
        }
        convEvents[s] = events.count(EvtAutoExpoConv);
        unsigned us = 0;
        ASSERT_EQ(Zecam_get_ExpoTime(h, &us), ZECAM_S_OK);
        EXPECT_GT(frames[s], 0) << "no convergence: " << us << " us, the camera at " << camera->exposureTime()
                                << " us";
        EXPECT_EQ(convEvents[s], 1u) << "convergence events; now at " << us << " us";
    }
    ASSERT_EQ(Zecam_Stop(h), ZECAM_S_OK);
    std::printf(
        "[ ae        ] %s: from 1 ms %d frames, %u converged events; from 1 s %d frames, %u converged "
        "events\n",
        label().c_str(), frames[0], convEvents[0], frames[1], convEvents[1]);
}

INSTANTIATE_TEST_SUITE_P(SimulatedModes, ModeOnCamera, ::testing::ValuesIn(ModeCases()), ModeName);

} // namespace
} // namespace zecam
