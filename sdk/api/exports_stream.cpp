// Device exports: streaming, snap and trigger, pull and push delivery.
#include "api/exportframe.h"
#include "api/exportsupport.h"
#include "device/baseimpl.h"

#include <zecam.h>

using namespace zecam;

// ---- Streaming and frame delivery ----

ZECAM_API void Zecam_Close(HZecam h) {
    ExportCallVoid("Api_Close", [&] {
        EnsureInit();
        ZLOG_D("%s: %p", "Api_Close", LogPtr(h));
        if (!h) return;
        BaseImpl::FromHandle(h)->close();
    });
}

ZECAM_API HRESULT Zecam_StartPullModeWithCallback(HZecam h, OrbcamEventCallback cb, void* ctx) {
    return ExportCall("Api_StartPullModeWithCallback", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %p", "Api_StartPullModeWithCallback", LogPtr(h), LogPtr(cb), LogPtr(ctx));
        if (!h) return ZECAM_E_INVALIDARG;
        if (!cb) cb = EmptyEventCallback;
        // unfinished (SDK-11): start (slot 165): data callbacks none, data context none, event callback cb,
        // extended event callback none, event context ctx
        return Unwired(h, cb, ctx);
    });
}

ZECAM_API HRESULT Zecam_StartPushMode(HZecam h, OrbcamDataCallback cb, void* ctx) {
    return ExportCall("Api_StartPushMode", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %p", "Api_StartPushMode", LogPtr(h), LogPtr(cb), LogPtr(ctx));
        if (!h) return ZECAM_E_INVALIDARG;
        if (!cb) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): start (slot 165): first-form data callback cb, data context ctx, everything
        // else none
        return Unwired(h, cb, ctx);
    });
}

ZECAM_API HRESULT Zecam_StartPushModeV2(HZecam h, OrbcamDataCallbackV2 cb, void* ctx) {
    return ExportCall("Api_StartPushModeV2", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %p", "Api_StartPushModeV2", LogPtr(h), LogPtr(cb), LogPtr(ctx));
        if (!h) return ZECAM_E_INVALIDARG;
        if (!cb) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): start (slot 165): second-form data callback cb, data context ctx, everything
        // else none
        return Unwired(h, cb, ctx);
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
        // unfinished (SDK-11): start (slot 165): second-form data callback cb, data context dataCtx, event
        // callback evCb, event context evCtx
        return Unwired(h, cb, dataCtx, evCb, evCtx);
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
        // unfinished (SDK-11): start (slot 165): fourth-form data callback cb, data context dataCtx, event
        // callback evCb, event context evCtx
        return Unwired(h, cb, dataCtx, evCb, evCtx);
    });
}

ZECAM_API HRESULT Zecam_Stop(HZecam h) {
    return ExportCall("Api_Stop", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p", "Api_Stop", LogPtr(h));
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): stop (slot 166)
        // (its status is then ignored and 0 returned)
        return Unwired(h);
    });
}

ZECAM_API HRESULT Zecam_Pause(HZecam h, int pause) {
    return ExportCall("Api_Pause", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d", "Api_Pause", LogPtr(h), pause);
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): pause (slot 169) with pause != 0
        return Unwired(h, pause);
    });
}

ZECAM_API HRESULT Zecam_Snap(HZecam h, unsigned resolutionIndex) {
    return ExportCall("Api_Snap", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %u", "Api_Snap", LogPtr(h), resolutionIndex);
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): snap (slot 168): index, count 1, raw flag 0, output choice 0xFF, pointer none
        return Unwired(h, resolutionIndex);
    });
}

ZECAM_API HRESULT Zecam_SnapN(HZecam h, unsigned resolutionIndex, unsigned number) {
    return ExportCall("Api_SnapN", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %u, %u", "Api_SnapN", LogPtr(h), resolutionIndex, number);
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): snap (slot 168): index, number, raw flag 0, output choice 0xFF, pointer none
        return Unwired(h, resolutionIndex, number);
    });
}

ZECAM_API HRESULT Zecam_SnapR(HZecam h, unsigned resolutionIndex, unsigned number) {
    return ExportCall("Api_SnapR", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %u, %u", "Api_SnapR", LogPtr(h), resolutionIndex, number);
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): snap (slot 168): index, number, raw flag 1, output choice 0xFF, pointer none
        return Unwired(h, resolutionIndex, number);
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
        // unfinished (SDK-11): snap (slot 168): index, number, raw flag 0, output choice rgb (low byte), p
        return Unwired(h, resolutionIndex, number, rgb, p);
    });
}

ZECAM_API HRESULT Zecam_Trigger(HZecam h, unsigned short number) {
    return ExportCall("Api_Trigger", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %hu", "Api_Trigger", LogPtr(h), number);
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): trigger (slot 138) with number
        return Unwired(h, number);
    });
}

ZECAM_API HRESULT Zecam_TriggerSync(HZecam h, unsigned waitMs, void* buffer, int bits, int rowPitch,
                                    OrbcamFrameInfoV3* info) {
    return ExportCall("Api_TriggerSync", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %u, %p, %d, %d, %p", "Api_TriggerSync", LogPtr(h), waitMs, LogPtr(buffer), bits,
               rowPitch, LogPtr(info));
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): trigger_sync (slot 193): waitMs, buffer, bits, rowPitch, own record or none
        return Unwired(h, waitMs, buffer, bits, rowPitch, info);
    });
}

ZECAM_API HRESULT Zecam_TriggerSyncV4(HZecam h, unsigned waitMs, void* buffer, int bits, int rowPitch,
                                      OrbcamFrameInfoV4* info) {
    return ExportCall("Api_TriggerSyncV4", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %u, %p, %d, %d, %p", "Api_TriggerSyncV4", LogPtr(h), waitMs, LogPtr(buffer), bits,
               rowPitch, LogPtr(info));
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): trigger_sync (slot 193), as above
        return Unwired(h, waitMs, buffer, bits, rowPitch, info);
    });
}

ZECAM_API HRESULT Zecam_PullImage(HZecam h, void* buffer, int bits, int* width, int* height) {
    return ExportCall("Api_PullImage", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %d, %p, %p", "Api_PullImage", LogPtr(h), LogPtr(buffer), bits, LogPtr(width),
               LogPtr(height));
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): pull_image (slot 191): wait 0, buffer, bits, row pitch 0, own record
        return Unwired(h, buffer, bits, width, height);
    });
}

ZECAM_API HRESULT Zecam_PullStillImage(HZecam h, void* buffer, int bits, int* width, int* height) {
    return ExportCall("Api_PullStillImage", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %d, %p, %p", "Api_PullStillImage", LogPtr(h), LogPtr(buffer), bits, LogPtr(width),
               LogPtr(height));
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): pull_stillimage (slot 192), as above
        return Unwired(h, buffer, bits, width, height);
    });
}

ZECAM_API HRESULT Zecam_PullImageWithRowPitch(HZecam h, void* buffer, int bits, int rowPitch, int* width,
                                              int* height) {
    return ExportCall("Api_PullImageWithRowPitch", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %d, %d, %p, %p", "Api_PullImageWithRowPitch", LogPtr(h), LogPtr(buffer), bits,
               rowPitch, LogPtr(width), LogPtr(height));
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): pull_image (slot 191): wait 0, buffer, bits, rowPitch, own record
        return Unwired(h, buffer, bits, rowPitch, width, height);
    });
}

ZECAM_API HRESULT Zecam_PullStillImageWithRowPitch(HZecam h, void* buffer, int bits, int rowPitch, int* width,
                                                   int* height) {
    return ExportCall("Api_PullStillImageWithRowPitch", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %d, %d, %p, %p", "Api_PullStillImageWithRowPitch", LogPtr(h), LogPtr(buffer),
               bits, rowPitch, LogPtr(width), LogPtr(height));
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): pull_stillimage (slot 192), as above
        return Unwired(h, buffer, bits, rowPitch, width, height);
    });
}

ZECAM_API HRESULT Zecam_PullImageV2(HZecam h, void* buffer, int bits, OrbcamFrameInfoV2* info) {
    return ExportCall("Api_PullImageV2", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %d, %p", "Api_PullImageV2", LogPtr(h), LogPtr(buffer), bits, LogPtr(info));
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): pull_image (slot 191): wait 0, buffer, bits, row pitch 0, own record or none
        return Unwired(h, buffer, bits, info);
    });
}

ZECAM_API HRESULT Zecam_PullStillImageV2(HZecam h, void* buffer, int bits, OrbcamFrameInfoV2* info) {
    return ExportCall("Api_PullStillImageV2", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %d, %p", "Api_PullStillImageV2", LogPtr(h), LogPtr(buffer), bits, LogPtr(info));
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): pull_stillimage (slot 192), as above
        return Unwired(h, buffer, bits, info);
    });
}

ZECAM_API HRESULT Zecam_PullImageWithRowPitchV2(HZecam h, void* buffer, int bits, int rowPitch,
                                                OrbcamFrameInfoV2* info) {
    return ExportCall("Api_PullImageWithRowPitchV2", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %d, %d, %p", "Api_PullImageWithRowPitchV2", LogPtr(h), LogPtr(buffer), bits,
               rowPitch, LogPtr(info));
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): pull_image (slot 191): wait 0, buffer, bits, rowPitch, own record or none
        return Unwired(h, buffer, bits, rowPitch, info);
    });
}

ZECAM_API HRESULT Zecam_PullStillImageWithRowPitchV2(HZecam h, void* buffer, int bits, int rowPitch,
                                                     OrbcamFrameInfoV2* info) {
    return ExportCall("Api_PullStillImageWithRowPitchV2", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %d, %d, %p", "Api_PullStillImageWithRowPitchV2", LogPtr(h), LogPtr(buffer), bits,
               rowPitch, LogPtr(info));
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): pull_stillimage (slot 192), as above
        return Unwired(h, buffer, bits, rowPitch, info);
    });
}

ZECAM_API HRESULT Zecam_PullImageV3(HZecam h, void* buffer, int still, int bits, int rowPitch,
                                    OrbcamFrameInfoV3* info) {
    return ExportCall("Api_PullImageV3", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %d, %d, %d, %p", "Api_PullImageV3", LogPtr(h), LogPtr(buffer), still, bits,
               rowPitch, LogPtr(info));
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): still != 0: pull_stillimage (slot 192), else pull_image (slot 191): wait 0,
        // buffer, bits, rowPitch, own record or none
        return Unwired(h, buffer, still, bits, rowPitch, info);
    });
}

ZECAM_API HRESULT Zecam_WaitImageV3(HZecam h, unsigned waitMs, void* buffer, int still, int bits,
                                    int rowPitch, OrbcamFrameInfoV3* info) {
    return ExportCall("Api_WaitImageV3", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %u, %p, %d, %d, %d, %p", "Api_WaitImageV3", LogPtr(h), waitMs, LogPtr(buffer), still,
               bits, rowPitch, LogPtr(info));
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): still != 0: pull_stillimage (slot 192), else pull_image (slot 191): wait 0,
        // buffer, bits, rowPitch, own record or none with wait waitMs
        return Unwired(h, waitMs, buffer, still, bits, rowPitch, info);
    });
}

ZECAM_API HRESULT Zecam_PullImageV4(HZecam h, void* buffer, int still, int bits, int rowPitch,
                                    OrbcamFrameInfoV4* info) {
    return ExportCall("Api_PullImageV4", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %d, %d, %d, %p", "Api_PullImageV4", LogPtr(h), LogPtr(buffer), still, bits,
               rowPitch, LogPtr(info));
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): still != 0: pull_stillimage (slot 192), else pull_image (slot 191): wait 0,
        // buffer, bits, rowPitch, own record or none
        return Unwired(h, buffer, still, bits, rowPitch, info);
    });
}

ZECAM_API HRESULT Zecam_WaitImageV4(HZecam h, unsigned waitMs, void* buffer, int still, int bits,
                                    int rowPitch, OrbcamFrameInfoV4* info) {
    return ExportCall("Api_WaitImageV4", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %u, %p, %d, %d, %d, %p", "Api_WaitImageV4", LogPtr(h), waitMs, LogPtr(buffer), still,
               bits, rowPitch, LogPtr(info));
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): still != 0: pull_stillimage (slot 192), else pull_image (slot 191): wait 0,
        // buffer, bits, rowPitch, own record or none with wait waitMs
        return Unwired(h, waitMs, buffer, still, bits, rowPitch, info);
    });
}

ZECAM_API HRESULT Zecam_PullImagePtr(HZecam h, int still, OrbcamImagePtr* image) {
    return ExportCall("Api_PullImagePtr", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d, %p", "Api_PullImagePtr", LogPtr(h), still, LogPtr(image));
        if (!h) return ZECAM_E_INVALIDARG;
        if (!image) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): pull_ImagePtr (slot 200): wait 0, image, still
        return Unwired(h, still, image);
    });
}

ZECAM_API HRESULT Zecam_WaitImagePtr(HZecam h, unsigned waitMs, int still, OrbcamImagePtr* image) {
    return ExportCall("Api_WaitImagePtr", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %u, %d, %p", "Api_WaitImagePtr", LogPtr(h), waitMs, still, LogPtr(image));
        if (!h) return ZECAM_E_INVALIDARG;
        if (!image) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): pull_ImagePtr (slot 200): waitMs, image, still
        return Unwired(h, waitMs, still, image);
    });
}

ZECAM_API HRESULT Zecam_PushImagePtr(HZecam h, unsigned id) {
    return ExportCall("Api_PushImagePtr", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %u", "Api_PushImagePtr", LogPtr(h), id);
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): push_ImagePtr (slot 201) with id
        return Unwired(h, id);
    });
}

ZECAM_API HRESULT Zecam_Flush(HZecam h) {
    return ExportCall("Api_Flush", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p", "Api_Flush", LogPtr(h));
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): Flush (slot 115)
        return Unwired(h);
    });
}

ZECAM_API HRESULT Zecam_put_RealTime(HZecam h, int mode) {
    return ExportCall("Api_put_RealTime", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d", "Api_put_RealTime", LogPtr(h), mode);
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_RealTime (slot 113)
        return Unwired(h, mode);
    });
}

ZECAM_API HRESULT Zecam_get_RealTime(HZecam h, int* mode) {
    return ExportCall("Api_get_RealTime", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_RealTime (slot 114)
        return Unwired(h, mode);
    });
}

ZECAM_API HRESULT Zecam_put_Demosaic(HZecam h, OrbcamDemosaicCallback cb, void* ctx) {
    return ExportCall("Api_put_Demosaic", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %p", "Api_put_Demosaic", LogPtr(h), LogPtr(cb), LogPtr(ctx));
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_Demosaic (slot 174)
        // (its status is then ignored and 0 returned)
        return Unwired(h, cb, ctx);
    });
}

ZECAM_API HRESULT Zecam_put_Process(HZecam h, OrbcamProcessCallback cb, void* ctx) {
    return ExportCall("Api_put_Process", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %p", "Api_put_Process", LogPtr(h), LogPtr(cb), LogPtr(ctx));
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_Process (slot 199)
        // (its status is then ignored and 0 returned)
        return Unwired(h, cb, ctx);
    });
}
