/*
 * Sets and reads process-wide options held in g_dllcfg, addressed by name. A write finds its row
 * in one table, is checked according to the row's kind and goes through the row's store function
 * into one field; a read goes through a second table to the same fields. A third entry point
 * passes the query to a device when given a handle and otherwise answers from fixed limits or from
 * g_dllcfg, so it sees what earlier writes stored.
 */
#include "api/globaloption.h"

#include "api/core/cfgkeys.h"
#include "api/core/dllcfg.h"
#include "api/core/log.h"
#include "api/exportsupport.h"
#include "device/baseimpl.h"
#include "settings/stroption.h"

#include <cstdint>
#include <cstring>

namespace zecam {

namespace {

constexpr const char* kTag = "GlobalOption";
// Cooling targets below this (tenths of a degree) mean "not set".
constexpr int32_t kTecTargetFloor = -2730;

// Selects the branch of GlobalOption that checks the value, and with it which members of the row
// are used.
enum class Kind { Ignored, Range, TecTarget, Flag, StrOption };

// One settable name. Range options take [min, max] (unsigned); store writes the accepted value.
struct GlobalOptionRow {
    const char* name;
    Kind kind;
    // Used by Range rows only, both ends included; the other kinds leave them unread.
    uint32_t min;
    uint32_t max;
    const char* okLine; // null: no success line
    bool logRefusal;    // the out-of-range line on refusal
    // Null only in the Ignored row, whose branch returns without calling it.
    void (*store)(int32_t value);
};

// The field is a template argument, so each instantiation is an ordinary function of one signature
// that fits the row's pointer. The cast narrows without a check, so the value must be validated
// first: the 16-bit Range rows stay within 0xFFFF.
template <typename T, T DllCfg::*Field>
void Store(int32_t value) {
    g_dllcfg.*Field = static_cast<T>(value);
}

// In table order; the first name that matches decides.
const GlobalOptionRow kGlobalOptions[] = {
    {kKeySupportWifi, Kind::Ignored, 0, UINT32_MAX, "%s: SupportWifi = %d", false, nullptr},
    {kKeyGvspLost, Kind::Range, 0, 10000, "%s: GvspLost = %hu", false, Store<uint16_t, &DllCfg::GvspLost>},
    {kKeyGvcpLost, Kind::Range, 0, 10000, "%s: GvcpLost = %hu", false, Store<uint16_t, &DllCfg::GvcpLost>},
    {"GvcpBlock", Kind::Range, 0, 0xFFFF, nullptr, false, Store<uint16_t, &DllCfg::GvspBlock>},
    {kKeyGvcpTimeout, Kind::Range, 20, 200, "%s: GvcpTimeout = %d", true,
     Store<uint16_t, &DllCfg::GvcpTimeout>},
    {kKeyGvcpRetry, Kind::Range, 2, 20, "%s: GvcpRetry = %d", true, Store<uint16_t, &DllCfg::GvcpRetry>},
    {"GvcpWaitPercent", Kind::Range, 0, 100, "%s: GvcpWaitPercent = %d", true,
     Store<uint16_t, &DllCfg::GvspWaitPercent>},
    {kKeyMinTecTarget, Kind::TecTarget, 0, 0, "%s: MinTecTarget = %d", false,
     Store<int32_t, &DllCfg::MinTecTarget>},
    {kKeyMaxTecTarget, Kind::TecTarget, 0, 0, "%s: MaxTecTarget = %d", false,
     Store<int32_t, &DllCfg::MaxTecTarget>},
    {kKeyTecFan, Kind::Flag, 0, 0, "%s: TecFan = %d", false, Store<bool, &DllCfg::TecFan>},
    {kKeyMaxGamma, Kind::Range, 180, 400, "%s: MaxGamma = %d", true, Store<int32_t, &DllCfg::MaxGamma>},
    {kKeyToneMapping, Kind::StrOption, 0, 0, "%s: ToneMapping = %d", false,
     Store<int32_t, &DllCfg::ToneMapping>},
    {kKeyTriggerMode, Kind::StrOption, 0, 0, "%s: TriggerMode = %d", false,
     Store<uint8_t, &DllCfg::TriggerMode>},
};

// One readable name and its setting.
struct ReadableOption {
    const char* name;
    int32_t (*read)();
};

// Counterpart of Store: widens the field to int32_t, so a 16-bit 65535 reads as 65535 and a bool
// as 0 or 1.
template <typename T, T DllCfg::*Field>
int32_t Read() {
    return static_cast<int32_t>(g_dllcfg.*Field);
}

// Separate from the settable names: ToneMapping and TriggerMode can be set but have no row here,
// so GetGlobalOption refuses them.
const ReadableOption kReadableOptions[] = {
    {kKeyGvspLost, Read<uint16_t, &DllCfg::GvspLost>},
    {kKeyGvcpLost, Read<uint16_t, &DllCfg::GvcpLost>},
    {kKeyGvspBlock, Read<uint16_t, &DllCfg::GvspBlock>},
    {kKeyGvcpTimeout, Read<uint16_t, &DllCfg::GvcpTimeout>},
    {kKeyGvcpRetry, Read<uint16_t, &DllCfg::GvcpRetry>},
    {"GvcpWaitPercent", Read<uint16_t, &DllCfg::GvspWaitPercent>},
    {kKeyMinTecTarget, Read<int32_t, &DllCfg::MinTecTarget>},
    {kKeyMaxTecTarget, Read<int32_t, &DllCfg::MaxTecTarget>},
    {kKeyTecFan, Read<bool, &DllCfg::TecFan>},
    {kKeyMaxGamma, Read<int32_t, &DllCfg::MaxGamma>},
};

// Accepts only values in the option's StrOption list; an empty list refuses everything.
bool ListedValue(const char* option, int32_t value) {
    const StrOption& entry = findStrOption(option);
    for (size_t i = 0; i < entry.count; ++i) {
        if (entry.values[i].value == value) return true;
    }
    return false;
}

} // namespace

HRESULT GlobalOption(const char* name, unsigned value) {
    if (!name || name[0] == '\0') return ZECAM_E_INVALIDARG;
    const int32_t signedValue = static_cast<int32_t>(value);
    for (const GlobalOptionRow& row : kGlobalOptions) {
        if (!EqualsIgnoreAsciiCase(name, row.name)) continue;
        switch (row.kind) {
        case Kind::Ignored:
            ZLOG_D(row.okLine, kTag, signedValue);
            return ZECAM_S_OK;
        case Kind::Range:
            // Compared unsigned, so a negative number passed by the caller is refused as too
            // large: -1 arrives as 4294967295, above every max in the table.
            if (value < row.min || value > row.max) {
                if (row.logRefusal)
                    ZLOG_D("%s: %s, out of range, %d, [%d, %d]", kTag, row.name, signedValue,
                           static_cast<int>(row.min), static_cast<int>(row.max));
                return ZECAM_E_INVALIDARG;
            }
            row.store(signedValue);
            if (row.okLine) ZLOG_D(row.okLine, kTag, signedValue);
            return ZECAM_S_OK;
        case Kind::TecTarget:
            // Logged with the value given, before the store.
            ZLOG_D(row.okLine, kTag, signedValue);
            // -2730 is kept as given, while -2731 is stored as kTecTargetUnset; the log line above
            // still shows -2731.
            row.store(signedValue < kTecTargetFloor ? kTecTargetUnset : signedValue);
            return ZECAM_S_OK;
        case Kind::Flag:
            row.store(value != 0);
            ZLOG_D(row.okLine, kTag, signedValue);
            return ZECAM_S_OK;
        case Kind::StrOption:
            // Looks up the table's spelling of the name, not the caller's, whose letter case may
            // differ.
            if (!ListedValue(row.name, signedValue)) {
                ZLOG_D("%s: invalidarg, %d", kTag, signedValue);
                return ZECAM_E_INVALIDARG;
            }
            row.store(signedValue);
            ZLOG_D(row.okLine, kTag, signedValue);
            return ZECAM_S_OK;
        }
    }
    return ZECAM_E_INVALIDARG; // "Governor" and every other name
}

HRESULT GetGlobalOption(const char* name, int* value) {
    if (!name || name[0] == '\0') return ZECAM_E_INVALIDARG;
    for (const ReadableOption& row : kReadableOptions) {
        if (!EqualsIgnoreAsciiCase(name, row.name)) continue;
        // Checked only after the name matches, so an unknown name with a null value gives
        // ZECAM_E_INVALIDARG, not ZECAM_E_POINTER.
        if (!value) return ZECAM_E_POINTER;
        *value = row.read();
        return ZECAM_S_OK;
    }
    return ZECAM_E_INVALIDARG;
}

// With a handle the device alone answers and its status is returned as is. Without one, n is
// unused and names must match in exact lower case: "maxgamma" is found, "MaxGamma" is not, though
// GetGlobalOption ignores case.
HRESULT ReadPtrGlobal(HZecam h, const char* name, unsigned n, int* value) {
    if (!name || !value) return ZECAM_E_POINTER;
    if (h) {
        return BaseImpl::FromHandle(h)->readPtr(name, value, static_cast<int>(n));
    }
    if (std::strcmp(name, "maxdefectsize") == 0) {
        *value = 0x400000;
    } else if (std::strcmp(name, "maxdefectpixel") == 0) {
        *value = 0xFFFFF;
    } else if (std::strcmp(name, "mintectarget") == 0) {
        *value = g_dllcfg.MinTecTarget;
    } else if (std::strcmp(name, "maxgamma") == 0) {
        *value = g_dllcfg.MaxGamma;
    } else {
        return ZECAM_E_INVALIDARG;
    }
    return ZECAM_S_OK;
}

} // namespace zecam
