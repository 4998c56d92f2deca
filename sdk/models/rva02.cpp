/*
 * Drives a camera with two resolutions whose sensor registers and FPGA registers are written by
 * separate calls. resolutionIndex steers nearly everything: the mode list, line length, exposure
 * factor, region limits and the way a window is cut out. bSetSpeed and WriteWindow leave the line
 * length and window height that bSetExpoTime computes from. SensorStart loads the mode first, then
 * the initialisation, depth and window, and releases the sensor before it turns the stream on.
 */
#include "models/rva02.h"

#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "models/newusb.h"

namespace zecam {

namespace {

constexpr uint16_t kHold = 0x3001;
constexpr uint16_t kRva02Standby = 0x3003;

// Sensor modes by resolution index, before the initialisation.
// clang-format off
constexpr uint16_t kModeFull[] = {0x3061, 0xB1, 0x3062, 0x00, 0x316C, 0x2C, 0x316D, 0x0A, 0x3170, 0x61, 0x3171, 0x18};
// Lists the same registers in the same order as kModeFull, so loading either one replaces every
// value the other left behind.
constexpr uint16_t kModeHd[] = {0x3061, 0xA1, 0x3062, 0x00, 0x316C, 0x2C, 0x316D, 0x09, 0x3170, 0x60, 0x3171, 0x16};

// Sensor initialisation, 70 pairs. The first three, the last three and 0x332A-0x332F are the sensor's
// documented start values; the analogue tuning registers between them take the values of our sensor
// set-up (the simulated camera accepts any).
constexpr uint16_t kInit[] = {
    0x3012, 0x0E, 0x3013, 0x01, 0x309D, 0x82, 0x309F, 0x01, 0x30B3, 0x91, 0x3021, 0x01, 0x3024, 0x01,
    0x3027, 0x10, 0x30F0, 0xF0, 0x30F1, 0x00, 0x30F4, 0xF0, 0x30F5, 0x00, 0x30F8, 0xF0, 0x30F9, 0x00,
    0x3106, 0x10, 0x3107, 0x00, 0x3108, 0x10, 0x3109, 0x00, 0x310A, 0x10, 0x310B, 0x00,
    0x3110, 0x0E, 0x3111, 0x00, 0x3112, 0x0E, 0x3113, 0x00, 0x3114, 0x0E, 0x3115, 0x00,
    0x3126, 0x91, 0x3133, 0x12, 0x3134, 0x10, 0x3135, 0x12, 0x3136, 0x10,
    0x313A, 0x0C, 0x313B, 0x0C, 0x313C, 0x0C, 0x313D, 0x0C,
    0x3140, 0x00, 0x3141, 0x00, 0x3144, 0x1E, 0x3149, 0x55, 0x314B, 0x99, 0x314C, 0x99, 0x3154, 0xE7,
    0x315A, 0x04, 0x3179, 0x94, 0x317A, 0x06,
    0x3201, 0x3C, 0x3202, 0x01, 0x3203, 0x0E, 0x3213, 0x05, 0x321F, 0x05, 0x325F, 0x03, 0x3269, 0x03,
    0x32B6, 0x03, 0x32BA, 0x01, 0x32C4, 0x01, 0x32CB, 0x01, 0x32D9, 0x80, 0x32DC, 0xB0, 0x32DD, 0x13,
    0x332A, 0xFF, 0x332B, 0xFF, 0x332C, 0xFF, 0x332D, 0xFF, 0x332E, 0xFF, 0x332F, 0xFF,
    0x3335, 0x50, 0x3336, 0x80, 0x3337, 0x1B, 0x333C, 0x01, 0x333D, 0x03,
};
// A dropped or extra element would shift the list, and from there on values would be taken for
// register addresses.
static_assert(sizeof kInit / sizeof kInit[0] == 140, "70 pairs");

// Writes zero to 0x300A and 0x300B, the registers bSetBlackLevel uses, so a black level set before
// the start is overwritten here.
constexpr uint16_t kAfterDepth[] = {0x3005, 0x02, 0x300A, 0x00, 0x300B, 0x00, 0x3130, 0x89, 0x31EB, 0x80, 0x3010, 0x01};
constexpr uint16_t kRelease[] = {0x3000, 0x00, kSonyRegWait, 25, 0x3044, 0xF5, kSonyRegWait, 3, 0x3044, 0xB5, kSonyRegWait, 30};

// Line lengths by speed level at index 0 and index 1; other levels 330.
constexpr uint32_t kRva02LineLengths[][2] = {{540, 660}, {390, 510}, {330, 420}};
// clang-format on
constexpr uint32_t kRva02OtherLineLength = 330;

} // namespace

CRVA02::CRVA02(const Model* model_, Implcfg* configuration, const char* id)
    : CSonyCmos(ResolutionByte(this), kUnitTransportDefault.endpoint, model_, configuration, id,
                kUnitTransportDefault.transferCount, kUnitTransportDefault.family),
      PlSony<CRVA02>(model_, configuration) {}

// An index other than 1 uses the first column, and levels from 3 up share one length. On USB 2,
// level 0 gives 540 x 5 = 2700 at index 0 and 660 x 4 = 2640 at index 1, so the cast to 16 bits
// cuts nothing off.
uint32_t CRVA02::LineLengthFor(uint16_t level, unsigned index, bool usb2Row) {
    const unsigned column = index == 1 ? 1 : 0;
    uint32_t length = level < 3 ? kRva02LineLengths[level][column] : kRva02OtherLineLength;
    if (usb2Row) length = static_cast<uint16_t>(length * (column ? 4 : 5));
    return length;
}

// The frame base is the window height plus 100 lines. At index 0 with the full window and line
// length 330, 30000 us makes 2455 lines, more than the 1636-line base, so the frame grows to 2465
// and the shutter is 10.
HRESULT CRVA02::bSetExpoTime(uint32_t us) {
    const double factor = resolutionIndex == 1 ? 24.759 : 27.0;
    const SonyExposure e = SonyExposureLines(us, factor, m_lineLength, m_windowHeight + 100, 10, 10);
    ZLOG_D("%s: %u, lines = %u, frame = %u, shutter = %u", "bSetExpoTime", us, e.lines, e.frameLength,
           e.shutter);
    // The hold opens with this list and closes in the last write, after the FPGA has its new frame
    // length, so the three shutter bytes take effect together.
    const uint16_t list[] = {
        kHold,  1,
        0x301E, static_cast<uint16_t>(e.shutter & 0xFF),
        0x301F, static_cast<uint16_t>((e.shutter >> 8) & 0xFF),
        0x3020, static_cast<uint16_t>((e.shutter >> 16) & 1),
    };
    const HRESULT hr = SensorPairs(list);
    if (hr < 0) return hr;
    bWriteReg(kSonyRegFrameHigh, static_cast<uint16_t>(e.frameLength >> 16));
    bWriteReg(kSonyRegFrameLow, static_cast<uint16_t>(e.frameLength & 0xFFFF));
    return WriteSensorReg(kHold, 0);
}

// The code is 200 x log10(gain x 0.01), cut to a whole number: gain 100 gives 0, 200 gives 60 and
// 1000 gives 200.
HRESULT CRVA02::bSetExpoGain(uint16_t gain) {
    return SonyWriteHeldGain(kHold, 0x3014, 0x3015, SonyGainCode(gain, 0.01, 200.0), 0xFF);
}

HRESULT CRVA02::bSetSpeed(uint16_t level) {
    m_lineLength = LineLengthFor(level, resolutionIndex, Usb2Row());
    ZLOG_D("%s: %hu, linelength = %u", "bSetSpeed", level, m_lineLength);
    return bWriteReg(kSonyRegLineLength, static_cast<uint16_t>(m_lineLength));
}

void CRVA02::bSetBitDepth(int sixteenBit) {
    bWriteReg(kSonyRegBitDepth, sixteenBit ? 1 : 0);
    tSetSpeed(speed, true);
}

HRESULT CRVA02::bSetBlackLevel(uint16_t level) {
    return SonyWriteBlackLevel(0x300A, 0x300B, level, HighBitDepth());
}

HRESULT CRVA02::bAdjustRoi(CamRect& roi) {
    // Only the full resolution has a minimum window; the second one is aligned alone.
    if (resolutionIndex == 1)
        roi = AlignRoiRect(roi, 1920, 1080, 8, 4);
    else
        roi = AdjustRoiRect(roi, kWidth, kHeight, 400, 320, 8, 4);
    return ZECAM_S_OK;
}

void CRVA02::bWriteRoiHw(const CamRect& roi) {
    // For index 0 the start row is turned round: a window from row 100 to 1124 starts at 1536 -
    // 1124 = 412, and the full window at 0.
    const SonyWindow win = WindowOf(roi);
    // At index 0 the sensor counts its rows from the bottom edge.
    const int32_t y = resolutionIndex == 1 ? win.top : static_cast<int32_t>(kHeight) - win.bottom;
    WriteWindow(win.width, win.height, static_cast<uint16_t>(win.left), static_cast<uint16_t>(y));
}

HRESULT CRVA02::WriteWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y) {
    ZLOG_D("%s: %hu, %hu, %hu, %hu", "bWriteRoiHw", w, h, x, y);
    if (resolutionIndex == 1) {
        // The sensor keeps reading its whole second mode here and the FPGA does the cutting, so
        // the exposure must go on counting 1080 rows however small h is.
        m_windowHeight = 1080;
        bWriteReg(kSonyRegOutWidth, static_cast<uint16_t>(w >> 3));
        bWriteReg(kSonyRegOutHeight, h);
        // The start is in units of 8 pixels with an offset of one unit: x = 0 gives 1 and x = 160
        // gives 21.
        bWriteReg(kSonyRegOutMode, static_cast<uint16_t>((x + 8) >> 3));
        bWriteReg(kSonyRegOutStart, static_cast<uint16_t>(y + 19));
    } else {
        m_windowHeight = h;
        // The sensor reads 32 more columns and rows than are output. The full window gives 2080 x
        // 1568, so 0x303E and 0x303F get 0x20 and 0x08. As the sensor does the cutting, the FPGA's
        // start values below stay fixed.
        const uint16_t sw = static_cast<uint16_t>(w + 32), sh = static_cast<uint16_t>(h + 32);
        const uint16_t list[] = {
            0x3036, 0x0C,
            0x303C, static_cast<uint16_t>(x & 0xFF),
            0x303D, static_cast<uint16_t>(x >> 8),
            0x3038, static_cast<uint16_t>(y & 0xFF),
            0x3039, static_cast<uint16_t>(y >> 8),
            0x303E, static_cast<uint16_t>(sw & 0xFF),
            0x303F, static_cast<uint16_t>(sw >> 8),
            0x303A, static_cast<uint16_t>(sh & 0xFF),
            0x303B, static_cast<uint16_t>(sh >> 8),
        };
        SensorPairs(list);
        bWriteReg(kSonyRegOutWidth, static_cast<uint16_t>(w >> 3));
        bWriteReg(kSonyRegOutHeight, h);
        bWriteReg(kSonyRegOutMode, 2);
        bWriteReg(kSonyRegOutStart, 15);
    }
    return tSetSpeed(speed, true);
}

HRESULT CRVA02::SensorStart() {
    const bool hd = resolutionIndex == 1;
    WriteSensorReg(kRva02Standby, 1);
    SleepMs(10);
    // Both lists and single writes are sent, but just a failing list or stream start ends the
    // sequence early; the single writes' status is not looked at.
    HRESULT hr = hd ? SensorPairs(kModeHd) : SensorPairs(kModeFull);
    if (hr < 0) return hr;
    SleepMs(10);
    if ((hr = SensorPairs(kInit)) < 0) return hr;
    bWriteReg(kSonyRegBitDepth, HighBitDepth() ? 1 : 0);
    if ((hr = SensorPairs(kAfterDepth)) < 0) return hr;
    bWriteReg(kSonyRegReadout, hd ? 1 : 0);
    SleepMs(10);
    WriteSensorReg(0x3007, hd ? 0x11 : 0x41);
    WriteSensorReg(0x3009, hd ? 1 : 0);
    WriteFullWindow(resolutionIndex);
    if ((hr = SensorPairs(kRelease)) < 0) return hr;
    if ((hr = SonyStreamOn(10)) < 0) return hr;
    // One test decides both the two image-processing values (4 or 1) and whether the long trailer
    // is switched on, and Trailer() uses the same limits to describe the frames.
    const bool longTrailer = SonyLongTrailer(m_fpgaVersion, kLongTrailerLow, kLongTrailerHigh);
    const uint16_t k = longTrailer ? 4 : 1;
    SonyIspSetup(PlBase::cfg, k, k, false);
    if (longTrailer) bWriteReg(kSonyRegLongTrailer, 1);
    return ZECAM_S_OK;
}

void CRVA02::SensorStop() {
    SonyStreamOffSensor(10, kRva02Standby, 10);
}

BaseImpl* NewUsbRVA02(const char* id, Implcfg* configuration, const Model* model) {
    return NewUsb<ImplRVA02>(id, configuration, model);
}

} // namespace zecam
