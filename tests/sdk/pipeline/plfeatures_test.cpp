// The controller's camera feature setters and mode-keyed saved keys against the fake transport: what
// is stored, what is saved and what reaches the camera.
#include "fakecam.h"

#include "models/table/modelflags.h"
#include "pixel/pipeline.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace zecam::test {
namespace {

// Smallest flag word the rows here start from; a row that needs an option ORs its flag on top, so
// the same setter can be run with and without it, as the conversion gain rows do.
constexpr uint64_t kPlainModel = 0x80000000ull | 0x2000ull | 0x1ull;

// Gives "" when there is no tree as well as when the key is missing, so an expected "" reads as
// "nothing was saved". The '\0' separator makes the whole text one key name: a dot in it would not
// be taken as a step into a subtree.
std::string Key(const Rig& r, const char* key) {
    if (!r.cfg->tree) return "";
    return r.cfg->tree->get<std::string>(Implcfg::Tree::path_type(key, '\0'), "");
}

// One row runs one setter on its own rig. The calls list is compared as a whole, so an empty list
// demands that the camera hears nothing. When key is set and keyValue is "", the key must be
// absent after the call.
struct SetterCase {
    const char* what;
    uint64_t modelFlags;
    bool streaming;
    std::function<void(Rig&)> before; // state the case starts from
    std::function<HRESULT(PlBase&)> call;
    HRESULT result;
    std::vector<std::string> calls; // the camera calls, in order
    const char* key;                // a key that must then hold keyValue ("" = none checked)
    const char* keyValue;
};

// The rows separate three outcomes: S_OK when the camera took the value, S_FALSE when there was
// nothing to send (camera stopped, or the value unchanged), and an error when the model or
// argument rules the setting out. A stopped camera still saves, as "denoise stopped" shows with
// its key at 40, while an unchanged value is neither sent nor saved.
TEST(FeatureSetters, StoreSaveAndReachTheCamera) {
    const auto none = [](Rig&) {};
    const SetterCase cases[] = {
        {"denoise streaming",
         kPlainModel,
         true,
         none,
         [](PlBase& b) { return b.SetDenoise(30); },
         ZECAM_S_OK,
         {"bSetDenoise(30)"},
         "Denoise",
         "30"},
        {"denoise stopped",
         kPlainModel,
         false,
         none,
         [](PlBase& b) { return b.SetDenoise(40); },
         ZECAM_S_FALSE,
         {},
         "Denoise",
         "40"},
        {"denoise unchanged",
         kPlainModel,
         true,
         [](Rig& r) { r.pl->denoise = 7; },
         [](PlBase& b) { return b.SetDenoise(7); },
         ZECAM_S_FALSE,
         {},
         "Denoise",
         ""},
        {"anti-shutter 1",
         kPlainModel,
         true,
         none,
         [](PlBase& b) { return b.SetAntiShutter(1); },
         ZECAM_S_OK,
         {"bSetAntiShutter(1)"},
         "",
         ""},
        {"anti-shutter 2 goes only to the camera",
         kPlainModel,
         true,
         none,
         [](PlBase& b) { return b.SetAntiShutter(2); },
         ZECAM_S_OK,
         {"bSetAntiShutter(2)"},
         "",
         ""},
        {"global reset",
         kPlainModel,
         true,
         none,
         [](PlBase& b) { return b.SetGlobalReset(1); },
         ZECAM_S_OK,
         {"bSetGlobalReset(1)"},
         "GlobalResetMode",
         "1"},
        {"global reset unchanged saves nothing",
         kPlainModel,
         true,
         [](Rig& r) { r.pl->globalReset = 1; },
         [](PlBase& b) { return b.SetGlobalReset(1); },
         ZECAM_S_FALSE,
         {},
         "GlobalResetMode",
         ""},
        {"conversion gain",
         kPlainModel | ZECAM_MODEL_CG,
         true,
         none,
         [](PlBase& b) { return b.PL_SetCG(3); },
         ZECAM_S_OK,
         {"bSetCG(3)"},
         "",
         ""},
        {"conversion gain stopped",
         kPlainModel | ZECAM_MODEL_CG,
         false,
         none,
         [](PlBase& b) { return b.PL_SetCG(1); },
         ZECAM_S_FALSE,
         {},
         "",
         ""},
        {"conversion gain without the model flag",
         kPlainModel,
         true,
         none,
         [](PlBase& b) { return b.PL_SetCG(1); },
         ZECAM_E_NOTIMPL,
         {},
         "",
         ""},
        {"lane",
         kPlainModel,
         true,
         [](Rig& r) {
             // SetLane takes an index into this list, but the camera gets the entry: index 1 sends
             // lanes[1] = 2. The key keeps the index 1, not the entry.
             r.cam->lanes = {4, 2};
         },
         [](PlBase& b) { return b.SetLane(1); },
         ZECAM_S_OK,
         {"bSetLane(2)"},
         "Lane",
         "1"},
        {"lane index equal to the list size",
         kPlainModel,
         true,
         [](Rig& r) {
             // Two entries make 1 the last usable index, so 2 is the first one past the end. It
             // must be refused before anything is sent or saved.
             r.cam->lanes = {4, 2};
         },
         [](PlBase& b) { return b.SetLane(2); },
         ZECAM_E_INVALIDARG,
         {},
         "Lane",
         ""},
        {"lane without a lane list",
         kPlainModel,
         true,
         none,
         [](PlBase& b) { return b.SetLane(0); },
         ZECAM_E_NOTIMPL,
         {},
         "",
         ""},
    };
    for (const SetterCase& c : cases) {
        Model m = MakeModel(c.modelFlags);
        Rig r(m);
        r.pl->PLNew(nullptr);
        ASSERT_NE(r.pl->Pipeline(), nullptr);
        // Set by hand on the controller, without starting the fake camera: the flag alone decides
        // whether a setter calls the camera.
        r.pl->streaming = c.streaming;
        // Runs once the pipeline exists, so that a row can set controller fields without PLNew
        // overwriting them, and before the call log is emptied, so that what the setup does is not
        // counted.
        c.before(r);
        r.cam->clear();
        EXPECT_EQ(c.call(*r.pl), c.result) << c.what;
        EXPECT_EQ(r.cam->calls, c.calls) << c.what;
        if (*c.key) {
            EXPECT_EQ(Key(r, c.key), c.keyValue) << c.what;
        }
    }
}

// A setting the camera refuses, or does not answer in time, is not kept: the controller's copy, the
// pipeline's exposure and the saved key stay what the camera has, and the camera's status is returned.
TEST(FeatureSetters, ASettingTheCameraRefusesIsNotKept) {
    // The top bit is set, so the code is negative as an HRESULT and counts as a failure. The
    // setter must hand back this very value, not an error of its own.
    constexpr HRESULT kTimeout = static_cast<HRESULT>(0x8007001F);
    // The getter in read is run before the call, after the refusal and after the retry, so it must
    // look at the stored copy and change nothing.
    struct Case {
        const char* what;
        const char* operation; // the camera call that fails
        std::function<HRESULT(PlBase&)> call;
        std::function<int(Rig&)> read; // the copy a getter answers
        const char* key;               // its key ("" for none)
    };
    // Each call asks for something other than the starting value; an unchanged value could return
    // early and the failure would not be met. That is why the taillight row flips the current
    // copy. The exposure time has two rows because it is held both in the pipeline's block and in
    // videoExpoTime. HDR gain and offset are packed into one int, gain in the upper 16 bits, so
    // that a change of either one shows.
    const Case cases[] = {
        {"exposure time", "bSetExpoTime", [](PlBase& b) { return b.SetExpoTime(40000); },
         [](Rig& r) { return int(r.pl->Pipeline()->Param.expoTime); }, ""},
        {"exposure time of the mode", "bSetExpoTime", [](PlBase& b) { return b.SetExpoTime(40000); },
         [](Rig& r) { return int(r.pl->videoExpoTime); }, ""},
        {"gain", "bSetExpoGain", [](PlBase& b) { return b.SetExpoGain(800); },
         [](Rig& r) { return int(r.pl->Pipeline()->Param.expoGain); }, ""},
        {"denoise", "bSetDenoise", [](PlBase& b) { return b.SetDenoise(30); },
         [](Rig& r) { return int(r.pl->denoise); }, "Denoise"},
        {"global reset", "bSetGlobalReset", [](PlBase& b) { return b.SetGlobalReset(1); },
         [](Rig& r) { return int(r.pl->globalReset); }, "GlobalResetMode"},
        {"taillight", "bSetTaillight", [](PlBase& b) { return b.SetTaillight(b.taillight ? 0 : 1); },
         [](Rig& r) { return int(r.pl->taillight); }, "Taillight"},
        {"lane", "bSetLane", [](PlBase& b) { return b.SetLane(1); }, [](Rig& r) { return int(r.pl->lane); },
         "Lane"},
        {"overclock", "bSetOverclock", [](PlBase& b) { return b.SetOverclock(2); },
         [](Rig& r) { return int(r.pl->overclock); }, "Overclock"},
        {"bit range", "bSetBitRange", [](PlBase& b) { return b.SetBitRange(3); },
         [](Rig& r) { return int(r.pl->bitRange); }, "BitRange"},
        {"CDS", "bSetCDS", [](PlBase& b) { return b.SetCDS(1); }, [](Rig& r) { return int(r.pl->cds); },
         "CDS"},
        {"HDR gain and offset", "bSetHdrKB", [](PlBase& b) { return b.SetHdrKB(300, 40); },
         [](Rig& r) { return int(r.pl->hdrK) << 16 | r.pl->hdrB; }, "HdrK"},
        {"automatic black level", "bSetBlacklevelAuto", [](PlBase& b) { return b.SetBlacklevelAuto(1); },
         [](Rig& r) { return int(r.pl->blackLevelAuto); }, "BlacklevelAuto"},
        {"bandwidth", "bSetBandwidth", [](PlBase& b) { return b.SetBandwidthLoose(60); },
         [](Rig& r) { return int(r.pl->bandwidth); }, "Bandwidth"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model m = MakeModel();
        Rig r(m);
        r.pl->PLNew(nullptr);
        ASSERT_NE(r.pl->Pipeline(), nullptr);
        // A stopped camera is not called, so without this the planned failure could not happen and
        // the setters would store and save their values.
        r.pl->streaming = true;
        // The lane row asks for index 1, which needs a list of at least two entries to get as far
        // as the camera call.
        r.cam->lanes = {2, 4};
        // Read after PLNew, so that it holds the starting value the controller has with its
        // pipeline made.
        const int before = c.read(r);
        r.cam->fail[c.operation] = kTimeout;
        EXPECT_EQ(c.call(*r.pl), kTimeout);
        EXPECT_EQ(c.read(r), before) << "kept though the camera did not take it";
        if (*c.key) {
            EXPECT_EQ(Key(r, c.key), "") << "saved though the camera did not take it";
        }
        // Taken once the camera answers.
        r.cam->fail.clear();
        // The same call is repeated on the same rig. S_FALSE would pass this line too, so the two
        // checks that follow are needed: a refused value that had been kept would make the retry
        // look unchanged, and the key would stay empty.
        EXPECT_GE(c.call(*r.pl), 0);
        EXPECT_NE(c.read(r), before);
        if (*c.key) {
            EXPECT_NE(Key(r, c.key), "");
        }
    }
}

// Checks the pipeline's side of two setters whose camera calls are covered by the table above. The
// value 2 for the anti-shutter goes to the camera alone, so the block still holds the 1 of the
// call before.
TEST(FeatureSetters, AntiShutterAndConversionGainReachThePipelineBlock) {
    Model m = MakeModel(kPlainModel | ZECAM_MODEL_CG);
    Rig r(m);
    r.pl->PLNew(nullptr);
    PipeLineBase& pl = *r.pl->Pipeline();
    r.pl->SetAntiShutter(1);
    EXPECT_EQ(pl.Param.antiShutter, 1);
    r.pl->SetAntiShutter(2);
    EXPECT_EQ(pl.Param.antiShutter, 1);
    // Starting with every bit set shows that PL_SetCG clears as well as sets: gain 2 must leave
    // only bit 1 of the pair, and gain 1 only bit 0.
    pl.Param.flags = 0xFFFFFFFFu;
    r.pl->PL_SetCG(2);
    EXPECT_EQ(pl.Param.flags & (kPLFlagCgBit0 | kPLFlagCgBit1), kPLFlagCgBit1);
    r.pl->PL_SetCG(1);
    EXPECT_EQ(pl.Param.flags & (kPLFlagCgBit0 | kPLFlagCgBit1), kPLFlagCgBit0);
    // After gain 1 the second bit of the pair is the one bit cleared. ORing it back must give all
    // ones again, which proves that the other flags were left alone.
    EXPECT_EQ(pl.Param.flags | kPLFlagCgBit1, 0xFFFFFFFFu);
}

// Packs the argument of SetUSM: strength in bits 0 to 15, radius in bits 16 to 23, threshold in
// bits 24 to 31. Usm(300, 2, 9) is 0x0902012C.
uint32_t Usm(uint16_t strength, uint8_t radius, uint8_t threshold) {
    return uint32_t(strength) | uint32_t(radius) << 16 | uint32_t(threshold) << 24;
}

TEST(UnsharpMask, RangeRepeatAndKeys) {
    Model m = MakeModel();
    Rig r(m);
    r.pl->PLNew(nullptr);
    PipeLineBase& pl = *r.pl->Pipeline();
    // Each of these calls puts one field out of range, strength first and radius second, and the
    // strength must still be 0 afterwards: a refused argument is not stored in part.
    EXPECT_EQ(r.pl->SetUSM(Usm(501, 3, 0)), ZECAM_E_INVALIDARG);
    EXPECT_EQ(r.pl->SetUSM(Usm(100, 11, 0)), ZECAM_E_INVALIDARG);
    EXPECT_EQ(r.pl->usmStrength, 0);
    // A radius of 0 is accepted and stands for the default of 2, which is what the controller, the
    // pipeline and the key then hold.
    EXPECT_EQ(r.pl->SetUSM(Usm(300, 0, 9)), ZECAM_S_OK);
    EXPECT_EQ(r.pl->usmRadius, 2);
    EXPECT_EQ(pl.UsmStrength, 300);
    EXPECT_EQ(pl.UsmRadius, 2);
    EXPECT_EQ(pl.UsmThreshold, 9);
    EXPECT_EQ(Key(r, "UsmStrength"), "300");
    EXPECT_EQ(Key(r, "UsmRadius"), "2");
    // With the key erased, a repeat that saved again would bring it back. Streaming and in-camera
    // sharpening are switched on for the same reason: a repeat that went through would leave a
    // camera call.
    r.cfg->tree->erase("UsmStrength");
    r.pl->streaming = true;
    r.cam->features = kFeatUsmInCamera;
    r.cam->clear();
    // Passes radius 2, the value put in place of the earlier 0, so that the triple equals what is
    // stored and counts as unchanged.
    EXPECT_EQ(r.pl->SetUSM(Usm(300, 2, 9)), ZECAM_S_FALSE);
    EXPECT_TRUE(r.cam->calls.empty());
    EXPECT_EQ(Key(r, "UsmStrength"), "");
}

TEST(UnsharpMask, SelectionSharpensInTheCameraOrInSoftware) {
    Model m = MakeModel();
    Rig r(m);
    r.pl->PLNew(nullptr);
    PipeLineBase& pl = *r.pl->Pipeline();
    r.pl->streaming = true;
    r.cam->features = kFeatUsmInCamera;
    // SetUsm takes no argument and works from these stored fields, so they are written directly.
    // The calls below must show all three of them.
    r.pl->usmStrength = 250;
    r.pl->usmRadius = 4;
    r.pl->usmThreshold = 6;
    struct Case {
        uint32_t select;
        const char* cameraCall;
        int pipelineStrength;
    };
    // Just one side may sharpen, or the image would be sharpened twice. Selection 1 gives the
    // camera strength 250 and the pipeline 0; selections 2 and 0 do the reverse, and the camera is
    // still called, with strength 0, to turn its own sharpening off.
    const Case cases[] = {{1, "bSetUsm(250,4,6)", 0}, {2, "bSetUsm(0,4,6)", 250}, {0, "bSetUsm(0,4,6)", 250}};
    for (const Case& c : cases) {
        r.cfg->UsmSelect = c.select;
        r.cam->clear();
        EXPECT_EQ(r.pl->SetUsm(), ZECAM_S_OK) << c.select;
        EXPECT_EQ(r.cam->calls, std::vector<std::string>{c.cameraCall}) << c.select;
        EXPECT_EQ(pl.UsmStrength, c.pipelineStrength) << c.select;
        EXPECT_EQ(pl.UsmRadius, 4) << c.select;
    }
    // Without camera sharpening the camera is not told.
    r.cam->features = 0;
    r.cam->clear();
    // Selection 1 asks for the camera, but without the feature the pipeline has to keep the full
    // strength of 250, or nothing would sharpen at all.
    r.cfg->UsmSelect = 1;
    EXPECT_EQ(r.pl->SetUsm(), ZECAM_S_OK);
    EXPECT_TRUE(r.cam->calls.empty());
    EXPECT_EQ(pl.UsmStrength, 250);
}

TEST(FixPrecise, RangeAndDefaultPercentage) {
    struct Case {
        uint32_t min, max, value, expected;
    };
    // A value of 0 asks for the default, precisedef percent of the maximum: 1000 * 90 / 100 = 900.
    // Other values are brought into the range, so 5000 becomes 1000, and 100 with a minimum of 200
    // becomes 200.
    const Case cases[] = {
        {0, 1000, 0, 900},     {0, 1000, 5000, 1000}, {0, 1000, 500, 500},
        {200, 1000, 100, 200}, {300, 100, 0, 270}, // maximum not above the minimum: the range is [300, 301]
    };
    for (const Case& c : cases) {
        Model m = MakeModel();
        m.precisedef = 90;
        Rig r(m);
        r.cam->minPrecise = c.min;
        r.cam->maxPrecise = c.max;
        // The lower limit is at least 1, and the upper one is at least one above it, so the range
        // is not empty even when the camera reports a maximum below its minimum.
        const uint32_t lo = c.min ? c.min : 1, hi = c.max > lo ? c.max : lo + 1;
        // Brings the table's figure into that range. It matters for the last row, where 270 is
        // raised to 300; the other figures already lie inside and pass unchanged.
        const uint32_t expected = std::min(std::max(c.expected, lo), hi);
        EXPECT_EQ(r.pl->FixPrecise(c.value), expected) << c.min << ".." << c.max << " " << c.value;
    }
}

// The second argument ends the key names, so each pixel format keeps levels of its own: format 0
// gives BBR0, BBG0 and BBB0. A monochrome model saves the green level alone.
TEST(SavedKeys, BlackBalancePerPixelFormat) {
    const uint16_t levels[3] = {10, 12, 14};
    Model colour = MakeModel();
    Rig c(colour);
    c.pl->SaveBlackBalance(levels, 0);
    EXPECT_EQ(Key(c, "BBR0"), "10");
    EXPECT_EQ(Key(c, "BBG0"), "12");
    EXPECT_EQ(Key(c, "BBB0"), "14");
    Model mono = MakeModel(kPlainModel | ZECAM_MODEL_MONO);
    Rig mo(mono);
    mo.pl->SaveBlackBalance(levels, 4);
    EXPECT_EQ(Key(mo, "BBG4"), "12");
    EXPECT_EQ(Key(mo, "BBR4"), "");
    EXPECT_EQ(Key(mo, "BBB4"), "");
}

TEST(SavedKeys, RoiPerResolutionAndHardwareBin) {
    Model m = MakeModel();
    {
        Rig r(m);
        r.pl->resolutionIndex = 1;
        // CamRect holds edges, while SaveRoiCfg takes a corner and a size: 500 - 100 = 400 wide
        // and 350 - 50 = 300 high. The two have to describe the same area.
        r.cam->m_roi = CamRect{100, 50, 500, 350};
        r.pl->SaveRoiCfg(100, 50, 400, 300);
        const std::pair<const char*, const char*> keys[] = {
            {"roi1", "1"}, {"xOffset1", "100"}, {"yOffset1", "50"}, {"xWidth1", "400"}, {"yHeight1", "300"}};
        for (const auto& k : keys) EXPECT_EQ(Key(r, k.first), k.second) << k.first;
        // A full-frame ROI counts as none: the offsets stay.
        r.cam->m_roi = CamRect{0, 0, 1280, 960};
        // Turning the ROI off writes -1 under roi1 and leaves the older offsets in the tree, so a
        // reader must look at roi1 before it uses them.
        r.pl->SaveRoiCfg(0, 0, 1280, 960);
        EXPECT_EQ(Key(r, "roi1"), "-1");
        EXPECT_EQ(Key(r, "xOffset1"), "100");
    }
    {
        Rig r(m);
        r.pl->resolutionIndex = 1;
        r.cam->binValues = {"1x1", "2x2"};
        // With hardware binning the two factors follow the resolution index in the key name: "roi"
        // + "1" + "22" gives roi122. Binned and unbinned areas are therefore kept apart, and roi1
        // must stay empty here.
        r.cam->m_binX = r.cam->m_binY = 2;
        r.cam->m_roi = CamRect{8, 8, 200, 100};
        r.pl->SaveRoiCfg(8, 8, 192, 92);
        EXPECT_EQ(Key(r, "roi122"), "1");
        EXPECT_EQ(Key(r, "xWidth122"), "192");
        EXPECT_EQ(Key(r, "roi1"), "");
    }
}

} // namespace
} // namespace zecam::test
