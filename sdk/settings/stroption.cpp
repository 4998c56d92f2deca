/*
 * Turns option names and value words into the integers they stand for, ignoring ASCII case.
 * Constant rows tie each option to its list of words; the first use copies them into a heap table
 * under call_once, and later calls only read that copy. ParseOptionValue tries pixel formats, then
 * boolean options, then the table, while findStrOption and IsListedOptionValue use the table
 * alone. In ParseOptionValue a row marked numbered also accepts digits after its name, so one row
 * serves both "LineMode0" and "LineMode1".
 */
#include "settings/stroption.h"

#include <mutex>
#include <vector>

namespace zecam {

namespace {

// Only A-Z change. Callers cast to unsigned char first, so bytes above 127 come through as
// positive numbers and must match exactly.
inline unsigned char fold(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

// Folded comparison of the first characters of name with base; returns the rest of name after base,
// or null when name does not begin with base.
const char* foldPrefix(const char* base, const char* name) {
    // Base "Line" with name "lineMode" returns a pointer to "Mode" inside the caller's string. A
    // name that ends before base gives null, and an empty base gives name itself.
    for (; *base; ++base, ++name) {
        if (*name == '\0' ||
            fold(static_cast<unsigned char>(*base)) != fold(static_cast<unsigned char>(*name)))
            return nullptr;
    }
    return name;
}

// In these lists the number is the option's value, not a position. Some lists start at 1, skip
// numbers or go below zero, so search them by value and do not index them.
constexpr StrOptionValue kDeviceScanType[] = {{0, "Areascan"}, {1, "Linescan"}};
constexpr StrOptionValue kSensorType[] = {
    {0, "RollingShutterCMOS"}, {1, "GlobalShutterCMOS"}, {2, "ProgressiveCCD"}, {3, "InterlacedCCD"}};
// "HighFullwhell" is the name cameras and callers know; keep its spelling.
constexpr StrOptionValue kGainMode[] = {{0, "Sensitive"}, {1, "HighFullwhell"}, {2, "Balance"}, {3, "HDR"}};
constexpr StrOptionValue kExposureAuto[] = {{0, "Off"}, {1, "Continuous"}, {2, "Once"}};
constexpr StrOptionValue kHz[] = {{0, "60HZ"}, {1, "50HZ"}, {2, "DC"}};
constexpr StrOptionValue kMode[] = {{0, "Bin"}, {1, "Skip"}};
constexpr StrOptionValue kRealTime[] = {{0, "Off"}, {1, "Both"}, {2, "Soft"}};
// Disable is -1 here but 2 in kGigeTimeout: a word has a number only within its own list.
constexpr StrOptionValue kIsp[] = {{0, "Auto"}, {1, "Enable"}, {-1, "Disable"}};
constexpr StrOptionValue kRaw[] = {{0, "RGB"}, {1, "Raw"}, {-1, "Raw2"}};
constexpr StrOptionValue kTriggerMode[] = {{0, "Off"}, {1, "Soft"}, {2, "External"}, {3, "Mix"}, {4, "Self"}};
constexpr StrOptionValue kRgb[] = {{0, "RGB24"}, {1, "RGB48"},  {2, "RGB32"},
                                   {3, "Grey8"}, {4, "Grey16"}, {5, "RGB64"}};
// The first six pairs repeat kRgb. A change to one of them has to be made in both lists if they
// are to keep agreeing.
constexpr StrOptionValue kOutputFormat[] = {{0, "RGB24"},  {1, "RGB48"}, {2, "RGB32"}, {3, "Grey8"},
                                            {4, "Grey16"}, {5, "RGB64"}, {254, "Raw"}, {253, "Raw2"}};
constexpr StrOptionValue kByteOrder[] = {{0, "RGB"}, {1, "BGR"}};
constexpr StrOptionValue kZeroPadding[] = {{0, "High"}, {1, "Low"}};
constexpr StrOptionValue kAePolicy[] = {
    {0, "ExposureOnly"}, {1, "ExposurePreferred"}, {2, "GainOnly"}, {3, "GainPreferred"}};
// Three rows share this list (Demosaic, DemosaicVideo and DemosaicStill), so an added value
// becomes valid for all three.
constexpr StrOptionValue kDemosaic[] = {{0, "Bilinear"}, {1, "VNG"}, {2, "PPG"}, {3, "AHD"}, {4, "EA"}};
constexpr StrOptionValue kToneMapping[] = {{0, "Off"}, {1, "Polynomial"}, {2, "Logarithmic"}};
constexpr StrOptionValue kThreadPriority[] = {
    {0, "Normal"}, {1, "AboveNormal"}, {2, "Highest"}, {3, "TimeCritical"}};
// There is no 0 here, so IsListedOptionValue refuses 0 for Flush. Both (3) is the sum of Hard (1)
// and Soft (2).
constexpr StrOptionValue kFlush[] = {{1, "Hard"}, {2, "Soft"}, {3, "Both"}};
// Two names for 2: both parse, a search by value finds "MCG" first.
constexpr StrOptionValue kConversionGain[] = {{0, "LCG"}, {1, "HCG"}, {2, "MCG"}, {2, "HDR"}};
constexpr StrOptionValue kResetSeqTimestamp[] = {{0, "Seq"}, {1, "Timestamp"}, {2, "Both"}};
constexpr StrOptionValue kModeSeqTimestamp[] = {{0, "Auto"}, {1, "Never"}};
constexpr StrOptionValue kReadoutMode[] = {{0, "IWR"}, {1, "ITR"}};
constexpr StrOptionValue kScanDirection[] = {{0, "Forward"}, {1, "Reverse"}, {2, "Alternate"}};
constexpr StrOptionValue kGigeTimeout[] = {{0, "Auto"}, {1, "Enable"}, {2, "Disable"}};
constexpr StrOptionValue kGps[] = {{0, "NA"}, {1, "Online"}, {-1, "Offline"}};
constexpr StrOptionValue kMechanicalShutter[] = {{0, "Open"}, {1, "Close"}};
constexpr StrOptionValue kShutterTrigger[] = {{0, "PluseTrigger"}, {1, "LevelTrigger"}};
constexpr StrOptionValue kOperationMode[] = {{0, "Area"}, {1, "TDI"}};
constexpr StrOptionValue kTdiTriggerMode[] = {{0, "Normal"}, {1, "Both"}};
// The numbers have gaps: 1 or 2, for example, is not a listed value.
constexpr StrOptionValue kTestPattern[] = {{0, "Off"},
                                           {3, "MonochromeDiagonal"},
                                           {5, "MonochromeVertical"},
                                           {7, "MonochromeHorizontal"},
                                           {9, "ChromaticDiagonal"}};
constexpr StrOptionValue kPseudoColorEnable[] = {
    {-1, "Custom"},  {0, "Disable"},  {1, "Spot"},      {2, "Spring"},
    {3, "Summer"},   {4, "Autumn"},   {5, "Winter"},    {6, "Bone"},
    {7, "Jet"},      {8, "Rainbow"},  {9, "DeepGreen"}, {10, "Ocean"},
    {11, "Cool"},    {12, "HSV"},     {13, "Pink"},     {14, "Hot"},
    {15, "Parula"},  {16, "Magma"},   {17, "Inferno"},  {18, "Plasma"},
    {19, "Viridis"}, {20, "Cividis"}, {21, "Twilight"}, {22, "TwilightShifted"},
    {23, "Turbo"},   {24, "Red"},     {25, "Green"},    {26, "Blue"},
    {27, "Spectrum"}};
constexpr StrOptionValue kLineSelector[] = {
    {0, "Opto-isolated-input"}, {1, "Opto-isolated-output"}, {2, "GPIO0"}, {3, "GPIO1"}};
// Input is 1 and Output 2 here, but 0 and 1 in kLineMode, so a number from one list must not be
// looked up in the other.
constexpr StrOptionValue kSupportedMode[] = {{1, "Input"}, {2, "Output"}, {3, "Both"}};
constexpr StrOptionValue kLineMode[] = {{0, "Input"}, {1, "Output"}};
constexpr StrOptionValue kLineFormat[] = {{0, "NoConnect"}, {1, "TriState"}, {2, "TTL"},
                                          {3, "LVDS"},      {4, "RS422"},    {5, "OptoCoupled"}};
constexpr StrOptionValue kInputActivation[] = {
    {0, "RisingEdge"}, {1, "FallingEdge"}, {2, "LevelHigh"}, {3, "LevelLow"}};
// GPIO0 is 1 here but 2 in kLineSelector, because this list has no entry for the opto-isolated
// output.
constexpr StrOptionValue kTriggerSource[] = {
    {0, "Opto-isolated-input"}, {1, "GPIO0"}, {2, "GPIO1"}, {3, "Counter"}, {4, "PWM"}, {5, "Software"}};
// Used by the CounterSource and PWMSource rows alike.
constexpr StrOptionValue kCounterSource[] = {{0, "Opto-isolated-input"}, {1, "GPIO0"}, {2, "GPIO1"}};
constexpr StrOptionValue kLineSource[] = {{0, "FrameTriggerWait"}, {1, "ExposureActive"}, {2, "Strobe"},
                                          {3, "UserOutput"},       {4, "CounterActive"},  {5, "TimerActive"}};
constexpr StrOptionValue kStrobeDelayMode[] = {{0, "pre-delay"}, {1, "delay"}};
// Positions, not baud rates.
constexpr StrOptionValue kUartBaudrate[] = {
    {0, "9600"}, {1, "19200"}, {2, "38400"}, {3, "57600"}, {4, "115200"}};
constexpr StrOptionValue kUartLineMode[] = {{0, "TX/RX"}, {1, "RX/TX"}};
constexpr StrOptionValue kExpoActiveMode[] = {{0, "SpecifiedLine"}, {1, "CommonExposureTime"}};
constexpr StrOptionValue kInputState[] = {{0, "LowLevel"}, {1, "HighLevel"}};
constexpr StrOptionValue kBinningMode[] = {{0, "Average"}, {1, "Add"}, {2, "Skip"}};
constexpr StrOptionValue kDfcStatus[] = {{0, "Disable"}, {1, "Enable"}, {2, "Inited"}};
// The angles themselves.
constexpr StrOptionValue kRotate[] = {{0, "0"}, {90, "90"}, {180, "180"}, {270, "270"}};

// N is deduced from the array, so the stored count follows the list when values are added or
// removed.
template <size_t N>
constexpr StrOption row(const char* name, uint8_t numbered, const StrOptionValue (&values)[N]) {
    return StrOption{name, numbered, values, N};
}

// Search order matters: ParseOptionValue and findStrOption take the first match.
constexpr StrOption kStrOptionRows[kStrOptionCount] = {
    row("DeviceScanType", 0, kDeviceScanType),
    row("SensorType", 0, kSensorType),
    row("GainMode", 0, kGainMode),
    row("ExposureAuto", 0, kExposureAuto),
    row("HZ", 0, kHz),
    row("Mode", 0, kMode),
    row("RealTime", 0, kRealTime),
    row("ISP", 0, kIsp),
    row("Raw", 0, kRaw),
    row("TriggerMode", 0, kTriggerMode),
    row("RGB", 0, kRgb),
    row("OutputFormat", 0, kOutputFormat),
    row("ByteOrder", 0, kByteOrder),
    row("ZeroPadding", 0, kZeroPadding),
    row("AEPolicy", 0, kAePolicy),
    row("Demosaic", 0, kDemosaic),
    row("DemosaicVideo", 0, kDemosaic),
    row("DemosaicStill", 0, kDemosaic),
    row("ToneMapping", 0, kToneMapping),
    row("ThreadPriority", 0, kThreadPriority),
    row("Flush", 0, kFlush),
    row("ConversionGain", 0, kConversionGain),
    row("ResetSeqTimestamp", 0, kResetSeqTimestamp),
    row("ModeSeqTimestamp", 0, kModeSeqTimestamp),
    row("ReadoutMode", 0, kReadoutMode),
    row("ScanDirection", 0, kScanDirection),
    row("GigeTimeout", 0, kGigeTimeout),
    row("GPS", 0, kGps),
    row("MechanicalShutter", 0, kMechanicalShutter),
    row("ShutterTrigger", 0, kShutterTrigger),
    row("OperationMode", 0, kOperationMode),
    row("TDITriggerMode", 0, kTdiTriggerMode),
    row("TestPattern", 0, kTestPattern),
    row("PseudoColorEnable", 0, kPseudoColorEnable),
    row("LineSelector", 0, kLineSelector),
    row("SupportedMode", 1, kSupportedMode),
    row("LineMode", 1, kLineMode),
    row("LineFormat", 1, kLineFormat),
    row("InputActivation", 1, kInputActivation),
    row("TriggerSource", 1, kTriggerSource),
    row("CounterSource", 1, kCounterSource),
    row("PWMSource", 1, kCounterSource),
    row("LineSource", 1, kLineSource),
    row("StrobeDelayMode", 1, kStrobeDelayMode),
    row("UARTBaudrate", 1, kUartBaudrate),
    row("UARTLineMode", 1, kUartLineMode),
    row("ExpoActiveMode", 1, kExpoActiveMode),
    row("ExpoEvtActiveMode", 1, kExpoActiveMode),
    row("InputState", 1, kInputState),
    row("BinningMode", 0, kBinningMode),
    row("DFCStatus", 1, kDfcStatus),
    row("Rotate", 1, kRotate),
};

// Stands for "not found" in findStrOption. Its count of 0 makes a loop over its values run zero
// times, so callers need no null check before looping.
constexpr StrOption kEmptyEntry{nullptr, 0, nullptr, 0};

// The run-time table: built once from the rows above, each value list copied, and kept until the
// process exits. Copying keeps the table independent of how the constant data is laid out.
struct BuiltTable {
    // Each entry's values pointer leads into the matching inner vector. The lists must therefore
    // not change once the entries are made, and a copied BuiltTable would still point into the
    // lists of the first one.
    std::vector<std::vector<StrOptionValue>> lists;
    std::vector<StrOption> entries;
};

// Guards the pointer below. StrOptionTable is the one place that reads it, and it goes through
// initStrOptions first, so the pointer needs no atomic type.
std::once_flag g_strOptionsOnce;
const BuiltTable* g_strOptions = nullptr;

} // namespace

// A 1 marks a name that may be followed by digits: "UARTEnable0" is a boolean option, "Pause0" is
// not. getRangeCfg walks this array too, so a name added here also gains a minimum of 0 and a
// maximum of 1, unless its fixed table answers first.
const BoolOptionName BooleanOptionNames[kBooleanOptionCount] = {
    {"BitDepth", 0},      {"Pause", 0},          {"UpsideDown", 0},    {"TECEnable", 0},
    {"MultiThread", 0},   {"CallbackThread", 0}, {"SequencerMode", 0}, {"LowPowerConsumption", 0},
    {"LowNoise", 0},      {"HighFullwell", 0},   {"DefectPixel", 0},   {"AntiShutter", 0},
    {"AETrigger", 0},     {"Linear", 0},         {"ColorMatix", 0},    {"WbGain", 0},
    {"TailLight", 0},     {"FrontFull", 0},      {"BackFull", 0},      {"BlacklevelAutoAdjust", 0},
    {"EventHardware", 0}, {"Chrome", 0},         {"ImagePtrBoth", 0},  {"ReverseX", 0},
    {"ReverseY", 0},      {"FFCEnable", 0},      {"DFCEnable", 0},     {"FPNCEnable", 0},
    {"LineInverter", 1},  {"UARTEnable", 1},     {"OutputPause", 1},
};

// These words fit every boolean option, so "Pause" takes "Yes" as well as "On". Digits are not
// among them: the text "1" does not parse.
const StrOptionValue BooleanValueWords[kBooleanValueWordCount] = {
    {1, "Enable"}, {1, "On"}, {1, "Yes"}, {1, "True"}, {0, "Disable"}, {0, "Off"}, {0, "No"}, {0, "False"},
};

// The position is the code that ParseOptionValue returns: "RAW8" is 0 and "RAW11" is 13. Add new
// names at the end, since an insertion would shift the codes of all names after it.
const char* const PixelFormatNames[kPixelFormatNameCount] = {
    "RAW8",   "RAW10",   "RAW12",   "RAW14",   "RAW16",   "YUV411",    "VUYY",
    "YUV444", "RGB888",  "GMCY8",   "GMCY12",  "UYVY",    "RAW12PACK", "RAW11",
    "HDR8HL", "HDR10HL", "HDR11HL", "HDR12HL", "HDR14HL", "RAW10PACK", "RAW14PACK",
};

// Whole-string comparison: the rest after the prefix must be empty, so "Mode" does not equal
// "ModeSeqTimestamp". A null on either side gives false, even when both are null.
bool FoldEqual(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return false;
    const char* rest = foldPrefix(a, b);
    return rest != nullptr && *rest == '\0';
}

// Zero digits are enough, so "LineMode" and "LineMode12" both match base "LineMode", while
// "LineMode1a" does not. The digits are neither returned nor checked against a range. The
// arguments cannot be swapped, as only name may carry digits.
bool FoldEqualNumbered(const char* base, const char* name) {
    if (base == nullptr || name == nullptr) return false;
    const char* rest = foldPrefix(base, name);
    if (rest == nullptr) return false;
    for (; *rest; ++rest)
        if (*rest < '0' || *rest > '9') return false;
    return true;
}

void initStrOptions() {
    // Threads that arrive together wait until one of them has built the table. If an allocation
    // throws, the flag stays unset and the next call builds again.
    std::call_once(g_strOptionsOnce, [] {
        auto* table = new BuiltTable; // lives until the process exits
        table->lists.reserve(kStrOptionCount);
        table->entries.reserve(kStrOptionCount);
        for (const StrOption& row : kStrOptionRows) {
            // Copies the pairs only; the word pointers still lead to the string literals, which
            // last as long as the program.
            table->lists.emplace_back(row.values, row.values + row.count);
            table->entries.push_back(
                StrOption{row.name, row.numbered, table->lists.back().data(), row.count});
        }
        // Set last, so the pointer stays null until the table is complete.
        g_strOptions = table;
    });
}

// Gives the first of kStrOptionCount entries. No end marker follows them, so callers must count.
// The table keeps ownership, and the pointer stays valid until the process exits.
const StrOption* StrOptionTable() {
    initStrOptions();
    return g_strOptions->entries.data();
}

// Compares whole names and does not consult numbered, so pass the bare option name: "LineMode"
// finds its row, "LineMode1" gets the empty entry. A null name gets the empty entry too. The
// reference stays valid until the process exits.
const StrOption& findStrOption(const char* name) {
    const StrOption* table = StrOptionTable();
    for (size_t i = 0; i < kStrOptionCount; ++i)
        if (FoldEqual(table[i].name, name)) return table[i];
    return kEmptyEntry;
}

// The numbered flag picks the comparison, so "LineInverter2" is accepted and "ReverseX2" is not. A
// null name gives false.
bool IsBooleanOption(const char* name) {
    for (const BoolOptionName& entry : BooleanOptionNames) {
        if (entry.numbered ? FoldEqualNumbered(entry.name, name) : FoldEqual(entry.name, name)) return true;
    }
    return false;
}

// Returns true with the number in *value, or false with *value untouched. For example, "LineMode3"
// with "output" matches the numbered LineMode row and gives 1. The same word may differ by option:
// "HDR" is 3 for GainMode but 2 for ConversionGain.
bool ParseOptionValue(const char* optionName, const char* valueName, int* value) {
    if (optionName == nullptr || valueName == nullptr || value == nullptr) return false;
    // A word that is no pixel format falls through, but no later table holds this option name, so
    // the result is false.
    if (FoldEqual("PixelFormat", optionName)) {
        for (size_t code = 0; code < kPixelFormatNameCount; ++code) {
            if (FoldEqual(PixelFormatNames[code], valueName)) {
                *value = static_cast<int>(code);
                return true;
            }
        }
    }
    // An unknown word falls through here as well. No boolean option name is repeated in the string
    // table, so the search below then ends in false; a name added to both would accept the words
    // of both.
    if (IsBooleanOption(optionName)) {
        for (const StrOptionValue& word : BooleanValueWords) {
            if (FoldEqual(word.name, valueName)) {
                *value = word.value;
                return true;
            }
        }
    }
    const StrOption* table = StrOptionTable();
    for (size_t i = 0; i < kStrOptionCount; ++i) {
        const StrOption& entry = table[i];
        // A matching row whose list lacks the word does not end the search; the remaining rows are
        // still tried.
        if (!(entry.numbered ? FoldEqualNumbered(entry.name, optionName) : FoldEqual(entry.name, optionName)))
            continue;
        for (size_t k = 0; k < entry.count; ++k) {
            if (FoldEqual(entry.values[k].name, valueName)) {
                *value = entry.values[k].value;
                return true;
            }
        }
    }
    return false;
}

// Checks a number against the string table alone. Boolean options and PixelFormat have no row
// there, so they give false for every number, as does an unknown or null option. For TestPattern,
// 3 is listed and 4 is not.
bool IsListedOptionValue(const char* option, int32_t value) {
    const StrOption& entry = findStrOption(option);
    for (size_t i = 0; i < entry.count; ++i)
        if (entry.values[i].value == value) return true;
    return false;
}

} // namespace zecam
