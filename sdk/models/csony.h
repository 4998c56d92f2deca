// CSony: the intermediate transport base of the Sony-sensor cameras; no operations of its own.
#pragma once

#include "usb/cusb.h"

namespace zecam {

class CSony : public CUsb {
public:
    using CUsb::CUsb;
};

} // namespace zecam
