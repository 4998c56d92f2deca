/*
 * Asks GetEnumValues for the choices behind a setting's name and checks status, count and entries
 * against camera states built by hand. Each test fills an EnumValueState, and query() turns the
 * answer into a Result to compare. The statuses divide three cases: an unknown name is an invalid
 * argument, a known one the state does not support is not implemented, and a supported one
 * succeeds, even with an empty list.
 */
#include "settings/enumvalue.h"

#include "settings/preset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace zecam;

namespace {

// count is what the call reported, while values and names hold what it wrote, so their sizes can
// differ from it.
struct Result {
    HRESULT hr;
    uint32_t count;
    std::vector<int> values;
    std::vector<std::string> names;
};

// Runs the query with 64-entry arrays prefilled with markers; returns what was written.
Result query(const EnumValueState& s, const char* name) {
    uint32_t count = 0xDEAD;
    int values[kEnumValueMax];
    const char* names[kEnumValueMax];
    for (uint32_t i = 0; i < kEnumValueMax; ++i) {
        // The marker is not -1 because that is a real value: PseudoColorEnable starts with it.
        values[i] = -999;
        names[i] = nullptr;
    }
    // Braced initialisers run left to right, so the call has filled count before the second member
    // copies it.
    Result r{GetEnumValues(s, name, &count, values, names), count, {}, {}};
    for (uint32_t i = 0; i < kEnumValueMax && values[i] != -999; ++i) r.values.push_back(values[i]);
    for (uint32_t i = 0; i < kEnumValueMax && names[i]; ++i) r.names.push_back(names[i]);
    return r;
}

TEST(EnumValue, TriggerMode) {
    EnumValueState s;
    s.modelFlags = 0x80000 | 0x100000;
    s.featureFlags = 0x2;
    Result r = query(s, "TriggerMode");
    EXPECT_EQ(r.hr, 0);
    EXPECT_EQ(r.count, 3u);
    EXPECT_EQ(r.values, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(r.names, (std::vector<std::string>{"Off", "Soft", "External"}));
    s.modelFlags |= 0x40000000000000ull;
    // With the added bit, clearing feature 0x2 next takes the list from five entries to three: 2
    // goes, 3 stays. The lower-case name finds the same setting.
    EXPECT_EQ(query(s, "triggermode").count, 5u);
    s.featureFlags = 0;
    EXPECT_EQ(query(s, "TriggerMode").values, (std::vector<int>{0, 1, 3}));
    s.modelFlags = 0x80000;
    EXPECT_EQ(query(s, "TriggerMode").count, 2u);
    s.modelFlags = 0;
    EXPECT_EQ(query(s, "TriggerMode").hr, ZECAM_E_NOTIMPL);
}

TEST(EnumValue, OutputAndPixelFormats) {
    EnumValueState s; // colour camera running RAW8
    Result r = query(s, "OutputFormat");
    EXPECT_EQ(r.count, 4u);
    EXPECT_EQ(r.values, (std::vector<int>{0, 2, 254, 253}));
    s.modelFlags = 0x10; // mono, RAW12
    s.pixelFormat = 2;
    EXPECT_EQ(query(s, "OutputFormat").values, (std::vector<int>{0, 1, 2, 3, 4, 5, 254, 253}));

    for (int c : {0, 2, 14, 15, 19}) s.formatSupported[c] = true;
    // Five formats are supported and one is excluded, which leaves four. Once the feature bit is
    // set, the gain mode picks either 0 and 2 or 14 and 15.
    s.excludedFormats = {19};
    EXPECT_EQ(query(s, "PixelFormat").values, (std::vector<int>{0, 2, 14, 15}));
    s.featureFlags = 0x8000000000ull; // HDR formats only in gain mode 3
    EXPECT_EQ(query(s, "PixelFormat").values, (std::vector<int>{0, 2}));
    s.gainMode = 3;
    Result hdr = query(s, "PixelFormat");
    EXPECT_EQ(hdr.values, (std::vector<int>{14, 15}));
    EXPECT_EQ(hdr.names, (std::vector<std::string>{"HDR8HL", "HDR10HL"}));
    EnumValueState none;
    EXPECT_EQ(query(none, "PixelFormat").hr, 0);
    EXPECT_EQ(query(none, "PixelFormat").count, 0u);
}

TEST(EnumValue, ConditionsAndFullLists) {
    EnumValueState mono;
    mono.modelFlags = 0x10;
    Result r = query(mono, "Demosaic");
    EXPECT_EQ(r.hr, ZECAM_E_NOTIMPL);
    EXPECT_EQ(r.count, 0xDEADu); // nothing written
    EXPECT_TRUE(r.values.empty());

    EnumValueState s;
    s.scanType = 1;
    r = query(s, "DeviceScanType");
    EXPECT_EQ(r.count, 1u);
    EXPECT_EQ(r.values, (std::vector<int>{1}));
    EXPECT_EQ(r.names, (std::vector<std::string>{"Linescan"}));
    s.scanType = 7; // no pair for it
    EXPECT_EQ(query(s, "DeviceScanType").hr, ZECAM_E_NOTIMPL);
    // Both types are now listed although scanType is still 7, which on its own matched nothing.
    s.scanTypeMax = 1;
    EXPECT_EQ(query(s, "DeviceScanType").count, 2u);

    r = query(s, "PseudoColorEnable");
    EXPECT_EQ(r.count, 29u);
    EXPECT_EQ(r.values.front(), -1);
    EXPECT_EQ(r.names.front(), "Custom");
    // The trailing digit makes this name unknown, whereas ISP below is known and merely lacks its
    // model flag.
    EXPECT_EQ(query(s, "LineMode0").hr, ZECAM_E_INVALIDARG);
    EXPECT_EQ(query(s, "Nonsense").hr, ZECAM_E_INVALIDARG);
    EXPECT_EQ(query(s, "ISP").hr, ZECAM_E_NOTIMPL);
    s.modelFlags = 0x40000;
    EXPECT_EQ(query(s, "ISP").count, 3u);
    EXPECT_EQ(query(s, "GigeTimeout").hr, ZECAM_E_NOTIMPL);
    s.modelFlags = 0x0000200000000000ull;
    EXPECT_EQ(query(s, "GigeTimeout").count, 3u);

    s.modelFlags = 0x4000000 | 0x800000000ull;
    EXPECT_EQ(query(s, "ConversionGain").names, (std::vector<std::string>{"LCG", "HCG", "HDR"}));
    s.modelFlags = 0x4000000;
    EXPECT_EQ(query(s, "ConversionGain").count, 2u);
}

TEST(EnumValue, IoLines) {
    EnumValueState s;
    EXPECT_EQ(query(s, "LineSelector").hr, ZECAM_E_NOTIMPL);
    EXPECT_EQ(query(s, "LineMode").hr, ZECAM_E_NOTIMPL);
    s.ioLineCount = 2;
    s.hasIo = true;
    EXPECT_EQ(query(s, "LineSelector").names,
              (std::vector<std::string>{"Opto-isolated-input", "Opto-isolated-output"}));
    s.ioLineCount = 9; // no more than the four named lines
    EXPECT_EQ(query(s, "LineSelector").count, 4u);
    EXPECT_EQ(query(s, "LineMode").count, 2u);
    // Having I/O lines is not enough for this list; it appears once the feature bits below are
    // set.
    EXPECT_EQ(query(s, "UARTBaudrate").hr, ZECAM_E_NOTIMPL);
    EXPECT_EQ(query(s, "ExpoActiveMode").hr, ZECAM_E_NOTIMPL);
    s.featureFlags = 0x20000000 | 0x40000;
    EXPECT_EQ(query(s, "UARTBaudrate").count, 5u);
    EXPECT_EQ(query(s, "ExpoEvtActiveMode").count, 2u);
}

TEST(EnumValue, TransportListsAndPresets) {
    EnumValueState s;
    EXPECT_EQ(query(s, "Binning").hr, ZECAM_E_NOTIMPL);
    EXPECT_EQ(query(s, "BinningMode").hr, ZECAM_E_NOTIMPL);
    EXPECT_EQ(query(s, "lane").hr, ZECAM_E_NOTIMPL);
    s.binValues = {"1x1", "2x2"};
    s.binMethods = {"skip", "Median", "average"};
    for (int i = 0; i < 12; ++i) s.lanes.push_back(i + 1);
    Result r = query(s, "Binning");
    EXPECT_EQ(r.values, (std::vector<int>{0, 1}));
    EXPECT_EQ(r.names, (std::vector<std::string>{"1x1", "2x2"}));
    r = query(s, "BinningMode");
    EXPECT_EQ(r.count, 3u); // the transport's number, though "Median" has no pair
    // "Median" leaves no gap: the two matches sit side by side and the third slot keeps its
    // marker, though count is 3.
    EXPECT_EQ(r.values, (std::vector<int>{0, 2}));
    r = query(s, "lane");
    // Twelve lanes go in and kEnumLaneMax come out, as bare numbers without names.
    EXPECT_EQ(r.count, kEnumLaneMax);
    EXPECT_EQ(r.values.size(), kEnumLaneMax);
    EXPECT_TRUE(r.names.empty());

    std::vector<PresetItem> presets(2);
    std::memset(presets.data(), 0, presets.size() * sizeof(PresetItem));
    std::strcpy(presets[0].name, "Day");
    std::strcpy(presets[1].name, "Night");
    EXPECT_EQ(query(s, "preset").count, 0u);
    // The state holds the vector's address, so presets must outlive the queries that follow.
    s.presets = &presets;
    r = query(s, "Preset");
    EXPECT_EQ(r.count, 2u);
    EXPECT_EQ(r.names, (std::vector<std::string>{"Day", "Night"}));

    uint32_t count = 0;
    // Null arrays are accepted and the count still comes back, so a caller can ask for the size
    // first; a null count is refused.
    EXPECT_EQ(GetEnumValues(s, "PseudoColorEnable", &count, nullptr, nullptr), 0);
    EXPECT_EQ(count, 29u);
    EXPECT_EQ(GetEnumValues(s, "TriggerMode", nullptr, nullptr, nullptr), ZECAM_E_INVALIDARG);
}

} // namespace
