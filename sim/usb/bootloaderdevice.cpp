/*
 * Receives a firmware image in blocks over control requests, gathers it in m_ram and hands it to
 * the camera when told to leave. onControl() does this work and logs the vendor requests it gets,
 * including those that stall. The callbacks given to setMoves() let the owner act on a leave or a
 * loss, and the fault switches make either step fail for tests.
 */
#include "sim/usb/bootloaderdevice.h"

#include <cerrno>
#include <cstring>

namespace zecam::sim {

namespace {
constexpr uint8_t kReqBlock = 0xA0;
constexpr uint8_t kReqLeave = 0xE0;
constexpr uint32_t kRamBase = 0x10008000;
constexpr uint32_t kRamSize = 16u << 20;
constexpr uint32_t kInstructionMax = 33; // the programming channel's instruction byte and 32 data bytes
} // namespace

// The camera is held by reference and must outlive the loader. Serial and speed are copied here,
// so later changes to the camera's do not show.
BootloaderDevice::BootloaderDevice(CameraFirmware& camera)
    : SimDevice(kSimBootloaderVendorId, kSimBootloaderProductId, 0x0001), m_camera(camera) {
    product = "Boot loader";
    serial = camera.serial;
    speedMbps = camera.speedMbps;
}

std::vector<uint8_t> BootloaderDevice::configDescriptor() const {
    // One vendor-class interface with a bulk IN endpoint 2, as the updater device's row expects.
    const uint16_t mps = speedMbps >= 5000 ? 1024 : 512;
    return VendorBulkConfigDescriptor({0x82}, mps);
}

void BootloaderDevice::setMoves(std::function<void()> leave, std::function<void()> lost) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_leave = std::move(leave);
    m_lost = std::move(lost);
}

std::vector<uint8_t> BootloaderDevice::ram() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_ram;
}

std::vector<FwRequest> BootloaderDevice::requests(uint8_t code) const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    std::vector<FwRequest> out;
    for (const FwRequest& r : m_log)
        if (r.request == code) out.push_back(r);
    return out;
}

void BootloaderDevice::dropAfterBlocks(int blocks) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // With 2, two blocks are stored and the third drops the loader. A negative count never reaches
    // 0, as only positive ones are decremented.
    m_dropAfter = blocks;
}

void BootloaderDevice::stayOnLeave(bool on) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_stay = on;
}

UrbResult BootloaderDevice::onControl(const SetupPacket& setup, uint8_t* data) {
    // Bits 5 and 6 hold the request type, and 0x40 means vendor. Other types stall and are not
    // logged.
    if ((setup.requestType & 0x60) != 0x40) return {-EPIPE, 0};
    FwRequest call;
    call.requestType = setup.requestType;
    call.request = setup.request;
    call.wValue = call.value = setup.value;
    call.wIndex = call.index = setup.index;
    call.length = setup.length;
    if (!call.in() && setup.length) call.data.assign(data, data + setup.length);
    // Stall is the default, so a block outside the RAM range or an unknown request ends with it.
    UrbResult reply{-EPIPE, 0};
    if (call.request == kReqBlock && !call.in() && call.length > kInstructionMax) {
        // Value 0x8000 with index 0x1000 gives 0x10008000, the first byte of the RAM.
        const uint32_t address = uint32_t(call.value) | uint32_t(call.index) << 16;
        if (m_dropAfter == 0) {
            markUnplugged();
            if (m_lost) m_lost();
            reply = {-ENODEV, 0};
        } else if (address >= kRamBase && address - kRamBase + call.length <= kRamSize) {
            if (m_dropAfter > 0) --m_dropAfter;
            const size_t at = address - kRamBase;
            // Blocks may arrive in any order. Gaps read 0xFF: a first block of 4096 bytes at
            // offset 4096 makes an image of 8192 bytes whose first half is 0xFF.
            if (m_ram.size() < at + call.length) m_ram.resize(at + call.length, 0xFF);
            std::copy(call.data.begin(), call.data.end(), m_ram.begin() + at);
            reply = {0, call.length};
        }
    } else if (call.request == kReqBlock && !call.in()) {
        reply = {0, call.length};
    } else if (call.request == kReqLeave && !call.in()) {
        if (!m_stay) {
            // The camera must have taken the image before it is cleared and before m_leave runs,
            // which counts on the new firmware being in place.
            m_camera.runFirmware(m_ram);
            m_ram.clear();
            if (m_leave) m_leave();
        }
        reply = {0, 0};
    }
    // Members are still used after m_leave or m_lost has run, so neither callback may destroy this
    // device.
    call.status = reply.status;
    m_log.push_back(std::move(call));
    return reply;
}

} // namespace zecam::sim
