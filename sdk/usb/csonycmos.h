// CSonyCmos: the transport base of the CSonyCmos sensor family: its fan switch and cooler-voltage read.
#pragma once

#include "usb/csony.h"

namespace zecam {

class CSonyCmos : public CSony {
public:
    using CSony::CSony;

    HRESULT bSetFan(uint16_t level) override;
    // The cooler voltage (16-bit register value) into voltage, or -1 when the read fails.
    HRESULT bGetTecVoltage(int* voltage) override;
};

} // namespace zecam
