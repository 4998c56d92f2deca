// Opening cameras by id or position, and the operations on a camera named by its id.
#include "api/exportframe.h"
#include "api/exportsupport.h"

#include <zecam.h>

using namespace zecam;

namespace {

bool IsNullOrEmpty(const char* text) {
    return !text || text[0] == '\0';
}

HZecam ApiOpen(const char* id) {
    ZLOG_D("%s: %s", "Api_Open", id ? id : "");
    // unfinished (SDK-09): the first enumerated device for a null, empty, "@" or "$" id, else OpenImpl(id)
    Unwired(id);
    return nullptr;
}

HRESULT ApiReplug(const char* id) {
    ZLOG_D("%s: %s", "Api_Replug", LogText(id));
    if (IsNullOrEmpty(id)) return ZECAM_E_INVALIDARG;
    // unfinished (SDK-09): CleanCamId, refuse network ids, then UsbEnable off and on and UsbReset
    return Unwired(id);
}

HRESULT ApiPutName(const char* id, const char* name) {
    if (IsNullOrEmpty(id)) return ZECAM_E_INVALIDARG;
    ZLOG_D("%s: %s, %s", "Api_put_Name", id, LogText(name));
    // unfinished (SDK-09): CleanCamId, then writePtr("name") on a camera opened with OpenGige, or the
    // "$NAMEV1$" record of a closed USB camera
    return Unwired(id, name);
}

HRESULT ApiGetName(const char* id, char* name) {
    // unfinished (SDK-09): the network camera's name (gige_find), else QueryStoredName(CleanCamId(id))
    return Unwired(id, name);
}

} // namespace

ZECAM_API HZecam Zecam_Open(const char* id) {
    return ExportCallValue<HZecam>("Api_Open", nullptr, [&] {
        EnsureInit();
        return ApiOpen(id);
    });
}

ZECAM_API HZecam DllOpen(const char* id) {
    return ExportCallValue<HZecam>("Api_Open", nullptr, [&] {
        EnsureInit();
        return ApiOpen(id);
    });
}

ZECAM_API HZecam Zecam_OpenByIndex(unsigned index) {
    return ExportCallValue<HZecam>("Api_OpenByIndex", nullptr, [&]() -> HZecam {
        EnsureInit();
        ZLOG_D("%s: %u", "Api_OpenByIndex", index);
        // unfinished (SDK-09): enumerate as Zecam_Enum does and OpenImpl the index-th id; past the count
        // log "%s: out of range, %u"
        Unwired(index);
        return nullptr;
    });
}

ZECAM_API HRESULT Zecam_Replug(const char* id) {
    return ExportCall("Api_Replug", [&] {
        EnsureInit();
        return ApiReplug(id);
    });
}

ZECAM_API HRESULT DllReplug(const char* id) {
    return ExportCall("Api_Replug", [&] {
        EnsureInit();
        return ApiReplug(id);
    });
}

ZECAM_API HRESULT Zecam_Reset(const char* id) {
    return ExportCall("Api_Reset", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %s", "Api_Reset", LogText(id));
        if (IsNullOrEmpty(id)) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-09): CleanCamId (empty: 0x80070057), refuse network ids (0x80004003), UsbReset
        return Unwired(id);
    });
}

ZECAM_API HRESULT DllIsBusy(const char* id) {
    return ExportCall("DllIsBusy", [&]() -> HRESULT {
        EnsureInit();
        if (IsNullOrEmpty(id)) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-09): the network camera of the id (gige_find) asked for "busy"
        return Unwired(id);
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
        // unfinished (SDK-09): the network camera's serial id (gige_find), else
        // QueryStoredSerial(CleanCamId(id))
        return Unwired(id, serial);
    });
}

ZECAM_API HRESULT Zecam_set_Name(HZecam h, const char* name) {
    return ExportCall("Api_set_Name", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %s", "Api_set_Name", LogPtr(h), LogText(name));
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-09): writePtr("name", name, 0) on the device object
        return Unwired(h, name);
    });
}

ZECAM_API HRESULT Zecam_query_Name(HZecam h, char* name) {
    return ExportCall("Api_query_Name", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-09): readPtr("name", name, 0) on the device object
        return Unwired(h, name);
    });
}

ZECAM_API const OrbcamModelV2* Zecam_query_Model(HZecam h) {
    return ExportCallValue<const OrbcamModelV2*>("Api_query_Model", nullptr, [&]() -> const OrbcamModelV2* {
        EnsureInit();
        if (!h) return nullptr;
        // unfinished (SDK-09): query_Model (slot 178)
        Unwired(h);
        return nullptr;
    });
}

ZECAM_API HRESULT DllGigeWriteId(const char* id, const char* key, unsigned value, void* data) {
    return ExportCall("DllGigeWriteId", [&]() -> HRESULT {
        EnsureInit();
        if (!key) return ZECAM_E_POINTER;
        if (IsNullOrEmpty(id)) return ZECAM_E_INVALIDARG;
        ZLOG_D("%s: %s, %s, %u, %p", "DllGigeWriteId", id, key, value, LogPtr(data));
        // unfinished (SDK-09): gige_write_id(CleanCamId(id), key, value, data)
        return Unwired(id, key, value, data);
    });
}

ZECAM_API HRESULT DllGigeReadId(const char* id, const char* key, unsigned length, void* out) {
    return ExportCall("DllGigeReadId", [&]() -> HRESULT {
        EnsureInit();
        if (!key) return ZECAM_E_POINTER;
        if (IsNullOrEmpty(id)) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-09): gige_read_id(CleanCamId(id), key, length, out)
        return Unwired(id, key, length, out);
    });
}
