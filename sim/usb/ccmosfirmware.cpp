#include "sim/usb/ccmosfirmware.h"

#include "usb/vendorrequest.h"

#include <cstring>

namespace zecam::sim {

namespace {

constexpr uint16_t kFpgaChipId = 0xFFFF;
constexpr uint16_t kFpgaVersion = 0xFEFF;
constexpr uint16_t kFpgaStream = 0x0A00;
constexpr uint16_t kReadyReplyBytes = 3;

// The models of the family the simulator presents. RVB01V2's FPGA is a new one (0x103 on).
const CmosModelFirmware kModels[] = {
    {"RVB01", 0, 0x0100, 0x3016, 9, 0x8200, 0x8400, 4, 2048, 1536},
    {"RVB01V2", 0, 0x0103, 0x3016, 9, 0xA200, 0xA400, 4, 2048, 1536},
    {"RVB02", 0x335A, 0x0100, 0, 0, 0xA200, 0xA400, 8, 2592, 1944},
    {"RVB03", 0, 0x0100, 0x3011, 0x10, 0x8200, 0x8400, 4, 3072, 1728},
};

template <size_t I>
std::unique_ptr<CameraFirmware> Make(const CameraConfig& config) {
    return std::make_unique<CCmosFirmware>(config, kModels[I]);
}

const CameraFirmware::Factory kFactories[] = {Make<0>, Make<1>, Make<2>, Make<3>};
static_assert(sizeof kFactories / sizeof kFactories[0] == sizeof kModels / sizeof kModels[0],
              "one factory per model");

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
    : CameraFirmware(config), m_model(model) {
    setFpgaReg(kFpgaChipId, model.chipId);
    setFpgaReg(kFpgaVersion, model.fpgaVersion);
    setFpgaReg(model.widthWord, static_cast<uint16_t>(model.width / model.widthUnit));
    setFpgaReg(model.heightWord, static_cast<uint16_t>(model.height));
    applyFormat();
}

void CCmosFirmware::applyFormat() {
    SimFrameFormat f;
    f.width = m_model.widthUnit * fpgaReg(m_model.widthWord);
    f.height = fpgaReg(m_model.heightWord);
    f.bytesPerSample = 1;
    f.bitDepth = 8;
    setFrameFormat(f);
    setFrameTrailer(0, nullptr);
}

void CCmosFirmware::setFpgaReadsInvalid(bool invalid) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_fpgaReadsInvalid = invalid;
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
    if (call.request != kReqRegRead || !call.in() || call.length != kReadyReplyBytes) return false;
    // The poll sends its register unkeyed.
    const uint16_t v = call.wIndex == m_model.readyRegister ? m_model.readyValue : reg(call.wIndex);
    data[0] = static_cast<uint8_t>(v);
    data[1] = static_cast<uint8_t>(v >> 8);
    data[2] = 0;
    reply = {0, kReadyReplyBytes};
    return true;
}

void CCmosFirmware::onFpgaWrite(uint16_t address, uint16_t value) {
    if (address == m_model.widthWord || address == m_model.heightWord) applyFormat();
    if (address != kFpgaStream) return;
    if (value == 0)
        stopStream();
    else if (value == 0xFFFF && m_streamWordZero)
        startStream();
    m_streamWordZero = value == 0;
}

} // namespace zecam::sim
