// PlUsb<C>: the pipeline controller of a USB camera model. C is the model's transport class, derived from
// its sensor-family base (CUsb underneath) first and from PlUsb<C> second; the controller reaches the
// transport as that same object. The model's own steps are hooks that C may declare under the same name
// (they hide the defaults here):
//   HRESULT ProbeSensor()                     after bOpenUSB in OpenUSB (the chip-id probe of models that
//                                             probe at open); default: nothing
//   uint32_t ExtraFrameBytes()                bytes the camera sends beyond FrameBytes; default 0
//   bool RereadFrame(const FrontBuffer&)      true when this frame is the first after a change and must
//                                             be read a second time into the same buffer; default false
//   HRESULT SensorStart()                     the sensor start sequence (required; ImplUsb::startSensor)
//   void SensorStop()                         the stop sequence; default empty
//   HRESULT SensorStillMode(uint32_t, bool)   switch to the still resolution or back; default nothing
// The frame read itself (UsbGrabFrame) is looked up through C as well.
#pragma once

#include "models/csonycmos.h"
#include "models/modelunit.h"
#include "pipeline/frontbuffer.h"
#include "pipeline/plbase.h"
#include "usb/cusb.h"

#include <zecam.h>

#include <cstdint>
#include <type_traits>

namespace zecam {

template <class C>
class PlUsb : public PlBase {
public:
    // The controller's transport pointer is set by the device object (ImplUsb) once C is whole: C is
    // not yet an object of its own type while this part is constructed.
    PlUsb(const Model* model_, Implcfg* configuration) : PlBase(model_, configuration) {}

    // The address of the controller's current-resolution byte, for C's transport constructor (which runs
    // before this part's constructor): both sides then read the same byte.
    static uint8_t* ResolutionByte(C* self) { return &static_cast<PlBase*>(self)->resolutionIndex; }

    // The argument of the transport's open step: 1 for the CSonyCmos family, 0 for the others.
    static constexpr int kOpenArg = std::is_base_of_v<CSonyCmos, C> ? 1 : 0;

    HRESULT OpenUSB() override {
        HRESULT hr = self().bOpenUSB(kOpenArg);
        if (hr < 0) return hr;
        return self().ProbeSensor();
    }

    int GrabRaw(FrontBuffer* fb, int width, int height, const RunFlag* runFlag) override {
        C& c = self();
        const uint32_t bytes = FrameBytes(fb, width, height) + c.ExtraFrameBytes();
        const int32_t ms = UnitGrabTimeoutMs(aeMaxTime, c.m_triggerMode != 0);
        const uint32_t timeout = ms < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(ms);
        int r = c.UsbGrabFrame(fb->data, runFlag, bytes, timeout);
        if (r > 0 && c.RereadFrame(*fb)) r = c.UsbGrabFrame(fb->data, runFlag, bytes, timeout);
        return r;
    }

    void InitIsp() override {
        self().IspEnWB();
        self().IspEnMatrix();
    }

    bool Is2630() override { return self().m_family != 0; }

    void SetLightFrequency(int mode) override { PL_SetLightFrquency(static_cast<unsigned>(mode)); }

    void SetReservedEeprom(int length, int address) override {
        self().eeprom().setWindow(static_cast<uint32_t>(address), static_cast<uint32_t>(length));
    }

    bool HasEepromDefect() override { return m_eepromDefect != 0 || self().m_family == 0; }

    // Default hooks (see the top of this file).
    HRESULT ProbeSensor() { return ZECAM_S_OK; }
    uint32_t ExtraFrameBytes() { return 0; }
    bool RereadFrame(const FrontBuffer&) { return false; }
    void SensorStop() {}
    HRESULT SensorStillMode(uint32_t, bool) { return ZECAM_S_OK; }

    uint8_t m_eepromDefect = 0; // the camera's EEPROM holds a defect list (R2630 family)

private:
    C& self() { return static_cast<C&>(*this); }
};

} // namespace zecam
