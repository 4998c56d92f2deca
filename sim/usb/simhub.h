// SimHub: the root hub of the simulated bus. It takes the hub class port requests (SET_FEATURE and
// CLEAR_FEATURE of a port feature) and keeps the power state of its ports.
#pragma once

#include "sim/usb/simdevice.h"

namespace zecam::sim {

struct HubRequest {
    uint8_t request; // 3 SET_FEATURE, 1 CLEAR_FEATURE
    uint16_t feature;
    uint16_t port;
};

class SimHub : public SimDevice {
public:
    SimHub();
    std::vector<uint8_t> configDescriptor() const override;
    uint8_t deviceClass() const override { return 9; }

    std::vector<HubRequest> requests() const;
    bool portPowered(uint16_t port) const;

protected:
    UrbResult onControl(const SetupPacket& setup, uint8_t* data) override;

private:
    std::vector<HubRequest> m_requests;
    std::map<uint16_t, bool> m_power;
};

} // namespace zecam::sim
