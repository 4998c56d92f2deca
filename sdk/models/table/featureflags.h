// The transport feature bits (Cam::GetFeatureFlags, 64 bits beyond the model flags): one name for each
// bit, in this one header, used by every module that sets or tests them. A few bits are read two ways
// by the parts that use them; both names are given here, next to each other.
#pragma once

#include <cstdint>

namespace zecam {

constexpr uint64_t kFeatSensorReload = 0x1;
constexpr uint64_t kFeatTriggerMix = 0x2; // external trigger mixed with software triggers; I/O lines
constexpr uint64_t kFeatIspNoGamma = 0x4;
constexpr uint64_t kFeatUsmInCamera = 0x8; // sharpening in the camera
constexpr uint64_t kFeatTaillight = 0x10;
constexpr uint64_t kFeatDenoise = 0x20; // denoise in the camera
constexpr uint64_t kFeatLoopTrigger = 0x40;
constexpr uint64_t kFeatAePercent = 0x80;
constexpr uint64_t kFeatTimeGainTogether = 0x80; // exposure time and gain are written together
constexpr uint64_t kFeatAntiShutter = 0x100;
constexpr uint64_t kFeatDelays = 0x200; // exposure and line delays
constexpr uint64_t kFeatGlobalReset = 0x400;
constexpr uint64_t kFeatSequencerPrecision = 0x800; // sequencer exposure precision
constexpr uint64_t kFeatLowPower = 0x1000;
constexpr uint64_t kFeatReadoutMode = 0x2000;
constexpr uint64_t kFeatHdrKB = 0x4000;
constexpr uint64_t kFeatFpncHw = 0x8000;    // fixed-pattern correction in the camera
constexpr uint64_t kFeatDefectHw = 0x10000; // the camera keeps its defect table itself
constexpr uint64_t kFeatIspBlackStats = 0x20000;
constexpr uint64_t kFeatExpoActive = 0x40000; // exposure-active output mode; I/O types 47..54
constexpr uint64_t kFeatOemId = 0x80000;
constexpr uint64_t kFeatCds = 0x100000;
constexpr uint64_t kFeatIspCurve = 0x200000;
constexpr uint64_t kFeatZeroOffset = 0x400000;
constexpr uint64_t kFeatSeqReset = 0x800000; // sequence time stamp reset
constexpr uint64_t kFeatTriggerCancel = 0x1000000;
constexpr uint64_t kFeatMechanicalShutter = 0x2000000;
constexpr uint64_t kFeatDarkFramesOnly = 0x2000000; // dark-field frames need the shutter closed
constexpr uint64_t kFeatOpenErrorCode = 0x4000000;
constexpr uint64_t kFeatBitRange = 0x8000000;
constexpr uint64_t kFeatSequencer = 0x10000000;
constexpr uint64_t kFeatUart = 0x20000000; // UART and I/O types 41..46
constexpr uint64_t kFeatSeqTimestamp = 0x40000000;
constexpr uint64_t kFeatTimedTrigger = 0x80000000ull;
constexpr uint64_t kFeatAutoBlackLevel = 0x100000000ull;
constexpr uint64_t kFeatDynamicDefect = 0x200000000ull;
constexpr uint64_t kFeatHwDynamicDefect = 0x200000000ull; // the camera's denoise is its dynamic defect filter
constexpr uint64_t kFeatHardwareAe = 0x400000000ull;
constexpr uint64_t kFeatChamberHT = 0x2000000000ull;
constexpr uint64_t kFeatEnvironmentHT = 0x4000000000ull;
constexpr uint64_t kFeatGainModes = 0x8000000000ull; // gain modes (HDR); sequencer gain not available
constexpr uint64_t kFeatGainFixed = 0x8000000000ull; // the analogue gain is not adjustable

// I/O-line codes that only a camera with a feature bit offers: the exposure-active output modes and the
// UART lines. Every other code needs no feature bit.
struct IoCodeFeature {
    int first;
    int last;
    uint64_t feature;
};
constexpr IoCodeFeature kIoCodeFeatures[] = {{47, 54, kFeatExpoActive}, {41, 46, kFeatUart}};

constexpr bool IoCodeOffered(int code, uint64_t features) {
    for (const IoCodeFeature& r : kIoCodeFeatures)
        if (code >= r.first && code <= r.last && !(features & r.feature)) return false;
    return true;
}

} // namespace zecam
