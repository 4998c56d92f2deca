// HidAccessory: a simulated HID accessory (focus units and the HID camera variants). Report id 1, 64-byte
// reports on an interrupt IN and an interrupt OUT endpoint. Output reports [1, 0x0D, id high, id low,
// data...] store a field; [1, 0x0C, id high, id low] queue the input report [1, 0x0C, id high, id low,
// field data...]. Feature reports are kept per report id. Every output report is logged with its time.
// Reports with id 0x10 [0x10, 1, length, instruction, data...] go to the FPGA behind the programming
// channel, which answers each with the input report [0x10, status, captured data...]. The same report id
// carries a firmware transfer, unanswered: [0x10, 0, size (32 bits, big-endian)] starts it, then each
// [0x10, 1, length, data...] adds its bytes to the image, and [0x10, 2] ends it. An image that arrived
// whole replaces the firmware, and the version field 0xFF01 answers the text it starts with.
#pragma once

#include "sim/usb/fpgatap.h"
#include "sim/usb/simdevice.h"

#include <deque>

namespace zecam::sim {

struct HidReport {
    std::vector<uint8_t> bytes;
    std::chrono::steady_clock::time_point at;
};

class HidAccessory : public SimDevice {
public:
    HidAccessory(uint16_t vendorId, uint16_t productId);

    std::vector<uint8_t> configDescriptor() const override;
    static const std::vector<uint8_t>& ReportDescriptor();

    void setField(uint16_t id, const std::vector<uint8_t>& data);
    std::vector<uint8_t> field(uint16_t id) const;
    // Queues an input report as the device would send it unasked.
    void queueInput(const std::vector<uint8_t>& report);
    // Input reports not yet taken by the host.
    size_t inputsPending() const;
    // With false, read commands are logged but never answered.
    void answerReads(bool on);
    std::vector<HidReport> outputs() const;
    void clearOutputs();
    std::vector<uint8_t> feature(uint8_t reportId) const;
    void setFeature(uint8_t reportId, const std::vector<uint8_t>& report);
    // The FPGA behind the programming channel, under the device's lock.
    Locked<FpgaTap> fpga() { return Locked<FpgaTap>(m_lock, m_fpga); }
    // The firmware image the device runs (empty until a transfer completed).
    std::vector<uint8_t> firmware() const;

protected:
    // After an output report [1, 0x0D, id, data...] has stored field id.
    virtual void onFieldWrite(uint16_t) {}
    UrbResult onControl(const SetupPacket& setup, uint8_t* data) override;
    bool inReady(uint8_t endpoint) override;
    UrbResult fillIn(uint8_t endpoint, uint8_t* buffer, uint32_t length) override;
    UrbResult onOut(uint8_t endpoint, const uint8_t* data, uint32_t length) override;

private:
    void output(const uint8_t* report, uint32_t length);

    std::map<uint16_t, std::vector<uint8_t>> m_fields;
    std::map<uint8_t, std::vector<uint8_t>> m_features;
    std::deque<std::vector<uint8_t>> m_inputs;
    std::vector<HidReport> m_outputs;
    bool m_answerReads = true;
    FpgaTap m_fpga;
    bool m_transfer = false; // a firmware transfer is under way
    uint32_t m_transferSize = 0;
    std::vector<uint8_t> m_received, m_firmware;
};

} // namespace zecam::sim
