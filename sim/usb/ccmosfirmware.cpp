#include "sim/usb/ccmosfirmware.h"

#include "usb/vendorrequest.h"

#include <algorithm>
#include <cmath>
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

// Where a model's sensor reads out its window: the registers its units program with the window's left
// column and top row. A start reads as a word (whole, a low byte with the high bits under a mask in the
// next register, or a high byte followed by the low one), from the registers request 0x0B wrote or, with
// fpga set, the words request 0x0D wrote; the column (row) is (start x mul - offset) / div. The column
// span register tells the readout: it holds the frame's width plus spanPast at full resolution, counted
// from the start where spanFromStart is set, or k x the width plus a binned readout's past (binned). The
// frame shows that window of the sensor's scene (of the binned image's); the modes whose FPGA cuts the
// window out of a whole image are kCropLaws, the RVC sensors kRvcLaws; a window off the sensor, or
// registers that fit none of these, show the scene laid out over the frame alone.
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
    // The binned readouts: a span of k x the frame's width plus past reads out binned k x k; the window's
    // column (row) is then its start's column (row) over k on the binned image (BinnedSize).
    struct Binned {
        uint8_t k;
        int32_t past;
    } binned[2] = {{0, 0}, {0, 0}};
};

// The image a k x k binned readout gives: 16 sites more each way than the sensor's size over k, as the
// sensor has a few sites beyond its nominal size (a binned resolution may be wider than its share).
uint32_t BinnedSize(uint32_t size, uint32_t k) {
    return k <= 1 ? size : (size + k - 1) / k + 16;
}

// Where a model's FPGA cuts its window out of the whole image of a sensor mode that reads out at a
// resolution of its own (mode register modeAt holds modeValue): the image's size, and the window's column
// (FPGA word xAt x xUnit - xOffset) and row (word yAt - yOffset). The frame shows that window of the
// image: a binned image has the scene laid over it as over a sensor; a mode that crops the sensor reads
// the sensor's own sites, its image lying at (cropLeft, cropTop) on the whole sensor (cropLeft -1: binned).
// A mode may run its own line clock (clocksPerUs, sensor clocks a microsecond in place of its exposure
// law's; 0: the law's), and a binned readout may sum its sites (sites, the sites each sample adds up:
// the picture is that much brighter at one exposure and gain) where others average them.
struct CropLaw {
    const char* code;
    bool modeFpga; // the mode register is an FPGA word
    uint16_t modeAt, modeValue;
    uint32_t width, height;
    uint16_t xAt;
    int32_t xUnit, xOffset;
    uint16_t yAt;
    int32_t yOffset;
    int32_t cropLeft = -1, cropTop = -1;
    double clocksPerUs = 0;
    uint32_t sites = 1;
};

// The 1920 x 1080 modes of RVB01 and RVB01V2 read the middle of the sensor, as their 1600 x 1200 window
// lies in its middle; RVB01's runs its sensor clock at 48 a microsecond (64 in its other modes).
// RVB02's 1296 x 972 mode (sensor mode register 0x3018 := 1, which its resolution lists write; 4 is
// the full mode) sums each 2 x 2 block of sites: the same picture takes a quarter of the full mode's
// exposure, which the host's still switch between the two modes allows for.
const CropLaw kCropLaws[] = {
    {"RVB01", false, 0x3007, 0x10, 1920, 1080, 0x8600, 4, 8, 0x8800, 21, (2048 - 1920) / 2, (1536 - 1080) / 2,
     48.0},
    {"RVB01V2", false, 0x3007, 0x10, 1920, 1080, 0xA600, 4, 0, 0xA800, 21, (2048 - 1920) / 2,
     (1536 - 1080) / 2},
    {"RVB02", false, 0x3018, 0x01, 1296, 972, 0xA600, 8, 8, 0xA800, 8, -1, -1, 0, 4},
    {"RVB03", false, 0x300E, 0x24, 1280, 720, 0x8600, 4, 4, 0x8800, 15},
};

// Where a model's sensor keeps its black level (the pedestal a dark site reads, sent as it is): one sensor
// word, counting in samples of bits8 bits while the camera sends 8-bit samples and of the model's deep
// depth in its deep mode. The sensor comes up at powerOn (15 at 8 bits); the host writes its own level
// at every start (the SDK's default is 0). The models not listed have no black level to set: their
// sensors hold black at 0.
struct BlackLevelLaw {
    const char* code;
    uint16_t at;
    uint8_t bits8;
    uint16_t powerOn;
};
const BlackLevelLaw kBlackLevelLaws[] = {
    {"RVE02", 0x301E, 12, 240},
};
const BlackLevelLaw* BlackLevelLawOf(const CmosModelFirmware& model) {
    for (const BlackLevelLaw& l : kBlackLevelLaws)
        if (std::strcmp(l.code, model.code) == 0) return &l;
    return nullptr;
}

// The RVC sensors' window: row start (register 0x01) = k x row + rowStart, column start (0x02) = k x
// column + colStart, k = 1 + the low nibble of the address modes (0x22, 0x23), in the binned image
// (BinnedSize).
struct RvcStarts {
    uint8_t k;
    uint16_t rowStart, colStart;
};
struct RvcLaw {
    const char* code;
    RvcStarts starts[3];
};
const RvcLaw kRvcLaws[] = {
    {"RVC01", {{1, 20, 32}, {2, 20, 32}, {3, 22, 36}}},
    {"RVC02", {{1, 54, 16}, {2, 66, 32}, {4, 66, 32}}},
};

const WindowLaw kWindowLaws[] = {
    {"RVB01", false, WordForm::LowFirst, {0x303C, 0x0F, 1, 8, 1}, {0x3038, 0x07, 1, 8, 1}, 0x303E, 0, false},
    // Its 1024 x 768 reads 2x2 binned (columns 2 x the width).
    {"RVB01V2",
     false,
     WordForm::LowFirst,
     {0x303C, 0x0F, 1, 8, 1},
     {0x3038, 0x07, 1, 8, 1},
     0x303E,
     0,
     false,
     0,
     0,
     {{2, 0}, {0, 0}}},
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
     0x4000,
     {{2, 5}, {4, 9}}},
    {"RVD01V4",
     false,
     WordForm::HighFirst,
     {0x0344, 0, 1, 192, 1},
     {0x0346, 0, 1, 144, 1},
     0x0348,
     7,
     true,
     0,
     0,
     {{2, 15}, {4, 31}}},
    {"RVE02",
     true,
     WordForm::Whole,
     {0x0344, 0, 1, 0, 1},
     {0x0346, 0, 1, 0, 1},
     0x0348,
     3,
     true,
     0,
     0,
     {{2, 5}, {4, 9}}},
};

// Whether a write to the address (an FPGA word where fpga is set) moves the model's window.
bool MovesWindow(const CmosModelFirmware& model, uint16_t address, bool fpga) {
    for (const CropLaw& law : kCropLaws) {
        if (std::strcmp(law.code, model.code) != 0) continue;
        if ((fpga == law.modeFpga && address == law.modeAt) ||
            (fpga && (address == law.xAt || address == law.yAt)))
            return true;
    }
    for (const RvcLaw& law : kRvcLaws)
        if (std::strcmp(law.code, model.code) == 0 && !fpga && (address == 0x01 || address == 0x02))
            return true;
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

// The models whose sensor takes a shutter value (ExposureLaw): frame length and line length are their
// FPGA words (0x4000 high, 0x5000 low; 0x8000), the shutter and gain registers are sensor registers.
constexpr uint16_t kFpgaFrameHigh = 0x4000;
constexpr uint16_t kFpgaFrameLow = 0x5000;
constexpr uint16_t kFpgaLineLength = 0x8000;

const ExposureLaw kExposureLaws[] = {
    {"RVB01", 0x301E, 0x01, 64.0, 0x3014, 0x3015, 0xFF, 0.01, 200.0},
    {"RVB01V2", 0x301E, 0x01, 27.0, 0x3014, 0x3015, 0xFF, 0.01, 200.0},
    {"RVB02", 0x3058, 0x0F, 24.0, 0x30E8, 0x30E9, 0x07, 0.01, 200.0 / 3.0},
    {"RVB03", 0x3034, 0x01, 128.0, 0x301F, 0x3020, 0xFF, 0.0142, 0.0},
};

// How the models that program the exposed rows themselves do: rows (register rowsAt) x the line length
// (register lineAt, in clocks) over the clock; the gain code's register and form.
enum class GainForm : uint8_t {
    Steps,     // RVD01: 0x1000 + v, then v / 2 + 0x1080, v / 4 + 0x1180, v / 8 + 0x1980 or + 0x2980
    Nibble,    // RVD02: the top nibble n times the low 12 bits
    Bridge,    // RVC02V4: 0x2000 + 16.67 (x - 1) below 2x, 0x2010 at 2x, 32 x << 7 | 0x10 above
    Exponent,  // RVE02: f << 7 | e | d, v = f over 0.64, 0.32, 0.2133 or 0.16 by e | d, v = 1.1 gain + 30
    RvcLinear, // RVC01: 0x100 + 15 gain / 100 up to 63, then 15 gain / 200 + 64
    Inverse,   // RVD01V4: (1 - 100 / gain) x 1024, ten bits, high byte first
};
struct CmosRowsLaw {
    const char* code;
    uint16_t rowsAt;
    uint16_t lineAt; // 0: the RVC row period (horizontal blanking 0x05 + the width + the mode's constant)
    double clocksPerUs;
    uint16_t gainAt;
    GainForm gain;
    // Rows, line length and gain are two byte registers, high byte first; the rows count 2^shift each
    // (register shiftAt; 0: none).
    bool highFirst = false;
    uint16_t shiftAt = 0;
};

const CmosRowsLaw kRowsLaws[] = {
    // The clock follows the speed level (PLL 0x0306 = 40 + 8 level): 50 + 10 level clocks a microsecond.
    {"RVD01", 0x3012, 0x300C, 0, 0x3056, GainForm::Steps},
    {"RVD02", 0x3012, 0x300C, 95.83, 0x3056, GainForm::Nibble},
    {"RVC02V4", 0x3012, 0x300C, 191.325, 0x305E, GainForm::Bridge},
    {"RVE02", 0x3012, 0x0342, 534.0, 0x305E, GainForm::Exponent},
    // The row period in pixel clocks at 48 a microsecond, the clock divided as the clock word says.
    {"RVC01", 0x09, 0, 48.0, 0x2B, GainForm::RvcLinear},
    {"RVD01V4", 0x0202, 0x0342, 420.0, 0x0204, GainForm::Inverse, true, 0x3100},
};

const CmosRowsLaw* RowsLawOf(const CmosModelFirmware& model) {
    for (const CmosRowsLaw& l : kRowsLaws)
        if (std::strcmp(l.code, model.code) == 0) return &l;
    return nullptr;
}

// The gain in percent that a code of the form stands for; index: the resolution index (RVE02 halves its
// value off the first resolution).
double DecodeGain(GainForm form, uint32_t c, unsigned index) {
    switch (form) {
    case GainForm::Steps: {
        // The channel's code carries 1.05 x the gain.
        const double v = c < 0x1080   ? double(c) - 0x1000
                         : c < 0x1180 ? 2.0 * (c - 0x1080)
                         : c < 0x1980 ? 4.0 * (c - 0x1180)
                         : c < 0x2980 ? 8.0 * (c - 0x1980)
                                      : 8.0 * (c - 0x2980);
        return v * 100.0 / 105.0;
    }
    case GainForm::Nibble:
        return double(c >> 12) * (c & 0xFFF) * 100.0 / 105.0;
    case GainForm::Bridge:
        if (c >= 0x2080) return (c >> 7) / 32.0 * 100.0;
        if (c == 0x2010) return 200.0;
        return (1.0 + (double(c) - 0x2000) / 16.666666) * 100.0;
    case GainForm::Exponent: {
        const uint32_t f = c >> 7, ed = c & 0x7F;
        const double v = ed == 9 ? f / 0.64 : ed == 10 ? f / 0.32 : ed == 14 ? f / 0.213333 : f / 0.16;
        return ((index ? 2 * v : v) - 30.0) * 10.0 / 11.0;
    }
    case GainForm::Inverse:
        return 100.0 / (1.0 - (c & 0x3FF) / 1024.0);
    case GainForm::RvcLinear: {
        const uint32_t code = c & 0xFF;
        return code < 64 ? code * 100.0 / 15 : (code - 64) * 200.0 / 15;
    }
    }
    return 100;
}

const ExposureLaw* LawOf(const CmosModelFirmware& model) {
    for (const ExposureLaw& l : kExposureLaws)
        if (std::strcmp(l.code, model.code) == 0) return &l;
    return nullptr;
}

bool KnowsExposure(const CmosModelFirmware& model) {
    return std::strcmp(model.code, "RVC02") == 0 || LawOf(model) != nullptr || RowsLawOf(model) != nullptr;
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
    if (const BlackLevelLaw* law = BlackLevelLawOf(model)) {
        if (model.geometry == CmosGeometry::RegWords)
            setFpgaReg(law->at, law->powerOn);
        else
            setReg(law->at, law->powerOn);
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
    applyBlackLevel();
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
    if (processorWbSumsSent() && processorWbSums(counter, bits, sums))
        PutTrailerSums(out, bytes, kSimWbSums, sums);
}

void CCmosFirmware::placeWindow(SimFrameFormat& f) const {
    f.sensorWidth = f.sensorHeight = f.windowLeft = f.windowTop = 0;
    auto placeOn = [&f](int64_t left, int64_t top, uint32_t width, uint32_t height) {
        if (left < 0 || top < 0 || left + f.width > width || top + f.height > height) return;
        f.sensorWidth = width;
        f.sensorHeight = height;
        f.windowLeft = uint32_t(left);
        f.windowTop = uint32_t(top);
    };
    for (const CropLaw& law : kCropLaws) {
        if (std::strcmp(law.code, m_model.code) != 0) continue;
        if ((law.modeFpga ? fpgaReg(law.modeAt) : reg(law.modeAt)) != law.modeValue) break;
        const int64_t left = int64_t(fpgaReg(law.xAt)) * law.xUnit - law.xOffset,
                      top = int64_t(fpgaReg(law.yAt)) - law.yOffset;
        if (left < 0 || top < 0 || left + f.width > law.width || top + f.height > law.height) return;
        if (law.cropLeft >= 0)
            placeOn(left + law.cropLeft, top + law.cropTop, m_model.width, m_model.height);
        else
            placeOn(left, top, law.width, law.height);
        return;
    }
    for (const RvcLaw& law : kRvcLaws) {
        if (std::strcmp(law.code, m_model.code) != 0) continue;
        const uint32_t k = 1 + (reg(0x22) & 0xF);
        for (const RvcStarts& st : law.starts) {
            if (st.k != k) continue;
            const int64_t row = int64_t(reg(0x01)) - st.rowStart, column = int64_t(reg(0x02)) - st.colStart;
            if (row % k || column % k) return;
            placeOn(column / k, row / k, BinnedSize(m_model.width, k), BinnedSize(m_model.height, k));
        }
        return;
    }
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
        int64_t k = 1;
        if (law.span) {
            const int64_t span = word(law.span, 0xFF) - (law.spanFromStart ? word(law.h.at, 0xFF) : 0);
            k = span == int64_t(f.width) + law.spanPast ? 1 : 0;
            for (const WindowLaw::Binned& b : law.binned)
                if (!k && b.k && span == int64_t(b.k) * f.width + b.past) k = b.k;
            if (!k) return;
        }
        auto place = [&](const StartRegister& r) -> int64_t {
            const int64_t v = word(r.at, r.highMask) * r.mul - r.offset;
            return v < 0 || v % (r.div * k) != 0 ? -1 : v / (r.div * k);
        };
        const uint32_t width = BinnedSize(m_model.width, uint32_t(k)),
                       height = BinnedSize(m_model.height, uint32_t(k));
        int64_t left = place(law.h);
        const int64_t top = place(law.v);
        if (left >= 0 && law.mirrorAt && (at(law.mirrorAt) & law.mirrorBit) != 0)
            left = int64_t(width) - f.width - left;
        placeOn(left, top, width, height);
        return;
    }
}

double CCmosFirmware::exposureTime() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!KnowsExposure(m_model)) return 0;
    if (const CmosRowsLaw* law = RowsLawOf(m_model)) {
        // A word of the law's registers: one register, or two bytes high first.
        auto lawWord = [&](uint16_t address) -> uint32_t {
            if (!law->highFirst) return sensorWord(address);
            return uint32_t(sensorWord(address) & 0xFF) << 8 | (sensorWord(uint16_t(address + 1)) & 0xFF);
        };
        static const uint16_t kRvcRowConstant[3] = {369, 695, 1013}, kRvcRowMinimum[3] = {647, 1305, 1947};
        const uint32_t k = 1 + (reg(0x22) & 0xF), m = k >= 3 ? 2 : k - 1;
        double line = 0;
        if (law->lineAt)
            line = lawWord(law->lineAt);
        else
            // The clock word (0x0A) divides the pixel clock by 4, 2 or 1 (low bits 2, 1, 0).
            line = std::max<double>(double(reg(0x05)) + frameFormat().width + kRvcRowConstant[m],
                                    kRvcRowMinimum[m]) *
                   double(1u << (reg(0x0A) & 3));
        const uint16_t pll = reg(0x0306);
        const double clocks =
            law->clocksPerUs > 0 ? law->clocksPerUs : 50.0 + 10.0 * (pll >= 40 ? (pll - 40) / 8 : 0);
        // A shutter of no rows still integrates part of a row: the picture darkens, it does not keep what
        // it showed before.
        const double rows =
            std::max(0.25, double(lawWord(law->rowsAt)) * (law->shiftAt ? 1u << (reg(law->shiftAt) & 7) : 1));
        return line > 0 ? rows * line / clocks : 0;
    }
    if (const ExposureLaw* law = LawOf(m_model)) {
        double clocks = law->clocksPerUs;
        uint32_t sites = 1;
        modeReadout(clocks, sites);
        const uint32_t frame = uint32_t(fpgaReg(kFpgaFrameHigh)) << 16 | fpgaReg(kFpgaFrameLow);
        const uint32_t line = fpgaReg(kFpgaLineLength);
        const uint32_t shutter = (reg(law->shutter) & 0xFF) | (reg(uint16_t(law->shutter + 1)) & 0xFF) << 8 |
                                 uint32_t(reg(uint16_t(law->shutter + 2)) & law->shutterHighMask) << 16;
        if (frame == 0 || line == 0) return 0;
        return double(frame > shutter ? frame - shutter : 1) * line / clocks;
    }
    uint32_t clocks = 0;
    for (const PllClock& p : kRvc02Clocks)
        if (p.factors == reg(0x11) && p.divider == reg(0x12)) clocks = p.clocksPerUs;
    const uint32_t rows = uint32_t(reg(0x08)) << 16 | reg(0x09);
    const uint32_t period = 2u * reg(0x05) + frameFormat().width;
    return clocks ? double(rows) * period / clocks : 0;
}

double CCmosFirmware::exposureGain() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (const CmosRowsLaw* law = RowsLawOf(m_model)) {
        // A word of the law's registers: one register, or two bytes high first.
        auto lawWord = [&](uint16_t address) -> uint32_t {
            if (!law->highFirst) return sensorWord(address);
            return uint32_t(sensorWord(address) & 0xFF) << 8 | (sensorWord(uint16_t(address + 1)) & 0xFF);
        };
        // RVE02 keeps its resolution index in register 0x2000.
        return DecodeGain(law->gain, lawWord(law->gainAt), reg(0x2000));
    }
    if (const ExposureLaw* law = LawOf(m_model)) {
        const uint32_t code = (reg(law->gainLow) & 0xFF) | uint32_t(reg(law->gainHigh) & law->gainMask) << 8;
        return law->logGain(code);
    }
    if (!KnowsExposure(m_model) || reg(0x2B) < 0x100) return 0;
    const uint32_t code = reg(0x2B) & 0xFF;
    return code < 64 ? code * 100.0 / 12 : (code - 64) * 200.0 / 12;
}

void CCmosFirmware::applyBlackLevel() {
    const BlackLevelLaw* law = BlackLevelLawOf(m_model);
    if (!law) return;
    const bool deep = m_model.deepBits && reg(kRegDepth) == 1;
    setBlackLevel(sensorWord(law->at), deep ? m_model.deepBits : law->bits8);
}

void CCmosFirmware::modeReadout(double& clocksPerUs, uint32_t& sites) const {
    for (const CropLaw& law : kCropLaws) {
        if (std::strcmp(law.code, m_model.code) != 0) continue;
        if ((law.modeFpga ? fpgaReg(law.modeAt) : reg(law.modeAt)) != law.modeValue) return;
        if (law.clocksPerUs > 0) clocksPerUs = law.clocksPerUs;
        sites = law.sites;
        return;
    }
}

void CCmosFirmware::applyExposure() {
    const double t = exposureTime(), gain = exposureGain();
    if (t <= 0 || gain <= 0) return; // not programmed yet: the scene shows as drawn
    double clocks = 0;
    uint32_t sites = 1;
    modeReadout(clocks, sites);
    const double scale = t / 10000.0 * gain / 100.0 * sites * 4096.0;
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
    applyBlackLevel();
    if (LawOf(m_model) || RowsLawOf(m_model)) applyExposure();
    if ((address == kRegDepth && m_model.deepBits) || MovesWindow(m_model, address, false)) applyFormat();
    switch (m_model.geometry) {
    case CmosGeometry::RvcWindow:
        // The sensor reads each frame out with the window its registers hold when the frame begins (the
        // frame being sent keeps its own to its end). The host writes the window one register a request,
        // with no hold on the frame starts, so a frame that begins between two of the writes reads out a
        // window half programmed (0x22 written before 0x23: the rows binned, the columns not yet), as this
        // sensor does: such a frame has a size of its own, which the host's reads pass over.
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

uint16_t CCmosFirmware::sensorWord(uint16_t address) const {
    return m_model.geometry == CmosGeometry::RegWords ? fpgaReg(address) : reg(address);
}

void CCmosFirmware::onFpgaWrite(uint16_t address, uint16_t value) {
    applyBlackLevel();
    if (m_model.geometry == CmosGeometry::RegWords && RowsLawOf(m_model)) applyExposure();
    if (LawOf(m_model) &&
        (address == kFpgaFrameHigh || address == kFpgaFrameLow || address == kFpgaLineLength))
        applyExposure();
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
