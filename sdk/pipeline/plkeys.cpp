/*
 * Moves a pipeline's image parameters to and from the settings tree, through one template for
 * saving and one for reading, each instantiated for the 8-bit and the 16-bit pipeline. Both
 * directions work on the block in pl.Param, and the model decides which keys take part, so a
 * condition changed in one direction usually needs the same change in the other. Reading relies on
 * a pipeline whose model, size, exposure limits and default block are already filled in, because
 * those serve as defaults and ranges. It ends by rebuilding the lookup tables from the values it
 * has just loaded. BindSettings is separate: it links the pipeline to its settings for later
 * single-key writes.
 */
#include "pipeline/plkeys.h"
#include "models/table/model.h"

#include "api/core/cfgkeys.h"
#include "api/core/dllcfg.h"
#include "pixel/lutupdate.h"
#include "pixel/plconfig.h"
#include "pixel/plinputs.h"
#include "settings/implcfg.h"

#include <boost/property_tree/ptree.hpp>

#include <cstdio>

namespace zecam {

namespace {

// Rows are exposure, white balance and black balance; columns are left, top, right and bottom. The
// row number also indexes windowSet, wantWindow and the local rects arrays below, so the row order
// must match theirs.
constexpr const char* kRectKeys[3][4] = {
    {kKeyAERectLeft, kKeyAERectTop, kKeyAERectRight, kKeyAERectBottom},
    {kKeyAWBRectLeft, kKeyAWBRectTop, kKeyAWBRectRight, kKeyAWBRectBottom},
    {kKeyABBRectLeft, kKeyABBRectTop, kKeyABBRectRight, kKeyABBRectBottom},
};

// Turns the rotation bits into the degrees stored under the rotate key, which the switch in ReadOf
// turns back into a bit. If several bits are set the smallest angle wins: with the 90 and 270 bits
// both set, 90 is stored.
uint32_t RotateDegrees(uint32_t flags) {
    if (flags & kPLFlagRotate90) return 90;
    if (flags & kPLFlagRotate180) return 180;
    if (flags & kPLFlagRotate270) return 270;
    return 0;
}

// The stored curve outranks the filmic one, so a block holding both bits is saved as 1; 0 means
// neither bit is set.
uint32_t ToneMappingValue(uint32_t flags) {
    if (flags & kPLFlagStoredCurve) return 1;
    if (flags & kPLFlagFilmicCurve) return 2;
    return 0;
}

// Works for both pipeline widths because it touches nothing but fields the two share. It is not a
// pure read of the pipeline: windows set in pixels are converted into pl.Param on the way out.
template <class P>
void SaveOf(P& pl, Implcfg* cfg) {
    if (!cfg) return;
    const PLModelInfo model = ModelInfoOf(pl.ModelDesc);
    const bool colour = !model.mono();
    const bool tempTint = cfg->tempTint != 0;
    PLConfigT& p = pl.Param;
    // Room for a key name plus its number suffix. snprintf is given the size, so a longer name
    // would be cut short and address a different key instead of overrunning the buffer.
    char key[32];

    if (colour) {
        cfg->putUChar(kKeyVideoDemosaic, p.videoDemosaic);
        cfg->putUChar(kKeyStillDemosaic, p.stillDemosaic);
    }
    cfg->putUChar(kKeyAutoExposureTarget, p.aeTarget);
    // Mode 2 (once) is a run, not a state: it ends with the automatic exposure off, and is stored as
    // that (0), with the exposure it reached; the open takes 0 or 1 and would read a stored 2 as the
    // configuration's default.
    cfg->putInt(kKeyAutoExposureEnable, p.aeEnable == 2 ? 0 : p.aeEnable);
    cfg->putUChar(kKeyAutoExposureTarget, p.aeTarget);
    cfg->putUChar(kKeyAePercent, p.aePercent);
    if (pl.AntiShutterCap) cfg->putUChar(kKeyAntiShutterEffect, p.antiShutter);
    // Such models keep one exposure per resolution: at resolution index 2 the key is the exposure
    // name followed by 2. ReadOf builds the same name, so changing the format here alone would
    // lose the stored times.
    if (model.perResolutionExposure) {
        std::snprintf(key, sizeof key, "%s%d", kKeyExposureTime, pl.ResolutionIndex);
        cfg->putUInt(key, p.expoTime);
    } else {
        cfg->putUInt(kKeyExposureTime, p.expoTime);
    }
    if (model.gainRange()) cfg->putUShort(kKeyExposureAGain, p.expoGain);
    if (colour) {
        // One form of white balance is stored, chosen by the settings. ReadOf makes its choice
        // from the same field.
        if (tempTint) {
            cfg->putInt(kKeyWhiteBalanceTemp, p.wbA);
            cfg->putInt(kKeyWhiteBalanceTint, p.wbB);
        } else {
            // The live gain is stored as an offset from 128: a gain of 100 is written as -28, and
            // ReadOf adds the 128 back.
            cfg->putInt(kKeyWBGainR, pl.wbGain[0] - 128);
            cfg->putInt(kKeyWBGainG, pl.wbGain[1] - 128);
            cfg->putInt(kKeyWBGainB, pl.wbGain[2] - 128);
        }
        cfg->putInt(kKeyHue, p.hue);
        cfg->putInt(kKeySaturation, p.saturation);
        cfg->putInt(kKeyBrightness, p.brightness);
        cfg->putUChar(kKeyMonochromeEnable, p.monochrome);
        cfg->putInt(kKeyAwbContinuous, p.awbContinuous);
    }
    cfg->putInt(kKeyContrast, p.contrast);
    cfg->putInt(kKeyGamma, p.gamma);
    cfg->putUInt(kKeyMirrorDirection, p.mirror);
    if (model.gainRange()) cfg->putUChar(kKeyAePolicy, p.aePolicy);
    cfg->putInt(kKeyAeThreshold, p.aeThreshold);
    cfg->putInt(kKeyAeThldTrigger, p.aeThldTrigger);
    cfg->putUShort(kKeyExpoTimeDamp, p.expoTimeDamp);
    cfg->putUShort(kKeyExpoGainDamp, p.expoGainDamp);
    cfg->putUShort(kKeyOverexposure, p.overexposure);

    // The windows asked for, not those a region moved.
    int32_t* rects[3] = {p.aeRect, p.awbRect, p.abbRect};
    for (int k = 0; k < 3; ++k) {
        // A window never set in pixels has nothing to convert, so its keys in the tree stay as
        // they are. Row 1 is the white-balance window, which a monochrome model does not store.
        if (!pl.windowSet[k] || (k == 1 && !colour)) continue;
        const RECT& w = pl.wantWindow[k];
        // Left and right scale with the width, top and bottom with the height. The stored numbers
        // are fractions of the image, not pixels, so they do not depend on the resolution in use.
        rects[k][0] = PixelToRectUnits(w.left, pl.Width);
        rects[k][1] = PixelToRectUnits(w.top, pl.Height);
        rects[k][2] = PixelToRectUnits(w.right, pl.Width);
        rects[k][3] = PixelToRectUnits(w.bottom, pl.Height);
        for (int i = 0; i < 4; ++i) cfg->putInt(kRectKeys[k][i], rects[k][i]);
    }

    cfg->putUInt(kKeyHZ50, p.lightFrequency);
    cfg->putInt(kKeyNegative, (p.flags & kPLFlagNegative) ? 1 : 0);
    if (model.flag & ZECAM_MODEL_LOW_NOISE) cfg->putInt(kKeyLowNoise, (p.flags & kPLFlagLowNoise) ? 1 : 0);
    cfg->putUInt(kKeyRotate, RotateDegrees(p.flags));
    cfg->putUInt(kKeyToneMapping, ToneMappingValue(p.flags));
    if (model.flag & ZECAM_MODEL_CG)
        cfg->putUChar(kKeyCG, static_cast<uint8_t>(((p.flags & kPLFlagCgBit1) ? 2 : 0) +
                                                   ((p.flags & kPLFlagCgBit0) ? 1 : 0)));
    cfg->putUChar(kKeyDefectT1, p.defectT1);
    cfg->putUChar(kKeyDefectT2, p.defectT2);
    cfg->putUInt(kKeyPseudoStart, p.pseudoStart);
    cfg->putUInt(kKeyPseudoEnd, p.pseudoEnd);
    cfg->putInt(kKeyPseudoEnable, p.pseudoEnable);
    // Each of the four channels has its own pair of keys, the level name followed by 0 to 3.
    for (unsigned i = 0; i < 4; ++i) {
        std::snprintf(key, sizeof key, "%s%u", kKeyLevelLow, i);
        cfg->putUChar(key, p.levelLow[i]);
        std::snprintf(key, sizeof key, "%s%u", kKeyLevelHigh, i);
        cfg->putUChar(key, p.levelHigh[i]);
    }
}

// These two overloads let the template call the table rebuild without knowing the pipeline's
// width. The false argument keeps the RGB gains that ReadOf has just loaded.
void UpdateKeepingGains(PipeLine8& pl) {
    UpdateAllLuts8(pl, false);
}
void UpdateKeepingGains(PipeLine16& pl) {
    UpdateAllLuts16(pl, false);
}

// Several reads pass the current block value as the default, so the block must hold its defaults
// before this runs. pl.ModelDesc, ResolutionIndex, PixelFormat, Bits and the exposure limits must
// be set as well; PLNew fills them all first.
template <class P>
void ReadOf(P& pl, const Implcfg* cfg) {
    const PLModelInfo model = ModelInfoOf(pl.ModelDesc);
    const bool colour = !model.mono();
    PLConfigT& p = pl.Param;
    char key[32];
    if (cfg) {
        // The lock lasts to the end of this block because the raw tree pointer taken below is used
        // until near its end, by PtreeGetUChar and ReadPseudoEnable.
        const auto lock = cfg->lockTree();
        const Implcfg::Tree* tree = cfg->tree.get();
        if (colour) {
            p.videoDemosaic = PtreeGetUChar(tree, kKeyVideoDemosaic);
            // An unknown method number falls back to 0 and is not limited to 4.
            if (p.videoDemosaic > 4) p.videoDemosaic = 0;
            p.stillDemosaic = PtreeGetUChar(tree, kKeyStillDemosaic);
            if (p.stillDemosaic > 4) p.stillDemosaic = 0;
        }
        p.aeTarget = cfg->getUCharRange(kKeyAutoExposureTarget, 120, 16, 220);
        p.aeEnable = cfg->getIntRange(kKeyAutoExposureEnable, cfg->ae, 0, 1);
        // 100 and 0 both measure the average brightness; each comes back as it was given.
        p.aePercent = cfg->getUCharRange(kKeyAePercent, 0, 0, 100);
        if (pl.AntiShutterCap)
            p.antiShutter = cfg->getUCharRange(kKeyAntiShutterEffect, model.antiShutterDefault, 0, 1);
        if (model.perResolutionExposure)
            std::snprintf(key, sizeof key, "%s%d", kKeyExposureTime, pl.ResolutionIndex);
        else
            std::snprintf(key, sizeof key, "%s", kKeyExposureTime);
        // The limits come from the pipeline, so expoMin, expoMax and expoDefault must be in place
        // before the read.
        p.expoTime = cfg->getUIntRange(key, pl.expoDefault, pl.expoMin, pl.expoMax);
        // The live exposure follows the block, so both start from the same time.
        pl.curExpoTime = p.expoTime;
        if (model.gainRange()) {
            p.expoGain =
                cfg->getUShortRange(kKeyExposureAGain, model.defaultGain, model.minGain, model.maxGain);
            pl.curGain = p.expoGain;
        }
        if (colour) {
            if (cfg->tempTint) {
                p.wbA = cfg->getIntRange(kKeyWhiteBalanceTemp, kPLNeutralTemp, 2000, 15000);
                p.wbB = cfg->getIntRange(kKeyWhiteBalanceTint, kPLNeutralTint, 200, 2500);
            } else {
                // A stored -127..127 becomes a live gain of 1..255, so a gain read here is never
                // 0; a missing key gives 128.
                pl.wbGain[0] = cfg->getIntRange(kKeyWBGainR, 0, -127, 127) + 128;
                pl.wbGain[1] = cfg->getIntRange(kKeyWBGainG, 0, -127, 127) + 128;
                pl.wbGain[2] = cfg->getIntRange(kKeyWBGainB, 0, -127, 127) + 128;
            }
            p.hue = cfg->getIntRange(kKeyHue, 0, -180, 180);
            p.saturation = cfg->getIntRange(kKeySaturation, 128, 0, 255);
            p.brightness = cfg->getIntRange(kKeyBrightness, 0, -255, 255);
            p.monochrome = cfg->getUCharRange(kKeyMonochromeEnable, 0, 0, 1);
            p.awbContinuous = cfg->getIntDef(kKeyAwbContinuous, 0);
        }
        p.contrast = cfg->getIntRange(kKeyContrast, 0, -255, 255);
        p.gamma = cfg->getIntRange(kKeyGamma, 100, 20, g_dllcfg.MaxGamma);
        p.mirror = static_cast<uint8_t>(cfg->getUIntRange(kKeyMirrorDirection, 0, 0, 3));
        if (model.gainRange()) p.aePolicy = cfg->getUCharRange(kKeyAePolicy, p.aePolicy, 0, 3);
        p.aeThreshold = cfg->getUCharRange(kKeyAeThreshold, static_cast<uint8_t>(p.aeThreshold), 2, 15);
        pl.aeThresholdWork = p.aeThreshold;
        p.aeThldTrigger = cfg->getUCharRange(kKeyAeThldTrigger, static_cast<uint8_t>(p.aeThldTrigger), 2, 64);
        p.expoTimeDamp = cfg->getUShortRange(kKeyExpoTimeDamp, p.expoTimeDamp, 0, 1000);
        p.expoGainDamp = cfg->getUShortRange(kKeyExpoGainDamp, p.expoGainDamp, 0, 1000);
        p.overexposure = cfg->getUShortRange(kKeyOverexposure, p.overexposure, 0, 1000);
        // A missing edge falls back to the centre window. The values go straight into the block in
        // relative units and wantWindow is not touched.
        int32_t* rects[3] = {p.aeRect, p.awbRect, p.abbRect};
        const int32_t centre[4] = {kPLRectLow, kPLRectLow, kPLRectHigh, kPLRectHigh};
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 4; ++i)
                rects[k][i] = cfg->getIntRange(kRectKeys[k][i], centre[i], 0, kPLRectUnit);
        p.lightFrequency = cfg->getUCharRange(kKeyHZ50, p.lightFrequency, 0, 2);
        const bool negative = cfg->getIntRange(kKeyNegative, (p.flags & kPLFlagNegative) ? 1 : 0, 0, 1) != 0;
        p.flags = negative ? p.flags | kPLFlagNegative : p.flags & ~kPLFlagNegative;
        if (model.flag & ZECAM_MODEL_LOW_NOISE) {
            const bool lowNoise = cfg->getIntRange(kKeyLowNoise, model.lowNoiseDefault ? 1 : 0, 0, 1) != 0;
            p.flags = lowNoise ? p.flags | kPLFlagLowNoise : p.flags & ~kPLFlagLowNoise;
        }
        switch (cfg->getUIntDef(kKeyRotate, 0)) {
        case 90:
            p.flags |= kPLFlagRotate90;
            break;
        case 180:
            p.flags |= kPLFlagRotate180;
            break;
        case 270:
            p.flags |= kPLFlagRotate270;
            break;
        default:
            break;
        }
        // 1 and 2 add their bit to what the block holds (the default has bit 8): bit 7 wins wherever
        // both are set, and the next save writes 1.
        switch (cfg->getUIntRange(kKeyToneMapping, static_cast<uint32_t>(g_dllcfg.ToneMapping), 0, 2)) {
        case 1:
            p.flags |= kPLFlagStoredCurve;
            break;
        case 2:
            p.flags |= kPLFlagFilmicCurve;
            break;
        default:
            // The default block has the filmic bit set, so 0 has to clear both bits to switch the
            // curves off.
            p.flags &= ~(kPLFlagStoredCurve | kPLFlagFilmicCurve);
            break;
        }
        if (model.flag & kModelFlagCgKey) {
            const uint8_t cgMax = (model.flag & kModelFlagCgThreeModes) ? 2 : 1;
            const uint8_t cg = cfg->getUCharRange(kKeyCG, model.cgDefault, 0, cgMax);
            // Both bits are cleared first so that no default bit mixes with the stored mode: 1
            // sets bit 0 alone, and 2 sets bit 1 alone.
            p.flags &= ~(kPLFlagCgBit0 | kPLFlagCgBit1);
            if (cg & 1) p.flags |= kPLFlagCgBit0;
            if (cg & 2) p.flags |= kPLFlagCgBit1;
        }
        p.defectT1 = cfg->getUCharRange(kKeyDefectT1, 0, 0, 100);
        p.defectT2 = cfg->getUCharRange(kKeyDefectT2, 0, 0, 100);
        p.pseudoStart = cfg->getUIntDef(kKeyPseudoStart, 0);
        if (p.pseudoStart & 0x7F000000u) p.pseudoStart = 0;
        p.pseudoEnd = cfg->getUIntDef(kKeyPseudoEnd, 0);
        if (p.pseudoEnd & 0x7F000000u) p.pseudoEnd = 0;
        p.pseudoEnable = static_cast<int8_t>(ReadPseudoEnable(tree));
        for (unsigned i = 0; i < 4; ++i) {
            std::snprintf(key, sizeof key, "%s%u", kKeyLevelLow, i);
            p.levelLow[i] = cfg->getUCharRange(key, 0, 0, 255);
            std::snprintf(key, sizeof key, "%s%u", kKeyLevelHigh, i);
            p.levelHigh[i] = cfg->getUCharRange(key, 255, 0, 255);
            // An empty or reversed range is replaced as a pair by the full one: 200 and 100 become
            // 0 and 255, and so do two equal levels.
            if (!(p.levelLow[i] < p.levelHigh[i])) {
                p.levelLow[i] = 0;
                p.levelHigh[i] = 255;
            }
        }
    }
    // Runs with or without settings, and overrides whatever colour values the default block held.
    if (!colour) {
        p.wbA = kPLNeutralTemp;
        p.wbB = kPLNeutralTint;
        p.hue = 0;
        p.saturation = 128;
        p.brightness = 0;
        p.monochrome = 1;
        p.awbContinuous = 0;
        uint16_t black = 0;
        if (cfg) {
            std::snprintf(key, sizeof key, "%s%u", kKeyBBG, static_cast<unsigned>(pl.PixelFormat));
            // Keeps the shift within 1 to 16 bits, so the limit fits 16 bits: 12 bits allow a
            // black level up to 4095, and a depth outside that range is treated as 16.
            const unsigned bits = pl.Bits >= 1 && pl.Bits <= 16 ? pl.Bits : 16;
            black = cfg->getUShortRange(key, 0, 0, static_cast<uint16_t>((1u << bits) - 1));
        }
        p.blackBalance[0] = p.blackBalance[1] = p.blackBalance[2] = black;
    }
    // Must stay last, since the tables are computed from the parameters loaded above. It also runs
    // without settings, so the tables match the default block.
    UpdateKeepingGains(pl);
}

} // namespace

// The key writer holds cfg as a plain pointer and owns nothing, so the settings must outlive every
// use of SaveKey.
void BindSettings(PipeLineBase& pl, Implcfg* cfg) {
    pl.TempTint = cfg && cfg->tempTint ? 1 : 0;
    pl.AeDefault = cfg ? cfg->ae : 1;
    if (cfg)
        pl.SaveKey = [cfg](const char* key, int32_t value) { cfg->putInt(key, value); };
    else
        pl.SaveKey = nullptr;
}

void SavePLParam8(PipeLine8& pl, Implcfg* cfg) {
    SaveOf(pl, cfg);
}
void SavePLParam16(PipeLine16& pl, Implcfg* cfg) {
    SaveOf(pl, cfg);
}
void ReadPLParam8(PipeLine8& pl, const Implcfg* cfg) {
    ReadOf(pl, cfg);
}
void ReadPLParam16(PipeLine16& pl, const Implcfg* cfg) {
    ReadOf(pl, cfg);
}

uint8_t PtreeGetUChar(const boost::property_tree::ptree* tree, const char* key) {
    if (!tree || !key) return 0;
    WatchCfgKey(key, false); // read past the settings store's readers
    const auto value = tree->get_optional<int>(boost::property_tree::ptree::path_type(key, '.'));
    // The range is checked before the narrowing cast; otherwise a stored 300 would wrap to 44 and
    // pass for a real value.
    if (!value || *value < 0 || *value > 255) return 0;
    return static_cast<uint8_t>(*value);
}

} // namespace zecam
