// The settings record reader: the input is the EEPROM image of a camera whose configuration source
// names address 0. A record that loads must save and load back to the same settings.
#include "fuzzcheck.h"

#include "models/table/model.h"
#include "settings/eepromcfg.h"
#include "settings/implcfg.h"
#include "settings/settingsdevice.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

using namespace zecam;

// A network-style EEPROM (no reserved bytes) holding exactly the input.
class ImageDevice : public ISettingsDevice {
public:
    explicit ImageDevice(std::vector<uint8_t> image) : mem(std::move(image)) {}
    int read_EEPROM(uint32_t address, uint8_t* buffer, uint32_t length) override {
        uint64_t at = address & 0x7FFFFFFFu;
        if (at >= mem.size()) return 0;
        size_t n = static_cast<size_t>(std::min<uint64_t>(length, mem.size() - at));
        if (n) std::memcpy(buffer, mem.data() + at, n);
        return static_cast<int>(n);
    }
    int write_EEPROM(uint32_t address, const uint8_t* buffer, uint32_t length) override {
        uint64_t at = address & 0x7FFFFFFFu;
        if (at + length > mem.size()) mem.resize(static_cast<size_t>(at + length));
        std::memcpy(mem.data() + at, buffer, length);
        return static_cast<int>(length);
    }
    int get_EEPROMSize() override { return 1 << 20; }
    HRESULT get_EnumValue(const char*, uint32_t*, int*, const char**) override { return ZECAM_E_NOTIMPL; }
    bool isStarted() override { return false; }
    size_t presetCount() override { return 0; }
    int GetPresetItem(int, PresetItem*) override { return -1; }
    int ApplyPreset(const PresetItem&) override { return -1; }
    void LoadRoiCfg() override {}
    std::vector<uint8_t> mem;
};

const Model kModel{"XY-100", ZECAM_MODEL_TEC, 0};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImageDevice device(std::vector<uint8_t>(data, data + size));
    Implcfg cfg(&kModel, "eeprom=0");
    if (!cfg.tree) return 0;
    cfg.putInt("Before", 1);
    Implcfg::Tree before = *cfg.tree;
    HRESULT hr = cfg.loadEEPROM(device);
    if (hr != 0) {
        // Refused whole: nothing of the record applied.
        FUZZ_CHECK(hr < 0);
        FUZZ_CHECK(*cfg.tree == before);
        FUZZ_CHECK(cfg.stored == nullptr);
        return 0;
    }
    FUZZ_CHECK(cfg.stored && *cfg.stored == *cfg.tree);
    // The round trip depends on the record alone, and most loadable inputs repeat a record already
    // seen (the fuzzer changes the bytes after it, or a compressed body fails its check and does not
    // load): each distinct record makes the round trip once.
    static std::unordered_set<size_t> roundTripped;
    // Loaded: the header's stored length (little-endian, at most 65,535) lies within the input.
    const size_t recordBytes = EepromCfg::kHeaderSize + (data[4] | data[5] << 8);
    if (!roundTripped
             .insert(std::hash<std::string_view>()(
                 std::string_view(reinterpret_cast<const char*>(data), recordBytes)))
             .second)
        return 0;
    if (roundTripped.size() > (1u << 16)) roundTripped.clear();
    ImageDevice copy({});
    if (cfg.saveEEPROM(copy, 0) <= 0) return 0; // too large to store again: refused, not cut
    Implcfg back(&kModel, "eeprom=0");
    FUZZ_CHECK(back.loadEEPROM(copy) == 0);
    FUZZ_CHECK(*back.tree == *cfg.tree);
    return 0;
}
