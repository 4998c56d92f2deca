// The grab of a raw frame into a FrontBuffer (its reset before the grab, the grab through the
// controller's GrabRaw, the frame-information log) and the still path's fetch and conversion.
#pragma once

#include "pipeline/frontbuffer.h"

#include <zecam.h>

#include <cstdint>

namespace zecam {

class PlBase;

// Resets fb before a grab: binning byte, ROI and readout rectangles with their flags, pixel format,
// frame information cleared.
void PrepareFrontBuffer(PlBase& b, FrontBuffer& fb);
// Grabs one frame through b.GrabRaw and returns its result unchanged (> 0 frame, 0 none, < 0 failure);
// counts grabbed frames and logs the frame information at the verbose level.
int GrabFrame(PlBase& b, FrontBuffer& fb, uint32_t width, uint32_t height, const RunFlag* runFlag);
// The verbose grab line for a frame (the text GrabFrame logs), into out; empty when the frame logs none.
void GrabLogLine(const FrameInfo& info, uint32_t count, char* out, size_t size);

// What the still path reads of the device core's still buffer: the device core's still grab fills this
// record from its BackBuffer (output mode, ISP state, image block, raw frame).
struct StillFrame {
    uint8_t rgbFormat = 0;   // 0..5; above 5: no output (raw)
    uint8_t noIspOffset = 0; // do not use the ISP-offset defect list
    uint8_t* output = nullptr;
    FrontBuffer* front = nullptr;
};

// Grabs until a frame arrives (0 when the run flag drops first, the grab's negative result on failure),
// sizes it from resolution entry resolution and converts it; 1 on success. A camera that delivers no
// frame for the stream's stall margin (StreamStall) gives no still: kFetchStalled. A frame whose buffer
// cannot hold its unpacked samples is refused with 0x8007000E.
constexpr int kFetchStalled = 0x100;
int FetchFrame(PlBase& b, StillFrame& request, const RunFlag* runFlag, uint32_t resolution);
// Unpacks, corrects defects and converts the grabbed frame of request.front into request.output, under
// the settings lock as a video frame. A colour-mosaic frame with processed output becomes a Bayer mosaic
// first. False when the frame was refused (no room to unpack in place, a mosaic too small to convert).
bool ProcessFrame(PlBase& b, StillFrame& request);

} // namespace zecam
