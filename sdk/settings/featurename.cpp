/*
 * Matches feature names from callers against stems, prefixes and fixed lists, ignoring ASCII case.
 * FeatureIndexed splits a name such as "LineMode2" into stem and number, and FindIoLineCommand
 * tries it on each table entry of the wanted direction to find the command and the line. The only
 * data are constant tables, so no call depends on an earlier one.
 */
#include "settings/featurename.h"

#include "settings/stroption.h"

namespace zecam {

namespace {

// Unlike tolower, this does not depend on the locale, and bytes outside A to Z pass unchanged.
char fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

// On false, index and digits are left as they were; either may be null.
bool FeatureIndexed(const char* stem, const char* name, bool bareAllowed, uint32_t* index, bool* digits) {
    if (!stem || !name) return false;
    const char* p = name;
    for (; *stem; ++stem, ++p)
        if (*p == '\0' || fold(*p) != fold(*stem)) return false;
    if (*p == '\0' && !bareAllowed) return false;
    uint64_t value = 0;
    for (const char* q = p; *q; ++q) {
        if (*q < '0' || *q > '9') return false;
        // Saturates: a longer run of digits stays above every index any table holds.
        if (value < kFeatureIndexSaturated) value = value * 10 + static_cast<unsigned>(*q - '0');
        // The 64-bit value has room for one more digit before this clamp: 429496729 followed by 6
        // makes 4294967296, which becomes 4294967295 and stays there.
        if (value > kFeatureIndexSaturated) value = kFeatureIndexSaturated;
    }
    if (index) *index = static_cast<uint32_t>(value);
    if (digits) *digits = *p != '\0';
    return true;
}

// An empty prefix matches every name, a null one none.
bool FeatureHasPrefix(const char* prefix, const char* name) {
    if (!prefix || !name) return false;
    for (; *prefix; ++prefix, ++name)
        if (*name == '\0' || fold(*name) != fold(*prefix)) return false;
    return true;
}

// Within one direction each name occurs once, and none is another plus digits, so at most one
// entry can match.
const IoLineCommand kIoLineCommands[kIoLineCommandCount] = {
    {1, "SupportedMode"},
    {3, "LineMode"},
    {4, "LineMode"},
    {5, "LineFormat"},
    {6, "LineFormat"},
    {7, "LineInverter"},
    {8, "LineInverter"},
    {9, "InputActivation"},
    {10, "InputActivation"},
    {11, "DebouncerTime"},
    {12, "DebouncerTime"},
    {13, "TriggerSource"},
    {14, "TriggerSource"},
    {15, "TriggerDelay"},
    {16, "TriggerDelay"},
    {17, "BurstCounter"},
    {18, "BurstCounter"},
    {19, "CounterSource"},
    {20, "CounterSource"},
    {21, "CounterValue"},
    {22, "CounterValue"},
    {24, "CounterReset"},
    {25, "PWMFreq"},
    {26, "PWMFreq"},
    {27, "PWMDutyRatio"},
    {28, "PWMDutyRatio"},
    {29, "PWMSource"},
    {30, "PWMSource"},
    {31, "LineSource"},
    {32, "LineSource"},
    {33, "StrobeDelayMode"},
    {34, "StrobeDelayMode"},
    {35, "StrobeDelayTime"},
    {36, "StrobeDelayTime"},
    {37, "StrobeDuration"},
    {38, "StrobeDuration"},
    {39, "UserOutputValue"},
    {40, "UserOutputValue"},
    {41, "UARTEnable"},
    {42, "UARTEnable"},
    {43, "UARTBaudrate"},
    {44, "UARTBaudrate"},
    {45, "UARTLineMode"},
    {46, "UARTLineMode"},
    {47, "ExpoActiveMode"},
    {48, "ExpoActiveMode"},
    {49, "ExpoStartLine"},
    {50, "ExpoStartLine"},
    {51, "ExpoEndLine"},
    {52, "ExpoEndLine"},
    {53, "ExpoEvtActiveMode"},
    {54, "ExpoEvtActiveMode"},
    {55, "OutputCounterValue"},
    {56, "OutputCounterValue"},
    {58, "OutputPause"},
    {59, "InputState"},
    {61, "UserPulseHigh"},
    {62, "UserPulseHigh"},
    {63, "UserPulseLow"},
    {64, "UserPulseLow"},
    {65, "UserPulseNumber"},
    {66, "UserPulseNumber"},
    {67, "ExternalTriggerNumber"},
    {69, "DebouncerTriggerNumber"},
    {71, "EffectiveTriggerNumber"},
};

const IoLineCommand* FindIoLineCommand(const char* name, bool write, uint32_t* line, bool* digits) {
    for (const IoLineCommand& c : kIoLineCommands) {
        if (((c.code & 1u) == 0) != write) continue;
        if (FeatureIndexed(c.name, name, true, line, digits)) return &c;
    }
    return nullptr;
}

// Read-only I/O-line names such as "InputState" are not listed here; for those, FindIoLineCommand
// returns null when asked for a write.
bool IsReadOnlyFeature(const char* name) {
    static const char* const kReadOnly[] = {
        "MinFrameRate",
        "MaxFrameRate",
        "AcquisitionFrameRateMin",
        "AcquisitionFrameRateMax",
        "AfStatus",
        "TECVoltage",
        "LightSourceMax",
        "FrontDequeCurrent",
        "BackDequeCurrent",
        "FrontFull",
        "BackFull",
        "PowerConsumption",
        "PacketNumber",
        "AEConv",
        "ChamberHT",
        "EmvHT",
        "OverclockMax",
        "LineTime",
        "ReadTime",
        "AllExpoTime",
        "CameraPeriod",
    };
    for (const char* n : kReadOnly)
        if (FoldEqual(n, name)) return true;
    return false;
}

} // namespace zecam
