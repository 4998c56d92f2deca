/*
 * Programs a sensor through packed values sent to a few fixed addresses, along with the FPGA's
 * window, timing and stream registers. WriteWindow stores the window height and bSetSpeed the line
 * length; bSetExpoTime computes from both, so the same time in microseconds can give other
 * register values after either changes. The start and the still switch both load the readout list
 * of the resolution before the window, and turn the stream on after that. Both also choose the
 * Bayer setting by resolution, and the still switch reuses SensorStop to halt the stream first.
 */
#include "models/rva05.h"

#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "models/newusb.h"

namespace zecam {

namespace {

// In a pair sent to one of these addresses, the value's high byte says what is set and its low
// byte is the data: bSetExpoTime sends the low shutter byte as 0x0C00 | byte.
constexpr uint16_t kP0 = 0x1000, kP1 = 0x1001, kP3 = 0x1003, kP5 = 0x1005, kP6 = 0x1006;

// Exposure rows: 48 sensor clocks per microsecond.
constexpr uint32_t kClocksPerUs = 48;
constexpr uint32_t kShutterMargin = 12;

// clang-format off
// Readout by resolution index (the readout-mode register, then the sensor's mode bytes).
constexpr uint16_t kReadoutFull[] = {0x2000, 0, kP0, 0x3701, kP0, 0xDD01, kP0, 0x0322, kP0, 0x0400, kP0, 0x0507,
                                     kP0, 0x0600, kP0, 0x07A2, kP0, 0xE200};
constexpr uint16_t kReadoutHalf[] = {0x2000, 1, kP0, 0x3700, kP0, 0xDD00, kP0, 0x0333, kP0, 0x0402, kP0, 0x0527,
                                     kP0, 0x0600, kP0, 0x07B1, kP0, 0xE202};
constexpr uint16_t kCommon[] = {
    kP0, 0x0800, kP0, 0x0E00, kP0, 0x0F00, kP0, 0x1200, kP0, 0x1A00, kP0, 0x4500, kP0, 0x001A, kP0, 0x3E00,
    kP1, 0x2080, kP1, 0x2100, kP1, 0x2203, kP1, 0x2968, kP1, 0x2A03, kP1, 0x2D02, kP1, 0x0B00, kP0, 0xEE01,
};
constexpr uint16_t kMain[] = {
    kP0, 0x4C00, kP0, 0x4D03, kP3, 0x1C1A, kP3, 0x1D00, kP5, 0x0202, kP5, 0x290E, kP5, 0x2A0E, kP5, 0x2B0E,
    kP5, 0x380E, kP5, 0x390E, kP5, 0x5300, kP5, 0x7D05, kP5, 0x7F05, kP5, 0x8104, kP5, 0x8376, kP5, 0x8701,
    kP5, 0xBB0E, kP5, 0xBC0E, kP5, 0xBD0E, kP5, 0xBE0E, kP5, 0xBF0E, kP6, 0x6E00, kP6, 0x6F00, kP6, 0x7000,
    kP6, 0x7100, kSonyRegWait, 15, kP0, 0xE601, kP0, 0xE801, kP0, 0x0018, kSonyRegWait, 10, kP0, 0x0110, kP0, 0x0901,
    kP0, 0x6B07, kP0, 0xEE01, kP3, 0x42FF, kP3, 0x4301, kP3, 0x44FF, kP3, 0x4501, kP3, 0xA601, kP5, 0x280F,
    kP5, 0x5400, kP5, 0x5500, kP5, 0x5600, kP5, 0x5700, kP5, 0x5800, kP5, 0x591F, kP5, 0x5A1F, kP5, 0xBA0F,
    kP6, 0x6A00, kP6, 0x6B00, kP6, 0x6C00, kP6, 0x6D00,
};
static_assert(sizeof kMain / sizeof kMain[0] == 104, "52 pairs");

// Line lengths by level: USB 3 index 0 8-bit, USB 3 index 0 high depth, USB 3 index 1, USB 2 index 0,
// USB 2 index 1; other levels 500.
constexpr uint32_t kRva05LineLengths[][5] = {
    {660, 1320, 660, 5280, 2640},
    {440, 880, 440, 3520, 1760},
    {330, 660, 330, 2640, 1320},
};
// clang-format on
constexpr uint32_t kRva05OtherLineLength = 500;

} // namespace

CRVA05::CRVA05(const Model* model_, Implcfg* configuration, const char* id)
    : CSonyCmos(ResolutionByte(this), kUnitTransportDefault.endpoint, model_, configuration, id,
                kUnitTransportDefault.transferCount, kUnitTransportDefault.family),
      PlSony<CRVA05>(model_, configuration) {}

// The exposed rows come out as frameLength - shutter. With v = 2226, 100 rows give shutter 2126 in
// an unchanged frame, while 3000 rows hold shutter at 12 and stretch the frame to 3012.
SonyExposure CRVA05::ExposureFor(uint32_t n, uint32_t v) {
    SonyExposure e{n, 0, 0};
    const uint32_t limit = v > kShutterMargin ? v - kShutterMargin : 0;
    // Requests of 0 to 3 rows are raised to 4, either at the end of the normal frame or, when v is
    // 16 or less, as 16 - 12 in a minimal one.
    if (n <= 3) {
        if (limit > 4) {
            e.frameLength = v;
            e.shutter = v - 4;
        } else {
            e.frameLength = 16;
            e.shutter = kShutterMargin;
        }
    } else if (n < limit) {
        e.frameLength = v;
        e.shutter = v - n;
    } else {
        // Saturates when n is within 12 of the 32-bit limit, where the sum would wrap round to a
        // tiny frame.
        e.frameLength = n > 0xFFFFFFFFu - kShutterMargin ? 0xFFFFFFFFu : n + kShutterMargin;
        e.shutter = kShutterMargin;
    }
    return e;
}

HRESULT CRVA05::bSetExpoTime(uint32_t us) {
    const uint32_t n = SonyExposureRows(us, kClocksPerUs, m_lineLength);
    // At index 1 the frame has 2226 rows whatever the window height; otherwise it follows the
    // window, so 1000 rows give 2142.
    const uint32_t v = resolutionIndex == 1 ? 2226 : 2u * m_windowHeight + 142;
    const SonyExposure e = ExposureFor(n, v);
    ZLOG_D("%s: %u, lines = %u, frame = %u, shutter = %u", "bSetExpoTime", us, n, e.frameLength, e.shutter);
    const uint16_t list[] = {
        kP0,
        static_cast<uint16_t>(0x0C00 | (e.shutter & 0xFF)),
        kP0,
        static_cast<uint16_t>(0x0D00 | ((e.shutter >> 8) & 0xFF)),
        kSonyRegFrameHigh,
        static_cast<uint16_t>(e.frameLength >> 16),
        kSonyRegFrameLow,
        static_cast<uint16_t>(e.frameLength & 0xFFFF),
    };
    return RegPairs(list);
}

uint16_t CRVA05::GainCode(uint16_t gain) {
    // The code is for gains of unity (100) and more; anything below counts as unity.
    const uint32_t g = gain < 100 ? 100 : gain;
    // This is 2048 x (1 - 100 / g): 100 gives 0, 200 gives 1024 and 400 gives 1536. Even a gain of
    // 65535 gives 2045, so the code stays within the 11 bits that bSetExpoGain sends.
    return static_cast<uint16_t>(2048 - 204800 / g);
}

HRESULT CRVA05::bSetExpoGain(uint16_t gain) {
    const uint16_t c = GainCode(gain);
    ZLOG_D("%s: %hu, code = %hu", "bSetExpoGain", gain, c);
    bWriteReg(kP0, static_cast<uint16_t>(0x0A00 | (c & 0xFF)));
    return bWriteReg(kP0, static_cast<uint16_t>(0x0B00 | ((c >> 8) & 7)));
}

uint32_t CRVA05::LineLengthFor(uint16_t level, unsigned index, bool highBitDepth, bool usb2Row) {
    uint32_t length = kRva05OtherLineLength;
    if (level < 3) {
        // High depth has its own column only on USB 3 at index 0. USB 3 at index 1 uses one length
        // for both depths, and USB 2 lengths are doubled below: level 0 at index 1 in high depth
        // gives 2640 x 2 = 5280.
        const unsigned column = usb2Row ? (index ? 4 : 3) : (index ? 2 : (highBitDepth ? 1 : 0));
        length = kRva05LineLengths[level][column];
    }
    if (usb2Row && highBitDepth) length *= 2;
    return length;
}

HRESULT CRVA05::bSetSpeed(uint16_t level) {
    m_lineLength = LineLengthFor(level, resolutionIndex, HighBitDepth(), Usb2Row());
    ZLOG_D("%s: %hu, linelength = %u", "bSetSpeed", level, m_lineLength);
    return bWriteReg(kSonyRegLineLength, static_cast<uint16_t>(m_lineLength));
}

void CRVA05::bSetBitDepth(int sixteenBit) {
    bWriteReg(kSonyRegBitDepth, sixteenBit ? 1 : 0);
    // The line length can depend on the depth, so the speed is applied again.
    tSetSpeed(speed, true);
}

CamRect CRVA05::AdjustRoiFor(const CamRect& roi, unsigned index, int32_t width, int32_t height) {
    if (index != 0) return AlignRoiRect(roi, width, height, 24, 4);
    CamRect r = AdjustRoiRect(roi, kWidth, kHeight, 240, 32, 24, 4);
    // An all-zero request keeps the rectangle as AdjustRoiRect returned it. Otherwise the larger
    // margin shrinks to the smaller one, so the window can only grow: margins of 100 and 40 rows
    // become 40 and 40.
    if (roi.left == 0 && roi.top == 0 && roi.right == 0 && roi.bottom == 0) return r;
    // Centred vertically: the smaller of the two margins on both sides.
    if (r.top > kHeight - r.bottom)
        r.top = kHeight - r.bottom;
    else
        r.bottom = kHeight - r.top;
    return r;
}

HRESULT CRVA05::bAdjustRoi(CamRect& roi) {
    int32_t w = 0, h = 0;
    FullSize(resolutionIndex, w, h);
    roi = AdjustRoiFor(roi, resolutionIndex, w, h);
    return ZECAM_S_OK;
}

void CRVA05::bWriteRoiHw(const CamRect& roi) {
    const SonyWindow win = WindowOf(roi);
    // At index 0 the sensor counts its rows from the bottom edge.
    const int32_t y = resolutionIndex == 0 ? kHeight - win.bottom : win.top;
    WriteWindow(win.width, win.height, static_cast<uint16_t>(win.left), static_cast<uint16_t>(y));
}

HRESULT CRVA05::WriteWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y) {
    ZLOG_D("%s: %hu, %hu, %hu, %hu", "bWriteRoiHw", w, h, x, y);
    // bSetExpoTime takes its frame length from this height at index 0.
    m_windowHeight = h;
    if (resolutionIndex == 0) {
        const uint16_t end = static_cast<uint16_t>(x + w + 24);
        // Half of the rows left over; this equals the real margin on each side when AdjustRoiFor
        // has centred the window.
        const uint16_t margin = static_cast<uint16_t>((kHeight - h) / 2);
        // The vertical start goes out halved over two registers, and y >> 9 is the upper part of y
        // / 2: 600 becomes 300, sent as 0x2C and 0x01.
        const uint16_t list[] = {
            kP0, static_cast<uint16_t>(0x3800 | (x & 0xFF)),
            kP0, static_cast<uint16_t>(0x3900 | ((x >> 8) & 0x1F)),
            kP0, static_cast<uint16_t>(0x3A00 | (end & 0xFF)),
            kP0, static_cast<uint16_t>(0x3B00 | ((end >> 8) & 0x1F)),
            kP0, static_cast<uint16_t>(0xE000 | ((y / 2) & 0xFF)),
            kP0, static_cast<uint16_t>(0xE100 | ((y >> 9) & 0xF)),
            kP0, static_cast<uint16_t>(0xDE00 | (margin & 0xFF)),
            kP0, static_cast<uint16_t>(0xDF00 | ((margin >> 8) & 7)),
        };
        RegPairs(list);
        // New FPGAs take the width in 4-pixel units (output mode 4), old ones in 6-pixel units (mode 3).
        bWriteReg(kSonyRegOutWidth, static_cast<uint16_t>(NewFpga() ? w / 4 : w / 6));
        bWriteReg(kSonyRegOutHeight, h);
        bWriteReg(kSonyRegOutMode, NewFpga() ? 4 : 3);
        bWriteReg(kSonyRegOutStart, 0x26);
    } else if (resolutionIndex == 1) {
        bWriteReg(kSonyRegOutWidth, static_cast<uint16_t>(w / 4));
        bWriteReg(kSonyRegOutHeight, h);
        // At index 1 this register carries the horizontal start in 4-pixel units plus 1, so x = 24
        // gives 7, and the next one carries the row offset.
        bWriteReg(kSonyRegOutMode, static_cast<uint16_t>((x + 4) / 4));
        bWriteReg(kSonyRegOutStart, static_cast<uint16_t>(y + (NewFpga() ? 6 : 17)));
    }
    return tSetSpeed(speed, true);
}

void CRVA05::WriteReadout(unsigned index) {
    if (index == 0)
        RegPairs(kReadoutFull);
    else if (index == 1)
        RegPairs(kReadoutHalf);
}

void CRVA05::SetBayerForIndex(unsigned index) {
    // The value is 4 only at index 0 on an FPGA version that SonyLongTrailer accepts, so it has to
    // be set again whenever the resolution changes.
    const uint16_t k =
        SonyLongTrailer(m_fpgaVersion, kLongTrailerLow, kLongTrailerHigh) && index == 0 ? 4 : 2;
    IspSetBayer(k);
    IspSetDebayer(k);
}

HRESULT CRVA05::SensorStart() {
    SleepMs(100);
    bWriteReg(kSonyRegBitDepth, HighBitDepth() ? 1 : 0);
    WriteReadout(resolutionIndex);
    WriteFullWindow(resolutionIndex);
    HRESULT hr = RegPairs(kCommon);
    if (hr < 0) return hr;
    // The same 16-bit value goes to four places, low byte first: 0x113C is sent as 0x3C and 0x11
    // each time.
    const uint16_t k = resolutionIndex == 1 ? 0x0880 : 0x113C;
    const uint16_t lo = k & 0xFF, hi = k >> 8;
    const uint16_t timing[] = {
        kP3, static_cast<uint16_t>(0x2C00 | lo), kP3, static_cast<uint16_t>(0x2D00 | hi),
        kP3, static_cast<uint16_t>(0x4A00 | lo), kP3, static_cast<uint16_t>(0x4B00 | hi),
        kP5, static_cast<uint16_t>(0xB600 | lo), kP5, static_cast<uint16_t>(0xB700 | hi),
        kP5, static_cast<uint16_t>(0xB800 | lo), kP5, static_cast<uint16_t>(0xB900 | hi),
    };
    if ((hr = RegPairs(timing)) < 0) return hr;
    if ((hr = RegPairs(kMain)) < 0) return hr;
    // The image-processing steps below run only once the lists and the stream start have
    // succeeded; a failing status returns before them.
    if ((hr = SonyStreamOn(10)) < 0) return hr;
    bIspEn(SonyIspOn(PlBase::cfg));
    IspEnGamma();
    SetBayerForIndex(resolutionIndex);
    if (SonyLongTrailer(m_fpgaVersion, kLongTrailerLow, kLongTrailerHigh)) bWriteReg(kSonyRegLongTrailer, 1);
    return ZECAM_S_OK;
}

void CRVA05::SensorStop() {
    bWriteReg(kSonyRegStream, 0);
    SleepMs(10);
    bWriteReg(kSonyRegStream, 0);
}

HRESULT CRVA05::SensorStillMode(uint32_t resolution, bool) {
    // Set before the window is written, since WriteWindow, bWriteRoiHw and bSetSpeed all choose by
    // this member.
    resolutionIndex = static_cast<uint8_t>(resolution);
    SensorStop();
    WriteReadout(resolution);
    WriteFullWindow(resolution);
    SleepMs(25);
    SetBayerForIndex(resolution);
    return SonyStreamOn(10);
}

BaseImpl* NewUsbRVA05(const char* id, Implcfg* configuration, const Model* model) {
    return NewUsb<ImplRVA05>(id, configuration, model);
}

} // namespace zecam
