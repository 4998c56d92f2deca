/*
 * Takes one frame of 16-bit mosaic samples through calibration, balance and table stages,
 * demosaics it, and finishes the resulting image for the caller's buffers. The mosaic stages share
 * one Samples object: capturing stages read its cur pointer, while stages that change samples ask
 * it for a writable one, so a preserved input is copied at most once. Order matters, since each
 * stage works on the result of those before it. Interrupted is polled between stages, and a set
 * flag ends the step with whatever has been written so far.
 */
#include "pipeline/rawstep16.h"

#include "api/core/dllcfg.h"
#include "models/table/model.h"
#include "pipeline/balance.h"
#include "pipeline/framestep.h"
#include "pipeline/levelrange.h"
#include "pixel/bandkernels.h"
#include "pixel/bandworkers.h"
#include "pixel/bayerkernels.h"
#include "pixel/calibtables.h"
#include "pixel/demosaic.h"
#include "pixel/histogram.h"
#include "pixel/mediandenoise.h"
#include "pixel/outputconvert.h"
#include "pixel/pixelformat.h"
#include "pixel/unsharpmask.h"
#include "pixel/vignettemap.h"

#include <algorithm>
#include <cstring>

namespace zecam {

namespace {

// Bit of FrameInfo::flag that CalibrationStages tests when FlaggedDarkOnly limits dark-field
// capture to marked frames.
constexpr uint32_t kInfoDarkFrame = 0x200;

bool Aborted(const PipeLine16& pl) {
    return pl.Interrupted.load(std::memory_order_acquire) != 0;
}

// The samples the mosaic stages work on: the raw frame, or with PreserveInput the pipeline's StepWork
// from the first stage that writes (a failed allocation writes the raw frame after all).
struct Samples {
    PipeLine16& pl;
    uint16_t* raw;
    // Equals raw until the first successful copy, then points into StepWork for the rest of the
    // step, so it must be read afresh after a writing stage.
    uint16_t* cur;
    size_t count;
    uint16_t* writable() {
        // A cur that differs from raw means the copy exists already; copying again would throw
        // away the corrections written so far.
        if (!pl.PreserveInput || cur != raw) return cur;
        uint8_t* work = pl.StepWork.reserve(count * sizeof(uint16_t));
        if (!work) return cur;
        std::memcpy(work, raw, count * sizeof(uint16_t));
        cur = reinterpret_cast<uint16_t*>(work);
        return cur;
    }
};

void Trace(PipeLine16& pl, int stage, bool still, int w, int h, void* data) {
    // Held in a local so that the callback and its context come from the same read.
    const ProcessHook hook = GetProcessCallback(pl);
    if (hook.callback)
        hook.callback(stage, still ? 1 : 0, kFourCCYYYY, w, h, data, pl.PixelFormat, hook.context);
}

// A pipeline without a model descriptor counts as not ISP, which leaves the white balance table
// allowed for it.
bool IspModel(const PipeLine16& pl) {
    return pl.ModelDesc && (pl.ModelDesc->flag & kModelIsp);
}

// Flat field, dark field and fixed pattern: capture, then correction, per kind.
bool CalibrationStages(Samples& d, int w, int h, BayerOrderId order, const FrameInfo* info) {
    PipeLine16& pl = d.pl;
    const bool bgr = pl.ColorBGR != 0;
    // In each kind capture precedes correction, so the accumulator sees samples its own kind has
    // not yet corrected. They do carry the corrections of earlier kinds: a dark-field capture gets
    // flat-fielded samples when that correction is on.
    if (pl.Ffc.Accum) {
        if (Aborted(pl)) return false;
        (bgr ? FfcAccumRaw16Bgr : FfcAccumRaw16Rgb)(&pl, d.cur, w, h, order);
    }
    if (pl.Ffc.Enable && pl.Ffc.Ready) {
        if (Aborted(pl)) return false;
        CalibApplyRaw16(&pl, d.writable(), w, h, kCalibFfc);
    }
    // With FlaggedDarkOnly set, a null info or a clear flag bit skips the dark capture; the
    // correction below does not depend on it.
    const bool darkFrame = !pl.FlaggedDarkOnly || (info && (info->flag & kInfoDarkFrame));
    if (pl.Dfc.Accum && darkFrame) {
        if (Aborted(pl)) return false;
        DfcAccumRaw16(&pl, d.cur, w, h, order);
    }
    if (pl.Dfc.Enable && pl.Dfc.Ready) {
        if (Aborted(pl)) return false;
        CalibApplyRaw16(&pl, d.writable(), w, h, kCalibDfc); // subtraction, then the hot-pixel repair
    }
    if (pl.Fpnc.Accum) {
        if (Aborted(pl)) return false;
        (bgr ? FpncAccumRaw16Bgr : FpncAccumRaw16Rgb)(&pl, d.cur, w, h, order);
    }
    if (pl.Fpnc.Enable && pl.Fpnc.Ready) {
        if (Aborted(pl)) return false;
        CalibApplyRaw16(&pl, d.writable(), w, h, kCalibFpnc);
    }
    return true;
}

bool WideOutput(const PipeLine16& pl) {
    return pl.RgbFormat == kRgb48 || pl.RgbFormat == kRgb64;
}

} // namespace

void MarkAeWindow16(PipeLine16& pl, uint16_t* image, int w, int h) {
    if (!pl.markAeWindow || !image) return;
    // The counter is raised before the test, so counting from zero, calls 1, 5 and 9 leave the
    // image alone and the three calls in between mark it.
    if (++pl.aeMarkCounter % 4 == 1) return;
    const unsigned spp = pl.BytesPerPixel ? pl.BytesPerPixel : 3;
    // Complemented within the sample depth, so that the marked samples stay samples of the image (the
    // 8-bit copy shifts them down by Bits - 8).
    const uint16_t mask = uint16_t(MaxSample(pl));
    const RECT& r = pl.aeWindow;
    // A window outside the image ends up with x1 <= x0 or y1 <= y0, and the loops then do nothing.
    const int x0 = std::max(r.left, 0), x1 = std::min(r.right, w);
    const int y0 = std::max(r.top, 0), y1 = std::min(r.bottom, h);
    const size_t stride = BandStride<uint16_t>(w, spp);
    // With four samples per pixel the fourth keeps its value.
    const unsigned n = spp == 1 ? 1 : 3;
    for (int y = y0; y < y1; ++y) {
        // Image rows are stored bottom-up: with h = 100, window row 0 is stored row 99.
        uint16_t* row = image + size_t(h - 1 - y) * stride;
        for (int x = x0; x < x1; ++x)
            for (unsigned c = 0; c < n; ++c) row[size_t(x) * spp + c] ^= mask;
    }
}

void PipeLineStep16(PipeLine16& pl, uint16_t* raw, uint8_t* output8, uint16_t* output16, const RECT* roi,
                    uint8_t bin, bool still, const FrameInfo* info) {
    pl.histWanted = TakeHistogramRequest(pl);
    int w = 0, h = 0;
    FrameStepSize(pl, roi, bin, w, h);
    if (!raw || w <= 0 || h <= 0) return;
    const BayerOrderId order = RoiBayerOrder(pl.BayerOrder, roi);
    const unsigned spp = pl.BytesPerPixel ? pl.BytesPerPixel : 3;
    const bool wide = WideOutput(pl);
    uint16_t* image = nullptr;
    if (wide)
        image = output16 ? output16 : reinterpret_cast<uint16_t*>(output8);
    else if (output16)
        image = output16;
    else if (output8)
        image = reinterpret_cast<uint16_t*>(EnsureScratch16(&pl, pl.FrameScratch, w, h));

    const size_t n = size_t(w) * size_t(h);
    Samples d{pl, raw, raw, n};
    if (GetProcessCallback(pl).callback) Trace(pl, 'F', still, w, h, raw);
    if (!CalibrationStages(d, w, h, order, info)) return;
    if (GetProcessCallback(pl).callback) {
        if (Aborted(pl)) return;
        Trace(pl, 'B', still, w, h, d.cur);
    }
    // The camera sent the ROI's (or the pipeline's) samples; its statistics trailer follows them.
    const size_t sent = size_t(std::max(roi ? roi->right - roi->left : pl.Width, 0)) *
                        size_t(std::max(roi ? roi->bottom - roi->top : pl.Height, 0));
    // Built anew for each balance stage, because the black level stage may move cur to StepWork in
    // between. raw is passed separately since the copy holds just the w x h samples, without the
    // trailer.
    auto frame = [&] {
        BalanceFrame f{BalanceFrame::Bayer,
                       reinterpret_cast<const uint8_t*>(d.cur),
                       w,
                       h,
                       order,
                       reinterpret_cast<const uint8_t*>(raw),
                       sent,
                       2,
                       roi,
                       bin};
        f.wide = true;
        return f;
    };
    if (pl.bbInitPending) {
        if (Aborted(pl)) return;
        BlackBalanceStage(pl, "BBInitRaw", frame());
    }
    const PLParamT& p = pl.Param;
    if (!pl.CamBlackLevel && (p.blackBalance[0] || p.blackBalance[1] || p.blackBalance[2])) {
        if (Aborted(pl)) return;
        const uint16_t levels[3] = {p.blackBalance[0], p.blackBalance[1], p.blackBalance[2]};
        // Read before writable() may switch cur; whether or not it does, both pointers show the
        // same samples here.
        const uint16_t* from = d.cur;
        uint16_t* to = d.writable();
        BayerBlackLevel16(order, levels, w, h, from, to);
    }
    // Runs on samples that already have the black level removed but have not yet passed through
    // WbLut.
    if (pl.wbInitPending || p.awbContinuous != 0) {
        if (Aborted(pl)) return;
        WhiteBalanceStage(pl, "WBInitRaw", frame(), g_balanceClockMs());
    }
    if (g_dllcfg.PipelineWB && !IspModel(pl) && pl.WbLutActive) {
        if (Aborted(pl)) return;
        BayerApplyLut16(order, pl.WbLut[0], pl.WbLut[1], pl.WbLut[2], w, h, d.writable());
    }
    if (pl.LinearTable && (p.marker & kPLMarkerLinear)) {
        if (Aborted(pl)) return;
        uint16_t* s = d.writable();
        const uint16_t* lut = pl.LinearTable;
        // The sample itself is the index, so the table needs an entry for every value that can
        // reach this stage.
        for (size_t i = 0; i < n; ++i) s[i] = lut[s[i]];
    }
    // Without an image the captures and balance stages above have still done their work.
    if (!image) return;

    if (Aborted(pl)) return;
    const unsigned algorithm = DemosaicSetting(p.videoDemosaic, p.stillDemosaic, still);
    // The mosaic is read here for the last time; the stages below change image alone.
    Demosaic16(&pl, still ? 1 : 0, order, pl.ChannelTable, algorithm, w, h, d.cur, image);
    if (!roi && p.vignetEnable) {
        if (Aborted(pl)) return;
        BuildVignetteMap16(&pl, w, h);
    }
    if (Aborted(pl)) return;
    const size_t stride = PaddedRowBytes(size_t(w), spp, 16);
    BandFrame bands{&pl, reinterpret_cast<uint8_t*>(image), stride, w, roi, false, true};
    PL_RunBands(&pl, bands, h);
    const bool mono = p.monochrome != 0;
    if (pl.histWanted) {
        MergeBandHistograms(pl, mono);
        pl.histWanted = false;
        DeliverHistogram(pl);
    }
    // The gate is asked only when a callback is set. Counting happens before sharpening, denoising
    // and marking, so none of them affects the result.
    if (pl.HistCallbackV2 && HistGateAdmits(pl)) {
        if (Aborted(pl)) return;
        (pl.ColorBGR ? Histogram16Bgr : Histogram16Rgb)(&pl, image, w, h, mono, pl.HistCallbackV2,
                                                        pl.HistContextV2);
    }
    if (Aborted(pl)) return;
    UnsharpMask16(&pl, image, w, h);
    if (!pl.CamDenoise) {
        if (Aborted(pl)) return;
        MedianDenoise16(image, w, h, spp, p.defectT1, p.defectT2);
    }
    if (Aborted(pl)) return;
    // Marking comes last so that complemented samples reach neither the histograms nor the
    // filters, and before the 8-bit copy so that both outputs show the window.
    MarkAeWindow16(pl, image, w, h);

    if (wide) {
        // The wide image is converted in its own buffer. No 8-bit copy is made, even when output8
        // was given beside output16.
        ConvertOutput16(&pl, image, nullptr, w, h, mono, 0, 0, ScratchNeed(w, h, spp, 16));
        return;
    }
    if (output8) {
        // The 8-bit copy: every sample shifted down to 8 bits.
        const unsigned shift = pl.Bits > 8 && pl.Bits <= 16 ? pl.Bits - 8u : 0u;
        const size_t outStride = PaddedRowBytes(size_t(w), spp, 8);
        const size_t samples = size_t(w) * spp;
        for (int y = 0; y < h; ++y) {
            // stride counts bytes while s steps in 16-bit samples, hence the half.
            const uint16_t* s = image + size_t(y) * (stride / 2);
            uint8_t* o = output8 + size_t(y) * outStride;
            // For 12-bit samples the shift is 4, so 4095 becomes 255 and 2048 becomes 128. Padding
            // at the row end is not written.
            for (size_t i = 0; i < samples; ++i) o[i] = uint8_t(s[i] >> shift);
        }
    }
    // Must follow the copy loop, which needs the samples as they were before this conversion. An
    // absent buffer goes in as null with size 0.
    ConvertOutput16(&pl, output8, output16, w, h, mono, 0, output8 ? ScratchNeed(w, h, spp, 8) : 0,
                    output16 ? ScratchNeed(w, h, spp, 16) : 0);
}

} // namespace zecam
