// Feature names and value names as callers give them: the bytes up to the first NUL are a name, the
// bytes after it (up to the next NUL, or the end) a value name. The name is tried as every indexed
// stem, as an I/O-line command in both directions and as a read-only name; the pair goes through the
// value parser. Indexes are checked against a plain reference reading of the digits.
#include "fuzzcheck.h"

#include "settings/featurename.h"
#include "settings/stroption.h"

#include <cstring>
#include <string>

namespace {

// The digits after the first n bytes, saturated at the index limit.
uint32_t referenceIndex(const std::string& name, size_t n) {
    uint64_t v = 0;
    for (size_t i = n; i < name.size(); ++i) {
        v = v * 10 + static_cast<unsigned>(name[i] - '0');
        if (v >= zecam::kFeatureIndexSaturated) return zecam::kFeatureIndexSaturated;
    }
    return static_cast<uint32_t>(v);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zecam;
    const char* bytes = reinterpret_cast<const char*>(data);
    const size_t nameLength = strnlen(bytes, size);
    const std::string name(bytes, nameLength);
    std::string value;
    if (nameLength < size)
        value.assign(bytes + nameLength + 1, strnlen(bytes + nameLength + 1, size - nameLength - 1));

    static const char* const kStems[] = {"SequencerExposureTime", "SequencerGain",   "EventHardware",
                                         "TimedTriggerHigh",      "TimedTriggerLow", "MotorPos",
                                         "FilterWheelSlotName",   "PresetRename",    "Binning"};
    for (const char* stem : kStems) {
        uint32_t index = 0x5A5A;
        bool digits = true;
        if (!FeatureIndexed(stem, name.c_str(), true, &index, &digits)) continue;
        const size_t n = std::strlen(stem);
        FUZZ_CHECK(name.size() >= n);
        FUZZ_CHECK(digits == (name.size() > n));
        FUZZ_CHECK(index == referenceIndex(name, n));
        FUZZ_CHECK(FeatureHasPrefix(stem, name.c_str()));
    }
    for (bool write : {false, true}) {
        uint32_t line = 0;
        bool digits = false;
        const IoLineCommand* c = FindIoLineCommand(name.c_str(), write, &line, &digits);
        if (!c) continue;
        FUZZ_CHECK(((c->code & 1u) == 0) == write);
        FUZZ_CHECK(line == referenceIndex(name, std::strlen(c->name)));
    }
    (void)IsReadOnlyFeature(name.c_str());

    int parsed = 0x5A5A;
    if (!ParseOptionValue(name.c_str(), value.c_str(), &parsed)) FUZZ_CHECK(parsed == 0x5A5A);
    return 0;
}
