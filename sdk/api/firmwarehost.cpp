#include "api/firmwarehost.h"

#include "accessories/fwupdater.h"
#include "api/core/sleepms.h"
#include "api/deviceenum.h"
#include "api/deviceopen.h"
#include "device/baseimpl.h"
#include "models/table/modeltable.h"

#include <cstdio>
#include <vector>

namespace zecam {

namespace {

// The library as the updater sees it. A camera in its update mode or boot loader (and an accessory) opens
// by id as Zecam_Open opens it: the boot loader 04B4:00E1 through the FwUpdater device class.
class LibraryHost final : public UpdateHost {
public:
    BaseImpl* open(const std::string& id) override { return ApiOpen(id.c_str()); }
    void close(BaseImpl* device) override {
        if (device) device->close();
    }
    std::vector<std::string> bootloaderIds() override {
        std::vector<OrbcamDeviceV2> list(EnumDevices(nullptr, EnumFilter::All) + 16);
        const unsigned n = EnumDevicesBounded(list.data(), list.size(), EnumFilter::All, "UpdateFirmware");
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "usb-%04x-%04x-", kBootloaderVendorId, kBootloaderProductId);
        std::vector<std::string> ids;
        for (unsigned i = 0; i < n; ++i)
            if (std::string(list[i].id).rfind(prefix, 0) == 0) ids.emplace_back(list[i].id);
        return ids;
    }
    void sleepMs(uint32_t ms) override { SleepMs(ms); }
};

} // namespace

HRESULT ApiUpdateFirmware(const char* id, const char* path, OrbcamProgressCallback progress, void* ctx) {
    LibraryHost host;
    return UpdateFirmware(id, path, progress, ctx, host);
}

} // namespace zecam
