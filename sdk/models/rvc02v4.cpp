/*
 * Runs a camera made of a bridge and a sensor that are programmed over separate paths, BridgePairs
 * for the one and the Cmos calls for the other. SensorStart passes the full size of the resolution
 * to InitSensor, which sets up the bridge, checks the chip and then programs the sensor and its
 * window. WriteWindow fixes the base line length, bSetSpeed scales it, and bSetExpoTime turns
 * microseconds into rows of the resulting length. That line length is shared state, so window and
 * speed have to be in place before an exposure is computed.
 */
#include "models/rvc02v4.h"

#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "models/modelunit.h"
#include "models/newusb.h"

namespace zecam {

namespace {

constexpr uint16_t kLineLength = 0x300C;
constexpr uint16_t kRows = 0x3012;
constexpr uint16_t kGain = 0x305E;
constexpr uint16_t kRvc02v4Reset = 0x301A;
constexpr uint16_t kRunning = 0x021C;

// The bridge set-up: 66 bridge registers from 0x2003 on (our set-up's values), ending with the pulses.
constexpr auto kBridgeRun = BridgeRun<66>(0x2003, 0x1F, 0);
// The sensor set-up: the documented first pair, the sequencer 0x3D00 on and the documented last pair.
constexpr uint16_t kSensorFirst[] = {kRvc02v4Reset, 0x0210};
constexpr auto kSensorSequencer = BridgeRun<290>(0x3D00, 1, 0);
constexpr uint16_t kSensorLast[] = {0x3120, 0x0005};
constexpr uint16_t kBridgePulses[] = {0x276C, 1, 0x276C, 0, 0x376C, 1, 0x376C, 0};
constexpr uint16_t kRvc02v4Clock[] = {0x0300, 5,      0x0302, 1,  0x0304, 0x0303,
                                      0x0306, 0x785D, 0x0308, 10, 0x030A, 1};
// size() counts 16-bit words, two to a pair, while sizeof / 4 counts four bytes to a pair: 66 + 4
// = 70.
static_assert(kBridgeRun.size() / 2 + sizeof kBridgePulses / 4 == 70, "70 bridge pairs");
static_assert(kSensorSequencer.size() / 2 + 2 == 292, "292 sensor pairs");

// Per resolution: scale, x/y end extras, output extra, frame length extra, read-mode bits, bridge value,
// base line length (0: the width + 3288).
struct Rvc02v4Mode {
    uint16_t k, endExtra, outExtra, frameExtra, readBits, bridge, baseLineLength;
};
constexpr Rvc02v4Mode kRvc02v4Modes[3] = {
    {1, 11, 8, 148, 0x40 | 1, 4, 0}, {2, 9, 4, 74, 0xC0 | 3, 2, 3000}, {4, 13, 4, 44, 0x1C0 | 7, 2, 1636}};
// Tenths of the base line length for levels 0 to 2. A longer line means fewer lines per second, so
// level 0 is the slowest.
constexpr uint16_t kSpeedFactor[3] = {44, 28, 22};

struct Rvc02v4ProbeContext {
    CRVC02V4* usb;
};

// A 3-byte register read of register 0; the first two bytes big-endian.
bool ReadChip(void* context, uint16_t* value) {
    auto* c = static_cast<Rvc02v4ProbeContext*>(context);
    uint8_t reply[3] = {0, 0, 0};
    // On a failed transfer *value stays untouched. Reply bytes 0x04 and 0x57 combine to 0x0457,
    // the value of kChipId.
    if (c->usb->VenReq({1, c->usb->GetRegReadRequest(), 0, 0}, reply, sizeof reply, nullptr, false) < 0)
        return false;
    *value = static_cast<uint16_t>(reply[0] << 8 | reply[1]);
    return true;
}

} // namespace

CRVC02V4::CRVC02V4(const Model* model_, Implcfg* configuration, const char* id)
    : R2630(ResolutionByte(this), kUnitTransportR2630.endpoint, model_, configuration, id),
      PlCmos<CRVC02V4>(model_, configuration) {}

// 10000 us at a line length of 5880 is 1913250 / 5880 = 325 rows, the fraction dropped. A zero
// line length gives zero rows instead of a division by zero.
ExposureLines CRVC02V4::ExposureFor(uint32_t us, uint32_t lineLength) {
    if (lineLength == 0) return {0, 0};
    const double rows = us * 191.325 / lineLength;
    // Saturates first, because converting a double beyond the 32-bit range to an integer is
    // undefined in C++.
    return FitExposureRows(rows >= 4294967296.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(rows), lineLength);
}

// Two scales meet at 200 percent. Up to there the value climbs from 0x2000 in small steps: 150
// gives 0.5 x 16.67 = 8, so 0x2008, and 100 or less stays at 0x2000. Above it, the gain in 1/32
// steps sits from bit 7 up: 300 gives 96 << 7 | 0x10 = 0x3010. The result fits 16 bits for gains
// below 1600.
uint16_t CRVC02V4::GainValue(uint16_t gain) {
    const float x = gain * 0.01f;
    if (gain > 200) return static_cast<uint16_t>(static_cast<uint32_t>(x * 32.0f) << 7 | 0x10);
    if (gain == 200) return 0x2010;
    const float steps = (x - 1.0f) * 16.666666f;
    return static_cast<uint16_t>(0x2000 + (steps > 0 ? static_cast<uint32_t>(steps) : 0));
}

HRESULT CRVC02V4::bSetExpoTime(uint32_t us) {
    const ExposureLines e = ExposureFor(us, m_lineLength);
    ZLOG_D("%s: %u, rows = %u, linelength = %u", "bSetExpoTime", us, e.rows, e.lineLength);
    // A long exposure may come back with a longer line. It is kept for later exposures too, until
    // bSetSpeed derives the length from the base again.
    if (e.lineLength != m_lineLength) {
        m_lineLength = static_cast<uint16_t>(e.lineLength);
        CmosWriteReg(kLineLength, m_lineLength);
    }
    return CmosWriteReg(kRows, static_cast<uint16_t>(e.rows));
}

HRESULT CRVC02V4::bSetExpoGain(uint16_t gain) {
    return CmosWriteReg(kGain, GainValue(gain));
}

HRESULT CRVC02V4::bSetSpeed(uint16_t level) {
    // Starts from the base length, not the one in use, so repeated calls do not compound and any
    // stretching by a long exposure is dropped. Base 5880 at level 0 gives 5880 x 44 / 10 = 25872.
    m_lineLength = static_cast<uint16_t>(m_baseLineLength * kSpeedFactor[level > 2 ? 2 : level] / 10);
    ZLOG_D("%s: %hu, linelength = %hu", "bSetSpeed", level, m_lineLength);
    return CmosWriteReg(kLineLength, m_lineLength);
}

// Writes no register and only marks the window as pending; the choice reaches the sensor as a
// read-mode bit in WriteWindow, which reads skip.
HRESULT CRVC02V4::bSetBinSkip(uint32_t) {
    m_roiPending = 1;
    return ZECAM_S_OK;
}

HRESULT CRVC02V4::WriteWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y) {
    const unsigned r = resolutionIndex > 2 ? 2 : resolutionIndex;
    const Rvc02v4Mode& m = kRvc02v4Modes[r];
    const uint32_t k = m.k;
    uint16_t readMode = static_cast<uint16_t>(0x4000 | m.readBits);
    if (r != 0 && skip == 0) readMode |= 0x0800;
    ZLOG_D("%s: %hu, %hu, %hu, %hu", "WriteWindow", w, h, x, y);
    // The window goes out between the two writes of 0x0104 so that its parts take effect together.
    // Positions are in sensor pixels, hence the factor k: the full 2592-wide frame runs from
    // column 4 to 2603, which is 2600 columns, the output width w + 8.
    const uint16_t sensor[] = {0x0104, 0x0100,
                               0x0344, static_cast<uint16_t>(k * x + 4),
                               0x0348, static_cast<uint16_t>(k * x + k * w + m.endExtra),
                               0x0346, static_cast<uint16_t>(k * y + 4),
                               0x034A, static_cast<uint16_t>(k * y + k * h + m.endExtra),
                               0x034C, static_cast<uint16_t>(w + m.outExtra),
                               0x034E, static_cast<uint16_t>(h + m.outExtra),
                               0x3040, readMode,
                               0x300A, static_cast<uint16_t>(h + m.frameExtra),
                               0x0104, 0};
    HRESULT hr = CmosPairs(sensor);
    if (hr < 0) return hr;
    const uint16_t bridge[] = {0x2710, 0x73,
                               0x2720, m.bridge,
                               0x2721, 0,
                               0x2722, m.bridge,
                               0x2723, 0,
                               0x2724, static_cast<uint16_t>(w & 0xFF),
                               0x2725, static_cast<uint16_t>(w >> 8),
                               0x2726, static_cast<uint16_t>(h & 0xFF),
                               0x2727, static_cast<uint16_t>(h >> 8)};
    if ((hr = BridgePairs(bridge, sizeof bridge / sizeof bridge[0])) < 0) return hr;
    // Has to be stored before tSetSpeed, since bSetSpeed multiplies it. For a width of 2592 it is
    // 2592 + 3288 = 5880.
    m_baseLineLength = static_cast<uint16_t>(m.baseLineLength ? m.baseLineLength : w + 3288);
    return tSetSpeed(speed, true);
}

HRESULT CRVC02V4::InitSensor(uint16_t w, uint16_t h, uint16_t x, uint16_t y) {
    HRESULT hr = Set2630Format(w, h);
    if (hr < 0) return hr;
    if ((hr = bLegacyInit(2)) < 0) return hr;
    if ((hr = BridgePairs(kBridgeRun.data(), kBridgeRun.size())) < 0) return hr;
    if ((hr = BridgePairs(kBridgePulses, sizeof kBridgePulses / sizeof kBridgePulses[0])) < 0) return hr;
    Rvc02v4ProbeContext probe{this};
    // The probe comes after the bridge set-up and before the first sensor write, so an unexpected
    // chip ends the start with the sensor untouched.
    if ((hr = ProbeChipId(ReadChip, &probe, kChipId, "InitSensor")) < 0) return hr;
    CmosWriteReg(0x0103, 1);
    SleepMs(100);
    if ((hr = CmosPairs(kRvc02v4Clock)) < 0) return hr;
    if ((hr = CmosPairs(kSensorFirst)) < 0) return hr;
    if ((hr = CmosWritePairs(kSensorSequencer.data(), kSensorSequencer.size())) < 0) return hr;
    if ((hr = CmosPairs(kSensorLast)) < 0) return hr;
    if ((hr = WriteWindow(w, h, x, y)) < 0) return hr;
    return CmosWriteReg(kRvc02v4Reset, kRunning);
}

HRESULT CRVC02V4::ResendGain() {
    ZLOG_D("%s", "CallExpoGain");
    // Without a pipeline there is no stored gain to send, which counts as success.
    PipeLineBase* pl = Pipeline();
    return pl ? ExpoGain(pl->Param.expoGain, true) : ZECAM_S_OK;
}

HRESULT CRVC02V4::SensorStart() {
    uint16_t w = 0, h = 0;
    FullSize(resolutionIndex, w, h);
    return InitSensor(w, h, 0, 0);
}

BaseImpl* NewUsbRVC02V4(const char* id, Implcfg* configuration, const Model* model) {
    return NewUsb<ImplRVC02V4>(id, configuration, model);
}

} // namespace zecam
