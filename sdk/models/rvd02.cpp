/*
 * Turns exposure, gain, speed and resolution settings into sensor register writes, with extra FPGA
 * writes for the second product ids. OpenUSB reads the FPGA version that SecondVariant tests, so
 * it has to come before SensorStart, which probes the chip, resets it, loads PLL and window and
 * then starts streaming. bSetSpeed sets the base line length from level, resolution and skip flag,
 * and bSetExpoTime counts rows in that unit, so speed is set before exposure. A start or a still
 * switch raises a one-shot flag that RereadFrame hands out and clears.
 */
#include "models/rvd02.h"

#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "models/csonycmos.h"
#include "models/modelunit.h"
#include "models/newusb.h"
#include "pixel/pipeline.h"

#include <cmath>

namespace zecam {

namespace {

constexpr uint16_t kFpgaMode = 0x2000;
constexpr uint16_t kChipFirstByte = 0x2E;
constexpr uint32_t kChipLimitMs = 3000;
constexpr uint32_t kRvd02OtherLineLength = 4500;

// x end offset from x start, y end, output size, frame length, read-mode base per resolution.
struct Rvd02Window {
    // The x end is stored as an offset because the x start differs between the product ids; the y
    // end is absolute, since the y start is 32 for both.
    uint16_t xSpan, yEnd, width, height, frameLength, readBase;
};
constexpr Rvd02Window kRvd02Windows[3] = {
    {4095, 3317, 4096, 3286, 3432, 1}, {4093, 3317, 2048, 1644, 1844, 3}, {4089, 3313, 1024, 822, 1000, 7}};

// Line lengths by level: USB 3 resolutions 0, 1, 2 skip, 2 bin, then USB 2 the same.
constexpr uint16_t kRvd02LineLengths[4][8] = {
    {5700, 3600, 2400, 3300, 15000, 8700, 7200, 8700},
    {5100, 3000, 2100, 3000, 13200, 7800, 6300, 7800},
    {4800, 2700, 1950, 2400, 12300, 6900, 5400, 6900},
    {4500, 2400, 1800, 2400, 11400, 6000, 4500, 6000},
};

// PLL words 0x0300, 0x0302, 0x0308, 0x030A, 0x0304, 0x0306 of the second ids, USB 3 and USB 2.
constexpr uint16_t kPllSecond[6] = {4, 1, 12, 1, 8, 0x42};
constexpr uint16_t kPllUsb3[6] = {4, 1, 8, 1, 6, 0x73};
constexpr uint16_t kPllUsb2[6] = {8, 2, 8, 4, 4, 0x80};

constexpr std::array<uint8_t, 256> Rvd02Identity() {
    std::array<uint8_t, 256> t{};
    for (size_t i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
    return t;
}

// Resolution indexes past 2 fall back to the smallest window, which keeps the table lookup in
// bounds.
unsigned Rvd02Index(unsigned index) {
    return index > 2 ? 2 : index;
}

// The first byte of a 3-byte register read of register 0.
bool ReadChipByte(void* context, uint16_t* value) {
    // The context must be the CRVD02 being probed. A failed request leaves the caller's value
    // untouched.
    auto* usb = static_cast<CRVD02*>(context);
    uint8_t reply[3] = {0, 0, 0};
    if (usb->VenReq({1, usb->GetRegReadRequest(), 0, 0}, reply, sizeof reply, nullptr, false) < 0)
        return false;
    *value = reply[0];
    return true;
}

} // namespace

const std::array<uint8_t, 256> CRVD02::kCurve = Rvd02Identity();

CRVD02::CRVD02(const Model* model_, Implcfg* configuration, const char* id)
    : CCmos(ResolutionByte(this), kCmosBulkEndpoint, model_, configuration, id,
            kUnitTransportDefault.transferCount, kUnitTransportDefault.family),
      PlCmos<CRVD02>(model_, configuration) {
    // The pointer stays valid for the object's whole life because the curve is a static table; it
    // maps each byte to itself.
    curve8 = kCurve.data();
}

bool CRVD02::IsSecondPid() {
    return m_pid == 0x3B14 || m_pid == 0x4B14;
}

// Depends on the version read in OpenUSB. Until then m_fpgaVersion is 0, outside the range, so the
// answer is false even for a second product id.
bool CRVD02::SecondVariant() {
    return IsSecondPid() && m_fpgaVersion >= 0x0500 && m_fpgaVersion <= 0x0FFF;
}

HRESULT CRVD02::GetFpgaVersion(uint16_t* version) {
    if (!SecondVariant()) return ZECAM_E_NOTIMPL;
    if (version) *version = m_fpgaVersion;
    return ZECAM_S_OK;
}

// At 10000 us, clock 95.83 and line length 4500: (958300 - 1340) / 4500 = 212.65, which gives 212
// rows. A zero line length returns 0 instead of dividing by it.
uint32_t CRVD02::RowsFor(uint32_t us, bool secondPid, uint32_t lineLength) {
    if (lineLength == 0) return 0;
    const double rows = (static_cast<double>(us) * (secondPid ? 99.0 : 95.83) - 1340.0) / lineLength;
    if (rows <= 0) return 0;
    // Saturates first, because converting a double beyond the 32-bit range to an integer is
    // undefined.
    return rows >= 4294967296.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(rows);
}

// Each band divides the value by 1, 2, 3 or 4 so that it fits in the low seven bits, and marks the
// divisor in the top nibble. For example 126 gives 0x107E, 200 gives 0x2064, 300 gives 0x3064 and
// 400 gives 0x4064.
uint16_t CRVD02::GainCode(uint32_t v) {
    if (v <= 126) return static_cast<uint16_t>(v + 0x1000);
    if (v <= 253) return static_cast<uint16_t>((v >> 1) + 0x2000);
    if (v <= 380) return static_cast<uint16_t>(v / 3 + 0x3000);
    if (v <= 507) return static_cast<uint16_t>((v >> 2) | 0x4000);
    return 127;
}

// Resolution 2 has separate columns for skip and bin, and USB 2 uses the upper four columns. Level
// 1, index 2, binned, on USB 2 reads column 4 + 3 = 7, which holds 7800.
uint32_t CRVD02::LineLengthFor(uint16_t level, unsigned index, bool skip, bool secondPid, bool usb2Row) {
    if (level > 3 || index > 2) return kRvd02OtherLineLength;
    const unsigned column = index < 2 ? index : skip ? 2 : 3;
    // On USB 3 the second product ids replace the table's resolution 2 entries at levels 2 and 3,
    // for example 1800 instead of 1950 when skipping at level 2. These tests must stay ahead of
    // the table lookup.
    if (!usb2Row && index == 2 && skip && secondPid && (level == 2 || level == 3))
        return level == 2 ? 1800 : 1500;
    if (!usb2Row && index == 2 && !skip && secondPid && (level == 2 || level == 3))
        return level == 2 ? 2700 : 2400;
    return kRvd02LineLengths[level][(usb2Row ? 4 : 0) + column];
}

HRESULT CRVD02::OpenUSB() {
    HRESULT hr = bOpenUSB(0);
    if (hr < 0) return hr;
    SleepMs(50);
    // The other product ids stop here with m_fpgaVersion still 0, which keeps every SecondVariant
    // branch off for them.
    if (!IsSecondPid()) return ZECAM_S_OK;
    bLegacyInit(3);
    SleepMs(30);
    // Read twice, 1 ms apart: the second answer is the settled one, sent high byte first.
    uint8_t reply[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        if (i) SleepMs(1);
        hr = VenReq({1, kReqFpgaRead, 0, kCmosFpgaVersion}, reply, sizeof reply, nullptr, false);
        if (hr < 0) return hr;
    }
    m_fpgaVersion = static_cast<uint16_t>(reply[0] << 8 | reply[1]);
    ZLOG_D("%s: fpga = 0x%04hx", "OpenUSB", m_fpgaVersion);
    return ZECAM_S_OK;
}

bool CRVD02::RereadFrame(const FrontBuffer&) {
    const bool reread = m_rereadNext;
    m_rereadNext = false;
    return reread;
}

HRESULT CRVD02::bSetExpoTime(uint32_t us) {
    // The fit starts from the base line length, not the last written one, so a line stretched for
    // one long exposure does not carry over into the next.
    const ExposureLines e = FitExposureRows(RowsFor(us, IsSecondPid(), m_baseLineLength), m_baseLineLength);
    ZLOG_D("%s: %u, rows = %u, linelength = %u", "bSetExpoTime", us, e.rows, e.lineLength);
    // The line length register is rewritten only when the fitted value differs from the last one
    // sent; bSetSpeed keeps both copies in step with the register.
    if (e.lineLength != m_writtenLineLength) {
        m_writtenLineLength = e.lineLength;
        CmosWriteReg(kCmosRegLineLength, static_cast<uint16_t>(e.lineLength));
    }
    return CmosWriteReg(kCmosRegRows, static_cast<uint16_t>(e.rows));
}

HRESULT CRVD02::bSetExpoGain(uint16_t gain) {
    ZLOG_D("%s: %hu", "bSetExpoGain", gain);
    return CmosLatchedChannelGains(gain, &GainCode);
}

HRESULT CRVD02::bSetSpeed(uint16_t level) {
    const uint32_t h = LineLengthFor(level, resolutionIndex, skip != 0, IsSecondPid(), SonyUsb2Row(model));
    ZLOG_D("%s: %hu, linelength = %u", "bSetSpeed", level, h);
    // Both copies change together, so the next exposure is computed in the new unit. The rows
    // register is not touched here, so the exposure has to be written again to keep its time.
    m_baseLineLength = m_writtenLineLength = h;
    const HRESULT hr = CmosWriteReg(kCmosRegLineLength, static_cast<uint16_t>(h));
    SleepMs(20);
    return hr;
}

// Streaming is stopped here and not resumed, so the caller decides when to start it again. The
// sensor writes sit between setting and clearing the latch register.
HRESULT CRVD02::WriteWindow() {
    const unsigned r = Rvd02Index(resolutionIndex);
    const Rvd02Window& w = kRvd02Windows[r];
    const bool second = IsSecondPid();
    const uint16_t xStart = second ? 0x11E : 0x120;
    const uint16_t grow = second ? 4 : 0;
    // The end column is inclusive: 288 + 4095 = 4383 covers 4096 columns. On the second ids the
    // window starts two columns earlier and ends two later, 286 to 4385, so 4100 columns are put
    // out.
    const uint16_t xEnd = static_cast<uint16_t>(xStart + w.xSpan + grow);
    const uint16_t xOut = static_cast<uint16_t>(w.width + grow);
    CmosWriteReg(kCmosRegStreaming, 0);
    if (second) {
        if (SecondVariant()) {
            bWriteFPGA(kFpgaMode, static_cast<uint16_t>(r));
            bWriteFPGA(kCmosFpgaOutWidth, static_cast<uint16_t>(xOut / 4));
            bWriteFPGA(kCmosFpgaOutHeight, w.height);
            bWriteFPGA(kCmosFpgaOutX, 1);
            bWriteFPGA(kCmosFpgaOutY, 0);
        }
        // For 4100 columns this writes 4104 / 4 - 3 = 1023.
        bWriteFPGA(0x0000, static_cast<uint16_t>((xOut + 4) / 4 - 3));
        SleepMs(30);
    }
    // Multiplying by 65 puts the base in the low bits and again six bits higher. Resolution 1 has
    // base 3, which gives 0x2C3 skipped and 0x6C3 binned; full resolution ignores the skip flag
    // and gives 0x241.
    const uint16_t readMode =
        static_cast<uint16_t>(w.readBase * 65 + 0x200 + (r != 0 && skip == 0 ? 0x400 : 0));
    const uint16_t list[] = {kCmosRegLatch, 0x0100,   0x0344, xStart,        0x0348,        xEnd,
                             0x0346,        32,       0x034A, w.yEnd,        0x0400,        0,
                             0x0404,        0x10,     0x034C, xOut,          0x034E,        w.height,
                             0x3040,        readMode, 0x300A, w.frameLength, kCmosRegLatch, 0};
    return CmosPairs(list);
}

HRESULT CRVD02::bSetBinSkip(uint32_t) {
    CmosWriteReg(kCmosRegStreaming, 0);
    WriteWindow();
    // WriteWindow has just set this mode to the resolution index. It is held at 0 until streaming
    // is back on and then restored; index 0 needs no second write.
    if (SecondVariant()) bWriteFPGA(kFpgaMode, 0);
    tSetSpeed(speed, true);
    CmosWriteReg(kCmosRegStreaming, 0x0100);
    if (SecondVariant() && (resolutionIndex == 1 || resolutionIndex == 2))
        bWriteFPGA(kFpgaMode, resolutionIndex);
    ZLOG_D("%s", "CallExpoTime");
    // The speed step may have changed the line length, so the rows have to be worked out again to
    // keep the same exposure time.
    return ExpoTime(true);
}

HRESULT CRVD02::SensorStart() {
    HRESULT hr = ProbeChipId(ReadChipByte, this, kChipFirstByte, "InitSensor", kChipLimitMs);
    if (hr < 0) return hr;
    CmosWriteReg(kCmosRegSoftReset, 0x0100);
    SleepMs(30);
    const bool second = IsSecondPid();
    if (second) {
        const uint16_t list[] = {kCmosRegStreaming,
                                 0,
                                 0x31C6,
                                 0x8006,
                                 0x0112,
                                 0x0C0C,
                                 0x31C0,
                                 0x06DB,
                                 0x3140,
                                 0x2214,
                                 0x304A,
                                 0x0010,
                                 kCmosWait,
                                 30};
        if ((hr = CmosPairs(list)) < 0) return hr;
    } else {
        const uint16_t list[] = {0x0112, 0x0C0C, kCmosRegReset, 0x0010, 0x3064, 0x0805, 0x31AE, 0x0301};
        if ((hr = CmosPairs(list)) < 0) return hr;
    }
    const bool usb2 = SonyUsb2Row(model);
    // The tables are not in address order: entries 2 and 3 go to 0x0308 and 0x030A, entries 4 and
    // 5 to 0x0304 and 0x0306. The list below must keep that pairing.
    const uint16_t(&pll)[6] = second ? kPllSecond : usb2 ? kPllUsb2 : kPllUsb3;
    const uint16_t list[] = {kCmosRegStreaming,
                             0,
                             kCmosRegLatch,
                             0x0100,
                             0x0300,
                             pll[0],
                             0x0302,
                             pll[1],
                             0x0308,
                             pll[2],
                             0x030A,
                             pll[3],
                             0x0304,
                             pll[4],
                             0x0306,
                             pll[5],
                             kCmosWait,
                             5,
                             kCmosRegLatch,
                             0,
                             kCmosWait,
                             20};
    if ((hr = CmosPairs(list)) < 0) return hr;
    if ((hr = WriteWindow()) < 0) return hr;
    CmosWriteReg(kCmosRegReset, second ? 30 : 0x10DE);
    SleepMs(30);
    tSetSpeed(speed, true);
    CmosWriteReg(kCmosRegStreaming, 0);
    SleepMs(10);
    CmosWriteReg(kCmosRegStreaming, 0x0100);
    SleepMs(10);
    m_rereadNext = true;
    return ZECAM_S_OK;
}

void CRVD02::SensorStop() {
    bLegacyInit(0);
    SleepMs(10);
    CmosWriteReg(kCmosRegStreaming, 0);
    SleepMs(20);
}

HRESULT CRVD02::SensorStillMode(uint32_t resolution, bool enter) {
    // Must be set first, because bSetSpeed and WriteWindow both read it.
    resolutionIndex = static_cast<uint8_t>(resolution);
    SleepMs(10);
    bSetSpeed(speed);
    if (enter) {
        // Exposures for the still are computed with the level 0 line length. The speed member
        // keeps the user's level, which the other branch applies again on the way back.
        bSetSpeed(0);
        if (pl8) bSetExpoTime(QuantizeExpoTime(*pl8, pl8->Param.expoTime));
        if (model && model->maxbitdepth > 8 && pl16)
            bSetExpoTime(QuantizeExpoTime(*pl16, pl16->Param.expoTime));
    } else {
        tSetSpeed(speed, true);
    }
    WriteWindow();
    SleepMs(30);
    CmosWriteReg(kCmosRegReset, IsSecondPid() ? 30 : 0x10DE);
    m_rereadNext = true;
    return ZECAM_S_OK;
}

BaseImpl* NewUsbRVD02(const char* id, Implcfg* configuration, const Model* model) {
    return NewUsb<ImplRVD02>(id, configuration, model);
}

} // namespace zecam
