/*
 * Controls a sensor whose timing depends on the USB speed, the FPGA version and a clock bit read
 * from the sensor itself. OpenUSB checks the chip id and stores the FPGA version; SensorStart then
 * reads the clock bit, loads the PLL and set-up lists, and writes read mode, window and exposure.
 * LineLengthFor and ExposureClock use the same inputs and must agree, since rows are time x clock
 * / line length. WriteWindow records the window height, from which later frame lengths are
 * computed, and applies the speed again.
 */
#include "models/rve02.h"

#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "models/csonycmos.h"
#include "models/modelunit.h"
#include "models/newusb.h"

#include <algorithm>
#include <cmath>

namespace zecam {

namespace {

constexpr uint16_t kRve02Streaming = 0x0100;
constexpr uint16_t kRve02Latch = 0x0104;
constexpr uint16_t kRve02LineLength = 0x0342;
constexpr uint16_t kFrameLength = 0x0340;
constexpr uint16_t kRve02Rows = 0x3012;
constexpr uint16_t kRve02Reset = 0x301A;
constexpr uint16_t kFpgaDepth = 0x0200;
constexpr uint16_t kRve02FpgaMode = 0x2000;
constexpr uint16_t kFrameExtra = 100; // frame length = window height + 100
constexpr uint32_t kSensorProbeMs = 1000;

// Line lengths by level and resolution for FPGA versions 0x0501..0x0FFF; level 3 at resolution 0 is 7000
// in high-bit-depth mode; levels past 3 use 9000.
constexpr uint16_t kRve02LineLengths[4][3] = {
    {19200, 16000, 12800}, {10800, 8000, 8400}, {7200, 5200, 6000}, {5400, 4000, 4800}};
// The line lengths of the other FPGA versions by level and resolution: USB 3 8-bit, USB 3 high bit depth,
// USB 2 8-bit, USB 2 high bit depth (our sensor set-up's values within 4000..65000).
constexpr uint16_t kOtherLineLengths[4][4][3] = {
    {{19200, 16000, 12800}, {38400, 32000, 25600}, {60000, 48000, 17920}, {65000, 57600, 35840}},
    {{10800, 8000, 8400}, {21600, 16000, 16800}, {48000, 28800, 11760}, {65000, 57600, 23520}},
    {{7200, 5200, 6000}, {14400, 10400, 12000}, {30000, 18720, 8400}, {60000, 37440, 16800}},
    {{5400, 4000, 4800}, {7000, 8000, 9600}, {30000, 14400, 6720}, {40600, 28800, 13440}},
};
// Factors applied to the table above on USB 2, by resolution, for FPGA versions within the range;
// the other versions have USB 2 columns of their own.
constexpr double kUsb2Scale[3] = {5.8, 3.6, 1.4};

// The start's two lists between the PLL and the window: our sensor set-up's values (the simulated camera
// accepts any); the first ends with its settling wait.
// clang-format off
constexpr uint16_t kSetupA[] = {0x3064, 0x0805, 0x30BA, 0x762C, 0x3ED8, 0x9DD4, 0x3EE0, 0x1C26, 0x3EE4, 0xD208,
                                kCmosWait, 20};
constexpr uint16_t kSetupB[] = {0x31AE, 0x0301, 0x301E, 0x00A8, 0x3180, 0x0080, 0x3ECE, 0x6AB8,
                                0x3ED0, 0x8EAA, 0x3EDA, 0x88BC, 0x3EDC, 0xAA63, 0x3EEC, 0x1C04,
                                0x3EE6, 0x4303, 0x30D4, 0xE007, 0x3042, 0x0002, kRve02Streaming, 0x0100};
// clang-format on
static_assert(sizeof kSetupA / sizeof kSetupA[0] == 12, "6 pairs");
// CmosPairs takes address and value pairs, so these size checks catch an entry lost while editing.
static_assert(sizeof kSetupB / sizeof kSetupB[0] == 24, "12 pairs");

bool FpgaInRange(uint16_t version) {
    return version >= 0x0501 && version <= 0x0FFF;
}

unsigned Rve02Index(unsigned index) {
    return index > 2 ? 2 : index;
}

// Bundles camera and address because the probe callback gets a single context pointer.
struct ReadContext {
    CRVE02* usb;
    uint16_t address;
};

// The word arrives high byte first in the first two of three reply bytes, so 0x12, 0x34 reads as
// 0x1234. On failure the caller's value is left alone.
bool ReadSensorWord(void* context, uint16_t* value) {
    auto* c = static_cast<ReadContext*>(context);
    uint8_t reply[3] = {0, 0, 0};
    if (c->usb->VenReq({1, c->usb->GetRegReadRequest(), 0, c->address}, reply, sizeof reply, nullptr, false) <
        0)
        return false;
    *value = static_cast<uint16_t>(reply[0] << 8 | reply[1]);
    return true;
}

bool ReadRegisterWord(void* context, uint16_t* value) {
    auto* c = static_cast<ReadContext*>(context);
    return c->usb->UsbReadReg(c->address, value) >= 0;
}

} // namespace

CRVE02::CRVE02(const Model* model_, Implcfg* configuration, const char* id)
    : CCmos(ResolutionByte(this), kCmosBulkEndpoint, model_, configuration, id,
            kUnitTransportDefault.transferCount, kUnitTransportDefault.family),
      PlCmos<CRVE02>(model_, configuration) {}

bool CRVE02::HighBitDepth() const {
    return SonyHighBitDepth(model, pixelFormat);
}

HRESULT CRVE02::ReadSensor(uint16_t address, uint16_t* value) {
    ReadContext c{this, address};
    return ReadSensorWord(&c, value) ? ZECAM_S_OK : ZECAM_E_FAIL;
}

// Without the wide clock the rate doubles, and LineLengthFor doubles its result in the same case,
// so the time per row stays the same. Changing one without the other would scale every exposure.
double CRVE02::ExposureClock(bool wideClock, bool usb2Row, uint16_t fpgaVersion) {
    const double clock = wideClock ? 267.0 : 534.0;
    if (!usb2Row) return clock;
    return fpgaVersion > 0x0500 ? clock / 2 : clock / 4;
}

// A gain of 100 becomes 140 at full resolution; 140 x 0.64 gives a fraction of 89 and the word
// 0x2C89. At the smaller resolutions the value is halved to 70, which gives 44 and 0x1609.
uint16_t CRVE02::GainValue(uint16_t gain, unsigned index) {
    uint16_t v = static_cast<uint16_t>(gain * 11 / 10 + 30);
    if (index != 0) v = static_cast<uint16_t>(v / 2);
    // Each higher band lowers the factor, to a half, a third and a quarter of 0.64, and selects
    // other low bits to make up for it. The low bits stay below 128, so they do not overlap the
    // fraction that starts at bit 7.
    uint32_t f, e, d;
    if (v < 200) {
        f = static_cast<uint32_t>(v * 0.64), e = 1, d = 8;
    } else if (v < 300) {
        f = static_cast<uint32_t>(v * 0.32), e = 2, d = 8;
    } else if (v < 400) {
        f = static_cast<uint32_t>(v * 0.213333), e = 6, d = 8;
    } else {
        f = static_cast<uint32_t>(v * 0.16), e = 2, d = 0x78;
    }
    return static_cast<uint16_t>(e | d | f << 7);
}

uint32_t CRVE02::LineLengthFor(uint16_t level, unsigned index, bool highBitDepth, bool usb2Row,
                               uint16_t fpgaVersion, bool wideClock) {
    const unsigned r = Rve02Index(index);
    uint32_t h = 9000;
    if (FpgaInRange(fpgaVersion)) {
        if (level <= 3) {
            h = kRve02LineLengths[level][r];
            if (level == 3 && r == 0 && highBitDepth) h = 7000;
        }
        // At level 2, resolution 1, USB 2 gives 5200 x 3.6 = 18720. The cap of 30000 leaves room
        // for the doubling below: 60000 still fits the 16-bit register.
        if (usb2Row) h = std::min<uint32_t>(30000, static_cast<uint32_t>(h * kUsb2Scale[r]));
    } else if (level <= 3) {
        h = kOtherLineLengths[level][(usb2Row ? 2 : 0) + (highBitDepth ? 1 : 0)][r];
    }
    return wideClock ? h : 2 * h;
}

// A raw 360 gives 28.08 x 8.156 = 229.02, so 229. Truncation is toward zero, so a raw 331 gives
// -7, not -8.
int16_t CRVE02::TemperatureOf(uint16_t raw) {
    return static_cast<int16_t>(std::trunc((raw - 331.92) * 8.15594160345812));
}

// The same step code goes into the low bits and again six bits higher. Index 1 gives 0x60C3
// skipped and 0x68C3 binned; any higher index gives 0x61C7 or 0x69C7.
uint16_t CRVE02::ReadMode(unsigned index, bool skip) {
    if (index == 0) return 0x4041;
    const uint16_t m = index == 1 ? 3 : 7;
    return static_cast<uint16_t>((skip ? 0x6000 : 0x6800) | m | m << 6);
}

HRESULT CRVE02::OpenUSB() {
    HRESULT hr = bOpenUSB(0);
    if (hr < 0) return hr;
    SleepMs(50);
    bLegacyInit(3);
    SleepMs(30);
    ReadContext chip{this, kCmosFpgaChipId};
    if ((hr = ProbeChipId(ReadRegisterWord, &chip, kChipId, "OpenUSB")) < 0) return hr;
    uint8_t variant = 0;
    // A failed read here is tolerated and keeps the earlier value. The FPGA version below is
    // required, because the PLL, clock and line length choices rest on it.
    if (VenReq({1, kReqIspVersion, 0, 0}, &variant, 1, nullptr, false) >= 0) m_ispVersion = variant;
    return UsbReadReg(kCmosFpgaVersion, &m_fpgaVersion);
}

HRESULT CRVE02::GetFpgaVersion(uint16_t* version) {
    if (version) *version = m_fpgaVersion;
    return ZECAM_S_OK;
}

int CRVE02::GrabRaw(FrontBuffer* fb, int width, int height, const RunFlag* runFlag) {
    // Set before the shared grab runs, so that the grab finds the trailer size already in the
    // buffer.
    fb->trailerBytes = kTrailerBytes;
    return PlCmos<CRVE02>::GrabRaw(fb, width, height, runFlag);
}

bool CRVE02::RereadFrame(const FrontBuffer&) {
    const bool reread = m_rereadNext;
    m_rereadNext = false;
    return reread;
}

HRESULT CRVE02::bSetExpoTime(uint32_t us) {
    const double clock = ExposureClock(m_wideClock != 0, SonyUsb2Row(model), m_fpgaVersion);
    // Adding 0.5 rounds to the nearest row: 10000 us at clock 534 and line length 38400 is 139.06
    // rows, so 139. A zero line length gives 0 rather than a division by zero.
    const double exact = m_baseLineLength ? us * clock / m_baseLineLength + 0.5 : 0;
    const uint32_t rows = exact >= 4294967296.0 ? 0 : static_cast<uint32_t>(exact);
    const ExposureLines e = FitExposureRows(rows, m_baseLineLength);
    ZLOG_D("%s: %u, rows = %u, linelength = %u", "bSetExpoTime", us, e.rows, e.lineLength);
    if (e.lineLength != m_writtenLineLength) {
        m_writtenLineLength = e.lineLength;
        CmosWriteReg(kRve02LineLength, static_cast<uint16_t>(e.lineLength));
    }
    // Uses the height stored by the last WriteWindow, so the window has to be written before the
    // exposure.
    CmosWriteReg(kFrameLength, static_cast<uint16_t>(m_windowHeight + kFrameExtra));
    return CmosWriteReg(kRve02Rows, static_cast<uint16_t>(e.rows));
}

HRESULT CRVE02::bSetExpoGain(uint16_t gain) {
    const uint16_t v = GainValue(gain, resolutionIndex);
    ZLOG_D("%s: %hu, value = 0x%04hx", "bSetExpoGain", gain, v);
    const uint16_t list[] = {kRve02Latch, 0x0100, 0x305E, v, kRve02Latch, 0};
    return CmosPairs(list);
}

HRESULT CRVE02::bSetSpeed(uint16_t level) {
    const uint32_t h = LineLengthFor(level, resolutionIndex, HighBitDepth(), SonyUsb2Row(model),
                                     m_fpgaVersion, m_wideClock != 0);
    ZLOG_D("%s: %hu, linelength = %u", "bSetSpeed", level, h);
    // Resets both copies, which drops any line length an earlier long exposure had asked for.
    m_baseLineLength = m_writtenLineLength = h;
    const uint16_t list[] = {kRve02Latch, 0x0100, kRve02LineLength, static_cast<uint16_t>(h), kRve02Latch, 0};
    return CmosPairs(list);
}

// The argument is ignored: the depth comes from the model and the pixel format, so the pixel
// format must be updated before this call. The line length depends on the depth, hence the speed
// step.
void CRVE02::bSetBitDepth(int) {
    bWriteReg(kFpgaDepth, HighBitDepth() ? 1 : 0);
    tSetSpeed(speed, true);
}

HRESULT CRVE02::bAdjustRoi(CamRect& roi) {
    uint16_t w = 0, h = 0;
    FullSize(resolutionIndex, w, h);
    roi = AdjustRoiRect(roi, w, h, 360, 320, 4, 2);
    return ZECAM_S_OK;
}

HRESULT CRVE02::bSetBinSkip(uint32_t) {
    bWriteReg(kRve02FpgaMode, resolutionIndex);
    return CmosWriteReg(0x3040, ReadMode(resolutionIndex, skip != 0));
}

HRESULT CRVE02::bSetBlackLevel(uint16_t level) {
    // Levels are scaled by 16 in 8-bit mode, so 10 is sent as 160; in high bit depth they go out
    // unchanged. The write sits between the two reset register values, 16 and 30, that SensorStart
    // also uses around its window and exposure.
    const uint16_t v = HighBitDepth() ? level : static_cast<uint16_t>(level * 16);
    const uint16_t list[] = {kRve02Reset, 16, 0x301E, v, kRve02Reset, 30};
    return CmosPairs(list);
}

HRESULT CRVE02::bGetTemperature(int16_t* temperature) {
    HRESULT hr = CmosWriteReg(0x30B4, 17);
    if (hr < 0) return hr;
    uint16_t raw = 0;
    if ((hr = ReadSensor(0x30B2, &raw)) < 0) return hr;
    if (temperature) *temperature = TemperatureOf(raw);
    return ZECAM_S_OK;
}

// Coordinates are in output pixels and are scaled by 1, 2 or 4 to sensor sites. The sensor puts
// out 4 columns and 8 rows more than asked for, and the FPGA is then given the plain size. With w
// = 640 and x = 8, full resolution reads columns 8 to 651, which is 644, and resolution 1 reads 16
// to 1301.
HRESULT CRVE02::WriteWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y) {
    // Stored before any write, because the speed step at the end may lead to an exposure update
    // that needs the new height.
    m_windowHeight = h;
    const unsigned r = Rve02Index(resolutionIndex);
    const uint32_t k = r == 0 ? 1 : r == 1 ? 2 : 4;
    const uint32_t xEnd = r == 0 ? w + x + 3 : r == 1 ? 2u * x + 2u * w + 5 : 4u * x + 4u * w + 9;
    const uint32_t yEnd = r == 0 ? h + y + 7 : r == 1 ? 2u * y + 2u * h + 13 : 4u * y + 4u * h + 25;
    ZLOG_D("%s: %hu, %hu, %hu, %hu", "WriteWindow", w, h, x, y);
    const uint16_t list[] = {kRve02Latch, 0x0100,
                             0x0344,      static_cast<uint16_t>(k * x),
                             0x0348,      static_cast<uint16_t>(xEnd),
                             0x0346,      static_cast<uint16_t>(k * y),
                             0x034A,      static_cast<uint16_t>(yEnd),
                             0x034C,      static_cast<uint16_t>(w + 4),
                             0x034E,      static_cast<uint16_t>(h + 8)};
    HRESULT hr = CmosPairs(list);
    if (hr < 0) return hr;
    bWriteReg(kCmosFpgaOutWidth, static_cast<uint16_t>(w / 4));
    bWriteReg(kCmosFpgaOutHeight, h);
    bWriteReg(kCmosFpgaOutX, 0);
    bWriteReg(kCmosFpgaOutY, 2);
    CmosWriteReg(kRve02Latch, 0);
    return tSetSpeed(speed, true);
}

HRESULT CRVE02::SensorStart() {
    ReadContext sensor{this, 0};
    HRESULT hr = ProbeChipId(ReadSensorWord, &sensor, kSensorId, "InitSensor", kSensorProbeMs);
    if (hr < 0) return hr;
    uint16_t mode = 0;
    // Must be read before kSetupA, which writes 0x0805 to this same register and so clears bit 5.
    // If the read fails, the earlier clock setting stays.
    if (ReadSensor(0x3064, &mode) >= 0) m_wideClock = (mode >> 5) & 1;
    const bool usb2 = SonyUsb2Row(model), inRange = FpgaInRange(m_fpgaVersion);
    // USB 3 uses 6 and 6. USB 2 doubles the 0x0300 value on FPGA versions within the range and
    // quadruples the 0x0304 value on the others, in line with the halved and quartered clocks in
    // ExposureClock.
    const uint16_t pll[] = {kRve02Streaming, 0,
                            kRve02Latch,     0x0100,
                            0x0304,          static_cast<uint16_t>(usb2 && !inRange ? 24 : 6),
                            0x0300,          static_cast<uint16_t>(usb2 && inRange ? 12 : 6)};
    if ((hr = CmosPairs(pll)) < 0) return hr;
    if ((hr = CmosPairs(kSetupA)) < 0) return hr;
    bWriteReg(kFpgaDepth, HighBitDepth() ? 1 : 0);
    if ((hr = CmosPairs(kSetupB)) < 0) return hr;
    // Read mode and window both follow the resolution and have to match, so they are written
    // together, ahead of the frame length and exposure that use the window height.
    bSetBinSkip(skip);
    WriteFullWindow(resolutionIndex);
    CmosWriteReg(kRve02Reset, 16);
    CmosWriteReg(kFrameLength, static_cast<uint16_t>(m_windowHeight + kFrameExtra));
    bSetExpoTime(CurrentExposure());
    CmosWriteReg(kRve02Reset, 30);
    // The camera's processor (the row has one) runs as the configuration says, as on the family's other
    // processor models.
    bIspEn(SonyIspOn(PlBase::cfg));
    m_rereadNext = true;
    return ZECAM_S_OK;
}

HRESULT CRVE02::SensorStillMode(uint32_t resolution, bool) {
    // The sensor's readout and the FPGA's window follow the resolution of the still or of the stream
    // it returns to; the window writer re-applies speed and exposure. The gain code counts in the new
    // resolution's steps (a binned readout takes half the code), so the gain the camera holds is written
    // again in them.
    resolutionIndex = static_cast<uint8_t>(resolution);
    bSetBinSkip(skip);
    WriteFullWindow(resolution);
    // A stored gain of 0 is skipped, which leaves the sensor's gain register as it is.
    if (const uint16_t gain = lastGain.load()) bSetExpoGain(gain);
    m_rereadNext = true;
    return ZECAM_S_OK;
}

BaseImpl* NewUsbRVE02(const char* id, Implcfg* configuration, const Model* model) {
    return NewUsb<ImplRVE02>(id, configuration, model);
}

} // namespace zecam
