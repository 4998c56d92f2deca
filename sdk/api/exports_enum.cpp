// Enumeration exports and the model-table queries.
#include "api/exportframe.h"
#include "api/exportsupport.h"

#include <zecam.h>

using namespace zecam;

namespace {

// The vendor ids a model of the table may carry: the maker's own (and 0), or the firmware bootloader.
constexpr unsigned short kVendorId = 0x0547;
constexpr unsigned short kBootloaderVendorId = 0x04B4;
constexpr unsigned short kBootloaderProductId = 0x00E1;

} // namespace

ZECAM_API unsigned DllEnumV2(OrbcamDeviceV2* out) {
    return ExportCallValue("Api_EnumV2", 0u, [&] {
        EnsureInit();
        // unfinished (SDK-04): EnumLibusb into a working list (when the table holds a model), sort by id,
        // then EnumBottomHalf(out, list)
        Unwired(out);
        return 0u;
    });
}

ZECAM_API unsigned Zecam_EnumV2(OrbcamDeviceV2* out) {
    return ExportCallValue("Api_EnumV2", 0u, [&] {
        EnsureInit();
        // unfinished (SDK-04): as DllEnumV2
        Unwired(out);
        return 0u;
    });
}

ZECAM_API unsigned DllEnumCamera(OrbcamDeviceV2* out) {
    return ExportCallValue("Api_EnumCamera", 0u, [&] {
        EnsureInit();
        // unfinished (SDK-04): as DllEnumV2, accessories hidden
        Unwired(out);
        return 0u;
    });
}

ZECAM_API unsigned Zecam_EnumWithName(OrbcamDeviceV2* out) {
    return ExportCallValue("Api_EnumWithName", 0u, [&] {
        EnsureInit();
        // unfinished (SDK-04): as DllEnumCamera with every accessory hidden and the names stored in the
        // cameras
        Unwired(out);
        return 0u;
    });
}

ZECAM_API unsigned Zecam_Enum(OrbcamDevice list[]) {
    return ExportCallValue("Api_Enum", 0u, [&] {
        EnsureInit();
        // unfinished (SDK-04): enumerate into 128 OrbcamDeviceV2 entries, then copy names and ids into list
        // with the address of each slot's OrbcamModel
        Unwired(list);
        return 0u;
    });
}

ZECAM_API HRESULT DllGetEnum(const char* option, unsigned index, int* value, const char** valueName) {
    // No initialisation: the string-option table is built when the library loads.
    return ExportCall("DllGetEnum", [&]() -> HRESULT {
        if (!option || option[0] == '\0' || !valueName) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-04): the index-th value of findStrOption(option), 0x80070057 when the option is
        // unknown, the index is past its values or value is null
        return Unwired(option, index, value, valueName);
    });
}

ZECAM_API int DllParseToPidVid(const char* id, unsigned short* vid, unsigned short* pid) {
    // No initialisation.
    return ExportCallValue("DllParseToPidVid", 0, [&] {
        // unfinished (SDK-04): scan the "usb-", "hid-" and "ob-" forms for vendor and product id
        Unwired(id, vid, pid);
        return 0;
    });
}

ZECAM_API const OrbcamModelV2* Zecam_get_Model(unsigned short vendorId, unsigned short productId) {
    return ExportCallValue<const OrbcamModelV2*>("Api_get_Model", nullptr, [&]() -> const OrbcamModelV2* {
        EnsureInit();
        if (vendorId == 0 || productId == 0) return nullptr;
        const bool bootloader = vendorId == kBootloaderVendorId && productId == kBootloaderProductId;
        if (vendorId != kVendorId && !bootloader) return nullptr;
        // unfinished (SDK-04): the first model-table slot, in slot order, one of whose product ids is
        // productId
        Unwired(productId);
        return nullptr;
    });
}

ZECAM_API const OrbcamModelV2* const* Zecam_all_Model(void) {
    using ModelList = const OrbcamModelV2* const*;
    return ExportCallValue<ModelList>("Api_all_Model", nullptr, []() -> ModelList {
        EnsureInit();
        // unfinished (SDK-04): the model table's array of 2048 public-record pointers
        return nullptr;
    });
}
