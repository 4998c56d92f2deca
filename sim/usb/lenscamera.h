// LensCamera: a simulated camera of the Sony-sensor family with an electronic lens in front. The camera
// passes the lens register channel (registers 0x3001 to 0x3016 and 0x3030 to 0x3034) to its SimLens and
// mirrors the lens's read registers into its own register file, and serves the event pipe (pipe 2, bulk
// IN endpoint 0x82) with the lens's motion replies and a focus sample every few milliseconds, as the
// camera sends one per frame. No model of the table carries a lens: a test presents one by registering a
// lens row of a Sony-family model under its own product id (LensCamera::RegisterModel).
#pragma once

#include "sim/usb/simlens.h"
#include "sim/usb/sonyfirmware.h"

#include <chrono>
#include <deque>
#include <memory>

namespace zecam {
struct Model;
}

namespace zecam::sim {

class LensCamera : public SonyFirmware {
public:
    static constexpr uint16_t kProductId = 0x7E01;
    static constexpr uint8_t kEventEndpoint = 0x82;

    // A copy of the first row of model code with the lens and event-pipe flags, under kProductId,
    // registered once into the SDK's model table; the row.
    static const Model* RegisterModel(const std::string& code = "RVA01");
    // The camera of that row (RegisterModel first).
    static std::unique_ptr<LensCamera> Create(const SimLensConfig& lens, const std::string& code = "RVA01");

    LensCamera(const CameraConfig& config, const SonyModelFirmware& model, const SimLensConfig& lens);

    SimLens& lens() { return m_lens; }

protected:
    void onRegisterWrite(uint16_t address, uint16_t value) override;
    bool inReady(uint8_t endpoint) override;
    UrbResult fillIn(uint8_t endpoint, uint8_t* buffer, uint32_t length) override;

private:
    bool sampleDue() const;

    SimLens m_lens;
    std::deque<std::vector<uint8_t>> m_events;
    std::chrono::steady_clock::time_point m_lastSample{};
};

} // namespace zecam::sim
