// The vignetting tables of a pipeline: VignetMap, the integer radius of every pixel of the configured
// Width x Height frame, and VignetGain, the gain per integer radius from the settings block's amount A
// and mid point M. The per-pixel application belongs to the band kernels.
#pragma once

namespace zecam {

struct PipeLine8;
struct PipeLine16;

// Brings both tables up to date for a frame of width x height. Nothing happens while the size equals
// VignetMapWidth x VignetMapHeight (setting A or M writes 0 to VignetMapWidth to force a rebuild).
// When a buffer cannot be allocated both tables are left missing and the next call tries again.
void BuildVignetteMap8(PipeLine8* pl, int width, int height);
void BuildVignetteMap16(PipeLine16* pl, int width, int height);

} // namespace zecam
