/*
 * Opens a camera for a firmware update: OpenUSB opens the transport and, outside the boot loader,
 * has AccessoryProbe check the chip id and fill in the version that GetFpgaVersion later hands
 * out.
 */
#include "models/fwupdater.h"

#include "models/newusb.h"

namespace zecam {

namespace {
constexpr uint16_t kChipRegister = 0xFF00;
constexpr uint16_t kChipId = 0x331B;
constexpr uint16_t kVersionRegister = 0xFE00;
} // namespace

CFwUpdater::CFwUpdater(const Model* model_, Implcfg* configuration, const char* id)
    : AccessoryUsb(kAccessoryEndpointFw, model_, configuration, id) {}

// The boot loader (0x04B4:0x00E1) runs no update firmware to ask: only the transport's open.
HRESULT CFwUpdater::OpenUSB() {
    const HRESULT hr = bOpenUSB(0);
    if (hr < 0 || IsBootloader()) return hr;
    return AccessoryProbe(*this, false, kChipRegister, kChipId, kVersionRegister, &m_fpgaVersion);
}

// Stays 0 while no probe has filled it in, as in the boot loader.
HRESULT CFwUpdater::GetFpgaVersion(uint16_t* version) {
    if (version) *version = m_fpgaVersion;
    return ZECAM_S_OK;
}

BaseImpl* NewUsbFwUpdater(const char* id, Implcfg* configuration, const Model* model) {
    return NewUsb<ImplFwUpdater>(id, configuration, model);
}

} // namespace zecam
