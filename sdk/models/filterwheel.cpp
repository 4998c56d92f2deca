/*
 * Opens a filter wheel: the constructor gives the unit its register channel, and OpenUSB opens the
 * transport first, since OpenUnit needs it, and passes on either failure.
 */
#include "models/filterwheel.h"

#include "models/newusb.h"

namespace zecam {

CFILTERWHEEL::CFILTERWHEEL(const Model* model_, Implcfg* configuration, const char* id)
    : AccessoryUsb(kAccessoryEndpoint, model_, configuration, id) {
    m_legacyClose = 0;
    setChannel(&m_channel);
}

HRESULT CFILTERWHEEL::OpenUSB() {
    const HRESULT hr = bOpenUSB(0);
    if (hr < 0) return hr;
    return OpenUnit(*this);
}

BaseImpl* NewUsbFILTERWHEEL(const char* id, Implcfg* configuration, const Model* model) {
    return NewUsb<ImplFILTERWHEEL>(id, configuration, model);
}

} // namespace zecam
