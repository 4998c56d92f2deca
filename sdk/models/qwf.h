// The first-generation focus unit (product id 0x14AD): the focus commands (QwfUnit) over the register
// channel of vendor requests; its record is kept in its own EEPROM and saved at close when changed.
#pragma once

#include "accessories/qwfunit.h"
#include "accessories/registerchannel.h"
#include "device/implusb.h"
#include "models/accessoryusb.h"

namespace zecam {

class CQWF : public AccessoryUsb<CQWF>, public QwfUnit {
public:
    CQWF(const Model* model, Implcfg* configuration, const char* id);

    HRESULT OpenUSB() override;
    void CloseUSB() override;

private:
    UsbRegisterChannel m_channel{*this};
};

class ImplQWF : public ImplUsb<CQWF> {
public:
    using ImplUsb<CQWF>::ImplUsb;
};

BaseImpl* NewUsbQWF(const char* id, Implcfg* configuration, const Model* model);

} // namespace zecam
