// Small helpers shared by the export files (sdk/api/exports_*.cpp).
#pragma once

#include "api/exportframe.h"
#include "device/interfaces.h"
#include "device/stillrequest.h"
#include "pipeline/frontbuffer.h"

#include <zecam.h>

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace zecam {

// Log arguments: "%s" of a string that may be null prints "(null)" instead of reading through null;
// "%p" takes any object or function pointer.
inline const char* LogText(const char* text) {
    return text ? text : "(null)";
}

template <typename T>
inline const void* LogPtr(T* pointer) {
    if constexpr (std::is_function_v<T>) {
        return reinterpret_cast<const void*>(pointer);
    } else {
        return static_cast<const void*>(pointer);
    }
}

// ASCII comparison ignoring case, independent of the process locale (names and keys of the interface).
inline bool EqualsIgnoreAsciiCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
        if (x == '\0') return true;
    }
}

// The device object behind a handle: the handle is its camera interface.
inline ICam* Device(HZecam h) {
    return reinterpret_cast<ICam*>(h);
}

// The frame of an export on a device handle, inside ExportCall: initialisation, the entry line (entry
// writes it; an export without one leaves it out), the null-handle check (0x80070057 and nothing called)
// and the export's call on the handle's device, whose status is returned unchanged.
template <typename Entry, typename Call>
HRESULT DeviceExport(const char* tag, HZecam h, Entry&& entry, Call&& call) noexcept {
    return ExportCall(tag, [&]() -> HRESULT {
        EnsureInit();
        entry();
        if (!h) return ZECAM_E_INVALIDARG;
        return call(Device(h));
    });
}

template <typename Call>
HRESULT DeviceExport(const char* tag, HZecam h, Call&& call) noexcept {
    return DeviceExport(
        tag, h, [] {}, std::forward<Call>(call));
}

// Exports served by a secondary interface: the object is asked for it once (the status of
// QueryInterface is not looked at); an object without it answers 0x80004001.
template <typename I, typename F>
HRESULT CallInterface(ICam* device, const Guid& iid, F&& call) {
    void* itf = nullptr;
    device->QueryInterface(iid, &itf);
    if (!itf) return ZECAM_E_NOTIMPL;
    return call(static_cast<I*>(itf));
}

// The pull and trigger exports give the operation a zeroed frame record of their own and, on success,
// copy its prefix (OrbcamFrameInfoV2/V3/V4) to the caller; a null info passes no record at all.
template <typename Info, typename F>
HRESULT PullWithInfo(Info* info, F&& call) {
    static_assert(sizeof(Info) <= sizeof(FrameInfo), "the exported record is a prefix of FrameInfo");
    FrameInfo record{};
    const HRESULT hr = call(info ? &record : nullptr);
    if (hr >= 0 && info) std::memcpy(info, &record, sizeof(Info));
    return hr;
}

// The oldest pull exports: the record is always given; width and height come from its first two words,
// each written only when its pointer is non-null.
template <typename F>
HRESULT PullWithSize(int* width, int* height, F&& call) {
    FrameInfo record{};
    const HRESULT hr = call(&record);
    if (hr >= 0) {
        if (width) *width = static_cast<int>(record.width);
        if (height) *height = static_cast<int>(record.height);
    }
    return hr;
}

// The pull exports with a still argument: a still for non-zero, else a video frame.
inline HRESULT PullFrame(ICam* device, int still, uint32_t waitMs, void* buffer, int bits, int rowPitch,
                         FrameInfo* record) {
    return still ? device->pull_stillimage(waitMs, buffer, bits, rowPitch, record)
                 : device->pull_image(waitMs, buffer, bits, rowPitch, record);
}

// The answer of a device-less export whose operation belongs to a subsystem that is not built yet. It takes
// the values the operation will be given, so the export reads as the call it will make.
template <typename... Args>
inline HRESULT Unwired(const Args&...) {
    return ZECAM_E_NOTIMPL;
}

// The event callback that the pull-mode start exports install when the caller gives none: frames are
// then fetched by polling.
inline void EmptyEventCallback(unsigned, void*) {}

} // namespace zecam
