// BaseImpl: the per-frame step. Frames stored in 8 bits go to the controller's 8-bit step; frames stored
// in 16 bits go to the 16-bit step of colour frames, or, from a monochrome camera, run the monochrome
// 16-bit chain below on the 16-bit pipeline object.
//
// The camera's statistics trailer (level range, histogram, black sum) is read only within the
// pipeline object's InputTrailerBytes, which the delivery step sets to the frame's trailer length: a
// frame whose camera appended no trailer, or a shorter one, is never read past its samples. The trailer
// follows the samples of the frame as the camera sent it (the ROI's or the pipeline's size).
#include "device/baseimpl.h"

#include "api/core/cfgkeys.h"
#include "api/core/log.h"
#include "models/table/model.h"
#include "pipeline/balance.h"
#include "pipeline/framestep.h"
#include "pipeline/levelrange.h"
#include "pipeline/plbase.h"
#include "pipeline/rawstep16.h"
#include "pixel/bandkernels.h"
#include "pixel/calibtables.h"
#include "pixel/demosaic.h"
#include "pixel/histogram.h"
#include "pixel/mediandenoise.h"
#include "pixel/outputconvert.h"
#include "pixel/pipeline.h"
#include "pixel/pixelformat.h"
#include "pixel/signalbounds.h"
#include "pixel/unsharpmask.h"
#include "pixel/vignettemap.h"
#include "settings/implcfg.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

namespace zecam {

namespace {

constexpr uint32_t kFourCCYYYY = 0x59595959;
constexpr size_t kTrailerBlackSum = 0x18;
constexpr uint32_t kInfoDarkFrame = 0x200;

uint64_t NowUs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

bool Stopped(const PipeLine16& pl) {
    return pl.Interrupted.load(std::memory_order_acquire) != 0;
}

bool HardwareLevel(const PipeLine16& pl) {
    return pl.ModelDesc && (pl.ModelDesc->flag & kModelHwLevelRange);
}

bool Is16BitOutput(uint8_t rgbFormat) {
    return rgbFormat == kRgb48 || rgbFormat == kGray16 || rgbFormat == kRgb64;
}

// The frame's samples while the chain corrects them: the received samples, or, with the keep-raw flag
// (PreserveInput), the separate 16-bit frame once a stage writes (allocated once at the full pipeline
// size; when that fails the stages work on the received samples after all).
struct Samples16 {
    PipeLine16& pl;
    uint16_t* input;
    uint16_t* cur;
    size_t count;
    uint16_t* writable() {
        if (!pl.PreserveInput || cur != input) return cur;
        const size_t full = std::max(count, size_t(std::max(pl.Width, 0)) * size_t(std::max(pl.Height, 0)));
        uint8_t* work = pl.StepWork.reserve(full * sizeof(uint16_t));
        if (!work) return cur;
        std::memcpy(work, input, count * sizeof(uint16_t));
        cur = reinterpret_cast<uint16_t*>(work);
        return cur;
    }
};

void Trace(PipeLine16& pl, int stage, bool still, int w, int h, void* data) {
    const ProcessHook hook = GetProcessCallback(pl);
    if (hook.callback) hook.callback(stage, still ? 1 : 0, kFourCCYYYY, w, h, data, pl.Bits, hook.context);
}

// A trailer byte at offset off behind sent samples, when the trailer holds it.
const uint8_t* Trailer(const PipeLine16& pl, const uint16_t* input, size_t sent, size_t off, size_t bytes) {
    if (!input || off + bytes > pl.InputTrailerBytes) return nullptr;
    return reinterpret_cast<const uint8_t*>(input + sent) + off;
}

// Step 1: the level range a camera with model flag bit 41 reports, with event 12 and its one-shot save.
void CameraLevelRange(PlBase& base, PipeLine16& pl, const uint16_t* input, size_t sent) {
    const uint8_t* t = Trailer(pl, input, sent, 0, kTrailerLevelValid + 1);
    if (!t || !(t[kTrailerLevelValid] & 1)) return;
    uint8_t lo = t[kTrailerLevelLow], hi = t[kTrailerLevelHigh];
    if (lo >= hi) {
        lo = 0;
        hi = 255;
    }
    for (int i = 0; i < 4; ++i) {
        pl.Param.levelLow[i] = lo;
        pl.Param.levelHigh[i] = hi;
    }
    if (base.sinkEvent) base.sinkEvent(EvtLevelRange, 0, nullptr);
    if (base.levelRangeMode != 1) return;
    if (++base.levelRangeAutoCount != 2) return;
    ZLOG_D("%s: low = (%hu, %hu, %hu, %hu), high = (%hu, %hu, %hu, %hu)", "SaveLevelRange", lo, lo, lo, lo,
           hi, hi, hi, hi);
    if (base.cfg) {
        base.cfg->putUShort(kKeyLevelRange, 0);
        base.cfg->putInt(kKeyLevelRangeLow, static_cast<int32_t>(uint32_t(lo) * 0x01010101u));
        base.cfg->putInt(kKeyLevelRangeHigh, static_cast<int32_t>(uint32_t(hi) * 0x01010101u));
    }
}

// Step 12: the one-shot black level of a monochrome frame.
void OneShotBlack(PipeLine16& pl, const uint16_t* input, size_t sent, const uint16_t* data, int w, int h,
                  const RECT* roi, uint8_t bin) {
    const bool isp = pl.CamBlackLevel != 0;
    // A frame begun before the camera took the window is passed over: the request waits for the next.
    if (!pl.bbInitPending || (isp && !SumsOverWindowInUse(pl, kAbbWindow, pl.InputGrabNumber))) return;
    if (!pl.bbInitPending.exchange(0)) return;
    const int fw = roi ? roi->right - roi->left : pl.Width, fh = roi ? roi->bottom - roi->top : pl.Height;
    RECT win{};
    if (PrepareBalanceWindow("BBInitMono", pl.abbWindow, roi, fw, fh, bin, !isp, win)) {
        const double area = double(win.right - win.left) * double(win.bottom - win.top);
        double sum = 0;
        bool measured = true;
        if (isp) {
            // The camera's sum over all channels of the full-size frame: taken only when the trailer
            // holds it and it can be the sum of that many samples.
            const uint8_t* t = Trailer(pl, input, sent, kTrailerBlackSum, 8);
            uint64_t v[3] = {};
            if (t) std::memcpy(&v[0], t, 8);
            measured =
                t != nullptr && PlausibleSums(v, 1, uint64_t(area), pl.statisticsBits) &&
                CameraSumsCarry("BBInitMono", BalanceKind::Black, v, 1, uint64_t(area), pl.statisticsBits);
            sum = double(v[0]);
            ZLOG_D("%s: isp, %.1f", "BBInitMono", sum);
            if (!measured) {
                ZLOG_E("%s: no measurement, 0x%08x", "BBInitMono", static_cast<unsigned>(ZECAM_E_FAIL));
                if (pl.softwareCallbacks.fnBalanceFailed)
                    pl.softwareCallbacks.fnBalanceFailed(EvtBlack, ZECAM_E_FAIL);
                return;
            }
        } else {
            // Rows counted from the top of the picture: window row y is memory row h - 1 - y. The samples
            // are at the pipeline's depth, before the black level in force is taken off.
            const uint32_t top = MaxSample(pl);
            const unsigned bits = BitsOf(top);
            const int x0 = std::max(win.left, 0), x1 = std::min(win.right, w);
            const int y0 = std::max(win.top, 0), y1 = std::min(win.bottom, h);
            BalanceSums s;
            for (int y = y0; y < y1; ++y) {
                const uint16_t* row = data + size_t(h - 1 - y) * size_t(w);
                for (int x = x0; x < x1; ++x) {
                    s.sum[0] += row[x];
                    s.clipped[0] += row[x] >= top;
                }
            }
            s.count[0] = uint32_t(x1 > x0 && y1 > y0 ? (x1 - x0) * (y1 - y0) : 0);
            sum = s.sum[0];
            ZLOG_D("%s: software, %.1f", "BBInitMono", sum);
            if (!WindowCarries("BBInitMono", BalanceKind::Black, s, 1, bits)) {
                ZLOG_E("%s: no measurement, 0x%08x", "BBInitMono", static_cast<unsigned>(ZECAM_E_FAIL));
                if (pl.softwareCallbacks.fnBalanceFailed)
                    pl.softwareCallbacks.fnBalanceFailed(EvtBlack, ZECAM_E_FAIL);
                return;
            }
        }
        if (measured && area > 0) {
            const uint16_t level = static_cast<uint16_t>(static_cast<uint32_t>(sum / area));
            for (uint16_t& b : pl.Param.blackBalance) b = level;
            if (isp && pl.softwareCallbacks.fnIspBB) pl.softwareCallbacks.fnIspBB(pl.Param.blackBalance);
        }
    }
    if (pl.softwareCallbacks.fnBlackBalance) pl.softwareCallbacks.fnBlackBalance(pl.Param.blackBalance);
}

// Every sample of the working image through table: sample 0 of each pixel, written to the colour
// samples of a multi-sample image.
void MapWorking(const uint16_t* table, uint16_t* working, int w, int h, unsigned spp) {
    const size_t stride = BandStride<uint16_t>(w, spp);
    for (int y = 0; y < h; ++y) {
        uint16_t* q = working + size_t(y) * stride;
        for (int x = 0; x < w; ++x, q += spp) {
            const uint16_t v = table[q[0]];
            q[0] = v;
            if (spp > 1) q[1] = q[2] = v;
        }
    }
}

// Step 21: on three frames of every four the samples inside the AE rectangle (rows counted from the
// bottom) are inverted within the sample depth (the bitwise not of a sample of b bits).
void BlinkAeRect(PipeLine16& pl, uint16_t* working, int w, int h, unsigned spp) {
    if (!pl.markAeWindow) return;
    if (++pl.aeMarkCounter % 4 == 1) return;
    const uint16_t mask = static_cast<uint16_t>(MaxSample(pl));
    const RECT& r = pl.aeWindow;
    const int x0 = std::max(r.left, 0), x1 = std::min(r.right, w);
    const int y0 = std::max(r.top, 0), y1 = std::min(r.bottom, h);
    const size_t stride = BandStride<uint16_t>(w, spp);
    for (int y = y0; y < y1; ++y) {
        uint16_t* row = working + size_t(h - 1 - y) * stride;
        for (int x = x0; x < x1; ++x)
            for (unsigned c = 0; c < spp; ++c) row[size_t(x) * spp + c] ^= mask;
    }
}

// Step 18: the histograms of the frame (first form on request, second form when installed).
void Histograms(PipeLine16& pl, const uint16_t* input, size_t sent, const uint16_t* working, int w, int h,
                uint8_t bin) {
    if (pl.histogramRequest.load(std::memory_order_acquire) != 0) {
        TakeHistogramRequest(pl);
        const uint8_t* t =
            bin == 1 && HardwareLevel(pl) ? Trailer(pl, input, sent, 0, kTrailerHistogramValid + 1) : nullptr;
        if (t && (t[kTrailerHistogramValid] & 1) && Trailer(pl, input, sent, kTrailerHistogram, 256 * 8)) {
            std::lock_guard<std::recursive_mutex> lock(pl.locks[kLockHistogram]);
            for (int k = 0; k < 256; ++k) {
                uint64_t v = 0;
                std::memcpy(&v, t + kTrailerHistogram + 8 * size_t(k), 8);
                for (auto& a : pl.histPublished) a[k] = float(v);
            }
        } else if (working) {
            BandHistogram16Bgr(&pl, true, working, w, h, true, pl.histCaller);
        }
        DeliverHistogram(pl);
    }
    if (pl.HistCallbackV2 && working && HistGateAdmits(pl))
        Histogram16Bgr(&pl, working, w, h, true, pl.HistCallbackV2, pl.HistContextV2);
}

void MonoChain16(PlBase& base, PipeLine16& pl, uint16_t* input, uint8_t* output, uint16_t* aux,
                 const RECT* roi, uint8_t bin, bool still, const FrameInfo* info) {
    const size_t sent = size_t(std::max(roi ? roi->right - roi->left : pl.Width, 0)) *
                        size_t(std::max(roi ? roi->bottom - roi->top : pl.Height, 0));
    // 1. Level range reported by the camera.
    if (Stopped(pl)) return;
    if (HardwareLevel(pl)) CameraLevelRange(base, pl, input, sent);

    // 2. Size of the frame in hand.
    int w = 0, h = 0;
    FrameStepSize(pl, roi, bin, w, h);
    if (!input || w <= 0 || h <= 0) return;
    Samples16 d{pl, input, input, size_t(w) * size_t(h)};
    const unsigned spp = pl.BytesPerPixel ? pl.BytesPerPixel : 1;
    const uint8_t bits = pl.Bits >= 8 && pl.Bits <= 16 ? pl.Bits : 16;

    // 3. Working output.
    if (Stopped(pl)) return;
    uint16_t* working = nullptr;
    if (Is16BitOutput(pl.RgbFormat))
        working = aux ? aux : reinterpret_cast<uint16_t*>(output);
    else if (aux)
        working = aux;
    else if (output)
        working = reinterpret_cast<uint16_t*>(EnsureScratch16(&pl, pl.FrameScratch, w, h));

    // 4 - 11. Corrections, traced before and after for the caller's process callback.
    if (GetProcessCallback(pl).callback) Trace(pl, 'F', still, w, h, d.cur);
    if (pl.Ffc.Accum) {
        if (Stopped(pl)) return;
        FfcAccumRaw16Mono(&pl, d.cur, w, h);
    }
    if (pl.Ffc.Enable && pl.Ffc.Ready && !pl.Ffc.InCamera) {
        if (Stopped(pl)) return;
        // min((sample x gain) >> 12, maxval), the product in 64 bits.
        CalibApplyRaw16(&pl, d.writable(), w, h, kCalibFfc);
    }
    if (pl.Dfc.Accum && !(pl.FlaggedDarkOnly && !(info && (info->flag & kInfoDarkFrame)))) {
        if (Stopped(pl)) return;
        DfcAccumRaw16(&pl, d.cur, w, h, BayerOrderId::None);
    }
    if (pl.Dfc.Enable && pl.Dfc.Ready) {
        if (Stopped(pl)) return;
        CalibApplyRaw16(&pl, d.writable(), w, h, kCalibDfc); // floors at 0, then DfcApplyRaw16
    }
    if (pl.Fpnc.Accum) {
        if (Stopped(pl)) return;
        FpncAccumRaw16Mono(&pl, d.cur, w, h);
    }
    if (pl.Fpnc.Enable && pl.Fpnc.Ready) {
        if (Stopped(pl)) return;
        CalibApplyRaw16(&pl, d.writable(), w, h, kCalibFpnc); // clamped to 0 .. maxval
    }
    if (GetProcessCallback(pl).callback) {
        if (Stopped(pl)) return;
        Trace(pl, 'B', still, w, h, d.cur);
    }

    // 12. One-shot black level.
    if (pl.bbInitPending.load()) {
        if (Stopped(pl)) return;
        OneShotBlack(pl, input, sent, d.cur, w, h, roi, bin);
    }
    // 13. Software black level.
    const uint16_t black = pl.Param.blackBalance[0];
    if (!pl.CamBlackLevel && black > 0) {
        if (Stopped(pl)) return;
        uint16_t* s = d.writable();
        for (size_t i = 0; i < d.count; ++i) s[i] = s[i] > black ? uint16_t(s[i] - black) : 0;
    }
    // 14. The caller's 16-bit input table.
    if (pl.LinearTable && (pl.Param.marker & kPLMarkerLinear)) {
        if (Stopped(pl)) return;
        uint16_t* s = d.writable();
        const uint16_t* lut = pl.LinearTable;
        for (size_t i = 0; i < d.count; ++i) s[i] = lut[s[i]];
    }
    // 15. Denoise.
    if (!pl.CamDenoise) {
        if (Stopped(pl)) return;
        MedianDenoiseMono16(d.writable(), w, h, pl.Param.defectT1, pl.Param.defectT2);
    }
    if (!working) return;

    // 16. Working image and vignetting.
    if (Stopped(pl)) return;
    DemosaicMono16(&pl, still ? 1 : 0, w, h, d.cur, working);
    if (!roi && pl.Param.vignetEnable) {
        if (Stopped(pl)) return;
        BuildVignetteMap16(&pl, w, h);
        if (pl.VignetMap && pl.VignetGain)
            VignetteApply16Bgr(&pl, working, w, h, 0, pl.VignetMap.as<int32_t>(), pl.VignetGain.as<double>(),
                               pl.Bits);
    }
    // 17. Tone curve.
    const PLParamT& p = pl.Param;
    const bool ispModel = pl.ModelDesc && (pl.ModelDesc->flag & kModelIsp);
    if ((!ispModel || pl.IspBypass) && (p.brightness != 0 || p.contrast != 0 || p.gamma != 100)) {
        if (Stopped(pl)) return;
        MapWorking(pl.ToneLut, working, w, h, spp);
    }
    // 18. Histograms.
    if (Stopped(pl)) return;
    Histograms(pl, input, sent, working, w, h, bin);
    // 19. Level range of models that do not apply it in the camera.
    if (!HardwareLevel(pl) && (p.levelLow[3] != 0 || p.levelHigh[3] != 255)) {
        if (Stopped(pl)) return;
        LevelStep(pl, true, working, w, h);
    }
    // 20. Sharpening.
    if (Stopped(pl)) return;
    UnsharpMask16(&pl, working, w, h);
    // 21. AE rectangle.
    if (Stopped(pl)) return;
    BlinkAeRect(pl, working, w, h, spp);
    // 22. 8-bit output: each working sample shifted down to 8 bits.
    if (!Is16BitOutput(pl.RgbFormat) && output) {
        if (Stopped(pl)) return;
        const unsigned shift = bits - 8u;
        const size_t outStride = PaddedRowBytes(size_t(w), spp, 8);
        const size_t workStride = BandStride<uint16_t>(w, spp);
        const size_t n = size_t(w) * spp;
        for (int y = 0; y < h; ++y) {
            const uint16_t* s = working + size_t(y) * workStride;
            uint8_t* o = output + size_t(y) * outStride;
            for (size_t i = 0; i < n; ++i) o[i] = static_cast<uint8_t>(s[i] >> shift);
        }
    }
    // 23. Output conversion (mirror, pseudo colour, negative, turn), in buffers that hold either
    // orientation of the frame.
    if (Stopped(pl)) return;
    if (Is16BitOutput(pl.RgbFormat)) {
        ConvertOutput16(&pl, working, nullptr, w, h, true, 0, 0, ScratchNeed(w, h, spp, 16));
    } else {
        ConvertOutput16(&pl, output, aux, w, h, true, 0, output ? ScratchNeed(w, h, spp, 8) : 0,
                        aux ? ScratchNeed(w, h, spp, 16) : 0);
    }
}

} // namespace

void BaseImpl::DoPipeLine(uint8_t* data, FrameInfo* info, uint8_t pixelFormat, uint8_t* output, uint16_t* aux,
                          const ::RECT* roiIn, uint8_t bin, bool still) {
    const bool timed = LogVerboseOn();
    const uint64_t begin = timed ? NowUs() : 0;
    RECT roiRect{};
    const RECT* roi = nullptr;
    if (roiIn) {
        roiRect = RECT{roiIn->left, roiIn->top, roiIn->right, roiIn->bottom};
        roi = &roiRect;
    }
    if (m_pl) {
        // One frame runs with one set of settings: the setters wait until it is done. The grab thread's
        // exposure step does not: it holds the other part of the lock.
        const std::lock_guard<std::recursive_mutex> settings(m_pl->settingsLock.frame);
        if (!IsSample16Format(pixelFormat)) {
            PipeLineStep8(*m_pl, data, output, roi, bin, still, info);
        } else if (m_model && m_model->maxbitdepth > 8) {
            if (!(flags() & ZECAM_MODEL_MONO)) {
                if (PipeLine16* pl = m_pl->pl16.get())
                    PipeLineStep16(*pl, reinterpret_cast<uint16_t*>(data), output, aux, roi, bin, still,
                                   info);
            } else if (PipeLine16* pl = m_pl->pl16.get()) {
                MonoChain16(*m_pl, *pl, reinterpret_cast<uint16_t*>(data), output, aux, roi, bin, still,
                            info);
            }
        }
    }
    const uint32_t count = ++m_processCount;
    if (!timed) return;
    const uint32_t us = static_cast<uint32_t>(NowUs() - begin);
    m_processUs += us;
    if (count <= 100)
        ZLOG_V("%s: cnt = %u, us = %u", "DoPipeLine", count, us);
    else if (count % 100 == 0)
        ZLOG_V("%s: cnt = %u, us = %u", "DoPipeLine", count, m_processUs / 100);
    // The average is over the last hundred calls.
    if (count % 100 == 0) m_processUs = 0;
}

} // namespace zecam
