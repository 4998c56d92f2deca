// Preset: the table of named presets of a camera (the base of the pipeline controller), and the
// PresetBlob that stores it under "pgt" ("pgt@WBRGB" in RGB-gain white balance) in the settings tree.
//
// PresetBlob, little-endian:
//   0          16 bytes   magic 67 AC BB 36 4A 67 DA 48 84 A0 16 4A D3 3B 25 64
//   16         64 bytes   table name, NUL-padded
//   80         400 x N    the records (PresetItem)
//   80+400N    uint32     CRC-32 (zlib/PNG) of every byte before it
#pragma once

#include "settings/implcfg.h"
#include "settings/plparam.h"

#include <zecam.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zecam {

class Implcfg;
class ISettingsDevice;

// One preset record, 400 bytes. The pipeline parameters are the block exported for presets (AE, AWB
// and ABB windows in 1/10,000,000 of the image); camera settings overwrite some of its reserved
// bytes (offsets below, from the start of the record) and follow it.
struct PresetItem {
    char name[128];            // 0: NUL-terminated; empty marks no record
    PLConfigT param;           // 128
    uint8_t frameRateLevel;    // 328
    uint8_t skip;              // 329: 0 or 1
    uint8_t lightFrequency;    // 330: copy of param.lightFrequency
    uint8_t fanLevel;          // 331
    uint8_t tecOn;             // 332
    uint8_t softBin;           // 333: software binning code
    uint16_t blackLevel;       // 334
    int32_t tecTarget;         // 336: 0.1 degC
    uint32_t triggerTime;      // 340
    uint32_t videoTime;        // 344
    uint32_t aeMaxTime;        // 348
    uint32_t aeMaxGain;        // 352: 16-bit value, upper half 0
    uint32_t precise;          // 356: precise frame rate
    uint8_t bandwidth;         // 360
    uint8_t denoise;           // 361
    uint8_t heat;              // 362
    uint8_t globalResetAutoBl; // 363: bit 0 global reset, bit 1 automatic black level
    uint16_t usmStrength;      // 364
    uint8_t usmRadius;         // 366
    uint8_t usmThreshold;      // 367
    uint8_t levelRangeMode;    // 368
    uint8_t lightSource;       // 369
    uint8_t highFullwell;      // 370
    uint8_t scanType;          // 371
    uint16_t hdrK;             // 372
    uint16_t hdrB;             // 374
    uint16_t hdrThreshold;     // 376
    uint8_t overclock;         // 378
    uint8_t lowPower;          // 379
    uint8_t readoutMode;       // 380
    uint8_t cdsMode;           // 381
    uint8_t triggerCancelMode; // 382
    uint8_t bitRange;          // 383
    uint32_t lowPowerTime;     // 384
    uint8_t taillightOff;      // 388: 1 = off
    uint8_t lane;              // 389
    uint16_t voltageBias;      // 390
    uint8_t antiBlooming;      // 392
    uint8_t defectHwOff;       // 393: 1 = off
    uint8_t operationMode;     // 394
    uint8_t tdiTriggerMode;    // 395
    uint8_t zero[4];           // 396
};

static_assert(sizeof(PresetItem) == 400, "PresetItem is 400 bytes");
static_assert(offsetof(PresetItem, param) == 128);
static_assert(offsetof(PresetItem, param) + offsetof(PLConfigT, aePercent) == 161);
static_assert(offsetof(PresetItem, param) + offsetof(PLConfigT, antiShutter) == 165);
static_assert(offsetof(PresetItem, param) + offsetof(PLConfigT, levelLow) == 176);
static_assert(offsetof(PresetItem, param) + offsetof(PLConfigT, levelHigh) == 180);
static_assert(offsetof(PresetItem, param) + offsetof(PLConfigT, expoTimeDamp) == 218);
static_assert(offsetof(PresetItem, param) + offsetof(PLConfigT, presetRaw) == 222);
static_assert(offsetof(PresetItem, param) + offsetof(PLConfigT, presetRgb) == 223);
static_assert(offsetof(PresetItem, param) + offsetof(PLConfigT, lightFrequency) == 240);
static_assert(offsetof(PresetItem, param) + offsetof(PLConfigT, presetGainMode) == 241);
static_assert(offsetof(PresetItem, param) + offsetof(PLConfigT, expoGainDamp) == 242);
static_assert(offsetof(PresetItem, param) + offsetof(PLConfigT, flags) == 244);
static_assert(offsetof(PresetItem, frameRateLevel) == 328);
static_assert(offsetof(PresetItem, blackLevel) == 334);
static_assert(offsetof(PresetItem, tecTarget) == 336);
static_assert(offsetof(PresetItem, aeMaxGain) == 352);
static_assert(offsetof(PresetItem, bandwidth) == 360);
static_assert(offsetof(PresetItem, usmStrength) == 364);
static_assert(offsetof(PresetItem, hdrK) == 372);
static_assert(offsetof(PresetItem, lowPowerTime) == 384);
static_assert(offsetof(PresetItem, voltageBias) == 390);
static_assert(offsetof(PresetItem, tdiTriggerMode) == 395);
static_assert(offsetof(PresetItem, zero) == 396);

// Camera settings kept in reserved bytes of the pipeline parameters: record offsets.
constexpr size_t kPresetResolution = 270;     // uint8 video resolution index
constexpr size_t kPresetRoiX = 288;           // uint16 ROI x offset
constexpr size_t kPresetRoiY = 290;           // uint16 ROI y offset
constexpr size_t kPresetRoiWidth = 292;       // uint16 (all four 0 = full frame)
constexpr size_t kPresetRoiHeight = 294;      // uint16
constexpr size_t kPresetPixelFormat = 305;    // uint8
constexpr size_t kPresetConstant = 306;       // uint8, always kPresetConstantValue
constexpr size_t kPresetTdiStage = 312;       // uint16
constexpr size_t kPresetShutterTrigger = 314; // uint8
constexpr size_t kPresetFrameInterval = 316;  // uint32
constexpr size_t kPresetBinValue = 320;       // uint8 hardware bin value index
constexpr size_t kPresetBinMethod = 321;      // uint8 hardware bin method index
constexpr uint8_t kPresetConstantValue = 70;

// Little-endian field access at a record offset.
template <typename T>
T presetField(const PresetItem& item, size_t offset) {
    T v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&item) + offset, sizeof v);
    return v;
}
template <typename T>
void setPresetField(PresetItem& item, size_t offset, T v) {
    std::memcpy(reinterpret_cast<uint8_t*>(&item) + offset, &v, sizeof v);
}

// The keys a table is stored under: in temperature-and-tint and in RGB-gain white balance.
constexpr const char kPresetTableKey[] = "pgt";
constexpr const char kPresetTableKeyRgb[] = "pgt@WBRGB";

// Codes of Preset::readBlob.
constexpr int kPresetBadBlob = -5;   // length, magic or CRC
constexpr int kPresetBadBase = -6;   // base names differ
constexpr int kPresetBadParen = -7;  // parenthesised parts differ, or only one name has one
constexpr int kPresetAtMissing = -3; // only one name has an "@" part
constexpr int kPresetBadAt = -8;     // the "@" parts differ

class Preset {
public:
    static constexpr size_t kMagicSize = 16;
    static constexpr size_t kNameSize = 64;
    static constexpr size_t kHeadSize = kMagicSize + kNameSize; // 80
    static constexpr size_t kItemSize = sizeof(PresetItem);
    static constexpr size_t kCrcSize = 4;
    // The most records a preset file brings in (PresetImport), and the length of that file.
    static constexpr size_t kMaxImportRecords = 4096;
    static constexpr size_t kMaxBlobSize = kHeadSize + kMaxImportRecords * kItemSize + kCrcSize;
    // Damping values above this are loaded as 0.
    static constexpr uint16_t kMaxDamp = 1000;

    explicit Preset(Implcfg* cfg_ = nullptr) : cfg(cfg_) {}

    // The model's name, with "@WBRGB" appended in RGB-gain white balance; cut to fit 63 bytes.
    void setTableName(const char* modelName, bool rgbGains);
    // The key the table is stored under in the configuration source's current white-balance mode.
    const char* blobKey() const;

    // Empties the table, names it after the model (with "@WBRGB" in RGB-gain white balance) and
    // reloads it from the blob under its key in the configuration source's tree: 0, also for a missing
    // or empty table; for a stored table that cannot be read (its text, length, magic, check or name)
    // the read's kPreset* code, logged at error level, with the table empty and the stored text left
    // as it is (unreadKey), so that no write takes it for an empty table.
    int LoadPresets(const char* modelName);

    // Stores the table under its key: 0, or -1 when the blob's memory cannot be had. An empty table
    // stores an empty blob. A stored table that LoadPresets could not read under that key is first
    // set aside under "KEY.bad" (Implcfg::setAside, logged at error level); when that name is taken
    // nothing is written and the write answers 0x80004005.
    int writeBlob();
    // The blob of the table (also the preset export file).
    std::vector<uint8_t> buildBlob() const;
    // Checks a blob and, when it is valid, replaces records with its records (damping values above
    // 1000 loaded as 0): 0, or a kPreset* code with records unchanged. Reads nothing beyond length.
    static int readBlob(const uint8_t* data, size_t length, const char* expectedName,
                        std::vector<PresetItem>& records);

    char tableName[kNameSize] = {};
    std::vector<PresetItem> presets;
    Implcfg* cfg;
    // The key of a stored table that the last load could not read; empty when there is none.
    std::string unreadKey;
};

// Reads key (path separator '.') of tree as an unsigned 32-bit number into value when it parses and
// lies in [min, max] (compared as unsigned): true; false for a null tree, a missing key, a text that is
// not a number or a number outside the range, value unchanged. Never throws.
bool PtreeGetRanged(const Implcfg::Tree* tree, const char* key, uint32_t* value, int32_t min, int32_t max);

// CRC-32 as in zlib and PNG.
uint32_t PresetCrc32(const uint8_t* data, size_t length);

// Applies stored preset index to the camera: 0; 0x8000FFFF while the stream runs; 0x80070057 for an
// index outside the table; -1 when the record cannot be had; ApplyPreset's failure status.
HRESULT putPreset(ISettingsDevice& device, int index);

} // namespace zecam
