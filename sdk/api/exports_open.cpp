// Opening cameras by id or position, and the operations on a camera named by its id.
#include "api/deviceenum.h"
#include "api/deviceopen.h"
#include "api/exportframe.h"
#include "api/exportsupport.h"
#include "device/baseimpl.h"

#include <zecam.h>

#include "models/table/model.h"

#include <vector>

using namespace zecam;

// Opens cameras by id or list position, and runs replug, reset, busy, name, serial number and GigE
// operations on cameras given by id. Work runs inside an export wrapper that receives the name of
// the call and, where a pointer is returned, the nullptr to fall back on; EnsureInit comes first
// in the bodies written out here, before any device layer call. Operations by id then go to an Api
// function, while those on an open handle reach the device object. DllOpen and DllReplug forward
// to their Zecam twins, so they enter the wrapper only once.
ZECAM_API HZecam Zecam_Open(const char* id) {
    return ExportCallValue<HZecam>("Api_Open", nullptr, [&] {
        EnsureInit();
        BaseImpl* h = ApiOpen(id);
        return h ? h->handle() : nullptr;
    });
}

ZECAM_API HZecam DllOpen(const char* id) {
    // The same operation under its older name.
    return Zecam_Open(id);
}

ZECAM_API HZecam Zecam_OpenByIndex(unsigned index) {
    return ExportCallValue<HZecam>("Api_OpenByIndex", nullptr, [&]() -> HZecam {
        EnsureInit();
        ZLOG_D("%s: %u", "Api_OpenByIndex", index);
        // The list may change between the count and the copy: the copy is bounded by the first count.
        const unsigned count = EnumDevices(nullptr, EnumFilter::All);
        // At least one element is allocated, so data() points to real storage even when no camera
        // was counted.
        std::vector<OrbcamDeviceV2> list(count ? count : 1);
        const unsigned n = EnumDevicesBounded(list.data(), list.size(), EnumFilter::All, "Api_OpenByIndex");
        // Both bounds matter. The second enumeration may give fewer cameras: with count 3 and n 2,
        // index 2 is refused although the vector has that slot. With count 0 the vector still has
        // one slot, and the test against count refuses every index.
        if (index >= n || index >= count) {
            ZLOG_E("%s: out of range, %u", "Api_OpenByIndex", index);
            return nullptr;
        }
        // The id comes from the list just read, so the position only has meaning for that one
        // enumeration.
        BaseImpl* h = OpenImpl(list[index].id);
        return h ? h->handle() : nullptr;
    });
}

ZECAM_API HRESULT Zecam_Replug(const char* id) {
    return ExportCall("Api_Replug", [&] {
        EnsureInit();
        return ApiReplug(id);
    });
}

ZECAM_API HRESULT DllReplug(const char* id) {
    // The same operation under its older name.
    return Zecam_Replug(id);
}

ZECAM_API HRESULT Zecam_Reset(const char* id) {
    return ExportCall("Api_Reset", [&]() -> HRESULT {
        EnsureInit();
        return ApiReset(id);
    });
}

ZECAM_API HRESULT DllIsBusy(const char* id) {
    return ExportCall("DllIsBusy", [&]() -> HRESULT {
        EnsureInit();
        return ApiIsBusy(id);
    });
}

ZECAM_API HRESULT Zecam_put_Name(const char* id, const char* name) {
    return ExportCall("Api_put_Name", [&] {
        EnsureInit();
        return ApiPutName(id, name);
    });
}

ZECAM_API HRESULT DllputName(const char* id, const char* name) {
    return ExportCall("Api_put_Name", [&] {
        EnsureInit();
        return ApiPutName(id, name);
    });
}

ZECAM_API HRESULT Zecam_get_Name(const char* id, char* name) {
    return ExportCall("Api_get_Name", [&] {
        EnsureInit();
        return ApiGetName(id, name);
    });
}

ZECAM_API HRESULT DllgetName(const char* id, char* name) {
    return ExportCall("Api_get_Name", [&] {
        EnsureInit();
        return ApiGetName(id, name);
    });
}

ZECAM_API HRESULT Zecam_query_SerialNumber(const char* id, char* serial) {
    return ExportCall("Api_query_SerialNumber", [&] {
        EnsureInit();
        return ApiQuerySerialNumber(id, serial);
    });
}

// Renames through an open handle by writing the "name" feature; the length argument is 0, so the
// text has to carry its own end.
ZECAM_API HRESULT Zecam_set_Name(HZecam h, const char* name) {
    return DeviceExport(
        "Api_set_Name", h, [&] { ZLOG_D("%s: %p, %s", "Api_set_Name", LogPtr(h), LogText(name)); },
        [&](ICam* device) { return device->writePtr("name", name, 0); });
}

ZECAM_API HRESULT Zecam_query_Name(HZecam h, char* name) {
    // No buffer size is passed on: the length is 0, and the caller has to provide enough room.
    return DeviceExport("Api_query_Name", h, [&](ICam* device) { return device->readPtr("name", name, 0); });
}

ZECAM_API const OrbcamModelV2* Zecam_query_Model(HZecam h) {
    return ExportCallValue<const OrbcamModelV2*>("Api_query_Model", nullptr, [&]() -> const OrbcamModelV2* {
        EnsureInit();
        // A null handle and a device without a model both give nullptr, so the caller can't tell
        // them apart.
        if (!h) return nullptr;
        const Model* model = Device(h)->query_Model();
        return model ? model->publicRecord() : nullptr;
    });
}

ZECAM_API HRESULT DllGigeWriteId(const char* id, const char* key, unsigned value, void* data) {
    return ExportCall("DllGigeWriteId", [&]() -> HRESULT {
        EnsureInit();
        return ApiGigeWriteId(id, key, value, data);
    });
}

ZECAM_API HRESULT DllGigeReadId(const char* id, const char* key, unsigned length, void* out) {
    return ExportCall("DllGigeReadId", [&]() -> HRESULT {
        EnsureInit();
        return ApiGigeReadId(id, key, length, out);
    });
}
