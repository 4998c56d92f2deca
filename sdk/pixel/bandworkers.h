// The band worker pool of a pipeline object: start and stop with the stream, the per-frame band
// dispatch, and the deletion of the object's workers and lists.
#pragma once

#include "pixel/pipeline.h"

#include <cstdint>

namespace zecam {

// Decides the worker count from the model flags, the processor count (unless given, the processors the
// process may run on: UsableCpus()), the pipeline's band-worker option and its frame size, logs it and
// starts the workers. A pool that already runs is left alone.
void PL_Start(PipeLineBase* pl);
void PL_Start(PipeLineBase* pl, uint32_t cpus);
// Ends and joins the workers; a null pipeline or a stopped pool is left alone.
void PL_Stop(PipeLineBase* pl);
// Stops the workers and drops what the object holds outside its own members; the owner frees it.
void PL_Delete(PipeLineBase* pl);

// Band width of a frame: the ROI width when a ROI is given, else the pipeline width; divided by a
// binning divisor of 2 or more and rounded down to even.
int BandWidth(const PipeLineBase& pl, const RECT* frameRoi, int binDivisor);

// The band job over the output image of a frame: output rows of stride bytes. Steps run in band order
// with an abort check (the pipeline's Interrupted flag) before each.
struct BandFrame {
    PipeLineBase* pl;
    uint8_t* output;
    size_t stride; // bytes per output row
    int width;     // band width in pixels
    const RECT* frameRoi;
    bool mono;
    bool wide = false; // the pipeline is a PipeLine16 (16-bit samples)
};
void PL_RunBands(PipeLineBase* pl, BandFrame& frame, int rows);

// The Bayer road from the mosaic to the finished band steps, fused so that each output row is written
// once: per strip of rows the mosaic stages (software black level, white-balance tables, linear table)
// into rows of the band's own, the mosaic itself only read; then per few output rows the bilinear
// demosaic (DemosaicRowTo) and the band steps on those rows while they are in the cache (vignetting on
// full frames, colour adjustment, band histogram, level range, tone curve): in the output itself, or in
// a small buffer copied to it when the output's rows lie further apart than the steps' rows. Per pixel
// the stages and their order are those of the whole-frame road, so the image is the same.
//
// Over the band workers every band takes a contiguous range of mosaic rows; the demosaic of a band's
// edge rows reads one row of each neighbour, which the band prepares for itself: nobody writes the
// mosaic while the bands run.
struct BayerBands {
    PipeLineBase* pl = nullptr;
    const void* mosaic = nullptr; // width x height samples (the pipeline's sample type), read only
    uint8_t* output = nullptr;    // the demosaiced image, rows of stride bytes, bottom-up unless UpsizeDown
    size_t stride = 0;
    int width = 0, height = 0;
    BayerOrderId order = BayerOrderId::GBRG; // Bayer order of mosaic row 0
    bool black = false; // software black level: levels red, green, blue, subtracted stopping at 0
    uint16_t levels[3] = {};
    bool wb = false;                // white-balance tables
    bool linear = false;            // the linear table
    const RECT* frameRoi = nullptr; // vignetting only without one
    bool mono = false;
    bool histogram = false; // band histograms into histCaller / histWorkers
    bool abortable = false; // the frame step's abort check (Interrupted) before each strip and each chunk
    bool wide = false;      // the pipeline is a PipeLine16
};
// Whether the road serves a frame: a mosaic Bayer order, 3 or 4 samples per pixel, a bilinear algorithm
// and none of the caller's demosaic or process hooks (they see the whole frame between the stages).
bool BayerBandsServe(PipeLineBase& pl, BayerOrderId order, unsigned algorithm);
// Over the band workers (the calling thread takes the last band).
void PL_RunBayerBands(PipeLineBase* pl, BayerBands& frame);
// On the calling thread alone, the whole frame as one band counted as the dispatcher's.
void RunBayerBandsHere(BayerBands& frame);

} // namespace zecam
