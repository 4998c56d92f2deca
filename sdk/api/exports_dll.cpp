// Library-level device exports: the Dll and Ext forms of pull, start, vendor request, EEPROM, flash
// and defect-table access. Some log under their own full name instead of an "Api_" tag.
#include "api/exportframe.h"
#include "api/exportsupport.h"

#include <zecam.h>

using namespace zecam;

ZECAM_API HRESULT DllVenReq(HZecam h, unsigned char scramble, unsigned char request, unsigned char direction,
                            unsigned short index, unsigned short value, void* data, unsigned length,
                            unsigned* transferred) {
    return DeviceExport("DllVenReq", h, [&](ICam* device) {
        return device->VendorRequest(scramble, request, direction, index, value, data, length, transferred);
    });
}

ZECAM_API HRESULT DllStartPullModeWithCallback(HZecam h, OrbcamEventCallback cb, void* ctx) {
    // The same operation under its older name.
    return Zecam_StartPullModeWithCallback(h, cb, ctx);
}

ZECAM_API HRESULT DllStartPullModeWithCallbackExt(HZecam h, OrbcamEventCallbackExt cb, void* ctx) {
    return DeviceExport(
        "DllStartPullModeWithCallbackExt", h,
        [&] {
            ZLOG_D("%s: %p, %p, %p", "DllStartPullModeWithCallbackExt", LogPtr(h), LogPtr(cb), LogPtr(ctx));
        },
        [&](ICam* device) -> HRESULT {
            if (!cb) return ZECAM_E_INVALIDARG;
            return device->start(nullptr, nullptr, nullptr, nullptr, nullptr, cb, ctx);
        });
}

ZECAM_API HRESULT DllPullImageWithRowPitchV2(HZecam h, void* buffer, int bits, int rowPitch,
                                             OrbcamFrameInfoV2* info) {
    // The same operation under its older name.
    return Zecam_PullImageWithRowPitchV2(h, buffer, bits, rowPitch, info);
}

ZECAM_API HRESULT DllPullImageV3(HZecam h, void* buffer, int still, int bits, int rowPitch,
                                 OrbcamFrameInfoV3* info) {
    // The same operation under its older name.
    return Zecam_PullImageV3(h, buffer, still, bits, rowPitch, info);
}

ZECAM_API HRESULT DllPullImageV4(HZecam h, void* buffer, int still, int bits, int rowPitch,
                                 OrbcamFrameInfoV4* info) {
    // The same operation under its older name.
    return Zecam_PullImageV4(h, buffer, still, bits, rowPitch, info);
}

ZECAM_API HRESULT DllPullImageExt(HZecam h, void* buffer, int still, int bits, int rowPitch, void* record) {
    return DeviceExport(
        "DllPullImageExt", h,
        [&] {
            ZLOG_D("%s: %p, %p, %d, %d, %d, %p", "DllPullImageExt", LogPtr(h), LogPtr(buffer), still, bits,
                   rowPitch, LogPtr(record));
        },
        [&](ICam* device) -> HRESULT {
            if (!buffer && !record) return ZECAM_E_INVALIDARG;
            // The caller's own 112-byte frame record is filled directly.
            return PullFrame(device, still, 0, buffer, bits, rowPitch, static_cast<FrameInfo*>(record));
        });
}

ZECAM_API HRESULT DllPullImagePtr(HZecam h, int still, OrbcamImagePtr* image) {
    // The same operation under its older name.
    return Zecam_PullImagePtr(h, still, image);
}

ZECAM_API HRESULT DllRwcFlash(HZecam h, unsigned code, unsigned address, unsigned length, void* data) {
    return DeviceExport(
        "DllRwcFlash", h,
        [&] {
            ZLOG_D("%s: %p, 0x%08x, 0x%08x, %u, %p", "DllRwcFlash", LogPtr(h), code, address, length,
                   LogPtr(data));
        },
        [&](ICam* device) { return device->rwc_Flash(code, address, length, data); });
}

ZECAM_API HRESULT DllRdEEPROM(HZecam h, unsigned address, void* buffer, unsigned length) {
    return DeviceExport("DllRdEEPROM", h,
                        [&](ICam* device) { return device->RdEEPROM(address, buffer, length); });
}

ZECAM_API HRESULT DllWrEEPROM(HZecam h, unsigned address, const void* buffer, unsigned length) {
    return DeviceExport("DllWrEEPROM", h,
                        [&](ICam* device) { return device->WrEEPROM(address, buffer, length); });
}

ZECAM_API HRESULT DllSetHwEvent(HZecam h, unsigned event, unsigned enable) {
    return DeviceExport("DllSetHwEvent", h, [&](ICam* device) -> HRESULT {
        const unsigned short event16 = static_cast<unsigned short>(event);
        return device->SetHwEvent(event16, enable);
    });
}

ZECAM_API HRESULT DllResetDefect(HZecam h) {
    return DeviceExport("DllResetDefect", h, [&](ICam* device) { return device->reset_Defect(); });
}

ZECAM_API HRESULT DllIspEnable(HZecam h, unsigned value) {
    return DeviceExport("DllIspEnable", h, [&](ICam* device) {
        return device->put_Option(ZECAM_OPTION_ISP, static_cast<int>(value));
    });
}

ZECAM_API HRESULT ExtReadDefect(HZecam h, DefectList** out) {
    return DeviceExport("ExtReadDefect", h, [&](ICam* device) -> HRESULT {
        if (!out) return ZECAM_E_INVALIDARG;
        return device->ReadDefect(out);
    });
}

ZECAM_API HRESULT ExtWriteDefect(HZecam h, DefectList* list, unsigned maximum) {
    return DeviceExport(
        "ExtWriteDefect", h,
        [&] { ZLOG_D("%s: %p, %p, %u", "ExtWriteDefect", LogPtr(h), LogPtr(list), maximum); },
        [&](ICam* device) { return device->WrDefect(list, maximum); });
}
