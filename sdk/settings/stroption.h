// String-valued options: the vocabulary of symbolic values of the integer features ("TriggerMode" 1 is
// "Soft"), the on/off option names and words, and the lookups built on them.
//
// Names are matched with the folded comparison: equal length and equal bytes once 'A'..'Z' are mapped
// to 'a'..'z'; every other byte compares as it is. Value names are handed out exactly as spelled here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zecam {

struct StrOptionValue {
    int value;
    const char* name;
};

// One entry of the string-option table. A numbered entry exists once per I/O line: under the numbered
// rule it matches its name followed by nothing or by decimal digits only ("LineMode", "LineMode12").
// The empty entry (findStrOption's answer for an unknown name) has a null name and no values.
struct StrOption {
    const char* name;
    uint8_t numbered;
    const StrOptionValue* values;
    size_t count;
};

// An on/off option name; numbered as in StrOption.
struct BoolOptionName {
    const char* name;
    uint8_t numbered;
};

constexpr size_t kStrOptionCount = 52;
constexpr size_t kBooleanOptionCount = 31;
constexpr size_t kBooleanValueWordCount = 8;
constexpr size_t kPixelFormatNameCount = 21;

extern const BoolOptionName BooleanOptionNames[kBooleanOptionCount];
extern const StrOptionValue BooleanValueWords[kBooleanValueWordCount];
// The pixel-format names in code order: the code is the position.
extern const char* const PixelFormatNames[kPixelFormatNameCount];

// Builds the table once per process; concurrent first callers wait for the one that builds it.
void initStrOptions();
// The 52 entries in search order (builds the table first when needed).
const StrOption* StrOptionTable();

// The first entry whose whole name equals name (folded); the numbered flag plays no part. The empty
// entry for an unknown or null name. Never fails, allocates nothing.
const StrOption& findStrOption(const char* name);

// Whether name is one of the on/off option names (folded; the numbered ones by the numbered rule).
bool IsBooleanOption(const char* name);

// The number that valueName stands for with the option optionName: pixel-format names for
// "PixelFormat", the on/off words for an on/off option, then the string-option table in order (an
// entry that matches the option but lacks the value name lets the search go on). True with *value
// stored when recognised; false with *value untouched otherwise.
bool ParseOptionValue(const char* optionName, const char* valueName, int* value);

// Whether value is one of the values the table lists for option (the INI file's ToneMapping and
// TriggerMode accept only those).
bool IsListedOptionValue(const char* option, int32_t value);

// The comparisons behind the lookups, for the other name matchers of the settings code.
bool FoldEqual(const char* a, const char* b);
// name is base (folded) followed by nothing or by decimal digits only.
bool FoldEqualNumbered(const char* base, const char* name);

} // namespace zecam
