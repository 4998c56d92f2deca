// ImplUsb: the device object of a USB camera or accessory model, BaseImpl first and the model class C
// second. C is the model's transport class, which derives from CUsb (through its sensor family) and from
// the model's pipeline controller (PlBase); ImplUsb points the device core at those parts and runs the
// sensor through C's hooks: SensorStart, SensorStop and SensorStillMode (PlUsb<C> has the defaults of the
// last two). A C that is a filter wheel (derives from IFILTERWHEEL) is also the device's filter wheel.
// Destruction runs the controller, then the transport, then the device core: C's bases are constructed
// transport first, and BaseImpl comes before C.
#pragma once

#include "device/baseimpl.h"
#include "device/ifilterwheel.h"
#include "pipeline/framegrab.h"
#include "pipeline/plbase.h"
#include "pipeline/plstart.h"
#include "usb/cusb.h"

#include <type_traits>
#include <utility>

namespace zecam {

// True for a model class that declares kImageless true (the accessories: no sensor, no frames).
template <class C, class = void>
struct IsImageless : std::false_type {};
template <class C>
struct IsImageless<C, std::void_t<decltype(C::kImageless)>> : std::bool_constant<C::kImageless> {};

template <class C>
class ImplUsb : public BaseImpl, public C {
public:
    // args go to C's constructor, after the BaseImpl constructor has run.
    template <typename... Args>
    ImplUsb(const Model* model_, Implcfg* configuration, Args&&... args)
        : BaseImpl(model_, configuration), C(std::forward<Args>(args)...) {
        C& self = *this;
        BaseImpl::m_cam = static_cast<CUsb*>(&self);
        BaseImpl::m_usb = static_cast<CUsb*>(&self);
        BaseImpl::m_pl = static_cast<PlBase*>(&self);
        BaseImpl::m_pl->cam = BaseImpl::m_cam;
        if constexpr (std::is_base_of_v<IFILTERWHEEL, C>)
            BaseImpl::m_filterWheel = static_cast<IFILTERWHEEL*>(&self);
    }

    // An accessory has no sensor: starting it does nothing and succeeds.
    HRESULT startSensor() override {
        if constexpr (IsImageless<C>::value) {
            return ZECAM_S_OK;
        } else {
            InitPipeLineStep1(*BaseImpl::m_pl);
            return C::SensorStart();
        }
    }
    void stopSensor() override { C::SensorStop(); }
    HRESULT StillGrabMode(uint32_t resolution, bool enter) override {
        return C::SensorStillMode(resolution, enter);
    }
    int GrabStill(StillFrame& request, const RunFlag* runFlag, uint32_t resolution) override {
        return FetchFrame(*BaseImpl::m_pl, request, runFlag, resolution);
    }
};

} // namespace zecam
