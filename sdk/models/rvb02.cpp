/*
 * Runs the sensor in two modes: index 0 reads the full 2592 x 1944 picture and crops in the
 * sensor, index 1 bins it to half size and lets the FPGA cut. A mode's register list has to be
 * written before its window, because WriteWindow then sets what depends on position and size.
 * Window height and line length are kept in members, and bSetExpoTime computes frame and shutter
 * from them, so it must run again after either changes. Gain is independent of both.
 */
#include "models/rvb02.h"

#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "models/csonycmos.h"
#include "models/newusb.h"

#include <algorithm>

namespace zecam {

namespace {

constexpr uint16_t kRvb02Standby = 0x3000;
constexpr uint16_t kRvb02Hold = 0x3001;
constexpr uint32_t kMargin = 17;
constexpr int32_t kFullWidth = 2592;
constexpr int32_t kFullHeight = 1944;

// clang-format off
constexpr uint16_t kClockList[] = {0x300C, 0x3B, 0x300D, 0x2A, 0x314C, 0xC6, 0x314D, 0, 0x315A, 2, 0x3168, 0xA0,
                                   0x316A, 0x7E, 0x319E, 1, kCmosWait, 10};
// The first six and last five pairs are the sensor's documented start values; the tuning registers
// between them, and the resolution lists' registers without a documented value, take the values of our
// sensor set-up (the simulated camera accepts any).
constexpr uint16_t kInitList[] = {
    0x304C, 0x14, 0x3288, 0x21, 0x328A, 0x02, 0x3414, 0x05, 0x3416, 0x18, 0x3648, 0x01,
    0x3652, 0x6D, 0x3653, 0x0C, 0x365B, 0x48, 0x3661, 0xD4, 0x3662, 0x1A, 0x3665, 0x1E, 0x3666, 0x5E,
    0x3669, 0xC9, 0x366B, 0xE6, 0x3672, 0xA0, 0x3674, 0x39, 0x3675, 0x28, 0x367D, 0x54, 0x367F, 0xA8,
    0x3690, 0x61, 0x369E, 0x5E, 0x36A4, 0xEF, 0x36A8, 0x10, 0x36AB, 0x9F, 0x36B8, 0xC1, 0x36C0, 0xBF,
    0x36C1, 0xA9, 0x36C4, 0xE2, 0x36C7, 0x56, 0x36CA, 0x37, 0x36CE, 0x01, 0x36DB, 0x28, 0x36E0, 0x8F,
    0x36E5, 0x29, 0x36EB, 0xB3, 0x36EE, 0xD7, 0x36FC, 0x3F, 0x36FE, 0x6A, 0x3704, 0xC2, 0x3705, 0xB6,
    0x3706, 0x9E, 0x3709, 0xDD, 0x371A, 0x2C, 0x3728, 0x19, 0x3730, 0xF2, 0x3731, 0x64, 0x3734, 0xBE,
    0x3735, 0xE4, 0x3738, 0x62, 0x3739, 0xA5, 0x3745, 0xBA, 0x374F, 0xF2, 0x3764, 0x0F, 0x376F, 0xD2,
    0x3770, 0x7E, 0x3776, 0xCF, 0x377B, 0x14, 0x377D, 0xC0, 0x377E, 0x11, 0x3784, 0xED, 0x378B, 0x20,
    0x378F, 0x06, 0x3790, 0xF5, 0x3792, 0x43, 0x3794, 0x7A, 0x3796, 0xA1,
};
constexpr uint16_t kFixed[] = {0x37B0, 0x37, 0x3A01, 3, 0x319D, 1, 0x304E, 0, 0x304F, 0, 0x3302, 0, 0x3303, 0,
                               0x31A0, 0x20, 0x31A1, 0x0F};
constexpr uint16_t kFullList[] = {
    0x3018, 0x04, 0x3050, 0x01, 0x3199, 0x00, 0x3300, 0x00, 0x341C, 0x47, 0x341D, 0x00, 0x3A18, 0x5F,
    0x3A19, 0x30, 0x3A1A, 0xE4, 0x3A1B, 0x9B, 0x3A1C, 0x48, 0x3A1D, 0x2E, 0x3A1E, 0x15, 0x3A1F, 0xCA,
    0x3A20, 0xE7, 0x3A21, 0x50, 0x3A22, 0x07, 0x3A23, 0x20, 0x3A24, 0x1E, 0x3A25, 0x12, 0x3A26, 0x61,
    0x3A27, 0x7B, 0x3A28, 0x0F, 0x3A29, 0xED, 0x3078, 0xA7, 0x3079, 0xE1, 0x307A, 0x64, 0x307B, 0x77,
    0x307C, 0x96, 0x307D, 0xFF, 0x307E, 0x02, 0x307F, 0x2B, 0x3080, 0xEA, 0x3081, 0x8E, 0x3082, 0xD0,
    0x3083, 0x2A, 0x3084, 0x82, 0x3085, 0xA1, 0x3086, 0x75, 0x3087, 0x93, 0x30A4, 0x33, 0x30A8, 0x23,
    0x30A9, 0x37, 0x30AC, 0xCD, 0x30AD, 0x37, 0x30B0, 0x94, 0x30B1, 0xC5, 0x30B4, 0x22, 0x30B5, 0x08,
    0x30B6, 0x00, 0x30B7, 0x6D, 0x3112, 0x08, 0x3113, 0x1A, 0x3116, 0x08, 0x3117, 0xC0,
};
// Holds the registers of kFullList and eight more, 0x3056, 0x3057 and 0x3072 to 0x3077.
// WriteWindow changes six of those eight in full mode, so this list has to put them back when
// binning starts; in the other direction the full window writes them anew.
constexpr uint16_t kBinnedList[] = {
    0x3018, 0x01, 0x3050, 0x00, 0x3199, 0x10, 0x3300, 0x01, 0x341C, 0xFF, 0x341D, 0x01, 0x3A18, 0x2C,
    0x3A19, 0x9F, 0x3A1A, 0xAA, 0x3A1B, 0x07, 0x3A1C, 0xD1, 0x3A1D, 0x3C, 0x3A1E, 0x44, 0x3A1F, 0x7E,
    0x3A20, 0x33, 0x3A21, 0x05, 0x3A22, 0x1E, 0x3A23, 0xEE, 0x3A24, 0xF9, 0x3A25, 0x5A, 0x3A26, 0x60,
    0x3A27, 0xE5, 0x3A28, 0x61, 0x3A29, 0x43, 0x3078, 0xD6, 0x3079, 0xC4, 0x307A, 0x3B, 0x307B, 0xCA,
    0x307C, 0xD7, 0x307D, 0x6C, 0x307E, 0x00, 0x307F, 0x8A, 0x3080, 0x9B, 0x3081, 0x0A, 0x3082, 0x6B,
    0x3083, 0x5F, 0x3084, 0xC9, 0x3085, 0x33, 0x3086, 0x15, 0x3087, 0x4A, 0x30A4, 0x77, 0x30A8, 0xE2,
    0x30A9, 0x84, 0x30AC, 0x04, 0x30AD, 0xA8, 0x30B0, 0x97, 0x30B1, 0xC5, 0x30B4, 0x25, 0x30B5, 0x26,
    0x30B6, 0x2E, 0x30B7, 0x6A, 0x3112, 0x10, 0x3113, 0x07, 0x3116, 0x10, 0x3117, 0xBE, 0x3056, 0xD8,
    0x3057, 0x03, 0x3072, 0x30, 0x3073, 0x00, 0x3074, 0xA8, 0x3075, 0x00, 0x3076, 0x60, 0x3077, 0x0F,
};
// clang-format on
static_assert(sizeof kInitList / sizeof kInitList[0] == 134, "67 pairs");
static_assert(sizeof kFullList / sizeof kFullList[0] == 110, "55 pairs");
static_assert(sizeof kBinnedList / sizeof kBinnedList[0] == 126, "63 pairs");

// Adapter for ProbeChipId, which takes a plain function and a context. The context must be a
// CRVB02 pointer: the class has two bases, so a base pointer passed through void could point
// elsewhere.
bool ReadChipId(void* context, uint16_t* value) {
    return static_cast<CRVB02*>(context)->bReadFPGA(kCmosFpgaChipId, value) >= 0;
}

} // namespace

CRVB02::CRVB02(const Model* model_, Implcfg* configuration, const char* id)
    : CCmos(ResolutionByte(this), kCmosBulkEndpoint, model_, configuration, id,
            kUnitTransportDefault.transferCount, kUnitTransportDefault.family),
      PlCmos<CRVB02>(model_, configuration) {}

HRESULT CRVB02::OpenUSB() {
    const HRESULT hr = bOpenUSB(0);
    if (hr < 0) return hr;
    return ProbeChipId(ReadChipId, this, kChipId, "OpenUSB");
}

// Asks the device on each call and keeps no copy. A null version still performs the read, so the
// status tells whether it worked.
HRESULT CRVB02::GetFpgaVersion(uint16_t* version) {
    uint16_t v = 0;
    const HRESULT hr = bReadFPGA(kCmosFpgaVersion, &v);
    if (hr < 0) return hr;
    if (version) *version = v;
    return ZECAM_S_OK;
}

// Levels other than 1 and 2 fall back to the longest line, so level 3 is as slow as level 0: 1680
// in full mode, 400 binned.
uint32_t CRVB02::LineLengthFor(uint16_t level, unsigned index) {
    if (level == 2) return index == 1 ? 200 : 840;
    if (level == 1) return index == 1 ? 300 : 1200;
    return index == 1 ? 400 : 1680;
}

// The full mode counts two lines for each picture row: 1944 rows give 2 x 1944 + 612 = 4500, the
// same base that the binned mode uses for any height. A smaller full-mode window lowers the base,
// a smaller binned one does not.
CmosExposure CRVB02::ExposureFor(uint32_t us, uint32_t lineLength, unsigned index, uint32_t height) {
    const uint32_t base = index == 1 ? 4500 : 2 * height + 612;
    return CmosExposureOf(CmosLinesInteger(us, 24, lineLength), base, kMargin, kMargin);
}

uint32_t CRVB02::GainCode(uint16_t gain) {
    return SonyGainCode(gain, 0.01, 200.0 / 3.0);
}

CamRect CRVB02::AdjustRoiFor(const CamRect& roi, unsigned index) {
    if (index != 0) return AlignRoiRect(roi, kFullWidth / 2, kFullHeight / 2, 24, 4);
    CamRect r = AdjustRoiRect(roi, kFullWidth, kFullHeight, 312, 372, 24, 4);
    // Makes the full-mode window symmetric about the middle row by taking the smaller of the two
    // margins on both sides. It can grow but not shrink: top 100 and bottom 1000 leave margins of
    // 100 and 944, so the result runs from 100 to 1844.
    const int32_t margin = std::min(r.top, kFullHeight - r.bottom);
    r.top = margin;
    r.bottom = kFullHeight - margin;
    return r;
}

HRESULT CRVB02::bSetExpoTime(uint32_t us) {
    const CmosExposure e = ExposureFor(us, m_lineLength, resolutionIndex, m_height);
    ZLOG_D("%s: lines = %u, frame = %u, shutter = %u", "bSetExpoTime", e.lines, e.frameLength, e.shutter);
    const uint16_t list[] = {kRvb02Hold, 1,
                             0x3058,     static_cast<uint16_t>(e.shutter & 0xFF),
                             0x3059,     static_cast<uint16_t>((e.shutter >> 8) & 0xFF),
                             0x305A,     static_cast<uint16_t>((e.shutter >> 16) & 0xF),
                             kRvb02Hold, 0};
    const HRESULT hr = CmosPairs(list);
    if (hr < 0) return hr;
    // Sent after the sensor has accepted the shutter, so a failed list leaves the FPGA's frame
    // length as it was. The shutter itself is split into 8, 8 and 4 bits.
    return CmosWriteFrameLength(e.frameLength);
}

HRESULT CRVB02::bSetExpoGain(uint16_t gain) {
    const uint32_t c = GainCode(gain);
    ZLOG_D("%s: %hu, code = %u", "bSetExpoGain", gain, c);
    const uint16_t list[] = {
        kRvb02Hold, 1, 0x30E8, static_cast<uint16_t>(c & 0xFF), 0x30E9, static_cast<uint16_t>((c >> 8) & 7),
        kRvb02Hold, 0};
    return CmosPairs(list);
}

HRESULT CRVB02::bSetSpeed(uint16_t level) {
    m_lineLength = LineLengthFor(level, resolutionIndex);
    ZLOG_D("%s: %hu, linelength = %u", "bSetSpeed", level, m_lineLength);
    return bWriteFPGA(kCmosFpgaLineLength, static_cast<uint16_t>(m_lineLength));
}

HRESULT CRVB02::bAdjustRoi(CamRect& roi) {
    roi = AdjustRoiFor(roi, resolutionIndex);
    return ZECAM_S_OK;
}

HRESULT CRVB02::WriteWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y) {
    ZLOG_D("%s: %hu, %hu, %hu, %hu", "WriteWindow", w, h, x, y);
    m_height = h;
    if (resolutionIndex == 0) {
        // Vertical positions count in half rows, hence the factor 2, while the width and hs stay
        // in picture units. The full window gives ys = 176, and its end, 3888 + 424 = 4312, is
        // limited to 4172; a window at y = 100 with 1744 rows ends at 4112 and is not limited.
        const uint16_t ys = static_cast<uint16_t>(2 * y + 176);
        const uint16_t ye = std::min<uint16_t>(static_cast<uint16_t>(2 * y + 2 * h + 424), 4172);
        const uint16_t xs = static_cast<uint16_t>(x + 48), ws = static_cast<uint16_t>(w + 24);
        const uint16_t hs = static_cast<uint16_t>(h + 20), vs = static_cast<uint16_t>(2 * h + 40);
        // True from y = 50 on, where 2 x 50 + 176 = 276; it switches two further registers from 0
        // to their non-zero values.
        const bool low = ys > 275;
        const uint16_t list[] = {
            0x302C, static_cast<uint16_t>(xs & 0xFF),      0x302D, static_cast<uint16_t>(xs >> 8),
            0x302E, static_cast<uint16_t>(ws & 0xFF),      0x302F, static_cast<uint16_t>(ws >> 8),
            0x3056, static_cast<uint16_t>(hs & 0xFF),      0x3057, static_cast<uint16_t>(hs >> 8),
            0x3074, static_cast<uint16_t>(ys & 0xFF),      0x3075, static_cast<uint16_t>(ys >> 8),
            0x3076, static_cast<uint16_t>(vs & 0xFF),      0x3077, static_cast<uint16_t>(vs >> 8),
            0x30C6, static_cast<uint16_t>(low ? 0x12 : 0), 0x30C7, 0,
            0x30CE, static_cast<uint16_t>(low ? 0x64 : 0), 0x30CF, 0,
            0x30D8, static_cast<uint16_t>(ye & 0xFF),      0x30D9, static_cast<uint16_t>(ye >> 8)};
        CmosPairs(list);
        bWriteFPGA(kCmosFpgaOutWidth, static_cast<uint16_t>(w >> 3));
        bWriteFPGA(kCmosFpgaOutHeight, h);
        bWriteFPGA(kCmosFpgaOutX, 2);
        bWriteFPGA(kCmosFpgaOutY, 0x0C);
    } else if (resolutionIndex == 1) {
        // The sensor keeps sending the whole binned picture, so the start goes to the FPGA, in
        // units of eight pixels across: x = 24, y = 4 become 4 and 12.
        bWriteFPGA(kCmosFpgaOutWidth, static_cast<uint16_t>(w >> 3));
        bWriteFPGA(kCmosFpgaOutHeight, h);
        bWriteFPGA(kCmosFpgaOutX, static_cast<uint16_t>((x + 8) >> 3));
        bWriteFPGA(kCmosFpgaOutY, static_cast<uint16_t>(y + 8));
    }
    return tSetSpeed(speed, true);
}

// An index other than 1 gets the full list.
HRESULT CRVB02::WriteResolutionList(unsigned index) {
    return index == 1 ? CmosPairs(kBinnedList) : CmosPairs(kFullList);
}

// Starts with a plain pause instead of polling for readiness, and sends no reset. Standby ends
// after the lists and window are written, with 100 ms before streaming.
HRESULT CRVB02::SensorStart() {
    SleepMs(50);
    bWriteFPGA(kCmosFpgaReadout, resolutionIndex);
    SleepMs(10);
    HRESULT hr = CmosPairs(kClockList);
    if (hr < 0) return hr;
    if ((hr = CmosPairs(kInitList)) < 0) return hr;
    if ((hr = CmosPairs(kFixed)) < 0) return hr;
    WriteResolutionList(resolutionIndex);
    WriteFullWindow(resolutionIndex);
    CmosWriteReg(kRvb02Standby, 0);
    SleepMs(100);
    return CmosStreamOn();
}

// Goes to standby without a reset; SensorStart clears standby again.
void CRVB02::SensorStop() {
    CmosStreamOff();
    CmosWriteReg(kRvb02Standby, 1);
}

HRESULT CRVB02::SensorStillMode(uint32_t resolution, bool enter) {
    // The binned mode sums four sites: the same picture takes a quarter of the full mode's time.
    const uint32_t current = CurrentExposure();
    // Must be worked out before resolutionIndex changes, because the mode being left decides the
    // direction: 40000 us in full mode becomes 10000 binned, and 10000 binned becomes 40000. The
    // value is used when entering a still.
    const uint32_t t = resolutionIndex == 0 ? current >> 2 : current << 2;
    resolutionIndex = static_cast<uint8_t>(resolution);
    CmosStreamOff();
    WriteResolutionList(resolution);
    WriteFullWindow(resolution);
    if (enter) {
        // Stills run at the level 0 line length without touching speed, which the other branch
        // applies again. The scaled exposure follows, since its rows are counted with this line
        // length.
        m_lineLength = LineLengthFor(0, resolution);
        bWriteFPGA(kCmosFpgaLineLength, static_cast<uint16_t>(m_lineLength));
        SleepMs(5);
        bSetExpoTime(t);
    } else {
        tSetSpeed(speed, true);
    }
    SleepMs(25);
    return CmosStreamOn();
}

BaseImpl* NewUsbRVB02(const char* id, Implcfg* configuration, const Model* model) {
    return NewUsb<ImplRVB02>(id, configuration, model);
}

} // namespace zecam
