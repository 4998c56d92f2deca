// Device enumeration: the USB cameras and accessories of the model table (libusb), the HID accessories
// (hidapi) and the network cameras, as OrbcamDeviceV2 entries sorted by device id, equal display names
// told apart by a number or an address. Each call keeps no state: its own libusb context, HID list and
// working list live only for the call.
#pragma once

#include <zecam.h>

#include <cstddef>
#include <vector>

namespace zecam {

using DeviceList = std::vector<OrbcamDeviceV2>;

// The filters of the enumeration exports.
enum class EnumFilter {
    All,      // DllEnumV2, Zecam_EnumV2, Zecam_Enum
    Cameras,  // DllEnumCamera: accessories hidden unless exempt
    WithName, // Zecam_EnumWithName: every accessory hidden, names stored in the cameras
};

// Model flag masks of enumeration.
constexpr uint64_t kEnumAccessoryMask = 0x6100000000000ull;
constexpr uint64_t kEnumAccessoryExempt = 0x1000000000000000ull;
constexpr uint64_t kEnumAddressNamedMask = 0x2001E00000000000ull;
constexpr uint64_t kEnumNoStoredNameMask = 0x2019E00000000000ull;

// The whole enumeration of an export: the USB and HID passes (when the table holds a model), sorted by
// id, then the bottom half. out may be null (count only); it must have room for every entry.
unsigned EnumDevices(OrbcamDeviceV2* out, EnumFilter filter);
// As EnumDevices into a fixed array of capacity entries: the entries past capacity are dropped with a
// log line (tag names the caller), never written.
unsigned EnumDevicesBounded(OrbcamDeviceV2* out, size_t capacity, EnumFilter filter, const char* tag);

// The passes, for the tests.
void EnumLibusb(DeviceList& list);
void SortById(DeviceList& list);
// Network entries, the filter, duplicate numbering, the copy to out; returns the count.
unsigned EnumBottomHalf(OrbcamDeviceV2* out, DeviceList& list, EnumFilter filter);
// Appends " #n" (rank among equal names, from 1) to every name that occurs more than once, or "(address)"
// for network models whose address is known; the result stays within the 64-byte field.
void NumberDuplicates(DeviceList& list);
// Appends suffix to a NUL-terminated 64-byte name; when both do not fit, the name is cut so that the
// whole suffix stays readable.
void AppendNameSuffix(char (&name)[64], const char* suffix);

} // namespace zecam
