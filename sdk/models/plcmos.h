// PlCmos<C>: the pipeline controller of a CCmos-family model unit, PlUsb<C> with what the family's units
// share on the controller side: full-frame and ROI windows through C::WriteWindow(w, h, x, y), and the
// exposure a still-mode switch writes again. Frames carry no trailer (PlUsb's GrabRaw reads exactly
// FrameBytes).
#pragma once

#include "models/ccmos.h"
#include "models/plusb.h"
#include "pipeline/expoquantize.h"

namespace zecam {

template <class C>
class PlCmos : public PlUsb<C> {
public:
    using PlUsb<C>::PlUsb;

    // The full frame of a resolution index from the model's list.
    void FullSize(unsigned index, uint16_t& width, uint16_t& height) const {
        int w = 0, h = 0;
        PlBase::ResolutionSize(index, w, h);
        width = static_cast<uint16_t>(w);
        height = static_cast<uint16_t>(h);
    }
    // C's window writer with the full frame of a resolution at (0, 0).
    HRESULT WriteFullWindow(unsigned index) {
        uint16_t w = 0, h = 0;
        FullSize(index, w, h);
        return static_cast<C&>(*this).WriteWindow(w, h, 0, 0);
    }
    // The window of a ROI (right and bottom exclusive; all zero: the full frame of the current
    // resolution) through C's window writer.
    HRESULT WriteRoiWindow(const CamRect& roi) {
        if (roi.left == 0 && roi.top == 0 && roi.right == 0 && roi.bottom == 0)
            return WriteFullWindow(PlBase::resolutionIndex);
        return static_cast<C&>(*this).WriteWindow(
            static_cast<uint16_t>(roi.right - roi.left), static_cast<uint16_t>(roi.bottom - roi.top),
            static_cast<uint16_t>(roi.left), static_cast<uint16_t>(roi.top));
    }
    // The exposure a still-mode switch writes: the pipeline's time through the anti-flicker quantisation,
    // or the lower bound of the exposure range without a pipeline.
    uint32_t CurrentExposure() {
        PipeLineBase* pl = PlBase::Pipeline();
        return pl ? QuantizeExpoTime(*pl, pl->Param.expoTime) : PlBase::expoMin;
    }
};

} // namespace zecam
