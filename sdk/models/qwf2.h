// The second-generation focus unit (product id 0x16C4, reached through HID reports): the focus commands
// (QwfUnit) over 64-byte HID reports; its record lives in the unit, and close stops the unit.
#pragma once

#include "accessories/qwfunit.h"
#include "accessories/registerchannel.h"
#include "device/implusb.h"
#include "models/accessoryunit.h"
#include "models/plusb.h"

namespace zecam {

class CQWF2 : public CUsb, public PlUsb<CQWF2>, public QwfUnit {
public:
    CQWF2(const Model* model, Implcfg* configuration, const char* id);

    static constexpr bool kImageless = true;
    HRESULT SensorStart() { return ZECAM_S_OK; }
    HRESULT OpenUSB() override;
    int GrabRaw(FrontBuffer*, int, int, const RunFlag*) override { return -1; }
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
