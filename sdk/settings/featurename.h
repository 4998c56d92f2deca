// Feature names as callers give them to the integer and string features: the indexed names (a stem
// followed by decimal digits), the I/O-line command names and the names that can only be read.
//
// Names are outside text: every function here reads only up to the terminating NUL, folds 'A'..'Z'
// only, and bounds the digits (an index too large for 32 bits reads as kFeatureIndexSaturated, which
// every index check refuses).
#pragma once

#include <cstdint>

namespace zecam {

constexpr uint32_t kFeatureIndexSaturated = 0xFFFFFFFFu;

// name is stem (folded) followed by one or more decimal digits, or by nothing when bareAllowed. True
// with *index the digits' value (0 without digits) and *digits whether there were any.
bool FeatureIndexed(const char* stem, const char* name, bool bareAllowed, uint32_t* index, bool* digits);

// name begins with prefix (folded).
bool FeatureHasPrefix(const char* prefix, const char* name);

// One entry of the I/O-line command table: odd codes read, even codes write.
struct IoLineCommand {
    uint32_t code;
    const char* name;
};
constexpr unsigned kIoLineCommandCount = 65;
extern const IoLineCommand kIoLineCommands[kIoLineCommandCount];

// The first entry, in code order, whose code reads (write false) or writes (write true) and whose name
// matches name followed by nothing or by digits. *digits and *line as FeatureIndexed. Null when none.
const IoLineCommand* FindIoLineCommand(const char* name, bool write, uint32_t* line, bool* digits);

// Whether name is one of the names that can be read but never set.
bool IsReadOnlyFeature(const char* name);

} // namespace zecam
