/*
 * Programs the sensor with register lists and keeps FPGA and sensor in step on window, line length
 * and shutter. SensorStart and SensorStillMode both run reset, ProgramMode, full window,
 * LeaveStandby and stream on, in that order, with resolutionIndex chosen beforehand because lists,
 * offsets and tables depend on it. WriteWindow stores m_height and bSetSpeed stores m_lineLength;
 * ExposureFor reads both, so an exposure time has to be turned into rows again after either
 * changes.
 */
#include "models/rvb01.h"

#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "models/newusb.h"

#include <cmath>

namespace zecam {

namespace {

constexpr uint16_t kRvb01Standby = 0x3000;
constexpr uint16_t kReadout = 0x3007;
constexpr uint16_t kRvb01Release = 0x3044;

// Line lengths by level (0, 1, any other) and resolution.
constexpr uint32_t kRvb01LineLengths[3][3] = {{9720, 8280, 7920}, {6480, 5520, 5280}, {3480, 2760, 2640}};

// clang-format off
constexpr uint16_t kFixedMode[] = {0x3000, 1, 0x3005, 2, 0x3007, 0, 0x3009, 2, 0x300A, 0, 0x300B, 0, 0x3010, 1};
// clang-format on

} // namespace

// The first eight and last seven pairs are the sensor's documented start values; the tuning registers
// between them take the values of our sensor set-up (the simulated camera accepts any).
// clang-format off
const uint16_t CRVB01::kInitList[] = {
    0x3012, 0x0E, 0x3013, 0x01, 0x309D, 0x82, 0x309F, 0x01, 0x30B3, 0x91, 0x3021, 0x08, 0x3024, 0x08,
    0x3027, 0x08,
    0x30BC, 0x4C, 0x30C0, 0x91, 0x30C7, 0x4A, 0x30E1, 0x16, 0x30E4, 0xDB, 0x310D, 0x47, 0x3133, 0x12,
    0x3141, 0x00, 0x3145, 0x2B, 0x3149, 0x55, 0x314B, 0x15, 0x314D, 0x44, 0x3158, 0xB8, 0x3159, 0x35,
    0x315C, 0xC0, 0x315E, 0xE7, 0x317C, 0x19, 0x317E, 0x09, 0x3187, 0x7D, 0x3188, 0xFA, 0x318C, 0x87,
    0x319D, 0x01, 0x31B2, 0xE9, 0x31C2, 0x23, 0x31D2, 0x2F, 0x31E1, 0x21, 0x31E3, 0xF2, 0x31EE, 0x81,
    0x31FE, 0x26, 0x31FF, 0x87, 0x3204, 0x78, 0x3207, 0x69, 0x320B, 0x76, 0x322F, 0xEB, 0x3230, 0xFC,
    0x323C, 0xC3, 0x323E, 0x27, 0x323F, 0xF5, 0x3249, 0x93, 0x3250, 0x17, 0x3251, 0x65, 0x3254, 0x27,
    0x327D, 0x4B, 0x3290, 0xA9, 0x3291, 0x82, 0x32A5, 0x9B, 0x32AF, 0x44, 0x32D1, 0x06, 0x32D3, 0xF6,
    0x32E8, 0x1F, 0x32EA, 0xF8, 0x32EF, 0x89, 0x3301, 0x32, 0x331A, 0x6F, 0x331C, 0xFA,
    0x332E, 0xFF, 0x332F, 0xFF, 0x3335, 0x50, 0x3336, 0x80, 0x3337, 0x1B, 0x333C, 0x01, 0x333D, 0x03,
};
// clang-format on
const size_t CRVB01::kInitListWords = sizeof kInitList / sizeof kInitList[0];
static_assert(sizeof CRVB01::kInitList / sizeof CRVB01::kInitList[0] == 140, "70 pairs");

CRVB01::CRVB01(const Model* model_, Implcfg* configuration, const char* id)
    : CCmos(ResolutionByte(this), kCmosBulkEndpoint, model_, configuration, id,
            kUnitTransportDefault.transferCount, kUnitTransportDefault.family),
      PlCmos<CRVB01>(model_, configuration) {}

// A level that is neither 0 nor 1, negative ones included, takes the last and shortest row, and an
// index above 2 is read as 2 so that the table is not overrun. Level 7 at resolution 0 gives 3480.
uint32_t CRVB01::LineLengthFor(int16_t level, unsigned index) {
    const unsigned row = level == 0 ? 0 : level == 1 ? 1 : 2;
    return kRvb01LineLengths[row][index < 3 ? index : 2];
}

uint32_t CRVB01::FrameBase() const {
    return resolutionIndex == 1 ? 1125u : m_height + 145u;
}

CmosExposure CRVB01::ExposureFor(uint32_t us) const {
    const double factor = resolutionIndex == 1 ? 48.0 : 64.0;
    return CmosExposureOf(CmosLinesDouble(us, factor, m_lineLength), FrameBase(), kMargin, kMargin);
}

// The hold goes out first and the release is the last pair, so the sensor takes the three shutter
// registers as one value and not half old, half new.
HRESULT CRVB01::WriteExposure(CCmos& usb, const CmosExposure& e) {
    ZLOG_D("%s: lines = %u, frame = %u, shutter = %u", "bSetExpoTime", e.lines, e.frameLength, e.shutter);
    usb.CmosWriteReg(kHold, 1);
    usb.CmosWriteFrameLength(e.frameLength);
    // The shutter count is sent low byte first in 17 bits: 0x12345 becomes 0x45, 0x23 and 1.
    // Higher bits are dropped.
    const uint16_t list[] = {
        0x301E, static_cast<uint16_t>(e.shutter & 0xFF),
        0x301F, static_cast<uint16_t>((e.shutter >> 8) & 0xFF),
        0x3020, static_cast<uint16_t>((e.shutter >> 16) & 1),
        kHold,  0,
    };
    return usb.CmosPairs(list);
}

HRESULT CRVB01::bSetExpoTime(uint32_t us) {
    return WriteExposure(*this, ExposureFor(us));
}

// Zero is caught before the logarithm, which would give minus infinity. Gains below 100 come out
// negative and are cut to 0, because converting a negative double to unsigned is undefined. Gain
// 200 gives 200 x 0.301 = 60.2, so code 60; the largest gain, 65535, gives 563.
uint32_t CRVB01::GainCode(uint16_t gain) {
    const double v = gain ? 200.0 * std::log10(gain * 0.01) : 0.0;
    return v > 0 ? static_cast<uint32_t>(v) : 0;
}

HRESULT CRVB01::WriteGain(CCmos& usb, uint16_t gain) {
    const uint32_t c = GainCode(gain);
    ZLOG_D("%s: %hu, code = %u", "bSetExpoGain", gain, c);
    const uint16_t list[] = {
        kHold, 1, 0x3014, static_cast<uint16_t>(c & 0xFF), 0x3015, static_cast<uint16_t>((c >> 8) & 0xFF),
        kHold, 0};
    return usb.CmosPairs(list);
}

HRESULT CRVB01::bSetExpoGain(uint16_t gain) {
    return WriteGain(*this, gain);
}

// The shutter registers are left alone here: rows already in the sensor last longer or shorter
// with the new line until bSetExpoTime runs again.
HRESULT CRVB01::bSetSpeed(uint16_t level) {
    m_lineLength = LineLengthFor(static_cast<int16_t>(level), resolutionIndex);
    ZLOG_D("%s: %hu, linelength = %u", "bSetSpeed", level, m_lineLength);
    return bWriteFPGA(kCmosFpgaLineLength, static_cast<uint16_t>(m_lineLength));
}

HRESULT CRVB01::bAdjustRoi(CamRect& roi) {
    uint16_t w = 0, h = 0;
    FullSize(resolutionIndex, w, h);
    roi = resolutionIndex == 1 ? AlignRoiRect(roi, w, h, 8, 2) : AdjustRoiRect(roi, w, h, 368, 304, 8, 2);
    return ZECAM_S_OK;
}

// The list sets the hold without releasing it, so the caller must write 0 to kHold afterwards.
// Vertical values keep 11 bits and horizontal ones 12, so rows above 2047 or columns above 4095
// would wrap; 1536 rows go out as 0x00 and 6.
std::array<uint16_t, 20> CRVB01::CropList(uint16_t mode, uint16_t x, uint16_t y, uint16_t rows,
                                          uint16_t columns) {
    return {kHold,  1,
            0x3036, mode,
            0x3038, static_cast<uint16_t>(y & 0xFF),
            0x3039, static_cast<uint16_t>((y >> 8) & 7),
            0x303A, static_cast<uint16_t>(rows & 0xFF),
            0x303B, static_cast<uint16_t>((rows >> 8) & 7),
            0x303C, static_cast<uint16_t>(x & 0xFF),
            0x303D, static_cast<uint16_t>((x >> 8) & 0xF),
            0x303E, static_cast<uint16_t>(columns & 0xFF),
            0x303F, static_cast<uint16_t>((columns >> 8) & 0xF)};
}

HRESULT CRVB01::WriteWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y) {
    ZLOG_D("%s: %hu, %hu, %hu, %hu", "WriteWindow", w, h, x, y);
    m_height = h;
    if (resolutionIndex != 1) {
        const bool r2 = resolutionIndex == 2;
        // Resolution 2 is centred in the full picture: (2048 - 1600) / 2 + 8 = 232 columns and
        // (1536 - 1200) / 2 + 8 = 176 rows.
        const auto list = CropList(0x0C, static_cast<uint16_t>(x + (r2 ? 232 : 8)),
                                   static_cast<uint16_t>(y + (r2 ? 176 : 8)), h, w);
        if (CmosWritePairs(list.data(), list.size()) >= 0) {
            // The FPGA window changes while the sensor still holds its new crop back; the release
            // follows as the last step. Widths count in units of four pixels, so 2048 is written
            // as 512.
            bWriteFPGA(kCmosFpgaWinWidth, static_cast<uint16_t>(w >> 2));
            bWriteFPGA(kCmosFpgaWinHeight, h);
            bWriteFPGA(kCmosFpgaWinX, 0);
            bWriteFPGA(kCmosFpgaWinY, 0x0D);
            CmosWriteReg(kHold, 0);
        }
    } else {
        bWriteFPGA(kCmosFpgaWinWidth, static_cast<uint16_t>(w >> 2));
        bWriteFPGA(kCmosFpgaWinHeight, h);
        // The FPGA does the cutting here, so the window start goes to it: x = 16, y = 10 become 6
        // and 31.
        bWriteFPGA(kCmosFpgaWinX, static_cast<uint16_t>((x + 8) >> 2));
        bWriteFPGA(kCmosFpgaWinY, static_cast<uint16_t>(y + 21));
    }
    return tSetSpeed(speed, true);
}

HRESULT CRVB01::WritePllRegs() {
    const bool crop = resolutionIndex != 1;
    const uint16_t list[] = {0x3061, static_cast<uint16_t>(crop ? 0xA1 : 0x81),
                             0x3062, 0,
                             0x306C, 0x20,
                             0x306D, 0x0A,
                             0x3170, 0x62,
                             0x3171, static_cast<uint16_t>(crop ? 0x20 : 0x18)};
    const HRESULT hr = CmosPairs(list);
    if (hr < 0) return hr;
    SleepMs(10);
    return ZECAM_S_OK;
}

HRESULT CRVB01::ProgramMode() {
    HRESULT hr = WritePllRegs();
    if (hr < 0) return hr;
    if ((hr = CmosWritePairs(kInitList, kInitListWords)) < 0) return hr;
    SendModeRequest();
    if ((hr = CmosPairs(kFixedMode)) < 0) return hr;
    const bool r1 = resolutionIndex == 1;
    // kFixedMode has just written 0 to the readout register, so the resolution's value must follow
    // it. The same list set standby, which lasts until LeaveStandby.
    CmosWriteReg(kReadout, r1 ? 0x10 : 0x40);
    CmosWriteReg(0x3130, r1 ? 0x4D : 0x89);
    CmosWriteReg(0x31EB, r1 ? 0x44 : 0x80);
    return ZECAM_S_OK;
}

HRESULT CRVB01::LeaveStandby() {
    static const uint16_t kLeave[] = {kRvb01Standby, 0,  kCmosWait,     25,   kRvb01Release, 0xE5,
                                      kCmosWait,     20, kRvb01Release, 0xA5, kCmosWait,     30};
    return CmosPairs(kLeave);
}

HRESULT CRVB01::SensorStart() {
    WaitSensorReady(kReadyRegister, kReadyValue);
    CmosWriteReg(kReset, 1);
    SleepMs(10);
    HRESULT hr = ProgramMode();
    if (hr < 0) return hr;
    WriteFullWindow(resolutionIndex);
    if ((hr = LeaveStandby()) < 0) return hr;
    return CmosStreamOn();
}

void CRVB01::SensorStop() {
    CmosStreamOff();
    CmosWriteReg(kReset, 1);
    SleepMs(10);
}

HRESULT CRVB01::SensorStillMode(uint32_t resolution, bool enter) {
    resolutionIndex = static_cast<uint8_t>(resolution);
    CmosWriteReg(kReset, 1);
    SleepMs(10);
    ProgramMode();
    WriteFullWindow(resolution);
    if (enter) {
        // A still uses the longest line of its resolution, 9720 at resolution 0, whatever level is
        // set. The member speed stays unchanged, so the other branch can return to it. The
        // exposure comes after the line length because its row count depends on it.
        m_lineLength = LineLengthFor(0, resolution);
        bWriteFPGA(kCmosFpgaLineLength, static_cast<uint16_t>(m_lineLength));
        SleepMs(5);
        bSetExpoTime(CurrentExposure());
    } else {
        tSetSpeed(speed, true);
    }
    LeaveStandby();
    CmosStreamOn();
    SleepMs(200);
    return ZECAM_S_OK;
}

BaseImpl* NewUsbRVB01(const char* id, Implcfg* configuration, const Model* model) {
    return NewUsb<ImplRVB01>(id, configuration, model);
}

} // namespace zecam
