// Automatic exposure (AE) on grabbed frames.
//
// Software AE: once per grabbed frame AutoExposure measures the brightness of the pipeline's AE window
// (or takes the camera's own reading), compares it with the target and computes a new exposure time and
// gain in the pipeline's settings block; PL_AutoExposure hands them to the camera through fnExpoBoth and
// reports convergence (13, once when AE settles, again only after it has left the band and settled
// again) or the failed end of a once-only run (14) through fnEventProc. The search
// keeps reference readings: one (state 1, proportional steps), a pair bracketing the target (state 2,
// interpolation), and for policy 1 a gain refinement at a held time (states 3 and 4).
// Hardware AE: a camera that runs AE itself appends its AE report word to each frame; PL_AutoExposure
// copies the reported time and gain into the settings and the frame information and forwards its verdict.
//
// Threads: PL_AutoExposure runs on the grab thread and takes the controller's settingsLock itself: its
// exposure part for the measurement and the step, so that it runs beside the frame step of an earlier
// frame, and the whole lock only to push a new exposure. The AE state changes under the pipeline's
// exposure lock, the measurement runs before it.
#pragma once

#include "pipeline/frontbuffer.h"
#include "pixel/pipeline.h"

#include <cstddef>
#include <cstdint>

namespace zecam {

class PlBase;

// Result codes of one step; 13 and 14 are also the event codes posted for them.
constexpr int kAeSkip = 0;      // nothing measured or acted on
constexpr int kAePend = 0x8000; // a new setting was computed, or the search goes on
constexpr int kAeConv = 13;     // converged
constexpr int kAeConvFail = 14; // a once-only run ended without converging

// "skip", "pend", "conv", "convfail", else "unknown".
const char* AeResultName(int code);

// Bytes of the pixel data of a w x h frame of format as the camera sends it, where its statistics
// trailer begins: packed formats rounded up to 16 bytes, others w x h x (3 RGB888, 2 YUV, else 1),
// doubled for the 16-bit pipeline.
size_t AeFrameBytes(uint8_t format, int width, int height, bool sixteen);

// The brightness (0..255) of the frame's AE window, or -1 when there is nothing to measure. data holds
// bytes readable bytes; roi (may be null) is the rectangle of the full frame the data holds.
int AeMeasure(PipeLine8& pl, const uint8_t* data, size_t bytes, const RECT* roi, const FrameInfo& info);
int AeMeasure(PipeLine16& pl, const uint8_t* data, size_t bytes, const RECT* roi, const FrameInfo& info);

// One software AE step on a measured brightness: freshness, range fixes, convergence test, reference
// bookkeeping and the new time and gain in pl.Param. Takes the exposure lock. Returns a result code.
int AeStep(PipeLineBase& pl, int nBri, const FrameInfo& info);

// Measurement and step; 0 when there is nothing to measure.
template <typename P>
int AutoExposure(P& pl, const uint8_t* data, size_t bytes, const RECT* roi, const FrameInfo& info) {
    const int nBri = AeMeasure(pl, data, bytes, roi, info);
    return nBri < 0 ? kAeSkip : AeStep(pl, nBri, info);
}

// Whether the scene changed under a running search (states 1 to 4).
bool isConditionChanged(PipeLineBase& pl, int nBri, uint8_t policy);
// Starts the search again from the current reading; true when it changed the settings.
bool AeRestart(PipeLineBase& pl, int nBri, uint8_t policy, uint16_t overexposure);
// Quantises (with both resources in play) and clamps the new time, clamps the new gain.
void AeApplyLimits(PipeLineBase& pl, uint32_t oldTime, bool doTime, bool doGain, const uint32_t timeRange[2],
                   const uint16_t gainRange[2]);

// The per-frame entry on the grab thread (the caller holds no part of b.settingsLock).
void PL_AutoExposure(PlBase& b, FrontBuffer& fb);

} // namespace zecam
