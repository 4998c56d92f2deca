/*
 * Runs a bridge and a sensor whose registers take one byte each, so wider values are split into
 * high and low halves. SensorStart goes through InitSensor, which sets up the bridge, checks the
 * chip, loads the clock, tuning and binning, and writes the window; streaming is switched on last.
 * WriteWindow records the window size, bSetSpeed turns its width into a line length, and
 * bSetExpoTime uses that length and the window height. Keep that order, since each step reads what
 * the one before it stored.
 */
#include "models/rvd01v4.h"

#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "models/csonycmos.h"
#include "models/modelunit.h"
#include "models/newusb.h"

#include <algorithm>

namespace zecam {

namespace {

constexpr uint16_t kLatch = 0x0104;
constexpr uint16_t kStreaming = 0x0100;
// Keeps the frame length within the 16 bits that registers 0x0340 and 0x0341 hold together.
constexpr uint32_t kMaxFrame = 65000;

// The bridge set-up: 65 bridge registers from 0x2003 on (our set-up's values), the USB generation's
// 0x275A word, then the pulses.
constexpr auto kRvd01v4BridgeRun = BridgeRun<65>(0x2003, 0x1F, 0);
constexpr uint16_t kRvd01v4BridgePulses[] = {0x276C, 1, 0x276C, 0, 0x376C, 1, 0x376C, 0};
// The 1 stands for the single 0x275A write that InitSensor makes between the run and the pulses:
// 65 + 1 + 4 = 70.
static_assert(kRvd01v4BridgeRun.size() / 2 + 1 + sizeof kRvd01v4BridgePulses / 4 == 70, "70 bridge pairs");

// The clock set-up: input clock, PLL and the 0x0820-0x0823 output rate (our set-up's PLL values).
// clang-format off
constexpr uint16_t kRvd01v4Clock[] = {0x0136, 0x18, 0x0137, 0, 0x0301, 5, 0x0303, 2, 0x0305, 4, 0x0306, 0,
                               0x0307, 0xAF, 0x0309, 0x0A, 0x030B, 1, 0x030D, 4, 0x030E, 0, 0x030F, 0xAF,
                               0x0310, 1, 0x0820, 0x0A, 0x0821, 0xF0, 0x0822, 0, 0x0823, 0};
// clang-format on
static_assert(sizeof kRvd01v4Clock / sizeof kRvd01v4Clock[0] == 34, "17 pairs");
constexpr auto kTuning = BridgeRun<204>(0x3C7E, 1, 0);
constexpr auto kRvd01v4Output = BridgeRun<22>(0x3030, 1, 0);
constexpr uint16_t kOutputFormat[] = {0x0112, 0x0A, 0x0113, 0x0A};
static_assert(kRvd01v4Output.size() / 2 + 2 == 24, "24 output pairs");

// Binning per resolution: 0x0900, 0x0901, then 0x0902, 0x3250, 0x3F42, 0x3F43, 0x0381, 0x0383, 0x0385
// and 0x0387.
constexpr uint16_t kBinning[3][20] = {
    {0x0900, 0, 0x0901, 0x11, 0x0902, 0, 0x3250, 0, 0x3F42, 0,
     0x3F43, 0, 0x0381, 0,    0x0383, 0, 0x0385, 0, 0x0387, 1},
    {0x0900, 1, 0x0901, 0x22, 0x0902, 1, 0x3250, 1, 0x3F42, 1,
     0x3F43, 1, 0x0381, 1,    0x0383, 1, 0x0385, 1, 0x0387, 1},
    {0x0900, 1, 0x0901, 0x42, 0x0902, 1, 0x3250, 1, 0x3F42, 1,
     0x3F43, 1, 0x0381, 1,    0x0383, 1, 0x0385, 1, 0x0387, 3},
};

struct Rvd01v4ProbeContext {
    CRVD01V4* usb;
};

// The first bytes of 3-byte register reads of 0x16 and 0x17.
bool Rvd01v4ReadChip(void* context, uint16_t* value) {
    auto* c = static_cast<Rvd01v4ProbeContext*>(context);
    uint8_t high[3] = {0, 0, 0}, low[3] = {0, 0, 0};
    const uint8_t request = c->usb->GetRegReadRequest();
    // The identifier is spread over two registers, so it takes two reads; if either fails, *value
    // is not written.
    if (c->usb->VenReq({1, request, 0, 0x16}, high, sizeof high, nullptr, false) < 0) return false;
    if (c->usb->VenReq({1, request, 0, 0x17}, low, sizeof low, nullptr, false) < 0) return false;
    *value = static_cast<uint16_t>(high[0] << 8 | low[0]);
    return true;
}

} // namespace

CRVD01V4::CRVD01V4(const Model* model_, Implcfg* configuration, const char* id)
    : R2630(ResolutionByte(this), kUnitTransportR2630.endpoint, model_, configuration, id),
      PlCmos<CRVD01V4>(model_, configuration) {}

// Returns rows, frame length and a shift. Where the other cameras stretch the line for a long
// exposure, here the line stays and the counts are halved, with the number of halvings reported as
// the shift.
CRVD01V4::Exposure CRVD01V4::ExposureFor(uint32_t us, bool usb2Row, uint32_t lineLength,
                                         uint32_t windowHeight) {
    const uint64_t clock = usb2Row ? 168 : 420;
    uint64_t rows = lineLength ? uint64_t(us) * clock / lineLength : 0;
    // At least 8 rows are used, which also covers a zero line length.
    rows = std::max<uint64_t>(rows, 8);
    // The frame stays at window height + 60 while the exposure fits and then grows with it, 22
    // rows longer. The two cases join without a jump: at height + 38 rows both give height + 60.
    uint64_t frame = rows < windowHeight + 38u ? windowHeight + 60u : rows + 22;
    uint32_t shift = 0;
    // Rows and frame are halved together to keep their proportion. With clock 420 and line length
    // 16976, 5 seconds is 123704 rows and a frame of 123726; one halving gives 61852 and 61863
    // with shift 1.
    while (frame > kMaxFrame) {
        frame >>= 1;
        rows >>= 1;
        ++shift;
    }
    return {static_cast<uint32_t>(rows), static_cast<uint32_t>(frame), shift};
}

// The word is 1024 x (1 - 100 / gain): 200 percent gives 512 and 400 gives 768. It approaches 1024
// but never reaches it, so ten bits are enough. The early return also keeps a gain of 0 out of the
// division.
uint16_t CRVD01V4::GainWord(uint16_t gain) {
    if (gain <= 100) return 0;
    return static_cast<uint16_t>((1.0 - 100.0 / gain) * 1024);
}

// The line length grows with the window width, so a narrower window reads faster, down to a floor
// of 4600 at full resolution and 3000 otherwise. A width of 3584 at index 0, level 0 gives 9 x
// 3584 + 1440 = 33696. Levels above 2 count as 2.
uint32_t CRVD01V4::LineLengthFor(uint16_t level, unsigned index, uint32_t w, bool u) {
    const unsigned l = level > 2 ? 2 : level;
    uint32_t h;
    if (index == 0) {
        h = l == 0 ? 9 * w + 1440 : l == 1 ? 6 * w + (u ? 3600 : 960) : 4 * w + (u ? 3600 : 2640);
    } else if (index == 1) {
        h = l == 0   ? (u ? 2 * w + 2280 : 6 * w + 680)
            : l == 1 ? (u ? 2 * w + 2280 : 4 * w + 520)
                     : (u ? 4 * w + 2500 : 2 * w + 2280);
    } else {
        h = l == 0   ? (u ? 10 * w + 680 : 6 * w + 680)
            : l == 1 ? (u ? 6 * w + 680 : 4 * w + 520)
                     : 2 * w + (u ? 2500 : 2280);
    }
    return std::max<uint32_t>(h, index == 0 ? 4600 : 3000);
}

// Splits a 16-bit value over two neighbouring registers, high byte at the lower address. If the
// first write fails, the second is not tried.
HRESULT CRVD01V4::WriteWord(uint16_t high, uint16_t value) {
    const HRESULT hr = CmosWriteReg(high, static_cast<uint16_t>(value >> 8));
    if (hr < 0) return hr;
    return CmosWriteReg(static_cast<uint16_t>(high + 1), static_cast<uint16_t>(value & 0xFF));
}

HRESULT CRVD01V4::bSetExpoTime(uint32_t us) {
    const Exposure e = ExposureFor(us, SonyUsb2Row(model), m_lineLength, m_windowHeight);
    ZLOG_D("%s: %u, rows = %u, frame = %u, shift = %u", "bSetExpoTime", us, e.rows, e.frameLength, e.shift);
    // Rows, frame length and shift belong together, so they are sent inside one latch; a frame
    // taken with only some of them changed would be exposed wrongly. The shift goes to two
    // registers.
    const uint16_t list[] = {kLatch, 1,
                             0x0202, static_cast<uint16_t>((e.rows >> 8) & 0xFF),
                             0x0203, static_cast<uint16_t>(e.rows & 0xFF),
                             0x0340, static_cast<uint16_t>((e.frameLength >> 8) & 0xFF),
                             0x0341, static_cast<uint16_t>(e.frameLength & 0xFF),
                             0x3100, static_cast<uint16_t>(e.shift),
                             0x3210, static_cast<uint16_t>(e.shift),
                             kLatch, 0};
    return CmosPairs(list);
}

HRESULT CRVD01V4::bSetExpoGain(uint16_t gain) {
    const uint16_t a = GainWord(gain);
    // The upper two of the ten gain bits go to 0x0204 and the rest to 0x0205: 512 is sent as 2 and
    // 0.
    const uint16_t list[] = {
        kLatch, 1, 0x0204, static_cast<uint16_t>((a >> 8) & 3), 0x0205, static_cast<uint16_t>(a & 0xFF),
        kLatch, 0};
    return CmosPairs(list);
}

HRESULT CRVD01V4::bSetSpeed(uint16_t level) {
    // Relies on the width and resolution of the current window, so it has to run again whenever
    // either changes; WriteWindow does so at its end.
    m_lineLength =
        static_cast<uint16_t>(LineLengthFor(level, resolutionIndex, m_windowWidth, SonyUsb2Row(model)));
    ZLOG_D("%s: %hu, linelength = %hu", "bSetSpeed", level, m_lineLength);
    const uint16_t list[] = {kLatch, 1,
                             0x0342, static_cast<uint16_t>(m_lineLength >> 8),
                             0x0343, static_cast<uint16_t>(m_lineLength & 0xFF),
                             kLatch, 0};
    return CmosPairs(list);
}

HRESULT CRVD01V4::WriteWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y) {
    // Stored before anything is sent, because the tSetSpeed call at the end and later exposures
    // work from these.
    m_windowWidth = w;
    m_windowHeight = h;
    const unsigned r = resolutionIndex > 2 ? 2 : resolutionIndex;
    const uint32_t k = r == 0 ? 1 : r == 1 ? 2 : 4;
    // The extra is 8 x (k - 1), which makes the sensor span exactly k times the output size w + 8.
    // For w = 1792, k = 2 and x = 0 the columns run from 192 to 3791, that is 3600 = 2 x 1800.
    const uint32_t extra = r == 0 ? 0 : r == 1 ? 8 : 24;
    const uint32_t xEnd = k * w + k * x + 200 + extra, yEnd = k * h + k * y + 152 + extra;
    const uint32_t xStart = k * x + 192, yStart = k * y + 144;
    ZLOG_D("%s: %hu, %hu, %hu, %hu", "WriteWindow", w, h, x, y);
    HRESULT hr;
    const struct {
        uint16_t address;
        // Wider than the register, so the sums are formed in 32 bits and cut to 16 only when
        // written.
        uint32_t value;
    } words[] = {{0x0344, xStart},   {0x0346, yStart}, {0x0348, xEnd - 1},
                 {0x034A, yEnd - 1}, {0x034C, w + 8u}, {0x034E, h + 8u}};
    for (const auto& word : words)
        if ((hr = WriteWord(word.address, static_cast<uint16_t>(word.value))) < 0) return hr;
    const uint16_t fixed[] = {0x0401, 0, 0x0404, 0, 0x0405, 0x10, 0x0408, 0, 0x0409, 0, 0x040A, 0, 0x040B, 0};
    if ((hr = CmosPairs(fixed)) < 0) return hr;
    if ((hr = WriteWord(0x040C, static_cast<uint16_t>(w + 8))) < 0) return hr;
    if ((hr = WriteWord(0x040E, static_cast<uint16_t>(h + 8))) < 0) return hr;
    // The bridge is told the plain size w by h, without the 8 extra columns and rows the sensor
    // puts out, low byte first.
    const uint16_t bridge[] = {0x27E5, 0xE9,
                               0x27E6, 0x0B,
                               0x2710, 0x73,
                               0x2720, 4,
                               0x2721, 0,
                               0x2722, 4,
                               0x2723, 0,
                               0x2724, static_cast<uint16_t>(w & 0xFF),
                               0x2725, static_cast<uint16_t>(w >> 8),
                               0x2726, static_cast<uint16_t>(h & 0xFF),
                               0x2727, static_cast<uint16_t>(h >> 8)};
    if ((hr = BridgePairs(bridge, sizeof bridge / sizeof bridge[0])) < 0) return hr;
    return tSetSpeed(speed, true);
}

HRESULT CRVD01V4::InitSensor(uint16_t w, uint16_t h, uint16_t x, uint16_t y) {
    HRESULT hr = Set2630Format(w, h);
    if (hr < 0) return hr;
    if ((hr = bLegacyInit(2)) < 0) return hr;
    if ((hr = BridgePairs(kRvd01v4BridgeRun.data(), kRvd01v4BridgeRun.size())) < 0) return hr;
    if ((hr = BridgeWrite(0x275A, SonyUsb2Row(model) ? 9 : 3)) < 0) return hr;
    if ((hr = BridgePairs(kRvd01v4BridgePulses,
                          sizeof kRvd01v4BridgePulses / sizeof kRvd01v4BridgePulses[0])) < 0)
        return hr;
    Rvd01v4ProbeContext probe{this};
    // Stops the start here if the chip does not answer as expected, before any sensor register has
    // been written.
    if ((hr = ProbeChipId(Rvd01v4ReadChip, &probe, kChipId, "InitSensor")) < 0) return hr;
    if ((hr = CmosPairs(kRvd01v4Clock)) < 0) return hr;
    if ((hr = CmosWritePairs(kTuning.data(), kTuning.size())) < 0) return hr;
    if ((hr = CmosPairs(kOutputFormat)) < 0) return hr;
    if ((hr = CmosWritePairs(kRvd01v4Output.data(), kRvd01v4Output.size())) < 0) return hr;
    // Binning is written before the window, whose coordinates are scaled for the same resolution
    // index.
    if ((hr = CmosPairs(kBinning[resolutionIndex > 2 ? 2 : resolutionIndex])) < 0) return hr;
    return WriteWindow(w, h, x, y);
}

HRESULT CRVD01V4::ResendGain() {
    ZLOG_D("%s", "CallExpoGain");
    PipeLineBase* pl = Pipeline();
    return pl ? ExpoGain(pl->Param.expoGain, true) : ZECAM_S_OK;
}

HRESULT CRVD01V4::SensorStart() {
    uint16_t w = 0, h = 0;
    FullSize(resolutionIndex, w, h);
    const HRESULT hr = InitSensor(w, h, 0, 0);
    if (hr < 0) return hr;
    // InitSensor does not touch the streaming register, so frames begin only once the whole set-up
    // has succeeded.
    return StreamOn();
}

HRESULT CRVD01V4::StreamOn() {
    return CmosWriteReg(kStreaming, 1);
}

BaseImpl* NewUsbRVD01V4(const char* id, Implcfg* configuration, const Model* model) {
    return NewUsb<ImplRVD01V4>(id, configuration, model);
}

} // namespace zecam
