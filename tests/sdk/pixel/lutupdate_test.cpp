/*
 * Checks how pipeline settings become working state: pixel windows, white balance gains, level,
 * tone and pseudo colour tables, and the colour matrix. The window and parsing helpers are tested
 * with plain values. The 8-bit update tests prepare a pipeline with the fixture's Make, change
 * Param, run the update and read the results back, with callbacks standing in for the camera's
 * ISP. Make has to come before any change to Param, because it writes the defaults over it. The
 * last test sets up a 16-bit pipeline by hand and follows the same path.
 */
#include "pixel/lutupdate.h"

#include "pipeline/plkeys.h"
#include "pixel/plconfig.h"
#include "pixel/plinputs.h"
#include "pixel/tonelut.h"
#include "pixel/wbconvert.h"
#include "settings/implcfg.h"

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace zecam {
namespace {

TEST(ScaleWindow, RoundsClampsAndSwaps) {
    RECT out;
    // Window coordinates are ten-millionths of the image size, so 4000000 gives 0.4 x 1000 = 400
    // across and 0.4 x 500 = 200 down.
    ScaleWindow(1000, 500, out, RECT{4000000, 4000000, 6000000, 6000000});
    EXPECT_EQ(out.left, 400);
    EXPECT_EQ(out.top, 200);
    EXPECT_EQ(out.right, 600);
    EXPECT_EQ(out.bottom, 300);
    // Right and bottom are exclusive: the frame's edge is theirs to take; left and top stay on a pixel.
    ScaleWindow(1000, 500, out, RECT{10000000, 0, 0, 10000000}); // left and right reversed, full scale
    EXPECT_EQ(out.left, 0);
    // 999 and not 1000: the full-scale value came in as left, was limited to the last pixel, and
    // only then changed places with right.
    EXPECT_EQ(out.right, 999);
    EXPECT_EQ(out.top, 0);
    EXPECT_EQ(out.bottom, 500);
    ScaleWindow(1000, 500, out, RECT{-5000000, 4999, 5000, 2000000000});
    EXPECT_EQ(out.left, 0);
    EXPECT_EQ(out.top, 0);      // 0.2 pixels
    EXPECT_EQ(out.right, 1);    // 0.5 pixels rounds up
    EXPECT_EQ(out.bottom, 500); // beyond the image
    ScaleWindow(0, 0, out, RECT{5000000, 5000000, 6000000, 6000000});
    EXPECT_EQ(out.left, 0);
    EXPECT_EQ(out.bottom, 0);
}

TEST(ReadPseudoEnable, ParsesSixteenBitNumbers) {
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {{"5", 5}, {"5 ", 5}, {"5x", 0}, {"-3", -1}, {"40", 27}, {"70000", 0}, {"", 0}, {"-1", -1}};
    // Results stay within -1..27, so -3 gives -1 and 40 gives 27. Text that is no 16-bit number
    // gives 0 instead of a limit: 70000 does not become 27. A trailing space is accepted, a
    // trailing letter is not.
    for (const auto& c : cases) {
        boost::property_tree::ptree tree;
        tree.put("PseudoEnable", c.text);
        EXPECT_EQ(ReadPseudoEnable(&tree), c.value) << '"' << c.text << '"';
    }
    boost::property_tree::ptree empty;
    EXPECT_EQ(ReadPseudoEnable(&empty), 0);
    EXPECT_EQ(ReadPseudoEnable(nullptr), 0);
}

// Members are destroyed in reverse order, so the pipeline goes before the settings and the model
// it was bound to.
struct Update : ::testing::Test {
    Model model;
    std::unique_ptr<Implcfg> cfg;
    std::unique_ptr<PipeLine8> pl = std::make_unique<PipeLine8>();
    int ispWbCalls = 0;
    // May be called again within a test: the settings and Param are replaced, while the pipeline
    // object, its live gains and ispWbCalls carry over.
    void Make(const char* config, uint64_t flag) {
        model.name = "TEST";
        model.flag = flag;
        cfg = std::make_unique<Implcfg>(&model, config);
        pl->ModelDesc = &model;
        BindSettings(*pl, cfg.get());
        pl->Width = 1000;
        pl->Height = 500;
        pl->BytesPerPixel = 3;
        DefaultPLParam8(pl.get(), &pl->Param);
        pl->softwareCallbacks.fnIspWB = [this](const int*) { ++ispWbCalls; };
    }
};

TEST_F(Update, TemperatureModeGains) {
    Make("fake;wb=temptint", 0);
    pl->wbGain[0] = 5;
    UpdateAllLuts8(*pl, true);
    // The 5 stored above must be overwritten. Neutral is 256 in this mode, whereas gain mode
    // divides by 128.
    EXPECT_EQ(pl->wbGain[0], 256); // 6503 K, tint 1000: neutral without computing
    EXPECT_EQ(pl->WbLutActive, 0);
    pl->Param.wbA = 2000;
    UpdateAllLuts8(*pl, true);
    EXPECT_EQ(pl->wbGain[1], 1014);
    EXPECT_EQ(pl->wbGain[2], 11267); // not clamped in this mode
    EXPECT_EQ(pl->WbLutActive, 1);
    EXPECT_EQ(ispWbCalls, 0); // no on-board ISP
    // Only exactly 6503 K with tint 1000 takes the shortcut.
    pl->Param.wbA = 6503;
    pl->Param.wbB = 999;
    UpdateAllLuts8(*pl, true);
    EXPECT_EQ(pl->wbGain[1], 255);
}

TEST_F(Update, GainModeClampsAndMonochromeKeepsItsGains) {
    Make("fake;wb=rgb", kModelIsp);
    // Red 0 and green -5 fall below the range 1..255 and blue 300 lies above it, so each limit is
    // reached.
    pl->Param.wbA = PLPackGainRG(0, -5);
    pl->Param.wbB = 300;
    UpdateAllLuts8(*pl, true);
    EXPECT_EQ(pl->wbGain[0], 1);
    EXPECT_EQ(pl->wbGain[1], 1);
    EXPECT_EQ(pl->wbGain[2], 255);
    EXPECT_EQ(ispWbCalls, 1);
    pl->wbGain[0] = 400;
    UpdateAllLuts8(*pl, false); // keeps the live gains, still clamped
    EXPECT_EQ(pl->wbGain[0], 255);

    Make("fake;wb=rgb", ZECAM_MODEL_MONO);
    pl->wbGain[0] = 400;
    pl->awbWindow = RECT{1, 2, 3, 4};
    // The grey limits are entry 3 of the parameters but fill table 0.
    pl->Param.levelLow[3] = 16;
    UpdateAllLuts8(*pl, true);
    EXPECT_EQ(pl->wbGain[0], 400);
    EXPECT_EQ(pl->awbWindow.left, 1);
    EXPECT_EQ(pl->LevelLut[0][16], 0); // level tables are built for monochrome models too
    EXPECT_EQ(pl->aeWindow.left, 400);
}

TEST_F(Update, CameraIspGetsGammaMatrixAndGains) {
    Make("fake;wb=rgb", kModelIsp);
    int gammaCalls = 0, matrixCalls = 0;
    const void* gammaTable = nullptr;
    double matrix[9] = {};
    pl->softwareCallbacks.fnIspGamma = [&](void* t) { ++gammaCalls, gammaTable = t; };
    pl->softwareCallbacks.fnIspMatrix = [&](const double m[9]) {
        ++matrixCalls;
        std::copy(m, m + 9, matrix);
    };
    pl->Param.gamma = 200;
    pl->Param.saturation = 0;
    UpdateAllLuts8(*pl, true);
    EXPECT_EQ(gammaCalls, 1);
    EXPECT_EQ(gammaTable, pl->ToneLut); // depth 8: the 8-bit table itself goes to the camera
    // Gamma 200 acts as the exponent 2: 255 x (128 / 255)^2 = 64.25, stored as 64.
    EXPECT_EQ(pl->ToneLut[128], 64);
    EXPECT_EQ(matrixCalls, 1);
    // With saturation 0 the row holds the luminance weights: 0.299 x 16384 = 4898.8 is cut to
    // 4898, and 0.587 x 16384 to 9617.
    EXPECT_DOUBLE_EQ(matrix[0], 4898 / 16384.0); // the truncated fixed-point matrix
    EXPECT_EQ(pl->MatrixProducts[1][2], 2 * 9617);
    // With the ISP bypassed for gamma the table stays in software.
    pl->IspBypass = 1;
    UpdateGammaLut8(*pl);
    EXPECT_EQ(gammaCalls, 1);
}

TEST(UpdateAllLuts16, DeepPipeline) {
    Model model;
    model.name = "TEST";
    Implcfg cfg(&model, "fake;wb=rgb");
    auto pl = std::make_unique<PipeLine16>();
    pl->ModelDesc = &model;
    BindSettings(*pl, &cfg);
    pl->Bits = 12;
    pl->Width = 100;
    pl->Height = 100;
    pl->BytesPerPixel = 3;
    DefaultPLParam16(pl.get(), &pl->Param);
    pl->Param.levelLow[0] = 16;
    pl->Param.wbB = 256; // blue gain 256 clamps to 255
    pl->Param.pseudoEnable = 24;
    pl->Param.contrast = 0;
    UpdateAllLuts16(*pl, true);
    // The 8-bit limit 16 is scaled to 12 bits, 16 x 16 = 256, and that sample is still black.
    EXPECT_EQ(pl->LevelLut[1][256], 0);
    EXPECT_EQ(pl->LevelLut[1][4095], 4095);
    EXPECT_EQ(pl->LevelLut[0][1000], 1000);
    EXPECT_EQ(pl->wbGain[2], 255);
    EXPECT_EQ(pl->WbLut[2][100], 199); // 255 / 128
    EXPECT_EQ(pl->ToneLut[4095], 4095);
    EXPECT_EQ(pl->PseudoActive, 1);
    EXPECT_EQ(pl->Pseudo16[0][4095], 4095);
    EXPECT_EQ(pl->Pseudo8[0][255], 255);
    int reported[3] = {};
    pl->softwareCallbacks.fnWbGain = [&](const int g[3]) { std::copy(g, g + 3, reported); };
    // Gains are reported relative to the neutral 128, so blue 255 gives 127 and an untouched red
    // gives 0.
    ReportWbResult(*pl);
    EXPECT_EQ(reported[0], 0);
    EXPECT_EQ(reported[2], 127);
}

} // namespace
} // namespace zecam
