// ImplUsb: the device object of a USB camera or accessory model, BaseImpl first and the model class C
// second. C is the model's transport class, which derives from CUsb (through its sensor family) and from
// the model's pipeline controller (PlBase); ImplUsb points the device core at those parts. The final class
// of a model unit derives from ImplUsb<C> and starts and stops its sensor (startSensor, stopSensor).
#pragma once

#include "device/baseimpl.h"
#include "pipeline/plbase.h"
#include "usb/cusb.h"

#include <utility>

namespace zecam {

template <class C>
class ImplUsb : public BaseImpl, public C {
public:
    // args go to C's constructor, after the BaseImpl constructor has run.
    template <typename... Args>
    ImplUsb(const Model* model, Implcfg* configuration, Args&&... args)
        : BaseImpl(model, configuration), C(std::forward<Args>(args)...) {
        C& self = *this;
        BaseImpl::m_cam = static_cast<CUsb*>(&self);
        BaseImpl::m_usb = static_cast<CUsb*>(&self);
        BaseImpl::m_pl = static_cast<PlBase*>(&self);
        BaseImpl::m_pl->cam = BaseImpl::m_cam;
    }
};

} // namespace zecam
