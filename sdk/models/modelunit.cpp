/*
 * Gives camera units their common open sequence and the arithmetic for grab time-outs, frame
 * trailers, exposure rows and ROI rectangles. UnitOpenUsb opens the transport, polls the chip id
 * through ProbeChipId and ReadRegister, then reads the protocol byte and the FPGA version; a
 * failed open or poll ends it early. The calculations depend on their arguments alone, and both
 * ROI functions run AlignSpan once per axis.
 */
#include "models/modelunit.h"

#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "usb/cusb.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace zecam {

namespace {

constexpr uint8_t kProtocolByteRequest = 0x10;
constexpr uint32_t kProbeStepMs = 100;

// A register of a transport, read by the chip-id probe.
struct RegisterOf {
    CUsb& usb;
    uint16_t address;
};
// A transport error becomes false, which ProbeChipId takes as chip id 0 and polls again.
bool ReadRegister(void* context, uint16_t* value) {
    const RegisterOf& r = *static_cast<RegisterOf*>(context);
    return r.usb.UsbReadReg(r.address, value) >= 0;
}

uint64_t LoadLe(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Rounds lo down and hi up to multiples of align, keeps them inside [0, limit], then widens the span to
// at least min toward the side with more room, still inside [0, limit].
void AlignSpan(int32_t& lo, int32_t& hi, int32_t limit, int32_t min, int32_t align) {
    if (lo % align) lo = lo / align * align;
    if (hi % align) hi = hi / align * align + align;
    lo = std::clamp(lo, 0, limit);
    hi = std::clamp(hi, lo, limit);
    // With limit 100, min 80 and a span of 40 to 60, the room is equal, so lo becomes -20 and the
    // last step shifts the span to 0 to 80. Widening does not align again: edges stay multiples of
    // align only if min and limit are multiples too.
    if (hi - lo < min) {
        if (lo < limit - hi)
            hi = lo + min;
        else
            lo = hi - min;
    }
    if (hi > limit) {
        hi = limit;
        lo = hi - min;
    }
    if (lo < 0) {
        lo = 0;
        hi = std::min(min, limit);
    }
}

} // namespace

uint64_t UnitSteadyMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

HRESULT ProbeChipId(ChipIdRead read, void* context, uint16_t expected, const char* tag, uint32_t limitMs,
                    UnitClock clock, uint16_t alternate) {
    const uint64_t start = clock();
    for (;;) {
        // The wait comes before each read, the first included, and the limit is checked only after
        // a read, so even a limit of 0 gets one attempt.
        SleepMs(kProbeStepMs);
        uint16_t chipId = 0;
        if (!read(context, &chipId)) chipId = 0;
        // An alternate of 0 means there is none; without that test a failed read, counted as 0,
        // would match it. The private flag accepts whatever id was read.
        if (chipId == expected || (alternate && chipId == alternate) || (PrivateFlag() & ZECAM_FLAG_PRIVATE))
            return ZECAM_S_OK;
        if (clock() - start >= limitMs) {
            if (alternate)
                ZLOG_E("%s: chipid timeout, chipid = 0x%04hx, id = 0x%04hx, 0x%04x", tag, chipId, expected,
                       alternate);
            else
                ZLOG_E("%s: chipid timeout, chipid = 0x%04hx, id = 0x%04hx", tag, chipId, expected);
            return ZECAM_E_GEN_FAILURE;
        }
        if (alternate)
            ZLOG_D("%s: chipid mismatch, chipid = 0x%04hx, id = 0x%04hx, 0x%04x", tag, chipId, expected,
                   alternate);
        else
            ZLOG_D("%s: chipid mismatch, chipid = 0x%04hx, id = 0x%04hx", tag, chipId, expected);
    }
}

HRESULT UnitOpenUsb(CUsb& usb, int openArg, uint16_t chipId, uint16_t* fpgaVersion, UnitClock clock,
                    uint16_t alternateChipId, uint16_t chipIdRegister, uint16_t fpgaVersionRegister) {
    HRESULT hr = usb.bOpenUSB(openArg);
    if (hr < 0) return hr;
    RegisterOf chip{usb, chipIdRegister};
    hr = ProbeChipId(ReadRegister, &chip, chipId, "OpenUSB", 2000, clock, alternateChipId);
    if (hr < 0) return hr;
    // The protocol byte travels without the request key; a failed request leaves 0.
    uint8_t protocol = 0;
    uint32_t got = 0;
    if (usb.VenReq({1, kProtocolByteRequest, 0, 0}, &protocol, 1, &got, false) < 0 || got != 1) protocol = 0;
    usb.m_ispVersion = protocol;
    // This result is the open's result, so a failed version read fails the open, unlike a failed
    // protocol request.
    return usb.UsbReadReg(fpgaVersionRegister, fpgaVersion);
}

// An exposure limit of 500000 us gives 500 + 3000 = 3500 ms.
int32_t UnitGrabTimeoutMs(uint32_t maxAutoExposureUs, bool triggerWait) {
    if (triggerWait) return -1;
    return static_cast<int32_t>(maxAutoExposureUs / 1000 + 3000);
}

FrameTrailer ReadFrameTrailer(const uint8_t* frame, uint32_t length, uint32_t trailerBytes, double ticksPerUs,
                              uint32_t sequenceAt) {
    FrameTrailer t{0, 0};
    // Offsets count back from the frame's end. A non-zero sequenceAt must be at least 4, since
    // four bytes are read forward from it.
    const uint32_t seqOffset = sequenceAt ? sequenceAt : trailerBytes >= 68 ? 20 : 4;
    // Both counters lie within the trailer: never read from the pixels before it.
    const uint32_t need = std::max<uint32_t>(12, seqOffset);
    if (!frame || length < need || trailerBytes < need || ticksPerUs <= 0) return t;
    const uint64_t ticks = LoadLe(frame + length - 12, 8);
    t.timestamp = static_cast<uint64_t>(static_cast<double>(ticks) / ticksPerUs);
    t.sequence = static_cast<uint32_t>(LoadLe(frame + length - seqOffset, 4));
    return t;
}

ExposureLines FitExposureRows(uint32_t rows, uint32_t lineLength) {
    // Halving rows while doubling the line length keeps their product, less a row lost when the
    // count is odd: 100000 rows of 1000 become 50000 of 2000. The second condition stops the
    // doubling before it overflows 32 bits, so rows may then stay above 0xFFFF.
    while (rows > 0xFFFF && lineLength <= 0x7FFFFFFF) {
        lineLength *= 2;
        rows /= 2;
    }
    return {rows, lineLength};
}

CamRect AlignRoiRect(const CamRect& requested, int32_t width, int32_t height, int32_t alignX,
                     int32_t alignY) {
    CamRect r = requested;
    AlignSpan(r.left, r.right, width, 0, alignX);
    AlignSpan(r.top, r.bottom, height, 0, alignY);
    return r;
}

CamRect AdjustRoiRect(const CamRect& requested, int32_t width, int32_t height, int32_t minWidth,
                      int32_t minHeight, int32_t alignX, int32_t alignY) {
    // An all-zero rectangle selects the full area, returned without alignment.
    if (requested.left == 0 && requested.top == 0 && requested.right == 0 && requested.bottom == 0)
        return CamRect{0, 0, width, height};
    CamRect r = requested;
    AlignSpan(r.left, r.right, width, minWidth, alignX);
    AlignSpan(r.top, r.bottom, height, minHeight, alignY);
    return r;
}

} // namespace zecam
