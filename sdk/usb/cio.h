// CIo: the I/O interface of a transport that has I/O lines (the network cameras): line control by I/O
// type, and the camera's UART. A USB transport has none; the device object then answers I/O control
// with 0x80004001.
#pragma once

#include <zecam.h>

#include <cstdint>

namespace zecam {

class CIo {
public:
    // Even types write out, odd types read into *in (see the device's I/O type table).
    virtual HRESULT bIoControl(unsigned line, unsigned type, int out, int* in) = 0;
    virtual HRESULT bWriteUart(const uint8_t* data, uint32_t length) = 0;
    virtual HRESULT bReadUart(uint8_t* buffer, uint32_t length) = 0;

protected:
    ~CIo() = default;
};

} // namespace zecam
