// NewUsb<Final>: the factory of a USB camera model (a NewUsbFn). Final derives from ImplUsb<C> and takes
// ImplUsb's constructor arguments (using ImplUsb<C>::ImplUsb): the device core's (row, configuration),
// then C's (row, configuration, id). One allocation holds the device core, the transport, the pipeline
// controller and the model's fields, constructed in that order. C's constructor hands its sensor-family
// base PlUsb<C>::ResolutionByte(this), bulk endpoint 1, the row, the configuration, the id, the transfer
// count and the family flag (kUnitTransportR2630 or kUnitTransportDefault; R2630's own constructor
// supplies its count and flag), then constructs PlUsb<C>, then sets the model's fields.
//
// The factory has no failure path: problems met while opening are kept by the first-open sequence and
// reported by the device core. Destruction (close) runs ~PlBase, ~CUsb, ~BaseImpl.
#pragma once

#include "api/core/log.h"
#include "device/baseimpl.h"

namespace zecam {

template <class Final>
BaseImpl* NewUsb(const char* id, Implcfg* configuration, const Model* model) {
    auto* object = new Final(model, configuration, model, configuration, id);
    object->FirstOpen();
    ZLOG_D("%s: h = %p", "new_usb", static_cast<void*>(object));
    return object;
}

} // namespace zecam
