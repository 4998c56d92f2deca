#include "pixel/bandworkers.h"

#include "api/core/log.h"
#include "models/table/model.h"
#include "pixel/bandkernels.h"
#include "pixel/bandpool.h"
#include "pixel/defectcorrect.h"
#include "pixel/demosaic.h"
#include "pixel/pixelformat.h"

#include <algorithm>

namespace zecam {

void PL_Start(PipeLineBase* pl) {
    PL_Start(pl, UsableCpus());
}

void PL_Start(PipeLineBase* pl, uint32_t cpus) {
    if (!pl) return;
    if (pl->Bands.running()) return;
    const uint64_t flags = pl->ModelDesc ? pl->ModelDesc->flag : 0;
    const uint64_t pixels =
        uint64_t(pl->Width > 0 ? pl->Width : 0) * uint64_t(pl->Height > 0 ? pl->Height : 0);
    const unsigned count = BandWorkerCount(cpus, flags, pl->pipelineOption != 0, pixels);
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
    PL_DefectClear(*pl);
    // The object's buffers, locks and callback sets are members and go with it when its owner frees it.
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

namespace {

// Rows of one strip: the demosaic's output of 16 rows (5472 pixels of 3 bytes: 263 KB) stays in the
// second-level cache for the band steps.
constexpr int kStripRows = 16;

template <typename T>
struct MosaicTables {
    const T* wb[3];
    const T* linear;
    uint8_t composed[3][256]; // 8-bit samples: black level, white balance and linear table in one
};

// The mosaic stages on row y in place: black level, white-balance table, linear table, as the
// whole-frame kernels apply them one after the other.
template <typename T>
void PrepareRow(const BayerBands& f, const MosaicTables<T>& t, T* row, int y) {
    const int ce = BayerSiteColour(f.order, unsigned(y), 0), co = BayerSiteColour(f.order, unsigned(y), 1);
    const size_t w = size_t(f.width), pairs = w / 2;
    if constexpr (sizeof(T) == 1) {
        // The three stages composed into one table per colour.
        LutPairs8(row, w, t.composed[ce], t.composed[co]);
        return;
    }
    if (f.black) {
        const T le = T(f.levels[ce]), lo = T(f.levels[co]);
        for (size_t j = 0; j < pairs; ++j) {
            const T a = row[2 * j], b = row[2 * j + 1];
            row[2 * j] = a > le ? T(a - le) : T(0);
            row[2 * j + 1] = b > lo ? T(b - lo) : T(0);
        }
        if (w & 1) row[w - 1] = row[w - 1] > le ? T(row[w - 1] - le) : T(0);
    }
    if (f.wb) {
        const T* te = t.wb[ce];
        const T* to = t.wb[co];
        for (size_t j = 0; j < pairs; ++j) {
            row[2 * j] = te[row[2 * j]];
            row[2 * j + 1] = to[row[2 * j + 1]];
        }
        if (w & 1) row[w - 1] = te[row[w - 1]];
    }
    if (f.linear)
        for (size_t x = 0; x < w; ++x) row[x] = t.linear[row[x]];
}

template <typename P>
void TablesOf(const BayerBands& f, const P& pl, MosaicTables<typename P::Sample>& t) {
    for (int c = 0; c < 3; ++c) t.wb[c] = pl.WbLut[c];
    t.linear = pl.LinearTable;
    if constexpr (sizeof(typename P::Sample) == 1)
        for (int c = 0; c < 3; ++c)
            for (int v = 0; v < 256; ++v) {
                uint8_t s = uint8_t(v);
                if (f.black) s = s > uint8_t(f.levels[c]) ? uint8_t(s - uint8_t(f.levels[c])) : uint8_t(0);
                if (f.wb) s = pl.WbLut[c][s];
                if (f.linear) s = pl.LinearTable[s];
                t.composed[c][v] = s;
            }
}

bool AnyMosaicStage(const BayerBands& f) {
    return f.black || f.wb || f.linear;
}

// Mosaic rows [first, first + rows) as band `band`: the mosaic stages on its own rows except those at
// band edges (edgeTop: the first row was prepared by the dispatcher; edgeBottom: the last), then per
// strip the demosaic and the band steps.
template <typename P>
void BayerBandRows(BayerBands& f, P& pl, unsigned band, int first, int rows, bool edgeTop, bool edgeBottom) {
    using T = typename P::Sample;
    constexpr bool eight = sizeof(T) == 1;
    const unsigned spp = pl.BytesPerPixel ? pl.BytesPerPixel : 3;
    auto aborted = [&] { return f.abortable && Aborted(pl); };
    BandHist* hist = nullptr;
    if (f.histogram) {
        hist = band >= pl.Bands.activeWorkers() ? &pl.histCaller : &pl.histWorkers[band];
        BandHistogramClear(f.mono, *hist);
    }
    if (rows <= 0) return;
    T* mosaic = static_cast<T*>(f.mosaic);
    MosaicTables<T> tables;
    TablesOf(f, pl, tables);
    const bool prepare = AnyMosaicStage(f);
    const bool upsideDown = pl.UpsizeDown != 0;
    const int end = first + rows;
    int prepared = first; // next own row for the mosaic stages
    for (int s0 = first; s0 < end; s0 += kStripRows) {
        const int s1 = std::min(s0 + kStripRows, end);
        if (prepare) {
            // The demosaic of row s1 - 1 reads row s1: prepare through it when it is the band's own.
            const int upTo = std::min(s1 + 1, end);
            if (prepared < upTo && aborted()) return;
            for (; prepared < upTo; ++prepared) {
                if ((edgeTop && prepared == first) || (edgeBottom && prepared == end - 1)) continue;
                PrepareRow<T>(f, tables, mosaic + size_t(prepared) * size_t(f.width), prepared);
            }
        }
        if (aborted()) return;
        T* out = reinterpret_cast<T*>(f.output);
        if constexpr (eight)
            DemosaicRows8(f.order, pl.ChannelTable, mosaic, out, f.width, f.height, pl.Bits, spp, upsideDown,
                          s0, s1 - s0);
        else
            DemosaicRows16(f.order, pl.ChannelTable, mosaic, out, f.width, f.height, pl.Bits, spp, upsideDown,
                           s0, s1 - s0);
        // The strip's output rows: the same rows top-down, mirrored bottom-up.
        const int outFirst = upsideDown ? s0 : f.height - s1;
        const int n = s1 - s0;
        T* data = reinterpret_cast<T*>(f.output + size_t(outFirst) * f.stride);
        if (!f.frameRoi && pl.Param.vignetEnable && pl.VignetMap && pl.VignetGain) {
            if (aborted()) return;
            VignetteBand(pl, data, f.width, n, outFirst);
        }
        if (aborted()) return;
        ColorAdjustBand(pl, f.mono, data, f.width, n);
        if (hist) {
            if (aborted()) return;
            BandHistogramAdd(pl, f.mono, data, f.width, n, *hist);
        }
        if (LevelStepWanted(pl, f.mono)) {
            if (aborted()) return;
            LevelStep(pl, f.mono, data, f.width, n);
        }
        if (ToneStepAllowed(pl)) {
            if (aborted()) return;
            ToneStep(ToneCurveTable(pl), spp, data, f.width, n);
        }
    }
}

template <typename P>
void PrepareEdges(BayerBands& f, P& pl, unsigned workers) {
    using T = typename P::Sample;
    T* mosaic = static_cast<T*>(f.mosaic);
    MosaicTables<T> tables;
    TablesOf(f, pl, tables);
    int done = -1; // rows come in increasing order; a row shared by two edges is prepared once
    for (unsigned i = 1; i <= workers; ++i) {
        int b = 0, n = 0;
        BandPool::BandOf(f.height, workers, i, b, n);
        if (b <= 0 || b >= f.height) continue;
        for (int y = b - 1; y <= b; ++y)
            if (y > done) {
                PrepareRow<T>(f, tables, mosaic + size_t(y) * size_t(f.width), y);
                done = y;
            }
    }
}

struct BayerJobContext {
    BayerBands* f;
    unsigned workers;
};

void BayerJob(void* ctx, unsigned band, int firstRow, int rows) {
    auto& c = *static_cast<BayerJobContext*>(ctx);
    BayerBands& f = *c.f;
    // A band edge inside the frame was prepared by the dispatcher.
    const bool top = firstRow > 0 && firstRow < f.height;
    const bool bottom = band < c.workers && firstRow + rows > 0 && firstRow + rows < f.height;
    if (f.wide)
        BayerBandRows(f, *static_cast<PipeLine16*>(f.pl), band, firstRow, rows, top, bottom);
    else
        BayerBandRows(f, *static_cast<PipeLine8*>(f.pl), band, firstRow, rows, top, bottom);
}

} // namespace

void PL_RunBands(PipeLineBase* pl, BandFrame& frame, int rows) {
    if (!pl) return;
    frame.pl = pl;
    frame.mono = pl->Param.monochrome != 0;
    pl->Bands.Run(rows, &BandJob, &frame);
}

bool BayerBandsServe(PipeLineBase& pl, unsigned order, unsigned algorithm) {
    if (order > 3 || (pl.BytesPerPixel != 3 && pl.BytesPerPixel != 4)) return false;
    if (!DemosaicRunsBilinear(algorithm)) return false;
    return !GetDemosaicCallback(pl).callback && !GetProcessCallback(pl).callback;
}

void PL_RunBayerBands(PipeLineBase* pl, BayerBands& frame) {
    if (!pl || !frame.mosaic || !frame.output || frame.width <= 0 || frame.height <= 0) return;
    frame.pl = pl;
    const unsigned workers = pl->Bands.activeWorkers();
    if (AnyMosaicStage(frame)) {
        if (frame.wide)
            PrepareEdges(frame, *static_cast<PipeLine16*>(pl), workers);
        else
            PrepareEdges(frame, *static_cast<PipeLine8*>(pl), workers);
    }
    BayerJobContext ctx{&frame, workers};
    pl->Bands.Run(frame.height, &BayerJob, &ctx);
}

void RunBayerBandsHere(BayerBands& frame) {
    if (!frame.pl || !frame.mosaic || !frame.output || frame.width <= 0 || frame.height <= 0) return;
    BayerJobContext ctx{&frame, 0};
    // Counted as the dispatcher's band: the band index lies past every worker.
    BayerJob(&ctx, kMaxBandWorkers, 0, frame.height);
}

} // namespace zecam
