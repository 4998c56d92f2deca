/*
 * Answers a name such as "TempMax" with a number, trying three sources in a fixed order.
 * getRangeCfg first walks a constant table of complete keys, then the boolean options, and asks
 * the device only when neither knows the name. The first two steps share rangeKey, which uses
 * formMatches to tell which of four spellings of a base the name is. The earlier source wins:
 * "WbGainMax" gives 127 from the table, although WbGain is also a boolean option. No state is kept
 * between calls, and *value is written only when the call succeeds.
 */
#include "settings/rangecfg.h"

#include "settings/settingsdevice.h"
#include "settings/stroption.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace zecam {

namespace {

// key already carries its suffix, as in "TempMax", so no separate field tells minimum, maximum and
// default apart. value is signed because some minimums lie below zero (HueMin is -180), and
// PWMFreqMax is the largest number it can hold.
struct RangeValue {
    const char* key;
    int32_t value;
};

// Searched in order; the first key whose forms match decides (so "TempMinMax" is TempMin's value).
constexpr RangeValue kRangeValues[] = {
    {"GainDef", 100},
    {"GainMin", 100},
    {"TempDef", 6503},
    {"TempMin", 2000},
    {"TempMax", 15000},
    {"TintDef", 1000},
    {"TintMin", 200},
    {"TintMax", 2500},
    {"HueDef", 0},
    {"HueMin", -180},
    {"HueMax", 180},
    {"SaturationDef", 128},
    {"SaturationMin", 0},
    {"SaturationMax", 255},
    {"BrightnessDef", 0},
    {"BrightnessMin", -255},
    {"BrightnessMax", 255},
    {"ContrastDef", 0},
    {"ContrastMin", -255},
    {"ContrastMax", 255},
    {"GammaDef", 100},
    {"GammaMin", 20},
    {"SpeedMin", 0},
    {"AETargetDef", 120},
    {"AETargetMin", 16},
    {"AETargetMax", 220},
    {"AEDampTimeDef", 0},
    {"AEDampTimeMin", 0},
    {"AEDampTimeMax", 1000},
    {"AEDampGainDef", 0},
    {"AEDampGainMin", 0},
    {"AEDampGainMax", 1000},
    {"WbGainDef", 0},
    {"WbGainMin", -127},
    {"WbGainMax", 127},
    {"BlackLevelMin", 0},
    {"BlackLevel8Max", 31},
    {"BlackLevel10Max", 124},
    {"BlackLevel11Max", 248},
    {"BlackLevel12Max", 496},
    {"BlackLevel14Max", 1984},
    {"BlackLevel16Max", 7936},
    {"SharpenStrengthDef", 0},
    {"SharpenStrengthMin", 0},
    {"SharpenStrengthMax", 500},
    {"SharpenRadiusDef", 2},
    {"SharpenRadiusMin", 1},
    {"SharpenRadiusMax", 10},
    {"SharpenThresholdDef", 0},
    {"SharpenThresholdMin", 0},
    {"SharpenThresholdMax", 255},
    {"AETimeMaxMax", 5000000},
    {"AETimeMaxDef", 350000},
    {"AEGainMaxMin", 100},
    {"AEGainMaxMax", 5000},
    {"AEGainMaxDef", 500},
    {"AEGainMinMin", 100},
    {"AEGainMinDef", 100},
    {"AEThresholdDef", 5},
    {"AEThresholdMin", 2},
    {"AEThresholdMax", 15},
    {"AEThldTriggerDef", 5},
    {"AEThldTriggerMin", 2},
    {"AEThldTriggerMax", 64},
    {"DenoiseDef", 0},
    {"DenoiseMin", 0},
    {"DenoiseMax", 100},
    {"HeartbeatMin", 100},
    {"HeartbeatMax", 10000},
    {"AEPeakMin", 0},
    {"AEPeakMax", 100},
    {"AEPeakDef", 1},
    {"NoPacketTimeoutMin", 500},
    {"NoFrameTimeoutMin", 500},
    {"DynamicDefectDeadMin", 0},
    {"DynamicDefectDeadMax", 100},
    {"DynamicDefectDeadDef", 90},
    {"DynamicDefectHotMin", 0},
    {"DynamicDefectHotMax", 100},
    {"DynamicDefectHotDef", 90},
    {"HdrKMin", 1},
    {"HdrKMax", 25500},
    {"HdrBMin", 0},
    {"HdrBMax", 65535},
    {"HdrThresholdMin", 0},
    {"HdrThresholdMax", 4094},
    {"CDSMin", 0},
    {"AntiBloomingMin", 0},
    {"GvcpRetryDef", 4},
    {"GvcpRetryMin", 2},
    {"GvcpRetryMax", 20},
    {"GvcpTimeoutDef", 40},
    {"GvcpTimeoutMin", 20},
    {"GvcpTimeoutMax", 200},
    {"GvspWaitPercentDef", 1},
    {"GvspWaitPercentMin", 0},
    {"GvspWaitPercentMax", 100},
    {"FrontDequeLengthMax", 1024},
    {"FrontDequeLengthDef", 4},
    {"FrontDequeLengthMin", 2},
    {"BackDequeLengthMax", 1024},
    {"BackDequeLengthDef", 3},
    {"BackDequeLengthMin", 2},
    {"LaneMin", 0},
    {"HeatMin", 0},
    {"FanMin", 0},
    {"LightsourceMin", 0},
    {"BinningMin", 0},
    {"BinningModeMin", 0},
    {"SequencerNumberMin", 1},
    {"SequencerNumberMax", 255},
    {"FFCInitMin", 1},
    {"FFCInitMax", 99},
    {"FFCInitDef", 5},
    {"DFCInitMin", 1},
    {"DFCInitMax", 99},
    {"DFCInitDef", 5},
    {"FPNCInitMin", 1},
    {"FPNCInitMax", 99},
    {"FPNCInitDef", 5},
    // I/O-line ranges.
    {"DebouncerTimeMin", 0},
    {"DebouncerTimeMax", 20000},
    {"TriggerDelayMin", 0},
    {"TriggerDelayMax", 5000000},
    {"BurstCounterMin", 1},
    {"BurstCounterMax", 65535},
    {"CounterValueMin", 1},
    {"CounterValueMax", 65535},
    {"PWMFreqMin", 0},
    {"PWMFreqMax", 2147483647},
    {"PWMDutyRatioMin", 0},
    {"PWMDutyRatioMax", 100},
    {"PWMDutyRatioDef", 50},
    {"StrobeDelayTimeMin", 0},
    {"StrobeDelayTimeMax", 5000000},
    {"StrobeDurationMin", 0},
    {"StrobeDurationMax", 5000000},
    {"UserOutputValueMin", 0},
    {"UserOutputValueMax", 7},
    {"ExpoStartLineMin", 0},
    {"ExpoStartLineMax", 16384},
    {"ExpoEndLineMin", 0},
    {"ExpoEndLineMax", 16384},
    {"OutputCounterValueMin", 0},
    {"OutputCounterValueMax", 65535},
};

// Adds 32 to A-Z, the ASCII distance to the lower-case letter. The locale plays no part, and bytes
// outside ASCII must match exactly.
inline char fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Compares name with base followed by suffix (folded); see rangeKey for the digits rule.
bool formMatches(const char* base, const char* suffix, const char* name, bool digitsAllowed) {
    // The form is read in place from its two pieces, so no joined string has to be built.
    const char* parts[2] = {base, suffix};
    int part = 0;
    const char* f = parts[0];
    // Gives the current form character, stepping from the end of base to the start of suffix when
    // needed. part stops at 1, so the end of suffix is reported as '\0' and f stays on it.
    auto formAt = [&]() -> char {
        while (*f == '\0' && part == 0) f = parts[++part];
        return *f;
    };
    // name and f advance only after two characters have matched, so neither moves past its
    // terminator.
    for (;; ++name, ++f) {
        char fc = formAt();
        if (fc == '\0' || *name == '\0') {
            if (fc == '\0' && *name == '\0') return true;
            // A name with characters left over fails in both modes. With digitsAllowed, base
            // "Line12" and name "Line" leave "12" and match, while the Min form leaves "12Min" and
            // fails at 'M'.
            if (!digitsAllowed || *name != '\0') return false;
            // name ended first: the rest of the form must be digits only.
            for (char c = formAt(); c != '\0'; ++f, c = formAt())
                if (c < '0' || c > '9') return false;
            return true;
        }
        if (fold(fc) != fold(*name)) return false;
    }
}

// length must be at least 3, or length - 3 wraps around; getRangeCfg turns shorter names away
// first.
bool endsWithFolded(const char* name, size_t length, const char* suffix) {
    for (size_t i = 0; i < 3; ++i)
        if (fold(name[length - 3 + i]) != fold(suffix[i])) return false;
    return true;
}

} // namespace

int rangeKey(const char* base, const char* name, bool digitsAllowed) {
    if (base == nullptr || name == nullptr) return 0;
    // The position plus one is the return code, so the order is fixed: getRangeCfg relies on 2 for
    // Min and 3 for Max.
    static const char* const kSuffixes[4] = {"", "Min", "Max", "Def"};
    for (int i = 0; i < 4; ++i)
        if (formMatches(base, kSuffixes[i], name, digitsAllowed)) return i + 1;
    return 0;
}

HRESULT getRangeCfg(ISettingsDevice& device, const char* name, int* value) {
    if (name == nullptr || value == nullptr) return ZECAM_E_INVALIDARG;
    for (const RangeValue& entry : kRangeValues) {
        if (rangeKey(entry.key, name, false)) {
            *value = entry.value;
            return ZECAM_S_OK;
        }
    }
    for (const BoolOptionName& entry : BooleanOptionNames) {
        // "ReverseXMax" gets code 3 and yields 1; "ReverseXDef" gets code 4 and ends in the
        // default branch.
        switch (rangeKey(entry.name, name, false)) {
        case 0:
            // This continues the for loop, not the switch, so the next option is tried.
            continue;
        case 2:
            *value = 0;
            return ZECAM_S_OK;
        case 3:
            *value = 1;
            return ZECAM_S_OK;
        default:
            return ZECAM_E_NOTIMPL; // the bare name or its default
        }
    }
    size_t length = std::strlen(name);
    // Four characters is the shortest name that still leaves an option name once the three-letter
    // suffix is cut off.
    if (length < 4) return ZECAM_E_INVALIDARG;
    bool isMin = endsWithFolded(name, length, "Min");
    bool isMax = endsWithFolded(name, length, "Max");
    if (!isMin && !isMax && !endsWithFolded(name, length, "Def")) return ZECAM_E_INVALIDARG;
    std::string option(name, length - 3);
    uint32_t count = 0;
    // Only the count is wanted, so both arrays are null. The query runs for a Def name too, so
    // that an option the device refuses gives the invalid-argument status and a known one reaches
    // the last return.
    if (device.get_EnumValue(option.c_str(), &count, nullptr, nullptr) < 0) return ZECAM_E_INVALIDARG;
    if (isMin) {
        *value = 0;
        return ZECAM_S_OK;
    }
    if (isMax) {
        *value = static_cast<int>(count);
        return ZECAM_S_OK;
    }
    return ZECAM_E_NOTIMPL;
}

} // namespace zecam
