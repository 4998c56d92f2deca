/*
 * Drives a sensor and its FPGA through bulk lists of (target, register, value) words. InitSensor
 * puts the sensor in standby, sends the model's tables, starts it again and then sets window and
 * speed over the values the tables left. WriteWindow stores the window height and bSetSpeed the
 * line length; bSetExpoTime turns a time into rows from both. Window and speed therefore come
 * before an exposure time, and registers that belong together are written inside one hold.
 */
#include "models/csonycmosv2.h"

#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "models/modelunit.h"

#include <algorithm>
#include <vector>

namespace zecam {

namespace {

constexpr uint16_t SV2 = kSonyV2BulkSensor;
constexpr uint16_t FV2 = kSonyBulkFpga;

// clang-format off
constexpr uint16_t kDepth8[] = {
    SV2, 0x0112, 0x08, SV2, 0x0113, 0x08, SV2, 0x3F0D, 0x00, SV2, 0x3F0E, 0x00,
    FV2, 0x0C00, 0x00, FV2, 0x0D00, 0x08,
};
// The lists are flat words, three to an entry, so 18 words are 6 entries. One word lost or added
// would shift the target, register and value of what follows it, and the assertions stop that at
// compile time.
static_assert(sizeof kDepth8 / sizeof kDepth8[0] == 18, "6 entries");
constexpr uint16_t kDepthHigh[] = {
    SV2, 0x0112, 0x0C, SV2, 0x0113, 0x0C, SV2, 0x3F0D, 0x01, SV2, 0x3F0E, 0x01,
    SV2, 0x3F0F, 0x00, SV2, 0x3F10, 0x00, FV2, 0x0C00, 0x01, FV2, 0x0D00, 0x0C,
};
static_assert(sizeof kDepthHigh / sizeof kDepthHigh[0] == 24, "8 entries");
constexpr uint16_t kAnalog[] = {
    SV2, 0x0136, 0x18, SV2, 0x0137, 0x00, SV2, 0x3A00, 0x7C,
};
static_assert(sizeof kAnalog / sizeof kAnalog[0] == 9, "3 entries");
constexpr uint16_t kOutput[] = {
    SV2, 0x0342, 0x27, SV2, 0x0343, 0x10, SV2, 0x0340, 0x0E, SV2, 0x0341, 0x10,
    SV2, 0x0344, 0x00, SV2, 0x0345, 0x00, SV2, 0x0346, 0x00, SV2, 0x0347, 0x00,
    SV2, 0x0348, 0x12, SV2, 0x0349, 0x1F, SV2, 0x034A, 0x0D, SV2, 0x034B, 0xAF,
    SV2, 0x034C, 0x12, SV2, 0x034D, 0x18, SV2, 0x034E, 0x0D, SV2, 0x034F, 0xA0,
    SV2, 0x0900, 0x00, SV2, 0x0901, 0x11, SV2, 0x0902, 0x00, SV2, 0x3140, 0x02,
    SV2, 0x3C00, 0x00, SV2, 0x3C01, 0x03, SV2, 0x3C02, 0xDC,
};
static_assert(sizeof kOutput / sizeof kOutput[0] == 69, "23 entries");
// clang-format on

constexpr uint16_t kGroupHold = 0x0104;
constexpr uint16_t kModeSelect = 0x0100; // 0 standby, 1 streaming
// Exposure times are turned into clocks with these rates: 1000 us is 1232000 clocks on USB 3 and
// 268000 on USB 2.
constexpr uint32_t kClocksUsb3 = 1232;   // per microsecond
constexpr uint32_t kClocksUsb2 = 268;
// Below 65536, so that the row count still fits the 16-bit value of register 0x0202.
constexpr uint32_t kMaxRows = 65530;
constexpr uint32_t kOtherLineLength = 20000;

// Line lengths by level: USB 3 at index 0 and at indexes 1 and 2, each as {old FPGA, else} in 8-bit and
// {old FPGA, else} in high-bit-depth mode; USB 2 at index 0 and at 1 and 2, each {8-bit, high}.
struct SpeedRow {
    uint16_t usb3[2][4];
    uint16_t usb2[2][2];
};
// clang-format off
constexpr SpeedRow kSpeeds[] = {
    {{{42000, 33800, 50000, 50000}, {24000, 24000, 40000, 40000}}, {{50000, 64000}, {45000, 55000}}},
    {{{30000, 25300, 44400, 44400}, {18000, 18000, 32000, 32000}}, {{45000, 63000}, {38000, 48000}}},
    {{{21000, 16900, 38600, 34900}, {12000, 9900, 18000, 16500}}, {{40000, 62000}, {30000, 40000}}},
};
// clang-format on

} // namespace

const SonyBulkTable kSonyV2Depth8 = BulkTableOf(kDepth8);
const SonyBulkTable kSonyV2DepthHigh = BulkTableOf(kDepthHigh);
const SonyBulkTable kSonyV2Analog = BulkTableOf(kAnalog);
const SonyBulkTable kSonyV2Output = BulkTableOf(kOutput);

// The constants are kept by reference, so the model's SonyCmosV2Model has to outlive this object.
CSonyCmosV2::CSonyCmosV2(const SonyCmosV2Model& constants, const Model* model_, Implcfg* configuration,
                         const char* id)
    : CSonyCmos(ResolutionByte(this), kUnitTransportDefault.endpoint, model_, configuration, id,
                kUnitTransportDefault.transferCount, kUnitTransportDefault.family),
      PlSony<CSonyCmosV2>(model_, configuration), m_constants(constants) {
    wbTrailerSums = kWbSums;
}

// Picks one cell of kSpeeds. Level 0, index 0, 8-bit, USB 3 and a new FPGA give usb3[0][1], 33800;
// level 2, index 2, high depth and an old FPGA give usb3[1][2], 18000. A level of 3 or more gives
// kOtherLineLength.
uint32_t CSonyCmosV2::LineLengthFor(uint16_t level, unsigned index, bool highBitDepth, bool usb2Row,
                                    bool oldFpga) {
    if (level >= sizeof kSpeeds / sizeof kSpeeds[0]) return kOtherLineLength;
    const SpeedRow& row = kSpeeds[level];
    const unsigned column = index ? 1 : 0;
    if (usb2Row) return row.usb2[column][highBitDepth ? 1 : 0];
    return row.usb3[column][(highBitDepth ? 2 : 0) + (oldFpga ? 0 : 1)];
}

// Tries the speed's line length first, as the shortest rows give the finest steps. 10000 us on USB
// 3 is 12320000 clocks, which at 33800 per line gives 364 rows. 2 s is 2464000000 clocks, 72899
// such rows and too many; if the programmed length does not fit either, the result is 65530 rows
// of 37601 clocks.
CSonyCmosV2::Rows CSonyCmosV2::RowsFor(uint64_t clocks, uint16_t speedLineLength,
                                       uint16_t programmedLineLength) {
    auto rowsAt = [clocks](uint16_t line) -> uint64_t {
        // Half a line is added so that the division rounds to the nearest row. A zero line length
        // yields a count that fails the 65536 test instead of a division by zero.
        return line ? (clocks + line / 2) / line : UINT64_MAX;
    };
    const uint64_t e = rowsAt(speedLineLength);
    if (e < 65536) return {speedLineLength, static_cast<uint32_t>(e)};
    // A line stretched by an earlier long exposure is kept when it fits, which spares a new
    // line-length write.
    const uint64_t h = rowsAt(programmedLineLength);
    if (h < 65536) return {programmedLineLength, static_cast<uint32_t>(h)};
    // The sensor's line-length register has 16 bits: the longest exposures stop at 0xFFFF.
    const uint64_t line = (clocks + 32765) / kMaxRows;
    // 65530 rows of 65535 clocks are the ceiling, about 3.49 s on USB 3 and 16.02 s on USB 2;
    // longer times end there.
    return {static_cast<uint16_t>(std::min<uint64_t>(line, 0xFFFF)), kMaxRows};
}

// Takes (register, value) pairs and wraps them in the hold, so that the sensor takes them as one
// group. Two pairs become four entries, 12 words or 24 bytes. The loop needs both halves of a
// pair, so a lone last word is left out.
HRESULT CSonyCmosV2::HeldSensorList(std::initializer_list<uint16_t> pairs) {
    std::vector<uint16_t> words = {kSonyV2BulkSensor, kGroupHold, 0x0100};
    for (auto p = pairs.begin(); p + 1 < pairs.end(); p += 2)
        words.insert(words.end(), {kSonyV2BulkSensor, p[0], p[1]});
    words.insert(words.end(), {kSonyV2BulkSensor, kGroupHold, 0});
    return bWriteHwBulk(words.data(), static_cast<uint32_t>(words.size() * sizeof(uint16_t)));
}

HRESULT CSonyCmosV2::SendTable(const SonyBulkTable& table) {
    return bWriteHwBulk(table.words, static_cast<uint32_t>(table.count * sizeof(uint16_t)));
}

HRESULT CSonyCmosV2::bSetExpoTime(uint32_t us) {
    // t x 1232 passes 32 bits above 3.48 s: the clocks are counted in 64 bits.
    const uint64_t clocks = uint64_t(us) * (Usb2Row() ? kClocksUsb2 : kClocksUsb3);
    // A time below half a row programs 0 rows, which the sensor takes as no exposure: a dark frame.
    const Rows r = RowsFor(clocks, m_speedLineLength, m_lineLength);
    // The frame is the window height plus 60 rows at resolution 0 and plus 100 at the others: a
    // height of 3840 gives 3900 or 3940.
    const uint32_t frame = m_windowHeight + (resolutionIndex == 0 ? 60u : 100u);
    ZLOG_D("%s: %u, rows = %u, linelength = %hu, frame = %u", "bSetExpoTime", us, r.rows, r.lineLength,
           frame);
    // The line length goes out ahead of the rows that were counted with it, and only when it
    // differs from the programmed one.
    if (r.lineLength != m_lineLength) {
        HeldSensorList({0x0342, r.lineLength});
        m_lineLength = r.lineLength;
    }
    return HeldSensorList({0x0340, static_cast<uint16_t>(frame), 0x0202, static_cast<uint16_t>(r.rows)});
}

HRESULT CSonyCmosV2::bSetExpoGain(uint16_t gain) {
    const uint32_t code = SonyGainCode(gain, 0.01, 160.0 / 3.0);
    ZLOG_D("%s: %hu, code = %u", "bSetExpoGain", gain, code);
    return HeldSensorList({0x3062, static_cast<uint16_t>(code)});
}

// Both stored lengths take the speed's value, so a line stretched by a long exposure is dropped
// here and the next bSetExpoTime counts from the new speed.
HRESULT CSonyCmosV2::bSetSpeed(uint16_t level) {
    const uint16_t line = static_cast<uint16_t>(
        LineLengthFor(level, resolutionIndex, HighBitDepth(), Usb2Row(), m_fpgaVersion < kNewFpga));
    ZLOG_D("%s: %hu, linelength = %hu", "bSetSpeed", level, line);
    m_speedLineLength = line;
    m_lineLength = line;
    return HeldSensorList({0x0342, line});
}

void CSonyCmosV2::bSetBitDepth(int sixteenBit) {
    bWriteReg(kSonyRegBitDepth, sixteenBit ? 1 : 0);
    // The line length depends on the bit depth, so the speed is applied again after the depth
    // changes.
    tSetSpeed(speed, true);
}

HRESULT CSonyCmosV2::bSetBlackLevel(uint16_t level) {
    // In 8-bit mode the level is scaled by 16, the step between 8 and 12 bits: level 10 is written
    // as 160.
    const uint16_t v = static_cast<uint16_t>(HighBitDepth() ? level : level * 16);
    ZLOG_D("%s: %hu, 0x%04hx", "bSetBlackLevel", level, v);
    const uint16_t list[] = {kSonyV2BulkSensor, 0x301A, 0, kSonyV2BulkSensor, 0x36DE, v,
                             kSonyV2BulkSensor, 0x301A, 8};
    return BulkList(list);
}

HRESULT CSonyCmosV2::bAdjustRoi(CamRect& roi) {
    int32_t w = 0, h = 0;
    FullSize(resolutionIndex, w, h);
    roi = AdjustRoiRect(roi, w, h, 312, 372, 16, 4);
    return ZECAM_S_OK;
}

// Mirrors the column: with a full width of 4000, a window at 100 that is 800 wide ends at 900 and
// is written with x = 3100. Rows are not mirrored.
void CSonyCmosV2::bWriteRoiHw(const CamRect& roi) {
    const SonyWindow win = WindowOf(roi);
    int32_t w = 0, h = 0;
    FullSize(resolutionIndex, w, h);
    // The sensor counts columns from the other side.
    const int32_t right = win.left + win.width;
    WriteWindow(win.width, win.height, static_cast<uint16_t>(w - right), static_cast<uint16_t>(win.top));
}

HRESULT CSonyCmosV2::WriteWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y) {
    ZLOG_D("%s: %hu, %hu, %hu, %hu", "bWriteRoiHw", w, h, x, y);
    // bSetExpoTime derives the frame length from this height.
    m_windowHeight = h;
    // The model has window offsets for three resolutions; at a higher index the window registers
    // are left as they are and just the speed is applied.
    if (resolutionIndex < 3) {
        const SonyV2WindowOffsets& o = m_constants.window[resolutionIndex];
        const uint16_t xs = static_cast<uint16_t>(o.scale * x + o.xStart);
        const uint16_t xe = static_cast<uint16_t>(o.scale * (x + w) + o.xEnd);
        const uint16_t ys = static_cast<uint16_t>(o.scale * y + o.yStart);
        const uint16_t ye = static_cast<uint16_t>(o.scale * (y + h) + o.yEnd);
        // The sensor registers change inside the hold, the FPGA ones follow it. The sensor's
        // output is 4 columns and 8 rows larger than the window, and the FPGA gets the width in
        // units of four: 3840 gives 3844 and 960.
        const uint16_t list[] = {
            SV2, kGroupHold, 0x0100,
            SV2, 0x0344,     xs,
            SV2, 0x0348,     xe,
            SV2, 0x0346,     ys,
            SV2, 0x034A,     ye,
            SV2, 0x034C,     static_cast<uint16_t>(w + 4),
            SV2, 0x034E,     static_cast<uint16_t>(h + 8),
            SV2, kGroupHold, 0,
            FV2, 0x0800,     static_cast<uint16_t>(w / 4),
            FV2, 0x0900,     h,
            FV2, 0x0A00,     1,
            FV2, 0x0B00,     1,
        };
        static_assert(sizeof list / sizeof list[0] == 36, "12 entries");
        BulkList(list);
    }
    return tSetSpeed(speed, true);
}

HRESULT CSonyCmosV2::InitSensor() {
    const SonyCmosV2Model& m = m_constants;
    // Standby lasts until every table is accepted. A table that fails returns early with the
    // sensor still in standby.
    WriteSensorReg(kModeSelect, 0);
    const SonyBulkTable& clock = Usb2Row()                  ? m.clockUsb2
                                 : m_fpgaVersion < kNewFpga ? m.clockUsb3Old
                                                            : m.clockUsb3;
    HRESULT hr;
    if ((hr = SendTable(clock)) < 0) return hr;
    SleepMs(10);
    if ((hr = SendTable(m.sensor)) < 0) return hr;
    if ((hr = SendTable(HighBitDepth() ? m.depthHigh : m.depth8)) < 0) return hr;
    if ((hr = SendTable(m.analog)) < 0) return hr;
    if ((hr = SendTable(m.output)) < 0) return hr;
    WriteSensorReg(kModeSelect, 1);
    // The camera's ISP, as its sister RVE01 sets it up.
    if ((hr = SonyIspSetup(PlBase::cfg, 1, 1, true)) < 0) return hr;
    // Depth, window and speed come after the tables because the shared output table has fixed
    // values for the same window and line-length registers, for example 0x27 and 0x10 (10000) at
    // 0x0342. Sent earlier, they would be overwritten.
    bWriteReg(kSonyRegBitDepth, HighBitDepth() ? 1 : 0);
    WriteFullWindow(resolutionIndex);
    tSetSpeed(speed, true);
    return ZECAM_S_OK;
}

HRESULT CSonyCmosV2::SensorStart() {
    return InitSensor();
}

HRESULT CSonyCmosV2::SensorStillMode(uint32_t resolution, bool) {
    // Set before InitSensor, which picks window and line length by this index. The gain is sent
    // again afterwards, once a pipeline exists, because the sensor has been set up anew.
    resolutionIndex = static_cast<uint8_t>(resolution);
    const HRESULT hr = InitSensor();
    if (Pipeline()) ResendGain();
    return hr < 0 ? hr : ZECAM_S_OK;
}

} // namespace zecam
