// What the settings code needs of the device object it serves: EEPROM access, the enumerated-value
// query, and the preset operations of the pipeline controller. The device object implements it; tests
// put an in-memory camera behind it.
#pragma once

#include <zecam.h>

#include <cstddef>
#include <cstdint>

namespace zecam {

struct PresetItem;

class ISettingsDevice {
public:
    virtual ~ISettingsDevice() = default;

    // EEPROM byte access as the device's exports give it: an address with bit 31 set is used with
    // that bit cleared, otherwise a USB camera adds 192 (its first 192 bytes belong to the SDK).
    // The number of bytes moved, or a negative status.
    virtual int read_EEPROM(uint32_t address, uint8_t* buffer, uint32_t length) = 0;
    virtual int write_EEPROM(uint32_t address, const uint8_t* buffer, uint32_t length) = 0;
    // The EEPROM size available to the caller (addresses without bit 31); negative on failure.
    virtual int get_EEPROMSize() = 0;

    // The values the open camera offers for an enumerated feature; null arrays are not written.
    virtual HRESULT get_EnumValue(const char* name, uint32_t* count, int* values, const char** names) = 0;

    // Preset operations of the pipeline controller.
    virtual bool isStarted() = 0;
    virtual size_t presetCount() = 0;
    // -1 when there is no pipeline object or the copied record has no name; else 0.
    virtual int GetPresetItem(int index, PresetItem* item) = 0;
    // Applies a record's pipeline parameters and camera settings; negative on failure.
    virtual int ApplyPreset(const PresetItem& item) = 0;
    // Restores the region of interest saved for the current resolution.
    virtual void LoadRoiCfg() = 0;
};

} // namespace zecam
