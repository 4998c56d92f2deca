// The updater device: a camera in its update mode (product id 0x158E) or boot loader (0x04B4:0x00E1).
// Its open polls the update firmware's id (0x331B at register 0xFF00, register-read request) except in
// the boot loader; the update itself runs over the device object's update interface.
#pragma once

#include "device/implusb.h"
#include "models/accessoryusb.h"

namespace zecam {

class CFwUpdater : public AccessoryUsb<CFwUpdater> {
public:
    CFwUpdater(const Model* model, Implcfg* configuration, const char* id);

    HRESULT OpenUSB() override;
    HRESULT GetFpgaVersion(uint16_t* version) override;

private:
    uint16_t m_fpgaVersion = 0; // register 0xFE00, read at open
};

class ImplFwUpdater : public ImplUsb<CFwUpdater> {
public:
    using ImplUsb<CFwUpdater>::ImplUsb;
};

BaseImpl* NewUsbFwUpdater(const char* id, Implcfg* configuration, const Model* model);

} // namespace zecam
