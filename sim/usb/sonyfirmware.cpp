#include "sim/usb/sonyfirmware.h"

#include <cstring>

namespace zecam::sim {

namespace {

constexpr uint16_t kRegChipId = 0xFFFF;
constexpr uint16_t kRegFpgaVersion = 0xFEFF;
constexpr uint16_t kRegBitDepth = 0x0200;
constexpr uint16_t kRegStream = 0x0A00;
constexpr uint16_t kRegPortFirst = 0x1002;
constexpr uint16_t kRegPortSecond = 0x1003;
constexpr uint16_t kRegOutWidth = 0xA200;
constexpr uint16_t kRegOutHeight = 0xA400;
constexpr uint16_t kRegLongTrailer = 0xEE00;
constexpr uint8_t kReqTemperature = 0x28;

// The models of the family the simulator presents. The FPGA version lies in the long-trailer range, so
// a started camera sends the trailer with its counters.
const SonyModelFirmware kModels[] = {
    {"RVA01", 0x250A, 0x0300, 1920, 1080, 10, 52, 60, 514, 4095, 90.668},
};

template <size_t I>
std::unique_ptr<CameraFirmware> Make(const CameraConfig& config) {
    return std::make_unique<SonyFirmware>(config, kModels[I]);
}

const CameraFirmware::Factory kFactories[] = {Make<0>};
static_assert(sizeof kFactories / sizeof kFactories[0] == sizeof kModels / sizeof kModels[0],
              "one factory per model");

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
    setReg(kRegFpgaVersion, model.fpgaVersion);
    setReg(kRegOutWidth, static_cast<uint16_t>(model.width / 8));
    setReg(kRegOutHeight, static_cast<uint16_t>(model.height));
    applyFormat();
    applyTrailer();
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
    RenderTrailer(m_model, m_long, counter, out.data(), static_cast<uint32_t>(out.size()));
    return out;
}

void SonyFirmware::RenderTrailer(const SonyModelFirmware& model, bool longTrailer, uint32_t counter,
                                 uint8_t* out, uint32_t bytes) {
    std::memset(out, 0, bytes);
    if (!longTrailer || bytes < 12) return;
    const uint64_t ticks =
        static_cast<uint64_t>(static_cast<double>(counter) * kFrameTicksUs * model.ticksPerUs);
    Put(out + bytes - 12, ticks, 8);
    Put(out + bytes - 4, counter, 4);
}

void SonyFirmware::applyFormat() {
    SimFrameFormat f;
    f.width = 8u * reg(kRegOutWidth);
    f.height = reg(kRegOutHeight);
    const bool wide = reg(kRegBitDepth) == 1;
    f.bytesPerSample = wide ? 2 : 1;
    f.bitDepth = wide ? m_model.bitDepth : 8;
    setFrameFormat(f);
}

void SonyFirmware::applyTrailer() {
    const SonyModelFirmware model = m_model;
    const bool longTrailer = m_long;
    setFrameTrailer(longTrailer ? model.longTrailer : model.shortTrailer,
                    [model, longTrailer](uint32_t counter, uint8_t* out, uint32_t bytes) {
                        RenderTrailer(model, longTrailer, counter, out, bytes);
                    });
}

bool SonyFirmware::onVendorRequest(const FwRequest& call, uint8_t* data, UrbResult& reply) {
    if (call.request != kReqTemperature || !call.in()) return false;
    const uint8_t answer[2] = {static_cast<uint8_t>(m_temperature >> 8), static_cast<uint8_t>(m_temperature)};
    const uint32_t n = call.length < 2 ? call.length : 2;
    if (n) std::memcpy(data, answer, n);
    reply = {0, n};
    return true;
}

void SonyFirmware::onRegisterWrite(uint16_t address, uint16_t value) {
    CameraFirmware::onRegisterWrite(address, value);
    switch (address) {
    case kRegPortFirst:
    case kRegPortSecond: {
        const uint16_t page = address == kRegPortFirst ? 0x3000 : 0x3100;
        setSensorReg(static_cast<uint16_t>(page | (value >> 8)), value & 0xFF);
        break;
    }
    case kRegOutWidth:
    case kRegOutHeight:
    case kRegBitDepth:
        applyFormat();
        break;
    case kRegStream:
        if (value == 0) stopStream();
        break;
    case kRegLongTrailer: {
        const uint16_t v = reg(kRegFpgaVersion);
        m_long = value == 1 && v >= m_model.longTrailerLow && v <= m_model.longTrailerHigh;
        applyTrailer();
        break;
    }
    default:
        break;
    }
}

} // namespace zecam::sim
