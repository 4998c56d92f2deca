// The firmware updater's view of the library: devices opened by id as Zecam_Open opens them, the
// boot-loader devices found by enumeration, and real pauses.
#pragma once

#include <zecam.h>

namespace zecam {

// Zecam_Update's work after its argument checks: id without marker or options.
HRESULT ApiUpdateFirmware(const char* id, const char* path, OrbcamProgressCallback progress, void* ctx);

} // namespace zecam
