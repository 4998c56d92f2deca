/*
 * Controls a Sony sensor whose picture is read out mirrored by default, and whose line length
 * depends on the pixel format as well as on speed, size and USB type. SensorStart loads the fixed
 * lists, the flip mode, the readout and the window before it lets the sensor run. Later calls
 * share the stored line length, window height, pixel format and resolution index. WriteWindow ends
 * by setting the speed, and bSetExpoTime works from the line length and height those two leave
 * behind. Window origins have to be converted to match the flip mode chosen at start.
 */
#include "models/rva07.h"

#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "models/newusb.h"
#include "models/table/modelflags.h"
#include "settings/implcfg.h"
#include "settings/plparam.h"

#include <algorithm>

namespace zecam {

namespace {

constexpr uint16_t kRva07Hold = 0x3001;
constexpr uint16_t kRegYuv = 0x1F00; // 1: the FPGA packs UYVY
constexpr double kRva07ClocksPerUs = 74.25;
constexpr uint32_t kRva07ShutterMargin = 8;

// clang-format off
// 216 pairs. The first six and last three rows are the sensor's documented start values; the tuning
// registers between them take the values of our sensor set-up (the simulated camera accepts any).
constexpr uint16_t kRva07Init[] = {
    0x3460, 0x21, 0x3478, 0xA1, 0x347C, 0x01, 0x3480, 0x01, 0x3A52, 0x14, 0x3A56, 0x00,
    0x3A58, 0x00, 0x3A5A, 0x00, 0x3A5C, 0x00, 0x3A5E, 0x00, 0x3A60, 0x00, 0x3A62, 0x00, 0x3A64, 0x00, 0x3A66, 0x00, 0x3A68, 0x00,
    0x3A6A, 0x00, 0x3A6C, 0x00, 0x3A6E, 0x00, 0x3A70, 0x00, 0x3A72, 0x00, 0x3A74, 0x00, 0x3A76, 0x00, 0x3A78, 0x00, 0x3A7A, 0x00,
    0x3A7C, 0x00, 0x3A7E, 0x00, 0x3A80, 0x00, 0x3A82, 0x00, 0x3A84, 0x00, 0x3A86, 0x00, 0x3A88, 0x00, 0x3A8A, 0x00, 0x3A8C, 0x00,
    0x3A8E, 0x00, 0x3A90, 0x00, 0x3A92, 0x00, 0x3A94, 0x00, 0x3A96, 0x00, 0x3A98, 0x00, 0x3A9A, 0x00, 0x3A9C, 0x00, 0x3A9E, 0x00,
    0x3AA0, 0x00, 0x3AA2, 0x00, 0x3AA4, 0x00, 0x3AA6, 0x00, 0x3AA8, 0x00, 0x3AAA, 0x00, 0x3AAC, 0x00, 0x3AAE, 0x00, 0x3AB0, 0x00,
    0x3AB2, 0x00, 0x3AB4, 0x00, 0x3AB6, 0x00, 0x3AB8, 0x00, 0x3ABA, 0x00, 0x3ABC, 0x00, 0x3ABE, 0x00, 0x3AC0, 0x00, 0x3AC2, 0x00,
    0x3AC4, 0x00, 0x3AC6, 0x00, 0x3AC8, 0x00, 0x3ACA, 0x00, 0x3ACC, 0x00, 0x3ACE, 0x00, 0x3AD0, 0x00, 0x3AD2, 0x00, 0x3AD4, 0x00,
    0x3AD6, 0x00, 0x3AD8, 0x00, 0x3ADA, 0x00, 0x3ADC, 0x00, 0x3ADE, 0x00, 0x3AE0, 0x00, 0x3AE2, 0x00, 0x3AE4, 0x00, 0x3AE6, 0x00,
    0x3AE8, 0x00, 0x3AEA, 0x00, 0x3AEC, 0x00, 0x3AEE, 0x00, 0x3AF0, 0x00, 0x3AF2, 0x00, 0x3AF4, 0x00, 0x3AF6, 0x00, 0x3AF8, 0x00,
    0x3AFA, 0x00, 0x3AFC, 0x00, 0x3AFE, 0x00, 0x3B00, 0x00, 0x3B02, 0x00, 0x3B04, 0x00, 0x3B06, 0x00, 0x3B08, 0x00, 0x3B0A, 0x00,
    0x3B0C, 0x00, 0x3B0E, 0x00, 0x3B10, 0x00, 0x3B12, 0x00, 0x3B14, 0x00, 0x3B16, 0x00, 0x3B18, 0x00, 0x3B1A, 0x00, 0x3B1C, 0x00,
    0x3B1E, 0x00, 0x3B20, 0x00, 0x3B22, 0x00, 0x3B24, 0x00, 0x3B26, 0x00, 0x3B28, 0x00, 0x3B2A, 0x00, 0x3B2C, 0x00, 0x3B2E, 0x00,
    0x3B30, 0x00, 0x3B32, 0x00, 0x3B34, 0x00, 0x3B36, 0x00, 0x3B38, 0x00, 0x3B3A, 0x00, 0x3B3C, 0x00, 0x3B3E, 0x00, 0x3B40, 0x00,
    0x3B42, 0x00, 0x3B44, 0x00, 0x3B46, 0x00, 0x3B48, 0x00, 0x3B4A, 0x00, 0x3B4C, 0x00, 0x3B4E, 0x00, 0x3B50, 0x00, 0x3B52, 0x00,
    0x3B54, 0x00, 0x3B56, 0x00, 0x3B58, 0x00, 0x3B5A, 0x00, 0x3B5C, 0x00, 0x3B5E, 0x00, 0x3B60, 0x00, 0x3B62, 0x00, 0x3B64, 0x00,
    0x3B66, 0x00, 0x3B68, 0x00, 0x3B6A, 0x00, 0x3B6C, 0x00, 0x3B6E, 0x00, 0x3B70, 0x00, 0x3B72, 0x00, 0x3B74, 0x00, 0x3B76, 0x00,
    0x3B78, 0x00, 0x3B7A, 0x00, 0x3B7C, 0x00, 0x3B7E, 0x00, 0x3B80, 0x00, 0x3B82, 0x00, 0x3B84, 0x00, 0x3B86, 0x00, 0x3B88, 0x00,
    0x3B8A, 0x00, 0x3B8C, 0x00, 0x3B8E, 0x00, 0x3B90, 0x00, 0x3B92, 0x00, 0x3B94, 0x00, 0x3B96, 0x00, 0x3B98, 0x00, 0x3B9A, 0x00,
    0x3B9C, 0x00, 0x3B9E, 0x00, 0x3BA0, 0x00, 0x3BA2, 0x00, 0x3BA4, 0x00, 0x3BA6, 0x00, 0x3BA8, 0x00, 0x3BAA, 0x00, 0x3BAC, 0x00,
    0x3BAE, 0x00, 0x3BB0, 0x00, 0x3BB2, 0x00, 0x3BB4, 0x00, 0x3BB6, 0x00, 0x3BB8, 0x00, 0x3BBA, 0x00, 0x3BBC, 0x00, 0x3BBE, 0x00,
    0x3BC0, 0x00, 0x3BC2, 0x00, 0x3BC4, 0x00, 0x3BC6, 0x00, 0x3BC8, 0x00, 0x3BCA, 0x00, 0x3BCC, 0x00, 0x3BCE, 0x00, 0x3BD0, 0x00,
    0x3BD2, 0x00, 0x3BD4, 0x00, 0x3BD6, 0x00, 0x3BD8, 0x00, 0x3BDA, 0x00, 0x3BDC, 0x00, 0x3BDE, 0x00, 0x3BE0, 0x00, 0x3BE2, 0x00,
    0x3BE4, 0x00, 0x3BE6, 0x00, 0x3BE8, 0x00, 0x3BEA, 0x00, 0x3BEC, 0x00, 0x3BEE, 0x00, 0x3BF0, 0x00, 0x3BF2, 0x00, 0x3BF4, 0x00,
    0x5222, 0x91, 0x5224, 0x87, 0x5226, 0x82,
};
// Counts single values, two for each pair. An entry added or dropped by halves would shift each
// later register into a value position.
static_assert(sizeof kRva07Init / sizeof kRva07Init[0] == 432, "216 pairs");
constexpr uint16_t kRva07ReadoutFull[] = {
    0x3018, 0x14, 0x301B, 0, 0x3022, 2, 0x3023, 1, 0x3040, 3, 0x30A4, 0xAA, 0x30A6, 0, 0x30D5, 4,
    0x3930, 0x0C, 0x3931, 1, 0x3A4C, 0x39, 0x3A4D, 1, 0x3A4E, 0x14, 0x3A50, 0x48, 0x3A51, 1, 0x3E10, 0x10,
    0x4231, 8, 0x493C, 0x23, 0x4940, 0x23};
constexpr uint16_t kReadoutBinned[] = {
    0x3018, 0x10, 0x301B, 1, 0x3022, 0, 0x3023, 1, 0x3040, 3, 0x30A4, 0xAA, 0x30A6, 0, 0x30D5, 2,
    0x3930, 0x66, 0x3931, 0, 0x3A4C, 0x39, 0x3A4D, 1, 0x3A4E, 0x14, 0x3A50, 0x48, 0x3A51, 1, 0x3E10, 0x10,
    0x4231, 0x18, 0x493C, 0x23, 0x4940, 0x23};
// The two readout lists name the same 19 registers in the same order, so switching between them
// leaves nothing from the other mode. This check covers only their length; the register addresses
// must be kept in step by hand.
static_assert(sizeof kRva07ReadoutFull == sizeof kReadoutBinned && sizeof kRva07ReadoutFull / 4 == 19, "19 pairs");
// Just two flip modes are used: vertical flip without mirroring when both flips are configured,
// and mirroring otherwise. OriginFor follows the same split.
constexpr uint16_t kFlipBoth[] = {0x3020, 0, 0x3021, 1};
constexpr uint16_t kFlipMirror[] = {0x3020, 1};
constexpr uint16_t kRva07Start[] = {0x3000, 0, kSonyRegWait, 20, 0x3002, 0};
constexpr uint16_t kRva07Stop[] = {0x3002, 1, 0x3000, 1, kSonyRegWait, 20};
// Differs from kRva07Start by a wait in front, which gives the sensor time after the readout and
// window have been rewritten.
constexpr uint16_t kRva07Restart[] = {kSonyRegWait, 25, 0x3000, 0, kSonyRegWait, 20, 0x3002, 0};

// Line lengths by level; a wide format doubles the USB 3 value at index 0. Other levels 500.
constexpr SonySpeedRow kRva07Speeds[] = {
    {{{3280, 6560}, {1652, 1652}}, {32800, 14824}},
    {{{1640, 3280}, {1092, 1092}}, {16400, 7412}},
    {{{1100, 2200}, {826, 826}}, {11000, 3706}},
    {{{820, 1640}, {650, 650}}, {8200, 2470}},
    {{{730, 1460}, {546, 546}}, {7300, 2174}},
};
// clang-format on
constexpr uint32_t kRva07OtherLineLength = 500;

} // namespace

CRVA07::CRVA07(const Model* model_, Implcfg* configuration, const char* id)
    : CSonyCmos(ResolutionByte(this), kUnitTransportDefault.endpoint, model_, configuration, id,
                kUnitTransportDefault.transferCount, kUnitTransportDefault.family),
      PlSony<CRVA07>(model_, configuration) {}

// Formats that need the higher bit depth from the sensor. UYVY belongs here although its samples
// are 8 bits wide, so this test must not be used to choose the scale of a level; bSetBlackLevel
// tests for RAW12 itself.
bool CRVA07::WideFormat(uint8_t pixelFormat) {
    return pixelFormat == ZECAM_PIXELFORMAT_RAW12 || pixelFormat == ZECAM_PIXELFORMAT_UYVY;
}

uint32_t CRVA07::LineLengthFor(uint16_t level, unsigned index, bool wide, bool usb2Row) {
    // At level 1 and index 0 on USB 3, a narrow format gives 1640 and a wide one 3280; index 1
    // gives 1092 for both. Levels past the table's five rows give 500.
    return SonyLineLength(kRva07Speeds, kRva07OtherLineLength, level, index, wide, usb2Row);
}

bool CRVA07::ConversionGainOn() const {
    // With a pipeline, the model must have the CG flag and one of the two CG bits must be set.
    // Before a pipeline exists the model's default decides, and no model at all counts as off.
    if (const PipeLineBase* pl = Pipeline())
        return (PlBase::ModelFlags() & ZECAM_MODEL_CG) && (pl->Param.flags & (kPLFlagCgBit0 | kPLFlagCgBit1));
    return PlBase::model && PlBase::model->defcg != 0;
}

HRESULT CRVA07::bSetExpoTime(uint32_t us) {
    // The 0.5 rounds to the nearest row: 10000 us at a line length of 3280 is 226.4 rows, 226.9
    // after the addition, and becomes 226. A zero line length would divide by zero, so it takes
    // the out-of-range value instead.
    const double lines = m_lineLength ? kRva07ClocksPerUs * us / m_lineLength + 0.5 : 4294967296.0;
    // Converting a double of 2^32 or more to uint32_t is undefined in C++, so such a value becomes
    // 0 here and the next line raises it to kMinRows.
    const uint32_t n = lines >= 4294967296.0 ? 0 : static_cast<uint32_t>(lines);
    const SonyRows r = SonyHalveRows(std::max(n, kMinRows), m_lineLength, kMaxRows);
    // Index 1 has a fixed frame base; index 0 follows the window, so a lower window allows a
    // shorter frame.
    const uint32_t v = resolutionIndex == 1 ? 2250 : m_windowHeight + 90u;
    return SonyWriteSensorFrame({kRva07Hold, 0x3050, 0x3028, 0x302C}, us, r, v, kRva07ShutterMargin);
}

HRESULT CRVA07::bSetExpoGain(uint16_t gain) {
    // The factor scales the requested gain before the logarithm. Gain 100 is code 0 with 0.01, but
    // about 14.8 before rounding with 0.0167, so a change of conversion gain makes the code
    // already in the sensor out of date.
    const double k = ConversionGainOn() ? 0.0167 : 0.01;
    return SonyWriteHeldGain(kRva07Hold, 0x306C, 0x306D, SonyGainCode(gain, k, 200.0 / 3.0), 7);
}

HRESULT CRVA07::bSetSpeed(uint16_t level) {
    m_lineLength = LineLengthFor(level, resolutionIndex, WideFormat(pixelFormat), Usb2Row());
    ZLOG_D("%s: %hu, linelength = %u", "bSetSpeed", level, m_lineLength);
    // Both length bytes go out under one hold, so the sensor never runs with a mix of old and new.
    // 32800, the largest table value, is sent as 0x20 and 0x80.
    const uint16_t list[] = {
        kRva07Hold, 1,
        0x302C,     static_cast<uint16_t>(m_lineLength & 0xFF),
        0x302D,     static_cast<uint16_t>((m_lineLength >> 8) & 0xFF),
        kRva07Hold, 0,
    };
    return SensorPairs(list);
}

// The argument is ignored and the pixelFormat member is read, so the member must hold the new
// format before this call. The speed follows because a wide format can change the line length: at
// level 0 and index 0 on USB 3 it goes from 3280 to 6560.
void CRVA07::bSetPixelFormat(uint8_t) {
    bWriteReg(kRegYuv, pixelFormat == ZECAM_PIXELFORMAT_UYVY ? 1 : 0);
    bWriteReg(kSonyRegBitDepth, WideFormat(pixelFormat) ? 1 : 0);
    bSetSpeed(speed);
}

// Sends the gain again because its code depends on the conversion gain. bSetExpoGain takes that
// state from the pipeline's flags and not from cg, so the flags must be up to date before this
// call. Without a pipeline the register is still written, but the call returns ZECAM_E_UNEXPECTED.
HRESULT CRVA07::bSetCG(uint8_t cg) {
    WriteSensorReg(0x3030, cg ? 1 : 0);
    ZLOG_D("%s", "CallExpoGain");
    PipeLineBase* pl = Pipeline();
    return pl ? PlBase::ExpoGain(pl->Param.expoGain, true) : ZECAM_E_UNEXPECTED;
}

HRESULT CRVA07::bSetBlackLevel(uint16_t level) {
    // The sensor value has 10 bits, so the high register takes only two. Level 255 on the 8-bit
    // scale and 4080 in RAW12 both give 1020, written as 0xFC and 3.
    const bool raw12 = pixelFormat == ZECAM_PIXELFORMAT_RAW12;
    const uint16_t low = static_cast<uint16_t>(raw12 ? (level >> 2) & 0xFF : (level * 4) & 0xFF);
    const uint16_t high = static_cast<uint16_t>(raw12 ? (level >> 10) & 3 : (level >> 6) & 3);
    ZLOG_D("%s: %hu, low = 0x%02hx, high = 0x%02hx", "bSetBlackLevel", level, low, high);
    WriteSensorReg(0x30DC, low);
    return WriteSensorReg(0x30DD, high);
}

HRESULT CRVA07::bGetTemperature(int16_t* temperature) {
    return SonyReadTemperature(temperature, -2730);
}

HRESULT CRVA07::bAdjustRoi(CamRect& roi) {
    // Index 0 moves in steps of 16 columns, the binned size in steps of 4. Both are multiples of
    // 4, which the width and column offset in WriteWindow are divided by.
    if (resolutionIndex == 0) {
        roi = AdjustRoiRect(roi, kWidth, kHeight, 256, 372, 16, 4);
    } else {
        int32_t w = 0, h = 0;
        FullSize(resolutionIndex, w, h);
        roi = AlignRoiRect(roi, w, h, 4, 4);
    }
    return ZECAM_S_OK;
}

bool CRVA07::BothFlips() const {
    return PlBase::cfg && PlBase::cfg->hFlip && PlBase::cfg->vFlip;
}

// Converts a window in picture coordinates to the sensor's. In the default mirrored mode x counts
// from the right edge, so roi.right = kWidth - 160 gives x = 160. With both flips x is direct and
// y counts from the bottom. At index 1 the origin is a crop offset in the FPGA's output and needs
// no conversion.
CRVA07::Origin CRVA07::OriginFor(const CamRect& roi, unsigned index, bool bothFlips) {
    if (bothFlips)
        return {static_cast<uint16_t>(roi.left),
                static_cast<uint16_t>(index == 0 ? kHeight - roi.bottom : roi.top)};
    return {static_cast<uint16_t>(index == 0 ? kWidth - roi.right : roi.left),
            static_cast<uint16_t>(roi.top)};
}

void CRVA07::bWriteRoiHw(const CamRect& roi) {
    const SonyWindow win = WindowOf(roi);
    CamRect full = roi;
    // An all-zero rectangle stands for the full window. It is replaced by its real edges first,
    // because OriginFor subtracts right or bottom and would otherwise return kWidth or kHeight as
    // the origin.
    if (roi.left == 0 && roi.top == 0 && roi.right == 0 && roi.bottom == 0)
        full = CamRect{0, 0, static_cast<int32_t>(win.width), static_cast<int32_t>(win.height)};
    const Origin o = OriginFor(full, resolutionIndex, BothFlips());
    WriteWindow(win.width, win.height, o.x, o.y);
}

HRESULT CRVA07::WriteWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y) {
    ZLOG_D("%s: %hu, %hu, %hu, %hu", "bWriteRoiHw", w, h, x, y);
    // Must come before the speed call at the end, since the frame base in bSetExpoTime is derived
    // from this height.
    m_windowHeight = h;
    if (resolutionIndex == 0) {
        // The sensor reads 48 columns and 48 rows more than the picture: a width of 3840 is
        // programmed as 3888, or 0x0F30. The masks with 0x1F limit each position and size to 13
        // bits.
        const uint16_t sw = static_cast<uint16_t>(w + 48), sh = static_cast<uint16_t>(h + 48);
        const uint16_t list[] = {
            0x303C, static_cast<uint16_t>(x & 0xFF),  0x303D, static_cast<uint16_t>((x >> 8) & 0x1F),
            0x303E, static_cast<uint16_t>(sw & 0xFF), 0x303F, static_cast<uint16_t>((sw >> 8) & 0x1F),
            0x3044, static_cast<uint16_t>(y & 0xFF),  0x3045, static_cast<uint16_t>((y >> 8) & 0x1F),
            0x3046, static_cast<uint16_t>(sh & 0xFF), 0x3047, static_cast<uint16_t>((sh >> 8) & 0x1F),
        };
        SensorPairs(list);
        bWriteReg(kSonyRegOutWidth, static_cast<uint16_t>(w / 4));
        bWriteReg(kSonyRegOutHeight, h);
        // The sensor itself moves the window at index 0, so the FPGA's output offsets stay
        // constant.
        bWriteReg(kSonyRegOutMode, 11);
        bWriteReg(kSonyRegOutStart, 34);
    } else {
        bWriteReg(kSonyRegOutWidth, static_cast<uint16_t>(w / 4));
        bWriteReg(kSonyRegOutHeight, h);
        // Here the sensor window is left alone and the FPGA crops instead. The column offset
        // counts in units of 4 pixels plus one, so x = 40 gives 11, and rows start 18 lines down.
        bWriteReg(kSonyRegOutMode, static_cast<uint16_t>((x + 4) / 4));
        bWriteReg(kSonyRegOutStart, static_cast<uint16_t>(y + 18));
    }
    return tSetSpeed(speed, true);
}

void CRVA07::WriteReadout(unsigned index) {
    bWriteReg(kSonyRegReadout, index ? 1 : 0);
    if (index == 0)
        SensorPairs(kRva07ReadoutFull);
    else
        SensorPairs(kReadoutBinned);
}

HRESULT CRVA07::SensorStart() {
    SleepMs(100);
    WriteSensorReg(0x3014, 0);
    HRESULT hr;
    if ((hr = WriteSensorReg(0x3015, 3)) < 0) return hr;
    if ((hr = SensorPairs(kRva07Init)) < 0) return hr;
    bWriteReg(kRegYuv, pixelFormat == ZECAM_PIXELFORMAT_UYVY ? 1 : 0);
    bWriteReg(kSonyRegBitDepth, WideFormat(pixelFormat) ? 1 : 0);
    // Sent before the window, whose origin is computed for this flip mode. Both go by the same
    // configuration; if they differed, a partial window would come from the opposite edge of the
    // picture.
    if ((hr = BothFlips() ? SensorPairs(kFlipBoth) : SensorPairs(kFlipMirror)) < 0) return hr;
    WriteReadout(resolutionIndex);
    WriteFullWindow(resolutionIndex);
    // Ends standby and starts the stream, so the sensor lists, flip, readout and window all have
    // to be in place by now.
    if ((hr = SensorPairs(kRva07Start)) < 0) return hr;
    if ((hr = SonyIspSetup(PlBase::cfg, 4, 4, true)) < 0) return hr;
    return bWriteReg(kSonyRegLongTrailer, 1);
}

void CRVA07::SensorStop() {
    SensorPairs(kRva07Stop);
}

// Entering and leaving still mode take the same path, so the second argument is unused. The index
// is stored first because the window and speed code read it. The initial list and flip mode are
// not sent again and rely on the sensor keeping them through the stop.
HRESULT CRVA07::SensorStillMode(uint32_t resolution, bool) {
    resolutionIndex = static_cast<uint8_t>(resolution);
    SensorPairs(kRva07Stop);
    WriteReadout(resolution);
    WriteFullWindow(resolution);
    return SensorPairs(kRva07Restart);
}

BaseImpl* NewUsbRVA07(const char* id, Implcfg* configuration, const Model* model) {
    return NewUsb<ImplRVA07>(id, configuration, model);
}

} // namespace zecam
