/*
 * Runs a sensor whose speed level is a PLL setting and whose exposure is a number of shutter rows.
 * WriteReadoutMode and bSetBinSkip choose the blanking kept in m_hb, WriteReadoutMode and
 * bWriteRoiHw set m_width, and ShutterRows combines both with the clock of the level. A change to
 * blanking, width or clock therefore calls for a new shutter value, even when the exposure time
 * stays the same. SensorStillMode borrows the level 0 clock without storing it in speed, which
 * lets the normal level be restored afterwards.
 */
#include "models/rvc02.h"

#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "models/newusb.h"
#include "pixel/pipeline.h"

namespace zecam {

namespace {

constexpr uint16_t kShutterHigh = 0x08;
constexpr uint16_t kRvc02Shutter = 0x09;
constexpr uint16_t kRvc02Restart = 0x0B;
constexpr uint16_t kRvc02Reset = 0x0D;
constexpr uint16_t kVerticalBlank = 0x30;

// Pixel clocks per microsecond by speed level.
constexpr uint8_t kClockFactor[7] = {24, 30, 32, 36, 40, 42, 48};
// PLL factors and divider by speed level (6 and above share the last).
constexpr uint16_t kPllFactors[7] = {0x1801, 0x1401, 0x1801, 0x1801, 0x1401, 0x1C01, 0x1001};
// The three tables belong together: 12 x the high byte of the factors / (divider + 1) equals
// kClockFactor. Level 0 gives 12 x 24 / 12 = 24 and level 5 gives 12 x 28 / 8 = 42. A PLL entry
// changed alone would make ShutterRows count with the wrong clock.
constexpr uint16_t kPllDivider[7] = {11, 7, 8, 7, 5, 7, 3};

// Ends on the PLL values of level 6; SensorStart then forces the stored level over them.
constexpr uint16_t kRvc02StartList[] = {kRvc02Reset, 1,    kCmosWait, 30,     kRvc02Reset, 0, kCmosWait, 30,
                                        0x10,        0x51, 0x11,      0x1001, 0x12,        3, kCmosWait, 30,
                                        0x10,        0x53, kCmosWait, 10,     0x49,        0};

constexpr uint8_t kRvc02LinearHead[] = {0, 0, 1, 1, 2, 2, 4, 5, 6, 7, 8, 9, 10};

// Gain 100 gives 1200 / 100 = 12. From 6400 the step doubles and 64 is added, so 600 gives 7200 /
// 200 + 64 = 100. Below 67 or above 999 the result is 12, the code of gain 100.
uint16_t GainCode(uint32_t x) {
    const uint32_t v = 12 * x;
    if (v >= 800 && v <= 6399) return static_cast<uint16_t>(v / 100);
    if (v >= 6400 && v <= 11999) return static_cast<uint16_t>((v & 0xFFFF) / 200 + 64);
    return 12;
}

} // namespace

const std::array<uint8_t, 256> CRVC02::kLinear = CmosLinearTable(kRvc02LinearHead);

CRVC02::CRVC02(const Model* model_, Implcfg* configuration, const char* id)
    : CCmos(ResolutionByte(this), kCmosBulkEndpoint, model_, configuration, id,
            kUnitTransportDefault.transferCount, kUnitTransportDefault.family),
      PlCmos<CRVC02>(model_, configuration) {
    linear8 = kLinear.data();
    linear16 = nullptr;
}

// The blanking counts twice in the row period. With HB 468 and width 1024, p = 1960, and 10000 us
// at level 0 gives (240000 + 980) / 1960 = 122 rows. Adding p / 2 rounds to the nearest row.
uint16_t CRVC02::ShutterRows(uint32_t us, unsigned level, uint32_t hb, uint32_t width) {
    const uint64_t p = 2ull * hb + width;
    if (p == 0) return 0;
    const uint64_t n = (uint64_t(us) * kClockFactor[level > 6 ? 6 : level] + p / 2) / p;
    return n > 0xFFFFFFFFu ? 0 : static_cast<uint16_t>(n);
}

// The second and third values carry a fixed balance of 1.41 and 1.42 times the first. Gain 100
// gives the codes 12, 16 and 17, so 0x10C, 0x110 and 0x111.
CRVC02::Gains CRVC02::GainValues(uint16_t gain) {
    const uint32_t gb = (gain * 141u / 100) & 0xFFFF;
    const uint32_t gr = (gain * 142u / 100) & 0xFFFF;
    return {static_cast<uint16_t>(0x100 + GainCode(gain)), static_cast<uint16_t>(0x100 + GainCode(gb)),
            static_cast<uint16_t>(0x100 + GainCode(gr))};
}

// Rounds the edges outwards: at index 1, left 101 becomes 100 and right 642 becomes 644. An
// all-zero ROI passes through unchanged and keeps its meaning of full frame.
CamRect CRVC02::AdjustRoiFor(const CamRect& roi, unsigned index) {
    const int32_t a = index == 1 ? 4 : index == 2 ? 8 : 2;
    CamRect r = roi;
    r.left -= r.left % a;
    if (r.right % a) r.right += a - r.right % a;
    r.top -= r.top % 2;
    if (r.bottom % 2) r.bottom += 1;
    return r;
}

// Binning, chosen by skip being 0, needs far longer blanking than skipping, 1860 against 640 at
// index 1, so the row period changes with it. Resolution 0 has a single setting for both.
CRVC02::Mode CRVC02::ModeOf(unsigned index) const {
    const bool bin = skip == 0;
    if (index == 1) return {bin ? 1860u : 640u, 2, 66, 32, static_cast<uint16_t>(bin ? 0x11 : 0x01)};
    if (index >= 2) return {bin ? 1680u : 500u, 4, 66, 32, static_cast<uint16_t>(bin ? 0x33 : 0x03)};
    return {468, 1, 54, 16, 0};
}

HRESULT CRVC02::bSetExpoTime(uint32_t us) {
    // The row count is 16 bits wide and fits the low register, so the high one is cleared to keep
    // an old value from adding to it.
    CmosWriteReg(kShutterHigh, 0);
    const uint16_t rows = ShutterRows(us, speed, m_hb, m_width);
    ZLOG_D("%s: %u, rows = %hu", "bSetExpoTime", us, rows);
    return CmosWriteReg(kRvc02Shutter, rows);
}

HRESULT CRVC02::bSetExpoGain(uint16_t gain) {
    const Gains g = GainValues(gain);
    ZLOG_D("%s: %hu, 0x%04hx, 0x%04hx, 0x%04hx", "bSetExpoGain", gain, g.green, g.blue, g.red);
    const uint16_t list[] = {0x2B, g.green, 0x2C, g.blue, 0x2D, g.red, 0x2E, g.green};
    return CmosPairs(list);
}

// 0x10 is set to 0x51 before the factors change and to 0x53 only after the pause, which gives the
// PLL time to settle on its new frequency.
HRESULT CRVC02::WritePll(uint16_t factors, uint16_t divider) {
    const uint16_t list[] = {0x10, 0x51, 0x11, factors, 0x12, divider, kCmosWait, 30, 0x10, 0x53};
    return CmosPairs(list);
}

// Changes the clock alone. The shutter rows already in the sensor then last a different time until
// bSetExpoTime runs again.
HRESULT CRVC02::bSetSpeed(uint16_t level) {
    const unsigned l = level > 6 ? 6 : level;
    ZLOG_D("%s: %hu", "bSetSpeed", level);
    return WritePll(kPllFactors[l], kPllDivider[l]);
}

HRESULT CRVC02::bAdjustRoi(CamRect& roi) {
    roi = AdjustRoiFor(roi, resolutionIndex);
    return ZECAM_S_OK;
}

// The argument is unused: ModeOf reads the skip member, which must hold the new choice before this
// call. Resolution 0 reads every row and column, so there is nothing to switch.
HRESULT CRVC02::bSetBinSkip(uint32_t) {
    if (resolutionIndex == 0) return ZECAM_S_OK;
    const Mode m = ModeOf(resolutionIndex);
    m_hb = m.hb;
    CmosWriteReg(0x22, m.mode);
    CmosWriteReg(0x23, m.mode);
    CmosWriteReg(0x05, static_cast<uint16_t>(m_hb));
    ZLOG_D("%s", "CallExpoTime");
    // Forced because the new blanking alters the row period while the time in microseconds stays
    // the same.
    return ExpoTime(true);
}

// Sets the full window of the resolution and refreshes m_hb and m_width, but writes no shutter;
// that is left to what the caller does next.
HRESULT CRVC02::WriteReadoutMode() {
    uint16_t w = 0, h = 0;
    FullSize(resolutionIndex, w, h);
    const Mode m = ModeOf(resolutionIndex);
    m_hb = m.hb;
    const uint16_t list[] = {0x01, m.rowStart,
                             0x02, m.colStart,
                             0x03, static_cast<uint16_t>(m.factor * h - 1),
                             0x04, static_cast<uint16_t>(m.factor * w - 1),
                             0x22, m.mode,
                             0x23, m.mode,
                             0x05, static_cast<uint16_t>(m_hb),
                             0x06, kVerticalBlank};
    const HRESULT hr = CmosPairs(list);
    m_width = w;
    return hr;
}

void CRVC02::bWriteRoiHw(const CamRect& roi) {
    uint16_t fullW = 0, fullH = 0;
    FullSize(resolutionIndex, fullW, fullH);
    CamRect r = roi;
    if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0) {
        r = {0, 0, fullW, fullH};
    } else if (m_pid == 0) {
        // Cameras that report no product id count their columns from the other side.
        r.left = fullW - roi.right;
        // Taken from roi rather than r, whose left edge has just been replaced. With a full width
        // of 1024, columns 100 to 300 become 724 to 924, still 200 wide.
        r.right = fullW - roi.left;
    }
    const Mode m = ModeOf(resolutionIndex);
    const uint16_t w = static_cast<uint16_t>(r.right - r.left);
    const uint16_t h = static_cast<uint16_t>(r.bottom - r.top);
    ZLOG_D("%s: %d, %d, %hu, %hu", "bWriteRoiHw", r.left, r.top, w, h);
    const uint16_t list[] = {0x01, static_cast<uint16_t>(m.factor * r.top + m.rowStart),
                             0x02, static_cast<uint16_t>(m.factor * r.left + m.colStart),
                             0x03, static_cast<uint16_t>(m.factor * h - 1),
                             0x04, static_cast<uint16_t>(m.factor * w - 1),
                             0x22, m.mode,
                             0x23, m.mode,
                             0x05, static_cast<uint16_t>(m_hb),
                             0x06, kVerticalBlank};
    CmosPairs(list);
    m_width = w;
    ZLOG_D("%s", "CallExpoTime");
    ExpoTime(true);
}

HRESULT CRVC02::SensorStart() {
    const HRESULT hr = CmosPairs(kRvc02StartList);
    if (hr < 0) return hr;
    WriteReadoutMode();
    // Forced, since the start list has loaded the PLL without regard to the stored level.
    tSetSpeed(speed, true);
    return ZECAM_S_OK;
}

// Pulses the reset and leaves the sensor released, with 10 ms between the two writes.
HRESULT CRVC02::SensorStop() {
    const HRESULT hr = CmosWriteReg(kRvc02Reset, 1);
    if (hr < 0) return hr;
    SleepMs(10);
    return CmosWriteReg(kRvc02Reset, 0);
}

HRESULT CRVC02::SensorStillMode(uint32_t resolution, bool enter) {
    resolutionIndex = static_cast<uint8_t>(resolution);
    SleepMs(10);
    // Has to run before the shutter is computed below, which uses the blanking and width it
    // stores.
    WriteReadoutMode();
    if (enter) {
        if (WritePll(kPllFactors[0], kPllDivider[0]) >= 0) {
            // Level 0 is passed explicitly to match the PLL values just written, because speed
            // still holds the normal level.
            const auto rows = [&](uint32_t t) { return ShutterRows(t, 0, m_hb, m_width); };
            if (pl8) {
                CmosWriteReg(kShutterHigh, 0);
                CmosWriteReg(kRvc02Shutter, rows(pl8->Param.expoTime));
            }
            // Comes after the 8-bit write, so on deeper models with both pipelines the 16-bit
            // exposure time is the one that stays.
            if (model && model->maxbitdepth > 8 && pl16) {
                CmosWriteReg(kShutterHigh, 0);
                CmosWriteReg(kRvc02Shutter, rows(pl16->Param.expoTime));
            }
        }
    } else {
        tSetSpeed(speed, true);
    }
    // Restarts the frame on entering and on leaving, so that readout does not carry on with a
    // frame begun under the old settings.
    CmosWriteReg(kRvc02Restart, 1);
    return ZECAM_S_OK;
}

BaseImpl* NewUsbRVC02(const char* id, Implcfg* configuration, const Model* model) {
    return NewUsb<ImplRVC02>(id, configuration, model);
}

} // namespace zecam
