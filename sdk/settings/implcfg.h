// Module settings: Implcfg, options, features by name, presets and the pipeline parameter record they
// store. May include models/table and api/core.
//
// Implcfg: a camera's configuration source. It holds the options given with the device id, the
// limits from the SDK INI file and the stored settings, a few state values that other parts keep
// here, and (when the camera has a settings source) the settings tree with a stored copy of it as
// last loaded or saved.
//
// The tree is flat: every stored key is a single name at the top level. Values are decimal text;
// byte blobs are "x" followed by two lower-case hexadecimal digits per byte.
//
// Threads: the pipeline thread writes keys (white balance, level range) while callers read and write
// others. The tree is guarded by its own lock, which every reader, writer and whole-tree operation here
// takes; code that walks the tree itself (getBlob, direct tree access) holds lockTree() around it. The
// lock is innermost: nothing is called under it that takes another lock, and no device I/O runs under it.
#pragma once

#include "models/table/model.h"
#include <zecam.h>

#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zecam {

struct Model;
class ISettingsDevice;

// A TEC target at or below this means "no target"; kTecUnsetValue is the value kept for it.
constexpr int32_t kTecNoTarget = -2731;
constexpr int32_t kTecUnsetValue = -2733;
// Model flag: the camera has a cooler.
// Private flag word bit: configuration sources built afterwards have no settings tree.
constexpr uint32_t kPrivateFlagNoCfgSource = 0x80000;
// Address argument of saveEEPROM meaning "the source's own address".
constexpr uint32_t kCfgOwnAddress = 0xFFFFFFFF;
// The longest settings file CfgFile reads; a longer one is refused before any of it is read. The
// largest file the SDK writes holds two preset tables (one per white-balance mode) of the most records
// a table takes in, as hexadecimal text, beside the other keys (well within 1 MiB); the bound is twice
// that.
extern const long kMaxSettingsFileSize;

// A watch over the keys that the readers and writers of every settings tree name (write true for a
// writer), for the tests that check that each key read at open has a writer; none is set in use. It is
// called under the tree's lock, from any thread: it takes no lock of the SDK's.
using CfgKeyWatch = void (*)(const char* key, bool write);
void SetCfgKeyWatch(CfgKeyWatch watch);
// Tells the watch, when one is set, that key is read or written.
void WatchCfgKey(const char* key, bool write);

class Implcfg {
public:
    using Tree = boost::property_tree::ptree;

    // configString may be null or empty. Never fails: an unreadable source leaves an empty tree.
    Implcfg(const Model* model, const char* configString);
    ~Implcfg();
    Implcfg(const Implcfg&) = delete;
    Implcfg& operator=(const Implcfg&) = delete;

    // Readers and writers of the settings tree; without a tree writers write the in-use record and
    // readers give their default (getInt false). A reader converts the whole value text (surrounding white
    // space allowed); a text that does not convert, or does not fit the type, counts as no value, and the
    // readers with a default log it with the default they give in its place. The range readers clamp
    // a value outside the range, except from a shared source (sharedSource), where such a value was
    // saved by another model and is not applied: they give the default and log it.
    void putInt(const char* key, int32_t value);
    void putUInt(const char* key, uint32_t value);
    void putUChar(const char* key, uint8_t value);
    void putUShort(const char* key, uint16_t value);
    bool getInt(const char* key, int32_t* value) const;
    int32_t getIntDef(const char* key, int32_t def) const;
    uint32_t getUIntDef(const char* key, uint32_t def) const;
    // The value raised to min or lowered to max; the default (not clamped) when there is none.
    int32_t getIntRange(const char* key, int32_t def, int32_t min, int32_t max) const;
    uint32_t getUIntRange(const char* key, uint32_t def, uint32_t min, uint32_t max) const;
    uint16_t getUShortRange(const char* key, uint16_t def, uint16_t min, uint16_t max) const;
    uint8_t getUCharRange(const char* key, uint8_t def, uint8_t min, uint8_t max) const;
    // Stores count bytes as a blob; a null pointer or a count of 0 stores "x".
    void putBlob(const char* key, const uint8_t* bytes, size_t count);
    // Removes every top-level entry with that key.
    void erase(const char* key);
    // Whether key holds a blob with at least one byte, or a text that is no blob ("x" and no key are
    // the empty blob).
    bool hasBlob(const char* key) const;
    // Keeps the text of key, which could not be read, under "KEY.bad" (logged at error level), so that
    // a write of key does not lose it: true, also when key holds nothing; false, with nothing changed,
    // when "KEY.bad" is taken.
    bool setAside(const char* key);

    // The settings record in the camera (source kind 'e'). loadEEPROM: 0 loaded; 1 nothing to load
    // (no tree or another kind); a negative status when the record is missing, short or bad, with
    // tree, limits and stored copy unchanged. A record that is there but cannot be read (a failed or
    // short read, a bad header, length or body) is logged at error level and marks the source unread
    // (sourceUnread, fileStatus), so that no save writes over it; a blank header (every byte 0xFF or
    // 0x00: nothing written yet) is no record, and a save writes the first one.
    HRESULT loadEEPROM(ISettingsDevice& device);
    // Writes the tree as a record at address, or at the source's own address for kCfgOwnAddress.
    // The write's byte count on success; a negative status otherwise. A write that fails part-way
    // puts the bytes it covered back as they were, so the previous record stays loadable when the
    // device takes that write. A record written at the source's own address is the source's again.
    HRESULT saveEEPROM(ISettingsDevice& device, uint32_t address);
    // Writes the tree back to its source unless it equals the stored copy (then 1). The stored copy
    // follows the tree only after a successful write, so a failed save is retried by the next one.
    // A source that was there but not read (sourceUnread) is never written over: the save is refused
    // with the read's status, unless replaceUnread asks for the write of a file, which then first keeps
    // the file beside it as FILE.bad (refused when that name is taken); a record in the camera has no
    // such place and is written only by an export to "*".
    // A file may be saved by other cameras too (one model's, or models' that share a name): under a
    // lock of its folder the file is read again and only the keys this camera changed since its
    // baseline, and those the file lacks, are written into it; the others keep the file's values. A
    // file that is there but can no longer be read is not written.
    HRESULT save(ISettingsDevice& device, bool replaceUnread = false);
    // Takes the tree as it stands as the baseline of the next save: what the camera holds of its own
    // (called once the settings read at open are applied and written back into the tree).
    void markBaseline();
    // Copies the cooler and gamma limits into the tree (written, or erased when not set).
    void putTecCfg();
    // Holds the tree for a walk of it outside the readers and writers.
    std::unique_lock<std::recursive_mutex> lockTree() const {
        return std::unique_lock<std::recursive_mutex>(treeMutex);
    }
    // Takes the cooler and gamma keys of a freshly loaded tree into the fields.
    void applyTecCfg();

    // Fields, in the order the configuration source keeps them.
    const Model* model;
    std::string source; // EEPROM address text ('e') or file path ('i', 'j'); kept unread for 'f'
    std::string preset; // preset applied after the saved settings at first open
    char kind = 0;      // 'e' EEPROM record, 'i' INI file, 'j' JSON file, 'f' memory only, 0 none
    uint8_t tempTint;   // white balance: 1 temperature and tint, 0 RGB gains
    uint8_t ae = 1;     // automatic exposure at open
    uint8_t tecFan;     // the fan follows the cooler
    uint8_t raw = 0;    // raw output on
    uint8_t raw2 = 0;   // raw output in its second form (meaningful with raw set)
    uint8_t god = 0;    // permissive mode
    uint8_t disableAf = 0;
    uint8_t hFlip;
    uint8_t vFlip;
    int32_t IspEnable;           // 1 on, -1 off, else automatic
    int32_t CpuLatency;          // kept and logged only
    uint32_t UsmSelect = 0;      // 1 sharpening in the camera, 2 in software
    uint32_t UsbBlockSize = 100; // percent of the model's USB block size
    int32_t MaxGamma;
    int32_t DefTecTarget; // 0.1 degC
    int32_t MinTecTarget;
    int32_t MaxTecTarget;
    std::unique_ptr<Tree> tree;   // null when the camera has no settings source
    std::unique_ptr<Tree> stored; // the tree as last loaded or saved
    // The tree as the camera took it up (markBaseline) or last saved it; null before markBaseline,
    // when the stored copy serves.
    std::unique_ptr<Tree> baseline;
    // Without a tree (no settings source): what the writers wrote, in memory only, so that an export of
    // the camera has the settings in use. Nothing reads settings from it, and nothing saves it.
    std::unique_ptr<Tree> inUse = std::make_unique<Tree>();
    // The outcome of reading the source: CfgFile's status for an INI or JSON source at construction,
    // loadEEPROM's for a record that is there but could not be read; else 0. A camera opens with an
    // empty tree after a failed read, a run-time Load refuses it.
    HRESULT fileStatus = ZECAM_S_OK;
    // The source exists with content that was not read and parsed (a parse error, a read error, a
    // file longer than kMaxSettingsFileSize, a damaged record in the camera): the tree started empty
    // and the source holds the user's settings, so save() leaves it as it is. A missing or empty file
    // and a blank record hold nothing to lose.
    bool sourceUnread = false;
    // The source is the library's per-model INI of a name that other models share: values saved by
    // another model that lie outside this one's ranges are not applied (see the range readers).
    bool sharedSource = false;

private:
    // Where the writers write: the tree, or the in-use record without one.
    Tree* writeTree() { return tree ? tree.get() : inUse.get(); }
    HRESULT saveEEPROM(ISettingsDevice& device, uint32_t address, Tree* written);
    void parse(const char* configString);
    mutable std::recursive_mutex treeMutex;
    void chooseDefaultSource();
};

// The one rule for a stored value (a key of the settings tree, a field of a preset record) against this
// model's range [min, max]: a value in the range is taken, one outside it is clamped into it; but from a
// source that other models of the same name share (shared), a value outside the range was saved by
// another model and is not applied: keep is answered in its place, and the value is logged at error
// level under tag, naming key.
int64_t RangedValue(bool shared, const char* tag, const char* key, int64_t value, int64_t keep, int64_t min,
                    int64_t max);

// Reads a whole file and parses it into tree (JSON for kind 'j', else INI). The file is opened as every
// named file is (OpenNamedFile): a FIFO, device or folder, or a file longer than kMaxSettingsFileSize,
// is refused without waiting on it or reading it (0x8007000B, logged); a file that cannot be opened
// answers its cause (0x80070002 missing, 0x80070005 access denied).
HRESULT CfgFile(const char* path, char kind, Implcfg::Tree& tree);
// Writes tree whole to the file at path (JSON for kind 'j', else INI) by ReplaceFile, whose status it
// answers; failures are logged under tag.
HRESULT CfgWriteFile(const Implcfg::Tree& tree, char kind, const std::string& path, const char* tag);
// Parses text into tree (JSON for kind 'j', else INI). 0, or 0x8007000B for an empty text (tree
// untouched), a parse error or a JSON text nested more than 64 levels deep (tree emptied).
HRESULT CfgStr(const std::string& text, char kind, Implcfg::Tree& tree);
// The bytes of the blob under key; empty for a null tree, a missing key or a malformed text.
std::vector<uint8_t> getBlob(const Implcfg::Tree* tree, const char* key);

} // namespace zecam
