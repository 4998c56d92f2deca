// Settings by option id, feature name and file. Most of these also answer without a handle: they then
// read or change the process-wide settings (global options) or address a network camera by its id.
#include "api/core/cfgkeys.h"
#include "api/deviceopen.h"
#include "api/exportframe.h"
#include "api/exportsupport.h"
#include "api/globaloption.h"
#include "net/gmngr.h"
#include "settings/stroption.h"

#include <zecam.h>

#include <cstring>
#include <string>

using namespace zecam;

namespace {

// Option ids that also work without a handle, and the global option each one names.
struct GlobalOptionId {
    unsigned option;
    const char* name;
};

constexpr GlobalOptionId kGlobalOptionIds[] = {
    {ZECAM_OPTION_GvcpTimeout, kKeyGvcpTimeout},
    {ZECAM_OPTION_GvcpRetry, kKeyGvcpRetry},
    {ZECAM_OPTION_GvspWaitPercent, "GvcpWaitPercent"},
    {ZECAM_OPTION_GvspLost, kKeyGvspLost},
    {ZECAM_OPTION_GvcpLost, kKeyGvcpLost},
    {ZECAM_OPTION_MinTecTarget, kKeyMinTecTarget},
    {ZECAM_OPTION_MaxTecTarget, kKeyMaxTecTarget},
    {ZECAM_OPTION_SupportWifi, kKeySupportWifi},
    {ZECAM_OPTION_MaxGamma, kKeyMaxGamma},
    {ZECAM_OPTION_TecFan, kKeyTecFan},
    {ZECAM_OPTION_GvcpBlock, "GvcpBlock"},
    {ZECAM_OPTION_Governor, "Governor"},
};

const char* GlobalOptionName(unsigned option) {
    for (const GlobalOptionId& row : kGlobalOptionIds) {
        if (row.option == option) return row.name;
    }
    return nullptr;
}

bool IsEmpty(const char* text) {
    return text[0] == '\0';
}

// The name "version" (any letter case) is answered by the library itself, with or without a handle.
bool IsVersionName(const char* name) {
    return EqualsIgnoreAsciiCase(name, "version");
}

// Without a handle, the string features address a network camera by a name made of a key, ';' and the
// camera's id (at least one character on each side of the first ';'). Gives the key and the cleaned id,
// or false when the name does not have that form.
bool SplitNetworkName(const char* name, std::string* key, std::string* camId) {
    const char* semicolon = std::strchr(name, ';');
    if (!semicolon || semicolon == name || semicolon[1] == '\0') return false;
    key->assign(name, semicolon);
    *camId = CleanCamId(semicolon + 1);
    return true;
}

// The keys that Zecam_get_Str reads from a network camera by its id, and the network layer's names.
struct NetworkReadKey {
    const char* key;
    const char* networkKey;
};

constexpr NetworkReadKey kNetworkReadKeys[] = {
    {"CameraIP", "~ip"},  {"CameraMAC", "~mac"},   {"HostAdapter", "nic"},
    {"hostip", "hostip"}, {"hostmac", "~hostmac"},
};

// "CameraIP;<camera id>" gives the network camera a new address (the value text).
HRESULT PutNetworkStr(const char* name, const char* value) {
    std::string key, camId;
    if (!SplitNetworkName(name, &key, &camId) || !EqualsIgnoreAsciiCase(key.c_str(), "CameraIP"))
        return ZECAM_E_INVALIDARG;
    return gige_write_id(gigeManager.load(), camId.c_str(), "ip", 0, value);
}

// Reads one value of a network camera named by "<key>;<camera id>" into the caller's buffer. The
// network layer writes only what fits the length it is given, and this export has none: the value is
// read into a buffer that holds every one of these values (address and interface texts, a MAC in
// hexadecimal) and then copied as the network layer writes it: the MAC of "CameraMAC" as its 12
// characters without a terminating zero, every other value as a text with its zero.
HRESULT GetNetworkStr(const char* name, char* value) {
    std::string key, camId;
    if (!SplitNetworkName(name, &key, &camId)) return ZECAM_E_INVALIDARG;
    for (const NetworkReadKey& row : kNetworkReadKeys) {
        if (!EqualsIgnoreAsciiCase(key.c_str(), row.key)) continue;
        char text[64] = {};
        const HRESULT hr =
            gige_read_id(gigeManager.load(), camId.c_str(), row.networkKey, sizeof text - 1, text);
        if (hr < 0) return hr;
        const bool bareMac = std::strcmp(row.networkKey, "~mac") == 0;
        std::memcpy(value, text, bareMac ? 12 : std::strlen(text) + 1);
        return hr;
    }
    return ZECAM_E_INVALIDARG;
}

} // namespace

ZECAM_API HRESULT Zecam_put_Option(HZecam h, unsigned option, int value) {
    return ExportCall("Api_put_Option", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, 0x%02x, %d", "Api_put_Option", LogPtr(h), option, value);
        if (!h) {
            const char* name = GlobalOptionName(option);
            if (!name) return ZECAM_E_INVALIDARG;
            return GlobalOption(name, static_cast<unsigned>(value));
        }
        return Device(h)->put_Option(option, value);
    });
}

ZECAM_API HRESULT Zecam_get_Option(HZecam h, unsigned option, int* value) {
    return ExportCall("Api_get_Option", [&]() -> HRESULT {
        EnsureInit();
        if (!h) {
            const char* name = GlobalOptionName(option);
            if (!name) return ZECAM_E_INVALIDARG;
            return GetGlobalOption(name, value);
        }
        return Device(h)->get_Option(option, value);
    });
}

ZECAM_API HRESULT Zecam_put_Int(HZecam h, const char* name, int value) {
    return ExportCall("Api_put_Int", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %s, %d", "Api_put_Int", LogPtr(h), LogText(name), value);
        if (!name || IsEmpty(name)) return ZECAM_E_INVALIDARG;
        if (!h) {
            return GlobalOption(name, static_cast<unsigned>(value));
        }
        return Device(h)->put_Int(name, value);
    });
}

ZECAM_API HRESULT Zecam_get_Int(HZecam h, const char* name, int* value) {
    return ExportCall("Api_get_Int", [&]() -> HRESULT {
        EnsureInit();
        if (!name || IsEmpty(name)) return ZECAM_E_INVALIDARG;
        if (!h) {
            return GetGlobalOption(name, value);
        }
        return Device(h)->get_Int(name, value);
    });
}

ZECAM_API HRESULT Zecam_put_Str(HZecam h, const char* name, const char* value) {
    return ExportCall("Api_put_Str", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %s, %s", "Api_put_Str", LogPtr(h), LogText(name), LogText(value));
        if (!name || !value || IsEmpty(name)) return ZECAM_E_INVALIDARG;
        if (!h) {
            int number = 0;
            if (ParseOptionValue(name, value, &number))
                return GlobalOption(name, static_cast<unsigned>(number));
            return PutNetworkStr(name, value);
        }
        return Device(h)->put_Str(name, value);
    });
}

ZECAM_API HRESULT Zecam_get_Str(HZecam h, const char* name, char* value) {
    return ExportCall("Api_get_Str", [&]() -> HRESULT {
        EnsureInit();
        if (!name || !value || IsEmpty(name)) return ZECAM_E_INVALIDARG;
        if (IsVersionName(name)) {
            const char* version = Zecam_Version();
            std::memcpy(value, version, std::strlen(version) + 1);
            return ZECAM_S_OK;
        }
        if (!h) {
            return GetNetworkStr(name, value);
        }
        return Device(h)->get_Str(name, value);
    });
}

ZECAM_API HRESULT Zecam_get_StrPtr(HZecam h, const char* name, const char** value) {
    return ExportCall("Api_get_StrPtr", [&]() -> HRESULT {
        EnsureInit();
        if (!name || !value || IsEmpty(name)) return ZECAM_E_INVALIDARG;
        if (IsVersionName(name)) {
            *value = Zecam_Version();
            return ZECAM_S_OK;
        }
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_StrPtr(name, value);
    });
}

ZECAM_API HRESULT Zecam_readPtr(HZecam h, const char* name, unsigned n, void* value) {
    return ExportCall("Api_readPtr", [&]() -> HRESULT {
        EnsureInit();
        if (!name || !value) return ZECAM_E_POINTER;
        if (!h) {
            return ReadPtrGlobal(nullptr, name, n, static_cast<int*>(value));
        }
        return Device(h)->readPtr(name, value, static_cast<int>(n));
    });
}

ZECAM_API HRESULT Zecam_writePtr(HZecam h, const char* name, int value, void* data) {
    return ExportCall("Api_writePtr", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %s, %d, %p", "Api_writePtr", LogPtr(h), LogText(name), value, LogPtr(data));
        if (!name) return ZECAM_E_POINTER;
        if (!h) {
            return GlobalOption(name, static_cast<unsigned>(value));
        }
        return Device(h)->writePtr(name, data, value);
    });
}

ZECAM_API HRESULT Zecam_Load(HZecam h, const char* source) {
    return DeviceExport(
        "Api_Load", h, [&] { ZLOG_D("%s: %p, %s", "Api_Load", LogPtr(h), LogText(source)); },
        [&](ICam* device) { return device->Load(source); });
}

ZECAM_API HRESULT Zecam_export_Cfg(HZecam h, const char* path) {
    return DeviceExport(
        "Api_export_Cfg", h, [&] { ZLOG_D("%s: %p, %s", "Api_export_Cfg", LogPtr(h), LogText(path)); },
        [&](ICam* device) { return device->dump_Cfg(path); });
}

// The library-level forms of readPtr and writePtr.

ZECAM_API HRESULT DllReadPtr(HZecam h, const char* name, unsigned n, int* value) {
    return ExportCall("DllReadPtr", [&]() -> HRESULT {
        EnsureInit();
        if (!name || !value) return ZECAM_E_POINTER;
        if (!h) {
            return ReadPtrGlobal(nullptr, name, n, value);
        }
        return Device(h)->readPtr(name, value, static_cast<int>(n));
    });
}

// The same operation as Zecam_writePtr.
ZECAM_API HRESULT DllWritePtr(HZecam h, const char* name, int value, void* data) {
    return Zecam_writePtr(h, name, value, data);
}
