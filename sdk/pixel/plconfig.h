// The pipeline's operations on its parameter block (settings/plparam.h): defaults, loading with
// clamping, copying out, the AE limits, and the copies of the controller's callbacks.
#pragma once

#include "settings/plparam.h"

#include <cstdint>

namespace zecam {

struct PipeLine8;
struct PipeLine16;
struct PipeLineBase;
struct PLModelInfo;
struct PLSwCallbacks;
struct PLHwCallbacks;

// The defaults of a pipeline's block. out is the pipeline's own block (PLNew); the AE working threshold
// and the block's aeThldTrigger of pl are reset to 5 as well.
void DefaultPLParam8(PipeLine8* pl, PLConfigT* out);
void DefaultPLParam16(PipeLine16* pl, PLConfigT* out);
// Loads a block with clamping (a null in does nothing): under lock 0 the block is stored, the AE works
// from its exposure time and gain again and its state is reset; then every table is rebuilt, taking the
// RGB gains of gain mode from wbA/wbB.
void ImportPLParam8(PipeLine8* pl, const PLConfigT* in);
void ImportPLParam16(PipeLine16* pl, const PLConfigT* in);
// Copies the block out (a null out does nothing), the windows last set in pixels rescaled to 1e-7 units
// and, in RGB-gain mode, the live gains packed into wbA/wbB. Takes no lock.
void ExportPLParam8(PipeLine8* pl, PLConfigT* out);
void ExportPLParam16(PipeLine16* pl, PLConfigT* out);
// Sets the AE limits; 0 leaves a limit unchanged, a limit outside the absolute range is ignored (the
// limits are not compared with each other). A camera whose hardware AE is initialised gets both ranges.
void PL_SetAutoExpoRange(PipeLine8* pl, unsigned maxTime, unsigned minTime, unsigned short maxGain,
                         unsigned short minGain);
void PL_SetAutoExpoRange(PipeLine16* pl, unsigned maxTime, unsigned minTime, unsigned short maxGain,
                         unsigned short minGain);

// The pure parts of the operations above, on explicit inputs.
void DefaultPLBlock(const PLModelInfo& model, bool tempTint, uint8_t aeDefault, uint32_t expoDefault,
                    bool antiShutterCap, PLConfigT* out);
// Import steps 1-7: the block as it is stored. maxGamma is the process-wide gamma limit.
PLConfigT ClampImportedBlock(const PLConfigT& in, bool mono, bool tempTint, int32_t maxGamma);
// A pixel coordinate in 1e-7 units of size, rounded: (x x 10,000,000 + size / 2) / size; 0 for an
// empty size or a result outside int32.
int32_t PixelToRectUnits(int32_t x, int32_t size);

// The pipeline's five recursive locks are PipeLineBase::locks: constructed in order as array elements,
// so a failure to construct one destroys those already built in reverse order before it leaves, and
// they are destroyed last first with the pipeline.

// Copies of the creation record's callbacks, each in order (an empty one stays empty); destruction
// empties them last first.
void CopySwCallbacks(PLSwCallbacks& destination, const PLSwCallbacks& record);
void CopyHwCallbacks(PLHwCallbacks& destination, const PLHwCallbacks& record);
void DestroySwCallbacks(PLSwCallbacks& callbacks);
void DestroyHwCallbacks(PLHwCallbacks& callbacks);

} // namespace zecam
