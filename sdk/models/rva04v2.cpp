/*
 * Derives frame timing from a bandwidth percentage and a precise frame rate, and loads sharpening
 * and denoise settings into the FPGA. bSetBandwidth is the centre: from window size, resolution,
 * depth and pixel format it works out the frame base and the line length, which the exposure and
 * the frame-rate limits then read from members. Whatever changes one of those inputs has to run it
 * again, as bWriteRoiHw and DepthTail do. The sensor lists, window writes and ROI rule are
 * borrowed from CRVA03 and CRVA04.
 */
#include "models/rva04v2.h"

#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "models/newusb.h"
#include "models/rva03.h"
#include "models/rva04.h"
#include "models/table/featureflags.h"

#include <algorithm>
#include <cmath>

namespace zecam {

namespace {

constexpr uint16_t kRva04v2Hold = 0x3007;
constexpr uint16_t kRva04v2Standby = 0x3009;
constexpr uint16_t kRegRgb888 = 0x1F01;
constexpr uint16_t kRva04v2RegUsmA = 0xBC00;
constexpr uint16_t kRva04v2RegUsmB = 0xBD00;

// Frame memory timing and transfer size (FPGA version 1544 on).
constexpr uint16_t kRegMemPeriod = 0x1FB6;
constexpr uint16_t kRegMemFrameLow = 0x1FB8;
constexpr uint16_t kRegMemFrameHigh = 0x1FBA;
constexpr uint16_t kRegMemTotalLow = 0x1FBC;
constexpr uint16_t kRegMemTotalHigh = 0x1FBE;
constexpr uint16_t kRegTransferA = 0x1F5A;
constexpr uint16_t kRegTransferB = 0x1F5C;
constexpr uint16_t kRegTransferC = 0x1F5E;

// Denoise: spatial and range sigma by level band (1-10, 11-20, ... 91 and above).
constexpr uint8_t kSigmas[][2] = {{1, 1}, {1, 2},  {1, 4},  {2, 4},  {2, 6},
                                  {2, 8}, {3, 10}, {4, 20}, {8, 35}, {14, 40}};
// Range weight registers and their differences, then spatial weight registers and their offsets.
constexpr uint16_t kRangeRegs[][2] = {
    {0x3000, 0},  {0x9100, 1},  {0x9200, 2},  {0x9300, 3},  {0x9400, 4},  {0x9500, 5},
    {0x9600, 6},  {0x9700, 7},  {0x9800, 8},  {0x9900, 9},  {0x9A00, 10}, {0x9B00, 13},
    {0x9C00, 16}, {0x9D00, 19}, {0x9E00, 22}, {0x9F00, 25}, {0xC300, 28}, {0xC100, 31},
    {0xC200, 36}, {0xB300, 41}, {0xC400, 46}, {0xB500, 51},
};
// With mirrored and swapped offsets counted as one, these six cover a 5 x 5 neighbourhood.
constexpr uint16_t kSpatialRegs[][3] = {{0xC600, 0, 0}, {0xB700, 0, 1}, {0xB800, 1, 1},
                                        {0xB900, 2, 0}, {0xBA00, 2, 1}, {0xBB00, 2, 2}};
constexpr uint16_t kRegDenoiseLevel = 0xC500;
// The 22 range, 6 spatial and 1 level entries must fill the buffer exactly, since bSetDenoise
// sends all of it.
static_assert(sizeof kRangeRegs / sizeof kRangeRegs[0] + sizeof kSpatialRegs / sizeof kSpatialRegs[0] + 1 ==
                  CRVA04V2::kDenoisePairs,
              "29 pairs");

// A Gaussian scaled so that distance 0 gives 15, with the fraction cut off: at sigma 1, distances
// 1, 2 and 3 give 9, 2 and 0. Sigma must not be 0.
uint16_t Weight(double distanceSquared, double sigma) {
    return static_cast<uint16_t>(15.0 * std::exp(-distanceSquared / (2.0 * sigma * sigma)));
}

} // namespace

CRVA04V2::CRVA04V2(const Model* model_, Implcfg* configuration, const char* id)
    : CSonyCmos(ResolutionByte(this), kUnitTransportDefault.endpoint, model_, configuration, id,
                kUnitTransportDefault.transferCount, kUnitTransportDefault.family),
      PlSony<CRVA04V2>(model_, configuration) {}

uint64_t CRVA04V2::GetFeatureFlags() {
    return CSonyCmos::GetFeatureFlags() | (kFeatUsmInCamera | kFeatDenoise);
}

uint32_t CRVA04V2::GetMaxPreciseFrameRate() {
    // The initial members, 2108 rows of 1020 clocks, give 200, that is 20.0 frames per second.
    const uint64_t clocks = uint64_t(m_frameBase) * m_lineLength;
    return clocks ? static_cast<uint32_t>(kClockTenthsHz / clocks) : 0;
}

uint32_t CRVA04V2::GetMinPreciseFrameRate() {
    // The product fits 32 bits, as bSetBandwidth stores a base of at most 3000 x 2 x 3 = 18000.
    // Adding 1 after the truncating division keeps the frame within the longest one: a base of 340
    // gives 9 + 1 = 10, or 1.0 frame per second.
    const uint32_t clocks = m_baseLineLength * 131070u; // the longest frame: 131070 base lines
    return (clocks ? kClockTenthsHz / clocks : 0) + 1;
}

uint32_t CRVA04V2::LineLengthFor(uint32_t baseLineLength, uint8_t percent) {
    // A percentage of 0 takes the slowest line (as 1 %) rather than dividing by it.
    const uint32_t p = percent ? percent : 1;
    const uint32_t scaled = baseLineLength * 100;
    uint32_t length = scaled < p ? 1 : scaled / p;
    // The limit is even, so rounding an odd length up cannot pass 16 bits: 3000 at 1 % is cut from
    // 300000 to 65534, and 340 at 30 % goes from 1133 to 1134.
    if (length > 0xFFFE) length = 0xFFFE;
    if (length & 1) ++length;
    return length;
}

HRESULT CRVA04V2::bSetBandwidth(uint8_t percent, bool apply) {
    // Counted in sensor rows: a 2048-row window at index 0 and a 1024-row one at index 1 both give
    // 2108.
    m_frameBase = resolutionIndex == 1 ? 2u * m_windowHeight + 60 : m_windowHeight + 60u;
    TransferSetup(m_windowWidth, m_windowHeight);
    uint32_t base = Usb2Row() ? (resolutionIndex == 1 ? 748 : 3000) : 340;
    if (HighBitDepth()) base *= 2;
    if (Rgb888()) base *= 3;
    m_baseLineLength = base;
    m_lineLength = LineLengthFor(base, percent);
    ZLOG_D("%s: %u, base = %u, linelength = %u", "bSetBandwidth", percent, base, m_lineLength);
    const HRESULT hr = bWriteReg(kSonyRegLineLength, static_cast<uint16_t>(m_lineLength));
    // The row count for the precise rate depends on the line length just changed, so the stored
    // rate is applied again.
    if (apply) SetPrecise(precise);
    return hr;
}

uint32_t CRVA04V2::FrameBase() const {
    // The precise frame rate is 0 until the controller sets one: the stored base stands alone then.
    const uint64_t clocks = uint64_t(m_lineLength) * precise;
    // A line length of 340 and a rate of 300 (30.0 frames per second) give 4235 rows, which
    // replace a stored base of 2108. A rate too fast for the window gives fewer rows, and the
    // stored base stays.
    const uint64_t stretched = clocks ? kClockTenthsHz / clocks : 0;
    return stretched > m_frameBase ? static_cast<uint32_t>(stretched) : m_frameBase;
}

HRESULT CRVA04V2::bSetExpoTime(uint32_t us) {
    return SonyWriteHeldExposure(kRva04v2Hold, 0x3034,
                                 SonyExposureLines(us, 43.2, m_lineLength, FrameBase(), 7, 8));
}

HRESULT CRVA04V2::bSetExpoGain(uint16_t gain) {
    return SonyWriteHeldGain(kRva04v2Hold, 0x301F, 0x3020, SonyGainCodeDb(gain, 0.0142), 1);
}

void CRVA04V2::DepthTail() {
    bSetBandwidth(bandwidth, true);
    bFlush2A();
    SleepMs(30);
    bFlush();
    SleepMs(5);
}

void CRVA04V2::bSetBitDepth(int) {
    bWriteReg(kSonyRegBitDepth, HighBitDepth() ? 1 : 0);
    DepthTail();
}

void CRVA04V2::bSetPixelFormat(uint8_t) {
    // pixelFormat must already hold the new format, since the argument is ignored and Raw10 and
    // Rgb888 read the member.
    bWriteReg(kSonyRegBitDepth, Raw10() ? 1 : 0);
    bWriteReg(kRegRgb888, Rgb888() ? 1 : 0);
    DepthTail();
}

HRESULT CRVA04V2::bSetBlackLevel(uint16_t level) {
    return SonyWriteBlackLevel(0x3015, 0x3016, level, HighBitDepth());
}

HRESULT CRVA04V2::bSetUsm(uint16_t strength, uint8_t, uint8_t) {
    // FPGA versions below 1543 take the strength in steps of 15.
    const uint16_t d = m_fpgaVersion < 1543 ? strength / 15 : strength;
    ZLOG_D("%s: %hu, %hu", "bSetUsm", strength, d);
    bWriteReg(kRva04v2RegUsmA, d);
    return bWriteReg(kRva04v2RegUsmB, d);
}

void CRVA04V2::DenoiseTable(uint8_t level, uint16_t pairs[2 * kDenoisePairs]) {
    unsigned i = 0;
    // Levels 1 to 10 use row 0, 11 to 20 row 1, and the cap keeps levels above 100 on row 9. Level
    // 0 takes row 0 only to keep the index valid, as its weights do not use the sigmas.
    const unsigned band = level ? std::min((level - 1) / 10, 9) : 0;
    const double ss = kSigmas[band][0], sr = kSigmas[band][1];
    for (const auto& r : kRangeRegs) {
        pairs[i++] = r[0];
        if (level)
            pairs[i++] = Weight(double(r[1]) * r[1], sr);
        else
            pairs[i++] = r[0] == 0x3000 ? 15 : 0;
    }
    // At level 45 the offset (2, 1) has squared distance 5 and sigma 2, which gives 8. At level 0
    // only the zero offset keeps a weight.
    for (const auto& s : kSpatialRegs) {
        pairs[i++] = s[0];
        if (level)
            pairs[i++] = Weight(double(s[1]) * s[1] + double(s[2]) * s[2], ss);
        else
            pairs[i++] = s[0] == 0xC600 ? 15 : 0;
    }
    pairs[i++] = kRegDenoiseLevel;
    pairs[i++] = level;
}

HRESULT CRVA04V2::bSetDenoise(uint8_t level) {
    uint16_t pairs[2 * kDenoisePairs];
    DenoiseTable(level, pairs);
    ZLOG_D("%s: %u", "bSetDenoise", level);
    return bWriteRegBulk(pairs, sizeof pairs);
}

HRESULT CRVA04V2::bAdjustRoi(CamRect& roi) {
    int32_t w = 0, h = 0;
    FullSize(resolutionIndex, w, h);
    roi = CRVA04::AdjustRoiFor(roi, resolutionIndex, w, h);
    return ZECAM_S_OK;
}

void CRVA04V2::bWriteRoiHw(const CamRect& roi) {
    const SonyWindow win = WindowOf(roi);
    WriteWindow(win.width, win.height, static_cast<uint16_t>(win.left), static_cast<uint16_t>(win.top));
    // WriteWindow stores the new height but leaves the frame base alone, so the timing is brought
    // up to date here.
    bSetBandwidth(bandwidth, true);
}

void CRVA04V2::TransferSetup(uint16_t width, uint16_t height) {
    const bool wide = Raw10() || HighBitDepth();
    if (m_fpgaVersion < 1544) {
        const CRVA04::TransferBlocks b =
            CRVA04::TransferBlocksFor(width, height, HighBitDepth(), m_fpgaVersion);
        bWriteReg(CRVA04::kRegLineBlocks, b.line);
        bWriteReg(CRVA04::kRegFrameBlocks, b.frame);
        return;
    }
    const uint32_t rowBytes = Rgb888() ? 3u * width : width;
    const uint32_t frameBytes = rowBytes * height * (wide ? 2 : 1);
    const uint32_t o = frameBytes + 4096;
    // For 3072 x 2048 in 8 bits, o is 6295552 and t is 81 - 1 = 80. A 176 x 160 window gives
    // 15872, which still fits 16 bits, and t x o stays below 512000000, so total fits 32.
    const uint16_t t = static_cast<uint16_t>(512000000u / o - 1);
    const uint32_t total = uint32_t(t) * o;
    const uint16_t memory[] = {
        kRegMemPeriod,    static_cast<uint16_t>(m_realtime ? 0 : t),
        kRegMemFrameLow,  static_cast<uint16_t>(o & 0xFFF8),
        kRegMemFrameHigh, static_cast<uint16_t>(o >> 16),
        kRegMemTotalLow,  static_cast<uint16_t>(total & 0xFFFF),
        kRegMemTotalHigh, static_cast<uint16_t>(total >> 16),
    };
    bWriteRegBulk(memory, sizeof memory);
    // Frame size in 16-byte units, plus 4; a wide format has twice the bytes, hence the shift by
    // 3. The low 6 bits, the next 16 and the rest go to separate registers: 393220 gives 0x0400,
    // 6144 and 0.
    const uint32_t m = ((rowBytes * height) >> (wide ? 3 : 4)) + 4;
    bWriteReg(kRegTransferA, static_cast<uint16_t>((m & 0x3F) << 8));
    bWriteReg(kRegTransferB, static_cast<uint16_t>(m >> 6));
    bWriteReg(kRegTransferC, static_cast<uint16_t>(m >> 22));
}

HRESULT CRVA04V2::WriteWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y) {
    ZLOG_D("%s: %hu, %hu, %hu, %hu", "bWriteRoiHw", w, h, x, y);
    m_windowWidth = w;
    m_windowHeight = h;
    CRVA04::WriteSensorWindow(*this, resolutionIndex, w, h, x, y, 0, 0);
    TransferSetup(m_windowWidth, m_windowHeight);
    return bFlush();
}

HRESULT CRVA04V2::SensorStart() {
    SleepMs(50);
    WriteSensorReg(kRva04v2Standby, 1);
    SleepMs(20);
    // The readout register stays at 2 while the lists and the window load; the real index is
    // written just before the stream goes on.
    bWriteReg(kSonyRegReadout, 2);
    SleepMs(10);
    HRESULT hr = WriteSensorPairs(CRVA03::kInitList, CRVA03::kInitListWords);
    if (hr < 0) return hr;
    bWriteReg(kSonyRegBitDepth, HighBitDepth() ? 1 : 0);
    if ((hr = SensorPairs(CRVA04::kAfterDepth)) < 0) return hr;
    CRVA04::WriteBinningPath(*this, resolutionIndex);
    WriteFullWindow(resolutionIndex);
    if ((hr = SensorPairs(CRVA04::kRelease)) < 0) return hr;
    bWriteReg(kRegRgb888, Rgb888() ? 1 : 0);
    bWriteReg(kSonyRegReadout, resolutionIndex);
    if ((hr = SonyStreamOn(0)) < 0) return hr;
    if ((hr = SonyIspSetup(PlBase::cfg, 4, 4, true)) < 0) return hr;
    return bWriteReg(kSonyRegLongTrailer, 1);
}

void CRVA04V2::SensorStop() {
    SonyStreamOffSensor(0, kRva04v2Standby, 20);
}

HRESULT CRVA04V2::SensorStillMode(uint32_t resolution, bool) {
    // WriteWindow and bSetBandwidth choose their geometry by this member, so it is set before the
    // window is written.
    resolutionIndex = static_cast<uint8_t>(resolution);
    bWriteReg(kSonyRegStream, 0);
    bWriteReg(kSonyRegStream, 0);
    SleepMs(10);
    CRVA04::WriteBinningPath(*this, resolution);
    WriteFullWindow(resolution);
    bWriteReg(kSonyRegReadout, static_cast<uint16_t>(resolution));
    return SonyStreamOn(0);
}

BaseImpl* NewUsbRVA04V2(const char* id, Implcfg* configuration, const Model* model) {
    return NewUsb<ImplRVA04V2>(id, configuration, model);
}

} // namespace zecam
