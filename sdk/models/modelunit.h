// Module models: the camera-model units that join device, transport and pipeline (sensor-family
// classes, model units, the class frame, the ordered registration list), the accessory units (focus
// units, filter wheel, LED light source, updater device) and the network camera's transport and device
// object. May include every layer below: accessories, device, pipeline, usb, net, pixel, settings,
// models/table and api/core.
//
// What every camera-model unit shares: the factory frame, the chip-id probe and open step of its
// pipeline controller, the frame read's time-out and trailer, and the ROI alignment rule.
//
// A unit is one source file per model: the transport class C<code> (the sensor-family base, then
// PlUsb<C<code>>, then the model's own fields: line length, window words, FPGA version word), the
// pipeline controller PlUsb<C<code>> (models/plusb.h), the device object ImplUsb<C<code>>
// (device/implusb.h) and the final class Impl<code>, built by NewUsb<Impl<code>> (models/newusb.h), which
// the unit's rows store as their factory.
#pragma once

#include "models/table/model.h"
#include "usb/cam.h"

#include <zecam.h>

#include <cstdint>

namespace zecam {

class CUsb;

// The family parameters the factory hands to the CUsb constructor.
struct UnitTransport {
    uint8_t endpoint;       // bulk IN endpoint number (0x80 is added)
    uint32_t transferCount; // bulk transfers in flight
    uint8_t family;         // 1: R2630 family
};
constexpr UnitTransport kUnitTransportDefault = {1, 4, 0};
constexpr UnitTransport kUnitTransportR2630 = {1, 14, 1};

// Milliseconds of a steady clock; tests give their own.
using UnitClock = uint64_t (*)();
uint64_t UnitSteadyMs();

// The chip-id probe: sleep 100 ms, read, compare, until the id matches, the private flag 0x80000 accepts
// any answer, or limitMs have passed since the probe began. A wrong answer logs "chipid mismatch"; the
// time-out logs "chipid timeout" under tag and gives 0x8007001F. read returns false for a failed read
// (the value then reads as 0). A model with two sensor revisions accepts alternate too (0: none); its log
// lines then name both ids.
using ChipIdRead = bool (*)(void* context, uint16_t* value);
HRESULT ProbeChipId(ChipIdRead read, void* context, uint16_t expected, const char* tag,
                    uint32_t limitMs = 2000, UnitClock clock = UnitSteadyMs, uint16_t alternate = 0);

// The open step of a unit's pipeline controller: bOpenUSB(openArg), the chip-id probe of register 0xFFFF
// (tag "OpenUSB"), the firmware protocol byte (request 0x10, stored in the transport; 0 when the request
// fails), then the FPGA version word from register 0xFEFF. Returns the first failing status, else the
// status of the FPGA word's read. Some cameras answer chip id and FPGA version at other registers.
HRESULT UnitOpenUsb(CUsb& usb, int openArg, uint16_t chipId, uint16_t* fpgaVersion,
                    UnitClock clock = UnitSteadyMs, uint16_t alternateChipId = 0,
                    uint16_t chipIdRegister = 0xFFFF, uint16_t fpgaVersionRegister = 0xFEFF);

// The time-out of one frame read: none (-1) while the transport waits for a trigger, else the largest
// automatic-exposure time (microseconds) / 1000 + 3000 ms.
int32_t UnitGrabTimeoutMs(uint32_t maxAutoExposureUs, bool triggerWait);

// The counters of a frame's trailer: time stamp (the u64 tick count at n-12 divided by the tick rate in
// ticks per microsecond) and sequence number (u32 at n-4, or n-20 after a 68-byte trailer, or n-sequenceAt
// when that is given), little-endian.
struct FrameTrailer {
    uint64_t timestamp;
    uint32_t sequence;
};
FrameTrailer ReadFrameTrailer(const uint8_t* frame, uint32_t length, uint32_t trailerBytes, double ticksPerUs,
                              uint32_t sequenceAt = 0);

// Long exposures by line doubling: while the exposure in rows does not fit in 16 bits, the line length
// doubles and the row count halves. The caller writes a changed line length (0x300C) before the row
// count (0x3012).
struct ExposureLines {
    uint32_t rows;
    uint32_t lineLength;
};
ExposureLines FitExposureRows(uint32_t rows, uint32_t lineLength);

// The ROI rule of the models that align their window: left down and right up to multiples of 8 (alignX),
// top down and bottom up to even rows; the all-zero rectangle is the whole resolution; a window narrower
// than minWidth (lower than minHeight) grows to it toward the side with more room. The result always lies
// inside width x height (rounding right up at the edge would otherwise reach past the sensor).
// The alignment alone, inside width x height: no minimum size, and the all-zero rectangle stays all zero.
CamRect AlignRoiRect(const CamRect& requested, int32_t width, int32_t height, int32_t alignX, int32_t alignY);

CamRect AdjustRoiRect(const CamRect& requested, int32_t width, int32_t height, int32_t minWidth = 320,
                      int32_t minHeight = 32, int32_t alignX = 8, int32_t alignY = 2);

} // namespace zecam
