// The values an open camera offers for an enumerated feature (the device object's get_EnumValue
// after its transport declined), decided from a snapshot of the device's state: its model, transport,
// pipeline controller and presets.
#pragma once

#include <zecam.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zecam {

struct PresetItem;

// No name lists more values than this; callers' arrays of this many entries are always enough.
constexpr uint32_t kEnumValueMax = 64;
// The lane list of a transport holds at most this many entries.
constexpr uint32_t kEnumLaneMax = 8;
// The "LineSelector" entry names four lines.
constexpr uint32_t kEnumLineMax = 4;

struct EnumValueState {
    uint64_t modelFlags = 0;   // the model record's flags word
    uint64_t featureFlags = 0; // the transport's device feature word
    uint32_t ioLineCount = 0;  // the model's I/O lines
    bool hasIo = false;        // the device has its I/O object
    uint32_t scanTypeMax = 0;  // the model's scan-type maximum
    int scanType = 0;          // the transport's current scan type
    uint32_t operationModeMax = 0;
    uint32_t tdiTriggerModeMax = 0;
    bool formatSupported[21] = {};       // the pipeline controller's supported pixel formats
    int gainMode = 0;                    // the transport's gain mode (3 = HDR)
    int pixelFormat = 0;                 // the controller's current pixel format
    std::vector<std::string> binValues;  // GetBinValues
    std::vector<std::string> binMethods; // GetBinMethods
    std::vector<int> lanes;              // GetLaneList
    std::vector<int> excludedFormats;    // GetEpf at the current video resolution
    const std::vector<PresetItem>* presets = nullptr;
};

// count always given; values and names may be null. 0 with count (and the given arrays) written;
// 0x80004001 when the camera lacks the feature, 0x80070057 for an unknown name; nothing is written
// on failure. Never writes more than kEnumValueMax entries.
HRESULT GetEnumValues(const EnumValueState& state, const char* name, uint32_t* count, int* values,
                      const char** names);

} // namespace zecam
