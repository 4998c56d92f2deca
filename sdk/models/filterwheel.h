// The filter wheel (product id 0xBF10): FilterWheelUnit over the register channel of vendor requests;
// the device object reaches it as its IFILTERWHEEL (options 72 and 73, the FilterWheel feature names).
#pragma once

#include "accessories/filterwheelunit.h"
#include "accessories/registerchannel.h"
#include "device/implusb.h"
#include "models/accessoryusb.h"

namespace zecam {

class CFILTERWHEEL : public AccessoryUsb<CFILTERWHEEL>, public FilterWheelUnit {
public:
    CFILTERWHEEL(const Model* model, Implcfg* configuration, const char* id);

    HRESULT OpenUSB() override;

private:
    UsbRegisterChannel m_channel{*this};
};

class ImplFILTERWHEEL : public ImplUsb<CFILTERWHEEL> {
public:
    using ImplUsb<CFILTERWHEEL>::ImplUsb;
};

BaseImpl* NewUsbFILTERWHEEL(const char* id, Implcfg* configuration, const Model* model);

} // namespace zecam
