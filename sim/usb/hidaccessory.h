// HidAccessory: a simulated HID accessory (focus units and the HID camera variants). Report id 1, 64-byte
// reports on an interrupt IN and an interrupt OUT endpoint. Output reports [1, 0x0D, id high, id low,
// data...] store a field; [1, 0x0C, id high, id low] queue the input report [1, 0x0C, id high, id low,
// field data...]. Feature reports are kept per report id. Every output report is logged with its time.
// Reports with id 0x10 [0x10, 1, length, instruction, data...] go to the FPGA behind the programming
// channel, which answers each with the input report [0x10, status, captured data...]. The same report id
// carries a firmware transfer, unanswered: [0x10, 0, size (32 bits, big-endian)] starts it, then each
// [0x10, 1, length, data...] adds its bytes to the image, and [0x10, 2] ends it. An image that arrived
// whole replaces the firmware, and the version field 0xFF01 answers the text it starts with.
//
// Lateness switches: the unit can be made to answer each request late by a chosen span, and to take no
// output report for a span (its OUT endpoint NAKs, as a unit busy with its flash does), so that a host
// that gives up on a device that is only late shows.
#pragma once

#include "sim/usb/fpgatap.h"
#include "sim/usb/simdevice.h"

#include <deque>
#include <functional>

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
    // Every answer (to a read command or a programming instruction) is sent this long after its request
    // was taken; 0: at once.
    void answerLate(std::chrono::milliseconds delay);
    // The unit takes no output report for span, from now or from when it has taken a report that
    // startsAfter returns true for: the host's transfers of that time wait, and those it cancels meanwhile
    // never reach the unit. startsAfter runs on the testbed's thread.
    using ReportTest = std::function<bool(const std::vector<uint8_t>& report)>;
    void busyFor(std::chrono::milliseconds span, ReportTest startsAfter = {});
    // Output reports the host offered while the unit was busy and then withdrew.
    unsigned withdrawnOutputs() const;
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
    std::chrono::steady_clock::time_point inReadyAt(uint8_t endpoint) override;
    UrbResult fillIn(uint8_t endpoint, uint8_t* buffer, uint32_t length) override;
    bool outReady(uint8_t endpoint) override;
    std::chrono::steady_clock::time_point outReadyAt(uint8_t endpoint) override;
    void onCancel(uint8_t endpoint) override;
    UrbResult onOut(uint8_t endpoint, const uint8_t* data, uint32_t length) override;

private:
    using Clock = std::chrono::steady_clock;
    struct Input {
        std::vector<uint8_t> bytes;
        Clock::time_point due; // sent to the host from then on
    };
    void output(const uint8_t* report, uint32_t length);
    void answer(std::vector<uint8_t> report);

    std::map<uint16_t, std::vector<uint8_t>> m_fields;
    std::map<uint8_t, std::vector<uint8_t>> m_features;
    std::deque<Input> m_inputs;
    Clock::duration m_answerDelay{0};
    Clock::duration m_busySpan{0};
    ReportTest m_busyStart; // set while a busy span waits for its start
    Clock::time_point m_busyUntil{};
    unsigned m_withdrawn = 0;
    std::vector<HidReport> m_outputs;
    bool m_answerReads = true;
    FpgaTap m_fpga;
    bool m_transfer = false; // a firmware transfer is under way
    uint32_t m_transferSize = 0;
    std::vector<uint8_t> m_received, m_firmware;
};

} // namespace zecam::sim
