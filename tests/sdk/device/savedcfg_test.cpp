// The saved settings over a fake transport: which keys FlushCfg writes for which models, how postCfg
// maps and bounds what it reads back, and the permissive mode that skips the caller-facing keys.
#include "device/savedcfg.h"
#include "fakedevice.h"
#include "models/table/featureflags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zecam::test {
namespace {

constexpr uint64_t kFeatBitRange = 0x8000000;

const ModelResolution kTwoSizes[] = {{640, 480, 30, 1, 1}, {320, 240, 30, 1, 1}};

Model TwoSizeModel(uint64_t flags) {
    Model m = MakeModel(flags);
    m.reslist = kTwoSizes;
    m.preview = 2;
    m.res[0] = {640, 480};
    m.res[1] = {320, 240};
    m.maxspeed = 3;
    return m;
}

Implcfg& Cfg(FakeDevice* d) {
    return *static_cast<BaseImpl*>(d)->m_cfg;
}

std::vector<std::string> Keys(const Implcfg& cfg) {
    std::vector<std::string> keys;
    for (const auto& entry : *cfg.tree) keys.push_back(entry.first);
    return keys;
}

// The keys of the camera's own state, in the order FlushCfg writes them, for three kinds of model.
TEST(SavedCfg, FlushWritesTheModelsKeysInOrder) {
    struct Case {
        const char* what;
        uint64_t flags;
        unsigned sizes;
        std::vector<std::string> keys;
    } cases[] = {
        {"one size", 0, 1, {"Binning", "FrameRate", "Raw", "RGB"}},
        {"two sizes, fan", ZECAM_MODEL_FAN, 2, {"PreviewSize", "Binning", "FrameRate", "Fan", "Raw", "RGB"}},
        {"precise frame rate",
         ZECAM_MODEL_PRECISE_FRAMERATE,
         1,
         {"Binning", "FrameRate", "Precise00", "Bandwidth", "Raw", "RGB"}},
        {"frame grabber",
         ZECAM_MODEL_PRECISE_FRAMERATE | kModelNoBandwidth,
         1,
         {"Binning", "FrameRate", "Precise00", "Raw", "RGB"}},
    };
    for (const Case& c : cases) {
        Model model = c.sizes == 2 ? TwoSizeModel(c.flags) : MakeModel(c.flags);
        FakeDevice* d = NewFake(model, "fake");
        d->m_pl->pl8.reset(); // no pipeline object: only the camera's own keys
        Cfg(d).tree->clear();
        d->FlushCfg();
        EXPECT_EQ(Keys(Cfg(d)), c.keys) << c.what;
        d->close();
    }
}

TEST(SavedCfg, StoredBinningMapsToASoftwareBinningCode) {
    const Model model = MakeModel(0);
    FakeDevice* d = NewFake(model, "fake");
    // A plain sum (0x40 and the factor) is taken only with raw output on, and comes back with it.
    const struct {
        const char* stored;
        const char* raw;
        uint8_t code;
    } cases[] = {{"132", "0", 0x84}, {"140", "0", 0x88}, {"128", "0", 0x81}, {"66", "0", 1},
                 {"66", "1", 0x42},  {"72", "1", 0x48},  {"73", "1", 1},     {"65", "1", 1},
                 {"9", "0", 1},      {"4", "0", 4},      {"0", "0", 1},      {"x", "0", 1}};
    for (const auto& c : cases) {
        Cfg(d).tree->put("Binning", c.stored);
        Cfg(d).tree->put("Raw", c.raw);
        d->postCfg();
        EXPECT_EQ(d->m_cam->m_digitalBin, c.code) << c.stored << ", raw " << c.raw;
    }
    d->close();
}

// Stored values beyond what the setters take are bounded by the setters' own limits: the lane index by
// the last entry of the lane list, the bit range by 8.
TEST(SavedCfg, RestoredValuesStayWithinTheSettersLimits) {
    const Model model = MakeModel(0);
    FakeDevice* d = NewFake(model, "fake");
    d->transport().lanes.count = 3;
    d->transport().features = kFeatBitRange;
    Cfg(d).putInt("Lane", 3);
    Cfg(d).putInt("BitRange", 16);
    d->postCfg();
    EXPECT_EQ(d->m_pl->lane, 2);
    EXPECT_EQ(d->m_pl->bitRange, 8);
    d->close();
}

// The exposure times kept per mode come back within the exposure range: taken only when in range,
// clamped in permissive mode.
TEST(SavedCfg, ModeTimesComeBackWithinTheExposureRange) {
    for (bool god : {false, true}) {
        SCOPED_TRACE(god ? "permissive" : "plain");
        const Model model = MakeModel(kModelTriggerInCamera);
        FakeDevice* d = NewFake(model, god ? "fake;god=1" : "fake");
        const uint32_t lo = 100, hi = 1000000;
        d->m_pl->expoMin = lo;
        d->m_pl->expoMax = hi;
        const uint32_t trigger = d->m_pl->triggerExpoTime;
        Cfg(d).putUInt("VideoModeTime", lo + 1);
        Cfg(d).putUInt("TriggerModeTime", hi + 1);
        d->postCfg();
        EXPECT_EQ(d->m_pl->videoExpoTime, lo + 1);
        EXPECT_EQ(d->m_pl->triggerExpoTime, god ? hi : trigger);
        d->close();
    }
}

// Presets once saved the HDR threshold as "hdrThreshold": a file holding that key still gives its
// threshold, and the value moves to "HdrThreshold", the key every writer uses; the current key wins
// over the old one.
TEST(SavedCfg, HdrThresholdOfAnOldFileMovesToItsKey) {
    const Model model = MakeModel(0);
    FakeDevice* d = NewFake(model, "fake");
    d->transport().features = kFeatHdrKB;
    Cfg(d).putInt("hdrThreshold", 1000);
    d->postCfg();
    EXPECT_EQ(d->m_pl->hdrThreshold, 1000);
    EXPECT_EQ(Cfg(d).getIntDef("HdrThreshold", -1), 1000);
    EXPECT_FALSE(Cfg(d).tree->get_child_optional("hdrThreshold"));
    Cfg(d).putInt("hdrThreshold", 7);
    Cfg(d).putInt("HdrThreshold", 2000);
    d->postCfg();
    EXPECT_EQ(d->m_pl->hdrThreshold, 2000);
    EXPECT_FALSE(Cfg(d).tree->get_child_optional("hdrThreshold"));
    d->close();
}

TEST(SavedCfg, PermissiveModeSkipsRawAndOutputMode) {
    for (bool god : {false, true}) {
        const Model model = MakeModel(0);
        FakeDevice* d = NewFake(model, god ? "fake;god=1" : "fake");
        Cfg(d).putInt("Raw", -1);
        Cfg(d).putInt("RGB", 2);
        d->postCfg();
        EXPECT_EQ(Cfg(d).raw, god ? 0 : 1) << god;
        EXPECT_EQ(Cfg(d).raw2, god ? 0 : 1) << god;
        EXPECT_EQ(d->m_pl->rgbFormat, god ? 0 : 2) << god;
        d->close();
    }
}

// The RGB output mode a model cannot give keeps the current one: 48 and 64 bits and 16-bit grey need
// deep samples, grey a mono sensor.
TEST(SavedCfg, OutputModeTheModelCannotGiveIsKept) {
    const struct {
        const char* what;
        uint64_t flags;
        uint8_t bits;
        int32_t stored;
        uint8_t taken;
    } cases[] = {
        {"grey on a colour camera", 0, 8, kGray8, kRgb24},
        {"48 bits from 8-bit samples", 0, 8, kRgb48, kRgb24},
        {"64 bits from 8-bit samples", ZECAM_MODEL_MONO, 8, kRgb64, kRgb24},
        {"16-bit grey on a deep colour camera", 0, 12, kGray16, kRgb24},
        {"16-bit grey on a deep mono camera", ZECAM_MODEL_MONO, 12, kGray16, kGray16},
        {"48 bits from deep samples", 0, 12, kRgb48, kRgb48},
        {"32 bits from 8-bit samples", 0, 8, kRgb32, kRgb32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Model model = MakeModel(c.flags);
        model.maxbitdepth = c.bits;
        FakeDevice* d = NewFake(model, "fake");
        d->m_pl->rgbFormat = kRgb24;
        Cfg(d).putInt("RGB", c.stored);
        d->postCfg();
        EXPECT_EQ(d->m_pl->rgbFormat, c.taken);
        d->close();
    }
}

// The black-balance levels of the current format come back clamped to the format's range (255 for 8-bit
// samples); a mono camera takes its grey level for all three.
TEST(SavedCfg, BlackBalanceComesBackWithinTheFormatsRange) {
    for (const bool mono : {false, true}) {
        SCOPED_TRACE(mono ? "mono" : "colour");
        const Model model = TwoSizeModel(mono ? ZECAM_MODEL_MONO : 0);
        FakeDevice* d = NewFake(model, "fake");
        const unsigned format = d->m_pl->pixelFormat;
        ASSERT_EQ(BlackBalanceMax(d->m_pl->pixelFormat), 255);
        Cfg(d).putInt(("BBR" + std::to_string(format)).c_str(), 300);
        Cfg(d).putInt(("BBG" + std::to_string(format)).c_str(), 12);
        Cfg(d).putInt(("BBB" + std::to_string(format)).c_str(), 40);
        d->postCfg(); // makes the pipeline object when there is none
        ASSERT_NE(d->m_pl->Pipeline(), nullptr);
        const uint16_t* bb = d->m_pl->Pipeline()->Param.blackBalance;
        const std::vector<uint16_t> want =
            mono ? std::vector<uint16_t>{12, 12, 12} : std::vector<uint16_t>{255, 12, 40};
        EXPECT_EQ(std::vector<uint16_t>(bb, bb + 3), want);
        d->close();
    }
}

TEST(SavedCfg, FlushThenPostRestoresTheState) {
    const Model model = TwoSizeModel(ZECAM_MODEL_FAN | ZECAM_MODEL_BINSKIP);
    FakeDevice* d = NewFake(model, "fake");
    d->m_pl->resolutionIndex = 1;
    d->m_pl->speed = 2;
    d->m_pl->fan = 0;
    d->m_pl->skip = 1;
    d->m_cam->m_digitalBin = 0x83;
    Cfg(d).raw = 1;
    d->FlushCfg();
    d->m_pl->resolutionIndex = 0;
    d->m_pl->speed = 0;
    d->m_pl->skip = 0;
    d->m_cam->m_digitalBin = 1;
    Cfg(d).raw = 0;
    d->postCfg();
    EXPECT_EQ(d->m_pl->resolutionIndex, 1);
    EXPECT_EQ(d->m_pl->speed, 2);
    EXPECT_EQ(d->m_pl->skip, 1u);
    EXPECT_EQ(d->m_cam->m_digitalBin, 0x83);
    EXPECT_EQ(Cfg(d).raw, 1);
    d->close();
}

} // namespace
} // namespace zecam::test
