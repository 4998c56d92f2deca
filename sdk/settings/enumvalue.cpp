/*
 * Works out which values an enumerated feature offers on one camera, from a state snapshot and a
 * feature name alone. GetEnumValues searches kRows first: a matching row hands the decision to
 * decide, while other names take their full entry from the string-option table, after kIoNames has
 * gated the I/O-line ones. Both paths fill an Answer, and the caller's count and arrays are
 * touched only once that has succeeded. Count and pairs are kept apart because some rules report
 * more values than they write.
 */
#include "settings/enumvalue.h"
#include "models/table/featureflags.h"
#include "models/table/model.h"

#include "settings/preset.h"
#include "settings/stroption.h"

#include <algorithm>

namespace zecam {

namespace {

// Collects the answer; nothing reaches the caller until it is complete.
struct Answer {
    // Set by each path itself; add leaves it alone, so a new rule that does not set it reports 0
    // values.
    uint32_t count = 0;
    std::vector<StrOptionValue> pairs; // written entries (may be fewer than count)
    // False leaves the caller's names array untouched.
    bool namesWritten = true;

    // Keeps the name pointer, not a copy of the text, and drops entries past kEnumValueMax.
    void add(int value, const char* name) {
        if (pairs.size() < kEnumValueMax) pairs.push_back({value, name});
    }
    void addAll(const StrOption& entry, size_t limit = SIZE_MAX) {
        for (size_t i = 0; i < entry.count && i < limit; ++i)
            add(entry.values[i].value, entry.values[i].name);
    }
};

// Codes 0, 5 to 9 and 11 are the ones up to 20 that fall outside the class.
bool is16BitClass(int format) {
    return (format >= 1 && format <= 4) || format == 10 || (format >= 12 && format <= 20);
}

// One common bit is enough, and an empty mask gives false, so a mask of 0 meaning "no condition"
// has to be tested before the call.
bool hasAny(uint64_t word, uint64_t bits) {
    return (word & bits) != 0;
}

// Names with a rule of their own; the first matching row decides.
enum class Rule {
    Preset,
    PixelFormat,
    OutputFormat,
    Binning,
    BinningMode,
    ConversionGain,
    TriggerMode,
    DeviceScanType,
    ModelFlagFull,
    FeatureFull,
    NotMonoFull,
    NetworkFull,
    OperationMode,
    TdiTriggerMode,
    Lane,
    LineSelector,
};

// bit is tested against modelFlags for ModelFlagFull and NetworkFull, against featureFlags for
// FeatureFull, and ignored by the other rules.
struct Row {
    const char* name;
    Rule rule;
    uint64_t bit;
};

constexpr Row kRows[] = {
    {"preset", Rule::Preset, 0},
    {"PixelFormat", Rule::PixelFormat, 0},
    {"OutputFormat", Rule::OutputFormat, 0},
    {"Binning", Rule::Binning, 0},
    {"BinningMode", Rule::BinningMode, 0},
    {"ConversionGain", Rule::ConversionGain, 0},
    {"TriggerMode", Rule::TriggerMode, 0},
    {"DeviceScanType", Rule::DeviceScanType, 0},
    {"Mode", Rule::ModelFlagFull, ZECAM_MODEL_BINSKIP},
    {"ISP", Rule::ModelFlagFull, kModelIsp},
    {"Demosaic", Rule::NotMonoFull, 0},
    {"DemosaicVideo", Rule::NotMonoFull, 0},
    {"DemosaicStill", Rule::NotMonoFull, 0},
    {"ToneMapping", Rule::NotMonoFull, 0},
    {"ResetSeqTimestamp", Rule::FeatureFull, kFeatSeqReset},
    {"ModeSeqTimestamp", Rule::FeatureFull, kFeatSeqTimestamp},
    {"ReadoutMode", Rule::FeatureFull, kFeatReadoutMode},
    {"GigeTimeout", Rule::NetworkFull, kModelNetwork},
    {"MechanicalShutter", Rule::FeatureFull, kFeatMechanicalShutter},
    {"OperationMode", Rule::OperationMode, 0},
    {"TDITriggerMode", Rule::TdiTriggerMode, 0},
    {"lane", Rule::Lane, 0},
    {"LineSelector", Rule::LineSelector, 0},
};

// The I/O-line options of the string-option table and the feature bit each needs besides I/O lines.
struct IoName {
    // A feature of 0 means that the I/O lines alone are enough.
    const char* name;
    uint64_t feature;
};
constexpr IoName kIoNames[] = {
    {"SupportedMode", 0},
    {"LineMode", 0},
    {"LineFormat", 0},
    {"InputActivation", 0},
    {"TriggerSource", 0},
    {"CounterSource", 0},
    {"PWMSource", 0},
    {"LineSource", 0},
    {"StrobeDelayMode", 0},
    {"UARTBaudrate", kFeatUart},
    {"UARTLineMode", kFeatUart},
    {"ExpoActiveMode", kFeatExpoActive},
    {"ExpoEvtActiveMode", kFeatExpoActive},
    {"InputState", 0},
};

// false: the camera lacks the feature.
bool decide(const Row& row, const EnumValueState& s, const char* name, Answer& a) {
    const StrOption& entry = findStrOption(name);
    switch (row.rule) {
    case Rule::Preset:
        if (s.presets) {
            // Every preset is counted; at most kEnumValueMax entries are written.
            for (size_t i = 0; i < s.presets->size(); ++i) a.add(static_cast<int>(i), (*s.presets)[i].name);
            a.count = static_cast<uint32_t>(s.presets->size());
        }
        // A null preset list still succeeds, with a count of 0: an empty answer, not a missing
        // feature.
        return true;
    case Rule::PixelFormat: {
        bool hdrSplit = hasAny(s.featureFlags, kFeatGainModes);
        for (int code = 0; code < static_cast<int>(kPixelFormatNameCount); ++code) {
            // formatSupported has 21 slots, so kPixelFormatNameCount must not grow past 21 without
            // it.
            if (!s.formatSupported[code]) continue;
            bool hdr = code >= 14 && code <= 18;
            // With the split, gain mode 3 offers only codes 14 to 18 and other modes only the
            // rest: code 14 passes in mode 3 and is skipped in mode 0, code 2 the other way round.
            if (hdrSplit && hdr != (s.gainMode == 3)) continue;
            if (std::find(s.excludedFormats.begin(), s.excludedFormats.end(), code) !=
                s.excludedFormats.end())
                continue;
            a.add(code, PixelFormatNames[code]);
        }
        a.count = static_cast<uint32_t>(a.pairs.size());
        return true;
    }
    case Rule::OutputFormat: {
        bool wide = is16BitClass(s.pixelFormat);
        bool mono = hasAny(s.modelFlags, ZECAM_MODEL_MONO);
        for (size_t i = 0; i < entry.count; ++i) {
            int v = entry.values[i].value;
            // A mono camera in pixel format 0 loses values 1, 4 and 5 but keeps 3; a colour camera
            // in format 2 keeps 1 and 5 but loses 3 and 4.
            if ((v == 1 || v == 5) && !wide) continue;
            if (v == 3 && !mono) continue;
            if (v == 4 && !(mono && wide)) continue;
            a.add(v, entry.values[i].name);
        }
        a.count = static_cast<uint32_t>(a.pairs.size());
        return true;
    }
    case Rule::Binning: {
        if (s.binValues.empty()) return false;
        size_t n = std::min<size_t>(s.binValues.size(), kEnumValueMax);
        // The value is the position in the list, not a binning factor: the third entry gets 2. The
        // name points into the snapshot's string.
        for (size_t i = 0; i < n; ++i) a.add(static_cast<int>(i), s.binValues[i].c_str());
        a.count = static_cast<uint32_t>(n);
        return true;
    }
    case Rule::BinningMode: {
        if (s.binMethods.empty()) return false;
        // With the table as the outer loop, pairs come out in table order, and the break keeps a
        // method that is listed twice from giving two pairs.
        for (size_t i = 0; i < entry.count; ++i) {
            for (const std::string& method : s.binMethods) {
                if (FoldEqual(entry.values[i].name, method.c_str())) {
                    a.add(entry.values[i].value, entry.values[i].name);
                    break;
                }
            }
        }
        // The count is what the transport reports, even where the table lacks a method's name.
        a.count = static_cast<uint32_t>(std::min<size_t>(s.binMethods.size(), kEnumValueMax));
        return true;
    }
    case Rule::ConversionGain:
        if (!hasAny(s.modelFlags, ZECAM_MODEL_CG)) return false;
        a.add(0, "LCG");
        a.add(1, "HCG");
        // HDR and MCG share value 2, so only one can be offered; HDR wins when both flags are set.
        if (hasAny(s.modelFlags, ZECAM_MODEL_CG_HDR))
            a.add(2, "HDR");
        else if (hasAny(s.modelFlags, ZECAM_MODEL_CG_MCG))
            a.add(2, "MCG");
        a.count = static_cast<uint32_t>(a.pairs.size());
        return true;
    case Rule::TriggerMode: {
        if (!hasAny(s.modelFlags, ZECAM_MODEL_TRIGGER_SOFT)) return false;
        bool ext = hasAny(s.featureFlags, kFeatTriggerMix);
        bool mix = hasAny(s.modelFlags, kModelTriggerMix);
        // The whole entry needs the external flag and both mix bits. With the external flag and
        // just one of them, the first two values are followed by External (2) or Mix (3); with
        // neither, nothing is added.
        if (hasAny(s.modelFlags, ZECAM_MODEL_TRIGGER_EXT) && ext && mix) {
            a.addAll(entry);
        } else {
            a.addAll(entry, 2); // Off, Soft
            if (hasAny(s.modelFlags, ZECAM_MODEL_TRIGGER_EXT)) {
                if (ext)
                    a.add(2, "External");
                else if (mix)
                    a.add(3, "Mix");
            }
        }
        a.count = static_cast<uint32_t>(a.pairs.size());
        return true;
    }
    case Rule::DeviceScanType:
        // A maximum of 0 reduces the answer to the current scan type: scanType 1 gives one pair,
        // the second of the entry.
        if (s.scanTypeMax != 0) {
            a.addAll(entry);
        } else {
            // Only scan types 0 and 1 have a pair; any other has nothing to report.
            if (s.scanType < 0 || static_cast<size_t>(s.scanType) >= entry.count) return false;
            a.add(entry.values[s.scanType].value, entry.values[s.scanType].name);
        }
        a.count = static_cast<uint32_t>(a.pairs.size());
        return true;
    // This rule and the others that break only gate the feature; the code after the switch then
    // lists the whole table entry.
    case Rule::ModelFlagFull:
    case Rule::NetworkFull:
        if (!hasAny(s.modelFlags, row.bit)) return false;
        break;
    case Rule::FeatureFull:
        if (!hasAny(s.featureFlags, row.bit)) return false;
        break;
    case Rule::NotMonoFull:
        if (hasAny(s.modelFlags, ZECAM_MODEL_MONO)) return false;
        break;
    case Rule::OperationMode:
        if (s.operationModeMax == 0) return false;
        break;
    case Rule::TdiTriggerMode:
        if (s.tdiTriggerModeMax == 0) return false;
        break;
    case Rule::Lane: {
        if (s.lanes.empty()) return false;
        size_t n = std::min<size_t>(s.lanes.size(), kEnumLaneMax);
        // Lanes are plain numbers, so no name is stored and namesWritten is cleared below.
        for (size_t i = 0; i < n; ++i) a.add(s.lanes[i], nullptr);
        a.namesWritten = false;
        a.count = static_cast<uint32_t>(n);
        return true;
    }
    case Rule::LineSelector:
        if (s.ioLineCount == 0 || !s.hasIo) return false;
        // Two I/O lines give the first two selectors; six still give at most four.
        a.addAll(entry, std::min(s.ioLineCount, kEnumLineMax));
        a.count = static_cast<uint32_t>(a.pairs.size());
        return true;
    }
    a.addAll(entry);
    a.count = static_cast<uint32_t>(a.pairs.size());
    return true;
}

} // namespace

// Names given for presets and binning point into the state's own storage, so they are valid only
// as long as the state and its preset list stay unchanged.
HRESULT GetEnumValues(const EnumValueState& state, const char* name, uint32_t* count, int* values,
                      const char** names) {
    if (name == nullptr || count == nullptr) return ZECAM_E_INVALIDARG;
    Answer a;
    const Row* row = nullptr;
    for (const Row& r : kRows)
        if (FoldEqual(r.name, name)) {
            row = &r;
            break;
        }
    if (row != nullptr) {
        // A listed name that the camera cannot serve is "not implemented", which keeps it apart
        // from the invalid-argument answer for an unknown name.
        if (!decide(*row, state, name, a)) return ZECAM_E_NOTIMPL;
    } else {
        const StrOption& entry = findStrOption(name);
        // Checked before the I/O gate, so an unknown name is an invalid argument even on a camera
        // without I/O lines.
        if (entry.name == nullptr) return ZECAM_E_INVALIDARG;
        for (const IoName& io : kIoNames) {
            if (!FoldEqual(io.name, name)) continue;
            if (state.ioLineCount == 0 || !state.hasIo) return ZECAM_E_NOTIMPL;
            if (io.feature && !hasAny(state.featureFlags, io.feature)) return ZECAM_E_NOTIMPL;
            break;
        }
        a.addAll(entry);
        a.count = static_cast<uint32_t>(a.pairs.size());
    }
    *count = a.count;
    // Runs over the pairs, not the count. With 70 presets the count is 70 but 64 slots are filled;
    // with three binning methods of which the table knows two, the third slot keeps what the
    // caller had there.
    for (size_t i = 0; i < a.pairs.size(); ++i) {
        if (values) values[i] = a.pairs[i].value;
        if (names && a.namesWritten) names[i] = a.pairs[i].name;
    }
    return ZECAM_S_OK;
}

} // namespace zecam
