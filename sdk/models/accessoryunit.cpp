/*
 * Polls an accessory for its chip id and, once that matches, reads its version word over the same
 * register path. AccessoryProbe packs device, path and register into a ProbeContext so that the
 * plain callback ProbeRead can reach them.
 */
#include "models/accessoryunit.h"

#include "accessories/registerchannel.h"
#include "usb/cusb.h"

namespace zecam {

UnitClock g_accessoryProbeClock = UnitSteadyMs;

namespace {
struct ProbeContext {
    CUsb* usb;
    bool viaChannel;
    uint16_t reg;
};

HRESULT ReadOne(CUsb& usb, bool viaChannel, uint16_t reg, uint16_t* value) {
    if (viaChannel) {
        UsbRegisterChannel channel(usb);
        return channel.read(reg, value);
    }
    return usb.UsbReadReg(reg, value);
}

bool ProbeRead(void* context, uint16_t* value) {
    auto* c = static_cast<ProbeContext*>(context);
    return ReadOne(*c->usb, c->viaChannel, c->reg, value) >= 0;
}
} // namespace

HRESULT AccessoryProbe(CUsb& usb, bool viaChannel, uint16_t chipRegister, uint16_t chipId,
                       uint16_t versionRegister, uint16_t* fpgaVersion) {
    // The context lives in this stack frame, so its address is valid only during the call.
    ProbeContext context{&usb, viaChannel, chipRegister};
    const HRESULT hr = ProbeChipId(ProbeRead, &context, chipId, "OpenUSB", 2000, g_accessoryProbeClock);
    if (hr < 0) return hr;
    return ReadOne(usb, viaChannel, versionRegister, fpgaVersion);
}

} // namespace zecam
