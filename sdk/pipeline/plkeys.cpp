#include "pipeline/plkeys.h"
#include "models/table/model.h"

#include "api/core/dllcfg.h"
#include "pixel/lutupdate.h"
#include "pixel/plconfig.h"
#include "pixel/plinputs.h"
#include "settings/implcfg.h"

#include <boost/property_tree/ptree.hpp>

#include <cstdio>

namespace zecam {

namespace {

constexpr const char* kRectKeys[3][4] = {
    {"AERectLeft", "AERectTop", "AERectRight", "AERectBottom"},
    {"AWBRectLeft", "AWBRectTop", "AWBRectRight", "AWBRectBottom"},
    {"ABBRectLeft", "ABBRectTop", "ABBRectRight", "ABBRectBottom"},
};

uint32_t RotateDegrees(uint32_t flags) {
    if (flags & kPLFlagRotate90) return 90;
    if (flags & kPLFlagRotate180) return 180;
    if (flags & kPLFlagRotate270) return 270;
    return 0;
}

uint32_t ToneMappingValue(uint32_t flags) {
    if (flags & kPLFlagStoredCurve) return 1;
    if (flags & kPLFlagFilmicCurve) return 2;
    return 0;
}

template <class P>
void SaveOf(P& pl, Implcfg* cfg) {
    if (!cfg) return;
    const PLModelInfo model = ModelInfoOf(pl.ModelDesc);
    const bool colour = !model.mono();
    const bool tempTint = cfg->tempTint != 0;
    PLConfigT& p = pl.Param;
    char key[32];

    if (colour) {
        cfg->putUChar("VideoDemosaic", p.videoDemosaic);
        cfg->putUChar("StillDemosaic", p.stillDemosaic);
    }
    cfg->putUChar("AutoExposureTarget", p.aeTarget);
    cfg->putInt("AutoExposureEnable", p.aeEnable);
    cfg->putUChar("AutoExposureTarget", p.aeTarget);
    cfg->putUChar("AePercent", p.aePercent);
    if (pl.AntiShutterCap) cfg->putUChar("AntiShutterEffect", p.antiShutter);
    if (model.perResolutionExposure) {
        std::snprintf(key, sizeof key, "ExposureTime%d", pl.ResolutionIndex);
        cfg->putUInt(key, p.expoTime);
    } else {
        cfg->putUInt("ExposureTime", p.expoTime);
    }
    if (model.gainRange()) cfg->putUShort("ExposureAGain", p.expoGain);
    if (colour) {
        if (tempTint) {
            cfg->putInt("WhiteBalanceTemp", p.wbA);
            cfg->putInt("WhiteBalanceTint", p.wbB);
        } else {
            cfg->putInt("WBGainR", pl.wbGain[0] - 128);
            cfg->putInt("WBGainG", pl.wbGain[1] - 128);
            cfg->putInt("WBGainB", pl.wbGain[2] - 128);
        }
        cfg->putInt("Hue", p.hue);
        cfg->putInt("Saturation", p.saturation);
        cfg->putInt("Brightness", p.brightness);
        cfg->putUChar("MonochromeEnable", p.monochrome);
        cfg->putInt("AwbContinuous", p.awbContinuous);
    }
    cfg->putInt("Contrast", p.contrast);
    cfg->putInt("Gamma", p.gamma);
    cfg->putUInt("MirrorDirection", p.mirror);
    if (model.gainRange()) cfg->putUChar("AePolicy", p.aePolicy);
    cfg->putInt("AeThreshold", p.aeThreshold);
    cfg->putInt("AeThldTrigger", p.aeThldTrigger);
    cfg->putUShort("ExpoTimeDamp", p.expoTimeDamp);
    cfg->putUShort("ExpoGainDamp", p.expoGainDamp);
    cfg->putUShort("Overexposure", p.overexposure);

    const RECT* windows[3] = {&pl.aeWindow, &pl.awbWindow, &pl.abbWindow};
    int32_t* rects[3] = {p.aeRect, p.awbRect, p.abbRect};
    for (int k = 0; k < 3; ++k) {
        if (!pl.windowSet[k] || (k == 1 && !colour)) continue;
        rects[k][0] = PixelToRectUnits(windows[k]->left, pl.Width);
        rects[k][1] = PixelToRectUnits(windows[k]->top, pl.Height);
        rects[k][2] = PixelToRectUnits(windows[k]->right, pl.Width);
        rects[k][3] = PixelToRectUnits(windows[k]->bottom, pl.Height);
        for (int i = 0; i < 4; ++i) cfg->putInt(kRectKeys[k][i], rects[k][i]);
    }

    cfg->putUInt("HZ50", p.lightFrequency);
    cfg->putInt("Negative", (p.flags & kPLFlagNegative) ? 1 : 0);
    if (model.flag & ZECAM_MODEL_LOW_NOISE) cfg->putInt("LowNoise", (p.flags & kPLFlagLowNoise) ? 1 : 0);
    cfg->putUInt("Rotate", RotateDegrees(p.flags));
    cfg->putUInt("ToneMapping", ToneMappingValue(p.flags));
    if (model.flag & ZECAM_MODEL_CG)
        cfg->putUChar("CG", static_cast<uint8_t>(((p.flags & kPLFlagCgBit1) ? 2 : 0) +
                                                 ((p.flags & kPLFlagCgBit0) ? 1 : 0)));
    cfg->putUChar("DefectT1", p.defectT1);
    cfg->putUChar("DefectT2", p.defectT2);
    cfg->putUInt("PseudoStart", p.pseudoStart);
    cfg->putUInt("PseudoEnd", p.pseudoEnd);
    if (cfg->tree) {
        const auto lock = cfg->lockTree();
        cfg->tree->put("PseudoEnable", static_cast<int16_t>(p.pseudoEnable));
    }
    for (unsigned i = 0; i < 4; ++i) {
        std::snprintf(key, sizeof key, "LevelLow%u", i);
        cfg->putUChar(key, p.levelLow[i]);
        std::snprintf(key, sizeof key, "LevelHigh%u", i);
        cfg->putUChar(key, p.levelHigh[i]);
    }
}

void UpdateKeepingGains(PipeLine8& pl) {
    UpdateAllLuts8(pl, false);
}
void UpdateKeepingGains(PipeLine16& pl) {
    UpdateAllLuts16(pl, false);
}

template <class P>
void ReadOf(P& pl, const Implcfg* cfg) {
    const PLModelInfo model = ModelInfoOf(pl.ModelDesc);
    const bool colour = !model.mono();
    PLConfigT& p = pl.Param;
    char key[32];
    if (cfg) {
        const auto lock = cfg->lockTree();
        const Implcfg::Tree* tree = cfg->tree.get();
        if (colour) {
            p.videoDemosaic = PtreeGetUChar(tree, "VideoDemosaic");
            if (p.videoDemosaic > 4) p.videoDemosaic = 0;
            p.stillDemosaic = PtreeGetUChar(tree, "StillDemosaic");
            if (p.stillDemosaic > 4) p.stillDemosaic = 0;
        }
        p.aeTarget = cfg->getUCharRange("AutoExposureTarget", 120, 16, 220);
        p.aeEnable = cfg->getIntRange("AutoExposureEnable", cfg->ae, 0, 1);
        p.aePercent = cfg->getUCharRange("AePercent", 0, 0, 100);
        if (p.aePercent == 100) p.aePercent = 0;
        if (pl.AntiShutterCap)
            p.antiShutter = cfg->getUCharRange("AntiShutterEffect", model.antiShutterDefault, 0, 1);
        if (model.perResolutionExposure)
            std::snprintf(key, sizeof key, "ExposureTime%d", pl.ResolutionIndex);
        else
            std::snprintf(key, sizeof key, "ExposureTime");
        p.expoTime = cfg->getUIntRange(key, pl.expoDefault, pl.expoMin, pl.expoMax);
        pl.curExpoTime = p.expoTime;
        if (model.gainRange()) {
            p.expoGain =
                cfg->getUShortRange("ExposureAGain", model.defaultGain, model.minGain, model.maxGain);
            pl.curGain = p.expoGain;
        }
        if (colour) {
            if (cfg->tempTint) {
                p.wbA = cfg->getIntRange("WhiteBalanceTemp", kPLNeutralTemp, 2000, 15000);
                p.wbB = cfg->getIntRange("WhiteBalanceTint", kPLNeutralTint, 200, 2500);
            } else {
                pl.wbGain[0] = cfg->getIntRange("WBGainR", 0, -127, 127) + 128;
                pl.wbGain[1] = cfg->getIntRange("WBGainG", 0, -127, 127) + 128;
                pl.wbGain[2] = cfg->getIntRange("WBGainB", 0, -127, 127) + 128;
            }
            p.hue = cfg->getIntRange("Hue", 0, -180, 180);
            p.saturation = cfg->getIntRange("Saturation", 128, 0, 255);
            p.brightness = cfg->getIntRange("Brightness", 0, -255, 255);
            p.monochrome = cfg->getUCharRange("MonochromeEnable", 0, 0, 1);
            p.awbContinuous = cfg->getIntDef("AwbContinuous", 0);
        }
        p.contrast = cfg->getIntRange("Contrast", 0, -255, 255);
        p.gamma = cfg->getIntRange("Gamma", 100, 20, g_dllcfg.MaxGamma);
        p.mirror = static_cast<uint8_t>(cfg->getUIntRange("MirrorDirection", 0, 0, 3));
        if (model.gainRange()) p.aePolicy = cfg->getUCharRange("AePolicy", p.aePolicy, 0, 3);
        p.aeThreshold = cfg->getUCharRange("AeThreshold", static_cast<uint8_t>(p.aeThreshold), 2, 15);
        pl.aeThresholdWork = p.aeThreshold;
        p.aeThldTrigger = cfg->getUCharRange("AeThldTrigger", static_cast<uint8_t>(p.aeThldTrigger), 2, 64);
        p.expoTimeDamp = cfg->getUShortRange("ExpoTimeDamp", p.expoTimeDamp, 0, 1000);
        p.expoGainDamp = cfg->getUShortRange("ExpoGainDamp", p.expoGainDamp, 0, 1000);
        p.overexposure = cfg->getUShortRange("Overexposure", p.overexposure, 0, 1000);
        int32_t* rects[3] = {p.aeRect, p.awbRect, p.abbRect};
        const int32_t centre[4] = {kPLRectLow, kPLRectLow, kPLRectHigh, kPLRectHigh};
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 4; ++i)
                rects[k][i] = cfg->getIntRange(kRectKeys[k][i], centre[i], 0, kPLRectUnit);
        p.lightFrequency = cfg->getUCharRange("HZ50", p.lightFrequency, 0, 2);
        const bool negative = cfg->getIntRange("Negative", (p.flags & kPLFlagNegative) ? 1 : 0, 0, 1) != 0;
        p.flags = negative ? p.flags | kPLFlagNegative : p.flags & ~kPLFlagNegative;
        if (model.flag & ZECAM_MODEL_LOW_NOISE) {
            const bool lowNoise = cfg->getIntRange("LowNoise", model.lowNoiseDefault ? 1 : 0, 0, 1) != 0;
            p.flags = lowNoise ? p.flags | kPLFlagLowNoise : p.flags & ~kPLFlagLowNoise;
        }
        switch (cfg->getUIntDef("Rotate", 0)) {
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
        switch (cfg->getUIntRange("ToneMapping", static_cast<uint32_t>(g_dllcfg.ToneMapping), 0, 2)) {
        case 1:
            p.flags |= kPLFlagStoredCurve;
            break;
        case 2:
            p.flags |= kPLFlagFilmicCurve;
            break;
        default:
            p.flags &= ~(kPLFlagStoredCurve | kPLFlagFilmicCurve);
            break;
        }
        if (model.flag & kModelFlagCgKey) {
            const uint8_t cgMax = (model.flag & kModelFlagCgThreeModes) ? 2 : 1;
            const uint8_t cg = cfg->getUCharRange("CG", model.cgDefault, 0, cgMax);
            p.flags &= ~(kPLFlagCgBit0 | kPLFlagCgBit1);
            if (cg & 1) p.flags |= kPLFlagCgBit0;
            if (cg & 2) p.flags |= kPLFlagCgBit1;
        }
        p.defectT1 = cfg->getUCharRange("DefectT1", 0, 0, 100);
        p.defectT2 = cfg->getUCharRange("DefectT2", 0, 0, 100);
        p.pseudoStart = cfg->getUIntDef("PseudoStart", 0);
        if (p.pseudoStart & 0x7F000000u) p.pseudoStart = 0;
        p.pseudoEnd = cfg->getUIntDef("PseudoEnd", 0);
        if (p.pseudoEnd & 0x7F000000u) p.pseudoEnd = 0;
        p.pseudoEnable = static_cast<int8_t>(ReadPseudoEnable(tree));
        for (unsigned i = 0; i < 4; ++i) {
            std::snprintf(key, sizeof key, "LevelLow%u", i);
            p.levelLow[i] = cfg->getUCharRange(key, 0, 0, 255);
            std::snprintf(key, sizeof key, "LevelHigh%u", i);
            p.levelHigh[i] = cfg->getUCharRange(key, 255, 0, 255);
            if (!(p.levelLow[i] < p.levelHigh[i])) {
                p.levelLow[i] = 0;
                p.levelHigh[i] = 255;
            }
        }
    }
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
            std::snprintf(key, sizeof key, "BBG%u", static_cast<unsigned>(pl.PixelFormat));
            const unsigned bits = pl.Bits >= 1 && pl.Bits <= 16 ? pl.Bits : 16;
            black = cfg->getUShortRange(key, 0, 0, static_cast<uint16_t>((1u << bits) - 1));
        }
        p.blackBalance[0] = p.blackBalance[1] = p.blackBalance[2] = black;
    }
    UpdateKeepingGains(pl);
}

} // namespace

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
    const auto value = tree->get_optional<int>(boost::property_tree::ptree::path_type(key, '.'));
    if (!value || *value < 0 || *value > 255) return 0;
    return static_cast<uint8_t>(*value);
}

} // namespace zecam
