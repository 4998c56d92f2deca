#include "sim/usb/sonyfirmware.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

namespace zecam::sim {

namespace {

constexpr uint16_t kRegChipId = 0xFFFF;
constexpr uint16_t kRegFpgaVersion = 0xFEFF;
constexpr uint16_t kRegBitDepth = 0x0200;
constexpr uint16_t kRegStream = 0x0A00;
// Sensor page ports: device register 0x1000 + p := (r << 8) | v writes sensor register 0x2E00 + 0x100 p + r.
constexpr uint16_t kRegPortBase = 0x1000;
constexpr uint16_t kRegPortLast = 0x1007;
constexpr uint16_t kSensorPageBase = 0x2E00;
constexpr uint16_t kRegOutWidth = 0xA200;
constexpr uint16_t kRegOutHeight = 0xA400;
constexpr uint16_t kRegLongTrailer = 0xEE00;
constexpr uint8_t kReqTemperature = 0x28;
constexpr uint8_t kReqBulkList = 0x22;
constexpr uint16_t kBulkSensor = 0x0134;
constexpr uint16_t kBulkSensorLater = 0x026C;
constexpr uint16_t kRegChipIdLater = 0xFF00;
constexpr uint16_t kRegFpgaVersionLater = 0xFE00;
constexpr uint16_t kBulkFpga = 0x02BA;
constexpr uint16_t kBulkWidth = 0x0800; // width / 4
constexpr uint16_t kBulkHeight = 0x0900;

constexpr uint16_t kRegOutMode = 0xA600;
constexpr uint16_t kRegReadout = 0x2000;

// The models of the family the simulator presents. The FPGA version lies in the long-trailer range, so
// a started camera sends the trailer with its counters; the 68-byte trailer of RVA04 and RVA04V2 always
// carries them. The versions are those of current cameras: RVA04 and RVA05 take 1024-byte transfer
// blocks and 4-pixel widths (1280 on), RVA04V2 the frame-memory transfer set-up (1544 on), RVA06 the
// 100.8 MHz trailer clock (1280 on).
const SonyModelFirmware kModels[] = {
    {"RVA01", 0x250A, 0x0300, 1920, 1080, 10, 52, 60, 514, 4095, 90.668, 8, 0, 0, false},
    {"RVA02", 0x123A, 0x0300, 2048, 1536, 12, 52, 60, 512, 4095, 96.002, 8, 0, 0, false},
    {"RVA03", 0x230B, 0x0300, 3072, 2048, 12, 52, 60, 512, 4095, 91.638, 8, 0, 0, false},
    {"RVA04", 0x230B, 0x0500, 3072, 2048, 10, 68, 68, 0, 0xFFFF, 100.0, 4, 0, 0, false},
    {"RVA04V2", 0x230B, 0x0608, 3072, 2048, 10, 68, 68, 0, 0xFFFF, 100.0, 4, 0, 0, false},
    {"RVA05", 0x274A, 0x0500, 3840, 2160, 12, 52, 60, 512, 4095, 87.274, 4, 3, 6, false},
    {"RVA06", 0x334B, 0x0500, 3840, 2160, 12, 52, 60, 513, 4095, 100.8, 4, 0, 0, false},
    {"RVA07", 0x585C, 0x0500, 3840, 2160, 12, 60, 60, 0, 0xFFFF, 102.86, 4, 0, 0, false},
    {"RVA08", 0x226A, 0x0500, 4000, 3000, 12, 52, 60, 512, 4095, 98.18, 4, 0x0D, 10, false},
    {"RVA09", 0x183A, 0x0500, 5440, 3648, 12, 52, 60, 513, 4095, 98.18, 4, 0, 0, false},
    {"RVA10", 0x283D, 0x0500, 5440, 3648, 12, 60, 60, 0, 0xFFFF, 102.86, 4, 0, 0, true},
    {"RVE01", 0x1200, 0x0300, 4632, 3488, 12, 52, 60, 1, 0, 100.0, 4, 0, 0, false},
    {"RVE01V2", 0x676C, 0x0502, 4632, 3488, 10, 60, 60, 0, 0xFFFF, 100.0, 4, 0, 0, true, 20},
    {"RVE02V2", 0x676C, 0x0502, 4912, 3684, 10, 60, 60, 0, 0xFFFF, 100.0, 4, 0, 0, true, 20},
};

const ExposureLaw kExposureLaws[] = {
    {"RVA01", 0x3020, 0x01, 37.092, 0x3014, 0x3015, 0x03, 0.0115, 200.0},
    {"RVA02", 0x301E, 0x01, 27.0, 0x3014, 0x3015, 0xFF, 0.01, 200.0},
    {"RVA03", 0x3034, 0x01, 30.857, 0x301F, 0x3020, 0x01, 0.0142, 0.0},
    {"RVA04", 0x3034, 0x01, 43.2, 0x301F, 0x3020, 0x01, 0.0142, 0.0},
    {"RVA04V2", 0x3034, 0x01, 43.2, 0x301F, 0x3020, 0x01, 0.0142, 0.0},
    {"RVA05", 0x2E0C, 0x00, 48.0, 0x2E0A, 0x2E0B, 0x07, 2048.0, 204800.0, 0, 0, true},
    {"RVA06", 0x3058, 0x0F, 60.0, 0x30E8, 0x30E9, 0x07, 0.01, 200.0 / 3.0, 0x3030, 0x3034},
    // The sensor's frame and line lengths; the gain as RVA06's (its high conversion gain aside).
    {"RVA07", 0x3050, 0x0F, 74.25, 0x306C, 0x306D, 0x07, 0.01, 200.0 / 3.0, 0x3028, 0x302C},
    // A two-byte shutter on page 0 (0x0B, 0x0C); the gain reciprocal, on page 0 (0x09, 0x0A).
    {"RVA08", 0x2E0B, 0x00, 42.0, 0x2E09, 0x2E0A, 0x07, 2048.0, 204800.0, 0, 0, true},
    {"RVA09", 0x2E0B, 0x00, 48.0, 0x2E09, 0x2E0A, 0x07, 2048.0, 204800.0, 0, 0, true},
    // Written in bulk lists: a two-byte shutter, the sensor's frame and line lengths, a reciprocal gain.
    {"RVA10", 0x303B, 0x00, 72.0, 0x3042, 0x3043, 0x07, 2048.0, 204800.0, 0x3038, 0x3036, true},
    // Rows (0x0202), frame (0x0340) and line length (0x0342) as words at 1232 clocks a microsecond on
    // USB 3; the gain code (0x3062) is 160/3 x log10(gain x 0.01).
    // Its FPGA comes up at the line length of speed level 2 (930), which the host does not write at start.
    {"RVE01", 100, 0, 54.0, 97, 0, 0, 0.0115, 213.33333333333334, 0, 0, false, false, true, 930},
    {"RVE01V2", 0x0202, 0xFF, 1232.0, 0x3062, 0, 0xFF, 0.01, 160.0 / 3.0, 0x0340, 0x0342, false, true},
    {"RVE02V2", 0x0202, 0xFF, 1232.0, 0x3062, 0, 0xFF, 0.01, 160.0 / 3.0, 0x0340, 0x0342, false, true},
};

// Where a model's sensor reads out its window, at readout mode 0 (device register readout): the sensor
// registers of the horizontal start (low byte, then the high bits under hMask; the window's left column
// is that start less hOffset) and of the vertical start v (likewise under vMask). The row
// (vBase + vStep x v) / vUnit is the window's bottom edge (exclusive) where fromBottom is set, else its
// top row. While the sensor register hFlip (vFlip) holds 1 the sensor reads out mirrored and the
// start counts from the right (bottom) edge instead; hFlip kAlwaysMirrored is a sensor that always
// does. A sensor of 16-bit registers (words) takes each start whole, and reads out at its first mode only
// when its column end (hEnd) lies hEndPast beyond the last column. The frame shows that window of the
// sensor's scene; a model not listed, or a window off the
// sensor, shows the scene laid out over the frame alone.
struct WindowLaw {
    const char* code;
    uint16_t hStart;
    uint8_t hMask;
    uint32_t hOffset;
    uint16_t vStart;
    uint8_t vMask;
    int32_t vBase;
    int32_t vStep;
    int32_t vUnit;
    bool fromBottom;
    uint16_t hFlip = 0; // 0: none
    uint16_t vFlip = 0;
    uint16_t readout = kRegReadout;
    bool words = false;
    uint16_t hEnd = 0;
    uint32_t hEndPast = 0;
    // The 2 x 2 binned readout (binK 2; 0: none), at readout mode 1, or where hEnd is set when the column
    // end lies binK x the width plus binPast beyond the start: the starts count binned sites from their
    // own origin (binHOffset, binVBase), and the frame is that window of the binned image (BinnedSize).
    uint8_t binK = 0;
    uint32_t binHOffset = 0;
    int32_t binVBase = 0;
    uint32_t binPast = 0;
    // The readout mode r bins (r + 1) x (r + 1), its column start in sensor sites, its row start in the
    // binned image's rows.
    bool binByReadout = false;
    // The k x k view of the whole field (fieldK; 0: none). The host programs it as a window of the 2 x 2
    // readout's form from sensor site (fieldX, fieldY) on, two register steps a pixel of the view; no other
    // register tells it apart from a 2 x 2 window, so the sensor takes the mode from the window that starts
    // exactly there (the whole view, which every start programs first, and no 2 x 2 window can start
    // there at the host's steps of 16 columns and 4 rows) and keeps it for the windows that follow, until
    // a window starts at the 2 x 2 readout's own origin (binHOffset, -binVBase) or is a 1:1 window.
    uint8_t fieldK = 0;
    uint16_t fieldX = 0;
    uint16_t fieldY = 0;
};

// The image a k x k binned readout gives: 16 sites more each way than the sensor's size over k, as the
// sensor has a few sites beyond its nominal size (a binned resolution may be wider than its share).
uint32_t BinnedSize(uint32_t size, uint32_t k) {
    return k <= 1 ? size : (size + k - 1) / k + 16;
}

constexpr uint16_t kAlwaysMirrored = 0xFFFF;

const WindowLaw kWindowLaws[] = {
    {"RVA01", 0x303C, 0x07, 0, 0x3038, 0x07, 1088, -1, 1, true},
    {"RVA02", 0x303C, 0xFF, 0, 0x3038, 0xFF, 1536, -1, 1, true},
    // The start counts down from the sensor's far edge: a larger start is a higher window.
    {"RVA03", 0x319C, 0xFF, 0, 0x31A0, 0xFF, 4088, -1, 1, false},
    // Readout mode 1 bins 2 x 2, its starts in sensor sites.
    {"RVA04", 0x319C, 0xFF, 0, 0x31A0, 0xFF, 4096, -1, 1, false, 0, 0, kRegReadout, false, 0, 0, 2, 0, 4096},
    {"RVA04V2", 0x319C, 0xFF, 0, 0x31A0, 0xFF, 4096, -1, 1, false, 0, 0, kRegReadout, false, 0, 0, 2, 0,
     4096},
    // Rows counted from the bottom edge in pairs.
    {"RVA05", 0x2E38, 0x1F, 0, 0x2EE0, 0x0F, 2160, -2, 1, true},
    // Columns start 48 in; rows in half-row steps from 176.
    {"RVA06", 0x302C, 0xFF, 48, 0x3074, 0xFF, -176, 1, 2, false},
    {"RVA07", 0x303C, 0x1F, 0, 0x3044, 0x1F, 0, 1, 1, false, 0x3020, 0x3021},
    // Columns start 120 in; rows in pairs. Its resolution index is device register 0x0400.
    {"RVA10", 0x3058, 0x1F, 120, 0x300F, 0x0F, 0, 2, 1, false, 0, 0, 0x0400, false, 0, 0, 0, 120, 0, 0, true},
    // Columns counted from the right edge, from 244 (104) on; rows from 176 (78) on.
    // Binned 2 x 2 from 240 (104) and 180 (78) on, in sensor sites, the column end 5 beyond.
    // Their smallest resolutions are the whole field 3 x 3 (4 x 4) binned, which the host programs as a
    // 2 x 2 window from 1024 (1332) and 998 on (see fieldK).
    {"RVE01V2", 0x0344, 0xFF, 244, 0x0346, 0xFF, -176,  1, 1,    false, kAlwaysMirrored, 0, kRegReadout, true,
     0x0348,    3,      2,    240, -180,   5,    false, 3, 1024, 998},
    {"RVE02V2", 0x0344, 0xFF, 104, 0x0346, 0xFF, -78,   1, 1,    false, kAlwaysMirrored, 0, kRegReadout, true,
     0x0348,    3,      2,    104, -78,    5,    false, 4, 1332, 998},
};

// Where a model's FPGA cuts its window out of the image a readout mode other than 0 gives (the sensor
// bins or crops to the resolution's full size and reads it out whole; the mode is the value of a device
// register, or of a sensor register where modeSensor is set): the image's size, and the FPGA's start
// registers, the column (0xA600 x unit - columnOffset) and the row plus rowOffset (0xA800). The frame
// shows that window of the image: a binned image has the scene laid over it as over the sensor; a mode
// that crops the sensor reads the sensor's own sites, its image lying at (cropLeft, cropTop) on the
// whole sensor (cropLeft -1: binned).
// A mode may also run its own line clock: clocksPerUs sensor clocks a microsecond in place of its
// exposure law's (0: the law's).
struct CropLaw {
    const char* code;
    bool modeSensor;
    uint16_t modeAt, modeValue;
    uint32_t width, height;
    uint32_t unit, columnOffset;
    uint32_t rowOffset;
    int32_t cropLeft = -1, cropTop = -1;
    double clocksPerUs = 0;
};

constexpr uint16_t kRegOutStart = 0xA800;

const CropLaw kCropLaws[] = {
    // Its 1920 x 1080 mode reads the middle of the sensor, its clock at 24.759 a microsecond.
    {"RVA02", false, kRegReadout, 1, 1920, 1080, 8, 8, 19, (2048 - 1920) / 2, (1536 - 1080) / 2, 24.759},
    {"RVA03", false, kRegReadout, 1, 1536, 1024, 8, 8, 20},
    {"RVA05", false, kRegReadout, 1, 1920, 1080, 4, 4, 6},
    // Its half readout is told by the sensor's mode register 0x3018 (1).
    {"RVA06", true, 0x3018, 1, 1920, 1080, 4, 0, 4},
    {"RVA07", false, kRegReadout, 1, 1920, 1080, 4, 4, 18},
};

// Where a model's sensor keeps its black level (the pedestal a dark site reads; the camera sends it as it
// is, so a raw dark frame reads it): the register of its low byte and of its high bits (under highMask;
// 0: one register), or one 16-bit register (word). The level counts in samples of bits8 bits while the
// camera sends 8-bit samples (the sensor converts at more bits than it sends then) and of bitsDeep bits
// (0: the model's depth) in its deep mode. The value the sensor comes up with (powerOn, 15 at 8 bits) is
// the sensor's own; the host writes its own level at every start (the SDK's default is 0, no pedestal),
// and a model not listed has no black level of its own to set: its sensor holds black at 0.
struct BlackLevelLaw {
    const char* code;
    uint16_t low, high;
    uint8_t highMask;
    bool word;
    uint8_t bits8, bitsDeep;
    uint16_t powerOn;
};

const BlackLevelLaw kBlackLevelLaws[] = {
    {"RVA02", 0x300A, 0x300B, 0x0F, false, 12, 0, 240},
    {"RVA03", 0x3015, 0x3016, 0x0F, false, 12, 0, 240},
    {"RVA04", 0x3015, 0x3016, 0x0F, false, 12, 0, 240},
    {"RVA04V2", 0x3015, 0x3016, 0x0F, false, 12, 0, 240},
    // A level in steps of 4 of a 12-bit sample.
    {"RVA06", 0x3302, 0x3303, 0x03, false, 10, 10, 60},
    {"RVA07", 0x30DC, 0x30DD, 0x03, false, 10, 10, 60},
    // One byte on page 0 (0x45), in steps of 4 of a 12-bit sample.
    {"RVA08", kSensorPageBase + 0x45, 0, 0, false, 10, 10, 60},
    {"RVA09", kSensorPageBase + 0x45, 0, 0, false, 10, 10, 60},
    {"RVE01V2", 0x36DE, 0, 0, true, 12, 0, 240},
    {"RVE02V2", 0x36DE, 0, 0, true, 12, 0, 240},
};

const BlackLevelLaw* BlackLevelLawOf(const char* code) {
    for (const BlackLevelLaw& l : kBlackLevelLaws)
        if (std::strcmp(l.code, code) == 0) return &l;
    return nullptr;
}

const ExposureLaw* LawOf(const char* code) {
    for (const ExposureLaw& l : kExposureLaws)
        if (std::strcmp(l.code, code) == 0) return &l;
    return nullptr;
}

constexpr uint16_t kRegFrameHigh = 0x4000;
constexpr uint16_t kRegFrameLow = 0x5000;
constexpr uint16_t kRegLineLength = 0x8000;
constexpr uint16_t kRegAeRect[4] = {0x7200, 0x7400, 0x7600, 0x7800}; // x / 4, width, y / 4, height
constexpr uint16_t kRegAwbRect[4] = {0x3200, 0x3400, 0x3600, 0x3800};

template <size_t I>
std::unique_ptr<CameraFirmware> Make(const CameraConfig& config) {
    return std::make_unique<SonyFirmware>(config, kModels[I]);
}

// One factory per model.
template <size_t... I>
constexpr std::array<CameraFirmware::Factory, sizeof...(I)> FactoriesOf(std::index_sequence<I...>) {
    return {Make<I>...};
}
const auto kFactories = FactoriesOf(std::make_index_sequence<sizeof kModels / sizeof kModels[0]>());

void Put(uint8_t* out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace

const SonyModelFirmware* SonyFirmware::FindModel(const std::string& code) {
    for (const SonyModelFirmware& m : kModels)
        if (code == m.code) return &m;
    return nullptr;
}

CameraFirmware::Factory SonyFirmware::FactoryFor(const std::string& code) {
    for (size_t i = 0; i < sizeof kModels / sizeof kModels[0]; ++i)
        if (code == kModels[i].code) return kFactories[i];
    return nullptr;
}

SonyFirmware::SonyFirmware(const CameraConfig& config, const SonyModelFirmware& model)
    : CameraFirmware(config), m_model(model) {
    setReg(kRegChipId, model.chipId);
    setReg(kRegChipIdLater, model.chipId);
    setReg(kRegFpgaVersion, model.fpgaVersion);
    setReg(kRegFpgaVersionLater, model.fpgaVersion);
    setReg(kRegOutWidth, static_cast<uint16_t>(model.width / model.widthUnit));
    // A fixed trailer is always the long one.
    m_long = model.shortTrailer == model.longTrailer;
    setReg(kRegOutHeight, static_cast<uint16_t>(model.height));
    m_bulkWidth = static_cast<uint16_t>(model.width / 4);
    m_bulkHeight = static_cast<uint16_t>(model.height);
    m_processor = (config.modelFlags & kSimModelProcessor) != 0;
    if (const ExposureLaw* law = LawOf(model.code); law && law->lineAtReset)
        setReg(kRegLineLength, law->lineAtReset);
    setIspGammaDepth(model.bitDepth);
    if (const BlackLevelLaw* law = BlackLevelLawOf(model.code)) {
        setSensorReg(law->low, law->word ? law->powerOn : law->powerOn & 0xFF);
        if (law->high) setSensorReg(law->high, static_cast<uint16_t>((law->powerOn >> 8) & law->highMask));
    }
    applyFormat();
    applyTrailer();
}

uint32_t SonyFirmware::sensorWord(uint16_t at, int bytes, uint8_t topMask) const {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= uint32_t(sensorReg(uint16_t(at + i)) & (i == bytes - 1 ? topMask : 0xFF)) << (8 * i);
    return v;
}

void SonyFirmware::frameAndLine(uint16_t frameSensor, uint16_t lineSensor, uint32_t& frame,
                                uint32_t& line) const {
    const ExposureLaw* law = LawOf(m_model.code);
    if (law && law->words) {
        frame = sensorReg(frameSensor);
        line = sensorReg(lineSensor);
        return;
    }
    frame = frameSensor ? sensorWord(frameSensor, 3, 0x0F)
                        : uint32_t(reg(kRegFrameHigh)) << 16 | reg(kRegFrameLow);
    line = lineSensor ? sensorWord(lineSensor, 2, 0xFF) : reg(kRegLineLength);
}

double SonyFirmware::exposureTime() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const std::optional<ExposureLaw> law = modeLaw();
    if (!law) return 0;
    uint32_t frame = 0, line = 0;
    frameAndLine(law->frameSensor, law->lineSensor, frame, line);
    if (frame == 0 || line == 0) return 0;
    if (law->words) return double(sensorReg(law->shutter)) * line / law->clocksPerUs;
    const uint32_t shutter =
        law->port16 ? port16(law->shutter) & 0x1FFF : sensorWord(law->shutter, 3, law->shutterHighMask);
    const uint32_t lines = frame > shutter ? frame - shutter : 1;
    return double(lines) * line / law->clocksPerUs;
}

double SonyFirmware::exposureGain() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const ExposureLaw* law = LawOf(m_model.code);
    if (!law) return 100;
    const uint32_t code = law->words ? sensorReg(law->gainLow)
                                     : (sensorReg(law->gainLow) & 0xFF) |
                                           uint32_t(sensorReg(law->gainHigh) & law->gainMask) << 8;
    if (law->reciprocal) return code < law->k0 ? law->k1 / (law->k0 - code) : 0;
    if (law->port16) {
        const uint16_t word = port16(law->gainLow);
        return word ? std::pow(10.0, (double(word) - 0x6000 - 256) / law->k1) / law->k0 : 100;
    }
    return law->logGain(code);
}

bool SonyFirmware::zeroRows() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const ExposureLaw* law = LawOf(m_model.code);
    if (!law || !law->words) return false;
    uint32_t frame = 0, line = 0;
    frameAndLine(law->frameSensor, law->lineSensor, frame, line);
    return frame != 0 && line != 0 && sensorReg(law->shutter) == 0;
}

double SonyFirmware::framePeriod() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const std::optional<ExposureLaw> law = modeLaw();
    if (!law) return 0;
    uint32_t frame = 0, line = 0;
    frameAndLine(law->frameSensor, law->lineSensor, frame, line);
    return double(frame) * line / law->clocksPerUs;
}

std::optional<ExposureLaw> SonyFirmware::modeLaw() const {
    const ExposureLaw* law = LawOf(m_model.code);
    if (!law) return std::nullopt;
    ExposureLaw inMode = *law;
    for (const CropLaw& crop : kCropLaws)
        if (std::strcmp(crop.code, m_model.code) == 0 && crop.clocksPerUs > 0 &&
            (crop.modeSensor ? sensorReg(crop.modeAt) : reg(crop.modeAt)) == crop.modeValue)
            inMode.clocksPerUs = crop.clocksPerUs;
    return inMode;
}

void SonyFirmware::applyBlackLevel() {
    const BlackLevelLaw* law = BlackLevelLawOf(m_model.code);
    if (!law) return;
    const uint32_t level = law->word
                               ? sensorReg(law->low)
                               : (sensorReg(law->low) & 0xFFu) |
                                     (law->high ? uint32_t(sensorReg(law->high) & law->highMask) << 8 : 0);
    const bool deep = reg(kRegBitDepth) == 1;
    setBlackLevel(level, deep ? (law->bitsDeep ? law->bitsDeep : m_model.bitDepth) : law->bits8);
}

void SonyFirmware::applyExposure() {
    applyBlackLevel();
    // A frame takes the frame length in lines, each of the line length in sensor clocks.
    setFramePeriod(framePeriod());
    const double t = exposureTime();
    // Not programmed yet: the scene shows as drawn. Programmed to 0 rows (a sensor of 16-bit registers
    // takes the rows as written), the sensor exposes nothing and the frame is dark.
    if (t <= 0 && !zeroRows()) return;
    const double scale = t / 10000.0 * exposureGain() / 100.0 * 4096.0;
    setExposureScale(static_cast<uint32_t>(std::min(scale, 4096.0 * 4096.0)));
}

bool SonyFirmware::aeWindow(uint32_t& left, uint32_t& top, uint32_t& right, uint32_t& bottom) const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const SimFrameFormat f = frameFormat();
    const uint32_t x = 4u * m_aeLeft, w = reg(kRegAeRect[1]);
    const uint32_t y = 4u * reg(kRegAeRect[2]), h = reg(kRegAeRect[3]);
    if (w == 0 || h == 0 || y + h > f.height) return false;
    left = x;
    right = x + w;
    bottom = f.height - y;
    top = bottom - h;
    return true;
}

std::vector<SonyFirmware::ProcessorWindow> SonyFirmware::processorWindows() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_windowWrites;
}

void SonyFirmware::clearProcessorWindows() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_windowWrites.clear();
}

double SonyFirmware::aeWindowBrightness(uint32_t counter) const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    uint32_t l, t, r, b;
    if (!aeWindow(l, t, r, b)) return -1;
    int64_t sums[3];
    FrameStream::WindowSums(frameFormat(), counter, l, t, r, b, 8, sums);
    return (0.299 * double(sums[0]) + 0.587 * double(sums[1]) + 0.114 * double(sums[2])) /
           (double(r - l) * (b - t));
}

void SonyFirmware::onSensorWrite(uint16_t, uint16_t) {
    applyExposure();
}

void SonyFirmware::renderTrailer(bool longTrailer, uint32_t counter, uint8_t* out, uint32_t bytes) const {
    RenderTrailer(m_model, longTrailer, counter, out, bytes);
    if (!m_processor) return;
    // The processor's statistics of this frame: the AE sums at 0, 8 and 16, the white-balance sums
    // after them (WbSumsOf), each in units of the model's bit depth.
    int64_t sums[3];
    uint32_t l, t, r, b;
    if (bytes >= 24 && aeWindow(l, t, r, b)) {
        FrameStream::WindowSums(frameFormat(), counter, l, t, r, b, m_model.bitDepth, sums);
        for (int k = 0; k < 3; ++k) Put(out + 8 * k, static_cast<uint64_t>(sums[k]), 8);
    }
    if (processorWbSumsSent() && processorWbSums(counter, m_model.bitDepth, sums))
        PutTrailerSums(out, bytes, WbSumsOf(m_model, bytes), sums);
}

SimTrailerSums SonyFirmware::WbSumsOf(const SonyModelFirmware& model, uint32_t bytes) {
    // A frame counter at byte 40 (the 60-byte trailer that holds it 20 bytes before its end) leaves
    // bytes 24 to 39: three 40-bit sums there, a layout of our own that the SDK's unit of these
    // models reads.
    const uint32_t seqOffset = model.sequenceAt ? model.sequenceAt : bytes >= 68 ? 20 : 4;
    if (bytes >= seqOffset && bytes - seqOffset < 48) return {{24, 29, 34}, 5};
    return kSimWbSums;
}

void SonyFirmware::setTemperatureWord(uint16_t word) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_temperature = word;
}

uint32_t SonyFirmware::trailerBytes() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_long ? m_model.longTrailer : m_model.shortTrailer;
}

std::vector<uint8_t> SonyFirmware::expectedTrailer(uint32_t counter) const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    std::vector<uint8_t> out(m_long ? m_model.longTrailer : m_model.shortTrailer, 0);
    renderTrailer(m_long, counter, out.data(), static_cast<uint32_t>(out.size()));
    return out;
}

void SonyFirmware::RenderTrailer(const SonyModelFirmware& model, bool longTrailer, uint32_t counter,
                                 uint8_t* out, uint32_t bytes) {
    std::memset(out, 0, bytes);
    const uint32_t seqOffset = model.sequenceAt ? model.sequenceAt : bytes >= 68 ? 20 : 4;
    if (!longTrailer || bytes < 12 || bytes < seqOffset) return;
    const uint64_t ticks =
        static_cast<uint64_t>(static_cast<double>(counter) * kFrameTicksUs * model.ticksPerUs);
    Put(out + bytes - 12, ticks, 8);
    Put(out + bytes - seqOffset, counter, 4);
}

void SonyFirmware::applyFormat() {
    SimFrameFormat f;
    if (m_model.bulkWindow) {
        f.width = 4u * m_bulkWidth;
        f.height = m_bulkHeight;
        takeFieldView(f);
        placeWindow(f);
    } else {
        const bool wideUnits =
            m_model.wideUnit && reg(kRegOutMode) == m_model.wideUnitMode && reg(kRegReadout) == 0;
        f.width = (wideUnits ? m_model.wideUnit : m_model.widthUnit) * reg(kRegOutWidth);
        f.height = reg(kRegOutHeight);
        placeWindow(f);
    }
    const bool wide = reg(kRegBitDepth) == 1;
    f.bytesPerSample = wide ? 2 : 1;
    f.bitDepth = wide ? m_model.bitDepth : 8;
    setFrameFormat(f);
    applyBlackLevel();
}

void SonyFirmware::takeFieldView(const SimFrameFormat& f) {
    for (const WindowLaw& law : kWindowLaws) {
        if (std::strcmp(law.code, m_model.code) != 0 || !law.fieldK) continue;
        const int64_t x = sensorReg(law.hStart), y = sensorReg(law.vStart);
        const bool binned = sensorReg(law.hEnd) - x == int64_t(law.binK) * f.width + law.binPast;
        if (x == law.fieldX && y == law.fieldY && binned)
            m_fieldView = true;
        else if (!binned || (x == law.binHOffset && y == -law.binVBase))
            m_fieldView = false;
        return;
    }
}

void SonyFirmware::placeWindow(SimFrameFormat& f) const {
    for (const CropLaw& crop : kCropLaws) {
        if (std::strcmp(crop.code, m_model.code) != 0) continue;
        if ((crop.modeSensor ? sensorReg(crop.modeAt) : reg(crop.modeAt)) != crop.modeValue) break;
        const int64_t left = int64_t(reg(kRegOutMode)) * crop.unit - crop.columnOffset;
        const int64_t top = int64_t(reg(kRegOutStart)) - crop.rowOffset;
        if (left < 0 || top < 0 || left + f.width > crop.width || top + f.height > crop.height) return;
        const bool cropped = crop.cropLeft >= 0;
        f.sensorWidth = cropped ? m_model.width : crop.width;
        f.sensorHeight = cropped ? m_model.height : crop.height;
        f.windowLeft = uint32_t(left + (cropped ? crop.cropLeft : 0));
        f.windowTop = uint32_t(top + (cropped ? crop.cropTop : 0));
        return;
    }
    for (const WindowLaw& law : kWindowLaws) {
        if (std::strcmp(law.code, m_model.code) != 0) continue;
        auto word = [&](uint16_t at, uint8_t mask) -> int64_t {
            return law.words ? sensorReg(at) : sensorWord(at, 2, mask);
        };
        int64_t k = 1;
        if (law.binByReadout) {
            k = int64_t(reg(law.readout)) + 1;
        } else if (reg(law.readout) != 0) {
            if (!law.binK || law.hEnd || reg(law.readout) != 1) return;
            k = law.binK;
        }
        if (law.hEnd) {
            const int64_t span = word(law.hEnd, 0xFF) - word(law.hStart, 0xFF);
            if (span == int64_t(law.binK) * f.width + law.binPast)
                k = law.binK;
            else if (span != int64_t(f.width) + law.hEndPast)
                return;
        }
        // The whole field's view counts two register steps a pixel, as the 2 x 2 readout does, from its own
        // origin.
        const bool field = law.fieldK && k == law.binK && m_fieldView;
        const int64_t hOffset = field ? law.fieldX : k == 1 ? law.hOffset : law.binHOffset;
        const int64_t vBase = field ? -int64_t(law.fieldY) : k == 1 ? law.vBase : law.binVBase;
        const int64_t h = word(law.hStart, law.hMask) - hOffset;
        const int64_t v = vBase + int64_t(law.vStep) * word(law.vStart, law.vMask);
        const int64_t rowK = law.binByReadout ? 1 : k;
        if (h < 0 || v < 0 || h % k != 0 || v % (law.vUnit * rowK) != 0) return;
        const uint32_t viewK = field ? law.fieldK : uint32_t(k);
        const uint32_t width = BinnedSize(m_model.width, viewK), height = BinnedSize(m_model.height, viewK);
        int64_t left = h / k;
        const int64_t edge = v / (law.vUnit * rowK);
        int64_t top = law.fromBottom ? edge - int64_t(f.height) : edge;
        if (law.hFlip == kAlwaysMirrored || (law.hFlip && sensorReg(law.hFlip) == 1))
            left = int64_t(width) - f.width - left;
        if (law.vFlip && sensorReg(law.vFlip) == 1) top = int64_t(height) - f.height - top;
        if (left < 0 || top < 0 || top + f.height > height || left + f.width > width) return;
        f.sensorWidth = width;
        f.sensorHeight = height;
        f.windowLeft = uint32_t(left);
        f.windowTop = uint32_t(top);
        return;
    }
}

void SonyFirmware::applyTrailer() {
    const bool longTrailer = m_long;
    setFrameTrailer(longTrailer ? m_model.longTrailer : m_model.shortTrailer,
                    [this, longTrailer](uint32_t counter, uint8_t* out, uint32_t bytes) {
                        renderTrailer(longTrailer, counter, out, bytes);
                    });
}

bool SonyFirmware::onVendorRequest(const FwRequest& call, uint8_t* data, UrbResult& reply) {
    if (call.request == kReqBulkList && !call.in()) {
        // Entries of three little-endian words: target, register, value.
        auto word = [&](size_t at) { return static_cast<uint16_t>(call.data[at] | call.data[at + 1] << 8); };
        bool window = false;
        for (size_t i = 0; i + 6 <= call.data.size(); i += 6) {
            const uint16_t target = word(i), address = word(i + 2), value = word(i + 4);
            if (target == kBulkSensor || target == kBulkSensorLater) {
                setSensorReg(address, value);
            } else if (target == kBulkFpga) {
                setFpgaReg(address, value);
                if (address == kBulkWidth) m_bulkWidth = value;
                if (address == kBulkHeight) m_bulkHeight = value;
                window = window || address == kBulkWidth || address == kBulkHeight;
            }
        }
        if (window) applyFormat();
        applyExposure();
        reply = {0, call.length};
        return true;
    }
    if (call.request != kReqTemperature || !call.in()) return false;
    const uint8_t answer[2] = {static_cast<uint8_t>(m_temperature >> 8), static_cast<uint8_t>(m_temperature)};
    const uint32_t n = call.length < 2 ? call.length : 2;
    if (n) std::memcpy(data, answer, n);
    reply = {0, n};
    return true;
}

uint16_t SonyFirmware::port16(uint16_t address) const {
    const auto it = m_port16.find(address);
    return it == m_port16.end() ? 0 : it->second;
}

void SonyFirmware::onRegisterWrite(uint16_t address, uint16_t value) {
    CameraFirmware::onRegisterWrite(address, value);
    const ExposureLaw* law = LawOf(m_model.code);
    if (law && law->port16 && (address & 0xFF00) == 0x1000) m_portLow = static_cast<uint8_t>(address);
    if (law && law->port16 && (address & 0xFF00) == 0x1100) {
        m_port16[static_cast<uint16_t>((address & 0xFF) << 8 | m_portLow)] = value;
        applyExposure();
        return;
    }
    switch (address) {
    case kRegPortBase + 0:
    case kRegPortBase + 1:
    case kRegPortBase + 2:
    case kRegPortBase + 3:
    case kRegPortBase + 4:
    case kRegPortBase + 5:
    case kRegPortBase + 6:
    case kRegPortLast: {
        const uint16_t page = static_cast<uint16_t>(kSensorPageBase + 0x100 * (address - kRegPortBase));
        setSensorReg(static_cast<uint16_t>(page | (value >> 8)), value & 0xFF);
        applyExposure();
        break;
    }
    case kRegAeRect[0]:
        m_aeLeft = value;
        break;
    case kRegAeRect[3]:
        m_windowWrites.push_back({true, 4u * m_aeLeft, 4u * reg(kRegAeRect[2]), reg(kRegAeRect[1]), value});
        break;
    case kRegAwbRect[3]:
        m_windowWrites.push_back(
            {false, 4u * reg(kRegAwbRect[0]), 4u * reg(kRegAwbRect[2]), reg(kRegAwbRect[1]), value});
        break;
    case kRegFrameHigh:
    case kRegFrameLow:
    case kRegLineLength:
        applyExposure();
        break;
    case kRegOutWidth:
    case kRegOutHeight:
    case kRegOutMode:
    case kRegOutStart:
    case kRegReadout:
    case kRegBitDepth:
        applyFormat();
        if (address == kRegReadout) applyExposure(); // a readout mode may run its own line clock
        break;
    case kRegStream:
        // 0 stops the frames; 0xFFFF right after a 0 starts them again (a start, or the switch into and
        // out of a still resolution, ends with this pair).
        if (value == 0)
            stopStream();
        else if (value == 0xFFFF && m_streamWordZero)
            startStream();
        m_streamWordZero = value == 0;
        break;
    case kRegLongTrailer: {
        const uint16_t v = reg(kRegFpgaVersion);
        m_long = (value == 1 && v >= m_model.longTrailerLow && v <= m_model.longTrailerHigh) ||
                 m_model.shortTrailer == m_model.longTrailer;
        applyTrailer();
        break;
    }
    default:
        break;
    }
}

} // namespace zecam::sim
