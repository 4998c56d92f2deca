/*
 * Programs a sensor directly through 16-bit registers, with the speed set by a PLL multiplier and
 * not by the line length. SensorStart resets the sensor, sends the start list and window, sets the
 * line length and then the speed. SensorStillMode repeats the later steps for another resolution.
 * Exposure rows depend on both the speed level and m_lineLength, so code that changes either has
 * to consider the exposure as well. Both entry points also arm m_rereadNext, which RereadFrame
 * consumes once.
 */
#include "models/rvd01.h"

#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "models/csonycmos.h"
#include "models/modelunit.h"
#include "models/newusb.h"
#include "pixel/pipeline.h"

namespace zecam {

namespace {

constexpr uint32_t kClockOffset = 1010;
// Pixel clocks per microsecond for each speed level. They stay in step with the multiplier 40 + 8
// x level in bSetSpeed: 50 / 40 = 60 / 48 = 70 / 56 = 80 / 64. Change one only with the other.
constexpr uint8_t kClocks[4] = {50, 60, 70, 80};

// The window of each resolution: x end, y end, output size, frame length, read-mode base.
struct Window {
    uint16_t xEnd, yEnd, width, height, frameLength, readBase;
};
// Ends are inclusive and belong to the starts 72 and 8 in WriteWindow: 3655 - 72 + 1 = 3584
// columns and 2753 - 8 + 1 = 2746 rows.
constexpr Window kWindows[3] = {
    {3655, 2753, 3584, 2746, 3000, 1}, {3653, 2749, 1792, 1372, 1600, 3}, {3649, 2721, 896, 680, 1000, 7}};

// The start list: streaming off, the PLL inside the latch, then the sensor's tuning registers (our
// sensor set-up's values; the simulated camera accepts any) and the four documented closing pairs.
// clang-format off
constexpr uint16_t kRvd01StartList[] = {
    kCmosRegStreaming, 0, kCmosRegLatch, 0x0100, 0x0300, 4, 0x0302, 1, 0x0308, 8, 0x030A, 1, 0x0304, 4, 0x0306, 0x40,
    kCmosRegLatch, 0,
    0x3ED2, 0x0146, 0x3EDA, 0x88BC, 0x3EDC, 0xAA63, 0x3EE0, 0x1C26, 0x3ECE, 0x6AB8, 0x3ED0, 0x8EAA,
    0x3EEC, 0x1C04, 0x3EE6, 0x4303, 0x3EE4, 0xD208, 0x3180, 0x0080, 0x30D4, 0xE007, 0x3042, 0x0002,
    0x31AE, 0x0301, 0x301A, 0x0010, 0x3064, 0x0805, 0x301E, 0x00A8,
};
// clang-format on
static_assert(sizeof kRvd01StartList / sizeof kRvd01StartList[0] == 50, "25 pairs");

constexpr std::array<uint8_t, 256> Identity() {
    std::array<uint8_t, 256> t{};
    for (size_t i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
    return t;
}

unsigned Index(unsigned index) {
    return index > 2 ? 2 : index;
}

} // namespace

const std::array<uint8_t, 256> CRVD01::kCurve = Identity();

CRVD01::CRVD01(const Model* model_, Implcfg* configuration, const char* id)
    : CCmos(ResolutionByte(this), kCmosBulkEndpoint, model_, configuration, id,
            kUnitTransportDefault.transferCount, kUnitTransportDefault.family),
      PlCmos<CRVD01>(model_, configuration) {
    curve8 = kCurve.data();
}

uint32_t CRVD01::RowsFor(uint32_t us, unsigned level, uint32_t lineLength) {
    if (lineLength == 0) return 0;
    // The product is 64 bits wide because at 80 clocks it would pass 32 bits after about 53
    // seconds. For 10000 us at level 0 and line length 3720: (500000 - 1010) / 3720 = 134 rows.
    const uint64_t clocks = uint64_t(us) * kClocks[level > 3 ? 3 : level];
    if (clocks <= kClockOffset) return 0;
    const uint64_t rows = (clocks - kClockOffset) / lineLength;
    return rows > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(rows);
}

// Larger values lose low bits and move to a higher base, so between 127 and 1015 the shifted part
// stays within 63 to 126. For example 200 becomes 100 + 0x1080 = 0x10E4, and 508 becomes 63 +
// 0x1980 = 0x19BF.
uint16_t CRVD01::GainCode(uint32_t v) {
    if (v <= 126) return static_cast<uint16_t>(v + 0x1000);
    if (v <= 253) return static_cast<uint16_t>((v >> 1) + 0x1080);
    if (v <= 507) return static_cast<uint16_t>((v >> 2) + 0x1180);
    if (v <= 1015) return static_cast<uint16_t>((v >> 3) + 0x1980);
    return static_cast<uint16_t>((v >> 3) + 0x2980);
}

// The full resolution ignores skip, as there is nothing to bin. In the others skipping allows a
// shorter line than binning, except on a USB 2 row, where one longer length serves both.
uint32_t CRVD01::BinSkipLineLength(unsigned index, bool skip, bool usb2Row) {
    switch (Index(index)) {
    case 0:
        return usb2Row ? 8000 : 3720;
    case 1:
        return usb2Row ? 4200 : skip ? 2040 : 3400;
    default:
        return usb2Row ? 2100 : skip ? 1200 : 1700;
    }
}

HRESULT CRVD01::OpenUSB() {
    const HRESULT hr = bOpenUSB(0);
    if (hr < 0) return hr;
    SleepMs(50);
    return ZECAM_S_OK;
}

// A one-shot flag: reading it clears it, so one start or still switch causes one repeated read.
// The buffer itself is not looked at.
bool CRVD01::RereadFrame(const FrontBuffer&) {
    const bool reread = m_rereadNext;
    m_rereadNext = false;
    return reread;
}

HRESULT CRVD01::WriteLineLength(uint32_t lineLength) {
    // The field must follow the register, because the exposure is computed from it.
    m_lineLength = lineLength;
    return CmosWriteReg(kCmosRegLineLength, static_cast<uint16_t>(lineLength));
}

HRESULT CRVD01::bSetExpoTime(uint32_t us) {
    const ExposureLines e = FitExposureRows(RowsFor(us, speed, m_lineLength), m_lineLength);
    ZLOG_D("%s: %u, rows = %u, linelength = %u", "bSetExpoTime", us, e.rows, e.lineLength);
    // The longer line stays in use for later exposures until bSetBinSkip, SensorStart or
    // SensorStillMode sets the length anew.
    if (e.lineLength != m_lineLength) WriteLineLength(e.lineLength);
    return CmosWriteReg(kCmosRegRows, static_cast<uint16_t>(e.rows));
}

HRESULT CRVD01::bSetExpoGain(uint16_t gain) {
    ZLOG_D("%s: %hu", "bSetExpoGain", gain);
    return CmosLatchedChannelGains(gain, &GainCode);
}

HRESULT CRVD01::bSetSpeed(uint16_t level) {
    ZLOG_D("%s: %hu", "bSetSpeed", level);
    // Streaming is off while the PLL multiplier changes, with pauses around the restart. A level
    // above 3 keeps the old multiplier but still restarts the stream.
    CmosWriteReg(kCmosRegStreaming, 0);
    if (level <= 3) CmosWriteReg(0x0306, static_cast<uint16_t>(40 + 8 * level));
    SleepMs(20);
    CmosWriteReg(kCmosRegStreaming, 0x0100);
    SleepMs(30);
    return ZECAM_S_OK;
}

HRESULT CRVD01::WriteWindow() {
    const unsigned r = Index(resolutionIndex);
    const Window& w = kWindows[r];
    // Multiplying by 65 repeats the base six bits higher, for columns and rows alike: 3 x 65 =
    // 0xC3. With 0x200 that is 0x2C3 when skipping and 0x6C3 when binning.
    const uint16_t readMode =
        static_cast<uint16_t>(w.readBase * 65 + 0x200 + (r != 0 && skip == 0 ? 0x400 : 0));
    const uint16_t list[] = {
        kCmosRegLatch, 0x0100,   0x0344, 72,       0x0348, w.xEnd,        0x0346, 8,
        0x034A,        w.yEnd,   0x0400, 0,        0x0404, 0x10,          0x034C, w.width,
        0x034E,        w.height, 0x3040, readMode, 0x300A, w.frameLength, 0x3170, 0x71,
        kCmosRegLatch, 0};
    return CmosPairs(list);
}

HRESULT CRVD01::bSetBinSkip(uint32_t) {
    CmosWriteReg(kCmosRegStreaming, 0);
    WriteWindow();
    // WriteWindow has already closed its own latch, so the line length needs a second one.
    CmosWriteReg(kCmosRegLatch, 0x0100);
    WriteLineLength(BinSkipLineLength(resolutionIndex, skip != 0, SonyUsb2Row(model)));
    CmosWriteReg(kCmosRegLatch, 0);
    CmosWriteReg(kCmosRegStreaming, 0x0100);
    ZLOG_D("%s", "CallExpoTime");
    // The same time needs a different row count at the new line length, so the exposure is sent
    // again.
    return ExpoTime(true);
}

HRESULT CRVD01::SensorStart() {
    CmosWriteReg(kCmosRegSoftReset, 0x0100);
    SleepMs(30);
    HRESULT hr = CmosPairs(kRvd01StartList);
    if (hr < 0) return hr;
    if ((hr = WriteWindow()) < 0) return hr;
    WriteLineLength(BinSkipLineLength(resolutionIndex, skip != 0, SonyUsb2Row(model)));
    CmosWriteReg(kCmosRegReset, 0x50DC);
    // The start list leaves streaming off; bSetSpeed switches it on again after setting the
    // multiplier.
    tSetSpeed(speed, true);
    m_extraByte = request().revision() > 2 ? 1 : 0;
    m_rereadNext = true;
    return ZECAM_S_OK;
}

void CRVD01::SensorStop() {
    bLegacyInit(0);
    SleepMs(10);
    CmosWriteReg(kCmosRegSoftReset, 0x0100);
    SleepMs(30);
    SleepMs(20);
}

HRESULT CRVD01::SensorStillMode(uint32_t resolution, bool enter) {
    // Set first, because WriteWindow picks its window by it.
    resolutionIndex = static_cast<uint8_t>(resolution);
    SleepMs(10);
    WriteLineLength(BinSkipLineLength(resolution, skip != 0, SonyUsb2Row(model)));
    if (enter) {
        // Calls bSetSpeed directly, leaving the field speed at the user's level so that the other
        // branch can restore it. For the same reason the exposure below passes level 0 explicitly.
        bSetSpeed(0);
        auto write = [&](uint32_t t) {
            const ExposureLines e = FitExposureRows(RowsFor(t, 0, m_lineLength), m_lineLength);
            if (e.lineLength != m_lineLength) WriteLineLength(e.lineLength);
            CmosWriteReg(kCmosRegRows, static_cast<uint16_t>(e.rows));
        };
        if (pl8) write(QuantizeExpoTime(*pl8, pl8->Param.expoTime));
        // When both pipelines exist, this later write is the one that stays in the row register.
        if (model && model->maxbitdepth > 8 && pl16) write(QuantizeExpoTime(*pl16, pl16->Param.expoTime));
    } else {
        tSetSpeed(speed, true);
    }
    WriteWindow();
    SleepMs(30);
    CmosWriteReg(kCmosRegReset, 0x10DE);
    m_rereadNext = true;
    return ZECAM_S_OK;
}

BaseImpl* NewUsbRVD01(const char* id, Implcfg* configuration, const Model* model) {
    return NewUsb<ImplRVD01>(id, configuration, model);
}

} // namespace zecam
