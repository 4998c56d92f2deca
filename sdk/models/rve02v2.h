// Model RVE02V2 ("VX-18", 4912 x 3684, 2456 x 1842 and 1228 x 922): rows 0x15FF (USB 3) and 0x1600
// ("(USB2.0)"). The unit is CSonyCmosV2's with this model's register tables and window offsets.
#pragma once

#include "device/implusb.h"
#include "models/csonycmosv2.h"

namespace zecam {

class CRVE02V2 : public CSonyCmosV2 {
public:
    static const SonyCmosV2Model kConstants;

    CRVE02V2(const Model* modelRow, Implcfg* configuration, const char* id)
        : CSonyCmosV2(kConstants, modelRow, configuration, id) {}
};

class ImplRVE02V2 : public ImplUsb<CRVE02V2> {
public:
    using ImplUsb<CRVE02V2>::ImplUsb;
};

BaseImpl* NewUsbRVE02V2(const char* id, Implcfg* configuration, const Model* model);

} // namespace zecam
