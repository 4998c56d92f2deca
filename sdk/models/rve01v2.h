// Model RVE01V2 ("VX-16", 4632 x 3488, 2320 x 1740 and 1536 x 1160): rows 0x15FD (USB 3) and 0x15FE
// ("(USB2.0)"). The unit is CSonyCmosV2's with this model's register tables and window offsets.
#pragma once

#include "device/implusb.h"
#include "models/csonycmosv2.h"

namespace zecam {

class CRVE01V2 : public CSonyCmosV2 {
public:
    static const SonyCmosV2Model kConstants;

    CRVE01V2(const Model* modelRow, Implcfg* configuration, const char* id)
        : CSonyCmosV2(kConstants, modelRow, configuration, id) {}
};

class ImplRVE01V2 : public ImplUsb<CRVE01V2> {
public:
    using ImplUsb<CRVE01V2>::ImplUsb;
};

BaseImpl* NewUsbRVE01V2(const char* id, Implcfg* configuration, const Model* model);

} // namespace zecam
