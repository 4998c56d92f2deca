/*
 * Turns exposure, gain, speed, depth and window requests into register lists, and starts, stops
 * and reads the camera. Two members tie the methods together: bSetSpeed stores the line length and
 * WriteWindow the window height, and bSetExpoTime computes from both, so an exposure worked out
 * before either changed rests on old values. OpenUSB hands over m_fpgaVersion to be filled, and
 * that version later decides the trailer length in both SensorStart and GrabRaw. SensorStart
 * follows a fixed order: standby, initialisation, depth, window, speed, closing list, stream,
 * image processing.
 */
#include "models/rva01.h"

#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "models/newusb.h"
#include "pipeline/frontbuffer.h"

namespace zecam {

namespace {

constexpr uint16_t kPort = kSonyRegPortFirst;
constexpr uint16_t kPort2 = kSonyRegPortSecond;
constexpr uint16_t kStandby = 0x0301; // sensor register 0x03 := 1

// Sensor initialisation (device register, value).
// clang-format off
constexpr uint16_t kTableA[] = {
    kPort, 0x5C28,
    kPort, 0x5D00,
    kPort, 0x5E20,
    kPort, 0x5F00,
    kSonyRegWait, 10,
    kPort, 0x122C,
    kPort, 0x1301,
    kPort2, 0x0B07,
    kPort2, 0x1012,
    kPort2, 0xED38,
    kPort, 0x0741,
    kPort, 0x0500,
    kPort, 0x44F0,
    kPort, 0x0910,
};
// clang-format on

// Sent after the window and speed.
constexpr uint16_t kTableB[] = {kPort, 0x0A00, kPort, 0x0B00, kPort, 0x0E00, kPort, 0x0000, kSonyRegWait, 30};

// Line lengths by speed level: normal and high-bit-depth mode; any other level gets 1080 in both.
constexpr uint32_t kLineLengths[][2] = {{520, 1040}, {360, 720}, {260, 520}};
constexpr uint32_t kRva01OtherLineLength = 1080;
constexpr uint32_t kUsb2Factor = 8;

constexpr uint16_t kIspBayer = 8;
constexpr uint16_t kIspDebayer = 2;

} // namespace

CRVA01::CRVA01(const Model* model_, Implcfg* configuration, const char* id)
    : CSonyCmos(ResolutionByte(this), kUnitTransportDefault.endpoint, model_, configuration, id,
                kUnitTransportDefault.transferCount, kUnitTransportDefault.family),
      PlUsb<CRVA01>(model_, configuration) {}

bool CRVA01::HighBitDepth() const {
    return SonyHighBitDepth(PlBase::model, pixelFormat);
}

uint32_t CRVA01::TrailerBytes() const {
    return SonyLongTrailer(m_fpgaVersion, kLongTrailerLow, kLongTrailerHigh) ? kLongTrailerBytes
                                                                             : kShortTrailerBytes;
}

// The depth flag serves as the column index, and a level past the table takes the common length
// before the USB 2 factor is applied. Level 1 at high depth on a USB 2 row gives 720 x 8 = 5760.
// The largest result, 1080 x 8 = 8640, still fits the 16-bit register that bSetSpeed writes.
uint32_t CRVA01::LineLengthFor(uint16_t level, bool highBitDepth, bool usb2Row) {
    const uint32_t base = level < sizeof kLineLengths / sizeof kLineLengths[0]
                              ? kLineLengths[level][highBitDepth]
                              : kRva01OtherLineLength;
    return usb2Row ? base * kUsb2Factor : base;
}

// Sends shutter and frame length as one list between hold on (0x0101) and hold off (0x0100),
// because the shutter is split over three sensor registers and must not take effect half written.
// For 30000 us at line length 520 and height 1080, 2140 lines pass the limit of 1113, so the frame
// grows to 2148 and the shutter is 8.
HRESULT CRVA01::bSetExpoTime(uint32_t us) {
    const SonyExposure e = SonyExposureLines(us, kLineFactor, m_lineLength, m_windowHeight + kFrameExtra,
                                             kFrameMargin, kShutterTail);
    ZLOG_D("%s: %u, lines = %u, frame = %u, shutter = %u", "bSetExpoTime", us, e.lines, e.frameLength,
           e.shutter);
    // clang-format off
    const uint16_t list[] = {
        kPort, 0x0101,
        kPort, static_cast<uint16_t>(0x2000 | (e.shutter & 0xFF)),
        kPort, static_cast<uint16_t>(0x2100 | ((e.shutter >> 8) & 0xFF)),
        kPort, static_cast<uint16_t>(0x2200 | ((e.shutter >> 16) & 1)),
        kSonyRegFrameHigh, static_cast<uint16_t>(e.frameLength >> 16),
        kSonyRegFrameLow, static_cast<uint16_t>(e.frameLength & 0xFFFF),
        kPort, 0x0100,
    };
    // clang-format on
    return WriteRegPairs(list, sizeof list / sizeof list[0]);
}

// The code is split into a low byte and two high bits, so 10 bits reach the sensor. Gain 5000
// gives code 351 (0x15F), sent as 0x145F and 0x1501 inside the hold.
HRESULT CRVA01::bSetExpoGain(uint16_t gain) {
    const uint32_t g = SonyGainCode(gain, kGainK0, kGainK1);
    ZLOG_D("%s: %hu, code = %u", "bSetExpoGain", gain, g);
    // clang-format off
    const uint16_t list[] = {
        kPort, 0x0101,
        kPort, static_cast<uint16_t>(0x1400 | (g & 0xFF)),
        kPort, static_cast<uint16_t>(0x1500 | ((g >> 8) & 3)),
        kPort, 0x0100,
    };
    // clang-format on
    return WriteRegPairs(list, sizeof list / sizeof list[0]);
}

HRESULT CRVA01::bSetSpeed(uint16_t level) {
    m_lineLength = LineLengthFor(level, HighBitDepth(), SonyUsb2Row(PlBase::model));
    ZLOG_D("%s: %hu, linelength = %u", "bSetSpeed", level, m_lineLength);
    return bWriteReg(kSonyRegLineLength, static_cast<uint16_t>(m_lineLength));
}

// The argument is just logged; the depth comes from pixelFormat through HighBitDepth, so that
// field must already hold the new format. The speed is applied again because the line length
// depends on the depth, for example 520 against 1040 at level 0.
void CRVA01::bSetBitDepth(int sixteenBit) {
    const bool high = HighBitDepth();
    ZLOG_D("%s: %d, high = %d", "bSetBitDepth", sixteenBit, high ? 1 : 0);
    bWriteReg(kSonyRegBitDepth, high ? 1 : 0);
    tSetSpeed(speed, true);
}

HRESULT CRVA01::bAdjustRoi(CamRect& roi) {
    roi = AdjustRoiRect(roi, kWidth, kHeight, 400, 304, 8, 2);
    return ZECAM_S_OK;
}

// Each port word carries the sensor register in its high byte and the data in its low byte. A
// window of left 8, top 100, right 808, bottom 700 is 800 x 600: start 1088 - 700 = 388 (0x184)
// goes out as 0x3884 and 0x3901, and the output width as 100 units of 8 pixels. The high parts
// keep three bits, enough for the full frame's 1952 and 1088.
HRESULT CRVA01::WriteWindow(const CamRect& roi) {
    const bool all = roi.left == 0 && roi.top == 0 && roi.right == 0 && roi.bottom == 0;
    int32_t right = roi.right;
    if (roi.left == 0 && roi.right == 0) right = all ? kWidth : 0;
    const int32_t bottom = all ? static_cast<int32_t>(kHeight) : roi.bottom;
    const uint16_t w = static_cast<uint16_t>(right - roi.left);
    const uint16_t h = static_cast<uint16_t>(bottom - roi.top);
    const uint16_t start = static_cast<uint16_t>(1088 - bottom); // counted from the bottom edge
    const uint16_t sizeV = static_cast<uint16_t>(h + 8);
    const uint16_t sizeH = static_cast<uint16_t>(w + 32);
    const uint16_t left = static_cast<uint16_t>(roi.left);
    // Stored before the list is sent, so it changes even if the writes fail.
    m_windowHeight = h;
    // clang-format off
    const uint16_t list[] = {
        kPort, static_cast<uint16_t>(0x3800 | (start & 0xFF)),
        kPort, static_cast<uint16_t>(0x3900 | ((start >> 8) & 7)),
        kPort, static_cast<uint16_t>(0x3A00 | (sizeV & 0xFF)),
        kPort, static_cast<uint16_t>(0x3B00 | ((sizeV >> 8) & 7)),
        kPort, static_cast<uint16_t>(0x3C00 | (left & 0xFF)),
        kPort, static_cast<uint16_t>(0x3D00 | ((left >> 8) & 7)),
        kPort, static_cast<uint16_t>(0x3E00 | (sizeH & 0xFF)),
        kPort, static_cast<uint16_t>(0x3F00 | ((sizeH >> 8) & 7)),
        kSonyRegOutWidth, static_cast<uint16_t>(w >> 3),
        kSonyRegOutHeight, h,
        kSonyRegOutMode, 2,
        kSonyRegOutStart, 21,
    };
    // clang-format on
    ZLOG_D("%s: %d, %d, %d, %d, %hux%hu", "bWriteRoiHw", roi.left, roi.top, roi.right, roi.bottom, w, h);
    return WriteRegPairs(list, sizeof list / sizeof list[0]);
}

void CRVA01::bWriteRoiHw(const CamRect& roi) {
    WriteWindow(roi);
    tSetSpeed(speed, true);
}

HRESULT CRVA01::bGetTemperature(int16_t* temperature) {
    return SonyReadTemperature(temperature);
}

HRESULT CRVA01::OpenUSB() {
    return UnitOpenUsb(*this, kOpenArg, kChipId, &m_fpgaVersion);
}

int CRVA01::GrabRaw(FrontBuffer* fb, int width, int height, const RunFlag* runFlag) {
    const uint32_t trailer = TrailerBytes();
    fb->trailerBytes = trailer;
    const int r = PlUsb<CRVA01>::GrabRaw(fb, width, height, runFlag);
    // The short trailer has no counters, so with it the time stamp, sequence number and their
    // flags in fb->info are left as they were.
    if (r == 1 && trailer == kLongTrailerBytes) {
        const FrameTrailer t =
            ReadFrameTrailer(fb->data, FrameBytes(fb, width, height), trailer, kTicksPerUs);
        fb->info.flag |= kInfoSeq | kInfoTs;
        fb->info.ts = t.timestamp;
        fb->info.seq = t.sequence;
    }
    return r;
}

HRESULT CRVA01::SensorStart() {
    SleepMs(100);
    bWriteReg(kPort, kStandby);
    SleepMs(10);
    HRESULT hr = WriteRegPairs(kTableA, sizeof kTableA / sizeof kTableA[0]);
    if (hr < 0) return hr;
    bWriteReg(kSonyRegBitDepth, HighBitDepth() ? 1 : 0);
    WriteWindow(CamRect{});
    tSetSpeed(speed, true);
    hr = WriteRegPairs(kTableB, sizeof kTableB / sizeof kTableB[0]);
    if (hr < 0) return hr;
    hr = SonyStreamOn(0);
    if (hr < 0) return hr;
    hr = SonyIspSetup(PlBase::cfg, kIspBayer, kIspDebayer, true);
    if (hr < 0) return hr;
    // Uses the same test and limits as TrailerBytes; the two must agree, or GrabRaw would expect a
    // trailer length the camera was not set to.
    if (SonyLongTrailer(m_fpgaVersion, kLongTrailerLow, kLongTrailerHigh)) bWriteReg(kSonyRegLongTrailer, 1);
    return ZECAM_S_OK;
}

void CRVA01::SensorStop() {
    SonyStreamOff(0, kPort, kStandby, 10);
}

BaseImpl* NewUsbRVA01(const char* id, Implcfg* configuration, const Model* model) {
    return NewUsb<ImplRVA01>(id, configuration, model);
}

} // namespace zecam
