// The band worker pool of a pipeline object: start and stop with the stream, the per-frame band
// dispatch, and the deletion of the object's workers and lists.
#pragma once

#include "pixel/pipeline.h"

#include <cstdint>

namespace zecam {

// Decides the worker count from the model flags, the processor count (OnlineCpus() unless given), the
// pipeline's band-worker option and its frame size, logs it and starts the workers. A pool that already
// runs is left alone.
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

} // namespace zecam
