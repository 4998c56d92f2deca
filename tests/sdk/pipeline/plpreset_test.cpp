// Presets of the controller against the fake transport: saving, reading a record back into the
// camera's limits, the factory record, and applying a record.
#include "fakecam.h"

#include "models/table/featureflags.h"
#include "models/table/modelflags.h"
#include "pixel/pipeline.h"
#include "settings/preset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zecam::test {
namespace {

// Feature bit that makes the pixel format checks look at the gain mode; without it the HDR and
// plain formats are not held to a mode.
constexpr uint64_t kFeatGainModes = 1ull << 39;
// Format ids as a record stores them in its format byte; they are also the indexes of
// formatSupported.
constexpr uint8_t kPixRaw8Id = 0, kPixRaw12Id = 2, kPixHdr8 = 14;

// Gives "" for a missing tree or key, so "" in an expectation means that nothing was saved. The
// '\0' separator keeps a key with a dot in one piece.
std::string Key(const Rig& r, const char* key) {
    return r.cfg->tree ? r.cfg->tree->get<std::string>(Implcfg::Tree::path_type(key, '\0'), "") : "";
}

// A rig whose pipeline already exists, which saving and reading presets requires. The format is
// chosen before PLNew, so that the pipeline starts from the 8-bit one.
struct PresetRig : Rig {
    explicit PresetRig(const Model& m, const char* config = "fake") : Rig(m, config) {
        pl->pixelFormat = kPixRaw8Id;
        pl->PLNew(nullptr);
    }
    // A stored record named name holding the current state, changed by edit.
    void store(const char* name, const std::function<void(PresetItem&)>& edit = {}) {
        // Starts from a snapshot, so that a record is valid in every field except those the edit
        // touches. It is pushed straight onto the list without going through SavePreset, which
        // lets a test plant values outside the limits and leaves the stored table alone.
        PresetItem item;
        pl->SnapshotPreset(item);
        std::snprintf(item.name, sizeof item.name, "%s", name);
        if (edit) edit(item);
        pl->presets.push_back(item);
    }
};

// The results tell the causes apart: -1 without a pipeline, -2 for a name that is empty or too
// long, -3 for a name already in the list. A refused name must leave the list as it was.
TEST(SavePreset, NamesAreRequiredUniqueAndFitTheirField) {
    Model m = MakeModel();
    Rig bare(m);
    EXPECT_EQ(bare.pl->SavePreset("a"), -1); // no pipeline yet
    PresetRig r(m);
    EXPECT_EQ(r.pl->SavePreset("day"), 0);
    EXPECT_EQ(r.pl->SavePreset("night"), 0);
    EXPECT_EQ(r.pl->SavePreset("day"), -3);
    EXPECT_EQ(r.pl->SavePreset(""), -2);
    // The name field also has to hold the terminating zero, so 127 characters are the most that
    // fit and 128 are refused. Cutting the name short instead could make two different names
    // equal.
    const std::string tooLong(128, 'x'), longest(127, 'y');
    EXPECT_EQ(r.pl->SavePreset(tooLong.c_str()), -2);
    ASSERT_EQ(r.pl->presets.size(), 2u);
    EXPECT_EQ(r.pl->SavePreset(longest.c_str()), 0);
    EXPECT_EQ(std::string(r.pl->presets[2].name), longest);
    // The table was stored, and reloads with its three records.
    r.pl->LoadPresets();
    ASSERT_EQ(r.pl->presets.size(), 3u);
    EXPECT_STREQ(r.pl->presets[1].name, "night");
}

TEST(GetPresetItem, MissingRecordsAndTheFactoryRecord) {
    Model m = MakeModel(0x80000000ull | 0x2000ull | 0x1ull | ZECAM_MODEL_PRECISE_FRAMERATE);
    PresetRig r(m);
    for (const char* n : {"a", "b", "c"}) r.store(n);
    PresetItem item;
    // A missing record reads as a zero record: nothing is copied from outside the list.
    const PresetItem zero{};
    // With three records 3 is the first index past the end. The negative ones start at -2, because
    // -1 asks for the factory record.
    for (int index : {3, 5, -2, -3, -100}) {
        // Filled with a pattern first, so that zeros after the call can come only from the call
        // itself and not from an item that was zero before.
        std::memset(&item, 0xAB, sizeof item);
        EXPECT_EQ(r.pl->GetPresetItem(index, item), -1) << index;
        EXPECT_EQ(std::memcmp(&item, &zero, sizeof item), 0) << index;
    }
    ASSERT_EQ(r.pl->GetPresetItem(1, item), 0);
    EXPECT_STREQ(item.name, "b");
    r.cam->maxPrecise = 1000;
    // The factory record is built on request and is not part of the list; its values are fixed
    // defaults and not the camera's current state.
    ASSERT_EQ(r.pl->GetPresetItem(-1, item), 0);
    EXPECT_STREQ(item.name, "factory");
    EXPECT_EQ(item.bandwidth, 100);
    EXPECT_EQ(item.param.aeTarget, 120);
    EXPECT_EQ(item.param.gamma, 100);
    EXPECT_EQ(item.softBin, 1);
    EXPECT_EQ(item.aeMaxTime, 350000u);
    EXPECT_EQ(presetField<uint8_t>(item, kPresetConstant), kPresetConstantValue);
    // Even the factory record is refused while there is no pipeline, with the same -1 as a missing
    // record.
    Rig bare(m);
    EXPECT_EQ(bare.pl->GetPresetItem(-1, item), -1);
}

// Reading a record brings its values into the camera's limits. Each row plants one bad value and
// looks at that field alone, so a failure names the limit that broke.
TEST(GetPresetItem, StoredValuesComeBackWithinTheLimits) {
    struct Case {
        const char* what;
        std::function<void(PresetItem&)> edit;
        std::function<bool(const PresetItem&)> check;
    };
    // Some fields are moved to the nearest limit, as hue 500 to 180, while others fall back, as
    // time damping 2000 to 0. In the software bin the low four bits are the factor, kept within 1
    // to 8, and the upper bits are the method and stay: 0x4C has factor 12 and becomes 0x48, 0x80
    // has factor 0 and becomes 0x81. Raw 0xFB is -5 as a signed byte and is raised to -1, which is
    // 0xFF.
    const Case cases[] = {
        {"AE target 10", [](PresetItem& i) { i.param.aeTarget = 10; },
         [](const PresetItem& i) { return i.param.aeTarget == 16; }},
        {"AE threshold 1", [](PresetItem& i) { i.param.aeThreshold = 1; },
         [](const PresetItem& i) { return i.param.aeThreshold == 5; }},
        {"time damping 2000", [](PresetItem& i) { i.param.expoTimeDamp = 2000; },
         [](const PresetItem& i) { return i.param.expoTimeDamp == 0; }},
        {"software bin 0x85", [](PresetItem& i) { i.softBin = 0x85; },
         [](const PresetItem& i) { return i.softBin == 0x85; }},
        {"software bin 0x80", [](PresetItem& i) { i.softBin = 0x80; },
         [](const PresetItem& i) { return i.softBin == 0x81; }},
        {"software bin 12", [](PresetItem& i) { i.softBin = 12; },
         [](const PresetItem& i) { return i.softBin == 8; }},
        {"software bin 0", [](PresetItem& i) { i.softBin = 0; },
         [](const PresetItem& i) { return i.softBin == 1; }},
        {"software bin plain sum 0x42 keeps its method", [](PresetItem& i) { i.softBin = 0x42; },
         [](const PresetItem& i) { return i.softBin == 0x42; }},
        {"software bin plain sum 0x4C", [](PresetItem& i) { i.softBin = 0x4C; },
         [](const PresetItem& i) { return i.softBin == 0x48; }},
        {"usm radius 0", [](PresetItem& i) { i.usmRadius = 0; },
         [](const PresetItem& i) { return i.usmRadius == 1; }},
        {"hue 500", [](PresetItem& i) { i.param.hue = 500; },
         [](const PresetItem& i) { return i.param.hue == 180; }},
        {"pseudo start with a bad top byte", [](PresetItem& i) { i.param.pseudoStart = 0x01123456; },
         [](const PresetItem& i) { return i.param.pseudoStart == 0; }},
        {"raw -5", [](PresetItem& i) { i.param.presetRaw = 0xFB; },
         [](const PresetItem& i) { return i.param.presetRaw == 0xFF; }},
        {"old record takes its format from byte 246",
         [](PresetItem& i) {
             // Without the record constant a record counts as an old one, whose own format byte is
             // not used. The format then comes from bits 16 to 19 of the flags, where this edit
             // puts 2.
             setPresetField<uint8_t>(i, kPresetConstant, 0);
             i.param.flags = (i.param.flags & ~0x000F0000u) | (uint32_t{kPixRaw12Id} << 16);
         },
         [](const PresetItem& i) { return presetField<uint8_t>(i, kPresetPixelFormat) == kPixRaw12Id; }},
        {"old record with an unsupported format gets the default",
         [](PresetItem& i) {
             setPresetField<uint8_t>(i, kPresetConstant, 0);
             // Clears the four format bits before setting them, so that the rest of the flags stay
             // what the snapshot gave.
             i.param.flags = (i.param.flags & ~0x000F0000u) | (uint32_t{3} << 16); // RAW14: not offered
         },
         [](const PresetItem& i) { return presetField<uint8_t>(i, kPresetPixelFormat) == kPixRaw8Id; }},
        {"resolution beyond the list",
         [](PresetItem& i) { setPresetField<uint8_t>(i, kPresetResolution, 9); },
         [](const PresetItem& i) { return presetField<uint8_t>(i, kPresetResolution) == 0; }},
    };
    for (const Case& c : cases) {
        Model m = MakeModel();
        PresetRig r(m);
        r.store("x", c.edit);
        PresetItem item;
        ASSERT_EQ(r.pl->GetPresetItem(0, item), 0) << c.what;
        EXPECT_TRUE(c.check(item)) << c.what;
    }
}

// A stored format is used only if it is supported, allowed at the record's resolution and of the
// kind the gain mode asks for. Otherwise the read gives the 8-bit format and still succeeds.
TEST(GetPresetItem, PixelFormatChecks) {
    struct Case {
        const char* what;
        uint64_t features;
        uint8_t gainMode;
        std::vector<uint8_t> excluded; // at resolution 0
        uint8_t stored, expected;
    };
    // With gain modes present the check works both ways: an HDR format needs the HDR mode, here 3,
    // and in that mode a plain format is refused as well. An id of 21 must be turned down by its
    // number, before it serves as an index.
    const Case cases[] = {
        {"supported", 0, 0, {}, kPixRaw12Id, kPixRaw12Id},
        {"excluded at the record's resolution", 0, 0, {kPixRaw12Id}, kPixRaw12Id, kPixRaw8Id},
        {"another format excluded", 0, 0, {5}, kPixRaw12Id, kPixRaw12Id},
        {"HDR format without HDR gain mode", kFeatGainModes, 0, {}, kPixHdr8, kPixRaw8Id},
        {"plain format in HDR gain mode", kFeatGainModes, 3, {}, kPixRaw12Id, kPixRaw8Id},
        {"above 20", 0, 0, {}, 21, kPixRaw8Id},
    };
    for (const Case& c : cases) {
        Model m = MakeModel();
        PresetRig r(m);
        // The HDR format is marked as supported, so that the gain mode is the only thing left that
        // can refuse it.
        r.pl->formatSupported[kPixHdr8] = true;
        r.cam->features = c.features;
        r.cam->m_gainMode = c.gainMode;
        r.cam->excluded[0] = c.excluded;
        r.store("x", [&](PresetItem& i) { setPresetField<uint8_t>(i, kPresetPixelFormat, c.stored); });
        PresetItem item;
        ASSERT_EQ(r.pl->GetPresetItem(0, item), 0) << c.what;
        EXPECT_EQ(presetField<uint8_t>(item, kPresetPixelFormat), c.expected) << c.what;
    }
}

TEST(GetPresetItem, PermissiveModeTakesTheCurrentRoiAndResolution) {
    Model m = MakeModel();
    PresetRig r(m, "fake;god=1");
    ASSERT_TRUE(r.cfg->god);
    // The record asks for resolution 0 and a width of 64, and the camera is then set differently
    // on both counts, so the result shows which of the two won.
    r.store("x", [](PresetItem& i) {
        setPresetField<uint8_t>(i, kPresetResolution, 0);
        setPresetField<uint16_t>(i, kPresetRoiWidth, 64);
    });
    r.pl->resolutionIndex = 1;
    // The record gets a corner and a size from these edges: 116 - 16 = 100 wide and 88 - 8 = 80
    // high.
    r.cam->m_roi = CamRect{16, 8, 116, 88};
    PresetItem item;
    ASSERT_EQ(r.pl->GetPresetItem(0, item), 0);
    EXPECT_EQ(presetField<uint8_t>(item, kPresetResolution), 1);
    EXPECT_EQ(presetField<uint16_t>(item, kPresetRoiX), 16);
    EXPECT_EQ(presetField<uint16_t>(item, kPresetRoiWidth), 100);
    EXPECT_EQ(presetField<uint16_t>(item, kPresetRoiHeight), 80);
}

// A preset saved from the camera, every field changed, the preset loaded: each field the record holds
// comes back (a camera with every setting a record keeps), and the loaded state is the saved record byte
// for byte. Each field is read at its record offset, so a record that drops one on saving, or a load
// that does not take one, names that field. The table is the record's: every byte of it is a field of
// the table or one of the few bytes listed as no setting, so a field added to the record and not here
// fails the test rather than passing unseen.
TEST(PresetRoundTrip, SaveChangeEveryFieldLoad) {
    // A field is described by its place in the record's bytes and not by a member name, so that
    // one loop can handle every type. Both values are kept as raw bits in the low bytes of a
    // uint64_t.
    struct Field {
        const char* name;
        size_t offset, size;
        uint64_t saved, changed;
    };
    // Carries a double into the table as its bit pattern, so that it is compared exactly and moved
    // like any other eight bytes.
    auto bits = [](double d) {
        uint64_t v;
        std::memcpy(&v, &d, sizeof v);
        return v;
    };
    // Offsets inside PLConfigT are counted from the block, so each has to be moved by the block's
    // own place in the record.
    const size_t p = offsetof(PresetItem, param);
    // The two values of a row must differ and both lie within the limits of the model below, or
    // the read would alter them. Negative numbers are cast to uint32_t, because -50 would
    // otherwise widen to 64 bits and not equal the 0xFFFFFFCE that comes back from four bytes.
    // Related rows have to agree: each window keeps left below right and top below bottom, each
    // low level stays under its high level, and the light frequency is the same in both of its
    // places.
    const Field fields[] = {
        {"frame rate level", offsetof(PresetItem, frameRateLevel), 1, 2, 1},
        {"skip", offsetof(PresetItem, skip), 1, 1, 0},
        {"light frequency", offsetof(PresetItem, lightFrequency), 1, 0, 1},
        {"fan level", offsetof(PresetItem, fanLevel), 1, 2, 1},
        {"cooler on", offsetof(PresetItem, tecOn), 1, 1, 0},
        {"software binning", offsetof(PresetItem, softBin), 1, 2, 0x83},
        {"black level", offsetof(PresetItem, blackLevel), 2, 100, 200},
        {"cooler target", offsetof(PresetItem, tecTarget), 4, uint32_t(-50), 100},
        {"trigger time", offsetof(PresetItem, triggerTime), 4, 1000, 3000},
        {"video time", offsetof(PresetItem, videoTime), 4, 2000, 4000},
        {"AE maximum time", offsetof(PresetItem, aeMaxTime), 4, 200000, 300000},
        {"AE maximum gain", offsetof(PresetItem, aeMaxGain), 4, 400, 800},
        {"precise frame rate", offsetof(PresetItem, precise), 4, 500, 700},
        {"bandwidth", offsetof(PresetItem, bandwidth), 1, 50, 80},
        {"denoise", offsetof(PresetItem, denoise), 1, 30, 60},
        {"heater", offsetof(PresetItem, heat), 1, 2, 1},
        {"sharpening strength", offsetof(PresetItem, usmStrength), 2, 100, 200},
        {"sharpening radius", offsetof(PresetItem, usmRadius), 1, 3, 5},
        {"sharpening threshold", offsetof(PresetItem, usmThreshold), 1, 5, 10},
        {"level range mode", offsetof(PresetItem, levelRangeMode), 1, 1, 2},
        {"light source", offsetof(PresetItem, lightSource), 1, 3, 5},
        {"HDR gain", offsetof(PresetItem, hdrK), 2, 200, 300},
        {"HDR offset", offsetof(PresetItem, hdrB), 2, 10, 20},
        {"HDR threshold", offsetof(PresetItem, hdrThreshold), 2, 1000, 2000},
        {"overclock", offsetof(PresetItem, overclock), 1, 1, 2},
        {"low power", offsetof(PresetItem, lowPower), 1, 1, 0},
        {"low power time", offsetof(PresetItem, lowPowerTime), 4, 100, 200},
        {"readout mode", offsetof(PresetItem, readoutMode), 1, 1, 2},
        {"CDS mode", offsetof(PresetItem, cdsMode), 1, 1, 2},
        {"trigger cancel mode", offsetof(PresetItem, triggerCancelMode), 1, 1, 0},
        {"bit range", offsetof(PresetItem, bitRange), 1, 1, 2},
        {"taillight off", offsetof(PresetItem, taillightOff), 1, 1, 0},
        {"lane", offsetof(PresetItem, lane), 1, 1, 2},
        {"voltage bias", offsetof(PresetItem, voltageBias), 2, 20, 50},
        {"anti-blooming", offsetof(PresetItem, antiBlooming), 1, 1, 2},
        {"camera defect correction off", offsetof(PresetItem, defectHwOff), 1, 1, 0},
        {"global reset, automatic black level", offsetof(PresetItem, globalResetAutoBl), 1, 3, 0},
        {"pixel format", kPresetPixelFormat, 1, kPixRaw12Id, kPixRaw8Id},
        {"resolution", kPresetResolution, 1, 1, 0},
        {"hardware bin value", kPresetBinValue, 1, 1, 0},
        {"hardware bin method", kPresetBinMethod, 1, 1, 0},
        {"shutter trigger", kPresetShutterTrigger, 1, 1, 0},
        {"exposure time", p + offsetof(PLConfigT, expoTime), 4, 20000, 40000},
        {"exposure gain", p + offsetof(PLConfigT, expoGain), 2, 300, 800},
        {"hue", p + offsetof(PLConfigT, hue), 4, 30, uint32_t(-60)},
        {"saturation", p + offsetof(PLConfigT, saturation), 4, 200, 50},
        {"brightness", p + offsetof(PLConfigT, brightness), 4, 20, uint32_t(-40)},
        {"contrast", p + offsetof(PLConfigT, contrast), 4, 15, uint32_t(-25)},
        {"gamma", p + offsetof(PLConfigT, gamma), 4, 150, 60},
        {"AE target", p + offsetof(PLConfigT, aeTarget), 1, 90, 150},
        {"AE percent", p + offsetof(PLConfigT, aePercent), 1, 10, 20},
        {"anti-shutter", p + offsetof(PLConfigT, antiShutter), 1, 1, 0},
        {"AE threshold", p + offsetof(PLConfigT, aeThreshold), 4, 7, 9},
        {"time damping", p + offsetof(PLConfigT, expoTimeDamp), 2, 300, 500},
        {"gain damping", p + offsetof(PLConfigT, expoGainDamp), 2, 400, 600},
        {"output format", p + offsetof(PLConfigT, presetRgb), 1, 1, 0},
        {"raw output", p + offsetof(PLConfigT, presetRaw), 1, 1, 0},
        {"light frequency in the block", p + offsetof(PLConfigT, lightFrequency), 1, 0, 1},
        {"AE on", p + offsetof(PLConfigT, aeEnable), 4, 1, 0},
        {"AE policy", p + offsetof(PLConfigT, aePolicy), 1, 2, 3},
        {"AE trigger threshold", p + offsetof(PLConfigT, aeThldTrigger), 4, 10, 20},
        {"overexposure", p + offsetof(PLConfigT, overexposure), 2, 100, 300},
        {"monochrome", p + offsetof(PLConfigT, monochrome), 1, 1, 0},
        {"video demosaic", p + offsetof(PLConfigT, videoDemosaic), 1, 2, 3},
        {"still demosaic", p + offsetof(PLConfigT, stillDemosaic), 1, 1, 4},
        {"mirror", p + offsetof(PLConfigT, mirror), 1, 1, 2},
        {"defect threshold 1", p + offsetof(PLConfigT, defectT1), 1, 30, 60},
        {"defect threshold 2", p + offsetof(PLConfigT, defectT2), 1, 40, 70},
        {"white balance temperature", p + offsetof(PLConfigT, wbA), 4, 5000, 6500},
        {"white balance tint", p + offsetof(PLConfigT, wbB), 4, 1000, 1200},
        {"continuous white balance", p + offsetof(PLConfigT, awbContinuous), 4, 1, 0},
        {"levels low", p + offsetof(PLConfigT, levelLow), 4, 0x281E140A, 0x0A141E28},
        {"levels high", p + offsetof(PLConfigT, levelHigh), 4, 0xE6DCD2C8, 0xC8D2DCE6},
        {"AE window left", p + offsetof(PLConfigT, aeRect), 4, 1000000, 2000000},
        {"AE window top", p + offsetof(PLConfigT, aeRect) + 4, 4, 2000000, 1000000},
        {"AE window right", p + offsetof(PLConfigT, aeRect) + 8, 4, 6000000, 8000000},
        {"AE window bottom", p + offsetof(PLConfigT, aeRect) + 12, 4, 7000000, 9000000},
        {"white balance window left", p + offsetof(PLConfigT, awbRect), 4, 1500000, 2500000},
        {"white balance window top", p + offsetof(PLConfigT, awbRect) + 4, 4, 2500000, 1500000},
        {"white balance window right", p + offsetof(PLConfigT, awbRect) + 8, 4, 6500000, 8500000},
        {"white balance window bottom", p + offsetof(PLConfigT, awbRect) + 12, 4, 7500000, 9500000},
        {"black balance window left", p + offsetof(PLConfigT, abbRect), 4, 500000, 3000000},
        {"black balance window top", p + offsetof(PLConfigT, abbRect) + 4, 4, 3000000, 500000},
        {"black balance window right", p + offsetof(PLConfigT, abbRect) + 8, 4, 5000000, 7000000},
        {"black balance window bottom", p + offsetof(PLConfigT, abbRect) + 12, 4, 6000000, 8000000},
        {"black balance red", p + offsetof(PLConfigT, blackBalance), 2, 10, 20},
        {"black balance green", p + offsetof(PLConfigT, blackBalance) + 2, 2, 11, 21},
        {"black balance blue", p + offsetof(PLConfigT, blackBalance) + 4, 2, 12, 22},
        {"vignetting on", p + offsetof(PLConfigT, vignetEnable), 1, 1, 0},
        {"vignetting amount", p + offsetof(PLConfigT, vignetAmount), 8, bits(20.0), bits(-30.0)},
        {"vignetting mid point", p + offsetof(PLConfigT, vignetMidPoint), 8, bits(0.1), bits(0.2)},
        {"processing flags", p + offsetof(PLConfigT, flags), 4, kPLFlagNegative | kPLFlagDefect,
         kPLFlagRotate180},
        {"gain mode", p + offsetof(PLConfigT, presetGainMode), 1, 1, 2},
        {"pseudo colour start", p + offsetof(PLConfigT, pseudoStart), 4, 0x80102030, 0x80405060},
        {"pseudo colour end", p + offsetof(PLConfigT, pseudoEnd), 4, 0x80A0B0C0, 0x80D0E0F0},
        {"pseudo colour", p + offsetof(PLConfigT, pseudoEnable), 1, 1, uint8_t(-1)},
        {"ROI x", kPresetRoiX, 2, 16, 32},
        {"ROI y", kPresetRoiY, 2, 8, 24},
        {"ROI width", kPresetRoiWidth, 2, 640, 320},
        {"ROI height", kPresetRoiHeight, 2, 480, 240},
        {"TDI stage", kPresetTdiStage, 2, 16, 32},
        {"frame interval", kPresetFrameInterval, 4, 2000, 3000},
    };
    // The bytes of the record that are no setting, or a setting that a save does not take from the camera:
    // the record keeps the high full well of a file it came from without applying it, and a save writes
    // 0 for the scan type, operation mode and TDI trigger mode, which a load applies.
    const struct {
        // Bytes listed here are left out of the value checks, but still have to be claimed;
        // otherwise the coverage check below would report them.
        const char* what;
        size_t offset, size;
    } noSetting[] = {
        {"the name", offsetof(PresetItem, name), sizeof PresetItem::name},
        {"high full well, not applied", offsetof(PresetItem, highFullwell), 1},
        {"scan type, not saved", offsetof(PresetItem, scanType), 1},
        {"operation mode, not saved", offsetof(PresetItem, operationMode), 1},
        {"TDI trigger mode, not saved", offsetof(PresetItem, tdiTriggerMode), 1},
        {"the block marker", p + offsetof(PLConfigT, marker), 1},
        {"the record constant", kPresetConstant, 1},
        {"reserved", p + offsetof(PLConfigT, reserved89), 1},
        {"reserved", kPresetResolution + 1, 1},
        {"reserved", p + offsetof(PLConfigT, reserved145), sizeof PLConfigT::reserved145},
        {"reserved", kPresetConstant + 1, 1},
        {"reserved", kPresetShutterTrigger + 1, 1},
        {"reserved", kPresetBinMethod + 1, offsetof(PresetItem, frameRateLevel) - kPresetBinMethod - 1},
        {"reserved", offsetof(PresetItem, zero), sizeof PresetItem::zero},
    };
    // One entry for each byte of the record, naming the row that claimed it. A null entry is a
    // byte nobody has claimed yet.
    std::vector<const char*> owner(sizeof(PresetItem), nullptr);
    // Marks the bytes of a row and reports overlaps and rows that run past the end. ASSERT_LT
    // leaves only the lambda, so the rows after a bad one are still checked.
    auto claim = [&](const char* what, size_t offset, size_t size) {
        for (size_t at = offset; at < offset + size; ++at) {
            ASSERT_LT(at, owner.size()) << what;
            EXPECT_EQ(owner[at], nullptr) << what << " overlaps " << owner[at] << " at byte " << at;
            owner[at] = what;
        }
    };
    for (const Field& f : fields) claim(f.name, f.offset, f.size);
    for (const auto& n : noSetting) claim(n.what, n.offset, n.size);
    for (size_t at = 0; at < owner.size(); ++at)
        EXPECT_NE(owner[at], nullptr) << "byte " << at << " of the record is in no field of the table";
    // Copies the field into the low bytes of a zeroed value, which gives the right number only on
    // a little-endian machine. Clearing first matters, as a one-byte field fills just one of the
    // eight.
    auto read = [](const PresetItem& item, const Field& f) {
        uint64_t v = 0;
        std::memcpy(&v, reinterpret_cast<const uint8_t*>(&item) + f.offset, f.size);
        return v;
    };
    // The counterpart of read: takes the low f.size bytes of the value and leaves the neighbouring
    // fields untouched.
    auto write = [](PresetItem& item, const Field& f, uint64_t v) {
        std::memcpy(reinterpret_cast<uint8_t*>(&item) + f.offset, &v, f.size);
    };

    // The model needs the option behind every row, since a setting the camera does not have would
    // not be taken over and could not come back.
    Model m =
        MakeModel(0x80000000ull | 0x1ull | kModelDepth12 | ZECAM_MODEL_PRECISE_FRAMERATE | ZECAM_MODEL_FAN |
                  kModelTecTarget | ZECAM_MODEL_HEATER | ZECAM_MODEL_LIGHT_SOURCE | ZECAM_MODEL_BLACKLEVEL |
                  ZECAM_MODEL_BINSKIP | kModelHwLevelRange | kModelHighFullwell);
    m.scantype = 3;
    m.operationmode = 3;
    m.tditriggermode = 3;
    m.tdistage = 64;
    m.FrameIntervalMax = 10000;
    m.FrameIntervalDef = 1000;
    // These limits must leave room for both values of a row: heater 2 and 1 fit under 3, and a
    // voltage bias of 20 and 50 fits within 10 to 100. Widen them together with the table if a row
    // gets a larger value.
    m.maxfanspeed = 3;
    m.maxheater = 3;
    m.maxlightsource = 10;
    m.mintectarget = -200;
    m.maxtectarget = 300;
    m.lowpowertime = 1000;
    m.maxCDS = 2;
    m.AntiBloomingMax = 3;
    m.VoltageBiasMin = 10;
    m.VoltageBiasMax = 100;
    PresetRig r(m);
    r.pl->formatSupported[kPixRaw12Id] = true;
    // The other half of the options is reported by the camera as feature bits. A new optional
    // field needs its bit here or its flag in the model above.
    r.cam->features = kFeatDenoise | kFeatTaillight | kFeatAePercent | kFeatAntiShutter | kFeatGlobalReset |
                      kFeatLowPower | kFeatReadoutMode | kFeatHdrKB | kFeatDefectHw | kFeatCds |
                      kFeatTriggerCancel | kFeatMechanicalShutter | kFeatBitRange | kFeatAutoBlackLevel;
    r.cam->maxPrecise = 1000;
    r.cam->maxOverclock = 3;
    // The record holds a lane index, 1 or 2 in the table, so the list needs three entries. In the
    // same way the bin lists need two, for the indexes 1 and 0.
    r.cam->lanes = {1, 2, 4};
    r.cam->binValues = {"1x1", "2x2"};
    r.cam->binMethods = {"average", "sum"};

    // The state to save, set through a record applied to the camera.
    PresetItem wanted;
    // The snapshot supplies the bytes that the table does not write, such as the block marker; the
    // loop then sets every field of the table.
    r.pl->SnapshotPreset(wanted);
    for (const Field& f : fields) write(wanted, f, f.saved);
    r.pl->ApplyPreset(wanted);
    // Saving reads the state back from the controller and the camera, not from wanted, so a field
    // that applying it has lost shows up in the check below.
    ASSERT_EQ(r.pl->SavePreset("saved"), 0);
    PresetItem saved;
    // Read the way a caller reads it, with the limits applied, so a saved value that lies outside
    // them would fail here too.
    ASSERT_EQ(r.pl->GetPresetItem(0, saved), 0);
    for (const Field& f : fields) EXPECT_EQ(read(saved, f), f.saved) << f.name << ": not saved as set";

    // Every field changed.
    PresetItem other = saved;
    // Starts from the saved record, so that the bytes outside the table stay equal and only the
    // listed fields move.
    for (const Field& f : fields) write(other, f, f.changed);
    r.pl->ApplyPreset(other);
    PresetItem changed;
    r.pl->SnapshotPreset(changed);
    // Without this check a field that cannot be changed at all would still hold its saved value at
    // the end and would pass as loaded.
    for (const Field& f : fields) EXPECT_EQ(read(changed, f), f.changed) << f.name << ": not changed";

    // The preset loaded, as a caller loads it: every field is back.
    ASSERT_EQ(r.pl->GetPresetItem(0, saved), 0);
    r.pl->ApplyPreset(saved);
    // The result is taken from a new snapshot, because the saved record itself would match
    // whatever the load did.
    PresetItem loaded;
    r.pl->SnapshotPreset(loaded);
    for (const Field& f : fields) EXPECT_EQ(read(loaded, f), f.saved) << f.name << ": not loaded";
    // And nothing else differs: the loaded state is the saved record, its name aside.
    for (size_t at = sizeof PresetItem::name; at < sizeof(PresetItem); ++at)
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(&loaded)[at], reinterpret_cast<const uint8_t*>(&saved)[at])
            << "byte " << at << " (" << owner[at] << "): not loaded as saved";
}

TEST(PtreeGetRanged, RangeAndParsing) {
    Implcfg::Tree tree;
    struct Case {
        const char* text;
        bool ok;
    };
    // Both ends of the range are accepted, and their outer neighbours 9999 and 5000001 are not.
    // The whole text has to be a number, so "12abc" fails though it begins with one, and
    // 99999999999 fails because it does not fit in 32 bits.
    const Case cases[] = {{"9999", false},   {"5000001", false}, {"10000", true},
                          {"5000000", true}, {"abc", false},     {"12abc", false},
                          {"-5", false},     {"", false},        {"99999999999", false}};
    for (const Case& c : cases) {
        tree.put("k", c.text);
        // The 7 is a marker that lies outside the range: a failed read must leave the caller's
        // value alone, so a default put there beforehand survives.
        uint32_t v = 7;
        EXPECT_EQ(PtreeGetRanged(&tree, "k", &v, 10000, 5000000), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? uint32_t(std::stoul(c.text)) : 7u) << c.text;
    }
    uint32_t v = 0;
    // The range holds 0 here, so a missing key or a null tree must be reported as a failure and
    // not be read as a 0 that fits.
    EXPECT_FALSE(PtreeGetRanged(&tree, "missing", &v, 0, 10));
    EXPECT_FALSE(PtreeGetRanged(nullptr, "k", &v, 0, 10));
}

TEST(ApplyPreset, PermissiveModeLeavesRawOutputFormatAndRoiKeys) {
    // The same record is applied with and without the permissive mode, so each check states both
    // results: settings taken over in the normal mode and left alone in the other.
    for (bool god : {false, true}) {
        Model m = MakeModel();
        PresetRig r(m, god ? "fake;god=1" : "fake");
        // The snapshot picks this area up, and a normal load saves its width as 116 - 16 = 100.
        r.cam->m_roi = CamRect{16, 8, 116, 88};
        r.pl->resolutionIndex = 0;
        PresetItem item;
        r.pl->SnapshotPreset(item);
        // As a signed byte 255 is -1, which still counts as on: the checks ask only that raw and
        // raw2 are not zero.
        item.param.presetRaw = 255;
        item.param.presetRgb = 3;
        r.pl->ApplyPreset(item);
        EXPECT_EQ(r.cfg->raw != 0, !god) << god;
        EXPECT_EQ(r.cfg->raw2 != 0, !god) << god;
        EXPECT_EQ(r.pl->rgbFormat, god ? 0 : 3) << god;
        EXPECT_EQ(Key(r, "roi0"), god ? "" : "0") << god;
        EXPECT_EQ(Key(r, "xWidth0"), god ? "" : "100") << god;
    }
}

TEST(ApplyPreset, RefusedValuesKeepTheOldSettings) {
    Model m = MakeModel(0x80000000ull | 0x2000ull | 0x1ull | ZECAM_MODEL_HEATER | ZECAM_MODEL_LIGHT_SOURCE |
                        ZECAM_MODEL_BLACKLEVEL);
    m.maxheater = 3;
    m.maxlightsource = 50;
    PresetRig r(m);
    // Starting values that are neither zero nor a limit, so that a refused value that was cleared
    // or moved to the limit would be noticed.
    r.pl->heat = 2;
    r.pl->lightSource = 40;
    r.pl->blackLevel = 9;
    // While streaming, an accepted value is sent to the camera, so the absence of a call below
    // really means that the value was refused.
    r.pl->streaming = true;
    PresetItem item;
    r.pl->SnapshotPreset(item);
    // Each value lies one above its limit: 4 over a heater maximum of 3, and 51 over a light
    // source maximum of 50. Applying a record drops such a value and does not bring it into range,
    // unlike reading one.
    item.heat = 4;
    item.lightSource = 51;
    item.blackLevel = 497; // above 496, the limit of a model with 12-bit formats
    r.cam->clear();
    r.pl->ApplyPreset(item);
    EXPECT_EQ(r.pl->heat, 2);
    EXPECT_EQ(r.pl->lightSource, 40);
    EXPECT_EQ(r.pl->blackLevel, 9);
    EXPECT_FALSE(r.cam->called("bSetHeat"));
    EXPECT_FALSE(r.cam->called("bSetLightSource"));
    EXPECT_FALSE(r.cam->called("bSetBlackLevel"));
    // The limits themselves are accepted, on the same rig that has just refused the values above
    // them. The light source stays at 51 in this record and is not checked again.
    item.heat = 3;
    item.blackLevel = 496;
    r.pl->ApplyPreset(item);
    EXPECT_EQ(r.pl->heat, 3);
    EXPECT_EQ(r.pl->blackLevel, 496);
    EXPECT_TRUE(r.cam->called("bSetHeat(3)"));
    // Sent at the depth of the current 8-bit format: 496 >> (12 - 8).
    EXPECT_TRUE(r.cam->called("bSetBlackLevel(31)"));
}

TEST(ApplyPreset, RecordValuesReachTheCameraUnderTheirKeys) {
    Model m = MakeModel(0x80000000ull | 0x2000ull | 0x1ull | ZECAM_MODEL_LOW_NOISE);
    PresetRig r(m);
    r.pl->streaming = true;
    r.cam->features = kFeatHdrKB | kFeatTaillight;
    // The third entry cannot be split into two factors and serves the last part of the test.
    r.cam->binValues = {"1x1", "2x2", "bad"};
    r.cam->binMethods = {"sum", "average"};
    PresetItem item;
    r.pl->SnapshotPreset(item);
    item.param.flags |= kPLFlagLowNoise;
    item.hdrK = 300;
    item.hdrB = 20;
    item.hdrThreshold = 1000;
    // The record holds positions in the camera's lists: value 1 selects "2x2", from which the
    // camera's two factors are taken, and method 1 selects "average".
    setPresetField<uint8_t>(item, kPresetBinValue, 1);
    setPresetField<uint8_t>(item, kPresetBinMethod, 1);
    // The record stores the taillight as "off", while the key and the camera call store it as
    // "on", so a 1 here must come out as 0 in both.
    item.taillightOff = 1;
    // Each time has a number of its own, so that exchanging the two keys or the two fields would
    // be caught.
    item.triggerTime = 12345;
    item.videoTime = 23456;
    r.pl->ApplyPreset(item);
    // Each value is saved under the key the open reads back.
    EXPECT_EQ(Key(r, "HdrThreshold"), "1000");
    EXPECT_EQ(Key(r, "Taillight"), "0");
    EXPECT_TRUE(r.cam->called("bSetTaillight(0)"));
    EXPECT_EQ(Key(r, "TriggerModeTime"), "12345");
    EXPECT_EQ(Key(r, "VideoModeTime"), "23456");
    EXPECT_TRUE(r.cam->called("bSetHdrKB(300,20)"));
    // The camera gets the record's low-noise setting, as the pipeline does.
    EXPECT_TRUE(r.cam->called("bSetLowNoise(1)"));
    // Looks at the pipeline's own flags as well, since the camera call alone would not show
    // whether the block took the bit over.
    EXPECT_NE(r.pl->Pipeline()->Param.flags & kPLFlagLowNoise, 0u);
    EXPECT_EQ(r.cam->m_hwBinValue, 1);
    EXPECT_EQ(r.cam->m_hwBinMethod, 1);
    EXPECT_EQ(r.cam->m_binX, 2);
    EXPECT_EQ(r.cam->m_binY, 2);
    // A bin text that does not read as two factors of at least 1 keeps the old factors.
    setPresetField<uint8_t>(item, kPresetBinValue, 2);
    r.pl->ApplyPreset(item);
    // The index itself is taken over even though its text is unusable; only the factors stay at 2.
    EXPECT_EQ(r.cam->m_hwBinValue, 2);
    EXPECT_EQ(r.cam->m_binX, 2);
    EXPECT_EQ(r.cam->m_binY, 2);
}

// A record applied to a streaming camera that has every option: the camera hears each setting once, in
// the order the application takes them.
TEST(ApplyPreset, CameraCallsOfAFullRecordInOrder) {
    // Has the options the record below uses; the call list is compared as a whole, so a flag added
    // or taken away here can change what is expected.
    Model m =
        MakeModel(0x80000000ull | 0x2000ull | 0x1ull | ZECAM_MODEL_BINSKIP | ZECAM_MODEL_FAN |
                  ZECAM_MODEL_TEC | ZECAM_MODEL_HEATER | ZECAM_MODEL_LIGHT_SOURCE | ZECAM_MODEL_BLACKLEVEL |
                  ZECAM_MODEL_CG | ZECAM_MODEL_LOW_NOISE | ZECAM_MODEL_PRECISE_FRAMERATE);
    m.maxfanspeed = 3;
    m.maxheater = 3;
    m.maxlightsource = 50;
    m.maxCDS = 2;
    m.AntiBloomingMax = 5;
    m.VoltageBiasMin = 10;
    m.VoltageBiasMax = 100;
    PresetRig r(m);
    r.cam->features = kFeatDefectHw | kFeatDenoise | kFeatHdrKB | kFeatLowPower | kFeatReadoutMode |
                      kFeatTriggerCancel | kFeatBitRange | kFeatGlobalReset | kFeatAutoBlackLevel | kFeatCds |
                      kFeatTaillight;
    r.cam->maxOverclock = 3;
    r.cam->maxPrecise = 1000;
    r.cam->lanes = {1, 2, 4};
    r.pl->resolutionIndex = 1;
    r.pl->streaming = true;
    PresetItem item;
    // Settings that are not edited below keep the values of the snapshot, so the record is
    // complete and also brings calls for fields that are not named here.
    r.pl->SnapshotPreset(item);
    item.overclock = 2;
    item.skip = 1;
    item.fanLevel = 2;
    item.tecOn = 1;
    item.tecTarget = -50;
    item.heat = 1;
    item.lightSource = 30;
    item.denoise = 40;
    item.hdrK = 300;
    item.hdrB = 20;
    item.hdrThreshold = 1000;
    // The camera gets the level at the depth of the current 8-bit format, 64 >> (12 - 8) = 4,
    // which is why the list below has a 4.
    item.blackLevel = 64;
    item.param.flags |= kPLFlagLowNoise;
    item.lowPower = 1;
    item.readoutMode = 1;
    item.triggerCancelMode = 1;
    item.bitRange = 4;
    item.bandwidth = 80;
    item.precise = 500;
    // Two settings share this byte, one bit each: 3 leads to both bSetGlobalReset(1) and
    // bSetBlacklevelAuto(1).
    item.globalResetAutoBl = 3;
    item.cdsMode = 2;
    item.taillightOff = 1;
    // An index again: position 2 of {1, 2, 4} sends a lane value of 4.
    item.lane = 2;
    item.antiBlooming = 4;
    item.voltageBias = 50;
    // The field is an "off" switch, so 1 gives bSetDefectHW(0) as the last call.
    item.defectHwOff = 1;
    // Emptied after all the setup, so that the log starts with the first call the record causes.
    r.cam->clear();
    r.pl->ApplyPreset(item);
    // The whole list is compared, so a missing, repeated, moved or additional call fails the test.
    // A new setting in the application has to be entered at the place where it is sent. Calls such
    // as bSetExpoGain(100) and bSetExpoTime(10000) carry values that are not set above.
    const std::vector<std::string> expected = {"bSetDefectHW(1)",
                                               "bSetOverclock(2)",
                                               "bSetExpoGain(100)",
                                               "bSetBinSkip(0)",
                                               "bSetFan(2)",
                                               "bSetHeat(1)",
                                               "bSetLightSource(30)",
                                               "bSetDenoise(40)",
                                               "bSetHdrKB(300,20)",
                                               "bSetHdrThreshold(1000)",
                                               "bSetBlackLevel(4)",
                                               "bSetCG(0)",
                                               "bSetLowNoise(1)",
                                               "bSetLowPower(1)",
                                               "bSetReadoutMode(1)",
                                               "bSetTriggerCancelMode(1)",
                                               "bSetBitRange(4)",
                                               "bSetBandwidth(80,0)",
                                               "bSetExpoTime(10000)",
                                               "bSetGlobalReset(1)",
                                               "bSetBlacklevelAuto(1)",
                                               "bSetCDS(2)",
                                               "bSetTaillight(0)",
                                               "bSetLane(4)",
                                               "bSetAntiBlooming(4)",
                                               "bSetVoltageBias(50)",
                                               "bSetDefectHW(0)"};
    EXPECT_EQ(r.cam->calls, expected);
    // The settings that the record's application saves itself.
    const std::pair<const char*, const char*> keys[] = {
        {"Overclock", "2"}, {"HdrK", "300"},       {"HdrB", "20"},       {"HdrThreshold", "1000"},
        {"BitRange", "4"},  {"Bandwidth", "80"},   {"Precise01", "500"}, {"BlacklevelAuto", "1"},
        {"CDS", "2"},       {"AntiBlooming", "4"}, {"VoltageBias", "50"}};
    // The keys show the record's own numbers and not what the camera was sent, and one pair is
    // derived: BlacklevelAuto is 1 because of its bit in the byte shared with the global reset.
    for (const auto& [key, value] : keys) EXPECT_EQ(Key(r, key), value) << key;
}

} // namespace
} // namespace zecam::test
