#include "models/ledlightsource.h"

#include "models/newusb.h"

namespace zecam {

namespace {
constexpr uint16_t kLedChipRegister = 0xFFFF;
constexpr uint16_t kLedChipId = 0x326A;
constexpr uint16_t kLedVersionRegister = 0xFEFF;
} // namespace

CLEDLIGHTSOURCE::CLEDLIGHTSOURCE(const Model* model_, Implcfg* configuration, const char* id)
    : AccessoryUsb(kAccessoryEndpointFw, model_, configuration, id) {}

// The open step with the legacy start (sent by devices of the old protocol only).
HRESULT CLEDLIGHTSOURCE::OpenUSB() {
    const HRESULT hr = bOpenUSB(1);
    if (hr < 0) return hr;
    return AccessoryProbe(*this, true, kLedChipRegister, kLedChipId, kLedVersionRegister, &m_fpgaVersion);
}

HRESULT CLEDLIGHTSOURCE::GetFpgaVersion(uint16_t* version) {
    if (version) *version = m_fpgaVersion;
    return ZECAM_S_OK;
}

BaseImpl* NewUsbLEDLIGHTSOURCE(const char* id, Implcfg* configuration, const Model* model) {
    return NewUsb<ImplLEDLIGHTSOURCE>(id, configuration, model);
}

} // namespace zecam
