// The LED light source (product id 0x14D4): an open with the legacy start, the chip-id poll (0x326A at
// register 0xFFFF over the register channel) and the FPGA version word (0xFEFF). It has no operation of
// its own: callers drive it through the generic register, LED and option paths.
#pragma once

#include "device/implusb.h"
#include "models/accessoryusb.h"

namespace zecam {

class CLEDLIGHTSOURCE : public AccessoryUsb<CLEDLIGHTSOURCE> {
public:
    CLEDLIGHTSOURCE(const Model* model, Implcfg* configuration, const char* id);

    HRESULT OpenUSB() override;
    HRESULT GetFpgaVersion(uint16_t* version) override;

private:
    uint16_t m_fpgaVersion = 0; // register 0xFEFF, read at open
};

class ImplLEDLIGHTSOURCE : public ImplUsb<CLEDLIGHTSOURCE> {
public:
    using ImplUsb<CLEDLIGHTSOURCE>::ImplUsb;
};

BaseImpl* NewUsbLEDLIGHTSOURCE(const char* id, Implcfg* configuration, const Model* model);

} // namespace zecam
