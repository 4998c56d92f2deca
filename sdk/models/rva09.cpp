/*
 * Programs a three-mode sensor through register and value pairs, with the sensor's own registers
 * packed into words for the page port. An exposure passes through RowsFor, which turns time into
 * rows, and ExposureFor, which turns rows into frame length and shutter, using constants for the
 * current resolution index. WriteMode sets the readout and the FPGA window and finishes by
 * applying the speed again, which renews m_lineLength. SensorStart and SensorStillMode both call
 * it before releasing the sensor from standby and turning the stream on.
 */
#include "models/rva09.h"

#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "models/newusb.h"
#include "models/table/featureflags.h"

#include <algorithm>

namespace zecam {

namespace {

// A word sent to this port holds the register in its high byte and the value in its low byte:
// 0x0322 sets register 0x03 to 0x22.
constexpr uint16_t kPage0 = kSonyRegPageBase;
constexpr uint16_t kRva09RegUsmA = 0xBC00;
constexpr uint16_t kRva09RegUsmB = 0xBD00;
constexpr uint16_t kRva09RegFpgaTuning = 0xBE00; // 0x0E from FPGA version 1536
// Rows kept free between the exposure and the end of the frame once the frame has to grow.
constexpr uint32_t kRva09ShutterMargin = 15;

// The offset is in clocks of 1/48 microsecond, so 209 is about 4.35 microseconds. minRows is the
// shortest exposure allowed, and frameBase is the frame length used until the exposure outgrows
// it.
struct IndexConstants {
    uint32_t offset; // k of (48 t - k) / L
    uint32_t minRows;
    uint32_t frameBase; // V
};
// Indexes above 2 are clamped to the last row by the functions that read this table.
constexpr IndexConstants kIndex[] = {{209, 4, 3728}, {157, 4, 3713}, {135, 8, 3744}};

// clang-format off
constexpr uint16_t kRva09Init[] = {
    kSonyRegWait, 30, 0x1000, 0x5837, 0x1000, 0x5A2B, 0x1003, 0x1211, 0x1003, 0x5500, 0x1003, 0x8100,
    0x1005, 0x2E02, 0x1005, 0x300B, 0x1005, 0x310B, 0x1005, 0x320B, 0x1005, 0x330B, 0x1005, 0x340B,
    0x1005, 0x350B, 0x1005, 0x3F1D, 0x1005, 0x411D, 0x1005, 0x4500, 0x1005, 0x4902, 0x1005, 0x4B00,
    0x1005, 0x5502, 0x1005, 0x6305, 0x1005, 0xA400, 0x1005, 0xA507, 0x1005, 0xAA00, 0x1005, 0xD116,
    0x1005, 0xD215, 0x1005, 0xD314, 0x1006, 0x5C01, 0x1006, 0x5E01,
};
static_assert(sizeof kRva09Init / sizeof kRva09Init[0] == 56, "28 pairs");
// Page-0 registers 0x03 to 0x07 per resolution index.
constexpr uint16_t kMode[][10] = {
    {kPage0, 0x0300, kPage0, 0x0400, kPage0, 0x0503, kPage0, 0x0610, kPage0, 0x0700},
    {kPage0, 0x0322, kPage0, 0x0419, kPage0, 0x0511, kPage0, 0x0650, kPage0, 0x0700},
    {kPage0, 0x0333, kPage0, 0x042E, kPage0, 0x0518, kPage0, 0x0610, kPage0, 0x0700},
};
// The sensor's release from standby, at the end of a start and of a still switch.
constexpr uint16_t kRva09Release[] = {kPage0, 0x0002, kSonyRegWait, 10, kPage0, 0x0000, kSonyRegWait, 30, kPage0, 0x0111};
// Sets page-0 registers 0x08, 0x0D to 0x11, 0x1A and 0x6F to 0x72 to 0, after the mode and before
// the release.
constexpr uint16_t kStartTail[] = {
    kPage0, 0x0800, kPage0, 0x0D00, kPage0, 0x0E00, kPage0, 0x0F00, kPage0, 0x1000, kPage0, 0x1100,
    kPage0, 0x1A00, kPage0, 0x6F00, kPage0, 0x7000, kPage0, 0x7100, kPage0, 0x7200,
};

// Line lengths by level; other levels 740.
constexpr SonySpeedRow kRva09Speeds[] = {
    {{{1480, 2960}, {520, 860}, {400, 400}}, {14716, 3696, 1632}},
    {{{1000, 2000}, {340, 580}, {300, 300}}, {9934, 2494, 1100}},
    {{{850, 1700}, {254, 500}, {210, 260}}, {7358, 1848, 816}},
};
// clang-format on
constexpr uint32_t kRva09OtherLineLength = 740;

} // namespace

CRVA09::CRVA09(const Model* model_, Implcfg* configuration, const char* id)
    : CSonyCmos(ResolutionByte(this), kUnitTransportDefault.endpoint, model_, configuration, id,
                kUnitTransportDefault.transferCount, kUnitTransportDefault.family),
      PlSony<CRVA09>(model_, configuration) {}

// Sharpening is announced from FPGA version 1536 on; bSetUsm does not check the version itself.
uint64_t CRVA09::GetFeatureFlags() {
    // The transport adds 0x20000 from firmware protocol 56 on.
    return CSonyCmos::GetFeatureFlags() | (m_fpgaVersion >= 1536 ? kFeatUsmInCamera : 0);
}

uint32_t CRVA09::RowsFor(uint32_t us, uint32_t lineLength, unsigned index) {
    const IndexConstants& k = kIndex[std::min(index, 2u)];
    // Signed 64-bit arithmetic lets a short time go below zero instead of wrapping. At index 0, 4
    // microseconds give 192 - 209 = -17 and so the minimum of 4 rows; 10000 microseconds at line
    // length 1480 give 479791 / 1480 = 324 rows.
    const int64_t clocks = int64_t(48) * us - k.offset;
    const uint64_t rows = clocks > 0 && lineLength ? static_cast<uint64_t>(clocks) / lineLength : 0;
    return static_cast<uint32_t>(std::clamp<uint64_t>(rows, k.minRows, 0xFFFFFFFFu));
}

// Expects a count from RowsFor, which has already applied the minimum. At index 0 the base is
// 3728: 324 rows give shutter 3404, and from 3713 rows on the shutter stays at 15 while the frame
// becomes rows + 15.
SonyExposure CRVA09::ExposureFor(uint32_t rows, unsigned index) {
    const uint32_t v = kIndex[std::min(index, 2u)].frameBase;
    if (rows < v - kRva09ShutterMargin) return {rows, v, v - rows};
    return {rows, rows > 0xFFFFFFFFu - kRva09ShutterMargin ? 0xFFFFFFFFu : rows + kRva09ShutterMargin,
            kRva09ShutterMargin};
}

HRESULT CRVA09::bSetExpoTime(uint32_t us) {
    const SonyExposure e = ExposureFor(RowsFor(us, m_lineLength, resolutionIndex), resolutionIndex);
    ZLOG_D("%s: %u, lines = %u, frame = %u, shutter = %u", "bSetExpoTime", us, e.lines, e.frameLength,
           e.shutter);
    // The shutter fits its two bytes because the minimum row count keeps it at 3736 or below. The
    // frame length needs two 16-bit registers, as it follows the exposure up to 32 bits.
    const uint16_t list[] = {
        kPage0,
        SonyPortWord(0x0B, static_cast<uint8_t>(e.shutter)),
        kPage0,
        SonyPortWord(0x0C, static_cast<uint8_t>(e.shutter >> 8)),
        kSonyRegFrameHigh,
        static_cast<uint16_t>(e.frameLength >> 16),
        kSonyRegFrameLow,
        static_cast<uint16_t>(e.frameLength & 0xFFFF),
    };
    return RegPairs(list);
}

HRESULT CRVA09::bSetExpoGain(uint16_t gain) {
    const uint32_t c = SonyGainCodeInverse(gain);
    ZLOG_D("%s: %hu, code = %u", "bSetExpoGain", gain, c);
    WriteSensorPageReg(0x09, static_cast<uint8_t>(c));
    // The mask limits the gain code to 11 bits, three of them in this register.
    return WriteSensorPageReg(0x0A, static_cast<uint8_t>((c >> 8) & 7));
}

uint32_t CRVA09::LineLengthFor(uint16_t level, unsigned index, bool highBitDepth, bool usb2Row) {
    return SonyLineLength(kRva09Speeds, kRva09OtherLineLength, level, index, highBitDepth, usb2Row);
}

HRESULT CRVA09::bSetSpeed(uint16_t level) {
    m_lineLength = LineLengthFor(level, resolutionIndex, HighBitDepth(), Usb2Row());
    ZLOG_D("%s: %hu, linelength = %u", "bSetSpeed", level, m_lineLength);
    return bWriteReg(kSonyRegLineLength, static_cast<uint16_t>(m_lineLength));
}

void CRVA09::bSetBitDepth(int sixteenBit) {
    bWriteReg(kSonyRegBitDepth, sixteenBit ? 1 : 0);
    // A different bit depth can select another line length, so the register and m_lineLength are
    // both renewed through the speed.
    tSetSpeed(speed, true);
}

HRESULT CRVA09::bSetBlackLevel(uint16_t level) {
    // The level is scaled to one byte, so it may reach 1023 at high bit depth and 63 otherwise; 40
    // is sent as 10 or as 160.
    const uint8_t b = static_cast<uint8_t>(HighBitDepth() ? level >> 2 : level * 4);
    ZLOG_D("%s: %hu, 0x%02x", "bSetBlackLevel", level, b);
    return WriteSensorPageReg(0x45, b);
}

// Both registers receive a third of the strength; radius and threshold have no effect on this
// model.
HRESULT CRVA09::bSetUsm(uint16_t strength, uint8_t, uint8_t) {
    // Multiplying by 43691 and shifting by 17 divides any 16-bit value by 3 exactly: 100 gives 33
    // and 65535 gives 21845. The product needs the unsigned 32-bit type, since it can exceed the
    // signed range.
    const uint16_t d = static_cast<uint16_t>((uint32_t(strength) * 43691) >> 17); // strength / 3
    ZLOG_D("%s: %hu, %hu", "bSetUsm", strength, d);
    bWriteReg(kRva09RegUsmA, d);
    return bWriteReg(kRva09RegUsmB, d);
}

HRESULT CRVA09::WriteMode(unsigned index) {
    if (index > 2) index = 2;
    RegPairs(kMode[index]);
    const bool inRange = FpgaInRange();
    if (index == 0) {
        // 1360 units of 4 pixels and 544 units of 10 pixels both make 5440. At index 1 the units
        // are 4 and 6 pixels, for 2736. Index 2 uses 4-pixel units with every FPGA version.
        bWriteReg(kSonyRegOutWidth, inRange ? 1360 : 544);
        bWriteReg(kSonyRegOutMode, inRange ? 37 : 15);
        const uint16_t tail[] = {kSonyRegOutHeight, 3648, kSonyRegOutStart, 41, kSonyRegReadout, 0};
        RegPairs(tail);
    } else if (index == 1) {
        bWriteReg(kSonyRegOutWidth, inRange ? 684 : 456);
        bWriteReg(kSonyRegOutMode, inRange ? 16 : 11);
        bWriteReg(kSonyRegOutStart, inRange ? 15 : 16);
        const uint16_t tail[] = {kSonyRegOutHeight, 1824, kSonyRegReadout, 1};
        RegPairs(tail);
    } else {
        const uint16_t window[] = {kSonyRegOutWidth, 456, kSonyRegOutHeight, 1216, kSonyRegOutMode, 11,
                                   kSonyRegOutStart, 15,  kSonyRegReadout,   2};
        RegPairs(window);
    }
    // Line lengths differ between modes, so the speed is applied again; its status is the one
    // returned, not that of the writes above.
    return tSetSpeed(speed, true);
}

HRESULT CRVA09::SensorStart() {
    HRESULT hr = RegPairs(kRva09Init);
    if (hr < 0) return hr;
    bWriteReg(kSonyRegBitDepth, HighBitDepth() ? 1 : 0);
    WriteSensorPageReg(0x02, 0);
    // Done while the sensor is not yet released, so window, readout mode and line length are in
    // place before the first frame.
    WriteMode(resolutionIndex);
    if ((hr = RegPairs(kStartTail)) < 0) return hr;
    if ((hr = RegPairs(kRva09Release)) < 0) return hr;
    if ((hr = SonyStreamOn(10)) < 0) return hr;
    if ((hr = SonyIspSetup(PlBase::cfg, 8, 2, true)) < 0) return hr;
    // The limits are those used by Trailer(), which keeps the FPGA and the host in agreement about
    // the trailer size.
    if (SonyLongTrailer(m_fpgaVersion, kLongTrailerLow, kLongTrailerHigh)) bWriteReg(kSonyRegLongTrailer, 1);
    if (m_fpgaVersion >= 1536 && m_fpgaVersion <= 4095) bWriteReg(kRva09RegFpgaTuning, 0x0E);
    return ZECAM_S_OK;
}

// Stops the FPGA stream but leaves the sensor out of standby; SensorStillMode adds that step
// itself.
void CRVA09::SensorStop() {
    bWriteReg(kSonyRegStream, 0);
    SleepMs(10);
    bWriteReg(kSonyRegStream, 0);
}

HRESULT CRVA09::SensorStillMode(uint32_t resolution, bool) {
    // WriteMode takes the resolution as an argument, but the speed it applies reads this member,
    // so the two must agree.
    resolutionIndex = static_cast<uint8_t>(resolution);
    SensorStop();
    WriteSensorPageReg(0x00, 3);
    WriteMode(resolution);
    // The gain is sent again while the sensor is in standby, provided a pipeline exists.
    if (Pipeline()) ResendGain();
    RegPairs(kRva09Release);
    return SonyStreamOn(10);
}

BaseImpl* NewUsbRVA09(const char* id, Implcfg* configuration, const Model* model) {
    return NewUsb<ImplRVA09>(id, configuration, model);
}

} // namespace zecam
