// Every mode of every simulated USB camera model: each video resolution at 8 bits and at the model's
// deepest depth, live and as a still, read through the public interface as an application would.
// - The field: a resolution shows the field its row declares (a ratio of k: k sensor sites to a pixel
//   each way, about the middle of the sensor; 1:1 and smaller than the full frame: the middle of it,
//   site for site), with its colours in place. The scene holds still, so the full frame taken first shows
//   it as the mode does. The picture's scale across and down is measured from the distances between the
//   scene's patches, found where the picture shows them (flat regions amid the fine detail), against
//   the same distances in the full frame, and must be the declared k each way; each patch found must lie
//   where the declared field puts it (the field's place); and at each of the six patches in the full
//   frame the mode's picture must show that patch where the field puts it (saturated red, green and blue
//   each its own colour, the three greys grey and ordered).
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
// declares: k sites to a pixel (its ratio) about the middle of the sensor.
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

// A flat region of a picture, as the scene's patches show amid its fine detail: its bounding box (right
// and bottom exclusive, rows from the top) and the picture's edges it runs into, where its own edge is
// not seen.
struct FlatRegion {
    unsigned left = 0, top = 0, right = 0, bottom = 0;
    bool atLeft = false, atTop = false, atRight = false, atBottom = false;
};

// The patches of a w x h RGB24 picture (rows bottom up) wherever it shows them. The fine detail around
// them alternates dark and bright every two pixels each way, so a pixel whose luma is within a third of
// the picture's typical such step of the pixels two to its side and two below it (above, at the edges)
// is flat; 4-connected flat pixels make a region, and a patch is a region of some size that fills most
// of its bounding box with one level (the ramp band is flat too, but shears across its rows and spans
// the picture's width).
std::vector<FlatRegion> FindPatches(const std::vector<uint8_t>& rgb, unsigned w, unsigned h) {
    std::vector<FlatRegion> found;
    if (w < 8 || h < 8) return found;
    std::vector<int16_t> luma(size_t(w) * h);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            const uint8_t* p = &rgb[3 * (size_t(h - 1 - y) * w + x)];
            luma[size_t(y) * w + x] = int16_t((299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000);
        }
    std::vector<uint8_t> step(luma.size());
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            const int v = luma[size_t(y) * w + x];
            const unsigned xs = x + 2 < w ? x + 2 : x - 2, ys = y + 2 < h ? y + 2 : y - 2;
            step[size_t(y) * w + x] =
                uint8_t(std::min(255, std::max(std::abs(v - luma[size_t(y) * w + xs]),
                                               std::abs(v - luma[size_t(ys) * w + x]))));
        }
    // The typical step: the median over the picture, most of which is fine detail.
    std::vector<uint32_t> histogram(256, 0);
    for (uint8_t d : step) ++histogram[d];
    unsigned median = 0;
    for (size_t seen = 0; median < 255 && (seen += histogram[median]) < step.size() / 2;) ++median;
    const int flat = std::max(3, int(median) / 3);
    std::vector<uint8_t> state(step.size(), 0); // 1 flat, 2 taken
    for (size_t i = 0; i < step.size(); ++i) state[i] = step[i] < flat ? 1 : 0;
    std::vector<uint32_t> stack;
    for (size_t start = 0; start < state.size(); ++start) {
        if (state[start] != 1) continue;
        FlatRegion r;
        r.left = r.top = ~0u;
        size_t area = 0;
        double sum = 0, sum2 = 0;
        stack.assign(1, uint32_t(start));
        state[start] = 2;
        while (!stack.empty()) {
            const uint32_t i = stack.back();
            stack.pop_back();
            const unsigned x = i % w, y = i / w;
            ++area;
            sum += luma[i];
            sum2 += double(luma[i]) * luma[i];
            r.left = std::min(r.left, x);
            r.top = std::min(r.top, y);
            r.right = std::max(r.right, x + 1);
            r.bottom = std::max(r.bottom, y + 1);
            auto visit = [&](uint32_t j) {
                if (state[j] == 1) {
                    state[j] = 2;
                    stack.push_back(j);
                }
            };
            if (x > 0) visit(i - 1);
            if (x + 1 < w) visit(i + 1);
            if (y > 0) visit(i - w);
            if (y + 1 < h) visit(i + w);
        }
        const unsigned rw = r.right - r.left, rh = r.bottom - r.top;
        const double mean = sum / double(area),
                     spread = std::sqrt(std::max(0.0, sum2 / double(area) - mean * mean));
        r.atLeft = r.left == 0;
        r.atTop = r.top == 0;
        r.atRight = r.right == w;
        r.atBottom = r.bottom == h;
        if (area >= 64 && rw >= 8 && rh >= 8 && double(area) >= 0.85 * rw * rh && spread <= flat &&
            !(r.atLeft && r.atRight) && !(r.atTop && r.atBottom))
            found.push_back(r);
    }
    return found;
}

// The scene's scale in a picture and the field's place, as measured from its patches: the step from a
// patch to the next across and down in the full frame over that in the picture (0: no two patches seen
// that way), and the largest distance of a patch's edge from where the declared field puts it, in pixels.
struct FieldMeasure {
    double across = 0, down = 0;
    double offPlace = 0;
    unsigned patches = 0;
    std::string text() const {
        char out[96];
        std::snprintf(out, sizeof out, "scale %.3f across, %.3f down, patches %.1f px off their place (%u)",
                      across, down, offPlace, patches);
        return out;
    }
};

// The step between neighbouring patches of a picture's patches, across (rows alike) or down (columns
// alike), from the edges the picture shows whole: the smallest, 0 for none.
double PatchStep(const std::vector<FlatRegion>& patches, bool across) {
    double best = 0;
    for (const FlatRegion& a : patches)
        for (const FlatRegion& b : patches) {
            // Beside each other: the same rows (columns), within a few pixels.
            const double along = across ? double(b.left) - a.left : double(b.top) - a.top;
            const double sideA = across ? a.top : a.left, sideB = across ? b.top : b.left;
            const double extentA = across ? a.bottom - a.top : a.right - a.left;
            if (along <= 0 || std::fabs(sideA - sideB) > 4 + extentA / 20) continue;
            const bool nearSeen = across ? !a.atLeft && !b.atLeft : !a.atTop && !b.atTop;
            const bool farSeen = across ? !a.atRight && !b.atRight : !a.atBottom && !b.atBottom;
            double step = 0;
            if (nearSeen)
                step = along;
            else if (farSeen)
                step = across ? double(b.right) - a.right : double(b.bottom) - a.bottom;
            if (step > 0 && (best == 0 || step < best)) best = step;
        }
    return best;
}

// Where the mode's patches lie against the full frame's (each seen whole there), by the declared field.
FieldMeasure MeasureField(const std::vector<FlatRegion>& full, const std::vector<FlatRegion>& mode,
                          const Field& f) {
    FieldMeasure m;
    m.patches = unsigned(mode.size());
    const double fullAcross = PatchStep(full, true), fullDown = PatchStep(full, false);
    const double modeAcross = PatchStep(mode, true), modeDown = PatchStep(mode, false);
    if (fullAcross > 0 && modeAcross > 0) m.across = fullAcross / modeAcross;
    if (fullDown > 0 && modeDown > 0) m.down = fullDown / modeDown;
    // Each patch of the picture against the full frame's patch the field puts nearest to it.
    for (const FlatRegion& p : mode) {
        double best = -1;
        for (const FlatRegion& q : full) {
            double l, t, r, b;
            f.at(q.left, q.top, l, t);
            f.at(q.right, q.bottom, r, b);
            double off = 0;
            if (!p.atLeft) off = std::max(off, std::fabs(p.left - l));
            if (!p.atRight) off = std::max(off, std::fabs(p.right - r));
            if (!p.atTop) off = std::max(off, std::fabs(p.top - t));
            if (!p.atBottom) off = std::max(off, std::fabs(p.bottom - b));
            if (best < 0 || off < best) best = off;
        }
        m.offPlace = std::max(m.offPlace, best);
    }
    return m;
}

// The measured field against the declared: the scale each way within 1 % of k where the picture shows
// two patches that way (a patch's edge is found to a pixel or so; a resolution a few pixels off its
// share of the sensor is that much off), at least one way measured, and every patch within 1 % of the
// picture's size (and 4 pixels) of its place.
void ExpectField(const FieldMeasure& m, const Field& f, const char* what) {
    EXPECT_TRUE(m.across > 0 || m.down > 0) << what << ": no two patches seen; " << m.text();
    if (m.across > 0) {
        EXPECT_NEAR(m.across, f.k, 0.01 * f.k) << what << " across: " << m.text();
    }
    if (m.down > 0) {
        EXPECT_NEAR(m.down, f.k, 0.01 * f.k) << what << " down: " << m.text();
    }
    EXPECT_LE(m.offPlace, 4 + 0.01 * std::max(f.w, f.h)) << what << " place: " << m.text();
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
    const std::vector<FlatRegion> fullPatches = FindPatches(rgb, unsigned(W), unsigned(H));
    ASSERT_EQ(Zecam_Stop(h), ZECAM_S_OK);
    EXPECT_EQ(reference.right, 6u) << "the full frame: " << reference.seen;
    unsigned whole = 0;
    for (const FlatRegion& p : fullPatches) whole += !p.atLeft && !p.atTop && !p.atRight && !p.atBottom;
    ASSERT_EQ(whole, 6u) << "the full frame's patches, found where it shows them";
    PatchCheck live = reference;
    FieldMeasure liveField = MeasureField(fullPatches, fullPatches, full);
    if (size != 0) {
        ASSERT_NO_FATAL_FAILURE(take(size, rgb, unsigned(w), unsigned(hh)));
        live = CheckPatches(rgb, mode, colour);
        liveField = MeasureField(fullPatches, FindPatches(rgb, unsigned(w), unsigned(hh)), mode);
        ASSERT_EQ(Zecam_Stop(h), ZECAM_S_OK);
    }
    EXPECT_GE(live.inFrame, 2u);
    EXPECT_EQ(live.right, live.inFrame) << "live: " << live.seen;
    ExpectField(liveField, mode, "live");
    // A still of the resolution, snapped from the full frame's stream.
    PatchCheck still;
    FieldMeasure stillMeasure;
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
        stillMeasure = MeasureField(fullPatches, FindPatches(rgb, unsigned(sw), unsigned(sh)), stillField);
        ASSERT_EQ(Zecam_Stop(h), ZECAM_S_OK);
        EXPECT_GE(still.inFrame, 2u);
        EXPECT_EQ(still.right, still.inFrame) << "still: " << still.seen;
        ExpectField(stillMeasure, stillField, "still");
    }
    std::printf("[ field     ] %s (%d:%d): full frame %u/%u, live %u/%u, %s%s%s\n", label().c_str(), num, den,
                reference.right, reference.inFrame, live.right, live.inFrame, liveField.text().c_str(),
                snaps ? "; still " : "",
                snaps ? (std::to_string(still.right) + "/" + std::to_string(still.inFrame) + ", " +
                         stillMeasure.text())
                            .c_str()
                      : "");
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
