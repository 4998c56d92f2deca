// R2630: the transport base of the cameras on the R2630 bridge. The bridge frames its bulk stream in its
// own block layout (UsbGrabFrame, Calc2630) and may deliver the last data block up to 32 bytes short with
// the rest in a further block; older bridges start and stop the stream with their own legacy requests.
#pragma once

#include "models/ccmos.h"

namespace zecam {

class R2630 : public CCmos {
public:
    // The family uses 14 transfers and the bridge's block layout.
    R2630(uint8_t* resolutionIndex, uint8_t bulkEndpoint, const Model* model, Implcfg* configuration,
          const char* id);

    bool OnGrabPacket(FrameContext& frame, unsigned slot) override;
    HRESULT bLegacyInit(uint16_t mode) override;
    HRESULT bLegacyFini() override;
    HRESULT Set2630Format(uint16_t a, uint16_t b);
};

} // namespace zecam
