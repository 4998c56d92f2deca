// The preset blob reader: the input is a blob as stored under "pgt" or given as a preset file. It is
// checked against a fixed table name and against the name it carries; a blob that loads is written
// again and must load back.
#include "fuzzcheck.h"

#include "settings/preset.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zecam;
    std::vector<PresetItem> records(1);
    std::strcpy(records[0].name, "keep");
    int rc = Preset::readBlob(data, size, "XY-100(USB2.0)@WBRGB", records);
    FUZZ_CHECK(rc == 0 || (records.size() == 1 && std::strcmp(records[0].name, "keep") == 0));

    // The blob's own name (when the data holds one) as the expected name.
    char own[Preset::kNameSize] = {};
    if (size > Preset::kMagicSize)
        std::memcpy(own, data + Preset::kMagicSize, std::min(size - Preset::kMagicSize, sizeof own - 1));
    std::vector<PresetItem> loaded;
    if (Preset::readBlob(data, size, own, loaded) != 0) return 0;
    FUZZ_CHECK(size == Preset::kHeadSize + Preset::kCrcSize + loaded.size() * Preset::kItemSize);
    for (const PresetItem& item : loaded) {
        FUZZ_CHECK(item.param.expoTimeDamp <= Preset::kMaxDamp);
        FUZZ_CHECK(item.param.expoGainDamp <= Preset::kMaxDamp);
    }
    Preset table;
    std::memcpy(table.tableName, own, sizeof own);
    table.presets = loaded;
    std::vector<uint8_t> again = table.buildBlob();
    std::vector<PresetItem> back;
    FUZZ_CHECK(Preset::readBlob(again.data(), again.size(), own, back) == 0);
    FUZZ_CHECK(back.size() == loaded.size());
    FUZZ_CHECK(back.empty() || std::memcmp(back.data(), loaded.data(), back.size() * Preset::kItemSize) == 0);
    return 0;
}
