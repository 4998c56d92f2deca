// Device exports: streaming, snap and trigger, pull and push delivery.
#include "api/exportframe.h"
#include "api/exportsupport.h"

#include <zecam.h>

using namespace zecam;

// ---- Streaming and frame delivery ----

ZECAM_API void Zecam_Close(HZecam h) {
    // Closing has no status to return. A null handle is logged and then ignored, so closing a
    // handle that was never opened does nothing.
    ExportCallVoid("Api_Close", [&] {
        EnsureInit();
        ZLOG_D("%s: %p", "Api_Close", LogPtr(h));
        if (!h) return;
        Device(h)->close();
    });
}

ZECAM_API HRESULT Zecam_StartPullModeWithCallback(HZecam h, OrbcamEventCallback cb, void* ctx) {
    return DeviceExport(
        "Api_StartPullModeWithCallback", h,
        [&] {
            ZLOG_D("%s: %p, %p, %p", "Api_StartPullModeWithCallback", LogPtr(h), LogPtr(cb), LogPtr(ctx));
        },
        [&](ICam* device) -> HRESULT {
            // Pull mode accepts a missing callback: the empty one takes its place, so the device
            // is started with a non-null event callback in either case. The caller's context is
            // still passed along.
            if (!cb) cb = EmptyEventCallback;
            // The first three arguments of start are the data callback slots, the fourth is their
            // context, the fifth the event callback and the last its context. Pull mode leaves all
            // three data slots null, which is what sets it apart from the push starts below.
            return device->start(nullptr, nullptr, nullptr, nullptr, cb, nullptr, ctx);
        });
}

ZECAM_API HRESULT Zecam_StartPushMode(HZecam h, OrbcamDataCallback cb, void* ctx) {
    return DeviceExport(
        "Api_StartPushMode", h,
        [&] { ZLOG_D("%s: %p, %p, %p", "Api_StartPushMode", LogPtr(h), LogPtr(cb), LogPtr(ctx)); },
        [&](ICam* device) -> HRESULT {
            // Push mode has no other way to deliver frames, so a missing data callback is refused
            // here instead of being replaced as in pull mode.
            if (!cb) return ZECAM_E_INVALIDARG;
            // This callback type uses the first data slot. No event callback is given, so the
            // event context is null too.
            return device->start(cb, nullptr, nullptr, ctx, nullptr, nullptr, nullptr);
        });
}

ZECAM_API HRESULT Zecam_StartPushModeV2(HZecam h, OrbcamDataCallbackV2 cb, void* ctx) {
    return DeviceExport(
        "Api_StartPushModeV2", h,
        [&] { ZLOG_D("%s: %p, %p, %p", "Api_StartPushModeV2", LogPtr(h), LogPtr(cb), LogPtr(ctx)); },
        [&](ICam* device) -> HRESULT {
            if (!cb) return ZECAM_E_INVALIDARG;
            // The V2 callback type goes into the second data slot; otherwise the call matches
            // Zecam_StartPushMode, again without events.
            return device->start(nullptr, cb, nullptr, ctx, nullptr, nullptr, nullptr);
        });
}

ZECAM_API HRESULT Zecam_StartPushModeV3(HZecam h, OrbcamDataCallbackV2 cb, void* dataCtx,
                                        OrbcamEventCallback evCb, void* evCtx) {
    // Uses the same data slot as V2 and adds an event callback with a context of its own, so data
    // and events can carry different caller pointers.
    return DeviceExport(
        "Api_StartPushModeV3", h,
        [&] {
            ZLOG_D("%s: %p, %p, %p, %p, %p", "Api_StartPushModeV3", LogPtr(h), LogPtr(cb), LogPtr(dataCtx),
                   LogPtr(evCb), LogPtr(evCtx));
        },
        [&](ICam* device) -> HRESULT {
            // Only the data callback is required. A null evCb is passed to start as it is, without
            // the empty callback that pull mode puts in.
            if (!cb) return ZECAM_E_INVALIDARG;
            return device->start(nullptr, cb, nullptr, dataCtx, evCb, nullptr, evCtx);
        });
}

ZECAM_API HRESULT Zecam_StartPushModeV4(HZecam h, OrbcamDataCallbackV4 cb, void* dataCtx,
                                        OrbcamEventCallback evCb, void* evCtx) {
    return DeviceExport(
        "Api_StartPushModeV4", h,
        [&] {
            ZLOG_D("%s: %p, %p, %p, %p, %p", "Api_StartPushModeV4", LogPtr(h), LogPtr(cb), LogPtr(dataCtx),
                   LogPtr(evCb), LogPtr(evCtx));
        },
        [&](ICam* device) -> HRESULT {
            if (!cb) return ZECAM_E_INVALIDARG;
            // The V4 callback type has the third data slot; the event arguments are the same as in
            // V3. Exactly one data slot is filled by each push start, and a new callback type
            // would need the same care.
            return device->start(nullptr, nullptr, cb, dataCtx, evCb, nullptr, evCtx);
        });
}

ZECAM_API HRESULT Zecam_Stop(HZecam h) {
    return DeviceExport(
        "Api_Stop", h, [&] { ZLOG_D("%s: %p", "Api_Stop", LogPtr(h)); },
        [&](ICam* device) -> HRESULT {
            // The stop operation has no status; the export reports success.
            device->stop(false);
            return ZECAM_S_OK;
        });
}

// Any nonzero value pauses and 0 resumes: 1 and -1 both reach the device as true.
ZECAM_API HRESULT Zecam_Pause(HZecam h, int pause) {
    return DeviceExport(
        "Api_Pause", h, [&] { ZLOG_D("%s: %p, %d", "Api_Pause", LogPtr(h), pause); },
        [&](ICam* device) { return device->pause(pause != 0); });
}

// The same request as Zecam_SnapN with number 1: automatic output choice and a tag of 0.
ZECAM_API HRESULT Zecam_Snap(HZecam h, unsigned resolutionIndex) {
    return DeviceExport(
        "Api_Snap", h, [&] { ZLOG_D("%s: %p, %u", "Api_Snap", LogPtr(h), resolutionIndex); },
        [&](ICam* device) { return device->snap(resolutionIndex, 1, 0, kSnapAutoOutput, 0); });
}

ZECAM_API HRESULT Zecam_SnapN(HZecam h, unsigned resolutionIndex, unsigned number) {
    // The number is forwarded without a range check here, so 0 reaches the device as well.
    return DeviceExport(
        "Api_SnapN", h, [&] { ZLOG_D("%s: %p, %u, %u", "Api_SnapN", LogPtr(h), resolutionIndex, number); },
        [&](ICam* device) { return device->snap(resolutionIndex, number, 0, kSnapAutoOutput, 0); });
}

ZECAM_API HRESULT Zecam_SnapR(HZecam h, unsigned resolutionIndex, unsigned number) {
    return DeviceExport(
        "Api_SnapR", h, [&] { ZLOG_D("%s: %p, %u, %u", "Api_SnapR", LogPtr(h), resolutionIndex, number); },
        [&](ICam* device) { return device->snap(resolutionIndex, number, 1, kSnapAutoOutput, 0); });
}

ZECAM_API HRESULT Zecam_SnapV2(HZecam h, unsigned resolutionIndex, unsigned number, int rgb, void* p) {
    // Written with ExportCall instead of DeviceExport because the output choice has to be checked
    // ahead of the handle. The body therefore does its own initialization, logging and null check.
    return ExportCall("Api_SnapV2", [&]() -> HRESULT {
        EnsureInit();
        // The output choice is refused before the handle is looked at, and logged instead of the entry line.
        if (static_cast<unsigned>(rgb) >= 6) {
            // The cast to unsigned lets one comparison refuse both ends: -1 becomes 4294967295 and
            // fails like 6 does, which leaves 0 to 5. The log prints the signed value the caller
            // gave.
            ZLOG_D("%s: invalidarg, rgb = %d", "Api_SnapV2", rgb);
            return ZECAM_E_INVALIDARG;
        }
        ZLOG_D("%s: %p, %u, %u, %d, %p", "Api_SnapV2", LogPtr(h), resolutionIndex, number, rgb, LogPtr(p));
        // From here rgb is known to be 0 to 5, so narrowing it to a byte below loses nothing.
        if (!h) return ZECAM_E_INVALIDARG;
        // The output choice is the low byte of rgb; the caller's pointer travels as the request's tag.
        return Device(h)->snap(resolutionIndex, number, 0, static_cast<uint8_t>(rgb),
                               reinterpret_cast<uintptr_t>(p));
    });
}

ZECAM_API HRESULT Zecam_Trigger(HZecam h, unsigned short number) {
    return DeviceExport(
        "Api_Trigger", h, [&] { ZLOG_D("%s: %p, %hu", "Api_Trigger", LogPtr(h), number); },
        [&](ICam* device) { return device->trigger(number); });
}

ZECAM_API HRESULT Zecam_TriggerSync(HZecam h, unsigned waitMs, void* buffer, int bits, int rowPitch,
                                    OrbcamFrameInfoV3* info) {
    return DeviceExport(
        "Api_TriggerSync", h,
        [&] {
            ZLOG_D("%s: %p, %u, %p, %d, %d, %p", "Api_TriggerSync", LogPtr(h), waitMs, LogPtr(buffer), bits,
                   rowPitch, LogPtr(info));
        },
        [&](ICam* device) -> HRESULT {
            // The device call works on a FrameInfo record supplied by PullWithInfo, not on the
            // caller's public structure. This keeps the device interface independent of the info
            // version the caller uses.
            return PullWithInfo(info, [&](FrameInfo* record) {
                return device->trigger_sync(waitMs, buffer, bits, rowPitch, record);
            });
        });
}

ZECAM_API HRESULT Zecam_TriggerSyncV4(HZecam h, unsigned waitMs, void* buffer, int bits, int rowPitch,
                                      OrbcamFrameInfoV4* info) {
    return DeviceExport(
        "Api_TriggerSyncV4", h,
        [&] {
            ZLOG_D("%s: %p, %u, %p, %d, %d, %p", "Api_TriggerSyncV4", LogPtr(h), waitMs, LogPtr(buffer), bits,
                   rowPitch, LogPtr(info));
        },
        [&](ICam* device) -> HRESULT {
            // The same device call as in Zecam_TriggerSync; only the type of info differs, and
            // PullWithInfo deals with that difference.
            return PullWithInfo(info, [&](FrameInfo* record) {
                return device->trigger_sync(waitMs, buffer, bits, rowPitch, record);
            });
        });
}

ZECAM_API HRESULT Zecam_PullImage(HZecam h, void* buffer, int bits, int* width, int* height) {
    return DeviceExport(
        "Api_PullImage", h,
        [&] {
            ZLOG_D("%s: %p, %p, %d, %p, %p", "Api_PullImage", LogPtr(h), LogPtr(buffer), bits, LogPtr(width),
                   LogPtr(height));
        },
        [&](ICam* device) -> HRESULT {
            // For callers that want only the dimensions: PullWithSize takes the two pointers and
            // supplies the FrameInfo record that the device call needs.
            return PullWithSize(width, height, [&](FrameInfo* record) {
                // The fourth argument is the row pitch. This export has no such parameter and
                // passes 0, as does Zecam_PullImageV2.
                return device->pull_image(0, buffer, bits, 0, record);
            });
        });
}

ZECAM_API HRESULT Zecam_PullStillImage(HZecam h, void* buffer, int bits, int* width, int* height) {
    return DeviceExport(
        "Api_PullStillImage", h,
        [&] {
            ZLOG_D("%s: %p, %p, %d, %p, %p", "Api_PullStillImage", LogPtr(h), LogPtr(buffer), bits,
                   LogPtr(width), LogPtr(height));
        },
        [&](ICam* device) -> HRESULT {
            return PullWithSize(width, height, [&](FrameInfo* record) {
                // Still images have a device call of their own with the same argument order as
                // pull_image, so each still export mirrors its video counterpart.
                return device->pull_stillimage(0, buffer, bits, 0, record);
            });
        });
}

ZECAM_API HRESULT Zecam_PullImageWithRowPitch(HZecam h, void* buffer, int bits, int rowPitch, int* width,
                                              int* height) {
    return DeviceExport(
        "Api_PullImageWithRowPitch", h,
        [&] {
            ZLOG_D("%s: %p, %p, %d, %d, %p, %p", "Api_PullImageWithRowPitch", LogPtr(h), LogPtr(buffer), bits,
                   rowPitch, LogPtr(width), LogPtr(height));
        },
        [&](ICam* device) -> HRESULT {
            return PullWithSize(width, height, [&](FrameInfo* record) {
                // With rowPitch 0 this is exactly the call that Zecam_PullImage makes.
                return device->pull_image(0, buffer, bits, rowPitch, record);
            });
        });
}

ZECAM_API HRESULT Zecam_PullStillImageWithRowPitch(HZecam h, void* buffer, int bits, int rowPitch, int* width,
                                                   int* height) {
    return DeviceExport(
        "Api_PullStillImageWithRowPitch", h,
        [&] {
            ZLOG_D("%s: %p, %p, %d, %d, %p, %p", "Api_PullStillImageWithRowPitch", LogPtr(h), LogPtr(buffer),
                   bits, rowPitch, LogPtr(width), LogPtr(height));
        },
        [&](ICam* device) -> HRESULT {
            return PullWithSize(width, height, [&](FrameInfo* record) {
                // The still counterpart of the call above; rowPitch is forwarded unchanged, and 0
                // gives the same request as Zecam_PullStillImage.
                return device->pull_stillimage(0, buffer, bits, rowPitch, record);
            });
        });
}

ZECAM_API HRESULT Zecam_PullImageV2(HZecam h, void* buffer, int bits, OrbcamFrameInfoV2* info) {
    return DeviceExport(
        "Api_PullImageV2", h,
        [&] {
            ZLOG_D("%s: %p, %p, %d, %p", "Api_PullImageV2", LogPtr(h), LogPtr(buffer), bits, LogPtr(info));
        },
        [&](ICam* device) -> HRESULT {
            // Takes the frame details through the V2 structure instead of separate width and
            // height pointers; the pull itself is the one in Zecam_PullImage.
            return PullWithInfo(
                info, [&](FrameInfo* record) { return device->pull_image(0, buffer, bits, 0, record); });
        });
}

ZECAM_API HRESULT Zecam_PullStillImageV2(HZecam h, void* buffer, int bits, OrbcamFrameInfoV2* info) {
    return DeviceExport(
        "Api_PullStillImageV2", h,
        [&] {
            ZLOG_D("%s: %p, %p, %d, %p", "Api_PullStillImageV2", LogPtr(h), LogPtr(buffer), bits,
                   LogPtr(info));
        },
        [&](ICam* device) -> HRESULT {
            // Must stay on pull_stillimage: the arguments are identical to the video form, so a
            // mix-up would compile without complaint.
            return PullWithInfo(
                info, [&](FrameInfo* record) { return device->pull_stillimage(0, buffer, bits, 0, record); });
        });
}

ZECAM_API HRESULT Zecam_PullImageWithRowPitchV2(HZecam h, void* buffer, int bits, int rowPitch,
                                                OrbcamFrameInfoV2* info) {
    return DeviceExport(
        "Api_PullImageWithRowPitchV2", h,
        [&] {
            ZLOG_D("%s: %p, %p, %d, %d, %p", "Api_PullImageWithRowPitchV2", LogPtr(h), LogPtr(buffer), bits,
                   rowPitch, LogPtr(info));
        },
        [&](ICam* device) -> HRESULT {
            return PullWithInfo(info, [&](FrameInfo* record) {
                // Combines the caller's row pitch with the V2 info; the device call equals that of
                // Zecam_PullImageWithRowPitch.
                return device->pull_image(0, buffer, bits, rowPitch, record);
            });
        });
}

ZECAM_API HRESULT Zecam_PullStillImageWithRowPitchV2(HZecam h, void* buffer, int bits, int rowPitch,
                                                     OrbcamFrameInfoV2* info) {
    return DeviceExport(
        "Api_PullStillImageWithRowPitchV2", h,
        [&] {
            ZLOG_D("%s: %p, %p, %d, %d, %p", "Api_PullStillImageWithRowPitchV2", LogPtr(h), LogPtr(buffer),
                   bits, rowPitch, LogPtr(info));
        },
        [&](ICam* device) -> HRESULT {
            return PullWithInfo(info, [&](FrameInfo* record) {
                // The last of the pulls that choose between video and still by export name. From
                // V3 on, the caller chooses with the still argument.
                return device->pull_stillimage(0, buffer, bits, rowPitch, record);
            });
        });
}

ZECAM_API HRESULT Zecam_PullImageV3(HZecam h, void* buffer, int still, int bits, int rowPitch,
                                    OrbcamFrameInfoV3* info) {
    return DeviceExport(
        "Api_PullImageV3", h,
        [&] {
            ZLOG_D("%s: %p, %p, %d, %d, %d, %p", "Api_PullImageV3", LogPtr(h), LogPtr(buffer), still, bits,
                   rowPitch, LogPtr(info));
        },
        [&](ICam* device) -> HRESULT {
            return PullWithInfo(info, [&](FrameInfo* record) {
                // PullFrame receives the still argument, so one export covers both kinds of image.
                // The 0 after it is the wait time, as this form has no wait parameter.
                return PullFrame(device, still, 0, buffer, bits, rowPitch, record);
            });
        });
}

ZECAM_API HRESULT Zecam_WaitImageV3(HZecam h, unsigned waitMs, void* buffer, int still, int bits,
                                    int rowPitch, OrbcamFrameInfoV3* info) {
    return DeviceExport(
        "Api_WaitImageV3", h,
        [&] {
            ZLOG_D("%s: %p, %u, %p, %d, %d, %d, %p", "Api_WaitImageV3", LogPtr(h), waitMs, LogPtr(buffer),
                   still, bits, rowPitch, LogPtr(info));
        },
        [&](ICam* device) -> HRESULT {
            return PullWithInfo(info, [&](FrameInfo* record) {
                // The same call as in Zecam_PullImageV3 with the caller's wait time in place of 0,
                // so a waitMs of 0 makes the two exports equivalent.
                return PullFrame(device, still, waitMs, buffer, bits, rowPitch, record);
            });
        });
}

ZECAM_API HRESULT Zecam_PullImageV4(HZecam h, void* buffer, int still, int bits, int rowPitch,
                                    OrbcamFrameInfoV4* info) {
    return DeviceExport(
        "Api_PullImageV4", h,
        [&] {
            ZLOG_D("%s: %p, %p, %d, %d, %d, %p", "Api_PullImageV4", LogPtr(h), LogPtr(buffer), still, bits,
                   rowPitch, LogPtr(info));
        },
        [&](ICam* device) -> HRESULT {
            return PullWithInfo(info, [&](FrameInfo* record) {
                // Identical to the V3 pull apart from the info type. A change to the arguments
                // here usually belongs in the V3 and the Wait forms too.
                return PullFrame(device, still, 0, buffer, bits, rowPitch, record);
            });
        });
}

ZECAM_API HRESULT Zecam_WaitImageV4(HZecam h, unsigned waitMs, void* buffer, int still, int bits,
                                    int rowPitch, OrbcamFrameInfoV4* info) {
    return DeviceExport(
        "Api_WaitImageV4", h,
        [&] {
            ZLOG_D("%s: %p, %u, %p, %d, %d, %d, %p", "Api_WaitImageV4", LogPtr(h), waitMs, LogPtr(buffer),
                   still, bits, rowPitch, LogPtr(info));
        },
        [&](ICam* device) -> HRESULT {
            return PullWithInfo(info, [&](FrameInfo* record) {
                // Note the order: PullFrame takes still before the wait time, whereas the export
                // lists waitMs first. Both are integers, so swapping them would not be caught by
                // the compiler.
                return PullFrame(device, still, waitMs, buffer, bits, rowPitch, record);
            });
        });
}

ZECAM_API HRESULT Zecam_PullImagePtr(HZecam h, int still, OrbcamImagePtr* image) {
    return DeviceExport(
        "Api_PullImagePtr", h,
        [&] { ZLOG_D("%s: %p, %d, %p", "Api_PullImagePtr", LogPtr(h), still, LogPtr(image)); },
        [&](ICam* device) -> HRESULT {
            // The image structure is the only output of this call, so a null pointer is refused
            // before the device is asked for a frame.
            if (!image) return ZECAM_E_INVALIDARG;
            // The device call takes the wait time first and the still choice last; the wait is 0
            // here.
            return device->pull_ImagePtr(0, image, still);
        });
}

ZECAM_API HRESULT Zecam_WaitImagePtr(HZecam h, unsigned waitMs, int still, OrbcamImagePtr* image) {
    return DeviceExport(
        "Api_WaitImagePtr", h,
        [&] { ZLOG_D("%s: %p, %u, %d, %p", "Api_WaitImagePtr", LogPtr(h), waitMs, still, LogPtr(image)); },
        [&](ICam* device) -> HRESULT {
            if (!image) return ZECAM_E_INVALIDARG;
            // The waiting form of Zecam_PullImagePtr: the same null check and the same device
            // call, with the caller's waitMs as the first argument.
            return device->pull_ImagePtr(waitMs, image, still);
        });
}

// Takes a plain id number, not the OrbcamImagePtr structure that the two exports above work with.
ZECAM_API HRESULT Zecam_PushImagePtr(HZecam h, unsigned id) {
    return DeviceExport(
        "Api_PushImagePtr", h, [&] { ZLOG_D("%s: %p, %u", "Api_PushImagePtr", LogPtr(h), id); },
        [&](ICam* device) { return device->push_ImagePtr(id); });
}

ZECAM_API HRESULT Zecam_Flush(HZecam h) {
    // Unlike stop, Flush has a status of its own, and the export hands it back.
    return DeviceExport(
        "Api_Flush", h, [&] { ZLOG_D("%s: %p", "Api_Flush", LogPtr(h)); },
        [&](ICam* device) { return device->Flush(); });
}

// The mode is passed on as the full integer, not reduced to true or false as Zecam_Pause does, so
// distinct nonzero values stay distinct.
ZECAM_API HRESULT Zecam_put_RealTime(HZecam h, int mode) {
    return DeviceExport(
        "Api_put_RealTime", h, [&] { ZLOG_D("%s: %p, %d", "Api_put_RealTime", LogPtr(h), mode); },
        [&](ICam* device) { return device->put_RealTime(mode); });
}

ZECAM_API HRESULT Zecam_get_RealTime(HZecam h, int* mode) {
    // Uses the form of DeviceExport without a log callback. The mode pointer goes to the device
    // without a check at this level.
    return DeviceExport("Api_get_RealTime", h, [&](ICam* device) { return device->get_RealTime(mode); });
}

// A null callback is not refused here, unlike in the push starts; callback and context go to the
// device as given.
ZECAM_API HRESULT Zecam_put_Demosaic(HZecam h, OrbcamDemosaicCallback cb, void* ctx) {
    return DeviceExport(
        "Api_put_Demosaic", h,
        [&] { ZLOG_D("%s: %p, %p, %p", "Api_put_Demosaic", LogPtr(h), LogPtr(cb), LogPtr(ctx)); },
        [&](ICam* device) -> HRESULT {
            // The operation has no status; the export reports success.
            device->put_Demosaic(cb, ctx);
            return ZECAM_S_OK;
        });
}

// Follows the same pattern as Zecam_put_Demosaic with a different callback type: nothing is
// checked or replaced here, and a caller can't learn from the result whether the device made use
// of the callback.
ZECAM_API HRESULT Zecam_put_Process(HZecam h, OrbcamProcessCallback cb, void* ctx) {
    return DeviceExport(
        "Api_put_Process", h,
        [&] { ZLOG_D("%s: %p, %p, %p", "Api_put_Process", LogPtr(h), LogPtr(cb), LogPtr(ctx)); },
        [&](ICam* device) -> HRESULT {
            // The operation has no status; the export reports success.
            device->put_Process(cb, ctx);
            return ZECAM_S_OK;
        });
}
