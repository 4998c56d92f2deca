/*
 * Runs one 8-bit frame through its processing stages, from camera samples to converted output.
 * PipeLineStep8 picks the road: MonoRoad for mono models, ImageRoad for RGB and YUV formats,
 * BayerStep8 for the rest. The raw roads reach their samples through RawData, which decides
 * whether the input may be overwritten, and then demosaic into output; ImageRoad fills output
 * first and corrects it there. Order matters: calibration precedes black level, black level
 * precedes white balance, and the exposure window is marked after the histograms. A raised
 * Interrupted flag ends a road between stages and can leave output partly processed.
 */
#include "pipeline/framestep.h"

#include "api/core/dllcfg.h"
#include "models/table/model.h"
#include "pipeline/balance.h"
#include "pipeline/levelrange.h"
#include "pipeline/plbase.h"
#include "pipeline/softbin.h"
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
#include "pixel/yuvconvert.h"

#include <algorithm>
#include <cstring>

namespace zecam {

// The step reads the camera's statistics trailer only within InputTrailerBytes, which the caller sets
// per frame: a camera that did not append a trailer is never read past its pixel data.

void FrameStepSize(const PipeLineBase& pl, const RECT* roi, uint8_t bin, int& w, int& h) {
    w = roi ? roi->right - roi->left : pl.Width;
    h = roi ? roi->bottom - roi->top : pl.Height;
    // An inverted rectangle gives a negative size; clamping to 0 keeps later conversions to size_t
    // from turning it into a huge count.
    w = std::max(w, 0);
    h = std::max(h, 0);
    // Binning values 0 and 1 both mean that the size stays as it is.
    if (bin >= 2) {
        w = int(BinnedSize(uint32_t(w), bin));
        h = int(BinnedSize(uint32_t(h), bin));
    }
}

// An ROI that starts on an odd row or column sees the mosaic shifted by one, so its first sample
// can have another colour than the sensor's first. Without this shift the demosaic would swap
// colours.
BayerOrderId RoiBayerOrder(BayerOrderId order, const RECT* roi) {
    return roi ? BayerOrderSeenFrom(order, unsigned(roi->top), unsigned(roi->left)) : order;
}

void MarkAeWindow(PipeLineBase& pl, uint8_t* output, int w, int h) {
    if (!pl.markAeWindow || !output) return;
    // The mark blinks: the counter skips frames 1, 5, 9 and so on, and the other three of each
    // four are inverted.
    if (++pl.aeMarkCounter % 4 == 1) return;
    const unsigned spp = pl.BytesPerPixel ? pl.BytesPerPixel : 3;
    const RECT& r = pl.aeWindow;
    // The window is clipped to the image, so a window partly outside it marks the part that
    // overlaps and one fully outside marks nothing.
    const int x0 = std::max(r.left, 0), x1 = std::min(r.right, w);
    const int y0 = std::max(r.top, 0), y1 = std::min(r.bottom, h);
    const size_t stride = PaddedRowBytes(size_t(std::max(w, 0)), spp, 8);
    // A fourth sample, where the layout has one, is not inverted.
    const unsigned n = spp == 1 ? 1 : 3;
    for (int y = y0; y < y1; ++y) {
        // Window rows count from the top while the image is stored bottom-up: for a height of 480,
        // window row 0 is buffer row 479.
        uint8_t* row = output + size_t(h - 1 - y) * stride;
        for (int x = x0; x < x1; ++x)
            for (unsigned c = 0; c < n; ++c) row[size_t(x) * spp + c] = uint8_t(~row[size_t(x) * spp + c]);
    }
}

namespace {

// The stages call this before they start, so an interrupt takes effect at the next stage boundary
// and not after the whole frame.
bool Aborted(const PipeLineBase& pl) {
    return pl.Interrupted.load(std::memory_order_acquire) != 0;
}

// The data of the raw stages: the input frame, or the pipeline's StepWork once a writing stage ran
// under PreserveInput (a failed allocation writes the input after all).
struct RawData {
    // cur points at the newest samples. It equals input until a stage asks for writable space
    // under PreserveInput, and later stages must read cur to see earlier corrections.
    PipeLine8& pl;
    uint8_t* input;
    uint8_t* cur;
    size_t bytes;
    uint8_t* writable() {
        // Once cur has moved to the work buffer it is returned directly; copying the input again
        // would undo the stages already run.
        if (!pl.PreserveInput || cur != input) return cur;
        uint8_t* work = pl.StepWork.reserve(bytes);
        if (!work) return cur;
        std::memcpy(work, input, bytes);
        cur = work;
        return cur;
    }
    // As writable(), for a stage that writes every sample from the data it read before the call: the
    // input is not copied first.
    uint8_t* replaced() {
        // A caller must save cur before this call, because the work buffer it may switch to does
        // not hold the frame's samples yet.
        if (!pl.PreserveInput || cur != input) return cur;
        uint8_t* work = pl.StepWork.reserve(bytes);
        if (work) cur = work;
        return cur;
    }
};

void Trace(PipeLineBase& pl, int stage, bool still, int w, int h, void* data) {
    // The hook is fetched once into a local copy, so the callback and the context passed to it
    // belong together.
    const ProcessHook hook = GetProcessCallback(pl);
    if (hook.callback)
        hook.callback(stage, still ? 1 : 0, kFourCCYYYY, w, h, data, pl.PixelFormat, hook.context);
}

// Pixels of the frame as the camera sent it: the ROI's or the pipeline's size (the statistics trailer
// follows them).
size_t SentPixels(const PipeLineBase& pl, const RECT* roi) {
    // This is the size before binning. With a binned frame it is larger than w * h, so the two
    // must not be exchanged when looking for data behind the pixels.
    const int w = roi ? roi->right - roi->left : pl.Width, h = roi ? roi->bottom - roi->top : pl.Height;
    return size_t(std::max(w, 0)) * size_t(std::max(h, 0));
}

bool IspModel(const PipeLineBase& pl) {
    return pl.ModelDesc && (pl.ModelDesc->flag & kModelIsp);
}

// The flat-field, dark-field and fixed-pattern stages of the raw roads (capture, then correction, per
// kind). BayerOrderId::None is a monochrome frame.
bool CalibrationStages(RawData& d, int w, int h, BayerOrderId order, const FrameInfo* info) {
    // Each capture reads the samples before its own correction is applied but after the
    // corrections of the kinds ahead of it. False means that the frame was interrupted and the
    // caller must stop.
    PipeLine8& pl = d.pl;
    const bool mono = !IsMosaic(order);
    if (pl.Ffc.Accum) {
        if (Aborted(pl)) return false;
        if (mono)
            FfcAccumRaw8Mono(&pl, d.cur, w, h);
        else if (pl.ColorBGR)
            FfcAccumRaw8Bgr(&pl, d.cur, w, h, order);
        else
            FfcAccumRaw8Rgb(&pl, d.cur, w, h, order);
    }
    if (pl.Ffc.Enable && pl.Ffc.Ready) {
        if (Aborted(pl)) return false;
        CalibApplyRaw8(&pl, d.writable(), w, h, kCalibFfc);
    }
    // When only flagged darks are wanted, a frame without information counts as not dark and stays
    // out of the dark-field capture.
    const bool darkFrame = !pl.FlaggedDarkOnly || (info && (info->flag & kInfoDark));
    if (pl.Dfc.Accum && darkFrame) {
        if (Aborted(pl)) return false;
        DfcAccumRaw8(&pl, d.cur, w, h, order);
    }
    if (pl.Dfc.Enable && pl.Dfc.Ready) {
        if (Aborted(pl)) return false;
        CalibApplyRaw8(&pl, d.writable(), w, h, kCalibDfc);
    }
    if (pl.Fpnc.Accum) {
        if (Aborted(pl)) return false;
        if (mono)
            FpncAccumRaw8Mono(&pl, d.cur, w, h);
        else if (pl.ColorBGR)
            FpncAccumRaw8Bgr(&pl, d.cur, w, h, order);
        else
            FpncAccumRaw8Rgb(&pl, d.cur, w, h, order);
    }
    if (pl.Fpnc.Enable && pl.Fpnc.Ready) {
        if (Aborted(pl)) return false;
        CalibApplyRaw8(&pl, d.writable(), w, h, kCalibFpnc);
    }
    return true;
}

// The software black level and the white-balance tables over mosaic rows, spread over the band
// workers when the pool runs: a band starting on an odd row sees the Bayer order of that row.
struct MosaicJob {
    // from and to may be the same buffer. When only the white-balance tables run, they must be,
    // since that step reads and writes to alone.
    PipeLine8* pl;
    const uint8_t* from;
    uint8_t* to;
    int w;
    BayerOrderId order;
    bool black, wb;
    uint8_t levels[3];
};
void MosaicBand(void* ctx, unsigned, int firstRow, int rows) {
    auto& j = *static_cast<MosaicJob*>(ctx);
    // The flag is tested per band, so bands not yet started are skipped after an interrupt.
    if (rows <= 0 || j.pl->Interrupted.load(std::memory_order_acquire)) return;
    const BayerOrderId order = BayerOrderSeenFrom(j.order, unsigned(firstRow), 0);
    const size_t at = size_t(firstRow) * size_t(j.w);
    // The black level moves the samples from one buffer to the other and the tables then work on
    // the result in place, so swapping the two would lose the table step.
    if (j.black) BayerBlackLevel8(order, j.levels, j.w, rows, j.from + at, j.to + at);
    if (j.wb) BayerApplyLut8(order, j.pl->WbLut[0], j.pl->WbLut[1], j.pl->WbLut[2], j.w, rows, j.to + at);
}

// False reports an interrupt; a missing table or an unset marker counts as success and leaves the
// samples alone.
bool LinearStage(RawData& d, size_t n) {
    PipeLine8& pl = d.pl;
    if (!pl.LinearTable || !(pl.Param.marker & kPLMarkerLinear)) return true;
    if (Aborted(pl)) return false;
    uint8_t* data = d.writable();
    const uint8_t* lin = pl.LinearTable;
    for (size_t i = 0; i < n; ++i) data[i] = lin[data[i]];
    return true;
}

// The second-form histogram of the finished image, when the pipeline's gate lets this frame make one.
void SecondFormHistogram(PipeLine8& pl, const uint8_t* image, int w, int h, bool mono) {
    // The gate is asked only when a callback is set, because the first test short-circuits.
    if (!pl.HistCallbackV2 || !HistGateAdmits(pl)) return;
    if (pl.ColorBGR)
        Histogram8Bgr(&pl, image, w, h, mono, pl.HistCallbackV2, pl.HistContextV2);
    else
        Histogram8Rgb(&pl, image, w, h, mono, pl.HistCallbackV2, pl.HistContextV2);
}

// The raw stages run even without an output buffer, so calibration captures still progress on such
// frames.
void MonoRoad(PipeLine8& pl, uint8_t* input, uint8_t* output, const RECT* roi, uint8_t bin, bool still,
              const FrameInfo* info, int w, int h) {
    const size_t n = size_t(w) * size_t(h);
    RawData d{pl, input, input, n};
    // The hook sees the frame twice: here as it arrived, and again after the calibration stages.
    if (GetProcessCallback(pl).callback) Trace(pl, 70, still, w, h, input);
    if (!CalibrationStages(d, w, h, BayerOrderId::None, info)) return;
    if (GetProcessCallback(pl).callback) {
        if (Aborted(pl)) return;
        Trace(pl, 66, still, w, h, d.cur);
    }
    if (pl.bbInitPending) {
        if (Aborted(pl)) return;
        const BalanceFrame f{BalanceFrame::Mono,  d.cur, w,   h,  BayerOrderId::None, input,
                             SentPixels(pl, roi), 1,     roi, bin};
        BlackBalanceStage(pl, "BBInitMono", f);
    }
    // The software black level and the dynamic defect filter work on the current data in place.
    if (!pl.CamBlackLevel && pl.Param.blackBalance[0] != 0) {
        if (Aborted(pl)) return;
        const uint8_t level = uint8_t(pl.Param.blackBalance[0]);
        // The subtraction stops at zero: with a level of 16, a sample of 20 becomes 4 and one of
        // 10 becomes 0 instead of wrapping.
        for (size_t i = 0; i < n; ++i) d.cur[i] = d.cur[i] > level ? uint8_t(d.cur[i] - level) : 0;
    }
    if (!LinearStage(d, n)) return;
    if (!pl.CamDenoise) {
        if (Aborted(pl)) return;
        // Mono frames are denoised on the raw samples, before the output image exists; the colour
        // roads do it on the image after sharpening.
        MedianDenoiseMono8(d.cur, w, h, pl.Param.defectT1, pl.Param.defectT2);
    }
    if (!output) return;
    if (Aborted(pl)) return;
    DemosaicMono8(&pl, still ? 1 : 0, w, h, d.cur, output);
    const unsigned spp = pl.BytesPerPixel ? pl.BytesPerPixel : 1;
    if (pl.Param.vignetEnable && !pl.Interrupted) {
        BuildVignetteMap8(&pl, w, h);
        // Building the map can leave its pointers null, so both are tested before the gain is
        // applied.
        if (pl.VignetMap && pl.VignetGain) VignetteBand(pl, output, w, h, 0);
    }
    const auto& p = pl.Param;
    // Brightness 0, contrast 0 and gamma 100 are the neutral settings, for which the pass is
    // skipped. A model with its own ISP gets it only while that ISP is bypassed.
    if ((!IspModel(pl) || pl.IspBypass) && (p.brightness != 0 || p.contrast != 0 || p.gamma != 100)) {
        if (Aborted(pl)) return;
        // The grey table on sample 0, written to the colour samples of a multi-sample image.
        const size_t stride = BandStride<uint8_t>(w, spp);
        for (int y = 0; y < h; ++y) {
            uint8_t* q = output + size_t(y) * stride;
            for (int x = 0; x < w; ++x, q += spp) {
                const uint8_t v = pl.ToneLut[q[0]];
                q[0] = v;
                // The grey image carries the same value in its colour samples, so sample 0 is
                // looked up once and copied; a fourth sample is left alone.
                if (spp > 1) q[1] = q[2] = v;
            }
        }
    }
    if (pl.histogramRequest.load(std::memory_order_acquire) != 0) {
        if (Aborted(pl)) return;
        TakeHistogramRequest(pl);
        MonoHistogram(pl, input, output, w, h, bin);
    }
    if (pl.HistCallbackV2) {
        if (Aborted(pl)) return;
        SecondFormHistogram(pl, output, w, h, true);
    }
    // The level step is left out for models flagged for a hardware level range and for the full
    // range 0 to 255. Index 3 is the entry mono images use.
    if (!(pl.ModelDesc && (pl.ModelDesc->flag & kModelHwLevelRange)) &&
        (p.levelLow[3] != 0 || p.levelHigh[3] != 255)) {
        if (Aborted(pl)) return;
        LevelStep(pl, true, output, w, h);
    }
    if (Aborted(pl)) return;
    UnsharpMask8(&pl, output, w, h);
    // Marking follows the histograms and the sharpening, so the inverted pixels neither count in
    // the statistics nor get sharpened edges.
    MarkAeWindow(pl, output, w, h);
    ConvertOutput8(&pl, output, nullptr, w, h, true);
}

// Nothing here goes through RawData: the input is only converted or copied, and the corrections
// work on output, which is why a null output ends the road at once.
void ImageRoad(PlBase& base, PipeLine8& pl, uint8_t* input, uint8_t* output, const RECT* roi, uint8_t bin) {
    if (!output) return;
    int w = 0, h = 0;
    FrameStepSize(pl, roi, bin, w, h);
    const unsigned spp = pl.BytesPerPixel ? pl.BytesPerPixel : 3;
    const bool bgr = pl.ColorBGR != 0;
    // A one-sample output has no colour image to start from; YUV411 and YUV444 have no converter:
    // the frame is left unprocessed rather than running the stages on whatever output holds.
    if (spp != 3 && spp != 4) return;
    switch (base.pixelFormat) {
    case kPixUyvy:
        YuvToRgbUyvy(input, output, w, h, spp, bgr);
        break;
    case kPixVuyy:
        YuvToRgbVuyy(input, output, w, h, spp, bgr);
        break;
    case kPixRgb888: {
        const size_t stride = PaddedRowBytes(size_t(w), spp, 8);
        // One copy serves when output rows carry no padding; otherwise rows are copied singly, as
        // the input rows are packed at 3 * w bytes.
        if (spp == 3 && stride == 3 * size_t(w)) {
            std::memcpy(output, input, stride * size_t(h));
            break;
        }
        for (int y = 0; y < h; ++y) {
            const uint8_t* from = input + size_t(y) * 3 * w;
            uint8_t* to = output + size_t(y) * stride;
            for (int x = 0; x < w; ++x, from += 3, to += spp) {
                to[0] = from[0];
                to[1] = from[1];
                to[2] = from[2];
                if (spp == 4) to[3] = 0;
            }
        }
        break;
    }
    default:
        return;
    }
    const bool mono = pl.Param.monochrome != 0;
    struct Kind {
        CalibKind& k;
        unsigned mask;
        void (*bgrAccum)(PipeLine8*, const uint8_t*, int, int);
        void (*rgbAccum)(PipeLine8*, const uint8_t*, int, int);
    };
    // The table keeps the order flat field, dark field, fixed pattern, as on the raw roads. It
    // holds references, so flags changed by a capture are seen by the apply test that follows it.
    const Kind kinds[3] = {{pl.Ffc, kCalibFfc, &FfcAccumBmp8Bgr, &FfcAccumBmp8Rgb},
                           {pl.Dfc, kCalibDfc, &DfcAccumBmp8Bgr, &DfcAccumBmp8Rgb},
                           {pl.Fpnc, kCalibFpnc, &FpncAccumBmp8Bgr, &FpncAccumBmp8Rgb}};
    for (const Kind& k : kinds) {
        if (k.k.Accum) {
            if (Aborted(pl)) return;
            (bgr ? k.bgrAccum : k.rgbAccum)(&pl, output, w, h);
        }
        if (k.k.Enable && k.k.Ready) {
            if (Aborted(pl)) return;
            CalibApplyBmp8(&pl, output, w, h, k.mask);
        }
    }
    const auto& p = pl.Param;
    const size_t stride = PaddedRowBytes(size_t(w), spp, 8);
    // These are the positions of red and blue within a pixel; green is sample 1 in both layouts.
    const int ri = bgr ? 2 : 0, bi = bgr ? 0 : 2;
    const unsigned inBpp = base.pixelFormat == kPixRgb888 ? 3 : 2;
    const BalanceFrame bf{BalanceFrame::Image, output, w,   h,  BayerOrderId::None, input,
                          SentPixels(pl, roi), inBpp,  roi, bin};
    if (pl.bbInitPending) {
        if (Aborted(pl)) return;
        BlackBalanceStage(pl, "BBInitBmp", bf);
    }
    // p refers to the live parameters, so levels written by the black-balance stage just above
    // would already apply to this frame.
    if (!pl.CamBlackLevel && (p.blackBalance[0] || p.blackBalance[1] || p.blackBalance[2])) {
        if (Aborted(pl)) return;
        const uint8_t lr = uint8_t(p.blackBalance[0]), lg = uint8_t(p.blackBalance[1]),
                      lb = uint8_t(p.blackBalance[2]);
        auto sub = [](uint8_t v, uint8_t l) { return v > l ? uint8_t(v - l) : uint8_t(0); };
        for (int y = 0; y < h; ++y) {
            uint8_t* q = output + size_t(y) * stride;
            for (int x = 0; x < w; ++x, q += spp) {
                q[ri] = sub(q[ri], lr);
                q[1] = sub(q[1], lg);
                q[bi] = sub(q[bi], lb);
            }
        }
    }
    // White balance is measured after the black subtraction, because an offset left in the samples
    // would distort the ratios between the channels.
    if (pl.wbInitPending || p.awbContinuous != 0) {
        if (Aborted(pl)) return;
        WhiteBalanceStage(pl, "WBInitBmp", bf, g_balanceClockMs());
    }
    // WbLutActive is read after the measuring stage, so a change to it takes effect on the same
    // frame.
    if (g_dllcfg.PipelineWB && !IspModel(pl) && pl.WbLutActive) {
        if (Aborted(pl)) return;
        for (int y = 0; y < h; ++y) {
            uint8_t* q = output + size_t(y) * stride;
            for (int x = 0; x < w; ++x, q += spp) {
                q[ri] = pl.WbLut[0][q[ri]];
                q[1] = pl.WbLut[1][q[1]];
                q[bi] = pl.WbLut[2][q[bi]];
            }
        }
    }
    if (pl.LinearTable && (p.marker & kPLMarkerLinear)) {
        if (Aborted(pl)) return;
        for (int y = 0; y < h; ++y) {
            uint8_t* q = output + size_t(y) * stride;
            for (int x = 0; x < w; ++x, q += spp)
                for (int c = 0; c < 3; ++c) q[c] = pl.LinearTable[q[c]];
        }
    }
    // The correction is applied to full frames only, since the map is built for the given size
    // with the frame's own centre and would not fit an ROI.
    if (!roi && p.vignetEnable) {
        if (Aborted(pl)) return;
        BuildVignetteMap8(&pl, w, h);
        if (pl.VignetMap && pl.VignetGain) VignetteBand(pl, output, w, h, 0);
    }
    if (Aborted(pl)) return;
    // Colour adjustment comes before both histograms, so they describe adjusted colours, but not
    // yet the level and tone steps below.
    ColorAdjustBand(pl, mono, output, w, h);
    if (pl.histogramRequest.load(std::memory_order_acquire) != 0) {
        if (Aborted(pl)) return;
        TakeHistogramRequest(pl);
        ImageHistogram(pl, output, w, h, mono);
    }
    if (pl.HistCallbackV2) {
        if (Aborted(pl)) return;
        SecondFormHistogram(pl, output, w, h, mono);
    }
    if (LevelStepWanted(pl, false)) {
        if (Aborted(pl)) return;
        LevelStep(pl, false, output, w, h);
    }
    if (ToneStepAllowed(pl) && ToneCurveTable(pl)) {
        if (Aborted(pl)) return;
        ToneStep(ToneCurveTable(pl), spp, output, w, h);
    }
    // Sharpening precedes the median filter here, so the filter works on the sharpened image.
    if (Aborted(pl)) return;
    UnsharpMask8(&pl, output, w, h);
    if (!pl.CamDenoise) {
        if (Aborted(pl)) return;
        MedianDenoise8(output, w, h, spp, p.defectT1, p.defectT2);
    }
    MarkAeWindow(pl, output, w, h);
    ConvertOutput8(&pl, output, nullptr, w, h, mono);
}

} // namespace

void BayerStep8(PipeLine8& pl, uint8_t* input, uint8_t* output, const RECT* roi, uint8_t bin, bool still,
                const FrameInfo* info) {
    int w = 0, h = 0;
    FrameStepSize(pl, roi, bin, w, h);
    if (!input || w <= 0 || h <= 0) return;
    // The request is taken once at the start and kept in histWanted, so the band steps and the
    // delivery at the end agree on whether this frame makes a histogram.
    pl.histWanted = TakeHistogramRequest(pl);
    const BayerOrderId order = RoiBayerOrder(pl.BayerOrder, roi);
    const size_t n = size_t(w) * size_t(h);
    RawData d{pl, input, input, n};
    if (GetProcessCallback(pl).callback) Trace(pl, 70, still, w, h, input);
    if (!CalibrationStages(d, w, h, order, info)) return;
    if (GetProcessCallback(pl).callback) {
        if (Aborted(pl)) return;
        Trace(pl, 66, still, w, h, d.cur);
    }
    const size_t sent = SentPixels(pl, roi);
    if (pl.bbInitPending) {
        if (Aborted(pl)) return;
        BlackBalanceStage(pl, "BBInitRaw",
                          BalanceFrame{BalanceFrame::Bayer, d.cur, w, h, order, input, sent, 1, roi, bin});
    }
    const auto& p = pl.Param;
    // These decisions are made after the black-balance stage, so they reflect the levels it leaves
    // in the parameters.
    const bool black = !pl.CamBlackLevel && (p.blackBalance[0] || p.blackBalance[1] || p.blackBalance[2]);
    const bool wbDue = pl.wbInitPending || p.awbContinuous != 0;
    const bool wbTables = g_dllcfg.PipelineWB && !IspModel(pl) && pl.WbLutActive;
    const uint8_t levels[3] = {uint8_t(p.blackBalance[0]), uint8_t(p.blackBalance[1]),
                               uint8_t(p.blackBalance[2])};
    const unsigned algorithm = DemosaicSetting(p.videoDemosaic, p.stillDemosaic, still);
    // The banded road takes the mosaic stages from the first one after the white-balance measurement
    // (which needs the whole black-levelled mosaic) through the band steps.
    const bool banded = output && BayerBandsServe(pl, order, algorithm);
    // The two flags record which mosaic stages are still owed. A stage run here clears its flag,
    // and the banded road performs what remains, so neither is applied twice.
    bool blackLeft = black, wbLeft = wbTables;
    if (black && !wbDue && wbTables && !banded) {
        // Both mosaic stages in one pass over the rows (the white-balance stage between them does
        // not run this frame).
        if (Aborted(pl)) return;
        // from is read before replaced() may move cur. Taken afterwards, it could point at the
        // work buffer, whose samples have not been written yet.
        const uint8_t* from = d.cur;
        uint8_t* to = d.replaced();
        MosaicJob job{&pl, from, to, w, order, true, true, {levels[0], levels[1], levels[2]}};
        pl.Bands.Run(h, &MosaicBand, &job);
        blackLeft = wbLeft = false;
    } else if (!banded || wbDue) {
        // The black level must finish over the whole mosaic before the measurement below. On the
        // banded road this branch is entered only when a measurement is due.
        if (black) {
            if (Aborted(pl)) return;
            const uint8_t* from = d.cur;
            uint8_t* to = d.replaced();
            MosaicJob job{&pl, from, to, w, order, true, false, {levels[0], levels[1], levels[2]}};
            pl.Bands.Run(h, &MosaicBand, &job);
            blackLeft = false;
        }
        if (wbDue) {
            if (Aborted(pl)) return;
            WhiteBalanceStage(pl, "WBInitRaw",
                              BalanceFrame{BalanceFrame::Bayer, d.cur, w, h, order, input, sent, 1, roi, bin},
                              g_balanceClockMs());
        }
        // The stage may have changed the tables' state: read it again.
        wbLeft = g_dllcfg.PipelineWB && !IspModel(pl) && pl.WbLutActive;
        if (wbLeft && !banded) {
            if (Aborted(pl)) return;
            // The tables run in place, so this needs writable(), which brings the samples along,
            // and not replaced().
            uint8_t* data = d.writable();
            MosaicJob job{&pl, data, data, w, order, false, true, {}};
            pl.Bands.Run(h, &MosaicBand, &job);
            wbLeft = false;
        }
    }
    const unsigned spp = pl.BytesPerPixel ? pl.BytesPerPixel : 3;
    if (banded) {
        const bool linear = pl.LinearTable && (p.marker & kPLMarkerLinear);
        if (Aborted(pl)) return;
        // The map is built before the bands start, so they find it complete instead of building it
        // side by side.
        if (!roi && p.vignetEnable) BuildVignetteMap8(&pl, w, h);
        BayerBands f;
        f.mosaic = d.cur; // read only: the band steps prepare their rows in buffers of their own
        f.output = output;
        f.stride = PaddedRowBytes(size_t(w), spp, 8);
        f.width = w;
        f.height = h;
        f.order = order;
        // Stages already done above arrive here as false: after a due measurement the black level
        // is off, while the tables may still be on.
        f.black = blackLeft;
        for (int i = 0; i < 3; ++i) f.levels[i] = levels[i];
        f.wb = wbLeft;
        f.linear = linear;
        f.frameRoi = roi;
        f.mono = p.monochrome != 0;
        f.histogram = pl.histWanted;
        f.abortable = true;
        PL_RunBayerBands(&pl, f);
    } else {
        if (!LinearStage(d, n)) return;
        // Without an output the road ends here, with captures and raw stages done.
        if (!output) return;
        if (Aborted(pl)) return;
        Demosaic8(&pl, still ? 1 : 0, order, pl.ChannelTable, algorithm, w, h, d.cur, output);
        if (!roi && p.vignetEnable) {
            if (Aborted(pl)) return;
            BuildVignetteMap8(&pl, w, h);
        }
        if (Aborted(pl)) return;
        // The demosaic has produced the whole image, so the bands now carry only the steps that
        // work on finished pixels.
        BandFrame frame{&pl, output, PaddedRowBytes(size_t(w), spp, 8), w, roi, false, false};
        PL_RunBands(&pl, frame, h);
    }
    const bool mono = p.monochrome != 0;
    if (pl.histWanted) {
        // The partial histograms are merged after the band calls above, and the merged result is
        // what gets delivered.
        MergeBandHistograms(pl, mono);
        pl.histWanted = false;
        DeliverHistogram(pl);
    }
    if (pl.HistCallbackV2) {
        if (Aborted(pl)) return;
        SecondFormHistogram(pl, output, w, h, mono);
    }
    if (Aborted(pl)) return;
    UnsharpMask8(&pl, output, w, h);
    if (!pl.CamDenoise) {
        if (Aborted(pl)) return;
        MedianDenoise8(output, w, h, spp, p.defectT1, p.defectT2);
    }
    // The mark is put on before the output conversion, while the image still has the pipeline's
    // own pixel layout that MarkAeWindow indexes.
    MarkAeWindow(pl, output, w, h);
    ConvertOutput8(&pl, output, nullptr, w, h, mono);
}

void PipeLineStep8(PlBase& base, uint8_t* input, uint8_t* output, const RECT* roi, uint8_t bin, bool still,
                   const FrameInfo* info) {
    PipeLine8* pl = base.pl8.get();
    // Without an 8-bit pipeline the call does nothing.
    if (!pl) return;
    const uint64_t flags = pl->ModelDesc ? pl->ModelDesc->flag : 0;
    // The model's mono flag is tested before the pixel format, so a mono camera takes the mono
    // road whatever format is set.
    if (flags & ZECAM_MODEL_MONO) {
        int w = 0, h = 0;
        FrameStepSize(*pl, roi, bin, w, h);
        // The trailer lies behind the unbinned pixels, hence SentPixels and not w * h.
        TrailerLevelRange(base, *pl, input, SentPixels(*pl, roi));
        if (input && w > 0 && h > 0) MonoRoad(*pl, input, output, roi, bin, still, info, w, h);
        return;
    }
    const uint8_t fmt = base.pixelFormat;
    // A format not listed here is treated as a mosaic of 8-bit samples.
    if (fmt != kPixRgb888 && fmt != kPixYuv411 && fmt != kPixVuyy && fmt != kPixYuv444 && fmt != kPixUyvy) {
        BayerStep8(*pl, input, output, roi, bin, still, info);
        return;
    }
    ImageRoad(base, *pl, input, output, roi, bin);
}

} // namespace zecam
