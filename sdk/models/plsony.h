// PlSony<C>: the pipeline controller of a Sony-sensor model unit, PlUsb<C> with the two steps every model
// of the family shares: the open step (chip-id probe of C::kChipId, or of either C::kChipId and
// C::kChipIdAlternate, then the protocol byte and the FPGA version word into C::m_fpgaVersion) and the
// frame read, whose trailer C::Trailer() describes (bytes after the pixels; with counters, the frame's
// time stamp and sequence number come from it). It also answers the family predicates for C.
#pragma once

#include "api/core/log.h"
#include "models/csonycmos.h"
#include "models/modelunit.h"
#include "models/plusb.h"
#include "pipeline/frontbuffer.h"

namespace zecam {

template <class C>
class PlSony : public PlUsb<C> {
public:
    using PlUsb<C>::PlUsb;

    // No second chip id unless C names one; chip id and FPGA version at the family's usual registers
    // unless C names others.
    static constexpr uint16_t kChipIdAlternate = 0;
    static constexpr uint16_t kChipIdRegister = 0xFFFF;
    static constexpr uint16_t kFpgaVersionRegister = 0xFEFF;

    HRESULT OpenUSB() override {
        C& c = static_cast<C&>(*this);
        return UnitOpenUsb(c, PlUsb<C>::kOpenArg, C::kChipId, &c.m_fpgaVersion, UnitSteadyMs,
                           C::kChipIdAlternate, C::kChipIdRegister, C::kFpgaVersionRegister);
    }

    int GrabRaw(FrontBuffer* fb, int width, int height, const RunFlag* runFlag) override {
        const SonyTrailer t = static_cast<C&>(*this).Trailer();
        fb->trailerBytes = t.bytes;
        const int r = PlUsb<C>::GrabRaw(fb, width, height, runFlag);
        if (r == 1 && t.counters) {
            const FrameTrailer ft = ReadFrameTrailer(fb->data, PlBase::FrameBytes(fb, width, height), t.bytes,
                                                     t.ticksPerUs, t.sequenceAt);
            fb->info.flag |= kInfoSeq | kInfoTs;
            fb->info.ts = ft.timestamp;
            fb->info.seq = ft.sequence;
        }
        return r;
    }

    bool HighBitDepth() const { return SonyHighBitDepth(PlBase::model, PlBase::pixelFormat); }
    bool Usb2Row() const { return SonyUsb2Row(PlBase::model); }
    // The full frame of a resolution index from the model's list.
    void FullSize(unsigned index, int32_t& width, int32_t& height) const {
        int w = 0, h = 0;
        PlBase::ResolutionSize(index, w, h);
        width = w;
        height = h;
    }
    // The window of a ROI at the current resolution (the all-zero ROI: its full frame).
    SonyWindow WindowOf(const CamRect& roi) const {
        int32_t w = 0, h = 0;
        FullSize(PlBase::resolutionIndex, w, h);
        return SonyWindowOf(roi, w, h);
    }
    // C's window writer with the full frame of a resolution at (0, 0).
    HRESULT WriteFullWindow(unsigned index) {
        int32_t w = 0, h = 0;
        FullSize(index, w, h);
        return static_cast<C&>(*this).WriteWindow(static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0, 0);
    }
    // The pipeline object's current gain, re-sent with force (log tag "CallExpoGain"); 0 without one.
    HRESULT ResendGain() {
        ZLOG_D("%s", "CallExpoGain");
        PipeLineBase* pl = PlBase::Pipeline();
        return pl ? PlBase::ExpoGain(pl->Param.expoGain, true) : ZECAM_S_OK;
    }
};

} // namespace zecam
