// Hot-plug notification: a callback starts watching USB arrivals and removals of model-table devices,
// a null callback stops it.
#include "api/exportframe.h"
#include "api/exportsupport.h"
#include "api/hotplugwatcher.h"

#include <zecam.h>

using namespace zecam;

ZECAM_API void Zecam_HotPlug(OrbcamHotplugProc callback, void* ctx) {
    ExportCallVoid("Api_HotPlug", [&] {
        EnsureInit();
        ZLOG_D("%s: %p, %p", "Api_HotPlug", LogPtr(callback), LogPtr(ctx));
        HotPlugWatcher::Instance().set(callback, ctx);
    });
}
