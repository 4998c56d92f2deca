// Enumeration exports and the model-table queries.
#include "api/deviceenum.h"
#include "api/exportframe.h"
#include "api/exportsupport.h"
#include "models/table/modeltable.h"
#include "settings/stroption.h"

#include <zecam.h>

#include <cstdio>
#include <cstring>

using namespace zecam;

namespace {

// The working list of Zecam_Enum (the caller's array holds as many).
constexpr size_t kEnumListSize = 128;

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

} // namespace

ZECAM_API unsigned DllEnumV2(OrbcamDeviceV2* out) {
    // The same operation under its older name.
    return Zecam_EnumV2(out);
}

ZECAM_API unsigned Zecam_EnumV2(OrbcamDeviceV2* out) {
    return ExportCallValue("Api_EnumV2", 0u, [&] {
        EnsureInit();
        return EnumDevices(out, EnumFilter::All);
    });
}

ZECAM_API unsigned DllEnumCamera(OrbcamDeviceV2* out) {
    return ExportCallValue("Api_EnumCamera", 0u, [&] {
        EnsureInit();
        return EnumDevices(out, EnumFilter::Cameras);
    });
}

ZECAM_API unsigned Zecam_EnumWithName(OrbcamDeviceV2* out) {
    return ExportCallValue("Api_EnumWithName", 0u, [&] {
        EnsureInit();
        return EnumDevices(out, EnumFilter::WithName);
    });
}

ZECAM_API unsigned Zecam_Enum(OrbcamDevice list[]) {
    return ExportCallValue("Api_Enum", 0u, [&] {
        EnsureInit();
        // The caller's array has room for 128 entries and must be given.
        if (!list) return 0u;
        OrbcamDeviceV2 entries[kEnumListSize] = {};
        const unsigned count = EnumDevicesBounded(entries, kEnumListSize, EnumFilter::All, "Api_Enum");
        for (unsigned i = 0; i < count; ++i) {
            std::memcpy(list[i].displayname, entries[i].displayname, sizeof list[i].displayname);
            std::memcpy(list[i].id, entries[i].id, sizeof list[i].id);
            // Only the rows registered at load time carry the older record; a network camera's row
            // (added by discovery) has none and gets a null model.
            const int slot = ModelSlotOf(entries[i].model);
            const bool network = entries[i].model && (entries[i].model->flag & kModelNetwork) != 0;
            list[i].model = slot >= 0 && !network ? &ModelTable()[slot].model.v1 : nullptr;
        }
        return count;
    });
}

ZECAM_API HRESULT DllGetEnum(const char* option, unsigned index, int* value, const char** valueName) {
    // No initialisation: the string-option table is built when the library loads.
    return ExportCall("DllGetEnum", [&]() -> HRESULT {
        if (!option || option[0] == '\0' || !valueName) return ZECAM_E_INVALIDARG;
        const StrOption& entry = findStrOption(option);
        if (!entry.name || index >= entry.count || !value) return ZECAM_E_INVALIDARG;
        *value = entry.values[index].value;
        *valueName = entry.values[index].name;
        return ZECAM_S_OK;
    });
}

ZECAM_API int DllParseToPidVid(const char* id, unsigned short* vid, unsigned short* pid) {
    // No initialisation.
    return ExportCallValue("DllParseToPidVid", 0, [&] {
        if (!id || !vid || !pid) return 0;
        unsigned short v = 0, p = 0;
        if (StartsWith(id, "usb-") || StartsWith(id, "hid-")) {
            if (std::sscanf(id, "usb-%4hx-%4hx", &v, &p) != 2 &&
                std::sscanf(id, "hid-%4hx-%4hx", &v, &p) != 2)
                return 0;
        } else if (StartsWith(id, "ob-")) {
            unsigned char bus = 0, port = 0, address = 0;
            if (!(std::sscanf(id, "ob-%hhu-%hhu-%hhu-%4hx-%4hx", &bus, &port, &address, &v, &p) == 5 && v &&
                  p) &&
                std::sscanf(id, "ob-%hhu-%hhu-%4hx-%4hx", &bus, &address, &v, &p) != 4)
                return 0;
        } else {
            return 0;
        }
        if (v == 0 || p == 0) return 0;
        *vid = v;
        *pid = p;
        return 1;
    });
}

ZECAM_API const OrbcamModelV2* Zecam_get_Model(unsigned short vendorId, unsigned short productId) {
    return ExportCallValue<const OrbcamModelV2*>("Api_get_Model", nullptr, [&]() -> const OrbcamModelV2* {
        EnsureInit();
        const ModelEntry* e = FindModel(vendorId, productId);
        return e ? e->model.publicRecord() : nullptr;
    });
}

ZECAM_API const OrbcamModelV2* const* Zecam_all_Model(void) {
    using ModelList = const OrbcamModelV2* const*;
    return ExportCallValue<ModelList>("Api_all_Model", nullptr, []() -> ModelList {
        EnsureInit();
        return ModelPointers();
    });
}
