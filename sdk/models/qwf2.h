// The second-generation focus unit (product id 0x16C4, reached through HID reports): the focus commands
// (QwfUnit) over 64-byte HID reports; its record lives in the unit, and close stops the unit.
#pragma once

#include "accessories/qwfunit.h"
#include "accessories/registerchannel.h"
#include "device/implusb.h"
#include "models/accessoryusb.h"

namespace zecam {

class CQWF2 : public AccessoryUsb<CQWF2>, public QwfUnit {
public:
    CQWF2(const Model* model, Implcfg* configuration, const char* id);

    HRESULT OpenUSB() override;
    void CloseUSB() override;

private:
    HidRegisterChannel m_channel{*this};
};

class ImplQWF2 : public ImplUsb<CQWF2> {
public:
    using ImplUsb<CQWF2>::ImplUsb;
};

BaseImpl* NewUsbQWF2(const char* id, Implcfg* configuration, const Model* model);

} // namespace zecam
