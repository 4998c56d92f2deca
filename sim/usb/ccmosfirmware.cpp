#include "sim/usb/ccmosfirmware.h"

#include "usb/vendorrequest.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zecam::sim {

namespace {

constexpr uint16_t kFpgaChipId = 0xFFFF;
constexpr uint16_t kFpgaVersion = 0xFEFF;
constexpr uint16_t kFpgaStream = 0x0A00;
constexpr uint16_t kReadyReplyBytes = 3;
constexpr uint8_t kReqBridgeWrite = 0x51;
constexpr uint16_t kRegDepth = 0x0200; // 1: two-byte samples of the model's deep mode

// The models of the family the simulator presents. RVB01V2's FPGA is a new one (0x103 on).
const CmosModelFirmware kModels[] = {
    {"RVB01", 0, 0x0100, 0x3016, 9, 0x8200, 0x8400, 4, 2048, 1536},
    {"RVB01V2", 0, 0x0103, 0x3016, 9, 0xA200, 0xA400, 4, 2048, 1536},
    {"RVB02", 0x335A, 0x0100, 0, 0, 0xA200, 0xA400, 8, 2592, 1944},
    {"RVB03", 0, 0x0100, 0x3011, 0x10, 0x8200, 0x8400, 4, 3072, 1728},
    {"RVC01", 0, 0, 0, 0, 0, 0, 1, 2048, 1536, CmosGeometry::RvcWindow},
    {"RVC02", 0, 0, 0, 0, 0, 0, 1, 2592, 1944, CmosGeometry::RvcWindow},
    // RVD01 sends one byte beyond the pixels (revision above 2); RVD02's first product id; RVE02 reaches
    // its sensor with requests 0x0C/0x0D and its FPGA words with 0x0B, ends frames with 52 bytes and sends
    // 12-bit samples in its deep mode.
    {"RVD01", 0, 0, 0, 0, 0, 0, 1, 3584, 2746, CmosGeometry::SensorOutput, 0, 0, 0x0A, 1},
    {"RVD02", 0, 0, 0, 0, 0, 0, 1, 4096, 3286, CmosGeometry::SensorOutput, 0, 0x2E00},
    {"RVE02", 0x1820, 0x0502, 0, 0, 0xA200, 0xA400, 4, 4912, 3684, CmosGeometry::RegWords, 0, 0x5000, 0x0C,
     52, 0, 0, 12},
    {"RVC02V4", 0, 0, 0, 0, 0, 0, 1, 2592, 1944, CmosGeometry::Bridge, 0, 0x0457},
    {"RVD01V4", 0, 0, 0, 0, 0, 0, 1, 3664, 2748, CmosGeometry::Bridge, 0x16, 0x0500, 0x0A, 0, 0x17, 0x7700},
};

// Where a model's sensor reads out its window at its first resolution: the registers its units program
// with the window's left column and top row. A start reads as a word (whole, a low byte with the high
// bits under a mask in the next register, or a high byte followed by the low one), from the registers
// request 0x0B wrote or, with fpga set, the words request 0x0D wrote; the column (row) is
// (start x mul - offset) / div. The column span register tells the first resolution from the others:
// it holds the frame's width plus spanPast, counted from the start where spanFromStart is set. The
// frame shows that window of the sensor's scene; a model not listed (RVC01, RVC02), another resolution,
// or a window off the sensor shows the scene laid out over the frame alone.
enum class WordForm : uint8_t { Whole, LowFirst, HighFirst };

struct StartRegister {
    uint16_t at;
    uint8_t highMask;
    int32_t mul, offset, div;
};

struct WindowLaw {
    const char* code;
    bool fpga;
    WordForm form;
    StartRegister h, v;
    uint16_t span;
    int32_t spanPast;
    bool spanFromStart;
    uint16_t mirrorAt = 0;  // while this register has mirrorBit set the sensor reads out mirrored left to
    uint16_t mirrorBit = 0; // right, and the column start counts from the right edge (0: never)
};

const WindowLaw kWindowLaws[] = {
    {"RVB01", false, WordForm::LowFirst, {0x303C, 0x0F, 1, 8, 1}, {0x3038, 0x07, 1, 8, 1}, 0x303E, 0, false},
    {"RVB01V2",
     false,
     WordForm::LowFirst,
     {0x303C, 0x0F, 1, 8, 1},
     {0x3038, 0x07, 1, 8, 1},
     0x303E,
     0,
     false},
    // Rows in pairs from 176, columns from 48 on.
    {"RVB02",
     false,
     WordForm::LowFirst,
     {0x302C, 0xFF, 1, 48, 1},
     {0x3074, 0xFF, 1, 176, 2},
     0x302E,
     24,
     false},
    // The FPGA's output window: columns in units of 4 from 4 on, rows from 19 on.
    {"RVB03", true, WordForm::Whole, {0x8600, 0, 4, 4, 1}, {0x8800, 0, 1, 19, 1}, 0, 0, false},
    {"RVC02V4",
     false,
     WordForm::Whole,
     {0x0344, 0, 1, 4, 1},
     {0x0346, 0, 1, 4, 1},
     0x0348,
     7,
     true,
     0x3040,
     0x4000},
    {"RVD01V4", false, WordForm::HighFirst, {0x0344, 0, 1, 192, 1}, {0x0346, 0, 1, 144, 1}, 0x0348, 7, true},
    {"RVE02", true, WordForm::Whole, {0x0344, 0, 1, 0, 1}, {0x0346, 0, 1, 0, 1}, 0x0348, 3, true},
};

// Whether a write to the address (an FPGA word where fpga is set) moves the model's window.
bool MovesWindow(const CmosModelFirmware& model, uint16_t address, bool fpga) {
    for (const WindowLaw& law : kWindowLaws) {
        if (std::strcmp(law.code, model.code) != 0 || law.fpga != fpga) continue;
        for (const uint16_t at : {law.h.at, law.v.at, law.span, law.mirrorAt})
            if (at && (address == at || address == at + 1)) return true;
    }
    return false;
}

template <size_t I>
std::unique_ptr<CameraFirmware> Make(const CameraConfig& config) {
    return std::make_unique<CCmosFirmware>(config, kModels[I]);
}

const CameraFirmware::Factory kFactories[] = {Make<0>, Make<1>, Make<2>, Make<3>, Make<4>, Make<5>,
                                              Make<6>, Make<7>, Make<8>, Make<9>, Make<10>};
static_assert(sizeof kFactories / sizeof kFactories[0] == sizeof kModels / sizeof kModels[0],
              "one factory per model");

// RVC02's sensor: the shutter width in rows (0x09; 0x08 the upper part) lasts rows x the row period,
// 2 x the horizontal blanking (0x05) + the output width, over the pixel clock that the PLL setting
// (factors 0x11, divider 0x12) gives, in pixel clocks per microsecond. Its gain code (green 1, 0x2B, low
// byte) is 12 x gain / 100 up to 63, then (12 x gain / 200) + 64.
struct PllClock {
    uint16_t factors, divider, clocksPerUs;
};
constexpr PllClock kRvc02Clocks[] = {{0x1801, 11, 24}, {0x1401, 7, 30}, {0x1801, 8, 32}, {0x1801, 7, 36},
                                     {0x1401, 5, 40},  {0x1C01, 7, 42}, {0x1001, 3, 48}};

bool KnowsExposure(const CmosModelFirmware& model) {
    return std::strcmp(model.code, "RVC02") == 0;
}

CameraConfig WithLayout(CameraConfig config, const CmosModelFirmware& model) {
    if (model.geometry == CmosGeometry::Bridge) config.layout = StreamLayout::R2630;
    return config;
}

} // namespace

const CmosModelFirmware* CCmosFirmware::FindModel(const std::string& code) {
    for (const CmosModelFirmware& m : kModels)
        if (code == m.code) return &m;
    return nullptr;
}

CameraFirmware::Factory CCmosFirmware::FactoryFor(const std::string& code) {
    for (size_t i = 0; i < sizeof kModels / sizeof kModels[0]; ++i)
        if (code == kModels[i].code) return kFactories[i];
    return nullptr;
}

CCmosFirmware::CCmosFirmware(const CameraConfig& config, const CmosModelFirmware& model)
    : CameraFirmware(WithLayout(config, model)), m_model(model),
      m_processor((config.modelFlags & kSimModelProcessor) != 0) {
    setFpgaReg(kFpgaChipId, model.chipId);
    setFpgaReg(kFpgaVersion, model.fpgaVersion);
    if (model.geometry == CmosGeometry::FpgaWords) {
        setFpgaReg(model.widthWord, static_cast<uint16_t>(model.width / model.widthUnit));
        setFpgaReg(model.heightWord, static_cast<uint16_t>(model.height));
    } else if (model.geometry == CmosGeometry::RegWords) {
        // These cameras answer chip id and FPGA version as registers (request 0x0A).
        setReg(kFpgaChipId, model.chipId);
        setReg(kFpgaVersion, model.fpgaVersion);
    }
    applyFormat();
}

uint32_t CCmosFirmware::registerOr(uint16_t address, uint32_t otherwise) const {
    const uint16_t v = reg(address);
    return v ? v : otherwise;
}

void CCmosFirmware::applyFormat() {
    SimFrameFormat f = frameFormat();
    f.width = m_model.width;
    f.height = m_model.height;
    switch (m_model.geometry) {
    case CmosGeometry::FpgaWords:
        f.width = m_model.widthUnit * fpgaReg(m_model.widthWord);
        f.height = fpgaReg(m_model.heightWord);
        break;
    case CmosGeometry::RvcWindow: {
        const uint32_t kx = 1 + (reg(0x23) & 0xF), ky = 1 + (reg(0x22) & 0xF);
        if (reg(0x04)) f.width = (reg(0x04) + 1u) / kx;
        if (reg(0x03)) f.height = (reg(0x03) + 1u) / ky;
        break;
    }
    case CmosGeometry::SensorOutput:
        f.width = registerOr(0x034C, f.width);
        f.height = registerOr(0x034E, f.height);
        break;
    case CmosGeometry::RegWords:
        f.width = m_model.widthUnit * registerOr(m_model.widthWord, m_model.width / m_model.widthUnit);
        f.height = registerOr(m_model.heightWord, m_model.height);
        break;
    case CmosGeometry::Bridge: {
        auto word = [&](uint16_t low) -> uint32_t {
            const auto l = m_bridge.find(low), h = m_bridge.find(low + 1);
            return (l != m_bridge.end() ? l->second : 0) | (h != m_bridge.end() ? h->second : 0) << 8;
        };
        if (word(0x2724)) f.width = word(0x2724);
        if (word(0x2726)) f.height = word(0x2726);
        break;
    }
    }
    placeWindow(f);
    const bool deep = m_model.deepBits && reg(kRegDepth) == 1;
    f.bytesPerSample = deep ? 2 : 1;
    f.bitDepth = deep ? m_model.deepBits : 8;
    setFrameFormat(f);
    if (m_model.trailer)
        setFrameTrailer(m_model.trailer, [this](uint32_t counter, uint8_t* out, uint32_t bytes) {
            renderTrailer(counter, out, bytes);
        });
    else
        setFrameTrailer(0, nullptr);
}

void CCmosFirmware::renderTrailer(uint32_t counter, uint8_t* out, uint32_t bytes) const {
    std::memset(out, 0, bytes);
    if (!m_processor) return;
    // The processor's statistics of this frame in units of the model's deepest samples: the AE sums at
    // 0, 8 and 16 over its AE window (x / 4 at 0x7200, width 0x7400, y / 4 from the bottom 0x7600,
    // height 0x7800), the white-balance sums at kSimWbSums.
    const unsigned bits = m_model.deepBits ? m_model.deepBits : 8;
    int64_t sums[3];
    const SimFrameFormat f = frameFormat();
    const uint32_t x = 4u * m_aeLeft, w = reg(0x7400), y = 4u * reg(0x7600), h = reg(0x7800);
    if (bytes >= 24 && w && h && x + w <= f.width && y + h <= f.height) {
        FrameStream::WindowSums(f, counter, x, f.height - y - h, x + w, f.height - y, bits, sums);
        PutTrailerSums(out, bytes, {{0, 8, 16}, 8}, sums);
    }
    if (processorWbSums(counter, bits, sums)) PutTrailerSums(out, bytes, kSimWbSums, sums);
}

void CCmosFirmware::placeWindow(SimFrameFormat& f) const {
    f.sensorWidth = f.sensorHeight = f.windowLeft = f.windowTop = 0;
    for (const WindowLaw& law : kWindowLaws) {
        if (std::strcmp(law.code, m_model.code) != 0) continue;
        auto at = [&](uint16_t address) -> int64_t { return law.fpga ? fpgaReg(address) : reg(address); };
        auto word = [&](uint16_t address, uint8_t highMask) -> int64_t {
            switch (law.form) {
            case WordForm::LowFirst:
                return (at(address) & 0xFF) | (at(address + 1) & highMask) << 8;
            case WordForm::HighFirst:
                return (at(address) & 0xFF) << 8 | (at(address + 1) & 0xFF);
            case WordForm::Whole:
                break;
            }
            return at(address);
        };
        if (law.span) {
            const int64_t span = word(law.span, 0xFF) - (law.spanFromStart ? word(law.h.at, 0xFF) : 0);
            if (span != int64_t(f.width) + law.spanPast) return;
        }
        auto place = [&](const StartRegister& r) -> int64_t {
            const int64_t v = word(r.at, r.highMask) * r.mul - r.offset;
            return v < 0 || v % r.div != 0 ? -1 : v / r.div;
        };
        int64_t left = place(law.h);
        const int64_t top = place(law.v);
        if (left >= 0 && law.mirrorAt && (at(law.mirrorAt) & law.mirrorBit) != 0)
            left = int64_t(m_model.width) - f.width - left;
        if (left < 0 || top < 0 || left + f.width > m_model.width || top + f.height > m_model.height) return;
        f.sensorWidth = m_model.width;
        f.sensorHeight = m_model.height;
        f.windowLeft = uint32_t(left);
        f.windowTop = uint32_t(top);
        return;
    }
}

double CCmosFirmware::exposureTime() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!KnowsExposure(m_model)) return 0;
    uint32_t clocks = 0;
    for (const PllClock& p : kRvc02Clocks)
        if (p.factors == reg(0x11) && p.divider == reg(0x12)) clocks = p.clocksPerUs;
    const uint32_t rows = uint32_t(reg(0x08)) << 16 | reg(0x09);
    const uint32_t period = 2u * reg(0x05) + frameFormat().width;
    return clocks ? double(rows) * period / clocks : 0;
}

double CCmosFirmware::exposureGain() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!KnowsExposure(m_model) || reg(0x2B) < 0x100) return 0;
    const uint32_t code = reg(0x2B) & 0xFF;
    return code < 64 ? code * 100.0 / 12 : (code - 64) * 200.0 / 12;
}

void CCmosFirmware::applyExposure() {
    const double t = exposureTime(), gain = exposureGain();
    if (t <= 0 || gain <= 0) return; // not programmed yet: the scene shows as drawn
    const double scale = t / 10000.0 * gain / 100.0 * 4096.0;
    setExposureScale(static_cast<uint32_t>(std::min(scale, 4096.0 * 4096.0)));
}

void CCmosFirmware::setFpgaReadsInvalid(bool invalid) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_fpgaReadsInvalid = invalid;
}

void CCmosFirmware::setProbeId(uint16_t id) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_model.probeId = id;
}

bool CCmosFirmware::onVendorRequest(const FwRequest& call, uint8_t* data, UrbResult& reply) {
    if (call.request == kReqFpgaRead && call.in() && m_fpgaReadsInvalid) {
        const uint16_t v = fpgaReg(call.index);
        const uint8_t answer[4] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v), 0, 0};
        const uint32_t n = call.length < 4 ? call.length : 4;
        if (n) std::memcpy(data, answer, n);
        reply = {0, n};
        return true;
    }
    if (call.request == kReqBridgeWrite && !call.in()) {
        m_bridge[call.wIndex] = static_cast<uint8_t>(call.wValue);
        if (call.wIndex >= 0x2724 && call.wIndex <= 0x2727) applyFormat();
        return false;
    }
    const bool probe = call.request == m_model.probeRequest && call.in() && call.length == kReadyReplyBytes;
    for (const auto& [address, id] : {std::pair<uint16_t, uint16_t>{m_model.probeRegister, m_model.probeId},
                                      {m_model.probeRegister2, m_model.probeId2}}) {
        if (!probe || !id || call.wIndex != address) continue;
        data[0] = static_cast<uint8_t>(id >> 8);
        data[1] = static_cast<uint8_t>(id);
        data[2] = 0;
        reply = {0, kReadyReplyBytes};
        return true;
    }
    if (call.request == kReqFpgaRead && call.in() && call.length == kReadyReplyBytes) {
        // A 3-byte read with request 0x0C is a sensor-register read of the cameras that move their
        // sensor to requests 0x0C/0x0D: big-endian, from the registers request 0x0D wrote.
        const uint16_t v = fpgaReg(call.wIndex);
        data[0] = static_cast<uint8_t>(v >> 8);
        data[1] = static_cast<uint8_t>(v);
        data[2] = 0;
        reply = {0, kReadyReplyBytes};
        return true;
    }
    if (call.request != kReqRegRead || !call.in() || call.length != kReadyReplyBytes) return false;
    // The poll sends its register unkeyed.
    const uint16_t v = call.wIndex == m_model.readyRegister ? m_model.readyValue : reg(call.wIndex);
    data[0] = static_cast<uint8_t>(v);
    data[1] = static_cast<uint8_t>(v >> 8);
    data[2] = 0;
    reply = {0, kReadyReplyBytes};
    return true;
}

void CCmosFirmware::onRegisterWrite(uint16_t address, uint16_t value) {
    CameraFirmware::onRegisterWrite(address, value);
    if (address == 0x7200) m_aeLeft = value;
    if ((address == kRegDepth && m_model.deepBits) || MovesWindow(m_model, address, false)) applyFormat();
    switch (m_model.geometry) {
    case CmosGeometry::RvcWindow:
        if (address == 0x03 || address == 0x04 || address == 0x22 || address == 0x23) applyFormat();
        if (KnowsExposure(m_model)) applyExposure();
        break;
    case CmosGeometry::SensorOutput:
        if (address == 0x034C || address == 0x034E) applyFormat();
        break;
    case CmosGeometry::RegWords:
        if (address == m_model.widthWord || address == m_model.heightWord) applyFormat();
        break;
    default:
        break;
    }
}

void CCmosFirmware::onFpgaWrite(uint16_t address, uint16_t value) {
    if (m_model.geometry == CmosGeometry::FpgaWords &&
        (address == m_model.widthWord || address == m_model.heightWord))
        applyFormat();
    else if (MovesWindow(m_model, address, true))
        applyFormat();
    if (address != kFpgaStream) return;
    if (value == 0)
        stopStream();
    else if (value == 0xFFFF && m_streamWordZero)
        startStream();
    m_streamWordZero = value == 0;
}

} // namespace zecam::sim
