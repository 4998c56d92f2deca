// Defect-pixel correction of a frame in place, before demosaicing, from the defect list of the frame's
// camera mode. The list is first turned into a cache entry for the frame's geometry (CalDefect:
// positions moved into the readout rectangle, out-of-frame defects and neighbours dropped, automatic
// neighbours chosen near the borders); the kernels then only read the cached records.
//
// d is the distance of same-colour neighbours: 2 on colour (Bayer) sensors, 1 on monochrome ones.
// Raw frames use every code; YUV frames (two bytes per pixel, the first corrected) only automatic
// interior defects; RGB888 frames (three bytes per pixel) the listed and automatic interior defects.
//
// The cache (64 entries: mode m, or 32 + m for an ISP-offset copy) is rebuilt only when a mode's frame
// geometry changes. The pipeline and grab threads and the still path may correct frames at the same
// time, so the cache is used under DefectCacheLock.
#pragma once

#include "pixel/defectlist.h"
#include "pixel/pipeline.h"

#include <cstdint>

namespace zecam {

// A readout rectangle: the frame holds only these sensor pixels (right and bottom exclusive).
struct DefectReadout {
    int left, top, right, bottom;
};

// Builds or reuses the cache entry of list for a w x h frame (readout may be null) with neighbour
// distance d; returns it, or null when it has no records. Call with DefectCacheLock held.
const DefectModeList* CalDefect(PipeLineBase& pl, const DefectModeList& list, int w, int h,
                                const DefectReadout* readout, int d);

// Correct a frame of the pipeline's pixel format in place (nothing unless "EnableDefect" and flag
// bit 12 are on). width x height is the frame's size; a readout rectangle replaces it with its own.
void CorrectDefects8(PipeLine8& pl, const DefectModeList& list, int width, int height, uint8_t* pixels,
                     const DefectReadout* readout);
void CorrectDefects16(PipeLine16& pl, const DefectModeList& list, int width, int height, uint16_t* pixels,
                      const DefectReadout* readout);

// Drops the whole cache (the defect tables were cleared).
void PL_DefectClear(PipeLineBase& pl);

} // namespace zecam
