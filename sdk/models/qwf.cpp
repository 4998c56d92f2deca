/*
 * Opens and closes a focus unit by wrapping QwfUnit's own steps in the USB transport's.
 */
#include "models/qwf.h"

#include "models/newusb.h"

namespace zecam {

CQWF::CQWF(const Model* model_, Implcfg* configuration, const char* id)
    : AccessoryUsb(kAccessoryEndpoint, model_, configuration, id), QwfUnit(QwfUnit::Generation::Usb) {
    m_legacyClose = 0; // closing never sends the legacy stop sequence
    // Done in the body because m_channel is constructed after the QwfUnit base.
    setChannel(&m_channel);
}

HRESULT CQWF::OpenUSB() {
    const HRESULT hr = bOpenUSB(0);
    if (hr < 0) return hr;
    return OpenUnit(*this);
}

void CQWF::CloseUSB() {
    // Must precede CUsb::CloseUSB, while the handle tested here still exists.
    CloseUnit(*this, request().handle() != nullptr);
    CUsb::CloseUSB();
}

BaseImpl* NewUsbQWF(const char* id, Implcfg* configuration, const Model* model) {
    return NewUsb<ImplQWF>(id, configuration, model);
}

} // namespace zecam
