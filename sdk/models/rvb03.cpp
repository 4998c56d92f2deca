/*
 * Turns exposure, gain, speed, window and resolution requests into sensor and FPGA register
 * writes. WriteWindow derives the spare width, LineLengthFor combines it with the speed level into
 * a line length, and ExposureFor counts the exposure in lines of that length, so the three values
 * have to be refreshed in this order. SensorStart and SensorStillMode share one sequence: fixed
 * registers under register hold, mode registers, full window, hold release, then the change of
 * 0x3000 from 6 to 0. resolutionIndex picks the constants on the way and must be set before any of
 * it runs.
 */
#include "models/rvb03.h"

#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "models/csonycmos.h"
#include "models/newusb.h"

namespace zecam {

namespace {

constexpr uint16_t kRvb03Standby = 0x3000;
constexpr uint16_t kRvb03Hold = 0x3007;
constexpr uint16_t kRvb03Reset = 0x3009;
constexpr uint16_t kReadyRegister = 0x3011;
constexpr uint16_t kReadyValue = 0x10;
constexpr uint16_t kRvb03FullWidth = 3072;
constexpr uint16_t kReducedWidth = 1280;

// clang-format off
// The first eight and last five pairs of each list are the sensor's documented start values; the tuning
// registers between them take the values of our sensor set-up (the simulated camera accepts any).
constexpr uint16_t kRvb03TableA[] = {
    0x3011, 0x00, 0x301B, 0x1E, 0x3037, 0x08, 0x3038, 0x00, 0x3039, 0x00, 0x30AD, 0x49, 0x30AF, 0x54,
    0x30B0, 0x33,
    0x30CE, 0xEB, 0x30D4, 0x40, 0x30F9, 0x11, 0x311F, 0xB2, 0x3121, 0xA7, 0x313C, 0x4F, 0x3143, 0xE6,
    0x3165, 0xA5, 0x319E, 0x56, 0x31C5, 0xED, 0x31CC, 0xE0, 0x31CE, 0x83, 0x31F9, 0x76, 0x3215, 0x40,
    0x3227, 0xAB, 0x323E, 0xEC, 0x3256, 0x79, 0x325A, 0x62, 0x3268, 0x88, 0x3282, 0x9A, 0x32B1, 0x4F,
    0x32CD, 0x4F, 0x32EC, 0x7E, 0x32EF, 0xA7, 0x3331, 0xB2, 0x3361, 0x52,
    0x336B, 0x02, 0x336E, 0x11, 0x33B4, 0xFE, 0x33B5, 0x06, 0x33B9, 0x00,
    kCmosWait, 5,
};
constexpr uint16_t kRvb03TableB[] = {
    0x310C, 0x00, 0x33BE, 0x0C, 0x33BF, 0x0C, 0x33C0, 0x10, 0x33C1, 0x10,
    0x3130, 0x4D, 0x3136, 0x9E, 0x313E, 0xDB, 0x3154, 0x7E, 0x3159, 0xC0, 0x315D, 0xC6, 0x317D, 0xC0,
    0x3196, 0x77, 0x31BB, 0xE7, 0x31BD, 0x91, 0x31E6, 0x00, 0x31FF, 0xA4, 0x3201, 0x86, 0x3217, 0x89,
    0x3218, 0xD8, 0x3220, 0x50, 0x3226, 0x15, 0x323F, 0x93, 0x3250, 0x48, 0x3259, 0x4B, 0x326F, 0x8C,
    0x3276, 0xFF, 0x3279, 0xB1, 0x327B, 0x2B, 0x327D, 0xF8, 0x329D, 0xC3, 0x32BC, 0x66, 0x32BE, 0x77,
    0x32C4, 0x9E, 0x32C9, 0x1D, 0x32CC, 0xCA, 0x32D4, 0xEE, 0x32D5, 0x69, 0x32D9, 0x82, 0x32E3, 0x04,
    0x32F0, 0xC5, 0x32FF, 0xEB,
    0x33D6, 0x16, 0x33D7, 0x15, 0x33D8, 0x14, 0x33D9, 0x10, 0x33DA, 0x08,
    kCmosWait, 10,
};
// The first pair sets the register hold, so the fixed and mode registers that follow are gathered
// before the sensor uses them. kRvb03Release ends the hold at start, and an explicit write of 0
// ends it in SensorStillMode.
constexpr uint16_t kRvb03Fixed[] = {0x3007, 1, 0x3004, 3, 0x3059, 0x31, 0x301B, 0x1E, 0x3015, 0, 0x3016, 0};
// SensorStillMode repeats this sequence by hand, with the same values and the same pauses of 3 and
// 25; a change here belongs there too.
constexpr uint16_t kRvb03Release[] = {0x3007, 0, 0x305E, 0, 0x3000, 6, kCmosWait, 3, 0x3000, 0, kCmosWait, 25};
// clang-format on
static_assert(sizeof kRvb03TableA / sizeof kRvb03TableA[0] == 80, "39 pairs and a wait");
// The wait counts as a pair, (47 + 1) x 2 = 96. A word lost from the list stops the build instead
// of turning later values into addresses.
static_assert(sizeof kRvb03TableB / sizeof kRvb03TableB[0] == 96, "47 pairs and a wait");

} // namespace

CRVB03::CRVB03(const Model* model_, Implcfg* configuration, const char* id)
    : CCmos(ResolutionByte(this), kCmosBulkEndpoint, model_, configuration, id,
            kUnitTransportDefault.transferCount, kUnitTransportDefault.family),
      PlCmos<CRVB03>(model_, configuration) {}

// Resolution 1 has a fixed length per level and ignores the spare width. Otherwise a window of
// 2048 columns leaves 1024 spare, and level 2 gives 12600 - 3 x 1024 = 9528. Levels other than 1
// and 2 get the longest line.
uint16_t CRVB03::LineLengthFor(uint16_t level, unsigned index, uint32_t spare) {
    if (index == 1) return level == 1 ? 3800 : level == 2 ? 2160 : 7560;
    const uint32_t base = level == 1 ? 17280 : level == 2 ? 12600 : 30000;
    return static_cast<uint16_t>(base - 3 * spare);
}

// At the full-width level 2 line of 12600, 10000 us gives (1280000 + 6300) / 12600 = 102 lines.
CmosExposure CRVB03::ExposureFor(uint32_t us, uint32_t lineLength, unsigned index) {
    const uint32_t base = index == 1 ? 1650 : 1768;
    const uint32_t lines = CmosLinesInteger(us, 128, lineLength);
    if (lines == 0) return {0, base, base - 1};
    return CmosExposureOf(lines, base, 7, 8);
}

uint32_t CRVB03::GainCode(uint16_t gain) {
    return SonyGainCodeDb(gain, 0.0142);
}

// The shutter count is spread over three registers as 8 + 8 + 1 bits, and the hold keeps the
// sensor from using a mix of old and new parts. m_lineLength must already fit the speed and window
// in force.
HRESULT CRVB03::bSetExpoTime(uint32_t us) {
    const CmosExposure e = ExposureFor(us, m_lineLength, resolutionIndex);
    ZLOG_D("%s: lines = %u, frame = %u, shutter = %u", "bSetExpoTime", e.lines, e.frameLength, e.shutter);
    CmosWriteReg(kRvb03Hold, 1);
    CmosWriteReg(0x3034, static_cast<uint16_t>(e.shutter & 0xFF));
    CmosWriteReg(0x3035, static_cast<uint16_t>((e.shutter >> 8) & 0xFF));
    CmosWriteReg(0x3036, static_cast<uint16_t>((e.shutter >> 16) & 1));
    CmosWriteFrameLength(e.frameLength);
    return CmosWriteReg(kRvb03Hold, 0);
}

// Both bytes of the code go out inside one hold, so the sensor does not run on a new low byte with
// an old high byte.
HRESULT CRVB03::bSetExpoGain(uint16_t gain) {
    const uint32_t c = GainCode(gain);
    ZLOG_D("%s: %hu, code = %u", "bSetExpoGain", gain, c);
    const uint16_t list[] = {kRvb03Hold, 1,
                             0x301F,     static_cast<uint16_t>(c & 0xFF),
                             0x3020,     static_cast<uint16_t>((c >> 8) & 0xFF),
                             kRvb03Hold, 0};
    return CmosPairs(list);
}

// The length is stored as well as written because bSetExpoTime counts in it; the same exposure
// time needs a new shutter count after this call.
HRESULT CRVB03::bSetSpeed(uint16_t level) {
    m_lineLength = LineLengthFor(level, resolutionIndex, m_spare);
    ZLOG_D("%s: %hu, linelength = %u", "bSetSpeed", level, m_lineLength);
    return bWriteFPGA(kCmosFpgaLineLength, static_cast<uint16_t>(m_lineLength));
}

// The step of 8 columns matters to WriteWindow, which drops the low two bits of the width and of x
// + 4.
HRESULT CRVB03::bAdjustRoi(CamRect& roi) {
    uint16_t w = 0, h = 0;
    FullSize(resolutionIndex, w, h);
    roi = resolutionIndex == 0 ? AdjustRoiRect(roi, w, h, 368, 304, 8, 2) : AlignRoiRect(roi, w, h, 8, 2);
    return ZECAM_S_OK;
}

HRESULT CRVB03::WriteWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y) {
    ZLOG_D("%s: %hu, %hu, %hu, %hu", "WriteWindow", w, h, x, y);
    // Must precede tSetSpeed below, since the line length is computed from it. That call is forced
    // because the level is the same as before and only the spare width has changed.
    m_spare = static_cast<uint32_t>((resolutionIndex == 0 ? kRvb03FullWidth : kReducedWidth) - w);
    // Width and x are sent in units of four columns: 1024 columns at x = 8 become 256 and (8 + 4)
    // >> 2 = 3. Height and y stay in single rows.
    bWriteFPGA(kCmosFpgaWinWidth, static_cast<uint16_t>(w >> 2));
    bWriteFPGA(kCmosFpgaWinHeight, h);
    bWriteFPGA(kCmosFpgaWinX, static_cast<uint16_t>((x + 4) >> 2));
    bWriteFPGA(kCmosFpgaWinY, static_cast<uint16_t>(y + (resolutionIndex == 0 ? 19 : 15)));
    SleepMs(10);
    return tSetSpeed(speed, true);
}

HRESULT CRVB03::WriteFixedRegs() {
    return CmosPairs(kRvb03Fixed);
}

void CRVB03::WriteModeRegs() {
    const bool r1 = resolutionIndex == 1;
    const uint16_t list[] = {
        0x300E, static_cast<uint16_t>(r1 ? 0x24 : 0), 0x300F, static_cast<uint16_t>(r1 ? 2 : 0x32),
        0x3010, static_cast<uint16_t>(r1 ? 1 : 0),    0x3066, static_cast<uint16_t>(r1 ? 4 : 6),
        0x300D, static_cast<uint16_t>(r1 ? 0 : 5),    0x3101, 0x30};
    CmosPairs(list);
}

// A failed register list returns before CmosStreamOn, so a half-configured sensor is not streamed
// from.
HRESULT CRVB03::SensorStart() {
    WaitSensorReady(kReadyRegister, kReadyValue);
    CmosWriteReg(kRvb03Reset, 1);
    SleepMs(20);
    HRESULT hr = CmosPairs(kRvb03TableA);
    if (hr < 0) return hr;
    if ((hr = CmosPairs(kRvb03TableB)) < 0) return hr;
    SendModeRequest();
    if ((hr = WriteFixedRegs()) < 0) return hr;
    WriteModeRegs();
    WriteFullWindow(resolutionIndex);
    if ((hr = CmosPairs(kRvb03Release)) < 0) return hr;
    return CmosStreamOn();
}

void CRVB03::SensorStop() {
    CmosStreamOff();
    CmosWriteReg(kRvb03Reset, 1);
    SleepMs(20);
}

// resolutionIndex changes first because the mode registers, the window and the exposure base are
// all chosen by it.
HRESULT CRVB03::SensorStillMode(uint32_t resolution, bool enter) {
    resolutionIndex = static_cast<uint8_t>(resolution);
    CmosStreamOff();
    SendModeRequest();
    WriteFixedRegs();
    WriteModeRegs();
    WriteFullWindow(resolution);
    CmosWriteReg(kRvb03Hold, 0);
    CmosWriteReg(0x305E, 0);
    if (enter) {
        // A still uses level 0 but leaves speed alone, so the else branch can restore the user's
        // level on the way out. With no spare columns the line is 30000, and 10000 us is recounted
        // as 43 lines.
        m_lineLength = LineLengthFor(0, resolution, m_spare);
        bWriteFPGA(kCmosFpgaLineLength, static_cast<uint16_t>(m_lineLength));
        SleepMs(5);
        bSetExpoTime(CurrentExposure());
    } else {
        tSetSpeed(speed, true);
    }
    // Each pause depends on its write succeeding; if 6 cannot be written, the write of 0 is
    // skipped too.
    if (CmosWriteReg(kRvb03Standby, 6) >= 0) {
        SleepMs(3);
        if (CmosWriteReg(kRvb03Standby, 0) >= 0) SleepMs(25);
    }
    CmosStreamOn();
    SleepMs(200);
    return ZECAM_S_OK;
}

BaseImpl* NewUsbRVB03(const char* id, Implcfg* configuration, const Model* model) {
    return NewUsb<ImplRVB03>(id, configuration, model);
}

} // namespace zecam
