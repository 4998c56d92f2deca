// An in-memory camera for the settings tests: an EEPROM with the device's address rule, switches for
// failing or cut-short transfers, and a small preset table.
#pragma once

#include "settings/preset.h"
#include "settings/settingsdevice.h"
#include "settings/stroption.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zecam {
namespace test {

// Keeps a camera's EEPROM in a byte vector and answers the settings code from public fields that a
// test sets beforehand and inspects afterwards. Reads and writes both turn the address into a raw
// offset, then clamp the length to what is left of the vector. Transfers return a byte count or a
// negative error code, and the counters rise even when a transfer fails.
class MemDevice : public ISettingsDevice {
public:
    explicit MemDevice(size_t eepromSize = 4096, bool usb_ = true) : mem(eepromSize, 0xFF), usb(usb_) {}

    // Raw EEPROM offset of a device address.
    uint32_t raw(uint32_t address) const {
        // The top bit marks an address that is already raw; otherwise USB skips the first 192
        // bytes. On USB, 72 becomes 264, while 0x80000048 becomes 72.
        return (address & 0x80000000u) ? (address & 0x7FFFFFFFu) : address + (usb ? 192 : 0);
    }

    int read_EEPROM(uint32_t address, uint8_t* buffer, uint32_t length) override {
        ++reads;
        if (failReads) return static_cast<int>(0x8007001F);
        uint64_t at = raw(address);
        // Returning here keeps the subtraction below from wrapping; the caller's buffer stays
        // untouched.
        if (at >= mem.size()) return 0;
        size_t n = static_cast<size_t>(std::min<uint64_t>(length, mem.size() - at));
        std::memcpy(buffer, mem.data() + at, n);
        return static_cast<int>(n);
    }
    int write_EEPROM(uint32_t address, const uint8_t* buffer, uint32_t length) override {
        ++writes;
        if (failWrites) return static_cast<int>(0x8007001F);
        uint64_t at = raw(address);
        if (at >= mem.size()) return 0;
        // A write past the end stores what fits and reports the count, as the transport does.
        size_t n = static_cast<size_t>(std::min<uint64_t>(length, mem.size() - at));
        std::memcpy(mem.data() + at, buffer, n);
        return static_cast<int>(n);
    }
    int get_EEPROMSize() override {
        if (!reportSize) return static_cast<int>(0x80004001);
        // Excludes the 192 skipped bytes on USB: 4096 gives 3904.
        return static_cast<int>(usb ? (mem.size() > 192 ? mem.size() - 192 : 0) : mem.size());
    }

    HRESULT get_EnumValue(const char* name, uint32_t* count, int*, const char**) override {
        for (const auto& e : enums)
            if (FoldEqual(e.first, name)) {
                *count = e.second;
                return 0;
            }
        return ZECAM_E_INVALIDARG;
    }

    bool isStarted() override { return started; }
    size_t presetCount() override { return presets.size(); }
    int GetPresetItem(int index, PresetItem* item) override {
        if (index < 0 || static_cast<size_t>(index) >= presets.size()) return -1;
        *item = presets[static_cast<size_t>(index)];
        // An empty name marks an unused slot: the item is still copied out, but the result is -1.
        return item->name[0] ? 0 : -1;
    }
    int ApplyPreset(const PresetItem& item) override {
        applied.push_back(item);
        return 0;
    }
    void LoadRoiCfg() override { ++roiLoads; }

    std::vector<uint8_t> mem;
    bool usb;
    bool failReads = false;
    bool failWrites = false;
    bool reportSize = true;
    int reads = 0;
    int writes = 0;
    // Holds the name pointers without copying, so the strings must outlive the device.
    std::vector<std::pair<const char*, uint32_t>> enums;
    bool started = false;
    std::vector<PresetItem> presets;
    std::vector<PresetItem> applied;
    int roiLoads = 0;
};

} // namespace test
} // namespace zecam
