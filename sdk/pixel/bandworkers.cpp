#include "pixel/bandworkers.h"

#include "api/dllinit.h"
#include "api/log.h"
#include "models/model.h"
#include "pixel/bandkernels.h"

namespace zecam {

void PL_Start(PipeLineBase* pl) {
    PL_Start(pl, OnlineCpus());
}

void PL_Start(PipeLineBase* pl, uint32_t cpus) {
    if (!pl) return;
    if (pl->Bands.running()) return;
    const uint64_t flags = pl->ModelDesc ? pl->ModelDesc->flag : 0;
    const uint64_t pixels =
        uint64_t(pl->Width > 0 ? pl->Width : 0) * uint64_t(pl->Height > 0 ? pl->Height : 0);
    const unsigned count = BandWorkerCount(cpus, flags, pl->PipelineFlag != 0, pixels);
    ZLOG_D("%s: thread = %u", "PL_Start", count);
    pl->Bands.Start(count);
    pl->BandsRunning.store(pl->Bands.running() ? 1 : 0, std::memory_order_release);
}

void PL_Stop(PipeLineBase* pl) {
    ZLOG_D("%s", "PL_Stop");
    if (!pl || !pl->Bands.running()) return;
    pl->Bands.Stop();
    pl->BandsRunning.store(0, std::memory_order_release);
}

void PL_Delete(PipeLineBase* pl) {
    ZLOG_D("%s", "PL_Delete");
    if (!pl) return;
    PL_Stop(pl);
    ZLOG_D("%s", "PL_DefectClear");
    // The object's buffers, locks and callback sets are members and go with it when its owner frees it.
    // unfinished (SDK-wave2): the pipeline's defect lists and the frame-rate estimator are released by
    // the defect and histogram code when they exist.
    DestroySwCallbacks(pl->softwareCallbacks);
    DestroyHwCallbacks(pl->hardwareCallbacks);
}

int BandWidth(const PipeLineBase& pl, const RECT* frameRoi, int binDivisor) {
    int w = frameRoi ? frameRoi->right - frameRoi->left : pl.Width;
    if (binDivisor >= 2) w = (w / binDivisor) & ~1;
    return w;
}

namespace {

bool Aborted(const PipeLineBase& pl) {
    return pl.Interrupted.load(std::memory_order_acquire) != 0;
}

// Steps of one band: vignetting (full frames only), colour adjustment, band histogram, level range,
// tone curve, each behind an abort check. The dispatcher's band (the last) counts into histCaller,
// worker k's into histWorkers[k].
template <typename P>
void BandSteps(BandFrame& f, P& pl, unsigned band, int firstRow, int rows) {
    using T = typename P::Sample;
    const unsigned spp = pl.BytesPerPixel ? pl.BytesPerPixel : 3;
    T* data = reinterpret_cast<T*>(f.output + size_t(firstRow) * f.stride);
    if (!f.frameRoi && pl.Param.vignetEnable && pl.VignetMap && pl.VignetGain) {
        if (Aborted(pl)) return;
        VignetteBand(pl, data, f.width, rows, firstRow);
    }
    if (Aborted(pl)) return;
    ColorAdjustBand(pl, f.mono, data, f.width, rows);
    if (pl.histWanted) {
        if (Aborted(pl)) return;
        const bool caller = band >= pl.Bands.workerCount();
        BandHist& hist = caller ? pl.histCaller : pl.histWorkers[band];
        if constexpr (sizeof(T) == 1) {
            if (pl.ColorBGR)
                BandHistogram8Bgr(&pl, f.mono, data, f.width, rows, false, hist);
            else
                BandHistogram8Rgb(&pl, f.mono, data, f.width, rows, false, hist);
        } else {
            if (pl.ColorBGR)
                BandHistogram16Bgr(&pl, f.mono, data, f.width, rows, false, hist);
            else
                BandHistogram16Rgb(&pl, f.mono, data, f.width, rows, false, hist);
        }
    }
    if (LevelStepWanted(pl, f.mono)) {
        if (Aborted(pl)) return;
        LevelStep(pl, f.mono, data, f.width, rows);
    }
    if (ToneStepAllowed(pl)) {
        if (Aborted(pl)) return;
        ToneStep(ToneCurveTable(pl), spp, data, f.width, rows);
    }
}

void BandJob(void* ctx, unsigned band, int firstRow, int rows) {
    auto& f = *static_cast<BandFrame*>(ctx);
    if (f.wide)
        BandSteps(f, *static_cast<PipeLine16*>(f.pl), band, firstRow, rows);
    else
        BandSteps(f, *static_cast<PipeLine8*>(f.pl), band, firstRow, rows);
}

} // namespace

void PL_RunBands(PipeLineBase* pl, BandFrame& frame, int rows) {
    if (!pl) return;
    frame.pl = pl;
    frame.mono = pl->Param.monochrome != 0;
    pl->Bands.Run(rows, &BandJob, &frame);
}

} // namespace zecam
