// The camera contract, the delivered image: flip and mirror, image adjustments and a gamma kept across a
// reopen, one-shot requests and the colour scene after a white balance.
#include "tests/sdk/contract/contract_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace zecam {
namespace contract {
namespace {

using namespace std::chrono_literals;

// The simulator's ramp (its band of rows) runs along rows and columns; mirror and flip turn its direction
// around in the pulled pixels. rising(dx, dy) counts small green steps that rise minus those that fall
// (the scene's flat patches and its steep fine detail add nothing).
TEST_P(Contract, FlipAndMirrorAreVisible) {
    const unsigned W = GetParam().width, H = GetParam().height;
    std::vector<uint8_t> rgb(pixels() * 3);
    auto rising = [&](unsigned dx, unsigned dy) {
        long score = 0;
        for (unsigned y = 8; y < H - 8; y += 3)
            for (unsigned x = 8; x < W - 8; x += 5) {
                const int d = rgb[3 * (size_t(y + dy) * W + x + dx) + 1] - rgb[3 * (size_t(y) * W + x) + 1];
                score += (d > 0 && d < 40) - (d < 0 && d > -40);
            }
        return score;
    };
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    ASSERT_GE(Zecam_put_AutoExpoEnable(h, 0), 0);
    OrbcamFrameInfoV4 info{};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(waitFrame(rgb.data(), 24, 0, &info), ZECAM_S_OK);
    const bool right = rising(2, 0) > 0, down = rising(0, 2) > 0;
    struct Case {
        int hflip, vflip;
    } const cases[] = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hflip " << c.hflip << " vflip " << c.vflip);
        ASSERT_GE(Zecam_put_HFlip(h, c.hflip), 0);
        ASSERT_GE(Zecam_put_VFlip(h, c.vflip), 0);
        // A frame processed after the change: a setter waits for the frame in process, so once the frames
        // queued before it are pulled (and the one that was in process when it returned), every frame
        // has the new orientation.
        while (Zecam_PullImageV4(h, rgb.data(), 0, 24, 0, &info) == ZECAM_S_OK) {
        }
        for (int i = 0; i < 2; ++i) ASSERT_EQ(waitFrame(rgb.data(), 24, 0, &info), ZECAM_S_OK);
        EXPECT_EQ(rising(2, 0) > 0, right != (c.hflip != 0)) << rising(2, 0);
        EXPECT_EQ(rising(0, 2) > 0, down != (c.vflip != 0)) << rising(0, 2);
    }
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
}

// The image adjustments reach the delivered pixels: each is set, seen in the frames processed after it,
// and set back. On a camera without an on-board processor, where the software does all of them.
using ImageAdjustments = Contract;

TEST_P(ImageAdjustments, AreVisibleInTheFrames) {
    std::vector<uint8_t> rgb(pixels() * 3);
    OrbcamFrameInfoV4 info{};
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    ASSERT_GE(Zecam_put_AutoExpoEnable(h, 0), 0);
    auto freshFrame = [&] {
        while (Zecam_PullImageV4(h, rgb.data(), 0, 24, 0, &info) == ZECAM_S_OK) {
        }
        for (int i = 0; i < 2; ++i) ASSERT_EQ(waitFrame(rgb.data(), 24, 0, &info), ZECAM_S_OK);
    };
    auto mean = [&] {
        double sum = 0;
        for (uint8_t v : rgb) sum += v;
        return sum / double(rgb.size());
    };
    // The share of pixels whose three channels lie within tolerance of each other.
    auto grey = [&](int tolerance) {
        size_t n = 0;
        for (size_t p = 0; p < pixels(); ++p) {
            const uint8_t* px = &rgb[3 * p];
            n += std::abs(px[0] - px[1]) <= tolerance && std::abs(px[1] - px[2]) <= tolerance;
        }
        return double(n) / double(pixels());
    };
    // The share of samples at black or white.
    auto ends = [&] {
        size_t n = 0;
        for (uint8_t v : rgb) n += v == 0 || v == 255;
        return double(n) / double(rgb.size());
    };
    freshFrame();
    const double plain = mean(), plainEnds = ends();
    ASSERT_LT(grey(0), 0.9) << "a colour scene";
    unsigned short open[4] = {0, 0, 0, 0}, top[4] = {255, 255, 255, 255};
    unsigned short step[4] = {120, 120, 120, 120}, stepTop[4] = {121, 121, 121, 121};
    struct Case {
        const char* what;
        std::function<HRESULT()> set, undo;
        std::function<void()> check;
    } cases[] = {
        {"negative", [&] { return Zecam_put_Negative(h, 1); }, [&] { return Zecam_put_Negative(h, 0); },
         [&] { EXPECT_NEAR(mean(), 255.0 - plain, 20.0); }},
        {"saturation 0", [&] { return Zecam_put_Saturation(h, 0); },
         [&] { return Zecam_put_Saturation(h, 128); }, [&] { EXPECT_GT(grey(2), 0.99); }},
        {"level range", [&] { return Zecam_put_LevelRange(h, step, stepTop); },
         [&] { return Zecam_put_LevelRange(h, open, top); },
         [&] {
             // A one-step range leaves (before the colour matrix mixes the channels) only black and white.
             EXPECT_GT(ends(), plainEnds + 0.4);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.set(), ZECAM_S_OK);
        freshFrame();
        c.check();
        ASSERT_GE(c.undo(), 0);
        freshFrame();
        EXPECT_NEAR(mean(), plain, 20.0) << "set back";
    }
    // Refused values change nothing.
    EXPECT_EQ(Zecam_put_Hue(h, 181), ZECAM_E_INVALIDARG);
    EXPECT_EQ(Zecam_put_Gamma(h, 19), ZECAM_E_INVALIDARG);
    EXPECT_EQ(Zecam_put_HZ(h, 3), ZECAM_E_INVALIDARG);
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
}

INSTANTIATE_TEST_SUITE_P(SimulatedModel, ImageAdjustments, ::testing::Values(kCmosModels[0]),
                         [](const ::testing::TestParamInfo<ModelCase>& p) {
                             return std::string(p.param.code);
                         });

// A gamma kept in the camera's settings file reaches the pixels when the camera is opened again: the
// frames after the reopen are as bright as those with the same gamma set live (160, then the default
// 100, which differ), and so are those of the first start at the default. The exposure is fixed (and kept in
// the same file), so that only the gamma differs. On a camera with an on-board processor, whose tone table
// the start sets neutral and then sends again from the pipeline's, and on one without (whose table the
// pipeline builds at the open); with the 8-bit pipeline and, where the camera has deeper samples, the
// 16-bit one, each of which builds the table the start sends.
using SavedGamma = Contract;

TEST_P(SavedGamma, ReachesThePixelsAfterReopen) {
    camera->setIspTone(true); // a processor's tone table acts on the frames, as a real one's does
    char dir[] = "/tmp/zecam-gamma-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/camera.ini";
    const std::string withFile = id + ";ini=" + file;
    Zecam_Close(h);
    h = nullptr;
    std::vector<uint8_t> rgb(pixels() * 3);
    OrbcamFrameInfoV4 info{};
    auto mean = [&] {
        double sum = 0;
        for (uint8_t v : rgb) sum += v;
        return sum / double(rgb.size());
    };
    // The brightness of the frames drawn from now on: a table that the camera's processor takes shows
    // only in the frames the camera starts after it (told by their sequence numbers); a camera without
    // them has no processor, and the software's tables change between one processed frame and the next.
    auto meanFromNow = [&] {
        const uint32_t from = camera->framesStarted();
        while (Zecam_PullImageV4(h, rgb.data(), 0, 24, 0, &info) == ZECAM_S_OK) {
        }
        for (int i = 0; i < 100; ++i) {
            if (waitFrame(rgb.data(), 24, 0, &info) != ZECAM_S_OK) return -1.0;
            if (numbered() ? info.seq > from : i >= 1) return mean();
        }
        return -1.0;
    };
    constexpr unsigned kExposureUs = 10000;
    // The pipeline's depth: ZECAM_OPTION_Bitdepth 0 (8 bits) or 1 (the camera's deeper samples).
    for (int deep : {0, 1}) {
        SCOPED_TRACE(deep ? "16-bit pipeline" : "8-bit pipeline");
        std::remove(file.c_str());
        h = Zecam_Open(withFile.c_str());
        ASSERT_NE(h, nullptr);
        const HRESULT depth = Zecam_put_Option(h, ZECAM_OPTION_Bitdepth, deep);
        // A camera of 8-bit samples only has no choice of depth.
        const bool depthOffered = depth != ZECAM_E_NOTIMPL;
        if (deep && !depthOffered) break;
        ASSERT_TRUE(depth >= 0 || !depthOffered) << std::hex << depth;
        ASSERT_GE(Zecam_put_AutoExpoEnable(h, 0), 0);
        ASSERT_GE(Zecam_put_ExpoTime(h, kExposureUs), 0);
        ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
        // The first start, with nothing kept yet: the default gamma.
        const double first = meanFromNow();
        ASSERT_GE(first, 0.0) << "no frame";
        // The brightness of each gamma set live: set while streaming, it takes effect from the next frames.
        double live[2] = {};
        const int kGammas[2] = {160, 100};
        for (int i : {0, 1}) {
            ASSERT_GE(Zecam_put_Gamma(h, kGammas[i]), 0);
            live[i] = meanFromNow();
            ASSERT_GE(live[i], 0.0) << "no frame";
        }
        EXPECT_GT(std::abs(live[0] - live[1]), 10.0) << "gamma 160 " << live[0] << ", 100 " << live[1];
        EXPECT_NEAR(first, live[1], 3.0) << "the first start, at the default gamma 100";
        // Each gamma in turn kept in the file at the close and restored by the next open.
        for (int i : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "gamma " << kGammas[i] << " restored");
            ASSERT_GE(Zecam_put_Gamma(h, kGammas[i]), 0);
            EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
            Zecam_Close(h);
            h = Zecam_Open(withFile.c_str());
            ASSERT_NE(h, nullptr);
            int gamma = 0, kept = -1;
            unsigned exposure = 0;
            EXPECT_EQ(Zecam_get_Gamma(h, &gamma), ZECAM_S_OK);
            EXPECT_EQ(gamma, kGammas[i]);
            EXPECT_EQ(Zecam_get_ExpoTime(h, &exposure), ZECAM_S_OK);
            ASSERT_EQ(exposure, kExposureUs) << "the exposure was not kept: the brightness says nothing";
            if (depthOffered) {
                EXPECT_GE(Zecam_get_Option(h, ZECAM_OPTION_Bitdepth, &kept), 0);
                ASSERT_EQ(kept, deep) << "the pipeline's depth was not kept";
            }
            ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
            const double restored = meanFromNow();
            ASSERT_GE(restored, 0.0) << "no frame";
            EXPECT_NEAR(restored, live[i], 3.0) << "set live: gamma 160 " << live[0] << ", 100 " << live[1];
        }
        EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
        Zecam_Close(h);
        h = nullptr;
    }
    std::remove(file.c_str());
    rmdir(dir);
}

INSTANTIATE_TEST_SUITE_P(SimulatedModels, SavedGamma, ::testing::Values(kModels[0], kCmosModels[0]),
                         [](const ::testing::TestParamInfo<ModelCase>& p) {
                             return std::string(p.param.code);
                         });

// The one-shot requests need a running stream and are answered by a later frame; the measuring windows
// are read back as set and refused outside the frame.
TEST_P(Contract, OneShotRequestsAndMeasuringWindows) {
    CallCount& wb = counts[0];
    CallCount& hist = counts[1];
    auto onTempTint = [](int, int, void* ctx) { static_cast<CallCount*>(ctx)->hit(); };
    auto onGains = [](const int*, void* ctx) { static_cast<CallCount*>(ctx)->hit(); };
    auto onHist = [](const float*, const float*, const float*, const float*, void* ctx) {
        static_cast<CallCount*>(ctx)->hit();
    };
    EXPECT_EQ(Zecam_AwbOnce(h, onTempTint, &wb), ZECAM_E_UNEXPECTED);
    EXPECT_EQ(Zecam_AwbInit(h, onGains, &wb), ZECAM_E_UNEXPECTED);
    EXPECT_EQ(Zecam_GetHistogram(h, onHist, &hist), ZECAM_E_UNEXPECTED);
    EXPECT_EQ(Zecam_LevelRangeAuto(h), ZECAM_E_UNEXPECTED);

    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    const int W = int(GetParam().width), H = int(GetParam().height);
    const ::RECT ae{100, 100, 500, 400};
    ::RECT back{};
    EXPECT_EQ(Zecam_put_AEAuxRect(h, &ae), ZECAM_S_OK);
    EXPECT_EQ(Zecam_put_AEAuxRect(h, &ae), ZECAM_S_FALSE);
    const ::RECT bad[] = {{0, 0, W + 2, 100}, {-2, 0, 100, 100}, {10, 10, 12, 12}, {0, 0, 100, H + 1}};
    for (const ::RECT& r : bad)
        EXPECT_EQ(Zecam_put_AEAuxRect(h, &r), ZECAM_E_INVALIDARG) << r.left << " " << r.right;
    EXPECT_EQ(Zecam_get_AEAuxRect(h, &back), ZECAM_S_OK);
    EXPECT_EQ(std::memcmp(&back, &ae, sizeof ae), 0) << "a refused window changed the stored one";
    const ::RECT awb{200, 200, 800, 600};
    EXPECT_EQ(Zecam_put_AWBAuxRect(h, &awb), ZECAM_S_OK);
    EXPECT_EQ(Zecam_get_AWBAuxRect(h, &back), ZECAM_S_OK);
    EXPECT_EQ(std::memcmp(&back, &awb, sizeof awb), 0);

    // Frames are processed as the caller pulls them: pull until the answer came.
    std::vector<uint8_t> rgb(pixels() * 3);
    auto pullUntil = [&](CallCount& c) {
        for (int i = 0; i < 50 && !c.waitFor(1, 0ms); ++i) {
            OrbcamFrameInfoV4 info{};
            if (waitFrame(rgb.data(), 24, 0, &info) != ZECAM_S_OK) break;
        }
        return c.waitFor(1, 30s * testsupport::WaitScale());
    };
    ASSERT_EQ(Zecam_GetHistogram(h, onHist, &hist), ZECAM_S_OK);
    EXPECT_TRUE(pullUntil(hist)) << "no histogram";
    EXPECT_EQ(Zecam_LevelRangeAuto(h), ZECAM_S_OK);
    unsigned short lo[4], hi[4];
    EXPECT_EQ(Zecam_get_LevelRange(h, lo, hi), ZECAM_S_OK);
    EXPECT_LT(lo[0], hi[0]);

    // One white-balance form answers, the other is not implemented.
    const HRESULT once = Zecam_AwbOnce(h, onTempTint, &wb), init = Zecam_AwbInit(h, onGains, &wb);
    EXPECT_TRUE((once == ZECAM_S_OK) != (init == ZECAM_S_OK)) << once << " " << init;
    EXPECT_EQ(once == ZECAM_S_OK ? init : once, ZECAM_E_NOTIMPL);
    EXPECT_TRUE(pullUntil(wb)) << "no white-balance result";
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
}

// The simulated colour scene end to end: after a one-shot white balance on its light grey patch, the centre
// of each patch of a pulled RGB24 frame shows the patch's known colour.
TEST_P(Contract, ColourSceneAfterWhiteBalance) {
    const unsigned W = GetParam().width, H = GetParam().height;
    uint32_t gx = 0, gy = 0;
    sim::ScenePatchCentre(3, W, H, gx, gy); // light grey
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    ASSERT_GE(Zecam_put_AutoExpoEnable(h, 0), 0);
    // The simulated sensor has no crosstalk for a colour matrix to undo: where the pipeline (not the
    // camera's processor) applies the model's matrix, the identity shows the scene as it is; so do a
    // linear tone (no display curve) and no linearisation table of the sensor's low end.
    if (!(model->flag & kModelIsp)) {
        const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        ASSERT_EQ(Zecam_put_ColorMatrix(h, identity), ZECAM_S_OK);
        for (const char* name : {"ToneMapping", "Linear"}) {
            const HRESULT off = Zecam_put_Int(h, name, 0);
            ASSERT_TRUE(off >= 0 || off == ZECAM_E_NOTIMPL) << name << std::hex << off;
        }
    }
    const ::RECT grey{int(gx) - 40, int(gy) - 40, int(gx) + 40, int(gy) + 40};
    ASSERT_EQ(Zecam_put_AWBAuxRect(h, &grey), ZECAM_S_OK);
    CallCount& wb = counts[0];
    auto onTempTint = [](int, int, void* ctx) { static_cast<CallCount*>(ctx)->hit(); };
    auto onGains = [](const int*, void* ctx) { static_cast<CallCount*>(ctx)->hit(); };
    if (Zecam_AwbOnce(h, onTempTint, &wb) == ZECAM_E_NOTIMPL) {
        ASSERT_EQ(Zecam_AwbInit(h, onGains, &wb), ZECAM_S_OK);
    }
    std::vector<uint8_t> rgb(pixels() * 3);
    OrbcamFrameInfoV4 info{};
    for (int i = 0; i < 50 && !wb.waitFor(1, 0ms); ++i)
        ASSERT_EQ(waitFrame(rgb.data(), 24, 0, &info), ZECAM_S_OK);
    ASSERT_TRUE(wb.waitFor(1, 30s * testsupport::WaitScale())) << "no white-balance result";
    // Past the frames that were processed before the result.
    for (int i = 0; i < 10; ++i) ASSERT_EQ(waitFrame(rgb.data(), 24, 0, &info), ZECAM_S_OK);
    ASSERT_EQ(info.width, W);
    ASSERT_EQ(info.height, H);
    uint32_t drift = sim::FrameStream::DriftSamples(info.seq);
    // The mean colour (red, green, blue) of 4 x 4 pixels around the sensor point (x, y): the frame shows the
    // scene moved left by the drift within the row's even period, what leaves at the left edge coming back
    // at the right; as a bitmap its rows run bottom up: sensor row y is row H - 1 - y.
    const uint32_t period = W & ~1u;
    auto colourAt = [&](uint32_t x, uint32_t y, double out[3]) {
        const uint32_t row = H - 1 - y;
        const uint32_t shift = drift % period;
        double sum[3] = {0, 0, 0};
        for (unsigned dy = 0; dy < 4; ++dy)
            for (unsigned dx = 0; dx < 4; ++dx) {
                const uint32_t column = (x + dx + period - 2 - shift) % period;
                const size_t at = 3 * (size_t(row + dy - 2) * W + column);
                for (int c = 0; c < 3; ++c) sum[c] += rgb[at + c];
            }
        // RGB24 is stored red, green, blue unless the byte order option asks for blue first.
        for (int c = 0; c < 3; ++c) out[c] = sum[c] / 16;
    };
    // A frame without a sequence number does not tell its drift: it is the first of the 64 at which the
    // pixels around every patch centre are flat (the patches are plain, the background between them is
    // fine detail); the colours must then still match.
    auto findDrift = [&] {
        for (uint32_t c = 0; c < sim::FrameStream::kDriftFrames; ++c) {
            drift = sim::FrameStream::DriftSamples(c);
            bool flat = true;
            for (unsigned p = 0; flat && p < sim::kScenePatches; ++p) {
                uint32_t x = 0, y = 0;
                sim::ScenePatchCentre(p, W, H, x, y);
                double a[3], b[3];
                colourAt(x - 4, y, a);
                colourAt(x + 4, y + 4, b);
                for (int k = 0; k < 3; ++k) flat = flat && std::fabs(a[k] - b[k]) < 4;
            }
            if (flat) return;
        }
        ADD_FAILURE() << "no drift shows the scene's patches";
    };
    if (!numbered()) findDrift();
    for (unsigned p = 0; p < sim::kScenePatches; ++p) {
        uint32_t x = 0, y = 0;
        sim::ScenePatchCentre(p, W, H, x, y);
        const sim::ScenePatch want = sim::SceneColour(p);
        double got[3];
        colourAt(x, y, got);
        SCOPED_TRACE(testing::Message()
                     << "patch " << p << ": " << got[0] << ", " << got[1] << ", " << got[2]);
        EXPECT_NEAR(got[0], want.r, 12);
        EXPECT_NEAR(got[1], want.g, 12);
        EXPECT_NEAR(got[2], want.b, 12);
    }
    // White balance for warm light makes the light grey patch blue in the pixels, whether the camera or
    // the pipeline applies it.
    int warm[3] = {-60, 0, 100};
    if (Zecam_put_TempTint(h, 3000, 600) == ZECAM_E_NOTIMPL) {
        ASSERT_EQ(Zecam_put_WhiteBalanceGain(h, warm), ZECAM_S_OK);
    }
    for (int i = 0; i < 10; ++i) ASSERT_EQ(waitFrame(rgb.data(), 24, 0, &info), ZECAM_S_OK);
    double warmGrey[3];
    if (numbered()) {
        drift = sim::FrameStream::DriftSamples(info.seq);
        colourAt(gx, gy, warmGrey);
    } else {
        findDrift();
        colourAt(gx, gy, warmGrey);
    }
    EXPECT_GT(warmGrey[2], warmGrey[0] + 40) << warmGrey[0] << ", " << warmGrey[1] << ", " << warmGrey[2];
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
}

} // namespace
} // namespace contract
} // namespace zecam
