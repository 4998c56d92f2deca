/*
 * Turns exposure, gain, speed, black level and window requests into sensor-register writes, with
 * FPGA registers for bit depth and output framing. Fixed set-up is kept in lists of register and
 * value pairs, with kSonyRegWait entries among them, which SensorPairs sends in order. Two fields
 * tie the settings together: bSetSpeed stores the line length and WriteWindow the window height,
 * and bSetExpoTime computes from both. A change of window or bit depth therefore ends by setting
 * the speed again. FPGA versions from 1280 up take their own branches at start, still switch and
 * speed change.
 */
#include "models/rva06.h"

#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "models/newusb.h"

#include <algorithm>

namespace zecam {

namespace {

constexpr uint16_t kRva06Hold = 0x3001;
constexpr uint32_t kRva06ClocksPerUs = 60;
constexpr uint32_t kRva06ShutterMargin = 5;

// clang-format off
constexpr uint16_t kListA[] = {0x300C, 0x5B, 0x300D, 0x40, 0x314C, 0xC0, 0x314D, 0x00, 0x315A, 0x02,
                               0x3168, 0x68, 0x316A, 0x7E, 0x319E, 0x00, kSonyRegWait, 10};
// 75 pairs. The first five and last two rows are the sensor's documented start values; the tuning
// registers between them take the values of our sensor set-up (the simulated camera accepts any).
constexpr uint16_t kListB[] = {
    0x304C, 0x14, 0x3074, 0xB0, 0x3075, 0x00, 0x308E, 0xB1, 0x308F, 0x00,
    0x30B6, 0x00, 0x30B7, 0x00, 0x3116, 0x08, 0x3117, 0x00, 0x31A0, 0x20, 0x31A1, 0x0F, 0x300E, 0x00,
    0x3F0A, 0x00, 0x3F0B, 0x00, 0x3F0C, 0x00, 0x3F0D, 0x00,
    0x3701, 0x00, 0x3702, 0x00, 0x3703, 0x00, 0x3704, 0x00, 0x3705, 0x00, 0x3706, 0x00, 0x3707, 0x00,
    0x3708, 0x00, 0x3709, 0x00, 0x370A, 0x00, 0x370B, 0x00, 0x370C, 0x00, 0x370D, 0x00, 0x370E, 0x00,
    0x3710, 0x00, 0x3711, 0x00, 0x3712, 0x00, 0x3713, 0x00, 0x3714, 0x00, 0x3715, 0x00, 0x3716, 0x00, 0x3717, 0x00,
    0x3720, 0x00, 0x3721, 0x00, 0x3722, 0x00, 0x3723, 0x00, 0x3724, 0x00, 0x3725, 0x00, 0x3726, 0x00, 0x3727, 0x00,
    0x3730, 0x00, 0x3731, 0x00, 0x3732, 0x00, 0x3733, 0x00, 0x3734, 0x00, 0x3735, 0x00, 0x3736, 0x00,
    0x3740, 0x00, 0x3741, 0x00, 0x3742, 0x00, 0x3743, 0x00, 0x3744, 0x00, 0x3745, 0x00, 0x3746, 0x00,
    0x3750, 0x00, 0x3751, 0x00, 0x3752, 0x00, 0x3753, 0x00, 0x3754, 0x00, 0x3755, 0x00, 0x3756, 0x00,
    0x3790, 0x00, 0x3791, 0x00, 0x3792, 0x00, 0x3793, 0x00, 0x3794, 0x00, 0x3795, 0x00,
    0x3796, 0xA1, 0x3E04, 0x0E,
};
static_assert(sizeof kListB / sizeof kListB[0] == 150, "75 pairs");
// Must be sent after kListB: both lists write 0x31A0 and 0x31A1, and the values 0x2A and 0 here
// replace 0x20 and 0x0F. It also zeroes 0x3302 and 0x3303, the pair that bSetBlackLevel writes.
constexpr uint16_t kListC[] = {0x319D, 1, 0x3A01, 3, 0x304E, 0, 0x304F, 0, 0x3302, 0, 0x3303, 0,
                               0x31A0, 0x2A, 0x31A1, 0, 0x31D4, 0, 0x31D5, 0};
constexpr uint16_t kTiming[] = {0x3A18, 0xB7, 0x3A19, 0, 0x3A1A, 0x67, 0x3A1B, 0, 0x3A1C, 0x6F, 0x3A1D, 0,
                                0x3A1E, 0xDF, 0x3A1F, 1, 0x3A20, 0x6F, 0x3A21, 0, 0x3A22, 0xCF, 0x3A23, 0,
                                0x3A24, 0x6F, 0x3A25, 0, 0x3A26, 0xB7, 0x3A27, 0, 0x3A28, 0x5F, 0x3A29, 0};
constexpr uint16_t kReadoutFullHead[] = {0x3018, 4, 0x3050, 1, 0x3199, 0, 0x31DD, 3, 0x3300, 0, 0x341C, 0x47,
                                         0x341D, 0};
constexpr uint16_t kReadoutFullTail[] = {0x3078, 2, 0x3079, 0, 0x307A, 0, 0x307B, 0, 0x3080, 2, 0x3081, 0,
                                         0x3082, 0, 0x3083, 0, 0x3088, 2, 0x3094, 0, 0x3095, 0, 0x3096, 0,
                                         0x309B, 2, 0x309C, 0, 0x309D, 0, 0x309E, 0, 0x30A4, 0, 0x30A5, 0};
// The pairs at 0x3308 and 0x3309 form 0x0442, or 1090. The full-size head has no such pairs
// because at index 0 WriteWindow writes these registers from the window height; at index 1 it
// leaves them alone, so they have to be set here.
constexpr uint16_t kReadoutHalfHead[] = {0x3018, 1, 0x3050, 0, 0x3199, 0x30, 0x31DD, 4, 0x3300, 1, 0x3308, 0x42,
                                         0x3309, 4, 0x341C, 0xFF, 0x341D, 1};
constexpr uint16_t kReadoutHalfTail[] = {0x3078, 4, 0x3079, 0xFE, 0x307A, 4, 0x307B, 2, 0x3080, 4, 0x3081, 0xFE,
                                         0x3082, 4, 0x3083, 2, 0x3088, 4, 0x3094, 0xFE, 0x3095, 4, 0x3096, 2,
                                         0x309B, 4, 0x309C, 0xFE, 0x309D, 4, 0x309E, 2, 0x30A4, 0x33, 0x30A5, 0x33};
// Standby ends first and the master start follows after a wait. kStop takes the two steps in the
// opposite order and puts its wait last, so register writes after a stop begin only once that wait
// is over.
constexpr uint16_t kStart[] = {0x3000, 0, kSonyRegWait, 20, 0x3002, 0};
constexpr uint16_t kStop[] = {0x3002, 1, 0x3000, 1, kSonyRegWait, 20};
constexpr uint16_t kRestart[] = {kSonyRegWait, 25, 0x3000, 0, kSonyRegWait, 20, 0x3002, 0};

// Line lengths by level: USB 3 index 0 8-bit, USB 3 index 0 high depth, USB 3 index 1, USB 2 index 0,
// USB 2 index 1; other levels 500.
constexpr uint32_t kRva06LineLengths[][5] = {
    {1504, 3008, 880, 15040, 3520},
    {1012, 2024, 588, 10120, 2352},
    {752, 1504, 440, 7520, 1760},
};
// clang-format on
constexpr uint32_t kRva06OtherLineLength = 500;

} // namespace

// The class lists CSonyCmos as its first base, so ResolutionByte(this) is evaluated before the
// PlSony part is constructed and must not depend on that part's contents.
CRVA06::CRVA06(const Model* model_, Implcfg* configuration, const char* id)
    : CSonyCmos(ResolutionByte(this), kUnitTransportDefault.endpoint, model_, configuration, id,
                kUnitTransportDefault.transferCount, kUnitTransportDefault.family),
      PlSony<CRVA06>(model_, configuration) {}

CRVA06::Rows CRVA06::RowsFor(uint32_t rows, uint32_t lineLength) {
    // The limit leaves room for the shutter margin: 0xFFFF9 + 5 = 0xFFFFE, which still fits 20
    // bits.
    return SonyHalveRows(rows ? rows : 1, lineLength, kMaxRows);
}

HRESULT CRVA06::bSetExpoTime(uint32_t us) {
    // At 60 clocks per microsecond and a line length of 1504, 10000 us is about 399 rows. The
    // result depends on m_lineLength, so an exposure computed before a speed change no longer
    // matches the line length after it.
    const Rows r = RowsFor(SonyExposureRows(us, kRva06ClocksPerUs, m_lineLength), m_lineLength);
    // The frame base is the window height plus 90 rows. A full window of 2160 rows gives 2250, the
    // same figure that index 1 uses whatever its window.
    const uint32_t v = resolutionIndex == 1 ? 2250 : m_windowHeight + 90u;
    // 0x3034 is also the register bSetSpeed writes. RowsFor may return a different line-length
    // word for a very long exposure, so the word travels with the rows in r.
    return SonyWriteSensorFrame({kRva06Hold, 0x3058, 0x3030, 0x3034}, us, r, v, kRva06ShutterMargin);
}

HRESULT CRVA06::bSetExpoGain(uint16_t gain) {
    // Steps of 0.3 dB: 200 / 3 x log10(gain / 100).
    return SonyWriteHeldGain(kRva06Hold, 0x30E8, 0x30E9, SonyGainCode(gain, 0.01, 200.0 / 3.0), 7);
}

uint32_t CRVA06::LineLengthFor(uint16_t level, unsigned index, bool highBitDepth, bool usb2Row) {
    uint32_t length = kRva06OtherLineLength;
    if (level < 3) {
        // Columns 0 to 2 are USB 3 and 3 to 4 are USB 2. Level 0 at index 0 with high depth gives
        // 3008 on USB 3; index 1 has one USB 3 column, so depth makes no difference there.
        const unsigned column = usb2Row ? (index ? 4 : 3) : (index ? 2 : (highBitDepth ? 1 : 0));
        length = kRva06LineLengths[level][column];
    }
    // The USB 2 columns hold 8-bit values, so high depth doubles them here: 15040 becomes 30080,
    // which still fits the two register bytes. The fallback of 500 is doubled too.
    if (usb2Row && highBitDepth) length *= 2;
    return length;
}

HRESULT CRVA06::bSetSpeed(uint16_t level) {
    m_lineLength = LineLengthFor(level, resolutionIndex, HighBitDepth(), Usb2Row());
    ZLOG_D("%s: %hu, linelength = %u", "bSetSpeed", level, m_lineLength);
    // The hold is set around both bytes so that the sensor does not run with the low byte of the
    // new length and the high byte of the old one.
    WriteSensorReg(kRva06Hold, 1);
    WriteSensorReg(0x3034, static_cast<uint16_t>(m_lineLength & 0xFF));
    WriteSensorReg(0x3035, static_cast<uint16_t>((m_lineLength >> 8) & 0xFF));
    WriteSensorReg(kRva06Hold, 0);
    // New FPGAs lose the gain with a line-length change.
    if (NewFpga()) ResendGain();
    return ZECAM_S_OK;
}

void CRVA06::bSetBitDepth(int sixteenBit) {
    bWriteReg(kSonyRegBitDepth, sixteenBit ? 1 : 0);
    // LineLengthFor depends on the bit depth, so the current level has to be set again after the
    // switch.
    tSetSpeed(speed, true);
}

HRESULT CRVA06::bSetBlackLevel(uint16_t level) {
    // The sensor's black level has 2 bits more than the 8-bit scale and 2 less than the 12-bit one.
    const bool high = HighBitDepth();
    // Both scales meet at the same sensor value: level 100 at 8 bits and level 1600 at high depth
    // each give 400, written as 0x90 and 1.
    const uint16_t low = static_cast<uint16_t>(high ? (level >> 2) & 0xFF : (level * 4) & 0xFF);
    const uint16_t top = static_cast<uint16_t>(high ? level >> 10 : level >> 6);
    ZLOG_D("%s: %hu, low = 0x%02hx, high = 0x%02hx", "bSetBlackLevel", level, low, top);
    WriteSensorReg(0x3302, low);
    return WriteSensorReg(0x3303, top);
}

HRESULT CRVA06::bGetTemperature(int16_t* temperature) {
    return SonyReadTemperature(temperature, -2730);
}

HRESULT CRVA06::bAdjustRoi(CamRect& roi) {
    // Only index 0 passes the extra limits 312 and 372. Both branches use steps of 24 columns and
    // 4 rows, which also keeps the w / 4 in WriteWindow exact.
    if (resolutionIndex == 0) {
        roi = AdjustRoiRect(roi, kWidth, kHeight, 312, 372, 24, 4);
    } else {
        int32_t w = 0, h = 0;
        FullSize(resolutionIndex, w, h);
        roi = AlignRoiRect(roi, w, h, 24, 4);
    }
    return ZECAM_S_OK;
}

void CRVA06::bWriteRoiHw(const CamRect& roi) {
    const SonyWindow win = WindowOf(roi);
    WriteWindow(win.width, win.height, static_cast<uint16_t>(win.left), static_cast<uint16_t>(win.top));
}

HRESULT CRVA06::WriteWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y) {
    ZLOG_D("%s: %hu, %hu, %hu, %hu", "bWriteRoiHw", w, h, x, y);
    // Stored before the speed is set at the end, because bSetExpoTime takes its frame base from
    // this height.
    m_windowHeight = h;
    if (resolutionIndex == 0) {
        const uint16_t X = static_cast<uint16_t>(x + 48), N = static_cast<uint16_t>(w + 16);
        // Vertical positions count in half rows, hence 2 * y. A window at the top gives A = 176
        // and A1 = 177, the 0xB0 and 0xB1 that kListB loads at start. For the test on A below, y =
        // 49 gives 274 and y = 50 gives 276, so the switch falls at row 50.
        const uint16_t A = static_cast<uint16_t>(2 * y + 176), M = static_cast<uint16_t>(h + 16);
        const uint16_t A1 = static_cast<uint16_t>(A + 1);
        // The sum equals 2 * (y + h) + 416, so the cap acts once the window's bottom edge passes
        // row 2112. The full window would give 4736 and is held at 4640.
        const uint16_t U = std::min<uint16_t>(static_cast<uint16_t>(2 * M + 2 * y + 384), 4640);
        // Windows starting below row 50 move the sensor's clamp lines.
        const uint16_t B = A > 275 ? 18 : 0, D = A > 275 ? 100 : 0;
        const uint16_t list[] = {
            0x302C, static_cast<uint16_t>(X & 0xFF),
            0x302D, static_cast<uint16_t>(X >> 8),
            0x302E, static_cast<uint16_t>(N & 0xFF),
            0x302F, static_cast<uint16_t>(N >> 8),
            0x3074, static_cast<uint16_t>(A & 0xFF),
            0x3075, static_cast<uint16_t>(A >> 8),
            0x3076, static_cast<uint16_t>(M & 0xFF),
            0x3077, static_cast<uint16_t>(M >> 8),
            0x308E, static_cast<uint16_t>(A1 & 0xFF),
            0x308F, static_cast<uint16_t>(A1 >> 8),
            0x3090, static_cast<uint16_t>(M & 0xFF),
            0x3091, static_cast<uint16_t>(M >> 8),
            0x3308, static_cast<uint16_t>(M & 0xFF),
            0x3309, static_cast<uint16_t>(M >> 8),
            0x30C6, B,
            0x30C7, 0,
            0x30CE, D,
            0x30CF, 0,
            0x30D8, static_cast<uint16_t>(U & 0xFF),
            0x30D9, static_cast<uint16_t>(U >> 8),
        };
        SensorPairs(list);
        bWriteReg(kSonyRegOutWidth, static_cast<uint16_t>(w / 4));
        bWriteReg(kSonyRegOutHeight, h);
        bWriteReg(kSonyRegOutMode, 1);
        bWriteReg(kSonyRegOutStart, 12);
    } else if (resolutionIndex == 1) {
        // At index 1 no sensor window register is written; the crop is made by the FPGA's output
        // offsets alone. The column offset counts in units of 4 pixels and older FPGAs need one
        // unit more: x = 48 gives 12 on new ones and 13 on the others.
        bWriteReg(kSonyRegOutWidth, static_cast<uint16_t>(w / 4));
        bWriteReg(kSonyRegOutHeight, h);
        bWriteReg(kSonyRegOutMode, static_cast<uint16_t>(NewFpga() ? x / 4 : (x + 4) / 4));
        bWriteReg(kSonyRegOutStart, static_cast<uint16_t>(y + 4));
    }
    return tSetSpeed(speed, true);
}

// The head and tail lists for the two sizes cover the same registers except 0x3308 and 0x3309, so
// changing the index overwrites the previous readout. kTiming is common to both.
void CRVA06::WriteReadout(unsigned index) {
    if (index == 0) {
        SensorPairs(kReadoutFullHead);
        SensorPairs(kTiming);
        SensorPairs(kReadoutFullTail);
    } else {
        SensorPairs(kReadoutHalfHead);
        SensorPairs(kTiming);
        SensorPairs(kReadoutHalfTail);
    }
}

HRESULT CRVA06::StartBody() {
    SleepMs(100);
    HRESULT hr;
    // Older FPGAs only need the register cleared, and a failure there ends the start. New ones get
    // a pulse, 1 and then 0, with 10 ms between.
    if (!NewFpga()) {
        if ((hr = bWriteReg(kSonyRegReadout, 0)) < 0) return hr;
        SleepMs(10);
    } else {
        bWriteReg(kSonyRegReadout, 1);
        SleepMs(10);
        bWriteReg(kSonyRegReadout, 0);
    }
    if ((hr = SensorPairs(kListA)) < 0) return hr;
    if ((hr = SensorPairs(kListB)) < 0) return hr;
    WriteSensorReg(0x3280, 0);
    bWriteReg(kSonyRegBitDepth, HighBitDepth() ? 1 : 0);
    if ((hr = SensorPairs(kListC)) < 0) return hr;
    // The readout and window go in while the sensor is still in standby; kStart comes after them
    // so that streaming begins with the complete set-up.
    WriteReadout(resolutionIndex);
    WriteFullWindow(resolutionIndex);
    if ((hr = SensorPairs(kStart)) < 0) return hr;
    if ((hr = SonyIspSetup(PlBase::cfg, 2, 2, true)) < 0) return hr;
    // Trailer() is built from the same two version limits, so the layout the host expects changes
    // together with this register. Keep both on the same constants.
    if (SonyLongTrailer(m_fpgaVersion, kLongTrailerLow, kLongTrailerHigh)) bWriteReg(kSonyRegLongTrailer, 1);
    return ZECAM_S_OK;
}

HRESULT CRVA06::SensorStart() {
    return StartBody();
}

void CRVA06::SensorStop() {
    SensorPairs(kStop);
}

HRESULT CRVA06::SensorStillMode(uint32_t resolution, bool) {
    // Set before anything else, since the window, line length and frame base are all chosen by
    // this index.
    resolutionIndex = static_cast<uint8_t>(resolution);
    if (NewFpga()) {
        StartBody();
        return ResendGain();
    }
    // Older FPGAs keep the initial lists and change only readout and window between a stop and a
    // restart. New ones run the whole start sequence and then need the gain sent again.
    SensorPairs(kStop);
    WriteReadout(resolution);
    WriteFullWindow(resolution);
    return SensorPairs(kRestart);
}

BaseImpl* NewUsbRVA06(const char* id, Implcfg* configuration, const Model* model) {
    return NewUsb<ImplRVA06>(id, configuration, model);
}

} // namespace zecam
