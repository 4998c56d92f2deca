/*
 * Runs a sensor that is timed by its own row period, made up of blanking, window width and a
 * constant per mode. A speed change is only recorded; bWriteRoiHw later programs window, clock and
 * blanking together, stores the blanking and width in m_hb and m_width, and then has the exposure
 * rewritten. The shutter calculation reads these two fields, so they must describe what the sensor
 * was last given. SensorStillMode goes round the speed level with its own full-frame settings and,
 * on leaving, marks the window pending so that the next window write brings the level back.
 */
#include "models/rvc01.h"

#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "models/newusb.h"
#include "pixel/pipeline.h"

#include <algorithm>

namespace zecam {

namespace {

constexpr uint16_t kShutter = 0x09;
constexpr uint16_t kRvc01Clock = 0x0A;
constexpr uint16_t kRvc01Restart = 0x0B;
constexpr uint16_t kRvc01Reset = 0x0D;
constexpr uint16_t kGainRegs[] = {0x2B, 0x2C, 0x2D, 0x2E};

// Row-period constant K and minimum period by resolution index (2 and above share the last).
constexpr uint16_t kRowConstant[3] = {369, 695, 1013};
constexpr uint16_t kRowMinimum[3] = {647, 1305, 1947};

// Window of a resolution: address-mode factor, row and column start offsets, mode word.
struct Mode {
    uint16_t factor, rowStart, colStart, mode;
};
// The factor converts image coordinates to sensor coordinates. In the 2x mode, a window at left
// 100 and 640 wide starts at column 2 x 100 + 32 = 232 and its size register gets 2 x 640 - 1 =
// 1279.
constexpr Mode kModes[3] = {{1, 20, 32, 0}, {2, 20, 32, 0x11}, {3, 22, 36, 0x22}};

// Clock word and (HB, VB) per resolution by speed level.
struct Speed {
    uint16_t clock;
    uint16_t blank[3][2];
};
// The blanking pairs follow the order of kModes. The clock words must stay in step with the
// divider in CalcShutterLines: 0x8002 at level 0 goes with 4, 0x8001 at levels 1 and 2 with 2, and
// 0x8000 from level 3 with 1. Changing one side alone would scale the exposure.
constexpr Speed kRvc01Speeds[6] = {
    {0x8002, {{153, 100}, {281, 100}, {257, 60}}}, {0x8001, {{353, 150}, {181, 100}, {357, 50}}},
    {0x8001, {{153, 100}, {81, 50}, {257, 40}}},   {0x8000, {{553, 200}, {281, 150}, {457, 60}}},
    {0x8000, {{353, 150}, {181, 100}, {357, 50}}}, {0x8000, {{153, 100}, {81, 50}, {257, 40}}},
};

// The still-mode full frames with the level-0 clock: sensor rows - 1, columns - 1, HB, VB, W. W is the
// width the row period counts, the columns read out, as the window writer counts them for the same
// window: 1024 in the 2x mode (a row period counted with 1536 there programs 4 / 5 of the exposure).
struct StillWindow {
    uint16_t rows, columns, hb, vb, width;
};
// Rows and columns are sensor counts less one: in the 3x mode (1529 + 1) / 3 = 510 and (2039 + 1)
// / 3 = 680 give the image size.
constexpr StillWindow kStill[3] = {
    {1535, 2047, 899, 100, 2048}, {1535, 2047, 349, 150, 1024}, {1529, 2039, 349, 150, 680}};

constexpr uint16_t kStartList[] = {kRvc01Clock, 0x8000, kRvc01Reset, 1,    kCmosWait, 10,   kRvc01Reset, 0,
                                   kCmosWait,   10,     0x01,        0x15, 0x02,      0x21, 0x20,        0,
                                   0x1E,        0x8040, 0x4E,        0x30, 0x49,      0};

constexpr uint8_t kLinearHead[] = {0, 0, 1, 1, 2, 2, 4, 5, 6, 8, 9, 10, 11};

unsigned ModeIndex(unsigned index) {
    return index > 2 ? 2 : index;
}

// Counts 48 clocks per microsecond and rounds to the nearest row by adding half a period. The zero
// check guards the division.
uint16_t Lines(uint32_t us, uint64_t period) {
    if (period == 0) return 0;
    const uint64_t n = (static_cast<uint64_t>(us) * 48 + period / 2) / period;
    return n > 0xFFFFFFFFu ? 0 : static_cast<uint16_t>(n);
}

} // namespace

const std::array<uint8_t, 256> CRVC01::kLinear = CmosLinearTable(kLinearHead);

CRVC01::CRVC01(const Model* model_, Implcfg* configuration, const char* id)
    : CCmos(ResolutionByte(this), kCmosBulkEndpoint, model_, configuration, id,
            kUnitTransportDefault.transferCount, kUnitTransportDefault.family),
      PlCmos<CRVC01>(model_, configuration) {
    // The table is static and shared by the instances, so the pointer is not owned.
    linear8 = kLinear.data();
    linear16 = nullptr;
}

// At level 2 in the full mode, HB 153 and width 2048 give P = 153 + 2048 + 369 = 2570, doubled to
// 5140; 10000 us is then (480000 + 2570) / 5140 = 93 rows. A width of 64 would sum to 586, so the
// minimum of 647 applies.
uint16_t CRVC01::CalcShutterLines(uint32_t us, unsigned level, unsigned index, uint32_t hb, uint32_t width) {
    const unsigned m = ModeIndex(index);
    const uint64_t p = std::max<uint64_t>(uint64_t(hb) + width + kRowConstant[m], kRowMinimum[m]);
    const uint64_t divided = level == 0 ? 4 * p : level <= 2 ? 2 * p : p;
    return Lines(us, divided);
}

// Up to 6399 the code is v / 100; above that the step doubles and 64 is added as a marker. Gain
// 100 gives 15, so 0x10F; gain 500 gives 7500 / 200 + 64 = 101, so 0x165. Gains below 7 or above
// 853 fall back to 15, the code of gain 100.
uint16_t CRVC01::GainValue(uint16_t gain) {
    const uint32_t v = 15u * gain;
    uint32_t code = 15;
    if (v >= 100 && v <= 6399)
        code = v / 100;
    else if (v >= 6400 && v <= 12799)
        code = (v & 0xFFFF) / 200 + 64;
    return static_cast<uint16_t>(0x100 + code);
}

// Edges move outwards, so the requested area stays covered: with a step of 6, left 100 becomes 96
// and right 500 becomes 504. An all-zero ROI stays all zero, which bWriteRoiHw takes as the full
// frame.
CamRect CRVC01::AdjustRoiFor(const CamRect& roi, unsigned index) {
    const int32_t a = index == 1 ? 2 : index == 2 ? 6 : 1;
    CamRect r = roi;
    r.left -= r.left % a;
    if (r.right % a) r.right += a - r.right % a;
    r.top -= r.top % 2;
    if (r.bottom % 2) r.bottom += 1;
    return r;
}

// The same period as in CalcShutterLines, taken from the stored blanking and width and without the
// clock divider, which the caller has to apply.
uint16_t CRVC01::RowPeriod(unsigned index) const {
    const unsigned m = ModeIndex(index);
    return static_cast<uint16_t>(
        std::max<uint32_t>(uint32_t(m_hb) + m_width + kRowConstant[m], kRowMinimum[m]));
}

// No register is touched here; clock and blanking wait for bWriteRoiHw, which reads speed.
HRESULT CRVC01::SetSpeedDeferred(unsigned short level, bool force) {
    if (!force && level == speed) return ZECAM_S_FALSE;
    speed = level;
    m_roiPending = 1;
    return ZECAM_S_OK;
}

HRESULT CRVC01::bSetExpoTime(uint32_t us) {
    const uint16_t rows = CalcShutterLines(us, speed, resolutionIndex, m_hb, m_width);
    ZLOG_D("%s: %u, rows = %hu", "bSetExpoTime", us, rows);
    return CmosWriteReg(kShutter, rows);
}

HRESULT CRVC01::bSetExpoGain(uint16_t gain) {
    const uint16_t v = GainValue(gain);
    ZLOG_D("%s: %hu, value = 0x%04hx", "bSetExpoGain", gain, v);
    const uint16_t list[] = {kGainRegs[0], v, kGainRegs[1], v, kGainRegs[2], v, kGainRegs[3], v};
    return CmosPairs(list);
}

HRESULT CRVC01::bAdjustRoi(CamRect& roi) {
    roi = AdjustRoiFor(roi, resolutionIndex);
    return ZECAM_S_OK;
}

void CRVC01::bWriteRoiHw(const CamRect& roi) {
    CamRect r = roi;
    if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0) {
        uint16_t w = 0, h = 0;
        FullSize(resolutionIndex, w, h);
        r.right = w;
        r.bottom = h;
    }
    const unsigned m = ModeIndex(resolutionIndex);
    const Mode& mode = kModes[m];
    const uint16_t w = static_cast<uint16_t>(r.right - r.left);
    const uint16_t h = static_cast<uint16_t>(r.bottom - r.top);
    ZLOG_D("%s: %d, %d, %hu, %hu", "bWriteRoiHw", r.left, r.top, w, h);
    const uint16_t window[] = {0x01, static_cast<uint16_t>(mode.factor * r.top + mode.rowStart),
                               0x02, static_cast<uint16_t>(mode.factor * r.left + mode.colStart),
                               0x03, static_cast<uint16_t>(mode.factor * h - 1),
                               0x04, static_cast<uint16_t>(mode.factor * w - 1),
                               0x22, mode.mode,
                               0x23, mode.mode};
    // Returning here keeps m_hb and m_width at their earlier values when the new window was not
    // accepted.
    if (CmosPairs(window) < 0) return;
    const Speed& s = kRvc01Speeds[speed > 5 ? 5 : speed];
    CmosWriteReg(kRvc01Clock, s.clock);
    const uint16_t blank[] = {0x05, s.blank[m][0], 0x06, s.blank[m][1]};
    CmosPairs(blank);
    // Both fields must be set before ExpoTime, because the row count is derived from them. The
    // call is forced: the time in microseconds is unchanged, but its number of rows is not.
    m_hb = s.blank[m][0];
    m_width = w;
    ZLOG_D("%s", "CallExpoTime");
    ExpoTime(true);
}

HRESULT CRVC01::SensorStart() {
    const HRESULT hr = CmosPairs(kStartList);
    if (hr < 0) return hr;
    bWriteRoi(m_roi);
    // The window has just been written with the current level, so nothing is left pending.
    m_roiPending = 0;
    return ZECAM_S_OK;
}

// Leaves the sensor in reset; kStartList releases it at the next start.
HRESULT CRVC01::SensorStop() {
    return CmosWriteReg(kRvc01Reset, 1);
}

HRESULT CRVC01::SensorStillMode(uint32_t resolution, bool enter) {
    resolutionIndex = static_cast<uint8_t>(resolution);
    SleepMs(10);
    // Leaving writes no registers. The pending window write restores clock, blanking and exposure
    // for the stored level.
    if (!enter) {
        m_roiPending = 1;
        SleepMs(20);
        return ZECAM_S_OK;
    }
    const unsigned m = ModeIndex(resolution);
    const StillWindow& f = kStill[m];
    const uint16_t window[] = {
        0x01, kModes[m].rowStart, 0x02, kModes[m].colStart, 0x03,        f.rows, 0x04, f.columns,
        0x22, kModes[m].mode,     0x23, kModes[m].mode,     kRvc01Clock, 0x8002};
    if (CmosPairs(window) >= 0) {
        const uint16_t blank[] = {0x05, f.hb, 0x06, f.vb};
        CmosPairs(blank);
        m_hb = f.hb;
        m_width = f.width;
        SleepMs(5);
        // The factor 4 belongs to the clock word 0x8002 written above, whatever speed says. In the
        // full mode the period is 899 + 2048 + 369 = 3316, times 4 is 13264, and 100000 us becomes
        // 362 rows.
        const uint64_t p4 = 4ull * RowPeriod(m);
        if (pl8) CmosWriteReg(kShutter, Lines(pl8->Param.expoTime, p4));
        // When both pipelines exist on a model deeper than 8 bits, this later write decides the
        // shutter.
        if (model && model->maxbitdepth > 8 && pl16) CmosWriteReg(kShutter, Lines(pl16->Param.expoTime, p4));
        CmosWriteReg(kRvc01Restart, 1);
    }
    SleepMs(20);
    return ZECAM_S_OK;
}

BaseImpl* NewUsbRVC01(const char* id, Implcfg* configuration, const Model* model) {
    return NewUsb<ImplRVC01>(id, configuration, model);
}

} // namespace zecam
