// StillRequest: one snap request as it waits in the device's request queue, from snap to the pipeline
// thread, which serves the queue in order between video frames.
#pragma once

#include <cstdint>

namespace zecam {

// Output modes of a still request beyond the RgbFormat codes 0..5; delivery treats every value above 5
// as raw.
constexpr uint8_t kStillRawProcessed = 253; // raw, with the configuration's raw-with-processing form
constexpr uint8_t kStillRaw = 254;
// snap's resolution arguments: the still-resolution index, and the preview resolution.
constexpr uint32_t kSnapStillResolution = 0xEEEEEEEE;
constexpr uint32_t kSnapPreviewResolution = 0xFFFFFFFF;
// snap's rgb low byte that chooses the output mode automatically.
constexpr uint8_t kSnapAutoOutput = 0xFF;

struct StillRequest {
    uint64_t tag = 0;       // the caller's value, handed back with each still
    uint32_t count = 0;     // stills still to deliver
    uint8_t resolution = 0; // resolution index
    uint8_t raw = 0;        // 1: a raw still
    uint8_t mode = 0;       // output mode: RgbFormat 0..5, kStillRawProcessed or kStillRaw
    uint8_t spare = 0;
    // A still of the stream is the first frame the camera began after the snap: grab numbers from
    // fromGrab on (the mark of a setting written at the snap); 0 when the transport numbers no grabs.
    uint32_t fromGrab = 0;
    // The exposure in force at the snap while automatic exposure is off (time 0: none known): a stream
    // still whose frame carries no exposure of its own is stamped with it.
    uint32_t expoTime = 0;
    uint16_t expoGain = 0;
};

} // namespace zecam
