// Library-level exports without a device: network discovery and the transports this platform lacks,
// default exposure limits, lens names, the defect-list release and the firmware block writer.
#include "accessories/fwupdater.h"
#include "api/exportframe.h"
#include "api/exportsupport.h"
#include "device/lenstable.h"
#include "net/gmngr.h"
#include "pipeline/imagemeasure.h"

#include <zecam.h>

#include <cstdlib>
#include <utility>

using namespace zecam;

namespace {

// Default automatic-exposure limits that DllGetDefAE reports.
constexpr int kDefAeMaxTime = 350000;         // microseconds
constexpr unsigned short kDefAeMaxGain = 500; // percent

// The autofocus step count that DllAfStep reports.
constexpr int kAfStep = 5;

HRESULT ApiGigeEnableV2(OrbcamHotplugProc callback, void* ctx, const char* options) {
    ZLOG_D("%s: %p, %p, %s", "Api_GigeEnableV2", LogPtr(callback), LogPtr(ctx), LogText(options));
    GMngr::Hotplug hotplug;
    if (callback) hotplug = [callback, ctx] { callback(ctx); };
    return gige_init(options, std::move(hotplug));
}

} // namespace

ZECAM_API HRESULT Zecam_GigeEnable(OrbcamHotplugProc callback, void* ctx) {
    return ExportCall("Api_GigeEnable", [&] {
        EnsureInit();
        return ApiGigeEnableV2(callback, ctx, nullptr);
    });
}

ZECAM_API HRESULT Zecam_GigeEnableV2(OrbcamHotplugProc callback, void* ctx, const char* options) {
    return ExportCall("Api_GigeEnableV2", [&] {
        EnsureInit();
        return ApiGigeEnableV2(callback, ctx, options);
    });
}

ZECAM_API HRESULT DllGigeEnable(OrbcamHotplugProc callback, void* ctx) {
    return ExportCall("DllGigeEnable", [&] {
        EnsureInit();
        return ApiGigeEnableV2(callback, ctx, nullptr);
    });
}

// No PCI or frame-grabber transport exists on this platform: the switches only log their arguments.

ZECAM_API HRESULT Zecam_PciEnable(OrbcamHotplugProc callback, void* ctx) {
    return ExportCall("Api_PciEnable", [&] {
        EnsureInit();
        ZLOG_D("%s: %p, %p", "Api_PciEnable", LogPtr(callback), LogPtr(ctx));
        return ZECAM_E_NOTIMPL;
    });
}

ZECAM_API HRESULT Zecam_CtiEnable(OrbcamHotplugProc callback, void* ctx, void* p) {
    return ExportCall("Api_CtiEnable", [&] {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %p", "Api_CtiEnable", LogPtr(callback), LogPtr(ctx), LogPtr(p));
        return ZECAM_E_NOTIMPL;
    });
}

ZECAM_API HRESULT DllInitPci(void* a, void* b) {
    return ExportCall("Api_PciEnable", [&] {
        EnsureInit();
        ZLOG_D("%s: %p, %p", "Api_PciEnable", a, b);
        return ZECAM_E_NOTIMPL;
    });
}

ZECAM_API HRESULT DllInitCti(void* a, void* b, void* c) {
    return ExportCall("Api_CtiEnable", [&] {
        EnsureInit();
        // Logged in the order of Zecam_CtiEnable's arguments (callback, context, then the first one).
        ZLOG_D("%s: %p, %p, %p", "Api_CtiEnable", b, c, a);
        return ZECAM_E_NOTIMPL;
    });
}

ZECAM_API HRESULT DllGetDefAE(int* maxTime, unsigned short* maxGain) {
    return ExportCall("DllGetDefAE", [&] {
        EnsureInit();
        if (maxTime) *maxTime = kDefAeMaxTime;
        if (maxGain) *maxGain = kDefAeMaxGain;
        return ZECAM_S_OK;
    });
}

ZECAM_API int DllAfStep(void) {
    // No initialisation.
    return kAfStep;
}

ZECAM_API const char* DllLensName(unsigned short lensId) {
    return ExportCallValue<const char*>("DllLensName", nullptr, [&]() -> const char* {
        EnsureInit();
        const LensTableRow* row = FindLens(lensId);
        return row ? row->name : nullptr;
    });
}

ZECAM_API void ExtFreeDefect(DefectList* list) {
    ExportCallVoid("ExtFreeDefect", [&] {
        EnsureInit();
        if (!list) return;
        // Slot 0 holds the table count T, slots 1..T the tables; every block came from malloc.
        const uint32_t tables = list[0].count;
        for (uint32_t i = 1; i <= tables; ++i) std::free(list[i].table);
        std::free(list);
    });
}

ZECAM_API HRESULT DllWriteFlashBlock(HZecam h, int skipVerify, unsigned zone, const void* data,
                                     unsigned length, unsigned offset, unsigned blockSize) {
    // No initialisation and no log line.
    return ExportCall("DllWriteFlashBlock", [&]() -> HRESULT {
        if (!h) return ZECAM_E_INVALIDARG;
        const int skip = skipVerify != 0 ? 1 : 0;
        return WriteFlashBlock(h, skip, zone, data, length, offset, blockSize);
    });
}

ZECAM_API int DllAwbOnce(void* image, int width, int height, int left, int top, int right, int bottom,
                         int bits) {
    return ExportCallValue("DllAwbOnce", static_cast<int>(ZECAM_E_FAIL), [&] {
        EnsureInit();
        return AwbOnceCalc(image, width, height, left, top, right, bottom, bits);
    });
}
