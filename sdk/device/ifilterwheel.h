// IFILTERWHEEL: the interface of the filter wheel. The device object holds a pointer to it (null for every
// other device); the filter-wheel options and feature names call it. Every operation answers a signed
// 32-bit value: a result or a status.
#pragma once

#include <zecam.h>

#include <cstdint>

namespace zecam {

class IFILTERWHEEL {
public:
    // -1 resets the wheel; otherwise bits 0-7 are the target slot and bit 8 the direction.
    virtual HRESULT SetPosition(int position) = 0;
    // The current slot, -1 while moving or when the wheel stands elsewhere, or a status below -1.
    virtual HRESULT GetPosition() = 0;
    virtual HRESULT SetSlot(uint32_t count) = 0;
    virtual HRESULT GetSlot() = 0;
    virtual HRESULT SetSpeed(int value) = 0;
    virtual HRESULT GetSpeed(int* value) = 0;

protected:
    ~IFILTERWHEEL() = default;
};

} // namespace zecam
