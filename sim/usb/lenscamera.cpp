/*
 * Puts a lens behind a sensor camera's registers and its event pipe. A register write goes through
 * the sensor firmware first and, when the address is one of the lens's, on to the lens, whose read
 * registers are then copied back and whose replies are queued. Event reads drain that queue before
 * they take a fresh lens sample. The queue and the sample time are shared between these paths
 * under m_lock.
 */
#include "sim/usb/lenscamera.h"

#include "models/table/modelflags.h"
#include "models/table/modeltable.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace zecam::sim {

namespace {

constexpr auto kSamplePeriod = std::chrono::milliseconds(5);

bool IsLensRegister(uint16_t address) {
    return (address >= 0x3001 && address <= 0x3016) || (address >= 0x3030 && address <= 0x3034);
}

} // namespace

const Model* LensCamera::RegisterModel(const std::string& code) {
    // Lookup and registration are one step under this lock, so two threads cannot both add the
    // row. Once the row exists it is returned whatever code is asked for.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    if (const ModelEntry* e = FindModelByPid(kProductId)) return &e->model;
    const ModelEntry* table = ModelTable();
    for (size_t i = 0; i < kModelSlots && table[i].model.name; ++i) {
        if (!table[i].model.code || code != table[i].model.code) continue;
        Model row = table[i].model;
        row.name = "Simulated lens camera";
        row.flag |= ZECAM_MODEL_LENS | kModelHwEvents;
        row.pid[0] = kProductId;
        row.pid[1] = row.pid[2] = 0;
        if (!RegisterRow(row, table[i].factory)) return nullptr;
        // row is a local copy, so the pointer handed out has to come from the table itself.
        const ModelEntry* e = FindModelByPid(kProductId);
        return e ? &e->model : nullptr;
    }
    return nullptr;
}

std::unique_ptr<LensCamera> LensCamera::Create(const SimLensConfig& lens, const std::string& code) {
    const SonyModelFirmware* model = SonyFirmware::FindModel(code);
    const ModelEntry* e = FindModelByPid(kProductId);
    if (!model || !e) return nullptr;
    CameraConfig config;
    config.productId = kProductId;
    config.modelFlags = e->model.flag;
    config.speedMbps = (e->model.flag & kModelUsb3) ? 5000 : 480;
    config.product = e->model.name;
    return std::make_unique<LensCamera>(config, *model, lens);
}

LensCamera::LensCamera(const CameraConfig& config, const SonyModelFirmware& model, const SimLensConfig& lens)
    : SonyFirmware(config, model), m_lens(lens) {
    for (const auto& r : m_lens.readRegisters()) setReg(r.first, r.second);
}

void LensCamera::onRegisterWrite(uint16_t address, uint16_t value) {
    // The sensor firmware goes first, so the lens's values stand where both set the same register.
    SonyFirmware::onRegisterWrite(address, value);
    if (!IsLensRegister(address)) return;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_lens.write(address, value);
    for (const auto& r : m_lens.readRegisters()) setReg(r.first, r.second);
    for (auto& m : m_lens.takeReplies()) m_events.push_back(std::move(m));
}

bool LensCamera::sampleDue() const {
    return std::chrono::steady_clock::now() - m_lastSample >= kSamplePeriod;
}

bool LensCamera::inReady(uint8_t endpoint) {
    if (endpoint != kEventEndpoint) return SonyFirmware::inReady(endpoint);
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return !m_events.empty() || sampleDue();
}

UrbResult LensCamera::fillIn(uint8_t endpoint, uint8_t* buffer, uint32_t length) {
    if (endpoint != kEventEndpoint) return SonyFirmware::fillIn(endpoint, buffer, length);
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    std::vector<uint8_t> message;
    // Replies go out at once and leave m_lastSample alone, so they do not put off the next sample.
    if (!m_events.empty()) {
        message = std::move(m_events.front());
        m_events.pop_front();
    } else {
        message = m_lens.sample();
        m_lastSample = std::chrono::steady_clock::now();
    }
    const uint32_t n = std::min<uint32_t>(length, static_cast<uint32_t>(message.size()));
    std::memcpy(buffer, message.data(), n);
    return {0, n};
}

} // namespace zecam::sim
