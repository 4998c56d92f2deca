/*
 * Logs the port feature requests reaching the root hub and derives each port's power state from
 * them, for readers that take m_lock.
 */
#include "sim/usb/simhub.h"

#include <cerrno>

namespace zecam::sim {

namespace {
constexpr uint16_t kPortPower = 8;
}

SimHub::SimHub() : SimDevice(0x1D6B, 0x0002, 0x0601) {
    product = "Simulated root hub";
    serial = "0000:00:14.0";
}

std::vector<uint8_t> SimHub::configDescriptor() const {
    return {9, 2, 25,   0, 1, 1, 0, 0xE0, 0, // configuration
            9, 4, 0,    0, 1, 9, 0, 0,    0, // interface 0, hub class
            7, 5, 0x81, 3, 4, 0, 12};        // status change endpoint
}

std::vector<HubRequest> SimHub::requests() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_requests;
}

bool SimHub::portPowered(uint16_t port) const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // A port with no power request yet has no entry and counts as powered.
    auto it = m_power.find(port);
    return it == m_power.end() || it->second;
}

UrbResult SimHub::onControl(const SetupPacket& setup, uint8_t*) {
    // Request type 0x23 is a class request to a port. Request 3 with feature 8 stores true for the
    // port in index, 1 stores false; other features are only logged.
    if (setup.requestType == 0x23 && (setup.request == 3 || setup.request == 1)) {
        m_requests.push_back({setup.request, setup.value, setup.index});
        if (setup.value == kPortPower) m_power[setup.index] = setup.request == 3;
        return {0, 0};
    }
    return {-EPIPE, 0};
}

} // namespace zecam::sim
