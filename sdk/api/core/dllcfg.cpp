/*
 * Reads the SDK's INI file into the process-wide settings and the private flag word. LoadIniFile
 * reads the text with a size bound, parses it into a tree and passes that to ApplyIniKeys, which
 * takes the keys one by one through typed readers and small apply helpers. A key that is absent or
 * unreadable leaves its setting as it was, while a number out of range is mostly clamped. Nothing
 * here locks g_dllcfg, so loading belongs before other threads read it, and SetIniValueCheck has
 * to run before the load for ToneMapping and TriggerMode to be accepted.
 */
#include "api/core/dllcfg.h"

#include "api/core/cfgkeys.h"
#include "api/core/log.h"
#include "api/core/namedfile.h"

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zecam {

DllCfg g_dllcfg;

namespace {

IniValueCheck g_listedValue = nullptr;

using boost::property_tree::ptree;

constexpr const char* kTag = "DllCfg";
constexpr uint32_t kLogTraceCode = 0x5a7e31; // LogLevel value: verbose with the vendor-request trace

// Top-level value text of a key; keys under a [section] are children of that section and not found.
std::optional<std::string> TopLevelText(const ptree& tree, const char* key) {
    // The NUL separator makes the whole key one path element; with the default separator a '.' in
    // a key would be taken as a step into a child.
    auto child = tree.get_child_optional(ptree::path_type(key, '\0'));
    if (!child) return std::nullopt;
    return child->data();
}

// strtoul/strtol with base 0; the whole text must be consumed.
template <typename T, typename Conv>
std::optional<T> ParseBase0(const std::string& text, Conv conv) {
    if (text.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    T v = conv(text.c_str(), &end, 0);
    // Trailing characters refuse the whole value, so "12ms" is unreadable rather than 12. An
    // overflow is not refused: strtoul and strtol return their extreme value, which the callers
    // then clamp.
    if (end == text.c_str() || *end != '\0') return std::nullopt;
    return v;
}

// Level bits as LogLevel sets them (numbers and their text forms); false for values that change nothing.
bool ApplyLogLevel(uint64_t level) {
    constexpr uint32_t kLevels = ZECAM_FLAG_LOG_ERROR | ZECAM_FLAG_LOG_DEBUG | ZECAM_FLAG_LOG_VERBOSE;
    // The level bits are replaced as a group, so one level never adds to another. The request
    // trace bit is touched by the trace code alone; levels 1 to 4 leave it as it was.
    uint32_t clear = kLevels, set;
    switch (level) {
    case 1:
        set = ZECAM_FLAG_LOG_ERROR;
        break;
    case 2:
        set = ZECAM_FLAG_LOG_DEBUG;
        break;
    case 3:
    case 4:
        set = ZECAM_FLAG_LOG_VERBOSE;
        break;
    case kLogTraceCode:
        clear |= ZECAM_FLAG_LOG_VENREQ;
        set = ZECAM_FLAG_LOG_VERBOSE | ZECAM_FLAG_LOG_VENREQ;
        break;
    default:
        return false;
    }
    EditPrivateFlag(set, clear);
    return true;
}

void ApplyLogLevelKey(const ptree& tree) {
    // A readable number ends the lookup even when ApplyLogLevel doesn't know it, so LogLevel = 9
    // changes nothing. The names are compared without regard to case.
    if (auto n = IniGetUInt(tree, kKeyLogLevel)) {
        ApplyLogLevel(*n);
        return;
    }
    static const struct {
        const char* text;
        uint32_t level;
    } kNames[] = {{"error", 1}, {"debug", 2}, {"verbose", 3}, {"0x5a7e31", kLogTraceCode}};
    std::string text = IniGetStr(tree, kKeyLogLevel);
    for (const auto& name : kNames)
        if (strcasecmp(text.c_str(), name.text) == 0) ApplyLogLevel(name.level);
}

// Can set a bit but not clear it: LogDefect = 0 leaves the bit on if something else has set it.
void SetFlagIf(bool on, uint32_t bit) {
    if (on) g_privateFlag.fetch_or(bit, std::memory_order_relaxed);
}

// A value accepted only when the string-option table lists it for that option.
bool IsListedValue(const char* option, int32_t value) {
    return g_listedValue && g_listedValue(option, value);
}

// Cooling targets: whole degrees in the file, tenths in the setting; below -273.0 degrees is ignored.
void ApplyTecTarget(const ptree& tree, const char* key, int32_t& setting) {
    auto v = IniGetInt(tree, key);
    if (!v) return;
    // Widened before the multiplication, which could overflow 32 bits. A file value of -10 becomes
    // -100; -273 becomes -2730 and is kept, while -274 is dropped. The results are multiples of
    // ten, so the file can't produce the "not set" value -2733.
    int64_t tenths = int64_t(*v) * 10;
    if (tenths < -2730) return;
    setting = tenths > INT32_MAX ? INT32_MAX : int32_t(tenths);
    ZLOG_D("%s: %s = %d", kTag, key, *v);
}

// The format must take a string and then an int, in that order, as the tag and the value are
// passed to it.
template <typename T>
void ApplyBool(const ptree& tree, const char* key, T& setting, const char* format) {
    if (auto v = IniGetBool(tree, key)) {
        setting = *v;
        ZLOG_D(format, kTag, int(*v));
    }
}

// The value is clamped to min..max and then cast to the field's type, so max has to fit that type
// or the cast would cut off high bits. The format's second conversion has to suit the field's type
// after promotion.
template <typename T>
void ApplyUInt(const ptree& tree, const char* key, T& setting, uint32_t min, uint32_t max,
               const char* format) {
    if (auto v = IniGetUInt(tree, key, min, max)) {
        setting = static_cast<T>(*v);
        ZLOG_D(format, kTag, setting);
    }
}

void ApplyEnableDefect(const ptree& tree) {
    if (auto v = IniGetUInt(tree, kKeyEnableDefect)) {
        g_dllcfg.EnableDefect = static_cast<uint8_t>(*v);
    } else {
        // Text is tried after the number fails. These names are case-sensitive, unlike those of
        // LogLevel; an unknown one is logged and the current mode stays.
        std::string text = IniGetStr(tree, kKeyEnableDefect);
        if (text.empty()) return;
        static const struct {
            const char* name;
            uint8_t mode;
        } kModes[] = {{"Hardware", 1}, {"Software", 2}, {"Both", 3}};
        bool known = false;
        for (const auto& m : kModes)
            if (text == m.name) {
                g_dllcfg.EnableDefect = m.mode;
                known = true;
            }
        if (!known) ZLOG_D("%s: EnableDefect, bad, %s", kTag, text.c_str());
    }
    ZLOG_D("%s: EnableDefect = %hhu", kTag, g_dllcfg.EnableDefect);
}

// Unlike the clamped keys, a value that the table doesn't list is refused and the setting stays.
// Any key other than ToneMapping is stored in TriggerMode, so a further listed key needs a branch
// of its own.
void ApplyListedKey(const ptree& tree, const char* key) {
    auto v = IniGetInt(tree, key);
    if (!v) return;
    if (!IsListedValue(key, *v)) {
        ZLOG_E("%s: %s, bad value, %u", kTag, key, unsigned(*v));
        return;
    }
    if (std::strcmp(key, kKeyToneMapping) == 0) {
        g_dllcfg.ToneMapping = *v;
        ZLOG_D("%s: ToneMapping = %u", kTag, unsigned(*v));
    } else {
        g_dllcfg.TriggerMode = static_cast<uint8_t>(*v);
        ZLOG_D("%s: TriggerMode = %d", kTag, *v);
    }
}

} // namespace

std::optional<uint32_t> IniGetUInt(const ptree& tree, const char* key, uint32_t min, uint32_t max) {
    auto text = TopLevelText(tree, key);
    if (!text) return std::nullopt;
    // Held in 64 bits so that the clamp sees the value before it is narrowed: 5000000000 fails the
    // 32-bit decimal read, is picked up by strtoul and ends as max. Decimal goes first, so "010"
    // is 10, not 8; "0x10" fails there and becomes 16 in the second read.
    std::optional<uint64_t> v;
    if (auto d = tree.get_child(ptree::path_type(key, '\0')).get_value_optional<uint32_t>())
        v = *d;
    else if (auto b = ParseBase0<unsigned long>(*text, strtoul))
        v = *b;
    if (!v) return std::nullopt;
    if (*v < min) return min;
    if (*v > max) return max;
    return static_cast<uint32_t>(*v);
}

std::optional<int32_t> IniGetInt(const ptree& tree, const char* key, int32_t min, int32_t max) {
    auto text = TopLevelText(tree, key);
    if (!text) return std::nullopt;
    std::optional<int64_t> v;
    if (auto d = tree.get_child(ptree::path_type(key, '\0')).get_value_optional<int32_t>())
        v = *d;
    else if (auto b = ParseBase0<long>(*text, strtol))
        v = *b;
    if (!v) return std::nullopt;
    if (*v < min) return min;
    if (*v > max) return max;
    return static_cast<int32_t>(*v);
}

std::optional<bool> IniGetBool(const ptree& tree, const char* key) {
    if (auto n = IniGetInt(tree, key)) return *n != 0;
    std::string text = IniGetStr(tree, key);
    if (text.empty()) return std::nullopt;
    // Text that is neither a number nor exactly "true" counts as false, not as missing: IspGamma =
    // yes turns off a setting whose default is on.
    return text == "true";
}

std::string IniGetStr(const ptree& tree, const char* key) {
    return TopLevelText(tree, key).value_or("");
}

void SetIniValueCheck(IniValueCheck check) {
    g_listedValue = check;
}

void ApplyIniKeys(const ptree& tree) {
    DllCfg& c = g_dllcfg;
    // Handled first, so that the level bits are in place before the other keys write their log
    // lines.
    ApplyLogLevelKey(tree);
    if (auto v = IniGetUInt(tree, kKeyLogDefect)) {
        SetFlagIf(*v != 0, ZECAM_FLAG_LOG_DEFECT);
        ZLOG_D("%s: LogDefect = %u", kTag, *v);
    }
    if (auto v = IniGetUInt(tree, kKeyLogLut)) {
        SetFlagIf(*v != 0, ZECAM_FLAG_LOG_LUT);
        ZLOG_D("%s: LogLut = %u", kTag, *v);
    }
    ApplyUInt(tree, kKeyFrameRateHistogramV2, c.FrameRateHistogramV2, 0, UINT32_MAX,
              "%s: FrameRateHistogramV2 = %u");
    if (auto v = IniGetBool(tree, kKeyCfgEEPROM)) {
        c.CfgEEPROM = *v;
        ZLOG_D("%s: CfgEEPROM = %s", kTag, *v ? "true" : "false");
    }
    // Depends on the CfgEEPROM key just above: without that switch on, an address in the file is
    // ignored.
    if (c.CfgEEPROM) ApplyUInt(tree, kKeyAddrEEPROM, c.AddrEEPROM, 0, UINT32_MAX, "%s: AddrEEPROM = %u");
    std::string cfgIni = IniGetStr(tree, kKeyCfgIni);
    if (!cfgIni.empty()) {
        c.CfgIni = cfgIni;
        ZLOG_D("%s: CfgIni = %s", kTag, c.CfgIni.c_str());
    }
    if (auto v = IniGetInt(tree, kKeyIspEnable, -1, 1)) {
        c.IspEnable = *v;
        ZLOG_D("%s: IspEnable = %d", kTag, *v);
    }
    if (auto v = IniGetInt(tree, kKeyCpuLatency)) {
        c.CpuLatency = *v;
        // The log calls this key CpuPolicy, so look for that name when tracing CpuLatency.
        ZLOG_D("%s: CpuPolicy = %u", kTag, unsigned(*v));
    }
    ApplyEnableDefect(tree);
    ApplyBool(tree, kKeyZeroPadding, c.ZeroPadding, "%s: ZeroPadding = %d");
    ApplyBool(tree, kKeyAssertRaw, c.AssertRaw, "%s: AssertRaw = %d");
    ApplyUInt(tree, kKeyFrontEnd, c.FrontEnd, 2, 1024, "%s: frontend = %d");
    ApplyUInt(tree, kKeyBackEnd, c.BackEnd, 2, 1024, "%s: backend = %d");
    ApplyUInt(tree, kKeyRealTime, c.RealTime, 0, 2, "%s: realtime = %d");
    ApplyUInt(tree, kKeyThreadPriority, c.ThreadPriority, 0, 2, "%s: ThreadPriority = %d");
    if (auto v = IniGetBool(tree, kKeyRaw2)) {
        c.Raw2 = *v;
        ZLOG_D("%s: raw2 = %s", kTag, *v ? "true" : "false");
    }
    ApplyBool(tree, kKeyIspGamma, c.IspGamma, "%s: IspGamma = %d");
    ApplyBool(tree, kKeyIspMatrix, c.IspMatrix, "%s: IspMatrix = %d");
    ApplyBool(tree, kKeyIspWB, c.IspWB, "%s: IspWB = %d");
    ApplyBool(tree, kKeyPipelineMatrix, c.PipelineMatrix, "%s: PipelineMatrix = %d");
    ApplyBool(tree, kKeyPipelineWB, c.PipelineWB, "%s: PipelineWB = %d");
    ApplyBool(tree, kKeyThisMatrix, c.ThisMatrix, "%s: ThisMatrix = %d");
    ApplyBool(tree, kKeyTempTint, c.TempTint, "%s: TempTint = %d");
    ApplyBool(tree, kKeyVFlip, c.VFlip, "%s: VFlip = %d");
    ApplyBool(tree, kKeyHFlip, c.HFlip, "%s: HFlip = %d");
    ApplyBool(tree, kKeyTecFan, c.TecFan, "%s: TecFan = %d");
    ApplyTecTarget(tree, kKeyMinTecTarget, c.MinTecTarget);
    ApplyTecTarget(tree, kKeyMaxTecTarget, c.MaxTecTarget);
    ApplyTecTarget(tree, kKeyDefTecTarget, c.DefTecTarget);
    // Out-of-range numbers move to the nearest bound: 500 is stored as 400 and 100 as 180, which
    // is also the default.
    if (auto v = IniGetInt(tree, kKeyMaxGamma, 180, 400)) {
        c.MaxGamma = *v;
        ZLOG_D("%s: MaxGamma = %d", kTag, *v);
    }
    if (auto v = IniGetBool(tree, kKeyFlushTriggerSync)) {
        c.FlushTriggerSync = *v;
        ZLOG_D("%s: FlushTriggerSync = %u", kTag, unsigned(*v));
    }
    // The clamp comes before the comparison, so 5 is stored as 10. A value of 100 equals the
    // default and is neither stored nor logged.
    if (auto v = IniGetUInt(tree, kKeyUsbBlockSize, 10, 1000); v && *v != 100) {
        c.UsbBlockSize = *v;
        ZLOG_D("%s: %u", "CfgUsbBlockSize", *v);
    }
    ApplyListedKey(tree, kKeyToneMapping);
    ApplyListedKey(tree, kKeyTriggerMode);
    ApplyBool(tree, kKeySupportWifi, c.SupportWifi, "%s: SupportWifi = %d");

    ApplyBool(tree, kKeyGvspCheckPacket, c.GvspCheckPacket, "%s: GvspCheckPacket = %d");
    // The lower bound applies to values from the file, not to the default: without the key
    // GvcpRetry stays 0, but GvcpRetry = 0 in the file gives 2. GvcpTimeout behaves likewise with
    // 20.
    ApplyUInt(tree, kKeyGvcpRetry, c.GvcpRetry, 2, 20, "%s: GvcpRetry = %hu");
    ApplyUInt(tree, kKeyGvcpTimeout, c.GvcpTimeout, 20, 200, "%s: GvcpTimeout = %hu");
    ApplyUInt(tree, kKeyGvcpResendTrigger, c.GvcpResendTrigger, 0, 10, "%s: GvcpResendTrigger = %hu");
    ApplyUInt(tree, kKeyGvspWaitPercent, c.GvspWaitPercent, 0, 100, "%s: GvspWaitPercent = %hu");
    ApplyUInt(tree, kKeyGvcpLost, c.GvcpLost, 0, 10000, "%s: GvcpLost = %hu");
    ApplyUInt(tree, kKeyGvspLost, c.GvspLost, 0, 10000, "%s: GvspLost = %hu");
    ApplyUInt(tree, kKeyGvspBlock, c.GvspBlock, 0, 0x7FFF, "%s: GvspBlock = %hu");
    ApplyBool(tree, kKeyGvspCatchup, c.GvspCatchup, "%s: GvspCatchup = %d");
    ApplyUInt(tree, kKeyGvspForwardLost, c.GvspForwardLost, 10, 50, "%s: GvspForwardLost = %hu");
    if (auto v = IniGetInt(tree, kKeyGvspTick01ms)) {
        c.GvspTick01ms = *v;
        ZLOG_D("%s: GvspTick01ms = %d", kTag, *v);
    }
    // Works in both directions, unlike LogDefect and LogLut: a false value clears the bit even if
    // it was set earlier.
    if (auto v = IniGetBool(tree, kKeyGigeDebug)) {
        if (*v)
            g_privateFlag.fetch_or(ZECAM_FLAG_NET_DEBUG, std::memory_order_relaxed);
        else
            g_privateFlag.fetch_and(~ZECAM_FLAG_NET_DEBUG, std::memory_order_relaxed);
        ZLOG_D("%s: GigeDebug = %d", kTag, int(*v));
    }
}

void LoadIniFile(const char* path) {
    // Tested first so that a missing file, which is a normal case, returns before the reader can
    // report an error.
    if (!path || access(path, F_OK) != 0) return;
    // Only a regular file is read, never waited on, with a bound (see OpenNamedFile).
    std::string text;
    if (!ReadNamedFile(path, kMaxIniFileSize, "DllInit", &text).ok()) return;
    ptree tree;
    try {
        std::istringstream in(text);
        // Parsing fills a local tree, and the keys are applied after it has succeeded, so a
        // malformed file can't leave half of its settings behind. The parser also throws on a
        // duplicate key, which rejects the whole file.
        boost::property_tree::ini_parser::read_ini(in, tree);
    } catch (const std::exception& e) {
        ZLOG_E("%s: err = %s", "DllInit", e.what());
        return;
    }
    ApplyIniKeys(tree);
}

} // namespace zecam
