// Small helpers shared by the export files (sdk/api/exports_*.cpp).
#pragma once

#include <zecam.h>

#include <type_traits>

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

// The answer of an export whose operation is not wired to its device object or subsystem yet. It takes
// the values the operation will be given, so the export reads as the call it will make.
template <typename... Args>
inline HRESULT Unwired(const Args&...) {
    return ZECAM_E_NOTIMPL;
}

// The event callback that the pull-mode start exports install when the caller gives none: frames are
// then fetched by polling.
inline void EmptyEventCallback(unsigned, void*) {}

} // namespace zecam
