/*
 * Runs a camera with a full and a binned mode, where the FPGA version also changes which registers
 * are written and when. ModeStep loads a mode and its whole window, and WriteWindow then applies
 * the speed, which sets the line length that the exposure is computed from. InitLists and ModeStep
 * are shared by SensorStart and SensorStillMode, which switches resolution by putting the sensor
 * in standby and loading it again. Both depend on resolutionIndex, since the window writer, line
 * length and frame base read that member and not an argument.
 */
#include "models/rva03.h"

#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "models/newusb.h"
#include "models/table/featureflags.h"

namespace zecam {

namespace {

constexpr uint16_t kRva03Hold = 0x3007;
constexpr uint16_t kRva03Standby = 0x3009;
constexpr uint16_t kRegUsmA = 0xBC00;
constexpr uint16_t kRegUsmB = 0xBD00;
constexpr uint16_t kRegFpgaTuning = 0xBE00; // 0x0E from FPGA version 1536

// clang-format off
constexpr uint16_t kRva03AfterDepth[] = {0x3007, 0x01, 0x3004, 0x01, 0x3059, 0x12, 0x3066, 0x06, 0x301B, 0x1E};
// The first pair clears 0x3007, which the last list of InitLists sets to 1, so this list has to
// follow InitLists.
constexpr uint16_t kRva03Release[] = {0x3007, 0x00, 0x3000, 0x06, kSonyRegWait, 3, 0x3000, 0x00, kSonyRegWait, 25};
constexpr uint16_t kRva03ModeFull[] = {kSonyRegWait, 10, 0x300D, 0x02, 0x300E, 0x00, 0x3010, 0x00, 0x3101, 0x30, 0x300F, 0x01};
constexpr uint16_t kModeBinned[] = {kSonyRegWait, 10, 0x300D, 0x05, 0x300E, 0x23, 0x3010, 0x01, 0x3101, 0x30, 0x300F, 0x01};

// Line lengths by level: USB 3 index 0 8-bit, USB 3 index 0 high depth, USB 3 index 1, USB 2 index 0,
// USB 2 index 1; any other level 2000.
constexpr uint32_t kRva03LineLengths[][5] = {
    {960, 1200, 720, 5760, 1440},
    {720, 900, 480, 3880, 1000},
    {480, 600, 360, 2880, 720},
};
// clang-format on
constexpr uint32_t kRva03OtherLineLength = 2000;

// Significant bits of the pixel formats 0 to 20.
constexpr uint8_t kFormatBits[] = {8, 10, 12, 14, 16, 8,  8,  8,  8,  8, 12,
                                   8, 12, 11, 16, 16, 16, 16, 16, 10, 14};

} // namespace

// The first three pairs and the last register rows are the sensor's documented start values; the
// tuning registers between them take the values of our sensor set-up (the simulated camera accepts any).
// clang-format off
const uint16_t CRVA03::kInitList[] = {
    0x3011, 0x00, 0x301B, 0x00, 0x3037, 0x08, 0x3038, 0x00, 0x3039, 0x00, 0x30AD, 0x49, 0x30AF, 0x54,
    0x30B0, 0x33, 0x30B3, 0x0A, 0x30C4, 0x30, 0x3103, 0x03, 0x3104, 0x08, 0x3107, 0x10, 0x310F, 0x01,
    0x32E5, 0x06, 0x32E6, 0xE0, 0x32E7, 0x00, 0x32E8, 0x00, 0x32E9, 0x00, 0x32EA, 0x00, 0x32EB, 0x00,
    0x32EC, 0x00, 0x32EE, 0x00, 0x32F2, 0x02, 0x32F4, 0x00, 0x32F5, 0x00, 0x32F6, 0x00, 0x32F7, 0x00,
    0x32F8, 0x00, 0x32FC, 0x02, 0x3310, 0x11, 0x3338, 0x81, 0x333D, 0x00, 0x3362, 0x00, 0x336B, 0x02,
    0x336E, 0x11, 0x33B4, 0xFE, 0x33B5, 0x06, 0x33B9, 0x00,
    kSonyRegWait, 10,
    0x310C, 0x00, 0x33BE, 0x70, 0x33BF, 0x94, 0x33C0, 0x20, 0x33C1, 0x3D, 0x33C2, 0x94, 0x33C3, 0x70,
    0x33C4, 0x94, 0x33C5, 0x70,
    0x311C, 0x10, 0x311D, 0x00, 0x311E, 0x00, 0x311F, 0x00, 0x3120, 0x00, 0x3121, 0x00, 0x3122, 0x00,
    0x3123, 0x00, 0x3124, 0x00, 0x3125, 0x00, 0x312D, 0x00, 0x312E, 0x00, 0x312F, 0x00,
    0x3131, 0x00, 0x3132, 0x00, 0x3133, 0x00, 0x3134, 0x00, 0x3137, 0x00, 0x3138, 0x00, 0x3139, 0x00,
    0x313A, 0x00, 0x313D, 0x00, 0x3140, 0x00, 0x3220, 0x00, 0x3221, 0x00, 0x3222, 0x00, 0x3223, 0x00,
    0x3226, 0x00, 0x3227, 0x00, 0x32A9, 0x00, 0x32AA, 0x00, 0x32B3, 0x00, 0x32B4, 0x00,
    0x33D6, 0x10, 0x33D7, 0x0F, 0x33D8, 0x0E, 0x33D9, 0x0C, 0x33DA, 0x06,
    kSonyRegWait, 5,
};
// clang-format on
const unsigned CRVA03::kInitListWords = sizeof kInitList / sizeof kInitList[0];
// Pairs are counted with the two waits included. An odd number of elements would make values be
// read as register addresses.
static_assert(sizeof CRVA03::kInitList / sizeof CRVA03::kInitList[0] == 176, "88 pairs");

CRVA03::CRVA03(const Model* model_, Implcfg* configuration, const char* id)
    : CSonyCmos(ResolutionByte(this), kUnitTransportDefault.endpoint, model_, configuration, id,
                kUnitTransportDefault.transferCount, kUnitTransportDefault.family),
      PlSony<CRVA03>(model_, configuration) {}

uint64_t CRVA03::GetFeatureFlags() {
    return CSonyCmos::GetFeatureFlags() | (m_fpgaVersion >= 1536 ? kFeatUsmInCamera : 0);
}

// Levels from 3 up return 2000 whatever the other arguments are. On USB 3 the depth matters at
// index 0 alone; on USB 2 it doubles the length at either index, so level 0 at index 0 and high
// depth gives 5760 x 2 = 11520. That is the largest result, and it fits 16 bits.
uint32_t CRVA03::LineLengthFor(uint16_t level, unsigned index, bool highBitDepth, bool usb2Row) {
    if (level >= 3) return kRva03OtherLineLength;
    unsigned column;
    if (usb2Row)
        column = index ? 4 : 3;
    else
        column = index ? 2 : (highBitDepth ? 1 : 0);
    uint32_t length = kRva03LineLengths[level][column];
    if (usb2Row && highBitDepth) length *= 2;
    return static_cast<uint16_t>(length);
}

// At index 0 the sensor itself cuts the window, so a smaller one shortens the frame: 2048 rows
// give 2128 lines. At the other indexes the FPGA cuts it and the base stays fixed.
uint32_t CRVA03::FrameBase() const {
    if (resolutionIndex == 0) return m_fullHeight + 80u;
    return resolutionIndex == 1 ? 2200 : 2145;
}

HRESULT CRVA03::bSetExpoTime(uint32_t us) {
    return SonyWriteHeldExposure(kRva03Hold, 0x3034,
                                 SonyExposureLines(us, 30.857, m_lineLength, FrameBase(), 7, 8));
}

HRESULT CRVA03::bSetExpoGain(uint16_t gain) {
    return SonyWriteHeldGain(kRva03Hold, 0x301F, 0x3020, SonyGainCodeDb(gain, 0.0142), 1);
}

HRESULT CRVA03::bSetSpeed(uint16_t level) {
    m_lineLength = LineLengthFor(level, resolutionIndex, HighBitDepth(), Usb2Row());
    ZLOG_D("%s: %hu, linelength = %u", "bSetSpeed", level, m_lineLength);
    return bWriteReg(kSonyRegLineLength, static_cast<uint16_t>(m_lineLength));
}

// The argument is ignored and the depth read from the current pixel format. The speed follows
// because the line length can depend on the depth.
void CRVA03::bSetBitDepth(int) {
    bWriteReg(kSonyRegBitDepth, HighBitDepth() ? 1 : 0);
    tSetSpeed(speed, true);
}

HRESULT CRVA03::bSetBlackLevel(uint16_t level) {
    return SonyWriteBlackLevel(0x3015, 0x3016, level, HighBitDepth());
}

HRESULT CRVA03::bSetUsm(uint16_t strength, uint8_t, uint8_t) {
    // Exact for every 16-bit strength, since 43691 x 3 is 2^17 + 1 and the error stays too small
    // to reach the next whole number; 100 gives 33. The unsigned cast is needed because the
    // product can reach 2863289685, too large for a signed 32-bit int.
    const uint16_t d = static_cast<uint16_t>((uint32_t(strength) * 43691) >> 17); // strength / 3
    ZLOG_D("%s: %hu, %hu", "bSetUsm", strength, d);
    bWriteReg(kRegUsmA, d);
    return bWriteReg(kRegUsmB, d);
}

HRESULT CRVA03::bAdjustRoi(CamRect& roi) {
    // Against the sensor's whole size at the index: the stored window is the region last programmed,
    // which a new region need not lie in.
    int32_t w = 0, h = 0;
    FullSize(resolutionIndex, w, h);
    roi = resolutionIndex == 0 ? AdjustRoiRect(roi, w, h, 360, 320, 8, 2) : AlignRoiRect(roi, w, h, 8, 2);
    return ZECAM_S_OK;
}

void CRVA03::bWriteRoiHw(const CamRect& roi) {
    const SonyWindow win = WindowOf(roi);
    WriteWindow(win.width, win.height, static_cast<uint16_t>(win.left), static_cast<uint16_t>(win.top));
}

// Takes y as the distance from the top and converts it here. At index 0 a start row of 512 becomes
// 4088 - 512 = 3576 (0x0DF8), sent as 0xF8 to 0x31A0 and 0x0D to 0x31A1. The sensor reads 16 more
// columns and rows than are output.
HRESULT CRVA03::WriteWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y) {
    ZLOG_D("%s: %hu, %hu, %hu, %hu", "bWriteRoiHw", w, h, x, y);
    if (resolutionIndex == 0) {
        // Old firmware counts a full-height window from the top, everything else from the bottom edge.
        const uint16_t s = static_cast<uint16_t>(h == 2048 && m_ispVersion <= 49 ? y + 8 : 4088 - y);
        const uint16_t sw = static_cast<uint16_t>(w + 16), sh = static_cast<uint16_t>(h + 16);
        const uint16_t sensor[][2] = {
            {0x31A5, 1},
            {0x31A4, 1},
            {0x319C, static_cast<uint16_t>(x & 0xFF)},
            {0x319D, static_cast<uint16_t>(x >> 8)},
            {0x31A0, static_cast<uint16_t>(s & 0xFF)},
            {0x31A1, static_cast<uint16_t>(s >> 8)},
            {0x319E, static_cast<uint16_t>(sw & 0xFF)},
            {0x319F, static_cast<uint16_t>(sw >> 8)},
            {0x31A2, static_cast<uint16_t>(sh & 0xFF)},
            {0x31A3, static_cast<uint16_t>(sh >> 8)},
        };
        for (const auto& p : sensor) WriteSensorReg(p[0], p[1]);
        bWriteReg(kSonyRegOutWidth, static_cast<uint16_t>(w >> 3));
        bWriteReg(kSonyRegOutHeight, h);
        bWriteReg(kSonyRegOutMode, 2);
        bWriteReg(kSonyRegOutStart, 24);
        // FrameBase takes its height from here, so it must be stored before the speed is applied
        // and before the next exposure.
        m_fullWidth = w;
        m_fullHeight = h;
    } else {
        bWriteReg(kSonyRegOutWidth, static_cast<uint16_t>(w >> 3));
        bWriteReg(kSonyRegOutHeight, h);
        // Here the FPGA alone places the window, in steps of 8 pixels with an offset of one: x =
        // 80 gives 11.
        bWriteReg(kSonyRegOutMode, static_cast<uint16_t>((x + 8) >> 3));
        bWriteReg(kSonyRegOutStart, static_cast<uint16_t>(y + 20));
        m_binWidth = w;
        m_binHeight = h;
    }
    return tSetSpeed(speed, true);
}

// resolutionIndex must already equal r, because WriteWindow picks its branch by the member; both
// callers see to that. The readout register is written before the mode list up to FPGA version
// 1280, after the window from 1281 to 4095, and not at all above that. An r above 1 changes
// nothing.
void CRVA03::ModeStep(unsigned r) {
    if (r > 1) return;
    if (m_fpgaVersion <= 1280) bWriteReg(kSonyRegReadout, static_cast<uint16_t>(r));
    if (r == 0) {
        SensorPairs(kRva03ModeFull);
        WriteWindow(3072, 2048, 0, 0);
    } else {
        SensorPairs(kModeBinned);
        WriteWindow(1536, 1024, 0, 0);
    }
    if (m_fpgaVersion >= 1281 && m_fpgaVersion <= 4095) bWriteReg(kSonyRegReadout, static_cast<uint16_t>(r));
}

void CRVA03::SetBayerForIndex(unsigned r) {
    IspSetBayer(r == 0 ? 4 : 2);
    IspSetDebayer(r == 0 ? 2 : 4);
    // With the long trailer the values are 4 and 2 at either index, replacing those just set.
    if (SonyLongTrailer(m_fpgaVersion, kLongTrailerLow, kLongTrailerHigh)) {
        IspSetBayer(4);
        IspSetDebayer(2);
    }
}

// Scales a level given at the model's depth down to the depth of the pixel format. With a 12-bit
// model and an 8-bit format, 160 becomes 160 >> 4 = 10. Formats past the table count as the
// model's own depth and leave the level unchanged, as do formats at least as deep as the model.
uint16_t CRVA03::SensorBlackLevel(uint16_t level) const {
    const unsigned modelBits = PlBase::model ? PlBase::model->maxbitdepth : 8;
    const unsigned bits = pixelFormat < sizeof kFormatBits ? kFormatBits[pixelFormat] : modelBits;
    return modelBits > 8 && bits < modelBits ? static_cast<uint16_t>(level >> (modelBits - bits)) : level;
}

// The depth register goes between the two lists, and its status is not checked. On success the
// hold register 0x3007 is left at 1.
HRESULT CRVA03::InitLists() {
    HRESULT hr = WriteSensorPairs(kInitList, kInitListWords);
    if (hr < 0) return hr;
    bWriteReg(kSonyRegBitDepth, HighBitDepth() ? 1 : 0);
    return SensorPairs(kRva03AfterDepth);
}

HRESULT CRVA03::SensorStart() {
    SleepMs(30);
    WriteSensorReg(kRva03Standby, 1);
    SleepMs(20);
    HRESULT hr = InitLists();
    if (hr < 0) return hr;
    // A passing value for these FPGA versions: ModeStep writes the real index to the same register
    // once the window is set.
    if (m_fpgaVersion >= 1281 && m_fpgaVersion <= 4095) bWriteReg(kSonyRegReadout, 2);
    if ((hr = SensorPairs(kRva03Release)) < 0) return hr;
    ModeStep(resolutionIndex);
    bWriteReg(kSonyRegStream, 0);
    bWriteReg(kSonyRegStream, 0xFFFF);
    bIspEn(SonyIspOn(PlBase::cfg));
    IspEnGamma();
    SetBayerForIndex(resolutionIndex);
    if (SonyLongTrailer(m_fpgaVersion, kLongTrailerLow, kLongTrailerHigh)) bWriteReg(kSonyRegLongTrailer, 1);
    if (m_fpgaVersion >= 1536 && m_fpgaVersion <= 4095) bWriteReg(kRegFpgaTuning, 0x0E);
    return ZECAM_S_OK;
}

void CRVA03::SensorStop() {
    SonyStreamOffSensor(0, kRva03Standby, 20);
}

// Unlike SensorStart, this loads the mode, gain and black level before the release list, and it
// carries on if a list fails; the status returned is that of the last stream write.
HRESULT CRVA03::SensorStillMode(uint32_t resolution, bool) {
    // Has to come first, since ModeStep's window, the line length and the frame base all read it.
    resolutionIndex = static_cast<uint8_t>(resolution);
    SetBayerForIndex(resolution);
    WriteSensorReg(kRva03Standby, 1);
    SleepMs(20);
    InitLists();
    ModeStep(resolution);
    ResendGain();
    // The stored level is scaled to the current format first, and sent just for models that have
    // the black level flag.
    if (PlBase::ModelFlags() & ZECAM_MODEL_BLACKLEVEL) bSetBlackLevel(SensorBlackLevel(blackLevel));
    SensorPairs(kRva03Release);
    bWriteReg(kSonyRegStream, 0);
    return bWriteReg(kSonyRegStream, 0xFFFF);
}

BaseImpl* NewUsbRVA03(const char* id, Implcfg* configuration, const Model* model) {
    return NewUsb<ImplRVA03>(id, configuration, model);
}

} // namespace zecam
