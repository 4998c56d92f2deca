/*
 * Turns camera settings into two kinds of writes: paged sensor registers take the shutter, gain
 * and black level, and FPGA registers take the line length, frame length and output window. The
 * line length links them, because bSetSpeed stores it in m_lineLength and bSetExpoTime counts
 * exposure rows with it. The resolution index selects the table rows and the frame base, so it has
 * to be current before a mode or speed is written. SensorStart runs the whole power-up sequence,
 * while SensorStillMode stops the stream and redoes just what depends on the resolution.
 */
#include "models/rva08.h"

#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "models/newusb.h"

namespace zecam {

namespace {

constexpr uint16_t kRva08Standby = 0x0000; // page-0 register 0x00: 3 standby, 4 then 0x11 running
// Rows kept between the exposure and the end of the frame; an exposure that would leave fewer
// stretches the frame instead.
constexpr uint32_t kRva08ShutterMargin = 10;

// clang-format off
// The FPGA output window per resolution index, with its readout mode.
constexpr uint16_t kWindow[][10] = {
    {kSonyRegOutWidth, 400, kSonyRegOutHeight, 3000, kSonyRegOutMode, 0x0D, kSonyRegOutStart, 0x16, kSonyRegReadout, 0},
    {kSonyRegOutWidth, 512, kSonyRegOutHeight, 1080, kSonyRegOutMode, 0x0F, kSonyRegOutStart, 0x0A, kSonyRegReadout, 1},
};
// Page-0 registers 0x03, 0x04, 0x05 and 0xB6 per resolution index.
constexpr uint8_t kModeRegs[] = {0x03, 0x04, 0x05, 0xB6};
// The columns follow the order of kModeRegs, so index 1 writes 0x33 to 0x03, 0x89 to 0x04, 0x4D to
// 0x05 and 0x67 to 0xB6.
constexpr uint8_t kModeValues[][4] = {{0x00, 0x00, 0x07, 0x47}, {0x33, 0x89, 0x4D, 0x67}};
constexpr uint16_t kAfterMode[][2] = {{0x0352, 0x3C}, {0x0353, 0x00}, {0x0356, 0x3B}, {0x0357, 0x00}};
constexpr uint16_t kRva08Analog[][2] = {
    {0x004D, 0x10}, {0x0054, 0x04}, {0x0057, 0x24}, {0x0210, 0x0A}, {0x0211, 0}, {0x0212, 0x31},
    {0x0213, 1}, {0x021C, 0x64}, {0x021D, 0}, {0x021E, 0xEF}, {0x021F, 0}, {0x0222, 0x30}, {0x0223, 1},
    {0x0313, 0x10}, {0x0366, 1}, {0x0371, 1}, {0x0528, 0x0F}, {0x0529, 0x0F}, {0x052C, 0x1F}, {0x052D, 1},
    {0x052E, 4}, {0x0534, 0x10}, {0x057A, 0x0B}, {0x057B, 0}, {0x057D, 0x0A}, {0x057E, 0}, {0x0582, 7},
    {0x0617, 0x10}, {0x0650, 0}, {0x065C, 7}, {0x0700, 0x19}, {0x0701, 0x19}};
static_assert(sizeof kRva08Analog / sizeof kRva08Analog[0] == 32, "32 writes");
// Register 0x1A is held at 0 here and goes to 1 in SensorStart after the ranges below have been
// cleared.
constexpr uint16_t kReadoutHead[][2] = {{0x0006, 0}, {0x0007, 0}, {0x001A, 0}, {0x0026, 0x74}, {0x0027, 0x74},
                                        {0x0028, 0x74}, {0x007E, 0x20}, {0x007F, 1}};
// Registers written 0 after the head: 0x80-0x87, 0x95-0x9C and 0xB7-0xCC; then 0xCE := 0x0E.
constexpr uint16_t kClearedRanges[][2] = {{0x0080, 0x0087}, {0x0095, 0x009C}, {0x00B7, 0x00CC}};

// Line lengths by level; other levels 880.
constexpr SonySpeedRow kRva08Speeds[] = {
    {{{1900, 2520}, {720, 720}}, {10800, 2400}},
    {{{860, 1720}, {560, 560}}, {8800, 2000}},
    {{{660, 1320}, {460, 460}}, {6600, 1600}},
    {{{530, 1060}, {360, 360}}, {5400, 1200}},
};
// clang-format on
constexpr uint32_t kRva08OtherLineLength = 880;

} // namespace

CRVA08::CRVA08(const Model* model_, Implcfg* configuration, const char* id)
    : CSonyCmos(ResolutionByte(this), kUnitTransportDefault.endpoint, model_, configuration, id,
                kUnitTransportDefault.transferCount, kUnitTransportDefault.family),
      PlSony<CRVA08>(model_, configuration) {}

// The shutter value is the number of rows left before the frame ends, so a longer exposure gives a
// smaller shutter. At base 3120, 1000 rows give shutter 2120 and 3109 rows give 11. From 3110 rows
// on the shutter stays at 10 and the frame grows: 5000 rows need a frame of 5010.
SonyExposure CRVA08::ExposureFor(uint32_t rows, uint32_t frameBase) {
    // Counts 0 and 1 get the shutter of a two-row exposure, while the row count itself is returned
    // unchanged.
    if (rows < 2) return {rows, frameBase, frameBase - 2};
    if (rows < frameBase - kRva08ShutterMargin) return {rows, frameBase, frameBase - rows};
    // The sum saturates, because a wrapped frame length would be far shorter than the exposure.
    return {rows, rows > 0xFFFFFFFFu - kRva08ShutterMargin ? 0xFFFFFFFFu : rows + kRva08ShutterMargin,
            kRva08ShutterMargin};
}

// The result depends on the line length and resolution index of the moment, so the time has to be
// converted again when either changes. A row count of 0 ends up as the shortest exposure.
HRESULT CRVA08::bSetExpoTime(uint32_t us) {
    // SonyExposureRows gives 0 for a line length of 0 or a quotient of 2^32 or more.
    const SonyExposure e =
        ExposureFor(SonyExposureRows(us, 42, m_lineLength), resolutionIndex == 1 ? 2275 : 3120);
    ZLOG_D("%s: %u, lines = %u, frame = %u, shutter = %u", "bSetExpoTime", us, e.lines, e.frameLength,
           e.shutter);
    // Two bytes are enough: the shutter is at most the frame base minus 2, here 3118, and the
    // frame length carries long exposures.
    WriteSensorPageReg(0x0B, static_cast<uint8_t>(e.shutter));
    WriteSensorPageReg(0x0C, static_cast<uint8_t>(e.shutter >> 8));
    bWriteReg(kSonyRegFrameHigh, static_cast<uint16_t>(e.frameLength >> 16));
    return bWriteReg(kSonyRegFrameLow, static_cast<uint16_t>(e.frameLength & 0xFFFF));
}

HRESULT CRVA08::bSetExpoGain(uint16_t gain) {
    const uint32_t c = SonyGainCodeInverse(gain);
    ZLOG_D("%s: %hu, code = %u", "bSetExpoGain", gain, c);
    WriteSensorPageReg(0x09, static_cast<uint8_t>(c));
    return WriteSensorPageReg(0x0A, static_cast<uint8_t>(c >> 8));
}

uint32_t CRVA08::LineLengthFor(uint16_t level, unsigned index, bool highBitDepth, bool usb2Row) {
    return SonyLineLength(kRva08Speeds, kRva08OtherLineLength, level, index, highBitDepth, usb2Row);
}

// The stored value must equal what the register receives, since later exposures are computed from
// m_lineLength and not read back.
HRESULT CRVA08::bSetSpeed(uint16_t level) {
    m_lineLength = LineLengthFor(level, resolutionIndex, HighBitDepth(), Usb2Row());
    ZLOG_D("%s: %hu, linelength = %u", "bSetSpeed", level, m_lineLength);
    return bWriteReg(kSonyRegLineLength, static_cast<uint16_t>(m_lineLength));
}

void CRVA08::bSetBitDepth(int sixteenBit) {
    bWriteReg(kSonyRegBitDepth, sixteenBit ? 1 : 0);
    // The line length also depends on the bit depth, so the current speed level is applied again.
    tSetSpeed(speed, true);
}

HRESULT CRVA08::bSetBlackLevel(uint16_t level) {
    // The register takes one byte: at high bit depth level 200 becomes 50, otherwise level 10
    // becomes 40. The largest levels that fit are 1023 and 63.
    const uint8_t b = static_cast<uint8_t>(HighBitDepth() ? level >> 2 : level * 4);
    ZLOG_D("%s: %hu, 0x%02x", "bSetBlackLevel", level, b);
    return WriteSensorPageReg(0x45, b);
}

// Writes the same table as SensorStart but ignores the status of the writes; any index other than
// 0 selects the second row.
void CRVA08::WriteMode(unsigned index) {
    for (unsigned i = 0; i < 4; ++i) WriteSensorPageReg(kModeRegs[i], kModeValues[index ? 1 : 0][i]);
}

void CRVA08::WriteOutputWindow(unsigned index) {
    // The 10 counts words, which makes five register and value pairs.
    WriteRegPairs(kWindow[index ? 1 : 0], 10);
}

// The order is bit depth, sensor tables, release from standby, FPGA window, line length, then
// stream. A failed sensor table write ends the start at once, with the stream still off.
HRESULT CRVA08::SensorStart() {
    SleepMs(50);
    const bool newFpga = m_fpgaVersion >= 1280;
    // This value is temporary: WriteOutputWindow ends with the same register and leaves 0 or 1
    // there.
    if (newFpga) bWriteReg(kSonyRegReadout, 2);
    SleepMs(10);
    HRESULT hr;
    if ((hr = bWriteReg(kSonyRegBitDepth, HighBitDepth() ? 1 : 0)) < 0) return hr;
    if ((hr = WriteSensorPageReg(0x0012, 0)) < 0) return hr;
    const unsigned index = resolutionIndex ? 1 : 0;
    for (unsigned i = 0; i < 4; ++i)
        if ((hr = WriteSensorPageReg(kModeRegs[i], kModeValues[index][i])) < 0) return hr;
    for (const auto& w : kAfterMode)
        if ((hr = WriteSensorPageReg(w[0], static_cast<uint8_t>(w[1]))) < 0) return hr;
    for (const auto& w : kRva08Analog)
        if ((hr = WriteSensorPageReg(w[0], static_cast<uint8_t>(w[1]))) < 0) return hr;
    SleepMs(5);
    for (const auto& w : kReadoutHead)
        if ((hr = WriteSensorPageReg(w[0], static_cast<uint8_t>(w[1]))) < 0) return hr;
    // Both ends of a range are included, which makes 8, 8 and 22 registers.
    for (const auto& range : kClearedRanges)
        for (uint16_t r = range[0]; r <= range[1]; ++r)
            if ((hr = WriteSensorPageReg(r, 0)) < 0) return hr;
    if ((hr = WriteSensorPageReg(0x00CE, 0x0E)) < 0) return hr;
    SleepMs(5);
    if ((hr = WriteSensorPageReg(0x001A, 1)) < 0) return hr;
    // The sensor is released in steps, 6, then 4, then 0x11 in register 0x01, with a pause after
    // each of the first two.
    if ((hr = WriteSensorPageReg(kRva08Standby, 6)) < 0) return hr;
    SleepMs(10);
    if ((hr = WriteSensorPageReg(kRva08Standby, 4)) < 0) return hr;
    SleepMs(30);
    if ((hr = WriteSensorPageReg(0x0001, 0x11)) < 0) return hr;
    if (newFpga) bWriteReg(kSonyRegReadout, 2);
    WriteOutputWindow(resolutionIndex);
    SleepMs(10);
    tSetSpeed(speed, true);
    SonyStreamOn(10);
    if ((hr = SonyIspSetup(PlBase::cfg, 4, 4, true)) < 0) return hr;
    // Trailer() uses the same version limits, so the trailer the FPGA is told to send matches the
    // one the host expects. Change both together.
    if (SonyLongTrailer(m_fpgaVersion, kLongTrailerLow, kLongTrailerHigh)) bWriteReg(kSonyRegLongTrailer, 1);
    return ZECAM_S_OK;
}

void CRVA08::SensorStop() {
    bWriteReg(kSonyRegStream, 0);
    SleepMs(10);
    bWriteReg(kSonyRegStream, 0);
    // Standby follows the second stream-off write; SensorStart holds the sequence that wakes the
    // sensor again.
    WriteSensorPageReg(kRva08Standby, 3);
}

HRESULT CRVA08::SensorStillMode(uint32_t resolution, bool) {
    // Set before anything else, because bSetSpeed looks up the line length by this member and not
    // by an argument.
    resolutionIndex = static_cast<uint8_t>(resolution);
    // The stream is stopped here without SensorStop, which would also put the sensor in standby,
    // and nothing below wakes it.
    bWriteReg(kSonyRegStream, 0);
    SleepMs(10);
    bWriteReg(kSonyRegStream, 0);
    WriteOutputWindow(resolution);
    SleepMs(10);
    tSetSpeed(speed, true);
    SleepMs(10);
    bWriteReg(kSonyRegBitDepth, HighBitDepth() ? 1 : 0);
    WriteMode(resolution);
    SonyStreamOn(10);
    SleepMs(100);
    return ZECAM_S_OK;
}

BaseImpl* NewUsbRVA08(const char* id, Implcfg* configuration, const Model* model) {
    return NewUsb<ImplRVA08>(id, configuration, model);
}

} // namespace zecam
