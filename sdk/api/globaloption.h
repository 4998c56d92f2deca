// Global options: the process-wide settings that the exports taking a handle change or read when the
// handle is null (the settings the INI file also sets), and the named limits answered without a device.
#pragma once

#include <zecam.h>

namespace zecam {

// Changes a setting by name (ASCII case ignored); the value is range-tested as unsigned unless the
// option says otherwise. 0, or 0x80070057 for an unknown name or a refused value.
HRESULT GlobalOption(const char* name, unsigned value);
// Reads a setting by name (ASCII case ignored). 0x80004003 for a known name without value pointer.
HRESULT GetGlobalOption(const char* name, int* value);
// The named limits of a null handle (names compared exactly); with a handle the device's readPtr.
HRESULT ReadPtrGlobal(HZecam h, const char* name, unsigned n, int* value);

} // namespace zecam
