/*
 * Joins the focus commands of QwfUnit to a HID transport for opening, closing and construction.
 */
#include "models/qwf2.h"

#include "models/newusb.h"

namespace zecam {

CQWF2::CQWF2(const Model* model_, Implcfg* configuration, const char* id)
    : AccessoryUsb(kAccessoryEndpoint, model_, configuration, id), QwfUnit(QwfUnit::Generation::Hid) {
    m_legacyClose = 0;
    setChannel(&m_channel);
}

HRESULT CQWF2::OpenUSB() {
    const HRESULT hr = bOpenUSB(0);
    if (hr < 0) return hr;
    // Runs only once the transport is open, since the unit is reached through it.
    return OpenUnit(*this);
}

void CQWF2::CloseUSB() {
    // The flag tells CloseUnit whether a HID handle exists, so this comes before the transport
    // closes.
    CloseUnit(*this, m_hid != nullptr);
    CUsb::CloseUSB();
}

BaseImpl* NewUsbQWF2(const char* id, Implcfg* configuration, const Model* model) {
    return NewUsb<ImplQWF2>(id, configuration, model);
}

} // namespace zecam
