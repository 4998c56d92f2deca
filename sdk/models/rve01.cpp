/*
 * Runs a Sony sensor through two register spaces: sensor ports hold shutter and gain, while FPGA
 * registers hold line length, frame length and output size. bSetSpeed picks the line length that
 * bSetExpoTime converts microseconds with, and ExposureFor then splits the rows into a shutter
 * value and a frame length. SensorStart loads the port tables, sets depth and output mode and
 * turns the stream on. SensorStillMode repeats the speed, exposure and mode steps for the new
 * resolution, and both of them flag the next frame to be read twice.
 */
#include "models/rve01.h"

#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "models/newusb.h"
#include "pipeline/expoquantize.h"

#include <algorithm>
#include <cmath>

namespace zecam {

namespace {

constexpr uint16_t kRegSensorOn = 0x1200;
constexpr uint32_t kRve01ShutterMargin = 10;
constexpr uint32_t kFrameLines[] = {3620, 2275, 1226};

// clang-format off
constexpr uint16_t kPortsFirst[] = {8, 0x4299, 15, 0x7FFF, 1, 48, 2, 3, 3, 2025, 0, 3};
constexpr uint16_t kPort4[] = {135, 131, 131};
constexpr uint16_t kPort6[] = {4356, 4572, 4572};
// 14 pairs; the 11th and the 14th are waits. The values are our sensor set-up's.
constexpr uint16_t kPortsSetup[] = {
    16, 0x0001, 17, 0x0000, 18, 0x0100, 19, 0x0200, 20, 0x0000, 21, 0x0000, 22, 0x0010, 23, 0x0020,
    24, 0x0000, 25, 0x0000, kSonyRegWait, 10, 26, 0x8000, 27, 0x0000, kSonyRegWait, 20,
};
// The start loop walks this table in pairs, so an odd count would silently drop the last value.
static_assert(sizeof kPortsSetup / sizeof kPortsSetup[0] == 28, "14 pairs");

// Line lengths by level; other levels 7440.
constexpr SonySpeedRow kRve01Speeds[] = {
    {{{2880, 4080}, {2160, 2160}, {2880, 2880}}, {16000, 6720, 5200}},
    {{{1440, 2040}, {1080, 1080}, {2100, 2100}}, {11000, 4680, 3600}},
    {{{930, 1350}, {720, 720}, {1680, 1680}}, {8000, 3360, 2600}},
};
// clang-format on
constexpr uint32_t kRve01OtherLineLength = 7440;

} // namespace

CRVE01::CRVE01(const Model* model_, Implcfg* configuration, const char* id)
    : CSonyCmos(ResolutionByte(this), kUnitTransportDefault.endpoint, model_, configuration, id,
                kUnitTransportDefault.transferCount, kUnitTransportDefault.family),
      PlSony<CRVE01>(model_, configuration) {}

// The exposed rows are the frame length minus port 100. At index 0, 1000 rows give port 2620 in a
// frame of 3620. From 3610 rows on, the port stays at 10 and the frame grows instead, so 5000 rows
// need a frame of 5010. Zero rows count as one.
CRVE01::Exposure CRVE01::ExposureFor(uint32_t rows, unsigned index) {
    const uint32_t g = kFrameLines[std::min(index, 2u)];
    const uint32_t f = rows ? rows : 1;
    if (f < g - kRve01ShutterMargin) return {static_cast<uint16_t>((g - f) & 0x1FFF), g};
    // Near the 32-bit limit the sum saturates instead of wrapping round to a tiny frame.
    return {kRve01ShutterMargin,
            f > 0xFFFFFFFFu - kRve01ShutterMargin ? 0xFFFFFFFFu : f + kRve01ShutterMargin};
}

HRESULT CRVE01::bSetExpoTime(uint32_t us) {
    const Exposure e = ExposureFor(SonyExposureRows(us, 54, m_lineLength), resolutionIndex);
    ZLOG_D("%s: %u, port100 = %hu, frame = %u", "bSetExpoTime", us, e.port100, e.frame);
    WriteSensorPort16(99, 0);
    WriteSensorPort16(100, e.port100);
    // The frame length is wider than one register, so it is split: 70000 goes out as 1 and 4464.
    bWriteReg(kSonyRegFrameHigh, static_cast<uint16_t>(e.frame >> 16));
    return bWriteReg(kSonyRegFrameLow, static_cast<uint16_t>(e.frame & 0xFFFF));
}

uint16_t CRVE01::GainCode(uint16_t gain) {
    // Handled apart because the logarithm of zero is minus infinity, which has no valid integer
    // conversion.
    if (gain == 0) return 128;
    // A gain of 100 gives log10(1.15) x 213.33 + 256 = 268.9, cut to 268; bSetExpoGain sends that
    // as 0x610C. The upper limit of 511 is nine bits, so the code never disturbs the 0x6000 added
    // to it.
    const double code = std::log10(gain * 0.0115) * 213.33333333333334 + 256;
    return static_cast<uint16_t>(std::clamp(static_cast<int32_t>(code), 128, 511));
}

HRESULT CRVE01::bSetExpoGain(uint16_t gain) {
    const uint16_t code = GainCode(gain);
    ZLOG_D("%s: %hu, code = %hu", "bSetExpoGain", gain, code);
    return WriteSensorPort16(97, static_cast<uint16_t>(code + 0x6000));
}

uint32_t CRVE01::LineLengthFor(uint16_t level, unsigned index, bool highBitDepth, bool usb2Row) {
    return SonyLineLength(kRve01Speeds, kRve01OtherLineLength, level, index, highBitDepth, usb2Row);
}

HRESULT CRVE01::bSetSpeed(uint16_t level) {
    m_lineLength = LineLengthFor(level, resolutionIndex, HighBitDepth(), Usb2Row());
    ZLOG_D("%s: %hu, linelength = %u", "bSetSpeed", level, m_lineLength);
    return bWriteReg(kSonyRegLineLength, static_cast<uint16_t>(m_lineLength));
}

void CRVE01::bSetBitDepth(int sixteenBit) {
    bWriteReg(kSonyRegBitDepth, sixteenBit ? 1 : 0);
    // The line length depends on the bit depth, so the speed is applied again after the switch.
    tSetSpeed(speed, true);
}

bool CRVE01::RereadFrame(const FrontBuffer&) {
    const bool reread = m_rereadNext;
    m_rereadNext = false;
    return reread;
}

void CRVE01::WriteMode(unsigned index) {
    int32_t w = 0, h = 0;
    FullSize(index, w, h);
    bWriteReg(kSonyRegReadout, static_cast<uint16_t>(index));
    bWriteReg(kRegSensorOn, 1);
    // The FPGA takes the width in units of four pixels, so 4632 is written as 1158, while the
    // height is in plain rows.
    bWriteReg(kSonyRegOutWidth, static_cast<uint16_t>(w / 4));
    bWriteReg(kSonyRegOutHeight, static_cast<uint16_t>(h));
    bWriteReg(kSonyRegOutMode, static_cast<uint16_t>(index));
}

HRESULT CRVE01::SensorStart() {
    SleepMs(100);
    for (size_t i = 0; i + 1 < sizeof kPortsFirst / sizeof kPortsFirst[0]; i += 2)
        WriteSensorPort16(kPortsFirst[i], kPortsFirst[i + 1]);
    // Clamped because the two port tables below have three entries.
    const unsigned index = std::min<unsigned>(resolutionIndex, 2);
    WriteSensorPort16(4, kPort4[index]);
    WriteSensorPort16(6, kPort6[index]);
    for (size_t i = 0; i + 1 < sizeof kPortsSetup / sizeof kPortsSetup[0]; i += 2) {
        if (kPortsSetup[i] == kSonyRegWait)
            SleepMs(kPortsSetup[i + 1]);
        else
            WriteSensorPort16(kPortsSetup[i], kPortsSetup[i + 1]);
    }
    bWriteReg(kRegSensorOn, 1);
    SleepMs(20);
    bWriteReg(kSonyRegBitDepth, HighBitDepth() ? 1 : 0);
    WriteSensorPort16(59, 0);
    WriteMode(resolutionIndex);
    SonyStreamOn(10);
    m_rereadNext = true;
    return SonyIspSetup(PlBase::cfg, 1, 1, true);
}

void CRVE01::SensorStop() {
    bWriteReg(kSonyRegStream, 0);
    SleepMs(10);
    bWriteReg(kSonyRegStream, 0);
    WriteSensorPort16(0, 0);
}

HRESULT CRVE01::SensorStillMode(uint32_t resolution, bool) {
    // The order matters: the line length and the frame lines follow the resolution index, and the
    // exposure is computed from the line length that bSetSpeed has just stored.
    resolutionIndex = static_cast<uint8_t>(resolution);
    bSetSpeed(speed);
    PipeLineBase* pl = Pipeline();
    // With no pipeline there is no exposure to carry over, so the sensor keeps its last shutter
    // and frame values.
    if (pl) bSetExpoTime(QuantizeExpoTime(*pl, pl->Param.expoTime));
    WriteMode(resolution);
    m_rereadNext = true;
    return ZECAM_S_OK;
}

BaseImpl* NewUsbRVE01(const char* id, Implcfg* configuration, const Model* model) {
    return NewUsb<ImplRVE01>(id, configuration, model);
}

} // namespace zecam
