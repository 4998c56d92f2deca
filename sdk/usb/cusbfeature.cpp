// CUsb: the device feature operations: the camera's on-board ISP, ROI and level range, hardware
// automatic exposure, sequencer, heartbeat, hardware events, pipes, UART, ST4 guiding, LEDs, stream
// pause and flush.
#include "usb/cusb.h"

#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "api/core/usberror.h"
#include "models/table/model.h"
#include "models/table/modelflags.h"

#include <algorithm>
#include <cstring>
#include <libusb.h>

namespace zecam {

namespace {

// Fixes the length of the level-range block: 17 register and value pairs, so the 34-element arrays
// passed to LevelRange and the 17-element register table must change together with it.
constexpr unsigned kLevelRangePairs = 17;
constexpr unsigned kGammaChunk = 1024; // entries of one 0xD9 block
// Longest single wait in bReadPipe before it looks at the run flag again. It is multiplied by 1000
// into tv_usec, so it has to stay below 1000.
constexpr unsigned kEventSliceMs = 250;

// The names follow the order of libusb_transfer_status, 0 to 6, and serve the log. The range check
// keeps a value outside that enum from indexing past the table.
const char* PipeStatusName(int status) {
    static const char* const names[] = {"complete", "error",    "timeout", "cancel",
                                        "stall",    "nodevice", "overflow"};
    return status >= 0 && status < 7 ? names[status] : "unknown";
}

} // namespace

// Writes the pairs one by one, register first and value second, where count is the number of array
// elements and not of pairs. An odd last element is ignored, and a count below 2 sends nothing and
// returns ZECAM_S_OK. A failed write does not stop the loop, and the status returned is that of
// the last pair.
HRESULT CUsb::WriteRegs(const uint16_t* pairs, unsigned count) {
    HRESULT hr = ZECAM_S_OK;
    for (unsigned i = 0; i + 1 < count; i += 2) hr = bWriteReg(pairs[i], pairs[i + 1]);
    return hr;
}

// ISP switches and settings.

HRESULT CUsb::bIspEn(bool on) {
    ZLOG_D("%s: %s", "bIspEn", on ? "true" : "false");
    return bWriteReg(0xF200, on ? 1 : 0);
}

HRESULT CUsb::IspEnMatrix() {
    ZLOG_D("%s: %s", "IspEnMatrix", "true");
    return bWriteReg(0xF800, 1);
}

HRESULT CUsb::IspEnGamma() {
    ZLOG_D("%s: %s", "IspEnGamma", "true");
    return bWriteReg(0xFA00, 1);
}

void CUsb::IspEnWB() {
    ZLOG_D("%s: %s", "IspEnWB", "true");
    bWriteReg(0xFC00, 1);
}

HRESULT CUsb::IspSetDebayer(uint16_t value) {
    ZLOG_D("%s: %d", "IspSetDebayer", value);
    return bWriteReg(0xF600, value);
}

HRESULT CUsb::IspSetBayer(uint16_t value) {
    ZLOG_D("%s: %d", "IspSetBayer", value);
    return bWriteReg(0xF400, value);
}

// Each gain is cut to its low 16 bits, so a negative gain goes out as its two's complement
// pattern: -1 is written as 0xFFFF. The gains themselves are logged when tracing is on, otherwise
// just the name.
HRESULT CUsb::bIspSetWB(const int32_t gains[3]) {
    if (!gains) return ZECAM_E_POINTER;
    if (LogTraceOn())
        LogPrint("%s: %d, %d, %d", "bIspSetWB", gains[0], gains[1], gains[2]);
    else
        ZLOG_D("%s", "bIspSetWB");
    const uint16_t list[] = {0xD400, static_cast<uint16_t>(gains[0]), 0xD600, static_cast<uint16_t>(gains[1]),
                             0xD800, static_cast<uint16_t>(gains[2])};
    // The list call takes the number of array elements, here 6 for three pairs, whereas
    // bWriteRegBulk takes a size in bytes.
    return bWriteRegList(list, 6);
}

// Sends nothing to the camera: the levels are logged when given, and a null pointer is accepted.
HRESULT CUsb::bIspSetBB(const uint16_t levels[3]) {
    if (levels) ZLOG_D("%s: %hu, %hu, %hu", "bIspSetBB", levels[0], levels[1], levels[2]);
    return ZECAM_E_NOTIMPL;
}

// Converts each coefficient to a signed 16-bit fixed-point word in which 1.0 is 1023, then writes
// the nine words in a single register list.
HRESULT CUsb::bIspSetMatrix(const double matrix[9]) {
    if (!matrix) return ZECAM_E_POINTER;
    int16_t words[9];
    // The fraction is dropped toward zero: 1.5 gives 1534.5 and is stored as 1534, and -0.5 gives
    // -511.5 and is stored as -511. Coefficients must stay within about -32 to 32 to fit the
    // 16-bit word.
    for (int i = 0; i < 9; ++i)
        words[i] = static_cast<int16_t>(static_cast<int>(matrix[i] * 1023)); // truncated
    if (LogTraceOn()) {
        LogPrint("%s: %f, %f, %f, %f, %f, %f, %f, %f, %f", "bIspSetMatrix", matrix[0], matrix[1], matrix[2],
                 matrix[3], matrix[4], matrix[5], matrix[6], matrix[7], matrix[8]);
        LogPrint("%s: %hd, %hd, %hd, %hd, %hd, %hd, %hd, %hd, %hd", "bIspSetMatrix", words[0], words[1],
                 words[2], words[3], words[4], words[5], words[6], words[7], words[8]);
    } else {
        ZLOG_D("%s", "bIspSetMatrix");
    }
    uint16_t list[18];
    // Entry i goes to register 0x6000 + 0x200 * i, so the matrix fills 0x6000 to 0x7000 in the
    // caller's order. Negative words keep their bit pattern through the cast.
    for (int i = 0; i < 9; ++i) {
        list[2 * i] = static_cast<uint16_t>(0x6000 + 0x200 * i);
        list[2 * i + 1] = static_cast<uint16_t>(words[i]);
    }
    return bWriteRegList(list, 18);
}

// Shared by the AWB and AE rectangles, which differ just in their registers. The register order is
// x, width, y, height, unlike the order of the parameters. The position is divided by 4 with
// truncation, so x = 642 is written as 160, while width and height go out as given.
HRESULT CUsb::IspRect(const uint16_t registers[4], uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
    const uint16_t pairs[] = {registers[0], static_cast<uint16_t>(x / 4), registers[1], width,
                              registers[2], static_cast<uint16_t>(y / 4), registers[3], height};
    // ISP versions above 0x32 get the four pairs as one bulk write, sized in bytes (16); the
    // others get a register list, sized in elements (8).
    return m_ispVersion > 0x32 ? bWriteRegBulk(pairs, sizeof pairs) : bWriteRegList(pairs, 8);
}

HRESULT CUsb::bIspSetAWBRect(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
    ZLOG_E("%s: %hu, %hu, %hu, %hu", "bIspSetAWBRect", x, y, width, height);
    // Must stay in the order IspRect expects: x, width, y, height.
    static const uint16_t regs[] = {0x3200, 0x3400, 0x3600, 0x3800};
    return IspRect(regs, x, y, width, height);
}

HRESULT CUsb::bIspSetAERect(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
    ZLOG_D("%s: %hu, %hu, %hu, %hu", "bIspSetAERect", x, y, width, height);
    static const uint16_t regs[] = {0x7200, 0x7400, 0x7600, 0x7800};
    return IspRect(regs, x, y, width, height);
}

HRESULT CUsb::bIspSetABBRect(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
    ZLOG_E("%s: %hu, %hu, %hu, %hu", "bIspSetABBRect", x, y, width, height);
    return ZECAM_E_NOTIMPL;
}

// The table has 2^depth 16-bit entries, sent in blocks of 1024 entries. A table of fewer entries (bit
// depth below 10) goes out in one block padded with zeros, so nothing past the caller's table is read.
HRESULT CUsb::bIspSetGamma(const void* table, int depth) {
    if (!table) return ZECAM_E_POINTER;
    if (depth < 1 || depth > 16) return ZECAM_E_INVALIDARG;
    // Depth 12 gives 4096 entries and four blocks; depth 16 gives 65536 entries and 64 blocks. The
    // range check above keeps the shift valid and the entry count within what the loop handles.
    const uint32_t n = 1u << depth;
    ZLOG_D("%s: bitdepth = %u, n = %u", "bIspSetGamma", static_cast<unsigned>(depth), n);
    const uint8_t* entries = static_cast<const uint8_t*>(table);
    // For depths below 10 the division gives 0, and the maximum turns that into the one padded
    // block.
    const uint32_t chunks = std::max<uint32_t>(1, n / kGammaChunk);
    for (uint32_t c = 0; c < chunks; ++c) {
        uint16_t block[kGammaChunk] = {};
        // For depth 8 this is min(1024, 256 - 0) = 256, so 256 entries are copied and the other
        // 768 stay zero. The inner minimum keeps the unsigned subtraction from wrapping.
        const uint32_t have = std::min<uint32_t>(kGammaChunk, n - std::min(n, c * kGammaChunk));
        std::memcpy(block, entries + size_t(c) * kGammaChunk * 2, size_t(have) * 2);
        // The block index advances by 512 per block up to depth 15 but by 1 at depth 16. At depth
        // 12 the four blocks go to 0x2200, 0x2400, 0x2600 and 0x2800; at depth 16 the 64 blocks go
        // to 0x2200 through 0x223F.
        const uint16_t index = static_cast<uint16_t>(0x2200 + (depth == 16 ? c : 512 * c));
        const HRESULT hr = VenReq({0, 0xD9, 0, index}, block, sizeof block, nullptr, false);
        // Stops at the first block that fails; the blocks before it have already been sent.
        if (hr < 0) return hr;
    }
    return ZECAM_S_OK;
}

HRESULT CUsb::bSetDdrRealtime(uint8_t mode) {
    return bWriteReg(0xB000, mode);
}

// In trigger mode the register is written 0 and then 1, so the order of the list matters;
// otherwise a single 0 is written. The int argument plays no part.
HRESULT CUsb::bReload(int) {
    if (m_triggerMode) {
        static const uint16_t pulse[] = {0xB400, 0, 0xB400, 1};
        return bWriteRegList(pulse, 4);
    }
    return bWriteReg(0xB400, 0);
}

HRESULT CUsb::bGetSequencerMode(uint8_t* mode) {
    uint16_t v = 0;
    const HRESULT hr = UsbReadReg(0xEA50, &v);
    // Bit 0 of the register is the mode. The output is left untouched when the read fails, and a
    // null pointer is allowed.
    if (hr >= 0 && mode) *mode = v & 1;
    return hr;
}

// The register holds the count less one, so 1 is written as 0 and 16 as 15; number should be at
// least 1.
HRESULT CUsb::bSetSequencerNumber(uint32_t number) {
    return bWriteReg(0xEC51, static_cast<uint16_t>(number - 1));
}

HRESULT CUsb::bSetTestPattern(uint32_t pattern) {
    return bWriteReg(0x1C00, static_cast<uint16_t>(pattern));
}

HRESULT CUsb::bSetHdrKB(uint16_t k, uint16_t b) {
    // k is scaled by 1.28 and truncated: 10 becomes 12.8 and is written as 12. b goes out
    // unscaled.
    const uint16_t pairs[] = {0x1F0C, static_cast<uint16_t>(k * 1.28), 0x1F0D, b};
    return bWriteRegBulk(pairs, sizeof pairs);
}

HRESULT CUsb::bSetHdrThreshold(uint16_t threshold) {
    return bWriteReg(0x1F0E, threshold);
}

HRESULT CUsb::bSetReadoutMode(uint8_t mode) {
    return bWriteReg(0x2F03, mode);
}

HRESULT CUsb::bSetDynamicDefect(uint8_t t1, uint8_t t2) {
    ZLOG_D("%s: %d, %d", "bSetDynamicDefect", t1, t2);
    // Two zeros switch the correction off with one write and leave the threshold registers as they
    // were.
    if (!t1 && !t2) return bWriteReg(0x6100, 0);
    // t1 is sent as a reciprocal, so a larger t1 gives a smaller register value: 50 gives 200 and
    // 255 gives 39. The test for zero prevents a division by zero when just t2 is set. The largest
    // result, 10000 for t1 = 1, fits the register.
    const uint16_t pairs[] = {0x6100, 1, 0x6300, static_cast<uint16_t>(t1 ? 10000 / t1 : 0), 0x6500, t2};
    return WriteRegs(pairs, 6);
}

// Hardware automatic exposure.

HRESULT CUsb::bSetAEMode(uint8_t mode) {
    ZLOG_D("%s: %hhu", "bSetAEMode", mode);
    return bWriteReg(0x5B01, mode);
}

HRESULT CUsb::bSetAETarget(uint16_t target) {
    ZLOG_D("%s: %hu", "bSetAETarget", target);
    return bWriteReg(0x5B03, target);
}

HRESULT CUsb::bSetAEPolicy(uint8_t policy) {
    ZLOG_D("%s: %hhu", "bSetAEPolicy", policy);
    return bWriteReg(0x5B02, policy);
}

HRESULT CUsb::bSetAETimeRange(uint32_t minUs, uint32_t maxUs) {
    ZLOG_D("%s: %u, %u", "bSetAETimeRange", minUs, maxUs);
    // Each 32-bit time is split over two registers, low word first: 100000 us is 0x186A0, written
    // as 0x86A0 and then 0x0001.
    const uint16_t pairs[] = {
        0x5B08, static_cast<uint16_t>(minUs), 0x5B09, static_cast<uint16_t>(minUs >> 16),
        0x5B0B, static_cast<uint16_t>(maxUs), 0x5B0C, static_cast<uint16_t>(maxUs >> 16)};
    return WriteRegs(pairs, 8);
}

HRESULT CUsb::bSetAEGainRange(uint16_t minGain, uint16_t maxGain) {
    ZLOG_D("%s: %hu, %hu", "bSetAEGainRange", minGain, maxGain);
    const uint16_t pairs[] = {0x5B0E, minGain, 0x5B10, maxGain};
    return WriteRegs(pairs, 4);
}

HRESULT CUsb::bSetAEThreshold(uint8_t threshold) {
    ZLOG_D("%s: %hhu", "bSetAEThreshold", threshold);
    return bWriteReg(0x5B14, threshold);
}

HRESULT CUsb::bSetAEPeak(uint8_t peak) {
    ZLOG_D("%s: %hhu", "bSetAEPeak", peak);
    return bWriteReg(0x5B05, peak);
}

HRESULT CUsb::bSetAEDamp(uint16_t a, uint16_t b) {
    ZLOG_D("%s: %hu, %hu", "bSetAEDamp", a, b);
    const uint16_t pairs[] = {0x5B16, a, 0x5B17, b};
    return WriteRegs(pairs, 4);
}

HRESULT CUsb::bSetAEOverThreshold(uint16_t threshold) {
    ZLOG_D("%s: %hu", "bSetAEOverThreshold", threshold);
    return bWriteReg(0x5B04, threshold);
}

HRESULT CUsb::bSetAEOverPolicy(uint16_t policy) {
    ZLOG_D("%s: %hu", "bSetAEOverPolicy", policy);
    return bWriteReg(0x5B15, policy);
}

HRESULT CUsb::bSetHz(uint8_t hz) {
    ZLOG_D("%s: %hhu", "bSetHz", hz);
    // The two registers act as a one-of-two choice: hz 1 writes 1 and 0, hz 0 writes 0 and 1, and
    // any other value clears both.
    const uint16_t pairs[] = {0x5B06, static_cast<uint16_t>(hz == 1), 0x5B07, static_cast<uint16_t>(hz == 0)};
    return WriteRegs(pairs, 4);
}

// Stream, heartbeat and hardware events.

HRESULT CUsb::bPause(bool pause) {
    if (IsOldProtocol()) return ZECAM_S_FALSE;
    ZLOG_D("%s: %d", "bPause", pause ? 1 : 0);
    return VenReq({0, 0x89, pause, pause}, nullptr, 0, nullptr, false);
}

// Some transports answer the flush with a status byte, so the request must then be a read of one
// byte; the byte is not examined. The others take the same request code without data.
HRESULT CUsb::bFlush2A() {
    if (UsesStatusByte()) {
        uint8_t status = 0;
        return VenReq({1, kReqFlush, 0, 0}, &status, 1, nullptr, false);
    }
    return VenReq({0, kReqFlush, 0, 0}, nullptr, 0, nullptr, false);
}

// Brackets the flush request between writes of 1 and 0 to register 0xB200, with pauses after each
// step, the longest being 30 ms after the flush itself. The calling thread is blocked for at least
// about 32 ms.
HRESULT CUsb::bFlush() {
    ZLOG_D("%s", "bFlush");
    HRESULT hr = bWriteReg(0xB200, 1);
    if (hr < 0) return hr;
    SleepMs(1);
    hr = bFlush2A();
    if (hr < 0) return hr;
    SleepMs(30);
    hr = bWriteReg(0xB200, 0);
    if (hr < 0) return hr;
    SleepMs(1);
    return ZECAM_S_OK;
}

HRESULT CUsb::bGetHeartbeat(int* period) {
    uint8_t answer[2] = {0, 0};
    uint32_t n = 0;
    const HRESULT hr = VenReq({1, 0x93, 0, 0}, answer, sizeof answer, &n, false);
    if (hr < 0) return hr;
    // A short answer counts as a failure, so period is written just when both bytes arrived.
    if (n < sizeof answer) return ZECAM_E_FAIL;
    // The period arrives high byte first: 0x03, 0xE8 is 1000.
    if (period) *period = answer[0] << 8 | answer[1];
    return ZECAM_S_OK;
}

// The request value has 16 bits, so the period must not exceed 65535.
HRESULT CUsb::bSetHeartbeat(uint32_t period) {
    return VenReq({0, 0x92, static_cast<uint16_t>(period), 0}, nullptr, 0, nullptr, false);
}

// The result carries both status and state: negative is a failure, 0 means off and 1 means on.
// Callers must test for a negative value before treating it as a flag.
HRESULT CUsb::bGetHwEvent(uint16_t event) {
    uint8_t on = 0;
    const HRESULT hr = VenReq({1, kReqGetHwEvent, 0, Keyed(event)}, &on, 1, nullptr, false);
    if (hr < 0) return hr;
    return on ? 1 : 0;
}

HRESULT CUsb::bSetHwEvent(uint16_t event, uint8_t enable) {
    return VenReq({0, kReqSetHwEvent, Keyed(enable), Keyed(event)}, nullptr, 0, nullptr, false);
}

// Pipes, UART, guiding, LEDs.

HRESULT CUsb::bFeedPipe(uint8_t pipe) {
    ZLOG_V("%s: %u", "bFeedPipe", pipe);
    return VenReq({0, 0x36, pipe, 0}, nullptr, 0, nullptr, false);
}

// Reads from a bulk IN endpoint without a timeout and returns the bytes received, until run is
// cleared by another thread. It reuses the one transfer object m_pipeTransfer, so two reads must
// not overlap on the same CUsb.
HRESULT CUsb::bReadPipe(uint8_t pipe, void* buffer, uint32_t length, const RunFlag* run) {
    static const char* const tag = "bReadPipe";
    if (m_isHid) return ZECAM_E_NOTIMPL;
    if (!m_request.handle() || !m_ctx || !m_pipeTransfer) return ZECAM_E_UNEXPECTED;
    if ((!buffer && length) || !run) return ZECAM_E_POINTER;
    // Bit 7 set marks an IN endpoint in USB addressing, so the caller may pass the bare pipe
    // number.
    const unsigned char endpoint = static_cast<unsigned char>(pipe | 0x80);
    // The completion flag is libusb's (an int it reads under its own locks); the callback may run on
    // another thread that pumps the context's events, so our own accesses to it are atomic.
    int done = 0;
    libusb_transfer* t = m_pipeTransfer.get();
    // The last argument, 0, means no timeout in libusb, so a silent device is waited for until run
    // is cleared. The callback does nothing but set done, which lives on this stack frame.
    libusb_fill_bulk_transfer(
        t, m_request.handle(), endpoint, static_cast<unsigned char*>(buffer), static_cast<int>(length),
        [](libusb_transfer* x) { __atomic_store_n(static_cast<int*>(x->user_data), 1, __ATOMIC_RELEASE); },
        &done, 0);
    const int r = libusb_submit_transfer(t);
    if (r < 0) return UsbErrorToHresult(r);
    bool cancelled = false;
    // The loop must end through the callback, even after a cancel: until then libusb still uses
    // the transfer, the caller's buffer and the address of done, and returning early would leave
    // it writing to a dead frame.
    while (!__atomic_load_n(&done, __ATOMIC_ACQUIRE)) {
        timeval tv{0, kEventSliceMs * 1000};
        // Passing done lets libusb return promptly when another thread has already completed this
        // transfer, instead of waiting out the slice.
        libusb_handle_events_timeout_completed(m_ctx, &tv, &done);
        // Cancelling is asynchronous and is requested once; the loop then goes on pumping events
        // until the cancelled transfer reports back. A cleared run flag is noticed after about one
        // 250 ms slice at the latest when no events arrive.
        if (!__atomic_load_n(&done, __ATOMIC_ACQUIRE) && !cancelled &&
            !run->load(std::memory_order_acquire)) {
            ZLOG_D("%s: cancel", tag);
            libusb_cancel_transfer(t);
            cancelled = true;
        }
    }
    // A transfer that completes just before the cancel takes effect still returns its data. The
    // count can be smaller than length.
    if (t->status == LIBUSB_TRANSFER_COMPLETED) return t->actual_length;
    ZLOG_E("%s: status = %u(%s)", tag, static_cast<unsigned>(t->status), PipeStatusName(t->status));
    // A stalled endpoint refuses further transfers until its halt is cleared, so this prepares the
    // next read. It is skipped when the caller is stopping.
    if (run->load(std::memory_order_acquire) && t->status == LIBUSB_TRANSFER_STALL) {
        ZLOG_E("%s: clear halt = %u", tag, pipe);
        libusb_clear_halt(m_request.handle(), endpoint);
    }
    return ZECAM_E_UNEXPECTED;
}

HRESULT CUsb::bWritePipe(uint8_t pipe, const void* buffer, uint32_t length) {
    ZLOG_V("%s: %u, %p, %u", "bWritePipe", pipe, buffer, length);
    if (m_isHid) return ZECAM_E_NOTIMPL;
    if (!m_request.handle()) return ZECAM_E_UNEXPECTED;
    if (!buffer && length) return ZECAM_E_POINTER;
    int sent = 0;
    // Clearing bit 7 selects the OUT endpoint. The timeout of 0 makes this call block until the
    // transfer ends, and there is no run flag to interrupt it.
    const int r = libusb_bulk_transfer(m_request.handle(), static_cast<unsigned char>(pipe & 0x7F),
                                       static_cast<unsigned char*>(const_cast<void*>(buffer)),
                                       static_cast<int>(length), &sent, 0);
    return r < 0 ? UsbErrorToHresult(r) : sent;
}

// Returns the number of bytes moved, or a negative status. The cast drops const because VenReq
// takes one buffer type for both directions.
HRESULT CUsb::bWriteUart(const uint8_t* data, uint32_t length) {
    uint32_t n = 0;
    const HRESULT hr = VenReq({0, 0xEC, 0, 0}, const_cast<uint8_t*>(data), length, &n, false);
    return hr < 0 ? hr : static_cast<HRESULT>(n);
}

HRESULT CUsb::bReadUart(uint8_t* buffer, uint32_t length) {
    uint32_t n = 0;
    const HRESULT hr = VenReq({1, 0xEB, 0, 0}, buffer, length, &n, false);
    return hr < 0 ? hr : static_cast<HRESULT>(n);
}

// The pulse request is 0x82 + direction, so only directions 0 to 4 are pulses: 0x87 and 0x88 open and
// close the session. A north pulse (direction 1) of 0 ms would be byte for byte the request that sends
// the camera into its bootloader (0x83, value 0, index 0), so it is refused as well.
HRESULT CUsb::bST4PlusGuide(uint8_t direction, uint32_t ms) {
    if (direction > 4 || (direction == 1 && ms == 0)) return ZECAM_E_INVALIDARG;
    // Keeps the quotient within the 16-bit request value; the longest accepted pulse is 65535 * 30
    // + 29 = 1966079 ms.
    if (ms / 30 > 0xFFFF) return ZECAM_E_INVALIDARG;
    // The duration is split into units of 30 ms and a remainder: 1000 ms is sent as value 33 and
    // index 10.
    return VenReq({0, static_cast<uint8_t>(0x82 + direction), static_cast<uint16_t>(ms / 30),
                   static_cast<uint16_t>(ms % 30)},
                  nullptr, 0, nullptr, false);
}

int CUsb::bST4PlusGuideState() {
    uint8_t busy = 0;
    // A failed request is reported as 0, the same as idle, so callers cannot tell the two apart.
    if (VenReq({1, 0x81, 0, 0}, &busy, 1, nullptr, false) < 0) return 0;
    return busy ? 1 : 0;
}

HRESULT CUsb::bSetLEDState(uint16_t index, uint16_t state, uint16_t period) {
    // The low byte of the index goes into the high byte and the state is added below it: index 2
    // with state 1 gives 0x0201.
    return VenReq({0, 0xED, period, static_cast<uint16_t>((index & 0xFF) * 256 + state)}, nullptr, 0, nullptr,
                  false);
}

// ROI and level range.

HRESULT CUsb::bAdjustRoi(CamRect& roi) {
    // Models without the alignment flag get an all-zero rectangle back with a success status,
    // whatever the caller passed in.
    if (!(ModelFlags() & kModelRoiAlign)) {
        roi = CamRect{};
        return ZECAM_S_OK;
    }
    // Moves the edges outward to even coordinates, so the result covers the requested area: left 3
    // becomes 2 and right 101 becomes 102.
    roi.left &= ~1;
    roi.top &= ~1;
    roi.right = (roi.right + 1) & ~1;
    roi.bottom = (roi.bottom + 1) & ~1;
    return ZECAM_S_OK;
}

HRESULT CUsb::bEnableLevelRange(bool on) {
    ZLOG_D("%s: %d", "bEnableLevelRange", on ? 1 : 0);
    const uint16_t pair[] = {0x4000, static_cast<uint16_t>(on ? 1 : 0)};
    return bWriteRegBulk(pair, sizeof pair);
}

// Leaves the array untouched on models that are not monochrome, so the caller must zero it first,
// as LevelRange does.
void CUsb::GetLevelRangeRegs(uint16_t registers[17]) {
    if (!(ModelFlags() & ZECAM_MODEL_MONO)) return;
    // The order must match the value slots filled in LevelRange: mode, eight thresholds, left,
    // top, width, height, then two 32-bit words. Registers 0x4A00 and 0x4C00 appear four times
    // each because monochrome models use one low and one high level for all four channels.
    static const uint16_t mono[kLevelRangePairs] = {0x4E00, 0x4A00, 0x4A00, 0x4A00, 0x4A00, 0x4C00,
                                                    0x4C00, 0x4C00, 0x4C00, 0x3C00, 0x3E00, 0x3800,
                                                    0x3A00, 0x4400, 0x4200, 0x4800, 0x4600};
    std::memcpy(registers, mono, sizeof mono);
}

// Builds the block without sending it: registers at even positions, values at odd ones. Thresholds
// stay zero unless both low and high are given.
void CUsb::LevelRange(uint16_t pairs[34], uint16_t mode, const CamRect* roi, const uint16_t low[4],
                      const uint16_t high[4]) {
    uint16_t regs[kLevelRangePairs] = {};
    GetLevelRangeRegs(regs);
    uint16_t values[kLevelRangePairs] = {};
    values[0] = mode;
    if (low && high) {
        // Monochrome models take element 3 of each array for all four slots, lows first and highs
        // after. The others interleave low and high per channel.
        if (ModelFlags() & ZECAM_MODEL_MONO) {
            for (int i = 1; i <= 4; ++i) values[i] = low[3];
            for (int i = 5; i <= 8; ++i) values[i] = high[3];
        } else {
            for (int i = 0; i < 4; ++i) {
                values[1 + 2 * i] = low[i];
                values[2 + 2 * i] = high[i];
            }
        }
    }
    // The rectangle is taken from the argument, else from m_roi. If all its edges are zero, it
    // becomes the full size of the current resolution, provided the model table and a valid index
    // are there.
    CamRect r = roi ? *roi : m_roi;
    if (!r.left && !r.top && !r.right && !r.bottom && m_model && m_model->reslist && m_resIndex &&
        *m_resIndex < m_model->preview) {
        r.right = static_cast<int32_t>(m_model->reslist[*m_resIndex].width);
        r.bottom = static_cast<int32_t>(m_model->reslist[*m_resIndex].height);
    }
    const int32_t a = GetLevelRangeAlign();
    if (a > 1) {
        // Rounds inward, so the aligned area stays inside the requested one: with a = 16, left 10
        // becomes 16 and right 100 becomes 96, giving a width of 80.
        r.left = (r.left + a - 1) / a * a;
        r.right = r.right / a * a;
    }
    values[9] = static_cast<uint16_t>(r.left);
    values[10] = static_cast<uint16_t>(r.top);
    values[11] = static_cast<uint16_t>(r.right - r.left);
    values[12] = static_cast<uint16_t>(r.bottom - r.top);
    uint32_t words[2] = {0, 0};
    bSpare1(r, words);
    // Each 32-bit word goes out high half first, matching the register order of the table.
    values[13] = static_cast<uint16_t>(words[0] >> 16);
    values[14] = static_cast<uint16_t>(words[0]);
    values[15] = static_cast<uint16_t>(words[1] >> 16);
    values[16] = static_cast<uint16_t>(words[1]);
    for (unsigned i = 0; i < kLevelRangePairs; ++i) {
        pairs[2 * i] = regs[i];
        pairs[2 * i + 1] = values[i];
        ZLOG_V("%s: arr[%u] = %04x, %hu", "bWriteLevelRange", i, regs[i], values[i]);
    }
}

// Only monochrome models have a level-range block; on a model without its register table nothing is sent
// (the block would otherwise land on register 0 seventeen times).
HRESULT CUsb::bWriteLevelRange(uint16_t mode, const CamRect* roi, const uint16_t low[4],
                               const uint16_t high[4]) {
    uint16_t pairs[2 * kLevelRangePairs];
    LevelRange(pairs, mode, roi, low, high);
    // LevelRange starts from zeroed registers, so a zero first register means no table was filled
    // in.
    if (pairs[0] == 0) return ZECAM_E_NOTIMPL;
    return bWriteRegBulk(pairs, sizeof pairs);
}

// Turns the level range off while the window changes, then rewrites and re-enables it. m_readout
// is updated before the event, so a listener that reads it sees the new rectangle.
HRESULT CUsb::bWriteRoi(const CamRect& roi) {
    ZLOG_D("%s: %d, %d, %d, %d", "bWriteRoi", roi.left, roi.top, roi.right, roi.bottom);
    const bool levelRange = (ModelFlags() & kModelHwLevelRange) != 0;
    if (levelRange) bEnableLevelRange(false);
    bWriteRoiHw(roi);
    m_readout = roi;
    if (levelRange) {
        // The null rectangle makes LevelRange use m_roi, not the roi argument, and the null
        // thresholds are written as zeros.
        bWriteLevelRange(0xFFFF, nullptr, nullptr, nullptr);
        bEnableLevelRange(true);
    }
    ZLOG_D("%s: evt = 0x%x", "bEvtCallback", static_cast<unsigned>(EvtRoi));
    if (m_eventSink) m_eventSink(EvtRoi, 0, nullptr);
    return ZECAM_S_OK;
}

// Follows the same order as bWriteRoi, but hands the whole list to the hardware call and records
// roi as the readout area. A null list is tolerated by the logging loop here.
HRESULT CUsb::bWriteRoiN(const CamRect* list, unsigned count, const CamRect& roi) {
    ZLOG_D("%s: real = [%d, %d, %d, %d]", "bWriteRoiN", roi.left, roi.top, roi.right, roi.bottom);
    for (unsigned i = 0; list && i < count; ++i)
        ZLOG_D("%s: %u = [%d, %d, %d, %d]", "bWriteRoiN", i, list[i].left, list[i].top, list[i].right,
               list[i].bottom);
    const bool levelRange = (ModelFlags() & kModelHwLevelRange) != 0;
    if (levelRange) bEnableLevelRange(false);
    bWriteRoiNHw(list, count, roi);
    m_readout = roi;
    if (levelRange) {
        bWriteLevelRange(0xFFFF, nullptr, nullptr, nullptr);
        bEnableLevelRange(true);
    }
    ZLOG_D("%s: evt = 0x%x", "bEvtCallback", static_cast<unsigned>(EvtRoi));
    if (m_eventSink) m_eventSink(EvtRoi, 0, nullptr);
    return ZECAM_S_OK;
}

} // namespace zecam
