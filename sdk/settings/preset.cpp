/*
 * Turns the preset table into one checksummed blob in the settings tree and back, and applies a
 * single record to a camera. LoadPresets chooses name and key by white-balance mode and hands the
 * stored bytes to readBlob, which swaps records in only after every check passes. writeBlob goes
 * the other way through buildBlob, which stamps the current tableName, so the name must be set
 * before a write. Load and write share unreadKey: a failed load sets it, and the next write under
 * that key moves the old text aside first.
 */
#include "settings/preset.h"

#include "api/core/log.h"
#include "settings/implcfg.h"
#include "settings/settingsdevice.h"

#include <boost/crc.hpp>

#include <algorithm>
#include <new>
#include <string>

namespace zecam {

namespace {

constexpr uint8_t kMagic[Preset::kMagicSize] = {0x67, 0xAC, 0xBB, 0x36, 0x4A, 0x67, 0xDA, 0x48,
                                                0x84, 0xA0, 0x16, 0x4A, 0xD3, 0x3B, 0x25, 0x64};

// A name walked one character at a time; every position past its end (the data's length, the
// 64-byte field, or the first NUL) reads as NUL, so no walk leaves the buffer.
class NameCursor {
public:
    // SIZE_MAX is a usable limit for text known to hold a NUL, because next() does not step past
    // one; data without a NUL needs its real length here.
    NameCursor(const char* text, size_t limit) : text_(text), limit_(limit) {}
    char at() const { return pos_ < limit_ ? text_[pos_] : '\0'; }
    bool atEnd() const { return at() == '\0'; }
    void next() {
        if (!atEnd()) ++pos_;
    }

private:
    const char* text_;
    size_t limit_;
    size_t pos_ = 0;
};

// The table-name check of a blob: base, "(...)" part, "@..." part.
int checkName(NameCursor b, NameCursor e) {
    // Stops at the first difference, or where either name reaches '(' or its end. With "AB"
    // against "AB@WBRGB", b is at its end and e at '@', so eStop is false; the block below accepts
    // the equal bases and the '@' test answers kPresetAtMissing.
    while (b.at() == e.at() && b.at() != '(' && !b.atEnd() && e.at() != '(') {
        b.next();
        e.next();
    }
    bool bStop = b.at() == '(' || b.atEnd();
    bool eStop = e.at() == '(' || e.atEnd();
    if (!(bStop && eStop)) {
        while (b.at() != '@' && !b.atEnd()) {
            if (e.atEnd() || e.at() == '@' || b.at() != e.at()) return kPresetBadBase;
            b.next();
            e.next();
        }
        if (e.at() != '@' && !e.atEnd()) return kPresetBadBase;
    }
    // "AB(1)" against "AB" or "AB(2)" fails here with kPresetBadParen. On a match both cursors
    // step over ')' so that the '@' test starts at the same place in each name.
    if (b.at() == '(' || e.at() == '(') {
        if (b.at() != '(' || e.at() != '(') return kPresetBadParen;
        while (b.at() != ')' && !b.atEnd()) {
            if (e.atEnd() || e.at() == ')' || b.at() != e.at()) return kPresetBadParen;
            b.next();
            e.next();
        }
        if (e.at() != ')' && !e.atEnd()) return kPresetBadParen;
        if (b.at() == ')') b.next();
        if (e.at() == ')') e.next();
    }
    if (b.at() == '@' || e.at() == '@') {
        if (b.at() != '@' || e.at() != '@') return kPresetAtMissing;
        while (!b.atEnd() && b.at() == e.at()) {
            b.next();
            e.next();
        }
        if (!b.atEnd() || !e.atEnd()) return kPresetBadAt;
    }
    return 0;
}

uint32_t getLe32(const uint8_t* p) {
    // Each byte is widened before its shift, so a top byte of 0x80 or more does not shift into the
    // sign of an int. Bytes 78 56 34 12 give 0x12345678.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

uint32_t PresetCrc32(const uint8_t* data, size_t length) {
    boost::crc_32_type crc;
    crc.process_bytes(data, length);
    return crc.checksum();
}

void Preset::setTableName(const char* modelName, bool rgbGains) {
    std::string name = modelName ? modelName : "";
    if (rgbGains) name += "@WBRGB";
    std::memset(tableName, 0, sizeof tableName);
    // At most 63 bytes are copied over the zeroed field, so tableName keeps a closing NUL, which
    // LoadPresets relies on when it passes the name to readBlob as a plain C string.
    std::memcpy(tableName, name.data(), std::min(name.size(), sizeof tableName - 1));
}

const char* Preset::blobKey() const {
    return (cfg == nullptr || cfg->tempTint) ? kPresetTableKey : kPresetTableKeyRgb;
}

int Preset::LoadPresets(const char* modelName) {
    static const char* const kTag = "LoadPresets";
    presets.clear();
    unreadKey.clear();
    setTableName(modelName, cfg != nullptr && !cfg->tempTint);
    if (cfg == nullptr) return 0;
    const char* key = blobKey();
    std::vector<uint8_t> blob;
    bool stored = false;
    {
        // One lock spans both calls, so the presence test and the bytes describe the same stored
        // text even if another thread writes the key. The mutex is recursive, so hasBlob can take
        // it again.
        const auto lock = cfg->lockTree();
        stored = cfg->hasBlob(key);
        blob = getBlob(cfg->tree.get(), key);
    }
    // "x" (or nothing) is the empty table that writeBlob stores.
    if (!stored) return 0;
    // Something is stored but yields no bytes, so its text is malformed; this must not pass for an
    // empty table.
    const int rc = blob.empty() ? kPresetBadBlob : readBlob(blob.data(), blob.size(), tableName, presets);
    if (rc != 0) {
        unreadKey = key;
        ZLOG_E("%s: %s not read, %d; the stored table is kept as it is", kTag, key, rc);
    }
    return rc;
}

std::vector<uint8_t> Preset::buildBlob() const {
    // Two records make 80 + 800 + 4 = 884 bytes, with the CRC at offset 880 covering everything
    // before it.
    std::vector<uint8_t> blob(kHeadSize + kItemSize * presets.size() + kCrcSize, 0);
    std::memcpy(blob.data(), kMagic, kMagicSize);
    std::memcpy(blob.data() + kMagicSize, tableName, kNameSize);
    if (!presets.empty()) std::memcpy(blob.data() + kHeadSize, presets.data(), kItemSize * presets.size());
    size_t crcAt = blob.size() - kCrcSize;
    uint32_t crc = PresetCrc32(blob.data(), crcAt);
    for (int i = 0; i < 4; ++i) blob[crcAt + i] = static_cast<uint8_t>(crc >> (8 * i));
    return blob;
}

int Preset::writeBlob() {
    if (cfg == nullptr) return 0;
    // The keys are compared because the white-balance mode may have changed since the load; a
    // write to the other key does not touch the unread text. Clearing unreadKey after the move
    // keeps later writes from setting aside the new table.
    if (!unreadKey.empty() && unreadKey == blobKey()) {
        // The stored table was not read: this table does not hold its records, so it is kept aside.
        if (!cfg->setAside(unreadKey.c_str())) return ZECAM_E_FAIL;
        unreadKey.clear();
    }
    if (presets.empty()) {
        cfg->putBlob(blobKey(), nullptr, 0);
        return 0;
    }
    try {
        std::vector<uint8_t> blob = buildBlob();
        cfg->putBlob(blobKey(), blob.data(), blob.size());
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 0;
}

int Preset::readBlob(const uint8_t* data, size_t length, const char* expectedName,
                     std::vector<PresetItem>& records) {
    // 52 bytes leave 36 for the name, enough to report a name mismatch before the full length is
    // checked.
    if (data == nullptr || length < 52 || std::memcmp(data, kMagic, kMagicSize) != 0) return kPresetBadBlob;
    // The blob's name field may be cut short by the data (52..79 bytes) and need not hold a NUL.
    NameCursor blobName(reinterpret_cast<const char*>(data) + kMagicSize,
                        std::min(kNameSize, length - kMagicSize));
    NameCursor expected(expectedName ? expectedName : "", expectedName ? SIZE_MAX : 0);
    if (int rc = checkName(blobName, expected)) return rc;
    // The order of the tests keeps the subtraction from wrapping below 84 bytes. A length of 884
    // leaves 800, two records; 900 leaves 816 and is refused.
    if (length < kHeadSize + kCrcSize || (length - kHeadSize - kCrcSize) % kItemSize != 0)
        return kPresetBadBlob;
    size_t crcAt = length - kCrcSize;
    if (getLe32(data + crcAt) != PresetCrc32(data, crcAt)) return kPresetBadBlob;
    size_t count = (length - kHeadSize - kCrcSize) / kItemSize;
    std::vector<PresetItem> loaded(count);
    if (count) std::memcpy(loaded.data(), data + kHeadSize, count * kItemSize);
    for (PresetItem& item : loaded) {
        if (item.param.expoTimeDamp > kMaxDamp) item.param.expoTimeDamp = 0;
        if (item.param.expoGainDamp > kMaxDamp) item.param.expoGainDamp = 0;
    }
    // The records are swapped in last, so each earlier return leaves the caller's table as it was.
    records.swap(loaded);
    return 0;
}

bool PtreeGetRanged(const Implcfg::Tree* tree, const char* key, uint32_t* value, int32_t min, int32_t max) {
    if (!tree || !key || !value) return false;
    WatchCfgKey(key, false);
    try {
        const auto text = tree->get_optional<std::string>(Implcfg::Tree::path_type(key, '.'));
        if (!text) return false;
        // Ten digits always fit the 64-bit conversion; "4294967296" passes this test and is
        // refused by the 32-bit check after it.
        const std::string& t = *text;
        // Only decimal digits: no sign, no space, no suffix.
        if (t.empty() || t.size() > 10 || t.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const unsigned long long n = std::stoull(t);
        if (n > 0xFFFFFFFFull) return false;
        const uint32_t v = static_cast<uint32_t>(n);
        // Bounds are compared as unsigned, so a max of -1 becomes 4294967295 and admits the whole
        // range above min. The value is written only after this test.
        if (v > static_cast<uint32_t>(max) || v < static_cast<uint32_t>(min)) return false;
        *value = v;
        return true;
    } catch (...) {
        return false;
    }
}

HRESULT putPreset(ISettingsDevice& device, int index) {
    static const char* const kTag = "putPreset";
    if (device.isStarted()) {
        ZLOG_D("%s: started, unexpected", kTag);
        return ZECAM_E_UNEXPECTED;
    }
    if (index < 0 || static_cast<size_t>(index) >= device.presetCount()) {
        ZLOG_D("%s: invalidarg, %d", kTag, index);
        return ZECAM_E_INVALIDARG;
    }
    PresetItem item;
    std::memset(&item, 0, sizeof item);
    if (device.GetPresetItem(index, &item) < 0) return -1;
    // A preset that could not be applied is reported, not passed off as applied.
    int hr = device.ApplyPreset(item);
    // A positive status from ApplyPreset counts as success and is answered as 0; the ROI is loaded
    // only once the preset has been applied.
    if (hr < 0) return hr;
    device.LoadRoiCfg();
    return ZECAM_S_OK;
}

} // namespace zecam
