// The export frame: the common shape of every exported function.
//  1. one-time initialisation (EnsureInit), except for the few exports that skip it;
//  2. the entry log line "%s: ..." under the tag "Api_<name without prefix>" at the debug class;
//  3. argument checks: a null handle gives ZECAM_E_INVALIDARG and nothing is called;
//  4. exactly one call, whose status is returned unchanged.
// No exception leaves the library: ExportCall turns any exception into a status.
// DeviceExport (api/exportsupport.h) is this frame for the exports on a device handle.
#pragma once

#include <zecam.h>

#include "api/core/log.h"
#include "api/dllinit.h"

#include <exception>
#include <new>
#include <utility>

namespace zecam {

template <typename F>
HRESULT ExportCall(const char* tag, F&& body) noexcept {
    try {
        return std::forward<F>(body)();
    } catch (const std::bad_alloc&) {
        ZLOG_E("%s: out of memory", tag);
        return ZECAM_E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        ZLOG_E("%s: exception, %s", tag, e.what());
        return ZECAM_E_FAIL;
    } catch (...) {
        ZLOG_E("%s: exception", tag);
        return ZECAM_E_FAIL;
    }
}

// For exports whose result is not a status (pointers, counts): onFailure is returned on an exception.
template <typename T, typename F>
T ExportCallValue(const char* tag, T onFailure, F&& body) noexcept {
    try {
        return std::forward<F>(body)();
    } catch (...) {
        ZLOG_E("%s: exception", tag);
        return onFailure;
    }
}

// For exports without a result.
template <typename F>
void ExportCallVoid(const char* tag, F&& body) noexcept {
    try {
        std::forward<F>(body)();
    } catch (...) {
        ZLOG_E("%s: exception", tag);
    }
}

} // namespace zecam
