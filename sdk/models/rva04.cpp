/*
 * Turns window, speed, depth, exposure and gain settings into register writes for one sensor and
 * its FPGA. A new window or depth ends in tSetSpeed, because bSetSpeed derives the transfer blocks
 * and the line length, and bSetExpoTime then converts microseconds with the stored m_lineLength.
 * The window size and resolutionIndex must therefore be stored before these steps run. The static
 * helpers take plain values or a camera reference because CRVA04V2, which does not derive from
 * CRVA04, calls several of them.
 */
#include "models/rva04.h"

#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "models/newusb.h"
#include "models/rva03.h"

namespace zecam {

namespace {

constexpr uint16_t kRva04Hold = 0x3007;
constexpr uint16_t kRva04Standby = 0x3009;

// Line lengths by level: USB 3 row, USB 2 row at index 0, USB 2 row at other indexes; other levels 1020.
constexpr uint32_t kRva04LineLengths[][3] = {{1020, 10000, 2560}, {516, 5000, 1248}, {344, 3000, 748}};
constexpr uint32_t kRva04OtherLineLength = 1020;

} // namespace

// clang-format off
const uint16_t CRVA04::kAfterDepth[20] = {0x3004, 0x00, 0x3059, 0x00, 0x3066, 0x06, 0x301B, 0x1E, 0x300D, 0x00,
                                          0x3059, 0x00, 0x300E, 0x00, 0x300F, 0x01, 0x3010, 0x00, 0x3101, 0x30};
// The kSonyRegWait entries are pauses between the writes around them, so the pairs must stay in
// this order.
const uint16_t CRVA04::kRelease[8] = {0x3000, 0x06, kSonyRegWait, 5, 0x3000, 0x00, kSonyRegWait, 25};
// clang-format on

CRVA04::CRVA04(const Model* model_, Implcfg* configuration, const char* id)
    : CSonyCmos(ResolutionByte(this), kUnitTransportDefault.endpoint, model_, configuration, id,
                kUnitTransportDefault.transferCount, kUnitTransportDefault.family),
      PlSony<CRVA04>(model_, configuration) {}

// From FPGA version 1280 on, a 2000-pixel 8-bit line is 1 block of 1024 bytes plus 61 units of 16
// bytes, so line is 0x3D01 and each row counts as 2 blocks in frame. A 3072-pixel line is exactly
// 3 blocks with no units, so nothing is added.
CRVA04::TransferBlocks CRVA04::TransferBlocksFor(uint16_t width, uint16_t height, bool highBitDepth,
                                                 uint16_t fpgaVersion) {
    const uint32_t bytes = highBitDepth ? 2u * width : width;
    const bool large = fpgaVersion >= 1280;
    const uint32_t blocks = large ? bytes >> 10 : bytes >> 9;
    // Both layouts have 64 units to a block (1024 / 16 and 512 / 8), so the mask leaves just the
    // part beyond the whole blocks.
    const uint32_t units = (large ? bytes >> 4 : bytes >> 3) & 0x3F;
    return {static_cast<uint16_t>(units << 8 | blocks),
            static_cast<uint16_t>(height * (blocks + (units ? 1 : 0)))};
}

void CRVA04::WriteSensorWindow(CSonyCmos& cam, unsigned index, uint16_t w, uint16_t h, uint16_t x, uint16_t y,
                               uint16_t mode0, uint16_t mode1) {
    if (index > 1) return;
    const unsigned k = index + 1; // sensor pixels per output pixel
    // The vertical start is subtracted from 4096, so a window further down gets a smaller value.
    // At index 1, a 1536 x 1024 window at (16, 8) gives sx 32, sy 4080, sw 3104 and sh 2064.
    const uint16_t sx = static_cast<uint16_t>(k * x), sy = static_cast<uint16_t>(4096 - k * y);
    const uint16_t sw = static_cast<uint16_t>(k * w + 32), sh = static_cast<uint16_t>(k * h + 16);
    const uint16_t list[] = {
        0x31A5, 1,
        0x31A4, 1,
        0x319C, static_cast<uint16_t>(sx & 0xFF),
        0x319D, static_cast<uint16_t>(sx >> 8),
        0x31A0, static_cast<uint16_t>(sy & 0xFF),
        0x31A1, static_cast<uint16_t>(sy >> 8),
        0x319E, static_cast<uint16_t>(sw & 0xFF),
        0x319F, static_cast<uint16_t>(sw >> 8),
        0x31A2, static_cast<uint16_t>(sh & 0xFF),
        0x31A3, static_cast<uint16_t>(sh >> 8),
    };
    cam.SensorPairs(list);
    // The output size is in output pixels, not doubled sensor pixels, with the width in units of
    // 4.
    cam.bWriteReg(kSonyRegOutWidth, static_cast<uint16_t>(w >> 2));
    cam.bWriteReg(kSonyRegOutHeight, h);
    cam.bWriteReg(kSonyRegOutMode, index ? mode1 : mode0);
    cam.bWriteReg(kSonyRegOutStart, index ? 10 : 20);
}

CamRect CRVA04::AdjustRoiFor(const CamRect& roi, unsigned index, int32_t width, int32_t height) {
    // The passed width and height matter at the other indexes only.
    if (index == 0) return AdjustRoiRect(roi, 3072, 2048, 368, 320, 16, 2);
    return AdjustRoiRect(roi, width, height, 176, 160, 16, 2);
}

void CRVA04::WriteBinningPath(CSonyCmos& cam, unsigned index) {
    if (index == 0) {
        cam.bWriteReg(kSonyRegBinPathA, 0);
    } else {
        cam.bWriteReg(kSonyRegBinPathA, 1);
        cam.bWriteReg(kSonyRegBinPathB, 1);
    }
}

uint32_t CRVA04::LineLengthFor(uint16_t level, unsigned index, bool highBitDepth, bool usb2Row) {
    // Level 1 on a USB 2 row at index 0 gives 5000, or 10000 in high bit depth. Levels from 3 up
    // start from 1020 on both kinds of row.
    uint32_t length =
        level < 3 ? kRva04LineLengths[level][usb2Row ? (index ? 2 : 1) : 0] : kRva04OtherLineLength;
    if (highBitDepth) length *= 2;
    return static_cast<uint16_t>(length);
}

HRESULT CRVA04::bSetExpoTime(uint32_t us) {
    // The window height is in output rows; at index 1 each stands for two sensor rows, so 1024
    // gives a frame base of 2048 + 80 = 2128.
    const uint32_t h = resolutionIndex == 1 ? 2u * m_windowHeight : m_windowHeight;
    return SonyWriteHeldExposure(kRva04Hold, 0x3034, SonyExposureLines(us, 43.2, m_lineLength, h + 80, 7, 8));
}

HRESULT CRVA04::bSetExpoGain(uint16_t gain) {
    return SonyWriteHeldGain(kRva04Hold, 0x301F, 0x3020, SonyGainCodeDb(gain, 0.0142), 1);
}

HRESULT CRVA04::bSetSpeed(uint16_t level) {
    const bool high = HighBitDepth();
    const TransferBlocks b = TransferBlocksFor(m_windowWidth, m_windowHeight, high, m_fpgaVersion);
    bWriteReg(kRegLineBlocks, b.line);
    bWriteReg(kRegFrameBlocks, b.frame);
    m_lineLength = LineLengthFor(level, resolutionIndex, high, Usb2Row());
    ZLOG_D("%s: %hu, linelength = %u", "bSetSpeed", level, m_lineLength);
    return bWriteReg(kSonyRegLineLength, static_cast<uint16_t>(m_lineLength));
}

void CRVA04::bSetBitDepth(int) {
    bWriteReg(kSonyRegBitDepth, HighBitDepth() ? 1 : 0);
    // Depth changes both the bytes per line and the line length, so the speed is applied again
    // once the depth register is written.
    tSetSpeed(speed, true);
    bFlush2A();
    SleepMs(30);
    bFlush();
    SleepMs(5);
}

HRESULT CRVA04::bSetBlackLevel(uint16_t level) {
    return SonyWriteBlackLevel(0x3015, 0x3016, level, HighBitDepth());
}

HRESULT CRVA04::bAdjustRoi(CamRect& roi) {
    int32_t w = 0, h = 0;
    FullSize(resolutionIndex, w, h);
    roi = AdjustRoiFor(roi, resolutionIndex, w, h);
    return ZECAM_S_OK;
}

void CRVA04::bWriteRoiHw(const CamRect& roi) {
    const SonyWindow win = WindowOf(roi);
    WriteWindow(win.width, win.height, static_cast<uint16_t>(win.left), static_cast<uint16_t>(win.top));
}

HRESULT CRVA04::WriteWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y) {
    ZLOG_D("%s: %hu, %hu, %hu, %hu", "bWriteRoiHw", w, h, x, y);
    // bSetSpeed and bSetExpoTime read these, so they must hold the new size before the speed is
    // applied below.
    m_windowWidth = w;
    m_windowHeight = h;
    WriteSensorWindow(*this, resolutionIndex, w, h, x, y, 2, 1);
    return tSetSpeed(speed, true);
}

HRESULT CRVA04::SensorStart() {
    SleepMs(50);
    WriteSensorReg(kRva04Standby, 1);
    SleepMs(20);
    bWriteReg(kSonyRegReadout, resolutionIndex);
    SleepMs(10);
    HRESULT hr = WriteSensorPairs(CRVA03::kInitList, CRVA03::kInitListWords);
    if (hr < 0) return hr;
    bWriteReg(kSonyRegBitDepth, HighBitDepth() ? 1 : 0);
    if ((hr = SensorPairs(kAfterDepth)) < 0) return hr;
    WriteBinningPath(*this, resolutionIndex);
    WriteFullWindow(resolutionIndex);
    if ((hr = SensorPairs(kRelease)) < 0) return hr;
    if ((hr = SonyStreamOn(0)) < 0) return hr;
    if ((hr = SonyIspSetup(PlBase::cfg, 2, 2, true)) < 0) return hr;
    return bWriteReg(kSonyRegLongTrailer, 1);
}

void CRVA04::SensorStop() {
    SonyStreamOffSensor(0, kRva04Standby, 20);
}

HRESULT CRVA04::SensorStillMode(uint32_t resolution, bool) {
    // Stored first, because WriteWindow, bSetSpeed and bSetExpoTime choose their geometry by this
    // member.
    resolutionIndex = static_cast<uint8_t>(resolution);
    bWriteReg(kSonyRegStream, 0);
    bWriteReg(kSonyRegStream, 0);
    bWriteReg(kSonyRegReadout, static_cast<uint16_t>(resolution));
    SleepMs(10);
    WriteBinningPath(*this, resolution);
    WriteFullWindow(resolution);
    return SonyStreamOn(0);
}

BaseImpl* NewUsbRVA04(const char* id, Implcfg* configuration, const Model* model) {
    return NewUsb<ImplRVA04>(id, configuration, model);
}

} // namespace zecam
