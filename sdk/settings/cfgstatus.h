// Status codes of the settings code that the public header does not name.
#pragma once

#include <zecam.h>

namespace zecam {

// Empty or unreadable settings text.
constexpr HRESULT kStatusBadFormat = static_cast<HRESULT>(0x8007000B);
// A call from the SDK's own callback thread where that is not allowed.
constexpr HRESULT kStatusWrongThread = static_cast<HRESULT>(0x8001010E);

} // namespace zecam
