#include "settings/implcfg.h"

#include "api/core/cfgkeys.h"
#include "api/core/dllcfg.h"
#include "api/core/log.h"
#include "api/core/namedfile.h"
#include "api/core/replacefile.h"
#include "api/core/usberror.h"
#include "models/table/model.h"
#include "models/table/modeltable.h"
#include "settings/cfgstatus.h"
#include "settings/eepromcfg.h"
#include "settings/preset.h"
#include "settings/settingsdevice.h"

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <locale.h>
#include <optional>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zecam {

int64_t RangedValue(bool shared, const char* tag, const char* key, int64_t value, int64_t keep, int64_t min,
                    int64_t max) {
    if (value >= min && value <= max) return value;
    if (shared) {
        ZLOG_E("%s: %s = %lld outside this model's range [%lld, %lld], %lld kept", tag, key,
               static_cast<long long>(value), static_cast<long long>(min), static_cast<long long>(max),
               static_cast<long long>(keep));
        return keep;
    }
    return value < min ? min : max;
}

namespace {

using Tree = Implcfg::Tree;

// A preset table as the tree stores it: "x" and two hexadecimal digits per byte of its blob.
constexpr long kPresetTableText = 1 + 2 * static_cast<long>(Preset::kMaxBlobSize);
// Every key other than the preset tables, with their separators and the JSON writer's layout.
constexpr long kOtherKeysText = 1L << 20;

// The JSON reader descends one call per array or object level; a text nested deeper than this is
// refused before it is read, so that a hostile file cannot exhaust the stack. Settings are flat (one
// level, two for the dotted keys of INI sections), so the bound leaves room for any real file.
constexpr int kMaxJsonDepth = 64;

// True when the JSON text opens no more than max arrays or objects inside one another. Brackets in
// strings do not count; an unbalanced text is left for the reader to refuse.
bool jsonDepthWithin(const std::string& text, int max) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The whole text as a decimal integer within [min, max]: optional surrounding white space and sign,
// nothing else. Unsigned 32-bit readers also take a negative number and wrap it, as the stream
// conversion of the tree library does; the 8-bit and 16-bit readers do not.
std::optional<int64_t> parseWhole(const std::string& text, int64_t min, int64_t max) {
    size_t i = 0, n = text.size();
    while (i < n && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    size_t digits = 0;
    int64_t value = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        value = value * 10 + (text[i] - '0');
        if (value > (int64_t(1) << 40)) return std::nullopt; // far beyond every type read here
    }
    while (i < n && isSpace(text[i])) ++i;
    if (digits == 0 || i != n) return std::nullopt;
    if (negative) value = -value;
    if (value < min || value > max) return std::nullopt;
    return value;
}

// Leading decimal integer after optional white space and sign; 0 when there is none (atoi without
// its overflow).
int32_t leadingInt(const std::string& text) {
    long v = std::strtol(text.c_str(), nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The C library's floating-point text conversion ("1e3", "0x3e8", "55.9") in the "C" locale, so a
// decimal-comma locale set by the application does not change how "55.9" reads.
double parseFloatC(const std::string& text) {
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return cLocale ? strtod_l(text.c_str(), nullptr, cLocale) : std::strtod(text.c_str(), nullptr);
}

// An unsigned number in C notation (decimal, "0x" hexadecimal, leading 0 octal); empty is 0. False
// when text is left over or the number does not fit 32 bits.
bool parseAddress(const std::string& text, uint32_t* address) {
    if (text.empty()) {
        *address = 0;
        return true;
    }
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (end == text.c_str() || *end != '\0' || errno == ERANGE || v > UINT32_MAX) return false;
    *address = static_cast<uint32_t>(v);
    return true;
}

const std::string* findValue(const Tree* tree, const char* key) {
    if (tree == nullptr || key == nullptr) return nullptr;
    WatchCfgKey(key, false);
    try {
        auto child = tree->get_child_optional(Tree::path_type(key, '.'));
        return child ? &child->data() : nullptr;
    } catch (...) {
        return nullptr;
    }
}

std::optional<int64_t> readNumber(const Tree* tree, const char* key, int64_t min, int64_t max) {
    const std::string* text = findValue(tree, key);
    if (text == nullptr) return std::nullopt;
    return parseWhole(*text, min, max);
}

// readNumber for the readers that give a default: a value that is there but does not convert is
// logged with the default taken in its place (a missing key is the normal case of a fresh tree).
std::optional<int64_t> readNumberOr(const Tree* tree, const char* key, int64_t min, int64_t max,
                                    long long def) {
    const std::string* text = findValue(tree, key);
    if (text == nullptr) return std::nullopt;
    auto v = parseWhole(*text, min, max);
    if (!v) ZLOG_E("%s: %s = \"%s\" unreadable, %lld taken", "Implcfg", key, text->c_str(), def);
    return v;
}

void putText(Tree* tree, const char* key, const std::string& text) {
    if (tree == nullptr || key == nullptr) return;
    WatchCfgKey(key, true);
    try {
        tree->put(Tree::path_type(key, '.'), text);
    } catch (...) {
    }
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A blob as the tree stores it: "x" and two lower-case hexadecimal digits a byte.
std::string blobText(const uint8_t* bytes, size_t count) {
    static const char kHex[] = "0123456789abcdef";
    std::string text("x");
    if (bytes != nullptr) {
        text.reserve(1 + 2 * count);
        for (size_t i = 0; i < count; ++i) {
            text.push_back(kHex[bytes[i] >> 4]);
            text.push_back(kHex[bytes[i] & 15]);
        }
    }
    return text;
}

// The bytes of a blob's text; empty for a malformed text.
std::vector<uint8_t> blobBytes(const std::string& text) {
    size_t start;
    if (text.size() % 2 == 1 && text.size() >= 3 && text[0] == 'x')
        start = 1;
    else if (text.size() % 2 == 0)
        start = 0;
    else
        return {};
    std::vector<uint8_t> bytes;
    bytes.reserve((text.size() - start) / 2);
    for (size_t i = start; i < text.size(); i += 2) {
        int hi = hexDigit(text[i]), lo = hexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) return {};
        bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return bytes;
}

// A range reader's answer, by the one rule of stored values (RangedValue): the default stands in for a
// shared source's value outside the range.
template <typename T>
T rangedValue(bool shared, const char* key, int64_t v, T def, T min, T max) {
    return static_cast<T>(RangedValue(shared, "Implcfg", key, v, def, min, max));
}

// An exclusive lock (flock) on the folder of a settings file, held while the file is read again and
// replaced, so that two cameras (in this process or another) saving one file take turns. The folder,
// not the file: a save replaces the file by a rename, and a lock on the old file would not hold off
// a saver that opened the new one. A folder that cannot be opened is saved without the lock.
class FolderLock {
public:
    explicit FolderLock(const std::string& path) {
        std::error_code error;
        std::filesystem::path file = std::filesystem::weakly_canonical(path, error);
        if (error) file = path;
        std::filesystem::path folder = file.parent_path();
        if (folder.empty()) folder = ".";
        fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) return;
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_ = -1;
};

// The records of a stored preset table, checked under the table's own name, and that name: true; an
// empty text or "x" is the empty table. False for a table that does not read.
bool tableRecords(const std::string& text, std::vector<PresetItem>& records, std::string* name) {
    records.clear();
    if (text.empty() || text == "x") return true;
    const std::vector<uint8_t> blob = blobBytes(text);
    if (blob.size() < Preset::kHeadSize) return false;
    const char* field = reinterpret_cast<const char*>(blob.data()) + Preset::kMagicSize;
    const std::string own(field, strnlen(field, Preset::kNameSize));
    if (Preset::readBlob(blob.data(), blob.size(), own.c_str(), records) != 0) return false;
    if (name && name->empty()) *name = own;
    return true;
}

// A preset table that ours changed since base, brought into file's table record by record: the
// records ours added, changed or removed since base (by name) are added, replaced or removed; every
// other record stays as file has it (another camera's). A base table that does not read gave this
// camera none of its records (it opened on an empty table and keeps the text aside): every record of
// ours is one it added. Nothing when ours or file's table does not read: ours is then taken whole.
std::optional<std::string> mergeTables(const std::string& ours, const std::string& base,
                                       const std::string& file) {
    std::vector<PresetItem> o, b, f;
    std::string name;
    if (!tableRecords(ours, o, &name) || !tableRecords(file, f, &name)) return std::nullopt;
    if (!tableRecords(base, b, nullptr)) b.clear();
    const auto named = [](std::vector<PresetItem>& v, const char* n) {
        return std::find_if(v.begin(), v.end(),
                            [n](const PresetItem& p) { return std::strncmp(p.name, n, sizeof p.name) == 0; });
    };
    for (const PresetItem& r : o) {
        const auto was = named(b, r.name);
        if (was != b.end() && std::memcmp(&*was, &r, sizeof r) == 0) continue;
        const auto at = named(f, r.name);
        if (at != f.end())
            *at = r;
        else
            f.push_back(r);
    }
    for (PresetItem& r : b) {
        if (named(o, r.name) != o.end()) continue;
        const auto at = named(f, r.name);
        if (at != f.end()) f.erase(at);
    }
    if (f.empty()) return std::string("x");
    Preset table;
    std::memcpy(table.tableName, name.data(), std::min(name.size(), sizeof table.tableName - 1));
    table.presets = std::move(f);
    const std::vector<uint8_t> blob = table.buildBlob();
    return blobText(blob.data(), blob.size());
}

bool isPresetTableKey(const std::string& key) {
    return key == kPresetTableKey || key == kPresetTableKeyRgb;
}

// Brings the keys that ours changed since base into file: a top-level key whose value differs from
// base's, or that base lacks, takes ours (a preset table record by record, mergeTables); so does one
// that file lacks; a key that ours removed since base is removed; every other key keeps file's value
// (another camera's change).
void mergeChanges(const Tree& ours, const Tree& base, Tree& file) {
    for (const auto& entry : ours) {
        const auto b = base.find(entry.first);
        const bool changed = b == base.not_found() || !(b->second == entry.second);
        const auto f = file.find(entry.first);
        if (f == file.not_found()) {
            file.push_back(entry);
        } else if (changed) {
            Tree& into = file.to_iterator(f)->second;
            std::optional<std::string> table;
            if (isPresetTableKey(entry.first) && entry.second.empty() && into.empty())
                table = mergeTables(entry.second.data(),
                                    b == base.not_found() ? std::string() : b->second.data(), into.data());
            if (table)
                into.data() = *table;
            else
                into = entry.second;
        }
    }
    for (const auto& entry : base)
        if (ours.find(entry.first) == ours.not_found()) file.erase(entry.first);
}

// Whether the header of a record is blank: every byte erased (0xFF) or zero, as in a camera that has
// had no record written there.
bool blankHeader(const uint8_t* bytes, size_t size) {
    const bool erased = std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0xFF; });
    return erased || std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0; });
}

std::string flattenForLog(const std::string& text) {
    std::string copy(text);
    for (char& c : copy)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return copy;
}

// Serialises the tree into text (JSON for kind 'j', else INI). False with the writer's message.
bool writeText(const Tree& tree, char kind, std::string* text, std::string* error) {
    try {
        std::ostringstream out;
        if (kind == 'j')
            boost::property_tree::write_json(out, tree);
        else
            boost::property_tree::write_ini(out, tree);
        *text = out.str();
        return true;
    } catch (const std::exception& e) {
        *error = e.what();
        return false;
    }
}

// True when the file at path is there and holds at least one byte (a missing or empty file holds no
// settings that a write could lose).
bool fileHasContent(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (!error) return size > 0;
    // Not a regular file, or not reachable: anything there is left alone.
    return std::filesystem::exists(path, error) || error.value() != ENOENT;
}

} // namespace

const long kMaxSettingsFileSize = 2 * (2 * (kPresetTableText + 64) + kOtherKeysText);

Implcfg::Implcfg(const Model* model_, const char* configString)
    : model(model_), tempTint(g_dllcfg.TempTint ? 1 : 0), tecFan(g_dllcfg.TecFan ? 1 : 0),
      hFlip(g_dllcfg.HFlip ? 1 : 0), vFlip(g_dllcfg.VFlip ? 1 : 0), IspEnable(g_dllcfg.IspEnable),
      CpuLatency(g_dllcfg.CpuLatency), MaxGamma(g_dllcfg.MaxGamma),
      // The INI values are already tenths of a degree, with -2733 where the file set none.
      DefTecTarget(g_dllcfg.DefTecTarget), MinTecTarget(g_dllcfg.MinTecTarget),
      MaxTecTarget(g_dllcfg.MaxTecTarget) {
    if (configString != nullptr && configString[0] != '\0') parse(configString);
    if (PrivateFlag() & kPrivateFlagNoCfgSource) return;
    if (kind == 0) chooseDefaultSource();
    if (kind != 'e' && kind != 'f' && kind != 'i' && kind != 'j') return;
    ZLOG_D("%s: %c, %s", "Implcfg", kind, source.c_str());
    if (kind == 'e' || kind == 'f') {
        tree = std::make_unique<Tree>();
        return;
    }
    if (source.empty()) return;
    tree = std::make_unique<Tree>();
    fileStatus = CfgFile(source.c_str(), kind, *tree);
    if (fileStatus >= 0) {
        applyTecCfg();
    } else if (fileStatus != ZECAM_E_NOTFOUND && fileHasContent(source)) {
        sourceUnread = true;
        ZLOG_E("%s: %s not read, hr = 0x%08x; the camera opens on defaults and the file is kept as it is",
               "Implcfg", source.c_str(), static_cast<unsigned>(fileStatus));
    }
    stored = std::make_unique<Tree>(*tree);
}

Implcfg::~Implcfg() = default;

void Implcfg::parse(const char* configString) {
    static const char* const kTag = "parse";
    std::string all(configString);
    size_t start = 0;
    for (;;) {
        size_t end = all.find(';', start);
        std::string item = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        size_t eq = item.find('=');
        if (eq == std::string::npos || item.find('=', eq + 1) == std::string::npos) {
            bool hasValue = eq != std::string::npos;
            std::string key = item.substr(0, eq);
            std::string value = hasValue ? item.substr(eq + 1) : std::string();
            if (key == "eeprom" || key == "ini" || key == "json" || key == "fake") {
                kind = key[0];
                if (hasValue) source = value;
                ZLOG_D("%s: %c, %s", kTag, kind, source.c_str());
            } else if (!hasValue) {
                // Every other key takes effect only as key=value.
            } else if (key == "preset") {
                preset = value;
                ZLOG_D("%s: preset = %s", kTag, preset.c_str());
            } else if (key == "wb") {
                if (value == "temptint")
                    tempTint = 1;
                else if (value == "rgb")
                    tempTint = 0;
                ZLOG_D("%s: temptint = %s", kTag, tempTint ? "true" : "false");
            } else if (key == "ae") {
                ae = value == "true" ? 1 : value == "false" ? 0 : (leadingInt(value) != 0);
            } else if (key == "god") {
                god = 1;
            } else if (key == "disableaf") {
                disableAf = 1;
            } else if (key == "vflip") {
                vFlip = 1;
            } else if (key == "hflip") {
                hFlip = 1;
            } else if (key == "tecfan") {
                tecFan = value == "true" ? 1 : value == "false" ? 0 : (leadingInt(value) != 0);
            } else if (key == "usbblocksize") {
                double d = parseFloatC(value);
                // Cut toward zero; NaN and values outside 10..1000 leave the block size alone.
                uint32_t read = (d >= 0 && d < 4294967296.0) ? static_cast<uint32_t>(d) : 0;
                if (d >= 10 && d < 1001) UsbBlockSize = read;
                ZLOG_D("%s: usbblocksize = %u, %u", kTag, UsbBlockSize, read);
            } else if (key == "cpulatency") {
                CpuLatency = leadingInt(value);
                ZLOG_D("%s: cpulatency = %d", kTag, CpuLatency);
            }
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

void Implcfg::chooseDefaultSource() {
    if (g_dllcfg.CfgEEPROM) {
        kind = 'e';
        source = g_dllcfg.AddrEEPROM ? std::to_string(g_dllcfg.AddrEEPROM) : std::string();
        return;
    }
    if (g_dllcfg.CfgIni.empty() || model == nullptr || model->name == nullptr) return;
    try {
        std::filesystem::path path = std::filesystem::path(g_dllcfg.CfgIni) / model->name;
        path += ".ini";
        std::string text = path.string();
        if (text.empty()) return;
        source = text;
        kind = 'i';
        // Other models of the same name (another code) save the same file.
        const ModelEntry* table = ModelTable();
        for (size_t i = 0, n = ModelCount(); i < n && !sharedSource; ++i) {
            const Model& other = table[i].model;
            sharedSource = other.name && std::strcmp(other.name, model->name) == 0 && other.code &&
                           model->code && std::strcmp(other.code, model->code) != 0;
        }
        ZLOG_D("%s: %s%s", "Implcfg", source.c_str(), sharedSource ? ", shared" : "");
    } catch (...) {
        // A failed path operation leaves the camera without a settings source.
    }
}

// ---- readers and writers ----

namespace {
std::atomic<CfgKeyWatch> g_cfgKeyWatch{nullptr};
} // namespace

void SetCfgKeyWatch(CfgKeyWatch watch) {
    g_cfgKeyWatch = watch;
}

void WatchCfgKey(const char* key, bool write) {
    if (const CfgKeyWatch watch = g_cfgKeyWatch.load(std::memory_order_relaxed)) watch(key, write);
}

void Implcfg::putInt(const char* key, int32_t value) {
    const auto lock = lockTree();
    putText(writeTree(), key, std::to_string(value));
}
void Implcfg::putUInt(const char* key, uint32_t value) {
    const auto lock = lockTree();
    putText(writeTree(), key, std::to_string(value));
}
void Implcfg::putUChar(const char* key, uint8_t value) {
    const auto lock = lockTree();
    putText(writeTree(), key, std::to_string(value));
}
void Implcfg::putUShort(const char* key, uint16_t value) {
    const auto lock = lockTree();
    putText(writeTree(), key, std::to_string(value));
}

bool Implcfg::getInt(const char* key, int32_t* value) const {
    const auto lock = lockTree();
    auto v = readNumber(tree.get(), key, INT32_MIN, INT32_MAX);
    if (!v || value == nullptr) return false;
    *value = static_cast<int32_t>(*v);
    return true;
}

int32_t Implcfg::getIntDef(const char* key, int32_t def) const {
    const auto lock = lockTree();
    auto v = readNumberOr(tree.get(), key, INT32_MIN, INT32_MAX, def);
    return v ? static_cast<int32_t>(*v) : def;
}

uint32_t Implcfg::getUIntDef(const char* key, uint32_t def) const {
    const auto lock = lockTree();
    auto v = readNumberOr(tree.get(), key, -int64_t(UINT32_MAX), UINT32_MAX, def);
    return v ? static_cast<uint32_t>(*v) : def;
}

int32_t Implcfg::getIntRange(const char* key, int32_t def, int32_t min, int32_t max) const {
    const auto lock = lockTree();
    auto v = readNumberOr(tree.get(), key, INT32_MIN, INT32_MAX, def);
    return v ? rangedValue<int32_t>(sharedSource, key, *v, def, min, max) : def;
}

uint32_t Implcfg::getUIntRange(const char* key, uint32_t def, uint32_t min, uint32_t max) const {
    const auto lock = lockTree();
    auto v = readNumberOr(tree.get(), key, -int64_t(UINT32_MAX), UINT32_MAX, def);
    return v ? rangedValue<uint32_t>(sharedSource, key, static_cast<uint32_t>(*v), def, min, max) : def;
}

uint16_t Implcfg::getUShortRange(const char* key, uint16_t def, uint16_t min, uint16_t max) const {
    const auto lock = lockTree();
    auto v = readNumberOr(tree.get(), key, 0, UINT16_MAX, def);
    return v ? rangedValue<uint16_t>(sharedSource, key, *v, def, min, max) : def;
}

uint8_t Implcfg::getUCharRange(const char* key, uint8_t def, uint8_t min, uint8_t max) const {
    const auto lock = lockTree();
    auto v = readNumberOr(tree.get(), key, 0, UINT8_MAX, def);
    return v ? rangedValue<uint8_t>(sharedSource, key, *v, def, min, max) : def;
}

void Implcfg::putBlob(const char* key, const uint8_t* bytes, size_t count) {
    const auto lock = lockTree();
    putText(writeTree(), key, blobText(bytes, count));
}

void Implcfg::erase(const char* key) {
    const auto lock = lockTree();
    if (key) writeTree()->erase(key);
}

bool Implcfg::hasBlob(const char* key) const {
    const auto lock = lockTree();
    const std::string* text = findValue(tree.get(), key);
    return text != nullptr && !text->empty() && *text != "x";
}

bool Implcfg::setAside(const char* key) {
    static const char* const kTag = "setAside";
    const auto lock = lockTree();
    const std::string* found = findValue(tree.get(), key);
    if (found == nullptr) return true;
    const std::string text = *found;
    // The name holds a dot, which the readers and writers take for a path: it is used whole.
    const std::string aside = std::string(key) + ".bad";
    const Tree::path_type path(aside, '\0');
    if (tree->get_child_optional(path)) {
        ZLOG_E("%s: %s was not read and %s is taken; %s not written", kTag, key, aside.c_str(), key);
        return false;
    }
    WatchCfgKey(aside.c_str(), true);
    tree->put(path, text);
    ZLOG_E("%s: %s was not read; kept as %s", kTag, key, aside.c_str());
    return true;
}

std::vector<uint8_t> getBlob(const Implcfg::Tree* tree, const char* key) {
    const std::string* found = findValue(tree, key);
    return found ? blobBytes(*found) : std::vector<uint8_t>();
}

// ---- files and texts ----

HRESULT CfgFile(const char* path, char kind, Implcfg::Tree& tree) {
    static const char* const kTag = "CfgFile";
    std::string text;
    const NamedFileResult read =
        ReadNamedFile(path, static_cast<uint64_t>(kMaxSettingsFileSize), kTag, &text);
    if (read.refusal == FileRefusal::System) return read.status();
    // A FIFO, device or folder, or a file beyond the bound, holds no settings file.
    if (!read.ok()) return kStatusBadFormat;
    return CfgStr(text, kind, tree);
}

HRESULT CfgStr(const std::string& text, char kind, Implcfg::Tree& tree) {
    static const char* const kTag = "CfgStr";
    if (LogDebugOn()) ZLOG_D("%s: %s", kTag, flattenForLog(text).c_str());
    if (text.empty()) return kStatusBadFormat;
    Tree read;
    if (kind == 'j' && !jsonDepthWithin(text, kMaxJsonDepth)) {
        ZLOG_D("%s: ex = nested deeper than %d", kTag, kMaxJsonDepth);
        tree = Tree();
        return kStatusBadFormat;
    }
    try {
        std::istringstream in(text);
        if (kind == 'j')
            boost::property_tree::read_json(in, read);
        else
            boost::property_tree::read_ini(in, read);
    } catch (const std::exception& e) {
        ZLOG_D("%s: ex = %s", kTag, e.what());
        tree = Tree();
        return kStatusBadFormat;
    }
    tree.swap(read);
    ZLOG_D("%s: ok", kTag);
    return ZECAM_S_OK;
}

// ---- cooler and gamma keys ----

void Implcfg::applyTecCfg() {
    const auto lock = lockTree();
    if (model != nullptr && (model->flag & ZECAM_MODEL_TEC)) {
        struct {
            const char* key;
            int32_t* field;
        } const targets[] = {{kKeyMinTecTarget, &MinTecTarget},
                             {kKeyMaxTecTarget, &MaxTecTarget},
                             {kKeyDefTecTarget, &DefTecTarget}};
        for (const auto& t : targets) {
            int32_t v;
            if (getInt(t.key, &v)) *t.field = v >= -2730 ? v : kTecUnsetValue;
        }
        int32_t fan;
        if (getInt(kKeyTecFan, &fan)) tecFan = fan != 0;
    }
    int32_t gamma;
    if (getInt(kKeyMaxGamma, &gamma)) MaxGamma = gamma;
}

void Implcfg::putTecCfg() {
    const auto lock = lockTree();
    if (!tree) return;
    if (model != nullptr && (model->flag & ZECAM_MODEL_TEC)) {
        struct {
            const char* key;
            int32_t value;
        } const targets[] = {{kKeyMinTecTarget, MinTecTarget},
                             {kKeyMaxTecTarget, MaxTecTarget},
                             {kKeyDefTecTarget, DefTecTarget}};
        for (const auto& t : targets) {
            if (t.value >= -2730)
                putInt(t.key, t.value);
            else
                erase(t.key);
        }
        putInt(kKeyTecFan, tecFan ? 1 : 0);
    }
    if (MaxGamma >= 181)
        putInt(kKeyMaxGamma, MaxGamma);
    else
        erase(kKeyMaxGamma);
}

// ---- the settings record in the camera ----

HRESULT Implcfg::loadEEPROM(ISettingsDevice& device) {
    static const char* const kTag = "loadEEPROM";
    if (!tree || kind != 'e') return ZECAM_S_FALSE;
    uint32_t address;
    if (!parseAddress(source, &address)) {
        ZLOG_D("%s: bad addr, %s", kTag, source.c_str());
        return ZECAM_E_INVALIDARG;
    }
    ZLOG_D("%s: addr = %u", kTag, address);
    // A record that is there but cannot be read is the user's settings all the same: it is kept as it
    // is, and no save writes defaults over it.
    const auto unread = [&](HRESULT hr) {
        sourceUnread = true;
        fileStatus = hr;
        ZLOG_E("%s: the record at %u was not read, hr = 0x%08x; the camera opens on defaults and the "
               "record is kept as it is",
               kTag, address, static_cast<unsigned>(hr));
        return hr;
    };

    uint8_t head[EepromCfg::kHeaderSize] = {};
    int n = device.read_EEPROM(address, head, sizeof head);
    if (n < 0) {
        ZLOG_E("%s: read eeprom, hr = 0x%08x", kTag, static_cast<unsigned>(n));
        return unread(n);
    }
    EepromCfg::Header header{};
    if (n != static_cast<int>(sizeof head)) {
        ZLOG_E("%s: short read, %d, %zu", kTag, n, sizeof head);
        return unread(ZECAM_E_FAIL);
    }
    if (!EepromCfg::readHeader(head, &header)) {
        if (blankHeader(head, sizeof head)) {
            ZLOG_D("%s: no record", kTag);
            return ZECAM_E_CRC;
        }
        ZLOG_E("%s: bad header", kTag);
        return unread(ZECAM_E_CRC);
    }
    ZLOG_D("%s: inlen = %u, outlen = %u", kTag, header.textLength, header.storedLength);
    // Lengths out of range and a short body are failures, so that no caller takes the record for
    // loaded (the load above reported them as positive counts).
    if (!EepromCfg::lengthsValid(header)) {
        ZLOG_E("%s: bad length, inlen = %u, outlen = %u", kTag, header.textLength, header.storedLength);
        return unread(ZECAM_E_CRC);
    }
    // An address near the top would wrap around when the body address is formed.
    if (address > UINT32_MAX - EepromCfg::kHeaderSize) return unread(ZECAM_E_CRC);
    std::vector<uint8_t> body(header.storedLength, 0);
    n = device.read_EEPROM(address + EepromCfg::kHeaderSize, body.data(), header.storedLength);
    if (n < 0) {
        ZLOG_E("%s: read eeprom, hr = 0x%08x", kTag, static_cast<unsigned>(n));
        return unread(n);
    }
    if (static_cast<uint32_t>(n) != header.storedLength) {
        ZLOG_E("%s: short read, %d, %u", kTag, n, header.storedLength);
        return unread(ZECAM_E_FAIL);
    }
    std::string text = EepromCfg::inflate(body.data(), body.size(), header.textLength);
    if (text.empty()) {
        ZLOG_E("%s: bad body, outlen = %u, inlen = %u", kTag, header.storedLength, header.textLength);
        return unread(kStatusBadFormat);
    }
    // Parse into a separate tree: a bad record leaves the current settings as they were.
    Tree read;
    HRESULT hr = CfgStr(text, 'i', read);
    if (hr < 0) {
        ZLOG_E("%s: bad text", kTag);
        return unread(hr);
    }
    const auto lock = lockTree();
    tree->swap(read);
    applyTecCfg();
    stored = std::make_unique<Tree>(*tree);
    sourceUnread = false;
    fileStatus = ZECAM_S_OK;
    return hr;
}

HRESULT Implcfg::saveEEPROM(ISettingsDevice& device, uint32_t address) {
    return saveEEPROM(device, address, nullptr);
}

// written, when given, receives the tree as the record holds it.
HRESULT Implcfg::saveEEPROM(ISettingsDevice& device, uint32_t address, Tree* written) {
    static const char* const kTag = "saveEEPROM";
    std::string text, error;
    {
        // The text is made from the tree as it stands; the device is written after the lock is left.
        const auto lock = lockTree();
        if (!tree) return ZECAM_E_INVALIDARG;
        putTecCfg();
        if (!writeText(*tree, 'i', &text, &error)) ZLOG_D("%s: ex = %s", kTag, error.c_str());
        if (written) *written = *tree;
    }
    if (text.empty()) return ZECAM_E_FAIL;
    uint32_t own = 0;
    const bool ownAddress =
        kind == 'e' && parseAddress(source, &own) && (address == kCfgOwnAddress || address == own);
    if (address == kCfgOwnAddress) {
        // The loader refuses an address text with characters after the number; a record written
        // from such a text (a file path, say) would land at an address nothing reads back.
        if (!parseAddress(source, &address)) {
            ZLOG_D("%s: bad addr, %s", kTag, source.c_str());
            return ZECAM_E_INVALIDARG;
        }
    }
    std::vector<uint8_t> record;
    HRESULT hr = EepromCfg::build(text, &record);
    if (hr < 0) return hr;
    // Refuse a record that would run past the end of the EEPROM (and over whatever follows it)
    // when the device knows its size; raw addresses (bit 31) are the caller's own business.
    if ((address & 0x80000000u) == 0) {
        int size = device.get_EEPROMSize();
        if (size > 0 && uint64_t(address) + record.size() > uint64_t(size)) {
            ZLOG_E("%s: no room, addr = %u, len = %zu, size = %d", kTag, address, record.size(), size);
            return ZECAM_E_FAIL;
        }
    }
    // The bytes the record will cover, so that a write that fails part-way can put the previous
    // record back instead of leaving a torn one that no load accepts.
    std::vector<uint8_t> previous(record.size());
    const int saved = device.read_EEPROM(address, previous.data(), static_cast<uint32_t>(previous.size()));
    int n = device.write_EEPROM(address, record.data(), static_cast<uint32_t>(record.size()));
    if (n >= 0 && static_cast<size_t>(n) == record.size()) {
        if (ownAddress) {
            // The source holds this record now: a damaged one it replaced is gone by the caller's word.
            const auto lock = lockTree();
            sourceUnread = false;
            fileStatus = ZECAM_S_OK;
        }
        return n;
    }
    if (n >= 0) {
        ZLOG_E("%s: short write, %d, %zu", kTag, n, record.size());
        n = ZECAM_E_FAIL;
    } else {
        ZLOG_E("%s: write eeprom, hr = 0x%08x", kTag, static_cast<unsigned>(n));
    }
    if (saved > 0) {
        const int back = device.write_EEPROM(address, previous.data(), static_cast<uint32_t>(saved));
        ZLOG_E("%s: previous record %s", kTag, back == saved ? "restored" : "not restored");
    }
    return n;
}

HRESULT CfgWriteFile(const Tree& tree, char kind, const std::string& path, const char* tag) {
    std::string text, error;
    if (!writeText(tree, kind, &text, &error)) {
        ZLOG_E("%s: ex = %s", tag, error.c_str());
        return ZECAM_E_FAIL;
    }
    return ReplaceFile(path.c_str(), text, tag);
}

HRESULT Implcfg::save(ISettingsDevice& device, bool replaceUnread) {
    static const char* const kTag = "save";
    ZLOG_D("%s: %c, %s", kTag, kind ? kind : '0', source.c_str());
    {
        const auto lock = lockTree();
        if (!tree) return ZECAM_E_INVALIDARG;
        if (stored && *tree == *stored) {
            ZLOG_D("%s: ignore, configuration unchanged", kTag);
            return ZECAM_S_FALSE;
        }
    }
    Tree written;
    HRESULT hr;
    if (kind == 'e') {
        if (sourceUnread) {
            ZLOG_E("%s: the record at %s was not read, hr = 0x%08x; kept as it is, settings not saved", kTag,
                   source.c_str(), static_cast<unsigned>(fileStatus));
            return fileStatus < 0 ? fileStatus : ZECAM_E_FAIL;
        }
        hr = saveEEPROM(device, kCfgOwnAddress, &written);
    } else if (source.empty() || (kind != 'i' && kind != 'j')) {
        return ZECAM_E_INVALIDARG;
    } else if (sourceUnread && !replaceUnread) {
        ZLOG_E("%s: %s was not read, hr = 0x%08x; kept as it is, settings not saved", kTag, source.c_str(),
               static_cast<unsigned>(fileStatus));
        return fileStatus < 0 ? fileStatus : ZECAM_E_FAIL;
    } else {
        const FolderLock folder(source);
        Tree file;
        bool merge = false;
        if (sourceUnread) {
            // link() does not replace: an older FILE.bad stays, and the save is refused. A link is
            // followed, so that FILE.bad holds the file that the save replaces, not the link to it.
            const std::string kept = source + ".bad";
            if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, kept.c_str(), AT_SYMLINK_FOLLOW) != 0) {
                const int error = errno;
                ZLOG_E("%s: %s not kept as %s, %s; settings not saved", kTag, source.c_str(), kept.c_str(),
                       std::strerror(error));
                return ErrnoToHresult(error);
            }
            ZLOG_E("%s: %s kept as %s", kTag, source.c_str(), kept.c_str());
            sourceUnread = false;
        } else {
            // What other cameras saved since this one read the file stays, but for the keys this one
            // changed. A file that is there and no longer reads is not written over.
            const HRESULT read = CfgFile(source.c_str(), kind, file);
            if (read >= 0) {
                merge = true;
            } else if (read != ZECAM_E_NOTFOUND && fileHasContent(source)) {
                ZLOG_E("%s: %s not read again, hr = 0x%08x; kept as it is, settings not saved", kTag,
                       source.c_str(), static_cast<unsigned>(read));
                return read;
            }
        }
        {
            const auto lock = lockTree();
            written = *tree;
            if (merge) {
                const Tree* base = baseline ? baseline.get() : stored.get();
                mergeChanges(written, base ? *base : Tree(), file);
            }
        }
        hr = CfgWriteFile(merge ? file : written, kind, source, kTag);
        if (hr < 0) return hr;
    }
    // Only a write that went through makes what it wrote the stored state; after a failure the next
    // save of the same tree tries again instead of reporting it unchanged, and a key changed while the
    // write ran is still seen as a change.
    const auto lock = lockTree();
    if (hr >= 0 && stored) *stored = written;
    if (hr >= 0 && baseline) *baseline = written;
    return hr;
}

void Implcfg::markBaseline() {
    const auto lock = lockTree();
    if (tree) baseline = std::make_unique<Tree>(*tree);
}

} // namespace zecam
