// Bringing the pipeline object and the camera into agreement before a stream: the two start steps,
// the pipeline (re)creation for a format and size, and the pixel-format switch.
#pragma once

#include <cstdint>

namespace zecam {

class PlBase;

// Sample bits that one stored sample of a format carries (rescales black levels); 8 for unknown codes.
unsigned SampleBitsOf(uint8_t format);
// The on-board ISP is active unless "IspEnable" is -1, or it is not 1 and the camera's "Raw" is 1.
bool IspActive(const PlBase& b);

// True when the pipeline object was created or re-created, false when the existing one matches.
bool PLInit(PlBase& b, uint8_t newFormat);
void InitPipeLineStep1(PlBase& b);
// The saved maximum of the automatic exposure ("AeMaxTime", and "AeMaxGain" where the gain can
// change) into the controller, each only within the range below; a value outside it, or none, keeps
// the controller's. The open and the start read the limits alike, so that what a setter saved is what
// both restore.
// The range is the one the setters take (a time of 0 there stands for the default), so that every
// maximum they accept comes back.
constexpr uint32_t kAeMaxTimeLow = 1, kAeMaxTimeHigh = 5000000; // microseconds
constexpr uint32_t kAeMaxGainLow = 100, kAeMaxGainHigh = 5000;  // percent
void ReadAeLimits(PlBase& b);
void InitPipeLineStep2(PlBase& b);
void SwitchPipeline(PlBase& b, uint8_t newFormat, bool started);
void PutPixelFormat(PlBase& b, uint8_t newFormat, bool started);

} // namespace zecam
