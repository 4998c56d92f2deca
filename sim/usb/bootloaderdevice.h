// BootloaderDevice: the boot loader a simulated camera restarts into for a firmware update. It
// enumerates as vendor 0x04B4, product 0x00E1 on the camera's port and answers no request of the camera:
//
// - 0xA0 OUT with more than 33 bytes: one block of the new firmware into the loader's RAM, at the address
//   in value (low word) and index (high word), counted from 0x10008000 (shorter ones are the programming
//   channel's instructions and are only logged);
// - 0xE0 OUT: leave. The RAM image replaces the camera's firmware flash (erased first), the loader leaves
//   the bus and the camera re-enumerates on the same port running the new firmware.
//
// The image is committed only on leaving, so a loader lost part-way leaves the camera's old firmware in
// its flash. Every other vendor request stalls. SimBus::addBootloader makes one and wires both moves.
#pragma once

#include "sim/usb/camerafirmware.h"

#include <functional>

namespace zecam::sim {

constexpr uint16_t kSimBootloaderVendorId = 0x04B4;
constexpr uint16_t kSimBootloaderProductId = 0x00E1;

class BootloaderDevice : public SimDevice {
public:
    explicit BootloaderDevice(CameraFirmware& camera);

    std::vector<uint8_t> configDescriptor() const override;
    CameraFirmware& camera() { return m_camera; }

    // The bus's side of leaving: run when the loader leaves (the camera's firmware is in place) and when
    // it drops off the bus (lost: it leaves, nothing arrives).
    void setMoves(std::function<void()> leave, std::function<void()> lost);
    // What the loader holds in RAM.
    std::vector<uint8_t> ram() const;
    // Vendor requests received (code and wire words), in order.
    std::vector<FwRequest> requests(uint8_t code) const;
    // Fault switch: after blocks more blocks the loader drops off the bus (-1: never).
    void dropAfterBlocks(int blocks);
    // Fault switch: the loader answers the leave request but the new firmware does not start: the loader
    // stays on the bus and the camera keeps its old firmware.
    void stayOnLeave(bool on);

protected:
    UrbResult onControl(const SetupPacket& setup, uint8_t* data) override;

private:
    CameraFirmware& m_camera;
    std::vector<uint8_t> m_ram;
    std::vector<FwRequest> m_log;
    std::function<void()> m_leave, m_lost;
    int m_dropAfter = -1;
    bool m_stay = false;
};

} // namespace zecam::sim
