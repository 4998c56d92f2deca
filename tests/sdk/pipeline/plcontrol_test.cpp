// The controller's further pipeline-control setters against the fake transport: rotation bits, the
// trigger-mode check, the lens motor count, pseudo colour, timed triggers, the gain mode, and the
// accessory's EEPROM configuration block.
#include "fakecam.h"

#include "models/table/featureflags.h"
#include "models/table/modelflags.h"
#include "pipeline/plstart.h"
#include "pixel/lutupdate.h"
#include "pixel/pipeline.h"
#include "pixel/pixelformat.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace zecam::test {
namespace {

constexpr uint64_t kColourModel = 0x80000000ull | 0x2000ull | 0x1ull; // RAW8 and RAW12, colour

// Returns the saved text of one configuration key. The '\0' separator makes the tree take the
// whole key as a single name, so a dot in it would not split it into levels. A missing tree, a
// missing key and a key saved as empty text all give "", so a result of "" cannot tell them apart.
std::string Key(const Rig& r, const char* key) {
    if (!r.cfg->tree) return "";
    return r.cfg->tree->get<std::string>(Implcfg::Tree::path_type(key, '\0'), "");
}

// The cases share one pipeline, so each call starts from the bit the previous one left. Going from
// 90 to 180 therefore has to clear the first bit as well as set the second, and the unsupported 45
// has to clear the 180 bit. The later 90 and 270 put a bit back so that 0 and 360 have something
// to clear.
TEST(PipelineControl, RotationSetsOneBitAndKeepsTheOthers) {
    Rig r(MakeModel(kColourModel));
    r.pl->PL_SetRotate(90); // no pipeline: nothing to change, nothing to break
    r.pl->PLNew(nullptr);
    PipeLineBase* pl = r.pl->Pipeline();
    ASSERT_NE(pl, nullptr);
    const struct {
        uint32_t degrees;
        uint32_t rotation;
    } cases[] = {{90, kPLFlagRotate90},   {180, kPLFlagRotate180},
                 {270, kPLFlagRotate270}, {45, 0},
                 {90, kPLFlagRotate90},   {0, 0},
                 {270, kPLFlagRotate270}, {360, 0}};
    // Two flags unrelated to rotation are set beforehand; a setter that assigned the whole word
    // instead of replacing its own bits would lose them.
    pl->Param.flags = kPLFlagNegative | kPLFlagDefect;
    for (const auto& c : cases) {
        r.pl->PL_SetRotate(c.degrees);
        EXPECT_EQ(pl->Param.flags, kPLFlagNegative | kPLFlagDefect | c.rotation) << c.degrees;
    }
}

// Mode and mix are both in-out arguments, so each row checks the return code and what is left in
// the two variables. Mode 3 is a request for mix: when accepted it comes back as mode 2 with mix
// 1. The rewrite comes before the external trigger check, so a software-only camera refuses mode 3
// yet still leaves 2 and 1 behind, while missing I/O lines or a missing feature refuse it with
// mode 3 untouched.
TEST(PipelineControl, TriggerModeCheck) {
    constexpr uint64_t kSoft = ZECAM_MODEL_TRIGGER_SOFT, kExt = ZECAM_MODEL_TRIGGER_EXT,
                       kFurther = kModelTriggerMix;
    const struct {
        const char* what;
        uint64_t modelFlags;
        uint32_t ioLines;
        uint64_t features;
        uint32_t mode;
        HRESULT result;
        uint32_t modeOut;
        uint8_t mix;
    } cases[] = {
        {"no camera trigger: video", 0, 0, 0, 0, ZECAM_S_OK, 0, 0},
        {"no camera trigger: software made in software", 0, 0, 0, 1, ZECAM_S_OK, 1, 0},
        {"no camera trigger: external refused", 0, 0, 0, 2, ZECAM_E_NOTIMPL, 2, 0},
        {"mode 4 without the model bit", kSoft | kExt, 0, 0, 4, ZECAM_E_INVALIDARG, 4, 0},
        {"mode 4 with the model bit", kSoft | kFurther, 0, 0, 4, ZECAM_S_OK, 4, 0},
        {"mode 4 with the model bit, no camera trigger", kFurther, 0, 0, 4, ZECAM_S_OK, 4, 0},
        {"mode 5", kSoft | kExt | kFurther, 1, kFeatTriggerMix, 5, ZECAM_E_INVALIDARG, 5, 0},
        {"mix", kSoft | kExt, 1, kFeatTriggerMix, 3, ZECAM_S_OK, 2, 1},
        {"mix without I/O lines", kSoft | kExt, 0, kFeatTriggerMix, 3, ZECAM_E_NOTIMPL, 3, 0},
        {"mix without the feature", kSoft | kExt, 2, 0, 3, ZECAM_E_NOTIMPL, 3, 0},
        {"mix on a software-only camera", kSoft, 1, kFeatTriggerMix, 3, ZECAM_E_NOTIMPL, 2, 1},
        {"external on a software-only camera", kSoft, 0, 0, 2, ZECAM_E_NOTIMPL, 2, 0},
        {"software on an external-only camera", kExt, 0, 0, 1, ZECAM_E_NOTIMPL, 1, 0},
        {"external", kExt, 0, 0, 2, ZECAM_S_OK, 2, 0},
        {"software", kSoft, 0, 0, 1, ZECAM_S_OK, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Model m = MakeModel(kColourModel | c.modelFlags);
        m.ioctrol = c.ioLines;
        Rig r(m);
        r.cam->features = c.features;
        uint32_t mode = c.mode;
        // The value 7 is neither expected outcome, so a row expecting 0 proves that the check
        // writes mix even when it refuses the mode.
        uint8_t mix = 7;
        EXPECT_EQ(r.pl->ValidateTriggerMode(mode, mix), c.result);
        EXPECT_EQ(mode, c.modeOut);
        EXPECT_EQ(mix, c.mix);
    }
}

// The position list is resized to the accepted count: growing from three to five keeps 5, 6, 7 and
// appends zeros, and shrinking to two drops the tail.
TEST(PipelineControl, MotorCountFollowsTheCamera) {
    Rig r(MakeModel(kColourModel));
    r.pl->motorPositions = {5, 6, 7};
    EXPECT_EQ(r.pl->SetMotorNumber(5), ZECAM_S_OK);
    EXPECT_EQ(r.pl->motorPositions, (std::vector<uint32_t>{5, 6, 7, 0, 0}));
    EXPECT_EQ(r.pl->SetMotorNumber(2), ZECAM_S_OK);
    EXPECT_EQ(r.pl->motorPositions, (std::vector<uint32_t>{5, 6}));
    // An entry in the fail map makes the fake camera return that code for the named call.
    r.cam->fail["bSetMotorNumber"] = ZECAM_E_GEN_FAILURE;
    EXPECT_EQ(r.pl->SetMotorNumber(4), ZECAM_E_GEN_FAILURE);
    EXPECT_EQ(r.pl->motorPositions.size(), 2u) << "a refused count keeps the list";
    // The refused call is in the log too, which shows that the camera is asked before the list is
    // touched.
    EXPECT_EQ(r.cam->calls,
              (std::vector<std::string>{"bSetMotorNumber(5)", "bSetMotorNumber(2)", "bSetMotorNumber(4)"}));
}

TEST(PipelineControl, PseudoColourChecksThenStoresAndRebuilds) {
    Rig r(MakeModel(kColourModel));
    // The argument is checked before anything else; without a pipeline the rest is unexpected.
    EXPECT_EQ(r.pl->SetPseudoStart(0x1000000), ZECAM_E_INVALIDARG);
    // 28 is one past the highest selection accepted below, 27; at the other end -1 is accepted and
    // -2 refused.
    EXPECT_EQ(r.pl->SetPseudoEnable(28), ZECAM_E_INVALIDARG);
    // 0xFF is a valid colour, so this call passes the argument check and fails on the absent
    // pipeline instead.
    EXPECT_EQ(r.pl->SetPseudoEnd(0xFF), ZECAM_E_UNEXPECTED);
    r.pl->PLNew(nullptr);
    PipeLineBase* pl = r.pl->Pipeline();
    ASSERT_NE(pl, nullptr);
    // One-byte output would turn the setters below into ZECAM_E_NOTIMPL, so colour output is a
    // precondition for the rest of the test.
    ASSERT_NE(pl->BytesPerPixel, 1);

    const struct {
        const char* what;
        std::function<HRESULT(PlBase&)> call;
        HRESULT result;
    } steps[] = {
        {"start red", [](PlBase& b) { return b.SetPseudoStart(0x0000FF); }, ZECAM_S_OK},
        {"start again", [](PlBase& b) { return b.SetPseudoStart(0x0000FF); }, ZECAM_S_FALSE},
        {"end blue", [](PlBase& b) { return b.SetPseudoEnd(0xFF0000); }, ZECAM_S_OK},
        {"selection -2", [](PlBase& b) { return b.SetPseudoEnable(-2); }, ZECAM_E_INVALIDARG},
        {"blend", [](PlBase& b) { return b.SetPseudoEnable(-1); }, ZECAM_S_OK},
        {"blend again", [](PlBase& b) { return b.SetPseudoEnable(-1); }, ZECAM_S_FALSE},
    };
    // The order of the rows matters: each "again" row repeats the value stored just before it and
    // expects ZECAM_S_FALSE, the answer for an unchanged setting.
    for (const auto& s : steps) EXPECT_EQ(s.call(*r.pl), s.result) << s.what;
    // The stored colour is the argument with bit 31 added, so 0x0000FF becomes 0x800000FF.
    // Arguments from 0x1000000 up are refused, which keeps that bit free.
    EXPECT_EQ(pl->Param.pseudoStart, 0x800000FFu);
    EXPECT_EQ(pl->Param.pseudoEnd, 0x80FF0000u);
    EXPECT_EQ(pl->Param.pseudoEnable, -1);
    // The palette was rebuilt: a blend from red at the dark end to blue at the bright end.
    EXPECT_EQ(pl->PseudoActive, 1);
    // The first index is the colour channel, 0 for red and 2 for blue, and the second is the grey
    // level. Level 0 must equal the start colour and level 255 the end colour.
    EXPECT_EQ(pl->Pseudo8[0][0], 255);
    EXPECT_EQ(pl->Pseudo8[2][0], 0);
    EXPECT_EQ(pl->Pseudo8[0][255], 0);
    EXPECT_EQ(pl->Pseudo8[2][255], 255);
    EXPECT_EQ(r.pl->SetPseudoEnable(27), ZECAM_S_OK);
    EXPECT_EQ(pl->Param.pseudoEnable, 27);
    // The setter saves the selection at once, as the open reads it back.
    int32_t saved = 0;
    EXPECT_TRUE(r.cfg->getInt("PseudoEnable", &saved));
    EXPECT_EQ(saved, 27);
    EXPECT_EQ(ReadPseudoEnable(r.cfg->tree.get()), 27);
}

TEST(PipelineControl, PseudoColourNeedsColourOutput) {
    Model m = MakeModel(kColourModel | ZECAM_MODEL_MONO);
    Rig r(m);
    // The grey format has to be chosen before PLNew builds the pipeline, whose BytesPerPixel is
    // then expected to be 1.
    r.pl->rgbFormat = kGray8;
    r.pl->PLNew(nullptr);
    ASSERT_NE(r.pl->Pipeline(), nullptr);
    ASSERT_EQ(r.pl->Pipeline()->BytesPerPixel, 1);
    // The colour and the selection 3 are both in range, so the refusal can come only from the
    // one-byte output. Neither the pipeline parameters nor the saved configuration may change.
    EXPECT_EQ(r.pl->SetPseudoEnd(0x123456), ZECAM_E_NOTIMPL);
    EXPECT_EQ(r.pl->SetPseudoEnable(3), ZECAM_E_NOTIMPL);
    EXPECT_EQ(r.pl->Pipeline()->Param.pseudoEnd, 0u);
    int32_t saved = 0;
    EXPECT_FALSE(r.cfg->getInt("PseudoEnable", &saved)) << "saved though refused";
}

TEST(PipelineControl, TimedTriggerSendsTheUtcTimeFromTheYear2000) {
    Rig r(MakeModel(kColourModel));
    r.pl->timedTriggers.assign(2, 0);
    // With two entries the valid indexes are 0 and 1, so index 2 is refused.
    EXPECT_EQ(r.pl->SetTimedTriggerHigh(2, 1), ZECAM_E_INVALIDARG);

    // 2024-03-05T06:07:08.123456789Z, its lower half stored first as the option handler does.
    const uint64_t when = 1709618828ull * 1000000000ull + 123456789ull;
    // The 64-bit nanosecond count arrives in two halves. The entry holds the lower 32 bits first;
    // SetTimedTriggerHigh then joins the upper 32 bits to it and sends the complete time.
    r.pl->timedTriggers[1] = static_cast<uint32_t>(when);
    ASSERT_EQ(r.pl->SetTimedTriggerHigh(1, static_cast<uint32_t>(when >> 32)), ZECAM_S_OK);
    EXPECT_EQ(r.pl->timedTriggers[1], when);
    // This is a reference to the fake camera's record, so the checks after the second send see the
    // new contents. The year is counted from 2000, giving 24 for 2024, and the fraction 123456789
    // ns is split into 123 ms, 456 us and 789 ns.
    const DateTimeNs& t = r.cam->timedTrigger;
    EXPECT_EQ((std::vector<unsigned>{t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond,
                                     t.microsecond, t.nanosecond}),
              (std::vector<unsigned>{24, 3, 5, 6, 7, 8, 123, 456, 789}));

    // A cleared entry is an all-zero record, not a year before 2000.
    r.pl->timedTriggers[0] = 0;
    ASSERT_EQ(r.pl->SetTimedTriggerHigh(0, 0), ZECAM_S_OK);
    EXPECT_EQ((std::vector<unsigned>{t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond,
                                     t.microsecond, t.nanosecond}),
              (std::vector<unsigned>(9, 0)));

    r.cam->fail["bSetTimedTrigger"] = ZECAM_E_GEN_FAILURE;
    EXPECT_EQ(r.pl->SetTimedTriggerHigh(1, static_cast<uint32_t>(when >> 32)), ZECAM_E_GEN_FAILURE);
}

TEST(PipelineControl, GainModeStoresSavesAndSends) {
    Rig r(MakeModel(kColourModel));
    r.cam->m_gainMode = 1;
    // Asking for the mode already in force returns ZECAM_S_FALSE and does nothing more: no camera
    // call and no saved key.
    EXPECT_EQ(r.pl->SetGainMode(1), ZECAM_S_FALSE);
    EXPECT_TRUE(r.cam->calls.empty());
    EXPECT_EQ(Key(r, "GainMode"), "");

    EXPECT_EQ(r.pl->SetGainMode(3), ZECAM_S_OK);
    EXPECT_EQ(r.cam->m_gainMode, 3);
    EXPECT_EQ(Key(r, "GainMode"), "3");
    EXPECT_EQ(r.cam->calls, (std::vector<std::string>{"bSetGainMode(3)"}));

    r.cam->fail["bSetGainMode"] = ZECAM_E_GEN_FAILURE;
    EXPECT_EQ(r.pl->SetGainMode(2), ZECAM_E_GEN_FAILURE);
    // Unlike the motor list, which keeps its old size after a refusal, the gain mode keeps the new
    // value when the camera call fails.
    EXPECT_EQ(r.cam->m_gainMode, 2) << "stored before the camera is told";
}

// Packs data with bzip2 for the EEPROM images below. Short input grows when packed, hence the 600
// spare bytes. The length variable goes in as the buffer's capacity and comes back as the packed
// size, to which the result is then cut.
std::vector<uint8_t> Compress(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out(data.size() + 600);
    unsigned int length = static_cast<unsigned int>(out.size());
    // The library takes a non-const source pointer, so it is given a copy rather than the caller's
    // constant data.
    std::vector<uint8_t> in = data;
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &length,
                                       reinterpret_cast<char*>(in.data()), static_cast<unsigned>(in.size()),
                                       9, 0, 0),
              BZ_OK);
    out.resize(length);
    return out;
}

// An accessory EEPROM image: "XW", version, the payload length L (little-endian) and the payload.
std::vector<uint8_t> Block(uint8_t version, const std::vector<uint8_t>& payload, int length = -1) {
    // A negative length means the real payload size; any other value goes into the header as
    // given, whether or not it matches the payload.
    const unsigned l = length < 0 ? static_cast<unsigned>(payload.size()) : static_cast<unsigned>(length);
    // Sized once and filled in place: gcc 12 at -O2 misreads an insert after a five-byte list as a write
    // past its end (-Warray-bounds).
    std::vector<uint8_t> image(5 + payload.size());
    image[0] = 'X';
    image[1] = 'W';
    image[2] = version;
    image[3] = uint8_t(l & 0xFF);
    image[4] = uint8_t(l >> 8);
    std::copy(payload.begin(), payload.end(), image.begin() + 5);
    return image;
}

TEST(PipelineControl, AccessoryEepromBlock) {
    const std::vector<uint8_t> config = {5, 0, 0, 0, 1, 2, 3, 4, 'a', 'b', 'c'};
    const std::vector<uint8_t> packed = Compress(config);
    // A header length of 124 is refused below, so both packed payloads must stay within 123 bytes.
    // Otherwise their rows would be testing the length check instead of the contents.
    ASSERT_LE(packed.size(), 123u);
    // 129 equal bytes pack into very little, so this payload passes the length check and is
    // refused only because it inflates to one byte more than the 128 allowed.
    const std::vector<uint8_t> tooLong = Compress(std::vector<uint8_t>(129, 7));
    ASSERT_LE(tooLong.size(), 123u);
    std::vector<uint8_t> corrupt = packed;
    // Changing one byte in the middle leaves the header and the length valid, so the fault shows
    // up only when the payload is unpacked.
    corrupt[corrupt.size() / 2] ^= 0x5A;
    std::vector<uint8_t> wrongMagic = Block(2, packed);
    wrongMagic[1] = 'X';
    std::vector<uint8_t> truncated = Block(2, packed);
    // The header still announces the full length while the image ends one byte early, so the
    // payload read comes up short.
    truncated.pop_back();

    const struct {
        const char* what;
        std::vector<uint8_t> eeprom;
        uint8_t version;
        std::vector<uint8_t> data;
    } cases[] = {
        {"a block", Block(2, packed), 2, config},
        {"the largest payload inflates to 128 bytes", Block(1, Compress(std::vector<uint8_t>(128, 7))), 1,
         std::vector<uint8_t>(128, 7)},
        {"payload inflating past 128 bytes", Block(2, tooLong), 0, {}},
        {"length 124", Block(2, std::vector<uint8_t>(124, 0), 124), 0, {}},
        {"length 0", Block(2, {}, 0), 0, {}},
        {"wrong signature", wrongMagic, 0, {}},
        {"short payload read", truncated, 0, {}},
        {"short header read", {'X', 'W', 2}, 0, {}},
        {"corrupt payload", Block(2, corrupt), 0, {}},
        {"empty EEPROM", {}, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig r(MakeModel(kColourModel));
        r.cam->eeprom = c.eeprom;
        EepromCfgBlock block;
        // The block starts with old contents, so the failing rows prove that LoadEEPROMCfg resets
        // version to 0 and empties the data rather than leaving them as they were.
        block.version = 9;
        block.data = {1, 2, 3};
        r.pl->LoadEEPROMCfg(block);
        EXPECT_EQ(block.version, c.version);
        EXPECT_EQ(block.data, c.data);
    }
}

// Rebuilding the pipeline for another pixel format keeps the caller's pipeline flag (AE-window marking).
TEST(PipelineControl, FormatRebuildKeepsTheAeWindowMark) {
    Rig r(MakeModel(kColourModel));
    // Both formats are marked as supported because the test starts in RAW8 and then switches to
    // RAW12.
    r.pl->formatSupported[kPixRaw8] = r.pl->formatSupported[kPixRaw12] = true;
    r.pl->pixelFormat = kPixRaw8;
    r.pl->PLNew(nullptr);
    ASSERT_NE(r.pl->pl8, nullptr);
    // The RAW8 pipeline is held in pl8 and the RAW12 one in pl16. The mark is set on the first and
    // read from the second, so it passes only if PLInit carries it across to the new object.
    r.pl->pl8->markAeWindow = 1;
    ASSERT_TRUE(PLInit(*r.pl, kPixRaw12));
    ASSERT_NE(r.pl->pl16, nullptr);
    EXPECT_EQ(r.pl->pl16->markAeWindow, 1);
}

} // namespace
} // namespace zecam::test
