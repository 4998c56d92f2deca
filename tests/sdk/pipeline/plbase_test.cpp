// The controller: construction from the model, frame sizes, exposure and speed reaching the camera,
// pipeline creation and the start-up sequence, checked against a fake transport.
#include "api/core/dllcfg.h"
#include "fakecam.h"
#include "pipeline/plstart.h"
#include "pixel/demosaic.h"
#include "pixel/histogram.h"
#include "pixel/lumatables.h"
#include "pixel/pixelformat.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zecam::test {
namespace {

TEST(PlBaseConstruction, FormatsDefaultsAndLimits) {
    // With no format bit set the controller must still be constructed, with an empty format list
    // and format 0.
    Model none = MakeModel(0);
    Rig a(none);
    EXPECT_EQ(a.pl->formatCount, 0);
    EXPECT_EQ(a.pl->pixelFormat, 0);

    Model m = MakeModel(0x1000 | 0x2000 | 0x1); // RAW10 and RAW12, default RAW8 unsupported
    // Below the default AE maximum of 350000, so the model's longest exposure becomes the limit
    // both for AE and for the trigger exposure.
    m.maxexpo = 200000;
    Rig b(m);
    EXPECT_EQ(b.pl->formatCount, 2);
    EXPECT_EQ(b.pl->pixelFormat, kPixRaw10);
    EXPECT_EQ(b.pl->aeMaxTime, 200000u);
    EXPECT_EQ(b.pl->triggerExpoTime, 200000u);
    EXPECT_EQ(b.pl->aeMaxGain, 500);
    EXPECT_EQ(b.pl->aeMinGain, 100);

    Model big = MakeModel();
    // Far above the defaults, so fixed caps apply: 5000000 for the trigger exposure and 350000 for
    // AE. The maximum gain of 300 lies below the default 500 and therefore wins.
    big.maxexpo = 60000000;
    big.maxgain = 300;
    Rig c(big);
    EXPECT_EQ(c.pl->triggerExpoTime, 5000000u);
    EXPECT_EQ(c.pl->aeMaxTime, 350000u);
    EXPECT_EQ(c.pl->aeMaxGain, 300);
}

// The model gives its default black level for 8 bits; the constructor scales it to the deepest
// format by 2 to the power of the extra bits. RAW12 has four more, so 5 becomes 5 x 16 = 80.
TEST(PlBaseConstruction, BlackLevelScaledByDeepestFormat) {
    struct Case {
        uint64_t formats;
        uint16_t expect;
    } cases[] = {{0x8000, 256 * 5},   {0x4000, 64 * 5}, {0x2000, 16 * 5},
                 {1ull << 55, 8 * 5}, {0x1000, 4 * 5},  {0x80000000ull, 5}};
    for (const Case& c : cases) {
        // The added bit marks a model with an adjustable black level. Without it the default of 5
        // is ignored, as the last check shows.
        Model m = MakeModel(c.formats | 0x400000);
        m.defblacklevel = 5;
        Rig r(m);
        EXPECT_EQ(r.pl->blackLevel, c.expect) << std::hex << c.formats;
    }
    Model m = MakeModel(0x8000);
    m.defblacklevel = 5;
    EXPECT_EQ(Rig(m).pl->blackLevel, 0) << "no black-level bit";
}

// The white balance mode set in the configuration picks the preset set: RGB gain mode adds
// "@WBRGB" to the table name and to the blob key, and temperature and tint mode uses the bare
// name.
TEST(PlBaseConstruction, PresetTableNameFollowsWhiteBalanceMode) {
    Model m = MakeModel();
    Rig rgb(m, "fake;wb=rgb");
    EXPECT_STREQ(rgb.pl->tableName, "Test-Cam@WBRGB");
    EXPECT_STREQ(rgb.pl->blobKey(), "pgt@WBRGB");
    Rig tt(m, "fake;wb=temptint");
    EXPECT_STREQ(tt.pl->tableName, "Test-Cam");
}

// The frame size is the pixel data in its format plus the trailer. The one-row packed cases show
// rounding: ten RAW10 pixels need 12.5 bytes and four RAW14 pixels need 7, and both come out as
// 16.
TEST(PlBaseFrameBytes, ByFormat) {
    Model m = MakeModel();
    Rig r(m);
    FrontBuffer fb;
    fb.trailerBytes = 52;
    struct Case {
        uint8_t format;
        int w, h;
        unsigned expect;
    } cases[] = {
        {kPixRaw12Pack, 1920, 1080, 3110400 + 52},
        {kPixRaw10Pack, 10, 1, 16 + 52},
        {kPixRaw14Pack, 4, 1, 16 + 52},
        {kPixRaw8, 100, 10, 1000 + 52},
        {kPixRaw12, 100, 10, 2000 + 52},
        {kPixRgb888, 100, 10, 3000 + 52},
        {kPixUyvy, 100, 10, 2000 + 52},
        {kPixYuv411, 100, 10, 1000 + 52},
    };
    // The first case is 1920 x 1080 pixels at 1.5 bytes, 3110400. The unpacked formats are not
    // rounded: 100 x 10 RAW8 pixels stay at 1000 bytes.
    for (const Case& c : cases) {
        fb.pixelFormat = c.format;
        EXPECT_EQ(r.pl->FrameBytes(&fb, c.w, c.h), c.expect) << int(c.format);
    }
    fb.pixelFormat = kPixRaw8;
    fb.roiActive = 1;
    // Left, top, right, bottom: 100 wide and 50 high, which makes 5000 bytes. While the region is
    // active, the width and height passed in do not count.
    fb.roiRect = {10, 20, 110, 70};
    EXPECT_EQ(r.pl->FrameBytes(&fb, 1920, 1080), 5000u + 52);
}

TEST(PlBaseDefects, ClearEmptiesEveryModeOfBothBanks) {
    Model m = MakeModel();
    Rig r(m);
    // One record in each bank, at different modes, so that clearing a single bank or only the
    // current mode would be noticed.
    r.pl->defects[0][31].records.push_back({});
    r.pl->defects[1][5].records.push_back({});
    r.pl->defectLoaded = 1;
    r.pl->DefectClear();
    EXPECT_TRUE(r.pl->defects[0][31].records.empty());
    EXPECT_TRUE(r.pl->defects[1][5].records.empty());
    EXPECT_EQ(r.pl->defectLoaded, 0);
}

// The entries are cut towards zero, not rounded: 0.587 x 255 = 149.7 gives 149, and 1.164 x (0 -
// 16) = -18.6 gives -18. Rounding them instead would shift converted colours by one level.
TEST(LumaTables, Values) {
    EXPECT_EQ(LumaR[255], 76);
    EXPECT_EQ(LumaG[255], 149);
    EXPECT_EQ(LumaB[255], 29);
    EXPECT_EQ(YuvTable(kYuvLuma)[16], 0);
    EXPECT_EQ(YuvTable(kYuvLuma)[0], -18);
    EXPECT_EQ(YuvTable(kYuvLuma)[235], 254);
    EXPECT_EQ(YuvTable(kYuvChroma1596)[128], 0);
    // The chroma tables are centred on 128: 1.596 x (0 - 128) = -204.3 and 1.596 x (255 - 128) =
    // 202.7, cut to -204 and 202.
    EXPECT_EQ(YuvTable(kYuvChroma1596)[0], -204);
    EXPECT_EQ(YuvTable(kYuvChroma1596)[255], 202);
    EXPECT_EQ(YuvTable(kYuvChroma2018)[255], 256);
    // The tables lie one after another with 256 entries each, so this is the last entry of the
    // fifth, the same value as in the check above.
    EXPECT_EQ(YuvTables[256 * 4 + 255], 256);
}

// ---- pipeline creation ---------------------------------------------------------------------------

TEST(PLNew, KindFollowsModelDepthAndFormat) {
    // RAW8 gives the 8-bit pipeline and RAW12 the 16-bit one. The two pointers are checked
    // together because exactly one may be set.
    Model m = MakeModel();
    Rig r(m);
    r.pl->pixelFormat = kPixRaw8;
    r.pl->PLNew(nullptr);
    EXPECT_TRUE(r.pl->pl8 && !r.pl->pl16);
    // The old pipeline is dropped by hand before PLNew makes the next; otherwise the check that no
    // 8-bit one exists would depend on PLNew removing it.
    r.pl->pl8.reset();
    r.pl->pixelFormat = kPixRaw12;
    r.pl->PLNew(nullptr);
    ASSERT_TRUE(r.pl->pl16 && !r.pl->pl8);
    EXPECT_EQ(r.pl->pl16->Bits, 12);

    Model eight = MakeModel();
    // The model's depth outranks the format: at most 8 bits gives the 8-bit pipeline even for
    // RAW12.
    eight.maxbitdepth = 8;
    Rig e(eight);
    e.pl->pixelFormat = kPixRaw12;
    e.pl->PLNew(nullptr);
    EXPECT_TRUE(e.pl->pl8 && !e.pl->pl16);

    Model empty = MakeModel();
    // Without a preview size there is nothing to build a pipeline for. PLNew leaves none, and
    // later setters report ZECAM_E_UNEXPECTED.
    empty.preview = 0;
    Rig z(empty);
    z.pl->PLNew(nullptr);
    EXPECT_EQ(z.pl->Pipeline(), nullptr);
    EXPECT_EQ(z.pl->SetExpoTime(1000), ZECAM_E_UNEXPECTED);
}

// The pipeline object reads no INI globals and no settings object: PLNew copies the INI switches and the
// settings' white-balance form and AE default into it, and points its key writer at the settings.
TEST(PLNew, HandsIniSwitchesAndSettingsInAsValues) {
    // The INI switches are global to the process. They are put back right after PLNew and before
    // the first ASSERT, because a failing ASSERT leaves the test and would pass the changed values
    // on to later tests.
    const DllCfg saved = g_dllcfg;
    g_dllcfg.PipelineMatrix = false;
    g_dllcfg.PipelineWB = false;
    g_dllcfg.EnableDefect = 1;
    g_dllcfg.MaxGamma = 300;
    Model m = MakeModel();
    Rig r(m, "fake;wb=temptint;ae=false");
    r.pl->pixelFormat = kPixRaw8;
    r.pl->PLNew(nullptr);
    g_dllcfg = saved;
    ASSERT_TRUE(r.pl->pl8);
    PipeLine8& pl = *r.pl->pl8;
    // The globals are already restored, so these values can only come from the pipeline's own
    // copies.
    EXPECT_FALSE(pl.Road.PipelineMatrix);
    EXPECT_FALSE(pl.Road.PipelineWB);
    EXPECT_EQ(pl.Road.EnableDefect, 1);
    EXPECT_EQ(pl.Road.MaxGamma, 300);
    EXPECT_EQ(pl.TempTint, 1);
    EXPECT_EQ(pl.AeDefault, 0);
    ASSERT_TRUE(pl.SaveKey);
    // The writer must end in this rig's settings, where the key is read back with its sign.
    pl.SaveKey("Hue", -7);
    int32_t hue = 0;
    EXPECT_TRUE(r.cfg->getInt("Hue", &hue));
    EXPECT_EQ(hue, -7);

    // A loaded block is clamped by the gamma limit in force when the pipeline was made.
    PLConfigT block = pl.Param;
    // Above the limit of 300 set just below, so the clamp shows. The block is a copy taken before
    // the pipeline that held it is destroyed.
    block.gamma = 350;
    r.pl->pl8.reset();
    g_dllcfg.MaxGamma = 300;
    r.pl->PLNew(&block);
    g_dllcfg = saved;
    ASSERT_TRUE(r.pl->pl8);
    EXPECT_EQ(r.pl->pl8->Param.gamma, 300);

    // A second rig without settings, made after the globals were restored, shows the values a
    // pipeline gets by default.
    Rig plain(m, "");
    plain.pl->pixelFormat = kPixRaw8;
    plain.pl->PLNew(nullptr);
    ASSERT_TRUE(plain.pl->pl8);
    EXPECT_TRUE(plain.pl->pl8->Road.PipelineMatrix);
    EXPECT_EQ(plain.pl->pl8->Road.MaxGamma, 180);
    EXPECT_EQ(plain.pl->pl8->AeDefault, 1);
}

TEST(PLNew, WindowsMatrixAndCallbacks) {
    Model m = MakeModel();
    Rig r(m);
    // The row sums are 1.5, 1.005 and 0: the first row is divided, giving 0.5 / 1.5 = 1/3, and the
    // other two are taken as they are.
    const double src[9] = {0.5, 0.5, 0.5, 0.5, 0.5, 0.005, 1.5, -1.5, 0.0};
    std::copy(src, src + 9, r.pl->colorMatrix);
    r.pl->PLNew(nullptr);
    PipeLineBase* pl = r.pl->Pipeline();
    ASSERT_NE(pl, nullptr);
    // The default AE window covers the middle fifth of each side: 40 to 60 per cent of 1920 is 768
    // to 1152, and of 1080 it is 432 to 648.
    EXPECT_EQ(pl->aeWindow.left, 768);
    EXPECT_EQ(pl->aeWindow.top, 432);
    EXPECT_EQ(pl->aeWindow.right, 1152);
    EXPECT_EQ(pl->aeWindow.bottom, 648);
    EXPECT_NEAR(pl->ColorMatrix[0], 1.0 / 3, 1e-12);
    EXPECT_DOUBLE_EQ(pl->ColorMatrix[3], 0.5) << "sum 1.005 stays";
    EXPECT_DOUBLE_EQ(pl->ColorMatrix[6], 1.5) << "a zero sum is not divided by";
    for (double v : pl->ColorMatrix) EXPECT_TRUE(std::isfinite(v));
    EXPECT_TRUE(pl->MatrixActive);
    EXPECT_FALSE(pl->hardwareCallbacks.fnAEMode) << "no hardware AE";

    r.pl->pl8.reset();
    // Clearing just the first entry is enough for the next pipeline to pass over the stored
    // matrix. Its second entry would otherwise read 1/3 and not 0.
    r.pl->colorMatrix[0] = 0;
    r.pl->PLNew(nullptr);
    EXPECT_DOUBLE_EQ(r.pl->Pipeline()->ColorMatrix[1], 0.0);
    EXPECT_FALSE(r.pl->Pipeline()->MatrixActive);
}

// A new pipeline takes over the controller's histogram callbacks, and the "FrameRateHistogramV2"
// setting (or god mode, at 6 per second) gives it a gate that paces the second form; installing a
// callback with a context starts the gate afresh.
TEST(PLNew, HistogramCallbacksAndTheirGate) {
    struct Case {
        const char* what;
        uint32_t option;
        const char* cfg;
        uint32_t rate; // 0: no gate
    } cases[] = {{"off", 0, "", 0}, {"the setting's rate", 2, "", 2}, {"god mode", 0, "fake;god=1", 6}};
    const DllCfg saved = g_dllcfg;
    Model m = MakeModel();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Read when the pipeline is made, so it is set before PLNew and put back directly
        // afterwards, ahead of the ASSERT.
        g_dllcfg.FrameRateHistogramV2 = k.option;
        Rig r(m, k.cfg);
        int token = 0;
        r.pl->histogramV2.fn = [](const unsigned*, unsigned, void*) {};
        // The address of a local serves as a context that can be recognised; it is compared and
        // never read through.
        r.pl->histogramV2.ctx = &token;
        r.pl->histogram.ctx = &token;
        r.pl->histogram.mode = 3;
        r.pl->PLNew(nullptr);
        g_dllcfg = saved;
        PipeLineBase* pl = r.pl->Pipeline();
        ASSERT_NE(pl, nullptr);
        EXPECT_EQ(pl->HistContextV2, &token);
        EXPECT_EQ(pl->histogramContext, &token);
        EXPECT_EQ(pl->histogramRequest.load(), 3u);
        if (!k.rate) {
            EXPECT_FALSE(pl->HistGate);
            // Asking the gate is not a plain query: an admitted call counts against the rate.
            // Without a gate there is no count, and each call passes.
            for (int i = 0; i < 5; ++i) EXPECT_TRUE(HistGateAdmits(*pl));
            continue;
        }
        ASSERT_TRUE(pl->HistGate);
        EXPECT_EQ(pl->HistGate->m_rateLimit, k.rate);
        // A burst: the gate lets a few through, then holds the rest back.
        int admitted = 0;
        // The loop takes far less than a second, so the rate of 2 or 6 per second is used up long
        // before the fiftieth call, and the gate is still closed for the check after it.
        for (int i = 0; i < 50; ++i) admitted += HistGateAdmits(*pl);
        EXPECT_LT(admitted, 50);
        EXPECT_FALSE(HistGateAdmits(*pl));
        // The same function is installed without a context and then with one, so only the context
        // can account for the different outcome.
        SetHistogramCb8(r.pl->pl8.get(), r.pl->histogramV2.fn, nullptr);
        EXPECT_FALSE(HistGateAdmits(*pl)) << "no context: the gate keeps its record";
        SetHistogramCb8(r.pl->pl8.get(), r.pl->histogramV2.fn, &token);
        EXPECT_TRUE(HistGateAdmits(*pl)) << "a context starts the gate afresh";
    }
}

TEST(PLNew, OneShotReceiversFireOnceEventsRepeat) {
    Model m = MakeModel();
    Rig r(m);
    r.pl->PLNew(nullptr);
    PLSwCallbacks& cb = r.pl->Pipeline()->softwareCallbacks;
    // No sink installed yet: a white-balance result must not call an empty sink.
    cb.fnTempTint(5000, 1000);
    std::vector<unsigned> events;
    r.pl->sinkEvent = [&](unsigned code, int, const unsigned char*) { events.push_back(code); };
    // Static because a lambda that captures nothing, as a plain function pointer requires, cannot
    // reach an ordinary local. It is set to 0 by hand since it would keep its count if the test
    // ran twice in one process.
    static int received;
    received = 0;
    r.pl->awbOnce.fn = [](int, int, void*) { ++received; };
    // The first result uses up the receiver and the second finds none, but each one still raises
    // event 2. The gain result raises event 6 and does not reach the receiver either.
    cb.fnTempTint(5000, 1000);
    cb.fnTempTint(5000, 1000);
    const int gains[3] = {1, 2, 3};
    cb.fnWbGain(gains);
    EXPECT_EQ(received, 1);
    EXPECT_EQ(events, (std::vector<unsigned>{2, 2, 6}));
}

TEST(PLNew, HardwareAeCallbacksAndPeakMapping) {
    Model m = MakeModel();
    Rig r(m);
    // Must be set before PLNew, which fills in the hardware callbacks according to the camera's
    // features.
    r.cam->features = kFeatHardwareAe;
    r.pl->PLNew(nullptr);
    PLHwCallbacks& hw = r.pl->Pipeline()->hardwareCallbacks;
    ASSERT_TRUE(hw.fnAEPeak);
    // Peak values outside the percentage range, here 0 and 150, reach the camera as 100; 40 goes
    // through unchanged.
    hw.fnAEPeak(0);
    hw.fnAEPeak(150);
    hw.fnAEPeak(40);
    EXPECT_EQ(r.cam->calls,
              (std::vector<std::string>{"bSetAEPeak(100)", "bSetAEPeak(100)", "bSetAEPeak(40)"}));
}

// ---- exposure and speed --------------------------------------------------------------------------

struct ExpoRig : Rig {
    // A rig ready for exposure tests: a pipeline exists and the camera counts as streaming. The
    // call list is cleared last, so each test sees only the calls it causes.
    explicit ExpoRig(const Model& m) : Rig(m) {
        pl->PLNew(nullptr);
        pl->Pipeline()->Param.lightFrequency = 2; // no anti-flicker rounding
        pl->streaming = true;
        cam->clear();
    }
};

TEST(Exposure, RangeSameValueAndRemembered) {
    Model m = MakeModel();
    ExpoRig r(m);
    int notified = 0;
    r.pl->sinkExpo = [&] { ++notified; };
    // Refused before anything is sent: the value is one above the model's longest exposure.
    EXPECT_EQ(r.pl->SetExpoTime(m.maxexpo + 1), ZECAM_E_INVALIDARG);
    EXPECT_TRUE(r.cam->calls.empty());
    EXPECT_EQ(r.pl->SetExpoTime(5000), 0);
    // The repeated value also returns 0, but it is neither sent nor announced, so one call and one
    // notification remain.
    EXPECT_EQ(r.pl->SetExpoTime(5000), 0);
    ASSERT_EQ(r.cam->calls, (std::vector<std::string>{"bSetExpoTime(5000)"}));
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(r.pl->videoExpoTime, 5000u);
    EXPECT_EQ(r.pl->SetExpoGain(99), ZECAM_E_INVALIDARG);
    EXPECT_EQ(r.pl->SetExpoGain(200), 0);
    EXPECT_EQ(r.cam->calls.back(), "bSetExpoGain(200)");

    // Not streaming: nothing sent, values remembered; the forced push sends them.
    r.pl->streaming = false;
    r.cam->clear();
    EXPECT_EQ(r.pl->SetExpoTime(7000), 0);
    EXPECT_TRUE(r.cam->calls.empty());
    r.pl->streaming = true;
    // A forced push sends both values even if they are unchanged: the gain of 200 had already
    // reached the camera and is sent again.
    EXPECT_EQ(r.pl->CallExpoBoth(), 0);
    EXPECT_EQ(r.cam->calls, (std::vector<std::string>{"bSetExpoTime(7000)", "bSetExpoGain(200)"}));
}

// A value may be noted as sent only after the camera has taken it. If it were noted before the
// failure, the second call would count as a repeat and the camera would keep its old exposure.
TEST(Exposure, FailedPushIsRetriedNotReportedDone) {
    Model m = MakeModel();
    ExpoRig r(m);
    int notified = 0;
    r.pl->sinkExpo = [&] { ++notified; };
    r.cam->fail["bSetExpoTime"] = ZECAM_E_GEN_FAILURE;
    EXPECT_EQ(r.pl->SetExpoTime(5000), ZECAM_E_GEN_FAILURE);
    EXPECT_EQ(notified, 0);
    r.cam->fail.clear();
    EXPECT_EQ(r.pl->SetExpoTime(5000), 0);
    EXPECT_EQ(r.cam->calls.size(), 2u) << "the same value is sent again after the failure";
    EXPECT_EQ(notified, 1);
}

TEST(Exposure, SequencerMirrorsAndGainRangeEmpty) {
    Model m = MakeModel();
    // Minimum and maximum gain are equal, so the push leaves the gain out. With a sequencer the
    // exposure time is also written to its entry 0.
    m.maxgain = m.mingain = 100;
    ExpoRig r(m);
    r.cam->features = kFeatSequencer;
    EXPECT_EQ(r.pl->CallExpoBoth(), 0);
    EXPECT_EQ(r.cam->calls,
              (std::vector<std::string>{"bSetExpoTime(10000)", "bSetSequencerExpoTime(0,10000)"}));
}

// The percentage is limited to 1..100 when stored, but a repeat is judged on the number as given:
// 100 over a stored 100 returns 1, while 256 returns 0 although 100 is stored again.
TEST(Speed, BandwidthArithmetic) {
    Model m = MakeModel(0x80000000ull | 0x1 | ZECAM_MODEL_PRECISE_FRAMERATE);
    Rig r(m);
    r.cam->maxPrecise = 300;
    r.pl->PLNew(nullptr);
    struct Case {
        unsigned percent;
        HRESULT rc;
        // The 256 case also guards against cutting the argument to a byte first: that would make
        // it 0 and store 1.
        uint8_t stored;
    } cases[] = {{0, 0, 1},     {250, 0, 100}, {100, 1, 100}, {256, 0, 100},
                 {100, 1, 100}, {300, 0, 100}, {37, 0, 37}};
    r.pl->bandwidth = 50;
    for (const Case& c : cases) {
        EXPECT_EQ(r.pl->SetBandwidthLoose(c.percent), c.rc) << c.percent;
        EXPECT_EQ(r.pl->bandwidth, c.stored) << c.percent;
    }
    // Set back to 50 so that the speed level below is a real change.
    r.pl->bandwidth = 50;
    r.cam->clear();
    EXPECT_EQ(r.pl->tSetSpeed(3, false), 0);
    EXPECT_EQ(r.cam->calls.front(), "bSetBandwidth(100,1)") << "(3 x 100 + 100) / 4";
    EXPECT_EQ(r.pl->precise, 300u);
    // The same level again changes nothing and says so by returning 1.
    EXPECT_EQ(r.pl->tSetSpeed(3, false), 1);
}

TEST(Speed, PreciseClampedAndZeroIgnored) {
    Model m = MakeModel(0x80000000ull | 0x1 | ZECAM_MODEL_PRECISE_FRAMERATE);
    Rig r(m);
    r.cam->maxPrecise = 250;
    r.cam->minPrecise = 10;
    // Zero leaves the rate alone instead of being raised to the minimum; other values are held
    // within the camera's 10..250.
    r.pl->SetPrecise(0);
    EXPECT_EQ(r.pl->precise, 0u);
    r.pl->SetPrecise(999);
    EXPECT_EQ(r.pl->precise, 250u);
    r.pl->SetPrecise(3);
    EXPECT_EQ(r.pl->precise, 10u);
}

// When the camera runs AE, the policy decides which part the controller still sends: 0 the gain, 2
// the time, 1 and 3 nothing.
TEST(Exposure, ExpoBothPolicyOnHardwareAe) {
    Model m = MakeModel();
    struct Case {
        uint8_t policy;
        std::vector<std::string> calls;
    } cases[] = {
        {0, {"bSetExpoGain(300)"}},
        {1, {}},
        {2, {"bSetExpoTime(20000)"}},
        {3, {}},
    };
    for (const Case& c : cases) {
        ExpoRig r(m);
        r.cam->features = kFeatHardwareAe;
        int notified = 0;
        r.pl->sinkExpo = [&] { ++notified; };
        PipeLineBase* pl = r.pl->Pipeline();
        pl->Param.aeEnable = 1;
        pl->Param.aePolicy = c.policy;
        pl->Param.expoTime = 20000;
        r.pl->fnExpoBoth(300, true);
        EXPECT_EQ(r.cam->calls, c.calls) << int(c.policy);
        // The pair is recorded and announced even under the policies that send nothing. The second
        // identical call is measured against this record and stays silent.
        EXPECT_EQ(r.pl->lastExpoTime.load(), 20000u);
        EXPECT_EQ(r.pl->lastGain.load(), 300);
        EXPECT_EQ(notified, 1);
        r.pl->fnExpoBoth(300, true);
        EXPECT_EQ(notified, 1) << "unchanged pair";
    }
    // A camera that takes time and gain together gets them in one call instead of two.
    ExpoRig both(m);
    both.cam->features = kFeatTimeGainTogether;
    both.pl->Pipeline()->Param.expoTime = 20000;
    both.pl->fnExpoBoth(300, false);
    EXPECT_EQ(both.cam->calls, (std::vector<std::string>{"bSetExpoBoth(20000,300)"}));
}

TEST(Exposure, AutoExpoEnableOnHardwareAeResendsBoth) {
    Model m = MakeModel();
    ExpoRig r(m);
    r.cam->features = kFeatHardwareAe;
    // The record already matches the pipeline's values, so an ordinary push would be skipped as
    // unchanged. Switching AE off must send both anyway, because the camera may have moved them
    // itself.
    r.pl->lastExpoTime = 10000;
    r.pl->lastGain = 100;
    EXPECT_EQ(r.pl->SetAutoExpoEnable(0), 0);
    EXPECT_EQ(r.cam->calls, (std::vector<std::string>{"bSetExpoTime(10000)", "bSetExpoGain(100)"}));
}

// ---- start-up ------------------------------------------------------------------------------------

TEST(StartUp, PlainUsbColourSequence) {
    Model m = MakeModel(0x80000000ull | 0x2000 | 0x1 | ZECAM_MODEL_BLACKLEVEL | ZECAM_MODEL_COOLER |
                        ZECAM_MODEL_TEC | ZECAM_MODEL_FAN);
    m.maxfanspeed = 3;
    m.deffanspeed = 2;
    m.defblacklevel = 4;
    Rig r(m);
    r.cam->features = kFeatReadoutMode | kFeatDenoise | kFeatTaillight;
    // Start-up has two steps: the first makes the pipeline and sets the streaming state, the
    // second sends the settings. Parameters are changed between them because the pipeline does not
    // exist earlier and the second step already uses them.
    InitPipeLineStep1(*r.pl);
    ASSERT_NE(r.pl->Pipeline(), nullptr);
    r.pl->Pipeline()->Param.lightFrequency = 2;
    EXPECT_TRUE(r.pl->streaming);
    InitPipeLineStep2(*r.pl);
    const std::vector<std::string> expect = {
        // The AE enable pushes the exposure unforced, the closing CallExpoBoth forced.
        "bSetReadoutMode(0)", "bSetDenoise(0)",    "bSetExpoTime(10000)", "bSetExpoTime(10000)",
        "bSetExpoGain(100)",  "bSetBlackLevel(4)", "bSetTECTarget(0)",    "bSetFan(2)",
        "bSetTEC(0)",         "bSetTaillight(1)",
    };
    // The complete list is compared, so a new call, a missing one or a changed order fails the
    // test.
    EXPECT_EQ(r.cam->calls, expect);
}

// A camera that applies the level range itself gets the saved one at start, and the pipeline shows it.
TEST(StartUp, SavedLevelRangeReachesACameraThatAppliesIt) {
    // The levels saved with mode 0 are stored and written; mode 2 hands the range to the camera.
    struct Saved {
        int mode;
        const char* written;
        int low0, high3;
    } cases[] = {{0, "bWriteLevelRange(0,10,200)", 10, 200}, {2, "bWriteLevelRange(2,-1,-1)", 0, 255}};
    for (const Saved& c : cases) {
        SCOPED_TRACE(c.mode);
        Model m = MakeModel(0x80000000ull | 0x1 | kModelHwLevelRange);
        Rig r(m);
        r.cfg->putInt("LevelRange", c.mode);
        // One byte per channel, as SetLevelRangeV2 saves them: four times 10 here and four times
        // 200 in the next key.
        r.cfg->putUInt("LevelRangeLow", 0x0A0A0A0Au);
        r.cfg->putUInt("LevelRangeHigh", 0xC8C8C8C8u);
        InitPipeLineStep1(*r.pl);
        ASSERT_NE(r.pl->Pipeline(), nullptr);
        r.pl->streaming = true;
        InitPipeLineStep2(*r.pl);
        // In mode 2 the saved 10 and 200 are not used: the call carries -1 for both, and the
        // pipeline shows the open range 0..255.
        EXPECT_TRUE(r.cam->called(c.written));
        EXPECT_EQ(r.pl->Pipeline()->Param.levelLow[0], c.low0);
        EXPECT_EQ(r.pl->Pipeline()->Param.levelHigh[3], c.high3);
        EXPECT_EQ(r.pl->levelRangeMode, c.mode);
    }
}

TEST(StartUp, BandwidthModelAndIspNeutral) {
    Model m = MakeModel(0x80000000ull | 0x1 | ZECAM_MODEL_PRECISE_FRAMERATE | kModelIsp);
    m.maxspeed = 3;
    m.defspeed = 0;
    m.maxbitdepth = 8;
    Rig r(m, "fake");
    r.cfg->IspEnable = -1;
    r.cam->maxPrecise = 200;
    r.pl->bandwidthMode = false; // a speed level was set last
    InitPipeLineStep1(*r.pl);
    r.pl->Pipeline()->Param.lightFrequency = 2;
    r.cam->clear();
    InitPipeLineStep2(*r.pl);
    // The speed level is turned into a percentage with the formula checked above: (0 x 100 + 100)
    // / 4 = 25.
    EXPECT_EQ(r.pl->bandwidth, 25) << "speed 0 of 3";
    ASSERT_GE(r.cam->calls.size(), 5u);
    EXPECT_EQ(r.cam->calls[0], "bSetBandwidth(25,0)");
    EXPECT_EQ(r.cam->calls[1], "bSetExpoTime(10000)") << "SetPrecise pushes the exposure";
    EXPECT_TRUE(r.cam->called("bIspSetWB(256,256,256)"));
    EXPECT_TRUE(r.cam->called("bIspSetBB(0,0,0)"));
    EXPECT_TRUE(r.cam->called("bIspSetMatrix(1,1,1)"));
    EXPECT_TRUE(r.cam->called("bIspSetGamma(8)"));
    ASSERT_EQ(r.cam->gamma.size(), 256u);
    // With the ISP switched off the camera still gets neutral settings, among them a gamma table
    // that maps each value to itself.
    for (unsigned i = 0; i < 256; ++i) ASSERT_EQ(r.cam->gamma[i], i) << "the identity table, entry " << i;
    // The pipeline's 8-bit table (one byte per entry) reaches the camera entry for entry.
    r.cfg->IspEnable = 1;
    r.pl->ispEnabled = true;
    uint8_t table[256];
    // A falling table, so that its entries cannot be confused with the identity table sent before.
    for (unsigned i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255 - i);
    r.pl->Pipeline()->softwareCallbacks.fnIspGamma(table);
    ASSERT_EQ(r.cam->gamma.size(), 256u);
    for (unsigned i = 0; i < 256; ++i) ASSERT_EQ(r.cam->gamma[i], 255 - i) << "entry " << i;
    EXPECT_EQ(r.pl->Pipeline()->Bands.workerCount(), 0u) << "ISP models run no band workers";

    r.pl->bandwidthMode = true;
    // In bandwidth mode the stored percentage is sent instead of the one from the speed level.
    // Values outside the range are limited on the way: 0 is sent as 1 and 150 as 100.
    for (auto [stored, sent] : {std::pair{0, 1}, {150, 100}}) {
        r.pl->bandwidth = static_cast<uint8_t>(stored);
        r.cam->clear();
        InitPipeLineStep2(*r.pl);
        EXPECT_EQ(r.cam->calls[0], "bSetBandwidth(" + std::to_string(sent) + ",0)");
    }
}

// A streaming camera with the options the plain sequence above lacks: HDR, global reset, AE percentage,
// test pattern, heater, light source and conversion gain, and saved AE limits.
TEST(StartUp, OptionsSequence) {
    Model m = MakeModel(0x80000000ull | 0x2000 | 0x1 | ZECAM_MODEL_HEATER | ZECAM_MODEL_LIGHT_SOURCE |
                        ZECAM_MODEL_CG);
    m.maxheater = 3;
    m.maxlightsource = 50;
    Rig r(m);
    r.cam->features = kFeatHdrKB | kFeatGlobalReset | kFeatAePercent;
    // Stored before start-up, so that the limits found in the pipeline at the end can only come
    // from the settings.
    r.cfg->putUInt("AeMaxTime", 200000);
    r.cfg->putUInt("AeMaxGain", 800);
    InitPipeLineStep1(*r.pl);
    ASSERT_NE(r.pl->Pipeline(), nullptr);
    PipeLineBase* pl = r.pl->Pipeline();
    pl->Param.lightFrequency = 2;
    pl->Param.aePercent = 90;
    // This flag is what the last expected call, bSetCG(2), is made from.
    pl->Param.flags |= kPLFlagCgBit1;
    r.pl->hdrK = 300;
    r.pl->hdrB = 20;
    r.pl->hdrThreshold = 1000;
    r.pl->globalReset = 1;
    r.pl->testPattern = 5;
    r.pl->heat = 2;
    r.pl->lightSource = 60; // above the model's maximum: not sent
    // Drops the calls of the first step, so the list below belongs to the second step alone.
    r.cam->clear();
    InitPipeLineStep2(*r.pl);
    const std::vector<std::string> expect = {
        "bSetExpoTime(10000)",    "bSetAePercent(90)",  "bSetTestPattern(5)",  "bSetHdrKB(300,20)",
        "bSetHdrThreshold(1000)", "bSetGlobalReset(1)", "bSetExpoTime(10000)", "bSetExpoGain(100)",
        "bSetBlackLevel(0)",      "bSetHeat(2)",        "bSetCG(2)",
    };
    EXPECT_EQ(r.cam->calls, expect);
    EXPECT_EQ(pl->aeMaxTime, 200000u);
    EXPECT_EQ(pl->aeMaxGain, 800);
}

TEST(StartUp, HardwareAeInitOrder) {
    Model m = MakeModel();
    Rig r(m);
    r.cam->features = kFeatHardwareAe;
    InitPipeLineStep1(*r.pl);
    PipeLineBase* pl = r.pl->Pipeline();
    // AE is off, yet the whole hardware AE set-up must be sent, ending with the mode.
    pl->Param.aeEnable = 0;
    r.cam->clear();
    InitPipeLineStep2(*r.pl);
    std::vector<std::string> ae;
    // Keeps the AE and light frequency calls and cuts each at the bracket, since the test is about
    // their order and not their arguments.
    for (const auto& c : r.cam->calls)
        if (c.rfind("bSetAE", 0) == 0 || c.rfind("bSetHz", 0) == 0) ae.push_back(c.substr(0, c.find('(')));
    const std::vector<std::string> tail = {"bSetHz",           "bSetAEOverThreshold", "bSetAETimeRange",
                                           "bSetAEGainRange",  "bSetAETarget",        "bSetAEPolicy",
                                           "bSetAEOverPolicy", "bSetAEThreshold",     "bSetAEDamp",
                                           "bSetAEPeak",       "bSetAEMode"};
    // Must stay an ASSERT: with fewer calls, the iterator computed in the next statement would
    // point before the start of the list. Only the tail is compared, because AE calls may come
    // before the set-up.
    ASSERT_GE(ae.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(ae.end() - tail.size(), ae.end()), tail);
    EXPECT_TRUE(pl->hardwareAeReady);
}

TEST(StartUp, PLInitKeepsAMatchingPipelineAndRescalesBlackBalance) {
    Model m = MakeModel();
    Rig r(m);
    r.pl->pixelFormat = kPixRaw12;
    // PLInit returns true when it made a pipeline and false when the present one already fits and
    // is kept.
    EXPECT_TRUE(PLInit(*r.pl, kPixRaw12));
    PipeLineBase* first = r.pl->Pipeline();
    EXPECT_FALSE(PLInit(*r.pl, kPixRaw12));
    EXPECT_EQ(r.pl->Pipeline(), first);

    // Black balance is held in units of the pipeline's depth. From 12 to 8 bits it is divided by
    // 16, so 160, 320, 48 become 10, 20, 3; going back multiplies by 16 again.
    const uint16_t bb[3] = {160, 320, 48};
    std::copy(bb, bb + 3, r.pl->pl16->Param.blackBalance);
    EXPECT_TRUE(PLInit(*r.pl, kPixRaw8));
    ASSERT_TRUE(r.pl->pl8);
    EXPECT_EQ(r.pl->pl8->Param.blackBalance[0], 10);
    EXPECT_EQ(r.pl->pl8->Param.blackBalance[1], 20);
    EXPECT_EQ(r.pl->pl8->Param.blackBalance[2], 3);
    EXPECT_TRUE(PLInit(*r.pl, kPixRaw12));
    EXPECT_EQ(r.pl->pl16->Param.blackBalance[0], 160);

    // A size change at the same 16-bit depth keeps the black balance.
    r.pl->resolutionIndex = 1;
    EXPECT_TRUE(PLInit(*r.pl, kPixRaw12));
    EXPECT_EQ(r.pl->pl16->Param.blackBalance[1], 320);
    EXPECT_EQ(r.pl->pl16->Width, 1280);
}

TEST(StartUp, PutPixelFormatSendsNothingForUnsupportedOrCurrent) {
    Model m = MakeModel();
    Rig r(m);
    r.pl->PLNew(nullptr);
    r.cam->clear();
    // The model lacks RAW16, and the next call asks for the format already in use; both are
    // dropped without a word to the camera.
    PutPixelFormat(*r.pl, kPixRaw16, true);
    PutPixelFormat(*r.pl, r.pl->pixelFormat, true);
    EXPECT_TRUE(r.cam->calls.empty());
    // Not started: the choice is recorded and saved, and the camera is left alone until later.
    PutPixelFormat(*r.pl, kPixRaw12, false);
    EXPECT_EQ(r.pl->pixelFormat, kPixRaw12);
    EXPECT_TRUE(r.cam->calls.empty()) << "not started, no bits 51-52";
    EXPECT_EQ(r.cfg->getUIntDef("PixelFormat", 99), kPixRaw12) << "saved under the format-wide key";
    PutPixelFormat(*r.pl, kPixRaw8, true);
    // Started: the camera is told at once, with 0 for the 8-bit format.
    EXPECT_TRUE(r.cam->called("bSetBitDepth(0)"));
    ASSERT_TRUE(r.pl->pl8) << "started: the pipeline is rebuilt for the new format";
}

TEST(PlBaseDemosaic, SettingsForVideoStillOrBoth) {
    Model m = MakeModel();
    Rig r(m);
    using F = PlBase::DemosaicFrames;
    int got = -1;
    EXPECT_EQ(r.pl->SetDemosaic(F::Both, kDemosaicAHD), ZECAM_E_UNEXPECTED) << "no pipeline yet";
    EXPECT_EQ(r.pl->GetDemosaic(F::Video, &got), ZECAM_E_UNEXPECTED);
    r.pl->pixelFormat = kPixRaw12;
    r.pl->PLNew(nullptr);
    ASSERT_TRUE(r.pl->pl16);
    const PLParamT& p = r.pl->pl16->Param;
    EXPECT_EQ(r.pl->SetDemosaic(F::Both, 5), ZECAM_E_INVALIDARG);
    EXPECT_EQ(r.pl->SetDemosaic(F::Video, kDemosaicVNG), 0);
    // Video already holds this method, so nothing changes. The still setting is separate and keeps
    // its default, as the following checks show.
    EXPECT_EQ(r.pl->SetDemosaic(F::Video, kDemosaicVNG), ZECAM_S_FALSE);
    EXPECT_EQ(p.videoDemosaic, kDemosaicVNG);
    EXPECT_EQ(p.stillDemosaic, kDemosaicBilinear);
    EXPECT_EQ(r.pl->SetDemosaic(F::Still, kDemosaicPPG), 0);
    EXPECT_EQ(r.pl->GetDemosaic(F::Still, &got), 0);
    EXPECT_EQ(got, kDemosaicPPG);
    // Both: unchanged only when both already hold the value.
    EXPECT_EQ(r.pl->SetDemosaic(F::Both, kDemosaicVNG), 0);
    EXPECT_EQ(p.stillDemosaic, kDemosaicVNG);
    EXPECT_EQ(r.pl->SetDemosaic(F::Both, kDemosaicVNG), ZECAM_S_FALSE);
    EXPECT_EQ(r.pl->GetDemosaic(F::Both, &got), 0);
    EXPECT_EQ(got, kDemosaicVNG);
    EXPECT_EQ(r.pl->GetDemosaic(F::Video, nullptr), ZECAM_E_POINTER);
}

} // namespace
} // namespace zecam::test
