// The complete table update of a pipeline object from its settings block: statistics windows,
// white-balance gains, level, white-balance, hue/saturation, tone and pseudo-colour tables.
#pragma once

#include "pixel/pipeline.h"
#include "pixel/plconfig.h"

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>

namespace zecam {

// fromParam true (parameter import) takes the RGB gains of gain mode from wbA/wbB; false (pipeline
// creation after the saved keys) keeps the live wbGain and the statistics windows set in pixels
// (windowSet). Runs on the caller's thread without a lock:
// a frame processed meanwhile may see a mixture of old and new table entries.
void UpdateAllLuts8(PipeLine8& pl, bool fromParam);
void UpdateAllLuts16(PipeLine16& pl, bool fromParam);

// One window from 1e-7 units of width x height into pixel coordinates, right and bottom exclusive:
// rounded to nearest (halves up), clamped into the image (left and top to [0, size - 1], right and
// bottom to [0, size], so a window that reaches the image's edge comes back whole), left/right and
// top/bottom swapped when reversed. A negative or
// over-large product gives 0; an empty image (width or height 0 or below) gives coordinate 0.
void ScaleWindow(int32_t width, int32_t height, RECT& out, const RECT& in);
inline void ScaleWindow(int32_t width, int32_t height, RECT& out, const int32_t in[4]) {
    ScaleWindow(width, height, out, RECT{in[0], in[1], in[2], in[3]});
}

// Window k in use (0 AE, 1 AWB, 2 ABB) and its wanted form.
RECT& StatWindow(PipeLineBase& pl, int k);
// Window k in use from the wanted one: the wanted window when it lies inside windowBounds (the whole
// Width x Height frame when those are all zero), else the bounds' centre fifth, at least 4 x 4 where the
// bounds allow. True when the window in use changed; a new AE window restarts AE's frame count.
bool FitStatWindow(PipeLineBase& pl, int k);

// The saved pseudo-colour selection: the tree's child "PseudoEnable" as a 16-bit signed number (classic
// locale, trailing white space allowed), clamped to -1..27; 0 for a null tree, a missing key or a text
// that does not parse.
int32_t ReadPseudoEnable(const boost::property_tree::ptree* tree);

} // namespace zecam
