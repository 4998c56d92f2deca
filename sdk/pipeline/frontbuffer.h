// The records a raw frame travels in: FrontBuffer (one grabbed frame on its way from the grab thread to
// the pipeline thread), FrameInfo (the 112-byte frame information, whose prefixes are the exported
// OrbcamFrameInfoV2/V3/V4), DateTimeNs, and the two time conversions of the frame information.
#pragma once

#include "usb/cam.h"

#include <zecam.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zecam {

// The device core's run flag of a worker thread (also declared beside the transport).
using RunFlag = std::atomic<uint8_t>;

// Flag bits of FrameInfo::flag.
constexpr uint32_t kInfoSeq = 0x1;
constexpr uint32_t kInfoTs = 0x2;
constexpr uint32_t kInfoExpoTime = 0x4;
constexpr uint32_t kInfoExpoGain = 0x8;
constexpr uint32_t kInfoAux16 = 0x10;
constexpr uint32_t kInfoAux32 = 0x20;
constexpr uint32_t kInfoUtc = 0x40; // utcstart, utcend, position
constexpr uint32_t kInfoLumFv = 0x80;
constexpr uint32_t kInfoAuxWide = 0x100;
constexpr uint32_t kInfoDark = 0x200;            // a dark frame (the shutter was closed)
constexpr uint32_t kInfoOb = 0xC00;              // hob and vob (either bit)
constexpr uint32_t kInfoStillFromVideo = 0x8000; // a still taken from the video stream

// Little-endian, no gaps but the reserved fields; a public format.
struct FrameInfo {
    uint32_t width; // of the delivered image
    uint32_t height;
    uint32_t flag;
    uint32_t seq;
    uint64_t ts;
    uint32_t aux32;
    uint32_t expotime; // microseconds
    uint16_t expogain;
    uint16_t aux16;
    uint32_t reserved36;
    uint16_t hob;
    uint16_t vob;
    uint32_t lum;
    uint64_t fv;
    uint64_t aux64;
    uint32_t aux32a;
    uint32_t aux32b;
    uint64_t utcstart; // nanoseconds since 1970-01-01 UTC
    uint64_t utcend;
    int32_t longitude; // millionths of a degree
    int32_t latitude;
    int32_t altitude; // thousandths of the camera's unit
    uint16_t satellite;
    uint16_t reserved102;
    uint32_t meany; // never leaves the SDK
    uint32_t peaky;
};

static_assert(sizeof(FrameInfo) == 112, "FrameInfo is 112 bytes");
static_assert(offsetof(FrameInfo, seq) == 12 && offsetof(FrameInfo, ts) == 16);
static_assert(offsetof(FrameInfo, aux32) == 24 && offsetof(FrameInfo, expotime) == 28);
static_assert(offsetof(FrameInfo, expogain) == 32 && offsetof(FrameInfo, aux16) == 34);
static_assert(offsetof(FrameInfo, hob) == 40 && offsetof(FrameInfo, vob) == 42);
static_assert(offsetof(FrameInfo, lum) == 44 && offsetof(FrameInfo, fv) == 48);
static_assert(offsetof(FrameInfo, aux64) == 56 && offsetof(FrameInfo, aux32a) == 64);
static_assert(offsetof(FrameInfo, aux32b) == 68 && offsetof(FrameInfo, utcstart) == 72);
static_assert(offsetof(FrameInfo, utcend) == 80 && offsetof(FrameInfo, longitude) == 88);
static_assert(offsetof(FrameInfo, latitude) == 92 && offsetof(FrameInfo, altitude) == 96);
static_assert(offsetof(FrameInfo, satellite) == 100 && offsetof(FrameInfo, meany) == 104);
static_assert(offsetof(FrameInfo, peaky) == 108);
static_assert(sizeof(OrbcamFrameInfoV4) == 104 && offsetof(OrbcamFrameInfoV4, satellite) == 100,
              "the exported record is a prefix of FrameInfo");

constexpr uint8_t kFrontBufferKind = 'F';
constexpr uint8_t kBackBufferKind = 'B'; // a back buffer carrying a still through the front queue
constexpr uint8_t kNoPixelFormat = 21;

struct FrontBuffer {
    FrontBuffer* next = nullptr; // queue links of the device core (a record is on one list at a time)
    FrontBuffer* prev = nullptr;
    uint8_t kind = kFrontBufferKind;
    uint8_t pixelFormat = kNoPixelFormat;
    uint8_t roiActive = 0;  // the ROI is set and smaller than the full frame
    uint8_t readoutRoi = 0; // the frame holds only the pixels of readoutRect
    uint8_t stillPath = 0;
    uint8_t still = 0;            // selects the still-mode defect lists
    uint8_t binMethod = 0;        // high nibble of the digital-binning byte
    uint8_t binFactor = 0;        // low nibble; 0 or 1 = none
    uint8_t defectsCorrected = 0; // the grab thread repaired the frame's defect pixels already
    CamRect roiRect;
    CamRect readoutRect;
    uint8_t* data = nullptr;   // first byte of the pixel data
    uint8_t* buffer = nullptr; // start of the allocation (64-byte aligned)
    uint32_t capacity = 0;     // bytes at buffer
    uint32_t trailerBytes = 0; // bytes after the pixel data (the camera's trailer)
    uint32_t grabNumber = 0;   // the controller's count of grabbed frames at this one (GrabFrame)
    FrameInfo info{};
};

// Bytes from data to the end of the allocation (0 when data lies outside it).
inline size_t RoomAtData(const FrontBuffer& fb) {
    if (!fb.data || !fb.buffer || fb.data < fb.buffer || fb.data > fb.buffer + fb.capacity) return 0;
    return fb.capacity - static_cast<size_t>(fb.data - fb.buffer);
}

struct DateTimeNs {
    uint16_t year;  // full, e.g. 2024
    uint16_t month; // 1..12
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t millisecond;
    uint16_t microsecond;
    uint16_t nanosecond;
};

// The camera's 15-byte packed date-time (year, month and day as decimal digit values; hour, minute,
// second plain; ms, us, ns little-endian u16) to nanoseconds since 1970. No validation: out-of-range
// values fold into their neighbouring units.
uint64_t PackedTimeToNs(const uint8_t packed[15]);
// Breaks nanoseconds since 1970 down as UTC; false (out unchanged) when the C library cannot.
bool UtcFromNs(uint64_t ns, DateTimeNs& out);

} // namespace zecam
