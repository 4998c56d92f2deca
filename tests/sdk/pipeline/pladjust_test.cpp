// The controller's image adjustment setters and AE limits: values taken, repeated, clamped and refused,
// which table each rebuilds, what reaches the camera, and the level range by hand, once from the
// histograms and in the camera.
#include "fakecam.h"
#include "models/table/modelflags.h"
#include "pixel/pipeline.h"
#include "settings/plparam.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace zecam;
using namespace zecam::test;

namespace {

// One step of a table test: `set` is called and its result compared with `hr`, then `read` fetches
// an int compared with `want`. Either function may be empty, and its half of the step is then
// skipped. The steps of a table share one rig, so a step starts from whatever the earlier ones
// left behind.
struct Case {
    const char* what;
    std::function<HRESULT()> set;
    HRESULT hr;
    std::function<int()> read;
    int want;
};

// Runs the steps strictly in table order. The checks are EXPECT, so a failed step is reported
// under its name and the rest still run; later failures may then just be the consequence of the
// first.
void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        if (c.set) {
            EXPECT_EQ(c.set(), c.hr) << c.what;
        }
        if (c.read) {
            EXPECT_EQ(c.read(), c.want) << c.what;
        }
    }
}

// Each setter gets a limit value, then one just beyond it, and the read after a refusal shows the
// last accepted value. Moving or removing a row changes what the following rows have to find.
TEST(ImageAdjust, TakenRepeatedAndRefused) {
    Rig r(MakeModel());
    r.pl->PLNew(nullptr);
    PlBase& b = *r.pl;
    // A reference into the live pipeline, through which the readers below look after each call. It
    // would dangle if the pipeline were replaced, so PLNew must not be called again in this test.
    PLParamT& p = b.Pipeline()->Param;
    // Repeating a value does not give one common answer: hue returns ZECAM_S_OK again, while
    // contrast, gamma, continuous white balance and light frequency return ZECAM_S_FALSE. The
    // gamma 19 row reads 100, the value in force before a gamma was accepted. The switch rows mask
    // the flag word: SetNegative(2) must leave 1 in the low four bits, not 2, so the argument
    // counts as on or off and is not stored as bits.
    RunCases({
        {"hue 180", [&] { return b.SetHue(180); }, ZECAM_S_OK, [&] { return p.hue; }, 180},
        {"hue 181", [&] { return b.SetHue(181); }, ZECAM_E_INVALIDARG, [&] { return p.hue; }, 180},
        {"hue -181", [&] { return b.SetHue(-181); }, ZECAM_E_INVALIDARG, [&] { return p.hue; }, 180},
        {"hue again", [&] { return b.SetHue(180); }, ZECAM_S_OK, [&] { return p.hue; }, 180},
        {"saturation 255", [&] { return b.SetSaturation(255); }, ZECAM_S_OK, [&] { return p.saturation; },
         255},
        {"saturation 256", [&] { return b.SetSaturation(256); }, ZECAM_E_INVALIDARG,
         [&] { return p.saturation; }, 255},
        {"saturation -1", [&] { return b.SetSaturation(-1); }, ZECAM_E_INVALIDARG,
         [&] { return p.saturation; }, 255},
        {"brightness -255", [&] { return b.SetBrightness(-255); }, ZECAM_S_OK, [&] { return p.brightness; },
         -255},
        {"brightness 256", [&] { return b.SetBrightness(256); }, ZECAM_E_INVALIDARG,
         [&] { return p.brightness; }, -255},
        {"hue kept by brightness", [&] { return b.SetBrightness(3); }, ZECAM_S_OK, [&] { return p.hue; },
         180},
        {"contrast 255", [&] { return b.SetContrast(255); }, ZECAM_S_OK, [&] { return p.contrast; }, 255},
        {"contrast again", [&] { return b.SetContrast(255); }, ZECAM_S_FALSE, [&] { return p.contrast; },
         255},
        {"contrast -256", [&] { return b.SetContrast(-256); }, ZECAM_E_INVALIDARG, [&] { return p.contrast; },
         255},
        {"gamma 19", [&] { return b.SetGamma(19); }, ZECAM_E_INVALIDARG, [&] { return p.gamma; }, 100},
        {"gamma 180", [&] { return b.SetGamma(180); }, ZECAM_S_OK, [&] { return p.gamma; }, 180},
        {"gamma 181", [&] { return b.SetGamma(181); }, ZECAM_E_INVALIDARG, [&] { return p.gamma; }, 180},
        {"gamma again", [&] { return b.SetGamma(180); }, ZECAM_S_FALSE, [&] { return p.gamma; }, 180},
        {"contrast kept by gamma", [&] { return b.SetGamma(20); }, ZECAM_S_OK, [&] { return p.contrast; },
         255},
        {"negative", [&] { return b.SetNegative(1); }, ZECAM_S_OK, [&] { return int(p.flags & 0xF); }, 1},
        {"negative off", [&] { return b.SetNegative(0); }, ZECAM_S_OK, [&] { return int(p.flags & 0xF); }, 0},
        {"negative 2 is on, nothing else", [&] { return b.SetNegative(2); }, ZECAM_S_OK,
         [&] { return int(p.flags & 0xF); }, 1},
        {"defect off", [&] { return b.SetDefectSW(0); }, ZECAM_S_OK,
         [&] { return int(p.flags & kPLFlagDefect); }, 0},
        {"defect 2 is on", [&] { return b.SetDefectEanble(2); }, ZECAM_S_OK,
         [&] { return int(p.flags & 0x3000); }, int(kPLFlagDefect)},
        {"awb continuous", [&] { return b.PL_SetAwbContinuous(1); }, ZECAM_S_OK,
         [&] { return p.awbContinuous; }, 1},
        {"awb continuous again", [&] { return b.PL_SetAwbContinuous(1); }, ZECAM_S_FALSE,
         [&] { return p.awbContinuous; }, 1},
        {"light frequency 1", [&] { return b.PL_SetLightFrquency(1); }, ZECAM_S_OK,
         [&] { return p.lightFrequency; }, 1},
        {"light frequency again", [&] { return b.PL_SetLightFrquency(1); }, ZECAM_S_FALSE,
         [&] { return p.lightFrequency; }, 1},
        {"light frequency 3", [&] { return b.PL_SetLightFrquency(3); }, ZECAM_E_INVALIDARG,
         [&] { return p.lightFrequency; }, 1},
        {"monochrome", [&] { return b.SetMonochrome(1); }, ZECAM_S_OK, [&] { return p.monochrome; }, 1},
    });
    // Nothing of these reaches a camera that is not streaming.
    EXPECT_TRUE(r.cam->calls.empty());
}

// Without a pipeline the argument is checked first, then 0x8000FFFF; the camera's own defect correction
// is still switched.
TEST(ImageAdjust, WithoutPipeline) {
    // PLNew is not called here, so the controller has no pipeline behind its setters.
    Rig r(MakeModel());
    PlBase& b = *r.pl;
    // The defect feature and the streaming state are both set by hand, so that a call meant for
    // the camera can get through although no pipeline exists.
    r.cam->features = kFeatDefectHw;
    b.streaming = true;
    RunCases({
        {"hue out of range", [&] { return b.SetHue(181); }, ZECAM_E_INVALIDARG, nullptr, 0},
        {"hue", [&] { return b.SetHue(1); }, ZECAM_E_UNEXPECTED, nullptr, 0},
        {"gamma out of range", [&] { return b.SetGamma(19); }, ZECAM_E_INVALIDARG, nullptr, 0},
        {"contrast", [&] { return b.SetContrast(1); }, ZECAM_E_UNEXPECTED, nullptr, 0},
        {"light frequency 3", [&] { return b.PL_SetLightFrquency(3); }, ZECAM_E_INVALIDARG, nullptr, 0},
        {"light frequency", [&] { return b.PL_SetLightFrquency(1); }, ZECAM_E_UNEXPECTED, nullptr, 0},
        {"monochrome", [&] { return b.SetMonochrome(1); }, ZECAM_E_UNEXPECTED, nullptr, 0},
        {"negative", [&] { return b.SetNegative(1); }, ZECAM_E_UNEXPECTED, nullptr, 0},
        {"awb continuous", [&] { return b.PL_SetAwbContinuous(1); }, ZECAM_E_UNEXPECTED, nullptr, 0},
        {"defect", [&] { return b.SetDefectEanble(1); }, ZECAM_E_UNEXPECTED, nullptr, 0},
        {"software defect", [&] { return b.SetDefectSW(0); }, ZECAM_E_UNEXPECTED, nullptr, 0},
    });
    // The whole call list is compared. SetDefectEanble(1) returns ZECAM_E_UNEXPECTED and has still
    // switched the camera, while SetDefectSW(0) and the other setters add no call.
    EXPECT_EQ(r.cam->calls, std::vector<std::string>{"bSetDefectHW(1)"});
}

// Runs the same requests on a colour and a monochrome model. The monochrome one accepts the
// request, keeps its setting and still tells the sink, but refuses continuous white balance.
TEST(ImageAdjust, MonochromeModelsAndTheChromeSink) {
    for (const bool monoModel : {false, true}) {
        SCOPED_TRACE(monoModel ? "monochrome model" : "colour model");
        Rig r(MakeModel(0x80000000ull | 0x2000ull | 0x1ull | (monoModel ? ZECAM_MODEL_MONO : 0)));
        r.pl->PLNew(nullptr);
        // Counts calls of the chrome sink. It is captured by reference, which works because the
        // counter lives until the end of the loop body in which the setters run.
        int told = 0;
        r.pl->sinkChrome = [&] { ++told; };
        PLParamT& p = r.pl->Pipeline()->Param;
        const uint8_t before = p.monochrome;
        // Asks for the opposite of the current setting, so that a model which ignores the request
        // can be told from one which follows it.
        EXPECT_EQ(r.pl->SetMonochrome(before ? 0 : 1), ZECAM_S_OK);
        // A colour model must end at 1, which also means that its fresh pipeline started at 0. On
        // a monochrome model the value is still the one read before the call, although the call
        // returned ZECAM_S_OK.
        EXPECT_EQ(p.monochrome, monoModel ? before : 1);
        EXPECT_EQ(told, 1);
        EXPECT_EQ(r.pl->PL_SetAwbContinuous(1), monoModel ? ZECAM_E_NOTIMPL : ZECAM_S_OK);
    }
}

// The tone table is rebuilt for a change of contrast or gamma and left alone when both are in force.
TEST(ImageAdjust, UnchangedContrastRebuildsNothing) {
    Rig r(MakeModel());
    r.pl->PLNew(nullptr);
    ASSERT_NE(r.pl->pl8, nullptr);
    PipeLine8& pl = *r.pl->pl8;
    const int contrast = pl.Param.contrast;
    pl.ToneLut[128] = 7; // a mark a rebuild overwrites
    // The value is read from the pipeline rather than written as a number, so the call repeats
    // what is in force whatever the default is.
    EXPECT_EQ(r.pl->SetContrast(contrast), ZECAM_S_FALSE);
    EXPECT_EQ(pl.ToneLut[128], 7);
    // Ten more is a real change as long as the default contrast is at most 245, since the setter
    // refuses values above 255.
    EXPECT_EQ(r.pl->SetContrast(contrast + 10), ZECAM_S_OK);
    EXPECT_NE(pl.ToneLut[128], 7);
}

// A camera running AE itself hears the light frequency first; its failure is returned with the value kept
// and the exposure not pushed again.
TEST(ImageAdjust, LightFrequencyOnACameraRunningAe) {
    Rig r(MakeModel());
    // Set before PLNew because the pipeline gets its hardware AE callbacks when it is made; one
    // made without the feature has an empty fnAEMode.
    r.cam->features = kFeatHardwareAe;
    r.pl->PLNew(nullptr);
    PipeLineBase& pl = *r.pl->Pipeline();
    // The second start-up step raises this flag at the end of a normal start. No start-up runs
    // here, so the test raises it itself.
    pl.hardwareAeReady = true;
    r.pl->streaming = true;
    const uint8_t start = pl.Param.lightFrequency;
    // Picks a valid value that differs from the current one: 2 becomes 1, and 0 or 1 becomes 2. A
    // repeated value would return ZECAM_S_FALSE before the failure could be seen.
    const unsigned other = start == 2 ? 1 : 2;
    r.cam->fail["bSetHz"] = ZECAM_E_FAIL;
    EXPECT_EQ(r.pl->PL_SetLightFrquency(other), ZECAM_E_FAIL);
    // The new value stays in the parameters although the camera refused it, so the stored
    // frequency and the camera's may differ after an error.
    EXPECT_EQ(pl.Param.lightFrequency, other);
    // Comparing the whole list proves that no exposure call followed the failed one.
    EXPECT_EQ(r.cam->calls, std::vector<std::string>{"bSetHz(" + std::to_string(other) + ")"});
    r.cam->fail.clear();
    r.cam->clear();
    // The stored value is now `other`, so going back to `start` counts as a change and is sent
    // again.
    EXPECT_EQ(r.pl->PL_SetLightFrquency(start), ZECAM_S_OK);
    // Looks for the one call instead of comparing the list, because after a success an exposure
    // push may stand next to it.
    EXPECT_TRUE(r.cam->called("bSetHz(" + std::to_string(start) + ")"));
}

// SetColorMatrix copies the controller's matrix into the pipeline and divides each row by its sum.
// A sum close to 1, such as 1.005, is left alone, and so is a sum of 0, which cannot be divided
// by.
TEST(ImageAdjust, ColorMatrixRowsAreNormalised) {
    Rig r(MakeModel());
    r.pl->PLNew(nullptr);
    PipeLineBase& pl = *r.pl->Pipeline();
    struct MatrixCase {
        const char* what;
        double in[9];
        double want[9];
        // Expected MatrixActive: 0 for the identity, which changes no pixel, and 1 for the other
        // matrices.
        int on;
    } cases[] = {
        {"rows summing to 1.005 kept",
         {1.005, 0, 0, 0, 1.005, 0, 0, 0, 1.005},
         {1.005, 0, 0, 0, 1.005, 0, 0, 0, 1.005},
         1},
        {"rows summing to 2 halved",
         {1.5, 0.5, 0, 0, 2, 0, 0.5, 0.5, 1},
         {0.75, 0.25, 0, 0, 1, 0, 0.25, 0.25, 0.5},
         1},
        {"a row summing to 0 left as it is", {1, 0, 0, 1, -1, 0, 0, 0, 1}, {1, 0, 0, 1, -1, 0, 0, 0, 1}, 1},
        {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0},
    };
    // In the halved case the first row 1.5, 0.5, 0 sums to 2 and becomes 0.75, 0.25, 0; the last
    // row 0.5, 0.5, 1 becomes 0.25, 0.25, 0.5. The rows are judged one by one, so one row of a
    // matrix can be scaled while another stays.
    for (const MatrixCase& c : cases) {
        std::memcpy(r.pl->colorMatrix, c.in, sizeof c.in);
        r.pl->SetColorMatrix();
        for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(pl.ColorMatrix[i], c.want[i]) << c.what << ", " << i;
        EXPECT_EQ(pl.MatrixActive, c.on) << c.what;
    }
    // An empty stored matrix leaves the pipeline's alone.
    const double halved[9] = {0.75, 0.25, 0, 0, 1, 0, 0.25, 0.25, 0.5};
    // The loop ended with the identity, so the halved matrix is put back first. Otherwise the
    // check below could not tell a matrix left alone from one reset to the identity.
    std::memcpy(r.pl->colorMatrix, cases[1].in, sizeof halved);
    r.pl->SetColorMatrix();
    std::memset(r.pl->colorMatrix, 0, sizeof r.pl->colorMatrix);
    r.pl->SetColorMatrix();
    for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(pl.ColorMatrix[i], halved[i]) << i;
}

// On this model the pipeline applies the range itself: the levels go into its parameters and its
// level tables, and the camera hears nothing.
TEST(LevelRange, SoftwareModel) {
    Rig r(MakeModel());
    r.pl->PLNew(nullptr);
    ASSERT_NE(r.pl->pl8, nullptr);
    PipeLine8& pl = *r.pl->pl8;
    // The second pair, 20 and 20, spans nothing. It is taken without an error and opened to
    // 0..255, as the expected values show.
    const uint16_t low[4] = {10, 20, 30, 40}, high[4] = {200, 20, 250, 255};
    EXPECT_EQ(r.pl->SetLevelRangeV2(0, nullptr, low, high), ZECAM_S_OK);
    const int wantLow[4] = {10, 0, 30, 40}, wantHigh[4] = {200, 255, 250, 255};
    // Levels are kept in bytes: one above 255 is refused, and nothing changes.
    const uint16_t wide[4] = {200, 20, 250, 256};
    // One bad entry refuses the whole call. The loop below runs after both calls, so it checks the
    // levels stored by the first and that the second changed none of them.
    EXPECT_EQ(r.pl->SetLevelRangeV2(0, nullptr, low, wide), ZECAM_E_INVALIDARG);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(pl.Param.levelLow[k], wantLow[k]) << k;
        EXPECT_EQ(pl.Param.levelHigh[k], wantHigh[k]) << k;
    }
    // The level tables follow: red (table 1) stretches 10..200, green (table 2) stays open.
    EXPECT_EQ(pl.LevelLut[1][10], 0);
    // With the range 10..200 the lower end maps to 0 and the upper end to 255; in the open table
    // an entry maps to itself, 10 to 10.
    EXPECT_EQ(pl.LevelLut[1][200], 255);
    EXPECT_EQ(pl.LevelLut[2][10], 10);
    EXPECT_EQ(r.pl->SetLevelRangeV2(3, nullptr, low, high), ZECAM_E_INVALIDARG);
    // Mode -1 becomes 65535 in the unsigned parameter. It is refused here but accepted by a model
    // whose camera applies the range.
    EXPECT_EQ(r.pl->SetLevelRangeV2(uint16_t(-1), nullptr, low, high), ZECAM_E_INVALIDARG);
    // Mode 0 takes its levels from the arrays, so a missing one is an error. Mode 1 needs neither,
    // as the next call shows.
    EXPECT_EQ(r.pl->SetLevelRangeV2(0, nullptr, nullptr, high), ZECAM_E_POINTER);
    EXPECT_EQ(r.pl->SetLevelRangeV2(1, nullptr, nullptr, nullptr), ZECAM_S_OK) << "the automatic range";
    // Changing to mode 1 has dropped the levels set by hand: channel 0 goes from 10..200 back to
    // 0..255.
    EXPECT_EQ(pl.Param.levelLow[0], 0);
    EXPECT_EQ(pl.Param.levelHigh[0], 255);
    EXPECT_TRUE(r.cam->calls.empty());
}

// A camera that applies the level range itself: checked rectangles, stored and saved levels, and what is
// written once it streams.
TEST(LevelRange, CameraModel) {
    // The kModelHwLevelRange bit makes the controller send the range to the camera instead of
    // leaving it to the pipeline.
    Rig r(MakeModel(0x80000000ull | 0x2000ull | 0x1ull | kModelHwLevelRange));
    r.pl->PLNew(nullptr);
    PlBase& b = *r.pl;
    PipeLineBase& pl = *b.Pipeline();
    const uint16_t low[4] = {10, 20, 30, 40}, high[4] = {200, 20, 250, 255};
    // Each bad rectangle breaks one rule: left beyond right, top equal to bottom, right edge
    // beyond the frame width, left edge below 0.
    const zecam::RECT good{0, 0, 64, 48}, inverted{64, 0, 0, 48}, flat{0, 10, 64, 10}, wide{0, 0, 1922, 48},
        negative{-2, 0, 64, 48};
    struct LevelCase {
        const char* what;
        // Signed, so that the table can say -1 and -2; the cast at the call turns -1 into the
        // 65535 seen in the written call.
        int16_t mode;
        const zecam::RECT* rect;
        bool streaming;
        HRESULT hr;
        const char* written; // null: nothing
    } cases[] = {
        {"mode 0 not started", 0, &good, false, ZECAM_S_FALSE, nullptr},
        {"mode -1 not started", -1, &good, false, ZECAM_S_FALSE, nullptr},
        {"mode -2 not started", -2, nullptr, false, ZECAM_S_FALSE, nullptr},
        {"mode 3", 3, nullptr, true, ZECAM_E_INVALIDARG, nullptr},
        {"inverted rectangle", 0, &inverted, true, ZECAM_E_INVALIDARG, nullptr},
        {"empty rectangle", 2, &flat, true, ZECAM_E_INVALIDARG, nullptr},
        {"rectangle beyond the frame", 1, &wide, true, ZECAM_E_INVALIDARG, nullptr},
        {"negative rectangle", -1, &negative, true, ZECAM_E_INVALIDARG, nullptr},
        {"mode 0 started", 0, &good, true, ZECAM_S_OK, "bWriteLevelRange(0,10,200)"},
        {"mode -2 started", -2, nullptr, true, ZECAM_S_OK, "bWriteLevelRange(0,0,255)"},
        {"mode -1 started", -1, nullptr, true, ZECAM_S_OK, "bWriteLevelRange(65535,-1,-1)"},
        {"mode 1 started", 1, nullptr, true, ZECAM_S_OK, "bWriteLevelRange(1,-1,-1)"},
        {"mode 2 started", 2, nullptr, true, ZECAM_S_OK, "bWriteLevelRange(2,-1,-1)"},
    };
    // One controller serves all rows, so stored levels, mode and rectangle carry over from row to
    // row. Only the call list, the streaming state and the automatic counter are set anew for
    // each.
    for (const LevelCase& c : cases) {
        r.cam->clear();
        b.streaming = c.streaming;
        // A value other than 0, so that the reset made by mode 1 can be seen.
        b.levelRangeAutoCount = 5;
        EXPECT_EQ(b.SetLevelRangeV2(uint16_t(c.mode), c.rect, low, high), c.hr) << c.what;
        if (c.written) {
            EXPECT_EQ(r.cam->calls, std::vector<std::string>{c.written}) << c.what;
        } else {
            EXPECT_TRUE(r.cam->calls.empty()) << c.what;
        }
        // Refused rows end here. ZECAM_S_FALSE is not negative, so the rows for a camera not yet
        // started go on, and their mode must be recorded although nothing was written.
        if (c.hr < 0) continue;
        if (c.mode != -1) {
            EXPECT_EQ(b.levelRangeMode, c.mode) << c.what;
        }
        if (c.mode == 1) {
            EXPECT_EQ(b.levelRangeAutoCount, 0) << c.what;
        }
    }
    // Modes 0 and -2 stored the levels (as given, the camera does the range) and saved them.
    EXPECT_EQ(pl.Param.levelLow[1], 0);
    // Channel 2 keeps the 250 it was given, while the low level of channel 1 reads 0 and not 20.
    EXPECT_EQ(pl.Param.levelHigh[2], 250);
    // The four levels are saved in one word with channel 0 in the lowest byte: 10, 20, 30, 40 are
    // 0x0A, 0x14, 0x1E, 0x28. The saved words keep the pair 20, 20 as given, unlike the stored
    // parameters.
    EXPECT_EQ(r.cfg->getUIntDef("LevelRangeLow", 0), 0x281E140Au);
    EXPECT_EQ(r.cfg->getUIntDef("LevelRangeHigh", 0), 0xFFFA14C8u);
    EXPECT_EQ(r.cfg->getUIntDef("LevelRange", 0), 2u) << "mode 2 saved last";
    // Later rows passed no rectangle or a bad one, and neither replaced the good one.
    EXPECT_EQ(b.levelRangeRect[2], 64) << "the last good rectangle is kept";
    EXPECT_EQ(b.SetLevelRangeV2(0, nullptr, nullptr, high), ZECAM_E_POINTER);
    // The camera's failure is returned as it is.
    r.cam->fail["bWriteLevelRange"] = ZECAM_E_FAIL;
    // The last table row left the controller streaming. This call depends on that: without it the
    // result would be ZECAM_S_FALSE and the camera would not be asked.
    EXPECT_EQ(b.SetLevelRangeV2(2, nullptr, nullptr, nullptr), ZECAM_E_FAIL);
}

// Fills the published histograms by hand and lets the controller work out one range, which all
// four channels then share.
TEST(LevelRange, AutomaticFromTheHistograms) {
    Rig r(MakeModel());
    r.pl->PLNew(nullptr);
    PipeLineBase& pl = *r.pl->Pipeline();
    struct AutoCase {
        const char* what;
        int mass[4][2]; // per histogram: the two bins holding half the mass each; -1: an empty histogram
        int low, high;
    } cases[] = {
        {"empty histograms", {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}}, 0, 255},
        {"widest over the channels", {{30, 200}, {20, 180}, {40, 220}, {35, 190}}, 20, 220},
        {"a single level", {{90, 90}, {90, 90}, {90, 90}, {90, 90}}, 0, 255},
    };
    // In the second case the low ends are 30, 20, 40, 35 and the high ends 200, 180, 220, 190. The
    // lowest low and the highest high win, so all four channels get 20..220. With one level,
    // 90..90 spans nothing and the range opens to 0..255.
    for (const AutoCase& c : cases) {
        // Cleared for each case because the masses are added to the bins; what an earlier case
        // left would widen the range.
        std::memset(pl.histPublished, 0, sizeof pl.histPublished);
        for (int k = 0; k < 4; ++k)
            for (int bin : c.mass[k])
                if (bin >= 0) pl.histPublished[k][bin] += 0.5f;
        r.pl->CalcLevelRangeAuto();
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(pl.Param.levelLow[k], c.low) << c.what << ", " << k;
            EXPECT_EQ(pl.Param.levelHigh[k], c.high) << c.what << ", " << k;
        }
    }
}

// The controller keeps the limits as asked and the pipeline keeps them clamped to the camera. Both
// are read here, on a model with a gain range and on one without.
TEST(AeLimits, MaximumAndMinimum) {
    Model adjustable = MakeModel();
    Model fixed = MakeModel();
    // Equal minimum and maximum make the gain fixed. Such a model neither stores nor saves a
    // maximum gain.
    fixed.mingain = fixed.maxgain = 100;
    for (const Model* m : {&adjustable, &fixed}) {
        const bool gain = m == &adjustable;
        SCOPED_TRACE(gain ? "adjustable gain" : "fixed gain");
        Rig r(*m);
        PlBase& b = *r.pl;
        // The camera's exposure range, set by hand; the pipeline's copies of the limits are
        // clamped to it.
        b.expoMin = 100;
        b.expoMax = 2000000;
        // Without a pipeline the controller keeps and saves the maximum.
        const uint16_t heldGain = b.aeMaxGain;
        // Zeros ask for the defaults, 350000 and 500. The call fails for want of a pipeline, yet
        // the values are kept and saved before it returns.
        EXPECT_EQ(b.SetMaxAutoExpoTimeGain(0, 0), ZECAM_E_UNEXPECTED);
        EXPECT_EQ(b.aeMaxTime, 350000u);
        EXPECT_EQ(r.cfg->getUIntDef("AeMaxTime", 0), 350000u);
        EXPECT_EQ(b.aeMaxGain, gain ? 500 : heldGain);
        // The 0 for fixed gain is the fallback passed to getUIntDef and shows that the key was not
        // written.
        EXPECT_EQ(r.cfg->getUIntDef("AeMaxGain", 0), gain ? 500u : 0u);
        b.PLNew(nullptr);
        PipeLineBase& pl = *b.Pipeline();
        // The rows build on each other. Asking for 3000000 leaves 2000000 in the pipeline but
        // 3000000 in the controller, and a new minimum is judged against the latter. With
        // adjustable gain a maximum of 500 under the minimum of 1000 is refused; with fixed gain
        // it is taken.
        RunCases({
            {"zeros", [&] { return b.SetMaxAutoExpoTimeGain(0, 0); }, ZECAM_S_OK,
             [&] { return int(pl.aeMaxTime); }, 350000},
            {"above 5 s", [&] { return b.SetMaxAutoExpoTimeGain(5000001, 100); }, ZECAM_E_INVALIDARG,
             [&] { return int(b.aeMaxTime); }, 350000},
            {"beyond the camera", [&] { return b.SetMaxAutoExpoTimeGain(3000000, 2000); }, ZECAM_S_OK,
             [&] { return int(pl.aeMaxTime); }, 2000000},
            {"kept whole by the controller", nullptr, ZECAM_S_OK, [&] { return int(b.aeMaxTime); }, 3000000},
            {"minimum", [&] { return b.SetMinAutoExpoTimeGain(1000, 200); }, ZECAM_S_OK,
             [&] { return int(pl.aeMinTime); }, 1000},
            {"maximum below the minimum", [&] { return b.SetMaxAutoExpoTimeGain(500, 300); },
             gain ? ZECAM_E_INVALIDARG : ZECAM_S_OK, [&] { return int(b.aeMaxTime); }, gain ? 3000000 : 500},
            {"minimum above the maximum", [&] { return b.SetMinAutoExpoTimeGain(4000000, 100); },
             gain ? ZECAM_E_INVALIDARG : ZECAM_S_OK, [&] { return int(b.aeMinTime); }, gain ? 1000 : 4000000},
        });
        if (gain) {
            // The controller still holds the 2000 asked for, as the next check shows; only the
            // pipeline's copy is cut to 1600.
            EXPECT_EQ(pl.aeMaxGain, 1600) << "the model's highest gain";
            EXPECT_EQ(b.aeMaxGain, 2000);
            EXPECT_EQ(pl.aeMinGain, 200);
            // A gain above the model's own maximum is clamped, but 5001 is refused outright.
            EXPECT_EQ(b.SetMaxAutoExpoTimeGain(400000, 5001), ZECAM_E_INVALIDARG);
            // A maximum gain below 100 % is refused even under a lower minimum: the open would drop it.
            EXPECT_EQ(b.SetMinAutoExpoTimeGain(1000, 50), ZECAM_S_OK);
            EXPECT_EQ(b.SetMaxAutoExpoTimeGain(400000, 60), ZECAM_E_INVALIDARG);
            EXPECT_EQ(b.aeMaxGain, 2000);
        }
    }
}

} // namespace
