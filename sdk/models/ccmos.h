// CCmos: the transport base of the CCmos sensor family. It adds the request codes of its register read
// and write, which WriteRegCmos sends.
#pragma once

#include "usb/cusb.h"

namespace zecam {

class CCmos : public CUsb {
public:
    using CUsb::CUsb;

    virtual uint8_t GetRegReadRequest();  // 0x0A
    virtual uint8_t GetRegWriteRequest(); // 0x0B

    // One keyed register write with the family's write request, under the status rule.
    HRESULT WriteRegCmos(uint16_t address, uint16_t value);
};

} // namespace zecam
