/*
 * Checks how camera settings move between a flat parameter block and a live pipeline. The first
 * tests work on the block alone: its defaults, the clamping of imported values and the conversion
 * of pixels to window units. The fixture tests then set up a pipeline on a fake configuration,
 * where import unpacks a block into working fields and export packs those fields back. A block
 * holds window edges as fractions of the frame, and white balance either as temperature and tint
 * or as three gains, so both directions depend on the mode chosen at setup.
 */
#include "pixel/plconfig.h"

#include "../support/testpipeline.h"
#include "models/table/model.h"
#include "pipeline/plkeys.h"
#include "pixel/pipeline.h"
#include "pixel/plcallbacks.h"
#include "pixel/plinputs.h"
#include "settings/implcfg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace zecam {
namespace {

PLConfigT DefaultBlock(bool tempTint = true) {
    PLConfigT b;
    DefaultPLBlock(PLModelInfo{}, tempTint, 1, 10000, false, &b);
    return b;
}

TEST(PLConfigT, PacksRgbGainsIntoWbA) {
    // Red sits in the low 16 bits and green in the high 16. The negative green shows that
    // unpacking has to sign-extend: -3 is stored as 0xFFFD and must not come back as 65533.
    int32_t packed = PLPackGainRG(200, -3);
    EXPECT_EQ(PLUnpackGainR(packed), 200);
    EXPECT_EQ(PLUnpackGainG(packed), -3);
    PLConfigT block;
    std::memset(&block, 0, sizeof block);
    block.wbA = PLPackGainRG(128, 128);
    // wbA must sit at byte 40 of the block, low byte first, so this fails if a field ahead of it
    // is added or resized.
    uint8_t bytes[4];
    std::memcpy(bytes, reinterpret_cast<const uint8_t*>(&block) + 40, 4);
    EXPECT_EQ(bytes[0], 128);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 128);
    EXPECT_EQ(bytes[3], 0);
}

TEST(DefaultPLBlock, Defaults) {
    PLModelInfo model;
    model.defaultGain = 150;
    model.minGain = 100;
    model.maxGain = 5000;
    PLConfigT b;
    DefaultPLBlock(model, true, 1, 20000, false, &b);
    EXPECT_EQ(b.aeTarget, 120);
    EXPECT_EQ(b.expoGain, 150);
    EXPECT_EQ(b.expoTime, 20000u);
    EXPECT_EQ(b.aeEnable, 1);
    EXPECT_EQ(b.wbA, 6503);
    EXPECT_EQ(b.wbB, 1000);
    EXPECT_EQ(b.saturation, 128);
    EXPECT_EQ(b.gamma, 100);
    EXPECT_EQ(b.aePolicy, 1);
    EXPECT_EQ(b.aeThreshold, 5);
    EXPECT_EQ(b.aeThldTrigger, 5);
    EXPECT_EQ(b.lightFrequency, 2);
    EXPECT_EQ(b.flags, 0x1100u);
    EXPECT_EQ(b.aeRect[0], 4000000);
    EXPECT_EQ(b.abbRect[3], 6000000);
    EXPECT_EQ(b.levelHigh[3], 255);
    EXPECT_DOUBLE_EQ(b.vignetMidPoint, 0.125);
    EXPECT_EQ(b.marker, 0); // PLNew sets the marker afterwards

    // RGB-gain mode, conversion gain 3, low noise on, anti-shutter offered; an empty gain range.
    model.flag = ZECAM_MODEL_CG | ZECAM_MODEL_LOW_NOISE | ZECAM_MODEL_MONO;
    model.cgDefault = 3;
    model.lowNoiseDefault = 1;
    model.antiShutterDefault = 1;
    model.maxGain = model.minGain;
    DefaultPLBlock(model, false, 0, 20000, true, &b);
    // Gain mode packs two neutral gains into wbA and leaves the third in wbB, where temperature
    // mode held 6503 and 1000.
    EXPECT_EQ(b.wbA, 128 | 128 << 16);
    EXPECT_EQ(b.wbB, 128);
    EXPECT_EQ(b.flags, 0x1100u | 0x40 | 0x200 | 0x4000);
    EXPECT_EQ(b.monochrome, 1);
    EXPECT_EQ(b.antiShutter, 1);
    EXPECT_EQ(b.aePolicy, 0);
}

TEST(ClampImportedBlock, ClampsAndCorrections) {
    PLConfigT in = DefaultBlock();
    in.aeTarget = 250;
    in.gamma = 500;
    in.levelLow[2] = 200;
    in.levelHigh[2] = 100;
    in.abbRect[0] = in.abbRect[2] = 5000000;
    in.aeRect[0] = in.aeRect[2] = 5000000;
    in.wbA = 1000;
    in.wbB = 9000;
    in.hue = 500;
    in.vignetAmount = -300;
    in.expoTimeDamp = 5000;
    in.overexposure = 1001;
    in.aePercent = 150;
    in.marker = 7;
    // The last three arguments are monochrome, temperature mode and the upper gamma limit: 500
    // comes down to 180 here and to 400 further on.
    PLConfigT b = ClampImportedBlock(in, false, true, 180);
    EXPECT_EQ(b.aeTarget, 220);
    EXPECT_EQ(b.gamma, 180);
    // A low level above its high one (200 against 100) resets that channel to the full 0..255
    // range, and channel 1 is left alone.
    EXPECT_EQ(b.levelLow[2], 0);
    EXPECT_EQ(b.levelHigh[2], 255);
    EXPECT_EQ(b.levelHigh[1], 255);
    // Left and right are equal, so the window has no width and falls back to the default edges.
    EXPECT_EQ(b.abbRect[0], 4000000);
    EXPECT_EQ(b.abbRect[2], 6000000);
    EXPECT_EQ(b.aeRect[0], 5000000); // the AE window is taken as it is
    // Temperature and tint are held to their limits: 1000 rises to 2000 and 9000 drops to 2500.
    EXPECT_EQ(b.wbA, 2000);
    EXPECT_EQ(b.wbB, 2500);
    EXPECT_EQ(b.hue, 180);
    EXPECT_DOUBLE_EQ(b.vignetAmount, -100.0);
    EXPECT_EQ(b.expoTimeDamp, 1000);
    EXPECT_EQ(b.overexposure, 1000);
    // Out of range means back to 0 here, not held at the nearest limit; 99 passes unchanged below.
    EXPECT_EQ(b.aePercent, 0);
    EXPECT_EQ(b.marker, 7);

    in.aeTarget = 5;
    in.gamma = 10;
    in.aePercent = 99;
    b = ClampImportedBlock(in, false, false, 400);
    EXPECT_EQ(b.aeTarget, 16);
    EXPECT_EQ(b.gamma, 20);
    EXPECT_EQ(b.aePercent, 99);
    EXPECT_EQ(b.wbA, 1000); // RGB-gain mode: copied
    in.gamma = 500;
    EXPECT_EQ(ClampImportedBlock(in, false, false, 400).gamma, 400);

    in.hue = 50;
    in.saturation = 10;
    // Monochrome overrides colour settings even when they are in range: hue 50 and saturation 10
    // become neutral, and the temperature of 1000 gives 6503 rather than the clamped 2000.
    b = ClampImportedBlock(in, true, true, 180);
    EXPECT_EQ(b.hue, 0);
    EXPECT_EQ(b.saturation, 128);
    EXPECT_EQ(b.monochrome, 1);
    EXPECT_EQ(b.wbA, 6503);
}

TEST(PixelToRectUnits, RoundsAndRefusesEmptySizes) {
    // The result is value x 10,000,000 / size, so 768 / 1920 = 0.4 gives 4000000.
    EXPECT_EQ(PixelToRectUnits(768, 1920), 4000000);
    EXPECT_EQ(PixelToRectUnits(432, 1080), 4000000);
    EXPECT_EQ(PixelToRectUnits(1152, 1920), 6000000);
    EXPECT_EQ(PixelToRectUnits(648, 1080), 6000000);
    // Rounded to nearest: 3333333.3 goes down and 6666666.7 goes up.
    EXPECT_EQ(PixelToRectUnits(1, 3), 3333333);
    EXPECT_EQ(PixelToRectUnits(2, 3), 6666667);
    EXPECT_EQ(PixelToRectUnits(100, 0), 0);
    // The quotient, 2 x 10^16, is too large for 32 bits and gives 0, as an empty size does.
    EXPECT_EQ(PixelToRectUnits(2000000000, 1), 0);
}

// Holds a pipeline with the model and configuration it is set up from. Members are destroyed in
// reverse order, so the pipeline goes first and the model last. A test calls Make before touching
// the pipeline, because only then is it configured.
struct PipelineFixture : ::testing::Test {
    Model model;
    std::unique_ptr<Implcfg> cfg;
    std::unique_ptr<PipeLine8> pl = std::make_unique<PipeLine8>();
    void Make(const char* config, uint64_t flag = 0) {
        model.name = "TEST";
        model.flag = flag;
        cfg = std::make_unique<Implcfg>(&model, config);
        testsupport::SetUpPipeline8(*pl, model, cfg.get());
    }
};

TEST_F(PipelineFixture, ImportRebuildsFromTheBlock) {
    Make("fake;wb=rgb");
    PLConfigT in = pl->Param;
    in.expoTime = 5555;
    in.expoGain = 321;
    in.aeThreshold = 9;
    // Gains outside 1..255 are brought into range on import: 300 becomes 255 and -5 becomes 1.
    in.wbA = PLPackGainRG(200, 300);
    in.wbB = -5;
    // A non-zero status, so that the reset to 0 on import can be seen.
    pl->aeStatus = 3;
    ImportPLParam8(pl.get(), &in);
    EXPECT_EQ(pl->curExpoTime, 5555u);
    EXPECT_EQ(pl->curGain, 321);
    EXPECT_EQ(pl->aeStatus, 0);
    EXPECT_EQ(pl->aeThresholdWork, 9);
    EXPECT_EQ(pl->wbGain[0], 200);
    EXPECT_EQ(pl->wbGain[1], 255);
    EXPECT_EQ(pl->wbGain[2], 1);
    EXPECT_EQ(pl->WbLutActive, 1);
    // Import turns block fractions into pixels of the frame: 0.4 x 1920 = 768 and 0.6 x 1080 =
    // 648.
    EXPECT_EQ(pl->aeWindow.left, 768);
    EXPECT_EQ(pl->aeWindow.bottom, 648);
    ImportPLParam8(pl.get(), nullptr); // nothing happens
    EXPECT_EQ(pl->curExpoTime, 5555u);
}

TEST_F(PipelineFixture, ExportRescalesPixelWindowsAndPacksGains) {
    Make("fake;wb=rgb");
    // Marks window 0 as set in pixels, so export computes it from wantWindow instead of keeping
    // the block's fractions.
    pl->windowSet[0] = true;
    pl->wantWindow[0] = RECT{768, 432, 1152, 648};
    pl->wantWindow[1] = RECT{1, 1, 2, 2}; // not set in pixels: the block's value stays
    pl->wbGain[0] = 100;
    pl->wbGain[1] = 150;
    pl->wbGain[2] = 200;
    PLConfigT out;
    ExportPLParam8(pl.get(), &out);
    EXPECT_EQ(out.aeRect[0], 4000000);
    EXPECT_EQ(out.aeRect[1], 4000000);
    EXPECT_EQ(out.aeRect[2], 6000000);
    EXPECT_EQ(out.aeRect[3], 6000000);
    EXPECT_EQ(out.awbRect[0], 4000000);
    EXPECT_EQ(out.wbA, 100 | 150 << 16);
    EXPECT_EQ(out.wbB, 200);
    EXPECT_EQ(out.marker, 255);
    ExportPLParam8(pl.get(), nullptr);
}

TEST_F(PipelineFixture, AutoExposureRange) {
    Make("fake");
    pl->aeMinTime = 1000;
    pl->aeMaxTime = 50000;
    unsigned sentMin = 0, sentMax = 0;
    int calls = 0;
    pl->hardwareCallbacks.fnAETimeRange = [&](unsigned lo, unsigned hi) {
        sentMin = lo, sentMax = hi, ++calls;
        return 0;
    };
    PL_SetAutoExpoRange(pl.get(), 50, 0, 0, 0); // below expoMin: unchanged
    EXPECT_EQ(pl->aeMaxTime, 50000u);
    // The second argument is the longest time and the third the shortest. A maximum that is too
    // long is cut to 1000000 and a minimum of 50 is raised to 100, while the same 50 given as a
    // maximum was ignored.
    PL_SetAutoExpoRange(pl.get(), 2000000, 50, 0, 0);
    EXPECT_EQ(pl->aeMaxTime, 1000000u);
    EXPECT_EQ(pl->aeMinTime, 100u);
    PL_SetAutoExpoRange(pl.get(), 0, 900000, 0, 0);
    EXPECT_EQ(pl->aeMinTime, 900000u); // not compared with the maximum
    EXPECT_EQ(calls, 0);
    // Nothing was sent before both flags were set. The zeros change no limit, yet the current
    // range still goes to the hardware callback.
    pl->hardwareAe = pl->hardwareAeReady = true;
    PL_SetAutoExpoRange(pl.get(), 0, 0, 0, 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sentMin, 900000u);
    EXPECT_EQ(sentMax, 1000000u);
    // The cast gives the null a pipeline type, since a bare nullptr carries none for overload
    // resolution or template deduction.
    PL_SetAutoExpoRange(static_cast<PipeLine8*>(nullptr), 1, 1, 1, 1);
}

TEST(PLCallbacks, CopyAndDestroy) {
    PLSwCallbacks record;
    int hits = 0;
    record.fnFfcDone = [&] { ++hits; };
    record.fnBalanceFailed = [&](unsigned, int32_t) { ++hits; };
    PLSwCallbacks copy;
    CopySwCallbacks(copy, record);
    ASSERT_TRUE(copy.fnFfcDone);
    ASSERT_TRUE(copy.fnBalanceFailed) << "a one-shot's failure would never reach the caller";
    EXPECT_FALSE(copy.fnIspWB);
    // Calls through the copy reach the same counter, since a copied lambda keeps its reference to
    // hits.
    copy.fnFfcDone();
    copy.fnBalanceFailed(0, 0);
    EXPECT_EQ(hits, 2);
    DestroySwCallbacks(copy);
    EXPECT_FALSE(copy.fnFfcDone);
    EXPECT_FALSE(copy.fnBalanceFailed);
    PLHwCallbacks hw, hwCopy;
    hw.fnHz = [](unsigned char) { return 0; };
    CopyHwCallbacks(hwCopy, hw);
    EXPECT_TRUE(hwCopy.fnHz);
    DestroyHwCallbacks(hwCopy);
    EXPECT_FALSE(hwCopy.fnHz);
}

} // namespace
} // namespace zecam
