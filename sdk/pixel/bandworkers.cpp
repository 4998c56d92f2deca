#include "pixel/bandworkers.h"

#include "api/dllinit.h"
#include "api/log.h"
#include "models/model.h"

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
// tone curve, each behind an abort check.
void BandJob(void* ctx, unsigned band, int firstRow, int rows) {
    auto& f = *static_cast<BandFrame*>(ctx);
    PipeLineBase& pl = *f.pl;
    (void)band;
    (void)firstRow;
    (void)rows;
    if (!f.frameRoi && pl.Param.vignetEnable && pl.VignetMap && pl.VignetGain) {
        if (Aborted(pl)) return;
        // unfinished (SDK-wave2): vignetting kernel of the band kernels.
    }
    if (Aborted(pl)) return;
    // unfinished (SDK-wave2): colour adjustment, band histogram (into the per-band arrays of band),
    // level range and tone curve kernels of the band kernels.
}

} // namespace

void PL_RunBands(PipeLineBase* pl, BandFrame& frame, int rows) {
    if (!pl) return;
    frame.pl = pl;
    frame.mono = pl->Param.monochrome != 0;
    pl->Bands.Run(rows, &BandJob, &frame);
}

} // namespace zecam
