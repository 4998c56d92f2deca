#include "sim/usb/camerafirmware.h"

#include "usb/requestkey.h"
#include "usb/vendorrequest.h"

#include <cerrno>
#include <cstring>

namespace zecam::sim {

namespace {
constexpr uint64_t kNewProtocolFlags = (1ull << 58) | (1ull << 59);

uint16_t Get16(const std::vector<uint8_t>& d, size_t at) {
    return at + 1 < d.size() ? static_cast<uint16_t>(d[at] | d[at + 1] << 8) : 0;
}
} // namespace

namespace {
std::mutex g_factoryLock;
std::map<std::string, CameraFirmware::Factory>& Factories() {
    static std::map<std::string, CameraFirmware::Factory> factories;
    return factories;
}
} // namespace

void CameraFirmware::Register(const std::string& code, Factory factory) {
    std::lock_guard<std::mutex> guard(g_factoryLock);
    Factories()[code] = factory;
}

std::unique_ptr<CameraFirmware> CameraFirmware::Create(const std::string& code, const CameraConfig& config) {
    Factory factory = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_factoryLock);
        auto it = Factories().find(code);
        if (it != Factories().end()) factory = it->second;
    }
    return factory ? factory(config) : std::make_unique<CameraFirmware>(config);
}

CameraFirmware::CameraFirmware(const CameraConfig& config)
    : SimDevice(config.vendorId, config.productId, config.revision), m_config(config) {
    speedMbps = config.speedMbps;
    product = config.product;
    serial = config.serial;
}

std::vector<uint8_t> CameraFirmware::configDescriptor() const {
    // One vendor-class interface with bulk IN endpoints 1 and 2 (the camera families use one of them).
    const uint16_t mps = speedMbps >= 5000 ? 1024 : 512;
    return {9,
            2,
            32,
            0,
            1,
            1,
            0,
            0x80,
            50, // configuration
            9,
            4,
            0,
            0,
            2,
            0xFF,
            0,
            0,
            0, // interface 0
            7,
            5,
            0x81,
            2,
            uint8_t(mps),
            uint8_t(mps >> 8),
            0, // bulk IN 1
            7,
            5,
            0x82,
            2,
            uint8_t(mps),
            uint8_t(mps >> 8),
            0}; // bulk IN 2
}

uint16_t CameraFirmware::requestKey() const {
    return RequestKey(m_config.vendorId, m_config.productId, m_config.revision, address());
}

bool CameraFirmware::usesStatusByte() const {
    return m_config.revision <= 255 && (m_config.modelFlags & kNewProtocolFlags) == 0;
}

uint16_t CameraFirmware::reg(uint16_t address) const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto it = m_regs.find(address);
    return it == m_regs.end() ? 0 : it->second;
}

void CameraFirmware::setReg(uint16_t address, uint16_t value) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_regs[address] = value;
}

uint16_t CameraFirmware::fpgaReg(uint16_t address) const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto it = m_fpgaRegs.find(address);
    return it == m_fpgaRegs.end() ? 0 : it->second;
}

void CameraFirmware::setFpgaReg(uint16_t address, uint16_t value) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_fpgaRegs[address] = value;
}

uint16_t CameraFirmware::sensorReg(uint16_t address) const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto it = m_sensorRegs.find(address);
    return it == m_sensorRegs.end() ? 0 : it->second;
}

void CameraFirmware::setIspVersion(uint8_t version) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_ispVersion = version;
}

std::vector<FwRequest> CameraFirmware::requests() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_log;
}

std::vector<FwRequest> CameraFirmware::requests(uint8_t code) const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    std::vector<FwRequest> out;
    for (const FwRequest& r : m_log)
        if (r.request == code) out.push_back(r);
    return out;
}

void CameraFirmware::clearRequests() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_log.clear();
}

bool CameraFirmware::waitForRequest(uint8_t code, unsigned timeoutMs) {
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    return m_logged.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
        for (const FwRequest& r : m_log)
            if (r.request == code) return true;
        return false;
    });
}

bool CameraFirmware::sessionOpen() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_session;
}

bool CameraFirmware::streaming() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_streaming;
}

FwRequest CameraFirmware::makeCall(const SetupPacket& setup, const uint8_t* data) const {
    FwRequest call;
    call.requestType = setup.requestType;
    call.request = setup.request;
    call.wValue = call.value = setup.value;
    call.wIndex = call.index = setup.index;
    call.length = setup.length;
    if (const VendorRequestInfo* info = FindVendorRequest(setup.request)) {
        const uint16_t key = requestKey();
        if (info->keyedValue) call.value = KeyedWord(setup.value, key);
        if (info->keyedIndex) call.index = KeyedWord(setup.index, key);
    }
    if (!call.in() && setup.length) call.data.assign(data, data + setup.length);
    return call;
}

void CameraFirmware::log(FwRequest call) {
    m_log.push_back(std::move(call));
    m_logged.notify_all();
}

void CameraFirmware::onFaulted(const SetupPacket& setup, const uint8_t* data, int status) {
    if ((setup.requestType & 0x60) != 0x40) return;
    FwRequest call = makeCall(setup, data);
    call.status = status;
    log(std::move(call));
}

UrbResult CameraFirmware::onControl(const SetupPacket& setup, uint8_t* data) {
    if ((setup.requestType & 0x60) != 0x40) return {-EPIPE, 0}; // vendor requests only
    FwRequest call = makeCall(setup, data);
    UrbResult reply;
    if (!onVendorRequest(call, data, reply)) reply = dispatch(call, data);
    call.status = reply.status;
    log(std::move(call));
    return reply;
}

bool CameraFirmware::onVendorRequest(const FwRequest&, uint8_t*, UrbResult&) {
    return false;
}

UrbResult CameraFirmware::dispatch(const FwRequest& call, uint8_t* data) {
    const VendorRequestInfo* info = FindVendorRequest(call.request);
    if (!info) return {-EPIPE, 0};
    // The direction and data stage the camera expects; anything else is stalled.
    if (info->dir == ReqDir::StatusRule) {
        const bool wantIn = usesStatusByte();
        if (call.in() != wantIn || call.length != (wantIn ? 1 : 0)) return {-EPIPE, 0};
    } else if (call.in() != (info->dir == ReqDir::In) && call.request != kReqLegacyFini) {
        return {-EPIPE, 0};
    }
    auto statusByte = [&]() -> UrbResult {
        if (!call.in()) return {0, 0};
        data[0] = 0;
        return {0, 1};
    };
    switch (call.request) {
    case kReqRegRead: {
        const uint16_t v = m_regs.count(call.index) ? m_regs[call.index] : 0;
        uint8_t answer[2] = {uint8_t(v >> 8), uint8_t(v)}; // big-endian
        const uint32_t n = call.length < 2 ? call.length : 2;
        std::memcpy(data, answer, n);
        return {0, n};
    }
    case kReqRegWrite:
        m_regs[call.index] = call.value;
        return statusByte();
    case kReqFpgaWrite:
        m_fpgaRegs[call.index] = call.value;
        return statusByte();
    case kReqSensorWrite:
        m_sensorRegs[call.index] = call.value;
        return statusByte();
    case kReqFlush:
        return statusByte();
    case kReqFpgaRead: {
        const uint16_t v = m_fpgaRegs.count(call.index) ? m_fpgaRegs[call.index] : 0;
        uint8_t answer[4] = {uint8_t(v >> 8), uint8_t(v), 8, 0}; // value, status 8 = valid, spare
        const uint32_t n = call.length < 4 ? call.length : 4;
        std::memcpy(data, answer, n);
        return {0, n};
    }
    case kReqIspVersion:
        if (call.length) data[0] = m_ispVersion;
        return {0, call.length ? 1u : 0u};
    case kReqRegBulk:
        for (size_t i = 0; i + 3 < call.data.size(); i += 4)
            m_regs[Get16(call.data, i)] = Get16(call.data, i + 2);
        return {0, call.length};
    case kReqLegacyFini:
        if (call.in()) std::memset(data, 0, call.length);
        return {0, call.length};
    case kReqOpenSession:
        m_session = true;
        return {0, 0};
    case kReqCloseSession:
        m_session = false;
        m_streaming = false;
        return {0, 0};
    case kReqStartStream:
        m_streaming = true;
        return {0, 0};
    case kReqStopStream:
        m_streaming = false;
        return {0, 0};
    default:
        // Requests without state of their own here: OUT ones are accepted, IN ones answer zeros.
        if (call.in()) std::memset(data, 0, call.length);
        return {0, call.length};
    }
}

} // namespace zecam::sim
