// Status codes of the settings code that the public header does not name, and the C library error
// mapping of the settings file reader.
#pragma once

#include <zecam.h>

namespace zecam {

// Empty or unreadable settings text.
constexpr HRESULT kStatusBadFormat = static_cast<HRESULT>(0x8007000B);
// Read-back or checksum mismatch (a settings record with a bad header).
constexpr HRESULT kStatusMismatch = static_cast<HRESULT>(0x80070017);
// A call from the SDK's own callback thread where that is not allowed.
constexpr HRESULT kStatusWrongThread = static_cast<HRESULT>(0x8001010E);

// unfinished (SDK-02): the transport's ErrnoToHresult replaces this copy of the mapping. The system
// numbers are matched by their <cerrno> names, not by the values of another platform.
HRESULT CfgErrnoToHresult(int error);

} // namespace zecam
