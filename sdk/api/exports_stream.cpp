// Device exports: streaming, snap and trigger, pull and push delivery.
#include "api/exportframe.h"
#include "api/exportsupport.h"

#include <zecam.h>

using namespace zecam;

// ---- Streaming and frame delivery ----

ZECAM_API void Zecam_Close(HZecam h) {
    ExportCallVoid("Api_Close", [&] {
        EnsureInit();
        ZLOG_D("%s: %p", "Api_Close", LogPtr(h));
        if (!h) return;
        Device(h)->close();
    });
}

ZECAM_API HRESULT Zecam_StartPullModeWithCallback(HZecam h, OrbcamEventCallback cb, void* ctx) {
    return ExportCall("Api_StartPullModeWithCallback", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %p", "Api_StartPullModeWithCallback", LogPtr(h), LogPtr(cb), LogPtr(ctx));
        if (!h) return ZECAM_E_INVALIDARG;
        if (!cb) cb = EmptyEventCallback;
        return Device(h)->start(nullptr, nullptr, nullptr, nullptr, cb, nullptr, ctx);
    });
}

ZECAM_API HRESULT Zecam_StartPushMode(HZecam h, OrbcamDataCallback cb, void* ctx) {
    return ExportCall("Api_StartPushMode", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %p", "Api_StartPushMode", LogPtr(h), LogPtr(cb), LogPtr(ctx));
        if (!h) return ZECAM_E_INVALIDARG;
        if (!cb) return ZECAM_E_INVALIDARG;
        return Device(h)->start(cb, nullptr, nullptr, ctx, nullptr, nullptr, nullptr);
    });
}

ZECAM_API HRESULT Zecam_StartPushModeV2(HZecam h, OrbcamDataCallbackV2 cb, void* ctx) {
    return ExportCall("Api_StartPushModeV2", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %p", "Api_StartPushModeV2", LogPtr(h), LogPtr(cb), LogPtr(ctx));
        if (!h) return ZECAM_E_INVALIDARG;
        if (!cb) return ZECAM_E_INVALIDARG;
        return Device(h)->start(nullptr, cb, nullptr, ctx, nullptr, nullptr, nullptr);
    });
}

ZECAM_API HRESULT Zecam_StartPushModeV3(HZecam h, OrbcamDataCallbackV2 cb, void* dataCtx,
                                        OrbcamEventCallback evCb, void* evCtx) {
    return ExportCall("Api_StartPushModeV3", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %p, %p, %p", "Api_StartPushModeV3", LogPtr(h), LogPtr(cb), LogPtr(dataCtx),
               LogPtr(evCb), LogPtr(evCtx));
        if (!h) return ZECAM_E_INVALIDARG;
        if (!cb) return ZECAM_E_INVALIDARG;
        return Device(h)->start(nullptr, cb, nullptr, dataCtx, evCb, nullptr, evCtx);
    });
}

ZECAM_API HRESULT Zecam_StartPushModeV4(HZecam h, OrbcamDataCallbackV4 cb, void* dataCtx,
                                        OrbcamEventCallback evCb, void* evCtx) {
    return ExportCall("Api_StartPushModeV4", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %p, %p, %p", "Api_StartPushModeV4", LogPtr(h), LogPtr(cb), LogPtr(dataCtx),
               LogPtr(evCb), LogPtr(evCtx));
        if (!h) return ZECAM_E_INVALIDARG;
        if (!cb) return ZECAM_E_INVALIDARG;
        return Device(h)->start(nullptr, nullptr, cb, dataCtx, evCb, nullptr, evCtx);
    });
}

ZECAM_API HRESULT Zecam_Stop(HZecam h) {
    return ExportCall("Api_Stop", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p", "Api_Stop", LogPtr(h));
        if (!h) return ZECAM_E_INVALIDARG;
        // The stop operation has no status; the export reports success.
        Device(h)->stop(false);
        return ZECAM_S_OK;
    });
}

ZECAM_API HRESULT Zecam_Pause(HZecam h, int pause) {
    return ExportCall("Api_Pause", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d", "Api_Pause", LogPtr(h), pause);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->pause(pause != 0);
    });
}

ZECAM_API HRESULT Zecam_Snap(HZecam h, unsigned resolutionIndex) {
    return ExportCall("Api_Snap", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %u", "Api_Snap", LogPtr(h), resolutionIndex);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->snap(resolutionIndex, 1, 0, kSnapOutputCurrent, 0);
    });
}

ZECAM_API HRESULT Zecam_SnapN(HZecam h, unsigned resolutionIndex, unsigned number) {
    return ExportCall("Api_SnapN", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %u, %u", "Api_SnapN", LogPtr(h), resolutionIndex, number);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->snap(resolutionIndex, number, 0, kSnapOutputCurrent, 0);
    });
}

ZECAM_API HRESULT Zecam_SnapR(HZecam h, unsigned resolutionIndex, unsigned number) {
    return ExportCall("Api_SnapR", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %u, %u", "Api_SnapR", LogPtr(h), resolutionIndex, number);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->snap(resolutionIndex, number, 1, kSnapOutputCurrent, 0);
    });
}

ZECAM_API HRESULT Zecam_SnapV2(HZecam h, unsigned resolutionIndex, unsigned number, int rgb, void* p) {
    return ExportCall("Api_SnapV2", [&]() -> HRESULT {
        EnsureInit();
        // The output choice is refused before the handle is looked at, and logged instead of the entry line.
        if (static_cast<unsigned>(rgb) >= 6) {
            ZLOG_D("%s: invalidarg, rgb = %d", "Api_SnapV2", rgb);
            return ZECAM_E_INVALIDARG;
        }
        ZLOG_D("%s: %p, %u, %u, %d, %p", "Api_SnapV2", LogPtr(h), resolutionIndex, number, rgb, LogPtr(p));
        if (!h) return ZECAM_E_INVALIDARG;
        // The output choice is the low byte of rgb; the caller's pointer travels as the request's tag.
        return Device(h)->snap(resolutionIndex, number, 0, static_cast<uint8_t>(rgb),
                               reinterpret_cast<uintptr_t>(p));
    });
}

ZECAM_API HRESULT Zecam_Trigger(HZecam h, unsigned short number) {
    return ExportCall("Api_Trigger", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %hu", "Api_Trigger", LogPtr(h), number);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->trigger(number);
    });
}

ZECAM_API HRESULT Zecam_TriggerSync(HZecam h, unsigned waitMs, void* buffer, int bits, int rowPitch,
                                    OrbcamFrameInfoV3* info) {
    return ExportCall("Api_TriggerSync", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %u, %p, %d, %d, %p", "Api_TriggerSync", LogPtr(h), waitMs, LogPtr(buffer), bits,
               rowPitch, LogPtr(info));
        if (!h) return ZECAM_E_INVALIDARG;
        return PullWithInfo(info, [&](FrameInfo* record) {
            return Device(h)->trigger_sync(waitMs, buffer, bits, rowPitch, record);
        });
    });
}

ZECAM_API HRESULT Zecam_TriggerSyncV4(HZecam h, unsigned waitMs, void* buffer, int bits, int rowPitch,
                                      OrbcamFrameInfoV4* info) {
    return ExportCall("Api_TriggerSyncV4", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %u, %p, %d, %d, %p", "Api_TriggerSyncV4", LogPtr(h), waitMs, LogPtr(buffer), bits,
               rowPitch, LogPtr(info));
        if (!h) return ZECAM_E_INVALIDARG;
        return PullWithInfo(info, [&](FrameInfo* record) {
            return Device(h)->trigger_sync(waitMs, buffer, bits, rowPitch, record);
        });
    });
}

ZECAM_API HRESULT Zecam_PullImage(HZecam h, void* buffer, int bits, int* width, int* height) {
    return ExportCall("Api_PullImage", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %d, %p, %p", "Api_PullImage", LogPtr(h), LogPtr(buffer), bits, LogPtr(width),
               LogPtr(height));
        if (!h) return ZECAM_E_INVALIDARG;
        return PullWithSize(width, height, [&](FrameInfo* record) {
            return Device(h)->pull_image(0, buffer, bits, 0, record);
        });
    });
}

ZECAM_API HRESULT Zecam_PullStillImage(HZecam h, void* buffer, int bits, int* width, int* height) {
    return ExportCall("Api_PullStillImage", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %d, %p, %p", "Api_PullStillImage", LogPtr(h), LogPtr(buffer), bits, LogPtr(width),
               LogPtr(height));
        if (!h) return ZECAM_E_INVALIDARG;
        return PullWithSize(width, height, [&](FrameInfo* record) {
            return Device(h)->pull_stillimage(0, buffer, bits, 0, record);
        });
    });
}

ZECAM_API HRESULT Zecam_PullImageWithRowPitch(HZecam h, void* buffer, int bits, int rowPitch, int* width,
                                              int* height) {
    return ExportCall("Api_PullImageWithRowPitch", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %d, %d, %p, %p", "Api_PullImageWithRowPitch", LogPtr(h), LogPtr(buffer), bits,
               rowPitch, LogPtr(width), LogPtr(height));
        if (!h) return ZECAM_E_INVALIDARG;
        return PullWithSize(width, height, [&](FrameInfo* record) {
            return Device(h)->pull_image(0, buffer, bits, rowPitch, record);
        });
    });
}

ZECAM_API HRESULT Zecam_PullStillImageWithRowPitch(HZecam h, void* buffer, int bits, int rowPitch, int* width,
                                                   int* height) {
    return ExportCall("Api_PullStillImageWithRowPitch", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %d, %d, %p, %p", "Api_PullStillImageWithRowPitch", LogPtr(h), LogPtr(buffer),
               bits, rowPitch, LogPtr(width), LogPtr(height));
        if (!h) return ZECAM_E_INVALIDARG;
        return PullWithSize(width, height, [&](FrameInfo* record) {
            return Device(h)->pull_stillimage(0, buffer, bits, rowPitch, record);
        });
    });
}

ZECAM_API HRESULT Zecam_PullImageV2(HZecam h, void* buffer, int bits, OrbcamFrameInfoV2* info) {
    return ExportCall("Api_PullImageV2", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %d, %p", "Api_PullImageV2", LogPtr(h), LogPtr(buffer), bits, LogPtr(info));
        if (!h) return ZECAM_E_INVALIDARG;
        return PullWithInfo(
            info, [&](FrameInfo* record) { return Device(h)->pull_image(0, buffer, bits, 0, record); });
    });
}

ZECAM_API HRESULT Zecam_PullStillImageV2(HZecam h, void* buffer, int bits, OrbcamFrameInfoV2* info) {
    return ExportCall("Api_PullStillImageV2", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %d, %p", "Api_PullStillImageV2", LogPtr(h), LogPtr(buffer), bits, LogPtr(info));
        if (!h) return ZECAM_E_INVALIDARG;
        return PullWithInfo(
            info, [&](FrameInfo* record) { return Device(h)->pull_stillimage(0, buffer, bits, 0, record); });
    });
}

ZECAM_API HRESULT Zecam_PullImageWithRowPitchV2(HZecam h, void* buffer, int bits, int rowPitch,
                                                OrbcamFrameInfoV2* info) {
    return ExportCall("Api_PullImageWithRowPitchV2", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %d, %d, %p", "Api_PullImageWithRowPitchV2", LogPtr(h), LogPtr(buffer), bits,
               rowPitch, LogPtr(info));
        if (!h) return ZECAM_E_INVALIDARG;
        return PullWithInfo(info, [&](FrameInfo* record) {
            return Device(h)->pull_image(0, buffer, bits, rowPitch, record);
        });
    });
}

ZECAM_API HRESULT Zecam_PullStillImageWithRowPitchV2(HZecam h, void* buffer, int bits, int rowPitch,
                                                     OrbcamFrameInfoV2* info) {
    return ExportCall("Api_PullStillImageWithRowPitchV2", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %d, %d, %p", "Api_PullStillImageWithRowPitchV2", LogPtr(h), LogPtr(buffer), bits,
               rowPitch, LogPtr(info));
        if (!h) return ZECAM_E_INVALIDARG;
        return PullWithInfo(info, [&](FrameInfo* record) {
            return Device(h)->pull_stillimage(0, buffer, bits, rowPitch, record);
        });
    });
}

ZECAM_API HRESULT Zecam_PullImageV3(HZecam h, void* buffer, int still, int bits, int rowPitch,
                                    OrbcamFrameInfoV3* info) {
    return ExportCall("Api_PullImageV3", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %d, %d, %d, %p", "Api_PullImageV3", LogPtr(h), LogPtr(buffer), still, bits,
               rowPitch, LogPtr(info));
        if (!h) return ZECAM_E_INVALIDARG;
        return PullWithInfo(info, [&](FrameInfo* record) {
            return PullFrame(Device(h), still, 0, buffer, bits, rowPitch, record);
        });
    });
}

ZECAM_API HRESULT Zecam_WaitImageV3(HZecam h, unsigned waitMs, void* buffer, int still, int bits,
                                    int rowPitch, OrbcamFrameInfoV3* info) {
    return ExportCall("Api_WaitImageV3", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %u, %p, %d, %d, %d, %p", "Api_WaitImageV3", LogPtr(h), waitMs, LogPtr(buffer), still,
               bits, rowPitch, LogPtr(info));
        if (!h) return ZECAM_E_INVALIDARG;
        return PullWithInfo(info, [&](FrameInfo* record) {
            return PullFrame(Device(h), still, waitMs, buffer, bits, rowPitch, record);
        });
    });
}

ZECAM_API HRESULT Zecam_PullImageV4(HZecam h, void* buffer, int still, int bits, int rowPitch,
                                    OrbcamFrameInfoV4* info) {
    return ExportCall("Api_PullImageV4", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %d, %d, %d, %p", "Api_PullImageV4", LogPtr(h), LogPtr(buffer), still, bits,
               rowPitch, LogPtr(info));
        if (!h) return ZECAM_E_INVALIDARG;
        return PullWithInfo(info, [&](FrameInfo* record) {
            return PullFrame(Device(h), still, 0, buffer, bits, rowPitch, record);
        });
    });
}

ZECAM_API HRESULT Zecam_WaitImageV4(HZecam h, unsigned waitMs, void* buffer, int still, int bits,
                                    int rowPitch, OrbcamFrameInfoV4* info) {
    return ExportCall("Api_WaitImageV4", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %u, %p, %d, %d, %d, %p", "Api_WaitImageV4", LogPtr(h), waitMs, LogPtr(buffer), still,
               bits, rowPitch, LogPtr(info));
        if (!h) return ZECAM_E_INVALIDARG;
        return PullWithInfo(info, [&](FrameInfo* record) {
            return PullFrame(Device(h), still, waitMs, buffer, bits, rowPitch, record);
        });
    });
}

ZECAM_API HRESULT Zecam_PullImagePtr(HZecam h, int still, OrbcamImagePtr* image) {
    return ExportCall("Api_PullImagePtr", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d, %p", "Api_PullImagePtr", LogPtr(h), still, LogPtr(image));
        if (!h) return ZECAM_E_INVALIDARG;
        if (!image) return ZECAM_E_INVALIDARG;
        return Device(h)->pull_ImagePtr(0, image, still);
    });
}

ZECAM_API HRESULT Zecam_WaitImagePtr(HZecam h, unsigned waitMs, int still, OrbcamImagePtr* image) {
    return ExportCall("Api_WaitImagePtr", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %u, %d, %p", "Api_WaitImagePtr", LogPtr(h), waitMs, still, LogPtr(image));
        if (!h) return ZECAM_E_INVALIDARG;
        if (!image) return ZECAM_E_INVALIDARG;
        return Device(h)->pull_ImagePtr(waitMs, image, still);
    });
}

ZECAM_API HRESULT Zecam_PushImagePtr(HZecam h, unsigned id) {
    return ExportCall("Api_PushImagePtr", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %u", "Api_PushImagePtr", LogPtr(h), id);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->push_ImagePtr(id);
    });
}

ZECAM_API HRESULT Zecam_Flush(HZecam h) {
    return ExportCall("Api_Flush", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p", "Api_Flush", LogPtr(h));
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->Flush();
    });
}

ZECAM_API HRESULT Zecam_put_RealTime(HZecam h, int mode) {
    return ExportCall("Api_put_RealTime", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d", "Api_put_RealTime", LogPtr(h), mode);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_RealTime(mode);
    });
}

ZECAM_API HRESULT Zecam_get_RealTime(HZecam h, int* mode) {
    return ExportCall("Api_get_RealTime", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_RealTime(mode);
    });
}

ZECAM_API HRESULT Zecam_put_Demosaic(HZecam h, OrbcamDemosaicCallback cb, void* ctx) {
    return ExportCall("Api_put_Demosaic", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %p", "Api_put_Demosaic", LogPtr(h), LogPtr(cb), LogPtr(ctx));
        if (!h) return ZECAM_E_INVALIDARG;
        // The operation has no status; the export reports success.
        Device(h)->put_Demosaic(cb, ctx);
        return ZECAM_S_OK;
    });
}

ZECAM_API HRESULT Zecam_put_Process(HZecam h, OrbcamProcessCallback cb, void* ctx) {
    return ExportCall("Api_put_Process", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %p", "Api_put_Process", LogPtr(h), LogPtr(cb), LogPtr(ctx));
        if (!h) return ZECAM_E_INVALIDARG;
        // The operation has no status; the export reports success.
        Device(h)->put_Process(cb, ctx);
        return ZECAM_S_OK;
    });
}
