// AccessoryUsb<C>: the frame every accessory model class C shares (focus units, filter wheel, updater
// device, LED light source). C derives from AccessoryUsb<C>, then from its own interface if it has one,
// so its bases are, in order, the transport CUsb, the pipeline controller PlUsb<C> and that interface.
// The transport has the row's bulk-in endpoint, four transfer slots and the default family. An accessory
// has no sensor and produces no frames: starting it does nothing and succeeds (kImageless), and every
// grab fails at once with -1. C adds its open sequence (OpenUSB) and whatever else is its own.
#pragma once

#include "models/accessoryunit.h"
#include "models/plusb.h"
#include "usb/cusb.h"

#include <zecam.h>

#include <cstdint>

namespace zecam {

template <class C>
class AccessoryUsb : public CUsb, public PlUsb<C> {
public:
    static constexpr bool kImageless = true;
    HRESULT SensorStart() { return ZECAM_S_OK; }
    int GrabRaw(FrontBuffer*, int, int, const RunFlag*) override { return -1; }

protected:
    // endpoint: the bulk-in endpoint number of the row (kAccessoryEndpoint or kAccessoryEndpointFw).
    AccessoryUsb(uint8_t endpoint, const Model* model_, Implcfg* configuration, const char* id)
        : CUsb(ResolutionByte(this), endpoint, model_, configuration, id, kAccessoryTransfers, 0),
          PlUsb<C>(model_, configuration) {}

private:
    // The controller's current-resolution byte, which the transport shares (see PlUsb::ResolutionByte).
    // Static and reached by upcasts only: it runs before any base is built, where a member call on the
    // object is undefined.
    static uint8_t* ResolutionByte(AccessoryUsb* self) {
        return &static_cast<PlBase*>(static_cast<PlUsb<C>*>(self))->resolutionIndex;
    }
};

} // namespace zecam
